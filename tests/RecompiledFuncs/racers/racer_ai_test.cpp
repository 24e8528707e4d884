// The computer racers' decisions: the dice, the chances that learn from the first
// human, backing out when stuck, the stick clamps, and the tactics of lanes, shots,
// timers and voices.
#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "racer_fixture.h"

namespace {

using namespace test_support;
using namespace game::data::racers;
namespace ob = game::records::object;
namespace rd = game::records::racer_data;
namespace at = game::records::ai_table;

constexpr uint32_t table_at = 0x80779000;
constexpr uint32_t weapon_classes = 0x800DD300;
constexpr uint32_t lanes_by_ahead = 0x800DD318;

// The AI functions run for real against emulated memory, and only the calls around them are faked.
// Tests set up racer records, make one or more calls, then read back the stick, the buttons and
// the record.
class RacerAiTest : public RacerTest {
protected:
    RacerAiTest() {
        game_test::faking_ai_calls = false;
        always_faked.insert({"play_random_character_voice", "get_trophy_race_world_id", "get_misc_asset"});
        fake_racer_calls({"func_80023568"});
        recomp::write_u32(rdram(), game::data::flow::ai_table, table_at);
        // All eight lane entries hold 2, so the lane read from the table is the same whatever
        // number of racers is ahead, and a change from 2 can only come from a roll.
        for (uint32_t i = 0; i < 8; ++i) {
            recomp::write_s8(rdram(), lanes_by_ahead + i, 2);
        }
    }
    void table(const AiTableBuilder& t) { t.write(rdram(), table_at); }
    // Chances are read as signed bytes, so a sum above 127 that was stored unclamped would show up
    // here as a negative number.
    int32_t chance_byte(uint32_t field) const { return s8(table_at + field); }
    // rand_range draws `value` every time.
    void draws(int32_t value) {
        // The draw is the same for every roll inside one call, so a test that uses it fixes all
        // the dice of that call at once, not just the first.
        faked_racer_calls.insert("rand_range");
        log_.actions["rand_range"] = [value](uint8_t*, recomp_context* ctx) { recomp::set_result(ctx, value); };
    }
    // Racers in race order (-1 computer, else a player), entered in the position list
    // with their race positions.
    std::vector<uint32_t> field(const std::vector<int16_t>& players) {
        std::vector<uint32_t> out;
        for (size_t i = 0; i < players.size(); ++i) {
            // The action timer starts at 100 so that a tactics call at a small rate does not run
            // it out. A test that wants a new decision must set it to 0 or near it after calling
            // this.
            const uint32_t object = racer(
                players[i],
                RacerDataBuilder().u16(rd::race_position, static_cast<uint16_t>(i + 1)).u16(rd::ai_action_timer, 100));
            // The position list is reached through a pointer, with four bytes per entry. Entry 0
            // is the leader, whose race_position is 1, so list index and race position differ by
            // one.
            recomp::write_u32(rdram(), u32(game::data::racers_by_position) + 4 * static_cast<uint32_t>(i), object);
            out.push_back(object);
        }
        return out;
    }
    void tactics(uint32_t object, int32_t rate = 1) { call(func_80042D20, object, racer_record(object), rate); }
    void pathing(uint32_t object, int32_t rate = 1) {
        call(racer_AI_pathing_inputs, object, racer_record(object), rate);
    }
};

TEST_F(RacerAiTest, ARollSucceedsBelowTheChance) {
    struct Case {
        int32_t chance, draw;
        int32_t expected;
    };
    // The comparison is strict: a draw of 49 is under 50 and succeeds, a draw of 50 fails. A
    // chance of 0 or less fails even on the lowest draw, and 100 succeeds even on the highest, 99.
    for (const Case& c : {Case{0, 0, 0}, Case{-5, 0, 0}, Case{100, 99, 1}, Case{50, 49, 1}, Case{50, 50, 0}}) {
        SCOPED_TRACE(testing::Message() << "chance " << c.chance << ", draw " << c.draw);
        draws(c.draw);
        // Without this the log would still hold the rolls of earlier cases, and the check for
        // exactly one draw would fail from the second case on.
        log_.calls.clear();
        EXPECT_EQ(call<int32_t>(roll_percent_chance, c.chance), c.expected);
        const auto rolls = log_.named("rand_range");
        ASSERT_EQ(rolls.size(), 1u);
        EXPECT_EQ(rolls[0].args[1], 99u);
    }
}

TEST_F(RacerAiTest, TheChancesLearnFromTheWatchedHumanAndEndAt100) {
    AiTableBuilder t;
    t.boost = {90, 101, 50, 0}; // 90 + 50 wraps to -116, then 100; 101 is cut to 100
    t.liftoff = {10, 20, 5, 6}; // gained when A was let go of for over 20 ticks of a boost
    t.upgrade = {30, 40, 1, 2}; // gained when the weapon level rises
    t.fire = {50, 60, 3, 4};    // gained when a class-1 weapon is fired
    table(t);
    // Kind 2 at level 1: the AI reads entry 2 x 3 + 1 of the weapon table (class 1),
    // not the items' 2 x 10 + 2 x 1 (class 0).
    recomp::write_s8(rdram(), misc_table + 7, 5);
    recomp::write_s8(rdram(), misc_table + 22, 6);
    // The two readings are told apart by class: byte 7 of the misc table leads to weapon id 5,
    // class 1, while byte 22 leads to id 6, class 0. Only the first reading can raise the fire
    // chance.
    recomp::write_s8(rdram(), weapon_classes + 5, 1);
    recomp::write_s8(rdram(), weapon_classes + 6, 0);
    const uint32_t human = racer(0, RacerDataBuilder().u8(rd::weapon_kind, 2).u8(rd::weapon_count, 1));
    const uint32_t r = racer_record(human);
    call(increment_ai_behaviour_chances, 0u, 0u, 0);
    // A boost without A for 21 ticks.
    recomp::write_s8(rdram(), r + rd::boost_timer, 10);
    recomp::write_u32(rdram(), racer_buttons_held, 0);
    // The liftoff gain needs more than 20 ticks without A, so 21 calls at rate 1 are the fewest
    // that reach it.
    for (int32_t i = 0; i < 21; ++i) {
        call(increment_ai_behaviour_chances, human, r, 1);
    }
    EXPECT_EQ(chance_byte(at::boost_chance), 100) << "counted once per boost, the wrapped sum ends at 100";
    EXPECT_EQ(chance_byte(at::boost_chance + 1), 100);
    EXPECT_EQ(chance_byte(at::liftoff_chance), 10) << "not yet: the boost runs";
    // Ending the boost is what pays out the ticks counted above: 10 + 5 = 15 and 20 + 6 = 26.
    recomp::write_s8(rdram(), r + rd::boost_timer, 0);
    call(increment_ai_behaviour_chances, human, r, 1);
    EXPECT_EQ(chance_byte(at::liftoff_chance), 15);
    EXPECT_EQ(chance_byte(at::liftoff_chance + 1), 26);
    // The weapon level rises, then the weapon is fired.
    recomp::write_s8(rdram(), r + rd::weapon_level, 1);
    // The released bits stay in memory until they are overwritten, so each later call in this test
    // sees the weapon fired again.
    recomp::write_u32(rdram(), racer_buttons_released, 0x2000);
    call(increment_ai_behaviour_chances, human, r, 1);
    EXPECT_EQ(chance_byte(at::upgrade_chance), 31);
    EXPECT_EQ(chance_byte(at::upgrade_chance + 1), 42);
    EXPECT_EQ(chance_byte(at::fire_chance), 53) << "the AI's three-bytes-per-kind reading";
    call(increment_ai_behaviour_chances, human, r, 1);
    EXPECT_EQ(chance_byte(at::upgrade_chance), 31) << "the level did not rise again";
    // At level 3 the kind is the weapon id itself.
    recomp::write_s8(rdram(), r + rd::weapon_level, 3);
    // At level 3 the kind indexes the class table directly: kind 5 reads the entry set to 1 above,
    // with no step through the misc table.
    recomp::write_s8(rdram(), r + rd::weapon_kind, 5);
    call(increment_ai_behaviour_chances, human, r, 1);
    // Three calls have seen the fire button released, each adding 3: 50, 53, 56, 59. The middle
    // one is the call that checked only the upgrade chance.
    EXPECT_EQ(chance_byte(at::fire_chance), 59);
}

TEST_F(RacerAiTest, AStuckRacerBacksOutInTheNextLaneAndCoolsDown) {
    // Forward speed is negative when the racer moves forwards, so -0.8 is a slow roll forwards,
    // under the 1.0 that would clear the stuck count.
    const uint32_t object = racer(-1, RacerDataBuilder().f32(rd::forward_speed, -0.8f).u8(rd::ground_contacts, 1));
    const uint32_t r = racer_record(object);
    for (int32_t i = 1; i <= 60; ++i) {
        pathing(object);
    }
    EXPECT_EQ(s8(r + rd::ai_stuck_time), 60);
    EXPECT_EQ(s8(r + rd::ai_reverse_timer), 0);
    EXPECT_EQ(s32(racer_stick_x), 25) << "no gates: the racer circles";
    // The 61st call takes the count past 60. It is cleared, the 60-tick reverse and the 120-tick
    // cooldown start, and the lane moves from 0 to 1. The same call already reverses the controls:
    // the circling stick of 25 becomes -25.
    pathing(object);
    EXPECT_EQ(s8(r + rd::ai_stuck_time), 0);
    EXPECT_EQ(s8(r + rd::ai_reverse_timer), 60);
    EXPECT_EQ(s8(r + rd::ai_stuck_cooldown), 120);
    EXPECT_EQ(s8(r + rd::ai_route_byte), 1);
    EXPECT_EQ(u32(racer_buttons_held), 0x4000u);
    EXPECT_EQ(s32(racer_stick_x), -25);
    EXPECT_EQ(s32(racer_stick_y), -50);
    // Had the tactics run, the spent timer would have been set again, as the lane test below shows
    // with 300.
    EXPECT_EQ(s16(r + rd::ai_action_timer), 0) << "without gates no tactics run";

    // Faster than 1.0 forwards: the count starts again.
    const uint32_t moving = racer(-1, RacerDataBuilder()
                                          .f32(rd::forward_speed, -1.2f)
                                          .u8(rd::ground_contacts, 1)
                                          .u8(rd::ai_stuck_time, 30)
                                          .u8(rd::ai_stuck_cooldown, 5));
    // At rate 2 the cooldown falls by the rate, from 5 to 3, while the stuck count goes straight
    // from 30 to 0.
    pathing(moving, 2);
    EXPECT_EQ(s8(racer_record(moving) + rd::ai_stuck_time), 0);
    EXPECT_EQ(s8(racer_record(moving) + rd::ai_stuck_cooldown), 3);
}

TEST_F(RacerAiTest, TheArenaAiIsClampedMirroredWhileReversingAndReAimed) {
    log_.actions["level_type"] = [](uint8_t*, recomp_context* ctx) { recomp::set_result(ctx, 64); };
    // With this on, the AI functions are replaced by recorded fakes, so those that this test needs
    // for real are put back one by one through real_ai_call.
    game_test::faking_ai_calls = true; // the arena AI itself is a recorded fake here
    int32_t stick = 0;
    // The stick is captured by reference so each case can change what the fake steers without
    // installing it again. The fixed -100 lies outside the clamp on purpose.
    log_.actions["racer_ai_challenge"] = [&stick](uint8_t* rdram, recomp_context*) {
        recomp::write_s32(rdram, racer_stick_x, stick);
        recomp::write_s32(rdram, racer_stick_y, -100);
        recomp::write_u32(rdram, racer_buttons_held, 0x8000);
    };
    log_.actions["racer_AI_pathing_inputs"] = game_test::real_ai_call("racer_AI_pathing_inputs");
    struct Case {
        const char* name;
        int32_t stick;
        int8_t reverse;
        int32_t stick_x, stick_y;
        uint32_t held;
    };
    // Without a reverse timer, 100 and -100 are cut to 75 and -75 and the button is kept. With
    // one, the stick x changes sign, y is forced to -50 and 0x4000 replaces the 0x8000 that the
    // fake held.
    for (const Case& c : {Case{"clamped", 100, 0, 75, -75, 0x8000}, Case{"reversing", 30, 10, -30, -50, 0x4000}}) {
        SCOPED_TRACE(c.name);
        stick = c.stick;
        const uint32_t object = racer(-1, RacerDataBuilder().u8(rd::ai_reverse_timer, static_cast<uint8_t>(c.reverse)));
        pathing(object);
        EXPECT_EQ(s32(racer_stick_x), c.stick_x);
        EXPECT_EQ(s32(racer_stick_y), c.stick_y);
        EXPECT_EQ(u32(racer_buttons_held), c.held);
    }
    // Stuck in an arena: aimed at its node again instead of changing lanes.
    const uint32_t node = add_ai_node(0, 0, 0, {.index = 3});
    call(ainode_enable);
    log_.actions["ainode_update"] = game_test::real_ai_call("ainode_update");
    call(ainode_update);
    // The count starts at its limit of 60, so a single call is enough to make this racer stuck.
    const uint32_t stuck = racer(-1, RacerDataBuilder()
                                         .f32(rd::forward_speed, 0.0f)
                                         .u8(rd::ground_contacts, 1)
                                         .u8(rd::ai_stuck_time, 60)
                                         .u8(rd::ai_target_index, 3));
    pathing(stuck);
    EXPECT_EQ(u32(racer_record(stuck) + rd::ai_target_node), node);
    EXPECT_EQ(s8(racer_record(stuck) + rd::ai_route_byte), 0);
}

TEST_F(RacerAiTest, ChancesAreInterpolatedByTheComputerRacersAhead) {
    AiTableBuilder t;
    t.boost = {10, 80, 0, 0};
    table(t);
    struct Case {
        int32_t ahead, chance;
    };
    // The first two boost values are the ends of a line: 80 with nobody ahead, 10 with seven
    // ahead. Each racer ahead takes off (80 - 10) / 7 = 10, so three ahead gives 50.
    for (const Case& c : {Case{0, 80}, Case{7, 10}, Case{3, 50}}) {
        // The two draws sit on either side of the threshold. For a chance of 50, a draw of 49 must
        // succeed and 50 must fail, which pins the interpolated value exactly.
        for (const int32_t draw : {c.chance - 1, c.chance}) {
            SCOPED_TRACE(testing::Message() << c.ahead << " ahead, draw " << draw);
            // Each pass builds a new field, so the count must go back to 0 or racers of earlier
            // passes would still be counted.
            recomp::write_s32(rdram(), game::data::racer_count, 0);
            std::vector<int16_t> players(static_cast<size_t>(c.ahead), int16_t{-1});
            players.push_back(-1);
            const uint32_t me = field(players).back();
            // This replaces the 100 given by field(), so the tactics choose again in this call.
            recomp::write_s16(rdram(), racer_record(me) + rd::ai_action_timer, 0);
            draws(draw);
            tactics(me);
            EXPECT_EQ(s8(racer_record(me) + rd::ai_route_byte), draw < c.chance ? 1 : 2)
                << "the lane of the table, one lower on a successful roll";
            EXPECT_EQ(s16(racer_record(me) + rd::ai_action_timer), 300);
        }
    }
}

TEST_F(RacerAiTest, APlannedShotFiresWhenItsTimerRunsOutAFrameLate) {
    const uint32_t me = field({-1, -1}).back();
    const uint32_t r = racer_record(me);
    // The timer is tested before it is lowered. The first call at rate 2 still finds 1 and takes
    // it to -1 without firing; the second finds it spent, fires, clears the action and starts
    // again at 300.
    recomp::write_s16(rdram(), r + rd::ai_action_timer, 1);
    recomp::write_u8(rdram(), r + rd::ai_action, 4);
    tactics(me, 2);
    EXPECT_EQ(s16(r + rd::ai_action_timer), -1);
    EXPECT_EQ(u32(racer_buttons_released) & 0x2000u, 0u);
    tactics(me, 2);
    EXPECT_EQ(u32(racer_buttons_released) & 0x2000u, 0x2000u);
    EXPECT_EQ(u8(r + rd::ai_action), 0u);
    EXPECT_EQ(s16(r + rd::ai_action_timer), 300);
}

TEST_F(RacerAiTest, LiningUpBehindATargetKeepsTheOffsetInItsRange) {
    const std::vector<uint32_t> racers = field({-1, -1});
    recomp::write_s16(rdram(), racer_record(racers[0]) + rd::track_offset_x, 90);
    const uint32_t r = racer_record(racers[1]);
    // Action 4 is the planned shot of the test above. The timer is still 100 here, so the racer
    // lines up but does not fire yet.
    recomp::write_u8(rdram(), r + rd::ai_action, 4);
    recomp::write_s16(rdram(), r + rd::track_offset_y, -55);
    tactics(racers[1]);
    // The target's 90 is beyond the range and ends at 64; the racer's own -55 is brought up to
    // -40.
    EXPECT_EQ(s16(r + rd::track_offset_x), 64);
    EXPECT_EQ(s16(r + rd::track_offset_y), -40);
}

TEST_F(RacerAiTest, PassingAHumanAsksForBothVoicesButNotInTheCountdown) {
    struct Case {
        int32_t countdown;
        std::vector<std::pair<uint32_t, uint32_t>> voices; // (who: 0 the human, 1 the racer; sound)
    };
    // The countdown case differs only in the countdown value, so the empty list shows that this
    // alone silences the voices.
    for (const Case& c : {Case{0, {{0, 0x1C2}, {1, 0x162}}}, Case{50, {}}}) {
        SCOPED_TRACE(c.countdown);
        recomp::write_s32(rdram(), game::data::racer_count, 0);
        const std::vector<uint32_t> racers = field({-1, -1, 0});
        // The stored position counts from 0. The racer was at index 2 and now has race position 2,
        // index 1, so it has just moved ahead of the human, who is now at index 2.
        recomp::write_u8(rdram(), racer_record(racers[1]) + rd::ai_last_position, 2);
        recomp::write_s32(rdram(), racer_countdown, c.countdown);
        log_.calls.clear();
        tactics(racers[1]);
        std::vector<std::pair<uint32_t, uint32_t>> heard;
        for (const auto& v : log_.named("play_random_character_voice")) {
            heard.push_back({v.args[0] == racers[1] ? 1u : 0u, v.args[1]});
            EXPECT_EQ(v.args[3], v.args[0] == racers[1] ? 3u : 2u);
        }
        EXPECT_EQ(heard, c.voices);
        // The position is stored during the countdown too, so the next call has no old change of
        // place left to announce.
        EXPECT_EQ(u8(racer_record(racers[1]) + rd::ai_last_position), 1u);
    }
}

} // namespace

// Three computer cars on a square course of four gates, driven by the real AI through
// an update_AI_racer that runs its full update: the AI's inputs, then a plain driver
// that turns by the stick and rolls forwards on A, then the course progress.
class AiCourseTest : public RacerAiTest {
protected:
    static constexpr float side = 1200.0f, speed = 8.0f;

    AiCourseTest() {
        // Gates at the middle of each side, the course running anticlockwise seen from
        // above: +z, +x, -z, -x.
        const std::array<std::array<float, 4>, 4> gates = {
            {{0, 0, 0, 1}, {side / 2, side / 2, 1, 0}, {0, side, 0, -1}, {-side / 2, side / 2, -1, 0}}};
        for (uint8_t i = 0; i < 4; ++i) {
            const auto& [x, z, dx, dz] = gates[i];
            const int16_t yaw = static_cast<int16_t>(call<int32_t>(arctan2_f, dx, dz));
            add_gate(x, 0, z, {.order = i}, 100.0f, yaw);
        }
        call(checkpoint_update_all);
        // The test calls update_player_racer, and this stands in for the computer racers' update
        // reached from there, so the cars move and pass gates without the game's physics.
        log_.actions["update_AI_racer"] = [this](uint8_t* rdram, recomp_context* ctx) { full_update(rdram, ctx); };
    }

    void full_update(uint8_t* rdram, recomp_context* ctx) {
        const uint32_t object = recomp::arg<uint32_t>(ctx, 0), r = recomp::arg<uint32_t>(ctx, 1);
        const int32_t rate = recomp::arg<int32_t>(ctx, 2);
        recomp::write_s32(rdram, racer_current_player, -1);
        recomp::call(racer_AI_pathing_inputs, rdram, ctx, object, r, rate);
        // A positive stick lowers the heading by 8 units per step. A full turn is 65536 units, so
        // a stick of 75 turns 600 units, about 3.3 degrees a frame. The cast to 16 bits lets the
        // heading wrap round.
        const int16_t heading =
            static_cast<int16_t>(recomp::read_s16(rdram, r + rd::heading) - recomp::read_s32(rdram, racer_stick_x) * 8);
        recomp::write_s16(rdram, r + rd::heading, heading);
        recomp::write_s16(rdram, object + ob::trans, heading);
        const bool throttle = (recomp::read_u32(rdram, racer_buttons_held) & 0x8000) != 0;
        const float v = throttle ? speed : 0.0f;
        // The car travels opposite to its stored heading, so half a turn is added before taking
        // sine and cosine. The mask keeps the angle within one turn.
        const int32_t a = (heading + 0x8000) & 0xFFFF;
        // The position is read before the move because the gate check below compares it with the
        // object's new position to see whether the gate was crossed.
        const float x = recomp::read_f32(rdram, object + ob::x_position);
        const float y = recomp::read_f32(rdram, object + ob::y_position);
        const float z = recomp::read_f32(rdram, object + ob::z_position);
        recomp::write_f32(rdram, object + ob::x_position, x + recomp::call<float>(sins_f, rdram, ctx, a) * v);
        recomp::write_f32(rdram, object + ob::z_position, z + recomp::call<float>(coss_f, rdram, ctx, a) * v);
        // Forward speed is stored negative for forwards motion, which the AI's stuck count relies
        // on; a positive value here would make a moving car look as if it were not getting ahead.
        recomp::write_f32(rdram, r + rd::forward_speed, -v);
        const int32_t next = recomp::read_s8(rdram, r + rd::next_checkpoint);
        // A result of 0 means the gate was passed. Only the next gate is tested, so a car that
        // misses one cannot go on to a later one.
        if (recomp::call<int32_t>(checkpoint_is_passed, rdram, ctx, next, object, x, y, z, r + rd::checkpoint_fraction,
                                  r + rd::alt_route) == 0) {
            passed_[object].push_back(next);
            recomp::write_s16(rdram, r + rd::checkpoints_passed,
                              static_cast<int16_t>(recomp::read_s16(rdram, r + rd::checkpoints_passed) + 1));
            // After gate 3 the next gate is 0 again and the lap goes up. The count of passed
            // checkpoints is not reset, so it keeps growing over the laps.
            if (next + 1 == 4) {
                recomp::write_s8(rdram, r + rd::next_checkpoint, 0);
                recomp::write_s8(rdram, r + rd::lap, static_cast<int8_t>(recomp::read_s8(rdram, r + rd::lap) + 1));
            } else {
                recomp::write_s8(rdram, r + rd::next_checkpoint, static_cast<int8_t>(next + 1));
            }
        }
    }
    // The gates passed by each car in order, keyed by the address of its object.
    std::map<uint32_t, std::vector<int32_t>> passed_;
};

TEST_F(AiCourseTest, ThreeComputerCarsPassEveryGateInOrderAndFinishALap) {
    recomp::write_s32(rdram(), game::data::racer_count, 0);
    const std::vector<uint32_t> cars = field({-1, -1, -1});
    for (size_t i = 0; i < cars.size(); ++i) {
        // Side by side behind the first gate, facing along the course.
        recomp::write_f32(rdram(), cars[i] + ob::x_position, -60.0f + 60.0f * static_cast<float>(i));
        recomp::write_f32(rdram(), cars[i] + ob::z_position, -100.0f);
        // Half a turn is taken off because full_update adds it back: the cars then start out along
        // +z, the direction of the first gate.
        recomp::write_s16(rdram(), racer_record(cars[i]) + rd::heading,
                          static_cast<int16_t>(call<int32_t>(arctan2_f, 0.0f, 1.0f) - 0x8000));
    }
    // At 8 units a frame, 2000 frames cover up to 16000 units, against 4800 for the whole square,
    // which leaves ample room for wide turns and reversing.
    for (int32_t frame = 0; frame < 2000; ++frame) {
        for (const uint32_t car : cars) {
            call(update_player_racer, car, 1);
        }
    }
    for (const uint32_t car : cars) {
        SCOPED_TRACE(testing::Message() << "car at slot " << int{s8(racer_record(car) + rd::racer_slot)});
        const std::vector<int32_t>& gates = passed_[car];
        // Five gates are the four of one lap and the first one again, so the order check below
        // also covers the wrap from gate 3 to gate 0.
        ASSERT_GE(gates.size(), 5u);
        for (size_t k = 0; k < gates.size(); ++k) {
            EXPECT_EQ(gates[k], static_cast<int32_t>(k % 4)) << "gate " << k;
        }
        EXPECT_GE(s8(racer_record(car) + rd::lap), 1);
    }
}
