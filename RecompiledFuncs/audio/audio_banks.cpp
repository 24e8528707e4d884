// Bank and sequence files as they come from the ROM: every reference inside them is
// an offset, turned into a console address in place, once. Patched flags in the
// banks, instruments, sounds and wave tables make shared records safe: each is
// patched exactly once. Wave-table bases become ROM addresses of the sample data.
//
// The offsets are followed as the files give them, without range checks, as the
// game does.
#include <cstdint>

#include "recomp/abi.h"
#include "recomp/memory.h"
#include "recompiled_funcs.h"

using recomp::arg;
using recomp::read_u32;
using recomp::read_u8;
using recomp::write_u32;
using recomp::write_u8;

namespace rec = game::records;

namespace {

// Adds `base` to the word at `address`.
void offset_word(uint8_t* rdram, uint32_t address, uint32_t base) {
    write_u32(rdram, address, read_u32(rdram, address) + base);
}

// Sets the patched byte at `flag`; false when it was already set.
bool mark_patched(uint8_t* rdram, uint32_t flag) {
    if (read_u8(rdram, flag) != 0) {
        return false;
    }
    write_u8(rdram, flag, 1);
    return true;
}

void patch_wave_table(uint8_t* rdram, uint32_t wave, uint32_t file_base, uint32_t table) {
    namespace wt = rec::wave_table;
    if (!mark_patched(rdram, wave + wt::patched)) {
        return;
    }
    offset_word(rdram, wave + wt::base, table);
    const uint8_t type = read_u8(rdram, wave + wt::type);
    if (type == wt::type_adpcm) {
        offset_word(rdram, wave + wt::book, file_base);
    }
    if ((type == wt::type_adpcm || type == wt::type_raw16) && read_u32(rdram, wave + wt::loop) != 0) {
        offset_word(rdram, wave + wt::loop, file_base);
    }
}

} // namespace

// (instrument, file base, sample table): the instrument's sounds with their
// envelopes, key maps and wave tables.
RECOMP_FUNC void static_0_800C7B10(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("static_0_800C7B10", game::vram::static_0_800C7B10);
    namespace inst = rec::instrument;
    namespace snd = rec::bank_sound;
    const uint32_t instrument = arg<uint32_t>(ctx, 0);
    const uint32_t file_base = arg<uint32_t>(ctx, 1);
    const uint32_t table = arg<uint32_t>(ctx, 2);
    if (!mark_patched(rdram, instrument + inst::patched)) {
        return;
    }
    const int16_t count = recomp::read_s16(rdram, instrument + inst::sound_count);
    for (int16_t k = 0; k < count; ++k) {
        const uint32_t slot = instrument + inst::sounds + 4u * static_cast<uint32_t>(k);
        offset_word(rdram, slot, file_base);
        const uint32_t sound = read_u32(rdram, slot);
        if (!mark_patched(rdram, sound + snd::patched)) {
            continue;
        }
        offset_word(rdram, sound + snd::envelope, file_base);
        offset_word(rdram, sound + snd::key_map, file_base);
        offset_word(rdram, sound + snd::wave_table, file_base);
        patch_wave_table(rdram, read_u32(rdram, sound + snd::wave_table), file_base, table);
    }
}

// (bank file, sample table). A file of another revision is left as it is. A bank or
// instrument offset of 0 gives the file's own address, as on the console; only a
// percussion offset of 0 stays 0.
RECOMP_FUNC void alBnkfNew(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("alBnkfNew", game::vram::alBnkfNew);
    namespace file = rec::bank_file;
    namespace bank = rec::bank;
    const uint32_t base = arg<uint32_t>(ctx, 0);
    const uint32_t table = arg<uint32_t>(ctx, 1);
    if (recomp::read_s16(rdram, base + file::revision) != file::revision_b1) {
        return;
    }
    const int16_t banks = recomp::read_s16(rdram, base + file::bank_count);
    for (int16_t i = 0; i < banks; ++i) {
        const uint32_t slot = base + file::banks + 4u * static_cast<uint32_t>(i);
        offset_word(rdram, slot, base);
        const uint32_t b = read_u32(rdram, slot);
        if (b == 0 || !mark_patched(rdram, b + bank::patched)) {
            continue;
        }
        if (read_u32(rdram, b + bank::percussion) != 0) {
            offset_word(rdram, b + bank::percussion, base);
            recomp::call(static_0_800C7B10, rdram, ctx, read_u32(rdram, b + bank::percussion), base, table);
        }
        const int16_t instruments = recomp::read_s16(rdram, b + bank::inst_count);
        for (int16_t j = 0; j < instruments; ++j) {
            const uint32_t inst_slot = b + bank::instruments + 4u * static_cast<uint32_t>(j);
            offset_word(rdram, inst_slot, base);
            const uint32_t inst = read_u32(rdram, inst_slot);
            if (inst != 0) {
                recomp::call(static_0_800C7B10, rdram, ctx, inst, base, table);
            }
        }
    }
}

// (sequence file, base): adds base to every entry's offset. There is no flag, so a
// second call adds it again.
RECOMP_FUNC void alSeqFileNew(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("alSeqFileNew", game::vram::alSeqFileNew);
    namespace seq = rec::sequence_file;
    const uint32_t file = arg<uint32_t>(ctx, 0);
    const uint32_t base = arg<uint32_t>(ctx, 1);
    const int16_t count = recomp::read_s16(rdram, file + seq::seq_count);
    for (int16_t i = 0; i < count; ++i) {
        offset_word(rdram, file + seq::entries + seq::entry_size * static_cast<uint32_t>(i) + seq::entry_offset, base);
    }
}
