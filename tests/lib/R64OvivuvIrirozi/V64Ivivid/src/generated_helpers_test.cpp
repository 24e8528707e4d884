// The helpers that generated C text calls for multiply/divide and the FPU
// control register.
#include "recomp/mips.h"

#include <gtest/gtest.h>

#include <cfenv>

TEST(GeneratedHelpers, DivideAndMultiply) {
    uint64_t lo = 0, hi = 0;
    // A zero divisor must not reach the host's division. lo becomes -1 for a non-negative dividend
    // and 1 for a negative one, while hi keeps the dividend.
    DIV(S32(7), S32(0), &lo, &hi);
    EXPECT_EQ(lo, ~uint64_t{0});
    EXPECT_EQ(hi, 7u);
    DIV(S32(-7), S32(0), &lo, &hi);
    EXPECT_EQ(lo, 1u);
    EXPECT_EQ(hi, uint64_t(int64_t(-7)));
    // The true quotient 0x80000000 doesn't fit in a signed 32-bit value, so it wraps and is
    // sign-extended.
    DIV(S32(0x80000000u), S32(-1), &lo, &hi);
    EXPECT_EQ(lo, 0xFFFFFFFF80000000ull);
    EXPECT_EQ(hi, 0u);
    DIVU(U32(0x80000000u), U32(3), &lo, &hi);
    EXPECT_EQ(lo, 0x2AAAAAAAull);
    EXPECT_EQ(hi, 2u);
    DIVU(U32(5), U32(0), &lo, &hi);
    EXPECT_EQ(lo, ~uint64_t{0}); // 0xFFFFFFFF sign-extended
    EXPECT_EQ(hi, 5u);
    DMULT(S64(-2), S64(3), &lo, &hi);
    EXPECT_EQ(lo, uint64_t(int64_t(-6)));
    EXPECT_EQ(hi, ~uint64_t{0});
    // The product is 2^65 - 2, which leaves 1 in hi.
    DMULTU(U64(~uint64_t{0}), U64(2), &lo, &hi);
    EXPECT_EQ(lo, ~uint64_t{1});
    EXPECT_EQ(hi, 1u);
    DDIVU(U64(10), U64(0), &lo, &hi);
    EXPECT_EQ(lo, ~uint64_t{0});
    EXPECT_EQ(hi, 10u);
}

TEST(GeneratedHelpers, Cop1ControlSetsRounding) {
    set_cop1_cs(1);
    EXPECT_EQ(get_cop1_cs(), 1u);
    EXPECT_EQ(std::fegetround(), FE_TOWARDZERO);
    EXPECT_EQ(CVT_W_S(2.7f), 2);
    set_cop1_cs(3);
    EXPECT_EQ(CVT_W_S(2.7f), 2);
    EXPECT_EQ(CVT_W_S(-2.2f), -3);
    // Restores rounding to nearest, since the mode outlives the test. The tie 2.5 goes to the even
    // 2.
    set_cop1_cs(0);
    EXPECT_EQ(std::fegetround(), FE_TONEAREST);
    EXPECT_EQ(CVT_W_S(2.5f), 2);
}
