// On-screen debug text: the display-list words of both passes for small queues,
// margins by framebuffer size, the queue's limits and the memory-pool tag report.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "format_support.h"
#include "recomp/abi.h"
#include "recomp/memory.h"
#include "recompiled_funcs.h"
#include "test_support/rdram_fixture.h"
#include "test_support/texture_assets.h"

namespace debug_text_test {

namespace {

using namespace game::data;
using Command = std::pair<uint32_t, uint32_t>;

// The word at list_word holds the address of the next free display-list command, which drawing
// moves forward. The commands written are therefore those between list_start and the address
// stored there.
constexpr uint32_t list_word = 0x802FFFF0;
constexpr uint32_t list_start = 0x80300000;
constexpr uint32_t format_address = 0x80201000;
// The three fonts' headers as the texture cache loaded them.
uint32_t font_headers[3];

// Glyph widths of the synthetic fonts: 'A' 5, 'B' 6, digits 4, other glyphs 3.
uint32_t glyph_width(uint8_t c) { return c == 'A' ? 5 : c == 'B' ? 6 : (c >= '0' && c <= '9') ? 4 : 3; }

class DebugTextTest : public test_support::RdramTest {
protected:
    DebugTextTest() {
        // The fonts are 2D textures 0 to 2 (IA8 glyph strips).
        test_support::TextureRomPlan fonts;
        for (const uint8_t width : {96, 64, 96}) {
            test_support::TexturePlan font;
            font.width = width, font.height = 10, font.format = game::records::texture_header::format_ia8;
            fonts.textures_2d.push_back(test_support::build_texture(font));
        }
        test_support::bring_up_textures(rdram(), ctx(), fonts);
        set_framebuffer(320, 240);
        game_test::put_string(rdram(), itoa_digits_lower, "0123456789abcdef");
        game_test::put_string(rdram(), itoa_digits_upper, "0123456789ABCDEF");
        // Each character has two bytes, its first and last texture column, in one of three 64-byte
        // tables starting at '!', '@' and '`'. 'A' (0x41) is entry 1 of the second table, at
        // offset 66, with columns 130 to 134, which makes it 5 wide. Starting a glyph at column 2
        // * c lets the expected commands be computed from the character.
        for (uint32_t c = 0x21; c <= 0x7F; ++c) {
            const uint32_t entry = debug_text_glyphs +
                                   64 * (c < 0x40   ? 0
                                         : c < 0x60 ? 1
                                                    : 2) +
                                   2 * (c - (c < 0x40   ? 0x21
                                             : c < 0x60 ? 0x40
                                                        : 0x60));
            const uint32_t first = 2 * c;
            recomp::write_u8(rdram(), entry, static_cast<uint8_t>(first));
            recomp::write_u8(rdram(), entry + 1,
                             static_cast<uint8_t>(first + glyph_width(static_cast<uint8_t>(c)) - 1));
        }
        // Must come after the textures are up, since it fetches the fonts from the texture cache.
        // The header addresses are then kept so that font_load can work out the expected image
        // addresses.
        call(debug_text_init);
        for (uint32_t font = 0; font < 3; ++font) {
            font_headers[font] = memory_.read_u32(debug_text_fonts + 4 * font);
        }
        restart_list();
    }

    // The current framebuffer slot's size, as the video code keeps it.
    void set_framebuffer(uint32_t width, uint32_t height) {
        // Widths and heights are arrays of words indexed by the current slot. Choosing slot 1 and
        // writing at offset 4 means code that ignored the slot would read the wrong size.
        memory_.write_u32(fb_current_slot, 1);
        memory_.write_u32(fb_widths + 4, width);
        memory_.write_u32(fb_heights + 4, height);
    }

    void restart_list() { recomp::write_u32(rdram(), list_word, list_start); }

    template <typename... Args> int32_t print(const std::string& format, Args... args) {
        game_test::put_string(rdram(), format_address, format);
        return call<int32_t>(render_printf, format_address, args...);
    }

    std::vector<Command> commands() const {
        std::vector<Command> out;
        for (uint32_t at = list_start; at < recomp::read_u32(rdram(), list_word); at += 8) {
            out.emplace_back(recomp::read_u32(rdram(), at), recomp::read_u32(rdram(), at + 4));
        }
        return out;
    }

    // Rewinds the list first, so the result holds the commands of this draw alone. The routine is
    // given the address of the list word, not of the list, because it has to store the advanced
    // position back. Drawing also empties the text queue.
    std::vector<Command> draw() {
        restart_list();
        call(debug_text_print, list_word);
        return commands();
    }

    uint32_t write_address() const { return recomp::read_u32(rdram(), debug_text_write); }
};

// A fill rectangle with its lower right corner in the first word and its upper left in the second.
// Coordinates are in quarter pixels, so the shift by 14 is a multiplication by 4 plus a shift by
// 12. Boxes reach 2 pixels past the text on the left and right.
Command box(uint32_t left, uint32_t top, uint32_t right, uint32_t bottom) {
    return {0xF6000000u | right << 14 | bottom << 2, left << 14 | top << 2};
}
Command rect(uint32_t x, uint32_t y, uint32_t w) {
    return {0xE4000000u | (x + w) << 14 | (y + 10) << 2, x << 14 | y << 2};
}
const Command box_combine{0xFCFFFFFFu, 0xFFFDF6FBu};
const Command glyph_combine{0xFCFFFFFFu, 0xFFFEF379u};

// Commands sent before any text, even for an empty queue. The scissor is in quarter pixels: 320 by
// 240 gives 1280 << 12 | 960. The colour image command stores the width minus one.
std::vector<Command> frame_start(uint32_t width, uint32_t height) {
    return {{0xFF100000u | (width - 1), 0x01000000u},
            {0xFE000000u, 0x02000000u},
            {0x06000000u, 0x800DEAA0u},
            {0xED000000u, (width * 4) << 12 | (height * 4)},
            {0x06000000u, 0x800E3548u}};
}

// Texels start 32 bytes after the header, and the list needs their physical address, hence the
// subtraction. The sizes do not come from the synthetic header: font 1 loads 0x553 + 1 = 1364
// 16-bit units, which is 248 x 11 one-byte texels, and the other fonts load 0x41F + 1 = 1056,
// which is 192 x 11.
std::vector<Command> font_load(int font) {
    const bool wide = font == 1;
    return {{0xFD700000u, font_headers[font] + 32 - 0x80000000u},
            {0xF5700000u, 0x07080200u},
            {0xE6000000u, 0},
            {0xF3000000u, wide ? 0x07553043u : 0x0741F056u},
            {0xE7000000u, 0},
            {wide ? 0xF5683E00u : 0xF5683000u, 0x00080200u},
            {0xF2000000u, wide ? 0x003DC028u : 0x002FC028u}};
}

// The texture s coordinate has 5 fraction bits and sits in the upper half of its word, so column 2
// * c is shifted by 16 + 5 = 21. The steps of 0x0400 are 1.0, one texel per pixel.
std::vector<Command> glyph(uint8_t c, uint32_t x, uint32_t y) {
    return {glyph_combine, rect(x, y, glyph_width(c)), {0xB3000000u, (2u * c) << 21}, {0xB2000000u, 0x04000400u}};
}

std::vector<Command> join(std::initializer_list<std::vector<Command>> parts) {
    std::vector<Command> out;
    for (const auto& p : parts) {
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

TEST_F(DebugTextTest, TheFontsAreTextures0To2OfTheTextureCache) {
    for (int32_t font = 0; font < 3; ++font) {
        SCOPED_TRACE("font " + std::to_string(font));
        EXPECT_NE(font_headers[font], 0u);
        EXPECT_EQ(font_headers[font], call<uint32_t>(get_cached_texture_by_slot, font));
        EXPECT_EQ(call<int32_t>(tex_cache_asset_id, font), font);
    }
}

TEST_F(DebugTextTest, EmptyQueueDrawsOnlyTheFrameSetUp) {
    EXPECT_EQ(draw(), frame_start(320, 240));
    EXPECT_EQ(write_address(), debug_text_queue);
}

// The queue grows by 3 bytes, two letters and a terminator. The box runs from 16 - 2 to 16 + 5 + 6
// + 2 = 29, and the whole box pass comes before the first font load.
TEST_F(DebugTextTest, LineOfTwoLettersDrawsOneBoxAndTwoGlyphs) {
    EXPECT_EQ(print("AB"), 0);
    EXPECT_EQ(write_address(), debug_text_queue + 3);
    const auto expected = join({frame_start(320, 240),
                                {box_combine, box(14, 16, 27 + 2, 26)},
                                font_load(1),
                                glyph('A', 16, 16),
                                glyph('B', 21, 16)});
    EXPECT_EQ(draw(), expected);
    EXPECT_EQ(write_address(), debug_text_queue);
}

// A font is loaded again whenever the next glyph needs a different one, so the digits cause a
// switch to font 0 and back. The digits are drawn 4 wide but placed 7 apart, which puts 'B' at 16
// + 5 + 14 = 35.
TEST_F(DebugTextTest, DigitsAdvanceInFixedCells) {
    print("A%dB", 12);
    // 'A' 5 pixels, each digit 7, 'B' by its width; both passes start at (16, 16).
    const auto expected = join({frame_start(320, 240),
                                {box_combine, box(14, 16, 16 + 5 + 14 + 6 + 2, 26)},
                                font_load(1),
                                glyph('A', 16, 16),
                                font_load(0),
                                glyph('1', 21, 16),
                                glyph('2', 28, 16),
                                font_load(1),
                                glyph('B', 35, 16)});
    EXPECT_EQ(draw(), expected);
}

TEST_F(DebugTextTest, NewlinesAndPositionsCloseBoxes) {
    print("A\nB");
    // A newline moves down 11 pixels and returns to the left margin, while a position is absolute,
    // and y = 300 is kept although the framebuffer is 240 high. All three letters share font 1, so
    // one load is enough.
    call(set_render_printf_position, 100, 300);
    print("A");
    const auto expected =
        join({frame_start(320, 240),
              {box_combine, box(14, 16, 23, 26), box_combine, box(14, 27, 24, 37), box_combine, box(98, 300, 107, 310)},
              font_load(1),
              glyph('A', 16, 16),
              glyph('B', 16, 27),
              glyph('A', 100, 300)});
    EXPECT_EQ(draw(), expected);
}

TEST_F(DebugTextTest, ColourEntriesGoToTheirPass) {
    // The background colour is sent in the box pass and the text colour in the glyph pass. A space
    // is 6 wide and widens the box, but it draws no glyph and so loads no font.
    call(set_render_printf_background_colour, 0, 0, 0, 128);
    call(set_render_printf_colour, 0x11, 0x22, 0x33, 0xFF);
    print(" ");
    const auto expected = join({frame_start(320, 240),
                                {{0xFA000000u, 0x00000080u}, box_combine, box(14, 16, 16 + 6 + 2, 26)},
                                {{0xFB000000u, 0x112233FFu}}});
    EXPECT_EQ(draw(), expected);
}

TEST_F(DebugTextTest, OriginFollowsTheFramebuffer) {
    set_framebuffer(640, 480);
    print("A");
    const auto expected =
        join({frame_start(640, 480), {box_combine, box(30, 32, 39, 42)}, font_load(1), glyph('A', 32, 32)});
    EXPECT_EQ(draw(), expected);
    EXPECT_EQ(recomp::read_s32(rdram(), debug_text_left_margin), 32);
    EXPECT_EQ(recomp::read_s32(rdram(), debug_text_top_margin), 32);
}

TEST_F(DebugTextTest, LongLinesWrapBeforeTheRightMargin) {
    // 'A' is 5 wide: x runs 16, 21, ... and passes 304 (320 - 16) on the 58th letter.
    print(std::string(58, 'A'));
    const auto cmds = draw();
    // Index 6 is the first box: five frame commands come before it, then its combine mode. The
    // last letter starts at 16 + 57 * 5 = 301, and the box ends at 306 + 2.
    EXPECT_EQ(cmds[6], box(14, 16, 16 + 58 * 5 + 2, 26));
    EXPECT_EQ(cmds.back(), glyph('A', 16 + 57 * 5, 16).back());
}

TEST_F(DebugTextTest, FullQueueRefusesText) {
    // The limit is tested before the text is added. At 2049 bytes the call is refused and the
    // position stays, while at 2048 it is accepted and moves on to 2051 with its terminator.
    recomp::write_u32(rdram(), debug_text_write, debug_text_queue + 2049);
    EXPECT_EQ(print("A"), -1);
    EXPECT_EQ(write_address(), debug_text_queue + 2049);
    recomp::write_u32(rdram(), debug_text_write, debug_text_queue + 2048);
    EXPECT_EQ(print(""), 0); // an empty result queues nothing
    EXPECT_EQ(write_address(), debug_text_queue + 2048);
    EXPECT_EQ(print("AB"), 0);
    EXPECT_EQ(write_address(), debug_text_queue + 2051);
}

TEST_F(DebugTextTest, TextLongerThanTheRoomStopsAtTheQueueEnd) {
    recomp::write_u32(rdram(), debug_text_write, debug_text_queue + 2000);
    EXPECT_EQ(print("%400d", 1), 0);
    // The 400 characters do not fit in what is left after 2000 bytes, so the text is cut and the
    // queue's last byte becomes the terminator. The draw below needs that zero to find the end of
    // the entry.
    const uint32_t queue_end = debug_text_queue + debug_text_queue_size;
    EXPECT_EQ(write_address(), queue_end);
    EXPECT_EQ(recomp::read_u8(rdram(), queue_end - 1), 0);
    // Entries that no longer fit are dropped rather than written over the word.
    call(set_render_printf_colour, 1, 2, 3, 4);
    EXPECT_EQ(write_address(), queue_end);
    draw();
    EXPECT_EQ(write_address(), debug_text_queue);
}

TEST_F(DebugTextTest, WidthMeasuresGlyphsAndSpaces) {
    game_test::put_string(rdram(), format_address, "AB %d\n");
    // The width is that of the formatted text "AB 7": 5 + 6, a space of 6, and 4 for the digit,
    // which counts by its glyph and not by the 7-pixel cell used when drawing. The newline adds
    // nothing. Font 0 remains recorded as loaded because the digit came last.
    EXPECT_EQ(call<int32_t>(debug_text_width, format_address, 7), 5 + 6 + 6 + 4);
    EXPECT_EQ(recomp::read_s32(rdram(), debug_text_loaded_font), 0);
    call(debug_text_reset);
    EXPECT_EQ(write_address(), debug_text_queue);
}

// On a pool of its own, without the fonts' blocks.
class DebugTextTagReportTest : public test_support::RdramTest {
protected:
    // The formatter takes its digits from console memory, so both digit strings have to be in
    // place before a number is printed. The pool is set up before the text module, leaving it
    // empty of tagged blocks for the count.
    DebugTextTagReportTest() {
        game_test::put_string(rdram(), itoa_digits_lower, "0123456789abcdef");
        game_test::put_string(rdram(), itoa_digits_upper, "0123456789ABCDEF");
        call(mempool_init_main);
        call(debug_text_init);
    }
    uint32_t write_address() const { return recomp::read_u32(rdram(), debug_text_write); }
};

TEST_F(DebugTextTagReportTest, MempoolTagReportQueuesOneLinePerTag) {
    call<uint32_t>(mempool_alloc_safe, 16, 0xFF0000FFu);
    call<uint32_t>(mempool_alloc_safe, 16, 0xFF0000FFu);
    call<uint32_t>(mempool_alloc_safe, 16, 0xFF7F7FFFu);
    // The nine formats lie one after another, each padded to a multiple of 4: "a%d" takes 4 bytes
    // with its terminator and "bb%d" takes 8. Their different lengths reveal a walk that steps by
    // a fixed size.
    uint32_t at = mempool_tag_formats;
    for (int i = 0; i < 9; ++i) {
        const std::string text = std::string(1 + static_cast<size_t>(i), static_cast<char>('a' + i)) + "%d";
        game_test::put_string(rdram(), at, text);
        at += static_cast<uint32_t>(text.size() + 1 + 3) & ~3u;
    }
    call(mempool_print_tags_screen);
    std::string queued = game_test::get_string(rdram(), debug_text_queue, write_address() - debug_text_queue);
    std::string expected = std::string("\x85\0\0\0\x80\0", 6);
    for (int i = 0; i < 9; ++i) {
        // Two blocks carry the first tag and one the ninth, so the other seven lines must count 0.
        // Codes 0x84 and 0x83 surround the number in the queue. The terminator is built as a
        // one-character string because a plain "\0" literal would append nothing.
        const char count = i == 0 ? '2' : i == 8 ? '1' : '0';
        expected += std::string(1 + static_cast<size_t>(i), static_cast<char>('a' + i)) + "\x84" + count + "\x83" +
                    std::string(1, '\0');
    }
    EXPECT_EQ(queued, expected);
}

} // namespace

} // namespace debug_text_test
