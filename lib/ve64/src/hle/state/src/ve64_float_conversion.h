// Float to int32 conversions that stay defined for any float: NaN gives 0 and values
// past the int32 range saturate, so non-finite positions never reach undefined casts.
// Every triangle converts its texel and screen bounds, so each is one truncating
// conversion and a few compares: clamping to integral bounds first and rounding after
// gives what rounding first and clamping after gives. The number forms skip the NaN
// test, for a caller that has made it already (over several values at once).
#pragma once

#include <cmath>
#include <cstdint>

namespace VE64 {

namespace FloatConversion {
constexpr float Low = -2147483648.0f;
constexpr float High = 2147483520.0f; // the greatest float below 2^31
} // namespace FloatConversion

// Toward zero, for a value known not to be NaN.
inline int32_t numberFloorToInt(float v) {
    const float c =
        v < FloatConversion::Low ? FloatConversion::Low : (v > FloatConversion::High ? FloatConversion::High : v);
    return static_cast<int32_t>(c);
}

inline int32_t numberCeilToInt(float v) {
    const float c =
        v < FloatConversion::Low ? FloatConversion::Low : (v > FloatConversion::High ? FloatConversion::High : v);
    const int32_t toward = static_cast<int32_t>(c);
    // Below 2^24 in magnitude the integer is exact as a float; above, c is an integer.
    return static_cast<float>(toward) < c ? toward + 1 : toward;
}

// Toward zero.
inline int32_t floorToInt(float v) { return std::isnan(v) ? 0 : numberFloorToInt(v); }

inline int32_t ceilToInt(float v) { return std::isnan(v) ? 0 : numberCeilToInt(v); }

} // namespace VE64
