// The compact sequence player: one compressed sequence played with one bank's
// instruments on the synthesizer's voices. Its handler is the whole engine: called by
// the synthesizer's frame loop when due, it carries out every event due now (sequence
// steps, MIDI messages, envelope steps and note ends, tempo changes, the requests of
// the game's interface, play and stop) and returns the microseconds to the next one.
//
// Threads: the interface functions run on the game thread and only post an event with
// delay 0 or read one field; everything else runs on the audio thread in the handler.
// Only one console thread runs at a time and neither side makes a message-queue call,
// so a post never interleaves with the handler's queue work.
#include <cstdint>

#include "audio_synthesis.h"
#include "cseq_player.h"
#include "recomp/abi.h"
#include "recomp/memory.h"
#include "recomp/mips.h"
#include "recompiled_funcs.h"

using recomp::arg;
using recomp::call;
using recomp::read_f32;
using recomp::read_s16;
using recomp::read_s32;
using recomp::read_u32;
using recomp::read_u8;
using recomp::write_s16;
using recomp::write_s32;
using recomp::write_u32;
using recomp::write_u8;

namespace rec = game::records;
namespace pl = game::records::cseq_player;
namespace chan = game::records::seq_channel;
namespace vsr = game::records::seq_voice;
namespace item = game::records::audio_event_item;
namespace event = game::records::audio_event;
namespace cseq = game::audio::cseq;
using cseq::queue_of;
using cseq::refresh_volume;
using cseq::synth_of;
using cseq::voice_of;
namespace cc = cseq::cc;
using game::records::AudioEventType;

namespace {

constexpr uint8_t meta_status = rec::cseq_code::meta, tempo_meta = rec::cseq_code::meta_tempo;
constexpr uint8_t full_fade = 127;

int32_t state_of(const uint8_t* rdram, uint32_t p) { return read_s32(rdram, p + pl::state); }
void set_state(uint8_t* rdram, uint32_t p, int32_t state) { write_s32(rdram, p + pl::state, state); }

void post_plain(uint8_t* rdram, recomp_context* ctx, uint32_t p, AudioEventType type, int32_t delay) {
    cseq::post(rdram, ctx, p, type, delay, [](uint32_t) {});
}
void post_stop_finish(uint8_t* rdram, recomp_context* ctx, uint32_t p) {
    post_plain(rdram, ctx, p, AudioEventType::EvStopFinish, rec::event_delta_at_end);
}

// The voice's synthesizer voice stopped and freed, its oscillators cancelled and its
// state returned.
void end_voice(uint8_t* rdram, recomp_context* ctx, uint32_t p, uint32_t voice) {
    const uint32_t synth = synth_of(rdram, p);
    call(alSynStopVoice, rdram, ctx, synth, voice);
    call(alSynFreeVoice, rdram, ctx, synth, voice);
    const uint32_t vs = cseq::state_of_voice(rdram, voice);
    if (read_u8(rdram, vs + vsr::osc_flags) != 0) {
        call(__seqpStopOsc, rdram, ctx, p, vs);
    }
    call(__unmapVoice, rdram, ctx, p, voice);
}
void stop_request(uint8_t* rdram, recomp_context* ctx, uint32_t p) {
    if (state_of(rdram, p) != pl::playing) {
        return;
    }
    for (const AudioEventType type :
         {AudioEventType::EvSeqNext, AudioEventType::EvNoteOff, AudioEventType::EvPlayerMidi}) {
        call(alEvtqFlushType, rdram, ctx, queue_of(p), static_cast<int32_t>(type));
    }
    cseq::for_each_voice(rdram, p, [&](uint32_t vs) {
        if (call<uint8_t>(__voiceNeedsNoteKill, rdram, ctx, p, voice_of(vs), pl::stop_fade) != 0) {
            call(__seqpReleaseVoice, rdram, ctx, p, voice_of(vs), pl::stop_fade);
        }
    });
    set_state(rdram, p, pl::stopping);
    post_stop_finish(rdram, ctx, p);
}

// Every channel on again at its own volume without a fade; every voice ended.
void stop_finish(uint8_t* rdram, recomp_context* ctx, uint32_t p) {
    if (state_of(rdram, p) != pl::stopping) {
        return;
    }
    recomp::write_u16(rdram, p + pl::channel_mask, 0xFFFF);
    for (uint32_t c = 0; c < read_u8(rdram, p + pl::max_channels); ++c) {
        const uint32_t at = cseq::channel_at(rdram, p, c);
        write_u8(rdram, at + chan::fade, full_fade);
        write_u8(rdram, at + chan::volume, read_u8(rdram, at + chan::base_volume));
    }
    for (uint32_t vs = read_u32(rdram, p + pl::voice_head); vs != 0; vs = read_u32(rdram, p + pl::voice_head)) {
        end_voice(rdram, ctx, p, voice_of(vs));
    }
    set_state(rdram, p, pl::stopped);
}

// One step of an oscillator through the player's step function: gives its delay to
// the next step and leaves the new value in `value`.
int32_t step_oscillator(uint8_t* rdram, recomp_context* ctx, uint32_t p, uint32_t oscillator, uint32_t value) {
    return game::external::call_at<int32_t>(read_u32(rdram, p + pl::update_oscillator), rdram, ctx, oscillator, value);
}

void oscillate(uint8_t* rdram, recomp_context* ctx, uint32_t p, uint32_t e, bool tremolo) {
    if (read_u32(rdram, p + pl::update_oscillator) == 0) {
        return;
    }
    const uint32_t vs = read_u32(rdram, e + event::oscillator_voice);
    const uint32_t oscillator = read_u32(rdram, e + event::oscillator_state);
    const uint8_t channel = read_u8(rdram, e + event::oscillator_channel);
    int32_t d = 0;
    float value = 0.0f;
    {
        const recomp::StackFrame frame(ctx, 8);
        d = step_oscillator(rdram, ctx, p, oscillator, frame.address());
        value = read_f32(rdram, frame.address());
    }
    if (tremolo) {
        write_u8(rdram, vs + vsr::tremolo, static_cast<uint8_t>(TRUNC_W_S(value)));
        refresh_volume(rdram, ctx, p, vs);
    } else {
        recomp::write_f32(rdram, vs + vsr::vibrato, value);
        const float pitch = (value * read_f32(rdram, vs + vsr::pitch)) *
                            read_f32(rdram, cseq::channel_at(rdram, p, channel) + chan::pitch_bend);
        call(alSynSetPitch, rdram, ctx, synth_of(rdram, p), voice_of(vs), pitch);
    }
    cseq::post(rdram, ctx, p, tremolo ? AudioEventType::EvTremolo : AudioEventType::EvVibrato, d, [&](uint32_t out) {
        write_u32(rdram, out + event::oscillator_voice, vs);
        write_u32(rdram, out + event::oscillator_state, oscillator);
        write_u8(rdram, out + event::oscillator_channel, channel);
    });
}

// Carries out the event the handler took last.
void handle_event(uint8_t* rdram, recomp_context* ctx, uint32_t p) {
    const uint32_t e = p + pl::next_event;
    const uint32_t synth = synth_of(rdram, p);
    const auto type = static_cast<uint16_t>(read_s16(rdram, e + event::type));
    if (type > static_cast<uint16_t>(AudioEventType::EvVibrato)) {
        return; // types 24 and up, and none
    }
    switch (static_cast<AudioEventType>(type)) {
    case AudioEventType::EvSeqNext:
        call(__CSPHandleNextSeqEvent, rdram, ctx, p);
        break;
    case AudioEventType::EvPlayerMidi:
    case AudioEventType::EvNoteOff:
        call(__CSPHandleMIDIMsg, rdram, ctx, p, e);
        break;
    case AudioEventType::EvNoteEnd:
        end_voice(rdram, ctx, p, read_u32(rdram, e + event::value));
        break;
    case AudioEventType::EvEnvelope: {
        const uint32_t voice = read_u32(rdram, e + event::envelope_voice);
        const int32_t t = read_s32(rdram, e + event::envelope_duration);
        const uint32_t vs = cseq::state_of_voice(rdram, voice);
        if (read_u8(rdram, vs + vsr::envelope_phase) == vsr::attack) {
            write_u8(rdram, vs + vsr::envelope_phase, vsr::decay);
        }
        write_s32(rdram, vs + vsr::envelope_end_time, mips::add32(cseq::now_of(rdram, p), t));
        write_u8(rdram, vs + vsr::envelope_gain, read_u8(rdram, e + event::envelope_gain));
        call(alSynSetVol, rdram, ctx, synth, voice, call<int16_t>(__vsVol, rdram, ctx, vs, p), t);
        break;
    }
    case AudioEventType::EvPlayerMeta:
        call(__CSPHandleMetaMsg, rdram, ctx, p, e);
        break;
    case AudioEventType::EvFrameTick:
        post_plain(rdram, ctx, p, AudioEventType::EvFrameTick, read_s32(rdram, p + pl::frame_time));
        break;
    case AudioEventType::EvSetVolume:
        write_s16(rdram, p + pl::volume, read_s16(rdram, e + event::value));
        cseq::for_each_voice(rdram, p, [&](uint32_t vs) { refresh_volume(rdram, ctx, p, vs); });
        break;
    case AudioEventType::EvSetPriority:
        write_u8(rdram, cseq::channel_at(rdram, p, read_u8(rdram, e + event::value)) + chan::priority,
                 read_u8(rdram, e + event::value + 1));
        break;
    case AudioEventType::EvSetSequence:
        write_u32(rdram, p + pl::sequence, read_u32(rdram, e + event::value));
        if (const uint32_t bank = read_u32(rdram, p + pl::bank); bank != 0) {
            call(__initFromBank, rdram, ctx, p, bank);
        }
        break;
    case AudioEventType::EvSetBank:
        write_u32(rdram, p + pl::bank, read_u32(rdram, e + event::value));
        call(__initFromBank, rdram, ctx, p, read_u32(rdram, p + pl::bank));
        break;
    case AudioEventType::EvPlay:
        if (state_of(rdram, p) != pl::playing) {
            set_state(rdram, p, pl::playing);
            call(__CSPPostNextSeqEvent, rdram, ctx, p);
        }
        break;
    case AudioEventType::EvStopRequest:
        stop_request(rdram, ctx, p);
        break;
    case AudioEventType::EvStopFinish:
        stop_finish(rdram, ctx, p);
        break;
    case AudioEventType::EvTremolo:
        oscillate(rdram, ctx, p, e, true);
        break;
    case AudioEventType::EvVibrato:
        oscillate(rdram, ctx, p, e, false);
        break;
    case AudioEventType::EvNone:
    case AudioEventType::EvSeqMidi:
    case AudioEventType::EvTempo:
    case AudioEventType::EvSeqEnd:
    case AudioEventType::EvTrackEnd:
    case AudioEventType::EvLoopStart:
    case AudioEventType::EvLoopEnd:
        break; // the reader's events are handled when the sequence is read
    }
}

// Pending note-offs, posted under the old tempo, move to the same tick under the new
// one. A previous tempo of 0 leaves them where they are.
void rescale_note_offs(uint8_t* rdram, recomp_context* ctx, uint32_t p, int32_t old_us_per_tick) {
    namespace lnk = rec::audio_link;
    const uint32_t q = queue_of(p);
    uint32_t first = 0;
    int32_t due = 0;
    for (uint32_t entry = read_u32(rdram, q + rec::event_queue::event_list); entry != 0;) {
        const uint32_t next = read_u32(rdram, entry + lnk::next);
        const int32_t delta = read_s32(rdram, entry + item::delta);
        due = mips::add32(due, delta);
        if (read_s16(rdram, entry + item::event + event::type) == static_cast<int16_t>(AudioEventType::EvNoteOff)) {
            call(alUnlink, rdram, ctx, entry);
            if (first == 0) {
                first = entry;
                write_u32(rdram, entry + lnk::next, 0);
                write_u32(rdram, entry + lnk::prev, 0);
            } else {
                call(alLink, rdram, ctx, entry, first);
            }
            if (next != 0) {
                write_s32(rdram, next + item::delta, mips::add32(read_s32(rdram, next + item::delta), delta));
            }
            write_s32(rdram, entry + item::delta, due);
            due = mips::sub32(due, delta);
        }
        entry = next;
    }
    const int32_t us_per_tick = read_s32(rdram, p + pl::us_per_tick);
    for (uint32_t entry = first; entry != 0;) {
        const uint32_t next = read_u32(rdram, entry + lnk::next);
        if (old_us_per_tick != 0) {
            const int32_t ticks = mips::div32(read_s32(rdram, entry + item::delta), old_us_per_tick).quotient;
            write_s32(rdram, entry + item::delta, mips::mul32(ticks, us_per_tick));
        }
        call(__CSPRepostEvent, rdram, ctx, q, entry);
        entry = next;
    }
}

} // namespace

// (player, config): the player's fields, its channels, voice states and event items
// from the configuration's heap, and the player added to the synthesizer, due at once
// with the frame tick as its first event.
RECOMP_FUNC void alCSPNew(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("alCSPNew", game::vram::alCSPNew);
    namespace cfg = rec::seq_player_config;
    const uint32_t p = arg<uint32_t>(ctx, 0);
    const uint32_t config = arg<uint32_t>(ctx, 1);
    write_u32(rdram, p + pl::bank, 0);
    write_u32(rdram, p + pl::sequence, 0);
    write_u32(rdram, p + pl::synth, read_u32(rdram, game::data::audio_globals));
    recomp::write_u16(rdram, p + pl::channel_mask, 0xFFFF);
    write_s32(rdram, p + pl::us_per_tick, pl::default_us_per_tick);
    write_s32(rdram, p + pl::next_delta, 0);
    set_state(rdram, p, pl::stopped);
    write_s16(rdram, p + pl::volume, 0x7FFF);
    write_s32(rdram, p + pl::frame_time, pl::tick_period);
    write_s32(rdram, p + pl::cur_time, 0);
    for (const uint32_t hook : {pl::start_oscillator, pl::update_oscillator, pl::stop_oscillator}) {
        write_u32(rdram, p + hook, read_u32(rdram, config + cfg::start_oscillator + (hook - pl::start_oscillator)));
    }
    write_u8(rdram, p + pl::voice_count, 0);
    write_u8(rdram, p + pl::voice_limit, read_u8(rdram, config + cfg::voice_limit));
    write_u8(rdram, p + pl::max_channels, read_u8(rdram, config + cfg::max_channels));
    write_s16(rdram, p + pl::next_event + event::type, static_cast<int16_t>(AudioEventType::EvFrameTick));

    const uint32_t heap = read_u32(rdram, config + cfg::heap);
    const auto alloc = [&](int32_t count, uint32_t size) {
        return call<uint32_t>(alHeapDBAlloc, rdram, ctx, 0u, 0, heap, count, static_cast<int32_t>(size));
    };
    write_u32(rdram, p + pl::channels, alloc(read_u8(rdram, p + pl::max_channels), chan::size));
    call(__initChanState, rdram, ctx, p);

    const int32_t max_voices = read_s32(rdram, config + cfg::max_voices);
    const uint32_t states = alloc(max_voices, vsr::size);
    write_u32(rdram, p + pl::voice_free, 0);
    for (int32_t i = 0; i < max_voices; ++i) {
        const uint32_t vs = states + vsr::size * static_cast<uint32_t>(i);
        write_u32(rdram, vs + vsr::next, read_u32(rdram, p + pl::voice_free));
        write_u32(rdram, p + pl::voice_free, vs);
    }
    write_u32(rdram, p + pl::voice_head, 0);
    write_u32(rdram, p + pl::voice_tail, 0);

    const int32_t max_events = read_s32(rdram, config + cfg::max_events);
    call(alEvtqNew, rdram, ctx, queue_of(p), alloc(max_events, item::size), max_events);

    write_u32(rdram, p + rec::synth_player::next, 0);
    write_u32(rdram, p + rec::synth_player::handler, game::vram::__CSPVoiceHandler);
    write_u32(rdram, p + rec::synth_player::player_data, p);
    call(alSynAddPlayer, rdram, ctx, synth_of(rdram, p), p);
}

// (player) -> microseconds until the next call: every event due now is carried out.
RECOMP_FUNC void __CSPVoiceHandler(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("__CSPVoiceHandler", game::vram::__CSPVoiceHandler);
    const uint32_t p = arg<uint32_t>(ctx, 0);
    int32_t delta = 0;
    do {
        handle_event(rdram, ctx, p);
        delta = call<int32_t>(alEvtqNextEvent, rdram, ctx, queue_of(p), p + pl::next_event);
        write_s32(rdram, p + pl::next_delta, delta);
    } while (delta == 0);
    write_s32(rdram, p + pl::cur_time, mips::add32(cseq::now_of(rdram, p), delta));
    recomp::set_result(ctx, delta);
}

// (player): reads the sequence's next event and acts on it; the sequence's end stops
// the player after every pending event, cutting no note.
RECOMP_FUNC void __CSPHandleNextSeqEvent(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("__CSPHandleNextSeqEvent", game::vram::__CSPHandleNextSeqEvent);
    const uint32_t p = arg<uint32_t>(ctx, 0);
    const uint32_t sequence = read_u32(rdram, p + pl::sequence);
    if (sequence == 0) {
        return;
    }
    const recomp::StackFrame frame(ctx, event::size);
    const uint32_t e = frame.address();
    // The reader leaves the type of a meta event it does not know as it was.
    write_s16(rdram, e + event::type, static_cast<int16_t>(AudioEventType::EvNone));
    call(alCSeqNextEvent, rdram, ctx, sequence, e);
    switch (static_cast<AudioEventType>(read_s16(rdram, e + event::type))) {
    case AudioEventType::EvSeqMidi:
        call(__CSPHandleMIDIMsg, rdram, ctx, p, e);
        call(__CSPPostNextSeqEvent, rdram, ctx, p);
        break;
    case AudioEventType::EvTempo:
        call(__CSPHandleMetaMsg, rdram, ctx, p, e);
        call(__CSPPostNextSeqEvent, rdram, ctx, p);
        break;
    case AudioEventType::EvTrackEnd:
    case AudioEventType::EvLoopStart:
    case AudioEventType::EvLoopEnd:
        call(__CSPPostNextSeqEvent, rdram, ctx, p);
        break;
    case AudioEventType::EvSeqEnd:
        set_state(rdram, p, pl::stopping);
        post_stop_finish(rdram, ctx, p);
        break;
    default:
        break;
    }
}

// (player): while playing, the next sequence step is posted at its time.
RECOMP_FUNC void __CSPPostNextSeqEvent(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("__CSPPostNextSeqEvent", game::vram::__CSPPostNextSeqEvent);
    const uint32_t p = arg<uint32_t>(ctx, 0);
    const uint32_t sequence = read_u32(rdram, p + pl::sequence);
    if (state_of(rdram, p) != pl::playing || sequence == 0) {
        return;
    }
    int32_t ticks = 0;
    {
        const recomp::StackFrame frame(ctx, 8);
        if (call<int32_t>(__alCSeqNextDelta, rdram, ctx, sequence, frame.address()) == 0) {
            return;
        }
        ticks = read_s32(rdram, frame.address());
    }
    post_plain(rdram, ctx, p, AudioEventType::EvSeqNext, mips::mul32(ticks, read_s32(rdram, p + pl::us_per_tick)));
}

// (player, AudioEvent in the meta form): a tempo sets usPerTick and rescales the
// pending note-offs; other meta messages do nothing.
RECOMP_FUNC void __CSPHandleMetaMsg(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("__CSPHandleMetaMsg", game::vram::__CSPHandleMetaMsg);
    const uint32_t p = arg<uint32_t>(ctx, 0);
    const uint32_t e = arg<uint32_t>(ctx, 1);
    if (read_u8(rdram, e + event::status) != meta_status || read_u8(rdram, e + event::meta_type) != tempo_meta) {
        return;
    }
    const int32_t old = read_s32(rdram, p + pl::us_per_tick);
    const int32_t tempo = (read_u8(rdram, e + event::tempo) << 16) | (read_u8(rdram, e + event::tempo + 1) << 8) |
                          read_u8(rdram, e + event::tempo + 2);
    call(__setUsptFromTempo, rdram, ctx, p, CVT_S_W(tempo));
    game::audio::masked(rdram, ctx, [&] { rescale_note_offs(rdram, ctx, p, old); });
}

// (player, f32 microseconds per quarter note).
RECOMP_FUNC void __setUsptFromTempo(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("__setUsptFromTempo", game::vram::__setUsptFromTempo);
    const auto [p, tempo] = recomp::params<uint32_t, float>(rdram, ctx);
    const uint32_t sequence = read_u32(rdram, p + pl::sequence);
    const int32_t us_per_tick =
        sequence == 0 ? pl::default_us_per_tick
                      : TRUNC_W_S(tempo * read_f32(rdram, sequence + rec::compact_sequence::quarter_notes_per_tick));
    write_s32(rdram, p + pl::us_per_tick, us_per_tick);
}

// ---- The game's interface: game thread; each posts one event with delay 0 or reads one
// field. A change posted is seen by the getters only once the handler has run.

RECOMP_FUNC void alCSPSetSeq(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("alCSPSetSeq", game::vram::alCSPSetSeq);
    cseq::post_value(rdram, ctx, arg<uint32_t>(ctx, 0), AudioEventType::EvSetSequence, arg<uint32_t>(ctx, 1), 0);
}

RECOMP_FUNC void alCSPSetBank(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("alCSPSetBank", game::vram::alCSPSetBank);
    cseq::post_value(rdram, ctx, arg<uint32_t>(ctx, 0), AudioEventType::EvSetBank, arg<uint32_t>(ctx, 1), 0);
}

RECOMP_FUNC void alCSPPlay(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("alCSPPlay", game::vram::alCSPPlay);
    post_plain(rdram, ctx, arg<uint32_t>(ctx, 0), AudioEventType::EvPlay, 0);
}

RECOMP_FUNC void alCSPStop(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("alCSPStop", game::vram::alCSPStop);
    post_plain(rdram, ctx, arg<uint32_t>(ctx, 0), AudioEventType::EvStopRequest, 0);
}

// -> s32: 0 stopped, 1 playing, 2 stopping.
RECOMP_FUNC void alCSPGetState(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("alCSPGetState", game::vram::alCSPGetState);
    recomp::set_result(ctx, state_of(rdram, arg<uint32_t>(ctx, 0)));
}

// (player, s16 volume).
RECOMP_FUNC void alCSPSetVol(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("alCSPSetVol", game::vram::alCSPSetVol);
    const auto [p, volume] = recomp::params<uint32_t, int16_t>(rdram, ctx);
    cseq::post(rdram, ctx, p, AudioEventType::EvSetVolume, 0,
               [&](uint32_t e) { write_s16(rdram, e + event::value, volume); });
}

// (player, s32 microseconds per quarter note): a tempo meta message.
RECOMP_FUNC void alCSPSetTempo(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("alCSPSetTempo", game::vram::alCSPSetTempo);
    const uint32_t p = arg<uint32_t>(ctx, 0);
    const uint32_t tempo = arg<uint32_t>(ctx, 1);
    cseq::post(rdram, ctx, p, AudioEventType::EvPlayerMeta, 0, [&](uint32_t e) {
        write_u8(rdram, e + event::status, meta_status);
        write_u8(rdram, e + event::meta_type, tempo_meta);
        write_u8(rdram, e + event::tempo, static_cast<uint8_t>(tempo >> 16));
        write_u8(rdram, e + event::tempo + 1, static_cast<uint8_t>(tempo >> 8));
        write_u8(rdram, e + event::tempo + 2, static_cast<uint8_t>(tempo));
    });
}

// -> s32 microseconds per quarter note, 0 without a sequence.
RECOMP_FUNC void alCSPGetTempo(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("alCSPGetTempo", game::vram::alCSPGetTempo);
    const uint32_t p = arg<uint32_t>(ctx, 0);
    const uint32_t sequence = read_u32(rdram, p + pl::sequence);
    recomp::set_result(ctx, sequence == 0
                                ? 0
                                : TRUNC_W_S(CVT_S_W(read_s32(rdram, p + pl::us_per_tick)) /
                                            read_f32(rdram, sequence + rec::compact_sequence::quarter_notes_per_tick)));
}

namespace {

// A controller message for the player, from the game's interface.
void post_controller(uint8_t* rdram, recomp_context* ctx, uint8_t channel, uint8_t controller, uint8_t value) {
    cseq::post_midi(rdram, ctx, arg<uint32_t>(ctx, 0), AudioEventType::EvPlayerMidi,
                    static_cast<uint8_t>(cseq::controller_status | channel), controller, value, 0);
}

// A field of the channel state named by the u8 in a1.
uint8_t channel_field(const uint8_t* rdram, recomp_context* ctx, uint32_t field) {
    return read_u8(rdram, cseq::channel_at(rdram, arg<uint32_t>(ctx, 0), arg<uint8_t>(ctx, 1)) + field);
}

} // namespace

// (player, u8 channel, u8 volume).
RECOMP_FUNC void alCSPSetChlVol(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("alCSPSetChlVol", game::vram::alCSPSetChlVol);
    post_controller(rdram, ctx, arg<uint8_t>(ctx, 1), cc::volume, arg<uint8_t>(ctx, 2));
}

// (player, u8 channel, u8 pan).
RECOMP_FUNC void alCSPSetChlPan(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("alCSPSetChlPan", game::vram::alCSPSetChlPan);
    post_controller(rdram, ctx, arg<uint8_t>(ctx, 1), cc::pan, arg<uint8_t>(ctx, 2));
}

// (player, u8 channel) -> u8.
RECOMP_FUNC void alCSPGetChlVol(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("alCSPGetChlVol", game::vram::alCSPGetChlVol);
    recomp::set_result(ctx, channel_field(rdram, ctx, chan::volume));
}

// (player, u8 channel) -> u8.
RECOMP_FUNC void alSeqpGetChlFXMix(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("alSeqpGetChlFXMix", game::vram::alSeqpGetChlFXMix);
    recomp::set_result(ctx, channel_field(rdram, ctx, chan::fx_mix));
}

// (player, u8 channel): the channel's notes are released and it starts no more.
RECOMP_FUNC void alSeqChOff(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("alSeqChOff", game::vram::alSeqChOff);
    post_controller(rdram, ctx, 0, cc::channel_off, arg<uint8_t>(ctx, 1));
}

// (player, u8 channel).
RECOMP_FUNC void alSeqChOn(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("alSeqChOn", game::vram::alSeqChOn);
    post_controller(rdram, ctx, 0, cc::channel_on, arg<uint8_t>(ctx, 1));
}

// (player, u8 channel, u8 fade): 127 is no fade.
RECOMP_FUNC void alCSPSetFadeIn(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("alCSPSetFadeIn", game::vram::alCSPSetFadeIn);
    post_controller(rdram, ctx, arg<uint8_t>(ctx, 1), cc::fade, arg<uint8_t>(ctx, 2));
}

// (player, u8 channel) -> u8.
RECOMP_FUNC void alCSPGetFadeIn(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("alCSPGetFadeIn", game::vram::alCSPGetFadeIn);
    recomp::set_result(ctx, channel_field(rdram, ctx, chan::fade));
}

// (player, u8 level): the effect level controller on channel 0.
RECOMP_FUNC void func_80063A90(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("func_80063A90", game::vram::func_80063A90);
    post_controller(rdram, ctx, 0, cc::fx_level, arg<uint8_t>(ctx, 1));
}
