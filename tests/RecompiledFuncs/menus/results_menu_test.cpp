// The results menu: the tally of places, the slide-in and its skip, the choices and
// their results, and one frame of two players drawn.
#include <algorithm>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "race_menus_fixture.h"

namespace {

using namespace race_menus;

// The helpers here set the race up in guest memory, run the recompiled init or loop, and leave the
// checks to read memory and the recorded calls.
class ResultsTest : public RaceMenuTest {
protected:
    // The player count goes in before the init runs, so the tally covers exactly these players.
    void enter(int32_t players) {
        put(m::menu_player_count, players);
        call(menu_results_init);
    }
    // Both logs are emptied first, so a check after this call sees one frame's calls and nothing
    // older. The tests rely on that to find the frame on which something happened.
    int32_t frame(uint32_t pressed = 0, int16_t step = 0) {
        log_.calls.clear();
        element_draws_.clear();
        // menu_input is recorded only: the test writes what it leaves.
        recomp::write_u32(rdram(), m::menu_input_pressed + 4 * m::menu_input_combined, pressed);
        recomp::write_s16(rdram(), m::menu_input_stick_y + 2 * m::menu_input_combined, step);
        return call<int32_t>(menu_results_loop, 1);
    }
    uint16_t counter(uint32_t player, uint32_t place) const {
        return recomp::read_u16(rdram(), racer(player) + sr::counters + 2 * place);
    }
    // Places count from 0, so the winner has place 0 and a fourth place is 3.
    void finished(uint32_t player, uint8_t place) {
        recomp::write_u8(rdram(), racer(player) + sr::start_position, place);
    }
};

TEST_F(ResultsTest, EntryTalliesTheFirstFourPlaces) {
    const uint8_t places[] = {0, 3, 4, 1};
    for (uint32_t p = 0; p < 4; ++p) {
        finished(p, places[p]);
    }
    // Place 3 lies 2 * 3 = 6 bytes into the counters. Starting it at 5 shows that the tally adds
    // to the old count (6) instead of writing 1.
    recomp::write_u16(rdram(), racer(1) + sr::counters + 6, 5);
    enter(4);
    EXPECT_EQ(counter(0, 0), 1);
    EXPECT_EQ(counter(1, 3), 6);
    EXPECT_EQ(counter(3, 1), 1);
    // Player 2 has place 4, one past the four counters, so none of its four may change.
    for (uint32_t place = 0; place < 4; ++place) {
        EXPECT_EQ(counter(2, place), 0) << "a fifth place counts nowhere";
    }
    EXPECT_EQ(text_numbers(rm::postrace_option_texts, s32(rm::postrace_option_count)),
              (std::vector<int32_t>{24, 23, 28}));
    EXPECT_EQ(first_args("music_play"), (std::vector<uint32_t>{24}));
    EXPECT_EQ(first_args("load_font"), (std::vector<uint32_t>{2}));
}

TEST_F(ResultsTest, AInTheSlideInShowsTheChoicesAtOnce) {
    enter(2);
    std::vector<uint32_t> arrival;
    // Counting from 1 makes the recorded value the frame's own number: 20 silent frames, then the
    // sound on the 21st, with the choices still hidden.
    for (int f = 1; f <= 21; ++f) {
        frame();
        if (!sounds().empty()) {
            arrival.push_back(static_cast<uint32_t>(f));
        }
    }
    EXPECT_EQ(arrival, (std::vector<uint32_t>{21}));
    EXPECT_EQ(s32(m::menu_option_count), 0);
    frame(a_button);
    EXPECT_EQ(s32(m::menu_option_count), 1);
    frame();
    EXPECT_EQ(calls_of("set_current_dialogue_box_coords"), (std::vector<std::vector<uint32_t>>{{7, 80, 172, 240, 228}}))
        << "the choice box";
}

TEST_F(ResultsTest, EachChoiceLeavesItsWay) {
    struct Case {
        const char* name;
        int32_t cursor;
        int32_t result;
        bool track_select;
    };
    const Case cases[] = {{"choose track", 0, 0, true}, {"try again", 1, 258, false}, {"quit", 2, 260, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        enter(2);
        // Sixty idle frames let the slide-in run out by itself, without the A press of the test
        // above.
        for (int f = 0; f < 60; ++f) {
            frame();
        }
        ASSERT_EQ(s32(m::menu_option_count), 1);
        for (int k = 0; k < c.cursor; ++k) {
            frame(0, -1);
        }
        // One step beyond the case's own choice: 0 goes to 1, 1 goes to 2, and 2 stays at 2.
        frame(0, -1);
        EXPECT_EQ(s32(m::menu_option_cursor), c.cursor < 2 ? c.cursor + 1 : 2) << "no wrap at the end";
        frame(0, 1);
        EXPECT_EQ(s32(m::menu_option_cursor), std::min(c.cursor + 1, 2) - 1);
        // The step back left the third case on 1, so the cursor is written directly before A is
        // pressed.
        put(m::menu_option_cursor, c.cursor);
        frame(a_button);
        if (c.cursor == 2) {
            EXPECT_EQ(s32(rm::menu_confirm_choice), 2) << "quit asks first";
            EXPECT_EQ(s32(m::menu_choice_timer), 0);
            // The question opens on 2 and the menu is not leaving yet; one step up and a second A
            // accept it.
            frame(0, 1);
            frame(a_button);
        }
        EXPECT_EQ(s32(m::menu_choice_timer), 1);
        int32_t result = 0;
        int frames = 0;
        bool left = false;
        // The limit of 40 turns a menu that does not leave into a failed check instead of an
        // endless loop.
        while (!left && frames < 40) {
            result = frame();
            ++frames;
            left = !named("results_free").empty() || !named("menu_assetgroup_free").empty();
        }
        EXPECT_EQ(frames, 30);
        EXPECT_EQ(result, c.result);
        // The log holds the leaving frame alone, so the next menu, the font and the dialogue box
        // are all handled on that same frame.
        EXPECT_EQ(first_args("menu_init"), c.track_select ? std::vector<uint32_t>{15} : std::vector<uint32_t>{});
        EXPECT_EQ(first_args("unload_font"), (std::vector<uint32_t>{2}));
        EXPECT_EQ(calls_of("dialogue_close"), (std::vector<std::vector<uint32_t>>{{7}}));
    }
}

TEST_F(ResultsTest, TwoPlayersAreDrawnInCentredColumns) {
    recomp::write_u32(rdram(), rm::character_portrait_lists + 4 * 2, 0x80610000);
    recomp::write_u32(rdram(), rm::character_portrait_lists + 4 * 3, 0x80620000);
    recomp::write_u8(rdram(), racer(0) + sr::character, 2);
    recomp::write_u8(rdram(), racer(1) + sr::character, 3);
    finished(0, 1);
    finished(1, 0);
    put(m::menu_player_count, 2);
    // Three digits are the widest count drawn: 123 shows as it is, while 1000 is held at 999 and
    // gives three nines below.
    recomp::write_u16(rdram(), racer(0) + sr::counters, 123);
    recomp::write_u16(rdram(), racer(1) + sr::counters, 1000);
    recomp::write_u16(rdram(), racer(0) + sr::counters + 2, 7);
    recomp::write_u16(rdram(), racer(1) + sr::counters + 2, 45);
    put(m::menu_flash_counter, 40);
    call(results_render, 1, 0.0f);
    const auto portraits = calls_of("texrect_draw");
    ASSERT_EQ(portraits.size(), 2u);
    EXPECT_EQ(portraits[0], (std::vector<uint32_t>{m::menu_dlist, 0x80610000, 108, 54, 255, 255, 255, 255}));
    EXPECT_EQ(portraits[1], (std::vector<uint32_t>{m::menu_dlist, 0x80620000, 172, 54, 223, 223, 223, 255}))
        << "the winner's portrait pulses";
    // Digits stand 12 apart around column centres -32 and 32. So 7 sits at -32 itself, and 45
    // takes 26 and 38.
    const std::vector<ElementDraw> first_rows = {
        {0, -44.0f, 16.0f, 1, 0xFFFFFFFF}, {0, -32.0f, 16.0f, 2, 0xFFFFFFFF}, {0, -20.0f, 16.0f, 3, 0xFFFFFFFF},
        {0, 20.0f, 16.0f, 9, 0xFFFFFFFF},  {0, 32.0f, 16.0f, 9, 0xFFFFFFFF},  {0, 44.0f, 16.0f, 9, 0xFFFFFFFF},
        {0, -32.0f, -1.0f, 7, 0xFFBFFFFF}, {0, 26.0f, -1.0f, 4, 0xFFBFFFFF},  {0, 38.0f, -1.0f, 5, 0xFFBFFFFF},
    };
    ASSERT_GE(element_draws_.size(), first_rows.size());
    EXPECT_EQ(std::vector<ElementDraw>(element_draws_.begin(), element_draws_.begin() + 9), first_rows);
    const auto texts = calls_of("draw_text");
    ASSERT_GE(texts.size(), 3u);
    EXPECT_EQ(texts[0],
              (std::vector<uint32_t>{m::menu_dlist, static_cast<uint32_t>(-0x8000), 34, text_address(33), 12}));
    EXPECT_EQ(texts[1][1], 96u) << "the place labels sit left of the first column";
    EXPECT_EQ(texts[1][2], 108u);
    // The second row was drawn with green at 0xBF; left there, it would colour whatever is drawn
    // next.
    EXPECT_EQ(recomp::read_u8(rdram(), m::menu_tint_g), 255) << "the tint is put back";

    log_.calls.clear();
    // Halfway through the slide the offsets are 120 and 160, half of a 320 by 240 screen, so the
    // portraits start above their place at -66.
    call(results_render, 1, 0.5f);
    EXPECT_EQ(calls_of("texrect_draw")[0][3], static_cast<uint32_t>(54 - 120)) << "the portraits slide down";
    EXPECT_EQ(calls_of("draw_text")[1][1], 96u + 160u) << "the rows slide in from the right";
}

} // namespace
