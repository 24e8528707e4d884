// Setting the water surface up at level start and freeing it: the settings from the
// level header, the buffers, the level-wide block grid, the sine and phase tables, the
// vertex and triangle grids, the weight grids, the flat quads and the depth map.
//
// A level whose water the drawing and the tables cannot hold is refused before
// anything is allocated: it keeps flat water and gets no wave surface.
#include <cstdio>
#include <vector>

#include "track_internal.h"
#include "waves_internal.h"

using recomp::arg;
using recomp::set_result;

namespace {

using namespace game::waves;
namespace lm = game::records::level_model;
namespace seg = game::records::level_segment;
namespace box = game::records::segment_box;
namespace batch = game::records::triangle_batch;
namespace vtx = game::records::vertex;
namespace th = game::records::texture_header;
namespace hw = game::records::level_header_waves;
using recomp::read_s16, recomp::read_u8, recomp::read_u16, recomp::write_s32, recomp::write_u32, recomp::write_f32,
    recomp::write_s16, recomp::write_u8;

// Two batch flags with separate jobs: the first, together with batch::flag_water, lets
// find_water_batch choose the batch that defines the block size. The second marks the batches
// whose first vertex gives a block its water height in func_800BBF78.
constexpr uint32_t flag_wave_water = 0x01000000;
constexpr uint32_t flag_water_height = 0x00400000;
// First byte of each 16-byte triangle record that fill_grids writes.
constexpr uint8_t triangle_flags = 0x40;

// The wave buffers and the temporary work buffers of func_800BCC70 come through here, under one
// tag. The caller owns the returned address and gives it back with free_block, except for the wave
// texture, which has its own load and free calls.
uint32_t alloc(uint8_t* rdram, recomp_context* ctx, uint32_t size) {
    return recomp::call<uint32_t>(mempool_alloc_safe, rdram, ctx, static_cast<int32_t>(size), d::wave_colour_tag);
}
void free_block(uint8_t* rdram, recomp_context* ctx, uint32_t address) {
    recomp::call(mempool_free, rdram, ctx, address);
}

// A segment of -1 means nothing was found, so test it before using the batch address, which is
// then 0.
struct WaterBatch {
    int32_t segment = -1;
    uint32_t batch = 0;
};

// The first shown water-surface batch that carries the wave flag.
WaterBatch find_water_batch(const uint8_t* rdram, uint32_t model) {
    // Segments and their batches are walked in index order and the first match ends the search.
    // refusal and func_800BBE08 both ask here, so the box that was checked is the box that later
    // sets the block size; a change to the match rule reaches both.
    const int32_t count = game::track::segment_count(rdram, model);
    for (int32_t i = 0; i < count; ++i) {
        const uint32_t s = game::track::segment_at(rdram, model, i);
        const int32_t batches = read_s16(rdram, s + seg::batch_count);
        for (int32_t b = 0; b < batches; ++b) {
            const uint32_t at = game::track::batch_at(rdram, s, b);
            const uint32_t flags = word(rdram, at + batch::flags);
            if ((flags & batch::flag_water) != 0 && (flags & flag_wave_water) != 0 &&
                (flags & batch::flag_hidden) == 0) {
                return {i, at};
            }
        }
    }
    return {};
}

// Horizontal extent of a segment. The stored coordinates are 16-bit and are widened here, so a
// difference such as x2 - x1 cannot overflow.
struct Box {
    int32_t x1, z1, x2, z2;
};
Box read_box(const uint8_t* rdram, uint32_t model, int32_t index) {
    const uint32_t b = game::track::box_at(rdram, model, index);
    return {read_s16(rdram, b + box::x1), read_s16(rdram, b + box::z1), read_s16(rdram, b + box::x2),
            read_s16(rdram, b + box::z2)};
}

// The level-wide grid: origin, size and every segment's block.
struct GridLayout {
    // The first row is the union of the segment boxes. The second places block lines on multiples
    // of the block size from the reference corner and counts the blocks needed to cover that
    // union.
    int32_t min_x, min_z, max_x, max_z;
    int32_t origin_x, origin_z, blocks_x, blocks_z;
};

// The grid origin: the reference moved back whole blocks until it is at or below the
// level's least coordinate.
int32_t grid_origin(int32_t reference, int32_t size, int32_t least) {
    // With reference 1000, size 400 and least -300 the origin goes 600, 200, -200 and stops at
    // -600. The size must be positive, or the loop would never end once the reference lies above
    // the least coordinate; refusal checks this before it asks for a layout. A reference already
    // low enough is returned unchanged.
    int32_t origin = reference;
    while (origin > least) {
        origin -= size;
    }
    return origin;
}

GridLayout grid_layout(const uint8_t* rdram, uint32_t model, int32_t reference_x, int32_t reference_z, int32_t width,
                       int32_t depth) {
    // The bounds start from segment 0, so the model needs at least one segment. Starting from
    // zeros instead would pull the world origin into the bounds of a level that lies away from it.
    const Box first = read_box(rdram, model, 0);
    GridLayout g{first.x1, first.z1, first.x2, first.z2, 0, 0, 0, 0};
    const int32_t count = game::track::segment_count(rdram, model);
    for (int32_t i = 0; i < count; ++i) {
        const Box b = read_box(rdram, model, i);
        g.min_x = std::min(g.min_x, b.x1);
        g.min_z = std::min(g.min_z, b.z1);
        g.max_x = std::max(g.max_x, b.x2);
        g.max_z = std::max(g.max_z, b.z2);
    }
    g.origin_x = grid_origin(reference_x, width, g.min_x);
    g.origin_z = grid_origin(reference_z, depth, g.min_z);
    // The quotient is the index of the block holding the greatest coordinate, and one more makes
    // it a count. With origin -600, width 400 and a maximum of 900, 1500 / 400 gives 3, so 4
    // blocks. A maximum exactly on a block line, 1000, gives 5.
    g.blocks_x = mips::div32(g.max_x - g.origin_x, width).quotient + 1;
    g.blocks_z = mips::div32(g.max_z - g.origin_z, depth).quotient + 1;
    return g;
}

// A segment's block: its box may start up to 8 units before the block line.
int32_t block_of(int32_t least, int32_t origin, int32_t size) { return mips::div32(least - origin + 8, size).quotient; }

// Why the level's water cannot be a wave surface, or null when it can.
const char* refusal(const uint8_t* rdram, uint32_t model) {
    // The checks run in an order where later ones lean on earlier ones: segments must exist before
    // a box is read, and the water box must have a size before the grid is laid out. They read the
    // wave settings, so waves_init_header has to run first.
    const int32_t n = cells(rdram);
    if (n < 1 || n > d::wave_max_cells) {
        return "cells per block side outside 1-8";
    }
    // fill_tables divides by the sine length and draws random indices from 0 to length - 1, so a
    // length of 0 would break both. The phase table size is also the limit block positions are
    // wrapped below in func_800BBF78.
    if (setting(rdram, ws::sine_table_length) < 1 || setting(rdram, ws::phase_table_size) < 1) {
        return "empty sine or phase table";
    }
    if (game::track::segment_count(rdram, model) < 1) {
        return "no segments";
    }
    const WaterBatch water = find_water_batch(rdram, model);
    if (water.segment < 0) {
        return "no water batch";
    }
    // func_800BBE08 uses this byte as an index into the model's texture list, and the untextured
    // marker is not such an index.
    if (read_u8(rdram, water.batch + batch::texture) == batch::untextured) {
        return "untextured water batch";
    }
    const Box b = read_box(rdram, model, water.segment);
    // Both sides must be positive: they become the divisors of the block arithmetic and the step
    // of the loop in grid_origin.
    const int32_t width = b.x2 - b.x1, depth = b.z2 - b.z1;
    if (width <= 0 || depth <= 0) {
        return "empty water box";
    }
    const GridLayout g = grid_layout(rdram, model, b.x1, b.z1, width, depth);
    if (g.blocks_x > d::wave_max_blocks_side || g.blocks_z > d::wave_max_blocks_side) {
        return "block grid too large";
    }
    const int32_t count = game::track::segment_count(rdram, model);
    for (int32_t i = 0; i < count; ++i) {
        // Segments without waves may lie beyond the limits below, because they set no bit in the
        // water rows. For the others the block row picks a word of that table and the column a bit
        // in the word, so going past either limit would write outside the table or shift too far.
        if (read_u8(rdram, game::track::segment_at(rdram, model, i) + seg::water_waves) == 0) {
            continue;
        }
        const Box s = read_box(rdram, model, i);
        if (block_of(s.z1, g.origin_z, depth) >= d::wave_water_row_words ||
            block_of(s.x1, g.origin_x, width) >= d::wave_water_row_bits) {
            return "wave water beyond block row 63 or column 31";
        }
    }
    return nullptr;
}

// Angles are binary: 65536 units make a full turn, which is the scale the steps in fill_tables and
// the quarter turn in func_800BC6C8 are built on.
float sine(uint8_t* rdram, recomp_context* ctx, int32_t angle) {
    return recomp::call<float>(sins_f, rdram, ctx, angle);
}

void fill_tables(uint8_t* rdram, recomp_context* ctx) {
    const int32_t length = setting(rdram, ws::sine_table_length);
    // Angle added per table entry, so that the whole table spans the given number of cycles and
    // its end meets its start. Three cycles over 256 entries give 196608 / 256 = 768 units per
    // entry. If the length does not divide evenly, the quotient is truncated and the join is
    // slightly off.
    const int32_t step1 = mips::div32(mips::mul32(setting(rdram, ws::wave1_cycles), 65536), length).quotient;
    const int32_t step2 = mips::div32(mips::mul32(setting(rdram, ws::wave2_cycles), 65536), length).quotient;
    const float a1 = setting_f(rdram, ws::wave1_amplitude), a2 = setting_f(rdram, ws::wave2_amplitude);
    // The running minimum and maximum start from stored constants rather than from the first
    // entry, so the recorded range also includes those two starting values wherever the table does
    // not pass them.
    float lo = f32(rdram, d::wave_sine_min_start), hi = f32(rdram, d::wave_sine_max_start);
    int32_t p1 = setting(rdram, ws::wave1_start_phase), p2 = setting(rdram, ws::wave2_start_phase);
    const uint32_t table = word(rdram, d::wave_sine_table);
    for (int32_t i = 0; i < length; ++i) {
        float value = sine(rdram, ctx, p2) * a2 + sine(rdram, ctx, p1) * a1;
        // Doubling comes before the store and the range test, so the table and its recorded
        // minimum and maximum stay on the same scale.
        if (subdivided(rdram)) {
            value = value + value;
        }
        write_f32(rdram, table + 4 * static_cast<uint32_t>(i), value);
        lo = value < lo ? value : lo;
        hi = value > hi ? value : hi;
        p1 = mips::add32(p1, step1);
        p2 = mips::add32(p2, step2);
    }
    write_f32(rdram, d::wave_sine_min, lo);
    write_f32(rdram, d::wave_sine_max, hi);

    // The phase pattern is the same on every load, and the race's random sequence
    // goes on as if set-up had drawn nothing.
    const int32_t e = setting(rdram, ws::phase_table_size);
    // The order matters: save, then seed, then draw, then load. Anything else that draws random
    // numbers between the save and the load would shift the pattern or have its own draws undone.
    recomp::call(save_rng_seed, rdram, ctx);
    recomp::call(set_rng_seed, rdram, ctx, static_cast<int32_t>(d::wave_phase_seed));
    const uint32_t phases = word(rdram, d::wave_phase_table);
    // The table is a square of e by e entries, each a pair of 16-bit indices into the sine table,
    // which is why the draws stop at length - 1. Both draws of a pair come from one sequence, so
    // swapping them or changing the loop order changes the pattern.
    for (int32_t i = 0; i < e * e; ++i) {
        const uint32_t pair = phases + 4 * static_cast<uint32_t>(i);
        write_s16(rdram, pair, static_cast<int16_t>(recomp::call<int32_t>(rand_range, rdram, ctx, 0, length - 1)));
        write_s16(rdram, pair + 2, static_cast<int16_t>(recomp::call<int32_t>(rand_range, rdram, ctx, 0, length - 1)));
    }
    recomp::call(load_rng_seed, rdram, ctx);
}

// Two viewports take four vertex and triangle buffers, any other count two. waves_alloc sizes the
// blocks with this and fill_grids writes through the same count, so the viewport count must not
// change between them.
int32_t buffer_count(const uint8_t* rdram) { return s32(rdram, d::wave_viewport_count) == 2 ? 4 : 2; }

// Writes the parts of the vertices and triangles that are the same in each buffer: x, z, colour,
// flags and corner indices. The vertex height is not set here. It needs the cell sizes that
// waves_init derives from the block size, and the buffers from waves_alloc.
void fill_grids(uint8_t* rdram) {
    const int32_t n = cells(rdram);
    const uint32_t side = static_cast<uint32_t>(n + 1);
    const int32_t k = buffer_count(rdram);
    const float cw = f32(rdram, d::wave_cell_width), cd = f32(rdram, d::wave_cell_depth);
    // Vertex mode 0 starts the vertices white, any other mode black; alpha is full in both cases.
    const uint8_t shade = setting(rdram, ws::vertex_mode) == 0 ? 255 : 0;
    for (uint32_t g = 0; g < d::wave_grids_per_buffer; ++g) {
        for (uint32_t r = 0; r < side; ++r) {
            for (uint32_t c = 0; c < side; ++c) {
                for (int32_t b = 0; b < k; ++b) {
                    // Vertices run by grid, then row, then column. With 4 cells a side is 5
                    // points, so grid 2, row 1, column 3 is vertex (2 * 5 + 1) * 5 + 3 = 58 of its
                    // buffer.
                    const uint32_t v = word(rdram, d::wave_vertex_buffers + 4 * static_cast<uint32_t>(b)) +
                                       ((g * side + r) * side + c) * vtx::size;
                    // Adding one half before truncating rounds to the nearest whole unit, as
                    // positions are not negative. A cell width of 62.5 puts column 1 at 63 and
                    // column 8 at 500. Each position is multiplied out from the column number, so
                    // rounding errors do not pile up along the row.
                    write_s16(
                        rdram, v + vtx::x,
                        static_cast<int16_t>(do_trunc_w_d(static_cast<double>(static_cast<float>(c) * cw) + 0.5)));
                    write_s16(
                        rdram, v + vtx::z,
                        static_cast<int16_t>(do_trunc_w_d(static_cast<double>(static_cast<float>(r) * cd) + 0.5)));
                    write_u8(rdram, v + vtx::red, shade);
                    write_u8(rdram, v + vtx::green, shade);
                    write_u8(rdram, v + vtx::blue, shade);
                    write_u8(rdram, v + vtx::alpha, 255);
                }
            }
        }
    }
    const uint32_t un = static_cast<uint32_t>(n);
    for (uint32_t r = 0; r < un; ++r) {
        for (uint32_t j = 0; j < un; ++j) {
            for (int32_t b = 0; b < k; ++b) {
                // Each cell has two triangles of 16 bytes, hence 32 bytes per cell, stored row
                // after row.
                const uint32_t t =
                    word(rdram, d::wave_triangle_buffers + 4 * static_cast<uint32_t>(b)) + (r * un + j) * 32;
                // The corner numbers leave out the row: they count from the first vertex of row r,
                // with the next row following n + 1 later. With 4 cells, cell 0 of any row gets 0,
                // 5, 1 and 1, 5, 6. They are therefore valid only against vertices loaded from the
                // start of that row, and they stay small enough for a byte.
                const uint8_t first[3] = {uint8_t(j), uint8_t(j + un + 1), uint8_t(j + 1)};
                const uint8_t second[3] = {uint8_t(j + 1), uint8_t(j + un + 1), uint8_t(j + un + 2)};
                write_u8(rdram, t, triangle_flags);
                write_u8(rdram, t + 16, triangle_flags);
                for (uint32_t i = 0; i < 3; ++i) {
                    write_u8(rdram, t + 1 + i, first[i]);
                    write_u8(rdram, t + 17 + i, second[i]);
                }
            }
        }
    }
}

// The flat quads copy the corners of grid 0 of buffers 0 and 1.
void fill_quads(uint8_t* rdram) {
    const uint32_t n = static_cast<uint32_t>(cells(rdram));
    // First and last point of the first row, then of the last row. With 4 cells these are vertices
    // 0, 4, 20 and 24. The grids must already be filled, since positions and colours are copied
    // from them.
    const uint32_t corners[4] = {0, n, n * (n + 1), n * (n + 1) + n};
    for (uint32_t b = 0; b < 2; ++b) {
        const uint32_t grid = word(rdram, d::wave_vertex_buffers + 4 * b);
        for (uint32_t i = 0; i < 4; ++i) {
            const uint32_t from = grid + corners[i] * vtx::size;
            // Each quad takes 0x28 bytes for its four vertices. The height is set to 0 instead of
            // copied, because fill_grids leaves it unwritten.
            const uint32_t to = d::wave_quad_vertices + b * 0x28 + i * vtx::size;
            write_s16(rdram, to + vtx::x, read_s16(rdram, from + vtx::x));
            write_s16(rdram, to + vtx::y, 0);
            write_s16(rdram, to + vtx::z, read_s16(rdram, from + vtx::z));
            // Relies on the four colour bytes lying next to each other, from red to alpha.
            for (uint32_t c = vtx::red; c <= vtx::alpha; ++c) {
                write_u8(rdram, to + c, read_u8(rdram, from + c));
            }
        }
    }
}

} // namespace

// Fills the wave settings from the level header; the viewport count must be set.
RECOMP_FUNC void waves_init_header(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("waves_init_header", game::vram::waves_init_header);
    const uint32_t header = arg<uint32_t>(ctx, 0);
    const bool two = s32(rdram, d::wave_viewport_count) == 2;
    const auto put = [&](uint32_t field, int32_t value) { write_s32(rdram, d::wave_settings + field, value); };
    // The header keeps fractions as signed 16-bit numbers in 1/256 steps: 384 becomes 1.5 and -128
    // becomes -0.5.
    const auto put_f = [&](uint32_t field, uint32_t from) {
        write_f32(rdram, d::wave_settings + field, static_cast<float>(read_s16(rdram, header + from)) / 256.0f);
    };
    // With two viewports the header's cell count is overridden by 4, and its view range by 3
    // further down. The viewport count therefore has to be stored before this runs, or the
    // settings would not match the buffer count used later.
    put(ws::cells_per_side, two ? 4 : read_u8(rdram, header + hw::cells_per_side));
    put(ws::phase_table_size, read_u8(rdram, header + hw::phase_table_size));
    put(ws::wave1_cycles, read_u8(rdram, header + hw::wave1_cycles));
    put_f(ws::wave1_amplitude, hw::wave1_amplitude);
    // The byte is a fraction of a turn in 1/256 steps, shifted up to the 65536-unit scale used by
    // the sine calls: 64 becomes 16384, a quarter turn.
    put(ws::wave1_start_phase, read_u8(rdram, header + hw::wave1_start_phase) << 8);
    put(ws::wave2_cycles, read_u8(rdram, header + hw::wave2_cycles));
    put_f(ws::wave2_amplitude, hw::wave2_amplitude);
    put(ws::wave2_start_phase, read_u8(rdram, header + hw::wave2_start_phase) << 8);
    // Clearing the lowest bit makes the length even: 129 becomes 128. A header value of 1 becomes
    // 0, which refusal then turns down.
    put(ws::sine_table_length, read_s16(rdram, header + hw::sine_table_length) & ~1);
    put(ws::view_range, two ? 3 : read_s16(rdram, header + hw::view_range));
    put(ws::subdivide, read_u8(rdram, header + hw::subdivide));
    put(ws::texture_id, read_u16(rdram, header + hw::texture_id));
    put(ws::texture_repeat_u, read_u8(rdram, header + hw::texture_repeat_u));
    put(ws::texture_repeat_v, read_u8(rdram, header + hw::texture_repeat_v));
    // Scroll speeds are read as signed bytes, so the texture can move either way; the repeats
    // above are unsigned.
    put(ws::scroll_u, recomp::read_s8(rdram, header + hw::scroll_u));
    put(ws::scroll_v, recomp::read_s8(rdram, header + hw::scroll_v));
    put_f(ws::wave_power, hw::wave_power);
    put_f(ws::shore_factor, hw::shore_factor);
    put_f(ws::depth_scale, hw::depth_scale);
    put(ws::vertex_mode, read_u8(rdram, header + hw::vertex_mode));
}

// Frees the buffers of an earlier level, then allocates those the settings size.
RECOMP_FUNC void waves_alloc(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("waves_alloc", game::vram::waves_alloc);
    // This also drops the block map, the wave blocks and the depth map, so func_800BBDDC and
    // func_800BCC70, which allocate those, have to run after this function and not before.
    recomp::call(waves_free, rdram, ctx);
    const uint32_t n = static_cast<uint32_t>(cells(rdram));
    // Here side is the number of points in a whole grid, 25 for 4 cells, while in fill_grids the
    // same name is the number of points along one edge.
    const uint32_t side = (n + 1) * (n + 1);
    const uint32_t e = static_cast<uint32_t>(setting(rdram, ws::phase_table_size));
    write_u32(rdram, d::wave_sine_table,
              alloc(rdram, ctx, static_cast<uint32_t>(setting(rdram, ws::sine_table_length)) * 4));
    write_u32(rdram, d::wave_phase_table, alloc(rdram, ctx, e * e * 4));
    write_u32(rdram, d::wave_uv_grid, alloc(rdram, ctx, side * 4));
    // The nine weight grids share one allocation. Only entry 0 holds the address that can be
    // freed; the others point into the same block, one float per point apart in steps of a whole
    // grid.
    const uint32_t weights = alloc(rdram, ctx, side * 4 * 9);
    for (uint32_t k = 0; k < 9; ++k) {
        write_u32(rdram, d::wave_weight_grids + 4 * k, weights + k * side * 4);
    }
    const uint32_t k = static_cast<uint32_t>(buffer_count(rdram));
    // One allocation is split between the k buffers. The 250 bytes per grid point have to cover
    // wave_grids_per_buffer vertices of vtx::size bytes, since fill_grids writes that many into
    // each buffer. A change to either constant needs a matching change here and in the pointer
    // step below.
    const uint32_t vertices = alloc(rdram, ctx, k * side * 250);
    const uint32_t triangles = alloc(rdram, ctx, k * n * n * 32);
    // Entries from k upwards keep the 0 that waves_free left or found there.
    for (uint32_t i = 0; i < k; ++i) {
        write_u32(rdram, d::wave_vertex_buffers + 4 * i, vertices + i * side * 250);
        write_u32(rdram, d::wave_triangle_buffers + 4 * i, triangles + i * n * n * 32);
    }
    // The result may be 0 when the texture does not load; waves_init tests for that and undoes the
    // allocations.
    write_u32(rdram, d::wave_texture, recomp::call<uint32_t>(load_texture, rdram, ctx, setting(rdram, ws::texture_id)));
}

// Frees every wave buffer that is allocated and forgets the generators.
RECOMP_FUNC void waves_free(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("waves_free", game::vram::waves_free);
    // Frees the one block that the first pointer names, then clears all the entries that point
    // into it, so no pointer to freed memory stays behind. A first pointer of 0 means nothing is
    // allocated, which lets this run before the first level or twice in a row.
    const auto release = [&](uint32_t pointer, uint32_t entries) {
        if (const uint32_t block = word(rdram, pointer); block != 0) {
            free_block(rdram, ctx, block);
            for (uint32_t i = 0; i < entries; ++i) {
                write_u32(rdram, pointer + 4 * i, 0);
            }
        }
    };
    release(d::wave_sine_table, 1);
    release(d::wave_phase_table, 1);
    release(d::wave_uv_grid, 1);
    release(d::wave_weight_grids, 9);
    release(d::wave_vertex_buffers, 4);
    release(d::wave_triangle_buffers, 4);
    // The texture came from load_texture, so it goes back through tex_free and not to the memory
    // pool.
    if (const uint32_t texture = word(rdram, d::wave_texture); texture != 0) {
        recomp::call(tex_free, rdram, ctx, texture);
        write_u32(rdram, d::wave_texture, 0);
    }
    release(d::wave_block_map, 1);
    release(d::wave_blocks, 1);
    release(d::wave_depth_map, 1);
    // The generators and their column map lie inside the wave_blocks allocation freed above, so
    // they are cleared but must not be freed themselves.
    write_u32(rdram, d::wave_generators, 0);
    write_u32(rdram, d::wave_generator_columns, 0);
    write_s32(rdram, d::wave_generator_count, 0);
}

// (LevelModel, LevelHeader, viewport count): builds the wave surface, or refuses the
// level (no wave segments counted, nothing allocated) when its water cannot be one.
RECOMP_FUNC void waves_init(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("waves_init", game::vram::waves_init);
    const auto [model, header, viewports] = recomp::params<uint32_t, uint32_t, int32_t>(rdram, ctx);
    // Stored first because waves_init_header and buffer_count both read it.
    write_s32(rdram, d::wave_viewport_count, viewports);
    recomp::call(waves_init_header, rdram, ctx, header);
    if (const char* reason = refusal(rdram, model); reason != nullptr) {
        std::fprintf(stderr, "[Waves] level water refused (%s): drawn flat\n", reason);
        write_s32(rdram, d::wave_segment_count, 0);
        return;
    }
    recomp::call(waves_alloc, rdram, ctx);
    // The animation and the depth-coloured drawing read the wave texture every frame.
    if (word(rdram, d::wave_texture) == 0) {
        std::fprintf(stderr, "[Waves] level water refused (wave texture %d not loaded): drawn flat\n",
                     setting(rdram, ws::texture_id));
        // Undoes waves_alloc, so a level refused this late also ends with no wave buffers.
        recomp::call(waves_free, rdram, ctx);
        write_s32(rdram, d::wave_segment_count, 0);
        return;
    }
    // Must come before the lines below: it stores the block size, the water batch's texture and
    // the block grid that the rest of the set-up reads.
    recomp::call(func_800BBDDC, rdram, ctx, model, header);

    const int32_t n = cells(rdram);
    const float width = static_cast<float>(s32(rdram, d::wave_block_width_units));
    const float depth = static_cast<float>(s32(rdram, d::wave_block_depth_units));
    write_f32(rdram, d::wave_block_width, width);
    write_f32(rdram, d::wave_block_depth, depth);
    // The division cannot be by zero, as refusal has limited the cells to 1-8. These sizes have to
    // be stored before fill_grids, which builds the vertex positions from them.
    write_f32(rdram, d::wave_cell_width, width / static_cast<float>(n));
    write_f32(rdram, d::wave_cell_depth, depth / static_cast<float>(n));

    write_s32(rdram, d::wave_scroll_u_offset, 0);
    write_s32(rdram, d::wave_scroll_v_offset, 0);
    const uint32_t texture = word(rdram, d::wave_water_batch_texture);
    const int32_t w = read_u8(rdram, texture + th::width), h = read_u8(rdram, texture + th::height);
    // Texture distance per cell, in 1/32 of a texel. A texture 32 wide repeated twice over a block
    // of 4 cells gives 32 * 2 * 32 / 4 = 512. The size comes from the water batch's own texture,
    // not from the wave texture loaded in waves_alloc.
    write_s32(rdram, d::wave_u_step, mips::div32(w * setting(rdram, ws::texture_repeat_u) * 32, n).quotient);
    write_s32(rdram, d::wave_v_step, mips::div32(h * setting(rdram, ws::texture_repeat_v) * 32, n).quotient);
    // A width of 32 gives 1023, ten low bits set. The value is an unbroken run of one bits only
    // when the width is a power of two.
    write_s32(rdram, d::wave_u_mask, w * 32 - 1);
    write_s32(rdram, d::wave_v_mask, h * 32 - 1);
    write_s32(rdram, d::wave_texture_frame, 0);

    // The order of these calls matters in two places: fill_quads copies vertices that fill_grids
    // has written, and func_800BCC70 reads the WaveBlocks and block sizes stored above.
    fill_tables(rdram, ctx);
    fill_grids(rdram);
    recomp::call(func_800BC6C8, rdram, ctx);
    fill_quads(rdram);
    recomp::call(func_800BCC70, rdram, ctx, model);

    // Two window sizes exist. Any view range other than 3 is stored back as 5, so the setting
    // agrees with the slot and weight tables chosen here.
    if (setting(rdram, ws::view_range) == 3) {
        write_u32(rdram, d::wave_window_slots, d::wave_window_slots_3);
        write_u32(rdram, d::wave_slot_weights, d::wave_slot_weights_3);
    } else {
        write_s32(rdram, d::wave_settings + ws::view_range, 5);
        write_u32(rdram, d::wave_window_slots, d::wave_window_slots_5);
        write_u32(rdram, d::wave_slot_weights, d::wave_slot_weights_5);
    }
    write_s32(rdram, d::wave_generator_count, 0);
    write_s32(rdram, d::wave_power_frames, 0);
    write_u32(rdram, d::wave_last_power, 0);
    write_s32(rdram, d::wave_buffer_index, 0);
}

// Runs the two halves of the level layout in their required order: func_800BBE08 stores the block
// size and reference corner, and func_800BBF78 divides the level with them.
RECOMP_FUNC void func_800BBDDC(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("func_800BBDDC", game::vram::func_800BBDDC);
    const uint32_t model = arg<uint32_t>(ctx, 0);
    const uint32_t header = arg<uint32_t>(ctx, 1);
    recomp::call(func_800BBE08, rdram, ctx, model, header);
    recomp::call(func_800BBF78, rdram, ctx, model);
}

// (LevelModel, LevelHeader): the water batch gives the block size, the reference
// corner, the texture and the colour cycle.
RECOMP_FUNC void func_800BBE08(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("func_800BBE08", game::vram::func_800BBE08);
    const uint32_t model = arg<uint32_t>(ctx, 0);
    const uint32_t header = arg<uint32_t>(ctx, 1);
    const WaterBatch water = find_water_batch(rdram, model);
    // Leaves the previous values in place when no batch matches. waves_init does not get this far
    // with such a level, because refusal has already turned it down.
    if (water.segment < 0) {
        return;
    }
    const Box b = read_box(rdram, model, water.segment);
    // The box of this one segment sets the block size for the whole level, and its least corner is
    // the point the block lines are aligned to.
    write_s32(rdram, d::wave_block_width_units, b.x2 - b.x1);
    write_s32(rdram, d::wave_block_depth_units, b.z2 - b.z1);
    write_s32(rdram, d::wave_reference_x, b.x1);
    write_s32(rdram, d::wave_reference_z, b.z1);
    write_u32(rdram, d::wave_water_batch, water.batch);
    const uint32_t entry = word(rdram, model + lm::textures) +
                           game::records::level_texture::size * read_u8(rdram, water.batch + batch::texture);
    write_u32(rdram, d::wave_water_batch_texture, word(rdram, entry + game::records::level_texture::texture));
    // Bits 28 to 30 of the flags hold a number from 0 to 7. Zero means no colour cycle; otherwise
    // it picks a word of the header, so flags of 0x21000000 give 2 and read the word 8 bytes past
    // the base.
    const uint32_t k = (word(rdram, water.batch + batch::flags) >> 28) & 7;
    write_u32(rdram, d::wave_colour_cycle, k == 0 ? 0u : word(rdram, header + hw::colour_cycle_base + 4 * k));
}

// (LevelModel): the block grid over the whole level and one WaveBlock per segment.
RECOMP_FUNC void func_800BBF78(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("func_800BBF78", game::vram::func_800BBF78);
    const uint32_t model = arg<uint32_t>(ctx, 0);
    const int32_t big_n = grid_cells(rdram);
    const int32_t width = s32(rdram, d::wave_block_width_units), depth = s32(rdram, d::wave_block_depth_units);
    // Uses the same function and inputs as refusal did, so the grid built here is the one whose
    // size was checked there.
    const GridLayout g =
        grid_layout(rdram, model, s32(rdram, d::wave_reference_x), s32(rdram, d::wave_reference_z), width, depth);
    const int32_t bounds[4] = {g.min_x, g.min_z, g.max_x, g.max_z};
    for (uint32_t i = 0; i < 4; ++i) {
        write_s32(rdram, d::wave_level_bounds + 4 * i, bounds[i]);
    }
    write_s32(rdram, d::wave_grid_origin_x, g.origin_x);
    write_s32(rdram, d::wave_grid_origin_z, g.origin_z);
    write_s32(rdram, d::wave_blocks_x, g.blocks_x);
    write_s32(rdram, d::wave_blocks_z, g.blocks_z);
    // Counts grid lines, not cells: neighbouring blocks share the line between them, and one more
    // closes the far side. Four blocks of 8 cells have 33.
    const int32_t columns = g.blocks_x * big_n + 1;
    write_s32(rdram, d::wave_column_count, columns);

    const int32_t count = game::track::segment_count(rdram, model);
    // The old pointers are not cleared because both are overwritten with new blocks just below.
    for (const uint32_t pointer : {d::wave_block_map, d::wave_blocks}) {
        if (const uint32_t old = word(rdram, pointer); old != 0) {
            free_block(rdram, ctx, old);
        }
    }
    const uint32_t map_words = static_cast<uint32_t>(g.blocks_x * g.blocks_z);
    const uint32_t map = alloc(rdram, ctx, map_words * 4);
    write_u32(rdram, d::wave_block_map, map);
    const uint32_t blocks_bytes = static_cast<uint32_t>(count) * wb::size;
    // One allocation carries four things in a row: the WaveBlocks, 0x800 bytes of generators, 0x80
    // bytes of owner words and the column map. The offsets below must follow any change of these
    // sizes. The owner part has room for 32 words, so wave_generator_slots must not exceed that.
    const uint32_t blocks =
        alloc(rdram, ctx, blocks_bytes + 0x800 + 0x80 + static_cast<uint32_t>(columns) * d::wave_column_entry);
    write_u32(rdram, d::wave_blocks, blocks);
    write_u32(rdram, d::wave_generators, blocks + blocks_bytes);
    write_u32(rdram, d::wave_generator_owners, blocks + blocks_bytes + 0x800);
    const uint32_t column_map = blocks + blocks_bytes + 0x880;
    write_u32(rdram, d::wave_generator_columns, column_map);

    for (uint32_t i = 0; i < static_cast<uint32_t>(columns) * d::wave_column_entry; ++i) {
        write_u8(rdram, column_map + i, 0xFF);
    }
    for (uint32_t i = 0; i < d::wave_generator_slots; ++i) {
        write_u32(rdram, blocks + blocks_bytes + 0x800 + 4 * i, 0);
    }
    write_s32(rdram, d::wave_generator_count, 0);
    for (uint32_t i = 0; i < map_words; ++i) {
        write_u32(rdram, map + 4 * i, 0);
    }
    // The water rows are a fixed table that is not allocated per level. The loop below only adds
    // bits to it, so without this clearing the water of an earlier level would remain marked.
    for (uint32_t i = 0; i < d::wave_water_row_words; ++i) {
        write_u32(rdram, d::wave_water_rows + 4 * i, 0);
    }
    write_s32(rdram, d::wave_block_count, count);

    const int32_t e = setting(rdram, ws::phase_table_size);
    for (int32_t i = 0; i < count; ++i) {
        const uint32_t s = game::track::segment_at(rdram, model, i);
        const Box b = read_box(rdram, model, i);
        const int32_t column = block_of(b.x1, g.origin_x, width);
        const int32_t row = block_of(b.z1, g.origin_z, depth);
        const uint32_t at = blocks + wb::size * static_cast<uint32_t>(i);
        write_u32(rdram, at + wb::segment, s);
        // The origin is the block line, not the corner of the segment's box. With a grid origin of
        // -600 and width 400, a box starting at -205 falls in column 1 and gets the origin -200.
        write_s16(rdram, at + wb::origin_x, static_cast<int16_t>(g.origin_x + column * width));
        write_s16(rdram, at + wb::origin_z, static_cast<int16_t>(g.origin_z + row * depth));
        // Stays 0 when no batch carries the height flag. The loop does not stop at a match, so
        // with several such batches the last one decides.
        int16_t water_y = 0;
        const int32_t batches = read_s16(rdram, s + seg::batch_count);
        for (int32_t k = 0; k < batches; ++k) {
            const uint32_t bt = game::track::batch_at(rdram, s, k);
            const uint32_t flags = word(rdram, bt + batch::flags);
            if ((flags & batch::flag_water) != 0 && (flags & flag_water_height) != 0) {
                water_y = read_s16(rdram, game::track::vertex_at(rdram, s, read_s16(rdram, bt + batch::first_vertex)) +
                                              vtx::y);
            }
        }
        write_s16(rdram, at + wb::water_y, water_y);
        write_u8(rdram, at + wb::column, static_cast<uint8_t>(column));
        write_u8(rdram, at + wb::row, static_cast<uint8_t>(row));
        // Blocks are numbered row by row: in a grid 5 blocks wide, row 2, column 3 is block 13.
        write_s32(rdram, at + wb::block_index, g.blocks_x * row + column);
        int32_t phase_row = 0, phase_column = 0;
        if (read_u8(rdram, s + seg::water_waves) != 0) {
            // The block's first cell, counted from the grid origin, is wrapped below the phase
            // table size. Because the count runs on from one block to the next, neighbouring
            // blocks continue the same phase pattern instead of each starting at its corner.
            phase_column = wrap_below(big_n * column, e);
            phase_row = wrap_below(big_n * row, e);
            // One word per block row and one bit per column. refusal has kept the rows and columns
            // of wave segments within the table and the 32 bits.
            const uint32_t bits = d::wave_water_rows + 4 * static_cast<uint32_t>(row);
            write_u32(rdram, bits, word(rdram, bits) | 1u << column);
        }
        write_s16(rdram, at + wb::phase_row, static_cast<int16_t>(phase_row));
        write_s16(rdram, at + wb::phase_column, static_cast<int16_t>(phase_column));
        for (uint32_t f = 0; f < 8; ++f) {
            write_u8(rdram, at + wb::fade + f, wb::fade_full);
        }
    }
}

// The nine weight grids: 0 along the sides their window position names, rising to 1
// inward along a quarter sine.
RECOMP_FUNC void func_800BC6C8(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("func_800BC6C8", game::vram::func_800BC6C8);
    const int32_t n = cells(rdram);
    // A quarter turn divided over the cells. With 4 cells the step is 4096 and the ramp is about
    // 0, 0.38, 0.71, 0.92 and 1.
    const int32_t step = mips::div32(0x4000, n).quotient;
    std::vector<float> ramp(static_cast<size_t>(n) + 1);
    for (int32_t i = 0; i < n; ++i) {
        ramp[static_cast<size_t>(i)] = sine(rdram, ctx, i * step);
    }
    // Both ends are set outright. With 3 cells the truncated step is 5461, and three of them fall
    // one short of the quarter turn; exact ends keep the outer edge at 0 and the inner edge at 1.
    ramp[0] = 0.0f;
    ramp[static_cast<size_t>(n)] = 1.0f;
    const auto at = [&](int32_t i) { return ramp[static_cast<size_t>(i)]; };
    // The grid number is a place in a 3 by 3 window, counted row by row. Side grids fade from one
    // edge; corner grids fade from two and take the nearer one through std::min. In grid 2 with 4
    // cells, row 1, column 2 gives min(1, 2) = 1, about 0.38. Grid 4, the centre, falls to the
    // default and is 1 throughout.
    for (uint32_t k = 0; k < 9; ++k) {
        const uint32_t grid = word(rdram, d::wave_weight_grids + 4 * k);
        for (int32_t r = 0; r <= n; ++r) {
            for (int32_t c = 0; c <= n; ++c) {
                float w = 1.0f;
                switch (k) {
                case 0:
                    w = at(std::min(r, c));
                    break;
                case 1:
                    w = at(r);
                    break;
                case 2:
                    w = at(std::min(r, n - c));
                    break;
                case 3:
                    w = at(c);
                    break;
                case 5:
                    w = at(n - c);
                    break;
                case 6:
                    w = at(std::min(n - r, c));
                    break;
                case 7:
                    w = at(n - r);
                    break;
                case 8:
                    w = at(std::min(n - r, n - c));
                    break;
                default:
                    break;
                }
                write_f32(rdram, grid + 4 * static_cast<uint32_t>(r * (n + 1) + c), w);
            }
        }
    }
}

// (LevelModel): the depth map, then its seams and corners made to agree between
// neighbouring blocks.
RECOMP_FUNC void func_800BCC70(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("func_800BCC70", game::vram::func_800BCC70);
    const uint32_t model = arg<uint32_t>(ctx, 0);
    // m is the number of points along a block side, one more than the cells, and the depth map
    // holds one byte per point: 81 bytes per segment for 8 cells. Points on a shared side are thus
    // stored once in each of the two blocks, which is why the seams need matching below.
    const int32_t big_n = grid_cells(rdram), m = big_n + 1;
    const uint32_t grid_size = static_cast<uint32_t>(m * m);
    write_s32(rdram, d::wave_depth_grid_size, static_cast<int32_t>(grid_size));
    const int32_t count = game::track::segment_count(rdram, model);
    if (const uint32_t old = word(rdram, d::wave_depth_map); old != 0) {
        free_block(rdram, ctx, old);
    }
    const uint32_t map = alloc(rdram, ctx, grid_size * static_cast<uint32_t>(count));
    write_u32(rdram, d::wave_depth_map, map);
    const int32_t blocks_x = s32(rdram, d::wave_blocks_x), blocks_z = s32(rdram, d::wave_blocks_z);
    // This and the next two blocks, with the heights further down, are temporary. They are freed
    // at the very end, so a return added in between would have to free them too.
    const uint32_t corners = alloc(rdram, ctx, 4 * static_cast<uint32_t>(count));
    const uint32_t table = alloc(rdram, ctx, 8 * static_cast<uint32_t>(blocks_x * blocks_z));
    const uint32_t inset = alloc(rdram, ctx, 4 * static_cast<uint32_t>(m));
    // A first word of -1 marks a block with no water segment; grid_of hands that value on to the
    // seam and corner passes.
    for (int32_t i = 0; i < blocks_x * blocks_z; ++i) {
        write_s32(rdram, table + 8 * static_cast<uint32_t>(i), -1);
        write_s32(rdram, table + 8 * static_cast<uint32_t>(i) + 4, -1);
    }
    // Shifts the sample points towards the middle of the block: 8 units at the first point, none
    // at the centre and -8 at the last. With 8 cells the row is 8, 6, 4, 2, 0, -2, -4, -6, -8.
    // Points on the block's edge are thereby sampled inside it.
    for (int32_t i = 0; i < m; ++i) {
        write_f32(rdram, inset + 4 * static_cast<uint32_t>(i),
                  static_cast<float>(8 * (big_n - 2 * i)) / static_cast<float>(big_n));
    }
    // Room for every height a segment can give: one per triangle its batches walk.
    int32_t most = 1;
    for (int32_t i = 0; i < count; ++i) {
        const uint32_t s = game::track::segment_at(rdram, model, i);
        int32_t walked = 0;
        for (int32_t b = 0; b < read_s16(rdram, s + seg::batch_count); ++b) {
            const uint32_t at = game::track::batch_at(rdram, s, b);
            // A batch's triangle count is the next batch's first triangle minus its own, so the
            // record after the last batch is read as well. First triangles of 0, 12 and 20 mean
            // two batches with 12 and 8 triangles, which need room for 20 heights. A negative
            // difference counts as 0.
            walked += std::max(0, read_s16(rdram, at + batch::size + batch::first_triangle) -
                                      read_s16(rdram, at + batch::first_triangle));
        }
        most = std::max(most, walked);
    }
    const uint32_t heights = alloc(rdram, ctx, 4 * static_cast<uint32_t>(most));

    // These cell sizes divide the block by grid_cells, the resolution of the depth map, and not by
    // the cells that d::wave_cell_width is based on.
    const float cw = f32(rdram, d::wave_block_width) / static_cast<float>(big_n);
    const float cd = f32(rdram, d::wave_block_depth) / static_cast<float>(big_n);
    const float scale = setting_f(rdram, ws::depth_scale);
    const auto entry = [&](int32_t row, int32_t column) {
        return table + 8 * static_cast<uint32_t>(row * blocks_x + column);
    };
    for (int32_t i = 0; i < count; ++i) {
        const uint32_t grid = map + grid_size * static_cast<uint32_t>(i);
        const uint32_t b = block_at(rdram, i);
        const int32_t row = read_u8(rdram, b + wb::row), column = read_u8(rdram, b + wb::column);
        // Blocks without water are filled with 255 and keep -1 in the table, so the later passes
        // do not mix their bytes into their neighbours.
        if (!has_water(rdram, row, column)) {
            for (uint32_t k = 0; k < grid_size; ++k) {
                write_u8(rdram, grid + k, 255);
            }
            continue;
        }
        // The table is kept per block while the maps are kept per segment. Should two segments
        // fall on the same block, the later one replaces the earlier here.
        write_s32(rdram, entry(row, column), i);
        write_s32(rdram, entry(row, column) + 4, static_cast<int32_t>(grid_size * static_cast<uint32_t>(i)));
        const int32_t water_y = read_s16(rdram, b + wb::water_y);
        float z = static_cast<float>(read_s16(rdram, b + wb::origin_z));
        for (int32_t r = 0; r < m; ++r, z += cd) {
            float x = static_cast<float>(read_s16(rdram, b + wb::origin_x));
            for (int32_t c = 0; c < m; ++c, x += cw) {
                // The sample point is cut to whole units before the query, so the height is taken
                // at an integer position.
                const int32_t px = do_trunc_w_s(x + f32(rdram, inset + 4 * static_cast<uint32_t>(c)));
                const int32_t pz = do_trunc_w_s(z + f32(rdram, inset + 4 * static_cast<uint32_t>(r)));
                // Returns how many heights it has put into the list for this point of segment i.
                // The list was sized by the triangle count above for this call; with no height the
                // point keeps 255.
                const int32_t k = recomp::call<int32_t>(collision_get_y, rdram, ctx, i, static_cast<float>(px),
                                                        static_cast<float>(pz), heights);
                uint8_t value = 255;
                if (k > 0) {
                    int32_t at = 0;
                    // Stops at the first height below the water, or at the last entry when none is
                    // below. With water at 0 and heights 50, 10, -30 it stops at -30; with only 50
                    // and 10 it ends on 10, which is above the water and gives 0.
                    while (at < k - 1 &&
                           !(f32(rdram, heights + 4 * static_cast<uint32_t>(at)) < static_cast<float>(water_y))) {
                        ++at;
                    }
                    const float h = f32(rdram, heights + 4 * static_cast<uint32_t>(at));
                    if (h > static_cast<float>(water_y)) {
                        value = 0;
                    } else if (h < static_cast<float>(water_y)) {
                        // Scaled depth is halved into a byte and held at 255 from 512 upwards. A
                        // depth of 100 with scale 1.5 gives 150 and stores 75; a scaled depth of
                        // 511 gives 255, so the limit joins without a jump.
                        const int32_t v = do_trunc_w_s((static_cast<float>(water_y) - h) * scale);
                        value = v < 512 ? static_cast<uint8_t>(v >> 1) : 255;
                    }
                }
                write_u8(rdram, grid + static_cast<uint32_t>(r * m + c), value);
            }
        }
    }

    // Gives the segment whose map covers a block, or -1 both outside the grid and for a block
    // without water, so callers can ask about any neighbour without checking bounds first.
    const auto grid_of = [&](int32_t row, int32_t column) -> int32_t {
        if (row < 0 || row >= blocks_z || column < 0 || column >= blocks_x) {
            return -1;
        }
        return s32(rdram, entry(row, column));
    };
    const auto byte_at = [&](int32_t segment, int32_t r, int32_t c) {
        return map + grid_size * static_cast<uint32_t>(segment) + static_cast<uint32_t>(r * m + c);
    };
    // Both points receive the same value, rounded down: 100 and 103 both become 101.
    const auto average = [&](uint32_t a, uint32_t b) {
        const uint8_t v = static_cast<uint8_t>((read_u8(rdram, a) + read_u8(rdram, b)) >> 1);
        write_u8(rdram, a, v);
        write_u8(rdram, b, v);
    };
    // Looking only at the block below and the block to the right visits each shared side once. The
    // loops leave out the first and last point, since up to four blocks meet there; the corner
    // pass handles those.
    for (int32_t row = 0; row < blocks_z; ++row) {
        for (int32_t column = 0; column < blocks_x; ++column) {
            const int32_t a = grid_of(row, column);
            if (a < 0) {
                continue;
            }
            if (const int32_t below = grid_of(row + 1, column); below >= 0) {
                for (int32_t c = 1; c < big_n; ++c) {
                    average(byte_at(a, big_n, c), byte_at(below, 0, c));
                }
            }
            if (const int32_t right = grid_of(row, column + 1); right >= 0) {
                for (int32_t r = 1; r < big_n; ++r) {
                    average(byte_at(a, r, big_n), byte_at(right, r, 0));
                }
            }
        }
    }

    // Corners 0-3: (0, 0), (0, N), (N, 0), (N, N) as (row, column).
    for (int32_t i = 0; i < count; ++i) {
        const int32_t at[4][2] = {{0, 0}, {0, big_n}, {big_n, 0}, {big_n, big_n}};
        for (uint32_t k = 0; k < 4; ++k) {
            write_u8(rdram, corners + 4 * static_cast<uint32_t>(i) + k, read_u8(rdram, byte_at(i, at[k][0], at[k][1])));
        }
    }
    // Each corner with the same point of the up to three blocks that share it:
    // (row offset, column offset, that block's corner).
    struct Share {
        int32_t dr, dc;
        uint32_t corner;
    };
    const Share shares[4][3] = {{{-1, -1, 3}, {-1, 0, 2}, {0, -1, 1}},
                                {{-1, 0, 3}, {-1, 1, 2}, {0, 1, 0}},
                                {{0, -1, 3}, {1, -1, 1}, {1, 0, 0}},
                                {{0, 1, 2}, {1, 0, 1}, {1, 1, 0}}};
    // Each block averages its own copied corner with those of the water blocks that share the
    // point. Corners of 40, 80 and 90 give 210 / 3 = 70. The blocks around the point add up the
    // same copied bytes, so they arrive at the same result, and a corner with no water neighbour
    // keeps its value.
    for (int32_t i = 0; i < count; ++i) {
        const uint32_t b = block_at(rdram, i);
        const int32_t row = read_u8(rdram, b + wb::row), column = read_u8(rdram, b + wb::column);
        if (grid_of(row, column) < 0) {
            continue;
        }
        const int32_t at[4][2] = {{0, 0}, {0, big_n}, {big_n, 0}, {big_n, big_n}};
        for (uint32_t k = 0; k < 4; ++k) {
            int32_t sum = read_u8(rdram, corners + 4 * static_cast<uint32_t>(i) + k), n = 1;
            for (const Share& s : shares[k]) {
                if (const int32_t other = grid_of(row + s.dr, column + s.dc); other >= 0) {
                    sum += read_u8(rdram, corners + 4 * static_cast<uint32_t>(other) + s.corner);
                    ++n;
                }
            }
            write_u8(rdram, byte_at(i, at[k][0], at[k][1]), static_cast<uint8_t>(sum / n));
        }
    }
    // The temporary blocks are released in the reverse of the order in which they were allocated;
    // the depth map itself stays until waves_free.
    for (const uint32_t temporary : {heights, inset, table, corners}) {
        free_block(rdram, ctx, temporary);
    }
}
