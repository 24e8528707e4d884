// The water surface each frame: phases, texture animation and scrolling, the texture
// coordinates of the triangle buffers, generator phases and the wave-power change;
// and per viewport the window of detailed blocks around the viewer, their fades,
// and the queue of drawn segments whose blocks are shown as waves.
#include "waves_internal.h"

using recomp::arg;
using recomp::set_result;

namespace {

using namespace game::waves;
namespace th = game::records::texture_header;
using recomp::read_s16, recomp::read_u8, recomp::read_u16, recomp::write_s16, recomp::write_s32, recomp::write_u8,
    recomp::write_u32, recomp::write_f32;

// Writes the (u, v) of three grid points into a Triangle's coordinate pairs.
void put_uvs(uint8_t* rdram, uint32_t triangle, uint32_t grid, uint32_t side, const uint32_t (&points)[3][2]) {
    // The grid is row-major with `side` points per row, 4 bytes each, u before v. Bytes 0 to 3 of
    // the triangle are left as they are; the pairs start at byte 4.
    for (uint32_t k = 0; k < 3; ++k) {
        const uint32_t from = grid + 4 * (points[k][0] * side + points[k][1]);
        write_s16(rdram, triangle + 4 + 4 * k, read_s16(rdram, from));
        write_s16(rdram, triangle + 6 + 4 * k, read_s16(rdram, from + 2));
    }
}

// The first WaveBlock whose block index is `index`, or -1.
int32_t first_block_at(const uint8_t* rdram, int32_t index) {
    // A linear scan over the WaveBlock list: with duplicates the lowest position wins, and an
    // empty list gives -1.
    const int32_t count = s32(rdram, d::wave_block_count);
    for (int32_t i = 0; i < count; ++i) {
        if (s32(rdram, block_at(rdram, i) + wb::block_index) == index) {
            return i;
        }
    }
    return -1;
}

// `entries` advances only when an entry is written, so a full list drops further blocks without an
// error. `block` is the position in the WaveBlock list, not the block index used for the map.
void add_visible(uint8_t* rdram, int32_t& entries, int32_t block, int32_t quarter, int32_t phase_column,
                 int32_t phase_row, int32_t depth_offset) {
    // The list's last entry stays its terminator.
    if (entries >= d::wave_visible_capacity - 1) {
        return;
    }
    const uint32_t v = d::wave_visible_blocks + vb::size * static_cast<uint32_t>(entries++);
    write_s16(rdram, v + vb::block, static_cast<int16_t>(block));
    write_s16(rdram, v + vb::quarter, static_cast<int16_t>(quarter));
    write_s16(rdram, v + vb::phase_column, static_cast<int16_t>(phase_column));
    write_s16(rdram, v + vb::phase_row, static_cast<int16_t>(phase_row));
    write_s32(rdram, v + vb::depth_offset, depth_offset);
}

// The table is read as a square of s16 values, row by row; callers pass range * row + column
// within the window.
int16_t window_slot(const uint8_t* rdram, int32_t position) {
    return read_s16(rdram, word(rdram, d::wave_window_slots) + 2 * static_cast<uint32_t>(position));
}

} // namespace

// (ticks): one frame of the wave surface; ticks 0 only flips the buffers.
RECOMP_FUNC void waves_update(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("waves_update", game::vram::waves_update);
    const int32_t t = arg<int32_t>(ctx, 0);
    // The index alternates between 0 and 1 and is stored first, because every coordinate written
    // below goes to the newly selected buffer. Those coordinates are rewritten even when t is 0,
    // since this buffer still holds those of an earlier frame.
    const int32_t buffer = 1 - s32(rdram, d::wave_buffer_index);
    write_s32(rdram, d::wave_buffer_index, buffer);

    const int32_t length = setting(rdram, ws::sine_table_length);
    const int32_t e = setting(rdram, ws::phase_table_size);
    const uint32_t phases = word(rdram, d::wave_phase_table);
    // The table holds e * e pairs of s16 phases, and both values of a pair advance by the same
    // ticks. Each goes through wrap_below with the sine table's length before it is narrowed to 16
    // bits.
    for (uint32_t i = 0; i < static_cast<uint32_t>(e * e) * 2; ++i) {
        int32_t index = read_s16(rdram, phases + 2 * i) + t;
        index = wrap_below(index, length);
        write_s16(rdram, phases + 2 * i, static_cast<int16_t>(index));
    }

    const uint32_t texture = word(rdram, d::wave_texture);
    int32_t frame = s32(rdram, d::wave_texture_frame) + t * read_u16(rdram, texture + th::speed);
    if (frame < 0) {
        frame = 0;
    } else {
        // Subtracting in a loop handles a step longer than the whole animation: 530 with 256
        // frames becomes 274, then 18. The test for frames > 0 is needed because subtracting 0
        // would never end the loop.
        const int32_t frames = read_u16(rdram, texture + th::frames);
        while (frames > 0 && frame >= frames) {
            frame -= frames;
        }
    }
    write_s32(rdram, d::wave_texture_frame, frame);

    // The mask replaces a division and also handles scrolling backwards: with a mask of 0x3FF, an
    // offset of 2 moved by -3 gives -1 & 0x3FF = 1023. This works as a wrap only for masks that
    // are a power of two less one.
    const int32_t su =
        (s32(rdram, d::wave_scroll_u_offset) + setting(rdram, ws::scroll_u) * t) & s32(rdram, d::wave_u_mask);
    const int32_t sv =
        (s32(rdram, d::wave_scroll_v_offset) + setting(rdram, ws::scroll_v) * t) & s32(rdram, d::wave_v_mask);
    write_s32(rdram, d::wave_scroll_u_offset, su);
    write_s32(rdram, d::wave_scroll_v_offset, sv);

    // n cells need n + 1 points along each side, because both outer edges carry coordinates.
    const uint32_t n = static_cast<uint32_t>(cells(rdram)), side = n + 1;
    const uint32_t uv = word(rdram, d::wave_uv_grid);
    const int32_t us = s32(rdram, d::wave_u_step), vs = s32(rdram, d::wave_v_step);
    for (uint32_t r = 0; r < side; ++r) {
        for (uint32_t c = 0; c < side; ++c) {
            // u grows with the column and v with the row, each starting from the scroll offset, so
            // moving the offset shifts the whole grid by the same amount.
            write_s16(rdram, uv + 4 * (r * side + c), static_cast<int16_t>(su + static_cast<int32_t>(c) * us));
            write_s16(rdram, uv + 4 * (r * side + c) + 2, static_cast<int16_t>(sv + static_cast<int32_t>(r) * vs));
        }
    }
    // Only a count of exactly 2 fills a second set of triangles. The pointers lie as two buffers
    // per viewport, so buffer 1 of viewport 1 is entry 1 + 2 * 1 = 3.
    const int32_t viewports = s32(rdram, d::wave_viewport_count) == 2 ? 2 : 1;
    for (int32_t p = 0; p < viewports; ++p) {
        const uint32_t triangles = word(rdram, d::wave_triangle_buffers + 4 * static_cast<uint32_t>(buffer + 2 * p));
        for (uint32_t r = 0; r < n; ++r) {
            for (uint32_t j = 0; j < n; ++j) {
                // Each cell takes 32 bytes, two triangles of 16, which share the diagonal from (r
                // + 1, j) to (r, j + 1).
                const uint32_t t0 = triangles + (r * n + j) * 32;
                put_uvs(rdram, t0, uv, side, {{r, j}, {r + 1, j}, {r, j + 1}});
                put_uvs(rdram, t0 + 16, uv, side, {{r, j + 1}, {r + 1, j}, {r + 1, j + 1}});
            }
        }
    }
    // Two triangles that span the whole grid from its four corner points, split along the same
    // diagonal as the cells. There is one such pair per buffer, shared by the viewports.
    const uint32_t quad = d::wave_quad_triangles + 0x20 * static_cast<uint32_t>(buffer);
    put_uvs(rdram, quad, uv, side, {{0, 0}, {n, 0}, {0, n}});
    put_uvs(rdram, quad + 16, uv, side, {{0, n}, {n, 0}, {n, n}});

    if (s32(rdram, d::wave_generator_count) > 0) {
        recomp::call(func_800BFE98, rdram, ctx, t);
    }
    // The last step writes the target itself, so rounding in the added steps and a t larger than
    // the remaining frames leave no error. With 5 frames left and t = 2 the count goes 3, 1, 0.
    const int32_t frames = s32(rdram, d::wave_power_frames);
    if (frames > 0) {
        const uint32_t power = d::wave_settings + ws::wave_power;
        if (frames <= t) {
            write_f32(rdram, power, f32(rdram, d::wave_power_target));
            write_s32(rdram, d::wave_power_frames, 0);
        } else {
            write_s32(rdram, d::wave_power_frames, frames - t);
            write_f32(rdram, power, f32(rdram, power) + f32(rdram, d::wave_power_step) * static_cast<float>(t));
        }
    }
}

// Empties the queue of detailed segments and unmarks every block.
RECOMP_FUNC void waves_visibility_reset(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("waves_visibility_reset", game::vram::waves_visibility_reset);
    (void)ctx;
    // In the subdivided case waves_visibility only ORs bytes into the map words, so marks of an
    // earlier window remain until this clears them.
    write_s32(rdram, d::wave_hq_count, 0);
    const uint32_t map = word(rdram, d::wave_block_map);
    const uint32_t words = static_cast<uint32_t>(s32(rdram, d::wave_blocks_x) * s32(rdram, d::wave_blocks_z));
    for (uint32_t i = 0; i < words; ++i) {
        write_u32(rdram, map + 4 * i, 0);
    }
}

// (x, y, z, viewport, fade ticks): marks the window of blocks around the viewer and
// lists the blocks to draw as waves.
RECOMP_FUNC void waves_visibility(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("waves_visibility", game::vram::waves_visibility);
    const auto [x, y, z, viewport, fade_ticks] =
        recomp::params<int32_t, int32_t, int32_t, int32_t, int32_t>(rdram, ctx);
    (void)y;
    const int32_t ox = s32(rdram, d::wave_grid_origin_x), oz = s32(rdram, d::wave_grid_origin_z);
    const int32_t bw = s32(rdram, d::wave_block_width_units), bd = s32(rdram, d::wave_block_depth_units);
    // The viewer's block: with an origin of -1000, a block width of 500 and x = 250, the column is
    // 1250 / 500 = 2.
    const int32_t column = mips::div32(x - ox, bw).quotient;
    const int32_t row = mips::div32(z - oz, bd).quotient;
    // Every entry is set to -1 beforehand, so whatever follows the last block added ends the list,
    // even if the previous window listed more blocks.
    for (uint32_t i = 0; i < d::wave_visible_capacity; ++i) {
        write_s16(rdram, d::wave_visible_blocks + vb::size * i + vb::block, -1);
    }
    // The window is range by range positions and starts `half` before the viewer: a range of 5
    // covers -2 to +2, a range of 4 covers -2 to +1.
    const int32_t range = setting(rdram, ws::view_range), half = range / 2;
    const int32_t blocks_x = s32(rdram, d::wave_blocks_x), blocks_z = s32(rdram, d::wave_blocks_z);
    const int32_t grid = s32(rdram, d::wave_depth_grid_size);
    const uint32_t map = word(rdram, d::wave_block_map);
    const auto inside = [&](int32_t r, int32_t c) { return r >= 0 && r < blocks_z && c >= 0 && c < blocks_x; };
    int32_t entries = 0;
    if (!subdivided(rdram)) {
        for (int32_t i = 0; i < range; ++i) {
            for (int32_t j = 0; j < range; ++j) {
                const int32_t r = row - half + i, c = column - half + j;
                // The bounds test comes first, so has_water is asked only about blocks of the grid
                // and the map index below stays in range.
                if (!inside(r, c) || !has_water(rdram, r, c)) {
                    continue;
                }
                const int32_t index = blocks_x * r + c;
                // The slot is sign-extended over the whole word, and later readers only ask
                // whether the word is 0. A plain write is enough here, since each block has one
                // position in the window.
                write_u32(rdram, map + 4 * static_cast<uint32_t>(index),
                          static_cast<uint32_t>(static_cast<int32_t>(window_slot(rdram, range * i + j))));
                if (const int32_t b = first_block_at(rdram, index); b >= 0) {
                    const uint32_t at = block_at(rdram, b);
                    add_visible(rdram, entries, b, 0, read_s16(rdram, at + wb::phase_column),
                                read_s16(rdram, at + wb::phase_row), b * grid);
                }
            }
        }
    } else {
        const int32_t n = cells(rdram), e = setting(rdram, ws::phase_table_size);
        // Tells which half of its block the viewer is in. With a width of 400 and x - ox = 1050,
        // the column is 2 and the remainder 250 exceeds 200, so x_half is 1 and the viewer's
        // quarter position is 5.
        const int32_t x_half = x - (ox + bw * column) > (bw >> 1) ? 1 : 0;
        const int32_t z_half = z - bd * row - oz > (bd >> 1) ? 1 : 0;
        // Quarter positions along each axis: block * 2 + half.
        const int32_t first_x = column * 2 + x_half - half, first_z = row * 2 + z_half - half;
        for (int32_t i = 0; i < range; ++i) {
            const int32_t qz = first_z + i;
            // Rounds down for negative positions, where plain division would round towards 0: -1
            // gives row -1 with half 1, and -2 gives row -1 with half 0. Otherwise quarters just
            // outside the grid would count as row 0.
            const int32_t r = qz >= 0 ? qz / 2 : -((1 - qz) / 2), zh = qz & 1;
            for (int32_t j = 0; j < range; ++j) {
                const int32_t qx = first_x + j;
                const int32_t c = qx >= 0 ? qx / 2 : -((1 - qx) / 2), xh = qx & 1;
                if (!inside(r, c) || !has_water(rdram, r, c)) {
                    continue;
                }
                const int32_t index = blocks_x * r + c;
                const int32_t q = xh + 2 * zh;
                const uint32_t slot_byte = static_cast<uint32_t>(window_slot(rdram, range * i + j)) & 0xFF;
                const uint32_t w = map + 4 * static_cast<uint32_t>(index);
                // A map word holds one byte per quarter, and up to four window positions share it,
                // hence the OR. The slot was cut to 8 bits so that a negative one cannot spill
                // into the other quarters.
                write_u32(rdram, w, word(rdram, w) | slot_byte << (8 * q));
                if (const int32_t b = first_block_at(rdram, index); b >= 0) {
                    const uint32_t at = block_at(rdram, b);
                    const int32_t pc = wrap_below(read_s16(rdram, at + wb::phase_column) + (xh ? n : 0), e);
                    const int32_t pr = wrap_below(read_s16(rdram, at + wb::phase_row) + (zh ? n : 0), e);
                    // The far half starts n points further along a row of 2n + 1 points, or n
                    // whole rows down. With n = 4, the quarter far on both axes starts at 4 + 9 *
                    // 4 = 40 within its block.
                    add_visible(rdram, entries, b, q, pc, pr, b * grid + (xh ? n : 0) + (zh ? (2 * n + 1) * n : 0));
                }
            }
        }
    }
    // The fades follow the marks just written, so this call has to come after the window is
    // complete.
    recomp::call(func_800BA288, rdram, ctx, viewport, fade_ticks);
}

// (viewport, fade ticks): fades of marked blocks move towards 0, of the others
// towards 128, by 8 per tick.
RECOMP_FUNC void func_800BA288(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("func_800BA288", game::vram::func_800BA288);
    const int32_t viewport = arg<int32_t>(ctx, 0);
    const int32_t step = 8 * arg<int32_t>(ctx, 1);
    const int32_t count = s32(rdram, d::wave_block_count);
    const uint32_t map = word(rdram, d::wave_block_map);
    const uint32_t quarters = subdivided(rdram) ? 4 : 1;
    for (int32_t i = 0; i < count; ++i) {
        const uint32_t b = block_at(rdram, i);
        // Blocks without water are passed over and their fades keep the value they had.
        if (!has_water(rdram, read_u8(rdram, b + wb::row), read_u8(rdram, b + wb::column))) {
            continue;
        }
        const uint32_t v = word(rdram, map + 4 * static_cast<uint32_t>(s32(rdram, b + wb::block_index)));
        for (uint32_t q = 0; q < quarters; ++q) {
            // Each viewport has four fade bytes, one per quarter; without subdivision only the
            // first of them is used.
            const uint32_t fade = b + wb::fade + 4 * static_cast<uint32_t>(viewport) + q;
            const int32_t f = read_u8(rdram, fade);
            const bool marked = quarters == 1 ? v != 0 : ((v >> (8 * q)) & 0xFF) != 0;
            // Both directions are clamped, which keeps the result within the byte. With 2 ticks
            // the step is 16, so 120 rises to 128 and 10 falls to 0; a full fade takes 16 ticks.
            const int32_t next = !marked ? std::min(f + step, int32_t{wb::fade_full}) : (f > step ? f - step : 0);
            write_u8(rdram, fade, static_cast<uint8_t>(next));
        }
    }
}

// (LevelSegment) -> 1 and the segment queued when its block is marked, else 0.
RECOMP_FUNC void waves_block_hq(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("waves_block_hq", game::vram::waves_block_hq);
    const uint32_t segment = arg<uint32_t>(ctx, 0);
    const int32_t count = s32(rdram, d::wave_block_count);
    int32_t i = 0;
    while (i < count && word(rdram, block_at(rdram, i) + wb::segment) != segment) {
        ++i;
    }
    const int32_t queued = s32(rdram, d::wave_hq_count);
    // The order matters: when the search found nothing, i equals count and there is no block at i
    // to read. A full queue also answers 0.
    if (i == count ||
        word(rdram, word(rdram, d::wave_block_map) +
                        4 * static_cast<uint32_t>(s32(rdram, block_at(rdram, i) + wb::block_index))) == 0 ||
        queued >= d::wave_hq_capacity) {
        set_result(ctx, 0);
        return;
    }
    // The queue keeps the block's position in the WaveBlock list as an s16, not the segment's
    // address.
    write_s16(rdram, d::wave_hq_list + 2 * static_cast<uint32_t>(queued), static_cast<int16_t>(i));
    write_s32(rdram, d::wave_hq_count, queued + 1);
    set_result(ctx, 1);
}
