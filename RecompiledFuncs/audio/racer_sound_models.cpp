// The vehicle engine models: one frame of the car, the hovercraft or the plane turns
// the racer's speed, buttons, bananas and state into voice 0's target pitch and volume
// and moves the voice towards them; the car also drives its brake sound and the level
// of the extra sound, the plane its one-shot sound. Nothing is sent to the engine
// voices here: the mixing does that.
//
// Threads: game thread only.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "engine_sound_internal.h"

using recomp::arg;
using recomp::call;
using recomp::read_f32;
using recomp::read_f64;
using recomp::read_s16;
using recomp::read_s8;
using recomp::read_u16;
using recomp::read_u32;
using recomp::read_u8;
using recomp::write_f32;
using recomp::write_s8;
using recomp::write_u16;
using recomp::write_u32;
using recomp::write_u8;

using namespace game::audio::engine;

namespace {

// This is a bank sound number, because sound_play_direct takes it, while the plane's number goes
// through sound_play and is an id in the sound table. The two are not interchangeable.
constexpr uint16_t brake_sound = 25;
constexpr uint16_t plane_one_shot_sound = 317;
// Kept in the record as is and multiplied by 256 when sent: 110 goes out as 28160.
constexpr uint16_t brake_start_volume = 110;
// Compared with a timer that grows by rate while the car has no ground contacts. At a rate of 2
// the brake sound goes quiet on the fifth such frame.
constexpr uint8_t brake_quiet_after = 10;
constexpr int8_t no_brake_vehicle = 4;
// A speed percentage, not a number of bananas: the car's banana boost climbs only from this
// percentage up.
constexpr int32_t banana_full_from = 51;
constexpr float released_volume = 35.0f;
// The speed that counts as 100 per cent for the car. As 5 is added afterwards, the percentage is
// already full at about 95 per cent of this speed.
constexpr float full_speed = 16.0f;

// Both members are addresses in game memory, not host pointers, so fields are reached by adding an
// offset and going through the read and write helpers. They are loaded once per frame and passed
// on, so every step works on the same record and racer.
struct Model {
    uint32_t e, r;
};
Model current(const uint8_t* rdram) { return {read_u32(rdram, esd::current), read_u32(rdram, esd::racer)}; }

float f32_at(const uint8_t* rdram, uint32_t at) { return read_f32(rdram, at); }

// The banana boost of pitchBoost: climbing towards per-banana x n while `boosting`,
// decaying otherwise.
void banana_boost(uint8_t* rdram, const Model& m, bool boosting, uint32_t per_banana_at, uint32_t decay_at) {
    const int8_t bananas = read_s8(rdram, m.r + rd::banana_count);
    auto boost = static_cast<double>(f32_at(rdram, m.e + es::pitch_boost));
    // With no bananas the boost decays even at speed. The test also keeps n from being 0 in the
    // division below.
    if (boosting && bananas != 0) {
        // Bananas past the tenth add nothing.
        const int32_t n = bananas >= 11 ? 10 : bananas;
        const double target = read_f64(rdram, per_banana_at) * n;
        if (target > boost) {
            // The n cancels out, so the step is one banana's pitch divided by 64 whatever the
            // count, and only the end point differs. From 0, one banana takes 64 calls and ten
            // take 640. The step is not scaled by rate.
            boost = boost + target / static_cast<double>(64 * n);
        } else if (target < boost) {
            // Losing bananas drops the boost to the new target at once. This also removes any
            // overshoot left by the last climbing step.
            boost = target;
        }
    } else {
        boost = boost * read_f64(rdram, decay_at);
    }
    write_f32(rdram, m.e + es::pitch_boost, static_cast<float>(boost));
}

// The hovercraft's and plane's throttle: it rises while accelerating, up to its limit,
// and falls otherwise, never below 0.
void run_throttle(uint8_t* rdram, const Model& m, uint32_t held, int32_t rate) {
    float throttle = f32_at(rdram, m.e + es::throttle);
    if ((held & button_accelerate) != 0) {
        // Rise and fall are both scaled by rate, so the throttle follows elapsed time, unlike the
        // pitch and volume easing, which takes one step per call.
        throttle = throttle + f32_at(rdram, m.e + es::throttle_rise) * static_cast<float>(rate);
        if (f32_at(rdram, m.e + es::throttle_max) < throttle) {
            throttle = f32_at(rdram, m.e + es::throttle_max);
        }
    } else {
        throttle = throttle - f32_at(rdram, m.e + es::throttle_fall) * static_cast<float>(rate);
    }
    if (throttle < 0.0f) {
        throttle = 0.0f;
    }
    write_f32(rdram, m.e + es::throttle, throttle);
}

// The throttle counts only while the race start runs.
void reset_throttle_after_start(uint8_t* rdram, recomp_context* ctx, const Model& m) {
    // This runs after run_throttle and before the target pitch is summed. The throttle can then
    // add pitch only while race_starting returns non-zero, and it starts from 0 at the next start.
    if (call<int32_t>(race_starting, rdram, ctx) == 0) {
        write_f32(rdram, m.e + es::throttle, 0.0f);
    }
}

// Only the speed above 10 counts: 12 gives 2, and 10 or less gives exactly 0. Callers rely on that
// exact 0 to tell whether the banana boost climbs.
float excess_speed(float speed) { return static_cast<double>(speed) > 10.0 ? speed - 10.0f : 0.0f; }

// Voice 0 moves an eighth of the way to the target pitch, capped at the limit.
void step_pitch(uint8_t* rdram, const Model& m, float target, uint32_t max_at, uint32_t max_value_at) {
    float pitch = f32_at(rdram, m.e + es::voice_pitch);
    // From 1.0 towards 1.8 the first call gives 1.1, and each later call covers an eighth of what
    // remains.
    pitch = pitch + (target - pitch) / 8.0f;
    // The limit is held twice, as a double to compare with and as a float to store, so a change to
    // one needs the same change to the other.
    if (static_cast<double>(pitch) > read_f64(rdram, max_at)) {
        pitch = read_f32(rdram, max_value_at);
    }
    write_f32(rdram, m.e + es::voice_pitch, pitch);
}

// Voice 0's volume moves an eighth of the way to the volume its pitch gives on the
// record's pitch and volume points; a pitch at or above the fourth point gives the
// fifth volume itself.
void volume_from_pitch(uint8_t* rdram, const Model& m, uint32_t factor_at) {
    // The factor brings the pitch into the integer units of the pitch points, and the fraction is
    // dropped.
    const auto k =
        static_cast<uint16_t>(trunc_unsigned(f32_at(rdram, m.e + es::voice_pitch) * read_f32(rdram, factor_at)));
    // Pitch points are 16 bits wide and volume points are bytes, hence the different strides here
    // and in level.
    const auto point = [&](uint32_t i) { return static_cast<int32_t>(read_u16(rdram, m.e + es::pitch_point + 2 * i)); };
    const auto level = [&](uint32_t i) { return static_cast<int32_t>(read_u8(rdram, m.e + es::volume_point + i)); };
    uint8_t target = static_cast<uint8_t>(level(4));
    // The first point above k ends the search, so the points must rise. A k below the first point
    // extends the first segment downwards: with points 100 and 200 and levels 40 and 60, a k of 50
    // gives 30.
    for (uint32_t i = 0; i < 3; ++i) {
        if (k < point(i + 1)) {
            target = trunc_byte(static_cast<float>(level(i)) + static_cast<float>(k - point(i)) /
                                                                   static_cast<float>(point(i + 1) - point(i)) *
                                                                   static_cast<float>(level(i + 1) - level(i)));
            break;
        }
    }
    const float volume = f32_at(rdram, m.e + es::voice_volume);
    write_f32(rdram, m.e + es::voice_volume, volume + (static_cast<float>(target) - volume) / 8.0f);
}

void silence_voice_1(uint8_t* rdram, const Model& m) {
    // The offset of 4 selects the second float of each pair, which is voice 1. Its pitch is left
    // at a neutral 1 and only the volume makes it silent.
    write_f32(rdram, m.e + es::voice_pitch + 4, 1.0f);
    write_f32(rdram, m.e + es::voice_volume + 4, 0.0f);
}

bool countdown_running(uint8_t* rdram, recomp_context* ctx) {
    return call<int32_t>(get_race_countdown, rdram, ctx) != 0;
}

// The segment of five speed points holding pct, and pct's place in it; a pct in no
// segment stays on the last one.
struct CurvePlace {
    uint32_t i;
    float t;
};
CurvePlace curve_place(const uint8_t* rdram, uint32_t points, int32_t pct) {
    const auto x = [&](uint32_t i) { return static_cast<int32_t>(read_u8(rdram, points + i)); };
    uint32_t i = 0;
    // Both ends of a segment are included, so a pct equal to an inner point belongs to the earlier
    // segment with a place of 1. The bound keeps i + 1 on the last point.
    while (!(x(i) <= pct && pct <= x(i + 1)) && i < entry::points - 2) {
        ++i;
    }
    // Past the last point the place exceeds 1 and the caller extrapolates: with last points 70 and
    // 90, a pct of 95 gives 1.25.
    return {i, static_cast<float>(pct - x(i)) / static_cast<float>(x(i + 1) - x(i))};
}

// Volume and pitch are looked up on separate speed curves, so their breakpoints may differ. The
// pitch then collects the banana boost, the drift lift and the airborne addition before the voice
// moves halfway to it.
void car_voice(uint8_t* rdram, recomp_context* ctx, const Model& m, int32_t pct, bool accel, int32_t rate) {
    const uint32_t e = m.e;
    const bool human = is_human(rdram, m.r);
    const CurvePlace vol_at = curve_place(rdram, e + es::volume_speed, pct);
    const auto level = [&](uint32_t i) { return static_cast<float>(read_u8(rdram, e + es::volume_point + i)); };
    const uint32_t volume_target = trunc_unsigned(level(vol_at.i) + vol_at.t * (level(vol_at.i + 1) - level(vol_at.i)));
    const CurvePlace pitch_at = curve_place(rdram, e + es::pitch_speed, pct);
    const float scale = read_f32(rdram, esd::car_pitch_scale);
    const float lo = static_cast<float>(read_u16(rdram, e + es::pitch_point + 2 * pitch_at.i)) / scale;
    const float hi = static_cast<float>(read_u16(rdram, e + es::pitch_point + 2 * (pitch_at.i + 1))) / scale;
    float pitch_target = lo + (hi - lo) * pitch_at.t;

    // This updates the stored boost, so it has to run before the next line adds it to the target.
    banana_boost(rdram, m, pct >= banana_full_from, esd::car_banana_pitch, esd::car_banana_pitch_decay);
    pitch_target = pitch_target + f32_at(rdram, e + es::pitch_boost);

    auto lift = f32_at(rdram, e + es::pitch_lift);
    if (read_s8(rdram, m.r + rd::drift_direction) != 0) {
        // While drifting, the lift closes an eighth of the gap to its goal per call. Otherwise it
        // shrinks to a quarter per call, so it builds slowly and vanishes within a few frames.
        lift = static_cast<float>(static_cast<double>(lift) +
                                  (read_f64(rdram, esd::car_lift_pitch) - static_cast<double>(lift)) / 8.0);
    } else {
        lift = lift / 4.0f;
    }
    write_f32(rdram, e + es::pitch_lift, lift);
    pitch_target = pitch_target + lift;
    if (read_s8(rdram, m.r + rd::ground_contacts) == 0 && human) {
        pitch_target =
            static_cast<float>(static_cast<double>(pitch_target) + read_f64(rdram, esd::car_player_pitch_add));
    }

    const float pitch = f32_at(rdram, e + es::voice_pitch);
    const float volume = f32_at(rdram, e + es::voice_volume);
    // The car covers half of the remaining distance per call, where the hovercraft and plane cover
    // an eighth, so its engine follows speed changes much faster.
    float pitch_step = (pitch_target - pitch) / 2.0f;
    float volume_step = (static_cast<float>(volume_target) - volume) / 2.0f;
    if (human) {
        // The jitter is a random walk kept in the record between calls and held within -5 to 5.
        // Only human racers draw random numbers here, and the second draw depends on the first, so
        // the number of draws varies from frame to frame.
        int32_t jitter = read_s8(rdram, e + es::jitter);
        if (call<int32_t>(rand_range, rdram, ctx, 0, 10) < 7) {
            jitter = std::clamp(jitter + call<int32_t>(rand_range, rdram, ctx, 0, 10) - 5, -5, 5);
            write_s8(rdram, e + es::jitter, static_cast<int8_t>(jitter));
        }
        // The jitter is added after the steps were halved, so it acts in full: a jitter of 3 gives
        // 0.6, which adds 3 to the volume and 0.6 of the pitch constant.
        const float j = static_cast<float>(jitter) / 5.0f;
        pitch_step = static_cast<float>(static_cast<double>(pitch_step) +
                                        static_cast<double>(j) * read_f64(rdram, esd::car_jitter_pitch));
        volume_step = j * 5.0f + volume_step;
    }

    // This value builds up while accelerating and runs down to 0 otherwise, scaled by rate. It is
    // only stored in the record; the pitch written below does not include it.
    float shift = f32_at(rdram, e + es::pitch_shift);
    if (accel) {
        const double max = read_f64(rdram, esd::car_pitch_shift_max);
        if (static_cast<double>(shift) < max) {
            shift = static_cast<float>(static_cast<double>(shift) + read_f64(rdram, esd::car_pitch_shift_rise) * rate);
            if (static_cast<double>(shift) > max) {
                shift = read_f32(rdram, esd::car_pitch_shift_cap);
            }
        }
    } else if (shift > 0.0f) {
        shift = static_cast<float>(static_cast<double>(shift) - read_f64(rdram, esd::car_pitch_shift_fall) * rate);
        if (shift < 0.0f) {
            shift = 0.0f;
        }
    }
    write_f32(rdram, e + es::pitch_shift, shift);
    write_f32(rdram, e + es::voice_pitch, pitch + pitch_step);
    // Releasing the accelerator sets the volume at once, without easing, while the pitch keeps
    // easing. Pressing it again resumes from 35: towards a target of 95 the first frame gives 65,
    // jitter aside.
    write_f32(rdram, e + es::voice_volume, accel ? volume + volume_step : released_volume);
}

void car_brake(uint8_t* rdram, recomp_context* ctx, const Model& m, uint32_t obj, uint32_t pressed, uint32_t held,
               int32_t rate) {
    const uint32_t e = m.e;
    const uint32_t handle_at = e + es::brake_handle;
    const float speed = f32_at(rdram, m.r + rd::forward_speed);
    // The brake sound gives way to either skid sound. The speed is signed here, unlike the
    // absolute value used for the percentage and the pitch.
    const bool braking = read_u32(rdram, m.r + rd::skid_sound) == 0 && read_u32(rdram, m.r + rd::skid_sound_2) == 0 &&
                         (held & button_brake) != 0 &&
                         static_cast<double>(speed) <= read_f64(rdram, esd::car_brake_speed_max) &&
                         read_s8(rdram, m.r + rd::vehicle) != no_brake_vehicle;
    if (!braking && read_u32(rdram, handle_at) != 0) {
        call(sndp_stop, rdram, ctx, read_u32(rdram, handle_at));
        write_u32(rdram, handle_at, 0);
        // Returning here means that a sound stopped on this frame cannot start again on the same
        // frame.
        return;
    }
    // The start needs a fresh press, so holding the button does not restart a sound that was
    // stopped. A negative player index never starts one.
    if ((pressed & button_brake) != 0 && read_u32(rdram, handle_at) == 0 &&
        read_s16(rdram, m.r + rd::player_index) >= 0) {
        call(sound_play_direct, rdram, ctx, brake_sound, handle_at);
        const double heard = std::min(static_cast<double>(std::fabs(speed)), 12.0);
        // The pitch is set once, at the start, from 0.5 at a standstill to 1.0 at speed 12 or
        // more: speed 6 gives 0.75.
        const auto pitch = static_cast<float>(0.5 + 0.5 * heard / 12.0);
        if (const uint32_t h = read_u32(rdram, handle_at); h != 0) {
            call(sndp_set_param, rdram, ctx, h, param_pitch, pitch);
        }
        write_u16(rdram, e + es::brake_volume, brake_start_volume);
        write_u8(rdram, e + es::brake_timer, 0);
    }
    const uint32_t h = read_u32(rdram, handle_at);
    if (h == 0) {
        return;
    }
    // Any ground contact sets the timer back to 0, so the sound becomes audible again on that same
    // frame.
    const uint8_t timer = read_s8(rdram, m.r + rd::ground_contacts) != 0
                              ? uint8_t{0}
                              : static_cast<uint8_t>(read_u8(rdram, e + es::brake_timer) + rate);
    write_u8(rdram, e + es::brake_timer, timer);
    if (timer < brake_quiet_after) {
        // Volume and echo are sent again on every audible frame, so the sound follows the car as
        // it moves.
        call(sndp_set_param, rdram, ctx, h, param_volume,
             static_cast<uint32_t>(read_u16(rdram, e + es::brake_volume)) * 256);
        const Vec3 p = position_of(rdram, obj);
        call(audspat_calculate_echo, rdram, ctx, h, p.x, p.y, p.z);
    } else {
        // The sound is muted rather than stopped. Its handle stays valid, and it can return on
        // landing without a new press.
        call(sndp_set_param, rdram, ctx, h, param_volume, 0u);
    }
}

} // namespace

// (racer object, u32 pressed, u32 held, s32 rate), on engine_sound_current and
// engine_sound_racer.
RECOMP_FUNC void racer_sound_car(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("racer_sound_car", game::vram::racer_sound_car);
    const uint32_t obj = arg<uint32_t>(ctx, 0);
    const uint32_t pressed = arg<uint32_t>(ctx, 1);
    const uint32_t held = arg<uint32_t>(ctx, 2);
    const int32_t rate = arg<int32_t>(ctx, 3);
    const Model m = current(rdram);
    // A running wheelspin timer replaces the real speed with 12, which gives 75 + 5 = 80 per cent
    // even when the car is standing still.
    const float speed =
        read_s8(rdram, m.r + rd::wheelspin_timer) != 0 ? 12.0f : std::fabs(f32_at(rdram, m.r + rd::forward_speed));
    // The added 5 keeps the result from falling below 5 at a standstill; speed 8 gives 55.
    int32_t pct = mips::add32(do_trunc_w_s(speed / full_speed * 100.0f), 5);
    if (pct >= 100) {
        pct = 100;
    }
    // Without an engine sound the voice is left alone, but the brake sound and the extra level are
    // still updated.
    if (read_u16(rdram, m.e + es::sound_id) != 0) {
        car_voice(rdram, ctx, m, pct, (held & button_accelerate) != 0, rate);
    }
    car_brake(rdram, ctx, m, obj, pressed, held, rate);
    write_u8(rdram, m.e + es::extra_level, static_cast<uint8_t>(pct));
}

// Takes the same arguments as the car but does not read the pressed buttons. Throttle and boost
// must be brought up to date before the target is summed, and the pitch must move before the
// volume is derived from it.
RECOMP_FUNC void racer_sound_hovercraft(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("racer_sound_hovercraft", game::vram::racer_sound_hovercraft);
    const uint32_t obj = arg<uint32_t>(ctx, 0);
    const uint32_t held = arg<uint32_t>(ctx, 2);
    const int32_t rate = arg<int32_t>(ctx, 3);
    const Model m = current(rdram);
    const Vec3 v = velocity_of(rdram, obj);
    // Vertical speed is left out here, while the plane includes it. During the countdown the speed
    // counts as 0.
    const float speed = countdown_running(rdram, ctx) ? 0.0f : square_root(rdram, ctx, v.x * v.x + v.z * v.z);
    run_throttle(rdram, m, held, rate);
    // The angle between camera yaw and heading, turned by half a turn and brought back into the
    // signed 16-bit range that the sine takes.
    int32_t a = -static_cast<int32_t>(read_s16(rdram, m.r + rd::camera_yaw)) -
                static_cast<int32_t>(read_u16(rdram, m.r + rd::heading)) + 0x8000;
    if (a > 0x8000) {
        a -= 0xFFFF;
    }
    if (a < -0x8000) {
        a += 0xFFFF;
    }
    const float s = std::fabs(call<float>(sins_f, rdram, ctx, static_cast<int16_t>(a)));
    float tilt = 0.0f;
    if (call<int32_t>(check_if_showing_cutscene_camera, rdram, ctx) == 0 && !countdown_running(rdram, ctx)) {
        // The share is largest when the angle is a quarter turn: at speed 15 it then adds the
        // whole tilt_pitch, and half of it at speed 7.5.
        tilt = static_cast<float>(static_cast<double>(f32_at(rdram, m.e + es::tilt_pitch) * s * speed) / 15.0);
    }
    reset_throttle_after_start(rdram, ctx, m);
    const float x = excess_speed(speed);
    banana_boost(rdram, m, x != 0.0f, esd::hover_banana_pitch, esd::hover_banana_pitch_decay);
    float target = ((x * f32_at(rdram, m.e + es::excess_pitch) + tilt) + f32_at(rdram, m.e + es::throttle)) +
                   (f32_at(rdram, m.e + es::base_pitch) + f32_at(rdram, m.e + es::pitch_boost));
    if (is_human(rdram, m.r) && read_s8(rdram, m.r + rd::ground_contacts) == 0 &&
        read_s8(rdram, m.r + rd::in_water) <= 3 && !countdown_running(rdram, ctx)) {
        target = static_cast<float>(static_cast<double>(target) + read_f64(rdram, esd::hover_player_pitch_add));
    }
    // The volume below is read off the pitch stored here, so it belongs to the current frame's
    // pitch.
    step_pitch(rdram, m, target, esd::hover_pitch_max, esd::hover_pitch_max_value);
    volume_from_pitch(rdram, m, esd::hover_pitch_to_point);
    silence_voice_1(rdram, m);
}

RECOMP_FUNC void racer_sound_plane(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("racer_sound_plane", game::vram::racer_sound_plane);
    const uint32_t obj = arg<uint32_t>(ctx, 0);
    const uint32_t held = arg<uint32_t>(ctx, 2);
    const int32_t rate = arg<int32_t>(ctx, 3);
    const Model m = current(rdram);
    const Vec3 v = velocity_of(rdram, obj);
    const bool counting = countdown_running(rdram, ctx);
    const float speed = counting ? 0.0f : square_root(rdram, ctx, v.x * v.x + v.z * v.z + v.y * v.y);
    // Below speed 2 the volume eases towards a fixed level from the record instead of following
    // the pitch curve.
    if (speed < 2.0f || counting) {
        const float volume = f32_at(rdram, m.e + es::voice_volume);
        write_f32(rdram, m.e + es::voice_volume,
                  volume + (static_cast<float>(read_u8(rdram, m.e + es::extra_volume)) - volume) / 8.0f);
    } else {
        // This runs before step_pitch, so the volume follows the pitch stored by the previous
        // call, unlike in the hovercraft.
        volume_from_pitch(rdram, m, esd::plane_pitch_to_point);
    }
    run_throttle(rdram, m, held, rate);
    reset_throttle_after_start(rdram, ctx, m);
    const float x = excess_speed(speed);
    const float climb =
        call<float>(sins_f, rdram, ctx, read_s16(rdram, obj + game::records::obj_transform::x_rotation)) *
        f32_at(rdram, m.e + es::climb_pitch);
    // The absolute value makes banking to either side raise the pitch equally, while the climb
    // term keeps its sign and can lower it.
    const float roll =
        std::fabs(call<float>(sins_f, rdram, ctx, read_s16(rdram, obj + game::records::obj_transform::z_rotation)) *
                  f32_at(rdram, m.e + es::roll_pitch));
    float target = ((climb + roll) + (f32_at(rdram, m.e + es::base_pitch) + f32_at(rdram, m.e + es::throttle))) +
                   x * f32_at(rdram, m.e + es::excess_pitch);
    banana_boost(rdram, m, x != 0.0f, esd::plane_banana_pitch, esd::plane_banana_pitch_decay);
    target = target + f32_at(rdram, m.e + es::pitch_boost);
    step_pitch(rdram, m, target, esd::plane_pitch_max, esd::plane_pitch_max_value);
    silence_voice_1(rdram, m);
    if (read_s8(rdram, m.r + rd::tumble_timer) != 0) {
        // The flag lets the sound start once per tumble, although this branch runs on every frame
        // of it.
        if (is_human(rdram, m.r) && read_u8(rdram, m.e + es::one_shot_started) == 0) {
            write_u8(rdram, m.e + es::one_shot_started, 1);
            call(sound_play, rdram, ctx, plane_one_shot_sound, m.e + es::one_shot_handle);
        }
    } else {
        // Clearing the flag outside a tumble arms the sound for the next one, and a sound that
        // still has a handle is stopped.
        write_u8(rdram, m.e + es::one_shot_started, 0);
        if (const uint32_t h = read_u32(rdram, m.e + es::one_shot_handle); h != 0) {
            call(sndp_stop, rdram, ctx, h);
        }
    }
}
