// The track select's state, input and flow: the grid's lock rules, the cursor, the zoom
// into the set-up screen, the set-up rows by player count, the hand-over of the race,
// the transitions' pause during background loads and the staff-ghost marks.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "track_select_fixture.h"

namespace {

using namespace track_select;
namespace st = game::records::settings;

// Replaces the whole halfword, so bits from an earlier case don't survive. The grid test passes 1
// << 3 here to open the extra track of world 2.
void keys(uint8_t* rdram, uint16_t bits) { recomp::write_u16(rdram, settings_at + st::keys, bits); }
// Takes the raw bits of all worlds at once. A world's two bits are 0x82 shifted left by its
// number, so world 1 needs 0x104.
void bosses(uint8_t* rdram, uint16_t bits) { recomp::write_u16(rdram, settings_at + st::boss_results, bits); }

TEST_F(TrackSelectTest, TheGridFollowsTheLockRules) {
    struct Case {
        std::string name;
        std::function<void()> setup;
        std::vector<std::array<int32_t, 3>> cells; // world, column, expected cell
    };
    // The grid holds -1 for a closed cell.
    constexpr int32_t e = -1;
    // Status 6 sets bits 1 and 2 but leaves bit 0 clear. It therefore counts towards the trophy
    // race without opening a cell in columns 1-3, as the second case shows with column 2.
    const auto races_done = [this](int32_t w, int32_t count) {
        for (int32_t k = 0; k < count; ++k) {
            status(level_at(w, k), 6);
        }
    };
    const std::vector<Case> cases = {
        {"the first track of worlds 0-3 is always open",
         []() {},
         {{0, 0, level_at(0, 0)}, {3, 0, level_at(3, 0)}, {4, 0, e}, {0, 1, e}, {0, 4, e}, {0, 5, e}}},
        {"columns 1-3 and world 4's first need bit 0",
         [this]() {
             status(level_at(0, 1), 1);
             status(level_at(0, 2), 6);
             status(level_at(4, 0), 1);
         },
         {{0, 1, level_at(0, 1)}, {0, 2, e}, {4, 0, level_at(4, 0)}}},
        {"the trophy race needs all four races won twice and both boss bits",
         [&]() {
             // For world 1 the boss mask 0x82 << 1 is 0x104, that is bits 2 and 8. The next case
             // sets only bit 2 and the cell stays closed.
             races_done(1, 4);
             bosses(rdram(), 0x82 << 1);
         },
         {{1, 4, level_at(1, 4)}}},
        {"one boss bit is not enough",
         [&]() {
             races_done(1, 4);
             bosses(rdram(), 0x02 << 1);
         },
         {{1, 4, e}}},
        {"three races are not enough",
         [&]() {
             races_done(1, 3);
             // The fourth race gets bit 1 without bit 2. It is not untouched, merely short of the
             // 6 that the other three have, and that alone keeps the trophy race closed.
             status(level_at(1, 3), 2);
             bosses(rdram(), 0x82 << 1);
         },
         {{1, 4, e}}},
        {"world 4's trophy race needs no boss bits", [&]() { races_done(4, 4); }, {{4, 4, level_at(4, 4)}}},
        {"the extra track is bit w + 1 of the keys",
         [this]() { keys(rdram(), 1 << 3); },
         {{2, 5, level_at(2, 5)}, {1, 5, e}, {3, 5, e}}},
        {"the second adventure opens every cell, the empty one included",
         [this]() { adventure_two(true); },
         {{4, 0, level_at(4, 0)}, {0, 4, level_at(0, 4)}, {3, 5, level_at(3, 5)}, {4, 5, e}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one fixture and its memory, so every status, key and boss bit goes back
        // to zero first. Otherwise a track opened by one case would still be open in the next.
        for (uint32_t level = 0; level < 64; ++level) {
            status(static_cast<int32_t>(level), 0);
        }
        keys(rdram(), 0);
        bosses(rdram(), 0);
        adventure_two(false);
        c.setup();
        // The grid is worked out on entry from the settings, so the case's setup has to come
        // before this call.
        call(menu_track_select_init);
        for (const auto& [w, k, expected] : c.cells) {
            SCOPED_TRACE("cell " + std::to_string(w) + ", " + std::to_string(k));
            EXPECT_EQ(cell(w, k), expected);
        }
    }
}

TEST_F(TrackSelectTest, EntryPreparesTheMenuAndUnloadPutsItBack) {
    // With this flag set, entry drops the remembered cell: column 2 and row 1 become 0 and 0. The
    // next test leaves the flag alone and its column 3 survives.
    put(m::menu_title_active, 1);
    put(m::trackmenu_column, 2);
    put(m::trackmenu_row, 1);
    call(menu_track_select_init);
    EXPECT_EQ(s32(m::trackmenu_column), 0);
    EXPECT_EQ(s32(m::trackmenu_row), 0);
    EXPECT_EQ(s32(m::menu_chosen_level), level_at(0, 0));
    EXPECT_EQ(s32(m::trackmenu_state), 0);
    EXPECT_EQ(first_args("bgdraw_set_func"), std::vector<uint32_t>{0x8008FAD0});
    // The background routine is handed over as a console address. This checks that the address
    // resolves to the right host function, whose name carries a different number.
    EXPECT_EQ(game::external::lookup_function(0x8008FAD0), &func_8008F618);
    EXPECT_EQ(first_args("set_gIntDisFlag"), std::vector<uint32_t>{1});
    // The tile's window is half the screen in each direction, 160 by 120, centred on (160, 120).
    EXPECT_EQ(windows(), (std::vector<std::vector<int32_t>>{{80, 60, 240, 180}}));
    EXPECT_EQ(s32(m::trackmenu_active_flag), 1);
    // Drops the calls made on entry. The 1 that entry passed to set_gIntDisFlag would otherwise be
    // listed before the 0 from unloading.
    log_.calls.clear();
    call(menu_track_select_unload);
    EXPECT_EQ(first_args("set_gIntDisFlag"), std::vector<uint32_t>{0});
    EXPECT_EQ(first_args("menu_assetgroup_free"), std::vector<uint32_t>{m::trackmenu_grid_group});
}

TEST_F(TrackSelectTest, ARememberedCellThatClosedShowsTheFirstTrack) {
    // No status is set, so column 3 of world 2 lacks bit 0 and is closed. The chosen level becomes
    // -1 while the preview falls back to the first track, and the cursor itself is not moved.
    put(m::trackmenu_column, 3);
    put(m::trackmenu_row, 2);
    call(menu_track_select_init);
    EXPECT_EQ(s32(m::menu_chosen_level), -1);
    EXPECT_EQ(s32(m::trackmenu_preview_level), level_at(0, 0));
    EXPECT_EQ(level_loads(), (std::vector<std::vector<uint32_t>>{load(level_at(0, 0), -1, 1)}));
    EXPECT_EQ(s32(m::trackmenu_column), 3);
}

TEST_F(TrackSelectTest, TheCursorStaysInsideTheOpenGrid) {
    struct Case {
        std::string name;
        bool world_four;
        int32_t column, row;
        // A positive y moves up, which lowers the row: from row 2, y = 1 leads to row 1.
        int16_t x, y;
        int32_t to_column, to_row;
        // An empty list stands for a refused step, which must be silent.
        std::vector<uint32_t> sounds;
    };
    // The cursor may rest on a closed cell: the first case moves to column 1 although its track
    // has no bit 0. Only the edges and a closed world 4 stop it. World 4 has no column 5, so
    // neither a step right from its trophy race nor a step down from world 3's extra track is
    // possible.
    const std::vector<Case> cases = {
        {"right", false, 0, 0, 1, 0, 1, 0, {235}},
        {"left at column 0 stays", false, 0, 1, -1, 0, 0, 1, {}},
        {"down to world 4 once it is open", true, 0, 3, 0, -1, 0, 4, {235}},
        {"world 4 is closed", false, 0, 3, 0, -1, 0, 3, {}},
        {"right from world 4's trophy race stays", true, 4, 4, 1, 0, 4, 4, {}},
        {"down from world 3's extra track stays", true, 5, 3, 0, -1, 5, 3, {}},
        {"a horizontal step wins over a vertical one", false, 1, 1, 1, -1, 2, 1, {235}},
        {"up", false, 2, 2, 0, 1, 2, 1, {235}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Bit 0 on world 4's first track is what opens row 4 to the cursor. It is written in both
        // directions so that an open row does not carry over to the next case.
        status(level_at(4, 0), c.world_four ? 1 : 0);
        enter();
        put(m::trackmenu_column, c.column);
        put(m::trackmenu_row, c.row);
        input(4, 0, c.x, c.y);
        call(trackmenu_input, 1);
        EXPECT_EQ(s32(m::trackmenu_column), c.to_column);
        EXPECT_EQ(s32(m::trackmenu_row), c.to_row);
        EXPECT_EQ(sounds(), c.sounds);
        if (!c.sounds.empty()) {
            // The expected level is read from the grid and may be -1, since an accepted step can
            // end on a closed cell.
            EXPECT_EQ(s32(m::menu_chosen_level), cell(c.to_row, c.to_column));
            // The stored position counts from 1, so row 4 is kept as 5.
            EXPECT_EQ(s32(m::track_select_position), c.to_row + 1);
            // Neighbouring cells lie a full screen apart, 320 across and 240 down, with y falling
            // as the row grows. Row 4 of column 0 has the target (0, -960).
            EXPECT_EQ(recomp::read_f32(rdram(), m::trackmenu_target_x), 320.0f * static_cast<float>(c.to_column));
            EXPECT_EQ(recomp::read_f32(rdram(), m::trackmenu_target_y), -240.0f * static_cast<float>(c.to_row));
        }
    }
}

TEST_F(TrackSelectTest, ConfirmingAnEmptyCellOnlyPlaysItsSound) {
    enter();
    put(m::menu_chosen_level, -1);
    input(4, 0x8000);
    call(trackmenu_input, 1);
    EXPECT_EQ(sounds(), std::vector<uint32_t>{106});
    // The timer stays at 0, so no zoom begins and there is no level to hand over.
    EXPECT_EQ(s32(m::menu_choice_timer), 0);
}

TEST_F(TrackSelectTest, TheZoomWaitsForTheScrollAndCoversTheScreen) {
    enter();
    // The scroll is 20 units short of its target, so confirming is accepted but the zoom has to
    // wait.
    recomp::write_f32(rdram(), m::trackmenu_target_x, 320.0f);
    recomp::write_f32(rdram(), m::trackmenu_scroll_x, 300.0f);
    input(4, 0x8000);
    call(trackmenu_input, 1);
    EXPECT_EQ(s32(m::menu_choice_timer), 1);
    EXPECT_EQ(s32(m::menu_requested_level), level_at(0, 0));
    // The press must not be seen again. From here on the timer alone drives the transition.
    clear_input();
    for (int frame = 0; frame < 3; ++frame) {
        // trackmenu_input is called without the loop that advances the timer, so the test does the
        // counting. While the scroll is too far off, each call sets the 2 back to 1.
        put(m::menu_choice_timer, 2); // the loop's count
        call(trackmenu_input, 1);
        EXPECT_EQ(s32(m::menu_choice_timer), 1);
    }
    EXPECT_TRUE(sounds().empty());
    // The window follows the tile, 20 units left of the target: e = 0.
    EXPECT_EQ(windows().back(), (std::vector<int32_t>{100, 60, 260, 180}));
    // Now 3.5 units remain, which is near enough for the zoom to run. The two calls that follow
    // play its sound once between them.
    recomp::write_f32(rdram(), m::trackmenu_scroll_x, 316.5f);
    put(m::menu_choice_timer, 2);
    call(trackmenu_input, 1);
    put(m::menu_choice_timer, 3);
    call(trackmenu_input, 1);
    EXPECT_EQ(sounds(), std::vector<uint32_t>{239});
    // e = 2 around cx = trunc(3.5 + 160).
    EXPECT_EQ(windows().back(), (std::vector<int32_t>{163 - 88, 120 - 66, 163 + 88, 120 + 66}));
    // The image grows in step with the window: the half sizes 80 and 60 have become 88 and 66,
    // both a factor of 1.1.
    EXPECT_FLOAT_EQ(recomp::read_f32(rdram(), menu_kit::menu_images_at + 32 * 4 + 0x08), 1.1f);
    // The scroll is still 3.5 units off centre here, yet the window has to be exactly the screen,
    // with no edge outside it.
    put(m::menu_choice_timer, 25);
    call(trackmenu_input, 1);
    EXPECT_EQ(windows().back(), (std::vector<int32_t>{0, 0, 320, 240}));
    // At 31 the transition is over: the state moves on to the set-up screen and the timer returns
    // to 0, ready for the next transition.
    put(m::menu_choice_timer, 31);
    call(trackmenu_input, 1);
    EXPECT_EQ(s32(m::trackmenu_state), 1);
    EXPECT_EQ(s32(m::menu_choice_timer), 0);
}

TEST_F(TrackSelectTest, TimersPauseWhileABackgroundLoadRuns) {
    enter();
    // A negative timer counts the way out, downwards by the frame's update count. During a load it
    // stays at -22; afterwards an update of 2 takes it to -24, and on that frame the background
    // routine is removed and the active flag cleared.
    put(m::menu_choice_timer, -22);
    loading(true);
    call(menu_track_select_loop, 2);
    EXPECT_EQ(s32(m::menu_choice_timer), -22);
    EXPECT_TRUE(named("bgdraw_set_func").empty());
    loading(false);
    call(menu_track_select_loop, 2);
    EXPECT_EQ(s32(m::menu_choice_timer), -24);
    EXPECT_EQ(first_args("bgdraw_set_func"), std::vector<uint32_t>{0});
    EXPECT_EQ(s32(m::trackmenu_active_flag), 0);
}

TEST_F(TrackSelectTest, BackingOutLeavesForTheCharacterOrGameSelect) {
    struct Case {
        int32_t players;
        // The flag 0x01000000 makes two players leave the way one player does, to menu 19 with
        // level 39. Without it they go to menu 3 with level 22, as three players do.
        uint32_t magic;
        int32_t menu;
        int32_t level;
    };
    for (const Case& c : {Case{1, 0, 19, 39}, Case{2, 0, 3, 22}, Case{2, 0x01000000, 19, 39}, Case{3, 0, 3, 22}}) {
        SCOPED_TRACE(c.players);
        put(m::menu_player_count, c.players);
        recomp::write_u32(rdram(), m::magic_code_flags, c.magic);
        enter();
        // One more update takes the timer past -30, which is where the menu is left.
        put(m::menu_choice_timer, -30);
        EXPECT_EQ(call<int32_t>(menu_track_select_loop, 1), 0);
        EXPECT_EQ(first_args("menu_init"), std::vector<uint32_t>{static_cast<uint32_t>(c.menu)});
        EXPECT_EQ(first_args("load_level_for_menu"), std::vector<uint32_t>{static_cast<uint32_t>(c.level)});
        EXPECT_EQ(first_args("set_gIntDisFlag"), std::vector<uint32_t>{0});
    }
}

// Runs the set-up frame with entry presses; returns menu_option_count after it.
class SetupTest : public TrackSelectTest {
protected:
    void open(int32_t players, int32_t column) {
        put(m::menu_player_count, players);
        put(m::trackmenu_column, column);
        put(m::trackmenu_row, 0);
        // Status 2 has only bit 1, which is enough for the vehicle to be changed with the stick.
        status(level_at(0, column), 2);
        enter();
        // Written by hand because status 2 lacks bit 0: the lock rules would leave columns 1-5
        // closed and the chosen level at -1.
        put(m::menu_chosen_level, level_at(0, column));
        put(m::menu_option_count, 0);
        call(trackmenu_assets, 1);
    }
    // Runs one frame with exactly these presses; earlier input is cleared. The two stick
    // directions go to different entries: x to entry 4, where the racer count is read, and y to
    // entry 0, which moves the first player's vehicle and the time trial row.
    int32_t press(std::vector<std::pair<uint32_t, uint32_t>> presses, int16_t x = 0, int16_t y = 0) {
        clear_input();
        for (const auto& [e, buttons] : presses) {
            pressed_entry(e, buttons);
        }
        stick_entry(4, x, 0);
        stick_entry(0, 0, y);
        call(func_80092188, 1);
        return s32(m::menu_option_count);
    }
};

TEST_F(SetupTest, TheRowsFollowThePlayerCount) {
    constexpr uint32_t a = 0x8000;
    struct Case {
        std::string name;
        int32_t players, column;
        std::vector<std::vector<std::pair<uint32_t, uint32_t>>> presses;
        // The row after each press. Row 0 is vehicles and row 1 time trial. Row 2 is the racer
        // count for two players on a race track, whose confirm row is then 3; in the other cases
        // row 2 is the confirm row.
        std::vector<int32_t> rows;
    };
    const std::vector<Case> cases = {
        {"one player: vehicles, time trial, confirm", 1, 0, {{{0, a}, {4, a}}, {{0, a}, {4, a}}}, {1, 2}},
        {"two players: vehicles, racer count, confirm", 2, 1, {{{0, a}}, {{1, a}, {4, a}}, {{4, a}}}, {0, 2, 3}},
        {"three players: vehicles, confirm", 3, 2, {{{0, a}, {1, a}, {2, a}, {4, a}}}, {2}},
        {"the trophy race goes straight to the confirm row", 1, 4, {{}}, {2}},
        {"so does the extra track", 2, 5, {{}}, {2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        open(c.players, c.column);
        for (size_t i = 0; i < c.presses.size(); ++i) {
            EXPECT_EQ(press(c.presses[i]), c.rows[i]) << "press " << i;
        }
        // Reaching the confirm row must not start the race. Only the further press below sets the
        // timer to 1 and clears the active flag.
        EXPECT_EQ(s32(m::menu_choice_timer), 0);
        press({{0, a}, {1, a}, {4, a}});
        EXPECT_EQ(s32(m::menu_choice_timer), 1);
        EXPECT_EQ(s32(m::trackmenu_active_flag), 0);
    }
}

TEST_F(SetupTest, TheExtraTrackShowsItsWorldTextOnce) {
    open(1, 5);
    // Two frames run on the same row, but the text is asked for just once.
    press({});
    press({});
    EXPECT_EQ(first_args("set_current_text"), std::vector<uint32_t>{60});
}

TEST_F(SetupTest, TimeTrialTakesEffectWithOnePlayerOnARaceColumnOnly) {
    struct Case {
        int32_t players, column;
        uint32_t applied;
    };
    for (const Case& c : {Case{1, 0, 1}, Case{1, 4, 0}, Case{2, 0, 0}}) {
        SCOPED_TRACE(std::to_string(c.players) + " players, column " + std::to_string(c.column));
        open(c.players, c.column);
        // The option stays at 1 in each case. What varies is the value passed on, which is 0 for
        // two players or for the trophy race in column 4.
        put(m::trackmenu_time_trial, 1);
        press({});
        EXPECT_EQ(named("set_time_trial_enabled").back().args[0], c.applied);
    }
}

TEST_F(SetupTest, TheTimeTrialRowSwitchesWithTheStick) {
    open(1, 0);
    put(m::menu_option_count, 1);
    // Fixes the random number, so the voice line that plays is known to be sound 321.
    script_rand({200});
    press({}, 0, -1);
    EXPECT_EQ(s32(m::trackmenu_time_trial), 1);
    ASSERT_EQ(named("sound_play").size(), 2u);
    EXPECT_EQ(named("sound_play")[0].args, (std::vector<uint32_t>{321, m::trackmenu_tt_voice_handle}));
    EXPECT_EQ(named("sound_play")[1].args[0], 235u);
    // A voice that is still playing is known by its handle. Switching time trial off has to stop
    // exactly this one.
    recomp::write_u32(rdram(), m::trackmenu_tt_voice_handle, 0x1234);
    press({}, 0, 1);
    EXPECT_EQ(s32(m::trackmenu_time_trial), 0);
    EXPECT_EQ(first_args("sndp_stop"), std::vector<uint32_t>{0x1234});
}

TEST_F(SetupTest, VehiclesStepOverTheDisallowedOnesOnlyOnAWonCourse) {
    // The answer is a bit mask: 5 is binary 101, so vehicles 0 and 2 are usable. A step down from
    // 0 skips 1 and lands on 2, and a second step stays there instead of wrapping round.
    answer("leveltable_vehicle_usable", 5); // car and plane
    open(1, 0);
    press({}, 0, -1);
    EXPECT_EQ(recomp::read_s8(rdram(), m::menu_player_vehicle), 2);
    press({}, 0, -1);
    EXPECT_EQ(recomp::read_s8(rdram(), m::menu_player_vehicle), 2);
    // With the status cleared the stick no longer changes the vehicle, although vehicle 0 is
    // usable. The single sound at the end confirms that only the first step counted.
    status(level_at(0, 0), 0);
    press({}, 0, 1);
    EXPECT_EQ(recomp::read_s8(rdram(), m::menu_player_vehicle), 2);
    EXPECT_EQ(sounds(), std::vector<uint32_t>{235});
}

TEST_F(SetupTest, AChangedRacerCountResetsTheStartingPositions) {
    for (const bool changed : {false, true}) {
        SCOPED_TRACE(changed ? "changed" : "kept");
        put(m::racer_count_option, 1);
        open(2, 0);
        for (uint32_t i = 0; i < 8; ++i) {
            // The starting positions are stored in reverse, racer 0 at 7 and racer 7 at 0, so that
            // a reset to 0-7 can be told from values left alone.
            recomp::write_u8(rdram(), settings_at + st::racers + 24 * i + 6, static_cast<uint8_t>(7 - i));
        }
        put(m::menu_option_count, 2);
        // No button is pressed, only the stick moves on the racer count row, so the row stays open
        // while the count changes.
        press({{4, 0}}, changed ? 1 : 0);
        put(m::trackmenu_state, 2);
        put(m::menu_choice_timer, 0);
        // State 2 hands the race over: the loop returns 2 and requests the level. The positions
        // are reset on this path, and only if the count was changed.
        EXPECT_EQ(call<int32_t>(menu_track_select_loop, 1), 2);
        for (uint32_t i = 0; i < 8; ++i) {
            EXPECT_EQ(recomp::read_u8(rdram(), settings_at + st::racers + 24 * i + 6), changed ? i : 7 - i);
        }
        EXPECT_EQ(s32(m::menu_level_request), 1);
    }
}

TEST_F(SetupTest, TheTrophyRaceEntersItsRoundMenu) {
    open(1, 4);
    put(m::trackmenu_row, 2);
    put(m::trackmenu_state, 2);
    EXPECT_EQ(call<int32_t>(menu_track_select_loop, 1), 0);
    // The world is stored counting from 1, so row 2 gives 3. Unlike an ordinary race, the loop
    // returns 0 and another menu takes over.
    EXPECT_EQ(s32(m::menu_trophy_race_world), 3);
    EXPECT_EQ(first_args("menu_init"), std::vector<uint32_t>{20});
}

TEST_F(TrackSelectTest, StaffGhostMarksAreBitFourOnOfTheSettingsWord) {
    staff_ghosts({7, 3, 12});
    struct Case {
        int32_t level;
        uint32_t high, low;
        // The mark's bit is 4 plus the level's position in the list. Level 12 is at position 2, so
        // its bit is 6, or 0x40.
        int32_t expected;
    };
    const Case cases[] = {
        {3, 0, 0x20, 1}, {3, 0, 0x10, -1}, {12, 0, 0x40, 2}, {7, 0, 0x10, 0}, {9, 0xFFFFFFFF, 0xFFFFFFFF, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        recomp::write_u32(rdram(), m::eeprom_settings, c.high);
        recomp::write_u32(rdram(), m::eeprom_settings_low, c.low);
        // The result is the position, not a yes or no: 0 is a hit for level 7, and -1 means not
        // beaten or not listed.
        EXPECT_EQ(call<int32_t>(trackmenu_staff_beaten, c.level), c.expected);
    }
}

// The list is cartridge data: without its -1 the search stops at the end of the
// asset, whatever lies beyond it, and at the latest at the end of console memory.
TEST_F(TrackSelectTest, TheStaffGhostSearchStaysInsideItsAsset) {
    // With all marks set, any level that is found counts as beaten, so the results depend only on
    // where the search stops.
    recomp::write_u32(rdram(), m::eeprom_settings, 0xFFFFFFFF);
    recomp::write_u32(rdram(), m::eeprom_settings_low, 0xFFFFFFFF);
    struct Case {
        const char* what;
        // The asset's length in words of four bytes. Two words hold levels 1-8, and a third takes
        // in the first 9, at position 8.
        uint32_t words;
        // The end of the asset comes from the offset after its own. With 29 entries that offset
        // does not exist and nothing may be found.
        int32_t misc_count;
        int32_t level;
        int32_t expected;
    };
    // Levels 1-8 and no -1, then level 9 just past them.
    const Case cases[] = {
        {"the last level inside", 2, 30, 8, 7},
        {"a level just past the asset", 2, 30, 9, -1},
        {"one word more takes it in", 3, 30, 9, 8},
        {"an empty asset", 0, 30, 1, -1},
        {"offsets that run backwards", 0xFFFFFFFF, 30, 1, -1},
        {"no offset after the asset's", 2, 29, 1, -1},
        {"offsets past console memory", 0x3FFFFFFF, 30, 9, 8},
        {"offsets past console memory, a level not there", 0x3FFFFFFF, 30, 127, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (uint32_t i = 0; i < 0x100; ++i) {
            // After levels 1-8 every byte is 9 and there is no -1, so a search that runs too far
            // finds level 9 instead of stopping by chance.
            recomp::write_s8(rdram(), staff_list_at + i, static_cast<int8_t>(i < 8 ? i + 1 : 9));
        }
        staff_ghost_asset_words(c.words, c.misc_count);
        EXPECT_EQ(call<int32_t>(trackmenu_staff_beaten, c.level), c.expected);
    }
}

TEST_F(TrackSelectTest, AStaffGhostAtPositionTwentySevenReadsTheHighWord) {
    std::vector<int8_t> levels(28, 1);
    levels[27] = 50;
    staff_ghosts(levels);
    // The low word is empty, so bit 31, the mark's own place, cannot give the hit. Only the bits
    // carried into the high word can.
    recomp::write_u32(rdram(), m::eeprom_settings_low, 0);
    recomp::write_u32(rdram(), m::eeprom_settings, 1);
    // 0x10 << 27 is negative: its sign extension reaches the high word.
    EXPECT_EQ(call<int32_t>(trackmenu_staff_beaten, 50), 27);
}

} // namespace
