// The audio options: the analogue volume steps and their bounds, the sound mode's wrap,
// the rows with and without the music test, the test sound of the effects row, the
// music test and what leaving after it restores, and the drawn sliders and lines.
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "sub_menu_fixture.h"

namespace audio_options_test {

namespace {

using namespace sub_menus;
namespace item = game::records::menu_text_item;

constexpr uint32_t lines_text_at = 0x80700900; // line k's own text
constexpr uint32_t mode_texts_at = 0x80700A00;
constexpr uint32_t music_test_text_at = 0x80700B00;
constexpr uint32_t a_button = 0x8000;
constexpr uint32_t b_button = 0x4000;
constexpr uint32_t music_test_code = 0x40;

uint32_t line(uint32_t k) { return m::sound_options_items + item::size * k; }

// The constructor fills the seven line records with values that differ by k, so a drawn text or
// colour tells which record it came from. open() runs init with or without the music test code,
// then frame() steps the loop with buttons and stick steps per player, and push() does the same
// with analogue values. The log holds the calls of the latest frame, so a test has to look at it
// before stepping again.
class AudioOptionsTest : public SubMenuTest {
protected:
    AudioOptionsTest() {
        for (uint32_t k = 0; k < 7; ++k) {
            recomp::write_s16(rdram(), line(k) + item::x, static_cast<int16_t>(10 + k));
            recomp::write_s16(rdram(), line(k) + item::y, static_cast<int16_t>(100 + 10 * k));
            recomp::write_u32(rdram(), line(k) + item::colour, 0x10203040 + k);
            recomp::write_u8(rdram(), line(k) + item::opacity, 200);
            recomp::write_u8(rdram(), line(k) + item::font, 1);
            recomp::write_s16(rdram(), line(k) + item::alignment, 12);
            recomp::write_u32(rdram(), line(k) + item::text, lines_text_at + 16 * k);
        }
        // The game's data after the seven records: a text slot that is not a line.
        recomp::write_u32(rdram(), line(7) + item::text, 0x80700F00);
        for (uint32_t k = 0; k < 3; ++k) {
            recomp::write_u32(rdram(), m::sound_mode_labels + 4 * k, mode_texts_at + 16 * k);
        }
        // The label has room for two digits, which the menu rewrites in place; the drawing test
        // reads the same address back as MUSIC 42.
        put_string(music_test_text_at, "MUSIC 00");
        recomp::write_u32(rdram(), m::music_test_label, music_test_text_at);
        put(m::sound_options_mode, 0);
        put(m::sound_options_music_test, 0);
        answer("music_volume_config", 128);
        answer("sndp_get_global_volume", 200);
        answer("music_sequence_count", 30);
        answer("music_is_playing", 1);
    }
    void open(bool music_test = false) {
        recomp::write_u32(rdram(), m::magic_code_flags, music_test ? music_test_code : 0);
        call(menu_audio_options_init);
        put(m::menu_input_delay, 0);
    }
    void frame(std::vector<uint32_t> buttons = {}, std::vector<int8_t> x = {}, std::vector<int8_t> y = {},
               int32_t delta = 1) {
        SubMenuTest::frame(menu_audio_options_loop, std::move(buttons), std::move(x), std::move(y), delta);
    }
    // A frame with the players' analogue x.
    void push(std::vector<int32_t> analogue) {
        // The stub holds its own copy of the values and answers by player number; a player past
        // the end of the list reads 0. It is erased after the frame, so later frames do not repeat
        // the push.
        log_.actions["input_clamp_stick_x"] = [analogue](uint8_t*, recomp_context* ctx) {
            const auto p = recomp::arg<uint32_t>(ctx, 0);
            recomp::set_result(ctx, p < analogue.size() ? analogue[p] : 0);
        };
        frame();
        log_.actions.erase("input_clamp_stick_x");
    }
};

TEST_F(AudioOptionsTest, TheAnalogueStickStepsAVolumeOutsideItsDeadZoneUpToItsBounds) {
    struct Case {
        int32_t row;
        std::vector<int32_t> analogue;
        int32_t from, to;
    };
    // The numbers fit a push less the 24 of the dead zone, shifted right by two: 70 gives 46 >> 2
    // = 11, -70 gives -46 >> 2 = -12, and -25 gives -1 >> 2 = -1. The rows from 250, 5 and 20 run
    // into the bounds 256 and 0. One player alone would bring 20 down to 8, so the last row shows
    // that both pushes count.
    const Case cases[] = {
        {1, {24}, 100, 100},
        {1, {10, 14}, 100, 100},
        {1, {-24}, 100, 100},
        {1, {70}, 100, 111},
        {1, {-70}, 100, 88} /* the shift is arithmetic */,
        {1, {-25}, 100, 99},
        {1, {70, 70}, 250, 256},
        {1, {-70}, 5, 0},
        {2, {70}, 100, 111},
        {2, {-70, -70}, 20, 0},
    };
    open();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "row " << c.row << " from " << c.from << " first " << c.analogue[0]);
        set_cursor(c.row);
        const uint32_t volume = c.row == 1 ? m::sound_options_sfx_volume : m::sound_options_music_volume;
        const char* setter = c.row == 1 ? "sndp_set_global_volume" : "music_volume_config_set";
        put(volume, c.from);
        push(c.analogue);
        EXPECT_EQ(s32(volume), c.to);
        EXPECT_EQ(first_args(setter),
                  c.from == c.to ? std::vector<uint32_t>{} : std::vector<uint32_t>{static_cast<uint32_t>(c.to)});
        // A volume change requests no sound; the effects row keeps its test sound going.
        EXPECT_EQ(sounds(), c.row == 1 ? std::vector<uint32_t>{411} : std::vector<uint32_t>{});
    }
}

TEST_F(AudioOptionsTest, TheKnobsSitAtTheEndsOfTheirTracksAtTheBounds) {
    open();
    // A knob's x is 96 plus half the volume, so 0 sits at 96 and 256 at 224. The effects' knob is
    // drawn first, on the track at y 120, the music's at 160.
    put(m::sound_options_sfx_volume, 0);
    put(m::sound_options_music_volume, 256);
    frame();
    const std::vector<Call> knobs = named("texrect_draw");
    ASSERT_EQ(knobs.size(), 2u);
    EXPECT_EQ(knobs[0].args, (std::vector<uint32_t>{m::menu_dlist, m::menu_arrow_knob, 96, 120, 255, 255, 255, 255}));
    EXPECT_EQ(knobs[1].args, (std::vector<uint32_t>{m::menu_dlist, m::menu_arrow_knob, 224, 160, 255, 255, 255, 255}));
}

TEST_F(AudioOptionsTest, TheSoundModeWrapsBothWays) {
    struct Case {
        int32_t from;
        int8_t x;
        int32_t to;
    };
    open();
    for (const Case& c : {Case{0, -1, 2}, Case{2, 1, 0}, Case{1, 1, 2}}) {
        SCOPED_TRACE(c.from);
        put(m::sound_options_mode, c.from);
        frame({}, {c.x});
        EXPECT_EQ(s32(m::sound_options_mode), c.to);
        EXPECT_EQ(first_args("set_stereo_pan_mode"), (std::vector<uint32_t>{static_cast<uint32_t>(c.to)}));
        EXPECT_EQ(sounds(), (std::vector<uint32_t>{235}));
    }
}

TEST_F(AudioOptionsTest, TheMusicTestCodeAddsARowAndMovesTheReturnLine) {
    struct Case {
        bool code;
        int32_t rows, return_y;
        uint32_t test_text;
    };
    for (const Case& c : {Case{false, 4, 192, 0}, Case{true, 5, 212, music_test_text_at}}) {
        SCOPED_TRACE(c.code);
        log_.calls.clear();
        open(c.code);
        EXPECT_EQ(s32(m::menu_option_count), c.rows);
        EXPECT_EQ(recomp::read_s16(rdram(), line(3) + item::y), c.return_y);
        EXPECT_EQ(recomp::read_u32(rdram(), line(6) + item::text), c.test_text);
        EXPECT_EQ(first_args("music_voicelimit_set"), c.code ? std::vector<uint32_t>{32} : std::vector<uint32_t>{});
        EXPECT_EQ(s32(m::sound_options_sfx_volume), 200);
        EXPECT_EQ(s32(m::sound_options_music_volume), 128);
        set_cursor(c.rows - 1);
        frame({}, {}, {-1});
        EXPECT_EQ(cursor(), c.rows - 1) << "the last row stops the cursor";
        EXPECT_TRUE(sounds().empty());
    }
}

TEST_F(AudioOptionsTest, TheTestSoundPlaysOnlyWhileTheEffectsRowIsHighlighted) {
    open();
    // Plays the part of the sound driver: a started sound leaves its handle at the address in the
    // second argument. The menu finds the test sound still going by that handle; with the slot
    // left at 0 it would start 411 again on the next frame.
    log_.actions["sound_play"] = [](uint8_t* rdram, recomp_context* ctx) {
        if (const uint32_t handle = recomp::arg<uint32_t>(ctx, 1); handle != 0) {
            recomp::write_u32(rdram, handle, 0x80123450);
        }
    };
    frame({}, {}, {-1});
    EXPECT_EQ(cursor(), 1);
    ASSERT_EQ(named("sound_play").size(), 2u);
    EXPECT_EQ(named("sound_play")[0].args, (std::vector<uint32_t>{411, m::sound_options_test_sound}));
    EXPECT_EQ(named("sound_play")[1].args, (std::vector<uint32_t>{235, 0}));
    frame();
    EXPECT_TRUE(named("sound_play").empty()) << "a playing test sound is not started again";
    frame({}, {}, {-1});
    EXPECT_EQ(first_args("sndp_stop"), (std::vector<uint32_t>{0x80123450}));
    EXPECT_EQ(sounds(), (std::vector<uint32_t>{235}));
}

TEST_F(AudioOptionsTest, TheMusicTestStopsAtItsEndsAndPlaysOnA) {
    open(true);
    set_cursor(3);
    struct Case {
        int32_t from;
        int8_t x;
        uint32_t buttons;
        int32_t to;
        std::vector<uint32_t> played;
    };
    // 0 and 29 are the ends where a step changes nothing and makes no sound. A on 7 plays sequence
    // 7, and the last case then moves the number on to 29 without playing it.
    const Case cases[] = {
        {0, -1, 0, 0, {}}, {29, 1, 0, 29, {}}, {5, 1, 0, 6, {}}, {7, 0, a_button, 7, {7}}, {28, 1, 0, 29, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.from);
        put(m::sound_options_music_test, c.from);
        frame({c.buttons}, {c.x});
        EXPECT_EQ(s32(m::sound_options_music_test), c.to);
        EXPECT_EQ(first_args("music_play"), c.played);
        EXPECT_EQ(sounds(), c.to != c.from ? std::vector<uint32_t>{235} : std::vector<uint32_t>{});
    }
    // The last sequence played is remembered apart from the number shown, which stands at 29 by
    // now.
    EXPECT_EQ(s32(m::menu_aux), 7);
    frame({b_button});
    EXPECT_EQ(first_args("music_fade"), (std::vector<uint32_t>{static_cast<uint32_t>(-128)}));
    // Leaving by B counts the timer downwards; the bound of -40 ends the loop even if menu_init is
    // never called. The checks below read the log of the frame that called it.
    while (named("menu_init").empty() && s32(m::menu_choice_timer) > -40) {
        frame();
    }
    EXPECT_EQ(first_args("menu_init"), (std::vector<uint32_t>{12}));
    EXPECT_EQ(first_args("music_play"), (std::vector<uint32_t>{24}));
    EXPECT_EQ(first_args("music_fade"), (std::vector<uint32_t>{256}));
    EXPECT_EQ(named("music_change_off").size(), 1u);
    EXPECT_EQ(first_args("menu_assetgroup_free"), (std::vector<uint32_t>{m::audio_options_assets}));
}

TEST_F(AudioOptionsTest, RaisingTheMusicFromSilenceBringsBackTheMenuMusic) {
    open();
    set_cursor(2);
    put(m::sound_options_music_volume, 0);
    answer("music_is_playing", 0);
    push({70});
    std::vector<std::string> music;
    for (const std::string& name : names()) {
        // rfind from position 0 is a test for the prefix, so the list keeps the music calls in
        // their order and drops the rest. The order counts: the volume is set first, and music 24
        // starts between music_change_on and music_change_off.
        if (name.rfind("music_", 0) == 0) {
            music.push_back(name);
        }
    }
    EXPECT_EQ(music, (std::vector<std::string>{"music_volume_config_set", "music_is_playing", "music_change_on",
                                               "music_voicelimit_set", "music_play", "music_change_off"}));
    EXPECT_EQ(first_args("music_play"), (std::vector<uint32_t>{24}));
}

TEST_F(AudioOptionsTest, TheLinesEndAtTheMusicTestLineAndTheHighlightFollowsTheRows) {
    open(true);
    put(m::sound_options_music_test, 42);
    put(m::sound_options_mode, 1);
    set_cursor(3);
    put(m::menu_flash_counter, 9); // 10 after the frame's step
    frame();
    EXPECT_EQ(get_string(music_test_text_at), "MUSIC 42");
    const std::vector<Call> texts = named("draw_text");
    ASSERT_EQ(texts.size(), 7u) << "record 7's slot is not a line";
    EXPECT_EQ(texts[0].args, (std::vector<uint32_t>{m::menu_dlist, 10, 100, mode_texts_at + 16, 12}));
    EXPECT_EQ(texts[6].args, (std::vector<uint32_t>{m::menu_dlist, 16, 160, music_test_text_at, 12}));
    const std::vector<Call> colours = named("set_text_colour");
    ASSERT_EQ(colours.size(), 7u);
    EXPECT_EQ(colours[6].args, (std::vector<uint32_t>{255, 255, 255, 80, 255}));
    EXPECT_EQ(colours[3].args, (std::vector<uint32_t>{0x10, 0x20, 0x30, 0x43, 200}));
    set_cursor(4);
    frame();
    EXPECT_EQ(named("set_text_colour")[3].args, (std::vector<uint32_t>{255, 255, 255, 88, 255}));
}

TEST_F(AudioOptionsTest, TheSlidersAreFramedAndTrackedAboveTheLines) {
    open();
    recomp::write_u32(rdram(), m::menu_asset_ptrs + 4 * 68, 0x80600000);
    for (const int32_t tv : {1, 0}) {
        SCOPED_TRACE(tv);
        recomp::write_s32(rdram(), game::data::tv_type, tv);
        frame();
        // The frames' y is taken from a line that depends on the television type: 120 - 113 = 7
        // and 80 - 113 = -33, or 19 and -21 on type 0. The tracks keep the same coordinates on
        // both.
        const int32_t y0 = tv == 0 ? 101 : 113;
        const std::vector<Call> frames = named("func_80080580");
        ASSERT_EQ(frames.size(), 2u);
        EXPECT_EQ(frames[0].args, (std::vector<uint32_t>{0, static_cast<uint32_t>(-72), static_cast<uint32_t>(120 - y0),
                                                         144, 14, 6, 4, 0xFFC040FF, 0x80600000}));
        EXPECT_EQ(frames[1].args[2], static_cast<uint32_t>(80 - y0));
        const std::vector<Call> tracks = named("set_current_dialogue_box_coords");
        ASSERT_EQ(tracks.size(), 2u);
        EXPECT_EQ(tracks[0].args, (std::vector<uint32_t>{7, 94, 117, 226, 123}));
        EXPECT_EQ(tracks[1].args, (std::vector<uint32_t>{7, 94, 157, 226, 163}));
        EXPECT_EQ(named("render_dialogue_box").size(), 2u);
    }
}

// The two slider frames, their tracks and knobs, then the lines: the mode's name in
// line 0, the music volume's line highlighted, the return line at y 192.
TEST_F(AudioOptionsTest, TheScreenListing) {
    open();
    recomp::write_u32(rdram(), m::menu_asset_ptrs + 4 * 68, 0x80600000);
    put(m::sound_options_sfx_volume, 100);
    put(m::sound_options_music_volume, 200);
    put(m::sound_options_mode, 1);
    set_cursor(2);
    put(m::menu_flash_counter, 3);
    frame();
    EXPECT_EQ(listing(calls()), R"(mtx_ortho 0x8012693C, 0x80126944
func_80080580 0, -72, 7, 144, 14, 6, 4, 0xFFC040FF, 0x80600000
func_80080580 0, -72, -33, 144, 14, 6, 4, 0xFFC040FF, 0x80600000
func_80080BC8 0x8012693C
dialogue_clear 7
set_current_dialogue_background_colour 7, 0, 0, 0, 255
set_current_dialogue_box_coords 7, 94, 117, 226, 123
render_dialogue_box 0x8012693C, 0, 0, 7
set_current_dialogue_box_coords 7, 94, 157, 226, 163
render_dialogue_box 0x8012693C, 0, 0, 7
texrect_draw 0x8012693C, 0x800E09AC, 146, 120, 255, 255, 255, 255
texrect_draw 0x8012693C, 0x800E09AC, 196, 160, 255, 255, 255, 255
rendermode_reset 0x8012693C
set_text_background_colour 0, 0, 0, 0
set_text_font 1
set_text_colour 16, 32, 48, 64, 200
draw_text 0x8012693C, 10, 100, 0x80700A10, 12
set_text_font 1
set_text_colour 16, 32, 48, 65, 200
draw_text 0x8012693C, 11, 110, 0x80700910, 12
set_text_font 1
set_text_colour 255, 255, 255, 32, 255
draw_text 0x8012693C, 12, 120, 0x80700920, 12
set_text_font 1
set_text_colour 16, 32, 48, 67, 200
draw_text 0x8012693C, 13, 192, 0x80700930, 12
set_text_font 1
set_text_colour 16, 32, 48, 68, 200
draw_text 0x8012693C, 14, 140, 0x80700940, 12
set_text_font 1
set_text_colour 16, 32, 48, 69, 200
draw_text 0x8012693C, 15, 150, 0x80700950, 12
input_pressed 0
input_pressed 1
input_pressed 2
input_pressed 3
input_clamp_stick_x 0
input_clamp_stick_x 1
input_clamp_stick_x 2
input_clamp_stick_x 3
)");
}

} // namespace

} // namespace audio_options_test
