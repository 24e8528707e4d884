// Boot and the game's first threads: the data clear, the boot stack and the lookup of
// `mainproc`, the threads' records, ids, priorities and stacks in the order they are
// made, and the main game thread's stack guards.
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "test_support/call_log.h"
#include "recomp/memory.h"
#include "recomp/overlays.h"
#include "recompiled_funcs.h"

namespace {

using namespace game::data;
using game_test::Call;

// The function registry is global, so it is reset on both sides of a test; otherwise a probe
// registered here would still be found by later tests.
class BootTest : public game_test::FakeCallsTest {
protected:
    BootTest() { recomp::overlays::reset_registry(); }
    ~BootTest() override { recomp::overlays::reset_registry(); }
};

// The registers mainproc receives from the entry. They are kept at full register width so that the
// sign extension of the addresses can be checked too.
struct EntryState {
    gpr sp = 0, t2 = 0;
    bool ran = false;
};
EntryState entry_state;

// Reads r29, the stack pointer, and r10, which is t2; the ran flag tells a missing call from zero
// registers.
void mainproc_probe(uint8_t*, recomp_context* ctx) { entry_state = {ctx->r29, ctx->r10, true}; }

TEST_F(BootTest, EntryClearsTheDataRangeAndRunsMainprocOnTheBootStack) {
    constexpr uint32_t margin = 64;
    // The fill reaches 64 bytes beyond both ends, so a clear that starts early or stops late
    // damages bytes that are checked below.
    for (uint32_t at = game_bss_start - margin; at < game_bss_end + margin; at += 4) {
        recomp::write_u32(rdram(), at, 0xA5A5A5A5);
    }
    entry_state = {};
    // The entry finds mainproc by its address, so registering the probe there is enough to
    // intercept the jump.
    recomp::overlays::add_loaded_function(static_cast<int32_t>(game::vram::mainproc), mainproc_probe);
    call(recomp_entrypoint);

    ASSERT_TRUE(entry_state.ran);
    EXPECT_EQ(entry_state.sp, recomp::sign_extend(0x80121040));
    EXPECT_EQ(entry_state.t2, recomp::sign_extend(0x80065F80));
    uint32_t first_nonzero = 0;
    // Stops at the first byte left nonzero, so a failure reports one address instead of one
    // message per byte.
    for (uint32_t at = game_bss_start; at < game_bss_end && first_nonzero == 0; ++at) {
        if (recomp::read_u8(rdram(), at) != 0) {
            first_nonzero = at;
        }
    }
    EXPECT_EQ(first_nonzero, 0u);
    for (uint32_t at = game_bss_start - margin; at < game_bss_start; ++at) {
        ASSERT_EQ(recomp::read_u8(rdram(), at), 0xA5) << std::hex << at;
    }
    for (uint32_t at = game_bss_end; at < game_bss_end + margin; ++at) {
        ASSERT_EQ(recomp::read_u8(rdram(), at), 0xA5) << std::hex << at;
    }
    EXPECT_EQ(game_bss_end - game_bss_start, 267472u);
    // The memory pool begins exactly where the cleared range ends, so moving one boundary affects
    // the other.
    EXPECT_EQ(game_bss_end, main_pool_start);
}

TEST_F(BootTest, MainprocCreatesAndStartsTheIdleThread) {
    // A recognisable return address, looked for in the stack frame afterwards.
    ctx()->r31 = recomp::sign_extend(0x80000444);
    mainproc(rdram(), ctx()); // as a jump from the entry: sp is the caller's
    const std::vector<Call> expected = {
        {"os_initialize", {}},
        {"os_create_thread", {0x8011FCE0, 1, 0x80065FD8, 0, 0x8011DCD0, 0}},
        {"os_start_thread", {0x8011FCE0}},
    };
    EXPECT_EQ(log_.calls, expected);
    // The return address sits in the 32-byte frame below the caller's stack.
    EXPECT_EQ(recomp::read_u32(rdram(), test_support::test_stack_top - 32 + 28), 0x80000444u);
    EXPECT_EQ(static_cast<uint32_t>(ctx()->r29), test_support::test_stack_top);
}

TEST_F(BootTest, IdleThreadStartsTheOthersThenIdles) {
    // Nonzero values beforehand prove that the zeros seen later were written by the idle thread.
    for (const uint32_t guard : {main_stack_guard_low, main_stack_guard_high}) {
        recomp::write_u64(rdram(), guard, 0x1122334455667788);
    }
    std::vector<uint64_t> guards_at_start;
    // Samples the guards at the moment the main game thread is started. Checking only at the end
    // would miss a clear that came after the start.
    log_.actions["os_start_thread"] = [&](uint8_t* memory, recomp_context* c) {
        if (recomp::arg<uint32_t>(c, 0) == main_thread) {
            guards_at_start = {recomp::read_u64(memory, main_stack_guard_low),
                               recomp::read_u64(memory, main_stack_guard_high)};
        }
    };
    ctx()->r4 = 0x1234; // the thread argument is not read
    call_until_idle(thread1_main);

    // Arguments are thread, id, entry, argument, stack and priority. The idle thread lowers its
    // own priority to 0 (thread 0 means the caller) only after starting both others, and then
    // pauses itself.
    const std::vector<Call> expected = {
        {"os_create_thread", {0x80129BA0, 0, 0x800B7524, 0, 0x80129BA0, 255}},
        {"os_start_thread", {0x80129BA0}},
        {"os_create_thread", {0x8011FE90, 3, 0x8006C570, 0, 0x8011FCD8, 10}},
        {"os_start_thread", {0x8011FE90}},
        {"os_set_thread_pri", {0, 0}},
        {"pause_self", {}},
    };
    EXPECT_EQ(log_.calls, expected);
    EXPECT_EQ(guards_at_start, (std::vector<uint64_t>{0, 0}));
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(recomp::read_s32(rdram(), object_stack_trace + 4 * i), -1);
    }
}

// Both guards go up by one per frame and are compared as 64-bit values. Equal guards stay equal,
// while a damaged one keeps its difference and is reported in each frame.
TEST_F(BootTest, StackGuardsStepTogetherAndReportAnOverwrittenOne) {
    struct Case {
        const char* what;
        uint64_t low, high;
        int reports_in_three_frames;
    };
    // In the last case the low words are both 7 and only the high words differ, so comparing 32
    // bits would miss it.
    const Case cases[] = {
        {"untouched", 0, 0, 0},
        {"carry into the high word", 0xFFFFFFFF, 0xFFFFFFFF, 0},
        {"lower guard overwritten", 0xDEADBEEF, 7, 3},
        {"upper guard overwritten", 7, 0x100000007, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        log_.calls.clear();
        recomp::write_u64(rdram(), main_stack_guard_low, c.low);
        recomp::write_u64(rdram(), main_stack_guard_high, c.high);
        for (int frame = 0; frame < 3; ++frame) {
            call(thread3_verify_stack);
        }
        // The guards step even when they differ, so a report does not halt the counting.
        EXPECT_EQ(recomp::read_u64(rdram(), main_stack_guard_low), c.low + 3);
        EXPECT_EQ(recomp::read_u64(rdram(), main_stack_guard_high), c.high + 3);
        EXPECT_EQ(log_.calls.size(), static_cast<size_t>(c.reports_in_three_frames));
        for (const Call& report : log_.calls) {
            EXPECT_EQ(report, (Call{"rmon_printf", {0x800E7460}}));
        }
    }
    // The high word carries: 0x00000000:FFFFFFFF + 1.
    recomp::write_u64(rdram(), main_stack_guard_low, 0xFFFFFFFF);
    recomp::write_u64(rdram(), main_stack_guard_high, 0xFFFFFFFF);
    call(thread3_verify_stack);
    // The high word comes first in memory, so the carry leaves 1 at the guard's address and 0 four
    // bytes on.
    EXPECT_EQ(recomp::read_u32(rdram(), main_stack_guard_low), 1u);
    EXPECT_EQ(recomp::read_u32(rdram(), main_stack_guard_low + 4), 0u);
}

} // namespace
