// Fonts: loading and releasing a font's textures, measuring, and the commands that
// draw a string in the full-screen box and in a dialogue box (alignment, glyph
// clipping, control characters, kerning, the box's scissor and bottom), with the
// fonts and glyph textures that cannot be drawn.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "recomp/memory.h"
#include "recompiled_funcs.h"
#include "text_fixture.h"

namespace {

using namespace text_test;
namespace fnt = game::records::font;
namespace th = game::records::texture_header;

// Runs the game's font and text routines on the fixture's emulated memory and checks what they
// leave there: font and box records, and the graphics commands captured in gfx_. Most tests first
// pick a font for box 0 with set_text_font, since that box starts with none, and then draw or
// measure. Glyph positions come back from the captured rectangles in quarter pixels, so a pen at x
// and a glyph offset of 1 read as 4 * (x + 1). Kerning and the captured list outlast a call, so
// loops over cases set or reset them before each string.
class FontTest : public TextTest {
protected:
    uint32_t texture(int32_t n, uint32_t k) const { return recomp::read_u32(rdram(), font(n) + fnt::textures + 4 * k); }
    // Rebuilds the command expected for a texture's own command list. The count goes in twice, as
    // a number in bits 16 to 23 and as a length of 8 bytes per command in the low half: 2 commands
    // give 0x07020010. Adding 0x80000000 wraps in 32 bits and turns a 0x80... address into the
    // physical one.
    Command load_list(uint32_t header) const {
        const uint32_t count = recomp::read_u16(rdram(), header + th::list_count);
        return {0x07000000 | (count & 0xFF) << 16 | (count & 0x1FFF) << 3,
                recomp::read_u32(rdram(), header + th::list) + 0x80000000u};
    }
    void draw(int32_t x, int32_t y, const std::string& s, uint32_t flags = 0) {
        call(draw_text, gfx_.cursor(), x, y, text(s), flags);
    }
};

TEST_F(FontTest, LoadFontsLoadsTheFirstTwoFontsAndSetsUpTheBoxes) {
    EXPECT_EQ(recomp::read_s32(rdram(), game::data::font_count), 2);
    EXPECT_EQ(u8(font(0) + fnt::load_count), 1);
    EXPECT_EQ(u8(font(1) + fnt::load_count), 1);
    EXPECT_NE(texture(0, 0), 0u);
    EXPECT_NE(texture(0, 1), 0u);
    EXPECT_EQ(texture(1, 0), texture(0, 0)) << "font 1 shares texture 0";
    EXPECT_EQ(texture(1, 1), 0u);
    EXPECT_EQ(recomp::read_u32(rdram(), game::data::dialogue_lines), box(0) + 0x140);
    for (int32_t n = 0; n < 8; ++n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(s16(box(n) + db::right), 319);
        EXPECT_EQ(s16(box(n) + db::height), 240);
        EXPECT_EQ(recomp::read_u32(rdram(), box(n) + db::text_colour), 0xFFFFFF00u);
        // 0xFF stands for no font, so nothing can be drawn in a box until one is set.
        EXPECT_EQ(u8(box(n) + db::font), 0xFF);
        EXPECT_EQ(recomp::read_u16(rdram(), box(n) + db::flags), n == 0 ? 0 : 0x4000);
    }
    // The line records are 32 bytes apart, and a number of 0xFF is what each of the 64 holds after
    // setup.
    for (uint32_t k = 0; k < 64; ++k) {
        EXPECT_EQ(u8(recomp::read_u32(rdram(), game::data::dialogue_lines) + 32 * k + ln::number), 0xFF);
    }
}

TEST_F(FontTest, TexturesStayWhileAnyUserIsLeft) {
    const uint32_t first = texture(0, 1);
    // The fixture already holds one use of font 0, so this makes two. Only the font's own count
    // rises; the texture keeps a single reference, because the font takes its textures once
    // however many users it has. The first unload therefore changes no pointer, and the second
    // clears them.
    call(load_font, 0);
    EXPECT_EQ(u8(first + th::ref_count), 1) << "a second user loads nothing more";
    call(unload_font, 0);
    EXPECT_EQ(texture(0, 1), first);
    EXPECT_EQ(u8(first + th::ref_count), 1);
    call(unload_font, 0);
    EXPECT_EQ(texture(0, 0), 0u);
    EXPECT_EQ(texture(0, 1), 0u);
    EXPECT_EQ(u8(font(0) + fnt::load_count), 0);
    call(unload_font, 0);
    EXPECT_EQ(u8(font(0) + fnt::load_count), 0) << "an unloaded font stays at 0 users";
    call(load_font, 2);
    call(load_font, -1);
    call(set_text_font, 2);
    EXPECT_EQ(u8(box(0) + db::font), 0xFF) << "font numbers past the table are ignored";
}

TEST_F(FontTest, LoadedGlyphTextures) {
    const struct {
        int32_t font;
        int32_t ch;
        uint32_t expected;
    } cases[] = {{0, 'A', texture(0, 0)},
                 {0, 'B', texture(0, 1)},
                 {0, 'Z', 0},
                 {0, 0x1F, 0},
                 {0, 0x80, 0},
                 {1, 'A', 0},
                 {2, 'A', 0},
                 {-1, 'A', 0}};
    // The expected addresses were read when the table was built, while font 0 was loaded.
    // Characters outside the font, glyphs without a texture and bad font numbers must all give 0.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.font << " " << c.ch);
        EXPECT_EQ(call<uint32_t>(get_loaded_font, c.font, c.ch), c.expected);
    }
    call(unload_font, 0);
    EXPECT_EQ(call<uint32_t>(get_loaded_font, 0, 'A'), 0u) << "an unloaded font has no glyph textures";
}

// Unkerned in font 0, A is 8 wide, B 6 and a space 4. Kerning takes 1 from each step, so "A B"
// falls from 18 to 7 + 3 + 5 = 15. A tab runs to the next multiple of 16: from x 5 it adds 11. A
// newline and 0x90 measure like a space, and Z, which has no glyph, adds nothing. Font -1 gives
// the same width as font 0, the one set for box 0.
TEST_F(FontTest, TextWidths) {
    call(set_text_font, 0);
    const struct {
        const char* s;
        int32_t x;
        int32_t font;
        bool kerned;
        int32_t width;
    } cases[] = {
        {"AB", 0, 0, false, 14},   {"AB", 0, 0, true, 12},   {"A B", 0, 0, false, 18}, {"A B", 0, 0, true, 15},
        {"A\tB", 0, 0, false, 22}, {"A\tB", 0, 0, true, 20}, {"\t", 5, 0, false, 11},  {"A\nB", 0, 0, false, 18},
        {"Z", 0, 0, false, 0},     {"\x90", 0, 0, false, 4}, {"AB", 0, -1, false, 14}, {"AA", 0, 1, false, 20},
        {"\tA", 0, 1, false, 14},  {"\t", 3, 1, true, 3},    {"AB", 0, 2, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << '"' << c.s << "\" from " << c.x << " in font " << c.font
                                        << (c.kerned ? " kerned" : ""));
        call(set_kerning, c.kerned ? 1 : 0);
        EXPECT_EQ(call<int32_t>(get_text_width, text(c.s), c.x, c.font), c.width);
    }
    // A null string address measures 0 instead of being read.
    EXPECT_EQ(call<int32_t>(get_text_width, 0u, 0, 0), 0);
}

TEST_F(FontTest, CentredTextInTheFullScreenBox) {
    call(set_text_font, 0);
    // The value -0x8000 for x and y, with flags 0x4 and 0x8, centres the string both ways. A then
    // covers x 153 to 161, which is 612 to 644 in quarter pixels, and B starts at 153 + 8 + 1 =
    // 162, or 648.
    draw(-0x8000, -0x8000, "AB", 0x4 | 0x8);
    // Centre (160, 120), 14 wide and 12 high: the pen starts at (153, 114).
    const std::vector<Command> expected_start = {{0x06000000, 0x800E3C20},
                                                 {0xFA000000, 0xFFFFFFFF},
                                                 {0xFB000000, 0xFFFFFF00},
                                                 {0x07020010, 0x000E3C58},
                                                 {0xE7000000, 0},
                                                 load_list(texture(0, 0)),
                                                 {0xE4000000 | 644 << 12 | 488, 612 << 12 | 456},
                                                 {0xB3000000, 32 << 16 | 64},
                                                 {0xB2000000, 0x04000400},
                                                 load_list(texture(0, 1)),
                                                 {0xE4000000 | 672 << 12 | 496, 648 << 12 | 464},
                                                 {0xB3000000, 0},
                                                 {0xB2000000, 0x04000400},
                                                 {0xE7000000, 0}};
    const auto list = gfx_.commands();
    ASSERT_GT(list.size(), expected_start.size());
    // Only the start is compared in full, as more commands follow the last glyph; the size
    // assertion above keeps the iterator inside the list.
    EXPECT_EQ(std::vector<Command>(list.begin(), list.begin() + expected_start.size()), expected_start);
    EXPECT_EQ(list.back(), (Command{0xE7000000, 0}));
    EXPECT_TRUE(with_opcode(0xED).empty()) << "box 0 keeps the viewport's scissor";
    EXPECT_EQ(s16(box(0) + db::cursor_x), 167);
    EXPECT_EQ(s16(box(0) + db::cursor_y), 114);
}

TEST_F(FontTest, OneTextureLoadPerRunOfGlyphs) {
    call(set_text_font, 0);
    // A and C lie on texture 0 and B on texture 1. Only the change before B needs another load, so
    // four glyphs take two texture loads.
    draw(0, 0, "ACAB");
    EXPECT_EQ(with_opcode(0x07).size(), 1u + 2u) << "the glyph render mode, then textures 0 and 1";
    EXPECT_EQ(glyph_rects().size(), 4u);
}

TEST_F(FontTest, WhereTheCharacterAfterAControlCodeGoes) {
    call(set_text_font, 0);
    // B has x offset 1 and y offset 2; A is 8 wide, a space 4, a tab 16, a line 12.
    const struct {
        // The 0x90 case is written as two literals because a hex escape takes every hex digit
        // after it and would swallow the B.
        const char* s;
        uint32_t ulx, uly;
    } cases[] = {{"A\nB", 4, 56},
                 {"A\vB", 36, 56},
                 {"A\rB", 4, 8},
                 {"A\tB", 68, 8},
                 {"A B", 52, 8},
                 {"A\x90"
                  "B",
                  52, 8},
                 {"AZB", 36, 8}};
    // The second rectangle shows where the pen went. After a space B lands at 4 * (8 + 4 + 1) =
    // 52, and after a newline at y 4 * (12 + 2) = 56. A vertical tab goes down a line but keeps x,
    // a carriage return does the reverse, and Z moves nothing.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.s)));
        gfx_.reset();
        draw(0, 0, c.s);
        const auto rects = glyph_rects();
        ASSERT_EQ(rects.size(), 2u);
        EXPECT_EQ(rects[1].ulx, c.ulx);
        EXPECT_EQ(rects[1].uly, c.uly);
    }
}

TEST_F(FontTest, KerningNarrowsEveryGlyphAdvance) {
    call(set_text_font, 0);
    call(set_kerning, 1);
    draw(0, 0, "AB A");
    const auto rects = glyph_rects();
    ASSERT_EQ(rects.size(), 3u);
    EXPECT_EQ(rects[1].ulx, 4u * (7 + 1));
    // The drawn space moves the pen by 4 even with kerning on, while get_text_width counts it as
    // 3, so measured and drawn widths differ by 1 for each space.
    EXPECT_EQ(rects[2].ulx, 4u * (7 + 5 + 4)) << "a space keeps its advance when drawn";
}

TEST_F(FontTest, TabInAFontWithoutTabWidthMovesLikeASpace) {
    call(set_text_font, 0);
    // With no tab width there is no stop to run to, so the tab must fall back to the space's 4
    // pixels, both drawn and measured: 4 + 8 = 12.
    recomp::write_u16(rdram(), font(0) + fnt::tab_width, 0);
    draw(0, 0, "\tA");
    ASSERT_EQ(glyph_rects().size(), 1u);
    EXPECT_EQ(glyph_rects()[0].ulx, 4u * 4);
    EXPECT_EQ(call<int32_t>(get_text_width, text("\tA"), 0, 0), 12);
}

TEST_F(FontTest, GlyphsCutAtTheScreenEdge) {
    call(set_text_font, 0);
    // Only the left and top edges are pulled to 0. The texture start has to move with them, or the
    // visible part of the glyph would show the wrong texels.
    draw(-3, -2, "A");
    ASSERT_EQ(glyph_rects().size(), 1u);
    // A spans -12 to 20 across and -8 to 24 down in quarter pixels; the texture start
    // moves by 8 per quarter pixel cut.
    EXPECT_EQ(glyph_rects()[0], (Rect{0, 0, 20, 24, 32 + 96, 64 + 64}));
}

TEST_F(FontTest, DrawingStopsBelowTheBoxBottom) {
    call(set_text_font, 0);
    // The lines start at y 220, 232 and 244. The box is 240 high, so the third is not drawn, but
    // the cursor has already moved to it.
    draw(0, 220, "A\nA\nA");
    EXPECT_EQ(glyph_rects().size(), 2u);
    EXPECT_EQ(s16(box(0) + db::cursor_y), 244);
}

TEST_F(FontTest, TextBackgroundFill) {
    call(set_text_font, 0);
    call(set_text_background_colour, 10, 20, 30, 40);
    draw(10, 20, "AB");
    const auto list = gfx_.commands();
    ASSERT_GT(list.size(), 5u);
    EXPECT_EQ(list[1], (Command{0xFB000000, 0x0A141E28}));
    EXPECT_EQ(list[2], (Command{0x07020010, 0x000E3C68}));
    // The fill covers the measured text with inclusive corners: x 10 to 10 + 14 - 1 = 23 and y 20
    // to 20 + 12 - 1 = 31.
    EXPECT_EQ(list[3], (Command{0xF6000000 | 23 << 14 | 31 << 2, 10 << 14 | 20 << 2}));
    EXPECT_EQ(list[4], (Command{0xE7000000, 0}));
}

TEST_F(FontTest, DialogueBoxScissorFollowsTheScale) {
    call(set_dialogue_font, 3, 0);
    const struct {
        float scale;
        uint32_t top, bottom;
    } cases[] = {{1.0f, 39, 139}, {0.5f, 64, 114}};
    // The scissor shrinks vertically around row 89: 39 and 139 lie 50 rows from it, 64 and 114 lie
    // 25. Its left and right edges and the glyph's own position do not follow the scale.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scale);
        gfx_.reset();
        call(set_current_dialogue_box_coords, 3, 20, 40, 120, 139);
        call(render_text_string, gfx_.cursor(), box(3), text("A"), 0u, c.scale);
        const auto scissors = with_opcode(0xED);
        ASSERT_EQ(scissors.size(), 2u);
        EXPECT_EQ(scissors[0], (Command{0xED000000 | 80 << 12 | 4 * c.top, 480 << 12 | 4 * c.bottom}));
        EXPECT_EQ(scissors[1], (Command{0xED000000, 1280 << 12 | 960})) << "the viewport's scissor comes back";
        ASSERT_EQ(glyph_rects().size(), 1u);
        EXPECT_EQ(glyph_rects()[0].ulx, 4u * 20);
        EXPECT_EQ(glyph_rects()[0].uly, 4u * 40);
    }
}

TEST_F(FontTest, FontsThatCannotBeDrawnDrawNoGlyph) {
    draw(0, 0, "AB");
    EXPECT_TRUE(gfx_.commands().empty()) << "box 0 has no font yet";
    call(set_text_font, 1);
    draw(0, 0, "AA");
    EXPECT_TRUE(glyph_rects().empty()) << "font 1's A has no texture";
    EXPECT_EQ(s16(box(0) + db::cursor_x), 20);
    // The number is written straight into the record because set_text_font ignores fonts past the
    // table.
    recomp::write_u8(rdram(), box(0) + db::font, 7);
    gfx_.reset();
    draw(0, 0, "A", 0x1);
    EXPECT_TRUE(gfx_.commands().empty()) << "a font past the table";
}

} // namespace
