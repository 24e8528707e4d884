// The trophy race's round card and the start of a cup from the adventure: the points
// of a new cup, the announcement's delay, the confirm and the fade, the hand-over to
// the race and the card's lines.
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "trophy_menus_fixture.h"

namespace {

using namespace trophy_menus;
namespace rr = game::records::race_return_record;

// One signed halfword per level: the entry of level 21 lies at offset 42.
constexpr uint32_t voice_table = m::leave_voice_table;

class RoundCardTest : public TrophyMenuTest {
protected:
    void enter(int32_t round) {
        put(m::trophy_race_round, round);
        put(m::menu_input_delay, 1);
        call(menu_trophy_race_round_init);
    }
    int32_t frame(uint32_t pressed = 0, int32_t delta = 1) {
        // Clearing the log first makes the counts and sounds read after a frame belong to that
        // frame alone.
        log_.calls.clear();
        recomp::write_u32(rdram(), m::menu_input_pressed + 4 * m::menu_input_combined, pressed);
        return call<int32_t>(menu_trophy_race_round_loop, delta);
    }
    bool drawn() const { return count("draw_text") != 0; }
};

TEST_F(RoundCardTest, AdventureStartSetsTheCupAndTheWayBack) {
    recomp::write_u8(rdram(), settings_at + st::world, 3);
    recomp::write_u8(rdram(), settings_at + st::level, 17);
    // The variant, the entrance and the round start nonzero, so the zeros expected below must have
    // been written by the call.
    recomp::write_u8(rdram(), race_return_at + rr::variant, 5);
    recomp::write_u8(rdram(), race_return_at + rr::return_entrance, 6);
    put(m::trophy_race_round, 2);
    call(trophyround_adventure);
    EXPECT_EQ(s32(m::menu_trophy_race_world), 3);
    EXPECT_EQ(s32(m::trophy_race_round), 0);
    EXPECT_EQ(recomp::read_u8(rdram(), race_return_at + rr::level), 17);
    EXPECT_EQ(recomp::read_u8(rdram(), race_return_at + rr::variant), 0);
    EXPECT_EQ(recomp::read_u8(rdram(), race_return_at + rr::return_entrance), 0);
    EXPECT_EQ(recomp::read_u8(rdram(), m::trophy_race_flag), 1);
    EXPECT_EQ(calls_of("set_time_trial_enabled"), (std::vector<std::vector<uint32_t>>{{0}}));
}

TEST_F(RoundCardTest, EntryLoadsTheRoundAndOnlyANewCupClearsThePoints) {
    for (const int32_t round : {0, 1, 3}) {
        SCOPED_TRACE(round);
        log_.calls.clear();
        // Each racer starts with points other than 0, so both a clearing and a wrong keeping show
        // up.
        racers({5, 6, 7, 8, 9, 10, 11, 12}, {});
        put(m::menu_player_count, 2);
        enter(round);
        for (uint32_t r = 0; r < 8; ++r) {
            EXPECT_EQ(points(r), round == 0 ? 0 : static_cast<int32_t>(5 + r));
        }
        // Rounds 0, 1 and 3 of world 2 are levels 20, 21 and 23, whose default vehicles are 2, 0
        // and 2. With two players, both vehicle bytes must hold that value.
        const int32_t level = 10 * world + round;
        EXPECT_EQ(level_loads(), (std::vector<std::vector<uint32_t>>{load(level, -1, 1)}));
        for (uint32_t p = 0; p < 2; ++p) {
            EXPECT_EQ(recomp::read_s8(rdram(), m::menu_player_vehicle + p), level % 3);
        }
        EXPECT_EQ(first_args("set_level_default_vehicle"), (std::vector<uint32_t>{static_cast<uint32_t>(level % 3)}));
        EXPECT_EQ(s32(m::trackmenu_voice_timer), 10);
        EXPECT_EQ(first_args("music_play"), (std::vector<uint32_t>{24}));
        EXPECT_EQ(first_args("music_fade"), (std::vector<uint32_t>{256}));
    }
}

TEST_F(RoundCardTest, AMissingRoundIsLevelZero) {
    // The table marks a round that does not exist with -1; the load must then ask for level 0 and
    // not pass the -1 on.
    rounds(world, {-1, -1, -1, -1});
    enter(1);
    EXPECT_EQ(level_loads(), (std::vector<std::vector<uint32_t>>{load(0, -1, 1)}));
}

// Entry sets the voice timer to 10. Frames of 2 ticks bring it to 8, 6, 4, 2 and 0, so the sound
// comes on frame 5. The three frames after that show that a timer resting at 0 does not play it
// again.
TEST_F(RoundCardTest, AtRateTwoTheAnnouncementPlaysOnTheFifthFrame) {
    recomp::write_s16(rdram(), voice_table + 2 * (10 * world + 1), 401);
    enter(1);
    std::vector<int> played;
    for (int f = 1; f <= 8; ++f) {
        frame(0, 2);
        if (!sounds().empty()) {
            played.push_back(f);
            EXPECT_EQ(sounds(), (std::vector<uint32_t>{401}));
        }
    }
    EXPECT_EQ(played, (std::vector<int>{5}));
    EXPECT_EQ(s32(m::trackmenu_voice_timer), 0);
}

TEST_F(RoundCardTest, ALevelWithoutAnnouncementPlaysNothing) {
    // Level 20 is round 0 of world 2. Its entry of -1 silences the announcement, but the timer
    // still has to run down: twelve frames of one tick cover its 10.
    recomp::write_s16(rdram(), voice_table + 2 * (10 * world), -1);
    enter(0);
    for (int f = 0; f < 12; ++f) {
        frame();
    }
    EXPECT_TRUE(sounds().empty());
    EXPECT_EQ(s32(m::trackmenu_voice_timer), 0);
}

// The confirm only starts the fade; the race is requested later. At 2 ticks a frame the card is
// drawn for 10 more frames, 20 ticks, and the hand-over comes on frame 15, after 30 ticks. The
// choice timer tells the two states apart: 0 while the card waits for input, 1 once the fade has
// begun.
TEST_F(RoundCardTest, ConfirmFadesOutAndHandsTheRoundToTheRace) {
    put(m::menu_player_count, 3);
    enter(2);
    EXPECT_EQ(frame(a_button, 2), 0);
    EXPECT_EQ(count("menu_input"), 0u) << "the first frame ignores the buttons";
    EXPECT_EQ(s32(m::menu_choice_timer), 0);
    EXPECT_EQ(frame(start_button, 2), 0);
    EXPECT_EQ(first_args("transition_begin"), (std::vector<uint32_t>{m::menu_transition_out}));
    EXPECT_EQ(first_args("music_fade"), (std::vector<uint32_t>{static_cast<uint32_t>(-128)}));
    EXPECT_EQ(s32(m::menu_choice_timer), 1);
    std::vector<int> shown;
    int32_t result = 0;
    int left_on = 0;
    // The loop stops at the first result other than 0. A count of 15 alone would also fit a screen
    // that had not left yet, so the result is checked with it.
    for (int f = 1; f <= 15 && result == 0; ++f) {
        // The button stays pressed through the fade, to show that it neither reads input nor
        // begins a second transition.
        result = frame(a_button, 2);
        EXPECT_EQ(count("menu_input"), 0u) << "no input during the fade";
        EXPECT_EQ(count("transition_begin"), 0u);
        if (drawn()) {
            shown.push_back(f);
        }
        left_on = f;
    }
    EXPECT_EQ(shown.size(), 10u);
    EXPECT_EQ(shown.back(), 10);
    EXPECT_EQ(left_on, 15);
    EXPECT_EQ(result, 3);
    // Round 2 of world 2: level 22.
    EXPECT_EQ(s32(m::menu_requested_level), 10 * world + 2);
    EXPECT_EQ(s32(m::menu_level_request), 1);
    EXPECT_EQ(first_args("unload_font"), (std::vector<uint32_t>{2}));
}

TEST_F(RoundCardTest, TheCardsLinesAndTheirPalShift) {
    enter(1);
    put(m::trophy_race_round, 1);
    for (const bool pal : {false, true}) {
        SCOPED_TRACE(pal);
        // The value 0 selects PAL here. It moves the two lower lines down by 18, from 176 to 194
        // and from 208 to 226, and leaves the world name and the heading where they are.
        recomp::write_s32(rdram(), game::data::tv_type, pal ? 0 : 1);
        log_.calls.clear();
        call(trophyround_render, 1);
        const int32_t y0 = pal ? 18 : 0;
        const uint32_t world_name = name_of(hub_of(world));
        const uint32_t heading = menu_kit::text_address(70);
        // The first two lines are the shadow of the next two, one pixel to the right and three
        // down: (161, 35) behind (160, 32). The comparison includes the order, which matters
        // because a shadow drawn later would cover its text.
        const std::vector<std::vector<uint32_t>> lines = {
            {m::menu_dlist, 161, 35, world_name, 12},
            {m::menu_dlist, 161, 67, heading, 12},
            {m::menu_dlist, 160, 32, world_name, 12},
            {m::menu_dlist, 160, 64, heading, 12},
            {m::menu_dlist, 160, static_cast<uint32_t>(y0 + 176), menu_kit::text_address(139), 12},
            {m::menu_dlist, 160, static_cast<uint32_t>(y0 + 208), name_of(10 * world + 1), 12},
        };
        EXPECT_EQ(calls_of("draw_text"), lines);
        // Two colour changes serve the six lines: black for the shadows, then white.
        EXPECT_EQ(calls_of("set_text_colour"),
                  (std::vector<std::vector<uint32_t>>{{0, 0, 0, 255, 128}, {255, 255, 255, 0, 255}}));
        EXPECT_EQ(first_args("set_text_font"), (std::vector<uint32_t>{2}));
    }
}

} // namespace
