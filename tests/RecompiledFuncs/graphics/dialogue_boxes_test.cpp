// Dialogue boxes: the setters and their ranges, lines taken from the pool and kept in
// number order, the "~" expansion and decimal form, the frame and background bands and
// the fill rectangles they drop, and the drawing of the open boxes with the
// orthographic hooks.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "recomp/memory.h"
#include "recompiled_funcs.h"
#include "text_fixture.h"

namespace {

using namespace text_test;

// Helpers for adding lines, drawing one box and picking out the fill rectangles, so a test can
// state what it expects in pixels rather than in command words.
class DialogueBoxTest : public TextTest {
protected:
    // Puts the text into console memory at the given address and returns the line record, or 0
    // when none was taken. A second text at the default address overwrites the first, so tests
    // that compare several different lines pass addresses 16 bytes apart.
    uint32_t add(int32_t n, int32_t x, int32_t y, const std::string& s, int32_t number = 0, uint32_t flags = 0,
                 uint32_t at = strings) {
        return call<uint32_t>(render_dialogue_text, n, x, y, text(s, at), number, flags);
    }
    void draw_box(int32_t n) { call(render_dialogue_box, gfx_.cursor(), 0u, 0u, n); }
    std::vector<Command> fills() const { return with_opcode(0xF6); }
    // The lower right corner goes into the first word and the upper left into the second, in
    // quarter pixels, with x 12 bits above y. fill(0, 0, 10, 10) gives 0xF6028028 and 0. A
    // coordinate above 0x3FF doesn't fit its field, so callers mask it first.
    static Command fill(uint32_t x1, uint32_t y1, uint32_t x2, uint32_t y2) {
        return {0xF6000000 | x2 << 14 | y2 << 2, x1 << 14 | y1 << 2};
    }
};

TEST_F(DialogueBoxTest, CoordinatesAreOrderedAndSized) {
    // The corners are given in reverse to show that they get sorted. Both edges belong to the box,
    // so the width is 100 - 20 + 1 = 81 and the height 50 - 10 + 1 = 41.
    call(set_current_dialogue_box_coords, 1, 100, 50, 20, 10);
    EXPECT_EQ(s16(box(1) + db::left), 20);
    EXPECT_EQ(s16(box(1) + db::top), 10);
    EXPECT_EQ(s16(box(1) + db::right), 100);
    EXPECT_EQ(s16(box(1) + db::bottom), 50);
    EXPECT_EQ(s16(box(1) + db::width), 81);
    EXPECT_EQ(s16(box(1) + db::height), 41);
    for (const int32_t outside : {0, 8, -1}) {
        SCOPED_TRACE(outside);
        call(set_current_dialogue_box_coords, outside, 1, 2, 3, 4);
        call(set_current_text_colour, outside, 1, 2, 3, 4, 5);
    }
    EXPECT_EQ(s16(box(0) + db::right), 319) << "box 0 is left to the full-screen text calls";
    EXPECT_EQ(recomp::read_u32(rdram(), box(0) + db::text_colour), 0xFFFFFF00u);
    // Unlike the coordinates and the text colour, the font can be set for box 0. Font 2 is
    // refused, so box 7 keeps font 0, and box 8 is outside the range.
    call(set_dialogue_font, 0, 1);
    call(set_dialogue_font, 7, 0);
    call(set_dialogue_font, 7, 2);
    call(set_dialogue_font, 8, 0);
    EXPECT_EQ(u8(box(0) + db::font), 1);
    EXPECT_EQ(u8(box(7) + db::font), 0);
}

TEST_F(DialogueBoxTest, LinePlacement) {
    call(set_current_dialogue_box_coords, 1, 100, 50, 20, 10);
    // -0x8000 asks for the middle of the box: half of 81 is 40 and half of 41 is 20. Of the
    // horizontal flags 0x1 wins over 0x4, as 0x5 gives 37 too. The vertical ones add up: 0x2 takes
    // 11 and 0x8 takes 6, so 0xA gives 30 - 17 = 13. Without a font the flags are ignored and the
    // position is kept as given.
    const struct {
        bool font;
        int32_t x, y;
        uint32_t flags;
        int16_t line_x, line_y;
    } cases[] = {{true, -0x8000, -0x8000, 0, 40, 20}, {true, 50, 30, 0x1, 37, 30}, {true, 50, 30, 0x4, 43, 30},
                 {true, 50, 30, 0x5, 37, 30},         {true, 50, 30, 0x2, 50, 19}, {true, 50, 30, 0x8, 50, 24},
                 {true, 50, 30, 0xA, 50, 13},         {false, 50, 30, 0xF, 50, 30}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << ", " << c.y << " flags " << c.flags << (c.font ? "" : " no font"));
        call(dialogue_clear, 1);
        recomp::write_u8(rdram(), box(1) + db::font, c.font ? 0 : 0xFF);
        const uint32_t line = add(1, c.x, c.y, "AB", 0, c.flags);
        ASSERT_NE(line, 0u);
        EXPECT_EQ(s16(line + ln::x), c.line_x);
        EXPECT_EQ(s16(line + ln::y), c.line_y);
    }
    EXPECT_EQ(call<uint32_t>(render_dialogue_text, 1, 0, 0, 0u, 0, 0u), 0u) << "no line without a text";
}

TEST_F(DialogueBoxTest, NumbersInPlaceOfTheMark) {
    const struct {
        const char* source;
        int32_t number;
        const char* expanded;
    } cases[] = {{"Lap ~ of 3", 2, "Lap 2 of 3"},
                 {"Lap ~ of 3", -15, "Lap -15 of 3"},
                 {"Lap ~ of 3", 0, "Lap 0 of 3"},
                 {"~~", 1000000007, "10000000071000000007"},
                 {"no mark", 5, "no mark"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        call(parse_string_with_number, text(c.source), scratch, c.number);
        EXPECT_EQ(read_string(scratch), c.expanded);
    }
    // s32_to_string takes the address of a write pointer, not of the text. It writes at scratch +
    // 8 and moves the pointer past the four characters of -907, to scratch + 12, so text can go on
    // from there. The x planted at that spot would be lost if a terminator were written.
    recomp::write_u32(rdram(), scratch, scratch + 8);
    recomp::write_u8(rdram(), scratch + 12, 'x');
    call(s32_to_string, scratch, -907);
    EXPECT_EQ(recomp::read_u32(rdram(), scratch), scratch + 12);
    EXPECT_EQ(std::string(1, static_cast<char>(u8(scratch + 8))) + static_cast<char>(u8(scratch + 9)) +
                  static_cast<char>(u8(scratch + 10)) + static_cast<char>(u8(scratch + 11)) +
                  static_cast<char>(u8(scratch + 12)),
              std::string("-907x"))
        << "no terminator";
}

TEST_F(DialogueBoxTest, ExpansionNearTheEndOfConsoleMemoryStopsThere) {
    const uint32_t end = 0x80000000u + static_cast<uint32_t>(recomp::rdram_accessible_size);
    // Four bytes are left before the end of memory: A, B, the first digit of 123 and the
    // terminator. The rest of the number and the CD behind the mark are dropped.
    call(parse_string_with_number, text("AB~CD"), end - 4, 123);
    EXPECT_EQ(read_string(end - 4), "AB1");
}

TEST_F(DialogueBoxTest, LinesAreKeptByDescendingNumberNewestFirst) {
    call(set_dialogue_font, 1, 0);
    add(1, 0, 0, "A", 1, 0, strings);
    add(1, 0, 0, "B", 1, 0, strings + 16);
    add(1, 0, 0, "C", 3, 0, strings + 32);
    add(1, 0, 0, "AB", 0, 0, strings + 48);
    // C leads with number 3. A and B share number 1, so B, added later, comes before A. AB has
    // number 0 and ends the list although it was added last.
    EXPECT_EQ(line_texts(1), (std::vector<std::string>{"C", "B", "A", "AB"}));
    call(dialogue_clear, 1);
    add(1, 0, 0, "A", 1, 0, strings);
    add(1, 0, 0, "B", 1, 0, strings + 16);
    draw_box(1);
    const auto rects = glyph_rects();
    ASSERT_EQ(rects.size(), 2u);
    // The texture coordinate identifies the glyph: in the fixture's font B starts at 0 and A at
    // 32, one texel further on.
    EXPECT_EQ(rects[0].s, 0u) << "B, added last, is drawn first";
    EXPECT_EQ(rects[1].s, 32u);
}

TEST_F(DialogueBoxTest, ThePoolHoldsSixtyFourLines) {
    // The lines are spread over boxes 1 to 7 to show that the limit applies to one pool shared by
    // the boxes. Box 2 is refused a line although it holds only ten, and clearing box 3 frees
    // records that box 2 can then use.
    for (int32_t k = 0; k < 64; ++k) {
        ASSERT_NE(add(1 + k % 7, 0, 0, "A", k), 0u) << k;
    }
    EXPECT_EQ(add(2, 0, 0, "A"), 0u);
    call(dialogue_clear, 3);
    EXPECT_NE(add(2, 0, 0, "A"), 0u);
}

TEST_F(DialogueBoxTest, NumbersAboveTheLastKeepTheRecordInUse) {
    // 0xFF in the number field marks a record as free, as the removal test shows. A line stored
    // with 255 would be handed out again while still in use, so numbers too large for the field,
    // and -1 as well, are held at 254.
    for (const int32_t number : {254, 255, 300, -1}) {
        SCOPED_TRACE(number);
        call(dialogue_clear, 1);
        const uint32_t line = add(1, 0, 0, "A", number);
        ASSERT_NE(line, 0u);
        EXPECT_EQ(u8(line + ln::number), 254);
        EXPECT_NE(add(1, 0, 0, "A"), line) << "the record stays taken";
    }
}

TEST_F(DialogueBoxTest, LinesDrawWithTheirNumberAtTheBoxPosition) {
    call(set_current_dialogue_box_coords, 1, 20, 10, 100, 50);
    call(set_dialogue_font, 1, 0);
    add(1, 5, 6, "A~B", 2);
    draw_box(1);
    const auto rects = glyph_rects();
    ASSERT_EQ(rects.size(), 3u);
    // The line's position is relative to its box: 20 + 5 = 25 across and 10 + 6 = 16 down.
    // Rectangle coordinates are in quarter pixels, hence the factor 4.
    EXPECT_EQ(rects[0].ulx, 4u * 25);
    EXPECT_EQ(rects[0].uly, 4u * 16);
    EXPECT_EQ(rects[1].s, 32u * 16) << "the digit 2";
    EXPECT_EQ(rects[2].ulx, 4u * (25 + 8 + 7 + 1));
}

TEST_F(DialogueBoxTest, LongExpansionsAreCutAtTheScratchEnd) {
    call(set_current_dialogue_box_coords, 1, 0, 0, 300, 200);
    call(set_dialogue_font, 1, 0);
    recomp::write_u16(rdram(), font(0) + game::records::font::fixed_advance, 0);
    add(1, 0, 0, std::string(300, 'A') + "~", 2);
    draw_box(1);
    // 300 letters are cut to 255, which with the terminator fills 256 bytes. The number mark
    // behind them is never reached.
    EXPECT_EQ(glyph_rects().size(), 255u);
}

TEST_F(DialogueBoxTest, FrameStripsAndBands) {
    // The one band of the fixture: inset 2 from the top + 2 to the bottom - 2.
    const struct {
        int32_t left;
        std::vector<Command> rects;
    } cases[] = {
        {0, {fill(98, 52, 102, 148), fill(2, 52, 98, 148)}},
        {1, {fill(98, 52, 102, 148), fill(3, 52, 98, 148)}},
        {2,
         {fill(0, 52, 4, 148), fill(0, 48, 102, 52), fill(98, 52, 102, 148), fill(0, 148, 102, 152),
          fill(4, 52, 98, 148)}},
        {-3, {fill(98, 52, 102, 148)}},
        {95, {fill(93, 48, 102, 152), fill(97, 52, 98, 148)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.left);
        gfx_.reset();
        call(set_current_dialogue_box_coords, 1, c.left, 50, 100, 150);
        call(set_current_dialogue_background_colour, 1, 1, 2, 3, 128);
        draw_box(1);
        EXPECT_EQ(fills(), c.rects);
    }
    // These are still the commands of the last case, left 95, as the buffer is reset only at the
    // start of a pass. The frame is filled with colour 0, and the band with 1, 2, 3 and 128 packed
    // into 0x01020380; a sync follows each fill.
    EXPECT_EQ(gfx_.commands(), (std::vector<Command>{{0x06000000, 0x800E3C20},
                                                     {0x07020010, 0x000E3C68},
                                                     {0xFB000000, 0},
                                                     fill(93, 48, 102, 152),
                                                     {0xE7000000, 0},
                                                     {0xFB000000, 0x01020380},
                                                     fill(97, 52, 98, 148),
                                                     {0xE7000000, 0}}))
        << "a box narrower than 10 gets one frame rectangle";
}

TEST_F(DialogueBoxTest, FillRectanglesInsideTheFramebuffer) {
    const struct {
        int32_t x1, y1, x2, y2;
        // A negative coordinate anywhere, or a start at or past 320 or 240, drops the rectangle.
        // The far corner has no upper limit, but only 10 bits of it are kept: 1100 goes out as
        // 1100 - 1024 = 76, while 300 fits and stays.
        bool drawn;
    } cases[] = {{0, 0, 10, 10, true},     {-1, 0, 10, 10, false},   {0, -1, 10, 10, false},
                 {320, 0, 330, 10, false}, {0, 240, 10, 250, false}, {319, 239, 1100, 300, true},
                 {5, 5, -1, 10, false},    {5, 5, 10, -1, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x1 << ", " << c.y1 << " - " << c.x2 << ", " << c.y2);
        gfx_.reset();
        call(render_fill_rectangle, gfx_.cursor(), c.x1, c.y1, c.x2, c.y2);
        ASSERT_EQ(gfx_.commands().size(), c.drawn ? 1u : 0u);
        if (c.drawn) {
            EXPECT_EQ(gfx_.commands()[0],
                      fill(static_cast<uint32_t>(c.x1), static_cast<uint32_t>(c.y1),
                           static_cast<uint32_t>(c.x2) & 0x3FF, static_cast<uint32_t>(c.y2) & 0x3FF));
        }
    }
}

TEST_F(DialogueBoxTest, OpenBoxesButBoxZeroAreDrawnWithTheirOwnProjectionHooks) {
    constexpr uint32_t mtx = 0x80490000, vtx = 0x80490004;
    for (const int32_t n : {0, 2, 5}) {
        call(set_dialogue_font, n, 0);
        call(open_dialogue_box, n);
        add(n, 0, 0, "A", 0, 0, strings + 16 * static_cast<uint32_t>(n));
    }
    // Box 5 is still drawn after this call, but without the dialogue_ortho hook, which is then
    // expected for box 2 alone. Box 0 is open as well and has a line, yet it is skipped.
    call(clear_dialogue_box_open_flag, 5);
    EXPECT_NE(recomp::read_u16(rdram(), box(5) + db::flags) & db::flag_open, 0) << "the open bit stays";
    call(render_dialogue_boxes, gfx_.cursor(), mtx, vtx);
    EXPECT_EQ(glyph_rects().size(), 2u) << "boxes 2 and 5";
    EXPECT_EQ(log_.named("dialogue_ortho"),
              (std::vector<game_test::Call>{{"dialogue_ortho", {box(2), gfx_.cursor(), mtx, vtx}}}));
    EXPECT_EQ(log_.named("dialogue_open_stub").size(), 1u);

    // Only box 5 is left, which needs no projection of its own. The first frame without box 2
    // calls no close hook, the second calls it once and the third must not repeat it.
    call(dialogue_close, 2);
    call(render_dialogue_boxes, gfx_.cursor(), mtx, vtx);
    EXPECT_TRUE(log_.named("dialogue_close_stub").empty());
    call(render_dialogue_boxes, gfx_.cursor(), mtx, vtx);
    EXPECT_EQ(log_.named("dialogue_close_stub").size(), 1u) << "two frames after the last box with its own set-up";
    call(render_dialogue_boxes, gfx_.cursor(), mtx, vtx);
    EXPECT_EQ(log_.named("dialogue_close_stub").size(), 1u);
    EXPECT_EQ(log_.named("dialogue_open_stub").size(), 1u);
}

TEST_F(DialogueBoxTest, LineOffsetsAndRemoval) {
    call(set_current_dialogue_box_coords, 1, 0, 0, 80, 40); // 41 high: three 12-pixel lines
    call(set_dialogue_font, 1, 0);
    // Mode 0 takes the offsets as pixels. Mode 1 counts y in lines: 2 x 12 = 24. Mode 2 counts it
    // in boxfuls of whole lines: 41 / 12 gives 3 lines, so 2 x 36 = 72. x stays 3 in these three
    // modes, and mode 4 sets both to 0.
    const struct {
        int32_t mode;
        int16_t x, y;
    } cases[] = {{0, 3, 2}, {1, 3, 24}, {2, 3, 72}, {4, 0, 0}};
    const uint32_t line = add(1, 0, 0, "A");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        // Mode 4 clears the offsets first, so a value left by the preceding case can't satisfy the
        // checks.
        call(align_text_in_box, 1, line, 0, 0, 4);
        call(align_text_in_box, 1, line, 3, 2, c.mode);
        EXPECT_EQ(s16(line + ln::extra_x), c.x);
        EXPECT_EQ(s16(line + ln::extra_y), c.y);
    }
    const uint32_t other = add(2, 0, 0, "B");
    // Despite its name the call takes the line out of the box and frees its record, whose number
    // becomes 0xFF. The box number must match the line's own box; with box 1 given for a line of
    // box 2 nothing changes.
    call(move_dialogue_box_to_front, 1, other);
    EXPECT_EQ(line_texts(2), (std::vector<std::string>{"B"})) << "a line of another box is left alone";
    call(move_dialogue_box_to_front, 1, line);
    EXPECT_TRUE(line_texts(1).empty());
    EXPECT_EQ(u8(line + ln::number), 0xFF);
}

} // namespace
