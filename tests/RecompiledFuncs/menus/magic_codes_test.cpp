// The magic codes and their list: letters entered on the grid, words matched against the
// code table, clearing the codes, leaving for the credits, the ROM sum, and the list's
// exclusive groups, its return row and its scrolling.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sub_menu_fixture.h"

namespace magic_codes_test {

namespace {

using namespace sub_menus;

constexpr uint32_t table_at = 0x80540000;
constexpr uint32_t codes = 34; // code 33 shares bit 1, as the console's shift gives it
constexpr uint32_t a_button = 0x8000;
constexpr uint32_t b_button = 0x4000;
constexpr uint32_t start_button = 0x1000;

// Code i's word: "W" and two letters counting from "AA".
std::string word(uint32_t i) { return std::string("W") + char('A' + i / 26) + char('A' + i % 26); }

// Builds a code table of its own in game memory and drives two menus over it, the code screen and
// the list. Both share the words of codes switched on and codes entered, one bit per code, which
// tests set with codes_state and read with flags and unlocked.
class MagicCodesTest : public SubMenuTest {
protected:
    MagicCodesTest() {
        recomp::write_u16(rdram(), table_at, codes);
        // The table is a 16-bit count, then six bytes per code, then the strings. An entry's first
        // two halfwords are offsets from the table's start to its word and its name. The strings
        // begin at 2 + 6 * 34 = 206, so code 0 has its word at 206 and its name at 210, and code 1
        // starts at 218.
        uint32_t text = 2 + 6 * codes;
        for (uint32_t i = 0; i < codes; ++i) {
            const uint32_t entry = table_at + 2 + 6 * i;
            recomp::write_u16(rdram(), entry, static_cast<uint16_t>(text));
            put_string(table_at + text, word(i));
            // Four bytes hold a three-letter word and its terminator; the eight below hold up to
            // "NAME33" with its terminator. Longer strings need wider steps or they overwrite the
            // next one.
            text += 4;
            recomp::write_u16(rdram(), entry + 2, static_cast<uint16_t>(text));
            put_string(table_at + text, "NAME" + std::to_string(i));
            text += 8;
        }
        recomp::write_u32(rdram(), m::magic_code_table, table_at);
        recomp::write_u32(rdram(), m::magic_code_count, codes);
        for (uint32_t i = 0; i < 4; ++i) {
            recomp::write_u32(rdram(), m::magic_option_labels + 4 * i, text_address(14 + static_cast<int32_t>(i)));
        }
    }
    void open() {
        call(menu_magic_codes_init);
        // Init can leave an input delay, which would swallow the first frame's buttons, so it is
        // cleared after the call and not before.
        put(m::menu_input_delay, 0);
    }
    void frame(std::vector<uint32_t> buttons = {}, std::vector<int8_t> x = {}, std::vector<int8_t> y = {}) {
        // The base class must be named here: this overload hides the inherited frame, which takes
        // the menu function as its first argument.
        SubMenuTest::frame(menu_magic_codes_loop, std::move(buttons), std::move(x), std::move(y));
    }
    void list_frame(std::vector<uint32_t> buttons = {}, std::vector<int8_t> x = {}, std::vector<int8_t> y = {}) {
        SubMenuTest::frame(menu_magic_codes_list_loop, std::move(buttons), std::move(x), std::move(y));
    }
    // Puts the menu on the letter grid, cursor 5, with text already typed. Text and length are
    // separate in memory and must agree, because the next letter is added, or the last one
    // removed, by length.
    void entered(const std::string& text) {
        set_cursor(5);
        put_string(m::magic_entry_text, text);
        recomp::write_s16(rdram(), m::magic_entry_length, static_cast<int16_t>(text.size()));
    }
    uint32_t flags() const { return recomp::read_u32(rdram(), m::magic_code_flags); }
    uint32_t unlocked() const { return recomp::read_u32(rdram(), m::magic_code_unlocked); }
    // A code can be entered without being on. The clearing and list tests rely on this difference,
    // so both words are set together.
    void codes_state(uint32_t on, uint32_t entered_codes) {
        recomp::write_u32(rdram(), m::magic_code_flags, on);
        recomp::write_u32(rdram(), m::magic_code_unlocked, entered_codes);
    }
};

TEST_F(MagicCodesTest, AOnTheGridAddsItsLetterUpToNineteen) {
    struct Case {
        int16_t row, column;
        std::string before, after;
        std::vector<uint32_t> sounds;
    };
    // Letters run seven to a row, so row 3, column 4 is 3 * 7 + 4 = 25, Z, and row 2, column 3 is
    // 17, R. The cell after Z deletes the last letter and sounds even with nothing to delete. At
    // nineteen letters another one is dropped without a sound.
    const Case cases[] = {
        {0, 0, "", "A", {239}},     {3, 4, "AB", "ABZ", {239}},
        {2, 3, "", "R", {239}},     {1, 1, std::string(19, 'Q'), std::string(19, 'Q'), {}},
        {3, 5, "ABC", "AB", {174}}, {3, 5, "", "", {174}},
    };
    open();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.before + " at " + std::to_string(c.row) + "," + std::to_string(c.column));
        entered(c.before);
        recomp::write_s16(rdram(), m::magic_entry_row, c.row);
        recomp::write_s16(rdram(), m::magic_entry_column, c.column);
        frame({a_button});
        EXPECT_EQ(get_string(m::magic_entry_text), c.after);
        EXPECT_EQ(recomp::read_s16(rdram(), m::magic_entry_length), static_cast<int16_t>(c.after.size()));
        EXPECT_EQ(sounds(), c.sounds);
        EXPECT_EQ(cursor(), 5);
    }
}

TEST_F(MagicCodesTest, TheGridCursorWrapsOnBothAxes) {
    struct Case {
        int16_t row, column;
        int8_t x, y;
        int16_t to_row, to_column;
    };
    open();
    // The grid has rows 0 to 3 and columns 0 to 6. A vertical step of 1 goes up, so from row 0 it
    // lands on row 3, and -1 from row 3 lands on row 0.
    for (const Case& c :
         {Case{0, 0, -1, 0, 0, 6}, Case{0, 6, 1, 0, 0, 0}, Case{3, 2, 0, -1, 0, 2}, Case{0, 2, 0, 1, 3, 2}}) {
        SCOPED_TRACE(testing::Message() << c.row << "," << c.column);
        entered("");
        recomp::write_s16(rdram(), m::magic_entry_row, c.row);
        recomp::write_s16(rdram(), m::magic_entry_column, c.column);
        frame({}, {c.x}, {c.y});
        EXPECT_EQ(recomp::read_s16(rdram(), m::magic_entry_row), c.to_row);
        EXPECT_EQ(recomp::read_s16(rdram(), m::magic_entry_column), c.to_column);
        EXPECT_EQ(sounds(), (std::vector<uint32_t>{235}));
    }
}

TEST_F(MagicCodesTest, OnlyTheExactWordOfACodeSwitchesItOn) {
    struct Case {
        std::string text;
        int16_t result;
        uint32_t bits;
    };
    // The result is three times the code's index, or -1 for no match: code 2 gives 6 and code 33
    // gives 99. The misses are a beginning of a word, a word with a letter too many, and a word in
    // lower case. Code 33 sets bit 33 - 32 = 1, hence 0x2.
    const Case cases[] = {
        {word(2), 6, 0x4}, {"WA", -1, 0},       {word(2) + "X", -1, 0},
        {"wac", -1, 0},    {word(33), 99, 0x2}, {word(0), 0, 0x1},
    };
    open();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        codes_state(0, 0);
        entered(c.text);
        frame({start_button});
        EXPECT_EQ(recomp::read_s16(rdram(), m::magic_entry_result), c.result);
        EXPECT_EQ(flags(), c.bits);
        EXPECT_EQ(unlocked(), c.bits);
        EXPECT_EQ(cursor(), 4);
        EXPECT_EQ(s32(m::menu_aux), 240);
        // The message is drawn from the next frame on, as the last text of that frame. Dividing
        // the result by 3 gives the index back, so 99 shows "NAME33"; a miss shows text 18.
        frame();
        const std::vector<Call> texts = named("draw_text");
        ASSERT_FALSE(texts.empty());
        const uint32_t shown = texts.back().args[3];
        if (c.result < 0) {
            EXPECT_EQ(shown, text_address(18));
        } else {
            EXPECT_EQ(get_string(shown), "NAME" + std::to_string(c.result / 3));
        }
    }
}

TEST_F(MagicCodesTest, TheMessageClosesAfterItsTimeOrOnA) {
    open();
    entered(word(1));
    frame({start_button});
    // The time is 240 frames: after 239 the message is still up, and the next frame closes it.
    for (int32_t k = 0; k < 239; ++k) {
        frame();
    }
    EXPECT_EQ(cursor(), 4);
    frame();
    EXPECT_EQ(cursor(), 0);
    entered("");
    frame({start_button});
    EXPECT_EQ(cursor(), 0) << "ending with no letters goes back to the list";
}

TEST_F(MagicCodesTest, ClearingAllCodesKeepsTheFirstTwoEntered) {
    open();
    // Sixteen codes are on and entered, so the test can tell clearing from merely switching off:
    // afterwards none is on, and of the entered ones bits 0 and 1 remain.
    codes_state(0xFFFF, 0xFFFF);
    set_cursor(1);
    frame({a_button});
    // While the question is open, menu_option_count holds the highlighted answer: 2 is the lower
    // one, which keeps the codes, 1 the upper one, which clears them, and 0 means that no question
    // is open.
    EXPECT_EQ(s32(m::menu_option_count), 2) << "the lower answer first";
    frame({b_button});
    EXPECT_EQ(s32(m::menu_option_count), 0);
    EXPECT_EQ(flags(), 0xFFFFu);
    frame({a_button});
    frame({}, {}, {1});
    EXPECT_EQ(s32(m::menu_option_count), 1);
    EXPECT_EQ(sounds(), (std::vector<uint32_t>{235}));
    frame({a_button});
    EXPECT_EQ(flags(), 0u);
    EXPECT_EQ(unlocked(), 0x3u);
    EXPECT_EQ(cursor(), 6);
    EXPECT_EQ(s32(m::menu_aux), 240);
    EXPECT_EQ(s32(m::menu_option_count), 0);
    // A closes the cleared message at once, without waiting for its 240 frames, and the cursor
    // returns to the row that opened the question.
    frame({a_button});
    EXPECT_EQ(cursor(), 1);
}

TEST_F(MagicCodesTest, LeavingWithTheCreditsCodeOpensTheCreditsOnce) {
    struct Case {
        int32_t row;
        uint32_t buttons;
        uint32_t on;
        uint32_t menu;
        uint32_t on_after;
    };
    for (const Case& c :
         {Case{3, a_button, 0x401, 25, 0x1}, Case{0, b_button, 0x1, 12, 0x1}, Case{2, a_button, 0x400, 11, 0x400}}) {
        SCOPED_TRACE(c.menu);
        open();
        put(m::credits_from_magic_code, 0);
        codes_state(c.on, c.on);
        set_cursor(c.row);
        frame({c.buttons});
        // The next menu opens some frames after the choice. The loop stops on the frame that calls
        // menu_init, because the following frame would empty the log; 40 is a limit so that a
        // failure cannot hang.
        for (int32_t k = 0; k < 40 && named("menu_init").empty(); ++k) {
            frame();
        }
        EXPECT_EQ(first_args("menu_init"), (std::vector<uint32_t>{c.menu}));
        EXPECT_EQ(s32(m::credits_from_magic_code), c.menu == 25 ? 1 : 0);
        EXPECT_EQ(flags(), c.on_after);
        EXPECT_EQ(first_args("unload_font"), (std::vector<uint32_t>{2}));
    }
}

TEST_F(MagicCodesTest, TheRomSumIsComputedOnceFromTheWholeRangeAndShown) {
    std::vector<uint32_t> chunks;
    // Starts at 7 because rom_sum is set to 7 below: the bytes are added to what is already there.
    // The byte pattern depends on the address, so a read from the wrong place changes the sum.
    uint32_t expected = 7;
    for (uint32_t at = 0; at < 0xB8BFD0; ++at) {
        expected += (at * 13 + (at >> 9)) & 0xFF;
    }
    log_.actions["dmacopy"] = [&chunks](uint8_t* rdram, recomp_context* ctx) {
        // The summed range starts at ROM address 0x1000, which is taken off so that the pattern
        // counts from 0 as in the loop above. The shown end is 0x1000 + 0xB8BFD0 = 0xB8CFD0.
        const uint32_t rom = recomp::arg<uint32_t>(ctx, 0) - 0x1000, ram = recomp::arg<uint32_t>(ctx, 1);
        const uint32_t size = recomp::arg<uint32_t>(ctx, 2);
        chunks.push_back(size);
        for (uint32_t k = 0; k < size; ++k) {
            const uint32_t at = rom + k;
            recomp::write_u8(rdram, ram + k, static_cast<uint8_t>((at * 13 + (at >> 9)) & 0xFF));
        }
    };
    answer("get_filtered_cheats", 0x10000000);
    recomp::write_u32(rdram(), m::rom_sum, 7);
    put(m::rom_sum_done, 0);
    open();
    frame();
    // 591 full chunks of 0x5000 bytes and a last one of 0xFD0 add up to 0xB8BFD0.
    ASSERT_EQ(chunks.size(), 592u);
    EXPECT_EQ(chunks.front(), 0x5000u);
    EXPECT_EQ(chunks.back(), 0xFD0u);
    EXPECT_EQ(recomp::read_u32(rdram(), m::rom_sum), expected);
    EXPECT_EQ(named("dmacopy").front().args[0], 0x1000u);
    const std::vector<Call> shown = named("render_printf");
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].args[1], expected);
    EXPECT_EQ(shown[0].args[2], 0xB8CFD0u);
    EXPECT_EQ(first_args("set_render_printf_position"), (std::vector<uint32_t>{32}));
    frame();
    // The log covers the latest frame alone, while chunks keeps counting over both. Together they
    // show that the second frame prints the stored sum without reading the ROM again.
    EXPECT_TRUE(named("dmacopy").empty());
    EXPECT_EQ(named("render_printf").size(), 1u);
    EXPECT_EQ(chunks.size(), 592u);
}

TEST_F(MagicCodesTest, SwitchingACodeOnSwitchesOffItsExclusiveGroup) {
    struct Case {
        uint32_t on;
        uint32_t code;
        uint32_t after;
    };
    const Case cases[] = {
        {1u << 15, 16, 1u << 16},            // 15 to 19 exclude one another
        {1u << 16, 16, 0},                   // switching off changes nothing else
        {1u << 7, 13, 1u << 7 | 1u << 13},   // 7, 13 and 14 go together
        {1u << 7 | 1u << 13, 12, 1u << 12},  // 12 excludes them
        {1u << 5, 4, 1u << 4},               // 4 and 5 exclude each other
        {1u << 11, 20, 1u << 20},            // 20 excludes 11 only
        {1u << 15 | 1u << 20, 11, 1u << 11}, // 11 excludes 15 to 20
        {1u << 20, 19, 1u << 19 | 1u << 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        // Codes 0 to 20 are all entered, which makes the list row equal to the code number. With
        // gaps, the cursor set below would land on another code.
        codes_state(c.on, 0x1FFFFF);
        call(menu_magic_codes_list_init);
        put(m::menu_input_delay, 0);
        set_cursor(static_cast<int32_t>(c.code));
        // Either sideways direction toggles a code; even codes are pushed one way and odd codes
        // the other to cover both.
        list_frame({}, {c.code % 2 == 0 ? int8_t{1} : int8_t{-1}});
        EXPECT_EQ(flags(), c.after);
        EXPECT_EQ(sounds(), (std::vector<uint32_t>{239}));
    }
}

TEST_F(MagicCodesTest, WithNoCodesTheListHoldsOnlyTheReturnRow) {
    codes_state(0, 0);
    call(menu_magic_codes_list_init);
    put(m::menu_input_delay, 0);
    // Row 0 is the return row here, so a sideways push has no code to toggle and a step down has
    // nowhere to go.
    list_frame({}, {1}, {-1});
    EXPECT_EQ(cursor(), 0);
    EXPECT_EQ(flags(), 0u);
    EXPECT_TRUE(sounds().empty());
    list_frame();
    const std::vector<Call> texts = named("draw_text");
    // Two texts come before the rows, and the return row follows as the third, at 54, the height
    // of the first row.
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(texts[2].args, (std::vector<uint32_t>{m::menu_dlist, 0xFFFF8000, 54, text_address(5), 4}));
    list_frame({a_button});
    EXPECT_EQ(s32(m::menu_choice_timer), -1);
    EXPECT_EQ(sounds(), (std::vector<uint32_t>{577}));
    for (int32_t k = 0; k < 40 && named("menu_init").empty(); ++k) {
        list_frame();
    }
    EXPECT_EQ(first_args("menu_init"), (std::vector<uint32_t>{10}));
    EXPECT_EQ(first_args("menu_asset_free"), (std::vector<uint32_t>{63}));
}

TEST_F(MagicCodesTest, MoreCodesThanRowsScrollToTheReturnRowUnderABlinkingArrow) {
    // Twelve codes and the return row make thirteen rows, numbered 0 to 12, with ten visible at a
    // time.
    codes_state(1u << 3, 0xFFF); // twelve codes, ten rows
    call(menu_magic_codes_list_init);
    put(m::menu_input_delay, 0);
    put(m::menu_flash_counter, 7); // 8 after the frame's step: the arrow shows
    list_frame();
    const std::vector<Call> texts = named("draw_text");
    ASSERT_EQ(texts.size(), 2u + 20u) << "ten codes with their states, no return row";
    EXPECT_EQ(get_string(texts[2].args[3]), "NAME0");
    EXPECT_EQ(texts[2].args[1], 48u);
    // Each code draws its name and then its state, after two texts at the top. Code 3 has its name
    // at 2 + 2 * 3 = 8 and its state at 9; text 21 means on and 22 off.
    EXPECT_EQ(texts[9].args[3], text_address(21)) << "code 3 is on";
    EXPECT_EQ(texts[3].args[3], text_address(22));
    EXPECT_EQ(named("texrect_draw").at(0).args,
              (std::vector<uint32_t>{m::menu_dlist, m::menu_arrow_down, 160, 54 + 160 + 8, 255, 255, 255, 255}));
    list_frame(); // counter 9: still shown
    list_frame();
    for (int32_t k = 0; k < 12; ++k) {
        list_frame({}, {}, {-1});
    }
    EXPECT_EQ(cursor(), 12);
    // In the list, menu_option_count is the first visible row. With the cursor on row 12 and ten
    // rows shown, that is 12 - 9 = 3, which puts the return row in the last place, at 54 + 9 * 16
    // = 198.
    EXPECT_EQ(s32(m::menu_option_count), 3);
    list_frame();
    const std::vector<Call> last = named("draw_text");
    EXPECT_EQ(last.back().args, (std::vector<uint32_t>{m::menu_dlist, 0xFFFF8000, 54 + 9 * 16, text_address(5), 4}));
    EXPECT_TRUE(named("texrect_draw").empty());
}

} // namespace

} // namespace magic_codes_test
