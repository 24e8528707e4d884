// The caution screen's input delay and hand-over, and the game select: its settling
// frame, the options of two players, and the ways to the track select, the file select
// and back to the character select.
#include <cstdint>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "screen_fixture.h"

namespace game_select_test {

namespace {

using namespace menu_screens;
namespace el = game::records::menu_screen_element;

// Runs the caution screen and the game select one loop call at a time and checks the menu
// variables and the logged calls after each. A test calls the screen's set-up, gives the pads
// buttons and stick steps, clears the log and calls the loop; leaving shows as a logged menu_init
// with the next menu's number. The game select's first loop call takes no input, so
// GameSelectTest::enter() spends it and leave() later counts the frames of the fade-out. The log
// holds the last frame alone, which leave() relies on to find the switch.
constexpr uint32_t a_button = 0x8000;
constexpr uint32_t b_button = 0x4000;
constexpr uint32_t button_image = 0x80540000;

// The call log keeps arguments as 32-bit words, so a float argument of 1.0 has to be compared by
// its bit pattern.
uint32_t one_bits() {
    const float one = 1.0f;
    uint32_t bits = 0;
    std::memcpy(&bits, &one, sizeof bits);
    return bits;
}

TEST_F(FrontEndTest, TheCautionScreenReadsTheFirstPressAfterSixtyFrames) {
    call(menu_caution_init);
    EXPECT_EQ(s32(m::caution_shown), 1);
    // B is pressed once here and stays set for the whole loop, so the frame that reacts is the
    // first one that reads input at all.
    press({b_button});
    int chosen_at = 0;
    int left_at = 0;
    // Ends at the frame that switches menus, or after 100 frames, in which case left_at stays 0
    // and the last check fails.
    for (int f = 1; f <= 100 && left_at == 0; ++f) {
        log_.calls.clear();
        call(menu_caution_loop, 1);
        if (chosen_at == 0 && s32(m::menu_choice_timer) != 0) {
            chosen_at = f;
            EXPECT_EQ(sounds(), (std::vector<uint32_t>{239}));
            EXPECT_EQ(first_args("transition_begin"), (std::vector<uint32_t>{m::menu_transition_out}));
        }
        const bool drawn = !named("draw_menu_elements").empty();
        // The timer is read after the call: once it has reached 20 the frame must no longer draw
        // the elements.
        EXPECT_EQ(drawn, s32(m::menu_choice_timer) < 20) << f;
        if (drawn) {
            EXPECT_EQ(named("draw_menu_elements")[0].args, (std::vector<uint32_t>{1, m::caution_elements, one_bits()}));
        }
        if (!named("menu_init").empty()) {
            left_at = f;
            EXPECT_EQ(first_args("menu_init"), (std::vector<uint32_t>{19}));
            EXPECT_EQ(first_args("unload_font"), (std::vector<uint32_t>{2}));
        }
    }
    // Frames 1 to 60 ignore the press, frame 61 takes it, and the switch follows 30 frames later.
    EXPECT_EQ(chosen_at, 61);
    EXPECT_EQ(left_at, 91);
}

class GameSelectTest : public FrontEndTest {
protected:
    // The set-up copies this pointer into the option elements, so it has to be in place before
    // enter().
    GameSelectTest() { recomp::write_u32(rdram(), m::menu_asset_ptrs + 4 * 67, button_image); }
    void enter(bool second_adventure) {
        recomp::write_u32(rdram(), m::eeprom_settings_low, second_adventure ? 1 : 0);
        call(menu_game_select_init);
        frame(); // the settling frame
    }
    // Entry p of either list belongs to pad p. Pads without a step get 0, so that a step of the
    // previous frame does not repeat.
    void frame(std::vector<uint32_t> buttons = {}, std::vector<int8_t> steps = {}) {
        press(std::move(buttons));
        for (uint32_t p = 0; p < 4; ++p) {
            recomp::write_s8(rdram(), m::menu_stick_step_y + p, p < steps.size() ? steps[p] : 0);
        }
        log_.calls.clear();
        call(menu_game_select_loop, 1);
    }
    // Runs frames until the menu switches; the switching frame's calls stay in the log.
    int leave() {
        int frames = 0;
        while (named("menu_init").empty() && frames < 40) {
            frame();
            ++frames;
        }
        return frames;
    }
};

TEST_F(GameSelectTest, TheOptionsGetTheButtonImageAndTheListFollowsTheUnlock) {
    for (const bool second : {false, true}) {
        SCOPED_TRACE(second);
        enter(second);
        const uint32_t list = second ? m::gameselect_elements_three : m::gameselect_elements_two;
        EXPECT_EQ(recomp::read_u32(rdram(), m::gameselect_element_list), list);
        EXPECT_EQ(s32(m::menu_option_count), second ? 2 : 1);
        // menu_option_count is the index of the last option, hence the <=. Option i has its button
        // at element 2i + 2, so three options use elements 2, 4 and 6.
        for (uint32_t i = 0; i <= (second ? 2u : 1u); ++i) {
            EXPECT_EQ(recomp::read_u32(rdram(), list + el::size * (2 * i + 2) + el::data), button_image);
        }
    }
}

TEST_F(GameSelectTest, TheFirstFrameSettlesAndTheSecondSetsTheRecordsAndReads) {
    recomp::write_u32(rdram(), m::eeprom_settings_low, 0);
    // Calls the set-up directly, because enter() would already use up the settling frame this test
    // is about.
    call(menu_game_select_init);
    press({0, 0, 0, 0});
    frame({a_button});
    EXPECT_TRUE(named("trackmenu_set_records").empty());
    EXPECT_EQ(s32(m::menu_choice_timer), 0);
    EXPECT_EQ(s32(m::menu_aux), 2);
    frame({a_button});
    EXPECT_EQ(named("trackmenu_set_records").size(), 1u);
    EXPECT_EQ(s32(m::menu_aux), 0);
    EXPECT_EQ(s32(m::menu_choice_timer), 1);
}

TEST_F(GameSelectTest, TwoPlayersSteerTogetherAndTheHighlightStopsAtTheEnds) {
    struct Case {
        int32_t players, from;
        std::vector<int8_t> steps;
        int32_t to;
    };
    enter(true);
    // A step of -1 moves to the next option. With two players opposite steps cancel out and the
    // second pad alone can move; with one player the second pad is ignored. A highlight that stays
    // put makes no sound.
    for (const Case& c : {Case{2, 0, {-1, 1}, 0}, Case{2, 0, {0, -1}, 1}, Case{1, 0, {0, -1}, 0},
                          Case{2, 2, {-1, 0}, 2}, Case{1, 0, {1}, 0}, Case{1, 1, {1}, 0}}) {
        SCOPED_TRACE(testing::Message() << c.players << " from " << c.from);
        put(m::menu_player_count, c.players);
        put(m::menu_selection, c.from);
        frame({}, c.steps);
        EXPECT_EQ(s32(m::menu_selection), c.to);
        EXPECT_EQ(sounds(), c.from == c.to ? std::vector<uint32_t>{} : std::vector<uint32_t>{235});
    }
    put(m::menu_player_count, 2);
    // With two players the second pad's A confirms too.
    frame({0, a_button});
    EXPECT_EQ(s32(m::menu_choice_timer), 1);
}

TEST_F(GameSelectTest, TheHighlightPulsesOnTheChosenOptionOnly) {
    enter(true);
    put(m::menu_selection, 1);
    put(m::menu_flash_counter, 9); // 10 after the frame's step
    frame();
    const uint32_t list = m::gameselect_elements_three;
    for (uint32_t i = 0; i < 3; ++i) {
        // The highlight of option i is element 2i + 3. Option 1 gets 8 x 10 = 80 from the counter,
        // the others 0.
        EXPECT_EQ(recomp::read_u8(rdram(), list + el::size * (2 * i + 3) + el::alpha), i == 1 ? 80 : 0);
    }
    EXPECT_EQ(first_args("func_80080BC8"), (std::vector<uint32_t>{m::menu_dlist}));
}

TEST_F(GameSelectTest, TheTracksOptionFadesTheMusicAndOpensTheTrackSelect) {
    enter(false);
    // In the list of two, option 1 is the tracks; with the second adventure unlocked the same
    // index means that adventure.
    put(m::menu_selection, 1);
    frame({a_button});
    EXPECT_EQ(first_args("music_fade"), (std::vector<uint32_t>{static_cast<uint32_t>(-128)}));
    EXPECT_EQ(sounds(), (std::vector<uint32_t>{239}));
    EXPECT_EQ(leave(), 30);
    EXPECT_EQ(first_args("menu_init"), (std::vector<uint32_t>{15}));
    EXPECT_EQ(s32(m::menu_tracks_mode), 1);
    EXPECT_EQ(named("load_level_for_menu")[0].args[0], 0xFFFFFFFFu);
    EXPECT_EQ(named("init_racer_headers").size(), 1u);
    EXPECT_EQ(named("music_change_on").size(), 1u);
    EXPECT_EQ(first_args("menu_asset_free"), (std::vector<uint32_t>{67}));
}

TEST_F(GameSelectTest, AnAdventureKeepsTheMusicIntoTheFileSelect) {
    enter(true);
    put(m::menu_selection, 1);
    // Option 1 of three is the second adventure, so the variable below becomes 1 and the music is
    // not faded.
    frame({a_button});
    EXPECT_TRUE(named("music_fade").empty());
    leave();
    EXPECT_EQ(first_args("menu_init"), (std::vector<uint32_t>{6}));
    EXPECT_EQ(s32(m::menu_second_adventure), 1);
    EXPECT_EQ(s32(m::menu_tracks_mode), 0);
    EXPECT_EQ(first_args("set_level_default_vehicle"), (std::vector<uint32_t>{0}));
}

TEST_F(GameSelectTest, BReturnsToTheCharacterSelectWithTheStageVariant) {
    // The variant depends on the low two bits of the code flags: neither gives 0, bit 1 alone 1,
    // both 2 and bit 0 alone 3.
    for (const auto& [codes, variant] : {std::pair{0u, 0u}, {2u, 1u}, {1u, 3u}, {3u, 2u}}) {
        SCOPED_TRACE(codes);
        enter(false);
        recomp::write_u32(rdram(), m::magic_code_flags, codes);
        frame({b_button});
        EXPECT_EQ(s32(m::menu_choice_timer), -1);
        // Going back is silent, unlike choosing an option, which plays 239.
        EXPECT_TRUE(sounds().empty());
        EXPECT_EQ(leave(), 30);
        EXPECT_EQ(level_loads(), (std::vector<std::vector<uint32_t>>{load(22, -1, static_cast<int32_t>(variant))}));
        EXPECT_EQ(first_args("menu_init"), (std::vector<uint32_t>{3}));
    }
}

} // namespace

} // namespace game_select_test
