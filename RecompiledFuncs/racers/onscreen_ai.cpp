// Computer cars near a player (and the car of a player whose race is over) with
// plainer physics than a player's car: their whole update, the point of the course
// path at a racer's progress that the return to the track flies towards, and the
// approach of a racer onto the object it was asked to stop at.
#include <cstdint>

#include "car_internal.h"
#include "recomp/mips.h"

using recomp::arg;

namespace {

using namespace game::data::racers;
using namespace game::racers;
namespace ob = game::records::object;
namespace tr = game::records::obj_transform;
namespace cp = game::records::checkpoint_node;
using recomp::read_f32, recomp::read_s16, recomp::read_s32, recomp::read_s8, recomp::read_u32, recomp::read_u8,
    recomp::write_f32, recomp::write_s16, recomp::write_s32, recomp::write_s8, recomp::write_u32, recomp::write_u8;

// Tuning values of the game image.
constexpr uint32_t take_returning = 0x800E6D58; // f64
constexpr uint32_t take_starting = 0x800E6D60;  // f64
constexpr uint32_t add_returning = 0x800E6D68;  // f64
constexpr uint32_t add_starting = 0x800E6D70;   // f64

constexpr int32_t path_points = 5;

} // namespace

// (object, racer data, rate, f32 scaled rate as raw bits).
RECOMP_FUNC void update_onscreen_AI_racer(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("update_onscreen_AI_racer", game::vram::update_onscreen_AI_racer);
    const uint32_t object = arg<uint32_t>(ctx, 0);
    const uint32_t racer = arg<uint32_t>(ctx, 1);
    const int32_t rate = arg<int32_t>(ctx, 2);
    const float ratef = arg<float>(ctx, 3);
    const game::objects::Vec3 start = game::objects::position_of(rdram, object);
    write_s32(rdram, racer_yaw_offset, 0);
    write_s32(rdram, racer_roll_offset, 0);
    recomp::call(handle_base_steering, rdram, ctx, racer, 0u, ratef);
    recomp::call(handle_car_velocity_control, rdram, ctx, racer);
    recomp::call(func_800575EC, rdram, ctx, object, racer);
    recomp::call(handle_racer_items, rdram, ctx, object, racer, rate);
    recomp::call(racer_attack_handler_car, rdram, ctx, object, racer, rate);
    if (read_s8(rdram, racer + rd::tumble_timer) != 0) {
        recomp::call(racer_spinout_car, rdram, ctx, object, racer, rate, ratef);
    } else if (read_s8(rdram, racer + rd::ground_contacts) > 0) {
        recomp::call(update_car_velocity_ground, rdram, ctx, object, racer, rate, ratef);
    } else {
        recomp::call(update_car_velocity_offground, rdram, ctx, object, racer, rate, ratef);
    }
    recomp::call(apply_vehicle_rotation_offset, rdram, ctx, racer, rate, 0, 0, 0);
    return_to_track(rdram, ctx, object, racer, {take_returning, take_starting, add_returning, add_starting});
    write_s8(rdram, object + ob::animation_index, 0);
    write_s16(rdram, object + ob::animation_frame, static_cast<int16_t>(steering_pose_frame(rdram, racer)));
    recomp::call(slowly_reset_head_angle, rdram, ctx, racer);
    ease_visual_offsets(rdram, object, racer, rate);
    if (read_s8(rdram, racer + rd::track_return) == 0) {
        world_velocity_from_speeds(rdram, ctx, object, racer);
    }
    if (read_s8(rdram, racer + rd::magnet_timer) != 0) {
        write_f32(rdram, object + ob::x_velocity, read_f32(rdram, racer_magnet_vel_x));
        write_f32(rdram, object + ob::z_velocity, read_f32(rdram, racer_magnet_vel_z));
    }
    if (read_u32(rdram, racer + rd::stop_request) != 0) {
        recomp::call(racer_approach_object, rdram, ctx, object, racer, ratef);
    } else {
        float mx = read_f32(rdram, object + ob::x_velocity);
        float mz = read_f32(rdram, object + ob::z_velocity);
        if (read_s8(rdram, racer + rd::impulse_timer) != 0) {
            mx += read_f32(rdram, racer + rd::impulse_x);
            mz += read_f32(rdram, racer + rd::impulse_z);
        }
        mx += read_f32(rdram, racer + rd::push_x);
        mz += read_f32(rdram, racer + rd::push_z);
        // A move out of the level leaves the car where it was; no reset follows.
        recomp::call(move_object, rdram, ctx, object, mx * ratef, read_f32(rdram, object + ob::y_velocity) * ratef,
                     mz * ratef);
    }
    if (read_s32(rdram, racer_current_player) == -1 && recomp::call<int32_t>(func_80023568, rdram, ctx) == 0) {
        recomp::call(onscreen_ai_racer_physics, rdram, ctx, object, racer, rate);
    } else {
        recomp::call(func_80054FD0, rdram, ctx, object, racer, rate);
    }
    if (read_s8(rdram, racer + rd::particle_timer) == 0) {
        write_u32(rdram, object + ob::particle_flags, 0);
    } else if (read_s8(rdram, racer + rd::vehicle) < 5) {
        recomp::call(update_vehicle_particles, rdram, ctx, object, rate, 0u, ratef);
    }
    recomp::call(func_80053750, rdram, ctx, object, racer, ratef);
    reconcile_speeds(rdram, ctx, object, racer, start.x, start.y, start.z, rate, ratef);
}

// (object, racer data, x, y, z addresses): the point of the course path at the racer's
// progress, from the next checkpoint and the fraction left to it. Nothing is written
// in a level without checkpoints.
RECOMP_FUNC void set_position_goal_from_path(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("set_position_goal_from_path", game::vram::set_position_goal_from_path);
    const auto [object, racer, out_x, out_y, out_z] =
        recomp::params<uint32_t, uint32_t, uint32_t, uint32_t, uint32_t>(rdram, ctx);
    (void)object;
    const int32_t n = recomp::call<int32_t>(get_checkpoint_count, rdram, ctx);
    if (n <= 0) {
        return;
    }
    float u = static_cast<float>(1.0 - read_f32(rdram, racer + rd::checkpoint_fraction));
    if (u < 0.0f) {
        u = 0.0f;
    }
    int32_t i = read_s8(rdram, racer + rd::next_checkpoint) - 2;
    // A route shorter than two gates would start before its first node.
    while (i < 0) {
        i += n;
    }
    const recomp::StackFrame frame(ctx, 3 * 4 * path_points);
    const uint32_t xs = frame.address(), ys = frame.address(4 * path_points), zs = frame.address(8 * path_points);
    const int32_t route = read_u8(rdram, racer + rd::alt_route);
    for (uint32_t k = 0; k < path_points; ++k) {
        const uint32_t node = recomp::call<uint32_t>(find_next_checkpoint_node, rdram, ctx, i, route);
        write_f32(rdram, xs + 4 * k, read_f32(rdram, node + cp::x));
        write_f32(rdram, ys + 4 * k, read_f32(rdram, node + cp::x + 4));
        write_f32(rdram, zs + 4 * k, read_f32(rdram, node + cp::x + 8));
        i = i + 1 >= n ? 0 : i + 1;
    }
    int32_t first = 0;
    if (u >= 1.0f) {
        u -= 1.0f;
        first = 1;
    }
    write_f32(rdram, out_x, recomp::call<float>(catmull_rom_interpolation, rdram, ctx, xs, first, u));
    write_f32(rdram, out_y, recomp::call<float>(catmull_rom_interpolation, rdram, ctx, ys, first, u));
    write_f32(rdram, out_z, recomp::call<float>(catmull_rom_interpolation, rdram, ctx, zs, first, u));
}

// (object, racer data, f32 scaled rate as raw bits): the racer is pinned onto the
// object it was asked to stop at, with that object's angles.
RECOMP_FUNC void racer_approach_object(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("racer_approach_object", game::vram::racer_approach_object);
    const uint32_t object = arg<uint32_t>(ctx, 0);
    const uint32_t racer = arg<uint32_t>(ctx, 1);
    const float ratef = arg<float>(ctx, 2);
    recomp::write_s8(rdram, object + ob::animation_index, 0);
    write_s16(rdram, object + ob::animation_frame, 40);
    const uint32_t target = read_u32(rdram, racer + rd::stop_request);
    const game::objects::Vec3 to = game::objects::position_of(rdram, target);
    const game::objects::Vec3 from = game::objects::position_of(rdram, object);
    const float d[3] = {to.x - from.x, to.y - from.y, to.z - from.z};
    recomp::call(move_object, rdram, ctx, object, d[0], d[1], d[2]);
    for (const uint32_t angle : {tr::y_rotation, tr::x_rotation, tr::z_rotation}) {
        write_s16(rdram, object + angle, read_s16(rdram, target + angle));
    }
    write_s16(rdram, racer + rd::roll, read_s16(rdram, target + tr::z_rotation));
    write_s16(rdram, racer + rd::heading, read_s16(rdram, target + tr::y_rotation));
    write_f32(rdram, object + ob::x_velocity, d[0] / ratef);
    write_f32(rdram, object + ob::y_velocity, d[1] / ratef);
    write_f32(rdram, object + ob::z_velocity, d[2] / ratef);
    recomp::write_u8(rdram, racer + rd::anim_request, 0);
    write_f32(rdram, racer + rd::forward_speed, 0.0f);
    write_f32(rdram, racer + rd::side_speed, 0.0f);
}
