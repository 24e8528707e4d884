// Spline interpolation: the Catmull-Rom point and derivative, their combined form and
// the linear forms, bit for bit against values worked out in the game's precision.
#include <bit>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "recompiled_funcs.h"
#include "test_support/rdram_fixture.h"

namespace {

using test_support::RdramTest;

constexpr uint32_t array_at = 0x80200000;
constexpr uint32_t spline_out_at = 0x80200100;

class SplineTest : public RdramTest {
protected:
    // Control values from a[1] on, so that the calls below name index 1.
    void values(const std::vector<float>& v) {
        for (size_t i = 0; i < v.size(); ++i) {
            recomp::write_f32(rdram(), array_at + 4 * static_cast<uint32_t>(i + 1), v[i]);
        }
    }
    float run(recomp_func_ptr func, float t) { return call<float>(func, array_at, 1, t, spline_out_at); }
    float out() const { return recomp::read_f32(rdram(), spline_out_at); }
};

uint32_t bits(float v) { return std::bit_cast<uint32_t>(v); }

TEST_F(SplineTest, AStraightLineGivesOnePlusTAndSlopeOne) {
    values({0.0f, 1.0f, 2.0f, 3.0f});
    for (const float t : {0.0f, 0.25f, 0.5f, 0.75f, 1.0f, 1.5f}) {
        SCOPED_TRACE(t);
        EXPECT_EQ(run(catmull_rom_interpolation, t), 1.0f + t);
        EXPECT_EQ(run(catmull_rom_derivative, t), 1.0f);
        EXPECT_EQ(run(cubic_spline_interpolation, t), 1.0f + t);
        EXPECT_EQ(out(), 1.0f);
        EXPECT_EQ(run(lerp, t), 1.0f + t);
        EXPECT_EQ(run(lerp_and_get_derivative, t), 1.0f + t);
        EXPECT_EQ(out(), 1.0f);
    }
}

TEST_F(SplineTest, FractionZeroGivesTheSegmentStartExactly) {
    values({3.7f, -1.1e-3f, 12345.678f, -9.0f});
    for (const recomp_func_ptr func :
         {catmull_rom_interpolation, cubic_spline_interpolation, lerp, lerp_and_get_derivative}) {
        EXPECT_EQ(bits(run(func, 0.0f)), bits(-1.1e-3f));
    }
}

// Coefficients summed in single precision would give 0xC23F6008 and 0x448D6ACC here.
TEST_F(SplineTest, CoefficientsAreSummedInDoublePrecision) {
    values({-483.2f, -493.1f, 460.3f, 953.5f});
    EXPECT_EQ(bits(run(catmull_rom_interpolation, 0.5f)), 0xC23F6000u);
    EXPECT_EQ(bits(run(catmull_rom_derivative, 0.5f)), 0x448D6ACDu);
    EXPECT_EQ(bits(run(cubic_spline_interpolation, 0.5f)), 0xC23F6000u);
    EXPECT_EQ(bits(out()), 0x448D6ACDu);
}

TEST_F(SplineTest, TheCombinedFormAgreesWithTheSeparateFunctionsBitForBit) {
    const std::vector<std::vector<float>> controls = {
        {-800.0f, 258.7f, 447.3f, -407.2f}, {692.4f, 10.6f, 178.0f, -930.9f}, {1e-5f, 3e7f, -2.5f, 0.1f}};
    for (const auto& c : controls) {
        values(c);
        for (const float t : {0.1f, 0.3f, 0.9f, 1.7f, -0.2f}) {
            SCOPED_TRACE(std::to_string(c[0]) + " at " + std::to_string(t));
            const float point = run(catmull_rom_interpolation, t);
            const float slope = run(catmull_rom_derivative, t);
            EXPECT_EQ(bits(run(cubic_spline_interpolation, t)), bits(point));
            EXPECT_EQ(bits(out()), bits(slope));
        }
    }
}

TEST_F(SplineTest, LinearFormsReadOnlyTheSegmentEnds) {
    // (p2 - p1) + p1 at t = 1 loses p2 when p1 is much larger.
    values({NAN, 1e8f, 0.1f, NAN});
    EXPECT_EQ(run(lerp, 1.0f), 0.0f);
    EXPECT_EQ(run(lerp_and_get_derivative, 1.0f), 0.0f);
    EXPECT_EQ(out(), -1e8f);
    EXPECT_EQ(run(lerp, 0.5f), 5e7f);
}

TEST_F(SplineTest, TheArgumentStoreFillsTheCallersHomeSlots) {
    const uint32_t sp = static_cast<uint32_t>(ctx()->r29);
    // The call opens a 16-byte outgoing area below sp: the callee's home slots.
    call(func_800228DC, 0x11u, 0x22u, 0x33u, 0x44u);
    EXPECT_EQ(recomp::read_u32(rdram(), sp - 16), 0x11u);
    EXPECT_EQ(recomp::read_u32(rdram(), sp - 12), 0x22u);
    EXPECT_EQ(recomp::read_u32(rdram(), sp - 8), 0x33u);
    EXPECT_EQ(recomp::read_u32(rdram(), sp - 4), 0u);
}

} // namespace
