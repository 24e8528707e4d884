// The envelope mixer, the last filter of a voice and the one its parameter updates
// go to. A pull walks the queue in arrival order: it renders the voice up to each due
// update's sample time, applies the update, and renders the rest of the chunk. A
// rendered stretch pulls the resampler and mixes the samples into the dry and wet
// buffers with linear volume ramps, whose rates (volume units per 8 samples, in
// fixed point) are sent again whenever something changed.
#include <cmath>
#include <cstdint>

#include "audio_synthesis.h"
#include "recomp/abi.h"
#include "recomp/memory.h"
#include "recomp/mips.h"
#include "recompiled_funcs.h"

using game::audio::bytes_of;
using game::audio::CommandWriter;
using game::audio::control_filter;
using game::audio::control_source;
using game::audio::FilterParamId;
using game::audio::id_of;
using game::audio::Opcode;
using game::audio::Pull;
using game::audio::pull_args;
using recomp::arg;
using recomp::read_s16;
using recomp::read_s32;
using recomp::read_u16;
using recomp::read_u32;
using recomp::write_s16;
using recomp::write_s32;
using recomp::write_u16;
using recomp::write_u32;

namespace rec = game::records;
namespace env = game::records::envelope_mixer;
namespace update = game::records::param_update;

namespace {

using namespace game::audio::buffers;

// Reads the gain table in console memory with no range check. Callers use an index x for one side
// and 127 - x for the other, so x has to lie in 0 to 127 for neither index to be negative.
int16_t eqpower(const uint8_t* rdram, int32_t index) {
    return read_s16(rdram, game::data::eqpower_table + 2 * static_cast<uint32_t>(index));
}

// The mixer's fields by name.
struct Mixer {
    // The struct caches nothing: each accessor goes to console memory, so copies of it see the
    // same mixer, and const methods still write to it. set_h keeps the low 16 bits of its value.
    uint8_t* rdram;
    uint32_t self;
    int16_t h(uint32_t field) const { return read_s16(rdram, self + field); }
    void set_h(uint32_t field, int32_t v) const { write_s16(rdram, self + field, static_cast<int16_t>(v)); }
    int32_t w(uint32_t field) const { return read_s32(rdram, self + field); }
    void set_w(uint32_t field, int32_t v) const { write_s32(rdram, self + field, v); }
    // volume * the pan's gain for one side, Q15.
    int32_t target(int32_t pan) const { return (int32_t{h(env::volume)} * eqpower(rdram, pan)) >> 15; }
    // The two sides read the same table from opposite ends, so a pan change moves both. With
    // volume 20000 and a table gain of 16384, a side's target is 20000 * 16384 >> 15 = 10000.
    int32_t left_target() const { return target(h(env::pan)); }
    int32_t right_target() const { return target(127 - h(env::pan)); }
    // Stores the two gains only. They reach the audio commands when static_0_800CB1BC next finds
    // refresh set, so a caller must set that flag as well.
    void set_fx_mix(int32_t mix) const {
        set_h(env::dry_gain, eqpower(rdram, mix));
        set_h(env::wet_gain, eqpower(rdram, 127 - mix));
    }
};

// Callers do not rely on this stopping the game: each goes on after the call with values it can
// use.
void assert_hook(uint8_t* rdram, recomp_context* ctx, uint32_t expression, uint32_t file, int32_t line) {
    recomp::call(__assert_recomp, rdram, ctx, expression, file, line);
}

// Renders `count` samples through static_0_800CB1BC.
uint32_t render(uint8_t* rdram, recomp_context* ctx, uint32_t self, uint32_t in_word, uint32_t out_word, int32_t count,
                int32_t time, uint32_t cursor) {
    // Returns the command cursor after the commands it wrote. The next stretch must start from
    // that cursor, or it would overwrite them.
    return recomp::call<uint32_t>(static_0_800CB1BC, rdram, ctx, self, in_word, out_word, count, time, cursor);
}

// The ramp position after `samples` samples from `start`, truncated.
int32_t ramp_at(uint8_t* rdram, recomp_context* ctx, const Mixer& m, uint32_t start, uint32_t rate, uint32_t frac) {
    // Uses the rate from the last refresh and the position as it stands now, so the position must
    // be advanced first. From 1000 with rate 4 and fraction 0x8000 (4.5 per 8 samples), position
    // 160 gives 1000 + 4.5 * 160 / 8 = 1090.
    const float volume = recomp::call<float>(static_0_800CB9F8, rdram, ctx, static_cast<float>(m.h(start)),
                                             m.w(env::ramp_position), m.h(rate), read_u16(rdram, m.self + frac));
    return do_trunc_w_s(volume);
}

// A volume, pan or effect update arriving mid-ramp: the start volumes become where the
// ramp has got to (or its targets once it is over), never 0.
void settle_ramp(uint8_t* rdram, recomp_context* ctx, const Mixer& m, int32_t samples) {
    // This runs after the stretch is rendered but before the new volume or pan is stored;
    // otherwise the start volumes would jump to the new target. For a second update at the same
    // sample time, samples is 0. If a volume update has just set the position to 0 with a ramp
    // still to run, ramp_at then returns the start volume unchanged.
    m.set_w(env::ramp_position, mips::add32(m.w(env::ramp_position), samples));
    if (m.w(env::ramp_position) < m.w(env::ramp_length)) {
        m.set_h(env::start_left, ramp_at(rdram, ctx, m, env::start_left, env::left_rate, env::left_rate_frac));
        m.set_h(env::start_right, ramp_at(rdram, ctx, m, env::start_right, env::right_rate, env::right_rate_frac));
    } else {
        // The targets are worked out again because the stored ones are only renewed by a rendered
        // stretch. A volume update with ramp length 0, followed at once by a pan update, comes
        // here with the new volume not yet in them.
        m.set_h(env::left_target, m.left_target());
        m.set_h(env::right_target, m.right_target());
        m.set_w(env::ramp_position, m.w(env::ramp_length));
        m.set_h(env::start_left, m.h(env::left_target));
        m.set_h(env::start_right, m.h(env::right_target));
    }
    // Only an exact 0 is raised to 1, the same floor that a start update with a ramp uses.
    for (const uint32_t side : {env::start_left, env::start_right}) {
        if (m.h(side) == 0) {
            m.set_h(side, 1);
        }
    }
}

// A start update: the wave table goes down the chain (with pass-through first when the
// voice does not resample) and the mixer starts.
void start_chain(uint8_t* rdram, recomp_context* ctx, uint32_t self, int16_t no_resample, uint32_t wave_table) {
    // Pass-through has to be set before the wave table and the start, so that the source is in the
    // right mode when the voice begins.
    if (no_resample != 0) {
        control_filter(rdram, ctx, self, FilterParamId::FpSetPassThrough, 0);
    }
    control_filter(rdram, ctx, self, FilterParamId::FpSetWaveTable, wave_table);
    // alEnvmixerParam handles the start by setting running, which lets the pull render the rest of
    // the chunk, and hands it on to the source.
    control_filter(rdram, ctx, self, FilterParamId::FpStart, 0);
}

} // namespace

// Leaves the mixer stopped with an empty update queue. Position and length are both 0, which
// counts as a finished ramp, and refresh is set so that the first rendered stretch works out both
// rates and sends the full set of volumes.
RECOMP_FUNC void alEnvmixerNew(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("alEnvmixerNew", game::vram::alEnvmixerNew);
    const uint32_t self = arg<uint32_t>(ctx, 0);
    const uint32_t heap = arg<uint32_t>(ctx, 1);
    const Mixer m{rdram, self};
    recomp::call(alFilterNew, rdram, ctx, self, game::vram::alEnvmixerPull, game::vram::alEnvmixerParam,
                 static_cast<int32_t>(rec::FilterType::EnvelopeMixer));
    // The address of this block goes into every EnvMixer command, which keeps the mix's running
    // state there from one stretch to the next.
    write_u32(rdram, self + env::state, game::audio::heap_alloc(rdram, ctx, heap, env::state_size));
    m.set_w(env::refresh, 1);
    m.set_w(env::running, 0);
    for (const uint32_t field :
         {env::volume, env::left_target, env::right_target, env::start_left, env::start_right, env::left_rate}) {
        m.set_h(field, 1);
    }
    for (const uint32_t field : {env::dry_gain, env::wet_gain, env::left_rate_frac, env::pan}) {
        m.set_h(field, 0);
    }
    for (const uint32_t field :
         {env::ramp_position, env::ramp_length, env::pending_first, env::pending_last, env::spare}) {
        m.set_w(field, 0);
    }
}

// Handles what concerns the mixer itself and passes everything else down to the source. Reset and
// start do both: the mixer changes its own state first, then the source gets the same message.
// Updates are only queued here and take effect in alEnvmixerPull. The result is 0 for every id.
RECOMP_FUNC void alEnvmixerParam(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("alEnvmixerParam", game::vram::alEnvmixerParam);
    const uint32_t self = arg<uint32_t>(ctx, 0);
    const int32_t id = arg<int32_t>(ctx, 1);
    const uint32_t value = arg<uint32_t>(ctx, 2);
    const Mixer m{rdram, self};
    switch (id) {
    case id_of(FilterParamId::FpSetSource):
        write_u32(rdram, self + rec::audio_filter::source, value);
        break;
    case id_of(FilterParamId::FpAddUpdate): {
        // Appends in constant time: the link written is the last record's next, or pending_first
        // when the queue is empty. The new record's own next is not cleared here, so it must
        // arrive as 0; the pull would otherwise take what it names as the rest of the queue.
        const uint32_t last = read_u32(rdram, self + env::pending_last);
        write_u32(rdram, last != 0 ? last + update::next : self + env::pending_first, value);
        write_u32(rdram, self + env::pending_last, value);
        break;
    }
    case id_of(FilterParamId::FpReset):
        // Queued updates stay in place, as do pan and the effect gains. With refresh set, the next
        // stretch sends its volumes afresh instead of carrying on from the old state.
        m.set_w(env::refresh, 1);
        m.set_w(env::running, 0);
        m.set_h(env::volume, 1);
        control_source(rdram, ctx, self, FilterParamId::FpReset, value);
        break;
    case id_of(FilterParamId::FpStart):
        m.set_w(env::running, 1);
        control_source(rdram, ctx, self, FilterParamId::FpStart, value);
        break;
    default:
        control_source(rdram, ctx, self, id, value);
        break;
    }
    recomp::set_result(ctx, 0);
}

// Keeps three things in step as it works through the chunk: n, the samples still to fill;
// this_time, the sample time reached; and out_word, the byte offset in the output buffers. For a
// chunk of 160 samples at time 1000, an update at 1064 renders 64 samples, moves the output by 128
// bytes and leaves 96. One at 1200 is then 136 away, more than 96, and waits for a later pull.
RECOMP_FUNC void alEnvmixerPull(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("alEnvmixerPull", game::vram::alEnvmixerPull);
    const Pull p = pull_args(rdram, ctx);
    const Mixer m{rdram, p.self};
    // The two offsets live on the console stack because the functions called take their addresses
    // and update them there.
    const recomp::StackFrame frame(ctx, 8);
    const uint32_t in_word = frame.address(0);
    const uint32_t out_word = frame.address(2);
    write_s16(rdram, in_word, 0);
    write_s16(rdram, out_word, 0);
    int32_t n = p.samples;
    int32_t this_time = p.time;
    uint32_t cursor = p.cursor;
    // The head is read again on each round, since the body unlinks and frees the record it has
    // just applied.
    for (uint32_t u = read_u32(rdram, p.self + env::pending_first); u != 0;
         u = read_u32(rdram, p.self + env::pending_first)) {
        const int32_t last_time = this_time;
        this_time = read_s32(rdram, u + update::time);
        int32_t samples = mips::sub32(this_time, last_time);
        // An update due exactly at the end of the chunk is still applied now, leaving n at 0. The
        // queue is not sorted here, so an update that is not yet due also holds back those behind
        // it.
        if (samples > n) {
            break;
        }
        if (samples < 0) {
            // Stamped before this chunk: applied at its start.
            assert_hook(rdram, ctx, game::data::envmixer_assert_late_expr, game::data::envmixer_assert_late_file,
                        game::data::envmixer_assert_late_line);
            samples = 0;
            // The time must go back to last_time, or the next distance would be measured from the
            // late stamp. With 1000 reached, an update stamped 990 and the next at 1010, the next
            // stretch is 10 samples, not 20.
            this_time = last_time;
        }
        if (samples > game::records::synthesizer::max_chunk) {
            assert_hook(rdram, ctx, game::data::envmixer_assert_long_expr, game::data::envmixer_assert_long_file,
                        game::data::envmixer_assert_long_line);
        }
        const auto type = static_cast<uint16_t>(read_s16(rdram, u + update::type));
        const uint32_t data = read_u32(rdram, u + update::data);
        const int16_t no_resample = read_s16(rdram, u + update::no_resample);
        // Captures samples by reference, so it uses the count after a late update has been set to
        // 0. Cases that call it do so before changing any setting, because the samples before the
        // update belong to the old settings.
        const auto render_stretch = [&] {
            cursor = render(rdram, ctx, p.self, in_word, out_word, samples, last_time, cursor);
        };
        switch (int32_t{type}) {
        case id_of(FilterParamId::FpStartVoiceWithParams): {
            // Nothing is rendered before a start. The output offset still moves past the gap
            // below, so the voice begins at its own sample within the chunk.
            start_chain(rdram, ctx, p.self, no_resample, read_u32(rdram, u + update::start_wave_table));
            m.set_w(env::refresh, 1);
            m.set_w(env::ramp_position, 0);
            m.set_w(env::ramp_length, read_s32(rdram, u + update::start_ramp));
            m.set_h(env::volume, read_s16(rdram, u + update::start_volume));
            m.set_h(env::pan, recomp::read_u8(rdram, u + update::start_pan));
            m.set_fx_mix(recomp::read_u8(rdram, u + update::start_fx_mix));
            // With a ramp the voice rises from 1; without one it begins at its targets. Volume and
            // pan must already be stored here, since left_target and right_target read them.
            if (m.w(env::ramp_length) != 0) {
                m.set_h(env::start_left, 1);
                m.set_h(env::start_right, 1);
            } else {
                m.set_h(env::start_left, m.left_target());
                m.set_h(env::start_right, m.right_target());
            }
            control_source(rdram, ctx, p.self, FilterParamId::FpSetPitch, read_u32(rdram, u + update::start_pitch));
            break;
        }
        case id_of(FilterParamId::FpSetVolume):
        case id_of(FilterParamId::FpSetPan):
        case id_of(FilterParamId::FpSetFxMix):
            render_stretch();
            settle_ramp(rdram, ctx, m, samples);
            if (type == static_cast<uint16_t>(FilterParamId::FpSetPan)) {
                m.set_h(env::pan, static_cast<int32_t>(data));
            } else if (type == static_cast<uint16_t>(FilterParamId::FpSetVolume)) {
                // Only a volume update begins a new ramp with its own length, from the start
                // volumes settle_ramp has just stored. The position can be cleared only after
                // settle_ramp has used the old one.
                m.set_w(env::ramp_position, 0);
                m.set_h(env::volume, static_cast<int32_t>(data));
                m.set_w(env::ramp_length, read_s32(rdram, u + update::extra));
            } else {
                m.set_fx_mix(static_cast<int32_t>(data));
            }
            m.set_w(env::refresh, 1);
            break;
        case id_of(FilterParamId::FpStartVoice):
            start_chain(rdram, ctx, p.self, no_resample, data);
            break;
        case id_of(FilterParamId::FpStopVoice):
            render_stretch();
            // The reset clears running, so the rest of the chunk is not rendered unless a later
            // update in the queue starts the voice again.
            control_filter(rdram, ctx, p.self, FilterParamId::FpReset, 0);
            break;
        case id_of(FilterParamId::FpFreeVoice): {
            // Here data is the address of the physical voice, not a setting. The delay is cleared
            // before the voice is given back, and nothing is rendered for the time before it.
            write_s32(rdram, data + rec::physical_voice::steal_delay, 0);
            recomp::call(_freePVoice, rdram, ctx, read_u32(rdram, game::data::audio_globals), data);
            break;
        }
        default:
            render_stretch();
            // settle_ramp advances the position for the volume, pan and effect updates. This case
            // does not call it, so it has to count the rendered samples itself.
            m.set_w(env::ramp_position, mips::add32(m.w(env::ramp_position), samples));
            control_filter(rdram, ctx, p.self, int32_t{type}, data);
            break;
        }
        // Two bytes per sample, and also for the cases that rendered nothing, so that the next
        // stretch lands at its proper time in the buffers.
        write_s16(rdram, out_word, static_cast<int16_t>(read_s16(rdram, out_word) + 2 * samples));
        n -= samples;
        // The link is read and the record taken off the queue before it is freed. When the queue
        // runs empty, pending_last must be cleared too, or the next FpAddUpdate would write its
        // link into the freed record.
        const uint32_t next = read_u32(rdram, u + update::next);
        write_u32(rdram, p.self + env::pending_first, next);
        if (next == 0) {
            write_u32(rdram, p.self + env::pending_last, 0);
        }
        recomp::call(__freeParam, rdram, ctx, u);
    }
    // Tested after the queue, so a start or stop applied in this chunk decides whether the
    // remainder is rendered.
    if (m.w(env::running) == 1) {
        cursor = render(rdram, ctx, p.self, in_word, out_word, n, this_time, cursor);
        m.set_w(env::ramp_position, mips::add32(m.w(env::ramp_position), n));
    }
    // Stops the position at the end of the ramp. It would otherwise grow with each chunk for as
    // long as the voice plays.
    if (m.w(env::ramp_position) > m.w(env::ramp_length)) {
        m.set_w(env::ramp_position, m.w(env::ramp_length));
    }
    recomp::set_result(ctx, cursor);
}

// (mixer, s16* input offset, s16* output offset, samples, stack: sample time, command
// cursor): pulls the resampler into the input offset and mixes it at the output
// offset of the dry and wet buffers.
RECOMP_FUNC void static_0_800CB1BC(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("static_0_800CB1BC", game::vram::static_0_800CB1BC);
    const auto [self, in_word, out_word, count, time, cursor] =
        recomp::params<uint32_t, uint32_t, uint32_t, int32_t, int32_t, uint32_t>(rdram, ctx);
    // Returns before the refresh flag is looked at, so a change made by an update with no samples
    // after it stays pending until a stretch is really rendered.
    if (count == 0) {
        recomp::set_result(ctx, cursor);
        return;
    }
    const Mixer m{rdram, self};
    CommandWriter cmd(rdram, cursor);
    const uint32_t source = read_u32(rdram, self + rec::audio_filter::source);
    if (source == 0) {
        // The game pulls through address 0 here; without a source there is nothing to
        // pull and the stretch mixes whatever the input buffer holds.
        assert_hook(rdram, ctx, game::data::envmixer_assert_source_expr, game::data::envmixer_assert_source_file,
                    game::data::envmixer_assert_source_line);
    } else {
        // The source writes its own commands at the cursor, and the writer has to resume where
        // they end. They must come first, as they produce the samples mixed below.
        cmd.resume(game::audio::pull_filter(rdram, ctx, source, in_word, count, time, cmd.at()));
    }
    // Read only after the pull, because the source is given the address of the input offset and
    // may change it.
    const auto in = static_cast<uint32_t>(read_s16(rdram, in_word));
    const auto out = static_cast<uint32_t>(read_s16(rdram, out_word));
    // The offsets are sign-extended from 16 bits, so those placed in a low half are masked to keep
    // them out of the upper half. Two commands are needed: the first names the input, the left dry
    // buffer and the length, the second the right dry buffer and both wet ones.
    cmd.emit(Opcode::SetBuffer, in & 0xFFFF, ((out + main_left) << 16) | (bytes_of(count) & 0xFFFF));
    cmd.emit(Opcode::SetBuffer, (uint32_t{rsp::audio::flag_aux} << 16) | ((out + main_right) & 0xFFFF),
             ((out + aux_left) << 16) | ((out + aux_right) & 0xFFFF));
    const uint32_t state = game::audio::physical(rdram, ctx, read_u32(rdram, self + env::state));
    if (m.w(env::refresh) != 0) {
        m.set_w(env::refresh, 0);
        const int32_t length = m.w(env::ramp_length);
        // Returns the integer part and leaves the fraction in the mixer's field, so both rates
        // must be computed before the commands below read those fields.
        const auto rate = [&](uint32_t start, uint32_t target, uint32_t frac) {
            return recomp::call<int16_t>(static_0_800CB834, rdram, ctx, static_cast<double>(m.h(start)),
                                         static_cast<double>(m.h(target)), length, self + frac);
        };
        m.set_h(env::left_target, m.left_target());
        m.set_h(env::left_rate, rate(env::start_left, env::left_target, env::left_rate_frac));
        m.set_h(env::right_target, m.right_target());
        m.set_h(env::right_rate, rate(env::start_right, env::right_target, env::right_rate_frac));
        const auto u16_of = [&](uint32_t field) { return uint32_t{read_u16(rdram, self + field)}; };
        const uint8_t left = rsp::audio::flag_left, volume = rsp::audio::flag_volume;
        // The flags tell the SetVolume commands apart: volume marks a start value, its absence a
        // target with its rate, and left picks the side, with right as the case without it. The
        // aux form carries the dry and wet gains. Each rate travels as one word, integer part
        // above fraction.
        cmd.emit(Opcode::SetVolume, (uint32_t{uint8_t(left | volume)} << 16) | u16_of(env::start_left), 0);
        cmd.emit(Opcode::SetVolume, (uint32_t{volume} << 16) | u16_of(env::start_right), 0);
        cmd.emit(Opcode::SetVolume, (uint32_t{left} << 16) | u16_of(env::left_target),
                 (u16_of(env::left_rate) << 16) | u16_of(env::left_rate_frac));
        cmd.emit(Opcode::SetVolume, u16_of(env::right_target),
                 (u16_of(env::right_rate) << 16) | u16_of(env::right_rate_frac));
        cmd.emit(Opcode::SetVolume, (uint32_t{rsp::audio::flag_aux} << 16) | u16_of(env::dry_gain),
                 u16_of(env::wet_gain));
        // The init flag makes the mix begin from the volumes just sent. Without it the command
        // carries on from the saved state, which is why an unchanged ramp needs no volume
        // commands.
        cmd.emit(Opcode::EnvMixer, uint32_t{uint8_t(rsp::audio::flag_aux | rsp::audio::flag_init)} << 16, state);
    } else {
        cmd.emit(Opcode::EnvMixer, uint32_t{rsp::audio::flag_aux} << 16, state);
    }
    // Moves the input on for a further stretch in this chunk. The output offset is left to
    // alEnvmixerPull, which also has to move it for gaps that are not rendered.
    write_s16(rdram, in_word, static_cast<int16_t>(read_s16(rdram, in_word) + 2 * count));
    recomp::set_result(ctx, cmd.at());
}

// (f64 volume, f64 target, stack: samples, u16* fraction out) -> s16 integer part of
// the rate per 8 samples. The integer part of a falling ramp is taken one unit lower
// before the truncation, so an exact fall comes out one unit steeper.
RECOMP_FUNC void static_0_800CB834(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("static_0_800CB834", game::vram::static_0_800CB834);
    const auto [volume, target, count, frac_out] = recomp::params<double, double, int32_t, uint32_t>(rdram, ctx);
    // A ramp of no length would divide by zero, so it gets the steepest rate in the right
    // direction instead: 0x7FFF with fraction 0xFFFF, or -32768 with fraction 0. Equal volumes
    // count as rising.
    if (count == 0) {
        const bool up = volume <= target;
        write_u16(rdram, frac_out, up ? 0xFFFF : 0);
        recomp::set_result(ctx, static_cast<int32_t>(up ? 0x7FFF : -32768));
        return;
    }
    // Rising from 1000 to 2000 in 1600 samples gives 1000 / 1600 * 8 = 5 units per 8 samples.
    double a = (target - volume) / static_cast<double>(static_cast<float>(count)) * 8.0;
    if (a < 0) {
        a -= 1.0;
    }
    const auto whole = static_cast<int16_t>(do_trunc_w_d(a));
    const double scale = recomp::read_f64(rdram, game::data::envmixer_rate_scale);
    // On a fall the remainder is zero or negative and wraps in the u16, which makes up for the
    // unit taken off above. For a rate of -4.5, a is -5.5, whole is -5 and the remainder -0.5;
    // with a scale of 65536 that is stored as 0x8000, and -5 + 0.5 reads back as -4.5.
    write_u16(rdram, frac_out, static_cast<uint16_t>(do_trunc_w_d((a - whole) * scale)));
    recomp::set_result(ctx, static_cast<int32_t>(whole));
}

// (f32 volume, samples, s16 rate integer part, u16 rate fraction) -> f32 volume after
// that many samples of the ramp.
RECOMP_FUNC void static_0_800CB9F8(uint8_t*, recomp_context* ctx) {
    const recomp::GameFunction tracked("static_0_800CB9F8", game::vram::static_0_800CB9F8);
    const float volume = recomp::farg<float>(ctx, 0);
    const int32_t samples = arg<int32_t>(ctx, 1);
    const auto whole = static_cast<int16_t>(arg<int32_t>(ctx, 2));
    const auto frac = static_cast<uint16_t>(arg<uint32_t>(ctx, 3));
    // The fraction is added as an unsigned part even when the integer part is negative, matching
    // how static_0_800CB834 splits the rate. The mix of float and double steps decides the
    // rounding, so changing a width can change the volume settle_ramp stores.
    const float sum = static_cast<float>(mips::sll32(whole, 16)) + static_cast<float>(frac);
    const auto rate = static_cast<float>(static_cast<double>(sum) / 65536.0);
    const float step = rate * static_cast<float>(samples);
    recomp::set_result(ctx, static_cast<float>(static_cast<double>(volume) + static_cast<double>(step) / 8.0));
}

// (f64 x, s32* exponent out in a2) -> mantissa of |x| in [0.5, 1) with x's sign.
RECOMP_FUNC void _frexpf(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("_frexpf", game::vram::_frexpf);
    const double x = recomp::farg<double>(ctx, 0);
    const uint32_t exponent_out = arg<uint32_t>(ctx, 2);
    int exponent = 0;
    // Zero is handled apart and gives mantissa 0 with exponent 0, and negative zero comes back as
    // plain zero. For 12 the result is 0.75 with exponent 4, as 0.75 * 16 = 12.
    const double mantissa = x == 0.0 ? 0.0 : std::frexp(x, &exponent);
    write_s32(rdram, exponent_out, exponent);
    recomp::set_result(ctx, mantissa);
}

// (f64 x, s32 e in a2) -> x times the s32 value 1 << (e & 31); e = 31 is the negative
// power, as the game computes it.
RECOMP_FUNC void _ldexpf(uint8_t*, recomp_context* ctx) {
    const recomp::GameFunction tracked("_ldexpf", game::vram::_ldexpf);
    const double x = recomp::farg<double>(ctx, 0);
    const int32_t e = arg<int32_t>(ctx, 2);
    // An exponent of 3 multiplies by 8. Only the low five bits count, so 32 shifts by 0 and
    // returns x unchanged.
    recomp::set_result(ctx, e == 0 ? x : x * static_cast<double>(mips::sll32(1, static_cast<uint32_t>(e))));
}
