/*
 * Calls the recompiled-code entry points the way game code does: arguments in context registers or
 * on the emulated stack, results read back from registers. The checks concern argument placement,
 * 64-bit values split over two registers, and whether a 32-bit result is sign- or zero-extended.
 * Where a shim must write its result, the test first puts another value in the register so that a
 * missing write shows.
 */
#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "recomp/abi.h"
#include "test_support/rdram_fixture.h"
#include "zaduzudavov/shims.h"
#include "zaduzudavov/ultra.h"

namespace {

using namespace std::chrono_literals;

uint64_t sx(uint32_t word) { return recomp::sign_extend(word); }

class Shims : public test_support::RdramTest {
protected:
    // Calls a shim with a0 to a3 set.
    void invoke(recomp_func_ptr shim, uint32_t a0 = 0, uint32_t a1 = 0, uint32_t a2 = 0, uint32_t a3 = 0) {
        // Registers are 64 bits wide and a 32-bit argument arrives sign-extended, so 0x80200000 is
        // passed as 0xFFFFFFFF80200000.
        ctx_.r4 = sx(a0);
        ctx_.r5 = sx(a1);
        ctx_.r6 = sx(a2);
        ctx_.r7 = sx(a3);
        shim(rdram(), ctx());
    }
    // A 64-bit operation on x = a0:a1, y = a2:a3; the result as v0:v1 after checking
    // that each half is sign-extended.
    uint64_t wide(recomp_func_ptr shim, uint64_t x, uint64_t y) {
        invoke(shim, static_cast<uint32_t>(x >> 32), static_cast<uint32_t>(x), static_cast<uint32_t>(y >> 32),
               static_cast<uint32_t>(y));
        EXPECT_EQ(ctx_.r2, sx(static_cast<uint32_t>(ctx_.r2)));
        EXPECT_EQ(ctx_.r3, sx(static_cast<uint32_t>(ctx_.r3)));
        // The shift pushes out the sign bits of the high half, and the cast drops those of the low
        // half, which would otherwise overwrite it.
        return (ctx_.r2 << 32) | static_cast<uint32_t>(ctx_.r3);
    }
};

// Each status bit has a clear bit and a set bit in the written word: 0x15 clears all three and
// 0x2A sets them. With both bits of a pair given, as in 0x03 or 0x3F, the status bit keeps its
// value. 0x80 is present in every reading.
TEST_F(Shims, DisplayProcessorStatusPairs) {
    struct Step {
        uint32_t bits;
        uint32_t status;
    };
    // Starts by clearing the three bits, whatever earlier calls left.
    for (const Step s : {Step{0x15, 0x80}, Step{0x2A, 0x87}, Step{0x03, 0x87}, Step{0x15, 0x80}, Step{0x3F, 0x80},
                         Step{0x08, 0x82}, Step{0x10, 0x82}, Step{0x04, 0x80}}) {
        SCOPED_TRACE(s.bits);
        invoke(osDpSetStatus_recomp, s.bits);
        ctx_.r2 = 0x1234;
        invoke(osDpGetStatus_recomp);
        EXPECT_EQ(ctx_.r2, s.status);
    }
}

// Signed division rounds toward zero, so -7 / 2 is -3. Dividing the minimum by -1 returns the
// minimum, as the true quotient does not fit. Division by zero gives 0, and a remainder by zero
// gives the dividend. Shift counts use only their low six bits: 65 shifts by 1 and 64 by nothing.
// Products keep the low 64 bits, so -3 * (2^62 + 1) becomes 2^62 - 3.
TEST_F(Shims, SixtyFourBitArithmetic) {
    constexpr auto min = static_cast<uint64_t>(std::numeric_limits<int64_t>::min());
    const auto neg = [](int64_t v) { return static_cast<uint64_t>(v); };
    struct Case {
        const char* name;
        recomp_func_ptr shim;
        uint64_t x, y, result;
    };
    const Case cases[] = {
        {"ll_div -7/2", __ll_div_recomp, neg(-7), 2, neg(-3)},
        {"divdi3 -7/2", __divdi3_recomp, neg(-7), 2, neg(-3)},
        {"divdi3 7/-2", __divdi3_recomp, 7, neg(-2), neg(-3)},
        {"ll_div min/-1", __ll_div_recomp, min, neg(-1), min},
        {"divdi3 min/-1", __divdi3_recomp, min, neg(-1), min},
        {"ll_div x/0", __ll_div_recomp, 12345, 0, 0},
        {"udivdi3", __udivdi3_recomp, 0xFFFFFFFFFFFFFFFFull, 0x100000000ull, 0xFFFFFFFFull},
        {"ull_div x/0", __ull_div_recomp, 99, 0, 0},
        {"udivdi3 x/0", __udivdi3_recomp, 99, 0, 0},
        {"umoddi3", __umoddi3_recomp, 0x123456789ull, 0x10000ull, 0x6789ull},
        {"umoddi3 x%0", __umoddi3_recomp, 0x8000000000000005ull, 0, 0x8000000000000005ull},
        {"ull_rem x%0", __ull_rem_recomp, 77, 0, 77},
        {"ll_mul", __ll_mul_recomp, 0x100000001ull, 0x100000001ull, 0x200000001ull},
        {"ll_mul wraps", __ll_mul_recomp, neg(-3), 0x4000000000000001ull, 0x3FFFFFFFFFFFFFFDull},
        {"ull_rshift 4", __ull_rshift_recomp, 0x8000000000000000ull, 4, 0x0800000000000000ull},
        {"ull_rshift 64", __ull_rshift_recomp, 0x8000000000000001ull, 64, 0x8000000000000001ull},
        {"ull_rshift 65", __ull_rshift_recomp, 0x8000000000000000ull, 65, 0x4000000000000000ull},
        {"ll_lshift 63", __ll_lshift_recomp, 1, 63, 0x8000000000000000ull},
        {"ll_lshift 64", __ll_lshift_recomp, 3, 64, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(wide(c.shim, c.x, c.y), c.result);
    }
}

TEST_F(Shims, FloatingConversions) {
    // A double has 53 significant bits, so 2^64 - 1 rounds up to 2^64.
    wide(__ull_to_d_recomp, 0xFFFFFFFFFFFFFFFFull, 0);
    EXPECT_EQ(ctx_.f0.d, 18446744073709551616.0);
    wide(__ull_to_f_recomp, 0x8000000000000000ull, 0);
    EXPECT_EQ(ctx_.f0.fl, 9223372036854775808.0f);
    wide(__ll_to_f_recomp, static_cast<uint64_t>(-5), 0);
    EXPECT_EQ(ctx_.f0.fl, -5.0f);
    struct Case {
        float in;
        int64_t out;
    };
    for (const Case c :
         {Case{-2.75f, -2}, Case{2.75f, 2}, Case{std::nanf(""), 0}, Case{1e30f, std::numeric_limits<int64_t>::max()},
          Case{-1e30f, std::numeric_limits<int64_t>::min()}}) {
        SCOPED_TRACE(c.in);
        // The float argument travels in f12, outside the registers that invoke() sets, so the shim
        // is called directly. Fractions are cut toward zero, NaN gives 0, and values out of range
        // stop at the nearest limit.
        ctx_.f12.fl = c.in;
        __f_to_ll_recomp(rdram(), ctx());
        EXPECT_EQ(static_cast<int64_t>((ctx_.r2 << 32) | static_cast<uint32_t>(ctx_.r3)), c.out);
    }
}

class ShimsOnAClock : public Shims {
protected:
    ShimsOnAClock() { zaduzudavov::set_time_source(&clock_); }
    // The clock is a member and is destroyed after this body, so the library must stop using it
    // here.
    ~ShimsOnAClock() override { zaduzudavov::set_time_source(nullptr); }
    zaduzudavov::ManualClock clock_;
};

TEST_F(ShimsOnAClock, TimeAndCount) {
    invoke(osSetTime_recomp, 0, 0); // the OS time counts from now (the clock's start)
    clock_.set(100s);
    invoke(osGetTime_recomp);
    // 100 s at 46,875,000 ticks a second is 2^32 + 392,532,704, hence a high word of 1.
    EXPECT_EQ(ctx_.r2, 1u);                                          // 4,687,500,000 ticks: high word
    EXPECT_EQ(ctx_.r3, sx(static_cast<uint32_t>(4'687'500'000ull))); // low word, sign-extended
    clock_.set(60s);
    invoke(osGetCount_recomp);
    // 60 s of ticks exceeds 2^31, which tells zero extension from sign extension. The count
    // follows the clock and ignores the OS time that was set.
    EXPECT_EQ(ctx_.r2, 2'812'500'000ull); // top bit set, zero-extended
    invoke(osSetTime_recomp, 2, 0);       // the OS time is now 2 << 32
    clock_.set(61s);
    invoke(osGetTime_recomp);
    // One second after the time was set to 2 << 32, exactly one second of ticks has been added.
    EXPECT_EQ((ctx_.r2 << 32) | static_cast<uint32_t>(ctx_.r3), (2ull << 32) + 46'875'000);
}

TEST_F(ShimsOnAClock, SetTimerTakesItsCountdownFromA2A3AndTheRestFromTheStack) {
    constexpr uint32_t timer = 0x80100000;
    clock_.set(1s);
    // A 64-bit argument starts at an even register, so the countdown takes a2 and a3 and a1 is
    // skipped; 0xDEAD there must have no effect. The remaining arguments begin at sp + 0x10, above
    // the space kept for a0 to a3.
    const uint32_t sp = static_cast<uint32_t>(ctx_.r29);
    memory_.write_u32(sp + 0x10, 0x00000001); // interval high
    memory_.write_u32(sp + 0x14, 0x00000002); // interval low
    memory_.write_u32(sp + 0x18, 0x80200000); // queue
    memory_.write_u32(sp + 0x1C, 0x77);       // message
    ctx_.r2 = 0x55;
    invoke(osSetTimer_recomp, timer, 0xDEAD, 0x00000003, 0x00000004);
    EXPECT_EQ(ctx_.r2, 0u);
    EXPECT_EQ(recomp::read_u64(rdram(), timer + zaduzudavov::timer_record::interval), 0x0000000100000002ull);
    // The fire time is absolute: the countdown plus the current time, which is 1 s or 46,875,000
    // ticks.
    EXPECT_EQ(recomp::read_u64(rdram(), timer + zaduzudavov::timer_record::fire_time),
              0x0000000300000004ull + 46'875'000);
    EXPECT_EQ(memory_.read_u32(timer + zaduzudavov::timer_record::queue), 0x80200000u);
    EXPECT_EQ(memory_.read_u32(timer + zaduzudavov::timer_record::message), 0x77u);
    ctx_.r2 = 0x55;
    invoke(osStopTimer_recomp, timer);
    EXPECT_EQ(ctx_.r2, 0u);
}

TEST_F(Shims, ResultsAreSignOrZeroExtendedAsTheConsoleGivesThem) {
    invoke(osVirtualToPhysical_recomp, 0xA0001000);
    EXPECT_EQ(ctx_.r2, 0x1000u);
    invoke(osVirtualToPhysical_recomp, 0xC0001000);
    EXPECT_EQ(ctx_.r2, 0xC0001000u); // zero-extended
    zaduzudavov::reset_events();
    invoke(osViSwapBuffer_recomp, 0x80100000);
    invoke(osViGetNextFramebuffer_recomp);
    // This address is sign-extended, while the physical address above was zero-extended although
    // its top bit was set too.
    EXPECT_EQ(ctx_.r2, 0xFFFFFFFF80100000ull); // sign-extended
    zaduzudavov::reset_events();
    // A full queue refuses a message that may not wait: v0 = -1.
    zaduzudavov::set_main_thread();
    invoke(osCreateMesgQueue_recomp, 0x80200000, 0x80200100, 1);
    invoke(osSendMesg_recomp, 0x80200000, 5, 0);
    EXPECT_EQ(ctx_.r2, 0u);
    invoke(osSendMesg_recomp, 0x80200000, 6, 0);
    // -1 fills the whole 64-bit register. The refused message 6 leaves the queued 5 in place for
    // the receive below.
    EXPECT_EQ(ctx_.r2, ~0ull);
    invoke(osRecvMesg_recomp, 0x80200000, 0x80200080, 0);
    EXPECT_EQ(ctx_.r2, 0u);
    EXPECT_EQ(memory_.read_u32(0x80200080), 5u);
    // These calls must still write 0 to v0, or game code would read a leftover value as their
    // result.
    for (const recomp_func_ptr nothing_to_say : {__osSetFpcCsr_recomp, osSpTaskYielded_recomp, osAiGetStatus_recomp}) {
        ctx_.r2 = 0x55;
        invoke(nothing_to_say);
        EXPECT_EQ(ctx_.r2, 0u);
    }
}

TEST_F(Shims, AudioInterface) {
    zaduzudavov::reset_audio_state();
    invoke(osAiSetFrequency_recomp, 22050);
    EXPECT_EQ(ctx_.r2, 22050u);
    EXPECT_EQ(zaduzudavov::get_audio_frequency(), 22050u);
    testing::internal::CaptureStderr();
    invoke(osAiSetNextBuffer_recomp, 0x807FFF00, 0x102);
    // The buffer would end at 0x80800002. It is refused with this one line, and v0 is still 0.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[Audio] Ignoring invalid AI DMA: address=0x807FFF00, bytes=258\n");
    EXPECT_EQ(ctx_.r2, 0u);
    ctx_.r2 = 0x55;
    invoke(osAiGetLength_recomp); // no host table: 100 bytes, less half a video frame
    // Half a video frame at 22,050 Hz is about 184 samples, more than 100 bytes can contain, so
    // the length stops at 0 instead of wrapping below it.
    EXPECT_EQ(ctx_.r2, 0u);
    EXPECT_EQ(recomp_osAiGetLength(), 0u);
    zaduzudavov::reset_audio_state();
}

} // namespace
