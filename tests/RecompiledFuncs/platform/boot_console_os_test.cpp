// The boot on the console OS itself, through the slots' own adapters: the entry runs
// on the main thread, the idle thread starts the fault watcher (which blocks on its
// queue) and the main game thread, which preempts the idle thread at once.
#include <chrono>
#include <cstdint>
#include <semaphore>
#include <thread>

#include <gtest/gtest.h>

#include "recomp/abi.h"
#include "recomp/memory.h"
#include "recomp/overlays.h"
#include "recomp/start.h"
#include "recompiled_funcs.h"
#include "test_support/rdram_fixture.h"
#include "test_support/wait.h"
#include "zaduzudavov/threads.h"
#include "zorv/runtime/overlays.h"

namespace {

using namespace game::data;

struct Seen {
    uint32_t self = 0;
    int32_t idle_priority = -1, fault_priority = -1, main_priority = -1;
    uint16_t fault_state = 0;
    uint32_t sp = 0;
    uint64_t guards[2] = {1, 1};
    uint32_t fault_queue_capacity = 0;
};
Seen seen;
std::binary_semaphore probe_done{0};
std::binary_semaphore probe_release{0};

// Stands in for the game flow's body of the main game thread.
void main_game_thread_probe(uint8_t* rdram, recomp_context* ctx) {
    seen.self = zaduzudavov::this_thread();
    seen.idle_priority = zaduzudavov::osGetThreadPri(rdram, idle_thread);
    seen.fault_priority = zaduzudavov::osGetThreadPri(rdram, fault_thread);
    seen.main_priority = zaduzudavov::osGetThreadPri(rdram, 0);
    seen.fault_state = recomp::read_u16(rdram, fault_thread + zaduzudavov::thread_record::state);
    seen.sp = static_cast<uint32_t>(ctx->r29);
    recomp::call(thread3_verify_stack, rdram, ctx);
    seen.guards[0] = recomp::read_u64(rdram, main_stack_guard_low);
    seen.guards[1] = recomp::read_u64(rdram, main_stack_guard_high);
    seen.fault_queue_capacity = recomp::read_u32(rdram, fault_queue + 0x10);
    // End the other two while this thread holds the processor.
    zaduzudavov::osDestroyThread(rdram, idle_thread);
    zaduzudavov::osDestroyThread(rdram, fault_thread);
    probe_done.release();
    probe_release.acquire();
}

using test_support::wait_until;

TEST(BootOnConsoleOs, ThreadsComeUpInOrderWithTheirPriorities) {
    test_support::Rdram memory;
    uint8_t* rdram = memory.get();
    recomp::overlays::reset_registry();
    zorv::runtime::register_overlays();
    recomp::enter_code_sections(zorv::runtime::code_section_ram);
    recomp::overlays::add_loaded_function(static_cast<int32_t>(0x8006C570), main_game_thread_probe);
    zaduzudavov::set_thread_function_runner(recomp::run_thread_function);
    zaduzudavov::set_main_thread();
    zaduzudavov::init_thread_cleanup();

    recomp_context ctx{};
    ctx.f_odd = &ctx.f0.u32h;
    recomp_entrypoint(rdram, &ctx);
    ASSERT_TRUE(probe_done.try_acquire_for(std::chrono::seconds(5)));

    EXPECT_EQ(seen.self, main_thread);
    EXPECT_EQ(seen.main_priority, 10);
    EXPECT_EQ(seen.idle_priority, 0);
    EXPECT_EQ(seen.fault_priority, 255);
    EXPECT_EQ(seen.fault_state, zaduzudavov::thread_state_started);
    EXPECT_EQ(seen.fault_queue_capacity, 8u);   // thread 0 ran before the main game thread started
    EXPECT_EQ(seen.sp, main_thread_stack - 16); // the console OS leaves 16 bytes below the top
    EXPECT_EQ(seen.guards[0], 1u);
    EXPECT_EQ(seen.guards[1], 1u);
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(recomp::read_s32(rdram, object_stack_trace + 4 * i), -1);
    }

    zaduzudavov::osDestroyThread(rdram, main_thread);
    probe_release.release();
    EXPECT_TRUE(wait_until([] { return zaduzudavov::live_console_threads() == 0; }))
        << zaduzudavov::live_console_threads();
    zaduzudavov::join_thread_cleaner_thread();
    recomp::overlays::reset_registry();
}

} // namespace
