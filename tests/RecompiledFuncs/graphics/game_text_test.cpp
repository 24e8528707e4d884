// Game text and the text box: entries found by language, text-box texts loaded into
// alternate slots (cut to their slot), delayed texts, subtitle groups timed and faded in
// box 6, and the text box's pages turned by the A button, timers and advance requests
// with their control codes laying out box 1.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "recomp/memory.h"
#include "recompiled_funcs.h"
#include "test_support/game_rom.h"
#include "text_fixture.h"

namespace {

using namespace text_test;
using namespace game::data;
using test_support::Bytes;
using test_support::SubtitleLinePlan;
using test_support::TextBoxText;
using test_support::TextEntry;

// Plays small made-up texts through the game's text code, one call of frame() per game frame, and
// checks the state and box lines left in emulated memory. An enumerator is the entry's index
// within its language, and texts() fills the table by these numbers. set_current_text loads an
// entry as a text-box text or a subtitle group; later frames lay it out in box 1 or box 6 and
// count its timers. Page changes show one frame after the press that caused them, so the order and
// number of frames matter in nearly every test. The last enumerator sets the size of the English
// list.
enum Entry : int32_t {
    two_pages,
    three_subtitles,
    a_forbidden,
    three_second_timer,
    box_code,
    alignment_codes,
    too_long,
    empty,
    two_groups,
    styled,
    by_language,
    inherited_colour,
};

// Longer than the 960 bytes of a text slot, so loading it has to cut it.
constexpr size_t long_entry_size = 1200;

test_support::TextTablePlan texts() {
    test_support::TextTablePlan plan;
    auto& english = plan.languages[0];
    // New elements start without data, and the entry named empty is left that way on purpose to
    // give a length of zero.
    english.resize(inherited_colour + 1);
    english[two_pages] = {TextBoxText().line("A~").page().line("B").bytes()};
    // The last number of a subtitle line is its time, worth 6 frames a unit on NTSC: 20 becomes
    // 120 frames and 5 becomes 30. The codes 0x0A join the lines into one group, and the flag
    // after the bytes marks the entry as subtitles.
    english[three_subtitles] = {test_support::subtitle_group({{"AA", 0x0A, 10, 20, 30, 200, 0, 4, 10},
                                                              {"B", 0x0A, 255, 255, 255, 255, 0, 1, 20},
                                                              {"C", 0, 255, 255, 255, 255, 0, 0, 5}}),
                                true};
    english[a_forbidden] = {TextBoxText().code(11, {0}).line("A").bytes()};
    english[three_second_timer] = {TextBoxText().code(10, {3}).line("A").bytes()};
    english[box_code] = {TextBoxText().code(4, {20, 100, 100, 180}).line("A").bytes()};
    english[alignment_codes] = {TextBoxText().code(6, {1}).line("A").code(6, {0}).line("B").bytes()};
    english[too_long] = {Bytes(long_entry_size, 'A')};
    english[two_groups] = {test_support::subtitle_group({{"A", 0x0C}, {"B", 0}}), true};
    english[styled] = {TextBoxText().code(12, {1}).line("A").bytes()};
    english[by_language] = {TextBoxText().line("A").bytes()};
    english[inherited_colour] = {TextBoxText().code(5, {1, 2, 3, 4}).line("A").page().line("B").bytes()};
    // Only this entry has bytes in language 2, and they differ from the English ones, so the text
    // that comes back tells which language was read.
    plan.languages[2].resize(by_language + 1);
    plan.languages[2][by_language] = {TextBoxText().line("BB").bytes()};
    return plan;
}

class GameTextTest : public TextTest {
protected:
    GameTextTest() : TextTest(standard_fonts(), texts()) {
        // The text box's own dialogue kind runs for real; its finish stays recorded.
        log_.actions["npc_dialogue_loop"] = game_test::real_dialogue_call("npc_dialogue_loop");
        call(load_game_text_table);
    }

    void set_pal() { recomp::write_s32(rdram(), tv_type, 0); }
    // One frame of the game mode, with A pressed or not.
    void frame(bool a = false) {
        // The buttons are written anew each frame, so a press lasts for one frame only. Left set,
        // it would go on turning pages in the frames that follow.
        recomp::write_u16(rdram(), buttons_pressed, a ? 0x8000 : 0);
        gfx_.reset();
        call(process_onscreen_textbox, 1);
    }
    bool shown() const { return u8(textbox_shown) != 0; }
    int16_t page() const { return s16(textbox_page); }
    uint32_t current() const { return recomp::read_u32(rdram(), current_text); }
    // Walks the box's linked lines and returns the first whose text matches, or 0 if there is
    // none. New lines stand at the front of the list, so of two equal texts the one added last is
    // found. Check for 0 before reading fields through the result.
    uint32_t line_of(int32_t n, const std::string& s) const {
        for (uint32_t l = recomp::read_u32(rdram(), box(n) + db::lines); l != 0;
             l = recomp::read_u32(rdram(), l + ln::next)) {
            if (read_string(recomp::read_u32(rdram(), l + ln::text)) == s) {
                return l;
            }
        }
        return 0;
    }
};

TEST_F(GameTextTest, LanguagesAreConsecutiveRunsOfTheTable) {
    EXPECT_EQ(s16(text_entry_count), 4 * 0x55);
    // The action stands in for get_language and returns its result in r2, the MIPS return
    // register. With 0x55 = 85 entries per language, entry 10 of language 2 is table entry 2 * 85
    // + 10 = 180.
    log_.actions["get_language"] = [](uint8_t*, recomp_context* c) { c->r2 = 2; };
    call(set_current_text, static_cast<int32_t>(by_language));
    EXPECT_EQ(read_string(current()), "BB");
    // The window holds table entries 180 to 183: entry 180 starts after the bytes of
    // every entry before it.
    uint32_t before = 0;
    const auto plan = texts();
    // Adds up the sizes of all earlier entries. Those past the end of a language's list take up a
    // place in the table but no bytes, so they count as 0.
    for (uint32_t k = 0; k < 180; ++k) {
        const auto& language = plan.languages[k / 0x55];
        before += k % 0x55 < language.size() ? static_cast<uint32_t>(language[k % 0x55].data.size()) : 0;
    }
    const uint32_t window = recomp::read_u32(rdram(), text_buffer);
    EXPECT_EQ(recomp::read_u32(rdram(), window), before);
    EXPECT_EQ(recomp::read_u32(rdram(), window + 4), before + 4) << "\"BB\", 0, 2";
}

TEST_F(GameTextTest, TextBoxTextsAlternateBetweenTwoSlots) {
    call(set_current_text, static_cast<int32_t>(by_language));
    const uint32_t first = current();
    EXPECT_TRUE(shown());
    EXPECT_EQ(u8(textbox_first_frame), 1);
    EXPECT_EQ(u8(textbox_a_allowed), 1);
    EXPECT_EQ(u8(first + 2), 2) << "the end marker past the loaded bytes";
    // A frame has to pass so that the first-frame mark is cleared; otherwise the later check could
    // not tell a kept 0 from a mark set again.
    frame();
    // Set beforehand to show that loading a new text drops a pending advance request.
    recomp::write_u8(rdram(), textbox_advance, 1);
    call(set_current_text, static_cast<int32_t>(two_pages));
    EXPECT_NE(current(), first);
    EXPECT_EQ(read_string(first), "A") << "the shown text stays intact";
    EXPECT_EQ(u8(textbox_advance), 0);
    EXPECT_EQ(u8(textbox_first_frame), 0) << "a text box already shown keeps its page state";
    call(set_current_text, static_cast<int32_t>(by_language));
    EXPECT_EQ(current(), first);
}

TEST_F(GameTextTest, EntriesThatCannotBeShown) {
    // Covers both ends of the range: -1 lies before the table and 4 * 0x55 = 340 is the first
    // number after it.
    for (const int32_t entry : {-1, 4 * 0x55, 0x7FFF}) {
        SCOPED_TRACE(entry);
        recomp::write_u8(rdram(), textbox_advance, 0);
        call(set_current_text, entry);
        EXPECT_EQ(u8(textbox_advance), 1);
        EXPECT_FALSE(shown());
    }
    call(set_current_text, static_cast<int32_t>(empty));
    EXPECT_FALSE(shown()) << "an entry of no length loads nothing";
    EXPECT_EQ(current(), 0u);
    call(free_game_text_table);
    recomp::write_u8(rdram(), textbox_advance, 0);
    call(set_current_text, static_cast<int32_t>(by_language));
    EXPECT_EQ(u8(textbox_advance), 1) << "the text system is not loaded";
}

// A load the asset area refuses shows nothing: neither the entry of the offsets left
// from the last request nor the old bytes of the next slot or subtitle buffer. Like an
// entry out of range it requests the text box's advance and changes nothing else.
TEST_F(GameTextTest, ARefusedLoadShowsNothingStale) {
    call(set_subtitles, 1);
    // Two text-box entries fill both slots and two subtitle entries leave bytes in the subtitle
    // memory, so a failed load has old data it could wrongly show.
    for (const Entry e : {by_language, two_pages, two_groups, three_subtitles}) {
        call(set_current_text, static_cast<int32_t>(e));
    }
    const uint32_t buffer = recomp::read_u32(rdram(), text_buffer);
    const uint32_t subtitles = recomp::read_u32(rdram(), subtitle_buffers);
    // Copies the pointers, counters and every word of the slots and the subtitle block. The part
    // of the text buffer before the first slot holds the table window and is left out of the
    // comparison.
    const auto state = [&] {
        std::vector<uint32_t> words{current(),
                                    recomp::read_u32(rdram(), text_slot_next),
                                    recomp::read_u32(rdram(), subtitle_read),
                                    recomp::read_u32(rdram(), subtitle_buffer_next),
                                    static_cast<uint32_t>(s16(subtitle_line_count)),
                                    static_cast<uint32_t>(s16(subtitle_time))};
        for (uint32_t k = text_slot_offsets[0]; k < text_buffer_size; k += 4) {
            words.push_back(recomp::read_u32(rdram(), buffer + k));
        }
        for (uint32_t k = 0; k < subtitle_block_size; k += 4) {
            words.push_back(recomp::read_u32(rdram(), subtitles + k));
        }
        return words;
    };
    // Taken once and compared after all eight refusals, so a change made by any of them would show
    // at once.
    const std::vector<uint32_t> before = state();
    for (const int32_t section : {text_table_section, text_data_section}) {
        for (const Entry e : {styled, two_pages, two_groups, three_subtitles}) {
            SCOPED_TRACE(testing::Message() << "section " << section << ", entry " << e);
            // The refusal lasts as long as this object. It must live through the call below, and
            // it ends with each pass, which is why the load after the loops works again.
            const test_support::RefusedSection refused(rdram(), static_cast<uint32_t>(section));
            recomp::write_u8(rdram(), textbox_advance, 0);
            call(set_current_text, static_cast<int32_t>(e));
            EXPECT_EQ(u8(textbox_advance), 1);
            EXPECT_EQ(state(), before);
        }
    }
    call(set_current_text, static_cast<int32_t>(styled));
    EXPECT_EQ(u8(textbox_advance), 0) << "the mended table loads again";
    EXPECT_NE(state(), before);
}

TEST_F(GameTextTest, LongEntriesAreCutInsideTheirSlot) {
    const uint32_t slots = recomp::read_u32(rdram(), text_slots);
    const uint32_t next_slot = recomp::read_u32(rdram(), text_slots + 4);
    // A marker byte at the start of the second slot, which would be overwritten if the 1200 bytes
    // were copied without a limit.
    recomp::write_u8(rdram(), next_slot, 0x5A);
    call(set_current_text, static_cast<int32_t>(too_long));
    EXPECT_EQ(current(), slots);
    EXPECT_EQ(u8(slots + 958), 'A');
    EXPECT_EQ(u8(slots + 959), 2);
    EXPECT_EQ(u8(next_slot), 0x5A) << "the other slot is untouched";
}

TEST_F(GameTextTest, WalksStopAtTheEndOfTheirSlot) {
    call(set_current_text, static_cast<int32_t>(too_long));
    const uint32_t slot = current();
    recomp::write_u8(rdram(), slot + 959, 'A'); // no end marker left in the slot
    // Continues the run of letters past the slot, so a walk that missed the limit would find more
    // text here and not stop by luck on a zero.
    recomp::write_u32(rdram(), slot + 960, 0x41414141);
    frame();
    frame(true);
    EXPECT_FALSE(shown()) << "the slot's end ends the text";

    const uint32_t buffer = recomp::read_u32(rdram(), subtitle_buffers);
    // Fills the 960 bytes and 16 more with letters, leaving no end marker or line end to find. The
    // walk has to stop by its own count, with one line found and the read position at 961, just
    // past the limit.
    for (uint32_t k = 0; k < 960 + 16; ++k) {
        recomp::write_u8(rdram(), buffer + k, 'A');
    }
    recomp::write_u32(rdram(), subtitle_read, buffer);
    call(find_next_subtitle);
    EXPECT_EQ(s16(subtitle_line_count), 1);
    EXPECT_EQ(recomp::read_u32(rdram(), subtitle_read), buffer + 961);
}

TEST_F(GameTextTest, DelayedTextsCountUnpausedFrames) {
    const struct {
        bool pal;
        int32_t frames;
    } cases[] = {{false, 90}, {true, 75}};
    // The delay is seconds times the frame rate: 1.5 * 60 = 90 frames on NTSC and 1.5 * 50 = 75 on
    // PAL.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pal ? "PAL" : "NTSC");
        recomp::write_s32(rdram(), tv_type, c.pal ? 0 : 1);
        call(set_delayed_text, static_cast<int32_t>(by_language), 1.5f);
        EXPECT_EQ(recomp::read_s32(rdram(), delayed_text_timer), c.frames);
        log_.actions["is_game_paused"] = [](uint8_t*, recomp_context* ctx) { ctx->r2 = 1; };
        frame();
        EXPECT_EQ(recomp::read_s32(rdram(), delayed_text_timer), c.frames) << "paused";
        log_.actions.erase("is_game_paused");
        // Runs one frame fewer than the delay, so the text must still be hidden; the next frame
        // brings the timer to 0 and shows it.
        for (int32_t k = 1; k < c.frames; ++k) {
            frame();
        }
        EXPECT_FALSE(shown());
        frame();
        EXPECT_TRUE(shown());
        EXPECT_EQ(recomp::read_s32(rdram(), delayed_text_timer), 0);
        // Hides the box by hand, or the next case would begin with a text already shown.
        recomp::write_u8(rdram(), textbox_shown, 0);
    }
    call(set_delayed_text, static_cast<int32_t>(by_language), 1.0f);
    call(reset_delayed_text);
    frame();
    EXPECT_FALSE(shown());
}

TEST_F(GameTextTest, SubtitleGroupsShowTwoLinesAtATimeAndFade) {
    call(set_subtitles, 1);
    call(set_current_text, static_cast<int32_t>(three_subtitles));
    EXPECT_EQ(s16(subtitle_line_count), 2);
    EXPECT_EQ(s16(subtitle_time), 120) << "the time of the group's last line";
    frame();
    EXPECT_EQ(s16(subtitle_opacity), 32);
    EXPECT_NE(recomp::read_u16(rdram(), box(6) + db::flags) & db::flag_open, 0);
    EXPECT_EQ(s16(box(6) + db::top), 202 - 14) << "raised for two lines";
    EXPECT_EQ(s16(box(6) + db::bottom), 222);
    // Each subtitle line is added twice, once in its own colour and once as a black copy, and the
    // list runs from newest to oldest.
    EXPECT_EQ(line_texts(6), (std::vector<std::string>{"B", "B", "AA", "AA"}));
    const uint32_t first = line_of(6, "AA");
    // The black copy is added after the line, so the line found first is the copy.
    EXPECT_EQ(recomp::read_u32(rdram(), first + ln::text_colour), 0x000000FFu);
    // The box is 222 - 188 = 34 high and the two lines take 28, which puts this copy at (34 - 28 +
    // 2) / 2 + 1 = 5.
    EXPECT_EQ(s16(first + ln::y), (222 - 188 - 28 + 2) / 2 + 1);
    // The opacity grows by 32 a frame. One frame has passed, and these seven bring it to 8 * 32 =
    // 256.
    for (int32_t k = 1; k < 8; ++k) {
        frame();
    }
    EXPECT_EQ(s16(subtitle_opacity), 256);
    frame();
    EXPECT_EQ(s16(subtitle_opacity), 256) << "at most 256";
    EXPECT_EQ(u8(box(6) + db::background + 3), 160);
    // Nine frames are done and this loop adds 110, for 119 in all. The group's 120 frames are not
    // up until the next one, which brings in the third line.
    for (int32_t k = 9; k < 119; ++k) {
        frame();
    }
    EXPECT_EQ(s16(subtitle_line_count), 2);
    frame();
    EXPECT_EQ(s16(subtitle_line_count), 1) << "the third line after the first two's time";
    EXPECT_EQ(s16(subtitle_time), 30);
    for (int32_t k = 0; k < 30; ++k) {
        frame();
    }
    EXPECT_EQ(s16(subtitle_line_count), 0);
    // With no lines left the box fades out at the same 32 a frame. It still counts as shown while
    // the opacity falls to 0, and one more frame closes it and removes its lines.
    for (int32_t k = 0; k < 8; ++k) {
        frame();
        EXPECT_EQ(s16(subtitle_shown), 1);
    }
    EXPECT_EQ(s16(subtitle_opacity), 0);
    frame();
    EXPECT_EQ(s16(subtitle_shown), 0);
    EXPECT_EQ(recomp::read_u16(rdram(), box(6) + db::flags) & db::flag_open, 0);
    EXPECT_TRUE(line_texts(6).empty());
}

TEST_F(GameTextTest, SubtitleGroupEndsAndSwitchingSubtitlesOff) {
    call(set_subtitles, 1);
    call(set_current_text, static_cast<int32_t>(two_groups));
    EXPECT_EQ(s16(subtitle_line_count), 1) << "0x0C ends a group";
    frame();
    call(set_subtitles, 0);
    frame();
    // Switching off skips the fade, so the subtitle state ends in the next frame.
    EXPECT_EQ(s16(subtitle_shown), 0) << "hidden at once";
    EXPECT_NE(recomp::read_u16(rdram(), box(6) + db::flags) & db::flag_open, 0) << "box 6 is left as it was";
}

TEST_F(GameTextTest, TextBoxVisibility) {
    EXPECT_EQ(call<int32_t>(textbox_visible), 0);
    call(set_current_text, static_cast<int32_t>(by_language));
    EXPECT_EQ(call<int32_t>(textbox_visible), 1);
    call(set_current_text, static_cast<int32_t>(styled));
    // Until a frame has run the page's control codes, a styled text would still be reported like a
    // plain one; afterwards the result is 2.
    frame();
    EXPECT_EQ(call<int32_t>(textbox_visible), 2);
    call(free_game_text_table);
    EXPECT_EQ(call<int32_t>(textbox_visible), 0);
    EXPECT_EQ(log_.named("dialogue_try_close").size(), 1u);
    call(free_game_text_table);
    EXPECT_EQ(log_.named("dialogue_try_close").size(), 1u) << "nothing to free twice";
}

TEST_F(GameTextTest, PagesTurnOnTheAButtonAfterTheFirstFrame) {
    call(set_textbox_display_value, 7);
    call(set_current_text, static_cast<int32_t>(two_pages));
    frame(true);
    EXPECT_EQ(page(), 0) << "the press that opened the text";
    EXPECT_EQ(line_texts(1), (std::vector<std::string>{"A~"}));
    EXPECT_EQ(u8(line_of(1, "A~") + ln::number), 7);
    EXPECT_NE(recomp::read_u16(rdram(), box(1) + db::flags) & db::flag_open, 0);
    frame();
    EXPECT_EQ(page(), 0);
    frame(true);
    EXPECT_EQ(page(), 1);
    // The press only moves the page number. The new page's lines are laid out by this next frame,
    // so checking them earlier would still find the old ones.
    frame();
    EXPECT_EQ(line_texts(1), (std::vector<std::string>{"B"}));
    EXPECT_TRUE(log_.named("dialogue_npc_finish").empty());
    frame(true);
    EXPECT_FALSE(shown());
    EXPECT_EQ(log_.named("dialogue_npc_finish"), (std::vector<game_test::Call>{{"dialogue_npc_finish", {3}}}));
    // Racer input is disabled once in each of the five frames run here, including the one that
    // closes the box.
    EXPECT_EQ(log_.named("disable_racer_input").size(), 5u);
}

TEST_F(GameTextTest, ForbiddenAButtonLeavesTheAdvanceRequest) {
    call(set_current_text, static_cast<int32_t>(a_forbidden));
    frame();
    frame(true);
    EXPECT_TRUE(shown());
    // An entry out of range loads nothing and only asks for an advance. That request still ends
    // the text although its control code has turned the A button off.
    call(set_current_text, -1);
    frame();
    EXPECT_FALSE(shown());
}

TEST_F(GameTextTest, TimersTurnThePageAfterTheirSeconds) {
    for (const bool on_pal : {false, true}) {
        SCOPED_TRACE(on_pal ? "PAL" : "NTSC");
        recomp::write_s32(rdram(), tv_type, on_pal ? 0 : 1);
        const int32_t second = on_pal ? 50 : 60;
        call(set_current_text, static_cast<int32_t>(three_second_timer));
        frame(); // lays the page out and starts the timer
        EXPECT_EQ(u8(textbox_timer_seconds), 3);
        // The timer starts after the layout frame. It needs 180 further frames on NTSC or 150 on
        // PAL, and the page turns in the one after those.
        for (int32_t k = 0; k < 3 * second; ++k) {
            frame();
        }
        EXPECT_TRUE(shown());
        frame();
        EXPECT_FALSE(shown());
    }
}

TEST_F(GameTextTest, BoxCodeOnBothStandards) {
    const struct {
        bool pal;
        int16_t top, bottom;
    } cases[] = {{false, 100, 180}, {true, 110, 190}};
    // On PAL the box sits 10 rows lower: 100 becomes 110 and 180 becomes 190, while left and right
    // stay the same.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pal ? "PAL" : "NTSC");
        recomp::write_s32(rdram(), tv_type, c.pal ? 0 : 1);
        call(set_current_text, static_cast<int32_t>(box_code));
        frame();
        EXPECT_EQ(s16(box(1) + db::left), 20);
        EXPECT_EQ(s16(box(1) + db::right), 165);
        EXPECT_EQ(s16(box(1) + db::top), c.top);
        EXPECT_EQ(s16(box(1) + db::bottom), c.bottom);
        recomp::write_u8(rdram(), textbox_shown, 0);
    }
}

TEST_F(GameTextTest, AlignmentCodesCentreOrLeftAlign) {
    call(set_current_text, static_cast<int32_t>(alignment_codes));
    frame();
    const uint32_t left = line_of(1, "A"), centred = line_of(1, "B");
    // line_of gives 0 for a missing line, and the field reads below would then use a meaningless
    // address, so both are asserted first.
    ASSERT_NE(left, 0u);
    ASSERT_NE(centred, 0u);
    EXPECT_EQ(s16(left + ln::x), 5);
    EXPECT_EQ(s16(left + ln::y), 10);
    // The middle is (180 - 10) >> 1 = 85, and half of B's 6 pixels takes it to 82. B's line lies
    // 15 below A's.
    EXPECT_EQ(s16(centred + ln::x), ((180 - 10) >> 1) - 3) << "B, 6 wide, centred on the box's middle";
    EXPECT_EQ(s16(centred + ln::y), 25);
}

TEST_F(GameTextTest, LaterPagesKeepTheCodesOfEarlierOnes) {
    call(set_current_text, static_cast<int32_t>(inherited_colour));
    frame();
    frame(true);
    frame();
    EXPECT_EQ(line_texts(1), (std::vector<std::string>{"B"}));
    // The second page has no colour code of its own, so 1, 2, 3, 4 can only come from the first
    // page and must survive the page turn.
    EXPECT_EQ(recomp::read_u32(rdram(), box(1) + db::text_colour), 0x01020304u);
}

} // namespace
