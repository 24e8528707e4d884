/*
 * Unpacks 16-bit and 32-bit colours and 16-bit depth into floats between 0 and 1, and packs a
 * float colour back into 32 bits with red in the top byte. Packing clamps each channel first.
 */
#include "hle/ve64_color_converter.h"

#include <algorithm>
#include <cmath>

namespace VE64 {

namespace {

// Repeats the top bits in the low ones so the range is filled: 31 becomes 248 | 7 = 255, exactly
// 1.0.
float channel5(uint32_t x) { return static_cast<float>((x << 3) | (x >> 2)) / 255.0f; }

uint32_t toByte(float v) {
    const float scaled = v * 255.0f;
    if (!(scaled > 0.0f)) { // Also NaN.
        return 0;
    }
    if (scaled >= 255.0f) {
        return 255;
    }
    // Nearest, with exact halves toward zero.
    return static_cast<uint32_t>(std::ceil(scaled - 0.5f));
}

} // namespace

hlslpp::float4 ColorConverter::RGBA16::toRGBAF(uint16_t c) {
    return {channel5((c >> 11) & 0x1Fu), channel5((c >> 6) & 0x1Fu), channel5((c >> 1) & 0x1Fu),
            (c & 1u) != 0 ? 1.0f : 0.0f};
}

hlslpp::float4 ColorConverter::RGBA32::toRGBAF(uint32_t c) {
    return {static_cast<float>((c >> 24) & 0xFFu) / 255.0f, static_cast<float>((c >> 16) & 0xFFu) / 255.0f,
            static_cast<float>((c >> 8) & 0xFFu) / 255.0f, static_cast<float>(c & 0xFFu) / 255.0f};
}

uint32_t ColorConverter::RGBA32::toRGBA(hlslpp::float4 c) {
    return (toByte(c.x) << 24) | (toByte(c.y) << 16) | (toByte(c.z) << 8) | toByte(c.w);
}

float ColorConverter::D16::toF(uint16_t d) {
    const uint32_t e = d >> 13;
    const uint32_t m = (d >> 2) & 0x7FFu;
    // Each exponent step halves the mantissa's step until 6, and the base added below starts where
    // the previous segment ends. 0xFFFC has e = 7 and m = 2047, giving 260096 + 2047 = 262143, or
    // 1.0.
    const uint32_t shift = e < 6 ? 6 - e : 0;
    const uint32_t v = (m << shift) + 0x40000u - (0x40000u >> e);
    return static_cast<float>(v) / 262143.0f;
}

} // namespace VE64
