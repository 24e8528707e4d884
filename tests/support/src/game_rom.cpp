/*
 * Builds cartridge images with an asset area, starts the game's own memory pool and asset code,
 * and detects writes to pool memory that was not granted. GameRomBuilder collects sections by id,
 * lays them end to end behind a master offset table, and install passes the big-endian image to
 * the runtime. RefusedSection spoils one entry of that table in memory for as long as it lives.
 * PoolGuard fills free blocks with a pattern when constructed, and untouched scans for bytes that
 * no longer match it.
 */
#include "test_support/game_rom.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "recomp/abi.h"
#include "recomp/memory.h"
#include "recomp/rom.h"
#include "recompiled_funcs.h"
#include "test_support/deflate_support.h"
#include "test_support/rdram_fixture.h"
#include "zaduzudavov/threads.h"

namespace test_support {

namespace {

// Most significant byte first, whatever the host's order: 0x01020304 is appended as 01 02 03 04.
void append_u32(Bytes& out, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(static_cast<uint8_t>(value >> shift));
    }
}

} // namespace

GameRomBuilder& GameRomBuilder::section(uint32_t id, Bytes data) {
    sections_[id] = std::move(data);
    return *this;
}

// The table is built from the stored sizes, after any compression, because its offsets address the
// packed data. Entries follow each other without padding.
GameRomBuilder& GameRomBuilder::offset_table(uint32_t table_id, uint32_t data_id, const std::vector<Bytes>& entries,
                                             bool compressed) {
    Bytes data;
    std::vector<uint32_t> sizes;
    for (const Bytes& entry : entries) {
        const Bytes stored = compressed ? compressed_entry(entry) : entry;
        sizes.push_back(static_cast<uint32_t>(stored.size()));
        data.insert(data.end(), stored.begin(), stored.end());
    }
    section(table_id, offset_table_bytes(sizes));
    return section(data_id, std::move(data));
}

GameRomBuilder& GameRomBuilder::last_section(uint32_t id) {
    last_section_ = id;
    return *this;
}

// The early break relies on sections_ being iterated in ascending id order. An id with no section
// gets the offset of the next one present, so its length reads as zero: with 16 bytes in section 0
// and 8 in section 2, ids 0 to 3 start at 0, 16, 16 and 24.
uint32_t GameRomBuilder::section_rom(uint32_t id) const {
    uint32_t offset = 0;
    for (const auto& [n, data] : sections_) {
        if (n >= id) {
            break;
        }
        offset += static_cast<uint32_t>(data.size());
    }
    return area_rom + offset;
}

RomBuilder GameRomBuilder::build() const {
    uint32_t end = 0;
    for (const auto& [n, data] : sections_) {
        end += static_cast<uint32_t>(data.size());
    }
    RomBuilder rom(area_rom + end + 0x1000);
    // Word 0 holds the last section's id, so the offset of section id sits in word id + 1. Ids
    // past the last section all get the end of the data.
    rom.u32(master_table_rom, last_section_);
    for (uint32_t id = 0; id + 1 < master_table_words; ++id) {
        rom.u32(master_table_rom + 4 * (id + 1), section_rom(id) - area_rom);
    }
    for (const auto& [n, data] : sections_) {
        if (!data.empty()) {
            rom.bytes(section_rom(n), data.data(), data.size());
        }
    }
    return rom;
}

void GameRomBuilder::install() const { recomp::set_rom_contents(std::vector<uint8_t>(build().big_endian())); }

Bytes compressed_entry(const Bytes& data) {
    return deflate_support::container(static_cast<uint32_t>(data.size()), deflate_support::raw_deflate(data, 9));
}

// Writes one offset more than there are sizes, so that each entry's length is the difference of
// two neighbours, then the end mark. Sizes 5 and 7 give 0, 5, 12 and table_end.
Bytes offset_table_bytes(const std::vector<uint32_t>& sizes) {
    Bytes out;
    uint32_t at = 0;
    for (const uint32_t size : sizes) {
        append_u32(out, at);
        at += size;
    }
    append_u32(out, at);
    append_u32(out, GameRomBuilder::table_end);
    return out;
}

// The order matters: gzip_init allocates from the pool, so mempool_init_main has to come before
// it.
void bring_up_assets(uint8_t* rdram, recomp_context* ctx) {
    if (zaduzudavov::this_thread() == 0) {
        zaduzudavov::set_main_thread();
    }
    deflate_support::install_tables(rdram);
    recomp::call(mempool_init_main, rdram, ctx);
    recomp::call(gzip_init, rdram, ctx); // its work area and header buffer from the pool
    recomp::call(pi_init, rdram, ctx);
}

RefusedSection::RefusedSection(uint8_t* rdram, uint32_t id)
    : rdram_(rdram), start_word_(recomp::read_u32(rdram, game::data::asset_master_table) + 4 * (id + 1)),
      start_(recomp::read_u32(rdram, start_word_)) {
    // A start one past the next section's start makes the length -1: if the next section starts at
    // 0x200, this one now starts at 0x201. The word is also the end of the section before, which
    // looks longer or shorter meanwhile.
    recomp::write_u32(rdram_, start_word_, recomp::read_u32(rdram_, start_word_ + 4) + 1);
}

RefusedSection::~RefusedSection() { recomp::write_u32(rdram_, start_word_, start_); }

namespace {

constexpr uint8_t guard_pattern = 0xA5;
constexpr uint32_t fence_colour = 0x0F0F0FFF;
constexpr uint32_t stack_room = 0x10000;

std::string hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", value);
    return text;
}

// The block records of the first pool are an array of 20-byte entries, reached through the pointer
// at offset 8.
uint32_t pool_record(const uint8_t* rdram, int32_t k) {
    return recomp::read_u32(rdram, game::data::memory_pools + 8) + 20 * static_cast<uint32_t>(k);
}

// The first address of [start, end) whose byte is not the pattern, or end.
uint32_t first_changed(const uint8_t* rdram, uint32_t start, uint32_t end) {
    // A uniform pattern reads the same in every byte order, so the host bytes of an
    // aligned range can be scanned as they are.
    const uint8_t* host = rdram + recomp::rdram_offset(start);
    for (uint32_t i = 0; i < end - start; ++i) {
        if (host[i] != guard_pattern) {
            // Words are in host order, so the byte's position within its word is mirrored to get
            // the console address: host byte 4 is address start + 7.
            return start + (i & ~3u) + (3 - (i & 3u));
        }
    }
    return end;
}

} // namespace

// Puts a fence at the front of each free block that can hold one and fills the fence and the free
// bytes after it with the pattern. The loop walks a copy of the block list, so the fence
// allocations don't disturb it.
PoolGuard::PoolGuard(uint8_t* rdram, recomp_context* ctx) : rdram_(rdram), ctx_(ctx) {
    recomp::call(mempool_free_timer, rdram, ctx, 0);
    for (const Block& b : blocks()) {
        if (b[2] != 0 || b[1] < fence_size) {
            continue;
        }
        const auto start = static_cast<uint32_t>(b[0]);
        // The fence must land exactly at the block's start; otherwise the block is reported and
        // left unguarded.
        if (recomp::call<uint32_t>(mempool_alloc_fixed, rdram, ctx, fence_size, start, fence_colour) != start) {
            ADD_FAILURE() << "no fence at " << hex(start);
            continue;
        }
        // The test's console stack grows down from the pool's end.
        const uint32_t end = std::min<uint32_t>(static_cast<uint32_t>(b[0] + b[1]), test_stack_top - stack_room);
        fences_.push_back(start);
        if (end > start + fence_size) {
            free_.push_back({start + fence_size, end});
        }
        // Where the stack limit cuts the range to less than a fence, the whole fence is still
        // filled, as untouched checks all of it.
        std::memset(rdram + recomp::rdram_offset(start), guard_pattern, std::max(end, start + fence_size) - start);
    }
    // Taken after the fences are allocated, so they are part of the snapshot.
    before_ = blocks();
}

PoolGuard::~PoolGuard() {
    for (const uint32_t fence : fences_) {
        recomp::call(mempool_free_addr, rdram_, ctx_, fence);
    }
}

std::vector<PoolGuard::Block> PoolGuard::blocks() const {
    std::vector<Block> out;
    // Records are linked by the 16-bit index at offset 12, starting at record 0 and ending at -1,
    // so blocks come in list order and not in array order.
    for (int32_t k = 0; k != -1; k = recomp::read_s16(rdram_, pool_record(rdram_, k) + 12)) {
        const uint32_t r = pool_record(rdram_, k);
        out.push_back({recomp::read_u32(rdram_, r), recomp::read_s32(rdram_, r + 4), recomp::read_s16(rdram_, r + 8)});
    }
    return out;
}

::testing::AssertionResult PoolGuard::untouched(uint64_t granted) const {
    for (const uint32_t fence : fences_) {
        if (const uint32_t at = first_changed(rdram_, fence, fence + fence_size); at != fence + fence_size) {
            return ::testing::AssertionFailure()
                   << "the fence before " << hex(fence + fence_size) << " was written at " << hex(at);
        }
    }
    const std::vector<Block> now = blocks();
    // The grant is rounded up to 16 bytes, so 20 granted bytes allow changes in the first 32 after
    // each fence. The sum is made in 64 bits, so a grant near 4 GiB is clipped to the end instead
    // of wrapping.
    for (const auto& [start, end] : free_) {
        // What may change: the granted bytes after the fence, and allocated blocks.
        uint32_t from = static_cast<uint32_t>(std::min<uint64_t>(start + ((granted + 15) & ~uint64_t{15}), end));
        while (from < end) {
            const uint32_t at = first_changed(rdram_, from, end);
            if (at == end) {
                break;
            }
            const auto holder = std::find_if(
                now.begin(), now.end(), [&](const Block& b) { return b[2] != 0 && b[0] <= at && at < b[0] + b[1]; });
            if (holder == now.end()) {
                return ::testing::AssertionFailure() << "free memory written at " << hex(at);
            }
            // A change inside an allocated block is allowed, so the scan resumes at that block's
            // end.
            from = static_cast<uint32_t>(std::min<int64_t>((*holder)[0] + (*holder)[1], end));
        }
    }
    return ::testing::AssertionSuccess();
}

} // namespace test_support
