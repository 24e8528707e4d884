// Moving objects: the bounds test with its margins from console memory, the segment
// index kept current across boxes and gaps, the one-move exemption and the rounding
// of the position before the box test.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "recomp/memory.h"
#include "recompiled_funcs.h"
#include "test_support/level_model_builder.h"

namespace {

using namespace test_support;
namespace ob = game::records::object;
namespace lm = game::records::level_model;

// Runs move_object on one object record written by hand into console memory and checks the
// returned result, the position and the segment index. SetUp loads the level and then writes its
// bounds and margins, place puts the object at its start, and move makes the call, so what a test
// sees depends on what place wrote last. The ignore flag is state in console memory too: one call
// sets it and the next move uses it up.
constexpr uint32_t object = 0x80780000;

// Segment 0 spans x 0-110, segment 1 x 200-300 (a gap between them), segment 2
// x 0-100 and is taller; 0 and 2 share z 0-100 and their centres, so a lookup in
// their common part gives 0. The level's bounds are +-1000 with margins 10 (x and
// z), 20 (above) and 30 (below).
class MoveObjectTest : public TrackTest {
protected:
    void SetUp() override {
        LevelModelPlan plan;
        for (const LevelSegmentBox b :
             {LevelSegmentBox{0, -10, 0, 110, 10, 100}, LevelSegmentBox{200, -10, 0, 300, 10, 100},
              LevelSegmentBox{0, -50, 0, 100, 50, 100}}) {
            LevelSegmentPlan s;
            s.box = b;
            plan.segments.push_back(s);
        }
        load(plan);
        for (uint32_t k = 0; k < 6; ++k) {
            recomp::write_s16(rdram(), model() + lm::bounds + 2 * k, k % 2 == 0 ? -1000 : 1000);
        }
        // The margins are read from memory as doubles. The values differ, so a limit tested with
        // another direction's margin fails the cases that lie half a unit either side of it.
        recomp::write_f64(rdram(), game::data::bounds_margin_xz, 10.0);
        recomp::write_f64(rdram(), game::data::bounds_margin_up, 20.0);
        recomp::write_f64(rdram(), game::data::bounds_margin_down, 30.0);
    }

    void place(float x, float y, float z, int16_t segment) {
        recomp::write_f32(rdram(), object + ob::x_position, x);
        recomp::write_f32(rdram(), object + ob::y_position, y);
        recomp::write_f32(rdram(), object + ob::z_position, z);
        recomp::write_s16(rdram(), object + ob::segment_index, segment);
    }
    float at(uint32_t field) const { return recomp::read_f32(rdram(), object + field); }
    int32_t segment_index() const { return recomp::read_s16(rdram(), object + ob::segment_index); }
    int32_t move(float dx, float dy, float dz) { return call<int32_t>(move_object, object, dx, dy, dz); }
};

TEST_F(MoveObjectTest, KeepsTheSegmentIndexAndRefusesMovesOutOfTheLevel) {
    struct Case {
        std::string name;
        float x, y, z;
        int16_t segment;
        float dx, dy;
        int32_t result;
        int32_t segment_after;
    };
    // Result 1 is a refusal, which keeps the position and sets the index to -1; 0 is a move. The
    // greatest x is tested where the move ends: 1000 + 10 passes, 1010.5 does not. The least x and
    // both y limits are tested where it starts, so -1005 may go to -1015, while -1010.5 is refused
    // though it would end at -990.5. A lookup that finds nothing, as at x 150 in the gap, keeps
    // the index the object had.
    const std::vector<Case> cases = {
        {"inside its box: no lookup", 50, 0, 50, 2, 5, 0, 0, 2},
        {"into another segment", 50, 0, 50, 0, 200, 0, 0, 1},
        {"into the gap keeps the index", 50, 0, 50, 0, 100, 0, 0, 0},
        {"no segment: a lookup on every move", 50, 0, 50, -1, 1, 0, 0, 0},
        {"no segment and into the gap", 50, 0, 50, -1, 100, 0, 0, -1},
        {"x.5 rounds to the even 100: inside", 100, 0, 50, 2, 0.5f, 0, 0, 2},
        {"x.5 rounds to the even 102: outside", 101, 0, 50, 2, 0.5f, 0, 0, 0},
        {"to the greatest x plus its margin", 1000, 0, 50, 0, 10, 0, 0, 0},
        {"past the greatest x plus its margin", 1000, 0, 50, 0, 10.5f, 0, 1, -1},
        {"moving below the least x is allowed once", -1005, 0, 50, 0, -10, 0, 0, 0},
        {"starting below the least x", -1010.5f, 0, 50, 0, 20, 0, 1, -1},
        {"starting above the greatest y", 50, 1020.5f, 50, 0, 0, -50, 1, -1},
        {"just inside the upper margin", 50, 1019.5f, 50, 0, 0, -50, 0, 0},
        {"starting below the least y", 50, -1030.5f, 50, 0, 0, 50, 1, -1},
        {"just inside the lower margin", 50, -1029.5f, 50, 0, 0, 50, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        place(c.x, c.y, c.z, c.segment);
        EXPECT_EQ(move(c.dx, c.dy, 0.0f), c.result);
        EXPECT_EQ(segment_index(), c.segment_after);
        const bool moved = c.result == 0;
        EXPECT_EQ(at(ob::x_position), moved ? c.x + c.dx : c.x);
        EXPECT_EQ(at(ob::y_position), moved ? c.y + c.dy : c.y);
    }
}

TEST_F(MoveObjectTest, TheZBoundsUseTheXMargin) {
    for (const auto& [z, result] :
         std::vector<std::pair<float, int32_t>>{{1010.5f, 1}, {1009.5f, 0}, {-1010.5f, 1}, {-1009.5f, 0}}) {
        SCOPED_TRACE(z);
        // The move is zero, so z starts and ends at the same place. 1010.5 is past 1000 + 10 but
        // inside 1000 + 20, so a z test with the upper y margin would let it through.
        place(50, 0, z, 0);
        EXPECT_EQ(move(0, 0, 0), result);
    }
}

TEST_F(MoveObjectTest, IgnoringTheBoundsExemptsOneMove) {
    place(1000, 0, 50, 0);
    call(ignore_bounds_check);
    EXPECT_EQ(recomp::read_u8(rdram(), game::data::ignore_bounds_flag), 1u);
    EXPECT_EQ(move(100, 0, 0), 0);
    EXPECT_EQ(at(ob::x_position), 1100.0f);
    EXPECT_EQ(recomp::read_u8(rdram(), game::data::ignore_bounds_flag), 0u);
    // The flag is spent, and 1099 is still past 1010, so the move is refused although it heads
    // back into the level.
    EXPECT_EQ(move(-1, 0, 0), 1);
    EXPECT_EQ(at(ob::x_position), 1100.0f);
}

TEST_F(MoveObjectTest, WithoutALevelModelNothingMovesAndTheExemptionIsSpent) {
    recomp::write_u32(rdram(), game::data::current_level_model, 0);
    // Index 3 names no segment of this level, so it survives only if no lookup is made. The result
    // is still 0, so a caller cannot take 0 as proof that the position changed.
    place(50, 0, 50, 3);
    call(ignore_bounds_check);
    EXPECT_EQ(move(5000, 0, 0), 0);
    EXPECT_EQ(at(ob::x_position), 50.0f);
    EXPECT_EQ(segment_index(), 3);
    EXPECT_EQ(recomp::read_u8(rdram(), game::data::ignore_bounds_flag), 0u);
}

} // namespace
