/*
 * Computes on the CPU, one pixel, texel or vertex at a time, what a console-style graphics
 * pipeline produces: packed framebuffer words, texels decoded from texture memory, transformed and
 * lit vertices, image filters, exposure and colour combiner output. Inputs arrive as
 * constant-block structs with images or spans, and results are returned by value, except that
 * nextRand advances the caller's seed and rspSmoothNormals fills the caller's vector. The small
 * converters at the top (unorm8, widen5, pack5551, the depth pair) are the base for the
 * framebuffer and texture functions, so a change in their rounding shifts those results. The
 * combiner unpacks two control words into selectors, evaluates one or two cycles and wraps the
 * results into range.
 */
#include "test_support/gpu_reference.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace test_support::gpu {

namespace {

float unorm8(uint32_t v) { return float(v) / 255.0f; }

// Clamping comes before the cast because converting a negative or oversized float to uint32_t is
// undefined. 0.5 scales to 127.5 and rounds to the even neighbour, 128.
uint32_t unorm8Of(float v) { return uint32_t(rne(std::clamp(v, 0.0f, 1.0f) * 255.0f)); }

float3 rowTimes(float4 v, const float4x4& m) { return hlslpp::mul(v, m).xyz(); }

// A zero vector comes back unchanged instead of being divided by zero, so degenerate triangles and
// zero directions add nothing to the sums built from them.
float3 normalisedOrSame(float3 v) {
    const float l = hlslpp::length(v);
    return l > 0.0f ? v / l : v;
}

float3 float3Of(const interop::float3& v) { return {v.x, v.y, v.z}; }

} // namespace

// Repeats the top bits in the low bits so that the full range is reached: 31 gives 248 | 7 = 255,
// and 16 gives 128 | 4 = 132. The input must already be masked to five bits.
uint32_t widen5(uint32_t c) { return (c << 3) | (c >> 2); }
// Equals c * 17 for a four-bit input, so 15 maps to 255 and 10 to 170.
uint32_t widen4(uint32_t c) { return (c << 4) | c; }
// nearbyint follows the current floating-point rounding mode. The default mode sends ties to even,
// so 2.5 becomes 2 and 3.5 becomes 4; changing the mode would alter the packing functions here.
float rne(float x) { return std::nearbyint(x); }

// Mixes the two words over 16 rounds, relying on unsigned wraparound. The order matters: v1 is
// updated from the v0 just computed in the same round. Only v0 is returned.
uint32_t noiseHash(uint32_t v0, uint32_t v1) {
    uint32_t sum = 0;
    for (int i = 0; i < 16; i++) {
        sum += 0x9E3779B9u;
        v0 += ((v1 << 4) + 0xA341316Cu) ^ (v1 + sum) ^ ((v1 >> 5) + 0xC8013EA4u);
        v1 += ((v0 << 4) + 0xAD90777Du) ^ (v0 + sum) ^ ((v0 >> 5) + 0x7E95761Eu);
    }
    return v0;
}

// Advances the caller's state, so the order of calls decides the sequence. The low 24 bits fit a
// float exactly, which keeps the result at or above 0 and strictly below 1.
float nextRand(uint32_t& s) {
    s = 1664525u * s + 1013904223u;
    return float(s & 0xFFFFFFu) / 16777216.0f;
}

float4 colorFrom5551(uint32_t v) {
    return {unorm8(widen5((v >> 11) & 31)), unorm8(widen5((v >> 6) & 31)), unorm8(widen5((v >> 1) & 31)), float(v & 1)};
}

float4 colorFromIA16(uint32_t v) {
    const float i = unorm8((v >> 8) & 0xFF);
    return {i, i, i, unorm8(v & 0xFF)};
}

// Expands a 3-bit exponent and 11-bit mantissa to 18 bits; the two lowest bits of z are ignored.
// The second term is the start of the exponent's segment: e = 1 starts at 0x20000, and e = 7 at
// 0x3F800, where the largest mantissa reaches 0x3FFFF. Exponents 6 and 7 both use a shift of zero.
uint32_t depthFromZ(uint32_t z) {
    const uint32_t e = (z >> 13) & 7;
    const uint32_t m = (z >> 2) & 0x7FF;
    return (m << (6 - std::min(6u, e))) + (0x40000u - (0x40000u >> e));
}

// Inverse of depthFromZ, apart from the mantissa bits that the shift drops. The input must fit in
// 18 bits. For 0x20000 there is one leading one, so e = 1, the mantissa masks to 0 and the result
// is 0x2000, which expands back to 0x20000.
uint32_t zFromDepth(uint32_t d) {
    // Leading one bits of the 18-bit value, at most 7.
    const uint32_t e = std::min<uint32_t>(std::countl_one(d << 14), 7);
    const uint32_t m = d >> (6 - std::min(6u, e));
    // The mask also strips the leading ones that are still in m, since the exponent already
    // carries them. Without it they would spill into the exponent field.
    return (e << 13) | ((m << 2) & 0x1FFC);
}

float depthFloatFromZ(uint32_t z) { return float(depthFromZ(z)) / 262143.0f; }

// Scales by 262143, the largest 18-bit value, so depth 1.0 becomes 0x3FFFF and packs to 0xFFFC.
uint32_t zFromDepthFloat(float depth) { return zFromDepth(uint32_t(rne(std::clamp(depth, 0.0f, 1.0f) * 262143.0f))); }

// Swaps bytes according to the pixel size code: siz 2 exchanges the low two bytes and drops
// anything above them, siz 3 reverses four bytes (0x11223344 becomes 0x44332211), and other sizes
// pass through.
uint32_t consoleByteOrder(uint32_t v, uint32_t siz) {
    if (siz == 2) {
        return ((v & 0xFF) << 8) | ((v >> 8) & 0xFF);
    }
    if (siz == 3) {
        return (v << 24) | ((v & 0xFF00) << 8) | ((v >> 8) & 0xFF00) | (v >> 24);
    }
    return v;
}

// Takes the word in the order wordFromColor builds it, before consoleByteOrder is applied. A size
// and format pair without a branch gives zero in each channel, alpha included.
float4 colorFromWord(uint32_t v, uint32_t siz, uint32_t fmt) {
    if (siz == 1) {
        return float4(unorm8(v & 0xFF));
    }
    if (siz == 2 && fmt == 0) {
        return colorFrom5551(v);
    }
    if (siz == 3 && fmt == 0) {
        return {unorm8(v >> 24), unorm8((v >> 16) & 0xFF), unorm8((v >> 8) & 0xFF), unorm8(v & 0xFF)};
    }
    return float4(0.0f);
}

// Returns an offset from 0 to 7, the span of the three bits that pack5551 drops. Patterns 0 and 1
// repeat every four pixels in both directions; pattern 2 depends on the seed and the linear pixel
// index instead of the position.
uint32_t ditherValue(uint32_t pattern, uint32_t x, uint32_t y, uint32_t seed, uint32_t pixelIndex) {
    static constexpr uint32_t MagicSquare[16] = {0, 6, 1, 7, 4, 2, 5, 3, 3, 5, 2, 4, 7, 1, 6, 0};
    static constexpr uint32_t Bayer[16] = {0, 4, 1, 5, 4, 0, 5, 1, 3, 7, 2, 6, 7, 3, 6, 2};
    const uint32_t cell = (y & 3) * 4 + (x & 3);
    switch (pattern) {
    case 0:
        return MagicSquare[cell];
    case 1:
        return Bayer[cell];
    case 2:
        return noiseHash(seed, pixelIndex) & 7;
    default:
        return 0;
    }
}

uint32_t pack5551(float4 color, uint32_t dither, uint32_t usesHDR) {
    auto channel = [dither](float c) {
        // The dither is added before the low three bits go, so it decides whether a value rounds
        // up: 100 gives 12 with dither 3 and 13 with dither 4. The cap at 255 stops bright
        // channels from overflowing their five bits.
        return std::min(uint32_t(rne(std::clamp(c * 255.0f, 0.0f, 255.0f))) + dither, 255u) >> 3;
    };
    const float range = usesHDR != 0 ? 65535.0f : 255.0f;
    // Alpha is bit 2 of the scaled integer, not a threshold. At range 255 a scaled value of 4
    // yields 1 while 8 yields 0; the HDR range tests the same bit of a 16-bit value.
    const uint32_t alpha = (uint32_t(rne(std::clamp(color.w * range, 0.0f, range))) & 4) != 0 ? 1 : 0;
    return channel(color.x) << 11 | channel(color.y) << 6 | channel(color.z) << 1 | alpha;
}

uint32_t wordFromColor(float4 color, uint32_t siz, uint32_t fmt, uint32_t x, uint32_t dither, uint32_t usesHDR) {
    // One 8-bit output pixel holds one channel, so a pair of columns carries red and then green,
    // chosen by the parity of x.
    if (siz == 1 && (fmt == 2 || fmt == 4)) {
        return unorm8Of((x & 1) == 0 ? color.x : color.y);
    }
    if (siz == 2 && fmt == 0) {
        return pack5551(color, dither, usesHDR);
    }
    if (siz == 3 && fmt == 0) {
        return unorm8Of(color.x) << 24 | unorm8Of(color.y) << 16 | unorm8Of(color.z) << 8 | unorm8Of(color.w);
    }
    return 0;
}

// Coordinates outside the image read the nearest edge texel. Both dimensions must be at least 1,
// because std::clamp needs its lower bound not to exceed its upper one.
const float4& Image::clamped(int32_t x, int32_t y) const {
    return at(uint32_t(std::clamp(x, 0, int32_t(width) - 1)), uint32_t(std::clamp(y, 0, int32_t(height) - 1)));
}

float4 Image::bilinear(float2 uv) const {
    // Texel centres lie at half coordinates, so uv.x = 0.5 / width lands exactly on column 0 with
    // no blending.
    const float x = uv.x * float(width) - 0.5f;
    const float y = uv.y * float(height) - 0.5f;
    // floor, not truncation, keeps the fraction between 0 and 1 left of the first centre: x = -0.5
    // gives column -1 with fraction 0.5, and clamped turns that column into 0.
    const float x0 = std::floor(x);
    const float y0 = std::floor(y);
    const float fx = x - x0;
    const float fy = y - y0;
    const int32_t ix = int32_t(x0);
    const int32_t iy = int32_t(y0);
    const float4 top = hlslpp::lerp(clamped(ix, iy), clamped(ix + 1, iy), fx);
    const float4 bottom = hlslpp::lerp(clamped(ix, iy + 1), clamped(ix + 1, iy + 1), fx);
    return hlslpp::lerp(top, bottom, fy);
}

uint32_t fbWriteColorWord(const interop::FbCommonCB& cb, const Image& input, uint32_t px, uint32_t py) {
    const uint32_t i = py * cb.resolution.x + px;
    const uint32_t dither = ditherValue(cb.ditherPattern, px, py, cb.ditherRandomSeed, i);
    const uint32_t word = wordFromColor(input.at(px, py), cb.siz, cb.fmt, px, dither, cb.usesHDR);
    // The swap comes last because wordFromColor and the dither work on the value with red in the
    // top bits.
    return consoleByteOrder(word, cb.siz);
}

float4 fbReinterpret(const interop::FbReinterpretCB& cb, const Image& input, std::span<const uint8_t> tmem, uint32_t cx,
                     uint32_t cy) {
    // The scale maps an output column to its source column. At 0.5, columns 6 and 7 both read
    // source column 3, which lets the parity of cx choose one half of the same pixel.
    const float4 color = input.at(uint32_t(std::floor(float(cx) * cb.sampleScale)), cy);
    const bool evenX = (cx & 1) == 0;
    // This case must come before the others: the 16-bit pixel is repacked, dithered as at its
    // framebuffer position, and each of its bytes then serves as a palette index.
    if (cb.srcFmt == 0 && cb.srcSiz == 2 && cb.dstSiz == 1 && cb.tlutFormat > 0) {
        const uint32_t px = cb.ditherOffset.x + cx;
        const uint32_t py = cb.ditherOffset.y + cy;
        const uint32_t dither = ditherValue(cb.ditherPattern, px, py, cb.ditherRandomSeed, py * cb.resolution.x + px);
        const uint32_t word = pack5551(color, dither, cb.usesHDR);
        // Palette entries start at byte 2048 and are eight bytes apart, with the value stored high
        // byte first in the first two. Index 255 reads bytes 4088 and 4089, so tmem must reach at
        // least that far.
        const uint32_t entry = 2048 + (evenX ? word >> 8 : word & 0xFF) * 8;
        const uint32_t value = uint32_t(tmem[entry]) << 8 | tmem[entry + 1];
        if (cb.tlutFormat == 0x8000) {
            return colorFrom5551(value);
        }
        if (cb.tlutFormat == 0xC000) {
            return colorFromIA16(value);
        }
        return {0.0f, 0.0f, 0.0f, 1.0f};
    }
    if (cb.srcSiz == 1 && (cb.dstFmt == 2 || cb.dstFmt == 4) && cb.dstSiz == 1) {
        return float4(unorm8(unorm8Of(evenX ? color.x : color.y)));
    }
    if (cb.srcSiz == 1 && cb.dstFmt == 3 && cb.dstSiz == 1) {
        const uint32_t v = unorm8Of(evenX ? color.x : color.y);
        const float i = unorm8(widen4(v >> 4));
        return {i, i, i, unorm8(widen4(v & 15))};
    }
    if (cb.srcFmt == 0 && cb.srcSiz == 2 && cb.dstFmt == 3 && cb.dstSiz == 2) {
        auto ten = [](float c) { return uint32_t(rne(std::clamp(c * 1023.0f, 0.0f, 1023.0f))); };
        // Packs red, green and blue at ten bits each with two alpha bits, then splits the word
        // into 16-bit halves. The intensity therefore holds red plus the top six bits of green,
        // and the alpha holds the rest of green, blue and the alpha bits.
        const uint32_t v = ten(color.x) << 22 | ten(color.y) << 12 | ten(color.z) << 2 | (color.w > 0.0f ? 3 : 0);
        const float i = float(v >> 16) / 65535.0f;
        return {i, i, i, float(v & 0xFFFF) / 65535.0f};
    }
    return color;
}

float4 decodeTexel(std::span<const uint8_t> tmem, const interop::TextureDecodeCB& cb, uint32_t x, uint32_t y) {
    const bool rgba32 = cb.fmt == 0 && cb.siz == 3;
    // 32-bit RGBA and palette textures wrap within the lower 2048 bytes, because the upper half
    // holds their blue and alpha bytes or the palette. Other textures wrap over the full 4096.
    const uint32_t mask = (rgba32 || cb.tlut != 0) ? 2047 : 4095;
    // 32-bit RGBA advances two bytes per texel, as each texel is split over the two halves of
    // memory.
    const uint32_t s = rgba32 ? 2 : cb.siz;
    // The shift pair yields half a byte per texel at size 0, one at size 1, two at size 2 and four
    // at size 3.
    const uint32_t k = y * cb.stride + ((x << s) >> 1);
    // Odd rows have the 32-bit halves of each 64-bit word swapped.
    auto byteAt = [&](uint32_t offset, uint32_t half) -> uint32_t {
        uint32_t address = cb.address + offset;
        if ((y & 1) != 0) {
            // The swap is worked out within the row, so the row start stays in place. With stride
            // 8 on row 1, offset 13 is column 5, which moves to column 1 and reads offset 9. A
            // zero stride skips the modulo, which would divide by zero.
            const uint32_t column = cb.stride != 0 ? offset % cb.stride : offset;
            address = cb.address + (offset - column) + ((column / 4) ^ 1) * 4 + (offset & 3);
        }
        // The half is applied after the mask, otherwise a 2047 mask would erase the 2048 bit and
        // blue and alpha would come from the red and green bytes.
        return tmem[((address & mask) | half) & 4095];
    };
    auto tmemAt = [&](uint32_t address) -> uint32_t { return tmem[address & 4095]; };
    const uint32_t b0 = byteAt(k, 0);
    const uint32_t b1 = byteAt(k + 1, 0);
    // Two 4-bit texels share a byte, with the even column in the high half.
    const uint32_t n = (x & 1) == 0 ? b0 >> 4 : b0 & 15;
    if (cb.tlut != 0) {
        // A 4-bit texture picks one of the 128-byte palettes, sixteen entries of eight bytes.
        // Palette 2 with index 5 reads 2048 + 256 + 40 = 2344. Other sizes index from 2048 with
        // the whole byte and ignore the palette number.
        const uint32_t e = cb.siz == 0 ? 2048 + (cb.palette << 7) + (n << 3) : 2048 + (b0 << 3);
        const uint32_t value = tmemAt(e) << 8 | tmemAt(e + 1);
        if (cb.tlut == 0x8000) {
            return colorFrom5551(value);
        }
        if (cb.tlut == 0xC000) {
            return colorFromIA16(value);
        }
        return {0.0f, 0.0f, 0.0f, 1.0f};
    }
    const uint32_t b2 = rgba32 ? byteAt(k, 2048) : byteAt(k + 2, 0);
    const uint32_t b3 = rgba32 ? byteAt(k + 1, 2048) : byteAt(k + 3, 0);
    auto bytes = [](uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
        return float4(unorm8(r), unorm8(g), unorm8(b), unorm8(a));
    };
    const uint32_t fmt = cb.fmt;
    switch (cb.siz) {
    case 3:
        if (fmt == 0) {
            return bytes(b0, b1, b2, b3);
        }
        // These formats show one byte pair of the 32-bit texel twice: odd columns use the first
        // pair, even columns the second.
        if (fmt >= 2 && fmt <= 4) {
            return (x & 1) != 0 ? bytes(b0, b1, b0, b1) : bytes(b2, b3, b2, b3);
        }
        break;
    case 2:
        if (fmt == 0) {
            return colorFrom5551(b0 << 8 | b1);
        }
        if (fmt == 3) {
            return bytes(b0, b0, b0, b1);
        }
        if (fmt == 2 || fmt == 4) {
            return bytes(b0, b1, b0, b1);
        }
        break;
    case 1:
        if (fmt == 3) {
            const float i = unorm8(widen4(b0 >> 4));
            return {i, i, i, unorm8(widen4(b0 & 15))};
        }
        if (fmt == 0 || fmt == 2 || fmt == 4) {
            return float4(unorm8(b0));
        }
        break;
    case 0:
        if (fmt == 0 || fmt == 4) {
            return float4(unorm8(widen4(n)));
        }
        if (fmt == 3) {
            const uint32_t m = n & 14;
            // Three intensity bits are repeated to fill eight: 14 gives 224 | 28 | 3 = 255, and 10
            // gives 160 | 20 | 2 = 182. The fourth bit of the texel is the alpha.
            const float i = unorm8((m << 4) | (m << 1) | (m >> 2));
            return {i, i, i, (n & 1) != 0 ? 1.0f : 0.0f};
        }
        if (fmt == 2) {
            // Without a palette lookup the colour index itself is shown as grey, with the palette
            // number as its high four bits.
            return float4(unorm8((cb.palette << 4) | n));
        }
        break;
    default:
        break;
    }
    return {0.0f, 0.0f, 0.0f, 1.0f};
}

RspProcessedVertex rspProcessVertex(const RspVertexInputs& in, const interop::RSPProcessCB& cb, uint32_t v) {
    const uint32_t viewProjIndex = in.viewProjIndices[v];
    const float4x4& viewProj = in.viewProj[viewProjIndex];
    const float4x4& world = in.world[in.worldIndices[v]];
    // The share of the velocity to take back. A weight of 1 leaves positions and texture
    // coordinates at the current values, and 0 steps back by the full velocity.
    const float behind = 1.0f - cb.curFrameWeight;
    const float3 n =
        float3(float(in.norm[4 * v]), float(in.norm[4 * v + 1]), float(in.norm[4 * v + 2])) * (1.0f / 127.0f);
    const float3 p(in.pos[3 * v], in.pos[3 * v + 1], in.pos[3 * v + 2]);
    const float3 vel(in.vel[3 * v], in.vel[3 * v + 1], in.vel[3 * v + 2]);
    const float4 clip = hlslpp::mul(hlslpp::mul(float4(p - vel * behind, 1.0f), world), viewProj);

    RspProcessedVertex out;
    const uint32_t fogIndex = in.fogIndices[v];
    if (fogIndex == 0) {
        out.col.w = float(in.col[4 * v + 3]) / 255.0f;
    } else {
        // Fog indices are one-based, so that zero can mean no fog, in which case alpha comes from
        // the vertex colour.
        const interop::RSPFog& fog = in.fogs[fogIndex - 1];
        // Clip z below zero counts as zero, so points in front of the near side get the plain fog
        // offset.
        out.col.w = std::clamp((std::max(clip.z, 0.0f) / clip.w * fog.mul + fog.offset) / 255.0f, 0.0f, 1.0f);
    }

    float2 tc(in.tc[2 * v], in.tc[2 * v + 1]);
    const uint32_t lookAtIndex = in.lookAtIndices[v];
    // The index packs flags below the table position: bit 0 turns generated coordinates on, bit 1
    // selects the arccosine form, and the rest is the entry. A value of 7 means both flags with
    // entry 1.
    if ((lookAtIndex & 1) == 0) {
        tc = tc - float2(in.tcVel[2 * v], in.tcVel[2 * v + 1]) * behind;
    } else {
        const interop::RSPLookAt& lookAt = in.lookAts[lookAtIndex >> 2];
        const float3 x = normalisedOrSame(rowTimes(float4(float3Of(lookAt.x), 0.0f), world));
        const float3 y = normalisedOrSame(rowTimes(float4(float3Of(lookAt.y), 0.0f), world));
        // Rounding can push the dot product of unit vectors slightly past 1, where acos would
        // return NaN.
        const float d[2] = {std::clamp(hlslpp::dot(n, x), -1.0f, 1.0f), std::clamp(hlslpp::dot(n, y), -1.0f, 1.0f)};
        for (int axis = 0; axis < 2; axis++) {
            // Both forms map -1..1 to 0..1024 and meet at 512 for a zero dot product; 325.94931 is
            // 1024 divided by pi.
            const float t = (lookAtIndex & 2) != 0 ? std::acos(-d[axis]) * 325.94931f : (d[axis] + 1.0f) * 512.0f;
            tc[axis] = tc[axis] / 65536.0f * t;
        }
    }
    out.tc = tc;

    const uint32_t lightCount = in.lightCounts[v];
    float3 rgb;
    if (lightCount == 0) {
        rgb = float3(float(in.col[4 * v]), float(in.col[4 * v + 1]), float(in.col[4 * v + 2])) / 255.0f;
    } else {
        const uint32_t first = in.lightIndices[v];
        // The last light in the range is ambient and seeds the sum, so the loop stops one short.
        // With first = 4 and a count of 3, lights 4 and 5 are shaded and light 6 is added
        // unconditionally.
        float3 sum = float3Of(in.lights[first + lightCount - 1].col);
        for (uint32_t l = first; l + 1 < first + lightCount; l++) {
            const interop::RSPLight& light = in.lights[l];
            const float3 col = float3Of(light.col);
            // A zero kc marks a directional light, whose posDir is a direction; w = 0 keeps the
            // matrix translation out of it. Otherwise posDir is a position.
            if (light.kc == 0) {
                const float3 direction = normalisedOrSame(rowTimes(float4(float3Of(light.posDir), 0.0f), world));
                sum = sum + col * std::max(hlslpp::dot(n, direction), 0.0f);
            } else {
                float3 delta = float3Of(light.posDir) - rowTimes(float4(p, 1.0f), world);
                // The z difference counts twice under the root, so r is not the plain distance,
                // and dividing by it does not generally give a unit vector.
                const float r = std::sqrt(delta.x * delta.x + delta.y * delta.y + 2.0f * delta.z * delta.z);
                if (r > 0.0f) {
                    delta = delta / r;
                }
                const float k = std::clamp(4.0f * hlslpp::dot(n, rowTimes(float4(delta, 0.0f), world)), 0.0f, 1.0f);
                float a = 1.0f / (0.5f + float(light.kc) / 16.0f + float(light.kl) * r / 32768.0f +
                                  float(light.kq) * r * r / 524288.0f);
                // Attenuation wraps instead of saturating. With kc = 4 at distance zero, 1 / 0.75
                // = 1.333 becomes about 0.333. The modulus sits just above 1 so that exactly 1, as
                // from kc = 8 at distance zero, survives.
                a = std::fmod(a, 1.0000010f);
                sum = sum + col * (k * a);
            }
        }
        rgb = hlslpp::min(sum, float3(1.0f));
    }
    // Keeps the alpha stored earlier by the fog step while replacing the colour.
    out.col = float4(rgb, out.col.w);

    // Stands in for a zero w so the divisions below stay finite. The same value is stored in the
    // output position.
    const float w = clip.w == 0.0f ? 0.000001f : clip.w;
    const interop::RSPViewport& viewport = in.viewports[viewProjIndex];
    // Dividing y by -w flips the vertical axis from clip space to screen space.
    const float3 screen =
        float3(clip.x / w, clip.y / -w, clip.z / w) * float3Of(viewport.scale) + float3Of(viewport.translate);
    out.pos = float4(screen, w);
    return out;
}

RspWorldVertex rspWorldVertex(const RspVertexInputs& in, std::span<const float4x4> invTWorld,
                              std::span<const float4x4> prevWorld, const interop::RSPWorldCB& cb, uint32_t v) {
    const uint32_t m = in.worldIndices[v];
    const float3 p(in.pos[3 * v], in.pos[3 * v + 1], in.pos[3 * v + 2]);
    const float3 vel(in.vel[3 * v], in.vel[3 * v + 1], in.vel[3 * v + 2]);
    const int32_t nx = in.norm[4 * v], ny = in.norm[4 * v + 1], nz = in.norm[4 * v + 2];
    RspWorldVertex out;
    out.pos = hlslpp::mul(float4(p - vel * (1.0f - cb.curFrameWeight), 1.0f), in.world[m]);
    // The earlier position uses its own weight and its own matrix, so the difference covers both
    // vertex movement and object movement between the two frames.
    const float4 previous = hlslpp::mul(float4(p - vel * (1.0f - cb.prevFrameWeight), 1.0f), prevWorld[m]);
    out.vel = out.pos - previous;
    // A zero normal cannot be normalised, so it is passed on as zero.
    if (nx == 0 && ny == 0 && nz == 0) {
        out.norm = {0.0f, 0.0f, 0.0f, 1.0f};
    } else {
        out.norm =
            float4(hlslpp::normalize(rowTimes(float4(float(nx), float(ny), float(nz), 0.0f), invTWorld[m])), 1.0f);
    }
    return out;
}

// Gives each vertex in the index range the sum of the unit normals of the triangles touching it,
// rescaled to unit length. Each corner scans the whole range, so the cost grows with the square of
// the index count. The vector must already cover the vertices used; entries outside the range keep
// their values.
void rspSmoothNormals(std::span<const float4> worldPos, std::span<const uint32_t> col,
                      std::span<const uint32_t> faceIndices, const interop::RSPSmoothNormalCB& cb,
                      std::vector<float4>& normals) {
    // Rounds down to whole triangles, so a count of 8 uses six indices.
    const uint32_t end = cb.indexStart + cb.indexCount / 3 * 3;
    for (uint32_t corner = cb.indexStart; corner < end; corner++) {
        const uint32_t vertex = faceIndices[corner];
        const float3 position = worldPos[vertex].xyz();
        float3 sum;
        for (uint32_t j = cb.indexStart; j < end; j += 3) {
            bool touches = false;
            for (uint32_t k = 0; k < 3; k++) {
                const uint32_t other = faceIndices[j + k];
                // Vertices match by position within one unit and equal packed colour, not by
                // index. Duplicated vertices are smoothed together, while a colour change keeps an
                // edge hard.
                touches =
                    touches || (hlslpp::length(worldPos[other].xyz() - position) < 1.0f && col[other] == col[vertex]);
            }
            if (touches) {
                const float3 p0 = worldPos[faceIndices[j]].xyz();
                // Each face normal is reduced to unit length first, so large triangles weigh no
                // more than small ones.
                sum = sum + normalisedOrSame(hlslpp::cross(worldPos[faceIndices[j + 1]].xyz() - p0,
                                                           worldPos[faceIndices[j + 2]].xyz() - p0));
            }
        }
        normals[vertex] = float4(normalisedOrSame(sum), 1.0f);
    }
}

Image boxFilter(const Image& input, const interop::BoxFilterCB& cb, uint32_t outWidth, uint32_t outHeight) {
    Image out(outWidth, outHeight);
    for (uint32_t y = 0; y < outHeight; y++) {
        for (uint32_t x = 0; x < outWidth; x++) {
            float4 sum;
            for (int32_t j = 0; j < cb.ResolutionScale.y; j++) {
                for (int32_t i = 0; i < cb.ResolutionScale.x; i++) {
                    const int32_t tx =
                        std::clamp(int32_t(x) * cb.ResolutionScale.x + i + cb.Misalignment.x, 0, cb.Resolution.x - 1);
                    const int32_t ty =
                        std::clamp(int32_t(y) * cb.ResolutionScale.y + j + cb.Misalignment.y, 0, cb.Resolution.y - 1);
                    sum = sum + input.clamped(tx, ty);
                }
            }
            out.at(x, y) = sum / float(cb.ResolutionScale.x * cb.ResolutionScale.y);
        }
    }
    return out;
}

Image gaussianFilter3x3(const Image& input, const interop::TextureCB& cb) {
    const uint32_t w = cb.TextureSize.x, h = cb.TextureSize.y;
    Image out(w, h);
    for (uint32_t y = 0; y < h; y++) {
        for (uint32_t x = 0; x < w; x++) {
            // Edge pixels swap in weights that drop the samples lying beyond the right or bottom
            // border. Corners are tested first, since a corner also satisfies the single-edge
            // conditions. The four weights add up to about 1 in each case, which preserves
            // brightness.
            const bool left = x == 0, right = x == w - 1, top = y == 0, bottom = y == h - 1;
            float4 weights(0.5198270f, 0.2011640f, 0.2011640f, 0.0778470f);
            if (left && top) {
                weights = {0.3757904f, 0.2372270f, 0.2372270f, 0.1497556f};
            } else if (right && top) {
                weights = {0.6130174f, 0.0f, 0.3869826f, 0.0f};
            } else if (left && bottom) {
                weights = {0.6130174f, 0.3869826f, 0.0f, 0.0f};
            } else if (right && bottom) {
                weights = {1.0f, 0.0f, 0.0f, 0.0f};
            } else if (left) {
                weights = {0.4419792f, 0.2790104f, 0.1710382f, 0.1079722f};
            } else if (right) {
                weights = {0.7209896f, 0.0f, 0.2790104f, 0.0f};
            } else if (top) {
                weights = {0.4419792f, 0.1710382f, 0.2790104f, 0.1079722f};
            } else if (bottom) {
                weights = {0.7209896f, 0.2790104f, 0.0f, 0.0f};
            }
            const float2 p{float(x), float(y)};
            // Four reads cover nine texels. When TexelSize is the reciprocal of the input size,
            // this one falls between columns x - 1 and x and blends them 0.387 to 0.613, and
            // likewise for rows; the 1.5 offsets hit the centre of the next texel.
            const float4 s0 = input.bilinear((p + float2(0.1130175f, 0.1130175f)) * cb.TexelSize);
            const float4 s1 = input.bilinear((p + float2(1.5f, 0.1130172f)) * cb.TexelSize);
            const float4 s2 = input.bilinear((p + float2(0.1130172f, 1.5f)) * cb.TexelSize);
            const float4 s3 = input.clamped(int32_t(x) + 1, int32_t(y) + 1);
            out.at(x, y) = s0 * weights.x + s1 * weights.y + s2 * weights.z + s3 * weights.w;
        }
    }
    return out;
}

Image bicubicScaling(const Image& input, const interop::BicubicCB& cb) {
    const uint32_t w = cb.OutputResolution.x, h = cb.OutputResolution.y;
    const float2 size{float(w), float(h)};
    Image out(w, h);
    constexpr float Weight = 0.9166667f;
    for (uint32_t y = 0; y < h; y++) {
        for (uint32_t x = 0; x < w; x++) {
            const float2 p{float(x), float(y)};
            const float2 c0 = p - float2(0.5f) + float2(0.38636365f);
            const float2 c1 = p + float2(1.5f) - float2(0.25f);
            auto s = [&](float sx, float sy) { return input.bilinear(float2(sx, sy) / size); };
            const float4 bottom = hlslpp::lerp(s(c1.x, c1.y), s(c0.x, c1.y), Weight);
            const float4 top = hlslpp::lerp(s(c1.x, c0.y), s(c0.x, c0.y), Weight);
            // Weight favours the c0 samples on both axes, so the four reads contribute 0.840,
            // 0.076, 0.076 and 0.007. The coordinates are divided by the output size, which
            // stretches the input over the whole output.
            out.at(x, y) = hlslpp::lerp(bottom, top, Weight);
        }
    }
    return out;
}

float4 videoInterfacePixel(const Image& input, const interop::VideoInterfaceCB& cb, bool pixelForm, uint32_t width,
                           uint32_t height, uint32_t x, uint32_t y) {
    const float2 v = cb.videoResolution;
    const float2 t = cb.textureResolution;
    const float2 u((float(x) + 0.5f) / float(width), (float(y) + 0.5f) / float(height));
    float2 q;
    if (pixelForm) {
        const float2 p = u * v;
        // b is the texel boundary nearest to p, and f the signed distance to it.
        const float2 b = hlslpp::floor(p + float2(0.5f));
        const float2 f = p - b;
        // The derivative width of p across one window pixel.
        const float2 w(v.x / float(width), v.y / float(height));
        // Blending is squeezed into one window pixel around each boundary, and elsewhere the
        // sample sits on a texel centre. Showing 320 columns on 1280 gives w = 0.25; window column
        // 40 has p = 10.125, so f / w = 0.5 and it reads 10.5, the centre of texel 10.
        q = hlslpp::clamp(f / w + b, b - float2(0.5f), b + float2(0.5f)) / t;
    } else {
        q = u * v / t;
    }
    const float2 extent = v / t;
    // Must be measured before the clamp below, which pulls q back inside and would hide the
    // overshoot.
    const float outside = (q.x >= extent.x ? 1.0f : 0.0f) + (q.y >= extent.y ? 1.0f : 0.0f);
    // The half-texel inset stops bilinear filtering from mixing in texels outside the displayed
    // part of the texture.
    q = hlslpp::clamp(q, float2(0.5f) / t, extent - float2(0.5f) / t);
    const float4 c = input.bilinear(q);
    const float keep = std::max(1.0f - outside, 0.0f);
    return {std::pow(c.x, cb.gamma) * keep, std::pow(c.y, cb.gamma) * keep, std::pow(c.z, cb.gamma) * keep, 1.0f};
}

std::vector<uint32_t> luminanceHistogram(const Image& input, const interop::LuminanceHistogramCB& cb) {
    std::vector<uint32_t> bins(64);
    for (uint32_t y = 0; y < cb.inputHeight; y++) {
        for (uint32_t x = 0; x < cb.inputWidth; x++) {
            const float4& c = input.at(x, y);
            const float l = c.x * 0.2127f + c.y * 0.7152f + c.z * 0.0722f;
            uint32_t bin = 0;
            if (l >= 0.000001f) {
                // Bin 0 is reserved for near-black pixels, and the rest spread over bins 1 to 63:
                // the middle of the range gives 1 + 31 = 32, and its top gives 63.
                bin = 1 + uint32_t(std::clamp((l - cb.minLuminance) * cb.oneOverLuminanceRange, 0.0f, 1.0f) * 62.0f);
            }
            bins[bin]++;
        }
    }
    return bins;
}

float histogramAverage(std::span<const uint32_t> bins, const interop::HistogramAverageCB& cb, float previous) {
    float weighted = 0.0f;
    for (uint32_t i = 0; i < 64; i++) {
        weighted += float(bins[i]) * float(i);
    }
    // Averages without the black pixels, which add nothing to the sum and are taken out of the
    // count, then undoes the bin offset of 1. With 20 of 100 pixels in bin 0 and 80 in bin 32, a =
    // 2560 / 80 - 1 = 31, half the range. The floor of 1 avoids dividing by zero when the image is
    // black.
    const float a = weighted / std::max(float(cb.pixelCount) - float(bins[0]), 1.0f) - 1.0f;
    const float l = a / 62.0f * cb.luminanceRange + cb.minLuminance;
    // An infinite or NaN history would otherwise carry over into each later result.
    if (!std::isfinite(previous)) {
        previous = 1.0f;
    }
    // Exponential easing: a zero timeDelta keeps the previous value, and longer steps approach the
    // new one without overshooting when tau is positive.
    const float eased = previous + (l - previous) * (1.0f - std::exp(-cb.timeDelta * cb.tau));
    return std::max(eased, 0.000001f);
}

namespace {

float3 rgbOf(const float4& v) { return v.xyz(); }

// Handles the selectors 0 to 5 that the four colour inputs share. The callers check the range
// first, so the default case stands for 5.
float3 sharedColor(uint32_t sel, const CombinerInputs& i, const float4& combined) {
    switch (sel) {
    case 0:
        return rgbOf(combined);
    case 1:
        return rgbOf(i.texel0);
    case 2:
        return rgbOf(i.texel1);
    case 3:
        return rgbOf(i.prim);
    case 4:
        return rgbOf(i.shade);
    default:
        return rgbOf(i.env);
    }
}

float3 colorA(uint32_t sel, const CombinerInputs& i, const float4& combined) {
    if (sel <= 5) {
        return sharedColor(sel, i, combined);
    }
    return sel == 6 ? float3(1.0f) : sel == 7 ? float3(i.noise) : float3(0.0f);
}

float3 colorB(uint32_t sel, const CombinerInputs& i, const float4& combined) {
    if (sel <= 5) {
        return sharedColor(sel, i, combined);
    }
    return sel == 6 ? i.keyCenter : sel == 7 ? float3(i.k4) : float3(0.0f);
}

float3 colorC(uint32_t sel, const CombinerInputs& i, const float4& combined) {
    if (sel <= 5) {
        return sharedColor(sel, i, combined);
    }
    // Indexed by selector minus 6. The first slot is a filler, because selector 6 returns the key
    // scale before the lookup; selectors 16 to 31 give zero.
    const float scalars[] = {0.0f,      combined.w, i.texel0.w,    i.texel1.w,        i.prim.w,
                             i.shade.w, i.env.w,    i.lodFraction, i.primLodFraction, i.k5};
    if (sel == 6) {
        return i.keyScale;
    }
    return sel <= 15 ? float3(scalars[sel - 6]) : float3(0.0f);
}

float3 colorD(uint32_t sel, const CombinerInputs& i, const float4& combined) {
    if (sel <= 5) {
        return sharedColor(sel, i, combined);
    }
    return sel == 6 ? float3(1.0f) : float3(0.0f);
}

// The multiplier input differs from the other three in two selectors: 0 reads the LOD fraction
// instead of the combined alpha, and 6 the primitive LOD fraction instead of 1.
float alphaInput(uint32_t sel, bool fieldC, const CombinerInputs& i, const float4& combined) {
    switch (sel) {
    case 0:
        return fieldC ? i.lodFraction : combined.w;
    case 1:
        return i.texel0.w;
    case 2:
        return i.texel1.w;
    case 3:
        return i.prim.w;
    case 4:
        return i.shade.w;
    case 5:
        return i.env.w;
    case 6:
        return fieldC ? i.primLodFraction : 1.0f;
    default:
        return 0.0f;
    }
}

float4 cycle(const CombinerCycle& s, const CombinerInputs& i, const float4& combined) {
    const float3 a = colorA(s.a, i, combined);
    const float3 b = colorB(s.b, i, combined);
    const float3 c = colorC(s.c, i, combined);
    const float3 d = colorD(s.d, i, combined);
    float4 r;
    for (int k = 0; k < 3; k++) {
        // Computes (a - b) * c + d with a single rounding for the multiply and add. The result is
        // left unbounded, and the caller wraps it.
        r[k] = std::fma(a[k] - b[k], c[k], d[k]);
    }
    r.w = std::fma(alphaInput(s.aa, false, i, combined) - alphaInput(s.ba, false, i, combined),
                   alphaInput(s.ca, true, i, combined), alphaInput(s.da, false, i, combined));
    return r;
}

// Folds a value that left the range back by 512 steps of 1/255, once in each direction at most, so
// inputs far outside stay outside.
float wrap9(float x, float low, float high) {
    if (x <= low) {
        x += 512.0f / 255.0f;
    }
    if (x >= high) {
        x -= 512.0f / 255.0f;
    }
    return x;
}

// Wrapping before clamping makes large overflow go dark: 300/255 becomes -212/255 and clamps to 0,
// while -300/255 becomes 212/255.
float wrapClamp(float x) { return std::clamp(wrap9(x, -256.0f / 255.0f, 256.0f / 255.0f), 0.0f, 1.0f); }

// Reads the selectors from the bit positions that combinerWords writes, so both must change
// together. The braces fill the struct in its member order: the four colour inputs, then the four
// alpha inputs.
CombinerCycle cycleOf(const CombinerWords& w, int n) {
    auto f = [](uint32_t word, uint32_t shift, uint32_t mask) { return (word >> shift) & mask; };
    if (n == 1) {
        return {f(w.ccL, 20, 15), f(w.ccH, 28, 15), f(w.ccL, 15, 31), f(w.ccH, 15, 7),
                f(w.ccL, 12, 7),  f(w.ccH, 12, 7),  f(w.ccL, 9, 7),   f(w.ccH, 9, 7)};
    }
    return {f(w.ccL, 5, 15), f(w.ccH, 24, 15), f(w.ccL, 0, 31), f(w.ccH, 6, 7),
            f(w.ccH, 21, 7), f(w.ccH, 3, 7),   f(w.ccH, 18, 7), f(w.ccH, 0, 7)};
}

} // namespace

// The selectors are not masked, so each must fit its field. A value of 16 in c2.a would set bit 9,
// which belongs to c1.ca.
CombinerWords combinerWords(const CombinerCycle& c1, const CombinerCycle& c2) {
    CombinerWords w;
    w.ccL = c1.a << 20 | c1.c << 15 | c1.aa << 12 | c1.ca << 9 | c2.a << 5 | c2.c;
    w.ccH = c1.b << 28 | c2.b << 24 | c2.aa << 21 | c2.ca << 18 | c1.d << 15 | c1.ba << 12 | c1.da << 9 | c2.d << 6 |
            c2.ba << 3 | c2.da;
    return w;
}

CombinerResult combine(const CombinerWords& words, bool twoCycle, const CombinerInputs& in) {
    const CombinerCycle second = cycleOf(words, 2);
    CombinerResult result;
    float4 out;
    if (twoCycle) {
        const float4 first = cycle(cycleOf(words, 1), in, float4(0.0f));
        result.alpha1 = wrapClamp(first.w);
        // The colour bounds widen when cycle 2 multiplies by the combined colour.
        const float low = second.c == 0 ? -256.0f / 255.0f : -128.5f / 255.0f;
        // Both ranges span 512 steps but are placed differently. A first-cycle value of 300/255
        // wraps to -212/255 when the second cycle multiplies by it, and otherwise passes
        // unchanged.
        const float high = second.c == 0 ? 256.0f / 255.0f : 383.5f / 255.0f;
        const float4 combined(wrap9(first.x, low, high), wrap9(first.y, low, high), wrap9(first.z, low, high),
                              wrap9(first.w, -128.5f / 255.0f, 383.5f / 255.0f));
        // The second cycle sees the two texels exchanged, so its selector 1 reads what the first
        // cycle calls texel1. Working on a copy leaves the caller's inputs alone.
        CombinerInputs swapped = in;
        swapped.texel0 = in.texel1;
        swapped.texel1 = in.texel0;
        out = cycle(second, swapped, combined);
    } else {
        // A single cycle uses the second set of selectors, with the texels in their normal order
        // and zero for the combined input.
        out = cycle(second, in, float4(0.0f));
    }
    for (int k = 0; k < 4; k++) {
        result.color[k] = wrapClamp(out[k]);
    }
    if (!twoCycle) {
        result.alpha1 = result.color.w;
    }
    return result;
}

} // namespace test_support::gpu
