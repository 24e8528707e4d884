// The sample loader, the first filter of a voice: it writes the commands that fetch a
// wave table's ADPCM frames or raw samples into data memory through the DMA callback
// and decode them there, follows the table's loop as often as the loop count allows
// (-1 for ever) and pads with silence past the end of the table. The play position,
// the part of the current ADPCM frame already handed out and the fetch address carry
// over from pull to pull.
#include <algorithm>
#include <cstdint>

#include "audio_synthesis.h"
#include "recomp/abi.h"
#include "recomp/memory.h"
#include "recomp/mips.h"
#include "recompiled_funcs.h"

using game::audio::bytes_of;
using game::audio::CommandWriter;
using game::audio::FilterParamId;
using game::audio::id_of;
using game::audio::Opcode;
using game::audio::Pull;
using game::audio::pull_args;
using game::audio::segment_physical;
using recomp::arg;
using recomp::read_s16;
using recomp::read_s32;
using recomp::read_u32;
using recomp::read_u8;
using recomp::write_s32;
using recomp::write_u32;

namespace rec = game::records;
namespace load = game::records::sample_loader;
namespace wave = game::records::wave_table;

namespace {

// The pulls also shift by 4 and mask with 15 to turn samples into frames, so they hold only while
// a frame is 16 samples; this constant cannot change alone.
constexpr int32_t frame_samples = load::frame_samples;
constexpr int32_t frame_bytes = load::frame_bytes;
constexpr uint32_t decode_loop = 2; // decoder flag: restart from the SetLoop state

// The loader's fields by name.
struct Loader {
    uint8_t* rdram;
    uint32_t self;
    // Nothing is cached: each accessor goes to console memory, so a field set here, by a callee or
    // through another Loader of the same address is seen at the next read.
    int32_t get(uint32_t field) const { return read_s32(rdram, self + field); }
    void set(uint32_t field, int32_t v) const { write_s32(rdram, self + field, v); }
    uint32_t address(uint32_t field) const { return read_u32(rdram, self + field); }
    void set_address(uint32_t field, uint32_t v) const { write_u32(rdram, self + field, v); }
    uint32_t table() const { return address(load::wave_table); }
    uint32_t table_field(uint32_t field) const { return read_u32(rdram, table() + field); }
};

// A loader that has never had a table gives silence. Its mixer renders a stretch
// before each update even while stopped, so a voice whose start found no free update
// (the pool ran out) is pulled before any table came.
bool silent_without_table(const Loader& l, const Pull& p, recomp_context* ctx) {
    // The test comes before a pull reads any table field, since a zero table address has no base,
    // book or length behind it. The position and the fetch address stay as they are.
    if (l.table() != 0) {
        return false;
    }
    CommandWriter cmd(l.rdram, p.cursor);
    // The output offset is a signed 16-bit word; masking its sign extension to 24 bits keeps it
    // out of the top byte of the command word.
    cmd.emit(Opcode::ClearBuffer, static_cast<uint32_t>(read_s16(l.rdram, p.out_word)) & 0xFFFFFF, bytes_of(p.samples));
    recomp::set_result(ctx, cmd.at());
    return true;
}

// The address the DMA callback gives for `bytes` bytes from the fetch address.
uint32_t fetch(const Loader& l, recomp_context* ctx, int32_t bytes) {
    // The fetch address is not moved on here; each pull does that itself. The result need not be a
    // multiple of 8, so callers must align it. With __amDMA as the callback, a request must fit
    // one cache buffer, which bounds how much a single stretch may ask for.
    return game::external::call_at<uint32_t>(l.address(load::dma), l.rdram, ctx, l.address(load::fetch_address), bytes,
                                             l.address(load::dma_data));
}

// Loop passes left after one more; -1 and 0 stay.
void count_loop_pass(const Loader& l) {
    const int32_t count = l.get(load::loop_count);
    // Zero must stay zero: one more step down would make it -1, and a finished loop would run for
    // ever.
    if (count != -1 && count != 0) {
        l.set(load::loop_count, count - 1);
    }
}

// A raw stretch's load into data memory at `at`: the DMA start rounded down to 8 and
// the span widened by the rounding; gives the rounding.
uint32_t load_raw(const Loader& l, recomp_context* ctx, CommandWriter& cmd, uint32_t at, int32_t bytes) {
    const uint32_t addr = fetch(l, ctx, bytes);
    const uint32_t align = addr & 7;
    // The size always goes up to the next multiple of 8, even from an exact one. For 20 bytes at
    // an address ending in 6, align is 6, span is 26 and 32 bytes are loaded; a span of 32 loads
    // 40. The wanted samples begin `align` bytes after `at`, so the caller must add the returned
    // value to its offset.
    const uint32_t span = static_cast<uint32_t>(bytes) + align;
    cmd.emit(Opcode::SetBuffer, at & 0xFFFF, ((span & ~7u) + 8) & 0xFFF8);
    cmd.emit(Opcode::LoadBuffer, 0, addr & ~7u);
    return align;
}

// The caller's s0-s6, which the decode stretch takes its inputs in, kept across the
// pull as a compiled caller keeps them.
class SavedStretchRegisters {
public:
    explicit SavedStretchRegisters(recomp_context* ctx) : ctx_(ctx) {
        for (unsigned i = 0; i < 7; ++i) {
            saved_[i] = recomp::gpr_at(ctx, 16 + i);
        }
    }
    // Restoring in the destructor covers every return of the pull, the silent one included.
    ~SavedStretchRegisters() {
        for (unsigned i = 0; i < 7; ++i) {
            recomp::gpr_at(ctx_, 16 + i) = saved_[i];
        }
    }
    // A copy would write the registers back a second time, at the end of its own life.
    SavedStretchRegisters(const SavedStretchRegisters&) = delete;
    SavedStretchRegisters& operator=(const SavedStretchRegisters&) = delete;

private:
    recomp_context* ctx_;
    gpr saved_[7];
};

// One decode stretch through static_0_800CC020, its inputs in s0-s6.
void decode_stretch(uint8_t* rdram, recomp_context* ctx, CommandWriter& cmd, uint32_t loader, int32_t bytes,
                    uint32_t flags, int32_t out, int32_t count) {
    // The order is the register order, s0 first, and must match what static_0_800CC020 reads from
    // r16 to r22.
    const uint32_t in[7] = {cmd.at(),
                            static_cast<uint32_t>(bytes),
                            loader,
                            game::audio::buffers::adpcm_input,
                            flags,
                            static_cast<uint32_t>(static_cast<int16_t>(out)),
                            static_cast<uint32_t>(count)};
    for (unsigned i = 0; i < 7; ++i) {
        recomp::gpr_at(ctx, 16 + i) = recomp::sign_extend(in[i]);
    }
    // The callee writes through a CommandWriter of its own. Without taking over its cursor, the
    // next emit here would overwrite the commands it has just written.
    cmd.resume(recomp::call<uint32_t>(static_0_800CC020, rdram, ctx));
}

// Advances the s16 output offset by `bytes`.
void advance_word(uint8_t* rdram, uint32_t word, int32_t bytes) {
    // The word lies in console memory and belongs to the pull's caller, which finds there where
    // the first valid sample is. A pull must therefore move it past anything that precedes that
    // sample.
    recomp::write_s16(rdram, word, static_cast<int16_t>(read_s16(rdram, word) + bytes));
}

} // namespace

// The wave table is cleared too, so a reset before the first table takes no fetch
// address from it.
RECOMP_FUNC void alLoadNew(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("alLoadNew", game::vram::alLoadNew);
    const uint32_t self = arg<uint32_t>(ctx, 0);
    const uint32_t dma_maker = arg<uint32_t>(ctx, 1);
    const uint32_t heap = arg<uint32_t>(ctx, 2);
    const Loader l{rdram, self};
    // The ADPCM handler is only a starting choice; alLoadParam replaces it according to the type
    // of each wave table.
    recomp::call(alFilterNew, rdram, ctx, self, game::vram::alAdpcmPull, game::vram::alLoadParam,
                 static_cast<int32_t>(rec::FilterType::Loader));
    // Two separate blocks: the decoder's running state, and the state it restarts from at the loop
    // start.
    l.set_address(load::state, game::audio::heap_alloc(rdram, ctx, heap, load::state_size));
    l.set_address(load::loop_state, game::audio::heap_alloc(rdram, ctx, heap, load::state_size));
    l.set_address(load::wave_table, 0);
    // The maker does two things: it returns the callback kept in `dma`, and it may fill the word
    // at `dma_data`, which fetch hands back to that callback. __amDmaNew stores the address of the
    // shared cache state there.
    l.set_address(load::dma, game::external::call_at<uint32_t>(dma_maker, rdram, ctx, self + load::dma_data));
    l.set(load::frame_used, 0);
    // Makes the first decode start without history; static_0_800CC020 clears it after one stretch.
    l.set(load::fresh, 1);
    l.set_address(load::fetch_address, 0);
}

RECOMP_FUNC void alLoadParam(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("alLoadParam", game::vram::alLoadParam);
    const Loader l{rdram, arg<uint32_t>(ctx, 0)};
    const int32_t id = arg<int32_t>(ctx, 1);
    const uint32_t value = arg<uint32_t>(ctx, 2);
    if (id == id_of(FilterParamId::FpReset)) {
        l.set(load::frame_used, 0);
        l.set(load::fresh, 1);
        l.set(load::sample, 0);
        if (l.table() != 0) {
            l.set_address(load::fetch_address, l.table_field(wave::base));
            const uint8_t type = read_u8(rdram, l.table() + wave::type);
            const uint32_t loop = l.table_field(wave::loop);
            if ((type == wave::type_adpcm || type == wave::type_raw16) && loop != 0) {
                // The pulls count this field down in place, so a restarted voice needs the table's
                // own number again. The loop's start and end are not changed by playing and need
                // no reload.
                l.set(load::loop_count, read_s32(rdram, loop + rec::adpcm_loop::count));
            }
        }
        return;
    }
    if (id != id_of(FilterParamId::FpSetWaveTable)) {
        return;
    }
    // frame_used and fresh are not touched by a table change; FpReset is what brings them back to
    // their starting values.
    l.set_address(load::wave_table, value);
    l.set(load::sample, 0);
    l.set_address(load::fetch_address, l.table_field(wave::base));
    const uint8_t type = read_u8(rdram, value + wave::type);
    if (type != wave::type_adpcm && type != wave::type_raw16) {
        return;
    }
    if (type == wave::type_raw16) {
        write_u32(rdram, l.self + rec::audio_filter::handler, game::vram::alRaw16Pull);
    } else {
        write_u32(rdram, l.self + rec::audio_filter::handler, game::vram::alAdpcmPull);
        const int32_t len = read_s32(rdram, value + wave::len);
        // Cuts the length to whole ADPCM frames, in the wave table itself, so alAdpcmPull's
        // overrun past the end comes out in whole frames too. Setting the same table again changes
        // nothing more.
        write_s32(rdram, value + wave::len, len / frame_bytes * frame_bytes);
        const uint32_t book = l.table_field(wave::book);
        // Each predictor has `order` rows of eight 16-bit coefficients, 16 bytes a row: order 2
        // with 4 predictors gives 128 bytes. alAdpcmPull loads that many from 8 bytes into the
        // book, past these two counts.
        l.set(load::book_bytes, mips::mul32(mips::mul32(read_s32(rdram, book + rec::adpcm_book::order),
                                                        read_s32(rdram, book + rec::adpcm_book::predictors)),
                                            16));
    }
    const uint32_t loop = l.table_field(wave::loop);
    if (loop == 0) {
        l.set(load::loop_start, 0);
        l.set(load::loop_end, 0);
        // The zero count is what turns looping off. With loop_end at 0, the position test in the
        // pulls passes for any positive sample count, so they depend on the count as well.
        l.set(load::loop_count, 0);
        return;
    }
    l.set(load::loop_start, read_s32(rdram, loop + rec::adpcm_loop::start));
    l.set(load::loop_end, read_s32(rdram, loop + rec::adpcm_loop::end));
    l.set(load::loop_count, read_s32(rdram, loop + rec::adpcm_loop::count));
    // Raw samples need no history, but an ADPCM stretch entering at the loop start needs the
    // decoded frame before its first fetched one.
    if (type == wave::type_adpcm) {
        recomp::call(alCopy, rdram, ctx, loop + rec::adpcm_loop::state, l.address(load::loop_state),
                     static_cast<int32_t>(load::state_size));
    }
}

// One ADPCM stretch: s0 command cursor, s1 bytes to fetch, s2 loader, s3 input offset,
// s4 decoder flags, s5 output offset, s6 samples to decode. The next cursor leaves in
// v0 and s0.
RECOMP_FUNC void static_0_800CC020(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("static_0_800CC020", game::vram::static_0_800CC020);
    const auto cursor = static_cast<uint32_t>(ctx->r16);
    int32_t bytes = static_cast<int32_t>(ctx->r17);
    const Loader l{rdram, static_cast<uint32_t>(ctx->r18)};
    const auto in = static_cast<uint32_t>(ctx->r19);
    const auto flags = static_cast<uint32_t>(ctx->r20);
    const auto out = static_cast<uint32_t>(ctx->r21);
    const auto count = static_cast<int32_t>(ctx->r22);
    CommandWriter cmd(rdram, cursor);
    uint32_t align = 0;
    // A stretch served wholly from the frame already decoded fetches nothing, and neither does one
    // whose start lies past the table's end, where the byte count can be negative. The Adpcm
    // command below is still written, as its output begins with the kept frame.
    if (bytes > 0) {
        const uint32_t addr = fetch(l, ctx, bytes);
        align = addr & 7;
        bytes = mips::add32(bytes, static_cast<int32_t>(align));
        cmd.emit(Opcode::SetBuffer, in & 0xFFFF, ((static_cast<uint32_t>(bytes) & ~7u) + 8) & 0xFFFF);
        cmd.emit(Opcode::LoadBuffer, 0, addr - align);
    }
    if ((flags & decode_loop) != 0) {
        // Must precede the Adpcm command, which takes its starting state from this address when
        // the loop flag is set.
        cmd.emit(Opcode::SetLoop, 0, segment_physical(l.address(load::loop_state)));
    }
    // The input starts `align` bytes in, because the load was rounded down to a multiple of 8.
    cmd.emit(Opcode::SetBuffer, (in + align) & 0xFFFF, (out << 16) | (bytes_of(count) & 0xFFFF));
    cmd.emit(Opcode::Adpcm, (flags & 0xFF) << 16, segment_physical(l.address(load::state)));
    l.set(load::fresh, 0);
    ctx->r16 = recomp::sign_extend(cmd.at());
    recomp::set_result(ctx, cmd.at());
}

RECOMP_FUNC void alAdpcmPull(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("alAdpcmPull", game::vram::alAdpcmPull);
    const Pull p = pull_args(rdram, ctx);
    if (p.samples == 0) {
        recomp::set_result(ctx, p.cursor);
        return;
    }
    const SavedStretchRegisters saved(ctx);
    const Loader l{rdram, p.self};
    if (silent_without_table(l, p, ctx)) {
        return;
    }
    CommandWriter cmd(rdram, p.cursor);
    const uint32_t book = l.table_field(wave::book);
    cmd.emit(Opcode::LoadAdpcmBook, static_cast<uint32_t>(l.get(load::book_bytes)), segment_physical(book + 8));

    int32_t n = p.samples;
    const int32_t sample = l.get(load::sample);
    const int32_t loop_end = l.get(load::loop_end);
    // Reaching loop_end exactly is not yet a loop. The next pull then starts with `take` at 0,
    // decodes no new frame and goes straight on to the loop start.
    const bool looped = mips::add32(n, sample) > loop_end && l.get(load::loop_count) != 0;
    int32_t take = looped ? mips::sub32(loop_end, sample) : n;
    const int32_t frame_used = l.get(load::frame_used);
    // With frame_used at 5, 11 samples of the last frame are still owed. A pull of 160 then needs
    // 149 new ones, so 10 frames; 171 samples are at hand, and the new frame_used, (160 + 5) & 15,
    // is 5 again.
    const int32_t leftover = frame_used != 0 ? frame_samples - frame_used : 0;
    int32_t decode = std::max(0, take - leftover);
    int32_t frames = (decode + 15) >> 4;
    int32_t bytes = frame_bytes * frames;
    const auto fresh = static_cast<uint32_t>(l.get(load::fresh));
    // The decoder puts the previous frame's 16 samples, 32 bytes, ahead of the new ones. With 5 of
    // them used the output starts 10 bytes in; with none left over the whole frame is skipped.
    const int32_t first_step = frame_used != 0 ? 2 * frame_used : 32;

    if (looped) {
        decode_stretch(rdram, ctx, cmd, p.self, bytes, fresh, read_s16(rdram, p.out_word), decode);
        advance_word(rdram, p.out_word, first_step);
        const int32_t loop_start = l.get(load::loop_start);
        int32_t used = loop_start & 15;
        l.set(load::frame_used, used);
        // The saved loop state already holds the frame with the loop start in it, so fetching
        // begins one frame later. For a loop start of 20, `used` is 4, 12 samples come from the
        // state and the first frame fetched is frame 2. Each pass starts from this same address.
        l.set_address(load::fetch_address,
                      l.table_field(wave::base) + static_cast<uint32_t>(frame_bytes * ((loop_start >> 4) + 1)));
        l.set(load::sample, loop_start);
        int32_t join_end = read_s16(rdram, p.out_word);
        while (n > take) {
            n -= take;
            // Places the next stretch on a 32-byte boundary clear of the samples decoded so far.
            // With join_end at 42 and 3 frames, (42 + 128) & ~31 gives 160. It must be worked out
            // before join_end moves on and before `frames` is replaced.
            const int32_t stretch_start = (join_end + ((frames + 1) << 5)) & ~31;
            join_end += 2 * take;
            count_loop_pass(l);
            take = std::min(n, mips::sub32(loop_end, loop_start));
            // The state supplies 16 - used samples: for a take of 100 with `used` at 4, 88 are
            // left to decode, which is 6 frames.
            decode = std::max(0, take - frame_samples + used);
            frames = (decode + 15) >> 4;
            bytes = frame_bytes * frames;
            decode_stretch(rdram, ctx, cmd, p.self, bytes, static_cast<uint32_t>(l.get(load::fresh)) | decode_loop,
                           stretch_start, decode);
            // Closes the gap left by the alignment, moving the pass down from its loop start
            // sample to the end of the previous piece, so the output is one unbroken run.
            cmd.emit(Opcode::DmemMove, static_cast<uint32_t>(stretch_start + 2 * used),
                     (static_cast<uint32_t>(join_end) << 16) | (bytes_of(take) & 0xFFFE));
        }
        used = (n + used) & 15;
        l.set(load::frame_used, used);
        l.set(load::sample, mips::add32(l.get(load::sample), n));
        // `frames` is now that of the last pass only, which is right because every pass began at
        // the loop's fetch address.
        l.set_address(load::fetch_address,
                      l.address(load::fetch_address) + static_cast<uint32_t>(frame_bytes * frames));
        recomp::set_result(ctx, cmd.at());
        return;
    }

    // From here `take` means the samples in the whole frames to be decoded, no longer the samples
    // asked for.
    take = frame_samples * frames;
    const uint32_t table_end = l.table_field(wave::base) + l.table_field(wave::len);
    const uint32_t fetch_address = l.address(load::fetch_address);
    // The signed view of the difference makes an end still ahead negative, and so an overrun of 0.
    const int32_t overrun = std::max(0, static_cast<int32_t>(fetch_address + static_cast<uint32_t>(bytes) - table_end));
    const int32_t overrun_samples = std::min(frame_samples * (overrun / frame_bytes), take + leftover);
    bytes -= overrun;
    bool decoded = false;
    // When whole frames of silence cover the entire pull, decoding is skipped; the output offset
    // and the play position then stay where they are.
    if ((overrun_samples & ~15) < n) {
        decoded = true;
        decode_stretch(rdram, ctx, cmd, p.self, bytes, fresh, read_s16(rdram, p.out_word), take - overrun_samples);
        advance_word(rdram, p.out_word, first_step);
        l.set(load::frame_used, (n + frame_used) & 15);
        l.set(load::sample, mips::add32(sample, n));
    } else {
        l.set(load::frame_used, 0);
    }
    l.set_address(load::fetch_address, fetch_address + static_cast<uint32_t>(frame_bytes * frames));
    if (overrun_samples != 0) {
        l.set(load::frame_used, 0);
        // The silence follows the owed samples and the frames really decoded. For 10 frames with 3
        // past the end and nothing left over, it starts 2 * 112 = 224 bytes after the advanced
        // offset and fills 96 bytes, 320 in all.
        const int32_t zero_start = decoded ? 2 * (leftover + take - overrun_samples) : 0;
        cmd.emit(Opcode::ClearBuffer, static_cast<uint32_t>(zero_start + read_s16(rdram, p.out_word)),
                 bytes_of(overrun_samples));
    }
    recomp::set_result(ctx, cmd.at());
}

RECOMP_FUNC void alRaw16Pull(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("alRaw16Pull", game::vram::alRaw16Pull);
    const Pull p = pull_args(rdram, ctx);
    if (p.samples == 0) {
        recomp::set_result(ctx, p.cursor);
        return;
    }
    const Loader l{rdram, p.self};
    if (silent_without_table(l, p, ctx)) {
        return;
    }
    CommandWriter cmd(rdram, p.cursor);
    int32_t n = p.samples;
    const int32_t sample = l.get(load::sample);
    const int32_t loop_end = l.get(load::loop_end);
    const uint32_t base = l.table_field(wave::base);

    if (mips::add32(n, sample) > loop_end && l.get(load::loop_count) != 0) {
        int32_t take = mips::sub32(loop_end, sample);
        uint32_t align = 0;
        if (take > 0) {
            // Raw samples have no kept frame in front of them, so only the rounding from load_raw
            // has to be skipped afterwards.
            align = load_raw(l, ctx, cmd, static_cast<uint32_t>(read_s16(rdram, p.out_word)), 2 * take);
        }
        advance_word(rdram, p.out_word, static_cast<int32_t>(align));
        const int32_t loop_start = l.get(load::loop_start);
        l.set_address(load::fetch_address, base + 2 * static_cast<uint32_t>(loop_start));
        l.set(load::sample, loop_start);
        int32_t stretch_start = read_s16(rdram, p.out_word);
        while (n > take) {
            stretch_start += 2 * take;
            n -= take;
            count_loop_pass(l);
            take = std::min(n, mips::sub32(loop_end, loop_start));
            // Loads into data memory also need a target that is a multiple of 8. A stretch due at
            // offset 330 is loaded at 336; if the source rounding is 4, its samples begin at 340
            // and are moved down 10 bytes to 330.
            const int32_t misaligned = stretch_start & 7;
            const int32_t dmem_align = misaligned != 0 ? 8 - misaligned : 0;
            align = load_raw(l, ctx, cmd, static_cast<uint32_t>(stretch_start + dmem_align), 2 * take);
            if (align != 0 || dmem_align != 0) {
                cmd.emit(Opcode::DmemMove,
                         static_cast<uint32_t>(stretch_start) + align + static_cast<uint32_t>(dmem_align),
                         (static_cast<uint32_t>(stretch_start) << 16) | (bytes_of(take) & 0xFFFF));
            }
        }
        l.set(load::sample, mips::add32(l.get(load::sample), n));
        // Only the samples of the last pass count, from the loop start set above.
        l.set_address(load::fetch_address, l.address(load::fetch_address) + bytes_of(n));
        recomp::set_result(ctx, cmd.at());
        return;
    }

    const int32_t bytes = 2 * n;
    const uint32_t fetch_address = l.address(load::fetch_address);
    const uint32_t table_end = base + l.table_field(wave::len);
    // Clamping to `bytes` limits the silence to this pull, however far the fetch address has run
    // past the table.
    const int32_t overrun =
        std::clamp(static_cast<int32_t>(fetch_address + static_cast<uint32_t>(bytes) - table_end), 0, bytes);
    if (overrun < bytes) {
        const uint32_t align =
            load_raw(l, ctx, cmd, static_cast<uint32_t>(read_s16(rdram, p.out_word)), bytes - overrun);
        advance_word(rdram, p.out_word, static_cast<int32_t>(align));
        l.set(load::sample, mips::add32(sample, n));
    }
    // Moves on even when nothing was loaded, so the pulls after the end go on giving silence.
    l.set_address(load::fetch_address, fetch_address + static_cast<uint32_t>(bytes));
    if (overrun != 0) {
        const int32_t zero_start = std::max(0, bytes - overrun);
        // Has to come after the load, whose rounded-up size can spill bytes from beyond the table
        // into this area. For 368 bytes with 100 past the end, 268 are loaded and the silence
        // starts 268 bytes after the advanced offset.
        cmd.emit(Opcode::ClearBuffer, static_cast<uint32_t>(zero_start + read_s16(rdram, p.out_word)),
                 static_cast<uint32_t>(overrun));
    }
    recomp::set_result(ctx, cmd.at());
}
