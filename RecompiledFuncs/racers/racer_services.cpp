// Small racer services: the drive of a racer into the door that leads out of the
// level, the step back of a racer's checkpoint progress, the one-frame requests other
// code makes of the racer update, and the split of a frame count for time displays.
#include <cstdint>

#include "racer_internal.h"
#include "recomp/mips.h"
#include "recompiled_funcs/graphics.h"

using recomp::arg;

namespace {

using namespace game::data::racers;
using namespace game::racers;
namespace ob = game::records::object;
namespace cam = game::records::camera;
using recomp::read_f32, recomp::read_f64, recomp::read_s16, recomp::read_s32, recomp::read_s8, recomp::read_u16,
    recomp::read_u32, recomp::write_f32, recomp::write_s16, recomp::write_s32, recomp::write_s8, recomp::write_u32,
    recomp::write_u8;

constexpr uint32_t pal_frame_scale = 0x800E6EB8; // f64: 50 Hz frames on the 60 Hz scale
constexpr uint32_t door_transition = 0x800DD344; // transition descriptor
constexpr uint32_t button_accelerate = 0x8000, button_brake = 0x4000;
constexpr int32_t stick_limit = 75;
constexpr int32_t aimed_stick = 9;
constexpr int16_t progress_floor = -32000;

} // namespace

// (racer data, rate): the racer steers and accelerates into its door, the camera
// moving along the door's direction; the level change starts once the racer points at
// the door or its timer has counted up, and leaves the level a second later.
RECOMP_FUNC void racer_enter_door(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("racer_enter_door", game::vram::racer_enter_door);
    const uint32_t racer = arg<uint32_t>(ctx, 0);
    const int32_t rate = arg<int32_t>(ctx, 1);
    write_s16(rdram, racer + rd::player_index, -1);
    const uint32_t door = read_u32(rdram, racer + rd::door_state);
    const uint32_t data = read_u32(rdram, door + ob::behaviour_data);
    const float door_x = read_f32(rdram, data + game::records::gate_data::normal_x);
    const float door_z = read_f32(rdram, data + game::records::gate_data::normal_z);
    const int32_t a = recomp::call<int32_t>(arctan2_f, rdram, ctx, door_x, door_z) & 0xFFFF;
    const int32_t d = wrap_angle(a - read_u16(rdram, racer + rd::heading));

    int32_t stick = (-d) >> 5;
    uint32_t held = 0;
    const float forward = read_f32(rdram, racer + rd::forward_speed);
    if (forward > -4.0f) {
        held |= button_accelerate;
    } else if (forward < -5.0f) {
        held |= button_brake;
    }
    const uint32_t camera = read_u32(rdram, racer_camera);
    const float r = static_cast<float>(rate);
    write_f32(rdram, camera + cam::x, static_cast<float>(read_f32(rdram, camera + cam::x) + 1.5 * (door_x * r)));
    write_f32(rdram, camera + cam::z, static_cast<float>(read_f32(rdram, camera + cam::z) + 1.5 * (door_z * r)));
    if (stick > stick_limit || stick < -stick_limit) {
        stick = stick > stick_limit ? stick_limit : -stick_limit;
        held |= button_accelerate | button_brake;
    }
    write_s32(rdram, racer_stick_x, stick);
    write_s32(rdram, racer_stick_y, 0);
    write_u32(rdram, racer_buttons_pressed, 0);
    write_u32(rdram, racer_buttons_released, 0);
    write_u32(rdram, racer_buttons_held, held);

    int32_t t = read_s8(rdram, racer + rd::door_timer);
    if (t <= -2) {
        t += rate;
        if (t >= 0) {
            t = -1;
        }
        const bool aimed = stick <= aimed_stick && stick >= -aimed_stick;
        if (t == -1 || aimed) {
            if (recomp::call<int32_t>(check_if_showing_cutscene_camera, rdram, ctx) == 0) {
                recomp::call(transition_begin, rdram, ctx, door_transition);
            }
            t = 60 - rate;
        }
    }
    recomp::call(set_pause_lockout_timer, rdram, ctx, 1);
    if (t > 0) {
        t -= rate;
        if (t <= 0) {
            recomp::call(func_8006D968, rdram, ctx, read_u32(rdram, door + ob::spawn_entry));
            t = 0;
        }
    }
    write_s8(rdram, racer + rd::door_timer, static_cast<int8_t>(t));
}

// (racer data): the racer's progress moves back by one checkpoint.
RECOMP_FUNC void racer_update_progress(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("racer_update_progress", game::vram::racer_update_progress);
    const uint32_t racer = arg<uint32_t>(ctx, 0);
    const int32_t count = recomp::call<int32_t>(get_checkpoint_count, rdram, ctx);
    int32_t next = read_s8(rdram, racer + rd::next_checkpoint) - 1;
    if (next < 0) {
        next += count;
        if (const int32_t lap = read_s8(rdram, racer + rd::lap); lap > 0) {
            write_s8(rdram, racer + rd::lap, static_cast<int8_t>(lap - 1));
        }
    }
    write_s8(rdram, racer + rd::next_checkpoint, static_cast<int8_t>(next));
    if (const int16_t passed = read_s16(rdram, racer + rd::checkpoints_passed); passed > progress_floor) {
        write_s16(rdram, racer + rd::checkpoints_passed, static_cast<int16_t>(passed - 1));
    }
}

// (): the player's racer ignores its controller this frame.
RECOMP_FUNC void disable_racer_input(uint8_t* rdram, recomp_context*) {
    const recomp::GameFunction tracked("disable_racer_input", game::vram::disable_racer_input);
    write_u8(rdram, racer_input_disabled, 1);
}

// (): the player's camera blends towards the dialogue view this frame.
RECOMP_FUNC void racer_set_dialogue_camera(uint8_t* rdram, recomp_context*) {
    const recomp::GameFunction tracked("racer_set_dialogue_camera", game::vram::racer_set_dialogue_camera);
    write_u8(rdram, racer_npc_camera, 1);
}

// (frames, minutes address, seconds address, hundredths address): on a 50 Hz console
// the count is first put on the 60 Hz scale.
RECOMP_FUNC void get_timestamp_from_frames(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("get_timestamp_from_frames", game::vram::get_timestamp_from_frames);
    int32_t f = arg<int32_t>(ctx, 0);
    const uint32_t minutes = arg<uint32_t>(ctx, 1), seconds = arg<uint32_t>(ctx, 2), hundredths = arg<uint32_t>(ctx, 3);
    if (read_s32(rdram, game::data::refresh_rate) == 50) {
        f = do_trunc_w_d(static_cast<double>(static_cast<float>(f)) * read_f64(rdram, pal_frame_scale));
    }
    // 32-bit wrapping products, divisions toward zero, as the console computes them.
    const auto mul = [](int32_t a, int32_t b) {
        return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
    };
    const auto sub = [](int32_t a, int32_t b) {
        return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
    };
    const int32_t m = f / 3600;
    const int32_t s = sub(f, mul(m, 3600)) / 60;
    const int32_t h = sub(sub(mul(f, 100), mul(mul(s, 60), 100)), mul(mul(m, 3600), 100)) / 60;
    write_s32(rdram, minutes, m);
    write_s32(rdram, seconds, s);
    write_s32(rdram, hundredths, h);
}
