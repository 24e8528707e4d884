// Texture frames drawn as screen rectangles (whole-pixel and scaled, mirrored,
// clipped at the top and left, dropped off screen) and the full-screen images.
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "recomp/abi.h"
#include "recomp/memory.h"
#include "recompiled_funcs.h"
#include "screen_fixture.h"
#include "test_support/game_rom.h"

namespace {

using namespace screen_test;
using namespace game::data;

// Checks the display lists written for texture rectangles and full-screen images by comparing
// command words, not pixels. The rectangle tests put a frame list at this shared address, reset
// the capture, call the drawing routine with the capture's cursor and read the commands back.
// Rectangle corners are in quarter pixels, texture starts in 10.5 (32 per texel) and scaled steps
// in 5.10 (1024 is one texel per pixel). The image loading tests at the end build a small ROM
// instead and look at the returned bytes, the pool count and the logged message.
constexpr uint32_t frames = 0x804B0000;

class TexrectTest : public ScreenTest {
protected:
    // A frame list of textures at offsets, ended by a 0 texture.
    void frame_list(const std::vector<std::array<uint32_t, 3>>& entries) {
        // An entry takes 8 bytes: the texture address, then two 16-bit offsets. The casts keep the
        // low half, so -16 is stored as 0xFFF0.
        uint32_t at = frames;
        for (const auto& [texture, x, y] : entries) {
            recomp::write_u32(rdram(), at, texture);
            recomp::write_u16(rdram(), at + 4, static_cast<uint16_t>(x));
            recomp::write_u16(rdram(), at + 6, static_cast<uint16_t>(y));
            at += 8;
        }
        // Lists of different lengths reuse the same address, so the end has to be written each
        // time or entries of a longer, earlier list would follow.
        recomp::write_u32(rdram(), at, 0);
    }
    // Draws whatever list is at the shared address, so frame_list must run first. The reset lets
    // one test call this repeatedly and still index each result from 0.
    std::vector<Command> scaled(float x, float y, float sx, float sy, uint32_t colour, uint32_t flags) {
        gfx_.reset();
        call(texrect_draw_scaled, gfx_.cursor(), frames, x, y, sx, sy, colour, flags);
        return commands();
    }
};

// A clipped edge moves to 0 and the texture start moves on by the hidden texels. At x = -4 the
// right edge is (-4 + 16) x 4 = 48 and the start is 4 x 32 = 128.
TEST_F(TexrectTest, WholePixelFramesClipAtTopAndLeft) {
    const uint32_t tex = texture(0, 16, 16);
    const struct {
        int32_t x, y;
        Command rect, start;
    } cases[] = {
        {-4, 10, tex_rect(0, 40, 48, 104), texel_start(128, 0)},
        {10, -2, tex_rect(40, 0, 104, 56), texel_start(0, 64)},
        {300, 230, tex_rect(1200, 920, 1264, 984), texel_start(0, 0)}, // right and bottom left to the scissor
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.x << ", " << c.y);
        frame_list({{tex, 0, 0}});
        gfx_.reset();
        call(texrect_draw, gfx_.cursor(), frames, c.x, c.y, 0x111u, 0x22u, 0x33u, 0x44u);
        EXPECT_EQ(commands(), (std::vector<Command>{call_list(texrect_list), prim_colour(0x11223344), load(0), c.rect,
                                                    c.start, one_texel_per_pixel, pipe_sync, prim_colour(0xFFFFFFFF)}));
    }
}

TEST_F(TexrectTest, FramesWhollyLeftOrAboveAreDropped) {
    const uint32_t tex = texture(0, 16, 16);
    const uint32_t minus16 = static_cast<uint32_t>(-16);
    // The first two frames end exactly at 0, since -16 + 16 = 0, which already counts as off
    // screen. The third shows that a dropped frame does not end the walk through the list.
    frame_list({{tex, minus16, 0}, {tex, 0, minus16}, {tex, 5, 6}});
    gfx_.reset();
    call(texrect_draw, gfx_.cursor(), frames, 0, 0, 0u, 0u, 0u, 0xFFu);
    const std::vector<Command> out = commands();
    // Two commands of setup, four for the one surviving frame and two that restore the colour.
    // Index 3 is therefore its rectangle, right after its load.
    ASSERT_EQ(out.size(), 2u + 4u + 2u);
    EXPECT_EQ(out[3], tex_rect(20, 24, 84, 88));
}

// At scale 2 the 16 texels cover 32 pixels, or 128 quarter pixels, and a step of 480 crosses 15
// texels over that width. A mirrored frame extends left or up from its position: x = 60 gives a
// right edge of 240 and a left edge of 240 - 128 = 112. It starts at texel 15, which is 15 x 32 =
// 480, and steps backwards.
TEST_F(TexrectTest, ScaledFramesPlaceMirrorAndClip) {
    const uint32_t tex = texture(0, 16, 16);
    const struct {
        const char* name;
        float x, y;
        uint32_t flags;
        Command rect, start, steps;
    } cases[] = {
        {"scaled", 10.0f, 10.0f, 0, tex_rect(40, 40, 168, 168), texel_start(0, 0), texel_steps(480, 480)},
        {"mirrored across", 60.0f, 10.0f, 0x1000, tex_rect(112, 40, 240, 168), texel_start(480, 0),
         texel_steps(-480, 480)},
        {"mirrored down", 10.0f, 60.0f, 0x2000, tex_rect(40, 112, 168, 240), texel_start(0, 480),
         texel_steps(480, -480)},
        // 8 quarter pixels off the left: (8 x 480) >> 7 = 30 in 10.5.
        {"off the left", -2.0f, 10.0f, 0, tex_rect(0, 40, 120, 168), texel_start(30, 0), texel_steps(480, 480)},
        // Mirrored, the skipped part counts back from the last texel (the step is negative).
        {"mirrored off the left", 30.0f, 10.0f, 0x1000, tex_rect(0, 40, 120, 168), texel_start(450, 0),
         texel_steps(-480, 480)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        frame_list({{tex, 0, 0}});
        const std::vector<Command> out = scaled(c.x, c.y, 2.0f, 2.0f, 0x102030FFu, c.flags);
        // Setup here is three commands, one more than for whole-pixel drawing, because a render
        // mode list is called as well.
        ASSERT_EQ(out.size(), 3u + 4u + 2u);
        EXPECT_EQ(out[3], load(0));
        EXPECT_EQ(out[4], c.rect);
        EXPECT_EQ(out[5], c.start);
        EXPECT_EQ(out[6], c.steps);
    }
}

// Offsets are scaled before they are added: 100 + 4 x 1.5 = 106, or 424 in quarter pixels, and the
// width is 8 x 1.5 = 12 pixels. Mirrored, the offset is subtracted, so the right edge is 94 x 4 =
// 376 and the left edge 376 - 48 = 328.
TEST_F(TexrectTest, ScaledOffsetsFollowTheScaleAndMirror) {
    const uint32_t tex = texture(0, 8, 4);
    frame_list({{tex, 4, 2}});
    EXPECT_EQ(scaled(100.0f, 50.0f, 1.5f, 0.5f, 0xFFu, 0)[4], tex_rect(424, 204, 472, 212));
    EXPECT_EQ(scaled(100.0f, 50.0f, 1.5f, 0.5f, 0xFFu, 0x1000)[4], tex_rect(328, 204, 376, 212));
}

// Each position sits exactly on the limit: a left edge at 320, a top at 240, or a right or bottom
// edge at 0 (-32 + 16 x 2). Five commands are the three of setup and the two of the colour reset,
// with no frame between them.
TEST_F(TexrectTest, ScaledDropsFramesOffScreenOrEmpty) {
    const uint32_t tex = texture(0, 16, 16);
    const struct {
        const char* name;
        float x, y, scale;
    } cases[] = {{"right", 320.0f, 10.0f, 1.0f},
                 {"below", 10.0f, 240.0f, 1.0f},
                 {"left", -16.0f, 10.0f, 1.0f},
                 {"above", 10.0f, -32.0f, 2.0f},
                 {"empty", 10.0f, 10.0f, 0.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        frame_list({{tex, 0, 0}});
        EXPECT_EQ(scaled(c.x, c.y, c.scale, c.scale, 0xFFu, 0).size(), 5u);
    }
}

// Below full alpha the low flag bits pick a 16-byte entry counted from 0x800DEC68, so 3 gives + 48
// and 1 gives + 16. Full alpha with those bits clear uses 0x800DEC28. The mirror bits 0x1000 and
// 0x2000 do not affect the choice. Adding 0x80000000 wraps in 32 bits and leaves the physical
// address.
TEST_F(TexrectTest, RenderModeByAlphaAndEntry) {
    frame_list({});
    const struct {
        uint32_t colour, flags, entry;
    } cases[] = {
        {0x11223380, 0x3003, 0x800DEC68 + 48}, {0x112233FF, 0x1000, 0x800DEC28}, {0x11223300, 0x01, 0x800DEC78}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << std::hex << c.colour);
        // An empty list still sets up and resets the colour.
        EXPECT_EQ(scaled(0.0f, 0.0f, 1.0f, 1.0f, c.colour, c.flags),
                  (std::vector<Command>{call_list(texrect_scaled_list),
                                        {0x07020010, c.entry + 0x80000000u},
                                        prim_colour(c.colour),
                                        pipe_sync,
                                        prim_colour(0xFFFFFFFF)}));
    }
}

// A band is 320 x 6 pixels of 2 bytes, 3840 in all, which fits the 4096 bytes of texture memory
// where a seventh row would not. Forty bands of 6 rows make up the 240 lines.
TEST_F(TexrectTest, ScreenImageIsDrawnInFortyBands) {
    constexpr uint32_t image = 0x80300000;
    const std::vector<Command> out = list_of(screenimage_draw, image);
    ASSERT_EQ(out.size(), 1u + 40u * 10u);
    EXPECT_EQ(out[0], (Command{0x07020010, 0x000DF9C0}));
    const struct {
        uint32_t band;
        uint32_t pixels, y;
    } bands[] = {{0, image + 16, 0}, {1, image + 16 + 3840, 6}, {39, image + 16 + 39 * 3840, 234}};
    for (const auto& b : bands) {
        SCOPED_TRACE(b.band);
        // Skips the single setup command, then takes the ten commands of this band.
        const std::vector<Command> band(out.begin() + 1 + 10 * b.band, out.begin() + 11 + 10 * b.band);
        // The block load's 0x77F is 1919, the last of 1920 texels, and the tile size 0x4FC by
        // 0x014 is 319 by 5 in quarter texels. The rectangle's lower right x of 0x500 is 320 x 4.
        EXPECT_EQ(band, (std::vector<Command>{{0xFD100000, b.pixels + 0x80000000u},
                                              {0xF5100000, 0x07080200},
                                              {0xE6000000, 0},
                                              {0xF3000000, 0x0777F000},
                                              pipe_sync,
                                              {0xF510A000, 0x00080200},
                                              {0xF2000000, 0x004FC014},
                                              {0xE4500000 | (b.y + 6) * 4, b.y * 4},
                                              {0xB3000000, 0},
                                              {0xB2000000, 0x10000400}}));
    }
}

class ScreenImageTest : public TexrectTest {
protected:
    void images(const std::vector<test_support::Bytes>& entries) {
        test_support::GameRomBuilder rom;
        rom.offset_table(screenimage_section_table, screenimage_section_data, entries);
        install_rom(rom);
    }
    test_support::Bytes loaded(uint32_t buffer, size_t size) const {
        test_support::Bytes out;
        for (size_t i = 0; i < size; ++i) {
            out.push_back(recomp::read_u8(rdram(), buffer + static_cast<uint32_t>(i)));
        }
        return out;
    }
};

// Index 2 is the first one past the two images. The images differ in both length and fill, so a
// wrong choice shows in the bytes.
TEST_F(ScreenImageTest, LoadsTheImageOrImageZeroForABadIndex) {
    const test_support::Bytes first(24, 0xA1), second(40, 0xB2);
    images({first, second});
    const struct {
        int32_t index;
        const test_support::Bytes& bytes;
        bool reported;
    } cases[] = {{1, second, false}, {0, first, false}, {2, first, true}, {-1, first, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.index);
        // Clearing the log keeps the report of one bad index from being counted for the next case.
        log_.calls.clear();
        const int32_t before = pool_used();
        const uint32_t buffer = call<uint32_t>(screenimage_load, c.index);
        ASSERT_NE(buffer, 0u);
        EXPECT_EQ(loaded(buffer, c.bytes.size()), c.bytes);
        EXPECT_EQ(pool_used(), before + 1); // the table is freed, the image kept
        const std::vector<game_test::Call> report{{"rmon_printf", {screenimage_message}}};
        EXPECT_EQ(log_.named("rmon_printf"), c.reported ? report : std::vector<game_test::Call>{});
        // Gives back the one block the load kept, so every case releases what it took.
        call(mempool_free, buffer);
    }
}

// An image of length 0 gives a null result even though a filled one follows it. The unchanged pool
// count shows that nothing stays allocated on this path.
TEST_F(ScreenImageTest, NoImageOrAnEmptyOneLoadsNothing) {
    const struct {
        const char* name;
        std::vector<test_support::Bytes> entries;
    } cases[] = {{"no offsets", {}}, {"empty image", {test_support::Bytes{}, test_support::Bytes(8, 1)}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        images(c.entries);
        const int32_t before = pool_used();
        EXPECT_EQ(call<uint32_t>(screenimage_load, 0), 0u);
        EXPECT_EQ(pool_used(), before);
    }
}

} // namespace
