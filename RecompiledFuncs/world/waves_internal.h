// Helpers the water-surface functions share: typed reads of the wave settings and
// globals, the grid sizes, the phase-table look-up and the generator column map.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "recomp/abi.h"
#include "recomp/memory.h"
#include "recomp/mips.h"
#include "recompiled_funcs.h"
#include "recompiled_funcs/waves.h"

namespace game::waves {

namespace ws = game::records::wave_settings;
namespace wb = game::records::wave_block;
namespace vb = game::records::visible_wave_block;
namespace wg = game::records::wave_generator;
namespace d = game::data;

inline uint32_t word(const uint8_t* rdram, uint32_t address) { return recomp::read_u32(rdram, address); }
inline int32_t s32(const uint8_t* rdram, uint32_t address) { return recomp::read_s32(rdram, address); }
inline float f32(const uint8_t* rdram, uint32_t address) { return recomp::read_f32(rdram, address); }

inline int32_t setting(const uint8_t* rdram, uint32_t field) { return s32(rdram, d::wave_settings + field); }
inline float setting_f(const uint8_t* rdram, uint32_t field) { return f32(rdram, d::wave_settings + field); }

// n, and N: the cells of the level-wide grid per block side (2n when subdivided).
inline int32_t cells(const uint8_t* rdram) { return setting(rdram, ws::cells_per_side); }
inline bool subdivided(const uint8_t* rdram) { return setting(rdram, ws::subdivide) != 0; }
inline int32_t grid_cells(const uint8_t* rdram) { return subdivided(rdram) ? 2 * cells(rdram) : cells(rdram); }

inline uint32_t block_at(const uint8_t* rdram, int32_t index) {
    return word(rdram, d::wave_blocks) + wb::size * static_cast<uint32_t>(index);
}

// Reduces a phase coordinate below the table side by repeated subtraction.
inline int32_t wrap_below(int32_t value, int32_t side) {
    while (value >= side) {
        value -= side;
    }
    return value;
}

// sine[A] + sine[B] of the phase-table pair at (row, column).
inline float phase_sum(const uint8_t* rdram, int32_t row, int32_t column) {
    const int32_t e = setting(rdram, ws::phase_table_size);
    const uint32_t pair = word(rdram, d::wave_phase_table) + 4 * static_cast<uint32_t>(row * e + column);
    const uint32_t sine = word(rdram, d::wave_sine_table);
    const int32_t a = recomp::read_s16(rdram, pair);
    const int32_t b = recomp::read_s16(rdram, pair + 2);
    return f32(rdram, sine + 4 * static_cast<uint32_t>(a)) + f32(rdram, sine + 4 * static_cast<uint32_t>(b));
}

// Whether block (row, column) has a segment with the water-waves byte; rows and
// columns beyond the bit table have none.
inline bool has_water(const uint8_t* rdram, int32_t row, int32_t column) {
    if (row < 0 || row >= d::wave_water_row_words || column < 0 || column >= d::wave_water_row_bits) {
        return false;
    }
    return ((word(rdram, d::wave_water_rows + 4 * static_cast<uint32_t>(row)) >> column) & 1) != 0;
}

// The shore factor of a depth byte: f + d (1 - f) / 127 below 127, else 1.
inline float shore_scale(const uint8_t* rdram, uint32_t depth) {
    const float f = setting_f(rdram, ws::shore_factor);
    return depth < 127 ? f + static_cast<float>(depth) * (1.0f - f) / 127.0f : 1.0f;
}

inline uint8_t depth_byte(const uint8_t* rdram, int32_t block, int32_t column, int32_t row) {
    const int32_t m = grid_cells(rdram) + 1;
    return recomp::read_u8(rdram,
                           word(rdram, d::wave_depth_map) +
                               static_cast<uint32_t>(block * s32(rdram, d::wave_depth_grid_size) + column + row * m));
}

// Cell sizes of the level-wide grid: the n-cell sizes, halved when subdivided.
struct CellSize {
    float x, z;
};
inline CellSize cell_size(const uint8_t* rdram) {
    CellSize c{f32(rdram, d::wave_cell_width), f32(rdram, d::wave_cell_depth)};
    if (subdivided(rdram)) {
        c.x = c.x * 0.5f;
        c.z = c.z * 0.5f;
    }
    return c;
}

// A grid vertex with its phase-table coordinates.
struct GridCorner {
    int32_t c, r, pc, pr;
};

// Where a point lies in its block's grid: the cell, the offset inside it, and the
// cell triangle that holds it (the first when fz differs from cz and fx is left of
// the diagonal from (0, cz) to (cx, 0)) with its three corners in drawing order. A
// point outside the block is clamped to [0, size - 1].
struct CellPoint {
    CellSize cell;
    float fx, fz;
    int32_t col, row;
    bool first;
    GridCorner corners[3];
    float ref_x() const { return first ? 0.0f : cell.x; }
};
inline CellPoint cell_point(const uint8_t* rdram, uint32_t block, float x, float z) {
    const auto clamp_local = [](float v, float size) { return v < 0.0f ? 0.0f : (v >= size ? size - 1.0f : v); };
    CellPoint p{};
    p.cell = cell_size(rdram);
    const int32_t e = setting(rdram, ws::phase_table_size);
    const float lx = clamp_local(x - static_cast<float>(recomp::read_s16(rdram, block + wb::origin_x)),
                                 f32(rdram, d::wave_block_width));
    const float lz = clamp_local(z - static_cast<float>(recomp::read_s16(rdram, block + wb::origin_z)),
                                 f32(rdram, d::wave_block_depth));
    p.col = do_trunc_w_s(lx / p.cell.x);
    p.row = do_trunc_w_s(lz / p.cell.z);
    p.fx = lx - static_cast<float>(p.col) * p.cell.x;
    p.fz = lz - static_cast<float>(p.row) * p.cell.z;
    const int32_t pc = wrap_below(p.col + recomp::read_s16(rdram, block + wb::phase_column), e);
    const int32_t pr = wrap_below(p.row + recomp::read_s16(rdram, block + wb::phase_row), e);
    const int32_t pc1 = pc + 1 >= e ? 0 : pc + 1, pr1 = pr + 1 >= e ? 0 : pr + 1;
    p.first = p.fz != p.cell.z && p.fx < ((p.cell.z - p.fz) / p.cell.z) * p.cell.x;
    const GridCorner c00{p.col, p.row, pc, pr}, c01{p.col, p.row + 1, pc, pr1};
    const GridCorner c10{p.col + 1, p.row, pc1, pr}, c11{p.col + 1, p.row + 1, pc1, pr1};
    if (p.first) {
        p.corners[0] = c00, p.corners[1] = c01, p.corners[2] = c10;
    } else {
        p.corners[0] = c10, p.corners[1] = c01, p.corners[2] = c11;
    }
    return p;
}

// The normal of a cell triangle from its corner heights (not normalised).
struct Normal {
    float x, y, z;
};
inline Normal cell_normal(const CellPoint& p, const float (&h)[3]) {
    const float cx = p.cell.x, cz = p.cell.z;
    return p.first ? Normal{(h[0] - h[2]) * cz, cx * cz, (h[0] - h[1]) * cx}
                   : Normal{(h[1] - h[2]) * cz, cx * cz, (h[0] - h[2]) * cx};
}

} // namespace game::waves
