// The end of a race: ranking and the position display, finishing and the position
// list, when a lap race or an arena is over and what it writes, the course flags, the
// time-trial records and the adventure finish sequence.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "race_finish_fixture.h"

namespace {

using namespace test_support;
using namespace game::data;
using namespace game::data::menus;
namespace ob = game::records::object;
namespace rd = game::records::racer_data;
namespace st = game::records::settings;
namespace sr = game::records::settings_racer;

// These tests run the race finish routines on hand-built races and check the memory and the
// recorded calls left behind. Most prepare a level type, settings and racers, make one or more
// calls that each stand for a frame, then compare places, lists, flags and timers. Lap races and
// arenas go through race_check_finish, while course flags, time-trial records and the adventure
// sequence are also entered directly, with the position list filled in by hand. Tables of cases
// share one fixture, so each pass either resets it or rewrites the state it depends on.
constexpr uint32_t camera_mode = 0x36;

// Keeps the fixture's default level, type 0 with 3 laps, so a racer on lap 3 finishes at the next
// check.
class LapRaceTest : public RaceFinishTest {
protected:
    // Collects one signed 16-bit field of each racer in the order given, which lets a whole
    // ranking be compared with a single expected list.
    std::vector<int32_t> field_of(const std::vector<uint32_t>& racers, uint32_t field) const {
        std::vector<int32_t> out;
        for (const uint32_t r : racers) {
            out.push_back(field16(r, field));
        }
        return out;
    }
};

// Each expected list is in slot order, not in order of place: {3, 1, 2} means that slot 1 leads,
// slot 2 is second and slot 0 last.
TEST_F(LapRaceTest, RanksByFinishThenProgressThenTestThenTheHigherSlot) {
    struct Case {
        const char* name;
        std::vector<Racer> racers;
        std::vector<int32_t> expected;
    };
    const std::vector<Case> cases = {
        {"equal progress: the higher slot ahead",
         {{.player = 0, .passed = 10, .test = 5}, {.passed = 10, .test = 5}},
         {2, 1}},
        {"checkpoints passed", {{.player = 0, .passed = 5}, {.passed = 10}, {.passed = 7}}, {3, 1, 2}},
        {"the smaller test ahead", {{.player = 0, .passed = 10, .test = 3}, {.passed = 10, .test = 7}}, {1, 2}},
        // The finished racer compares progress only, the other counts it ahead: both are second.
        {"finished and behind", {{.player = 0, .passed = 20}, {.passed = 10, .finished = true, .place = 1}}, {2, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Racers pile up from case to case unless the race is rebuilt, and the slots would then no
        // longer start at 0.
        reset();
        const std::vector<uint32_t> racers = add_all(c.racers);
        call(race_check_finish, 1);
        EXPECT_EQ(field_of(racers, rd::race_position), c.expected);
        // No unfinished racer has reached lap 3, so ranking alone must leave the race running.
        EXPECT_EQ(s32(race_end_state), 0);
    }
}

// A new position has to last before it is displayed: a change sets the hold count to 0, an
// unchanged position raises it to at most 2, and at 2 the display follows. The flash timer is set
// to 10 only when the displayed number really changes, which is why the already shown case leaves
// it at 0.
TEST_F(LapRaceTest, TheShownPositionChangesOnlyAfterItHeld) {
    struct Case {
        const char* name;
        int16_t before, hold, display;
        int8_t vehicle, lap;
        int16_t hold_after, display_after, flash_after;
    };
    // The computer racer is second this frame.
    for (const Case& c : std::vector<Case>{{"moved", 1, 2, 1, 0, 0, 0, 1, 0},
                                           {"held long enough", 2, 2, 1, 0, 0, 2, 2, 10},
                                           {"already shown", 2, 2, 2, 0, 0, 2, 2, 0},
                                           {"holding", 2, 1, 1, 0, 0, 2, 1, 0},
                                           {"hovercraft kind 4 never holds", 2, 1, 1, 4, 0, 1, 1, 0},
                                           {"on its last lap", 2, 1, 1, 0, 3, 1, 1, 0}}) {
        SCOPED_TRACE(c.name);
        reset();
        recomp::write_s32(rdram(), finish_counter, 2);
        // With 30 checkpoints against 5 the human leads, so the computer racer's position is 2 in
        // every case; only its earlier position decides whether that counts as a move.
        add({.player = 0, .passed = 30});
        const uint32_t racer = data(add({.lap = c.lap, .passed = 5}));
        // These fields stand for what the previous frame left. A before of 1 is a move to 2 and
        // clears the hold, while a before of 2 lets the hold go from 1 to 2.
        recomp::write_s16(rdram(), racer + rd::race_position, c.before);
        recomp::write_s16(rdram(), racer + rd::position_hold, c.hold);
        recomp::write_s16(rdram(), racer + rd::display_position, c.display);
        recomp::write_s8(rdram(), racer + rd::vehicle, c.vehicle);
        call(race_check_finish, 1);
        EXPECT_EQ(s16(racer + rd::race_position), 2);
        EXPECT_EQ(s16(racer + rd::position_hold), c.hold_after);
        EXPECT_EQ(s16(racer + rd::display_position), c.display_after);
        EXPECT_EQ(s16(racer + rd::position_flash_timer), c.flash_after);
    }
}

// The finish counter is both the place given and the number to raise: a racer finishing at counter
// 2 gets place 2 and leaves 3 behind. The jingle needs a computer racer that takes place 1, so
// neither a second place nor a human win plays it.
TEST_F(LapRaceTest, TheLastLapFinishesARacerAndAComputerWinnerPlaysTheJingle) {
    struct Case {
        const char* name;
        int16_t player;
        int32_t game_mode, counter;
        bool finished;
        size_t jingles;
    };
    for (const Case& c : std::vector<Case>{{"computer first", -1, 0, 1, true, 1},
                                           {"computer second", -1, 0, 2, true, 0},
                                           {"human first", 1, 0, 1, true, 0},
                                           {"attract mode", -1, 4, 1, false, 0}}) {
        SCOPED_TRACE(c.name);
        reset();
        recomp::write_s32(rdram(), game::data::flow::game_mode, c.game_mode);
        recomp::write_s32(rdram(), finish_counter, c.counter);
        // The race would end with all but one racer finished, so two unfinished ones are needed
        // here; otherwise the end of the race would add its own effects.
        add({.player = 0, .lap = 1, .passed = 5}); // these two keep the race running
        add({.lap = 1, .passed = 4});
        // Lap 3 equals the header's lap count, which is what finishes this racer. In game mode 4
        // the same lap leaves it unfinished, with no place and the counter untouched.
        const uint32_t racer = data(add({.player = c.player, .lap = 3, .passed = 30}));
        call(race_check_finish, 1);
        EXPECT_EQ(u8(racer + rd::finished), c.finished ? 1u : 0u);
        EXPECT_EQ(s16(racer + rd::finish_position), c.finished ? c.counter : 0);
        EXPECT_EQ(s32(finish_counter), c.finished ? c.counter + 1 : c.counter);
        const auto sounds = log_.named("sound_play");
        EXPECT_EQ(sounds.size(), c.jingles);
        if (c.jingles != 0) {
            EXPECT_EQ(sounds[0].args, (std::vector<uint32_t>{572, 0}));
        }
    }
}

// The list is filled by place, and places may clash or lie outside it. Racers 1 and 2 take entries
// 1 and 2, which leaves entry 0 as the first empty one for racer 0, so the result equals the slot
// order for all four places.
TEST_F(LapRaceTest, ThePositionListHoldsEveryRacerOnce) {
    // Racer 0 finished at a place that racer 1's position also claims, outside the
    // list, or at none: it goes to the first empty entry either way.
    for (const int16_t place : {2, 7, 0, -3}) {
        SCOPED_TRACE("finish place " + std::to_string(place));
        reset();
        // Twelve bytes in is entry 3, the first past three racers. The marker shows that a place
        // such as 7 is not used as an index without a range check.
        recomp::write_u32(rdram(), u32(racers_by_position) + 12, 0xDEADBEEF);
        const std::vector<uint32_t> racers =
            add_all({{.passed = 30, .finished = true, .place = place}, {.player = 0, .passed = 20}, {.passed = 10}});
        call(race_check_finish, 1);
        EXPECT_EQ(list_of(racers_by_position, 3), racers);
        EXPECT_EQ(listed(racers_by_position, 3), 0xDEADBEEFu);
    }
}

// The only human finishes first while three computer racers are still driving, which ends the race
// at once. A first win raises the balloon counts and starts the adventure finish timer; a course
// already won goes straight to the post-race screen.
TEST_F(LapRaceTest, OnePlayerWithComputersEndsAtThePlayersFinish) {
    struct Case {
        const char* name;
        uint32_t progress;
        bool adventure;
    };
    for (const Case& c : std::vector<Case>{{"first win of the course", 0, true}, {"course won before", 2, false}}) {
        SCOPED_TRACE(c.name);
        reset();
        // This has to follow the reset, which writes default settings over the same memory.
        // Balloon entry 0 starts at 5 and the current world's at 2, so a win must show in both.
        write_settings(settings().progress(current_level, c.progress).balloons(0, 5).balloons(current_world, 2));
        const std::vector<uint32_t> racers =
            add_all({{.passed = 20}, {.player = 0, .lap = 3, .passed = 30}, {.passed = 25}, {.passed = 10}});
        call(race_check_finish, 1);

        // The computer racers follow the player in their current order; with every human
        // finished they are given no finish place of their own.
        EXPECT_EQ(list_of(racers_by_position, 4), (std::vector<uint32_t>{racers[1], racers[2], racers[0], racers[3]}));
        EXPECT_EQ(
            (std::vector<int32_t>{field16(racers[0], rd::finish_position), field16(racers[1], rd::finish_position),
                                  field16(racers[2], rd::finish_position), field16(racers[3], rd::finish_position)}),
            (std::vector<int32_t>{0, 1, 0, 0}));
        // Start positions are the list order counted from 0, stored by slot: slot 1 leads and gets
        // 0, slot 2 gets 1, slot 0 gets 2 and slot 3 gets 3.
        EXPECT_EQ((std::vector<int32_t>{start_position(0), start_position(1), start_position(2), start_position(3)}),
                  (std::vector<int32_t>{2, 0, 1, 3}));
        EXPECT_EQ(s32(race_end_state), -1);
        // Both cases end with 2: the first win sets that bit in a word of 0, and the repeated win
        // finds it set already.
        EXPECT_EQ(progress_word(), 2u);
        const uint32_t wins = u32(settings_at + st::balloons);
        if (c.adventure) {
            EXPECT_EQ(recomp::read_s8(rdram(), course_won), 1);
            EXPECT_EQ(s16(wins + 2 * current_world), 3);
            EXPECT_EQ(s16(wins), 6);
            // The timer is what sends the game into the adventure finish sequence, so the
            // post-race screen must not be started as well.
            EXPECT_EQ(s16(adventure_finish_timer), 300);
            EXPECT_EQ(u8(adventure_finish_kind), 1u);
            EXPECT_TRUE(log_.named("postrace_start").empty());
        } else {
            EXPECT_EQ(s16(wins + 2 * current_world), 2);
            EXPECT_EQ(s16(adventure_finish_timer), 0);
            ASSERT_EQ(log_.named("postrace_start").size(), 1u);
            EXPECT_EQ(log_.named("postrace_start")[0].args, (std::vector<uint32_t>{0, 30}));
        }
        // Once ended, the race is not ended again.
        log_.calls.clear();
        call(race_check_finish, 1);
        EXPECT_TRUE(log_.named("postrace_start").empty());
    }
}

// Slots 0 and 1 are on the last lap and finish in this call, taking places 1 and 2. That leaves
// one of three racers driving, so the race ends and the last human is marked finished with place
// 3.
TEST_F(LapRaceTest, TwoHumansEndWhenAllButOneFinished) {
    const std::vector<uint32_t> racers = add_all(
        {{.lap = 3, .passed = 40}, {.player = 0, .lap = 3, .passed = 30}, {.player = 1, .lap = 1, .passed = 5}});
    call(race_check_finish, 1);
    EXPECT_EQ(s32(race_end_state), -1);
    EXPECT_EQ(field16(racers[2], rd::finish_position), 3);
    EXPECT_EQ(u8(data(racers[2]) + rd::finished), 1u);
    // The late human's camera is switched to the finish view.
    call(set_active_camera, 1);
    EXPECT_EQ(s16(call<uint32_t>(cam_get_active_camera_no_cutscenes) + camera_mode), 5);
    call(set_active_camera, 0);
    EXPECT_NE(s16(call<uint32_t>(cam_get_active_camera_no_cutscenes) + camera_mode), 5);
}

// In both kinds of race the common ending is left out: the end state stays 0 although a racer has
// finished. The hub challenge hands over to its own end routine, and the two-racer race only gives
// out the places.
TEST_F(LapRaceTest, AHubChallengeAndATwoRacerRaceEndElsewhere) {
    recomp::write_u8(rdram(), dav_challenge_active, 1);
    add({.player = 0, .lap = 3, .passed = 30});
    call(race_check_finish, 1);
    ASSERT_EQ(log_.named("mode_end_dav_race").size(), 1u);
    EXPECT_EQ(s32(race_end_state), 0);

    // The reset clears the hub challenge flag and empties the racer list, so the two-racer case
    // starts from slot 0.
    reset();
    recomp::write_u8(rdram(), duel_race_kind, 1);
    // The computer racer in slot 1 finishes with place 1, which raises the counter to 2; that
    // value becomes the human's place though the human is still on lap 0.
    const std::vector<uint32_t> racers = add_all({{.player = 0, .passed = 5}, {.lap = 3, .passed = 30}});
    call(race_check_finish, 1);
    // The racer in slot 0 is given the next place once anyone finishes.
    EXPECT_EQ(field16(racers[0], rd::finish_position), 2);
    EXPECT_EQ(s32(race_end_state), 0);
    EXPECT_TRUE(log_.named("postrace_start").empty());
}

// The first entry of the position list names the winner, and it must be a human for anything to
// change. Outside a time trial a first win turns the word 0 into 2; on a course already won, a
// silver coin race with 8 coins adds 4 and gives 6. The return value tells whether something new
// was won.
TEST_F(RaceFinishTest, CourseFlagsGoToAHumanWinner) {
    struct Case {
        const char* name;
        int16_t player;
        uint32_t progress;
        uint8_t silver_race, time_trial;
        int8_t coins;
        int32_t won;
        uint32_t progress_after;
    };
    for (const Case& c : std::vector<Case>{{"computer winner", -1, 0, 0, 0, 0, 0, 0},
                                           {"first win", 0, 0, 0, 0, 0, 1, 2},
                                           {"first win in a time trial", 0, 0, 0, 1, 0, 0, 0},
                                           {"silver coins", 0, 2, 1, 0, 8, 1, 6},
                                           {"too few coins", 0, 2, 1, 0, 7, 0, 2},
                                           {"no coin race", 0, 2, 0, 0, 8, 0, 2}}) {
        SCOPED_TRACE(c.name);
        // There is no reset between cases, so the progress word, both mode flags and the winner
        // are written anew each time; the racers of earlier cases stay entered but are no longer
        // first in the list.
        write_settings(settings().progress(current_level, c.progress));
        recomp::write_u8(rdram(), silver_coin_race, c.silver_race);
        recomp::write_u8(rdram(), time_trial_active, c.time_trial);
        const uint32_t winner = add({.player = c.player});
        recomp::write_s8(rdram(), data(winner) + rd::silver_coins, c.coins);
        // The routine is called directly, without the check that would sort the racers, so the
        // list's first entry is set by hand.
        recomp::write_u32(rdram(), u32(racers_by_position), winner);
        EXPECT_EQ(call<int32_t>(set_course_finish_flags, settings_at), c.won);
        EXPECT_EQ(progress_word(), c.progress_after);
    }
}

// Arena tests choose their own race type and compare finish places in slot order.
class ArenaTest : public RaceFinishTest {
protected:
    std::vector<int32_t> places(const std::vector<uint32_t>& racers) const {
        std::vector<int32_t> out;
        for (const uint32_t r : racers) {
            out.push_back(field16(r, rd::finish_position));
        }
        return out;
    }
};

// A racer with no bananas left takes the worst place still free, so with four racers slots 1 and 2
// get 4 and 3. The third knock-out ends the arena, and the survivors are then placed by bananas:
// with six racers the counts 10, 5 and 2 give places 1, 2 and 3.
TEST_F(ArenaTest, KnockOutsTakeTheLastPlacesAndNoPlaceFallsBelowOne) {
    struct Case {
        std::vector<int8_t> bananas;
        std::vector<int32_t> first_frame, expected;
    };
    // Slot 0 is the human; three knock-outs end the arena.
    for (const Case& c : std::vector<Case>{{{10, 0, 0, 3}, {0, 4, 3, 0}, {1, 4, 3, 2}},
                                           {{10, 0, 0, 5, 2, 5}, {0, 6, 5, 0, 0, 0}, {1, 6, 5, 4, 3, 2}}}) {
        SCOPED_TRACE(std::to_string(c.bananas.size()) + " racers");
        reset();
        // The reset puts the lap race header back, so the arena type must be written after it and
        // before the first check.
        level(64, 0);
        std::vector<uint32_t> racers;
        for (size_t i = 0; i < c.bananas.size(); ++i) {
            racers.push_back(add({.player = static_cast<int16_t>(i == 0 ? 0 : -1), .bananas = c.bananas[i]}));
        }
        call(race_check_finish, 1);
        // A place of 0 means still undecided; the racers with bananas keep it until the arena
        // ends.
        EXPECT_EQ(places(racers), c.first_frame);
        EXPECT_EQ(s32(race_end_state), 0);
        // The sounds are freed in slot order, and only for the two racers knocked out in this
        // frame.
        EXPECT_EQ(first_arguments(log_.named("racer_sound_free")), (std::vector<uint32_t>{racers[1], racers[2]}));
        EXPECT_EQ(u16(racers[1] + ob::flags) & 0x4000u, 0x4000u);
        EXPECT_EQ(s16(u32(racers[1] + ob::interaction) + 0x14), 0);

        // Emptying slot 3 makes the third knock-out. It takes place 2 among four racers and place
        // 4 among six, where three others are still standing.
        recomp::write_s8(rdram(), data(racers[3]) + rd::banana_count, 0);
        call(race_check_finish, 1);
        EXPECT_EQ(places(racers), c.expected);
        EXPECT_EQ(s32(race_end_state), 1);
        // The human won: the arena's trophy, the winning music and the trophy cut-scene.
        EXPECT_EQ(progress_word(), 2u);
        EXPECT_EQ(u8(settings_at + st::arena_trophies), 1u);
        EXPECT_EQ(first_arguments(log_.named("music_play")), (std::vector<uint32_t>{61}));
        const auto pushes = log_.named("level_properties_push");
        ASSERT_EQ(pushes.size(), 2u);
        // The first push is only counted; it is the second that carries the cut-scene's values.
        EXPECT_EQ(pushes[1].args, (std::vector<uint32_t>{44, 0, 0xFFFFFFFF, 0}));
        EXPECT_EQ(s16(adventure_finish_timer), 300);
        for (size_t i = 0; i < c.bananas.size(); ++i) {
            EXPECT_EQ(start_position(static_cast<int32_t>(i)), c.expected[i] - 1);
        }
        // Entries without a racer follow from 4 on.
        EXPECT_EQ(start_position(7), static_cast<int32_t>(4 + 7 - c.bananas.size()));
    }
}

// The cap at ten decides the expected order. Uncapped, slot 0's 12 would beat slot 1's 11; capped
// they tie, and the later slot goes ahead. Slot 3, already marked finished, takes first place with
// no laps of its own.
TEST_F(ArenaTest, EggScoresTripleTheLapsWithTheBonusAndStopAtTen) {
    level(66, 0);
    const std::vector<uint32_t> racers = add_all({{.lap = 4}, {.lap = 3}, {.player = 0, .lap = 1}, {.finished = true}});
    // These two fields supply the bonuses: slot 1's three laps give 9 and rise to 11, and the
    // human's single lap gives 3 and rises to 4.
    recomp::write_s8(rdram(), data(racers[1]) + rd::arena_value, 1);
    recomp::write_u32(rdram(), data(racers[2]) + rd::held_item, 0x80600000);
    call(race_check_finish, 1);
    // 12 and 11 both count as 10: the later slot places first; the human's 3 + 1 last.
    EXPECT_EQ(places(racers), (std::vector<int32_t>{3, 2, 4, 1}));
    EXPECT_EQ(first_arguments(log_.named("racer_update_eggs")), (std::vector<uint32_t>{u32(racers_by_slot)}));
    EXPECT_EQ(first_arguments(log_.named("music_play")), (std::vector<uint32_t>{62}));
    // The human came last, so the arena leads to the post-race screen and its progress word stays
    // 0, unlike a win, which plays the trophy cut-scene.
    ASSERT_EQ(log_.named("postrace_start").size(), 1u);
    EXPECT_EQ(log_.named("postrace_start")[0].args, (std::vector<uint32_t>{0, 30}));
    EXPECT_EQ(progress_word(), 0u);
    EXPECT_EQ(s32(race_end_state), 1);
}

class TimeTrialRecordsTest : public RaceFinishTest {
protected:
    static constexpr int32_t level_number = 5;
    // This runs after the base constructor's reset, which clears the time-trial flag. Calling
    // reset in a test would clear it again. The two routines answer with the same level, so a
    // saved ghost counts as one of this course.
    TimeTrialRecordsTest() {
        recomp::write_s32(rdram(), menu_player_count, 1);
        recomp::write_u8(rdram(), time_trial_active, 1);
        answer("level_id", level_number);
        answer("timetrial_map_id", level_number);
    }
    // The settings point to an array of 16-bit times, one per level, so level 2 lies 4 bytes in.
    // The course records are laid out the same way.
    uint32_t best_lap_record() const { return u32(settings_at + st::best_lap_second) + 2 * current_level; }
    uint32_t course_record() const { return u32(settings_at + st::course_second) + 2 * current_level; }
};

// Lap times add up to the total, which is tested against the course record, the player's ghost and
// the staff ghost separately. Laps of 600, 550 and 580 give 1730: the 550 beats the lap record of
// 560, and the total fills an empty course record, as 0 stands for no time. In the flags 0x80 goes
// with the course record and 0x02 with the lap record.
TEST_F(TimeTrialRecordsTest, LapAndCourseTimesBecomeRecordsAndTheGhost) {
    struct Case {
        const char* name;
        std::vector<int32_t> laps;
        int16_t ghost_time;
        int32_t tv;
        int16_t staff_time;
        int16_t lap_record_after, course_record_after;
        uint8_t flags;
        bool ghost_kept, staff_beaten;
        std::vector<int16_t> stored;
        int16_t total;
    };
    const std::vector<Case> cases = {
        {"new records and ghost", {600, 550, 580}, 1800, 1, 0, 550, 1730, 0x82, true, false, {600, 550, 580}, 1730},
        {"slower than the ghost", {600, 550, 580}, 1700, 1, 0, 550, 1730, 0x82, false, false, {600, 550, 580}, 1730},
        {"too long for a ghost",
         {3600, 3600, 3600},
         32767,
         1,
         0,
         560,
         10800,
         0x80,
         false,
         false,
         {3600, 3600, 3600},
         10800},
        // A 40,000-frame total would wrap in 16 bits to a time below every record.
        {"total past 16 bits",
         {13000, 13000, 14000},
         32767,
         1,
         0,
         560,
         0,
         0x00,
         false,
         false,
         {13000, 13000, 14000},
         32767},
        {"lap past 16 bits", {40000, 500, 500}, 32767, 1, 0, 500, 0, 0x02, false, false, {32767, 500, 500}, 32767},
        {"staff time beaten", {600, 550, 580}, 1800, 1, 1800, 550, 1730, 0x82, true, true, {600, 550, 580}, 1730},
        // 1730 frames at 50 Hz are 2076 at 60 Hz.
        {"staff time missed at 50 Hz",
         {600, 550, 580},
         1800,
         0,
         1800,
         550,
         1730,
         0x82,
         true,
         false,
         {600, 550, 580},
         1730},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log_.calls.clear();
        // Writing the settings again brings back the lap record of 560 and drops the course record
        // left by the case before. The racer entry gets character 7, which a saved ghost must take
        // over.
        write_settings(settings().time_record(st::best_lap_second, current_level, 560).racer(0, 7, 0));
        recomp::write_s32(rdram(), tv_type, c.tv);
        recomp::write_s16(rdram(), player_ghost_time, c.ghost_time);
        recomp::write_s16(rdram(), ghost_vehicle, 0);
        recomp::write_s16(rdram(), staff_ghost_time, c.staff_time);
        recomp::write_u8(rdram(), staff_ghost_active, c.staff_time != 0 ? 1 : 0);
        recomp::write_u8(rdram(), ghost_to_save, 0);
        // With the count back at 0 the new racer gets slot 0 each time, and so its times go to
        // settings entry 0.
        recomp::write_s32(rdram(), racer_count, 0);
        // The header's lap count tells the routine how many lap times to add, so it has to match
        // the case's list.
        level(0, static_cast<uint8_t>(c.laps.size()));
        const uint32_t racer = add({.player = 0});
        // The racer keeps its laps as 32-bit values and the settings as 16-bit ones, which is
        // where the large times have to be limited.
        for (size_t j = 0; j < c.laps.size(); ++j) {
            recomp::write_s32(rdram(), data(racer) + rd::lap_times + 4 * static_cast<uint32_t>(j), c.laps[j]);
        }
        recomp::write_u32(rdram(), u32(racers_by_position), racer);
        call(race_finish_time_trial);

        for (size_t j = 0; j < c.stored.size(); ++j) {
            EXPECT_EQ(s16(entry(0) + sr::lap_times + 2 * static_cast<uint32_t>(j)), c.stored[j]);
        }
        EXPECT_EQ(s16(entry(0) + sr::total_time), c.total);
        EXPECT_EQ(u8(settings_at + st::records_evaluated), 1u);
        EXPECT_EQ(s16(best_lap_record()), c.lap_record_after);
        EXPECT_EQ(s16(course_record()), c.course_record_after);
        EXPECT_EQ(u8(entry(0) + sr::record_flags), c.flags);
        EXPECT_EQ(u8(ghost_to_save), c.ghost_kept ? 1u : 0u);
        // Marking the ghost for saving and swapping it in go together; one without the other would
        // fail here.
        EXPECT_EQ(log_.named("timetrial_swap_player_ghost").size(), c.ghost_kept ? 1u : 0u);
        if (c.ghost_kept) {
            EXPECT_EQ(s16(player_ghost_time), c.total);
            EXPECT_EQ(s16(ghost_character), 7);
        }
        EXPECT_EQ(log_.named("timetrial_free_staff_ghost").size(), c.staff_beaten ? 1u : 0u);
        // The message is shown once in each case, with or without a record, and is given the
        // racer's data record rather than the object.
        EXPECT_EQ(first_arguments(log_.named("hud_time_trial_message")), (std::vector<uint32_t>{data(racer)}));
    }
}

// A run of 700 frames would beat an empty course record. With the time-trial flag off the lap and
// total are still copied to the settings, but no record is evaluated and no message appears.
TEST_F(TimeTrialRecordsTest, OutsideATimeTrialOnlyTheTimesAreStored) {
    recomp::write_u8(rdram(), time_trial_active, 0);
    const uint32_t racer = add({.player = 0});
    recomp::write_s32(rdram(), data(racer) + rd::lap_times, 700);
    recomp::write_u32(rdram(), u32(racers_by_position), racer);
    level(0, 1);
    call(race_finish_time_trial);
    EXPECT_EQ(s16(entry(0) + sr::total_time), 700);
    EXPECT_EQ(u8(settings_at + st::records_evaluated), 0u);
    EXPECT_EQ(s16(course_record()), 0);
    EXPECT_TRUE(log_.named("hud_time_trial_message").empty());
}

// Follows the sequence through its state byte and through the list of transitions it has begun, in
// order.
class AdventureFinishTest : public RaceFinishTest {
protected:
    std::vector<uint32_t> transitions() const { return first_arguments(log_.named("transition_begin")); }
    uint32_t state() const { return u8(adventure_finish_state); }
};

// The calls form one continuous sequence, and each step relies on the state left by the one
// before. The countdown reaches its end, the winner moves to slot 0, the other racers leave one
// per call from the last slot, and the hub opens once only the winner remains.
TEST_F(AdventureFinishTest, TheWinnerStaysTheOthersLeaveOnePerFrameAndTheHubOpens) {
    const std::vector<uint32_t> racers = add_all(
        {{.finished = true, .place = 2}, {.finished = true, .place = 3}, {.player = 0, .finished = true, .place = 1}});
    recomp::write_u32(rdram(), data(racers[2]) + rd::shield_sound, 0x80650000);
    // The list is filled in order of place: positions 0, 1 and 2 take slots 2, 0 and 1, matching
    // the places 1, 2 and 3 given above.
    for (int32_t p = 0; p < 3; ++p) {
        recomp::write_u32(rdram(), u32(racers_by_position) + 4 * static_cast<uint32_t>(p),
                          racers[static_cast<size_t>((p + 2) % 3)]);
    }
    call(race_finish_adventure, 1);
    // The countdown is shortened after the sequence has been set up, so that one step of 20
    // crosses 50.
    recomp::write_s16(rdram(), adventure_finish_timer, 60);

    // The fade starts on the frame the timer passes 50; the sequence waits for its end.
    call(race_transition_adventure, 20);
    EXPECT_EQ(s16(adventure_finish_timer), 40);
    EXPECT_EQ(transitions(), (std::vector<uint32_t>{finish_fade_transition}));
    // The timer falls from 40 to 20 here. The fade belongs to the crossing of 50, so it must not
    // begin a second time.
    call(race_transition_adventure, 20);
    EXPECT_EQ(transitions().size(), 1u);
    EXPECT_EQ(state(), 0u);

    // State 0 runs on into state 1: the winner takes slot 0 and the last slot leaves.
    call(race_transition_adventure, 30);
    // The step of 30 would take the timer from 20 to -10; it is set to -1, the value for a
    // countdown that is over.
    EXPECT_EQ(s16(adventure_finish_timer), -1);
    EXPECT_EQ(state(), 1u);
    EXPECT_EQ(first_arguments(log_.named("audspat_point_stop")), (std::vector<uint32_t>{0x80650000}));
    EXPECT_EQ(first_arguments(log_.named("racer_sound_free")), (std::vector<uint32_t>{racers[2]}));
    // The winner changes places with slot 0, which puts racer 0 in the last slot, so that one is
    // removed first. The freed entry is cleared, and the position list closes up over its second
    // entry.
    EXPECT_EQ(list_of(racers_by_slot, 2), (std::vector<uint32_t>{racers[2], racers[1]}));
    EXPECT_EQ(listed(racers_by_slot, 2), 0u);
    EXPECT_EQ(list_of(racers_by_position, 2), (std::vector<uint32_t>{racers[2], racers[1]}));
    EXPECT_EQ(s32(racer_count), 2);

    // The frame that removes the last other racer places the winner and opens the hub.
    call(race_transition_adventure, 30);
    EXPECT_EQ(s32(racer_count), 1);
    EXPECT_EQ(state(), 4u);
    EXPECT_EQ(u8(data(racers[2]) + rd::finished), 0u);
    EXPECT_EQ(first_arguments(log_.named("func_8001E45C")), (std::vector<uint32_t>{10}));
    EXPECT_EQ(transitions(), (std::vector<uint32_t>{finish_fade_transition, hub_open_transition}));
    // The cut-scene timer already includes this frame's 30, so it starts counting in the same call
    // that opens the hub.
    EXPECT_EQ(s32(balloon_cutscene_timer), 30);
    EXPECT_EQ(call<int32_t>(get_balloon_cutscene_timer), 30);
    EXPECT_TRUE(log_.named("level_transition_begin").empty());

    // Pressing A, once skipping is allowed, leaves for the hub at once.
    recomp::write_u32(rdram(), settings_at + st::events, st::finish_skip_allowed);
    recomp::write_u16(rdram(), buttons_pressed, 0x8000);
    call(race_transition_adventure, 30);
    EXPECT_EQ(state(), 5u);
    EXPECT_EQ(transitions().back(), finish_skip_transition);
    EXPECT_EQ(first_arguments(log_.named("level_transition_begin")), (std::vector<uint32_t>{2}));
}

// The length depends on the TV type. At type 1 a timer reaching 520 still fades the minimap and
// one reaching 550 shows the HUD; at type 0 reaching 400 still fades and 420 shows it. The arena
// type 64 does neither.
TEST_F(AdventureFinishTest, TheBalloonCutSceneShowsTheHudAfterItsLength) {
    struct Case {
        int32_t tv, before, rate;
        int8_t race_type;
        size_t fades, shown;
    };
    for (const Case& c : std::vector<Case>{{1, 500, 20, 0, 1, 0},
                                           {1, 530, 20, 0, 0, 1},
                                           {0, 400, 20, 0, 0, 1},
                                           {0, 380, 20, 0, 1, 0},
                                           {1, 530, 20, 64, 0, 0}}) {
        SCOPED_TRACE("tv " + std::to_string(c.tv) + " at " + std::to_string(c.before) + " type " +
                     std::to_string(c.race_type));
        log_.calls.clear();
        level(c.race_type, 3);
        recomp::write_s32(rdram(), tv_type, c.tv);
        // State 4 with the countdown at -1 goes directly to the cut-scene, with no racers to
        // remove first.
        recomp::write_u8(rdram(), adventure_finish_state, 4);
        recomp::write_s16(rdram(), adventure_finish_timer, -1);
        recomp::write_s32(rdram(), balloon_cutscene_timer, c.before);
        call(race_transition_adventure, c.rate);
        EXPECT_EQ(log_.named("minimap_fade").size(), c.fades);
        EXPECT_EQ(log_.named("hud_visibility").size(), c.shown);
        EXPECT_EQ(state(), 4u);
    }
    // The cut-scene's own end leaves without the skip's cut.
    answer("func_800214C4", 1);
    log_.calls.clear();
    call(race_transition_adventure, 1);
    EXPECT_EQ(state(), 5u);
    EXPECT_TRUE(transitions().empty());
    EXPECT_EQ(u32(settings_at + st::events) & st::finish_skip_allowed, st::finish_skip_allowed);
}

// The result is the race number plus one, given when the two-racer kind is set or the level type
// is 8, and 0 otherwise: number 3 gives 4 with kind 1 but 0 with neither.
TEST_F(RaceFinishTest, TheTwoRacerRaceNumberAndTheTimers) {
    struct Case {
        uint8_t kind;
        int32_t level_type;
        int8_t number;
        int32_t expected;
    };
    for (const Case& c : std::vector<Case>{{0, 0, 3, 0}, {1, 0, 3, 4}, {2, 0, 0, 1}, {0, 8, 5, 6}}) {
        SCOPED_TRACE("kind " + std::to_string(c.kind) + " type " + std::to_string(c.level_type));
        recomp::write_u8(rdram(), duel_race_kind, c.kind);
        recomp::write_s8(rdram(), duel_race_number, c.number);
        answer("level_type", static_cast<uint32_t>(c.level_type));
        EXPECT_EQ(call<int32_t>(func_80023568), c.expected);
    }
    // The timer is a signed 16-bit value, so the getter must extend the sign: -1 has to come back
    // as -1 and not as 65535.
    recomp::write_s16(rdram(), adventure_finish_timer, -1);
    EXPECT_EQ(call<int32_t>(race_finish_timer), -1);
}

} // namespace
