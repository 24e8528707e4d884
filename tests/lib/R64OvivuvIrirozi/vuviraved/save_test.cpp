/*
 * Checks cartridge transfers and save storage through the routines the game calls, with arguments
 * placed in the context's registers and results read from r2. The cartridge tests load a patterned
 * ROM, start transfers and look at console memory and at the completion messages in a queue. The
 * saving tests register and start a game, let init_saving load the file and start the saving
 * thread, change the save, and compare the file on disk after the thread has written it. The save
 * type, ROM contents, game registry and game status outlive a test, so they are put back at its
 * end.
 */
#include <chrono>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "recomp/game.h"
#include "recomp/rdram.h"
#include "recomp/rom.h"
#include "recomp/save.h"
#include "recomp/start.h"
#include "temp_dir.h"
#include "test_support/manual_clock.h"
#include "test_support/rdram_fixture.h"
#include "test_support/rom_builder.h"
#include "test_support/wait.h"
#include "zaduzudavov/game_status.h"
#include "zaduzudavov/message_queues.h"

extern "C" {
void osCartRomInit_recomp(uint8_t*, recomp_context*);
void osEPiStartDma_recomp(uint8_t*, recomp_context*);
void osEPiReadIo_recomp(uint8_t*, recomp_context*);
void osPiStartDma_recomp(uint8_t*, recomp_context*);
void osEepromProbe_recomp(uint8_t*, recomp_context*);
void osEepromWrite_recomp(uint8_t*, recomp_context*);
void osEepromLongWrite_recomp(uint8_t*, recomp_context*);
void osEepromRead_recomp(uint8_t*, recomp_context*);
void osEepromLongRead_recomp(uint8_t*, recomp_context*);
}

namespace {

constexpr uint32_t queue = 0x80100000;
constexpr uint32_t queue_buffer = 0x80100040;
constexpr uint32_t message = 0x80100100;

// Gives an empty vector when the file cannot be opened, so a missing file shows up as a wrong size
// or wrong contents.
std::vector<uint8_t> read_all(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

class Cartridge : public test_support::RdramTest {
protected:
    Cartridge() {
        std::vector<uint8_t> rom(0x2000);
        for (size_t i = 0; i < rom.size(); ++i) {
            // Neighbouring bytes differ by 7, so a copy that is off by one or in the wrong byte
            // order shows. The ROM begins 1, 8, 15, 22.
            rom[i] = static_cast<uint8_t>(i * 7 + 1);
        }
        // The tests compare against this copy, since the original is moved into the runtime on the
        // next line.
        rom_ = rom;
        recomp::set_rom_contents(std::move(rom));
        zaduzudavov::osCreateMesgQueue(rdram(), queue, queue_buffer, 4);
    }
    ~Cartridge() override { recomp::set_rom_contents({}); }

    // Completions reach the queue as external messages, so they have to be taken over before the
    // count is right. Nothing here receives them, so the count is a running total for the test, in
    // a queue with room for 4.
    uint32_t messages() {
        zaduzudavov::dequeue_external_messages(rdram());
        return memory_.read_u32(queue + zaduzudavov::mesg_queue_record::valid_count);
    }

    // Starts a read from the cartridge (r6 = 0), with the queue, console address, device address
    // and size in the message record. The handle at 0x80800000 must have been set up by
    // osCartRomInit_recomp first.
    void epi_dma(uint32_t device, uint32_t ram, uint32_t size) {
        // The cast through int32_t sign-extends the address, as the console's registers hold it.
        ctx()->r4 = static_cast<gpr>(static_cast<int32_t>(0x80800000));
        ctx()->r5 = static_cast<gpr>(static_cast<int32_t>(message));
        ctx()->r6 = 0;
        memory_.write_u32(message + 4, queue);
        memory_.write_u32(message + 8, ram);
        memory_.write_u32(message + 0x0C, device);
        memory_.write_u32(message + 0x10, size);
        osEPiStartDma_recomp(rdram(), ctx());
    }

    std::vector<uint8_t> rom_;
};

TEST_F(Cartridge, TransfersCopyInConsoleOrderAndPostOneMessage) {
    osCartRomInit_recomp(rdram(), ctx());
    EXPECT_EQ(static_cast<uint32_t>(ctx()->r2), 0x80800000u);
    EXPECT_EQ(memory_.read_u32(0x80800000 + 0x0C), 0xB0000000u);

    // An odd console address and an odd length: ROM bytes 1 to 3 go to 0x80000001 to 0x80000003,
    // and the bytes on both sides must stay zero.
    epi_dma(1, 0x80000001, 3);
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(recomp::read_u8(rdram(), 0x80000001 + i), rom_[1 + i]);
    }
    EXPECT_EQ(recomp::read_u8(rdram(), 0x80000000), 0);
    EXPECT_EQ(recomp::read_u8(rdram(), 0x80000004), 0);
    EXPECT_EQ(messages(), 1u);

    // osEPiReadIo of device address 0 reads the ROM's first word.
    ctx()->r4 = static_cast<gpr>(static_cast<int32_t>(0x80800000));
    ctx()->r5 = 0;
    ctx()->r6 = static_cast<gpr>(static_cast<int32_t>(0x80000100));
    osEPiReadIo_recomp(rdram(), ctx());
    // The first ROM byte is the top byte of the word: 0x01080F16.
    EXPECT_EQ(memory_.read_u32(0x80000100), (uint32_t{rom_[0]} << 24) | (rom_[1] << 16) | (rom_[2] << 8) | rom_[3]);
}

TEST_F(Cartridge, TransfersPastTheRomEndOrToNoDeviceMoveNothing) {
    osCartRomInit_recomp(rdram(), ctx());
    const struct {
        uint32_t device;
        uint32_t size;
    } cases[] = {{0x1FF0, 0x20}, {0x2000, 1}, {0x0, 0xFFFFFFFF}, {0x01FFF000, 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.device);
        epi_dma(c.device, 0x80000200, c.size);
        EXPECT_EQ(memory_.read_u32(0x80000200), 0u);
        EXPECT_EQ(messages(), 0u);
    }
    // The last whole bytes are allowed.
    epi_dma(0x1FFC, 0x80000200, 4);
    EXPECT_EQ(recomp::read_u8(rdram(), 0x80000203), rom_[0x1FFF]);
    EXPECT_EQ(messages(), 1u);
    // Below the save RAM region: warned about, nothing moved, no message.
    const struct {
        recomp::DmaDirection direction;
        const char* warning;
    } unknown[] = {
        {recomp::DmaDirection::Read, "[WARN] PI DMA read from unknown region, phys address 0x04000000\n"},
        {recomp::DmaDirection::Write, "[WARN] PI DMA write to unknown region, phys address 0x04000000\n"},
    };
    for (const auto& c : unknown) {
        SCOPED_TRACE(c.warning);
        // A marker other than zero, so a read that cleared the target would show too.
        memory_.write_u32(0x80000300, 0x5A5A5A5A);
        testing::internal::CaptureStderr();
        recomp::do_dma(rdram(), queue, 0x80000300, 0x04000000, 4, c.direction);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.warning);
        EXPECT_EQ(memory_.read_u32(0x80000300), 0x5A5A5A5Au);
        // Still the one message of the good transfer above.
        EXPECT_EQ(messages(), 1u);
    }
    // The ROM cannot be written: a write to its physical address throws instead of giving a
    // warning.
    EXPECT_THROW(recomp::do_dma(rdram(), queue, 0x80000300, 0x10000000, 4, recomp::DmaDirection::Write),
                 std::runtime_error);
}

// A transfer whose console-memory side would run past the end of console memory is
// refused with a warning: nothing moved and no completion message.
TEST_F(Cartridge, TransfersReachingPastConsoleMemoryAreRefused) {
    constexpr uint32_t memory_end = 0x80000000u + recomp::rdram_accessible_size;
    // A 32-byte transfer from here fits for 16 bytes and runs 16 past the end, so the start
    // address alone looks valid.
    constexpr uint32_t near_end = memory_end - 16;
    osCartRomInit_recomp(rdram(), ctx());
    // Allows both save RAM and EEPROM, so the cases below are refused for their console address
    // and not for the save type.
    recomp::set_save_type(recomp::SaveType::AllowAll);
    const struct {
        const char* name;
        std::function<void()> transfer;
    } cases[] = {
        {"cartridge read", [&] { epi_dma(0, near_end, 32); }},
        {"save RAM read",
         [&] { recomp::do_dma(rdram(), queue, near_end, 0x08000000, 32, recomp::DmaDirection::Read); }},
        {"save RAM write",
         [&] { recomp::do_dma(rdram(), queue, near_end, 0x08000000, 32, recomp::DmaDirection::Write); }},
        {"EEPROM long read",
         [&] {
             ctx()->r5 = 0, ctx()->r6 = static_cast<gpr>(static_cast<int32_t>(near_end)), ctx()->r7 = 32;
             osEepromLongRead_recomp(rdram(), ctx());
             EXPECT_EQ(ctx()->r2, static_cast<gpr>(-1));
         }},
        {"EEPROM long write",
         [&] {
             ctx()->r5 = 0, ctx()->r6 = static_cast<gpr>(static_cast<int32_t>(near_end)), ctx()->r7 = 32;
             osEepromLongWrite_recomp(rdram(), ctx());
             EXPECT_EQ(ctx()->r2, static_cast<gpr>(-1));
         }},
        {"EEPROM block read at the very end",
         [&] {
             // An EEPROM block is 8 bytes and only 4 are left here.
             ctx()->r5 = 0, ctx()->r6 = static_cast<gpr>(static_cast<int32_t>(memory_end - 4));
             osEepromRead_recomp(rdram(), ctx());
             EXPECT_EQ(ctx()->r2, static_cast<gpr>(-1));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::internal::CaptureStderr();
        c.transfer();
        const std::string warning = testing::internal::GetCapturedStderr();
        EXPECT_NE(warning.find("leaves console memory"), std::string::npos) << warning;
        // The 16 bytes that would have fitted are not copied either: the transfer is refused as a
        // whole.
        EXPECT_EQ(memory_.read_u32(near_end), 0u);
        EXPECT_EQ(messages(), 0u);
    }
    // The last 32 bytes of console memory are a whole transfer.
    epi_dma(0, memory_end - 32, 32);
    EXPECT_EQ(recomp::read_u8(rdram(), memory_end - 1), rom_[31]);
    EXPECT_EQ(messages(), 1u);
    // The Cartridge fixture does not reset the save type, so the test does.
    recomp::set_save_type(recomp::SaveType::None);
}

TEST_F(Cartridge, EepromProbeFollowsTheSaveType) {
    // The probe answers 1 for the 4k EEPROM, 2 for the 16k one and 0 for types without EEPROM.
    // AllowAll answers as the larger chip.
    const std::pair<recomp::SaveType, uint32_t> cases[] = {
        {recomp::SaveType::None, 0}, {recomp::SaveType::Eep4k, 1},    {recomp::SaveType::Eep16k, 2},
        {recomp::SaveType::Sram, 0}, {recomp::SaveType::Flashram, 0}, {recomp::SaveType::AllowAll, 2}};
    for (const auto& [type, expected] : cases) {
        SCOPED_TRACE(static_cast<int>(type));
        recomp::set_save_type(type);
        osEepromProbe_recomp(rdram(), ctx());
        EXPECT_EQ(static_cast<uint32_t>(ctx()->r2), expected);
    }
    recomp::set_save_type(recomp::SaveType::None);
}

// Starts a game with a 16k EEPROM save, 2048 bytes, in a temporary config folder. Tests call
// init_saving themselves, so they can first put save files or a manual clock in place.
class Saving : public test_support::RdramTest {
protected:
    Saving() {
        zaduzudavov::reset_game_status();
        recomp::reset_game_registry();
        recomp::register_config_path(dir_.path);
        recomp::GameEntry entry;
        entry.game_id = u8"qmr-test";
        entry.save_type = recomp::SaveType::Eep16k;
        EXPECT_TRUE(recomp::register_game(entry));
        recomp::start_game(u8"qmr-test");
        recomp::set_save_type(recomp::SaveType::Eep16k);
    }
    ~Saving() override {
        // The saving thread has to end before the state it was started under is reset, and before
        // dir_ is destroyed after this body.
        stop();
        recomp::set_save_type(recomp::SaveType::None);
        recomp::reset_game_registry();
        zaduzudavov::reset_game_status();
    }
    // Asks the runtime to quit and waits for the saving thread, which writes pending changes
    // before it ends. A test may call this before the destructor does, so a second call must do no
    // harm.
    void stop() {
        zaduzudavov::quit();
        zaduzudavov::join_saving_thread();
    }
    // Writes the 8 bytes at console address ram to the given EEPROM block.
    void eeprom_write(uint32_t block, uint32_t ram) {
        ctx()->r5 = block;
        ctx()->r6 = static_cast<gpr>(static_cast<int32_t>(ram));
        osEepromWrite_recomp(rdram(), ctx());
    }
    std::filesystem::path save_path() const { return dir_.path / "saves" / "qmr-test.bin"; }

    TempDir dir_;
};

TEST_F(Saving, BlocksLandAtTheirOffsetsAndABurstIsOneWrite) {
    // Installed before init_saving so that the saving thread waits on this clock, and the gather
    // time passes only when the test moves it.
    test_support::InstalledManualClock installed;
    zaduzudavov::init_saving(rdram());
    EXPECT_EQ(zaduzudavov::get_save_file_path(), save_path());
    // The count is compared with its value at this point, not with zero, as earlier saving may
    // have raised it.
    const uint64_t writes_before = recomp::save_file_write_count();
    for (uint32_t i = 0; i < 8; ++i) {
        // The same 8 bytes of console memory are reused for each block, so a write has to take its
        // data at the call. Block 5 gets 0xA0B0C005.
        memory_.write_u32(0x80001000, 0xA0B0C000 | i);
        memory_.write_u32(0x80001004, 0x01020304);
        eeprom_write(0x100 + i, 0x80001000); // only the low 8 bits name the block
        EXPECT_EQ(static_cast<uint32_t>(ctx()->r2), 0u);
    }
    // Past the 2048-byte save: refused.
    ctx()->r5 = 0xFF;
    ctx()->r6 = static_cast<gpr>(static_cast<int32_t>(0x80001000));
    ctx()->r7 = 16;
    osEepromLongWrite_recomp(rdram(), ctx());
    EXPECT_EQ(static_cast<int32_t>(ctx()->r2), -1);

    // Written once the gather time after the last change has passed, and not before.
    const std::chrono::nanoseconds gather = std::chrono::milliseconds(recomp::save_gather_wait_ms);
    installed.clock.advance(gather - std::chrono::nanoseconds(1));
    // The saving thread must be back waiting on the clock before the count is checked; otherwise a
    // write that came too early could still be on its way.
    ASSERT_TRUE(installed.clock.wait_for_waiters(1, std::chrono::seconds(10)));
    EXPECT_EQ(recomp::save_file_write_count(), writes_before);
    installed.clock.advance(std::chrono::nanoseconds(1));
    // The write happens on the saving thread, so the test polls for it.
    EXPECT_TRUE(test_support::wait_until([&] { return recomp::save_file_write_count() != writes_before; }));
    installed.clock.advance(gather * 4);
    stop(); // a change the burst left behind would be written now
    EXPECT_EQ(recomp::save_file_write_count(), writes_before + 1);
    const std::vector<uint8_t> file = read_all(save_path());
    ASSERT_EQ(file.size(), 2048u);
    // Block 5 starts at byte 40, and the file keeps the console's byte order: A0 B0 C0 05, then 01
    // 02 03 04.
    EXPECT_EQ(file[5 * 8 + 0], 0xA0);
    EXPECT_EQ(file[5 * 8 + 3], 0x05);
    EXPECT_EQ(file[5 * 8 + 7], 0x04);
    // Byte 2040, where the refused write would have begun. Zero shows that not even the part that
    // fitted was stored.
    EXPECT_EQ(file[0x7F8], 0);

    // Read back through the EEPROM routine.
    ctx()->r5 = 5;
    ctx()->r6 = static_cast<gpr>(static_cast<int32_t>(0x80002000));
    osEepromRead_recomp(rdram(), ctx());
    EXPECT_EQ(memory_.read_u32(0x80002000), 0xA0B0C005u);
}

TEST_F(Saving, ChangesJustBeforeExitAreWritten) {
    zaduzudavov::init_saving(rdram());
    const uint8_t bytes[4] = {9, 8, 7, 6};
    ASSERT_TRUE(recomp::save_write_ptr(bytes, 100, 4));
    // Stops right after the change instead of waiting out the gather time, so the write is left to
    // the shutdown.
    stop();
    const std::vector<uint8_t> file = read_all(save_path());
    ASSERT_EQ(file.size(), 2048u);
    EXPECT_EQ(file[100], 9);
    EXPECT_EQ(file[103], 6);
}

// A save file of another size is named in one line and kept aside before the first
// write replaces it; what fits is read.
TEST_F(Saving, AFileOfAnotherSizeIsKeptAsideAndWhatFitsIsRead) {
    std::filesystem::create_directories(save_path().parent_path());
    std::vector<uint8_t> longer(3000);
    for (size_t i = 0; i < longer.size(); ++i) {
        longer[i] = static_cast<uint8_t>(i * 7 + 3);
    }
    // The temporary stream is closed at the end of this statement, so the whole file is on disk
    // when init_saving reads it.
    std::ofstream(save_path(), std::ios::binary).write(reinterpret_cast<const char*>(longer.data()), 3000);
    testing::internal::CaptureStderr();
    zaduzudavov::init_saving(rdram());
    const std::string err = testing::internal::GetCapturedStderr();
    const std::filesystem::path copy = save_path().string() + ".damaged";
    EXPECT_EQ(err, "The save file " + save_path().string() + " is 3000 bytes, not 2048; it was kept as " +
                       copy.string() + ", and what fits is read.\n");
    // The last 8 bytes of the save, 2040 to 2047, come from the longer file; its bytes from 2048
    // on do not fit.
    ASSERT_TRUE(recomp::save_read(rdram(), 0x80003000, 2040, 8));
    EXPECT_EQ(recomp::read_u8(rdram(), 0x80003000 + 7), longer[2047]);
    const uint8_t bytes[4] = {1, 2, 3, 4};
    ASSERT_TRUE(recomp::save_write_ptr(bytes, 0, 4));
    stop();
    // The write brings the save file to its proper size, while the copy keeps all 3000 bytes.
    EXPECT_EQ(read_all(save_path()).size(), 2048u);
    EXPECT_EQ(read_all(copy), longer);
}

// The backup read in place of a missing save file is checked the same way: the second
// write after it would replace it.
TEST_F(Saving, ABackupOfAnotherSizeReadInPlaceOfTheFileIsKeptAside) {
    std::filesystem::create_directories(save_path().parent_path());
    const std::filesystem::path backup = save_path().string() + ".bak";
    const std::vector<uint8_t> shorter(100, 0x5A);
    // Only the backup exists, which is what makes init_saving read it.
    std::ofstream(backup, std::ios::binary).write(reinterpret_cast<const char*>(shorter.data()), 100);
    testing::internal::CaptureStderr();
    zaduzudavov::init_saving(rdram());
    const std::string err = testing::internal::GetCapturedStderr();
    const std::filesystem::path copy = backup.string() + ".damaged";
    EXPECT_EQ(err, "The save file " + backup.string() + " is 100 bytes, not 2048; it was kept as " + copy.string() +
                       ", and what fits is read.\n");
    // Covers bytes 96 to 103: the first four are the end of the 100-byte backup, the other four
    // lie past it.
    ASSERT_TRUE(recomp::save_read(rdram(), 0x80003000, 96, 8));
    EXPECT_EQ(recomp::read_u8(rdram(), 0x80003000 + 3), 0x5A);
    EXPECT_EQ(recomp::read_u8(rdram(), 0x80003000 + 4), 0) << "past the file: zero";
    stop();
    EXPECT_EQ(read_all(copy), shorter);
}

TEST_F(Saving, SwitchingFilesChecksNamesAndLeavesNothingOfTheOldSave) {
    std::filesystem::create_directories(dir_.path / "saves" / "mod");
    {
        std::ofstream short_file(dir_.path / "saves" / "mod" / "slot.bin", std::ios::binary);
        short_file.write("\x11\x22", 2);
    }
    zaduzudavov::init_saving(rdram());
    const uint8_t bytes[4] = {1, 2, 3, 4};
    ASSERT_TRUE(recomp::save_write_ptr(bytes, 0, 4));
    // Offset 1000 is past the end of the two-byte slot file, so a value left from the old save
    // would show there.
    ASSERT_TRUE(recomp::save_write_ptr(bytes, 1000, 4));

    for (const std::u8string bad : {u8"", u8"..", u8".", u8"a/b", u8"a\\b", u8"/abs"}) {
        SCOPED_TRACE(reinterpret_cast<const char*>(bad.c_str()));
        EXPECT_FALSE(zaduzudavov::change_save_file(u8"mod", bad));
        // An empty folder name is allowed and stands for the saves folder itself, as the last
        // switch below uses it, so that case tries ".." instead.
        EXPECT_FALSE(zaduzudavov::change_save_file(bad.empty() ? u8".." : bad, u8"slot"));
    }
    EXPECT_EQ(zaduzudavov::get_save_file_path(), save_path());

    ASSERT_TRUE(zaduzudavov::change_save_file(u8"mod", u8"slot"));
    // The old file got its pending changes before the switch.
    EXPECT_EQ(read_all(save_path())[1000], 1);
    uint8_t out[4] = {};
    ASSERT_TRUE(recomp::save_read(rdram(), 0x80003000, 0, 4));
    for (uint32_t i = 0; i < 4; ++i) {
        out[i] = recomp::read_u8(rdram(), 0x80003000 + i);
    }
    EXPECT_EQ(out[0], 0x11);
    EXPECT_EQ(out[1], 0x22);
    // The old save had 3 here; past its two bytes the new file reads as zero.
    EXPECT_EQ(out[2], 0);
    ASSERT_TRUE(recomp::save_read(rdram(), 0x80003000, 1000, 1));
    EXPECT_EQ(recomp::read_u8(rdram(), 0x80003000), 0);

    // A file that does not exist is no error: the switch succeeds and the save starts as zeros.
    ASSERT_TRUE(zaduzudavov::change_save_file(u8"", u8"missing"));
    ASSERT_TRUE(recomp::save_read(rdram(), 0x80003000, 0, 1));
    EXPECT_EQ(recomp::read_u8(rdram(), 0x80003000), 0);
    // 2047 + 2 is one byte past the save, and the clear below starts right at its end; both are
    // refused.
    EXPECT_FALSE(recomp::save_read(rdram(), 0x80003000, 2047, 2));
    EXPECT_FALSE(recomp::save_clear(2048, 1, 0));
}

} // namespace
