// Small routines the racer module's files share: the racer record of an object, the
// module globals it reads most, and the wrapping of angle differences.
#pragma once

#include <cstdint>

#include "recomp/abi.h"
#include "recomp/memory.h"
#include "recompiled_funcs.h"

#include "../objects/object_internal.h"

namespace game::racers {

namespace rd = game::records::racer_data;

inline uint32_t racer_of(const uint8_t* rdram, uint32_t object) {
    return recomp::read_u32(rdram, object + game::records::object::behaviour_data);
}

// True while the racer being updated is steered by a player.
inline bool human_being_updated(const uint8_t* rdram) {
    return recomp::read_s32(rdram, game::data::racers::racer_current_player) != -1;
}

using game::objects::wrap_angle;

// An 8-byte spawn entry of a 9-bit object type at a position.
inline void write_spawn_entry(uint8_t* rdram, uint32_t at, uint32_t type, int16_t x, int16_t y, int16_t z) {
    namespace le = game::records::level_object_entry;
    recomp::write_u8(rdram, at + le::type_low, static_cast<uint8_t>(type & 0xFF));
    recomp::write_u8(rdram, at + le::type_length,
                     static_cast<uint8_t>(((type & 0x100) != 0 ? le::type_high_bit : 0) | le::min_size));
    recomp::write_s16(rdram, at + le::x, x);
    recomp::write_s16(rdram, at + le::y, y);
    recomp::write_s16(rdram, at + le::z, z);
}

// The racer transform scratch with these angles, scale 1 and this translation.
inline void set_racer_transform(uint8_t* rdram, int16_t yaw, int16_t pitch, int16_t roll, float x = 0.0f,
                                float y = 0.0f, float z = 0.0f) {
    namespace tr = game::records::obj_transform;
    constexpr uint32_t at = game::data::racers::racer_transform;
    recomp::write_s16(rdram, at + tr::y_rotation, yaw);
    recomp::write_s16(rdram, at + tr::x_rotation, pitch);
    recomp::write_s16(rdram, at + tr::z_rotation, roll);
    recomp::write_f32(rdram, at + tr::scale, 1.0f);
    recomp::write_f32(rdram, at + tr::x_position, x);
    recomp::write_f32(rdram, at + tr::y_position, y);
    recomp::write_f32(rdram, at + tr::z_position, z);
}

// Steps of the per-frame racer update that the computer racers share (racer_update.cpp):
// the driver of the racer's vehicle kind, the per-character handling factors (the
// character's misc-asset value times the f64 at `factor`, the f32 at `stunned` while
// stunned), the speed and push pads under the racer, the squash scale settling by the
// f32 steps at `grow` and `shrink`, the head turn, and the shield hum.
void run_vehicle_driver(uint8_t* rdram, recomp_context* ctx, uint32_t object, uint32_t racer, int32_t rate,
                        float scaled);
void load_character_factors(uint8_t* rdram, recomp_context* ctx, uint32_t racer, uint32_t factor, uint32_t stunned);
void apply_surface_pads(uint8_t* rdram, recomp_context* ctx, uint32_t racer, float scaled);
void settle_squish(uint8_t* rdram, uint32_t racer, float scaled, uint32_t grow, uint32_t shrink);
void turn_head(uint8_t* rdram, uint32_t racer, int32_t rate);
void shield_hum_follow(uint8_t* rdram, recomp_context* ctx, uint32_t object, uint32_t racer, int32_t rate);

// A checkpoint passed by a computer racer, in either way of moving it: the next index
// advances and wraps at `count`, the lap rising (to at most 120) at the wrap once the
// racer has passed any, the total rising while below count x (laps + 3)
// (ai_far_movement.cpp).
void pass_checkpoint(uint8_t* rdram, uint32_t racer, int32_t count, int32_t laps);

inline int32_t clamp_i(int32_t v, int32_t low, int32_t high) { return v < low ? low : (v > high ? high : v); }

} // namespace game::racers
