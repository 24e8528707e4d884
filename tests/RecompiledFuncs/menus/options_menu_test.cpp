// The options menu: the row list and its edges, the language and subtitle toggles, the
// sub-menus entered in the choosing frame and the fade back to the title.
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "screen_fixture.h"

namespace options_menu_test {

namespace {

using namespace menu_screens;

// Runs the options menu one frame at a time against recorded calls and checks what each press or
// stick step does. The fixture supplies the row labels and starts the menu, and frame() then
// writes the input for four players, empties the log and runs the loop once. Up and down move
// between the rows, left and right change a setting on the first two, and a press opens a sub-menu
// or starts the way back. The choice timer carries over between frames, so tests that choose
// something reset it first.
constexpr uint32_t label_at = 0x80700800;
constexpr uint32_t a_button = 0x8000;
constexpr uint32_t b_button = 0x4000;

class OptionsTest : public FrontEndTest {
protected:
    OptionsTest() {
        for (uint32_t i = 0; i < 6; ++i) {
            recomp::write_u32(rdram(), m::options_menu_labels + 4 * i, label_at + 16 * i);
        }
        // The zero behind the sixth label ends the list, since the rows are drawn until a label is
        // missing.
        recomp::write_u32(rdram(), m::options_menu_labels + 24, 0);
        call(menu_options_init);
        // Cleared after the init call, so that a remaining delay cannot swallow the first frame's
        // input.
        put(m::menu_input_delay, 0);
    }
    // One frame with these players' presses and stick steps.
    void frame(std::vector<uint32_t> buttons = {}, std::vector<int8_t> x = {}, std::vector<int8_t> y = {},
               int32_t delta = 1) {
        press(std::move(buttons));
        for (uint32_t p = 0; p < 4; ++p) {
            // Players without an entry get a step of 0, so the steps of an earlier frame do not
            // carry over.
            recomp::write_s8(rdram(), m::menu_stick_step_x + p, p < x.size() ? x[p] : 0);
            recomp::write_s8(rdram(), m::menu_stick_step_y + p, p < y.size() ? y[p] : 0);
        }
        log_.calls.clear();
        call(menu_options_loop, delta);
    }
};

TEST_F(OptionsTest, TheRowsStopAtTheFirstAndLastWithoutASound) {
    struct Case {
        int32_t row;
        int8_t y;
        int32_t to;
    };
    // Stick 1 moves up. At row 0 or row 5 a further step neither wraps nor plays the sound.
    for (const Case& c : {Case{0, 1, 0}, Case{5, -1, 5}, Case{0, -1, 1}, Case{3, 1, 2}}) {
        SCOPED_TRACE(testing::Message() << c.row << " " << int{c.y});
        put(m::menu_selection, c.row);
        frame({}, {}, {c.y});
        EXPECT_EQ(s32(m::menu_selection), c.to);
        EXPECT_EQ(sounds(), c.row == c.to ? std::vector<uint32_t>{} : std::vector<uint32_t>{235});
    }
}

TEST_F(OptionsTest, OppositeStickStepsOfTwoPlayersChangeNothing) {
    recomp::write_u32(rdram(), m::eeprom_settings_low, 0x02000000);
    for (const int32_t row : {0, 1}) {
        SCOPED_TRACE(row);
        put(m::menu_selection, row);
        // The steps of the players are combined, and 1 and -1 cancel out. The same input is tried
        // on the language row and the subtitle row.
        frame({}, {1, -1});
        EXPECT_TRUE(sounds().empty());
        EXPECT_TRUE(named("load_menu_text").empty());
        EXPECT_EQ(recomp::read_u32(rdram(), m::eeprom_settings_low), 0x02000000u);
    }
}

TEST_F(OptionsTest, TheLanguageTogglesBetweenTheFirstAndThird) {
    struct Case {
        uint32_t from, to;
    };
    put(m::menu_selection, 0);
    // Language 0 changes to 2, and the others tried here go back to 0, even 1 and 3, which the
    // toggle itself does not select.
    for (const Case& c : {Case{0, 2}, Case{2, 0}, Case{1, 0}, Case{3, 0}}) {
        SCOPED_TRACE(c.from);
        answer("get_language", c.from);
        frame({}, {-1});
        EXPECT_EQ(first_args("load_menu_text"), (std::vector<uint32_t>{c.to}));
        EXPECT_EQ(sounds(), (std::vector<uint32_t>{235}));
    }
}

TEST_F(OptionsTest, TwoSubtitleTogglesRestoreTheBitAndTheLabel) {
    // Bit 0x02000000 holds the subtitle setting. The extra 4 stands for other settings in the same
    // word and must survive both toggles.
    recomp::write_u32(rdram(), m::eeprom_settings_low, 0x02000004);
    put(m::menu_selection, 1);
    const uint32_t label = m::options_menu_labels + 4;
    frame({}, {1});
    EXPECT_EQ(recomp::read_u32(rdram(), m::eeprom_settings_low), 0x00000004u);
    EXPECT_EQ(first_args("set_subtitles"), (std::vector<uint32_t>{0}));
    EXPECT_EQ(recomp::read_u32(rdram(), label), text_address(183));
    // The opposite direction toggles as well, so either way of pushing the stick switches the
    // setting back.
    frame({}, {-1});
    EXPECT_EQ(recomp::read_u32(rdram(), m::eeprom_settings_low), 0x02000004u);
    EXPECT_EQ(first_args("set_subtitles"), (std::vector<uint32_t>{1}));
    EXPECT_EQ(recomp::read_u32(rdram(), label), text_address(182));
    EXPECT_EQ(sounds(), (std::vector<uint32_t>{235}));
}

TEST_F(OptionsTest, TheSubMenusOpenInTheChoosingFrameAndKeepTheMusic) {
    struct Case {
        int32_t row;
        uint32_t menu;
    };
    for (const Case& c : {Case{2, 13}, Case{3, 14}, Case{4, 10}}) {
        SCOPED_TRACE(c.row);
        put(m::menu_choice_timer, 0);
        put(m::menu_selection, c.row);
        // The press comes from the second player, so the choice is not tied to the first.
        frame({0, a_button});
        EXPECT_EQ(first_args("menu_init"), (std::vector<uint32_t>{c.menu}));
        EXPECT_EQ(first_args("unload_font"), (std::vector<uint32_t>{2}));
        EXPECT_EQ(sounds(), (std::vector<uint32_t>{239}));
        EXPECT_TRUE(named("music_fade").empty());
        EXPECT_TRUE(named("music_change_on").empty());
        // The timer goes straight to 31 instead of counting up, as the sub-menu is entered without
        // a fade.
        EXPECT_EQ(s32(m::menu_choice_timer), 31);
    }
}

TEST_F(OptionsTest, LeavingCountsDownByTheDeltaToTheTitle) {
    for (const uint32_t back : {b_button, a_button}) {
        SCOPED_TRACE(back);
        put(m::menu_choice_timer, 0);
        // B leaves from any row, tried here on row 1, while A does so on the last row, 5.
        put(m::menu_selection, back == a_button ? 5 : 1);
        frame({back}, {}, {}, 3);
        // The pressing frame sets the timer to -1 whatever the delta is; the delta of 3 counts
        // from the next frame on.
        EXPECT_EQ(s32(m::menu_choice_timer), -1);
        EXPECT_EQ(first_args("music_fade"), (std::vector<uint32_t>{static_cast<uint32_t>(-128)}));
        EXPECT_EQ(first_args("transition_begin"), (std::vector<uint32_t>{m::menu_transition_out}));
        EXPECT_EQ(sounds(), (std::vector<uint32_t>{577}));
        std::vector<int32_t> timers;
        std::vector<bool> drawn;
        // B stays pressed during the fade and must not restart it. The limit of 20 frames keeps
        // the test from hanging if the title is not reached.
        while (named("menu_init").empty() && timers.size() < 20) {
            frame({b_button}, {}, {}, 3);
            timers.push_back(s32(m::menu_choice_timer));
            drawn.push_back(!named("draw_text").empty());
        }
        // From -1 in steps of 3 the timer reaches -28 and then -31, and the title opens once it is
        // past -30.
        EXPECT_EQ(timers, (std::vector<int32_t>{-4, -7, -10, -13, -16, -19, -22, -25, -28, -31}));
        // The rows are still drawn at -19 but no longer at -22, so the last four frames of the
        // fade have no text.
        EXPECT_EQ(drawn, (std::vector<bool>{true, true, true, true, true, true, false, false, false, false}));
        EXPECT_EQ(first_args("menu_init"), (std::vector<uint32_t>{0}));
        EXPECT_EQ(named("music_change_on").size(), 1u);
        EXPECT_TRUE(sounds().empty());
    }
}

TEST_F(OptionsTest, TheRowsAreDrawnUnderTheTitleWithTheHighlightPulse) {
    put(m::menu_selection, 2);
    put(m::menu_flash_counter, 40); // 41 after the frame's step: 511 - 8 x 41
    frame();
    const std::vector<Call> texts = named("draw_text");
    // Two draws for the title, its shadow first, and one for each of the six rows.
    ASSERT_EQ(texts.size(), 8u);
    EXPECT_EQ(texts[0].args, (std::vector<uint32_t>{m::menu_dlist, 161, 35, text_address(36), 12}));
    for (uint32_t i = 0; i < 6; ++i) {
        EXPECT_EQ(texts[2 + i].args,
                  (std::vector<uint32_t>{m::menu_dlist, 0xFFFF8000, 76 + 28 * i, label_at + 16 * i, 12}));
    }
    // Index 4 is the selected row 2, behind the two title colours and rows 0 and 1. Its pulse is
    // 511 - 328 = 183.
    EXPECT_EQ(named("set_text_colour")[4].args, (std::vector<uint32_t>{255, 255, 255, 183, 255}));
    recomp::write_u32(rdram(), m::options_menu_labels + 12, 0); // a missing text ends the rows
    frame();
    // Offset 12 is row 3, so the two title draws and rows 0 to 2 remain; rows 4 and 5 are not
    // reached although their labels are set.
    EXPECT_EQ(named("draw_text").size(), 5u);
}

} // namespace

} // namespace options_menu_test
