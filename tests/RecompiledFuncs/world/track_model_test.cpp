// The level model loader: which model loads, textures and colour tags, the shrink of
// the block, colour markers, face and edge planes, grid masks and water lists, and the
// refusal of damaged models.
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "recomp/memory.h"
#include "recompiled_funcs.h"
#include "test_support/level_model_builder.h"

namespace {

using namespace test_support;
namespace lm = game::records::level_model;
namespace seg = game::records::level_segment;
namespace batch = game::records::triangle_batch;
namespace fac = game::records::collision_facet;
namespace plane = game::records::collision_plane;
namespace vtx = game::records::vertex;
namespace tri = game::records::triangle;

LevelModelPlan level_of(int segments) {
    LevelModelPlan plan;
    for (int i = 0; i < segments; ++i) {
        LevelSegmentPlan s;
        s.batches.push_back(floor_batch(static_cast<int16_t>(200 * i), 0, 100, 0));
        plan.segments.push_back(s);
    }
    return plan;
}

class TrackModelTest : public TrackTest {
protected:
    int32_t segments() const { return recomp::read_s16(rdram(), model() + lm::segment_count); }
    uint32_t batch_address(int32_t s, int32_t b) const {
        return recomp::read_u32(rdram(), segment(s) + seg::batches) + batch::size * static_cast<uint32_t>(b);
    }
    uint16_t edge(int32_t s, int32_t t, uint32_t k) const {
        return recomp::read_u16(rdram(), recomp::read_u32(rdram(), segment(s) + seg::facets) +
                                             fac::size * static_cast<uint32_t>(t) + fac::edges + 2 * k);
    }
    std::vector<float> plane_at(int32_t s, uint32_t index) const {
        const uint32_t p = recomp::read_u32(rdram(), segment(s) + seg::planes) + plane::size * index;
        return {recomp::read_f32(rdram(), p), recomp::read_f32(rdram(), p + 4), recomp::read_f32(rdram(), p + 8),
                recomp::read_f32(rdram(), p + 12)};
    }
    uint32_t plane_bytes(int32_t s) const {
        return recomp::read_u32(rdram(), segment(s) + seg::water_list) -
               recomp::read_u32(rdram(), segment(s) + seg::planes);
    }
    uint16_t mask(int32_t s, int32_t t) const {
        return recomp::read_u16(rdram(), recomp::read_u32(rdram(), segment(s) + seg::grid_masks) + 2 * t);
    }
};

TEST_F(TrackModelTest, AnIndexWithoutAStoredModelLoadsModelZero) {
    const std::vector<Bytes> models = {build_level_model(level_of(1)), build_level_model(level_of(2)),
                                       build_level_model(level_of(3))};
    const struct {
        int32_t index;
        int32_t segments;
    } cases[] = {{0, 1}, {2, 3}, {3, 1}, {-1, 1}, {0x7FFF, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE("index " + std::to_string(c.index));
        load_models(models, c.index);
        ASSERT_NE(model(), 0u);
        EXPECT_EQ(model(), recomp::read_u32(rdram(), game::data::level_model_block));
        EXPECT_EQ(segments(), c.segments);
    }
}

TEST_F(TrackModelTest, TexturesLoadFromTheSecondBankBetweenTheTwoColourTags) {
    LevelModelPlan plan = level_of(1);
    plan.textures = {{0x0002, 0}, {0x0001, 4}};
    plan.minimap_sprite = 7;
    load(plan);
    const std::vector<game_test::Call> expected = {{"minimap_init", {model()}}};
    EXPECT_EQ(log_.calls, expected);
    const uint32_t list = recomp::read_u32(rdram(), model() + lm::textures);
    const uint32_t first = recomp::read_u32(rdram(), list);
    const uint32_t second = recomp::read_u32(rdram(), list + 8);
    EXPECT_EQ(first, call<uint32_t>(get_cached_texture_by_slot, 0));
    EXPECT_EQ(second, call<uint32_t>(get_cached_texture_by_slot, 1));
    EXPECT_EQ(call<int32_t>(tex_cache_asset_id, 0), 0x8002);
    EXPECT_EQ(call<int32_t>(tex_cache_asset_id, 1), 0x8001);
    EXPECT_EQ(recomp::read_u8(rdram(), first + game::records::texture_header::width), 10);
    EXPECT_EQ(recomp::read_s8(rdram(), list + 8 + 7), 4);
    // Both blocks carry the loading tag; the default tag is back afterwards.
    EXPECT_EQ(call<int32_t>(get_memory_colour_tag_count, game::data::level_texture_loading_tag), 2);
    EXPECT_EQ(recomp::read_u32(rdram(), game::data::texture_colour_tag), game::data::level_texture_default_tag);
}

TEST_F(TrackModelTest, TheBlockShrinksInPlaceToTheGeneratedSize) {
    load(level_of(2));
    const uint32_t block = recomp::read_u32(rdram(), game::data::level_model_block);
    EXPECT_EQ(model(), block);
    // The generated data ends after segment 1's water list; the pool's best fit puts a
    // small block in the hole the shrink left right behind it.
    const uint32_t used_end = recomp::read_u32(rdram(), segment(1) + seg::water_list);
    const uint32_t next = call<uint32_t>(mempool_alloc_safe, 16, 0xFFFFFFFFu);
    EXPECT_EQ(next, (used_end + 15) & ~15u);
    EXPECT_LT(next - block, game::data::level_model_block_size);
}

TEST_F(TrackModelTest, ColourMarkersBecomeGreyWithTheirBlueAsAlpha) {
    LevelModelPlan plan = level_of(1);
    LevelBatch& marked = plan.segments[0].batches[0];
    marked.vertices[0].red = 1, marked.vertices[0].green = 1, marked.vertices[0].blue = 200;
    marked.vertices[1].red = 1, marked.vertices[1].green = 2, marked.vertices[1].blue = 50;
    plan.segments[0].batches.push_back(floor_batch(0, 0, 100, 40));
    plan.segments[0].batches[1].vertices[0].red = 1;
    load(plan);
    const uint32_t vertices = recomp::read_u32(rdram(), segment(0) + seg::vertices);
    const auto colour = [&](uint32_t v) {
        std::vector<int> out;
        for (const uint32_t c : {vtx::red, vtx::green, vtx::blue, vtx::alpha}) {
            out.push_back(recomp::read_u8(rdram(), vertices + vtx::size * v + c));
        }
        return out;
    };
    EXPECT_EQ(colour(0), (std::vector<int>{128, 128, 128, 200}));
    EXPECT_EQ(colour(1), (std::vector<int>{1, 2, 50, 255}));
    EXPECT_EQ(colour(4), (std::vector<int>{1, 255, 255, 255}));
    EXPECT_NE(recomp::read_u32(rdram(), batch_address(0, 0) + batch::flags) & batch::flag_marker_alpha, 0u);
    EXPECT_EQ(recomp::read_u32(rdram(), batch_address(0, 1) + batch::flags) & batch::flag_marker_alpha, 0u);
}

TEST_F(TrackModelTest, NeighboursShareOneEdgePlaneAndBordersStandOnTheFace) {
    load(level_of(1));
    // Two face planes (0, 1), then triangle 0's three edges (2-4), then triangle 1's
    // two border edges (5, 6); the shared diagonal is triangle 0's edge 0.
    EXPECT_EQ(plane_bytes(0), 7 * plane::size);
    EXPECT_EQ(plane_at(0, 0), (std::vector<float>{0, 1, 0, -0.0f}));
    EXPECT_EQ(edge(0, 0, 0), 2);
    EXPECT_EQ(edge(0, 1, 2), 2 | fac::negate);
    EXPECT_EQ(edge(0, 0, 1), 3);
    EXPECT_EQ(edge(0, 1, 0), 5);
    EXPECT_EQ(edge(0, 1, 1), 6);
    const float r = 1.0f / std::sqrt(2.0f);
    const std::vector<float> diagonal = plane_at(0, 2);
    EXPECT_FLOAT_EQ(diagonal[0], -r);
    EXPECT_FLOAT_EQ(diagonal[2], r);
    // Triangle 0's edge 1 runs along x = 100: the plane faces out of the triangle.
    EXPECT_EQ(plane_at(0, 3), (std::vector<float>{1, 0, 0, -100}));
}

TEST_F(TrackModelTest, TrianglesWithoutCollisionGetNoPlanesAndMaskZero) {
    LevelModelPlan plan = level_of(1);
    LevelBatch extra = floor_batch(0, 0, 50, 10);
    extra.triangles[0].flags = tri::no_collision;
    plan.segments[0].batches.insert(plan.segments[0].batches.begin(), extra);
    // Triangle 0 has no collision; triangles 1-3 own face planes 0-2.
    std::vector<std::array<uint16_t, 4>> facets = {{0, 0, 0, 0}, {0, 0, 0, 0}, {1, 1, 1, 1}, {2, 2, 2, 2}};
    plan.segments[0].facets = facets;
    load(plan);
    EXPECT_EQ(mask(0, 0), 0);
    EXPECT_NE(mask(0, 1), 0);
    EXPECT_EQ(plane_at(0, 0)[1], 1.0f);
    EXPECT_EQ(plane_at(0, 1)[3], -0.0f); // the floor at y = 0 follows at once
    EXPECT_EQ(plane_at(0, 0)[3], -10.0f);
    EXPECT_EQ(plane_bytes(0), (3 + 9) * plane::size);
}

TEST_F(TrackModelTest, WithTheEdgePlanesOffOnlyFacePlanesAreMadeAndFacetsKeepTheirEntries) {
    recomp::write_s32(rdram(), game::data::edge_planes_off, 1);
    load(level_of(1));
    EXPECT_EQ(plane_bytes(0), 2 * plane::size);
    EXPECT_EQ(edge(0, 0, 0), 1);
    EXPECT_EQ(edge(0, 0, 1), 0);
    EXPECT_EQ(edge(0, 1, 2), 0);
}

TEST_F(TrackModelTest, GridMasksCoverTheColumnsATriangleSpans) {
    LevelModelPlan plan;
    LevelSegmentPlan s;
    s.box = LevelSegmentBox{0, 0, 0, 79, 10, 79}; // columns 10 wide
    s.batches.push_back(floor_batch(0, 0, 79, 0));
    s.batches.push_back(floor_batch(25, 55, 9, 5));
    plan.segments.push_back(s);
    load(plan);
    EXPECT_EQ(mask(0, 0), 0xFFFF);
    EXPECT_EQ(mask(0, 2), 0x600C); // x 25-34: columns 2 and 3; z 55-64: columns 5 and 6
}

TEST_F(TrackModelTest, WaterBatchesAreListedWithTheHighestFirstVertex) {
    LevelModelPlan plan = level_of(2);
    plan.segments[0].batches.push_back(floor_batch(0, 0, 100, 30, 255, batch::flag_water));
    plan.segments[0].batches.push_back(floor_batch(0, 0, 100, -20, 255, 0));
    plan.segments[0].batches.push_back(floor_batch(0, 0, 100, 45, 255, batch::flag_water));
    load(plan);
    EXPECT_EQ(recomp::read_s16(rdram(), segment(0) + seg::water_count), 2);
    const uint32_t list = recomp::read_u32(rdram(), segment(0) + seg::water_list);
    EXPECT_EQ(recomp::read_s16(rdram(), list), 1);
    EXPECT_EQ(recomp::read_s16(rdram(), list + 2), 3);
    EXPECT_EQ(recomp::read_s16(rdram(), segment(0) + seg::water_height), 45);
    EXPECT_EQ(recomp::read_s16(rdram(), segment(1) + seg::water_count), 0);
    EXPECT_EQ(recomp::read_s16(rdram(), segment(1) + seg::water_height), -10000);
}

// A damaged model 1 is refused before anything is written from it; model 0 loads.
TEST_F(TrackModelTest, DamagedModelsAreRefusedAndModelZeroLoads) {
    LevelModelLayout at;
    const Bytes good = build_level_model(level_of(2), &at);
    const struct {
        const char* what;
        std::function<void(Bytes&)> damage;
    } cases[] = {
        {"segment offset past the end", [&](Bytes& m) { put_u32(m, lm::segments, at.size); }},
        {"vertex offset past the end", [&](Bytes& m) { put_u32(m, at.segment_record(1) + seg::vertices, at.size); }},
        {"visibility row past the end",
         [&](Bytes& m) { put_u16(m, at.segment_record(0) + seg::visibility_row, 0x7FFF); }},
        {"33-vertex batch", [&](Bytes& m) { put_u16(m, at.batch(0, 1) + batch::first_vertex, 33); }},
        {"17-triangle batch", [&](Bytes& m) { put_u16(m, at.batch(0, 1) + batch::first_triangle, 17); }},
        {"batch past the triangle count", [&](Bytes& m) { put_u16(m, at.segment_record(0) + seg::triangle_count, 1); }},
        {"128 segments", [&](Bytes& m) { put_u16(m, lm::segment_count, 128); }},
        {"no segments", [&](Bytes& m) { put_u16(m, lm::segment_count, 0); }},
        {"texture index past the list", [&](Bytes& m) { put_u8(m, at.batch(0, 0) + batch::texture, 0); }},
        {"vertex index past the batch", [&](Bytes& m) { put_u8(m, at.segment[0].triangles + 1, 4); }},
        {"face plane index past the planes", [&](Bytes& m) { put_u16(m, at.facet(1, 1), 2); }},
        {"BSP split outside its range", [&](Bytes& m) { put_u8(m, at.bsp_node(0) + 5, 2); }},
        {"BSP child past the end", [&](Bytes& m) { put_u16(m, at.bsp_node(0) + 2, 0x7000); }},
        {"stored size past the inflated bytes", [&](Bytes& m) { put_u32(m, lm::stored_size, at.size + 16); }},
        {"generated data past the block",
         [&](Bytes& m) {
             m.resize(game::data::level_model_block_size - 16);
             put_u32(m, lm::stored_size, static_cast<uint32_t>(m.size()));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes damaged = good;
        c.damage(damaged);
        load_models({build_level_model(level_of(3)), damaged}, 1);
        EXPECT_EQ(segments(), 3);
    }
    // Entries that cannot be inflated into the block.
    const std::vector<std::pair<const char*, Bytes>> entries = {
        {"oversized inflate", compressed_entry(Bytes(game::data::level_model_block_size + 1, 0))},
        {"not a deflate stream", Bytes{0x10, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}},
    };
    for (const auto& [what, entry] : entries) {
        SCOPED_TRACE(what);
        load_entries({compressed_entry(build_level_model(level_of(3))), entry}, 1);
        EXPECT_EQ(segments(), 3);
    }
}

TEST_F(TrackModelTest, ARefusedModelZeroEndsTheGame) {
    Bytes bad = build_level_model(level_of(1));
    put_u16(bad, lm::segment_count, 0);
    EXPECT_EXIT(load_models({bad}, 0), testing::ExitedWithCode(1), "level model could not be loaded");
}

TEST_F(TrackModelTest, TrackMakeAbsoluteWalksBothLinks) {
    // Offsets from `base`: node 0 links down to node 1 (+0x10) and on to node 2 (+0x20),
    // which links down to node 3 (+0x30).
    const uint32_t base = 0x80300000;
    const std::vector<std::pair<uint32_t, uint32_t>> words = {{0x04, 0x10}, {0x08, 0x20}, {0x24, 0x30}};
    for (uint32_t i = 0; i < 0x40; i += 4) {
        recomp::write_u32(rdram(), base + i, 0);
    }
    for (const auto& [at, offset] : words) {
        recomp::write_u32(rdram(), base + at, offset);
    }
    call(trackMakeAbsolute, base, base);
    for (const auto& [at, offset] : words) {
        EXPECT_EQ(recomp::read_u32(rdram(), base + at), base + offset) << "word " << at;
    }
    EXPECT_EQ(recomp::read_u32(rdram(), base + 0x14), 0u);
}

} // namespace
