// Drawing the water surface of one viewport: the material, then every queued block
// as one grid of wave triangles (or four quarters, each a grid or a flat quad), with
// its vertex heights and colours rebuilt for this frame by one of the two vertex
// routines.
#include <cstdio>

#include <algorithm>

#include "waves_internal.h"

using recomp::arg;
using recomp::set_result;

namespace {

using namespace game::waves;
namespace th = game::records::texture_header;
namespace ot = game::records::obj_transform;
namespace vtx = game::records::vertex;
namespace cc = game::records::colour_cycle;
using game::gfx::append;
using game::gfx::physical;
using recomp::read_s16, recomp::read_u8, recomp::write_s16, recomp::write_s32, recomp::write_u8, recomp::write_u32,
    recomp::write_f32;

// Command words in the high half of a display-list pair; code below ORs parameter bits into the
// combine word, while the other-mode word already carries its upper settings.
constexpr uint32_t set_geometry_mode = 0xB7000000;
constexpr uint32_t clear_geometry_mode = 0xB6000000;
constexpr uint32_t set_primitive_colour = 0xFA000000;
constexpr uint32_t set_environment_colour = 0xFB000000;
constexpr uint32_t set_combine = 0xFC000000;
constexpr uint32_t set_other_mode = 0xEF182C0F;

// The table of buffer addresses is indexed by the current buffer index plus the caller's offset,
// which waves_render sets to 0, or to 2 for the second of two viewports, so the two views write to
// different table entries.
uint32_t vertex_buffer(const uint8_t* rdram, int32_t offset) {
    return word(rdram, d::wave_vertex_buffers + 4 * static_cast<uint32_t>(s32(rdram, d::wave_buffer_index) + offset));
}
uint32_t triangle_buffer(const uint8_t* rdram, int32_t offset) {
    return word(rdram, d::wave_triangle_buffers + 4 * static_cast<uint32_t>(s32(rdram, d::wave_buffer_index) + offset));
}

void environment_colour(uint8_t* rdram) {
    const uint32_t cycle = word(rdram, d::wave_colour_cycle);
    // White with zero alpha stands in when no colour cycle is set; otherwise the cycle's four
    // bytes are packed red first, alpha last.
    uint32_t colour = 0xFFFFFF00;
    if (cycle != 0) {
        colour = static_cast<uint32_t>(read_u8(rdram, cycle + cc::colour)) << 24 |
                 static_cast<uint32_t>(read_u8(rdram, cycle + cc::colour + 1)) << 16 |
                 static_cast<uint32_t>(read_u8(rdram, cycle + cc::colour + 2)) << 8 |
                 read_u8(rdram, cycle + cc::colour + 3);
    }
    append(rdram, d::wave_gfx, set_environment_colour, colour);
}

uint32_t water_batch_frame(uint8_t* rdram, recomp_context* ctx) {
    const int32_t frame =
        read_u8(rdram, word(rdram, d::wave_water_batch) + game::records::triangle_batch::animation_frame) << 14;
    return recomp::call<uint32_t>(set_animated_texture_header, rdram, ctx, word(rdram, d::wave_water_batch_texture),
                                  frame);
}

// The grid of detail slot s: per cell row one load of two vertex rows and one of the
// row's 2n triangles, which refer to the loaded rows.
void draw_grid(uint8_t* rdram, int32_t slot, int32_t offset) {
    // A grid of n cells has n + 1 vertices along a side, so n = 4 gives rows of 5 vertices, loads
    // of 10 and 8 triangles per row. The count fields below are masked to 8 bits; the triangle
    // count minus one has four of them, so n must not exceed 8.
    const uint32_t n = static_cast<uint32_t>(cells(rdram)), side = n + 1;
    const uint32_t nv = 2 * side, nt = 2 * n;
    const uint32_t vertices = vertex_buffer(rdram, offset), triangles = triangle_buffer(rdram, offset);
    for (uint32_t r = 0; r < n; ++r) {
        // Slots count from 1 and their grids lie end to end, side * side vertices apart. Loading
        // starts at row r and takes in row r + 1, so inner rows are loaded twice, once as the
        // lower and once as the upper edge of a cell row.
        const uint32_t a =
            physical(vertices + ((static_cast<uint32_t>(slot - 1) * side * side) + r * side) * vtx::size);
        // The low address bits a & 6 go into the command beside the count, as a row need not start
        // on an 8-byte boundary. For 10 vertices at an aligned address the count byte is 9 << 3 =
        // 0x48 and the length 10 * 18 + 8 = 0xBC.
        append(rdram, d::wave_gfx, 0x04000000 | ((((nv - 1) << 3) | (a & 6)) & 0xFF) << 16 | ((nv * 18 + 8) & 0xFFFC),
               a);
        // Triangles take 16 bytes, hence 32 * n per cell row. The address depends on r but not on
        // the slot, so all slots share one triangle buffer.
        append(rdram, d::wave_gfx, 0x05000000 | (((((nt - 1) << 4) | 1) & 0xFF) << 16) | ((nt * 16) & 0xFFE0),
               physical(triangles + 32 * n * r));
    }
}

// The flat quad uses the same command forms as draw_grid with 4 vertices and 2 triangles: 3 << 3 =
// 0x18, 4 * 18 + 8 = 0x50, 1 << 4 | 1 = 0x11 and 2 * 16 = 0x20. Its buffers follow the buffer
// index alone, so both viewports share them.
void draw_quad(uint8_t* rdram) {
    const uint32_t buffer = static_cast<uint32_t>(s32(rdram, d::wave_buffer_index));
    const uint32_t a = physical(d::wave_quad_vertices + 0x28 * buffer);
    append(rdram, d::wave_gfx, 0x04000000 | ((0x18 | (a & 6)) << 16) | 0x50, a);
    append(rdram, d::wave_gfx, 0x05110020, physical(d::wave_quad_triangles + 0x20 * buffer));
}

// The grid slot of a visible entry, 0 when its quarter has none.
int32_t entry_slot(const uint8_t* rdram, int32_t block, int32_t quarter) {
    const uint32_t w = word(rdram, word(rdram, d::wave_block_map) +
                                       4 * static_cast<uint32_t>(s32(rdram, block_at(rdram, block) + wb::block_index)));
    // A subdivided block packs one slot byte per quarter, quarter 0 lowest: 0x00000302 gives slot
    // 2 for quarter 0, slot 3 for quarter 1 and none for the other two.
    return static_cast<int32_t>(subdivided(rdram) ? (w >> (8 * quarter)) & 0xFF : w & 0xFF);
}

// After each grid row of a quarter the depth offset skips the other half of the row.
void put_row_end(uint8_t* rdram, uint32_t entry, int32_t n) {
    if (subdivided(rdram)) {
        // The vertex callback has already advanced the offset by n + 1, so adding n makes the
        // stride 2n + 1, the width of the whole block's depth row. With n = 4 that is 5 + 4 = 9,
        // and neighbouring quarters both read the middle sample.
        write_s32(rdram, entry + vb::depth_offset, s32(rdram, entry + vb::depth_offset) + n);
    }
}

// Walks the visible entries of a block and hands each grid vertex's weighted wave
// height to `put(vertex address, height, entry)`.
template <typename Put>
void build_vertices(uint8_t* rdram, recomp_context* ctx, int32_t block, int32_t offset, bool reads_depth, Put&& put) {
    // The phase table size e is the wrap limit for both phase indices below.
    const int32_t n = cells(rdram), e = setting(rdram, ws::phase_table_size);
    const uint32_t side = static_cast<uint32_t>(n + 1);
    const float power = setting_f(rdram, ws::wave_power);
    const bool ripples = s32(rdram, d::wave_generator_count) > 0;
    for (uint32_t i = 0; i < d::wave_visible_capacity; ++i) {
        const uint32_t entry = d::wave_visible_blocks + vb::size * i;
        const int32_t listed = read_s16(rdram, entry + vb::block);
        // An entry of -1 ends the list early. A block can have several entries, one per quarter,
        // so a match does not stop the search.
        if (listed == -1) {
            break;
        }
        if (listed != block) {
            continue;
        }
        const int32_t quarter = read_s16(rdram, entry + vb::quarter);
        const int32_t slot = entry_slot(rdram, block, quarter);
        // Slot 0 has no vertex grid; waves_render draws the shared flat quad there, so there is
        // nothing to build, and slot - 1 below would index before the first grid.
        if (slot == 0) {
            continue;
        }
        // Bit 0 of the quarter selects the right half and bit 1 the lower rows. With n = 4,
        // quarter 3 starts at column 4, row 4 of the block, so vertices on a shared edge ask
        // waves_get_y for the same block position and the ripples meet there.
        const int32_t co = subdivided(rdram) ? n * (quarter & 1) : 0;
        const int32_t ro = subdivided(rdram) ? n * ((quarter >> 1) & 1) : 0;
        // Two lookups: the slot gives a 16-bit index, and that index gives the address of a grid
        // of (n + 1) * (n + 1) float weights.
        const uint32_t weights =
            word(rdram, d::wave_weight_grids +
                            4 * static_cast<uint32_t>(read_s16(rdram, word(rdram, d::wave_slot_weights) +
                                                                          2 * static_cast<uint32_t>(slot - 1))));
        const uint32_t grid = vertex_buffer(rdram, offset) + static_cast<uint32_t>(slot - 1) * side * side * vtx::size;
        int32_t pr = read_s16(rdram, entry + vb::phase_row);
        for (int32_t r = 0; r <= n; ++r) {
            // The column phase restarts from the entry on each row while the row phase runs on,
            // and both wrap to 0 on reaching e.
            int32_t pc = read_s16(rdram, entry + vb::phase_column);
            for (int32_t c = 0; c <= n; ++c) {
                float h = phase_sum(rdram, pr, pc) * power;
                if (ripples) {
                    h += recomp::call<float>(waves_get_y, rdram, ctx, block, c + co, r + ro);
                }
                const uint32_t k = static_cast<uint32_t>(r) * side + static_cast<uint32_t>(c);
                // The weight is applied after the ripples are added, so it scales them along with
                // the base wave.
                h = h * f32(rdram, weights + 4 * k);
                put(grid + k * vtx::size, h, entry);
                pc = pc + 1 >= e ? 0 : pc + 1;
            }
            pr = pr + 1 >= e ? 0 : pr + 1;
            // Only the depth routine moves depth_offset. It is left advanced when the walk ends,
            // so the entry needs a new starting offset before it is built again.
            if (reads_depth) {
                put_row_end(rdram, entry, n);
            }
        }
    }
}

void put_colour(uint8_t* rdram, uint32_t vertex, uint8_t rgb, uint8_t alpha) {
    write_u8(rdram, vertex + vtx::red, rgb);
    write_u8(rdram, vertex + vtx::green, rgb);
    write_u8(rdram, vertex + vtx::blue, rgb);
    write_u8(rdram, vertex + vtx::alpha, alpha);
}

} // namespace

// (block, buffer offset): white opaque vertices at the wave heights.
RECOMP_FUNC void func_800B97A8(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("func_800B97A8", game::vram::func_800B97A8);
    const int32_t block = arg<int32_t>(ctx, 0), offset = arg<int32_t>(ctx, 1);
    build_vertices(rdram, ctx, block, offset, false, [&](uint32_t vertex, float h, uint32_t) {
        // Heights are cut toward zero when stored: 2.7 becomes 2 and -2.7 becomes -2.
        write_s16(rdram, vertex + vtx::y, static_cast<int16_t>(do_trunc_w_s(h)));
        put_colour(rdram, vertex, 255, 255);
    });
}

// (block, buffer offset): vertices whose colour and alpha show the water depth,
// the waves flattened toward the shore and blended to black by the block's fade.
RECOMP_FUNC void func_800B92F4(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("func_800B92F4", game::vram::func_800B92F4);
    const int32_t block = arg<int32_t>(ctx, 0), offset = arg<int32_t>(ctx, 1);
    const float shore = setting_f(rdram, ws::shore_factor), scale = setting_f(rdram, ws::depth_scale);
    // Buffer offset 0 or 2 becomes view 0 or 1, which selects a set of four fade bytes, one per
    // quarter.
    const uint32_t view = static_cast<uint32_t>(offset / 2);
    const uint32_t map = word(rdram, d::wave_depth_map);
    build_vertices(rdram, ctx, block, offset, true, [&](uint32_t vertex, float h, uint32_t entry) {
        const int32_t at = s32(rdram, entry + vb::depth_offset);
        const int32_t depth = read_u8(rdram, map + static_cast<uint32_t>(at));
        // One depth sample is used per vertex, so this step must run exactly once per callback to
        // stay in line with put_row_end.
        write_s32(rdram, entry + vb::depth_offset, at + 1);
        // Below 128 the height is scaled from the shore factor up to nearly full. With a factor of
        // 0.2, depth 0 keeps 0.2 of the wave and depth 127 about 0.997; from 128 on the wave is
        // unchanged.
        if (depth < 128) {
            h = h * (shore + static_cast<float>(2 * depth) * (1.0f - shore) / 255.0f);
        }
        write_s16(rdram, vertex + vtx::y, static_cast<int16_t>(do_trunc_w_s(h)));
        // The flattened height shifts the depth value, so with a positive scale crests look deeper
        // than troughs.
        int32_t v = std::clamp(2 * depth + do_trunc_w_s(h * scale), 0, 255);
        const int32_t fade = read_u8(rdram, block_at(rdram, block) + wb::fade + 4 * view +
                                                static_cast<uint32_t>(read_s16(rdram, entry + vb::quarter)));
        // The fade is a fraction of 128 that moves v toward 255: v = 100 with fade 64 gives 100 +
        // (155 * 64 >> 7) = 177, and fade 128 gives 255.
        v = v + (((255 - v) * fade) >> 7);
        // Three bands result. Below 64 the vertex is white with alpha rising from 0 to 252, from
        // 64 to 191 it is opaque white, and from 192 it is opaque and darkens from 252 to 0. A
        // full fade therefore ends in opaque black.
        put_colour(rdram, vertex, static_cast<uint8_t>(v < 192 ? 255 : ((255 - v) * 4) & 0xFC),
                   static_cast<uint8_t>(v < 64 ? (v & 0x3F) * 4 : 255));
    });
}

// (TextureHeader, tile): the RDP loads of a square wave texture 16 or 32 texels wide
// into tile 0 or 1; other widths have no texture-memory layout and load nothing.
RECOMP_FUNC void wave_load_material(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("wave_load_material", game::vram::wave_load_material);
    const uint32_t texture = arg<uint32_t>(ctx, 0);
    const uint32_t tile = arg<uint32_t>(ctx, 1);
    const uint32_t w = read_u8(rdram, texture + th::width);
    if (w != 16 && w != 32) {
        std::fprintf(stderr, "[Waves] wave texture %u texels wide: not loaded\n", w);
        return;
    }
    const bool rgba32 = (read_u8(rdram, texture + th::format) & 0xF) == th::format_rgba32;
    const uint32_t size = rgba32 ? 0x00180000 : 0x00100000;
    // Texture-memory offsets count 64-bit words. A 32 by 32 texture of 16-bit texels takes 0x100
    // words, so tile 1 starts where tile 0 ends and the pair fills all 0x200.
    const uint32_t tmem = tile == 0 ? 0 : (w == 16 ? 0x180 : 0x100);
    // Base-2 logarithm of the width, used as the wrap mask for both axes, which is why the texture
    // must be square.
    const uint32_t l = w == 16 ? 4 : 5;
    // Here q is the number of 64-bit words in a texel row, from which the block load derives its
    // per-word row step, 2048 / q rounded up: 32 texels of 16 bits give q = 8 and a step of 256.
    const uint32_t q = std::max(rgba32 ? w / 2 : w / 4, 1u);
    // The row length counts two bytes per texel even for 32-bit textures, because the RDP splits
    // those texels between the two halves of texture memory.
    const uint32_t line = (2 * w + 7) / 8;
    append(rdram, d::wave_gfx, 0xFD000000 | size, physical(texture + th::pixels));
    // Tile 7 serves only for the load; the tile that drawing uses is described after the load and
    // the sync.
    append(rdram, d::wave_gfx, 0xF5000000 | size | tmem, 0x07000000 | l << 14 | l << 4);
    append(rdram, d::wave_gfx, 0xE6000000, 0);
    append(rdram, d::wave_gfx, 0xF3000000, 0x07000000 | std::min(w * w - 1, 0x7FFu) << 12 | (2047 + q) / q);
    append(rdram, d::wave_gfx, 0xE7000000, 0);
    append(rdram, d::wave_gfx, 0xF5000000 | size | line << 9 | tmem, (tile & 7) << 24 | l << 14 | l << 4);
    // Tile sizes are in quarter texels, so a width of 32 gives 31 * 4 = 124.
    append(rdram, d::wave_gfx, 0xF2000000, (tile & 7) << 24 | ((w - 1) * 4) << 12 | (w - 1) * 4);
}

// (display-list position address, matrix position address, viewport): draws the
// queued blocks of the viewport and empties the queue.
RECOMP_FUNC void waves_render(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("waves_render", game::vram::waves_render);
    const uint32_t gfx_in = arg<uint32_t>(ctx, 0), mtx_in = arg<uint32_t>(ctx, 1);
    const int32_t viewport = arg<int32_t>(ctx, 2);
    // This one value selects the vertex buffers, the triangle buffers and, halved, the fade set.
    // The vertex routine and draw_grid must receive the same value, or the grids drawn would not
    // be the ones just rebuilt.
    const int32_t k = viewport == 1 && s32(rdram, d::wave_viewport_count) == 2 ? 2 : 0;
    const int32_t queued = s32(rdram, d::wave_hq_count);
    if (queued < 1) {
        write_s32(rdram, d::wave_hq_count, 0);
        return;
    }
    // The caller's positions are copied to globals that the helpers append through, so this has to
    // come before the first command; the early return above leaves the caller's values untouched.
    write_u32(rdram, d::wave_gfx, word(rdram, gfx_in));
    write_u32(rdram, d::wave_mtx, word(rdram, mtx_in));
    recomp::call(rendermode_reset, rdram, ctx, d::wave_gfx);
    append(rdram, d::wave_gfx, set_geometry_mode, 0x00000001);
    const bool depth_mode = setting(rdram, ws::vertex_mode) != 0;
    if (!depth_mode) {
        append(rdram, d::wave_gfx, set_geometry_mode, 0x00010000);
        const uint32_t t = water_batch_frame(rdram, ctx);
        game::gfx::append_list_call(rdram, d::wave_gfx, static_cast<uint32_t>(read_s16(rdram, t + th::list_count)),
                                    word(rdram, t + th::list));
        append(rdram, d::wave_gfx, set_combine | 0x567E04, 0x1FFCF7F8);
        append(rdram, d::wave_gfx, set_other_mode, 0xC8112078);
        append(rdram, d::wave_gfx, set_primitive_colour, 0xFFFFFFFF);
    } else {
        append(rdram, d::wave_gfx, clear_geometry_mode, 0x00010000);
        const uint32_t a = recomp::call<uint32_t>(set_animated_texture_header, rdram, ctx, word(rdram, d::wave_texture),
                                                  mips::sll32(s32(rdram, d::wave_texture_frame), 8));
        const uint32_t b = water_batch_frame(rdram, ctx);
        // The wave texture goes to tile 1 and the water batch's texture to tile 0, each at its own
        // offset, so the second load does not overwrite the first.
        recomp::call(wave_load_material, rdram, ctx, a, 1);
        recomp::call(wave_load_material, rdram, ctx, b, 0);
        append(rdram, d::wave_gfx, set_combine | 0x2266AC, 0x1010923F);
        const bool one_player = (read_u8(rdram, a + th::format) & 0xF) == 0 &&
                                recomp::call<int32_t>(cam_get_viewport_layout, rdram, ctx) == 0;
        append(rdram, d::wave_gfx, set_other_mode, one_player ? 0x001045D8 : 0x00112078);
        append(rdram, d::wave_gfx, set_primitive_colour, 0xFFFFFF00);
    }
    environment_colour(rdram);

    {
        // The transform lives in this stack frame, so the frame must stay open until the last
        // matrix push.
        const recomp::StackFrame frame(ctx, ot::size);
        const uint32_t transform = frame.address();
        write_s16(rdram, transform + ot::y_rotation, 0);
        write_s16(rdram, transform + ot::x_rotation, 0);
        write_s16(rdram, transform + ot::z_rotation, 0);
        // A quarter has as many cells per side as an undivided block, so half scale makes four of
        // them cover the same area.
        write_f32(rdram, transform + ot::scale, subdivided(rdram) ? 0.5f : 1.0f);
        const float width = f32(rdram, d::wave_block_width), depth = f32(rdram, d::wave_block_depth);
        for (int32_t i = 0; i < queued && i < d::wave_hq_capacity; ++i) {
            const int32_t block = read_s16(rdram, d::wave_hq_list + 2 * static_cast<uint32_t>(i));
            recomp::call(depth_mode ? func_800B92F4 : func_800B97A8, rdram, ctx, block, k);
            const uint32_t b = block_at(rdram, block);
            uint32_t w = word(rdram, word(rdram, d::wave_block_map) +
                                         4 * static_cast<uint32_t>(s32(rdram, b + wb::block_index)));
            const float ox = static_cast<float>(read_s16(rdram, b + wb::origin_x));
            const float oy = static_cast<float>(read_s16(rdram, b + wb::water_y));
            const float oz = static_cast<float>(read_s16(rdram, b + wb::origin_z));
            write_f32(rdram, transform + ot::y_position, oy);
            // Only x and z change between quarters; height, rotation and scale stay as already
            // set. A push is paired with one mtx_pop after the draw.
            const auto push = [&](float x, float z) {
                write_f32(rdram, transform + ot::x_position, x);
                write_f32(rdram, transform + ot::z_position, z);
                recomp::call(mtx_cam_push, rdram, ctx, d::wave_gfx, d::wave_mtx, transform, 1.0f, 0.0f);
            };
            const auto draw = [&](int32_t slot) {
                if (slot == 0) {
                    draw_quad(rdram);
                } else {
                    draw_grid(rdram, slot, k);
                }
            };
            if (!subdivided(rdram)) {
                push(ox, oz);
                draw(static_cast<int32_t>(w & 0xFF));
                recomp::call(mtx_pop, rdram, ctx, d::wave_gfx);
                continue;
            }
            // Rows outside and columns inside visit the quarters as 0, 1, 2, 3, matching the byte
            // order entry_slot reads, so shifting w by 8 brings up the next slot. For a width of
            // 100 the right-hand quarters start 50 further along x.
            for (int32_t zh = 0; zh < 2; ++zh) {
                for (int32_t xh = 0; xh < 2; ++xh) {
                    push(ox + static_cast<float>(xh) * 0.5f * width, oz + static_cast<float>(zh) * 0.5f * depth);
                    draw(static_cast<int32_t>(w & 0xFF));
                    w >>= 8;
                    recomp::call(mtx_pop, rdram, ctx, d::wave_gfx);
                }
            }
        }
    }
    // Undoes the two depth-mode settings, the cleared geometry bit and the zero-alpha primitive
    // colour, so they do not carry into later drawing.
    if (depth_mode) {
        append(rdram, d::wave_gfx, set_geometry_mode, 0x00010000);
        append(rdram, d::wave_gfx, set_primitive_colour, 0xFFFFFFFF);
    }
    // Hands the advanced positions back; without this the caller would write over the commands and
    // matrices just added.
    write_u32(rdram, gfx_in, word(rdram, d::wave_gfx));
    write_u32(rdram, mtx_in, word(rdram, d::wave_mtx));
    write_s32(rdram, d::wave_hq_count, 0);
}
