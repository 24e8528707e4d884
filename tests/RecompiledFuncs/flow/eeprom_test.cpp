// The save memory's areas on the runtime's EEPROM routines and save file: the
// settings word and its checksum, the record-time halves, the save files, and what
// no EEPROM, a refused transfer, an empty pool, file 3 and a pressed reset leave.
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "test_support/call_log.h"
#include "test_support/flow_fixture.h"
#include "test_support/save_memory.h"

namespace {

using flow_test::Level;
using test_support::SaveMemory;
using test_support::SettingsBuilder;
namespace st = game::records::settings;
namespace f = game::data::flow;

// Runs the game's save routines on an emulated EEPROM and compares their results, the record in
// memory and the raw stored bytes. The 64 blocks of 8 bytes examined hold three save files of five
// blocks each, the settings word in block 15, the best laps in blocks 16-39 and the course times
// in 40-63. Reading a save file gives 0 for a good one, 1 for an empty or damaged one and -1 when
// it could not be fetched. Fixtures fill the level tables and then build a record from them; tests
// change either side before a call. This address is scratch space for the settings word.
constexpr uint32_t word_at = 0x80250000;

void answers_zero(uint8_t*, recomp_context* ctx) { recomp::set_result(ctx, 0); }
void refuses(uint8_t*, recomp_context* ctx) { recomp::set_result(ctx, -1); }

using game_test::SlotScope;

// Save memory and tables, but no main pool: every working block is refused.
class SaveMemoryTest : public flow_test::FlowTest {
protected:
    // The record is built from levels_ and worlds_, so the tables come first.
    SaveMemoryTest() {
        // Two worlds with their hubs, four races.
        tables({{0, 5, 0x10}, {1, 5, 0x10}, {0, 0, 0x10}, {0, 0, 0x30}, {1, 0, 0x10}, {1, 0, 0x70}}, {0, 1});
        write_record(SettingsBuilder(levels_, worlds_));
    }

    // Counts in 8-byte blocks: blocks(10, 5) is bytes 80 to 119, save file 2.
    std::vector<uint8_t> blocks(uint32_t first, uint32_t count) const { return save_.bytes(first * 8, count * 8); }
    std::vector<uint8_t> whole() const { return save_.bytes(0, 512); }
    uint8_t new_game() const { return recomp::read_u8(rdram(), record_at + st::new_game); }

    SaveMemory save_{rdram()};
};

class EepromTest : public SaveMemoryTest {
protected:
    // The routines take their working blocks from this pool; the base class goes without it so
    // that AnEmptyPoolChangesNothing sees them refused.
    EepromTest() { call(mempool_init_main); }
};

TEST_F(EepromTest, SettingsWordCarriesItsChecksum) {
    struct Case {
        const char* name;
        uint64_t stored, read;
    };
    // The top byte is the checksum: 5 plus the sum of the other fourteen nibbles. The valid word
    // gives 5 + 1 = 6 and the default 5 + 3 = 8. All zero fails because it needs 5, all ones
    // because it needs 215 and holds 255.
    const Case cases[] = {
        {"all zero", 0, 0x0800000003000000},
        {"all ones", ~uint64_t{0}, 0x0800000003000000},
        {"valid", 0x0600000000000001, 0x0600000000000001},
        {"checksum off by one", 0x0700000000000001, 0x0800000003000000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        save_.put_block(15, c.stored);
        EXPECT_EQ(call<int32_t>(read_eeprom_settings, word_at), 1);
        EXPECT_EQ(recomp::read_u64(rdram(), word_at), c.read);
        EXPECT_EQ(save_.block(15), c.stored) << "the default stays in memory";
    }
    // The top byte passed in is ignored: 0xFF becomes 6, both in the EEPROM and in memory.
    recomp::write_u64(rdram(), word_at, 0xFF00000000000001);
    EXPECT_EQ(call<int32_t>(write_eeprom_settings, word_at), 1);
    EXPECT_EQ(save_.block(15), 0x0600000000000001u);
    EXPECT_EQ(recomp::read_u64(rdram(), word_at), 0x0600000000000001u);
    // Fourteen nibbles of 15: the largest checksum.
    EXPECT_EQ(call<uint32_t>(calculate_eeprom_settings_checksum, 0xABFFFFFF, 0xFFFFFFFF), 215u);
}

TEST_F(EepromTest, TimeHalvesMoveOnlyTheirBlocks) {
    // Each half is 24 blocks, 192 bytes. The non-zero marker shows which half a write reached; 2
    // selects the course half alone.
    const std::vector<uint8_t> marker(24 * 8, 0xA5);
    save_.put(16 * 8, marker);
    save_.put(40 * 8, marker);
    EXPECT_EQ(call<int32_t>(write_eeprom_data, record_at, 2), 0);
    EXPECT_EQ(blocks(16, 24), marker) << "the best laps are packed but not written";
    // What reached blocks 40-63 is the course half as the packer makes it.
    call(func_800738A4, record_at, buffer_at);
    // The packer puts both halves in one buffer, best laps first, so the course half starts 192
    // bytes in.
    const std::vector<uint8_t> course = blocks(40, 24);
    for (uint32_t i = 0; i < course.size(); ++i) {
        ASSERT_EQ(course[i], recomp::read_u8(rdram(), buffer_at + 192 + i)) << i;
    }
    EXPECT_EQ(blocks(0, 16), std::vector<uint8_t>(128, 0));

    // Written and read back, a changed record time returns.
    const uint32_t entry = time_entry(st::course_first, 0, 2);
    // 1234 is saved and then overwritten with 9 in memory, so the 1234 found at the end must come
    // from the EEPROM.
    recomp::write_u16(rdram(), entry, 1234);
    EXPECT_EQ(call<int32_t>(write_eeprom_data, record_at, 3), 0);
    recomp::write_u16(rdram(), entry, 9);
    EXPECT_EQ(call<int32_t>(read_eeprom_data, record_at, 3), 0);
    EXPECT_EQ(recomp::read_u16(rdram(), entry), 1234);
}

TEST_F(EepromTest, BlankFilesAreErasedAndDamagedOnesKept) {
    // A fresh save: file 0 is blank, read as empty and erased to 0xFF.
    EXPECT_EQ(call<int32_t>(read_save_file, 0, record_at), 1);
    EXPECT_EQ(new_game(), 1);
    EXPECT_EQ(blocks(0, 5), std::vector<uint8_t>(40, 0xFF));
    EXPECT_EQ(blocks(5, 5), std::vector<uint8_t>(40, 0)) << "other files untouched";
    EXPECT_EQ(call<int32_t>(read_save_file, 0, record_at), 1) << "0xFF fails the checksum again";

    // A saved file reads back.
    write_record(SettingsBuilder(levels_, worlds_).progress(2, 3).u16(st::boss_results, 5));
    EXPECT_EQ(call<int32_t>(write_save_data, 1, record_at), 0);
    // Clears the record in between, so the progress of 3 must come from the stored file.
    write_record(SettingsBuilder(levels_, worlds_));
    EXPECT_EQ(call<int32_t>(read_save_file, 1, record_at), 0);
    EXPECT_EQ(new_game(), 0);
    EXPECT_EQ(progress_word(2), 3u);

    // A damaged file keeps its bytes, read after read.
    std::vector<uint8_t> damaged(40);
    // The bytes run 1, 38, 75 and so on, neither blank nor valid. Unlike the all-zero file above,
    // this one must not be erased.
    for (uint32_t i = 0; i < damaged.size(); ++i) {
        damaged[i] = static_cast<uint8_t>(i * 37 + 1);
    }
    save_.put(10 * 8, damaged);
    // One read would not be enough for the result: a file erased by the first read would still
    // give 1 on the second, so the bytes are compared each time.
    for (int n = 0; n < 2; ++n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(call<int32_t>(read_save_file, 2, record_at), 1);
        EXPECT_EQ(new_game(), 1);
        EXPECT_EQ(progress_word(2), 0u);
        EXPECT_EQ(blocks(10, 5), damaged);
    }
    // Saving over it replaces it.
    EXPECT_EQ(call<int32_t>(write_save_data, 2, record_at), 0);
    EXPECT_EQ(call<int32_t>(read_save_file, 2, record_at), 0);
}

TEST_F(EepromTest, FailuresChangeNothing) {
    save_.put_block(15, 0x0123);
    std::vector<uint8_t> file0(40, 0x11);
    save_.put(0, file0);
    write_record(SettingsBuilder(levels_, worlds_).progress(2, 3));
    const std::vector<uint8_t> before = whole();
    // A valid word other than the default, so a failed read that fell back to the default would
    // show.
    recomp::write_u64(rdram(), word_at, 0x0600000000000001);
    auto unchanged = [&] {
        EXPECT_EQ(whole(), before);
        EXPECT_EQ(progress_word(2), 3u);
        EXPECT_EQ(new_game(), 0);
        EXPECT_EQ(recomp::read_u64(rdram(), word_at), 0x0600000000000001u);
    };
    struct Case {
        const char* name;
        recomp_func_ptr* slot;
        recomp_func_ptr stand_in;
    };
    const Case cases[] = {
        {"no EEPROM", &game::external::os_eeprom_probe, answers_zero},
        {"refused read", &game::external::os_eeprom_long_read, refuses},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SlotScope scope(*c.slot, c.stand_in);
        // A failed transfer gives -1, not the 1 of an empty file, and so the record is not
        // cleared.
        EXPECT_EQ(call<int32_t>(read_save_file, 0, record_at), -1);
        EXPECT_EQ(call<int32_t>(read_eeprom_data, record_at, 3), -1);
        EXPECT_EQ(call<int32_t>(read_eeprom_settings, word_at), -1);
        unchanged();
    }
    {
        SCOPED_TRACE("no EEPROM to write");
        const SlotScope scope(game::external::os_eeprom_probe, answers_zero);
        EXPECT_EQ(call<int32_t>(write_save_data, 0, record_at), -1);
        EXPECT_EQ(call<int32_t>(write_eeprom_data, record_at, 3), -1);
        EXPECT_EQ(call<int32_t>(write_eeprom_settings, word_at), -1);
        // Without an EEPROM the erase leaves the record alone too, unlike the erase after a reset
        // below.
        call(erase_save_file, 0, record_at);
        unchanged();
    }
    {
        SCOPED_TRACE("file 3");
        // Valid files are 0 to 2. At five blocks each, file 3 would start at block 15, over the
        // settings word and the best laps, so writing and erasing it are refused.
        EXPECT_EQ(call<int32_t>(read_save_file, 3, record_at), 1);
        EXPECT_EQ(new_game(), 1) << "reads as an empty file";
        EXPECT_EQ(call<int32_t>(write_save_data, 3, record_at), -1);
        EXPECT_EQ(call<int32_t>(erase_save_file, 3, record_at), -1);
        EXPECT_EQ(whole(), before);
    }
    // Reading file 3 cleared the record, so progress is set again for the last erase to remove.
    write_record(SettingsBuilder(levels_, worlds_).progress(2, 3));
    {
        SCOPED_TRACE("reset pressed");
        recomp::write_s32(rdram(), f::reset_latch, 1); // latched: the main game thread saw the notice
        EXPECT_EQ(call<int32_t>(write_save_data, 1, record_at), -1);
        EXPECT_EQ(call<int32_t>(write_eeprom_data, record_at, 3), -1);
        EXPECT_EQ(call<int32_t>(write_eeprom_settings, word_at), -1);
        EXPECT_EQ(whole(), before);
        call(erase_save_file, 0, record_at);
        EXPECT_EQ(new_game(), 1) << "the record is still cleared";
        EXPECT_EQ(progress_word(2), 0u);
        EXPECT_EQ(whole(), before);
    }
}

TEST_F(SaveMemoryTest, AnEmptyPoolChangesNothing) {
    write_record(SettingsBuilder(levels_, worlds_).progress(2, 3));
    // With a pool this blank file would give 1 and be erased to 0xFF; without one its bytes must
    // stay zero.
    EXPECT_EQ(call<int32_t>(read_save_file, 0, record_at), -1);
    EXPECT_EQ(call<int32_t>(write_save_data, 0, record_at), -1);
    EXPECT_EQ(call<int32_t>(read_eeprom_data, record_at, 3), -1);
    EXPECT_EQ(call<int32_t>(write_eeprom_data, record_at, 3), -1);
    EXPECT_EQ(call<int32_t>(erase_save_file, 0, record_at), -1);
    EXPECT_EQ(progress_word(2), 3u);
    EXPECT_EQ(new_game(), 0);
    EXPECT_EQ(whole(), std::vector<uint8_t>(512, 0));
}

// A player's saves keep coming while the process is killed: the save file left
// behind is whole, and every save file in it passes its checksum.
class KilledWhileSaving : public flow_test::FlowTest {
protected:
    // Child and parent each call this before opening SaveMemory on the shared folder.
    // SaveMemoryTest would not serve as the base, since it opens a SaveMemory without that folder.
    void game_tables() {
        call(mempool_init_main);
        tables({{0, 5, 0x10}, {1, 5, 0x10}, {0, 0, 0x10}, {0, 0, 0x30}, {1, 0, 0x10}, {1, 0, 0x70}}, {0, 1});
    }
    [[noreturn]] void save_forever(const std::filesystem::path& folder) {
        game_tables();
        SaveMemory save(rdram(), folder);
        for (uint32_t round = 0;; ++round) {
            // Progress cycles through 0 to 3 and the boss results through 0 to 4095, so successive
            // rounds store different bytes.
            write_record(SettingsBuilder(levels_, worlds_).progress(2, round & 3).u16(st::boss_results, round & 0xFFF));
            for (uint32_t file = 0; file < 3; ++file) {
                call(write_save_data, file, record_at);
            }
        }
    }
};

TEST_F(KilledWhileSaving, LeavesTheSaveFileWhole) {
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("qmr-killed-" + std::to_string(::getpid()));
    // A folder left under the same process id would end the wait below at once.
    std::filesystem::remove_all(folder);
    const std::filesystem::path file = folder / "saves" / "qmr-save-test.bin";
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Never returns, so the child cannot run on into the parent's checks.
        save_forever(folder);
    }
    // Waits at most 1000 * 5 ms = 5 s for the file to appear. The further 0.3 s must cover a full
    // round, because all three files are expected to read 0 and one never saved would give 1.
    for (int i = 0; i < 1000 && !std::filesystem::exists(file); ++i) {
        ::usleep(5000);
    }
    ::usleep(300000); // a few dozen rewrites of the file
    ::kill(child, SIGKILL);
    // Waiting for the child's end ensures that nothing writes the file while it is examined.
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status));
    ASSERT_TRUE(std::filesystem::exists(file));
    EXPECT_EQ(std::filesystem::file_size(file), 2048u);
    {
        // The inner block ends SaveMemory's life before its folder is removed. The parent sets up
        // its pool and tables only here, as save_forever ran in the child.
        game_tables();
        write_record(SettingsBuilder(levels_, worlds_));
        SaveMemory save(rdram(), folder);
        for (uint32_t n = 0; n < 3; ++n) {
            SCOPED_TRACE(n);
            EXPECT_EQ(call<int32_t>(read_save_file, n, record_at), 0);
        }
    }
    std::filesystem::remove_all(folder);
}

} // namespace
