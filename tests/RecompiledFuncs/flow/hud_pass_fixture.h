// The HUD passes over a built set: the widgets and passes of other HUD files recorded
// by name (faking_hud_parts), racers with their RacerData in port and slot order, the
// level header the game flow hands out, and the order of the calls a pass makes.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "hud_widget_fixture.h"
#include "test_support/game_tables.h"

namespace hud_widgets {

namespace rd = game::records::racer_data;
namespace lh = game::records::level_header;
namespace ob = game::records::object;

class PassTest : public WidgetTest {
protected:
    static constexpr uint32_t racer_objects = 0x806F5000; // 0x400 apart
    static constexpr uint32_t racer_datas = 0x806E0000;   // 0x400 apart
    static constexpr uint32_t racer_array = 0x806F7000;
    static constexpr uint32_t pointers = 0x806F7800; // the caller's dl, mtx and vtx words

    void SetUp() override {
        WidgetTest::SetUp();
        faking_hud_parts = true;
        game_test::write_trig_tables(rdram(), 32768.0); // sines of exactly 1
        log_.actions["level_header"] = [](uint8_t*, recomp_context* ctx) { recomp::set_result(ctx, level_header); };
        recomp::write_u32(rdram(), pointers, display_list);
        recomp::write_u32(rdram(), pointers + 4, 0x80710000);
        recomp::write_u32(rdram(), pointers + 8, 0x80720000);
        set_racers(1);
    }

    static uint32_t object(int32_t i) { return racer_objects + 0x400 * static_cast<uint32_t>(i); }
    static uint32_t data(int32_t i) { return racer_datas + 0x400 * static_cast<uint32_t>(i); }

    // n racers, racer i with player index players[i] (i for the missing ones), in both orders.
    void set_racers(int32_t n, const std::vector<int16_t>& players = {}) {
        for (int32_t i = 0; i < n; ++i) {
            recomp::write_u32(rdram(), object(i) + ob::behaviour_data, data(i));
            recomp::write_s16(rdram(), data(i) + rd::player_index,
                              i < static_cast<int32_t>(players.size()) ? players[i] : static_cast<int16_t>(i));
            recomp::write_u32(rdram(), racer_array + 4 * static_cast<uint32_t>(i), object(i));
        }
        const auto list = [n](uint8_t* rdram, recomp_context* ctx) {
            recomp::write_s32(rdram, recomp::arg<uint32_t>(ctx, 0), n);
            recomp::set_result(ctx, racer_array);
        };
        log_.actions["get_racer_objects"] = list;
        log_.actions["get_racer_objects_by_port"] = list;
        log_.actions["get_racer_object_by_port"] = [n](uint8_t*, recomp_context* ctx) {
            const int32_t port = recomp::arg<int32_t>(ctx, 0);
            recomp::set_result(ctx, port >= 0 && port < n ? object(port) : 0u);
        };
    }

    void clear() {
        WidgetTest::clear();
        recomp::write_u32(rdram(), pointers, display_list);
    }

    // The names of the calls made, keeping only these.
    std::vector<std::string> called(const std::set<std::string>& keep) const {
        return log_.names([&](const std::string& name) { return keep.count(name) != 0; });
    }
    std::vector<uint32_t> first_args(const std::string& name) const { return log_.first_args(name); }
    uint32_t dl_word(uint32_t i) const { return recomp::read_u32(rdram(), display_list + 4 * i); }
    uint32_t dl_end() const { return recomp::read_u32(rdram(), pointers); }
};

// The widgets and passes a layout is made of.
inline const std::set<std::string> widget_names = {"hud_race_start",
                                                   "hud_lap_count",
                                                   "hud_race_position",
                                                   "hud_race_time",
                                                   "hud_speedometre",
                                                   "hud_weapon",
                                                   "hud_bananas",
                                                   "hud_silver_coins",
                                                   "hud_course_arrows",
                                                   "hud_wrong_way",
                                                   "hud_main_time_trial",
                                                   "hud_time_trial_finish",
                                                   "hud_race_finish_1player",
                                                   "hud_race_finish_multiplayer",
                                                   "hud_treasure",
                                                   "hud_draw_eggs",
                                                   "hud_eggs_portrait",
                                                   "hud_battle_portraits"};

} // namespace hud_widgets
