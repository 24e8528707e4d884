// The per-frame racer update: the order of its steps, the speed clamps, the input
// locks of the countdown, the laps at the start line, the hub challenge's leash, the
// wobble and the course tracker's wrong-way count.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "racer_fixture.h"

namespace {

using namespace test_support;
using namespace game::data::racers;
namespace ob = game::records::object;
namespace rd = game::records::racer_data;
namespace lh = game::records::level_header;

// Steps one racer through the real update_player_racer, or through the course tracker
// func_80059208 alone, and reads the racer's record back afterwards. Each test builds its racer in
// emulated memory, sets the globals or faked results its case needs, and clears the log where
// calls are counted. The car driver func_8004F7F4 serves as a probe in the middle of the frame:
// drive() hooks it, so a test can tell what was settled before it from what came later.
class RacerUpdateTest : public RacerTest {
protected:
    void frame(uint32_t object, int32_t rate = 1) { call(update_player_racer, object, rate); }
    // The driver moves the racer to `to` and records the input globals as it saw them.
    struct Seen {
        int32_t stick_x = 0, stick_y = 0;
        uint32_t held = 0, pressed = 0, released = 0;
        float vx = 0, vy = 0, vz = 0;
    };
    void drive(uint32_t object, float to_z, Seen* seen = nullptr) {
        // The action keeps the object's address and the raw Seen pointer by value, so each case
        // hooks the driver again for its new racer, and the Seen must outlive the frame.
        log_.actions["func_8004F7F4"] = [=](uint8_t* rdram, recomp_context*) {
            recomp::write_f32(rdram, object + ob::z_position, to_z);
            if (seen != nullptr) {
                *seen = {
                    recomp::read_s32(rdram, racer_stick_x),           recomp::read_s32(rdram, racer_stick_y),
                    recomp::read_u32(rdram, racer_buttons_held),      recomp::read_u32(rdram, racer_buttons_pressed),
                    recomp::read_u32(rdram, racer_buttons_released),  recomp::read_f32(rdram, object + ob::x_velocity),
                    recomp::read_f32(rdram, object + ob::y_velocity), recomp::read_f32(rdram, object + ob::z_velocity)};
            }
        };
    }
};

TEST_F(RacerUpdateTest, OneHumanFrameRunsItsStepsInOrder) {
    // Faking keeps the calls made inside the callees out of the list; use_real exempts the routine
    // under test.
    faking_wrapped_calls = true;
    use_real("update_player_racer");
    LevelHeaderBuilder h;
    h.race_type(0x41);
    header(h);
    // Some fields switch optional steps on: the shield timer starts the hum of step 42, and the
    // placed object brings the height and mirror test of step 45.
    const uint32_t object = racer(0, RacerDataBuilder()
                                         .u16(rd::shield_timer, 100)
                                         .u32(rd::engine_sound, 0x80700000)
                                         .u32(rd::place_object, add_object(0, 0, 0))
                                         .u8(rd::banana_drop, 1));
    log_.calls.clear();
    frame(object);
    const std::vector<std::string> expected = {
        "update_player_racer",            // the call itself
        "level_header",                   // 6
        "get_filtered_cheats",            // 8: the position display
        "is_dav_challenge",               //     the hub challenge
        "get_misc_asset",                 // 12: gravity
        "get_misc_asset",                 //     turn rate
        "get_misc_asset",                 //     character factor
        "get_misc_asset",                 // 14: the racer's asset
        "get_misc_asset",                 //     the vehicle's asset
        "get_filtered_cheats",            // 19: the mirror cheat
        "func_8004F7F4",                  // 28: the car driver
        "racer_sound_update",             // 31
        "is_dav_challenge",               //     the challenge marker
        "get_filtered_cheats",            // 36: drop_bananas
        "update_player_camera",           // 37
        "audspat_play_sound_at_position", // 42: the shield hum starts
        "get_misc_asset",                 // 45: the placed object's height
        "get_filtered_cheats",            //     its mirror test
        "obj_elevation",                  // 48: an arena race type
    };
    // The whole log is compared, so an added, lost, repeated or swapped call fails; a deliberate
    // change of order has to be made in this list too.
    EXPECT_EQ(names(), expected);
    EXPECT_EQ(u8(racer_record(object) + rd::surface_kind), 255u);
}

TEST_F(RacerUpdateTest, TheControlStepBySteering) {
    struct Case {
        const char* name;
        int16_t player;
        int8_t finished;
        uint32_t door;
        std::vector<std::string> expected;
    };
    // The computer racer goes to update_AI_racer and reaches neither the car driver nor the sound
    // update. The other two are player racers whose inputs come from a routine that must run
    // before the driver, since the driver uses them.
    const std::vector<Case> cases = {
        {"computer", -1, 0, 0, {"level_header", "update_AI_racer"}},
        {"finished", 0, 1, 0, {"level_header", "racer_AI_pathing_inputs", "func_8004F7F4", "racer_sound_update"}},
        {"door", 0, 0, 1, {"level_header", "racer_enter_door", "func_8004F7F4", "racer_sound_update"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const uint32_t object =
            racer(c.player,
                  RacerDataBuilder().u8(rd::finished, static_cast<uint8_t>(c.finished)).u32(rd::door_state, c.door));
        log_.calls.clear();
        frame(object);
        const std::vector<std::string> watched = {"level_header",     "update_AI_racer", "racer_AI_pathing_inputs",
                                                  "racer_enter_door", "func_8004F7F4",   "racer_sound_update"};
        std::vector<std::string> seen;
        for (const std::string& name : names()) {
            if (std::find(watched.begin(), watched.end(), name) != watched.end()) {
                seen.push_back(name);
            }
        }
        EXPECT_EQ(seen, c.expected);
        // Both player cases must end the frame with their own index, or the next frame would take
        // them for computer racers.
        if (c.player == 0) {
            EXPECT_EQ(s16(racer_record(object) + rd::player_index), 0) << "the hand-over lasts one frame";
        }
    }
}

TEST_F(RacerUpdateTest, SpeedsAreCutTo50) {
    // Speeds of both signs show that the cut works on the size and keeps the direction: -80
    // becomes -50 and 80 becomes 50.
    const uint32_t object = racer(0, RacerDataBuilder().f32(rd::forward_speed, -80.0f).f32(rd::side_speed, 80.0f));
    recomp::write_f32(rdram(), object + ob::x_velocity, 80.0f);
    recomp::write_f32(rdram(), object + ob::y_velocity, -80.0f);
    recomp::write_f32(rdram(), object + ob::z_velocity, 50.5f);
    Seen seen;
    drive(object, 0.0f, &seen);
    frame(object);
    // The driver already sees the cut velocities, so the clamp has to come before it; a later one
    // would hand it 80.
    EXPECT_EQ(seen.vx, 50.0f);
    EXPECT_EQ(seen.vy, -50.0f);
    EXPECT_EQ(seen.vz, 50.0f);
    const uint32_t r = racer_record(object);
    EXPECT_EQ(f32(r + rd::forward_speed), -50.0f);
    EXPECT_EQ(f32(r + rd::side_speed), 50.0f);
}

TEST_F(RacerUpdateTest, TheCountdownLocksTheStickAndHeldButtons) {
    struct Case {
        int8_t race_type;
        int32_t countdown;
        bool stick_and_held, presses;
    };
    // At countdown 50, race types 0, 3 and 8 lose the stick and held buttons but keep presses and
    // releases, while type 1 keeps everything. At 100 type 1 loses both groups, and at 0 type 0
    // has all its inputs back.
    for (const Case& c : {Case{0, 50, false, true}, Case{3, 50, false, true}, Case{8, 50, false, true},
                          Case{1, 50, true, true}, Case{1, 100, false, false}, Case{0, 0, true, true}}) {
        SCOPED_TRACE(testing::Message() << "race type " << int{c.race_type} << ", countdown " << c.countdown);
        LevelHeaderBuilder h;
        h.race_type(c.race_type);
        header(h);
        recomp::write_s32(rdram(), game::data::race_countdown, c.countdown);
        // A racer in a door: the door code fills the inputs.
        const uint32_t object = racer(0, RacerDataBuilder().u32(rd::door_state, 1));
        // All five values are non-zero, so a 0 seen by the driver means the lock ran after the
        // door code and cleared that global.
        log_.actions["racer_enter_door"] = [](uint8_t* rdram, recomp_context*) {
            recomp::write_s32(rdram, racer_stick_x, 30);
            recomp::write_s32(rdram, racer_stick_y, 20);
            recomp::write_u32(rdram, racer_buttons_held, 0x8000);
            recomp::write_u32(rdram, racer_buttons_pressed, 0x2000);
            recomp::write_u32(rdram, racer_buttons_released, 0x0010);
        };
        Seen seen;
        drive(object, 0.0f, &seen);
        frame(object);
        EXPECT_EQ(seen.stick_x, c.stick_and_held ? 30 : 0);
        EXPECT_EQ(seen.stick_y, c.stick_and_held ? 20 : 0);
        EXPECT_EQ(seen.held, c.stick_and_held ? 0x8000u : 0u);
        EXPECT_EQ(seen.pressed, c.presses ? 0x2000u : 0u);
        EXPECT_EQ(seen.released, c.presses ? 0x0010u : 0u);
    }
}

TEST_F(RacerUpdateTest, TheStartLineCountsLapsAndTheFinalLapMusicOnce) {
    struct Case {
        const char* name;
        int16_t player;
        int16_t passed;
        int8_t lap;
        int32_t level_type;
        int8_t lap_after;
        bool music;
    };
    // With no gate passed yet, crossing the line is only the start and the lap stays 0; with 4
    // passed, one full round, it becomes 1. From lap 1 it becomes 2, the last of three when
    // counting from 0, and the music flag goes up, though not for level type 1.
    const std::vector<Case> cases = {
        {"first crossing", 0, 0, 0, 0, 0, false},
        {"a lap", 0, 4, 0, 0, 1, false},
        {"the final lap", 0, 8, 1, 0, 2, true},
        {"another level type", 0, 8, 1, 1, 2, false},
    };
    straight_course(4);
    LevelHeaderBuilder h;
    h.u8(lh::laps, 3);
    header(h);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The flag is global and would stay 1 after the final-lap case, failing the next one,
        // which expects 0.
        recomp::write_u8(rdram(), racer_final_lap_music, 0);
        // Gate 3 is the last of the four. The racer starts at z 290 and the hooked driver takes it
        // to 310, past that gate, so the crossing happens within the frame.
        const uint32_t object = racer(c.player,
                                      RacerDataBuilder()
                                          .u8(rd::next_checkpoint, 3)
                                          .u16(rd::checkpoints_passed, static_cast<uint16_t>(c.passed))
                                          .u8(rd::lap, static_cast<uint8_t>(c.lap)),
                                      0.0f, 0.0f, 290.0f);
        log_.actions["level_type"] = [&](uint8_t*, recomp_context* ctx) { recomp::set_result(ctx, c.level_type); };
        drive(object, 310.0f);
        frame(object);
        const uint32_t r = racer_record(object);
        EXPECT_EQ(s8(r + rd::next_checkpoint), 0);
        EXPECT_EQ(s8(r + rd::lap), c.lap_after);
        EXPECT_EQ(s16(r + rd::checkpoints_passed), c.passed + 1);
        EXPECT_EQ(u8(racer_final_lap_music), c.music ? 1u : 0u);
    }
}

TEST_F(RacerUpdateTest, AHubChallengeEndsWhenTheRacerLeavesTheCourse) {
    log_.actions["is_dav_challenge"] = [](uint8_t*, recomp_context* ctx) { recomp::set_result(ctx, 1); };
    // The limit itself still counts as on the course: 400 keeps the challenge going, 401 to either
    // side ends it.
    for (const int16_t offset : {int16_t{401}, int16_t{-401}, int16_t{400}}) {
        SCOPED_TRACE(offset);
        const uint32_t object = racer(0, RacerDataBuilder().u16(rd::track_offset_x, static_cast<uint16_t>(offset)));
        log_.calls.clear();
        frame(object);
        const auto ends = log_.named("mode_end_dav_race");
        ASSERT_EQ(ends.size(), offset == 400 ? 0u : 1u);
        if (!ends.empty()) {
            EXPECT_EQ(ends[0].args[0], 2u);
        }
    }
}

TEST_F(RacerUpdateTest, AWobbleRerollsWhenItCrossesASixteen) {
    struct Case {
        int16_t timer;
        bool rerolls;
    };
    // The timer is taken in groups of sixteen. Over two ticks 17 falls to 15, from group 1 to
    // group 0, and rerolls; 18 falls to 16 and stays in group 1.
    for (const Case& c : {Case{17, true}, Case{18, false}}) {
        SCOPED_TRACE(c.timer);
        // A steer of 100 lies outside the -80 to 80 a reroll can give, so the old value cannot
        // pass for a new one.
        const uint32_t object = racer(
            0, RacerDataBuilder().u16(rd::wobble_timer, static_cast<uint16_t>(c.timer)).u8(rd::wobble_steer, 100));
        Seen seen;
        drive(object, 0.0f, &seen);
        frame(object, 2);
        const uint32_t r = racer_record(object);
        EXPECT_EQ(s16(r + rd::wobble_timer), c.timer - 2);
        const int32_t steer = s8(r + rd::wobble_steer);
        if (c.rerolls) {
            EXPECT_GE(steer, -80);
            EXPECT_LE(steer, 80);
        } else {
            EXPECT_EQ(steer, 100);
        }
        // The wobble replaces the stick before the driver reads it, rerolled or not.
        EXPECT_EQ(seen.stick_x, steer);
    }
}

TEST_F(RacerUpdateTest, WrongWayCountsOnlyWhileMovingForwardsAgainstTheCourse) {
    straight_course(4);
    // The game's own arctangent gives the angle in the tracker's units, where 0x8000 is half a
    // turn.
    const int32_t along = call<int32_t>(arctan2_f, 0.0f, 1.0f);
    struct Case {
        const char* name;
        int32_t heading;
        float forward;
        uint8_t before;
        int8_t finished;
        uint8_t after;
    };
    // Forward motion has a negative speed here. The limit is tested before the 2 ticks are added,
    // so 199 goes to 201 while 200 stays. Speed 0 leaves the 7 as it was, neither counting nor
    // clearing; facing the course or having finished clears it.
    const std::vector<Case> cases = {
        {"facing back, moving forwards", along, -5.0f, 0, 0, 2},
        {"counts past 200", along, -5.0f, 199, 0, 201},
        {"stops at 200", along, -5.0f, 200, 0, 200},
        {"facing back, reversing", along, 0.0f, 7, 0, 7},
        {"facing the course", along - 0x8000, -5.0f, 7, 0, 0},
        {"finished", along, -5.0f, 7, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const uint32_t object = racer(0,
                                      RacerDataBuilder()
                                          .u8(rd::next_checkpoint, 2)
                                          .f32(rd::checkpoint_fraction, 0.5f)
                                          .u16(rd::heading, static_cast<uint16_t>(c.heading))
                                          .f32(rd::forward_speed, c.forward)
                                          .u8(rd::wrong_way, c.before)
                                          .u8(rd::finished, static_cast<uint8_t>(c.finished)),
                                      0.0f, 0.0f, 150.0f);
        call(func_80059208, object, racer_record(object), 2);
        EXPECT_EQ(u8(racer_record(object) + rd::wrong_way), c.after);
        EXPECT_EQ(s16(racer_record(object) + rd::track_offset_x), 0) << "on the course's middle line";
    }
}

TEST_F(RacerUpdateTest, TheTrackerStepsBackBeforeTheLastGate) {
    straight_course(4);
    const uint32_t object = racer(0, RacerDataBuilder()
                                         .u8(rd::next_checkpoint, 0)
                                         .u8(rd::lap, 1)
                                         .u16(rd::checkpoints_passed, 4)
                                         .f32(rd::checkpoint_fraction, 2.0f));
    // The stored fraction of 2.0 sends the tracker back a gate. Going from 0 to 3 crosses the
    // start line backwards, so the lap must fall along with the passed count; otherwise reversing
    // over the line and driving on would gain a lap.
    call(func_80059208, object, racer_record(object), 1);
    const uint32_t r = racer_record(object);
    EXPECT_EQ(s8(r + rd::next_checkpoint), 3);
    EXPECT_EQ(s8(r + rd::lap), 0);
    EXPECT_EQ(s16(r + rd::checkpoints_passed), 3);
}

TEST_F(RacerUpdateTest, TheTrackerFollowsTheRacerAcrossTheCourse) {
    straight_course(4);
    const uint32_t object =
        racer(0, RacerDataBuilder().u8(rd::next_checkpoint, 2).f32(rd::checkpoint_fraction, 0.5f), -3.0f, 2.0f, 150.0f);
    call(func_80059208, object, racer_record(object), 1);
    // In units of the gates' half-width, at most 5 across a frame.
    const float width = f32(node(1) + game::records::checkpoint_node::scale);
    const uint32_t r = racer_record(object);
    // On this course along +z an x of -3 gives a positive offset. The cast drops the fraction, as
    // the field holds whole numbers.
    EXPECT_EQ(s16(r + rd::track_offset_x), static_cast<int32_t>(std::min(3.0f / width, 5.0f)));
    EXPECT_EQ(s16(r + rd::track_offset_y), static_cast<int32_t>(std::min(2.0f / width, 100.0f)));
}

} // namespace
