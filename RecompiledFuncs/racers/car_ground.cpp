// One update of a car whose wheels touch the ground, on its local speeds
// (forward_speed, negative forwards, and side_speed) and its heading: the player's car
// with its handling (power slide, the turn from reverse, wheel-spin, braking skids,
// traction and grip per wheel, the acceleration curve, boosts and zippers, reversing,
// the slope pull, sounds and dust, the landing sound), and a plainer one for computer
// cars.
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
namespace ar = game::records::attachment_record;
using recomp::read_f32, recomp::read_f64, recomp::read_s16, recomp::read_s32, recomp::read_s8, recomp::read_u16,
    recomp::read_u32, recomp::read_u8, recomp::write_f32, recomp::write_s16, recomp::write_s32, recomp::write_s8,
    recomp::write_u16, recomp::write_u32, recomp::write_u8;

// Tuning values of the game image.
constexpr uint32_t gravity_scales = 0x800DD320;     // s8 x32
// These constants are addresses in game memory, not values. They are read at run time with the
// width noted beside them, so an f64 entry must go through read_f64 and an f32 entry through
// read_f32.
constexpr uint32_t gravity_scale = 0x800E6BC8;      // f64
constexpr uint32_t hard_brake = 0x800E6BD0;         // f64
constexpr uint32_t drift_top_speed = 0x800E6BD8;    // f64
constexpr uint32_t steer_below = 0x800E6BE0;        // f64
constexpr uint32_t steer_reversed = 0x800E6BE8;     // f64
constexpr uint32_t water_traction = 0x800E6BF0;     // f32
constexpr uint32_t computer_side_damp = 0x800E6BF8; // f64
constexpr uint32_t standstill_grip = 0x800E6C00;    // f64
constexpr uint32_t curve_factor = 0x800E6C08;       // f64
constexpr uint32_t reverse_gain = 0x800E6C10;       // f64
constexpr uint32_t big_reverse = 0x800E6C18;        // f64
constexpr uint32_t brake_gain = 0x800E6C20;         // f64
constexpr uint32_t stop_low = 0x800E6C28;           // f64
constexpr uint32_t stop_high = 0x800E6C30;          // f64
constexpr uint32_t slope_brake_limit = 0x800E6C38;  // f64
constexpr uint32_t uphill_offset = 0x800E6C40;      // f64
constexpr uint32_t uphill_limit = 0x800E6C48;       // f64
constexpr uint32_t uphill_cap = 0x800E6C50;         // f32
constexpr uint32_t smoothing = 0x800E6C58;          // f64
// The computer car's.
constexpr uint32_t ai_steer_below = 0x800E6D78;    // f64
// The computer car has its own limits and gains at separate addresses. The shared helpers take
// such values as parameters, so tuning one update does not touch the other.
constexpr uint32_t ai_steer_reversed = 0x800E6D80; // f64
constexpr uint32_t ai_side_damp = 0x800E6D88;      // f64
constexpr uint32_t ai_water_traction = 0x800E6D90; // f32
constexpr uint32_t ai_curve_factor = 0x800E6D98;   // f64
constexpr uint32_t ai_reverse_gain = 0x800E6DA0;   // f64
constexpr uint32_t ai_brake_gain = 0x800E6DA8;     // f64
constexpr uint32_t ai_stop_low = 0x800E6DB0;       // f64
constexpr uint32_t ai_stop_high = 0x800E6DB8;      // f64
constexpr uint32_t ai_slope_brake = 0x800E6DC0;    // f64

// Indexes for get_misc_asset. The first table holds one divisor per character_id, the second one
// top-speed factor per number of wheels on the sticky surface.
constexpr uint32_t asset_side_push = 8, asset_sticky_top_speed = 32;
constexpr uint32_t cheat_grip_everywhere = 0x800000;
// The player's update acts on the highest surface number under the wheels, so larger numbers win:
// with three wheels on 3 and one on 10, the car counts as standing on 10 and gets no zipper boost.
constexpr uint8_t surface_rumble = 2, surface_zipper = 3, surface_sticky = 4, surface_return = 10,
                  surface_hub_guide = 12;
// Yaw added per unit of rate while turning around. Half a turn is 32768, so at rate 1 the turn
// ends on update 22, when 21 * 1536 = 32256 steps past the signed 16-bit limit.
constexpr int32_t turnaround_step = 1536;

float forward(const uint8_t* rdram, uint32_t racer) { return read_f32(rdram, racer + rd::forward_speed); }
void set_forward(uint8_t* rdram, uint32_t racer, float f) { write_f32(rdram, racer + rd::forward_speed, f); }
int32_t stick_x(const uint8_t* rdram) { return read_s32(rdram, racer_stick_x); }
// The counter is a signed byte, but masking its low bits gives 0 to mask even when it is negative:
// -1 & 7 is 7. That makes the result usable as a table index.
int32_t frame_bits(const uint8_t* rdram, uint32_t racer, int32_t mask) {
    return read_s8(rdram, racer + rd::frame_counter) & mask;
}
// Where this is false, the callers set their far flag instead of lighting emitters directly, and
// the dust then comes from the surface tables.
bool views_near(const uint8_t* rdram) { return read_s32(rdram, racer_viewport_count) < 3; }
// A zero handle counts as no sound, so callers can run this on each update without checking first.
// The field itself is not written here.
void stop_sound(uint8_t* rdram, recomp_context* ctx, uint32_t racer, uint32_t field) {
    if (const uint32_t handle = read_u32(rdram, racer + field); handle != 0) {
        recomp::call(sndp_stop, rdram, ctx, handle);
    }
}
void rumble(uint8_t* rdram, recomp_context* ctx, uint32_t racer, int32_t effect) {
    recomp::call(rumble_set, rdram, ctx, int32_t{read_s16(rdram, racer + rd::player_index)}, effect);
}
bool unfinished(const uint8_t* rdram, uint32_t racer) { return read_s8(rdram, racer + rd::finished) == 0; }

// The signed square of the forward speed.
float signed_square(float f) { return f < 0.0f ? -(f * f) : f * f; }

// The heading turned by the steering, k per unit, between the two speed limits.
void steer_heading(uint8_t* rdram, uint32_t racer, int32_t st, int32_t k, double below, double reversed, int32_t rate) {
    // Below the first limit the stick turns the car one way, above the second the opposite way, as
    // a car in reverse does. Between them v stays 0, so a nearly still car does not turn. If both
    // tests held, the second would win.
    const float f = forward(rdram, racer);
    int32_t v = f < below ? st * k : 0;
    if (f > reversed) {
        v = -(st * k);
    }
    // The product is halved by a shift before the turn rate scales it, then truncated towards 0.
    // With steering 40, k 6, rate 2 and a turn rate of 1.0, v is 240, the shift gives 240 and the
    // heading drops by 240.
    const int32_t turn = do_trunc_w_s(read_f32(rdram, racer_turn_rate) * static_cast<float>((v * rate) >> 1));
    // The narrowing to 16 bits is wanted: a full circle is 65536, so the heading wraps round
    // instead of overflowing.
    write_s16(rdram, racer + rd::heading, static_cast<int16_t>(read_s16(rdram, racer + rd::heading) - turn));
}

// The acceleration the curve gives at this speed, times the top-speed factor.
float curve_acceleration(const uint8_t* rdram, float f, float top, double factor) {
    // The curve has one entry per whole unit of speed and is read by size alone, so both
    // directions share it. Speeds above 12 use the value at 12.
    const float v = std::min(std::fabs(f), 12.0f);
    const int32_t i = do_trunc_w_s(v);
    const float u = v - static_cast<float>(i);
    const uint32_t curve = read_u32(rdram, racer_misc_asset);
    // Blends the two neighbouring entries: speed 4.25 takes 0.75 of entry 4 and 0.25 of entry 5.
    // At 12 the code still reads entry 13 with weight 0, so the table must be readable that far.
    // The first product is formed in double and the second in float, and changing those widths can
    // change the rounding.
    const float a = static_cast<float>((1.0 - u) * read_f32(rdram, curve + 4 * i) +
                                       static_cast<double>(u * read_f32(rdram, curve + 4 * (i + 1))));
    return top * static_cast<float>(a * factor);
}

// A running boost: full throttle and a fixed thrust once the race runs.
float run_boost(uint8_t* rdram, uint32_t racer, float acc, int32_t rate) {
    // Returns the acceleration to use and counts the boost down. While the countdown is not 0 a
    // pending boost is neither spent nor applied.
    const int32_t boost = read_s8(rdram, racer + rd::boost_timer);
    // The subtraction below can leave the timer under 0, such as 1 - 2 = -1. The next call brings
    // it back to exactly 0, which the zipper tests need before they start a new boost.
    if (boost < 1) {
        write_s8(rdram, racer + rd::boost_timer, 0);
    } else if (read_s32(rdram, racer_countdown) == 0) {
        write_f32(rdram, racer + rd::throttle, 1.0f);
        // An acceleration of 0 stays 0, so a car whose top-speed factor is 0 gets no thrust from a
        // boost.
        if (acc != 0.0f) {
            acc = 2.0f;
        }
        write_s8(rdram, racer + rd::boost_timer, static_cast<int8_t>(boost - rate));
    }
    return acc;
}

// Both buttons are masked before the comparison, so holding A together with B gives false.
bool only_b_held(const uint8_t* rdram) { return (held_buttons(rdram) & (button_a | button_b)) == button_b; }

// Throttle and brake: the brake pulls the speed towards 0 without crossing it.
void thrust_and_brake(uint8_t* rdram, uint32_t racer, float acc, double brake_factor, double low, double high) {
    const float d = static_cast<float>((acc * read_f32(rdram, racer + rd::brake)) * brake_factor);
    // Forwards is negative, so throttle is subtracted: speed -5 with full throttle and
    // acceleration 2 becomes -7.
    float f = forward(rdram, racer) - read_f32(rdram, racer + rd::throttle) * acc;
    // Tiny speeds between the two limits snap to 0 so that the car comes to a full rest. This
    // happens after the thrust, so a thrust too weak to leave the band does not move the car.
    if (low < f && f < high) {
        f = 0.0f;
    }
    if (f < 0.0f) {
        // The clamp keeps the brake from pushing the car the other way: -0.5 with a brake step of
        // 0.8 would reach 0.3 and is set to 0. The branch below mirrors this, and also holds a
        // resting car at 0.
        f += d;
        if (f > 0.0f) {
            f = 0.0f;
        }
    } else {
        f -= d;
        if (f < 0.0f) {
            f = 0.0f;
        }
    }
    set_forward(rdram, racer, f);
}

void gravity_fall(uint8_t* rdram, uint32_t object, float g, float ratef) {
    write_f32(rdram, object + ob::y_velocity, read_f32(rdram, object + ob::y_velocity) - g * ratef);
}

// Step 2: the gravity along the car's axes, which also hangs the attached objects.
void ground_gravity(uint8_t* rdram, uint32_t object, uint32_t racer) {
    // While the blend is running the car gets no gravity along its axes, and the early return
    // leaves the attached objects where they were.
    if (read_s16(rdram, racer_npc_blend) != 0) {
        for (const uint32_t field : {rd::gravity_x, rd::gravity_y, rd::gravity_z}) {
            write_f32(rdram, racer + field, 0.0f);
        }
        return;
    }
    // The low five bits of the frame counter choose one of 32 signed scales, so the strength can
    // vary from update to update in a repeating pattern.
    const float g =
        static_cast<float>(read_f64(rdram, gravity_scale) *
                           read_s8(rdram, gravity_scales + static_cast<uint32_t>(frame_bits(rdram, racer, 31))));
    write_f32(rdram, racer + rd::gravity_x, -read_f32(rdram, racer + rd::down_x) * g);
    write_f32(rdram, racer + rd::gravity_y, -read_f32(rdram, racer + rd::down_y) * g);
    write_f32(rdram, racer + rd::gravity_z, -read_f32(rdram, racer + rd::down_z) * g);
    // An address of 0 means nothing is attached. The gravity has been stored by then, so returning
    // here skips just the hanging objects.
    const uint32_t list = read_u32(rdram, object + ob::attachments);
    if (list == 0) {
        return;
    }
    const int32_t count = read_s32(rdram, list + ar::count);
    // Attached objects are placed in the car's own units, hence the division by its scale, which
    // must not be 0. With gravity_y -0.5 and scale 0.5 the child is placed at y 1.0. The position
    // is overwritten, so nothing builds up over time.
    const float k = 1.0f / read_f32(rdram, object + ob::scale);
    for (int32_t i = 0; i < count; ++i) {
        const uint32_t child = read_u32(rdram, list + ar::objects + 4 * static_cast<uint32_t>(i));
        write_f32(rdram, child + ob::x_position, -read_f32(rdram, racer + rd::gravity_x) * k);
        write_f32(rdram, child + ob::y_position, -read_f32(rdram, racer + rd::gravity_y) * k);
        write_f32(rdram, child + ob::z_position, -read_f32(rdram, racer + rd::gravity_z) * k);
    }
}

// Step 5: the 180-degree turn from reverse. True while it runs.
bool turn_around(uint8_t* rdram, uint32_t object, uint32_t racer, int32_t rate, bool& far) {
    // A turn starts only when reversing faster than 2 with R held and the stick past 50 to one
    // side. The direction is then kept in turnaround_dir, so the turn runs to its end even if R or
    // the stick is let go.
    if (read_s8(rdram, racer + rd::turnaround_dir) == 0 && forward(rdram, racer) > 2.0f &&
        (held_buttons(rdram) & button_r) != 0) {
        if (stick_x(rdram) > 50) {
            write_s8(rdram, racer + rd::turnaround_dir, 1);
        } else if (stick_x(rdram) < -50) {
            write_s8(rdram, racer + rd::turnaround_dir, -1);
        }
    }
    const int32_t t = read_s8(rdram, racer + rd::turnaround_dir);
    if (t == 0) {
        return false;
    }
    // The input is replaced for the rest of this update: A off, B on, stick pulled back. The later
    // steering, drag and reversing steps read these values, while the wheel-spin step has already
    // used the real A button.
    write_u32(rdram, racer_buttons_held, (held_buttons(rdram) & ~button_a) | button_b);
    write_s32(rdram, racer_stick_y, -70);
    if (views_near(rdram)) {
        add_emitter_bits(rdram, object, 0x3C00);
    } else {
        far = true;
    }
    // The body turns by yaw_offset alone while the heading stays put, so the car keeps rolling
    // backwards until the turn completes.
    const int16_t before = read_s16(rdram, racer + rd::yaw_offset);
    const int16_t after = static_cast<int16_t>(before + rate * turnaround_step * t);
    write_s16(rdram, racer + rd::yaw_offset, after);
    // Passing half a turn shows up as a wrap of the 16-bit value: at rate 2, 30720 + 3072 becomes
    // -31744. Testing the old sign as well keeps an ordinary crossing of 0, from a yaw that began
    // on the other side, from ending the turn early.
    if (t > 0 && after < 0 && before >= 0) {
        write_s8(rdram, racer + rd::turnaround_dir, 0);
        write_s16(rdram, racer + rd::yaw_offset, 32767);
    } else if (t < 0 && after > 0 && before <= 0) {
        write_s8(rdram, racer + rd::turnaround_dir, 0);
        write_s16(rdram, racer + rd::yaw_offset, -32768);
    }
    // The half turn moves from the yaw offset into the heading, and the speed changes sign to
    // match. A car rolling back at 2.5 now drives ahead at -2.5, so its path over the ground
    // carries on while its nose points the other way.
    if (read_s8(rdram, racer + rd::turnaround_dir) == 0) {
        const int16_t offset = read_s16(rdram, racer + rd::yaw_offset);
        write_s16(rdram, racer + rd::heading, static_cast<int16_t>(read_s16(rdram, racer + rd::heading) + offset));
        write_s16(rdram, racer + rd::last_turnaround, offset);
        write_s16(rdram, racer + rd::yaw_offset, 0);
        set_forward(rdram, racer, -forward(rdram, racer));
    }
    // This is also true on the update that finishes the turn, so that update still counts as
    // skidding.
    return true;
}

// Step 9: the skid marks and the skid sound while sliding.
bool skid_sounds(uint8_t* rdram, recomp_context* ctx, uint32_t object, uint32_t racer) {
    // A yaw beyond 6144, about 34 degrees, counts as a skid even without a slide, a turnaround or
    // wheel-spin. The result feeds the caller's skid flag, and through it the skid frame count and
    // the dust.
    const int32_t yaw_offset = read_s16(rdram, racer + rd::yaw_offset);
    const bool sliding = read_s8(rdram, racer + rd::drift_direction) != 0 ||
                         read_s8(rdram, racer + rd::turnaround_dir) != 0 ||
                         read_s8(rdram, racer + rd::wheelspin_timer) != 0;
    if (!(yaw_offset > 6144 || yaw_offset < -6144 || sliding)) {
        stop_sound(rdram, ctx, racer, rd::skid_sound);
        stop_sound(rdram, ctx, racer, rd::skid_sound_2);
        return false;
    }
    if (read_s8(rdram, racer + rd::wheelspin_timer) != 0 && unfinished(rdram, racer)) {
        rumble(rdram, ctx, racer, 0);
    }
    add_emitter_bits(rdram, object, yaw_offset >= 0 ? 0x2800 : 0x1400);
    // A large yaw on its own gives marks but no main skid sound. The second sound is left alone
    // here.
    if (!sliding) {
        stop_sound(rdram, ctx, racer, rd::skid_sound);
        return true;
    }
    const game::objects::Vec3 at = game::objects::position_of(rdram, object);
    // A sound that is already running just follows the car. Otherwise a new one starts and is
    // given the address of the skid_sound field, which is where this code looks for the handle
    // next time.
    if (const uint32_t skid = read_u32(rdram, racer + rd::skid_sound); skid != 0) {
        recomp::call(audspat_calculate_echo, rdram, ctx, skid, at.x, at.y, at.z);
    } else {
        recomp::call(sound_play_spatial, rdram, ctx, uint32_t{1}, at.x, at.y, at.z, racer + rd::skid_sound);
    }
    stop_sound(rdram, ctx, racer, rd::skid_sound_2);
    return true;
}

// Step 11: at speed the yaw target is pushed further out in a rising and falling beat.
void yaw_push(uint8_t* rdram, uint32_t racer) {
    if (forward(rdram, racer) >= -4.0f) {
        return;
    }
    // The low three bits of the counter become 0, 1, 2, 3, 3, 2, 1, 0, because the XOR with 7
    // folds 4 to 7 back to 3 to 0. The largest push is therefore 1200.
    int32_t k = frame_bits(rdram, racer, 7);
    if (k >= 4) {
        k ^= 7;
    }
    int32_t y = read_s32(rdram, racer_yaw_offset);
    // Without a slide, only targets beyond 5120 are pushed: 6000 becomes 7200 at the peak. During
    // a slide any target other than 0 is pushed outwards, whichever side it is on.
    if (y > 5120) {
        y += 400 * k;
    } else if (read_s8(rdram, racer + rd::drift_direction) != 0) {
        y += y > 0 ? 400 * k : (y < 0 ? -400 * k : 0);
    } else if (y < -5120) {
        y -= 400 * k;
    }
    write_s32(rdram, racer_yaw_offset, y);
}

// Traction and grip are means over the touching wheels, while bump is a sum and sticky a count.
// With no wheel touching everything stays 0, and highest then looks the same as surface 0.
struct Wheels {
    float traction = 0.0f, grip = 0.0f;
    int32_t bump = 0;
    uint32_t highest = 0;
    int32_t sticky = 0;
};

// Step 12: the means of the surfaces under the wheels on the ground.
Wheels read_wheels(uint8_t* rdram, recomp_context* ctx, uint32_t racer) {
    Wheels w;
    float n = 0.0f;
    for (uint32_t i = 0; i < 4; ++i) {
        const uint32_t s = read_u8(rdram, racer + rd::contact_surface + i);
        if (s == no_surface) {
            continue;
        }
        // The cheat replaces the traction row by row 0 for each touching wheel. Grip and bumpiness
        // still come from the real surface.
        const bool everywhere = (recomp::call<uint32_t>(get_filtered_cheats, rdram, ctx) & cheat_grip_everywhere) != 0;
        w.traction += read_f32(rdram, surface_word(surface_traction, everywhere ? 0 : s));
        w.grip += read_f32(rdram, surface_word(surface_grip, s));
        w.bump += read_s32(rdram, surface_word(surface_bumpiness, s));
        w.highest = std::max(w.highest, s);
        w.sticky += s == surface_sticky ? 1 : 0;
        n += 1.0f;
    }
    // One wheel needs no division, and with none the test also avoids dividing by 0. The bump sum
    // is left undivided because the caller compares the total with 4.
    if (n > 1.0f) {
        w.traction /= n;
        w.grip /= n;
    }
    return w;
}

// Step 22: the dust of the rear wheels from the surface tables.
void rear_wheel_effects(uint8_t* rdram, uint32_t object, uint32_t racer, uint32_t table) {
    // Entries 2 and 3 are the rear wheels. Both use the same table word, shifted up by one bit for
    // wheel 3, so the two wheels light separate emitters.
    const uint32_t s2 = read_u8(rdram, racer + rd::contact_surface + 2);
    const uint32_t s3 = read_u8(rdram, racer + rd::contact_surface + 3);
    if (s2 != no_surface) {
        add_emitter_bits(rdram, object, read_u32(rdram, surface_word(table, s2)));
    }
    if (s3 != no_surface) {
        add_emitter_bits(rdram, object, read_u32(rdram, surface_word(table, s3)) << 1);
    }
}

} // namespace

// (object, racer data, rate, f32 scaled rate as raw bits).
RECOMP_FUNC void func_80050A28(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("func_80050A28", game::vram::func_80050A28);
    const uint32_t object = arg<uint32_t>(ctx, 0);
    const uint32_t racer = arg<uint32_t>(ctx, 1);
    const int32_t rate = arg<int32_t>(ctx, 2);
    const float ratef = arg<float>(ctx, 3);
    bool skid = false, far = false;
    // Taken before anything in this update changes the speed, and used later for the drag. The
    // sign is kept, so it is negative when driving ahead.
    const float sq = signed_square(forward(rdram, racer));
    write_f32(rdram, racer + rd::push_x, 0.0f);
    write_f32(rdram, racer + rd::push_z, 0.0f);
    ground_gravity(rdram, object, racer);

    // Wheel-spin at the start.
    const bool a_held = (held_buttons(rdram) & button_a) != 0;
    // Near rest or in reverse, holding A keeps rearming the timer at 60. Once the car passes 0.5
    // forwards the timer runs down, and letting go of A ends the spin at once.
    if (forward(rdram, racer) > -0.5f) {
        write_s8(rdram, racer + rd::wheelspin_timer, a_held ? 60 : 0);
    } else if (!a_held) {
        write_s8(rdram, racer + rd::wheelspin_timer, 0);
    }
    const int32_t spin = read_s8(rdram, racer + rd::wheelspin_timer);
    // With rate 2, a timer of 1 becomes -1. That still counts as spinning in the tests for
    // nonzero, and the next update clears it to 0.
    write_s8(rdram, racer + rd::wheelspin_timer, static_cast<int8_t>(spin >= 1 ? spin - rate : 0));

    // A hard brake skids and wobbles the stick.
    if (read_f32(rdram, racer + rd::brake) > read_f64(rdram, hard_brake)) {
        if (forward(rdram, racer) < -2.0f && unfinished(rdram, racer)) {
            rumble(rdram, ctx, racer, 1);
        }
        skid = true;
        if (views_near(rdram)) {
            const int32_t d = read_s8(rdram, racer + rd::drift_direction);
            add_emitter_bits(rdram, object, d > 0 ? 0x1400 : (d < 0 ? 0x2800 : 0x3000));
        } else {
            far = true;
        }
        // A new random wobble is drawn on two of eight counter values and held in between, so the
        // car sways rather than trembles.
        if (frame_bits(rdram, racer, 7) < 2) {
            write_s8(rdram, racer + rd::wobble_steer,
                     static_cast<int8_t>(recomp::call<int32_t>(rand_range, rdram, ctx, -25, 25)));
        }
        // The stick is changed in place, so the turnaround, the slide start and the side push
        // below all see the wobble.
        write_s32(rdram, racer_stick_x, stick_x(rdram) + read_s8(rdram, racer + rd::wobble_steer));
    }
    if (turn_around(rdram, object, racer, rate, far)) {
        skid = true;
    }

    // The power slide.
    if (const int32_t d = read_s8(rdram, racer + rd::drift_direction); d != 0) {
        if (views_near(rdram)) {
            add_emitter_bits(rdram, object, d < 0 ? 0x2800 : 0x1400);
        } else {
            far = true;
        }
    } else if ((held_buttons(rdram) & button_r) != 0 && forward(rdram, racer) < -3.0f) {
        if (stick_x(rdram) >= 16) {
            write_s8(rdram, racer + rd::drift_direction, 1);
        } else if (stick_x(rdram) <= -16) {
            write_s8(rdram, racer + rd::drift_direction, -1);
        }
    }
    if (forward(rdram, racer) > -2.0f) {
        write_s8(rdram, racer + rd::drift_direction, 0);
    }
    float top = recomp::call<float>(handle_racer_top_speed, rdram, ctx, object, racer);
    // R must stay held for the slide to go on. Letting go clears the direction here, before the
    // steering and the drift angle use it.
    if ((held_buttons(rdram) & button_r) != 0 && read_s8(rdram, racer + rd::drift_direction) != 0) {
        top = static_cast<float>(top * read_f64(rdram, drift_top_speed));
    } else {
        write_s8(rdram, racer + rd::drift_direction, 0);
    }
    // Closes rate sixteenths of the gap to 8192, 0 or -8192, which is 45 degrees either way. From
    // 0 at rate 2 the angle goes to 1024, then 1920, and it eases back to 0 once the slide ends.
    const int32_t drift_angle = read_s32(rdram, racer + rd::drift_angle);
    write_s32(rdram, racer + rd::drift_angle,
              drift_angle - (((drift_angle - read_s8(rdram, racer + rd::drift_direction) * 8192) * rate) >> 4));
    if (skid_sounds(rdram, ctx, object, racer)) {
        skid = true;
    }

    // Steering.
    const bool b_held = (held_buttons(rdram) & button_b) != 0;
    // The factor is 6 normally, 12 with B held and 18 with B held in a slide, so the same stick
    // turns the heading up to three times as fast. It must be chosen after the turnaround, which
    // forces B on.
    const int32_t k = b_held ? (read_s8(rdram, racer + rd::drift_direction) != 0 ? 18 : 12) : 6;
    steer_heading(rdram, racer, read_s8(rdram, racer + rd::steer), k, read_f64(rdram, steer_below),
                  read_f64(rdram, steer_reversed), rate);
    recomp::call(handle_car_steering, rdram, ctx, racer);
    yaw_push(rdram, racer);

    Wheels w = read_wheels(rdram, ctx, racer);
    if (read_s16(rdram, racer + rd::player_index) == 0 && read_s8(rdram, racer + rd::ground_contacts) != 0 &&
        w.highest == surface_hub_guide && (pressed_buttons(rdram) & button_z) != 0) {
        write_u8(rdram, dav_status, 2);
    }
    // Water replaces the surface values. At speed 3 or more ahead, grip 0 wipes out the side speed
    // completely; nearer to rest the blend below brings some grip back.
    if (read_f32(rdram, racer + rd::water_depth) != 0.0f) {
        w.traction = read_f32(rdram, water_traction);
        w.grip = 0.0f;
    }
    float f = forward(rdram, racer);
    if (w.highest == surface_rumble && f < -2.0f && unfinished(rdram, racer)) {
        rumble(rdram, ctx, racer, 8);
    }
    const bool computer = read_s16(rdram, racer + rd::player_index) == -1;
    if (f <= -2.0f && read_s8(rdram, racer + rd::drift_direction) == 0 && unfinished(rdram, racer)) {
        const uint32_t pushes = recomp::call<uint32_t>(get_misc_asset, rdram, ctx, asset_side_push);
        const float divisor =
            read_f32(rdram, pushes + 4 * static_cast<uint32_t>(read_s8(rdram, racer + rd::character_id)));
        // The push grows with both speed and stick: speed -5 and stick 40 over a divisor of 100
        // change the side speed by -2. The divisor must not be 0.
        write_f32(rdram, racer + rd::side_speed,
                  read_f32(rdram, racer + rd::side_speed) + (f * static_cast<float>(stick_x(rdram))) / divisor);
        if (computer) {
            write_f32(
                rdram, racer + rd::side_speed,
                static_cast<float>(read_f32(rdram, racer + rd::side_speed) * read_f64(rdram, computer_side_damp)));
        }
    }
    // The factor o fades from 1 at speed -3 to 0 at -2 and above. At -2.5 the yaw target is halved
    // and the grip is half the surface's, half the standstill value. Because o is 1 at -3, there
    // is no jump where the fade begins.
    if (f > -3.0f) {
        const float o = std::max(-(f + 2.0f), 0.0f);
        write_s32(rdram, racer_yaw_offset, do_trunc_w_s(o * static_cast<float>(read_s32(rdram, racer_yaw_offset))));
        w.grip = static_cast<float>((1.0 - o) * read_f64(rdram, standstill_grip) + static_cast<double>(w.grip * o));
    }
    const float cos_roll = recomp::call<float>(coss_f, rdram, ctx, int32_t{read_s16(rdram, racer + rd::roll)});
    // Grip is the share of side speed kept on this update, so a higher value lets the car slide
    // sideways for longer.
    write_f32(rdram, racer + rd::side_speed, read_f32(rdram, racer + rd::side_speed) * w.grip);
    // The share also falls with roll: a level car keeps all of it and one tipped by 90 degrees
    // keeps none. The absolute value stops the side speed from changing sign when the car is
    // upside down.
    write_f32(rdram, racer + rd::side_speed, read_f32(rdram, racer + rd::side_speed) * std::fabs(cos_roll));
    write_u8(rdram, racer_ground_surface, static_cast<uint8_t>(w.highest));

    // Surface effects.
    if (w.sticky > 0) {
        const uint32_t factors = recomp::call<uint32_t>(get_misc_asset, rdram, ctx, asset_sticky_top_speed);
        top *= read_f32(rdram, factors + 4 * static_cast<uint32_t>(w.sticky));
        write_s8(rdram, racer + rd::magnet_timer, 0);
        write_f32(rdram, racer + rd::side_speed, 0.0f);
    } else if (w.highest == surface_return) {
        write_u8(rdram, racer + rd::fx_flags, read_u8(rdram, racer + rd::fx_flags) | 0x04);
        recomp::call(racer_play_sound, rdram, ctx, object, uint32_t{312});
    }
    // The timer must be exactly 0, so staying on the zipper does not restart a boost that is
    // running.
    if (read_s8(rdram, racer + rd::boost_timer) == 0 && w.highest == surface_zipper) {
        write_s8(rdram, racer + rd::boost_timer,
                 static_cast<int8_t>(recomp::call<int32_t>(normalise_time, rdram, ctx, 45)));
        write_s8(rdram, racer + rd::boost_type, 2);
        recomp::call(racer_play_sound, rdram, ctx, object, uint32_t{263});
        recomp::call(play_random_character_voice, rdram, ctx, object, uint32_t{354}, 8, uint32_t{130});
        if (unfinished(rdram, racer)) {
            rumble(rdram, ctx, racer, 8);
        }
    }

    // Drag.
    f = forward(rdram, racer);
    // The signed square reaches 1 only in reverse, so driving ahead gets square drag just while A
    // is held. Coasting ahead uses the linear form: at speed 4 that is 32 times the traction
    // instead of 16, which slows the car sooner at low speed.
    if (sq >= 1.0f || (held_buttons(rdram) & button_a) != 0) {
        set_forward(rdram, racer, f - w.traction * sq);
    } else {
        set_forward(rdram, racer, f - w.traction * f * 8.0f);
    }
    // Counts successive skidding updates up to 16 and falls to 0 on the first update without a
    // skid.
    write_s8(rdram, racer + rd::skid_frames,
             skid ? static_cast<int8_t>(std::min(read_s8(rdram, racer + rd::skid_frames) + 1, 16)) : 0);
    f = forward(rdram, racer);
    if (recomp::call<int32_t>(cam_get_viewport_layout, rdram, ctx) <= 1) {
        if ((skid && f < -2.0f) || far || read_s8(rdram, racer + rd::wheelspin_timer) != 0) {
            rear_wheel_effects(rdram, object, racer, surface_skid_bits);
        }
        if (f < -2.0f) {
            rear_wheel_effects(rdram, object, racer, surface_rolling_bits);
        }
    }

    // The rolling sound of the surface.
    const uint32_t rolling = read_u32(rdram, surface_word(surface_rolling_sound, w.highest));
    // The low 16 bits of the table word are the sound number. The zero handle test starts the
    // sound once instead of on each update.
    if (read_u32(rdram, racer + rd::surface_sound) == 0 && rolling != 0 && f < -2.0f) {
        recomp::call(sound_play, rdram, ctx, rolling & 0xFFFF, racer + rd::surface_sound);
    }
    if (read_u32(rdram, racer + rd::surface_sound) != 0 && (rolling == 0 || f > -2.0f)) {
        recomp::call(sndp_stop, rdram, ctx, read_u32(rdram, racer + rd::surface_sound));
    }
    // Four wheels with bumpiness 1 are enough to reach 4. The extra pull alternates between 0 and
    // 0.5 with the counter's lowest bit, which shakes the car. It does not build up, since the
    // gravity is set afresh at the start of each update.
    if (f < -2.0f && w.bump >= 4) {
        const float b = 0.5f * static_cast<float>(frame_bits(rdram, racer, 1));
        write_f32(rdram, racer + rd::gravity_x,
                  read_f32(rdram, racer + rd::gravity_x) - read_f32(rdram, racer + rd::down_x) * b);
        write_f32(rdram, racer + rd::gravity_y,
                  read_f32(rdram, racer + rd::gravity_y) - read_f32(rdram, racer + rd::down_y) * b);
        write_f32(rdram, racer + rd::gravity_z,
                  read_f32(rdram, racer + rd::gravity_z) - read_f32(rdram, racer + rd::down_z) * b);
    }

    // Acceleration, boost, reverse, thrust and brake.
    float acc = curve_acceleration(rdram, f, top, read_f64(rdram, curve_factor));
    acc = run_boost(rdram, racer, acc, rate);
    f = forward(rdram, racer);
    // Reversing works from slow forward speed up to 3 backwards. The gain shrinks on the way:
    // speed -1 gives 4 times the factor and speed 2 gives 1 times. A computer car also needs its
    // reverse timer to be nonzero.
    if (f > -2.0f && f < 3.0f && !(computer && read_s8(rdram, racer + rd::ai_reverse_timer) == 0)) {
        float r = static_cast<float>((3.0 - f) * read_f64(rdram, reverse_gain));
        if (w.highest == surface_sticky) {
            r = static_cast<float>(r * 0.25);
        }
        if (read_s32(rdram, racer_stick_y) < -25 && only_b_held(rdram)) {
            if (read_s8(rdram, racer + rd::vehicle_real) >= 5) {
                r = static_cast<float>(r * read_f64(rdram, big_reverse));
            }
            set_forward(rdram, racer, f + r);
            // B also brakes, so the brake is cleared here; otherwise the braking step below would
            // take away the speed just gained.
            write_f32(rdram, racer + rd::brake, 0.0f);
        }
    }
    thrust_and_brake(rdram, racer, acc, read_f64(rdram, brake_gain), read_f64(rdram, stop_low),
                     read_f64(rdram, stop_high));
    const float gravity = read_f32(rdram, racer_gravity);
    gravity_fall(rdram, object, gravity, ratef);

    // The slope pull. Straight uphill at the cap the divisor would be 0: the pull is
    // left out there instead of making the speed infinite.
    if (read_f32(rdram, racer + rd::brake) < read_f64(rdram, slope_brake_limit) &&
        read_s8(rdram, racer + rd::vehicle_real) < 5 && read_s32(rdram, racer_countdown) == 0) {
        // The blend removes the slope pull but not the fall above, which uses the full gravity.
        const float g = read_s16(rdram, racer_npc_blend) != 0 ? 0.0f : gravity;
        const float down_z = read_f32(rdram, racer + rd::down_z);
        float p = 0.0f;
        if (down_z < 0.0f) {
            // Beyond the offset, a smaller divisor makes the pull stronger: t = 0.1 gives p = 3.5
            // and a divisor of 0.5, eight times the pull of the plain divisor 4. With down_z at 0
            // or more, p stays 0.
            const float t = std::max(static_cast<float>(-down_z - read_f64(rdram, uphill_offset)), 0.0f);
            p = 35.0f * (t > read_f64(rdram, uphill_limit) ? read_f32(rdram, uphill_cap) : t);
        }
        if (4.0f - p != 0.0f) {
            set_forward(rdram, racer, forward(rdram, racer) + ratef * ((down_z / (4.0f - p)) * g));
        }
    }
    f = forward(rdram, racer);
    // Moves one eighth of the way per update towards minus the speed times the smoothing factor.
    // If that target is 8, the value goes from 0 to 1 and then 1.875. The rate plays no part.
    const float smoothed = read_f32(rdram, racer + rd::smoothed_speed);
    write_f32(rdram, racer + rd::smoothed_speed,
              static_cast<float>(smoothed - 0.125 * (smoothed + read_f64(rdram, smoothing) * f)));
    write_s8(rdram, racer + rd::pitch_input, read_s8(rdram, racer + rd::steer));
    write_s32(rdram, racer + rd::last_yaw_offset, read_s32(rdram, racer_yaw_offset));

    // The stunt value waits until wheel 0 touches a surface, then serves as the landing volume.
    // Clearing it makes one landing ask for one sound.
    if (const int32_t stunt = read_s8(rdram, racer + rd::stunt); stunt != 0) {
        if (const uint32_t s = read_u8(rdram, racer + rd::contact_surface); s != no_surface) {
            write_u16(rdram, racer_landing_sound, read_u16(rdram, surface_landing_sound + 2 * surface_row(s)));
            write_u16(rdram, racer_landing_volume, static_cast<uint16_t>(stunt));
            write_s8(rdram, racer + rd::stunt, 0);
        }
    }
}

// (object, racer data, rate, f32 scaled rate as raw bits): the computer car's ground
// update; only wheel 0 counts.
RECOMP_FUNC void update_car_velocity_ground(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("update_car_velocity_ground", game::vram::update_car_velocity_ground);
    const uint32_t object = arg<uint32_t>(ctx, 0);
    const uint32_t racer = arg<uint32_t>(ctx, 1);
    const int32_t rate = arg<int32_t>(ctx, 2);
    const float ratef = arg<float>(ctx, 3);
    const float sq = signed_square(forward(rdram, racer));
    write_f32(rdram, racer + rd::push_x, 0.0f);
    write_f32(rdram, racer + rd::push_z, 0.0f);
    float top = recomp::call<float>(handle_racer_top_speed, rdram, ctx, object, racer);
    const int32_t yaw_offset = read_s16(rdram, racer + rd::yaw_offset);
    // The limit of 7168, about 39 degrees, is wider than the 6144 of the player's skid test, and
    // here yaw is the sole cause of a skid.
    const bool skid = yaw_offset > 7168 || yaw_offset < -7168;

    const bool b_held = (held_buttons(rdram) & button_b) != 0;
    // The slide direction is read here before it is cleared further down, so 18 applies only if
    // the field was set before this step.
    const int32_t k = b_held ? (read_s8(rdram, racer + rd::drift_direction) != 0 ? 18 : 12) : 6;
    // The computer car steers with the stick itself.
    steer_heading(rdram, racer, stick_x(rdram), k, read_f64(rdram, ai_steer_below), read_f64(rdram, ai_steer_reversed),
                  rate);
    recomp::call(handle_car_steering, rdram, ctx, racer);
    // A fixed share of the side speed is kept, whatever the surface, in place of the grip blend of
    // the player's update.
    write_f32(rdram, racer + rd::side_speed,
              static_cast<float>(read_f64(rdram, ai_side_damp) * read_f32(rdram, racer + rd::side_speed)));

    const uint32_t s = read_u8(rdram, racer + rd::contact_surface);
    float traction = s == no_surface ? 0.0f : read_f32(rdram, surface_word(surface_traction, s));
    // Values 0 and 255 both become 0, so the surface tests below have a plain number to work with.
    const uint32_t h = (s >= 1 && s <= 254) ? s : 0;
    if (read_f32(rdram, racer + rd::water_depth) != 0.0f) {
        traction = read_f32(rdram, ai_water_traction);
    }
    write_u8(rdram, racer_ground_surface, static_cast<uint8_t>(h));
    write_s8(rdram, racer + rd::drift_direction, 0);
    write_s32(rdram, racer + rd::drift_angle, 0);
    // The top-speed factor is set to a flat 0.25 here rather than scaled, because a single wheel
    // gives no count to look up.
    if (h == surface_sticky) {
        top = 0.25f;
        write_f32(rdram, racer + rd::side_speed, 0.0f);
    }
    if (read_s8(rdram, racer + rd::boost_timer) == 0 && h == surface_zipper) {
        write_s8(rdram, racer + rd::boost_timer,
                 static_cast<int8_t>(recomp::call<int32_t>(normalise_time, rdram, ctx, 45)));
        write_s8(rdram, racer + rd::boost_type, 3);
    }
    // Drag has just the square form here, with or without A: speed -10 and traction 0.01 give -10
    // + 1 = -9.
    set_forward(rdram, racer, forward(rdram, racer) - sq * traction);
    write_s8(rdram, racer + rd::skid_frames,
             skid ? static_cast<int8_t>(std::min(read_s8(rdram, racer + rd::skid_frames) + 1, 16)) : 0);
    float f = forward(rdram, racer);
    if (recomp::call<int32_t>(cam_get_viewport_layout, rdram, ctx) <= 1 && skid && f < -2.0f) {
        mark_rear_wheel_dust(rdram, object, racer);
    }
    float acc = curve_acceleration(rdram, f, top, read_f64(rdram, ai_curve_factor));
    acc = run_boost(rdram, racer, acc, rate);
    f = forward(rdram, racer);
    // The same fading gain as the player's reversing, but without the reverse timer, the sticky
    // surface or the vehicle test.
    if (f > -2.0f && f < 3.0f && read_s32(rdram, racer_stick_y) < -25 && only_b_held(rdram)) {
        set_forward(rdram, racer, f + static_cast<float>((3.0 - f) * read_f64(rdram, ai_reverse_gain)));
        write_f32(rdram, racer + rd::brake, 0.0f);
    }
    thrust_and_brake(rdram, racer, acc, read_f64(rdram, ai_brake_gain), read_f64(rdram, ai_stop_low),
                     read_f64(rdram, ai_stop_high));
    float g = read_f32(rdram, racer_gravity);
    // In water the halved gravity applies to both the slope pull and the fall below.
    if (read_f32(rdram, racer + rd::water_depth) != 0.0f) {
        g *= 0.5f;
    }
    if (read_f32(rdram, racer + rd::brake) < read_f64(rdram, ai_slope_brake) && read_s32(rdram, racer_countdown) == 0) {
        // The factor 0.25 equals the plain divisor 4 of the player's slope pull, without the
        // steepness term, so there is no divisor here that could reach 0.
        set_forward(rdram, racer, forward(rdram, racer) + read_f32(rdram, racer + rd::down_z) * 0.25f * g * ratef);
    }
    gravity_fall(rdram, object, g, ratef);
}
