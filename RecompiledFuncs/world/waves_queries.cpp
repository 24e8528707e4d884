// What lies under a point: the track surfaces and the water of the caller's segment,
// sorted highest first into one shared table; which water a body floats on; the water
// height of an object's segment; the animated surface at a point; and the wave
// triangles under a rectangle.
//
// The shared table holds 20 surfaces: when the track triangles fill it, the
// segment's own water entry is left out. The rectangle query keeps at most 314 vertex
// heights and writes at most 64 triangles and planes; larger rectangles are cut.
#include <algorithm>
#include <cmath>

#include "track_internal.h"
#include "waves_internal.h"

using recomp::arg;
using recomp::set_result;

namespace {

using namespace game::waves;
namespace seg = game::records::level_segment;
namespace box = game::records::segment_box;
namespace batch = game::records::triangle_batch;
namespace tri = game::records::triangle;
namespace vtx = game::records::vertex;
namespace hit = game::records::surface_hit;
namespace obj = game::records::object;
using recomp::read_s16, recomp::read_u8, recomp::read_u16, recomp::write_f32, recomp::write_s16, recomp::write_u32;

// Bits 0-7 (x) and 8-15 (z) of the eight slices of the box that hold the point; a
// point on a slice boundary sets both neighbours.
uint32_t point_mask(const uint8_t* rdram, uint32_t b, int32_t px, int32_t pz) {
    const auto bits = [](int32_t v, int32_t least, int32_t greatest) {
        // Both ends of a slice count as inside. With least 0 and a step of 100, the value 200
        // falls in slices 1 and 2 and gives the bits 0b110. A value outside the eight slices gives
        // 0.
        const int32_t step = game::track::grid_step(least, greatest);
        uint32_t out = 0;
        for (int32_t k = 0; k < 8; ++k) {
            const int32_t lo = static_cast<int16_t>(least + k * step);
            const int32_t hi = static_cast<int16_t>(least + (k + 1) * step);
            if (lo <= v && v <= hi) {
                out |= 1u << k;
            }
        }
        return out;
    };
    // The z bits move up by 8 to match the layout of the triangle masks. An axis that gave no bits
    // filters nothing, since the caller asks whether the triangle has the bits set here.
    return bits(px, read_s16(rdram, b + box::x1), read_s16(rdram, b + box::x2)) |
           bits(pz, read_s16(rdram, b + box::z1), read_s16(rdram, b + box::z2)) << 8;
}

void write_normal(uint8_t* rdram, uint32_t out, float x, float y, float z) {
    write_f32(rdram, out, x);
    write_f32(rdram, out + 4, y);
    write_f32(rdram, out + 8, z);
}

// The wave height of grid vertex (c, r) of a block with phase coordinates (pc, pr),
// ripples and the shore factor included, before any halving.
float vertex_height(uint8_t* rdram, recomp_context* ctx, int32_t block, int32_t c, int32_t r, int32_t pc, int32_t pr) {
    // phase_sum takes the row first, so pr goes before pc. The wave power scales the base waves
    // alone; ripples are added afterwards at their own strength.
    float h = phase_sum(rdram, pr, pc) * setting_f(rdram, ws::wave_power);
    if (s32(rdram, d::wave_generator_count) > 0) {
        h += recomp::call<float>(waves_get_y, rdram, ctx, block, c, r);
    }
    const uint8_t depth = depth_byte(rdram, block, c, r);
    // The shore factor damps waves and ripples together. With a factor of 0.2, depth 0 leaves a
    // fifth of the height and depth 63 about 0.6, while 127 and above leave it whole.
    if (depth < 127) {
        h = h * shore_scale(rdram, depth);
    }
    return h;
}

} // namespace

// (segment or -1, x, z, list address) -> the surfaces under the point, highest first.
RECOMP_FUNC void get_level_segment_waves(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("get_level_segment_waves", game::vram::get_level_segment_waves);
    const auto [segment, x, z, list_out] = recomp::params<int32_t, float, float, uint32_t>(rdram, ctx);
    // The shared count and the caller's list are cleared first, so the early return below leaves
    // an empty result for get_wave_properties and not the surfaces of the previous query.
    recomp::write_s8(rdram, d::surface_hit_count, 0);
    write_u32(rdram, list_out, 0);
    // Whole numbers serve the segment, mask and edge tests. The plane heights and the animated
    // water use the full float position.
    const int32_t px = do_trunc_w_s(x), pz = do_trunc_w_s(z);
    const uint32_t model = game::track::current_model(rdram);
    const int32_t segments = game::track::segment_count(rdram, model);

    int32_t found = 0;
    {
        // Room for every segment the point can lie in.
        const recomp::StackFrame frame(ctx, 4 * static_cast<uint32_t>(std::max(segments, 1)));
        const uint32_t list = frame.address();
        const int32_t in = recomp::call<int32_t>(get_inside_segment_count_xz, rdram, ctx, px, pz, list);
        // No segment, or eight and more, ends the query with 0 surfaces, and the caller's own
        // segment water is not added either.
        if (in == 0 || in >= 8) {
            set_result(ctx, 0);
            return;
        }
        const uint32_t textures = word(rdram, model + game::records::level_model::textures);
        // The three nested loops share the capacity test, so a full table ends the whole search
        // and found cannot run past its end.
        for (int32_t li = 0; li < in && found < d::surface_hit_capacity; ++li) {
            const int32_t si = recomp::read_s32(rdram, list + 4 * static_cast<uint32_t>(li));
            const uint32_t s = game::track::segment_at(rdram, model, si);
            // Slices are cut from the box of the segment, so the mask has to be made anew for the
            // next one.
            const uint32_t mask = point_mask(rdram, game::track::box_at(rdram, model, si), px, pz);
            const uint32_t grid_masks = word(rdram, s + seg::grid_masks);
            const uint32_t planes = word(rdram, s + seg::planes);
            const uint32_t plane_count = game::track::plane_count(rdram, s);
            const int32_t batches = read_s16(rdram, s + seg::batch_count);
            for (int32_t bi = 0; bi < batches && found < d::surface_hit_capacity; ++bi) {
                const uint32_t bt = game::track::batch_at(rdram, s, bi);
                const uint8_t texture = read_u8(rdram, bt + batch::texture);
                // The surface type belongs to the texture, so the triangles of a batch share it;
                // an untextured batch counts as type 0.
                const int8_t type =
                    texture == batch::untextured
                        ? 0
                        : recomp::read_s8(rdram, textures + game::records::level_texture::size * texture +
                                                     game::records::level_texture::surface);
                // Hidden and collision-free batches are passed over, except for the two types
                // named here, which are gathered whatever their flags say.
                if (type != hit::type_track_water && type != hit::type_gathered_always &&
                    (word(rdram, bt + batch::flags) & (batch::flag_hidden | batch::flag_no_collision)) != 0) {
                    continue;
                }
                const int32_t first = read_s16(rdram, bt + batch::first_vertex);
                // A batch ends where the next one begins, so the batch array must hold one more
                // entry behind the last for this read.
                const int32_t t1 = read_s16(rdram, bt + batch::size + batch::first_triangle);
                for (int32_t t = read_s16(rdram, bt + batch::first_triangle); t < t1 && found < d::surface_hit_capacity;
                     ++t) {
                    // A quick rejection before the vertices are read. A point on a slice boundary
                    // has two bits set on that axis, and the triangle must have both.
                    if ((read_u16(rdram, grid_masks + 2 * static_cast<uint32_t>(t)) & mask) != mask) {
                        continue;
                    }
                    const uint32_t triangle = game::track::triangle_at(rdram, s, t);
                    int32_t cx[3], cz[3];
                    for (uint32_t k = 0; k < 3; ++k) {
                        // A triangle's vertex indices are bytes counted from the batch's first
                        // vertex, not from the start of the segment.
                        const uint32_t v = game::track::vertex_at(
                            rdram, s, first + read_u8(rdram, triangle + tri::vertex_indices + k));
                        cx[k] = read_s16(rdram, v + vtx::x);
                        cz[k] = read_s16(rdram, v + vtx::z);
                    }
                    using mips::mul32, mips::sub32;
                    // Each value tells on which side of an edge the point lies. The third edge is
                    // taken from corner 0 to 2, against the direction of the other two, so inside
                    // its sign must differ from theirs, whichever way the triangle winds. For
                    // (0,0), (0,10), (10,0) and the point (2,2) they are 20, 60 and -20, a hit.
                    // Zero counts as positive.
                    const int32_t e01 = sub32(mul32(px - cx[0], cz[1] - cz[0]), mul32(cx[1] - cx[0], pz - cz[0]));
                    const int32_t e12 = sub32(mul32(px - cx[1], cz[2] - cz[1]), mul32(cx[2] - cx[1], pz - cz[1]));
                    const int32_t e02 = sub32(mul32(px - cx[0], cz[2] - cz[0]), mul32(cx[2] - cx[0], pz - cz[0]));
                    if (!((e01 >= 0) == (e12 >= 0) && (e02 >= 0) != (e01 >= 0))) {
                        continue;
                    }
                    const uint32_t face =
                        read_u16(rdram, game::track::facet_at(rdram, s, t) + game::records::collision_facet::face);
                    // A facet that names no plane of this segment is skipped before its plane
                    // would be read.
                    if (face >= plane_count) {
                        continue;
                    }
                    const game::track::Plane p =
                        game::track::read_plane(rdram, planes + game::records::collision_plane::size * face);
                    // An upright plane has no single height at the point, and the height below
                    // divides by ny.
                    if (p.ny == 0.0f) {
                        continue;
                    }
                    // found rises just here, after the last test, so a rejected triangle takes up
                    // no entry.
                    const uint32_t h = d::surface_hits + hit::size * static_cast<uint32_t>(found++);
                    // The plane equation nx x + ny y + nz z + d = 0 solved for y: a level plane
                    // with d of -50 gives the height 50.
                    write_f32(rdram, h + hit::height, -(p.nx * x + p.nz * z + p.d) / p.ny);
                    write_normal(rdram, h + hit::normal, p.nx, p.ny, p.nz);
                    recomp::write_s8(rdram, h + hit::type, type);
                }
            }
        }
    }
    // A segment of -1 asks for track surfaces alone.
    if (segment >= 0 && segment < segments && found < d::surface_hit_capacity) {
        const uint32_t s = game::track::segment_at(rdram, model, segment);
        const uint32_t h = d::surface_hits + hit::size * static_cast<uint32_t>(found++);
        if (read_u8(rdram, s + seg::water_waves) != 0 && s32(rdram, d::wave_segment_count) != 0) {
            // The normal is written by the callee straight into the table entry, and its height
            // comes back as the result. The flat branch has to fill in both itself.
            write_f32(rdram, h + hit::height,
                      recomp::call<float>(func_800BB2F4, rdram, ctx, segment, x, z, h + hit::normal));
        } else {
            write_f32(rdram, h + hit::height, static_cast<float>(read_s16(rdram, s + seg::water_height)));
            write_normal(rdram, h + hit::normal, 0.0f, 1.0f, 0.0f);
        }
        recomp::write_s8(rdram, h + hit::type, hit::type_segment_water);
    }
    // The list holds addresses, so sorting swaps single words and the surface records stay where
    // they were written.
    for (int32_t i = 0; i < found; ++i) {
        write_u32(rdram, d::surface_hit_list + 4 * static_cast<uint32_t>(i),
                  d::surface_hits + hit::size * static_cast<uint32_t>(i));
    }
    const auto height_at = [&](int32_t i) {
        return f32(rdram, word(rdram, d::surface_hit_list + 4 * static_cast<uint32_t>(i)) + hit::height);
    };
    // Passes repeat until one makes no swap. The comparison is strict, so equal heights keep their
    // order, with track surfaces before the segment's water, and cannot swap back and forth
    // forever.
    for (bool swapped = found > 1; swapped;) {
        swapped = false;
        for (int32_t i = 0; i + 1 < found; ++i) {
            if (height_at(i) < height_at(i + 1)) {
                const uint32_t a = d::surface_hit_list + 4 * static_cast<uint32_t>(i);
                const uint32_t front = word(rdram, a);
                write_u32(rdram, a, word(rdram, a + 4));
                write_u32(rdram, a + 4, front);
                swapped = true;
            }
        }
    }
    // The list address is handed out even when nothing was found, so the count, not the address,
    // says whether there are entries.
    write_u32(rdram, list_out, d::surface_hit_list);
    recomp::write_s8(rdram, d::surface_hit_count, static_cast<int8_t>(found));
    set_result(ctx, found);
}

// (body height, height address, normal address or 0) -> the type of the water the
// body floats on (11 or 14), or 0.
RECOMP_FUNC void get_wave_properties(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("get_wave_properties", game::vram::get_wave_properties);
    const auto [y, height_out, normal_out] = recomp::params<float, uint32_t, uint32_t>(rdram, ctx);
    // The upright normal is set before the early returns. The height is written only when water is
    // found, so a caller must look at the result before using it.
    if (normal_out != 0) {
        write_normal(rdram, normal_out, 0.0f, 1.0f, 0.0f);
    }
    // The surfaces are those left by the last get_level_segment_waves call, which therefore has to
    // be made for the same point beforehand.
    const int32_t n = recomp::read_s8(rdram, d::surface_hit_count);
    const auto entry = [&](int32_t i) { return word(rdram, d::surface_hit_list + 4 * static_cast<uint32_t>(i)); };
    const auto is_water = [&](uint32_t h) {
        const int8_t type = recomp::read_s8(rdram, h + hit::type);
        return type == hit::type_track_water || type == hit::type_segment_water;
    };
    // The waters are counted first because the choice below is looser when there is just one.
    int32_t waters = 0;
    for (int32_t i = 0; i < n; ++i) {
        waters += is_water(entry(i)) ? 1 : 0;
    }
    if (n < 1 || waters == 0) {
        set_result(ctx, 0);
        return;
    }
    uint32_t chosen = 0;
    for (int32_t i = 0; i < n; ++i) {
        const uint32_t h = entry(i);
        const float height = f32(rdram, h + hit::height);
        if (is_water(h)) {
            // Water counts while the body is less than 25 above it: at water height 100, a body at
            // 124 floats and one at 125 does not. Steep water is refused unless it is the sole
            // water here. The list runs downwards and later matches replace earlier ones, so the
            // lowest fitting water wins.
            if (static_cast<double>(height) + 25.0 > static_cast<double>(y) &&
                (f32(rdram, h + hit::normal + 4) > 0.5f || waters == 1)) {
                chosen = h;
            }
        } else if (chosen != 0 && waters >= 2 && static_cast<double>(height) - 20.0 > static_cast<double>(y)) {
            // A solid surface more than 20 above the body, met after the water, lies between the
            // two and cuts that water off. With a body at 50, water at 200 and a floor at 100, the
            // water is dropped, and a lower one at 60 can still be chosen.
            chosen = 0;
        }
    }
    if (chosen == 0) {
        set_result(ctx, 0);
        return;
    }
    write_f32(rdram, height_out, f32(rdram, chosen + hit::height));
    if (normal_out != 0) {
        write_normal(rdram, normal_out, f32(rdram, chosen + hit::normal), f32(rdram, chosen + hit::normal + 4),
                     f32(rdram, chosen + hit::normal + 8));
    }
    set_result(ctx, static_cast<int32_t>(recomp::read_s8(rdram, chosen + hit::type)));
}

// (Object, height address, normal address or 0, with waves) -> 1 with the water
// height of the object's segment, 0 for an object outside every segment.
RECOMP_FUNC void func_8002B9BC(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("func_8002B9BC", game::vram::func_8002B9BC);
    const auto [object, height_out, normal_out, with_waves] =
        recomp::params<uint32_t, uint32_t, uint32_t, int32_t>(rdram, ctx);
    // Flat water needs no further normal, so this one stands unless the animated branch replaces
    // it.
    if (normal_out != 0) {
        write_normal(rdram, normal_out, 0.0f, 1.0f, 0.0f);
    }
    const int32_t segment = read_s16(rdram, object + obj::segment_index);
    const uint32_t model = game::track::current_model(rdram);
    // The height is left unwritten for an object outside the segments; the result of 0 is the sign
    // of that.
    if (segment < 0 || segment >= game::track::segment_count(rdram, model)) {
        set_result(ctx, 0);
        return;
    }
    const uint32_t s = game::track::segment_at(rdram, model, segment);
    float height = 0.0f;
    // Waves are used for a with_waves of exactly 1. Other values, like a segment without waves,
    // give the resting water height.
    if (read_u8(rdram, s + seg::water_waves) != 0 && s32(rdram, d::wave_segment_count) != 0 && with_waves == 1) {
        height = recomp::call<float>(func_800BB2F4, rdram, ctx, segment, f32(rdram, object + obj::x_position),
                                     f32(rdram, object + obj::z_position), normal_out);
    } else {
        height = static_cast<float>(read_s16(rdram, s + seg::water_height));
    }
    write_f32(rdram, height_out, height);
    set_result(ctx, 1);
}

// (segment, x, z, normal address or 0) -> the height of the animated water at the
// point, from the wave triangle under it.
RECOMP_FUNC void func_800BB2F4(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("func_800BB2F4", game::vram::func_800BB2F4);
    const auto [segment, x, z, normal_out] = recomp::params<int32_t, float, float, uint32_t>(rdram, ctx);
    // Blocks share the numbering of segments. An index out of range falls back to block 0 instead
    // of reading beyond the table.
    const int32_t block = segment < 0 || segment >= s32(rdram, d::wave_block_count) ? 0 : segment;
    const uint32_t b = block_at(rdram, block);
    float result = static_cast<float>(read_s16(rdram, b + wb::water_y));
    // A point outside the block is moved to its edge, so the height then belongs to the nearest
    // cell.
    const CellPoint p = cell_point(rdram, b, x, z);
    float h[3];
    for (uint32_t k = 0; k < 3; ++k) {
        const GridCorner& c = p.corners[k];
        h[k] = vertex_height(rdram, ctx, block, c.c, c.r, c.pc, c.pr);
        // A subdivided grid halves the wave height, which vertex_height leaves to its callers.
        // func_800BDC80 applies the same half through its scale.
        h[k] = subdivided(rdram) ? h[k] * 0.5f : h[k];
    }
    const Normal n = cell_normal(p, h);
    float nx = n.x, ny = n.y, nz = n.z;
    const float ref_x = p.ref_x(), ref_y = h[0], fx = p.fx, fz = p.fz;
    const float length = recomp::call<float>(sqrtf_recomp, rdram, ctx, nx * nx + ny * ny + nz * nz);
    // Both divisions need this test. If it fails, the result stays at the resting height and the
    // normal goes out unscaled.
    if (length != 0.0f && ny != 0.0f) {
        nx = nx / length;
        ny = ny / length;
        nz = nz / length;
        // The triangle's plane is followed from corner 0, at (ref_x, 0) in the cell, to the point.
        // In a first triangle of 10 by 10 with heights 4, 4 and 6, the raw normal is (-20, 100,
        // 0), and at fx 5 the wave is 4 + 100 / 100 = 5, halfway between 4 and 6.
        result += ref_y - (nx * (fx - ref_x) + nz * fz) / ny;
    }
    if (normal_out != 0) {
        write_normal(rdram, normal_out, nx, ny, nz);
    }
    set_result(ctx, result);
}

// (segment, triangles, planes, min x, min z, max x, max z) -> the number of wave
// triangles (with their planes) written for the rectangle.
RECOMP_FUNC void func_800BDC80(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("func_800BDC80", game::vram::func_800BDC80);
    const auto [segment, triangles, planes, min_x, min_z, max_x, max_z] =
        recomp::params<int32_t, uint32_t, uint32_t, float, float, float, float>(rdram, ctx);
    const uint32_t b = block_at(rdram, segment);
    const CellSize cell = cell_size(rdram);
    const int32_t big_n = grid_cells(rdram), e = setting(rdram, ws::phase_table_size);
    const float scale = subdivided(rdram) ? 0.5f : 1.0f;
    const float ox = static_cast<float>(read_s16(rdram, b + wb::origin_x));
    const float oz = static_cast<float>(read_s16(rdram, b + wb::origin_z));
    const auto first_of = [](float local, float cell) { return local >= 0.0f ? do_trunc_w_s(local / cell) : 0; };
    // One is added so that the vertex beyond the edge closes the last cell. With cells of 50, a
    // local range of 120 to 230 gives vertices 2 to 5, which span 100 to 250.
    const auto last_of = [&](float local, float cell, float size) {
        return local < size ? do_trunc_w_s(local / cell) + 1 : big_n;
    };
    // Every index stays on the block's grid.
    const auto on_grid = [&](int32_t v) { return std::clamp(v, 0, big_n); };
    const int32_t c0 = on_grid(first_of(min_x - ox, cell.x)), r0 = on_grid(first_of(min_z - oz, cell.z));
    const int32_t c1 = on_grid(last_of(max_x - ox, cell.x, f32(rdram, d::wave_block_width)));
    int32_t r1 = on_grid(last_of(max_z - oz, cell.z, f32(rdram, d::wave_block_depth)));
    const int32_t columns = c1 - c0 + 1;
    if (columns < 1 || r1 < r0) {
        set_result(ctx, 0);
        return;
    }
    // A rectangle wider than the height table is cut at its far rows.
    while (r1 >= r0 && (r1 - r0 + 1) * columns > d::wave_rectangle_vertices) {
        --r1;
    }
    // Heights lie row by row with a stride of columns, counted from (c0, r0). Computing them
    // beforehand lets neighbouring triangles share a vertex without asking for its ripples again.
    int16_t heights[d::wave_rectangle_vertices];
    const int32_t water_y = read_s16(rdram, b + wb::water_y);
    for (int32_t r = r0; r <= r1; ++r) {
        const int32_t pr = wrap_below(r + read_s16(rdram, b + wb::phase_row), e);
        for (int32_t c = c0; c <= c1; ++c) {
            const int32_t pc = wrap_below(c + read_s16(rdram, b + wb::phase_column), e);
            const float h = vertex_height(rdram, ctx, segment, c, r, pc, pr);
            // The wave is truncated before the water level is added, so the rounding goes towards
            // the resting level both above and below it.
            heights[(r - r0) * columns + (c - c0)] = static_cast<int16_t>(do_trunc_w_s(h * scale) + water_y);
        }
    }
    const auto vx = [&](int32_t c) {
        return do_trunc_w_s(static_cast<float>(c) * cell.x) + read_s16(rdram, b + wb::origin_x);
    };
    const auto vz = [&](int32_t r) {
        return do_trunc_w_s(static_cast<float>(r) * cell.z) + read_s16(rdram, b + wb::origin_z);
    };
    const auto vy = [&](int32_t c, int32_t r) { return heights[(r - r0) * columns + (c - c0)]; };
    int32_t written = 0;
    // The corners must come in the order that cell_point uses, since the slopes below pick their
    // height differences by position, as cell_normal does.
    const auto emit = [&](const int32_t(&corner)[3][2], bool first) {
        int32_t px[3], py[3], pz[3];
        for (uint32_t k = 0; k < 3; ++k) {
            px[k] = vx(corner[k][0]);
            py[k] = vy(corner[k][0], corner[k][1]);
            pz[k] = vz(corner[k][1]);
        }
        // The slopes come from the truncated heights, so the plane fits the triangle as it is
        // written and not the finer float wave.
        float a = 0.0f, c = 0.0f;
        if (first) {
            a = static_cast<float>(py[0] - py[2]) * cell.z;
            c = static_cast<float>(py[0] - py[1]) * cell.x;
        } else {
            a = static_cast<float>(py[1] - py[2]) * cell.z;
            c = static_cast<float>(py[0] - py[2]) * cell.x;
        }
        float bn = cell.x * cell.z;
        const float length = recomp::call<float>(sqrtf_recomp, rdram, ctx, a * a + bn * bn + c * c);
        // A triangle without a usable normal is left out and written does not move, so the output
        // has no holes.
        if (!(length > 0.0f)) {
            return;
        }
        a = a / length;
        bn = bn / length;
        c = c / length;
        // Triangle and plane share the index written, which is how a caller pairs them. A corner
        // takes 6 bytes, three 16-bit coordinates.
        const uint32_t t = triangles + game::records::wave_surface_triangle::size * static_cast<uint32_t>(written);
        for (uint32_t k = 0; k < 3; ++k) {
            write_s16(rdram, t + 6 * k, static_cast<int16_t>(px[k]));
            write_s16(rdram, t + 6 * k + 2, static_cast<int16_t>(py[k]));
            write_s16(rdram, t + 6 * k + 4, static_cast<int16_t>(pz[k]));
        }
        const uint32_t p = planes + game::records::collision_plane::size * static_cast<uint32_t>(written);
        write_f32(rdram, p + 0, a);
        write_f32(rdram, p + 4, bn);
        write_f32(rdram, p + 8, c);
        // The constant that makes the plane pass through corner 0, with the sign that read_plane's
        // users expect: a level plane at height 50 gets -50.
        write_f32(rdram, p + 12,
                  -(a * static_cast<float>(px[0]) + bn * static_cast<float>(py[0]) + c * static_cast<float>(pz[0])));
        ++written;
    };
    // The loops run over cells, so they stop one short of the last vertex row and column, which
    // merely close the final cells.
    for (int32_t r = r0; r < r1; ++r) {
        for (int32_t c = c0; c < c1; ++c) {
            if (written < d::wave_rectangle_triangles) {
                // The limit is tested before both halves of a cell, so the output may end after a
                // first half. Rows are taken from r0 upwards, so the far rows are the ones cut.
                emit({{c, r}, {c, r + 1}, {c + 1, r}}, true);
            }
            if (written < d::wave_rectangle_triangles) {
                emit({{c + 1, r}, {c, r + 1}, {c + 1, r + 1}}, false);
            }
        }
    }
    set_result(ctx, written);
}
