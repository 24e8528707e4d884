// The character select over a 4 x 2 grid (entry k holds character k unless a test says
// otherwise; character k's music channels are 10 + 2k and 11 + 2k): joining, moving,
// picking, leaving, the exits, the computer racers' characters and the music fades.
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "screen_fixture.h"
#include "test_support/rom_data.h"

namespace character_select_test {

namespace {

using namespace menu_screens;
namespace cell = game::records::character_grid_entry;

constexpr uint32_t a_button = 0x8000;
constexpr uint32_t b_button = 0x4000;
constexpr uint32_t grid = 0x800E0350; // the grid without unlocks

// The constructor builds the grid in emulated memory, enter() runs the screen's init and frame()
// runs one pass of its loop. The tests then compare that memory and the log of recorded calls.
// Tests that call charselect_assign_ai or charselect_render_text directly skip enter(), so they
// must set the memory those functions read themselves.
class CharacterSelectTest : public FrontEndTest {
protected:
    CharacterSelectTest() {
        for (int32_t k = 0; k < 8; ++k) {
            const int32_t row = k / 4, col = k % 4;
            const uint32_t e = grid + cell::size * static_cast<uint32_t>(k);
            // The neighbours to try, in order of preference, with -1 for none: bytes 0-1 up, 2-3
            // down, 4-7 left, 8-11 right. Cell 1 gets 5 for down, 0 and then 4 for left, and 2 for
            // right. The second choice to the left exists in the top row alone, and it is what
            // lets a cursor slip diagonally past an occupied cell.
            const int8_t lists[12] = {static_cast<int8_t>(row == 1 ? k - 4 : -1),
                                      -1,
                                      static_cast<int8_t>(row == 0 ? k + 4 : -1),
                                      -1,
                                      static_cast<int8_t>(col > 0 ? k - 1 : -1),
                                      static_cast<int8_t>(col > 0 && row == 0 ? k + 3 : -1),
                                      -1,
                                      -1,
                                      static_cast<int8_t>(col < 3 ? k + 1 : -1),
                                      -1,
                                      -1,
                                      -1};
            for (uint32_t b = 0; b < 12; ++b) {
                recomp::write_s8(rdram(), e + b, lists[b]);
            }
            recomp::write_s16(rdram(), e + cell::character, static_cast<int16_t>(k));
        }
        // Two channel bytes per character, so character 1 plays on 12 and 13 and character 2 on 14
        // and 15. The table is filled for ten ids, two more than the grid has cells.
        for (uint32_t id = 0; id < 10; ++id) {
            recomp::write_u8(rdram(), m::character_music_channels + 2 * id, static_cast<uint8_t>(10 + 2 * id));
            recomp::write_u8(rdram(), m::character_music_channels + 2 * id + 1, static_cast<uint8_t>(11 + 2 * id));
        }
    }
    // Port 0 starts at the title; `more` further ports are joined on the given cells.
    void enter(std::vector<int8_t> more_cursors = {}) {
        // Port 0's cursor is not written here; the tests rely on it opening on cell 1. Further
        // cursors should therefore avoid cell 1 unless a clash is wanted.
        call(titlescreen_controller_assign, 0);
        for (uint32_t p = 0; p < more_cursors.size(); ++p) {
            recomp::write_u8(rdram(), m::player_joined + 1 + p, 1);
            recomp::write_s8(rdram(), m::player_character + 1 + p, more_cursors[p]);
        }
        // The joined flags, cursors and count have to agree before the init runs, since the ports
        // are written straight to memory instead of joining by a press.
        put(m::menu_player_count, 1 + static_cast<int32_t>(more_cursors.size()));
        call(menu_character_select_init);
        clear_input();
    }
    void frame(int32_t delta = 1) {
        // Emptying the log first makes expectations cover this one frame. Input is not touched, so
        // a press or stick set by a test stays in force for later frames until clear_input().
        log_.calls.clear();
        call(menu_character_select_loop, delta);
    }
    int8_t cursor(uint32_t port) const { return recomp::read_s8(rdram(), m::player_character + port); }
    uint8_t picked(uint32_t port) const { return recomp::read_u8(rdram(), m::charselect_state + port); }
    std::vector<int8_t> slots() const {
        std::vector<int8_t> out;
        for (uint32_t k = 0; k < 8; ++k) {
            out.push_back(recomp::read_s8(rdram(), m::menu_character_slots + k));
        }
        return out;
    }
    std::vector<Call> channel_calls() const {
        std::vector<Call> out;
        for (const Call& c : calls()) {
            // rfind with position 0 is a prefix test: it keeps music_channel_on, music_channel_off
            // and music_channel_fade_set, and drops music_play and music_fade.
            if (c.name.rfind("music_channel", 0) == 0) {
                out.push_back(c);
            }
        }
        return out;
    }
};

// The same A press stays set for three frames. The first joins port 1, the second picks its
// character and the third moves its state from 1 to 2. If joining also counted as a pick, the
// picked count would already be 1 after the first frame.
TEST_F(CharacterSelectTest, AJoiningPressDoesNotAlsoPick) {
    enter();
    pressed_entry(1, a_button);
    frame();
    EXPECT_EQ(recomp::read_u8(rdram(), m::player_joined + 1), 1);
    // Port 0 stands on cell 1, so the search from cell 0 succeeds at once.
    EXPECT_EQ(cursor(1), 0); // the first cell nobody holds
    EXPECT_EQ(s32(m::menu_player_count), 2);
    EXPECT_EQ(picked(1), 0);
    EXPECT_EQ(s32(m::charselect_picked_count), 0);
    EXPECT_EQ(sounds(), (std::vector<uint32_t>{239}));
    frame();
    EXPECT_EQ(picked(1), 1);
    EXPECT_EQ(s32(m::charselect_picked_count), 1);
    // The second argument is the port's own word in the voice array, 4 bytes per port, hence + 4
    // for port 1.
    EXPECT_EQ(named("sound_play"), (std::vector<Call>{{"sound_play", {135, m::menu_player_voice + 4}}}));
    frame();
    EXPECT_EQ(picked(1), 2);
}

// Port 0 pushes left from cell 1, whose choices are 0 and then 4. With 0 held it lands on 4; with
// both held it stays on 1 and a different sound plays, 348 instead of 236. The cheat bit
// 0x00400000 lets it share cell 0. In the last case the other cursor is on cell 2 and does not
// interfere.
TEST_F(CharacterSelectTest, ACursorCannotMoveOntoAnotherUnlessTheCheatAllowsIt) {
    struct Case {
        std::vector<int8_t> others;
        uint32_t cheats;
        int8_t to;
        uint32_t sound;
    };
    for (const Case& c :
         {Case{{0}, 0, 4, 236}, Case{{0, 4}, 0, 1, 348}, Case{{0, 4}, 0x00400000, 0, 236}, Case{{2}, 0, 0, 236}}) {
        SCOPED_TRACE(testing::Message() << c.others.size() << " cheats " << c.cheats);
        enter(c.others);
        answer("get_filtered_cheats", c.cheats);
        stick_entry(0, -1, 0);
        frame();
        EXPECT_EQ(cursor(0), c.to);
        EXPECT_EQ(sounds(), (std::vector<uint32_t>{c.sound}));
        const int8_t pending = recomp::read_s8(rdram(), m::charselect_music_pending);
        // Cell k holds character k, so the character waiting for its music equals the cell
        // reached. After a blocked move it is still 1, the one the screen opened on.
        EXPECT_EQ(pending, c.to == 1 ? 1 : c.to);
    }
}

// With nobody left the exit timer runs downwards: negative values lead back to the title, positive
// ones onwards. The count drops to 0 at once and is put back to 1 when the title is started,
// because that menu expects one player.
TEST_F(CharacterSelectTest, TheLastPlayerLeavingReturnsToTheTitleWithOnePlayer) {
    enter();
    pressed_entry(0, b_button);
    frame();
    EXPECT_EQ(s32(m::menu_player_count), 0);
    EXPECT_EQ(cursor(0), -1);
    EXPECT_EQ(s32(m::menu_choice_timer), -2);
    EXPECT_EQ(first_args("transition_begin"), (std::vector<uint32_t>{m::menu_transition_out}));
    clear_input();
    int frames = 0;
    // The limit of 40 keeps a screen that never exits from hanging the test.
    while (named("menu_init").empty() && frames < 40) {
        frame();
        ++frames;
    }
    // The timer is -2 after the leaving frame and falls by 1 per frame, so 29 more frames bring it
    // to -31, the first value past -30.
    EXPECT_EQ(frames, 29);
    EXPECT_EQ(first_args("menu_init"), (std::vector<uint32_t>{0}));
    EXPECT_EQ(s32(m::menu_player_count), 1);
    EXPECT_EQ(named("music_change_on").size(), 1u);
    EXPECT_EQ(first_args("mempool_free_timer"), (std::vector<uint32_t>{0, 2}));
}

// Port 0 leaves while port 1 remains on cell 5, so the screen stays open (timer 0) and the music
// must follow a player who is still there.
TEST_F(CharacterSelectTest, ALeavingPlayerHandsTheMusicToTheFirstOneLeft) {
    enter({5});
    frame(); // the entry's music starts: character 1
    pressed_entry(0, b_button);
    frame();
    EXPECT_EQ(recomp::read_s8(rdram(), m::charselect_music_pending), 5);
    // The byte after the pending character is the wait in frames before its channels start,
    // freshly set to 20.
    EXPECT_EQ(recomp::read_s8(rdram(), m::charselect_music_pending + 1), 20);
    EXPECT_EQ(s32(m::menu_choice_timer), 0);
}

// One player with mode 0 keeps the music, and so do two players with the code bit 0x01000000.
// Three players get the fade despite that bit, and so does a single player with mode 1. Mode 2 has
// no fade here.
TEST_F(CharacterSelectTest, TheConfirmationFadesTheMusicOnlyOnTheWayToTheTrackSelect) {
    struct Case {
        int players;
        uint32_t codes;
        int32_t mode;
        bool fades;
    };
    for (const Case& c : {Case{1, 0, 0, false}, Case{2, 0, 0, true}, Case{2, 0x01000000, 0, false},
                          Case{3, 0x01000000, 0, true}, Case{1, 0, 1, true}, Case{1, 0, 2, false}}) {
        SCOPED_TRACE(testing::Message() << c.players << " codes " << c.codes << " mode " << c.mode);
        std::vector<int8_t> others;
        for (int p = 1; p < c.players; ++p) {
            // Players 2 and 3 go on cells 4 and 5, clear of port 0 on cell 1.
            others.push_back(static_cast<int8_t>(3 + p));
        }
        enter(others);
        recomp::write_u32(rdram(), m::magic_code_flags, c.codes);
        put(m::charselect_return_mode, c.mode);
        // With the count already equal to the number of players, the next A press confirms the
        // whole selection instead of picking a character. It comes from the last port, which shows
        // that confirming is not reserved for port 0.
        put(m::charselect_picked_count, c.players);
        pressed_entry(static_cast<uint32_t>(c.players - 1), a_button);
        frame();
        // The confirmation sets the timer to 1 and the same frame steps it to 2.
        EXPECT_EQ(s32(m::menu_choice_timer), 2);
        EXPECT_EQ(named("mark_read_all_save_files").size(), 1u);
        // One player gives 414 + 1 = 415, two give 414 + 3 + 1 = 418 and three give 419.
        EXPECT_EQ(sounds(), (std::vector<uint32_t>{414u + (c.players == 1 ? 1u : 3u + c.players - 1)}));
        EXPECT_EQ(named("music_fade").size(), c.fades ? 1u : 0u);
    }
}

// A single player in mode 0 goes to menu 28 while the caution has not been shown, and to 19
// afterwards. Two players reach 19 only with the code bit set, and without passing the caution.
// The remaining cases, three players or a return mode of 1 or 2, end in menu 15.
TEST_F(CharacterSelectTest, TheExitFollowsPlayersCodesReturnModeAndTheCaution) {
    struct Case {
        int players;
        uint32_t codes;
        int32_t mode, caution_shown;
        uint32_t menu;
    };
    for (const Case& c :
         {Case{1, 0, 0, 0, 28}, Case{1, 0, 0, 1, 19}, Case{2, 0, 0, 0, 15}, Case{2, 0x01000000, 0, 0, 19},
          Case{1, 0, 1, 0, 15}, Case{1, 0x01000000, 2, 0, 15}, Case{3, 0x01000000, 0, 0, 15}}) {
        SCOPED_TRACE(testing::Message() << c.players << " codes " << c.codes << " mode " << c.mode << " caution "
                                        << c.caution_shown);
        std::vector<int8_t> others;
        for (int p = 1; p < c.players; ++p) {
            others.push_back(static_cast<int8_t>(3 + p));
        }
        enter(others);
        recomp::write_u32(rdram(), m::magic_code_flags, c.codes);
        put(m::charselect_return_mode, c.mode);
        put(m::caution_shown, c.caution_shown);
        // One frame with a step of 1 takes the timer from 30 to 31, which is past the limit, so
        // the exit happens in the very next frame without playing out the transition.
        put(m::menu_choice_timer, 30);
        frame();
        EXPECT_EQ(first_args("menu_init"), (std::vector<uint32_t>{c.menu}));
        EXPECT_EQ(slots()[0], 1);
        // The slot right after the players' own gets character 9, so computer racers are assigned
        // on the way out whichever menu follows.
        EXPECT_EQ(slots()[static_cast<size_t>(c.players)], 9);
        EXPECT_EQ(s32(m::menu_tracks_mode), 1);
        // The return mode serves for one exit; left set, it would steer the next visit too.
        EXPECT_EQ(s32(m::charselect_return_mode), 0);
        // Menu 15 prepares racers and records and turns the music change on. The other
        // destinations load a level behind the menu and turn it off.
        const bool tracks = c.menu == 15;
        EXPECT_EQ(named("init_racer_headers").size(), tracks ? 1u : 0u);
        EXPECT_EQ(named("trackmenu_set_records").size(), tracks ? 1u : 0u);
        EXPECT_EQ(named("load_level_for_menu").size(), tracks ? 0u : 1u);
        EXPECT_EQ(named(tracks ? "music_change_on" : "music_change_off").size(), 1u);
    }
}

// Once every joined player has picked, the game's own ready text is drawn below the
// grid, lower on PAL, in the title's white and after it; 0 players is no reason.
TEST_F(CharacterSelectTest, TheReadyTextShowsOnceEveryJoinedPlayerHasPicked) {
    struct Case {
        int32_t tv_type, players, picked;
        int32_t ready_y; // 0: no ready text
    };
    // The title is drawn twice: first a half-transparent black copy 1 right and 3 down as a
    // shadow, then the white text on top. Swapping the two would put the shadow over the letters.
    const std::string title = R"(set_text_font 2
set_text_background_colour 0, 0, 0, 0
set_text_colour 0, 0, 0, 255, 128
draw_text 0x8012693C, 161, 35, 0x80700870, 12
set_text_colour 255, 255, 255, 0, 255
draw_text 0x8012693C, 160, 32, 0x80700870, 12
)";
    const std::string end = "rendermode_reset 0x8012693C\ncam_set_fov\n";
    // The log records the address of the text, not its letters, so these bytes only need to be a
    // valid terminated string.
    test_support::RomData(rdram()).bytes(m::charselect_ready_text, {'O', 'K', '?', 0});
    // A tv_type of 0 is PAL, where the line sits 26 lower (234 against 208). The 0 of 0 cases
    // matter because picked equals joined there as well, so a bare comparison of the two counts
    // would draw the text.
    for (const Case& c : {Case{1, 2, 2, 208}, Case{0, 2, 2, 234}, Case{1, 1, 1, 208}, Case{0, 1, 1, 234},
                          Case{1, 2, 1, 0}, Case{0, 2, 1, 0}, Case{1, 0, 0, 0}, Case{0, 0, 0, 0}}) {
        SCOPED_TRACE(testing::Message() << "tv " << c.tv_type << ", " << c.picked << " of " << c.players);
        put(game::data::tv_type, c.tv_type);
        put(m::menu_player_count, c.players);
        put(m::charselect_picked_count, c.picked);
        log_.calls.clear();
        call(charselect_render_text);
        const std::string ready =
            c.ready_y == 0 ? "" : "draw_text 0x8012693C, 160, " + std::to_string(c.ready_y) + ", 0x800E054C, 12\n";
        EXPECT_EQ(listing(calls()), title + ready + end);
    }
    // Leaving, the screen draws no text at all.
    put(m::menu_choice_timer, 22);
    // The last case above did draw the title with the same counts, so an empty log here is due to
    // the timer alone.
    log_.calls.clear();
    call(charselect_render_text);
    EXPECT_TRUE(calls().empty());
}

// Slots 0 to 2 belong to players and slot 3 gets character 9. For the other four, draws 2 and 5
// are refused as taken, 1 is accepted, the second 1 is refused, 3 and 4 are accepted, the second 4
// is refused and 6 is accepted: eight draws in all.
TEST_F(CharacterSelectTest, ComputerRacersTakeTheHostThenDistinctRandomCharacters) {
    for (uint32_t k = 0; k < 3; ++k) {
        recomp::write_s8(rdram(), m::menu_character_slots + k, std::vector<int8_t>{2, 5, 0}[k]);
    }
    recomp::write_u32(rdram(), m::charselect_grid, grid);
    script_rand({2, 5, 1, 1, 3, 4, 4, 6});
    call(charselect_assign_ai, 3);
    EXPECT_EQ(slots(), (std::vector<int8_t>{2, 5, 0, 9, 1, 3, 4, 6}));
    // The draw is a cell index from 0 to 7, which is then turned into the character in that cell.
    EXPECT_EQ(named("rand_range")[0].args, (std::vector<uint32_t>{0, 7}));
    EXPECT_EQ(named("rand_range").size(), 8u);
}

// The cells hold 0, 1, 2, 0, 1, 2, 0, 1. Cell 0 is refused because the player has character 0,
// cell 1 is accepted, its repeat is refused and cell 2 is accepted. Now the three characters are
// all in use, and cells 3 to 6 are taken as drawn, giving 0, 1, 2, 0. Insisting on distinct
// characters at this point would redraw forever.
TEST_F(CharacterSelectTest, AGridWithFewerCharactersThanSlotsStillFillsThem) {
    for (uint32_t k = 0; k < 8; ++k) {
        recomp::write_s16(rdram(), grid + cell::size * k + cell::character, static_cast<int16_t>(k % 3));
    }
    recomp::write_u32(rdram(), m::charselect_grid, grid);
    recomp::write_s8(rdram(), m::menu_character_slots, 0);
    script_rand({0, 1, 1, 2, 3, 4, 5, 6});
    call(charselect_assign_ai, 1);
    EXPECT_EQ(slots(), (std::vector<int8_t>{0, 9, 1, 2, 0, 1, 2, 0}));
    EXPECT_EQ(named("rand_range").size(), 8u);
}

// The opening character starts at full volume without a wait. A later change waits 20 frames, then
// raises the new pair by 4 per frame while lowering the old pair by the same amount, so the two
// volumes add up to 127.
TEST_F(CharacterSelectTest, TheMusicWaitsThenCrossFadesBetweenCharacters) {
    enter();
    EXPECT_EQ(first_args("music_play"), (std::vector<uint32_t>{26}));
    frame(); // character 1's channels come in at full volume
    EXPECT_EQ(channel_calls(), (std::vector<Call>{{"music_channel_on", {12}},
                                                  {"music_channel_on", {13}},
                                                  {"music_channel_fade_set", {12, 127}},
                                                  {"music_channel_fade_set", {13, 127}}}));
    stick_entry(0, 1, 0);
    frame();
    clear_input();
    EXPECT_EQ(cursor(0), 2);
    // Nineteen frames stay silent and the twentieth starts the new channels, so quick moves across
    // the grid do not start a fade for each cell passed.
    for (int f = 1; f < 20; ++f) {
        frame();
        EXPECT_TRUE(named("music_channel_on").empty());
    }
    frame();
    EXPECT_EQ(channel_calls(), (std::vector<Call>{{"music_channel_on", {14}},
                                                  {"music_channel_on", {15}},
                                                  {"music_channel_fade_set", {14, 4}},
                                                  {"music_channel_fade_set", {15, 4}},
                                                  {"music_channel_fade_set", {12, 123}},
                                                  {"music_channel_fade_set", {13, 123}}}));
    // Thirty more steps of 4 bring the new pair from 4 to 124 and the old pair from 123 to 3.
    for (int f = 1; f < 31; ++f) {
        frame();
    }
    EXPECT_EQ(channel_calls(), (std::vector<Call>{{"music_channel_fade_set", {14, 124}},
                                                  {"music_channel_fade_set", {15, 124}},
                                                  {"music_channel_fade_set", {12, 3}},
                                                  {"music_channel_fade_set", {13, 3}}}));
    frame();
    // The next step would give 128 and -1, so the new pair is held at 127 and the old pair is
    // switched off instead of being faded below 0.
    EXPECT_EQ(channel_calls(), (std::vector<Call>{{"music_channel_fade_set", {14, 127}},
                                                  {"music_channel_fade_set", {15, 127}},
                                                  {"music_channel_off", {12}},
                                                  {"music_channel_off", {13}}}));
    frame();
    EXPECT_EQ(channel_calls().size(), 2u);
}

// Cells 1 and 2 both hold character 1. The 25 frames outlast the wait of 20, so a change triggered
// by the cell instead of the character would show up as channels going on or off.
TEST_F(CharacterSelectTest, MovingBetweenCellsOfOneCharacterKeepsTheMusic) {
    recomp::write_s16(rdram(), grid + cell::size * 2 + cell::character, 1);
    enter();
    frame();
    stick_entry(0, 1, 0);
    frame();
    clear_input();
    EXPECT_EQ(cursor(0), 2);
    for (int f = 0; f < 25; ++f) {
        frame();
        EXPECT_TRUE(named("music_channel_on").empty());
        EXPECT_TRUE(named("music_channel_off").empty());
    }
}

} // namespace

} // namespace character_select_test
