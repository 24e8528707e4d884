// Track collision: gathering the triangles near a set of moving points into the
// candidate list, moving each point from its old to its new position against them
// (through faces, then out of their skin), the collision normal and mode, and the
// heights of every surface above and below an x, z position of a segment.
//
// The order of use is fixed: set_collision_mode when needed, then
// generate_collision_candidates, then resolve_collisions with the same points, then
// get_collision_normal. A candidate list stays valid until the next gathering. All
// state is global console memory; the game thread alone calls these.
#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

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

// Console addresses here have the top bit set. A segment's address is stored with it cleared to
// mark where that segment's facets begin, so 0x80123450 goes in as 0x00123450, while facet
// addresses keep the bit.
constexpr uint32_t marker_bit = 0x80000000;
// Opening bounds for the search, inverted so that the first point replaces them. With no points
// they stay inverted, and after the growth and the swaps they span -99980 to 99980, which takes in
// every 16-bit box.
constexpr int32_t search_start = 100000;
constexpr int32_t search_growth = 20;
constexpr int32_t segment_margin = 5;
// Limit on corrections per point in each of the two loops of resolve_collisions. Without it, two
// faces that push a point back and forth could keep a loop going for ever.
constexpr int32_t max_corrections = 11;
constexpr float skin_depth = 3.0f;

constexpr int8_t surface_pushes = 4;
constexpr int8_t surface_ignored = 11;
constexpr int8_t surface_gather_0_only = 18;
constexpr int8_t surface_not_in_mode_2 = 17;

int32_t truncate(float v) { return do_trunc_w_s(v); }

struct Vec3 {
    float x, y, z;
};

Vec3 read_vec(const uint8_t* rdram, uint32_t address) {
    return {recomp::read_f32(rdram, address), recomp::read_f32(rdram, address + 4),
            recomp::read_f32(rdram, address + 8)};
}
void write_vec(uint8_t* rdram, uint32_t address, Vec3 v) {
    recomp::write_f32(rdram, address, v.x);
    recomp::write_f32(rdram, address + 4, v.y);
    recomp::write_f32(rdram, address + 8, v.z);
}

// A facet's face plane, or false when its index lies past the segment's planes.
bool face_plane(const uint8_t* rdram, const SegmentPlanes& planes, uint32_t facet_address, Plane& out) {
    const uint32_t index = recomp::read_u16(rdram, facet_address + facet::face);
    if (index >= planes.count) {
        return false;
    }
    out = read_plane(rdram, planes.base + plane::size * index);
    return true;
}

bool edges_accept(const uint8_t* rdram, const SegmentPlanes& planes, uint32_t facet_address, Vec3 p) {
    return edges_hold(rdram, planes, facet_address, p.x, p.y, p.z);
}

// Limits that the game keeps in its own memory; resolve_collisions reads them once per call. The
// first two and the last bound distances from a face, while walkable and steep are compared with
// the y part of its normal.
struct Thresholds {
    float cross_new, cross_old, walkable, steep, push_out;
};

Thresholds read_thresholds(const uint8_t* rdram) {
    return {recomp::read_f32(rdram, collision_cross_new), recomp::read_f32(rdram, collision_cross_old),
            recomp::read_f32(rdram, collision_walkable), recomp::read_f32(rdram, collision_steep),
            recomp::read_f32(rdram, collision_push_out)};
}

// A facet met by a walk of the candidate list.
struct Hit {
    Plane plane;
    float distance;
    int8_t surface;
};

// Walks the candidate list from its start for the first facet `test` accepts.
template <typename Test>
bool first_hit(const uint8_t* rdram, uint32_t list, uint32_t surfaces, int32_t count, Test&& test, Hit& hit) {
    // Carries over from one entry to the next: a marker sets it and the facets after it use it.
    // The list must therefore open with a marker, which generate_collision_candidates writes
    // before a segment's facets.
    SegmentPlanes planes;
    for (int32_t i = 0; i < count; ++i) {
        const uint32_t entry = recomp::read_u32(rdram, list + 4 * static_cast<uint32_t>(i));
        if ((entry & marker_bit) == 0) {
            const uint32_t segment = entry | marker_bit;
            planes = segment_planes(rdram, segment);
            continue;
        }
        Plane p{};
        if (!face_plane(rdram, planes, entry, p)) {
            continue;
        }
        float distance = 0.0f;
        if (test(planes, entry, p, distance)) {
            hit = {p, distance, recomp::read_s8(rdram, surfaces + static_cast<uint32_t>(i))};
            return true;
        }
    }
    return false;
}

// Takes the distance off along the normal, so a negative distance moves the point outwards. With
// normal (0, 1, 0) and distance -2, y rises by 2 and the distance becomes 0.
Vec3 pushed(Vec3 v, const Plane& p, float distance) {
    return {v.x - distance * p.nx, v.y - distance * p.ny, v.z - distance * p.nz};
}

} // namespace

// (count, starts, ends, gather mode) -> 0. Gathers the facets of at most 10 segments
// near the paths into the candidate list, at most 500 entries with the markers.
RECOMP_FUNC void generate_collision_candidates(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("generate_collision_candidates", game::vram::generate_collision_candidates);
    const int32_t points = arg<int32_t>(ctx, 0);
    const uint32_t starts = arg<uint32_t>(ctx, 1);
    const uint32_t ends = arg<uint32_t>(ctx, 2);
    const int32_t mode = arg<int32_t>(ctx, 3);
    int32_t lx = search_start, lz = search_start, gx = -search_start, gz = -search_start;
    for (int32_t i = 0; i < points; ++i) {
        // Both ends of each path count, so the rectangle covers the whole move and not just where
        // it stops. Height is ignored.
        for (const uint32_t array : {starts, ends}) {
            const uint32_t p = array + 12 * static_cast<uint32_t>(i);
            const int32_t x = truncate(recomp::read_f32(rdram, p));
            const int32_t z = truncate(recomp::read_f32(rdram, p + 8));
            lx = x < lx ? x : lx;
            gx = x > gx ? x : gx;
            lz = z < lz ? z : lz;
            gz = z > gz ? z : gz;
        }
    }
    gx = mips::add32(gx, search_growth);
    lx = mips::sub32(lx, search_growth);
    gz = mips::add32(gz, search_growth);
    lz = mips::sub32(lz, search_growth);
    if (gx < lx) {
        std::swap(gx, lx);
    }
    if (gz < lz) {
        std::swap(gz, lz);
    }

    const uint32_t model = current_model(rdram);
    const int32_t segments = segment_count(rdram, model);
    int32_t kept[collision_segment_limit];
    uint16_t masks[collision_segment_limit];
    int32_t near = 0;
    for (int32_t i = 0; i < segments && near < collision_segment_limit; ++i) {
        const uint32_t b = box_at(rdram, model, i);
        // Keeps boxes that overlap the rectangle on both axes, with 5 units of slack: a box ending
        // at x 100 still counts for a rectangle starting at 103.
        if (recomp::read_s16(rdram, b + box::x2) + segment_margin >= lx &&
            gx >= recomp::read_s16(rdram, b + box::x1) - segment_margin &&
            recomp::read_s16(rdram, b + box::z2) + segment_margin >= lz &&
            gz >= recomp::read_s16(rdram, b + box::z1) - segment_margin) {
            kept[near] = i;
            masks[near] = recomp::call<uint16_t>(compute_grid_overlap_mask, rdram, ctx, b, lx, lz, gx, gz);
            ++near;
        }
    }

    const uint32_t list = recomp::read_u32(rdram, collision_candidates);
    const uint32_t surfaces = recomp::read_u32(rdram, collision_candidate_surfaces);
    const uint32_t textures = model == 0 ? 0 : recomp::read_u32(rdram, model + lm::textures);
    int32_t n = 0;
    for (int32_t k = 0; k < near && n < collision_candidate_capacity; ++k) {
        const uint32_t s = segment_at(rdram, model, kept[k]);
        // Written before the segment's facets and counted in n, so a marker uses up room in the
        // list even when none of its facets follow.
        recomp::write_u32(rdram, list + 4 * static_cast<uint32_t>(n++), s & ~marker_bit);
        const uint32_t grid = recomp::read_u32(rdram, s + seg::grid_masks);
        const int32_t batches = recomp::read_s16(rdram, s + seg::batch_count);
        for (int32_t bi = 0; bi < batches && n < collision_candidate_capacity; ++bi) {
            const uint32_t at = batch_at(rdram, s, bi);
            const uint32_t flags = recomp::read_u32(rdram, at + batch::flags);
            if ((flags & batch::flag_no_collision) != 0 || (mode == -1 && (flags & batch::flag_hidden) != 0)) {
                continue;
            }
            const uint8_t texture = recomp::read_u8(rdram, at + batch::texture);
            const int8_t surface =
                texture == batch::untextured
                    ? int8_t{0}
                    : recomp::read_s8(rdram, textures + game::records::level_texture::size * texture +
                                                 game::records::level_texture::surface);
            if (surface == surface_ignored || (mode != 0 && surface == surface_gather_0_only) ||
                (mode == 2 && surface == surface_not_in_mode_2)) {
                continue;
            }
            // A batch ends where the next one starts, so the batch array needs one more record
            // after the last batch to close its range.
            const int32_t t1 = recomp::read_s16(rdram, at + batch::size + batch::first_triangle);
            for (int32_t t = recomp::read_s16(rdram, at + batch::first_triangle);
                 t < t1 && n < collision_candidate_capacity; ++t) {
                const uint32_t m = recomp::read_u16(rdram, grid + 2 * static_cast<uint32_t>(t)) & masks[k];
                // The low byte has the x cells and the high byte the z cells. A triangle must
                // share at least one of each: 0x0204 passes, while 0x0004 shares an x cell but no
                // z cell and is skipped.
                if ((m & 0xFF) != 0 && (m & 0xFF00) != 0) {
                    recomp::write_s8(rdram, surfaces + static_cast<uint32_t>(n), surface);
                    recomp::write_u32(rdram, list + 4 * static_cast<uint32_t>(n++), facet_at(rdram, s, t));
                }
            }
        }
    }
    recomp::write_s32(rdram, collision_candidate_count, n);
    set_result(ctx, 0);
}

// (box, min x, min z, max x, max z) -> the grid mask of the rectangle clamped into the
// box; 0 without a box.
RECOMP_FUNC void compute_grid_overlap_mask(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("compute_grid_overlap_mask", game::vram::compute_grid_overlap_mask);
    const auto [b, min_x, min_z, max_x, max_z] =
        recomp::params<uint32_t, int32_t, int32_t, int32_t, int32_t>(rdram, ctx);
    if (b == 0) {
        set_result(ctx, 0);
        return;
    }
    const auto clamp = [](int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : (v > hi ? hi : v); };
    const int32_t x1 = recomp::read_s16(rdram, b + box::x1), x2 = recomp::read_s16(rdram, b + box::x2);
    const int32_t z1 = recomp::read_s16(rdram, b + box::z1), z2 = recomp::read_s16(rdram, b + box::z2);
    // With a box from x 0 to 800, a rectangle from -50 to 120 becomes 0 to 120, and one wholly
    // past an edge shrinks to the edge itself.
    set_result(ctx, uint32_t{grid_mask(rdram, b, clamp(min_x, x1, x2), clamp(min_z, z1, z2), clamp(max_x, x1, x2),
                                       clamp(max_z, z1, z2))});
}

// (old positions, new positions, radii, surfaces, count, hit count address) -> the
// bits of the points that crossed a face. Rewrites the new positions in place.
RECOMP_FUNC void resolve_collisions(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("resolve_collisions", game::vram::resolve_collisions);
    const auto [olds, news, radii, surfaces, count, hit_count] =
        recomp::params<uint32_t, uint32_t, uint32_t, uint32_t, int32_t, uint32_t>(rdram, ctx);
    // Cleared once for the whole call, not per point: a steep face met by one point keeps its
    // normal against floors met by the points after it. The normal itself is not cleared, so when
    // nothing is hit it still holds its earlier value.
    recomp::write_s32(rdram, collision_normal_lock, 0);
    const int32_t entries = recomp::read_s32(rdram, collision_candidate_count);
    if (entries == 0) {
        set_result(ctx, 0);
        return;
    }
    const uint32_t list = recomp::read_u32(rdram, collision_candidates);
    const uint32_t entry_surfaces = recomp::read_u32(rdram, collision_candidate_surfaces);
    const Thresholds limits = read_thresholds(rdram);
    const int32_t mode = recomp::read_s32(rdram, collision_mode);
    uint32_t result = 0;
    for (int32_t i = 0; i < count; ++i) {
        const uint32_t old_at = olds + 12 * static_cast<uint32_t>(i);
        const uint32_t new_at = news + 12 * static_cast<uint32_t>(i);
        const uint32_t surface_at = surfaces + static_cast<uint32_t>(i);
        const Vec3 old_p = read_vec(rdram, old_at);
        Vec3 p = read_vec(rdram, new_at);
        const float radius = recomp::read_f32(rdram, radii + 4 * static_cast<uint32_t>(i));

        // Through a face between the old and the new position.
        const auto crossing = [&](const SegmentPlanes& planes, uint32_t facet_address, const Plane& f, float& d_new) {
            // Uses p as corrected so far, since it is captured by reference, while old_p stays
            // fixed. By the two limits, a face counts as crossed when the old position was in
            // front of it and the new one is not.
            d_new = f.distance(p.x, p.y, p.z) - radius;
            if (!(d_new < limits.cross_new)) {
                return false;
            }
            const float d_old = f.distance(old_p.x, old_p.y, old_p.z) - radius;
            if (d_old < limits.cross_old) {
                return false;
            }
            const float span = d_old - d_new;
            // The share of the path at which the point met the face: old distance 6 and new
            // distance -2 give 6 / 8 = 0.75. The edges are tested there, as the end of the path
            // may lie beyond the triangle. The zero case avoids a division by zero.
            const float t = span == 0.0f ? 0.0f : d_old / span;
            const Vec3 at{old_p.x + (p.x - old_p.x) * t, old_p.y + (p.y - old_p.y) * t, old_p.z + (p.z - old_p.z) * t};
            return edges_accept(rdram, planes, facet_address, at);
        };
        int32_t hits = 0;
        Hit hit{};
        // Starts again from the top of the list after each correction, because moving the point
        // can take it through a face already passed over.
        while (first_hit(rdram, list, entry_surfaces, entries, crossing, hit)) {
            const Plane& f = hit.plane;
            // Faces below the walkable limit, pushing surfaces and non-zero modes move the point
            // along the normal. A walkable face in mode 0 changes y alone, so a point on a slope
            // is not slid sideways.
            if (f.ny < limits.walkable || hit.surface == surface_pushes || mode != 0) {
                if (f.ny < limits.steep && mode != 2) {
                    // From here on a less steep face cannot replace this normal, though another
                    // steep one can.
                    recomp::write_s32(rdram, collision_normal_lock, 1);
                    write_vec(rdram, collision_normal, {f.nx, f.ny, f.nz});
                }
                p = pushed(p, f, hit.distance);
            } else {
                // Solves the plane equation for the y at which the distance equals the radius. A
                // flat floor at height 50 (ny 1, d -50) and radius 10 give y 60, with x and z
                // unchanged.
                p.y = (radius - f.nx * p.x - f.nz * p.z - f.d) / f.ny;
            }
            if (recomp::read_s32(rdram, collision_normal_lock) == 0) {
                write_vec(rdram, collision_normal, {f.nx, f.ny, f.nz});
            }
            // Keeps the highest surface number met, starting from the value already there, so the
            // caller must set it beforehand.
            if (hit.surface > recomp::read_s8(rdram, surface_at)) {
                recomp::write_s8(rdram, surface_at, hit.surface);
            }
            if (++hits == max_corrections) {
                p = old_p;
                break;
            }
        }
        if (hits > 0) {
            // Adds one per point, however many faces it met, to the count already in memory.
            // Points from the ninth on are counted but get no bit in the result.
            recomp::write_s32(rdram, hit_count, recomp::read_s32(rdram, hit_count) + 1);
            if (i < 8) {
                result |= 1u << i;
            }
        }

        // Out of a face's skin at the new position.
        const auto inside_skin = [&](const SegmentPlanes& planes, uint32_t facet_address, const Plane& f,
                                     float& d_new) {
            d_new = f.distance(p.x, p.y, p.z) - radius;
            // The lower bound lets the point's centre lie less than 3 units behind the face: with
            // radius 10 the distance must exceed -13. Faces the point is further behind do not
            // pull it back through.
            return d_new < limits.push_out && d_new > -(radius + skin_depth) &&
                   edges_accept(rdram, planes, facet_address, p);
        };
        hits = 0;
        // Corrections here leave the normal, the surfaces, the hit count and the result bits as
        // the first loop set them.
        while (first_hit(rdram, list, entry_surfaces, entries, inside_skin, hit)) {
            p = pushed(p, hit.plane, hit.distance);
            if (++hits == max_corrections) {
                p = old_p;
                break;
            }
        }
        write_vec(rdram, new_at, p);
    }
    set_result(ctx, result);
}

// (mode): stays in force until the next call. 0 lets walkable faces lift a point straight up; any
// other value pushes along the normal, and 2 also keeps steep faces from taking the normal lock.
// It is separate from the gather mode passed to generate_collision_candidates.
RECOMP_FUNC void set_collision_mode(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("set_collision_mode", game::vram::set_collision_mode);
    recomp::write_s32(rdram, collision_mode, arg<int32_t>(ctx, 0));
}

// (x, y, z addresses) -> the normal lock; copies the collision normal out.
RECOMP_FUNC void get_collision_normal(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("get_collision_normal", game::vram::get_collision_normal);
    for (uint32_t k = 0; k < 3; ++k) {
        recomp::write_f32(rdram, arg<uint32_t>(ctx, k), recomp::read_f32(rdram, collision_normal + 4 * k));
    }
    set_result(ctx, recomp::read_s32(rdram, collision_normal_lock));
}

// (count, entries, surfaces addresses): the candidate count and both list addresses.
RECOMP_FUNC void get_collision_candidate_data(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("get_collision_candidate_data", game::vram::get_collision_candidate_data);
    // The count includes the segment markers, so a reader must tell them from facets by the top
    // bit.
    recomp::write_s32(rdram, arg<uint32_t>(ctx, 0), recomp::read_s32(rdram, collision_candidate_count));
    recomp::write_u32(rdram, arg<uint32_t>(ctx, 1), recomp::read_u32(rdram, collision_candidates));
    recomp::write_u32(rdram, arg<uint32_t>(ctx, 2), recomp::read_u32(rdram, collision_candidate_surfaces));
}

// (segment, x, z, heights) -> the number of surface heights of the segment at x, z,
// written lowest first. The caller gives room for one per triangle of the segment, its
// triangle count: the batches' triangle ranges are cartridge data that may walk more
// triangles, or the same ones twice, so at most that many (the lowest) are written.
RECOMP_FUNC void collision_get_y(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("collision_get_y", game::vram::collision_get_y);
    const auto [segment, x, z, heights] = recomp::params<int32_t, float, float, uint32_t>(rdram, ctx);
    const uint32_t model = current_model(rdram);
    if (segment < 0 || segment >= segment_count(rdram, model)) {
        set_result(ctx, 0);
        return;
    }
    using mips::add32, mips::mul32, mips::sub32;
    // Whole units serve the grid and edge tests; the height below is worked out from x and z as
    // given.
    const int32_t px = truncate(x), pz = truncate(z);
    const uint32_t b = box_at(rdram, model, segment);
    const auto point_bits = [](int32_t v, int32_t origin, int32_t step) {
        uint32_t bits = 0;
        for (int32_t k = 0; k < 8; ++k) {
            // Both ends are inclusive, so a point on a border belongs to two cells: origin 0, step
            // 100 and v 100 set bits 0 and 1. Outside the eight cells no bit is set.
            if (add32(origin, mul32(k, step)) <= v && v <= add32(origin, mul32(k + 1, step))) {
                bits |= 1u << k;
            }
        }
        return bits;
    };
    const int32_t x1 = recomp::read_s16(rdram, b + box::x1), x2 = recomp::read_s16(rdram, b + box::x2);
    const int32_t z1 = recomp::read_s16(rdram, b + box::z1), z2 = recomp::read_s16(rdram, b + box::z2);
    const uint32_t point_mask = point_bits(px, x1, grid_step(x1, x2)) | (point_bits(pz, z1, grid_step(z1, z2)) << 8);

    const uint32_t s = segment_at(rdram, model, segment);
    const SegmentPlanes planes{recomp::read_u32(rdram, s + seg::planes), plane_count(rdram, s)};
    const uint32_t grid = recomp::read_u32(rdram, s + seg::grid_masks);
    thread_local std::vector<float> found;
    found.clear();
    const int32_t batches = recomp::read_s16(rdram, s + seg::batch_count);
    for (int32_t bi = 0; bi < batches; ++bi) {
        const uint32_t at = batch_at(rdram, s, bi);
        const int32_t first = recomp::read_s16(rdram, at + batch::first_vertex);
        const int32_t t1 = recomp::read_s16(rdram, at + batch::size + batch::first_triangle);
        for (int32_t t = recomp::read_s16(rdram, at + batch::first_triangle); t < t1; ++t) {
            // A triangle must cover every cell the point falls in. A mask of 0, from a point
            // outside the grid on both axes, turns no triangle away, and the edge test alone
            // decides.
            if ((recomp::read_u16(rdram, grid + 2 * static_cast<uint32_t>(t)) & point_mask) != point_mask) {
                continue;
            }
            const uint32_t triangle = triangle_at(rdram, s, t);
            int32_t cx[3], cz[3];
            for (uint32_t k = 0; k < 3; ++k) {
                const uint32_t v =
                    vertex_at(rdram, s, first + recomp::read_u8(rdram, triangle + tri::vertex_indices + k));
                cx[k] = recomp::read_s16(rdram, v + vtx::x);
                cz[k] = recomp::read_s16(rdram, v + vtx::z);
            }
            int32_t c[3];
            for (uint32_t k = 0; k < 3; ++k) {
                const uint32_t n = (k + 1) % 3;
                c[k] =
                    sub32(mul32(sub32(cx[n], cx[k]), sub32(pz, cz[k])), mul32(sub32(cz[n], cz[k]), sub32(px, cx[k])));
            }
            // The point is inside when it lies on the same side of all three edges, whichever way
            // the triangle is wound. For corners (0, 0), (10, 0), (0, 10) and point (2, 2) the
            // products are 20, 60 and 20. They add up to twice the area, so an upright triangle,
            // with no area from above, fails both cases.
            const bool inside = (c[0] <= 0 && c[1] <= 0 && c[2] < 0) || (c[0] > 0 && c[1] > 0 && c[2] >= 0);
            Plane f{};
            if (inside && face_plane(rdram, planes, facet_at(rdram, s, t), f) && f.ny != 0.0f) {
                found.push_back(-(f.nx * x + f.nz * z + f.d) / f.ny);
            }
        }
    }
    // Bubble sort, swapping only when the later value is smaller.
    for (size_t pass = 0; pass + 1 < found.size(); ++pass) {
        for (size_t j = 0; j + 1 < found.size() - pass; ++j) {
            if (found[j + 1] < found[j]) {
                std::swap(found[j], found[j + 1]);
            }
        }
    }
    // A negative triangle count is taken as no room at all.
    const size_t room = static_cast<size_t>(std::max<int32_t>(recomp::read_s16(rdram, s + seg::triangle_count), 0));
    const size_t written = std::min(found.size(), room);
    for (size_t j = 0; j < written; ++j) {
        recomp::write_f32(rdram, heights + 4 * static_cast<uint32_t>(j), found[j]);
    }
    // The number written, which may be lower than the number found.
    set_result(ctx, static_cast<int32_t>(written));
}
