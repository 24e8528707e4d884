#include "test_support/game_rom.h"

#include <utility>

#include "recomp/abi.h"
#include "recomp/memory.h"
#include "recomp/rom.h"
#include "recompiled_funcs.h"
#include "test_support/deflate_support.h"
#include "zaduzudavov/threads.h"

namespace test_support {

namespace {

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
    recomp::write_u32(rdram_, start_word_, recomp::read_u32(rdram_, start_word_ + 4) + 1);
}

RefusedSection::~RefusedSection() { recomp::write_u32(rdram_, start_word_, start_); }

} // namespace test_support
