/*
 * Runs the Controller Pak routines on a record and page tables in RDRAM, with a fake card in host
 * memory standing behind the card-access slots. A test writes the record first and calls plug_card
 * when it needs the card; without that call the slots keep their own functions, which is how a
 * missing pak is tested. The routines then reach the fakes through the slots, and results are read
 * back from RDRAM, from the card's blocks and from its log of operations. The fakes share one
 * global card pointer, valid only between SetUp and TearDown.
 */
#include "recompiled_funcs/controller_pak.h"

#include <array>
#include <map>
#include <vector>

#include <gtest/gtest.h>

#include "recompiled_funcs.h"
#include "test_support/rdram_fixture.h"

namespace {

using recomp::read_u16;
using recomp::read_u32;
using recomp::write_u16;

constexpr uint32_t pfs = 0x80200000;
// A page table in RDRAM: 128 big-endian 16-bit entries, one per page of a bank.
constexpr uint32_t table = 0x80201000;
constexpr uint32_t outputs = 0x80202000; // first page, claimed, last page words

// A card in host memory behind the card-access slots: 32-byte blocks by bank and
// block number, with a log of the operations and an optional failing block write.
struct FakeCard {
    // Looking up a block that is not there creates it filled with zeros, so unwritten parts of the
    // card read as 0.
    std::map<std::pair<uint8_t, uint16_t>, std::array<uint8_t, 32>> blocks;
    uint8_t selected = 0;
    std::vector<std::string> log;
    // Counts down with each successful write, and the write that finds 0 fails: 3 lets three
    // through. The default of -1 only moves further from 0, so it never fails.
    int writes_before_failure = -1;
    int32_t status = 0;
};
// The slots hold plain function pointers with no room for an object, so the fakes reach the test's
// card through this global.
FakeCard* card = nullptr;

void fake_status(uint8_t*, recomp_context* ctx) { recomp::set_result(ctx, card->status); }
void fake_ok(uint8_t*, recomp_context* ctx) { recomp::set_result(ctx, 0); }
void fake_select(uint8_t* rdram, recomp_context* ctx) {
    // The bank comes from byte 0x65 of the record, so a routine must store it there before calling
    // select.
    card->selected = recomp::read_u8(rdram, recomp::arg<uint32_t>(ctx, 0) + 0x65);
    card->log.push_back("bank " + std::to_string(card->selected));
    recomp::set_result(ctx, 0);
}
void fake_read(uint8_t* rdram, recomp_context* ctx) {
    const auto block = recomp::arg<uint16_t>(ctx, 2);
    const auto buffer = recomp::arg<uint32_t>(ctx, 3);
    const auto& bytes = card->blocks[{card->selected, block}];
    recomp::copy_to_rdram(rdram, buffer, bytes.data(), bytes.size());
    recomp::set_result(ctx, 0);
}
// A failing write returns 4 before it changes a block or adds to the log, so the log holds
// successful writes only.
void fake_write(uint8_t* rdram, recomp_context* ctx) {
    if (card->writes_before_failure == 0) {
        recomp::set_result(ctx, 4);
        return;
    }
    --card->writes_before_failure;
    const auto block = recomp::arg<uint16_t>(ctx, 2);
    auto& bytes = card->blocks[{card->selected, block}];
    recomp::copy_from_rdram(rdram, recomp::arg<uint32_t>(ctx, 3), bytes.data(), bytes.size());
    card->log.push_back("write " + std::to_string(block));
    recomp::set_result(ctx, 0);
}

class ControllerPak : public test_support::RdramTest {
protected:
    void SetUp() override {
        card = &card_;
        // Only saves the slots; installing the fakes is left to plug_card so that a test can also
        // run without a card. TearDown restores in this same order.
        saved_ = {game::external::pfs_get_status, game::external::pfs_get_id, game::external::pfs_select_bank,
                  game::external::cont_ram_read, game::external::cont_ram_write};
    }
    void TearDown() override {
        game::external::pfs_get_status = saved_[0];
        game::external::pfs_get_id = saved_[1];
        game::external::pfs_select_bank = saved_[2];
        game::external::cont_ram_read = saved_[3];
        game::external::cont_ram_write = saved_[4];
        card = nullptr;
    }
    void plug_card() {
        game::external::pfs_get_status = fake_status;
        game::external::pfs_get_id = fake_ok;
        game::external::pfs_select_bank = fake_select;
        game::external::cont_ram_read = fake_read;
        game::external::cont_ram_write = fake_write;
    }
    // The record fields these routines read; the selected bank starts at 0.
    void write_record(int32_t first_data_page, uint8_t banks, uint32_t table_block, uint32_t mirror_block,
                      uint32_t directory_block, int32_t directory_size) {
        memory_.write_u32(pfs + 0x50, static_cast<uint32_t>(directory_size));
        memory_.write_u32(pfs + 0x54, table_block);
        memory_.write_u32(pfs + 0x58, mirror_block);
        memory_.write_u32(pfs + 0x5C, directory_block);
        memory_.write_u32(pfs + 0x60, static_cast<uint32_t>(first_data_page));
        recomp::write_u8(rdram(), pfs + 0x64, banks);
        // Matches the fake card, whose selected bank also starts at 0.
        recomp::write_u8(rdram(), pfs + 0x65, 0);
    }
    uint16_t table_entry(uint32_t page) { return read_u16(rdram(), table + 2 * page); }

    FakeCard card_;
    std::array<recomp_func_ptr, 5> saved_{};
};

} // namespace

TEST_F(ControllerPak, ChecksumsOfKnownBlocks) {
    std::vector<uint8_t> ff(256, 0xFF);
    memory_.write_bytes(0x80100000, ff.data(), ff.size());
    // 256 bytes of 0xFF add up to 65280, which is 0xFF00.
    EXPECT_EQ(call<uint32_t>(__osSumcalc, 0x80100000u, 256), 0xFF00u);
    EXPECT_EQ(call<uint32_t>(__osSumcalc, 0x80100000u, 0), 0u);

    const std::vector<uint8_t> zeros(28, 0);
    memory_.write_bytes(0x80110000, zeros.data(), zeros.size());
    EXPECT_EQ(call<int32_t>(__osIdCheckSum, 0x80110000u, 0x80120000u, 0x80120002u), 0);
    EXPECT_EQ(read_u16(rdram(), 0x80120000), 0u);
    // The 28 bytes are summed as 14 halfwords. Their complements are 0xFFFF each, and 14 * 0xFFFF
    // is 0xDFFF2, of which the low 16 bits are kept.
    EXPECT_EQ(read_u16(rdram(), 0x80120002), 0xFFF2u);

    // Words, not bytes: 0x0102 + 0x0304 and their complements.
    const std::vector<uint8_t> id{1, 2, 3, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    memory_.write_bytes(0x80110000, id.data(), id.size());
    EXPECT_EQ(call<int32_t>(__osIdCheckSum, 0x80110000u, 0x80120000u, 0x80120002u), 0);
    EXPECT_EQ(read_u16(rdram(), 0x80120000), 0x0406u);
    // Complementing each halfword takes the plain sum away from the all-zero result: 0xFFF2 -
    // 0x0406 = 0xFBEC.
    EXPECT_EQ(read_u16(rdram(), 0x80120002), static_cast<uint16_t>(14 * 0xFFFF - 0x0406));
}

TEST_F(ControllerPak, WithoutAPakEveryCardRoutineFailsWithoutTouchingTheRecord) {
    write_record(5, 1, 1, 9, 17, 2);
    // A marker in the record's first word; it must survive, as a failed format may not leave the
    // record half filled in.
    memory_.write_u32(pfs, 0x5A5A5A5A);
    EXPECT_EQ(call<int32_t>(osPfsReFormat, pfs, 0x80300000u, 0), 1);
    EXPECT_EQ(memory_.read_u32(pfs), 0x5A5A5A5Au);
    EXPECT_EQ(memory_.read_u32(pfs + 4), 0u);
    EXPECT_EQ(call<int32_t>(__osBlockSum, pfs, uint8_t{5}, 0x80120000u, uint8_t{0}), 1);
    EXPECT_EQ(call<int32_t>(static_0_800D1C88, pfs, uint8_t{5}, 0x80120000u, uint8_t{0}), 1);
}

TEST_F(ControllerPak, ReformatWritesEmptyTablesAndMirrors) {
    plug_card();
    // Two banks, with tables from block 1, mirrors from block 17 and a two-block directory from
    // block 33.
    write_record(5, 2, 1, 17, 33, 2);
    EXPECT_EQ(call<int32_t>(osPfsReFormat, pfs, 0x80300000u, 3), 0);
    EXPECT_EQ(memory_.read_u32(pfs) & 1, 1u);
    EXPECT_EQ(memory_.read_u32(pfs + 4), 0x80300000u);
    EXPECT_EQ(memory_.read_u32(pfs + 8), 3u);
    // Directory blocks, then bank 0's table and mirror, then bank 1's.
    std::vector<std::string> expected{"write 33", "write 34"};
    // A table is 256 bytes, or 8 blocks of 32, so bank 1's table and mirror start 8 blocks after
    // bank 0's, at 9 and 25.
    for (const uint32_t base : {1u, 17u, 9u, 25u}) {
        for (uint32_t k = 0; k < 8; ++k) {
            expected.push_back("write " + std::to_string(base + k));
        }
    }
    // The whole log is compared, so an added bank selection would fail this as well as a misplaced
    // write.
    EXPECT_EQ(card_.log, expected);
    // A block holds 16 entries with the high byte first. Page 127 is in the eighth block of its
    // table, at bytes 30 and 31.
    auto entry_of = [&](uint16_t first_block, uint32_t page) {
        const auto& b = card_.blocks[{0, static_cast<uint16_t>(first_block + page / 16)}];
        return static_cast<uint16_t>(b[(page % 16) * 2] << 8 | b[(page % 16) * 2 + 1]);
    };
    for (const uint16_t base : {uint16_t{1}, uint16_t{17}}) {
        SCOPED_TRACE(base);
        // Entry 0 holds the table's checksum. A free entry is 0x0003, so each of the 123 free
        // pages adds 3, giving 369.
        EXPECT_EQ(entry_of(base, 0), static_cast<uint16_t>(123 * 3)); // pages 5..127 free, byte sum
        EXPECT_EQ(entry_of(base, 4), 0u);
        EXPECT_EQ(entry_of(base, 5), 3u);
        EXPECT_EQ(entry_of(base, 127), 3u);
        // In bank 1 the free pages begin at 1 instead of 5, so 127 entries add up to 381.
        EXPECT_EQ(entry_of(static_cast<uint16_t>(base + 8), 0), static_cast<uint16_t>(127 * 3));
        EXPECT_EQ(entry_of(static_cast<uint16_t>(base + 8), 1), 3u);
    }

    card_.log.clear();
    card_.writes_before_failure = 3;
    EXPECT_EQ(call<int32_t>(osPfsReFormat, pfs, 0x80300000u, 3), 4);
    // The two directory blocks and the first table block; the error from the fourth write is
    // passed back to the caller.
    EXPECT_EQ(card_.log.size(), 3u); // stops at the failed write
}

TEST_F(ControllerPak, DeclearPageChainsFreePages) {
    plug_card();
    write_record(5, 1, 1, 9, 17, 2);
    struct Case {
        const char* name;
        int32_t wanted;
        std::vector<std::pair<uint32_t, uint16_t>> free;
        int32_t first, claimed, last;
        std::vector<std::pair<uint32_t, uint16_t>> after;
    };
    // Value 3 marks a free page and 1 ends a chain. Asking for two of pages 7, 9 and 12 gives 7 ->
    // 9 -> 1 and leaves 12 free. Asking for four when only 7 and 9 are free claims two and reports
    // 9 as the last page, whose entry stays 3 for the caller to link onward. Page 2 is below the
    // first data page, 5, so it is skipped.
    const std::vector<Case> cases{
        {"three of three", 3, {{7, 3}, {9, 3}, {12, 3}}, 7, 3, 0, {{7, 9}, {9, 12}, {12, 1}}},
        {"two of three", 2, {{7, 3}, {9, 3}, {12, 3}}, 7, 2, 0, {{7, 9}, {9, 1}, {12, 3}}},
        {"runs out: continues elsewhere", 4, {{7, 3}, {9, 3}}, 7, 2, 9, {{7, 9}, {9, 3}}},
        {"system area is never claimed", 1, {{2, 3}, {6, 3}}, 6, 1, 0, {{2, 3}, {6, 1}}},
        {"nothing free", 1, {}, -1, 0, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::pair<uint32_t, uint16_t>> free(c.free.begin(), c.free.end());
        for (uint32_t page = 0; page < 128; ++page) {
            // Neither free nor an end mark, so only the pages a case lists can be claimed.
            write_u16(rdram(), table + 2 * page, 0x0202);
        }
        for (const auto& [page, value] : free) {
            write_u16(rdram(), table + 2 * page, value);
        }
        // Marker values, so that a result of -1 or 0 must really have been written.
        memory_.write_u32(outputs, 0x11111111);
        memory_.write_u32(outputs + 4, 0);
        memory_.write_u32(outputs + 8, 0x22222222);
        // The context is shared by all cases, so the stack pointer is set back to the top before
        // each call.
        ctx()->r29 = static_cast<gpr>(static_cast<int32_t>(test_support::test_stack_top));
        EXPECT_EQ(
            call<int32_t>(__osPfsDeclearPage, pfs, table, c.wanted, outputs, uint8_t{0}, outputs + 4, outputs + 8), 0);
        EXPECT_EQ(static_cast<int32_t>(memory_.read_u32(outputs)), c.first);
        // When no page is free only the first output, -1, is checked; the other two have no
        // expected value.
        if (c.first >= 0) {
            EXPECT_EQ(static_cast<int32_t>(memory_.read_u32(outputs + 4)), c.claimed);
            EXPECT_EQ(static_cast<int32_t>(memory_.read_u32(outputs + 8)), c.last);
        }
        for (const auto& [page, value] : c.after) {
            EXPECT_EQ(table_entry(page), value) << "page " << page;
        }
    }
}

TEST_F(ControllerPak, ReleasePagesFreesAChainAndSumsItsPages) {
    plug_card();
    write_record(5, 1, 1, 9, 17, 2);
    // Page 6 holds bytes summing to 10, page 8 to 20.
    card_.blocks[{0, 6 * 8}][0] = 10;
    // A page is 8 blocks, so page 6 starts at block 48 and page 8 ends with block 71. The values
    // sit in the first byte of one page and the last byte of the other, so a sum that misses
    // either edge comes out short.
    card_.blocks[{0, 8 * 8 + 7}][31] = 20;
    struct Case {
        const char* name;
        std::vector<std::pair<uint32_t, uint16_t>> chain;
        uint8_t start;
        int32_t flag;
        int32_t expected;
        uint16_t last;
        uint16_t sum;
        std::vector<std::pair<uint32_t, uint16_t>> after;
    };
    // The walk frees pages until an entry leaves this bank's data pages. End mark 1 and 0x0104,
    // page 4 of bank 1, are both returned as the last value with success; 2 points into the system
    // area and gives error 3. The flag decides whether the start page is freed too, but its bytes
    // are summed either way.
    const std::vector<Case> cases{
        {"two-page file", {{6, 8}, {8, 1}}, 6, 1, 0, 1, 30, {{6, 3}, {8, 3}}},
        {"start page kept without the flag", {{6, 8}, {8, 1}}, 6, 0, 0, 1, 30, {{6, 8}, {8, 3}}},
        {"single page", {{6, 1}}, 6, 1, 0, 1, 10, {{6, 3}}},
        {"next page in the system area", {{6, 2}}, 6, 1, 3, 0xAAAA, 0, {{6, 2}}},
        {"continues in bank 1", {{6, 8}, {8, 0x0104}}, 6, 1, 0, 0x0104, 30, {{6, 3}, {8, 3}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (uint32_t page = 0; page < 128; ++page) {
            write_u16(rdram(), table + 2 * page, 3);
        }
        for (const auto& [page, value] : c.chain) {
            write_u16(rdram(), table + 2 * page, value);
        }
        // The routine adds to this value, so a sum left by the previous case would carry over.
        write_u16(rdram(), outputs, 0);          // accumulator
        write_u16(rdram(), outputs + 4, 0xAAAA); // last page
        ctx()->r29 = static_cast<gpr>(static_cast<int32_t>(test_support::test_stack_top));
        const int32_t ret =
            call<int32_t>(__osPfsReleasePages, pfs, table, c.start, outputs, uint8_t{0}, outputs + 4, c.flag);
        EXPECT_EQ(ret, c.expected);
        // On an error the last page and the sum are not compared, so those fields of the refused
        // case have no effect.
        if (c.expected == 0) {
            EXPECT_EQ(read_u16(rdram(), outputs + 4), c.last);
            EXPECT_EQ(read_u16(rdram(), outputs), c.sum);
        }
        for (const auto& [page, value] : c.after) {
            EXPECT_EQ(table_entry(page), value) << "page " << page;
        }
    }
    EXPECT_EQ(card_.selected, 0u); // every page sum ends on bank 0

    // With data pages from 2, a free mark (3) reads as a page of the chain: a
    // table whose free page points at itself must not be walked for ever.
    write_record(2, 1, 1, 9, 17, 2);
    for (uint32_t page = 0; page < 128; ++page) {
        write_u16(rdram(), table + 2 * page, 3);
    }
    // Pages 6 and 8 point at each other. Once freed, their entries read 3, which now counts as
    // data page 3, whose own entry is also 3; the walk has to give up with error 3.
    write_u16(rdram(), table + 2 * 6, 8);
    write_u16(rdram(), table + 2 * 8, 6);
    ctx()->r29 = static_cast<gpr>(static_cast<int32_t>(test_support::test_stack_top));
    EXPECT_EQ(call<int32_t>(__osPfsReleasePages, pfs, table, uint8_t{6}, outputs, uint8_t{0}, outputs + 4, 1), 3);
}
