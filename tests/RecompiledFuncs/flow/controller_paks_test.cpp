// The controller-pak layer over the fake SDK: the device probe for every answer, the
// restart of the controller read, writing with whole pages, the file list, the name
// converters, copy, delete, free space, repair and reformat.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "test_support/pak_fixture.h"

namespace {

using Call = test_support::PakFake::Call;
using test_support::PakFake;
namespace f = game::data::flow;

class ControllerPakTest : public flow_test::PakTest {
protected:
    // The areas must not overlap: the converter tests fill 20 bytes at ext_at, and up to 600 go to
    // data_at, which end well before names_at.
    static constexpr uint32_t name_at = scratch_at, ext_at = scratch_at + 0x20, data_at = scratch_at + 0x100;
    static constexpr uint32_t number_at = scratch_at + 0x40;
    // Each array is 0x80 bytes from the next, room for 32 words, while the longest list asked for
    // has 20 entries.
    static constexpr uint32_t names_at = scratch_at + 0x1000, exts_at = names_at + 0x80, sizes_at = exts_at + 0x80,
                              types_at = sizes_at + 0x80;

    // Puts the name and extension into memory and passes their addresses; the contents are
    // whatever the test has placed at data_at. A number of -1 leaves it to the name to find the
    // file.
    int32_t write(int32_t port, int32_t number, std::string_view name, std::string_view ext, int32_t count) {
        text(name_at, name);
        text(ext_at, ext);
        return call<int32_t>(write_controller_pak_file, port, number, name_at, ext_at, data_at, count);
    }
    int32_t list(int32_t port, int32_t capacity) {
        return call<int32_t>(get_controller_pak_file_list, port, capacity, names_at, exts_at, sizes_at, types_at);
    }
};

TEST_F(ControllerPakTest, NoPakAnywhereAnswersOneAndRestartsTheRead) {
    constexpr int32_t port = 2;
    // The port travels in the top two bits: port 2 gives 0x80000000, so its "no pak" answer is
    // 0x80000001. The shift is unsigned because that value does not fit a signed int.
    const uint32_t port_bits = uint32_t{port} << 30;
    struct Case {
        const char* name;
        std::function<int32_t()> run;
        uint32_t expected;
    };
    // Two conventions live side by side: delete, copy, free space and file list add the port to
    // their answer, while the probe, the rumble check, write, repair and reformat return the bare
    // status.
    const Case cases[] = {
        {"probe", [&] { return call<int32_t>(get_si_device_status, port); }, 1},
        {"rumble check", [&] { return call<int32_t>(check_for_rumble_pak, port); }, 1},
        {"write", [&] { return write(port, -1, "A", "B", 256); }, 1},
        {"delete", [&] { return call<int32_t>(delete_file, port, 0); }, 1 | port_bits},
        {"copy", [&] { return call<int32_t>(copy_controller_pak_data, port, 0, 0); }, 1 | port_bits},
        {"free space", [&] { return call<int32_t>(get_free_space, port, scratch_at, scratch_at + 4); }, 1 | port_bits},
        {"file list", [&] { return list(port, 16); }, 1 | port_bits},
        {"repair", [&] { return call<int32_t>(repair_controller_pak, port); }, 1},
        {"reformat", [&] { return call<int32_t>(reformat_controller_pak, port); }, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake_.calls.clear();
        EXPECT_EQ(static_cast<uint32_t>(c.run()), c.expected);
        EXPECT_EQ(fake_.count(Call::ContStartRead), std::string(c.name) == "probe" ? 0u : 1u)
            << "only the operations restart the read";
    }
}

// The fault watcher can dump memory to a pak before the paks are set up: with no
// serial queue yet, the probe and the writes answer no pak and talk to nothing.
TEST_F(ControllerPakTest, BeforeThePaksAreSetUpNoPakAnswersAndNothingIsCalled) {
    recomp::write_u32(rdram(), f::pak_si_queue, 0);
    // Forgets the calls recorded so far, so that the last check covers just the three below.
    fake_.clear();
    EXPECT_EQ(call<int32_t>(get_si_device_status, 0), 1);
    EXPECT_EQ(write(0, -1, "A", "B", 256), 1);
    EXPECT_EQ(call<int32_t>(start_reading_controller_data, 0), 0);
    EXPECT_TRUE(fake_.calls.empty()) << "no SDK call without a queue";
}

TEST_F(ControllerPakTest, ProbeGivesTheStatusOfEveryAnswer) {
    // The three lists are the answers the fake gives to successive calls of each kind; tries is
    // how often the free blocks are asked for.
    struct Case {
        const char* name;
        int32_t pending;
        std::vector<int32_t> free_blocks, pfs_init, motor;
        int32_t status;
        size_t tries;
    };
    // With an empty queue the motor is tried first, and a 0 there ends the probe with 7. The later
    // rumble cases therefore script {4, 0}: the first try fails, the file system answers 10, and
    // the second try finds the pak. An answer of 4 is retried, but five tries are the limit, so
    // the 0 scripted sixth is not reached.
    const Case cases[] = {
        {"rumble pak, empty queue", 0, {}, {}, {0}, 7, 0},
        {"pending messages skip the motor", 3, {0}, {}, {}, 0, 1},
        {"usable pak", 0, {0}, {}, {}, 0, 1},
        {"five answers of 4", 0, {4, 4, 4, 4, 4, 0}, {}, {}, 1, 5},
        {"no answer then a pak", 0, {4, 0}, {}, {}, 0, 2},
        {"not initialised", 0, {5}, {0}, {}, 0, 1},
        {"rumble pak found by the file system", 0, {10}, {}, {4, 0}, 7, 1},
        {"pak ID unusable", 0, {10}, {}, {}, 3, 1},
        {"new pak", 0, {2}, {0}, {}, 5, 1},
        {"new rumble pak", 0, {2}, {10}, {4, 0}, 7, 1},
        {"inconsistent", 0, {3}, {}, {}, 2, 1},
        {"bad data", 0, {6}, {}, {}, 9, 1},
        {"no pak", 0, {1}, {}, {}, 1, 1},
        {"no answer at all", 0, {11}, {}, {}, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PakFake::place_queue(rdram(), queue_at, c.pending);
        fake_.clear();
        fake_.script(Call::FreeBlocks, c.free_blocks);
        fake_.script(Call::PfsInit, c.pfs_init);
        fake_.script(Call::MotorInit, c.motor);
        EXPECT_EQ(call<int32_t>(get_si_device_status, 1), c.status);
        EXPECT_EQ(fake_.count(Call::FreeBlocks, 1), c.tries);
        EXPECT_EQ(fake_.count(Call::RecvMesg), size_t(c.pending));
        EXPECT_EQ(fake_.count(Call::ContStartRead), 0u) << "the probe leaves the read alone";
    }
}

TEST_F(ControllerPakTest, WriteTakesWholePagesPaddedWithZeros) {
    auto& p = pak(0);
    // The 300 bytes passed take two 256-byte pages, 512 in all. The 0xEE bytes lie right behind
    // them in memory, so copying 512 straight from there would show up where the 212 zeros belong.
    std::vector<uint8_t> data(300, 0xA5);
    data.resize(600, 0xEE); // what follows the caller's data is not written
    bytes_at(data_at, data);
    ASSERT_EQ(write(0, -1, "SAVE", "A", 300), 0);
    ASSERT_EQ(fake_.count(Call::AllocateFile), 1u);
    const auto alloc = std::find_if(fake_.calls.begin(), fake_.calls.end(),
                                    [](const auto& r) { return r.call == Call::AllocateFile; });
    EXPECT_EQ(alloc->bytes, 512);
    ASSERT_TRUE(p.files[0].has_value());
    const PakFake::File& file = *p.files[0];
    EXPECT_EQ(file.name, PakFake::codes<16>("SAVE"));
    EXPECT_EQ(file.game_code, PakFake::ntsc_game);
    ASSERT_EQ(file.bytes.size(), 512u);
    EXPECT_EQ(std::vector<uint8_t>(file.bytes.begin(), file.bytes.begin() + 300), std::vector<uint8_t>(300, 0xA5));
    EXPECT_EQ(std::vector<uint8_t>(file.bytes.begin() + 300, file.bytes.end()), std::vector<uint8_t>(212, 0));
    EXPECT_EQ(fake_.count(Call::ContStartRead), 1u);
}

TEST_F(ControllerPakTest, WriteFindsOrCreatesTheFileByName) {
    struct Case {
        const char* name;
        bool existing;
        int32_t number;
        std::vector<int32_t> allocation;
        int32_t status;
        uint8_t first_byte; // of entry 2 (the existing file) or entry 0 (a new one)
    };
    // A number other than -1 has to be the very entry the lookup finds: 2 is accepted, 3 gives 9
    // and leaves the file as it was, and a number for an absent file creates nothing. Allocation
    // answers 7 and 8 both become 4, while 3 becomes 9.
    const Case cases[] = {
        {"existing file by name", true, -1, {}, 0, 0x11},
        {"existing file by its number", true, 2, {}, 0, 0x11},
        {"another number than the file found", true, 3, {}, 9, 0x77},
        {"a number for an absent file", false, 2, {}, 9, 0},
        {"pak full", false, -1, {7}, 4, 0},
        {"directory full", false, -1, {8}, 4, 0},
        {"allocation refused", false, -1, {3}, 9, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake_.clear();
        // The paks are replaced and pak(0) then sets one up again, so a file of an earlier case
        // cannot be found by name.
        fake_.paks = {};
        auto& p = pak(0);
        if (c.existing) {
            fake_.add_file(0, 2, "SAVE", "A", std::vector<uint8_t>(1024, 0x77));
        }
        bytes_at(data_at, std::vector<uint8_t>(256, 0x11));
        fake_.script(Call::AllocateFile, c.allocation);
        EXPECT_EQ(write(0, c.number, "SAVE", "A", 256), c.status);
        if (c.existing) {
            ASSERT_TRUE(p.files[2].has_value());
            EXPECT_EQ(p.files[2]->bytes.size(), 1024u) << "overwritten in place";
            EXPECT_EQ(p.files[2]->bytes[0], c.first_byte);
        } else {
            // The absent-file cases in the table end in a failure, so entry 0 must stay empty and
            // first_byte is not looked at.
            EXPECT_EQ(p.files[0].has_value(), c.status == 0);
            EXPECT_EQ(fake_.count(Call::ReadWriteFile), 0u) << "nothing written";
        }
    }
}

TEST_F(ControllerPakTest, FileListDecodesNamesAndKinds) {
    pak(0);
    // The kind of a file depends on its first four bytes, stored highest byte first. A pointer is
    // returned so that the codes can be changed afterwards.
    const auto file = [&](size_t entry, std::string_view name, uint32_t magic) {
        std::vector<uint8_t> bytes(256, 0);
        for (uint32_t i = 0; i < 4; ++i) {
            bytes[i] = static_cast<uint8_t>(magic >> (24 - 8 * i));
        }
        return &fake_.add_file(0, entry, name, "A", bytes);
    };
    // Fills 15 of the 16 entries and leaves 3 empty; the calls below then replace five of them
    // with the files whose kinds matter.
    for (size_t entry = 0; entry < 16; ++entry) {
        if (entry != 3) {
            file(entry, "OTHER " + std::to_string(entry), 0);
        }
    }
    file(0, "SAVE", 0x47414D44);
    file(1, "TIMES", 0x54494D44);
    file(2, "GHOSTS", 0x47485353);
    file(4, "FOREIGN", 0x47414D44)->game_code = 0x4E414141;
    file(5, "FOREIGN", 0x47414D44)->company_code = 0x3031;
    ASSERT_EQ(list(0, 20), 0);
    const auto name = [&](uint32_t i) { return u32(names_at + 4 * i); };
    const auto type = [&](uint32_t i) { return recomp::read_u8(rdram(), types_at + i); };
    EXPECT_EQ(read_text(name(0)), "SAVE");
    EXPECT_EQ(read_text(u32(exts_at)), "A");
    EXPECT_EQ(recomp::read_s32(rdram(), sizes_at), 256);
    // Entries 4 and 5 start with the same four bytes as entry 0 but carry a foreign game or
    // company code, so they become 6, like the file with unknown contents at 6. 255 marks an empty
    // entry.
    const uint8_t kinds[] = {3, 4, 5, 255, 6, 6, 6};
    for (uint32_t i = 0; i < std::size(kinds); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(type(i), kinds[i]);
    }
    EXPECT_EQ(name(3), 0u) << "the empty entry";
    EXPECT_EQ(read_text(name(15)), "OTHER 15");
    // A capacity above the 16 entries of a pak leaves the rest cleared: null pointers and kind
    // 255.
    for (uint32_t i = 16; i < 20; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(name(i), 0u);
        EXPECT_EQ(u32(exts_at + 4 * i), 0u);
        EXPECT_EQ(type(i), 255);
    }
    const uint32_t block = u32(f::pak_file_list_buffer);
    // The names lie in one shared block, 24 bytes for each entry. Freeing it clears the block's
    // pointer, so the names have to be read before that.
    EXPECT_EQ(name(1), block + 24);
    call(cpak_free_files);
    EXPECT_EQ(u32(f::pak_file_list_buffer), 0u);
}

TEST_F(ControllerPakTest, FileListStopsAtAFailingEntry) {
    pak(1);
    fake_.add_file(1, 0, "SAVE", "A", std::vector<uint8_t>(256, 0));
    fake_.script(Call::NumFiles, {4});
    EXPECT_EQ(list(1, 16), with_port(9, 1)) << "the count fails";
    // The first entry answers 5, which the SDK gives for an entry without a file, and the second
    // 4, which ends the list. This result lacks the port bits that a failing count has.
    fake_.script(Call::FileState, {5, 4});
    EXPECT_EQ(list(1, 16), 9) << "a failing entry: 9 without the port";
    EXPECT_EQ(fake_.count(Call::ContStartRead), 2u);
}

TEST_F(ControllerPakTest, NamesConvertThroughTheCharacterTable) {
    // The struct serves both directions: codes are the input when decoding and the expected output
    // when encoding, with text on the other side.
    struct Case {
        const char* name;
        std::vector<uint8_t> codes;
        int32_t n;
        std::string text;
    };
    // A code of 0 ends the name, so the 40 behind it is not decoded. A code past the table becomes
    // a dash and does not end it.
    const Case decoding[] = {
        {"letters", {26, 27, 28, 0, 40}, 8, "ABC"},
        {"a code past the table", {26, 66, 200}, 8, "A--"},
        {"n characters", {26, 27, 28, 29}, 2, "AB"},
    };
    for (const Case& c : decoding) {
        SCOPED_TRACE(c.name);
        bytes_at(name_at, c.codes);
        bytes_at(ext_at, std::vector<uint8_t>(12, 0xCC));
        EXPECT_EQ(call<uint32_t>(font_codes_to_string, name_at, ext_at, c.n), ext_at);
        EXPECT_EQ(read_text(ext_at), c.text);
        // The converter fills n + 1 bytes whatever the length: with n 8, the three letters are
        // followed by zeros up to index 8, and the 0xCC at index 9 survives.
        for (int32_t i = static_cast<int32_t>(c.text.size()); i <= c.n; ++i) {
            EXPECT_EQ(recomp::read_u8(rdram(), ext_at + uint32_t(i)), 0) << i;
        }
        EXPECT_EQ(recomp::read_u8(rdram(), ext_at + uint32_t(c.n) + 1), 0xCC) << "n + 1 bytes";
    }
    // Here n counts source characters, and one without a code takes no place in the output: in
    // "A~C" the C moves up next to the A.
    const Case encoding[] = {
        {"letters and space", {26, 15, 17}, 16, "A 1"},
        {"a character not in the table is left out", {26, 28}, 16, "A~C"},
        {"n characters consumed", {26, 27}, 2, "ABCD"},
    };
    for (const Case& c : encoding) {
        SCOPED_TRACE(c.name);
        text(name_at, c.text);
        bytes_at(ext_at, std::vector<uint8_t>(20, 0xCC));
        call(string_to_font_codes, name_at, ext_at, c.n);
        std::vector<uint8_t> out(c.codes.size());
        for (size_t i = 0; i < out.size(); ++i) {
            out[i] = recomp::read_u8(rdram(), ext_at + uint32_t(i));
        }
        EXPECT_EQ(out, c.codes);
        for (int32_t i = static_cast<int32_t>(c.codes.size()); i <= c.n; ++i) {
            EXPECT_EQ(recomp::read_u8(rdram(), ext_at + uint32_t(i)), 0) << i;
        }
    }
}

TEST_F(ControllerPakTest, CopyCarriesTheBytesUnderThisGamesCodes) {
    pak(1);
    // 0x300 is 768 bytes: room for one copy of 512, leaving 256. The second copy of SAVE succeeds
    // because it overwrites, while OTHER with its own 512 finds no room.
    auto& destination = pak(2, 0x300);
    std::vector<uint8_t> bytes(512);
    for (size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<uint8_t>(i * 7);
    }
    fake_.add_file(1, 4, "SAVE", "B", bytes).game_code = 0x4E514D50; // a PAL console's file
    EXPECT_EQ(call<int32_t>(copy_controller_pak_data, 1, 4, 2), 0);
    ASSERT_TRUE(destination.files[0].has_value());
    EXPECT_EQ(destination.files[0]->bytes, bytes);
    EXPECT_EQ(destination.files[0]->game_code, PakFake::ntsc_game);
    EXPECT_EQ(destination.files[0]->extension, PakFake::codes<4>("B"));

    EXPECT_EQ(call<int32_t>(copy_controller_pak_data, 1, 4, 2), 0) << "the same name: overwritten";
    // A failure names the pak it came from: port 1 for a missing file or a failed read at the
    // source, port 2 for lack of room at the destination.
    EXPECT_EQ(call<int32_t>(copy_controller_pak_data, 1, 7, 2), with_port(9, 1)) << "no such file";
    fake_.add_file(1, 5, "OTHER", "A", bytes);
    EXPECT_EQ(call<int32_t>(copy_controller_pak_data, 1, 5, 2), with_port(4, 2)) << "no room";
    // A copy reads its source before it writes, so the one scripted failure falls on the read.
    fake_.script(Call::ReadWriteFile, {3});
    EXPECT_EQ(call<int32_t>(copy_controller_pak_data, 1, 5, 2), with_port(2, 1)) << "failed read";
}

TEST_F(ControllerPakTest, DeleteAndFreeSpace) {
    auto& p = pak(3, 0x1000);
    fake_.add_file(3, 1, "SAVE", "A", std::vector<uint8_t>(256, 0));
    fake_.add_file(3, 6, "SAVE", "B", std::vector<uint8_t>(256, 0));
    // Two of the 16 entries are taken, so 14 are free, and 15 after the delete. The files share a
    // name and differ by extension; deleting goes by entry number, which leaves 6 alone.
    EXPECT_EQ(call<int32_t>(get_free_space, 3, scratch_at, scratch_at + 4), 0);
    EXPECT_EQ(recomp::read_s32(rdram(), scratch_at), 0x1000);
    EXPECT_EQ(recomp::read_s32(rdram(), scratch_at + 4), 14);
    EXPECT_EQ(call<int32_t>(delete_file, 3, 1), 0);
    EXPECT_FALSE(p.files[1].has_value());
    EXPECT_TRUE(p.files[6].has_value());
    EXPECT_EQ(call<int32_t>(delete_file, 3, 1), with_port(9, 3)) << "no file there";
    // The address for the bytes may be 0; that figure is then left out and the entries are still
    // counted.
    EXPECT_EQ(call<int32_t>(get_free_space, 3, 0, scratch_at + 4), 0) << "entries only";
    EXPECT_EQ(recomp::read_s32(rdram(), scratch_at + 4), 15);
    fake_.script(Call::FreeBlocks, {0, 3}); // the probe's, then the count's
    EXPECT_EQ(call<int32_t>(get_free_space, 3, scratch_at, 0), with_port(9, 3));
}

TEST_F(ControllerPakTest, RepairAndReformatAnswerForTheirPort) {
    struct Case {
        const char* name;
        std::vector<int32_t> probe, checker;
        int32_t repaired;
    };
    // The probe decides whether the checker runs: an empty port or a rumble pak stops before it,
    // while an inconsistent pak goes on to be repaired. A checker answer of 2 becomes 5, and 3
    // becomes 2.
    const Case cases[] = {
        {"empty port", {1}, {}, 1},   {"rumble pak", {10}, {}, 3},
        {"repaired", {0}, {0}, 0},    {"inconsistent, repaired", {3}, {0}, 0},
        {"pak changed", {0}, {2}, 5}, {"repair failed", {0}, {3}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake_.clear();
        fake_.script(Call::FreeBlocks, c.probe);
        fake_.script(Call::Checker, c.checker);
        EXPECT_EQ(call<int32_t>(repair_controller_pak, 1), c.repaired);
        EXPECT_EQ(fake_.count(Call::Checker), c.checker.size());
        EXPECT_EQ(fake_.count(Call::ContStartRead), 1u);
    }
    fake_.clear();
    EXPECT_EQ(call<int32_t>(reformat_controller_pak, 1), 1) << "empty port";
    // The probe turns 6 into status 9, and the reformat hands that back instead of going ahead.
    fake_.script(Call::FreeBlocks, {6});
    EXPECT_EQ(call<int32_t>(reformat_controller_pak, 1), 9) << "bad data: not reformatted";
}

TEST_F(ControllerPakTest, RumbleCheckMarksThePort) {
    // The mask holds one bit for each port: port 2 sets 1 << 2 = 4. The check of port 1 finds no
    // rumble pak and must leave that bit as it is.
    fake_.script(Call::MotorInit, {0});
    EXPECT_EQ(call<int32_t>(check_for_rumble_pak, 2), 7);
    EXPECT_EQ(recomp::read_u8(rdram(), f::rumble_pak_mask), 4);
    EXPECT_EQ(call<int32_t>(check_for_rumble_pak, 1), 1);
    EXPECT_EQ(recomp::read_u8(rdram(), f::rumble_pak_mask), 4);
}

} // namespace
