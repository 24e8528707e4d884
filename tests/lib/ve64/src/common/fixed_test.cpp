/*
 * Pins the arithmetic of two fixed-point types with worked values. Rectangle fields carry two
 * fraction bits, so 4 is one pixel, and a rectangle whose left lies beyond its right is null,
 * which lets merge and intersection work as plain minimum and maximum. Matrix elements are split
 * into a signed integer half and an unsigned 16-bit fraction half; the tests set them through
 * matrixWith or replace one half of an element in a float matrix.
 */
#include "common/ve64_fixed_matrix.h"
#include "common/ve64_fixed_rect.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using VE64::FixedMatrix;
using VE64::FixedRect;

TEST(FixedRect, NullEmptyAndMerge) {
    FixedRect r(1, 2, 3, 4);
    r.reset();
    EXPECT_TRUE(r.isNull());
    EXPECT_TRUE(r.isEmpty());
    EXPECT_EQ(r, FixedRect(INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN));
    // The reset edges are neutral for minimum and maximum, so merging into a null rectangle yields
    // the other one, and merging a null one in changes nothing.
    r.merge(FixedRect(0, 0, 4, 4));
    EXPECT_EQ(r, FixedRect(0, 0, 4, 4));
    r.merge(FixedRect());
    EXPECT_EQ(r, FixedRect(0, 0, 4, 4));
    r.merge(FixedRect(-4, 2, 2, 12));
    EXPECT_EQ(r, FixedRect(-4, 0, 4, 12));

    // Zero width makes a rectangle empty but not null; null needs crossed edges, such as left 8
    // and right 4 below.
    EXPECT_TRUE(FixedRect(4, 4, 4, 8).isEmpty());
    EXPECT_FALSE(FixedRect(4, 4, 4, 8).isNull());
    EXPECT_TRUE(FixedRect(8, 0, 4, 4).isNull());
}

TEST(FixedRect, IntersectionContainsAndInside) {
    const FixedRect a(0, 0, 8, 8);
    const FixedRect apart = a.intersection(FixedRect(16, 16, 24, 24));
    // The larger left and top (16) are paired with the smaller right and bottom (8), and the
    // crossed result is returned as it is.
    EXPECT_EQ(apart, FixedRect(16, 16, 8, 8));
    EXPECT_TRUE(apart.isNull());
    EXPECT_EQ(a.intersection(FixedRect(4, -4, 12, 6)), FixedRect(4, 0, 8, 6));
    EXPECT_EQ(a.intersection(FixedRect()), FixedRect());
    EXPECT_EQ(FixedRect().intersection(a), FixedRect());

    // Both bounds are inclusive, so 8 is still inside and 9 is not.
    EXPECT_TRUE(a.contains(8, 8));
    EXPECT_TRUE(a.contains(0, 0));
    EXPECT_FALSE(a.contains(9, 8));
    EXPECT_FALSE(FixedRect().contains(0, 0));

    EXPECT_TRUE(a.fullyInside(FixedRect(1, 1, 8, 8)));
    EXPECT_FALSE(a.fullyInside(FixedRect(1, 1, 9, 8)));
}

TEST(FixedRect, PixelEdgesRoundAsAsked) {
    EXPECT_EQ(FixedRect(5, 5, 8, 9).left(false), 1);
    EXPECT_EQ(FixedRect(5, 5, 8, 9).left(true), 2);
    EXPECT_EQ(FixedRect(5, 5, 8, 9).right(true), 2);
    EXPECT_EQ(FixedRect(5, 5, 8, 9).bottom(true), 3);
    EXPECT_EQ(FixedRect(-1, -5, 0, 0).left(false), -1); // Arithmetic shift.
    // Rounding up adds 3 before the shift: (-5 + 3) >> 2 is -2 >> 2, which is -1.
    EXPECT_EQ(FixedRect(-1, -5, 0, 0).top(true), -1);
    EXPECT_EQ(FixedRect(0, 0, 8, 8).width(true, true), 2);
    EXPECT_EQ(FixedRect(1, 0, 8, 8).width(true, true), 1);
    EXPECT_EQ(FixedRect(0, 1, 8, 9).height(false, true), 3);
    // The extreme fields of the null rectangle do not overflow when rounded up.
    EXPECT_EQ(FixedRect().left(true), static_cast<int32_t>((int64_t(INT32_MAX) + 3) >> 2));
}

TEST(FixedRect, ScaledRoundsOutward) {
    // Edges snap outward to whole pixels before scaling and again after it: 2..5 covers pixels 0
    // to 2, doubled that is 0 to 4, stored as 0..16.
    EXPECT_EQ(FixedRect(2, 2, 5, 5).scaled(2.0f, 2.0f), FixedRect(0, 0, 16, 16));
    EXPECT_EQ(FixedRect(4, 8, 12, 16).scaled(1.5f, 0.5f), FixedRect(4, 4, 20, 8));
}

FixedMatrix matrixWith(int row, int column, int16_t integer, uint16_t fraction) {
    FixedMatrix m;
    std::memset(&m, 0, sizeof(m));
    // Flipping the low bit of the column swaps neighbours, so row 2, column 3 lands at 4 * 2 + 2 =
    // 10.
    const int k = 4 * row + (column ^ 1);
    m.integer[k] = integer;
    m.fraction[k] = fraction;
    return m;
}

TEST(FixedMatrix, HalvesAreSwappedWithinEachWord) {
    struct Case {
        int row, column;
        int16_t integer;
        uint16_t fraction;
        float expected;
    };
    const Case cases[] = {
        {0, 0, 1, 0, 1.0f}, {0, 1, -1, 0x8000, -0.5f}, {2, 3, 3, 0x4000, 3.25f}, {3, 2, 0, 1, 1.0f / 65536.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.row << "," << c.column);
        const hlslpp::float4x4 m = matrixWith(c.row, c.column, c.integer, c.fraction).toMatrix4x4();
        for (int r = 0; r < 4; r++) {
            for (int col = 0; col < 4; col++) {
                EXPECT_EQ(m[r][col], (r == c.row && col == c.column) ? c.expected : 0.0f);
            }
        }
    }
    // Index 0 of each half is row 0, column 1.
    FixedMatrix raw;
    std::memset(&raw, 0, sizeof(raw));
    raw.integer[0] = 7;
    EXPECT_EQ(raw.toMatrix4x4()[0][1], 7.0f);
}

TEST(FixedMatrix, ModifyOneHalfOfAnElement) {
    hlslpp::float4x4 m;
    m[3][0] = 2.0f;
    FixedMatrix::modifyMatrix4x4Fraction(m, 3, 0, 0x8000);
    EXPECT_EQ(m[3][0], 2.5f);
    m[3][0] = 0.5f;
    FixedMatrix::modifyMatrix4x4Integer(m, 3, 0, -1);
    EXPECT_EQ(m[3][0], -0.5f);
    // -3.25 is held as -4 plus 0.75, so clearing the fraction gives -4 and not -3.
    m[1][2] = -3.25f;
    FixedMatrix::modifyMatrix4x4Fraction(m, 1, 2, 0);
    EXPECT_EQ(m[1][2], -4.0f);
}

} // namespace
