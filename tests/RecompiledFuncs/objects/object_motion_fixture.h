// The fixture of the tests of objects in motion: the object core brought up with one
// plain header, the trigonometry tables in place, the read-only thresholds set to
// the values below, and helpers for racers and interaction records.
#pragma once

#include <cstdint>

#include "test_support/game_tables.h"
#include "test_support/object_builders.h"

namespace motion_test {

namespace ia = game::records::object_interaction;
namespace rd = game::records::racer_data;
namespace ob = game::records::object;

class MotionTest : public test_support::ObjectTest {
protected:
    MotionTest() {
        start_with({test_support::ObjectHeaderBuilder()});
        const auto sine = game_test::synthetic_sine_table();
        for (uint32_t i = 0; i < game::data::trig_table_entries; ++i) {
            recomp::write_u16(rdram(), game::data::sine_table + 2 * i, sine[i]);
        }
        for (const auto& [address, value] : thresholds) {
            set_f64(address, value);
        }
    }
    uint32_t interaction(uint32_t object) const { return u32(object + ob::interaction); }
    uint32_t racer(uint32_t object) const { return u32(object + ob::behaviour_data); }
    void set_velocity(uint32_t object, float vx, float vz) {
        set_f32(object + ob::x_velocity, vx);
        set_f32(object + ob::z_velocity, vz);
    }
    // The record's copy of the previous position.
    void set_previous(uint32_t object, float x, float y, float z) {
        set_f32(interaction(object) + ia::x, x);
        set_f32(interaction(object) + ia::y, y);
        set_f32(interaction(object) + ia::z, z);
    }

    static constexpr std::pair<uint32_t, double> thresholds[] = {{game::data::kind4_height_factor, 0.5},
                                                                 {game::data::hover_hard_bump, 2.0},
                                                                 {game::data::hover_bump_velocity, 0.25},
                                                                 {game::data::hover_turn_left, 0.1},
                                                                 {game::data::hover_turn_right, 0.2},
                                                                 {game::data::hard_bump, 0.5},
                                                                 {game::data::racer_weight_factor, 0.1},
                                                                 {game::data::racer_bump, 1.0},
                                                                 {game::data::sphere_kick, 0.1},
                                                                 {game::data::hover_sphere_kick, 0.5},
                                                                 {game::data::mesh_front_side, 0.0},
                                                                 {game::data::mesh_crossed, 0.0},
                                                                 {game::data::mesh_floor, 0.5}};
};

// A RacerData record of a player (index -1 for a computer racer) and vehicle kind.
inline test_support::RacerDataBuilder racer_data(int16_t player, uint8_t vehicle = 0) {
    test_support::RacerDataBuilder data;
    data.u16(rd::player_index, static_cast<uint16_t>(player)).u8(rd::vehicle, vehicle).u8(rd::vehicle_real, vehicle);
    return data;
}

} // namespace motion_test
