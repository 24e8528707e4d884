// The synthesizer: its construction from the configuration, the frame loop that runs
// the due players and then pulls the save filter chunk by chunk, the voice operations
// (each queues a stamped update on the physical voice's mixer), voice allocation with
// stealing, the stereo pan mode, the pool of parameter updates and the moves of the
// physical voices between the free, busy and done lists.
#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "audio_synthesis.h"
#include "recomp/abi.h"
#include "recomp/memory.h"
#include "recomp/mips.h"
#include "recompiled_funcs.h"

using game::audio::FilterParamId;
using game::audio::heap_alloc;
using game::audio::id_of;
using recomp::arg;
using recomp::call;
using recomp::read_s16;
using recomp::read_s32;
using recomp::read_u32;
using recomp::write_s16;
using recomp::write_s32;
using recomp::write_u32;

namespace rec = game::records;
namespace synth = game::records::synthesizer;
namespace update = game::records::param_update;
namespace pv_rec = game::records::physical_voice;
namespace voice_rec = game::records::synth_voice;

namespace {

uint32_t current_synth(const uint8_t* rdram) { return read_u32(rdram, game::data::audio_globals); }

// Losses that are counted, and reported on standard error at most once per second of
// the synthesizer's sample time, with the number lost since the line before.
class LossReport {
public:
    explicit LossReport(const char* what) : what_(what) {}

    void restart() {
        unreported_ = 0;
        reported_ = false;
    }
    void lose(const uint8_t* rdram, uint64_t count, const char* where) {
        total_ += count;
        unreported_ += count;
        const uint32_t s = current_synth(rdram);
        const int32_t now = s == 0 ? 0 : read_s32(rdram, s + synth::frame_time);
        const int32_t second = s == 0 ? 0 : read_s32(rdram, s + synth::output_rate);
        const int32_t since = static_cast<int32_t>(static_cast<uint32_t>(now) - static_cast<uint32_t>(reported_at_));
        if (reported_ && since >= 0 && since < second) {
            return;
        }
        std::fprintf(stderr, "Audio: %llu %s dropped%s\n", static_cast<unsigned long long>(unreported_), what_, where);
        reported_ = true;
        reported_at_ = now;
        unreported_ = 0;
    }
    uint64_t total() const { return total_; }

private:
    const char* what_;
    uint64_t total_ = 0;
    uint64_t unreported_ = 0;
    bool reported_ = false;
    int32_t reported_at_ = 0;
};

LossReport lost_updates("parameter updates");
LossReport lost_commands("commands");

// The buffer of the frame being built, and how a full one is handed over; only the
// audio thread builds frames.
struct FrameList {
    uint32_t start = 0;
    uint32_t end = 0; // 0: no bound
    game::audio::PartHandOver hand_over = nullptr;
    uint32_t chunk = 0;            // where the chunk being built begins
    recomp_context* ctx = nullptr; // the building thread's, while alAudioFrame runs
};
FrameList frame_list;

} // namespace

namespace game::audio {

void set_command_list(uint32_t start, uint32_t end, PartHandOver hand_over) {
    frame_list.start = start;
    frame_list.end = end;
    frame_list.hand_over = hand_over;
    frame_list.chunk = start;
}

void set_command_list_end(uint32_t end) { set_command_list(0, end, nullptr); }

uint32_t command_list_end() { return frame_list.end; }

uint64_t dropped_commands() { return lost_commands.total(); }

uint64_t dropped_param_updates() { return lost_updates.total(); }

void begin_chunk(uint32_t at) { frame_list.chunk = at; }

uint32_t command_room(uint8_t* rdram, uint32_t at) {
    FrameList& l = frame_list;
    if (l.end == 0 || at + 8 <= l.end) {
        return at;
    }
    // The complete chunks run as a part of their own; the chunk in progress moves to
    // the start and goes on there. It always fits: it began after the start.
    if (l.hand_over != nullptr && l.ctx != nullptr && l.chunk > l.start && l.chunk <= at) {
        l.hand_over(rdram, l.ctx, l.start, l.chunk);
        const uint32_t moved = at - l.chunk;
        for (uint32_t i = 0; i < moved; i += 4) {
            write_u32(rdram, l.start + i, read_u32(rdram, l.chunk + i));
        }
        l.chunk = l.start;
        return l.start + moved;
    }
    char where[64];
    std::snprintf(where, sizeof where, " at the end of the command list at 0x%08X", l.end);
    lost_commands.lose(rdram, 1, where);
    return 0;
}

} // namespace game::audio

// () -> the first free update, its next cleared, or 0 when none is left. The game
// makes more updates in a busy handler call than the pool holds (every voice started
// at once, with steals), so running out is counted and reported, and every caller
// leaves its change out.
RECOMP_FUNC void __allocParam(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("__allocParam", game::vram::__allocParam);
    const uint32_t s = current_synth(rdram);
    const uint32_t u = read_u32(rdram, s + synth::free_updates);
    if (u != 0) {
        write_u32(rdram, s + synth::free_updates, read_u32(rdram, u + update::next));
        write_u32(rdram, u + update::next, 0);
    } else {
        lost_updates.lose(rdram, 1, ": the synthesizer's update pool is exhausted");
    }
    recomp::set_result(ctx, u);
}

RECOMP_FUNC void __freeParam(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("__freeParam", game::vram::__freeParam);
    const uint32_t s = current_synth(rdram);
    const uint32_t u = arg<uint32_t>(ctx, 0);
    write_u32(rdram, u + update::next, read_u32(rdram, s + synth::free_updates));
    write_u32(rdram, s + synth::free_updates, u);
}

// (synth, physical voice): from its list to doneVoices, the first to be reused.
RECOMP_FUNC void _freePVoice(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("_freePVoice", game::vram::_freePVoice);
    const uint32_t s = arg<uint32_t>(ctx, 0);
    const uint32_t voice = arg<uint32_t>(ctx, 1);
    recomp::call(alUnlink, rdram, ctx, voice);
    recomp::call(alLink, rdram, ctx, voice, s + synth::done_voices);
}

// (synth): every doneVoices voice to freeVoices.
RECOMP_FUNC void _collectPVoices(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("_collectPVoices", game::vram::_collectPVoices);
    const uint32_t s = arg<uint32_t>(ctx, 0);
    for (uint32_t voice = read_u32(rdram, s + synth::done_voices); voice != 0;
         voice = read_u32(rdram, s + synth::done_voices)) {
        recomp::call(alUnlink, rdram, ctx, voice);
        recomp::call(alLink, rdram, ctx, voice, s + synth::free_voices);
    }
}

namespace {

uint32_t aux_bus(const uint8_t* rdram, uint32_t s, int32_t bus) {
    return read_u32(rdram, s + synth::aux_buses) + synth::aux_bus_stride * static_cast<uint32_t>(bus);
}

// Hands an update to the physical voice's mixer.
void queue_update(uint8_t* rdram, recomp_context* ctx, uint32_t pv, uint32_t u) {
    game::audio::control_filter(rdram, ctx, read_u32(rdram, pv + pv_rec::update_target), FilterParamId::FpAddUpdate, u);
}

// A fresh update for the voice's physical voice, stamped now plus its steal delay and
// typed; 0 when the voice has no physical voice or no update is free.
uint32_t voice_update(uint8_t* rdram, recomp_context* ctx, uint32_t s, uint32_t voice, FilterParamId type) {
    const uint32_t pv = read_u32(rdram, voice + voice_rec::physical_voice);
    if (pv == 0) {
        return 0;
    }
    const uint32_t u = call<uint32_t>(__allocParam, rdram, ctx);
    if (u == 0) {
        return 0;
    }
    write_s32(rdram, u + update::time,
              read_s32(rdram, s + synth::update_time) + read_s32(rdram, pv + pv_rec::steal_delay));
    write_s16(rdram, u + update::type, static_cast<int16_t>(type));
    write_u32(rdram, u + update::next, 0);
    return u;
}

void send_voice_update(uint8_t* rdram, recomp_context* ctx, uint32_t voice, uint32_t u) {
    queue_update(rdram, ctx, read_u32(rdram, voice + voice_rec::physical_voice), u);
}

int32_t time_to_samples(uint8_t* rdram, recomp_context* ctx, uint32_t s, int32_t microseconds) {
    return call<int32_t>(_timeToSamples, rdram, ctx, s, microseconds);
}

int32_t pan_of(uint8_t* rdram, recomp_context* ctx, uint32_t pan) {
    return call<int32_t>(modify_panning, rdram, ctx, pan);
}

} // namespace

// (globals, config): the synthesizer, once; a second call is ignored.
RECOMP_FUNC void alInit(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("alInit", game::vram::alInit);
    const uint32_t globals = arg<uint32_t>(ctx, 0);
    const uint32_t config = arg<uint32_t>(ctx, 1);
    if (read_u32(rdram, game::data::audio_globals) == 0) {
        write_u32(rdram, game::data::audio_globals, globals);
        call(alSynNew, rdram, ctx, globals, config);
    }
}

RECOMP_FUNC void alClose(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("alClose", game::vram::alClose);
    const uint32_t globals = arg<uint32_t>(ctx, 0);
    if (read_u32(rdram, game::data::audio_globals) != 0) {
        call(alSynDelete, rdram, ctx, globals);
        write_u32(rdram, game::data::audio_globals, 0);
    }
}

// Empties the player list: later frames render nothing. The heap stays as it is.
RECOMP_FUNC void alSynDelete(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("alSynDelete", game::vram::alSynDelete);
    write_u32(rdram, arg<uint32_t>(ctx, 0) + synth::player_list, 0);
}

// (synth, config): the buses, the save filter, the physical voices and the update
// pool, all from the configuration's heap.
RECOMP_FUNC void alSynNew(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("alSynNew", game::vram::alSynNew);
    namespace cfg = rec::synth_config;
    const uint32_t s = arg<uint32_t>(ctx, 0);
    const uint32_t config = arg<uint32_t>(ctx, 1);
    const uint32_t heap = read_u32(rdram, config + cfg::heap);
    const int32_t voices = read_s32(rdram, config + cfg::voice_count);
    lost_updates.restart();
    lost_commands.restart();
    // A new synthesizer builds into no bounded list until the audio manager sets its
    // own: the bound and hand-over of an earlier one's frames name buffers and a frame
    // that are gone.
    frame_list = FrameList{};
    write_u32(rdram, s + synth::player_list, 0);
    write_s32(rdram, s + synth::voice_count, voices);
    write_s32(rdram, s + synth::frame_time, 0);
    write_s32(rdram, s + synth::update_time, 0);
    write_s32(rdram, s + synth::output_rate, read_s32(rdram, config + cfg::output_rate));
    write_s32(rdram, s + synth::chunk_limit, synth::max_chunk);
    const uint32_t dma_maker = read_u32(rdram, config + cfg::dma_maker);
    write_u32(rdram, s + synth::dma_maker, dma_maker);

    const uint32_t save = heap_alloc(rdram, ctx, heap, rec::save_filter::size);
    call(alSaveNew, rdram, ctx, save);
    write_u32(rdram, s + synth::output_stage, save);

    write_s32(rdram, s + synth::aux_bus_count, synth::aux_buses_used);
    const uint32_t buses =
        heap_alloc(rdram, ctx, heap, synth::aux_buses_used * static_cast<int32_t>(synth::aux_bus_stride));
    write_u32(rdram, s + synth::aux_buses, buses);
    for (int32_t bus = 0; bus < synth::aux_buses_used; ++bus) {
        const uint32_t slots = heap_alloc(rdram, ctx, heap, 4 * voices);
        call(alAuxBusNew, rdram, ctx, aux_bus(rdram, s, bus), slots, voices);
    }
    const uint32_t main_bus = heap_alloc(rdram, ctx, heap, rec::filter_bus::main_size);
    write_u32(rdram, s + synth::main_bus, main_bus);
    call(alMainBusNew, rdram, ctx, main_bus, heap_alloc(rdram, ctx, heap, 4 * voices), voices);

    for (int32_t bus = 0; bus < synth::aux_buses_used; ++bus) {
        if (recomp::read_u8(rdram, config + cfg::effect_type + static_cast<uint32_t>(bus)) != 0) {
            call(alSynAllocFX, rdram, ctx, s, bus, config, heap);
        } else {
            call(alMainBusParam, rdram, ctx, main_bus, id_of(FilterParamId::FpAddSource), aux_bus(rdram, s, bus));
        }
    }

    for (const uint32_t head : {synth::free_voices, synth::done_voices, synth::busy_voices}) {
        write_u32(rdram, s + head, 0);
        write_u32(rdram, s + head + 4, 0);
    }
    const uint32_t pvs = heap_alloc(rdram, ctx, heap, voices * static_cast<int32_t>(pv_rec::size));
    for (int32_t i = 0; i < voices; ++i) {
        const uint32_t pv = pvs + pv_rec::size * static_cast<uint32_t>(i);
        call(alLink, rdram, ctx, pv, s + synth::free_voices);
        write_u32(rdram, pv + pv_rec::owner, 0);
        const uint32_t loader = pv + pv_rec::loader, resampler = pv + pv_rec::resampler, mixer = pv + pv_rec::mixer;
        call(alLoadNew, rdram, ctx, loader, dma_maker, heap);
        call(alLoadParam, rdram, ctx, loader, id_of(FilterParamId::FpSetSource), 0u);
        call(alResampleNew, rdram, ctx, resampler, heap);
        call(alResampleParam, rdram, ctx, resampler, id_of(FilterParamId::FpSetSource), loader);
        call(alEnvmixerNew, rdram, ctx, mixer, heap);
        call(alEnvmixerParam, rdram, ctx, mixer, id_of(FilterParamId::FpSetSource), resampler);
        call(alAuxBusParam, rdram, ctx, aux_bus(rdram, s, 0), id_of(FilterParamId::FpAddSource), mixer);
        write_u32(rdram, pv + pv_rec::update_target, mixer);
        // Every voice starts on bus 0; the bus move compares against this.
        recomp::write_u8(rdram, pv + pv_rec::aux_bus_index, 0);
    }
    call(alSaveParam, rdram, ctx, save, id_of(FilterParamId::FpSetSource), main_bus);

    write_u32(rdram, s + synth::free_updates, 0);
    const int32_t updates = read_s32(rdram, config + cfg::update_count);
    const uint32_t pool = heap_alloc(rdram, ctx, heap, updates * static_cast<int32_t>(update::size));
    for (int32_t i = 0; i < updates; ++i) {
        const uint32_t u = pool + update::size * static_cast<uint32_t>(i);
        write_u32(rdram, u + update::next, read_u32(rdram, s + synth::free_updates));
        write_u32(rdram, s + synth::free_updates, u);
    }
    write_u32(rdram, s + synth::heap, heap);
}

// (synth, s16 bus, config, heap) -> the bus's effect, now the main bus's source for it.
RECOMP_FUNC void alSynAllocFX(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("alSynAllocFX", game::vram::alSynAllocFX);
    const auto [s, bus, config, heap] = recomp::params<uint32_t, int16_t, uint32_t, uint32_t>(rdram, ctx);
    const uint32_t source = aux_bus(rdram, s, bus);
    const uint32_t fx = source + rec::filter_bus::effect;
    call(alFxNew, rdram, ctx, fx, config, bus, heap);
    call(alFxParam, rdram, ctx, fx, id_of(FilterParamId::FpSetSource), source);
    call(alMainBusParam, rdram, ctx, read_u32(rdram, s + synth::main_bus), id_of(FilterParamId::FpAddSource), fx);
    recomp::set_result(ctx, fx);
}

// (synth, address of a player pointer) -> the earliest player's nextCallTime; the
// first in the list wins a tie.
RECOMP_FUNC void __nextSampleTime(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("__nextSampleTime", game::vram::__nextSampleTime);
    namespace pl = rec::synth_player;
    const uint32_t s = arg<uint32_t>(ctx, 0);
    const uint32_t out = arg<uint32_t>(ctx, 1);
    const int32_t frame_time = read_s32(rdram, s + synth::frame_time);
    uint32_t best = read_u32(rdram, s + synth::player_list);
    for (uint32_t p = best == 0 ? 0 : read_u32(rdram, best + pl::next); p != 0; p = read_u32(rdram, p + pl::next)) {
        const int32_t delta = static_cast<int32_t>(static_cast<uint32_t>(read_s32(rdram, p + pl::next_call_time)) -
                                                   static_cast<uint32_t>(frame_time));
        const int32_t best_delta = static_cast<int32_t>(
            static_cast<uint32_t>(read_s32(rdram, best + pl::next_call_time)) - static_cast<uint32_t>(frame_time));
        if (delta < best_delta) {
            best = p;
        }
    }
    write_u32(rdram, out, best);
    recomp::set_result(ctx, best == 0 ? 0u : read_u32(rdram, best + pl::next_call_time));
}

// (synth, s32 microseconds) -> samples at the output rate, rounded to nearest.
RECOMP_FUNC void _timeToSamplesNoRound(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("_timeToSamplesNoRound", game::vram::_timeToSamplesNoRound);
    const uint32_t s = arg<uint32_t>(ctx, 0);
    const int32_t microseconds = arg<int32_t>(ctx, 1);
    const float product = CVT_S_W(microseconds) * CVT_S_W(read_s32(rdram, s + synth::output_rate));
    const double per_second = recomp::read_f64(rdram, game::data::synth_microseconds_per_second);
    const float value = CVT_S_D(CVT_D_S(product) / per_second + 0.5);
    recomp::set_result(ctx, TRUNC_W_S(value));
}

// (synth, s32 microseconds) -> samples, on a 16-sample boundary.
RECOMP_FUNC void _timeToSamples(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("_timeToSamples", game::vram::_timeToSamples);
    const int32_t n = call<int32_t>(_timeToSamplesNoRound, rdram, ctx, arg<uint32_t>(ctx, 0), arg<int32_t>(ctx, 1));
    recomp::set_result(ctx, n & ~15);
}

// (list, s32* count out, s16* output, s32 samples) -> the address after the last
// command. The due players run first, every one of them before any command; then one
// Segment-opened chunk of at most chunkLimit samples at a time.
RECOMP_FUNC void alAudioFrame(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("alAudioFrame", game::vram::alAudioFrame);
    namespace pl = rec::synth_player;
    const auto [list, count_out, output_start, frame_samples] =
        recomp::params<uint32_t, uint32_t, uint32_t, int32_t>(rdram, ctx);
    const uint32_t s = read_u32(rdram, game::data::audio_globals);
    if (read_u32(rdram, s + synth::player_list) == 0) {
        write_s32(rdram, count_out, 0);
        recomp::set_result(ctx, list);
        return;
    }
    // The player pointer and the output offset word live in this frame's stack words.
    const recomp::StackFrame frame(ctx, 16);
    const uint32_t client_word = frame.address(), buffer_word = frame.address() + 8;
    const auto next_time = [&] {
        write_s32(rdram, s + synth::update_time, call<int32_t>(__nextSampleTime, rdram, ctx, s, client_word));
    };
    const auto update_time = [&] { return read_s32(rdram, s + synth::update_time); };
    const auto align_update_time = [&] { write_s32(rdram, s + synth::update_time, update_time() & ~15); };
    next_time();
    while (static_cast<int32_t>(static_cast<uint32_t>(update_time()) -
                                static_cast<uint32_t>(read_s32(rdram, s + synth::frame_time))) < frame_samples) {
        align_update_time();
        const uint32_t client = read_u32(rdram, client_word);
        const int32_t microseconds =
            game::external::call_at<int32_t>(read_u32(rdram, client + pl::handler), rdram, ctx, client);
        const int32_t samples = call<int32_t>(_timeToSamplesNoRound, rdram, ctx, s, microseconds);
        write_s32(rdram, client + pl::next_call_time,
                  mips::add32(read_s32(rdram, client + pl::next_call_time), samples));
        next_time();
    }
    align_update_time();

    write_s16(rdram, buffer_word, 0);
    const uint32_t save = read_u32(rdram, s + synth::output_stage);
    game::audio::CommandWriter writer(rdram, list);
    uint32_t output = output_start;
    // A list that fills up is handed over chunk by chunk (set_command_list).
    struct Building {
        Building(recomp_context* ctx, uint32_t list) { frame_list.ctx = list == frame_list.start ? ctx : nullptr; }
        ~Building() { frame_list.ctx = nullptr; }
        Building(const Building&) = delete;
        Building& operator=(const Building&) = delete;
    } const building(ctx, list);
    for (int32_t left = frame_samples; left > 0;) {
        const int32_t chunk = std::min(read_s32(rdram, s + synth::chunk_limit), left);
        game::audio::begin_chunk(writer.at());
        writer.emit(game::audio::Opcode::Segment, 0, 0);
        game::audio::control_filter(rdram, ctx, save, FilterParamId::FpSetOutputAddress, output);
        const int32_t time = read_s32(rdram, s + synth::frame_time);
        writer.resume(game::audio::pull_filter(rdram, ctx, save, buffer_word, chunk, time, writer.at()));
        left -= chunk;
        output += 4 * static_cast<uint32_t>(chunk);
        write_s32(rdram, s + synth::frame_time, time + chunk);
    }
    write_s32(rdram, count_out, static_cast<int32_t>((writer.at() - list) / 8));
    call(_collectPVoices, rdram, ctx, s);
    recomp::set_result(ctx, writer.at());
}

// (synth, player): at the head of the list, due now.
RECOMP_FUNC void alSynAddPlayer(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("alSynAddPlayer", game::vram::alSynAddPlayer);
    namespace pl = rec::synth_player;
    const uint32_t s = arg<uint32_t>(ctx, 0);
    const uint32_t player = arg<uint32_t>(ctx, 1);
    const uint32_t mask = call<uint32_t>(game::external::os_set_int_mask, rdram, ctx, 1u);
    write_s32(rdram, player + pl::next_call_time, read_s32(rdram, s + synth::frame_time));
    write_u32(rdram, player + pl::next, read_u32(rdram, s + synth::player_list));
    write_u32(rdram, s + synth::player_list, player);
    call(game::external::os_set_int_mask, rdram, ctx, mask);
}

// (synth, PhysicalVoice** out, s16 priority) -> 1 when a busy voice was stolen.
RECOMP_FUNC void _allocatePVoice(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("_allocatePVoice", game::vram::_allocatePVoice);
    const auto [s, out, priority] = recomp::params<uint32_t, uint32_t, int16_t>(rdram, ctx);
    for (const uint32_t head : {synth::done_voices, synth::free_voices}) {
        const uint32_t pv = read_u32(rdram, s + head);
        if (pv != 0) {
            call(alUnlink, rdram, ctx, pv);
            call(alLink, rdram, ctx, pv, s + synth::busy_voices);
            write_u32(rdram, out, pv);
            recomp::set_result(ctx, 0);
            return;
        }
    }
    // A voice left without an owner (its release found no free update) is taken first,
    // whatever the priority: nobody else would ever free it.
    for (uint32_t pv = read_u32(rdram, s + synth::busy_voices); pv != 0; pv = read_u32(rdram, pv + pv_rec::link)) {
        if (read_u32(rdram, pv + pv_rec::owner) == 0) {
            write_u32(rdram, out, pv);
            recomp::set_result(ctx, 1);
            return;
        }
    }
    // The lowest priority not above the request; among equals the longest-bound one,
    // nearest the end of the list. A voice already stolen is never taken again.
    int32_t threshold = priority;
    int32_t stolen = 0;
    for (uint32_t pv = read_u32(rdram, s + synth::busy_voices); pv != 0; pv = read_u32(rdram, pv + pv_rec::link)) {
        const int16_t owner_priority = read_s16(rdram, read_u32(rdram, pv + pv_rec::owner) + voice_rec::priority);
        if (owner_priority <= threshold && read_s32(rdram, pv + pv_rec::steal_delay) == 0) {
            write_u32(rdram, out, pv);
            threshold = owner_priority;
            stolen = 1;
        }
    }
    recomp::set_result(ctx, stolen);
}

// (synth, voice, VoiceConfig) -> 1 when a physical voice was bound. A stolen one fades
// its old sound out over 448 samples and stops it at +512; the new owner's updates
// come 512 samples later.
RECOMP_FUNC void alSynAllocVoice(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("alSynAllocVoice", game::vram::alSynAllocVoice);
    namespace vc = rec::voice_config;
    const uint32_t s = arg<uint32_t>(ctx, 0);
    const uint32_t voice = arg<uint32_t>(ctx, 1);
    const uint32_t config = arg<uint32_t>(ctx, 2);
    const int16_t priority = read_s16(rdram, config + vc::priority);
    write_s16(rdram, voice + voice_rec::priority, priority);
    write_s16(rdram, voice + voice_rec::no_resample, recomp::read_u8(rdram, config + vc::no_resample));
    write_u32(rdram, voice + voice_rec::wave_table, 0);
    write_s16(rdram, voice + voice_rec::effect_bus, read_s16(rdram, config + vc::effect_bus));
    write_s16(rdram, voice + voice_rec::state, 0);
    write_u32(rdram, voice + voice_rec::physical_voice, 0);

    const recomp::StackFrame frame(ctx, 8);
    const uint32_t out = frame.address();
    write_u32(rdram, out, 0);
    const int32_t stolen = call<int32_t>(_allocatePVoice, rdram, ctx, s, out, priority);
    const uint32_t pv = read_u32(rdram, out);
    if (pv == 0) {
        recomp::set_result(ctx, 0);
        return;
    }
    if (stolen != 0) {
        write_s32(rdram, pv + pv_rec::steal_delay, pv_rec::stolen_delay);
        if (const uint32_t owner = read_u32(rdram, pv + pv_rec::owner); owner != 0) {
            write_u32(rdram, owner + voice_rec::physical_voice, 0);
        }
        const int32_t now = read_s32(rdram, s + synth::update_time);
        if (const uint32_t fade = call<uint32_t>(__allocParam, rdram, ctx); fade != 0) {
            write_s32(rdram, fade + update::time, now);
            write_s16(rdram, fade + update::type, static_cast<int16_t>(FilterParamId::FpSetVolume));
            write_s32(rdram, fade + update::data, 0);
            write_s32(rdram, fade + update::extra, pv_rec::stolen_delay - 64);
            queue_update(rdram, ctx, pv, fade);
        }
        if (const uint32_t stop = call<uint32_t>(__allocParam, rdram, ctx); stop != 0) {
            write_s32(rdram, stop + update::time, now + pv_rec::stolen_delay);
            write_s16(rdram, stop + update::type, static_cast<int16_t>(FilterParamId::FpStopVoice));
            write_u32(rdram, stop + update::next, 0);
            queue_update(rdram, ctx, pv, stop);
        }
    } else {
        write_s32(rdram, pv + pv_rec::steal_delay, 0);
    }
    write_u32(rdram, pv + pv_rec::owner, voice);
    write_u32(rdram, voice + voice_rec::physical_voice, pv);
    recomp::set_result(ctx, 1);
}

// (synth, voice): a stolen voice is freed when its old sound has played out. When no
// update is left for that, the physical voice is left without an owner, for the next
// allocation to take; kept bound to a voice its caller lets go of, it would be lost
// for good (never freed, never stolen again).
RECOMP_FUNC void alSynFreeVoice(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("alSynFreeVoice", game::vram::alSynFreeVoice);
    const uint32_t s = arg<uint32_t>(ctx, 0);
    const uint32_t voice = arg<uint32_t>(ctx, 1);
    const uint32_t pv = read_u32(rdram, voice + voice_rec::physical_voice);
    if (pv == 0) {
        return;
    }
    if (read_s32(rdram, pv + pv_rec::steal_delay) != 0) {
        const uint32_t u = voice_update(rdram, ctx, s, voice, FilterParamId::FpFreeVoice);
        if (u == 0) {
            write_u32(rdram, pv + pv_rec::owner, 0);
            write_u32(rdram, voice + voice_rec::physical_voice, 0);
            return;
        }
        write_u32(rdram, u + update::data, pv);
        queue_update(rdram, ctx, pv, u);
    } else {
        call(_freePVoice, rdram, ctx, s, pv);
    }
    write_u32(rdram, voice + voice_rec::physical_voice, 0);
}

RECOMP_FUNC void alSynStartVoice(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("alSynStartVoice", game::vram::alSynStartVoice);
    const uint32_t voice = arg<uint32_t>(ctx, 1);
    if (const uint32_t u = voice_update(rdram, ctx, arg<uint32_t>(ctx, 0), voice, FilterParamId::FpStartVoice)) {
        write_u32(rdram, u + update::data, arg<uint32_t>(ctx, 2));
        write_s16(rdram, u + update::no_resample, read_s16(rdram, voice + voice_rec::no_resample));
        send_voice_update(rdram, ctx, voice, u);
    }
}

// (synth, voice, wave table, f32 pitch, s16 volume, u8 pan, u8 fx mix, t ramp).
RECOMP_FUNC void alSynStartVoiceParams(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("alSynStartVoiceParams", game::vram::alSynStartVoiceParams);
    const auto [s, voice, wave, pitch, volume, pan, fx_mix, ramp] =
        recomp::params<uint32_t, uint32_t, uint32_t, float, int16_t, uint8_t, uint8_t, int32_t>(rdram, ctx);
    if (const uint32_t u = voice_update(rdram, ctx, s, voice, FilterParamId::FpStartVoiceWithParams)) {
        write_s16(rdram, u + update::no_resample, read_s16(rdram, voice + voice_rec::no_resample));
        recomp::write_f32(rdram, u + update::start_pitch, pitch);
        write_s16(rdram, u + update::start_volume, volume);
        recomp::write_u8(rdram, u + update::start_pan, static_cast<uint8_t>(pan_of(rdram, ctx, pan)));
        recomp::write_u8(rdram, u + update::start_fx_mix, fx_mix);
        write_s32(rdram, u + update::start_ramp, time_to_samples(rdram, ctx, s, ramp));
        write_u32(rdram, u + update::start_wave_table, wave);
        send_voice_update(rdram, ctx, voice, u);
    }
}

RECOMP_FUNC void alSynStopVoice(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("alSynStopVoice", game::vram::alSynStopVoice);
    const uint32_t voice = arg<uint32_t>(ctx, 1);
    if (const uint32_t u = voice_update(rdram, ctx, arg<uint32_t>(ctx, 0), voice, FilterParamId::FpStopVoice)) {
        send_voice_update(rdram, ctx, voice, u);
    }
}

// (synth, voice, s16 volume, t ramp time).
RECOMP_FUNC void alSynSetVol(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("alSynSetVol", game::vram::alSynSetVol);
    const auto [s, voice, volume, ramp] = recomp::params<uint32_t, uint32_t, int16_t, int32_t>(rdram, ctx);
    if (const uint32_t u = voice_update(rdram, ctx, s, voice, FilterParamId::FpSetVolume)) {
        write_s32(rdram, u + update::data, volume);
        write_s32(rdram, u + update::extra, time_to_samples(rdram, ctx, s, ramp));
        send_voice_update(rdram, ctx, voice, u);
    }
}

RECOMP_FUNC void alSynSetPan(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("alSynSetPan", game::vram::alSynSetPan);
    const auto [s, voice, pan] = recomp::params<uint32_t, uint32_t, uint8_t>(rdram, ctx);
    if (const uint32_t u = voice_update(rdram, ctx, s, voice, FilterParamId::FpSetPan)) {
        write_s32(rdram, u + update::data, pan_of(rdram, ctx, pan));
        send_voice_update(rdram, ctx, voice, u);
    }
}

// (synth, voice, f32 ratio in a2).
RECOMP_FUNC void alSynSetPitch(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("alSynSetPitch", game::vram::alSynSetPitch);
    const auto [s, voice, ratio] = recomp::params<uint32_t, uint32_t, float>(rdram, ctx);
    if (const uint32_t u = voice_update(rdram, ctx, s, voice, FilterParamId::FpSetPitch)) {
        recomp::write_f32(rdram, u + update::data, ratio);
        send_voice_update(rdram, ctx, voice, u);
    }
}

RECOMP_FUNC void alSynSetFXMix(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("alSynSetFXMix", game::vram::alSynSetFXMix);
    const auto [s, voice, amount] = recomp::params<uint32_t, uint32_t, uint8_t>(rdram, ctx);
    if (const uint32_t u = voice_update(rdram, ctx, s, voice, FilterParamId::FpSetFxMix)) {
        write_u32(rdram, u + update::data, amount);
        send_voice_update(rdram, ctx, voice, u);
    }
}

RECOMP_FUNC void alSynSetPriority(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("alSynSetPriority", game::vram::alSynSetPriority);
    const auto [s, voice, priority] = recomp::params<uint32_t, uint32_t, int16_t>(rdram, ctx);
    static_cast<void>(s);
    write_s16(rdram, voice + voice_rec::priority, priority);
}

// (synth, PhysicalVoice, s16 bus): moves the voice's mixer to another auxiliary bus.
RECOMP_FUNC void func_80065A80(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("func_80065A80", game::vram::func_80065A80);
    const auto [s, pv, bus] = recomp::params<uint32_t, uint32_t, int16_t>(rdram, ctx);
    const int32_t current = recomp::read_u8(rdram, pv + pv_rec::aux_bus_index);
    if (current == bus) {
        return;
    }
    const uint32_t mixer = pv + pv_rec::mixer;
    call(alAuxBusParam, rdram, ctx, aux_bus(rdram, s, current), id_of(FilterParamId::FpRemoveSource), mixer);
    call(alAuxBusParam, rdram, ctx, aux_bus(rdram, s, bus), id_of(FilterParamId::FpAddSource), mixer);
    recomp::write_u8(rdram, pv + pv_rec::aux_bus_index, static_cast<uint8_t>(bus));
}

// (s32 pan) -> the pan the stereo mode gives: as it is, centred, or at half width.
RECOMP_FUNC void modify_panning(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("modify_panning", game::vram::modify_panning);
    const int32_t pan = arg<int32_t>(ctx, 0);
    switch (read_s16(rdram, game::data::stereo_pan_mode)) {
    case 0:
        recomp::set_result(ctx, pan);
        break;
    case 2:
        recomp::set_result(ctx, ((pan - 64) >> 1) + 64);
        break;
    default:
        recomp::set_result(ctx, 64);
        break;
    }
}

RECOMP_FUNC void set_stereo_pan_mode(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("set_stereo_pan_mode", game::vram::set_stereo_pan_mode);
    write_s16(rdram, game::data::stereo_pan_mode, static_cast<int16_t>(arg<int32_t>(ctx, 0)));
}

RECOMP_FUNC void get_stereo_pan_mode(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("get_stereo_pan_mode", game::vram::get_stereo_pan_mode);
    recomp::set_result(ctx, static_cast<int32_t>(read_s16(rdram, game::data::stereo_pan_mode)));
}

// (s32 cents) -> f32 pitch ratio, by squaring the one-cent ratio bit by bit.
RECOMP_FUNC void alCents2Ratio(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("alCents2Ratio", game::vram::alCents2Ratio);
    int32_t cents = arg<int32_t>(ctx, 0);
    float x = recomp::read_f32(rdram, cents >= 0 ? game::data::cent_ratio_up : game::data::cent_ratio_down);
    if (cents < 0) {
        cents = -cents;
    }
    float ratio = 1.0f;
    while (cents != 0) {
        if ((cents & 1) != 0) {
            ratio *= x;
        }
        x *= x;
        cents >>= 1;
    }
    recomp::set_result(ctx, ratio);
}
