// The results menu (MenuId 17) after a race of several players: each player's tally of
// finishing places with their portraits, then choose track, try again or quit.
#include <cstdint>

#include "race_menus_internal.h"
#include "recomp/abi.h"
#include "recomp/memory.h"
#include "recomp/mips.h"
#include "recompiled_funcs.h"

using recomp::arg;
using recomp::set_result;
using namespace game::data::menus;
using namespace game::data::race_menus;
namespace text = game::menus::race_text;

namespace {

namespace st = game::records::settings;
namespace sr = game::records::settings_racer;
namespace image = game::records::menu_image;

constexpr int32_t places = 4;
constexpr int32_t choice_count = 3;
constexpr int32_t arrived_after = 21;
constexpr int32_t choices_after = 60;
constexpr int32_t slide_from = 20;
constexpr int32_t drawn_below = 20;
constexpr int32_t leave_after = 31;
constexpr int32_t results_music = 24;
constexpr int32_t track_select = 15;
constexpr int32_t counter_limit = 999;
// Results: bit 0x100 asks the menu mode to unload the level; the low bits as after a race.
constexpr int32_t result_try_again = 0x100 | 2;
// Comes to 260, as trying again comes to 258.
constexpr int32_t result_quit = 0x100 | 4;

int32_t s32(const uint8_t* rdram, uint32_t at) { return recomp::read_s32(rdram, at); }
void put(uint8_t* rdram, uint32_t at, int32_t value) { recomp::write_s32(rdram, at, value); }

uint32_t racer_entry(uint32_t settings, int32_t player) {
    return settings + st::racers + sr::size * static_cast<uint32_t>(player);
}

// A non-zero choice timer is what marks the menu as leaving: from the next frame the loop counts
// it up and no longer takes input. The choice itself stays in the cursor and is read when the
// timer runs out.
void start_leaving(uint8_t* rdram, recomp_context* ctx) {
    recomp::call(music_fade, rdram, ctx, -128);
    recomp::call(transition_begin, rdram, ctx, menu_transition_out);
    put(rdram, menu_choice_timer, 1);
}

// One frame of the choices; returns the frame's sound or 0.
int32_t choices_input(uint8_t* rdram, recomp_context* ctx, uint32_t buttons, int32_t step) {
    // While the quit question is open it takes all the input, so the cursor of the choices behind
    // it cannot move.
    if (s32(rdram, menu_confirm_choice) != 0) {
        bool yes = false;
        const int32_t sound = game::menus::confirmation_input(rdram, buttons, step, yes);
        if (yes) {
            start_leaving(rdram, ctx);
        }
        return sound;
    }
    if ((buttons & buttons_a_or_start) != 0) {
        // The choice is known by its text's address and not by its position, so the order of the
        // options can change in the init without touching this test.
        const uint32_t chosen =
            recomp::read_u32(rdram, postrace_option_texts + 4 * static_cast<uint32_t>(s32(rdram, menu_option_cursor)));
        if (chosen == game::menus::menu_text(rdram, text::quit)) {
            // Quitting asks first; a non-zero value here switches both the input and the drawing
            // to the question.
            put(rdram, menu_confirm_choice, 2);
        } else {
            start_leaving(rdram, ctx);
        }
        return sound_menu_chosen;
    }
    return game::menus::cursor_input(rdram, step, choice_count);
}

// The digits of `value` (at most 999) centred on element x `centre`.
void draw_counter(uint8_t* rdram, recomp_context* ctx, int32_t value, int32_t centre, int32_t y) {
    const uint32_t digit = recomp::read_u32(rdram, menu_images);
    // There are no leading zeros, and a value of 0 still gets one digit.
    const int32_t digits = value >= 100 ? 3 : value >= 10 ? 2 : 1;
    // Digits stand 12 apart, so the first goes back by 6 for each further digit: three digits
    // around 100 stand at 88, 100 and 112.
    int32_t x = centre - 6 * (digits - 1);
    int32_t divisor = digits == 3 ? 100 : digits == 2 ? 10 : 1;
    for (int32_t d = 0; d < digits; ++d, x += 12, divisor /= 10) {
        recomp::write_f32(rdram, digit + image::x, static_cast<float>(x));
        recomp::write_f32(rdram, digit + image::y, static_cast<float>(y));
        // The frame number is the digit itself. For 407 the divisors 100, 10 and 1 give 4, 0 and
        // 7.
        recomp::write_s16(rdram, digit + image::frame, static_cast<int16_t>(value / divisor % 10));
        recomp::call(menu_element_render, rdram, ctx, 0);
    }
}

} // namespace

RECOMP_FUNC void menu_results_init(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("menu_results_init", game::vram::menu_results_init);
    const uint32_t settings = recomp::call<uint32_t>(get_settings, rdram, ctx);
    // The race is added to the tallies here, once per opening of the menu, before anything is
    // drawn. The counts live in the settings, so they build up from race to race.
    for (int32_t p = 0; p < s32(rdram, menu_player_count); ++p) {
        const uint32_t entry = racer_entry(settings, p);
        const uint32_t place = recomp::read_u8(rdram, entry + sr::start_position);
        // A player has four counters, one for each place shown, and a place beyond them is not
        // counted.
        if (place < places) {
            // The counters are 16 bits wide, so a third place, stored as 2, is found 4 bytes in.
            const uint32_t counter = entry + sr::counters + 2 * place;
            recomp::write_u16(rdram, counter, static_cast<uint16_t>(recomp::read_u16(rdram, counter) + 1));
        }
    }
    put(rdram, postrace_option_count, 0);
    // The running count doubles as the next free slot, so the options land in slots 0 to 2 in this
    // order. The number of them must match choice_count, which the cursor and the drawing use.
    for (const int32_t n : {text::choose_track, text::try_again, text::quit}) {
        const auto k = static_cast<uint32_t>(s32(rdram, postrace_option_count));
        recomp::write_u32(rdram, postrace_option_texts + 4 * k, game::menus::menu_text(rdram, n));
        put(rdram, postrace_option_count, static_cast<int32_t>(k) + 1);
    }
    // In this menu the word holds the stage and not a count: -1 while waiting and sliding in, 0
    // once the whoosh has played, 1 when the choices are open.
    put(rdram, menu_option_count, -1);
    for (const uint32_t word :
         {menu_flash_counter, menu_aux, menu_choice_timer, menu_option_cursor, menu_confirm_choice}) {
        put(rdram, word, 0);
    }
    // Makes the loop ignore the buttons on its first frame, so a press carried over from before
    // does not count.
    put(rdram, menu_input_delay, 1);
    recomp::call(menu_assetgroup_load, rdram, ctx, postrace_asset_group);
    recomp::call(menu_imagegroup_load, rdram, ctx, postrace_image_group);
    recomp::call(menu_racer_portraits, rdram, ctx);
    recomp::call(load_font, rdram, ctx, 2);
    recomp::call(transition_begin, rdram, ctx, menu_transition_in);
    recomp::call(music_voicelimit_set, rdram, ctx, results_music);
    recomp::call(music_play, rdram, ctx, results_music);
    recomp::call(music_fade, rdram, ctx, 128);
}

// (frame delta) -> 0, 258 (try again) or 260 (quit).
RECOMP_FUNC void menu_results_loop(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("menu_results_loop", game::vram::menu_results_loop);
    const int32_t delta = arg<int32_t>(ctx, 0);
    put(rdram, menu_flash_counter, (s32(rdram, menu_flash_counter) + delta) & 63);
    recomp::call(menu_input, rdram, ctx);
    // The buttons read as none while the delay is set; the loop clears it at the end of its first
    // frame of input.
    const uint32_t buttons =
        s32(rdram, menu_input_delay) != 0 ? 0u : recomp::read_u32(rdram, menu_input_pressed + 4 * menu_input_combined);
    const int32_t step = recomp::read_s16(rdram, menu_input_stick_y + 2 * menu_input_combined);
    // The arrival clock runs until the choices open and then stands still.
    if (s32(rdram, menu_option_count) < 1) {
        const int32_t frames = s32(rdram, menu_aux) + delta;
        put(rdram, menu_aux, frames);
        // The test for -1 lets the sound play once, as the stage is moved to 0 in the same step.
        if (frames >= arrived_after && s32(rdram, menu_option_count) == -1) {
            put(rdram, menu_option_count, 0);
            recomp::call(sound_play, rdram, ctx, sound_menu_whoosh, 0);
        }
        // The choices open by themselves at 60 frames if nobody has pressed a button sooner.
        if (frames >= choices_after) {
            put(rdram, menu_option_count, 1);
        }
    }
    // On the way out the menu is no longer drawn once the timer reaches 20, while the leave itself
    // waits for 31.
    if (s32(rdram, menu_choice_timer) < drawn_below) {
        if (s32(rdram, menu_option_count) < 1) {
            if (const int32_t frames = s32(rdram, menu_aux); frames >= slide_from) {
                // The fraction falls from 1 at frame 20 through 0.5 at frame 40 towards 0 at frame
                // 60, where the choices open and the branch below takes over with exactly 0.
                const float f = 1.0f - static_cast<float>(static_cast<double>(frames - slide_from) / 40.0);
                recomp::call(results_render, rdram, ctx, delta, f);
            }
        } else {
            recomp::call(results_render, rdram, ctx, delta, 0.0f);
        }
    }
    if (const int32_t timer = s32(rdram, menu_choice_timer); timer == 0) {
        int32_t sound = 0;
        // In stage 0 a confirm skips the rest of the slide. That press is used up here, so it
        // cannot also pick an option; in stage -1 presses do nothing.
        if (s32(rdram, menu_option_count) == 0) {
            if ((buttons & buttons_a_or_start) != 0) {
                put(rdram, menu_option_count, 1);
            }
        } else if (s32(rdram, menu_option_count) == 1) {
            sound = choices_input(rdram, ctx, buttons, step);
        }
        if (sound != 0) {
            recomp::call(sound_play, rdram, ctx, sound, 0);
        }
        put(rdram, menu_input_delay, 0);
    } else {
        // The timer starts from 1, set by start_leaving, so the leave takes about 30 frames.
        put(rdram, menu_choice_timer, timer + delta);
        if (timer + delta >= leave_after) {
            recomp::call(results_free, rdram, ctx);
            recomp::call(dialogue_close, rdram, ctx, pause_box);
            recomp::call(dialogue_clear, rdram, ctx, pause_box);
            // The cursor has stood still since the confirm, because no input is taken while the
            // timer runs, so it still names the choice made.
            const uint32_t chosen = recomp::read_u32(
                rdram, postrace_option_texts + 4 * static_cast<uint32_t>(s32(rdram, menu_option_cursor)));
            if (chosen == game::menus::menu_text(rdram, text::try_again)) {
                set_result(ctx, result_try_again);
                return;
            }
            if (chosen == game::menus::menu_text(rdram, text::choose_track)) {
                // Choosing a track is settled here and not by the menu mode: the level is
                // exchanged, the track select opened, and 0 returned.
                recomp::call(load_level_for_menu, rdram, ctx, -1, -1, 0);
                recomp::call(menu_init, rdram, ctx, track_select);
                set_result(ctx, 0);
                return;
            }
            // With the other two texts ruled out, quit is what remains.
            set_result(ctx, result_quit);
            return;
        }
    }
    set_result(ctx, 0);
}

// (frame delta, slide fraction: 1 off screen, 0 in place)
RECOMP_FUNC void results_render(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("results_render", game::vram::results_render);
    float f = arg<float>(ctx, 1);
    // Keeps the fraction within 0 to 1, so the alpha and the offsets worked out from it stay in
    // range.
    f = f < 0.0f ? 0.0f : f > 1.0f ? 1.0f : f;
    const int32_t o = game::menus::pal_console(rdram) ? 12 : 0;
    const int32_t n = s32(rdram, menu_player_count);
    // Four columns stand closer together than two or three so that they fit the width.
    const int32_t k_step = n == 4 ? 56 : 64;
    // Spreads the columns evenly around x 160: four players stand at 76, 132, 188 and 244, two at
    // 128 and 192.
    const auto column = [&](int32_t i) { return 160 - (n - 1) * (k_step / 2) + k_step * i; };
    const uint32_t settings = recomp::call<uint32_t>(get_settings, rdram, ctx);
    recomp::call(mtx_ortho, rdram, ctx, menu_dlist, menu_matrix);

    // The title does not slide but fades in, from alpha 0 at fraction 1 to 255 at 0.
    const int32_t title_alpha = do_trunc_w_s((1.0f - f) * 255.0f);
    recomp::call(set_text_font, rdram, ctx, 2);
    recomp::call(set_text_background_colour, rdram, ctx, 0, 0, 0, 0);
    recomp::call(set_text_colour, rdram, ctx, 255, 255, 255, 0, title_alpha);
    put(rdram, menu_text_alpha, title_alpha);
    recomp::call(draw_text, rdram, ctx, menu_dlist, text_centred, 34,
                 game::menus::menu_text(rdram, text::results_title), text_flags);
    // Put back to full, or text drawn later through this shared word would keep the title's fade.
    put(rdram, menu_text_alpha, 255);

    const int32_t flash = s32(rdram, menu_flash_counter);
    // Climbs from 128 to 252 in the first 32 steps and falls from 255 to 131 in the rest, so the
    // winner's portrait pulses while the others stay at 255.
    const int32_t winner_shade = flash < 32 ? 128 + 4 * flash : 383 - 4 * flash;
    // The portraits come down from above: y is -186 at fraction 1 and 54 when in place.
    const int32_t portrait_y = 54 - do_trunc_w_s(240.0f * f);
    for (int32_t i = 0; i < n; ++i) {
        const uint32_t entry = racer_entry(settings, i);
        const uint32_t character = recomp::read_u8(rdram, entry + sr::character);
        const int32_t l = recomp::read_u8(rdram, entry + sr::start_position) == 0 ? winner_shade : 255;
        recomp::call(texrect_draw, rdram, ctx, menu_dlist,
                     recomp::read_u32(rdram, character_portrait_lists + 4 * character), column(i) - 20, portrait_y, l,
                     l, l, 255);
    }

    // The tallies come in from the right, starting 320 beyond their place. The labels and the
    // counters both follow from this x, so they move together.
    const int32_t h = column(0) + do_trunc_w_s(320.0f * f);
    for (int32_t k = 0; k < places; ++k) {
        const uint32_t label = recomp::read_u32(rdram, place_labels + 4 * static_cast<uint32_t>(k));
        recomp::call(set_text_font, rdram, ctx, 0);
        // Each label is drawn twice, first in black 2 to the right and 2 lower as a shadow, then
        // in colour over it. The order matters, as the second must cover the first.
        recomp::call(set_text_colour, rdram, ctx, 0, 0, 0, 255, 255);
        recomp::call(draw_text, rdram, ctx, menu_dlist, h - 32, 108 + o + 17 * k, label, text_flags);
        recomp::call(set_text_colour, rdram, ctx, 255, 255, 192, 96, 255);
        recomp::call(draw_text, rdram, ctx, menu_dlist, h - 34, 106 + o + 17 * k, label, text_flags);
        // The text leaves its own render mode behind, so it is reset before the digit sprites are
        // drawn.
        recomp::call(rendermode_reset, rdram, ctx, menu_dlist);
        recomp::call(cam_set_sprite_anim_mode, rdram, ctx, 1);
        recomp::call(sprite_opaque, rdram, ctx, 0);
        // Less green with each place: 255, 191, 127, 63.
        game::menus::set_element_tint(rdram, 255, 255 - 64 * k, 255);
        for (int32_t i = 0; i < n; ++i) {
            int32_t count =
                recomp::read_u16(rdram, racer_entry(settings, i) + sr::counters + 2 * static_cast<uint32_t>(k));
            // Holds the number to the three digits draw_counter can show. The stored counter is
            // not changed.
            count = count > counter_limit ? counter_limit : count;
            // The counters are placed from the middle of the screen with y upwards, unlike the
            // text: x loses 160 and y is taken from 120, so the second row, at 121 on screen,
            // becomes -1.
            draw_counter(rdram, ctx, count, h + k_step * i - 160, 120 - (104 + 17 * k));
        }
        // The sprite modes and the tint are shared, so they are put back after each row, before
        // the next label or the box is drawn.
        recomp::call(cam_set_sprite_anim_mode, rdram, ctx, 0);
        recomp::call(sprite_opaque, rdram, ctx, 1);
        game::menus::set_element_tint(rdram, 255, 255, 255);
    }

    // The box is built afresh on each frame from the first frame of the choices, also while the
    // menu is leaving and still drawn.
    if (s32(rdram, menu_option_count) >= 1) {
        recomp::call(clear_dialogue_box_open_flag, rdram, ctx, pause_box);
        recomp::call(dialogue_clear, rdram, ctx, pause_box);
        // The box grows by 8 above and below for each choice: three choices give y 172 to 228,
        // moved down by 12 on PAL.
        recomp::call(set_current_dialogue_box_coords, rdram, ctx, pause_box, 80, 196 + o - 8 * choice_count, 240,
                     204 + o + 8 * choice_count);
        recomp::call(set_current_dialogue_background_colour, rdram, ctx, pause_box, 64, 64, 255, 0);
        recomp::call(set_dialogue_font, rdram, ctx, pause_box, 0);
        recomp::call(set_current_text_background_colour, rdram, ctx, pause_box, 0, 0, 0, 0);
        // The question takes the place of the choices in the same box, following the same word
        // that choices_input tests.
        if (s32(rdram, menu_confirm_choice) != 0) {
            game::menus::white_line(rdram, ctx, 0);
            game::menus::box_line(rdram, ctx, 4, game::menus::menu_text(rdram, text::quit_question), 1);
            game::menus::confirm_lines(rdram, ctx, 20, 36);
        } else {
            game::menus::choice_lines(rdram, ctx, postrace_option_texts, choice_count, s32(rdram, menu_option_cursor),
                                      4, 16);
        }
        recomp::call(open_dialogue_box, rdram, ctx, pause_box);
    }
}

// Called by the loop before it opens another menu or returns a result, so all three choices
// release the assets.
RECOMP_FUNC void results_free(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("results_free", game::vram::results_free);
    recomp::call(menu_assetgroup_free, rdram, ctx, postrace_asset_group);
    recomp::call(menu_unload_bigfont, rdram, ctx);
}

// Undoes the load of font 2 made in menu_results_init.
RECOMP_FUNC void menu_unload_bigfont(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("menu_unload_bigfont", game::vram::menu_unload_bigfont);
    recomp::call(unload_font, rdram, ctx, 2);
}
