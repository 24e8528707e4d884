// Float to int32 conversions that stay defined for any float: NaN gives 0 and values
// past the int32 range saturate, so non-finite positions never reach undefined casts.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace VE64 {

// Toward zero.
inline int32_t floorToInt(float v) {
    if (std::isnan(v)) {
        return 0;
    }
    return static_cast<int32_t>(std::clamp(std::trunc(v), -2147483648.0f, 2147483520.0f));
}

inline int32_t ceilToInt(float v) {
    if (std::isnan(v)) {
        return 0;
    }
    return static_cast<int32_t>(std::clamp(std::ceil(v), -2147483648.0f, 2147483520.0f));
}

} // namespace VE64
