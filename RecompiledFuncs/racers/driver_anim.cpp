// The body animations of a car's driver beside the steering pose (frame 40 of
// animation 0 is the neutral pose): a throw on a weapon use, a cheer after a boost, a
// flinch after a hard wall hit, and a look back when reversing with B.
#include <cstdint>

#include "car_internal.h"
#include "recomp/mips.h"

using recomp::arg;

namespace {

using namespace game::data::racers;
using namespace game::racers;
namespace ob = game::records::object;
using recomp::read_f32, recomp::read_s16, recomp::read_s32, recomp::read_s8, recomp::read_u32, recomp::read_u8,
    recomp::write_s16, recomp::write_s8, recomp::write_u8;

constexpr uint32_t weapon_table_asset = 12;
// Table layout: 10 bytes per weapon kind, 2 per level, with the action in the first byte of each
// pair. Kind 3 at level 2 is read from offset 34.
constexpr uint32_t weapon_kind_bytes = 10, weapon_level_bytes = 2;
constexpr int8_t action_no_throw_a = 4, action_no_throw_b = 8;
// Bits of the racer's hit_flags byte. The first two are events waiting for an animation; the last
// is the direction of a there-and-back animation, set while it runs backwards.
constexpr uint8_t flag_boost_seen = 0x04, flag_wall_hit = 0x08, flag_returning = 0x80;
// Mode bits for func_80052988: bring the steering pose to neutral before starting, run to the end
// and back again, and wait at the last frame. The wait acts only together with there-and-back.
constexpr uint32_t mode_ease = 0x01, mode_there_and_back = 0x02, mode_hold = 0x04;
constexpr int16_t neutral_frame = 40, last_pose_frame = 73;

uint8_t hit_flags(const uint8_t* rdram, uint32_t racer) { return read_u8(rdram, racer + rd::hit_flags); }
void clear_hit_flag(uint8_t* rdram, uint32_t racer, uint8_t bit) {
    write_u8(rdram, racer + rd::hit_flags, hit_flags(rdram, racer) & ~bit);
}

// Steps one animation from first frame 0. The callee may clear anim_request and hit_flags when the
// animation ends, so read them again after this call.
void play(uint8_t* rdram, recomp_context* ctx, uint32_t object, uint32_t racer, int32_t anim, int32_t end,
          int32_t speed, uint32_t mode, int32_t rate) {
    recomp::call(func_80052988, rdram, ctx, object, racer, anim, 0, end, speed, mode, rate);
}

} // namespace

namespace game::racers {

// The steering pose of the driver: 40 less the yaw offset's turn.
int32_t steering_pose_frame(const uint8_t* rdram, uint32_t racer) {
    // The minus applies before the shift. An offset of 2560 gives -10; with a turn rate of 2 that
    // is -5, so the frame is 40 + 5 = 45. The clamp keeps large spin offsets within the pose
    // frames.
    const int32_t turn = -read_s16(rdram, racer + rd::yaw_offset) >> 8;
    const int32_t frame = neutral_frame - do_trunc_w_s(static_cast<float>(turn) / read_f32(rdram, racer_turn_rate));
    return clamp_i(frame, 0, last_pose_frame);
}

} // namespace game::racers

// (object, racer data, rate): the animation the driver is asked for this frame.
RECOMP_FUNC void func_8005250C(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("func_8005250C", game::vram::func_8005250C);
    const uint32_t object = arg<uint32_t>(ctx, 0);
    const uint32_t racer = arg<uint32_t>(ctx, 1);
    const int32_t rate = arg<int32_t>(ctx, 2);
    // Stays 0 when no weapon is held. That value passes the test below, so pressing Z then asks
    // for animation request 5 as well.
    int8_t action = 0;
    if (read_s8(rdram, racer + rd::weapon_count) >= 1) {
        const uint32_t table = recomp::call<uint32_t>(get_misc_asset, rdram, ctx, weapon_table_asset);
        action =
            read_s8(rdram, table + weapon_kind_bytes * static_cast<uint32_t>(read_s8(rdram, racer + rd::weapon_kind)) +
                               weapon_level_bytes * static_cast<uint32_t>(read_s8(rdram, racer + rd::weapon_level)));
    }
    if ((pressed_buttons(rdram) & button_z) != 0 && action != action_no_throw_a && action != action_no_throw_b) {
        write_u8(rdram, racer + rd::anim_request, 5);
    }
    // Set again on every call while the boost runs. Case 3 relies on this to tell a running boost
    // from a finished one.
    if (read_s8(rdram, racer + rd::boost_timer) != 0) {
        write_u8(rdram, racer + rd::hit_flags, hit_flags(rdram, racer) | flag_boost_seen);
    }
    // Comes after the Z test so that a wall hit replaces a throw asked for in the same call.
    if ((hit_flags(rdram, racer) & flag_wall_hit) != 0) {
        if (read_s32(rdram, racer_viewport_count) < 3) {
            add_emitter_bits(rdram, object, read_s32(rdram, racer_current_player) < 0 ? 0x80000 : 0x100000);
        }
        write_u8(rdram, racer + rd::anim_request, 4);
    }
    // Last of the overrides: during the countdown, or once finished is 1, pending events are
    // dropped and the driver falls back to the steering pose of case 0.
    if (read_s32(rdram, racer_countdown) != 0 || read_s8(rdram, racer + rd::finished) == 1) {
        write_u8(rdram, racer + rd::hit_flags, 0);
        write_u8(rdram, racer + rd::anim_request, 0);
    }
    // Driving forwards gives a negative forward_speed, so a positive one means the car rolls
    // backwards.
    const bool reversing = read_f32(rdram, racer + rd::forward_speed) > 0.0f && (held_buttons(rdram) & button_b) != 0;
    switch (read_u8(rdram, racer + rd::anim_request)) {
    case 0: {
        const int32_t target = steering_pose_frame(rdram, racer);
        const int32_t frame = read_s16(rdram, object + ob::animation_frame);
        // The pose moves at most 3 frames per unit of rate: from 40 towards 60 at rate 2 it
        // reaches 46 in this call.
        const int32_t most = 3 * rate;
        write_s16(rdram, object + ob::animation_frame,
                  static_cast<int16_t>(frame + clamp_i(target - frame, -most, most)));
        write_s8(rdram, object + ob::animation_index, 0);
        if ((hit_flags(rdram, racer) & flag_boost_seen) != 0) {
            write_u8(rdram, racer + rd::anim_request, 3);
            clear_hit_flag(rdram, racer, flag_boost_seen);
        }
        // Tested after the boost, so looking back wins when both apply. Either request is first
        // played in the next call.
        if (reversing) {
            write_u8(rdram, racer + rd::anim_request, 6);
        }
        break;
    }
    case 3:
        // The flag is tested before it is cleared below. While the boost runs it is back by the
        // next call and the animation holds its last frame; after the boost it stays clear and the
        // animation runs back.
        play(rdram, ctx, object, racer, 2, 32, 4,
             mode_there_and_back | ((hit_flags(rdram, racer) & flag_boost_seen) != 0 ? mode_hold : 0), rate);
        clear_hit_flag(rdram, racer, flag_boost_seen);
        break;
    case 4:
        play(rdram, ctx, object, racer, 3, 32, 2, 0, rate);
        // Without this the test above would ask for the flinch again on every call.
        clear_hit_flag(rdram, racer, flag_wall_hit);
        break;
    case 5:
        // Keeping Z down holds the last frame; letting go sends the animation back.
        play(rdram, ctx, object, racer, 4, 48, 4,
             (held_buttons(rdram) & button_z) != 0 ? mode_there_and_back | mode_hold : mode_there_and_back, rate);
        break;
    case 6:
        play(rdram, ctx, object, racer, 1, 80, 3, reversing ? 7u : 3u, rate);
        break;
    case 7:
        play(rdram, ctx, object, racer, 5, 96, 4, 0, rate);
        // The step that ends the animation resets the index to 0 and the request to 0. The second
        // call then starts animation 5 again at frame 0, so that frame is shown instead of the
        // neutral pose. The request stays 0, and the next call goes to case 0.
        if (read_u8(rdram, racer + rd::anim_request) == 0) {
            play(rdram, ctx, object, racer, 5, 96, 4, 0, rate);
        }
        break;
    default:
        break; // 1, 2 and 8 or more: nothing
    }
}

// (object, racer data, animation, first frame, stack: end frame, speed per tick, mode
// bits, rate): one step of one animation on the racer object.
RECOMP_FUNC void func_80052988(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("func_80052988", game::vram::func_80052988);
    const auto [object, racer, anim, first, end, speed, mode, rate] =
        recomp::params<uint32_t, uint32_t, int32_t, int32_t, int32_t, int32_t, uint32_t, int32_t>(rdram, ctx);
    const uint32_t index = object + ob::animation_index;
    const uint32_t frame_at = object + ob::animation_frame;
    // With current player -1 only animations 1 and 2 may play; others are dropped and their
    // request cleared, so the steering pose carries on.
    if (read_s32(rdram, racer_current_player) == -1 && anim >= 3) {
        write_s8(rdram, index, 0);
        write_u8(rdram, racer + rd::anim_request, 0);
        return;
    }
    const auto start = [&] {
        write_s8(rdram, index, static_cast<int8_t>(anim));
        write_s16(rdram, frame_at, static_cast<int16_t>(first));
    };
    const int32_t showing = read_s8(rdram, index);
    if (showing == 0) {
        // Index 0 is the steering pose. It moves 4 frames per unit of rate towards 40, and the
        // animation starts once 40 is reached or passed: 50 at rate 2 goes to 42, then 34 starts
        // it. A pose already at 40 starts at once.
        if ((mode & mode_ease) != 0) {
            const int32_t frame = read_s16(rdram, frame_at);
            if (frame > neutral_frame) {
                write_s16(rdram, frame_at, static_cast<int16_t>(frame - 4 * rate));
                if (read_s16(rdram, frame_at) <= neutral_frame) {
                    start();
                }
            } else {
                write_s16(rdram, frame_at, static_cast<int16_t>(frame + 4 * rate));
                if (read_s16(rdram, frame_at) >= neutral_frame) {
                    start();
                }
            }
        } else {
            // A leftover direction bit would make a there-and-back animation run backwards from
            // its first frame and end straight away.
            clear_hit_flag(rdram, racer, flag_returning);
            start();
        }
        return;
    }
    // Another animation is showing: cut to the first frame of the new one without easing. Stepping
    // begins with the next call.
    if (showing != anim) {
        write_s16(rdram, frame_at, static_cast<int16_t>(first));
        write_s8(rdram, index, static_cast<int8_t>(anim));
        return;
    }
    const int32_t step = speed * rate;
    bool ended = false;
    if ((mode & mode_there_and_back) != 0) {
        if ((hit_flags(rdram, racer) & flag_returning) != 0) {
            write_s16(rdram, frame_at, static_cast<int16_t>(read_s16(rdram, frame_at) - step));
            ended = read_s16(rdram, frame_at) <= 0;
        } else {
            write_s16(rdram, frame_at, static_cast<int16_t>(read_s16(rdram, frame_at) + step));
            // With end 32 and a step of 8 the frame stops at 31. While hold is set each call
            // overshoots and is put back to 31; the first call without hold sets the direction
            // bit, and the one after starts the way back.
            if (read_s16(rdram, frame_at) >= end) {
                write_s16(rdram, frame_at, static_cast<int16_t>(end - 1));
                if ((mode & mode_hold) == 0) {
                    write_u8(rdram, racer + rd::hit_flags, hit_flags(rdram, racer) | flag_returning);
                }
            }
        }
    } else {
        write_s16(rdram, frame_at, static_cast<int16_t>(read_s16(rdram, frame_at) + step));
        ended = read_s16(rdram, frame_at) >= end;
    }
    // The neutral frame lets the steering pose resume from the middle. All of hit_flags is wiped,
    // so events that arrived during the animation are dropped along with the direction bit.
    if (ended) {
        write_s8(rdram, index, 0);
        write_u8(rdram, racer + rd::anim_request, 0);
        write_s16(rdram, frame_at, neutral_frame);
        write_u8(rdram, racer + rd::hit_flags, 0);
    }
}
