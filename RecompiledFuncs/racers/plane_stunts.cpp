// How a flying racer turns: the line-up with a boost ring, the tumble after a hit, the
// barrel rolls and loops, and in normal flight the steering, bank, yaw and pitch and
// the start of a stunt. Also the plane model's steering animation and what a hit does
// to a flying racer.
#include <algorithm>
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
    recomp::read_u32, recomp::read_u8, recomp::write_f32, recomp::write_s16, recomp::write_s32, recomp::write_s8,
    recomp::write_u32, recomp::write_u8;

// Like the camera's constants these are addresses, each to be read with the width noted beside it.
constexpr uint32_t roll_throttle = 0x800E6A98;   // f32
constexpr uint32_t turning_force = 0x800E6AA0;   // f64
constexpr uint32_t stun_speed_kept = 0x800E6AE0; // f64
// The first is matched exactly against vehicle_real, while heavy_kind is a lower bound tested
// against vehicle.
constexpr int32_t carpet_with_rider = 10, heavy_kind = 5;
constexpr uint8_t ai_action_hit = 8;

// The sum is narrowed back to 16 bits, so an angle wraps round the full turn: 32767 plus 1 becomes
// -32768. The stunts count on this.
void add_s16(uint8_t* rdram, uint32_t at, int32_t delta) {
    write_s16(rdram, at, static_cast<int16_t>(read_s16(rdram, at) + delta));
}

// Step 1: a boost ring turns the plane to its yaw; a player is slowed until lined up.
void line_up_with_ring(uint8_t* rdram, recomp_context* ctx, uint32_t object, uint32_t racer, int32_t n) {
    // Clearing the stunt here means plane_attitude_control goes on into fly within the same call.
    for (const uint32_t field : {rd::magnet_timer, rd::tumble_timer, rd::stunt}) {
        write_s8(rdram, racer + field, 0);
    }
    // The ring's yaw is signed and the heading unsigned, so the difference can fall below half a
    // turn. A yaw of -100 against a heading of 65000 gives -65100, which becomes 435 after the
    // correction.
    int32_t d = read_s16(rdram, read_u32(rdram, racer + rd::zipper_object)) - read_u16(rdram, racer + rd::heading);
    if (d >= 0x8001) {
        d -= 0xFFFF;
    }
    if (d < -0x8000) {
        d += 0xFFFF;
    }
    // Turns an eighth of the gap per frame unit: 435 with n = 2 gives 108.
    add_s16(rdram, racer + rd::heading, (d * n) >> 3);
    const bool human = human_being_updated(rdram);
    // The test uses d as it was before this call's turn. A computer racer gets the boost at once,
    // however far off it points, while a player must come within 1023 units.
    if ((d >= -1023 && d <= 1023) || !human) {
        if (human) {
            ring_boost_sounds(rdram, ctx, object);
        }
        begin_boost(rdram, ctx, racer);
        recomp::call(rumble_set, rdram, ctx, int32_t{read_s16(rdram, racer + rd::player_index)}, 8);
        // Clearing this flag ends the line-up; until then plane_attitude_control comes back here
        // on each call without a tumble.
        write_u8(rdram, racer + rd::zipper_hit, 0);
    } else {
        // The slowdown is applied once per call and isn't scaled by n.
        scale_velocity(rdram, object, 0.75);
    }
}

// Step 2: the tumble after a hit, spinning in the air and bouncing on the ground.
void tumble(uint8_t* rdram, recomp_context* ctx, uint32_t object, uint32_t racer, int32_t n) {
    // State 1 is the spin in the air and state 2 means the ground has been touched. State 2 holds
    // through later bounces, so the plane doesn't return to the air spin before the tumble ends.
    if (read_s8(rdram, racer + rd::tumble_state) == 0) {
        write_s8(rdram, racer + rd::tumble_state, 1);
    }
    // Taken before the turn below, so that the crossing tests can compare the angle before and
    // after it.
    const int32_t p0 = read_s16(rdram, racer + rd::visual_rot_x);
    if (read_s8(rdram, racer + rd::ground_contacts) == 0 && read_s8(rdram, racer + rd::tumble_state) != 2) {
        add_s16(rdram, racer + rd::visual_rot_z, n * 2048);
    } else {
        write_s8(rdram, racer + rd::tumble_state, 2);
        add_s16(rdram, racer + rd::visual_rot_x, -n * 2048);
        const int32_t z = read_s16(rdram, racer + rd::visual_rot_z);
        const int16_t sum = static_cast<int16_t>(z + n * 2048);
        // The z spin stops at 0 when it comes up from below: -1000 plus 2048 would be 1048, so 0
        // is stored. A value already at 0 is held there by the same test.
        write_s16(rdram, racer + rd::visual_rot_z, z <= 0 && sum >= 1 ? 0 : sum);
        // Nearly at rest on three or more contacts, the tumble ends early: the zero written here
        // makes left come out at or below 0, which also resets the state.
        if (read_f32(rdram, racer + rd::forward_speed) > -2.0f && read_s8(rdram, racer + rd::ground_contacts) >= 3) {
            write_s8(rdram, racer + rd::tumble_timer, 0);
        }
        const int32_t p = read_s16(rdram, racer + rd::visual_rot_x);
        // As the x angle turns downward, a thud sounds each time it passes 24576, 0 or -24576. For
        // example, 1000 with n = 1 goes to -1048 and passes 0.
        if ((p0 > 24576 && p <= 24576) || (p0 > -24576 && p <= -24576) || (p0 >= 1 && p < 1)) {
            recomp::call(racer_play_sound, rdram, ctx, object, uint32_t{12});
            if (human_being_updated(rdram)) {
                write_f32(rdram, read_u32(rdram, racer_camera) + cam::shake, 6.0f);
            }
        }
    }
    // The A and Z bits are taken out of the shared button word, so code that reads it later in the
    // frame sees them as released.
    write_u32(rdram, racer_buttons_held, held_buttons(rdram) & ~(button_a | button_z));
    const int32_t left = read_s8(rdram, racer + rd::tumble_timer) - n;
    write_s8(rdram, racer + rd::boost_timer, 0);
    write_f32(rdram, racer + rd::brake, 1.0f);
    if (left <= 0) {
        write_s8(rdram, racer + rd::tumble_timer, 0);
        // The state must go back to 0 with the timer, or the next tumble would begin in the ground
        // phase.
        write_s8(rdram, racer + rd::tumble_state, 0);
    } else {
        write_s8(rdram, racer + rd::tumble_timer, static_cast<int8_t>(left));
    }
    const int32_t pitch = read_u16(rdram, object + tr::x_rotation);
    // The pitch is eased to 0xD800, a sixteenth per frame unit. Below 0x5800, exactly half a turn
    // away, the shorter way is downward: from pitch 0, d becomes -10239 and the step with n = 1 is
    // -640.
    int32_t d = 0xD800 - pitch;
    if (pitch < 0x5800) {
        d -= 0xFFFF;
    }
    add_s16(rdram, object + tr::x_rotation, (d * n) >> 4);
}

// A barrel roll: the roll turns 1536 a frame unit until it comes back past 0.
void barrel_roll(uint8_t* rdram, uint32_t racer, int32_t n, int32_t stunt, PlaneAttitude& attitude) {
    const int32_t old = read_s16(rdram, racer + rd::roll);
    // The narrowing makes the roll pass from 32767 to negative values: 32000 with n = 1 becomes
    // -32000. The end test needs that change of sign.
    const int32_t now = static_cast<int16_t>(old + stunt * 1536 * n);
    write_s16(rdram, racer + rd::roll, static_cast<int16_t>(now));
    // The throttle is handed back to the caller through attitude rather than written to the racer.
    attitude.throttle = read_f32(rdram, roll_throttle);
    bool ends = false;
    if (stunt == 1) {
        // The flag keeps a roll that starts from an opposite bank from ending at once. From -500
        // the first step already crosses 0, but the flag isn't set yet, so the roll carries on
        // through the full turn.
        if (old >= 1) {
            write_s8(rdram, racer + rd::stunt_half_done, 1);
        }
        ends = old < 0 && now >= 0 && read_s8(rdram, racer + rd::stunt_half_done) != 0;
    } else {
        if (old < 0) {
            write_s8(rdram, racer + rd::stunt_half_done, 1);
        }
        ends = old >= 1 && now <= 0 && read_s8(rdram, racer + rd::stunt_half_done) != 0;
    }
    if (ends) {
        write_s8(rdram, racer + rd::stunt, 0);
        // The last step may overshoot by up to 1536 * n, so the roll is set to exactly 0.
        write_s16(rdram, racer + rd::roll, 0);
    }
}

// A loop: the pitch turns 384 a frame unit, held at the top for 60 with R.
void loop_stunt(uint8_t* rdram, recomp_context* ctx, uint32_t object, uint32_t racer, int32_t n, int32_t stunt) {
    const int32_t old = read_s16(rdram, object + tr::x_rotation);
    // The pitch stands still as long as the hold timer runs. Letting go of R clears the timer
    // below, so the loop moves on again from the next call.
    if (read_s8(rdram, racer + rd::loop_hold_timer) == 0) {
        add_s16(rdram, object + tr::x_rotation, stunt * 384 * n);
    }
    const bool r_held = (held_buttons(rdram) & button_r) != 0;
    if (!r_held) {
        write_s8(rdram, racer + rd::loop_hold_timer, 0);
    }
    const int32_t hold = read_s8(rdram, racer + rd::loop_hold_timer);
    write_s8(rdram, racer + rd::loop_hold_timer, static_cast<int8_t>(hold > 0 ? std::max(hold - n, 0) : hold));
    const int32_t roll = read_s16(rdram, racer + rd::roll);
    // A bank left over from before the loop fades by a sixteenth per frame unit.
    write_s16(rdram, racer + rd::roll, static_cast<int16_t>(roll - ((roll * n) >> 4)));
    const float forward = read_f32(rdram, racer + rd::forward_speed);
    for (uint32_t i = 0; i < 3; ++i) {
        // The velocity is rebuilt from the speed along the plane's own rear axis, so the flight
        // path bends with the loop. Both vectors are three f32 values in a row.
        write_f32(rdram, object + ob::x_velocity + 4 * i, forward * read_f32(rdram, racer + rd::rear_x + 4 * i));
    }
    const int32_t now = read_s16(rdram, object + tr::x_rotation);
    const bool half = read_s8(rdram, racer + rd::stunt_half_done) != 0;
    bool ends = false;
    if (stunt == 2) {
        if (old >= 1) {
            write_s8(rdram, racer + rd::stunt_half_done, 1);
        }
        ends = old < 0 && now >= 0 && half;
        // Passing the top shows as a jump from large positive to large negative, such as 32600 to
        // -32552 with n = 1. The quarter-turn bounds tell this apart from crossing 0. During the
        // hold old equals now, so the timer isn't started again.
        if (old >= 16385 && now < -16384 && r_held) {
            write_s8(rdram, racer + rd::loop_hold_timer, 60);
        }
    } else {
        if (old < 0) {
            write_s8(rdram, racer + rd::stunt_half_done, 1);
        }
        ends = old >= 1 && now <= 0 && half;
        if (old < -16384 && now > 16384 && r_held) {
            write_s8(rdram, racer + rd::loop_hold_timer, 60);
        }
    }
    if (ends) {
        write_s8(rdram, racer + rd::stunt, 0);
        write_s16(rdram, object + tr::x_rotation, 0);
        // A finished loop earns a short boost, and its type depends on whether a_released is set
        // at this moment.
        write_s8(rdram, racer + rd::boost_timer,
                 static_cast<int8_t>(recomp::call<int32_t>(normalise_time, rdram, ctx, 10)));
        write_s8(rdram, racer + rd::boost_type, read_u8(rdram, racer + rd::a_released) != 0 ? 4 : 0);
    }
}

// Normal flight: steering, bank, yaw, pitch and the start of a stunt.
void fly(uint8_t* rdram, uint32_t object, uint32_t racer, int32_t n, PlaneAttitude& attitude) {
    const int32_t contacts = read_s8(rdram, racer + rd::ground_contacts);
    // R is masked as soon as anything touches the ground, and r_masked tells the caller so. The
    // held word must be read after this, or the R branches below would still act.
    if (contacts != 0 && (held_buttons(rdram) & button_r) != 0) {
        write_u32(rdram, racer_buttons_held, held_buttons(rdram) & ~button_r);
        attitude.r_masked = true;
    }
    const uint32_t held = held_buttons(rdram);
    const int32_t steer = read_s8(rdram, racer + rd::steer);
    int32_t w = 0;
    // With two or more contacts the bank is levelled the short way and steering turns the heading
    // directly: a steer of 50 with n = 2 changes it by -400.
    if (contacts >= 2) {
        const int32_t r = read_u16(rdram, racer + rd::roll);
        int32_t d = -r;
        if (r > 0x8000) {
            d += 0xFFFF;
        }
        add_s16(rdram, racer + rd::roll, (d * n) >> 4);
        w = steer * 4;
        add_s16(rdram, racer + rd::heading, -w * n);
    } else {
        const int32_t pitch = std::abs(static_cast<int32_t>(read_s16(rdram, object + tr::x_rotation)));
        // Steering fades out as the nose goes past 12288 and is gone at 16384, a quarter turn. At
        // 14336, a is 2048 and half the steering is left.
        const int32_t a = pitch > 12288 ? std::min(pitch - 12288, 4096) : 0;
        w = do_trunc_w_s(static_cast<float>(steer) * (1.0f - static_cast<float>(a) / 4096.0f));
        if ((held & button_r) != 0) {
            add_emitter_bits(rdram, object, 0xC0);
            // R adds 8 * w of bank per frame unit to the 10 * w below.
            add_s16(rdram, racer + rd::roll, -((n * w * 16) >> 1));
        }
        add_s16(rdram, racer + rd::roll, -((w * n * 20) >> 1));
        const int32_t roll = read_s16(rdram, racer + rd::roll);
        // The loss of a sixteenth balances the push, so a steady steer gives a steady bank. With w
        // = 60 and n = 1 the bank settles near -9000, or near -16200 with R.
        add_s16(rdram, racer + rd::roll, -((roll * n) >> 4));
        // While a ring is still turning the plane, steering leaves the heading alone. In that case
        // w keeps its steering value for the side force below.
        if (read_u8(rdram, racer + rd::zipper_hit) == 0) {
            if (!human_being_updated(rdram) || read_s8(rdram, racer + rd::finished) != 0) {
                w = read_s32(rdram, racer_stick_x) * 4;
            } else {
                // A player's heading follows the bank, not the stick: a roll of -9000 gives r =
                // 140, doubled by R and B together, then scaled by the turn rate.
                int32_t r = (-read_s16(rdram, racer + rd::roll)) >> 6;
                if ((held & (button_r | button_b)) == (button_r | button_b)) {
                    r *= 2;
                }
                w = do_trunc_w_s(static_cast<float>(r) * read_f32(rdram, racer_turn_rate));
            }
            add_s16(rdram, racer + rd::heading, -w * n);
        }
    }
    const float forward = read_f32(rdram, racer + rd::forward_speed);
    // The side force grows with both the speed and w, whichever branch above set w.
    add_along(rdram, object, racer, rd::side_x,
              -static_cast<float>(read_f64(rdram, turning_force) * (forward * static_cast<float>(w))));
    const bool own_pitch = human_being_updated(rdram) && read_s8(rdram, racer + rd::finished) == 0;
    const int32_t input = own_pitch ? read_s8(rdram, racer + rd::pitch_input) : read_s32(rdram, racer_stick_y);
    // Pitch control grows with speed but stays within 4/7 and 2 times the input. An input of 60 at
    // a forward speed of -10.5 gives t = 90.
    const float v = std::clamp(-forward, 4.0f, 14.0f);
    const int32_t t = do_trunc_w_d(input * (v / 7.0));
    const int32_t pitch = read_s16(rdram, object + tr::x_rotation);
    add_s16(rdram, object + tr::x_rotation, -((pitch * n) >> 4));
    const int32_t k = (held & button_r) != 0 ? 30 : 19;
    // The push works against the return to level above. With t = 90 and n = 1 it is 427, or 675
    // with R.
    add_s16(rdram, object + tr::x_rotation, -(((t >> 1) * k * n) >> 1));
    if (read_s8(rdram, racer + rd::r_double_tap) != 0) {
        // The double tap is used up even if no stunt can start, so a tap on the ground doesn't set
        // one off later in the air.
        write_s8(rdram, racer + rd::r_double_tap, 0);
        if (contacts == 0 && forward < -6.5f && read_s8(rdram, racer + rd::in_water) == 0) {
            const int32_t x = read_s32(rdram, racer_stick_x);
            if (x >= 41) {
                write_s8(rdram, racer + rd::stunt, -1);
            } else if (x <= -41) {
                write_s8(rdram, racer + rd::stunt, 1);
            }
            // Stick y is tested last and wins over the sideways choice. With x = 60 and y = 50 the
            // stunt is -2, with x = 60 and y = 0 it is -1, and a centred stick gives 2. The stunt
            // is 0 on entry, since fly runs only in that case.
            if (read_s32(rdram, racer_stick_y) >= 41) {
                write_s8(rdram, racer + rd::stunt, -2);
            } else if (read_s8(rdram, racer + rd::stunt) == 0) {
                write_s8(rdram, racer + rd::stunt, 2);
            }
            // Both must be cleared for each new stunt: an old half-done flag could end it at the
            // first crossing of 0, and an old hold would freeze the loop.
            write_s8(rdram, racer + rd::stunt_half_done, 0);
            write_s8(rdram, racer + rd::loop_hold_timer, 0);
        }
    }
}

} // namespace

namespace game::racers {

void plane_attitude_control(uint8_t* rdram, recomp_context* ctx, uint32_t object, uint32_t racer, int32_t rate,
                            PlaneAttitude& attitude) {
    // A ring waits for a running tumble to end, because the flag stays set until the line-up
    // completes.
    if (read_u8(rdram, racer + rd::zipper_hit) != 0 && read_s8(rdram, racer + rd::tumble_timer) == 0) {
        line_up_with_ring(rdram, ctx, object, racer, rate);
    }
    if (read_s8(rdram, racer + rd::tumble_timer) != 0) {
        tumble(rdram, ctx, object, racer, rate);
        // The tumble returns before any stunt code and leaves the stunt field as it is, so an
        // interrupted stunt resumes afterwards.
        return;
    }
    // Read only after the line-up, which may just have cleared it.
    const int32_t stunt = read_s8(rdram, racer + rd::stunt);
    switch (stunt) {
    case 1:
    case -1:
        barrel_roll(rdram, racer, rate, stunt, attitude);
        break;
    case 2:
    case -2:
        loop_stunt(rdram, ctx, object, racer, rate, stunt);
        break;
    case 0:
        fly(rdram, object, racer, rate, attitude);
        break;
    default:
        break; // no stunt of the game; the plane keeps its attitude
    }
}

} // namespace game::racers

// (rate, object, racer data): the steering frame of the plane model.
RECOMP_FUNC void apply_plane_tilt_anim(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("apply_plane_tilt_anim", game::vram::apply_plane_tilt_anim);
    const int32_t rate = arg<int32_t>(ctx, 0);
    const uint32_t object = arg<uint32_t>(ctx, 1);
    const uint32_t racer = arg<uint32_t>(ctx, 2);
    if (read_s8(rdram, racer + rd::vehicle_real) == carpet_with_rider) {
        return;
    }
    write_u8(rdram, racer + rd::anim_request, 0);
    const int32_t target = steer_pose_frame(read_s8(rdram, racer + rd::steer));
    const int32_t frame = read_s16(rdram, object + ob::animation_frame);
    // The frame moves at most 3 per unit of rate, so the pose doesn't jump: from 10 toward 40 at
    // rate 2 it reaches 16.
    const int32_t most = 3 * rate;
    write_s16(rdram, object + ob::animation_frame, static_cast<int16_t>(frame + clamp_i(target - frame, -most, most)));
}

// (object, racer data): the pending hit of a flying racer.
RECOMP_FUNC void racer_attack_handler_plane(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("racer_attack_handler_plane", game::vram::racer_attack_handler_plane);
    const uint32_t object = arg<uint32_t>(ctx, 0);
    const uint32_t racer = arg<uint32_t>(ctx, 1);
    int32_t soft = 0;
    const int32_t kind = take_pending_hit(rdram, ctx, object, racer, soft);
    if (kind == 0) {
        return;
    }
    // The recovery time and the change of ai_action apply to heavy vehicles too; only what follows
    // the next test is skipped for them.
    write_s16(rdram, racer + rd::hit_recover_timer, 360);
    if (read_u8(rdram, racer + rd::ai_action) == ai_action_hit) {
        write_u8(rdram, racer + rd::ai_action, 0);
    }
    if (read_s8(rdram, racer + rd::vehicle) >= heavy_kind) {
        return; // a boss keeps the hit pending
    }
    recomp::call(play_random_character_voice, rdram, ctx, object, uint32_t{450}, 8, uint32_t{129});
    // Setting the timer is enough to start the tumble, as plane_attitude_control acts on it. It
    // counts down by the rate, so 60 is in frame units.
    if (kind >= 1 && kind <= 3) {
        write_s8(rdram, racer + rd::tumble_timer, soft != 0 ? 40 : 60);
    } else if (kind == 6) {
        // Kind 6 stuns instead of tumbling and cuts only the horizontal speed; y_velocity is left
        // alone. Other kinds get no more than the voice and the recovery time.
        write_s16(rdram, racer + rd::stun_timer, 120);
        const double kept = read_f64(rdram, stun_speed_kept);
        write_f32(rdram, object + ob::x_velocity, static_cast<float>(read_f32(rdram, object + ob::x_velocity) * kept));
        write_f32(rdram, object + ob::z_velocity, static_cast<float>(read_f32(rdram, object + ob::z_velocity) * kept));
    }
    write_s8(rdram, racer + rd::pending_hit, 0);
}
