// The cheap movement of a computer racer far from every human racer: it slides along
// a cubic spline laid through the checkpoint gates, offset into its lane, at a speed
// derived from its AI speed value, and keeps its progress, heading and pitch as the
// full simulation would, without vehicle physics, collision or input generation.
#include <cmath>
#include <cstdint>

#include "racer_internal.h"
#include "recomp/mips.h"

using recomp::arg;

namespace {

using namespace game::data::racers;
using namespace game::racers;
namespace ob = game::records::object;
namespace tr = game::records::obj_transform;
namespace lh = game::records::level_header;
namespace lm = game::records::level_model;
namespace cp = game::records::checkpoint_node;
using game::objects::position_of, game::objects::Vec3, game::objects::write_vec3;
using recomp::read_f32, recomp::read_f64, recomp::read_s16, recomp::read_s32, recomp::read_s8, recomp::read_u32,
    recomp::read_u8, recomp::write_f32, recomp::write_s16, recomp::write_s8, recomp::write_u32, recomp::write_u8;

// Tuning values of the game image.
constexpr uint32_t speed_scale = 0x800E6F50;       // f64 ka
constexpr uint32_t speed_offset = 0x800E6F58;      // f64 kb
constexpr uint32_t speed_divisor = 0x800E6F60;     // f64 kc
constexpr uint32_t boost_factor = 0x800E6F68;      // f64
constexpr uint32_t turn_slow_divisor = 0x800E6F70; // f64
constexpr uint32_t first_step = 0x800E6F78;        // f32
constexpr uint32_t step_growth = 0x800E6F80;       // f64
constexpr uint32_t step_limit = 0x800E6F88;        // f64: horizontal distance per tick
constexpr uint32_t above_level = 0x800E6F90;       // f32

constexpr int32_t asset_pathing = 33;
constexpr float speed_value_limit = 20.0f;
constexpr int32_t vehicle_hovercraft = 1;
constexpr int32_t lap_cap = 120;
constexpr int16_t checkpoint_test_passed = 10000;
constexpr float beside_level = 1000.0f, below_level = 500.0f;
constexpr float slow_enough = 20.0f;
// Gates that never separate (identical nodes in the level data) would keep the spline
// point still for ever: after this many growths of the step the point is taken as it
// stands.
constexpr int32_t still_point_repeats = 64;

constexpr uint32_t points = 5;
// Console-stack locals: the control values of x, y and z (five each), then the three
// slopes the spline leaves.
constexpr uint32_t axis_bytes = 4 * points;
constexpr uint32_t slopes_at = 3 * axis_bytes;
constexpr uint32_t frame_bytes = slopes_at + 12;

// The target speed along the spline for the racer's AI speed value (clamped and kept).
float target_speed(uint8_t* rdram, recomp_context* ctx, uint32_t racer) {
    float v = read_f32(rdram, racer + rd::ai_bananas);
    v = v > speed_value_limit ? speed_value_limit : (v < -speed_value_limit ? -speed_value_limit : v);
    write_f32(rdram, racer + rd::ai_bananas, v);
    const double inner =
        (v * read_f64(rdram, speed_scale) + read_f64(rdram, speed_offset)) / read_f64(rdram, speed_divisor);
    float speed = recomp::call<float>(sqrtf_recomp, rdram, ctx, static_cast<float>(inner));
    if (read_s8(rdram, racer + rd::boost_timer) != 0) {
        speed = static_cast<float>(speed * read_f64(rdram, boost_factor));
    }
    return speed;
}

void approach_speed(uint8_t* rdram, uint32_t racer, float speed) {
    const float forward = read_f32(rdram, racer + rd::forward_speed);
    if (read_s8(rdram, racer + rd::vehicle) != vehicle_hovercraft) {
        write_f32(rdram, racer + rd::forward_speed, forward + (-speed - forward) * 0.25f);
        return;
    }
    // A hovercraft turning sharply slows down, never below 2.
    const int32_t turn =
        std::abs(wrap_angle(read_s16(rdram, racer + rd::ai_path_yaw) - read_s16(rdram, racer + rd::ai_path_yaw_prev)));
    if (turn > 200) {
        speed = static_cast<float>(speed - (turn - 200) / read_f64(rdram, turn_slow_divisor));
    }
    if (speed < 2.0f) {
        speed = 2.0f;
    }
    if (forward < -speed) {
        write_f32(rdram, racer + rd::forward_speed, -speed);
    } else {
        write_f32(rdram, racer + rd::forward_speed, forward + (-speed - forward) * 0.125f);
    }
}

struct Lanes {
    float lane[points] = {}, height[points] = {};
};

// The control points of the gates from two behind to two ahead of the next, each moved
// into the racer's lane and height; the values go to the frame, axis by axis.
Lanes control_points(uint8_t* rdram, recomp_context* ctx, uint32_t racer, int32_t count, uint32_t frame) {
    Lanes lanes;
    const int32_t next = read_s8(rdram, racer + rd::next_checkpoint);
    const uint32_t route = read_u8(rdram, racer + rd::ai_route_byte);
    for (uint32_t i = 0; i < points; ++i) {
        int32_t index = next - 2 + static_cast<int32_t>(i);
        index = index < 0 ? index + count : (index >= count ? index - count : index);
        const uint32_t node = recomp::call<uint32_t>(get_checkpoint_node, rdram, ctx, index);
        const float width = read_f32(rdram, node + cp::scale);
        lanes.lane[i] = read_s8(rdram, node + cp::ai_values_a + route);
        lanes.height[i] = read_s8(rdram, node + cp::ai_values_b + route);
        const float side = width * lanes.lane[i];
        write_f32(rdram, frame + 4 * i,
                  read_f32(rdram, node + cp::x) + side * read_f32(rdram, node + cp::normal_x + 8));
        write_f32(rdram, frame + axis_bytes + 4 * i, read_f32(rdram, node + cp::x + 4) + width * lanes.height[i]);
        write_f32(rdram, frame + 2 * axis_bytes + 4 * i,
                  read_f32(rdram, node + cp::x + 8) + side * -read_f32(rdram, node + cp::normal_x));
    }
    return lanes;
}

struct SplinePoint {
    Vec3 at, slope;
    float t = 0.0f;
    bool passed = false;
};

SplinePoint spline_point(uint8_t* rdram, recomp_context* ctx, uint32_t racer, float scaled, uint32_t frame) {
    SplinePoint p;
    p.t = (1.0f - read_f32(rdram, racer + rd::checkpoint_fraction)) + read_f32(rdram, racer + rd::ai_value_ac) * scaled;
    if (p.t >= 1.0f) {
        p.t -= 1.0f;
        p.passed = true;
    }
    const int32_t segment = p.passed ? 1 : 0;
    float* at[3] = {&p.at.x, &p.at.y, &p.at.z};
    float* slope[3] = {&p.slope.x, &p.slope.y, &p.slope.z};
    for (uint32_t axis = 0; axis < 3; ++axis) {
        const uint32_t out = frame + slopes_at + 4 * axis;
        *at[axis] =
            recomp::call<float>(cubic_spline_interpolation, rdram, ctx, frame + axis * axis_bytes, segment, p.t, out);
        *slope[axis] = read_f32(rdram, out);
    }
    return p;
}

// Chooses the parameter step that moves the point by the racer's speed a tick, then
// gives the final point.
SplinePoint walk_spline(uint8_t* rdram, recomp_context* ctx, uint32_t racer, float scaled, uint32_t frame) {
    if (read_f32(rdram, racer + rd::ai_value_ac) == 0.0f) {
        write_f32(rdram, racer + rd::ai_value_ac, read_f32(rdram, first_step));
    }
    const Vec3 previous = game::objects::read_vec3(rdram, racer + rd::ai_goal_x);
    for (int32_t repeat = 0; repeat < still_point_repeats; ++repeat) {
        const SplinePoint p = spline_point(rdram, ctx, racer, scaled, frame);
        const float moved = game::objects::length_of(rdram, ctx, p.at - previous) / scaled;
        const float step = read_f32(rdram, racer + rd::ai_value_ac);
        if (moved != 0.0f) {
            write_f32(rdram, racer + rd::ai_value_ac,
                      step * (std::fabs(read_f32(rdram, racer + rd::forward_speed)) / moved));
            break;
        }
        write_f32(rdram, racer + rd::ai_value_ac, static_cast<float>(step + read_f64(rdram, step_growth)));
    }
    return spline_point(rdram, ctx, racer, scaled, frame);
}

// The racer's heading and pitch along the spline's direction (kept when it has no
// horizontal part), with this frame's and the last frame's kept for the turn test.
void face_along(uint8_t* rdram, recomp_context* ctx, uint32_t object, uint32_t racer, Vec3 slope) {
    const float flat = recomp::call<float>(sqrtf_recomp, rdram, ctx, slope.x * slope.x + slope.z * slope.z);
    if (flat != 0.0f) {
        slope = slope * (1.0f / flat);
        const int32_t heading = recomp::call<int32_t>(arctan2_f, rdram, ctx, slope.x, slope.z) + 0x8000;
        write_s16(rdram, racer + rd::heading, static_cast<int16_t>(heading));
        write_s16(rdram, object + tr::y_rotation, static_cast<int16_t>(heading));
        write_s16(rdram, object + tr::x_rotation,
                  static_cast<int16_t>(recomp::call<int32_t>(arctan2_f, rdram, ctx, slope.y, 1.0f)));
    }
    write_s16(rdram, racer + rd::ai_path_yaw_prev, read_s16(rdram, racer + rd::ai_path_yaw));
    write_s16(rdram, racer + rd::ai_path_pitch_prev, read_s16(rdram, racer + rd::ai_path_pitch));
    write_s16(rdram, racer + rd::ai_path_yaw, read_s16(rdram, racer + rd::heading));
    write_s16(rdram, racer + rd::ai_path_pitch, read_s16(rdram, object + tr::x_rotation));
}

float clamp_f(float v, float low, float high) { return v < low ? low : (v > high ? high : v); }

// Moves the object; a point outside the level still moves it, held near the level's box.
void move_racer(uint8_t* rdram, recomp_context* ctx, uint32_t object, const Vec3& d) {
    if (recomp::call<int32_t>(move_object, rdram, ctx, object, d.x, d.y, d.z) == 0) {
        return;
    }
    const Vec3 at = position_of(rdram, object) + d;
    const uint32_t model = recomp::call<uint32_t>(get_current_level_model, rdram, ctx);
    const auto bound = [&](uint32_t i) { return static_cast<float>(read_s16(rdram, model + lm::bounds + 2 * i)); };
    write_vec3(rdram, object + ob::x_position,
               {clamp_f(at.x, bound(0) - beside_level, bound(1) + beside_level),
                clamp_f(at.y, bound(2) - below_level, bound(3) + read_f32(rdram, above_level)),
                clamp_f(at.z, bound(4) - beside_level, bound(5) + beside_level)});
}

void settle(uint8_t* rdram, recomp_context* ctx, uint32_t object, uint32_t racer, int32_t rate) {
    for (const uint32_t byte : {rd::in_water, rd::drift_direction, rd::impulse_timer}) {
        write_u8(rdram, racer + byte, 0);
    }
    write_s16(rdram, racer + rd::yaw_offset, 0);
    write_s16(rdram, racer + rd::roll_offset, 0);
    write_vec3(rdram, racer + rd::gravity_x, {});
    write_f32(rdram, object + ob::y_velocity, 0.0f);
    write_u32(rdram, object + ob::particle_flags, 0);
    const Vec3 at = position_of(rdram, object);
    if (const uint32_t interaction = read_u32(rdram, object + ob::interaction); interaction != 0) {
        write_vec3(rdram, interaction + 4, at);
    }
    for (const uint32_t copy : {rd::contact_point_a, rd::contact_point_b, rd::contact_point_c, rd::contact_point_d}) {
        write_vec3(rdram, racer + copy, at);
    }
    recomp::call(update_vehicle_particles, rdram, ctx, object, rate);
}

} // namespace

namespace game::racers {

void pass_checkpoint(uint8_t* rdram, uint32_t racer, int32_t count, int32_t laps) {
    const int32_t next = read_s8(rdram, racer + rd::next_checkpoint) + 1;
    if (next >= count) {
        write_s8(rdram, racer + rd::next_checkpoint, 0);
        const int32_t lap = read_s8(rdram, racer + rd::lap);
        if (read_s16(rdram, racer + rd::checkpoints_passed) > 0 && lap < lap_cap) {
            write_s8(rdram, racer + rd::lap, static_cast<int8_t>(lap + 1));
        }
    } else {
        write_s8(rdram, racer + rd::next_checkpoint, static_cast<int8_t>(next));
    }
    if (const int32_t passed = read_s16(rdram, racer + rd::checkpoints_passed); passed < count * (laps + 3)) {
        write_s16(rdram, racer + rd::checkpoints_passed, static_cast<int16_t>(passed + 1));
    }
    write_s16(rdram, racer + rd::checkpoint_test, checkpoint_test_passed);
}

} // namespace game::racers

// (object, racer data, rate, f32 rate as raw bits).
RECOMP_FUNC void func_8005B818(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("func_8005B818", game::vram::func_8005B818);
    const uint32_t object = arg<uint32_t>(ctx, 0);
    const uint32_t racer = arg<uint32_t>(ctx, 1);
    const int32_t rate = arg<int32_t>(ctx, 2);
    const float scaled = arg<float>(ctx, 3);
    const int32_t count = recomp::call<int32_t>(get_checkpoint_count, rdram, ctx);
    if (count == 0) {
        return;
    }
    write_u32(rdram, racer_misc_asset, recomp::call<uint32_t>(get_misc_asset, rdram, ctx, asset_pathing));
    for (const uint32_t byte : {rd::ai_action, rd::zipper_hit, rd::pending_hit}) {
        write_u8(rdram, racer + byte, 0);
    }
    write_f32(rdram, racer + rd::side_speed, 0.0f);
    approach_speed(rdram, racer, target_speed(rdram, ctx, racer));

    SplinePoint p;
    Lanes lanes;
    {
        const recomp::StackFrame frame(ctx, frame_bytes);
        lanes = control_points(rdram, ctx, racer, count, frame.address());
        p = walk_spline(rdram, ctx, racer, scaled, frame.address());
    }
    write_vec3(rdram, racer + rd::ai_goal_x, p.at);
    Vec3 d = p.at - position_of(rdram, object);
    const float per_tick = recomp::call<float>(sqrtf_recomp, rdram, ctx, d.x * d.x + d.z * d.z) / scaled;
    if (const double limit = read_f64(rdram, step_limit); per_tick > limit) {
        const float k = static_cast<float>(limit / per_tick);
        d.x *= k;
        d.z *= k;
    }
    write_f32(rdram, racer + rd::checkpoint_fraction, 1.0f - p.t);

    if (p.passed) {
        const uint32_t header = recomp::call<uint32_t>(level_header, rdram, ctx);
        pass_checkpoint(rdram, racer, count, read_s8(rdram, header + lh::laps));
    } else {
        write_s16(rdram, racer + rd::checkpoint_test,
                  static_cast<int16_t>(do_trunc_w_s(read_f32(rdram, racer + rd::checkpoint_fraction) * 100.0f)));
    }
    const int32_t boost = read_s8(rdram, racer + rd::boost_timer);
    write_s8(rdram, racer + rd::boost_timer, static_cast<int8_t>(boost > 0 ? boost - rate : 0));
    write_s16(rdram, racer + rd::track_offset_x,
              static_cast<int16_t>(do_trunc_w_s(lanes.lane[1] + (lanes.lane[2] - lanes.lane[1]) * p.t)));
    write_s16(rdram, racer + rd::track_offset_y,
              static_cast<int16_t>(do_trunc_w_s(lanes.height[1] + (lanes.height[2] - lanes.height[1]) * p.t)));
    face_along(rdram, ctx, object, racer, p.slope);

    move_racer(rdram, ctx, object, d);
    if (per_tick < slow_enough) {
        write_vec3(rdram, object + ob::x_velocity, {d.x / scaled, -1.0f, d.z / scaled});
    }
    recomp::call(func_80042D20, rdram, ctx, object, racer, rate);
    recomp::call(handle_racer_items, rdram, ctx, object, racer, rate);
    settle(rdram, ctx, object, racer, rate);
}
