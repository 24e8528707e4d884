// The main game thread (console thread 3): the start-up of every game system, then one
// frame per turn of its loop until the console's reset notice arrives. A frame's
// display list is built into one of two buffers while the previous frame's list runs:
// it is submitted at the start of the next frame and waited for at that frame's end.
// The thread also owns the game-mode word and the intro, the wait before the boot
// menu. Main game thread only.
#include <cstdint>

#include "flow_internal.h"
#include "recomp/abi.h"
#include "recomp/memory.h"
#include "recompiled_funcs.h"
#include "zaduzudavov/shims.h"

using recomp::arg;
using recomp::set_result;
using namespace game::data::flow;
namespace data = game::data;

namespace {

// The initial target of run_ui_callbacks: since the pointer starts out non-null, main_game_loop
// calls it without a test.
void nothing(uint8_t*, recomp_context*) {}

// The console SDK's video-mode indices of the low-resolution modes, by TV type.
constexpr uint32_t vi_mode_pal = 14;
constexpr uint32_t vi_mode_ntsc = 0;
constexpr uint32_t vi_mode_mpal = 28;
constexpr uint32_t scheduler_fields = 1;
constexpr uint32_t video_mode_low_res = 1;

// The segments every frame's list sets up first; `other` selects the framebuffer that
// the frame does not draw into, for a list drawn again after an unfinished task.
constexpr uint32_t segment_framebuffer = 1;
constexpr uint32_t segment_depth = 2;
constexpr uint32_t segment_framebuffer_tail = 4;
constexpr uint32_t framebuffer_tail_back = 0x500;
constexpr uint32_t dialogue_frame_box = 4; // lives for one frame only
constexpr uint16_t button_start = 0x1000;
constexpr uint32_t players = 4;
constexpr uint32_t sp_halt_and_clear = 0xAAAA82;
constexpr uint32_t dp_clear_and_xbus = 0x1D6;
constexpr uint32_t boot_menu = 26;
constexpr uint32_t boot_menu_level = 39;
constexpr uint32_t boot_menu_cutscene = 2;
// The image the blackout copies: 320 x 240 (x 264 on PAL) 16-bit pixels.
constexpr uint32_t screen_bytes = 320 * 240 * 2;
constexpr uint32_t screen_bytes_pal = 320 * 264 * 2;

bool is_pal(const uint8_t* rdram) { return recomp::read_s32(rdram, data::tv_type) == data::tv_type_pal; }

uint32_t word(const uint8_t* rdram, uint32_t address) { return recomp::read_u32(rdram, address); }
int32_t s32(const uint8_t* rdram, uint32_t address) { return recomp::read_s32(rdram, address); }

void set_clock_to_zero(uint8_t* rdram, recomp_context* ctx) {
    recomp::call(game::external::os_set_time, rdram, ctx, 0u, 0u);
}

// Appends four segment commands at the cursor; the calls get the address of dl_current, not its
// value. Both uses must put out the same number of commands: for a list drawn again,
// main_game_loop moves the cursor back to its head and the new commands overwrite the old ones, so
// an extra one would destroy the drawing command behind them.
void emit_segments(uint8_t* rdram, recomp_context* ctx, uint32_t framebuffer_pointer) {
    const uint32_t framebuffer = word(rdram, framebuffer_pointer);
    recomp::call(rsp_segment, rdram, ctx, dl_current, 0u, 0u);
    recomp::call(rsp_segment, rdram, ctx, dl_current, segment_framebuffer, framebuffer);
    recomp::call(rsp_segment, rdram, ctx, dl_current, segment_depth, word(rdram, data::depth_buffer));
    recomp::call(rsp_segment, rdram, ctx, dl_current, segment_framebuffer_tail, framebuffer - framebuffer_tail_back);
}

// The mode word is read once per frame, so a mode that stores a new value during its own run hands
// over on the next frame. mode_intro counts frames itself and takes no rate.
void run_mode(uint8_t* rdram, recomp_context* ctx, int32_t rate) {
    switch (s32(rdram, game_mode)) {
    case mode_intro_id:
        recomp::call(mode_intro, rdram, ctx);
        return;
    case mode_game_id:
        recomp::call(mode_game, rdram, ctx, rate);
        return;
    case mode_menu_id:
        recomp::call(mode_menu, rdram, ctx, rate);
        return;
    case mode_lockup_id:
        recomp::call(mode_lockup, rdram, ctx, rate);
        return;
    default:
        return; // no mode runs; the rest of the frame does
    }
}

} // namespace

namespace game::external {
recomp_func_ptr os_set_time = osSetTime_recomp;
recomp_func_ptr run_ui_callbacks = nothing;
} // namespace game::external

// (thread argument, not read): never returns.
RECOMP_FUNC void thread3_main(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("thread3_main", game::vram::thread3_main);
    recomp::call(init_game, rdram, ctx);
    // input_update takes the pending request word and returns the one to keep, which is stored
    // back here. The rate is 0 because no frame has passed yet.
    recomp::write_u32(rdram, save_request,
                      recomp::call<uint32_t>(input_update, rdram, ctx, word(rdram, save_request), 0));
    recomp::write_s32(rdram, intro_frames, 0);
    recomp::write_s32(rdram, game_mode, mode_intro_id);
    while (recomp::call<int32_t>(is_reset_pressed, rdram, ctx) == 0) {
        recomp::call(main_game_loop, rdram, ctx);
        recomp::call(thread3_verify_stack, rdram, ctx);
    }
    recomp::call(rumble_kill, rdram, ctx);
    recomp::call(audioStopThread, rdram, ctx);
    recomp::call(bgload_kill, rdram, ctx);
    recomp::call(game::external::sp_set_status, rdram, ctx, sp_halt_and_clear);
    recomp::call(game::external::os_dp_set_status, rdram, ctx, dp_clear_and_xbus);
    recomp::call(game::external::pause_self, rdram, ctx);
}

RECOMP_FUNC void init_game(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("init_game", game::vram::init_game);
    recomp::call(mempool_init_main, rdram, ctx);
    recomp::call(gzip_init, rdram, ctx);
    recomp::write_u8(rdram, menu_level_absent, 0);
    recomp::write_s32(rdram, level_default_vehicle, 0);

    const int32_t tv = s32(rdram, data::tv_type);
    // PAL gives 14, MPAL 28, and any other TV type, including an unknown value, falls through to
    // 0.
    const uint32_t vi_mode = tv == data::tv_type_pal    ? vi_mode_pal
                             : tv == data::tv_type_mpal ? vi_mode_mpal
                                                        : vi_mode_ntsc;
    // The scheduler has to exist before video, graphics tasks and audio are set up, since they are
    // handed its address, as is osScAddClient further down.
    recomp::call(osCreateScheduler, rdram, ctx, data::game_scheduler, data::game_scheduler_stack,
                 static_cast<uint32_t>(data::scheduler_priority), vi_mode, scheduler_fields);
    recomp::call(video_init, rdram, ctx, video_mode_low_res, data::game_scheduler);
    recomp::call(pi_init, rdram, ctx);
    recomp::call(gfxtask_init, rdram, ctx, data::game_scheduler);
    recomp::call(audio_init, rdram, ctx, data::game_scheduler);
    recomp::call(audspat_init, rdram, ctx);
    recomp::write_s32(rdram, controller_status, recomp::call<int32_t>(input_init, rdram, ctx));

    recomp::call(tex_init_textures, rdram, ctx);
    recomp::call(allocate_object_model_pools, rdram, ctx);
    recomp::call(allocate_object_pools, rdram, ctx);
    recomp::call(debug_text_init, rdram, ctx);
    recomp::call(allocate_ghost_data, rdram, ctx);
    recomp::call(init_particle_assets, rdram, ctx);
    recomp::call(weather_init, rdram, ctx);
    recomp::call(calc_and_alloc_heap_for_settings, rdram, ctx);
    recomp::call(default_alloc_displaylist_heap, rdram, ctx);
    recomp::call(load_fonts, rdram, ctx);
    recomp::call(init_controller_paks, rdram, ctx);
    recomp::call(init_save_data, rdram, ctx);
    recomp::call(bgload_init, rdram, ctx);

    // One slot is enough: is_reset_pressed takes the notice out once and remembers it in
    // reset_latch, which must start at 0.
    recomp::call(game::external::os_create_mesg_queue, rdram, ctx, reset_queue, reset_queue_buffer, 1);
    recomp::call(osScAddClient, rdram, ctx, data::game_scheduler, reset_client, reset_queue, reset_client_kind);
    recomp::write_s32(rdram, reset_latch, 0);
    recomp::write_s32(rdram, ingame_entrance, 0);
    recomp::write_s32(rdram, ingame_cutscene, 0);
    // main_game_loop submits a list before it builds one, so the first frame needs something to
    // send. Buffer 0 gets a list that is closed without any drawing; the first frame sends it,
    // flips the index to 1 and builds its own list there.
    recomp::write_s32(rdram, dl_buffer_index, 0);
    recomp::write_u32(rdram, dl_current, word(rdram, dl_heads));
    game::flow::close_display_list(rdram);
    set_clock_to_zero(rdram, ctx);
}

RECOMP_FUNC void main_game_loop(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("main_game_loop", game::vram::main_game_loop);
    set_clock_to_zero(rdram, ctx);
    // A task that did not finish its frame: last frame's list is drawn again into the
    // other framebuffer, its own segment set-up rewritten in place.
    if (word(rdram, gfx_task_status) == gfx_task_no_swap) {
        // dl_buffer_index still names the buffer the previous frame built into, as it is flipped
        // only after the submission below.
        recomp::write_u32(rdram, dl_current, word(rdram, dl_heads + 4 * (word(rdram, dl_buffer_index) & 1)));
        emit_segments(rdram, ctx, data::framebuffer_other);
    }
    // A blackout set during frame N leaves 2 here at frame N+1: nothing is sent, the index is not
    // flipped, and the count drops to 1. Frame N's list is dropped, as frame N+1 builds in the
    // same buffer. The end of N+1 clears the 1, and frame N+2 sends a list again.
    if (recomp::read_u8(rdram, frame_blackout) == 0) {
        const uint32_t index = word(rdram, dl_buffer_index) & 1;
        recomp::call(gfxtask_run_xbus, rdram, ctx, word(rdram, dl_heads + 4 * index), word(rdram, dl_current), 0u);
        recomp::write_u32(rdram, dl_buffer_index, (index + 1) & 1);
    }
    if (const uint8_t blackout = recomp::read_u8(rdram, frame_blackout); blackout != 0) {
        recomp::write_u8(rdram, frame_blackout, static_cast<uint8_t>(blackout - 1));
    }
    game::flow::start_frame_buffers(rdram, word(rdram, dl_buffer_index));
    emit_segments(rdram, ctx, data::framebuffer_draw);
    recomp::call(rsp_init, rdram, ctx, dl_current);
    recomp::call(rdp_init, rdram, ctx, dl_current);
    recomp::call(bgdraw_render, rdram, ctx, dl_current, mtx_current, 1u);

    // update_rate was stored at the end of the previous frame, so input and the game mode advance
    // by the time measured then.
    recomp::write_u32(
        rdram, save_request,
        recomp::call<uint32_t>(input_update, rdram, ctx, word(rdram, save_request), s32(rdram, update_rate)));
    // Done before run_mode so that mode_lockup takes over in this very frame, whatever mode was
    // set.
    if (recomp::call<int32_t>(get_lockup_status, rdram, ctx) != 0) {
        recomp::call(render_epc_lock_up_display, rdram, ctx);
        recomp::write_s32(rdram, game_mode, mode_lockup_id);
    }
    run_mode(rdram, ctx, s32(rdram, update_rate));
    // Read again because the mode that just ran may have changed it.
    const int32_t rate = s32(rdram, update_rate);
    recomp::call(sound_update_queue, rdram, ctx, static_cast<uint32_t>(rate) & 0xFF);

    recomp::call(debug_text_print, rdram, ctx, dl_current);
    recomp::call(render_dialogue_boxes, rdram, ctx, dl_current, mtx_current, vtx_current);
    recomp::call(dialogue_close, rdram, ctx, dialogue_frame_box);
    recomp::call(dialogue_clear, rdram, ctx, dialogue_frame_box);
    // Drawn after the dialogue boxes and so over them; the missing-controller message follows and
    // lies over the transition.
    if (recomp::call<int32_t>(transition_update, rdram, ctx, rate) != 0) {
        recomp::call(transition_render, rdram, ctx, dl_current, mtx_current, vtx_current);
    }
    if (s32(rdram, intro_frames) >= static_cast<int32_t>(intro_length) &&
        recomp::call<int32_t>(is_controller_missing, rdram, ctx) != 0) {
        recomp::call(menu_missing_controller, rdram, ctx, dl_current, rate);
    }
    game::flow::close_display_list(rdram);
    recomp::call(copy_viewports_to_stack, rdram, ctx);

    // With a count of 1 nothing was sent this frame, so gfxtask_wait would wait for a task that
    // was not started. The count is cleared instead, and gfx_task_status keeps its old value.
    if (recomp::read_u8(rdram, frame_blackout) == 1) {
        recomp::write_u8(rdram, frame_blackout, 0); // the blacked-out frame sent no task
    } else if (recomp::read_u8(rdram, skip_task_wait) == 0) {
        recomp::write_u32(rdram, gfx_task_status, recomp::call<uint32_t>(gfxtask_wait, rdram, ctx));
    }
    recomp::write_u8(rdram, skip_task_wait, 0);
    recomp::call(mempool_free_queue_clear, rdram, ctx);
    if (recomp::read_u8(rdram, game_paused) == 0) {
        recomp::call(disable_cutscene_camera, rdram, ctx);
    }
    // Still 2 only in the frame that called set_frame_blackout_timer, since the next one lowers it
    // first. The copy leaves the same picture in both framebuffers while no list is sent. The last
    // argument is the destination's end address, not a length.
    if (recomp::read_u8(rdram, frame_blackout) == 2) {
        const uint32_t other = word(rdram, data::framebuffer_other);
        recomp::call(dmacopy_doubleword, rdram, ctx, word(rdram, data::framebuffer_draw), other,
                     other + (is_pal(rdram) ? screen_bytes_pal : screen_bytes));
    }
    const int32_t ticks = recomp::call<int32_t>(fb_update, rdram, ctx, word(rdram, gfx_task_status));
    // The cap keeps a long stall from becoming one huge game step.
    recomp::write_s32(rdram, update_rate, ticks > max_update_rate ? max_update_rate : ticks);
    recomp::call(game::external::run_ui_callbacks, rdram, ctx);
}

RECOMP_FUNC void mode_intro(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("mode_intro", game::vram::mode_intro);
    uint32_t held = 0;
    // Start on any of the four controllers counts, and one frame of it during the intro is enough,
    // as the request is not taken back here.
    for (uint32_t player = 0; player < players; ++player) {
        held |= recomp::call<uint32_t>(input_held, rdram, ctx, player);
    }
    if ((held & button_start) != 0) {
        recomp::write_s32(rdram, pak_menu_request, 1);
    }
    // thread3_main starts the counter at 0, so the menu loads on frame number intro_length.
    // Nothing in this function changes the mode word: were the intro mode to stay set, the >= test
    // would load the menu again on the next frame.
    const int32_t frames = s32(rdram, intro_frames) + 1;
    recomp::write_s32(rdram, intro_frames, frames);
    if (frames >= static_cast<int32_t>(intro_length)) {
        recomp::call(load_menu_with_level_background, rdram, ctx, boot_menu, boot_menu_level,
                     boot_menu_cutscene);
    }
}

// () -> 1 once the reset notice has arrived; stays 1.
RECOMP_FUNC void is_reset_pressed(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("is_reset_pressed", game::vram::is_reset_pressed);
    // The receive does not block, and its null pointer discards the message itself. One notice can
    // be received only once, hence the latch; when that is set the queue is not read again.
    if (s32(rdram, reset_latch) == 0 &&
        recomp::call<int32_t>(game::external::os_recv_mesg, rdram, ctx, reset_queue, 0u, 0) == 0) {
        recomp::write_s32(rdram, reset_latch, 1);
    }
    set_result(ctx, s32(rdram, reset_latch));
}

RECOMP_FUNC void is_controller_missing(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("is_controller_missing", game::vram::is_controller_missing);
    set_result(ctx, s32(rdram, controller_status) == -1 ? 1 : 0);
}

RECOMP_FUNC void set_frame_blackout_timer(uint8_t* rdram, recomp_context*) {
    const recomp::GameFunction tracked("set_frame_blackout_timer", game::vram::set_frame_blackout_timer);
    // A value of 1 would be cleared at the end of the same frame, with neither the copy nor a
    // skipped submission; 2 gives both.
    recomp::write_u8(rdram, frame_blackout, 2);
}

RECOMP_FUNC void get_game_mode(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("get_game_mode", game::vram::get_game_mode);
    set_result(ctx, s32(rdram, game_mode));
}

RECOMP_FUNC void set_game_mode(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("set_game_mode", game::vram::set_game_mode);
    // The value is not checked: run_mode runs no mode for one it does not know, and a lockup
    // replaces whatever was set.
    recomp::write_s32(rdram, game_mode, arg<int32_t>(ctx, 0));
}
