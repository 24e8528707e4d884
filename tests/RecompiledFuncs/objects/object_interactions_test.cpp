// Objects touching one another: the proximity queries, the interaction pass, the
// sphere pair test with its pushes and racer bumps, the bump feedback, and the
// spheres riding on a model's vertices.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "object_motion_fixture.h"
#include "test_support/view_records.h"

namespace {

using namespace test_support;
using namespace motion_test;

constexpr uint32_t out_list = 0x807A0000;

class ProximityTest : public MotionTest {};

// Players -1 and 4 are left out. The rest are sorted by distance, on the plane 0, 10, 30 and 30;
// east precedes west because equal distances keep the order in which the racers were added.
TEST_F(ProximityTest, NearRacersAreHumanOnlyAndNearestFirst) {
    const uint32_t high = add_racer(0, 500, 0, racer_data(0));
    const uint32_t east = add_racer(30, 0, 0, racer_data(1));
    add_racer(1, 0, 0, racer_data(-1));
    const uint32_t west = add_racer(-30, 0, 0, racer_data(2));
    const uint32_t near = add_racer(10, 0, 0, racer_data(3));
    add_racer(2, 0, 0, racer_data(4));
    struct Case {
        std::string name;
        int32_t flat;
        float limit;
        std::vector<uint32_t> expected;
    };
    // With flat at 1 height is ignored, so the racer 500 up counts as distance 0; in 3D it lies
    // beyond the limit. A limit of 30 drops the racers at exactly 30.
    for (const Case& c : std::vector<Case>{{"on the ground plane", 1, 100, {high, near, east, west}},
                                           {"in 3D", 0, 100, {near, east, west}},
                                           {"only strictly below the limit", 0, 30, {near}}}) {
        SCOPED_TRACE(c.name);
        const int32_t n = call<int32_t>(obj_dist_racer, 0.0f, 0.0f, 0.0f, c.limit, c.flat, out_list);
        std::vector<uint32_t> got;
        for (int32_t i = 0; i < n; ++i) {
            got.push_back(u32(out_list + 4 * static_cast<uint32_t>(i)));
        }
        EXPECT_EQ(got, c.expected);
    }
}

// The first match in object order wins, not the nearest: in 3D the one at 20 is returned although
// one at 10 was added later. A last argument of 1 ignores height, so the earlier object at (5,
// 300) counts as 5 away. At a limit of 10 the object at exactly 10 is out and the result is null.
TEST_F(ProximityTest, TheButterflyNodeIsTheFirstNearObjectOfItsBehaviour) {
    const uint32_t particle = add_object(0, 0, 0, {}, 85);
    // It has the right behaviour and lies at distance 0, so without the particle flag it would
    // answer all three queries.
    recomp::write_u16(rdram(), particle + ob::flags, ob::flag_particle);
    add_object(1, 0, 0, {}, 84);
    const uint32_t high = add_object(5, 300, 0, {}, 85);
    const uint32_t near = add_object(20, 0, 0, {}, 85);
    add_object(10, 0, 0, {}, 85);
    EXPECT_EQ(call<uint32_t>(obj_butterfly_node, 0.0f, 0.0f, 0.0f, 50.0f, 1), high);
    EXPECT_EQ(call<uint32_t>(obj_butterfly_node, 0.0f, 0.0f, 0.0f, 50.0f, 0), near);
    EXPECT_EQ(call<uint32_t>(obj_butterfly_node, 0.0f, 0.0f, 0.0f, 10.0f, 0), 0u);
}

class InteractionPassTest : public MotionTest {};

// Kind 2 marks a solid model, whose nearest, distance and flags survive the pass; both objects get
// their position stored. The solid's flags lack bit 0x1, so it cannot be found and the plain
// object's cleared pointer stays null.
TEST_F(InteractionPassTest, ClearsLastFrameExceptForSolidModelsAndRemembersPositions) {
    const uint32_t plain = add_object(1, 2, 3, InteractionRecord{.distance = 5, .flags = 0x1FF});
    const uint32_t solid = add_object(4, 5, 6, InteractionRecord{.kind = 2, .distance = 5, .flags = 0x48});
    for (const uint32_t o : {plain, solid}) {
        recomp::write_u32(rdram(), interaction(o) + ia::nearest, 0x80001234);
    }
    call(process_object_interactions);
    EXPECT_EQ(u32(interaction(plain) + ia::nearest), 0u);
    EXPECT_EQ(u8(interaction(plain) + ia::distance), 255u);
    // 0x1FF without the two bits of 0x48 leaves 0x1B7.
    EXPECT_EQ(u16(interaction(plain) + ia::flags), 0x1B7u);
    EXPECT_EQ(u32(interaction(solid) + ia::nearest), 0x80001234u);
    EXPECT_EQ(u8(interaction(solid) + ia::distance), 5u);
    EXPECT_EQ(u16(interaction(solid) + ia::flags), 0x48u);
    EXPECT_EQ(f32(interaction(plain) + ia::y), 2.0f);
    EXPECT_EQ(f32(interaction(solid) + ia::z), 6.0f);
    EXPECT_EQ(s32(game::data::solid_object_count), 1);
    EXPECT_EQ(u32(u32(game::data::solid_objects)), solid);
}

// Pairing needs bit 0x1 on the other object and a ground distance below 512, which bit 0x20
// extends; the 1000 units of height do not count.
TEST_F(InteractionPassTest, PairsMoversByTheirDistanceOnTheGroundPlane) {
    struct Case {
        std::string name;
        float dx;
        uint16_t flags;
        bool paired;
    };
    for (const Case& c : std::vector<Case>{{"511 apart", 511, 0x1, true},
                                           {"512 apart", 512, 0x1, false},
                                           {"512 apart with the far reach", 512, 0x21, true},
                                           {"not findable", 10, 0x0, false}}) {
        SCOPED_TRACE(c.name);
        start_with({ObjectHeaderBuilder()});
        const uint32_t mover = add_object(0, 0, 0, InteractionRecord{.flags = ia::flag_mover});
        const uint32_t other = add_object(c.dx, 1000, 0, InteractionRecord{.flags = c.flags});
        call(process_object_interactions);
        EXPECT_EQ(u32(interaction(mover) + ia::nearest), c.paired ? other : 0u);
    }
}

// The list takes the first 20 in the order they were added and drops the last five. Asserting the
// count first keeps the loop off unfilled entries.
TEST_F(InteractionPassTest, RecordsTheFirstTwentySolidObjects) {
    std::vector<uint32_t> solids;
    for (int i = 0; i < 25; ++i) {
        solids.push_back(add_object(static_cast<float>(i), 0, 0, InteractionRecord{.kind = 2}));
    }
    call(process_object_interactions);
    ASSERT_EQ(s32(game::data::solid_object_count), 20);
    for (uint32_t i = 0; i < 20; ++i) {
        EXPECT_EQ(u32(u32(game::data::solid_objects) + 4 * i), solids[i]);
    }
}

// func_800159C8 on a mover A at the origin and the other object B.
class BumpTest : public MotionTest {};

// The far-reach flag makes A store distance / 8 in a byte: 1000 gives 125, and 4000 gives 500,
// capped to 255. At 4001 the byte is 255 too, so the nearest pointer is what tells the two apart.
TEST_F(BumpTest, NearestRecordsReachUpTo4000) {
    struct Case {
        float dx;
        bool noted;
        uint32_t distance; // in units of 8 for A
    };
    for (const Case& c : std::vector<Case>{{1000, true, 125}, {4000, true, 255}, {4001, false, 255}}) {
        SCOPED_TRACE(c.dx);
        start_with({ObjectHeaderBuilder()});
        const uint32_t a = add_object(0, 0, 0, InteractionRecord{.flags = ia::flag_far_reach});
        const uint32_t b = add_object(c.dx, 0, 0, InteractionRecord{});
        call(func_800159C8, a, b);
        EXPECT_EQ(u32(interaction(a) + ia::nearest), c.noted ? b : 0u);
        EXPECT_EQ(u8(interaction(a) + ia::distance), c.distance);
        EXPECT_EQ(u32(interaction(b) + ia::nearest), c.noted ? a : 0u);
    }
}

// The window's limits are in units of 10, so 0 and 3 admit heights 0 to 30, both ends included. At
// 30 the straight distance would be about 104, yet the byte holds 100.
TEST_F(BumpTest, AHeightWindowLimitsWhereAMoverInteracts) {
    for (const auto& [height, inside] :
         std::vector<std::pair<float, bool>>{{0, true}, {30, true}, {31, false}, {-1, false}}) {
        SCOPED_TRACE(height);
        start_with({ObjectHeaderBuilder()});
        const uint32_t a = add_object(0, height, 0, InteractionRecord{});
        const uint32_t b = add_object(100, 0, 0, InteractionRecord{.kind = 1, .height_low = 0, .height_high = 3});
        call(func_800159C8, a, b);
        EXPECT_EQ(u32(interaction(a) + ia::nearest), inside ? b : 0u);
        // The height does not count towards the distance inside the window.
        EXPECT_EQ(u8(interaction(a) + ia::distance), inside ? 100u : 255u);
    }
}

// A moved 20 units along x onto B, 10 units ahead; radii 10 and 10: they overlap by
// 20, the distance between their previous positions less the current one.
class PushTest : public BumpTest {
protected:
    // B's previous position equals its current one, so the whole approach is A's, from 30 apart to
    // 10. Weight 0 makes a racer immovable; player -1 makes it a computer racer.
    std::pair<uint32_t, uint32_t> racers(uint8_t weight_a, uint8_t weight_b, uint8_t vehicle = 0, int16_t player = -1) {
        const uint32_t a = add_racer(0, 0, 0, racer_data(player, vehicle),
                                     InteractionRecord{.radius = 10, .weight = weight_a, .flags = 0x5});
        const uint32_t b =
            add_racer(10, 0, 0, racer_data(-1), InteractionRecord{.radius = 10, .weight = weight_b, .flags = 0x1});
        set_previous(a, -20, 0, 0);
        set_previous(b, 10, 0, 0);
        return {a, b};
    }
};

// The push of 20 is split: A goes from 0 to -10 and B from 10 to 20, which restores their previous
// separation of 30. The impulse is 5 over the last update rate, 2.5 at rate 2; the positions do
// not depend on it.
TEST_F(PushTest, EqualWeightsExchangeEqualImpulsesOverTheLastRate) {
    for (const auto& [rate, impulse] : std::vector<std::pair<float, float>>{{2.0f, 2.5f}, {1.0f, 5.0f}}) {
        SCOPED_TRACE(rate);
        start_with({ObjectHeaderBuilder()});
        set_f32(game::data::previous_update_rate, rate);
        const auto [a, b] = racers(1, 1);
        // A's shield level turns up as B's tumble timer.
        recomp::write_u8(rdram(), racer(a) + rd::shield_level, 2);
        call(func_800159C8, a, b);
        EXPECT_EQ(f32(a + ob::x_position), -10.0f);
        EXPECT_EQ(f32(b + ob::x_position), 20.0f);
        EXPECT_EQ(f32(a + ob::x_velocity), -impulse);
        EXPECT_EQ(f32(b + ob::x_velocity), impulse);
        EXPECT_EQ(u16(interaction(a) + ia::flags) & ia::flag_touched, ia::flag_touched);
        EXPECT_EQ(u16(interaction(b) + ia::flags) & ia::flag_touched, ia::flag_touched);
        EXPECT_EQ(u8(racer(b) + rd::tumble_timer), 2u);
        EXPECT_EQ(u8(racer(a) + rd::tumble_timer), 0u);
    }
}

TEST_F(PushTest, HeavierRacersGiveMoreThanTheyTake) {
    const auto [a, b] = racers(3, 1);
    call(func_800159C8, a, b);
    // f = 1 + (3 - 1) x 0.1; the impulse 2.5 is shared as (2 - f) and f.
    EXPECT_FLOAT_EQ(f32(a + ob::x_velocity), -2.5f * 0.8f);
    EXPECT_FLOAT_EQ(f32(b + ob::x_velocity), 2.5f * 1.2f);
}

// B's weight of 0 keeps it in place, so A takes the full 20 and returns to its previous x of -20.
// Its impulse is 10, the whole push over the rate of 2, instead of the 2.5 of an even bump.
TEST_F(PushTest, AnImmovableObjectTakesTheWholePushAndAHardBumpTurnsTheRacer) {
    const auto [a, b] = racers(1, 0);
    call(func_800159C8, a, b);
    EXPECT_EQ(f32(a + ob::x_position), -20.0f);
    EXPECT_EQ(f32(b + ob::x_position), 10.0f);
    EXPECT_EQ(f32(a + ob::x_velocity), -10.0f);
    EXPECT_EQ(f32(racer(a) + rd::side_speed), 0.0f);
    EXPECT_EQ(f32(racer(a) + rd::forward_speed), 2.5f);
    EXPECT_EQ(u16(interaction(b) + ia::flags) & ia::flag_bumped, ia::flag_bumped);
    EXPECT_EQ(u8(racer(a) + rd::impulse_timer), 7u);
    EXPECT_TRUE(log_.named("sound_play").empty()); // a computer racer hears nothing
}

// The radii alone would give an overlap of 10. The push undoes only the approach since the
// previous positions, so the two end 11 apart again, at -0.5 and 10.5. A move of exactly 1.0 still
// counts as barely moved.
TEST_F(PushTest, AMoverThatBarelyMovedIsTestedAtItsDistance) {
    const auto [a, b] = racers(1, 1);
    set_previous(a, -1, 0, 0); // moved exactly 1.0
    call(func_800159C8, a, b);
    // The previous positions lie 11 apart, the current 10: a push of 1, halved.
    EXPECT_EQ(f32(a + ob::x_position), -0.5f);
    EXPECT_EQ(f32(b + ob::x_position), 10.5f);
}

using BumpFeedbackTest = MotionTest;

// The loss is the stored forward speed of 10 less the speed along z. From a loss of 1 to 1.5 the
// volume rises by 7, or 14 per unit; at that slope 7 would give 133, so 127 shows the cap. Rumble,
// voice and hit flag come at 1.5 but not at 1.
TEST_F(BumpFeedbackTest, TheLostForwardSpeedSetsVolumeRumbleVoiceAndShake) {
    struct Case {
        float loss;
        uint32_t volume;
        bool loud;
        float shake;
    };
    for (const Case& c : std::vector<Case>{{7.0f, 127, true, 3}, {1.0f, 49, false, 1}, {1.5f, 56, true, 1}}) {
        SCOPED_TRACE(c.loss);
        start_with({ObjectHeaderBuilder()});
        const uint32_t a = add_racer(0, 0, 0, racer_data(2).f32(rd::forward_speed, 10.0f));
        set_velocity(a, 0, 10.0f - c.loss);
        call(func_80016500, a, racer(a));
        EXPECT_NEAR(f32(racer(a) + rd::forward_speed), 10.0f - c.loss, 1e-3);
        EXPECT_EQ(log_.named("sound_play"),
                  (std::vector<game_test::Call>{{"sound_play", {13, racer(a) + rd::crash_sound}}}));
        ASSERT_EQ(log_.named("sound_volume_set_relative").size(), 1u);
        EXPECT_EQ(log_.named("sound_volume_set_relative")[0].args[2], c.volume);
        EXPECT_EQ(log_.named("rumble_set").size(), c.loud ? 1u : 0u);
        EXPECT_EQ(log_.named("play_random_character_voice").size(), c.loud ? 1u : 0u);
        EXPECT_EQ(u8(racer(a) + rd::hit_flags), c.loud ? 0x08u : 0u);
        EXPECT_EQ(u8(racer(a) + rd::crash_timer), 30u);
        // The racer's player camera shakes.
        EXPECT_EQ(s32(game::data::active_camera), 2);
        EXPECT_EQ(f32(test_support::camera_address(2) + game::records::camera::shake), c.shake);
    }
}

// A crash timer still running holds back sound and rumble but not the voice. A computer racer has
// its side and forward speeds recomputed and causes no logged call.
TEST_F(BumpFeedbackTest, ALockedSoundStillGivesTheVoiceAndComputerRacersGetNothing) {
    const uint32_t human = add_racer(0, 0, 0, racer_data(0).f32(rd::forward_speed, 10.0f).u8(rd::crash_timer, 5));
    call(func_80016500, human, racer(human));
    EXPECT_TRUE(log_.named("sound_play").empty());
    EXPECT_TRUE(log_.named("rumble_set").empty());
    EXPECT_EQ(log_.named("play_random_character_voice").size(), 1u);

    // The human racer's voice call would otherwise fail the last check of an empty log.
    log_.calls.clear();
    const uint32_t computer = add_racer(0, 0, 0, racer_data(-1).f32(rd::forward_speed, 10.0f));
    set_velocity(computer, 4.0f, 0);
    call(func_80016500, computer, racer(computer));
    EXPECT_NEAR(f32(racer(computer) + rd::side_speed), 4.0f, 1e-3);
    EXPECT_NEAR(f32(racer(computer) + rd::forward_speed), 0.0f, 1e-3);
    EXPECT_TRUE(log_.calls.empty());
}

// func_80016748: B at x = 1000 with spheres of radius 10 on vertices at x offsets 0,
// 20 and 40 of its vertex buffer.
class ModelSphereTest : public MotionTest {
protected:
    static constexpr uint32_t vertices = 0x807B0000;
    static constexpr uint32_t spheres = 0x807B0100;

    // A sphere takes two 16-bit words, a vertex index and a radius, and vertices are 10 bytes
    // apart. list_words counts words, not spheres: 6 covers all three, 3 ends inside the second.
    uint32_t kind3(int16_t list_words, bool drawn = true) {
        const uint32_t b = add_object(1000, 0, 0, InteractionRecord{.kind = 3, .flags = 0x1});
        const uint32_t m = model_of(b);
        for (uint32_t i = 0; i < 3; ++i) {
            recomp::write_s16(rdram(), vertices + 10 * i, static_cast<int16_t>(20 * i));
            recomp::write_s16(rdram(), spheres + 4 * i, static_cast<int16_t>(i));
            // Radii are stored times 64, so 640 is a radius of 10.
            recomp::write_s16(rdram(), spheres + 4 * i + 2, 640);
        }
        recomp::write_u32(rdram(), m + game::records::object_model::spheres, spheres);
        recomp::write_s16(rdram(), m + game::records::object_model::sphere_words, list_words);
        set_f32(m + game::records::object_model::radius, 100.0f);
        // A null buffer leaves no vertex positions to test against.
        recomp::write_u32(rdram(), b + ob::vertex_buffer, drawn ? vertices : 0);
        return b;
    }
};

// At 1006 the object is 6 from sphere 0, overlaps its radius of 10 by 4 and moves 2. At 1024 it is
// 4 from sphere 1 at 1020 and moves 3. At a centre there is no direction to push in. Sphere 2
// begins at word 4, past a 3-word list, so 1044 stays though only 4 from it.
TEST_F(ModelSphereTest, PushesHalfTheOverlapAwayFromEachSphere) {
    struct Case {
        std::string name;
        float x;
        int16_t words;
        bool drawn;
        float x_after;
    };
    for (const Case& c : std::vector<Case>{{"overlapping sphere 0", 1006, 6, true, 1008},
                                           {"never drawn", 1006, 6, false, 1006},
                                           {"at a sphere's centre", 1000, 6, true, 1000},
                                           {"sphere 1 of a 3-word list", 1024, 3, true, 1027},
                                           {"sphere 2 lies past a 3-word list", 1044, 3, true, 1044}}) {
        SCOPED_TRACE(c.name);
        start_with({ObjectHeaderBuilder()});
        const uint32_t b = kind3(c.words, c.drawn);
        const uint32_t a = add_object(c.x, 0, 0, InteractionRecord{.flags = ia::flag_mover});
        call(func_80016748, a, b);
        EXPECT_NEAR(f32(a + ob::x_position), c.x_after, 1e-2);
        const bool pushed = c.x_after != c.x;
        EXPECT_EQ(u32(interaction(a) + ia::nearest), pushed ? b : 0u);
        EXPECT_EQ(u32(interaction(b) + ia::nearest), pushed ? a : 0u);
        EXPECT_EQ(u8(interaction(a) + ia::distance), pushed ? 0u : 255u);
    }
}

// A nonzero finished byte holds back the rumble alone; the same velocity and speed are expected in
// both runs.
TEST_F(ModelSphereTest, AKickedRacerRumblesUnlessItAsksNotTo) {
    for (const int8_t quiet : {0, 1}) {
        SCOPED_TRACE(quiet);
        start_with({ObjectHeaderBuilder()});
        const uint32_t b = kind3(6);
        const uint32_t a = add_racer(1006, 0, 0, racer_data(1).u8(rd::finished, static_cast<uint8_t>(quiet)),
                                     InteractionRecord{.flags = ia::flag_mover});
        call(func_80016748, a, b);
        // k = (10 - 6) / 6 / 2: the velocity loses D.x k = -2 and the speed is 4 k.
        EXPECT_NEAR(f32(a + ob::x_velocity), 2.0f, 1e-2);
        EXPECT_NEAR(f32(racer(a) + rd::forward_speed), 4.0f / 3.0f, 1e-2);
        const std::vector<game_test::Call> rumble = {{"rumble_set", {1, 18}}};
        EXPECT_EQ(log_.named("rumble_set"), quiet ? std::vector<game_test::Call>{} : rumble);
    }
}

} // namespace
