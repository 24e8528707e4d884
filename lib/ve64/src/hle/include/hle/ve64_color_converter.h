// Conversions between the console's colour and depth formats and floats.
// Pure functions; any thread may call them.
#pragma once

#include <cstdint>

#include <hlslmath/hlslmath.h>

namespace VE64 {

struct ColorConverter {
    struct RGBA16 {
        // 5-bit channels widened to 8 bits; alpha is bit 0.
        static hlslpp::float4 toRGBAF(uint16_t c);
    };
    struct RGBA32 {
        static hlslpp::float4 toRGBAF(uint32_t c);
        // Channels clamped to 0..1 and rounded to 8 bits (halves toward zero); NaN
        // gives 0. Red in bits 24-31, alpha in bits 0-7.
        static uint32_t toRGBA(hlslpp::float4 c);
    };
    struct D16 {
        // The console's 16-bit floating depth (3-bit exponent, 11-bit mantissa) as 0..1.
        static float toF(uint16_t d);
    };
};

} // namespace VE64
