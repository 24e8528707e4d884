// The level-model animator: the batch index clamped at spawn, the first call that only
// brings coordinates into range, the flow of one batch's triangles in the level
// geometry (bit-7 triangles and other batches untouched), the wrap by the texture's
// width for u and v alike, the 16-bit accumulators, and idle animators.
#include <array>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "recompiled_funcs.h"
#include "test_support/behaviour_builders.h"

namespace level_animator_test {

namespace {

using namespace test_support;
namespace ad = game::records::animator_data;
namespace lm = game::records::level_model;
namespace seg = game::records::level_segment;
namespace tb = game::records::triangle_batch;
namespace tri = game::records::triangle;

// A level model of two segments: segment 0 with four batches over six triangles
// (batch 0 texture 0, 16 wide; batch 1 untextured; batch 2 texture 1, 8 wide and 32
// high; batch 3 texture 0), segment 1 without batches.
constexpr uint32_t model = 0x807B0000;
// The tables sit at fixed offsets from the model, far enough apart for the few records written
// here. A test that adds batches or triangles has to keep each table inside its own gap.
constexpr uint32_t texture_table = model + 0x100, wide_texture = model + 0x200, tall_texture = model + 0x240;
constexpr uint32_t segments = model + 0x300, batches = model + 0x800, triangles = model + 0x1000;
// Index 255 marks a batch without a texture. The other values pick an entry of the texture table,
// so batches 0 and 3 share the 16-wide texture.
constexpr std::array<uint8_t, 4> batch_textures = {0, 255, 1, 0};
// Batch b covers the triangles from its own start up to the next record's start, so four batches
// need a fifth record: batch 3 runs from 4 to 6, which is triangles 4 and 5.
constexpr std::array<int16_t, 5> batch_starts = {0, 2, 3, 4, 6};
using Corners = std::array<int16_t, 6>; // u, v of the three corners

// Builds the level model in console memory and spawns animators through the kind table. Spawning
// already makes the animator's first call, so a test has to set the segment before it calls
// animator().
class LevelAnimatorTest : public BehaviourTest {
protected:
    LevelAnimatorTest() {
        start_kinds({ObjectHeaderBuilder().behaviour(4)});
        recomp::write_u32(rdram(), game::data::current_level_model, model);
        recomp::write_u32(rdram(), model + lm::textures, texture_table);
        recomp::write_u32(rdram(), model + lm::segments, segments);
        recomp::write_s16(rdram(), model + lm::segment_count, 2);
        recomp::write_u32(rdram(), texture_table, wide_texture);
        // Entries of the texture table are eight bytes apart, so this is texture 1.
        recomp::write_u32(rdram(), texture_table + 8, tall_texture);
        recomp::write_u8(rdram(), wide_texture, 16);
        recomp::write_u8(rdram(), tall_texture, 8);
        recomp::write_u8(rdram(), tall_texture + 1, 32);
        // Both segments point at the same triangles and batches and differ in their batch count
        // alone. An animator in segment 1 that ignored the zero count would therefore show up as
        // moved triangles.
        for (uint32_t s = 0; s < 2; ++s) {
            recomp::write_u32(rdram(), segments + seg::size * s + seg::triangles, triangles);
            recomp::write_u32(rdram(), segments + seg::size * s + seg::batches, batches);
        }
        recomp::write_s16(rdram(), segments + seg::batch_count, 4);
        recomp::write_s16(rdram(), segments + seg::size + seg::batch_count, 0);
        // The loop also writes the fifth record, which matters for its first triangle alone; the
        // texture 0 it gets is a filler.
        for (uint32_t b = 0; b < batch_starts.size(); ++b) {
            recomp::write_u8(rdram(), batches + tb::size * b + tb::texture, b < 4 ? batch_textures[b] : 0);
            recomp::write_s16(rdram(), batches + tb::size * b + tb::first_triangle, batch_starts[b]);
        }
        for (uint32_t t = 0; t < 6; ++t) {
            set_corners(t, {100, 200, 110, 210, 120, 220});
        }
        // The lambda reads the member when the game code calls it, so changing segment between
        // spawns is enough to place the next animator elsewhere.
        log_.actions["get_level_segment_index_from_position"] = [this](uint8_t*, recomp_context* c) {
            recomp::set_result(c, segment);
        };
    }
    void set_corners(uint32_t t, const Corners& c) {
        for (uint32_t k = 0; k < 6; ++k) {
            recomp::write_s16(rdram(), triangles + tri::size * t + tri::uvs + 2 * k, c[k]);
        }
    }
    Corners corners(uint32_t t) const {
        Corners c{};
        for (uint32_t k = 0; k < 6; ++k) {
            c[k] = static_cast<int16_t>(s16(triangles + tri::size * t + tri::uvs + 2 * k));
        }
        return c;
    }
    // Tests compare a snapshot of the six triangles, so a change in a triangle outside the
    // animated batch fails as well.
    std::vector<Corners> all_corners() const {
        std::vector<Corners> out;
        for (uint32_t t = 0; t < 6; ++t) {
            out.push_back(corners(t));
        }
        return out;
    }
    // The three settings are signed bytes in the entry; the casts keep their bit pattern, so -2 is
    // stored as 0xFE.
    uint32_t animator(int8_t batch, int8_t u_speed, int8_t v_speed) {
        return spawn_kind(0,
                          {static_cast<uint8_t>(batch), static_cast<uint8_t>(u_speed), static_cast<uint8_t>(v_speed)});
    }
    int32_t segment = 0;
};

// Segment 0 has four batches, so 9 becomes 3 and -2 becomes 0. Segment 1 has none, and 5 ends at 0
// rather than -1. With segment -1 there is no count to clamp against and 9 is kept.
TEST_F(LevelAnimatorTest, TheBatchIndexIsClampedAtSpawn) {
    struct Case {
        int32_t segment;
        int8_t batch;
        int32_t kept;
    };
    for (const Case& c : {Case{0, 9, 3}, Case{0, -2, 0}, Case{0, 2, 2}, Case{1, 5, 0}, Case{-1, 9, 9}}) {
        SCOPED_TRACE(testing::Message() << "segment " << c.segment << " batch " << int{c.batch});
        segment = c.segment;
        const uint32_t a = animator(c.batch, 3, 4);
        const uint32_t d = data_of(a);
        EXPECT_EQ(s16(d + ad::segment), c.segment);
        EXPECT_EQ(s16(d + ad::batch), c.kept);
        EXPECT_EQ(s16(d + ad::u_speed), 3);
        EXPECT_EQ(s16(d + ad::v_speed), 4);
        EXPECT_EQ(s16(d + ad::u_carry), 0);
        EXPECT_EQ(s16(d + ad::v_carry), 0);
    }
}

TEST_F(LevelAnimatorTest, IdleAnimatorsLeaveTheGeometryAlone) {
    struct Case {
        const char* name;
        int32_t segment;
        int8_t batch;
    };
    for (const Case& c : {Case{"outside every segment", -1, 0}, Case{"a segment without batches", 1, 0},
                          Case{"an untextured batch", 0, 1}}) {
        SCOPED_TRACE(c.name);
        segment = c.segment;
        set_corners(0, {5000, 200, 110, 210, 120, 220}); // beyond the range: would be brought back
        const std::vector<Corners> before = all_corners();
        frames(animator(c.batch, 3, 4), 3, 2);
        EXPECT_EQ(all_corners(), before);
    }
}

// The step is speed times update rate, summed over the frames: a frame at rate 2 and one at rate 1
// give u 3 x 3 = 9 and v -2 x 3 = -6. Triangle 4 goes from (100, 200) to (109, 194), while
// triangle 5 of the same batch stays because of its bit 7.
TEST_F(LevelAnimatorTest, OneBatchFlowsByRateTimesSpeed) {
    recomp::write_u8(rdram(), triangles + tri::size * 5 + tri::flags, 0x80); // batch 3's second triangle
    recomp::write_u8(rdram(), triangles + tri::size * 4 + tri::flags, 0x40); // other bits do not matter
    const uint32_t a = animator(3, 3, -2);
    const std::vector<Corners> before = all_corners(); // spawning shifted nothing
    frames(a, 1, 2);
    frames(a, 1, 1);
    std::vector<Corners> after = before;
    after[4] = {109, 194, 119, 204, 129, 214};
    EXPECT_EQ(all_corners(), after);
}

// R is the texture width times 128: 2048 for the 16-wide texture, 1024 for the 8-wide one. The
// first corner alone decides, from its value before the step, and the three corners then move by R
// together. Thus u = 4097 gives 4097 - 2048 + 1 = 2050, while 4096 is still in range and becomes
// 4097. In the "within" case the other corners lie outside the range and are left there.
TEST_F(LevelAnimatorTest, CoordinatesComeBackByTheTextureWidthWhenTheFirstCornerLeavesTheRange) {
    struct Case {
        const char* name;
        uint32_t triangle;
        int8_t batch;
        Corners from, to; // after one frame of speed 1 in u and v
    };
    const Case cases[] = {
        {"within", 0, 0, {0, 4096, 4200, -10, 50, 60}, {1, 4097, 4201, -9, 51, 61}},
        {"u above 2R", 0, 0, {4097, 100, 4000, 110, 4200, 120}, {2050, 101, 1953, 111, 2153, 121}},
        {"u below 0", 0, 0, {-1, 100, 10, 110, -20, 120}, {2048, 101, 2059, 111, 2029, 121}},
        {"v above 2R", 0, 0, {100, 5000, 110, 4000, 120, 6000}, {101, 2953, 111, 1953, 121, 3953}},
        {"v by the width, not the height", 3, 2, {100, 2049, 110, 2100, 120, -100}, {101, 1026, 111, 1077, 121, -1123}},
        {"16-bit corners", 0, 0, {10, 100, 32767, 110, -32768, 120}, {11, 101, -32768, 111, -32767, 121}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const uint32_t a = animator(c.batch, 1, 1);
        // The corners are set after the spawn because the animator's first call would already
        // bring them into range, and the frame below would then have nothing to wrap.
        set_corners(c.triangle, c.from);
        frames(a, 1, 1);
        EXPECT_EQ(corners(c.triangle), c.to);
    }
}

// The large speeds would show if the first call also moved the texture. The results hold the range
// correction of 2048 alone: 4100 becomes 2052 and -5 becomes 2043, and the other corners take the
// same offsets.
TEST_F(LevelAnimatorTest, TheFirstCallBringsCoordinatesIntoRangeWithoutShifting) {
    set_corners(0, {4100, -5, 4150, 20, 4000, -30});
    animator(0, 100, -100);
    EXPECT_EQ(corners(0), (Corners{2052, 2043, 2102, 2068, 1952, 2018}));
}

TEST_F(LevelAnimatorTest, TheAccumulatorsWrapInSixteenBits) {
    // 127 x 20 x 16 = 40640 wraps to -24896: a step of -1556 instead of 2540.
    const uint32_t a = animator(0, 127, 1);
    // One frame at rate 20 is needed for the overflow; twenty frames at rate 1 would add 2032 at a
    // time and stay within sixteen bits. The accumulators count sixteenths, so v gains 320 / 16 =
    // 20, and -24896 divides evenly, which leaves no carry.
    frames(a, 1, 20);
    EXPECT_EQ(corners(0)[0], 100 - 1556);
    EXPECT_EQ(corners(0)[1], 220);
    EXPECT_EQ(s16(data_of(a) + ad::u_carry), 0);
}

} // namespace

} // namespace level_animator_test
