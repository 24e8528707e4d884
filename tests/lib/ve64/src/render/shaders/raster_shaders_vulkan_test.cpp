// The raster pixel pipeline drawn on the software device: one triangle over a small
// target, in the dynamic and the specialised form, with the pixels read back. Each case
// names the pixels it checks and what they must hold (or that they were discarded and
// keep the cleared colour).
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "test_support/gpu_raster_rig.h"
#include "test_support/gpu_reference.h"

namespace {

using interop::float4;
using test_support::RasterDraw;
using test_support::RasterForm;
using test_support::RasterTexture;
using test_support::RasterVertex;
using test_support::gpu::CombinerCycle;
using test_support::gpu::combinerWords;

// omH
constexpr uint32_t TwoCycle = 1u << 20;
// The cycle type is one two-bit field at bits 20 and 21, so these values are alternatives and not
// independent flags: TwoCycle | Copy would read as Fill.
constexpr uint32_t Copy = 2u << 20;
constexpr uint32_t Fill = 3u << 20;
constexpr uint32_t Perspective = 1u << 19;
// The filter is a two-bit field at bits 12 and 13. With this value and no Bilinear flag the
// sampler blends three texels, as the three-point case in TextureUnit expects.
constexpr uint32_t FilterBilinear = 2u << 12;
constexpr uint32_t FilterAverage = 3u << 12;
constexpr uint32_t TlutRgba16 = 0x8000u;
constexpr uint32_t TextureLod = 1u << 16;
constexpr uint32_t Sharpen = 1u << 17;
constexpr uint32_t Detail = 1u << 18;
// omL
constexpr uint32_t CompareBlendAlpha = 1u;
// Shares bit 0 with CompareBlendAlpha; bit 1 is what turns the threshold from the blend alpha into
// the random value.
constexpr uint32_t CompareNoise = 3u;
// Coverage mode is a two-bit field at bits 8 and 9. Leaving it at 0 gives the clamped mode that
// shadeDraw relies on.
constexpr uint32_t CoverageWrap = 1u << 8;
constexpr uint32_t CoverageFull = 2u << 8;
constexpr uint32_t CoverageSave = 3u << 8;
constexpr uint32_t Decal = 3u << 10;
constexpr uint32_t CoverageTimesAlpha = 1u << 12;
constexpr uint32_t ForceBlend = 1u << 14;
// flags
constexpr uint32_t Cull = 1u << 2;
constexpr uint32_t Smooth = 1u << 3;
constexpr uint32_t Bilinear = 1u << 4;
constexpr uint32_t TileAddressing = 1u << 7;
constexpr uint32_t RawMemory = 1u << 8;
constexpr uint32_t Texel0 = 1u << 17;
constexpr uint32_t Texel1 = 1u << 18;
constexpr uint32_t Hdr = 1u << 29;
// The value 2 in the field that starts at bit 30, which sets bit 31 alone.
constexpr uint32_t FourSamples = 2u << 30;

// Packs the selectors into the top half of omL with the two cycles interleaved: P1, P2, A1, A2,
// M1, M2, B1, B2 from bit 30 down, two bits each. For example, blender(2, 1, 3, 2) gives
// 0x84C80000. Values are not masked, so a selector above 3 would spill into its neighbour. The low
// 16 bits stay clear for the other omL fields, such as ForceBlend.
uint32_t blender(uint32_t p1, uint32_t a1, uint32_t m1, uint32_t b1, uint32_t p2 = 0, uint32_t a2 = 0, uint32_t m2 = 0,
                 uint32_t b2 = 0) {
    return p1 << 30 | a1 << 26 | m1 << 22 | b1 << 18 | p2 << 28 | a2 << 24 | m2 << 20 | b2 << 16;
}

// A cycle that outputs colour input d and alpha input da: (0 - 0) x 0 + d.
CombinerCycle passThrough(uint32_t d, uint32_t da) { return {0, 8, 31, d, 7, 7, 7, da}; }
// A cycle that outputs colour input c (one of the C field's) and alpha input da.
CombinerCycle scaled(uint32_t c, uint32_t da) { return {6, 8, c, 7, 7, 7, 7, da}; }

// Overwrites both words, so a later call fully replaces the selectors set by shadeDraw or
// textureDraw. For a one-cycle draw the selectors that count go in c2.
void setCombiner(RasterDraw& d, const CombinerCycle& c1, const CombinerCycle& c2) {
    const auto words = combinerWords(c1, c2);
    d.words.ccL = words.ccL;
    d.words.ccH = words.ccH;
}

// A draw whose colour is the shade colour, blended over nothing, with clamped coverage.
RasterDraw shadeDraw() {
    RasterDraw d;
    d.words.flags = Smooth;
    setCombiner(d, {}, passThrough(4, 4));
    // The four clear values differ from one another, so a swapped channel shows up, and a
    // discarded pixel is recognised by getting exactly these back.
    d.clearColor[0] = 0.2f;
    d.clearColor[1] = 0.4f;
    d.clearColor[2] = 0.6f;
    d.clearColor[3] = 0.8f;
    return d;
}

// A draw reading texel 0 through tile 0 with the shader's own addressing, colour and
// alpha straight from the texel, texture coordinates equal to the pixel centre.
RasterDraw textureDraw(const RasterTexture& texture) {
    RasterDraw d = shadeDraw();
    // Assigned, not combined, so cases that need more omH bits add them afterwards with |=.
    d.words.omH = Perspective;
    d.words.flags = Smooth | Texel0;
    setCombiner(d, {}, passThrough(1, 1));
    d.textures = {texture};
    interop::RDPTile tile;
    tile.shifts = tile.shiftt = 1.0f;
    // The tile's lower-right corner is in quarter texels: a width of 8 gives 32. The clamp case in
    // TextureUnit uses the same unit, where 124 stands for texel 31.
    tile.lrs = float(texture.width * 4);
    tile.lrt = float(texture.height * 4);
    interop::GPUTile gpu;
    gpu.ulScale = {1.0f, 1.0f};
    gpu.tcScale = {1.0f, 1.0f};
    gpu.texelMask = {0xFFFFFFFFu, 0xFFFFFFFFu};
    gpu.textureDimensions = {float(texture.width), float(texture.height), 1.0f};
    // Texture, RDP tile and GPU tile are parallel lists with one entry each here. Cases that need
    // more tiles grow them together.
    d.rdpTiles = {tile};
    d.gpuTiles = {gpu};
    return d;
}

// Texel i of a w x h texture has red i * 8 and alpha 255 unless set otherwise.
RasterTexture rampTexture(uint32_t w, uint32_t h) {
    RasterTexture t{w, h, std::vector<uint8_t>(size_t(w) * h * 4)};
    for (uint32_t i = 0; i < w * h; i++) {
        // Red is unique for up to 32 texels, ending at 31 * 8 = 248. Texel 32 would wrap to 0 in
        // the byte, so a larger texture could no longer tell its texels apart by colour.
        t.rgba[i * 4] = uint8_t(i * 8);
        t.rgba[i * 4 + 3] = 255;
    }
    return t;
}

// The covering triangle with texture coordinates moved by (ds, dt) and depth z.
std::vector<RasterVertex> coveringTriangle(const RasterDraw& d, float ds, float dt, float z = 0.5f) {
    // Legs of twice the target's size put the long edge through the far corner, so one triangle
    // covers every pixel. Coordinates rise by 1 per pixel, and pixel 0 samples at ds + 0.5. The
    // width, height and shade are read here, so set them on the draw before calling this.
    const float w = float(d.width) * 2.0f;
    const float h = float(d.height) * 2.0f;
    return {{{0.0f, 0.0f, z, 1.0f}, {ds, dt}, d.shade},
            {{w, 0.0f, z, 1.0f}, {w + ds, dt}, d.shade},
            {{0.0f, h, z, 1.0f}, {ds, h + dt}, d.shade}};
}

struct Check {
    uint32_t x = 0, y = 0;
    // When set, run ignores expected and compares all four channels with the draw's clear colour.
    bool discarded = false;
    float4 expected; // rgb and coverage alpha, unless discarded
};

struct Case {
    std::string name;
    RasterDraw draw;
    std::vector<Check> checks;
    // One and a half steps of an 8-bit channel, enough for rounding in the shader and again in the
    // target. Cases on a finer target or with filtering set their own.
    float tolerance = 1.5f / 255.0f;
};

Check at(uint32_t x, uint32_t y, float4 expected) { return {x, y, false, expected}; }
Check discardedAt(uint32_t x, uint32_t y) { return {x, y, true, {}}; }

// The alpha written for a fully covered pixel in the clamped mode: the count of 8 is held at 7.
// The wrapped mode shows the 8 itself.
constexpr float Coverage7 = 7.0f / 255.0f;

class RasterShaders : public test_support::GpuRasterTest {
protected:
    // Draws each case once per form, and both forms have to meet the same expectations. Pass a
    // shorter list only where the two are meant to differ, as with culling and the tint.
    void run(const std::vector<Case>& cases,
             std::initializer_list<RasterForm> forms = {RasterForm::Dynamic, RasterForm::Specialised}) {
        for (const Case& c : cases) {
            for (const RasterForm form : forms) {
                SCOPED_TRACE(c.name + (form == RasterForm::Dynamic ? " (dynamic)" : " (specialised)"));
                const std::vector<float4> pixels = drawRaster(c.draw, form);
                // Guards the indexing below: a failed draw that returns no pixels ends the run
                // here instead of reading past the vector.
                ASSERT_EQ(pixels.size(), size_t(c.draw.width) * c.draw.height);
                for (const Check& check : c.checks) {
                    SCOPED_TRACE("pixel " + std::to_string(check.x) + ", " + std::to_string(check.y));
                    // Pixels come back row by row, so the index is y times the width plus x.
                    const float4& got = pixels[size_t(check.y) * c.draw.width + check.x];
                    float4 expected = check.expected;
                    if (check.discarded) {
                        expected = {c.draw.clearColor[0], c.draw.clearColor[1], c.draw.clearColor[2],
                                    c.draw.clearColor[3]};
                    }
                    for (int k = 0; k < 4; k++) {
                        EXPECT_NEAR(got[k], expected[k], c.tolerance) << "channel " << k;
                    }
                }
            }
        }
    }
};

// The combiner against the CPU reference, one-cycle and two-cycle, with first-cycle
// selectors that a one-cycle draw must ignore; and the 9-bit wrap's edges.
TEST_F(RasterShaders, CombinerMatchesTheReference) {
    struct Selectors {
        const char* name;
        bool twoCycle;
        CombinerCycle c1, c2;
    };
    const Selectors selectors[] = {
        {"one-cycle prim minus env times shade plus env", false, {2, 1, 9, 3, 1, 2, 3, 4}, {3, 5, 4, 5, 3, 5, 4, 5}},
        {"one-cycle ignores cycle 1", false, {6, 3, 10, 6, 6, 3, 6, 6}, {3, 5, 4, 5, 3, 5, 4, 5}},
        {"one-cycle key scale and prim alpha", false, {}, {6, 5, 6, 4, 6, 4, 3, 7}},
        {"one-cycle alpha inputs in colour", false, {}, {6, 8, 11, 7, 4, 3, 5, 6}},
        {"two-cycle combined feeds cycle 2", true, {3, 5, 4, 5, 3, 5, 4, 5}, {0, 4, 12, 3, 0, 4, 3, 5}},
        {"two-cycle combined alpha as C", true, {4, 3, 10, 5, 4, 3, 0, 5}, {5, 0, 7, 0, 5, 0, 6, 0}},
        {"two-cycle overflow wraps into cycle 2", true, {3, 8, 6, 7, 6, 7, 6, 6}, {0, 8, 10, 6, 0, 7, 6, 7}},
    };
    std::vector<Case> cases;
    for (const Selectors& s : selectors) {
        Case c{s.name, shadeDraw(), {}};
        // Only this bit decides whether c1 takes part. The rows that fill c1 but stay one-cycle
        // would show a wrong colour if the shader evaluated it.
        c.draw.words.omH = s.twoCycle ? TwoCycle : 0;
        setCombiner(c.draw, s.c1, s.c2);
        c.draw.rdp.primColor = {0.8f, 0.3f, 0.6f, 1.0f};
        c.draw.rdp.envColor = {0.1f, 0.7f, 0.2f, 0.4f};
        c.draw.rdp.keyScale = {2.0f, 0.5f, 1.5f};
        c.draw.rdp.primLOD = {0.25f, 0.0f};
        // The reference has to get the same inputs as the draw. A register set on c.draw but not
        // copied here would make the two disagree for a reason outside the combiner; primLOD's
        // first component is repeated as primLodFraction.
        test_support::gpu::CombinerInputs in;
        in.prim = c.draw.rdp.primColor;
        in.env = c.draw.rdp.envColor;
        in.shade = c.draw.shade;
        in.keyScale = c.draw.rdp.keyScale;
        in.primLodFraction = 0.25f;
        const auto words = combinerWords(s.c1, s.c2);
        const float4 color = test_support::gpu::combine(words, s.twoCycle, in).color;
        // Only the colour comes from the reference. The alpha in the target is the coverage, so
        // the combiner's alpha selectors are not checked by these rows.
        c.checks = {at(1, 1, {color.x, color.y, color.z, Coverage7})};
        cases.push_back(c);
    }
    // 0.8 x 2 = 408/255 enters cycle 2 as -104/255: plus prim alpha x that, plus one.
    {
        Case c{"408/255 enters cycle 2 as -104/255", shadeDraw(), {}};
        c.draw.words.omH = TwoCycle;
        // In 255ths: cycle 1 gives 204 x 2 = 408, which wraps by 512 to -104. Cycle 2 multiplies
        // that by the prim alpha of 1 and adds 255, leaving 151. Without the wrap the sum would be
        // 663.
        setCombiner(c.draw, {3, 8, 6, 7, 7, 7, 7, 6}, {0, 8, 10, 6, 7, 7, 7, 6});
        c.draw.rdp.primColor = {0.8f, 0.8f, 0.8f, 1.0f};
        c.draw.rdp.keyScale = {2.0f, 2.0f, 2.0f};
        c.checks = {at(0, 0, {151.0f / 255.0f, 151.0f / 255.0f, 151.0f / 255.0f, Coverage7})};
        cases.push_back(c);
        // Reuses the registers of the case above but ends after a single cycle. The 408 wraps to
        // -104 before the clamp, so the output is 0, where a clamp alone would have given 1.
        Case last{"a final 408/255 leaves as 0", c.draw, {}};
        last.draw.words.omH = 0;
        setCombiner(last.draw, {}, {3, 8, 6, 7, 7, 7, 7, 6});
        last.checks = {at(0, 0, {0.0f, 0.0f, 0.0f, Coverage7})};
        cases.push_back(last);
    }
    // Unused texels read (0, 0, 0, 1): texel 0's colour, and texel 1's alpha as colour.
    {
        Case c{"texel 0 unused reads black", shadeDraw(), {at(2, 2, {0.0f, 0.0f, 0.0f, Coverage7})}};
        setCombiner(c.draw, {}, passThrough(1, 1));
        cases.push_back(c);
        Case a{"texel 1 unused has alpha 1", shadeDraw(), {at(2, 2, {1.0f, 1.0f, 1.0f, Coverage7})}};
        // One times texel 1's alpha, shown as colour. Neither Texel0 nor Texel1 is set by
        // shadeDraw, which is what makes the texel unused.
        setCombiner(a.draw, {}, scaled(9, 6));
        cases.push_back(a);
    }
    run(cases);
}

TEST_F(RasterShaders, AlphaCompareAndCoverage) {
    std::vector<Case> cases;
    // shadeDraw passes the shade alpha through the combiner, so setting shade.w sets the value
    // that the compare and the coverage product see.
    auto withAlpha = [](float alpha, uint32_t omL) {
        RasterDraw d = shadeDraw();
        d.shade.w = alpha;
        d.words.omL = omL;
        return d;
    };
    const float4 shade = shadeDraw().shade;
    const float4 kept{shade.x, shade.y, shade.z, Coverage7};
    {
        // 0.5 is exact in binary, so this tests true equality: the compare must discard on less
        // than, not on less than or equal.
        RasterDraw equal = withAlpha(0.5f, CompareBlendAlpha);
        equal.rdp.blendColor.w = 0.5f;
        cases.push_back({"alpha equal to the blend alpha passes", equal, {at(0, 0, kept)}});
        RasterDraw below = equal;
        below.rdp.blendColor.w = 0.51f;
        cases.push_back({"alpha below the blend alpha is discarded", below, {discardedAt(0, 0)}});
    }
    cases.push_back({"full coverage", withAlpha(1.0f, CoverageFull), {at(0, 0, kept)}});
    // Saved coverage writes 0 to alpha while the colour is still drawn, so a zero here does not
    // mean a discard.
    cases.push_back({"saved coverage", withAlpha(1.0f, CoverageSave), {at(0, 0, {shade.x, shade.y, shade.z, 0.0f})}});
    cases.push_back(
        {"wrapped coverage", withAlpha(1.0f, CoverageWrap), {at(0, 0, {shade.x, shade.y, shade.z, 8.0f / 255.0f})}});
    // The product starts from the full count of 8, not the clamped 7: 8 x 0.125 = 1 just survives,
    // while the next case has 8 x 0.12 = 0.96, which falls below 1 and is discarded. Starting from
    // 7 would discard both.
    cases.push_back({"coverage times alpha at 1/8 passes",
                     withAlpha(0.125f, CoverageTimesAlpha),
                     {at(0, 0, {shade.x, shade.y, shade.z, 1.0f / 255.0f})}});
    cases.push_back(
        {"coverage times alpha below 1/8 is discarded", withAlpha(0.12f, CoverageTimesAlpha), {discardedAt(0, 0)}});
    {
        Case hdr{"full coverage in 1/65535 with high dynamic range", withAlpha(1.0f, CoverageFull), {}};
        // The draw's hdr setting and the shader's Hdr flag are set together, because the shader
        // has to scale the coverage for the target it writes to.
        hdr.draw.hdr = true;
        hdr.draw.words.flags |= Hdr;
        hdr.checks = {at(0, 0, {shade.x, shade.y, shade.z, 7.0f / 65535.0f})};
        // The default tolerance is about 385 steps of 1/65535 and would accept an alpha of 0 in
        // place of 7.
        hdr.tolerance = 2.0f / 65535.0f;
        cases.push_back(hdr);
    }
    run(cases);
}

// The random stream at pixel (x, y): the noise hash of the frame count and instance x y x,
// then r1 for the combiner and r2 for the alpha compare. The rig draws instance 1.
TEST_F(RasterShaders, NoiseFollowsThePixelsRandomStream) {
    // Fixed so that the values repeat from run to run. Another count moves every r1 and r2, and an
    // r2 within 0.01 of 0 or 1 would push the alphas tested below out of range.
    constexpr uint32_t FrameCount = 7;
    auto stream = [](uint32_t x, uint32_t y) {
        // The last factor pair makes the seed depend on the product: 1 at pixel (1, 1) and 6 at
        // (3, 2). Pixels in row 0 or column 0 all give 0 and share one stream, so they would make
        // poor samples.
        uint32_t seed = test_support::gpu::noiseHash(FrameCount, 1u * y * x);
        // Each call moves the seed on, so the order matters: the combiner takes the first value
        // and the alpha compare the second, even when the combiner uses no noise.
        const float r1 = test_support::gpu::nextRand(seed);
        const float r2 = test_support::gpu::nextRand(seed);
        return std::pair<float, float>(r1, r2);
    };
    std::vector<Case> cases;
    {
        // Noise times prim alpha (1).
        RasterDraw d = shadeDraw();
        d.frame.frameCount = FrameCount;
        d.rdp.primColor = {0.0f, 0.0f, 0.0f, 1.0f};
        setCombiner(d, {}, {7, 8, 10, 7, 7, 7, 7, 4});
        const float a = stream(1, 1).first;
        const float b = stream(3, 2).first;
        cases.push_back({"combiner noise is r1", d, {at(1, 1, {a, a, a, Coverage7}), at(3, 2, {b, b, b, Coverage7})}});
    }
    for (const auto& [x, y] : {std::pair<uint32_t, uint32_t>{1, 1}, {3, 2}}) {
        const float r2 = stream(x, y).second;
        RasterDraw d = shadeDraw();
        d.frame.frameCount = FrameCount;
        d.words.omL = CompareNoise;
        // The two draws bracket the threshold by 0.01 on each side, so a shader that compared with
        // r1 or with another pixel's stream would be likely to fail one of them.
        d.shade.w = r2 + 0.01f;
        const float4 s = d.shade;
        cases.push_back({"alpha above r2 passes", d, {at(x, y, {s.x, s.y, s.z, Coverage7})}});
        d.shade.w = r2 - 0.01f;
        cases.push_back({"alpha below r2 is discarded", d, {discardedAt(x, y)}});
    }
    run(cases);
}

// Level of detail from the coordinate's slope v: the tile (three 1x1 tiles of red 0.2,
// 0.6 and 1) and the fraction (shown as 0.5 + fraction / 2).
TEST_F(RasterShaders, LevelOfDetailChoosesTilesAndFractions) {
    auto lodDraw = [&](float v, uint32_t omH) {
        // The 1x1 ramp only serves to get tile settings for that size; its texture is dropped
        // below and replaced by the three flat colours.
        RasterDraw d = textureDraw(rampTexture(1, 1));
        d.words.omH |= TextureLod | omH;
        const uint8_t reds[] = {51, 153, 255};
        d.textures.clear();
        // The new tiles are copies of tile 0, so after the loop the tiles differ only in the
        // texture they point to, and the red that comes back names the tile chosen.
        d.rdpTiles.resize(3, d.rdpTiles[0]);
        d.gpuTiles.resize(3, d.gpuTiles[0]);
        for (uint32_t i = 0; i < 3; i++) {
            d.textures.push_back({1, 1, {reds[i], 0, 0, 255}});
            d.rdpTiles[i].masks = d.rdpTiles[i].maskt = 1;
            d.gpuTiles[i].textureIndex = i;
        }
        const float w = float(d.width) * 2.0f;
        const float h = float(d.height) * 2.0f;
        // Like coveringTriangle, but the coordinates rise by v per pixel in both directions, which
        // is the slope the level is computed from.
        d.vertices = {{{0.0f, 0.0f, 0.5f, 1.0f}, {0.0f, 0.0f}, d.shade},
                      {{w, 0.0f, 0.5f, 1.0f}, {w * v, 0.0f}, d.shade},
                      {{0.0f, h, 0.5f, 1.0f}, {0.0f, h * v}, d.shade}};
        return d;
    };
    struct Row {
        const char* name;
        float v;
        uint32_t omH;
        float red;
        float fraction;
    };
    // A slope of 3 lies between 2 and 4, so it picks level 1 with fraction 3 / 2 - 1 = 0.5. A
    // slope of 8 would be level 3 and is held at the last tile with fraction 1. Below 1, sharpen
    // gives v - 1 = -0.5 and detail gives v itself. Detail also moves the tile up by one once the
    // slope passes 1, so 3 lands on tile 2.
    const Row rows[] = {
        {"v 0.5", 0.5f, 0, 0.2f, 0.0f},
        {"v 1", 1.0f, 0, 0.2f, 0.0f},
        {"v 3", 3.0f, 0, 0.6f, 0.5f},
        {"v 8 past the last tile", 8.0f, 0, 1.0f, 1.0f},
        {"v 0.5 sharpened", 0.5f, Sharpen, 0.2f, -0.5f},
        {"v 0.5 with detail", 0.5f, Detail, 0.2f, 0.5f},
        {"v 3 with detail", 3.0f, Detail, 1.0f, 0.5f},
    };
    std::vector<Case> cases;
    for (const Row& row : rows) {
        RasterDraw tile = lodDraw(row.v, row.omH);
        cases.push_back({std::string(row.name) + ": tile", tile, {at(1, 1, {row.red, 0.0f, 0.0f, Coverage7})}});
        RasterDraw fraction = tile;
        fraction.rdp.primColor = {0.5f, 0.5f, 0.5f, 1.0f};
        // Computes (1 - prim) x fraction + prim with prim at 0.5. The offset keeps the negative
        // sharpen fraction visible: -0.5 shows as 0.25, where the bare fraction would clamp to 0.
        setCombiner(fraction, {}, {6, 3, 13, 3, 7, 7, 7, 6});
        const float f = 0.5f + row.fraction * 0.5f;
        cases.push_back({std::string(row.name) + ": fraction", fraction, {at(1, 1, {f, f, f, Coverage7})}});
    }
    run(cases);
}

// Blender rows through the GPU's dual-source blend over the cleared target.
TEST_F(RasterShaders, BlenderRows) {
    const RasterDraw base = shadeDraw();
    const float4 s = base.shade;
    const float4 fb{base.clearColor[0], base.clearColor[1], base.clearColor[2], base.clearColor[3]};
    // The shade colour at weight w over the clear colour. Alpha stays at the coverage, since the
    // blend weight applies to colour only.
    auto mixed = [&](float w) {
        return float4(s.x * w + fb.x * (1 - w), s.y * w + fb.y * (1 - w), s.z * w + fb.z * (1 - w), Coverage7);
    };
    auto draw = [&](uint32_t omL, uint32_t omH, uint32_t flags, float alpha) {
        RasterDraw d = base;
        d.words.omL = omL;
        d.words.omH = omH;
        d.words.flags |= flags;
        d.shade.w = alpha;
        return d;
    };
    std::vector<Case> cases;
    // Without ForceBlend the P input is taken whole. As P is the framebuffer, the colour stays,
    // yet the pixel is not discarded: its alpha changes from the cleared 0.8 to the coverage.
    cases.push_back({"one-cycle framebuffer P keeps the target",
                     draw(blender(1, 0, 0, 0), 0, 0, 1.0f),
                     {at(1, 1, {fb.x, fb.y, fb.z, Coverage7})}});
    cases.push_back({"framebuffer M gives P with weight A",
                     draw(ForceBlend | blender(0, 0, 1, 0), 0, 0, 0.25f),
                     {at(1, 1, mixed(0.25f))}});
    // The mirror of the case above: the framebuffer has weight 0.25 and the shade the remaining
    // 0.75. Swapping the weights would give mixed(0.25f).
    cases.push_back({"framebuffer P gives M with weight 1 - A",
                     draw(ForceBlend | blender(1, 0, 0, 0), 0, 0, 0.25f),
                     {at(1, 1, mixed(0.75f))}});
    {
        // Neither input is the framebuffer: (0.8 x 0.5 + 0.9) mod 263/255, over 1.5.
        RasterDraw d = draw(ForceBlend | blender(2, 1, 3, 2), 0, 0, 1.0f);
        d.rdp.blendColor = {0.8f, 0.8f, 0.8f, 1.0f};
        d.rdp.fogColor = {0.9f, 0.9f, 0.9f, 0.5f};
        // Blend colour is weighted by the fog alpha 0.5 and fog colour by 1. The sum 1.3 wraps to
        // about 0.269, and dividing by the weights' total of 1.5 gives about 0.179. The wrap has
        // to come before the division, since 1.3 / 1.5 would not reach the limit.
        const float v = std::fmod(0.8f * 0.5f + 0.9f, 263.0f / 255.0f) / 1.5f;
        cases.push_back({"the mix wraps at 263/255", d, {at(1, 1, {v, v, v, Coverage7})}});
    }
    // The override is a two-bit field at bits 5 and 6 of flags. The selectors alone would keep the
    // target, so only the override can produce this mix: 0.5 squared is 0.25.
    cases.push_back(
        {"override 1 weighs by alpha squared", draw(blender(1, 0, 0, 0), 0, 1u << 5, 0.5f), {at(1, 1, mixed(0.25f))}});
    cases.push_back({"override 3 writes nothing of its own",
                     draw(blender(1, 0, 0, 0), 0, 3u << 5, 1.0f),
                     {at(1, 1, {fb.x, fb.y, fb.z, Coverage7})}});
    // The selectors ask for the framebuffer and the alpha is 0.25, so the full shade colour
    // appears only if fill bypasses both.
    cases.push_back({"fill writes with weight 1", draw(blender(1, 0, 0, 0), Fill, 0, 0.25f), {at(1, 1, mixed(1.0f))}});
    {
        // Two-cycle: cycle 1 passes the combined colour on, cycle 2 blends it over the
        // framebuffer by the shade alpha.
        RasterDraw d = draw(ForceBlend | blender(0, 3, 0, 0, 0, 2, 1, 0), TwoCycle, 0, 0.25f);
        // The shade goes through cycle 1, and selector 0 in cycle 2 hands on the combined value.
        // In the blender words, cycle 1 gives P a weight of zero and M, the same combined colour,
        // a weight of one.
        setCombiner(d, passThrough(4, 4), passThrough(0, 0));
        cases.push_back({"two-cycle passes cycle 1's input to cycle 2", d, {at(1, 1, mixed(0.25f))}});
    }
    run(cases);
}

TEST_F(RasterShaders, TextureUnit) {
    std::vector<Case> cases;
    const RasterTexture ramp = rampTexture(8, 4);
    auto texel = [&](uint32_t x, uint32_t y) {
        const uint8_t* t = &ramp.rgba[(size_t(y) * ramp.width + x) * 4];
        return float4(t[0] / 255.0f, t[1] / 255.0f, t[2] / 255.0f, Coverage7);
    };
    cases.push_back(
        {"point sampling reads the pixel's texel", textureDraw(ramp), {at(2, 1, texel(2, 1)), at(3, 3, texel(3, 3))}});
    {
        // Four texels to the right: 5 mirrors to 2; two to the left: -1 mirrors to 0.
        RasterDraw right = textureDraw(ramp);
        right.words.flags |= TileAddressing;
        right.rdpTiles[0].cms = 1;
        right.rdpTiles[0].masks = 4;
        right.vertices = coveringTriangle(right, 4.0f, 0.0f);
        cases.push_back({"mirror with wrap 4 maps 5 to 2", right, {at(1, 0, texel(2, 0))}});
        RasterDraw left = right;
        left.vertices = coveringTriangle(left, -2.0f, 0.0f);
        cases.push_back({"mirror with wrap 4 maps -1 to 0", left, {at(1, 0, texel(0, 0))}});
    }
    {
        const RasterTexture wide = rampTexture(32, 1);
        RasterDraw d = textureDraw(wide);
        d.words.flags |= TileAddressing;
        d.rdpTiles[0].cms = 2;
        d.rdpTiles[0].uls = 0.0f;
        // Replaces the 128 that textureDraw derived from the width, so that the limit falls on the
        // last texel and not one past it. Pixel 0 samples at 40.5, well beyond it.
        d.rdpTiles[0].lrs = 124.0f;
        d.height = 1;
        d.vertices = coveringTriangle(d, 40.0f, 0.0f);
        const float last = (31 * 8) / 255.0f;
        cases.push_back({"clamp with lrs 124 stops at texel 31", d, {at(0, 0, {last, 0.0f, 0.0f, Coverage7})}});
    }
    {
        RasterDraw d = textureDraw(ramp);
        d.gpuTiles[0].textureIndex = textureArrayLength() + 1;
        d.textures.push_back(rampTexture(8, 4));
        // Makes element 1 differ from element 0 at the texel checked, so clamping the index to a
        // neighbouring element would show red 200 instead of 0.
        d.textures[1].rgba[0] = 200;
        cases.push_back({"an index past the array reads element 0", d, {at(0, 0, texel(0, 0))}});
    }
    {
        // Alpha 4 holds coverage bit 2; alpha 3 does not. The alpha is shown as colour.
        RasterTexture counts = rampTexture(2, 1);
        counts.rgba[3] = 4;
        counts.rgba[7] = 3;
        RasterDraw d = textureDraw(counts);
        d.height = 1;
        d.width = 2;
        d.vertices.clear();
        // Bit 0 of the GPU tile flags marks the alpha as a coverage count. Read as plain alpha, 4
        // and 3 would both show as nearly black and could not be told apart.
        d.gpuTiles[0].flags = 1;
        setCombiner(d, {}, scaled(8, 6));
        cases.push_back({"coverage-count alpha reads bit 2",
                         d,
                         {at(0, 0, {1.0f, 1.0f, 1.0f, Coverage7}), at(1, 0, {0.0f, 0.0f, 0.0f, Coverage7})}});
    }
    {
        // Only texel (1, 1) is lit; the fractions are one half.
        RasterTexture corner{2, 2, std::vector<uint8_t>(16, 0)};
        // Byte 12 is the red of texel 3, that is (1, 1). The single pixel samples midway between
        // the four texels, so bilinear and average both give 255 / 4, or 0.25. Three-point blends
        // only the other three corners there and gives 0.
        corner.rgba[12] = 255;
        for (int i = 0; i < 4; i++) {
            corner.rgba[i * 4 + 3] = 255;
        }
        RasterDraw bilinear = textureDraw(corner);
        bilinear.width = bilinear.height = 1;
        // Four-texel filtering is asked for through flags, while the three-point and average cases
        // use the filter field in omH.
        bilinear.words.flags |= Bilinear;
        cases.push_back({"bilinear", bilinear, {at(0, 0, {0.25f, 0.0f, 0.0f, Coverage7})}, 2.0f / 255.0f});
        RasterDraw threePoint = textureDraw(corner);
        threePoint.width = threePoint.height = 1;
        threePoint.words.omH |= FilterBilinear;
        cases.push_back({"three-point", threePoint, {at(0, 0, {0.0f, 0.0f, 0.0f, Coverage7})}, 2.0f / 255.0f});
        RasterDraw average = threePoint;
        average.words.omH = Perspective | FilterAverage;
        cases.push_back({"average", average, {at(0, 0, {0.25f, 0.0f, 0.0f, Coverage7})}, 2.0f / 255.0f});
    }
    {
        // Copy draws show texel 0 with weight 1 whatever the combiner and blender say.
        RasterDraw d = textureDraw(ramp);
        // The combiner would give the prim colour, and both the blender and override 3 would keep
        // the target. The texel can therefore appear only if copy bypasses all three.
        d.words.omH |= Copy;
        d.words.omL = blender(1, 0, 0, 0);
        d.words.flags |= 3u << 5;
        setCombiner(d, {}, passThrough(3, 3));
        cases.push_back({"copy shows texel 0", d, {at(2, 1, texel(2, 1))}});
    }
    run(cases);
}

TEST_F(RasterShaders, RawTextureMemory) {
    std::vector<Case> cases;
    auto rawDraw = [&](const std::array<uint8_t, 4096>& tmem, int32_t fmt, int32_t siz) {
        RasterDraw d = textureDraw(rampTexture(4, 4));
        d.words.flags |= RawMemory;
        // Set on the tile in addition to the RawMemory flag on the draw. The ramp texture stays
        // bound, but the expected values come from tmem alone.
        d.gpuTiles[0].flags = 8;
        d.rdpTiles[0].fmt = fmt;
        d.rdpTiles[0].siz = siz;
        d.rdpTiles[0].stride = 8;
        d.tmem = {tmem};
        return d;
    };
    {
        // An 8-bit intensity texture: row 1's byte 0 sits at byte 12 (odd rows swap words).
        std::array<uint8_t, 4096> tmem{};
        // A decoy: with a stride of 8, row 1 starts at byte 8. A shader that skipped the swap
        // would read this 10, while the swap turns offset 8 into 8 ^ 4 = 12.
        tmem[8] = 10;
        tmem[12] = 200;
        const float i = 200.0f / 255.0f;
        cases.push_back({"odd rows read the swapped word", rawDraw(tmem, 4, 1), {at(0, 1, {i, i, i, Coverage7})}});
    }
    {
        // A 4-bit palette texture: palette 3, nibble 5 takes the entry at 0x9A8.
        std::array<uint8_t, 4096> tmem{};
        // The first texel is the high nibble, 5. Entries are 8 bytes apart from 0x800, with 16 to
        // a palette: 0x800 + (3 x 16 + 5) x 8 = 0x9A8. The two bytes there form 0xF801, which in
        // 5-5-5-1 is full red with alpha 1.
        tmem[0] = 0x50;
        tmem[0x9A8] = 0xF8;
        tmem[0x9A9] = 0x01;
        RasterDraw d = rawDraw(tmem, 2, 0);
        d.rdpTiles[0].palette = 3;
        d.words.omH |= TlutRgba16;
        cases.push_back({"palette entries by palette and nibble", d, {at(0, 0, {1.0f, 0.0f, 0.0f, Coverage7})}});
    }
    run(cases);
}

TEST_F(RasterShaders, DecalDepthTolerance) {
    std::vector<Case> cases;
    // The depth is passed to coveringTriangle and not set afterwards, because each vertex carries
    // its own z.
    auto decal = [&](float background, float z) {
        RasterDraw d = shadeDraw();
        d.words.omL = Decal;
        d.backgroundDepth = background;
        d.vertices = coveringTriangle(d, 0.0f, 0.0f, z);
        return d;
    };
    const float4 s = shadeDraw().shade;
    const float4 drawn{s.x, s.y, s.z, Coverage7};
    // These four cases bracket the tolerance at both ends of the range. It lies between 0.0004 and
    // 0.0006 at depth 0 but between 0.00005 and 0.0001 at depth 1, so a single constant could not
    // satisfy them all.
    cases.push_back({"0.0004 over depth 0 passes", decal(0.0f, 0.0004f), {at(1, 1, drawn)}});
    cases.push_back({"0.0006 over depth 0 is discarded", decal(0.0f, 0.0006f), {discardedAt(1, 1)}});
    cases.push_back({"0.00005 under depth 1 passes", decal(1.0f, 0.99995f), {at(1, 1, drawn)}});
    cases.push_back({"0.0001 under depth 1 is discarded", decal(1.0f, 0.9999f), {discardedAt(1, 1)}});
    run(cases);
}

TEST_F(RasterShaders, MultisampledDecalUsesTheMeanOfTheSamples) {
    if (!hasFourSampleTargets()) {
        GTEST_SKIP() << "the device has no 4-sample targets";
    }
    // Pixel 0 holds 0.5 in two samples and 0 in the others (mean 0.25); pixel 1 holds 0.5.
    RasterDraw d = shadeDraw();
    d.width = 2;
    d.height = 1;
    d.words.omL = Decal;
    // Tells the shader that the depth it reads has four samples. The draw's sampleDepths supplies
    // them.
    d.words.flags |= FourSamples;
    d.sampleDepths = {0.5f, 0.5f};
    // The triangle lies at 0.5. Pixel 0 is 0.25 away from its mean and is discarded, although two
    // of its samples match exactly; a shader that read just one of those would draw it.
    d.vertices = coveringTriangle(d, 0.0f, 0.0f, 0.5f);
    const float4 s = d.shade;
    run({{"depth 0.5", d, {discardedAt(0, 0), at(1, 0, {s.x, s.y, s.z, Coverage7})}}});
}

// Culling is the dynamic form's alone (the specialised pipelines cull in hardware): of
// the two windings exactly one is discarded.
TEST_F(RasterShaders, DynamicFormCullsFrontFaces) {
    RasterDraw d = shadeDraw();
    // The flag is set for the specialised run below too, where it must have no effect.
    d.words.flags |= Cull;
    RasterDraw other = d;
    other.frontFacing = false;
    const auto a = drawRaster(d, RasterForm::Dynamic);
    const auto b = drawRaster(other, RasterForm::Dynamic);
    ASSERT_FALSE(a.empty());
    ASSERT_FALSE(b.empty());
    // Only red is compared, which works as long as the shade's red is not the cleared 0.2.
    const bool aDiscarded = std::abs(a[0].x - d.clearColor[0]) < 1e-3f;
    const bool bDiscarded = std::abs(b[0].x - d.clearColor[0]) < 1e-3f;
    EXPECT_NE(aDiscarded, bDiscarded);
    const float4 s = d.shade;
    // Takes whichever winding the dynamic form discarded, so the test does not depend on which one
    // counts as front facing.
    const RasterDraw& front = aDiscarded ? d : other;
    run({{"the specialised form keeps front faces", front, {at(0, 0, {s.x, s.y, s.z, Coverage7})}}},
        {RasterForm::Specialised});
}

TEST_F(RasterShaders, DeveloperTints) {
    const float4 s = shadeDraw().shade;
    RasterDraw highlight = shadeDraw();
    highlight.indices.highlightColor = 0xFF000080u; // red, alpha 128
    const float h = 128.0f / 255.0f;
    // The shaded pixel moves toward (1, 0, 0) by the highlight's alpha h, about 0.502. The alpha
    // channel moves the same way, from the coverage toward h, so it ends near 0.266.
    run({{"highlight colour",
          highlight,
          {at(0, 0, {s.x + (1.0f - s.x) * h, s.y * (1 - h), s.z * (1 - h), Coverage7 + (h - Coverage7) * h})}}});
    RasterDraw tinted = shadeDraw();
    tinted.frame.viewUbershaders = 1;
    // The tint is an even mix with pure red, and the coverage in alpha is left alone. The same
    // draw in the specialised form has to come back with the plain shade.
    run({{"the dynamic form tints red", tinted, {at(0, 0, {(s.x + 1.0f) * 0.5f, s.y * 0.5f, s.z * 0.5f, Coverage7})}}},
        {RasterForm::Dynamic});
    run({{"the specialised form does not tint", tinted, {at(0, 0, {s.x, s.y, s.z, Coverage7})}}},
        {RasterForm::Specialised});
}

} // namespace
