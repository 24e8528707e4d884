// The hub characters' dialogue frame on real dialogue boxes: the option list (cursor,
// highlight, dimming, values), the finish and close handshake, the frame that waits for
// the text box, the 2D projection hook of the dialogue-box renderer, and the hub
// guide's menu with menu texts "M<n>" and game texts "G<n>".
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "npc_dialogue_fixture.h"

namespace {

using namespace game::data::menus;
using namespace npc_dialogue;

// Drives the dialogue menus one call or one frame at a time and reads back box 1's lines and the
// shared page, cursor and result bytes. Options are drawn first, which counts them and notes the
// value under the cursor, and the stick handling then moves the cursor against that count. A
// cursor change therefore shows in the next frame's highlight. The first tests cover these pieces
// and the finish and close handshake, and the guide tests then walk through its pages by setting a
// page, running frames and comparing the returned codes.
TEST_F(NpcDialogueTest, TheStickMovesTheCursorAgainstThisFramesOptions) {
    struct Case {
        const char* name;
        int32_t options;
        int8_t cursor, stick, after;
    };
    // Stick 1 means up and lowers the cursor. Below 0 it becomes the count minus 1, so with no
    // options it ends at -1, while a cursor at or past the count goes to 0.
    const Case cases[] = {
        {"up from the first wraps to the last", 3, 0, 1, 2},
        {"down from the last wraps to the first", 3, 2, -1, 0},
        {"no stick leaves it", 3, 1, 0, 1},
        {"a cursor left past the options comes back to 0", 3, 3, 0, 0},
        {"no options: down leaves 0", 0, 0, -1, 0},
        {"no options: up leaves -1", 0, 0, 1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        call(dialogue_clear, 1);
        set_s8(dialogue_cursor, c.cursor);
        draw_options(c.options);
        set_s8(menu_stick_step_y, c.stick);
        call(handle_menu_joystick_input);
        EXPECT_EQ(s8(dialogue_cursor), c.after);
    }
}

TEST_F(NpcDialogueTest, OptionsStackUnderEachOtherAndTheHighlightedOneGivesItsValue) {
    set_s8(dialogue_cursor, 1);
    // The -1 shows that drawing the highlighted option writes the value: option i carries 10 + i,
    // so the cursor at 1 gives 11.
    set_s8(dialogue_option_value, -1);
    draw_options();
    EXPECT_EQ(lines(), (std::vector<Line>{{"A", 20, blue, 255}, {"B", 32, white, 255}, {"C", 44, blue, 255}}));
    EXPECT_EQ(s8(dialogue_option_value), 11);
    EXPECT_EQ(s8(dialogue_option_count), 3);
    // Each option moves the y on by its height, 20 + 3 x 12 = 56, which is where a fourth one
    // would go.
    EXPECT_EQ(s8(dialogue_option_y), 56);

    // A cursor outside the options highlights nothing and keeps the last value.
    call(dialogue_clear, 1);
    set_s8(dialogue_cursor, 3);
    draw_options();
    for (const Line& l : lines()) {
        EXPECT_EQ(l.colour, blue) << l.text;
    }
    EXPECT_EQ(s8(dialogue_option_value), 11);
}

TEST_F(NpcDialogueTest, TheDimmedFlagDimsOneOptionUnlessItIsHighlighted) {
    set_s8(dialogue_cursor, 2);
    set_s8(dialogue_option_count, 0);
    set_s8(dialogue_option_y, 0);
    // The flag covers just the next option drawn and is cleared by it, so A is dimmed and B is
    // not.
    set_s8(dialogue_option_dimmed, 1);
    call(render_dialogue_option, text("A", strings), 10, 0);
    call(render_dialogue_option, text("B", strings + 16), 10, 1);
    // C is highlighted and stays at full opacity, but it still uses up the flag: D comes out at
    // 255 too.
    set_s8(dialogue_option_dimmed, 1);
    call(render_dialogue_option, text("C", strings + 32), 10, 2);
    call(render_dialogue_option, text("D", strings + 48), 10, 3);
    EXPECT_EQ(lines(), (std::vector<Line>{
                           {"A", 0, blue, 120}, {"B", 10, blue, 255}, {"C", 20, white, 255}, {"D", 30, blue, 255}}));
    EXPECT_EQ(s8(dialogue_option_dimmed), 0);
}

TEST_F(NpcDialogueTest, FinishingResetsThePageOnceAndTheNextCloseShutsTheBox) {
    call(open_dialogue_box, 1);
    set_s8(dialogue_page, 5);
    set_s8(dialogue_cursor, 2);
    call(dialogue_npc_finish, 0);
    EXPECT_EQ(s8(dialogue_page), 0);
    EXPECT_EQ(s8(dialogue_cursor), 0);
    // The 7 is a marker. The finished flag is already set, so a second finish must leave it alone.
    set_s8(dialogue_page, 7);
    call(dialogue_npc_finish, 0);
    EXPECT_EQ(s8(dialogue_page), 7) << "a second finish before the next frame does nothing";
    EXPECT_EQ(s8(npc_dialogue_finished), 1);
    EXPECT_EQ(call<int32_t>(npc_dialogue_loop, 0), 0) << "no menu runs while the conversation is finished";

    // Closing depends on the finished flag and clears it. That is why the second call, after the
    // box is opened again, leaves it open.
    call(dialogue_try_close);
    EXPECT_FALSE(open(1));
    EXPECT_EQ(s8(npc_dialogue_finished), 0);
    call(open_dialogue_box, 1);
    call(dialogue_try_close);
    EXPECT_TRUE(open(1)) << "nothing left to close";

    // The challenge box keeps its own page.
    set_s8(dialogue_page, 3);
    // The flag was cleared by the close above, so this finish does take effect: it sets the flag
    // again but leaves page 3 in place.
    call(dialogue_npc_finish, 3);
    EXPECT_EQ(s8(dialogue_page), 3);
    EXPECT_EQ(s8(npc_dialogue_finished), 1);
}

TEST_F(NpcDialogueTest, EachKindRunsItsMenuInAFreshBlackBox) {
    // The host has been met, so its main page shows.
    recomp::write_s32(rdram(), settings + game::records::settings::events, 2);
    struct Case {
        int32_t kind;
        const char* title;
    };
    for (const Case& c : {Case{2, "M189"}, Case{4, "M70"}, Case{5, "M49"}}) {
        SCOPED_TRACE(c.kind);
        set_s8(dialogue_page, 0);
        // A leftover line and a set done byte go in before the call, so the checks below show that
        // the frame itself clears both.
        call(render_dialogue_text, 1, 0, 0, text("old"), 1, 4);
        recomp::write_u8(rdram(), npc_dialogue_done + static_cast<uint32_t>(c.kind), 1);
        EXPECT_EQ(call<int32_t>(npc_dialogue_loop, c.kind), 0);
        const std::vector<std::string> shown = texts();
        ASSERT_FALSE(shown.empty());
        EXPECT_EQ(shown.front(), c.title);
        EXPECT_EQ(std::count(shown.begin(), shown.end(), "old"), 0) << "the lines are rebuilt every frame";
        EXPECT_TRUE(open(1));
        // The colour is RGBA: black with an alpha of 0x80, about half opaque.
        EXPECT_EQ(recomp::read_u32(rdram(), box(1) + db::background), 0x00000080u);
        EXPECT_EQ(u8(npc_dialogue_done + static_cast<uint32_t>(c.kind)), 0);
    }
    // Kinds without a menu of their own return 0, even one past the kinds used above.
    for (const int32_t none : {1, 6, 9}) {
        SCOPED_TRACE(none);
        EXPECT_EQ(call<int32_t>(npc_dialogue_loop, none), 0);
    }
}

TEST_F(NpcDialogueTest, WhileTheTextBoxSpeaksOnlyTheChallengeBoxRuns) {
    call(set_current_text, 10);
    // If the text box were not up, the host's menu would run and the checks below would prove
    // nothing, so the test stops here.
    ASSERT_NE(call<int32_t>(textbox_visible), 0);
    EXPECT_EQ(call<int32_t>(npc_dialogue_loop, 2), 0);
    EXPECT_FALSE(open(1)) << "the host's menu did not run";
    call(npc_dialogue_loop, 3);
    EXPECT_TRUE(open(1)) << "the challenge box is the text box's own";
}

TEST_F(NpcDialogueTest, TheProjectionHookDrawsTheStatusPageOnlyOnItsPage) {
    constexpr uint32_t pointers = scratch;
    struct Case {
        int8_t shown, page, after; // the status page's first frame moves 1 to 2
    };
    // Both conditions must hold for the page to be drawn: the shown byte is set and the dialogue
    // page is 4. The second and third cases each break one of them, and the byte keeps its value.
    for (const Case c : {Case{1, 4, 2}, Case{0, 4, 0}, Case{1, 3, 1}}) {
        SCOPED_TRACE(testing::Message() << int{c.shown} << " " << int{c.page});
        set_s8(tt_status_shown, c.shown);
        set_s8(dialogue_page, c.page);
        // The hook gets the addresses of three pointers, not the pointers themselves. It writes
        // its commands at the first one and stores the advanced position back, while the third
        // must come back unchanged.
        recomp::write_u32(rdram(), pointers, gfx_.cursor());
        recomp::write_u32(rdram(), pointers + 4, scratch + 0x100);
        recomp::write_u32(rdram(), pointers + 8, scratch + 0x800);
        EXPECT_EQ(call<float>(dialogue_ortho, box(1), pointers, pointers + 4, pointers + 8), 1.0f);
        EXPECT_EQ(s8(tt_status_shown), c.after);
        EXPECT_GT(recomp::read_u32(rdram(), pointers), gfx_.cursor()) << "the projection is written through";
        EXPECT_EQ(recomp::read_u32(rdram(), pointers + 8), scratch + 0x800);
    }
}

// Runs the guide's menu directly, without the dialogue frame around it. The page, the cursor and
// the pending result live in emulated memory and carry over from one frame() to the next, so a
// test can jump to a page by writing the byte.
class GuideMenuTest : public NpcDialogueTest {
protected:
    static constexpr uint16_t a = 0x8000, b = 0x4000;

    void set_flags(uint16_t flags) {
        recomp::write_u16(rdram(), settings + game::records::settings::challenges, flags);
    }
    // One frame of the menu with box 1 cleared first, as the dialogue frame does.
    int32_t frame(uint16_t buttons = 0, int8_t stick = 0) {
        recomp::write_u16(rdram(), game::data::buttons_pressed, buttons);
        set_s8(menu_stick_step_y, stick);
        // Without the clear, lines from earlier frames would pile up and texts() would return them
        // as well.
        call(dialogue_clear, 1);
        return call<int32_t>(dav_menu_loop);
    }
    // What the text box shows after its next frame.
    std::vector<std::string> spoken() {
        // The press from the last menu frame is removed, so that it cannot act on the text box
        // too.
        recomp::write_u16(rdram(), game::data::buttons_pressed, 0);
        call(dialogue_clear, 1);
        call(process_onscreen_textbox, 1);
        return line_texts(1);
    }
};

TEST_F(GuideMenuTest, WithoutChallengesTheMainPageOffersVehiclesAndLeaving) {
    set_flags(0);
    EXPECT_EQ(frame(), 0);
    EXPECT_EQ(page(), 1);
    EXPECT_EQ(texts(), (std::vector<std::string>{"M190", "M37", "M5"}));
    EXPECT_EQ(frame(0, -1), 0);
    EXPECT_EQ(s8(dialogue_cursor), 1);
    // The challenge entry is left out here but the leave option keeps its value 2, so the menu
    // must decide by the option's value and not by its position.
    EXPECT_EQ(frame(a), 3) << "the leave option has value 2 at index 1";
    EXPECT_EQ(frame(b), 3);
}

TEST_F(GuideMenuTest, ADimmedChallengeCanStillBeChosen) {
    // With these flags the main page has the challenges at index 1, where leaving was in the test
    // before.
    set_flags(0x0009);
    EXPECT_EQ(frame(a), 0) << "the cursor is on the vehicles";
    EXPECT_EQ(page(), 2);
    set_s8(dialogue_page, 1);
    frame(0, -1);
    EXPECT_EQ(frame(a), 0);
    ASSERT_EQ(page(), 3);
    set_s8(dialogue_cursor, 1);
    frame();
    // The first challenge is drawn at opacity 120, and the cursor at 1 highlights the back option,
    // M44.
    EXPECT_EQ(lines(), (std::vector<Line>{{"M45", 6, blue, 255}, {"M46", 30, blue, 120}, {"M44", 50, white, 255}}));
    set_s8(dialogue_cursor, 0);
    // Choosing the dimmed entry gives 0x40 and moves to page 99. That page still draws the list
    // but ignores A, so the code is returned once.
    EXPECT_EQ(frame(a), 0x40);
    EXPECT_EQ(page(), 99);
    EXPECT_EQ(frame(a), 0) << "page 99 waits for the guide";
    EXPECT_EQ(texts(), (std::vector<std::string>{"M45", "M46", "M44"}));
}

TEST_F(GuideMenuTest, AVehicleIsChosenOnceAndBackLeavesTheCursorOffTheOptions) {
    set_s8(dialogue_page, 2);
    set_s8(dialogue_cursor, 1);
    // The code is 0x80 plus the option's index, here 1. Page 98 then keeps showing the list
    // without taking another choice.
    EXPECT_EQ(frame(a), 0x81);
    EXPECT_EQ(page(), 98);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(frame(a), 0);
        EXPECT_EQ(texts(), (std::vector<std::string>{"M40", "M41", "M42", "M43", "M44"}));
    }
    set_s8(dialogue_page, 2);
    set_s8(dialogue_cursor, 3);
    EXPECT_EQ(frame(a), 0);
    EXPECT_EQ(page(), 1) << "the back option";

    set_flags(0x0001);
    set_s8(dialogue_page, 3);
    EXPECT_EQ(frame(b), 0);
    EXPECT_EQ(page(), 1);
    // The main page's options end at index 2 with this flag, so 3 points at none of them. The next
    // frame draws before it handles the stick, which is why the highlight is missing for that one
    // frame.
    EXPECT_EQ(s8(dialogue_cursor), 3);
    frame();
    for (const Line& l : lines()) {
        EXPECT_NE(l.colour, white) << l.text << ": nothing is highlighted for a frame";
    }
    EXPECT_EQ(s8(dialogue_cursor), 0) << "the stick handling brings it back";
}

TEST_F(GuideMenuTest, AResultPageSpeaksThenHandsOverToTheChallenge) {
    // The result is kept in a byte: 0x102 is 258, and its low byte is 2.
    call(set_next_dav_challenge_menu, 0x102);
    EXPECT_EQ(s8(guide_next_challenge), 2);
    call(open_dialogue_box, 1);
    EXPECT_EQ(frame(), 0);
    EXPECT_EQ(page(), 4);
    EXPECT_EQ(spoken(), (std::vector<std::string>{"G10"}));
    // The box is opened again so that finding it closed below shows that the menu shut it.
    call(open_dialogue_box, 1);
    EXPECT_EQ(frame(), 0x41);
    EXPECT_EQ(page(), 5);
    EXPECT_FALSE(open(1));
    // The hand-over leaves the pending result in place for one more frame; page 5 then clears it.
    EXPECT_EQ(s8(guide_next_challenge), 2);
    EXPECT_EQ(frame(), 0);
    EXPECT_EQ(s8(guide_next_challenge), 0);
}

TEST_F(GuideMenuTest, EachResultSaysItsTextAndMovesOn) {
    struct Case {
        int8_t result;
        const char* speech;
        int8_t page, cursor, next_after; // a hand-over keeps the cursor (2)
    };
    const Case cases[] = {
        {1, "G9", 4, 2, 1},  {3, "G11", 4, 2, 3}, {4, "G17", 1, 3, 0},
        {5, "G21", 7, 0, 0}, {6, "G18", 6, 0, 6}, {8, "G20", 6, 0, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int{c.result});
        // Each case starts without a text on screen, so the speech of the case before cannot hold
        // back or replace the new one.
        recomp::write_u8(rdram(), game::data::textbox_shown, 0);
        set_s8(dialogue_page, 0);
        // The 2 differs from the 0 and the 3 some results write, so it tells a cursor that was
        // kept from one that was set.
        set_s8(dialogue_cursor, 2);
        set_s8(guide_next_challenge, c.result);
        EXPECT_EQ(frame(), 0);
        EXPECT_EQ(page(), c.page);
        EXPECT_EQ(s8(dialogue_cursor), c.cursor);
        EXPECT_EQ(s8(guide_next_challenge), c.next_after);
        EXPECT_EQ(spoken(), (std::vector<std::string>{c.speech}));
    }
}

TEST_F(GuideMenuTest, TheLastPagesEndTheConversation) {
    // Page 6 ends with code 4, and page 7 with 3, the same code as leaving from the main page.
    // Everything set here beforehand must come back reset: box, page, pending result and finished
    // flag.
    for (const auto& [page_now, code] : {std::pair{6, 4}, std::pair{7, 3}}) {
        SCOPED_TRACE(page_now);
        call(open_dialogue_box, 1);
        set_s8(npc_dialogue_finished, 1);
        set_s8(guide_next_challenge, 6);
        set_s8(dialogue_page, static_cast<int8_t>(page_now));
        EXPECT_EQ(frame(), code);
        EXPECT_FALSE(open(1));
        EXPECT_EQ(page(), 0);
        EXPECT_EQ(s8(guide_next_challenge), 0);
        EXPECT_EQ(s8(npc_dialogue_finished), 0);
    }
    set_s8(dialogue_page, 50);
    EXPECT_EQ(frame(a), 0) << "a page outside the table does nothing";
    EXPECT_TRUE(texts().empty());
}

TEST_F(GuideMenuTest, TheDialogueFrameRunsTheGuideAsKindZero) {
    set_s8(dialogue_page, 2);
    set_s8(dialogue_cursor, 2);
    // The buttons are written directly instead of through frame(), because npc_dialogue_loop
    // clears the box and calls the menu itself. The menu's code, 0x80 plus index 2, is passed on
    // as the result.
    recomp::write_u16(rdram(), game::data::buttons_pressed, a);
    EXPECT_EQ(call<int32_t>(npc_dialogue_loop, 0), 0x82);
    EXPECT_TRUE(open(1));
}

} // namespace
