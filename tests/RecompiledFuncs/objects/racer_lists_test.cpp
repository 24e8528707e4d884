// The racer lists, the course distance between racers and the spectate points.
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "race_progress_fixture.h"

namespace {

using namespace test_support;
using namespace game::data;
namespace ob = game::records::object;
namespace rd = game::records::racer_data;

// Adds racers with a chosen progress to the straight course of the base fixture, where gates stand
// 100 units apart.
class RacerListsTest : public RaceProgressTest {
protected:
    // A racer with this progress, also entered in the position list at `place` - 1.
    uint32_t racer(int16_t passed, int8_t next, float fraction, int16_t place) {
        const uint32_t object = add_racer(0.0f, 0.0f, 0.0f,
                                          RacerDataBuilder()
                                              .u16(rd::checkpoints_passed, static_cast<uint16_t>(passed))
                                              .u8(rd::next_checkpoint, static_cast<uint8_t>(next))
                                              .f32(rd::checkpoint_fraction, fraction)
                                              .u16(rd::race_position, static_cast<uint16_t>(place)));
        // Places count from 1 and the list from 0. The list by port is not filled here; a test
        // that needs it writes it itself.
        recomp::write_u32(rdram(), u32(racers_by_position) + 4 * static_cast<uint32_t>(place - 1), object);
        return object;
    }
    // The distance function takes the racers' data records, not their objects.
    float distance(uint32_t a, uint32_t b) {
        return call<float>(racer_calc_distance_to_opponent, racer_record(a), racer_record(b));
    }
};

TEST_F(RacerListsTest, TheListsAndTheirRangeRule) {
    const uint32_t a = racer(0, 0, 0.0f, 1), b = racer(0, 0, 0.0f, 2);
    // The port order is the reverse of the position order, so a getter that reads the wrong list
    // is noticed.
    recomp::write_u32(rdram(), u32(racers_by_port), b);
    recomp::write_u32(rdram(), u32(racers_by_port) + 4, a);
    constexpr uint32_t count_at = 0x80700000;
    const std::pair<recomp_func_ptr, uint32_t> lists[] = {{get_racer_objects_by_port, racers_by_port},
                                                          {get_racer_objects_by_position, racers_by_position}};
    for (const auto& [function, list] : lists) {
        // The count is cleared for each getter, so a 2 left by the first cannot pass for the
        // second's.
        recomp::write_s32(rdram(), count_at, 0);
        EXPECT_EQ(call<uint32_t>(function, count_at), u32(list));
        EXPECT_EQ(s32(count_at), 2);
    }
    struct Case {
        int32_t index;
        uint32_t slot, port;
    };
    // Valid indices run from 0 to the racer count - 1; the count itself and -1 both give a null
    // address.
    for (const Case& c : {Case{0, a, b}, Case{1, b, a}, Case{2, 0, 0}, Case{-1, 0, 0}}) {
        SCOPED_TRACE(c.index);
        EXPECT_EQ(call<uint32_t>(get_racer_object, c.index), c.slot);
        EXPECT_EQ(call<uint32_t>(get_racer_object_by_port, c.index), c.port);
    }
    // The list still holds its racers, but the lookup goes by the count, so even index 0 now finds
    // nothing.
    recomp::write_s32(rdram(), racer_count, 0);
    EXPECT_EQ(call<uint32_t>(get_racer_object, 0), 0u);
}

TEST_F(RacerListsTest, TheDistanceRunsAlongTheRoute) {
    straight_course(4);
    // The fraction is the share of the segment still left before the next gate, so a stands at z =
    // 50 and b at z = 175. The result is positive when the second racer is ahead.
    const uint32_t a = racer(1, 1, 0.5f, 2), b = racer(2, 2, 0.25f, 1);
    // a: half of segment 0-1 left, then segment 1-2; b: a quarter of segment 1-2 left.
    EXPECT_FLOAT_EQ(distance(a, b), 50.0f + 100.0f - 25.0f);
    EXPECT_FLOAT_EQ(distance(b, a), -distance(a, b));

    const uint32_t c = racer(1, 1, 0.7f, 3), d = racer(1, 1, 0.2f, 4);
    EXPECT_FLOAT_EQ(distance(c, d), (0.7f - 0.2f) * 100.0f) << "same segment";

    // Over the start line: the segment before node 0 is the last gate's, back to 0.
    const uint32_t e = racer(3, 3, 0.5f, 5), f = racer(4, 0, 0.5f, 6);
    EXPECT_FLOAT_EQ(distance(e, f), 50.0f + 300.0f - 150.0f);

    // Without gates the result is 0, even though both racers still carry their progress.
    recomp::write_s32(rdram(), checkpoint_count, 0);
    EXPECT_FLOAT_EQ(distance(a, b), 0.0f);
}

TEST_F(RacerListsTest, TheNearestOpponentByPlace) {
    straight_course(4);
    const uint32_t leader = racer(2, 2, 0.25f, 1), second = racer(1, 1, 0.5f, 2), third = racer(1, 1, 0.75f, 3);
    constexpr uint32_t out = 0x80700000;
    struct Case {
        int32_t offset;
        uint32_t found;
        float distance;
    };
    // A positive offset looks that many places ahead, a negative one behind. From second place, 2
    // leads to place 0 and -2 to place 4, neither of which exists. The third racer has 75 units
    // left against 50, hence -25.
    for (const Case& c : {Case{1, leader, 125.0f}, Case{-1, third, -25.0f}, Case{0, second, 0.0f}, Case{2, 0, 99.0f},
                          Case{-2, 0, 99.0f}}) {
        SCOPED_TRACE(c.offset);
        // The output starts at 99 to show that it is left untouched when no racer is found.
        recomp::write_f32(rdram(), out, 99.0f);
        EXPECT_EQ(call<uint32_t>(racer_find_nearest_opponent_relative, racer_record(second), c.offset, out), c.found);
        EXPECT_FLOAT_EQ(f32(out), c.distance);
    }
}

TEST_F(RacerListsTest, SpectatePointsAreSortedByCameraNumberAndCappedAtTwenty) {
    std::vector<uint32_t> points;
    // The points are listed from the highest number down, so the order of listing and the sorted
    // order are opposite. The cap applies before sorting: number 0, the last of the 21, is dropped
    // although it would sort first.
    for (int32_t number = 20; number >= 0; --number) {
        points.push_back(add_object(0.0f, 0.0f, 0.0f, {}, 10));
        // For these objects the related word holds the camera number that the sort goes by.
        recomp::write_s32(rdram(), points.back() + ob::related, number);
    }
    const uint32_t particle = add_object(0.0f, 0.0f, 0.0f, {}, 10);
    recomp::write_u16(rdram(), particle + ob::flags, ob::flag_particle);
    call(spectate_update);
    ASSERT_EQ(s32(spectate_count), 20);
    // The first 20 listed are numbers 20 down to 1; sorted, number 1 comes first.
    EXPECT_EQ(call<uint32_t>(spectate_object, 0), points[19]);
    EXPECT_EQ(call<uint32_t>(spectate_object, 19), points[0]);
    EXPECT_EQ(call<uint32_t>(spectate_object, 20), 0u);
    EXPECT_EQ(call<uint32_t>(spectate_object, -1), 0u);
}

TEST_F(RacerListsTest, TheNearestSpectatePointAmongTheCurrentAndItsNeighbours) {
    constexpr uint32_t index_at = 0x80700000;
    EXPECT_EQ(call<uint32_t>(spectate_nearest, 0u, index_at), 0u) << "no points";
    const float xs[] = {0.0f, 10.0f, 20.0f, -10.0f};
    std::vector<uint32_t> points;
    for (int32_t i = 0; i < 4; ++i) {
        points.push_back(add_object(xs[i], 0.0f, 0.0f, {}, 10));
        recomp::write_s32(rdram(), points.back() + ob::related, i);
    }
    call(spectate_update);
    const uint32_t viewer = add_object(0.0f, 0.0f, 0.0f);
    struct Case {
        float x;
        int32_t current, chosen;
    };
    // Only the current point and its two neighbours compete, and the numbering wraps, so point 3
    // is a neighbour of 0. At 5.0 points 0 and 1 are equally near and the current one is kept. At
    // -6.0 point 3 is 4 units away against 6 for point 0. From point 1, point 3 is not considered.
    for (const Case& c : {Case{5.0f, 0, 0}, Case{8.0f, 0, 1}, Case{-6.0f, 0, 3}, Case{-5.0f, 1, 0}}) {
        SCOPED_TRACE(c.x);
        recomp::write_f32(rdram(), viewer + ob::x_position, c.x);
        recomp::write_s32(rdram(), index_at, c.current);
        EXPECT_EQ(call<uint32_t>(spectate_nearest, viewer, index_at), points[static_cast<size_t>(c.chosen)]);
        // The chosen index is written back, so a following call searches around the new point.
        EXPECT_EQ(s32(index_at), c.chosen);
    }
}

} // namespace
