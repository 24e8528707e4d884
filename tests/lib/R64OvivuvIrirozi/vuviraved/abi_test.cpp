// The o32 support layer: argument placement by the call helper, reading arguments
// and results, console-stack frames, and the RAII call tracking.
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "recomp.h"
#include "recomp/abi.h"
#include "recomp/mips.h"
#include "test_support/rdram_fixture.h"

namespace {

// What the probe saw when it was called.
struct Seen {
    // Whole registers are kept, not just their low words, so tests can check the sign extension
    // too.
    gpr a[4];
    fpr f12, f14;
    uint32_t sp;
    // Argument words 4 to 7: word n lies at sp + 4 * n, so word 4 is at sp + 0x10, past the 16
    // bytes that belong to a0-a3.
    uint32_t stack[4]; // sp + 0x10 ..
    uint32_t depth;
};
// Overwritten by each probe call and not cleared between tests, so a test must make its own call
// before reading it.
Seen seen;

} // namespace

// Copies the argument registers, sp and the outgoing stack words into seen, where the test can
// compare them after the call has returned.
RECOMP_FUNC void abi_test_probe(uint8_t* rdram, recomp_context* ctx) {
    // Must be constructed before the depth is read below: its own entry is the one
    // CalleeIsTrackedDuringTheCall counts.
    const recomp::GameFunction tracked("abi_test_probe", 0x80010000);
    for (unsigned i = 0; i < 4; ++i) {
        seen.a[i] = recomp::gpr_at(ctx, recomp::reg_a0 + i);
    }
    seen.f12 = ctx->f12;
    seen.f14 = ctx->f14;
    seen.sp = static_cast<uint32_t>(ctx->r29);
    // These words are read even when the call passed fewer arguments, and then hold whatever was
    // in memory. Tests check only the words they passed.
    for (unsigned i = 0; i < 4; ++i) {
        seen.stack[i] = recomp::stack_arg<uint32_t>(rdram, ctx, 4 + i);
    }
    seen.depth = recomp::call_stack_depth();
    ctx->r29 = 0; // a callee that forgets sp must not break its caller
}

// Adds its five integer arguments; the fifth comes from the stack.
RECOMP_FUNC void abi_test_sum5(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("abi_test_sum5", 0x80010100);
    const auto [a, b, c, d, e] = recomp::params<int32_t, int32_t, int32_t, int32_t, int32_t>(rdram, ctx);
    recomp::set_result(ctx, a + b + c + d + e);
}

// float(float x, float y) = x * y, by f12/f14 and f0.
RECOMP_FUNC void abi_test_fmul(uint8_t*, recomp_context* ctx) {
    const recomp::GameFunction tracked("abi_test_fmul", 0x80010200);
    recomp::set_result(ctx, recomp::farg<float>(ctx, 0) * recomp::farg<float>(ctx, 1));
}

RECOMP_FUNC void abi_test_u64(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("abi_test_u64", 0x80010300);
    // A single 64-bit parameter arrives as two words, a0 holding the high one and a1 the low one.
    const auto [value] = recomp::params<uint64_t>(rdram, ctx);
    recomp::set_result(ctx, value + 1);
}

namespace {

using test_support::RdramTest;

uint32_t bits(float f) { return std::bit_cast<uint32_t>(f); }

TEST_F(RdramTest, CallPlacesIntegers) {
    call(abi_test_probe, int32_t{-5}, uint32_t{0x80123456});
    // The cast widens with the sign, so the whole register must be 0xFFFFFFFFFFFFFFFB.
    EXPECT_EQ(seen.a[0], static_cast<gpr>(-5));
    EXPECT_EQ(seen.a[1], 0xFFFFFFFF80123456ull) << "32-bit values are held sign-extended";
}

TEST_F(RdramTest, CallPlacesLeadingFloatsInFloatRegisters) {
    call(abi_test_probe, 1.5f, -2.25f);
    EXPECT_EQ(seen.f12.fl, 1.5f);
    EXPECT_EQ(seen.f14.fl, -2.25f);
    EXPECT_EQ(call<float>(abi_test_fmul, 3.0f, 0.5f), 1.5f);

    // The double fills the first two argument words, yet the float after it is still the second
    // float argument and so goes to f14.
    call(abi_test_probe, 2.0, 4.0f);
    EXPECT_EQ(seen.f12.d, 2.0);
    EXPECT_EQ(seen.f14.fl, 4.0f);
}

TEST_F(RdramTest, CallPassesFloatsAfterAPointerAsRawBits) {
    // Once a non-float argument comes first, later floats go to the integer registers: 1.0f
    // reaches a1 as 0x3F800000.
    call(abi_test_probe, uint32_t{0x80200000}, 1.0f, -0.5f, 3.0f);
    EXPECT_EQ(seen.a[0], 0xFFFFFFFF80200000ull);
    EXPECT_EQ(static_cast<uint32_t>(seen.a[1]), bits(1.0f));
    EXPECT_EQ(static_cast<uint32_t>(seen.a[2]), bits(-0.5f));
    EXPECT_EQ(static_cast<uint32_t>(seen.a[3]), bits(3.0f));
    // -0.5f is 0xBF000000, with bit 31 set, so the register holds 0xFFFFFFFFBF000000.
    EXPECT_EQ(seen.a[2], recomp::sign_extend(bits(-0.5f))) << "raw bits are sign-extended like any word";
}

TEST_F(RdramTest, CallPutsTheFifthArgumentOnTheStack) {
    const uint32_t sp_before = static_cast<uint32_t>(ctx()->r29);
    // 1 to 4 fill a0-a3, 0x55AA goes to sp + 0x10 and 6 to sp + 0x14.
    call(abi_test_probe, 1, 2, 3, 4, 0x55AA, 6);
    EXPECT_EQ(seen.stack[0], 0x55AAu);
    EXPECT_EQ(seen.stack[1], 6u);
    EXPECT_LT(seen.sp, sp_before) << "the outgoing area lies below the caller's sp";
    EXPECT_EQ(seen.sp % 8, 0u);
    // The probe left r29 at 0, so the old value can only come back if the call helper saved it
    // itself.
    EXPECT_EQ(static_cast<uint32_t>(ctx()->r29), sp_before) << "sp is restored after the call";
    EXPECT_EQ(call<int32_t>(abi_test_sum5, 1, 2, 3, 4, 100), 110);
}

TEST_F(RdramTest, SixtyFourBitValuesTakeAnAlignedPair) {
    // The 7 takes a0. The 64-bit value may not start in a1, so a1 is skipped and the value takes
    // a2 and a3.
    call(abi_test_probe, 7, uint64_t{0x1122334455667788ull});
    EXPECT_EQ(seen.a[0], 7u);
    EXPECT_EQ(static_cast<uint32_t>(seen.a[2]), 0x11223344u) << "high word first, in an even pair";
    EXPECT_EQ(static_cast<uint32_t>(seen.a[3]), 0x55667788u);
    // Adding 1 carries out of the low word, giving 2 in r2 (high) and 0 in r3 (low). A result with
    // swapped or separately added halves would show here.
    EXPECT_EQ(call<uint64_t>(abi_test_u64, uint64_t{0x00000001FFFFFFFFull}), 0x0000000200000000ull);
    EXPECT_EQ(ctx()->r2, 2u);
    EXPECT_EQ(ctx()->r3, 0u);
}

TEST_F(RdramTest, CalleeIsTrackedDuringTheCall) {
    call(abi_test_probe);
    EXPECT_EQ(seen.depth, 1u);
    EXPECT_EQ(recomp::call_stack_depth(), 0u);
}

TEST_F(RdramTest, ResultsFollowTheirType) {
    // Even an unsigned 32-bit result is sign-extended in r2. Reading it back as uint32_t drops the
    // upper half again.
    recomp::set_result(ctx(), uint32_t{0x80001234});
    EXPECT_EQ(ctx()->r2, 0xFFFFFFFF80001234ull);
    EXPECT_EQ(recomp::result<uint32_t>(ctx()), 0x80001234u);
    // The narrow value is widened with its sign, so a reader of a wider type still sees -2.
    recomp::set_result(ctx(), int16_t{-2});
    EXPECT_EQ(recomp::result<int32_t>(ctx()), -2);
    recomp::set_result(ctx(), true);
    EXPECT_EQ(ctx()->r2, 1u);
    recomp::set_result(ctx(), 0.25);
    EXPECT_EQ(ctx()->f0.d, 0.25);
}

TEST_F(RdramTest, StackFrameHoldsLocalsAndCloses) {
    const gpr sp_before = ctx()->r29;
    {
        recomp::StackFrame frame(ctx(), 0x14);
        // The 0x14 bytes asked for are rounded up to 0x18, which keeps sp a multiple of 8.
        EXPECT_EQ(frame.address(), test_support::test_stack_top - 0x18);
        EXPECT_EQ(static_cast<uint32_t>(ctx()->r29), frame.address());
        recomp::write_u32(rdram(), frame.address(4), 0xCAFEF00D);
        call(abi_test_probe, frame.address(4));
        // The address came through a0 sign-extended, so the cast takes it back to its 32-bit form
        // before the read.
        EXPECT_EQ(recomp::read_u32(rdram(), static_cast<uint32_t>(seen.a[0])), 0xCAFEF00Du);
        EXPECT_LT(seen.sp, frame.address()) << "a callee's area never overlaps the frame";
    }
    // Compares all 64 bits after the frame's destructor has run, so a restore that lost the sign
    // extension would fail.
    EXPECT_EQ(ctx()->r29, sp_before);
}

TEST(MipsArithmetic, WrapsAndMasks) {
    EXPECT_EQ(mips::add32(std::numeric_limits<int32_t>::max(), 1), std::numeric_limits<int32_t>::min());
    EXPECT_EQ(mips::sub32(std::numeric_limits<int32_t>::min(), 1), std::numeric_limits<int32_t>::max());
    // 32-bit shifts use the count modulo 32: 33 acts as 1 here, and 34 as 2 in the sra32 case
    // below. The 64-bit dsll uses modulo 64, so 65 acts as 1.
    EXPECT_EQ(mips::sll32(1, 33), 2);
    EXPECT_EQ(mips::srl32(-1, 28), 0xF);
    EXPECT_EQ(mips::sra32(-16, 34), -4);
    EXPECT_EQ(mips::dsll(1, 65), 2u);
    // The macro forms return a whole register, so the wrapped sum 0x80000000 comes back
    // sign-extended.
    EXPECT_EQ(ADD32(0x7FFFFFFF, 1), 0xFFFFFFFF80000000ull);
    EXPECT_EQ(SUB32(0, 1), ~uint64_t{0});
}

TEST(MipsArithmetic, DivisionByZeroGivesTheConsoleResult) {
    struct Case {
        int32_t a, b, quotient, remainder;
    };
    // Dividing by zero gives quotient -1 for a dividend of zero or more and 1 for a negative one,
    // with the dividend as remainder. The minimum divided by -1 would overflow in plain C++, and
    // here wraps to the minimum. The last row is ordinary truncation toward zero.
    const Case cases[] = {
        {7, 0, -1, 7},
        {-7, 0, 1, -7},
        {0, 0, -1, 0},
        {std::numeric_limits<int32_t>::min(), -1, std::numeric_limits<int32_t>::min(), 0},
        {-7, 2, -3, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.a << " / " << c.b);
        const auto r = mips::div32(c.a, c.b);
        EXPECT_EQ(r.quotient, c.quotient);
        EXPECT_EQ(r.remainder, c.remainder);
    }
    EXPECT_EQ(mips::divu32(9, 0).quotient, 0xFFFFFFFFu);
    EXPECT_EQ(mips::divu32(9, 0).remainder, 9u);
    EXPECT_EQ(mips::div64(-1, 0).quotient, 1);
    EXPECT_EQ(mips::divu64(5, 0).quotient, ~uint64_t{0});
}

TEST(MipsArithmetic, ConversionsAreDefinedForEveryInput) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* name;
        int64_t got, expected;
    };
    // NaN gives 0. The 32-bit trunc keeps the low word of a 64-bit result: 3e9 becomes 3000000000
    // - 2^32 = -1294967296, and +inf becomes the low word of the 64-bit maximum, -1. Ceil and
    // floor clamp to the 32-bit range instead. Round takes halves away from zero (2.5 to 3), while
    // cvt takes them to even (2.5 to 2).
    const Case cases[] = {
        {"trunc -1.7", do_trunc_w_s(-1.7f), -1},
        {"trunc nan", do_trunc_w_s(nan), 0},
        {"trunc 3e9 keeps low 32 bits", do_trunc_w_s(3e9f), static_cast<int32_t>(3000000000u)},
        {"trunc +inf", do_trunc_w_s(inf), -1},
        {"trunc.l +inf", do_trunc_l_s(inf), std::numeric_limits<int64_t>::max()},
        {"trunc.l -inf", do_trunc_l_d(-std::numeric_limits<double>::infinity()), std::numeric_limits<int64_t>::min()},
        {"round 2.5", do_round_w_s(2.5f), 3},
        {"round -2.5", do_round_w_d(-2.5), -3},
        {"ceil 1e10 saturates", do_ceil_w_d(1e10), std::numeric_limits<int32_t>::max()},
        {"floor -1e10 saturates", do_floor_w_d(-1e10), std::numeric_limits<int32_t>::min()},
        {"floor -0.5", do_floor_w_s(-0.5f), -1},
        {"cvt 2.5 nearest-even", do_cvt_w_s(2.5f), 2},
        {"cvt.l nan", do_cvt_l_d(std::numeric_limits<double>::quiet_NaN()), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.got, c.expected);
    }
}

} // namespace
