// The small meshes fish and butterflies carry in their behaviour data: eight triangles
// copied from a template in the game's data, and two copies of six vertices built from
// a vertex template. The per-frame code flips the copy in use and then rewrites the
// copy it now names, so the copy written in a frame is the one drawn in that frame
// and the other still holds the previous frame's shape.
#pragma once

#include <cstdint>

#include "recomp/memory.h"
#include "recompiled_funcs.h"

namespace game::behaviours::creature_mesh {

namespace cm = game::records::creature_mesh;
namespace vtx = game::records::vertex;
namespace tri = game::records::triangle;

// Vertex copy `copy` (0 or 1) of the mesh at `data`.
inline uint32_t vertex_copy(uint32_t data, uint32_t copy) { return data + cm::vertex_copies + cm::copy_size * copy; }

// Copies the 128-byte triangle template and builds both vertex copies from the six
// s16 x, y, z entries of the vertex template, each vertex white and opaque; copy 1 is
// in use.
inline void copy_templates(uint8_t* rdram, uint32_t data, uint32_t triangle_template, uint32_t vertex_template) {
    for (uint32_t k = 0; k < cm::triangle_count * tri::size; ++k) {
        recomp::write_u8(rdram, data + cm::triangles + k, recomp::read_u8(rdram, triangle_template + k));
    }
    for (uint32_t copy = 0; copy < 2; ++copy) {
        for (uint32_t v = 0; v < cm::vertex_count; ++v) {
            const uint32_t from = vertex_template + 6 * v;
            const uint32_t to = vertex_copy(data, copy) + vtx::size * v;
            recomp::write_s16(rdram, to + vtx::x, recomp::read_s16(rdram, from));
            recomp::write_s16(rdram, to + vtx::y, recomp::read_s16(rdram, from + 2));
            recomp::write_s16(rdram, to + vtx::z, recomp::read_s16(rdram, from + 4));
            for (const uint32_t colour : {vtx::red, vtx::green, vtx::blue, vtx::alpha}) {
                recomp::write_u8(rdram, to + colour, 255);
            }
        }
    }
    recomp::write_u8(rdram, data + cm::copy_in_use, 1);
}

// Flips the copy in use and returns the address of the copy it now names: the one to
// write this frame.
inline uint32_t next_copy(uint8_t* rdram, uint32_t data) {
    const uint32_t copy = 1u - recomp::read_u8(rdram, data + cm::copy_in_use);
    recomp::write_u8(rdram, data + cm::copy_in_use, static_cast<uint8_t>(copy));
    return vertex_copy(data, copy & 1u);
}

// Rewrites the texture coordinates of the eight triangles: each u through `u_of` and
// each v through `v_of` (int32_t of the s16, stored back as s16).
template <typename U, typename V> void map_texture_coordinates(uint8_t* rdram, uint32_t data, U&& u_of, V&& v_of) {
    for (uint32_t t = 0; t < cm::triangle_count; ++t) {
        const uint32_t at = data + cm::triangles + tri::size * t + tri::uvs;
        for (uint32_t corner = 0; corner < 3; ++corner) {
            const uint32_t u = at + 4 * corner;
            recomp::write_s16(rdram, u, static_cast<int16_t>(u_of(static_cast<int32_t>(recomp::read_s16(rdram, u)))));
            recomp::write_s16(rdram, u + 2,
                              static_cast<int16_t>(v_of(static_cast<int32_t>(recomp::read_s16(rdram, u + 2)))));
        }
    }
}

} // namespace game::behaviours::creature_mesh
