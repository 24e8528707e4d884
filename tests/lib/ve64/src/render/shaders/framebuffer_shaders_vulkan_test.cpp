// The framebuffer and render-target conversion shaders on the software Vulkan device,
// against the CPU reference of the console's words.
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "shared/ve64_gpu_records.h"
#include "test_support/gpu_reference.h"
#include "test_support/gpu_shader_harness.h"

namespace {

using namespace ruzid;
using namespace test_support::gpu;
using test_support::ShaderResource;
using test_support::ShaderResources;

// Colours compared as the 8-bit values they stand for.
void expectSameColor(const float4& gpu, const float4& cpu) {
    for (int c = 0; c < 4; c++) {
        // Rounding after the scale by 255 forgives float noise smaller than an 8-bit step: 0.2 and
        // 0.2001 both come out as 51. EXPECT lets the loop go on, so one call can report several
        // bad channels.
        EXPECT_EQ(rne(gpu[c] * 255.0f), rne(cpu[c] * 255.0f)) << "channel " << c;
    }
}

// Scales a depth from 0 to 1 to an integer from 0 to 262143, the 18-bit range in which it is
// compared with depthFromZ. The depth must not be negative, because converting a negative float to
// an unsigned integer is undefined.
uint32_t depthOf(float depth) { return uint32_t(rne(depth * 262143.0f)); }

// Colours that land between 8-bit steps and on 5-bit boundaries, so that rounding and
// dithering show; alphas on both sides of the 5-5-5-1 alpha bit.
Image patchColours(uint32_t width, uint32_t height) {
    Image image(width, height);
    for (uint32_t y = 0; y < height; y++) {
        for (uint32_t x = 0; x < width; x++) {
            const uint32_t i = y * width + x;
            // Pixel 5, for example, gets red 65.4/255, green 145.5/255, blue 251/255 and alpha
            // 7/255. Green sits halfway between two 8-bit steps, where a difference in rounding
            // shows first.
            image.at(x, y) = {(float(i * 13 % 256) + 0.4f) / 255.0f, (float(i * 29 % 256) + 0.5f) / 255.0f,
                              float(i * 7 % 8 + 248) / 255.0f, float(i * 3 % 8) / 255.0f};
        }
    }
    // The formula above gives no alpha over 7/255, so this pixel brings in the fully opaque case,
    // along with a channel at each end of the range.
    image.at(0, 0) = {1.0f, 0.0f, 0.5f, 1.0f};
    return image;
}

class FramebufferShaders : public test_support::GpuShaderTest {};

// Runs each format through two shaders: one that compares the new words with the current copy and
// one that writes them all. Every pixel of the region is then checked against what the CPU
// reference decodes from the same word.
TEST_F(FramebufferShaders, ReadAnyDecodesChangedWordsAndCountsThem) {
    // The image is larger than the region on purpose. With the offset of 1,2 the region covers
    // columns 1 to 4 and rows 2 and 3, which leaves a border where a stray write can be seen.
    constexpr uint32_t W = 4, H = 2, ImageW = 6, ImageH = 4;
    struct Case {
        const char* name;
        uint32_t siz, fmt;
        std::vector<uint32_t> words;
    };
    const Case cases[] = {
        {"RGBA16", 2, 0, {0x01F8, 0xFFFF, 0x3E00, 0x00C1, 0x4242, 0x0000, 0x1234, 0xABCD}},
        {"RGBA32", 3, 0, {0x11223344, 0xFF0000FF, 0, 0x80808080, 1, 2, 3, 0xFFFFFFFF}},
        {"I8", 1, 4, {0x00, 0x7F, 0x80, 0xFF, 0x10, 0x20, 0x30, 0x40}},
        {"unknown", 0, 0, {1, 2, 3, 4, 5, 6, 7, 8}},
        {"depth", 2, 5, {0xFCFF, 0x0000, 0x0100, 0x00E0, 0x5A5A, 0xA5A5, 0x1234, 0xFFFF}},
    };
    for (const bool changes : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << (changes ? " changes" : " full"));
            // Words 1 and 6 are the same in the current copy.
            std::vector<uint32_t> current(W * H, 0xDEADBEEFu);
            // No case uses the filler word 0xDEADBEEF, so with these two words copied exactly 6 of
            // the 8 differ, and 6 is the count the changes shader has to report.
            current[1] = c.words[1];
            current[6] = c.words[6];
            ShaderResources r;
            r["gNewInput"] = formatted(c.words, RenderFormat::R32_UINT);
            r["gCurInput"] = formatted(current, RenderFormat::R32_UINT);
            // Starts at 77 so that both outcomes can be told apart: the changes run must end at 6,
            // which needs the old value cleared, and the full run must leave 77 alone.
            r["gOutputCount"] = structured(std::vector<uint32_t>{77u}, true);
            r["gOutputChangeColor"] = image2D(ImageW, ImageH, RenderFormat::R32G32B32A32_FLOAT, nullptr, true);
            r["gOutputChangeDepth"] = image2D(ImageW, ImageH, RenderFormat::R32_FLOAT, nullptr, true);
            // 9 is neither of the flag values the shaders write, so a pixel that still holds it
            // was not touched. Inside the region even an unchanged word must turn it into 0.
            const std::vector<uint32_t> unset(ImageW * ImageH, 9u);
            r["gOutputChangeBoolean"] = image2D(ImageW, ImageH, RenderFormat::R32_UINT, unset.data(), true);
            interop::FbCommonCB cb;
            cb.offset = {1, 2};
            cb.resolution = {W, H};
            cb.siz = c.siz;
            cb.fmt = c.fmt;
            if (changes) {
                // Has to run before the read: the count buffer still holds 77, and the total
                // expected below has no room for it.
                dispatch("FbChangesClearCS", r, nullptr, 1);
            }
            dispatch(changes ? "FbReadAnyChangesCS" : "FbReadAnyFullCS", r, &cb, 1, 1);

            const auto colours = readImage<float4>(r["gOutputChangeColor"]);
            const auto depths = readImage<float>(r["gOutputChangeDepth"]);
            const auto flags = readImage<uint32_t>(r["gOutputChangeBoolean"]);
            uint32_t changed = 0;
            for (uint32_t y = 0; y < ImageH; y++) {
                for (uint32_t x = 0; x < ImageW; x++) {
                    SCOPED_TRACE(testing::Message() << "pixel " << x << "," << y);
                    const uint32_t at = y * ImageW + x;
                    const bool inside = x >= 1 && x < 1 + W && y >= 2 && y < 2 + H;
                    if (!inside) {
                        EXPECT_EQ(flags[at], 9u);
                        continue;
                    }
                    // Turns an image position back into a word index by taking off the offset:
                    // pixel 2,3 is word (3 - 2) * 4 + (2 - 1) = 5.
                    const uint32_t i = (y - 2) * W + (x - 1);
                    const bool differs = c.words[i] != current[i];
                    // The full shader writes words that match the current copy too, so words 1 and
                    // 6 are flagged 0 in the changes run and 1 in the full run.
                    const bool written = differs || !changes;
                    changed += differs ? 1 : 0;
                    EXPECT_EQ(flags[at], written ? 1u : 0u);
                    const uint32_t v = consoleByteOrder(c.words[i], c.siz);
                    if (!written) {
                        EXPECT_EQ(colours[at], float4(0.0f));
                        EXPECT_EQ(depths[at], 0.0f);
                    } else if (c.fmt == 5) {
                        // The depth format fills the depth image and must leave the colour image
                        // at zero; the other formats do the reverse. The depth is compared as an
                        // 18-bit integer because the image holds a float.
                        EXPECT_EQ(depthOf(depths[at]), depthFromZ(v));
                        EXPECT_EQ(colours[at], float4(0.0f));
                    } else {
                        expectSameColor(colours[at], colorFromWord(v, c.siz, c.fmt));
                        EXPECT_EQ(depths[at], 0.0f);
                    }
                }
            }
            EXPECT_EQ(read<uint32_t>(r["gOutputCount"])[0], changes ? changed : 77u);
        }
    }
}

TEST_F(FramebufferShaders, ChangesDrawOnlyFlaggedPixels) {
    constexpr uint32_t W = 4, H = 3;
    Image colours = patchColours(W, H);
    std::vector<float> depths(W * H);
    std::vector<uint32_t> flags(W * H);
    for (uint32_t i = 0; i < W * H; i++) {
        // Sixteenths are exact in a float, so the depths can be compared with EXPECT_EQ. The
        // largest is 11/16, or 0.6875, so none of them can be mistaken for the cleared 0.75.
        depths[i] = float(i) / 16.0f;
        // Pixels 1, 4, 7 and 10 are left unflagged and must keep the clear values in both draws.
        flags[i] = i % 3 == 1 ? 0u : 1u;
    }
    ShaderResources r;
    r["gColor"] = image2D(W, H, RenderFormat::R32G32B32A32_FLOAT, colours.texels.data());
    r["gDepth"] = image2D(W, H, RenderFormat::R32_FLOAT, depths.data());
    r["gBoolean"] = image2D(W, H, RenderFormat::R32_UINT, flags.data());
    const interop::FbChangesDrawCommonCB cb{{W, H}};

    Draw colourDraw;
    colourDraw.color = renderTarget(W, H, RenderFormat::R32G32B32A32_FLOAT);
    colourDraw.clearColor[0] = 0.25f;
    drawFullScreen("FbChangesDrawColorPS", r, &cb, colourDraw);
    Draw depthDraw;
    depthDraw.color = renderTarget(W, H, RenderFormat::R8G8B8A8_UNORM);
    depthDraw.depth = renderTarget(W, H, RenderFormat::D32_FLOAT);
    // The depth shader is expected to write zero to the colour target. Clearing alpha to 1 makes
    // an undrawn pixel read 0xFF000000, so the colour target also shows which pixels were drawn.
    depthDraw.clearColor[3] = 1.0f;
    depthDraw.clearDepth = 0.75f;
    drawFullScreen("FbChangesDrawDepthPS", r, &cb, depthDraw);

    const auto drawnColours = readImage<float4>(colourDraw.color);
    const auto drawnDepths = readImage<float>(depthDraw.depth);
    const auto depthColours = readImage<uint32_t>(depthDraw.color);
    for (uint32_t i = 0; i < W * H; i++) {
        SCOPED_TRACE(testing::Message() << "pixel " << i);
        const bool flagged = flags[i] != 0;
        EXPECT_EQ(drawnColours[i], flagged ? colours.texels[i] : float4(0.25f, 0.0f, 0.0f, 0.0f));
        EXPECT_EQ(drawnDepths[i], flagged ? depths[i] : 0.75f);
        EXPECT_EQ(depthColours[i], flagged ? 0u : 0xFF000000u);
    }
}

TEST_F(FramebufferShaders, WriteColorPacksDitheredWordsInTheConsolesByteOrder) {
    constexpr uint32_t ImageW = 8, ImageH = 6;
    const Image input = patchColours(ImageW, ImageH);
    struct Case {
        const char* name;
        uint32_t siz, fmt, pattern, usesHDR;
    };
    const Case cases[] = {
        {"RGBA16 magic square", 2, 0, 0, 0},
        {"RGBA16 Bayer", 2, 0, 1, 0},
        {"RGBA16 noise", 2, 0, 2, 0},
        {"RGBA16 none", 2, 0, 3, 0},
        {"RGBA16 high precision", 2, 0, 0, 1},
        {"RGBA32", 3, 0, 0, 0},
        {"I8", 1, 4, 0, 0},
        {"CI8", 1, 2, 1, 0},
        {"IA16", 2, 3, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ShaderResources r;
        r["gInput"] = image2D(ImageW, ImageH, RenderFormat::R32G32B32A32_FLOAT, input.texels.data());
        // The buffer holds more words than the region needs, all preset to 0x5555, so a write to a
        // wrong index shows up as a difference in the comparison of the whole buffer.
        r["gOutput"] = formatted(std::vector<uint32_t>(64, 0x5555u), RenderFormat::R32_UINT, true);
        interop::FbCommonCB cb;
        cb.offset = {3, 1};
        cb.resolution = {4, 4};
        cb.siz = c.siz;
        cb.fmt = c.fmt;
        cb.ditherPattern = c.pattern;
        // The shader and the CPU reference both get this seed through cb, which is what lets the
        // noise pattern be compared word for word.
        cb.ditherRandomSeed = 0x1234567u;
        cb.usesHDR = c.usesHDR;
        dispatch("FbWriteColorCS", r, &cb, 1, 1);

        std::vector<uint32_t> expected(64, 0x5555u);
        for (uint32_t y = 0; y < 4; y++) {
            for (uint32_t x = 0; x < 4; x++) {
                const uint32_t px = x + 3, py = y + 1;
                // The row stride is the region's width of 4, while the position keeps its offset.
                // The first pixel, 3,1, goes to word 7 and the last, 6,4, to word 22, so the 16
                // words lie in one run and the other 48 keep 0x5555.
                expected[py * 4 + px] = fbWriteColorWord(cb, input, px, py);
            }
        }
        EXPECT_EQ(read<uint32_t>(r["gOutput"]), expected);
    }
}

TEST_F(FramebufferShaders, WriteDepthStoresByteSwappedDepthWords) {
    constexpr uint32_t W = 4, H = 2;
    // 1.5 and -0.25 lie outside the depth range, so the shader and zFromDepthFloat also have to
    // agree on what happens there.
    const std::vector<float> depths = {0.0f, 1.0f, 0.5f, 0.999f, 0.1234f, 1.5f, -0.25f, 0.75f};
    ShaderResources r;
    r["gInput"] = image2D(W, H, RenderFormat::R32_FLOAT, depths.data());
    r["gOutput"] = formatted(std::vector<uint32_t>(W * H), RenderFormat::R32_UINT, true);
    interop::FbCommonCB cb;
    cb.resolution = {W, H};
    dispatch("FbWriteDepthCS", r, &cb, 1, 1);
    const auto words = read<uint32_t>(r["gOutput"]);
    for (uint32_t i = 0; i < W * H; i++) {
        SCOPED_TRACE(testing::Message() << "depth " << depths[i]);
        EXPECT_EQ(words[i], consoleByteOrder(zFromDepthFloat(depths[i]), 2));
    }
    // The loop compares the shader with the CPU reference, so an error common to both would pass.
    // These two literal words pin down the ends of the range on their own.
    EXPECT_EQ(words[1], 0xFCFFu); // depth 1.0 is the word 0xFFFC
    EXPECT_EQ(words[0], 0u);
}

TEST_F(FramebufferShaders, ReinterpretReadsATileAsAnotherFormat) {
    constexpr uint32_t W = 4, H = 2;
    const Image input = patchColours(W, H);
    std::vector<uint8_t> tmem(4096);
    for (uint32_t i = 0; i < tmem.size(); i++) {
        // i * 7 alone repeats every 256 bytes. The second term shifts each block by 13 more, so
        // byte 0 is 0 and byte 256 is 13, and a palette read from the wrong block gives different
        // bytes.
        tmem[i] = uint8_t(i * 7 + (i >> 8) * 13);
    }
    struct Case {
        const char* name;
        uint32_t srcSiz, srcFmt, dstSiz, dstFmt, tlutFormat;
        float sampleScale;
    };
    // The sample scale is 0.5 where siz drops from 2 to 1, since a 16-bit pixel holds two 8-bit
    // ones, and 1.0 where siz stays the same. A new case has to keep the two in step.
    const Case cases[] = {
        {"RGBA16 as CI8, RGBA16 palette", 2, 0, 1, 2, 0x8000, 0.5f},
        {"RGBA16 as CI8, IA16 palette", 2, 0, 1, 2, 0xC000, 0.5f},
        {"RGBA16 as CI8, unknown palette", 2, 0, 1, 2, 0x4000, 0.5f},
        {"I8 as I8", 1, 4, 1, 4, 0, 1.0f},
        {"CI8 as CI8", 1, 2, 1, 2, 0, 1.0f},
        {"I8 as IA8", 1, 4, 1, 3, 0, 1.0f},
        {"RGBA16 as IA16", 2, 0, 2, 3, 0, 1.0f},
        {"RGBA16 as RGBA16", 2, 0, 2, 0, 0, 1.0f},
        {"RGBA32 as RGBA32", 3, 0, 3, 0, 0, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ShaderResources r;
        r["gInputColor"] = image2D(W, H, RenderFormat::R32G32B32A32_FLOAT, input.texels.data());
        r["gInputTLUT"] = image1D(4096, RenderFormat::R8_UINT, tmem.data());
        r["gOutput"] = image2D(W, H, RenderFormat::R32G32B32A32_FLOAT, nullptr, true);
        interop::FbReinterpretCB cb;
        cb.resolution = {W, H};
        cb.sampleScale = c.sampleScale;
        cb.srcSiz = c.srcSiz;
        cb.srcFmt = c.srcFmt;
        cb.dstSiz = c.dstSiz;
        cb.dstFmt = c.dstFmt;
        cb.tlutFormat = c.tlutFormat;
        cb.ditherPattern = 1;
        // The two offsets differ and neither is zero, so that ignoring the offset or swapping its
        // axes can change the dithered result.
        cb.ditherOffset = {1, 2};
        dispatch("FbReinterpretCS", r, &cb, 1, 1);
        const auto out = readImage<float4>(r["gOutput"]);
        for (uint32_t y = 0; y < H; y++) {
            for (uint32_t x = 0; x < W; x++) {
                SCOPED_TRACE(testing::Message() << "pixel " << x << "," << y);
                const float4 expected = fbReinterpret(cb, input, tmem, x, y);
                for (int ch = 0; ch < 4; ch++) {
                    // The output is a float image, so the values are compared directly. The
                    // tolerance is far below an 8-bit step of about 0.004, which means the dither
                    // has to match as well.
                    EXPECT_NEAR(out[y * W + x][ch], expected[ch], 1e-6f) << "channel " << ch;
                }
            }
        }
    }
}

TEST_F(FramebufferShaders, DepthToColorStoresTheDepthWordAsA5551Colour) {
    const std::vector<float> depths = {1.0f, 0.0f, 0.5f, 0.9f, 0.99f, 0.3f, 0.999f, 0.0001f};
    ShaderResources r;
    r["gInput"] = image2D(4, 2, RenderFormat::R32_FLOAT, depths.data());
    Draw draw;
    draw.color = renderTarget(4, 2, RenderFormat::R32G32B32A32_FLOAT);
    drawFullScreen("RtCopyDepthToColorPS", r, nullptr, draw);
    const auto colours = readImage<float4>(draw.color);
    for (uint32_t i = 0; i < depths.size(); i++) {
        SCOPED_TRACE(testing::Message() << "depth " << depths[i]);
        expectSameColor(colours[i], colorFrom5551(zFromDepthFloat(depths[i])));
    }
    // Worked by hand, apart from the reference: depth 1.0 is the word 0xFFFC, whose 5-5-5-1 fields
    // are 31, 31, 30 and 0. Blue 30 widens to 8 bits as (30 << 3) | (30 >> 2) = 247.
    expectSameColor(colours[0], {1.0f, 1.0f, 247.0f / 255.0f, 0.0f});
}

TEST_F(FramebufferShaders, ColorToDepthReadsThe5551WordAsDepth) {
    Image colours = patchColours(4, 2);
    // Alphas whose alpha bit differs between 8-bit and high-precision targets.
    colours.at(1, 0).w = 0.03f;
    colours.at(2, 0).w = 0.1f;
    colours.at(3, 0).w = 0.02f;
    for (const uint32_t usesHDR : {0u, 1u}) {
        SCOPED_TRACE(testing::Message() << "usesHDR " << usesHDR);
        ShaderResources r;
        r["gInput"] = image2D(4, 2, RenderFormat::R32G32B32A32_FLOAT, colours.texels.data());
        Draw draw;
        draw.color = renderTarget(4, 2, RenderFormat::R8G8B8A8_UNORM);
        draw.depth = renderTarget(4, 2, RenderFormat::D32_FLOAT);
        // The shader is expected to write zero colour, so clearing red to 1 makes any pixel that
        // the draw missed fail the check on written.
        draw.clearColor[0] = 1.0f;
        const interop::RenderTargetCopyCB cb{usesHDR};
        drawFullScreen("RtCopyColorToDepthPS", r, &cb, draw);
        const auto depths = readImage<float>(draw.depth);
        const auto written = readImage<uint32_t>(draw.color);
        for (uint32_t i = 0; i < depths.size(); i++) {
            SCOPED_TRACE(testing::Message() << "pixel " << i);
            EXPECT_EQ(depthOf(depths[i]), depthFromZ(pack5551(colours.texels[i], 0, usesHDR)));
            EXPECT_EQ(written[i], 0u);
        }
        // Checks the test data and not the shader: alpha 0.03 has to pack to alpha bit 0 for
        // usesHDR 0 and to 1 for usesHDR 1, or the two runs would no longer differ at this pixel.
        EXPECT_EQ(pack5551(colours.at(1, 0), 0, usesHDR) & 1, usesHDR);
    }
}

// Four samples at the standard positions: a viewport that starts half a pixel in covers
// samples 1 and 3 of the first column and leaves samples 0 and 2 as cleared.
class MultisampledFramebufferShaders : public FramebufferShaders {
protected:
    // The base has to run first, since device is read right after it. A skip in SetUp keeps the
    // test body from running, so the tests below can create 4-sample targets without asking again.
    void SetUp() override {
        FramebufferShaders::SetUp();
        if (device != nullptr && !hasFourSampleTargets()) {
            GTEST_SKIP() << "the device has no 4-sample targets";
        }
    }
    // The standard 4-sample positions have x at 0.375, 0.875, 0.125 and 0.625, and only the second
    // and fourth lie right of 0.5. The width of 3.5 ends the viewport at the edge of a target 4
    // pixels wide.
    static constexpr RenderViewport HalfPixelIn{0.5f, 0.0f, 3.5f, 1.0f, 0.0f, 1.0f};
};

TEST_F(MultisampledFramebufferShaders, DepthConversionsTakeTheNearestSampleAndWritesTakeSampleZero) {
    // Samples 0 and 2 of pixel 0 keep the cleared 0.75; the others get the drawn depths.
    const std::vector<float> drawn = {0.25f, 0.5f, 0.875f, 1.0f};
    const ShaderResource samples = fourSampleDepthRow(drawn, 0.75f);

    ShaderResources copy;
    copy["gInput"] = samples;
    Draw colour;
    colour.color = renderTarget(4, 1, RenderFormat::R32G32B32A32_FLOAT);
    drawFullScreen("RtCopyDepthToColor4XPS", copy, nullptr, colour);
    const auto colours = readImage<float4>(colour.color);

    ShaderResources write;
    write["gInput"] = samples;
    write["gOutput"] = formatted(std::vector<uint32_t>(4), RenderFormat::R32_UINT, true);
    interop::FbCommonCB cb;
    cb.resolution = {4, 1};
    dispatch("FbWriteDepthCSMS", write, &cb, 1, 1);
    const auto words = read<uint32_t>(write["gOutput"]);

    for (uint32_t x = 0; x < 4; x++) {
        SCOPED_TRACE(testing::Message() << "pixel " << x);
        // Only pixel 0 has mixed samples, so only there do the two rules part: sample zero gives
        // 0.75 and the nearest gives 0.25. An average would give 0.5 and fail both checks.
        const float sampleZero = x == 0 ? 0.75f : drawn[x];
        const float nearest = x == 0 ? 0.25f : drawn[x];
        expectSameColor(colours[x], colorFrom5551(zFromDepthFloat(nearest)));
        EXPECT_EQ(words[x], consoleByteOrder(zFromDepthFloat(sampleZero), 2));
    }
}

TEST_F(MultisampledFramebufferShaders, ColorToDepthKeepsTheNearestSample) {
    // Samples 1 and 3 of pixel 0 and all of the others copy the colour; 0 and 2 are white.
    const std::vector<uint32_t> texel = {0xFF102030u};
    ShaderResources fill;
    fill["gInput"] = image2D(1, 1, RenderFormat::R8G8B8A8_UNORM, texel.data());
    Draw samples;
    samples.color = renderTarget(4, 1, RenderFormat::R8G8B8A8_UNORM, 4);
    samples.clearColor[0] = samples.clearColor[1] = samples.clearColor[2] = samples.clearColor[3] = 1.0f;
    samples.viewport = HalfPixelIn;
    const interop::TextureCopyCB sampleTexelZero{};
    drawFullScreen("TextureCopyPS", fill, &sampleTexelZero, samples);

    ShaderResources copy;
    copy["gInput"] = samples.color;
    Draw depth;
    depth.color = renderTarget(4, 1, RenderFormat::R8G8B8A8_UNORM);
    depth.depth = renderTarget(4, 1, RenderFormat::D32_FLOAT);
    const interop::RenderTargetCopyCB cb{0};
    drawFullScreen("RtCopyColorToDepth4XPS", copy, &cb, depth);
    const auto depths = readImage<float>(depth.depth);
    const uint32_t copied = depthFromZ(pack5551({0x30 / 255.0f, 0x20 / 255.0f, 0x10 / 255.0f, 1.0f}, 0, 0));
    // The test means something only while the copied colour is nearer than the white of samples 0
    // and 2. ASSERT stops it here if a change of colour breaks that.
    ASSERT_LT(copied, depthFromZ(pack5551(float4(1.0f), 0, 0)));
    for (uint32_t x = 0; x < 4; x++) {
        SCOPED_TRACE(testing::Message() << "pixel " << x);
        // Pixel 0 is the one that matters: taking sample 0 would give the depth of white. The
        // other pixels hold the copied colour in all four samples.
        EXPECT_EQ(depthOf(depths[x]), copied);
    }
}

} // namespace
