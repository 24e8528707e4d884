// The stopwatch man: what starts a talk, the greeting, the farewell and what it
// restores, the pause before the next talk and a door that ends it all.
#include <cstdint>
#include <vector>

#include "hub_fixture.h"

namespace stopwatch_man_test {

namespace {

using namespace hub_test;

// Addresses of three doubles in the emulated memory; the constructor fills them before the man is
// spawned.
constexpr uint32_t talk_distance = 0x800E65C0, turn_gain = 0x800E65C8, talk_gain = 0x800E65D0;
// An offset from the man's object address, so it is used as `man + pause_timer`.
constexpr uint32_t pause_timer = ob::behaviour_word;

// Starts a test with one man spawned and the racer 12 units along z. A test sets the man's state
// and the racer's input, runs `frames`, then reads the state back and looks in `log_` for the game
// calls made meanwhile.
class StopwatchManTest : public HubTest {
protected:
    StopwatchManTest() {
        recomp::write_f64(rdram(), talk_distance, 60.0);
        recomp::write_f64(rdram(), turn_gain, 0.125);
        recomp::write_f64(rdram(), talk_gain, 0.25);
        man = spawn_at(stopwatch_type);
        // In front of him, so that no signed heading below wraps past a whole turn, and
        // too far to be reached in the first frame.
        place_racer(0.0f, 12.0f);
        // Taken after `place_racer`, because the heading depends on where the racer stands.
        toward = yaw_to_racer(man);
    }
    uint32_t man = 0;
    int32_t toward = 0;
};

TEST_F(StopwatchManTest, ZOrABumpWhileHeadingTowardHimStartsATalk) {
    EXPECT_EQ(u32(tt_voice_handle), 0u);
    // The cases turn the racer up to 8192 either way from this heading. Below 0x4000 the largest
    // sum stays under 0x6000, short of 0x8000 where a signed 16-bit heading changes sign.
    ASSERT_LT(toward, 0x4000);
    struct Case {
        const char* name;
        bool z, bump;
        int32_t rel, pause;
        bool horn;
        int32_t after;
    };
    // The limit on the heading is exclusive: 8191 off still starts a talk, while 8192 off, an
    // eighth of a turn, does not on either side. The blocked cases have both Z and the touch, so
    // nothing but the timer or the heading can hold the talk back.
    const Case cases[] = {
        {"Z without a touch: horn and talk", true, false, 0, 0, true, 1},
        {"a touch without Z: a silent start", false, true, 8191, 0, false, 1},
        {"the pause timer blocks", true, true, 0, 5, false, 0},
        {"heading 8192 away blocks", true, true, 8192, 0, false, 0},
        {"heading -8192 away blocks", true, true, -8192, 0, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log_.calls.clear();
        // A case that starts a talk leaves state 1, so the state and the timer are written again
        // for the next one.
        set_state(man, 0);
        recomp::write_s32(rdram(), man + pause_timer, c.pause);
        pressed = c.z ? 0x2000 : 0;
        contact(man, racer, 10, c.bump ? ia::flag_touched : 0);
        // Subtracting makes `toward` minus the racer's yaw equal to `rel`, with its sign.
        set_yaw(racer, toward - c.rel);
        frames(man, 1, 1);
        EXPECT_EQ(log_.named("play_char_horn_sound").size(), c.horn ? 1u : 0u);
        EXPECT_EQ(state(man), c.after);
        if (c.after == 1) {
            EXPECT_EQ(log_.named("slowly_change_fog"),
                      (std::vector<Call>{{"slowly_change_fog", {0, 128, 128, 255, 900, 998, 240}}}));
            EXPECT_EQ(log_.named("music_play"), (std::vector<Call>{{"music_play", {36}}}));
            EXPECT_EQ(log_.named("racer_sound_free").size(), 1u);
        }
    }
}

TEST_F(StopwatchManTest, FacingTheRacerWithin1279HeGreetsThePlayer) {
    struct Case {
        int32_t d; // the racer's heading minus his, less a half turn
        int32_t after;
    };
    for (const Case& c : {Case{1279, 3}, Case{-1279, 3}, Case{1280 + 16 * 16, 2}}) {
        SCOPED_TRACE(testing::Message() << "d " << c.d);
        log_.calls.clear();
        set_state(man, 2);
        // With his yaw at 0, the racer's yaw less 0x8000 is `d` itself. At `d` 0 the two face each
        // other.
        set_yaw(man, 0);
        set_yaw(racer, c.d + 0x8000);
        recomp::write_u32(rdram(), tt_voice_handle, 0);
        frames(man, 1, 1);
        EXPECT_EQ(state(man), c.after);
        // Clip 321 belongs to the change from state 2 to 3; while he is still turning no clip
        // plays, though the dialogue loop runs in both cases.
        EXPECT_EQ(sounds(), c.after == 3 ? std::vector<uint32_t>{321} : std::vector<uint32_t>{});
        EXPECT_EQ(log_.named("npc_dialogue_loop"), (std::vector<Call>{{"npc_dialogue_loop", {2}}}));
    }
}

TEST_F(StopwatchManTest, TheFarewellClipTellsWhetherTimeTrialIsOn) {
    // These three data fields hold what the farewell restores: 9, 700 and 800 come back as
    // arguments of the `slowly_change_fog` call expected below.
    recomp::write_s16(rdram(), data_of(man) + 0x20, 700);
    recomp::write_s16(rdram(), data_of(man) + 0x22, 800);
    recomp::write_u8(rdram(), data_of(man) + 0x11, 9);
    for (const int32_t on : {1, 0}) {
        SCOPED_TRACE(testing::Message() << "time trial " << on);
        log_.calls.clear();
        // `on` is captured by value because the stored action outlives this pass's loop variable.
        log_.actions["is_time_trial_enabled"] = [on](uint8_t*, recomp_context* x) { recomp::set_result(x, on); };
        set_state(man, 3);
        result = 3;
        recomp::write_u32(rdram(), tt_voice_handle, 0);
        frames(man, 1, 1);
        EXPECT_EQ(state(man), 4);
        EXPECT_EQ(sounds(), std::vector<uint32_t>{on != 0 ? 322u : 323u});
        EXPECT_EQ(log_.named("slowly_change_fog"),
                  (std::vector<Call>{{"slowly_change_fog", {0, 9, 0, 0, 700, 800, 180}}}));
        EXPECT_EQ(log_.named("music_play"), (std::vector<Call>{{"music_play", {7}}}));
        EXPECT_EQ(log_.named("music_dynamic_set"), (std::vector<Call>{{"music_dynamic_set", {0x1234}}}));
        EXPECT_EQ(log_.named("racer_sound_init").size(), 1u);
        // The same frame that sets 180 also takes one tick off, hence 179.
        EXPECT_EQ(s32(man + pause_timer), 179); // held at 180 through the talk
    }
}

TEST_F(StopwatchManTest, HePatrolsAgainOnceThePauseFallsBelow140AndWaits60More) {
    set_state(man, 4);
    recomp::write_s32(rdram(), man + pause_timer, 180);
    // 41 ticks bring 180 down to 139, yet the state is still 4: the frame compares the timer
    // before it counts down, and the 41st frame saw 140.
    frames(man, 41, 1);
    EXPECT_EQ(state(man), 4);
    frames(man, 1, 1);
    EXPECT_EQ(state(man), 0);
    // The 42nd frame sees 139, adds 60 and then takes its own tick, which leaves 198.
    EXPECT_EQ(s32(man + pause_timer), 139 + 60 - 1);
}

TEST_F(StopwatchManTest, ADoorEndsTheTalkAndNoTalkStartsThatFrame) {
    set_state(man, 3);
    recomp::write_u32(rdram(), racer_data + rd::door_state, 0x80400000);
    // Z and a heading straight at him are the inputs of the first test's horn case, given here in
    // the frame in which the door ends the talk.
    pressed = 0x2000;
    set_yaw(racer, toward);
    frames(man, 1, 1);
    EXPECT_EQ(state(man), 0);
    // Ending by a door leaves the timer at 0, unlike the farewell, which holds it at 180.
    EXPECT_EQ(s32(man + pause_timer), 0);
    EXPECT_TRUE(log_.named("play_char_horn_sound").empty());
}

TEST_F(StopwatchManTest, InPatrolWithoutAnAiNodeHeStandsAndAsksAgain) {
    // 255 is the answer for no node. Two frames give two lookups, so a failed search is repeated
    // on the next frame and no path is evaluated meanwhile.
    nearest_node = 255;
    frames(man, 2, 1);
    EXPECT_EQ(log_.named("ainode_find_nearest").size(), 2u);
    EXPECT_TRUE(log_.named("func_8001C6C4").empty());
    nearest_node = 4;
    frames(man, 2, 1);
    // 0.5 along the path is 0.75 of the animation.
    EXPECT_EQ(log_.named("func_8001C6C4").size(), 1u);
    EXPECT_EQ(f32(data_of(man) + 4), 0.75f);
}

} // namespace

} // namespace stopwatch_man_test
