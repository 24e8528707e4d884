// Helpers the track's functions share: typed views of the level-model records on
// console memory and the 8 x 8 grid mask of a segment's bounding box.
#pragma once

#include <cstdint>

#include "recomp/memory.h"
#include "recomp/mips.h"
#include "recompiled_funcs.h"

namespace game::track {

namespace lm = game::records::level_model;
namespace seg = game::records::level_segment;
namespace box = game::records::segment_box;
namespace batch = game::records::triangle_batch;
namespace tri = game::records::triangle;
namespace facet = game::records::collision_facet;
namespace plane = game::records::collision_plane;
namespace vtx = game::records::vertex;

inline uint32_t current_model(const uint8_t* rdram) { return recomp::read_u32(rdram, game::data::current_level_model); }
// Without a model (0) the track has no segments.
inline int32_t segment_count(const uint8_t* rdram, uint32_t model) {
    return model == 0 ? 0 : recomp::read_s16(rdram, model + lm::segment_count);
}
inline uint32_t segment_at(const uint8_t* rdram, uint32_t model, int32_t index) {
    return recomp::read_u32(rdram, model + lm::segments) + seg::size * static_cast<uint32_t>(index);
}
inline uint32_t box_at(const uint8_t* rdram, uint32_t model, int32_t index) {
    return recomp::read_u32(rdram, model + lm::boxes) + box::size * static_cast<uint32_t>(index);
}
inline uint32_t batch_at(const uint8_t* rdram, uint32_t segment, int32_t index) {
    return recomp::read_u32(rdram, segment + seg::batches) + batch::size * static_cast<uint32_t>(index);
}
inline uint32_t vertex_at(const uint8_t* rdram, uint32_t segment, int32_t index) {
    return recomp::read_u32(rdram, segment + seg::vertices) + vtx::size * static_cast<uint32_t>(index);
}
inline uint32_t triangle_at(const uint8_t* rdram, uint32_t segment, int32_t index) {
    return recomp::read_u32(rdram, segment + seg::triangles) + tri::size * static_cast<uint32_t>(index);
}
inline uint32_t facet_at(const uint8_t* rdram, uint32_t segment, int32_t index) {
    return recomp::read_u32(rdram, segment + seg::facets) + facet::size * static_cast<uint32_t>(index);
}
inline uint32_t plane_at(const uint8_t* rdram, uint32_t segment, uint32_t index) {
    return recomp::read_u32(rdram, segment + seg::planes) + plane::size * index;
}
// The loader places the water batch list right after the planes, so their distance
// is the segment's plane count.
inline uint32_t plane_count(const uint8_t* rdram, uint32_t segment) {
    return (recomp::read_u32(rdram, segment + seg::water_list) - recomp::read_u32(rdram, segment + seg::planes)) /
           plane::size;
}

// One plane read from console memory.
struct Plane {
    float nx, ny, nz, d;
    float distance(float x, float y, float z) const { return nx * x + ny * y + nz * z + d; }
};
inline Plane read_plane(const uint8_t* rdram, uint32_t address) {
    return {recomp::read_f32(rdram, address + plane::nx), recomp::read_f32(rdram, address + plane::ny),
            recomp::read_f32(rdram, address + plane::nz), recomp::read_f32(rdram, address + plane::d)};
}

// The plane array of a segment, with its count.
struct SegmentPlanes {
    uint32_t base = 0;
    uint32_t count = 0;
};
inline SegmentPlanes segment_planes(const uint8_t* rdram, uint32_t segment) {
    return {recomp::read_u32(rdram, segment + seg::planes), plane_count(rdram, segment)};
}

// Every edge plane of the facet has the point at most 4 units outside. An entry
// that names no plane of the segment (the edge planes left out, the stored triangle
// numbers read as plane indices) does not accept.
inline bool edges_hold(const uint8_t* rdram, const SegmentPlanes& planes, uint32_t facet_address, float x, float y,
                       float z) {
    constexpr float edge_tolerance = 4.0f;
    for (uint32_t k = 0; k < 3; ++k) {
        const uint16_t entry = recomp::read_u16(rdram, facet_address + facet::edges + 2 * k);
        const uint32_t index = entry & facet::index_mask;
        if (index >= planes.count) {
            return false;
        }
        float s = read_plane(rdram, planes.base + plane::size * index).distance(x, y, z);
        if ((entry & facet::negate) != 0) {
            s = -s;
        }
        if (!(s <= edge_tolerance)) {
            return false;
        }
    }
    return true;
}

// Bits 0-7 of the columns of width `step` from `origin` that the range [lo, hi]
// overlaps (a column k is missed when it ends before lo or starts after hi).
inline uint32_t column_bits(int32_t lo, int32_t hi, int32_t origin, int32_t step) {
    using mips::add32, mips::mul32;
    uint32_t bits = 0;
    for (int32_t k = 0; k < 8; ++k) {
        if (!(add32(origin, mul32(k + 1, step)) < lo || hi < add32(origin, mul32(k, step)))) {
            bits |= 1u << k;
        }
    }
    return bits;
}

// Column width along one axis of a box: ((greatest - least) >> 3) + 1.
inline int32_t grid_step(int32_t least, int32_t greatest) { return mips::sra32(mips::sub32(greatest, least), 3) + 1; }

// The grid mask of the x range [min_x, max_x] and z range [min_z, max_z] in the box.
inline uint16_t grid_mask(const uint8_t* rdram, uint32_t box_address, int32_t min_x, int32_t min_z, int32_t max_x,
                          int32_t max_z) {
    const int32_t x1 = recomp::read_s16(rdram, box_address + box::x1);
    const int32_t x2 = recomp::read_s16(rdram, box_address + box::x2);
    const int32_t z1 = recomp::read_s16(rdram, box_address + box::z1);
    const int32_t z2 = recomp::read_s16(rdram, box_address + box::z2);
    return static_cast<uint16_t>(column_bits(min_x, max_x, x1, grid_step(x1, x2)) |
                                 (column_bits(min_z, max_z, z1, grid_step(z1, z2)) << 8));
}

} // namespace game::track
