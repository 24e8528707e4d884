// The accessors of the front end's choices, the magic-code filter and the EEPROM
// settings word.
#include <array>
#include <cstdint>
#include <utility>

#include <gtest/gtest.h>

#include "recomp/abi.h"
#include "recomp/memory.h"
#include "recompiled_funcs.h"
#include "test_support/flow_fixture.h"

namespace {

namespace m = game::data::menus;
namespace st = game::records::settings;

// Counts the write requests. It is a global because the wrapper is a free function that cannot
// reach the fixture, so it outlives a test and has to be reset.
int writes_requested = 0;

} // namespace

// The EEPROM write request is wrapped at link time in this binary.
extern "C" void __wrap_mark_write_eeprom_settings(uint8_t*, recomp_context*) { ++writes_requested; }

namespace {

// Sets up a race level, a table with one race and one challenge level, and a settings pointer to
// the record at record_at. The helpers write the memory words that the code under test reads
// through the game flow's accessors.
class MenuStateTest : public flow_test::FlowTest {
protected:
    MenuStateTest() {
        race_level(1);
        writes_requested = 0;
        // Level 0 a race, level 1 a challenge (type bit 0x40).
        tables({{0, 0, 0x10}, {0, 0x41, 0x10}}, {0});
        recomp::write_u32(rdram(), game::data::flow::settings_ptr, record_at);
    }
    // The current level as the game flow's accessors report it.
    void race_level(int32_t race) { recomp::write_s32(rdram(), game::data::flow::level_is_race_flag, race); }
    void level_header_at(uint32_t header) {
        recomp::write_u32(rdram(), game::data::flow::current_level_header, header);
    }
    void level(uint8_t id) { recomp::write_u8(rdram(), record_at + st::level, id); }
};

// Adventure and time trial keep just the codes in 0x1B400133. A challenge level clears the bits
// 0xF9880, and outside a race bit 0x4 goes. A race in the second adventure adds bit 0x4 even with
// no code active.
TEST_F(MenuStateTest, TheCheatFilterKeepsWhatTheModeAndLevelAllow) {
    struct Case {
        const char* name;
        int32_t tracks, time_trial, adventure_two, race;
        uint8_t level;
        uint32_t active, expected;
    };
    const Case cases[] = {
        {"adventure, race level", 0, 0, 0, 1, 0, 0xFFFFFFFF, 0x1B400133},
        {"tracks mode", 1, 0, 0, 1, 0, 0xFFFFFFFF, 0xFFFFFFFF},
        {"tracks mode, time trial", 1, 1, 0, 1, 0, 0xFFFFFFFF, 0x1B400133},
        {"challenge level in tracks mode", 1, 0, 0, 1, 1, 0xFFFFFFFF, ~0xF9880u},
        {"not a race", 1, 0, 0, 0, 0, 0xFFFFFFFF, ~0x4u},
        {"second adventure, race level", 0, 0, 1, 1, 0, 0, 0x4},
        {"second adventure, not a race", 0, 0, 1, 0, 0, 0x4, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        set_s32(m::menu_tracks_mode, c.tracks);
        recomp::write_u8(rdram(), game::data::time_trial_enabled, static_cast<uint8_t>(c.time_trial));
        set_s32(m::menu_second_adventure, c.adventure_two);
        race_level(c.race);
        level(c.level);
        recomp::write_u32(rdram(), m::magic_code_flags, c.active);
        EXPECT_EQ(call<uint32_t>(get_filtered_cheats), c.expected);
        // The filter works on a copy, so the player's own selection survives a level that forbids
        // some codes.
        EXPECT_EQ(recomp::read_u32(rdram(), m::magic_code_flags), c.active);
    }
    // Before the Settings record exists: no level type to clear codes by.
    recomp::write_u32(rdram(), game::data::flow::settings_ptr, 0);
    set_s32(m::menu_tracks_mode, 1);
    recomp::write_u8(rdram(), game::data::time_trial_enabled, 0);
    set_s32(m::menu_second_adventure, 0);
    race_level(1);
    recomp::write_u32(rdram(), m::magic_code_flags, 0xFFFFFFFF);
    EXPECT_EQ(call<uint32_t>(get_filtered_cheats), 0xFFFFFFFFu);
    // Without a Settings record the requested level still answers in tracks mode, and adventure
    // falls back to level 0 instead of reading the record.
    set_s32(m::menu_requested_level, 12);
    EXPECT_EQ(call<int32_t>(get_track_id_to_load), 12);
    set_s32(m::menu_tracks_mode, 0);
    EXPECT_EQ(call<int32_t>(get_track_id_to_load), 0);
}

TEST_F(MenuStateTest, TheTrackToLoadIsTheChoiceWhenAskedForOrTheSavedLevel) {
    struct Case {
        const char* name;
        int32_t tracks, request;
        uint8_t new_game, level;
        int32_t expected;
    };
    // The cases follow the order of precedence: tracks mode or a pending request gives the chosen
    // level 12, even in a new game; then a new game gives 0; then the saved level. The value 200
    // shows that the level byte is read as unsigned, since as a signed byte it would be -56.
    const Case cases[] = {
        {"tracks mode", 1, 0, 0, 3, 12},
        {"adventure with a choice", 0, 1, 1, 3, 12},
        {"new game", 0, 0, 1, 3, 0},
        {"saved level", 0, 0, 0, 200, 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        set_s32(m::menu_tracks_mode, c.tracks);
        set_s32(m::menu_level_request, c.request);
        set_s32(m::menu_requested_level, 12);
        recomp::write_u8(rdram(), record_at + st::new_game, c.new_game);
        level(c.level);
        EXPECT_EQ(call<int32_t>(get_track_id_to_load), c.expected);
        // Asking uses up the request, whichever case applied, so a second call may answer
        // differently.
        EXPECT_EQ(s32(m::menu_level_request), 0);
    }
}

TEST_F(MenuStateTest, PlayerAndRacerCountsFollowTheModeAndTheLevel) {
    // Player 1 has joined, and the character -3 must come back with its sign. Player 2 has a
    // character but has not joined, so the answer is -1, as it is for the indices 4 and -1 outside
    // the table.
    recomp::write_s8(rdram(), m::player_character + 1, -3);
    recomp::write_s8(rdram(), m::player_character + 2, 5);
    recomp::write_s8(rdram(), m::player_joined + 1, 1);
    for (const auto& [player, character] : {std::pair{4, -1}, {-1, -1}, {2, -1}, {1, -3}}) {
        SCOPED_TRACE(player);
        EXPECT_EQ(call<int32_t>(get_player_character, player), character);
    }

    const uint32_t header = 0x80350000;
    level_header_at(header);
    set_s32(m::menu_player_count, 3);
    set_s32(m::menu_two_player_adventure, 1);
    struct Count {
        int32_t tracks;
        int8_t race_type;
        int32_t expected;
    };
    // In a two-player adventure, race types 0 and 0x41 count two players, although the menu has
    // three; type 1 and tracks mode use the menu's count.
    for (const Count& c : {Count{0, 0, 2}, {0, 0x41, 2}, {0, 1, 3}, {1, 0, 3}}) {
        SCOPED_TRACE(c.race_type);
        set_s32(m::menu_tracks_mode, c.tracks);
        recomp::write_s8(rdram(), header + game::records::level_header::race_type, c.race_type);
        EXPECT_EQ(call<int32_t>(get_active_player_count), c.expected);
        // This answer depends on tracks mode and not on the type of the level.
        EXPECT_EQ(call<int32_t>(is_in_two_player_adventure), c.tracks != 0 ? 0 : 1);
    }

    struct Racers {
        int32_t tracks, trophy_world, option, expected;
    };
    // The options 0, 1 and 2 mean 2, 4 and 6 racers, but they count just in tracks mode outside a
    // trophy race. Otherwise the field is 6.
    for (const Racers& r : {Racers{1, 0, 0, 2}, {1, 0, 1, 4}, {1, 0, 2, 6}, {1, 3, 0, 6}, {0, 0, 0, 6}}) {
        SCOPED_TRACE(r.option);
        set_s32(m::menu_tracks_mode, r.tracks);
        set_s32(m::menu_trophy_race_world, r.trophy_world);
        set_s32(m::racer_count_option, r.option);
        EXPECT_EQ(call<int32_t>(get_multiplayer_racer_count), r.expected);
    }
}

TEST_F(MenuStateTest, UnlocksAndCodesReadTheirBits) {
    recomp::write_u32(rdram(), m::magic_code_unlocked, 0x100);
    // The active flags are replaced, while the unlocked ones are merged: 0x100 with 0x3 gives
    // 0x103.
    call(set_magic_code_flags, 0x3u);
    EXPECT_EQ(recomp::read_u32(rdram(), m::magic_code_flags), 0x3u);
    EXPECT_EQ(recomp::read_u32(rdram(), m::magic_code_unlocked), 0x103u);
    // The answer is the masked bit itself, 2 and not 1, so a caller should test it for nonzero.
    EXPECT_EQ(call<int32_t>(is_roostel_unlocked), 2);
    EXPECT_EQ(call<int32_t>(is_tt_unlocked), 1);
    // The low word has its bits set except bit 0, and the second adventure still counts as locked.
    recomp::write_u32(rdram(), m::eeprom_settings_low, 0xFFFFFFFE);
    EXPECT_EQ(call<int32_t>(is_adventure_two_unlocked), 0);
    call(reset_character_id_slots);
    EXPECT_EQ(s32(m::track_select_position), 1);
    // After the reset each of the eight slots holds the character with its own number.
    for (int32_t slot = 0; slot < 8; ++slot) {
        EXPECT_EQ(call<int32_t>(get_character_id_from_slot, slot), slot);
    }
}

TEST_F(MenuStateTest, TheLanguageLivesInBitsTwoAndThreeOfTheSettingsWord) {
    // No text buffer: the text reload that set_language asks for changes nothing.
    recomp::write_u32(rdram(), m::menu_text_table, 0x80360000);
    recomp::write_u32(rdram(), m::eeprom_settings, 0x12345678);
    // Bits 2 and 3 start clear and the others set, so a stray change to a neighbouring bit would
    // show.
    recomp::write_u32(rdram(), m::eeprom_settings_low, 0xFFFFFFF3);
    // The word carries over between the rounds, so going from 3 to 1 also shows that the old bits
    // are cleared first. Language 7 is out of range and stores 0; masking it to two bits would
    // have stored 3.
    for (const auto& [language, bits] : {std::pair{3, 0xCu}, {1, 0x4u}, {2, 0x8u}, {0, 0u}, {7, 0u}}) {
        SCOPED_TRACE(language);
        writes_requested = 0;
        call(set_language, language);
        EXPECT_EQ(recomp::read_u32(rdram(), m::eeprom_settings_low), 0xFFFFFFF3 | bits);
        EXPECT_EQ(recomp::read_u32(rdram(), m::eeprom_settings), 0x12345678u);
        EXPECT_EQ(call<int32_t>(get_language), static_cast<int32_t>(bits >> 2));
        EXPECT_EQ(writes_requested, 1);
    }
}

TEST_F(MenuStateTest, SettingAndClearingBitsAlwaysRequestAWrite) {
    recomp::write_u32(rdram(), m::eeprom_settings, 0x01000000);
    recomp::write_u32(rdram(), m::eeprom_settings_low, 0x02FFFFFF);
    // The 64-bit mask is passed as two words, the high one first. Clearing 0xFFFFF0 turns the low
    // word 0x02FFFFFF into 0x0200000F and leaves the high word as it was.
    EXPECT_EQ(call<int32_t>(unset_eeprom_settings_value, 0u, 0xFFFFF0u), 1);
    EXPECT_EQ(call<uint64_t>(get_eeprom_settings), 0x010000000200000Full);
    // Both halves change at once: 0x10 goes into the high word and 0x1000 into the low one.
    EXPECT_EQ(call<int32_t>(set_eeprom_settings_value, 0x10u, 0x1000u), 1);
    EXPECT_EQ(call<uint64_t>(get_eeprom_settings), 0x010000100200100Full);
    // An empty mask changes no bit but still answers 1 and requests a write, which makes three
    // requests for three calls.
    EXPECT_EQ(call<int32_t>(set_eeprom_settings_value, 0u, 0u), 1);
    EXPECT_EQ(writes_requested, 3);
    EXPECT_EQ(call<uint32_t>(get_eeprom_settings_pointer), m::eeprom_settings);
}

} // namespace
