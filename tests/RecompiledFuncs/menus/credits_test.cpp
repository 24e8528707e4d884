// The credits: the three ways in, the fade's display list, the portrait circle, the
// pages the script builds, the end of the script and its bounds, the scene cycle and
// the way out.
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "trophy_menus_fixture.h"

namespace {

using namespace trophy_menus;

constexpr uint32_t credit_texts_at = 0x80547000; // credits text v "is" at + 16 v
constexpr uint32_t codes_at = 0x80548000;        // the magic code table
// Sixteen bytes per text, so text 5 is at 0x80547050. The strings are compared by address and
// never need contents.
constexpr uint32_t credits_text(uint32_t v) { return credit_texts_at + 16 * v; }

// The constructor fills the tables the screen reads, enter() runs its init and frame() one pass of
// its loop. Page contents are checked through the element array, with one element per line of text
// and an element whose data is 0 ending the list.
class CreditsTest : public TrophyMenuTest {
protected:
    CreditsTest() {
        // The game's tables sit back to back: 87 texts, then the second texts.
        for (uint32_t v = 0; v < 87; ++v) {
            recomp::write_u32(rdram(), m::credits_texts + 4 * v, credits_text(v));
        }
        for (uint32_t v = 0; v < 8; ++v) {
            recomp::write_u32(rdram(), m::credits_second_texts + 4 * v, 0x80549000 + 16 * v);
        }
        for (uint32_t k = 0; k < 5; ++k) {
            recomp::write_u32(rdram(), m::credits_ending_texts + 4 * k, 0x8054A000 + 16 * k);
        }
        // Three codes; code b's texts at offsets 0x100 + 0x10 b and 0x200 + 0x10 b.
        recomp::write_u32(rdram(), m::magic_code_table, codes_at);
        recomp::write_u16(rdram(), codes_at, 3);
        // A record takes 6 bytes after the leading count, with its two text offsets first. Code 2
        // thus has its offsets at codes_at + 14 and codes_at + 16. They count from the start of
        // the table, not from the record.
        for (uint32_t b = 0; b < 3; ++b) {
            recomp::write_u16(rdram(), codes_at + 2 + 6 * b, static_cast<uint16_t>(0x100 + 0x10 * b));
            recomp::write_u16(rdram(), codes_at + 4 + 6 * b, static_cast<uint16_t>(0x200 + 0x10 * b));
        }
        for (uint32_t r = 0; r < 21; ++r) {
            // Of the 21 masks just number 4 has bits set, for codes 1 and 2, so the scripted
            // random number decides whether a code is revealed at all.
            recomp::write_u32(rdram(), m::credits_code_masks + 4 * r, r == 4 ? 0x6u : 0u);
        }
        // Words 0 to 129 are filled with page ends; word 130 is left out because the init writes
        // it.
        script(std::vector<uint16_t>(130, 0x4000));
    }
    void script(const std::vector<uint16_t>& words) {
        for (uint32_t i = 0; i < words.size(); ++i) {
            recomp::write_u16(rdram(), m::credits_script + 2 * i, words[i]);
        }
    }
    void enter() {
        put(m::menu_input_delay, 1);
        call(menu_credits_init);
        log_.calls.clear();
    }
    void frame(uint32_t pressed = 0, int32_t delta = 1) {
        log_.calls.clear();
        press({pressed});
        call(menu_credits_loop, delta);
    }
    uint32_t element(uint32_t k) const { return m::credits_elements + el::size * k; }
    uint32_t data(uint32_t k) const { return recomp::read_u32(rdram(), element(k) + el::data); }
    int16_t field16(uint32_t k, uint32_t f) const { return recomp::read_s16(rdram(), element(k) + f); }
    uint8_t field8(uint32_t k, uint32_t f) const { return recomp::read_u8(rdram(), element(k) + f); }
    // Enters with the scenes held at the first one's load and the script at `words`.
    void page_of(const std::vector<uint16_t>& words) {
        enter();
        // Written after the init, and covering just the first words; whatever follows them is
        // still 0x4000 from the constructor.
        script(words);
        // A load that never finishes keeps the scene cycle still, so it cannot interfere with the
        // page being examined.
        loading(true);
        frame();
    }
};

// A boss_results flag of 0x20 selects the second ending, with its own music, closing text and
// first scene. Coming from a magic code takes precedence over that flag, and replaces the revealed
// code's two texts with fixed ones.
TEST_F(CreditsTest, TheThreeWaysIn) {
    struct Case {
        const char* name;
        bool variant;
        uint16_t flags;
        uint32_t music;
        uint32_t ending;
        uint16_t word_130;
        int32_t scene;
        uint32_t text_85, text_86;
    };
    // rand_range picks mask 4 (0x6): code 2's texts.
    const std::vector<Case> cases = {
        {"first ending", false, 0, 8, 0x8054A000, 0x1000, 0, codes_at + 0x220, codes_at + 0x120},
        {"second ending", false, 0x20, 37, 0x8054A010, 0x61F4, 9, codes_at + 0x220, codes_at + 0x120},
        {"from a magic code", true, 0x20, 8, 0x8054A020, 0x1000, 0, 0x8054A030, 0x8054A040},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        script_rand({4});
        put(m::credits_from_magic_code, c.variant ? 1 : 0);
        recomp::write_u16(rdram(), settings_at + st::boss_results, c.flags);
        put(m::menu_choice_timer, 5);
        log_.calls.clear();
        call(menu_credits_init);
        EXPECT_EQ(first_args("music_play"), (std::vector<uint32_t>{c.music}));
        EXPECT_EQ(recomp::read_u32(rdram(), m::credits_texts + 4 * 84), c.ending);
        // Texts 85 and 86 take the record's offsets in reverse: 85 gets the second one (0x220) and
        // 86 the first (0x120).
        EXPECT_EQ(recomp::read_u32(rdram(), m::credits_texts + 4 * 85), c.text_85);
        EXPECT_EQ(recomp::read_u32(rdram(), m::credits_texts + 4 * 86), c.text_86);
        // 0x1000 ends the script here. 0x61F4 is a track page command instead (0x6000 plus 0x1F4),
        // so the second ending reads on past this word.
        EXPECT_EQ(recomp::read_u16(rdram(), m::credits_script + 2 * 130), c.word_130);
        EXPECT_EQ(s32(m::credits_scene), c.scene);
        // The request is used up by the init, so the next visit is an ordinary one unless it is
        // set again.
        EXPECT_EQ(s32(m::credits_from_magic_code), 0);
        EXPECT_EQ(s32(m::menu_choice_timer), 0);
        EXPECT_EQ(s32(m::menu_aux), 40);
        EXPECT_EQ(calls_of("viewport_menu_set"), (std::vector<std::vector<uint32_t>>{{0, 0, 40, 320, 196}}));
        EXPECT_EQ(calls_of("set_viewport_properties"),
                  (std::vector<std::vector<uint32_t>>{{0, 0x8000, 0x8000, 320, 240}}));
        EXPECT_EQ(first_args("set_gIntDisFlag"), (std::vector<uint32_t>{1}));
        EXPECT_EQ(count("music_change_off"), 1u);
        EXPECT_EQ(count("enable_new_screen_transitions"), 1u);
    }
}

// Number 3 selects a mask of 0. The text slot then keeps what it held, which the marker 0x1234
// makes visible.
TEST_F(CreditsTest, AnEmptyMaskRevealsNoCode) {
    script_rand({3});
    recomp::write_u32(rdram(), m::credits_texts + 4 * 85, 0x1234);
    call(menu_credits_init);
    EXPECT_EQ(recomp::read_u32(rdram(), m::credits_texts + 4 * 85), 0x1234u);
}

// The alpha is clamped to 0..255 before it is packed into the colour word: 320 becomes 255 and -5
// becomes 0. Without the clamp, the excess bits would spill into the colour bytes.
TEST_F(CreditsTest, TheFadeIsABlackRectangleWithItsAlpha) {
    for (const int32_t alpha : {320, -5, 96}) {
        SCOPED_TRACE(alpha);
        // Read before the call, because writing the commands moves the display list pointer on.
        const uint32_t start = recomp::read_u32(rdram(), m::menu_dlist);
        log_.calls.clear();
        call(credits_fade, 0, 40, 320, 156, alpha);
        const auto shown = static_cast<uint32_t>(alpha < 0 ? 0 : alpha > 255 ? 255 : alpha);
        // Six commands of two words. The fill rectangle holds its corners in quarter pixels, lower
        // right first: x 320 and y 40 + 156 = 196, then x 0 and y 40. The colour is set back to
        // opaque white at the end so that later drawing is not tinted.
        const std::vector<uint32_t> expected = {
            0x06000000, 0x000E1D00, 0xFA000000, shown,      0xFCFFFFFF, 0xFFFDF6FB, 0xF6000000 | 320u << 14 | 196u << 2,
            40u << 2,   0xE7000000, 0,          0xFA000000, 0xFFFFFFFF};
        for (uint32_t k = 0; k < expected.size(); ++k) {
            EXPECT_EQ(recomp::read_u32(rdram(), start + 4 * k), expected[k]) << k;
        }
        EXPECT_EQ(count("rendermode_reset"), 1u);
    }
}

TEST_F(CreditsTest, ThePortraitsCircleWhileAScenesIsDark) {
    struct Case {
        int32_t fade;
        int32_t radius; // 0: not drawn
    };
    // The radius is 72 at the full fade of 40 and grows by 5 for each step below it, so a fade of
    // 1 gives 72 + 39 * 5 = 267. The portraits fly outwards as the scene appears and are skipped
    // altogether at 0.
    for (const Case& c : std::vector<Case>{{40, 72}, {1, 267}, {0, 0}}) {
        SCOPED_TRACE(c.fade);
        enter();
        loading(true);
        put(m::menu_aux, c.fade);
        // The angle advances by 256 in the frame before the portraits are placed, so -256 makes it
        // 0 for the draw.
        put(m::menu_selection, -256);
        put(m::menu_option_count, 1); // waiting for the scene's load
        frame();
        const auto draws = calls_of("texrect_draw");
        if (c.radius == 0) {
            EXPECT_TRUE(draws.empty());
            continue;
        }
        ASSERT_EQ(draws.size(), 10u);
        // Portrait 0 at angle 0: straight below the centre of the 240 lines.
        EXPECT_EQ(draws[0], (std::vector<uint32_t>{m::menu_dlist, portrait_of(0), 140,
                                                   static_cast<uint32_t>(100 + c.radius), 255, 255, 255, 255}));
        EXPECT_EQ(draws[9][1], portrait_of(9));
        EXPECT_EQ(s32(m::menu_selection), 0);
    }
}

// The lines are centred on y 106 whatever their number: 96 and 116, or 80 to 132. A single line
// uses font 2; with several, the first is a heading in font 0.
TEST_F(CreditsTest, PagesPlaceTheirLines) {
    struct Case {
        const char* name;
        std::vector<uint16_t> words;
        std::vector<int16_t> ys;
        std::vector<uint32_t> fonts;
        std::vector<uint32_t> texts;
        int16_t leave_x;
    };
    const std::vector<Case> cases = {
        {"one line", {0x2000 | 120, 5, 0x4000}, {106}, {2}, {credits_text(5)}, -160},
        {"two lines", {0x2000 | 120, 5, 6, 0x4000}, {96, 116}, {0, 2}, {credits_text(5), credits_text(6)}, -160},
        {"three lines",
         {0x2000 | 90, 5, 6, 7, 0x3000},
         {80, 100, 132},
         {0, 2, 2},
         {credits_text(5), credits_text(6), credits_text(7)},
         160},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        page_of(c.words);
        for (uint32_t k = 0; k < c.ys.size(); ++k) {
            EXPECT_EQ(data(k), c.texts[k]);
            EXPECT_EQ(field16(k, el::enter_y), c.ys[k]);
            EXPECT_EQ(field16(k, el::rest_y), c.ys[k]);
            EXPECT_EQ(field16(k, el::leave_y), c.ys[k]);
            EXPECT_EQ(field8(k, el::param1), c.fonts[k]);
        }
        EXPECT_EQ(data(static_cast<uint32_t>(c.ys.size())), 0u);
        // Lines enter from x 480, well off the right edge. A page closed by 0x4000 leaves to -160
        // on the left, while one closed by 0x3000 has its heading stay at 160, ready for the
        // continuation.
        EXPECT_EQ(field16(0, el::enter_x), 480);
        EXPECT_EQ(field16(0, el::leave_x), c.leave_x);
        if (c.ys.size() > 1) {
            EXPECT_EQ(field8(1, el::green), 255) << "every second line";
            EXPECT_EQ(field8(1, el::alpha), 0);
        }
        EXPECT_EQ(s32(m::credits_page_running), 1);
        // Reading stops on the word that closes the page without consuming it; it is handled once
        // the page has finished. For the one-line page that is index 2.
        EXPECT_EQ(s32(m::credits_script_pos), static_cast<int32_t>(c.words.size()) - 1);
        const auto offsets = calls_of("postrace_offsets");
        ASSERT_EQ(offsets.size(), 1u);
        EXPECT_EQ(offsets[0][0], m::credits_elements);
        EXPECT_EQ(calls_of("postrace_render"), (std::vector<std::vector<uint32_t>>{{0}}));
    }
}

// The words 3 and 4 are indices. Each yields two elements, the name of the level found in the
// track table and the second text of the same index 14 lines below, so two words fill four
// elements.
TEST_F(CreditsTest, ATrackPageNamesItsLevels) {
    recomp::write_s8(rdram(), tracks_at + 3, 17);
    recomp::write_s8(rdram(), tracks_at + 4, 18);
    recomp::write_s32(rdram(), game::data::tv_type, 0);
    page_of({0x6000 | 200, 3, 4, 0x4000});
    // PAL base 134, two lines: 134 - 32 + 3 = 105, then 32 apart.
    const std::vector<uint32_t> expected = {name_of(17), 0x80549000 + 16 * 3, name_of(18), 0x80549000 + 16 * 4};
    const std::vector<int16_t> ys = {105, 119, 137, 151};
    for (uint32_t k = 0; k < 4; ++k) {
        EXPECT_EQ(data(k), expected[k]);
        EXPECT_EQ(field16(k, el::rest_y), ys[k]);
        EXPECT_EQ(field8(k, el::param1), 0);
    }
    EXPECT_EQ(field8(0, el::green), 0);
    EXPECT_EQ(field8(0, el::alpha), 48);
    EXPECT_EQ(data(4), 0u);
}

// The heading keeps the y of 96 from its own two-line page, where a fresh page of three lines
// would put it at 80. It enters at 160, where it already stands, and this time leaves to the left
// because the second page closes with 0x4000.
TEST_F(CreditsTest, AContinuationKeepsTheHeading) {
    page_of({0x2000 | 60, 5, 6, 0x3000 | 60, 8, 9, 0x4000});
    // An answer of 1 reports the running page as finished, which lets the next frame read on in
    // the script.
    answer("postrace_render", 1);
    frame();
    EXPECT_EQ(data(0), credits_text(5));
    EXPECT_EQ(field16(0, el::rest_y), 96);
    EXPECT_EQ(field16(0, el::enter_x), 160);
    EXPECT_EQ(field16(0, el::leave_x), -160);
    EXPECT_EQ(data(1), credits_text(8));
    EXPECT_EQ(data(2), credits_text(9));
    EXPECT_EQ(data(3), 0u);
    EXPECT_EQ(s32(m::credits_script_pos), 6);
}

// After the 0x4000 the script waits for the scene cycle, whose signal the test gives by clearing
// credits_wait_scene. The end mark then starts the exit and the script begins again from word 0,
// so the text keeps running while the screen fades.
TEST_F(CreditsTest, TheEndMarkLeavesAndRestartsTheFadeDuringTheExit) {
    page_of({0x2000 | 60, 5, 0x4000, 0x1000});
    answer("postrace_render", 1);
    frame();
    EXPECT_EQ(s32(m::credits_wait_scene), 1);
    EXPECT_EQ(s32(m::menu_choice_timer), 0);
    put(m::credits_wait_scene, 0);
    frame();
    EXPECT_EQ(s32(m::menu_choice_timer), 2) << "the end mark starts the exit";
    EXPECT_EQ(first_args("transition_begin"), (std::vector<uint32_t>{0, m::menu_transition_out}));
    EXPECT_EQ(s32(m::credits_script_pos), 2) << "reading goes on from the start";
    EXPECT_EQ(s32(m::credits_page_running), 1);
    for (int f = 0; f < 4; ++f) {
        frame();
    }
    // Four frames take the timer from 2 to 6 without a new end mark, since the restarted script is
    // waiting for a scene again.
    EXPECT_EQ(s32(m::menu_choice_timer), 6);
    put(m::credits_wait_scene, 0);
    frame();
    EXPECT_EQ(s32(m::menu_choice_timer), 2) << "back to 1, then the frame's step";
    EXPECT_EQ(first_args("transition_begin"), (std::vector<uint32_t>{m::menu_transition_out}));
}

// No word here opens a page, so a reader that went on until it found one would circle the script
// forever. The frame has to return with the exit started and no page running.
TEST_F(CreditsTest, AScriptWithoutPagesReturnsWithinTheFrame) {
    std::vector<uint16_t> words(40, 0x5000);
    words[5] = 0x0007; // a line word with no page
    words[6] = 0x9000; // no such command
    words[20] = 0x1000;
    page_of(words);
    EXPECT_EQ(s32(m::credits_script_pos), 0);
    EXPECT_EQ(s32(m::menu_choice_timer), 2);
    EXPECT_EQ(s32(m::credits_page_running), 0);
}

// States 0 to 4 start a load, wait for it, fade in, show and fade out. The fades take 40 frames
// and the showing 600, so a full round is 682 frames: the first wait begins at frame 1, the second
// at 683 and the third at 1365.
TEST_F(CreditsTest, ScenesLoadFadeInShowAndFadeOut) {
    credit_scenes({{30, 1}, {31, 2}});
    enter();
    loading(false);
    std::vector<std::pair<int, int32_t>> changes;
    int32_t state = s32(m::menu_option_count);
    for (int f = 1; f <= 1500; ++f) {
        frame();
        if (s32(m::menu_option_count) != state) {
            state = s32(m::menu_option_count);
            changes.push_back({f, state});
        }
    }
    const std::vector<std::pair<int, int32_t>> expected = {{1, 1},    {2, 2},    {42, 3},  {642, 4},  {682, 0},
                                                           {683, 1},  {684, 2},  {724, 3}, {1324, 4}, {1364, 0},
                                                           {1365, 1}, {1366, 2}, {1406, 3}};
    EXPECT_EQ(changes, expected);
    EXPECT_EQ(s32(m::credits_scene), 0) << "the list wrapped after its second scene";
}

// The timer gets to 42, past the point where the screen would normally exit, yet the menu does not
// change while a level is still loading. It changes in the first frame after the load is done.
TEST_F(CreditsTest, LeavingWaitsForABackgroundLoad) {
    enter();
    loading(true);
    frame(b_button);
    EXPECT_EQ(s32(m::menu_choice_timer), 0) << "the buttons wait for the script's first pass";
    put(m::menu_input_delay, 0);
    frame(b_button);
    EXPECT_EQ(s32(m::menu_choice_timer), 2);
    EXPECT_EQ(first_args("music_fade"), (std::vector<uint32_t>{static_cast<uint32_t>(-128)}));
    for (int f = 0; f < 40; ++f) {
        frame();
    }
    EXPECT_EQ(count("menu_init"), 0u);
    loading(false);
    frame();
    EXPECT_EQ(first_args("menu_init"), (std::vector<uint32_t>{1}));
    EXPECT_EQ(level_loads(), (std::vector<std::vector<uint32_t>>{load(21, -1, 0)}));
    // Undoes the 1 set by the init, so the flag does not stay on in the next menu.
    EXPECT_EQ(first_args("set_gIntDisFlag"), (std::vector<uint32_t>{0}));
    EXPECT_EQ(first_args("music_voicelimit_set"), (std::vector<uint32_t>{18}));
    EXPECT_EQ(count("music_change_on"), 1u);
}

} // namespace
