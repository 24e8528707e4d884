// The frame's depth clear and background (plain colour, tiled texture, chequer, a
// game function), and the split-screen dividers with their coverage bands.
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "recomp/abi.h"
#include "recomp/memory.h"
#include "recompiled_funcs.h"
#include "screen_fixture.h"

namespace {

using namespace screen_test;
using namespace game::data;
namespace vw = game::records::viewport;

// Checks the display lists the game builds for a frame's background and for the split-screen
// dividers, command by command. A test sets the drawing state through the game's own setters or
// directly in console memory, runs one drawing function into the fixture's list and compares the
// result with expected commands. Full frames go through bgdraw_render, whose fixed depth clear and
// closing scissor are checked and cut off so that a test sees only the paint between them. A stub
// function, found through a replaced lookup hook, records the calls made to a custom background.
// That state lasts from one call to the next within a test, so the order of the setters matters.
constexpr uint32_t custom_function = 0x80500000;
constexpr uint32_t level_header_area = 0x804B0000;
std::vector<uint32_t> custom_calls; // (dl, argument) of each call of the custom function

// Emits no commands, so a frame painted by it has an empty middle and the recorded arguments are
// the only evidence that it ran.
void custom_background(uint8_t*, recomp_context* ctx) {
    custom_calls.push_back(recomp::arg<uint32_t>(ctx, 0));
    custom_calls.push_back(recomp::arg<uint32_t>(ctx, 1));
}
// Any address but the stub's finds nothing, which is how the fatal path is reached.
recomp_func_ptr custom_lookup(uint32_t vram) { return vram == custom_function ? custom_background : nullptr; }

// The depth clear that every frame's list starts with, on 320 x 240.
const std::vector<Command> depth_clear = {
    pipe_sync,
    {0xED000000, 0x004FC3BC},
    {0xBA001402, 0x00300000},
    {0xFF10013F, 0x02000000},
    {0xF7000000, 0xFFFCFFFC},
    fill_rect(0, 0, 319, 239),
    pipe_sync,
    {0xFF10013F, 0x01000000},
};

class BackgroundTest : public ScreenTest {
protected:
    // The lookup hook and the call log are global, so the hook is saved for the destructor to put
    // back and the log is emptied before each test.
    BackgroundTest() : saved_lookup_(game::external::lookup_function) {
        game::external::lookup_function = custom_lookup;
        custom_calls.clear();
    }
    ~BackgroundTest() override {
        game::external::lookup_function = saved_lookup_;
    }

    // The default argument is an arbitrary marker, which lets a test see that bgdraw_render hands
    // it on to the custom function.
    std::vector<Command> render(int32_t draw_background, uint32_t argument = 0x1234) {
        gfx_.reset();
        call(bgdraw_render, gfx_.cursor(), argument, draw_background);
        return commands();
    }
    // What bgdraw_render appends after the depth clear, with the closing pipe sync and
    // the view's scissor taken off the end.
    std::vector<Command> painted(int32_t draw_background = 1) {
        const std::vector<Command> all = render(draw_background);
        // The scissor commands come from running viewport_scissor itself, so the expected tail
        // follows whatever view the test has set up.
        const std::vector<Command> tail = concat({pipe_sync}, list_of(viewport_scissor));
        EXPECT_GE(all.size(), depth_clear.size() + tail.size());
        EXPECT_EQ(std::vector<Command>(all.begin(), all.begin() + depth_clear.size()), depth_clear);
        EXPECT_EQ(std::vector<Command>(all.end() - tail.size(), all.end()), tail);
        return {all.begin() + depth_clear.size(), all.end() - tail.size()};
    }
    void layout(int32_t l) { recomp::write_s32(rdram(), screen_layout, l); }

    game::external::FunctionLookup saved_lookup_;
};

// Five bits each of red, green and blue sit above one alpha bit, and the 16-bit pixel is repeated
// in both halves of the word. Full red is 0xF801; black is 0x0001 because alpha stays set.
TEST_F(BackgroundTest, FillColourIsOpaque5551InBothHalves) {
    const struct {
        uint32_t r, g, b, word;
    } cases[] = {{255, 0, 0, 0xF801F801}, {0, 0, 255, 0x003F003F}, {0, 255, 0, 0x07C107C1}, {0, 0, 0, 0x00010001}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.r << ", " << c.g << ", " << c.b);
        call(bgdraw_fillcolour, c.r, c.g, c.b);
        EXPECT_EQ(u32(bg_fill_colour), c.word);
    }
}

TEST_F(BackgroundTest, WithoutBackgroundOnlyTheDepthIsCleared) {
    EXPECT_EQ(render(0), concat(concat(depth_clear, {pipe_sync}), list_of(viewport_scissor)));
}

TEST_F(BackgroundTest, PlainBackgroundByTheUserViewFlag) {
    call(bgdraw_primcolour, 255, 0, 0);
    call(bgdraw_fillcolour, 0, 0, 255);
    // Without a user view the primary colour, red here, fills the whole screen and the fill colour
    // is not used.
    EXPECT_EQ(painted(), (std::vector<Command>{{0xF7000000, 0xF801F801}, fill_rect(0, 0, 319, 239)}));

    call(camEnableUserView, 0, 1);
    call(viewport_menu_set, 0, 40, 30, 200, 150);
    // With a user view the roles change: the fill colour, blue, covers the screen, and the primary
    // colour is then drawn over the view's rectangle only. That second rectangle needs its own
    // mode commands, since it takes its colour from the primitive register.
    EXPECT_EQ(painted(), (std::vector<Command>{{0xF7000000, 0x003F003F},
                                               fill_rect(0, 0, 319, 239),
                                               {0xBA001402, 0},
                                               prim_colour(0xFF0000FF),
                                               {0xFCFFFFFF, 0xFFFDF6FB},
                                               {0xB900031D, 0x0F0A4000},
                                               fill_rect(40, 30, 200, 150)}));

    // A view wholly off screen has an all-zero rectangle: no second fill.
    call(viewport_menu_set, 0, 400, 300, 500, 400);
    EXPECT_EQ(painted().size(), 2u);
}

TEST_F(BackgroundTest, ChequerBeforeTextureBeforeCustomFunction) {
    const uint32_t tex = texture(0, 32, 16);
    // Several backgrounds are switched on at once, and the first list called shows which one wins:
    // the chequer, then the texture, then the function.
    const struct {
        bool chequer, texture, function;
        uint32_t first_list; // 0: the custom function
    } cases[] = {{true, true, true, bg_chequer_list},
                 {false, true, true, bg_texture_list},
                 {false, false, true, 0},
                 {true, false, false, bg_chequer_list}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.chequer << c.texture << c.function);
        custom_calls.clear();
        if (c.chequer) {
            call(bgdraw_chequer_on, 0x11223344u, 0x55667788u, 16, 16);
        } else {
            call(bgdraw_chequer_off);
        }
        // Each round sets all three sources, passing 0 to switch one off, because a source left on
        // by the round before could win instead.
        call(bgdraw_texture_init, c.texture ? tex : 0u, 0u, 0);
        call(bgdraw_set_func, c.function ? custom_function : 0u);
        const std::vector<Command> out = painted();
        if (c.first_list != 0) {
            ASSERT_FALSE(out.empty());
            EXPECT_EQ(out.front(), call_list(c.first_list));
            EXPECT_TRUE(custom_calls.empty());
        } else {
            EXPECT_TRUE(out.empty());
            // The function receives the same two arguments that bgdraw_render was given, once per
            // frame.
            EXPECT_EQ(custom_calls, (std::vector<uint32_t>{gfx_.cursor(), 0x1234}));
        }
    }
}

TEST_F(BackgroundTest, CustomFunctionWithoutCodeIsFatal) {
    call(bgdraw_set_func, 0x80500040u);
    // The lookup returns null for this address, and the game then ends the process, so the render
    // runs in a child process whose exit code and message are matched.
    EXPECT_EXIT(render(1), ::testing::ExitedWithCode(1), "Failed to find function at 0x80500040");
}

TEST_F(BackgroundTest, TiledTextureShiftsEachRow) {
    call(bgdraw_texture_init, texture(0, 32, 16), 0u, 8);
    const std::vector<Command> out = list_of(bgdraw_texture);
    // Two commands of setup come first, then three for each rectangle; rows 0 and 1 have 10 and 11
    // of them.
    ASSERT_GE(out.size(), 2u + 3 * 21);
    EXPECT_EQ(out[0], call_list(bg_texture_list));
    EXPECT_EQ(out[1], load(0));
    // Row 0: ten whole tiles from x = 0; row 1 starts 8 pixels left of the screen,
    // drawn from 0 with the 8 skipped texels, then ten more.
    EXPECT_EQ(out[2], tex_rect(0, 0, 128, 64));
    // Rectangle corners are in quarter pixels, so a 32 x 16 tile ends at (128, 64). Texel starts
    // are in 1/32 texel, so the 8 skipped texels of row 1 appear below as 256, and its first tile
    // is 24 pixels wide, ending at 96.
    EXPECT_EQ(out[3], texel_start(0, 0));
    EXPECT_EQ(out[4], one_texel_per_pixel);
    EXPECT_EQ(out[2 + 3 * 9], tex_rect(1152, 0, 1280, 64));
    EXPECT_EQ(out[2 + 3 * 10], tex_rect(0, 64, 96, 128));
    EXPECT_EQ(out[3 + 3 * 10], texel_start(256, 0));
    EXPECT_EQ(out[2 + 3 * 11], tex_rect(96, 64, 224, 128));
    // 15 rows: 10 tiles in a row without phase, 11 with; the phase wraps at the tile
    // width, so rows 0, 4, 8 and 12 start at x = 0.
    size_t rects = 0;
    // 0xE4 in the top byte marks a texture rectangle, so this counts tiles and leaves out the two
    // commands that follow each one.
    for (const Command& c : out) {
        rects += (c.w0 >> 24) == 0xE4 ? 1 : 0;
    }
    EXPECT_EQ(rects, 10u * 4u + 11u * 11u);
    EXPECT_EQ(out.back(), pipe_sync);
}

TEST_F(BackgroundTest, TwoRowTexturesAlternate) {
    call(bgdraw_texture_init, texture(0, 32, 16), texture(1, 64, 8), 0);
    const std::vector<Command> out = list_of(bgdraw_texture);
    std::vector<Command> a_rows, b_rows;
    bool b_loaded = false;
    for (size_t i = 0; i < out.size(); ++i) {
        if (out[i] == load(1)) {
            b_loaded = true;
        }
        // Keeps only tiles that start at x = 0, one for each row. All rows of the first texture
        // are drawn before the second is loaded, so the load splits the list into the two sets.
        if ((out[i].w0 >> 24) == 0xE4 && (out[i].w1 >> 12) == 0) {
            (b_loaded ? b_rows : a_rows).push_back(out[i]);
        }
    }
    // Row step 16 + 8 pixels; B's rows start below A's first and are A's width wide.
    ASSERT_EQ(a_rows.size(), 10u);
    ASSERT_EQ(b_rows.size(), 10u);
    for (size_t r = 0; r < a_rows.size(); ++r) {
        SCOPED_TRACE(r);
        // A pair of rows is 24 pixels high, or 96 quarter pixels, and 240 / 24 gives ten pairs.
        const int32_t y = static_cast<int32_t>(96 * r);
        EXPECT_EQ(a_rows[r], tex_rect(0, y, 128, y + 64));
        EXPECT_EQ(b_rows[r], tex_rect(0, y + 64, 128, y + 96));
    }
}

TEST_F(BackgroundTest, ZeroSizedTileOrCellPaintsNothing) {
    // With a width or cell size of zero there is no step across the screen; the setup, including
    // both chequer colours, is still sent, but no rectangle.
    call(bgdraw_texture_init, texture(0, 0, 16), 0u, 0);
    EXPECT_EQ(list_of(bgdraw_texture), (std::vector<Command>{call_list(bg_texture_list), load(0), pipe_sync}));
    call(bgdraw_chequer_on, 0x11223344u, 0x55667788u, 0, 16);
    EXPECT_EQ(list_of(bgdraw_chequer), (std::vector<Command>{call_list(bg_chequer_list), prim_colour(0x11223344),
                                                             prim_colour(0x55667788), pipe_sync}));
}

TEST_F(BackgroundTest, ChequerAlternatesCells) {
    call(bgdraw_chequer_on, 0x11223344u, 0x55667788u, 16, 16);
    const std::vector<Command> out = list_of(bgdraw_chequer);
    // Cells of 16 x 16 make 20 columns by 15 rows, 300 in all. Each colour is set once and
    // followed by its 150 cells.
    ASSERT_EQ(out.size(), 2u + 150u + 1u + 150u + 1u);
    EXPECT_EQ(out[0], call_list(bg_chequer_list));
    EXPECT_EQ(out[1], prim_colour(0x11223344));
    EXPECT_EQ(out[2], fill_rect(0, 0, 16, 16));
    // Each colour has ten cells in a row, so ten entries further on is the next row, where the
    // start moves by one cell.
    EXPECT_EQ(out[2 + 10], fill_rect(16, 16, 32, 32));
    EXPECT_EQ(out[152], prim_colour(0x55667788));
    EXPECT_EQ(out[153], fill_rect(16, 0, 32, 16));
    EXPECT_EQ(out[153 + 10], fill_rect(0, 16, 16, 32));
    EXPECT_EQ(out.back(), pipe_sync);
}

TEST_F(BackgroundTest, DividersByLayout) {
    // The lines are one pixel thick, and the quarter is the lower right one, which three views
    // leave empty.
    const Command across = fill_rect(0, 119, 320, 120), down = fill_rect(159, 0, 160, 240),
                  quarter = fill_rect(160, 120, 320, 240);
    // Only layout 2 can fill the quarter, and it does so when the HUD setting is on or the race
    // type is 0x40; the row with neither leaves it alone. The fill comes before the lines, so they
    // stay on top.
    const struct {
        int32_t layout;
        uint32_t hud;
        uint8_t race_type;
        std::vector<Command> rects;
    } cases[] = {
        {0, 1, 0x40, {}},
        {1, 1, 0x40, {across}},
        {2, 0, 0x00, {across, down}},
        {2, 1, 0x00, {quarter, across, down}},
        {2, 0, 0x40, {quarter, across, down}},
        {3, 1, 0x40, {across, down}},
    };
    recomp::write_u32(rdram(), game::data::flow::current_level_header, level_header_area);
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << "layout " << c.layout << " hud " << c.hud << " race type " << +c.race_type);
        layout(c.layout);
        recomp::write_s32(rdram(), game::data::hud::hud_layout, c.layout);
        recomp::write_u8(rdram(), game::data::hud::hud_setting_table + c.layout, static_cast<uint8_t>(c.hud));
        recomp::write_u8(rdram(), level_header_area + game::records::level_header::race_type, c.race_type);
        // The two setup commands are sent for every layout, even for a single view with nothing to
        // divide. 0x00010001 is opaque black in both halves.
        EXPECT_EQ(list_of(divider_draw), concat({{0xBA001402, 0x00300000}, {0xF7000000, 0x00010001}}, c.rects));
    }
}

TEST_F(BackgroundTest, ThreeViewsWithoutLevelHeaderLeaveTheQuarter) {
    layout(2);
    // Two setup commands and the two lines make four; a fifth would be the quarter's fill.
    EXPECT_EQ(list_of(divider_draw).size(), 4u);
}

TEST_F(BackgroundTest, CoverageBandsByLayout) {
    const std::vector<Command> setup = {
        {0xBA001402, 0}, {0xFCFFFFFF, 0xFFFDF6FB}, {0xB900031D, 0x00504240}, prim_colour(0)};
    // The bands are four pixels wide and centred on the divider lines: rows 118 to 122 around the
    // line at 119, columns 158 to 162 around the one at 159. The empty quarter of three views gets
    // no band of its own.
    const Command across = fill_rect(0, 118, 320, 122), down = fill_rect(158, 0, 162, 240);
    const struct {
        int32_t layout;
        std::vector<Command> rects;
    } cases[] = {{0, {}}, {1, {across}}, {2, {across, down}}, {3, {across, down}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.layout);
        layout(c.layout);
        EXPECT_EQ(list_of(divider_clear_coverage), concat(setup, c.rects));
    }
}

} // namespace
