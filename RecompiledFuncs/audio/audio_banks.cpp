// Bank and sequence files as they come from the ROM: every reference inside them is
// an offset, turned into a console address in place, once. Patched flags in the
// banks, instruments, sounds and wave tables make shared records safe: each is
// patched exactly once. Wave-table bases become ROM addresses of the sample data.
//
// alBnkfNew follows the offsets as the files give them, as the game does; the start-up
// checks a file from the ROM against its size first (bank_file_fault) and refuses one
// that would send the patch or the players outside it.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

#include "audio_rom_data.h"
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

// The walk of bank_file_fault over a file's records by their offsets. Each record
// claims its bytes; one reached again as the same kind at the same offset is shared
// and not walked twice, so the walk takes at most one step per byte of the file.
class BankFileCheck {
public:
    BankFileCheck(const uint8_t* rdram, uint32_t file, uint32_t size)
        : rdram_(rdram), file_(file), size_(size), owned_(size, 0) {}

    std::string fault(bool needs_instrument) {
        namespace bf = rec::bank_file;
        if (size_ < bf::header_size) {
            return "its " + std::to_string(size_) + " bytes hold no header";
        }
        if (s16(bf::revision) != bf::revision_b1) {
            return "its revision is not B1";
        }
        const int16_t banks = s16(bf::bank_count);
        if (banks < 1) {
            return "it holds no bank";
        }
        if (!claim(Kind::File, 0, bf::banks, banks)) {
            return fault_;
        }
        if (!each(bf::banks, banks, [this](uint32_t at) { return bank(at); })) {
            return fault_;
        }
        if (needs_instrument && s16(u32(bf::banks) + rec::bank::inst_count) < 1) {
            return "its first bank has no instrument";
        }
        return {};
    }

private:
    enum class Kind : uint8_t { None, File, Bank, Instrument, Sound, Envelope, KeyMap, Wave, AdpcmLoop, RawLoop, Book };
    static constexpr const char* names[] = {"",        "header",     "bank",       "instrument", "sound", "envelope",
                                            "key map", "wave table", "ADPCM loop", "raw loop",   "book"};
    enum class Claim { New, Shared, Fault };

    int16_t s16(uint32_t at) const { return recomp::read_s16(rdram_, file_ + at); }
    int32_t s32(uint32_t at) const { return recomp::read_s32(rdram_, file_ + at); }
    uint32_t u32(uint32_t at) const { return read_u32(rdram_, file_ + at); }
    uint8_t u8(uint32_t at) const { return read_u8(rdram_, file_ + at); }

    // Walks the records that `count` offsets from `slots` name; false at the first fault.
    template <typename Walk> bool each(uint32_t slots, int16_t count, Walk walk) {
        for (uint32_t i = 0; i < static_cast<uint32_t>(count); ++i) {
            if (!walk(u32(slots + 4 * i))) {
                return false;
            }
        }
        return true;
    }
    bool outside(Kind kind, uint32_t at) {
        return fail(kind, at, ("lies outside its " + std::to_string(size_) + " bytes").c_str());
    }
    bool fail(Kind kind, uint32_t at, const char* what) {
        fault_ = std::string(names[static_cast<int>(kind)]) + " at 0x" + hex(at) + " " + what;
        return false;
    }
    static std::string hex(uint32_t v) {
        char text[16];
        std::snprintf(text, sizeof(text), "%X", v);
        return text;
    }
    // Whether `bytes` from `at` lie in the file.
    bool inside(uint32_t at, uint64_t bytes) const { return uint64_t{at} + bytes <= size_; }

    // Claims the `bytes` of a record of `kind` at `at` (word-aligned when `aligned`).
    Claim take(Kind kind, uint32_t at, uint64_t bytes, bool aligned) {
        if ((aligned && at % 4 != 0) || !inside(at, bytes)) {
            outside(kind, at);
            return Claim::Fault;
        }
        if (const auto seen = starts_.find(at); seen != starts_.end() && seen->second == kind) {
            return Claim::Shared;
        }
        for (uint64_t b = at; b < at + bytes; ++b) {
            if (owned_[b] != 0) {
                fail(kind, at, "overlaps another record");
                return Claim::Fault;
            }
        }
        std::fill(owned_.begin() + at, owned_.begin() + static_cast<std::ptrdiff_t>(at + bytes), 1);
        starts_[at] = kind;
        return Claim::New;
    }
    bool claim(Kind kind, uint32_t at, uint32_t head, int32_t count) {
        return take(kind, at, head + 4 * uint64_t{static_cast<uint32_t>(count)}, true) != Claim::Fault;
    }
    // A record with a patched byte: false on a fault; `fresh` is set for one not seen
    // before, which must not be marked patched yet.
    bool patchable(Kind kind, uint32_t at, uint64_t bytes, uint32_t flag, bool& fresh) {
        const Claim c = take(kind, at, bytes, true);
        if (c == Claim::Fault) {
            return false;
        }
        fresh = c == Claim::New;
        return !fresh || u8(at + flag) == 0 || fail(kind, at, "is marked patched already");
    }
    // A counted record: its head must fit before the count is read, and the count must
    // not be negative.
    bool counted(Kind kind, uint32_t at, uint32_t head, uint32_t count_at, uint32_t flag, bool& fresh) {
        if (at % 4 != 0 || !inside(at, head)) {
            return outside(kind, at);
        }
        const int16_t count = s16(at + count_at);
        if (count < 0) {
            return fail(kind, at, "has a negative count");
        }
        return patchable(kind, at, head + 4 * uint64_t{static_cast<uint32_t>(count)}, flag, fresh);
    }

    bool bank(uint32_t at) {
        namespace b = rec::bank;
        bool fresh = false;
        if (!counted(Kind::Bank, at, b::header_size, b::inst_count, b::patched, fresh)) {
            return false;
        }
        if (!fresh) {
            return true;
        }
        if (const uint32_t percussion = u32(at + b::percussion); percussion != 0 && !instrument(percussion)) {
            return false;
        }
        return each(at + b::instruments, s16(at + b::inst_count), [this](uint32_t i) { return instrument(i); });
    }
    bool instrument(uint32_t at) {
        namespace in = rec::instrument;
        bool fresh = false;
        if (!counted(Kind::Instrument, at, in::header_size, in::sound_count, in::patched, fresh)) {
            return false;
        }
        return !fresh || each(at + in::sounds, s16(at + in::sound_count), [this](uint32_t k) { return sound(k); });
    }
    bool sound(uint32_t at) {
        namespace snd = rec::bank_sound;
        bool fresh = false;
        if (!patchable(Kind::Sound, at, snd::size, snd::patched, fresh)) {
            return false;
        }
        return !fresh || (plain(Kind::Envelope, u32(at + snd::envelope), rec::envelope::size, true) &&
                          plain(Kind::KeyMap, u32(at + snd::key_map), rec::key_map::size, false) &&
                          wave(u32(at + snd::wave_table)));
    }
    bool wave(uint32_t at) {
        namespace wt = rec::wave_table;
        bool fresh = false;
        if (!patchable(Kind::Wave, at, wt::size, wt::patched, fresh)) {
            return false;
        }
        if (!fresh) {
            return true;
        }
        const uint8_t type = u8(at + wt::type);
        const uint32_t loop = u32(at + wt::loop);
        if (type == wt::type_adpcm) {
            return book(u32(at + wt::book)) && (loop == 0 || looping(Kind::AdpcmLoop, loop, rec::adpcm_loop::size));
        }
        return type != wt::type_raw16 || loop == 0 || looping(Kind::RawLoop, loop, rec::raw_loop::size);
    }
    // A loop the loader follows (a non-zero count) must end after it starts: it would
    // otherwise go round it without end.
    bool looping(Kind kind, uint32_t at, uint32_t bytes) {
        namespace lp = rec::raw_loop;
        if (!plain(kind, at, bytes, true)) {
            return false;
        }
        const int32_t start = s32(at + lp::start), end = s32(at + lp::end);
        return u32(at + lp::count) == 0 || (start >= 0 && end > start) || fail(kind, at, "ends before it starts");
    }
    bool book(uint32_t at) {
        namespace bk = rec::adpcm_book;
        if (at % 4 != 0 || !inside(at, bk::coefficients)) {
            return outside(Kind::Book, at);
        }
        const int32_t order = s32(at + bk::order), predictors = s32(at + bk::predictors);
        if (order < 0 || predictors < 0) {
            return fail(Kind::Book, at, "has a negative size");
        }
        const uint64_t values =
            uint64_t{static_cast<uint32_t>(order)} * static_cast<uint32_t>(predictors) * bk::values_per_entry;
        return plain(Kind::Book, at, bk::coefficients + 2 * values, true);
    }
    // A record that alBnkfNew does not patch: it must lie in the file, apart from the rest.
    bool plain(Kind kind, uint32_t at, uint64_t bytes, bool aligned) {
        return take(kind, at, bytes, aligned) != Claim::Fault;
    }

    const uint8_t* rdram_;
    uint32_t file_, size_;
    std::vector<uint8_t> owned_;
    std::unordered_map<uint32_t, Kind> starts_;
    std::string fault_;
};

} // namespace

std::string game::audio::bank_file_fault(const uint8_t* rdram, uint32_t file, uint32_t size, bool needs_instrument) {
    return BankFileCheck(rdram, file, size).fault(needs_instrument);
}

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
