// The options menu (MenuId 12): language and subtitles changed in place, the audio,
// save and magic-code menus entered without a fade, and the way back to the title. The
// menu music keeps playing through the sub-menus, which come back here.
#include <cstdint>

#include "menu_internal.h"
#include "recomp/abi.h"
#include "recomp/memory.h"
#include "recompiled_funcs.h"

using recomp::arg;
using recomp::set_result;
using namespace game::data::menus;

namespace {

// The row numbers are values of `menu_selection` and also indexes into the label table, so both
// must keep this order.
constexpr int32_t row_language = 0;
constexpr int32_t row_subtitles = 1;
constexpr int32_t row_audio = 2;
constexpr int32_t row_save = 3;
constexpr int32_t row_magic = 4;
constexpr int32_t row_return = 5;
// The screen is drawn while the choice timer lies strictly between these limits. When leaving,
// drawing therefore stops at -20, some time before the menu is changed at -31.
constexpr int32_t drawn_above = -20;
constexpr int32_t drawn_below = 35;
// The timer is set straight to its limit, so the check at the end of the same frame already opens
// the sub-menu. Leaving starts at -1 instead and has to run down to `left_after` while the screen
// fades.
constexpr int32_t sub_menu_chosen = 31;
constexpr int32_t left_after = -31;
constexpr int32_t menu_music = 24;
constexpr int32_t title_text = 36;
constexpr int32_t subtitles_on_text = 182;
constexpr int32_t subtitles_off_text = 183;
constexpr int32_t align_centre = 12;

int32_t s32(const uint8_t* rdram, uint32_t at) { return recomp::read_s32(rdram, at); }
void put(uint8_t* rdram, uint32_t at, int32_t value) { recomp::write_s32(rdram, at, value); }

void toggle_subtitles(uint8_t* rdram, recomp_context* ctx) {
    int32_t label = subtitles_on_text;
    // The saved setting decides the direction. Its bit and the running subtitle state are changed
    // together, so the two stay in step.
    if ((recomp::read_u32(rdram, eeprom_settings_low) & eeprom_subtitles) != 0) {
        recomp::call(unset_eeprom_settings_value, rdram, ctx, 0, eeprom_subtitles);
        recomp::call(set_subtitles, rdram, ctx, 0);
        label = subtitles_off_text;
    } else {
        recomp::call(set_eeprom_settings_value, rdram, ctx, 0, eeprom_subtitles);
        recomp::call(set_subtitles, rdram, ctx, 1);
    }
    // The row's text address is replaced in the shared table, which is where `optionscreen_render`
    // looks up its labels.
    recomp::write_u32(rdram, options_menu_labels + 4 * row_subtitles, game::menus::menu_text(rdram, label));
}

} // namespace

RECOMP_FUNC void menu_options_init(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("menu_options_init", game::vram::menu_options_init);
    put(rdram, menu_flash_counter, 0);
    put(rdram, menu_choice_timer, 0);
    recomp::call(transition_begin, rdram, ctx, menu_transition_in);
    recomp::call(load_font, rdram, ctx, 2);
    recomp::call(set_text_font, rdram, ctx, 2);
    recomp::call(music_voicelimit_set, rdram, ctx, menu_music);
    recomp::call(music_play, rdram, ctx, menu_music);
    // Switched back on only when leaving for the title. The sub-menu branch leaves it off, so
    // other menus don't replace the music.
    recomp::call(music_change_off, rdram, ctx);
}

// (frame delta) -> 0.
RECOMP_FUNC void menu_options_loop(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("menu_options_loop", game::vram::menu_options_loop);
    const int32_t delta = arg<int32_t>(ctx, 0);
    int32_t timer = game::menus::step_flash_and_timer(rdram, delta);
    if (timer > drawn_above && timer < drawn_below) {
        recomp::call(optionscreen_render, rdram, ctx, delta);
    }
    // Stays at its default when input isn't read, and the code below relies on that default
    // meaning no buttons and no stick movement.
    game::menus::PlayersInput in;
    // No input is taken while a choice is being carried out, so leaving can't be interrupted or
    // started twice.
    if (s32(rdram, menu_input_delay) == 0 && timer == 0) {
        in = game::menus::read_players_input(rdram, ctx);
    }
    const uint32_t buttons = in.buttons;
    const int32_t x = in.x;
    const int32_t y = in.y;
    const int32_t row = s32(rdram, menu_selection);
    const bool chosen = (buttons & buttons_a_or_start) != 0;
    // Leaving is tested first, so B works on every row and wins over a stick movement in the same
    // frame.
    if ((buttons & button_b) != 0 || (chosen && row == row_return)) {
        recomp::call(music_fade, rdram, ctx, -128);
        put(rdram, menu_choice_timer, -1);
        recomp::call(transition_begin, rdram, ctx, menu_transition_out);
        recomp::call(sound_play, rdram, ctx, sound_menu_back, 0);
    } else if (chosen && row >= row_audio && row <= row_magic) {
        put(rdram, menu_choice_timer, sub_menu_chosen);
        recomp::call(sound_play, rdram, ctx, sound_menu_chosen, 0);
    } else if (row == row_subtitles && x != 0) {
        recomp::call(sound_play, rdram, ctx, sound_menu_move, 0);
        toggle_subtitles(rdram, ctx);
    } else if (row == row_language && x != 0) {
        // Switches between languages 0 and 2; any language other than 0 goes to 0.
        recomp::call(set_language, rdram, ctx, recomp::call<int32_t>(get_language, rdram, ctx) == 0 ? 2 : 0);
        recomp::call(sound_play, rdram, ctx, sound_menu_move, 0);
    } else {
        int32_t next = row;
        // A negative y moves down the list. The cursor stops at the first and last rows and
        // doesn't wrap.
        if (y < 0 && row < row_return) {
            next = row + 1;
        } else if (y > 0 && row > row_language) {
            next = row - 1;
        }
        if (next != row) {
            put(rdram, menu_selection, next);
            recomp::call(sound_play, rdram, ctx, sound_menu_move, 0);
        }
    }
    // Read again because the branches above may have just started a choice.
    timer = s32(rdram, menu_choice_timer);
    if (timer >= sub_menu_chosen) {
        // The font is released before `menu_init` hands over to the next menu. Row 3 opens menu
        // 14, row 2 opens menu 13, and the remaining choice, row 4, opens menu 10.
        recomp::call(optionscreen_free, rdram, ctx);
        const int32_t picked = s32(rdram, menu_selection);
        recomp::call(menu_init, rdram, ctx, picked == row_save ? 14 : (picked == row_audio ? 13 : 10));
    } else if (timer <= left_after) {
        recomp::call(music_change_on, rdram, ctx);
        recomp::call(optionscreen_free, rdram, ctx);
        recomp::call(menu_init, rdram, ctx, 0);
    } else {
        // A pending delay holds back input for one frame of this menu and is then cleared, so the
        // next frame reads input again.
        put(rdram, menu_input_delay, 0);
    }
    set_result(ctx, 0);
}

// (frame delta, unused).
RECOMP_FUNC void optionscreen_render(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("optionscreen_render", game::vram::optionscreen_render);
    recomp::call(set_text_font, rdram, ctx, 2);
    recomp::call(set_text_background_colour, rdram, ctx, 0, 0, 0, 0);
    const uint32_t title = game::menus::menu_text(rdram, title_text);
    // The text is drawn twice, first as a half-strength black shadow one pixel right and three
    // down, then in white on top.
    recomp::call(set_text_colour, rdram, ctx, 0, 0, 0, 255, 128);
    recomp::call(draw_text, rdram, ctx, menu_dlist, 161, 35, title, align_centre);
    recomp::call(set_text_colour, rdram, ctx, 255, 255, 255, 0, 255);
    recomp::call(draw_text, rdram, ctx, menu_dlist, 160, 32, title, align_centre);
    recomp::call(set_text_font, rdram, ctx, 0);
    const auto label = [rdram](int32_t i) {
        return recomp::read_u32(rdram, options_menu_labels + 4 * static_cast<uint32_t>(i));
    };
    // With an empty table only the title is drawn.
    if (label(0) == 0) {
        return;
    }
    const int32_t highlighted = s32(rdram, menu_selection);
    const int32_t counter = s32(rdram, menu_flash_counter);
    // Rises and falls once per 64 counts: 0 gives 0, 31 gives 248, 32 gives 255 and 63 gives 7.
    // The counter must stay within 0 to 63, or the value leaves the range of a colour component.
    const int32_t pulse = counter < 32 ? counter * 8 : 511 - counter * 8;
    // A 0 label ends the rows (a text missing in the language ends them early).
    for (int32_t i = 0; label(i) != 0; ++i) {
        recomp::call(set_text_colour, rdram, ctx, 255, 255, 255, i == highlighted ? pulse : 0, 255);
        recomp::call(draw_text, rdram, ctx, menu_dlist, -0x8000, 76 + 28 * i, label(i), align_centre);
    }
}

RECOMP_FUNC void optionscreen_free(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("optionscreen_free", game::vram::optionscreen_free);
    // Matches the `load_font` in `menu_options_init`. Both ways out of the menu call this once.
    recomp::call(unload_font, rdram, ctx, 2);
}
