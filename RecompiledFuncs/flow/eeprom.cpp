// The save memory as the game lays it out: three save files of progress, the 64-bit
// settings word with its checksum, and the two halves of the record times, each read,
// written and erased through the console's EEPROM calls.
//
// No save is lost to bad data or a failed call: every area moves in one transfer (the
// runtime copies it under its save lock, so its saving thread never stores half a
// record), a refused transfer or a pool without room returns -1 and changes nothing
// more, a failed read is never unpacked, and a save file that fails its checksum is
// erased only when it is blank; a damaged one keeps its bytes and reads as a new game
// until the player saves over it. File numbers name files 0-2; file 3 has no blocks.
#include <cstdint>

#include "flow_internal.h"
#include "recomp/abi.h"
#include "recomp/memory.h"
#include "recompiled_funcs.h"
#include "zaduzudavov/shims.h"

using recomp::arg;
using recomp::set_result;
using namespace game::data::flow;

extern "C" {
RECOMP_FUNC void osEepromProbe_recomp(uint8_t* rdram, recomp_context* ctx);
RECOMP_FUNC void osEepromLongRead_recomp(uint8_t* rdram, recomp_context* ctx);
RECOMP_FUNC void osEepromLongWrite_recomp(uint8_t* rdram, recomp_context* ctx);
}

namespace {

namespace settings = game::records::settings;
namespace progress_record = game::records::game_progress_record;
namespace time_half = game::records::time_record_half;

constexpr uint32_t buffer_colour = 0xFFFFFFFF;
constexpr uint32_t time_buffer_size = 512;
constexpr uint32_t checksum_seed = 5;
constexpr uint32_t checksum_nibbles = 14;
constexpr int32_t failed = -1;
constexpr uint32_t no_file = 3;

uint32_t queue(uint8_t* rdram, recomp_context* ctx) { return recomp::call<uint32_t>(si_mesg, rdram, ctx); }

bool eeprom_present(uint8_t* rdram, recomp_context* ctx) {
    return recomp::call<int32_t>(game::external::os_eeprom_probe, rdram, ctx, queue(rdram, ctx)) != 0;
}

bool reset_pressed(uint8_t* rdram, recomp_context* ctx) {
    return recomp::call<int32_t>(::is_reset_pressed, rdram, ctx) != 0;
}

// One transfer of `blocks` blocks from `first`; true when the runtime moved them.
bool read_blocks(uint8_t* rdram, recomp_context* ctx, uint32_t first, uint32_t blocks, uint32_t buffer) {
    return recomp::call<int32_t>(game::external::os_eeprom_long_read, rdram, ctx, queue(rdram, ctx), first, buffer,
                                 blocks * eeprom_block_size) == 0;
}
bool write_blocks(uint8_t* rdram, recomp_context* ctx, uint32_t first, uint32_t blocks, uint32_t buffer) {
    return recomp::call<int32_t>(game::external::os_eeprom_long_write, rdram, ctx, queue(rdram, ctx), first, buffer,
                                 blocks * eeprom_block_size) == 0;
}

uint32_t first_block(uint32_t file) { return file * save_file_blocks; }

// What every area function but the settings word's starts with: the EEPROM probe,
// then a working block of `size` bytes from the main pool filled with `fill`, freed on
// scope exit. Not ready (and nothing taken) without EEPROM or a block.
class WorkingBlock {
public:
    WorkingBlock(uint8_t* rdram, recomp_context* ctx, uint32_t size, uint8_t fill) : rdram_(rdram), ctx_(ctx) {
        if (!eeprom_present(rdram, ctx)) {
            return;
        }
        address_ = recomp::call<uint32_t>(mempool_alloc_safe, rdram, ctx, size, buffer_colour);
        for (uint32_t i = 0; address_ != 0 && i < size; ++i) {
            recomp::write_u8(rdram, address_ + i, fill);
        }
    }
    ~WorkingBlock() {
        if (address_ != 0) {
            recomp::call(mempool_free, rdram_, ctx_, address_);
        }
    }
    WorkingBlock(const WorkingBlock&) = delete;
    WorkingBlock& operator=(const WorkingBlock&) = delete;

    bool ready() const { return address_ != 0; }
    uint32_t address() const { return address_; }
    // All bytes 0x00 or all 0xFF: memory that never held a save.
    bool blank(uint32_t size) const {
        const uint8_t first = recomp::read_u8(rdram_, address_);
        if (first != 0x00 && first != 0xFF) {
            return false;
        }
        for (uint32_t i = 1; i < size; ++i) {
            if (recomp::read_u8(rdram_, address_ + i) != first) {
                return false;
            }
        }
        return true;
    }

private:
    uint8_t* rdram_;
    recomp_context* ctx_;
    uint32_t address_ = 0;
};

// The record side of erasing: progress, balloons, trophies, boss results,
// challenges and events cleared and the new-game mark set; keys, the unsaved count,
// the two counters and the file name stay.
void clear_erased_progress(uint8_t* rdram, recomp_context* ctx, uint32_t record) {
    const game::flow::Counts c = game::flow::counts(rdram, ctx);
    const uint32_t progress = recomp::read_u32(rdram, record + settings::progress);
    for (int32_t l = 0; l < c.levels; ++l) {
        recomp::write_u32(rdram, progress + 4 * static_cast<uint32_t>(l), 0);
    }
    const uint32_t balloons = recomp::read_u32(rdram, record + settings::balloons);
    for (int32_t w = 0; w < c.worlds; ++w) {
        recomp::write_u16(rdram, balloons + 2 * static_cast<uint32_t>(w), 0);
    }
    for (const uint32_t field : {settings::trophies, settings::boss_results, settings::challenges}) {
        recomp::write_u16(rdram, record + field, 0);
    }
    recomp::write_u32(rdram, record + settings::events, 0);
    recomp::write_u8(rdram, record + settings::new_game, 1);
}

uint32_t checksum(uint8_t* rdram, recomp_context* ctx, uint64_t word) {
    uint32_t sum = checksum_seed;
    for (uint32_t i = 0; i < checksum_nibbles; ++i) {
        sum +=
            static_cast<uint32_t>(recomp::call<uint64_t>(__ull_rshift_recomp, rdram, ctx, word, uint64_t{4 * i})) & 15;
    }
    return sum;
}

} // namespace

namespace game::external {
recomp_func_ptr os_eeprom_probe = osEepromProbe_recomp;
recomp_func_ptr os_eeprom_long_read = osEepromLongRead_recomp;
recomp_func_ptr os_eeprom_long_write = osEepromLongWrite_recomp;
} // namespace game::external

// (file, Settings) -> 0 read, 1 empty or damaged (the record reads as a new game), -1
// without EEPROM or when the file could not be read.
RECOMP_FUNC void read_save_file(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("read_save_file", game::vram::read_save_file);
    const uint32_t file = arg<uint32_t>(ctx, 0);
    const uint32_t record = arg<uint32_t>(ctx, 1);
    bool erase = false;
    {
        const WorkingBlock buffer(rdram, ctx, progress_record::size, 0);
        if (!buffer.ready()) {
            set_result(ctx, failed);
            return;
        }
        if (file >= save_file_count) {
            clear_erased_progress(rdram, ctx, record);
            set_result(ctx, 1);
            return;
        }
        if (!read_blocks(rdram, ctx, first_block(file), save_file_blocks, buffer.address())) {
            set_result(ctx, failed);
            return;
        }
        recomp::call(populate_settings_from_save_data, rdram, ctx, record, buffer.address());
        erase = recomp::read_u8(rdram, record + settings::new_game) != 0 && buffer.blank(progress_record::size);
    }
    const uint8_t mark = recomp::read_u8(rdram, record + settings::new_game);
    if (erase) {
        recomp::call(erase_save_file, rdram, ctx, file, record);
    }
    set_result(ctx, int32_t{mark});
}

// (file, Settings): clears the record's progress and fills the file with 0xFF, which
// fails its checksum on the next read. v0 = 0, or -1 when nothing was erased (no
// EEPROM, no pool block, no such file, a refused write or a pressed reset; the record
// is cleared in the last three cases).
RECOMP_FUNC void erase_save_file(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("erase_save_file", game::vram::erase_save_file);
    const uint32_t file = arg<uint32_t>(ctx, 0);
    const uint32_t record = arg<uint32_t>(ctx, 1);
    const WorkingBlock buffer(rdram, ctx, progress_record::size, 0xFF);
    if (!buffer.ready()) {
        set_result(ctx, failed);
        return;
    }
    clear_erased_progress(rdram, ctx, record);
    const bool written = file < save_file_count && !reset_pressed(rdram, ctx) &&
                         write_blocks(rdram, ctx, first_block(file), save_file_blocks, buffer.address());
    set_result(ctx, written ? 0 : failed);
}

// (file, Settings) -> 0 when the packed progress reached the file, else -1.
RECOMP_FUNC void write_save_data(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("write_save_data", game::vram::write_save_data);
    const uint32_t file = arg<uint32_t>(ctx, 0);
    const uint32_t record = arg<uint32_t>(ctx, 1);
    const WorkingBlock buffer(rdram, ctx, progress_record::size, 0);
    if (!buffer.ready() || file >= save_file_count) {
        set_result(ctx, failed);
        return;
    }
    recomp::call(func_800732E8, rdram, ctx, record, buffer.address());
    const bool written =
        !reset_pressed(rdram, ctx) && write_blocks(rdram, ctx, first_block(file), save_file_blocks, buffer.address());
    set_result(ctx, written ? 0 : failed);
}

// (Settings, halves: bit 0 best laps, bit 1 course times) -> 0, or -1 with nothing
// unpacked when a requested half could not be read.
RECOMP_FUNC void read_eeprom_data(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("read_eeprom_data", game::vram::read_eeprom_data);
    const uint32_t record = arg<uint32_t>(ctx, 0);
    const uint32_t halves = arg<uint32_t>(ctx, 1) & 0xFF;
    const WorkingBlock buffer(rdram, ctx, time_buffer_size, 0);
    if (!buffer.ready()) {
        set_result(ctx, failed);
        return;
    }
    const uint32_t course = buffer.address() + time_half::size;
    if (((halves & 1) != 0 && !read_blocks(rdram, ctx, best_lap_blocks_first, time_half_blocks, buffer.address())) ||
        ((halves & 2) != 0 && !read_blocks(rdram, ctx, course_blocks_first, time_half_blocks, course))) {
        set_result(ctx, failed);
        return;
    }
    for (const uint32_t half : {1u, 2u}) {
        if ((halves & half) != 0) {
            recomp::call(func_80073588, rdram, ctx, record, buffer.address(), half);
        }
    }
    set_result(ctx, 0);
}

// (Settings, halves) -> 0 when every requested half reached its blocks, else -1.
RECOMP_FUNC void write_eeprom_data(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("write_eeprom_data", game::vram::write_eeprom_data);
    const uint32_t record = arg<uint32_t>(ctx, 0);
    const uint32_t halves = arg<uint32_t>(ctx, 1) & 0xFF;
    const WorkingBlock buffer(rdram, ctx, time_buffer_size, 0);
    if (!buffer.ready()) {
        set_result(ctx, failed);
        return;
    }
    recomp::call(func_800738A4, rdram, ctx, record, buffer.address());
    bool written = true;
    if ((halves & 1) != 0) {
        written = !reset_pressed(rdram, ctx) &&
                  write_blocks(rdram, ctx, best_lap_blocks_first, time_half_blocks, buffer.address());
    }
    if ((halves & 2) != 0) {
        written = !reset_pressed(rdram, ctx) &&
                  write_blocks(rdram, ctx, course_blocks_first, time_half_blocks, buffer.address() + time_half::size) &&
                  written;
    }
    set_result(ctx, written ? 0 : failed);
}

// (high word, low word) -> 5 plus the sum of the fourteen low nibbles.
RECOMP_FUNC void calculate_eeprom_settings_checksum(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("calculate_eeprom_settings_checksum",
                                       game::vram::calculate_eeprom_settings_checksum);
    const uint64_t word = uint64_t{arg<uint32_t>(ctx, 0)} << 32 | arg<uint32_t>(ctx, 1);
    set_result(ctx, checksum(rdram, ctx, word));
}

// (address of the settings word) -> 1; a word failing its checksum becomes the
// default in memory only. -1 without EEPROM or when block 15 could not be read (the
// word is then left as it was).
RECOMP_FUNC void read_eeprom_settings(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("read_eeprom_settings", game::vram::read_eeprom_settings);
    const uint32_t word_at = arg<uint32_t>(ctx, 0);
    if (!eeprom_present(rdram, ctx) || !read_blocks(rdram, ctx, settings_word_block, 1, word_at)) {
        set_result(ctx, failed);
        return;
    }
    const uint64_t word = recomp::read_u64(rdram, word_at);
    const auto high = static_cast<uint32_t>(word >> 32);
    const auto low = static_cast<uint32_t>(word);
    if (recomp::call<uint32_t>(calculate_eeprom_settings_checksum, rdram, ctx, high, low) != word >> 56) {
        const uint64_t sum = recomp::call<uint32_t>(calculate_eeprom_settings_checksum, rdram, ctx,
                                                    static_cast<uint32_t>(default_eeprom_settings >> 32),
                                                    static_cast<uint32_t>(default_eeprom_settings));
        recomp::write_u64(rdram, word_at, default_eeprom_settings | sum << 56);
    }
    set_result(ctx, 1);
}

// (address of the settings word) -> 1 once the word, with its checksum in the top
// byte, reached block 15; -1 without EEPROM, for a refused write or a pressed reset.
RECOMP_FUNC void write_eeprom_settings(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("write_eeprom_settings", game::vram::write_eeprom_settings);
    const uint32_t word_at = arg<uint32_t>(ctx, 0);
    if (!eeprom_present(rdram, ctx)) {
        set_result(ctx, failed);
        return;
    }
    uint64_t word = recomp::read_u64(rdram, word_at);
    word = recomp::call<uint64_t>(__ll_lshift_recomp, rdram, ctx, word, uint64_t{8});
    word = recomp::call<uint64_t>(__ull_rshift_recomp, rdram, ctx, word, uint64_t{8});
    const uint64_t sum = recomp::call<uint32_t>(calculate_eeprom_settings_checksum, rdram, ctx,
                                                static_cast<uint32_t>(word >> 32), static_cast<uint32_t>(word));
    recomp::write_u64(rdram, word_at, word | sum << 56);
    const bool written = !reset_pressed(rdram, ctx) && write_blocks(rdram, ctx, settings_word_block, 1, word_at);
    set_result(ctx, written ? 1 : failed);
}
