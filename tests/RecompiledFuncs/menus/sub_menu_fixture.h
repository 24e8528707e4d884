// The options sub-menus under test (audio options, save options, magic codes and their
// list): the front-end screens' recorded routines, plus the volume, music, frame, save
// request, settings word and debug text routines these menus call, wrapped at link time
// and recorded, and the pak file services' slots pointed at recording fakes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "screen_fixture.h"
#include "test_support/call_log.h"

// (name, arguments) of the routines faked besides the screens' (see CMakeLists.txt).
#define QMR_SUB_MENU_FAKES(X)                                                                                          \
    X(sndp_get_global_volume, 0)                                                                                       \
    X(sndp_set_global_volume, 1)                                                                                       \
    X(music_volume_config, 0)                                                                                          \
    X(music_volume_config_set, 1)                                                                                      \
    X(music_is_playing, 0)                                                                                             \
    X(music_sequence_count, 0)                                                                                         \
    X(set_stereo_pan_mode, 1)                                                                                          \
    X(fb_size, 0)                                                                                                      \
    X(func_80080580, 9)                                                                                                \
    X(menu_geometry_end, 1)                                                                                            \
    X(mark_read_save_file, 1)                                                                                          \
    X(force_mark_write_save_file, 1)                                                                                   \
    X(mark_save_file_to_erase, 1)                                                                                      \
    X(clear_lap_records, 2)                                                                                            \
    X(mark_to_write_flap_and_course_times, 0)                                                                          \
    X(mark_to_read_flap_and_course_times, 0)                                                                           \
    X(unset_eeprom_settings_value, 2)                                                                                  \
    X(is_adventure_two_unlocked, 0)                                                                                    \
    X(dmacopy, 3)                                                                                                      \
    X(render_printf, 3)                                                                                                \
    X(set_render_printf_background_colour, 4)                                                                          \
    X(set_render_printf_position, 2)

namespace sub_menus {

using namespace menu_screens;

class SubMenuTest : public FrontEndTest {
protected:
    SubMenuTest();
    ~SubMenuTest() override;

    // One frame of `loop` with these players' presses and stick steps.
    void frame(recomp_func_ptr loop, std::vector<uint32_t> buttons = {}, std::vector<int8_t> x = {},
               std::vector<int8_t> y = {}, int32_t delta = 1);
    int32_t cursor() const { return recomp::read_s16(rdram(), m::menu_item_cursor); }
    void set_cursor(int32_t row) { recomp::write_s16(rdram(), m::menu_item_cursor, static_cast<int16_t>(row)); }
    // The listing the fake pak answers and the statuses of its listings in turn (the
    // last one stands).
    void pak_notes(std::vector<PakNote> notes) { notes_ = std::move(notes); }
    void listing_statuses(std::vector<uint32_t> statuses) { statuses_ = std::move(statuses); }

    std::vector<PakNote> notes_;
    std::vector<uint32_t> statuses_{0};
    size_t listings_ = 0;

private:
};

} // namespace sub_menus
