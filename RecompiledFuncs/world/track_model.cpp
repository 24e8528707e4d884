// The level model: loading the compressed model of a level into its block, checking
// it, making its offsets absolute, loading its textures, generating the per-segment
// collision data (grid masks, face and edge planes, water batch lists) and shrinking
// the block to what is used.
//
// The model comes from the ROM, which mods patch, so it is outside input: before
// anything is written from it, every offset, count and index the track code follows
// is checked against the inflated model and the generated size is measured against
// the block. A model that fails is reported and model 0 is loaded in its place; when
// model 0 fails too the game cannot go on and ends with a fatal report.
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "../platform/damaged_data.h"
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


// Closes the table of model offsets. Model k lies between entries k and k + 1, so the entry before
// this mark is where the last model ends, not where another begins.
constexpr uint32_t end_of_table = 0xFFFFFFFF;
constexpr uint32_t load_texture_second_bank = 0x8000;
// How far an edge plane's third point is lifted off the edge, along the sum of two face normals.
// The resulting normal is brought to unit length, so this number sets numeric precision rather
// than the plane's direction.
constexpr float edge_lift = 10.0f;

// Rounds up to a multiple of 16: 33 becomes 48 and 32 stays 32. ModelCheck measures with it what
// generate_track later lays out through the game's own align16, so both must round alike.
uint32_t align16_of(uint32_t value) { return (value + 15) & ~15u; }

struct Vec3 {
    float x, y, z;
};
Vec3 operator-(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3 cross(Vec3 a, Vec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
float dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec3 normalised(Vec3 n) {
    const float length = std::sqrt(dot(n, n));
    // A triangle without area has a zero cross product. It is returned as it is instead of being
    // divided by zero, and the plane built from it then gives distance 0 for any point.
    if (length > 0.0f) {
        return {n.x / length, n.y / length, n.z / length};
    }
    return n;
}

Vec3 vertex_position(const uint8_t* rdram, uint32_t address) {
    // Coordinates are stored as signed 16-bit integers, which a float holds exactly, so rounding
    // begins only with the products in cross and dot.
    return {static_cast<float>(recomp::read_s16(rdram, address + vtx::x)),
            static_cast<float>(recomp::read_s16(rdram, address + vtx::y)),
            static_cast<float>(recomp::read_s16(rdram, address + vtx::z))};
}

// The three corners of triangle t of a batch whose first vertex is `first`.
std::array<Vec3, 3> corners(const uint8_t* rdram, uint32_t segment, int32_t first, int32_t t) {
    const uint32_t triangle = triangle_at(rdram, segment, t);
    std::array<Vec3, 3> p{};
    for (uint32_t k = 0; k < 3; ++k) {
        // The three index bytes count from the batch's first vertex, not from the start of the
        // segment's list: with first = 40, a byte of 5 means vertex 45.
        p[k] = vertex_position(rdram, vertex_at(rdram, segment, first + recomp::read_u8(rdram, triangle + 1 + k)));
    }
    return p;
}

void append_plane(uint8_t* rdram, uint32_t address, Vec3 n, float d) {
    // The plane satisfies n . p + d = 0 for points on it, which is why callers pass d as minus the
    // dot product of the normal and a corner. The caller also advances its own plane count.
    recomp::write_f32(rdram, address + plane::nx, n.x);
    recomp::write_f32(rdram, address + plane::ny, n.y);
    recomp::write_f32(rdram, address + plane::nz, n.z);
    recomp::write_f32(rdram, address + plane::d, d);
}

Vec3 plane_normal(const uint8_t* rdram, uint32_t segment, uint32_t index) {
    // Reads back a plane written earlier, so it may be used for face planes only once the first
    // pass of track_init_collision has finished.
    const Plane p = read_plane(rdram, plane_at(rdram, segment, index));
    return {p.nx, p.ny, p.nz};
}

// ---- Checking a stored model ----------------------------------------------------------
// Offsets are still relative to the model here; every read is inside the inflated
// bytes, and every range the track code follows must lie inside the stored size.
class ModelCheck {
public:
    // edge_planes must have the value track_init_collision will later see in edge_planes_off,
    // because it decides how many planes are measured.
    ModelCheck(const uint8_t* rdram, uint32_t model, uint32_t inflated, bool edge_planes)
        : rdram_(rdram), model_(model), inflated_(inflated), edge_planes_(edge_planes) {}

    // Null when the model is sound; the reason otherwise. `generated_end` is the
    // offset where the generated data would end.
    const char* run(uint32_t& generated_end) {
        // This test comes first because the reads that follow take header fields, and size_ is
        // still 0, so holds cannot judge anything yet.
        if (inflated_ < lm::header_size) {
            return "shorter than its header";
        }
        const int32_t stored = s32(lm::stored_size);
        // The stored size is read as signed, so a negative value fails the first half before the
        // conversion to unsigned could turn it into a huge one.
        if (stored < static_cast<int32_t>(lm::header_size) || static_cast<uint32_t>(stored) > inflated_) {
            return "stored size outside the inflated model";
        }
        // From here on holds measures against the stored size, not the inflated size. Bytes past
        // it are not kept: generate_track starts writing its own data there.
        size_ = static_cast<uint32_t>(stored);
        texture_count_ = s16(lm::texture_count);
        segment_count_ = s16(lm::segment_count);
        if (texture_count_ < 0 || !holds(u32(lm::textures), game::records::level_texture::size, texture_count_)) {
            return "texture list outside the model";
        }
        if (segment_count_ < 1 || segment_count_ > level_max_segments) {
            return "segment count outside 1 to 127";
        }
        if (!holds(u32(lm::segments), seg::size, segment_count_) || !holds(u32(lm::boxes), box::size, segment_count_)) {
            return "segments or boxes outside the model";
        }
        // These tables have no count in the header, so this tests where they start. Visibility
        // rows and tree nodes are tested one by one below, and that arithmetic relies on the
        // starts being within the stored size.
        if (u32(lm::extra_table) > size_ || u32(lm::visibility) > size_ || u32(lm::bsp) > size_) {
            return "table offset outside the model";
        }
        // Bytes for one bit per segment, rounded up: 8 segments need 1 byte and 9 need 2.
        const uint32_t row_bytes = static_cast<uint32_t>(segment_count_ + 7) / 8;
        for (int32_t i = 0; i < segment_count_; ++i) {
            const int32_t row = s16(u32(lm::segments) + seg::size * static_cast<uint32_t>(i) + seg::visibility_row);
            if (row < 0 || !holds(u32(lm::visibility) + static_cast<uint32_t>(row), row_bytes, 1)) {
                return "visibility row outside the model";
            }
        }
        // A single segment cannot be split, since a split must be above the first segment and not
        // above the last, so the tree is tested from two segments on.
        if (segment_count_ >= 2 && !bsp_sound(0, 0, segment_count_ - 1, 0)) {
            return "BSP tree node or split outside its range";
        }
        // Offset of the next free byte, carried from segment to segment in the order
        // generate_track fills them. It begins at the stored size, as the loader's own pointer
        // does.
        uint64_t free = size_;
        for (int32_t i = 0; i < segment_count_; ++i) {
            if (const char* reason = segment(u32(lm::segments) + seg::size * static_cast<uint32_t>(i), free)) {
                return reason;
            }
        }
        if (free > level_model_block_size) {
            return "generated data does not fit the model block";
        }
        generated_end = static_cast<uint32_t>(free);
        return nullptr;
    }

private:
    uint32_t u32(uint32_t offset) const { return recomp::read_u32(rdram_, model_ + offset); }
    int32_t s32(uint32_t offset) const { return recomp::read_s32(rdram_, model_ + offset); }
    int32_t s16(uint32_t offset) const { return recomp::read_s16(rdram_, model_ + offset); }
    uint32_t u16(uint32_t offset) const { return recomp::read_u16(rdram_, model_ + offset); }
    uint32_t u8(uint32_t offset) const { return recomp::read_u8(rdram_, model_ + offset); }

    // `count` records of `record` bytes from `offset` lie inside the stored model.
    bool holds(uint32_t offset, uint32_t record, int64_t count) const {
        // Worked out in 64 bits so that a large offset plus a large size cannot wrap round and
        // look small. The sign test runs first, because a negative count would become a huge
        // unsigned one.
        return count >= 0 && uint64_t{offset} + uint64_t{record} * static_cast<uint64_t>(count) <= size_;
    }

    // Node `index` covers segments [first, last]: its split must leave both sides
    // non-empty, and a side with a child node has that node cover it.
    bool bsp_sound(int32_t index, int32_t first, int32_t last, int32_t depth) const {
        // The node must be inside the model before its fields are read. The child ranges shrink at
        // each level, so the recursion ends even when nodes point back at one another; depth is a
        // further bound.
        if (index < 0 || depth > level_max_segments ||
            !holds(u32(lm::bsp) + bsp_node_size * static_cast<uint32_t>(index), bsp_node_size, 1)) {
            return false;
        }
        const uint32_t node = u32(lm::bsp) + bsp_node_size * static_cast<uint32_t>(index);
        const int32_t split = static_cast<int32_t>(u8(node + game::records::bsp_node::split_segment));
        // For segments 0 to 3 a split of 2 gives 0-1 to the low side and 2-3 to the high side. A
        // split of 0 would leave the low side empty.
        if (!(first < split && split <= last)) {
            return false;
        }
        const int32_t low = s16(node + game::records::bsp_node::low);
        const int32_t high = s16(node + game::records::bsp_node::high);
        // A child of -1 means that side has no further node. Other negative numbers are turned
        // down by the index test at the top of the call.
        return (low == -1 || bsp_sound(low, first, split - 1, depth + 1)) &&
               (high == -1 || bsp_sound(high, split, last, depth + 1));
    }
    static constexpr uint32_t bsp_node_size = game::records::bsp_node::size;

    // Checks one segment and adds what the loader generates for it to `free`.
    const char* segment(uint32_t s, uint64_t& free) const {
        const int32_t triangles = s16(s + seg::triangle_count);
        const int32_t batches = s16(s + seg::batch_count);
        if (triangles < 0 || batches < 0) {
            return "negative triangle or batch count";
        }
        const uint32_t batch_list = u32(s + seg::batches);
        const uint32_t vertex_list = u32(s + seg::vertices);
        const uint32_t triangle_list = u32(s + seg::triangles);
        const uint32_t facet_list = u32(s + seg::facets);
        // One batch more than the count is required: the record after the last batch supplies the
        // end of its vertex and triangle ranges. There is one facet for each triangle.
        if (!holds(batch_list, batch::size, batches + 1) || !holds(facet_list, facet::size, triangles)) {
            return "batches or facets outside the model";
        }
        // Face planes are numbered in batch order over the triangles with collision.
        uint32_t faces = 0;
        uint32_t water = 0;
        for (int32_t b = 0; b < batches; ++b) {
            const uint32_t at = batch_list + batch::size * static_cast<uint32_t>(b);
            const int32_t v0 = s16(at + batch::first_vertex);
            const int32_t v1 = s16(at + batch::size + batch::first_vertex);
            const int32_t t0 = s16(at + batch::first_triangle);
            const int32_t t1 = s16(at + batch::size + batch::first_triangle);
            // Because a batch ends where the next begins, demanding rising numbers keeps the
            // triangle ranges from overlapping. With starts 10 and 22 the batch owns triangles 10
            // to 21. The bound on t1 keeps later writes to masks and facets inside their arrays.
            if (v0 < 0 || v1 < v0 || v1 - v0 > static_cast<int32_t>(batch::max_vertices) || t0 < 0 || t1 < t0 ||
                t1 - t0 > static_cast<int32_t>(batch::max_triangles) || t1 > triangles) {
                return "batch outside its segment or over 32 vertices or 16 triangles";
            }
            // Testing up to v1 and t1 from the start of the lists covers the batch's whole range,
            // since v0 and t0 are already known not to be negative.
            if (!holds(vertex_list, vtx::size, v1) || !holds(triangle_list, tri::size, t1)) {
                return "batch vertices or triangles outside the model";
            }
            const uint32_t texture = u8(at + batch::texture);
            if (texture != batch::untextured && static_cast<int32_t>(texture) >= texture_count_) {
                return "batch texture index past the texture list";
            }
            for (int32_t t = t0; t < t1; ++t) {
                const uint32_t triangle = triangle_list + tri::size * static_cast<uint32_t>(t);
                for (uint32_t k = 0; k < 3; ++k) {
                    // Index bytes are relative to v0, so a batch with vertices 40 to 59 accepts 0
                    // to 19.
                    if (static_cast<int32_t>(u8(triangle + tri::vertex_indices + k)) >= v1 - v0) {
                        return "triangle vertex index past its batch";
                    }
                }
                if ((u8(triangle + tri::flags) & tri::no_collision) == 0) {
                    ++faces;
                }
            }
            if ((u32(at + batch::flags) & batch::flag_water) != 0) {
                ++water;
            }
        }
        // Each triangle with collision names its face plane; copy the edge entries to
        // count the edge planes the loader will make, in its order.
        std::vector<uint16_t> edges(static_cast<size_t>(triangles) * 3);
        for (int32_t t = 0; t < triangles; ++t) {
            for (uint32_t k = 0; k < 3; ++k) {
                edges[3 * static_cast<size_t>(t) + k] = static_cast<uint16_t>(
                    u16(facet_list + facet::size * static_cast<uint32_t>(t) + facet::edges + 2 * k));
            }
        }
        // Edge planes are numbered straight after the face planes, so a number of faces or more
        // cannot be mistaken for a face plane.
        uint32_t planes = faces;
        for (int32_t b = 0; b < batches; ++b) {
            const uint32_t at = batch_list + batch::size * static_cast<uint32_t>(b);
            // The same two conditions under which track_init_collision makes edge planes. If one
            // changes there it must change here, or the measured size no longer matches.
            const bool builds_edges = edge_planes_ && (u32(at + batch::flags) & batch::flag_no_collision) == 0;
            for (int32_t t = s16(at + batch::first_triangle); t < s16(at + batch::size + batch::first_triangle); ++t) {
                if ((u8(triangle_list + tri::size * static_cast<uint32_t>(t) + tri::flags) & tri::no_collision) != 0) {
                    continue;
                }
                const uint32_t own = u16(facet_list + facet::size * static_cast<uint32_t>(t) + facet::face);
                // Required even where no edge planes are built. Where they are, the loader reads
                // this plane's normal without testing the index again.
                if (own >= faces) {
                    return "facet face plane index out of range";
                }
                if (!builds_edges) {
                    continue;
                }
                for (uint32_t k = 0; k < 3; ++k) {
                    const uint32_t across = edges[3 * static_cast<size_t>(t) + k];
                    // Such an entry either names nothing to join or was replaced when the
                    // neighbour was handled. With two faces sharing an edge, triangle 0 makes
                    // plane 2 and marks triangle 1's entry, which then reads at least 2 and is
                    // passed over, so the edge gets one plane, not two.
                    if (across >= faces) {
                        continue;
                    }
                    // The stored number is cut to 16 bits but planes counts in 32, so a total too
                    // large to name still shows in the test after the loops.
                    const uint16_t made = static_cast<uint16_t>(planes++);
                    // An entry naming the facet's own plane has no neighbour to update. Without
                    // this test the loop would mark the facet's other such entries as shared, and
                    // they would get no plane of their own.
                    if (across != own) {
                        for (uint32_t j = 0; j < 3; ++j) {
                            // The number across serves both as a face plane index and as a facet
                            // index. It is below faces, and faces cannot exceed the triangle
                            // count, so the copy is not overrun.
                            uint16_t& entry = edges[3 * static_cast<size_t>(across) + j];
                            if (entry == own) {
                                entry = static_cast<uint16_t>(made | facet::negate);
                            }
                        }
                    }
                    edges[3 * static_cast<size_t>(t) + k] = made;
                }
            }
        }
        // Facet entries keep the plane number in the bits of index_mask and the side in the negate
        // bit, so larger numbers would not survive being stored.
        if (planes > facet::index_mask) {
            return "more planes than a facet can name";
        }
        // Room for one segment in the loader's order: 2 bytes of grid mask per triangle, padding
        // to 16, the planes, 2 bytes per water batch, padding again. From 0x1000, 5 triangles
        // reach 0x100A and the planes start at 0x1010. The loader pads addresses where this pads
        // offsets, so the sizes agree when the block starts on a multiple of 16.
        free = align16_of(static_cast<uint32_t>(free + 2 * static_cast<uint64_t>(triangles)));
        free += uint64_t{plane::size} * planes;
        free = align16_of(static_cast<uint32_t>(free + 2 * uint64_t{water}));
        // Tested after each segment so that the running offset still fits the 32-bit conversions
        // when the next one is measured.
        return free > level_model_block_size ? "generated data does not fit the model block" : nullptr;
    }

    const uint8_t* rdram_;
    uint32_t model_;
    uint32_t inflated_;
    bool edge_planes_;
    uint32_t size_ = 0;
    int32_t texture_count_ = 0;
    int32_t segment_count_ = 0;
};

// Loads stored model `k` into the block and checks it. Null on success, else why not.
const char* load_model(uint8_t* rdram, recomp_context* ctx, uint32_t block, uint32_t table, int32_t models, int32_t k,
                       uint32_t& generated_end) {
    // Without a table the caller passes models as -1, so even model 0 stops here before the table
    // is read.
    if (k < 0 || k >= models) {
        return "no such model in the offset table";
    }
    const uint32_t start = recomp::read_u32(rdram, table + 4 * static_cast<uint32_t>(k));
    const uint32_t end = recomp::read_u32(rdram, table + 4 * static_cast<uint32_t>(k) + 4);
    // The order test comes first, since end - start would wrap to a large number if the entries
    // ran backwards.
    if (end < start || end - start < game::data::gzip_header_size || end - start > level_model_block_size) {
        return "compressed size does not fit the model block";
    }
    const uint32_t size = end - start;
    const uint32_t inflated = recomp::call<uint32_t>(gzip_size_uncompressed, rdram, ctx, level_models_section, start);
    // Must precede the InPlace setup below, where the room left is the block size minus this value
    // and would wrap if it were larger.
    if (inflated > level_model_block_size) {
        return "inflated size does not fit the model block";
    }
    // The compressed bytes end the block (aligned down to 16) and inflate in place.
    const game::inflate::InPlace asset{
        .inflated = inflated, .stored = size, .room = level_model_block_size - inflated, .align = 16};
    if (!asset.load(rdram, ctx, level_models_section, start, block)) {
        return "compressed bytes outside the ROM, or they do not inflate";
    }
    // The switch is read again by track_init_collision. It has to keep its value in between for
    // the measured and the generated sizes to agree.
    const bool edge_planes = recomp::read_s32(rdram, edge_planes_off) == 0;
    return ModelCheck(rdram, block, inflated, edge_planes).run(generated_end);
}

void make_absolute(uint8_t* rdram, uint32_t address, uint32_t base) {
    // Adds the base each time it runs, so a word must be converted exactly once.
    recomp::write_u32(rdram, address, recomp::read_u32(rdram, address) + base);
}

} // namespace

RECOMP_FUNC void get_current_level_model(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("get_current_level_model", game::vram::get_current_level_model);
    set_result(ctx, current_model(rdram));
}

// (level index): builds the level model; an index without a stored model loads model 0.
RECOMP_FUNC void generate_track(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("generate_track", game::vram::generate_track);
    const int32_t level = arg<int32_t>(ctx, 0);
    // Sets the tag for the textures loaded further down; the last call of this function puts the
    // default tag back.
    recomp::call(set_texture_colour_tag, rdram, ctx, level_texture_loading_tag);
    const uint32_t block =
        recomp::call<uint32_t>(mempool_alloc_safe, rdram, ctx, level_model_block_size, level_model_colour_tag);
    // The address is published before the block holds a model. Nothing may follow offsets through
    // current_level_model until they have been made absolute below.
    recomp::write_u32(rdram, level_model_block, block);
    recomp::write_u32(rdram, current_level_model, block);
    // Two arrays of the same capacity: 4 bytes per candidate here and 1 byte per candidate for the
    // surfaces.
    recomp::write_u32(rdram, collision_candidates,
                      recomp::call<uint32_t>(mempool_alloc_safe, rdram, ctx, 4 * collision_candidate_capacity,
                                             level_model_colour_tag));
    recomp::write_u32(
        rdram, collision_candidate_surfaces,
        recomp::call<uint32_t>(mempool_alloc_safe, rdram, ctx, collision_candidate_capacity, level_model_colour_tag));
    recomp::write_s32(rdram, collision_candidate_count, 0);

    const uint32_t table = recomp::call<uint32_t>(asset_table_load, rdram, ctx, level_model_offsets_section);
    recomp::write_u32(rdram, level_model_table, table);
    // Entries before the end mark, bounded by the section's size.
    int32_t models = -1;
    if (table != 0) {
        const uint32_t words = recomp::call<uint32_t>(asset_table_size, rdram, ctx, level_model_offsets_section) / 4;
        uint32_t entries = 0;
        // The word count stops the search when the end mark is absent, so the table is not read
        // past its section.
        while (entries < words && recomp::read_u32(rdram, table + 4 * entries) != end_of_table) {
            ++entries;
        }
        // One less than the entries, because a model needs a start and an end. Five entries
        // describe models 0 to 3, and an empty table gives -1.
        models = static_cast<int32_t>(entries) - 1;
    }
    // The highest usable index is models - 1. A negative or too large level goes to model 0
    // without a message, as this is not a damaged model.
    int32_t k = level < models && level >= 0 ? level : 0;
    uint32_t generated_end = 0;
    // Runs at most twice. A refused model other than 0 leads to one more pass with k = 0, which
    // loads into the same block over the refused data, and a refusal of model 0 ends the game.
    for (;;) {
        const char* refused = load_model(rdram, ctx, block, table, models, k, generated_end);
        if (refused == nullptr) {
            break;
        }
        std::fprintf(stderr, "[Track] level model %d refused: %s\n", k, refused);
        if (k == 0) {
            game::damaged_game_data("The level model could not be loaded");
        }
        std::fprintf(stderr, "[Track] loading level model 0 instead\n");
        k = 0;
    }
    // Freed only after the loop, because the second pass looks up model 0 in the same table.
    if (table != 0) {
        recomp::call(mempool_free, rdram, ctx, table);
    }

    const uint32_t model = block;
    // The header's offsets form an unbroken run of words from textures to bsp. They are converted
    // only now, since ModelCheck reads them as relative, and before segment_at, which needs the
    // absolute address.
    for (uint32_t field = lm::textures; field <= lm::bsp; field += 4) {
        make_absolute(rdram, model + field, model);
    }
    const int32_t segments = segment_count(rdram, model);
    for (int32_t i = 0; i < segments; ++i) {
        const uint32_t s = segment_at(rdram, model, i);
        // Only the offsets stored with the model are converted. Grid masks, planes and the water
        // list are given absolute addresses when they are laid out below.
        for (const uint32_t field : {seg::vertices, seg::triangles, seg::batches, seg::facets}) {
            make_absolute(rdram, s + field, model);
        }
    }
    const uint32_t textures = recomp::read_u32(rdram, model + lm::textures);
    const int32_t texture_count = recomp::read_s16(rdram, model + lm::texture_count);
    for (int32_t i = 0; i < texture_count; ++i) {
        const uint32_t entry = textures + game::records::level_texture::size * static_cast<uint32_t>(i);
        const uint32_t id = recomp::read_u32(rdram, entry + game::records::level_texture::texture);
        // The word that held a texture number now holds what load_texture returned for it, so this
        // loop too may run only once per model.
        recomp::write_u32(rdram, entry + game::records::level_texture::texture,
                          recomp::call<uint32_t>(load_texture, rdram, ctx, id | load_texture_second_bank));
    }

    // Starts at the stored size, as the check did, so the generated data may overwrite inflated
    // bytes beyond it.
    uint32_t free = model + static_cast<uint32_t>(recomp::read_s32(rdram, model + lm::stored_size));
    for (int32_t i = 0; i < segments; ++i) {
        const uint32_t s = segment_at(rdram, model, i);
        recomp::write_u32(rdram, s + seg::grid_masks, free);
        free = recomp::call<uint32_t>(
            align16, rdram, ctx, free + 2 * static_cast<uint32_t>(recomp::read_s16(rdram, s + seg::triangle_count)));
        // Must be set before track_init_collision, which takes its output address from this field
        // and returns how many bytes it wrote.
        recomp::write_u32(rdram, s + seg::planes, free);
        free += recomp::call<uint32_t>(track_init_collision, rdram, ctx, s);
        recomp::call(func_8002C954, rdram, ctx, s, box_at(rdram, model, i), i);
        recomp::write_s16(rdram, s + seg::cleared, 0);
        // No padding may go in between: plane_count divides the distance from planes to this
        // address by the record size to find the number of planes.
        recomp::write_u32(rdram, s + seg::water_list, free);
        // Fills the list at the address just stored and sets water_count, which the next statement
        // needs to step over the list.
        recomp::call(func_8002C71C, rdram, ctx, s);
        free = recomp::call<uint32_t>(align16, rdram, ctx,
                                      free + 2 * static_cast<uint32_t>(recomp::read_s16(rdram, s + seg::water_count)));
    }
    // The check measured this size before anything was written.
    const uint32_t used = free - block;
    // A difference is reported but does not stop the load; the block is shrunk to the size really
    // used.
    if (used != generated_end) {
        std::fprintf(stderr, "[Track] generated 0x%X bytes where 0x%X were measured\n", used, generated_end);
    }

    recomp::call(mempool_free_timer, rdram, ctx, 0);
    // The block is given up and claimed again at the same address with the used size. The model
    // inside is still needed, so no other allocation may come between these two calls.
    recomp::call(mempool_free, rdram, ctx, block);
    recomp::call(mempool_alloc_fixed, rdram, ctx, used, block, level_model_colour_tag);
    recomp::call(mempool_free_timer, rdram, ctx, 2);

    recomp::call(minimap_init, rdram, ctx, model);

    // Colour markers: a vertex coloured (1, 1, alpha) is drawn mid-grey with that alpha.
    for (int32_t i = 0; i < segments; ++i) {
        const uint32_t s = segment_at(rdram, model, i);
        const int32_t batches = recomp::read_s16(rdram, s + seg::batch_count);
        for (int32_t b = 0; b < batches; ++b) {
            const uint32_t at = batch_at(rdram, s, b);
            // The vertex range ends where the next batch starts; for the last batch that is the
            // extra closing record.
            const int32_t v1 = recomp::read_s16(rdram, at + batch::size + batch::first_vertex);
            for (int32_t v = recomp::read_s16(rdram, at + batch::first_vertex); v < v1; ++v) {
                const uint32_t vertex = vertex_at(rdram, s, v);
                if (recomp::read_u8(rdram, vertex + vtx::red) != 1 ||
                    recomp::read_u8(rdram, vertex + vtx::green) != 1) {
                    continue;
                }
                // Blue carries the wanted alpha and has to be copied before the loop below
                // overwrites it: (1, 1, 90) becomes (128, 128, 128) with alpha 90.
                recomp::write_u8(rdram, vertex + vtx::alpha, recomp::read_u8(rdram, vertex + vtx::blue));
                for (const uint32_t channel : {vtx::red, vtx::green, vtx::blue}) {
                    recomp::write_u8(rdram, vertex + channel, 128);
                }
                // One marked vertex is enough to flag the whole batch, and setting the flag again
                // for further vertices changes nothing.
                recomp::write_u32(rdram, at + batch::flags,
                                  recomp::read_u32(rdram, at + batch::flags) | batch::flag_marker_alpha);
            }
        }
    }
    recomp::call(set_texture_colour_tag, rdram, ctx, level_texture_default_tag);
}

// (segment) -> bytes of planes written at segment +0x18: the face planes of the
// triangles with collision, then (unless switched off) the edge planes.
RECOMP_FUNC void track_init_collision(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("track_init_collision", game::vram::track_init_collision);
    const uint32_t s = arg<uint32_t>(ctx, 0);
    const uint32_t planes = recomp::read_u32(rdram, s + seg::planes);
    const int32_t batches = recomp::read_s16(rdram, s + seg::batch_count);
    // Runs on through both passes. The first numbers the face planes in batch order, skipping
    // triangles without collision, which is the numbering ModelCheck holds the facets to.
    uint32_t count = 0;
    for (int32_t b = 0; b < batches; ++b) {
        const uint32_t at = batch_at(rdram, s, b);
        const int32_t first = recomp::read_s16(rdram, at + batch::first_vertex);
        const int32_t t1 = recomp::read_s16(rdram, at + batch::size + batch::first_triangle);
        for (int32_t t = recomp::read_s16(rdram, at + batch::first_triangle); t < t1; ++t) {
            if ((recomp::read_u8(rdram, triangle_at(rdram, s, t) + tri::flags) & tri::no_collision) != 0) {
                continue;
            }
            const auto p = corners(rdram, s, first, t);
            // The order of the corners decides which way the face points. Corners (0,0,0),
            // (0,0,10), (10,0,0) give a cross product of (0,100,0) and so a normal of (0,1,0). The
            // same triangle at height 50 gets d = -50, and a point at y = 53 is 3 units in front.
            const Vec3 n = normalised(cross(p[1] - p[0], p[2] - p[0]));
            append_plane(rdram, planes + plane::size * count++, n, -dot(n, p[0]));
        }
    }
    // Frozen before edge planes are added, so that the second pass can tell an entry naming a face
    // from one already replaced by an edge plane.
    const uint32_t faces = count;
    if (recomp::read_s32(rdram, edge_planes_off) == 0) {
        // A separate pass, because an edge needs the normal of the face across it, and that face
        // may come later in the batch order.
        for (int32_t b = 0; b < batches; ++b) {
            const uint32_t at = batch_at(rdram, s, b);
            if ((recomp::read_u32(rdram, at + batch::flags) & batch::flag_no_collision) != 0) {
                continue;
            }
            const int32_t first = recomp::read_s16(rdram, at + batch::first_vertex);
            const int32_t t1 = recomp::read_s16(rdram, at + batch::size + batch::first_triangle);
            for (int32_t t = recomp::read_s16(rdram, at + batch::first_triangle); t < t1; ++t) {
                if ((recomp::read_u8(rdram, triangle_at(rdram, s, t) + tri::flags) & tri::no_collision) != 0) {
                    continue;
                }
                const uint32_t own_facet = facet_at(rdram, s, t);
                const uint16_t own = recomp::read_u16(rdram, own_facet + facet::face);
                const Vec3 normal = plane_normal(rdram, s, own);
                const auto p = corners(rdram, s, first, t);
                for (uint32_t k = 0; k < 3; ++k) {
                    const uint32_t entry = own_facet + facet::edges + 2 * k;
                    const uint16_t across = recomp::read_u16(rdram, entry);
                    // Skips an edge whose plane was already made from the other side, and entries
                    // that name no face. This must match the same test in ModelCheck, as it
                    // decides how many planes are written.
                    if (across >= faces) {
                        continue;
                    }
                    const Vec3 other = plane_normal(rdram, s, across);
                    // The sum of both normals leans midway between the two faces, so the plane
                    // through the edge and this direction divides the space between them. When
                    // across equals own, it is twice the face normal and the plane stands upright
                    // on the triangle.
                    const Vec3 m{normal.x + other.x, normal.y + other.y, normal.z + other.z};
                    const Vec3 a = p[k];
                    const Vec3 q{a.x + edge_lift * m.x, a.y + edge_lift * m.y, a.z + edge_lift * m.z};
                    // The normal points away from the triangle. For (0,0,0), (0,0,10), (10,0,0)
                    // beside another flat face, q is (0,20,0) and the first edge gives (-1,0,0).
                    // The third corner is then at distance -10, and edges_hold accepts distances
                    // up to 4.
                    const Vec3 n = normalised(cross(p[(k + 1) % 3] - a, q - a));
                    const uint16_t made = static_cast<uint16_t>(count);
                    if (across != own) {
                        const uint32_t neighbour = facet_at(rdram, s, across);
                        for (uint32_t j = 0; j < 3; ++j) {
                            if (recomp::read_u16(rdram, neighbour + facet::edges + 2 * j) == own) {
                                // The neighbour lies on the other side of the same plane, so its
                                // entry carries the negate bit and edges_hold flips the sign of
                                // the distance. The new number also makes the neighbour skip this
                                // edge when its turn comes.
                                recomp::write_u16(rdram, neighbour + facet::edges + 2 * j,
                                                  static_cast<uint16_t>(made | facet::negate));
                            }
                        }
                    }
                    recomp::write_u16(rdram, entry, made);
                    append_plane(rdram, planes + plane::size * count++, n, -dot(n, a));
                }
            }
        }
    }
    // The size in bytes of face and edge planes together. The caller adds it to its free pointer,
    // and that sum becomes the water list address.
    set_result(ctx, plane::size * count);
}

// (segment, box, segment index): the grid mask of every triangle, 0 for those without
// collision.
RECOMP_FUNC void func_8002C954(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("func_8002C954", game::vram::func_8002C954);
    const uint32_t s = arg<uint32_t>(ctx, 0);
    const uint32_t box_address = arg<uint32_t>(ctx, 1);
    const uint32_t masks = recomp::read_u32(rdram, s + seg::grid_masks);
    const int32_t batches = recomp::read_s16(rdram, s + seg::batch_count);
    for (int32_t b = 0; b < batches; ++b) {
        const uint32_t at = batch_at(rdram, s, b);
        const int32_t first = recomp::read_s16(rdram, at + batch::first_vertex);
        const int32_t t1 = recomp::read_s16(rdram, at + batch::size + batch::first_triangle);
        for (int32_t t = recomp::read_s16(rdram, at + batch::first_triangle); t < t1; ++t) {
            const uint32_t triangle = triangle_at(rdram, s, t);
            // A mask of 0 covers no column, so it gives 0 when combined by AND with any other
            // mask, and a triangle without collision cannot match.
            uint16_t mask = 0;
            if ((recomp::read_u8(rdram, triangle + tri::flags) & tri::no_collision) == 0) {
                int32_t min_x = 32000, max_x = -32000, min_z = 32000, max_z = -32000;
                for (uint32_t k = 0; k < 3; ++k) {
                    const uint32_t v =
                        vertex_at(rdram, s, first + recomp::read_u8(rdram, triangle + tri::vertex_indices + k));
                    const int32_t x = recomp::read_s16(rdram, v + vtx::x);
                    const int32_t z = recomp::read_s16(rdram, v + vtx::z);
                    min_x = x < min_x ? x : min_x;
                    max_x = x > max_x ? x : max_x;
                    min_z = z < min_z ? z : min_z;
                    max_z = z > max_z ? z : max_z;
                }
                // Bits 0-7 are columns along x and bits 8-15 columns along z. In a box from 0 to
                // 799 on both axes a column is 100 wide; a triangle over x 150-320 and z 0-50 gets
                // 0x0E for x and 0x01 for z, together 0x010E.
                mask = grid_mask(rdram, box_address, min_x, min_z, max_x, max_z);
            }
            // Indexed by the triangle's number in the segment, not in its batch, so the array
            // needs one entry for each triangle of the segment.
            recomp::write_u16(rdram, masks + 2 * static_cast<uint32_t>(t), mask);
        }
    }
}

// (segment): the water batch list, its count and the water height.
RECOMP_FUNC void func_8002C71C(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("func_8002C71C", game::vram::func_8002C71C);
    const uint32_t s = arg<uint32_t>(ctx, 0);
    // Stands for a segment without water batches, which ends up with this height and a count of 0.
    constexpr int32_t no_water = -10000;
    const uint32_t list = recomp::read_u32(rdram, s + seg::water_list);
    int32_t height = no_water;
    int32_t n = 0;
    recomp::write_s16(rdram, s + seg::water_height, static_cast<int16_t>(no_water));
    const int32_t batches = recomp::read_s16(rdram, s + seg::batch_count);
    for (int32_t b = 0; b < batches; ++b) {
        const uint32_t at = batch_at(rdram, s, b);
        if ((recomp::read_u32(rdram, at + batch::flags) & batch::flag_water) == 0) {
            continue;
        }
        // The list stores batch numbers in rising order, 2 bytes each, which is the room
        // ModelCheck reserved per water batch.
        recomp::write_s16(rdram, list + 2 * static_cast<uint32_t>(n), static_cast<int16_t>(b));
        ++n;
        // The batch's first vertex stands for its whole surface; its other vertices are not looked
        // at.
        const int32_t y =
            recomp::read_s16(rdram, vertex_at(rdram, s, recomp::read_s16(rdram, at + batch::first_vertex)) + vtx::y);
        // Keeps the highest of these levels: first vertices at 40 and 65 give 65. The first level
        // found is taken whatever it is, even one below -10000.
        if (height == no_water || height < y) {
            height = y;
        }
    }
    recomp::write_s16(rdram, s + seg::water_height, static_cast<int16_t>(height));
    recomp::write_s16(rdram, s + seg::water_count, static_cast<int16_t>(n));
}

// (node, base): adds base to the non-zero child words at +4 and +8 of a linked tree.
RECOMP_FUNC void trackMakeAbsolute(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("trackMakeAbsolute", game::vram::trackMakeAbsolute);
    uint32_t node = arg<uint32_t>(ctx, 0);
    const uint32_t base = arg<uint32_t>(ctx, 1);
    // Walks the +8 links in this loop and recurses into the +4 links, so the call depth grows with
    // the +4 links alone. A node must be reachable by one path, or its words would have the base
    // added twice.
    while (node != 0) {
        for (const uint32_t field : {4u, 8u}) {
            // Zero means no child and has to stay zero, since adding the base would turn it into
            // an address and the walk would not end there.
            if (recomp::read_u32(rdram, node + field) != 0) {
                make_absolute(rdram, node + field, base);
            }
        }
        // Follows the child after its word was made absolute. A zero child is passed too, and that
        // call returns without doing anything.
        recomp::call(trackMakeAbsolute, rdram, ctx, recomp::read_u32(rdram, node + 4), base);
        node = recomp::read_u32(rdram, node + 8);
    }
}
