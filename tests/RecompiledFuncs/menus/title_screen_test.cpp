// The logos and title screens: the logos' countdown, outline and hand-over, the saved
// settings word, the title's scenes, logo, voices, music dip, captions and options, and
// the road from the logos to the character select on the menu runner.
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "screen_fixture.h"
#include "test_support/menu_builders.h"

namespace title_screen_test {

namespace {

using namespace menu_screens;
namespace caption = game::records::title_caption;

constexpr uint32_t all = 4; // menu input entry of every player
constexpr uint32_t a_button = 0x8000;
// -32768 sign-extended to 32 bits, the form in which draw_text's x argument is recorded. The
// viewport calls below record a plain 0x8000 instead, so the two are not interchangeable.
constexpr uint32_t centred = 0xFFFF8000;

// Writes the constants the logo loop reads from memory, with values that keep the expected numbers
// easy to work out. The three doubles act as alpha per second of the countdown; the outline test
// traces them.
class LogosTest : public FrontEndTest {
protected:
    LogosTest() {
        recomp::write_f32(rdram(), m::logos_fade_ntsc, 1.0f);
        recomp::write_f32(rdram(), m::logos_fade_pal, 1.0f);
        recomp::write_f64(rdram(), m::logos_outline_in, 300.0);
        recomp::write_f64(rdram(), m::logos_outline_out, 401.0);
        recomp::write_f64(rdram(), m::logos_text_fade, 500.0);
    }
    // Sets the countdown directly, so a test can look at one moment without running up to it. A
    // delta of 0 leaves the timer where it was put.
    void frame(float timer, int32_t delta) {
        recomp::write_f32(rdram(), m::logos_timer, timer);
        log_.calls.clear();
        call(menu_logo_screen_loop, delta);
    }
};

TEST_F(LogosTest, TheViewportFollowsTheTelevisionType) {
    struct Case {
        int32_t tv;
        std::vector<uint32_t> frame, properties;
    };
    // The television type is 1 for the 240-line case and 0 for the 284-line PAL one. Init runs
    // again for both, so the log is cleared inside the loop to keep the first case's calls out of
    // the second.
    for (const Case& c : {Case{1, {0, 0, 40, 320, 196}, {0, 0x8000, 0x8000, 320, 240}},
                          Case{0, {0, 0, 38, 320, 224}, {0, 0x8000, 0x8000, 320, 284}}}) {
        SCOPED_TRACE(c.tv);
        put(game::data::tv_type, c.tv);
        log_.calls.clear();
        call(menu_logos_screen_init);
        EXPECT_EQ(recomp::read_f32(rdram(), m::logos_timer), 16.0f);
        EXPECT_EQ(names(),
                  (std::vector<std::string>{"bgdraw_fillcolour", "viewport_menu_set", "set_viewport_properties",
                                            "copy_viewports_to_stack", "camEnableUserView"}));
        EXPECT_EQ(named("viewport_menu_set")[0].args, c.frame);
        EXPECT_EQ(named("set_viewport_properties")[0].args, c.properties);
        EXPECT_EQ(named("camEnableUserView")[0].args, (std::vector<uint32_t>{0, 1}));
    }
}

// The timer counts down, so later moments have smaller t. The expected values agree with text
// alpha 500 x (8.5 - 8.25) = 125, outline alpha rising as 300 x (8 - 7.75) = 75, then falling as
// 401 x (7.25 - 7) = 100.25, cut to 100. At 6.5 the outline is gone and the text is at full alpha.
TEST_F(LogosTest, TheOutlineFadesInAndOutAroundTheLine) {
    struct Case {
        float t;
        uint32_t outline; // 0: no outline drawn
        int32_t text;     // -1: nothing drawn
    };
    const uint32_t text = m::logos_text;
    for (const Case& c :
         {Case{6.5f, 0, 255}, Case{7.25f, 100, 255}, Case{7.75f, 75, 255}, Case{8.25f, 0, 125}, Case{8.6f, 0, -1}}) {
        SCOPED_TRACE(c.t);
        frame(c.t, 0);
        // Compared with the whole log, so it stays empty for t = 8.6: not even the font may be set
        // before the text appears.
        std::vector<Call> expected;
        if (c.text >= 0) {
            expected = {{"set_text_font", {1}}, {"set_text_background_colour", {0, 0, 0, 0}}};
        }
        if (c.outline != 0) {
            expected.push_back({"set_text_colour", {255, 255, 0, 255, c.outline}});
            // Four copies one pixel left, right, above and below the line at 212. They come before
            // the white text so that it covers their middle.
            for (const auto& [x, y] : {std::pair{159u, 212u}, {161u, 212u}, {centred, 211u}, {centred, 213u}}) {
                expected.push_back({"draw_text", {m::menu_dlist, x, y, text, 12}});
            }
        }
        if (c.text >= 0) {
            expected.push_back({"set_text_colour", {255, 255, 255, 255, static_cast<uint32_t>(c.text)}});
            expected.push_back({"draw_text", {m::menu_dlist, centred, 212, text, 12}});
        }
        EXPECT_EQ(calls(), expected);
    }
}

TEST_F(LogosTest, TheFadeStartsOnceAndTheTitleFollowsAtZero) {
    // 0.995 and 0.9 both lie under the fade length of 1.0, yet only the first may start the
    // transition. menu_choice_timer carries that between the frames, so it must not be reset here.
    frame(0.995f, 1);
    EXPECT_EQ(named("transition_begin"), (std::vector<Call>{{"transition_begin", {m::logos_fade_out}}}));
    EXPECT_EQ(s32(m::menu_choice_timer), 1);
    frame(0.9f, 1);
    EXPECT_TRUE(named("transition_begin").empty());
    EXPECT_TRUE(named("menu_init").empty());
    // One NTSC frame takes 1/60, about 0.017, so 0.01 drops below zero and the hand-over to menu
    // 0, the title, happens in this call.
    frame(0.01f, 1);
    EXPECT_LE(recomp::read_f32(rdram(), m::logos_timer), 0.0f);
    EXPECT_EQ(named("camDisableUserView")[0].args, (std::vector<uint32_t>{0, 0}));
    EXPECT_EQ(named("set_viewport_properties")[0].args, (std::vector<uint32_t>{0, 0x8000, 0x8000, 0x8000, 0x8000}));
    EXPECT_EQ(named("load_menu_text").size(), 1u);
    EXPECT_EQ(first_args("menu_init"), (std::vector<uint32_t>{0}));
}

TEST_F(LogosTest, PalConsolesCountInFiftiethsAndDrawLower) {
    put(game::data::tv_type, 0);
    frame(8.0f, 5);
    // Five steps take 0.1 seconds here; at sixtieths they would take only about 0.083.
    EXPECT_FLOAT_EQ(recomp::read_f32(rdram(), m::logos_timer), 8.0f - 5.0f / 50.0f);
    // The outline is also being drawn at this time, so back() picks the white text, which comes
    // last. It sits at 238, against 212 on NTSC.
    EXPECT_EQ(named("draw_text").back().args, (std::vector<uint32_t>{m::menu_dlist, centred, 238, m::logos_text, 12}));
}

TEST_F(LogosTest, TheSettingsWordSetsCodesSubtitlesAndTheAdventure) {
    struct Case {
        uint32_t word;
        std::vector<uint32_t> codes, subtitles;
        int32_t second_adventure;
    };
    constexpr uint32_t subtitles_on = 0x02000000;
    // Bit 0 opens the second adventure and bit 1 sends code 2. Code 1 goes out when bits 4 to 23
    // are set and is dropped when bit 4 alone is cleared, as 0xFFFFE0 shows. Subtitles are on
    // unless told otherwise, so only a word without 0x02000000 calls set_subtitles, with 0.
    for (const Case& c : {Case{0x2 | subtitles_on, {2}, {}, 0}, Case{0xFFFFF0 | subtitles_on, {1}, {}, 0},
                          Case{0xFFFFE0 | subtitles_on, {}, {}, 0}, Case{0xFFFFF3, {2, 1}, {0}, 1},
                          Case{0x1 | subtitles_on, {}, {}, 1}}) {
        SCOPED_TRACE(c.word);
        recomp::write_u32(rdram(), m::eeprom_settings_low, c.word);
        answer("get_language", 2);
        log_.calls.clear();
        call(init_title_screen_variables);
        EXPECT_EQ(first_args("set_magic_code_flags"), c.codes);
        EXPECT_EQ(first_args("set_subtitles"), c.subtitles);
        EXPECT_EQ(s32(m::menu_second_adventure), c.second_adventure);
        EXPECT_EQ(first_args("load_menu_text"), (std::vector<uint32_t>{2}));
    }
}

class TitleTest : public FrontEndTest {
protected:
    // The request has to be written before init, which uses it up and leaves it at zero.
    void enter(bool intro) {
        put(m::title_intro_pending, intro ? 1 : 0);
        call(menu_title_screen_init);
        clear_input();
    }
    void frame(int32_t delta = 1) {
        log_.calls.clear();
        call(menu_title_screen_loop, delta);
    }
    // The logo landed and its voices over: no sounds of their own.
    void landed() {
        // The logo's timer stops at 32 and its clock at 6 seconds, so later frames move neither
        // and the music is back at full volume.
        put(m::title_logo_timer, 32);
        recomp::write_f32(rdram(), m::title_logo_clock, 6.0f);
    }
};

TEST_F(TitleTest, TheIntroRequestDecidesWhetherTheLogoWaits) {
    for (const bool intro : {true, false}) {
        SCOPED_TRACE(intro);
        scenes({{5, -2, 7}});
        log_.calls.clear();
        enter(intro);
        // A timer of 0 means the logo is hidden and waiting; 1 means it has started to grow. The
        // frame below takes 1 to 2 but leaves 0 alone and advances the intro step instead.
        EXPECT_EQ(s32(m::title_logo_timer), intro ? 0 : 1);
        EXPECT_EQ(s32(m::title_intro_pending), 0);
        // The scene's second value -2 reaches the level load as 0.
        EXPECT_EQ(level_loads(), (std::vector<std::vector<uint32_t>>{load(5, 0, 7)}));
        EXPECT_EQ(recomp::read_s16(rdram(), m::title_demo_timer), 600);
        EXPECT_EQ(s32(m::trackmenu_music_volume), 100);
        EXPECT_EQ(s32(m::menu_player_count), 4);
        // Without the intro the logo grows at once and no caption is drawn.
        frame();
        EXPECT_EQ(named("mtx_ortho").size(), intro ? 0u : 1u);
        EXPECT_EQ(s32(m::title_logo_timer), intro ? 0 : 2);
        EXPECT_EQ(s32(m::title_intro_step), intro ? 1 : 0);
    }
}

TEST_F(TitleTest, ATimedSceneFadesOnceWhenItCrossesSixtyFrames) {
    scenes({{5, 0, 0}, {6, 0, 0}});
    enter(false);
    // 61 - 2 = 59 crosses sixty and starts the fade. The next frame goes from 59 to 57, already
    // below, so nothing may start again.
    recomp::write_s16(rdram(), m::title_demo_timer, 61);
    frame(2);
    EXPECT_EQ(first_args("music_fade"), (std::vector<uint32_t>{static_cast<uint32_t>(-768)}));
    EXPECT_EQ(first_args("transition_begin"), (std::vector<uint32_t>{m::title_scene_fade}));
    frame(2);
    EXPECT_TRUE(named("music_fade").empty());
    EXPECT_TRUE(named("transition_begin").empty());
    recomp::write_s16(rdram(), m::title_demo_timer, 1);
    frame(1);
    EXPECT_EQ(level_loads(), (std::vector<std::vector<uint32_t>>{load(6, 0, 0)}));
    // The index counts bytes, not scenes: the second entry starts at byte 3.
    EXPECT_EQ(s32(m::title_demo_index), 3);
}

TEST_F(TitleTest, TheSceneListWrapsAndTheFirstSceneRestartsTheIntro) {
    scenes({{5, 0, 0}, {7, -2, 1}});
    enter(true);
    // An answer of 1 moves to the next scene at once, although the demo timer has hardly run.
    answer("func_800214C4", 1);
    frame();
    EXPECT_EQ(level_loads(), (std::vector<std::vector<uint32_t>>{load(7, 0, 1)}));
    EXPECT_EQ(recomp::read_s16(rdram(), m::title_demo_timer), 1500);
    EXPECT_EQ(s32(m::title_logo_timer), 2); // revealed by the scene change, then grown
    // Nonzero leftovers, so the zeros expected after the wrap can only come from the restart. The
    // index stands at the second scene, and the end mark after it sends the list back to the
    // first.
    put(m::title_intro_step, 4);
    put(m::title_trail_count, 2);
    put(m::menu_aux, 9);
    recomp::write_s16(rdram(), m::title_demo_timer, 0);
    frame();
    EXPECT_EQ(level_loads(), (std::vector<std::vector<uint32_t>>{load(5, 0, 0)}));
    EXPECT_EQ(s32(m::title_demo_index), 0);
    EXPECT_EQ(s32(m::title_intro_step), 0);
    EXPECT_EQ(s32(m::title_trail_count), 0);
    EXPECT_EQ(s32(m::menu_aux), 0);
}

TEST_F(TitleTest, TheLogoLandsWithAShakeThenTheVoicesPlayOnce) {
    recomp::write_f32(rdram(), m::title_first_voice, 1.0f);
    recomp::write_f32(rdram(), m::title_second_voice, 2.0f);
    enter(false);
    frame();
    EXPECT_EQ(sounds(), (std::vector<uint32_t>{22}));
    // 31 + 2 would be 33; the timer is held at 32, and reaching it triggers the shake and the
    // landing sound.
    put(m::title_logo_timer, 31);
    frame(2);
    EXPECT_EQ(s32(m::title_logo_timer), 32);
    EXPECT_EQ(recomp::read_f32(rdram(), camera_at + game::records::camera::shake), 8.0f);
    EXPECT_EQ(sounds(), (std::vector<uint32_t>{17}));
    std::vector<uint32_t> voices;
    // Sixteen frames make 8 seconds, past both voice times and past the point where the clock
    // stops. The log is cleared every frame, so the sounds are gathered here to show that neither
    // voice repeats.
    for (int i = 0; i < 16; ++i) { // half a second a frame, to 6 seconds and past
        frame(30);
        for (const uint32_t s : sounds()) {
            voices.push_back(s);
        }
    }
    EXPECT_EQ(voices, (std::vector<uint32_t>{261, 262}));
    EXPECT_EQ(recomp::read_f32(rdram(), m::title_logo_clock), 6.0f);
}

TEST_F(TitleTest, TheMusicDipsUnderTheLogoWithTruncatedProducts) {
    enter(true); // logo hidden: the clock stays where the test puts it
    put(m::trackmenu_music_volume, 101);
    struct Case {
        float clock;
        std::vector<uint32_t> volume;
    };
    // The factor falls as 1 - clock to a half, stays there, and climbs back as clock - 4. With
    // volume 101 the cut shows: 101 x 0.75 = 75.75 gives 75 and 101 x 0.5 = 50.5 gives 50. At
    // clock 0 no volume is set.
    for (const Case& c : {Case{0.0f, {}}, Case{0.25f, {75}}, Case{0.5f, {50}}, Case{4.5f, {50}}, Case{4.75f, {75}},
                          Case{5.0f, {101}}}) {
        SCOPED_TRACE(c.clock);
        recomp::write_f32(rdram(), m::title_logo_clock, c.clock);
        frame();
        EXPECT_EQ(first_args("music_volume_set"), c.volume);
    }
}

TEST_F(TitleTest, TheHighestControllerPressingAStartsTheGame) {
    enter(false);
    landed();
    // menu_input is only recorded and fills nothing in, so the test writes the players' entries
    // and the combined one itself.
    pressed_entry(2, a_button);
    pressed_entry(3, a_button);
    pressed_entry(all, a_button);
    frame();
    // The four joined flags read as one word, with controller 3 in the lowest byte. The value 1
    // therefore also proves that controller 2, which pressed too, did not join.
    EXPECT_EQ(recomp::read_u32(rdram(), m::player_joined), 0x00000001u);
    EXPECT_EQ(recomp::read_s8(rdram(), m::player_character + 3), 1);
    EXPECT_EQ(recomp::read_s8(rdram(), m::player_character + 2), -1);
    EXPECT_EQ(s32(m::menu_player_count), 1);
    EXPECT_EQ(s32(m::menu_choice_timer), 1);
    EXPECT_EQ(first_args("transition_begin"), (std::vector<uint32_t>{m::menu_transition_out}));
    EXPECT_EQ(named("enable_new_screen_transitions").size(), 1u);
    EXPECT_EQ(sounds(), (std::vector<uint32_t>{239}));
}

TEST_F(TitleTest, AHiddenLogoIsRevealedAndAMissingControllerChoosesNothing) {
    enter(true);
    pressed_entry(all, a_button);
    frame();
    EXPECT_EQ(s32(m::title_logo_timer), 1);
    EXPECT_EQ(s32(m::menu_choice_timer), 0);
    // The press from the first frame is still in memory and the logo is now showing, so the
    // missing controller is the only thing that holds the choice back.
    answer("is_controller_missing", 1);
    frame();
    EXPECT_EQ(s32(m::menu_choice_timer), 0);
    EXPECT_TRUE(named("draw_text").empty());
}

TEST_F(TitleTest, TheOptionStaysWithinStartAndOptions) {
    struct Case {
        int32_t from;
        int16_t stick;
        int32_t to;
    };
    enter(false);
    landed();
    // A negative stick moves to the second option and a positive one back to the first, without
    // wrapping at either end. Only the sign counts: -70 still moves a single step. The sound plays
    // just when the option changes.
    for (const Case& c : {Case{0, -1, 1}, Case{1, -1, 1}, Case{1, 1, 0}, Case{0, 1, 0}, Case{0, -70, 1}}) {
        SCOPED_TRACE(testing::Message() << c.from << " " << c.stick);
        put(m::title_option, c.from);
        stick_entry(all, 0, c.stick);
        frame();
        EXPECT_EQ(s32(m::title_option), c.to);
        EXPECT_EQ(sounds().size(), c.from == c.to ? 0u : 1u);
    }
}

TEST_F(TitleTest, LeavingLoadsTheNextMenusScene) {
    struct Case {
        uint32_t codes;
        int32_t option, variant, menu, level;
    };
    // Leaving for menu 3, the two low code bits pick the scene's variant: none 0, bit 1 alone 1,
    // both 2, bit 0 alone 3. The second option goes to menu 12 with variant 0, even with both bits
    // set.
    for (const Case& c : {Case{0, 0, 0, 3, 22}, Case{2, 0, 1, 3, 22}, Case{1, 0, 3, 3, 22}, Case{3, 0, 2, 3, 22},
                          Case{3, 1, 0, 12, 39}}) {
        SCOPED_TRACE(testing::Message() << c.codes << " option " << c.option);
        enter(false);
        recomp::write_u32(rdram(), m::magic_code_flags, c.codes);
        put(m::title_option, c.option);
        // At 30 the choice is one step from done, so a single frame leaves the title.
        put(m::menu_choice_timer, 30);
        // This and the next value start nonzero so that the reset shows; which one is cleared
        // depends on the option chosen.
        put(m::menu_selection, 4);
        put(m::charselect_return_mode, 1);
        frame();
        EXPECT_EQ(level_loads(), (std::vector<std::vector<uint32_t>>{load(c.level, -1, c.variant)}));
        EXPECT_EQ(first_args("menu_init"), (std::vector<uint32_t>{static_cast<uint32_t>(c.menu)}));
        EXPECT_EQ(first_args("menu_assetgroup_free"), (std::vector<uint32_t>{m::boot_assets}));
        EXPECT_EQ(first_args("music_voicelimit_set"), (std::vector<uint32_t>{16}));
        EXPECT_EQ(named("disable_new_screen_transitions").size(), 1u);
        EXPECT_EQ(s32(c.option == 0 ? m::charselect_return_mode : m::menu_selection), 0);
    }
}

TEST_F(TitleTest, TheOptionsPulseAndFadeInWithTheLogo) {
    enter(false);
    recomp::write_u32(rdram(), m::title_option_texts, 0x80700010);
    recomp::write_u32(rdram(), m::title_option_texts + 4, 0x80700020);
    // The zero word ends the list, which leaves two options to draw.
    recomp::write_u32(rdram(), m::title_option_texts + 8, 0);
    put(m::title_logo_timer, 15);
    put(m::menu_flash_counter, 19); // 20 after the frame's step: 511 - 16 x 20
    put(m::title_option, 1);
    frame();
    // Until the timer reaches 32 the logo is drawn scaled; once landed it goes through
    // texrect_draw, checked at the end.
    EXPECT_EQ(named("texrect_draw_scaled").size(), 1u);
    // Only the chosen option, here the second, gets the pulse of 191 in the fourth value; the
    // other stays at 0. Both share the alpha 119 while the logo grows.
    EXPECT_EQ(named("set_text_colour"), (std::vector<Call>{{"set_text_colour", {255, 255, 255, 0, 119}},
                                                           {"set_text_colour", {255, 255, 255, 191, 119}}}));
    EXPECT_EQ(named("draw_text")[1].args, (std::vector<uint32_t>{m::menu_dlist, centred, 208, 0x80700020, 12}));
    put(m::title_logo_timer, 32);
    frame();
    EXPECT_EQ(named("texrect_draw")[0].args,
              (std::vector<uint32_t>{m::menu_dlist, m::boot_logo_images, 160, 52, 255, 255, 255, 255}));
}

class CaptionTest : public FrontEndTest {
protected:
    CaptionTest() {
        const uint32_t e = m::title_intro_table;
        recomp::write_u32(rdram(), e + caption::text, 0x80700100);
        // Four times, then three x, y points: the caption moves from (0, 0) to (100, 50) between 0
        // and 1 second, waits until 10, and leaves for (200, 50) by 11.
        const float values[] = {0, 1, 10, 11, 0, 0, 100, 50, 200, 50};
        for (uint32_t k = 0; k < 10; ++k) {
            recomp::write_f32(rdram(), e + caption::t0 + 4 * k, values[k]);
        }
        for (uint32_t age = 0; age < 4; ++age) {
            for (uint32_t k = 0; k < 5; ++k) {
                // Five bytes per age, each naming its own place: age 3 gives 3, 13, 23, 33, 43. A
                // mixed-up row or column would show in trail_colour's values.
                recomp::write_u8(rdram(), m::title_trail_colours + 5 * age + k, static_cast<uint8_t>(10 * k + age));
            }
        }
    }
    void frame(float seconds) {
        log_.calls.clear();
        // Takes its step in seconds, not in frames as the screen loops do.
        call(func_80083098, seconds);
    }
    static Call trail_colour(uint32_t age) {
        return {"set_text_colour", {age, 10 + age, 20 + age, 30 + age, 40 + age}};
    }
};

TEST_F(CaptionTest, TheCaptionMovesInTruncatedStepsAndLeavesATrailOfFour) {
    frame(0.25f);
    // A quarter of the way is (25, 12.5), cut to (25, 12). The single draw shows that there is no
    // trail behind the first position yet.
    EXPECT_EQ(named("draw_text"), (std::vector<Call>{{"draw_text", {m::menu_dlist, 25, 12, 0x80700100, 12}}}));
    for (int i = 0; i < 3; ++i) {
        frame(0.25f);
    }
    EXPECT_EQ(s32(m::title_trail_count), 4);
    frame(0.25f); // the oldest entry is drawn at age 3 and dropped, the new one joins
    // Oldest first and the caption last, so newer copies cover older ones and the white text lies
    // on top.
    EXPECT_EQ(named("set_text_colour"), (std::vector<Call>{trail_colour(3),
                                                           trail_colour(2),
                                                           trail_colour(1),
                                                           trail_colour(0),
                                                           {"set_text_colour", {255, 255, 255, 0, 255}}}));
    EXPECT_EQ(s32(m::title_trail_count), 4);
    EXPECT_EQ(named("draw_text").back().args, (std::vector<uint32_t>{m::menu_dlist, 100, 50, 0x80700100, 12}));
    // Entries are 16 bytes with the age at offset 12. Dropping the oldest moves the others
    // forward, so the ages run 3, 2, 1, 0 from the start of the trail.
    for (uint32_t k = 0; k < 4; ++k) {
        EXPECT_EQ(s32(m::title_trail + 16 * k + 12), static_cast<int32_t>(3 - k));
    }
    frame(9.0f); // 10.25: on its way out, at a quarter
    EXPECT_EQ(named("draw_text").back().args, (std::vector<uint32_t>{m::menu_dlist, 125, 50, 0x80700100, 12}));
    frame(1.0f); // past the end: the next caption, nothing drawn
    EXPECT_EQ(s32(m::title_intro_step), 1);
    // These four draws are the trail's; the finished caption adds none of its own.
    EXPECT_EQ(named("draw_text").size(), 4u);
    put(m::title_intro_step, 10);
    frame(1.0f);
    EXPECT_TRUE(calls().empty());
}

TEST_F(FrontEndTest, TheLogosLeadToTheTitleAndStartToTheCharacterSelect) {
    // Has to come before the first menu_init call, which would otherwise be recorded without
    // entering the logos menu.
    run_menu_init();
    recomp::write_f32(rdram(), m::logos_fade_ntsc, 1.0f);
    call(menu_init, 1);
    test_support::MenuRunner runner(rdram(), ctx());
    int frames = 0;
    // The limit turns a menu that never leaves into a failed check instead of an endless loop.
    while (s32(m::menu_current_id) == 1 && frames < 2000) {
        runner.frame();
        ++frames;
    }
    // The countdown starts at 16 seconds; one frame of slack allows for rounding in the repeated
    // float steps.
    EXPECT_NEAR(frames, 16 * 60, 1);
    ASSERT_EQ(s32(m::menu_current_id), 0);
    EXPECT_EQ(s32(m::title_logo_timer), 1);
    // Enough frames for the logo's timer to climb from 1 to 32, so the press below meets a landed
    // logo and not a hidden one.
    for (int i = 0; i < 40; ++i) {
        runner.frame();
    }
    clear_input();
    pressed_entry(all, a_button);
    pressed_entry(0, a_button);
    runner.frame();
    // The input words keep their values from frame to frame, so the press is cleared after the one
    // frame that should see it.
    clear_input();
    while (s32(m::menu_current_id) == 0 && frames < 4000) {
        runner.frame();
        ++frames;
    }
    EXPECT_EQ(s32(m::menu_current_id), 3);
    EXPECT_EQ(first_args("music_play").back(), 26u);
    EXPECT_EQ(recomp::read_u8(rdram(), m::player_joined), 1);
}

} // namespace

} // namespace title_screen_test
