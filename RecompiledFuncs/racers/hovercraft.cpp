// The hovercraft driver: one update of a racer whose vehicle is the hovercraft. It eases
// the steering, runs items, hits and head turning, ramps throttle and brake, takes a
// boost ring, spins out, rebuilds the orientation, works out gravity, thrust, brake,
// grip, slope pull and drag, turns the craft about a point ahead of its centre, floats
// it on water, lets the collision step push it, measures the velocity it made, and
// drives the spray, wake and flames, the hop on R, the steering vane and the camera.
// Also the steps the hovercraft and the plane share (vehicle_internal.h).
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
namespace oh = game::records::object_header;
namespace ia = game::records::object_interaction;
using game::objects::Vec3;
using recomp::read_f32, recomp::read_f64, recomp::read_s16, recomp::read_s32, recomp::read_s8, recomp::read_u16,
    recomp::read_u32, recomp::read_u8, recomp::write_f32, recomp::write_s16, recomp::write_s32, recomp::write_s8,
    recomp::write_u16, recomp::write_u32, recomp::write_u8;

// Tuning values of the game image (f64 unless marked).
constexpr uint32_t race_rate_scale = 0x800E6938;
// These are addresses, not values: each use reads the number from game memory. The type matters,
// as an f32 entry read as f64 would take in the bytes of its neighbour.
constexpr uint32_t throttle_rise = 0x800E6940, throttle_fall = 0x800E6948;
constexpr uint32_t backwards_thrust = 0x800E6950;
// The brake is compared with brake_cap_test but then set to brake_capped, two separate entries
// that ease_brake takes as limit and capped.
constexpr uint32_t brake_rise = 0x800E6958, brake_cap_test = 0x800E6960;
constexpr uint32_t brake_capped = 0x800E6968; // f32
constexpr uint32_t brake_fall = 0x800E6970, backwards_brake = 0x800E6978;
constexpr uint32_t drag_coefficient = 0x800E6980; // f32
constexpr uint32_t vertical_drag = 0x800E6988, stick_back_divisor = 0x800E6990;
constexpr uint32_t landing_squash = 0x800E6998, accel_scale = 0x800E69A0;
constexpr uint32_t ai_slip_factor = 0x800E69A8, ai_slip_threshold = 0x800E69B0;
constexpr uint32_t side_grip = 0x800E69B8, r_centred_thrust = 0x800E69C0;
constexpr uint32_t locked_x_scale = 0x800E69C8, locked_z_scale = 0x800E69D0;
constexpr uint32_t default_water_height = 0x800E69E0; // f32
constexpr uint32_t hover_per_speed = 0x800E69E8, smoothed_factor = 0x800E69F0;
constexpr uint32_t high_jump_buoyancy = 0x800E69F8; // f32

// Asset with one f32 per count of drag contacts, read at index 1 to 4.
constexpr uint32_t drag_boost_asset = 32;
constexpr uint32_t emitter_self = 0x100;
constexpr uint16_t interaction_in_water = 0x10;
// Surface kinds as stored per contact. Their numeric order matters, because
// largest_contact_surface lets the highest one win.
constexpr uint8_t surface_boost = 3, surface_drag = 4, surface_teleport = 12;
constexpr uint32_t vane_toggle = 0x3A;

float f32_at(const uint8_t* rdram, uint32_t address) { return read_f32(rdram, address); }

// Rewrites the shared button word, so the steps that follow in the same update see the change. The
// spin-out uses it to take A and B away, and a sliding computer racer to press R.
void set_held(uint8_t* rdram, uint32_t bits, bool on) {
    const uint32_t held = read_u32(rdram, racer_buttons_held);
    write_u32(rdram, racer_buttons_held, on ? (held | bits) : (held & ~bits));
}

// Steps 7-12: throttle, thrust, brake and brake force.
struct Pedals {
    float thrust, brake_force;
};
// Runs before the ring and the spin-out, so the pedal values of an update come from the buttons as
// they stood before those steps changed them. The returned pair are factors from 0 upwards;
// apply_forces turns them into velocity.
Pedals pedals(uint8_t* rdram, recomp_context* ctx, uint32_t racer, float ratef) {
    ease_throttle(rdram, racer, ratef, throttle_rise, throttle_fall);
    const float forward = f32_at(rdram, racer + rd::forward_speed);
    float input = f32_at(rdram, racer + rd::throttle);
    // Forward speed is negative when the craft moves ahead, so above zero means rolling backwards.
    // Holding A then counts as full throttle at once, without waiting for the ramp.
    if (forward > 0.0f && (held_buttons(rdram) & button_a) != 0) {
        input = 1.0f;
    }
    // This works out as the square of the input, which makes light throttle weak: 0.5 gives 2.25 /
    // 9 = 0.25, while 1 stays 1.
    float thrust = (3.0f * input) * (3.0f * input) / 9.0f;
    // Written after the thrust was taken, so the half throttle counts from the next update on.
    if (read_u32(rdram, racer + rd::door_state) != 0) {
        write_f32(rdram, racer + rd::throttle, 0.5f);
    }
    if (forward > 0.0f) {
        thrust = static_cast<float>(read_f64(rdram, backwards_thrust) * thrust);
    }
    // The rumble needs both an active brake and a speed ahead of more than 2, so a craft at rest
    // does not shake.
    if (ease_brake(rdram, racer, ratef, brake_rise, brake_cap_test, brake_capped, brake_fall) && forward < -2.0f) {
        recomp::call(rumble_set, rdram, ctx, int32_t{read_s16(rdram, racer + rd::player_index)}, 5);
    }
    const float b = f32_at(rdram, racer + rd::brake);
    float brake_force = (3.0f * b) * (3.0f * b) / 9.0f;
    if (forward > 0.0f) {
        brake_force = static_cast<float>(read_f64(rdram, backwards_brake) * brake_force);
    }
    return {thrust, brake_force};
}

// Step 13: a boost ring turns the craft to its yaw; a player is slowed until lined up.
void take_boost_ring(uint8_t* rdram, recomp_context* ctx, uint32_t object, uint32_t racer, int32_t rate) {
    // The ring takes over the steering: stick, eased steer, magnet, tumble and landing are cleared
    // so that none of them works against the turn.
    write_s32(rdram, racer_stick_x, 0);
    for (const uint32_t field : {rd::magnet_timer, rd::steer, rd::tumble_timer, rd::landing_strength}) {
        write_s8(rdram, racer + field, 0);
    }
    // The ring's yaw is its first 16-bit field and is read signed, the heading unsigned, so the
    // difference can pass the half turn only downwards.
    int32_t diff = read_s16(rdram, read_u32(rdram, racer + rd::zipper_object)) - read_u16(rdram, racer + rd::heading);
    if (diff < -0x8000) {
        diff += 0xFFFF; // one side only
    }
    // An eighth of the difference per tick: 800 at a rate of 2 turns the craft by 200.
    write_s16(rdram, racer + rd::heading,
              static_cast<int16_t>(read_s16(rdram, racer + rd::heading) + ((diff * rate) >> 3)));
    const bool human = human_being_updated(rdram);
    // More than 1023 units, about 5.6 degrees, is not lined up yet. Returning here keeps
    // zipper_hit set, so the next update turns further and the main function skips apply_forces
    // meanwhile. Other racers boost on the first update whatever their angle.
    if (human && (diff > 1023 || diff < -1023)) {
        scale_velocity(rdram, object, 0.75);
        return;
    }
    if (human) {
        ring_boost_sounds(rdram, ctx, object);
    }
    begin_boost(rdram, ctx, racer);
    // Clearing the mark ends the ring phase, and the forces are applied again from this same
    // update.
    write_u8(rdram, racer + rd::zipper_hit, 0);
    recomp::call(rumble_set, rdram, ctx, int32_t{read_s16(rdram, racer + rd::player_index)}, 8);
}

// Steps 14-20: the nose lift when braking, the spin-out and the tumble.
void spin_and_tilt(uint8_t* rdram, recomp_context* ctx, uint32_t object, uint32_t racer, int32_t rate,
                   float brake_force) {
    const float forward = f32_at(rdram, racer + rd::forward_speed);
    // Only speed ahead counts, up to 14. Standing still or rolling backwards gives 0, so braking
    // then lifts no nose.
    const float fraction = std::min(forward <= 0.0f ? -forward : 0.0f, 14.0f) / 14.0f;
    if (read_s8(rdram, racer + rd::spin_speed) != 0 || read_s8(rdram, racer + rd::spin_recover) != 0) {
        recomp::call(apply_vehicle_rotation_offset, rdram, ctx, racer, rate,
                     int32_t{read_s16(rdram, racer + rd::visual_rot_y)}, 0, 0);
    } else {
        // Full brake force at speed 14 or more gives 4096, a sixteenth of a turn or 22.5 degrees;
        // at speed 7 it is half of that.
        const int16_t lift = static_cast<int16_t>(do_trunc_w_s(brake_force * 4096.0f * fraction));
        recomp::call(apply_vehicle_rotation_offset, rdram, ctx, racer, rate, 0, int32_t{lift}, 0);
    }
    if (read_s8(rdram, racer + rd::spin_recover) != 0) {
        // An eighth of the angle is taken off per update. The shift rounds down, so a positive
        // angle below 8 would stop shrinking; the window of 15 to either side ends the recovery
        // before that. The stick stays at zero until then.
        const int16_t v = read_s16(rdram, racer + rd::visual_rot_y);
        const int16_t settled = static_cast<int16_t>(v - (v >> 3));
        write_s16(rdram, racer + rd::visual_rot_y, settled);
        if (settled >= -15 && settled <= 15) {
            write_s8(rdram, racer + rd::spin_recover, 0);
        }
        write_s32(rdram, racer_stick_x, 0);
    }
    const int32_t tumble = read_s8(rdram, racer + rd::tumble_timer);
    int32_t spin = read_s8(rdram, racer + rd::spin_speed);
    // The sign of tumble_timer gives the direction and its size the turns still to make. While it
    // is not zero the spin builds up to 10 either way; once it is zero the spin runs down.
    if (tumble > 0) {
        spin = std::min(spin + rate, 10);
    } else if (tumble < 0) {
        spin = std::max(spin - rate, -10);
    } else if (spin < 0) {
        spin += rate;
        if (spin > 0) {
            spin = 0;
            write_s8(rdram, racer + rd::spin_recover, 1);
        }
    } else if (spin > 0) {
        spin -= rate;
        if (spin < 0) {
            spin = 0;
            write_s8(rdram, racer + rd::spin_recover, 1);
        }
    }
    write_s8(rdram, racer + rd::spin_speed, static_cast<int8_t>(spin));
    const int32_t contacts = read_s8(rdram, racer + rd::ground_contacts);
    // With one or two contacts the craft hangs on an edge, and pitch and roll are drawn towards
    // level by a 64th per tick.
    if (contacts == 1 || contacts == 2) {
        const int16_t pitch = read_s16(rdram, object + tr::x_rotation);
        write_s16(rdram, object + tr::x_rotation, static_cast<int16_t>(pitch - ((pitch * rate) >> 6)));
        const int16_t roll = read_s16(rdram, racer + rd::roll);
        write_s16(rdram, racer + rd::roll, static_cast<int16_t>(roll - ((roll * rate) >> 6)));
    }
    if (spin != 0) {
        write_s8(rdram, racer + rd::spin_recover, 0);
        const int16_t old = read_s16(rdram, racer + rd::visual_rot_y);
        // At full spin and a rate of 2 this is 10 * 179 * 2 = 3580 units, almost 20 degrees per
        // update. The 16-bit cast wraps the angle, which the turn count below relies on.
        const int16_t now = static_cast<int16_t>(old + spin * 179 * rate);
        write_s16(rdram, racer + rd::visual_rot_y, now);
        // A turn counts when the yaw climbs past -4096, shortly before the craft faces ahead
        // again. From -5000 a step of 3580 leads to -1420 and takes one off. Spinning the other
        // way mirrors this at 4096.
        if (spin > 0 && old < -4096 && now >= -4096) {
            write_s8(rdram, racer + rd::tumble_timer,
                     static_cast<int8_t>(read_s8(rdram, racer + rd::tumble_timer) - 1));
        } else if (spin < 0 && old > 4096 && now <= 4096) {
            write_s8(rdram, racer + rd::tumble_timer,
                     static_cast<int8_t>(read_s8(rdram, racer + rd::tumble_timer) + 1));
        }
        // The driver has no control while spinning. Later steps of this update, such as the drag
        // and the heading, already see A and B released and the stick centred.
        set_held(rdram, button_a | button_b, false);
        write_s32(rdram, racer_stick_x, 0);
        write_s8(rdram, racer + rd::steer, 0);
        write_s32(rdram, racer_stick_y, 0);
    }
    if (read_s8(rdram, racer + rd::tumble_state) != 0) {
        write_s16(rdram, racer + rd::visual_rot_y,
                  static_cast<int16_t>(read_s16(rdram, racer + rd::visual_rot_y) + 1280 * rate));
        write_s16(rdram, racer + rd::visual_rot_x,
                  static_cast<int16_t>(read_s16(rdram, racer + rd::visual_rot_x) + 1536 * rate));
    }
}

// Step 23: the acceleration of the speed-indexed curve.
float curve_accel(const uint8_t* rdram, uint32_t racer) {
    // Speeds above 12 use the end of the curve. As the entry after i is read even when f is 0, the
    // curve must hold 14 values, 0 to 13.
    const float s = std::min(std::fabs(f32_at(rdram, racer + rd::forward_speed)), 12.0f);
    const int32_t i = do_trunc_w_s(s);
    const float f = s - static_cast<float>(i);
    const uint32_t curve = read_u32(rdram, racer_misc_asset);
    const float next = f * f32_at(rdram, curve + 4 * static_cast<uint32_t>(i + 1));
    // Linear blend of two neighbours: speed 4.25 takes 0.75 of entry 4 and 0.25 of entry 5.
    return static_cast<float>((1.0 - f) * f32_at(rdram, curve + 4 * static_cast<uint32_t>(i)) + next);
}

// Step 32: the landing on the ground or into water.
void land(uint8_t* rdram, recomp_context* ctx, uint32_t object, uint32_t racer) {
    // The strength is the number of ticks spent falling, built up in func_80046524 and limited to
    // 25 there.
    const int32_t strength = read_s8(rdram, racer + rd::landing_strength);
    const bool stopped = read_u32(rdram, racer + rd::stop_request) != 0;
    if (read_s8(rdram, racer + rd::ground_contacts) != 0) {
        // Only player racers are heard, and only after at least 6 ticks of falling. The volume
        // grows from 62 at strength 6 to 100 at 25.
        if (read_s32(rdram, racer_countdown) != 100 && read_s16(rdram, racer + rd::player_index) != -1 &&
            strength >= 6) {
            recomp::call(sound_play, rdram, ctx, uint32_t{174}, racer + rd::landing_sound);
            recomp::call(sound_volume_set_relative, rdram, ctx, uint32_t{174},
                         read_u32(rdram, racer + rd::landing_sound), static_cast<uint32_t>((strength * 2 + 50) & 0xFE));
        }
    } else if (!stopped) {
        recomp::call(racer_play_sound, rdram, ctx, object, uint32_t{175});
        add_emitter_bits(rdram, object, 0x30);
    }
    // The first 5 ticks of falling cause no squash, so small bumps leave the body in shape.
    const float f = static_cast<float>(strength) - 5.0f;
    if (f > 0.0f && !stopped) {
        write_f32(rdram, racer + rd::squish_target, static_cast<float>(1.0 - read_f64(rdram, landing_squash) * f));
    }
    // Spending the strength makes a landing happen once; otherwise the sound or splash would
    // repeat on every update with contact.
    write_s8(rdram, racer + rd::landing_strength, 0);
}

// Steps 37-38: the camera heading follows the travel, the heading the camera.
void follow_travel(uint8_t* rdram, recomp_context* ctx, uint32_t object, uint32_t racer, int32_t rate) {
    const float vx = f32_at(rdram, object + ob::x_velocity);
    const float vz = f32_at(rdram, object + ob::z_velocity);
    const float h = recomp::call<float>(sqrtf_recomp, rdram, ctx, vx * vx + vz * vz);
    // Below this speed the direction of travel means little, so the travel heading stays and
    // neither angle follows it.
    if (h > 0.25f) {
        // The craft's own axis points to the rear, hence the half turn added here. Heading and
        // camera yaw are likewise related through 0x8000 minus the angle.
        const int16_t travel = static_cast<int16_t>(recomp::call<int32_t>(arctan2_f, rdram, ctx, vx, vz) + 0x8000);
        write_s16(rdram, racer + rd::travel_heading, travel);
        int32_t d = wrap_angle(((0x8000 - travel) & 0xFFFF) - read_u16(rdram, racer + rd::camera_yaw));
        // The pull grows with speed and is full from 8.25 on. There a difference of 1600 gives a
        // turn of 1200, and at a rate of 2 the camera moves by 2400 >> 4 = 150.
        float s = std::min(static_cast<float>(h - 0.25), 8.0f);
        s = static_cast<float>(0.125 * s);
        const int32_t turn = do_trunc_w_d(0.75 * static_cast<float>(s * static_cast<float>(d)));
        write_s16(rdram, racer + rd::camera_yaw,
                  static_cast<int16_t>(read_s16(rdram, racer + rd::camera_yaw) + ((turn * rate) >> 4)));
        d = wrap_angle((0x8000 - read_s16(rdram, racer + rd::camera_yaw)) - read_u16(rdram, racer + rd::heading));
        const float g = static_cast<float>(std::min(h, 10.0f) / 10.0);
        // The heading follows far more slowly: at speed 10 or more, a difference of 1280 and a
        // rate of 2 move it by 20, or by 40 with A or R held.
        int32_t n = do_trunc_w_s(g * static_cast<float>(d));
        if ((held_buttons(rdram) & (button_a | button_r)) != 0) {
            n *= 2;
        }
        write_s16(rdram, racer + rd::heading,
                  static_cast<int16_t>(read_s16(rdram, racer + rd::heading) + ((n * rate) >> 7)));
    }
    // This pull has no speed condition, so the camera settles behind a craft that stands still
    // too. A difference of 640 at a rate of 2 moves it by 35.
    const int32_t d =
        wrap_angle((0x8000 - read_s16(rdram, racer + rd::heading)) - read_u16(rdram, racer + rd::camera_yaw));
    write_s16(rdram, racer + rd::camera_yaw,
              static_cast<int16_t>(read_s16(rdram, racer + rd::camera_yaw) + ((do_trunc_w_d(1.75 * d) * rate) >> 6)));
}

// Thrust and brake_force arrive as pedal factors and are multiplied by accel in place. The main
// function adjusts accel and drag for surface, boost and countdown before apply_forces spends
// them.
struct Drive {
    float thrust, brake_force, accel, drag;
};

// Steps 40-45: grip, thrust, brake, slope pull, drag and the magnet.
void apply_forces(uint8_t* rdram, uint32_t object, uint32_t racer, float ratef, Drive& d) {
    // Grip is chosen from the buttons as they were on entry; the R pressed below for a computer
    // racer changes the shared word only.
    const uint32_t held = held_buttons(rdram);
    const float side = f32_at(rdram, racer + rd::side_speed);
    float grip;
    // A player who has finished keeps the player's grip, although other steps then steer the craft
    // like a computer racer.
    if (human_being_updated(rdram) || read_s8(rdram, racer + rd::finished) != 0) {
        grip = static_cast<float>(read_f64(rdram, side_grip) * side);
        // R doubles the grip, and B on top of it doubles it again to four times. Thrust depends on
        // the stick: within 39 of the centre it takes the tuned factor, while turning with a side
        // slip above 2.5 raises it by half.
        if ((held & button_r) != 0) {
            grip *= 2.0f;
            const int32_t stick = read_s32(rdram, racer_stick_x);
            if (stick >= -39 && stick <= 39) {
                d.thrust = static_cast<float>(read_f64(rdram, r_centred_thrust) * d.thrust);
            } else if (std::fabs(side) > 2.5f) {
                d.thrust = static_cast<float>(1.5 * d.thrust);
            }
            if ((held & button_b) != 0) {
                grip *= 2.0f;
            }
        }
    } else {
        grip = static_cast<float>(0.25 * side);
        // The slip costs the computer racer speed, since a push along the rear axis works against
        // travel ahead. A large slip also presses R on its behalf.
        const float a = std::fabs(static_cast<float>(read_f64(rdram, ai_slip_factor) * grip));
        if (a > read_f64(rdram, ai_slip_threshold)) {
            set_held(rdram, button_r, true);
        }
        add_along(rdram, object, racer, rd::rear_x, a);
    }
    // The minus sign sets the grip against the sideways motion. Thrust is negative along the rear
    // axis for the same kind of reason: ahead is minus rear.
    add_along(rdram, object, racer, rd::side_x, -grip);
    d.thrust = d.accel * d.thrust;
    add_along(rdram, object, racer, rd::rear_x, -d.thrust);
    // The brake pushes with half the acceleration, so in the countdown, where accel is 0, neither
    // pedal moves the craft.
    d.brake_force = (d.accel / 2.0f) * d.brake_force;
    add_along(rdram, object, racer, rd::rear_x, d.brake_force);
    if (read_s8(rdram, racer + rd::ground_contacts) != 0 && read_u8(rdram, racer_input_disabled) == 0 &&
        read_s32(rdram, racer_countdown) == 0) {
        // The gravity read here has already been cut to three quarters by func_80046524. A quarter
        // of it along the craft's tilt lets it slide downhill, but only with ground contact and
        // free controls.
        const float g = static_cast<float>(0.25 * (f32_at(rdram, racer_gravity) * ratef));
        const float a = f32_at(rdram, racer + rd::down_z) * g;
        const float b = g * f32_at(rdram, racer + rd::down_x);
        add_along(rdram, object, racer, rd::rear_x, a);
        add_along(rdram, object, racer, rd::side_x, b);
    }
    const float v = f32_at(rdram, racer + rd::forward_speed);
    // The square keeps the sign of the speed, so the drag opposes both directions. With A
    // released, anything below 1, which includes all movement ahead, uses the linear form: speed
    // -12 gives -96 times the drag value, against -144 with A held.
    const float q = v < 0.0f ? -(v * v) : v * v;
    const float drag = (q < 1.0f && (held_buttons(rdram) & button_a) == 0) ? v * d.drag * 8.0f : q * d.drag;
    add_along(rdram, object, racer, rd::rear_x, -drag);
    // Comes last, so the magnet's velocity replaces whatever the forces did sideways and ahead;
    // the vertical speed is left alone.
    if (read_s8(rdram, racer + rd::magnet_timer) != 0) {
        write_f32(rdram, object + ob::x_velocity, f32_at(rdram, racer_magnet_vel_x));
        write_f32(rdram, object + ob::z_velocity, f32_at(rdram, racer_magnet_vel_z));
    }
}

// Steps 57-60: spray, wake, flames and the particles.
void effects(uint8_t* rdram, recomp_context* ctx, uint32_t object, uint32_t racer, int32_t rate) {
    const int32_t views = read_s32(rdram, racer_viewport_count);
    const uint32_t header = read_u32(rdram, object + ob::header);
    // Emitter 8 is addressed below, so the object must have at least nine. It fades in during a
    // hard turn with A and R held, and out at half that rate.
    if (views <= 1 && read_u8(rdram, header + oh::emitter_count) >= 9) {
        if ((held_buttons(rdram) & (button_a | button_r)) == (button_a | button_r) &&
            std::abs(read_s32(rdram, racer_stick_x)) >= 31) {
            recomp::call(increase_emitter_opacity, rdram, ctx, object, 8, rate * 1024, 128);
        } else {
            recomp::call(decrease_emitter_opacity, rdram, ctx, object, 8, rate * 512, 32);
        }
    }
    const bool human = human_being_updated(rdram);
    if (human && f32_at(rdram, racer + rd::water_depth) > 0.0f) {
        if (views <= 2) {
            const Vec3 v = game::objects::read_vec3(rdram, object + ob::x_velocity);
            // Squared speed, which spares a root: 16 is speed 4, 28 about 5.3 and 80 about 8.9. At
            // speed 5 only bits 0x0C are set, at 6 both groups, at 10 only 0x03, plus 0x40
            // whenever there is a single view.
            const float s = v.x * v.x + v.y * v.y + v.z * v.z;
            if (s > 16.0f) {
                if (s < 80.0f) {
                    add_emitter_bits(rdram, object, 0x0C);
                }
                if (s > 28.0f) {
                    add_emitter_bits(rdram, object, 0x03);
                }
                if (views == 1) {
                    add_emitter_bits(rdram, object, 0x40);
                }
            }
        } else if (std::fabs(f32_at(rdram, racer + rd::forward_speed)) > 4.0f) {
            // With three or more views a plain test of the forward speed stands in, and just one
            // group of bits is set.
            add_emitter_bits(rdram, object, 0x0C);
        }
    }
    if (human && read_s8(rdram, racer + rd::boost_timer) == 0 && views <= 1) {
        boost_flame_emitters(rdram, ctx, object, racer, 10);
    }
    if (read_s8(rdram, racer + rd::particle_timer) != 0) {
        // The particles are updated as if gravity had not acted, so the same amount is added
        // before the call and taken away after it. Code put between the two must not change the
        // vertical speed.
        const float lift = static_cast<float>(rate) * f32_at(rdram, racer_gravity);
        write_f32(rdram, object + ob::y_velocity, f32_at(rdram, object + ob::y_velocity) + lift);
        recomp::call(update_vehicle_particles, rdram, ctx, object, rate);
        write_f32(rdram, object + ob::y_velocity, f32_at(rdram, object + ob::y_velocity) - lift);
    } else {
        write_u32(rdram, object + ob::particle_flags, 0);
    }
}

// Steps 62-68: pitch and roll in the air, the hop and the steering vane.
void hop_and_vane(uint8_t* rdram, uint32_t object, uint32_t racer, int32_t rate, float height_above) {
    const int32_t contacts = read_s8(rdram, racer + rd::ground_contacts);
    if (contacts == 0 && read_s8(rdram, racer + rd::in_water) == 0) {
        // In the air the stick tilts the nose: 70 forward asks for -4480. Each update covers a
        // quarter of the way, whatever the rate.
        const int32_t target = (-read_s32(rdram, racer_stick_y) * 64) & 0xFFC0;
        const int32_t d = wrap_angle(target - read_u16(rdram, object + tr::x_rotation));
        write_s16(rdram, object + tr::x_rotation,
                  static_cast<int16_t>(read_s16(rdram, object + tr::x_rotation) + (d >> 2)));
        const int32_t r = read_u16(rdram, racer + rd::roll);
        // The roll returns to zero by the shorter side. At a rate of 2, a roll of 1600 becomes
        // 1400 and one of -1600 becomes -1401, as the negative side is counted from 0xFFFF.
        const int32_t v = r > 0x8000 ? 0xFFFF - r : -r;
        write_s16(rdram, racer + rd::roll, static_cast<int16_t>(read_s16(rdram, racer + rd::roll) + ((v * rate) >> 4)));
    }
    // An R press during the countdown is dropped here, before the hop test sees it.
    if (read_s32(rdram, racer_countdown) != 0) {
        write_u32(rdram, racer_buttons_pressed, pressed_buttons(rdram) & ~button_r);
    }
    const float depth = f32_at(rdram, racer + rd::water_depth);
    // Touching water or having all four contacts ends a hop early, so the next press can start
    // another.
    if (depth != 0.0f || contacts == 4) {
        write_s8(rdram, racer + rd::hop_timer, 0);
    }
    if ((pressed_buttons(rdram) & button_r) != 0 && read_s8(rdram, racer + rd::hop_timer) == 0 &&
        (depth > 0.0f || contacts >= 2)) {
        const float vy = f32_at(rdram, object + ob::y_velocity);
        // From water the hop adds 4.5 but is capped at 5.5, since a craft already thrown up by a
        // wave would leap too far. From the ground it adds 3.5 without a cap.
        const float up = depth > 0.0f ? std::min(static_cast<float>(vy + 4.5), 5.5f) : static_cast<float>(vy + 3.5);
        write_f32(rdram, object + ob::y_velocity, up);
        // Twice the speed divided by gravity is the time until the craft is back at its starting
        // height. With up = 3.5 and a gravity of 0.5 that is 14 ticks, stored as 15.
        write_s8(rdram, racer + rd::hop_timer,
                 static_cast<int8_t>(do_trunc_w_s(static_cast<float>(2.0f * up / f32_at(rdram, racer_gravity))) + 1));
    }
    const int32_t hop = read_s8(rdram, racer + rd::hop_timer);
    // A value of 1 at a rate of 2 becomes -1 and is brought to 0 an update later. Tests elsewhere
    // compare with 0, so the hop still counts as running in between.
    write_s8(rdram, racer + rd::hop_timer, static_cast<int8_t>(hop >= 1 ? hop - rate : 0));
    // A high jump sets the buoyancy for the next dip into water; the floating step then eases it
    // back towards 0.75.
    if (height_above > 40.0f) {
        write_f32(rdram, racer + rd::buoyancy, f32_at(rdram, high_jump_buoyancy));
    }
    // The vane is handled only when the list holds exactly one attachment: the count is the first
    // word and the pointer the second.
    if (const uint32_t list = read_u32(rdram, object + ob::attachments); list != 0 && read_s32(rdram, list) == 1) {
        const uint32_t vane = read_u32(rdram, list + 4);
        // The byte flips between 0 and 1 on every update, whatever the stick does.
        write_s8(rdram, vane + vane_toggle, static_cast<int8_t>((read_s8(rdram, vane + vane_toggle) + 1) & 1));
        write_s16(rdram, vane + tr::y_rotation, static_cast<int16_t>(read_s32(rdram, racer_stick_x) * 20 + 0x4000));
    }
}

} // namespace

namespace game::racers {

// Turns the velocity from world axes into the craft's own by an inverse transform built from the
// given angles, which the caller passes negated. It must run after the velocity is final; the
// results steer the next update's pedals, acceleration curve and drag. The shared racer_transform
// is overwritten on the way.
void local_speeds(uint8_t* rdram, recomp_context* ctx, uint32_t object, uint32_t racer, int16_t yaw, int16_t pitch,
                  int16_t roll) {
    set_racer_transform(rdram, yaw, pitch, roll);
    const recomp::StackFrame frame(ctx, matrix_bytes);
    const uint32_t m = frame.address();
    recomp::call(mtxf_from_inverse_transform, rdram, ctx, m, racer_transform);
    const Vec3 v = game::objects::read_vec3(rdram, object + ob::x_velocity);
    recomp::call(mtxf_transform_point, rdram, ctx, m, v.x, v.y, v.z, racer + rd::side_speed, racer + rd::vertical_speed,
                 racer + rd::forward_speed);
}

// Moves the yaw and roll offsets an eighth towards their shared targets and adds them to heading
// and roll to get the angles shown. It has to run after the heading has changed. Towards 100 an
// offset of 20 becomes 30, but the shift rounds down, so an approach from below comes to rest at
// 93.
void ease_offsets_by_eighth(uint8_t* rdram, uint32_t object, uint32_t racer) {
    const int16_t yaw_offset = read_s16(rdram, racer + rd::yaw_offset);
    write_s16(rdram, racer + rd::yaw_offset,
              static_cast<int16_t>(yaw_offset + ((read_s32(rdram, racer_yaw_offset) - yaw_offset) >> 3)));
    write_s16(rdram, object + tr::y_rotation,
              static_cast<int16_t>(read_s16(rdram, racer + rd::heading) + read_s16(rdram, racer + rd::yaw_offset)));
    const int16_t roll_offset = read_s16(rdram, racer + rd::roll_offset);
    write_s16(rdram, racer + rd::roll_offset,
              static_cast<int16_t>(roll_offset + ((read_s32(rdram, racer_roll_offset) - roll_offset) >> 3)));
    write_s16(rdram, object + tr::z_rotation,
              static_cast<int16_t>(read_s16(rdram, racer + rd::roll) + read_s16(rdram, racer + rd::roll_offset)));
}

void begin_boost(uint8_t* rdram, recomp_context* ctx, uint32_t racer) {
    // The length passes through normalise_time instead of being stored as 45 directly. The timer
    // counts down by the rate in func_80046524.
    write_s8(rdram, racer + rd::boost_timer,
             static_cast<int8_t>(recomp::call<int32_t>(normalise_time, rdram, ctx, 45)));
    write_s8(rdram, racer + rd::boost_type, read_u8(rdram, racer + rd::a_released) != 0 ? 6 : 2);
}

void ring_boost_sounds(uint8_t* rdram, recomp_context* ctx, uint32_t object) {
    const Vec3 at = game::objects::position_of(rdram, object);
    recomp::call(sound_play_spatial, rdram, ctx, uint32_t{263}, at.x, at.y, at.z, uint32_t{0});
    recomp::call(play_random_character_voice, rdram, ctx, object, uint32_t{354}, 8, uint32_t{130});
}

void pad_boost_sounds(uint8_t* rdram, recomp_context* ctx, uint32_t object) {
    recomp::call(racer_play_sound, rdram, ctx, object, uint32_t{263});
    recomp::call(play_random_character_voice, rdram, ctx, object, uint32_t{354}, 8, uint32_t{130});
}

// vector is the record offset of the first of three consecutive f32 values, such as rd::rear_x. A
// positive k along the rear axis slows a craft moving ahead, a negative one drives it.
void add_along(uint8_t* rdram, uint32_t object, uint32_t racer, uint32_t vector, float k) {
    for (uint32_t i = 0; i < 3; ++i) {
        const uint32_t at = object + ob::x_velocity + 4 * i;
        write_f32(rdram, at, read_f32(rdram, at) + k * read_f32(rdram, racer + vector + 4 * i));
    }
}

void scale_velocity(uint8_t* rdram, uint32_t object, double k) {
    for (uint32_t i = 0; i < 3; ++i) {
        const uint32_t at = object + ob::x_velocity + 4 * i;
        write_f32(rdram, at, static_cast<float>(read_f32(rdram, at) * k));
    }
}

// Rises while A is held and falls otherwise, always within 0 to 1. The two rates are addresses of
// f64 tuning values, so each vehicle can pass its own.
void ease_throttle(uint8_t* rdram, uint32_t racer, float ratef, uint32_t rise, uint32_t fall) {
    const float throttle = read_f32(rdram, racer + rd::throttle);
    write_f32(rdram, racer + rd::throttle,
              static_cast<float>((held_buttons(rdram) & button_a) != 0
                                     ? std::min(throttle + read_f64(rdram, rise) * ratef, 1.0)
                                     : std::max(throttle - read_f64(rdram, fall) * ratef, 0.0)));
}

// Returns true only while the brake is being applied, which pedals uses for the rumble. B alone
// brakes just as long as the craft moves ahead; to go on into reverse the stick must be pulled
// back beyond 40.
bool ease_brake(uint8_t* rdram, uint32_t racer, float ratef, uint32_t rise, uint32_t limit, uint32_t capped,
                uint32_t fall) {
    const float brake = read_f32(rdram, racer + rd::brake);
    if ((held_buttons(rdram) & button_b) != 0 &&
        (read_s32(rdram, racer_stick_y) < -40 || read_f32(rdram, racer + rd::forward_speed) < 0.0f)) {
        // Past the limit the brake takes the capped value rather than the limit itself.
        const double b = brake + ratef * read_f64(rdram, rise);
        write_f32(rdram, racer + rd::brake,
                  b > read_f64(rdram, limit) ? read_f32(rdram, capped) : static_cast<float>(b));
        return true;
    }
    write_f32(rdram, racer + rd::brake, static_cast<float>(std::max(brake - read_f64(rdram, fall) * ratef, 0.0)));
    return false;
}

// Returns 0 both for no contact and for contacts of kind 0, so callers can ask only for higher
// kinds. One contact of a higher kind hides the others: 3, 3, 4, 3 gives 4, and no boost starts.
uint32_t largest_contact_surface(const uint8_t* rdram, uint32_t racer) {
    uint32_t largest = 0;
    for (uint32_t i = 0; i < 4; ++i) {
        const uint32_t kind = read_u8(rdram, racer + rd::contact_surface + i);
        if (kind != no_surface && kind > largest) {
            largest = kind;
        }
    }
    return largest;
}

} // namespace game::racers

// (rate, f32 scaled rate as raw bits, object, racer data).
RECOMP_FUNC void func_80046524(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("func_80046524", game::vram::func_80046524);
    const int32_t rate = arg<int32_t>(ctx, 0);
    float ratef = arg<float>(ctx, 1);
    const uint32_t object = arg<uint32_t>(ctx, 2);
    const uint32_t racer = arg<uint32_t>(ctx, 3);
    // Only the fractional rate is scaled. Timers and angle steps that use the whole rate keep
    // their pace.
    if (recomp::call<int32_t>(func_8000E138, rdram, ctx) != 0) {
        ratef = static_cast<float>(ratef * read_f64(rdram, race_rate_scale));
    }
    // The request is only noted during the move and carried out at the very end, after the
    // velocity has been measured from the start position.
    bool respawn = false;
    if (read_s16(rdram, racer + rd::player_index) >= 0 && read_s32(rdram, racer_viewport_count) <= 1) {
        add_emitter_bits(rdram, object, emitter_self);
    }
    write_u16(rdram, racer_landing_sound, 0);
    // Cleared first, because the targets that ease_offsets_by_eighth reads are shared and would
    // otherwise carry over from the previous racer or update.
    write_s32(rdram, racer_yaw_offset, 0);
    write_s32(rdram, racer_roll_offset, 0);
    const Vec3 start = game::objects::position_of(rdram, object);
    // The share of the pivot shift that applies: a blend of 0 gives 1, 5120 gives 0.5 and 10240
    // none.
    const float k = static_cast<float>(1.0 - static_cast<float>(read_s16(rdram, racer_npc_blend)) / 10240.0);
    // First half of turning about a point 10 units ahead: from the centre to that point along the
    // old rear axis. The second half, back along the new axis, follows before the move. If the
    // rear axis goes from (0, 1) to (1, 0) in x and z, the two add up to a shift of (10, -10).
    float pivot_x = (10.0f * -f32_at(rdram, racer + rd::rear_x)) * k;
    float pivot_z = (10.0f * -f32_at(rdram, racer + rd::rear_z)) * k;

    const bool human = human_being_updated(rdram);
    const bool ai_steering = !human || read_s8(rdram, racer + rd::finished) != 0;
    {
        const int32_t steer = read_s8(rdram, racer + rd::steer);
        const int32_t diff = read_s32(rdram, racer_stick_x) - steer;
        // A player's steer covers an eighth of the difference per tick, a computer-steered one a
        // 32nd. A difference of 40 at a scaled rate of 2 gives 10 or 2 before eased_step has its
        // say.
        const int32_t d = do_trunc_w_s(ratef * static_cast<float>(diff) / (ai_steering ? 32.0f : 8.0f));
        write_s8(rdram, racer + rd::steer, static_cast<int8_t>(steer + eased_step(d, diff)));
    }
    recomp::call(handle_racer_items, rdram, ctx, object, racer, rate);
    recomp::call(func_800535C4, rdram, ctx, object, racer);
    recomp::call(racer_attack_handler_hovercraft, rdram, ctx, object, racer);
    if (!human) {
        recomp::call(slowly_reset_head_angle, rdram, ctx, racer);
    } else {
        recomp::call(handle_racer_head_turning, rdram, ctx, object, racer, rate);
    }
    const Pedals p = pedals(rdram, ctx, racer, ratef);
    if (read_u8(rdram, racer + rd::zipper_hit) != 0) {
        take_boost_ring(rdram, ctx, object, racer, rate);
    }
    spin_and_tilt(rdram, ctx, object, racer, rate, p.brake_force);
    recomp::call(func_800575EC, rdram, ctx, object, racer);
    if (read_u32(rdram, racer + rd::stop_request) == 0) {
        write_s8(rdram, object + ob::animation_index, 0);
        write_s16(rdram, object + ob::animation_frame, steer_pose_frame(read_s8(rdram, racer + rd::steer)));
    }

    // The curve is read with the forward speed that local_speeds stored in the previous update.
    Drive d{p.thrust, p.brake_force, curve_accel(rdram, racer), 0.0f};
    const float gravity = static_cast<float>(0.75 * f32_at(rdram, racer_gravity));
    // Written back, so slope pull, particles and hop length all work with the reduced gravity.
    write_f32(rdram, racer_gravity, gravity);
    {
        const float vy = f32_at(rdram, object + ob::y_velocity);
        // With three or more contacts the ground carries the craft and half the gravity is enough
        // to hold it down.
        write_f32(rdram, object + ob::y_velocity,
                  read_s8(rdram, racer + rd::ground_contacts) < 3 ? vy - gravity * ratef
                                                                  : static_cast<float>(vy - 0.5 * gravity * ratef));
    }
    // Computer steering uses the raw stick for the turn, a player the eased steer; the pose above
    // uses the eased value for both.
    const int32_t source = ai_steering ? read_s32(rdram, racer_stick_x) : read_s8(rdram, racer + rd::steer);
    d.drag = f32_at(rdram, drag_coefficient);
    {
        const float vy = f32_at(rdram, object + ob::y_velocity);
        write_f32(rdram, object + ob::y_velocity, static_cast<float>(vy - read_f64(rdram, vertical_drag) * vy * ratef));
    }
    const int32_t stick_y = read_s32(rdram, racer_stick_y);
    // Holding B without pulling back brings a nearly stopped craft to rest by means of 16 times
    // the drag, where the brake itself no longer acts.
    if ((held_buttons(rdram) & button_b) != 0 && stick_y >= -40 && f32_at(rdram, racer + rd::forward_speed) >= -0.5f) {
        d.drag = 16.0f * f32_at(rdram, drag_coefficient);
    }
    float turn = static_cast<float>(source * 8 * rate);
    // Pulling the stick back tightens the turn and costs acceleration. Source 40 at a rate of 2
    // gives 640, and a stick of -56 raises that by half to 960, before the shared turn rate is
    // applied.
    if (stick_y < 0) {
        turn = static_cast<float>(turn * (1.0 + static_cast<double>(-stick_y) / 112.0));
        d.accel =
            static_cast<float>((1.0 - static_cast<double>(-stick_y) / read_f64(rdram, stick_back_divisor)) * d.accel);
    }
    turn = turn * f32_at(rdram, racer_turn_rate);
    write_s16(rdram, racer + rd::heading,
              static_cast<int16_t>(read_s16(rdram, racer + rd::heading) - do_trunc_w_s(turn)));

    const int32_t contacts = read_s8(rdram, racer + rd::ground_contacts);
    // Counts only real falling, clear of both ground and water. The limit of 25 also bounds the
    // landing volume and squash worked out in land.
    if (contacts == 0 && f32_at(rdram, racer + rd::water_depth) == 0.0f &&
        f32_at(rdram, object + ob::y_velocity) < 0.0f) {
        write_s8(rdram, racer + rd::landing_strength,
                 static_cast<int8_t>(std::min(read_s8(rdram, racer + rd::landing_strength) + rate, 25)));
    }
    const uint32_t max_kind = largest_contact_surface(rdram, racer);
    int32_t kind4_count = 0;
    for (uint32_t i = 0; i < 4; ++i) {
        kind4_count += read_u8(rdram, racer + rd::contact_surface + i) == surface_drag ? 1 : 0;
    }
    if (read_s16(rdram, racer + rd::player_index) == 0 && contacts != 0 && max_kind == surface_teleport &&
        (pressed_buttons(rdram) & button_z) != 0) {
        write_u8(rdram, dav_status, 2);
    }
    if (read_s8(rdram, racer + rd::landing_strength) != 0 &&
        (contacts != 0 || f32_at(rdram, racer + rd::water_depth) > 0.0f)) {
        land(rdram, ctx, object, racer);
    }
    // Must come before the boost and the countdown, which replace the acceleration outright and
    // are not meant to be scaled.
    d.accel = static_cast<float>(read_f64(rdram, accel_scale) *
                                 recomp::call<float>(handle_racer_top_speed, rdram, ctx, object, racer) * d.accel);
    // A boost gives full thrust, no brake and a fixed acceleration of 2, except where the
    // acceleration was already 0.
    if (read_s8(rdram, racer + rd::boost_timer) > 0 && read_s32(rdram, racer_countdown) == 0) {
        d.thrust = 1.0f;
        d.brake_force = 0.0f;
        if (d.accel != 0.0f) {
            d.accel = 2.0f;
        }
        write_s8(rdram, racer + rd::boost_timer, static_cast<int8_t>(read_s8(rdram, racer + rd::boost_timer) - rate));
    }
    if (read_s8(rdram, racer + rd::boost_timer) <= 0) {
        write_s8(rdram, racer + rd::boost_timer, 0);
    }
    if (read_s32(rdram, racer_countdown) != 0) {
        d.accel = 0.0f;
    }
    // The table is indexed by the number of contacts on the drag surface. Its factor divides drag
    // and multiplies acceleration. With the side speed at 0 there is no grip this update, and the
    // magnet is let go.
    if (kind4_count > 0) {
        const uint32_t table = recomp::call<uint32_t>(get_misc_asset, rdram, ctx, drag_boost_asset);
        const float t = f32_at(rdram, table + 4 * static_cast<uint32_t>(kind4_count));
        d.drag = d.drag / t;
        d.accel = d.accel * t;
        write_s8(rdram, racer + rd::magnet_timer, 0);
        write_f32(rdram, racer + rd::side_speed, 0.0f);
    }
    // The boost code above has already run, so a pad takes effect from the next update. A running
    // boost is not restarted.
    if (read_s8(rdram, racer + rd::boost_timer) == 0 && max_kind == surface_boost) {
        begin_boost(rdram, ctx, racer);
        pad_boost_sounds(rdram, ctx, object);
        recomp::call(rumble_set, rdram, ctx, int32_t{read_s16(rdram, racer + rd::player_index)}, 8);
    }
    follow_travel(rdram, ctx, object, racer, rate);
    // Still set only while a player is being turned towards a ring; the ring then has sole control
    // of the velocity.
    if (read_u8(rdram, racer + rd::zipper_hit) == 0) {
        apply_forces(rdram, object, racer, ratef, d);
    }

    write_s32(rdram, racer + rd::drift_angle, 0);
    ease_offsets_by_eighth(rdram, object, racer);
    {
        const int32_t impulse = read_s8(rdram, racer + rd::impulse_timer);
        write_s8(rdram, racer + rd::impulse_timer, static_cast<int8_t>(impulse > 0 ? impulse - rate : 0));
    }
    pivot_x = 10.0f * f32_at(rdram, racer + rd::rear_x) * k + pivot_x;
    pivot_z = 10.0f * f32_at(rdram, racer + rd::rear_z) * k + pivot_z;
    if (read_u32(rdram, racer + rd::stop_request) != 0) {
        // While the craft is being led to an object, racer_approach_object replaces the move, so
        // no turning shift may be left to be subtracted from the measured velocity.
        pivot_x = pivot_z = 0.0f;
        recomp::call(racer_approach_object, rdram, ctx, object, racer, ratef);
    } else {
        float mx = f32_at(rdram, object + ob::x_velocity);
        float mz = f32_at(rdram, object + ob::z_velocity);
        if (read_s8(rdram, racer + rd::impulse_timer) != 0) {
            mx += f32_at(rdram, racer + rd::impulse_x);
            mz += f32_at(rdram, racer + rd::impulse_z);
        }
        if (read_u8(rdram, racer_input_disabled) != 0) {
            // With the controls locked the craft coasts down, and at 0.5 or less it is stopped
            // outright instead of creeping on.
            mx = std::fabs(mx) > 0.5f ? static_cast<float>(mx * read_f64(rdram, locked_x_scale)) : 0.0f;
            mz = std::fabs(mz) > 0.5f ? static_cast<float>(mz * read_f64(rdram, locked_z_scale)) : 0.0f;
        } else {
            // The push goes into the pivot rather than the velocity: it moves the craft but is
            // subtracted again when the velocity is measured, so it does not build up.
            pivot_x += ratef * f32_at(rdram, racer + rd::push_x);
            pivot_z += ratef * f32_at(rdram, racer + rd::push_z);
        }
        const float vy = f32_at(rdram, object + ob::y_velocity);
        if (recomp::call<int32_t>(move_object, rdram, ctx, object, mx * ratef + pivot_x, vy * ratef,
                                  mz * ratef + pivot_z) != 0 &&
            human) {
            respawn = true;
        }
    }

    // Floating: the hover line rises with speed, and the hull below it is lifted out.
    float height_above = 0.0f;
    {
        const recomp::StackFrame frame(ctx, 16);
        const uint32_t height_at = frame.address(), normal_at = frame.address(4);
        // Preset, so the height is defined even if the wave lookup leaves the cell untouched.
        write_f32(rdram, height_at, f32_at(rdram, default_water_height));
        const float y = f32_at(rdram, object + ob::y_position);
        const int8_t kind =
            static_cast<int8_t>(recomp::call<int32_t>(get_wave_properties, rdram, ctx, y, height_at, normal_at));
        const float water_height = f32_at(rdram, height_at);
        float hover = 5.0f;
        if (kind != 0) {
            // Over water the hover distance follows speed up to 4. Example for the depth: water at
            // 100, craft at 102 and hover 5 give 100 - 97 = 3.
            hover = static_cast<float>(std::min(std::fabs(f32_at(rdram, racer + rd::forward_speed)), 4.0f) *
                                       read_f64(rdram, hover_per_speed));
            if (y - hover < water_height) {
                write_f32(rdram, racer + rd::water_depth, water_height - (y - hover));
                write_s8(rdram, racer + rd::in_water, 5);
            } else {
                write_f32(rdram, racer + rd::water_depth, 0.0f);
            }
        }
        // Each touch of the hover line sets 5, so the craft still counts as in water for a few
        // updates after leaving it. That bridges small gaps between waves.
        const int32_t in_water = read_s8(rdram, racer + rd::in_water);
        if (in_water > 0) {
            write_s8(rdram, racer + rd::in_water, static_cast<int8_t>(in_water - 1));
        } else {
            write_f32(rdram, racer + rd::water_depth, 0.0f);
        }
        if (const uint32_t interaction = read_u32(rdram, object + ob::interaction); interaction != 0) {
            const uint16_t flags = read_u16(rdram, interaction + ia::flags);
            const bool wet = read_s8(rdram, racer + rd::in_water) >= 1 && hover + water_height > y;
            write_u16(rdram, interaction + ia::flags,
                      static_cast<uint16_t>(wet ? (flags | interaction_in_water) : (flags & ~interaction_in_water)));
        }
        // Uses the height from before the buoyancy lift below; hop_and_vane compares it with 40 to
        // detect a high jump.
        height_above = y - (hover + water_height);
        if (f32_at(rdram, racer + rd::water_depth) > 0.0f) {
            const int32_t offset = (held_buttons(rdram) & button_r) != 0 ? read_s32(rdram, racer_stick_x) * 2 : 0;
            recomp::call(rotate_racer_in_water, rdram, ctx, object, racer, normal_at, int32_t{kind}, rate, offset,
                         1.0f);
        }
        if (const float depth = f32_at(rdram, racer + rd::water_depth); depth > 0.0f) {
            const float buoyancy = f32_at(rdram, racer + rd::buoyancy);
            // Lifts the hull by part of its depth, three quarters at the usual buoyancy. After a
            // high jump the other value fades out, an eighth of the difference per update.
            write_f32(rdram, object + ob::y_position, f32_at(rdram, object + ob::y_position) + depth * buoyancy);
            write_f32(rdram, racer + rd::buoyancy, static_cast<float>(buoyancy + (0.75 - buoyancy) * 0.125));
        }
    }

    const int32_t before = read_s8(rdram, racer + rd::impulse_timer);
    if (human || recomp::call<int32_t>(func_80023568, rdram, ctx) != 0) {
        recomp::call(func_80054FD0, rdram, ctx, object, racer, rate);
    } else {
        recomp::call(onscreen_ai_racer_physics, rdram, ctx, object, racer, rate);
    }
    // A bounce lasts one update, and a new one does not restart a running one.
    const int32_t after = read_s8(rdram, racer + rd::impulse_timer);
    write_s8(rdram, racer + rd::impulse_timer, static_cast<int8_t>(before != 0 ? before : (after != 0 ? 1 : 0)));
    {
        const Vec3 at = game::objects::position_of(rdram, object);
        const float r = 1.0f / ratef;
        // Velocity is what the craft really moved, so anything the collision step held back is
        // lost from it as well. The turning shift and the moving ground are taken out: from 100 to
        // 112 with a pivot of 2, a ground shift of 4 and a scaled rate of 2 gives (112 - 102 - 4)
        // / 2 = 3.
        write_f32(rdram, object + ob::x_velocity,
                  ((at.x - (pivot_x + start.x)) - f32_at(rdram, racer_ground_shift_x)) * r);
        write_f32(rdram, object + ob::z_velocity,
                  ((at.z - (pivot_z + start.z)) - f32_at(rdram, racer_ground_shift_z)) * r);
        write_f32(rdram, object + ob::y_velocity, (at.y - start.y) * r);
    }
    {
        const float s = f32_at(rdram, racer + rd::smoothed_speed);
        // Settles towards minus the factor times the forward speed, which makes it positive when
        // moving ahead.
        write_f32(rdram, racer + rd::smoothed_speed,
                  static_cast<float>(
                      s - (s + read_f64(rdram, smoothed_factor) * f32_at(rdram, racer + rd::forward_speed)) * 0.125));
    }
    // The buoyancy lift is part of the measured vertical speed and could throw the craft out of
    // the water. A running hop is exempt, as it may start at up to 5.5.
    if (f32_at(rdram, racer + rd::water_depth) > 0.0f && read_s8(rdram, racer + rd::hop_timer) == 0 &&
        f32_at(rdram, object + ob::y_velocity) > 4.0f) {
        write_f32(rdram, object + ob::y_velocity, 4.0f);
    }
    effects(rdram, ctx, object, racer, rate);
    local_speeds(rdram, ctx, object, racer, static_cast<int16_t>(-read_s16(rdram, object + tr::y_rotation)),
                 static_cast<int16_t>(-read_s16(rdram, object + tr::x_rotation)),
                 static_cast<int16_t>(-read_s16(rdram, object + tr::z_rotation)));
    // Comes after the velocity has been measured; earlier, the hop's upward speed would be
    // overwritten. It moves the craft from the next update on.
    hop_and_vane(rdram, object, racer, rate, height_above);
    recomp::call(second_racer_camera_update, rdram, ctx, object, racer, 4, ratef);
    if (respawn) {
        recomp::call(func_800230D0, rdram, ctx, object, racer);
    }
}
