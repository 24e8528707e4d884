// The reverb effect of an auxiliary bus: it pulls the bus, writes the mono sum of the
// bus's wet signal into a circular delay line in RDRAM and builds the output from a
// chain of delay sections (feed-forward and feedback taps, an output gain, an optional
// low-pass filter and an optional modulated read position). One switch byte governs
// every effect; while it is 0 the bus's wet signal passes through untouched.
//
// Parameter tables can come from the ROM, so guards stand where a table could make the
// effect read or write outside its line: every tap is reduced modulo the line length, a
// line of length 0 passes its bus through, a position still outside the line (a
// modulated tap drifted past it) is taken modulo its length, and a stretch that would
// run past the line's end a second time (a line shorter than one chunk) is cut: a save
// keeps the samples a ring buffer would keep (the last line-length of them), a load
// reads the line once and silences the rest. A line at least one chunk long needs the
// cut only for a modulated read of more than the whole line, which the console would
// take from past its end; all else keeps the console's commands. An effect whose line,
// sections, modulation or filter the pool cannot give is refused with a report and its
// bus passes through, and a modulated read is held to its buffer.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>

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
using recomp::arg;
using recomp::read_f32;
using recomp::read_s16;
using recomp::read_s32;
using recomp::read_u32;
using recomp::write_f32;
using recomp::write_s16;
using recomp::write_s32;
using recomp::write_u32;

namespace rec = game::records;
namespace fx = game::records::reverb_effect;
namespace section = game::records::delay_section;
namespace lpf = game::records::low_pass_filter;
namespace params = game::records::effect_params;

namespace {

using namespace game::audio::buffers;

constexpr uint16_t mono_left_gain = 0xDA83;  // auxiliary left plus itself times this: 0.707 of it
constexpr uint16_t mono_right_gain = 0x5A82; // 0.707 of auxiliary right

// The parameter tables of effect types 1 to 5; type 6 takes the configuration's own
// table for the bus, and any other type the default one.
constexpr uint32_t builtin_tables[] = {game::data::fx_params_type1, game::data::fx_params_type2,
                                       game::data::fx_params_type3, game::data::fx_params_type4,
                                       game::data::fx_params_type5};
constexpr uint8_t custom_type = 6;

uint32_t pool_alloc(uint8_t* rdram, recomp_context* ctx, uint32_t bytes) {
    return recomp::call<uint32_t>(mempool_alloc_safe, rdram, ctx, static_cast<int32_t>(bytes), fx::pool_colour);
}

// A tap as the line can hold it: reduced modulo the line length.
uint32_t tap_in_line(uint8_t* rdram, uint32_t effect, uint32_t tap) {
    const uint32_t length = read_u32(rdram, effect + fx::line_length);
    return length != 0 ? tap % length : 0;
}

// The modulation step per sample of a rate word (per thousand seconds).
float mod_step(int32_t rate, int32_t output_rate) {
    const float per_second = static_cast<float>(rate) / 1000.0f;
    return static_cast<float>(static_cast<double>(per_second) * 2.0 / static_cast<double>(output_rate));
}

// The modulation depth in samples: the depth word over the divisor, times the
// section's tap distance.
float mod_depth(uint8_t* rdram, uint32_t d, int32_t depth, uint32_t divisor_address) {
    const uint32_t distance = read_u32(rdram, d + section::output_tap) - read_u32(rdram, d + section::input_tap);
    return static_cast<float>(static_cast<double>(static_cast<float>(depth)) /
                              recomp::read_f64(rdram, divisor_address) * static_cast<double>(distance));
}

// The line helpers' common shape: (effect, position, buffer, samples, stack: cursor).
uint32_t line_call(recomp_func_ptr helper, uint8_t* rdram, recomp_context* ctx, uint32_t effect, uint32_t pos,
                   uint32_t buffer, int32_t samples, uint32_t cursor) {
    return recomp::call<uint32_t>(helper, rdram, ctx, effect, pos, static_cast<int32_t>(buffer), samples, cursor);
}

// The delay line: its start and length in bytes.
struct Line {
    uint32_t start;
    uint32_t bytes;
    uint32_t end() const { return start + bytes; }
    uint32_t samples() const { return bytes / 2; }
};
Line line_of(const uint8_t* rdram, uint32_t effect) {
    return {read_u32(rdram, effect + fx::line_start), 2 * read_u32(rdram, effect + fx::line_length)};
}

// A position as the line holds it: one before the start stands one line length on, and
// one exactly at the end stays there (its stretch starts with an empty piece), as the
// console takes them; one still outside is taken modulo the line's length.
uint32_t in_line(const Line& line, uint32_t pos) {
    if (pos < line.start) {
        pos += line.bytes;
    }
    if ((pos < line.start || pos > line.end()) && line.bytes != 0) {
        const int64_t from = int64_t{pos} - line.start;
        const int64_t bytes = line.bytes;
        pos = line.start + static_cast<uint32_t>((from % bytes + bytes) % bytes);
    }
    return pos;
}

// A stretch of the line from `pos` to or from a buffer: the position in the line, the
// samples before the line's end and those after it from the line's start (all before
// when it does not wrap), and for a load the samples past a whole line that are
// silenced instead. `shortened` is set when the buffer's count no longer matches the
// samples asked for.
struct Stretch {
    uint32_t pos;
    uint32_t buffer;
    bool wraps;
    uint32_t before, after; // samples
    uint32_t silenced;      // samples, loads only
    bool shortened;
};
Stretch stretch_of(const Line& line, uint32_t pos, uint32_t buffer, int32_t samples, bool save) {
    auto n = static_cast<uint32_t>(samples < 0 ? 0 : samples);
    if (line.bytes == 0) {
        return {line.start, buffer, false, 0, 0, 0, true};
    }
    Stretch s{in_line(line, pos), buffer, false, n, 0, 0, samples < 0};
    const auto split = [&] {
        const uint64_t stretch_end = uint64_t{s.pos} + 2 * uint64_t{n};
        if (stretch_end > line.end()) {
            s.wraps = true;
            s.before = (line.end() - s.pos) / 2;
            s.after = static_cast<uint32_t>((stretch_end - line.end()) / 2);
        } else {
            s.wraps = false;
            s.before = n;
            s.after = 0;
        }
    };
    split();
    if (s.after <= line.samples()) {
        return s;
    }
    s.shortened = true;
    if (save) {
        // Only the last line-length of the samples would stay in a ring buffer.
        const uint32_t skipped = n - line.samples();
        s.pos = in_line(line, s.pos + 2 * skipped);
        s.buffer += 2 * skipped;
        n = line.samples();
        split();
    } else {
        s.silenced = s.after - line.samples();
        s.after = line.samples();
    }
    return s;
}

// Zeroes the last `silenced` bytes of the `bytes` from `buf`, before the loads that
// fill the rest. The microcode clears whole lines of 16 bytes, so a clear from the
// silenced bytes' start would run up to 14 bytes past the buffer: the clear ends at
// the buffer's end instead, and whatever it takes of the loaded part the loads write
// again. Where the silenced bytes are more than the buffer's whole lines hold, its
// first line is cleared as well. A buffer of under one line is cleared as that line
// (buffers start on a line).
void silence_tail(CommandWriter& cmd, uint32_t buf, uint32_t bytes, uint32_t silenced) {
    constexpr uint32_t line = 16;
    const uint32_t whole = bytes / line * line;
    const uint32_t end = buf + bytes;
    if (whole == 0) {
        cmd.emit(Opcode::ClearBuffer, buf & 0xFFFF, line);
        return;
    }
    const uint32_t cleared = std::min((silenced + line - 1) / line * line, whole);
    if (cleared < silenced) {
        cmd.emit(Opcode::ClearBuffer, buf & 0xFFFF, line);
    }
    cmd.emit(Opcode::ClearBuffer, (end - cleared) & 0xFFFF, cleared);
}

} // namespace

RECOMP_FUNC void alFxNew(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("alFxNew", game::vram::alFxNew);
    const uint32_t self = arg<uint32_t>(ctx, 0);
    const uint32_t config = arg<uint32_t>(ctx, 1);
    const auto bus = static_cast<int16_t>(arg<int32_t>(ctx, 2));
    recomp::call(alFilterNew, rdram, ctx, self, 0u, game::vram::alFxParam,
                 static_cast<int32_t>(rec::FilterType::Effect));
    write_u32(rdram, self + rec::audio_filter::handler, game::vram::alFxPull);
    write_u32(rdram, self + fx::section_setter, game::vram::alFxParamHdl);

    const uint8_t type = recomp::read_u8(rdram, config + rec::synth_config::effect_type + static_cast<uint32_t>(bus));
    uint32_t table = game::data::fx_params_default;
    if (type >= 1 && type <= 5) {
        table = builtin_tables[type - 1];
    } else if (type == custom_type) {
        table = read_u32(rdram, config + rec::synth_config::custom_effect_params + 4 * static_cast<uint32_t>(bus));
    }
    const auto word = [&](uint32_t index) { return read_s32(rdram, table + 4 * index); };
    const auto count = static_cast<uint8_t>(word(params::section_count));
    const auto length = static_cast<uint32_t>(word(params::line_length));
    recomp::write_u8(rdram, self + fx::section_count, count);
    // Without one of its blocks the effect has nowhere to keep its samples or state: it
    // is refused whole, and its bus passes through as with a line of length 0.
    const auto refuse = [&](const std::string& what) {
        std::fprintf(stderr, "Audio: reverb of bus %d refused: no room for %s\n", bus, what.c_str());
        write_u32(rdram, self + fx::line_length, 0);
        recomp::write_u8(rdram, self + fx::section_count, 0);
    };
    const uint32_t sections = pool_alloc(rdram, ctx, section::size * count);
    write_u32(rdram, self + fx::sections, sections);
    write_u32(rdram, self + fx::line_start, 0);
    write_u32(rdram, self + fx::write_pos, 0);
    if (sections == 0 && count != 0) {
        refuse("its " + std::to_string(count) + " delay sections");
        return;
    }
    // The pool takes s32 sizes: a longer line would wrap to a small block.
    const bool fits = 2 * uint64_t{length} <= uint64_t{INT32_MAX};
    const uint32_t line = fits ? pool_alloc(rdram, ctx, 2 * length) : 0;
    if (line == 0 && length != 0) {
        refuse("a delay line of " + std::to_string(length) + " samples");
        return;
    }
    write_u32(rdram, self + fx::line_length, length);
    write_u32(rdram, self + fx::line_start, line);
    write_u32(rdram, self + fx::write_pos, line);
    // The whole line, however long: a 16-bit counter would never finish one of 65536
    // samples or more.
    if (line != 0 && recomp::console_range_valid(line, 2 * uint64_t{length})) {
        for (uint32_t i = 0; i < length; ++i) {
            write_s16(rdram, line + 2 * i, 0);
        }
    }

    // A record and the state block it points at, or 0 when the pool gives either not.
    const auto record_with_state = [&](uint32_t bytes, uint32_t state_field, uint32_t state_bytes) {
        const uint32_t record = pool_alloc(rdram, ctx, bytes);
        if (record == 0) {
            return 0u;
        }
        const uint32_t state = pool_alloc(rdram, ctx, state_bytes);
        write_u32(rdram, record + state_field, state);
        return state != 0 ? record : 0u;
    };
    const int32_t output_rate = read_s32(rdram, config + rec::synth_config::output_rate);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t d = sections + section::size * i;
        const uint32_t w = params::first_section + params::words_per_section * i;
        write_u32(rdram, d + section::input_tap,
                  tap_in_line(rdram, self, static_cast<uint32_t>(word(w + params::input_tap))));
        write_u32(rdram, d + section::output_tap,
                  tap_in_line(rdram, self, static_cast<uint32_t>(word(w + params::output_tap))));
        write_s16(rdram, d + section::feedback_gain, static_cast<int16_t>(word(w + params::feedback_gain)));
        write_s16(rdram, d + section::forward_gain, static_cast<int16_t>(word(w + params::forward_gain)));
        write_s16(rdram, d + section::output_gain, static_cast<int16_t>(word(w + params::output_gain)));
        write_u32(rdram, d + section::mod_resampler, 0);
        write_u32(rdram, d + section::low_pass, 0);
        if (const int32_t rate = word(w + params::mod_rate); rate != 0) {
            write_f32(rdram, d + section::mod_step, mod_step(rate, output_rate));
            write_f32(rdram, d + section::mod_depth,
                      mod_depth(rdram, d, word(w + params::mod_depth), game::data::fx_depth_divisor));
            write_f32(rdram, d + section::mod_phase, 1.0f);
            write_s32(rdram, d + section::mod_drift, 0);
            const uint32_t rs =
                record_with_state(rec::resampler::size, rec::resampler::state, rec::resampler::state_size);
            if (rs == 0) {
                refuse("the modulation of section " + std::to_string(i));
                return;
            }
            write_f32(rdram, rs + rec::resampler::carry, 0.0f);
            write_s32(rdram, rs + rec::resampler::fresh, 1);
            write_u32(rdram, d + section::mod_resampler, rs);
        }
        if (const int32_t cutoff = word(w + params::cutoff); cutoff != 0) {
            const uint32_t lp = record_with_state(lpf::size, lpf::filter_state, lpf::state_size);
            if (lp == 0) {
                refuse("the low-pass filter of section " + std::to_string(i));
                return;
            }
            write_s16(rdram, lp + lpf::cutoff, static_cast<int16_t>(cutoff));
            recomp::call(init_lpfilter, rdram, ctx, lp);
            write_u32(rdram, d + section::low_pass, lp);
        }
    }
}

RECOMP_FUNC void alFxParam(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("alFxParam", game::vram::alFxParam);
    if (arg<int32_t>(ctx, 1) == id_of(FilterParamId::FpSetSource)) {
        write_u32(rdram, arg<uint32_t>(ctx, 0) + rec::audio_filter::source, arg<uint32_t>(ctx, 2));
    }
    recomp::set_result(ctx, 0);
}

// (effect, parameter id, s32* value): parameter id - 2 names a section (id / 8) and
// its field (id mod 8) in the order of the parameter table. Ids naming no section of
// the effect change nothing.
RECOMP_FUNC void alFxParamHdl(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("alFxParamHdl", game::vram::alFxParamHdl);
    const uint32_t self = arg<uint32_t>(ctx, 0);
    const int32_t id = arg<int32_t>(ctx, 1) - 2;
    const int32_t v = read_s32(rdram, arg<uint32_t>(ctx, 2));
    const int32_t s = id / 8;
    recomp::set_result(ctx, 0);
    if (s < 0 || s >= recomp::read_u8(rdram, self + fx::section_count)) {
        return;
    }
    const uint32_t d = read_u32(rdram, self + fx::sections) + section::size * static_cast<uint32_t>(s);
    switch (id % 8) {
    case params::input_tap:
        write_u32(rdram, d + section::input_tap, tap_in_line(rdram, self, static_cast<uint32_t>(v) & ~7u));
        break;
    case params::output_tap:
        write_u32(rdram, d + section::output_tap, tap_in_line(rdram, self, static_cast<uint32_t>(v) & ~7u));
        break;
    case params::feedback_gain:
        write_s16(rdram, d + section::feedback_gain, static_cast<int16_t>(v));
        break;
    case params::forward_gain:
        write_s16(rdram, d + section::forward_gain, static_cast<int16_t>(v));
        break;
    case params::output_gain:
        write_s16(rdram, d + section::output_gain, static_cast<int16_t>(v));
        break;
    case params::mod_rate: {
        const uint32_t synth = read_u32(rdram, game::data::audio_globals);
        write_f32(rdram, d + section::mod_step, mod_step(v, read_s32(rdram, synth + rec::synthesizer::output_rate)));
        break;
    }
    case params::mod_depth:
        write_f32(rdram, d + section::mod_depth, mod_depth(rdram, d, v, game::data::fx_depth_divisor_param));
        break;
    case params::cutoff:
        if (const uint32_t lp = read_u32(rdram, d + section::low_pass); lp != 0) {
            write_s16(rdram, lp + lpf::cutoff, static_cast<int16_t>(v));
            recomp::call(init_lpfilter, rdram, ctx, lp);
        }
        break;
    default:
        break;
    }
}

RECOMP_FUNC void alFxPull(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("alFxPull", game::vram::alFxPull);
    const Pull p = pull_args(rdram, ctx);
    CommandWriter cmd(rdram, p.cursor);
    cmd.resume(game::audio::pull_filter(rdram, ctx, read_u32(rdram, p.self + rec::audio_filter::source), p.out_word,
                                        p.samples, p.time, cmd.at()));
    if (recomp::read_u8(rdram, game::data::fx_switch) == 0 || read_u32(rdram, p.self + fx::line_length) == 0) {
        recomp::set_result(ctx, cmd.at());
        return;
    }
    const int32_t n = p.samples;
    const uint32_t bytes = bytes_of(n);
    cmd.emit(Opcode::SetBuffer, 0, bytes & 0xFFFE);
    cmd.emit(Opcode::Mixer, mono_left_gain, (aux_left << 16) | aux_left);
    cmd.emit(Opcode::Mixer, mono_right_gain, (aux_right << 16) | aux_left);
    const uint32_t write_pos = read_u32(rdram, p.self + fx::write_pos);
    cmd.resume(line_call(_saveBuffer, rdram, ctx, p.self, write_pos, aux_left, n, cmd.at()));
    cmd.emit(Opcode::ClearBuffer, aux_right, bytes);

    uint32_t buf_a = fx_work_a, buf_b = fx_work_b, previous = 0;
    const uint32_t sections = read_u32(rdram, p.self + fx::sections);
    const uint8_t count = recomp::read_u8(rdram, p.self + fx::section_count);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t d = sections + section::size * i;
        const uint32_t in_pos = write_pos - 2 * read_u32(rdram, d + section::input_tap);
        const uint32_t out_pos = write_pos - 2 * read_u32(rdram, d + section::output_tap);
        if (in_pos == previous) {
            std::swap(buf_a, buf_b);
        } else {
            cmd.resume(line_call(_loadBuffer, rdram, ctx, p.self, in_pos, buf_a, n, cmd.at()));
        }
        cmd.resume(
            recomp::call<uint32_t>(_loadOutputBuffer, rdram, ctx, p.self, d, static_cast<int32_t>(buf_b), n, cmd.at()));
        const uint32_t modulated = read_u32(rdram, d + section::mod_resampler);
        const uint32_t low_pass = read_u32(rdram, d + section::low_pass);
        const auto gain = [&](uint32_t field) { return static_cast<uint16_t>(read_s16(rdram, d + field)); };
        if (const uint16_t forward = gain(section::forward_gain); forward != 0) {
            cmd.emit(Opcode::Mixer, forward, (buf_a << 16) | buf_b);
            if (modulated == 0 && low_pass == 0) {
                cmd.resume(line_call(_saveBuffer, rdram, ctx, p.self, out_pos, buf_b, n, cmd.at()));
            }
        }
        if (const uint16_t feedback = gain(section::feedback_gain); feedback != 0) {
            cmd.emit(Opcode::Mixer, feedback, (buf_b << 16) | buf_a);
            cmd.resume(line_call(_saveBuffer, rdram, ctx, p.self, in_pos, buf_a, n, cmd.at()));
        }
        if (low_pass != 0) {
            cmd.resume(
                recomp::call<uint32_t>(_filterBuffer, rdram, ctx, low_pass, static_cast<int32_t>(buf_b), n, cmd.at()));
        }
        if (modulated == 0) {
            cmd.resume(line_call(_saveBuffer, rdram, ctx, p.self, out_pos, buf_b, n, cmd.at()));
        }
        if (const uint16_t output = gain(section::output_gain); output != 0) {
            cmd.emit(Opcode::Mixer, output, (buf_b << 16) | aux_right);
        }
        previous = write_pos + 2 * read_u32(rdram, d + section::output_tap);
    }

    // A write position exactly at the end of the line wraps on the next chunk. A line
    // shorter than the chunk is gone round more than once.
    const Line line = line_of(rdram, p.self);
    uint32_t next = write_pos + bytes;
    if (next > line.end()) {
        next -= line.bytes * ((next - line.end() + line.bytes - 1) / line.bytes);
    }
    write_u32(rdram, p.self + fx::write_pos, next);
    cmd.emit(Opcode::DmemMove, aux_right, (aux_left << 16) | (bytes & 0xFFFF));
    recomp::set_result(ctx, cmd.at());
}

RECOMP_FUNC void alFxReverbSet(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("alFxReverbSet", game::vram::alFxReverbSet);
    recomp::write_u8(rdram, game::data::fx_switch, static_cast<uint8_t>(arg<uint32_t>(ctx, 0)));
}

RECOMP_FUNC void _alFxEnabled(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("_alFxEnabled", game::vram::_alFxEnabled);
    recomp::set_result(ctx, uint32_t{recomp::read_u8(rdram, game::data::fx_switch)});
}

// The gain and the sixteen Q14 coefficients of the pole filter from the cutoff: none
// for the first eight, then the powers of f / 16384.
RECOMP_FUNC void init_lpfilter(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("init_lpfilter", game::vram::init_lpfilter);
    const uint32_t lp = arg<uint32_t>(ctx, 0);
    const auto f = static_cast<int16_t>((int32_t{read_s16(rdram, lp + lpf::cutoff)} * 16384) >> 15);
    write_s16(rdram, lp + lpf::input_gain, static_cast<int16_t>(16384 - f));
    write_s32(rdram, lp + lpf::fresh, 1);
    for (uint32_t i = 0; i < 8; ++i) {
        write_s16(rdram, lp + lpf::coefficients + 2 * i, 0);
    }
    write_s16(rdram, lp + lpf::coefficients + 2 * 8, f);
    const double r = f / 16384.0;
    double x = r;
    for (uint32_t i = 9; i < lpf::coefficient_count; ++i) {
        x *= r;
        write_s16(rdram, lp + lpf::coefficients + 2 * i, static_cast<int16_t>(do_trunc_w_d(x * 16384.0)));
    }
}

// (effect, line position, buffer, samples, stack: cursor): the stretch into the buffer,
// in two loads when it runs past the end of the line; the count is restored after.
RECOMP_FUNC void _loadBuffer(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("_loadBuffer", game::vram::_loadBuffer);
    const auto [self, pos, buffer, n, cursor] =
        recomp::params<uint32_t, uint32_t, int32_t, int32_t, uint32_t>(rdram, ctx);
    const Line line = line_of(rdram, self);
    const Stretch s = stretch_of(line, pos, static_cast<uint32_t>(buffer), n, false);
    const uint32_t buf = s.buffer;
    CommandWriter cmd(rdram, cursor);
    if (s.silenced != 0) {
        silence_tail(cmd, buf, 2 * static_cast<uint32_t>(n), 2 * s.silenced);
    }
    if (s.wraps) {
        cmd.emit(Opcode::SetBuffer, buf & 0xFFFF, (2 * s.before) & 0xFFFE);
        cmd.emit(Opcode::LoadBuffer, 0, game::audio::physical(rdram, ctx, s.pos));
        cmd.emit(Opcode::SetBuffer, (buf + 2 * s.before) & 0xFFFF, (2 * s.after) & 0xFFFE);
        cmd.emit(Opcode::LoadBuffer, 0, game::audio::physical(rdram, ctx, line.start));
    } else {
        cmd.emit(Opcode::SetBuffer, buf & 0xFFFF, (2 * s.before) & 0xFFFE);
        cmd.emit(Opcode::LoadBuffer, 0, game::audio::physical(rdram, ctx, s.pos));
    }
    cmd.emit(Opcode::SetBuffer, 0, bytes_of(n) & 0xFFFF);
    recomp::set_result(ctx, cmd.at());
}

// The buffer into the line from a position, with the same wrap as _loadBuffer.
RECOMP_FUNC void _saveBuffer(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("_saveBuffer", game::vram::_saveBuffer);
    const auto [self, pos, buffer, n, cursor] =
        recomp::params<uint32_t, uint32_t, int32_t, int32_t, uint32_t>(rdram, ctx);
    const Line line = line_of(rdram, self);
    const Stretch s = stretch_of(line, pos, static_cast<uint32_t>(buffer), n, true);
    const uint32_t buf = s.buffer;
    CommandWriter cmd(rdram, cursor);
    if (s.wraps) {
        cmd.emit(Opcode::SetBuffer, 0, (buf << 16) | ((2 * s.before) & 0xFFFE));
        cmd.emit(Opcode::SaveBuffer, 0, game::audio::physical(rdram, ctx, s.pos));
        cmd.emit(Opcode::SetBuffer, 0, ((buf + 2 * s.before) << 16) | ((2 * s.after) & 0xFFFE));
        cmd.emit(Opcode::SaveBuffer, 0, game::audio::physical(rdram, ctx, line.start));
    } else {
        cmd.emit(Opcode::SetBuffer, 0, (buf << 16) | ((2 * s.before) & 0xFFFF));
        cmd.emit(Opcode::SaveBuffer, 0, game::audio::physical(rdram, ctx, s.pos));
    }
    if (s.wraps || s.shortened) {
        cmd.emit(Opcode::SetBuffer, 0, bytes_of(n) & 0xFFFF);
    }
    recomp::set_result(ctx, cmd.at());
}

// (low-pass filter, buffer, samples, cursor): filters the buffer in place; its
// coefficients go in as the codebook.
RECOMP_FUNC void _filterBuffer(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("_filterBuffer", game::vram::_filterBuffer);
    const uint32_t lp = arg<uint32_t>(ctx, 0);
    const auto buf = arg<uint32_t>(ctx, 1);
    const int32_t n = arg<int32_t>(ctx, 2);
    CommandWriter cmd(rdram, arg<uint32_t>(ctx, 3));
    cmd.emit(Opcode::SetBuffer, buf & 0xFFFF, (buf << 16) | (bytes_of(n) & 0xFFFE));
    cmd.emit(Opcode::LoadAdpcmBook, 2 * lpf::coefficient_count,
             game::audio::physical(rdram, ctx, lp + lpf::coefficients));
    const auto fresh = static_cast<uint32_t>(read_s32(rdram, lp + lpf::fresh));
    const auto input_gain = static_cast<uint16_t>(read_s16(rdram, lp + lpf::input_gain));
    cmd.emit(Opcode::PoleFilter, ((fresh & 0xFF) << 16) | input_gain,
             game::audio::physical(rdram, ctx, read_u32(rdram, lp + lpf::filter_state)));
    write_s32(rdram, lp + lpf::fresh, 0);
    recomp::set_result(ctx, cmd.at());
}

// (effect, section, buffer, samples, stack: cursor): the section's output tap into the
// buffer; a modulated tap is read from its drifting position and resampled to n
// samples by the modulation's ratio.
RECOMP_FUNC void _loadOutputBuffer(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("_loadOutputBuffer", game::vram::_loadOutputBuffer);
    const auto [self, d, buffer, n, cursor] =
        recomp::params<uint32_t, uint32_t, int32_t, int32_t, uint32_t>(rdram, ctx);
    const auto buf = static_cast<uint32_t>(buffer);
    const uint32_t write_pos = read_u32(rdram, self + fx::write_pos);
    const uint32_t output_tap = read_u32(rdram, d + section::output_tap);
    const uint32_t rs = read_u32(rdram, d + section::mod_resampler);
    if (rs == 0) {
        recomp::set_result(ctx, line_call(_loadBuffer, rdram, ctx, self, write_pos - 2 * output_tap, buf, n, cursor));
        return;
    }
    const auto length = static_cast<int32_t>(output_tap - read_u32(rdram, d + section::input_tap));
    const float m = recomp::call<float>(_doModFunc, rdram, ctx, d, n) / static_cast<float>(length);
    const double quantised = static_cast<double>(do_trunc_w_d(static_cast<double>(m) * 32768.0)) / 32768.0;
    const auto ratio = static_cast<float>(1.0 - quantised);
    const float need = read_f32(rdram, rs + rec::resampler::carry) + ratio * static_cast<float>(n);
    const int32_t count = do_trunc_w_s(need);
    write_f32(rdram, rs + rec::resampler::carry, need - static_cast<float>(count));
    const int32_t drift = read_s32(rdram, d + section::mod_drift);
    const uint32_t out_pos = write_pos + 2 * (static_cast<uint32_t>(drift) - output_tap);
    const uint32_t align = (out_pos & 7) >> 1;
    // The modulation buffer holds up to the main buffers. Only a depth beyond the taps'
    // distance takes the ratio far enough from 1 to ask for more, which would run over
    // the microcode's data memory.
    constexpr int32_t modulation_room = static_cast<int32_t>((main_left - fx_modulation) / 2);
    const int32_t wanted = mips::add32(count, static_cast<int32_t>(align));
    CommandWriter cmd(rdram, cursor);
    cmd.resume(line_call(_loadBuffer, rdram, ctx, self, out_pos - 2 * align, fx_modulation,
                         std::clamp(wanted, 0, modulation_room), cmd.at()));
    cmd.emit(Opcode::SetBuffer, (fx_modulation + 2 * align) & 0xFFFF, (buf << 16) | (bytes_of(n) & 0xFFFF));
    const int32_t increment = do_trunc_w_d(static_cast<double>(ratio) * 32768.0);
    const auto fresh = static_cast<uint32_t>(read_s32(rdram, rs + rec::resampler::fresh));
    cmd.emit(Opcode::Resample, ((fresh & 0xFF) << 16) | (static_cast<uint32_t>(increment) & 0xFFFF),
             game::audio::physical(rdram, ctx, read_u32(rdram, rs + rec::resampler::state)));
    write_s32(rdram, rs + rec::resampler::fresh, 0);
    write_s32(rdram, d + section::mod_drift, mips::add32(drift, mips::sub32(count, n)));
    recomp::set_result(ctx, cmd.at());
}

// (section, samples) -> f32 offset in samples: the phase is a sawtooth in -2..2, the
// offset a triangle in -1..1 times the depth.
RECOMP_FUNC void _doModFunc(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("_doModFunc", game::vram::_doModFunc);
    const uint32_t d = arg<uint32_t>(ctx, 0);
    const int32_t n = arg<int32_t>(ctx, 1);
    float phase =
        read_f32(rdram, d + section::mod_phase) + read_f32(rdram, d + section::mod_step) * static_cast<float>(n);
    if (phase > 2.0f) {
        phase -= 4.0f;
    }
    write_f32(rdram, d + section::mod_phase, phase);
    const float v = std::fabs(phase) - 1.0f;
    recomp::set_result(ctx, v * read_f32(rdram, d + section::mod_depth));
}
