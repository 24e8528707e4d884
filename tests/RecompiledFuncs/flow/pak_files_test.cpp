// The game's files on a controller pak over the fake SDK: game data and time data with
// their extension letters and checksums, and the ghost file's store, load, erase and
// list, with damaged directories and ghosts refused.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "test_support/pak_fixture.h"
#include "test_support/text_mutations.h"

namespace {

using Call = test_support::PakFake::Call;
using test_support::PakFake;
using test_support::SettingsBuilder;
namespace st = game::records::settings;

// The first big-endian word of a pak file names its kind. The readers compare it before the
// contents: with this word damaged they report 9, while damage further in reports 5.
constexpr uint32_t magic_game = 0x47414D44, magic_time = 0x54494D44, magic_ghosts = 0x47485353;

// Each byte is widened to 32 bits before it is shifted, so a top byte of 0x80 or more does not run
// into the sign bit of int. The index is not checked: at + 3 must lie inside the vector.
uint32_t be32(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t{b[at]} << 24 | uint32_t{b[at + 1]} << 16 | uint32_t{b[at + 2]} << 8 | b[at + 3];
}
uint16_t be16(const std::vector<uint8_t>& b, size_t at) { return static_cast<uint16_t>(b[at] << 8 | b[at + 1]); }
// Keeps the low 16 bits of v only. put32 relies on this when it passes the whole word for the
// lower half, and ghost_file when it stores a byte sum that may have outgrown 16 bits.
void put16(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    b[at] = static_cast<uint8_t>(v >> 8);
    b[at + 1] = static_cast<uint8_t>(v);
}
void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    put16(b, at, v >> 16);
    put16(b, at + 2, v);
}
std::vector<uint8_t> tail_of(const std::vector<uint8_t>& b, size_t from) { return {b.begin() + long(from), b.end()}; }

// A stored ghost in a ghost-file image.
struct Ghost {
    // Level and vehicle together identify a ghost: {4, 1} and {4, 0} are two different entries,
    // and a store replaces only where both match.
    uint8_t level, vehicle;
    uint8_t racer = 3;
    int16_t time = 1000;
    // Counts nodes of 12 bytes each, so the default of 4 fills 48 bytes. It is signed, so that a
    // negative count can be described too.
    int16_t count = 4;
};
// The file is a 0x100-byte header and six slots: 0x100 + 6 * 0x1100 = 0x6700. A slot starts with 8
// bytes of fields, followed by its nodes.
constexpr size_t slot_size = 0x1100, file_size = 0x6700;

// The level shifts the pattern, so slots of different levels hold different bytes and a slot that
// was moved or mixed up shows. The sum wraps at 256.
uint8_t node_byte(const Ghost& g, size_t i) { return static_cast<uint8_t>(g.level * 31 + i); }

// The ghost file holding `ghosts` in order, each slot's nodes bytes from node_byte.
std::vector<uint8_t> ghost_file(const std::vector<Ghost>& ghosts) {
    // Zeros everywhere first, so that spare header bytes, unused slots and the space after the
    // last node need no further work. At most six ghosts fit; a seventh slot would start at
    // 0x6700, past the end of the vector.
    std::vector<uint8_t> b(file_size, 0);
    put32(b, 0, magic_ghosts);
    const size_t n = ghosts.size();
    // Seven directory entries serve six slots. A free entry has level 255 and the offset where the
    // used slots end: with two ghosts, entries 2 to 6 all hold 0x100 + 2 * 0x1100 = 0x2300. With
    // six ghosts the last entry holds the file size.
    for (size_t i = 0; i <= 6; ++i) {
        const bool used = i < n;
        b[4 + 4 * i] = used ? ghosts[i].level : 255;
        b[5 + 4 * i] = used ? ghosts[i].vehicle : 0;
        put16(b, 6 + 4 * i, static_cast<uint32_t>(0x100 + slot_size * (used ? i : n)));
    }
    for (size_t i = 0; i < n; ++i) {
        const size_t at = 0x100 + slot_size * i;
        b[at + 2] = ghosts[i].racer;
        put16(b, at + 4, static_cast<uint16_t>(ghosts[i].time));
        put16(b, at + 6, static_cast<uint16_t>(ghosts[i].count));
        // A negative count is taken as no nodes. Without the clamp, the conversion to size_t would
        // give a huge bound and the loop would run off the vector.
        for (size_t k = 0; k < 12 * size_t(std::max<int16_t>(ghosts[i].count, 0)); ++k) {
            b[at + 8 + k] = node_byte(ghosts[i], k);
        }
        uint32_t sum = 0;
        // The checksum is a plain byte sum that starts at 2, behind its own two bytes, and ends
        // with the last node: for four nodes it covers bytes 2 to 55 of the slot. It has to come
        // after the other fields and nodes are filled in.
        for (size_t k = 2; k < 8 + 12 * size_t(std::max<int16_t>(ghosts[i].count, 0)); ++k) {
            sum += b[at + k];
        }
        put16(b, at, sum);
    }
    return b;
}

// Shared helpers for the pak tests: they build records and ghost files, call the game's functions
// with addresses in emulated memory, and read the results back from there. The fake pak's own
// files and call log show what was really written.
class PakFilesTest : public flow_test::PakTest {
protected:
    // A second settings record, apart from record_at, so that what a read brings in can be
    // compared with the record that was saved.
    static constexpr uint32_t other_record_at = 0x80380000;
    // Three areas of one scratch block: the extension text at its start, results from 0x80 and
    // nodes from 0x100. The listing uses the most result space, 24 bytes of level, vehicle and
    // racer arrays and then six 16-bit times, and still ends before the nodes.
    static constexpr uint32_t ext_at = scratch_at, nodes_at = scratch_at + 0x100, out_at = scratch_at + 0x80;
    static constexpr uint32_t racer_out = out_at, time_out = out_at + 2, count_out = out_at + 4;

    // With pool false the base is set up without a memory pool, which PakFilesWithoutPool uses to
    // make the working block unavailable.
    explicit PakFilesTest(bool pool = true) : PakTest(pool) {}

    // Copies the record out of emulated memory, with the length taken from a builder for the same
    // levels and worlds. Two such copies tell whether a refused read touched any byte.
    std::vector<uint8_t> record_bytes(uint32_t at) const {
        std::vector<uint8_t> b(SettingsBuilder(levels_, worlds_).size());
        for (size_t i = 0; i < b.size(); ++i) {
            b[i] = recomp::read_u8(rdram(), at + uint32_t(i));
        }
        return b;
    }
    // The progress words of the levels, then the boss results.
    std::vector<uint32_t> progress_of(uint32_t at) const {
        std::vector<uint32_t> out;
        // The record holds the address of the progress words, not the words themselves, so this
        // follows the pointer. Two records with separate tables can therefore be compared by
        // value.
        const uint32_t progress = recomp::read_u32(rdram(), at + st::progress);
        for (uint32_t level = 0; level < levels_; ++level) {
            out.push_back(recomp::read_u32(rdram(), progress + 4 * level));
        }
        out.push_back(recomp::read_u16(rdram(), at + st::boss_results));
        return out;
    }
    // Puts the file at entry 5, which leaves lower entries free. The reference points into the
    // fake, so a test sees later writes through it, but it must not be used once fake_.paks has
    // been reset.
    PakFake::File& ghost_pak(const std::vector<Ghost>& ghosts, int32_t port = 0) {
        pak(port);
        return fake_.add_file(port, 5, ghost_name, ghost_extension, ghost_file(ghosts));
    }
    // With data false the racer address is 0, which turns the load into a question whether the
    // ghost exists: status 0 then comes back without the results being filled in.
    int32_t load(int32_t port, int32_t level, int32_t vehicle, bool data = true) {
        return call<int32_t>(func_80074B34, port, level, vehicle, data ? racer_out : 0u, time_out, count_out, nodes_at);
    }
    // Nodes at the test's node buffer: byte k of the run is k ^ seed.
    void nodes(int32_t count, uint8_t seed) {
        // Twelve bytes per node. Since the seed is mixed in by exclusive or, two different seeds
        // give runs that differ in each byte, so old buffer contents cannot pass for loaded ones.
        for (uint32_t k = 0; k < 12 * uint32_t(count); ++k) {
            recomp::write_u8(rdram(), nodes_at + k, static_cast<uint8_t>(k ^ seed));
        }
    }
    // The racer is fixed at 7, unlike the 3 that Ghost has by default, so a stored ghost can be
    // told from one that was in the file before.
    int32_t store(int32_t port, int32_t level, int32_t vehicle, int32_t time, int32_t count = 4) {
        return call<int32_t>(func_80075000, port, level, vehicle, 7, time, count, nodes_at);
    }
    // Reads and writes share one SDK call, so the writing flag has to be checked as well. The
    // count runs from the last fake_.clear().
    size_t writes() const {
        return static_cast<size_t>(std::count_if(fake_.calls.begin(), fake_.calls.end(), [](const auto& r) {
            return r.call == Call::ReadWriteFile && r.writing;
        }));
    }
};

TEST_F(PakFilesTest, GameDataGoesToANewFileAndReadsBack) {
    auto& p = pak(1);
    write_record(SettingsBuilder(levels_, worlds_).progress(1, 3).progress(2, 1).u16(st::boss_results, 5));
    ASSERT_EQ(call<int32_t>(write_game_data_to_controller_pak, 1, record_at), 0);
    // The same record is written again on purpose: the second call must not reuse file A but add
    // file B.
    ASSERT_EQ(call<int32_t>(write_game_data_to_controller_pak, 1, record_at), 0);
    ASSERT_TRUE(p.files[0] && p.files[1]);
    EXPECT_EQ(p.files[0]->name, PakFake::codes<16>(save_name));
    EXPECT_EQ(p.files[0]->extension, PakFake::codes<4>("A"));
    EXPECT_EQ(p.files[1]->extension, PakFake::codes<4>("B")) << "every write makes a further file";
    const std::vector<uint8_t>& file = p.files[0]->bytes;
    ASSERT_EQ(file.size(), 256u);
    EXPECT_EQ(be32(file, 0), magic_game);
    // The data takes 44 bytes and the file is 256 long, which leaves 256 - 44 = 212 spare bytes.
    EXPECT_EQ(tail_of(file, 44), std::vector<uint8_t>(212, 0)) << "spare bytes are zeros";

    // The target starts as a record without progress, so the equal values below can only have come
    // from the file.
    SettingsBuilder(levels_, worlds_).write(rdram(), other_record_at);
    text(ext_at, "A");
    EXPECT_EQ(call<int32_t>(read_game_data_from_controller_pak, 1, ext_at, other_record_at), 0);
    EXPECT_EQ(progress_of(other_record_at), progress_of(record_at));
    // Spelled out as well, because two blank records would also be equal: levels 0, 1 and 2 hold
    // 0, 3 and 1, then follow the boss results, 5.
    EXPECT_EQ(progress_of(other_record_at), (std::vector<uint32_t>{0, 3, 1, 5}));
}

TEST_F(PakFilesTest, DamagedOrForeignSaveFilesLeaveTheRecord) {
    pak(2);
    write_record(SettingsBuilder(levels_, worlds_).progress(1, 3));
    ASSERT_EQ(call<int32_t>(write_game_data_to_controller_pak, 2, record_at), 0);
    ASSERT_EQ(call<int32_t>(write_time_data_to_controller_pak, 2, record_at), 0);
    // Entry 0 is the game data and entry 1 the time data, in the order they were written. Both
    // have the letter A, since letters are counted for each kind separately.
    auto& files = fake_.paks[2].files;
    ASSERT_EQ(be32(files[1]->bytes, 0), magic_time);
    EXPECT_EQ(tail_of(files[1]->bytes, 388), std::vector<uint8_t>(124, 0));
    text(ext_at, "A");
    SettingsBuilder(levels_, worlds_).write(rdram(), other_record_at);
    // The undamaged time file must read well first; otherwise the failures below would prove
    // nothing about the damage.
    EXPECT_EQ(call<int32_t>(read_time_data_from_controller_pak, 2, ext_at, other_record_at), 0);
    struct Case {
        const char* name;
        size_t file, byte;
        bool time_data;
        int32_t status;
    };
    // Damage in the first four bytes gives 9, as the file is not of the expected kind; damage in
    // the contents gives 5. The time file is hit in both of its halves, so a check that covers
    // only one of them would be noticed.
    const Case cases[] = {
        {"progress byte", 0, 20, false, 5},    {"game-data magic", 0, 0, false, 9}, {"best-lap half", 1, 40, true, 5},
        {"course-time half", 1, 300, true, 5}, {"time-data magic", 1, 1, true, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t>& bytes = files[c.file]->bytes;
        bytes[c.byte] ^= 0x40;
        // The target gets progress of its own, level 2 at 1 where the saved file has level 1 at 3,
        // so a read that copied before checking would change it.
        SettingsBuilder(levels_, worlds_).progress(2, 1).write(rdram(), other_record_at);
        const std::vector<uint8_t> before = record_bytes(other_record_at);
        text(ext_at, "A");
        EXPECT_EQ(call<int32_t>(c.time_data ? read_time_data_from_controller_pak : read_game_data_from_controller_pak,
                                2, ext_at, other_record_at),
                  with_port(c.status, 2));
        EXPECT_EQ(record_bytes(other_record_at), before);
        // Flipping the same bit again restores the file, so the next case meets one fault and not
        // two.
        bytes[c.byte] ^= 0x40;
    }
    text(ext_at, "B");
    // A missing file and one with damaged contents share status 5. The port is combined with the
    // status, here 2.
    EXPECT_EQ(call<int32_t>(read_game_data_from_controller_pak, 2, ext_at, other_record_at), with_port(5, 2))
        << "no such file";
}

TEST_F(PakFilesTest, ExtensionLettersFollowTheFilesOfTheKind) {
    struct Case {
        const char* name;
        // The letters are given in the order of the directory entries, which need not be
        // alphabetical.
        std::string save_letters, time_letters;
        char next;
    };
    // Files of the other kind do not use up letters: time files A and B still leave A for a save.
    // After A, B, C comes D; once Z is taken, the first gap is used, so A, Z, B gives C.
    const Case cases[] = {
        {"none", "", "AB", 'A'},
        {"A, B, C", "ABC", "", 'D'},
        {"Z with A missing", "ZBC", "A", 'A'},
        {"Z with A and B used", "AZB", "", 'C'},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Drops the files of the case before, whose letters would otherwise count as used.
        fake_.paks = {};
        pak(0);
        // Runs on through both loops, so the time files get entries after the save files and do
        // not replace them.
        size_t entry = 0;
        for (const char l : c.save_letters) {
            fake_.add_file(0, entry++, save_name, std::string(1, l), std::vector<uint8_t>(256, 0));
        }
        for (const char l : c.time_letters) {
            fake_.add_file(0, entry++, time_name, std::string(1, l), std::vector<uint8_t>(256, 0));
        }
        ASSERT_EQ(call<int32_t>(get_file_extension, 0, 3, ext_at), 0);
        EXPECT_EQ(read_text(ext_at), std::string(1, c.next));
    }
    EXPECT_EQ(call<int32_t>(get_file_extension, 3, 4, ext_at), with_port(1, 3)) << "no pak";
}

TEST_F(PakFilesTest, AGhostIsStoredInANewFileAndLoadsBack) {
    auto& p = pak(0);
    nodes(5, 0x5A);
    // No ghost file exists yet, so the store has to create one at full size, even for a single
    // ghost.
    ASSERT_EQ(store(0, 12, 1, 2500, 5), 0);
    ASSERT_TRUE(p.files[0].has_value());
    const std::vector<uint8_t>& b = p.files[0]->bytes;
    ASSERT_EQ(b.size(), file_size);
    EXPECT_EQ(b[4], 12);
    EXPECT_EQ(b[5], 1);
    EXPECT_EQ(be16(b, 6), 0x100);
    // The free entries all point to the end of the one used slot: 0x100 + 0x1100 = 0x1200.
    for (size_t i = 1; i <= 6; ++i) {
        EXPECT_EQ(b[4 + 4 * i], 255);
        EXPECT_EQ(be16(b, 6 + 4 * i), 0x1200);
    }
    // The magic word and seven entries of four bytes take 4 + 28 = 32 bytes, which leaves 224 of
    // the 256 header bytes.
    EXPECT_EQ(std::count(b.begin() + 32, b.begin() + 0x100, 0), 224) << "spare header bytes are zeros";
    // Five nodes take 60 bytes after the slot's 8 bytes of fields; the rest of that slot and the
    // five unused slots must be zero.
    EXPECT_EQ(std::count(b.begin() + 0x100 + 8 + 60, b.end(), 0), long(file_size - 0x100 - 8 - 60));

    // Overwrites the node buffer with another pattern, so the comparison with seed 0x5A below
    // passes only if the load filled it.
    nodes(5, 0);
    ASSERT_EQ(load(0, 12, 1), 0);
    EXPECT_EQ(recomp::read_s16(rdram(), racer_out), 7);
    EXPECT_EQ(recomp::read_s16(rdram(), time_out), 2500);
    EXPECT_EQ(recomp::read_s16(rdram(), count_out), 5);
    for (uint32_t k = 0; k < 60; ++k) {
        ASSERT_EQ(recomp::read_u8(rdram(), nodes_at + k), static_cast<uint8_t>(k ^ 0x5A)) << k;
    }
}

TEST_F(PakFilesTest, StoringReplacesOnlyABetterTime) {
    struct Case {
        const char* name;
        std::vector<Ghost> stored;
        int16_t time;
        int32_t status;
        bool written;
    };
    // A lower time is better and a tie counts as better, so 3000 replaces 3000 but not 2999. Being
    // slower is no error: the status is 0 and nothing is written. A full file refuses a new pair
    // of level and vehicle with 6.
    const Case cases[] = {
        {"slower than the stored 2999", {{4, 0, 3, 2999}}, 3000, 0, false},
        {"as fast as the stored 3000", {{4, 0, 3, 3000}}, 3000, 0, true},
        {"a new level", {{4, 1}, {5, 0}}, 3000, 0, true},
        {"a seventh ghost", {{1, 0}, {2, 0}, {3, 0}, {5, 0}, {6, 0}, {7, 0}}, 3000, 6, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the call log, so writes() counts this case alone.
        fake_.clear();
        fake_.paks = {};
        PakFake::File& file = ghost_pak(c.stored);
        const std::vector<uint8_t> before = file.bytes;
        nodes(4, 0x33);
        EXPECT_EQ(store(0, 4, 0, c.time), c.status);
        EXPECT_EQ(writes(), c.written ? 1u : 0u);
        if (!c.written) {
            EXPECT_EQ(file.bytes, before);
            continue;
        }
        EXPECT_EQ(be32(file.bytes, 0), magic_ghosts);
        ASSERT_EQ(call<int32_t>(func_800756D4, 0, out_at, out_at + 8, out_at + 16, out_at + 24), 0);
        size_t k = 0;
        // Finds the slot the ghost should be in: that of the same level and vehicle, or else the
        // first one after the stored ghosts. For {4, 1}, {5, 0} no pair matches 4 and 0, so k ends
        // at 2 and the slot is at 0x2300.
        while (k < c.stored.size() && (c.stored[k].level != 4 || c.stored[k].vehicle != 0)) {
            ++k;
        }
        EXPECT_EQ(recomp::read_u8(rdram(), out_at + uint32_t(k)), 4);
        EXPECT_EQ(recomp::read_s16(rdram(), out_at + 24 + 2 * uint32_t(k)), c.time);
        // The other ghosts must keep their places in the list, whether the new one replaced a slot
        // or was added at the end.
        for (size_t i = 0; i < c.stored.size(); ++i) {
            if (i != k) {
                EXPECT_EQ(recomp::read_u8(rdram(), out_at + uint32_t(i)), c.stored[i].level) << "kept " << i;
            }
        }
        const size_t at = 0x100 + slot_size * k;
        // Four nodes take 48 bytes after the 8 bytes of fields, so the zeros must begin at byte 56
        // of the slot.
        EXPECT_EQ(std::count(file.bytes.begin() + long(at + 8 + 48), file.bytes.begin() + long(at + slot_size), 0),
                  long(slot_size - 8 - 48))
            << "the slot's tail is zeros";
    }
}

TEST_F(PakFilesTest, ErasingMovesTheLaterGhostsDown) {
    PakFake::File& file = ghost_pak({{1, 0}, {2, 1}, {3, 2}});
    // A copy of the whole third slot, from 0x2300 to 0x3400. It has to be taken before the erase,
    // which changes the file under the reference.
    const std::vector<uint8_t> third(file.bytes.begin() + 0x2300, file.bytes.begin() + 0x3400);
    // The ghost is named by its place in the directory, not by level and vehicle: index 1 is {2,
    // 1}.
    ASSERT_EQ(call<int32_t>(func_800753D8, 0, 1), 0);
    const std::vector<uint8_t>& b = file.bytes;
    EXPECT_EQ(b[4], 1);
    EXPECT_EQ(b[8], 3);
    EXPECT_EQ(b[9], 2);
    // The third ghost keeps its level and vehicle but takes over the second slot's offset, so the
    // slots stay without a gap. A directory with a gap would be refused as damaged.
    EXPECT_EQ(be16(b, 10), 0x1200);
    for (size_t i = 2; i <= 6; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(b[4 + 4 * i], 255);
        EXPECT_EQ(be16(b, 6 + 4 * i), 0x2300);
    }
    EXPECT_EQ(std::vector<uint8_t>(b.begin() + 0x1200, b.begin() + 0x2300), third);
    // The slot that the move left behind must be cleared, not kept as a second copy of the third
    // ghost.
    EXPECT_EQ(std::count(b.begin() + 0x2300, b.end(), 0), long(file_size - 0x2300));
}

TEST_F(PakFilesTest, LoadingReportsWhatThePakHolds) {
    struct Case {
        const char* name;
        std::vector<Ghost> stored;
        bool file;
        int32_t free_bytes;
        int32_t status;
    };
    const std::vector<Ghost> six = {{1, 0}, {2, 0}, {3, 0}, {5, 0}, {6, 0}, {7, 0}};
    // The status tells what a later store could do: 8 means there is a slot left, 6 that all six
    // are used, 5 that a new file would fit and 4 that it would not. The limit is exact: 0x66FF
    // free bytes are one short of the file size.
    const Case cases[] = {
        {"absent with a free entry", {{1, 0}, {4, 1}}, true, 0, 8},
        {"absent with six stored", six, true, 0, 6},
        {"no ghost file, no room", {}, false, 0x66FF, 4},
        {"no ghost file, room", {}, false, 0x6700, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake_.clear();
        fake_.paks = {};
        pak(0, c.free_bytes);
        if (c.file) {
            ghost_pak(c.stored);
        }
        EXPECT_EQ(load(0, 4, 0), c.status);
    }
    fake_.paks = {};
    pak(0, 0x7000);
    // Uses up all sixteen file entries while 0x7000 bytes stay free, more than the 0x6700 a ghost
    // file needs, so only the missing entry can explain the status.
    for (size_t i = 0; i < 16; ++i) {
        fake_.add_file(0, i, "OTHER", "A", std::vector<uint8_t>(256, 0));
    }
    EXPECT_EQ(load(0, 4, 0), 4) << "no free file entry";

    fake_.clear();
    fake_.paks = {};
    ghost_pak({{1, 0}, {4, 0, 3, 777}});
    // A marker value that must survive, because a load without a racer address may not write
    // results.
    recomp::write_s16(rdram(), racer_out, 55);
    EXPECT_EQ(load(0, 4, 0, false), 0);
    EXPECT_EQ(recomp::read_s16(rdram(), racer_out), 55) << "only asked whether it exists";
    EXPECT_EQ(fake_.count(Call::ReadWriteFile), 1u) << "the header only";
    // The ghost calls return the bare status, unlike the save and extension calls, which combine
    // it with the port.
    EXPECT_EQ(load(3, 4, 0), 1) << "no pak";
}

TEST_F(PakFilesTest, DamagedGhostFilesAreRefused) {
    struct Case {
        const char* name;
        size_t at;
        uint32_t value;
        bool sixteen;
    };
    // Offsets below 0x100 hit the directory, the others hit the second slot at 0x1200. A count of
    // 361 is one node too many, and 0xFFFF reads as -1. Byte 20 is node byte 12, which was 4 * 31
    // + 12 = 136; setting it to 1 breaks the sum.
    const Case cases[] = {
        {"entry offset past the file", 6 + 4 * 6, 0x7F00, true}, {"a used entry after a free one", 4 + 4 * 3, 9, false},
        {"a gap between slots", 6 + 4 * 1, 0x1300, true},        {"a count of 361", 0x1200 + 6, 361, true},
        {"a negative count", 0x1200 + 6, 0xFFFF, true},          {"a checksum that fails", 0x1200 + 20, 0x01, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake_.clear();
        fake_.paks = {};
        PakFake::File& file = ghost_pak({{1, 0}, {4, 0}});
        if (c.sixteen) {
            put16(file.bytes, c.at, c.value);
        } else {
            file.bytes[c.at] = static_cast<uint8_t>(c.value);
        }
        // Taken after the damage, since a refused call must keep the file as it was found and not
        // repair it.
        const std::vector<uint8_t> before = file.bytes;
        nodes(4, 0x11);
        EXPECT_EQ(load(0, 4, 0), 9);
        EXPECT_EQ(recomp::read_u8(rdram(), nodes_at), 0x11) << "nothing copied";
        EXPECT_EQ(call<int32_t>(func_800756D4, 0, out_at, out_at + 8, out_at + 16, out_at + 24), 9);
        // A damaged directory stops each call, as no slot can be located. Damage inside a slot
        // stops only loading and listing, which check the nodes; a store to a new slot and the
        // erase of another ghost still work.
        const bool directory = c.at < 0x100;
        EXPECT_EQ(store(0, 9, 0, 100), directory ? 9 : 0);
        EXPECT_EQ(call<int32_t>(func_800753D8, 0, 0), directory ? 9 : 0);
        if (directory) {
            EXPECT_EQ(file.bytes, before) << "nothing written";
        }
    }
}

TEST_F(PakFilesTest, ListingStopsAtADamagedGhost) {
    PakFake::File& file = ghost_pak({{1, 2, 4, 900}, {4, 0}, {6, 1}});
    // Flips the lowest bit of a node byte in the second slot, so its sum is off by one while the
    // directory stays valid.
    file.bytes[0x1200 + 9] ^= 1;
    EXPECT_EQ(call<int32_t>(func_800756D4, 0, out_at, out_at + 8, out_at + 16, out_at + 24), 9);
    EXPECT_EQ(recomp::read_u8(rdram(), out_at), 1);
    EXPECT_EQ(recomp::read_u8(rdram(), out_at + 8), 2);
    EXPECT_EQ(recomp::read_u8(rdram(), out_at + 16), 4);
    EXPECT_EQ(recomp::read_s16(rdram(), out_at + 24), 900);
    // The intact third ghost is left out too: from the damaged one on, the entries read as empty,
    // with level 255 and time 0.
    for (uint32_t i = 1; i < 6; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(recomp::read_u8(rdram(), out_at + i), 255);
        EXPECT_EQ(recomp::read_s16(rdram(), out_at + 24 + 2 * i), 0);
    }
}

TEST_F(PakFilesTest, AFailedReadInAStoreWritesNothing) {
    PakFake::File& file = ghost_pak({{1, 0}});
    const std::vector<uint8_t> before = file.bytes;
    // The store has to read the existing file before it can change it. The SDK's error 3 on that
    // read comes back as status 2, and no write may follow.
    fake_.script(Call::ReadWriteFile, {3});
    EXPECT_EQ(store(0, 4, 0, 100), 2);
    EXPECT_EQ(file.bytes, before);
    EXPECT_EQ(store(0, 4, 0, 100, 361), 9) << "more nodes than a buffer holds";
    EXPECT_EQ(file.bytes, before);
}

// The same fixture without a memory pool, so calls that need a working block cannot get one.
class PakFilesWithoutPool : public PakFilesTest {
protected:
    PakFilesWithoutPool() : PakFilesTest(false) {}
};

TEST_F(PakFilesWithoutPool, NothingIsWrittenWithoutAWorkingBlock) {
    PakFake::File& file = ghost_pak({{1, 0}});
    const std::vector<uint8_t> before = file.bytes;
    EXPECT_EQ(store(0, 4, 0, 100), 9);
    EXPECT_EQ(call<int32_t>(func_800753D8, 0, 0), 9);
    EXPECT_EQ(file.bytes, before);
    EXPECT_EQ(call<int32_t>(write_game_data_to_controller_pak, 0, record_at), with_port(9, 0));
    // The one file is the ghost file that was there before: the failed save must not leave an
    // empty file behind.
    EXPECT_EQ(std::count_if(fake_.paks[0].files.begin(), fake_.paks[0].files.end(),
                            [](const auto& f) { return f.has_value(); }),
              1);
}

// Controller-pak files as the game reads them, from seeds (a saved game, saved times, a
// ghost file) and deterministic mutations of them, each put on the pak as all three
// kinds. Reading, loading and listing stay inside their buffers (the sanitizers watch)
// and never write to the pak: a damaged file is refused and kept as it was.
TEST_F(PakFilesTest, DamagedFilesOfEveryKindAreReadWithoutWriting) {
    pak(1);
    write_record(SettingsBuilder(levels_, worlds_).progress(1, 3).u16(st::boss_results, 5));
    ASSERT_EQ(call<int32_t>(write_game_data_to_controller_pak, 1, record_at), 0);
    ASSERT_EQ(call<int32_t>(write_time_data_to_controller_pak, 1, record_at), 0);
    const auto& written = fake_.paks[1].files;
    ASSERT_TRUE(written[0] && written[1]);
    const auto text_of = [](const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); };
    // The contents are copied into strings here, because feed empties fake_.paks and with it the
    // files that written refers to. Strings built from a range keep their zero bytes.
    const std::vector<std::string> seeds = {text_of(written[0]->bytes), text_of(written[1]->bytes),
                                            text_of(ghost_file({{1, 0}, {4, 0, 3, 900, 6}}))};
    // Statuses are not checked, since a mutation may leave a file valid. What must hold for each
    // input is that no write call was made and that all three files still have their bytes.
    const auto feed = [&](const std::string& input) {
        if (HasFailure()) {
            return; // the first failure is enough
        }
        const std::vector<uint8_t> bytes(input.begin(), input.end());
        fake_.clear();
        fake_.paks = {};
        pak(0);
        const PakFake::File& game = fake_.add_file(0, 1, save_name, "A", bytes);
        const PakFake::File& times = fake_.add_file(0, 2, time_name, "A", bytes);
        const PakFake::File& ghosts = fake_.add_file(0, 5, ghost_name, ghost_extension, bytes);
        SettingsBuilder(levels_, worlds_).write(rdram(), other_record_at);
        text(ext_at, "A");
        (void)call<int32_t>(read_game_data_from_controller_pak, 0, ext_at, other_record_at);
        text(ext_at, "A");
        (void)call<int32_t>(read_time_data_from_controller_pak, 0, ext_at, other_record_at);
        // The first two pairs are in the ghost seed; the third is not, so the search for an absent
        // ghost runs as well.
        for (const auto& [level, vehicle] : {std::pair{1, 0}, std::pair{4, 0}, std::pair{9, 2}}) {
            (void)load(0, level, vehicle);
        }
        (void)call<int32_t>(func_800756D4, 0, out_at, out_at + 8, out_at + 16, out_at + 24);
        EXPECT_EQ(writes(), 0u);
        EXPECT_EQ(game.bytes, bytes);
        EXPECT_EQ(times.bytes, bytes);
        EXPECT_EQ(ghosts.bytes, bytes);
    };
    // The first character is a zero byte, so the length must be passed explicitly: a view made
    // from the pointer alone would be empty. The minus one drops the terminator.
    static const char alphabet[] = "\x00\x01\x02\x04\x06\x11\x12\x47\x48\x53\x54\x7F\x80\xFF";
    // The fixed seed makes the run repeat the same inputs, so a failure can be reproduced.
    test_support::run_text_mutations({.seeds = seeds,
                                      .alphabet = std::string_view(alphabet, sizeof(alphabet) - 1),
                                      .rng_seed = 4129,
                                      .rounds = 600,
                                      .random_blocks = 40,
                                      .random_length = 512},
                                     feed);
}

} // namespace
