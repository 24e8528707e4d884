// The far computer racer's slide along the checkpoint spline: the speed from its AI
// value, the hovercraft's slow-down in turns, the step search when the point does not
// move, the checkpoint progress and the level's box for points outside the level.
#include <cmath>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "racer_fixture.h"

namespace {

using namespace test_support;
using namespace game::data::racers;
namespace ob = game::records::object;
namespace rd = game::records::racer_data;
namespace cp = game::records::checkpoint_node;
namespace lh = game::records::level_header;

// Runs the far racer's movement routine on a small made-up course. The fixture writes round tuning
// numbers to these game addresses so that expected speeds can be worked out by hand, and fakes the
// calls that would move the object or handle items. A test sets fields of the racer's record,
// calls slide for one step and reads the record back. The record keeps its values between slides,
// so the loops first reset the fields their expectations depend on.
constexpr uint32_t speed_scale = 0x800E6F50, speed_offset = 0x800E6F58, speed_divisor = 0x800E6F60;
constexpr uint32_t boost_factor = 0x800E6F68, turn_divisor = 0x800E6F70, first_step = 0x800E6F78;
constexpr uint32_t step_growth = 0x800E6F80, step_limit = 0x800E6F88, above_level = 0x800E6F90;
constexpr uint32_t level_model_at = 0x80714000;

struct Xyz {
    float x = 0.0f, y = 0.0f, z = 0.0f;
};

class AiFarMovementTest : public RacerTest {
protected:
    AiFarMovementTest() {
        straight_course(5); // gates at z = 0, 100 .. 400
        // move_object and the two calls beside it are replaced by fakes, while the routine under
        // test is listed as real. The calls made are then read from log_.
        faking_wrapped_calls = true;
        faked_racer_calls.insert({"move_object", "handle_racer_items", "update_vehicle_particles"});
        real_racer_services.insert("func_8005B818");
        // With these values the target speed is the square root of the AI value plus 25: a value
        // of 0 gives 5 and 11 gives 6. A boost doubles it.
        recomp::write_f64(rdram(), speed_scale, 1.0);
        recomp::write_f64(rdram(), speed_offset, 25.0);
        recomp::write_f64(rdram(), speed_divisor, 1.0);
        recomp::write_f64(rdram(), boost_factor, 2.0);
        recomp::write_f64(rdram(), turn_divisor, 10.0);
        recomp::write_f32(rdram(), first_step, 0.01f);
        recomp::write_f64(rdram(), step_growth, 0.001);
        recomp::write_f64(rdram(), step_limit, 1.0e6);
        recomp::write_f32(rdram(), above_level, 200.0f);
        recomp::write_u8(rdram(), header_at + lh::laps, 3);
        ai_ = racer(-1);
        data_ = racer_record(ai_);
        // The fraction is the part of the gap still to go, so 1.0 before gate 1 places the racer
        // at gate 0, the origin.
        recomp::write_s8(rdram(), data_ + rd::next_checkpoint, 1);
        recomp::write_f32(rdram(), data_ + rd::checkpoint_fraction, 1.0f);
        recomp::write_f32(rdram(), data_ + rd::ai_bananas, 0.0f);
    }
    void slide(int32_t rate = 1) {
        // Clearing the log first means that later counts cover this slide alone.
        log_.calls.clear();
        // The rate goes in twice, as an integer and as a float, and the two must agree.
        call(func_8005B818, ai_, data_, rate, static_cast<float>(rate));
    }
    void put3(uint32_t at, Xyz v) {
        recomp::write_f32(rdram(), at, v.x);
        recomp::write_f32(rdram(), at + 4, v.y);
        recomp::write_f32(rdram(), at + 8, v.z);
    }
    uint32_t ai_ = 0, data_ = 0;
};

TEST_F(AiFarMovementTest, TheSpeedValueIsClampedAndStoredAndSetsTheTargetSpeed) {
    struct Case {
        float value, kept;
        int8_t boost;
        float forward;
    };
    // Forward speed is negative, and one slide from rest covers a quarter of the way to the
    // target. A value of 11 gives sqrt(36) = 6, hence -1.5, or -3 with the boost. Values beyond 20
    // either way are clamped and stored back. The boost timer drops by one and stops at 0.
    const std::vector<Case> cases = {
        {25.0f, 20.0f, 0, -std::sqrt(45.0f) * 0.25f},
        {-25.0f, -20.0f, 0, -std::sqrt(5.0f) * 0.25f},
        {11.0f, 11.0f, 0, -1.5f},
        {11.0f, 11.0f, 3, -3.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.value << " boost " << int{c.boost});
        recomp::write_f32(rdram(), data_ + rd::ai_bananas, c.value);
        recomp::write_f32(rdram(), data_ + rd::forward_speed, 0.0f);
        recomp::write_s8(rdram(), data_ + rd::boost_timer, c.boost);
        slide();
        EXPECT_FLOAT_EQ(f32(data_ + rd::ai_bananas), c.kept);
        EXPECT_FLOAT_EQ(f32(data_ + rd::forward_speed), c.forward);
        EXPECT_EQ(s8(data_ + rd::boost_timer), c.boost > 0 ? c.boost - 1 : 0);
    }
}

TEST_F(AiFarMovementTest, AHovercraftSlowsInSharpTurnsButNotBelowTwo) {
    recomp::write_f64(rdram(), speed_scale, 0.0);
    recomp::write_f64(rdram(), speed_offset, 100.0); // a target speed of 10
    recomp::write_s8(rdram(), data_ + rd::vehicle, 1);
    struct Case {
        int16_t yaw, previous;
        float forward_before, forward_after;
    };
    // From rest, a slide covers an eighth of the way to the target. The numbers fit a target of 10
    // cut by a tenth of the turn beyond 200: a turn of 250 leaves 5, so -0.625, and 300 would
    // leave 0 but the floor of 2 gives -0.25. The yaw difference wraps at 16 bits, so 0x7FF0 to
    // -0x7FF0 is a turn of only 32.
    const std::vector<Case> cases = {
        {200, 0, 0.0f, -1.25f},  {250, 0, 0.0f, -0.625f},         {0, 300, 0.0f, -0.25f},
        {0, 9000, 0.0f, -0.25f}, {0x7FF0, -0x7FF0, 0.0f, -1.25f}, // wrapped: a small turn
        {0, 0, -20.0f, -10.0f},  {0, 250, -6.0f, -5.0f},          // faster: set at once
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.yaw << " from " << c.previous);
        recomp::write_s16(rdram(), data_ + rd::ai_path_yaw, c.yaw);
        recomp::write_s16(rdram(), data_ + rd::ai_path_yaw_prev, c.previous);
        recomp::write_f32(rdram(), data_ + rd::forward_speed, c.forward_before);
        slide();
        EXPECT_FLOAT_EQ(f32(data_ + rd::forward_speed), c.forward_after);
    }
}

TEST_F(AiFarMovementTest, AStillPointGrowsTheStepUntilItMovesAndIdenticalNodesEndTheSearch) {
    recomp::write_f32(rdram(), first_step, 0.0f); // the first try lands on the previous point
    // An AI value of 0 gives a target of 5, so this speed is already settled and does not change
    // during the slide.
    recomp::write_f32(rdram(), data_ + rd::forward_speed, -5.0f);
    slide();
    EXPECT_GT(f32(data_ + rd::ai_value_ac), 0.0f);
    EXPECT_NE(f32(data_ + rd::ai_goal_z), 0.0f) << "the point moved";
    EXPECT_LT(f32(data_ + rd::checkpoint_fraction), 1.0f);

    // Every gate at the racer's point: the spline never moves, yet the call returns.
    for (int32_t i = 0; i < 5; ++i) {
        recomp::write_f32(rdram(), node(i) + cp::x + 8, 0.0f);
    }
    // The first slide changed the step, the fraction and the goal, so all three go back to their
    // starting values before the second search.
    recomp::write_f32(rdram(), data_ + rd::ai_value_ac, 0.0f);
    recomp::write_f32(rdram(), data_ + rd::checkpoint_fraction, 1.0f);
    recomp::write_f32(rdram(), data_ + rd::ai_goal_z, 0.0f);
    slide();
    // The step has grown, so the search was really tried, though the goal stayed in place.
    EXPECT_GT(f32(data_ + rd::ai_value_ac), 0.0f);
    EXPECT_FLOAT_EQ(f32(data_ + rd::ai_goal_z), 0.0f);
}

TEST_F(AiFarMovementTest, PassingACheckpointUpdatesTheLapAndTotalAsTheFullSimulationDoes) {
    struct Case {
        float fraction;
        int8_t next, lap;
        int16_t passed;
        int8_t next_after, lap_after;
        int16_t passed_after, test_after;
    };
    // Gate 4 is the last of five, so the next index wraps to 0. That wrap adds a lap in the row
    // with a total of 5, but not in the row whose total is still 0, and a lap of 120 stays at 120.
    // The total stops at 30: 29 becomes 30, and 30 remains. Passing a gate leaves 10000 in the
    // test field.
    const std::vector<Case> cases = {
        {0.0f, 1, 0, 0, 2, 0, 1, 10000},     {0.0f, 4, 0, 0, 0, 0, 1, 10000},   {0.0f, 4, 1, 5, 0, 2, 6, 10000},
        {0.0f, 4, 120, 5, 0, 120, 6, 10000}, {0.0f, 2, 0, 30, 3, 0, 30, 10000}, {0.0f, 2, 0, 29, 3, 0, 30, 10000},
    };
    // This matches the target for an AI value of 0, so all rows slide at the same speed.
    recomp::write_f32(rdram(), data_ + rd::forward_speed, -5.0f);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int{c.next} << " lap " << int{c.lap} << " passed " << c.passed);
        recomp::write_f32(rdram(), data_ + rd::checkpoint_fraction, c.fraction);
        recomp::write_s8(rdram(), data_ + rd::next_checkpoint, c.next);
        recomp::write_s8(rdram(), data_ + rd::lap, c.lap);
        recomp::write_s16(rdram(), data_ + rd::checkpoints_passed, c.passed);
        slide();
        EXPECT_EQ(s8(data_ + rd::next_checkpoint), c.next_after);
        EXPECT_EQ(s8(data_ + rd::lap), c.lap_after);
        EXPECT_EQ(s16(data_ + rd::checkpoints_passed), c.passed_after);
        EXPECT_EQ(s16(data_ + rd::checkpoint_test), c.test_after);
    }
    // Short of the next gate the test holds the hundredths of the way still to go.
    recomp::write_f32(rdram(), data_ + rd::checkpoint_fraction, 1.0f);
    recomp::write_s8(rdram(), data_ + rd::next_checkpoint, 1);
    slide();
    EXPECT_EQ(s8(data_ + rd::next_checkpoint), 1);
    EXPECT_EQ(s16(data_ + rd::checkpoint_test),
              static_cast<int16_t>(std::trunc(f32(data_ + rd::checkpoint_fraction) * 100.0f)));
}

TEST_F(AiFarMovementTest, APointOutsideTheLevelStillMovesTheRacerWithinTheWidenedBox) {
    // The box: x and z -100..100, y -50..50.
    const int16_t bounds[] = {-100, 100, -50, 50, -100, 100};
    for (uint32_t i = 0; i < 6; ++i) {
        recomp::write_s16(rdram(), level_model_at + game::records::level_model::bounds + 2 * i, bounds[i]);
    }
    recomp::write_u32(rdram(), game::data::current_level_model, level_model_at);
    // The fake reports 1 without moving anything, so any change in position comes from the routine
    // itself.
    log_.actions["move_object"] = [](uint8_t*, recomp_context* ctx) { recomp::set_result(ctx, 1); };
    struct Case {
        float dx, dy, dz; // the course moved away by this: the spline point is near gate 0
        float x_after, y_after, z_after;
    };
    // The box is widened by 1000 on x and z, giving 1100, by 200 above, giving 250, and by 500
    // below, giving -550. The last row lies inside the box and keeps its 50.
    const std::vector<Case> cases = {
        {5000.0f, 0.0f, 0.0f, 1100.0f, 0.0f, 0.0f},
        {-5000.0f, 2000.0f, 0.0f, -1100.0f, 250.0f, 0.0f},
        {0.0f, -2000.0f, -5000.0f, 0.0f, -550.0f, -1100.0f},
        {50.0f, 0.0f, 0.0f, 50.0f, 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.dx << " " << c.dy << " " << c.dz);
        for (int32_t i = 0; i < 5; ++i) {
            put3(node(i) + cp::x, {c.dx, c.dy, c.dz + 100.0f * static_cast<float>(i)});
        }
        recomp::write_f32(rdram(), data_ + rd::checkpoint_fraction, 1.0f);
        recomp::write_f32(rdram(), data_ + rd::ai_value_ac, 0.0f);
        recomp::write_s8(rdram(), data_ + rd::next_checkpoint, 1);
        // Racer and previous goal both start at the origin, so the shift of the course is the
        // whole move asked for.
        put3(ai_ + ob::x_position, {});
        put3(data_ + rd::ai_goal_x, {});
        slide();
        ASSERT_EQ(log_.named("move_object").size(), 1u);
        // The tolerance of 2 leaves room for the short slide along the course in the same call.
        EXPECT_NEAR(f32(ai_ + ob::x_position), c.x_after, 2.0f);
        EXPECT_NEAR(f32(ai_ + ob::y_position), c.y_after, 2.0f);
        EXPECT_NEAR(f32(ai_ + ob::z_position), c.z_after, 2.0f);
    }
}

} // namespace
