// The camera functions of the car's modes: the chase camera behind the car, the
// fixed camera that only turns towards the racer (a door entry), the orbit after a
// challenge and the spectate-point camera after the finish. Each works on the camera
// the racer update left in racer_camera.
#include <cstdint>

#include "racer_internal.h"
#include "recomp/mips.h"

using recomp::arg, recomp::farg;

namespace {

using namespace game::data::racers;
using namespace game::racers;
namespace cam = game::records::camera;
namespace ob = game::records::object;
using game::objects::position_of;
using recomp::read_f32, recomp::read_f64, recomp::read_s16, recomp::read_s32, recomp::read_s8, recomp::read_u16,
    recomp::read_u32, recomp::read_u8, recomp::write_f32, recomp::write_s16, recomp::write_s32, recomp::write_u8;

constexpr uint32_t pull_limit = 0x800E6EA0;  // f64
constexpr uint32_t side_factor = 0x800E6EA8; // f64
constexpr uint32_t button_a = 0x8000;
constexpr int32_t layout_two_views = 1, layout_four_views = 3;
constexpr int16_t mode_finish_challenge = 5;
// An eighth of a turn, at 65536 units to the full circle, so the chase camera leans 45 degrees at
// most.
constexpr int32_t roll_limit = 8192;

// Callers pass sums outside the 16-bit range: for a yaw of -0x8000, 0x8000 - yaw is 0x10000, which
// the mask folds to 0, the same direction.
float sine(uint8_t* rdram, recomp_context* ctx, int32_t angle) {
    return recomp::call<float>(sins_f, rdram, ctx, angle & 0xFFFF);
}
float cosine(uint8_t* rdram, recomp_context* ctx, int32_t angle) {
    return recomp::call<float>(coss_f, rdram, ctx, angle & 0xFFFF);
}
float f32_at(const uint8_t* rdram, uint32_t address) { return read_f32(rdram, address); }

int32_t segment_at(uint8_t* rdram, recomp_context* ctx, float x, float y, float z) {
    return recomp::call<int32_t>(get_level_segment_index_from_position, rdram, ctx, x, y, z);
}

// Stores the segment of the camera's position when it lies in one.
void keep_found_segment(uint8_t* rdram, recomp_context* ctx, uint32_t camera) {
    const int32_t segment = segment_at(rdram, ctx, f32_at(rdram, camera + cam::x), f32_at(rdram, camera + cam::y),
                                       f32_at(rdram, camera + cam::z));
    // A lookup of -1 leaves the last segment the camera was found in.
    if (segment != -1) {
        write_s16(rdram, camera + cam::segment, static_cast<int16_t>(segment));
    }
}

// Stores the segment under the camera at the racer's look-up height, -1 included.
void store_segment_at_racer_height(uint8_t* rdram, recomp_context* ctx, uint32_t camera, uint32_t racer) {
    const int32_t segment = segment_at(rdram, ctx, f32_at(rdram, camera + cam::x), f32_at(rdram, racer + rd::rear_y),
                                       f32_at(rdram, camera + cam::z));
    write_s16(rdram, camera + cam::segment, static_cast<int16_t>(segment));
}

// The camera drops to the target height at once when above it, and rises at most
// by the quarter of the gap less 2 when far below.
float approach_height(float y, float target, float& d) {
    // Only the rise happens here. d goes back as a quarter of the gap, and a positive d, the
    // camera above the target, is the caller's cue to set y to the target. Rising from 100 to 140,
    // d is -10 and y becomes 108; a gap of 8 or less leaves y alone.
    d = (y - target) * 0.25f;
    if (d < -2.0f) {
        y -= d + 2.0f;
    }
    return y;
}

// The chase camera's base distance, height and pitch for the view layout and zoom.
struct ChaseTargets {
    float distance = 120.0f, height = 50.0f;
    int32_t pitch = 1024;
    float pull_factor = 0.0f, speed_factor = 0.0f;
};

ChaseTargets chase_targets(uint8_t* rdram, recomp_context* ctx, uint32_t camera, uint32_t racer) {
    ChaseTargets t;
    const int32_t layout = recomp::call<int32_t>(cam_get_viewport_layout, rdram, ctx);
    if (layout == layout_two_views) {
        t.distance = 192.0f;
        t.pitch = 512;
    } else if (layout == layout_four_views) {
        t.distance = 100.0f;
        t.height = 40.0f;
    }
    const uint8_t zoom = read_u8(rdram, camera + cam::zoom);
    // Results 1 and 4 replace what the layout chose, so this comes after the layout and before the
    // zoom switch, whose steps are relative: zoom 3 ends at 174 - 53 = 121, zoom 1 at 144 + 35 =
    // 179.
    if (const int32_t f = recomp::call<int32_t>(func_80023568, rdram, ctx); f == 1 || f == 4) {
        t.distance = zoom == 3 ? 174.0f : 144.0f;
        t.height = 110.0f;
        t.pitch = 3328;
    }
    t.pull_factor = f32_at(rdram, racer + rd::brake);
    t.speed_factor = f32_at(rdram, racer + rd::smoothed_speed);
    switch (zoom) {
    case 1:
        t.distance += 35.0f;
        break;
    case 2:
        t.distance -= 35.0f;
        t.height -= 10.0f;
        break;
    case 3:
        t.distance -= 53.0f;
        t.height -= 5.0f;
        // Zoom 3 drops the brake pull and keeps a quarter of the speed stretch, so both factors
        // must be loaded before the switch.
        t.pull_factor = 0.0f;
        t.speed_factor *= 0.25f;
        break;
    default:
        break;
    }
    return t;
}

// The heading behind the racer, and the swing offset decaying by an eighth of itself
// a tick (the step is 0 for offsets of 1 to 7 and never overshoots).
void swing(uint8_t* rdram, uint32_t racer, int32_t rate) {
    // The yaw is stored from the offset before its decay. update_camera_car reads it afterwards as
    // 0x8000 - yaw, which gives back heading plus offset.
    const int32_t offset = read_s16(rdram, racer + rd::last_turnaround);
    write_s16(rdram, racer + rd::camera_yaw,
              static_cast<int16_t>(0x8000 - read_s16(rdram, racer + rd::heading) - offset));
    // An offset of 4096 at a rate of 2 steps by 2 * 512 and leaves 3072. A step that would reach
    // or pass zero is not applied. The shift rounds down, so small negative offsets still step.
    const int32_t step = rate * clamp_i(offset >> 3, -1024, 1024);
    if ((step >= 1 && step < offset) || (step < 0 && offset < step)) {
        write_s16(rdram, racer + rd::last_turnaround, static_cast<int16_t>(offset - step));
    }
}

// Moves the camera's pitch a sixteenth of the remaining way per tick towards the base pitch less
// the object's tilt. Tilts within 1819 either way count as level; beyond that a positive tilt
// counts half and a negative one in full, so 2820 gives 500 and -2820 gives -1000.
void follow_pitch(uint8_t* rdram, uint32_t object, uint32_t camera, int32_t pitch_base, int32_t rate) {
    const int32_t l = read_s16(rdram, object + game::records::obj_transform::x_rotation);
    const int32_t e = l > 1819 ? (l - 1820) >> 1 : (l < -1819 ? l + 1820 : 0);
    // Read unsigned, a pitch of -16 arrives as 65520, so the difference has to be wrapped before
    // it is scaled.
    const int32_t q = read_u16(rdram, camera + cam::pitch);
    const int32_t n = wrap_angle(pitch_base - e - q);
    write_s16(rdram, camera + cam::pitch, static_cast<int16_t>(q + ((n * rate) >> 4)));
}

// The target is 0 unless A is held or the car drifts. The dead zone of 1.5 is also taken off
// larger values, so 4.0 gives 2.5 and there is no jump at its edge. A drift overrides the result,
// a direction of 1 giving -12.
float sideways_target(const uint8_t* rdram, uint32_t racer) {
    float w = 0.0f;
    if ((read_u32(rdram, racer_buttons_held) & button_a) != 0) {
        w = static_cast<float>(f32_at(rdram, racer + rd::side_speed) * read_f64(rdram, side_factor));
        if (w > 1.5f) {
            w -= 1.5f;
        } else if (w < -1.5f) {
            w += 1.5f;
        } else {
            w = 0.0f;
        }
    }
    if (const int8_t drift = read_s8(rdram, racer + rd::drift_direction); drift != 0) {
        w = drift * -12.0f;
    }
    return w;
}

} // namespace

// (f32 rate, object, racer data): the camera behind the car.
RECOMP_FUNC void update_camera_car(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("update_camera_car", game::vram::update_camera_car);
    // The fraction of the rate is dropped. Only the swing and the pitch use it; the other easings
    // here move a fixed share per call.
    const int32_t rate = do_trunc_w_s(farg<float>(ctx, 0));
    const uint32_t object = arg<uint32_t>(ctx, 1);
    const uint32_t racer = arg<uint32_t>(ctx, 2);
    const uint32_t camera = read_u32(rdram, racer_camera);
    const int32_t countdown = read_s32(rdram, racer_countdown);

    ChaseTargets t = chase_targets(rdram, ctx, camera, racer);
    swing(rdram, racer, rate);
    // With fewer than three contacts and out of the water, the camera holds its pitch, so the
    // car's tilt in the air does not reach it.
    if (read_s8(rdram, racer + rd::ground_contacts) >= 3 || read_u8(rdram, racer + rd::in_water) != 0) {
        follow_pitch(rdram, object, camera, t.pitch, rate);
    }
    const int8_t drift = read_s8(rdram, racer + rd::drift_direction);
    // The pull brings the camera closer. A speed of -10 with a factor of 0.5 gives 30, or 15 in a
    // drift, before the limit is applied.
    if (const float forward = f32_at(rdram, racer + rd::forward_speed); forward < 0.0f) {
        float pull = -(forward * t.pull_factor) * (drift != 0 ? 3.0f : 6.0f);
        if (pull > read_f64(rdram, pull_limit)) {
            pull = 65.0f;
        }
        t.distance -= pull;
    }
    t.distance += t.speed_factor * (drift != 0 ? 30.0f : 60.0f);
    // A running boost replaces everything summed so far, so it must follow the pull and speed
    // terms. The easing below softens the jump: from a distance of 120, a target of -30 gives
    // 101.25 on the first call.
    if (countdown == 0) {
        const int32_t ahead = recomp::call<int32_t>(normalise_time, rdram, ctx, 36);
        const int32_t b = read_s8(rdram, racer + rd::boost_timer);
        if (b > ahead) {
            t.distance = -30.0f;
        } else if (b >= 1) {
            t.distance = 180.0f;
        }
    }
    // From 81 up the stored values are set to the targets, so the easing below finds no gap; under
    // 81 it closes an eighth of it per call.
    if (countdown >= 81) {
        write_f32(rdram, camera + cam::distance, t.distance);
        write_f32(rdram, camera + cam::height, t.height);
    }
    const double distance = f32_at(rdram, camera + cam::distance);
    const double height = f32_at(rdram, camera + cam::height);
    write_f32(rdram, camera + cam::distance, static_cast<float>(distance + (t.distance - distance) * 0.125));
    write_f32(rdram, camera + cam::height, static_cast<float>(height + (t.height - height) * 0.125));

    // Distance and height hold at the base pitch, where a is 0 and h and v equal them. Another
    // pitch turns the pair by the difference, so follow_pitch must have run first.
    const int32_t a = static_cast<int16_t>(read_s16(rdram, camera + cam::pitch) - t.pitch);
    const float cos_a = cosine(rdram, ctx, a), sin_a = sine(rdram, ctx, a);
    const float d = f32_at(rdram, camera + cam::distance), hh = f32_at(rdram, camera + cam::height);
    const float h = d * cos_a - sin_a * hh;
    const float v = d * sin_a + cos_a * hh;
    const int32_t yaw = read_s16(rdram, racer + rd::camera_yaw);
    const float ox = h * sine(rdram, ctx, 0x8000 - yaw);
    const float oz = h * cosine(rdram, ctx, 0x8000 - yaw);

    const float side = f32_at(rdram, racer + rd::camera_side_offset);
    write_f32(rdram, racer + rd::camera_side_offset, side + (sideways_target(rdram, racer) - side) * 0.125f);
    // Serves as the distance from the object to the point the camera is placed around. It closes
    // in on 10; during a tumble it shrinks by a quarter per call, 10 to 7.5 to 5.625, bringing
    // that point back to the object.
    const float scale = f32_at(rdram, racer + rd::camera_turn_rate);
    if (read_s8(rdram, racer + rd::tumble_timer) != 0) {
        write_f32(rdram, racer + rd::camera_turn_rate, scale - scale * 0.25f);
    } else {
        write_f32(rdram, racer + rd::camera_turn_rate, scale + (10.0f - scale) * 0.25f);
    }
    const float k = f32_at(rdram, racer + rd::camera_turn_rate);
    const auto at = position_of(rdram, object);
    const float tx = at.x - f32_at(rdram, racer + rd::rear_x) * k;
    const float ty_base = at.y - f32_at(rdram, racer + rd::rear_y) * k;
    const float tz = at.z - f32_at(rdram, racer + rd::rear_z) * k;
    const float offset = f32_at(rdram, racer + rd::camera_side_offset);
    // The side offset is laid at a right angle to the direction of ox and oz, so it shifts the
    // camera across its view.
    write_f32(rdram, camera + cam::x, tx + ox + offset * sine(rdram, ctx, yaw + 0x4000));
    write_f32(rdram, camera + cam::z, tz + oz - offset * cosine(rdram, ctx, yaw + 0x4000));

    const float ty = ty_base + v;
    float step = 0.0f;
    float y = approach_height(f32_at(rdram, camera + cam::y), ty, step);
    // approach_height alone would stop 8 units short; this extra sixteenth of the gap closes the
    // rest. For a target 40 above, y gains 8 + 2.5.
    y -= step * 0.25f;
    if (step > 0.0f || countdown != 0) {
        y = ty;
    }

    write_s16(rdram, camera + cam::yaw, static_cast<int16_t>(yaw));
    const bool level = (drift != 0 && f32_at(rdram, racer + rd::brake) > 0.0f) || read_s16(rdram, racer_npc_blend) != 0;
    const int32_t target = level ? 0 : read_s16(rdram, object + game::records::obj_transform::z_rotation);
    int32_t roll = read_s16(rdram, camera + cam::roll);
    // The roll settles at the opposite of the target, since it is their sum that shrinks: from 0
    // with a target of 1600 it goes to -100 and on towards -1600.
    roll = clamp_i(roll - ((target + roll) >> 4), -roll_limit, roll_limit);
    write_s16(rdram, camera + cam::roll, static_cast<int16_t>(roll));
    // Comes after the height is settled, or the assignment of ty would wipe it out.
    y -= offset * sine(rdram, ctx, roll);
    write_f32(rdram, camera + cam::y, y);

    keep_found_segment(rdram, ctx, camera);
    // update_player_camera takes the hub blend off the camera's yaw after this call, so the
    // racer's copy keeps the yaw without it.
    write_s16(rdram, racer + rd::camera_yaw, read_s16(rdram, camera + cam::yaw));
}

// (f32 rate, object, racer data): the camera stays where it is and turns towards the
// racer. The yaw difference is not wrapped, so across the half-turn seam it turns the
// long way round, as the game does.
RECOMP_FUNC void update_camera_fixed(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("update_camera_fixed", game::vram::update_camera_fixed);
    const int32_t rate = do_trunc_w_s(farg<float>(ctx, 0));
    const uint32_t object = arg<uint32_t>(ctx, 1);
    const uint32_t racer = arg<uint32_t>(ctx, 2);
    const uint32_t camera = read_u32(rdram, racer_camera);
    const auto at = position_of(rdram, object);
    const int32_t dx = do_trunc_w_s(f32_at(rdram, camera + cam::x) - at.x);
    const int32_t dz = do_trunc_w_s(f32_at(rdram, camera + cam::z) - at.z);
    const int32_t a = recomp::call<int32_t>(atan2s, rdram, ctx, dx, dz);
    const int32_t yaw = read_s16(rdram, camera + cam::yaw);
    // At a rate of 2, a gap of 4096 turns the camera by 512.
    write_s16(rdram, camera + cam::yaw, static_cast<int16_t>(yaw + ((rate * (0x8000 - a - yaw)) >> 4)));
    const int32_t roll = read_s16(rdram, camera + cam::roll);
    // A lean left by another mode fades out. The shift rounds down, so at a rate of 1 a negative
    // roll reaches 0 while a positive one stops at 15.
    write_s16(rdram, camera + cam::roll, static_cast<int16_t>(roll - ((roll * rate) >> 4)));
    store_segment_at_racer_height(rdram, ctx, camera, racer);
}

// (f32 rate, object, racer data): the camera circles the racer, a turn in 128 calls
// whatever the rate.
RECOMP_FUNC void update_camera_finish_challenge(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("update_camera_finish_challenge", game::vram::update_camera_finish_challenge);
    const uint32_t object = arg<uint32_t>(ctx, 1);
    const uint32_t racer = arg<uint32_t>(ctx, 2);
    const uint32_t camera = read_u32(rdram, racer_camera);
    const int32_t yaw = static_cast<int16_t>(read_s16(rdram, camera + cam::yaw) + 512);
    write_s16(rdram, camera + cam::yaw, static_cast<int16_t>(yaw));
    write_s16(rdram, camera + cam::pitch, 1024);
    write_s16(rdram, camera + cam::roll, 0);
    // The position below uses 150 directly; the stored distance is what update_camera_car eases
    // from if it takes over.
    write_f32(rdram, camera + cam::distance, 150.0f);
    const auto at = position_of(rdram, object);
    write_f32(rdram, camera + cam::x, at.x + 150.0f * sine(rdram, ctx, 0x8000 - yaw));
    write_f32(rdram, camera + cam::z, at.z + 150.0f * cosine(rdram, ctx, 0x8000 - yaw));
    const float target = at.y + 45.0f;
    float d = 0.0f;
    float y = approach_height(f32_at(rdram, camera + cam::y), target, d);
    // Dropping is immediate, but without the car camera's extra step a rise levels off about 8
    // units under the target.
    if (d > 0.0f) {
        y = target;
    }
    write_f32(rdram, camera + cam::y, y);
    keep_found_segment(rdram, ctx, camera);
    write_s16(rdram, racer + rd::camera_yaw, read_s16(rdram, camera + cam::yaw));
}

// (f32 rate, object, racer data): the camera watches the racer from the nearest
// spectate point; without one the orbit camera takes over.
RECOMP_FUNC void update_camera_finish_race(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("update_camera_finish_race", game::vram::update_camera_finish_race);
    const uint32_t object = arg<uint32_t>(ctx, 1);
    const uint32_t racer = arg<uint32_t>(ctx, 2);
    const uint32_t camera = read_u32(rdram, racer_camera);
    uint32_t point = 0;
    {
        // spectate_nearest works on a 32-bit word while the racer keeps the point in a byte, hence
        // the widening and narrowing. The byte is written back only when a point was found.
        const recomp::StackFrame frame(ctx, 8);
        write_s32(rdram, frame.address(), read_u8(rdram, racer + rd::spectate_point));
        point = recomp::call<uint32_t>(spectate_nearest, rdram, ctx, object, frame.address());
        if (point != 0) {
            write_u8(rdram, racer + rd::spectate_point, static_cast<uint8_t>(read_s32(rdram, frame.address())));
        }
    }
    if (point == 0) {
        // update_player_camera does not override this mode for a finished racer, so the handover
        // lasts. Nothing is moved here; the orbit starts with the next update.
        write_s16(rdram, camera + cam::mode, mode_finish_challenge);
        return;
    }
    const auto from = position_of(rdram, point);
    // The camera is put on the point and aimed in one call, without easing, so a change of point
    // is a cut.
    game::objects::write_vec3(rdram, camera + cam::x, from);
    const auto at = position_of(rdram, object);
    const float dx = from.x - at.x, dy = from.y - at.y, dz = from.z - at.z;
    const float horizontal = recomp::call<float>(sqrtf_recomp, rdram, ctx, dx * dx + dz * dz);
    const int32_t yaw = recomp::call<int32_t>(atan2s, rdram, ctx, do_trunc_w_s(dx), do_trunc_w_s(dz));
    write_s16(rdram, camera + cam::yaw, static_cast<int16_t>(0x8000 - yaw));
    write_s16(
        rdram, camera + cam::pitch,
        static_cast<int16_t>(recomp::call<int32_t>(atan2s, rdram, ctx, do_trunc_w_s(dy), do_trunc_w_s(horizontal))));
    write_s16(rdram, camera + cam::roll, 0);
    store_segment_at_racer_height(rdram, ctx, camera, racer);
}
