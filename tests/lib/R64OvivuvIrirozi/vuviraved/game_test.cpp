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

    // One byte changed: the next load deletes the stored copy.
    std::vector<uint8_t> edited = rom_;
    edited[0x500] ^= 1;
    ASSERT_TRUE(recomp::write_file(recomp::stored_rom_path(u8"test-game"), edited));
    EXPECT_FALSE(recomp::load_stored_rom(u8"test-game"));
    EXPECT_FALSE(std::filesystem::exists(recomp::stored_rom_path(u8"test-game")));
}

TEST_F(GameRegistry, RomReadsCopyInConsoleByteOrderAndStopAtTheEnd) {
    test_support::Rdram memory;
    recomp::set_rom_contents(std::vector<uint8_t>(rom_));
    recomp::do_rom_read(memory.get(), 0x80000400, 0x10001000, 8);
    EXPECT_EQ(memory.read_u32(0x80000400), 0x0BADF00Du);

    memory.write_u32(0x80001000, 0xFFFFFFFF);
    recomp::do_rom_read(memory.get(), 0x80001000, recomp::rom_physical_base + static_cast<uint32_t>(rom_.size()) - 2,
                        4);
    EXPECT_EQ(memory.read_u32(0x80001000) & 0xFFFF, 0u); // past the end reads zero
}

} // namespace
