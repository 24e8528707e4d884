// The caution screen (MenuId 28), shown once before the first game select, and the
// game select (MenuId 19): the adventure, the second adventure once it is unlocked, and
// the tracks mode; B goes back to the character select.
#include <cstdint>

#include "menu_internal.h"
#include "recomp/abi.h"
#include "recomp/memory.h"
#include "recompiled_funcs.h"

using recomp::arg;
using recomp::set_result;
using namespace game::data::menus;

namespace {

namespace el = game::records::menu_screen_element;

// Counted down by the frame delta, so with a delta of 2 the first 30 loops take no input.
constexpr int32_t caution_delay = 60;
constexpr int32_t caution_drawn_below = 20;
constexpr int32_t caution_left_above = 30;
// The sign of menu_choice_timer says which way the menu is being left: it climbs from 1 to 31 for
// a chosen option and falls from -1 to -31 for B.
constexpr int32_t chosen_after = 31;
constexpr int32_t back_after = -31;
constexpr int32_t drawn_within = 21;
constexpr int32_t game_select = 19;
constexpr int32_t character_select = 3;
constexpr int32_t track_select = 15;
constexpr int32_t file_select = 6;
// menu_aux starts at 1 and gains one a loop, so the count ends on the second loop, whatever the
// frame delta.
constexpr int32_t settle_frames = 3;

int32_t s32(const uint8_t* rdram, uint32_t at) { return recomp::read_s32(rdram, at); }
void put(uint8_t* rdram, uint32_t at, int32_t value) { recomp::write_s32(rdram, at, value); }

// Address of element n in the list that gameselect_element_list points to. The pointer is read
// from memory on each call, so menu_game_select_init has to store it before the first use.
uint32_t element(const uint8_t* rdram, int32_t n) {
    return recomp::read_u32(rdram, gameselect_element_list) + el::size * static_cast<uint32_t>(n);
}

// Ends the menu once an option has been chosen and the exit timer has run out. What
// gameselect_init loaded is freed before menu_init starts the next menu.
void leave_chosen(uint8_t* rdram, recomp_context* ctx) {
    recomp::call(gameselect_free, rdram, ctx);
    const int32_t option = s32(rdram, menu_selection);
    // The tracks mode is the last option, whichever list is in use: option 1 of 0 to 1, or option
    // 2 of 0 to 2 when the second adventure is unlocked.
    if (option == s32(rdram, menu_option_count)) {
        recomp::call(music_change_on, rdram, ctx);
        put(rdram, menu_tracks_mode, 1);
        recomp::call(init_racer_headers, rdram, ctx);
        recomp::call(load_level_for_menu, rdram, ctx, -1, -1, 0);
        recomp::call(menu_init, rdram, ctx, track_select);
        return;
    }
    // The option is below the last one here, so it is 0 or, with three options, 1, and can be
    // stored directly as the adventure flag.
    put(rdram, menu_second_adventure, option);
    put(rdram, menu_tracks_mode, 0);
    recomp::write_u8(rdram, menu_player_vehicle, 0);
    recomp::call(set_level_default_vehicle, rdram, ctx, 0);
    recomp::call(menu_init, rdram, ctx, file_select);
}

// Ends the menu after B. The menu's own assets go first, then the level behind the character
// select is loaded, and menu_init comes last.
void leave_back(uint8_t* rdram, recomp_context* ctx) {
    recomp::call(gameselect_free, rdram, ctx);
    recomp::call(load_level_for_menu, rdram, ctx, 22, -1, game::menus::stage_variant(rdram, ctx));
    recomp::call(charselect_prev, rdram, ctx, 0, 0);
    recomp::call(menu_init, rdram, ctx, character_select);
}

// Turns one loop's input into a choice or a move of the selection. A or Start is tested before B,
// and both before the stick, so one loop does at most one of these.
void game_select_input(uint8_t* rdram, recomp_context* ctx) {
    uint32_t buttons = recomp::call<uint32_t>(input_pressed, rdram, ctx, 0);
    int32_t stick = recomp::read_s8(rdram, menu_stick_step_y);
    // With two players either one can choose. Their stick steps are added, so opposite pushes of
    // +1 and -1 cancel out and the selection stays.
    if (s32(rdram, menu_player_count) == 2) {
        buttons |= recomp::call<uint32_t>(input_pressed, rdram, ctx, 1);
        stick += recomp::read_s8(rdram, menu_stick_step_y + 1);
    }
    const int32_t option = s32(rdram, menu_selection);
    const int32_t last = s32(rdram, menu_option_count);
    if ((buttons & buttons_a_or_start) != 0) {
        // The music fades just for the tracks mode, where leave_chosen goes on to call
        // music_change_on.
        if (option == last) {
            recomp::call(music_fade, rdram, ctx, -128);
        }
        recomp::call(transition_begin, rdram, ctx, menu_transition_out);
        // A nonzero timer starts the exit. From the next loop it counts on, and input is not read
        // again.
        put(rdram, menu_choice_timer, 1);
        recomp::call(sound_play, rdram, ctx, sound_menu_chosen, 0);
    } else if ((buttons & button_b) != 0) {
        recomp::call(transition_begin, rdram, ctx, menu_transition_out);
        put(rdram, menu_choice_timer, -1);
    } else if (stick < 0 && option < last) {
        // A negative step moves towards the higher option numbers. The selection stops at either
        // end and does not wrap, and no sound plays there.
        put(rdram, menu_selection, option + 1);
        recomp::call(sound_play, rdram, ctx, sound_menu_move, 0);
    } else if (stick > 0 && option > 0) {
        put(rdram, menu_selection, option - 1);
        recomp::call(sound_play, rdram, ctx, sound_menu_move, 0);
    }
}

} // namespace

RECOMP_FUNC void menu_caution_init(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("menu_caution_init", game::vram::menu_caution_init);
    put(rdram, menu_input_delay, caution_delay);
    put(rdram, menu_choice_timer, 0);
    recomp::call(load_font, rdram, ctx, 2);
    recomp::call(transition_begin, rdram, ctx, menu_transition_in);
    put(rdram, caution_shown, 1);
}

// (frame delta) -> 0.
RECOMP_FUNC void menu_caution_loop(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("menu_caution_loop", game::vram::menu_caution_loop);
    const int32_t delta = arg<int32_t>(ctx, 0);
    const int32_t delay = s32(rdram, menu_input_delay);
    int32_t timer = s32(rdram, menu_choice_timer);
    // The press is accepted only after the delay has run out and while no exit is running. The
    // loop that accepts it sets the timer to 1, and counting begins on the next loop.
    if (timer == 0 && delay <= 0) {
        if ((recomp::call<uint32_t>(input_pressed, rdram, ctx, 0) & menu_reset_held) != 0) {
            recomp::call(sound_play, rdram, ctx, sound_menu_chosen, 0);
            put(rdram, menu_choice_timer, 1);
            recomp::call(transition_begin, rdram, ctx, menu_transition_out);
        }
    } else if (timer != 0) {
        timer += delta;
        put(rdram, menu_choice_timer, timer);
    }
    // The timer is read again because the code above may have changed it. Drawing stops at 20
    // while the exit runs on to 31, so the last part of it draws no elements.
    if (s32(rdram, menu_choice_timer) < caution_drawn_below) {
        recomp::call(draw_menu_elements, rdram, ctx, 1, caution_elements, 1.0f);
    }
    // With a delta of 2 the timer goes 1, 3, 5 and so on, and reaches 31 on the fifteenth loop
    // after the press. The font is released before the next menu is set up.
    if (s32(rdram, menu_choice_timer) > caution_left_above) {
        recomp::call(caution_free, rdram, ctx);
        recomp::call(menu_init, rdram, ctx, game_select);
    }
    // The delay can step past zero: with a delta of 7 it goes from 4 to -3. That is why the test
    // above accepts zero or less.
    if (s32(rdram, menu_input_delay) > 0) {
        put(rdram, menu_input_delay, s32(rdram, menu_input_delay) - delta);
    }
    set_result(ctx, 0);
}

// Gives back font 2, which menu_caution_init loaded.
RECOMP_FUNC void caution_free(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("caution_free", game::vram::caution_free);
    recomp::call(unload_font, rdram, ctx, 2);
}

RECOMP_FUNC void menu_game_select_init(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("menu_game_select_init", game::vram::menu_game_select_init);
    put(rdram, menu_choice_timer, 0);
    put(rdram, menu_flash_counter, 0);
    put(rdram, menu_selection, 0);
    recomp::call(transition_begin, rdram, ctx, menu_transition_in);
    recomp::call(mark_read_all_save_files, rdram, ctx);
    recomp::call(set_ghost_none, rdram, ctx);
    // Starts the settling count that holds back input in menu_game_select_loop.
    put(rdram, menu_aux, 1);
    recomp::call(menu_asset_load, rdram, ctx, gameselect_button_asset);
    recomp::call(func_8007FFEC, rdram, ctx, 3);
    recomp::call(load_font, rdram, ctx, 2);
    game::menus::start_selection_music(rdram, ctx);
    const bool three = recomp::call<int32_t>(is_adventure_two_unlocked, rdram, ctx) != 0;
    recomp::write_u32(rdram, gameselect_element_list, three ? gameselect_elements_three : gameselect_elements_two);
    // This is the number of the last option, not how many there are, so loops over the options run
    // up to and including it.
    put(rdram, menu_option_count, three ? 2 : 1);
    const uint32_t button = recomp::read_u32(rdram, menu_asset_ptrs + 4 * gameselect_button_asset);
    // Option i owns elements 2i+2 and 2i+3. The first gets the button image here, the second has
    // its alpha set by gameselect_render. Three options thus fill elements 2, 4 and 6. The asset,
    // the list pointer and the option count must all be in place before this loop.
    for (int32_t i = 0; i <= s32(rdram, menu_option_count); ++i) {
        recomp::write_u32(rdram, element(rdram, 2 * i + 2) + el::data, button);
    }
}

// (frame delta) -> 0.
RECOMP_FUNC void menu_game_select_loop(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("menu_game_select_loop", game::vram::menu_game_select_loop);
    const int32_t delta = arg<int32_t>(ctx, 0);
    recomp::call(charselect_music_channels, rdram, ctx, delta);
    // The mask keeps the counter within 0 to 63, so 62 plus a delta of 3 gives 1.
    put(rdram, menu_flash_counter, (s32(rdram, menu_flash_counter) + delta) & 63);
    if (const int32_t settling = s32(rdram, menu_aux); settling != 0) {
        put(rdram, menu_aux, settling + 1);
        if (settling + 1 >= settle_frames) {
            recomp::call(trackmenu_set_records, rdram, ctx);
            put(rdram, menu_aux, 0);
        }
    }
    if (int32_t timer = s32(rdram, menu_choice_timer); timer != 0) {
        // The timer moves away from zero in either direction, so its sign holds until the menu is
        // left.
        timer += timer > 0 ? delta : -delta;
        put(rdram, menu_choice_timer, timer);
        // Both ways out return at once, because gameselect_free has released the button and font
        // that gameselect_render would draw with.
        if (timer >= chosen_after) {
            leave_chosen(rdram, ctx);
            set_result(ctx, 0);
            return;
        }
        if (timer <= back_after) {
            leave_back(rdram, ctx);
            set_result(ctx, 0);
            return;
        }
    }
    recomp::call(gameselect_render, rdram, ctx);
    // Input comes after drawing, so a moved selection shows on the next loop. It waits for the
    // settling count and stops once an exit has begun.
    if (s32(rdram, menu_choice_timer) == 0 && s32(rdram, menu_aux) == 0) {
        game_select_input(rdram, ctx);
    }
    put(rdram, menu_input_delay, 0);
    set_result(ctx, 0);
}

RECOMP_FUNC void gameselect_render(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("gameselect_render", game::vram::gameselect_render);
    const int32_t timer = s32(rdram, menu_choice_timer);
    // Drawing covers timers from -20 to 20. The rest of the exit, up to 31 either way, passes
    // without it.
    if (timer <= -drawn_within || timer >= drawn_within) {
        return;
    }
    const int32_t pulse = game::menus::highlight_pulse(rdram);
    recomp::call(mtx_ortho, rdram, ctx, menu_dlist, menu_matrix);
    // Every option's highlight is written each time, so the one selected before drops back to
    // alpha 0 when the selection moves.
    for (int32_t i = 0; i <= s32(rdram, menu_option_count); ++i) {
        recomp::write_u8(rdram, element(rdram, 2 * i + 3) + el::alpha,
                         static_cast<uint8_t>(i == s32(rdram, menu_selection) ? pulse : 0));
    }
    put(rdram, postrace_y_offset_2d, game::menus::pal_console(rdram) ? 12 : 0);
    put(rdram, postrace_y_offset_3d, 0);
    recomp::call(draw_menu_elements, rdram, ctx, 1, recomp::read_u32(rdram, gameselect_element_list), 1.0f);
    recomp::call(func_80080BC8, rdram, ctx, menu_dlist);
}

// Releases the font and button that menu_game_select_init loaded. Both ways out call it before
// they load a level or start another menu.
RECOMP_FUNC void gameselect_free(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("gameselect_free", game::vram::gameselect_free);
    recomp::call(unload_font, rdram, ctx, 2);
    recomp::call(menu_button_free, rdram, ctx);
    recomp::call(menu_asset_free, rdram, ctx, gameselect_button_asset);
}
