// The racer fixture: the race-progress fixture (object pools, trig tables, the route's
// constants) with a level header, a misc-asset table, NTSC timing, the hub guide at
// height 0, and racers made from RacerData builders.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "../objects/race_progress_fixture.h"
#include "test_support/level_header_builder.h"

namespace test_support {

class RacerTest : public RaceProgressTest {
protected:
    static constexpr uint32_t header_at = 0x80710000;
    static constexpr uint32_t misc_table = 0x80711000;   // every misc asset the fakes give
    static constexpr uint32_t racer_header = 0x80712000; // a zero-filled ObjectHeader
    static constexpr uint32_t camera_at = game::data::cameras;
    static constexpr uint32_t step_back_threshold = 0x800E6EB0; // f64 of the course tracker

    RacerTest() {
        // The level queries and the engine sound stay recorded while the route runs for real.
        always_faked = {"level_header", "level_type", "level_id", "racer_sound_update"};
        log_.actions["level_header"] = [](uint8_t*, recomp_context* ctx) { recomp::set_result(ctx, header_at); };
        log_.actions["get_npc_pos_y"] = [](uint8_t*, recomp_context* ctx) { recomp::set_result(ctx, 0.0f); };
        log_.actions["get_misc_asset"] = [](uint8_t*, recomp_context* ctx) { recomp::set_result(ctx, misc_table); };
        recomp::write_s32(rdram(), game::data::tv_type, 1);
        call(set_rng_seed, 0x12345678u); // a zero state would draw the same number for ever
        recomp::write_f64(rdram(), step_back_threshold, -0.5);
        header(LevelHeaderBuilder());
    }

    void header(const LevelHeaderBuilder& builder) {
        builder.write(rdram(), header_at);
        recomp::write_f32(rdram(), header_at + 0x08, 5000.0f); // the flight ceiling
    }
    // A racer of player `player` (-1: computer) with these fields.
    uint32_t racer(int16_t player, RacerDataBuilder data = RacerDataBuilder(), float x = 0.0f, float y = 0.0f,
                   float z = 0.0f) {
        data.u16(game::records::racer_data::player_index, static_cast<uint16_t>(player));
        const uint32_t object = add_racer(x, y, z, data);
        recomp::write_u32(rdram(), object + game::records::object::header, racer_header);
        return object;
    }
    int32_t s8(uint32_t address) const { return recomp::read_s8(rdram(), address); }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& c : log_.calls) {
            out.push_back(c.name);
        }
        return out;
    }
};

} // namespace test_support
