// The car driver: the hand-off of computer cars, the stick while drifting and the
// spin-out from countersteering, the easing of the visual yaw, the return to the track,
// the input lock, the landing squash, the speeds measured back from the move, and the
// reset after a move out of the level.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "racer_fixture.h"

namespace {

using namespace test_support;
using namespace game::data::racers;
namespace ob = game::records::object;
namespace rd = game::records::racer_data;

// The tests write these two constants themselves, 0.5 and 0.005, so that the expected results come
// from round numbers.
constexpr uint32_t input_damping = 0x800E6BC0;  // f64
constexpr uint32_t landing_squash = 0x800E6BB8; // f64

// Runs func_8004F7F4 for one update with its larger steps replaced by logged fakes. What such a
// step would have produced, such as the yaw target, the position after collision or the path goal,
// is supplied by a test through log_.actions. Results are then read from the racer record, the
// object and the shared input globals, or from the order of the logged calls.
class CarDriverTest : public RacerTest {
protected:
    static constexpr uint32_t settings_at = 0x80714000;

    CarDriverTest() {
        faking_wrapped_calls = true;
        fake_racer_calls({"update_onscreen_AI_racer", "func_80053750", "handle_racer_head_turning",
                          "handle_racer_items", "racer_attack_handler_car", "racer_spinout_car", "func_80050A28",
                          "update_car_velocity_offground", "func_8005250C", "racer_approach_object", "move_object",
                          "func_80054FD0", "update_vehicle_particles", "second_racer_camera_update",
                          "set_anti_aliasing", "func_800230D0", "sndp_stop", "set_position_goal_from_path",
                          "rand_range"});
        settings_ = settings_at;
        // Player 0 with a single viewport makes the car human-driven by default; the hand-off test
        // writes -1 to get a computer car.
        recomp::write_s32(rdram(), racer_current_player, 0);
        recomp::write_s32(rdram(), racer_viewport_count, 1);
    }
    // The driver takes the frame rate both as an integer and as a float, so a test that changes
    // one has to pass the matching other.
    void drive(uint32_t object, int32_t rate = 1, float ratef = 1.0f) {
        call(func_8004F7F4, rate, ratef, object, racer_record(object));
    }
    // The velocity update of this frame leaves these offset and landing targets.
    void velocity_update_sets(int32_t yaw_target, uint16_t landing = 0, uint16_t volume = 0) {
        // The values are captured by copy because the action runs later, inside drive, when this
        // helper's parameters no longer exist.
        log_.actions["func_80050A28"] = [=](uint8_t* rdram, recomp_context*) {
            recomp::write_s32(rdram, racer_yaw_offset, yaw_target);
            recomp::write_u16(rdram, racer_landing_sound, landing);
            recomp::write_u16(rdram, racer_landing_volume, volume);
        };
    }
    // Four contacts put the car firmly on the ground, and they also keep the return to the track
    // out of the way, since three or more end it.
    static RacerDataBuilder on_ground() { return RacerDataBuilder().u8(rd::ground_contacts, 4); }
};

// Both ways to the computer driver are covered: no current player, or a human player whose race is
// finished. The drift and the stick at 50 are a trap: on the player's path the stick would become
// 72, so its staying at 50 shows that the hand-off comes before the shaping.
TEST_F(CarDriverTest, AComputerOrFinishedCarGoesToTheComputerDriverAlone) {
    for (const bool finished : {false, true}) {
        SCOPED_TRACE(finished);
        recomp::write_s32(rdram(), racer_current_player, finished ? 0 : -1);
        // 0xC000 is A and B together. The running impulse timer removes A (0x8000) and leaves B
        // (0x4000), and this happens even for a car that is handed off.
        recomp::write_u32(rdram(), racer_buttons_held, 0xC000);
        const uint32_t object = racer(
            0, on_ground().u8(rd::finished, finished ? 1 : 0).u8(rd::impulse_timer, 3).u8(rd::drift_direction, 1));
        recomp::write_s32(rdram(), racer_stick_x, 50);
        log_.calls.clear();
        drive(object);
        EXPECT_EQ(names(), std::vector<std::string>{"update_onscreen_AI_racer"});
        EXPECT_EQ(recomp::read_u32(rdram(), racer_buttons_held), 0x4000u); // A dropped by the impulse
        EXPECT_EQ(recomp::read_s32(rdram(), racer_stick_x), 50);
    }
}

// In a drift of 1 even a stick at -50 ends at 10, still on the drift's side, and 50 and 70 both
// end at 72, the top of the range. The other direction reaches -73 rather than -72, so the two
// sides are not exact mirrors. Without a drift the stick passes unchanged.
TEST_F(CarDriverTest, TheStickIsNarrowedAndBiasedIntoTheDrift) {
    struct Case {
        int8_t drift;
        int32_t stick, shaped;
    };
    for (const Case& c :
         {Case{1, 50, 72}, Case{1, -50, 10}, Case{1, 0, 60}, Case{1, 70, 72}, Case{-1, -50, -73}, Case{0, 70, 70}}) {
        SCOPED_TRACE(testing::Message() << int{c.drift} << " " << c.stick);
        const uint32_t object = racer(0, on_ground().u8(rd::drift_direction, static_cast<uint8_t>(c.drift)));
        recomp::write_s32(rdram(), racer_stick_x, c.stick);
        drive(object);
        EXPECT_EQ(recomp::read_s32(rdram(), racer_stick_x), c.shaped);
    }
}

// The timer counts down by the frame rate while the stick is beyond 25 against the drift, so one
// update at rate 81 goes from 0 to -81 and spins the car at once. At -25, or with the stick into
// the drift, it returns to 0 even from -80. A spin-out also ends the drift and sets the tumble
// timer to -1.
TEST_F(CarDriverTest, HoldingTheStickAgainstTheDriftTooLongSpinsTheCarOut) {
    struct Case {
        int32_t stick;
        int16_t timer_before;
        int32_t rate;
        int16_t timer_after;
        bool spins;
    };
    // 80 frame units against the drift are allowed; the 81st spins the car out.
    for (const Case& c : {Case{-26, -80, 1, -81, true}, Case{-26, -79, 1, -80, false}, Case{-26, 0, 81, -81, true},
                          Case{-25, -80, 1, 0, false}, Case{30, -80, 1, 0, false}}) {
        SCOPED_TRACE(testing::Message() << c.stick << " " << c.timer_before << " " << c.rate);
        log_.calls.clear();
        const uint32_t object = racer(
            0,
            on_ground().u8(rd::drift_direction, 1).u16(rd::countersteer_timer, static_cast<uint16_t>(c.timer_before)));
        const uint32_t r = racer_record(object);
        recomp::write_s32(rdram(), racer_stick_x, c.stick);
        drive(object, c.rate, static_cast<float>(c.rate));
        EXPECT_EQ(s16(r + rd::countersteer_timer), c.timer_after);
        EXPECT_EQ(s8(r + rd::tumble_timer), c.spins ? -1 : 0);
        EXPECT_EQ(s8(r + rd::drift_direction), c.spins ? 0 : 1);
        EXPECT_EQ(log_.named("racer_play_sound").size(), c.spins ? 1u : 0u);
        // A spin-out runs in the same update instead of the ground update.
        EXPECT_EQ(log_.named("racer_spinout_car").size(), c.spins ? 1u : 0u);
        if (c.spins) {
            EXPECT_EQ(recomp::read_s32(rdram(), racer_stick_x), -26); // clamped only
        }
    }
}

// The cap applies before the frame rate: a target of 6000 gives a quarter of 1500, cut to 750, and
// rate 2 doubles that to 1500. A target of 40000 wraps to -25535, so the car turns the short way,
// by -750. From -1000 to 0, a quarter of 999 is 249, which gives -751.
TEST_F(CarDriverTest, TheVisualYawEasesByAQuarterOfTheWrappedGapAtMost750) {
    // The offset is read unsigned and the gap wrapped by 65535: from -1000 (64536) to 0
    // the gap is 999, not 1000.
    struct Case {
        int32_t target;
        int16_t offset_before;
        int32_t rate;
        int16_t offset_after;
    };
    for (const Case& c : {Case{6000, 0, 1, 750}, Case{40000, 0, 1, -750}, Case{1000, 0, 2, 500}, Case{6000, 0, 2, 1500},
                          Case{-1000, 0, 1, -250}, Case{0, -1000, 1, -751}}) {
        SCOPED_TRACE(c.target);
        velocity_update_sets(c.target);
        const uint32_t object =
            racer(0, on_ground().u16(rd::yaw_offset, static_cast<uint16_t>(c.offset_before)).u16(rd::heading, 100));
        drive(object, c.rate, static_cast<float>(c.rate));
        EXPECT_EQ(s16(racer_record(object) + rd::yaw_offset), c.offset_after);
        // The drawn rotation is the heading plus the eased offset; the heading of 100 makes a
        // missing term show.
        EXPECT_EQ(s16(object + game::records::obj_transform::y_rotation), 100 + c.offset_after);
    }
}

// The new speed stops half a unit short of the measured one, on the side of the old speed. From
// -20, a measured 0 gives -0.5 and a measured -21 gives -20.5. A measured -19.7 is only 0.3 away,
// so -20 stays.
TEST_F(CarDriverTest, TheSpeedsFollowTheMeasuredMoveBeyondADeadBandOfAHalf) {
    struct Case {
        float moved_z; // what the collision step leaves of the move
        float forward_after;
    };
    for (const Case& c : {Case{0.0f, -0.5f}, Case{-19.7f, -20.0f}, Case{-21.0f, -20.5f}}) {
        SCOPED_TRACE(c.moved_z);
        const uint32_t object = racer(0, on_ground().f32(rd::forward_speed, -20.0f), 0.0f, 0.0f, 100.0f);
        log_.actions["func_80054FD0"] = [=](uint8_t* rdram, recomp_context*) {
            recomp::write_f32(rdram, object + ob::z_position, 100.0f + c.moved_z);
        };
        drive(object);
        // The rotation through the sine table is not exact: within 0.01.
        EXPECT_NEAR(f32(racer_record(object) + rd::forward_speed), c.forward_after, 0.01f);
        EXPECT_NEAR(f32(object + ob::z_velocity), -20.0f, 0.01f); // from the speeds, before the move
    }
}

TEST_F(CarDriverTest, TheInputLockDampsTheMoveAndStopsSlowSpeeds) {
    recomp::write_f64(rdram(), input_damping, 0.5);
    recomp::write_u8(rdram(), racer_input_disabled, 1);
    const uint32_t object = racer(0, on_ground()
                                         .f32(rd::forward_speed, 0.4f)
                                         .f32(rd::side_speed, -0.4f)
                                         .f32(rd::push_x, 7.0f)); // no push while locked
    log_.actions["func_80054FD0"] = [=](uint8_t* rdram, recomp_context*) {
        recomp::write_f32(rdram, object + ob::z_position, 0.0f); // the move did not happen
    };
    drive(object);
    const uint32_t r = racer_record(object);
    // The measured move is 0 and the speed lies within half a unit of it, so the dead band alone
    // would have kept some speed. The exact zero comes from the lock's own stop for slow speeds.
    EXPECT_EQ(f32(r + rd::forward_speed), 0.0f);
    const auto moves = log_.named("move_object");
    ASSERT_EQ(moves.size(), 1u);
    // Had the push of 7 been added, this component would lie far from -0.2.
    EXPECT_NEAR(float_arg(moves[0], 1), -0.2f, 1e-4f); // 0.4 x 0.5, the side speed's world x
    EXPECT_NEAR(float_arg(moves[0], 3), 0.2f, 1e-4f);
}

// The goal (13, 24) lies 3 and 4 away from the car at (10, 20), a distance of 5, and the hop
// covers 4 units along it: 3/5 x 4 = 2.4 and 4/5 x 4 = 3.2. When no goal is written the distance
// is zero, and a plain division by it would give a value that is not finite.
TEST_F(CarDriverTest, TheReturnToTheTrackHopsTowardsThePathAndStaysFiniteWithoutOne) {
    LevelHeaderBuilder h;
    header(h);
    recomp::write_u8(rdram(), header_at + 0x02, 1); // the level lets cars out of water
    struct Case {
        const char* name;
        bool path;
        float vx, vz;
    };
    for (const Case& c :
         {Case{"a path point 3 across and 4 along", true, 2.4f, 3.2f}, Case{"no checkpoints", false, 0.0f, 0.0f}}) {
        SCOPED_TRACE(c.name);
        log_.calls.clear();
        const uint32_t object = racer(0, RacerDataBuilder().f32(rd::water_depth, 3.0f), 10.0f, 0.0f, 20.0f);
        log_.actions["set_position_goal_from_path"] = [=](uint8_t* rdram, recomp_context* ctx) {
            if (c.path) {
                recomp::write_f32(rdram, recomp::arg<uint32_t>(ctx, 2), 13.0f);
                // The fifth argument is passed on the stack, so the pointer for z is fetched with
                // stack_arg while the one for x comes from a register.
                recomp::write_f32(rdram, recomp::stack_arg<uint32_t>(rdram, ctx, 4), 24.0f);
            }
        };
        drive(object);
        EXPECT_EQ(s8(racer_record(object) + rd::track_return), 1);
        const auto moves = log_.named("move_object");
        ASSERT_EQ(moves.size(), 1u);
        EXPECT_FLOAT_EQ(float_arg(moves[0], 1), c.vx);
        EXPECT_TRUE(std::isfinite(float_arg(moves[0], 2)));
        EXPECT_FLOAT_EQ(float_arg(moves[0], 3), c.vz);
    }
}

// Each car starts with the return already running; two wheels leave it on and the third ends it.
TEST_F(CarDriverTest, ThreeWheelsDownOutsideTheReturnEndIt) {
    for (const uint8_t wheels : {2, 3}) {
        SCOPED_TRACE(int{wheels});
        const uint32_t object = racer(0, RacerDataBuilder().u8(rd::ground_contacts, wheels).u8(rd::track_return, 1));
        drive(object);
        EXPECT_EQ(s8(racer_record(object) + rd::track_return), wheels >= 3 ? 0 : 1);
    }
}

TEST_F(CarDriverTest, ALandingPlaysItsSoundAndSquashesTheCar) {
    recomp::write_f64(rdram(), landing_squash, 0.005);
    for (const uint16_t id : {uint16_t{77}, uint16_t{268}}) {
        SCOPED_TRACE(id);
        log_.calls.clear();
        velocity_update_sets(0, id, 100);
        const uint32_t object = racer(0, on_ground().u8(rd::stunt, 90));
        drive(object);
        const uint32_t r = racer_record(object);
        // The factor is 60, giving 0.7, although the stunt value is 90 and the landing volume 100;
        // neither is used at its full size.
        EXPECT_FLOAT_EQ(f32(r + rd::squish_target), static_cast<float>(1.0 - 0.005 * 60.0));
        EXPECT_EQ(s8(r + rd::stunt), 0);
        const auto played = log_.named("sound_play_spatial");
        // Sound 268 is the one landing that plays nothing here, yet the squash and the cleared
        // stunt value are expected for it as well.
        ASSERT_EQ(played.size(), id == 268 ? 0u : 1u);
        if (!played.empty()) {
            EXPECT_EQ(played[0].args[0], 77u);
            ASSERT_EQ(log_.named("sound_volume_set_relative").size(), 1u);
            EXPECT_EQ(log_.named("sound_volume_set_relative")[0].args[2], 100u);
        }
    }
}

TEST_F(CarDriverTest, AMoveOutOfTheLevelPutsTheCarBackOnTheCourseLast) {
    // A result of 1 from the move reports that the car left the level.
    log_.actions["move_object"] = [](uint8_t*, recomp_context* ctx) { recomp::set_result(ctx, 1); };
    const uint32_t object = racer(0, on_ground());
    drive(object);
    const auto all = names();
    ASSERT_FALSE(all.empty());
    // The reset has to be the last call. The collision step still runs before it, as the next
    // check shows, so nothing later in the update can overwrite the new position.
    EXPECT_EQ(all.back(), "func_800230D0");
    EXPECT_NE(std::find(all.begin(), all.end(), "func_80054FD0"), all.end());
}

} // namespace
