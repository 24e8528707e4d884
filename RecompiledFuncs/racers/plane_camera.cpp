// The chase camera of a flying racer: it turns after the heading at a rate that ramps
// up, tilts against the pitch and toward the flight ceiling, picks its distance by
// views, zoom, speed, braking and boosts, eases its height with a lag that lengthens
// in stunts and rolls with the bank.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "recomp/mips.h"
#include "vehicle_internal.h"

using recomp::arg;

namespace {

using namespace game::data::racers;
using namespace game::racers;
namespace tr = game::records::obj_transform;
namespace cam = game::records::camera;
using recomp::read_f32, recomp::read_f64, recomp::read_s16, recomp::read_s32, recomp::read_s8, recomp::read_u16,
    recomp::read_u32, recomp::read_u8, recomp::write_f32, recomp::write_s16;

// These constants are addresses in the game's memory, not values. The trailing note gives the
// width each must be read with, so read_f64 and read_f32 can't be swapped here.
constexpr uint32_t turn_ramp_ceiling = 0x800E6AE8; // f64
constexpr uint32_t turn_ramp_step = 0x800E6AF0;    // f64
constexpr uint32_t turn_rate_full = 0x800E6AF8;    // f32
constexpr uint32_t brake_pull_limit = 0x800E6B00;  // f64
constexpr uint32_t lag_fall = 0x800E6B08;          // f64

// Step 3: the camera heading turns after the racer's at the ramping rate.
void turn_yaw(uint8_t* rdram, uint32_t racer, int32_t n) {
    // Holding R with more than two contacts, or a pending ring, leaves the yaw where it is and
    // zeroes the rate, so the next turn starts its ramp from nothing.
    const bool r_on_ground = (held_buttons(rdram) & button_r) != 0 && read_s8(rdram, racer + rd::ground_contacts) > 2;
    if (r_on_ground || read_u8(rdram, racer + rd::zipper_hit) != 0) {
        write_f32(rdram, racer + rd::camera_turn_rate, 0.0f);
        return;
    }
    // Both angles are taken as 0..65535 here, so the raw difference can come near a full turn
    // until wrap_angle brings it in.
    const int32_t e = wrap_angle(((0x8000 - read_s16(rdram, racer + rd::heading)) & 0xFFFF) -
                                 read_u16(rdram, racer + rd::camera_yaw));
    const float rate = read_f32(rdram, racer + rd::camera_turn_rate);
    const float next = rate < read_f64(rdram, turn_ramp_ceiling)
                           ? static_cast<float>(rate + read_f64(rdram, turn_ramp_step))
                           : read_f32(rdram, turn_rate_full);
    write_f32(rdram, racer + rd::camera_turn_rate, next);
    // The clamp comes before the multiplication, so the limit is 512 per frame unit: up to 1024
    // when n is 2.
    int32_t s = clamp_i(do_trunc_w_s(static_cast<float>(e) * next), -512, 512) * n;
    // Multiplying by n can overshoot the target. With e = 100, a rate of 0.8 and n = 2 the step
    // would be 160, so it is cut to 100.
    if (std::abs(s) > std::abs(e)) {
        s = e;
    }
    write_s16(rdram, racer + rd::camera_yaw, static_cast<int16_t>(read_s16(rdram, racer + rd::camera_yaw) + s));
}

} // namespace

// (f32 scaled rate, object, racer data).
RECOMP_FUNC void update_camera_plane(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("update_camera_plane", game::vram::update_camera_plane);
    const float ratef = recomp::farg<float>(ctx, 0);
    const uint32_t object = arg<uint32_t>(ctx, 1);
    const uint32_t racer = arg<uint32_t>(ctx, 2);
    // The angle steps use this whole number and lose the fraction of the rate; the height easing
    // further down uses ratef itself.
    const int32_t n = do_trunc_w_s(ratef);
    const uint32_t camera = read_u32(rdram, racer_camera);
    const game::objects::Vec3 at = game::objects::position_of(rdram, object);
    // Nearness to the ceiling, 0 from 200 units below the limit downward and 200 at or above it.
    // With a limit of 1000 and y = 900 it is 100, which adds 1000 to the pitch target.
    const float ct = std::clamp(200.0f - (read_f32(rdram, racer_height_limit) - at.y), 0.0f, 200.0f);
    const int32_t layout = recomp::call<int32_t>(cam_get_viewport_layout, rdram, ctx);
    float dist = 120.0f, height = 45.0f;
    if (layout == 1) {
        dist = 180.0f, height = 50.0f;
    } else if (layout >= 2) {
        dist = 110.0f, height = 42.0f;
    }
    turn_yaw(rdram, racer, n);
    const int16_t heading = read_s16(rdram, racer + rd::heading);
    const bool blending = read_s16(rdram, racer_npc_blend) != 0;
    // While blending, the yaw jumps straight to the angle turn_yaw aims for. This must follow that
    // call, or its limited step would be added on top.
    if (blending) {
        write_s16(rdram, racer + rd::camera_yaw, static_cast<int16_t>(0x8000 - heading));
    }
    const int32_t stunt = read_s8(rdram, racer + rd::stunt);
    {
        // A loop counts as level pitch, so the camera doesn't swing round with the plane.
        const int32_t p =
            (stunt == 2 || stunt == -2) ? 0 : clamp_i(read_s16(rdram, object + tr::x_rotation), -12288, 12288);
        const int32_t target = do_trunc_w_s(ct * 10.0f) - p;
        const int32_t e = wrap_angle((target & 0xFFFF) - read_u16(rdram, camera + cam::pitch));
        // Closes a sixteenth of the error per frame unit: e = 160 with n = 2 gives 20. The shift
        // rounds down, so with n = 1 an error of 5 moves nothing while -5 still moves by -1.
        write_s16(rdram, camera + cam::pitch,
                  static_cast<int16_t>(read_s16(rdram, camera + cam::pitch) + ((e * n) >> 4)));
    }
    float speed = read_f32(rdram, racer + rd::smoothed_speed);
    switch (read_u8(rdram, camera + cam::zoom)) {
    case 1:
        dist += 35.0f;
        break;
    case 2:
        dist -= 35.0f, height -= 10.0f;
        break;
    case 3:
        dist -= 53.0f, height -= 5.0f;
        // The nearest zoom also quarters the effect of speed, so this must come before speed is
        // added to dist. At layout 0 and speed 1 the result is 120 - 53 + 15 = 82.
        speed *= 0.25f;
        break;
    default:
        break;
    }
    dist += speed * (layout <= 1 ? 60.0f : 30.0f);
    const float forward = read_f32(rdram, racer + rd::forward_speed);
    if (forward < 0.0f && read_s8(rdram, racer + rd::ground_contacts) == 0) {
        // Forward flight has a negative forward_speed, so k comes out positive: -10 with a brake
        // of 0.5 gives 30, and the camera moves 30 closer.
        float k = forward * read_f32(rdram, racer + rd::brake) * -6.0f;
        if (k > read_f64(rdram, brake_pull_limit)) {
            k = 65.0f;
        }
        dist -= k;
    }
    const int32_t countdown = read_s32(rdram, racer_countdown);
    if (countdown == 0) {
        dist = boost_chase_distance(rdram, ctx, racer, dist);
    }
    // Early in the countdown the targets are stored directly, so the easing below finds no
    // difference and the camera starts in place instead of gliding there.
    if (countdown >= 81) {
        write_f32(rdram, camera + cam::distance, dist);
        write_f32(rdram, camera + cam::height, height);
    }
    const float d0 = read_f32(rdram, camera + cam::distance);
    const float h0 = read_f32(rdram, camera + cam::height);
    // An eighth of the gap is closed per call, whatever the rate: from 100 toward 180 the first
    // step gives 110.
    const float distance = static_cast<float>(d0 + (dist - d0) * 0.125);
    const float h = static_cast<float>(h0 + (height - h0) * 0.125);
    write_f32(rdram, camera + cam::distance, distance);
    write_f32(rdram, camera + cam::height, h);

    const int32_t a = read_s16(rdram, camera + cam::pitch) - 0x400;
    // Turns the pair (distance, h) by the pitch less 0x400: r is the horizontal reach and v the
    // rise above the racer. At a = 0 they are just distance and h.
    const float r = cos_of(rdram, ctx, a) * distance - h * sin_of(rdram, ctx, a);
    const float v = h * cos_of(rdram, ctx, a) + sin_of(rdram, ctx, a) * distance;
    const float w = 3.0f * read_f32(rdram, racer + rd::side_speed);
    const int16_t yaw = read_s16(rdram, racer + rd::camera_yaw);
    // Once the yaw has caught up, 0x8000 - yaw equals the heading again, so r is laid out along
    // the racer's own line. The second term shifts the camera sideways, a quarter turn off, by w.
    write_f32(rdram, camera + cam::x,
              sin_of(rdram, ctx, 0x8000 - yaw) * r + at.x + sin_of(rdram, ctx, yaw + 0x4000) * w);
    write_f32(rdram, camera + cam::z,
              cos_of(rdram, ctx, 0x8000 - yaw) * r + at.z - cos_of(rdram, ctx, yaw + 0x4000) * w);
    write_s16(rdram, camera + cam::yaw, yaw);

    // A roll or a loop lengthens the lag; the loop-track mode leaves its own count here.
    if (stunt == 1 || stunt == -1 || stunt == 2 || stunt == -2) {
        write_f32(rdram, racer + rd::camera_lag, 8.0f);
    }
    const float lag = read_f32(rdram, racer + rd::camera_lag);
    // Stunts set the lag back to 8 on each call, so it only starts to run down toward 2 after they
    // end.
    write_f32(rdram, racer + rd::camera_lag, lag > 2.0f ? static_cast<float>(lag - read_f64(rdram, lag_fall)) : 2.0f);
    {
        const float d = read_f32(rdram, camera + cam::y) - (at.y + v);
        // Only the height trails; x and z were set outright. With d = 40 and ratef = 2, a lag of 8
        // gives a step of 10 and a lag of 2 the whole 40. A rate above the lag would overshoot,
        // hence the cap.
        float step = d * ratef / read_f32(rdram, racer + rd::camera_lag);
        if (std::fabs(step) > std::fabs(d)) {
            step = d;
        }
        write_f32(rdram, camera + cam::y, read_f32(rdram, camera + cam::y) - step);
    }
    {
        const int32_t roll = read_u16(rdram, camera + cam::roll);
        int32_t e;
        if (stunt != 0 || blending) {
            // Levels the camera the short way by a quarter per call: a roll of 65280 gives 255 and
            // a step of 63.
            e = roll > 0x8000 ? 0xFFFF - roll : -roll;
            write_s16(rdram, camera + cam::roll, static_cast<int16_t>(read_s16(rdram, camera + cam::roll) + (e >> 2)));
        } else {
            // The target is a sixteenth of the plane's bank, while roll is unsigned, so only the
            // low side needs wrapping. A bank of 4096 with the camera at 65436 gives 256 - 65436 =
            // -65180, then 355, and a step of 44.
            e = (read_s16(rdram, racer + rd::roll) >> 4) - roll;
            if (e < -32768) {
                e += 0xFFFF;
            }
            write_s16(rdram, camera + cam::roll, static_cast<int16_t>(read_s16(rdram, camera + cam::roll) + (e >> 3)));
        }
    }
    update_camera_segment(rdram, ctx, camera);
    // The yaw is copied back after the segment update, so that turn_yaw next works from the yaw
    // the camera really holds.
    write_s16(rdram, racer + rd::camera_yaw, read_s16(rdram, camera + cam::yaw));
}
