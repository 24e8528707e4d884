// The water queries: the surfaces under a point, the water a body floats on, an
// object's water height, the animated surface at a point and under a rectangle.
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "recomp/memory.h"
#include "recompiled_funcs.h"
#include "test_support/water_level_builder.h"

namespace {

using namespace test_support;
using namespace game::data;
namespace hit = game::records::surface_hit;
namespace ws = game::records::wave_settings;
namespace obj = game::records::object;

// Checks the routines that answer where the water is, for a point, a floating body, an object or a
// rectangle. gather fills the game's surface table and pointer list from a loaded level, and
// float_on then picks a water from that table, so it depends on whatever was gathered last; table
// writes the same state by hand to test the choice alone. The animated queries read the wave
// tables instead, which raise_vertex sets so that a single vertex stands up. That helper must
// follow load_water, since it writes through the table pointers the load leaves behind.
class WaterQueriesTest : public WaterTest {
protected:
    // One small block receives the results: the list pointer, the height and the three floats of
    // the normal lie side by side, and the test object starts clear of them at +0x40.
    static constexpr uint32_t out = 0x80360000; // list word, height, normal, object
    static constexpr uint32_t height_out = out + 4, normal_out = out + 8, object_at = out + 0x40;

    int32_t gather(int32_t segment, float x, float z) {
        return call<int32_t>(get_level_segment_waves, segment, x, z, out);
    }
    struct Hit {
        float height;
        int8_t type;
    };
    // Reads through the pointer list rather than the table, because the pointers carry the sorted
    // order.
    std::vector<Hit> sorted() const {
        std::vector<Hit> hits;
        for (int32_t i = 0; i < recomp::read_s8(rdram(), surface_hit_count); ++i) {
            const uint32_t h = u32(surface_hit_list + 4 * static_cast<uint32_t>(i));
            hits.push_back({f32(h + hit::height), recomp::read_s8(rdram(), h + hit::type)});
        }
        return hits;
    }
    std::vector<float> normal() const { return {f32(normal_out), f32(normal_out + 4), f32(normal_out + 8)}; }

    // The surface table as a gathering would leave it, highest first.
    void table(const std::vector<std::pair<float, int8_t>>& hits, const std::vector<float>& normal_y = {}) {
        // Nothing is sorted here, so callers must list the hits from the highest down. Normals
        // without a given y point straight up.
        for (size_t i = 0; i < hits.size(); ++i) {
            const uint32_t h = surface_hits + hit::size * static_cast<uint32_t>(i);
            recomp::write_f32(rdram(), h + hit::height, hits[i].first);
            recomp::write_f32(rdram(), h + hit::normal, 0.0f);
            recomp::write_f32(rdram(), h + hit::normal + 4, i < normal_y.size() ? normal_y[i] : 1.0f);
            recomp::write_f32(rdram(), h + hit::normal + 8, 0.0f);
            recomp::write_s8(rdram(), h + hit::type, hits[i].second);
            recomp::write_u32(rdram(), surface_hit_list + 4 * static_cast<uint32_t>(i), h);
        }
        recomp::write_s8(rdram(), surface_hit_count, static_cast<int8_t>(hits.size()));
    }
    int32_t float_on(float y) { return call<int32_t>(get_wave_properties, y, height_out, normal_out); }

    // Block 0's vertex (c, r) given a height of `h` through the sine and phase tables,
    // every other vertex 0; no shore flattening.
    void raise_vertex(int32_t c, int32_t r, float h) {
        // The phase table is square with e entries to a side and repeats nothing within one block,
        // so entry r * e + c belongs to vertex (c, r).
        const int32_t e = setting(ws::phase_table_size);
        for (int32_t i = 0; i < e * e; ++i) {
            recomp::write_u32(rdram(), u32(wave_phase_table) + 4 * static_cast<uint32_t>(i), 0);
        }
        // The word holds two phase indices, both 1 here, while the other entries point both at
        // sine[0], which is 0.
        recomp::write_u32(rdram(), u32(wave_phase_table) + 4 * static_cast<uint32_t>(r * e + c), 0x00010001);
        recomp::write_f32(rdram(), u32(wave_sine_table), 0.0f);
        // A vertex adds up its two sines, so h / 2 counted twice gives h at a wave power of 1.
        recomp::write_f32(rdram(), u32(wave_sine_table) + 4, h / 2.0f);
        // The map covers the depth grid of all blocks, and 255 leaves the waves at full height
        // throughout.
        const int32_t size = s32(wave_depth_grid_size) * s32(wave_block_count);
        for (int32_t i = 0; i < size; ++i) {
            recomp::write_u8(rdram(), u32(wave_depth_map) + static_cast<uint32_t>(i), 255);
        }
    }
};

TEST_F(WaterQueriesTest, SurfacesUnderAPointComeHighestFirstWithTheSegmentsWater) {
    std::vector<WaterBlockPlan> blocks = water_grid(2, 1, 64);
    blocks[1].water = false;
    blocks[1].floor_y = 7;
    load_water(water_level(blocks, 64), WaveHeaderPlan{});
    // With no power the wave surface lies exactly at the water height, so the checks below can
    // compare floats for equality.
    recomp::write_f32(rdram(), wave_settings + ws::wave_power, 0.0f);
    EXPECT_EQ(gather(0, 20.0f, 30.0f), 3);
    EXPECT_EQ(u32(out), surface_hit_list);
    const std::vector<Hit> hits = sorted();
    ASSERT_EQ(hits.size(), 3u);
    // The track's water triangle, the segment's wave surface (flat with no power), the floor.
    EXPECT_EQ(hits[0].height, 0.0f);
    EXPECT_EQ(hits[0].type, 11);
    EXPECT_EQ(hits[1].height, 0.0f);
    EXPECT_EQ(hits[1].type, 14);
    EXPECT_EQ(hits[2].height, -40.0f);
    EXPECT_EQ(hits[2].type, 0);

    // Over plain ground: the floor and the segment's entry without water.
    EXPECT_EQ(gather(1, 90.0f, 30.0f), 2);
    EXPECT_EQ(sorted()[0].height, 7.0f);
    // A segment without water still gets its entry, with -10000 as a height far below any floor in
    // this level.
    EXPECT_EQ(sorted()[1].height, -10000.0f);
    EXPECT_EQ(sorted()[1].type, 14);
    EXPECT_EQ(float_on(10.0f), 0);
    // The normal is set to straight up even though no water was found.
    EXPECT_EQ(normal(), (std::vector<float>{0.0f, 1.0f, 0.0f}));

    // No segment there, or no caller segment.
    EXPECT_EQ(gather(0, 500.0f, 30.0f), 0);
    // The list pointer is cleared along with the count, so a caller does not go on with the
    // previous list.
    EXPECT_EQ(u32(out), 0u);
    // The point is still found in segment 1, but without a caller segment the water entry is left
    // out and the floor alone remains.
    EXPECT_EQ(gather(-1, 90.0f, 30.0f), 1);
}

TEST_F(WaterQueriesTest, TheTableStopsAtTwentyAndTheSegmentEntryWaitsForRoom) {
    // Floors plus the water batch: 19, 20 and 25 triangles under the point.
    for (const int batches : {18, 19, 24}) {
        SCOPED_TRACE(batches);
        LevelModelPlan plan;
        plan.textures = {{0, 0}, {1, 11}};
        LevelSegmentPlan s;
        for (int i = 0; i < batches; ++i) {
            // Floors go down by 2 each, so their heights all differ and the order can be checked.
            s.batches.push_back(floor_batch(0, 0, 64, static_cast<int16_t>(-2 * i), 0));
        }
        s.batches.push_back(floor_batch(0, 0, 64, 10, water_surface_texture, wave_water_flags));
        s.water_waves = 1;
        plan.segments.push_back(s);
        load_water(plan, WaveHeaderPlan{});
        // Past the table, the pointer list starts: it must hold 20 entries.
        EXPECT_EQ(gather(0, 20.0f, 30.0f), 20);
        const std::vector<Hit> hits = sorted();
        ASSERT_EQ(hits.size(), 20u);
        for (uint32_t i = 0; i < 20; ++i) {
            // A twenty-first record would land on the pointer list that follows the table, so each
            // pointer has to lead back into the table itself.
            const uint32_t h = u32(surface_hit_list + 4 * i);
            EXPECT_GE(h, surface_hits);
            EXPECT_LT(h, surface_hit_list);
        }
        int segment_entries = 0;
        for (const Hit& h : hits) {
            segment_entries += h.type == 14 ? 1 : 0;
        }
        // 18 floors and the water batch make 19, which leaves one place for the segment's entry.
        // With 20 or 25 triangles the table is already full.
        EXPECT_EQ(segment_entries, batches == 18 ? 1 : 0);
        for (size_t i = 1; i < hits.size(); ++i) {
            EXPECT_GE(hits[i - 1].height, hits[i].height);
        }
    }
}

TEST_F(WaterQueriesTest, ABodyFloatsOnTheLowestWaterWithinReach) {
    load_water(water_level(water_grid(1, 1, 64), 64), WaveHeaderPlan{});
    struct Case {
        const char* name;
        std::vector<std::pair<float, int8_t>> hits;
        std::vector<float> normal_y;
        float y;
        int32_t type;
        float height;
    };
    // Reach below the body ends between 24 and 26. A normal with y 0.4 is passed over when flatter
    // water lies below, but is still taken when it is the only water. In the road cases the lower
    // water is 30 or 20 under the body, so it is out of reach in one and chosen in the other, and
    // the water at +40 is not used in either. The segment's entry counts by its height alone, even
    // at -10000.
    const Case cases[] = {
        {"24 above the only water", {{0.0f, 11}}, {}, 24.0f, 11, 0.0f},
        {"26 above the only water", {{0.0f, 11}}, {}, 26.0f, 0, 0.0f},
        {"steep upper, flat lower", {{10.0f, 11}, {0.0f, 14}}, {0.4f, 1.0f}, 5.0f, 14, 0.0f},
        {"steep only", {{10.0f, 11}, {-5.0f, 3}}, {0.4f, 1.0f}, 5.0f, 11, 10.0f},
        {"water +40, road +30, water -30", {{40.0f, 11}, {30.0f, 2}, {-30.0f, 14}}, {}, 0.0f, 0, 0.0f},
        {"water +40, road +10, water -20", {{40.0f, 11}, {10.0f, 2}, {-20.0f, 14}}, {}, 0.0f, 14, -20.0f},
        {"no water, just the segment", {{-10000.0f, 14}}, {}, -9980.0f, 14, -10000.0f},
        {"ground only", {{5.0f, 0}}, {}, 6.0f, 0, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        table(c.hits, c.normal_y);
        // 123 is a marker: finding it again shows that the height is left alone when no water is
        // chosen.
        recomp::write_f32(rdram(), height_out, 123.0f);
        EXPECT_EQ(float_on(c.y), c.type);
        EXPECT_EQ(f32(height_out), c.type == 0 ? 123.0f : c.height);
    }
    table({});
    // An empty table gives 0, and a null normal pointer must be accepted.
    EXPECT_EQ(call<int32_t>(get_wave_properties, 0.0f, height_out, 0u), 0);
}

TEST_F(WaterQueriesTest, AnObjectsWaterHeightComesFromItsSegment) {
    load_water(water_level(water_grid(2, 1, 64), 64), WaveHeaderPlan{});
    // The raised vertex gives the surface near (20, 20) both a height and a slope, so a flat
    // answer can be told from a waved one.
    raise_vertex(1, 1, 8.0f);
    recomp::write_f32(rdram(), object_at + obj::x_position, 20.0f);
    recomp::write_f32(rdram(), object_at + obj::z_position, 20.0f);
    struct Case {
        const char* name;
        int16_t segment;
        int32_t with_waves, wave_segments;
        int32_t result;
        bool waved;
    };
    // The position stays the same throughout, so the stored segment index and the two wave
    // settings decide the result. The level has segments 0 and 1, which makes 2 the first index
    // past the end.
    const Case cases[] = {
        {"waves", 0, 1, 2, 1, true},
        {"flat asked", 0, 2, 2, 1, false},
        {"no wave surface", 0, 1, 0, 1, false},
        {"outside every segment", -1, 1, 2, 0, false},
        {"past the last segment", 2, 1, 2, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        recomp::write_s16(rdram(), object_at + obj::segment_index, c.segment);
        recomp::write_s32(rdram(), wave_segment_count, c.wave_segments);
        recomp::write_f32(rdram(), height_out, 123.0f);
        // Waves are sampled when the last argument is 1 and the level has wave segments; otherwise
        // the flat water height comes back with an upward normal.
        EXPECT_EQ(call<int32_t>(func_8002B9BC, object_at, height_out, normal_out, c.with_waves), c.result);
        if (c.result == 0) {
            EXPECT_EQ(f32(height_out), 123.0f);
        } else if (c.waved) {
            EXPECT_NE(f32(height_out), 0.0f);
            EXPECT_NE(normal()[0], 0.0f);
        } else {
            EXPECT_EQ(f32(height_out), 0.0f);
            EXPECT_EQ(normal(), (std::vector<float>{0.0f, 1.0f, 0.0f}));
        }
    }
}

TEST_F(WaterQueriesTest, ThePointQueryTakesTheCellTriangleUnderThePoint) {
    WaveHeaderPlan header;
    header.cells = 4; // cells of 16
    load_water(water_level(water_grid(2, 1, 64), 64), header);
    raise_vertex(1, 1, 8.0f); // corner (16, 16) of cell (0, 0)
    struct Case {
        const char* name;
        int32_t segment;
        float x, z;
        bool second; // in the triangle holding the raised corner
    };
    // The cell is split along x + z = 16. (4, 4) sums to 8 and lies in the flat half; (8, 8) is on
    // the line and takes the second triangle, with height 0 but a tilted normal; (12, 12) gives
    // (24 - 16) / 2 = 4. An x of -30 is moved to 0, where the sum of 12 falls in the flat half.
    const Case cases[] = {
        {"first triangle", 0, 4.0f, 4.0f, false},
        {"on the diagonal", 0, 8.0f, 8.0f, true},
        {"second triangle", 0, 12.0f, 12.0f, true},
        {"invalid segment samples block 0", 9, 12.0f, 12.0f, true},
        {"left of the block, clamped", 0, -30.0f, 12.0f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const float h = call<float>(func_800BB2F4, c.segment, c.x, c.z, normal_out);
        const std::vector<float> n = normal();
        if (c.second) {
            // The plane through (16, 0, 0), (0, 0, 16), (16, 8, 16).
            EXPECT_NEAR(h, (c.x + c.z - 16.0f) / 2.0f, 1e-4f);
            // The plane rises towards larger x, so its upward normal leans to -x.
            EXPECT_LT(n[0], 0.0f);
            EXPECT_NEAR(n[0] * n[0] + n[1] * n[1] + n[2] * n[2], 1.0f, 1e-5f);
        } else {
            EXPECT_EQ(h, 0.0f);
            EXPECT_EQ(n, (std::vector<float>{0.0f, 1.0f, 0.0f}));
        }
    }
    // Beyond the far edge the point samples at width - 1, 15 units into cell 3, below
    // the raised vertex (4, 0).
    raise_vertex(4, 0, 8.0f);
    // The point moves to x = 63, in the cell from 48 to 64. 15 + 0.5 is under 16, so the first
    // triangle applies, where the height grows with x alone: 8 x 15 / 16 = 7.5. The null normal
    // pointer must be accepted.
    EXPECT_NEAR(call<float>(func_800BB2F4, 0, 200.0f, 0.5f, 0u), 8.0f * 15.0f / 16.0f, 1e-4f);
}

TEST_F(WaterQueriesTest, TheRectangleQueryCutsWaveTrianglesWithTheirPlanes) {
    WaveHeaderPlan header;
    header.cells = 8;
    header.subdivide = 1; // 16 x 16 cells of 4 units
    load_water(water_level(water_grid(1, 1, 64), 64), header);
    recomp::write_f32(rdram(), wave_settings + ws::wave_power, 0.0f);
    constexpr uint32_t triangles = 0x80370000, planes = 0x80372000;
    struct Case {
        const char* name;
        float x0, z0, x1, z1;
        int32_t count;
    };
    // A cell gives two triangles. x from 1 to 7 covers 2 cells and z from 1 to 11 covers 3, so 12
    // triangles; the whole block would give 512 and is cut at 64.
    const Case cases[] = {
        {"one cell", 5.0f, 5.0f, 6.0f, 6.0f, 2},
        {"two by three cells", 1.0f, 1.0f, 7.0f, 11.0f, 12},
        {"the whole block, cut to the caller's room", -10.0f, -10.0f, 100.0f, 100.0f, 64},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A marker past the caller's 64 triangles and planes.
        recomp::write_u32(rdram(), triangles + 20 * 64, 0xDEADBEEF);
        // A triangle takes 20 bytes and a plane 16, so the markers are the first words after the
        // sixty-fourth of each. They are written anew for each case.
        recomp::write_u32(rdram(), planes + 16 * 64, 0xDEADBEEF);
        EXPECT_EQ(call<int32_t>(func_800BDC80, 0, triangles, planes, c.x0, c.z0, c.x1, c.z1), c.count);
        EXPECT_EQ(u32(triangles + 20 * 64), 0xDEADBEEFu);
        EXPECT_EQ(u32(planes + 16 * 64), 0xDEADBEEFu);
    }
    // The one-cell case: cell (1, 1), corners 4 units apart at the water's height.
    call<int32_t>(func_800BDC80, 0, triangles, planes, 5.0f, 5.0f, 6.0f, 6.0f);
    // Nine halfwords make the three corners of a triangle. The two share the edge from (4, 8) to
    // (8, 4), the same diagonal the point query uses.
    const std::vector<int16_t> expected = {4, 0, 4, 4, 0, 8, 8, 0, 4, 8, 0, 4, 4, 0, 8, 8, 0, 8};
    std::vector<int16_t> read;
    for (uint32_t t = 0; t < 2; ++t) {
        for (uint32_t k = 0; k < 9; ++k) {
            read.push_back(recomp::read_s16(rdram(), triangles + 20 * t + 2 * k));
        }
    }
    EXPECT_EQ(read, expected);
    // For flat water the plane's normal has y = 1, and the fourth float, its offset, is 0 because
    // the water lies at height 0.
    EXPECT_EQ(f32(planes + 4), 1.0f);
    EXPECT_EQ(f32(planes + 12), 0.0f);
}

} // namespace
