// The pause menu: its option lists by race, who steers it, the frames between a choice
// and its result, the confirmations, the box it draws, and the portrait images.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "race_menus_fixture.h"

namespace {

using namespace race_menus;

constexpr int32_t delta = 1;

uint32_t float_bits(float f) {
    uint32_t bits = 0;
    std::memcpy(&bits, &f, sizeof bits);
    return bits;
}

// The defaults give the shortest list outside a trophy race, texts 98 and 131: a resume line at
// cursor 0 and a quit line at cursor 1.
struct Race {
    int32_t type = 5;
    int32_t world = 1;
    bool tracks = false;
    int32_t players = 1;
    bool trophy = false;
    bool dav = false;
};

// Each test writes the race into emulated memory, lets menu_pause_init build the list from it,
// then steps menu_pause_loop one frame at a time until it returns something other than 0. Pressed
// buttons count from the second frame on, so tests spend one frame() after open().
class PauseTest : public RaceMenuTest {
protected:
    void open(const Race& race) {
        answer("leveltable_type", static_cast<uint32_t>(race.type));
        recomp::write_u8(rdram(), settings_at + st::world, static_cast<uint8_t>(race.world));
        put(m::menu_tracks_mode, race.tracks ? 1 : 0);
        put(m::menu_player_count, race.players);
        put(m::menu_trophy_race_world, race.trophy ? 3 : 0);
        dav_challenge_ = race.dav;
        // Must stay last: init picks the options from the words written above. The call log is not
        // cleared here, so a test can still check what init called.
        call(menu_pause_init);
    }
    std::vector<int32_t> options() const { return text_numbers(rm::pause_option_texts, s32(rm::pause_option_count)); }
    // One frame with player 0's pressed buttons and vertical stick step.
    int32_t frame(uint32_t pressed = 0, int8_t step = 0) {
        // Clearing first means that sounds(), calls_of() and the like describe this one frame
        // after it returns.
        log_.calls.clear();
        // The buttons go to all four ports, so a press lands whichever player steers; the stick
        // step goes to player 0 alone.
        press({pressed, pressed, pressed, pressed});
        set_step_y(0, step);
        return call<int32_t>(menu_pause_loop, 0x80520000, delta);
    }
    // Opens the list, skips the first frame, puts the cursor on `option` and chooses it;
    // the first non-zero result within ten frames.
    int32_t choose(const Race& race, int32_t option) {
        open(race);
        frame();
        put(m::menu_option_cursor, option);
        for (int f = 0; f < 10; ++f) {
            // A is pressed on the first of these frames only. An option that asks for confirmation
            // therefore stays on its question and the function returns 0.
            if (const int32_t result = frame(f == 0 ? a_button : 0); result != 0) {
                return result;
            }
        }
        return 0;
    }
};

TEST_F(PauseTest, TheListFollowsTheRace) {
    struct Case {
        const char* name;
        Race race;
        std::vector<int32_t> expected;
    };
    // For a course in tracks mode a second player costs the list text 26. Outside tracks mode text
    // 25 takes the place of 24, and a challenge has 127 where a race has 126.
    const Case cases[] = {
        {"adventure trophy race", {.type = 0, .trophy = true}, {98, 129}},
        {"race course in tracks mode, one player", {.type = 0, .tracks = true}, {98, 126, 24, 26, 131}},
        {"race course in tracks mode, two players", {.type = 0, .tracks = true, .players = 2}, {98, 126, 24, 131}},
        {"challenge outside tracks mode", {.type = 0x40}, {98, 127, 25, 131}},
        {"boss race outside tracks mode", {.type = 8}, {98, 126, 25, 131}},
        {"hub challenge race", {.type = 5, .world = 0, .dav = true}, {98, 128, 131}},
        {"other level kind", {.type = 5}, {98, 131}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        open(c.race);
        EXPECT_EQ(options(), c.expected);
        EXPECT_EQ(first_args("rumble_init"), (std::vector<uint32_t>{0}));
        // Without this, the next case would find two rumble_init calls in the log instead of its
        // own one.
        log_.calls.clear();
    }
}

TEST_F(PauseTest, ThePlayerWhoPausedSteersAndTheFirstFrameIgnoresButtons) {
    answer("get_active_player_count", 2);
    open({});
    EXPECT_EQ(s32(rm::pause_player), 0) << "nobody holds START: player 0";
    EXPECT_EQ(frame(a_button), 0);
    EXPECT_TRUE(sounds().empty()) << "the frame after opening reads no buttons";
    EXPECT_EQ(s32(m::menu_input_delay), 0);
    // A step of 1 is up and -1 is down. With two options the cursor goes from 0 up to 1, then from
    // 1 down to 0.
    EXPECT_EQ(frame(0, 1), 0);
    EXPECT_EQ(s32(m::menu_option_cursor), 1) << "up from the first option wraps to the last";
    EXPECT_EQ(sounds(), (std::vector<uint32_t>{235}));
    EXPECT_EQ(frame(0, -1), 0);
    EXPECT_EQ(s32(m::menu_option_cursor), 0) << "down from the last wraps to the first";
    EXPECT_EQ(first_args("input_pressed"), (std::vector<uint32_t>{0}));

    // Only port 1 reports START as held, so the next init must hand the menu to player 1, and
    // later frames must read that port's buttons.
    log_.actions["input_held"] = [](uint8_t*, recomp_context* ctx) {
        recomp::set_result(ctx, recomp::arg<int32_t>(ctx, 0) == 1 ? start_button : 0u);
    };
    open({});
    EXPECT_EQ(s32(rm::pause_player), 1);
    frame();
    frame(a_button);
    EXPECT_EQ(first_args("input_pressed"), (std::vector<uint32_t>{1}));
}

TEST_F(PauseTest, TheResultComesOnTheFourthFrameOfTheChoice) {
    open({});
    frame();
    std::vector<int32_t> results;
    std::vector<bool> drawn;
    // The press itself is the first of the four frames. The box is drawn on the first three; the
    // fourth closes box 7, empties the list and returns the result, so the checks below read that
    // last frame's log.
    for (int f = 0; f < 4; ++f) {
        results.push_back(frame(f == 0 ? a_button : 0));
        drawn.push_back(!named("open_dialogue_box").empty());
    }
    EXPECT_EQ(results, (std::vector<int32_t>{0, 0, 0, 1}));
    EXPECT_EQ(drawn, (std::vector<bool>{true, true, true, false}));
    EXPECT_EQ(s32(rm::pause_option_count), 0);
    EXPECT_EQ(calls_of("dialogue_close"), (std::vector<std::vector<uint32_t>>{{7}}));
    EXPECT_EQ(first_args("rumble_init"), (std::vector<uint32_t>{1}));
    EXPECT_EQ(first_args("sound_volume_change"), (std::vector<uint32_t>{1, 0}));
}

TEST_F(PauseTest, EachOptionGivesItsResult) {
    struct Case {
        const char* name;
        Race race;
        int32_t option;
        int32_t result;
    };
    // The option is a cursor position, so its meaning depends on the list. In tracks mode with one
    // player the list is 98, 126, 24, 26, 131: position 2 is text 24 and gives 5, position 3 is
    // text 26 and gives 12.
    const Case cases[] = {
        {"resume", {}, 0, 1},
        {"restart", {.type = 0}, 1, 2},
        {"leave the level", {.type = 0}, 2, 3},
        {"to the track select", {.type = 0, .tracks = true}, 2, 5},
        {"to the character select", {.type = 0, .tracks = true}, 3, 12},
        {"end the hub challenge", {.world = 0, .dav = true}, 1, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(choose(c.race, c.option), c.result);
    }
}

TEST_F(PauseTest, RestartingOutsideTracksModeQueuesTheLevelsVoice) {
    answer("get_ingame_map_id", 3);
    // The table holds two-byte entries by map id, so map 3 is at byte 6.
    recomp::write_s16(rdram(), game::data::menus::leave_voice_table + 6, 77);
    EXPECT_EQ(choose({.type = 0}, 1), 2);
    EXPECT_EQ(calls_of("sound_play_delayed"), (std::vector<std::vector<uint32_t>>{{77, 0, float_bits(1.0f)}}));
    EXPECT_EQ(choose({.type = 0, .tracks = true}, 1), 2);
    EXPECT_TRUE(named("sound_play_delayed").empty());
    // An entry of -1 means the level has no voice: the restart still returns 2 but queues no
    // sound.
    recomp::write_s16(rdram(), game::data::menus::leave_voice_table + 6, -1);
    EXPECT_EQ(choose({.type = 0}, 1), 2);
    EXPECT_TRUE(named("sound_play_delayed").empty());
}

TEST_F(PauseTest, QuittingNeedsYes) {
    open({});
    frame();
    // Position 1 is the quit line. The confirm word is 0 while the list shows, 1 on yes and 2 on
    // no, so one step up from the opening answer reaches yes.
    put(m::menu_option_cursor, 1);
    frame(a_button);
    EXPECT_EQ(s32(rm::menu_confirm_choice), 2) << "the question opens on no";
    frame(a_button);
    EXPECT_EQ(s32(rm::menu_confirm_choice), 0) << "no goes back to the list";
    EXPECT_EQ(s32(m::menu_choice_timer), 0);
    frame(a_button);
    frame(0, 1);
    EXPECT_EQ(s32(rm::menu_confirm_choice), 1);
    EXPECT_EQ(sounds(), (std::vector<uint32_t>{235}));
    // The four-frame count starts at yes, not at the first press on quit: this frame and the next
    // two return 0, then 4 comes.
    frame(a_button);
    EXPECT_EQ(frame(), 0);
    EXPECT_EQ(frame(), 0);
    EXPECT_EQ(frame(), 4);
}

TEST_F(PauseTest, LeavingTheTrophyRaceNeedsYesAndEndsIt) {
    struct Case {
        bool tracks;
        int32_t result;
    };
    for (const Case c : {Case{false, 3}, Case{true, 5}}) {
        SCOPED_TRACE(c.tracks ? "tracks mode" : "adventure");
        open({.tracks = c.tracks, .trophy = true});
        frame();
        put(m::menu_option_cursor, 1);
        frame(a_button);
        EXPECT_EQ(s32(rm::menu_confirm_choice), 2);
        frame(0, 1);
        int32_t result = frame(a_button);
        for (int f = 0; f < 3 && result == 0; ++f) {
            result = frame();
        }
        EXPECT_EQ(result, c.result);
        // open() had put 3 in this word; leaving clears it, so the trophy race does not go on.
        EXPECT_EQ(s32(m::menu_trophy_race_world), 0);
    }
}

TEST_F(PauseTest, TheBoxTakesThePausingPortsColoursAndCentresItsLines) {
    log_.actions["input_held"] = [](uint8_t*, recomp_context* ctx) {
        recomp::set_result(ctx, recomp::arg<int32_t>(ctx, 0) == 1 ? start_button : 0u);
    };
    answer("get_active_player_count", 2);
    answer("get_text_width", 200);
    // Both tables hold four bytes for each port, so offset 4 is where player 1's colours start.
    for (uint32_t k = 0; k < 4; ++k) {
        recomp::write_u8(rdram(), rm::pause_box_colours + 4 + k, static_cast<uint8_t>(10 + k));
        recomp::write_u8(rdram(), rm::pause_text_colours + 4 + k, static_cast<uint8_t>(20 + k));
    }
    open({});
    log_.calls.clear();
    press({});
    call(menu_pause_loop, 0, 5); // the flash counter reaches 5: pulse 40
    // The box is 208 wide, 8 more than the answered text width, centred on x 160; its 60 lines are
    // centred on y 120. On PAL below, the same box is centred on y 132.
    EXPECT_EQ(calls_of("set_current_dialogue_box_coords"), (std::vector<std::vector<uint32_t>>{{7, 56, 90, 264, 150}}));
    EXPECT_EQ(calls_of("set_current_dialogue_background_colour"),
              (std::vector<std::vector<uint32_t>>{{7, 10, 11, 12, 13}}));
    const auto centred = static_cast<uint32_t>(-0x8000);
    EXPECT_EQ(calls_of("render_dialogue_text"),
              (std::vector<std::vector<uint32_t>>{{7, centred, 12, text_address(133), 2, 12},
                                                  {7, centred, 32, text_address(98), 1, 12},
                                                  {7, centred, 48, text_address(131), 1, 12}}));
    // The title takes the port's colour. The line under the cursor carries the pulse, eight times
    // the flash counter (5 gives 40), and the other line carries 0.
    EXPECT_EQ(calls_of("set_current_text_colour"),
              (std::vector<std::vector<uint32_t>>{
                  {7, 20, 21, 22, 23, 255}, {7, 255, 255, 255, 40, 255}, {7, 255, 255, 255, 0, 255}}));
    EXPECT_EQ(calls_of("open_dialogue_box"), (std::vector<std::vector<uint32_t>>{{7}}));

    recomp::write_s32(rdram(), game::data::tv_type, 0);
    put(rm::menu_confirm_choice, 1);
    log_.calls.clear();
    call(pausemenu_render, 1);
    EXPECT_EQ(calls_of("set_current_dialogue_box_coords"), (std::vector<std::vector<uint32_t>>{{7, 56, 102, 264, 162}}))
        << "a PAL console centres the box lower";
    EXPECT_EQ(calls_of("render_dialogue_text"),
              (std::vector<std::vector<uint32_t>>{{7, centred, 12, text_address(132), 1, 12},
                                                  {7, centred, 32, text_address(134), 1, 12},
                                                  {7, centred, 48, text_address(85), 1, 12}}));
}

TEST_F(PauseTest, ClosedFromOutsideItGivesNoResult) {
    open({});
    call(menu_close_dialogue);
    EXPECT_EQ(s32(rm::pause_option_count), 0);
    // With the count at 0 the loop has no list to run: it sets the sound volume mode to 0, draws
    // no box and returns 0.
    EXPECT_EQ(frame(a_button), 0);
    EXPECT_EQ(first_args("sound_volume_change"), (std::vector<uint32_t>{0}));
    EXPECT_TRUE(named("open_dialogue_box").empty());
}

TEST_F(PauseTest, PortraitsTakeTheirMenuAssetsInOrder) {
    // Each pointer carries its slot number in its low bits, so the test can subtract the base and
    // see which slot a portrait came from. Portraits 3 and 4 take slots 54 and 53, the one swap in
    // the run.
    for (uint32_t slot = 50; slot < 60; ++slot) {
        recomp::write_u32(rdram(), m::menu_asset_ptrs + 4 * slot, 0x80600000 + slot);
    }
    call(menu_racer_portraits);
    std::vector<uint32_t> slots;
    for (uint32_t i = 0; i < rm::racer_portraits; ++i) {
        slots.push_back(recomp::read_u32(rdram(), rm::racer_portrait_images + 16 * i) - 0x80600000);
    }
    EXPECT_EQ(slots, (std::vector<uint32_t>{50, 51, 52, 54, 53, 55, 56, 57, 58, 59}));
}

} // namespace
