// The track select (MenuId 15): a grid of tracks, one row per world, whose cursor
// scrolls the chosen tile to the middle of the screen; a confirm zooms the preview
// window of the tile into the set-up screen (adventure variant, vehicles, time trial,
// racer count), whose confirm hands the race to the game loop. Its drawing is in
// track_select_render.cpp. Every transition timer waits while a background level load
// runs.
#include <cstdint>

#include "recomp/mips.h"
#include "track_select_internal.h"

using recomp::arg;
using recomp::set_result;
using namespace game::data::menus;
using namespace game::menus::track;

namespace {

namespace st = game::records::settings;
namespace image = game::records::menu_image;

// Values of trackmenu_state, which menu_track_select_loop acts on. A negative state also occurs:
// it means the menu is being left backwards, and any state above state_setup is taken as the start
// of a race.
constexpr int32_t state_grid = 0;
constexpr int32_t state_setup = 1;
constexpr int32_t state_race = 2;
constexpr int32_t grid_asset = 26;
constexpr int32_t staff_ghost_asset = 28;
// Room for two copies of the backdrop geometry: 20 groups of 2 triangles at 16 bytes make 640
// bytes, 20 groups of 4 vertices at 10 bytes make 800, and 2 * (640 + 800) = 2880. A change to
// bg_groups or to a record size must change this value and the offsets in prepare_buffers as well.
constexpr uint32_t bg_block_size = 2880;
constexpr uint32_t bg_block_colour = 0xFFFF00FF;
constexpr uint32_t bg_groups = 20;
constexpr uint32_t vertex_size = 10;
constexpr uint32_t triangle_size = 16;
constexpr uint32_t backdrop_function = 0x8008FAD0;
constexpr int32_t track_music = 24;
constexpr int32_t full_volume = 80;
constexpr int32_t choice_pause_bit = 0x01000000;
constexpr int32_t charselect_level = 22;
constexpr int32_t gameselect_level = 39;
constexpr int32_t charselect_menu = 3;
constexpr int32_t gameselect_menu = 19;
constexpr int32_t trophy_round_menu = 20;
// The zoom has steps 0 to 20. The limits below are compared with menu_choice_timer, which counts
// up from 1 or down from -1 by the update rate. Opening a track reaches step 20 at timer 21 and
// enters the set-up screen at 31, so the full window is held for the time between.
constexpr int32_t zoom_frames = 20;
constexpr int32_t setup_after = 31;
constexpr int32_t back_after = -31;
constexpr int32_t background_off_at = -23;
constexpr int32_t race_after = 41;
constexpr int32_t back_to_grid_below = -30;
constexpr float settled = 4.0f;
constexpr uint32_t sound_empty = 106;
constexpr uint32_t sound_all_locked = 305;
constexpr uint32_t sound_tt_reminder = 306;
constexpr uint32_t voice_tt_a = 327;
constexpr uint32_t voice_tt_b = 321;
constexpr int32_t clear_text = 10000;
constexpr int32_t world_text = 60;
constexpr uint32_t settings_racers = 8;
constexpr uint32_t racer_start_position = 6;
constexpr uint32_t racer_size = 24;
constexpr uint32_t geometry_clear = 0xB6000000;

// The set-up images: (slot offset from trackmenu_setup_images, menu asset).
constexpr std::pair<uint32_t, int32_t> setup_slots[] = {
    {0x00, 36}, {0x08, 37}, {0x18, 38}, {0x20, 39},  {0x30, 31},  {0x40, 30},  {0x50, 33},
    {0x60, 32}, {0x70, 35}, {0x80, 34}, {0x90, 40},  {0xA0, 42},  {0xB0, 41},  {0xC0, 43},
    {0xD0, 44}, {0xE0, 45}, {0xF0, 46}, {0x100, 47}, {0x110, 48}, {0x120, 49}, {0x170, 105},
};

// The index e picks a player's entry or, with menu_input_combined, the shared one. Button words
// are 4 bytes apart, while the stick values below are signed 16-bit and 2 bytes apart.
uint32_t pressed(const uint8_t* rdram, uint32_t e) { return recomp::read_u32(rdram, menu_input_pressed + 4 * e); }
int32_t stick_x(const uint8_t* rdram, uint32_t e) { return recomp::read_s16(rdram, menu_input_stick_x + 2 * e); }
int32_t stick_y(const uint8_t* rdram, uint32_t e) { return recomp::read_s16(rdram, menu_input_stick_y + 2 * e); }
bool locked(const uint8_t* rdram, uint32_t p) { return recomp::read_u8(rdram, menu_vehicle_locked + p) != 0; }
void set_locked(uint8_t* rdram, uint32_t p, bool on) { recomp::write_u8(rdram, menu_vehicle_locked + p, on ? 1 : 0); }
// Callers pair this with set_locked so that the count stays equal to the number of locked players;
// setup_vehicles compares it with the player count to decide when the vehicle step is over.
void add_picked(uint8_t* rdram, int32_t n) {
    put(rdram, charselect_picked_count, s32(rdram, charselect_picked_count) + n);
}

int32_t half_height(const uint8_t* rdram) { return s32(rdram, postrace_half_height); }

void preview_window(uint8_t* rdram, recomp_context* ctx, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    recomp::call(viewport_menu_set, rdram, ctx, 0, x1, y1, x2, y2);
}

// Viewport 0 grown by step e (0-20) around (cx, cy), and the tile frames scaled with it.
void zoom_window(uint8_t* rdram, recomp_context* ctx, int32_t cx, int32_t cy, int32_t e) {
    const int32_t hh = half_height(rdram);
    // The half height runs from hh / 2 at step 0 to hh at step 20, while the half width runs from
    // 80 to 160. With hh = 120 the window grows from 160 x 120 to 320 x 240, and step 10 gives a
    // half height of 30 * 120 / 40 = 90.
    const int32_t dy = mips::div32(mips::mul32(e + 20, hh), 40).quotient;
    preview_window(rdram, ctx, cx - 4 * e - 80, cy - dy, cx + 4 * e + 80, cy + dy);
    const float grow = 1.0f + static_cast<float>(e) / static_cast<float>(zoom_frames);
    // The scale is read from the default images, not from the live elements, so calling this on
    // successive frames does not compound the growth. The factor goes from 1.0 at step 0 to 2.0 at
    // step 20.
    for (int32_t n = 4; n <= 6; ++n) {
        const float scale =
            recomp::read_f32(rdram, menu_image_defaults + image::size * static_cast<uint32_t>(n) + image::scale);
        recomp::write_f32(rdram, element(rdram, n) + image::scale, scale * grow);
    }
}

// Gives the same window as zoom_window at step 0 centred on x = 160, so the switch between resting
// and zooming shows no jump. It leaves the tile frame scales alone.
void rest_window(uint8_t* rdram, recomp_context* ctx) {
    const int32_t hh = half_height(rdram);
    preview_window(rdram, ctx, 80, hh - hh / 2, 240, hh + hh / 2);
}

// The backdrop asset ids of each world's entry, k = 0 or 1; -1 for none.
int32_t backdrop_asset(const uint8_t* rdram, uint32_t world, uint32_t k) {
    // An entry takes 6 bytes per world, and the two signed 16-bit ids sit at offsets 0 and 2 of
    // it.
    return recomp::read_s16(rdram, world_backdrop_table + 6 * world + 2 * k);
}

// Splits one block into two triangle lists at offsets 0 and 640 and two vertex lists at 1280 and
// 2080. The first triangle list must stay at the start of the block, because
// menu_track_select_unload frees the whole block through that pointer.
void prepare_buffers(uint8_t* rdram, uint32_t block) {
    constexpr int16_t xs[4] = {-160, 160, -160, 160};
    for (uint32_t b = 0; b < 2; ++b) {
        const uint32_t triangles = block + 640 * b;
        const uint32_t vertices = block + 1280 + 800 * b;
        recomp::write_u32(rdram, trackmenu_bg_triangles + 4 * b, triangles);
        recomp::write_u32(rdram, trackmenu_bg_vertices + 4 * b, vertices);
        // Fills in the parts of each four-vertex group that are constant: the left and right
        // edges, the depth and three white colour bytes. The vertex bytes at offsets 2, 3 and 9
        // are not written here.
        for (uint32_t g = 0; g < bg_groups; ++g) {
            for (uint32_t v = 0; v < 4; ++v) {
                const uint32_t at = vertices + 4 * vertex_size * g + vertex_size * v;
                recomp::write_s16(rdram, at, xs[v]);
                recomp::write_s16(rdram, at + 4, -1024);
                for (uint32_t c = 6; c < 9; ++c) {
                    recomp::write_u8(rdram, at + c, 255);
                }
            }
            // Each row is a leading byte followed by three vertex indices. The two triangles 0-2-1
            // and 1-2-3 share the edge 1-2 and together cover the quad. Only the first 4 of a
            // triangle's 16 bytes are set.
            constexpr uint8_t corners[2][4] = {{0x40, 0, 2, 1}, {0x40, 1, 2, 3}};
            for (uint32_t t = 0; t < 2; ++t) {
                for (uint32_t k = 0; k < 4; ++k) {
                    recomp::write_u8(rdram, triangles + 2 * triangle_size * g + triangle_size * t + k, corners[t][k]);
                }
            }
        }
    }
}

// The grid by the lock rules; with the second adventure unlocked every cell is its table
// value.
void build_grid(uint8_t* rdram, recomp_context* ctx, uint32_t table) {
    // Works cell by cell from the signed bytes of the table, one row of columns per world. The
    // result goes to trackmenu_grid, which must be filled before grid_cell or last_row is used.
    const uint32_t set = settings(rdram, ctx);
    const bool everything = adventure_two(rdram, ctx);
    const auto raw = [&](int32_t w, int32_t k) {
        return int32_t{recomp::read_s8(rdram, table + static_cast<uint32_t>(w * columns + k))};
    };
    for (int32_t w = 0; w < rows; ++w) {
        for (int32_t k = 0; k < columns; ++k) {
            const int32_t v = raw(w, k);
            int32_t cell = no_level;
            // The first track of worlds 0 to 3 is open without any progress, so the grid has
            // something to choose from the start. World 4 has no such exception: its first cell
            // has to pass the status test below, and last_row relies on that.
            if (k == 0 && w <= 3) {
                cell = v;
            } else if (k <= 3) {
                // The no_level test comes first so that course_status is not asked about an empty
                // table entry.
                cell = v != no_level && (course_status(rdram, ctx, v) & status_open) != 0 ? v : no_level;
            } else if (k == trophy_column) {
                // Counts the tracks of the world that carry both won flags. An empty entry adds
                // nothing, so a world with fewer than four tracks in the table cannot reach the 4
                // needed for its trophy cell.
                int32_t done = 0;
                for (int32_t r = 0; r < 4; ++r) {
                    const int32_t level = raw(w, r);
                    const uint32_t need = status_won | status_won_again;
                    done += level != no_level && (course_status(rdram, ctx, level) & need) == need ? 1 : 0;
                }
                const uint32_t bosses = recomp::read_u16(rdram, set + st::boss_results);
                // Two boss bits per world, six apart: world 0 needs 0x82 (bits 1 and 7), world 3
                // needs 0x410 (bits 4 and 10). Both must be set, and world 4 is let through
                // without the boss test.
                const uint32_t mask = static_cast<uint32_t>(mips::sll32(0x82, static_cast<uint32_t>(w)));
                if (done == 4 && (w == 4 || (bosses & mask) == mask)) {
                    cell = v;
                }
            } else {
                // Columns past the trophy one open with the key of the world, whose bit is the
                // world number plus one: world 0 tests bit 1, world 3 tests bit 4.
                const uint32_t keys = recomp::read_u16(rdram, set + st::keys);
                cell = (keys & static_cast<uint32_t>(mips::sll32(1, static_cast<uint32_t>(w + 1)))) != 0 ? v : no_level;
            }
            // Comes after the lock rules so that it overrides whatever they decided. The table
            // value is taken as it is, so an entry that is no_level in the table stays empty.
            if (everything) {
                cell = v;
            }
            recomp::write_s16(rdram, trackmenu_grid + 2 * static_cast<uint32_t>(w * columns + k),
                              static_cast<int16_t>(cell));
        }
    }
}

// The fifth row can be reached with the cursor only when its first cell is filled; otherwise row 3
// is the bottom.
int32_t last_row(const uint8_t* rdram) { return grid_cell(rdram, 4, 0) != no_level ? 4 : 3; }

// Called by the loop once the state has gone negative. The menu's own assets are released before
// the level and menu that follow are loaded.
void leave_backwards(uint8_t* rdram, recomp_context* ctx) {
    recomp::call(menu_track_select_unload, rdram, ctx);
    put(rdram, menu_level_request, 0);
    const int32_t n = players(rdram);
    const bool two_go_back = (recomp::read_u32(rdram, magic_code_flags) & choice_pause_bit) != 0;
    // More than two players return to the character select and a single player to the game select.
    // Exactly two go to the character select too, unless the flag bit tested above is set, which
    // sends them to the game select.
    if (n > 2 || (n == 2 && !two_go_back)) {
        recomp::call(load_level_for_menu, rdram, ctx, charselect_level, -1, game::menus::stage_variant(rdram, ctx));
        recomp::call(charselect_prev, rdram, ctx, 0, 0);
        recomp::call(menu_init, rdram, ctx, charselect_menu);
        return;
    }
    recomp::call(load_level_for_menu, rdram, ctx, gameselect_level, -1, 0);
    recomp::call(menu_init, rdram, ctx, gameselect_menu);
}

// Releases the menu and gives the loop its result: the player count for a race, or 0 when a trophy
// series opens another menu instead.
int32_t start_race(uint8_t* rdram, recomp_context* ctx) {
    recomp::call(menu_track_select_unload, rdram, ctx);
    // The option was noted on entry by menu_track_select_init. If the players have changed it
    // since, the starting positions of all eight racer records are set back to 0 to 7 in record
    // order; otherwise the old positions are kept.
    if (s32(rdram, racer_count_option) != s32(rdram, trackmenu_entry_racer_option)) {
        const uint32_t racers = settings(rdram, ctx) + st::racers;
        for (uint32_t i = 0; i < settings_racers; ++i) {
            recomp::write_u8(rdram, racers + racer_size * i + racer_start_position, static_cast<uint8_t>(i));
        }
    }
    // A trophy cell starts no race from here. It stores the world as row + 1, puts the series at
    // round 0 and opens the trophy round menu; the 0 keeps the caller from starting a race as
    // well.
    if (column(rdram) == trophy_column) {
        put(rdram, menu_trophy_race_world, row(rdram) + 1);
        put(rdram, trophy_race_round, 0);
        recomp::write_u8(rdram, trophy_race_flag, 0);
        recomp::call(menu_init, rdram, ctx, trophy_round_menu);
        return 0;
    }
    put(rdram, menu_level_request, 1);
    return players(rdram);
}

// Sounds a set-up frame asks for; only the first of back, confirm, move plays.
struct SetupSounds {
    bool back = false, confirm = false, move = false;
    void play(uint8_t* rdram, recomp_context* ctx) const {
        const uint32_t id = back ? sound_menu_back : confirm ? sound_menu_chosen : move ? sound_menu_move : 0;
        if (id != 0) {
            recomp::call(sound_play, rdram, ctx, id, 0);
        }
    }
};

// A stored handle of zero means there is no sound to stop, so the stop call is skipped.
void stop_handle(uint8_t* rdram, recomp_context* ctx, uint32_t handle) {
    if (const uint32_t playing = recomp::read_u32(rdram, handle); playing != 0) {
        recomp::call(sndp_stop, rdram, ctx, playing);
    }
}

// Step -1 of the set-up screen. A confirm moves on to the vehicles, or straight to the final
// confirm for a trophy cell, which has no vehicle step. Back sets the timer to -1, which starts
// the zoom out to the grid. Pushing the stick down picks choice 1 and up picks choice 0, with no
// wrap-around.
void setup_adventure_choice(uint8_t* rdram, SetupSounds& sounds) {
    const uint32_t buttons = pressed(rdram, menu_input_combined);
    const int32_t y = stick_y(rdram, menu_input_combined);
    if ((buttons & buttons_a_or_start) != 0) {
        put(rdram, menu_option_count, column(rdram) == trophy_column ? 2 : 0);
        sounds.confirm = true;
    } else if ((buttons & button_b) != 0) {
        put(rdram, menu_choice_timer, -1);
        sounds.back = true;
    } else if (y < 0 && s32(rdram, trackmenu_adventure_choice) == 0) {
        put(rdram, trackmenu_adventure_choice, 1);
        sounds.move = true;
    } else if (y > 0 && s32(rdram, trackmenu_adventure_choice) == 1) {
        put(rdram, trackmenu_adventure_choice, 0);
        sounds.move = true;
    }
}

// Step 0: players lock and unlock their vehicles independently within one frame, in player order.
// The step ends when the picked count reaches the number of players.
void setup_vehicles(uint8_t* rdram, recomp_context* ctx, uint32_t allowed, SetupSounds& sounds) {
    const int32_t n = players(rdram);
    // Vehicles can be changed only on a level that has been won; before that, players keep the
    // default that trackmenu_assets gave them.
    const bool steerable = (course_status(rdram, ctx, s32(rdram, menu_chosen_level)) & status_won) != 0;
    for (uint32_t i = 0; i < static_cast<uint32_t>(n); ++i) {
        const uint32_t buttons = pressed(rdram, i);
        if ((buttons & button_b) != 0) {
            sounds.back = true;
            // With nobody locked, a back press leaves the step for everyone, and the return skips
            // the input of the later players. The count is read live: if player 0 unlocks the last
            // pick and player 1 presses back in the same frame, player 1 already takes this exit.
            if (s32(rdram, charselect_picked_count) == 0) {
                if (adventure_two(rdram, ctx)) {
                    put(rdram, menu_option_count, -1);
                } else {
                    put(rdram, menu_choice_timer, -1);
                }
                return;
            }
            if (locked(rdram, i)) {
                set_locked(rdram, i, false);
                add_picked(rdram, -1);
            }
        } else if ((buttons & buttons_a_or_start) != 0) {
            if (!locked(rdram, i)) {
                set_locked(rdram, i, true);
                add_picked(rdram, 1);
                sounds.confirm = true;
            }
        } else if (!locked(rdram, i) && steerable) {
            const int32_t y = stick_y(rdram, i);
            const int32_t step = y > 0 ? -1 : y < 0 ? 1 : 0;
            if (step == 0) {
                continue;
            }
            const int32_t old = recomp::read_s8(rdram, menu_player_vehicle + i);
            int32_t v = old + step;
            // Steps over vehicles whose bit is missing from allowed and gives up past either end,
            // leaving the old choice. With allowed = 0b101, moving down from 0 skips 1 and lands
            // on 2; moving down again reaches 3, so the vehicle stays 2.
            while (v >= 0 && v <= 2 && (allowed & (1u << v)) == 0) {
                v += step;
            }
            if (v >= 0 && v <= 2 && v != old) {
                recomp::write_s8(rdram, menu_player_vehicle + i, static_cast<int8_t>(v));
                sounds.move = true;
            }
        }
    }
    // Clearing the sounds drops the confirm of the last player to lock, so that only the
    // all-locked sound is heard. One player goes on to the time-trial step, two or more to step 2.
    if (s32(rdram, charselect_picked_count) >= n) {
        sounds = {};
        put(rdram, menu_option_count, n == 1 ? 1 : 2);
        recomp::call(sound_play, rdram, ctx, sound_all_locked, 0);
    }
}

// Step 1, for a single player. The buttons and the stick are handled separately, so a press and a
// stick move in the same frame both take effect; SetupSounds then plays only the sound of the
// press.
void setup_time_trial(uint8_t* rdram, recomp_context* ctx, SetupSounds& sounds) {
    const uint32_t buttons = pressed(rdram, 0);
    if ((buttons & buttons_a_or_start) != 0) {
        put(rdram, menu_option_count, 2);
        sounds.confirm = true;
    } else if ((buttons & button_b) != 0) {
        // Going back to the vehicles must also undo the lock and the count. Otherwise
        // setup_vehicles would find everyone locked and move on again at once.
        set_locked(rdram, 0, false);
        put(rdram, charselect_picked_count, 0);
        put(rdram, menu_option_count, 0);
        sounds.back = true;
    }
    const int32_t y = stick_y(rdram, 0);
    const bool on = s32(rdram, trackmenu_time_trial) != 0;
    if (y > 0 && on) {
        stop_handle(rdram, ctx, trackmenu_tt_voice_handle);
        put(rdram, trackmenu_time_trial, 0);
        sounds.move = true;
    } else if (y < 0 && !on) {
        // The reminder is stopped before one of the two voices starts, so they do not overlap. The
        // voice has a handle of its own, which lets the opposite move above cut it off.
        stop_handle(rdram, ctx, trackmenu_voice_handle);
        const uint32_t voice = recomp::call<int32_t>(rand_range, rdram, ctx, 0, 255) < 128 ? voice_tt_a : voice_tt_b;
        recomp::call(sound_play, rdram, ctx, voice, trackmenu_tt_voice_handle);
        put(rdram, trackmenu_time_trial, 1);
        sounds.move = true;
    }
}

// Step 2 for two players on an ordinary track. The option is kept within 0 to 2 by the tests
// before each change, and a confirm goes to step 3, which setup_confirm handles.
void setup_racer_count(uint8_t* rdram, SetupSounds& sounds) {
    const uint32_t buttons = pressed(rdram, menu_input_combined);
    const int32_t x = stick_x(rdram, menu_input_combined);
    const int32_t option = s32(rdram, racer_count_option);
    if ((buttons & buttons_a_or_start) != 0) {
        put(rdram, menu_option_count, 3);
        sounds.confirm = true;
    } else if ((buttons & button_b) != 0) {
        put(rdram, menu_option_count, 0);
        add_picked(rdram, -1);
        // Back unlocks one player only, to match the count going down by one. If player 0 pressed
        // it, alone or together with player 1, player 0 is unlocked; otherwise player 1 is.
        set_locked(rdram, (pressed(rdram, 0) & button_b) != 0 ? 0 : 1, false);
        sounds.back = true;
    } else if (x < 0 && option >= 1) {
        put(rdram, racer_count_option, option - 1);
        sounds.move = true;
    } else if (x > 0 && option <= 1) {
        put(rdram, racer_count_option, option + 1);
        sounds.move = true;
    }
}

// The last step. A confirm starts the timer that func_80092188 follows until the race state; back
// returns to whichever step came before, which depends on the column and the number of players.
void setup_confirm(uint8_t* rdram, recomp_context* ctx, SetupSounds& sounds) {
    const uint32_t buttons = pressed(rdram, menu_input_combined);
    const int32_t k = column(rdram);
    if ((buttons & buttons_a_or_start) != 0) {
        // From the next frame on the nonzero timer keeps func_80092188 from reading input, so the
        // choices are fixed while the screen fades out. The backdrop function is removed and the
        // active flag cleared at the same moment.
        put(rdram, menu_choice_timer, 1);
        recomp::call(bgdraw_set_func, rdram, ctx, 0);
        put(rdram, trackmenu_active_flag, 0);
        recomp::call(disable_new_screen_transitions, rdram, ctx);
        recomp::call(transition_begin, rdram, ctx, menu_transition_out);
        if (k == extra_column) {
            recomp::call(set_current_text, rdram, ctx, clear_text);
        }
        sounds.confirm = true;
        return;
    }
    if ((buttons & button_b) == 0) {
        return;
    }
    const int32_t n = players(rdram);
    if (k < trophy_column) {
        if (n == 1) {
            // The combined input can hold a press from another controller, so a lone player's back
            // counts only when it comes from player 0.
            if ((pressed(rdram, 0) & button_b) == 0) {
                return;
            }
            put(rdram, menu_option_count, 1);
        } else if (n == 2) {
            put(rdram, menu_option_count, 2);
        } else {
            // With three or four players, those who pressed back are unlocked and the rest keep
            // their lock. The vehicle step then waits only for the ones who were released.
            for (uint32_t i = 0; i < static_cast<uint32_t>(n); ++i) {
                if ((pressed(rdram, i) & button_b) != 0 && locked(rdram, i)) {
                    set_locked(rdram, i, false);
                    add_picked(rdram, -1);
                }
            }
            put(rdram, menu_option_count, 0);
        }
        sounds.back = true;
        return;
    }
    sounds.back = true;
    // Trophy and extra cells have no vehicle step to return to. Back leads to the adventure choice
    // where a trophy cell offers one, and otherwise zooms out to the grid.
    if (k == trophy_column && adventure_two(rdram, ctx)) {
        put(rdram, menu_option_count, -1);
    } else {
        put(rdram, menu_choice_timer, -1);
    }
    if (k == extra_column) {
        recomp::call(set_current_text, rdram, ctx, clear_text);
    }
}

} // namespace

RECOMP_FUNC void menu_track_select_init(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("menu_track_select_init", game::vram::menu_track_select_init);
    recomp::call(load_font, rdram, ctx, 2);
    const uint32_t table = recomp::call<uint32_t>(get_misc_asset, rdram, ctx, grid_asset);
    // With this flag set, the cursor, time trial and adventure choice start from zero. Without it
    // they keep their values from the last visit, so the menu reopens on the same tile.
    if (s32(rdram, menu_title_active) != 0) {
        put(rdram, trackmenu_column, 0);
        put(rdram, trackmenu_row, 0);
        put(rdram, trackmenu_time_trial, 0);
        put(rdram, trackmenu_adventure_choice, 0);
        put(rdram, menu_title_active, 0);
    }
    // The size comes packed, with the height in the upper 16 bits and the width in the lower 16.
    const uint32_t size = recomp::call<uint32_t>(fb_size, rdram, ctx);
    const auto width = static_cast<int32_t>(size & 0xFFFF);
    const auto height = static_cast<int32_t>(size >> 16);
    put(rdram, postrace_screen_width, width);
    put(rdram, postrace_screen_height, height);
    put(rdram, postrace_half_width, width / 2);
    put(rdram, postrace_half_height, height / 2);
    // Places the view on the cursor's tile at once. Rows lie in the negative direction, so row 2
    // at height 240 gives -480. This has to come before trackmenu_assets, which copies the scroll
    // position into the target.
    recomp::write_f32(rdram, trackmenu_scroll_x, static_cast<float>(column(rdram)) * 320.0f);
    recomp::write_f32(rdram, trackmenu_scroll_y, static_cast<float>(row(rdram)) * static_cast<float>(-height));
    put(rdram, trackmenu_shown_column, -1);
    put(rdram, trackmenu_shown_row, -1);
    put(rdram, trackmenu_preview_level, no_level);
    put(rdram, menu_aux, 32);
    put(rdram, menu_flash_counter, 0);
    // Set to -1 before the call below because trackmenu_assets frees the set-up asset group
    // whenever the old state is state_setup, and a value left from an earlier visit must not
    // trigger that.
    put(rdram, trackmenu_state, -1);
    recomp::call(trackmenu_assets, rdram, ctx, state_grid);
    recomp::call(transition_begin, rdram, ctx, menu_transition_in);
    recomp::call(enable_new_screen_transitions, rdram, ctx);
    recomp::call(bgdraw_fillcolour, rdram, ctx, 50, 105, 223);
    for (uint32_t w = 0; w < static_cast<uint32_t>(rows); ++w) {
        for (uint32_t k = 0; k < 2; ++k) {
            const int32_t id = backdrop_asset(rdram, w, k);
            // A missing backdrop is stored as a zero texture pointer, so the table holds no stale
            // pointers from an earlier visit.
            uint32_t texture = 0;
            if (id != -1) {
                recomp::call(menu_asset_load, rdram, ctx, id);
                texture = menu_asset(rdram, id);
            }
            recomp::write_u32(rdram, world_backdrop_textures + 8 * w + 4 * k, texture);
        }
    }
    prepare_buffers(rdram, recomp::call<uint32_t>(mempool_alloc_safe, rdram, ctx, bg_block_size, bg_block_colour));
    put(rdram, trackmenu_buffer_index, 0);
    recomp::call(bgdraw_set_func, rdram, ctx, backdrop_function);
    rest_window(rdram, ctx);
    recomp::call(copy_viewports_to_stack, rdram, ctx);
    recomp::call(camEnableUserView, rdram, ctx, 0, 0);
    put(rdram, trackmenu_active_flag, 1);
    recomp::call(menu_assetgroup_load, rdram, ctx, trackmenu_grid_group);
    recomp::call(menu_imagegroup_load, rdram, ctx, trackmenu_grid_images);
    recomp::call(menu_init_arrow_textures, rdram, ctx);
    // Assets 8 to 10 go to offsets 0, 8 and 0x10, and assets 11 to 13 to 0x20, 0x28 and 0x30. The
    // asset group has to be loaded by then, since the slots receive the values menu_asset gives at
    // this moment.
    for (uint32_t k = 0; k < 3; ++k) {
        recomp::write_u32(rdram, trackmenu_tile_frames + 8 * k, menu_asset(rdram, 8 + static_cast<int32_t>(k)));
        recomp::write_u32(rdram, trackmenu_tile_frames + 0x20 + 8 * k, menu_asset(rdram, 11 + static_cast<int32_t>(k)));
    }
    build_grid(rdram, ctx, table);
    put(rdram, track_select_position, row(rdram) + 1);
    // The kept cursor may rest on a locked cell. The cursor stays there with no level chosen, so a
    // confirm only gives the empty sound, while the preview loads the cell at row 0, column 0,
    // which build_grid takes straight from the table.
    if (const int32_t cell = grid_cell(rdram, row(rdram), column(rdram)); cell == no_level) {
        put(rdram, menu_chosen_level, no_level);
        const int32_t first = grid_cell(rdram, 0, 0);
        put(rdram, trackmenu_preview_level, first);
        recomp::call(load_level_for_menu, rdram, ctx, first, -1, 1);
        put(rdram, track_select_position, 1);
        put(rdram, trackmenu_shown_column, 0);
        put(rdram, trackmenu_shown_row, 0);
    } else {
        put(rdram, menu_chosen_level, cell);
    }
    recomp::call(dialogue_clear, rdram, ctx, 7);
    recomp::call(func_8007FFEC, rdram, ctx, 2);
    recomp::write_u32(rdram, trackmenu_voice_handle, 0);
    recomp::write_u32(rdram, trackmenu_tt_voice_handle, 0);
    // The music starts silent, and the loop raises the volume frame by frame.
    put(rdram, trackmenu_music_volume, 0);
    recomp::call(music_voicelimit_set, rdram, ctx, track_music);
    recomp::call(music_voicelimit_change_off, rdram, ctx);
    recomp::call(music_play, rdram, ctx, track_music);
    recomp::call(music_volume_set, rdram, ctx, 0);
    recomp::call(music_change_off, rdram, ctx);
    recomp::call(set_gIntDisFlag, rdram, ctx, 1);
    put(rdram, menu_second_adventure, s32(rdram, trackmenu_adventure_choice));
    // Kept so that start_race can tell whether the racer count was changed during this visit.
    put(rdram, trackmenu_entry_racer_option, s32(rdram, racer_count_option));
}

// (update rate) -> the number of players to start the race with, else 0.
RECOMP_FUNC void menu_track_select_loop(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("menu_track_select_loop", game::vram::menu_track_select_loop);
    const int32_t rate = arg<int32_t>(ctx, 0);
    // The mask wraps the counter at 64.
    put(rdram, menu_flash_counter, (s32(rdram, menu_flash_counter) + rate) & 0x3F);
    if (recomp::call<int32_t>(bgload_active, rdram, ctx) == 0) {
        // The sign of the timer gives the direction: negative runs away from the current screen
        // backwards, positive goes forward, and zero is idle and stays zero until an input handler
        // starts it.
        if (const int32_t timer = s32(rdram, menu_choice_timer); timer < 0) {
            put(rdram, menu_choice_timer, timer - rate);
        } else if (timer > 0) {
            put(rdram, menu_choice_timer, timer + rate);
        }
    }
    recomp::call(menu_input, rdram, ctx);
    game::gfx::append(rdram, menu_dlist, geometry_clear, 0x00001000);
    // The state is read once here and again after the handlers, which may change it. A new
    // state_setup gets its first handler call on the next frame, while a negative or race state is
    // acted on in this one.
    const int32_t state = s32(rdram, trackmenu_state);
    if (state == state_grid) {
        recomp::call(func_8008FF1C, rdram, ctx, rate);
        recomp::call(trackmenu_track_view, rdram, ctx, rate);
        recomp::call(trackmenu_input, rdram, ctx, rate);
    } else if (state == state_setup) {
        recomp::call(trackmenu_timetrial_sound, rdram, ctx, rate);
        recomp::call(trackmenu_setup_render, rdram, ctx, rate);
        recomp::call(func_80092188, rdram, ctx, rate);
    }
    // The handlers take off 4 * rate per frame while leaving and this adds 2 * rate, so the music
    // falls by 2 * rate overall. At rate 2, 80 becomes 72 and then 76. Once the value is below
    // zero nothing is added back, and the music stays silent.
    if (const int32_t volume = s32(rdram, trackmenu_music_volume); volume >= 0) {
        const int32_t louder = volume + 2 * rate > full_volume ? full_volume : volume + 2 * rate;
        put(rdram, trackmenu_music_volume, louder);
        recomp::call(music_volume_set, rdram, ctx, static_cast<uint32_t>(louder) & 0xFF);
    } else {
        recomp::call(music_volume_set, rdram, ctx, 0);
    }
    const int32_t after = s32(rdram, trackmenu_state);
    if (after == state_grid || after == state_setup) {
        // Staying in the menu clears the input delay and returns 0, so the caller does not start a
        // race.
        put(rdram, menu_input_delay, 0);
        set_result(ctx, 0);
    } else if (after < 0) {
        leave_backwards(rdram, ctx);
        set_result(ctx, 0);
    } else {
        set_result(ctx, start_race(rdram, ctx));
    }
}

// (new TrackMenuState)
RECOMP_FUNC void trackmenu_assets(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("trackmenu_assets", game::vram::trackmenu_assets);
    const int32_t next = arg<int32_t>(ctx, 0);
    // The set-up group is freed on any way out of the set-up screen, whether to the grid or to the
    // race, before the new state is stored.
    if (s32(rdram, trackmenu_state) == state_setup) {
        recomp::call(menu_assetgroup_free, rdram, ctx, trackmenu_setup_group);
    }
    put(rdram, trackmenu_state, next);
    if (next == state_grid) {
        // Copies the float bits unchanged. With target and scroll equal, the grid has nowhere left
        // to scroll when it comes back.
        recomp::write_u32(rdram, trackmenu_target_x, recomp::read_u32(rdram, trackmenu_scroll_x));
        recomp::write_u32(rdram, trackmenu_target_y, recomp::read_u32(rdram, trackmenu_scroll_y));
    } else if (next == state_setup) {
        // All players begin on the level's default vehicle and unlocked, and the picked count is
        // reset with them so that the two agree.
        const int32_t vehicle =
            recomp::call<int32_t>(leveltable_vehicle_default, rdram, ctx, s32(rdram, menu_chosen_level));
        for (uint32_t p = 0; p < static_cast<uint32_t>(players(rdram)) && p < menu_players; ++p) {
            recomp::write_s8(rdram, menu_player_vehicle + p, static_cast<int8_t>(vehicle));
            set_locked(rdram, p, false);
        }
        put(rdram, charselect_picked_count, 0);
        // A nonzero value starts the delay before the level's voice; func_80092188 counts it up
        // and clears it once the voice has played.
        put(rdram, trackmenu_voice_timer, 1);
        recomp::call(menu_assetgroup_load, rdram, ctx, trackmenu_setup_group);
        recomp::call(menu_imagegroup_load, rdram, ctx, trackmenu_setup_images_group);
        recomp::call(menu_init_vehicle_textures, rdram, ctx);
        for (const auto& [offset, asset] : setup_slots) {
            recomp::write_u32(rdram, trackmenu_setup_images + offset, menu_asset(rdram, asset));
        }
    }
    // Clearing the timer ends the transition that led here and lets the next screen accept input.
    put(rdram, menu_choice_timer, 0);
}

// (update rate): the grid's input, the zoom into the set-up screen and the way back.
RECOMP_FUNC void trackmenu_input(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("trackmenu_input", game::vram::trackmenu_input);
    const int32_t rate = arg<int32_t>(ctx, 0);
    // This copy from the start of the frame decides whether input is read at the end. The timer
    // itself is read again below because the zoom part may put it back to 1.
    const int32_t t = s32(rdram, menu_choice_timer);
    const int32_t hh = half_height(rdram);
    if (t >= 1) {
        const float dx = recomp::read_f32(rdram, trackmenu_target_x) - recomp::read_f32(rdram, trackmenu_scroll_x);
        const float dy = recomp::read_f32(rdram, trackmenu_target_y) - recomp::read_f32(rdram, trackmenu_scroll_y);
        int32_t e = 0;
        // The zoom waits for the scroll: while either axis is more than 4 units away, the timer is
        // held at 1 and the step at 0. After that the step is timer - 1, so timer 11 gives step
        // 10.
        if (std::fabs(dx) > settled || std::fabs(dy) > settled) {
            put(rdram, menu_choice_timer, 1);
        } else {
            // The confirm sound is held back until the tile has arrived, and clearing the flag
            // makes it play once per confirm.
            if (s32(rdram, trackmenu_arrive_sound) != 0) {
                recomp::call(sound_play, rdram, ctx, sound_menu_chosen, 0);
                put(rdram, trackmenu_arrive_sound, 0);
            }
            e = s32(rdram, menu_choice_timer) - 1;
        }
        e = e > zoom_frames ? zoom_frames : e;
        int32_t cx = 160, cy = hh;
        // Below the last step the window follows what is left of the scroll, so it moves with its
        // tile: with dx = 320 the centre is at x = 480. At step 20 it is set exactly to the
        // middle, dropping the remainder of up to 4 units.
        if (e < zoom_frames) {
            cx = do_trunc_w_s(dx + 160.0f);
            cy = do_trunc_w_s(static_cast<float>(hh) - dy);
        }
        zoom_window(rdram, ctx, cx, cy, e);
    }
    recomp::call(camEnableUserView, rdram, ctx, 0, 0);
    if (recomp::call<int32_t>(bgload_active, rdram, ctx) == 0) {
        if (t < 0) {
            put(rdram, trackmenu_music_volume, s32(rdram, trackmenu_music_volume) - 4 * rate);
        }
        // The fade counter stays within 0 to 32. It falls while the level shown belongs to the
        // tile under the cursor and rises while they differ.
        int32_t fade = s32(rdram, menu_aux);
        if (s32(rdram, trackmenu_shown_column) == column(rdram) && s32(rdram, trackmenu_shown_row) == row(rdram)) {
            fade = fade - rate < 0 ? 0 : fade - rate;
        } else {
            fade = fade + rate > 32 ? 32 : fade + rate;
        }
        put(rdram, menu_aux, fade);
        const int32_t timer = s32(rdram, menu_choice_timer);
        // On the way out the backdrop is removed at -23, ahead of the state change at -31.
        if (timer <= background_off_at) {
            recomp::call(bgdraw_set_func, rdram, ctx, 0);
            put(rdram, trackmenu_active_flag, 0);
        }
        if (timer >= setup_after) {
            // The first set-up step is the adventure choice when the second adventure is unlocked,
            // else the vehicles. For trophy and extra cells func_80092188 then moves a 0 on to
            // step 2.
            put(rdram, menu_option_count, adventure_two(rdram, ctx) && column(rdram) != extra_column ? -1 : 0);
            recomp::call(trackmenu_assets, rdram, ctx, state_setup);
        }
        // Only the state is set here; the loop sees it in the same frame and unloads the menu
        // through leave_backwards.
        if (timer <= back_after) {
            recomp::call(disable_new_screen_transitions, rdram, ctx);
            recomp::call(camDisableUserView, rdram, ctx, 0, 0);
            recomp::call(trackmenu_assets, rdram, ctx, -1);
        }
    }
    // Input is taken only when the frame began idle, so the cursor cannot move during a zoom or
    // while leaving.
    if (t != 0) {
        return;
    }
    const int32_t bottom = last_row(rdram);
    const uint32_t buttons = pressed(rdram, menu_input_combined);
    const int32_t x = stick_x(rdram, menu_input_combined);
    const int32_t y = stick_y(rdram, menu_input_combined);
    const int32_t old_column = column(rdram), old_row = row(rdram);
    if ((buttons & buttons_a_or_start) != 0) {
        // An empty cell answers with its own sound and leaves the timer at zero, so the grid stays
        // usable.
        if (s32(rdram, menu_chosen_level) == no_level) {
            recomp::call(sound_play, rdram, ctx, sound_empty, 0);
        } else {
            put(rdram, menu_choice_timer, 1);
            put(rdram, menu_requested_level, s32(rdram, menu_chosen_level));
            put(rdram, trackmenu_arrive_sound, 1);
        }
    } else if ((buttons & button_b) != 0) {
        recomp::call(disable_new_screen_transitions, rdram, ctx);
        recomp::call(transition_begin, rdram, ctx, menu_transition_out);
        recomp::call(enable_new_screen_transitions, rdram, ctx);
        put(rdram, menu_choice_timer, -1);
    } else {
        int32_t k = old_column, w = old_row;
        // A sideways push wins over an up or down push in the same frame, and both are held at the
        // edges. The last row does not use the extra column: moving right there ends on the trophy
        // cell, and moving down in the extra column stops at row 3.
        if (x != 0) {
            k += x < 0 ? (k > 0 ? -1 : 0) : (k < extra_column ? 1 : 0);
            if (k == extra_column && w == 4) {
                k = trophy_column;
            }
        } else if (y != 0) {
            w += y < 0 ? (w < bottom ? 1 : 0) : (w > 0 ? -1 : 0);
            if (w == 4 && k == extra_column) {
                w = 3;
            }
        }
        put(rdram, trackmenu_column, k);
        put(rdram, trackmenu_row, w);
    }
    // Compares the final position, so a push against an edge makes no sound. The chosen level, the
    // position and the scroll targets are updated together to stay in step with the cursor.
    if (column(rdram) != old_column || row(rdram) != old_row) {
        recomp::call(sound_play, rdram, ctx, sound_menu_move, 0);
        put(rdram, menu_chosen_level, grid_cell(rdram, row(rdram), column(rdram)));
        put(rdram, track_select_position, row(rdram) + 1);
        recomp::write_f32(rdram, trackmenu_target_x, static_cast<float>(column(rdram) * tile_width));
        recomp::write_f32(rdram, trackmenu_target_y,
                          static_cast<float>(-(row(rdram) * s32(rdram, postrace_screen_height))));
    }
}

// (update rate): the set-up screen's input and its zoom back to the grid.
RECOMP_FUNC void func_80092188(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("func_80092188", game::vram::func_80092188);
    const int32_t rate = arg<int32_t>(ctx, 0);
    const int32_t t = s32(rdram, menu_choice_timer);
    const int32_t level = s32(rdram, menu_chosen_level);
    const int32_t k = column(rdram);
    // Zero means the delay is off, so it is not counted up again after the voice has played.
    if (const int32_t voice_timer = s32(rdram, trackmenu_voice_timer); voice_timer != 0) {
        put(rdram, trackmenu_voice_timer, voice_timer + rate);
    }
    if (k == extra_column) {
        // The text is set only on the first frame, before the step becomes 2, instead of on each
        // frame. Its number is the row plus 60, so row 3 shows text 63.
        if (s32(rdram, menu_option_count) != 2) {
            recomp::call(set_current_text, rdram, ctx, row(rdram) + world_text);
        }
        put(rdram, menu_option_count, 2);
    } else if (k == trophy_column && s32(rdram, menu_option_count) != -1) {
        put(rdram, menu_option_count, 2);
    }
    // The delay starts at 1 and must pass 6: at rate 2 it goes 3, 5, 7, so the voice starts on the
    // third frame. A level whose voice is -1 plays nothing.
    if (const int32_t voice = level_voice(rdram, level); voice != -1 && s32(rdram, trackmenu_voice_timer) > 6) {
        recomp::call(sound_play, rdram, ctx, voice, 0);
        put(rdram, trackmenu_voice_timer, 0);
    }
    const int32_t hh = half_height(rdram);
    if (t < 0) {
        // The zoom out holds step 20 down to timer -4, then shrinks by one step per count and
        // holds step 0 below -25: timer -5 gives 20, -15 gives 10 and -25 gives 0.
        const int32_t j = t >= -4 ? zoom_frames : t < -25 ? 0 : t + 25;
        zoom_window(rdram, ctx, 160, hh, j);
        if (s32(rdram, menu_choice_timer) < back_to_grid_below) {
            // A fade counter of 0 is the value the grid reaches for a tile whose preview is shown,
            // so the preview comes back without a new fade.
            put(rdram, menu_aux, 0);
            recomp::call(trackmenu_assets, rdram, ctx, state_grid);
            rest_window(rdram, ctx);
        }
    }
    if (t > 0) {
        put(rdram, trackmenu_music_volume, s32(rdram, trackmenu_music_volume) - 4 * rate);
        if (s32(rdram, menu_choice_timer) >= race_after) {
            recomp::call(trackmenu_assets, rdram, ctx, state_race);
        }
    }
    recomp::call(camEnableUserView, rdram, ctx, 0, 1);
    // Tests the value from the start of the frame. trackmenu_assets may just have cleared the
    // timer, and reading it again here would run the set-up input on the frame that leaves the
    // screen.
    if (t != 0) {
        return;
    }
    const uint32_t allowed = allowed_vehicles(rdram, ctx, level);
    SetupSounds sounds;
    switch (s32(rdram, menu_option_count)) {
    case -1:
        setup_adventure_choice(rdram, sounds);
        break;
    case 0:
        setup_vehicles(rdram, ctx, allowed, sounds);
        break;
    case 1:
        setup_time_trial(rdram, ctx, sounds);
        break;
    case 2:
        // Step 2 is the racer count only for two players on an ordinary track, whose confirm is
        // then step 3. For everyone else step 2 is the confirm itself.
        if (players(rdram) == 2 && k < trophy_column) {
            setup_racer_count(rdram, sounds);
        } else {
            setup_confirm(rdram, ctx, sounds);
        }
        break;
    default:
        setup_confirm(rdram, ctx, sounds);
        break;
    }
    sounds.play(rdram, ctx);
    recomp::call(set_level_default_vehicle, rdram, ctx, int32_t{recomp::read_s8(rdram, menu_player_vehicle)});
    // Time trial is passed on only for one player on an ordinary track. In other cases 0 is passed
    // while the stored option keeps its value.
    const bool time_trial = players(rdram) == 1 && k < trophy_column;
    recomp::call(set_time_trial_enabled, rdram, ctx, time_trial ? s32(rdram, trackmenu_time_trial) : 0);
    put(rdram, menu_second_adventure, s32(rdram, trackmenu_adventure_choice));
}

// (update rate, not used): the reminder sound repeats while the time-trial row is
// highlighted with time trial off.
RECOMP_FUNC void trackmenu_timetrial_sound(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("trackmenu_timetrial_sound", game::vram::trackmenu_timetrial_sound);
    // The handle's address goes to sound_play, and while the handle is nonzero no second reminder
    // is started.
    if (s32(rdram, menu_option_count) == 1 && s32(rdram, trackmenu_time_trial) == 0 &&
        recomp::read_u32(rdram, trackmenu_voice_handle) == 0) {
        recomp::call(sound_play, rdram, ctx, sound_tt_reminder, trackmenu_voice_handle);
    }
}

// Undoes menu_track_select_init for both ways out, backwards and into a race. The set-up asset
// group is not freed here, since trackmenu_assets has done that by the time the state leaves
// state_setup.
RECOMP_FUNC void menu_track_select_unload(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("menu_track_select_unload", game::vram::menu_track_select_unload);
    recomp::call(camDisableUserView, rdram, ctx, 0, 0);
    recomp::call(menu_assetgroup_free, rdram, ctx, trackmenu_grid_group);
    recomp::call(mempool_free_timer, rdram, ctx, 0);
    // The four backdrop buffers share one allocation, so freeing the first triangle list releases
    // them all. The others must not be freed separately.
    recomp::call(mempool_free, rdram, ctx, recomp::read_u32(rdram, trackmenu_bg_triangles));
    recomp::call(mempool_free_timer, rdram, ctx, 2);
    for (uint32_t w = 0; w < static_cast<uint32_t>(rows); ++w) {
        for (uint32_t k = 0; k < 2; ++k) {
            // Uses the same test as the loading loop, so only ids that were loaded are released.
            if (const int32_t id = backdrop_asset(rdram, w, k); id != -1) {
                recomp::call(menu_asset_free, rdram, ctx, id);
            }
        }
    }
    recomp::call(unload_font, rdram, ctx, 2);
    recomp::call(menu_button_free, rdram, ctx);
    recomp::call(music_change_on, rdram, ctx);
    recomp::call(music_voicelimit_change_on, rdram, ctx);
    recomp::call(music_stop, rdram, ctx);
    recomp::call(set_gIntDisFlag, rdram, ctx, 0);
}

// (level) -> the staff-ghost index when that staff ghost was beaten, else -1.
RECOMP_FUNC void trackmenu_staff_beaten(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("trackmenu_staff_beaten", game::vram::trackmenu_staff_beaten);
    const int32_t level = arg<int32_t>(ctx, 0);
    const uint32_t list = recomp::call<uint32_t>(get_misc_asset, rdram, ctx, staff_ghost_asset);
    // The list ends at its -1, and at the latest at the end of the asset (or of
    // console memory, for offsets that name more than was loaded).
    const uint32_t size = game::objects::misc_asset_bytes(rdram, staff_ghost_asset);
    int32_t index = -1;
    for (uint32_t i = 0; i < size && recomp::console_range_valid(list + i, 1); ++i) {
        const int32_t entry = recomp::read_s8(rdram, list + i);
        if (entry == -1) {
            break;
        }
        if (entry == level) {
            index = static_cast<int32_t>(i);
            break;
        }
    }
    if (index >= 0) {
        // The ghosts' bits start at bit 4: index 0 tests 0x10 and index 3 tests 0x80. The high
        // mask is the sign extension of the low one, so it is nonzero when bit 31 is set, as for
        // index 27.
        const auto mask = static_cast<uint32_t>(mips::sll32(0x10, static_cast<uint32_t>(index)));
        const uint32_t high_mask = static_cast<int32_t>(mask) < 0 ? 0xFFFFFFFFu : 0;
        // The index is kept if either word has a matching bit; with none in both, the level counts
        // as not beaten and gives -1, the same result as a level missing from the list.
        if ((mask & recomp::read_u32(rdram, eeprom_settings_low)) == 0 &&
            (high_mask & recomp::read_u32(rdram, eeprom_settings)) == 0) {
            index = -1;
        }
    }
    set_result(ctx, index);
}

// The flag is 1 from menu_track_select_init until the backdrop is removed, either by the final
// confirm or part of the way through leaving the grid, so it drops to 0 before the menu is
// unloaded.
RECOMP_FUNC void trackmenu_active(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("trackmenu_active", game::vram::trackmenu_active);
    set_result(ctx, s32(rdram, trackmenu_active_flag));
}
