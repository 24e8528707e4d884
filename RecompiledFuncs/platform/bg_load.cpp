// Background loading: console thread 30 replaces the level shown behind the track-select
// and credits menus while the menu keeps running. The menu asks with bgload_start,
// ticks a countdown of four menu frames, and the thread then loads the level and
// clears the busy flag. States: idle (flag 0), counting down (flag 1, countdown 4..1),
// loading (flag 1, countdown 0, message posted), idle again.
//
// The flag and the arguments are written by the main game thread before the message
// is posted and read by thread 30 after receiving it; thread 30 alone clears the flag.
#include <cstdint>

#include "recomp/abi.h"
#include "recomp/memory.h"
#include "recompiled_funcs.h"

using recomp::arg;
using recomp::set_result;
using namespace game::data;

namespace {
constexpr int32_t mesg_block = 1;
constexpr int32_t mesg_no_block = 0;
} // namespace

RECOMP_FUNC void bgload_init(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("bgload_init", game::vram::bgload_init);
    using namespace game::external;
    recomp::call(os_create_mesg_queue, rdram, ctx, bgload_queue, bgload_messages, bgload_queue_capacity);
    recomp::call(os_create_thread, rdram, ctx, bgload_thread, bgload_thread_id, game::vram::thread30_bgload, 0,
                 bgload_stack_top, bgload_thread_priority);
    recomp::call(os_start_thread, rdram, ctx, bgload_thread);
}

RECOMP_FUNC void bgload_kill(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("bgload_kill", game::vram::bgload_kill);
    recomp::call(game::external::os_stop_thread, rdram, ctx, bgload_thread);
}

// 1 when the request is taken, 0 while a load is pending or running.
RECOMP_FUNC void bgload_start(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("bgload_start", game::vram::bgload_start);
    const int32_t level = arg<int32_t>(ctx, 0);
    const int32_t argument = arg<int32_t>(ctx, 1);
    if (recomp::read_s32(rdram, bgload_busy) != 0) {
        set_result(ctx, 0);
        return;
    }
    recomp::write_s32(rdram, bgload_countdown, bgload_ticks);
    recomp::write_s32(rdram, bgload_level, level);
    recomp::write_s32(rdram, bgload_argument, argument);
    recomp::write_s32(rdram, bgload_busy, 1);
    set_result(ctx, 1);
}

RECOMP_FUNC void bgload_tick(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("bgload_tick", game::vram::bgload_tick);
    if (recomp::read_s32(rdram, bgload_busy) == 0) {
        return;
    }
    const int32_t countdown = recomp::read_s32(rdram, bgload_countdown);
    if (countdown <= 0) {
        return;
    }
    recomp::write_s32(rdram, bgload_countdown, countdown - 1);
    if (countdown == 1) {
        recomp::call(game::external::os_send_mesg, rdram, ctx, bgload_queue, bgload_start_message, mesg_no_block);
    }
}

RECOMP_FUNC void bgload_active(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("bgload_active", game::vram::bgload_active);
    set_result(ctx, recomp::read_s32(rdram, bgload_busy));
}

RECOMP_FUNC void bgload_timer(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("bgload_timer", game::vram::bgload_timer);
    set_result(ctx, recomp::read_s32(rdram, bgload_countdown));
}

RECOMP_FUNC void thread30_bgload(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("thread30_bgload", game::vram::thread30_bgload);
    const recomp::StackFrame frame(ctx, 8);
    const uint32_t message = frame.address(0);
    for (;;) {
        recomp::call(game::external::os_recv_mesg, rdram, ctx, bgload_queue, message, mesg_block);
        if (recomp::read_u32(rdram, message) != bgload_start_message) {
            continue;
        }
        recomp::call(load_level_for_menu, rdram, ctx, recomp::read_s32(rdram, bgload_level), -1,
                     recomp::read_s32(rdram, bgload_argument));
        recomp::write_s32(rdram, bgload_busy, 0);
    }
}
