// The audio options (MenuId 13): the sound mode, the effects and music volumes on two
// sliders, and with the music-test code the music test. Changes take effect at once and
// are not saved; the mode and the music-test number stay in the game's data between
// visits. B, or A on the last row, fades back to the options menu.
#include <cstdint>

#include "menu_internal.h"
#include "recomp/abi.h"
#include "recomp/memory.h"
#include "recompiled_funcs.h"

using recomp::arg;
using recomp::set_result;
using namespace game::data::menus;

namespace {

namespace item = game::records::menu_text_item;

// Runs a cursor menu whose settings act on the audio system as soon as they change. Init reads the
// current volumes and sets up four rows, or five with the music-test code. Each frame the loop
// steps the shared timer, draws through func_80084854, and takes input only while that timer is 0.
// menu_aux records which music is playing: -1 for the menu's own, otherwise the number of the test
// piece started. The volume code, the way out and soundoptions_free all rely on it to bring back
// the right music.
constexpr int32_t row_mode = 0;
constexpr int32_t row_effects = 1;
constexpr int32_t row_music = 2;
// With four rows, row 3 is the return row instead. Code that handles this row must also check that
// the option count is 5.
constexpr int32_t row_music_test = 3;
// Lines are numbered by their record in the game's data, not by cursor row, so the drawing code
// has to translate between them for the last two rows.
constexpr uint32_t line_return = 3;
constexpr uint32_t line_music_test = 6;
// The screen is drawn only while the choice timer lies strictly between these two bounds, so
// drawing ends some time before the menu is freed at -31.
constexpr int32_t drawn_above = -20;
constexpr int32_t drawn_below = 20;
constexpr int32_t left_after = -31;
constexpr int32_t menu_music = 24;
constexpr int32_t test_music_voices = 32;
constexpr int32_t sound_effects_test = 411;
constexpr int32_t dead_zone = 24;
constexpr int32_t volume_max = 256;
constexpr uint32_t music_test_code = 0x40;
constexpr int32_t slider_texture_asset = 68;
constexpr uint32_t slider_colour = 0xFFC040FF;
constexpr int32_t track_box = 7;

int32_t s32(const uint8_t* rdram, uint32_t at) { return recomp::read_s32(rdram, at); }
void put(uint8_t* rdram, uint32_t at, int32_t value) { recomp::write_s32(rdram, at, value); }
int32_t row_of(const uint8_t* rdram) { return recomp::read_s16(rdram, menu_item_cursor); }

uint32_t line(uint32_t k) { return sound_options_items + item::size * k; }

// Keeps a volume within 0 to 256, both ends included: 250 raised by 8 gives 256.
int32_t clamp_volume(int32_t v) { return v < 0 ? 0 : (v > volume_max ? volume_max : v); }

// The summed analogue x of the four players without its dead zone, in volume steps (an
// arithmetic shift, so a small push left still steps down by one).
int32_t analogue_step(int32_t s) {
    // Removes 24 from the push and then divides by four: a sum of 28 gives 1 and 27 gives 0, while
    // -25 already gives -1. Sums from -24 to 24 give 0, so a resting stick changes nothing.
    s = s < 0 ? (s + dead_zone < 0 ? s + dead_zone : 0) : (s - dead_zone > 0 ? s - dead_zone : 0);
    return s >> 2;
}

// Writes the music-test number over the first two digits of its line.
void write_music_test_number(uint8_t* rdram) {
    const uint32_t text = recomp::read_u32(rdram, music_test_label);
    if (text == 0) {
        return;
    }
    // The number is always written as two digits, 7 as 07, so the line still holds digits for the
    // next frame's search to find.
    const int32_t number = s32(rdram, sound_options_music_test);
    for (uint32_t at = text;; ++at) {
        const uint8_t c = recomp::read_u8(rdram, at);
        if (c == 0) {
            return;
        }
        // Only the first digit found is the start of the number; the function returns after
        // writing there, leaving the rest of the line alone.
        if (c >= '0' && c <= '9') {
            recomp::write_u8(rdram, at, static_cast<uint8_t>('0' + number / 10));
            // A digit at the very end keeps the text's terminating zero.
            if (recomp::read_u8(rdram, at + 1) != 0) {
                recomp::write_u8(rdram, at + 1, static_cast<uint8_t>('0' + number % 10));
            }
            return;
        }
    }
}

void start_menu_music(uint8_t* rdram, recomp_context* ctx) {
    recomp::call(music_voicelimit_set, rdram, ctx, menu_music);
    recomp::call(music_play, rdram, ctx, menu_music);
}

// Row 2: the music volume; a volume raised from 0 brings back the music it stopped.
void change_music_volume(uint8_t* rdram, recomp_context* ctx, int32_t step) {
    const int32_t volume = clamp_volume(s32(rdram, sound_options_music_volume) + step);
    // The clamped value is stored for the slider and handed to the audio system together, so the
    // knob and the sound agree.
    put(rdram, sound_options_music_volume, volume);
    recomp::call(music_volume_config_set, rdram, ctx, volume);
    // As long as music is playing, the new volume is all that is needed. Starting it again here
    // would restart the piece on every slider step.
    if (recomp::call<int32_t>(music_is_playing, rdram, ctx) != 0) {
        return;
    }
    recomp::call(music_change_on, rdram, ctx);
    // Below 0 no test piece has been started on this visit, so the menu's music returns and
    // changes are switched off again. Otherwise the number shown on the music-test row is played,
    // and changes stay on as they do after a test piece is started.
    if (s32(rdram, menu_aux) < 0) {
        start_menu_music(rdram, ctx);
        recomp::call(music_change_off, rdram, ctx);
    } else {
        recomp::call(music_play, rdram, ctx, s32(rdram, sound_options_music_test) & 0xFF);
    }
}

// Row 3 of five: the music test; returns the sound to request (0 for none).
int32_t music_test_input(uint8_t* rdram, recomp_context* ctx, int32_t x, uint32_t buttons) {
    const int32_t number = s32(rdram, sound_options_music_test);
    // The number stops at 0 and at the sequence count minus one, without wrapping: with 40
    // sequences it stays at 39. Moving it only changes the selection; the music changes when A or
    // Start is pressed.
    if (x < 0 && number >= 1) {
        put(rdram, sound_options_music_test, number - 1);
        return sound_menu_move;
    }
    if (x > 0 && number < recomp::call<int32_t>(music_sequence_count, rdram, ctx) - 1) {
        put(rdram, sound_options_music_test, number + 1);
        return sound_menu_move;
    }
    if ((buttons & buttons_a_or_start) != 0) {
        // Changes are enabled and the voice limit set before the new piece is requested.
        recomp::call(music_change_on, rdram, ctx);
        recomp::call(music_voicelimit_set, rdram, ctx, menu_music);
        recomp::call(music_play, rdram, ctx, number & 0xFF);
        // From here on menu_aux is 0 or above, which tells the exit and soundoptions_free that the
        // menu's music has been replaced.
        put(rdram, menu_aux, number);
    }
    return 0;
}

// One frame's input; returns the sound to request (0 for none).
int32_t take_input(uint8_t* rdram, recomp_context* ctx) {
    // Each test below returns, so a frame carries out one action at most. Leaving comes first,
    // then moving the cursor, then changing the row's value.
    const auto [buttons, x, y] = game::menus::read_players_input(rdram, ctx);
    int32_t analogue = 0;
    for (uint32_t p = 0; p < menu_players; ++p) {
        analogue += recomp::call<int32_t>(input_clamp_stick_x, rdram, ctx, p);
    }
    const int32_t step = analogue_step(analogue);
    const int32_t row = row_of(rdram);
    const int32_t rows = s32(rdram, menu_option_count);
    // A or Start leaves only on the last row, which is row 3 or row 4 depending on the option
    // count. The timer set to -1 shuts out further input from the next frame on.
    if ((buttons & button_b) != 0 || ((buttons & buttons_a_or_start) != 0 && row + 1 == rows)) {
        put(rdram, menu_choice_timer, -1);
        recomp::call(transition_begin, rdram, ctx, menu_transition_out);
        // A test piece is faded out along with the screen, because soundoptions_free will start
        // the menu's music in its place. The menu's own music is left playing.
        if (s32(rdram, menu_aux) >= 0) {
            recomp::call(music_fade, rdram, ctx, -128);
        }
        return sound_menu_back;
    }
    // The cursor stops at the first and last rows instead of wrapping, and moves by one row for
    // each accepted input.
    if (y < 0 && row < rows - 1) {
        recomp::write_s16(rdram, menu_item_cursor, static_cast<int16_t>(row + 1));
        return sound_menu_move;
    }
    if (y > 0 && row > 0) {
        recomp::write_s16(rdram, menu_item_cursor, static_cast<int16_t>(row - 1));
        return sound_menu_move;
    }
    if (row == row_mode && x != 0) {
        int32_t mode = s32(rdram, sound_options_mode) + (x < 0 ? -1 : 1);
        // The mode wraps among 0, 1 and 2: left from 0 gives 2 and right from 2 gives 0.
        mode = mode < 0 ? 2 : (mode > 2 ? 0 : mode);
        put(rdram, sound_options_mode, mode);
        recomp::call(set_stereo_pan_mode, rdram, ctx, mode);
        return sound_menu_move;
    }
    if (row == row_effects && step != 0) {
        const int32_t volume = clamp_volume(s32(rdram, sound_options_sfx_volume) + step);
        put(rdram, sound_options_sfx_volume, volume);
        recomp::call(sndp_set_global_volume, rdram, ctx, volume);
        // No menu sound is requested for a volume step; on this row the loop keeps a test sound
        // going, by which the new level can be heard.
        return 0;
    }
    if (row == row_music && step != 0) {
        change_music_volume(rdram, ctx, step);
        return 0;
    }
    if (row == row_music_test && rows == 5) {
        return music_test_input(rdram, ctx, x, buttons);
    }
    return 0;
}

} // namespace

RECOMP_FUNC void menu_audio_options_init(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("menu_audio_options_init", game::vram::menu_audio_options_init);
    recomp::write_s16(rdram, menu_item_cursor, 0);
    put(rdram, menu_flash_counter, 0);
    put(rdram, menu_choice_timer, 0);
    // A handle of 0 means no test sound is held. It must be cleared before the loop runs, which
    // would otherwise try to stop a stale handle.
    recomp::write_u32(rdram, sound_options_test_sound, 0);
    put(rdram, menu_aux, -1);
    recomp::call(menu_assetgroup_load, rdram, ctx, audio_options_assets);
    recomp::call(menu_imagegroup_load, rdram, ctx, audio_options_images);
    recomp::call(menu_init_arrow_textures, rdram, ctx);
    recomp::call(transition_begin, rdram, ctx, menu_transition_in);
    recomp::call(func_8007FFEC, rdram, ctx, 2);
    // The sliders start from the volumes in force, so opening the menu changes neither of them.
    put(rdram, sound_options_music_volume, recomp::call<int32_t>(music_volume_config, rdram, ctx));
    put(rdram, sound_options_sfx_volume, recomp::call<int32_t>(sndp_get_global_volume, rdram, ctx));
    if ((recomp::read_u32(rdram, magic_code_flags) & music_test_code) == 0) {
        recomp::write_u32(rdram, line(line_music_test) + item::text, 0);
        recomp::write_s16(rdram, line(line_return) + item::y, 192);
        put(rdram, menu_option_count, 4);
    } else {
        recomp::write_u32(rdram, line(line_music_test) + item::text, recomp::read_u32(rdram, music_test_label));
        recomp::write_s16(rdram, line(line_return) + item::y, 212);
        recomp::call(music_voicelimit_set, rdram, ctx, test_music_voices);
        put(rdram, menu_option_count, 5);
    }
    recomp::call(load_font, rdram, ctx, 2);
}

// (frame delta) -> 0.
RECOMP_FUNC void menu_audio_options_loop(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("menu_audio_options_loop", game::vram::menu_audio_options_loop);
    const int32_t delta = arg<int32_t>(ctx, 0);
    // Input is judged on this stepped value. A choice made further down changes the stored timer
    // but not this copy.
    const int32_t timer = game::menus::step_flash_and_timer(rdram, delta);
    if (timer > drawn_above && timer < drawn_below) {
        recomp::call(func_80084854, rdram, ctx, delta);
    }
    if (s32(rdram, menu_input_delay) == 0 && timer == 0) {
        const int32_t request = take_input(rdram, ctx);
        const uint32_t handle = recomp::read_u32(rdram, sound_options_test_sound);
        // The row is read again after the input, so a move off the effects row stops the test
        // sound in the same frame. While the cursor stays there, a new sound starts whenever the
        // handle is 0. Once the menu is fading out this block no longer runs, and a sound still
        // held is stopped by soundoptions_free.
        if (row_of(rdram) == row_effects) {
            if (handle == 0) {
                recomp::call(sound_play, rdram, ctx, sound_effects_test, sound_options_test_sound);
            }
        } else if (handle != 0) {
            recomp::call(sndp_stop, rdram, ctx, handle);
        }
        if (request != 0) {
            recomp::call(sound_play, rdram, ctx, request, 0);
        }
    }
    // Reads the stored timer afresh. The menu's assets and font are released before the next menu
    // is set up, and the input delay is cleared only if this menu stays.
    if (s32(rdram, menu_choice_timer) <= left_after) {
        recomp::call(soundoptions_free, rdram, ctx);
        recomp::call(menu_init, rdram, ctx, 12);
    } else {
        put(rdram, menu_input_delay, 0);
    }
    set_result(ctx, 0);
}

// (frame delta, unused): the sliders, their knobs and the lines.
RECOMP_FUNC void func_80084854(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("func_80084854", game::vram::func_80084854);
    // The number and the mode's label are put into the game's text data first, so that the line
    // loop further down draws this frame's values.
    write_music_test_number(rdram);
    const int32_t pulse = game::menus::highlight_pulse(rdram);
    const auto mode = static_cast<uint32_t>(s32(rdram, sound_options_mode));
    recomp::write_u32(rdram, line(0) + item::text,
                      recomp::read_u32(rdram, sound_mode_labels + 4 * (mode < 3 ? mode : 0)));
    recomp::call(mtx_ortho, rdram, ctx, menu_dlist, menu_matrix);
    const int32_t y0 = game::menus::pal_console(rdram) ? 101 : 113;
    const uint32_t texture = recomp::read_u32(rdram, menu_asset_ptrs + 4 * slider_texture_asset);
    // The two bars sit 40 units apart: their tops are 7 and -33, or 19 and -21 on a PAL console.
    for (const int32_t top : {120 - y0, 80 - y0}) {
        recomp::call(func_80080580, rdram, ctx, 0, -72, top, 144, 14, 6, 4, slider_colour, texture);
    }
    recomp::call(func_80080BC8, rdram, ctx, menu_dlist);
    recomp::call(dialogue_clear, rdram, ctx, track_box);
    recomp::call(set_current_dialogue_background_colour, rdram, ctx, track_box, 0, 0, 0, 255);
    // Each slot runs from x 94 to 226 and is six pixels high, with the effects at 117 and the
    // music at 157. They are drawn ahead of the knobs, which must lie on top.
    for (const int32_t y : {117, 157}) {
        recomp::call(set_current_dialogue_box_coords, rdram, ctx, track_box, 94, y, 226, y + 6);
        recomp::call(render_dialogue_box, rdram, ctx, menu_dlist, 0, 0, track_box);
    }
    // Half the volume plus 96 places the knob: 0 gives 96, 128 gives 160 and 256 gives 224, which
    // leaves two pixels of the slot's range at either end.
    recomp::call(texrect_draw, rdram, ctx, menu_dlist, menu_arrow_knob, s32(rdram, sound_options_sfx_volume) / 2 + 96,
                 120, 255, 255, 255, 255);
    recomp::call(texrect_draw, rdram, ctx, menu_dlist, menu_arrow_knob, s32(rdram, sound_options_music_volume) / 2 + 96,
                 160, 255, 255, 255, 255);
    recomp::call(rendermode_reset, rdram, ctx, menu_dlist);
    recomp::call(set_text_background_colour, rdram, ctx, 0, 0, 0, 0);
    const int32_t row = row_of(rdram);
    uint32_t highlighted = static_cast<uint32_t>(row);
    if (s32(rdram, menu_option_count) == 5 && row >= row_music_test) {
        highlighted = row == row_music_test ? line_music_test : line_return;
    }
    if (recomp::read_u32(rdram, line(0) + item::text) == 0) {
        return;
    }
    // Line 6 is the last record of the menu: whatever follows it in the game's data is
    // not a line.
    for (uint32_t k = 0; k < sound_options_lines; ++k) {
        const uint32_t at = line(k);
        recomp::call(set_text_font, rdram, ctx, recomp::read_u8(rdram, at + item::font));
        if (k == highlighted) {
            // The highlighted line is white with the pulse as its fourth colour value, replacing
            // the colours and opacity of its record.
            recomp::call(set_text_colour, rdram, ctx, 255, 255, 255, pulse, 255);
        } else {
            recomp::call(set_text_colour, rdram, ctx, recomp::read_u8(rdram, at + item::colour),
                         recomp::read_u8(rdram, at + item::colour + 1), recomp::read_u8(rdram, at + item::colour + 2),
                         recomp::read_u8(rdram, at + item::colour + 3), recomp::read_u8(rdram, at + item::opacity));
        }
        recomp::call(draw_text, rdram, ctx, menu_dlist, int32_t{recomp::read_s16(rdram, at + item::x)},
                     int32_t{recomp::read_s16(rdram, at + item::y)}, recomp::read_u32(rdram, at + item::text),
                     int32_t{recomp::read_s16(rdram, at + item::alignment)});
        // The count is compared first, so the text pointer beyond the last record is never read.
        // An empty pointer ends the list early, as when the music test is absent.
        if (k + 1 == sound_options_lines || recomp::read_u32(rdram, line(k + 1) + item::text) == 0) {
            break;
        }
    }
}

RECOMP_FUNC void soundoptions_free(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("soundoptions_free", game::vram::soundoptions_free);
    // Covers leaving from the effects row, where the test sound may still be held when the fade
    // begins.
    if (const uint32_t handle = recomp::read_u32(rdram, sound_options_test_sound); handle != 0) {
        recomp::call(sndp_stop, rdram, ctx, handle);
    }
    // Needed only if a test piece took over: the menu's music is started, faded with 256 after the
    // exit's -128, and changes are switched off again. Otherwise the menu's music was never
    // replaced and is not restarted.
    if (s32(rdram, menu_aux) >= 0) {
        start_menu_music(rdram, ctx);
        recomp::call(music_fade, rdram, ctx, 256);
        recomp::call(music_change_off, rdram, ctx);
    }
    recomp::call(menu_assetgroup_free, rdram, ctx, audio_options_assets);
    recomp::call(unload_font, rdram, ctx, 2);
}
