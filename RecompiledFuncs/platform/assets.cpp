// The ROM asset area: the master table of section offsets (52 big-endian words at ROM
// offset 0xED0E0, sections counted from 0xED1B0 where it ends), the loads of whole
// sections, compressed sections and byte ranges, and the chunked cartridge DMA under
// a lock that serialises the main game thread and the background-loading thread.
//
// Section ranges come from the user's ROM (and mods may patch it), so every range is
// checked before a transfer: a section must lie inside the ROM with its end after its
// start, and every transfer must stay inside the ROM and console memory. A refused
// load returns 0 as a bad section id does.
#include <cstdint>
#include <cstdio>

#include "recomp/abi.h"
#include "recomp/memory.h"
#include "recomp/rom.h"
#include "recompiled_funcs.h"
#include "zaduzudavov/shims.h"

RECOMP_FUNC void osPiStartDma_recomp(uint8_t* rdram, recomp_context* ctx);

using recomp::arg;
using recomp::set_result;
using namespace game::data;


namespace game::external {

recomp_func_ptr os_send_mesg = osSendMesg_recomp;
recomp_func_ptr os_inval_dcache = osInvalDCache_recomp;
recomp_func_ptr os_pi_start_dma = osPiStartDma_recomp;


} // namespace game::external

namespace {

constexpr int32_t mesg_block = 1;
constexpr int32_t mesg_no_block = 0;
constexpr uint32_t lock_message = 1;
constexpr uint32_t pi_read = 0;
// Word n + 2 of the 52-word table is the end of section n.
constexpr uint32_t last_section = 49;

// Holds the DMA lock (the one message of its queue) for a scope.
class DmaLock {
public:
    DmaLock(uint8_t* rdram, recomp_context* ctx) : rdram_(rdram), ctx_(ctx) {
        recomp::call(game::external::os_recv_mesg, rdram_, ctx_, dma_lock_queue, 0, mesg_block);
    }
    // Runs after the operation has set its result: the release keeps v0 and v1.
    ~DmaLock() {
        const gpr v0 = ctx_->r2;
        const gpr v1 = ctx_->r3;
        recomp::call(game::external::os_send_mesg, rdram_, ctx_, dma_lock_queue, lock_message, mesg_no_block);
        ctx_->r2 = v0;
        ctx_->r3 = v1;
    }
    DmaLock(const DmaLock&) = delete;
    DmaLock& operator=(const DmaLock&) = delete;

private:
    uint8_t* rdram_;
    recomp_context* ctx_;
};

bool rom_holds(uint64_t rom, uint64_t size) { return rom <= recomp::rom_size() && size <= recomp::rom_size() - rom; }

bool console_holds(uint64_t address, uint64_t size) {
    return address >= 0x80000000u && address <= rdram_end && size <= rdram_end - address;
}

// Start word of a section in the table copy, or nothing for an id the table refuses.
bool section_words(const uint8_t* rdram, int32_t id, uint32_t& start, uint32_t& end) {
    const uint32_t table = recomp::read_u32(rdram, asset_master_table);
    if (table == 0) {
        return false;
    }
    const uint32_t index = static_cast<uint32_t>(id);
    if (index > recomp::read_u32(rdram, table) || index > last_section) {
        return false;
    }
    start = recomp::read_u32(rdram, table + 4 * (index + 1));
    end = recomp::read_u32(rdram, table + 4 * (index + 2));
    return true;
}

struct Section {
    uint32_t rom = 0;
    uint32_t size = 0;
};

// The section's ROM range, when the id is valid and the range lies inside the ROM.
bool find_section(const uint8_t* rdram, int32_t id, Section& section) {
    uint32_t start = 0;
    uint32_t end = 0;
    if (!section_words(rdram, id, start, end)) {
        return false;
    }
    const uint64_t rom = uint64_t{asset_area_rom} + start;
    if (end < start || !rom_holds(rom, end - start)) {
        std::fprintf(stderr, "[Assets] section %d refused: range 0x%X..0x%X lies outside the ROM\n", id, start, end);
        return false;
    }
    section = {static_cast<uint32_t>(rom), end - start};
    return true;
}

void copy(uint8_t* rdram, recomp_context* ctx, uint32_t rom, uint32_t ram, uint32_t size) {
    recomp::call(dmacopy_v1, rdram, ctx, rom, ram, size);
}

uint32_t allocate(uint8_t* rdram, recomp_context* ctx, uint32_t size, uint32_t colour) {
    return recomp::call<uint32_t>(mempool_alloc_safe, rdram, ctx, size, colour);
}

} // namespace

RECOMP_FUNC void pi_init(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("pi_init", game::vram::pi_init);
    using namespace game::external;
    recomp::call(os_create_mesg_queue, rdram, ctx, asset_pi_command_queue, asset_pi_command_messages,
                 asset_pi_command_capacity);
    recomp::call(os_create_mesg_queue, rdram, ctx, dma_reply_queue, dma_reply_message, 1);
    recomp::call(os_create_pi_manager, rdram, ctx, asset_pi_manager_priority, asset_pi_command_queue,
                 asset_pi_command_messages, asset_pi_command_capacity);
    recomp::call(os_create_mesg_queue, rdram, ctx, dma_lock_queue, dma_lock_message, 1);
    recomp::call(os_send_mesg, rdram, ctx, dma_lock_queue, lock_message, mesg_no_block);
    const uint32_t table = allocate(rdram, ctx, asset_master_table_size, asset_colour_tag);
    recomp::write_u32(rdram, asset_master_table, table);
    if (table == 0) {
        return;
    }
    recomp::call(mempool_locked_set, rdram, ctx, table);
    copy(rdram, ctx, asset_master_table_rom, table, asset_master_table_size);
}

// Transfers in chunks of at most 20,480 bytes; a range outside the ROM or console
// memory moves nothing.
RECOMP_FUNC void dmacopy_v1(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("dmacopy_v1", game::vram::dmacopy_v1);
    uint32_t rom = arg<uint32_t>(ctx, 0);
    uint32_t ram = arg<uint32_t>(ctx, 1);
    const int32_t size = arg<int32_t>(ctx, 2);
    if (size <= 0) {
        return;
    }
    if (!rom_holds(rom, static_cast<uint32_t>(size)) || !console_holds(ram, static_cast<uint32_t>(size))) {
        std::fprintf(stderr, "[Assets] DMA refused: ROM 0x%08X to 0x%08X, size 0x%X\n", rom, ram,
                     static_cast<uint32_t>(size));
        return;
    }
    recomp::call(game::external::os_inval_dcache, rdram, ctx, ram, size);
    for (uint32_t left = static_cast<uint32_t>(size); left > 0;) {
        const uint32_t chunk = left < dma_chunk_size ? left : dma_chunk_size;
        recomp::call(game::external::os_pi_start_dma, rdram, ctx, dma_request, 0, pi_read, rom, ram, chunk,
                     dma_reply_queue);
        recomp::call(game::external::os_recv_mesg, rdram, ctx, dma_reply_queue, 0, mesg_block);
        rom += chunk;
        ram += chunk;
        left -= chunk;
    }
}

RECOMP_FUNC void dmacopy(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("dmacopy", game::vram::dmacopy);
    const uint32_t rom = arg<uint32_t>(ctx, 0);
    const uint32_t ram = arg<uint32_t>(ctx, 1);
    const int32_t size = arg<int32_t>(ctx, 2);
    const DmaLock lock(rdram, ctx);
    recomp::call(dmacopy_v1, rdram, ctx, rom, ram, size);
}

RECOMP_FUNC void asset_table_load(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("asset_table_load", game::vram::asset_table_load);
    const int32_t id = arg<int32_t>(ctx, 0);
    const DmaLock lock(rdram, ctx);
    Section section;
    if (!find_section(rdram, id, section)) {
        set_result(ctx, 0);
        return;
    }
    const uint32_t block = allocate(rdram, ctx, section.size, asset_colour_tag);
    if (block != 0) {
        copy(rdram, ctx, section.rom, block, section.size);
    }
    set_result(ctx, block);
}

// The block holds the decompressed section from its start; the compressed bytes are
// loaded to end at offset size + extra - 1 and decompressed in place.
RECOMP_FUNC void asset_table_load_zipped(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("asset_table_load_zipped", game::vram::asset_table_load_zipped);
    const int32_t id = arg<int32_t>(ctx, 0);
    const int32_t extra = arg<int32_t>(ctx, 1);
    const DmaLock lock(rdram, ctx);
    Section section;
    if (!find_section(rdram, id, section)) {
        set_result(ctx, 0);
        return;
    }
    if (section.size < gzip_header_size || extra < 0) {
        std::fprintf(stderr, "[Assets] section %d refused: not a compressed asset\n", id);
        set_result(ctx, 0);
        return;
    }
    const uint32_t header = allocate(rdram, ctx, 8, asset_scratch_colour_tag);
    if (header == 0) {
        set_result(ctx, 0);
        return;
    }
    copy(rdram, ctx, section.rom, header, section.size < 8 ? section.size : 8);
    const uint32_t size = recomp::call<uint32_t>(byteswap32, rdram, ctx, header);
    recomp::call(mempool_free, rdram, ctx, header);
    const auto margin = static_cast<uint32_t>(extra);
    const game::inflate::InPlace asset{.inflated = size, .stored = section.size, .room = margin, .tail = margin};
    // The compressed bytes must fit before the end of the output and its margin.
    const uint32_t total = asset.block_size();
    if (total == 0) {
        std::fprintf(stderr, "[Assets] section %d refused: size 0x%X does not hold its 0x%X compressed bytes\n", id,
                     size, section.size);
        set_result(ctx, 0);
        return;
    }
    const uint32_t block = allocate(rdram, ctx, total, asset_colour_tag);
    if (block == 0) {
        set_result(ctx, 0);
        return;
    }
    copy(rdram, ctx, section.rom, asset.source(block), section.size);
    // The section lies in the ROM and the block in console memory, so the copy moved it
    // whole. The block is the caller's even when the decoder stops early: without a
    // margin the output of well-formed data may overtake its input.
    static_cast<void>(asset.inflate(rdram, ctx, block, section.size));
    set_result(ctx, block);
}

RECOMP_FUNC void asset_table_load_addr(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("asset_table_load_addr", game::vram::asset_table_load_addr);
    const int32_t id = arg<int32_t>(ctx, 0);
    const uint32_t ram = arg<uint32_t>(ctx, 1);
    const DmaLock lock(rdram, ctx);
    Section section;
    if (!find_section(rdram, id, section) || !console_holds(ram, section.size)) {
        set_result(ctx, 0);
        return;
    }
    copy(rdram, ctx, section.rom, ram, section.size);
    set_result(ctx, section.size);
}

// The range is not held to the section (callers read across its end), only to the ROM.
RECOMP_FUNC void asset_load(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("asset_load", game::vram::asset_load);
    const int32_t id = arg<int32_t>(ctx, 0);
    const uint32_t ram = arg<uint32_t>(ctx, 1);
    const uint32_t offset = arg<uint32_t>(ctx, 2);
    const int32_t size = arg<int32_t>(ctx, 3);
    if (size == 0) {
        set_result(ctx, 0);
        return;
    }
    const DmaLock lock(rdram, ctx);
    Section section;
    if (!find_section(rdram, id, section)) {
        set_result(ctx, 0);
        return;
    }
    const uint64_t rom = uint64_t{section.rom} + offset;
    if (size > 0 &&
        (!rom_holds(rom, static_cast<uint32_t>(size)) || !console_holds(ram, static_cast<uint32_t>(size)))) {
        std::fprintf(stderr, "[Assets] load of section %d refused: offset 0x%X, size 0x%X outside the ROM\n", id,
                     offset, static_cast<uint32_t>(size));
        set_result(ctx, 0);
        return;
    }
    copy(rdram, ctx, static_cast<uint32_t>(rom), ram, static_cast<uint32_t>(size));
    set_result(ctx, size);
}

RECOMP_FUNC void asset_rom_offset(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("asset_rom_offset", game::vram::asset_rom_offset);
    const int32_t id = arg<int32_t>(ctx, 0);
    const uint32_t offset = arg<uint32_t>(ctx, 1);
    const DmaLock lock(rdram, ctx);
    uint32_t start = 0;
    uint32_t end = 0;
    if (!section_words(rdram, id, start, end)) {
        set_result(ctx, 0);
        return;
    }
    set_result(ctx, asset_area_rom + start + offset);
}

RECOMP_FUNC void asset_table_size(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("asset_table_size", game::vram::asset_table_size);
    const int32_t id = arg<int32_t>(ctx, 0);
    const DmaLock lock(rdram, ctx);
    Section section;
    set_result(ctx, find_section(rdram, id, section) ? section.size : 0);
}
