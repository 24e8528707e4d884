// The car's controls and what the other drivers share of them: throttle and brake from
// the A and B buttons, the smoothed steering, the yaw target from the steering, the
// start boost and the top-speed factor, the easing of the visual rotation offsets, and
// the vehicle's orientation as vectors.
#include <cmath>
#include <cstdint>

#include "racer_internal.h"
#include "recomp/mips.h"

using recomp::arg;
using recomp::set_result;

namespace {

using namespace game::data::racers;
using namespace game::racers;
namespace tr = game::records::obj_transform;
using recomp::read_f32, recomp::read_f64, recomp::read_s16, recomp::read_s32, recomp::read_s8, recomp::read_u16,
    recomp::read_u32, recomp::read_u8, recomp::write_f32, recomp::write_s16, recomp::write_s32, recomp::write_s8,
    recomp::write_u8;

// Tuning values of the game image.
constexpr uint32_t steer_fast_speed = 0x800E6CE0;  // f64
constexpr uint32_t steer_fixed_speed = 0x800E6CE8; // f32
constexpr uint32_t steer_min_speed = 0x800E6CF0;   // f64
constexpr uint32_t throttle_fall = 0x800E6CF8;     // f64
constexpr uint32_t brake_rise = 0x800E6D00;        // f64
constexpr uint32_t brake_floor = 0x800E6D08;       // f64
constexpr uint32_t brake_fall = 0x800E6D10;        // f64
constexpr uint32_t banana_speed_gain = 0x800E6E5C; // f32

constexpr uint32_t button_a = 0x8000, button_b = 0x4000, button_z = 0x2000;
// The two cheat masks are tested against the word from get_filtered_cheats, not the button word,
// so sharing values with B and Z is harmless.
constexpr uint32_t cheat_no_banana_limit = 0x4000;
constexpr uint32_t cheat_bananas_slow = 0x2000;
constexpr uint8_t fx_boost_voice = 0x1, fx_top_speed = 0x2;
constexpr int32_t rotation_step = 1536;
constexpr uint32_t matrix_bytes = 64;

uint32_t held(const uint8_t* rdram) { return read_u32(rdram, racer_buttons_held); }
uint32_t pressed(const uint8_t* rdram) { return read_u32(rdram, racer_buttons_pressed); }

int32_t normalised(uint8_t* rdram, recomp_context* ctx, int32_t ticks) {
    return recomp::call<int32_t>(normalise_time, rdram, ctx, ticks);
}

// Reads boost_timer back from the record, so the timer has to be written before this runs. A timer
// equal to a threshold moves up a type: if normalise_time left counts unchanged, 9 would give type
// 0, 20 type 1 and 35 type 2.
void set_boost_type(uint8_t* rdram, recomp_context* ctx, uint32_t racer) {
    const int32_t timer = read_s8(rdram, racer + rd::boost_timer);
    const int8_t type = normalised(rdram, ctx, 20) > timer ? 0 : (normalised(rdram, ctx, 35) > timer ? 1 : 2);
    write_s8(rdram, racer + rd::boost_type, type);
}

void transform_into(uint8_t* rdram, recomp_context* ctx, uint32_t matrix, float x, float y, float z, uint32_t ox,
                    uint32_t oy, uint32_t oz) {
    recomp::call(mtxf_transform_point, rdram, ctx, matrix, x, y, z, ox, oy, oz);
}

} // namespace

// (racer data): the throttle falls each update and is full while A is held; the brake
// rises while B is held and falls after. Not scaled by the update rate.
RECOMP_FUNC void handle_car_velocity_control(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("handle_car_velocity_control", game::vram::handle_car_velocity_control);
    const uint32_t racer = arg<uint32_t>(ctx, 0);
    // The test comes before the subtraction and nothing clamps the result, so the last step may
    // end slightly below zero, after which the throttle stays put.
    if (read_f32(rdram, racer + rd::throttle) > 0.0f) {
        write_f32(rdram, racer + rd::throttle,
                  static_cast<float>(read_f32(rdram, racer + rd::throttle) - read_f64(rdram, throttle_fall)));
    }
    // Runs after the decay so that a held A leaves exactly 1.0, not 1.0 less one step.
    if ((held(rdram) & button_a) != 0) {
        write_f32(rdram, racer + rd::throttle, 1.0f);
    }
    const float brake = read_f32(rdram, racer + rd::brake);
    if ((held(rdram) & button_b) != 0) {
        // The rise stops once the brake reaches 1.0, but the last step may carry it past that by
        // less than brake_rise.
        if (brake < 1.0f) {
            write_f32(rdram, racer + rd::brake, static_cast<float>(brake + read_f64(rdram, brake_rise)));
        }
    } else if (brake > read_f64(rdram, brake_floor)) {
        write_f32(rdram, racer + rd::brake, static_cast<float>(brake - read_f64(rdram, brake_fall)));
    }
}

// (racer data, -, f32 scaled rate as raw bits): the steering follows the stick by an
// eighth of the gap a tick, at least one step.
RECOMP_FUNC void handle_base_steering(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("handle_base_steering", game::vram::handle_base_steering);
    const uint32_t racer = arg<uint32_t>(ctx, 0);
    const float rate = arg<float>(ctx, 2);
    const int32_t steer = read_s8(rdram, racer + rd::steer);
    const int32_t d = read_s32(rdram, racer_stick_x) - steer;
    // Truncation is towards zero on both sides: at rate 1 a gap of 40 gives 5, and a gap of -7
    // gives 0.
    int32_t s = do_trunc_w_d(0.125 * static_cast<double>(static_cast<float>(d) * rate));
    // Without this smallest step the steering would stall up to 7 units short of the stick at rate
    // 1. Up to rate 8 the step never exceeds the gap, so it doesn't overshoot.
    if (s == 0 && d != 0) {
        s = d > 0 ? 1 : -1;
    }
    write_s8(rdram, racer + rd::steer, static_cast<int8_t>(steer + s));
}

// (racer data): the yaw offset the steering asks for, by speed; reversed when rolling
// backwards.
RECOMP_FUNC void handle_car_steering(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("handle_car_steering", game::vram::handle_car_steering);
    const uint32_t racer = arg<uint32_t>(ctx, 0);
    const float forward = read_f32(rdram, racer + rd::forward_speed);
    float v = std::fabs(forward);
    // Above steer_fast_speed a constant replaces the real speed, so the turn stops growing with
    // speed.
    if (v > read_f64(rdram, steer_fast_speed)) {
        v = read_f32(rdram, steer_fixed_speed);
    }
    // At or below steer_min_speed this becomes 0, so k is 0 and the stick adds nothing to the yaw.
    float u = static_cast<float>(v - read_f64(rdram, steer_min_speed));
    if (u < 0.0f) {
        u = 0.0f;
    }
    // A drift in either direction turns harder: with u at 2.0, k is 136 while drifting and 116
    // otherwise.
    const int32_t k = do_trunc_w_s(u * (read_s8(rdram, racer + rd::drift_direction) != 0 ? 68.0f : 58.0f));
    // Builds on the value already in racer_yaw_offset, so what was there before the call counts
    // too. The sign flip below covers the whole sum: from 0, with k 116 and steer 10, the result
    // is -1160, or 1160 when forward_speed is positive.
    int32_t yaw = read_s32(rdram, racer_yaw_offset) - k * read_s8(rdram, racer + rd::steer);
    if (forward > 0.0f) {
        yaw = -yaw;
    }
    write_s32(rdram, racer_yaw_offset, yaw);
}

// (object, racer data) -> f32 top-speed factor: 0 during the countdown, else 1, plus
// the banana bonus; also takes the start boost and plays its voice once the race runs.
RECOMP_FUNC void handle_racer_top_speed(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("handle_racer_top_speed", game::vram::handle_racer_top_speed);
    const uint32_t object = arg<uint32_t>(ctx, 0);
    const uint32_t racer = arg<uint32_t>(ctx, 1);
    const int32_t countdown = read_s32(rdram, racer_countdown);
    // Any non-zero countdown gives 0, a negative one included.
    const float base = countdown != 0 ? 0.0f : 1.0f;
    const int32_t start_timer = recomp::call<int32_t>(get_race_start_timer, rdram, ctx);
    // obj_init_racer stores -1 for every spawn entry whose player isn't 0 to 3.
    const bool computer = read_s16(rdram, racer + rd::player_index) == -1;

    // One try per racer, with 29 to 1 left on the countdown. This must stay ahead of the code
    // below that sets start_boost_tried, or a press would cancel itself. A press between 79 and 30
    // only uses up the try.
    if (countdown > 0 && countdown < 30 && read_s8(rdram, racer + rd::start_boost_tried) == 0) {
        if ((pressed(rdram) & button_a) != 0) {
            // d is the distance from the ideal moment, 14. A later press is penalised only while
            // start_timer is negative: at countdown 10, d is then 4, otherwise 0.
            int32_t d = countdown - 14;
            if (d < 0) {
                d = start_timer < 0 ? -d : 0;
            }
            // Holding Z forgives a miss of one, so 15 counts as a perfect start.
            if ((held(rdram) & button_z) != 0 && d <= 1) {
                d = 0;
            }
            // d is at most 15, so n runs from 9 to 24. Only a perfect 24 gets the sound and the
            // 20-tick boost; anything less gets half of n, so countdown 20 gives d 6, n 18 and 9
            // ticks.
            const int32_t n = 24 - d;
            if (n == 24) {
                recomp::call(racer_play_sound, rdram, ctx, object, uint32_t{34});
                write_s8(rdram, racer + rd::boost_timer, static_cast<int8_t>(normalised(rdram, ctx, 20)));
            } else {
                write_s8(rdram, racer + rd::boost_timer, static_cast<int8_t>(normalised(rdram, ctx, n >> 1)));
            }
            set_boost_type(rdram, ctx, racer);
            // Only marks the voice as due; it plays further down, in the first call that finds the
            // countdown at 0.
            write_u8(rdram, racer + rd::fx_flags, read_u8(rdram, racer + rd::fx_flags) | fx_boost_voice);
            write_s16(rdram, racer_start_boost_mark, 7);
            // Shared by the whole race: computer racers copy this length below. obj_init_racer
            // sets it back to 0.
            write_u8(rdram, racer_start_boost_length, read_u8(rdram, racer + rd::boost_timer));
        }
        const int32_t skill = read_s8(rdram, racer + rd::ai_start_skill);
        const uint8_t length = read_u8(rdram, racer_start_boost_length);
        // Skill 0 always boosts, with 5 ticks until a length has been stored; skill 1 waits for
        // one; other values get nothing here. The branch can repeat on each update in the window,
        // so a skill 0 racer switches to the stored length once it appears.
        if (computer && (skill == 0 || (skill == 1 && length != 0))) {
            write_s8(rdram, racer + rd::boost_timer,
                     static_cast<int8_t>(length != 0 ? length : normalised(rdram, ctx, 5)));
            set_boost_type(rdram, ctx, racer);
        }
    }
    if (read_s8(rdram, racer + rd::boost_timer) != 0 && countdown == 0 && start_timer != 0 &&
        read_s8(rdram, racer + rd::finished) == 0) {
        recomp::call(rumble_set, rdram, ctx, int32_t{read_s16(rdram, racer + rd::player_index)}, 6);
    }
    if (countdown < 80 && (pressed(rdram) & button_a) != 0) {
        write_s8(rdram, racer + rd::start_boost_tried, 1);
    }
    if (countdown == 0 && (read_u8(rdram, racer + rd::fx_flags) & fx_boost_voice) != 0) {
        // Clearing the flag makes the voice and sound play once per start boost.
        write_u8(rdram, racer + rd::fx_flags, read_u8(rdram, racer + rd::fx_flags) & ~fx_boost_voice);
        recomp::call(play_random_character_voice, rdram, ctx, object, uint32_t{354}, 8, uint32_t{130});
        recomp::call(racer_play_sound, rdram, ctx, object, uint32_t{33});
    }
    write_u8(rdram, racer + rd::fx_flags, read_u8(rdram, racer + rd::fx_flags) & ~fx_top_speed);

    float bananas;
    if (computer) {
        // Computer racers skip the limit of 10 and both cheats; only the clamp to 20 either way
        // applies to them.
        bananas = read_f32(rdram, racer + rd::ai_bananas);
    } else {
        bananas = static_cast<float>(read_s8(rdram, racer + rd::banana_count));
        if (bananas > 10.0f && (recomp::call<uint32_t>(get_filtered_cheats, rdram, ctx) & cheat_no_banana_limit) == 0) {
            bananas = 10.0f;
        }
        // Follows the limit, so 14 bananas become 10 and then -10, turning the bonus into a
        // penalty.
        if ((recomp::call<uint32_t>(get_filtered_cheats, rdram, ctx) & cheat_bananas_slow) != 0 && bananas > 0.0f) {
            bananas = -bananas;
        }
    }
    bananas = bananas < -20.0f ? -20.0f : (bananas > 20.0f ? 20.0f : bananas);
    // The banana term also applies during the countdown, so the result is 0 there only when that
    // term is 0.
    set_result(ctx, bananas * read_f32(rdram, banana_speed_gain) + base);
}

// (racer data, rate, s16 yaw target, s16 pitch target, stack s16 roll target): each
// visual offset turns towards its target by at most 1536 a tick, unless tumbling.
RECOMP_FUNC void apply_vehicle_rotation_offset(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("apply_vehicle_rotation_offset", game::vram::apply_vehicle_rotation_offset);
    const uint32_t racer = arg<uint32_t>(ctx, 0);
    const int32_t rate = arg<int32_t>(ctx, 1);
    // Yaw, pitch, roll: the order must match offsets[] below, as the loop pairs them by index.
    const int16_t targets[] = {arg<int16_t>(ctx, 2), arg<int16_t>(ctx, 3),
                               static_cast<int16_t>(recomp::stack_arg<uint32_t>(rdram, ctx, 4))};
    // A tumbling vehicle keeps its offsets and its stored pitch target unchanged.
    if (read_s8(rdram, racer + rd::tumble_state) != 0) {
        return;
    }
    write_s16(rdram, racer + rd::visual_rot_x_target, targets[1]);
    const uint32_t offsets[] = {rd::visual_rot_y, rd::visual_rot_x, rd::visual_rot_z};
    const int32_t most = rotation_step * rate;
    for (int i = 0; i < 3; ++i) {
        const int32_t offset = read_u16(rdram, racer + offsets[i]);
        // The offset is read unsigned, so the raw difference can be nearly a full turn. Target 256
        // and stored -256, read as 65280, differ by -65024, which wraps to a small positive turn.
        const int32_t d = wrap_angle(targets[i] - offset);
        int32_t step = 0;
        if (d > 0) {
            step = d < most ? d : most;
        } else if (d < 0) {
            step = -(-d < most ? -d : most);
        }
        // The cast drops any carry past 16 bits, so a sum above 65535 comes round to a small
        // angle.
        write_s16(rdram, racer + offsets[i], static_cast<int16_t>(offset + step));
    }
}

// (object, racer data): the rear, up and side vectors of the object's yaw and pitch.
RECOMP_FUNC void func_800575EC(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("func_800575EC", game::vram::func_800575EC);
    const uint32_t object = arg<uint32_t>(ctx, 0);
    const uint32_t racer = arg<uint32_t>(ctx, 1);
    // Roll is passed as 0, so the three vectors ignore how far the vehicle leans. racer_transform
    // is shared with func_800535C4, so it has to be filled just before the matrix is built from
    // it.
    set_racer_transform(rdram, read_s16(rdram, object + tr::y_rotation), read_s16(rdram, object + tr::x_rotation), 0);
    // The matrix lives on the game's stack because the called routines take game addresses; the
    // frame must outlive the last transform.
    const recomp::StackFrame frame(ctx, matrix_bytes);
    const uint32_t m = frame.address();
    recomp::call(mtxf_from_transform, rdram, ctx, m, racer_transform);
    transform_into(rdram, ctx, m, 0.0f, 0.0f, 1.0f, racer + rd::rear_x, racer + rd::rear_y, racer + rd::rear_z);
    transform_into(rdram, ctx, m, 0.0f, 1.0f, 0.0f, racer + rd::up_x, racer + rd::up_y, racer + rd::up_z);
    transform_into(rdram, ctx, m, 1.0f, 0.0f, 0.0f, racer + rd::side_x, racer + rd::side_y, racer + rd::side_z);
}

// (object, racer data): the down vector in the vehicle's own frame.
RECOMP_FUNC void func_800535C4(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("func_800535C4", game::vram::func_800535C4);
    const uint32_t object = arg<uint32_t>(ctx, 0);
    const uint32_t racer = arg<uint32_t>(ctx, 1);
    // Heading and roll come from the racer record, but pitch from the object. Each angle is
    // negated for the inverse matrix, and the cast keeps -32768 at -32768.
    set_racer_transform(rdram, static_cast<int16_t>(-read_s16(rdram, racer + rd::heading)),
                        static_cast<int16_t>(-read_s16(rdram, object + tr::x_rotation)),
                        static_cast<int16_t>(-read_s16(rdram, racer + rd::roll)));
    const recomp::StackFrame frame(ctx, matrix_bytes);
    const uint32_t m = frame.address();
    recomp::call(mtxf_from_inverse_transform, rdram, ctx, m, racer_transform);
    transform_into(rdram, ctx, m, 0.0f, -1.0f, 0.0f, racer + rd::down_x, racer + rd::down_y, racer + rd::down_z);
}
