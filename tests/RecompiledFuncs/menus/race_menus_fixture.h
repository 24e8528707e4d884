// The in-race menus and the file select under test: the front-end screens' recorded
// routines, plus the game-flow, race, ghost, dialogue and save routines these menus
// call, wrapped at link time and recorded. A live Settings record with per-level time
// records, the alphabet of the packed names and the menus' texts are set up in RDRAM.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "screen_fixture.h"

// (name, arguments) of the routines faked besides the screens' (see CMakeLists.txt).
#define QMR_RACE_MENU_FAKES(X)                                                                                         \
    X(rumble_init, 1)                                                                                                  \
    X(get_active_player_count, 0)                                                                                      \
    X(input_held, 1)                                                                                                   \
    X(input_player_id, 1)                                                                                              \
    X(leveltable_type, 1)                                                                                              \
    X(sound_volume_change, 1)                                                                                          \
    X(update_controller_sticks, 0)                                                                                     \
    X(get_ingame_map_id, 0)                                                                                            \
    X(sound_play_delayed, 3)                                                                                           \
    X(get_text_width, 3)                                                                                               \
    X(clear_dialogue_box_open_flag, 1)                                                                                 \
    X(open_dialogue_box, 1)                                                                                            \
    X(dialogue_close, 1)                                                                                               \
    X(is_in_two_player_adventure, 0)                                                                                   \
    X(set_scene_viewport_num, 1)                                                                                       \
    X(level_header, 0)                                                                                                 \
    X(normalise_time, 1)                                                                                               \
    X(get_game_mode, 0)                                                                                                \
    X(race_postrace_type, 1)                                                                                           \
    X(fb_size, 0)                                                                                                      \
    X(bgdraw_texture_init, 3)                                                                                          \
    X(postrace_offsets, 6)                                                                                             \
    X(postrace_render, 1)                                                                                              \
    X(filename_init, 7)                                                                                                \
    X(filename_enter, 1)                                                                                               \
    X(has_ghost_to_save, 0)                                                                                            \
    X(timetrial_save_player_ghost, 1)                                                                                  \
    X(is_time_trial_enabled, 0)                                                                                        \
    X(mark_to_write_flap_times, 0)                                                                                     \
    X(mark_to_write_course_times, 0)                                                                                   \
    X(mark_read_save_file, 1)                                                                                          \
    X(force_mark_write_save_file, 1)                                                                                   \
    X(mark_save_file_to_erase, 1)                                                                                      \
    X(reset_lead_player_index, 0)                                                                                      \
    X(charselect_music_channels, 1)                                                                                    \
    X(menu_camera_centre, 0)                                                                                           \
    X(func_80080580, 9)                                                                                                \
    X(func_80080E90, 11)

namespace race_menus {

using namespace menu_screens;
namespace rm = game::data::race_menus;
namespace st = game::records::settings;
namespace sr = game::records::settings_racer;

constexpr uint32_t a_button = 0x8000;
constexpr uint32_t b_button = 0x4000;
constexpr uint32_t start_button = 0x1000;

constexpr uint32_t settings_at = 0x80540000;
constexpr uint32_t balloons_at = 0x80541000;     // the live record's per-world array
constexpr uint32_t time_records_at = 0x80542000; // twelve per-level u16 arrays, 0x100 apart
constexpr uint32_t header_at = 0x80543000;       // the current LevelHeader
constexpr uint32_t files_at = 0x80544000;        // three save-file records, 0x400 apart
constexpr int32_t level = 5;

// The letters of the packed names: A-Z, '.', '?', a blank, then three marks.
constexpr char name_alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ.? <>*";

class RaceMenuTest : public FrontEndTest {
protected:
    RaceMenuTest();
    ~RaceMenuTest() override;

    // The menu-text number of a text address the menus stored (-1 for another address).
    static int32_t text_number(uint32_t address);
    // The menu-text numbers of `count` text addresses from `at`.
    std::vector<int32_t> text_numbers(uint32_t at, int32_t count) const;
    // The time-record array of a group (+0x18, +0x24, +0x30, +0x3C) for vehicle 0.
    static uint32_t record_array(uint32_t group) { return time_records_at + 0x100 * ((group - st::time_records) / 4); }
    uint32_t racer(uint32_t r) const { return settings_at + st::racers + sr::size * r; }
    // The arguments of every call of `name`.
    std::vector<std::vector<uint32_t>> calls_of(const std::string& name) const;
    void set_step_y(uint32_t player, int8_t step) { recomp::write_s8(rdram(), m::menu_stick_step_y + player, step); }
    void set_step_x(uint32_t player, int8_t step) { recomp::write_s8(rdram(), m::menu_stick_step_x + player, step); }
    void clear_steps();
    // The name entry's set-up is recorded and also run (it takes a hold on its font).
    void run_filename_init();
    // From now on load_font and unload_font keep each font's load count (fonts 0 and 1
    // held from the start, as the game loads them once; an unload beyond the loads
    // shows as a count below 0), and every draw_text in a font that nothing holds is
    // counted.
    void hold_fonts();
    int32_t font_holds(uint32_t font) const { return font < font_holds_.size() ? font_holds_[font] : 0; }
    int32_t unheld_draws() const { return unheld_draws_; }

public:
    bool dav_challenge() const { return dav_challenge_; }

protected:
    bool dav_challenge_ = false;
    std::vector<int32_t> font_holds_;
    uint32_t text_font_ = 0;
    int32_t unheld_draws_ = 0;
};

} // namespace race_menus
