// The racer fixture: the race-progress fixture (object pools, trig tables, the route's
// constants) with a level header, a misc-asset table, NTSC timing, the hub guide at
// height 0, and racers made from RacerData builders.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <initializer_list>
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
        // The vehicle drivers and their cameras have their own tests.
        faked_racer_calls = {"func_8004F7F4",
                             "func_80046524",
                             "func_80049794",
                             "update_carpet",
                             "func_8004CC20",
                             "update_camera_plane",
                             "update_camera_hovercraft",
                             "update_camera_loop"};
        log_.actions["level_header"] = [](uint8_t*, recomp_context* ctx) { recomp::set_result(ctx, header_at); };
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

    // The car's pieces of the game image: the four contact points of the vehicle (x, y, z
    // and radius each, 16 bytes) as the racer update names them, and one row of the
    // seven surface tables.
    static constexpr uint32_t contact_asset = 0x80713000;
    void contact_points(const std::array<std::array<float, 4>, 4>& points) {
        for (uint32_t i = 0; i < 4; ++i) {
            for (uint32_t k = 0; k < 4; ++k) {
                recomp::write_f32(rdram(), contact_asset + 16 * i + 4 * k, points[i][k]);
            }
        }
        recomp::write_u32(rdram(), game::data::racers::racer_vehicle_asset, contact_asset);
    }
    struct SurfaceRow {
        float traction = 0.0f, grip = 0.0f;
        int32_t bumpiness = 0, rolling_sound = 0;
        uint16_t landing_sound = 0;
        uint32_t skid_bits = 0, rolling_bits = 0;
    };
    void surface(uint32_t kind, const SurfaceRow& row) {
        recomp::write_f32(rdram(), 0x800DD10C + 4 * kind, row.traction);
        recomp::write_f32(rdram(), 0x800DD158 + 4 * kind, row.grip);
        recomp::write_s32(rdram(), 0x800DD1A4 + 4 * kind, row.bumpiness);
        recomp::write_s32(rdram(), 0x800DD1F0 + 4 * kind, row.rolling_sound);
        recomp::write_u16(rdram(), 0x800DD23C + 2 * kind, row.landing_sound);
        recomp::write_u32(rdram(), 0x800DD264 + 4 * kind, row.skid_bits);
        recomp::write_u32(rdram(), 0x800DD2B0 + 4 * kind, row.rolling_bits);
    }
    // These routines of QMR_RACER_WRAPPED_CALLS become recorded fakes; every other one
    // runs for real.
    void fake_racer_calls(std::initializer_list<const char*> names) {
        faked_racer_calls.clear();
        for (const char* name : names) {
            faked_racer_calls.insert(name);
        }
    }
    // The f32 argument `slot` of the call as it was recorded.
    static float float_arg(const game_test::Call& call, size_t slot) {
        return std::bit_cast<float>(call.args.at(slot));
    }
    std::vector<std::string> names() const { return log_.names(); }
};

} // namespace test_support
