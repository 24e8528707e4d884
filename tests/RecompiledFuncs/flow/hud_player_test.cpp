/*
 * Checks the per-player HUD pass: the opening slide and bounce, the buttons, the widgets a race
 * type gets, the finish displays and the display list written. Widgets are logged fakes, so a
 * layout is compared as an ordered list of names. Progress sits in globals such as the slide
 * offset, the in-place flag and the start stage, which carry over from one call to the next.
 * Several tests first set the flag to 1 and the stage to 2, so that the opening is over and its
 * sounds don't mix with what they check.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hud_pass_fixture.h"

using namespace hud_widgets;

namespace {

class PlayerPassTest : public PassTest {
protected:
    static constexpr uint32_t balloons = 0x806F2800;

    void SetUp() override {
        PassTest::SetUp();
        set_laps(3, 0);
        // The first word of the settings area is a pointer, and the balloon count is read through
        // it, so a test sets the count by writing at `balloons`.
        recomp::write_u32(rdram(), settings_area, balloons);
    }
    void frame(uint32_t racer, int32_t rate = 1) {
        call(hud_render_player, pointers, pointers + 4, pointers + 8, racer, rate);
    }
    std::vector<std::string> widgets() const { return called(widget_names); }
};

TEST_F(PlayerPassTest, SlideInThenFourShrinkingBouncesThenInPlace) {
    std::vector<int32_t> slide;
    for (int32_t f = 0; f < 25; ++f) {
        frame(object(0));
        slide.push_back(recomp::read_s32(rdram(), hud_slide_x));
    }
    // The offset starts at 320 and loses 13 a frame: 24 frames leave 8, and the 25th stops at 0
    // instead of going to -5.
    for (int32_t f = 0; f < 25; ++f) {
        EXPECT_EQ(slide[f], std::max(320 - 13 * (f + 1), 0)) << "frame " << f;
    }
    EXPECT_EQ(sounds(), (std::vector<uint32_t>{22, 23}));
    EXPECT_EQ(first_args("music_play"), (std::vector<uint32_t>{30}));

    // Each hump takes 16 frames at 2048 a frame; its height is the amplitude times 8.
    std::vector<float> heights;
    int32_t frames = 0;
    // The limit of 100 makes a bounce that never settles fail the frame count below instead of
    // looping for ever.
    while (recomp::read_u8(rdram(), hud_in_place) == 0 && frames < 100) {
        if (frames % 16 == 0) {
            // Read before the frame that opens a hump. The amplitudes are 2, 1, 0.5 and 0.25,
            // halving from one hump to the next.
            heights.push_back(recomp::read_f32(rdram(), hud_bounce_amplitude) * 8.0f);
        }
        frame(object(0));
        ++frames;
    }
    // Four humps of 16 frames. 16 * 2048 is 32768, half a turn, which takes the sine from 0 up to
    // its peak and back to 0.
    EXPECT_EQ(frames, 64);
    EXPECT_EQ(heights, (std::vector<float>{16.0f, 8.0f, 4.0f, 2.0f}));
    EXPECT_EQ(recomp::read_s32(rdram(), hud_slide_x), 0);
}

TEST_F(PlayerPassTest, OnlyTheFirstPlayersPassOutsideCutsceneCamerasSlides) {
    const struct {
        const char* what;
        int16_t player;
        int32_t cutscene_camera;
    } cases[] = {{"second player", 1, 0}, {"cutscene camera", 0, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The offset is reset so that a slide would show as a change from 320, and the stage so
        // that the music is due to start again in each case.
        recomp::write_s32(rdram(), hud_slide_x, 320);
        recomp::write_s8(rdram(), hud_race_start_stage, 0);
        clear();
        set_racers(1, {c.player});
        answer("check_if_showing_cutscene_camera", c.cutscene_camera);
        frame(object(0));
        EXPECT_EQ(recomp::read_s32(rdram(), hud_slide_x), 320);
        EXPECT_EQ(sounds(), (std::vector<uint32_t>{}));
        EXPECT_EQ(first_args("music_play"), (std::vector<uint32_t>{30})); // the music starts all the same
    }
}

TEST_F(PlayerPassTest, ButtonsToggleOnlyWhereTheyApply) {
    // Button 0x0004 toggles the course arrows in layout 0 but cycles an option in layout 1, and
    // 0x0001 toggles the minimap. An accepted press is recognised by its sound, 336 or 94, and a
    // refused one by silence.
    const struct {
        const char* what;
        int32_t layout, race_type, fade;
        uint32_t buttons;
        std::vector<uint32_t> sounds;
    } cases[] = {
        {"arrows on", 0, 0, 0, 0x0004, {336}},
        {"arrows in race type 3", 0, 3, 0, 0x0004, {336}},
        {"no arrows in a boss race", 0, 8, 0, 0x0004, {}},
        {"no arrows in an arena", 0, 0x40, 0, 0x0004, {}},
        {"option cycle with two players", 1, 0, 0, 0x0004, {336}},
        {"no option cycle in an arena", 1, 0x41, 0, 0x0004, {}},
        {"minimap toggle", 0, 0x40, 0, 0x0001, {94}},
        {"no minimap toggle while faded", 0, 0, 3, 0x0001, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        clear();
        set_laps(3, static_cast<int8_t>(c.race_type));
        recomp::write_s32(rdram(), hud_layout, c.layout);
        recomp::write_u8(rdram(), hud_in_place, 1);
        recomp::write_s8(rdram(), hud_race_start_stage, 2);
        recomp::write_u8(rdram(), hud_course_arrows_enabled, 0);
        // The two option tables differ in stride: four bytes a layout here, one byte a layout in
        // hud_setting_table.
        recomp::write_u8(rdram(), hud_player_option + 4 * c.layout, 0);
        recomp::write_s8(rdram(), hud_setting_table + c.layout, 0);
        recomp::write_s8(rdram(), hud_minimap_fade, static_cast<int8_t>(c.fade));
        recomp::write_u8(rdram(), hud_minimap_fade_request, c.fade != 0 ? 1 : 0);
        answer("input_pressed", static_cast<int32_t>(c.buttons));
        frame(object(0));
        EXPECT_EQ(sounds(), c.sounds);
    }
    // The arena case was the last to use layout 1. The minimap cases after it run in layout 0 and
    // reset entry 0, so entry 1 still holds what the arena press left.
    EXPECT_EQ(recomp::read_u8(rdram(), hud_player_option + 4), 0); // the arena case left it
}

TEST_F(PlayerPassTest, RaceTypesDrawTheirLayouts) {
    recomp::write_u8(rdram(), hud_in_place, 1);
    recomp::write_s8(rdram(), hud_race_start_stage, 2);
    const std::vector<std::string> race = {"hud_course_arrows", "hud_wrong_way",   "hud_race_start",
                                           "hud_lap_count",     "hud_bananas",     "hud_race_time",
                                           "hud_race_position", "hud_speedometre", "hud_weapon"};
    std::vector<std::string> race_3 = race;
    // Index 3 is hud_lap_count in the list above, so reordering that list means changing this
    // offset too.
    race_3.erase(race_3.begin() + 3);
    // The order within a list counts, because names are logged as the calls come. In battle one
    // viewport gets the portraits and four get bananas instead, while eggs lose their widget with
    // two viewports. The hub challenge has race type 0 and differs from a plain race through the
    // is_dav_challenge answer.
    const struct {
        const char* what;
        int8_t race_type, laps;
        int32_t viewports, dav;
        std::vector<std::string> widgets;
    } cases[] = {
        {"race", 0, 3, 1, 0, race},
        {"race type 3: no lap counter", 3, 3, 1, 0, race_3},
        {"hub challenge",
         0,
         3,
         1,
         1,
         {"hud_wrong_way", "hud_lap_count", "hud_race_position", "hud_race_time", "hud_race_start", "hud_speedometre"}},
        {"boss, one lap",
         8,
         1,
         1,
         0,
         {"hud_wrong_way", "hud_race_start", "hud_race_time", "hud_weapon", "hud_speedometre", "hud_race_position"}},
        {"battle", 0x40, 1, 1, 0, {"hud_race_start", "hud_weapon", "hud_battle_portraits"}},
        {"battle, four players", 0x40, 1, 4, 0, {"hud_race_start", "hud_weapon", "hud_bananas"}},
        {"eggs", 0x42, 1, 1, 0, {"hud_race_start", "hud_weapon", "hud_draw_eggs"}},
        {"eggs, two players", 0x42, 1, 2, 0, {"hud_race_start", "hud_weapon"}},
        {"treasure, two players", 0x41, 1, 2, 0, {"hud_race_start", "hud_bananas", "hud_weapon"}},
        {"hub", 5, 1, 1, 0, {"hud_speedometre"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        clear();
        set_laps(c.laps, c.race_type);
        recomp::write_u8(rdram(), hud_viewport_count, static_cast<uint8_t>(c.viewports));
        // The race type is given through set_laps() and again as the level_type answer, so that
        // both sources agree.
        answer("level_type", c.race_type);
        answer("is_dav_challenge", c.dav);
        frame(object(0));
        EXPECT_EQ(widgets(), c.widgets);
    }
}

TEST_F(PlayerPassTest, HubNeedsOneViewportAndBalloonsShowTwoDigitsFromTen) {
    answer("level_type", 5);
    set_laps(1, 5);
    answer("cam_get_viewport_layout", 1);
    frame(object(0));
    EXPECT_TRUE(draws_.empty());

    answer("cam_get_viewport_layout", 0);
    // Element 21 has the leading digit and element 22 the second: 10 gives 1 and 0. A 9 fits in
    // element 21 alone, so `tens` is 9 there, and a negative count shows as 0.
    const struct {
        int16_t count;
        std::vector<int32_t> drawn;
        int16_t tens, units;
    } cases[] = {{10, {22, 21, 19, 20}, 1, 0}, {9, {21, 19, 20}, 9, -1}, {-3, {21, 19, 20}, 0, -1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.count);
        clear();
        recomp::write_s16(rdram(), balloons, c.count);
        // Frame -1 cannot come from a digit; if it is still there afterwards, element 22 was not
        // given one.
        put(22, {.asset = 9, .frame = -1});
        frame(object(0));
        EXPECT_EQ(drawn(), c.drawn);
        EXPECT_EQ(get(21).frame, c.tens);
        EXPECT_EQ(get(22).frame, c.units);
    }
}

TEST_F(PlayerPassTest, NothingIsDrawnWithoutASetARacerOrAHud) {
    const struct {
        const char* what;
        int32_t viewport;
        uint32_t racer;
        uint8_t flags;
        int32_t mode;
    } cases[] = {
        {"viewport beyond the allocated sets", 1, object(0), 0, 0},
        {"no racer", 0, 0, 0, 0},
        {"level without HUD", 0, object(0), 2, 0},
        {"menus", 0, object(0), 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        clear();
        answer("get_current_viewport", c.viewport);
        answer("get_game_mode", c.mode);
        recomp::write_u8(rdram(), level_header + lh::hud_flags, c.flags);
        frame(c.racer);
        EXPECT_TRUE(log_.named("rsp_init").empty());
        EXPECT_TRUE(widgets().empty());
        // With the list pointer back where it started, not even the opening commands have been
        // written.
        EXPECT_EQ(dl_end(), display_list);
    }
}

TEST_F(PlayerPassTest, FinishedRacersGetTheirFinishDisplay) {
    recomp::write_u8(rdram(), hud_in_place, 1);
    recomp::write_s8(rdram(), hud_race_start_stage, 2);
    // Time trial wins over first place. The one-player banner needs place 1 and layout 0, and in
    // two-player adventure a boss race as well; the remaining rows get the multiplayer display.
    const struct {
        const char* what;
        int32_t time_trial, layout, adventure;
        int16_t position;
        int8_t race_type;
        const char* display;
    } cases[] = {
        {"time trial", 1, 0, 0, 1, 0, "hud_time_trial_finish"},
        {"winner", 0, 0, 0, 1, 0, "hud_race_finish_1player"},
        {"second", 0, 0, 0, 2, 0, "hud_race_finish_multiplayer"},
        {"two players", 0, 1, 0, 1, 0, "hud_race_finish_multiplayer"},
        {"two-player adventure", 0, 0, 1, 1, 0, "hud_race_finish_multiplayer"},
        {"two-player adventure boss", 0, 0, 1, 1, 8, "hud_race_finish_1player"},
    };
    recomp::write_s8(rdram(), data(0) + rd::finished, 1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        clear();
        set_laps(1, c.race_type);
        answer("is_in_time_trial", c.time_trial);
        answer("cam_get_viewport_layout", c.layout);
        answer("is_in_two_player_adventure", c.adventure);
        recomp::write_s16(rdram(), data(0) + rd::finish_position, c.position);
        frame(object(0));
        const auto shown = called({"hud_time_trial_finish", "hud_race_finish_1player", "hud_race_finish_multiplayer"});
        EXPECT_EQ(shown, (std::vector<std::string>{c.display}));
    }
}

TEST_F(PlayerPassTest, ThePassFramesTheDisplayListAndDrawsTheBatchOnce) {
    recomp::write_u8(rdram(), hud_in_place, 1);
    recomp::write_s8(rdram(), hud_race_start_stage, 2);
    // The fake queues one 8-byte entry and leaves garbage in the word behind it, which the pass
    // has to turn into the 0 that ends the batch.
    log_.actions["hud_race_start"] = [](uint8_t* rdram, recomp_context*) {
        recomp::write_u32(rdram, hud_texture_batch, 0x80123456);
        recomp::write_s32(rdram, hud_texture_batch_count, 1);
        recomp::write_u32(rdram, hud_texture_batch + 8, 0xDEADBEEF);
    };
    frame(object(0));
    EXPECT_EQ(dl_word(0), 0xE7000000u);
    EXPECT_EQ(dl_word(1), 0u);
    EXPECT_EQ(dl_word(2), 0xFA000000u);
    EXPECT_EQ(dl_word(3), 0xFFFFFFFFu);
    EXPECT_EQ(dl_word(4), 0xFB000000u);
    EXPECT_EQ(dl_word(5), 0xFFFFFF00u);
    // The opening is three commands of two words, 24 bytes in all; the fakes append nothing, so
    // the list ends there.
    EXPECT_EQ(dl_end(), display_list + 24);
    ASSERT_EQ(log_.named("texrect_draw").size(), 1u);
    EXPECT_EQ(log_.named("texrect_draw")[0].args[1], hud_texture_batch);
    EXPECT_EQ(recomp::read_u32(rdram(), hud_texture_batch + 8), 0u);
    // The projection has to be set up before the first widget and the batch drawn after it, with
    // tex_enable_modes called at both ends.
    EXPECT_EQ(called({"rsp_init", "rdp_init", "mtx_ortho", "hud_race_start", "texrect_draw", "tex_enable_modes"}),
              (std::vector<std::string>{"rsp_init", "rdp_init", "tex_enable_modes", "mtx_ortho", "hud_race_start",
                                        "texrect_draw", "tex_enable_modes"}));
}

} // namespace
