// The car driver: the per-frame update of a car that a player drives. It shapes the
// stick for a power slide, runs the controls, items and hits, one of the three
// velocity updates, the lift out of water and the return to the track, turns the local
// speeds into a world velocity, moves the car, lets the collision step push it out of
// the track and the objects, measures the speed it really made, and drives the
// particles, the second camera update and the anti-aliasing switch. A computer car,
// or a car whose race is over, goes to the computer-car driver at once.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "car_internal.h"
#include "recomp/mips.h"

using recomp::arg;

namespace {

using namespace game::data::racers;
using namespace game::racers;
namespace ob = game::records::object;
namespace lh = game::records::level_header;
using recomp::read_f32, recomp::read_f64, recomp::read_s16, recomp::read_s32, recomp::read_s8, recomp::read_u16,
    recomp::read_u32, recomp::read_u8, recomp::write_f32, recomp::write_s16, recomp::write_s32, recomp::write_s8,
    recomp::write_u16, recomp::write_u32;

// Tuning values of the game image.
constexpr uint32_t water_lift = 0x800E6B90;     // f64
// The take values lower the checkpoint fraction before the path lookup in return_to_track and the
// add values raise it afterwards. The starting pair serves the update that begins a return, the
// returning pair those that follow.
constexpr uint32_t take_returning = 0x800E6B98; // f64
constexpr uint32_t take_starting = 0x800E6BA0;  // f64
constexpr uint32_t add_returning = 0x800E6BA8;  // f64
constexpr uint32_t add_starting = 0x800E6BB0;   // f64
constexpr uint32_t landing_squash = 0x800E6BB8; // f64
constexpr uint32_t input_damping = 0x800E6BC0;  // f64

// The volume is a big-endian 16-bit value, so the byte at offset 1 is its low half. The squash
// reads the full value.
constexpr uint32_t landing_volume_low = racer_landing_volume + 1; // u8
constexpr uint32_t boost_flames_asset = 20;
// One row per racer slot; the kind byte and the value lie at these offsets within the row.
constexpr uint32_t boost_row_bytes = 128, boost_row_kind = 0x70, boost_row_value = 0x74;
constexpr uint32_t settings_level = 0x49;
constexpr int32_t no_anti_aliasing_level = 37;
constexpr int32_t water_vehicle = 11;
constexpr uint16_t silent_landing = 268;
constexpr uint8_t surface_return = 10;
constexpr int32_t drift_roll = 3640;
constexpr int32_t countersteer_limit = 25, drift_stick_limit = 50, drift_stick_bias = 60;
constexpr uint32_t emitter_dirt = 0x400;
// Each mask turns on two emitters at once: bits 20 and 21, and bits 18 and 19. The boost flames
// use bits 16 and 17, so the groups do not overlap.
constexpr uint32_t emitter_splash = 0x300000, emitter_wake = 0xC0000;

// Changes the shared button word itself, so all later steps of this update see the buttons as
// released.
void clear_buttons(uint8_t* rdram, uint32_t address, uint32_t bits) {
    write_u32(rdram, address, read_u32(rdram, address) & ~bits);
}

// Steps 7: the stick while drifting. Held hard against the drift for long, the drift
// turns into a spin-out; otherwise the stick is narrowed and biased into the drift.
void shape_drift_stick(uint8_t* rdram, recomp_context* ctx, uint32_t object, uint32_t racer, int32_t rate) {
    // The sign is the side of the drift, and zero means no drift. The timer is cleared then, so
    // that a new drift starts counting from nothing.
    const int32_t d = read_s8(rdram, racer + rd::drift_direction);
    if (d == 0) {
        write_s16(rdram, racer + rd::countersteer_timer, 0);
        return;
    }
    int32_t stick = read_s32(rdram, racer_stick_x);
    int32_t timer = read_s16(rdram, racer + rd::countersteer_timer);
    if (d > 0 && stick < -countersteer_limit) {
        // The timer runs negative against a positive drift and positive against a negative one.
        // The limit at 0 discards a count left over from a drift to the other side.
        timer = std::min(timer - rate, 0);
    } else if (d < 0 && stick > countersteer_limit) {
        timer = std::max(timer + rate, 0);
    } else {
        // Easing off the stick starts the count again, so only unbroken countersteering leads to a
        // spin-out.
        timer = 0;
    }
    write_s16(rdram, racer + rd::countersteer_timer, static_cast<int16_t>(timer));
    // The limit must be passed, not just met: at rate 2, 40 updates reach 80 and do nothing, and
    // the 41st reaches 82. The tumble timer set here is tested later in the same update, so
    // racer_spinout_car already runs in this one.
    if (std::fabs(static_cast<float>(static_cast<int16_t>(timer))) > 80.0f) {
        recomp::call(racer_play_sound, rdram, ctx, object, uint32_t{28});
        write_s8(rdram, racer + rd::tumble_timer, static_cast<int8_t>(-d));
        write_s8(rdram, racer + rd::drift_direction, 0);
    }
    stick = clamp_i(stick, -drift_stick_limit, drift_stick_limit);
    // Read again because the spin-out above may have cleared it. The bias is then zero and the
    // clamped stick goes through unchanged.
    const int32_t now = read_s8(rdram, racer + rd::drift_direction);
    if (stick != 0 && ((stick > 0 && now > 0) || (stick < 0 && now < 0))) {
        // Steering further into the drift counts for a quarter. With a direction of 1, a stick of
        // 40 becomes 10 + 60 = 70, while -40 gives -40 + 60 = 20, so the result still points into
        // the drift.
        stick >>= 2;
    }
    write_s32(rdram, racer_stick_x, stick + drift_stick_bias * now);
}

// Step 16: the landing sound the ground update asked for, and the squash of the landing.
void play_landing(uint8_t* rdram, recomp_context* ctx, uint32_t object, uint32_t racer) {
    // The driver clears this id at the start of the update, so a nonzero one was set by a step of
    // this update. With zero the squash and the stunt value are left alone.
    const uint16_t id = read_u16(rdram, racer_landing_sound);
    if (id == 0) {
        return;
    }
    // This id asks for the squash without a sound.
    if (id != silent_landing) {
        const game::objects::Vec3 at = game::objects::position_of(rdram, object);
        recomp::call(sound_play_spatial, rdram, ctx, uint32_t{id}, at.x, at.y, at.z, racer + rd::landing_sound);
        // The handle is read after the play call, which is given the address of that field.
        recomp::call(sound_volume_set_relative, rdram, ctx, uint32_t{id}, read_u32(rdram, racer + rd::landing_sound),
                     uint32_t{read_u8(rdram, landing_volume_low)});
    }
    // A volume of 40 gives a squash target of exactly 1. The distance from 1 grows with the volume
    // above 40, and the sign of the change turns below it.
    const float volume = static_cast<float>(static_cast<int32_t>(read_u16(rdram, racer_landing_volume)) - 40);
    write_f32(rdram, racer + rd::squish_target, static_cast<float>(1.0 - read_f64(rdram, landing_squash) * volume));
    write_s8(rdram, racer + rd::stunt, 0);
}

// Step 19: the move by the velocity, the impulse and the push, damped while the input
// is locked. True when the move would have left the level.
bool move_car(uint8_t* rdram, recomp_context* ctx, uint32_t object, uint32_t racer, float ratef) {
    // Works on local copies, so the impulse and the push move the car without entering its stored
    // velocity.
    float mx = read_f32(rdram, object + ob::x_velocity);
    float mz = read_f32(rdram, object + ob::z_velocity);
    if (read_s8(rdram, racer + rd::impulse_timer) != 0) {
        mx += read_f32(rdram, racer + rd::impulse_x);
        mz += read_f32(rdram, racer + rd::impulse_z);
    }
    // With the input locked the push is left out and both the step and the stored local speeds are
    // damped. Speeds within 0.5 of zero are set to zero, so the car comes to a full stop instead
    // of creeping on.
    if (read_u8(rdram, racer_input_disabled) != 0) {
        const double k = read_f64(rdram, input_damping);
        mx = static_cast<float>(mx * k);
        mz = static_cast<float>(mz * k);
        for (const uint32_t field : {rd::forward_speed, rd::side_speed}) {
            const float v = read_f32(rdram, racer + field);
            write_f32(rdram, racer + field, (v < -0.5f || v > 0.5f) ? static_cast<float>(v * k) : 0.0f);
        }
    } else {
        mx += read_f32(rdram, racer + rd::push_x);
        mz += read_f32(rdram, racer + rd::push_z);
    }
    const float vy = read_f32(rdram, object + ob::y_velocity);
    // The velocities are per unit of time, so each is multiplied by the scaled rate to give this
    // update's distance.
    return recomp::call<int32_t>(move_object, rdram, ctx, object, mx * ratef, vy * ratef, mz * ratef) != 0;
}

} // namespace

namespace game::racers {

// Picks one of two neighbouring emitter bits from the boost type and turns it on if the racer's
// row in the table allows it.
void boost_flame_emitters(uint8_t* rdram, recomp_context* ctx, uint32_t object, uint32_t racer, uint32_t base_bit) {
    const uint32_t table = recomp::call<uint32_t>(get_misc_asset, rdram, ctx, boost_flames_asset);
    const uint32_t row = table + boost_row_bytes * static_cast<uint32_t>(read_s8(rdram, racer + rd::racer_slot));
    const uint32_t kind = read_u8(rdram, row + boost_row_kind);
    const float value = read_f32(rdram, row + boost_row_value);
    // Bit 2 of the boost type chooses the emitter: type 3 keeps base_bit, type 4 gives base_bit +
    // 1.
    const uint32_t bit = base_bit + ((static_cast<uint32_t>(read_s8(rdram, racer + rd::boost_type)) >> 2) & 1);
    // The two emitters have different conditions. With kind 2 and a value of 0.7 the first stays
    // off, as 0.7 is not below 0.5, but the second is on because its kind is nonzero.
    const bool on =
        bit == base_bit ? ((kind == 2 && value < 0.5f) || (kind <= 1 && value > 0.0f)) : (kind != 0 || value > 0.0f);
    if (on) {
        add_emitter_bits(rdram, object, 1u << bit);
    }
}

// Each surface owns a pair of emitter bits, the even one for contact 2 and the odd one for contact
// 3: surface 3 uses bits 6 and 7. A wheel without a surface adds nothing, and the mask keeps the
// shift below 32.
void mark_rear_wheel_dust(uint8_t* rdram, uint32_t object, uint32_t racer) {
    const uint32_t s2 = read_u8(rdram, racer + rd::contact_surface + 2);
    const uint32_t s3 = read_u8(rdram, racer + rd::contact_surface + 3);
    if (s2 != no_surface) {
        add_emitter_bits(rdram, object, 1u << ((2 * s2) & 31));
    }
    if (s3 != no_surface) {
        add_emitter_bits(rdram, object, 1u << ((2 * s3 + 1) & 31));
    }
}

// Runs in each update of the driver. It starts or continues a return while the car is in water or
// on the return surface, and ends it once the car is down again. During a return it writes the
// object's velocity directly.
void return_to_track(uint8_t* rdram, recomp_context* ctx, uint32_t object, uint32_t racer,
                     const TrackReturnFractions& fractions) {
    const uint32_t header = recomp::call<uint32_t>(level_header, rdram, ctx);
    // Water alone does not start a return; the level header's byte at 0x02 must be set as well.
    const bool from_water = read_f32(rdram, racer + rd::water_depth) != 0.0f && read_u8(rdram, header + 0x02) != 0;
    if (!from_water && read_u8(rdram, racer_ground_surface) != surface_return) {
        // Leaving the water or the surface does not end the return by itself. The flag stays until
        // at least three wheels touch, so the flight back is not cut short in the air.
        if (read_s8(rdram, racer + rd::ground_contacts) >= 3) {
            write_s8(rdram, racer + rd::track_return, 0);
        }
        return;
    }
    // Taken before the flag is set at the end, so the first update of a return uses the starting
    // fractions. The same choice is used for the later add.
    const bool returning = read_s8(rdram, racer + rd::track_return) != 0;
    const uint32_t fraction = racer + rd::checkpoint_fraction;
    write_f32(rdram, fraction,
              static_cast<float>(read_f32(rdram, fraction) -
                                 read_f64(rdram, returning ? fractions.take_returning : fractions.take_starting)));
    // The goal starts as the car's own position: a level without checkpoints writes no
    // path point, and the car then only hops up.
    const game::objects::Vec3 at = game::objects::position_of(rdram, object);
    {
        // Room for three floats in game memory, since the path call writes the goal through
        // addresses. They must be read back before the frame ends.
        const recomp::StackFrame frame(ctx, 12);
        game::objects::write_vec3(rdram, frame.address(), at);
        recomp::call(set_position_goal_from_path, rdram, ctx, object, racer, frame.address(), frame.address(4),
                     frame.address(8));
        const game::objects::Vec3 goal = game::objects::read_vec3(rdram, frame.address());
        // Undertaken after the lookup, which has to see the lowered fraction. The lasting change
        // per update is the add value minus the take value.
        write_f32(rdram, fraction,
                  static_cast<float>(read_f32(rdram, fraction) +
                                     read_f64(rdram, returning ? fractions.add_returning : fractions.add_starting)));
        // The horizontal direction is scaled to a speed of 4. With dx = 3 and dz = 4 the length is
        // 5 and the velocity becomes 2.4 and 3.2.
        const float dx = goal.x - at.x;
        const float dz = goal.z - at.z;
        const float length = recomp::call<float>(sqrtf_recomp, rdram, ctx, dx * dx + dz * dz);
        // A goal straight above or below the car leaves no direction to fly in.
        write_f32(rdram, object + ob::x_velocity, length != 0.0f ? dx / length * 4.0f : 0.0f);
        write_f32(rdram, object + ob::y_velocity, 9.5f);
        write_f32(rdram, object + ob::z_velocity, length != 0.0f ? dz / length * 4.0f : 0.0f);
    }
    // Besides marking the return, this makes the driver skip world_velocity_from_speeds, which
    // would otherwise overwrite the x and z velocity set here.
    write_s8(rdram, racer + rd::track_return, 1);
}

// Moves the stored yaw and roll offsets towards the targets that this update left in the shared
// globals, then builds the visible rotation from them. Heading and roll themselves are not
// changed, so the offsets affect only the object's rotation.
void ease_visual_offsets(uint8_t* rdram, uint32_t object, uint32_t racer, int32_t rate) {
    const int32_t yaw_offset = read_u16(rdram, racer + rd::yaw_offset);
    // A quarter of the difference, held to 750 before the rate is applied: a target 4000 away
    // gives 1000, cut to 750, and rate 2 moves it 1500.
    const int32_t step = clamp_i(wrap_angle(read_s32(rdram, racer_yaw_offset) - yaw_offset) >> 2, -750, 750);
    write_s16(rdram, racer + rd::yaw_offset, static_cast<int16_t>(yaw_offset + step * rate));
    write_s16(rdram, object + ob::trans + game::records::obj_transform::y_rotation,
              static_cast<int16_t>(read_s16(rdram, racer + rd::heading) + read_s16(rdram, racer + rd::yaw_offset)));
    const int32_t roll_offset = read_s16(rdram, racer + rd::roll_offset);
    // Closes rate sixteenths of the gap: 3200 at rate 2 moves by 400. Unlike the yaw, this step
    // has no limit.
    write_s16(rdram, racer + rd::roll_offset,
              static_cast<int16_t>(roll_offset + (((read_s32(rdram, racer_roll_offset) - roll_offset) * rate) >> 4)));
    write_s16(rdram, object + ob::trans + game::records::obj_transform::z_rotation,
              static_cast<int16_t>(read_s16(rdram, racer + rd::roll) + read_s16(rdram, racer + rd::roll_offset)));
}

// Turns the side and forward speeds by heading plus drift angle, so a drifting car travels at an
// angle to where it points. Pitch and roll are passed as zero, which keeps slopes out of the
// horizontal velocity.
void world_velocity_from_speeds(uint8_t* rdram, recomp_context* ctx, uint32_t object, uint32_t racer) {
    set_racer_transform(
        rdram, static_cast<int16_t>(read_s32(rdram, racer + rd::drift_angle) + read_s16(rdram, racer + rd::heading)), 0,
        0);
    // The extra word after the matrix takes the y result, which is thrown away. The object's
    // vertical velocity is thereby kept.
    const recomp::StackFrame frame(ctx, matrix_bytes + 4);
    const uint32_t m = frame.address();
    recomp::call(mtxf_from_inverse_transform, rdram, ctx, m, racer_transform);
    recomp::call(mtxf_transform_point, rdram, ctx, m, read_f32(rdram, racer + rd::side_speed), 0.0f,
                 read_f32(rdram, racer + rd::forward_speed), object + ob::x_velocity, frame.address(matrix_bytes),
                 object + ob::z_velocity);
}

// Compares the distance really covered with the speeds the car believes it has and pulls those
// speeds towards it, so a car held back by an obstacle loses speed. It needs the position from
// before the move and a scaled rate that is not zero.
void reconcile_speeds(uint8_t* rdram, recomp_context* ctx, uint32_t object, uint32_t racer, float x0, float y0,
                      float z0, int32_t rate, float ratef) {
    const game::objects::Vec3 at = game::objects::position_of(rdram, object);
    const float inv = 1.0f / ratef;
    // The ground's shift and the push are taken out, leaving the car's own motion. A move of 6 at
    // a scaled rate of 2, with no shift and a push of 1, measures 6 / 2 - 1 = 2.
    const float mx = ((at.x - x0) - read_f32(rdram, racer_ground_shift_x)) * inv - read_f32(rdram, racer + rd::push_x);
    // The vertical speed is replaced outright by the measured one, so a fall that was stopped does
    // not go on building up.
    write_f32(rdram, object + ob::y_velocity, (at.y - y0) * inv);
    const float mz = ((at.z - z0) - read_f32(rdram, racer_ground_shift_z)) * inv - read_f32(rdram, racer + rd::push_z);
    namespace tr = game::records::obj_transform;
    // The angles of the object negated, to bring the world motion back into the car's own side and
    // forward axes. Here pitch and roll count as well.
    set_racer_transform(
        rdram, static_cast<int16_t>(-(read_s16(rdram, racer + rd::heading) + read_s32(rdram, racer + rd::drift_angle))),
        static_cast<int16_t>(-read_s16(rdram, object + tr::x_rotation)),
        static_cast<int16_t>(-read_s16(rdram, object + tr::z_rotation)));
    float local_side = 0.0f, local_forward = 0.0f;
    {
        const recomp::StackFrame frame(ctx, matrix_bytes + 12);
        const uint32_t m = frame.address();
        recomp::call(mtxf_from_inverse_transform, rdram, ctx, m, racer_transform);
        recomp::call(mtxf_transform_point, rdram, ctx, m, mx, 0.0f, mz, frame.address(matrix_bytes),
                     frame.address(matrix_bytes + 4), frame.address(matrix_bytes + 8));
        local_side = read_f32(rdram, frame.address(matrix_bytes));
        local_forward = read_f32(rdram, frame.address(matrix_bytes + 8));
    }
    // During an impulse the car is moved by more than its own speeds, so these are not corrected
    // from the measurement. The timer just runs down and stops at 0.
    const int32_t impulse = read_s8(rdram, racer + rd::impulse_timer);
    if (impulse != 0) {
        write_s8(rdram, racer + rd::impulse_timer, static_cast<int8_t>(std::max(impulse - rate, 0)));
        return;
    }
    // Leaves a gap of 0.5, so small differences have no effect. A speed of -10 with -4 measured
    // gives e = -6 and becomes -10 + 5.5 = -4.5.
    const auto pull = [&](uint32_t field, float measured) {
        const float speed = read_f32(rdram, racer + field);
        const float e = speed - measured;
        if (e > 0.5f) {
            write_f32(rdram, racer + field, static_cast<float>(speed - (e - 0.5)));
        } else if (e < -0.5f) {
            write_f32(rdram, racer + field, static_cast<float>(speed - (e + 0.5)));
        }
    };
    pull(rd::forward_speed, local_forward);
    pull(rd::side_speed, local_side);
}

} // namespace game::racers

// (rate, f32 scaled rate as raw bits, object, racer data).
RECOMP_FUNC void func_8004F7F4(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("func_8004F7F4", game::vram::func_8004F7F4);
    const int32_t rate = arg<int32_t>(ctx, 0);
    const float ratef = arg<float>(ctx, 1);
    const uint32_t object = arg<uint32_t>(ctx, 2);
    const uint32_t racer = arg<uint32_t>(ctx, 3);
    if (read_s8(rdram, racer + rd::impulse_timer) != 0) {
        // Done before the hand-over below, so the computer-car driver also finds the A button
        // released during an impulse.
        clear_buttons(rdram, racer_buttons_held, button_a);
    }
    if (read_s32(rdram, racer_current_player) == -1 || read_s8(rdram, racer + rd::finished) != 0) {
        recomp::call(update_onscreen_AI_racer, rdram, ctx, object, racer, rate, ratef);
        return;
    }
    // While this is nonzero, presses of Z and R are dropped. It moves 4 towards zero in each
    // update whatever the rate, so 8 lasts two updates.
    if (const int32_t half = read_s8(rdram, racer + rd::stunt_half_done); half != 0) {
        clear_buttons(rdram, racer_buttons_pressed, button_z | button_r);
        write_s8(rdram, racer + rd::stunt_half_done, static_cast<int8_t>(half > 0 ? half - 4 : half + 4));
    }
    const int32_t drift = read_s8(rdram, racer + rd::drift_direction);
    // The extra roll needs both a drift and the B button; a direction of -1 gives -3640. Otherwise
    // the target is 0 and the car levels out.
    const int32_t roll_target = (held_buttons(rdram) & button_b) != 0 && drift != 0 ? drift * drift_roll : 0;
    if (read_u8(rdram, racer + rd::surface_kind) == 0) {
        add_emitter_bits(rdram, object, emitter_dirt);
    }
    recomp::call(apply_vehicle_rotation_offset, rdram, ctx, racer, rate, 0, 0, roll_target);
    recomp::call(func_80053750, rdram, ctx, object, racer, ratef);
    recomp::call(handle_racer_head_turning, rdram, ctx, object, racer, rate);
    // These three globals carry requests from the steps below to ease_visual_offsets and
    // play_landing. They are cleared first so that nothing from an earlier update or another car
    // remains in them.
    write_u16(rdram, racer_landing_sound, 0);
    write_s32(rdram, racer_yaw_offset, 0);
    write_s32(rdram, racer_roll_offset, 0);
    // Taken before any step can move the car; reconcile_speeds measures this update's travel from
    // here.
    const game::objects::Vec3 start = game::objects::position_of(rdram, object);
    // Comes before the steering and the velocity updates so that they run with the shaped stick,
    // and before the tumble test that a new spin-out must reach.
    shape_drift_stick(rdram, ctx, object, racer, rate);

    recomp::call(handle_base_steering, rdram, ctx, racer, 0u, ratef);
    recomp::call(func_800575EC, rdram, ctx, object, racer);
    recomp::call(func_800535C4, rdram, ctx, object, racer);
    recomp::call(handle_car_velocity_control, rdram, ctx, racer);
    recomp::call(handle_racer_items, rdram, ctx, object, racer, rate);
    recomp::call(racer_attack_handler_car, rdram, ctx, object, racer, rate);
    // A spin-out wins over everything else, even in the air. Otherwise one wheel on the ground is
    // enough for the ground update.
    if (read_s8(rdram, racer + rd::tumble_timer) != 0) {
        recomp::call(racer_spinout_car, rdram, ctx, object, racer, rate, ratef);
    } else if (read_s8(rdram, racer + rd::ground_contacts) > 0) {
        recomp::call(func_80050A28, rdram, ctx, object, racer, rate, ratef);
    } else {
        recomp::call(update_car_velocity_offground, rdram, ctx, object, racer, rate, ratef);
    }
    if (const uint32_t sound = read_u32(rdram, racer + rd::extra_sound); sound != 0) {
        recomp::call(sndp_stop, rdram, ctx, sound);
        // Cleared after the stop so that the same handle is not stopped again in the next update.
        write_u32(rdram, racer + rd::extra_sound, 0);
    }
    if (const float depth = read_f32(rdram, racer + rd::water_depth);
        depth != 0.0f && read_s8(rdram, racer + rd::vehicle_real) != water_vehicle) {
        // The lift is proportional to the depth beyond 10: a depth of 14 gives a factor of 4, a
        // depth of 10 adds nothing, and a smaller one turns the sign. It is added to the velocity
        // that the update above has produced.
        const float vy = read_f32(rdram, object + ob::y_velocity);
        write_f32(
            rdram, object + ob::y_velocity,
            static_cast<float>(
                static_cast<double>(static_cast<float>(depth - 10.0)) * read_f64(rdram, water_lift) * ratef + vy));
    }
    // Placed after the lift because a return sets all three velocity components outright; in the
    // other order the lift would be added to the fixed hop.
    return_to_track(rdram, ctx, object, racer, {take_returning, take_starting, add_returning, add_starting});
    if (read_u32(rdram, racer + rd::stop_request) == 0) {
        recomp::call(func_8005250C, rdram, ctx, object, racer, rate);
    }
    ease_visual_offsets(rdram, object, racer, rate);
    play_landing(rdram, ctx, object, racer);
    // A returning car keeps the velocity from return_to_track, including in the update that starts
    // the return.
    if (read_s8(rdram, racer + rd::track_return) == 0) {
        world_velocity_from_speeds(rdram, ctx, object, racer);
    }
    // The magnet replaces the horizontal velocity after all other sources and leaves the vertical
    // one alone.
    if (read_s8(rdram, racer + rd::magnet_timer) != 0) {
        write_f32(rdram, object + ob::x_velocity, read_f32(rdram, racer_magnet_vel_x));
        write_f32(rdram, object + ob::z_velocity, read_f32(rdram, racer_magnet_vel_z));
    }
    // Stays false when the car is drawn to an object, since that path makes no move_car call.
    bool reset = false;
    if (read_u32(rdram, racer + rd::stop_request) != 0) {
        recomp::call(racer_approach_object, rdram, ctx, object, racer, ratef);
    } else {
        reset = move_car(rdram, ctx, object, racer, ratef);
    }
    recomp::call(func_80054FD0, rdram, ctx, object, racer, rate);
    // Must follow func_80054FD0, so that the measured travel includes whatever that step did to
    // the position.
    reconcile_speeds(rdram, ctx, object, racer, start.x, start.y, start.z, rate, ratef);

    const int32_t views = read_s32(rdram, racer_viewport_count);
    if (read_s8(rdram, racer + rd::boost_timer) == 0 && views <= 1) {
        boost_flame_emitters(rdram, ctx, object, racer, 16);
    }
    if (views <= 1) {
        const float depth = read_f32(rdram, racer + rd::water_depth);
        const float forward = read_f32(rdram, racer + rd::forward_speed);
        // The random number is drawn last in each condition, so a draw is made only when the depth
        // and speed fit. Either effect then appears in about half of those updates, and depths
        // from 6 to 14 get neither.
        if (depth > 14.0f && recomp::call<int32_t>(rand_range, rdram, ctx, 0, 1) != 0) {
            add_emitter_bits(rdram, object, emitter_splash);
        } else if (depth < 6.0f && forward > -3.0f && forward < 0.5f &&
                   recomp::call<int32_t>(rand_range, rdram, ctx, 0, 1) != 0) {
            add_emitter_bits(rdram, object, emitter_wake);
        }
    }
    if (read_s8(rdram, racer + rd::vehicle) <= 4) {
        recomp::call(update_vehicle_particles, rdram, ctx, object, rate, 0u, ratef);
    }
    recomp::call(second_racer_camera_update, rdram, ctx, object, racer, 0, ratef);
    // Only with a single view, and when the car is slower than 3 forwards, standing or reversing,
    // since forward speeds are negative.
    if (views == 1 && read_f32(rdram, racer + rd::forward_speed) > -3.0f) {
        const uint32_t settings = recomp::call<uint32_t>(get_settings, rdram, ctx);
        if (read_s8(rdram, settings + settings_level) != no_anti_aliasing_level) {
            recomp::call(set_anti_aliasing, rdram, ctx, 1);
        }
    }
    // Kept until the end, so the steps above finish with this update's position and speeds before
    // the car is handed to func_800230D0.
    if (reset) {
        recomp::call(func_800230D0, rdram, ctx, object, racer);
    }
}
