// The camera obstruction test and the void fill. When the line from a viewport's
// racer to its camera passes through a level triangle from front to back, the fill
// cuts the drawn segments with a vertical plane across the camera's view at a fixed
// distance, sweeps the cut along the plane's horizontal axis, and draws the parts that
// lie inside solid ground as flat quads in the level's void colour.
//
// The cut is a set of crossing points (key along the axis, height), two per pair;
// between consecutive keys the open pairs are ordered by height and a quad is drawn
// between a downward-facing pair and the upward-facing pair above it. Every call of
// void_check starts afresh; the buffers are made at level start, one pair of vertex
// and triangle buffers per viewport, used alternately. Game thread only.
#include <algorithm>
#include <array>
#include <cstdint>

#include "recomp/abi.h"
#include "recomp/memory.h"
#include "recomp/mips.h"
#include "recompiled_funcs.h"
#include "track_internal.h"

using recomp::arg;
using recomp::set_result;

namespace {

using namespace game::data;
using namespace game::track;
namespace obj = game::records::object;
namespace cam = game::records::camera;
namespace racer = game::records::racer_data;

// Point indices are kept in single bytes with 0xFF reserved for an empty slot, so this must not
// exceed 255. The sweep runs only with fewer than 175 points stored, so it sees at most 174
// points, or 87 pairs.
constexpr int16_t point_capacity = 175;
constexpr int16_t quad_capacity_one_view = 45, quad_capacity_split = 22;
constexpr uint32_t void_colour_tag = 0x00FFFFFF;
// A point fills exactly eight bytes, which lets the insertion and the sort move it with one 64-bit
// read and write, so its flags and pair number travel with its key and height.
constexpr uint32_t point_size = 8;
constexpr uint32_t point_key = 0, point_height = 2, point_flags = 6, point_pair = 7;
// Both points of a pair are inserted with the same flags. flag_first_of_pair is the exception:
// void_check adds it after sorting, because which end lies further left is settled only then.
constexpr uint8_t flag_faces_down = 0x01, flag_first_of_pair = 0x02, flag_front = 0x04, flag_flat = 0x08;
constexpr uint8_t pair_unset = 0xFF;
// Crossings beyond the limits are moved to this key or its negative, and the frame pairs span the
// same range, so the frame pairs stay open over the whole sweep.
constexpr int32_t range_end = 300;
// How far beyond the level's lowest and highest y the frame pairs lie. func_80026070 uses the same
// margin, so its closing pair has exactly the height of the frame's bottom pair.
constexpr int32_t frame_margin = 195;
constexpr float quad_inset = 2.0f;
// A full batch is six quads. The limit is tested before four vertices are added, so it has to stay
// a multiple of four for a batch never to exceed it.
constexpr int32_t batch_vertex_limit = 24;
constexpr int32_t fill_pair_limit = 10;
constexpr uint32_t viewport_entry_size = 16;
constexpr uint32_t quad_vertex_bytes = 4 * vtx::size, quad_triangle_bytes = 2 * tri::size;
// Open pairs of the sweep: as many as the points can form.
constexpr uint32_t active_capacity = point_capacity / 2 + 1;

uint32_t word(const uint8_t* rdram, uint32_t address) { return recomp::read_u32(rdram, address); }
int32_t s16(const uint8_t* rdram, uint32_t address) { return recomp::read_s16(rdram, address); }
float f32(const uint8_t* rdram, uint32_t address) { return recomp::read_f32(rdram, address); }
double f64(const uint8_t* rdram, uint32_t address) { return recomp::read_f64(rdram, address); }
// Conversion to integer drops the fraction towards zero, so -2.7 becomes -2 and 2.7 becomes 2.
// Keys on either side of zero are therefore both pulled towards the middle of the cut.
int32_t truncate(float v) { return do_trunc_w_s(v); }
int32_t truncate(double v) { return do_trunc_w_d(v); }

// The result is a game memory address worked out from the current base pointer. It names a slot,
// not a particular point: an insertion or a swap can put another point there.
uint32_t point_at(const uint8_t* rdram, int32_t i) {
    return word(rdram, void_points) + point_size * static_cast<uint32_t>(i);
}
int32_t point_count(const uint8_t* rdram) { return s16(rdram, void_point_count); }

// The cut's horizontal axis and depth.
struct Cut {
    // (s, k) is the cut's horizontal normal and (p, q) = (-k, s) is the direction along it. With
    // depth_offset and r, both measures come out as zero at the origin void_check places in front
    // of the camera.
    float s, k, depth_offset, p, q, r;
    // Zero on the cut, with opposite signs on its two sides. Height plays no part because the
    // plane is vertical.
    float depth(float x, float z) const { return s * x + k * z + depth_offset; }
    // For a point on the cut this undoes x = p * t + x0, z = q * t + z0, the mapping
    // void_generate_primitive uses. With s = 0 and k = 1, p is -1 and q is 0, so key 100 lies at
    // x0 - 100 and is measured as 100 again.
    float key(float x, float z) const { return p * x + q * z + r; }
};
// The axis comes from globals that void_check writes before it calls the segment functions; the
// normal and depth offset arrive as arguments. Both must describe the same cut, or keys and depths
// would refer to different planes.
Cut read_cut(const uint8_t* rdram, float s, float k, float depth_offset) {
    return {s, k, depth_offset, f32(rdram, void_axis_p), f32(rdram, void_axis_q), f32(rdram, void_axis_r)};
}

// Points are paired purely by order of arrival, so callers must insert the two ends of a line one
// straight after the other and never stop between them.
void insert(uint8_t* rdram, recomp_context* ctx, int32_t key, int32_t height, uint32_t flags) {
    recomp::call(func_80026C14, rdram, ctx, key, height, flags);
}

// The crossing of the cut on the edge from a to b, whose depths lie on either side.
struct Crossing {
    float x, y, z;
};
Crossing crossing(const float a[3], const float b[3], float da, float db) {
    // The callers pass only edges with one depth at or below zero and the other above it, so the
    // divisor cannot be zero and t stays between 0 and 1. Depths of -30 and 10 give t = -30 / -40
    // = 0.75, three quarters of the way from a to b.
    const float t = da / (da - db);
    return {a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t, a[2] + (b[2] - a[2]) * t};
}

// Appends the current batch's vertex load and triangles, and starts the next batch
// at the write pointers.
void flush_batch(uint8_t* rdram) {
    const uint32_t n = static_cast<uint32_t>(s16(rdram, void_batch_vertices));
    game::gfx::append_vertex_load(rdram, scene_display_list, word(rdram, void_vertex_batch), n);
    // Each quad has four vertices and two triangles, so the triangle count is half the vertex
    // count: 24 vertices go with 12 triangles.
    game::gfx::append_triangles(rdram, scene_display_list, word(rdram, void_triangle_batch), n / 2, false);
    // The write pointers already stand just past the last quad, so the next batch follows on in
    // the same buffers. The zeroed vertex count makes triangle indices start again from 0,
    // matching the new load address.
    recomp::write_u32(rdram, void_vertex_batch, word(rdram, scene_vertices));
    recomp::write_u32(rdram, void_triangle_batch, word(rdram, scene_triangles));
    recomp::write_s16(rdram, void_batch_vertices, 0);
}

} // namespace

// (viewports): sets the fill up for 1-4 viewports; when the block cannot be had the
// fill stays off.
RECOMP_FUNC void void_init(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("void_init", game::vram::void_init);
    const int32_t viewports = arg<int32_t>(ctx, 0);
    const int16_t quads = viewports >= 2 ? quad_capacity_split : quad_capacity_one_view;
    recomp::write_s16(rdram, void_point_capacity, point_capacity);
    recomp::write_s16(rdram, void_quad_capacity, quads);
    // A negative count is treated as zero, which keeps the unsigned size calculations below from
    // becoming huge.
    const uint32_t views = static_cast<uint32_t>(std::max(viewports, 0));
    const uint32_t table =
        recomp::call<uint32_t>(mempool_alloc_safe, rdram, ctx, views * viewport_entry_size, void_colour_tag);
    recomp::write_u32(rdram, void_viewports, table);
    // Spare room is kept beyond the capacities: six extra points here, five extra bytes in the
    // pair table and five extra quads in each buffer.
    const uint32_t points_bytes = (point_capacity + 6) * point_size;
    // One byte per point is enough, since a pair's entry is two bytes, one for the index of each
    // end. Pair 3, for example, owns bytes 6 and 7.
    const uint32_t pairs_bytes = point_capacity + 5;
    const uint32_t triangle_buffer = (static_cast<uint32_t>(quads) + 5) * quad_triangle_bytes;
    const uint32_t vertex_buffer = (static_cast<uint32_t>(quads) + 5) * quad_vertex_bytes;
    // Each viewport owns two triangle buffers followed by two vertex buffers. The offsets written
    // to its table entry below depend on this order.
    const uint32_t per_view = 2 * triangle_buffer + 2 * vertex_buffer;
    // The buffers start 8 bytes past the next multiple of 8 after the pair table: up to
    // 15 bytes of gap, all of it inside the block.
    const uint32_t block = recomp::call<uint32_t>(mempool_alloc_safe, rdram, ctx,
                                                  points_bytes + pairs_bytes + 16 + views * per_view, void_colour_tag);
    // The two allocations stand or fall together: if either failed, the other is given back.
    // void_block alone tells void_check and void_free whether the fill is on, so the table pointer
    // already stored is not read while it is zero.
    if (block == 0 || table == 0) {
        if (table != 0) {
            recomp::call(mempool_free, rdram, ctx, table);
        }
        if (block != 0) {
            recomp::call(mempool_free, rdram, ctx, block);
        }
        recomp::write_u32(rdram, void_block, 0);
        return;
    }
    recomp::write_u32(rdram, void_block, block);
    recomp::write_u32(rdram, void_points, block);
    recomp::write_u32(rdram, void_pairs, block + points_bytes);
    // Points and pairs take 1448 + 180 = 1628 bytes. For a block on a multiple of 8 this rounds to
    // 1632 and adds 8, so the buffers start at offset 1640, a gap of 12 out of the 16 bytes
    // reserved.
    uint32_t at = ((block + points_bytes + pairs_bytes + 7) & ~7u) + 8;
    for (uint32_t v = 0; v < views; ++v) {
        const uint32_t entry = table + viewport_entry_size * v;
        recomp::write_u32(rdram, entry + 0x0, at);
        recomp::write_u32(rdram, entry + 0x4, at + triangle_buffer);
        recomp::write_u32(rdram, entry + 0x8, at + 2 * triangle_buffer);
        recomp::write_u32(rdram, entry + 0xC, at + 2 * triangle_buffer + vertex_buffer);
        at += per_view;
    }
    recomp::write_u8(rdram, void_buffer_select, 0);
}

// (): frees the fill's memory and switches it off.
RECOMP_FUNC void void_free(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("void_free", game::vram::void_free);
    // Covers a set-up that failed and a second call, either of which would otherwise hand stale
    // pointers to the allocator.
    if (word(rdram, void_block) == 0) {
        return;
    }
    recomp::call(mempool_free, rdram, ctx, word(rdram, void_viewports));
    recomp::call(mempool_free, rdram, ctx, word(rdram, void_block));
    // Clearing this after the frees is what stops void_check from using the released buffers.
    recomp::write_u32(rdram, void_block, 0);
}

// (order, count, viewport): fills viewport `vp` from the segments drawn, in the order
// of the byte list `order`.
RECOMP_FUNC void void_check(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("void_check", game::vram::void_check);
    const uint32_t order = arg<uint32_t>(ctx, 0);
    const int32_t count = arg<int32_t>(ctx, 1);
    const uint32_t vp = arg<uint32_t>(ctx, 2);
    if (word(rdram, void_block) == 0) {
        return;
    }
    const uint32_t entry = word(rdram, void_viewports) + viewport_entry_size * vp;
    recomp::write_u32(rdram, void_triangle_buffer_0, word(rdram, entry + 0x0));
    recomp::write_u32(rdram, void_triangle_buffer_1, word(rdram, entry + 0x4));
    recomp::write_u32(rdram, void_vertex_buffer_0, word(rdram, entry + 0x8));
    recomp::write_u32(rdram, void_vertex_buffer_1, word(rdram, entry + 0xC));
    recomp::call(material_set_no_tex_offset, rdram, ctx, scene_display_list, 0u, 3u);
    // Both counters must be cleared before the first insertion: the point count decides which
    // pair-table byte is reset, and the pair count is the number given to the next two points.
    recomp::write_s16(rdram, void_point_count, 0);
    recomp::write_s16(rdram, void_pair_count, 0);

    const uint32_t camera = word(rdram, scene_camera);
    const int32_t yaw = s16(rdram, camera + cam::yaw);
    // The sine and cosine of the negated yaw give the cut's unit normal. The same two values place
    // the origin, so the cut stands square to the direction in which it is set off from the
    // camera.
    const float s = recomp::call<float>(sins_f, rdram, ctx, mips::neg32(yaw));
    const float k = recomp::call<float>(coss_f, rdram, ctx, mips::neg32(yaw));
    const double d = f64(rdram, void_cut_distance);
    const float x0 = static_cast<float>(d * s + f32(rdram, camera + cam::x));
    const float z0 = static_cast<float>(d * k + f32(rdram, camera + cam::z));
    // Turning the normal by a quarter turn gives a unit axis lying in the cut, so keys are
    // distances in world units from the origin.
    const float p = -k, q = s;
    recomp::write_f32(rdram, void_axis_p, p);
    recomp::write_f32(rdram, void_axis_q, q);
    recomp::write_f32(rdram, void_axis_r, -(p * x0 + q * z0));
    recomp::write_f32(rdram, void_origin_x, x0);
    recomp::write_f32(rdram, void_origin_z, z0);
    // Chosen so that s * x + k * z + depth_offset is zero at the origin, and so along the whole
    // cut.
    const float depth_offset = -(s * x0 + k * z0);

    const uint32_t model = current_model(rdram);
    const int32_t segments = segment_count(rdram, model);
    for (int32_t i = 0; i < count; ++i) {
        const int32_t index = recomp::read_u8(rdram, order + static_cast<uint32_t>(i));
        // The order list holds plain bytes, so an entry can name a segment the level does not
        // have; it is passed over before its box is read.
        if (index >= segments) {
            continue;
        }
        const uint32_t b = box_at(rdram, model, index);
        const float x1 = static_cast<float>(s16(rdram, b + box::x1)), x2 = static_cast<float>(s16(rdram, b + box::x2));
        const float z1 = static_cast<float>(s16(rdram, b + box::z1)), z2 = static_cast<float>(s16(rdram, b + box::z2));
        // Counts the corners of the segment's footprint on one side of the cut. With 0 or 4 the
        // cut misses the rectangle and the triangles need not be examined; 1 to 3 means that it
        // passes through.
        int32_t near = 0;
        for (const auto& [cx, cz] : {std::pair{x1, z1}, {x2, z1}, {x1, z2}, {x2, z2}}) {
            near += s * cx + k * cz + depth_offset <= 0.0f ? 1 : 0;
        }
        if (near == 0 || near == 4) {
            continue;
        }
        const uint32_t segment = segment_at(rdram, model, index);
        recomp::call(func_80026430, rdram, ctx, segment, s, k, depth_offset);
        if ((word(rdram, segment + seg::flags) & 0x2) != 0) {
            recomp::call(func_80026070, rdram, ctx, b, s, k, depth_offset);
        }
    }
    const int32_t least_y = s16(rdram, model + lm::bounds + 4), greatest_y = s16(rdram, model + lm::bounds + 6);
    // These four calls make two pairs, a downward-facing one below the level and an upward-facing
    // one above it. They let ground under the lowest floor and over the highest ceiling be filled,
    // since each has a matching partner. They are inserted after the segments' points, and a new
    // point goes in front of one with equal key and height, so the bottom pair opens ahead of a
    // closing pair from func_80026070.
    insert(rdram, ctx, range_end, least_y - frame_margin, flag_faces_down);
    insert(rdram, ctx, -range_end, least_y - frame_margin, flag_faces_down);
    insert(rdram, ctx, range_end, greatest_y + frame_margin, 0);
    insert(rdram, ctx, -range_end, greatest_y + frame_margin, 0);

    const int32_t points = point_count(rdram);
    // A full set may have dropped points, including the frame's own, so nothing is drawn from it.
    // The segments can therefore add up to 170 points, which with the frame's four makes 174, the
    // largest set accepted.
    if (points == 0 || points >= s16(rdram, void_point_capacity)) {
        return;
    }
    for (bool swapped = true; swapped;) {
        swapped = false;
        for (int32_t i = 0; i + 1 < points; ++i) {
            const uint32_t a = point_at(rdram, i), c = point_at(rdram, i + 1);
            // Only a strictly greater key causes a swap. That leaves the height order among equal
            // keys untouched and lets the loop end when keys repeat.
            if (s16(rdram, a + point_key) > s16(rdram, c + point_key)) {
                const uint64_t first = recomp::read_u64(rdram, a);
                recomp::write_u64(rdram, a, recomp::read_u64(rdram, c));
                recomp::write_u64(rdram, c, first);
                swapped = true;
            }
        }
    }
    const uint32_t pairs = word(rdram, void_pairs);
    // Records where each pair's ends sit in the sorted array. This has to wait until the order is
    // final, since each insertion or swap moves points to other indices. The end met first, the
    // one with the smaller key, goes into the first byte and is flagged as opening the pair; the
    // other goes into the second.
    for (int32_t i = 0; i < points; ++i) {
        const uint32_t at = point_at(rdram, i);
        const uint32_t pair = pairs + 2u * recomp::read_u8(rdram, at + point_pair);
        if (recomp::read_u8(rdram, pair) == pair_unset) {
            recomp::write_u8(rdram, at + point_flags,
                             static_cast<uint8_t>(recomp::read_u8(rdram, at + point_flags) | flag_first_of_pair));
            recomp::write_u8(rdram, pair, static_cast<uint8_t>(i));
        } else {
            recomp::write_u8(rdram, pair + 1, static_cast<uint8_t>(i));
        }
    }

    const uint32_t select = recomp::read_u8(rdram, void_buffer_select) & 1;
    // The drawing code writes through the scene's vertex and triangle pointers, so they are
    // pointed at the fill's own buffers for the sweep and put back at the end. The early returns
    // all come before this point and need no restoring.
    const uint32_t saved_vertices = word(rdram, scene_vertices), saved_triangles = word(rdram, scene_triangles);
    const uint32_t vertices = word(rdram, select == 0 ? void_vertex_buffer_0 : void_vertex_buffer_1);
    const uint32_t triangles = word(rdram, select == 0 ? void_triangle_buffer_0 : void_triangle_buffer_1);
    recomp::write_u32(rdram, scene_vertices, vertices);
    recomp::write_u32(rdram, scene_triangles, triangles);
    recomp::write_u8(rdram, void_buffer_select, static_cast<uint8_t>(select ^ 1));
    recomp::write_u32(rdram, void_vertex_batch, vertices);
    recomp::write_u32(rdram, void_triangle_batch, triangles);
    recomp::write_s16(rdram, void_batch_vertices, 0);
    recomp::write_s16(rdram, void_quad_count, 0);

    {
        // The list of open pairs lives on the game's stack because func_80026E54 reads it through
        // a game memory address.
        const recomp::StackFrame frame(ctx, active_capacity);
        const uint32_t active = frame.address();
        int32_t open = 0;
        int32_t next = 0;
        // The sweep takes all points at one key, opening and closing pairs, and then fills the
        // interval up to the next key. With keys -300, 40 and 300 it fills -300 to 40 and 40 to
        // 300, and the points at 300 only close pairs.
        int32_t position = s16(rdram, point_at(rdram, 0) + point_key);
        while (next < points) {
            while (next < points && s16(rdram, point_at(rdram, next) + point_key) == position) {
                const uint32_t at = point_at(rdram, next++);
                const uint8_t pair = recomp::read_u8(rdram, at + point_pair);
                // The opening end has the lower index, so it is handled first even when both ends
                // share a key. Such a pair is opened and closed within this loop and never reaches
                // the fill.
                if ((recomp::read_u8(rdram, at + point_flags) & flag_first_of_pair) != 0) {
                    if (open < static_cast<int32_t>(active_capacity)) {
                        recomp::write_u8(rdram, active + static_cast<uint32_t>(open++), pair);
                    }
                    continue;
                }
                for (int32_t j = 0; j < open; ++j) {
                    if (recomp::read_u8(rdram, active + static_cast<uint32_t>(j)) == pair) {
                        // The later entries are shifted down instead of moving the last one into
                        // the gap, so the list keeps its opening order. The fill's sort leaves
                        // ties in that order, which keeps the frame's bottom pair ahead of a
                        // closing pair at the same height.
                        for (int32_t m = j; m + 1 < open; ++m) {
                            recomp::write_u8(rdram, active + static_cast<uint32_t>(m),
                                             recomp::read_u8(rdram, active + static_cast<uint32_t>(m + 1)));
                        }
                        --open;
                        break;
                    }
                }
            }
            if (next < points) {
                const int32_t key = s16(rdram, point_at(rdram, next) + point_key);
                // The right edge is passed before the left one, as func_80026E54 expects.
                recomp::call(func_80026E54, rdram, ctx, open, active, static_cast<float>(key),
                             static_cast<float>(position));
                position = key;
            }
        }
    }
    // Batches are otherwise written out only when another quad finds them full, so the last one,
    // often partly filled, is still waiting here. It must go out before the write pointers are
    // restored, as flush_batch reads them.
    if (s16(rdram, void_batch_vertices) > 0) {
        flush_batch(rdram);
    }
    recomp::write_u32(rdram, scene_vertices, saved_vertices);
    recomp::write_u32(rdram, scene_triangles, saved_triangles);
}

// (segment, sin, cos, depth offset; the floats as bits): the crossings of the
// segment's triangles with the cut, clipped to its horizontal range.
RECOMP_FUNC void func_80026430(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("func_80026430", game::vram::func_80026430);
    const auto [segment, s, k, depth_offset] = recomp::params<uint32_t, float, float, float>(rdram, ctx);
    if (point_count(rdram) >= s16(rdram, void_point_capacity)) {
        return;
    }
    const Cut cut = read_cut(rdram, s, k, depth_offset);
    // The lower limit is read separately for the first and the second crossing, while both share
    // one upper limit.
    const double low_first = f64(rdram, void_cut_low_first), low_second = f64(rdram, void_cut_low_second);
    const double high = f64(rdram, void_cut_high);
    const uint32_t planes = plane_count(rdram, segment);
    const int32_t batches = s16(rdram, segment + seg::batch_count);
    for (int32_t bi = 0; bi < batches; ++bi) {
        const uint32_t at = batch_at(rdram, segment, bi);
        if ((word(rdram, at + batch::flags) & (batch::flag_hidden | batch::flag_no_collision)) != 0) {
            continue;
        }
        const int32_t first_vertex = s16(rdram, at + batch::first_vertex);
        // A batch ends where the next one begins, so the batch table needs a valid record after
        // its last batch to supply this value.
        const int32_t end = s16(rdram, at + batch::size + batch::first_triangle);
        for (int32_t t = s16(rdram, at + batch::first_triangle); t < end; ++t) {
            const uint32_t triangle = triangle_at(rdram, segment, t);
            // The fill tells solid from open by which way a triangle faces, and a double-sided one
            // does not settle that.
            if ((recomp::read_u8(rdram, triangle + tri::flags) & tri::double_sided) != 0) {
                continue;
            }
            float v[3][3], depth[3];
            for (uint32_t c = 0; c < 3; ++c) {
                const uint32_t vertex = vertex_at(
                    rdram, segment, first_vertex + recomp::read_u8(rdram, triangle + tri::vertex_indices + c));
                v[c][0] = static_cast<float>(s16(rdram, vertex + vtx::x));
                v[c][1] = static_cast<float>(s16(rdram, vertex + vtx::y));
                v[c][2] = static_cast<float>(s16(rdram, vertex + vtx::z));
                depth[c] = cut.depth(v[c][0], v[c][2]);
            }
            Crossing ends[2];
            int32_t found = 0;
            for (uint32_t c = 0; c < 3 && found < 2; ++c) {
                const uint32_t n = (c + 1) % 3;
                // A vertex exactly on the cut counts with the side at or below zero, so every
                // vertex is on one side or the other. A triangle then has either no crossing edges
                // or exactly two, even when the cut runs through a corner.
                if ((depth[c] <= 0.0f) != (depth[n] <= 0.0f)) {
                    ends[found++] = crossing(v[c], v[n], depth[c], depth[n]);
                }
            }
            if (found < 2) {
                continue;
            }
            double key[2] = {cut.key(ends[0].x, ends[0].z), cut.key(ends[1].x, ends[1].z)};
            double height[2] = {ends[0].y, ends[1].y};
            const bool left[2] = {key[0] < low_first, key[1] < low_second};
            const bool right[2] = {key[0] > high, key[1] > high};
            // Both ends lie past the same limit, so no part of the line is within the range. A
            // line with its ends past opposite limits crosses the whole range and is kept.
            if ((left[0] && left[1]) || (right[0] && right[1])) {
                continue;
            }
            // The unclipped values are copied because the loop below overwrites key and height,
            // and the second end must still be worked out from the original line.
            const double k0 = key[0], k1 = key[1], h0 = height[0], h1 = height[1];
            const auto height_at = [&](double at_key) {
                // Linear interpolation along the crossing line. From key -400 at height 0 to key
                // 200 at height 60, the height at key -300 is 60 * 100 / 600 = 10. Equal keys
                // would divide by zero, so the first height is used.
                return k1 == k0 ? h0 : h0 + (h1 - h0) * (at_key - k0) / (k1 - k0);
            };
            for (uint32_t e = 0; e < 2; ++e) {
                if (left[e]) {
                    key[e] = -range_end;
                    height[e] = height_at(-high);
                } else if (right[e]) {
                    key[e] = range_end;
                    height[e] = height_at(high);
                }
            }
            // The plane number is the low 14 bits of the field. A number past the segment's planes
            // drops the triangle before either point is inserted, so no half pair is left behind.
            const uint32_t face = recomp::read_u16(rdram, facet_at(rdram, segment, t) + facet::face) & 0x3FFF;
            if (face >= planes) {
                continue;
            }
            const Plane pl = read_plane(rdram, plane_at(rdram, segment, face));
            uint32_t flags = 0;
            // Tests the point one unit further along the cut's axis from the first crossing. As
            // the crossing itself lies on the triangle, the sign tells whether the front side
            // looks towards larger keys.
            if (pl.distance(ends[0].x + cut.p, ends[0].y, ends[0].z + cut.q) > 0.0f) {
                flags |= flag_front;
            }
            // An exactly vertical triangle has ny equal to zero and so counts as not facing down.
            if (pl.ny < 0.0f) {
                flags |= flag_faces_down;
            }
            if (key[0] == key[1]) {
                flags |= flag_flat;
            }
            // These two calls have to stay together, since the pair number advances after every
            // second point.
            insert(rdram, ctx, truncate(key[0]), truncate(height[0]), flags);
            insert(rdram, ctx, truncate(key[1]), truncate(height[1]), flags);
        }
    }
}

// (box, sin, cos, depth offset; the floats as bits): where the cut crosses the
// footprint of a segment that is open underneath, the span below the level is
// closed by a pair at the level's floor.
RECOMP_FUNC void func_80026070(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("func_80026070", game::vram::func_80026070);
    const auto [b, s, k, depth_offset] = recomp::params<uint32_t, float, float, float>(rdram, ctx);
    const Cut cut = read_cut(rdram, s, k, depth_offset);
    const float x1 = static_cast<float>(s16(rdram, b + box::x1)), x2 = static_cast<float>(s16(rdram, b + box::x2));
    const float z1 = static_cast<float>(s16(rdram, b + box::z1)), z2 = static_cast<float>(s16(rdram, b + box::z2));
    // The corners go round the rectangle so that neighbours in the array share an edge; the
    // crossing search below relies on it. Their height is a plain 0, as only the crossing's x and
    // z are used.
    const float corners[4][3] = {{x1, 0, z1}, {x2, 0, z1}, {x2, 0, z2}, {x1, 0, z2}};
    float depth[4];
    int32_t marked = 0;
    for (uint32_t c = 0; c < 4; ++c) {
        depth[c] = cut.depth(corners[c][0], corners[c][2]);
        marked += depth[c] <= 0.0f ? 1 : 0;
    }
    if (marked == 0 || marked == 4) {
        return;
    }
    float keys[4];
    int32_t found = 0;
    for (uint32_t c = 0; c < 4; ++c) {
        const uint32_t n = (c + 1) % 4;
        if ((depth[c] <= 0.0f) != (depth[n] <= 0.0f)) {
            const Crossing x = crossing(corners[c], corners[n], depth[c], depth[n]);
            keys[found++] = cut.key(x.x, x.z);
        }
    }
    if (found != 2) {
        return;
    }
    double lower = std::min(keys[0], keys[1]), higher = std::max(keys[0], keys[1]);
    const double low = f64(rdram, void_box_low), high = f64(rdram, void_box_high);
    // Drops a span that lies wholly beyond one limit. Written as a negated overlap test, it also
    // drops keys that are not numbers.
    if (!(higher >= low && lower <= high)) {
        return;
    }
    // Only an end beyond its limit is moved to the edge of the range. If the limits were -300 and
    // 300, keys of -450 and 120 would become -300 and 120.
    lower = lower < low ? -range_end : lower;
    higher = higher > high ? range_end : higher;
    const int32_t floor = s16(rdram, current_model(rdram) + lm::bounds + 4) - frame_margin;
    // The pair is not marked as facing down, so it becomes the partner of the frame's bottom pair,
    // which has the same height. The next pair above then has an upward-facing one beneath it, and
    // the space between is left undrawn.
    insert(rdram, ctx, truncate(higher), floor, 0);
    insert(rdram, ctx, truncate(lower), floor, 0);
}

// (key, height, flags): inserts a crossing point in key order (by height among equal
// keys) into the current pair; nothing once the points are full.
RECOMP_FUNC void func_80026C14(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("func_80026C14", game::vram::func_80026C14);
    // Key and height are cut to 16 bits before they are compared, so the ordering uses exactly the
    // values that will be stored. A height outside the 16-bit range wraps.
    const int32_t key = static_cast<int16_t>(arg<int32_t>(ctx, 0));
    const int32_t height = static_cast<int16_t>(arg<int32_t>(ctx, 1));
    const uint32_t flags = arg<uint32_t>(ctx, 2);
    const int32_t count = point_count(rdram);
    if (count >= s16(rdram, void_point_capacity)) {
        return;
    }
    int32_t i = 0;
    while (i < count && s16(rdram, point_at(rdram, i) + point_key) < key) {
        ++i;
    }
    // Stops at the first equal key whose height is not smaller, so a new point goes in front of an
    // equal one. With heights 5 and 20 stored under key 10, a point at height 12 lands between
    // them.
    while (i < count && s16(rdram, point_at(rdram, i) + point_key) == key &&
           s16(rdram, point_at(rdram, i) + point_height) < height) {
        ++i;
    }
    // Moves from the end downwards, so each point is copied before its slot is overwritten. The
    // slot at index count must exist, which the capacity test above guarantees.
    for (int32_t j = count; j > i; --j) {
        recomp::write_u64(rdram, point_at(rdram, j), recomp::read_u64(rdram, point_at(rdram, j - 1)));
    }
    const uint32_t at = point_at(rdram, i);
    recomp::write_s16(rdram, at + point_key, static_cast<int16_t>(key));
    recomp::write_s16(rdram, at + point_height, static_cast<int16_t>(height));
    recomp::write_s16(rdram, at + 4, 0);
    recomp::write_u8(rdram, at + point_flags, static_cast<uint8_t>(flags));
    recomp::write_u8(rdram, at + point_pair, static_cast<uint8_t>(s16(rdram, void_pair_count)));
    // Each new point resets one byte of the pair table, so by the time a pair is complete both its
    // bytes are unset. void_check needs this to tell the first end from the second, as the table
    // still holds indices from the previous call.
    recomp::write_u8(rdram, word(rdram, void_pairs) + static_cast<uint32_t>(count), pair_unset);
    recomp::write_s16(rdram, void_point_count, static_cast<int16_t>(count + 1));
    // The pair number moves on after every second point: the first two points get 0, the next two
    // get 1.
    if (((count + 1) & 1) == 0) {
        recomp::write_s16(rdram, void_pair_count, static_cast<int16_t>(s16(rdram, void_pair_count) + 1));
    }
}

// (open pairs, their list, right, left; the floats as bits): orders the open pairs by
// height across the interval and draws a quad from each downward-facing pair to the
// upward-facing pair above it. Ten or more open pairs leave the interval empty.
RECOMP_FUNC void func_80026E54(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("func_80026E54", game::vram::func_80026E54);
    const auto [open, active, right, left] = recomp::params<int32_t, uint32_t, float, float>(rdram, ctx);
    // The sweep may hold far more open pairs than the fixed array of spans below; this test keeps
    // the index within it.
    if (open >= fill_pair_limit) {
        return;
    }
    struct Span {
        float at_left, at_right, value;
        uint8_t flags;
    };
    std::array<Span, fill_pair_limit> spans{};
    const uint32_t pairs = word(rdram, void_pairs);
    const int32_t points = point_count(rdram);
    for (int32_t i = 0; i < open; ++i) {
        const uint32_t pair = pairs + 2u * recomp::read_u8(rdram, active + static_cast<uint32_t>(i));
        // An unset byte reads as 255, which is above any possible point count, so the range test
        // below catches it too.
        const int32_t pi = recomp::read_u8(rdram, pair), qi = recomp::read_u8(rdram, pair + 1);
        // A pair left without its second point ends the interval, as one on a single key does.
        if (pi >= points || qi >= points) {
            return;
        }
        const uint32_t pp = point_at(rdram, pi), qp = point_at(rdram, qi);
        const float px = static_cast<float>(s16(rdram, pp + point_key));
        const float py = static_cast<float>(s16(rdram, pp + point_height));
        const float qx = static_cast<float>(s16(rdram, qp + point_key));
        const float qy = static_cast<float>(s16(rdram, qp + point_height));
        if (px == qx) {
            return;
        }
        // Each height is taken along the pair's line from its nearer end in sweep order, so an
        // interval edge on a point gives that point's exact height. For ends (-300, 0) and (300,
        // 60) and an interval from 0 to 100, at_left is 60 * 300 / 600 = 30 and at_right is 60 -
        // 20 = 40.
        const float at_left = py + (qy - py) * (left - px) / (qx - px);
        const float at_right = qy + (py - qy) * (right - qx) / (px - qx);
        // The sum of both heights is twice the height at the middle of the interval, so sorting by
        // it orders the spans by their midpoints. In the example above it is 70.
        spans[static_cast<size_t>(i)] = {at_left, at_right, at_left + at_right,
                                         recomp::read_u8(rdram, pp + point_flags)};
    }
    for (bool swapped = true; swapped;) {
        swapped = false;
        for (int32_t i = 0; i + 1 < open; ++i) {
            // Equal sums are not swapped, so spans of the same height stay in the order in which
            // their pairs opened.
            if (spans[static_cast<size_t>(i)].value > spans[static_cast<size_t>(i + 1)].value) {
                std::swap(spans[static_cast<size_t>(i)], spans[static_cast<size_t>(i + 1)]);
                swapped = true;
            }
        }
    }
    const recomp::StackFrame frame(ctx, 16);
    for (int32_t i = 0; i + 1 < open; ++i) {
        const Span& lower = spans[static_cast<size_t>(i)];
        const Span& upper = spans[static_cast<size_t>(i + 1)];
        // Solid ground lies above a surface that faces down and below one that faces up. Only
        // direct neighbours are compared, so of several downward-facing spans in a row the highest
        // one starts the quad.
        if ((lower.flags & flag_faces_down) != 0 && (upper.flags & flag_faces_down) == 0) {
            // The heights go through the game's stack as two pairs of left and right values, the
            // lower span at offsets 0 and 4 and the upper at 8 and 12. The callee takes the
            // address of each pair.
            recomp::write_f32(rdram, frame.address(0), lower.at_left);
            recomp::write_f32(rdram, frame.address(4), lower.at_right);
            recomp::write_f32(rdram, frame.address(8), upper.at_left);
            recomp::write_f32(rdram, frame.address(12), upper.at_right);
            // Here the left edge comes before the right, the opposite of this function's own
            // parameters.
            recomp::call(void_generate_primitive, rdram, ctx, frame.address(0), frame.address(8), left, right);
        }
    }
}

// (lower heights, upper heights, left, right; the floats as bits): one quad of the
// void colour on the cut, inset by 2 units at the top and bottom.
RECOMP_FUNC void void_generate_primitive(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("void_generate_primitive", game::vram::void_generate_primitive);
    const auto [lower, upper, left, right] = recomp::params<uint32_t, uint32_t, float, float>(rdram, ctx);
    const int32_t quads = s16(rdram, void_quad_count);
    // Further quads are dropped once the viewport's buffers hold their share, 45 for one view or
    // 22 each when split. The count covers the whole void_check call, not a single batch.
    if (quads >= s16(rdram, void_quad_capacity)) {
        return;
    }
    // This must come before the vertex count is read below, because a flush resets it and the new
    // quad's indices then start at 0.
    if (s16(rdram, void_batch_vertices) >= batch_vertex_limit) {
        flush_batch(rdram);
    }
    const float p = f32(rdram, void_axis_p), q = f32(rdram, void_axis_q);
    const float x0 = f32(rdram, void_origin_x), z0 = f32(rdram, void_origin_z);
    // The corners are bottom left, bottom right, top left and top right. The triangle indices
    // below depend on this order.
    const float corners[4][2] = {{left, f32(rdram, lower) + quad_inset},
                                 {right, f32(rdram, lower + 4) + quad_inset},
                                 {left, f32(rdram, upper) - quad_inset},
                                 {right, f32(rdram, upper + 4) - quad_inset}};
    const uint32_t vertices = word(rdram, scene_vertices), triangles = word(rdram, scene_triangles);
    for (uint32_t c = 0; c < 4; ++c) {
        const uint32_t at = vertices + vtx::size * c;
        const float t = corners[c][0];
        // Turns a key back into a world position on the cut: key 0 is the origin, and other keys
        // lie that many units along the axis.
        recomp::write_s16(rdram, at + vtx::x, static_cast<int16_t>(truncate(p * t + x0)));
        recomp::write_s16(rdram, at + vtx::y, static_cast<int16_t>(truncate(corners[c][1])));
        recomp::write_s16(rdram, at + vtx::z, static_cast<int16_t>(truncate(q * t + z0)));
        recomp::write_u8(rdram, at + vtx::red, recomp::read_u8(rdram, void_colour));
        recomp::write_u8(rdram, at + vtx::green, recomp::read_u8(rdram, void_colour + 1));
        recomp::write_u8(rdram, at + vtx::blue, recomp::read_u8(rdram, void_colour + 2));
        recomp::write_u8(rdram, at + vtx::alpha, 255);
    }
    const uint32_t n = static_cast<uint32_t>(s16(rdram, void_batch_vertices));
    const struct {
        uint32_t corners[3];
        // Indices count from the start of the batch, not of the buffer: the third quad has n = 8
        // and uses 8 to 11. The two triangles share the diagonal from bottom right to top left.
        int16_t uv[6];
    } quad[2] = {{{n + 2, n + 1, n}, {992, 992, 992, 0, 1, 0}}, {{n + 3, n + 1, n + 2}, {1, 992, 992, 992, 1, 0}}};
    for (uint32_t h = 0; h < 2; ++h) {
        const uint32_t at = triangles + tri::size * h;
        recomp::write_u8(rdram, at + tri::flags, tri::double_sided);
        for (uint32_t c = 0; c < 3; ++c) {
            recomp::write_u8(rdram, at + tri::vertex_indices + c, static_cast<uint8_t>(quad[h].corners[c]));
        }
        // The six texture coordinates start at byte 4 of the triangle record, one pair for each
        // corner in the order of its indices.
        for (uint32_t c = 0; c < 6; ++c) {
            recomp::write_s16(rdram, at + 4 + 2 * c, quad[h].uv[c]);
        }
    }
    // These pointers and both counters must advance together: flush_batch takes the vertex count
    // for the load and the pointers as the start of the next batch.
    recomp::write_u32(rdram, scene_vertices, vertices + quad_vertex_bytes);
    recomp::write_u32(rdram, scene_triangles, triangles + quad_triangle_bytes);
    recomp::write_s16(rdram, void_batch_vertices, static_cast<int16_t>(n + 4));
    recomp::write_s16(rdram, void_quad_count, static_cast<int16_t>(quads + 1));
}

// () -> 1 when the line from the viewport's racer to its camera passes through a
// level triangle from its front to its back, else 0.
RECOMP_FUNC void func_80027568(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("func_80027568", game::vram::func_80027568);
    int32_t racers = 0;
    uint32_t list = 0;
    {
        const recomp::StackFrame frame(ctx, 8);
        // The list is returned, while its length is written to the stack address passed in, so it
        // has to be read before the frame goes out of scope.
        list = recomp::call<uint32_t>(get_racer_objects, rdram, ctx, frame.address());
        racers = recomp::read_s32(rdram, frame.address());
    }
    if (racers <= 0 || recomp::call<int32_t>(check_if_showing_cutscene_camera, rdram, ctx) != 0) {
        set_result(ctx, 0);
        return;
    }
    const uint32_t camera = word(rdram, scene_camera);
    const int32_t mode = s16(rdram, camera + cam::mode);
    if (mode > 4 || mode == 3) {
        set_result(ctx, 0);
        return;
    }
    const int32_t viewport = recomp::call<int32_t>(get_current_viewport, rdram, ctx);
    uint32_t chosen = 0;
    for (int32_t i = 0; i < racers; ++i) {
        const uint32_t object = word(rdram, list + 4 * static_cast<uint32_t>(i));
        // The racer is matched by player index, not by its place in the list. Should several
        // match, the last is used; with none the answer is 0.
        if (s16(rdram, word(rdram, object + obj::behaviour_data) + racer::player_index) == viewport) {
            chosen = object;
        }
    }
    if (chosen == 0) {
        set_result(ctx, 0);
        return;
    }
    // Takes the addresses of the racer's and the camera's x, and must run before the candidate
    // list and its count are read below.
    recomp::call(generate_collision_candidates, rdram, ctx, 1, chosen + obj::x_position, camera + cam::x, -1);
    const float cx = f32(rdram, camera + cam::x), cy = f32(rdram, camera + cam::y), cz = f32(rdram, camera + cam::z);
    const float rx = f32(rdram, chosen + obj::x_position), ry = f32(rdram, chosen + obj::y_position),
                rz = f32(rdram, chosen + obj::z_position);
    const double camera_bound = f64(rdram, obstruction_camera_bound), racer_bound = f64(rdram, obstruction_racer_bound);
    const uint32_t candidates = word(rdram, collision_candidates);
    const int32_t count = recomp::read_s32(rdram, collision_candidate_count);
    uint32_t segment = 0;
    for (int32_t i = 0; i < count; ++i) {
        const uint32_t entry = word(rdram, candidates + 4 * static_cast<uint32_t>(i));
        // The list mixes two kinds of entry. One with the top bit clear is a segment address
        // stripped of that bit, so 0x00123450 stands for 0x80123450, and the triangles after it
        // belong to that segment. Entries with the bit set are triangle records, ignored until a
        // segment has been named.
        if ((entry & 0x80000000u) == 0) {
            segment = entry | 0x80000000u;
            continue;
        }
        if (segment == 0) {
            continue;
        }
        const SegmentPlanes planes = segment_planes(rdram, segment);
        const uint32_t face = recomp::read_u16(rdram, entry + facet::face);
        if (face >= planes.count) {
            continue;
        }
        const Plane pl = read_plane(rdram, planes.base + plane::size * face);
        const float dc = pl.distance(cx, cy, cz);
        // The camera must be behind the triangle and the racer in front of it, each judged against
        // its own bound from memory. A line that passes from back to front is not counted, and the
        // negated tests also reject distances that are not numbers.
        if (!(dc < camera_bound)) {
            continue;
        }
        const float dr = pl.distance(rx, ry, rz);
        if (!(dr >= racer_bound)) {
            continue;
        }
        // The fraction of the way from racer to camera at which the line meets the plane.
        // Distances of 30 for the racer and -10 for the camera give 30 / 40 = 0.75. Equal
        // distances would divide by zero, so the racer's own position is tested instead.
        const float t = dr == dc ? 0.0f : dr / (dr - dc);
        const bool inside =
            edges_hold(rdram, planes, entry, rx + t * (cx - rx), ry + t * (cy - ry), rz + t * (cz - rz));
        if (inside) {
            set_result(ctx, 1);
            return;
        }
    }
    set_result(ctx, 0);
}
