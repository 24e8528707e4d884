// The computer racer's frame: which causes put it into the full simulation, the
// nearness test against the human racers, the driver by vehicle kind, and the shared
// end of the frame (head turn, position arrow).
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

// The tests write these addresses themselves, so the thresholds below are test values. The
// distances are squared lengths, which is why 1.0e6 stands for 1000 units.
constexpr uint32_t far_distance = 0x800E6EDC;       // f32
// 4.0e6 in the constructor, the square of 2000. The second player is looked at only when the first
// one's squared distance is beyond it.
constexpr uint32_t second_player_from = 0x800E6EE0; // f64
// 1.0e6 in the constructor, the square of 1000. A racer whose squared distance is below it gets
// the full simulation.
constexpr uint32_t near_distance = 0x800E6EF0;      // f64
// A nonzero value here is the step added to the head angle, in place of the one worked out from
// the target.
constexpr uint32_t head_override = 0x800DD0C4;      // s16
constexpr uint32_t arrow_divisor = 0x800E6F40;      // f32
constexpr uint32_t arrow_hide_speed = 0x800E6F48;   // f64
constexpr uint32_t slow_gate_factor = 0x800E6F30;   // f64

// Runs update_AI_racer with the calls around it faked and logged, so a test learns which path a
// frame took from the names in the log.
class AiRacerTest : public RacerTest {
protected:
    AiRacerTest() {
        straight_course(5);
        faking_wrapped_calls = true;
        faked_racer_calls.insert("func_80023568");
        // The lambda reads finish_ through the captured fixture when the call happens, so a case
        // can change the answer without registering a new action.
        log_.actions["func_80023568"] = [this](uint8_t*, recomp_context* ctx) { recomp::set_result(ctx, finish_); };
        real_racer_services.insert("update_AI_racer");
        recomp::write_f32(rdram(), far_distance, 1.0e9f);
        recomp::write_f64(rdram(), second_player_from, 4.0e6);
        recomp::write_f64(rdram(), near_distance, 1.0e6);
        ai_ = racer(-1);
        // The human starts at z 5000, a squared distance of 25.0e6. That is beyond both
        // thresholds, so by default nearness does not cause a full simulation.
        human_ = racer(0, RacerDataBuilder(), 0.0f, 0.0f, 5000.0f);
    }
    // The log is emptied first, so every count a test makes covers just this one frame. The rate
    // is passed twice, as an integer and as a float.
    void frame(int32_t rate = 1) {
        log_.calls.clear();
        call(update_AI_racer, ai_, racer_record(ai_), rate, static_cast<float>(rate));
    }
    // Each path is recognised by one call that belongs to it: the pathing inputs for the full
    // simulation, func_8005B818 for the cheap movement of a far racer.
    bool simulated() const { return !log_.named("racer_AI_pathing_inputs").empty(); }
    bool slid() const { return !log_.named("func_8005B818").empty(); }
    uint32_t data() const { return racer_record(ai_); }

    // Set it before frame(): func_80023568 returns it during that frame.
    int32_t finish_ = 0;
    uint32_t ai_ = 0, human_ = 0;
};

// Has the signature the log's actions need, and answers 1 for a call whose result the test wants
// to be true.
void is_challenge(uint8_t*, recomp_context* ctx) { recomp::set_result(ctx, 1); }

TEST_F(AiRacerTest, EachCauseRunsTheFullSimulationAndAFarRacerNoneOfIt) {
    // The defaults describe a far racer with no cause for the full simulation, so each case names
    // only the one input it changes.
    struct Case {
        const char* name;
        int32_t countdown = 0;
        float after_start = 0.0f;
        int8_t vehicle = 0;
        uint8_t race_type = 0;
        int32_t finish = 0;
        bool challenge = false;
        int8_t timer = 0;
        float human_z = 5000.0f;
        bool full = false;
    };
    // The pairs pin the boundaries. A start timer of 121 counts and 120 does not; 0x40 counts and
    // the six bits below it do not; 999 squared is 998001, below 1.0e6, while 1000 squared equals
    // it and is not near.
    const std::vector<Case> cases = {
        {.name = "far"},
        {.name = "countdown", .countdown = 1, .full = true},
        {.name = "after start 121", .after_start = 121.0f, .full = true},
        {.name = "after start 120", .after_start = 120.0f},
        {.name = "loop vehicle", .vehicle = 4, .full = true},
        {.name = "level type bit", .race_type = 0x40, .full = true},
        {.name = "other type bits", .race_type = 0x3F},
        {.name = "finish camera", .finish = 1, .full = true},
        {.name = "hub challenge", .challenge = true, .full = true},
        {.name = "timer", .timer = 5, .full = true},
        {.name = "near", .human_z = 999.0f, .full = true},
        {.name = "just not near", .human_z = 1000.0f},
    };
    // Memory keeps its contents between cases, so every input is written again on each pass,
    // including those a case leaves at the default.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        recomp::write_s32(rdram(), racer_countdown, c.countdown);
        recomp::write_f32(rdram(), racer_post_start_timer, c.after_start);
        recomp::write_s8(rdram(), data() + rd::vehicle, c.vehicle);
        LevelHeaderBuilder h;
        h.race_type(static_cast<int8_t>(c.race_type));
        header(h);
        finish_ = c.finish;
        // A full frame leaves 30 in this timer, and a nonzero timer is itself a cause. Without
        // this write the case after a full one would run in full as well.
        recomp::write_s8(rdram(), data() + rd::particle_timer, c.timer);
        recomp::write_f32(rdram(), human_ + ob::z_position, c.human_z);
        if (c.challenge) {
            log_.actions["is_dav_challenge"] = is_challenge;
        } else {
            // Without the erase, the answer of 1 would carry over into the later cases and force
            // them into the full simulation.
            log_.actions.erase("is_dav_challenge");
        }
        frame();
        EXPECT_EQ(simulated(), c.full);
        // The two paths exclude each other: a frame that does not simulate must slide, and one
        // that simulates must not.
        EXPECT_EQ(slid(), !c.full);
        // A full frame starts the timer at 30 only when it was 0. The timer case keeps its 5, and
        // a far frame leaves 0 alone.
        EXPECT_EQ(s8(data() + rd::particle_timer), c.timer != 0 ? c.timer : (c.full ? 30 : 0));
        if (!c.full) {
            EXPECT_TRUE(log_.named("func_8004F7F4").empty()) << "no vehicle physics far away";
            EXPECT_TRUE(log_.named("set_collision_mode").empty());
        }
        // The sound update belongs to the shared end of the frame, so it runs once on either path.
        EXPECT_EQ(log_.named("racer_sound_update").size(), 1u);
    }
}

// Checks the order of the two lookups. The second player can only add a cause when the first is
// missing or beyond 2000 units.
TEST_F(AiRacerTest, TheNearnessTestUsesTheSecondPlayerOnlyWhenTheFirstIsNotClose) {
    struct Case {
        const char* name;
        float first_z, second_z;
        bool with_first, full;
    };
    // In squares: 2500 gives 6.25e6, above 4.0e6, so the second player's 250000 decides. 1500
    // gives 2.25e6, which keeps the second player out of the test although it stands at 500, and
    // is itself not below 1.0e6.
    const std::vector<Case> cases = {
        {"second near, first beyond 2000", 2500.0f, 500.0f, true, true},
        {"second near, first within 2000", 1500.0f, 500.0f, true, false},
        {"second near, no first", 0.0f, 500.0f, false, true},
        {"second far", 2500.0f, 1500.0f, true, false},
    };
    const uint32_t second = racer(1, RacerDataBuilder(), 0.0f, 0.0f, 0.0f);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An index of 2 takes the racer out of the lookup for player 0 while it stays in the racer
        // list, so no racer has to be removed.
        recomp::write_s16(rdram(), racer_record(human_) + rd::player_index, c.with_first ? 0 : 2);
        recomp::write_f32(rdram(), human_ + ob::z_position, c.first_z);
        recomp::write_f32(rdram(), second + ob::z_position, c.second_z);
        // Clears the 30 left by a preceding full frame, which would otherwise keep the full
        // simulation on whatever the distances are.
        recomp::write_s8(rdram(), data() + rd::particle_timer, 0);
        frame();
        EXPECT_EQ(simulated(), c.full);
    }
}

// With no human to measure, the value at far_distance is what gets compared with the nearness
// limit.
TEST_F(AiRacerTest, WithoutAHumanRacerTheConstantAloneDecides) {
    recomp::write_s16(rdram(), racer_record(human_) + rd::player_index, 2);
    // 1.0e9 lies above the limit of 1.0e6 and keeps the racer far, while 1.0e5 lies below it and
    // makes the racer count as near.
    for (const float constant : {1.0e9f, 1.0e5f}) {
        SCOPED_TRACE(constant);
        recomp::write_f32(rdram(), far_distance, constant);
        recomp::write_s8(rdram(), data() + rd::particle_timer, 0);
        frame();
        EXPECT_EQ(simulated(), constant < 1.0e6f);
    }
}

TEST_F(AiRacerTest, TheVehicleKindChoosesOneDriver) {
    struct Case {
        int8_t kind;
        const char* driver; // nullptr: none
    };
    // Kinds 3 and 10 share a driver. Kinds 9, 14 and 20 have none of the five, and the frame must
    // still complete for them.
    const std::vector<Case> cases = {
        {0, "func_8004F7F4"}, {1, "func_80046524"}, {2, "func_80049794"}, {3, "update_carpet"}, {10, "update_carpet"},
        {4, "func_8004CC20"}, {9, nullptr},         {14, nullptr},        {20, nullptr},
    };
    const std::vector<std::string> drivers = {"func_8004F7F4", "func_80046524", "func_80049794", "update_carpet",
                                              "func_8004CC20"};
    for (const Case& c : cases) {
        // The conversion makes the trace print a number; an int8_t would be printed as a
        // character.
        SCOPED_TRACE(int{c.kind});
        recomp::write_s8(rdram(), data() + rd::vehicle, c.kind);
        // The human is far away, so the running timer is what brings the frame to the drivers at
        // all.
        recomp::write_s8(rdram(), data() + rd::particle_timer, 5);
        frame(2);
        for (const std::string& d : drivers) {
            const bool expected = c.driver != nullptr && d == c.driver;
            // An assertion rather than an expectation, because the lines below index the first
            // logged call.
            ASSERT_EQ(log_.named(d).size(), expected ? 1u : 0u) << d;
            if (expected) {
                EXPECT_EQ(log_.named(d)[0].args[0], 2u) << "the rate first";
                EXPECT_EQ(log_.named(d)[0].args[2], ai_);
            }
        }
    }
}

TEST_F(AiRacerTest, ASlowingPadHoldsTheStickUpForEveryVehicle) {
    struct Case {
        const char* vehicle;
        int8_t kind;
        const char* driver;
    };
    const Case cases[] = {
        {"car", 0, "func_8004F7F4"}, {"hovercraft", 1, "func_80046524"}, {"plane", 2, "func_80049794"}};
    // Stands in for the computer's decision by leaving the stick at -35. What the driver then sees
    // shows whether the frame changed the stick between the decision and the physics.
    log_.actions["racer_AI_pathing_inputs"] = [](uint8_t* r, recomp_context*) {
        recomp::write_s32(r, racer_stick_y, -35);
    };
    for (const Case& c : cases) {
        for (const uint8_t pad : {uint8_t{1}, uint8_t{0}, uint8_t{3}}) {
            SCOPED_TRACE(std::string(c.vehicle) + ", pad kind " + std::to_string(pad));
            // The driver's action writes to this local by reference, so the action is erased at
            // the end of the pass, before the variable goes out of scope.
            int32_t seen = 0;
            log_.actions[c.driver] = [&seen](uint8_t* r, recomp_context*) {
                seen = recomp::read_s32(r, racer_stick_y);
            };
            recomp::write_s8(rdram(), data() + rd::vehicle, c.kind);
            recomp::write_s8(rdram(), data() + rd::particle_timer, 5); // the full simulation
            recomp::write_u8(rdram(), data() + rd::surface_kind, pad);
            frame();
            ASSERT_EQ(log_.named(c.driver).size(), 1u);
            // Only surface kind 1 replaces the stick, with 60. Kinds 0 and 3 let the -35 from the
            // pathing step through.
            EXPECT_EQ(seen, pad == 1 ? 60 : -35);
            log_.actions.erase(c.driver);
        }
    }
}

// Moves a racer by a chosen amount in one frame and checks what the gate test then does to its
// progress, route, lap, timer and speed.
TEST_F(AiRacerTest, TheFullSimulationTestsTheGatesAndActsOnTheirKinds) {
    // Half, so a slow gate turns a forward speed of -10 into -5.
    recomp::write_f64(rdram(), slow_gate_factor, 0.5);
    // With three laps, the last lap gate sets the lap to 4, one more than the count.
    recomp::write_u8(rdram(), header_at + game::records::level_header::laps, 3);
    // A level model without segments, for the hovercraft's water query.
    recomp::write_u32(rdram(), game::data::current_level_model, 0x80714000);
    // The fields up to forward are the state before the frame, and the rest is what must be found
    // after it. The defaults of the second group are the values the loop writes before the frame.
    struct Case {
        const char* name;
        int8_t next;
        float from_z, to_z;
        int8_t kind;
        int8_t in_water = 0;
        int8_t vehicle = 0;
        float forward = 0.0f;
        // after
        int8_t next_after;
        int16_t test_after;
        uint8_t alt_route = 0;
        int8_t lap = 0;
        int8_t timer = 5;
        float forward_after = 0.0f;
        bool stepped_back = false;
    };
    // A test value of 10000 marks a gate passed in this frame. Otherwise it is the distance still
    // to go: at z 60 before gate 1 it is 40. A racer that falls far behind its gate gets -100 and
    // one progress update.
    const std::vector<Case> cases = {
        {.name = "passed", .next = 1, .from_z = 50, .to_z = 120, .kind = 0, .next_after = 2, .test_after = 10000},
        {.name = "passed, alternative route gate",
         .next = 1,
         .from_z = 50,
         .to_z = 120,
         .kind = 2,
         .next_after = 2,
         .test_after = 10000,
         .alt_route = 1},
        {.name = "short of an alternative route gate",
         .next = 1,
         .from_z = 50,
         .to_z = 60,
         .kind = 2,
         .next_after = 1,
         .test_after = 40},
        {.name = "last lap gate",
         .next = 1,
         .from_z = 50,
         .to_z = 120,
         .kind = 6,
         .next_after = 2,
         .test_after = 10000,
         .lap = 4},
        {.name = "simulation gate, a hovercraft in water",
         .next = 1,
         .from_z = 50,
         .to_z = 60,
         .kind = 5,
         .in_water = 1,
         .vehicle = 1,
         .next_after = 1,
         .test_after = 40,
         .alt_route = 1,
         .timer = 30},
        {.name = "slow gate, fast",
         .next = 1,
         .from_z = 50,
         .to_z = 60,
         .kind = 4,
         .forward = -10.0f,
         .next_after = 1,
         .test_after = 40,
         .forward_after = -5.0f},
        {.name = "slow gate, slow",
         .next = 1,
         .from_z = 50,
         .to_z = 60,
         .kind = 4,
         .forward = -3.0f,
         .next_after = 1,
         .test_after = 40,
         .forward_after = -3.0f},
        {.name = "far behind its gate",
         .next = 3,
         .from_z = 0,
         .to_z = 0,
         .kind = 0,
         .next_after = 3,
         .test_after = -100,
         .stepped_back = true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (int32_t i = 0; i < 5; ++i) {
            // All five nodes take the case's kind, so the result does not depend on which of them
            // the frame looks up.
            recomp::write_s8(rdram(), node(i) + game::records::checkpoint_node::lane_action, c.kind);
        }
        recomp::write_s8(rdram(), data() + rd::next_checkpoint, c.next);
        recomp::write_s8(rdram(), data() + rd::lap, 0);
        recomp::write_s16(rdram(), data() + rd::checkpoints_passed, 3);
        recomp::write_u8(rdram(), data() + rd::alt_route, 0);
        recomp::write_s8(rdram(), data() + rd::in_water, c.in_water);
        recomp::write_f32(rdram(), data() + rd::forward_speed, c.forward);
        recomp::write_f32(rdram(), data() + rd::checkpoint_fraction, 0.3f);
        // Keeps the racer in the full simulation, where the gates are tested. The simulation gate
        // is then visible as a change from 5 to 30.
        recomp::write_s8(rdram(), data() + rd::particle_timer, 5);
        recomp::write_f32(rdram(), ai_ + ob::z_position, c.from_z);
        recomp::write_s8(rdram(), data() + rd::vehicle, c.vehicle);
        // The fake drivers are the movement of the frame. The racer is at from_z when the frame
        // begins and at to_z once the driver has returned, so the gate test sees a step between
        // the two.
        for (const char* driver : {"func_8004F7F4", "func_80046524"}) {
            log_.actions[driver] = [&](uint8_t* rdram, recomp_context*) {
                recomp::write_f32(rdram, ai_ + ob::z_position, c.to_z);
            };
        }
        frame();
        EXPECT_EQ(s8(data() + rd::next_checkpoint), c.next_after);
        EXPECT_EQ(s16(data() + rd::checkpoint_test), c.test_after);
        EXPECT_EQ(u8(data() + rd::alt_route), c.alt_route);
        EXPECT_EQ(s8(data() + rd::lap), c.lap);
        EXPECT_EQ(s8(data() + rd::particle_timer), c.timer);
        EXPECT_FLOAT_EQ(f32(data() + rd::forward_speed), c.forward_after);
        // The count goes from 3 to 4 only in the cases that pass a gate, which are those expecting
        // 10000.
        EXPECT_EQ(s16(data() + rd::checkpoints_passed), c.test_after == 10000 ? 4 : 3);
        EXPECT_EQ(log_.named("racer_update_progress").size(), c.stepped_back ? 1u : 0u);
        // After passing a gate the fraction refers to a new stretch, so comparing it with the old
        // 0.3 would mean nothing.
        if (c.test_after != 10000) {
            EXPECT_LE(f32(data() + rd::checkpoint_fraction), 0.3f) << "a computer racer's fraction never grows";
        }
        EXPECT_FLOAT_EQ(f32(data() + rd::ai_goal_z), c.to_z) << "the previous position for the next frame";
    }
}

// The head covers an eighth of the remaining angle per unit of rate, limited to 2048 in either
// direction.
TEST_F(AiRacerTest, TheHeadTurnsAtMost2048UnlessTheGameFixesIt) {
    struct Case {
        int16_t angle, target, fixed;
        int32_t rate;
        int16_t after;
    };
    // 800 / 8 is 100, and 400 at rate 4. 30000 * 2 / 8 is 7500, cut to 2048. With a fixed step of
    // 7 the head goes from 100 to 107 whatever the target. A gap of 7 gives a step of 0, so the
    // head stays short of its target.
    const std::vector<Case> cases = {
        {0, 800, 0, 1, 100},      {0, 800, 0, 4, 400},   {0, 30000, 0, 2, 2048},
        {0, -30000, 0, 2, -2048}, {100, 800, 7, 1, 107}, {0, 7, 0, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.target << " fixed " << c.fixed << " rate " << c.rate);
        recomp::write_s16(rdram(), data() + rd::head_angle, c.angle);
        recomp::write_s16(rdram(), data() + rd::head_target, c.target);
        recomp::write_s16(rdram(), head_override, c.fixed);
        frame(c.rate);
        EXPECT_EQ(s16(data() + rd::head_angle), c.after);
    }
}

// The arrow's scale is the side speed over the divisor but at least 1, and it is hidden below the
// hide speed.
TEST_F(AiRacerTest, ThePositionArrowFollowsAfterTheStartAndHidesWhenSlow) {
    recomp::write_f32(rdram(), arrow_divisor, 4.0f);
    recomp::write_f64(rdram(), arrow_hide_speed, 2.0);
    recomp::write_s8(rdram(), misc_table + 0, 25); // the height above the racer
    recomp::write_f32(rdram(), ai_ + ob::y_position, 10.0f);
    struct Case {
        int32_t countdown;
        float side;
        float scale;
        bool hidden, placed;
    };
    // 12 / 4 gives scale 3, and 12 is above the hide speed of 2. 1 / 4 would give 0.25 and is
    // raised to 1, and 1 is below 2, so the arrow is hidden. During the countdown the arrow keeps
    // its own scale of 0.5.
    for (const Case& c :
         {Case{0, 12.0f, 3.0f, false, true}, Case{0, 1.0f, 1.0f, true, true}, Case{5, 12.0f, 0.5f, false, false}}) {
        SCOPED_TRACE(testing::Message() << c.countdown << " " << c.side);
        // Placing clears the racer's pointer to the arrow, so each case attaches a new object.
        const uint32_t arrow = add_object(0.0f, 0.0f, 0.0f);
        recomp::write_f32(rdram(), arrow + ob::scale, 0.5f);
        recomp::write_u32(rdram(), data() + rd::place_object, arrow);
        recomp::write_s32(rdram(), racer_countdown, c.countdown);
        recomp::write_f32(rdram(), data() + rd::side_speed, c.side);
        // The far path's movement call writes the side speed again, so the end of the frame works
        // with the case's value.
        log_.actions["func_8005B818"] = [&](uint8_t* rdram, recomp_context*) {
            recomp::write_f32(rdram, data() + rd::side_speed, c.side);
        };
        frame();
        EXPECT_FLOAT_EQ(f32(arrow + ob::scale), c.scale);
        EXPECT_EQ((u16(arrow + ob::flags) & 0x4000) != 0, c.hidden);
        // The racer's height of 10 plus the table's 25 gives 35. An arrow that is not placed stays
        // at 0.
        EXPECT_FLOAT_EQ(f32(arrow + ob::y_position), c.placed ? 35.0f : 0.0f);
        EXPECT_EQ(u32(data() + rd::place_object), c.placed ? 0u : arrow);
    }
    // The test writes neither value: these are what the end of a frame leaves behind.
    EXPECT_EQ(u8(data() + rd::surface_kind), 255u);
    EXPECT_EQ(s32(racer_current_player), -1);
}

} // namespace
