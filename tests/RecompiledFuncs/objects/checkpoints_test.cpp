// The checkpoint route: the rebuild from the gates, the crossing test, the node
// lookups, the distance to the start line and the homing direction.
#include <cmath>
#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "race_progress_fixture.h"

namespace {

using namespace test_support;
using namespace game::data;
namespace cn = game::records::checkpoint_node;
namespace ob = game::records::object;
namespace rd = game::records::racer_data;

// The branching course is built by a method rather than the constructor, so that tests needing
// another layout can place their own gates before the rebuild.
class CheckpointTest : public RaceProgressTest {
protected:
    // Gates 0, 1, 2 along +z and an alternative to gate 1 beside it, listed out of
    // order, with a gate of another challenge and a particle entry that are not taken.
    void branching_course() {
        add_gate(0.0f, 0.0f, 200.0f, {.order = 2});
        // The last argument, 0.5, gives this gate a radius of 64, against 128 for gate 0, which
        // takes the default.
        alternative = add_gate(100.0f, 0.0f, 100.0f, {.order = 1, .alternative = true}, 0.5f);
        // The twelve lane values are all different, so a byte copied to the wrong place in the
        // node would be noticed.
        add_gate(0.0f, 0.0f, 0.0f, {.order = 0, .lanes = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, .arrow = 3});
        add_gate(0.0f, 0.0f, 300.0f, {.order = 3, .challenge = 2});
        const uint32_t particle = add_gate(0.0f, 0.0f, 400.0f, {.order = 4});
        // The flag is set after the gate is added but before the rebuild, which has to see it to
        // leave the entry out.
        recomp::write_u16(rdram(), particle + ob::flags, ob::flag_particle);
        gate1 = add_gate(0.0f, 0.0f, 100.0f, {.order = 1, .arrow = 3});
        call(checkpoint_update_all);
    }
    uint32_t alternative = 0, gate1 = 0;
};

TEST_F(CheckpointTest, TheRebuildOrdersTheGatesAndPairsTheAlternative) {
    branching_course();
    // The count covers the main route only, while the total includes the alternative. Alternatives
    // are stored behind the main nodes, which is why this one is node 3.
    EXPECT_EQ(s32(checkpoint_count), 3);
    EXPECT_EQ(s32(checkpoint_total), 4);
    EXPECT_EQ(u32(node(1) + cn::object), gate1);
    EXPECT_EQ(u32(node(3) + cn::object), alternative);
    // The pairing holds both ways: node 1 names 3 and node 3 names 1. An unpaired node holds -1,
    // since 0 would be a valid index.
    EXPECT_EQ(recomp::read_s8(rdram(), node(1) + cn::alt_index), 3);
    EXPECT_EQ(recomp::read_s8(rdram(), node(3) + cn::alt_index), 1);
    for (const int32_t unpaired : {0, 2}) {
        EXPECT_EQ(recomp::read_s8(rdram(), node(unpaired) + cn::alt_index), -1) << unpaired;
    }
    const float to_alternative = std::sqrt(100.0f * 100.0f + 100.0f * 100.0f);
    struct Expected {
        int32_t index;
        float distance, alt_distance;
    };
    // A node's distance runs to the gate after it, and the last one wraps round: node 2 at z = 200
    // is 200 from gate 0. The alternative at (100, 100) is about 141.4 from gate 0 and from gate
    // 2, so node 0's alt_distance equals node 3's distance.
    for (const Expected& e : {Expected{0, 100.0f, to_alternative}, Expected{1, 100.0f, 100.0f},
                              Expected{2, 200.0f, 200.0f}, Expected{3, to_alternative, to_alternative}}) {
        SCOPED_TRACE(e.index);
        EXPECT_FLOAT_EQ(f32(node(e.index) + cn::distance), e.distance);
        EXPECT_FLOAT_EQ(f32(node(e.index) + cn::alt_distance), e.alt_distance);
    }
    // A gate facing +z: its plane is z = gate z.
    EXPECT_NEAR(f32(node(1) + cn::normal_x), 0.0f, 1e-3f);
    EXPECT_NEAR(f32(node(1) + cn::normal_x + 8), 1.0f, 1e-3f);
    // The stored distance makes normal · position + distance zero on the plane: 1 · 100 - 100 = 0.
    EXPECT_NEAR(f32(node(1) + cn::plane_distance), -100.0f, 0.01f);
    EXPECT_FLOAT_EQ(f32(node(3) + cn::scale), 1.0f);
    EXPECT_EQ(s16(node(3) + cn::radius), 64);
    EXPECT_EQ(s16(node(0) + cn::radius), 128);
    for (uint32_t k = 0; k < 12; ++k) {
        EXPECT_EQ(u8(node(0) + cn::ai_values_a + k), k + 1) << k;
    }
    EXPECT_EQ(u8(node(0) + cn::course_arrow), 3u);
}

TEST_F(CheckpointTest, ASixtyFirstGateIsIgnored) {
    // Listing the gates from the highest order down shows that the limit applies before sorting.
    // The gate lost is the last one listed, order 0, and not the one with the highest order.
    for (int32_t i = 60; i >= 0; --i) {
        add_gate(0.0f, 0.0f, static_cast<float>(i), {.order = static_cast<uint8_t>(i)});
    }
    call(checkpoint_update_all);
    EXPECT_EQ(s32(checkpoint_count), 60);
    // The list runs from order 60 down: the first 60 taken are orders 60 to 1.
    EXPECT_FLOAT_EQ(f32(node(0) + cn::x + 8), 1.0f);
    EXPECT_FLOAT_EQ(f32(node(59) + cn::x + 8), 60.0f);
}

TEST_F(CheckpointTest, ADuplicateOrderKeepsListOrderAndIsReported) {
    // The write pointer is set to the start of the queue, so the text read back below is exactly
    // what the rebuild added.
    recomp::write_u32(rdram(), debug_text_write, debug_text_queue);
    const std::string digits = "0123456789";
    // The number formatting takes its digits from this table, so the order could not be printed as
    // 7 without it.
    RomData(rdram()).bytes(itoa_digits_lower, Bytes(digits.begin(), digits.end()));
    const uint32_t first = add_gate(0.0f, 0.0f, 0.0f, {.order = 7});
    const uint32_t second = add_gate(0.0f, 0.0f, 50.0f, {.order = 7});
    call(checkpoint_update_all);
    EXPECT_EQ(u32(node(0) + cn::object), first);
    EXPECT_EQ(u32(node(1) + cn::object), second);
    std::string queued;
    for (uint32_t at = debug_text_queue; at < u32(debug_text_write); ++at) {
        queued.push_back(static_cast<char>(u8(at)));
    }
    // The pattern contains zero bytes, so it is built from a list of characters; a string made
    // from a plain literal would end at the first zero.
    EXPECT_NE(queued.find(std::string{20, 0, static_cast<char>(220), 0}), std::string::npos);
    // The number between the debug text's fixed-width markers.
    EXPECT_NE(queued.find("order\x84"
                          "7"
                          "\x83"),
              std::string::npos);
}

class CheckpointPassTest : public CheckpointTest {
protected:
    CheckpointPassTest() {
        branching_course();
        racer = add_racer(0.0f, 0.0f, 0.0f, RacerDataBuilder());
    }
    struct Pass {
        int32_t result;
        float fraction;
    };
    // The test for gate index from a previous z, the racer at (x, y, z).
    Pass pass(int32_t index, float x, float z, float previous_z, float previous_x = 0.0f) {
        recomp::write_f32(rdram(), racer + ob::x_position, x);
        recomp::write_f32(rdram(), racer + ob::z_position, z);
        const int32_t result = call<int32_t>(checkpoint_is_passed, index, racer, previous_x, 0.0f, previous_z,
                                             data() + rd::checkpoint_fraction, data() + rd::alt_route);
        return {result, f32(data() + rd::checkpoint_fraction)};
    }
    uint32_t data() const { return racer_record(racer); }
    uint32_t racer = 0;
};

TEST_F(CheckpointPassTest, TheResultIsTheShareOfTheSegmentLeftOrZeroOnceCrossed) {
    struct Case {
        const char* name;
        float z, previous_z;
        int32_t result;
        float fraction;
    };
    // The segment to gate 1 is 100 long. At z = 50 half is left, giving 0.5 and 50. At z = 99.6
    // the share is 0.004, which would round down to 0, but 1 is returned because 0 is kept for a
    // crossing.
    for (const Case& c : {Case{"half way", 50.0f, 40.0f, 50, 0.5f}, Case{"rounds down to 0", 99.6f, 99.0f, 1, 0.004f},
                          Case{"on the plane", 100.0f, 100.0f, 0, 0.0f},
                          Case{"previous position not past the plane", 110.0f, 95.0f, 0, 0.0f}}) {
        SCOPED_TRACE(c.name);
        const Pass p = pass(1, 0.0f, c.z, c.previous_z);
        EXPECT_EQ(p.result, c.result);
        EXPECT_NEAR(p.fraction, c.fraction, 1e-4f);
    }
    EXPECT_EQ(u8(data() + rd::course_arrow), 0u) << "no crossing happened this frame";

    // Here the previous position, 105, is already past the plane at 100, so the share is taken
    // towards gate 2: (200 - 110) / 100 = 0.9.
    const Pass crossed = pass(1, 0.0f, 110.0f, 105.0f);
    EXPECT_EQ(crossed.result, 0);
    EXPECT_NEAR(crossed.fraction, 0.9f, 1e-5f) << "measured on the next segment";
    EXPECT_EQ(u8(data() + rd::course_arrow), 3u);
    EXPECT_EQ(u8(data() + rd::course_arrow_timer), 120u);
}

TEST_F(CheckpointPassTest, NeutralAnswersAndTheComputerRacerWindow) {
    recomp::write_s16(rdram(), data() + rd::player_index, -1);
    EXPECT_EQ(pass(1, 0.0f, 50.0f, 40.0f).result, 50);
    // At z = -100 the racer is 200 before the gate, twice the segment length. For player index -1
    // the answer is then a fixed -100 and not 200.
    EXPECT_EQ(pass(1, 0.0f, -100.0f, -100.0f).result, -100) << "fraction 2.0 is outside the window";
    recomp::write_s32(rdram(), checkpoint_count, 0);
    EXPECT_EQ(pass(1, 0.0f, 50.0f, 40.0f).result, 1);
}

TEST_F(CheckpointPassTest, TheAlternativeIsEnteredOnlyInsideItsRadius) {
    // The alternative's radius is 64.
    EXPECT_EQ(pass(1, 20.0f, 101.0f, 95.0f, 20.0f).result, 0);
    EXPECT_EQ(u8(data() + rd::alt_route), 0u);
    // At x = 80 the racer is 20 from the alternative at x = 100, inside its radius. At x = 20 it
    // was 80 away and stayed on the main route.
    EXPECT_EQ(pass(1, 80.0f, 101.0f, 95.0f, 80.0f).result, 0);
    EXPECT_EQ(u8(data() + rd::alt_route), 1u);
    // On the route, node 2 (unpaired) ends it.
    EXPECT_EQ(pass(2, 0.0f, 201.0f, 195.0f).result, 0);
    EXPECT_EQ(u8(data() + rd::alt_route), 0u);
}

TEST_F(CheckpointTest, LookupsAndTheDistanceToTheStartLine) {
    branching_course();
    EXPECT_EQ(call<uint32_t>(find_next_checkpoint_node, 1, 0), node(1));
    EXPECT_EQ(call<uint32_t>(find_next_checkpoint_node, 1, 1), node(3));
    // Node 2 has no alternative, so asking for one returns the main node.
    EXPECT_EQ(call<uint32_t>(find_next_checkpoint_node, 2, 1), node(2));
    EXPECT_EQ(call<uint32_t>(get_checkpoint_node, 3), node(3));
    EXPECT_EQ(call<int32_t>(get_checkpoint_count), 3);

    const uint32_t racer = add_racer(0.0f, 0.0f, 0.0f, RacerDataBuilder());
    const uint32_t data = racer_record(racer);
    recomp::write_s8(rdram(), data + rd::next_checkpoint, 1);
    recomp::write_f32(rdram(), data + rd::checkpoint_fraction, 0.25f);
    // A quarter of the 100 long segment to gate 1 is left, 25, and the segments from node 1 (100)
    // and node 2 (200) follow, 325 in all.
    EXPECT_FLOAT_EQ(call<float>(race_calc_distance_to_start_line, data), 100.0f + 200.0f + 25.0f);
    recomp::write_s8(rdram(), data + rd::next_checkpoint, 0);
    // With gate 0 next, a full lap of 100 + 100 + 200 is counted on top of a quarter of the
    // closing segment, 400 + 50 = 450.
    EXPECT_FLOAT_EQ(call<float>(race_calc_distance_to_start_line, data), 400.0f + 0.25f * 200.0f)
        << "node 0's segment is the last gate's";
    recomp::write_s32(rdram(), checkpoint_count, 0);
    EXPECT_FLOAT_EQ(call<float>(race_calc_distance_to_start_line, data), 0.0f);
}

TEST_F(CheckpointTest, TheHomingDirectionLooksAheadAlongTheGates) {
    straight_course(6);
    const uint32_t rocket = add_object(0.0f, 0.0f, 150.0f);
    constexpr uint32_t out = 0x80700000;
    // Index 3 takes control points 1 to 4; progress 1.0 puts the rocket at gate 2.
    EXPECT_EQ(call<int32_t>(homing_rocket_get_next_direction, rocket, 3, 0, 0, 0, 1.0f, out, out + 4, out + 8), 1);
    EXPECT_NEAR(f32(out), 0.0f, 1e-4f);
    EXPECT_NEAR(f32(out + 4), 0.0f, 1e-4f);
    // The result is the offset from the rocket to the target and is not scaled to unit length:
    // from z = 150 to gate 2 is 50, plus the look-ahead.
    EXPECT_NEAR(f32(out + 8), 200.0f + look_ahead - 150.0f, 0.05f);
    // One gate half-width (2.0) to the side: x grows with the normal's z.
    EXPECT_EQ(call<int32_t>(homing_rocket_get_next_direction, rocket, 3, 0, 1, 1, 1.0f, out, out + 4, out + 8), 1);
    EXPECT_NEAR(f32(out), 2.0f, 1e-3f);
    EXPECT_NEAR(f32(out + 4), 2.0f, 1e-3f);
    // Without checkpoints there is no direction to give, and the return value changes from 1 to 0.
    recomp::write_s32(rdram(), checkpoint_count, 0);
    EXPECT_EQ(call<int32_t>(homing_rocket_get_next_direction, rocket, 3, 0, 0, 0, 1.0f, out, out + 4, out + 8), 0);
}

} // namespace
