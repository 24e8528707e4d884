// The logos screen (MenuId 1) and the title screen (MenuId 0): an outlined line of text
// over the first level scene, then the attract scenes of the title with their intro
// captions, the growing logo with its voices and music dip, and the two options.
#include <cstdint>

#include "menu_internal.h"
#include "recomp/abi.h"
#include "recomp/memory.h"
#include "recomp/mips.h"
#include "recompiled_funcs.h"

using recomp::arg;
using recomp::set_result;
using namespace game::data::menus;

namespace {

namespace caption = game::records::title_caption;
namespace trail = game::records::title_trail_entry;

// Runs the logos screen and then the title screen, one frame per loop call. The logos loop counts
// down in seconds, applies the saved settings and opens the title menu. The title loop draws,
// advances the attract scenes, then the logo, voices and music, and last reads the input; a choice
// starts a timer, and leave_title runs once that timer has let the fade play. title_logo_timer
// ties these together: 0 shows the intro captions, 1 to 31 grows the logo, and 32 means it has
// landed. The state lies in rdram, with menu_option_count and menu_aux reused for the title's own
// counts.
constexpr int32_t unset = 0x8000;
constexpr int32_t centred = -0x8000;
constexpr int32_t align_centre = 12;
constexpr int32_t logo_landed = 32;
constexpr int32_t intro_over = 10;
constexpr int32_t trail_capacity = 4;
// Marks the end of the scene list in an entry's level byte, while timed_scene stands in the second
// byte of an entry that runs on the timer.
constexpr int8_t list_end = -1;
constexpr int8_t timed_scene = -2;
// Scene lengths are in the units of the frame delta: 600 is 10 seconds at 60 a second and 12 on
// PAL at 50.
constexpr int16_t first_scene_frames = 600;
constexpr int16_t later_scene_frames = 1500;
constexpr int16_t scene_fade_frames = 60;
constexpr int32_t scene_list_stride = 3;
constexpr int32_t character_select = 3;
constexpr int32_t options_menu = 12;
constexpr int32_t stage_level = 22;
constexpr int32_t options_level = 39;
constexpr uint32_t logo_shake_sound = 17;
constexpr uint32_t first_voice = 261;
constexpr uint32_t second_voice = 262;
constexpr float voices_over = 6.0f;

int32_t s32(const uint8_t* rdram, uint32_t at) { return recomp::read_s32(rdram, at); }
void put(uint8_t* rdram, uint32_t at, int32_t value) { recomp::write_s32(rdram, at, value); }

// Turns a frame delta into seconds: a delta of 2 is 1/30 on NTSC and 1/25 on PAL.
float frame_seconds(const uint8_t* rdram, int32_t delta) {
    return static_cast<float>(delta) / (game::menus::pal_console(rdram) ? 50.0f : 60.0f);
}

// The scene list's entry at byte offset `index`: level, second and third argument.
int8_t scene_byte(const uint8_t* rdram, int32_t index, uint32_t k) {
    // The bytes are read as signed, since the list's markers are negative. The offset goes up in
    // steps of three, one step per scene.
    return recomp::read_s8(rdram, recomp::read_u32(rdram, title_demo_table) + static_cast<uint32_t>(index) + k);
}

// Compares the level, not the position in the list, so a later entry with the same level as the
// first also counts as the first scene.
bool on_first_scene(const uint8_t* rdram) {
    return scene_byte(rdram, s32(rdram, title_demo_index), 0) == scene_byte(rdram, 0, 0);
}

// Loads the scene at title_demo_index; a timed scene runs `timed_frames`.
void load_scene(uint8_t* rdram, recomp_context* ctx, int16_t timed_frames) {
    const int32_t index = s32(rdram, title_demo_index);
    int8_t second = scene_byte(rdram, index, 1);
    // A timer of 0 means that the scene has no time limit; scene_timer then never reports it as
    // over.
    recomp::write_s16(rdram, title_demo_timer, 0);
    // The marker is not a real argument, so it is replaced by 0 before the level is loaded.
    if (second == timed_scene) {
        second = 0;
        recomp::write_s16(rdram, title_demo_timer, timed_frames);
    }
    recomp::call(load_level_for_menu, rdram, ctx, scene_byte(rdram, index, 0), second,
                 scene_byte(rdram, index, 2));
}

// Puts the captions back to their first step with an empty trail. Also clears menu_aux, which
// scene_timer uses to add up the time spent on the first scene.
void reset_intro(uint8_t* rdram) {
    put(rdram, title_intro_step, 0);
    recomp::write_f32(rdram, title_intro_clock, 0.0f);
    put(rdram, title_intro_clock + 4, 0);
    put(rdram, title_trail_count, 0);
    put(rdram, menu_aux, 0);
}

void draw_centred_text(uint8_t* rdram, recomp_context* ctx, int32_t x, int32_t y, uint32_t text) {
    recomp::call(draw_text, rdram, ctx, menu_dlist, x, y, text, align_centre);
}

// One frame of the scene timer; true when a timed scene has run out.
bool scene_timer(uint8_t* rdram, recomp_context* ctx, int32_t delta) {
    if (on_first_scene(rdram)) {
        put(rdram, menu_aux, s32(rdram, menu_aux) + delta);
    }
    const int32_t timer = recomp::read_s16(rdram, title_demo_timer);
    if (timer < 1) {
        recomp::write_s16(rdram, title_demo_timer, 0);
        return false;
    }
    const int32_t left = timer - delta;
    recomp::write_s16(rdram, title_demo_timer, static_cast<int16_t>(left));
    // True on the one frame in which the timer crosses 60, so the fade starts once: from 61 with a
    // delta of 2 it falls to 59, and the next frame already begins below the limit.
    if (timer >= scene_fade_frames && left < scene_fade_frames) {
        recomp::call(music_fade, rdram, ctx, -768);
        recomp::call(transition_begin, rdram, ctx, title_scene_fade);
    }
    // The end is reported on a single frame, because the next call finds the timer below 1, resets
    // it to 0 and returns false.
    return left < 1;
}

void next_scene(uint8_t* rdram, recomp_context* ctx) {
    int32_t index = s32(rdram, title_demo_index) + scene_list_stride;
    // The marker sits in the level byte of the entry after the last scene, and reaching it wraps
    // to the start of the list.
    if (scene_byte(rdram, index, 0) == list_end) {
        index = 0;
    }
    put(rdram, title_demo_index, index);
    // If nobody has pressed a button during the intro, the first change of scene starts the logo
    // instead.
    if (s32(rdram, title_logo_timer) == 0) {
        put(rdram, title_logo_timer, 1);
    }
    // Reads title_demo_index, so the new index has to be stored first. On coming round again the
    // first scene gets the longer time as well.
    load_scene(rdram, ctx, later_scene_frames);
    if (on_first_scene(rdram)) {
        reset_intro(rdram);
    }
}

void logo_and_voices(uint8_t* rdram, recomp_context* ctx, int32_t delta, float seconds, uint32_t camera) {
    const int32_t timer = s32(rdram, title_logo_timer);
    if (timer >= 1 && timer < logo_landed) {
        // The timer holds 1 on the first frame of growth, so the sound plays once.
        if (timer == 1) {
            recomp::call(sound_play, rdram, ctx, sound_menu_whoosh, 0);
        }
        // The timer is held at exactly 32 whatever the delta, because the code below and
        // render_title_screen test for that value.
        if (timer + delta >= logo_landed) {
            put(rdram, title_logo_timer, logo_landed);
            recomp::write_f32(rdram, camera + game::records::camera::shake, 8.0f);
            recomp::call(sound_play, rdram, ctx, logo_shake_sound, 0);
        } else {
            put(rdram, title_logo_timer, timer + delta);
        }
        // The voice clock does not run on the landing frame; it starts on the next one.
        return;
    }
    float clock = recomp::read_f32(rdram, title_logo_clock);
    // Once the clock reaches six seconds it stops, still holding that value, which music_dip goes
    // on reading.
    if (timer != logo_landed || !(clock < voices_over)) {
        return;
    }
    clock += seconds;
    recomp::write_f32(rdram, title_logo_clock, clock);
    // Counts the voices already played. Each voice needs its own count, so it plays once, and the
    // second cannot come before the first.
    const int32_t stage = s32(rdram, menu_option_count);
    if (clock > recomp::read_f32(rdram, title_first_voice) && stage == 0) {
        recomp::call(sound_play, rdram, ctx, first_voice, 0);
        put(rdram, menu_option_count, 1);
    } else if (clock > recomp::read_f32(rdram, title_second_voice) && stage == 1) {
        recomp::call(sound_play, rdram, ctx, second_voice, 0);
        put(rdram, menu_option_count, 2);
    }
}

// The music dips under the landing logo and its voices, then comes back.
void music_dip(uint8_t* rdram, recomp_context* ctx) {
    const float clock = recomp::read_f32(rdram, title_logo_clock);
    // Until the logo has landed the clock is 0 and the music volume is left alone.
    if (!(clock > 0.0f)) {
        return;
    }
    const int32_t v = s32(rdram, trackmenu_music_volume);
    int32_t volume = v;
    // The pieces meet at half volume. With a stored volume of 100, the clock at 0.25 gives 75,
    // from 0.5 to 4.5 gives 50, and at 4.75 gives 75 again; from 5 seconds on the stored volume is
    // set.
    if (clock < 0.5f) {
        volume = do_trunc_w_d((1.0 - static_cast<double>(clock)) * v);
    } else if (clock < 4.5f) {
        volume = v >> 1;
    } else if (clock < 5.0f) {
        volume = do_trunc_w_d((static_cast<double>(clock) - 4.0) * v);
    }
    recomp::call(music_volume_set, rdram, ctx, static_cast<uint32_t>(volume) & 0xFF);
}

void title_input(uint8_t* rdram, recomp_context* ctx) {
    const uint32_t all = recomp::read_u32(rdram, menu_input_pressed + 4 * menu_input_combined);
    // During the intro a press only brings in the logo. Returning here keeps the same press from
    // also choosing an option.
    if (s32(rdram, title_logo_timer) == 0) {
        if ((all & buttons_a_or_start) != 0) {
            put(rdram, title_logo_timer, 1);
        }
        return;
    }
    // Once a choice is made, or while a controller is missing, neither the options nor the buttons
    // respond.
    if (s32(rdram, menu_choice_timer) != 0 || recomp::call<int32_t>(is_controller_missing, rdram, ctx) != 0) {
        return;
    }
    const int32_t step = recomp::read_s16(rdram, menu_input_stick_y + 2 * menu_input_combined);
    const int32_t option = s32(rdram, title_option);
    int32_t chosen = option;
    // Two options, 0 and 1: a negative step goes down to 1, a positive one up to 0, with no
    // wrapping.
    if (step < 0 && option < 1) {
        chosen = option + 1;
    } else if (step > 0 && option >= 1) {
        chosen = option - 1;
    }
    if (chosen != option) {
        put(rdram, title_option, chosen);
        recomp::call(sound_play, rdram, ctx, sound_menu_move, 0);
    }
    if ((all & buttons_a_or_start) == 0) {
        return;
    }
    // Looks for whoever pressed, from the highest controller down: if 1 and 2 press together, 2 is
    // taken. Controller 0 is what remains when none of the others pressed.
    int32_t controller = 3;
    while (controller > 0 && (recomp::read_u32(rdram, menu_input_pressed + 4 * static_cast<uint32_t>(controller)) &
                              buttons_a_or_start) == 0) {
        --controller;
    }
    recomp::call(titlescreen_controller_assign, rdram, ctx, controller);
    // Starting this timer locks the input, stops the scene changes and begins the wait that ends
    // in leave_title.
    put(rdram, menu_choice_timer, 1);
    recomp::call(transition_begin, rdram, ctx, menu_transition_out);
    recomp::call(enable_new_screen_transitions, rdram, ctx);
    recomp::call(sound_play, rdram, ctx, sound_menu_chosen, 0);
}

void leave_title(uint8_t* rdram, recomp_context* ctx) {
    // Undoes the title's setup before another level and menu are loaded.
    recomp::call(titlescreen_free, rdram, ctx);
    recomp::call(disable_new_screen_transitions, rdram, ctx);
    // Option 0 leads to the character select, the other one to the options menu. In both cases the
    // level is loaded before its menu is initialised.
    if (s32(rdram, title_option) == 0) {
        recomp::call(load_level_for_menu, rdram, ctx, stage_level, -1,
                     game::menus::stage_variant(rdram, ctx));
        recomp::call(charselect_prev, rdram, ctx, 0, 0);
        recomp::call(menu_init, rdram, ctx, character_select);
    } else {
        put(rdram, menu_selection, 0);
        recomp::call(load_level_for_menu, rdram, ctx, options_level, -1, 0);
        recomp::call(menu_init, rdram, ctx, options_menu);
    }
}

// Linear from (fx, fy) to (tx, ty) by p, truncated.
void between(float fx, float fy, float tx, float ty, float p, int32_t& x, int32_t& y) {
    // With p at 0 the result is the first point and at 1 the second; going from 100 to 200, a p of
    // 0.25 gives 125.
    x = do_trunc_w_s(fx + (tx - fx) * p);
    y = do_trunc_w_s(fy + (ty - fy) * p);
}

void draw_trail(uint8_t* rdram, recomp_context* ctx) {
    int32_t count = s32(rdram, title_trail_count);
    // Limits the loop to the four entries of the trail even if the stored count is out of range.
    count = count < 0 ? 0 : (count > trail_capacity ? trail_capacity : count);
    for (int32_t i = 0; i < count;) {
        const uint32_t entry = title_trail + trail::size * static_cast<uint32_t>(i);
        const int32_t age = s32(rdram, entry + trail::age);
        // Each colour is five bytes, red, green, blue, blend and opacity, picked by age; the mask
        // keeps the lookup inside four colours.
        const uint32_t colour = title_trail_colours + 5 * static_cast<uint32_t>(age & 3);
        recomp::call(set_text_colour, rdram, ctx, recomp::read_u8(rdram, colour), recomp::read_u8(rdram, colour + 1),
                     recomp::read_u8(rdram, colour + 2), recomp::read_u8(rdram, colour + 3),
                     recomp::read_u8(rdram, colour + 4));
        draw_centred_text(rdram, ctx, recomp::read_s16(rdram, entry + trail::x),
                          recomp::read_s16(rdram, entry + trail::y), recomp::read_u32(rdram, entry + trail::text));
        put(rdram, entry + trail::age, age + 1);
        // An entry is drawn at ages 0 to 3, once per call whatever the frame delta, and then
        // dropped.
        if (age + 1 < trail_capacity) {
            ++i;
            continue;
        }
        // The later entries move down one place. The index stays where it is, because the next
        // entry now lies at i.
        for (int32_t k = i; k + 1 < count; ++k) {
            const uint32_t to = title_trail + trail::size * static_cast<uint32_t>(k);
            for (uint32_t w = 0; w < trail::size; w += 4) {
                recomp::write_u32(rdram, to + w, recomp::read_u32(rdram, to + trail::size + w));
            }
        }
        --count;
        put(rdram, title_trail_count, count);
    }
}

} // namespace

RECOMP_FUNC void menu_logos_screen_init(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("menu_logos_screen_init", game::vram::menu_logos_screen_init);
    // On this screen the timer serves as a flag that the fade out has not begun.
    put(rdram, menu_choice_timer, 0);
    // Counted in seconds. The text first appears at 8.5, so the scene runs alone for the first 7.5
    // seconds.
    recomp::write_f32(rdram, logos_timer, 16.0f);
    recomp::call(bgdraw_fillcolour, rdram, ctx, 0, 0, 0);
    if (game::menus::pal_console(rdram)) {
        recomp::call(viewport_menu_set, rdram, ctx, 0, 0, 38, 320, 224);
        recomp::call(set_viewport_properties, rdram, ctx, 0, unset, unset, 320, 284);
    } else {
        recomp::call(viewport_menu_set, rdram, ctx, 0, 0, 40, 320, 196);
        recomp::call(set_viewport_properties, rdram, ctx, 0, unset, unset, 320, 240);
    }
    recomp::call(copy_viewports_to_stack, rdram, ctx);
    recomp::call(camEnableUserView, rdram, ctx, 0, 1);
}

// (frame delta) -> 0.
RECOMP_FUNC void menu_logo_screen_loop(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("menu_logo_screen_loop", game::vram::menu_logo_screen_loop);
    const int32_t delta = arg<int32_t>(ctx, 0);
    const bool pal = game::menus::pal_console(rdram);
    const float threshold = recomp::read_f32(rdram, pal ? logos_fade_pal : logos_fade_ntsc);
    const int32_t offset = pal ? 26 : 0;
    const float step = frame_seconds(rdram, delta);
    float timer = recomp::read_f32(rdram, logos_timer);
    // The flag set here stops the fade from being started again on every later frame below the
    // threshold.
    if (timer < threshold && s32(rdram, menu_choice_timer) == 0) {
        recomp::call(transition_begin, rdram, ctx, logos_fade_out);
        put(rdram, menu_choice_timer, 1);
    }
    timer -= step;
    recomp::write_f32(rdram, logos_timer, timer);
    if (timer <= 0.0f) {
        // The user view and viewport set up by menu_logos_screen_init are given back before the
        // title menu starts, and the saved settings are applied first because they also load the
        // menu text.
        recomp::call(camDisableUserView, rdram, ctx, 0, 0);
        recomp::call(set_viewport_properties, rdram, ctx, 0, unset, unset, unset, unset);
        recomp::call(init_title_screen_variables, rdram, ctx);
        recomp::call(menu_init, rdram, ctx, 0);
    }
    const double t = timer;
    if (t < 8.5) {
        const int32_t y = 212 + offset;
        recomp::call(set_text_font, rdram, ctx, 1);
        recomp::call(set_text_background_colour, rdram, ctx, 0, 0, 0, 0);
        int32_t outline = 0;
        // The timer runs down, so the outline grows from 8.0 to 7.5 and shrinks again to nothing
        // at 7.0; each half is the distance from its outer end times a factor read from rdram.
        if (t >= 8.0) {
            outline = 0;
        } else if (t >= 7.5) {
            outline = do_trunc_w_d((8.0 - t) * recomp::read_f64(rdram, logos_outline_in));
        } else if (t >= 7.0) {
            outline = do_trunc_w_d((t - 7.0) * recomp::read_f64(rdram, logos_outline_out));
        }
        if (outline != 0) {
            // The outline is four copies of the text, each one pixel off to a side, drawn before
            // the text itself so that it lies on top.
            recomp::call(set_text_colour, rdram, ctx, 255, 255, 0, 255, outline);
            draw_centred_text(rdram, ctx, 159, y, logos_text);
            draw_centred_text(rdram, ctx, 161, y, logos_text);
            draw_centred_text(rdram, ctx, centred, y - 1, logos_text);
            draw_centred_text(rdram, ctx, centred, y + 1, logos_text);
        }
        // The text fades in between 8.5 and 8.0 seconds left and is fully opaque from then on.
        const int32_t opacity = t > 8.0 ? do_trunc_w_d((8.5 - t) * recomp::read_f64(rdram, logos_text_fade)) : 255;
        recomp::call(set_text_colour, rdram, ctx, 255, 255, 255, 255, opacity);
        draw_centred_text(rdram, ctx, centred, y, logos_text);
    }
    set_result(ctx, 0);
}

// Applies the saved settings word once the logos are over.
RECOMP_FUNC void init_title_screen_variables(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("init_title_screen_variables", game::vram::init_title_screen_variables);
    const uint32_t settings = recomp::read_u32(rdram, eeprom_settings_low);
    if ((settings & 0x2) != 0) {
        recomp::call(set_magic_code_flags, rdram, ctx, 2);
    }
    // All twenty bits from 4 to 23 have to be set; a single one missing fails the test.
    if ((settings & 0xFFFFF0) == 0xFFFFF0) {
        recomp::call(set_magic_code_flags, rdram, ctx, 1);
    }
    put(rdram, menu_second_adventure, static_cast<int32_t>(settings & 1));
    // Subtitles are only switched off here; when the bit is set, their current setting is left as
    // it is.
    if ((settings & eeprom_subtitles) == 0) {
        recomp::call(set_subtitles, rdram, ctx, 0);
    }
    recomp::call(load_menu_text, rdram, ctx, recomp::call<int32_t>(get_language, rdram, ctx));
}

RECOMP_FUNC void menu_title_screen_init(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("menu_title_screen_init", game::vram::menu_title_screen_init);
    put(rdram, menu_title_active, 1);
    put(rdram, menu_flash_counter, 0);
    put(rdram, menu_choice_timer, 0);
    recomp::call(reset_character_id_slots, rdram, ctx);
    put(rdram, menu_save_file_index, 0);
    put(rdram, title_option, 0);
    // Set before input_assign_players, so all four controllers can take part on the title screen.
    put(rdram, menu_player_count, 4);
    recomp::call(input_assign_players, rdram, ctx);
    recomp::call(music_play, rdram, ctx, 1);
    // Remembers the full volume, which music_dip scales from and comes back to.
    put(rdram, trackmenu_music_volume, recomp::call<int32_t>(music_volume, rdram, ctx));
    // The flag is used up here: the captions run on this entry, and a later entry starts with the
    // growing logo unless reset_title_logo_scale sets the flag again.
    if (s32(rdram, title_intro_pending) != 0) {
        put(rdram, title_logo_timer, 0);
        put(rdram, title_intro_pending, 0);
    } else {
        put(rdram, title_logo_timer, 1);
    }
    recomp::write_f32(rdram, title_logo_clock, 0.0f);
    // Here this is the count of voices played, so it must be 0 for logo_and_voices to play the
    // first.
    put(rdram, menu_option_count, 0);
    recomp::call(menu_assetgroup_load, rdram, ctx, boot_assets);
    game::menus::set_logo_textures(rdram);
    // The voice limit, camera shake, second font, sound volume and asset group changed here are
    // put back or released by titlescreen_free; keep the two in step.
    recomp::call(music_voicelimit_set, rdram, ctx, 27);
    recomp::call(cam_shake_off, rdram, ctx);
    recomp::call(set_text_font, rdram, ctx, 0);
    recomp::call(load_font, rdram, ctx, 2);
    recomp::call(sound_volume_reset, rdram, ctx, 0);
    recomp::call(set_time_trial_enabled, rdram, ctx, 0);
    // The index and the table address must both be in place before load_scene, which reads them.
    put(rdram, title_demo_index, 0);
    recomp::write_u32(rdram, title_demo_table, recomp::call<uint32_t>(get_misc_asset, rdram, ctx, title_scene_asset));
    load_scene(rdram, ctx, first_scene_frames);
    reset_intro(rdram);
    put(rdram, menu_tracks_mode, 0);
}

// (frame delta) -> 0.
RECOMP_FUNC void menu_title_screen_loop(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("menu_title_screen_loop", game::vram::menu_title_screen_loop);
    const int32_t delta = arg<int32_t>(ctx, 0);
    const uint32_t camera = recomp::call<uint32_t>(cam_get_active_camera, rdram, ctx);
    // The counter wraps at 64, two full turns of the 32-step pulse that render_title_screen takes
    // from it, so the highlight does not jump.
    put(rdram, menu_flash_counter, (s32(rdram, menu_flash_counter) + delta) & 0x3F);
    recomp::call(menu_input, rdram, ctx);
    const float seconds = frame_seconds(rdram, delta);
    // After a choice the title is drawn only until the timer reaches 20; the last part of the wait
    // shows the scene alone.
    if (s32(rdram, menu_choice_timer) < 20) {
        recomp::call(render_title_screen, rdram, ctx, delta, seconds);
    }
    if (const int32_t timer = s32(rdram, menu_choice_timer); timer != 0) {
        put(rdram, menu_choice_timer, timer + delta);
    }
    // Runs even after a choice, so the scene timer keeps counting; the test below then ignores its
    // result.
    const bool timed_out = scene_timer(rdram, ctx, delta);
    if (s32(rdram, menu_choice_timer) == 0 &&
        (recomp::call<int32_t>(func_800214C4, rdram, ctx) != 0 || timed_out)) {
        next_scene(rdram, ctx);
    }
    // Follows next_scene, so a logo started by a scene change plays its sound in the same frame.
    logo_and_voices(rdram, ctx, delta, seconds, camera);
    music_dip(rdram, ctx);
    title_input(rdram, ctx);
    // The timer starts at 1 and grows by the delta: with a delta of 2 it reaches 31 after 15
    // frames, and the title is left.
    if (s32(rdram, menu_choice_timer) < 31) {
        put(rdram, menu_input_delay, 0);
    } else {
        leave_title(rdram, ctx);
    }
    set_result(ctx, 0);
}

// (frame delta, f32 seconds of the frame in a1).
RECOMP_FUNC void render_title_screen(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("render_title_screen", game::vram::render_title_screen);
    const float seconds = arg<float>(ctx, 1);
    const int32_t timer = s32(rdram, title_logo_timer);
    if (timer == 0) {
        // The captions belong to the first scene; on another scene nothing is drawn while the logo
        // waits.
        if (on_first_scene(rdram)) {
            recomp::call(func_80083098, rdram, ctx, seconds);
        }
        return;
    }
    recomp::call(mtx_ortho, rdram, ctx, menu_dlist, menu_matrix);
    const float scale = static_cast<float>(timer) / 32.0f;
    // The options fade in as the logo grows: a timer of 1 gives an alpha of 7, and 32 gives 255.
    put(rdram, menu_text_alpha, 8 * timer - 1);
    recomp::call(cam_set_sprite_anim_mode, rdram, ctx, 0);
    // The division is exact at 32, so the comparison holds once the logo has landed and the
    // unscaled draw takes over.
    if (scale == 1.0f) {
        recomp::call(texrect_draw, rdram, ctx, menu_dlist, boot_logo_images, 160, 52, 255, 255, 255, 255);
    } else {
        recomp::call(texrect_draw_scaled, rdram, ctx, menu_dlist, boot_logo_images, 160.0f, 52.0f, scale, scale,
                     0xFFFFFFFEu, 1);
    }
    if (recomp::call<int32_t>(is_controller_missing, rdram, ctx) != 0) {
        return;
    }
    recomp::call(set_text_font, rdram, ctx, 0);
    recomp::call(set_text_background_colour, rdram, ctx, 0, 0, 0, 0);
    const int32_t phase = s32(rdram, menu_flash_counter) & 31;
    // Rises from 0 to 240 over phases 0 to 15, then falls from 255 at phase 16 to 15 at phase 31,
    // which keeps it within a byte.
    const int32_t pulse = phase < 16 ? 16 * phase : 511 - 16 * phase;
    const int32_t highlighted = s32(rdram, title_option);
    int32_t y = game::menus::pal_console(rdram) ? 218 : 192;
    for (int32_t i = 0;; ++i, y += 16) {
        const uint32_t text = recomp::read_u32(rdram, title_option_texts + 4 * static_cast<uint32_t>(i));
        // The list of option texts ends with a 0, and the lines go down 16 apart.
        if (text == 0) {
            break;
        }
        recomp::call(set_text_colour, rdram, ctx, 255, 255, 255, i == highlighted ? pulse : 0,
                     s32(rdram, menu_text_alpha));
        draw_centred_text(rdram, ctx, centred, y, text);
    }
}

// (f32 seconds of the frame): the intro captions and their fading trail.
RECOMP_FUNC void func_80083098(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("func_80083098", game::vram::func_80083098);
    const float seconds = recomp::farg<float>(ctx, 0);
    const int32_t step = s32(rdram, title_intro_step);
    // Once all ten captions are done, or if the step is negative, nothing is drawn, the trail
    // included.
    if (step >= intro_over || step < 0) {
        return;
    }
    // The clock runs on across the captions and is not reset between them, so the times in the
    // table count from the start of the intro.
    const float c = recomp::read_f32(rdram, title_intro_clock) + seconds;
    recomp::write_f32(rdram, title_intro_clock, c);
    const uint32_t e = title_intro_table + caption::size * static_cast<uint32_t>(step);
    const auto f = [&](uint32_t field) { return recomp::read_f32(rdram, e + field); };
    recomp::call(set_text_font, rdram, ctx, 2);
    recomp::call(set_text_background_colour, rdram, ctx, 0, 0, 0, 0);
    // Drawn before the caption so that the caption lies on top. Also done before the early
    // returns, so the last caption's trail goes on fading in the gap before the next.
    draw_trail(rdram, ctx);
    int32_t x = 0;
    int32_t y = 0;
    if (c < f(caption::t0)) {
        return;
    }
    // The caption moves in from its first point until t1, rests at the second until t2, and moves
    // out to the third until t3. Each branch's tests ensure that its divisor is above 0.
    if (c < f(caption::t1)) {
        between(f(caption::x0), f(caption::y0), f(caption::x1), f(caption::y1),
                (c - f(caption::t0)) / (f(caption::t1) - f(caption::t0)), x, y);
    } else if (c <= f(caption::t2)) {
        x = do_trunc_w_s(f(caption::x1));
        y = do_trunc_w_s(f(caption::y1));
    } else if (c < f(caption::t3)) {
        between(f(caption::x1), f(caption::y1), f(caption::x2), f(caption::y2),
                (c - f(caption::t2)) / (f(caption::t3) - f(caption::t2)), x, y);
    } else {
        // The step moves on without drawing; the next caption is looked at on the following frame.
        put(rdram, title_intro_step, step + 1);
        return;
    }
    const uint32_t text = recomp::read_u32(rdram, e + caption::text);
    // Records this frame's position for the frames to come. draw_trail has already dropped its
    // oldest entry, so one new entry a frame keeps the trail at four.
    if (const int32_t count = s32(rdram, title_trail_count); count < trail_capacity) {
        const uint32_t entry = title_trail + trail::size * static_cast<uint32_t>(count < 0 ? 0 : count);
        recomp::write_u32(rdram, entry + trail::text, text);
        recomp::write_u32(rdram, entry + 4, 0);
        recomp::write_s16(rdram, entry + trail::x, static_cast<int16_t>(x));
        recomp::write_s16(rdram, entry + trail::y, static_cast<int16_t>(y));
        put(rdram, entry + trail::age, 0);
        put(rdram, title_trail_count, (count < 0 ? 0 : count) + 1);
    }
    recomp::call(set_text_colour, rdram, ctx, 255, 255, 255, 0, 255);
    draw_centred_text(rdram, ctx, x, y, text);
}

// Reverses the settings made by menu_title_screen_init; leave_title calls it before loading the
// next menu.
RECOMP_FUNC void titlescreen_free(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("titlescreen_free", game::vram::titlescreen_free);
    recomp::call(menu_assetgroup_free, rdram, ctx, boot_assets);
    recomp::call(music_voicelimit_set, rdram, ctx, 16);
    recomp::call(cam_shake_on, rdram, ctx);
    recomp::call(unload_font, rdram, ctx, 2);
    recomp::call(sound_volume_reset, rdram, ctx, 1);
}

// Changes no scale itself: it sets the flag that makes the next menu_title_screen_init begin with
// the intro captions and no logo.
RECOMP_FUNC void reset_title_logo_scale(uint8_t* rdram, recomp_context*) {
    const recomp::GameFunction tracked("reset_title_logo_scale", game::vram::reset_title_logo_scale);
    put(rdram, title_intro_pending, 1);
}
