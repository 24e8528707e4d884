// The save options over a fake pak (scripted listing statuses and notes, free space,
// the controller in bits 30-31): the source and destination lists, the waits counted in
// calls, the writes of each pair, the bounded listing retry, the messages and their
// answers, and the drawn rows and entries.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sub_menu_fixture.h"

namespace save_options_test {

namespace {

using namespace sub_menus;
namespace entry = game::records::save_menu_entry;
namespace settings = game::records::settings;

constexpr uint32_t records_at = 0x80560000; // menu_save_files 0-3, 0x200 apart
constexpr uint32_t current_at = 0x80568000; // the current Settings
constexpr uint32_t defs_at = 0x80569000;    // message definitions
constexpr uint32_t a_button = 0x8000;
constexpr uint32_t b_button = 0x4000;

// File 2, for example, is at 0x80560400.
uint32_t record(uint32_t f) { return records_at + 0x200 * f; }

struct Entry {
    // The kinds as the tests use them: 1 a cartridge file or slot, 2 the cartridge times, 3 a file
    // on a pak, 4 times on a pak, 5 ghosts, 6 another game's note, 7 erase, 8 a pak as
    // destination, 9 the ghost viewer, 10 the other cartridge data.
    uint8_t kind;
    uint8_t file = 0;
    uint8_t note = 0;
    uint32_t label = 0;
};

// The tests either step the whole menu with frame(), or call one of its functions directly after
// placing the state it needs. In the second case set_row and pair stand in for the listing.
class SaveOptionsTest : public SubMenuTest {
protected:
    // The record pointers, the settings and the pak's answers are in place before the init runs,
    // because the menu code follows them as guest addresses.
    SaveOptionsTest() {
        for (uint32_t f = 0; f < 4; ++f) {
            recomp::write_u32(rdram(), m::menu_save_files + 4 * f, record(f));
            // The balloons field is a pointer, not the counts. It is aimed at offset 0x150 of the
            // same record, which stays inside the record's 0x200 bytes.
            recomp::write_u32(rdram(), record(f) + settings::balloons, record(f) + 0x150);
        }
        recomp::write_u32(rdram(), current_at + settings::balloons, current_at + 0x150);
        answer("get_settings", current_at);
        files_in_use(0x7);
        // Arguments 1 and 2 are addresses for the results, and a zero address is skipped. The
        // members are read at call time, so a test can change the free space without installing
        // the action again.
        log_.actions["get_free_space"] = [this](uint8_t* rdram, recomp_context* ctx) {
            if (const uint32_t at = recomp::arg<uint32_t>(ctx, 1); at != 0) {
                recomp::write_s32(rdram, at, free_bytes_);
            }
            if (const uint32_t at = recomp::arg<uint32_t>(ctx, 2); at != 0) {
                recomp::write_s32(rdram, at, free_notes_);
            }
            recomp::set_result(ctx, space_status_);
        };
        call(menu_save_options_init);
        put(m::menu_input_delay, 0);
    }
    // Bit f of the mask stands for file f, so 0x5 means files 0 and 2. A file in use has new_game
    // at 0. The balloon counts 10, 11 and 12 tell the files apart in later checks.
    void files_in_use(uint32_t mask) {
        for (uint32_t f = 0; f < 3; ++f) {
            recomp::write_u8(rdram(), record(f) + settings::new_game, (mask >> f & 1) != 0 ? 0 : 1);
            recomp::write_s16(rdram(), record(f) + 0x150, static_cast<int16_t>(10 + f));
        }
    }
    // The vectors hold the input by controller, and the checks that follow expect the log to hold
    // this frame's calls alone.
    void frame(std::vector<uint32_t> buttons = {}, std::vector<int8_t> x = {}, std::vector<int8_t> y = {}) {
        SubMenuTest::frame(menu_save_options_loop, std::move(buttons), std::move(x), std::move(y));
    }
    // The menu keeps its state number in menu_option_count. The tests meet 1 while waiting to
    // list, 2 while the sources are listed, 3 on the source row, 4 before the destinations are
    // listed, 6 at the confirmation, 7 while a write is pending, 8 and 10 on messages, and 0 on
    // the way out.
    int32_t state() const { return s32(m::menu_option_count); }
    // The first address holds a pointer to the entries, so it is followed before indexing; the
    // second is the address of the count itself.
    std::vector<uint32_t> kinds(uint32_t entries_word, uint32_t count_at) const {
        std::vector<uint32_t> out;
        const uint32_t entries = recomp::read_u32(rdram(), entries_word);
        for (int32_t i = 0; i < s32(count_at); ++i) {
            out.push_back(recomp::read_u8(rdram(), entries + entry::size * static_cast<uint32_t>(i) + entry::kind));
        }
        return out;
    }
    std::vector<uint32_t> sources() const { return kinds(m::save_menu_entries, m::save_menu_source_count); }
    std::vector<uint32_t> dests() const { return kinds(m::save_menu_dest_entries, m::save_menu_dest_count); }
    uint32_t source_at(int32_t i) const {
        return recomp::read_u32(rdram(), m::save_menu_entries) + entry::size * static_cast<uint32_t>(i);
    }
    // Only kind, file, note and label are written. Balloon counts and sizes in the entry keep
    // whatever was there, so a test that needs them has to run the real listing. The highlight
    // goes back to the first entry.
    void set_row(uint32_t entries_word, uint32_t count_at, uint32_t index_at, const std::vector<Entry>& row) {
        const uint32_t entries = recomp::read_u32(rdram(), entries_word);
        for (uint32_t i = 0; i < row.size(); ++i) {
            const uint32_t at = entries + entry::size * i;
            recomp::write_u8(rdram(), at + entry::kind, row[i].kind);
            recomp::write_u8(rdram(), at + entry::file, row[i].file);
            recomp::write_u8(rdram(), at + entry::note, row[i].note);
            recomp::write_u32(rdram(), at + entry::label, row[i].label);
        }
        put(count_at, static_cast<int32_t>(row.size()));
        put(index_at, 0);
    }
    // One source and one destination, both highlighted.
    void pair(Entry source, Entry dest) {
        set_row(m::save_menu_entries, m::save_menu_source_count, m::save_menu_source_index, {source});
        set_row(m::save_menu_dest_entries, m::save_menu_dest_count, m::save_menu_dest_index, {dest});
    }
    // A message definition: its lines, a 0, its options, a 0.
    uint32_t definition(uint32_t at, uint32_t lines, uint32_t options) {
        // One line and two options take five words: line, 0, option, option, 0. The callers leave
        // at least 0x40 bytes between definitions, enough for the largest used here, two lines and
        // six options in ten words.
        uint32_t w = at;
        for (uint32_t k = 0; k < lines; ++k, w += 4) {
            recomp::write_u32(rdram(), w, 0x80710000 + 16 * k);
        }
        recomp::write_u32(rdram(), w, 0);
        w += 4;
        for (uint32_t k = 0; k < options; ++k, w += 4) {
            recomp::write_u32(rdram(), w, 0x80711000 + 16 * k);
        }
        recomp::write_u32(rdram(), w, 0);
        return at;
    }
    // The table holds one pointer for each kind, and a zero pointer means the kind has no message.
    void message_for(uint32_t kind, uint32_t def) { recomp::write_u32(rdram(), m::save_message_table + 4 * kind, def); }

    // By default the pak answers without error but has no room, so it is not offered as a
    // destination.
    int32_t free_bytes_ = 0;
    int32_t free_notes_ = 0;
    uint32_t space_status_ = 0;
};

TEST_F(SaveOptionsTest, TheSourcesAreTheFilesInUseThenTheTimesAndTheData) {
    struct Case {
        uint32_t in_use;
        std::vector<uint32_t> kinds;
        std::vector<uint32_t> files;
    };
    for (const Case& c :
         {Case{0x7, {1, 1, 1, 2, 10}, {0, 1, 2}}, Case{0x0, {2, 10}, {}}, Case{0x5, {1, 1, 2, 10}, {0, 2}}}) {
        SCOPED_TRACE(c.in_use);
        files_in_use(c.in_use);
        EXPECT_EQ(call<uint32_t>(savemenu_load_sources), 0u);
        EXPECT_EQ(sources(), c.kinds);
        // The files come first and in file order, with unused ones skipped. For mask 0x5, entry 1
        // is file 2 and shows 12 balloons.
        for (uint32_t i = 0; i < c.files.size(); ++i) {
            EXPECT_EQ(recomp::read_u8(rdram(), source_at(static_cast<int32_t>(i)) + entry::file), c.files[i]);
            EXPECT_EQ(recomp::read_u8(rdram(), source_at(static_cast<int32_t>(i)) + entry::balloons), 10 + c.files[i]);
            EXPECT_EQ(recomp::read_s32(rdram(), source_at(static_cast<int32_t>(i)) + entry::bytes), 256);
        }
        // The entry just behind the files is the times, at 512 bytes against 256 for a file.
        EXPECT_EQ(recomp::read_s32(rdram(), source_at(static_cast<int32_t>(c.files.size())) + entry::bytes), 512);
    }
}

TEST_F(SaveOptionsTest, TheDestinationsFitTheSourceAndEndWithErase) {
    struct Case {
        const char* what;
        uint32_t in_use;
        // An index into the source list, not a file number. With three files in use, 3 is the
        // times and 4 the other data; with mask 0x2, index 0 is file 1.
        int32_t source;
        int32_t free_bytes, free_notes;
        std::vector<uint32_t> kinds;
    };
    // A pak is offered only with enough bytes and at least one free note: 256 bytes pass for a
    // file and 255 fail, while 4096 bytes without a note fail too. The times need 512, and the
    // other data can only be erased.
    const Case cases[] = {
        {"a full cartridge offers no slot", 0x7, 0, 0, 0, {7}}, {"the empty slots of a file", 0x2, 0, 0, 0, {1, 1, 7}},
        {"a pak with room for a file", 0x7, 1, 256, 1, {8, 7}}, {"a pak one byte short", 0x7, 1, 255, 3, {7}},
        {"a pak without a free note", 0x7, 1, 4096, 0, {7}},    {"the times to a pak", 0x7, 3, 512, 1, {8, 7}},
        {"the times to a short pak", 0x7, 3, 511, 1, {7}},      {"the other data", 0x7, 4, 4096, 4, {7}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        files_in_use(c.in_use);
        free_bytes_ = c.free_bytes;
        free_notes_ = c.free_notes;
        // The destinations depend on the highlighted source, so the sources are listed first and
        // the index is set on that fresh list.
        call(savemenu_load_sources);
        put(m::save_menu_source_index, c.source);
        log_.calls.clear();
        call(savemenu_load_destinations);
        EXPECT_EQ(dests(), c.kinds);
        const uint8_t source_kind = recomp::read_u8(rdram(), source_at(c.source) + entry::kind);
        // Listing destinations asks for the file to be read only when the source is a cartridge
        // file, and then once.
        EXPECT_EQ(first_args("mark_read_save_file").size(), source_kind == 1 ? 1u : 0u);
    }
}

TEST_F(SaveOptionsTest, TheWaitsCountCallsAndAWriteRebuildsBothLists) {
    std::vector<int32_t> states;
    for (int32_t k = 0; k < 12; ++k) {
        frame();
        states.push_back(state());
    }
    // The first listing waits ten calls in state 1, passes through 2 on the eleventh and reaches
    // the source row on the twelfth. Other tests run twelve frames to get there.
    EXPECT_EQ(states, (std::vector<int32_t>{1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 3}));
    frame({}, {1});
    EXPECT_EQ(s32(m::save_menu_source_index), 1);
    frame({a_button});
    EXPECT_EQ(state(), 4);
    // The destinations are built one frame after A. The cartridge is full and the pak has no room,
    // which leaves erase alone.
    frame();
    EXPECT_EQ(dests(), (std::vector<uint32_t>{7}));
    frame({a_button});
    EXPECT_EQ(state(), 6);
    frame({a_button});
    EXPECT_EQ(state(), 7);
    // After the confirmation three frames pass without a write; it falls on the fourth.
    for (int32_t k = 0; k < 3; ++k) {
        frame();
        EXPECT_TRUE(named("mark_save_file_to_erase").empty());
    }
    frame();
    EXPECT_EQ(first_args("mark_save_file_to_erase"), (std::vector<uint32_t>{1}));
    EXPECT_EQ(recomp::read_u8(rdram(), record(1) + settings::new_game), 1);
    states.clear();
    for (int32_t k = 0; k < 6; ++k) {
        frame();
        states.push_back(state());
    }
    // The wait after a write is shorter than the first one: four calls in state 1 instead of ten.
    EXPECT_EQ(states, (std::vector<int32_t>{1, 1, 1, 1, 2, 3}));
    EXPECT_EQ(sources(), (std::vector<uint32_t>{1, 1, 2, 10}));
    // The highlight had been on entry 1, the erased file, and returns to the start with the new
    // list.
    EXPECT_EQ(s32(m::save_menu_source_index), 0);
    frame({a_button});
    frame();
    EXPECT_EQ(s32(m::save_menu_dest_index), 0);
    EXPECT_EQ(dests(), (std::vector<uint32_t>{1, 7})) << "the erased slot is a destination now";
}

TEST_F(SaveOptionsTest, EachPairWritesWhatItMoves) {
    struct Case {
        const char* what;
        Entry source, dest;
        std::vector<std::string> calls;
        uint32_t codes_after;
    };
    // The calls are compared in order and in full, so an extra write fails as well. Erasing the
    // times clears bit 0 of both code words (7 to 6), and erasing the other data clears bits 0 and
    // 1 (7 to 4).
    const Case cases[] = {
        {"erasing the times",
         {2},
         {7},
         {"get_settings", "clear_lap_records", "mark_to_write_flap_and_course_times", "unset_eeprom_settings_value"},
         0x6},
        {"erasing the other data", {10}, {7}, {"get_settings", "unset_eeprom_settings_value"}, 0x4},
        {"erasing a file", {1, 1}, {7}, {"get_settings", "mark_save_file_to_erase"}, 0x7},
        {"a file to a slot", {1, 0}, {1, 2}, {"get_settings", "force_mark_write_save_file"}, 0x7},
        {"a file to a pak", {1, 0}, {8, 0}, {"get_settings", "write_game_data_to_controller_pak"}, 0x7},
        {"a ghost to the viewer", {5, 2}, {9}, {"get_settings"}, 0x7},
        {"a note deleted", {6, 0, 4}, {7}, {"get_settings", "delete_file"}, 0x7},
        {"a pair with no action", {10}, {8}, {"get_settings"}, 0x7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Erasing changes the code words, so each case puts them back to 0x7 first; otherwise a
        // later result would depend on an earlier case.
        recomp::write_u32(rdram(), m::magic_code_flags, 0x7);
        recomp::write_u32(rdram(), m::magic_code_unlocked, 0x7);
        recomp::write_u32(rdram(), current_at + settings::events, 0x11);
        recomp::write_u32(rdram(), current_at + settings::file_name, 0x1234);
        recomp::write_s16(rdram(), current_at + 0x150, 42);
        put(m::menu_choice_timer, 0);
        pair(c.source, c.dest);
        log_.calls.clear();
        call(savemenu_write);
        EXPECT_EQ(names(), c.calls);
        EXPECT_EQ(recomp::read_u32(rdram(), m::magic_code_flags), c.codes_after);
        EXPECT_EQ(recomp::read_u32(rdram(), m::magic_code_unlocked), c.codes_after);
    }
    // The ghost pair sets this timer, but the cases after it start from 0 again, so the value here
    // is what the last pair left.
    EXPECT_EQ(s32(m::menu_choice_timer), 0);
    pair({1, 0}, {1, 2});
    call(savemenu_write);
    // The slot receives the contents of the current settings (0x11, 42 and 0x1234), not the values
    // this test gave record 0, which has 10 balloons.
    EXPECT_EQ(recomp::read_u32(rdram(), record(2) + settings::events), 0x11u);
    EXPECT_EQ(recomp::read_u8(rdram(), record(2) + settings::new_game), 0);
    EXPECT_EQ(recomp::read_s16(rdram(), record(2) + 0x150), 42);
    EXPECT_EQ(recomp::read_u32(rdram(), record(2) + settings::file_name), 0x1234u);
    pair({2}, {7});
    log_.calls.clear();
    call(savemenu_write);
    EXPECT_EQ(named("clear_lap_records")[0].args, (std::vector<uint32_t>{current_at, 3}));
    EXPECT_EQ(named("unset_eeprom_settings_value")[0].args, (std::vector<uint32_t>{0, 0xFFFFF0}));
    pair({10}, {7});
    log_.calls.clear();
    call(savemenu_write);
    // The two erasures pass masks that differ only in their lowest two bits, 0xFFFFF0 for the
    // times and 0xFFFFF3 here.
    EXPECT_EQ(named("unset_eeprom_settings_value")[0].args, (std::vector<uint32_t>{0, 0xFFFFF3}));
    pair({5, 2}, {9});
    call(savemenu_write);
    EXPECT_EQ(s32(m::menu_choice_timer), 1);
    // For a ghost entry the file field carries the controller number, and it is handed on to the
    // viewer.
    EXPECT_EQ(s32(m::ghost_menu_controller), 2);
}

TEST_F(SaveOptionsTest, ASecondAdventureFileIsRefusedByACartridgeWithoutIt) {
    for (const uint32_t unlocked : {0u, 1u}) {
        SCOPED_TRACE(unlocked);
        answer("is_adventure_two_unlocked", unlocked);
        log_.actions["read_game_data_from_controller_pak"] = [](uint8_t* rdram, recomp_context* ctx) {
            recomp::write_u32(rdram, recomp::arg<uint32_t>(ctx, 2) + settings::events, 0x4);
        };
        pair({3, 0, 2, 0x80712000}, {1, 1});
        log_.calls.clear();
        // Status 10 is returned in place of the write, so slot 1 is not marked for saving.
        EXPECT_EQ(call<uint32_t>(savemenu_write), unlocked != 0 ? 0u : 10u);
        EXPECT_EQ(first_args("force_mark_write_save_file"),
                  unlocked != 0 ? std::vector<uint32_t>{1} : std::vector<uint32_t>{});
        EXPECT_EQ(named("read_game_data_from_controller_pak")[0].args,
                  (std::vector<uint32_t>{0, 0x80712000, current_at}));
    }
}

TEST_F(SaveOptionsTest, APakThatKeepsChangingIsListedAtMostEightTimesAFrame) {
    struct Case {
        int32_t mode;
        uint32_t status;
        size_t listings;
        uint32_t result;
    };
    // Status 5 is the one that is retried: eight listings in mode -1 and two in mode 1, and then
    // it is returned. Status 7 is reported in mode 1 but gives 0 in mode -1, status 1 gives 0, and
    // an error from controller 1 keeps its upper bits.
    for (const Case& c : {Case{-1, 5, 8, 5}, Case{1, 5, 2, 5}, Case{-1, 7, 1, 0}, Case{1, 7, 1, 7}, Case{1, 1, 1, 0},
                          Case{1, 0x40000002, 1, 0x40000002}}) {
        SCOPED_TRACE(testing::Message() << c.mode << " " << c.status);
        put(m::save_menu_pak1_mode, c.mode);
        listing_statuses({c.status});
        listings_ = 0;
        EXPECT_EQ(call<uint32_t>(savemenu_load_sources), c.result);
        EXPECT_EQ(listings_, c.listings);
        // The rumble mark follows the latest listing even when mode -1 hides the status from the
        // caller.
        EXPECT_EQ(s32(m::save_menu_rumble_now), c.status == 7 ? 1 : 0);
    }
}

TEST_F(SaveOptionsTest, PakNotesBecomeSourcesWithTheirLabels) {
    pak_notes({{"QUILLMOOR", "A", 256, 3},
               {"QUILLMOORTIMES", "B", 512, 4},
               {"OTHER GAME", "", 1024, 6},
               {"BROKEN", "C", 256, 3},
               {"GHOSTS", "", 0x6700, 5},
               {std::nullopt, "", 0, 0xFF}});
    log_.actions["read_game_data_from_controller_pak"] = [this](uint8_t* rdram, recomp_context* ctx) {
        const uint32_t scratch = recomp::arg<uint32_t>(ctx, 2);
        // The note with extension C fails before anything is written, which is how one entry drops
        // out while the listing carries on.
        if (get_string(recomp::arg<uint32_t>(ctx, 1)) == "C") {
            recomp::set_result(ctx, 9);
            return;
        }
        // The count is written through the pointer inside the scratch settings, so the menu must
        // have a valid balloons pointer there before it asks for the read.
        recomp::write_s16(rdram, recomp::read_u32(rdram, scratch + settings::balloons), 37);
        recomp::write_u32(rdram, scratch + settings::events, 0x4);
        recomp::write_u32(rdram, scratch + settings::file_name, 0x4321);
    };
    // With no file in use the times and the other data take entries 0 and 1, and the pak's notes
    // begin at entry 2.
    files_in_use(0);
    call(savemenu_load_sources);
    EXPECT_EQ(sources(), (std::vector<uint32_t>{2, 10, 3, 4, 6, 5})) << "the file that does not read is left out";
    EXPECT_EQ(get_string(recomp::read_u32(rdram(), source_at(2) + entry::label)), "A");
    EXPECT_EQ(recomp::read_u8(rdram(), source_at(2) + entry::balloons), 37);
    EXPECT_EQ(recomp::read_u8(rdram(), source_at(2) + entry::adventure_two), 1);
    EXPECT_EQ(recomp::read_s16(rdram(), source_at(2) + entry::file_name), 0x4321);
    // A file is labelled by its extension alone, the times by TIMES, a dot and the extension, and
    // another game's note by its name, with no dot when the extension is empty.
    EXPECT_EQ(get_string(recomp::read_u32(rdram(), source_at(3) + entry::label)), "TIMES.B");
    EXPECT_EQ(get_string(recomp::read_u32(rdram(), source_at(4) + entry::label)), "OTHER GAME");
    // The note number is the position in the pak's listing, counted from 0, not the position among
    // the sources.
    EXPECT_EQ(recomp::read_u8(rdram(), source_at(4) + entry::note), 2);
    EXPECT_EQ(recomp::read_s32(rdram(), source_at(5) + entry::bytes), 0x6700);
    EXPECT_EQ(named("cpak_free_files").size(), 1u);
}

TEST_F(SaveOptionsTest, LabelsStopAtTheEndOfTheirBuffer) {
    std::vector<PakNote> notes;
    // A full label takes 200 + 2 characters and a zero, 203 bytes. Ten fit in the 0x800 bytes
    // (2030 of 2048), so sixteen notes overrun the buffer unless the later labels are cut.
    for (uint32_t i = 0; i < 16; ++i) {
        notes.push_back({std::string(200, static_cast<char>('A' + i)), "X", 512, 6});
    }
    pak_notes(notes);
    files_in_use(0);
    const uint32_t buffer = recomp::read_u32(rdram(), m::save_menu_labels);
    call(savemenu_load_sources);
    // Two cartridge entries and sixteen notes: running out of label space drops no entry.
    ASSERT_EQ(sources().size(), 18u);
    EXPECT_EQ(get_string(recomp::read_u32(rdram(), source_at(2) + entry::label)), std::string(200, 'A') + ".X");
    for (int32_t i = 2; i < 18; ++i) {
        SCOPED_TRACE(i);
        const uint32_t label = recomp::read_u32(rdram(), source_at(i) + entry::label);
        EXPECT_GE(label, buffer);
        EXPECT_LT(label + get_string(label).size(), buffer + 0x800) << "the label and its zero stay inside";
    }
}

TEST_F(SaveOptionsTest, AMessageListsItsLinesThenItsOptionsBelowAnEmptyLine) {
    struct Case {
        const char* what;
        uint32_t status;
        uint32_t lines, options;
        uint32_t shown_kind;
        std::vector<uint32_t> ys;
    };
    message_for(9, definition(defs_at, 1, 2));
    message_for(3, definition(defs_at + 0x100, 0, 2));
    message_for(4, 0);
    message_for(6, definition(defs_at + 0x200, 2, 6));
    // The heading is at 20, the lines start at 52 and go down by 16, and an empty line precedes
    // the options. One line gives 52, then options at 84 and 100; with no lines the first option
    // is at 68. Kind 6 defines six options, of which four are shown.
    const Case cases[] = {
        {"no lines", 3, 0, 2, 3, {20, 68, 84}},
        {"the controller's number", 0x80000009, 1, 2, 9, {20, 52, 84, 100}},
        {"a kind past the table", 40, 1, 2, 9, {20, 52, 84, 100}},
        {"a kind without a message", 4, 1, 2, 9, {20, 52, 84, 100}},
        {"at most four options", 6, 2, 4, 6, {20, 52, 68, 100, 116, 132, 148}},
    };
    // The option handles fill four words, and this is the word behind them. The marker shows
    // whether a fifth option was stored past the end.
    const uint32_t next_global = m::save_message_option_lines + 16;
    recomp::write_u32(rdram(), next_global, 0xCAFEF00D);
    // The returned handle contains the line's y, so a stored handle tells which line it belongs
    // to.
    log_.actions["render_dialogue_text"] = [](uint8_t*, recomp_context* ctx) {
        recomp::set_result(ctx, 0x80720000 + recomp::arg<uint32_t>(ctx, 2));
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        put(m::menu_option_count, 2);
        log_.calls.clear();
        call(savemenu_render_error, c.status);
        EXPECT_EQ(s32(m::save_message_kind), static_cast<int32_t>(c.shown_kind));
        EXPECT_EQ(s32(m::save_message_option_count), static_cast<int32_t>(c.options));
        // The last option is the one highlighted when a message opens.
        EXPECT_EQ(s32(m::save_message_option), static_cast<int32_t>(c.options) - 1);
        EXPECT_EQ(state(), 10);
        std::vector<uint32_t> ys;
        for (const Call& line : named("render_dialogue_text")) {
            ys.push_back(line.args[2]);
        }
        EXPECT_EQ(ys, c.ys);
        // The box is centred on 120 and grows with the lines: one line gives a height of 60, from
        // 90 to 150.
        const uint32_t h = 16 * c.lines + 44;
        EXPECT_EQ(named("set_current_dialogue_box_coords")[0].args,
                  (std::vector<uint32_t>{7, 40, 120 - h / 2, 280, 120 + h / 2}));
        // Index 0 of the heights is the heading, so the first option follows at lines + 1.
        EXPECT_EQ(recomp::read_u32(rdram(), m::save_message_option_lines), 0x80720000 + c.ys[c.lines + 1]);
        if (c.lines == 1) {
            // The top two bits of the status are the controller counted from 0, and the text is
            // given it counted from 1: 0x80000009 is controller 2, shown as 3.
            EXPECT_EQ(named("render_dialogue_text")[1].args[4], c.status == 0x80000009 ? 3u : 1u);
        }
    }
    EXPECT_EQ(recomp::read_u32(rdram(), next_global), 0xCAFEF00Du);
}

TEST_F(SaveOptionsTest, CancellingAWriteMessageListsAgainOrRetriesByKind) {
    struct Case {
        uint32_t kind;
        int32_t state_after;
        int32_t aux_after;
    };
    for (uint32_t k = 1; k <= 10; ++k) {
        message_for(k, definition(defs_at + 0x40 * k, 1, 2));
    }
    // B goes back to the destination listing for kinds 9 and 10, to the pending write for 4, 6 and
    // 8, and to a new source listing for 1 and 5. Only the last group changes menu_aux.
    for (const Case& c :
         {Case{9, 4, 4}, Case{10, 4, 4}, Case{4, 7, 4}, Case{6, 7, 4}, Case{8, 7, 4}, Case{1, 1, 5}, Case{5, 1, 5}}) {
        SCOPED_TRACE(c.kind);
        // The message is opened over the pending write, so state 7 has to be in place before
        // savemenu_render_error replaces it with 10.
        put(m::menu_option_count, 7);
        put(m::menu_aux, 4);
        call(savemenu_render_error, c.kind);
        frame({b_button});
        EXPECT_EQ(state(), c.state_after);
        EXPECT_EQ(s32(m::menu_aux), c.aux_after);
        EXPECT_EQ(sounds(), (std::vector<uint32_t>{577}));
        if (c.state_after == 7) {
            // Deleting a note needs one call, which makes the repeated write easy to count.
            pair({6}, {7});
            answer("delete_file", 0);
            frame();
            EXPECT_EQ(named("delete_file").size(), 1u) << "the write is tried again at once";
        }
    }
}

TEST_F(SaveOptionsTest, TheAnswersOfAMessageRepairReformatOrIgnoreThePak) {
    struct Case {
        uint32_t status;
        int32_t below;
        bool take_first;
        const char* call;
        int32_t pak1, pak2;
    };
    for (uint32_t k = 1; k <= 10; ++k) {
        message_for(k, definition(defs_at + 0x40 * k, 0, 2));
    }
    // A message over state 2 concerns the source pak and changes pak1; one over state 4 concerns
    // the destination pak and changes pak2. Status 7 sets that mode to -1 with either answer.
    // Declining the repair of the source pak sets it to 0, and so does reformatting the
    // destination pak.
    const Case cases[] = {
        {0x40000002, 4, true, "repair_controller_pak", 1, 1},
        {2, 2, true, "repair_controller_pak", 1, 1},
        {3, 4, true, "reformat_controller_pak", 1, 0},
        {7, 2, true, nullptr, -1, 1},
        {7, 4, true, nullptr, 1, -1},
        {2, 2, false, nullptr, 0, 1},
        {7, 2, false, nullptr, -1, 1},
        {4, 4, false, nullptr, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.status << " over " << c.below);
        put(m::save_menu_pak1_mode, 1);
        put(m::save_menu_pak2_mode, 1);
        put(m::menu_option_count, c.below);
        call(savemenu_render_error, c.status);
        if (c.take_first) {
            // The highlight starts on the second of two options, so one step up reaches the first;
            // without it A takes the last.
            frame({}, {}, {1});
            EXPECT_EQ(s32(m::save_message_option), 0);
        }
        frame({a_button});
        EXPECT_EQ(state(), c.below);
        if (c.call != nullptr) {
            // The repair or reformat goes to the controller in the status's top bits: 1 for
            // 0x40000002 and 0 for the plain ones.
            EXPECT_EQ(first_args(c.call), (std::vector<uint32_t>{c.status >> 30}));
        }
        EXPECT_EQ(s32(m::save_menu_pak1_mode), c.pak1);
        EXPECT_EQ(s32(m::save_menu_pak2_mode), c.pak2);
    }
}

TEST_F(SaveOptionsTest, BOnTheSourcesAfterARumblePakLeftOpensItsMessage) {
    message_for(8, definition(defs_at, 1, 1));
    for (int32_t k = 0; k < 12; ++k) {
        frame();
    }
    ASSERT_EQ(state(), 3);
    // With this mark set, B on the source row opens the message in state 8, and the timer shows
    // that the menu is not leaving yet.
    put(m::save_menu_rumble_seen, 1);
    frame({b_button});
    EXPECT_EQ(state(), 8);
    EXPECT_EQ(s32(m::menu_choice_timer), 0);
    frame({b_button});
    EXPECT_EQ(state(), 1) << "B rebuilds the lists";
    EXPECT_EQ(s32(m::menu_aux), 6);
    // The state is written directly to skip the listing wait and try the other answer.
    put(m::menu_option_count, 3);
    frame({b_button});
    frame({a_button});
    EXPECT_EQ(state(), 0) << "A leaves";
    frame();
    EXPECT_EQ(s32(m::menu_choice_timer), -1);
    // The next menu is set up some frames after the timer turns to -1; the limit keeps a menu that
    // does not leave from hanging the test.
    for (int32_t k = 0; k < 40 && named("menu_init").empty(); ++k) {
        frame();
    }
    EXPECT_EQ(first_args("menu_init"), (std::vector<uint32_t>{12}));
    EXPECT_EQ(first_args("rumble_enable"), (std::vector<uint32_t>{1}));
}

TEST_F(SaveOptionsTest, ARowBetweenTwoEntriesDrawsItsNeighboursPartlyOffScreen) {
    put(m::menu_option_count, 3);
    set_row(m::save_menu_entries, m::save_menu_source_count, m::save_menu_source_index, {{2}, {10}, {7}});
    recomp::write_f32(rdram(), m::save_menu_source_scroll, 1.25f);
    // With no easing the scroll stays at 1.25 instead of moving towards the highlighted entry 0.
    recomp::write_f32(rdram(), m::save_menu_easing, 0.0f);
    frame();
    std::vector<int32_t> xs;
    for (const Call& box : named("func_80080580")) {
        xs.push_back(static_cast<int32_t>(box.args[1]) + 160);
        EXPECT_EQ(box.args[2], 120u - 64u);
    }
    // Entries are 164 apart, at 80 + 164 * (i - 1.25): entry 1 at 39, entry 2 at 203 and entry 0
    // at -125. They are drawn in that order. Entry 0 still shows, since its box is 160 wide and
    // ends at 35.
    EXPECT_EQ(xs, (std::vector<int32_t>{39, 203, -125}));
    EXPECT_EQ(named("func_80080580")[0].args[7], 0xB0E0C0FFu) << "entry 1 is the other data";
    EXPECT_EQ(named("func_80080580")[1].args[7], 0x808080FFu) << "entry 2 is erase";
    // The width is in the low half and the height in the high half. At 200 wide, entry 2 at 203
    // lies outside.
    answer("fb_size", 200 | 240u << 16);
    frame();
    EXPECT_EQ(named("func_80080580").size(), 2u) << "an entry past the framebuffer's width is not drawn";
}

TEST_F(SaveOptionsTest, APalConsoleDrawsTheContentsTwelveLower) {
    files_in_use(0x1);
    recomp::write_s16(rdram(), record(0) + 0x150, 23);
    recomp::write_u32(rdram(), record(0) + settings::events, 0x4);
    struct Case {
        int32_t tv;
        float icon_y, digit_y;
        uint32_t image_y;
    };
    // Images move from 70 to 82. Elements are measured upwards from the screen's centre, which
    // goes from 120 to 134, so the same shift of 12 turns 7 into 9 for the digits and 32 into 34
    // for the icon. The box stays at 56.
    for (const Case& c : {Case{1, 120 - 64 - 24, 120 - 64 - 49, 70}, Case{0, 134 - 76 - 24, 134 - 76 - 49, 82}}) {
        SCOPED_TRACE(c.tv);
        recomp::write_s32(rdram(), game::data::tv_type, c.tv);
        element_draws_.clear();
        log_.calls.clear();
        // This entry is given no balloon count, so the 23 drawn below comes from record 0.
        set_row(m::save_menu_entries, m::save_menu_source_count, m::save_menu_source_index, {{1, 0}});
        call(savemenu_render_element, source_at(0), 80, 64);
        EXPECT_EQ(named("func_80080580")[0].args[2], 56u);
        ASSERT_EQ(element_draws_.size(), 3u);
        EXPECT_EQ(element_draws_[0].image, 2);
        EXPECT_EQ(element_draws_[0].x, -53.0f);
        EXPECT_EQ(element_draws_[0].y, c.digit_y);
        // A digit's frame is its value, so 23 is drawn as frames 2 and 3, 8 apart.
        EXPECT_EQ(element_draws_[0].frame, 2);
        EXPECT_EQ(element_draws_[1].x, -45.0f);
        EXPECT_EQ(element_draws_[1].frame, 3);
        EXPECT_EQ(element_draws_[2].image, 12) << "a second-adventure file";
        EXPECT_EQ(element_draws_[2].x, -48.0f);
        EXPECT_EQ(element_draws_[2].y, c.icon_y);
        EXPECT_EQ(named("texrect_draw")[0].args[3], c.image_y);
    }
}

// The first two of three cartridge files on the source row (the third lies past the
// framebuffer's edge), each with its box, balloon count, image, heading and name.
TEST_F(SaveOptionsTest, TheSourceRowWithThreeCartridgeFiles) {
    // Names are packed as five-bit codes, so the table has 32 places: codes 0 to 25 give letters
    // and the rest spaces.
    for (uint32_t c = 0; c < 32; ++c) {
        recomp::write_u8(rdram(), m::name_alphabet + c, static_cast<uint8_t>(c < 26 ? 'A' + c : ' '));
    }
    for (uint32_t f = 0; f < 3; ++f) {
        // Three codes make a name, the first in the highest bits. File 1 has codes 3, 4 and 5,
        // which read DEF.
        recomp::write_u32(rdram(), record(f) + settings::file_name, (f * 3) << 10 | (f * 3 + 1) << 5 | (f * 3 + 2));
        recomp::write_u32(rdram(), record(f) + settings::events, f == 1 ? 0x4 : 0);
    }
    for (int32_t k = 0; k < 12; ++k) {
        frame();
    }
    ASSERT_EQ(state(), 3);
    recomp::write_f32(rdram(), m::save_menu_easing, 0.0f);
    recomp::write_u32(rdram(), m::menu_asset_ptrs + 4 * 67, 0x80600043);
    std::vector<std::string> labels;
    log_.actions["draw_text"] = [&](uint8_t* rdram, recomp_context* ctx) {
        // The fifth argument picks out the names, which are drawn with 4 where the other texts
        // have 12. The string is copied during the call because both files use the same buffer at
        // 0x803FFF90, and the second name would replace the first.
        if (recomp::stack_arg<int32_t>(rdram, ctx, 4) == 4) {
            labels.push_back(get_string(recomp::arg<uint32_t>(ctx, 3)));
        }
    };
    element_draws_.clear();
    frame();
    // Each name appears twice, once for its shadow and once for the text itself.
    EXPECT_EQ(labels, (std::vector<std::string>{"ABC", "ABC", "DEF", "DEF"}));
    // Two files with two digits and an icon each.
    ASSERT_EQ(element_draws_.size(), 6u);
    // The tint is taken from the draw itself, so it is left out of the comparison.
    EXPECT_EQ(element_draws_[0], (ElementDraw{2, -53.0f, 7.0f, 1, element_draws_[0].tint}));
    EXPECT_EQ(element_draws_[1], (ElementDraw{2, -45.0f, 7.0f, 0, element_draws_[1].tint}));
    // The second file's icon is one entry to the right of the first: -48 + 164 = 116.
    EXPECT_EQ(element_draws_[5].x, 116.0f);
    // The order matters as much as the values: shadows precede their text, and sprite_opaque is 0
    // only around the digits. File 1 has the second-adventure mark, so its icon is 12 where file 0
    // has 11.
    EXPECT_EQ(listing(calls()), R"(fb_size
mtx_ortho 0x8012693C, 0x80126944
set_text_background_colour 0, 0, 0, 0
set_text_font 2
set_text_colour 0, 0, 0, 255, 128
draw_text 0x8012693C, 161, 35, 0x80700A50, 12
set_text_colour 255, 255, 255, 0, 255
draw_text 0x8012693C, 160, 32, 0x80700A50, 12
func_80080580 0x8012693C, -80, 56, 160, 64, 4, 4, 0xB0E0C0FF, 0x80600043
cam_set_sprite_anim_mode 1
sprite_opaque 0
menu_element_render 2
menu_element_render 2
sprite_opaque 1
menu_element_render 11
cam_set_sprite_anim_mode 0
texrect_draw 0x8012693C, 0x800E0190, 140, 70, 255, 255, 255, 255
set_text_font 0
set_text_colour 0, 0, 0, 255, 128
draw_text 0x8012693C, 161, 65, 0x80700770, 12
set_text_colour 255, 64, 255, 64, 255
draw_text 0x8012693C, 159, 63, 0x80700770, 12
set_text_font 1
set_text_colour 0, 0, 0, 255, 160
draw_text 0x8012693C, 161, 112, 0x803FFF90, 4
set_text_colour 255, 255, 255, 255, 255
draw_text 0x8012693C, 160, 111, 0x803FFF90, 4
func_80080580 0x8012693C, 84, 56, 160, 64, 4, 4, 0xB0E0C0FF, 0x80600043
cam_set_sprite_anim_mode 1
sprite_opaque 0
menu_element_render 2
menu_element_render 2
sprite_opaque 1
menu_element_render 12
cam_set_sprite_anim_mode 0
texrect_draw 0x8012693C, 0x800E0190, 304, 70, 255, 255, 255, 255
set_text_font 0
set_text_colour 0, 0, 0, 255, 128
draw_text 0x8012693C, 325, 65, 0x80700770, 12
set_text_colour 255, 64, 255, 64, 255
draw_text 0x8012693C, 323, 63, 0x80700770, 12
set_text_font 1
set_text_colour 0, 0, 0, 255, 160
draw_text 0x8012693C, 325, 112, 0x803FFF90, 4
set_text_colour 255, 255, 255, 255, 255
draw_text 0x8012693C, 324, 111, 0x803FFF90, 4
set_text_font 2
set_text_colour 255, 255, 255, 0, 255
menu_geometry_end 0x8012693C
input_pressed 0
input_pressed 1
input_pressed 2
input_pressed 3
)");
}

} // namespace

} // namespace save_options_test
