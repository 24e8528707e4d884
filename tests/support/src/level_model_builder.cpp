/*
 * Turns a plan of segments, batches, vertices and triangles into the big-endian byte image of a
 * level model, and runs the game's own loading code on such images. build_level_model works in two
 * passes: it fixes the offset of each table first, then writes the records into a zeroed image.
 * load_track puts images into a ROM, brings up assets and textures and calls generate_track;
 * TrackTest wraps that and keeps a log of recorded calls. The rest supplies collision tests with
 * flat floors, random terrain, random sphere moves and a plain scan of the loaded level to compare
 * results with.
 */
#include "test_support/level_model_builder.h"

#include <algorithm>
#include <map>
#include <random>
#include <utility>

#include "test_support/rom_data.h"

// The minimap set-up that generate_track calls, recorded while a TrackTest runs.
extern "C" void __real_minimap_init(uint8_t* rdram, recomp_context* ctx);
// With the linker's --wrap option, calls to minimap_init from other objects arrive here and the
// __real_ name reaches the function itself. Both conditions are needed to record: the flag says
// that a TrackTest is running, and the log must exist to be written to.
extern "C" void __wrap_minimap_init(uint8_t* rdram, recomp_context* ctx) {
    if (test_support::TrackTest::faking_minimap_init && game_test::active_log != nullptr) {
        game_test::log_call<1>("minimap_init", rdram, ctx);
    } else {
        __real_minimap_init(rdram, ctx);
    }
}

namespace test_support {

namespace {

namespace lm = game::records::level_model;
namespace seg = game::records::level_segment;
namespace batch = game::records::triangle_batch;
namespace tri = game::records::triangle;
namespace vtx = game::records::vertex;
namespace box = game::records::segment_box;
namespace bsp = game::records::bsp_node;
namespace tex = game::records::level_texture;
namespace fac = game::records::collision_facet;

// Rounds up to a multiple of `to`, which must not be zero: align(13, 4) is 16 / 4 * 4 = 16, and
// align(16, 4) stays 16.
uint32_t align(uint32_t value, uint32_t to) { return (value + to - 1) / to * to; }

// Lengthens the image with zeros and never shortens it, so writes may come in any order of
// offsets.
void grow(Bytes& image, uint32_t end) {
    if (image.size() < end) {
        image.resize(end, 0);
    }
}

// The box starts inside out, so the first vertex replaces all six limits. A segment without
// vertices keeps that inverted box, which leaves the union of boxes in build_level_model
// unchanged.
LevelSegmentBox bounds_of(const LevelSegmentPlan& s) {
    LevelSegmentBox b{32767, 32767, 32767, -32768, -32768, -32768};
    for (const LevelBatch& bt : s.batches) {
        for (const LevelVertex& v : bt.vertices) {
            b.x1 = std::min(b.x1, v.x), b.y1 = std::min(b.y1, v.y), b.z1 = std::min(b.z1, v.z);
            b.x2 = std::max(b.x2, v.x), b.y2 = std::max(b.y2, v.y), b.z2 = std::max(b.z2, v.z);
        }
    }
    return b;
}

// Word 0 the running face number, edges the segment-wide number of the triangle that
// shares both corners of the edge (or word 0).
std::vector<std::array<uint16_t, 4>> default_facets(const LevelSegmentPlan& s) {
    // Corners are compared by position and not by vertex index, so triangles in different batches,
    // each with its own copy of a vertex, still count as neighbours. The ordering is what lets a
    // pair of corners be a map key.
    struct Corner {
        int16_t x, y, z;
        auto operator<=>(const Corner&) const = default;
    };
    // Both lists are indexed by the triangle's number within the segment, counted through the
    // batches in order. build_level_model stores triangles in the same order, so facet t belongs
    // to stored triangle t.
    std::vector<std::array<Corner, 3>> corners;
    std::vector<bool> collides;
    for (const LevelBatch& bt : s.batches) {
        for (const LevelTriangle& t : bt.triangles) {
            std::array<Corner, 3> c{};
            for (size_t k = 0; k < 3; ++k) {
                // A triangle's vertex indices count from the start of its own batch and are not
                // checked here, so a plan must keep them below the batch's vertex count.
                const LevelVertex& v = bt.vertices[t.vertices[k]];
                c[k] = {v.x, v.y, v.z};
            }
            corners.push_back(c);
            collides.push_back((t.flags & tri::no_collision) == 0);
        }
    }
    std::map<std::pair<Corner, Corner>, std::vector<uint16_t>> by_edge;
    for (size_t t = 0; t < corners.size(); ++t) {
        for (size_t k = 0; k < 3; ++k) {
            Corner a = corners[t][k], b = corners[t][(k + 1) % 3];
            // Two neighbours with the same winding walk their shared edge in opposite directions.
            // Sorting the two ends gives both the same key.
            if (b < a) {
                std::swap(a, b);
            }
            by_edge[{a, b}].push_back(static_cast<uint16_t>(t));
        }
    }
    std::vector<std::array<uint16_t, 4>> out(corners.size());
    uint16_t face = 0;
    for (size_t t = 0; t < corners.size(); ++t) {
        // Colliding triangles are counted without gaps, while one that does not collide takes its
        // own index. With the middle one of three not colliding, word 0 comes out as 0, 1, 1.
        const uint16_t own = collides[t] ? face++ : static_cast<uint16_t>(t);
        out[t][0] = own;
        for (size_t k = 0; k < 3; ++k) {
            Corner a = corners[t][k], b = corners[t][(k + 1) % 3];
            if (b < a) {
                std::swap(a, b);
            }
            out[t][1 + k] = own;
            // If several colliding triangles share the edge, the last one wins, as the loop does
            // not stop at the first. For the two colliding triangles of a floor_batch, which share
            // the diagonal 0-2, the facets are {0, 1, 0, 0} and {1, 1, 1, 0}.
            for (const uint16_t other : by_edge[{a, b}]) {
                if (other != t && collides[other]) {
                    out[t][1 + k] = other;
                }
            }
        }
    }
    return out;
}

} // namespace

// Offsets past the end lengthen the image, so this also works on an empty one.
void put_u8(Bytes& image, uint32_t offset, uint8_t value) {
    grow(image, offset + 1);
    image[offset] = value;
}
// High byte first, the console's byte order: 0x1234 is stored as 0x12, 0x34.
void put_u16(Bytes& image, uint32_t offset, uint16_t value) {
    put_u8(image, offset, static_cast<uint8_t>(value >> 8));
    put_u8(image, offset + 1, static_cast<uint8_t>(value));
}
void put_u32(Bytes& image, uint32_t offset, uint32_t value) {
    put_u16(image, offset, static_cast<uint16_t>(value >> 16));
    put_u16(image, offset + 2, static_cast<uint16_t>(value));
}

// Offsets in the image and in the layout count from the image's first byte. Both passes must walk
// segments and batches in the same order, since the second relies on the places the first one set
// aside. layout_out may be null when the caller needs just the bytes.
Bytes build_level_model(const LevelModelPlan& plan, LevelModelLayout* layout_out) {
    LevelModelLayout layout;
    const uint32_t n = static_cast<uint32_t>(plan.segments.size());
    // A visibility row holds one bit per segment, rounded up to whole bytes: 9 segments need (9 +
    // 7) / 8 = 2.
    const uint32_t row_bytes = (n + 7) / 8;
    layout.textures = lm::header_size;
    layout.segments = align(layout.textures + tex::size * static_cast<uint32_t>(plan.textures.size()), 4);
    layout.boxes = layout.segments + seg::size * n;
    layout.visibility = layout.boxes + box::size * n;
    layout.bsp = align(layout.visibility + row_bytes * n, 4);
    // Splitting n segments apart takes n - 1 nodes. The test on n keeps an empty plan from
    // wrapping the unsigned subtraction round to a huge count.
    uint32_t at = layout.bsp + bsp::size * (n > 1 ? n - 1 : 0);
    for (const LevelSegmentPlan& s : plan.segments) {
        uint32_t vertices = 0, triangles = 0;
        for (const LevelBatch& b : s.batches) {
            vertices += static_cast<uint32_t>(b.vertices.size());
            triangles += static_cast<uint32_t>(b.triangles.size());
        }
        LevelModelLayout::Segment place;
        place.vertices = at;
        place.triangles = align(place.vertices + vtx::size * vertices, 4);
        place.batches = place.triangles + tri::size * triangles;
        // One batch record more than the plan has: the closing record, which marks where the last
        // batch's vertices and triangles end.
        place.facets = place.batches + batch::size * static_cast<uint32_t>(s.batches.size() + 1);
        at = place.facets + fac::size * triangles;
        layout.segment.push_back(place);
    }
    layout.size = align(at, 16);

    // Fields that nothing below writes stay zero.
    Bytes image(layout.size, 0);
    put_u32(image, lm::textures, layout.textures);
    put_u32(image, lm::segments, layout.segments);
    put_u32(image, lm::boxes, layout.boxes);
    // The extra table shares the visibility table's offset, so no space of its own is laid out for
    // it.
    put_u32(image, lm::extra_table, layout.visibility);
    put_u32(image, lm::visibility, layout.visibility);
    put_u32(image, lm::bsp, layout.bsp);
    put_u16(image, lm::texture_count, static_cast<uint16_t>(plan.textures.size()));
    put_u16(image, lm::segment_count, static_cast<uint16_t>(n));
    put_u32(image, lm::minimap_sprite, plan.minimap_sprite);
    put_u32(image, lm::minimap_colour, plan.minimap_colour);
    put_u32(image, lm::stored_size, layout.size);
    for (size_t i = 0; i < plan.textures.size(); ++i) {
        const uint32_t e = layout.textures + tex::size * static_cast<uint32_t>(i);
        put_u32(image, e + tex::texture, plan.textures[i].id);
        put_u8(image, e + tex::surface, static_cast<uint8_t>(plan.textures[i].surface));
    }
    std::vector<LevelSegmentBox> boxes;
    for (uint32_t i = 0; i < n; ++i) {
        const LevelSegmentPlan& s = plan.segments[i];
        const LevelModelLayout::Segment& place = layout.segment[i];
        const uint32_t r = layout.segment_record(i);
        put_u32(image, r + seg::vertices, place.vertices);
        put_u32(image, r + seg::triangles, place.triangles);
        put_u32(image, r + seg::batches, place.batches);
        put_u32(image, r + seg::facets, place.facets);
        // These totals run on through the segment's batches, so first_vertex and first_triangle
        // are segment-wide. The triangles' own vertex indices are written as planned and stay
        // relative to their batch.
        uint32_t vertices = 0, triangles = 0;
        for (size_t b = 0; b < s.batches.size(); ++b) {
            const LevelBatch& bt = s.batches[b];
            const uint32_t e = layout.batch(i, b);
            put_u8(image, e + batch::texture, bt.texture);
            put_u16(image, e + batch::first_vertex, static_cast<uint16_t>(vertices));
            put_u16(image, e + batch::first_triangle, static_cast<uint16_t>(triangles));
            put_u32(image, e + batch::flags, bt.flags);
            for (const LevelVertex& v : bt.vertices) {
                const uint32_t p = place.vertices + vtx::size * vertices++;
                put_u16(image, p + vtx::x, static_cast<uint16_t>(v.x));
                put_u16(image, p + vtx::y, static_cast<uint16_t>(v.y));
                put_u16(image, p + vtx::z, static_cast<uint16_t>(v.z));
                put_u8(image, p + vtx::red, v.red);
                put_u8(image, p + vtx::green, v.green);
                put_u8(image, p + vtx::blue, v.blue);
                put_u8(image, p + vtx::alpha, v.alpha);
            }
            for (const LevelTriangle& t : bt.triangles) {
                const uint32_t p = place.triangles + tri::size * triangles++;
                put_u8(image, p + tri::flags, t.flags);
                for (uint32_t k = 0; k < 3; ++k) {
                    put_u8(image, p + tri::vertex_indices + k, t.vertices[k]);
                }
            }
        }
        // Readers find a batch's end in the next record's first triangle, so the last batch needs
        // this one. A segment of 8 batches with 6 vertices and 4 triangles each closes with 48 and
        // 32.
        const uint32_t closing = layout.batch(i, s.batches.size());
        put_u16(image, closing + batch::first_vertex, static_cast<uint16_t>(vertices));
        put_u16(image, closing + batch::first_triangle, static_cast<uint16_t>(triangles));
        put_u16(image, r + seg::triangle_count, static_cast<uint16_t>(triangles));
        put_u16(image, r + seg::batch_count, static_cast<uint16_t>(s.batches.size()));
        // A byte offset into the visibility table and not a row number: with 9 segments, segment
        // 3's row starts at 2 * 3 = 6.
        put_u16(image, r + seg::visibility_row, static_cast<uint16_t>(row_bytes * i));
        put_u8(image, r + seg::water_waves, s.water_waves);
        // Without a number in the plan, all of the segment's batches count as opaque. The field is
        // one byte, so that default holds for up to 255 batches.
        put_u8(image, r + seg::opaque_batches, s.opaque_batches.value_or(static_cast<uint8_t>(s.batches.size())));
        const auto facets = s.facets ? *s.facets : default_facets(s);
        // Planned facets beyond the triangle count are dropped, since they would run into the next
        // segment's data. If the plan gives too few, the remaining facets stay zero.
        for (size_t t = 0; t < facets.size() && t < triangles; ++t) {
            for (uint32_t k = 0; k < 4; ++k) {
                put_u16(image, layout.facet(i, t) + 2 * k, facets[t][k]);
            }
        }
        // A box given in the plan is taken as it stands, even if vertices lie outside it. It also
        // feeds the model's bounds and the splits of the tree below.
        const LevelSegmentBox b = s.box ? *s.box : bounds_of(s);
        boxes.push_back(b);
        const uint32_t e = layout.boxes + box::size * i;
        put_u16(image, e + box::x1, static_cast<uint16_t>(b.x1));
        put_u16(image, e + box::y1, static_cast<uint16_t>(b.y1));
        put_u16(image, e + box::z1, static_cast<uint16_t>(b.z1));
        put_u16(image, e + box::x2, static_cast<uint16_t>(b.x2));
        put_u16(image, e + box::y2, static_cast<uint16_t>(b.y2));
        put_u16(image, e + box::z2, static_cast<uint16_t>(b.z2));
        // All bits set: each segment sees every other, and itself. The spare bits past the last
        // segment are set too.
        for (uint32_t k = 0; k < row_bytes; ++k) {
            put_u8(image, layout.visibility + row_bytes * i + k, 0xFF);
        }
    }
    // The whole model's bounds, as the stored model holds them: the union of its
    // segments' boxes (objects that leave them by more than a margin stop moving).
    if (!boxes.empty()) {
        // Starting from a real box keeps made-up limits out of the result. A model without
        // segments skips this and keeps zero bounds.
        LevelSegmentBox all = boxes.front();
        for (const LevelSegmentBox& b : boxes) {
            all = {std::min(all.x1, b.x1), std::min(all.y1, b.y1), std::min(all.z1, b.z1),
                   std::max(all.x2, b.x2), std::max(all.y2, b.y2), std::max(all.z2, b.z2)};
        }
        // The model's bounds go low then high for each axis, unlike LevelSegmentBox, which lists
        // three lows and then three highs.
        const int16_t ordered[] = {all.x1, all.x2, all.y1, all.y2, all.z1, all.z2};
        for (uint32_t k = 0; k < 6; ++k) {
            put_u16(image, lm::bounds + 2 * k, static_cast<uint16_t>(ordered[k]));
        }
    }
    // A chain: node i splits segment i off the range [i, n - 1] along x.
    for (uint32_t i = 0; i + 1 < n; ++i) {
        // 0xFFFF stands for no further node on that side. With three segments, node 0 has node 1
        // on its high side and splits at segment 1's low x; node 1 splits at segment 2's low x and
        // has 0xFFFF on both sides.
        const uint32_t e = layout.bsp_node(i);
        put_u16(image, e + bsp::low, 0xFFFF);
        put_u16(image, e + bsp::high, i + 2 < n ? static_cast<uint16_t>(i + 1) : 0xFFFF);
        put_u8(image, e + bsp::axis, 0);
        // Stored in one byte, so the chain can name segments up to 255.
        put_u8(image, e + bsp::split_segment, static_cast<uint8_t>(i + 1));
        put_u16(image, e + bsp::split, static_cast<uint16_t>(boxes[i + 1].x1));
    }
    if (layout_out != nullptr) {
        *layout_out = layout;
    }
    return image;
}

// A flat square with one corner at (x, z), reaching `size` along both axes; x + size and z + size
// must fit in 16 bits or the casts wrap. With size 10 the first triangle's edges are (10, 0, 10)
// and (10, 0, 0), whose cross product is (0, 100, 0), so it faces up.
LevelBatch floor_batch(int16_t x, int16_t z, int16_t size, int16_t y, uint8_t texture, uint32_t flags) {
    LevelBatch b;
    const auto s = static_cast<int16_t>(x + size);
    const auto t = static_cast<int16_t>(z + size);
    b.vertices = {{x, y, z}, {s, y, z}, {s, y, t}, {x, y, t}};
    // (p1 - p0) x (p2 - p0) points up for corners taken clockwise seen from above.
    b.triangles = {{{0, 2, 1}}, {{0, 3, 2}}};
    b.texture = texture;
    b.flags = flags;
    return b;
}

// The log pointer and the flag are shared by the whole program, so just one TrackTest may be alive
// at a time: the end of one clears them for any other.
TrackTest::TrackTest() {
    game_test::active_log = &log_;
    faking_minimap_init = true;
}

TrackTest::~TrackTest() {
    // Without this, later calls would still be recorded, into a log that is gone.
    faking_minimap_init = false;
    game_test::active_log = nullptr;
}

uint32_t TrackTest::load(const LevelModelPlan& plan) { return load_models({build_level_model(plan)}, 0); }

// Takes plain images and packs each as a compressed entry; load_entries takes entries that are
// already in their stored form. The index picks which of them becomes the current level.
uint32_t TrackTest::load_models(const std::vector<Bytes>& images, int32_t index) {
    std::vector<Bytes> entries;
    for (const Bytes& image : images) {
        entries.push_back(compressed_entry(image));
    }
    return load_entries(entries, index);
}

uint32_t TrackTest::load_entries(const std::vector<Bytes>& entries, int32_t index) {
    // Cleared before the load, so that afterwards the log tells about this load and not an earlier
    // one.
    log_.calls.clear();
    load_track(rdram(), ctx(), entries, index);
    return model();
}

void write_collision_thresholds(uint8_t* rdram, const CollisionThresholds& t) {
    RomData(rdram)
        .f32(game::data::collision_cross_new, t.cross_new)
        .f32(game::data::collision_cross_old, t.cross_old)
        .f32(game::data::collision_walkable, t.walkable)
        .f32(game::data::collision_steep, t.steep)
        .f32(game::data::collision_push_out, t.push_out);
}

TextureRomPlan level_textures() {
    TextureRomPlan plan;
    for (uint8_t i = 0; i < level_texture_count; ++i) {
        TexturePlan texture;
        // Texture i is 8 + i wide, so a test can tell by its width which texture the game picked.
        texture.width = static_cast<uint8_t>(8 + i);
        plan.textures_3d.push_back(build_texture(texture));
    }
    return plan;
}

// The order matters: the ROM must be installed before the assets are brought up from it, and the
// textures must be initialised before generate_track loads a level that uses them.
void load_track(uint8_t* rdram, recomp_context* ctx, const std::vector<Bytes>& entries, int32_t index,
                const CollisionThresholds& thresholds) {
    GameRomBuilder rom;
    rom.offset_table(game::data::level_model_offsets_section, game::data::level_models_section, entries);
    add_texture_sections(rom, level_textures()).install();
    bring_up_assets(rdram, ctx);
    recomp::call(tex_init_textures, rdram, ctx);
    // Written ahead of generate_track, so that whatever it works out for collision already sees
    // these values.
    write_collision_thresholds(rdram, thresholds);
    recomp::call(generate_track, rdram, ctx, index);
}

// Builds side x side segments, each of cells x cells squares 16 units wide. Heights come from one
// grid for the whole level, so segments that meet share the same edge points and leave no gap.
// Coordinates are 16-bit, which limits side * cells to 2047.
LevelModelPlan terrain_level(uint32_t seed, int side, int cells) {
    constexpr int16_t cell = 16;
    std::mt19937 rng(seed);
    const int points = side * cells + 1;
    // A row of squares has one more point than squares: side 2 and cells 4 give 9 points a row and
    // 81 heights.
    std::vector<int16_t> height(static_cast<size_t>(points) * points);
    for (auto& h : height) {
        // The remainder is 0 to 24, so heights run from -12 to 12. The raw generator is used
        // without a distribution, which makes a seed give the same terrain with any standard
        // library.
        h = static_cast<int16_t>(static_cast<int>(rng() % 25) - 12);
    }
    // Stored row by row along x: with 9 points a row, h(3, 2) is element 2 * 9 + 3 = 21.
    const auto h = [&](int i, int j) { return height[static_cast<size_t>(j) * points + i]; };
    LevelModelPlan plan;
    plan.textures = {{1, 0}};
    for (int sj = 0; sj < side; ++sj) {
        for (int si = 0; si < side; ++si) {
            LevelSegmentPlan s;
            // Batches of two cells: 6 vertices, 4 triangles.
            for (int j = 0; j < cells; ++j) {
                for (int i = 0; i < cells; i += 2) {
                    LevelBatch b;
                    b.texture = 0;
                    const int gi = si * cells + i, gj = sj * cells + j;
                    for (int dj = 0; dj < 2; ++dj) {
                        // The second test stops at the level's last point. If the number of
                        // squares is odd, the batch at that edge gets 2 points a row, and so 4
                        // vertices and 2 triangles.
                        for (int di = 0; di < 3 && gi + di <= side * cells; ++di) {
                            b.vertices.push_back({static_cast<int16_t>((gi + di) * cell), h(gi + di, gj + dj),
                                                  static_cast<int16_t>((gj + dj) * cell)});
                        }
                    }
                    // The vertices lie in two rows, near then far, so a point's neighbour in the
                    // far row is `row` further on.
                    const uint8_t row = static_cast<uint8_t>(b.vertices.size() / 2);
                    for (uint8_t di = 0; di + 1 < row; ++di) {
                        // With 3 points a row the first square has a 0, c 1, d 3 and e 4, giving
                        // triangles {0, 3, 4} and {0, 4, 1}. Both are wound to face up, like those
                        // of floor_batch.
                        const uint8_t a = di, c = static_cast<uint8_t>(di + 1), d = static_cast<uint8_t>(row + di),
                                      e = static_cast<uint8_t>(row + di + 1);
                        b.triangles.push_back({{a, d, e}});
                        b.triangles.push_back({{a, e, c}});
                    }
                    s.batches.push_back(b);
                }
            }
            plan.segments.push_back(s);
        }
    }
    return plan;
}

// Writes four spheres' start points, end points and radii: 12 bytes a point, 4 bytes a radius.
// Each starts at a height of 5 to 30 and ends between -30 and 5, so most moves cross the height
// range of terrain_level.
void write_random_sphere_moves(uint8_t* rdram, std::mt19937& rng, int side, int cells, uint32_t olds, uint32_t news,
                               uint32_t radii) {
    const auto uniform = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); };
    // The 16 must match the cell size in terrain_level. The level has to be at least 40 units wide
    // for the ranges below to be valid, which takes 3 squares.
    const float extent = static_cast<float>(side * cells * 16);
    // The 20 units of margin cover the furthest a centre can stray: 8 for its offset within the
    // group and 10 for its move, so each end point stays at least 2 units inside the level.
    const float cx = uniform(20.0f, extent - 20.0f), cz = uniform(20.0f, extent - 20.0f);
    for (uint32_t i = 0; i < 4; ++i) {
        const float x = cx + uniform(-8.0f, 8.0f), z = cz + uniform(-8.0f, 8.0f);
        const float from[3] = {x, uniform(5.0f, 30.0f), z};
        // Values in a braced list are worked out from left to right, so the draws come in a fixed
        // order. As arguments of a function call they would not.
        const float to[3] = {x + uniform(-10.0f, 10.0f), uniform(-30.0f, 5.0f), z + uniform(-10.0f, 10.0f)};
        for (uint32_t k = 0; k < 3; ++k) {
            recomp::write_f32(rdram, olds + 12 * i + 4 * k, from[k]);
            recomp::write_f32(rdram, news + 12 * i + 4 * k, to[k]);
        }
        recomp::write_f32(rdram, radii + 4 * i, uniform(1.0f, 6.0f));
    }
}

// Lists, without any test of position, what a collision search may return: for each segment an
// entry of its own, followed by the facets of its triangles that can collide in this mode. It
// reads the level as loaded in game memory, so a load must come first.
int32_t brute_force_candidates(uint8_t* rdram, uint32_t list, uint32_t surfaces, int32_t mode) {
    namespace lm = game::records::level_model;
    const uint32_t model = recomp::read_u32(rdram, game::data::current_level_model);
    const uint32_t textures = recomp::read_u32(rdram, model + lm::textures);
    int32_t n = 0;
    for (int32_t i = 0; i < recomp::read_s16(rdram, model + lm::segment_count); ++i) {
        const uint32_t s = recomp::read_u32(rdram, model + lm::segments) + seg::size * static_cast<uint32_t>(i);
        // The top bit is cleared on a segment's entry, while facet addresses are stored as read: a
        // segment at 0x80123450 is listed as 0x00123450. No surface byte is written for this
        // entry.
        recomp::write_u32(rdram, list + 4 * static_cast<uint32_t>(n++), s & 0x7FFFFFFF);
        const uint32_t batches = recomp::read_u32(rdram, s + seg::batches);
        const uint32_t triangles = recomp::read_u32(rdram, s + seg::triangles);
        for (int32_t b = 0; b < recomp::read_s16(rdram, s + seg::batch_count); ++b) {
            const uint32_t at = batches + batch::size * static_cast<uint32_t>(b);
            const uint32_t flags = recomp::read_u32(rdram, at + batch::flags);
            const uint8_t texture = recomp::read_u8(rdram, at + batch::texture);
            // An untextured batch has no row in the texture table, so looking one up would read
            // past it; it counts as surface 0.
            const int8_t surface = texture == batch::untextured
                                       ? 0
                                       : recomp::read_s8(rdram, textures + tex::size * texture + tex::surface);
            // Mode 0 drops the least: batches without collision and surface 11. Other modes also
            // drop surface 18; mode 2 adds surface 17 to that, and mode -1 adds hidden batches.
            if ((flags & batch::flag_no_collision) || (mode == -1 && (flags & batch::flag_hidden)) || surface == 11 ||
                (mode != 0 && surface == 18) || (mode == 2 && surface == 17)) {
                continue;
            }
            // The range ends at the next record's first triangle, which for the last batch is the
            // closing record. An empty batch has equal numbers and adds nothing.
            for (int32_t t = recomp::read_s16(rdram, at + batch::first_triangle);
                 t < recomp::read_s16(rdram, at + batch::size + batch::first_triangle); ++t) {
                if (recomp::read_u8(rdram, triangles + tri::size * static_cast<uint32_t>(t)) & tri::no_collision) {
                    continue;
                }
                // The same index is used in both arrays, so this byte must be written before n
                // moves on.
                recomp::write_s8(rdram, surfaces + static_cast<uint32_t>(n), surface);
                recomp::write_u32(rdram, list + 4 * static_cast<uint32_t>(n++),
                                  recomp::read_u32(rdram, s + seg::facets) + fac::size * static_cast<uint32_t>(t));
            }
        }
    }
    // Segment entries are counted too: one segment with two colliding triangles gives 3.
    return n;
}

} // namespace test_support
