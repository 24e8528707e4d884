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

inline int32_t clamp_i(int32_t v, int32_t low, int32_t high) { return v < low ? low : (v > high ? high : v); }

} // namespace game::racers
