// The front end's spine: menu dispatch, the shared save records and text buffer, the
// menu text of each language, the stick steps and the shared menu input.
#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "recomp/abi.h"
#include "recomp/memory.h"
#include "recompiled_funcs.h"
#include "test_support/game_rom.h"
#include "test_support/menu_builders.h"
#include "test_support/rdram_fixture.h"

namespace {

namespace m = game::data::menus;
using test_support::MenuInputEntry;
using test_support::MenuRunner;
using test_support::MenuTexts;
using test_support::PadState;

// What the fake menus and the music stop saw.
std::vector<std::string> events;

} // namespace

// The music stop is wrapped at link time in this binary.
extern "C" void __wrap_music_stop(uint8_t*, recomp_context*) { events.push_back("music_stop"); }

namespace {

// The id is a template parameter because a table row holds plain function pointers, which cannot
// carry a captured id.
template <int Id> void fake_init(uint8_t*, recomp_context*) { events.push_back("init " + std::to_string(Id)); }
// Returning Id + 100 lets a test tell from the frame's result which loop ran.
template <int Id> void fake_loop(uint8_t*, recomp_context* ctx) {
    events.push_back("loop " + std::to_string(Id) + " delta " + std::to_string(recomp::arg<int32_t>(ctx, 0)));
    recomp::set_result(ctx, Id + 100);
}

// Menu 3 switches to menu 5 from its loop, advances the display list by one command
// and returns a player count.
void switching_loop(uint8_t* rdram, recomp_context* ctx) {
    // The new menu is entered in the middle of this loop. The result is set after that call, so
    // that what the frame returns is this loop's 2 and not something left by menu_init.
    events.push_back("loop 3");
    recomp::write_u32(rdram, m::menu_dlist, recomp::read_u32(rdram, m::menu_dlist) + 8);
    recomp::call(menu_init, rdram, ctx, 5);
    recomp::set_result(ctx, 2);
}

// Replaces every row of the menu table with fakes that log to `events`. The table and the log are
// globals outside the console memory, so the constructor clears the log and the destructor puts
// the real rows back; otherwise later tests would run the fakes.
class MenuDispatchTest : public test_support::RdramTest {
protected:
    MenuDispatchTest() {
        events.clear();
        // The copy has to be taken before fill_rows overwrites the table.
        saved_table_ = game::menus::menu_table;
        fill_rows(std::make_index_sequence<m::menu_id_count>{});
    }
    ~MenuDispatchTest() override { game::menus::menu_table = saved_table_; }
    // Expands to one assignment per id, since each row needs its own instances of the two fake
    // templates.
    template <size_t... Ids> void fill_rows(std::index_sequence<Ids...>) {
        ((game::menus::menu_table[Ids] = {fake_init<Ids>, fake_loop<Ids>}), ...);
    }
    // Gives each field a value other than the one expected on entry, so that a reset that is left
    // out shows up. That is why the delay and the button mask start at 0 here: their entry values
    // are 1 and 0xD000.
    void scramble_state() {
        recomp::write_s32(rdram(), m::menu_flash_counter, 33);
        recomp::write_s32(rdram(), m::menu_input_delay, 0);
        recomp::write_s32(rdram(), m::menu_input_delay_next, 9);
        recomp::write_u8(rdram(), m::menu_entry_flag, 1);
        recomp::write_u32(rdram(), m::menu_entry_button_mask, 0);
        for (uint32_t p = 0; p < 4; ++p) {
            recomp::write_u32(rdram(), m::menu_player_voice + 4 * p, 0x80400000 + p);
            recomp::write_s8(rdram(), m::menu_stick_hold_x + p, 5);
            recomp::write_s8(rdram(), m::menu_stick_prev_y + p, 70);
        }
        // A word that menu_init must not touch: the steps take one byte for each of four players,
        // and clearing further than that would overwrite it.
        recomp::write_u32(rdram(), m::menu_stick_step_x + 4, 0x12345678); // between the step arrays
    }
    // Call this after scramble_state and menu_init, or matching values could simply be left over.
    // The mask 0xD000 is A (0x8000), B (0x4000) and Start (0x1000).
    void expect_entry_state(int32_t id) {
        EXPECT_EQ(recomp::read_s32(rdram(), m::menu_current_id), id);
        EXPECT_EQ(recomp::read_s32(rdram(), m::menu_flash_counter), 0);
        EXPECT_EQ(recomp::read_s32(rdram(), m::menu_input_delay), 1);
        EXPECT_EQ(recomp::read_s32(rdram(), m::menu_input_delay_next), 0);
        EXPECT_EQ(recomp::read_u8(rdram(), m::menu_entry_flag), 0);
        EXPECT_EQ(recomp::read_u32(rdram(), m::menu_entry_button_mask), 0xD000u);
        for (uint32_t p = 0; p < 4; ++p) {
            EXPECT_EQ(recomp::read_u32(rdram(), m::menu_player_voice + 4 * p), 0u);
            EXPECT_EQ(recomp::read_s8(rdram(), m::menu_stick_hold_x + p), 0);
            EXPECT_EQ(recomp::read_s8(rdram(), m::menu_stick_prev_y + p), 0);
        }
        EXPECT_EQ(recomp::read_u32(rdram(), m::menu_stick_step_x + 4), 0x12345678u);
    }

private:
    std::array<game::menus::MenuEntry, m::menu_id_count> saved_table_;
};

TEST_F(MenuDispatchTest, IdsWithoutAMenuOnlyResetTheEntryStateAndStopTheMusic) {
    // Ids 2 and 22 stand for rows inside the table that have no menu. Every other row holds a
    // fake, so 29 and -1 can stay silent only by not reaching a row at all.
    game::menus::menu_table[2] = {};
    game::menus::menu_table[22] = {};
    for (const int32_t id : {2, 22, 29, -1}) {
        SCOPED_TRACE(id);
        events.clear();
        scramble_state();
        call(menu_init, id);
        // The id is stored as the current one even when it has no menu, -1 included.
        expect_entry_state(id);
        EXPECT_EQ(events, (std::vector<std::string>{"music_stop"}));
        MenuRunner runner(rdram(), ctx());
        // With no loop to run, the frame returns 0, logs nothing more and hands the cursors back
        // as they came.
        EXPECT_EQ(runner.frame(), 0);
        EXPECT_EQ(events.size(), 1u);
        EXPECT_EQ(runner.cursor(0), MenuRunner::default_dlist);
        EXPECT_EQ(runner.cursor(3), MenuRunner::default_triangles);
    }
}

TEST_F(MenuDispatchTest, AMenuIsEnteredAfterTheResetsAndRunsWithTheFrameDelta) {
    scramble_state();
    call(menu_init, 28);
    expect_entry_state(28);
    // The music stops before the menu's own init runs, so an init can start its music without
    // having it cut off.
    EXPECT_EQ(events, (std::vector<std::string>{"music_stop", "init 28"}));
    MenuRunner runner(rdram(), ctx());
    EXPECT_EQ(runner.frame({}, 2), 128);
    EXPECT_EQ(events.back(), "loop 28 delta 2");
}

TEST_F(MenuDispatchTest, ASwitchInsideALoopEntersTheNewMenuAtOnceAndKeepsTheOldResult) {
    game::menus::menu_table[3].loop = switching_loop;
    call(menu_init, 3);
    // Drops the events of entering menu 3, so that the log holds only what the frame causes.
    events.clear();
    MenuRunner runner(rdram(), ctx());
    EXPECT_EQ(runner.frame(), 2);
    // Menu 5 is entered within the frame but its loop does not run until the next one, and the
    // frame still returns the 2 of menu 3.
    EXPECT_EQ(events, (std::vector<std::string>{"loop 3", "music_stop", "init 5"}));
    EXPECT_EQ(recomp::read_s32(rdram(), m::menu_current_id), 5);
    // The cursor the menu advanced goes back to the game loop; the others are unchanged.
    EXPECT_EQ(runner.cursor(0), MenuRunner::default_dlist + 8);
    EXPECT_EQ(runner.cursor(1), MenuRunner::default_matrices);
    events.clear();
    runner.frame();
    EXPECT_EQ(events, (std::vector<std::string>{"loop 5 delta 1"}));
    // The cursor carries over from the frame before; the loop of menu 5 writes no commands, so it
    // stays 8 bytes on.
    EXPECT_EQ(runner.cursor(0), MenuRunner::default_dlist + 8);
}

// The ROM's menu text (section 9 and 8) and the misc assets, with the main pool up.
class MenuTextTest : public test_support::RdramTest {
protected:
    static constexpr uint32_t misc_data_at = 0x80300000;
    static constexpr uint32_t misc_offsets_at = 0x802FF000;
    static constexpr uint32_t magic_codes_at = misc_data_at + 0x100;

    // 188 texts per language: "L<language> <index>".
    static MenuTexts texts_of(int language) {
        // Each text names its language and index, so a slot that was filled from the wrong block
        // or place shows where its text came from.
        MenuTexts texts;
        for (int i = 0; i < 188; ++i) {
            texts.push_back("L" + std::to_string(language) + " " + std::to_string(i));
        }
        return texts;
    }
    void start(const std::array<MenuTexts, 4>& languages) {
        test_support::GameRomBuilder rom;
        test_support::add_menu_text(rom, languages);
        start(rom);
    }
    // The ROM has to be installed before the assets are brought up from it. Tests that need a
    // damaged or tiny text block build their own ROM and call this overload directly.
    void start(const test_support::GameRomBuilder& rom) {
        rom.install();
        test_support::bring_up_assets(rdram(), ctx());
        recomp::write_u32(rdram(), m::menu_text_table, 0); // the table of an earlier ROM
        // Misc asset 65 (the magic-code table) at misc_data + 0x100.
        recomp::write_u32(rdram(), game::data::misc_data, misc_data_at);
        recomp::write_u32(rdram(), game::data::misc_offsets, misc_offsets_at);
        recomp::write_s32(rdram(), game::data::misc_count, 66);
        // Offsets count in 4-byte words: 0x40 * 4 = 0x100, which is where magic_codes_at points.
        // Entry 65 is the last one that a count of 66 allows.
        recomp::write_u32(rdram(), misc_offsets_at + 4 * 65, 0x40);
        recomp::write_u16(rdram(), magic_codes_at, 0xABCD);
    }
    // Keeps an empty slot, "(none)", apart from an address with no readable string, "?", so the
    // two cannot pass for each other.
    std::string text_at(uint32_t slot) const {
        const uint32_t address = recomp::read_u32(rdram(), slot);
        return address == 0 ? "(none)" : recomp::read_console_string(rdram(), address).value_or("?");
    }
    // These counts decide how long the arrays behind each save slot are, so they must be set
    // before init_save_data is called.
    void levels(int32_t levels, int32_t worlds) {
        recomp::write_s32(rdram(), game::data::flow::level_table_count, levels);
        recomp::write_s32(rdram(), game::data::flow::world_table_count, worlds);
    }
};

TEST_F(MenuTextTest, SaveDataSlotsHoldTheHeadAndTheLevelAndWorldArrays) {
    start({texts_of(0), texts_of(1), texts_of(2), texts_of(3)});
    // A slot is a head of 0x118 bytes and one word per level and per world: 3 levels and 1 world
    // give 0x118 + 4 * 4 = 0x128.
    const std::pair<std::pair<int32_t, int32_t>, uint32_t> cases[] = {{{0, 0}, 0x118}, {{3, 1}, 0x128}};
    for (const auto& [counts, slot_size] : cases) {
        SCOPED_TRACE(slot_size);
        levels(counts.first, counts.second);
        // Fills the asset pointers with a non-zero value on each pass, so that the zero found in
        // the last one was written by init_save_data.
        for (uint32_t n = 0; n < 128; ++n) {
            recomp::write_u32(rdram(), m::menu_asset_ptrs + 4 * n, 0x80400000);
        }
        call(init_save_data);
        const uint32_t first = recomp::read_u32(rdram(), m::menu_save_files);
        for (uint32_t i = 0; i < 4; ++i) {
            const uint32_t slot = recomp::read_u32(rdram(), m::menu_save_files + 4 * i);
            EXPECT_EQ(slot, first + i * slot_size);
            // The second word of a slot points to the level array right after the head, and the
            // first word to the world array behind it. With 3 levels these lie at 0x118 and 0x124.
            EXPECT_EQ(recomp::read_u32(rdram(), slot + 4), slot + 0x118);
            EXPECT_EQ(recomp::read_u32(rdram(), slot), slot + 0x118 + 4 * static_cast<uint32_t>(counts.first));
        }
        EXPECT_EQ(recomp::read_u32(rdram(), m::magic_code_table), magic_codes_at);
        // The first halfword of the table is its count, widened without a sign; as a signed value,
        // 0xABCD would read back as 0xFFFFABCD.
        EXPECT_EQ(recomp::read_u32(rdram(), m::magic_code_count), 0xABCDu);
        // init_save_data loads the menu text as well, here that of the first language.
        EXPECT_EQ(text_at(0x80126F90), "L0 0");
        EXPECT_EQ(recomp::read_u32(rdram(), m::menu_asset_ptrs + 4 * 127), 0u);
    }
}

TEST_F(MenuTextTest, EachLanguageLoadsItsOwnBlockAndEveryOtherValueTheFirst) {
    start({texts_of(0), texts_of(1), texts_of(2), texts_of(3)});
    // These tests skip init_save_data, so they have to provide the text buffer themselves: 0x1400
    // is 5,120 bytes.
    recomp::write_u32(rdram(), m::menu_text_buffer, call<uint32_t>(mempool_alloc_safe, 0x1400, 0xFFFFFFFF));
    // The value 7 comes straight after 3, so finding language 0 again proves that the first block
    // was really loaded and not just left in place.
    for (const auto& [language, loaded] : {std::pair{0, 0}, {1, 1}, {2, 2}, {3, 3}, {7, 0}, {-1, 0}}) {
        SCOPED_TRACE(language);
        call(load_menu_text, language);
        const std::string l = "L" + std::to_string(loaded) + " ";
        // The slots checked range from text 0 to text 187, the two ends of a block.
        EXPECT_EQ(text_at(0x80126F90), l + "0");
        EXPECT_EQ(text_at(0x800E0018), l + "6");
        EXPECT_EQ(text_at(0x800E0F58), l + "67");
        EXPECT_EQ(text_at(0x800E05AC + 32 * 10), l + "176");
        EXPECT_EQ(text_at(0x800E0F9C), l + "187");
    }
}

TEST_F(MenuTextTest, TheSubtitleSlotFollowsTheSettingsBitAtTheTimeOfTheCall) {
    start({texts_of(0), texts_of(1), texts_of(2), texts_of(3)});
    recomp::write_u32(rdram(), m::menu_text_buffer, call<uint32_t>(mempool_alloc_safe, 0x1400, 0xFFFFFFFF));
    // With this bit set the slot gets text 182, and with it clear text 183. The language changes
    // between the calls too, so a slot left from the first load would be noticed.
    recomp::write_u32(rdram(), m::eeprom_settings_low, 0x02000000);
    call(load_menu_text, 1);
    EXPECT_EQ(text_at(0x800DFF94), "L1 182");
    recomp::write_u32(rdram(), m::eeprom_settings_low, 0);
    call(load_menu_text, 3);
    EXPECT_EQ(text_at(0x800DFF94), "L3 183");
    // The slot just before it takes its ordinary text, 34.
    EXPECT_EQ(text_at(0x800DFF90), "L3 34");
}

TEST_F(MenuTextTest, MissingTextsLeaveZeroSlotsAndTheFourthListCloses) {
    MenuTexts texts = texts_of(0);
    // Takes out two texts from the middle of the block, leaving the indices of those after them
    // unchanged.
    texts[179].reset();
    texts[14].reset();
    start({texts, texts, texts, texts});
    recomp::write_u32(rdram(), m::menu_text_buffer, call<uint32_t>(mempool_alloc_safe, 0x1400, 0xFFFFFFFF));
    call(load_menu_text, 0);
    std::vector<std::string> fourth;
    for (uint32_t e = 0; e < 6; ++e) {
        fourth.push_back(text_at(0x800E0F6C + 4 * e));
    }
    // After the four texts come two zero slots, so a reader that stops at the first zero sees
    // exactly four entries.
    EXPECT_EQ(fourth, (std::vector<std::string>{"L0 184", "L0 177", "L0 178", "L0 185", "(none)", "(none)"}));
    EXPECT_EQ(text_at(0x800E0F3C), "(none)");
    EXPECT_EQ(text_at(0x800E0320), "(none)");
    // The next slot still gets text 15, so a missing text does not pull the later ones forward.
    EXPECT_EQ(text_at(0x800E0324), "L0 15");
}

TEST_F(MenuTextTest, BlocksThatCannotBeTheRomsAreRefusedAndOutsideOffsetsGiveNoText) {
    // Table words: N, then the block starts of languages 0, 2, 1, 3, and the end.
    const auto table = [](uint32_t n, std::array<uint32_t, 5> words) {
        test_support::Bytes out;
        for (const uint32_t w : std::array<uint32_t, 6>{n, words[0], words[1], words[2], words[3], words[4]}) {
            // The ROM is big-endian, so the highest byte of each word goes first.
            for (int s = 24; s >= 0; s -= 8) {
                out.push_back(static_cast<uint8_t>(w >> s));
            }
        }
        return out;
    };
    struct Case {
        const char* name;
        uint32_t n;
        std::array<uint32_t, 5> words;
    };
    // Language 0 uses the first two block words, and its size is their difference. 5,121 is one
    // byte more than the buffer holds, 0 - 64 is negative, and five offsets need 20 bytes where
    // the block has 16. The last block has a sound size but starts far beyond the ROM.
    const Case refused[] = {
        {"5,121 bytes", 1, {0, 5121, 5121, 5121, 5121}},
        {"negative size", 1, {64, 0, 0, 0, 0}},
        {"offsets past the block", 5, {0, 16, 16, 16, 16}},
        {"a block past the ROM", 1, {0x7FFFFF00, 0x7FFFFF10, 0x7FFFFF10, 0x7FFFFF10, 0x7FFFFF10}},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.name);
        test_support::GameRomBuilder rom;
        rom.section(m::menu_text_table_section, table(c.n, c.words));
        // With 6,000 bytes in the section, the block of 5,121 lies wholly inside it, so its size
        // alone must be what gets it refused.
        rom.section(m::menu_text_section, test_support::Bytes(6000, 0x11));
        start(rom);
        const uint32_t buffer = call<uint32_t>(mempool_alloc_safe, 0x1400, 0xFFFFFFFF);
        recomp::write_u32(rdram(), m::menu_text_buffer, buffer);
        // Marks the buffer and one text slot. A refused block must leave both as they were, so the
        // texts loaded earlier remain usable.
        recomp::write_u32(rdram(), buffer, 0xCAFEF00D);
        recomp::write_u32(rdram(), 0x80126F90, 0x80401234);
        call(load_menu_text, 0);
        EXPECT_EQ(recomp::read_u32(rdram(), buffer), 0xCAFEF00Du);
        EXPECT_EQ(recomp::read_u32(rdram(), 0x80126F90), 0x80401234u);
    }
    // Two texts: the first's offset is the block's end, the second's far beyond it.
    test_support::GameRomBuilder rom;
    // Language 0 has a block of 12 bytes: two offsets of 4 bytes and then "ab" with its padding at
    // 8. Offsets count from the start of the block, so 12 is the first value outside it.
    rom.section(m::menu_text_table_section, table(2, {0, 12, 12, 12, 12}));
    rom.section(m::menu_text_section, {0, 0, 0, 12, 0x7F, 0, 0, 0, 'a', 'b', 0, 0});
    start(rom);
    const uint32_t buffer = call<uint32_t>(mempool_alloc_safe, 0x1400, 0xFFFFFFFF);
    recomp::write_u32(rdram(), m::menu_text_buffer, buffer);
    call(load_menu_text, 0);
    // The loaded offsets are replaced in the buffer itself, and one that points outside becomes 0,
    // as for a missing text.
    EXPECT_EQ(recomp::read_u32(rdram(), buffer), 0u);
    EXPECT_EQ(recomp::read_u32(rdram(), buffer + 4), 0u);
    EXPECT_EQ(recomp::read_u32(rdram(), 0x80126F94), 0u);
}

// Starts each test with the sticks reset, since their held and previous values carry over from
// frame to frame.
class MenuInputTest : public test_support::RdramTest {
protected:
    MenuInputTest() { call(reset_controller_sticks); }
    // The x or y step of player 0 over `frames` frames of update_controller_sticks.
    std::vector<int> steps(bool x, const std::vector<int8_t>& script) {
        std::vector<int> out;
        for (const int8_t value : script) {
            // Only the chosen axis is moved; the other keeps the default of a new PadState.
            PadState pad;
            (x ? pad.x : pad.y) = value;
            test_support::set_pads(rdram(), {pad});
            call(update_controller_sticks);
            // Read after every update, because a step lasts a single frame and is back at 0 in the
            // next one.
            out.push_back(recomp::read_s8(rdram(), (x ? m::menu_stick_step_x : m::menu_stick_step_y)));
        }
        return out;
    }
};

TEST_F(MenuInputTest, SticksStepOnCrossingAndEverySixteenFramesHeld) {
    const auto held = [](int8_t value, int frames) { return std::vector<int8_t>(static_cast<size_t>(frames), value); };
    // Builds 40 frames of zero steps with the given steps at the marked frames.
    const auto at = [](std::vector<std::pair<int, int>> marks) {
        std::vector<int> out(40, 0);
        for (const auto& [frame, step] : marks) {
            out[static_cast<size_t>(frame)] = step;
        }
        return out;
    };
    // One frame fully left and then 39 right, with no centred frame between them. The change of
    // side steps at once and restarts the count, so the repeats fall on 1 + 16 = 17 and 33.
    std::vector<int8_t> swing = held(-78, 1);
    const std::vector<int8_t> right = held(78, 39);
    swing.insert(swing.end(), right.begin(), right.end());
    struct Case {
        const char* name;
        bool x;
        std::vector<int8_t> script;
        std::vector<int> expected;
    };
    // The pad values are 8 further from zero than the numbers in the case names. A stick held at
    // 78 steps on its first frame and every 16 after it, while one held at 43 never steps.
    const Case cases[] = {
        {"+70 held up", false, held(78, 40), at({{0, 1}, {16, 1}, {32, 1}})},
        {"-70 held left", true, held(-78, 40), at({{0, -1}, {16, -1}, {32, -1}})},
        {"+35 never", true, held(43, 40), at({})},
        {"-35 never", false, held(-43, 40), at({})},
        {"-70 then +70", true, swing, at({{0, -1}, {1, 1}, {17, 1}, {33, 1}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this, a case would begin with the stick position and hold count that the case
        // before it left.
        call(reset_controller_sticks);
        EXPECT_EQ(steps(c.x, c.script), c.expected);
    }
}

TEST_F(MenuInputTest, AResetFrameReportsNothingAndHoldsAbAndStart) {
    recomp::write_s32(rdram(), m::menu_player_count, 4);
    recomp::write_s32(rdram(), m::menu_input_delay, 1);
    recomp::write_s8(rdram(), m::menu_stick_step_x, 1);
    // Buttons are down and a step is pending, so there is input that the reset frame has to
    // suppress.
    test_support::set_pads(rdram(), {PadState{0xFFFF}, PadState{0x2000}});
    call(menu_input);
    for (uint32_t e = 0; e < 5; ++e) {
        SCOPED_TRACE(e);
        // An entry holds the pressed buttons, the held buttons and the x and y steps. Entries 0 to
        // 3 are the players and 4 is the combined one. A, B and Start count as held, so a button
        // still down from the last menu is not taken as a new press.
        EXPECT_EQ(test_support::menu_input_entry(rdram(), e), (MenuInputEntry{0, 0xD000, 0, 0}));
    }
    // menu_input reads the delay but does not count it down, so the test has to end it by hand.
    EXPECT_EQ(recomp::read_s32(rdram(), m::menu_input_delay), 1);
    // A and Z held through the reset: only Z shows once the delay has ended.
    recomp::write_s32(rdram(), m::menu_input_delay, 0);
    test_support::set_pads(rdram(), {PadState{0xA000}});
    call(menu_input);
    // 0xA000 is A and Z. A was already marked as held by the reset, which leaves 0x2000, Z, as the
    // only new press.
    EXPECT_EQ(test_support::menu_input_entry(rdram(), 0), (MenuInputEntry{0x2000, 0xA000, 1, 0}));
    EXPECT_EQ(test_support::menu_input_entry(rdram(), 4), (MenuInputEntry{0x2000, 0xA000, 1, 0}));
}

TEST_F(MenuInputTest, TheCombinedEntryJoinsTheTakingPartPlayers) {
    struct Case {
        const char* name;
        int32_t players;
        std::array<int8_t, 4> steps;
        std::array<uint16_t, 4> second_held;
        MenuInputEntry player1, combined;
    };
    // In the first case player 1's press is new for that player but not for the combined entry,
    // where player 0 already held A. The steps of those taking part are added without a limit, 1 +
    // 1 = 2, and player 2's step is left out. With no players the combined entry is empty, though
    // player 1's own entry is still filled.
    const Case cases[] = {
        {"player 0 holds A, player 1 presses it",
         2,
         {1, 1, 1, 0},
         {0x8000, 0x8000, 0, 0},
         {0x8000, 0x8000, 1, 0},
         {0, 0x8000, 2, 0}},
        {"opposite steps cancel", 2, {1, -1, 1, 1}, {0, 0, 0, 0}, {0, 0, -1, 0}, {0, 0, 0, 0}},
        {"no players", 0, {1, 1, 1, 1}, {0x8000, 0x1000, 0, 0}, {0x1000, 0x1000, 1, 0}, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        recomp::write_s32(rdram(), m::menu_player_count, c.players);
        recomp::write_s32(rdram(), m::menu_input_delay, 0);
        // This first call sets what was held before: A for player 0 and nothing for player 1. The
        // second call is then compared with it, whatever the previous case left.
        test_support::set_pads(rdram(), {PadState{0x8000}});
        call(menu_input);
        for (uint32_t p = 0; p < 4; ++p) {
            // The steps are written directly, without going through the sticks, so that each
            // player gets exactly the value of the case.
            recomp::write_s8(rdram(), m::menu_stick_step_x + p, c.steps[p]);
        }
        test_support::set_pads(rdram(), {PadState{c.second_held[0]}, PadState{c.second_held[1]},
                                         PadState{c.second_held[2]}, PadState{c.second_held[3]}});
        call(menu_input);
        EXPECT_EQ(test_support::menu_input_entry(rdram(), 1), c.player1);
        EXPECT_EQ(test_support::menu_input_entry(rdram(), 4), c.combined);
    }
}

TEST_F(MenuInputTest, ImageListsTakeTheLoadedTexturesOfTheirAssets) {
    // Each pointer carries its own asset number in its low bits, so the texture found in a field
    // tells which asset it was taken from.
    for (uint32_t n = 0; n < 128; ++n) {
        recomp::write_u32(rdram(), m::menu_asset_ptrs + 4 * n, 0x80500000 + n);
    }
    recomp::write_u32(rdram(), m::menu_asset_ptrs + 4 * 27, 0); // not loaded
    call(menu_init_vehicle_textures);
    call(menu_init_arrow_textures);
    // The assets do not follow the order of the fields: the first four come as 61, 60, 63 and 62.
    // The asset that is not loaded, 27, leaves a 0 in its field and does not disturb 26 and 28 on
    // either side.
    const std::pair<uint32_t, uint32_t> cases[] = {
        {0x800E099C, 0x80500000 + 61}, {0x800E09AC, 0x80500000 + 60},
        {0x800E09BC, 0x80500000 + 63}, {0x800E09CC, 0x80500000 + 62},
        {0x800E09DC, 0x80500000 + 24}, {0x800E09E4, 0x80500000 + 25},
        {0x800E09F4, 0x80500000 + 26}, {0x800E09FC, 0},
        {0x800E0A0C, 0x80500000 + 28}, {0x800E0A14, 0x80500000 + 29},
    };
    for (const auto& [field, texture] : cases) {
        SCOPED_TRACE(field);
        EXPECT_EQ(recomp::read_u32(rdram(), field), texture);
    }
}

} // namespace
