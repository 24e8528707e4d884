// What the engine-sound files share: the record names, the conversions into unsigned
// values, and small readers of positions and of the records a racer points at.
#pragma once

#include <cstdint>

#include "recomp/abi.h"
#include "recomp/memory.h"
#include "recomp/mips.h"
#include "recompiled_funcs.h"

namespace game::audio::engine {

namespace es = game::records::engine_sound;
namespace entry = game::records::engine_sound_entry;
namespace esd = game::data::engine_sound;
namespace rd = game::records::racer_data;
namespace ob = game::records::object;

constexpr int32_t param_pan = 4, param_volume = 8, param_pitch = 16;
constexpr uint16_t button_accelerate = 0x8000, button_brake = 0x4000;

// A truncation whose result is stored unsigned: a negative result is taken as -1
// first, so its byte is 255.
inline uint32_t trunc_unsigned(double v) {
    const int64_t t = do_trunc_l_d(v);
    return t < 0 ? 0xFFFFFFFFu : static_cast<uint32_t>(t);
}
inline uint8_t trunc_byte(double v) { return static_cast<uint8_t>(trunc_unsigned(v)); }

struct Vec3 {
    float x, y, z;
};
inline Vec3 read_vec3(const uint8_t* rdram, uint32_t at) {
    return {recomp::read_f32(rdram, at), recomp::read_f32(rdram, at + 4), recomp::read_f32(rdram, at + 8)};
}
inline Vec3 position_of(const uint8_t* rdram, uint32_t object) { return read_vec3(rdram, object + ob::x_position); }
inline Vec3 velocity_of(const uint8_t* rdram, uint32_t object) { return read_vec3(rdram, object + ob::x_velocity); }

inline uint32_t racer_of(const uint8_t* rdram, uint32_t object) {
    return recomp::read_u32(rdram, object + ob::behaviour_data);
}
// The EngineSound of a racer object, 0 when it has no RacerData or no record.
inline uint32_t engine_of(const uint8_t* rdram, uint32_t object) {
    const uint32_t racer = racer_of(rdram, object);
    return racer == 0 ? 0 : recomp::read_u32(rdram, racer + rd::engine_sound);
}
inline bool is_human(const uint8_t* rdram, uint32_t racer) {
    return recomp::read_s16(rdram, racer + rd::player_index) != -1;
}

inline float square_root(uint8_t* rdram, recomp_context* ctx, float v) {
    return recomp::call<float>(sqrtf_recomp, rdram, ctx, v);
}

} // namespace game::audio::engine
