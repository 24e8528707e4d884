// Helpers the particle functions share: typed views of the particle records on
// console memory, the pool of each kind, the random variations and the translucent
// flag rule.
#pragma once

#include <cstdint>
#include <optional>

#include "recomp/abi.h"
#include "recomp/memory.h"
#include "recomp/mips.h"
#include "recompiled_funcs.h"

namespace game::particles {

namespace pd = game::data::particles;
namespace kind = game::records::particle_kind;
namespace tbl = game::records::particle_table;
namespace beh = game::records::particle_behaviour;
namespace em = game::records::particle_emitter;
namespace pt = game::records::particle;
namespace mdl = game::records::particle_model;
namespace tex = game::records::texture_header;
namespace spr = game::records::sprite;
namespace cyc = game::records::colour_cycle;
namespace obj = game::records::object;
namespace vtx = game::records::vertex;

// Object fields only the particles use.
constexpr uint32_t object_enabled_emitters = 0x1A; // s16
constexpr uint32_t object_emitter_mask = 0x74;

inline uint32_t word(const uint8_t* rdram, uint32_t address) { return recomp::read_u32(rdram, address); }

// The pool of a kind, or none for any other value.
inline std::optional<pd::Pool> pool_of(int32_t particle_kind) {
    switch (particle_kind) {
    case kind::triangle:
        return pd::triangle_pool;
    case kind::rectangle:
        return pd::rectangle_pool;
    case kind::line:
        return pd::line_pool;
    case kind::point:
        return pd::point_pool;
    case kind::sprite:
        return pd::sprite_pool;
    default:
        return std::nullopt;
    }
}

inline uint32_t table_address(const uint8_t* rdram, int32_t index) {
    return word(rdram, word(rdram, pd::table_list) + 4 * static_cast<uint32_t>(index));
}
inline uint32_t behaviour_address(const uint8_t* rdram, int32_t index) {
    return word(rdram, word(rdram, pd::behaviour_list) + 4 * static_cast<uint32_t>(index));
}
inline uint32_t emitter_table(const uint8_t* rdram, uint32_t emitter) {
    return table_address(rdram, recomp::read_s16(rdram, emitter + em::table));
}

inline int32_t draw(uint8_t* rdram, recomp_context* ctx, int32_t range) {
    return recomp::call<int32_t>(::rand_range, rdram, ctx, mips::neg32(range), range);
}

// value + draw x K in double precision, K an f64 of the game's read-only data.
inline float vary(uint8_t* rdram, recomp_context* ctx, float value, int32_t range, uint32_t k_address) {
    const auto d = static_cast<float>(draw(rdram, ctx, range));
    return static_cast<float>(static_cast<double>(d) * recomp::read_f64(rdram, k_address) + static_cast<double>(value));
}

inline bool random_flag(const uint8_t* rdram, uint32_t behaviour, unsigned bit) {
    return ((word(rdram, behaviour + beh::random_flags) >> bit) & 1) != 0;
}

// Sets the translucent object flag: 0x0100 when the Particle flags ask for it, else 0x0080.
inline void mark_translucent(uint8_t* rdram, uint32_t p) {
    const bool alt = (word(rdram, p + pt::flags) & pt::flag_alt_translucent) != 0;
    const uint16_t flags = recomp::read_u16(rdram, p + pt::object_flags);
    recomp::write_u16(rdram, p + pt::object_flags,
                      flags | (alt ? pt::object_flag_translucent_alt : pt::object_flag_translucent));
}

inline int16_t s16_at(const uint8_t* rdram, uint32_t address) { return recomp::read_s16(rdram, address); }
inline void add_s16(uint8_t* rdram, uint32_t address, int32_t value) {
    recomp::write_s16(rdram, address, static_cast<int16_t>(recomp::read_s16(rdram, address) + value));
}

} // namespace game::particles
