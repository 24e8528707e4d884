// The front-end screens under test (logos, title, options, character select, caution,
// game select): the menu drawing kit's recorded routines, plus the music, camera,
// viewport, game-flow and save routines these screens call, wrapped at link time and
// recorded. The menu input words are written by the test (menu_input records only);
// menu_init is recorded and, when a test asks, run for real.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "menu_kit_fixture.h"

// (name, arguments) of the routines faked besides the kit's (see CMakeLists.txt).
#define QMR_SCREEN_FAKES(X)                                                                                            \
    X(func_800214C4, 0)                                                                                                \
    X(set_level_default_vehicle, 1)                                                                                    \
    X(music_play, 1)                                                                                                   \
    X(music_volume, 0)                                                                                                 \
    X(music_fade, 1)                                                                                                   \
    X(music_volume_set, 1)                                                                                             \
    X(music_voicelimit_set, 1)                                                                                         \
    X(music_change_on, 0)                                                                                              \
    X(music_change_off, 0)                                                                                             \
    X(music_channel_on, 1)                                                                                             \
    X(music_channel_off, 1)                                                                                            \
    X(music_channel_fade_set, 2)                                                                                       \
    X(music_stop, 0)                                                                                                   \
    X(cam_get_active_camera, 0)                                                                                        \
    X(cam_shake_on, 0)                                                                                                 \
    X(cam_shake_off, 0)                                                                                                \
    X(cam_set_fov, 0)                                                                                                  \
    X(sound_volume_reset, 1)                                                                                           \
    X(get_misc_asset, 1)                                                                                               \
    X(enable_new_screen_transitions, 0)                                                                                \
    X(disable_new_screen_transitions, 0)                                                                               \
    X(viewport_menu_set, 5)                                                                                            \
    X(set_viewport_properties, 5)                                                                                      \
    X(copy_viewports_to_stack, 0)                                                                                      \
    X(camEnableUserView, 2)                                                                                            \
    X(camDisableUserView, 2)                                                                                           \
    X(bgdraw_fillcolour, 3)                                                                                            \
    X(set_subtitles, 1)                                                                                                \
    X(set_magic_code_flags, 1)                                                                                         \
    X(is_controller_missing, 0)                                                                                        \
    X(set_time_trial_enabled, 1)                                                                                       \
    X(set_ghost_none, 0)                                                                                               \
    X(mark_read_all_save_files, 0)                                                                                     \
    X(init_racer_headers, 0)                                                                                           \
    X(trackmenu_set_records, 0)                                                                                        \
    X(rand_range, 2)                                                                                                   \
    X(sndp_stop, 1)                                                                                                    \
    X(menu_input, 0)                                                                                                   \
    X(mempool_free_timer, 1)                                                                                           \
    X(menu_imagegroup_load, 1)                                                                                         \
    X(menu_button_free, 0)                                                                                             \
    X(func_8007FFEC, 1)                                                                                                \
    X(func_80080BC8, 1)                                                                                                \
    X(draw_menu_elements, 3)

namespace menu_screens {

using namespace menu_kit;

constexpr uint32_t camera_at = 0x80530000;
constexpr uint32_t scenes_at = 0x80531000; // misc asset 66

// One line per call: "name a, b, ...", small values in decimal, addresses in hex.
std::string listing(const std::vector<Call>& calls);
// The checked-in listing `name` of the folder QMR_MENU_LISTINGS (binaries built with it);
// with QMR_WRITE_LISTINGS set, `actual` is written in its place first (to review a
// changed frame in the diff).
std::string checked_in(const std::string& name, const std::string& actual);

class FrontEndTest : public MenuKitTest {
protected:
    FrontEndTest();
    ~FrontEndTest() override;
    void put(uint32_t address, int32_t value) { recomp::write_s32(rdram(), address, value); }
    // What menu_input leaves for entry e (0-3 the players, 4 all of them).
    void pressed_entry(uint32_t e, uint32_t mask) { recomp::write_u32(rdram(), m::menu_input_pressed + 4 * e, mask); }
    void stick_entry(uint32_t e, int16_t x, int16_t y);
    void clear_input();
    // The scene list: {level, second, third} entries, then the -1 end.
    void scenes(const std::vector<std::array<int8_t, 3>>& entries);
    // rand_range answers these values in turn, then its range's values in turn.
    void script_rand(std::vector<int32_t> values);
    // menu_init is recorded and also run.
    void run_menu_init();
    // The first argument of every call of `name`.
    std::vector<uint32_t> first_args(const std::string& name) const;
    // The (level, second, third) of every background level load.
    std::vector<std::vector<uint32_t>> level_loads() const;
    static std::vector<uint32_t> load(int32_t level, int32_t second, int32_t third) {
        return {static_cast<uint32_t>(level), static_cast<uint32_t>(second), static_cast<uint32_t>(third)};
    }

    std::vector<int32_t> rand_values_;
    size_t rand_next_ = 0;
};

} // namespace menu_screens
