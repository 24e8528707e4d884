// Floating objects: the packed cycle of wave heights under a spawn point and the
// height read back each frame.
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
namespace wf = game::records::wave_float;
namespace ws = game::records::wave_settings;

// One block of 64 at water height 0 whose vertices all share phase pair (0, 0), so the
// wave plane is flat at 2 x sine[2k] in cycle step k; no shore flattening.
class FloatingTest : public WaterTest {
protected:
    void SetUp() override {
        std::vector<WaterBlockPlan> blocks = water_grid(1, 1, 64);
        blocks[0].water_y = 12;
        load_water(water_level(blocks, 64), WaveHeaderPlan{});
        const auto e = static_cast<uint32_t>(setting(ws::phase_table_size));
        for (uint32_t i = 0; i < e * e; ++i) {
            recomp::write_u32(rdram(), u32(wave_phase_table) + 4 * i, 0);
        }
        for (uint32_t i = 0; i < 64; ++i) {
            recomp::write_f32(rdram(), u32(wave_sine_table) + 4 * i, 0.0f);
        }
        for (int32_t i = 0; i < s32(wave_depth_grid_size); ++i) {
            recomp::write_u8(rdram(), u32(wave_depth_map) + static_cast<uint32_t>(i), 255);
        }
    }
    void sine(uint32_t i, float v) { recomp::write_f32(rdram(), u32(wave_sine_table) + 4 * i, v); }
    uint32_t record() { return call<uint32_t>(obj_wave_init, 0, 20.0f, 30.0f); }
    int8_t sample(uint32_t r, uint32_t k) const { return recomp::read_s8(rdram(), r + wf::samples + k); }
    float height(uint32_t r, int32_t ticks) { return call<float>(obj_wave_height, r, ticks); }
};

TEST_F(FloatingTest, SamplesShareOneShiftThatGrowsWithTheLargestHeight) {
    sine(0, 300.0f / 32.0f); // v = 16 x 2 x sine = 300
    sine(2, 40.0f / 32.0f);  // 40
    sine(4, -3.0f / 32.0f);  // -3
    const uint32_t r = record();
    ASSERT_NE(r, 0u);
    EXPECT_EQ(recomp::read_s16(rdram(), r + wf::water_y), 12);
    EXPECT_EQ(recomp::read_u16(rdram(), r + wf::period), 64);
    EXPECT_EQ(recomp::read_s16(rdram(), r + wf::column), 1);
    EXPECT_EQ(recomp::read_s16(rdram(), r + wf::row), 1);
    EXPECT_EQ(recomp::read_u8(rdram(), r + wf::shift), 2);
    EXPECT_EQ(sample(r, 0), 75);
    EXPECT_EQ(sample(r, 1), 10);
    EXPECT_EQ(sample(r, 2), -1);
    EXPECT_EQ(sample(r, 3), 0);

    // Small heights keep their full sixteenths.
    SetUp();
    sine(2, 100.0f / 32.0f);
    const uint32_t fine = record();
    EXPECT_EQ(recomp::read_u8(rdram(), fine + wf::shift), 0);
    EXPECT_EQ(sample(fine, 1), 100);

    // Waves past the 16-bit range are held at its edge.
    SetUp();
    sine(0, 2000.0f);
    const uint32_t big = record();
    EXPECT_EQ(recomp::read_u8(rdram(), big + wf::shift), 7);
    EXPECT_EQ(sample(big, 0), 127);
}

TEST_F(FloatingTest, TheHeightFollowsTheCycleAndInterpolatesOddSteps) {
    sine(0, 300.0f / 32.0f);
    sine(2, 40.0f / 32.0f);
    const uint32_t r = record();
    struct Case {
        const char* name;
        int32_t ticks;
        uint16_t position;
        float y;
    };
    const Case cases[] = {
        {"start", 0, 0, 12.0f + 300.0f / 16.0f},
        {"odd step", 1, 1, 12.0f + 170.0f / 16.0f},
        {"next sample", 1, 2, 12.0f + 40.0f / 16.0f},
        {"ticks past the period", 64 * 3 + 59, 61, 12.0f},
        {"the odd end with sample 0", 2, 63, 12.0f + 150.0f / 16.0f},
        {"wrapped round", 1, 0, 12.0f + 300.0f / 16.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(height(r, c.ticks), c.y);
        EXPECT_EQ(recomp::read_u16(rdram(), r + wf::position), c.position);
    }
    // With no wave power the object sits at the water height.
    recomp::write_f32(rdram(), wave_settings + ws::wave_power, 0.0f);
    EXPECT_EQ(height(r, 0), 12.0f);
}

TEST_F(FloatingTest, NoSurfaceOrSegmentGivesNoRecordAndAnEmptyCycleTheWaterHeight) {
    EXPECT_EQ(call<uint32_t>(obj_wave_init, -1, 20.0f, 30.0f), 0u);
    EXPECT_EQ(call<uint32_t>(obj_wave_init, 1, 20.0f, 30.0f), 0u);
    const uint32_t r = record();
    recomp::write_u16(rdram(), r + wf::period, 0);
    EXPECT_EQ(height(r, 5), 12.0f);
    call(waves_free);
    EXPECT_EQ(record(), 0u);
}

} // namespace
