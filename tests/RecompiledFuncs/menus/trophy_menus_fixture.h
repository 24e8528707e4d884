// The trophy race's screens, the cinematic menu and the credits under test: the front
// end's recorded routines, plus the level tables, the rankings' game-flow and save
// routines, the shared renderers, the background loads and the angle functions,
// wrapped at link time and recorded. The fixture holds a Settings record with its
// race-return record, the trophy-race table (misc asset 26), the track order (28),
// the cinematic scripts (31) and the credits' scene list (69), and a 320 x 240 screen.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "screen_fixture.h"

// (name, arguments) of the routines faked besides the front end's (see CMakeLists.txt).
#define QMR_TROPHY_MENU_FAKES(X)                                                                                       \
    X(level_name, 1)                                                                                                   \
    X(level_world_id, 1)                                                                                               \
    X(leveltable_vehicle_default, 1)                                                                                   \
    X(update_controller_sticks, 0)                                                                                     \
    X(is_in_two_player_adventure, 0)                                                                                   \
    X(get_multiplayer_racer_count, 0)                                                                                  \
    X(postrace_offsets, 6)                                                                                             \
    X(postrace_render, 1)                                                                                              \
    X(safe_mark_write_save_file, 1)                                                                                    \
    X(get_save_file_index, 0)                                                                                          \
    X(dialogue_close, 1)                                                                                               \
    X(bgload_start, 2)                                                                                                 \
    X(bgload_tick, 0)                                                                                                  \
    X(bgload_active, 0)                                                                                                \
    X(set_gIntDisFlag, 1)                                                                                              \
    X(fb_size, 0)                                                                                                      \
    X(coss_s16, 1)                                                                                                     \
    X(static_0_80070A70, 1)

namespace trophy_menus {

using namespace menu_screens;
namespace st = game::records::settings;
namespace sr = game::records::settings_racer;
namespace el = game::records::menu_screen_element;

constexpr uint32_t a_button = 0x8000;
constexpr uint32_t b_button = 0x4000;
constexpr uint32_t start_button = 0x1000;

constexpr uint32_t settings_at = 0x80540000;
constexpr uint32_t race_return_at = 0x80541000;
constexpr uint32_t rounds_at = 0x80543000;        // misc asset 26
constexpr uint32_t tracks_at = 0x80543100;        // misc asset 28
constexpr uint32_t scripts_at = 0x80543200;       // misc asset 31
constexpr uint32_t credit_scenes_at = 0x80543300; // misc asset 69
constexpr uint32_t names_at = 0x80600000;         // level n's name "is" at names_at + 16 (n + 1)
constexpr uint32_t portraits_at = 0x80610000;     // character k's portrait "is" at portraits_at + 16 k
constexpr int32_t world = 2;

constexpr uint32_t name_of(int32_t level) { return names_at + 16 * static_cast<uint32_t>(level + 1); }
constexpr uint32_t portrait_of(uint32_t character) { return portraits_at + 16 * character; }
// The hub level the fixture gives world w.
constexpr int32_t hub_of(int32_t w) { return 40 + w; }

class TrophyMenuTest : public FrontEndTest {
protected:
    TrophyMenuTest();

    uint32_t racer(uint32_t r) const { return settings_at + st::racers + sr::size * r; }
    int32_t points(uint32_t r) const { return s32(racer(r) + sr::points); }
    // The rounds of `w` in the trophy-race table (-1 for none).
    void rounds(int32_t w, std::array<int8_t, 4> levels);
    // The racers' points, finishing places and characters (character r for racer r).
    void racers(const std::vector<int32_t>& points, const std::vector<int8_t>& places);
    // The credits' scene list: {level, second} entries, then the end.
    void credit_scenes(const std::vector<std::array<int8_t, 2>>& entries);
    void two_player_adventure(bool on) { answer("is_in_two_player_adventure", on ? 1 : 0); }
    void loading(bool active) { answer("bgload_active", active ? 1 : 0); }
    // The arguments of every call of `name`.
    std::vector<std::vector<uint32_t>> calls_of(const std::string& name) const;
    size_t count(const std::string& name) const { return named(name).size(); }
};

} // namespace trophy_menus
