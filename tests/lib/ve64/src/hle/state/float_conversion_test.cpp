// The saturating float-to-int conversions of triangle bounds: each is checked against
// rounding first and clamping after, on values at every edge where the two orders or
// the two directions could part.
#include <algorithm>
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "ve64_float_conversion.h"

namespace {

// The reference result: round as a float, then clamp, then cast. NaN is taken out first because
// clamping would let it through to an undefined cast. The upper limit is the largest float below
// 2^31, as 2^31 itself does not fit an int32_t.
int32_t roundedThenClamped(float v, bool up) {
    if (std::isnan(v)) {
        return 0;
    }
    return static_cast<int32_t>(std::clamp(up ? std::ceil(v) : std::trunc(v), -2147483648.0f, 2147483520.0f));
}

TEST(FloatConversion, TruncationAndCeilingSaturateAndGiveNaNZero) {
    const float inf = std::numeric_limits<float>::infinity();
    const float values[] = {0.0f,
                            -0.0f,
                            0.25f,
                            -0.25f,
                            1.0f,
                            1.5f,
                            -1.5f,
                            -2.0f,
                            8388607.5f,
                            -8388607.5f,
                            16777215.0f,
                            16777218.0f,
                            -16777218.0f,
                            2147483520.0f,
                            2147483648.0f,
                            4294967296.0f,
                            -2147483648.0f,
                            -2147483904.0f,
                            std::nextafter(0.0f, 1.0f),
                            std::nextafter(0.0f, -1.0f),
                            std::nextafter(1.0f, 0.0f),
                            std::nextafter(-1.0f, 0.0f),
                            inf,
                            -inf,
                            std::numeric_limits<float>::quiet_NaN()};
    for (const float v : values) {
        SCOPED_TRACE(v);
        // Despite its name, floorToInt is held to truncation: -1.5 gives -1, not -2.
        EXPECT_EQ(VE64::floorToInt(v), roundedThenClamped(v, false));
        EXPECT_EQ(VE64::ceilToInt(v), roundedThenClamped(v, true));
    }
    // Fixed results that do not depend on the reference above. The two limits differ in kind:
    // positive infinity stops at 2147483520, the last float that fits, while negative infinity
    // reaches INT32_MIN, which a float holds exactly.
    EXPECT_EQ(VE64::ceilToInt(-0.5f), 0);
    EXPECT_EQ(VE64::ceilToInt(0.5f), 1);
    EXPECT_EQ(VE64::floorToInt(-0.5f), 0);
    EXPECT_EQ(VE64::ceilToInt(inf), 2147483520);
    EXPECT_EQ(VE64::floorToInt(-inf), INT32_MIN);
}

} // namespace
