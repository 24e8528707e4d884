// Helpers the object core's functions share: the object list, the header tables and
// typed reads of object and header fields on console memory.
#pragma once

#include <cstdint>

#include "recomp/abi.h"
#include "recomp/memory.h"
#include "recompiled_funcs.h"

namespace game::objects {

namespace obj = game::records::object;
namespace hdr = game::records::object_header;
namespace entry_fields = game::records::level_object_entry;

inline uint32_t word(const uint8_t* rdram, uint32_t address) { return recomp::read_u32(rdram, address); }

// Gives a shading record the second light of its object header when the header has a
// colour (the colour copied, the direction half the main light's, negated).
void apply_header_shading_colour(uint8_t* rdram, uint32_t header, uint32_t record);

// The object list.
inline uint32_t list(const uint8_t* rdram) { return word(rdram, game::data::object_list); }
inline int32_t list_count(const uint8_t* rdram) { return recomp::read_s32(rdram, game::data::object_count); }
inline uint32_t list_entry(const uint8_t* rdram, int32_t index) {
    return word(rdram, list(rdram) + 4 * static_cast<uint32_t>(index));
}
inline bool is_particle(const uint8_t* rdram, uint32_t entry) {
    return (recomp::read_u16(rdram, entry + obj::flags) & obj::flag_particle) != 0;
}
inline int32_t behaviour_of(const uint8_t* rdram, uint32_t object) {
    return recomp::read_s16(rdram, object + obj::behaviour_id);
}
// The index of entry in the object list, or -1.
inline int32_t list_index_of(const uint8_t* rdram, uint32_t entry) {
    const int32_t count = list_count(rdram);
    for (int32_t i = 0; i < count; ++i) {
        if (list_entry(rdram, i) == entry) {
            return i;
        }
    }
    return -1;
}
// Takes entry index out of the list, the later entries moving down one place; an
// index below the draw partition's first-active index lowers that index.
inline void remove_list_entry(uint8_t* rdram, int32_t index) {
    const int16_t first_active = recomp::read_s16(rdram, game::data::first_active_index);
    if (index < first_active) {
        recomp::write_s16(rdram, game::data::first_active_index, static_cast<int16_t>(first_active - 1));
    }
    const int32_t count = list_count(rdram) - 1;
    recomp::write_s32(rdram, game::data::object_count, count);
    const uint32_t base = list(rdram);
    for (int32_t i = index; i < count; ++i) {
        recomp::write_u32(rdram, base + 4 * static_cast<uint32_t>(i),
                          word(rdram, base + 4 * static_cast<uint32_t>(i + 1)));
    }
}

// The race's racers: the count held to the racer lists' size, and entry i of a racer
// list (racers_by_slot, racers_by_position, racers_by_port), 0 without the list.
inline int32_t racers_in_race(const uint8_t* rdram) {
    const int32_t count = recomp::read_s32(rdram, game::data::racer_count);
    return count < 0 ? 0 : count > game::data::max_racers ? game::data::max_racers : count;
}
inline uint32_t racer_at(const uint8_t* rdram, uint32_t list, int32_t index) {
    const uint32_t racers = word(rdram, list);
    return racers == 0 ? 0 : word(rdram, racers + 4 * static_cast<uint32_t>(index));
}

// Object headers.
inline int32_t header_total(const uint8_t* rdram) { return recomp::read_s32(rdram, game::data::header_count); }
inline uint32_t header_of(const uint8_t* rdram, uint32_t object) { return word(rdram, object + obj::header); }
inline uint32_t header_u8(const uint8_t* rdram, uint32_t header, uint32_t field) {
    return recomp::read_u8(rdram, header + field);
}
inline uint32_t model_slot(const uint8_t* rdram, uint32_t object, uint32_t slot) {
    return word(rdram, word(rdram, object + obj::models) + 4 * slot);
}

// An angle difference brought back into -32768..32768 by 65535 (not 65536), as the
// racer and AI code does: the upper test first, then the lower.
inline int32_t wrap_angle(int32_t d) {
    if (d > 0x8000) {
        d -= 0xFFFF;
    }
    if (d < -0x8000) {
        d += 0xFFFF;
    }
    return d;
}

// Positions and displacements, f32 as the console keeps them.
struct Vec3 {
    float x = 0.0f, y = 0.0f, z = 0.0f;
    Vec3 operator+(const Vec3& o) const { return {x + o.x, y + o.y, z + o.z}; }
    Vec3 operator-(const Vec3& o) const { return {x - o.x, y - o.y, z - o.z}; }
    Vec3 operator*(float k) const { return {x * k, y * k, z * k}; }
    float dot(const Vec3& o) const { return x * o.x + y * o.y + z * o.z; }
};
inline Vec3 read_vec3(const uint8_t* rdram, uint32_t address) {
    return {recomp::read_f32(rdram, address), recomp::read_f32(rdram, address + 4),
            recomp::read_f32(rdram, address + 8)};
}
inline void write_vec3(uint8_t* rdram, uint32_t address, const Vec3& v) {
    recomp::write_f32(rdram, address, v.x);
    recomp::write_f32(rdram, address + 4, v.y);
    recomp::write_f32(rdram, address + 8, v.z);
}
inline Vec3 position_of(const uint8_t* rdram, uint32_t object) { return read_vec3(rdram, object + obj::x_position); }
// The length of v through the game's square root.
inline float length_of(uint8_t* rdram, recomp_context* ctx, const Vec3& v) {
    return recomp::call<float>(sqrtf_recomp, rdram, ctx, v.dot(v));
}

// The triangles of a level segment, 0 for an index outside the level model:
// collision_get_y finds at most one height per triangle.
inline int32_t segment_triangles(const uint8_t* rdram, int32_t segment) {
    const uint32_t model = word(rdram, game::data::current_level_model);
    if (model == 0 || segment < 0 ||
        segment >= recomp::read_s16(rdram, model + game::records::level_model::segment_count)) {
        return 0;
    }
    const uint32_t s = word(rdram, model + game::records::level_model::segments) +
                       game::records::level_segment::size * static_cast<uint32_t>(segment);
    const int32_t count = recomp::read_s16(rdram, s + game::records::level_segment::triangle_count);
    return count < 0 ? 0 : count;
}

// Releases the models of slots [0, count) the way they were loaded: kind 0 3D
// models, kind 4 textures (when `textures_by_kind`), any other kind sprites.
void release_models(uint8_t* rdram, recomp_context* ctx, uint32_t object, uint32_t count, uint32_t kind,
                    bool textures_by_kind);

} // namespace game::objects

namespace game::objects {

// Entries the pending-free list has room for; allocate_object_pools resets it.
uint32_t& pending_capacity();

} // namespace game::objects
