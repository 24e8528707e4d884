/*
 * Checks the registry of games and the ROM it stores, against a small ROM built in memory. The
 * fixture empties the process-wide registry around each test, points the config path at a
 * temporary folder and fills an entry whose hash is taken from the built ROM. The tests register
 * that entry, then write true or edited copies to its stored path and run the check or the load on
 * them. The last test skips the registry: it sets the ROM contents directly and reads them into
 * console memory.
 */
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <xxhash.h>

#include "recomp/game.h"
#include "recomp/rom.h"
#include "temp_dir.h"
#include "test_support/rdram_fixture.h"
#include "test_support/rom_builder.h"

namespace {

class GameRegistry : public ::testing::Test {
protected:
    // The hash is taken over the finished big-endian bytes, the same ones the tests store, so an
    // unedited copy matches the entry.
    GameRegistry() {
        recomp::reset_game_registry();
        recomp::register_config_path(dir_.path);
        rom_ = test_support::RomBuilder().internal_name("QUILLMOOR TEST").u32(0x1000, 0x0BADF00D).big_endian();
        entry_.game_id = u8"test-game";
        entry_.rom_hash = XXH3_64bits(rom_.data(), rom_.size());
        entry_.internal_name = "QUILLMOOR TEST";
    }
    ~GameRegistry() override { recomp::reset_game_registry(); }

    TempDir dir_;
    std::vector<uint8_t> rom_;
    recomp::GameEntry entry_;
};

TEST_F(GameRegistry, SecondRegistrationOfAnIdKeepsTheFirst) {
    EXPECT_TRUE(recomp::register_game(entry_));
    recomp::GameEntry other = entry_;
    other.internal_name = "OTHER";
    // A repeated id still returns true, so the result does not tell which entry was kept; the
    // lookup below does.
    EXPECT_TRUE(recomp::register_game(other));
    EXPECT_EQ(recomp::find_game(u8"test-game")->internal_name, "QUILLMOOR TEST");
    EXPECT_FALSE(recomp::find_game(u8"missing").has_value());
}

TEST_F(GameRegistry, StoredRomIsCheckedLoadedAndDeletedWhenChanged) {
    ASSERT_TRUE(recomp::register_game(entry_));
    recomp::check_all_stored_roms();
    EXPECT_FALSE(recomp::is_rom_valid(u8"test-game")); // nothing stored yet

    ASSERT_TRUE(recomp::write_file(recomp::stored_rom_path(u8"test-game"), rom_));
    recomp::check_all_stored_roms();
    EXPECT_TRUE(recomp::is_rom_valid(u8"test-game"));
    ASSERT_TRUE(recomp::load_stored_rom(u8"test-game"));
    EXPECT_EQ(recomp::rom_size(), rom_.size());
    EXPECT_FALSE(recomp::load_stored_rom(u8"not-registered"));

    // One byte changed: both the start-up check and the load delete the stored copy
    // and say why; a copy set aside by an older build is left alone.
    const std::filesystem::path stored = recomp::stored_rom_path(u8"test-game");
    std::filesystem::path rejected = stored;
    rejected += ".rejected";
    const std::vector<uint8_t> old_copy(16, 0xAB);
    ASSERT_TRUE(recomp::write_file(rejected, old_copy));
    for (const bool at_start_up : {true, false}) {
        SCOPED_TRACE(at_start_up ? "start-up check" : "load");
        std::vector<uint8_t> edited = rom_;
        // The edit keeps the size, so just the hash can tell the copy apart. Each pass flips a
        // different byte, which gives each its own hash in the expected message.
        edited[at_start_up ? 0x500 : 0x501] ^= 1;
        // Written anew in each pass, because the refusal in the first one removes the file.
        ASSERT_TRUE(recomp::write_file(stored, edited));
        testing::internal::CaptureStderr();
        EXPECT_FALSE(at_start_up ? recomp::check_stored_rom(entry_) : recomp::load_stored_rom(u8"test-game"));
        const std::string line = testing::internal::GetCapturedStderr();
        EXPECT_FALSE(std::filesystem::exists(stored));
        EXPECT_EQ(recomp::read_file(rejected), old_copy);
        char expected[200];
        std::snprintf(expected, sizeof expected,
                      "(%zu bytes, XXH3 %016llX) is not the supported ROM (XXH3 %016llX expected)", edited.size(),
                      static_cast<unsigned long long>(XXH3_64bits(edited.data(), edited.size())),
                      static_cast<unsigned long long>(entry_.rom_hash));
        EXPECT_NE(line.find(expected), std::string::npos) << line;
        EXPECT_NE(line.find("it was deleted"), std::string::npos) << line;
        EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1);
    }
}

TEST_F(GameRegistry, RomReadsCopyInConsoleByteOrderAndStopAtTheEnd) {
    test_support::Rdram memory;
    recomp::set_rom_contents(std::vector<uint8_t>(rom_));
    recomp::do_rom_read(memory.get(), 0x80000400, 0x10001000, 8);
    EXPECT_EQ(memory.read_u32(0x80000400), 0x0BADF00Du);

    // Filled with ones first, so that zeros afterwards must come from the read.
    memory.write_u32(0x80001000, 0xFFFFFFFF);
    // Starts two bytes before the end: the upper half of the word gets the last two ROM bytes, the
    // lower half lies past them.
    recomp::do_rom_read(memory.get(), 0x80001000, recomp::rom_physical_base + static_cast<uint32_t>(rom_.size()) - 2,
                        4);
    EXPECT_EQ(memory.read_u32(0x80001000) & 0xFFFF, 0u); // past the end reads zero
}

} // namespace
