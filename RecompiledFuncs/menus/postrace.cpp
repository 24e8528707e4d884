// The screens between the finish line and leaving the level: the race view shrinking
// into a window, the lap and finishing-order tables, the record table with the record
// holder's initials, saving a time-trial ghost and the choice of what comes next. The
// record times that changed are asked to be saved only when the screens are left. Also
// the start of a cinematic, which the file select and the trophy rankings use too.
#include <cstdint>

#include "race_menus_internal.h"
#include "recomp/abi.h"
#include "recomp/memory.h"
#include "recompiled_funcs.h"

using recomp::arg;
using recomp::set_result;
using namespace game::data::menus;
using namespace game::data::race_menus;
namespace text = game::menus::race_text;

namespace {

namespace st = game::records::settings;
namespace sr = game::records::settings_racer;
namespace el = game::records::menu_screen_element;
namespace lh = game::records::level_header;
namespace cam = game::records::camera;

// This offset leads to the first racer entry, whereas the times and the portrait come from the
// entry that player_entry() picks.
constexpr uint32_t record_flags = st::racers + sr::record_flags; // new-record flags of the race
// Any of these bits means a new best lap. Bits 0 to 2 also tell which of the three laps it was,
// which postrace_viewport uses to highlight the row.
constexpr uint32_t best_lap_bits = 0x7F;
// Reached in tracks mode once the ghost option is added: try again, choose track, choose
// character, save ghost and quit. It also limits the lines postrace_message counts.
constexpr uint32_t max_choices = 5;
using game::menus::is_text;
constexpr game::menus::TextList choices{postrace_option_texts, postrace_option_count, max_choices};
constexpr int32_t challenge_type_bit = 0x40;
constexpr int32_t timestamp_kind = 1;
// The timer starts at 1 and the save runs when a call finds it at 4, so the saving message is
// drawn for some frames before the save begins.
constexpr int32_t ghost_save_after = 4;
constexpr int32_t pak_status_retry = 5;
// Compared with the sum of the frame deltas since leaving began. Drawing stops earlier, at
// drawn_below, so the backdrop is dropped before left() frees its textures.
constexpr int32_t leave_after = 31;
constexpr int32_t drawn_below = 20;
constexpr int32_t window_frames = 60;
constexpr int32_t race_music = 24;
constexpr int32_t volume_normal = 0;
constexpr int32_t volume_postrace = 2;
constexpr int32_t volume_saving = 3;
constexpr uint32_t finish_rows = 8;
constexpr int32_t big_font = 2; // the tables' titles and the name entry; freed with the screens
constexpr float camera_shrunk_y = 36.0f;
constexpr uint32_t cinematic_end = 0xFF;

// States of menu_option_count.
enum State : int32_t {
    // With one player the order is first press, window, then the lap table or finishing order. The
    // lap table leads on to the record rows, by way of the name entry if there is a new record;
    // then come the choices and leaving. A challenge goes from the window straight to the choices.
    // Other screens wait for a press in state_wait_players and then leave.
    state_wait_first = 0,
    state_window = 1,
    state_lap_table = 2,
    state_finish_order = 3,
    state_name_entry = 4,
    state_record_rows = 5,
    state_choices = 6,
    state_wait_players = 7,
    state_leaving = 8,
};

// PostraceResult
constexpr int32_t result_continue = 1;
constexpr int32_t result_try_again = 2;
constexpr int32_t result_quit = 4;
constexpr int32_t result_track_select = 5;
constexpr int32_t result_results = 8;
constexpr int32_t result_rankings = 10;
constexpr int32_t result_character_select = 12;
constexpr int32_t result_cinematic = 13;

int32_t s32(const uint8_t* rdram, uint32_t at) { return recomp::read_s32(rdram, at); }
void put(uint8_t* rdram, uint32_t at, int32_t value) { recomp::write_s32(rdram, at, value); }

bool trophy_race(const uint8_t* rdram) { return s32(rdram, menu_trophy_race_world) != 0; }
bool tracks_mode(const uint8_t* rdram) { return s32(rdram, menu_tracks_mode) != 0; }

int32_t players(uint8_t* rdram, recomp_context* ctx) {
    return recomp::call<int32_t>(get_active_player_count, rdram, ctx);
}

// One player outside a trophy race sees the tables and the choices.
bool single_screen(uint8_t* rdram, recomp_context* ctx) { return players(rdram, ctx) == 1 && !trophy_race(rdram); }

// The world's backdrop entry, or 0 for the hub world, which has none.
uint32_t backdrop_entry(uint8_t* rdram, recomp_context* ctx) {
    const uint32_t header = recomp::call<uint32_t>(level_header, rdram, ctx);
    const uint32_t world = recomp::read_u8(rdram, header + lh::world);
    // Entries are 6 bytes, two signed 16-bit asset ids and a 16-bit value, and start with world 1.
    // World 3 is therefore at offset 12.
    return world == 0 ? 0 : world_backdrop_table + 6 * (world - 1);
}

uint32_t settings(uint8_t* rdram, recomp_context* ctx) { return recomp::call<uint32_t>(get_settings, rdram, ctx); }

// The player's racer entry: its index is kept in the byte at +0x114 after the race.
uint32_t player_entry(const uint8_t* rdram, uint32_t s) {
    return s + st::racers + sr::size * recomp::read_u8(rdram, s + st::best_total_entry);
}

// The character number indexes a table of pointers, and the portrait lists these point to are what
// a table row takes as its data.
uint32_t portrait_of(const uint8_t* rdram, uint32_t racer_entry) {
    const uint32_t character = recomp::read_u8(rdram, racer_entry + sr::character);
    return recomp::read_u32(rdram, character_portrait_lists + 4 * character);
}

// The level's slot in the time-record array at `group` (+0x18 best-lap names, +0x24
// best laps, +0x30 course names, +0x3C course times) for the player's vehicle.
uint32_t record_slot(const uint8_t* rdram, uint32_t s, uint32_t group) {
    // The remainder keeps the vehicle inside the group's three pointers. Each pointer leads to an
    // array of 16-bit values by level: vehicle 1 and level 5 give the second pointer plus 10
    // bytes.
    const uint32_t vehicle = recomp::read_u8(rdram, menu_player_vehicle) % 3;
    return recomp::read_u32(rdram, s + group + 4 * vehicle) + 2 * recomp::read_u8(rdram, s + st::level);
}

struct Offsets {
    int32_t a = 0, b = 0;
};

Offsets pal_offsets(const uint8_t* rdram) { return game::menus::pal_console(rdram) ? Offsets{26, 12} : Offsets{}; }

// The camera the menu elements are drawn with: x 0, y `y`, and its zoom (how far it
// stands back) `zoom` times the menus' zoom.
void place_menu_camera(uint8_t* rdram, recomp_context* ctx, float y, float zoom) {
    // Changes whichever camera is active at the time, and the values stay in it after the call.
    const uint32_t c = recomp::call<uint32_t>(cam_get_active_camera, rdram, ctx);
    recomp::write_f32(rdram, c + cam::x, 0.0f);
    recomp::write_f32(rdram, c + cam::y, y);
    recomp::write_f32(rdram, c + cam::z, zoom * recomp::read_f32(rdram, menu_camera_zoom));
}

// The screens' images (the image group they load), each with the PAL scale.
void draw_screen_images(uint8_t* rdram, recomp_context* ctx) {
    for (uint32_t k = 0; k < menu_image_count; ++k) {
        const int16_t n = recomp::read_s16(rdram, postrace_image_group + 2 * k);
        // -1 ends the image list before menu_image_count is reached.
        if (n == -1) {
            return;
        }
        game::menus::render_with_pal_scale(rdram, ctx, menu_pal_scale_value, n);
    }
}

// The lap, finishing-order and record tables are all started here with the same timing values, so
// a change affects the three of them.
void start_table(uint8_t* rdram, recomp_context* ctx, uint32_t list) {
    const Offsets o = pal_offsets(rdram);
    recomp::call(postrace_offsets, rdram, ctx, list, 0.5f, 15.0f, 0.5f, o.a, o.b);
}

// Only begins the way out. state_leaving then counts the frames and calls left() for the result,
// so the option cursor must stay as it is until then.
void leave(uint8_t* rdram, recomp_context* ctx) {
    recomp::call(music_fade, rdram, ctx, -128);
    recomp::call(transition_begin, rdram, ctx, menu_transition_out);
    put(rdram, menu_option_count, state_leaving);
}

// Writes the same value to the bytes from red to blue, which gives a grey tint and leaves the rest
// of the row alone.
void set_row_shade(uint8_t* rdram, uint32_t row, int32_t shade) {
    for (uint32_t k = el::red; k <= el::blue; ++k) {
        recomp::write_u8(rdram, row + k, static_cast<uint8_t>(shade));
    }
}

// The lap table's timestamp rows in list order (laps, then the total).
template <typename F> void for_timestamp_rows(uint8_t* rdram, uint32_t list, uint32_t most, F&& f) {
    uint32_t n = 0;
    // Stops at a row without data or after `most` timestamp rows. Rows of other kinds are passed
    // over without raising n, so n is the number of the time and not of the row.
    for (uint32_t e = list; n < most && recomp::read_u32(rdram, e + el::data) != 0; e += el::size) {
        if (recomp::read_u8(rdram, e + el::kind) == timestamp_kind) {
            f(e, n++);
        }
    }
}

// Ends the window step and picks the first table. It sets the final window itself, because a
// button press can end the shrinking at any point.
void window_shrunk(uint8_t* rdram, recomp_context* ctx, uint32_t s) {
    const int32_t hh = s32(rdram, postrace_half_height);
    // Must agree with the last step of the shrinking in postrace_viewport, or the window would
    // jump. With a half height of 120 both give 96 to 144, between x 80 and 240.
    recomp::call(viewport_menu_set, rdram, ctx, 0, 80, hh - hh / 5, 240, hh + hh / 5);
    place_menu_camera(rdram, ctx, camera_shrunk_y, 1.0f);
    const int32_t type = recomp::call<int32_t>(leveltable_type, rdram, ctx, recomp::read_u8(rdram, s + st::level));
    // Challenges have neither lap nor finishing-order table here and go straight to the choices.
    if ((type & challenge_type_bit) != 0) {
        put(rdram, menu_option_count, state_choices);
    } else if (recomp::read_u8(rdram, s + st::records_evaluated) != 0) {
        static constexpr uint32_t times[] = {sr::lap_times, sr::lap_times + 2, sr::lap_times + 4, sr::total_time};
        const uint32_t entry = player_entry(rdram, s);
        // The rows are given the addresses of the times in the racer entry, not the times
        // themselves: three laps two bytes apart, then the total.
        for_timestamp_rows(rdram, lap_table, 4, [&](uint32_t row, uint32_t n) {
            recomp::write_u32(rdram, row + el::data, entry + times[n]);
        });
        start_table(rdram, ctx, lap_table);
        put(rdram, menu_option_count, state_lap_table);
    } else {
        // Without evaluated records there is no lap table, and so no record table either; the
        // finishing order is shown instead.
        start_table(rdram, ctx, finish_order_table);
        put(rdram, menu_option_count, state_finish_order);
    }
}

void lap_table_done(uint8_t* rdram, recomp_context* ctx, uint32_t s) {
    if (trophy_race(rdram)) {
        leave(rdram, ctx);
        return;
    }
    if (recomp::read_u8(rdram, s + st::records_evaluated) == 0) {
        start_table(rdram, ctx, finish_order_table);
        put(rdram, menu_option_count, state_finish_order);
        return;
    }
    // These two words are the data fields of the record table's rows. They are pointed at the
    // level's stored times for the vehicle in use.
    recomp::write_u32(rdram, record_course_time, record_slot(rdram, s, st::course_second));
    recomp::write_u32(rdram, record_best_lap, record_slot(rdram, s, st::best_lap_second));
    // Holder names are kept packed in 16 bits and are unpacked to three letters for the table.
    // With a new record, store_initials() overwrites them later.
    recomp::call(filename_decompress, rdram, ctx, recomp::read_u16(rdram, record_slot(rdram, s, st::course_first)),
                 postrace_record_names, 3);
    recomp::call(filename_decompress, rdram, ctx, recomp::read_u16(rdram, record_slot(rdram, s, st::best_lap_first)),
                 postrace_best_lap_name, 3);
    // Without a new record there are no initials to ask for, so the record table comes at once.
    if (recomp::read_u8(rdram, s + record_flags) == 0) {
        start_table(rdram, ctx, record_table);
        put(rdram, menu_option_count, state_record_rows);
        return;
    }
    put(rdram, menu_option_count, state_name_entry);
    // Outside tracks mode the entry is filled in from the save file's name once. After the flag is
    // cleared the buffer keeps the initials last entered, and they are offered again.
    if (!tracks_mode(rdram) && s32(rdram, postrace_name_from_file) != 0) {
        recomp::call(filename_decompress, rdram, ctx, recomp::read_u32(rdram, s + st::file_name), postrace_name_buffer,
                     3);
        put(rdram, postrace_name_from_file, 0);
    }
    const int32_t o = pal_offsets(rdram).b;
    // On a PAL console the first and third positions move by 12, to 208 and 132, while the 160
    // stays.
    recomp::call(filename_init, rdram, ctx, 196 + o, 160, 120 + o, big_font, postrace_name_letter, postrace_name_buffer,
                 3);
}

// The entered initials into the level's holder slot and the shown holder name.
void store_initials(uint8_t* rdram, recomp_context* ctx, uint32_t s, uint32_t group, uint32_t shown) {
    // The shown name is unpacked again from the packed value, so the table displays exactly what
    // was stored in the slot.
    const uint32_t packed = recomp::call<uint32_t>(filename_compress, rdram, ctx, postrace_name_buffer, 3);
    recomp::write_u16(rdram, record_slot(rdram, s, group), static_cast<uint16_t>(packed));
    recomp::call(filename_decompress, rdram, ctx, packed, shown, 3);
}

// One frame of the choices and messages; returns the sound of the frame (or 0).
int32_t choices_input(uint8_t* rdram, recomp_context* ctx, uint32_t buttons, int32_t step) {
    // The stages are tested in a fixed order: a running save, a message, the quit question, then
    // the choices. postrace_viewport picks what to draw in the same order, and the two must be
    // changed together.
    if (const int32_t timer = s32(rdram, postrace_ghost_timer); timer != 0) {
        put(rdram, postrace_ghost_timer, timer + 1);
        // Tests the value from before the increase, so the calls that find 1, 2 and 3 just wait.
        if (timer < ghost_save_after) {
            return 0;
        }
        // The volume is lowered to its saving level around the save and set back whether or not
        // the save worked.
        recomp::call(sound_volume_change, rdram, ctx, volume_saving);
        int32_t r = recomp::call<int32_t>(timetrial_save_player_ghost, rdram, ctx, 0);
        // This status earns one more attempt straight away; whatever the second attempt returns is
        // taken as final.
        if ((r & 0xFF) == pak_status_retry) {
            r = recomp::call<int32_t>(timetrial_save_player_ghost, rdram, ctx, 0);
        }
        recomp::call(sound_volume_change, rdram, ctx, volume_postrace);
        put(rdram, postrace_ghost_timer, 0);
        // A failed save leaves the option list and the cursor alone, so save ghost can be chosen
        // again once the message is closed.
        if (r != 0) {
            recomp::call(postrace_message, rdram, ctx, r);
            return sound_menu_back;
        }
        // Success is announced only if the save was started from the retry message. A save chosen
        // from the list finds no message here and goes back to the choices.
        if (recomp::read_u32(rdram, postrace_message_list) == messages_retry) {
            recomp::call(postrace_message, rdram, ctx, 8);
        } else {
            put(rdram, postrace_message_list, 0);
        }
        const int32_t cursor = s32(rdram, menu_option_cursor);
        // The cursor still stands on save ghost, as no input is read during a save. That entry
        // becomes quit and the old quit after it is cut off: five options ending in save ghost and
        // quit become four ending in quit.
        recomp::write_u32(rdram, postrace_option_texts + 4 * static_cast<uint32_t>(cursor),
                          game::menus::menu_text(rdram, text::quit));
        put(rdram, postrace_option_count, s32(rdram, postrace_option_count) - 1);
        put(rdram, menu_option_cursor, 0);
        return 0;
    }
    if (recomp::read_u32(rdram, postrace_message_list) != 0) {
        if ((buttons & buttons_a_or_start) != 0) {
            if (recomp::read_u32(rdram, postrace_message_list) == messages_retry) {
                // The message list is left in place, which is how the success branch above knows
                // that this was a retry.
                put(rdram, postrace_ghost_timer, 1);
            } else {
                put(rdram, postrace_message_list, 0);
            }
            return sound_menu_chosen;
        }
        if ((buttons & button_b) != 0) {
            put(rdram, postrace_message_list, 0);
            return sound_menu_back;
        }
        return 0;
    }
    // Reached when neither a save nor a message is in progress. On yes the cursor still stands on
    // quit, a text that left() turns into result_quit.
    if (s32(rdram, menu_confirm_choice) != 0) {
        bool yes = false;
        const int32_t sound = game::menus::confirmation_input(rdram, buttons, step, yes);
        if (yes) {
            leave(rdram, ctx);
        }
        return sound;
    }
    if ((buttons & buttons_a_or_start) != 0) {
        const uint32_t chosen = choices.at(rdram, s32(rdram, menu_option_cursor));
        if (is_text(rdram, chosen, text::save_ghost)) {
            put(rdram, postrace_ghost_timer, 1);
        } else if (is_text(rdram, chosen, text::quit)) {
            put(rdram, menu_confirm_choice, 2);
        } else {
            // What the other options do is decided in left(), which looks the text up again
            // through the unchanged cursor.
            leave(rdram, ctx);
        }
        return sound_menu_chosen;
    }
    return game::menus::cursor_input(rdram, step, s32(rdram, postrace_option_count));
}

// The result once the leaving fade is over.
int32_t left(uint8_t* rdram, recomp_context* ctx, uint32_t s) {
    // The new times and initials are already in the settings; here the best laps and the course
    // times are marked for saving separately, each if its own flag is set.
    if (recomp::read_u8(rdram, s + st::records_evaluated) != 0) {
        const uint32_t flags = recomp::read_u8(rdram, s + record_flags);
        if ((flags & best_lap_bits) != 0) {
            recomp::call(mark_to_write_flap_times, rdram, ctx);
        }
        if ((flags & sr::course_record_flag) != 0) {
            recomp::call(mark_to_write_course_times, rdram, ctx);
        }
    }
    recomp::call(camDisableUserView, rdram, ctx, 0, 1);
    // Must come before the returns below, since it gives back the assets and the font on the way
    // out of the screens.
    recomp::call(postrace_free, rdram, ctx);
    recomp::call(dialogue_close, rdram, ctx, pause_box);
    recomp::call(dialogue_clear, rdram, ctx, pause_box);
    const int32_t kind = recomp::read_u8(rdram, postrace_kind);
    // The kind doubles as the number of the record in the cinematic script. It is tested before
    // the trophy race and the player count, so a cinematic wins over both.
    if (kind >= 2) {
        const uint32_t script = recomp::call<uint32_t>(get_misc_asset, rdram, ctx, cinematic_asset);
        recomp::call(cinematic_start, rdram, ctx, script, kind, kind == 9 ? 270 : 257, 0, 0, 0);
        return result_cinematic;
    }
    if (trophy_race(rdram)) {
        return result_rankings;
    }
    if (players(rdram, ctx) > 1) {
        return result_results;
    }
    // Still valid after postrace_free, which clears neither the option texts nor the cursor.
    const uint32_t chosen = choices.at(rdram, s32(rdram, menu_option_cursor));
    if (is_text(rdram, chosen, text::try_again)) {
        game::menus::queue_leave_voice(rdram, ctx);
        return result_try_again;
    }
    if (is_text(rdram, chosen, text::choose_track)) {
        return result_track_select;
    }
    if (is_text(rdram, chosen, text::choose_character)) {
        return result_character_select;
    }
    if (is_text(rdram, chosen, text::continue_on)) {
        return result_continue;
    }
    // Covers quit and any text not matched above.
    return result_quit;
}

} // namespace

// (post-race kind, a1 not read)
RECOMP_FUNC void postrace_start(uint8_t* rdram, recomp_context* ctx) {
    // Builds the choices, picks the first state and prepares the backdrop. The later steps
    // overwrite values set earlier, so their order matters.
    const recomp::GameFunction tracked("postrace_start", game::vram::postrace_start);
    const int32_t kind = arg<int32_t>(ctx, 0);
    recomp::call(rumble_init, rdram, ctx, 0);
    // The tables draw in the big font from their first frame; postrace_free releases it
    // on every way out of the screens.
    recomp::call(load_font, rdram, ctx, big_font);
    recomp::write_u8(rdram, postrace_kind, static_cast<uint8_t>(kind));
    if (recomp::call<int32_t>(is_in_two_player_adventure, rdram, ctx) != 0) {
        recomp::call(set_scene_viewport_num, rdram, ctx, 0);
    }
    put(rdram, postrace_ghost_option, 0);
    put(rdram, postrace_option_count, 0);
    const bool single = single_screen(rdram, ctx);
    if (single) {
        // In tracks mode the offer to save a ghost is left open, because the first menu_postrace
        // call is where it is settled.
        if (tracks_mode(rdram)) {
            for (const int32_t n : {text::try_again, text::choose_track, text::choose_character, text::quit}) {
                choices.add(rdram, n);
            }
            put(rdram, postrace_ghost_option, 1);
        } else {
            // Try again is offered for kind 0 alone. For another kind, outside tracks mode,
            // continue is then the first entry, which is where the cursor starts when the choices
            // are skipped.
            if (kind == 0) {
                choices.add(rdram, text::try_again);
            }
            choices.add(rdram, text::continue_on);
            choices.add(rdram, text::quit);
        }
        put(rdram, menu_option_count, state_wait_first);
    } else {
        put(rdram, menu_option_count, state_wait_players);
    }
    // menu_flash_counter, menu_aux, menu_choice_timer and menu_selection serve here as pulse
    // counter, music timer, leaving timer and music step, so values left by another menu must not
    // survive.
    for (const uint32_t word : {fileselect_naming, menu_flash_counter, menu_aux, menu_choice_timer, menu_selection,
                                menu_option_cursor, menu_confirm_choice, postrace_message_list, postrace_ghost_timer}) {
        put(rdram, word, 0);
    }
    put(rdram, menu_input_delay, 1);
    // -1 means nothing is left to load. With a single screen it is set to 0 further down, which
    // starts postrace_load.
    put(rdram, postrace_load_step, -1);
    const uint32_t header = recomp::call<uint32_t>(level_header, rdram, ctx);
    if ((recomp::read_s8(rdram, header + lh::race_type) & challenge_type_bit) != 0) {
        // After a challenge the buttons are ignored for longer, so that presses from the end of
        // play don't skip the screens.
        put(rdram, menu_input_delay, recomp::call<int32_t>(normalise_time, rdram, ctx, 240));
    }
    // Other kinds skip the screens: 100 is already past leave_after, so the first menu_postrace
    // call returns the result.
    if (kind != 0) {
        put(rdram, menu_option_count, state_leaving);
        put(rdram, menu_choice_timer, 100);
    }
    const bool normal_play = recomp::call<int32_t>(get_game_mode, rdram, ctx) == 0;
    // Comes after the test of the kind on purpose, as it replaces state_leaving too: outside
    // normal play a button press is needed before leaving.
    if (!normal_play) {
        put(rdram, menu_option_count, state_wait_players);
    }
    recomp::call(reset_controller_sticks, rdram, ctx);
    recomp::call(race_postrace_type, rdram, ctx, kind);
    const uint32_t size = recomp::call<uint32_t>(fb_size, rdram, ctx);
    // The size is packed with the width in the low half and the height in the high half:
    // 0x00F00140 is 320 by 240.
    const auto width = static_cast<int32_t>(size & 0xFFFF), height = static_cast<int32_t>(size >> 16);
    put(rdram, postrace_screen_width, width);
    put(rdram, postrace_screen_height, height);
    put(rdram, postrace_half_width, width >> 1);
    put(rdram, postrace_half_height, height >> 1);
    if (single) {
        put(rdram, postrace_load_step, 0);
        uint32_t textures[2] = {0, 0};
        int32_t value = 0;
        if (const uint32_t entry = backdrop_entry(rdram, ctx); entry != 0) {
            for (uint32_t k = 0; k < 2; ++k) {
                // An id of -1 means the world has no texture in that place, and the pointer stays
                // 0.
                const int16_t id = recomp::read_s16(rdram, entry + 2 * k);
                if (id != -1) {
                    recomp::call(menu_asset_load, rdram, ctx, static_cast<int32_t>(id));
                    // The low seven bits of the id give its place in the pointer table, so id 130
                    // would be found in slot 2. The pointer is read after the load that fills it.
                    textures[k] = recomp::read_u32(rdram, menu_asset_ptrs + 4 * (static_cast<uint32_t>(id) & 127));
                }
            }
            value = recomp::read_s16(rdram, entry + 4);
        }
        // Kept for postrace_free, which gives a texture back only if its pointer here is nonzero.
        recomp::write_u32(rdram, postrace_backdrop, textures[0]);
        recomp::write_u32(rdram, postrace_backdrop + 4, textures[1]);
        put(rdram, postrace_backdrop + 8, value);
        if (normal_play) {
            recomp::call(bgdraw_texture_init, rdram, ctx, textures[0], textures[1], value);
        }
        recomp::call(camEnableUserView, rdram, ctx, 0, 1);
        recomp::call(viewport_menu_set, rdram, ctx, 0, 0, 0, width, height);
    }
    recomp::call(sound_volume_change, rdram, ctx, volume_postrace);
}

// Spreads the loading over many frames. The first ten calls only count, then one asset is loaded
// per call, and the call that finds the end of the list fills in the portraits.
RECOMP_FUNC void postrace_load(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("postrace_load", game::vram::postrace_load);
    const int32_t step = s32(rdram, postrace_load_step);
    if (step < 0) {
        return;
    }
    if (step < 10) {
        put(rdram, postrace_load_step, step + 1);
        return;
    }
    // The list is indexed by the step itself, so the first id read is number 10, at byte 20.
    if (const int16_t id = recomp::read_s16(rdram, postrace_asset_list + 2 * static_cast<uint32_t>(step)); id != -1) {
        recomp::call(menu_asset_load, rdram, ctx, static_cast<int32_t>(id));
        put(rdram, postrace_load_step, step + 1);
        return;
    }
    // Follows the last asset, because the portraits are copied from the asset pointers.
    recomp::call(menu_imagegroup_load, rdram, ctx, postrace_image_group);
    recomp::call(menu_racer_portraits, rdram, ctx);
    const uint32_t s = settings(rdram, ctx);
    recomp::write_u32(rdram, lap_table_portrait, portrait_of(rdram, player_entry(rdram, s)));
    // A time trial has no finishing order to fill in.
    if (recomp::call<int32_t>(is_time_trial_enabled, rdram, ctx) == 0) {
        for (uint32_t r = 0; r < finish_rows; ++r) {
            const uint32_t entry = s + st::racers + sr::size * r;
            const uint32_t position = recomp::read_u8(rdram, entry + sr::start_position);
            // The rows lie backwards in memory, 32 bytes apart, with position 0 at the highest
            // address. A position of 8 or more would write outside the table and is skipped.
            if (position < finish_rows) {
                recomp::write_u32(rdram, finish_order_row_first - 32 * position + el::data, portrait_of(rdram, entry));
            }
        }
    }
    if (recomp::call<int32_t>(is_in_two_player_adventure, rdram, ctx) != 0) {
        // Two players race the adventure's four: the four rows move one place on (from
        // the far end, so that each moves once) and the first and last are left blank.
        for (uint32_t p = 4; p >= 1; --p) {
            const uint32_t row = finish_order_row_first - 32 * p + el::data;
            // Adding 32 gives the row one place ahead, so row 4 takes the portrait of row 3, and
            // so on down to row 1, which takes that of row 0.
            recomp::write_u32(rdram, row, recomp::read_u32(rdram, row + 32));
        }
        recomp::write_u32(rdram, finish_order_row_first + el::data, menu_element_skip);
        recomp::write_u32(rdram, finish_order_row_first - 32 * 5 + el::data, menu_element_skip);
    }
    // Until this is -1 again, menu_postrace neither reads the buttons nor draws the tables.
    put(rdram, postrace_load_step, -1);
}

// (frame delta): the race music fades out and the post-race tune starts.
RECOMP_FUNC void postrace_music_fade(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("postrace_music_fade", game::vram::postrace_music_fade);
    const int32_t delta = arg<int32_t>(ctx, 0);
    put(rdram, menu_flash_counter, (s32(rdram, menu_flash_counter) + delta) & 63);
    // Runs in every state. state_wait_first sets it to 0 at the first press, so that the window
    // starts to shrink from full size.
    put(rdram, postrace_timer, s32(rdram, postrace_timer) + delta);
    // Time since the screens began, or -1 once the tune has started and there is nothing more to
    // do.
    int32_t timer = s32(rdram, menu_aux);
    if (timer < 0) {
        return;
    }
    timer += delta;
    put(rdram, menu_aux, timer);
    // menu_selection makes the fade start once. The tune follows 60 normalised frames later, when
    // the old music has had time to fade.
    if (s32(rdram, menu_selection) == 0 && timer > recomp::call<int32_t>(normalise_time, rdram, ctx, 240)) {
        recomp::call(music_fade, rdram, ctx, -256);
        put(rdram, menu_selection, 1);
    }
    if (s32(rdram, menu_selection) == 1 && timer > recomp::call<int32_t>(normalise_time, rdram, ctx, 300)) {
        recomp::call(music_voicelimit_set, rdram, ctx, race_music);
        recomp::call(music_play, rdram, ctx, race_music);
        recomp::call(music_fade, rdram, ctx, 256);
        // Stops the timer, so the tune is not started again on later calls.
        put(rdram, menu_aux, -1);
    }
}

// (display-list, matrix and vertex cursor addresses, frame delta) -> PostraceResult.
RECOMP_FUNC void menu_postrace(uint8_t* rdram, recomp_context* ctx) {
    // One frame of the screens: load, music, drawing, input, then the state's step. The result
    // stays 0 until state_leaving has run its time.
    const recomp::GameFunction tracked("menu_postrace", game::vram::menu_postrace);
    const uint32_t callers[3] = {arg<uint32_t>(ctx, 0), arg<uint32_t>(ctx, 1), arg<uint32_t>(ctx, 2)};
    const uint32_t cursors[3] = {menu_dlist, menu_matrix, menu_vertices};
    const int32_t delta = arg<int32_t>(ctx, 3);
    // The menus draw through their own cursors. The caller's are copied in here and written back
    // at the end, so no path may return in between, or the drawing commands added would be lost to
    // the caller.
    for (uint32_t k = 0; k < 3; ++k) {
        recomp::write_u32(rdram, cursors[k], recomp::read_u32(rdram, callers[k]));
    }
    const uint32_t s = settings(rdram, ctx);
    const int32_t count = players(rdram, ctx);
    if (s32(rdram, postrace_ghost_option) != 0 && recomp::call<int32_t>(has_ghost_to_save, rdram, ctx) != 0) {
        const int32_t last = s32(rdram, postrace_option_count) - 1;
        if (last >= 0) {
            // The last option, quit, is overwritten with save ghost and quit is added again behind
            // it. choices_input relies on these two being neighbours.
            recomp::write_u32(rdram, postrace_option_texts + 4 * static_cast<uint32_t>(last),
                              game::menus::menu_text(rdram, text::save_ghost));
        }
        choices.add(rdram, text::quit);
    }
    // The question of a ghost is settled in the first call; asking again would add another pair of
    // options.
    put(rdram, postrace_ghost_option, 0);
    recomp::call(postrace_load, rdram, ctx);
    recomp::call(postrace_music_fade, rdram, ctx, delta);
    // Tests the timer as the previous call left it. Nothing is drawn for a nonzero kind, nor late
    // in the leaving fade.
    if (s32(rdram, menu_choice_timer) < drawn_below && recomp::read_u8(rdram, postrace_kind) == 0) {
        if (s32(rdram, postrace_load_step) < 0) {
            recomp::call(postrace_viewport, rdram, ctx, delta);
        }
    } else {
        // Takes the textures away from the background drawing before left(), later in this same
        // function, can free them.
        recomp::call(bgdraw_texture_init, rdram, ctx, 0, 0, 0);
    }
    recomp::call(update_controller_sticks, rdram, ctx);
    // Presses count only after the delay has run out and the assets are in.
    const bool reading = s32(rdram, menu_input_delay) == 0 && s32(rdram, postrace_load_step) < 0;
    const uint32_t buttons = reading ? game::menus::players_pressed(rdram, ctx, count) : 0u;
    const bool go = (buttons & buttons_a_or_start) != 0;
    int32_t result = 0;
    int32_t sound = 0;
    switch (static_cast<State>(s32(rdram, menu_option_count))) {
    case state_wait_first:
        if (go) {
            put(rdram, menu_option_count, state_window);
            put(rdram, postrace_timer, 0);
        }
        break;
    case state_window:
        // The window ends by itself after its 60 frames, or at once with another press.
        if (s32(rdram, postrace_timer) > window_frames || go) {
            window_shrunk(rdram, ctx, s);
        }
        break;
    case state_lap_table:
        // A nonzero return means the table has finished, and the state then moves on.
        if (recomp::call<int32_t>(postrace_render, rdram, ctx, delta) != 0) {
            lap_table_done(rdram, ctx, s);
        }
        break;
    case state_finish_order:
    case state_record_rows:
        if (recomp::call<int32_t>(postrace_render, rdram, ctx, delta) != 0) {
            put(rdram, menu_option_count, state_choices);
        }
        break;
    case state_name_entry:
        // The initials go into the slots of the records that were broken, which may be one or
        // both. Names of unbroken records keep their holder.
        if (recomp::call<int32_t>(filename_enter, rdram, ctx, delta) == 1) {
            const uint32_t flags = recomp::read_u8(rdram, s + record_flags);
            if ((flags & best_lap_bits) != 0) {
                store_initials(rdram, ctx, s, st::best_lap_first, postrace_best_lap_name);
            }
            if ((flags & sr::course_record_flag) != 0) {
                store_initials(rdram, ctx, s, st::course_first, postrace_record_names);
            }
            // The name entry took a hold of its font of its own; the screens keep theirs.
            recomp::call(menu_unload_bigfont, rdram, ctx);
            start_table(rdram, ctx, record_table);
            put(rdram, menu_option_count, state_record_rows);
        }
        break;
    case state_choices:
        // The stick is held at 0 under the same condition that blanks the buttons, so the cursor
        // can't move while loading.
        sound = choices_input(rdram, ctx, buttons, reading ? game::menus::players_step_y(rdram, count) : 0);
        break;
    case state_wait_players:
        if (go) {
            leave(rdram, ctx);
        }
        break;
    case state_leaving: {
        const int32_t timer = s32(rdram, menu_choice_timer) + delta;
        put(rdram, menu_choice_timer, timer);
        // A choice timer that postrace_start set to 100 passes this test in the first call,
        // without a fade.
        if (timer >= leave_after) {
            result = left(rdram, ctx, s);
        }
        break;
    }
    }
    if (sound != 0) {
        recomp::call(sound_play, rdram, ctx, sound, 0);
    }
    // Counts down by the frame delta and stops at 0; a negative value would be taken as a delay
    // still running.
    const int32_t delay = s32(rdram, menu_input_delay) - delta;
    put(rdram, menu_input_delay, delay < 0 ? 0 : delay);
    for (uint32_t k = 0; k < 3; ++k) {
        recomp::write_u32(rdram, callers[k], recomp::read_u32(rdram, cursors[k]));
    }
    set_result(ctx, result);
}

// (frame delta): the window and the tables' highlights, and the choice box.
RECOMP_FUNC void postrace_viewport(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("postrace_viewport", game::vram::postrace_viewport);
    // With several players, in a trophy race or outside normal play there are no tables or choices
    // to draw.
    if (!single_screen(rdram, ctx) || recomp::call<int32_t>(get_game_mode, rdram, ctx) != 0) {
        return;
    }
    const uint32_t s = settings(rdram, ctx);
    const int32_t pulse = game::menus::highlight_pulse(rdram);
    const int32_t state = s32(rdram, menu_option_count);
    const uint32_t flags = recomp::read_u8(rdram, s + record_flags);
    // The user view is switched off for the menu drawing and on again below, so an early return
    // between the two would leave it off.
    recomp::call(camDisableUserView, rdram, ctx, 0, 1);
    recomp::call(mtx_ortho, rdram, ctx, menu_dlist, menu_matrix);
    if (state == state_window) {
        // The timer goes on past 60 and is capped here, so the window can't shrink beyond its
        // final size.
        const int32_t t = s32(rdram, postrace_timer) < window_frames ? s32(rdram, postrace_timer) : window_frames;
        const int32_t hh = s32(rdram, postrace_half_height);
        // Halfway, with t at 30 and a half height of 120, dy is 30 * 96 / 60 = 48. On a screen 240
        // high the window then covers x 40 to 280 and y 48 to 192.
        const int32_t dy = t * (hh - hh / 5) / window_frames;
        recomp::call(viewport_menu_set, rdram, ctx, 0, 80 * t / window_frames, dy, 320 - 80 * t / window_frames,
                     s32(rdram, postrace_screen_height) - dy);
        const float shrunk = static_cast<float>(t) / static_cast<float>(window_frames);
        // The height goes from 0 to 36 while the zoom falls from 2 to 1, so the last step matches
        // the camera that window_shrunk sets.
        place_menu_camera(rdram, ctx, camera_shrunk_y * shrunk, 2.0f - shrunk);
    } else if (state == state_lap_table) {
        for_timestamp_rows(rdram, lap_table, 4, [&](uint32_t row, uint32_t n) {
            // Rows 0 to 2 are the laps and test bits 1, 2 and 4; the fourth row is the total and
            // tests the course record. Rows without a record are set back to full brightness.
            const uint32_t bit = n < 3 ? 1u << n : sr::course_record_flag;
            set_row_shade(rdram, row, (flags & bit) != 0 ? 255 - pulse : 255);
        });
    } else if (state == state_finish_order) {
        const bool two = recomp::call<int32_t>(is_in_two_player_adventure, rdram, ctx) != 0;
        // All rows are first set to full, so a highlight drawn earlier can't remain on another
        // row.
        for (uint32_t p = 0; p < finish_rows; ++p) {
            set_row_shade(rdram, finish_order_row_first - 32 * p, 255);
        }
        for (uint32_t r = 0; r < (two ? 2u : 1u); ++r) {
            const uint32_t entry = two ? s + st::racers + sr::size * r : player_entry(rdram, s);
            const uint32_t position = recomp::read_u8(rdram, entry + sr::start_position);
            if (position < finish_rows) {
                set_row_shade(rdram, finish_order_row_first - 32 * position, pulse / 2 + 128);
            }
        }
    } else if (state == state_record_rows) {
        // The two names are addresses of the rows' data fields, so the field's offset is taken off
        // to get the start of the row.
        set_row_shade(rdram, record_best_lap - el::data, (flags & best_lap_bits) != 0 ? 255 - pulse : 255);
        set_row_shade(rdram, record_course_time - el::data, (flags & sr::course_record_flag) != 0 ? 255 - pulse : 255);
    } else if (state == state_choices) {
        const bool saving = s32(rdram, postrace_ghost_timer) != 0;
        const uint32_t messages = recomp::read_u32(rdram, postrace_message_list);
        const bool confirming = s32(rdram, menu_confirm_choice) != 0;
        // The number of lines depends on what is shown: one for saving, the counted lines of a
        // message, three for the question and its answers, or one per option.
        const int32_t lines = saving          ? 1
                              : messages != 0 ? s32(rdram, postrace_message_lines)
                              : confirming    ? 3
                                              : s32(rdram, postrace_option_count);
        // More than four lines are set closer so that the box hardly grows. Around centre 192,
        // four lines give 156 to 228 and five give 154 to 230.
        const int32_t spacing = lines > 4 ? 13 : 16;
        const int32_t margin = lines > 4 ? 6 : 4;
        const int32_t centre = game::menus::pal_console(rdram) ? 218 : 192;
        const int32_t half = lines * spacing / 2 + margin;
        recomp::call(clear_dialogue_box_open_flag, rdram, ctx, pause_box);
        recomp::call(dialogue_clear, rdram, ctx, pause_box);
        recomp::call(set_current_dialogue_box_coords, rdram, ctx, pause_box, 0, centre - half, 320, centre + half);
        recomp::call(set_current_dialogue_background_colour, rdram, ctx, pause_box, 64, 64, 255, 0);
        recomp::call(set_dialogue_font, rdram, ctx, pause_box, 0);
        recomp::call(set_current_text_background_colour, rdram, ctx, pause_box, 0, 0, 0, 0);
        if (saving) {
            game::menus::white_line(rdram, ctx, 0);
            game::menus::box_line(rdram, ctx, margin, game::menus::menu_text(rdram, text::saving_ghost), 1);
        } else if (messages != 0) {
            // A message has no cursor, so -1 is passed, which matches none of its lines.
            game::menus::choice_lines(rdram, ctx, messages, lines, -1, margin, spacing);
        } else if (confirming) {
            game::menus::white_line(rdram, ctx, 0);
            game::menus::box_line(rdram, ctx, margin, game::menus::menu_text(rdram, text::quit_question), 1);
            game::menus::confirm_lines(rdram, ctx, margin + spacing, margin + 2 * spacing);
        } else {
            game::menus::choice_lines(rdram, ctx, postrace_option_texts, lines, s32(rdram, menu_option_cursor), margin,
                                      spacing);
        }
        recomp::call(open_dialogue_box, rdram, ctx, pause_box);
    }
    recomp::call(camEnableUserView, rdram, ctx, 0, 1);
    // The tables' images stay hidden until the first press has started the window.
    if (state > state_wait_first) {
        draw_screen_images(rdram, ctx);
    }
}

// (pak status or error kind): the message list shown.
RECOMP_FUNC void postrace_message(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("postrace_message", game::vram::postrace_message);
    const int32_t kind = arg<int32_t>(ctx, 0);
    // Any kind without a case below gets the general failure list.
    uint32_t list = messages_failed;
    switch (kind) {
    case 1:
    case 5:
        list = messages_damaged;
        break;
    case 4:
    case 6:
        list = messages_no_pak;
        break;
    case 7:
        // The one list that choices_input answers with another save when A or Start is pressed;
        // the others are simply closed.
        list = messages_retry;
        break;
    case 8:
        // Kind 8 is passed by choices_input itself after a retry that worked.
        list = messages_saved;
        break;
    case 9:
        list = messages_full;
        break;
    default:
        break;
    }
    recomp::write_u32(rdram, postrace_message_list, list);
    int32_t lines = 0;
    // The list ends at a zero pointer, or after five lines if there is none. The count sets the
    // height of the choice box.
    while (lines < static_cast<int32_t>(max_choices) &&
           recomp::read_u32(rdram, list + 4 * static_cast<uint32_t>(lines)) != 0) {
        ++lines;
    }
    put(rdram, postrace_message_lines, lines);
}

RECOMP_FUNC void postrace_free(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("postrace_free", game::vram::postrace_free);
    recomp::call(menu_assetgroup_free, rdram, ctx, postrace_asset_group);
    // The ids are looked up again from the current level header, so this has to run before another
    // level's header takes its place.
    if (const uint32_t entry = backdrop_entry(rdram, ctx); entry != 0) {
        for (uint32_t k = 0; k < 2; ++k) {
            const int16_t id = recomp::read_s16(rdram, entry + 2 * k);
            // A zero pointer means postrace_start loaded nothing here, as with several players,
            // and so there is nothing to give back.
            if (id != -1 && recomp::read_u32(rdram, postrace_backdrop + 4 * k) != 0) {
                recomp::call(menu_asset_free, rdram, ctx, static_cast<int32_t>(id));
            }
        }
    }
    for (uint32_t k = 0; k < 3; ++k) {
        // Clearing the words keeps a second call from freeing the same textures again.
        recomp::write_u32(rdram, postrace_backdrop + 4 * k, 0);
    }
    // Gives back the hold on the big font that postrace_start took. The name entry's own hold is
    // released separately, when the entry ends.
    recomp::call(menu_unload_bigfont, rdram, ctx);
    recomp::call(sound_volume_change, rdram, ctx, volume_normal);
}

// (script, record to start at, result, confirm on the stack: cancel, characters). A
// record is a run of 3-byte entries ended by 0xFF.
RECOMP_FUNC void cinematic_start(uint8_t* rdram, recomp_context* ctx) {
    // Finds the start of the wanted record and stores it with the settings of the cinematic.
    // Nothing is played here.
    const recomp::GameFunction tracked("cinematic_start", game::vram::cinematic_start);
    const auto [script, record, result, confirm, cancel, characters] =
        recomp::params<uint32_t, int32_t, int32_t, int32_t, int32_t, int32_t>(rdram, ctx);
    uint32_t position = script;
    int32_t music_stop = 0;
    if (record <= 0) {
        // The stop flag is set only when the standard cinematic script starts from its beginning;
        // any other script, or a later record, gets 0.
        music_stop = script == recomp::call<uint32_t>(get_misc_asset, rdram, ctx, cinematic_asset) ? 1 : 0;
    } else {
        // A script without its end marks stops at the end of console memory.
        const uint32_t end = 0x80000000u + recomp::rdram_accessible_size;
        for (int32_t k = 0; k < record && position < end; ++k) {
            // Only the first byte of an entry can mark the end, so an 0xFF in the second or third
            // byte is plain data. With two entries, the marker is at offset 6 and the next record
            // starts at 7.
            while (position < end && recomp::read_u8(rdram, position) != cinematic_end) {
                position += 3;
            }
            ++position;
        }
    }
    // Comes after the search, so the stored address is that of the first entry of the chosen
    // record and not of the script.
    recomp::write_u32(rdram, cinematic_script, position);
    put(rdram, cinematic_music_stop, music_stop);
    put(rdram, cinematic_result, result);
    put(rdram, cinematic_confirm, confirm);
    put(rdram, cinematic_cancel, cancel);
    put(rdram, cinematic_characters, characters);
}
