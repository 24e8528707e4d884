// The hovercraft's companions: its chase camera, the push and tilt of the waves (which
// the car's airborne update uses too), and what a hit does to a hovercraft.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "recomp/mips.h"
#include "vehicle_internal.h"

using recomp::arg;

namespace {

using namespace game::data::racers;
using namespace game::racers;
namespace ob = game::records::object;
namespace tr = game::records::obj_transform;
namespace cam = game::records::camera;
using recomp::read_f32, recomp::read_f64, recomp::read_s16, recomp::read_s32, recomp::read_s8, recomp::read_u16,
    recomp::read_u32, recomp::read_u8, recomp::write_f32, recomp::write_s16, recomp::write_s8;

// These four are addresses in the game's memory, not the values themselves; each is read with
// read_f64 where it is used. Editing one points the code at other data instead of tuning a number.
constexpr uint32_t hit_speed_kept = 0x800E6A18;   // f64
constexpr uint32_t hit_upward_kick = 0x800E6A20;  // f64
constexpr uint32_t brake_pull_limit = 0x800E6A28; // f64
constexpr uint32_t still_water_tilt = 0x800E6A30; // f64
constexpr int8_t still_water = 14;

// An angle eased toward a target by (wrapped difference x rate) >> 4.
void ease_angle(uint8_t* rdram, uint32_t at, int32_t target, int32_t rate) {
    // Both angles are taken as unsigned 16-bit values, then the wrap picks the short way round.
    // From 100 toward -100 the raw difference is 65436 - 100 = 65336, which wraps to -200; at rate
    // 2 the step is -400 >> 4 = -25. The shift rounds downward, so a small positive difference can
    // give a step of 0 and stop just short, while a negative one always moves by at least 1 for a
    // positive rate.
    const int32_t d = wrap_angle((target & 0xFFFF) - read_u16(rdram, at));
    write_s16(rdram, at, static_cast<int16_t>(read_s16(rdram, at) + ((d * rate) >> 4)));
}

} // namespace

namespace game::racers {

// A running boost replaces the passed distance outright, so layout, zoom and braking have no say
// in it. While the timer is above the normalised 36 the target is negative, which draws the eased
// camera toward and past the craft; for the rest of the boost it trails at 180.
float boost_chase_distance(uint8_t* rdram, recomp_context* ctx, uint32_t racer, float distance) {
    const int32_t boost = read_s8(rdram, racer + rd::boost_timer);
    if (boost > recomp::call<int32_t>(normalise_time, rdram, ctx, 36)) {
        return -30.0f;
    }
    return boost >= 1 ? 180.0f : distance;
}

void update_camera_segment(uint8_t* rdram, recomp_context* ctx, uint32_t camera) {
    const int32_t segment =
        recomp::call<int32_t>(get_level_segment_index_from_position, rdram, ctx, read_f32(rdram, camera + cam::x),
                              read_f32(rdram, camera + cam::y), read_f32(rdram, camera + cam::z));
    // When no segment is found the camera keeps its last one, so the field never receives -1.
    if (segment != -1) {
        write_s16(rdram, camera + cam::segment, static_cast<int16_t>(segment));
    }
}

int32_t take_pending_hit(uint8_t* rdram, recomp_context* ctx, uint32_t object, uint32_t racer, int32_t& soft) {
    // The banana count is taken before drop_bananas runs, so it tells what the racer held when
    // struck. A player_index of -1 always counts as holding none.
    soft = read_s16(rdram, racer + rd::player_index) == -1 ? 0 : read_s8(rdram, racer + rd::banana_count);
    const int32_t kind = read_s8(rdram, racer + rd::pending_hit);
    if (kind == 0 || read_s16(rdram, racer + rd::shield_timer) >= 1) {
        // A shielded hit is used up here and does not wait for the shield to end. On the other
        // path pending_hit stays set, and the caller has to clear it.
        write_s8(rdram, racer + rd::pending_hit, 0);
        return 0;
    }
    if (kind != 4) {
        recomp::call(drop_bananas, rdram, ctx, object, racer, 2);
    }
    return kind;
}

} // namespace game::racers

// (f32 scaled rate, object, racer data).
RECOMP_FUNC void update_camera_hovercraft(uint8_t* rdram, recomp_context* ctx) {
    // Target distance, height and pitch are worked out first, then the stored camera values are
    // eased toward them, and the position is built from the eased values. Distance, height, pitch,
    // y and the side offset therefore carry over between calls. Only the pitch easing follows the
    // rate argument; the others move by a fixed fraction per call.
    const recomp::GameFunction tracked("update_camera_hovercraft", game::vram::update_camera_hovercraft);
    const float ratef = recomp::farg<float>(ctx, 0);
    const uint32_t object = arg<uint32_t>(ctx, 1);
    const uint32_t racer = arg<uint32_t>(ctx, 2);
    float dist = 165.0f, height = 65.0f;
    int32_t angle = 1024;
    switch (recomp::call<int32_t>(cam_get_viewport_layout, rdram, ctx)) {
    case 0:
        break;
    case 1:
        dist = 200.0f, height = 51.0f, angle = 640;
        break;
    default:
        dist = 130.0f, height = 50.0f;
        break;
    }
    const uint32_t camera = read_u32(rdram, racer_camera);
    float brake = read_f32(rdram, racer + rd::brake);
    float lean = read_f32(rdram, racer + rd::smoothed_speed);
    switch (read_u8(rdram, camera + cam::zoom)) {
    case 1:
        dist += 35.0f;
        break;
    case 2:
        dist -= 35.0f, height -= 10.0f;
        break;
    case 3:
        dist -= 53.0f, height -= 5.0f;
        // The closest zoom keeps just a quarter of the speed stretch and drops the braking pull
        // entirely.
        lean = static_cast<float>(0.25 * lean);
        brake = 0.0f;
        break;
    default:
        break;
    }
    // With any contact bit set the camera pitch holds its last value.
    if (read_u8(rdram, racer + rd::object_contact_bits) == 0) {
        const int32_t p = read_s16(rdram, object + tr::x_rotation);
        // Pitch within 1563 units of level does not move the camera. Beyond that, half of the
        // excess counts on the positive side but all of it on the negative: 1764 gives 100 and a
        // target of angle - 100, while -1764 gives -200 and a target of angle + 200.
        const int32_t e = p >= 1564 ? (p - 1564) >> 1 : (p < -1563 ? p + 1564 : 0);
        ease_angle(rdram, camera + cam::pitch, angle - e, do_trunc_w_s(ratef));
    }
    const float forward = read_f32(rdram, racer + rd::forward_speed);
    if (forward < 0.0f) {
        // Forward speed is negative here, so a positive brake gives a positive pull: -10 with
        // brake 0.5 gives 30 and brings the camera 30 closer.
        float pull = (forward * brake) * -6.0f;
        if (pull > read_f64(rdram, brake_pull_limit)) {
            pull = 65.0f;
        }
        dist -= pull;
    }
    dist += lean * 30.0f;
    const int32_t countdown = read_s32(rdram, racer_countdown);
    if (countdown == 0) {
        dist = boost_chase_distance(rdram, ctx, racer, dist);
    }
    // Early in the countdown the stored values jump straight to their targets, which leaves the
    // easing below nothing to do.
    if (countdown >= 81) {
        write_f32(rdram, camera + cam::distance, dist);
        write_f32(rdram, camera + cam::height, height);
    }
    const float distance = read_f32(rdram, camera + cam::distance);
    const float camera_h = read_f32(rdram, camera + cam::height);
    // Each call closes an eighth of the gap: from 165 toward 205 the step is 5.
    write_f32(rdram, camera + cam::distance, static_cast<float>(distance + 0.125 * (dist - distance)));
    write_f32(rdram, camera + cam::height, static_cast<float>(camera_h + 0.125 * (height - camera_h)));
    const float d_now = read_f32(rdram, camera + cam::distance);
    const float h_now = read_f32(rdram, camera + cam::height);
    // Pitch is measured from the layout's base angle, so when the two are equal the vertical
    // offset is just the eased height.
    const int32_t a = static_cast<int16_t>(read_s16(rdram, camera + cam::pitch) - angle);
    const float v = sin_of(rdram, ctx, a) * d_now + cos_of(rdram, ctx, a) * h_now;
    const int16_t yaw = read_s16(rdram, racer + rd::camera_yaw);
    const int32_t h = static_cast<int16_t>(0x8000 - yaw);
    float ox = sin_of(rdram, ctx, h) * d_now;
    float oz = cos_of(rdram, ctx, h) * d_now;
    // The rearward shift fades as the blend grows: full at 0, half at 5120, none at 10240.
    const float k = static_cast<float>(1.0 - static_cast<float>(read_s16(rdram, racer_npc_blend)) / 10240.0);
    ox -= (10.0f * read_f32(rdram, racer + rd::rear_x)) * k;
    oz -= (10.0f * read_f32(rdram, racer + rd::rear_z)) * k;
    const float c = read_f32(rdram, racer + rd::camera_side_offset);
    // The sideways drift closes a quarter of its gap to twice the side speed; from 0 with side
    // speed 4 it becomes 2.
    write_f32(rdram, racer + rd::camera_side_offset,
              static_cast<float>(c - 0.25 * (c - 2.0 * read_f32(rdram, racer + rd::side_speed))));
    const float side = read_f32(rdram, racer + rd::camera_side_offset);
    const int32_t s = static_cast<int16_t>(yaw + 0x4000);
    const game::objects::Vec3 at = game::objects::position_of(rdram, object);
    write_f32(rdram, camera + cam::x, (at.x + ox) + sin_of(rdram, ctx, s) * side);
    // The gap is positive when the camera is too high. It sinks by half the gap but rises by only
    // a quarter, or by half while the boost timer is non-zero: 8 too high drops 4, 8 too low
    // climbs 2 or 4.
    float e = read_f32(rdram, camera + cam::y) - (v + at.y);
    if (e > 0.0f) {
        e = static_cast<float>(0.5 * e);
    } else {
        e = static_cast<float>(0.25 * e);
        if (read_s8(rdram, racer + rd::boost_timer) != 0) {
            e *= 2.0f;
        }
    }
    write_f32(rdram, camera + cam::y, read_f32(rdram, camera + cam::y) - e);
    write_s16(rdram, camera + cam::roll, 0);
    if (countdown != 0) {
        // During the countdown the height is set exactly, overriding the lag above.
        write_f32(rdram, camera + cam::y, v + at.y);
    }
    write_f32(rdram, camera + cam::z, (at.z + oz) + cos_of(rdram, ctx, s) * side);
    write_s16(rdram, camera + cam::yaw, yaw);
    // The lookup reads the stored position, so it must follow the writes of x, y and z.
    const int32_t segment =
        recomp::call<int32_t>(get_level_segment_index_from_position, rdram, ctx, read_f32(rdram, camera + cam::x),
                              read_f32(rdram, camera + cam::y), read_f32(rdram, camera + cam::z));
    if (segment != -1) {
        write_s16(rdram, camera + cam::segment, static_cast<int16_t>(segment));
    }
}

// (object, racer data, water normal, water kind; stack: rate, roll offset in 64ths,
// f32 push scale). The normal is left turned into the racer's yaw frame.
RECOMP_FUNC void rotate_racer_in_water(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("rotate_racer_in_water", game::vram::rotate_racer_in_water);
    const auto [object, racer, normal, kind_word, rate, offset, scale] =
        recomp::params<uint32_t, uint32_t, uint32_t, uint32_t, int32_t, int32_t, float>(rdram, ctx);
    const int8_t kind = static_cast<int8_t>(kind_word);
    float f = 1.0f;
    if (kind == still_water) {
        // On still water the craft is not pushed, and its tilt fades with speed in either
        // direction until the floor of 0 leaves it flat.
        f = std::max(static_cast<float>(1.0 - read_f64(rdram, still_water_tilt) *
                                                  std::fabs(read_f32(rdram, racer + rd::forward_speed))),
                     0.0f);
    } else {
        const float r = static_cast<float>(rate);
        // The push needs the normal in world axes, so it has to come before the rotation below
        // overwrites it. A normal pointing straight up has no x or z part and pushes nothing.
        write_f32(rdram, object + tr::x_position,
                  read_f32(rdram, object + tr::x_position) + read_f32(rdram, normal) * r * scale);
        write_f32(rdram, object + tr::z_position,
                  read_f32(rdram, object + tr::z_position) + r * read_f32(rdram, normal + 8) * scale);
    }
    set_racer_transform(rdram, static_cast<int16_t>(-read_s16(rdram, object + tr::y_rotation)), 0, 0);
    {
        const recomp::StackFrame frame(ctx, matrix_bytes);
        recomp::call(mtxf_from_inverse_transform, rdram, ctx, frame.address(), racer_transform);
        recomp::call(mtxf_transform_point, rdram, ctx, frame.address(), read_f32(rdram, normal),
                     read_f32(rdram, normal + 4), read_f32(rdram, normal + 8), normal, normal + 4, normal + 8);
    }
    const float nx = read_f32(rdram, normal), ny = read_f32(rdram, normal + 4), nz = read_f32(rdram, normal + 8);
    // An upright normal gives angle 0, leaving a roll target of -offset * 64.
    const int32_t r = -static_cast<int16_t>(recomp::call<int32_t>(arctan2_f, rdram, ctx, nx, ny));
    ease_angle(rdram, racer + rd::roll, do_trunc_w_s(f * static_cast<float>(r)) - offset * 64, rate);
    const int32_t p = static_cast<int16_t>(recomp::call<int32_t>(arctan2_f, rdram, ctx, nz, ny));
    // On flat water with a centred stick the pitch settles toward 960; a stick value of 10 lowers
    // that target to 640.
    ease_angle(rdram, object + tr::x_rotation,
               -read_s32(rdram, racer_stick_y) * 32 + do_trunc_w_s(f * static_cast<float>(p)) + 960, rate);
}

// (object, racer data): the pending hit of a hovercraft.
RECOMP_FUNC void racer_attack_handler_hovercraft(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("racer_attack_handler_hovercraft", game::vram::racer_attack_handler_hovercraft);
    const uint32_t object = arg<uint32_t>(ctx, 0);
    const uint32_t racer = arg<uint32_t>(ctx, 1);
    int32_t soft = 0;
    const int32_t kind = take_pending_hit(rdram, ctx, object, racer, soft);
    if (kind == 0) {
        return;
    }
    recomp::call(play_random_character_voice, rdram, ctx, object, uint32_t{450}, 8, uint32_t{129});
    // The game's jump table covers kinds 1-6; any other kind does nothing more.
    switch (kind) {
    case 1:
    case 2:
        write_s8(rdram, racer + rd::tumble_state, 1);
        // A racer without bananas loses all horizontal speed and is thrown up harder; one that
        // held some keeps half its speed.
        if (soft == 0) {
            write_f32(rdram, object + ob::x_velocity, 0.0f);
            write_f32(rdram, object + ob::z_velocity, 0.0f);
            write_f32(rdram, object + ob::y_velocity, 8.0f);
        } else {
            write_f32(rdram, object + ob::x_velocity,
                      static_cast<float>(read_f32(rdram, object + ob::x_velocity) * 0.5));
            write_f32(rdram, object + ob::z_velocity,
                      static_cast<float>(read_f32(rdram, object + ob::z_velocity) * 0.5));
            write_f32(rdram, object + ob::y_velocity, 6.0f);
        }
        break;
    case 4:
        write_s8(rdram, racer + rd::flatten_timer, 60);
        break;
    case 5:
        write_s8(rdram, racer + rd::tumble_state, 1);
        write_f32(rdram, racer + rd::forward_speed, 0.0f);
        // This kick adds to the present vertical speed, unlike kinds 1 and 2, which replace it.
        write_f32(rdram, object + ob::y_velocity,
                  static_cast<float>(read_f64(rdram, hit_upward_kick) + read_f32(rdram, object + ob::y_velocity)));
        recomp::call(racer_play_sound, rdram, ctx, object, uint32_t{313});
        break;
    case 6: {
        write_s16(rdram, racer + rd::stun_timer, 120);
        const double kept = read_f64(rdram, hit_speed_kept);
        write_f32(rdram, object + ob::x_velocity, static_cast<float>(kept * read_f32(rdram, object + ob::x_velocity)));
        write_f32(rdram, object + ob::z_velocity, static_cast<float>(kept * read_f32(rdram, object + ob::z_velocity)));
        // Upward speed is capped at 2 and falling is left alone: 5 becomes 2, -3 stays -3.
        write_f32(rdram, object + ob::y_velocity, std::min(read_f32(rdram, object + ob::y_velocity), 2.0f));
        break;
    }
    default:
        break;
    }
    // Without this the same hit would be handled again on the next call, dropping more bananas.
    write_s8(rdram, racer + rd::pending_hit, 0);
}
