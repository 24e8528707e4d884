// The decisions of a computer-driven racer, written into the same button and stick
// globals a controller fills: following the course along a spline through the gates in
// the racer's lane, the tactics of the start, lanes, shots, boosts and target speed,
// backing out when stuck, and the chances that learn from the first human racer.
#include <algorithm>
#include <cstdint>

#include "racer_internal.h"
#include "recomp/mips.h"

using recomp::arg;
using recomp::set_result;

namespace {

using namespace game::data::racers;
using namespace game::racers;
namespace ob = game::records::object;
namespace cp = game::records::checkpoint_node;
namespace at = game::records::ai_table;
using recomp::read_f32, recomp::read_f64, recomp::read_s16, recomp::read_s32, recomp::read_s8, recomp::read_u16,
    recomp::read_u32, recomp::read_u8, recomp::write_f32, recomp::write_s16, recomp::write_s32, recomp::write_s8,
    recomp::write_u32, recomp::write_u8;

// Tables and tuning values of the game image.
constexpr uint32_t weapon_classes = 0x800DD300; // s8 per weapon id: 1 forward, 2 backward, 4 at once
// Indexed by display_position; it sets the lane for as long as racer_post_start_timer is nonzero.
constexpr uint32_t start_lanes = 0x800DD310;    // s8 per display position
// Base lane once the start phase is over; a passed boost roll lowers it by one.
constexpr uint32_t lanes_by_ahead = 0x800DD318; // s8 per computer racers ahead
// The tuning values from here down are doubles read with read_f64, so the game's floats are
// widened before they are compared with them.
constexpr uint32_t leader_guard_distance = 0x800E6838;
// Each a, b, c triple turns a field of the AI table into a speed as sqrt((a * v + b) / c), one
// triple for the front and one for the back of the computer field.
constexpr uint32_t speed_first_a = 0x800E6840, speed_first_b = 0x800E6848, speed_first_c = 0x800E6850;
constexpr uint32_t speed_last_a = 0x800E6858, speed_last_b = 0x800E6860, speed_last_c = 0x800E6868;
// Added to the target speed once per lane number above 1, so lane 2 gets it once and lane 3 twice.
constexpr uint32_t lane_speed = 0x800E6870;
// Turn the target speed s into the value stored in ai_bananas, (p * s * s - q) / r.
constexpr uint32_t bananas_p = 0x800E6878, bananas_q = 0x800E6880, bananas_r = 0x800E6888;
constexpr uint32_t outer_lane_gap = 0x800E6890;
constexpr uint32_t boss_catch_up_gap = 0x800E6898;
constexpr uint32_t boss_finish_speed = 0x800E68A0;

constexpr uint32_t button_a = 0x8000, button_b = 0x4000, button_z = 0x2000;
constexpr int32_t rivalry_asset = 1, shot_delay_asset = 2, weapon_asset = 12, challenge_targets_asset = 17,
                  boss_targets_asset = 18;
constexpr uint8_t no_node = 255;
// The balloon bit asks for one round of weapon decisions and is cleared after it. The decided bit
// limits the liftoff roll to one per boost, and the liftoff bit keeps A released.
constexpr uint8_t flag_balloon = 1, flag_liftoff_decided = 2, flag_liftoff = 4;

bool is_human(const uint8_t* rdram, uint32_t racer) { return read_s16(rdram, racer + rd::player_index) != -1; }

void or_u32(uint8_t* rdram, uint32_t address, uint32_t bits) {
    write_u32(rdram, address, read_u32(rdram, address) | bits);
}

// chance = lo + ((hi - lo) x n) / 7 for the racer with 7 - n computer racers ahead.
int32_t interpolated(const uint8_t* rdram, uint32_t table, uint32_t field, int32_t n) {
    // The two ends sit in neighbouring bytes, lo for n = 0 and hi for n = 7. With lo 20, hi 90 and
    // n 4 the result is 20 + 280 / 7 = 60. The multiplication comes before the division, so the
    // truncation happens once.
    const int32_t lo = read_s8(rdram, table + field), hi = read_s8(rdram, table + field + 1);
    return lo + mips::mul32(hi - lo, n) / 7;
}

// Each call draws a random number, so the order of conditions around a roll decides whether the
// random sequence advances.
bool roll(uint8_t* rdram, recomp_context* ctx, int32_t chance) {
    return recomp::call<int32_t>(roll_percent_chance, rdram, ctx, chance) != 0;
}

// The weapon id the AI reads for the held balloon: three bytes per kind in the weapon
// table, where the items read ten per kind. The AI's tuning rests on this reading.
int32_t weapon_id(uint8_t* rdram, recomp_context* ctx, uint32_t racer) {
    const int32_t kind = read_s8(rdram, racer + rd::weapon_kind), level = read_s8(rdram, racer + rd::weapon_level);
    // The table is read with three bytes per kind, for levels 0 to 2; level 3 would land on the
    // first byte of the next kind. Kind 2 at level 1 reads byte 7.
    if (level >= 3) {
        return kind;
    }
    const uint32_t table = recomp::call<uint32_t>(get_misc_asset, rdram, ctx, weapon_asset);
    return read_s8(rdram, table + static_cast<uint32_t>(kind * 3 + level));
}

// Raises both ends of a chance pair, the lo and hi that interpolated() reads, each by its own step
// byte. The sum is stored without a limit, so the caller has to cap it afterwards.
void add_step(uint8_t* rdram, uint32_t table, uint32_t chance, uint32_t step) {
    for (uint32_t i = 0; i < 2; ++i) {
        write_u8(rdram, table + chance + i,
                 static_cast<uint8_t>(read_u8(rdram, table + chance + i) + read_u8(rdram, table + step + i)));
    }
}

// Control points for one spline segment. The racer is between entries 1 and 2, the gate behind and
// the gate ahead; entries 0 and 3 shape the curve at its ends. The lane arrays are filled only
// when gather() is asked for lane bytes.
struct Course {
    float x[4], y[4], z[4];
    float lane_a[4], lane_b[4];
};

// The four gates from next_checkpoint - 2, offset across and above by (a, b) gate
// half-widths: the racer's lane bytes when `lane` is set, else the given offsets.
void gather(uint8_t* rdram, recomp_context* ctx, uint32_t racer, int32_t n, bool lane, float off_a, float off_b,
            Course& c) {
    // Starts two gates back so that next_checkpoint lands in entry 2. On a course of 20 gates with
    // next_checkpoint 1, the index is -1, wraps to 19, and the gates are 19, 0, 1 and 2.
    int32_t i = read_s8(rdram, racer + rd::next_checkpoint) - 2;
    if (i < 0) {
        i += n;
    } else if (i >= n) {
        i -= n;
    }
    // The racer's route choice goes into each gate lookup, so all four control points follow the
    // same branch setting.
    const uint32_t alt = read_u8(rdram, racer + rd::alt_route);
    const uint32_t lane_index = static_cast<uint32_t>(read_s8(rdram, racer + rd::ai_route_byte));
    for (int32_t k = 0; k < 4; ++k) {
        const uint32_t node = recomp::call<uint32_t>(find_next_checkpoint_node, rdram, ctx, i, alt);
        const float x = read_f32(rdram, node + cp::x), y = read_f32(rdram, node + cp::x + 4),
                    z = read_f32(rdram, node + cp::x + 8);
        const float scale = read_f32(rdram, node + cp::scale), nx = read_f32(rdram, node + cp::normal_x),
                    nz = read_f32(rdram, node + cp::normal_x + 8);
        float a = off_a, b = off_b;
        // Lane bytes are read per gate, so the sideways position can change from gate to gate,
        // while given offsets stay the same for all four.
        if (lane) {
            a = static_cast<float>(read_s8(rdram, node + cp::ai_values_a + lane_index));
            b = static_cast<float>(read_s8(rdram, node + cp::ai_values_b + lane_index));
            c.lane_a[k] = a;
            c.lane_b[k] = b;
        }
        // (nz, -nx) is the gate normal turned a quarter in the ground plane, so a moves the point
        // sideways through the gate and b moves it straight up. With normal (0, 0, 1), scale 2 and
        // a = 30 the point shifts by 60 along x.
        c.x[k] = (scale * nz) * a + x;
        c.y[k] = scale * b + y;
        c.z[k] = (scale * -nx) * a + z;
        if (++i == n) {
            i = 0;
        }
    }
}

// Turns checkpoint_fraction into the spline parameter from the gate behind (0) to the gate ahead
// (1); a fraction of 0.25 gives 0.75. The clamp keeps the evaluation inside the segment when the
// fraction leaves 0 to 1.
float path_fraction(const uint8_t* rdram, uint32_t racer) {
    const float u = static_cast<float>(1.0 - static_cast<double>(read_f32(rdram, racer + rd::checkpoint_fraction)));
    return std::clamp(u, 0.0f, 1.0f);
}

// The spline routines take addresses in game memory, so each row of four host floats is copied
// there before they are called.
void write_values(uint8_t* rdram, uint32_t address, const float (&v)[4]) {
    for (uint32_t k = 0; k < 4; ++k) {
        write_f32(rdram, address + 4 * k, v[k]);
    }
}

} // namespace

// (chance) -> 1 when rand_range(0, 99) is below it.
RECOMP_FUNC void roll_percent_chance(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("roll_percent_chance", game::vram::roll_percent_chance);
    const int32_t chance = arg<int32_t>(ctx, 0);
    // A chance of 30 passes for the results 0 to 29; 0 or less never passes and 100 always does.
    set_result(ctx, recomp::call<int32_t>(rand_range, rdram, ctx, 0, 99) < chance ? 1 : 0);
}

// (object or 0, racer data, rate): the chances learn from what the watched human does;
// object 0 resets the watch at a racer set-up.
RECOMP_FUNC void increment_ai_behaviour_chances(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("increment_ai_behaviour_chances", game::vram::increment_ai_behaviour_chances);
    const uint32_t object = arg<uint32_t>(ctx, 0), racer = arg<uint32_t>(ctx, 1);
    const int32_t rate = arg<int32_t>(ctx, 2);
    // Returns before the racer data or the table is touched, so a reset changes the three watch
    // values and leaves the learned chances alone.
    if (object == 0) {
        write_s8(rdram, ai_learn_liftoff_ticks, 0);
        write_s8(rdram, ai_learn_boost_seen, 0);
        write_s8(rdram, ai_learn_weapon_level, 0);
        return;
    }
    const uint32_t table = recomp::call<uint32_t>(aitable_get, rdram, ctx);
    // With no boost running, the ticks gathered during the last one are judged: more than 20 with
    // A released counts as a liftoff. At rate 2 that takes 11 frames. Both watch values are then
    // cleared for the next boost.
    if (read_s8(rdram, racer + rd::boost_timer) == 0) {
        if (read_s8(rdram, ai_learn_liftoff_ticks) > 20) {
            add_step(rdram, table, at::liftoff_chance, at::liftoff_step);
        }
        write_s8(rdram, ai_learn_boost_seen, 0);
        write_s8(rdram, ai_learn_liftoff_ticks, 0);
    } else {
        // The seen mark makes one boost add one step, however many frames it lasts.
        if (read_s8(rdram, ai_learn_boost_seen) == 0) {
            add_step(rdram, table, at::boost_chance, at::boost_step);
            write_s8(rdram, ai_learn_boost_seen, 1);
        }
        if ((read_u32(rdram, racer_buttons_held) & button_a) == 0) {
            write_s8(rdram, ai_learn_liftoff_ticks, static_cast<int8_t>(read_s8(rdram, ai_learn_liftoff_ticks) + rate));
        }
    }
    // An upgrade is recognised as a level higher than the one remembered from the previous call,
    // so going from 0 to 1 adds a step and staying at 1 adds none. Holding no weapon resets the
    // memory to 0.
    const int8_t level = read_s8(rdram, racer + rd::weapon_level);
    if (read_s8(rdram, racer + rd::weapon_count) == 0) {
        write_s8(rdram, ai_learn_weapon_level, 0);
    } else {
        if (level > read_s8(rdram, ai_learn_weapon_level)) {
            add_step(rdram, table, at::upgrade_chance, at::upgrade_step);
        }
        write_s8(rdram, ai_learn_weapon_level, level);
    }
    const uint32_t weapons = recomp::call<uint32_t>(get_misc_asset, rdram, ctx, weapon_asset);
    // A shot shows as Z being released with a weapon in hand. Only a weapon of class 1, fired
    // forward, raises the fire chance.
    if ((read_u32(rdram, racer_buttons_released) & button_z) != 0 && read_s8(rdram, racer + rd::weapon_count) != 0) {
        const int32_t kind = read_s8(rdram, racer + rd::weapon_kind);
        // The same lookup as weapon_id(), on the table already fetched above.
        const int32_t id = level < 3 ? read_s8(rdram, weapons + static_cast<uint32_t>(kind * 3 + level)) : kind;
        if (read_s8(rdram, weapon_classes + static_cast<uint32_t>(id)) == 1) {
            add_step(rdram, table, at::fire_chance, at::fire_step);
        }
    }
    // A sum above 100, or one that wrapped negative, ends at 100.
    for (uint32_t i = 0; i < 2; ++i) {
        for (const uint32_t chance : {at::upgrade_chance, at::liftoff_chance, at::boost_chance, at::fire_chance}) {
            // The byte is read signed and then compared as unsigned, so one test covers both
            // cases: a stored 130 reads as -126, which becomes a huge unsigned number.
            if (static_cast<uint32_t>(static_cast<int32_t>(read_s8(rdram, table + chance + i))) >= 101) {
                write_u8(rdram, table + chance + i, 100);
            }
        }
    }
}

// (object, racer data, rate): the inputs of this frame by the level's race type, then
// the stuck-and-reverse logic and the stick clamps.
RECOMP_FUNC void racer_AI_pathing_inputs(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("racer_AI_pathing_inputs", game::vram::racer_AI_pathing_inputs);
    const uint32_t object = arg<uint32_t>(ctx, 0), racer = arg<uint32_t>(ctx, 1);
    const int32_t rate = arg<int32_t>(ctx, 2);
    const int32_t type = recomp::call<int32_t>(level_type, rdram, ctx);
    // The chosen routine fills the button and stick globals first. Everything after this block
    // edits those values, so it has to run afterwards.
    if (type == 64 || type == 65) {
        recomp::call(racer_ai_challenge, rdram, ctx, object, racer, rate);
    } else if (type == 66) {
        recomp::call(racer_ai_eggs, rdram, ctx, object, racer, rate);
    } else {
        recomp::call(func_80045C48, rdram, ctx, object, racer, rate);
    }
    const float forward = read_f32(rdram, racer + rd::forward_speed);
    // Forward motion has a negative sign here. The cooldown runs down only while the racer really
    // moves ahead and is not backing out, so it cannot expire while the racer stands against an
    // obstacle.
    if (read_s8(rdram, racer + rd::ai_reverse_timer) == 0 && forward < -0.5f) {
        const int8_t cooldown = static_cast<int8_t>(read_s8(rdram, racer + rd::ai_stuck_cooldown) - rate);
        write_s8(rdram, racer + rd::ai_stuck_cooldown, cooldown < 0 ? int8_t{0} : cooldown);
    }
    const int8_t reverse = read_s8(rdram, racer + rd::ai_reverse_timer);
    bool counted = false;
    // Time counts as stuck when the racer moves ahead slower than 1 with ground contact, after the
    // countdown and the start phase, and with neither a reversal nor a cooldown running. Standing
    // on the grid therefore never builds up stuck time.
    if (forward > -1.0f && reverse == 0 && read_s32(rdram, racer_countdown) == 0 &&
        read_f32(rdram, racer_post_start_timer) == 0.0f && read_s8(rdram, racer + rd::ground_contacts) != 0 &&
        read_s8(rdram, racer + rd::ai_stuck_cooldown) == 0) {
        counted = true;
        const int8_t stuck = static_cast<int8_t>(read_s8(rdram, racer + rd::ai_stuck_time) + rate);
        write_s8(rdram, racer + rd::ai_stuck_time, stuck);
        // More than 60 ticks, 31 frames at rate 2, starts 60 ticks of reversing. The cooldown of
        // 120 then blocks a new count until the racer has driven forward for that long.
        if (stuck > 60) {
            write_s8(rdram, racer + rd::ai_stuck_time, 0);
            write_s8(rdram, racer + rd::ai_reverse_timer, 60);
            write_s8(rdram, racer + rd::ai_stuck_cooldown, 120);
            // Outside the types with bit 64 the racer moves to the next lane, 3 wrapping to 0, so
            // that it does not return along the same line. In types 64 and 65 the target node is
            // fetched again from its stored index, unless that index is 255.
            if ((type & 64) == 0) {
                write_s8(rdram, racer + rd::ai_route_byte,
                         static_cast<int8_t>((read_s8(rdram, racer + rd::ai_route_byte) + 1) & 3));
            } else if ((type == 64 || type == 65) && read_u8(rdram, racer + rd::ai_target_index) != no_node) {
                write_u32(rdram, racer + rd::ai_target_node,
                          recomp::call<uint32_t>(ainode_get, rdram, ctx,
                                                 int32_t{read_u8(rdram, racer + rd::ai_target_index)}));
            }
        }
    }
    // A frame that did not count as stuck resets the stuck time, so the 60 ticks must be unbroken.
    // The frame that starts a reversal did count, which keeps this block from overwriting the new
    // timer with the old value read into reverse.
    if (!counted) {
        const int8_t left = static_cast<int8_t>(reverse - rate);
        write_s8(rdram, racer + rd::ai_reverse_timer, left < 0 ? int8_t{0} : left);
        write_s8(rdram, racer + rd::ai_stuck_time, 0);
    }
    // While reversing, the pathing result is reworked: A gives way to B, the steering is mirrored
    // and the stick is pulled back to -50.
    if (read_s8(rdram, racer + rd::ai_reverse_timer) != 0) {
        write_u32(rdram, racer_buttons_held, (read_u32(rdram, racer_buttons_held) & ~button_a) | button_b);
        write_s32(rdram, racer_stick_x, -read_s32(rdram, racer_stick_x));
        write_s32(rdram, racer_stick_y, -50);
    }
    // The pathing code sums unbounded steering terms, so the limit of 75 either way is applied
    // last, after any mirroring.
    write_s32(rdram, racer_stick_x, std::clamp(read_s32(rdram, racer_stick_x), -75, 75));
    write_s32(rdram, racer_stick_y, std::clamp(read_s32(rdram, racer_stick_y), -75, 75));
}

// (object, racer data, rate): course following in ordinary races.
RECOMP_FUNC void func_80045C48(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("func_80045C48", game::vram::func_80045C48);
    const uint32_t object = arg<uint32_t>(ctx, 0), racer = arg<uint32_t>(ctx, 1);
    const int32_t rate = arg<int32_t>(ctx, 2);
    // Buttons are later added with OR and the globals are shared between racers, so leftovers from
    // an earlier racer or frame must be cleared first.
    for (const uint32_t input :
         {racer_buttons_held, racer_buttons_pressed, racer_buttons_released, racer_stick_x, racer_stick_y}) {
        write_u32(rdram, input, 0);
    }
    const int32_t n = recomp::call<int32_t>(get_checkpoint_count, rdram, ctx);
    // Without gates there is no spline to follow; the racer gets a constant steer of 25 with no
    // button held, and the tactical layer is skipped.
    if (n == 0) {
        write_s32(rdram, racer_stick_x, 25);
        return;
    }
    // A nonzero action means the racer follows its own track offsets instead of the lane bytes.
    // The first gather then uses the course centre to measure the direction, and a second one
    // further down applies the offsets for the aim point.
    const bool own_offsets = read_u8(rdram, racer + rd::ai_action) != 0;
    Course c{};
    gather(rdram, ctx, racer, n, !own_offsets, 0.0f, 0.0f, c);
    float u = path_fraction(rdram, racer);
    // Records where the lane lies at this point, truncated to whole units, so that an action
    // starting later continues from there. Lane bytes 10 and 30 at u = 0.5 give 20.
    if (!own_offsets) {
        write_s16(rdram, racer + rd::track_offset_x,
                  static_cast<int16_t>(do_trunc_w_s(c.lane_a[1] + (c.lane_a[2] - c.lane_a[1]) * u)));
        write_s16(rdram, racer + rd::track_offset_y,
                  static_cast<int16_t>(do_trunc_w_s(c.lane_b[1] + (c.lane_b[2] - c.lane_b[1]) * u)));
    }
    // Room for three rows of four floats and the three derivative values, 60 bytes in all.
    const recomp::StackFrame frame(ctx, 3 * 16 + 3 * 4);
    const uint32_t xs = frame.address(0), ys = frame.address(16), zs = frame.address(32), dout = frame.address(48);
    write_values(rdram, xs, c.x);
    write_values(rdram, ys, c.y);
    write_values(rdram, zs, c.z);
    game::objects::Vec3 d{recomp::call<float>(catmull_rom_derivative, rdram, ctx, xs, 0, u),
                          recomp::call<float>(catmull_rom_derivative, rdram, ctx, ys, 0, u),
                          recomp::call<float>(catmull_rom_derivative, rdram, ctx, zs, 0, u)};
    // The tangent is scaled to length 100 to match the fixed 100 in the pitch below. A zero
    // tangent is left as it is, which avoids a division by zero.
    if (const float len = game::objects::length_of(rdram, ctx, d); len != 0.0f) {
        d = d * (100.0f / len);
    }
    // Angles use 0x10000 for a full turn. The half turn of 0x8000 brings the direction into the
    // convention of heading, with which it is compared below.
    const int32_t yaw = (recomp::call<int32_t>(arctan2_f, rdram, ctx, d.x, d.z) - 0x8000) & 0xFFFF;
    const int32_t pitch = recomp::call<int32_t>(arctan2_f, rdram, ctx, d.y, 100.0f) & 0xFFFF;
    // The old angles must be saved before the new ones are written, because their difference is
    // how far the course turned since the last frame.
    write_s16(rdram, racer + rd::ai_path_yaw_prev, read_s16(rdram, racer + rd::ai_path_yaw));
    write_s16(rdram, racer + rd::ai_path_pitch_prev, read_s16(rdram, racer + rd::ai_path_pitch));
    write_s16(rdram, racer + rd::ai_path_yaw, static_cast<int16_t>(yaw));
    write_s16(rdram, racer + rd::ai_path_pitch, static_cast<int16_t>(pitch));
    // wrap_angle takes the short way round. From 0xFF00 to 0x0100 the raw difference is -0xFE00,
    // which wraps to 0x200; shifted by 3 and negated, that gives a stick value of -64.
    const int32_t dy = wrap_angle(yaw - read_u16(rdram, racer + rd::ai_path_yaw_prev));
    const int32_t dp = wrap_angle(pitch - read_u16(rdram, racer + rd::ai_path_pitch_prev));
    int32_t stick_x = -(dy >> 3), stick_y = -(dp >> 3);
    // 0x3000 is 67.5 degrees. A racer facing further than that from the course direction aims from
    // the next gate itself, u = 1, instead of from its current place along the curve.
    const int32_t e = wrap_angle(yaw - read_u16(rdram, racer + rd::heading));
    const bool off_line = e > 0x3000 || e < -0x3000;
    u = off_line ? 1.0f : path_fraction(rdram, racer);
    if (own_offsets) {
        gather(rdram, ctx, racer, n, false, static_cast<float>(read_s16(rdram, racer + rd::track_offset_x)),
               static_cast<float>(read_s16(rdram, racer + rd::track_offset_y)), c);
        write_values(rdram, xs, c.x);
        write_values(rdram, ys, c.y);
        write_values(rdram, zs, c.z);
    }
    // Each call returns one coordinate of the point and stores the matching derivative in its own
    // slot at dout, so dout can be read only after all three.
    game::objects::Vec3 p{recomp::call<float>(cubic_spline_interpolation, rdram, ctx, xs, 0, u, dout),
                          recomp::call<float>(cubic_spline_interpolation, rdram, ctx, ys, 0, u, dout + 4),
                          recomp::call<float>(cubic_spline_interpolation, rdram, ctx, zs, 0, u, dout + 8)};
    game::objects::Vec3 dd = game::objects::read_vec3(rdram, dout);
    // The aim point lies 500 units along the tangent beyond the spline point, which makes the
    // steering look ahead instead of chasing the nearest spot.
    if (const float len = game::objects::length_of(rdram, ctx, dd); len != 0.0f) {
        dd = dd * (500.0f / len);
    }
    const game::objects::Vec3 t = p + dd - game::objects::position_of(rdram, object);
    const int32_t tyaw = (recomp::call<int32_t>(arctan2_f, rdram, ctx, t.x, t.z) - 0x8000) & 0xFFFF;
    const int32_t tpitch = recomp::call<int32_t>(arctan2_f, rdram, ctx, t.y, 500.0f);
    // Both errors are current angle minus wanted angle, wrapped to the short way round.
    const int32_t a = -wrap_angle(tyaw - read_u16(rdram, racer + rd::heading));
    const int32_t v = -wrap_angle(tpitch - read_u16(rdram, object + game::records::obj_transform::x_rotation));
    // The vehicle decides how strongly the aim error is added to the turn of the course; a smaller
    // shift steers harder. An error of 0x400 adds 64 with a shift of 4, 32 with 5 and 16 with 6.
    switch (read_s8(rdram, racer + rd::vehicle)) {
    case 1:
        // Vehicle 1 also has its heading turned directly by half of the error each frame, besides
        // the stick, except while stunt_half_done is set.
        if (read_s8(rdram, racer + rd::stunt_half_done) == 0) {
            write_s16(rdram, racer + rd::heading,
                      static_cast<int16_t>(read_s16(rdram, racer + rd::heading) - (a >> 1)));
        }
        stick_y = 0;
        stick_x += a >> 5;
        break;
    case 2:
        stick_x += a >> 6;
        stick_y += v >> 6;
        break;
    case 4:
        // Vehicle 4 gets no aim correction: stick_x stays at the turn of the course alone.
        stick_y = 0;
        break;
    case 5:
        stick_x += a >> 4;
        stick_y = 0;
        break;
    case 7:
        stick_x += a >> 4;
        stick_y += v >> 4;
        break;
    default:
        stick_x += a >> 5;
        stick_y += v >> 5;
        break;
    }
    write_s32(rdram, racer_stick_x, stick_x);
    write_s32(rdram, racer_stick_y, stick_y);
    // Runs after the sticks are stored because it can change them and the buttons. The lane,
    // action and offsets it picks are used by the next frame's gather.
    recomp::call(func_80042D20, rdram, ctx, object, racer, rate);
}

// (object, racer data, rate): the tactical layer, adding to this frame's inputs.
RECOMP_FUNC void func_80042D20(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("func_80042D20", game::vram::func_80042D20);
    const uint32_t object = arg<uint32_t>(ctx, 0), racer = arg<uint32_t>(ctx, 1);
    const int32_t rate = arg<int32_t>(ctx, 2);
    // Kept so that the lane can be put back at the end while the racer is reversing.
    const int8_t lane_before = read_s8(rdram, racer + rd::ai_route_byte);
    const uint32_t rivalry = recomp::call<uint32_t>(get_misc_asset, rdram, ctx, rivalry_asset);
    const uint32_t delays = recomp::call<uint32_t>(get_misc_asset, rdram, ctx, shot_delay_asset);
    const uint32_t header = recomp::call<uint32_t>(level_header, rdram, ctx);
    const recomp::StackFrame frame(ctx, 16);
    const uint32_t count_at = frame.address(0), ahead_at = frame.address(4), behind_at = frame.address(8);
    const uint32_t list = recomp::call<uint32_t>(get_racer_objects_by_position, rdram, ctx, count_at);
    const int32_t count = read_s32(rdram, count_at);
    const uint32_t table = recomp::call<uint32_t>(aitable_get, rdram, ctx);

    const int16_t timer = read_s16(rdram, racer + rd::ai_action_timer);
    // A step can pass zero: 1 at rate 2 becomes -1, which the zero test further down does not
    // match. The next frame turns it into 0, and the decision falls then.
    write_s16(rdram, racer + rd::ai_action_timer, timer >= 1 ? static_cast<int16_t>(timer - rate) : int16_t{0});
    // Once the finish timer runs, the racer just holds A on top of its steering and makes no
    // tactical choices.
    if (recomp::call<int32_t>(race_finish_timer, rdram, ctx) != 0) {
        or_u32(rdram, racer_buttons_held, button_a);
        return;
    }
    // The list is in race order, so num_ai at the moment this racer is found is the number of
    // computer racers in front of it. For the order human, computer, computer, this racer: me is
    // 3, ahead is 2 and first_human is 0.
    int32_t me = 0, num_ai = 0, ahead = 0, first_human = -1;
    for (int32_t i = 0; i < count; ++i) {
        const uint32_t other = racer_of(rdram, read_u32(rdram, list + 4 * static_cast<uint32_t>(i)));
        if (other == racer) {
            me = i;
            ahead = num_ai;
        }
        if (!is_human(rdram, other)) {
            ++num_ai;
        } else if (first_human < 0) {
            first_human = i;
        }
    }
    // `ahead` counted the computer racers before this one, itself excluded.
    if (first_human < 0) {
        first_human = 0;
    }
    // No computer racer in the list means no tactics; the steering from the pathing stays and no
    // button is added.
    if (num_ai == 0) {
        return;
    }
    const int32_t boss = recomp::call<int32_t>(func_80023568, rdram, ctx);
    const auto at_place = [&](int32_t i) { return read_u32(rdram, list + 4 * static_cast<uint32_t>(i)); };
    const game::objects::Vec3 here = game::objects::position_of(rdram, object);
    if (read_s32(rdram, racer_countdown) == 0 && read_s8(rdram, racer + rd::vehicle) != 4) {
        // Places count from 0, so a larger me means places were lost. The racer next to this one
        // in the order is taken as the one that passed or was passed, and voices play only if it
        // is a human.
        const int32_t last = read_u8(rdram, racer + rd::ai_last_position);
        if (last < me) {
            if (me - 1 >= 0 && me - 1 < count && is_human(rdram, racer_of(rdram, at_place(me - 1)))) {
                if (boss == 0) {
                    recomp::call(play_random_character_voice, rdram, ctx, object, 0x1C2, 8, 3);
                } else {
                    recomp::call(racer_boss_sound_spatial, rdram, ctx, here.x, here.y, here.z, 5);
                }
                recomp::call(play_random_character_voice, rdram, ctx, at_place(me - 1), 0x162, 8, 2);
            }
        } else if (me < last) {
            if (me + 1 < count && is_human(rdram, racer_of(rdram, at_place(me + 1)))) {
                recomp::call(play_random_character_voice, rdram, ctx, at_place(me + 1), 0x1C2, 8, 2);
                if (boss == 0) {
                    recomp::call(play_random_character_voice, rdram, ctx, object, 0x162, 8, 3);
                } else {
                    recomp::call(racer_boss_sound_spatial, rdram, ctx, here.x, here.y, here.z, 3);
                }
            }
        }
    }
    // Stored after the comparison above, so one change of place is reported once.
    write_u8(rdram, racer + rd::ai_last_position, static_cast<uint8_t>(me));
    // Zeroed so that both distances have a defined value whatever the search finds.
    write_f32(rdram, ahead_at, 0.0f);
    write_f32(rdram, behind_at, 0.0f);
    const uint32_t ahead_object =
        recomp::call<uint32_t>(racer_find_nearest_opponent_relative, rdram, ctx, racer, 1, ahead_at);
    const uint32_t behind_object =
        recomp::call<uint32_t>(racer_find_nearest_opponent_relative, rdram, ctx, racer, -1, behind_at);
    const uint32_t ahead_racer = ahead_object == 0 ? 0 : racer_of(rdram, ahead_object);
    const uint32_t behind_racer = behind_object == 0 ? 0 : racer_of(rdram, behind_object);
    const float d_ahead = read_f32(rdram, ahead_at), d_behind = read_f32(rdram, behind_at);
    const int32_t c_me = read_s8(rdram, racer + rd::character_id);
    const int32_t c_ahead = ahead_racer == 0 ? 0 : read_s8(rdram, ahead_racer + rd::character_id);

    // With seven or more computer racers, in a trophy race, against a boss or in the challenge,
    // the skill is a per-character byte of the level header, rewritten each frame. Otherwise it is
    // drawn once, on the frame when the countdown reads 100, and kept.
    bool fixed_skill = num_ai >= 7;
    fixed_skill = fixed_skill || recomp::call<int32_t>(get_trophy_race_world_id, rdram, ctx) != 0;
    fixed_skill = fixed_skill || boss != 0;
    fixed_skill = fixed_skill || recomp::call<int32_t>(is_dav_challenge, rdram, ctx) != 0;
    if (fixed_skill) {
        // Character 3 reads offset 0x19 in a trophy race and 0x0F elsewhere.
        const uint32_t row = recomp::call<int32_t>(get_trophy_race_world_id, rdram, ctx) != 0 ? 0x16 : 0x0C;
        write_s8(rdram, racer + rd::ai_start_skill, read_s8(rdram, header + row + static_cast<uint32_t>(c_me)));
    } else if (read_s32(rdram, racer_countdown) == 100) {
        write_s8(rdram, racer + rd::ai_start_skill,
                 static_cast<int8_t>(recomp::call<int32_t>(rand_range, rdram, ctx, 0, 2)));
    }
    const float post_start = read_f32(rdram, racer_post_start_timer);
    if (post_start != 0.0f) {
        write_s8(rdram, racer + rd::ai_route_byte,
                 read_s8(rdram, start_lanes + static_cast<uint32_t>(read_s16(rdram, racer + rd::display_position))));
    }
    // The skill sets how long A is held back as the post-start timer falls. Skill 2 gives 0, so A
    // is down with the timer at 300; skill 5 gives 12, so A waits until it has dropped to 288.
    if (static_cast<float>(4 * (read_s8(rdram, racer + rd::ai_start_skill) - 2)) <= 300.0f - post_start) {
        or_u32(rdram, racer_buttons_held, button_a);
    }
    // Read before the balloon decisions can change the weapon's kind or level, so those decisions
    // still go by the weapon as it was at the start of the frame.
    const int32_t cls = read_s8(rdram, weapon_classes + static_cast<uint32_t>(weapon_id(rdram, ctx, racer)));
    // The computer racer in front gets 7 and so the hi end of each chance; one with seven others
    // ahead gets 0 and the lo end.
    const int32_t n = 7 - ahead;
    const int32_t upgrade_chance = interpolated(rdram, table, at::upgrade_chance, n);
    const int32_t fire_chance = interpolated(rdram, table, at::fire_chance, n);
    const int32_t liftoff_chance = interpolated(rdram, table, at::liftoff_chance, n);
    const int32_t boost_chance = interpolated(rdram, table, at::boost_chance, n);

    uint8_t flags = read_u8(rdram, racer + rd::ai_flags);
    if ((flags & flag_balloon) != 0) {
        if (read_s8(rdram, racer + rd::particle_timer) == 0) {
            if (read_s8(rdram, racer + rd::weapon_level) == 0 && roll(rdram, ctx, upgrade_chance)) {
                write_s8(rdram, racer + rd::weapon_level,
                         static_cast<int8_t>(read_s8(rdram, racer + rd::weapon_level) + 1));
            }
            // The weapon becomes kind 0 only when a human leads and fewer than three computer
            // racers are ahead, and only if the boost roll passes.
            if (first_human == 0 && ahead < 3 && roll(rdram, ctx, boost_chance)) {
                write_s8(rdram, racer + rd::weapon_kind, 0);
            }
        }
        // Class 4 is used straight away, by reporting Z as released, unless a boost is already
        // running.
        if (read_s8(rdram, racer + rd::boost_timer) == 0 && cls == 4 && roll(rdram, ctx, boost_chance)) {
            or_u32(rdram, racer_buttons_released, button_z);
        }
        if (read_s8(rdram, racer + rd::weapon_count) != 0 && (cls == 1 || cls == 2)) {
            // Forward weapons look at the racer ahead, backward ones at the racer behind. Against
            // another computer racer no roll is needed, but a human must be in the first four
            // places; otherwise the fire roll must pass with a human first or second.
            const uint32_t mark = cls == 1 ? ahead_racer : behind_racer;
            const bool plan = mark != 0 && !is_human(rdram, mark) ? first_human <= 3
                                                                  : roll(rdram, ctx, fire_chance) && first_human <= 1;
            if (plan) {
                // The delay is a per-character byte times 60, so 3 means 180 ticks. Until it runs
                // out, action 4 or 5 lines the racer up with its mark; a delay of 0 fires in this
                // same frame.
                write_s16(rdram, racer + rd::ai_action_timer,
                          static_cast<int16_t>(read_s8(rdram, delays + static_cast<uint32_t>(c_me)) * 60));
                write_u8(rdram, racer + rd::ai_action, cls == 1 ? 4 : 5);
            }
        }
        flags = static_cast<uint8_t>(read_u8(rdram, racer + rd::ai_flags) & ~flag_balloon);
        write_u8(rdram, racer + rd::ai_flags, flags);
    }
    // The end of the boost allows a new roll for the next one. The liftoff bit outlasts the boost
    // until the forward speed has fallen below 12, so the racer keeps coasting while it is still
    // fast.
    if (read_s8(rdram, racer + rd::boost_timer) == 0) {
        flags &= static_cast<uint8_t>(~flag_liftoff_decided);
        if (read_f32(rdram, racer + rd::forward_speed) > -12.0f) {
            flags &= static_cast<uint8_t>(~flag_liftoff);
        }
    } else if ((flags & flag_liftoff_decided) == 0) {
        if (roll(rdram, ctx, liftoff_chance)) {
            flags |= flag_liftoff;
        }
        flags |= flag_liftoff_decided;
    }
    write_u8(rdram, racer + rd::ai_flags, flags);
    // Has to come after the start logic above, which sets A.
    if ((flags & flag_liftoff) != 0) {
        write_u32(rdram, racer_buttons_held, read_u32(rdram, racer_buttons_held) & ~button_a);
    }
    // The planned shot goes off when the timer reaches 0, and the action is cleared before a new
    // one is considered.
    if (read_s16(rdram, racer + rd::ai_action_timer) == 0) {
        const uint8_t action = read_u8(rdram, racer + rd::ai_action);
        if (action == 4 || action == 5) {
            or_u32(rdram, racer_buttons_released, button_z);
        }
        write_u8(rdram, racer + rd::ai_action, 0);
        // Shadows a human less than 200 behind if this is not the first computer racer, a human is
        // in the top three and the rivalry with the racer ahead is below 5. The rivalry table has
        // ten bytes per character: character 2 behind character 7 reads byte 27.
        if (behind_racer != 0 && is_human(rdram, behind_racer) && d_behind < 200.0f && ahead != 0 && first_human < 3 &&
            read_s8(rdram, rivalry + static_cast<uint32_t>(c_me * 10 + c_ahead)) < 5) {
            write_u8(rdram, racer + rd::ai_action, 5);
        }
        // During the start phase the lane from start_lanes stays in force; afterwards a new lane
        // is picked at each decision.
        if (read_f32(rdram, racer_post_start_timer) == 0.0f) {
            int8_t lane = read_s8(rdram, lanes_by_ahead + static_cast<uint32_t>(ahead));
            if (roll(rdram, ctx, boost_chance)) {
                --lane;
            }
            write_s8(rdram, racer + rd::ai_route_byte, lane);
        }
        // Leaves 300 ticks until the next decision, unless a balloon plan sets its own delay
        // first.
        write_s16(rdram, racer + rd::ai_action_timer, 300);
    }
    // The first computer racer takes lane 1 when someone is close behind. A was already removed
    // from this frame's buttons, so clearing the liftoff bit shows from the next frame; the
    // decided bit stays set, which prevents another roll during the same boost.
    if (ahead == 0 && behind_racer != 0 && static_cast<double>(d_behind) < read_f64(rdram, leader_guard_distance)) {
        write_s8(rdram, racer + rd::ai_route_byte, 1);
        write_u8(rdram, racer + rd::ai_flags,
                 static_cast<uint8_t>(read_u8(rdram, racer + rd::ai_flags) & ~flag_liftoff));
    }
    if (read_s32(rdram, racer_countdown) == 0) {
        const auto transform = [&](uint32_t field, uint32_t a, uint32_t b, uint32_t c) {
            const double v = read_f32(rdram, table + field);
            const float inner = static_cast<float>((read_f64(rdram, a) * v + read_f64(rdram, b)) / read_f64(rdram, c));
            return recomp::call<float>(sqrtf_recomp, rdram, ctx, inner);
        };
        const float s_first = transform(at::speed_first, speed_first_a, speed_first_b, speed_first_c);
        const float s_last = transform(at::speed_last, speed_last_a, speed_last_b, speed_last_c);
        // n = 7 gives s_first and n = 0 gives s_last, so target speeds spread evenly over the
        // computer field.
        float s = s_last + ((s_first - s_last) / 7.0f) * static_cast<float>(n);
        const int8_t lane = read_s8(rdram, racer + rd::ai_route_byte);
        if (lane >= 2) {
            s = static_cast<float>(read_f64(rdram, lane_speed) * (lane - 1) + s);
        }
        // Squares the speed, reversing the shape of the square root above, to get back to a banana
        // value.
        write_f32(
            rdram, racer + rd::ai_bananas,
            static_cast<float>((read_f64(rdram, bananas_p) * static_cast<double>(s * s) - read_f64(rdram, bananas_q)) /
                               read_f64(rdram, bananas_r)));
    }
    // Comes after the target was computed, so this frame's value still contains the bonus for lane
    // 3.
    if (ahead_racer != 0 && read_s8(rdram, racer + rd::ai_route_byte) == 3 &&
        static_cast<double>(d_ahead) > read_f64(rdram, outer_lane_gap)) {
        write_s8(rdram, racer + rd::ai_route_byte, 2);
    }
    switch (read_u8(rdram, racer + rd::ai_action)) {
    case 0:
        // Two computer racers in the same lane, both without an action and less than 100 apart,
        // would queue up, so the one behind moves one lane up, at most to 3.
        if (ahead_racer != 0 && !is_human(rdram, ahead_racer) && read_u8(rdram, ahead_racer + rd::ai_action) == 0 &&
            read_s8(rdram, ahead_racer + rd::ai_route_byte) == read_s8(rdram, racer + rd::ai_route_byte) &&
            d_ahead < 100.0f) {
            write_s8(rdram, racer + rd::ai_route_byte,
                     static_cast<int8_t>(std::min(read_s8(rdram, racer + rd::ai_route_byte) + 1, 3)));
        }
        break;
    case 4:
        // Copying the mark's sideways offset makes the next frame's aim point lie on the mark's
        // line, which lines up the shot.
        if (ahead_racer != 0) {
            write_s16(rdram, racer + rd::track_offset_x, read_s16(rdram, ahead_racer + rd::track_offset_x));
        }
        break;
    case 5:
        if (behind_racer != 0) {
            write_s16(rdram, racer + rd::track_offset_x, read_s16(rdram, behind_racer + rd::track_offset_x));
        }
        break;
    default:
        break;
    }
    const int32_t challenge = recomp::call<int32_t>(is_dav_challenge, rdram, ctx);
    // Overrides the lane, action and target chosen above, so it must follow them. The target comes
    // from a float table with entries counted from 1: value 2 reads the second float. A boss takes
    // precedence over the challenge.
    if (challenge != 0 || boss != 0) {
        write_s8(rdram, racer + rd::ai_route_byte, 0);
        write_u8(rdram, racer + rd::ai_action, 0);
        const uint32_t targets = recomp::call<uint32_t>(get_misc_asset, rdram, ctx,
                                                        boss != 0 ? boss_targets_asset : challenge_targets_asset);
        write_f32(rdram, racer + rd::ai_bananas,
                  read_f32(rdram, targets + 4 * static_cast<uint32_t>((boss != 0 ? boss : challenge) - 1)));
    }
    if (boss != 0) {
        // The countdown holds the boss timer at 900, so its phases start with the race. The
        // bonuses below do not pile up, because the target was freshly read from the table just
        // above.
        if (read_s32(rdram, racer_countdown) != 0) {
            write_s16(rdram, ai_boss_boost_timer, 900);
        } else {
            const int16_t left = static_cast<int16_t>(read_s16(rdram, ai_boss_boost_timer) - rate);
            write_s16(rdram, ai_boss_boost_timer, left);
            const float bananas = read_f32(rdram, racer + rd::ai_bananas);
            if (left < 0) {
                write_s16(rdram, ai_boss_boost_timer, 0);
                // With the timer used up, a boss in second place (me is 1) gets 2 extra, and only
                // while the gap ahead is large.
                if (me == 1 && static_cast<double>(d_ahead) > read_f64(rdram, boss_catch_up_gap)) {
                    write_f32(rdram, racer + rd::ai_bananas, static_cast<float>(bananas + 2.0));
                }
            } else {
                float v = bananas;
                // The first 180 ticks, from 900 down to 720, give 5 extra. After that, 10 extra
                // apply while the boss is second or the distance behind is under 200. The timer is
                // not negative here, so the cast keeps its value.
                if (static_cast<uint16_t>(left) > 720) {
                    v = static_cast<float>(bananas + 5.0);
                } else if (me == 1 || d_behind < 200.0f) {
                    v = static_cast<float>(bananas + 10.0);
                }
                if (v > bananas) {
                    write_f32(rdram, racer + rd::ai_bananas, v);
                }
            }
        }
        // A finished boss loses its boost and brakes. Clearing the stuck time keeps the stop from
        // building up into a reversal in racer_AI_pathing_inputs.
        if (read_s8(rdram, racer + rd::finished) != 0) {
            write_s8(rdram, racer + rd::boost_timer, 0);
            write_s8(rdram, racer + rd::ai_stuck_time, 0);
            write_u32(rdram, racer_buttons_held, (read_u32(rdram, racer_buttons_held) & ~button_a) | button_b);
            // Forward speed is negative, so a greater value means the boss has slowed past the
            // threshold; A then joins B and the steering is straightened.
            if (static_cast<double>(read_f32(rdram, racer + rd::forward_speed)) > read_f64(rdram, boss_finish_speed)) {
                or_u32(rdram, racer_buttons_held, button_a);
                write_s32(rdram, racer_stick_x, 0);
            }
        }
    }
    // While backing out, the lane chosen when the racer got stuck must hold, so this frame's lane
    // changes are undone.
    if (read_s8(rdram, racer + rd::ai_reverse_timer) != 0) {
        write_s8(rdram, racer + rd::ai_route_byte, lane_before);
    }
    // Last, so that offsets copied from another racer are also held within 64 to either side and
    // 40 up or down before the next gather uses them.
    write_s16(rdram, racer + rd::track_offset_x,
              static_cast<int16_t>(std::clamp<int32_t>(read_s16(rdram, racer + rd::track_offset_x), -64, 64)));
    write_s16(rdram, racer + rd::track_offset_y,
              static_cast<int16_t>(std::clamp<int32_t>(read_s16(rdram, racer + rd::track_offset_y), -40, 40)));
}
