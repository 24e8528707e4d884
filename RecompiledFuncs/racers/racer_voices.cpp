// Small services that give a racer its character: one-shot sounds at a human racer's
// position, random voice clips of the racer's character, the horn, the driver's head
// turning towards nearby opponents, the tail lights and the status of the hub
// challenge's teleport.
#include <cstdint>
#include <cstdlib>

#include "racer_internal.h"
#include "recomp/mips.h"

using recomp::arg;
using recomp::set_result;

namespace {

using namespace game::data::racers;
using namespace game::racers;
namespace ob = game::records::object;
using game::objects::position_of;
using recomp::read_s16, recomp::read_s8, recomp::read_u16, recomp::read_u32, recomp::read_u8, recomp::write_s16,
    recomp::write_u16, recomp::write_u32, recomp::write_u8;

constexpr int32_t characters_per_row = 12;
constexpr uint16_t horn_base = 342;
constexpr uint16_t cheat_voice_base = 354;
constexpr uint32_t cheat_horn_voices = 0x100;
constexpr uint32_t voice_only_human = 0x80;
constexpr uint32_t voice_interrupts = 2;
constexpr uint32_t voice_half_chance = 3;
constexpr uint8_t voice_point_flags = 4;
constexpr int32_t head_limit = 12288;
constexpr float near_ahead_range = 160000.0f;
constexpr float near_behind_range = 30000.0f;
constexpr uint32_t button_b = 0x4000;
constexpr uint8_t lights_braking = 0x80, lights_on = 0x40, lights_level = 0x0F;
constexpr uint8_t dav_teleport_due = 2, dav_teleported = 1;

void set_head_target(uint8_t* rdram, uint32_t racer, int32_t angle, int32_t period_mask, int32_t rest) {
    const int32_t h = clamp_i(wrap_angle(angle), -head_limit, head_limit);
    const bool looks = (read_s8(rdram, racer + rd::frame_counter) & period_mask) > rest;
    write_s16(rdram, racer + rd::head_target, static_cast<int16_t>(looks ? h : 0));
}

} // namespace

// (object, u16 sound id): only for the human racer being updated, outside doors.
RECOMP_FUNC void racer_play_sound(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("racer_play_sound", game::vram::racer_play_sound);
    const uint32_t object = arg<uint32_t>(ctx, 0);
    const uint16_t id = arg<uint16_t>(ctx, 1);
    if (!human_being_updated(rdram) || read_u32(rdram, racer_of(rdram, object) + rd::door_state) != 0) {
        return;
    }
    const auto at = position_of(rdram, object);
    recomp::call(sound_play_spatial, rdram, ctx, id, at.x, at.y, at.z, uint32_t{0});
}

// (object, u16 base sound, clip count, flags): one clip of the character's row, never
// the one played last when there is a choice.
RECOMP_FUNC void play_random_character_voice(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("play_random_character_voice", game::vram::play_random_character_voice);
    const uint32_t object = arg<uint32_t>(ctx, 0);
    const uint16_t base = arg<uint16_t>(ctx, 1);
    const int32_t clips = arg<int32_t>(ctx, 2);
    const uint32_t flags = arg<uint32_t>(ctx, 3);
    const uint32_t racer = racer_of(rdram, object);
    if (read_u32(rdram, racer + rd::door_state) != 0) {
        return;
    }
    if ((flags & voice_only_human) != 0) {
        if (!human_being_updated(rdram)) {
            return;
        }
    } else if (flags == voice_interrupts && read_u32(rdram, racer + rd::voice_point) != 0 &&
               read_u16(rdram, racer + rd::voice_group) != base) {
        recomp::call(audspat_point_stop, rdram, ctx, read_u32(rdram, racer + rd::voice_point));
        write_u32(rdram, racer + rd::voice_point, 0);
    }
    if (read_u32(rdram, racer + rd::voice_point) != 0) {
        return;
    }
    if (flags == voice_half_chance && recomp::call<int32_t>(rand_range, rdram, ctx, 0, 1) == 0) {
        return;
    }
    write_u16(rdram, racer + rd::voice_group, base);
    const auto draw = [&] {
        const int32_t j = recomp::call<int32_t>(rand_range, rdram, ctx, 0, clips - 1);
        return static_cast<uint16_t>(base + read_s8(rdram, racer + rd::character_id) + characters_per_row * j);
    };
    uint16_t sound = draw();
    if (clips >= 2) {
        while (sound == read_u16(rdram, racer + rd::last_voice_sound)) {
            sound = draw();
        }
    }
    const auto at = position_of(rdram, object);
    recomp::call(audspat_play_sound_at_position, rdram, ctx, sound, at.x, at.y, at.z, voice_point_flags,
                 racer + rd::voice_point);
    write_u16(rdram, racer + rd::last_voice_sound, sound);
}

// (object, racer data): the character's horn, or its voices under the horn cheat.
RECOMP_FUNC void play_char_horn_sound(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("play_char_horn_sound", game::vram::play_char_horn_sound);
    const uint32_t object = arg<uint32_t>(ctx, 0);
    const uint32_t racer = arg<uint32_t>(ctx, 1);
    if ((recomp::call<uint32_t>(get_filtered_cheats, rdram, ctx) & cheat_horn_voices) != 0) {
        recomp::call(play_random_character_voice, rdram, ctx, object, cheat_voice_base, 8, uint32_t{130});
        return;
    }
    recomp::call(racer_play_sound, rdram, ctx, object,
                 static_cast<uint16_t>(horn_base + read_s8(rdram, racer + rd::character_id)));
}

// (object, racer data, target object, f32 squared range as raw bits) -> 1 when the
// target is in range: both drivers look at each other. Without a target (a two-racer
// race that holds one racer) nothing turns and 0 is returned.
RECOMP_FUNC void turn_head_towards_object(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("turn_head_towards_object", game::vram::turn_head_towards_object);
    const uint32_t object = arg<uint32_t>(ctx, 0);
    const uint32_t racer = arg<uint32_t>(ctx, 1);
    const uint32_t target = arg<uint32_t>(ctx, 2);
    const float range2 = arg<float>(ctx, 3);
    if (target == 0) {
        set_result(ctx, 0);
        return;
    }
    const auto from = position_of(rdram, object);
    const auto to = position_of(rdram, target);
    const float dx = to.x - from.x;
    const float dz = to.z - from.z;
    if (dx * dx + dz * dz >= range2) {
        set_result(ctx, 0);
        return;
    }
    const int32_t a = recomp::call<int32_t>(arctan2_f, rdram, ctx, dx, dz);
    const int32_t yaw = read_s16(rdram, object + ob::trans);
    set_head_target(rdram, racer, a - yaw + 0x8000, 63, 30);
    set_head_target(rdram, racer_of(rdram, target), a - yaw, 31, 9);
    set_result(ctx, 1);
}

// (object, racer data, rate): looks at the other racer of a two-racer race, else at the
// nearest one ahead or behind, else glances about, less the faster it goes.
RECOMP_FUNC void handle_racer_head_turning(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("handle_racer_head_turning", game::vram::handle_racer_head_turning);
    const uint32_t object = arg<uint32_t>(ctx, 0);
    const uint32_t racer = arg<uint32_t>(ctx, 1);
    const recomp::StackFrame frame(ctx, 8);
    const uint32_t distance = frame.address();
    const auto turn = [&](uint32_t target, float range2) {
        return recomp::call<int32_t>(turn_head_towards_object, rdram, ctx, object, racer, target, range2) != 0;
    };
    bool turned = false;
    if (recomp::call<int32_t>(func_80023568, rdram, ctx) != 0) {
        turned = turn(recomp::call<uint32_t>(get_racer_object, rdram, ctx, 1), near_ahead_range);
    }
    for (const auto& [offset, range2] : {std::pair{1, near_ahead_range}, std::pair{-1, near_behind_range}}) {
        if (turned) {
            break;
        }
        const uint32_t other =
            recomp::call<uint32_t>(racer_find_nearest_opponent_relative, rdram, ctx, racer, offset, distance);
        if (other != 0 && recomp::read_s32(rdram, racer_countdown) == 0) {
            turned = turn(other, range2);
        }
    }
    if (!turned && (read_s8(rdram, racer + rd::frame_counter) & 31) <= 1) {
        const int32_t v = std::abs(do_trunc_w_s(recomp::read_f32(rdram, racer + rd::forward_speed) * 1280.0f));
        const int32_t w = v < 10241 ? 10240 - v : 0;
        write_s16(rdram, racer + rd::head_target,
                  static_cast<int16_t>(recomp::call<int32_t>(rand_range, rdram, ctx, -w, w)));
    }
}

// (racer data): the head eases back an eighth a frame and rests when near the middle.
RECOMP_FUNC void slowly_reset_head_angle(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("slowly_reset_head_angle", game::vram::slowly_reset_head_angle);
    const uint32_t racer = arg<uint32_t>(ctx, 0);
    int32_t target = read_s16(rdram, racer + rd::head_target);
    target -= target >> 3;
    write_s16(rdram, racer + rd::head_target, static_cast<int16_t>(target >= -9 && target <= 9 ? 0 : target));
}

// (racer data): the brake lights rise a step a frame while B is held and fall after.
RECOMP_FUNC void set_racer_tail_lights(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("set_racer_tail_lights", game::vram::set_racer_tail_lights);
    const uint32_t racer = arg<uint32_t>(ctx, 0);
    uint8_t lights = read_u8(rdram, racer + rd::tail_lights) & ~lights_braking;
    if ((recomp::read_u32(rdram, racer_buttons_held) & button_b) != 0) {
        lights |= lights_braking;
    }
    const uint8_t level = lights & lights_level;
    if ((lights & (lights_braking | lights_on)) != 0) {
        lights = static_cast<uint8_t>((lights & 0xF0) | (level >= 1 ? 2 : 1));
    } else if (level != 0) {
        lights = static_cast<uint8_t>((lights & 0x30) | (level - 1));
    }
    write_u8(rdram, racer + rd::tail_lights, lights);
}

// () -> 1 once when the end of a hub challenge asked the guide to teleport.
RECOMP_FUNC void should_dav_teleport(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("should_dav_teleport", game::vram::should_dav_teleport);
    if (read_u8(rdram, dav_status) == dav_teleport_due) {
        write_u8(rdram, dav_status, dav_teleported);
        set_result(ctx, 1);
        return;
    }
    set_result(ctx, 0);
}

// (u8 status).
RECOMP_FUNC void set_dav_status(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("set_dav_status", game::vram::set_dav_status);
    write_u8(rdram, dav_status, arg<uint8_t>(ctx, 0));
}
