// The game's boot and its first threads: the entry clears the uninitialised data and
// gives itself a stack, `mainproc` starts the idle thread, and the idle thread starts
// the fault watcher and the main game thread, then idles for good. The main game
// thread checks the guards around its stack once a frame.
#include <cstdint>

#include "recomp/abi.h"
#include "recomp/memory.h"
#include "recomp/overlays.h"
#include "recompiled_funcs.h"

using namespace game::data;

namespace {

constexpr uint32_t idle_thread_id = 1;
constexpr int32_t idle_thread_priority = 0;
constexpr uint32_t main_thread_id = 3;
constexpr int32_t main_thread_priority = 10;
constexpr uint32_t mainproc_frame_size = 32;
constexpr uint32_t mainproc_saved_ra = 28;

// Adds 1 to the 64-bit guard (high word first) and returns the new value.
uint64_t step_guard(uint8_t* rdram, uint32_t guard) {
    const uint64_t value = recomp::read_u64(rdram, guard) + 1;
    recomp::write_u64(rdram, guard, value);
    return value;
}

} // namespace

// Never returns to game code: clears the data range, then runs `mainproc` on the boot
// stack and returns to the runtime when it does.
RECOMP_FUNC void recomp_entrypoint(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("recomp_entrypoint", game::vram::recomp_entrypoint);
    for (uint32_t at = game_bss_start; at < game_bss_end; at += 8) {
        recomp::write_u64(rdram, at, 0);
    }
    ctx->r29 = recomp::sign_extend(boot_stack_top);
    ctx->r10 = recomp::sign_extend(game::vram::mainproc);
    get_function(static_cast<int32_t>(ctx->r10))(rdram, ctx);
}

// Starts the console OS and the idle thread.
RECOMP_FUNC void mainproc(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("mainproc", game::vram::mainproc);
    const recomp::StackFrame frame(ctx, mainproc_frame_size);
    recomp::write_u32(rdram, frame.address(mainproc_saved_ra), static_cast<uint32_t>(ctx->r31));
    recomp::call(game::external::os_initialize, rdram, ctx);
    recomp::call(game::external::os_create_thread, rdram, ctx, idle_thread, idle_thread_id, game::vram::thread1_main,
                 0u, idle_thread_stack, idle_thread_priority);
    recomp::call(game::external::os_start_thread, rdram, ctx, idle_thread);
}

// The idle thread: starts the fault watcher and the main game thread (its stack
// guards cleared first), drops to priority 0 and idles for ever. The console OS
// reaches the main game thread's body, as every thread entry, by its console address.
RECOMP_FUNC void thread1_main(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("thread1_main", game::vram::thread1_main);
    recomp::call(thread0_create, rdram, ctx);
    recomp::call(game::external::os_create_thread, rdram, ctx, main_thread, main_thread_id, game::vram::thread3_main, 0u,
                 main_thread_stack, main_thread_priority);
    recomp::write_u64(rdram, main_stack_guard_low, 0);
    recomp::write_u64(rdram, main_stack_guard_high, 0);
    recomp::call(game::external::os_start_thread, rdram, ctx, main_thread);
    recomp::call(game::external::os_set_thread_pri, rdram, ctx, 0u, idle_thread_priority);
    recomp::call(game::external::pause_self, rdram, ctx);
}

// Steps both guards of the main game thread's stack; reports an overrun when they no
// longer agree (one of them has been written over), every frame from then on.
RECOMP_FUNC void thread3_verify_stack(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("thread3_verify_stack", game::vram::thread3_verify_stack);
    const uint64_t low = step_guard(rdram, main_stack_guard_low);
    const uint64_t high = step_guard(rdram, main_stack_guard_high);
    if (low != high) {
        recomp::call(game::external::rmon_printf, rdram, ctx, stack_overrun_message);
    }
}
