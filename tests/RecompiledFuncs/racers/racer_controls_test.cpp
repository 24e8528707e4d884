// Car controls: the smoothed steering, the yaw target, throttle and brake, the start
// boost, the banana top-speed bonus, the visual rotation easing and the basis vectors.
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

// Calls the control routines directly on racer records, with stick, buttons and countdown written
// to emulated memory beforehand. The tuning constants the routines read from fixed addresses are
// also written here, as round values, so that the expected numbers can be worked by hand. Most
// checks use a fresh racer for each row, but the throttle and start boost tests make several calls
// on one record, because there the result depends on what earlier calls left.
constexpr uint32_t banana_speed_gain = 0x800E6E5C;

class RacerControlsTest : public RacerTest {
protected:
    RacerControlsTest() {
        faking_wrapped_calls = true;
        recomp::write_f32(rdram(), banana_speed_gain, 0.5f);
        cheats(0);
    }
    void cheats(uint32_t bits) {
        log_.actions["get_filtered_cheats"] = [bits](uint8_t*, recomp_context* ctx) { recomp::set_result(ctx, bits); };
    }
    void buttons(uint32_t held, uint32_t pressed) {
        recomp::write_u32(rdram(), racer_buttons_held, held);
        recomp::write_u32(rdram(), racer_buttons_pressed, pressed);
    }
    float top_speed(uint32_t object, int32_t countdown) {
        recomp::write_s32(rdram(), racer_countdown, countdown);
        return call<float>(handle_racer_top_speed, object, racer_record(object));
    }
};

TEST_F(RacerControlsTest, SteeringFollowsTheStickByAnEighthAtLeastOneStep) {
    struct Case {
        int32_t stick;
        int8_t steer, after;
    };
    // The step is an eighth of the gap cut towards 0 (50 gives 6, -50 gives -6) but no less than
    // 1, which is how a stick of 3 still moves the steering. With no gap it stays still.
    for (const Case& c : {Case{50, 0, 6}, Case{3, 0, 1}, Case{-3, 0, -1}, Case{-50, 0, -6}, Case{10, 10, 10}}) {
        SCOPED_TRACE(c.stick);
        const uint32_t r = racer_record(racer(0, RacerDataBuilder().u8(rd::steer, static_cast<uint8_t>(c.steer))));
        recomp::write_s32(rdram(), racer_stick_x, c.stick);
        call(handle_base_steering, r, 0u, 1.0f);
        EXPECT_EQ(s8(r + rd::steer), c.after);
    }
}

TEST_F(RacerControlsTest, TheYawTargetTurnsOverWhenRollingBackwards) {
    recomp::write_f64(rdram(), 0x800E6CE0, 100.0); // fixed-speed threshold
    recomp::write_f64(rdram(), 0x800E6CF0, 1.0);   // no steering below
    struct Case {
        float forward;
        int8_t drift;
        int32_t yaw;
    };
    // |speed| 5 - 1 = 4: k = 4 x 58 = 232, or 4 x 68 = 272 while drifting; steering 10.
    for (const Case& c : {Case{-5.0f, 0, -2320}, Case{5.0f, 0, 2320}, Case{-5.0f, 1, -2720}, Case{0.5f, 0, 0}}) {
        SCOPED_TRACE(c.forward);
        recomp::write_s32(rdram(), racer_yaw_offset, 0);
        const uint32_t r = racer_record(racer(0, RacerDataBuilder()
                                                     .f32(rd::forward_speed, c.forward)
                                                     .u8(rd::steer, 10)
                                                     .u8(rd::drift_direction, static_cast<uint8_t>(c.drift))));
        call(handle_car_steering, r);
        // At 5 forwards the target is 232 x 10 = 2320, and backwards it is the same with its sign
        // turned. A speed of 0.5 is below the limit of 1, so the target is 0.
        EXPECT_EQ(recomp::read_s32(rdram(), racer_yaw_offset), c.yaw);
    }
}

TEST_F(RacerControlsTest, ThrottleAndBrakeFollowAAndB) {
    recomp::write_f64(rdram(), 0x800E6CF8, 0.25); // throttle fall
    recomp::write_f64(rdram(), 0x800E6D00, 0.5);  // brake rise
    recomp::write_f64(rdram(), 0x800E6D08, 0.1);  // brake floor
    recomp::write_f64(rdram(), 0x800E6D10, 0.5);  // brake fall
    const uint32_t r = racer_record(racer(0, RacerDataBuilder().f32(rd::throttle, 1.0f)));
    struct Step {
        uint32_t held;
        float throttle, brake;
    };
    // The steps share one record, so their order matters. Holding B lowers the throttle by 0.25
    // and raises the brake by 0.5 up to 1; A sets the throttle to 1 at once while the brake falls
    // by 0.5; with neither, both fall, and the brake stops at 0.
    for (const Step& s : {Step{0x4000, 0.75f, 0.5f}, Step{0x4000, 0.5f, 1.0f}, Step{0x4000, 0.25f, 1.0f},
                          Step{0x8000, 1.0f, 0.5f}, Step{0, 0.75f, 0.0f}, Step{0, 0.5f, 0.0f}}) {
        buttons(s.held, 0);
        call(handle_car_velocity_control, r);
        EXPECT_EQ(f32(r + rd::throttle), s.throttle);
        EXPECT_EQ(f32(r + rd::brake), s.brake);
    }
}

TEST_F(RacerControlsTest, TheStartBoostRewardsTheTimingOfTheAPress) {
    struct Press {
        int32_t countdown;
        uint32_t held;
    };
    struct Case {
        const char* name;
        std::vector<Press> presses;
        int8_t timer, type;
        bool perfect_sound;
    };
    // The first press uses up the one try: after a press at 40, which earns nothing, one at the
    // perfect 14 comes too late. With Z held, 15 earns the same as 14.
    const std::vector<Case> cases = {
        {"perfect at 14", {{14, 0}}, 20, 1, true},
        {"early at 20", {{20, 0}}, 9, 0, false},
        {"Z held at 15", {{15, 0x2000}}, 20, 1, true},
        {"a press at 40 loses it", {{40, 0}, {14, 0}}, 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log_.calls.clear();
        const uint32_t object = racer(0);
        for (const Press& p : c.presses) {
            buttons(p.held | 0x8000, 0x8000);
            EXPECT_EQ(top_speed(object, p.countdown), 0.0f);
        }
        const uint32_t r = racer_record(object);
        EXPECT_EQ(s8(r + rd::boost_timer), c.timer);
        EXPECT_EQ(s8(r + rd::boost_type), c.type);
        // Set by the press itself, so it is 1 even when no boost was gained.
        EXPECT_EQ(s8(r + rd::start_boost_tried), 1);
        const auto sounds = log_.named("racer_play_sound");
        ASSERT_EQ(sounds.size(), c.perfect_sound ? 1u : 0u);
        if (c.perfect_sound) {
            EXPECT_EQ(sounds[0].args[1], 34u);
        }
        // The voice of a taken boost waits for the start.
        buttons(0, 0);
        log_.calls.clear();
        top_speed(object, 0);
        EXPECT_EQ(log_.named("play_random_character_voice").size(), c.timer != 0 ? 1u : 0u);
    }
}

TEST_F(RacerControlsTest, BananasRaiseTheTopSpeedWithinTheirLimits) {
    struct Case {
        int8_t bananas;
        uint32_t cheats;
        float factor;
    };
    // Without cheats bananas count up to 10, so 15 gives 6. Bit 0x4000 raises the cap to 20: 15
    // counts in full for 8.5, and 30 counts as 20 for 11. Bit 0x2000 turns the bonus into a loss,
    // 4 giving -1.
    for (const Case& c : {Case{15, 0, 1.0f + 10 * 0.5f}, Case{15, 0x4000, 1.0f + 15 * 0.5f},
                          Case{4, 0x2000, 1.0f - 4 * 0.5f}, Case{30, 0x4000, 1.0f + 20 * 0.5f}}) {
        SCOPED_TRACE(testing::Message() << int{c.bananas} << " bananas, cheats " << c.cheats);
        cheats(c.cheats);
        const uint32_t object = racer(0, RacerDataBuilder().u8(rd::banana_count, static_cast<uint8_t>(c.bananas)));
        EXPECT_EQ(top_speed(object, 0), c.factor);
    }
    // A computer racer's bonus comes from ai_bananas, a float, and the 9 in banana_count is
    // ignored: 1 + 3 x 0.5 = 2.5.
    const uint32_t computer = racer(-1, RacerDataBuilder().f32(rd::ai_bananas, 3.0f).u8(rd::banana_count, 9));
    EXPECT_EQ(top_speed(computer, 0), 1.0f + 3 * 0.5f);
}

TEST_F(RacerControlsTest, RotationOffsetsEaseTheShortWayAtMost1536ATick) {
    const uint32_t r = racer_record(
        racer(0, RacerDataBuilder().u16(rd::visual_rot_y, 65000).u16(rd::visual_rot_x, 0).u16(rd::visual_rot_z, 100)));
    // The y angle goes up towards the seam instead of 65000 units down. x has 5000 to go and is
    // held to 1536 for one tick, and z is within reach and lands on 90.
    call(apply_vehicle_rotation_offset, r, 1, int16_t{0}, int16_t{5000}, int32_t{90});
    EXPECT_EQ(u16(r + rd::visual_rot_y), 65535u) << "65000 to 0 grows by 535";
    EXPECT_EQ(s16(r + rd::visual_rot_x), 1536);
    EXPECT_EQ(s16(r + rd::visual_rot_z), 90);
    EXPECT_EQ(s16(r + rd::visual_rot_x_target), 5000);

    recomp::write_s8(rdram(), r + rd::tumble_state, 1);
    // While tumbling, x takes neither a further step nor the new target of -7, even with two ticks
    // to move in.
    call(apply_vehicle_rotation_offset, r, 2, int16_t{0}, int16_t{-7}, int32_t{0});
    EXPECT_EQ(s16(r + rd::visual_rot_x), 1536);
    EXPECT_EQ(s16(r + rd::visual_rot_x_target), 5000);
}

TEST_F(RacerControlsTest, TheBasisVectorsFollowTheObjectsAngles) {
    const uint32_t object = racer(0);
    const uint32_t r = racer_record(object);
    call(func_800575EC, object, r);
    const float expected[] = {0, 0, 1, 0, 1, 0, 1, 0, 0};
    // The three vectors lie as nine floats in a row from rear_x, so one loop covers them.
    for (uint32_t i = 0; i < 9; ++i) {
        EXPECT_NEAR(f32(r + rd::rear_x + 4 * i), expected[i], 1e-3) << i;
    }
    call(func_800535C4, object, r);
    EXPECT_NEAR(f32(r + rd::down_x), 0.0f, 1e-3);
    EXPECT_NEAR(f32(r + rd::down_y), -1.0f, 1e-3);
    EXPECT_NEAR(f32(r + rd::down_z), 0.0f, 1e-3);

    // 0x4000 is a quarter of the 65536 units in a turn. The fabs below leaves open to which side
    // the rear goes.
    recomp::write_s16(rdram(), object + ob::trans, 0x4000);
    call(func_800575EC, object, r);
    EXPECT_NEAR(std::fabs(f32(r + rd::rear_x)), 1.0f, 1e-3) << "a quarter turn brings the rear onto x";
    EXPECT_NEAR(f32(r + rd::rear_z), 0.0f, 1e-3);
}

} // namespace
