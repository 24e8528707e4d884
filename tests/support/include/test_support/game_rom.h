// The game's ROM asset area for tests: a builder of the master table (52 words at ROM
// 0xED0E0: the last section id, then each section's start offset from 0xED1B0, the
// next word being its end), section contents, offset tables (entry i's start, then the
// end of the last entry, then 0xFFFFFFFF) and compressed entries (the little-endian
// size, one spare byte, then a raw DEFLATE stream), and the bring-up that makes the
// game's pools and tables ready to load from it.
//
// Game-record builders (levels, textures, models, sound banks) add their sections
// through `section` / `offset_table` and keep their field offsets in the game's
// record-layout header, never here.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <vector>

#include <gtest/gtest.h>

#include "recomp.h"
#include "test_support/rom_builder.h"

namespace test_support {

using Bytes = std::vector<uint8_t>;

class GameRomBuilder {
public:
    static constexpr uint32_t master_table_rom = 0xED0E0;
    static constexpr uint32_t area_rom = 0xED1B0;
    static constexpr uint32_t master_table_words = 52;
    static constexpr uint32_t section_count = 50; // ids 0 to 49
    static constexpr uint32_t table_end = 0xFFFFFFFF;

    // The raw bytes of section id (replacing earlier ones). Unset sections are empty.
    GameRomBuilder& section(uint32_t id, Bytes data);
    // Section table_id becomes the offset table of entries laid end to end in section
    // data_id (each stored compressed when `compressed` is set).
    GameRomBuilder& offset_table(uint32_t table_id, uint32_t data_id, const std::vector<Bytes>& entries,
                                 bool compressed = false);
    // Word 0 of the master table (default: the last section id, 49).
    GameRomBuilder& last_section(uint32_t id);

    // Where section id starts in the ROM once built.
    uint32_t section_rom(uint32_t id) const;
    // The cartridge image: a header, the master table and every section.
    RomBuilder build() const;
    // Builds and makes the image the runtime's ROM.
    void install() const;

private:
    std::map<uint32_t, Bytes> sections_;
    uint32_t last_section_ = section_count - 1;
};

// A compressed entry: 5-byte header (little-endian uncompressed size, a spare byte)
// and the raw DEFLATE stream of data.
Bytes compressed_entry(const Bytes& data);
// The words of an offset table for entries of the given sizes: running starts, the
// last end, then 0xFFFFFFFF, big-endian.
Bytes offset_table_bytes(const std::vector<uint32_t>& sizes);

// Brings up the game's main memory pool, the inflate's constant tables and the asset
// tables (the master table is read from the installed ROM), as `init_game` leaves them
// before anything loads. Runs on the host's main thread (marked as such) or on a
// console thread.
void bring_up_assets(uint8_t* rdram, recomp_context* ctx);

// While it lives, the master table loaded by bring_up_assets refuses section `id` (its
// start lies past its end), as a damaged copy of the table would; every load from the
// section fails. The table is mended when it goes.
class RefusedSection {
public:
    RefusedSection(uint8_t* rdram, uint32_t id);
    ~RefusedSection();
    RefusedSection(const RefusedSection&) = delete;
    RefusedSection& operator=(const RefusedSection&) = delete;

private:
    uint8_t* rdram_;
    uint32_t start_word_;
    uint32_t start_;
};

// Guards pool 0 while a test loads one asset, to show whatever the load writes outside
// the blocks it is granted. Every free block becomes a fence of 256 bytes followed by
// free memory, and both are filled with a pattern: a load's blocks start right after a
// fence, so a write before its block lands in the fence, and a write past its block in
// free memory that no block holds. The fences go when the guard does.
class PoolGuard {
public:
    using Block = std::array<int64_t, 3>; // address, size, flags
    static constexpr uint32_t fence_size = 256;

    PoolGuard(uint8_t* rdram, recomp_context* ctx);
    ~PoolGuard();
    PoolGuard(const PoolGuard&) = delete;
    PoolGuard& operator=(const PoolGuard&) = delete;

    // Pool 0's blocks in address order.
    std::vector<Block> blocks() const;
    // Pool 0's blocks when the guard was set, fences included.
    const std::vector<Block>& blocks_before() const { return before_; }
    // Success when every fence still holds the pattern and every byte of the guarded
    // free memory that changed lies in a block allocated now or in the first `granted`
    // bytes after a fence (where a block lay that the load took and gave back).
    ::testing::AssertionResult untouched(uint64_t granted = 0) const;

private:
    uint8_t* rdram_;
    recomp_context* ctx_;
    std::vector<uint32_t> fences_;
    std::vector<std::array<uint32_t, 2>> free_; // start and end of each guarded range
    std::vector<Block> before_;
};

} // namespace test_support
