// The fixture of the hovercraft, plane, loop-track and carpet drivers: a player racer
// facing +z whose routines of other modules are recorded, a move that really moves
// the object, a flat acceleration curve of 1.0, a top-speed factor of 1.0 and every
// tuning constant 0 unless a test sets it.
#pragma once

#include <bit>
#include <cstdint>
#include <initializer_list>

#include "racer_fixture.h"

namespace test_support {

class VehicleTest : public RacerTest {
protected:
    static constexpr uint32_t curve_at = 0x80715000;
    static constexpr uint32_t zipper_at = 0x80715100;

    VehicleTest() {
        faking_wrapped_calls = true;
        fake_racer_calls({"handle_racer_items", "handle_racer_head_turning", "slowly_reset_head_angle", "func_80054FD0",
                          "onscreen_ai_racer_physics", "racer_approach_object", "move_object", "get_wave_properties",
                          "rotate_racer_in_water", "update_vehicle_particles", "second_racer_camera_update",
                          "func_800230D0", "apply_vehicle_rotation_offset", "handle_racer_top_speed", "func_80023568",
                          "drop_bananas"});
        // The move goes where it is told; the top speed does not limit.
        log_.actions["move_object"] = [](uint8_t* rdram, recomp_context* ctx) {
            namespace ob = game::records::object;
            const uint32_t object = recomp::arg<uint32_t>(ctx, 0);
            for (unsigned i = 0; i < 3; ++i) {
                const uint32_t at = object + ob::x_position + 4 * i;
                recomp::write_f32(rdram, at, recomp::read_f32(rdram, at) + recomp::arg<float>(ctx, i + 1));
            }
        };
        log_.actions["handle_racer_top_speed"] = [](uint8_t*, recomp_context* ctx) { recomp::set_result(ctx, 1.0f); };
        for (uint32_t i = 0; i < 16; ++i) {
            recomp::write_f32(rdram(), curve_at + 4 * i, 1.0f);
        }
        recomp::write_u32(rdram(), game::data::racers::racer_misc_asset, curve_at);
        recomp::write_s32(rdram(), game::data::racers::racer_current_player, 0);
        recomp::write_s32(rdram(), game::data::racers::racer_viewport_count, 1);
        recomp::write_u32(rdram(), game::data::racers::racer_camera, camera_at);
    }

    // A computer racer is updated with racer_current_player -1.
    void computer_updated() { recomp::write_s32(rdram(), game::data::racers::racer_current_player, -1); }
    void held(uint32_t buttons) { recomp::write_u32(rdram(), game::data::racers::racer_buttons_held, buttons); }
    void pressed(uint32_t buttons) { recomp::write_u32(rdram(), game::data::racers::racer_buttons_pressed, buttons); }
    void stick(int32_t x, int32_t y) {
        recomp::write_s32(rdram(), game::data::racers::racer_stick_x, x);
        recomp::write_s32(rdram(), game::data::racers::racer_stick_y, y);
    }
    void velocity(uint32_t object, float x, float y, float z) {
        namespace ob = game::records::object;
        recomp::write_f32(rdram(), object + ob::x_velocity, x);
        recomp::write_f32(rdram(), object + ob::y_velocity, y);
        recomp::write_f32(rdram(), object + ob::z_velocity, z);
    }
    float vel(uint32_t object, unsigned axis) const {
        return recomp::read_f32(rdram(), object + game::records::object::x_velocity + 4 * axis);
    }
    // A boost ring whose yaw the racer is to line up with.
    RacerDataBuilder ring(int16_t yaw) {
        recomp::write_s16(rdram(), zipper_at, yaw);
        return RacerDataBuilder()
            .u8(game::records::racer_data::zipper_hit, 1)
            .u32(game::records::racer_data::zipper_object, zipper_at);
    }
    void drive(recomp_func_ptr driver, uint32_t object, int32_t rate = 1, float ratef = 1.0f) {
        call(driver, rate, ratef, object, racer_record(object));
    }
};

} // namespace test_support
