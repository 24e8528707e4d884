// One update of a car with no wheel on the ground: in the air it keeps turning with
// the steering it had at take-off, pitches with the stick, falls (less with a boost,
// more or less with the stick) and records how hard it will land; in water it is
// driven slowly with A and B and turned on the waves.
#include <cmath>
#include <cstdint>

#include "car_internal.h"
#include "recomp/mips.h"

using recomp::arg;

namespace {

using namespace game::data::racers;
using namespace game::racers;
namespace ob = game::records::object;
namespace tr = game::records::obj_transform;
using recomp::read_f32, recomp::read_f64, recomp::read_s16, recomp::read_s32, recomp::read_s8, recomp::read_u16,
    recomp::read_u32, recomp::read_u8, recomp::write_f32, recomp::write_s16, recomp::write_s32, recomp::write_s8,
    recomp::write_u32;

// Tuning values of the game image.
constexpr uint32_t water_speed_damp = 0x800E6C88;    // f64
constexpr uint32_t water_fall_damp = 0x800E6C90;     // f64
constexpr uint32_t live_steer_speed = 0x800E6C98;    // f64
constexpr uint32_t air_boost = 0x800E6CA0;           // f64
constexpr uint32_t air_drag = 0x800E6CA8;            // f64
// The one value here stored as an f32; reading it as an f64 would take in the four bytes after it.
constexpr uint32_t tumble_gravity = 0x800E6CB0;      // f32
constexpr uint32_t surface_speed_damp = 0x800E6CB8;  // f64
constexpr uint32_t surface_thrust_up = 0x800E6CC0;   // f64
constexpr uint32_t surface_thrust_down = 0x800E6CC8; // f64
constexpr uint32_t gravity_stick_up = 0x800E6CD0;    // f64
constexpr uint32_t gravity_stick_down = 0x800E6CD8;  // f64

// These two surface kinds make the car behave as wet below even when its water depth is zero.
bool floating_surface(uint32_t kind) { return kind == 1 || kind == 3; }

// Scales both local speeds by the same factor, so the direction of travel is kept. The product is
// formed in double and rounded once to float.
void scale_speeds(uint8_t* rdram, uint32_t racer, double k) {
    for (const uint32_t field : {rd::side_speed, rd::forward_speed}) {
        write_f32(rdram, racer + field, static_cast<float>(read_f32(rdram, racer + field) * k));
    }
}

// Forward thrust is negative: the A button passes -0.5 here, and B with the stick held back passes
// 0.5.
void add_forward(uint8_t* rdram, uint32_t racer, double d) {
    write_f32(rdram, racer + rd::forward_speed, static_cast<float>(read_f32(rdram, racer + rd::forward_speed) + d));
}

} // namespace

// (object, racer data, rate, f32 scaled rate as raw bits).
RECOMP_FUNC void update_car_velocity_offground(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("update_car_velocity_offground", game::vram::update_car_velocity_offground);
    const uint32_t object = arg<uint32_t>(ctx, 0);
    const uint32_t racer = arg<uint32_t>(ctx, 1);
    const int32_t rate = arg<int32_t>(ctx, 2);
    const float ratef = arg<float>(ctx, 3);
    // A player index of -1 marks a computer car, which has its steering taken from other fields in
    // places below.
    const bool computer = read_s16(rdram, racer + rd::player_index) == -1;
    const uint32_t surface = read_u8(rdram, racer + rd::surface_kind);
    bool wet = false;
    if (surface == 1 && computer) {
        // 60 is past the limit of 50 used below, so a computer car on this surface gets the thrust
        // of a stick held up.
        write_s32(rdram, racer_stick_y, 60);
    }
    // On the way back to the track the car is steered directly and its roll is levelled. The
    // heading changes by 3 * st * rate: st 10 at rate 2 takes off 60.
    if (read_s8(rdram, racer + rd::track_return) != 0) {
        const int32_t st = computer ? read_s32(rdram, racer_stick_x) : read_s8(rdram, racer + rd::steer);
        write_s16(rdram, racer + rd::heading,
                  static_cast<int16_t>(read_s16(rdram, racer + rd::heading) - ((6 * st * rate) >> 1)));
        int32_t d = -static_cast<int32_t>(read_u16(rdram, racer + rd::roll));
        if (d < -32768) {
            d += 65535;
        }
        // Moves the roll an eighth of the way to level in each update: 4096 gives d = -4096, a
        // step of -512 and a new roll of 3584. Rolls above half a turn are brought up to the wrap
        // instead.
        write_s16(rdram, racer + rd::roll, static_cast<int16_t>(read_s16(rdram, racer + rd::roll) + (d >> 3)));
    }
    for (const uint32_t sound : {rd::surface_sound, rd::skid_sound, rd::skid_sound_2}) {
        // A zero handle means there is no sound to stop.
        if (const uint32_t handle = read_u32(rdram, racer + sound); handle != 0) {
            recomp::call(sndp_stop, rdram, ctx, handle);
        }
    }
    const int8_t steer = read_s8(rdram, racer + rd::steer);
    if (floating_surface(surface)) {
        // While the car floats the steering kept for the air follows the stick, where a dry player
        // car keeps its take-off value.
        write_s8(rdram, racer + rd::pitch_input, steer);
    }
    if (read_f32(rdram, racer + rd::water_depth) != 0.0f) {
        // Limits the vertical speed to 2 either way before the damping: -6 becomes -2. Gravity is
        // still to be taken off at the end, so the final speed can pass the limit.
        const float vy = std::fmin(std::fmax(read_f32(rdram, object + ob::y_velocity), -2.0f), 2.0f);
        write_f32(rdram, object + ob::y_velocity, vy);
        write_s8(rdram, racer + rd::pitch_input, steer);
        // The thrust goes in before scale_speeds, so it is damped together with the speed the car
        // already had.
        if ((held_buttons(rdram) & button_a) != 0) {
            add_forward(rdram, racer, -0.5);
        }
        if ((held_buttons(rdram) & button_b) != 0 && read_s32(rdram, racer_stick_y) < -25) {
            add_forward(rdram, racer, 0.5);
        }
        // Sends the car to the wet case further down, which also keeps the stick from changing
        // gravity.
        wet = true;
        scale_speeds(rdram, racer, read_f64(rdram, water_speed_damp));
        write_f32(rdram, object + ob::y_velocity,
                  static_cast<float>(read_f32(rdram, object + ob::y_velocity) * read_f64(rdram, water_fall_damp)));
        recomp::call(rotate_racer_in_water, rdram, ctx, object, racer, racer_water_normal,
                     uint32_t{read_u8(rdram, racer_on_water)}, rate, read_s32(rdram, racer_stick_x), 6.0f);
    }
    if (computer) {
        write_s8(rdram, racer + rd::pitch_input, read_s8(rdram, racer + rd::steer));
    }
    const int32_t boost = read_s8(rdram, racer + rd::boost_timer);
    // A timer of 1 at rate 2 becomes -1, which still counts as a running boost in the two tests
    // below. The next update finds it under 1 and sets 0.
    write_s8(rdram, racer + rd::boost_timer, static_cast<int8_t>(boost >= 1 ? boost - rate : 0));

    // The turn is not scaled by the update rate.
    const int32_t t = read_f32(rdram, racer + rd::forward_speed) > read_f64(rdram, live_steer_speed)
                          ? -3 * read_s8(rdram, racer + rd::steer)
                          : 3 * read_s8(rdram, racer + rd::pitch_input);
    // With 10 in both fields, a forward speed above the threshold gives t = -30 and adds 60 to the
    // heading; otherwise t = 30 and 60 is taken off. The threshold also picks the source: the live
    // steering above it, the stored one below.
    write_s16(rdram, racer + rd::heading, static_cast<int16_t>(read_s16(rdram, racer + rd::heading) - 2 * t));
    write_s32(rdram, racer_yaw_offset, read_s32(rdram, racer + rd::last_yaw_offset));
    // The speed is tested before the thrust is added, so -20 stops further thrust but does not
    // clamp the result.
    if (read_s8(rdram, racer + rd::boost_timer) != 0 && read_f32(rdram, racer + rd::forward_speed) > -20.0f) {
        add_forward(rdram, racer, -read_f64(rdram, air_boost));
    }
    int32_t y = read_s32(rdram, racer_stick_y);
    // Dead zone of the stick. Exactly 50 or -50 survives and still tilts the car, but fails the
    // strict tests for thrust and gravity below.
    if (y > -50 && y < 50) {
        y = 0;
    }
    const float vy = read_f32(rdram, object + ob::y_velocity);
    // Drag in proportion to the vertical speed, so it acts on a rise and a fall alike.
    write_f32(rdram, object + ob::y_velocity, static_cast<float>(vy - read_f64(rdram, air_drag) * vy * ratef));

    float g = read_f32(rdram, racer_gravity);
    // A tumbling or returning car spins for show, by 2560 and 3072 angle units at rate 2. These
    // are visual angles; the object's own pitch is still set further down. The gravity is
    // replaced, not scaled, so this must come before the stick and boost factors.
    if (read_s8(rdram, racer + rd::tumble_state) != 0 || read_s8(rdram, racer + rd::track_return) != 0) {
        write_s16(rdram, racer + rd::visual_rot_y,
                  static_cast<int16_t>(read_s16(rdram, racer + rd::visual_rot_y) + 1280 * rate));
        g = read_f32(rdram, tumble_gravity);
        write_s16(rdram, racer + rd::visual_rot_x,
                  static_cast<int16_t>(read_s16(rdram, racer + rd::visual_rot_x) + 1536 * rate));
    }
    if (floating_surface(surface)) {
        // A car that also has a water depth has already been scaled once above, so both factors
        // apply to it.
        scale_speeds(rdram, racer, read_f64(rdram, surface_speed_damp));
        wet = true;
        if (y > 50) {
            add_forward(rdram, racer, -read_f64(rdram, surface_thrust_up));
        }
        if (y < -50) {
            add_forward(rdram, racer, read_f64(rdram, surface_thrust_down));
        }
    }
    if (wet) {
        write_u32(rdram, object + ob::particle_flags, 0);
        write_s8(rdram, racer + rd::drift_direction, 0);
        const int32_t drift = recomp::read_s32(rdram, racer + rd::drift_angle);
        // The drift fades by rate sixteenths: 160 at rate 2 loses 20 and becomes 140.
        write_s32(rdram, racer + rd::drift_angle, drift - ((drift * rate) >> 4));
        write_s32(rdram, racer_yaw_offset, 0);
        recomp::call(handle_car_steering, rdram, ctx, racer);
    } else if (y > 50) {
        g = static_cast<float>(g * read_f64(rdram, gravity_stick_up));
    } else if (y < -50) {
        g = static_cast<float>(g * read_f64(rdram, gravity_stick_down));
    }
    // Applied last, so a boost halves whatever gravity was chosen above, the tumbling one
    // included.
    if (read_s8(rdram, racer + rd::boost_timer) != 0) {
        g = static_cast<float>(g * 0.5);
    }
    // The stick sets the pitch to aim for: y = 60 gives -3840, or 61696 as an unsigned 16-bit
    // angle. Each update closes an eighth of the wrapped difference, without scaling by the rate.
    const int32_t target = (-y * 64) & 0xFFFF;
    const int32_t d = wrap_angle(target - static_cast<int32_t>(read_u16(rdram, object + tr::x_rotation)));
    write_s16(rdram, object + tr::x_rotation,
              static_cast<int16_t>(read_s16(rdram, object + tr::x_rotation) + (d >> 3)));
    write_f32(rdram, object + ob::y_velocity, read_f32(rdram, object + ob::y_velocity) - g * ratef);
    if (read_f32(rdram, racer + rd::water_depth) == 0.0f) {
        // Stores the fall speed times 20 as the landing strength: a speed of -4 gives 80, -8 gives
        // 160 and is cut to 127, the largest signed byte, and a rising car gets the minimum of 50.
        // In water the old value is left alone.
        const int32_t stunt = do_trunc_w_d(-read_f32(rdram, object + ob::y_velocity) * 20.0);
        write_s8(rdram, racer + rd::stunt, static_cast<int8_t>(clamp_i(stunt, 50, 127)));
    }
    // Done for a dry car too; the wet case has already cleared the flags once.
    write_u32(rdram, object + ob::particle_flags, 0);
}
