// Segment queries on boxes alone: strict and inclusive compares, margins, ties,
// truncation toward zero and the record accessors' ranges.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "recomp/memory.h"
#include "recompiled_funcs.h"
#include "test_support/level_model_builder.h"

namespace {

using namespace test_support;
namespace lm = game::records::level_model;

// Segment 0 and 1 share x and z and differ in height (centres 50 and 250); segment 2
// lies beside them; segment 3 starts at x = -1 far along z.
LevelModelPlan boxes_level() {
    LevelModelPlan plan;
    for (const LevelSegmentBox b :
         {LevelSegmentBox{0, 0, 0, 100, 100, 100}, LevelSegmentBox{0, 200, 0, 100, 300, 100},
          LevelSegmentBox{200, 0, 0, 300, 100, 100}, LevelSegmentBox{-1, 0, 1000, 50, 100, 1100}}) {
        LevelSegmentPlan s;
        s.box = b;
        plan.segments.push_back(s);
    }
    return plan;
}

class TrackSegmentsTest : public TrackTest {
protected:
    void SetUp() override { load(boxes_level()); }

    std::vector<int32_t> listed(int32_t count) const {
        std::vector<int32_t> out;
        for (int32_t i = 0; i < count; ++i) {
            out.push_back(recomp::read_s32(rdram(), list + 4 * static_cast<uint32_t>(i)));
        }
        return out;
    }
    uint32_t transform(float x, float y, float z) {
        recomp::write_f32(rdram(), list + 0x0C, x);
        recomp::write_f32(rdram(), list + 0x10, y);
        recomp::write_f32(rdram(), list + 0x14, z);
        return list;
    }

    static constexpr uint32_t list = 0x80300000;
};

TEST_F(TrackSegmentsTest, APointBelongsToTheBoxWithTheNearestCentreStrictlyInside) {
    const struct {
        float x, y, z;
        int32_t segment;
    } cases[] = {
        {0, 50, 50, -1},       // on x1
        {1, 50, 50, 0},        // one unit inside
        {100, 50, 50, -1},     // on x2
        {99.9f, 50, 50, 0},    // truncates to 99
        {50, 50, 100, -1},     // on z2
        {50, 240, 50, 1},      // nearer segment 1's centre
        {50, 150, 50, 0},      // equally far from both centres: the lower index
        {250, 50, 50, 2},      //
        {150, 50, 50, -1},     // between boxes
        {-0.9f, 50, 1050, 3},  // truncates to 0, inside x1 = -1
        {-1.0f, 50, 1050, -1}, // on x1
        {1, 1000250, 50, -1},  // a million or more from every centre
        {1, 1000249, 50, 1},   // just under a million from segment 1's centre
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + ", " + std::to_string(c.y) + ", " + std::to_string(c.z));
        EXPECT_EQ(call<int32_t>(get_level_segment_index_from_position, c.x, c.y, c.z), c.segment);
    }
}

TEST_F(TrackSegmentsTest, WithoutAModelNoPointHasASegment) {
    recomp::write_u32(rdram(), game::data::current_level_model, 0);
    EXPECT_EQ(call<int32_t>(get_level_segment_index_from_position, 50.0f, 50.0f, 50.0f), -1);
}

TEST_F(TrackSegmentsTest, InsideASegmentAllowsLessThan25UnitsOnEverySide) {
    const struct {
        float x, y, z;
        int32_t segment, inside;
    } cases[] = {
        {324, 50, 50, 2, 1},  {325, 50, 50, 2, 0},  {176, 50, 50, 2, 1},  {175, 50, 50, 2, 0},
        {250, 124, 50, 2, 1}, {250, 125, 50, 2, 0}, {250, -24, 50, 2, 1}, {250, -25, 50, 2, 0},
        {250, 50, 124, 2, 1}, {250, 50, -25, 2, 0}, {250, 50, 50, -1, 0}, {250, 50, 50, 4, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + ", " + std::to_string(c.y) + ", " + std::to_string(c.z) + " in " +
                     std::to_string(c.segment));
        EXPECT_EQ(call<int32_t>(check_if_inside_segment, transform(c.x, c.y, c.z), c.segment), c.inside);
    }
}

TEST_F(TrackSegmentsTest, TheXzListTakesBoxesWithinLessThan4Units) {
    const struct {
        int32_t x, z;
        std::vector<int32_t> segments;
    } cases[] = {
        {50, 50, {0, 1}}, {303, 50, {2}}, {304, 50, {}}, {197, 50, {2}}, {196, 50, {}}, {102, 103, {0, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + ", " + std::to_string(c.z));
        EXPECT_EQ(listed(call<int32_t>(get_inside_segment_count_xz, c.x, c.z, list)), c.segments);
    }
}

TEST_F(TrackSegmentsTest, TheXyzListTakesBoxesMeetingTheQueryGrownBy4) {
    const struct {
        const char* what;
        int32_t min_x, min_y, min_z, max_x, max_y, max_z;
        std::vector<int32_t> segments;
    } cases[] = {
        {"a box exactly 4 beyond the maximum", 150, 10, 10, 196, 20, 20, {2}},
        {"a box 5 beyond the maximum", 150, 10, 10, 195, 20, 20, {}},
        {"a box exactly 4 below the minimum", 104, 10, 10, 150, 20, 20, {0}},
        {"heights pick one of two stacked boxes", 10, 296, 10, 20, 400, 20, {1}},
        {"only the low 16 bits count", 0x10000 + 10, 10, 10, 0x10000 + 20, 20, 20, {0}},
        {"the grown minimum wraps to the top of the range", -32768, 10, 10, 20, 20, 20, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(listed(call<int32_t>(get_inside_segment_count_xyz, list, c.min_x, c.min_y, c.min_z, c.max_x, c.max_y,
                                       c.max_z)),
                  c.segments);
    }
}

TEST_F(TrackSegmentsTest, RecordsByIndexInsideTheSegmentCountOnly) {
    const uint32_t segments = recomp::read_u32(rdram(), model() + lm::segments);
    const uint32_t boxes = recomp::read_u32(rdram(), model() + lm::boxes);
    const struct {
        int32_t index;
        uint32_t segment, box;
    } cases[] = {{0, segments, boxes}, {3, segments + 3 * 68, boxes + 3 * 12}, {4, 0, 0}, {-1, 0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.index);
        EXPECT_EQ(call<uint32_t>(block_get, c.index), c.segment);
        EXPECT_EQ(call<uint32_t>(block_boundbox, c.index), c.box);
    }
}

} // namespace
