// Building the wave surface at level start: settings, the block grid, the tables and
// grids, the depth map, and the levels it refuses.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "recomp/memory.h"
#include "recompiled_funcs.h"
#include "test_support/water_level_builder.h"

namespace {

using namespace test_support;
namespace ws = game::records::wave_settings;
namespace wb = game::records::wave_block;
namespace hw = game::records::level_header_waves;
using namespace game::data;

// Builds small levels, loads them through load_water and reads back the globals, tables and block
// records that the wave setup leaves in memory. Each test varies the header plan, the water blocks
// or both, then compares the results with values worked out from cell counts and block widths.
// Loading again replaces the earlier surface, so pointers and settings have to be read after the
// load they belong to. The last tests cover levels that get no wave surface and the release of one
// that was built.
class WavesSetupTest : public WaterTest {};

TEST_F(WavesSetupTest, TheHeaderGivesTheSettingsAndTwoViewportsTheirOwn) {
    struct Case {
        const char* name;
        int32_t viewports;
        int16_t view_range;
        int32_t cells, range;
    };
    // Two viewports override the header with 4 cells and a range of 3. A single viewport keeps the
    // header's 6 cells, and an even range of 4 becomes 5, so the window has a centre block.
    const Case cases[] = {
        {"two viewports", 2, 5, 4, 3},
        {"one viewport, range 4", 1, 4, 6, 5},
        {"one viewport, range 3", 1, 3, 6, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WaveHeaderPlan header;
        header.cells = 6;
        header.view_range = c.view_range;
        // The power is in 256ths and signed, so -256 must come out as -1.0.
        header.power = -256;
        // An odd length is not kept: 65 gives a table of 64 entries.
        header.sine_length = 65;
        header.scroll_v = -2;
        load_water(water_level(water_grid(2, 2, 64), 64), header, c.viewports);
        EXPECT_EQ(setting(ws::cells_per_side), c.cells);
        EXPECT_EQ(setting(ws::view_range), c.range);
        EXPECT_EQ(f32(wave_settings + ws::wave_power), -1.0f);
        EXPECT_EQ(setting(ws::sine_table_length), 64);
        EXPECT_EQ(setting(ws::scroll_v), -2);
        // The slot and weight tables are laid out for one window size, so both must change
        // together with the range.
        EXPECT_EQ(u32(wave_window_slots), c.range == 3 ? wave_window_slots_3 : wave_window_slots_5);
        EXPECT_EQ(u32(wave_slot_weights), c.range == 3 ? wave_slot_weights_3 : wave_slot_weights_5);
        // Four vertex buffers for two viewports, each 25 grids of (n + 1)^2 vertices.
        const uint32_t grid = static_cast<uint32_t>((c.cells + 1) * (c.cells + 1) * 250);
        EXPECT_EQ(u32(wave_vertex_buffers + 4) - u32(wave_vertex_buffers), grid);
        // The fourth pointer stays 0 for a single viewport, which has no use for a second pair of
        // buffers.
        EXPECT_EQ(u32(wave_vertex_buffers + 12) != 0, c.viewports == 2);
        EXPECT_EQ(s32(wave_segment_count), 4);
    }
}

TEST_F(WavesSetupTest, TheGridOriginStepsBackWholeBlocksFromTheWaterBatch) {
    struct Case {
        const char* name;
        int16_t least_x, least_z;
        int32_t origin_x, origin_z;
    };
    // The water block lies at (128, 64); a dry segment starts the level.
    const Case cases[] = {
        {"exactly two widths below", 0, 0, 0, 0},
        {"one unit lower", -1, -1, -64, -64},
        {"level starts at the water", 128, 64, 128, 64},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WaterBlockPlan water;
        water.x = 128;
        water.z = 64;
        WaterBlockPlan dry;
        dry.x = c.least_x;
        dry.z = c.least_z;
        dry.water = false;
        load_water(water_level({water, dry}, 64), WaveHeaderPlan{});
        EXPECT_EQ(s32(wave_grid_origin_x), c.origin_x);
        EXPECT_EQ(s32(wave_grid_origin_z), c.origin_z);
        // The water block ends at x = 192. From an origin of 0 that is 192 / 64 + 1 = 4 columns,
        // and from -64 it is 5.
        EXPECT_EQ(s32(wave_blocks_x), (192 - c.origin_x) / 64 + 1);
        const uint32_t b = wave_block(0);
        EXPECT_EQ(recomp::read_s16(rdram(), b + wb::origin_x), 128);
        // The column counts from the grid origin and not from world zero, so the same water block
        // is in column 2, 3 or 0 across the three cases.
        EXPECT_EQ(recomp::read_u8(rdram(), b + wb::column), (128 - c.origin_x) / 64);
    }
}

TEST_F(WavesSetupTest, ABoxStartingUpToEightUnitsBeforeABlockLineJoinsTheNextBlock) {
    // The column is (start + 8) / 64 rounded down: 56 gives 64 / 64 = 1, while 55 gives 63 / 64 =
    // 0.
    for (const auto& [start, column] : {std::pair{56, 1}, std::pair{55, 0}, std::pair{64, 1}}) {
        SCOPED_TRACE(start);
        std::vector<WaterBlockPlan> blocks = water_grid(1, 1, 64);
        WaterBlockPlan moved;
        moved.x = static_cast<int16_t>(start);
        blocks.push_back(moved);
        load_water(water_level(blocks, 64), WaveHeaderPlan{});
        const uint32_t b = wave_block(1);
        EXPECT_EQ(recomp::read_u8(rdram(), b + wb::column), column);
        // The block's origin snaps to its grid line, so a box that starts at 56 is still drawn
        // from 64.
        EXPECT_EQ(recomp::read_s16(rdram(), b + wb::origin_x), 64 * column);
        EXPECT_EQ(s32(b + wb::block_index), column);
        // Each bit stands for a column with waves. The unmoved block sets bit 0; the moved one
        // adds bit 1 to make 3, or shares bit 0 when it falls in column 0.
        EXPECT_EQ(u32(wave_water_rows), column == 1 ? 3u : 1u);
    }
}

TEST_F(WavesSetupTest, BlocksTakeTheirPhasesAndStartFullyFaded) {
    WaveHeaderPlan header;
    header.cells = 3;
    header.phase_size = 7;
    std::vector<WaterBlockPlan> blocks = water_grid(3, 2, 64);
    blocks[4].water_waves = 0; // column 1, row 1
    load_water(water_level(blocks, 64), header);
    for (int32_t i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        const uint32_t b = wave_block(i);
        const int32_t column = i % 3, row = i / 3;
        const bool waves = i != 4;
        // Phases advance by the cell count from block to block, modulo the table size, so the last
        // vertex of one block and the first of the next use the same phase and the seam stays
        // closed. Column 2 starts at 6 and row 1 at 3. The block without waves keeps 0.
        EXPECT_EQ(recomp::read_s16(rdram(), b + wb::phase_column), waves ? (3 * column) % 7 : 0);
        EXPECT_EQ(recomp::read_s16(rdram(), b + wb::phase_row), waves ? (3 * row) % 7 : 0);
        EXPECT_EQ(recomp::read_s16(rdram(), b + wb::water_y), 0);
        for (uint32_t f = 0; f < 8; ++f) {
            EXPECT_EQ(recomp::read_u8(rdram(), b + wb::fade + f), 128);
        }
    }
    EXPECT_EQ(u32(wave_water_rows), 0b111u);
    // Every block row has its own 32-bit word. Block 4 is column 1 of row 1, so its missing waves
    // clear bit 1 here.
    EXPECT_EQ(u32(wave_water_rows + 4), 0b101u);
    // A level ending on a block line has one more block column.
    EXPECT_EQ(s32(wave_column_count), 4 * 3 + 1);
    // The block without waves still has a record, so the count covers all six.
    EXPECT_EQ(s32(wave_block_count), 6);
}

TEST_F(WavesSetupTest, SubdividedBlocksHaveDepthGridsOfTwiceTheCells) {
    WaveHeaderPlan header;
    header.cells = 3;
    header.subdivide = 1;
    load_water(water_level(water_grid(2, 1, 64), 64), header);
    // A depth grid spans the whole block, and two quarters of 3 cells make 6 cells and 7 points a
    // side.
    EXPECT_EQ(s32(wave_depth_grid_size), 7 * 7);
    // A vertex grid covers just one quarter, so it keeps 3 + 1 points a side, 16 vertices in all.
    EXPECT_EQ(u32(wave_vertex_buffers + 4) - u32(wave_vertex_buffers), 16u * 250);
    EXPECT_EQ(s32(wave_column_count), 3 * 6 + 1);
    // The doubled sine table: every value is twice the single one.
    const uint32_t table = u32(wave_sine_table);
    WaveHeaderPlan single = header;
    single.subdivide = 0;
    // The doubled values are copied out before the second load, because that load replaces the
    // table they are read from.
    std::vector<float> doubled;
    for (uint32_t i = 0; i < 64; ++i) {
        doubled.push_back(f32(table + 4 * i));
    }
    load_water(water_level(water_grid(2, 1, 64), 64), single);
    for (uint32_t i = 0; i < 64; ++i) {
        EXPECT_EQ(doubled[i], 2.0f * f32(u32(wave_sine_table) + 4 * i)) << i;
    }
}

TEST_F(WavesSetupTest, DepthBytesHalveTheScaledDepthAndMarkDryAndBottomlessWater) {
    WaterBlockPlan deep, dry, level, dry_block;
    deep.floor_y = -40;
    dry.x = 64;
    dry.floor_y = 10;
    level.x = 128;
    // This floor lies exactly at the water's height. It does not count as ground below, so the
    // result is the same 255 as for water with nothing under it.
    level.floor_y = 0;
    dry_block.x = 192;
    dry_block.water = false;
    LevelModelPlan plan = water_level({deep, dry, level, dry_block}, 64);
    // Water with no ground under it at all.
    LevelSegmentPlan bottomless;
    bottomless.batches.push_back(floor_batch(256, 0, 64, 0, water_surface_texture, 0x2000 | 0x400000));
    bottomless.water_waves = 1;
    plan.segments.push_back(bottomless);
    WaveHeaderPlan header;
    header.cells = 2;
    // The depth scale is in 256ths, so this multiplies depths by 3.
    header.depth_scale = 3 * 256;
    load_water(plan, header);
    struct Case {
        const char* name;
        int32_t segment;
        uint8_t depth;
    };
    const Case cases[] = {
        {"40 deep x 3 / 2", 0, 60},      {"ground above the water", 1, 0}, {"only the water surface", 2, 255},
        {"block without waves", 3, 255}, {"water alone", 4, 255},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The inner point, away from the corner and seam averaging.
        EXPECT_EQ(depth(c.segment, 1, 1), c.depth);
    }
}

TEST_F(WavesSetupTest, SeamsAndCornersAverageBetweenNeighbouringBlocks) {
    std::vector<WaterBlockPlan> blocks = water_grid(2, 1, 64);
    // At the default scale a byte is half the depth, so 40 below the water gives 20 and 80 below
    // gives 40.
    blocks[0].floor_y = -40; // depth byte 20
    blocks[1].floor_y = -80; // depth byte 40
    WaveHeaderPlan header;
    header.cells = 2;
    load_water(water_level(blocks, 64), header);
    EXPECT_EQ(depth(0, 1, 1), 20);
    EXPECT_EQ(depth(1, 1, 1), 40);
    // The shared inner seam point, then the shared corners.
    EXPECT_EQ(depth(0, 2, 1), 30);
    EXPECT_EQ(depth(1, 0, 1), 30);
    EXPECT_EQ(depth(0, 2, 0), 30);
    EXPECT_EQ(depth(1, 0, 2), 30);
    // A corner no neighbour shares keeps its value.
    EXPECT_EQ(depth(0, 0, 0), 20);
}

TEST_F(WavesSetupTest, ThePhasePatternRepeatsAndLeavesTheRandomSequenceAlone) {
    WaveHeaderPlan header;
    header.phase_size = 5;
    recomp::write_s32(rdram(), rng_seed, 12345);
    load_water(water_level(water_grid(2, 2, 64), 64), header);
    EXPECT_EQ(s32(rng_seed), 12345);
    std::vector<int16_t> first;
    // A table of size 5 has 5 x 5 entries of two sine indices each, which makes 50 values. Each
    // must stay below the sine table's 64 entries.
    for (uint32_t i = 0; i < 50; ++i) {
        const int16_t index = recomp::read_s16(rdram(), u32(wave_phase_table) + 2 * i);
        EXPECT_GE(index, 0);
        EXPECT_LT(index, 64);
        first.push_back(index);
    }
    // A different seed before the second load shows that the pattern does not depend on the
    // caller's random state, and the check after it that this state is put back.
    recomp::write_s32(rdram(), rng_seed, 999);
    load_water(water_level(water_grid(2, 2, 64), 64), header);
    EXPECT_EQ(s32(rng_seed), 999);
    for (uint32_t i = 0; i < 50; ++i) {
        EXPECT_EQ(recomp::read_s16(rdram(), u32(wave_phase_table) + 2 * i), first[i]) << i;
    }
}

TEST_F(WavesSetupTest, WeightGridsRiseFromTheirBorderSides) {
    WaveHeaderPlan header;
    header.cells = 4;
    load_water(water_level(water_grid(1, 1, 64), 64), header);
    // The table holds nine grid pointers, one for each place in a 3 x 3 block. With 4 cells a grid
    // has 5 points a side, hence the row stride of 5.
    const auto weight = [&](uint32_t grid, uint32_t r, uint32_t c) {
        return f32(u32(wave_weight_grids + 4 * grid) + 4 * (r * 5 + c));
    };
    for (uint32_t r = 0; r <= 4; ++r) {
        for (uint32_t c = 0; c <= 4; ++c) {
            SCOPED_TRACE(std::to_string(r) + ", " + std::to_string(c));
            EXPECT_EQ(weight(4, r, c), 1.0f);
            // Grid 0 is a corner piece that is zero along its first row and first column, so the
            // waves start from nothing at the window's edge.
            if (r == 0 || c == 0) {
                EXPECT_EQ(weight(0, r, c), 0.0f);
            }
            // The other border grids mirror each other: the opposite corner is grid 0 turned by
            // half, and the top and left edges are transposes.
            EXPECT_EQ(weight(8, r, c), weight(0, 4 - r, 4 - c));
            EXPECT_EQ(weight(1, r, c), weight(3, c, r));
        }
    }
    EXPECT_EQ(weight(0, 4, 4), 1.0f);
    // The weight follows a quarter sine wave from border to far side, so row 2 of 4 is halfway, at
    // 0.7071. Column 0 is not zero here, because grid 1 rises from its first row alone.
    EXPECT_NEAR(weight(1, 2, 0), 0.7071f, 1e-3f); // sin of an eighth turn
}

TEST_F(WavesSetupTest, GridsTrianglesAndQuadsAreLaidOutOnce) {
    WaveHeaderPlan header;
    header.cells = 2;
    header.vertex_mode = 1;
    std::vector<WaterBlockPlan> blocks = water_grid(1, 1, 60);
    load_water(water_level(blocks, 60), header);
    namespace vtx = game::records::vertex;
    // Grid 1, row 2, column 1 of buffer 1: x = trunc(30 + 0.5), z = 60.
    const uint32_t v = u32(wave_vertex_buffers + 4) + ((9 + 2 * 3 + 1) * vtx::size);
    EXPECT_EQ(recomp::read_s16(rdram(), v + vtx::x), 30);
    EXPECT_EQ(recomp::read_s16(rdram(), v + vtx::z), 60);
    EXPECT_EQ(recomp::read_u8(rdram(), v + vtx::red), 0);
    EXPECT_EQ(recomp::read_u8(rdram(), v + vtx::alpha), 255);
    // Cell (1, 1) of triangle buffer 0.
    const uint32_t t = u32(wave_triangle_buffers) + 3 * 32;
    // Indices count within the two vertex rows loaded for a cell row: 0 to 2 above, 3 to 5 below.
    // The cell in column 1 has corners 1, 2, 4 and 5, split into the triangles 1, 4, 2 and 2, 4,
    // 5, which share the edge from 2 to 4.
    const std::vector<uint8_t> expected = {0x40, 1, 4, 2, 0x40, 2, 4, 5};
    std::vector<uint8_t> read;
    for (const uint32_t at : {t, t + 1, t + 2, t + 3, t + 16, t + 17, t + 18, t + 19}) {
        read.push_back(recomp::read_u8(rdram(), at));
    }
    EXPECT_EQ(read, expected);
    // Buffer 1's quad: its corner (n, n) at (60, 60), y 0.
    const uint32_t q = wave_quad_vertices + 0x28 + 3 * vtx::size;
    EXPECT_EQ(recomp::read_s16(rdram(), q + vtx::x), 60);
    EXPECT_EQ(recomp::read_s16(rdram(), q + vtx::z), 60);
    // The water batch's texture is 9 texels wide, repeated once over 2 cells.
    EXPECT_EQ(s32(wave_u_step), 9 * 32 / 2);
}

TEST_F(WavesSetupTest, LevelsTheSurfaceCannotHoldGetFlatWater) {
    struct Case {
        const char* name;
        uint8_t cells = 4;
        int16_t sine_length = 64;
        uint8_t phase_size = 8;
        bool water_batch = true;
        uint8_t water_texture = water_surface_texture;
        std::optional<LevelSegmentBox> water_box = std::nullopt;
        uint16_t wave_texture = water_wave_texture_id;
        int16_t far_x = 0; // a second water segment here when non-zero
        bool far_waves = true;
    };
    // Each case spoils one condition and leaves the other fields at working defaults. Column 32 is
    // refused because a row's mask has bits for columns 0 to 31 only. The 257-block grid uses
    // boxes one unit wide and turns the far block's waves off, so that the grid's size is tested
    // apart from the column limit.
    const Case cases[] = {
        {.name = "nine cells", .cells = 9},
        {.name = "no cells", .cells = 0},
        {.name = "sine length 1", .sine_length = 1},
        {.name = "no phase table", .phase_size = 0},
        {.name = "no water batch", .water_batch = false},
        {.name = "untextured water", .water_texture = 255},
        {.name = "zero-width box", .water_box = LevelSegmentBox{0, -40, 0, 0, 0, 64}},
        {.name = "zero-depth box", .water_box = LevelSegmentBox{0, -40, 0, 64, 0, 0}},
        {.name = "water in column 32", .far_x = 32 * 64},
        {.name = "no such wave texture", .wave_texture = 0x8000 | level_texture_count},
        {.name = "grid of 257 blocks",
         .water_box = LevelSegmentBox{0, -40, 0, 1, 0, 1},
         .far_x = 256,
         .far_waves = false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<WaterBlockPlan> blocks(1);
        blocks[0].box = c.water_box;
        if (c.far_x != 0) {
            WaterBlockPlan far;
            far.x = c.far_x;
            far.water = true;
            far.water_waves = c.far_waves ? 1 : 0;
            blocks.push_back(far);
        }
        LevelModelPlan plan = water_level(blocks, 64);
        if (!c.water_batch) {
            // Batch 1 is the water batch. The flags are replaced in both segments, since water in
            // either one would be enough to find.
            plan.segments[0].batches[1].flags = 0x2000;
            if (plan.segments.size() > 1) {
                plan.segments[1].batches[1].flags = 0x2000;
            }
        }
        plan.segments[0].batches[1].texture = c.water_texture;
        WaveHeaderPlan header;
        header.cells = c.cells;
        header.sine_length = c.sine_length;
        header.phase_size = c.phase_size;
        header.texture = c.wave_texture;
        load_water(plan, header);
        EXPECT_EQ(s32(wave_segment_count), 0);
        // A refused level must leave these pointers at 0 whichever check turned it down, so that
        // no later code can take a partly built surface for a usable one.
        for (const uint32_t pointer : {wave_sine_table, wave_phase_table, wave_vertex_buffers, wave_blocks,
                                       wave_block_map, wave_depth_map, wave_texture, wave_generators}) {
            EXPECT_EQ(u32(pointer), 0u) << std::hex << pointer;
        }
    }
}

TEST_F(WavesSetupTest, FreeingTwiceIsHarmlessAndANewLevelReplacesTheOld) {
    load_water(water_level(water_grid(2, 2, 64), 64), WaveHeaderPlan{});
    call(waves_free);
    // The second call meets pointers the first has already cleared, and must leave them at 0
    // without releasing anything twice.
    call(waves_free);
    for (const uint32_t pointer : {wave_sine_table, wave_phase_table, wave_uv_grid, wave_weight_grids,
                                   wave_vertex_buffers, wave_triangle_buffers, wave_texture, wave_block_map,
                                   wave_blocks, wave_depth_map, wave_generators, wave_generator_columns}) {
        EXPECT_EQ(u32(pointer), 0u) << std::hex << pointer;
    }
    EXPECT_EQ(s32(wave_generator_count), 0);
}

} // namespace
