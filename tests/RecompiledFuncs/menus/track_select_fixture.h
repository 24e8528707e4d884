// The track select and the adventure track menu under test: the front end's recorded
// routines, plus the level tables, the background loads, the backdrop's camera and
// materials and the record drawing, wrapped at link time and recorded. The fixture
// holds a Settings record with its course-status array, the grid table (misc asset 26:
// level 10 w + k + 1 in cell (w, k), world 4's column 5 empty) and the staff-ghost
// list (misc asset 28, its size in the misc offsets), and a 320 x 240 screen.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "screen_fixture.h"

// (name, arguments) of the routines faked besides the front end's (see CMakeLists.txt).
#define QMR_TRACK_SELECT_FAKES(X)                                                                                      \
    X(fb_size, 0)                                                                                                      \
    X(bgdraw_set_func, 1)                                                                                              \
    X(set_gIntDisFlag, 1)                                                                                              \
    X(bgload_active, 0)                                                                                                \
    X(bgload_start, 2)                                                                                                 \
    X(bgload_tick, 0)                                                                                                  \
    X(level_name, 1)                                                                                                   \
    X(level_world_id, 1)                                                                                               \
    X(leveltable_vehicle_default, 1)                                                                                   \
    X(leveltable_vehicle_usable, 1)                                                                                    \
    X(leveltable_type, 1)                                                                                              \
    X(leveltable_world, 1)                                                                                             \
    X(set_current_text, 1)                                                                                             \
    X(camera_init_tracks_menu, 2)                                                                                      \
    X(material_set, 4)                                                                                                 \
    X(copy_viewport_frame_size_to_coords, 5)                                                                           \
    X(menu_camera_centre, 0)                                                                                           \
    X(get_text_width, 3)                                                                                               \
    X(func_80080580, 9)                                                                                                \
    X(menu_geometry_end, 0)                                                                                            \
    X(menu_timestamp_render, 7)                                                                                        \
    X(filename_decompress, 3)                                                                                          \
    X(is_time_trial_enabled, 0)                                                                                        \
    X(sound_play_delayed, 3)                                                                                           \
    X(menu_init_vehicle_textures, 0)                                                                                   \
    X(music_voicelimit_change_off, 0)                                                                                  \
    X(music_voicelimit_change_on, 0)

namespace track_select {

using namespace menu_screens;

constexpr uint32_t settings_at = 0x80540000;
constexpr uint32_t status_at = 0x80541000;  // s32 per level
constexpr uint32_t records_at = 0x80542000; // zeroed record arrays
constexpr uint32_t grid_table_at = 0x80543000;
constexpr uint32_t staff_list_at = 0x80543100;
constexpr uint32_t misc_offsets_at = 0x80543800;
constexpr uint32_t names_at = 0x80600000; // level n's name "is" at names_at + 16 (n + 1)
constexpr uint32_t bg_texture_at = 0x80544000;
constexpr int32_t screen_w = 320, screen_h = 240;

constexpr uint32_t name_of(int32_t level) { return names_at + 16 * static_cast<uint32_t>(level + 1); }
// The level of grid cell (w, k) in the fixture's table.
constexpr int32_t level_at(int32_t w, int32_t k) { return 10 * w + k + 1; }

class TrackSelectTest : public FrontEndTest {
protected:
    TrackSelectTest();

    void status(int32_t level, uint32_t bits);
    // The staff-ghost list `levels`, its -1 and the asset's size in the misc offsets.
    void staff_ghosts(const std::vector<int8_t>& levels);
    // The staff-ghost asset's size as the misc offsets give it (entries 28 and 29).
    void staff_ghost_asset_words(uint32_t words, int32_t misc_count = 30);
    void adventure_two(bool on);
    void loading(bool active) { answer("bgload_active", active ? 1 : 0); }
    // Entry e's pressed buttons and stick steps (4: all players together).
    void input(uint32_t e, uint32_t buttons, int16_t x = 0, int16_t y = 0) {
        pressed_entry(e, buttons);
        stick_entry(e, x, y);
    }
    int32_t cell(int32_t w, int32_t k) const;
    // init with the log cleared afterwards.
    void enter();
    // The frame (x1, y1, x2, y2) of viewport 0 as the tiles read it.
    void preview_frame(std::array<int32_t, 4> coords);
    // The (x1, y1, x2, y2) of each viewport 0 setting.
    std::vector<std::vector<int32_t>> windows() const;
};

} // namespace track_select
