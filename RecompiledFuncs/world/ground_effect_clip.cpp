// Projecting a shadow or ripple onto the track: the track (or water-surface)
// triangles under the object's square are clipped to it in the XZ plane, and the
// pieces collected as polygons over inner vertices (triangle corners) and edge points
// (where a triangle edge crosses an edge of the square, computed once and shared by
// the triangles on both sides). The corners then get their heights on their own
// triangle's plane. Also the shade factor of a shadow over shaded batches, and the
// brightness of an object from the single triangle under it.
//
// All of it runs inside one shadow_generate call on the game thread, on the state of
// ground_effect_internal.h.
#include <algorithm>
#include <cstdint>

#include "ground_effect_internal.h"
#include "recomp/abi.h"
#include "recomp/memory.h"
#include "recomp/mips.h"
#include "recompiled_funcs.h"

using recomp::arg;
using recomp::set_result;

namespace {

using namespace game::track;
using game::ground::EdgePoint;
using game::ground::InnerVertex;
using game::ground::Polygon;
using game::ground::State;
namespace cv = game::ground::clip_vertex;
namespace obj = game::records::object;
namespace hdr = game::records::object_header;
namespace shading = game::records::object_shading;
namespace wst = game::records::wave_surface_triangle;

// A batch with even one of these four bits set casts no triangles into a shadow, and func_8002DE30
// passes over it as well when it looks for the ground under an object.
constexpr uint32_t shadow_skipped_batches = batch::flag_hidden | 0x0800 | batch::flag_water | 0x4000; // 0x6900
constexpr uint32_t wave_triangle_capacity = game::data::wave_rectangle_triangles;
// Half-width of the square used only to pick grid cells in func_8002DE30. The choice of triangle
// is then made by an exact point test, so this value widens the search but not the result.
constexpr float ground_shade_reach = 16.0f;

// Rounds toward zero, so 2.7 gives 2 and -2.7 gives -2; negative coordinates move up, not down.
int32_t truncate(float v) { return do_trunc_w_s(v); }

// Host copy of a clip vertex. A tag of -1 marks an untouched triangle corner; a tag of 0 or more
// names an edge point in State::edges as clip edge * 32 + slot. Clipping works on x and z alone,
// so y stays 0 here.
struct ClipVertex {
    float x = 0, y = 0, z = 0;
    int16_t tag = -1;
};

ClipVertex read_clip_vertex(const uint8_t* rdram, uint32_t address) {
    return {recomp::read_f32(rdram, address + cv::x), recomp::read_f32(rdram, address + cv::y),
            recomp::read_f32(rdram, address + cv::z), recomp::read_s16(rdram, address + cv::tag)};
}
void write_clip_vertex(uint8_t* rdram, uint32_t address, const ClipVertex& v) {
    recomp::write_f32(rdram, address + cv::x, v.x);
    recomp::write_f32(rdram, address + cv::y, v.y);
    recomp::write_f32(rdram, address + cv::z, v.z);
    recomp::write_s16(rdram, address + cv::tag, v.tag);
}

// The mask keeps the table index within 0 to 7, so a negative or large class still reads one of
// eight entries.
float weight(const uint8_t* rdram, int32_t shade_class) {
    return recomp::read_f32(rdram, game::data::shade_weights + 4 * static_cast<uint32_t>(shade_class & 7));
}

float object_x(const uint8_t* rdram, const State& s) { return recomp::read_f32(rdram, s.object + obj::x_position); }
float object_z(const uint8_t* rdram, const State& s) { return recomp::read_f32(rdram, s.object + obj::z_position); }

// Console-stack scratch of a collection: the clip vertices of one triangle and the
// square as clip points.
struct ClipScratch {
    // 16 * 8 bytes of vertices plus 8 * 4 bytes of square, 160 in all. The vertex array has all
    // eight entries although a triangle needs three, because the clipper writes its longer result
    // back into the same array.
    static constexpr uint32_t size = cv::size * cv::array_entries + game::ground::clip_point_size * 4;
    uint32_t vertices;
    uint32_t square;
    explicit ClipScratch(uint32_t base) : vertices(base), square(base + cv::size * cv::array_entries) {}
};

// The square's corners in clip order, with its inside where the clipper's distance is
// 0 or less.
void write_square(uint8_t* rdram, const State& s, uint32_t square) {
    const float x = object_x(rdram, s), z = object_z(rdram, s);
    // The order of the corners sets the sign of the clipper's distance: reversing it would turn
    // the inside out and keep what lies beyond the square. For a square of half size 10 at the
    // origin, the first edge runs from (10, 10) to (-10, 10) and gives the centre -200, which is
    // inside.
    const float corners[4][2] = {{x + s.half_x, z + s.half_z},
                                 {x - s.half_x, z + s.half_z},
                                 {x - s.half_x, z - s.half_z},
                                 {x + s.half_x, z - s.half_z}};
    for (uint32_t k = 0; k < 4; ++k) {
        recomp::write_f32(rdram, square + game::ground::clip_point_size * k, corners[k][0]);
        recomp::write_f32(rdram, square + game::ground::clip_point_size * k + 4, corners[k][1]);
    }
}

// Adds the clipped vertices as a polygon; a polygon that finds the polygon list or
// the inner-vertex pool full is dropped.
void add_polygon(const uint8_t* rdram, State& s, uint32_t vertices, int32_t n, bool track, int32_t shade_class) {
    // Polygon holds seven corner indices while the clipper may return eight vertices, so a larger
    // result has to be refused before the loop writes into p.corners.
    if (s.polygon_count >= game::ground::polygon_capacity || n > game::ground::max_corners) {
        return;
    }
    Polygon p{};
    // Kept so that a polygon given up halfway hands back the inner vertices it had already added;
    // otherwise the pool would hold entries that no polygon uses.
    const int32_t pool_before = s.inner_count;
    for (int32_t k = 0; k < n; ++k) {
        const ClipVertex v = read_clip_vertex(rdram, vertices + cv::size * static_cast<uint32_t>(k));
        // An edge point is already stored by the clipper, so its tag alone is enough. The largest
        // tag is 3 * 32 + 31 = 127, which fits the byte, and the mask bit tells corner_xz to look
        // in the edge caches and not in the pool.
        if (v.tag >= 0) {
            p.corners[static_cast<size_t>(k)] = static_cast<uint8_t>(v.tag);
            p.mask = static_cast<uint8_t>(p.mask | (1u << k));
            continue;
        }
        int32_t found = 0;
        // Exact float comparison works here because corners come from 16-bit integers and pass
        // through the clipper unchanged. A corner shared by several triangles is therefore stored
        // once and keeps the plane of the triangle that first brought it.
        while (found < s.inner_count && !(s.inner[found].x == v.x && s.inner[found].z == v.z)) {
            ++found;
        }
        if (found == s.inner_count) {
            if (s.inner_count >= game::ground::inner_capacity) {
                s.inner_count = pool_before;
                return;
            }
            // The height stays 0 until func_8002F2AC computes it from the plane saved here, since
            // s.plane will have moved on to another triangle by then.
            s.inner[s.inner_count++] = InnerVertex{v.x, 0.0f, v.z, s.plane};
        }
        p.corners[static_cast<size_t>(k)] = static_cast<uint8_t>(found);
    }
    p.n = static_cast<uint8_t>(n);
    // Water polygons keep class 0 and leave the class tracking alone, so they cannot disturb the
    // uniform-ground shortcut in func_8002FA64.
    if (track) {
        p.shade_class = static_cast<int16_t>(shade_class);
        // A last_class of -1 means no track polygon has been accepted yet, so the first one cannot
        // count as a change. With classes 2, 2, 3 the third polygon clears uniform_class, and a
        // later return to 2 does not set it again.
        if (s.last_class >= 0 && shade_class != s.last_class) {
            s.uniform_class = 0;
        }
        s.last_class = shade_class;
    }
    s.polygons[s.polygon_count++] = p;
}

// The three corners of a level triangle as clip vertices in `vertices`; their least
// and greatest heights.
struct Span {
    int32_t min_y, max_y;
};

// Overlap with both ends included: with a window of -50 to 50, a triangle spanning 50 to 80 passes
// and one spanning 51 to 80 does not.
bool in_window(const State& s, Span span) { return span.min_y <= s.window_high && s.window_low <= span.max_y; }

// The clipped vertex count, or 0 when the triangle leaves the square.
int32_t clip_to_square(uint8_t* rdram, recomp_context* ctx, const ClipScratch& scratch) {
    // The result replaces the triangle in scratch.vertices, so anything that needs the original
    // corners must run first. New crossings are stored with s.plane, which must already belong to
    // this triangle.
    return recomp::call<int32_t>(func_8002FF6C, rdram, ctx, 3, scratch.vertices, 4, scratch.square);
}

} // namespace

namespace game::ground {
State& state() {
    // One instance lives for the whole run, so pieces from an earlier object stay in it until
    // clear_pieces empties the lists.
    static State s;
    return s;
}
} // namespace game::ground

// (segment, grid mask, is ripple): adds the polygons of the segment's track
// triangles under the square.
RECOMP_FUNC void func_8002E904(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("func_8002E904", game::vram::func_8002E904);
    const uint32_t segment = arg<uint32_t>(ctx, 0);
    const int32_t mask = arg<int32_t>(ctx, 1);
    const bool ripple = arg<int32_t>(ctx, 2) != 0;
    State& s = game::ground::state();
    // The scratch lies on the console stack because the functions called below take console
    // addresses, not host pointers.
    const recomp::StackFrame frame(ctx, ClipScratch::size);
    const ClipScratch scratch(frame.address());
    write_square(rdram, s, scratch.square);
    const float x = object_x(rdram, s), z = object_z(rdram, s);
    const uint32_t masks = recomp::read_u32(rdram, segment + seg::grid_masks);
    const uint32_t planes = plane_count(rdram, segment);
    const int32_t batches = recomp::read_s16(rdram, segment + seg::batch_count);
    for (int32_t b = 0; b < batches; ++b) {
        const uint32_t at = batch_at(rdram, segment, b);
        const uint32_t flags = recomp::read_u32(rdram, at + batch::flags);
        // The two modes are not opposites. A ripple takes any batch with the water bit, whatever
        // its other bits are; a shadow takes a batch only when none of the four skip bits is set.
        if (ripple ? (flags & batch::flag_water) == 0 : (flags & shadow_skipped_batches) != 0) {
            continue;
        }
        // The shade class sits in bits 19 to 21 of the flags: 0x00180000 >> 19 gives 3.
        const int32_t shade_class = static_cast<int32_t>((flags >> 19) & 7);
        const int32_t first_vertex = recomp::read_s16(rdram, at + batch::first_vertex);
        // A batch ends where the next one starts, so the last batch reads the record after it. The
        // batch table must carry one closing entry beyond batch_count.
        const int32_t end = recomp::read_s16(rdram, at + batch::size + batch::first_triangle);
        for (int32_t t = recomp::read_s16(rdram, at + batch::first_triangle); t < end; ++t) {
            const uint32_t g = static_cast<uint32_t>(recomp::read_s16(rdram, masks + 2 * static_cast<uint32_t>(t))) &
                               static_cast<uint32_t>(mask);
            // The triangle and the query must share a bit in both bytes of the mask. 0x0101
            // against 0x0102 leaves 0x0100: the high byte matches, the low byte does not, and the
            // triangle is skipped.
            if ((g & 0x00FF) == 0 || (g & 0xFF00) == 0) {
                continue;
            }
            const uint32_t triangle = triangle_at(rdram, segment, t);
            uint32_t corner[3];
            // Starts inverted at the 16-bit limits, so the first corner replaces both ends.
            Span span{32767, -32768};
            for (uint32_t k = 0; k < 3; ++k) {
                corner[k] = vertex_at(rdram, segment,
                                      first_vertex + recomp::read_u8(rdram, triangle + tri::vertex_indices + k));
                const int32_t y = recomp::read_s16(rdram, corner[k] + vtx::y);
                span = {std::min(span.min_y, y), std::max(span.max_y, y)};
            }
            if (!in_window(s, span)) {
                continue;
            }
            for (uint32_t k = 0; k < 3; ++k) {
                write_clip_vertex(rdram, scratch.vertices + cv::size * k,
                                  {static_cast<float>(recomp::read_s16(rdram, corner[k] + vtx::x)), 0.0f,
                                   static_cast<float>(recomp::read_s16(rdram, corner[k] + vtx::z)), -1});
            }
            // The grid mask is coarse, so this bounding-box test drops triangles that miss the
            // square before the costlier plane read and clipping.
            if (recomp::call<int32_t>(func_8002FD74, rdram, ctx, x - s.half_x, z - s.half_z, x + s.half_x, z + s.half_z,
                                      3, scratch.vertices) == 0) {
                continue;
            }
            const uint32_t face = recomp::read_u16(rdram, facet_at(rdram, segment, t) + facet::face);
            // A face number beyond the segment's plane table would read some other data as a
            // plane, so such a triangle is left out.
            if (face >= planes) {
                continue;
            }
            // Set before the calls below, because the ground-height test, the clipper and
            // add_polygon all take the current plane from the state.
            s.plane = read_plane(rdram, plane_at(rdram, segment, face));
            // A vertical triangle has no height at a given x and z: plane_height would divide by
            // zero.
            if (s.plane.ny == 0.0f) {
                continue;
            }
            if (s.fade_start > 0.0f) {
                // Must come before the clipping, which overwrites the three corners this test
                // needs.
                recomp::call(func_800304C8, rdram, ctx, scratch.vertices);
            }
            const int32_t n = clip_to_square(rdram, ctx, scratch);
            if (n >= 3) {
                add_polygon(rdram, s, scratch.vertices, n, true, shade_class);
            }
        }
    }
}

// (segment index): adds the polygons of the segment's water surface under the
// square. A segment is left out when fewer plane slots remain than one query can fill.
RECOMP_FUNC void func_8002EEEC(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("func_8002EEEC", game::vram::func_8002EEEC);
    const int32_t segment_index = arg<int32_t>(ctx, 0);
    State& s = game::ground::state();
    if (game::ground::wave_plane_capacity - s.wave_plane_count < static_cast<int32_t>(wave_triangle_capacity)) {
        return;
    }
    constexpr uint32_t triangles_size = wst::size * wave_triangle_capacity;
    constexpr uint32_t planes_size = plane::size * wave_triangle_capacity;
    // The frame holds three blocks in a row: the triangles, their planes, then the clip scratch.
    // Both query arrays have room for wave_triangle_capacity entries, the same limit that count is
    // clamped to.
    const recomp::StackFrame frame(ctx, triangles_size + planes_size + ClipScratch::size);
    const uint32_t triangles = frame.address(), planes = frame.address(triangles_size);
    const ClipScratch scratch(frame.address(triangles_size + planes_size));
    write_square(rdram, s, scratch.square);
    const float x = object_x(rdram, s), z = object_z(rdram, s);
    const int32_t count = std::clamp(recomp::call<int32_t>(func_800BDC80, rdram, ctx, segment_index, triangles, planes,
                                                           x - s.half_x, z - s.half_z, x + s.half_x, z + s.half_z),
                                     0, static_cast<int32_t>(wave_triangle_capacity));
    for (int32_t i = 0; i < count; ++i) {
        const uint32_t t = triangles + wst::size * static_cast<uint32_t>(i);
        Span span{32767, -32768};
        for (uint32_t k = 0; k < 3; ++k) {
            // A corner is three 16-bit values, x, y and z, so corner 2 has its y at 6 * 2 + 2 = 14
            // bytes into the corners.
            const int32_t y = recomp::read_s16(rdram, t + wst::corners + 6 * k + 2);
            span = {std::min(span.min_y, y), std::max(span.max_y, y)};
        }
        if (!in_window(s, span)) {
            continue;
        }
        for (uint32_t k = 0; k < 3; ++k) {
            write_clip_vertex(rdram, scratch.vertices + cv::size * k,
                              {static_cast<float>(recomp::read_s16(rdram, t + wst::corners + 6 * k)), 0.0f,
                               static_cast<float>(recomp::read_s16(rdram, t + wst::corners + 6 * k + 4)), -1});
        }
        // The two arrays run in parallel: entry i of the planes belongs to triangle i.
        s.plane = read_plane(rdram, planes + plane::size * static_cast<uint32_t>(i));
        const int32_t n = clip_to_square(rdram, ctx, scratch);
        if (n >= 3) {
            add_polygon(rdram, s, scratch.vertices, n, false, 0);
        }
    }
    // Counts the triangles the query returned, including those the height window or the clipper
    // then rejected, so the room check at the top works on planes queried and not on polygons
    // kept.
    s.wave_plane_count += count;
}

// (n, vertices, m, clip points) -> the vertices left (0 when fewer than 3), in the
// given array: Sutherland-Hodgman clipping in the XZ plane against the convex clip
// polygon, whose inside is where each edge's distance is 0 or less. A crossing of a
// triangle edge met before on the same clip edge reuses that edge point. At most the
// eight entries of a clip-vertex array and the four edge-point caches are used.
RECOMP_FUNC void func_8002FF6C(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("func_8002FF6C", game::vram::func_8002FF6C);
    const int32_t n = std::clamp(arg<int32_t>(ctx, 0), 0, static_cast<int32_t>(cv::array_entries));
    const uint32_t vertices = arg<uint32_t>(ctx, 1);
    const int32_t m = std::clamp(arg<int32_t>(ctx, 2), 0, game::ground::clip_edges);
    const uint32_t points = arg<uint32_t>(ctx, 3);
    State& s = game::ground::state();
    // Clipping runs on host copies, so when nothing is left the caller's array is still as it was.
    std::array<ClipVertex, cv::array_entries> in{}, out{};
    for (int32_t j = 0; j < n; ++j) {
        in[static_cast<size_t>(j)] = read_clip_vertex(rdram, vertices + cv::size * static_cast<uint32_t>(j));
    }
    int32_t count = n;
    for (int32_t e = 0; e < m; ++e) {
        const uint32_t pe = points + game::ground::clip_point_size * static_cast<uint32_t>(e);
        // The remainder joins the last point back to the first, closing the clip polygon. With m
        // at 0 the loop does not run, so there is no division by zero.
        const uint32_t pf = points + game::ground::clip_point_size * static_cast<uint32_t>((e + 1) % m);
        const float ex = recomp::read_f32(rdram, pe), ez = recomp::read_f32(rdram, pe + 4);
        const float fx = recomp::read_f32(rdram, pf), fz = recomp::read_f32(rdram, pf + 4);
        const float kz = ex - fx, kx = fz - ez;
        // The constant makes the distance 0 on the line through both points. It is not divided by
        // the edge length, since only signs and ratios are used. For the edge (10, 10) to (-10,
        // 10), kz is 20, kx is 0 and k0 is -200, so z = 15 gives 100, outside.
        const float k0 = fx <= ex ? -(fz * kz + kx * fx) : -(ez * kz + kx * ex);
        const auto dist = [&](const ClipVertex& v) { return kz * v.z + kx * v.x + k0; };
        auto& cache = s.edges[static_cast<size_t>(e)];
        int32_t& cached = s.edge_count[static_cast<size_t>(e)];
        int32_t produced = 0;
        const auto emit = [&](const ClipVertex& v) {
            if (produced < static_cast<int32_t>(cv::array_entries)) {
                out[static_cast<size_t>(produced++)] = v;
            }
        };
        for (int32_t j = 0; j < count; ++j) {
            const ClipVertex& vj = in[static_cast<size_t>(j)];
            const ClipVertex& vk = in[static_cast<size_t>((j + 1) % count)];
            const float d0 = dist(vj), d1 = dist(vk);
            // A crossing needs exactly one distance below 0, so d0 - d1 cannot be 0 in the
            // division below. A vertex exactly on the line counts as not below.
            if ((d0 < 0.0f) != (d1 < 0.0f)) {
                int32_t slot = 0;
                // Neighbouring triangles may walk their common edge in opposite directions, so
                // both orders of the ends are compared. Exact equality also holds on later clip
                // edges, because an end that is itself a crossing was reused from the cache with
                // the same bits.
                while (slot < cached && !((cache[slot].ax == vj.x && cache[slot].az == vj.z && cache[slot].bx == vk.x &&
                                           cache[slot].bz == vk.z) ||
                                          (cache[slot].ax == vk.x && cache[slot].az == vk.z && cache[slot].bx == vj.x &&
                                           cache[slot].bz == vj.z))) {
                    ++slot;
                }
                if (slot == cached) {
                    // The share of the way from vj to vk: distances -200 and 100 give -200 / -300
                    // = 2/3, so an edge from z = 0 to z = 15 is cut at z = 10.
                    const float t = d0 / (d0 - d1);
                    slot = std::min(cached, game::ground::edge_cache_capacity - 1);
                    cache[slot] = EdgePoint{
                        vj.x + (vk.x - vj.x) * t, 0.0f, vj.z + (vk.z - vj.z) * t, s.plane, vj.x, vj.z, vk.x, vk.z};
                    cached = slot + 1;
                }
                // The tag packs both indices: clip edge 2 and slot 5 give 69, which corner_xz
                // splits again as 69 / 32 = 2 and 69 % 32 = 5.
                emit({cache[slot].x, 0.0f, cache[slot].z,
                      static_cast<int16_t>(e * game::ground::edge_cache_capacity + slot)});
            }
            // Only the end of each side is added, after a crossing on that side, which keeps the
            // outline in order. The first vertex comes last, as the end of the closing side.
            if (d1 <= 0.0f) {
                emit(vk);
            }
        }
        // Fewer than three vertices enclose no area, and later edges could not bring any back.
        if (produced < 3) {
            set_result(ctx, 0);
            return;
        }
        in = out;
        count = produced;
    }
    // Reached with fewer than three only when there were no clip edges, since the loop returns by
    // itself in that case.
    if (count < 3) {
        set_result(ctx, 0);
        return;
    }
    for (int32_t j = 0; j < count; ++j) {
        write_clip_vertex(rdram, vertices + cv::size * static_cast<uint32_t>(j), in[static_cast<size_t>(j)]);
    }
    set_result(ctx, count);
}

// (min x, min z, max x, max z, n, vertices) -> -1 when the vertices' XZ bounding box
// meets the bounds (edges included), else 0.
RECOMP_FUNC void func_8002FD74(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("func_8002FD74", game::vram::func_8002FD74);
    const auto [min_x, min_z, max_x, max_z, n, vertices] =
        recomp::params<float, float, float, float, int32_t, uint32_t>(rdram, ctx);
    // Checked before vertex 0 is read as the starting value of all four limits.
    if (n <= 0) {
        set_result(ctx, 0);
        return;
    }
    float lx = recomp::read_f32(rdram, vertices + cv::x), gx = lx;
    float lz = recomp::read_f32(rdram, vertices + cv::z), gz = lz;
    for (int32_t j = 1; j < n; ++j) {
        const uint32_t v = vertices + cv::size * static_cast<uint32_t>(j);
        lx = std::min(lx, recomp::read_f32(rdram, v + cv::x));
        gx = std::max(gx, recomp::read_f32(rdram, v + cv::x));
        lz = std::min(lz, recomp::read_f32(rdram, v + cv::z));
        gz = std::max(gz, recomp::read_f32(rdram, v + cv::z));
    }
    // Overlapping boxes do not prove that the triangle itself reaches into the bounds; the clipper
    // settles that by returning 0.
    set_result(ctx, min_x <= gx && min_z <= gz && lx <= max_x && lz <= max_z ? -1 : 0);
}

// (three clip vertices): raises the ground height to the current plane's height at
// the object when the triangle holds it.
RECOMP_FUNC void func_800304C8(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("func_800304C8", game::vram::func_800304C8);
    const uint32_t vertices = arg<uint32_t>(ctx, 0);
    State& s = game::ground::state();
    const float px = object_x(rdram, s), pz = object_z(rdram, s);
    ClipVertex v[3];
    for (uint32_t k = 0; k < 3; ++k) {
        v[k] = read_clip_vertex(rdram, vertices + cv::size * k);
    }
    bool side[3];
    for (uint32_t k = 0; k < 3; ++k) {
        const ClipVertex& a = v[k];
        const ClipVertex& b = v[(k + 1) % 3];
        // The sign of the cross product tells on which side of the edge the object lies. For (0,
        // 0), (0, 10), (10, 0) and the point (1, 1) the values are 10, 80 and 10, all on one side,
        // so the triangle holds it. Comparing the sides with each other makes the test work for
        // either winding.
        side[k] = (b.z - a.z) * (px - a.x) - (b.x - a.x) * (pz - a.z) >= 0.0f;
    }
    if (side[0] != side[1] || side[1] != side[2]) {
        return;
    }
    const float h = game::ground::plane_height(s.plane, px, pz);
    // Keeps the highest ground met so far, whatever the order of the triangles. The stored value
    // is truncated, so a height of 12.9 is kept as 12.
    if (static_cast<float>(s.ground_height) < h) {
        s.ground_height = static_cast<int16_t>(truncate(h));
    }
}

// (): every inner vertex and edge point gets its height on its own plane.
RECOMP_FUNC void func_8002F2AC(uint8_t* rdram, recomp_context* ctx) {
    // Belongs after the collection of pieces and before their heights are read. Each point uses
    // the plane saved with it, so a point shared by several polygons has a single height and the
    // pieces meet without a gap there.
    const recomp::GameFunction tracked("func_8002F2AC", game::vram::func_8002F2AC);
    static_cast<void>(rdram);
    static_cast<void>(ctx);
    State& s = game::ground::state();
    for (int32_t i = 0; i < s.inner_count; ++i) {
        InnerVertex& v = s.inner[static_cast<size_t>(i)];
        v.y = game::ground::plane_height(v.plane, v.x, v.z);
    }
    for (int32_t e = 0; e < game::ground::clip_edges; ++e) {
        for (int32_t i = 0; i < s.edge_count[static_cast<size_t>(e)]; ++i) {
            EdgePoint& p = s.edges[static_cast<size_t>(e)][static_cast<size_t>(i)];
            p.y = game::ground::plane_height(p.plane, p.x, p.z);
        }
    }
}

// () -> the f32 shade factor of the current shadow: 1.0 on unshaded ground, less by
// the weighted share of the square over shaded batches.
RECOMP_FUNC void func_8002FA64(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("func_8002FA64", game::vram::func_8002FA64);
    const State& s = game::ground::state();
    float shaded = 0.0f;
    // When the track polygons share one class, the whole square is weighted at once and no areas
    // are summed. An area of 400 with a weight of 0.25 gives 100 shaded and a factor of 0.75.
    // Class 0 or no track polygon (-1) leaves the factor at 1.0.
    if (s.uniform_class != 0) {
        if (s.last_class > 0) {
            shaded = s.area * weight(rdram, s.last_class);
        }
    } else {
        for (int32_t i = 0; i < s.polygon_count; ++i) {
            const Polygon& p = s.polygons[static_cast<size_t>(i)];
            if (p.shade_class <= 0) {
                continue;
            }
            const auto [x0, z0] = s.corner_xz(p, 0);
            // Splits the convex polygon into a fan around corner 0: five corners give the
            // triangles 0-1-2, 0-2-3 and 0-3-4.
            for (int32_t k = 2; k < p.n; ++k) {
                const auto [x1, z1] = s.corner_xz(p, k - 1);
                const auto [x2, z2] = s.corner_xz(p, k);
                shaded += recomp::call<float>(area_triangle_2d, rdram, ctx, x0, z0, x1, z1, x2, z2) *
                          weight(rdram, p.shade_class);
            }
        }
    }
    // Polygons lying over each other in XZ each add their own share, so the sum can exceed the
    // square's area. The cap from the table then replaces it, which keeps that excess from driving
    // the factor below zero.
    if (shaded > s.area) {
        shaded = s.area * recomp::read_f32(rdram, game::data::ground_shade_cap);
    }
    // The area must be set and non-zero before this call, as it is the divisor.
    set_result(ctx, (s.area - shaded) / s.area);
}

// (object): moves its shading brightness toward the light of the first track
// triangle under its centre; outside every segment it keeps its brightness.
RECOMP_FUNC void func_8002DE30(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("func_8002DE30", game::vram::func_8002DE30);
    const uint32_t object = arg<uint32_t>(ctx, 0);
    const uint32_t record = recomp::read_u32(rdram, object + obj::shading);
    const uint32_t header = recomp::read_u32(rdram, object + obj::header);
    const float x = recomp::read_f32(rdram, object + obj::x_position);
    const float z = recomp::read_f32(rdram, object + obj::z_position);
    const int32_t y0 = truncate(recomp::read_f32(rdram, object + obj::y_position));
    // Both header values are signed offsets added to the truncated height: at height 100, an
    // offset of -40 puts the lower limit at 60.
    const int32_t low = y0 + recomp::read_s16(rdram, header + hdr::shadow_below);
    const int32_t high = y0 + recomp::read_s16(rdram, header + hdr::shadow_above);
    const int32_t index = recomp::read_s16(rdram, object + obj::segment_index);
    const uint32_t model = current_model(rdram);
    // Leaves before the segment index is used to address the segment and its box. An object
    // without a shading record has no brightness to change.
    if (record == 0 || index < 0 || index >= segment_count(rdram, model)) {
        return;
    }
    const uint32_t segment = segment_at(rdram, model, index);
    const uint32_t mask = recomp::call<uint32_t>(compute_grid_overlap_mask, rdram, ctx, box_at(rdram, model, index),
                                                 truncate(x - ground_shade_reach), truncate(z - ground_shade_reach),
                                                 truncate(x + ground_shade_reach), truncate(z + ground_shade_reach));
    const uint32_t masks = recomp::read_u32(rdram, segment + seg::grid_masks);
    const int32_t batches = recomp::read_s16(rdram, segment + seg::batch_count);
    for (int32_t b = 0; b < batches; ++b) {
        const uint32_t at = batch_at(rdram, segment, b);
        const uint32_t flags = recomp::read_u32(rdram, at + batch::flags);
        if ((flags & shadow_skipped_batches) != 0) {
            continue;
        }
        const int32_t first_vertex = recomp::read_s16(rdram, at + batch::first_vertex);
        const int32_t end = recomp::read_s16(rdram, at + batch::size + batch::first_triangle);
        for (int32_t t = recomp::read_s16(rdram, at + batch::first_triangle); t < end; ++t) {
            const uint32_t g =
                static_cast<uint32_t>(recomp::read_s16(rdram, masks + 2 * static_cast<uint32_t>(t))) & mask;
            if ((g & 0x00FF) == 0 || (g & 0xFF00) == 0) {
                continue;
            }
            const uint32_t triangle = triangle_at(rdram, segment, t);
            uint32_t corner[3];
            int32_t min_y = 32767, max_y = -32768;
            for (uint32_t k = 0; k < 3; ++k) {
                corner[k] = vertex_at(rdram, segment,
                                      first_vertex + recomp::read_u8(rdram, triangle + tri::vertex_indices + k));
                const int32_t y = recomp::read_s16(rdram, corner[k] + vtx::y);
                min_y = std::min(min_y, y);
                max_y = std::max(max_y, y);
            }
            if (!(low <= max_y && min_y <= high)) {
                continue;
            }
            // Tests the object's centre in whole units against the corners in console memory, so
            // the position is truncated first.
            if (recomp::call<int32_t>(tri2d_xz_contains_point, rdram, ctx, truncate(x), truncate(z), corner[0],
                                      corner[1], corner[2]) == 0) {
                continue;
            }
            const double brightness = recomp::read_f32(rdram, record + shading::brightness);
            const double step = recomp::read_f64(rdram, game::data::ground_shade_step);
            const double light = 1.0 - static_cast<double>(weight(rdram, static_cast<int32_t>((flags >> 19) & 7)));
            // Covers a fixed fraction of the remaining distance per call, so brightness changes
            // smoothly across a border between batches. From 1.0 toward a light of 0.6, a step of
            // 0.25 would give 0.9.
            recomp::write_f32(rdram, record + shading::brightness,
                              static_cast<float>(brightness + step * (light - brightness)));
            // The first match in batch order wins even if another triangle in the height window
            // also lies under the centre. Going on would apply the step more than once in one
            // call.
            return;
        }
    }
}
