/*
 * Checks two things done to a player's ROM: selection, which accepts a file in one of three byte
 * orders, compares it with the registered game and stores a big-endian copy, and patching, which
 * marks bytes listed in tables inside the ROM. The selection tests share a fixture that builds a
 * small ROM, registers its hash and name, and points the config path at a temporary folder. The
 * registry and that path live outside the fixture, so they are set up again for each test. The
 * patch test builds its own buffer and needs none of this.
 */
#include <filesystem>
#include <vector>

#include <gtest/gtest.h>
#include <xxhash.h>

#include "recomp/game.h"
#include "temp_dir.h"
#include "test_support/rom_builder.h"

namespace {

using recomp::RomSelectResult;
using test_support::RomByteOrder;

class RomSelection : public ::testing::Test {
protected:
    RomSelection() {
        recomp::reset_game_registry();
        recomp::register_config_path(dir_.path / "config");
        std::filesystem::create_directories(dir_.path / "config");
        // The values at 0x1000 and 0x1005 lie past the header and read differently in each byte
        // order, so a conversion that stopped after the header would show.
        builder_.internal_name("QUILLMOOR TEST").u32(0x1000, 0x0BADF00D).u8(0x1005, 0x77);
        rom_ = builder_.build(RomByteOrder::BigEndian);
        entry_.game_id = u8"test-game";
        // The hash is of the big-endian bytes, so a file in another order matches only once it has
        // been converted.
        entry_.rom_hash = XXH3_64bits(rom_.data(), rom_.size());
        entry_.internal_name = "QUILLMOOR TEST";
        EXPECT_TRUE(recomp::register_game(entry_));
    }
    ~RomSelection() override { recomp::reset_game_registry(); }

    std::filesystem::path user_file(const std::vector<uint8_t>& bytes, const std::string& name) {
        const std::filesystem::path path = dir_.path / name;
        EXPECT_TRUE(recomp::write_file(path, bytes));
        return path;
    }

    TempDir dir_;
    test_support::RomBuilder builder_;
    std::vector<uint8_t> rom_;
    recomp::GameEntry entry_;
};

TEST_F(RomSelection, EveryByteOrderGivesTheSameStoredRom) {
    const std::pair<RomByteOrder, const char*> orders[] = {{RomByteOrder::BigEndian, "a.z64"},
                                                           {RomByteOrder::ByteSwapped, "a.v64"},
                                                           {RomByteOrder::LittleEndian, "a.n64"}};
    for (const auto& [order, name] : orders) {
        SCOPED_TRACE(name);
        // Clears the copy left by the previous pass, so the comparison below sees what this pass
        // stored.
        std::filesystem::remove(recomp::stored_rom_path(u8"test-game"));
        const std::vector<uint8_t> original = builder_.build(order);
        const std::filesystem::path path = user_file(original, name);
        EXPECT_EQ(recomp::select_rom(path, u8"test-game"), RomSelectResult::Success);
        EXPECT_EQ(recomp::read_file(recomp::stored_rom_path(u8"test-game")), rom_);
        EXPECT_EQ(recomp::read_file(path), original); // the user's file is untouched
    }
}

TEST_F(RomSelection, BadFilesGiveTheirCodesAndStoreNothing) {
    std::vector<uint8_t> other_game = test_support::RomBuilder().internal_name("OTHER GAME").build();
    std::vector<uint8_t> other_revision = rom_;
    // One flipped bit keeps the internal name but changes the hash: the right game with other
    // contents, hence IncorrectVersion and not IncorrectRom.
    other_revision[0x2000] ^= 1;
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        RomSelectResult expected;
    } cases[] = {
        {"empty", {}, RomSelectResult::FileError},
        {"three bytes", {0x80, 0x37, 0x12}, RomSelectResult::NotARom},
        {"text", {'h', 'e', 'l', 'l', 'o'}, RomSelectResult::NotARom},
        {"short rom", {0x80, 0x37, 0x12, 0x40, 0, 0}, RomSelectResult::IncorrectRom},
        {"other game", other_game, RomSelectResult::IncorrectRom},
        {"other revision", other_revision, RomSelectResult::IncorrectVersion},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(recomp::select_rom(user_file(c.bytes, "user.bin"), u8"test-game"), c.expected);
        EXPECT_FALSE(std::filesystem::exists(recomp::stored_rom_path(u8"test-game")));
    }
    EXPECT_EQ(recomp::select_rom(dir_.path / "missing.z64", u8"test-game"), RomSelectResult::FileError);
    EXPECT_EQ(recomp::select_rom(user_file(rom_, "ok.z64"), u8"unregistered"), RomSelectResult::GameNotRegistered);
}

TEST_F(RomSelection, FailedStoreIsAnErrorAndUnreadableStoredRomIsKept) {
    // The config folder is missing: the stored copy cannot be written.
    recomp::register_config_path(dir_.path / "no-such-folder");
    EXPECT_EQ(recomp::select_rom(user_file(rom_, "ok.z64"), u8"test-game"), RomSelectResult::FileError);

    // A stored ROM that cannot be read as a file (here a folder) is not deleted.
    recomp::register_config_path(dir_.path / "config");
    std::filesystem::create_directories(recomp::stored_rom_path(u8"test-game"));
    EXPECT_FALSE(recomp::check_stored_rom(entry_));
    EXPECT_TRUE(std::filesystem::exists(recomp::stored_rom_path(u8"test-game")));
}

} // namespace

namespace {

// Writes v with its most significant byte first, so 0x100 becomes 00 00 01 00. Bounds are not
// checked: at + 3 must lie inside rom.
void put_be32(std::vector<uint8_t>& rom, size_t at, uint32_t v) {
    rom[at] = static_cast<uint8_t>(v >> 24);
    rom[at + 1] = static_cast<uint8_t>(v >> 16);
    rom[at + 2] = static_cast<uint8_t>(v >> 8);
    rom[at + 3] = static_cast<uint8_t>(v);
}

TEST(PatchRom, MarksListedBytesAndIgnoresValuesOutsideTheRom) {
    constexpr size_t list = 0x3B04BEC, records = 0x38317CC;
    std::vector<uint8_t> rom(list + 0x40, 0);
    // Two entries (the last is not used) and the end marker.
    put_be32(rom, list, 0x100);
    put_be32(rom, list + 8, 0x200);
    put_be32(rom, list + 16, 0xFFFFFFFF);
    // A list entry is an offset from the start of the records: the entry 0x100 leads to 0x38317CC
    // + 0x100 = 0x38318CC.
    const size_t record = records + 0x100;
    put_be32(rom, record, 0x40);     // base
    put_be32(rom, record + 8, 0x10); // relocation
    put_be32(rom, record + 0x10, 7); // skipped
    put_be32(rom, record + 0x14, 0xFFFFFFFE);
    put_be32(rom, record + 0x18, 0x8);        // patched: record + 0x40 + 4 + 8
    // 0x38318CC + 0x40 + 4 + 0x7FFFFFF0 gives 0x83831900, far past the 0x3B04C2C bytes of the
    // buffer.
    put_be32(rom, record + 0x1C, 0x7FFFFFF0); // outside: ignored
    put_be32(rom, record + 0x20, 0xFFFFFFFD);
    const std::vector<uint8_t> patched = zorv::runtime::patch_rom(rom);
    ASSERT_EQ(patched.size(), rom.size());
    // The one byte allowed to change is 0x38318CC + 0x4C = 0x3831918. The loop stops at the first
    // stray change, since the buffer has about 62 million bytes and each could add a failure.
    for (size_t i = 0; i < rom.size(); ++i) {
        if (i == record + 0x4C) {
            EXPECT_EQ(patched[i], 0x27);
        } else if (patched[i] != rom[i]) {
            ADD_FAILURE() << "byte " << i << " changed";
            break;
        }
    }
    // A ROM too short for the tables comes back unchanged.
    const std::vector<uint8_t> small(0x1000, 0xAA);
    EXPECT_EQ(zorv::runtime::patch_rom(small), small);
}

} // namespace
