// What the game keeps of the console SDK's controller-pak file system: reformatting
// a card, the byte and identity checksums, the page checksum, and the page-table
// chains of freeing a file and claiming pages for a new one. The card is reached
// only through the card-access slots; in this system they report that no pak is
// present, so these routines return that failure at their first card access.
//
// A page table is 128 big-endian 16-bit entries: the next page of a file as
// bank << 8 | page, 1 for a file's last page, 3 for a free page.
#include <algorithm>
#include <cstdint>

#include "recomp/abi.h"
#include "recomp/memory.h"
#include "recompiled_funcs.h"
#include "recompiled_funcs/controller_pak.h"
#include "zaduzudavov/controller_shims.h"

using recomp::arg;
using recomp::call;
using recomp::read_s32;
using recomp::read_u16;
using recomp::read_u32;
using recomp::read_u8;
using recomp::set_result;
using recomp::stack_arg;
using recomp::write_s32;
using recomp::write_u16;
using recomp::write_u32;
using recomp::write_u8;

namespace {

// File-system record fields.
constexpr uint32_t pfs_status = 0x00;
constexpr uint32_t pfs_queue = 0x04;
constexpr uint32_t pfs_channel = 0x08;
constexpr uint32_t pfs_dir_size = 0x50;
constexpr uint32_t pfs_page_table = 0x54;
constexpr uint32_t pfs_mirror_table = 0x58;
constexpr uint32_t pfs_directory = 0x5C;
constexpr uint32_t pfs_first_data_page = 0x60;
constexpr uint32_t pfs_banks = 0x64;
constexpr uint32_t pfs_active_bank = 0x65;

constexpr int32_t pfs_initialised = 1;
constexpr uint32_t block_size = 32;
constexpr uint32_t blocks_per_page = 8;
constexpr uint32_t page_table_size = 256;
constexpr uint32_t pages_per_bank = 128;
constexpr uint16_t page_end = 1;
constexpr uint16_t page_free = 3;
constexpr int32_t error_inconsistent = 3;
constexpr uint32_t id_words = 14;

uint16_t entry(const uint8_t* rdram, uint32_t table, uint32_t page) { return read_u16(rdram, table + 2 * page); }
void set_entry(uint8_t* rdram, uint32_t table, uint32_t page, uint16_t value) {
    write_u16(rdram, table + 2 * page, value);
}

int32_t select_bank(uint8_t* rdram, recomp_context* ctx, uint32_t pfs, uint8_t bank) {
    write_u8(rdram, pfs + pfs_active_bank, bank);
    return call<int32_t>(game::external::pfs_select_bank, rdram, ctx, pfs);
}

int32_t write_block(uint8_t* rdram, recomp_context* ctx, uint32_t pfs, uint32_t block, uint32_t buffer) {
    return call<int32_t>(game::external::cont_ram_write, rdram, ctx, read_u32(rdram, pfs + pfs_queue),
                         read_s32(rdram, pfs + pfs_channel), static_cast<uint16_t>(block), buffer, uint8_t{0});
}

// Writes a 256-byte page table at first_block (8 blocks).
int32_t write_table(uint8_t* rdram, recomp_context* ctx, uint32_t pfs, uint32_t first_block, uint32_t table) {
    for (uint32_t k = 0; k < blocks_per_page; ++k) {
        if (const int32_t ret = write_block(rdram, ctx, pfs, first_block + k, table + block_size * k); ret != 0) {
            return ret;
        }
    }
    return 0;
}

} // namespace

namespace game::external {

recomp_func_ptr si_get_access = __osSiGetAccess_recomp;
recomp_func_ptr si_rel_access = __osSiRelAccess_recomp;
recomp_func_ptr pfs_get_status = __osPfsGetStatus_recomp;
recomp_func_ptr pfs_get_id = __osGetId_recomp;
recomp_func_ptr pfs_select_bank = __osPfsSelectBank_recomp;
recomp_func_ptr cont_ram_read = __osContRamRead_recomp;
recomp_func_ptr cont_ram_write = __osContRamWrite_recomp;

} // namespace game::external

// Writes an empty file system to the card: a cleared directory, and each bank's page
// table (and its mirror) with every data page free. 0, or the card's error code.
RECOMP_FUNC void osPfsReFormat(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("osPfsReFormat", game::vram::osPfsReFormat);
    const uint32_t pfs = arg<uint32_t>(ctx, 0);
    const uint32_t queue = arg<uint32_t>(ctx, 1);
    const int32_t channel = arg<int32_t>(ctx, 2);

    call(game::external::si_get_access, rdram, ctx);
    const int32_t status = call<int32_t>(game::external::pfs_get_status, rdram, ctx, queue, channel);
    if (status != 0) {
        call(game::external::si_rel_access, rdram, ctx);
        set_result(ctx, status);
        return;
    }
    write_s32(rdram, pfs + pfs_status, read_s32(rdram, pfs + pfs_status) ^ pfs_initialised);
    write_u32(rdram, pfs + pfs_queue, queue);
    write_s32(rdram, pfs + pfs_channel, channel);
    call(game::external::si_rel_access, rdram, ctx);

    if (const int32_t ret = call<int32_t>(game::external::pfs_get_id, rdram, ctx, pfs); ret != 0) {
        set_result(ctx, ret);
        return;
    }
    if (read_u8(rdram, pfs + pfs_active_bank) != 0) {
        if (const int32_t ret = select_bank(rdram, ctx, pfs, 0); ret != 0) {
            set_result(ctx, ret);
            return;
        }
    }

    const recomp::StackFrame frame(ctx, block_size + page_table_size);
    const uint32_t zero_block = frame.address(0);
    const uint32_t table = frame.address(block_size);
    for (uint32_t i = 0; i < block_size; ++i) {
        write_u8(rdram, zero_block + i, 0);
    }
    const int32_t dir_size = read_s32(rdram, pfs + pfs_dir_size);
    const uint32_t directory = read_u32(rdram, pfs + pfs_directory);
    for (int32_t j = 0; j < dir_size; ++j) {
        if (const int32_t ret = write_block(rdram, ctx, pfs, directory + static_cast<uint32_t>(j), zero_block);
            ret != 0) {
            set_result(ctx, ret);
            return;
        }
    }

    const int32_t first_data_page = read_s32(rdram, pfs + pfs_first_data_page);
    const uint32_t page_table = read_u32(rdram, pfs + pfs_page_table);
    const uint32_t mirror = read_u32(rdram, pfs + pfs_mirror_table);
    // Bank 0's table is written whatever the bank count says.
    const uint32_t banks = std::max<uint32_t>(read_u8(rdram, pfs + pfs_banks), 1);
    for (uint32_t bank = 0; bank < banks; ++bank) {
        // Bank 0 starts with the system area; the checksum covers the data pages.
        const uint32_t first = bank == 0 ? static_cast<uint32_t>(first_data_page) : 1;
        for (uint32_t page = 0; page < pages_per_bank; ++page) {
            set_entry(rdram, table, page, page < first ? 0 : page_free);
        }
        const bool covered = first < pages_per_bank;
        const uint16_t sum = covered ? call<uint16_t>(__osSumcalc, rdram, ctx, table + 2 * first,
                                                      static_cast<int32_t>(2 * (pages_per_bank - first)))
                                     : 0;
        set_entry(rdram, table, 0, sum);
        for (const uint32_t base : {page_table, mirror}) {
            if (const int32_t ret = write_table(rdram, ctx, pfs, base + blocks_per_page * bank, table); ret != 0) {
                set_result(ctx, ret);
                return;
            }
        }
    }
    set_result(ctx, 0);
}

// Frees the chain of a file from its start page within one bank, adding each freed
// page's checksum to the accumulator; the last page visited goes to the entry at
// slot 5. 0, 3 for a table that does not hold a valid chain, or the card's error.
RECOMP_FUNC void __osPfsReleasePages(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("__osPfsReleasePages", game::vram::__osPfsReleasePages);
    const uint32_t pfs = arg<uint32_t>(ctx, 0);
    const uint32_t table = arg<uint32_t>(ctx, 1);
    const uint8_t start = arg<uint8_t>(ctx, 2);
    const uint32_t sum = arg<uint32_t>(ctx, 3);
    const uint8_t bank = stack_arg<uint8_t>(rdram, ctx, 4);
    const uint32_t last_page = stack_arg<uint32_t>(rdram, ctx, 5);
    const int32_t free_start = stack_arg<int32_t>(rdram, ctx, 6);

    const auto first_data_page = static_cast<uint32_t>(read_s32(rdram, pfs + pfs_first_data_page));
    uint16_t next = entry(rdram, table, start);
    const uint32_t deciding_bank = next == page_end ? bank : static_cast<uint32_t>(next >> 8);
    const uint32_t lowest = deciding_bank > 0 ? 1 : first_data_page;
    if ((next & 0xFF) < lowest && next != page_end) {
        set_result(ctx, error_inconsistent);
        return;
    }
    write_u16(rdram, last_page, next);
    if (free_start == 1) {
        set_entry(rdram, table, start, page_free);
    }
    if (const int32_t ret = call<int32_t>(__osBlockSum, rdram, ctx, pfs, start, sum, bank); ret != 0) {
        set_result(ctx, ret);
        return;
    }
    if (next == page_end) {
        set_result(ctx, 0);
        return;
    }
    // A chain within one bank visits each page at most once; more steps than pages
    // means the table loops, which a valid card never holds.
    uint32_t steps = 0;
    while (next >= first_data_page) {
        if (++steps > pages_per_bank) {
            set_result(ctx, error_inconsistent);
            return;
        }
        const uint8_t page = static_cast<uint8_t>(next & 0xFF);
        next = entry(rdram, table, page);
        set_entry(rdram, table, page, page_free);
        if (const int32_t ret = call<int32_t>(__osBlockSum, rdram, ctx, pfs, page, sum, bank); ret != 0) {
            set_result(ctx, ret);
            return;
        }
        if ((next >> 8) != bank) {
            break;
        }
    }
    write_u16(rdram, last_page, next);
    set_result(ctx, 0);
}

// Adds the byte sums of a page's 8 blocks (of the given bank) to the 16-bit
// accumulator. 0, or the card's error.
RECOMP_FUNC void __osBlockSum(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("__osBlockSum", game::vram::__osBlockSum);
    const uint32_t pfs = arg<uint32_t>(ctx, 0);
    const uint8_t page = arg<uint8_t>(ctx, 1);
    const uint32_t sum = arg<uint32_t>(ctx, 2);
    const uint8_t bank = arg<uint8_t>(ctx, 3);

    if (const int32_t ret = select_bank(rdram, ctx, pfs, bank); ret != 0) {
        set_result(ctx, ret);
        return;
    }
    const recomp::StackFrame frame(ctx, block_size);
    const uint32_t buffer = frame.address();
    for (uint32_t i = 0; i < blocks_per_page; ++i) {
        const int32_t ret = call<int32_t>(game::external::cont_ram_read, rdram, ctx, read_u32(rdram, pfs + pfs_queue),
                                          read_s32(rdram, pfs + pfs_channel),
                                          static_cast<uint16_t>(page * blocks_per_page + i), buffer);
        if (ret != 0) {
            (void)select_bank(rdram, ctx, pfs, 0);
            set_result(ctx, ret);
            return;
        }
        const uint16_t block_sum = call<uint16_t>(__osSumcalc, rdram, ctx, buffer, static_cast<int32_t>(block_size));
        write_u16(rdram, sum, static_cast<uint16_t>(read_u16(rdram, sum) + block_sum));
    }
    set_result(ctx, select_bank(rdram, ctx, pfs, 0));
}

// Claims up to the wanted number of free pages of one bank for a new file, chaining
// them and clearing each. Stores the first page (-1 when the bank has none free),
// the number claimed, and the last page: 0 when the chain ends here, else the page
// the chain continues from in another bank. 0, or the card's error.
RECOMP_FUNC void __osPfsDeclearPage(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("__osPfsDeclearPage", game::vram::__osPfsDeclearPage);
    const uint32_t pfs = arg<uint32_t>(ctx, 0);
    const uint32_t table = arg<uint32_t>(ctx, 1);
    const int32_t wanted = arg<int32_t>(ctx, 2);
    const uint32_t first_page = arg<uint32_t>(ctx, 3);
    const uint8_t bank = stack_arg<uint8_t>(rdram, ctx, 4);
    const uint32_t claimed = stack_arg<uint32_t>(rdram, ctx, 5);
    const uint32_t last_page = stack_arg<uint32_t>(rdram, ctx, 6);

    const uint32_t lowest = bank > 0 ? 1 : static_cast<uint32_t>(read_s32(rdram, pfs + pfs_first_data_page));
    uint32_t found = lowest;
    while (found < pages_per_bank && entry(rdram, table, found) != page_free) {
        ++found;
    }
    if (found >= pages_per_bank) {
        write_s32(rdram, first_page, -1);
        set_result(ctx, 0);
        return;
    }

    const recomp::StackFrame frame(ctx, block_size);
    const uint32_t zero_block = frame.address();
    for (uint32_t i = 0; i < block_size; ++i) {
        write_u8(rdram, zero_block + i, 0);
    }
    write_s32(rdram, claimed, 1);
    uint32_t previous = found;
    uint32_t index = found + 1;
    for (; read_s32(rdram, claimed) < wanted && index < pages_per_bank; ++index) {
        if (entry(rdram, table, index) != page_free) {
            continue;
        }
        set_entry(rdram, table, previous, static_cast<uint16_t>((bank << 8) | index));
        if (const int32_t ret =
                call<int32_t>(static_0_800D1C88, rdram, ctx, pfs, static_cast<uint8_t>(previous), zero_block, bank);
            ret != 0) {
            set_result(ctx, ret);
            return;
        }
        previous = index;
        write_s32(rdram, claimed, read_s32(rdram, claimed) + 1);
    }
    write_s32(rdram, first_page, static_cast<int32_t>(found));
    if (index >= pages_per_bank && read_s32(rdram, claimed) < wanted) {
        write_s32(rdram, last_page, static_cast<int32_t>(previous));
        set_result(ctx, 0);
        return;
    }
    set_entry(rdram, table, previous, page_end);
    const int32_t ret =
        call<int32_t>(static_0_800D1C88, rdram, ctx, pfs, static_cast<uint8_t>(previous), zero_block, bank);
    write_s32(rdram, last_page, 0);
    set_result(ctx, ret);
}

// Writes the 32-byte block buffer over each of a page's 8 blocks. 0, or the card's
// error.
RECOMP_FUNC void static_0_800D1C88(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("static_0_800D1C88", game::vram::static_0_800D1C88);
    const uint32_t pfs = arg<uint32_t>(ctx, 0);
    const uint8_t page = arg<uint8_t>(ctx, 1);
    const uint32_t buffer = arg<uint32_t>(ctx, 2);
    const uint8_t bank = arg<uint8_t>(ctx, 3);

    if (const int32_t ret = select_bank(rdram, ctx, pfs, bank); ret != 0) {
        set_result(ctx, ret);
        return;
    }
    int32_t failure = 0;
    for (uint32_t i = 0; i < blocks_per_page && failure == 0; ++i) {
        failure = write_block(rdram, ctx, pfs, page * blocks_per_page + i, buffer);
    }
    const int32_t selected = select_bank(rdram, ctx, pfs, 0);
    set_result(ctx, failure != 0 ? failure : selected);
}

// The byte sum of a1 bytes from a0, as its low 16 bits.
RECOMP_FUNC void __osSumcalc(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("__osSumcalc", game::vram::__osSumcalc);
    const uint32_t bytes = arg<uint32_t>(ctx, 0);
    const int32_t length = arg<int32_t>(ctx, 1);
    uint32_t sum = 0;
    for (int32_t i = 0; i < length; ++i) {
        sum += read_u8(rdram, bytes + static_cast<uint32_t>(i));
    }
    set_result(ctx, static_cast<uint16_t>(sum));
}

// The identity block's checksums: the 16-bit sum of its first 14 big-endian words
// and the sum of their complements. v0 = 0.
RECOMP_FUNC void __osIdCheckSum(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("__osIdCheckSum", game::vram::__osIdCheckSum);
    const uint32_t id = arg<uint32_t>(ctx, 0);
    const uint32_t sum = arg<uint32_t>(ctx, 1);
    const uint32_t complement_sum = arg<uint32_t>(ctx, 2);
    uint16_t words = 0;
    uint16_t complements = 0;
    for (uint32_t i = 0; i < id_words; ++i) {
        const uint16_t word = read_u16(rdram, id + 2 * i);
        words = static_cast<uint16_t>(words + word);
        complements = static_cast<uint16_t>(complements + static_cast<uint16_t>(~word));
    }
    write_u16(rdram, sum, words);
    write_u16(rdram, complement_sum, complements);
    set_result(ctx, 0);
}
