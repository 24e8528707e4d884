// The small racer services: the drive into a door with its transition and level
// change, the checkpoint step back, and the split of a frame count.
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "racer_fixture.h"
#include "recompiled_funcs/flow.h"

namespace {

using namespace test_support;
using namespace game::data::racers;
namespace cam = game::records::camera;
namespace rd = game::records::racer_data;
namespace ob = game::records::object;

// The test compares only the address passed to transition_begin with this; it does not read what
// is stored there.
constexpr uint32_t door_transition = 0x800DD344;
constexpr uint32_t pal_frame_scale = 0x800E6EB8;
// Scratch memory for the three 32-bit results of split().
constexpr uint32_t split_at = 0x80700000;

// Narrows the racer fixture to the services under test: racer_enter_door and racer_update_progress
// run for real, while the calls that would start a transition or lock the pause are only recorded.
class RacerServicesTest : public RacerTest {
protected:
    RacerServicesTest() {
        always_faked.insert({"transition_begin", "set_pause_lockout_timer"});
        faked_racer_calls.insert("get_checkpoint_count");
        real_racer_services.insert({"racer_enter_door", "racer_update_progress"});
        // With five checkpoints the last index is 4, which is where a step back from 0 has to
        // land.
        log_.actions["get_checkpoint_count"] = [](uint8_t*, recomp_context* ctx) { recomp::set_result(ctx, 5); };
    }
    // The routine returns its parts through three pointers, in the order minutes, seconds,
    // hundredths.
    std::vector<int32_t> split(int32_t frames) {
        call(get_timestamp_from_frames, frames, split_at, split_at + 4, split_at + 8);
        return {s32(split_at), s32(split_at + 4), s32(split_at + 8)};
    }
};

// A second is 60 frames and each division drops the fraction: 3599 frames leave 59 over, and 59 *
// 100 / 60 gives 98. Negative counts round towards zero, so -61 is -1 second and -1 hundredth. At
// 50 Hz the count is scaled first, 3000 * 1.2 = 3600. The scale of 0.0 in the 60 Hz rows would
// turn each result into 0 if it were used, and the row at 0 Hz shows that it is ignored there too.
TEST_F(RacerServicesTest, FramesSplitIntoMinutesSecondsAndHundredths) {
    struct Case {
        int32_t refresh;
        double scale;
        int32_t frames;
        std::vector<int32_t> parts;
    };
    const std::vector<Case> cases = {
        {60, 0.0, 3599, {0, 59, 98}}, {60, 0.0, 3600, {1, 0, 0}}, {60, 0.0, 59, {0, 0, 98}},
        {60, 0.0, -61, {0, -1, -1}},  {60, 0.0, 0, {0, 0, 0}},    {50, 1.2, 3000, {1, 0, 0}},
        {50, 1.2, 1, {0, 0, 1}},      {50, 1.2, -50, {0, -1, 0}}, {0, 1.2, 3000, {0, 50, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.frames << " at " << c.refresh << " Hz");
        recomp::write_s32(rdram(), game::data::refresh_rate, c.refresh);
        recomp::write_f64(rdram(), pal_frame_scale, c.scale);
        EXPECT_EQ(split(c.frames), c.parts);
    }
}

// Stepping back from checkpoint 0 goes to 4 and takes a lap off, but the lap stays at 0 once
// there. The passed count stops at -32000. A value already below that is left as it is: -32768 is
// neither raised to the floor nor lowered, which would wrap it to a positive number.
TEST_F(RacerServicesTest, AStepBackWrapsToTheLastCheckpointAndKeepsItsFloors) {
    struct Case {
        int8_t next, lap;
        int16_t passed;
        int8_t next_after, lap_after;
        int16_t passed_after;
    };
    const std::vector<Case> cases = {
        {3, 1, 10, 2, 1, 9},          {0, 2, 10, 4, 1, 9},          {0, 0, 0, 4, 0, -1},
        {1, 0, -32000, 0, 0, -32000}, {1, 0, -31999, 0, 0, -32000}, {2, 0, -32768, 1, 0, -32768},
    };
    const uint32_t racer_data = racer_record(racer(0));
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int{c.next} << " lap " << int{c.lap} << " passed " << c.passed);
        recomp::write_s8(rdram(), racer_data + rd::next_checkpoint, c.next);
        recomp::write_s8(rdram(), racer_data + rd::lap, c.lap);
        recomp::write_s16(rdram(), racer_data + rd::checkpoints_passed, c.passed);
        call(racer_update_progress, racer_data);
        EXPECT_EQ(s8(racer_data + rd::next_checkpoint), c.next_after);
        EXPECT_EQ(s8(racer_data + rd::lap), c.lap_after);
        EXPECT_EQ(s16(racer_data + rd::checkpoints_passed), c.passed_after);
    }
}

// Puts a racer in front of a door it is already entering. racer_ is the address of the racer's
// record and not of its object, while door_ is the object itself. The door's direction lives in
// its data block, and heading_off_by() reads it back from there, so direction() has to come first.
class DoorEntryTest : public RacerServicesTest {
protected:
    static constexpr uint32_t door_data = 0x80701000, door_entry = 0x80701100;
    DoorEntryTest() {
        // The door code moves the camera through this pointer, so it has to be set before enter().
        recomp::write_u32(rdram(), racer_camera, camera_at);
        racer_ = racer_record(racer(0));
        door_ = add_object(0.0f, 0.0f, 0.0f);
        recomp::write_u32(rdram(), door_ + ob::behaviour_data, door_data);
        recomp::write_u32(rdram(), door_ + ob::spawn_entry, door_entry);
        recomp::write_u32(rdram(), racer_ + rd::door_state, door_);
        // A direction of length 1, so the distance the camera moves depends on the rate alone.
        direction(0.6f, 0.8f);
    }
    void direction(float x, float z) {
        recomp::write_f32(rdram(), door_data, x);
        recomp::write_f32(rdram(), door_data + 8, z);
    }
    // The racer's heading that leaves it `delta` short of the door's direction.
    void heading_off_by(int32_t delta) {
        // The angle comes from the game's own arctangent, so it agrees to the unit with what the
        // door code computes. The cast wraps the difference into the 16-bit angle range.
        const int32_t a = call<int32_t>(arctan2_f, f32(door_data), f32(door_data + 8));
        recomp::write_s16(rdram(), racer_ + rd::heading, static_cast<int16_t>(a - delta));
    }
    void enter(int32_t rate) { call(racer_enter_door, racer_, rate); }
    uint32_t racer_ = 0, door_ = 0;
};

// The stick is -delta / 32, limited to 75: 288 gives -9, 2400 gives -75, and 2432 would give -76.
// Once the limit cuts in, both button bits are held whatever the speed. Otherwise the speed
// decides: 0x8000 at -3, nothing at -4 and -4.5, and 0x4000 at -6.
TEST_F(DoorEntryTest, TheRacerSteersAtTheDoorAndHoldsItsSpeed) {
    struct Case {
        int32_t delta;
        float forward;
        int32_t stick;
        uint32_t held;
    };
    const std::vector<Case> cases = {
        {288, -3.0f, -9, 0x8000},   {-288, -4.5f, 9, 0},        {2400, -6.0f, -75, 0x4000}, {2432, -3.0f, -75, 0xC000},
        {-2432, -4.5f, 75, 0xC000}, {-2400, -3.0f, 75, 0x8000}, {-4000, -6.0f, 75, 0xC000}, {0, -4.0f, 0, 0},
    };
    // Eight calls at rate 1 bring it down to 2, so it does not run out and leave the level either.
    recomp::write_s8(rdram(), racer_ + rd::door_timer, 10); // counting down: no transition
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.delta << " at " << c.forward);
        // The pressed buttons, the stick's y and the player index start each case with values that
        // the call has to replace; the index needs this anew because each call turns it into -1.
        recomp::write_u32(rdram(), racer_buttons_pressed, 0xFFFF);
        recomp::write_s32(rdram(), racer_stick_y, 40);
        recomp::write_s16(rdram(), racer_ + rd::player_index, 0);
        recomp::write_f32(rdram(), racer_ + rd::forward_speed, c.forward);
        heading_off_by(c.delta);
        enter(1);
        EXPECT_EQ(s32(racer_stick_x), c.stick);
        EXPECT_EQ(u32(racer_buttons_held), c.held);
        EXPECT_EQ(u32(racer_buttons_pressed), 0u);
        EXPECT_EQ(s32(racer_stick_y), 0);
        EXPECT_EQ(s16(racer_ + rd::player_index), -1);
    }
}

TEST_F(DoorEntryTest, TheCameraMovesAlongTheDoorAndThePauseStaysLocked) {
    recomp::write_f32(rdram(), camera_at + cam::x, 10.0f);
    recomp::write_f32(rdram(), camera_at + cam::z, 20.0f);
    enter(3);
    EXPECT_FLOAT_EQ(f32(camera_at + cam::x), static_cast<float>(10.0f + 1.5 * (0.6f * 3.0f)));
    EXPECT_FLOAT_EQ(f32(camera_at + cam::z), static_cast<float>(20.0f + 1.5 * (0.8f * 3.0f)));
    ASSERT_EQ(log_.named("set_pause_lockout_timer").size(), 1u);
    EXPECT_EQ(log_.named("set_pause_lockout_timer")[0].args[0], 1u);
}

// Below -1 the timer counts up by the rate, and it starts the countdown on reaching -1 or at once
// if the stick is under 10. At rate 5, -2 passes 0, is set to -1, starts at 60 - 5 = 55 and ends
// the call at 50. A positive timer counts down and leaves the level on reaching 0, with 2 at rate
// 4 stopping at 0. At 0 or -1 on entry nothing happens. A cut-scene camera holds back only the
// transition, not the countdown.
TEST_F(DoorEntryTest, TheTimerStartsTheTransitionAndThenLeavesTheLevel) {
    struct Case {
        int8_t timer;
        int32_t delta, rate;
        bool cutscene;
        bool transition, leave;
        int8_t after;
    };
    const std::vector<Case> cases = {
        // Started at 60 - rate, then the running timer counts down in the same call.
        {-10, 0, 1, false, true, false, 58},    // pointing at the door: early start
        {-10, 288, 1, false, true, false, 58},  // |stick| 9
        {-10, 320, 1, false, false, false, -9}, // |stick| 10: keeps counting up
        {-2, 2000, 1, false, true, false, 58},  // counted up to -1
        {-2, 2000, 5, false, true, false, 50},  // past 0 becomes -1
        {-10, 0, 1, true, false, false, 58},    // a cut-scene camera shows: no transition
        {0, 0, 1, false, false, false, 0},      // 0 at entry starts nothing
        {-1, 0, 1, false, false, false, -1},    {30, 0, 2, false, false, false, 28},
        {1, 0, 1, false, false, true, 0},       {2, 0, 4, false, false, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int{c.timer} << " delta " << c.delta << " rate " << c.rate);
        log_.calls.clear();
        // A case that leaves the level sets this to 1, so it is cleared for the next one.
        recomp::write_s32(rdram(), game::data::flow::leave_level_pending, 0);
        recomp::write_s8(rdram(), racer_ + rd::door_timer, c.timer);
        recomp::write_u8(rdram(), game::data::cutscene_camera_shown, c.cutscene ? 1 : 0);
        heading_off_by(c.delta);
        enter(c.rate);
        const auto transitions = log_.named("transition_begin");
        // Ends the test on a wrong count, since the first call is indexed below.
        ASSERT_EQ(transitions.size(), c.transition ? 1u : 0u);
        if (c.transition) {
            EXPECT_EQ(transitions[0].args[0], door_transition);
        }
        EXPECT_EQ(s32(game::data::flow::leave_level_pending), c.leave ? 1 : 0);
        EXPECT_EQ(s8(racer_ + rd::door_timer), c.after);
    }
}

} // namespace
