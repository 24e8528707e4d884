// The shared menu renderers: digits and time stamps, the element screens, their timed
// sequence, the track menus' merge of save progress and the missing-controller line.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "menu_kit_fixture.h"

namespace {

using namespace menu_kit;
namespace el = game::records::menu_screen_element;
namespace settings = game::records::settings;

constexpr uint32_t list_at = 0x80540000;
constexpr uint32_t value_at = 0x80541000;

// One screen element as the tests spell it: position 0 is where it enters from, 1 where it rests
// and 2 where it leaves to. Designated initializers must follow this declaration order.
struct Entry {
    int16_t x0 = 0, y0 = 0, x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    uint8_t r = 0, g = 0, b = 0, a = 0, opacity = 0, param1 = 0, param2 = 0, kind = 0;
    uint32_t data = 0;
    int16_t p[4] = {};
};

// Lays the entries out in console memory one record after another, starting at the given address.
// The list is closed by a record of which just the data word is written, as zero, so a real entry
// needs nonzero data.
void write_entries(uint8_t* rdram, uint32_t at, const std::vector<Entry>& entries) {
    for (const Entry& e : entries) {
        const int16_t positions[6] = {e.x0, e.y0, e.x1, e.y1, e.x2, e.y2};
        for (uint32_t k = 0; k < 6; ++k) {
            recomp::write_s16(rdram, at + 2 * k, positions[k]);
        }
        // These eight bytes are consecutive in the record from red onwards, so their order here is
        // the record's layout.
        const uint8_t bytes[8] = {e.r, e.g, e.b, e.a, e.opacity, e.param1, e.param2, e.kind};
        for (uint32_t k = 0; k < 8; ++k) {
            recomp::write_u8(rdram, at + el::red + k, bytes[k]);
        }
        recomp::write_u32(rdram, at + el::data, e.data);
        for (uint32_t k = 0; k < 4; ++k) {
            recomp::write_s16(rdram, at + el::p0 + 2 * k, e.p[k]);
        }
        at += el::size;
    }
    recomp::write_u32(rdram, at + el::data, 0);
}

// Builds the word that the menu_element_render fake records, so the opacity must fit in eight
// bits.
uint32_t tint(uint32_t rgb, uint32_t opacity) { return rgb << 8 | opacity; }

using MenuDigitTest = MenuKitTest;

TEST_F(MenuDigitTest, NumbersDrawEveryDigitWithoutLeadingZeros) {
    // Zero still draws one digit. The opacity 0x1FF shows up as 0xFF, since the fake keeps the low
    // eight bits of the alpha.
    call(menu_number_render, 0u, 0, 0, 1u, 2u, 3u, 0x1FFu, 0u, 0u);
    EXPECT_EQ(element_draws_, (std::vector<ElementDraw>{{0, 6.0f, 0.0f, 0, tint(0x010203, 0xFF)}}));
    element_draws_.clear();
    // Ten digits at 12 units apart put the last one 9 * 12 = 108 to the right of the first, which
    // itself sits 6 right of the given x.
    call(menu_number_render, 1000000000u, 0, 0, 255u, 255u, 255u, 80u, 0u, 0u);
    ASSERT_EQ(element_draws_.size(), 10u);
    EXPECT_EQ(element_draws_[0].frame, 1);
    EXPECT_EQ(element_draws_[9].frame, 0);
    EXPECT_EQ(element_draws_[9].x, 6.0f + 108.0f);
    EXPECT_EQ(element_draws_[9].tint, tint(0xFFFFFF, 80));
    // The alpha, the opaque flag and the sprite animation mode are shared state, so the renderer
    // has to put them back after drawing with opacity 80.
    EXPECT_EQ(recomp::read_s32(rdram(), m::menu_text_alpha), 255);
    EXPECT_EQ(named("sprite_opaque").back().args[0], 1u);
    EXPECT_EQ(named("cam_set_sprite_anim_mode").back().args[0], 0u);
}

TEST_F(MenuDigitTest, AlignmentAndHeightFlagsPlaceTheFirstDigit) {
    struct Case {
        uint32_t flags;
        float x, y;
    };
    // Three digits of 12 units make the width 36 used for right alignment. The y axis points up
    // here, so a higher number is a larger y.
    for (const Case& c : std::vector<Case>{{0, 106, 50},     // left: x + 6
                                           {1, 84, 50},      // centred: x - (33 >> 1)
                                           {4, 70, 50},      // right: x + 6 - 36
                                           {5, 70, 50},      // right wins
                                           {8, 106, 57},     // 7 higher
                                           {0x10, 106, 43},  // 7 lower
                                           {0x18, 106, 57}}) // higher wins
    {
        SCOPED_TRACE(c.flags);
        element_draws_.clear();
        call(menu_number_render, 123u, 100, 50, 0u, 0u, 0u, 255u, 0u, c.flags);
        ASSERT_EQ(element_draws_.size(), 3u);
        EXPECT_EQ(element_draws_[0].x, c.x);
        EXPECT_EQ(element_draws_[0].y, c.y);
        // The flags move the number as a whole: the third digit stays two steps of 12 from the
        // first.
        EXPECT_EQ(element_draws_[2].x, c.x + 24);
    }
}

// At 60 frames a second, 3600 frames read 01:00:00. For 59 frames the hundredths are 59 * 100 / 60
// = 98.33, cut to 98, and 3599 frames give 00:59:98. Images 0 and 1 are the large digit and
// separator, 2 and 3 the small ones; the digit's value is the frame.
TEST_F(MenuDigitTest, TimeStampsSplitFramesIntoMinutesSecondsAndHundredths) {
    struct Case {
        int32_t frames;
        bool small;
        std::vector<ElementDraw> draws;
    };
    // Red is passed as 0x110 and keeps its low byte 0x10.
    const uint32_t t = tint(0x102030, 0);
    const std::vector<Case> cases{
        {3600,
         false,
         {{0, -39, 0, 0, t},
          {0, -27, 0, 1, t},
          {1, -16, -2, 0, t},
          {0, -6, 0, 0, t},
          {0, 6, 0, 0, t},
          {1, 17, -2, 0, t},
          {0, 27, 0, 0, t},
          {0, 39, 0, 0, t}}},
        {59,
         false,
         {{0, -39, 0, 0, t},
          {0, -27, 0, 0, t},
          {1, -16, -2, 0, t},
          {0, -6, 0, 0, t},
          {0, 6, 0, 0, t},
          {1, 17, -2, 0, t},
          {0, 27, 0, 9, t},
          {0, 39, 0, 8, t}}},
        {3599,
         true,
         {{2, -28, 0, 0, t},
          {2, -19, 0, 0, t},
          {3, -10, -1, 0, t},
          {2, -5, 0, 5, t},
          {2, 4, 0, 9, t},
          {3, 13, -1, 0, t},
          {2, 18, 0, 9, t},
          {2, 27, 0, 8, t}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frames);
        element_draws_.clear();
        // The time stamp call takes no opacity and draws with the alpha it finds in memory, hence
        // the 0 at the end of the expected tint.
        recomp::write_s32(rdram(), m::menu_text_alpha, 0);
        call(menu_timestamp_render, c.frames, 0, 0, 0x110u, 0x20u, 0x30u, c.small ? 1 : 0);
        EXPECT_EQ(element_draws_, c.draws);
    }
    EXPECT_EQ(recomp::read_u8(rdram(), m::menu_tint_g), 255);
}

class MenuElementsTest : public MenuKitTest {
protected:
    // Writes the list afresh and then draws it, so a test can call this repeatedly with different
    // modes.
    void draw(int32_t mode, float progress, const std::vector<Entry>& entries) {
        write_entries(rdram(), list_at, entries);
        call(draw_menu_elements, mode, list_at, progress);
    }
    // The names among the drawing calls, in order.
    std::vector<std::string> drawing() const {
        // Set-up calls such as mtx_ortho or the text colours are left out, so a test can compare
        // the order of the draws and mode resets alone.
        std::vector<std::string> out;
        for (const std::string& n : names()) {
            if (n == "draw_text" || n == "texrect_draw" || n == "texrect_draw_scaled" || n == "rendermode_reset" ||
                n == "menu_element_render") {
                out.push_back(n);
            }
        }
        return out;
    }
};

// Mode 4 is the stage a finished sequence ends in, so even the projection set-up must be absent.
TEST_F(MenuElementsTest, ModeFourDrawsNothingAtAll) {
    draw(4, 1.0f, {{.kind = 0, .data = text_address(1)}});
    EXPECT_TRUE(calls().empty());
    EXPECT_TRUE(menu_commands().empty());
}

// Mode 0 goes halfway from (0, 0) to (100, 40), which is (50, 20), and mode 1 stays at rest
// whatever the progress. Modes 2 and 3 go halfway to (97, 60): x is 98.5 and must come out as 99,
// where cutting off the final sum would give 98.
TEST_F(MenuElementsTest, PositionsMoveFromEnteringToRestingToLeaving) {
    struct Case {
        int32_t mode;
        float progress;
        int32_t x, y;
    };
    const Entry text{.x0 = 0, .y0 = 0, .x1 = 100, .y1 = 40, .x2 = 97, .y2 = 60, .kind = 0, .data = text_address(3)};
    for (const Case& c :
         std::vector<Case>{{0, 0.5f, 50, 20}, {1, 0.5f, 100, 40}, {2, 0.5f, 99, 50}, {3, 0.5f, 99, 50}}) {
        SCOPED_TRACE(c.mode);
        log_.calls.clear();
        recomp::write_s32(rdram(), m::postrace_y_offset_2d, 5);
        draw(c.mode, c.progress, {text});
        ASSERT_EQ(named("draw_text").size(), 1u);
        // The y offset of 5 is added after the interpolation, and the last argument is the entry's
        // unset alignment.
        EXPECT_EQ(named("draw_text")[0], (Call{"draw_text",
                                               {m::menu_dlist, static_cast<uint32_t>(c.x),
                                                static_cast<uint32_t>(c.y + 5), text_address(3), 0}}));
    }
}

TEST_F(MenuElementsTest, TheRenderModeIsResetAfterTextureRectanglesBeforeOtherKinds) {
    recomp::write_s32(rdram(), value_at, 7);
    draw(1, 0.0f,
         {
             {.kind = 3, .data = 0x80550000},
             {.kind = 0, .data = text_address(1)}, // text keeps the rectangles' mode
             {.kind = 4, .data = 0x80550000},
             {.kind = 2, .data = value_at},
             {.kind = 9, .data = value_at}, // no such kind
             {.kind = 3, .data = 0x80550000},
             {.kind = 0, .data = m::menu_element_skip},
         });
    // The value 7 is a single digit, so it gives one element draw, preceded by the reset that the
    // rectangles made necessary. The unknown kind and the skipped text leave no trace, and the
    // closing reset is there because the last rectangle left its mode on.
    EXPECT_EQ(drawing(),
              (std::vector<std::string>{"texrect_draw", "draw_text", "texrect_draw_scaled", "rendermode_reset",
                                        "menu_element_render", "texrect_draw", "rendermode_reset"}));
    // The projection is set once for the whole list, not per element.
    EXPECT_EQ(named("mtx_ortho").size(), 1u);
    EXPECT_EQ(recomp::read_s32(rdram(), m::menu_text_alpha), 255);
}

// The scaled rectangle adds the 2D offset, 30 + 2 = 32, while the time stamp and the box add the
// 3D offset of 10. Scales are in 256ths, so 512 and 128 become 2.0 and 0.5.
TEST_F(MenuElementsTest, KindsPassTheirFieldsOn) {
    recomp::write_s32(rdram(), m::postrace_y_offset_2d, 2);
    recomp::write_s32(rdram(), m::postrace_y_offset_3d, 10);
    recomp::write_u16(rdram(), value_at, 3600);
    draw(1, 0.0f,
         {
             {.x1 = 40,
              .y1 = 30,
              .r = 1,
              .g = 2,
              .b = 3,
              .opacity = 4,
              .param2 = 6,
              .kind = 4,
              .data = 0x80550000,
              .p = {512, 128}},
             {.x1 = 200, .y1 = 50, .r = 9, .g = 8, .b = 7, .opacity = 99, .param1 = 1, .kind = 1, .data = value_at},
             {.x1 = 10,
              .y1 = 20,
              .r = 0x10,
              .g = 0x20,
              .b = 0x30,
              .opacity = 0x40,
              .kind = 6,
              .data = 1,
              .p = {50, 30, 0, 1}},
         });
    EXPECT_EQ(named("texrect_draw_scaled")[0],
              (Call{"texrect_draw_scaled",
                    {m::menu_dlist, 0x80550000, std::bit_cast<uint32_t>(40.0f), std::bit_cast<uint32_t>(32.0f),
                     std::bit_cast<uint32_t>(2.0f), std::bit_cast<uint32_t>(0.5f), 0x01020304, 6}}));
    // The time stamp in the centred, y-up menu space with the small digits.
    ASSERT_EQ(element_draws_.size(), 8u);
    // Screen position (200, 50) becomes x = 200 - 160 = 40 and y = 120 - (50 + 10) = 60, and the
    // first small digit lies 28 to the left of that. Setting param1 to 1 selects the small digits.
    EXPECT_EQ(element_draws_[0], (ElementDraw{2, 40 - 28, 120 - 60, 0, tint(0x090807, 99)}));
    // The box: each side word takes red, green, blue and opacity in turn.
    std::vector<Command> colours;
    for (const Command& c : menu_commands()) {
        if (c.w0 == 0xFA000000) {
            colours.push_back(c);
        }
    }
    // The white word at the end restores the colour for whatever is drawn next.
    EXPECT_EQ(
        colours,
        (std::vector<Command>{
            {0xFA000000, 0x10}, {0xFA000000, 0x20}, {0xFA000000, 0x30}, {0xFA000000, 0x40}, {0xFA000000, 0xFFFFFFFF}}));
    // Its top line: (10, 30) to (60, 31).
    const std::vector<Command> commands = menu_commands();
    const auto first_rect =
        std::find_if(commands.begin(), commands.end(), [](const Command& c) { return (c.w0 >> 24) == 0xF6; });
    ASSERT_NE(first_rect, commands.end());
    // The first word holds the lower right corner and the second the upper left. Coordinates have
    // two fraction bits, which is why x is shifted by 14 and y by 2. The width 50 takes x from 10
    // to 60.
    EXPECT_EQ(*first_rect, (Command{0xF6000000u | 60u << 14 | 31u << 2, 10u << 14 | 30u << 2}));
}

TEST_F(MenuElementsTest, MenuImagesArePlacedInTheCentredSpaceBeforeTheyAreDrawn) {
    namespace image = game::records::menu_image;
    recomp::write_s32(rdram(), m::postrace_y_offset_3d, 10);
    // Index 40 lies beyond the 18 image records, so a marker is placed where its x would be, to
    // show whether the renderer writes there.
    const uint32_t past_images = menu_images_at + image::size * 40;
    recomp::write_u32(rdram(), past_images + image::x, 0x12345678);
    draw(1, 0.0f,
         {{.x1 = 200,
           .y1 = 50,
           .r = 1,
           .g = 2,
           .b = 3,
           .opacity = 4,
           .param1 = 7,
           .kind = 5,
           .data = 4,
           .p = {0x100, 0x200, 0x300, 128}},
          {.x1 = 200, .y1 = 50, .kind = 5, .data = 40}}); // no such image
    const uint32_t record = menu_images_at + image::size * 4;
    // The image without a record is still handed to menu_element_render; just its placement is
    // skipped.
    ASSERT_EQ(element_draws_.size(), 2u);
    EXPECT_EQ(element_draws_[0], (ElementDraw{4, 40, 60, 7, tint(0x010203, 4)}));
    // The parameters are stored in the order z, x, y, followed by the scale in 256ths: 128 gives
    // 0.5.
    EXPECT_EQ(recomp::read_s16(rdram(), record + image::rot_z), 0x100);
    EXPECT_EQ(recomp::read_s16(rdram(), record + image::rot_x), 0x200);
    EXPECT_EQ(recomp::read_s16(rdram(), record + image::rot_y), 0x300);
    EXPECT_EQ(recomp::read_f32(rdram(), record + image::scale), 0.5f);
    EXPECT_EQ(recomp::read_u32(rdram(), past_images + image::x), 0x12345678u);
    EXPECT_EQ(recomp::read_u8(rdram(), m::menu_tint_r), 255);
}

// Drives the timed sequence with one text whose x tells the stage: it moves from 0 to 60 while
// entering, rests at 60 and leaves towards 120. Call start() once, then frame() for each game
// frame.
class PostraceTest : public MenuElementsTest {
protected:
    PostraceTest() {
        write_entries(rdram(), list_at, {{.x0 = 0, .x1 = 60, .x2 = 120, .kind = 0, .data = text_address(2)}});
        recomp::write_s32(rdram(), m::menu_player_count, 1);
    }
    void start(float enter, float hold, float exit) { call(postrace_offsets, list_at, enter, hold, exit, 0, 0); }
    // The log is cleared before the call, so checks made afterwards see this frame alone; the
    // sound that start() plays must be checked before the first frame.
    int32_t frame(int32_t delta, uint32_t pressed = 0) {
        press({pressed});
        log_.calls.clear();
        return call<int32_t>(postrace_render, delta);
    }
    int32_t stage() const { return recomp::read_s32(rdram(), m::postrace_stage); }
    int32_t timer() const { return recomp::read_s32(rdram(), m::postrace_stage_timer); }
    // Using at(0) makes a frame without text fail with an exception instead of reading past an
    // empty vector.
    uint32_t drawn_x() const { return named("draw_text").at(0).args[1]; }
};

TEST_F(PostraceTest, NoEnteringStageMeansNoSoundAndTheHoldStartsAtOnce) {
    // Durations are given in seconds and stored in frames at 60 a second: 2.0 becomes 120 and 0.5
    // becomes 30.
    start(0.0f, 2.0f, 0.5f);
    EXPECT_TRUE(named("sound_play").empty());
    EXPECT_EQ(recomp::read_s32(rdram(), m::postrace_hold_frames), 120);
    EXPECT_EQ(recomp::read_s32(rdram(), m::postrace_exit_frames), 30);
    EXPECT_EQ(frame(1), 0);
    EXPECT_EQ(stage(), 1);
    EXPECT_EQ(timer(), 1);
    EXPECT_EQ(drawn_x(), 60u);
}

TEST_F(PostraceTest, SkipsMoveOneStageEachAndTheLastOneFinishes) {
    start(1.0f, 1.0f, 1.0f);
    EXPECT_EQ(named("sound_play"), (std::vector<Call>{{"sound_play", {22, 0}}}));
    // A skip drops the rest of the frame's delta: the timer of the new stage is 0, not 5.
    frame(5, 0x8000);
    EXPECT_EQ(stage(), 1);
    EXPECT_EQ(timer(), 0);
    frame(1, 0x1000);
    EXPECT_EQ(stage(), 2);
    EXPECT_EQ(timer(), 0);
    // Leaving plays the same sound as entering. With its timer at 0 the text has not moved from
    // its resting x yet.
    EXPECT_EQ(named("sound_play"), (std::vector<Call>{{"sound_play", {22, 0}}}));
    EXPECT_EQ(drawn_x(), 60u);
    // Skipping the leaving stage ends in stage 4, where nothing is drawn and later frames keep
    // answering 1.
    EXPECT_EQ(frame(1, 0x8000), 1);
    EXPECT_EQ(stage(), 4);
    EXPECT_TRUE(named("draw_text").empty());
    EXPECT_EQ(frame(1), 1);
}

TEST_F(PostraceTest, ALongDeltaCarriesIntoTheNextStages) {
    start(1.0f, 1.0f, 1.0f);
    frame(100); // 60 entering, 40 into the hold
    EXPECT_EQ(stage(), 1);
    EXPECT_EQ(timer(), 40);
    frame(50); // 30 into leaving: halfway from 60 to 120
    EXPECT_EQ(stage(), 2);
    EXPECT_EQ(timer(), 30);
    EXPECT_EQ(drawn_x(), 90u);
    // The log holds this frame alone, so the one sound is that of leaving, which plays without a
    // button press too.
    EXPECT_EQ(named("sound_play").size(), 1u);
    // The 30 frames complete the 60 of the leaving stage, and reaching the limit exactly counts as
    // finished.
    EXPECT_EQ(frame(30), 1);
}

TEST_F(PostraceTest, InputIsIgnoredWhileTheMenuDelaysIt) {
    start(1.0f, 1.0f, 1.0f);
    recomp::write_s32(rdram(), m::menu_input_delay, 1);
    frame(1, 0x9000);
    EXPECT_EQ(stage(), 0);
    // While the delay is set the buttons are not even queried, so the press cannot skip the
    // entering stage.
    EXPECT_TRUE(named("input_pressed").empty());
}

TEST_F(MenuKitTest, TrackMenusMergeTheThreeSaveFilesOnly) {
    constexpr uint32_t live = 0x80560000;
    const uint32_t records[4] = {0x80561000, 0x80562000, 0x80563000, 0x80564000};
    answer("get_settings", live);
    // Reports two levels through the first output pointer, which limits the merge to two progress
    // words.
    log_.actions["level_count"] = [](uint8_t* rdram, recomp_context* ctx) {
        recomp::write_s32(rdram, recomp::arg<uint32_t>(ctx, 0), 2);
    };
    recomp::write_u32(rdram(), live + settings::progress, live + 0x200);
    recomp::write_u32(rdram(), live + 0x200 + 8, 0xCAFE); // past the levels: left alone
    // This old value must vanish: the expected result is 7, not 0x8007, so the live fields are
    // replaced by the merge and not added to.
    recomp::write_u16(rdram(), live + settings::keys, 0x8000);
    for (uint32_t f = 0; f < 4; ++f) {
        recomp::write_u32(rdram(), m::menu_save_files + 4 * f, records[f]);
        recomp::write_u32(rdram(), records[f] + settings::progress, records[f] + 0x200);
        // Files 0 to 2 carry the bits 1, 2 and 4, which combine to 7. The fourth file carries
        // 0x100, which would turn up in the results if it were merged as well.
        const uint32_t bit = f == 3 ? 0x100u : 1u << f;
        recomp::write_u32(rdram(), records[f] + 0x200, bit);
        recomp::write_u32(rdram(), records[f] + 0x204, bit << 4);
        for (const uint32_t field : {settings::keys, settings::boss_results, settings::trophies}) {
            recomp::write_u16(rdram(), records[f] + field, static_cast<uint16_t>(bit));
        }
        recomp::write_u32(rdram(), records[f] + settings::events, bit << 8);
    }
    call(trackmenu_set_records);
    EXPECT_EQ(recomp::read_u32(rdram(), live + 0x200), 7u);
    EXPECT_EQ(recomp::read_u32(rdram(), live + 0x204), 0x70u);
    EXPECT_EQ(recomp::read_u32(rdram(), live + 0x208), 0xCAFEu);
    for (const uint32_t field : {settings::keys, settings::boss_results, settings::trophies}) {
        EXPECT_EQ(recomp::read_u16(rdram(), live + field), 7u);
    }
    EXPECT_EQ(recomp::read_u32(rdram(), live + settings::events), 0x700u);
}

TEST_F(MenuKitTest, TheMissingControllerLineBlinksEverySixteenFrames) {
    struct Case {
        int32_t before, delta, tv;
        bool shown;
        uint32_t y;
    };
    // The line shows while bit 16 of the advanced timer is set: 15 + 1 and 10 + 6 both reach 16,
    // whereas 31 + 1 = 32 and 0 + 1 = 1 leave it clear. The TV type selects the height, 208 or
    // 234.
    for (const Case& c :
         std::vector<Case>{{15, 1, 1, true, 208}, {10, 6, 0, true, 234}, {31, 1, 1, false, 0}, {0, 1, 2, false, 0}}) {
        SCOPED_TRACE(c.before);
        log_.calls.clear();
        recomp::write_s32(rdram(), m::missing_controller_timer, c.before);
        recomp::write_s32(rdram(), game::data::tv_type, c.tv);
        call(menu_missing_controller, own_list_.cursor(), c.delta);
        EXPECT_EQ(recomp::read_s32(rdram(), m::missing_controller_timer), c.before + c.delta);
        if (c.shown) {
            // The text goes to the cursor the caller passed, not to the menu's list. The x word is
            // -32768 in signed form.
            EXPECT_EQ(
                named("draw_text"),
                (std::vector<Call>{{"draw_text", {own_list_.cursor(), 0xFFFF8000u, c.y, text_address(151), 12}}}));
            EXPECT_EQ(named("set_text_colour")[0].args, (std::vector<uint32_t>{255, 255, 255, 0, 255}));
        } else {
            // In the hidden half not even the text colour or font is set.
            EXPECT_TRUE(calls().empty());
        }
    }
}

} // namespace
