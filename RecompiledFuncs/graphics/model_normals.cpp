// Geometry derived from a loaded model: vertex normals (built while the model loads,
// read by the per-vertex shading of objects) and collision data (face planes, edge
// planes and triangle neighbours, built the first time an object needs it). Every
// normal and plane is (V1 - V0) x (V2 - V0) of the triangle's stored vertex order,
// in single precision on the vertex positions as floats.
//
// The loader has checked that batch ranges and triangle vertex indices stay inside
// the model's counts, so the builders index their arrays without further checks.
#include <array>
#include <cstdint>
#include <vector>

#include "recomp/abi.h"
#include "recomp/memory.h"
#include "recomp/mips.h"
#include "recompiled_funcs.h"

using recomp::arg;
using recomp::read_f32;
using recomp::read_s16;
using recomp::read_u32;
using recomp::read_u8;
using recomp::set_result;
using recomp::write_f32;
using recomp::write_s16;
using recomp::write_s32;
using recomp::write_u32;
using namespace game::data;

namespace om = game::records::object_model;
namespace tb = game::records::triangle_batch;
namespace tri = game::records::triangle;
namespace vtx = game::records::vertex;
namespace cp = game::records::collision_plane;
namespace cf = game::records::collision_facet;

namespace {

using Vec3 = std::array<float, 3>;

// Length of a stored vertex normal. Each component then lies between -8192 and 8192, so it fits an
// s16 after truncation.
constexpr float normal_scale = 8192.0f;
constexpr uint16_t no_normal = 0xFFFF; // -1 in the index array
// How far the third point of an edge plane is moved along the sum of the two face normals. Planes
// are normalised afterwards, so the distance sets the numerical spread of the three points, not
// the plane's scale.
constexpr float neighbour_lift = 10.0f;
// An exclusive bound: coordinates that differ by 3 still count as near, a difference of 4 does
// not.
constexpr int32_t near_distance = 4;
// Vertices of such a batch look for no earlier vertex to share with, so each starts a normal of
// its own and hard edges stay hard.
constexpr uint8_t group_own = 254;
// The batch names no group. Its vertices get normals only if the batch has the normals flag.
constexpr uint8_t group_none = 255;

// The index v counts from the start of the model's vertex array, not from a batch. An s16 converts
// to float exactly, so rounding starts only in the arithmetic that follows.
Vec3 position(const uint8_t* rdram, uint32_t vertices, uint32_t v) {
    const uint32_t at = vertices + vtx::size * v;
    return {static_cast<float>(read_s16(rdram, at + vtx::x)), static_cast<float>(read_s16(rdram, at + vtx::y)),
            static_cast<float>(read_s16(rdram, at + vtx::z))};
}

// (V1 - V0) x (V2 - V0), in the game's expanded form.
Vec3 cross(const Vec3& a, const Vec3& b, const Vec3& c) {
    // Multiplied out, the a*a terms cancel, which leaves this form. For a = (0,0,0), b = (1,0,0),
    // c = (0,1,0) only b[0] * (c[1] - a[1]) = 1 remains, giving (0,0,1). Regrouping the terms
    // would change the rounding, and with it the stored normals and planes.
    return {a[1] * (b[2] - c[2]) + b[1] * (c[2] - a[2]) + c[1] * (a[2] - b[2]),
            a[2] * (b[0] - c[0]) + b[2] * (c[0] - a[0]) + c[2] * (a[0] - b[0]),
            a[0] * (b[1] - c[1]) + b[0] * (c[1] - a[1]) + c[0] * (a[1] - b[1])};
}

// The root is taken by the game's own function, hence the memory and context arguments. A
// degenerate triangle gives 0, so callers test the result before they divide by it.
float length(uint8_t* rdram, recomp_context* ctx, const Vec3& v) {
    return recomp::call<float>(sqrtf_recomp, rdram, ctx, (v[0] * v[0] + v[1] * v[1]) + v[2] * v[2]);
}

float dot(const Vec3& a, const Vec3& b) { return (a[0] * b[0] + a[1] * b[1]) + a[2] * b[2]; }

Vec3 read_vec3(const uint8_t* rdram, uint32_t at) {
    return {read_f32(rdram, at), read_f32(rdram, at + 4), read_f32(rdram, at + 8)};
}

void write_vec3(uint8_t* rdram, uint32_t at, const Vec3& v) {
    for (uint32_t i = 0; i < 3; ++i) {
        write_f32(rdram, at + 4 * i, v[i]);
    }
}

// A batch record copied out of game memory. Vertex and triangle ranges are half-open, so a batch
// whose first and end are equal is empty.
struct Batch {
    uint32_t record;
    int32_t first_vertex, end_vertex, first_triangle, end_triangle;
    uint8_t group;
    uint32_t flags;
    // Belonging to a group is enough, whatever the flag says; the flag decides only for group 255.
    bool bears_normals() const { return group != group_none || (flags & tb::flag_normals) != 0; }
    bool collidable() const { return (flags & tb::flag_no_collision) == 0; }
};

// Reads one record more than the batch count, because a batch ends where the next record begins:
// with 2 batches, record 2 supplies the end of batch 1. The result is a snapshot, so later changes
// to the records do not show in it.
std::vector<Batch> batches_of(const uint8_t* rdram, uint32_t model) {
    const uint32_t array = read_u32(rdram, model + om::batches);
    std::vector<Batch> out;
    for (int32_t b = 0; b < read_s16(rdram, model + om::batch_count); ++b) {
        const uint32_t at = array + tb::size * static_cast<uint32_t>(b);
        out.push_back({at, read_s16(rdram, at + tb::first_vertex), read_s16(rdram, at + tb::size + tb::first_vertex),
                       read_s16(rdram, at + tb::first_triangle), read_s16(rdram, at + tb::size + tb::first_triangle),
                       read_u8(rdram, at + tb::normal_group), read_u32(rdram, at + tb::flags)});
    }
    return out;
}

// The absolute vertex indices of a triangle of a batch.
std::array<uint32_t, 3> corners(const uint8_t* rdram, uint32_t triangles, const Batch& batch, int32_t t) {
    // A triangle stores its corners as single bytes counted from its batch's first vertex: with
    // first_vertex 40, a stored 3 means vertex 43.
    const uint32_t at = triangles + tri::size * static_cast<uint32_t>(t) + tri::vertex_indices;
    std::array<uint32_t, 3> out{};
    for (uint32_t k = 0; k < 3; ++k) {
        out[k] = static_cast<uint32_t>(batch.first_vertex) + read_u8(rdram, at + k);
    }
    return out;
}

// A collidable triangle: its index in the model's triangle array and its batch.
struct Collidable {
    int32_t triangle;
    int32_t batch;
};

// The position in this list is the collidable index that numbers collision entries and face
// planes. If batch 0 holds triangles 0 to 9 without collision and batch 1 starts at 10, triangle
// 10 has collidable index 0. The collision functions each rebuild the list, so their numbers agree
// only while batch flags and ranges stay unchanged.
std::vector<Collidable> collidables_of(const std::vector<Batch>& batches) {
    std::vector<Collidable> out;
    for (size_t b = 0; b < batches.size(); ++b) {
        if (batches[b].collidable()) {
            for (int32_t t = batches[b].first_triangle; t < batches[b].end_triangle; ++t) {
                out.push_back({t, static_cast<int32_t>(b)});
            }
        }
    }
    return out;
}

} // namespace

// (model) -> 0, or 1 when an allocation failed.
RECOMP_FUNC void model_init_normals(uint8_t* rdram, recomp_context* ctx) {
    // Works in four steps: a unit normal per triangle, an index per vertex that says which normal
    // it shares, a sum of face normals per index, and the scaled sums written out per vertex. Only
    // the last array outlives the call.
    const recomp::GameFunction tracked("model_init_normals", game::vram::model_init_normals);
    const uint32_t model = arg<uint32_t>(ctx, 0);
    const std::vector<Batch> batches = batches_of(rdram, model);
    // Vertices that will get an entry in the output array. Sharing does not lower this number,
    // since a shared normal is still written once for each vertex.
    uint32_t counted = 0;
    for (const Batch& b : batches) {
        counted += b.bears_normals() ? static_cast<uint32_t>(b.end_vertex - b.first_vertex) : 0;
    }
    // The model's normals field is left as it was in this case.
    if (counted == 0) {
        set_result(ctx, 0);
        return;
    }
    const auto alloc = [&](uint32_t size) {
        return recomp::call<uint32_t>(mempool_alloc, rdram, ctx, size, model_normals_colour_tag);
    };
    // Blocks allocated so far. Each successful allocation must be added here before the next one
    // is tried, or a later failure would leak it.
    std::vector<uint32_t> held;
    const auto fail = [&] {
        for (const uint32_t block : held) {
            recomp::call(mempool_free, rdram, ctx, block);
        }
        set_result(ctx, 1);
    };
    const uint32_t vertex_count = static_cast<uint32_t>(read_s16(rdram, model + om::vertex_count));
    const uint32_t triangle_count = static_cast<uint32_t>(read_s16(rdram, model + om::triangle_count));
    const uint32_t vertices = read_u32(rdram, model + om::vertices);
    const uint32_t triangles = read_u32(rdram, model + om::triangles);

    // Three floats per triangle of the model, addressed by the triangle's absolute number, so
    // batches without normals have their slots too.
    const uint32_t face_normals = alloc(12 * triangle_count);
    if (face_normals == 0) {
        return fail();
    }
    held.push_back(face_normals);
    const uint32_t output = alloc(om::normal_size * counted);
    if (output == 0) {
        return fail();
    }
    held.push_back(output);
    for (const Batch& b : batches) {
        for (int32_t t = b.first_triangle; t < b.end_triangle; ++t) {
            const auto v = corners(rdram, triangles, b, t);
            Vec3 n = cross(position(rdram, vertices, v[0]), position(rdram, vertices, v[1]),
                           position(rdram, vertices, v[2]));
            // A triangle without area keeps its zero vector and so adds nothing to the sums below.
            if (const float l = length(rdram, ctx, n); l != 0.0f) {
                n = {n[0] / l, n[1] / l, n[2] / l};
            }
            write_vec3(rdram, face_normals + 12 * static_cast<uint32_t>(t), n);
        }
    }

    const uint32_t indices = alloc(2 * vertex_count);
    if (indices == 0) {
        return fail();
    }
    held.push_back(indices);
    // Vertices of batches without normals are never assigned an index, so this mark is what the
    // later passes recognise them by.
    for (uint32_t v = 0; v < vertex_count; ++v) {
        recomp::write_u16(rdram, indices + 2 * v, no_normal);
    }
    // Compares positions only. Vertices duplicated at one point for other reasons, such as
    // different texture coordinates, can therefore share a normal.
    const auto same_place = [&](uint32_t a, uint32_t b) {
        const uint32_t pa = vertices + vtx::size * a, pb = vertices + vtx::size * b;
        return read_s16(rdram, pa + vtx::x) == read_s16(rdram, pb + vtx::x) &&
               read_s16(rdram, pa + vtx::y) == read_s16(rdram, pb + vtx::y) &&
               read_s16(rdram, pa + vtx::z) == read_s16(rdram, pb + vtx::z);
    };
    // Number of distinct normals handed out so far; it ends up as the length of the sums array.
    uint16_t next_index = 0;
    for (size_t b = 0; b < batches.size(); ++b) {
        const Batch& batch = batches[b];
        const bool shared_by_flag = batch.group == group_none;
        for (int32_t v = batch.first_vertex; v < batch.end_vertex; ++v) {
            if (batch.group == group_none && (batch.flags & tb::flag_normals) == 0) {
                continue; // stays -1
            }
            uint16_t index = no_normal;
            // The search is not symmetric: a batch with a group looks only at its own group, while
            // a flagged batch of group 255 looks at every flagged batch, including those that have
            // a group.
            if (batch.group != group_own) {
                // An earlier vertex at the same place in a batch of the same group (or,
                // for group 255, of any batch with the normals flag).
                for (size_t s = 0; s <= b && index == no_normal; ++s) {
                    const Batch& other = batches[s];
                    const bool searched =
                        shared_by_flag ? (other.flags & tb::flag_normals) != 0 : other.group == batch.group;
                    if (!searched) {
                        continue;
                    }
                    // In the vertex's own batch only the vertices before it have been given an
                    // index, so the search stops there.
                    const int32_t end = s == b ? v : other.end_vertex;
                    for (int32_t w = other.first_vertex; w < end; ++w) {
                        if (same_place(static_cast<uint32_t>(v), static_cast<uint32_t>(w))) {
                            // Taking over the earlier index is what merges the two: if vertex 5
                            // got index 2 and vertex 9 lies at the same place, vertex 9 gets 2 as
                            // well and next_index does not advance.
                            index = recomp::read_u16(rdram, indices + 2 * static_cast<uint32_t>(w));
                            break;
                        }
                    }
                }
            }
            if (index == no_normal) {
                index = next_index++;
            }
            recomp::write_u16(rdram, indices + 2 * static_cast<uint32_t>(v), index);
        }
    }

    const uint32_t sums = alloc(12 * uint32_t{next_index});
    if (sums == 0) {
        return fail();
    }
    held.push_back(sums);
    // The sums are built by adding in place, so they have to start at zero.
    for (uint32_t i = 0; i < 12 * uint32_t{next_index}; i += 4) {
        write_f32(rdram, sums + i, 0.0f);
    }
    // Only triangles of batches that bear normals contribute, although face normals were computed
    // for all of them.
    for (const Batch& b : batches) {
        if (!b.bears_normals()) {
            continue;
        }
        for (int32_t t = b.first_triangle; t < b.end_triangle; ++t) {
            // Face normals have unit length, so a small triangle weighs as much as a large one in
            // the vertex normal.
            const Vec3 n = read_vec3(rdram, face_normals + 12 * static_cast<uint32_t>(t));
            for (const uint32_t v : corners(rdram, triangles, b, t)) {
                const uint16_t index = recomp::read_u16(rdram, indices + 2 * v);
                // Without this test the mark 65535 would be used as an index and address memory
                // far past the sums.
                if (index != no_normal) {
                    const uint32_t at = sums + 12 * uint32_t{index};
                    const Vec3 sum = read_vec3(rdram, at);
                    write_vec3(rdram, at, {sum[0] + n[0], sum[1] + n[1], sum[2] + n[2]});
                }
            }
        }
    }
    for (uint32_t i = 0; i < next_index; ++i) {
        const Vec3 sum = read_vec3(rdram, sums + 12 * i);
        // Dividing by l / 8192 brings the sum to length 8192. A sum of (3,0,4) has length 5 and
        // becomes (4915.2, 0, 6553.6), stored below as 4915, 0, 6553. A sum whose faces cancel out
        // stays zero.
        if (const float l = length(rdram, ctx, sum); l != 0.0f) {
            const float step = l / normal_scale;
            write_vec3(rdram, sums + 12 * i, {sum[0] / step, sum[1] / step, sum[2] / step});
        }
    }
    // Entries are packed in vertex order and vertices without a normal take no room. If vertices 0
    // to 9 have none, vertex 10 owns entry 0, so a vertex number alone does not locate its normal.
    uint32_t out = output;
    for (uint32_t v = 0; v < vertex_count; ++v) {
        const uint16_t index = recomp::read_u16(rdram, indices + 2 * v);
        if (index == no_normal) {
            continue;
        }
        const Vec3 normal = read_vec3(rdram, sums + 12 * uint32_t{index});
        for (uint32_t axis = 0; axis < 3; ++axis) {
            write_s16(rdram, out + 2 * axis, static_cast<int16_t>(do_trunc_w_s(normal[axis])));
        }
        out += om::normal_size;
    }
    // Set only once the array is complete, so a failed call never leaves the model pointing at a
    // freed block.
    write_u32(rdram, model + om::normals, output);
    // The output block is deliberately absent from this list, as the model now refers to it.
    for (const uint32_t block : {face_normals, indices, sums}) {
        recomp::call(mempool_free, rdram, ctx, block);
    }
    set_result(ctx, 0);
}

// Takes the model and returns no result; success shows in its collision_faces field being
// non-zero. The face planes come first, then the neighbours, then the edge planes, which need the
// face planes of both triangles at an edge.
RECOMP_FUNC void model_init_collision(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("model_init_collision", game::vram::model_init_collision);
    const uint32_t model = arg<uint32_t>(ctx, 0);
    // Already built. After a failed allocation the field is 0 again, so the next call makes a new
    // attempt.
    if (read_u32(rdram, model + om::collision_faces) != 0) {
        return;
    }
    const std::vector<Batch> batches = batches_of(rdram, model);
    const std::vector<Collidable> collidables = collidables_of(batches);
    const uint32_t count = static_cast<uint32_t>(collidables.size());
    const uint32_t table = recomp::call<uint32_t>(mempool_alloc, rdram, ctx, cf::size * count, model_colour_tag);
    write_u32(rdram, model + om::collision_faces, table);
    if (table == 0) {
        return;
    }
    // Four planes per triangle: the face planes fill the first count places, and the three edge
    // planes of each triangle follow.
    const uint32_t planes = recomp::call<uint32_t>(mempool_alloc, rdram, ctx, 4 * cp::size * count, model_colour_tag);
    write_u32(rdram, model + om::collision_planes, planes);
    if (planes == 0) {
        recomp::call(mempool_free, rdram, ctx, table);
        write_u32(rdram, model + om::collision_faces, 0);
        return;
    }
    const uint32_t vertices = read_u32(rdram, model + om::vertices);
    const uint32_t triangles = read_u32(rdram, model + om::triangles);
    // Stores a unit normal n and d = -(n . a), so that n . p + d is the signed distance of a point
    // p from the plane. Three points on one line give a zero normal, which is stored undivided.
    const auto store_plane = [&](uint32_t index, const Vec3& a, const Vec3& b, const Vec3& c) {
        Vec3 n = cross(a, b, c);
        if (const float l = length(rdram, ctx, n); l > 0.0f) {
            n = {n[0] / l, n[1] / l, n[2] / l};
        }
        const uint32_t at = planes + cp::size * index;
        write_vec3(rdram, at, n);
        write_f32(rdram, at + cp::d, -dot(n, a));
    };
    const auto corner_positions = [&](const Collidable& c) {
        const auto v = corners(rdram, triangles, batches[static_cast<size_t>(c.batch)], c.triangle);
        return std::array<Vec3, 3>{position(rdram, vertices, v[0]), position(rdram, vertices, v[1]),
                                   position(rdram, vertices, v[2])};
    };
    // This loop must finish before the edge planes are built, since a neighbour may come later in
    // the list. All four values of an entry start as the triangle's own number, which is also the
    // number of its face plane.
    for (uint32_t t = 0; t < count; ++t) {
        const auto p = corner_positions(collidables[t]);
        store_plane(t, p[0], p[1], p[2]);
        for (uint32_t slot = 0; slot < 4; ++slot) {
            write_s16(rdram, table + cf::size * t + 2 * slot, static_cast<int16_t>(t));
        }
    }
    write_s16(rdram, model + om::face_count, static_cast<int16_t>(count));
    // Finds its table through the model, so collision_faces must be set by now. It fills the edge
    // slots with neighbour numbers, which the next loop reads and replaces.
    recomp::call(func_80060910, rdram, ctx, model);
    for (uint32_t t = 0; t < count; ++t) {
        const auto p = corner_positions(collidables[t]);
        const Vec3 own = read_vec3(rdram, planes + cp::size * t);
        for (uint32_t k = 0; k < 3; ++k) {
            const uint32_t slot = table + cf::size * t + cf::edges + 2 * k;
            // The slot still holds a collidable index here, and a triangle with no neighbour holds
            // its own. It is below count, so it also selects a face plane, and those are no longer
            // written at this stage.
            const uint32_t neighbour = static_cast<uint16_t>(read_s16(rdram, slot));
            const Vec3 other = read_vec3(rdram, planes + cp::size * neighbour);
            const Vec3& from = p[k];
            // The lift follows the sum of both face normals, so the edge plane halves the angle
            // between the faces. With normals (0,1,0) and (1,0,0) the point moves by (10,10,0).
            // With no neighbour the triangle's own normal counts twice, and the plane stands
            // upright on the face.
            const Vec3 lifted = {from[0] + neighbour_lift * (own[0] + other[0]),
                                 from[1] + neighbour_lift * (own[1] + other[1]),
                                 from[2] + neighbour_lift * (own[2] + other[2])};
            // With count = 10, edge 1 of triangle 2 gets plane 10 + 6 + 1 = 17.
            const uint32_t index = count + 3 * t + k;
            // The normal points out of the triangle. For corners (0,0,0), (1,0,0), (0,1,0) without
            // a neighbour, edge 0 has its lifted point at (0,0,20) and normal (0,-1,0), which puts
            // the third corner at distance -1.
            store_plane(index, from, p[(k + 1) % 3], lifted);
            // From here on the slot names the edge plane; the neighbour's number is gone. No other
            // triangle reads this slot, so replacing it inside the loop is harmless.
            write_s16(rdram, slot, static_cast<int16_t>(index));
        }
    }
}

// (model): each collidable triangle's neighbour across each edge, or the triangle
// itself, into its collision entry.
RECOMP_FUNC void func_80060910(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("func_80060910", game::vram::func_80060910);
    const uint32_t model = arg<uint32_t>(ctx, 0);
    const std::vector<Batch> batches = batches_of(rdram, model);
    const std::vector<Collidable> collidables = collidables_of(batches);
    const uint32_t table = read_u32(rdram, model + om::collision_faces);
    const uint32_t triangles = read_u32(rdram, model + om::triangles);
    // Room for the edge and batch numbers that the search writes through its last two arguments.
    // They are not used here.
    const recomp::StackFrame frame(ctx, 8);
    for (uint32_t t = 0; t < collidables.size(); ++t) {
        const Collidable& c = collidables[t];
        const auto v = corners(rdram, triangles, batches[static_cast<size_t>(c.batch)], c.triangle);
        for (uint32_t k = 0; k < 3; ++k) {
            // The search takes the triangle's number in the model but answers with a collidable
            // index. Edge k runs from corner k to the next one, wrapping from 2 to 0, the same
            // numbering the edge planes use.
            const int32_t neighbour = recomp::call<int32_t>(func_80060AC8, rdram, ctx, model, c.triangle, v[k],
                                                            v[(k + 1) % 3], frame.address(0), frame.address(4));
            // Falling back to the triangle itself keeps each slot a usable index, so the edge
            // plane step needs no case for open edges.
            write_s16(rdram, table + cf::size * t + cf::edges + 2 * k,
                      static_cast<int16_t>(neighbour < 0 ? static_cast<int32_t>(t) : neighbour));
        }
    }
}

// (model, own triangle, vertex a, vertex b, out edge, out batch) -> the collidable
// index of the first other collidable triangle with an edge matching (a, b), or -1.
RECOMP_FUNC void func_80060AC8(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("func_80060AC8", game::vram::func_80060AC8);
    const uint32_t model = arg<uint32_t>(ctx, 0);
    const int32_t own = arg<int32_t>(ctx, 1);
    const uint32_t a = arg<uint32_t>(ctx, 2);
    const uint32_t b = arg<uint32_t>(ctx, 3);
    // Both outputs are written only when a match is found.
    const uint32_t out_edge = recomp::stack_arg<uint32_t>(rdram, ctx, 4);
    const uint32_t out_batch = recomp::stack_arg<uint32_t>(rdram, ctx, 5);
    const std::vector<Batch> batches = batches_of(rdram, model);
    const std::vector<Collidable> collidables = collidables_of(batches);
    const uint32_t vertices = read_u32(rdram, model + om::vertices);
    const uint32_t triangles = read_u32(rdram, model + om::triangles);
    for (uint32_t t = 0; t < collidables.size(); ++t) {
        const Collidable& c = collidables[t];
        // Compared by model triangle number, as own is not a collidable index. Without this skip a
        // triangle would find its own edge first.
        if (c.triangle == own) {
            continue;
        }
        const auto v = corners(rdram, triangles, batches[static_cast<size_t>(c.batch)], c.triangle);
        for (uint32_t k = 0; k < 3; ++k) {
            // Any non-zero answer ends the search, so a merely near edge early in the list wins
            // over an identical one further on.
            if (recomp::call<int32_t>(func_80060C58, rdram, ctx, vertices, a, b, v[k], v[(k + 1) % 3]) != 0) {
                write_s32(rdram, out_edge, static_cast<int32_t>(k));
                write_s32(rdram, out_batch, c.batch);
                set_result(ctx, static_cast<int32_t>(t));
                return;
            }
        }
    }
    set_result(ctx, -1);
}

// (vertex array, a0, a1, b0, b1) -> 1 for the same vertices, 2 for endpoints within
// 4 units on every axis (either direction), else 0.
RECOMP_FUNC void func_80060C58(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("func_80060C58", game::vram::func_80060C58);
    const uint32_t vertices = arg<uint32_t>(ctx, 0);
    const uint32_t a0 = arg<uint32_t>(ctx, 1), a1 = arg<uint32_t>(ctx, 2);
    const uint32_t b0 = arg<uint32_t>(ctx, 3), b1 = recomp::stack_arg<uint32_t>(rdram, ctx, 4);
    // Neighbouring triangles usually run along their common edge in opposite directions, so both
    // orders count as the same edge.
    if ((a0 == b0 && a1 == b1) || (a0 == b1 && a1 == b0)) {
        set_result(ctx, 1);
        return;
    }
    // Every axis must pass by itself: (0,0,0) and (3,3,3) are near, (0,0,0) and (4,0,0) are not.
    // The subtraction is done in 32 bits, so distant s16 coordinates do not wrap.
    const auto near = [&](uint32_t p, uint32_t q) {
        for (const uint32_t axis : {vtx::x, vtx::y, vtx::z}) {
            const int32_t d =
                read_s16(rdram, vertices + vtx::size * p + axis) - read_s16(rdram, vertices + vtx::size * q + axis);
            if (d <= -near_distance || d >= near_distance) {
                return false;
            }
        }
        return true;
    };
    const bool first_near = near(a0, b0);
    // The crossed pairing is tried only if a0 is not near b0. Once those two are near, a1 and b1
    // alone decide the result.
    const bool matched = (first_near && near(a1, b1)) || (!first_near && near(a0, b1) && near(a1, b0));
    set_result(ctx, matched ? 2 : 0);
}
