// Game mode 0, one frame per call: the players' buttons, the pause menu, the world's
// update and drawing, the post-race screens and the text box, the HUD, the level
// changes, and the decision to leave the level (to a menu, to the title screen, or
// back through the race-return record) or to reload it. Main game thread only.
#include <cstdint>

#include "flow_internal.h"
#include "recomp/abi.h"
#include "recomp/memory.h"
#include "recompiled_funcs.h"

using recomp::arg;
using recomp::set_result;
using namespace game::data::flow;
using game::flow::FrameExit;

namespace {

namespace rr = game::records::race_return_record;
namespace st = game::records::settings;

constexpr uint32_t button_start = 0x1000;
constexpr int32_t title_menu = 0;
constexpr int32_t door_menu = 5;
constexpr int32_t credits_menu = 8;
constexpr int32_t charselect_next_menu = 6;
constexpr int32_t cinematic_next_menu = 7;

// The menu each next menu (1-8) opens, the level behind it and the third argument.
struct NextMenu {
    int32_t menu, level, argument;
};
// Indexed by next menu minus one, so next menu 2 is {17, 34, 0}: menu 17 over level 34 with
// argument 0. A level of -1 stands for no level behind the menu. For next menu 6 the argument
// listed here is not used, because open_next_menu works it out from the unlocks.
constexpr NextMenu next_menus[8] = {{15, -1, 1}, {17, 34, 0}, {20, 34, 0}, {21, 34, 0},
                                    {22, 34, 0}, {3, 22, 0},  {23, -1, 0}, {25, -1, 0}};

int32_t s32(const uint8_t* rdram, uint32_t address) { return recomp::read_s32(rdram, address); }

void request_save(uint8_t* rdram, recomp_context* ctx) {
    recomp::call(safe_mark_write_save_file, rdram, ctx, recomp::call<int32_t>(get_save_file_index, rdram, ctx));
}

// The callee also stores the menu mode in game_mode, which is how this mode hands over to the
// menus.
void open_menu(uint8_t* rdram, recomp_context* ctx, int32_t menu, int32_t level, int32_t argument) {
    recomp::call(load_menu_with_level_background, rdram, ctx, menu, level, argument);
}

// Takes the whole destination from globals, so a caller that changes it must store map, player
// code, entrance and default vehicle first.
void load_ingame_level(uint8_t* rdram, recomp_context* ctx) {
    recomp::call(load_level_game, rdram, ctx, s32(rdram, ingame_map_id), s32(rdram, ingame_player_code),
                 s32(rdram, ingame_entrance), s32(rdram, level_default_vehicle));
}

// Needs next in 1 to 8. The table is indexed without a check, so leave_level tests for 0 before it
// calls.
void open_next_menu(uint8_t* rdram, recomp_context* ctx, int32_t next) {
    const NextMenu& m = next_menus[next - 1];
    int32_t argument = m.argument;
    if (next == charselect_next_menu) {
        // Packs two unlocks into one number: neither gives 0, the first alone 1, the second alone
        // 0 ^ 3 = 3, and both 1 ^ 3 = 2.
        argument = recomp::call<int32_t>(is_roostel_unlocked, rdram, ctx) != 0 ? 1 : 0;
        if (recomp::call<int32_t>(is_tt_unlocked, rdram, ctx) != 0) {
            argument ^= 3;
        }
        recomp::call(charselect_prev, rdram, ctx, 1, 0);
    }
    if (next == cinematic_next_menu) {
        // With the flag at 1 the loader neither loads a level nor changes the flag. Putting it
        // back to 0 afterwards differs from next menu 8, which also has level -1 but goes the
        // ordinary way and keeps the 1 that the loader stores.
        recomp::write_u8(rdram, menu_level_absent, 1);
        open_menu(rdram, ctx, m.menu, m.level, argument);
        recomp::write_u8(rdram, menu_level_absent, 0);
        return;
    }
    open_menu(rdram, ctx, m.menu, m.level, argument);
}

// The post-race screens' result.
void postrace_result(uint8_t* rdram, recomp_context* ctx, int32_t result, FrameExit& exit) {
    // A result without a case leaves exit as it was, so the screen is run again next frame.
    switch (result) {
    case 1:
        // Takes the screen down but stays in the level, since exit is not touched.
        recomp::write_u8(rdram, postrace_screen, 0);
        recomp::call(func_8006D8F0, rdram, ctx, 0);
        return;
    case 2:
        exit.flags = game::flow::exit_leave | game::flow::exit_reload;
        return;
    case 4:
        recomp::call(level_properties_reset, rdram, ctx);
        recomp::write_u8(rdram, unlock_countdown, 0);
        exit.flags = game::flow::exit_leave | game::flow::exit_to_title;
        return;
    case 5:
        exit = {game::flow::exit_leave, 1};
        return;
    case 8:
    case 9:
    case 10:
    case 11:
    case 12:
    case 13:
        // Maps results 8 to 13 onto next menus 2 to 7: result 8 gives 2, menu 17 over level 34,
        // and result 12 gives 6, the menu whose argument depends on the unlocks.
        exit = {game::flow::exit_leave, result - 6};
        return;
    default:
        return;
    }
}

void clear_delayed(uint8_t* rdram, recomp_context* ctx) {
    recomp::call(sound_clear_delayed, rdram, ctx);
    recomp::call(reset_delayed_text, rdram, ctx);
}

// The pause menu's result.
void pause_result(uint8_t* rdram, recomp_context* ctx, int32_t result, FrameExit& exit) {
    switch (result) {
    case 1:
    case 6:
        // Only the flag changes, so the next frame updates the objects again and no longer runs
        // the pause menu.
        recomp::write_u8(rdram, game_paused, 0);
        return;
    case 2:
    case 3:
        clear_delayed(rdram, ctx);
        // The swap has to happen here, before leave_level unloads the level, requests the save and
        // loads again, so that all of these see the new order of the players.
        if (recomp::call<int32_t>(func_80023568, rdram, ctx) != 0 &&
            recomp::call<int32_t>(is_in_two_player_adventure, rdram, ctx) != 0) {
            recomp::call(swap_lead_player, rdram, ctx);
        }
        // Result 2 loads the same level again. Result 3 sets neither reload nor title, so
        // leave_level ends in its last branch and goes back through the race-return record.
        exit.flags = game::flow::exit_leave | (result == 2 ? game::flow::exit_reload : 0);
        return;
    case 4:
        recomp::write_u8(rdram, unlock_countdown, 0);
        clear_delayed(rdram, ctx);
        recomp::call(level_properties_reset, rdram, ctx);
        exit.flags = game::flow::exit_leave | game::flow::exit_to_title;
        return;
    case 5:
    case 12:
        // Result 5 opens menu 15 with no level behind it, result 12 menu 3 over level 22.
        exit.next_menu = result == 5 ? 1 : charselect_next_menu;
        recomp::call(reset_delayed_text, rdram, ctx);
        exit.flags = game::flow::exit_leave;
        return;
    case 7:
        recomp::call(mode_end_dav_race, rdram, ctx, 1);
        recomp::write_u8(rdram, game_paused, 0);
        return;
    default:
        return;
    }
}

// A cut-scene camera forbids the pause unless the race countdown is still nonzero. Beyond that,
// every timer and flag listed must be 0 and the game must still be in this mode, so a level
// change, an unlock countdown or a post-race screen that is under way cannot be interrupted.
bool may_pause(uint8_t* rdram, recomp_context* ctx) {
    return (recomp::call<int32_t>(check_if_showing_cutscene_camera, rdram, ctx) == 0 ||
            recomp::call<int32_t>(get_race_countdown, rdram, ctx) != 0) &&
           recomp::read_s16(rdram, level_return_depth) == 0 && recomp::read_u8(rdram, unlock_countdown) == 0 &&
           s32(rdram, game_mode) == mode_game_id && recomp::read_u8(rdram, postrace_screen) == 0 &&
           recomp::read_s16(rdram, level_change_timer) == 0 && recomp::read_u8(rdram, pause_lockout) == 0;
}

// Leaving the level: where to, by the frame's decisions.
void leave_level(uint8_t* rdram, recomp_context* ctx, const FrameExit& exit) {
    // Cleared before anything is loaded, so that no pause, level-change timer or post-race screen
    // carries over into the next level or menu.
    recomp::write_u8(rdram, game_paused, 0);
    recomp::write_s16(rdram, level_change_timer, 0);
    recomp::write_u8(rdram, postrace_screen, 0);
    recomp::call(unload_level_game, rdram, ctx);
    request_save(rdram, ctx);
    // The order of the tests is the priority: a next menu wins over a pending leave, that over the
    // title screen, and that over a reload. A pending value other than 1 falls through to the
    // flags.
    if (exit.next_menu != 0) {
        // At 1 this flag would make the loader skip the level that the table asks for.
        recomp::write_u8(rdram, menu_level_absent, 0);
        open_next_menu(rdram, ctx, exit.next_menu);
    } else if (s32(rdram, leave_level_pending) == 1) {
        // The first variant level is read as a signed byte, and -1 means the record holds none.
        if (recomp::read_s8(rdram, race_return_record + rr::variant_levels) != -1) {
            recomp::write_u8(rdram, menu_level_absent, 1);
            open_menu(rdram, ctx, door_menu, -1, -1);
        } else {
            open_menu(rdram, ctx, credits_menu, -1, 0);
        }
    } else if ((exit.flags & game::flow::exit_to_title) != 0) {
        request_save(rdram, ctx);
        open_menu(rdram, ctx, title_menu, -1, 0);
    } else if ((exit.flags & game::flow::exit_reload) != 0) {
        load_ingame_level(rdram, ctx);
    } else {
        // Must come before the vehicle look-up, which uses ingame_map_id as it stands after the
        // record has been read.
        game::flow::read_race_return(rdram, false, true);
        recomp::write_s32(rdram, level_default_vehicle,
                          recomp::call<int32_t>(leveltable_vehicle_default, rdram, ctx, s32(rdram, ingame_map_id)));
        load_ingame_level(rdram, ctx);
    }
    // Left set, it would send mode_game into leave_level again on its next frame.
    recomp::write_s32(rdram, leave_level_pending, 0);
}

} // namespace

// (update rate)
RECOMP_FUNC void mode_game(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("mode_game", game::vram::mode_game);
    const int32_t rate = arg<int32_t>(ctx, 0);
    // Collects the presses of all active players, so Start from any one of them can open the pause
    // menu.
    uint32_t pressed = 0;
    const int32_t players = recomp::call<int32_t>(get_active_player_count, rdram, ctx);
    for (int32_t p = 0; p < players; ++p) {
        recomp::call<uint32_t>(input_held, rdram, ctx, p);
        pressed |= recomp::call<uint32_t>(input_pressed, rdram, ctx, p);
    }
    FrameExit exit;
    // Only the object update stops while paused; the scene below is still drawn in each frame.
    if (recomp::read_u8(rdram, game_paused) == 0) {
        recomp::call(obj_update, rdram, ctx, rate);
        if ((pressed & button_start) != 0 && may_pause(rdram, ctx)) {
            // The press is used up here, so that level_change_step does not see the same Start
            // later in this frame.
            pressed = 0;
            recomp::write_u8(rdram, game_paused, 1);
            recomp::call(menu_pause_init, rdram, ctx);
        }
    } else {
        recomp::call(set_anti_aliasing, rdram, ctx, 1);
    }
    // Worked out as a signed number and held at 0: 3 left at a rate of 4 gives -1, which as a byte
    // would be 255 and lock the pause again. It counts down after may_pause, so this frame's test
    // used the old value.
    const int32_t lockout = recomp::read_u8(rdram, pause_lockout) - rate;
    recomp::write_u8(rdram, pause_lockout, static_cast<uint8_t>(lockout < 0 ? 0 : lockout));
    // A post-race screen cancels the pause, which keeps menu_pause_loop from running along with
    // it.
    if (recomp::read_u8(rdram, postrace_screen) != 0) {
        recomp::write_u8(rdram, game_paused, 0);
    }
    recomp::call(gParticlePtrList_flush, rdram, ctx);
    recomp::call(ainode_update, rdram, ctx);
    recomp::call(render_scene, rdram, ctx, dl_current, mtx_current, vtx_current, tri_current, rate);
    if (recomp::read_u8(rdram, postrace_screen) != 0) {
        postrace_result(rdram, ctx,
                        recomp::call<int32_t>(menu_postrace, rdram, ctx, dl_current, mtx_current,
                                              vtx_current, rate),
                        exit);
    }
    recomp::call(process_onscreen_textbox, rdram, ctx, rate);
    // A value of 2 is a box that holds the game: it sets the pause flag, and the flag stays while
    // the second query still gives 2. Any other visible box, or one that has stopped being 2 by
    // then, clears the pause and closes the dialogue.
    if (const int32_t box = recomp::call<int32_t>(textbox_visible, rdram, ctx); box != 0) {
        if (box == 2) {
            recomp::write_u8(rdram, game_paused, 1);
        }
        if (recomp::call<int32_t>(textbox_visible, rdram, ctx) != 2) {
            recomp::write_u8(rdram, game_paused, 0);
            recomp::call(menu_close_dialogue, rdram, ctx);
        }
    }
    if (recomp::read_u8(rdram, game_paused) != 0) {
        pause_result(rdram, ctx, recomp::call<int32_t>(menu_pause_loop, rdram, ctx, dl_current, rate),
                     exit);
    }
    recomp::call(rdp_init, rdram, ctx, dl_current);
    recomp::call(divider_draw, rdram, ctx, dl_current);
    recomp::call(hud_render_general, rdram, ctx, dl_current, mtx_current, vtx_current, rate);
    recomp::call(divider_clear_coverage, rdram, ctx, dl_current);

    // Runs after both menus, so it receives the exit they have filled in, and before that exit is
    // acted on.
    game::flow::level_change_step(rdram, ctx, rate, pressed, exit);

    // A pending leave counts in any mode, but exit_leave only while the mode is still this one, so
    // a mode change earlier in the frame is not undone.
    if (s32(rdram, leave_level_pending) != 0 ||
        ((exit.flags & game::flow::exit_leave) != 0 && s32(rdram, game_mode) == mode_game_id)) {
        leave_level(rdram, ctx, exit);
    }
    // Tested after leave_level, so with both pending the reload acts on whatever that call has
    // loaded.
    if (s32(rdram, reload_level_pending) != 0) {
        recomp::write_u8(rdram, postrace_screen, 0);
        recomp::call(unload_level_game, rdram, ctx);
        load_ingame_level(rdram, ctx);
        request_save(rdram, ctx);
        recomp::write_s32(rdram, reload_level_pending, 0);
    }
}

RECOMP_FUNC void is_game_paused(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("is_game_paused", game::vram::is_game_paused);
    set_result(ctx, int32_t{recomp::read_u8(rdram, game_paused)});
}

// Returns the stored byte, not just 0 or 1: 0 for no screen, else the kind plus one.
RECOMP_FUNC void is_postrace_viewport_active(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("is_postrace_viewport_active", game::vram::is_postrace_viewport_active);
    set_result(ctx, int32_t{recomp::read_u8(rdram, postrace_screen)});
}

// (post-race screen kind)
RECOMP_FUNC void race_postrace_type(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("race_postrace_type", game::vram::race_postrace_type);
    // Stored plus one so that kind 0 can be told from no screen: kind 0 is kept as 1, kind 2 as 3.
    recomp::write_u8(rdram, postrace_screen, static_cast<uint8_t>(arg<uint32_t>(ctx, 0) + 1));
}

// (ticks)
RECOMP_FUNC void set_pause_lockout_timer(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("set_pause_lockout_timer", game::vram::set_pause_lockout_timer);
    // Only the low byte is kept, so the longest lockout is 255 ticks and 256 would store 0.
    recomp::write_u8(rdram, pause_lockout, static_cast<uint8_t>(arg<uint32_t>(ctx, 0)));
}

RECOMP_FUNC void get_ingame_map_id(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("get_ingame_map_id", game::vram::get_ingame_map_id);
    set_result(ctx, s32(rdram, ingame_map_id));
}

// Exchanges controllers, lead index and racer records together; changing only some of them would
// give one player the other's progress. A second call restores the first state.
RECOMP_FUNC void swap_lead_player(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("swap_lead_player", game::vram::swap_lead_player);
    recomp::call(input_swap_id, rdram, ctx);
    recomp::call(toggle_lead_player_index, rdram, ctx);
    namespace sr = game::records::settings_racer;
    const uint32_t racers = recomp::call<uint32_t>(get_settings, rdram, ctx) + st::racers;
    // The two records lie one after the other, so byte i of the first is exchanged with byte i +
    // size, using one saved byte.
    for (uint32_t i = 0; i < sr::size; ++i) {
        const uint8_t first = recomp::read_u8(rdram, racers + i);
        recomp::write_u8(rdram, racers + i, recomp::read_u8(rdram, racers + sr::size + i));
        recomp::write_u8(rdram, racers + sr::size + i, first);
    }
}
