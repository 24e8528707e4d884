// The per-frame wave update and the per-viewport choice of detailed blocks.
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
namespace vb = game::records::visible_wave_block;
namespace wb = game::records::wave_block;

class WavesUpdateTest : public WaterTest {
protected:
    struct Visible {
        int16_t block, quarter, phase_column, phase_row;
        int32_t depth_offset;
        bool operator==(const Visible&) const = default;
    };
    std::vector<Visible> visible() const {
        std::vector<Visible> out;
        for (uint32_t i = 0; i < 26; ++i) {
            const uint32_t v = wave_visible_blocks + vb::size * i;
            if (recomp::read_s16(rdram(), v + vb::block) == -1) {
                break;
            }
            out.push_back({recomp::read_s16(rdram(), v + vb::block), recomp::read_s16(rdram(), v + vb::quarter),
                           recomp::read_s16(rdram(), v + vb::phase_column),
                           recomp::read_s16(rdram(), v + vb::phase_row), s32(v + vb::depth_offset)});
        }
        return out;
    }
    uint32_t map_word(int32_t row, int32_t column) const {
        return u32(u32(wave_block_map) + 4 * static_cast<uint32_t>(row * s32(wave_blocks_x) + column));
    }
    void look(int32_t x, int32_t z, int32_t viewport = 0, int32_t fade_ticks = 1) {
        call(waves_visibility_reset);
        call(waves_visibility, x, 0, z, viewport, fade_ticks);
    }
    uint8_t fade(int32_t block, uint32_t viewport, uint32_t quarter) const {
        return recomp::read_u8(rdram(), wave_block(block) + wb::fade + 4 * viewport + quarter);
    }
};

TEST_F(WavesUpdateTest, PhasesTextureAndScrollAdvanceByTheTicks) {
    WaveHeaderPlan header;
    header.cells = 2;
    header.sine_length = 16;
    header.phase_size = 3;
    header.scroll_u = 100;
    header.scroll_v = -7;
    load_water(water_level(water_grid(1, 1, 64), 64), header);
    std::vector<int16_t> before;
    for (uint32_t i = 0; i < 18; ++i) {
        before.push_back(recomp::read_s16(rdram(), u32(wave_phase_table) + 2 * i));
    }
    call(waves_update, 37);
    EXPECT_EQ(s32(wave_buffer_index), 1);
    for (uint32_t i = 0; i < 18; ++i) {
        EXPECT_EQ(recomp::read_s16(rdram(), u32(wave_phase_table) + 2 * i), (before[i] + 37) % 16) << i;
    }
    // The water batch texture is 9 x 8 texels: masks 287 and 255, steps 144 and 128.
    EXPECT_EQ(s32(wave_scroll_u_offset), 3700 & 287);
    EXPECT_EQ(s32(wave_scroll_v_offset), -259 & 255);
    // Grid point (row 1, column 2): u = offset + 2 u_step, v = offset + v_step.
    const uint32_t uv = u32(wave_uv_grid) + 4 * (1 * 3 + 2);
    EXPECT_EQ(recomp::read_s16(rdram(), uv), (3700 & 287) + 2 * 144);
    EXPECT_EQ(recomp::read_s16(rdram(), uv + 2), (-259 & 255) + 128);
    // Cell (row 1, column 0) of triangle buffer 1: its second triangle takes
    // (1, 1), (2, 0), (2, 1).
    const uint32_t t = u32(wave_triangle_buffers + 4) + 2 * 32 + 16;
    const auto point = [&](uint32_t r, uint32_t c) { return u32(u32(wave_uv_grid) + 4 * (r * 3 + c)); };
    EXPECT_EQ(u32(t + 4), point(1, 1));
    EXPECT_EQ(u32(t + 8), point(2, 0));
    EXPECT_EQ(u32(t + 12), point(2, 1));
    // Quad triangles of buffer 1: (0, 0), (n, 0), (0, n), then (0, n), (n, 0), (n, n).
    const uint32_t q = wave_quad_triangles + 0x20;
    EXPECT_EQ(u32(q + 4), point(0, 0));
    EXPECT_EQ(u32(q + 8), point(2, 0));
    EXPECT_EQ(u32(q + 16 + 12), point(2, 2));
    // Paused: only the buffers flip.
    const int32_t u = s32(wave_scroll_u_offset);
    call(waves_update, 0);
    EXPECT_EQ(s32(wave_buffer_index), 0);
    EXPECT_EQ(s32(wave_scroll_u_offset), u);
}

TEST_F(WavesUpdateTest, TheWindowIsCutAtTheGridEdges) {
    load_water(water_level(water_grid(5, 5, 64), 64), WaveHeaderPlan{});
    struct Case {
        const char* name;
        int32_t x, z;
    };
    for (const Case& c : {Case{"corner block", 10, 10}, Case{"one unit left of the grid", -1, 10}}) {
        SCOPED_TRACE(c.name);
        look(c.x, c.z);
        const std::vector<Visible> v = visible();
        ASSERT_EQ(v.size(), 9u);
        EXPECT_EQ(v[0], (Visible{0, 0, 0, 0, 0}));
        // Window row 3, column 4 is block (1, 2) = segment 7: slot 3 x 5 + 4 + 1.
        EXPECT_EQ(v[5], (Visible{7, 0, 0, 4, 7 * 25})); // phases (4 x 2) mod 8, 4 x 1
        EXPECT_EQ(map_word(1, 2), 20u);
        EXPECT_EQ(map_word(0, 0), 13u);
        EXPECT_EQ(map_word(3, 0), 0u);
    }
    // The centre of the grid: the full window, its 26th entry the terminator.
    look(160, 160);
    EXPECT_EQ(visible().size(), 25u);
}

TEST_F(WavesUpdateTest, SubdividedWindowsCountInQuarters) {
    WaveHeaderPlan header;
    header.subdivide = 1;
    header.cells = 2;
    header.view_range = 3;
    load_water(water_level(water_grid(3, 3, 64), 64), header);
    // On block (1, 1)'s centre line in x, in its upper half in z: quarter (0, 1).
    look(96, 97);
    const std::vector<Visible> v = visible();
    ASSERT_EQ(v.size(), 9u);
    // Window column 0 starts one quarter left: block 0's high-x half.
    EXPECT_EQ(v[0].block, 3);
    EXPECT_EQ(v[0].quarter, 1);
    EXPECT_EQ(v[4], (Visible{4, 2, 4, 6, 4 * 25 + 5 * 2}));
    EXPECT_EQ(v[5].quarter, 3);
    // Block (1, 1) has slots 2, 3, 5 and 6 in its quarters; the block below 8 and 9
    // in its upper ones.
    EXPECT_EQ(map_word(1, 1), 2u | 3u << 8 | 5u << 16 | 6u << 24);
    EXPECT_EQ(map_word(2, 1), 8u | 9u << 8);
}

TEST_F(WavesUpdateTest, FadesMoveEightPerTickTowardsTheirEnds) {
    load_water(water_level(water_grid(5, 1, 64), 64), WaveHeaderPlan{});
    const auto set_fade = [&](int32_t block, uint8_t v) {
        recomp::write_u8(rdram(), wave_block(block) + wb::fade + 4, v);
    };
    set_fade(0, 5);   // marked: down to 0
    set_fade(1, 9);   // marked: 9 - 8
    set_fade(4, 125); // outside the window: up to 128
    look(10, 10, 1, 1);
    EXPECT_EQ(fade(0, 1, 0), 0);
    EXPECT_EQ(fade(1, 1, 0), 1);
    EXPECT_EQ(fade(4, 1, 0), 128);
    EXPECT_EQ(fade(0, 0, 0), 128); // viewport 0 untouched
    look(10, 10, 1, 0);
    EXPECT_EQ(fade(1, 1, 0), 1);
}

TEST_F(WavesUpdateTest, SegmentsOfAMarkedBlockAreQueuedWhenDrawn) {
    std::vector<WaterBlockPlan> blocks = water_grid(2, 1, 64);
    WaterBlockPlan twin;
    twin.x = 4; // starts within the first block
    twin.box = LevelSegmentBox{4, -40, 4, 60, 0, 60};
    blocks.push_back(twin);
    WaveHeaderPlan header;
    header.view_range = 3;
    load_water(water_level(blocks, 64), header);
    look(10, 10);
    const std::vector<Visible> v = visible();
    ASSERT_EQ(v.size(), 2u);
    EXPECT_EQ(v[0].block, 0);
    EXPECT_EQ(v[1].block, 1);
    for (const int32_t s : {2, 0, 1}) {
        EXPECT_EQ(call<int32_t>(waves_block_hq, segment(s)), 1) << s;
    }
    EXPECT_EQ(s32(wave_hq_count), 3);
    EXPECT_EQ(recomp::read_s16(rdram(), wave_hq_list), 2);
    EXPECT_EQ(recomp::read_s16(rdram(), wave_hq_list + 4), 1);
    // An address that is no segment of the level is not queued.
    EXPECT_EQ(call<int32_t>(waves_block_hq, 0x80001000u), 0);
    // Far away nothing is marked.
    look(1000, 1000);
    EXPECT_EQ(s32(wave_hq_count), 0);
    EXPECT_EQ(call<int32_t>(waves_block_hq, segment(0)), 0);
    EXPECT_TRUE(visible().empty());
}

} // namespace
