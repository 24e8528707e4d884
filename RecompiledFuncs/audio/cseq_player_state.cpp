// The compact sequence player's channel and voice states: voice states taken and
// returned under the game's voice limit, the voice of a key and the bank sound of a
// key and velocity, a voice's volume, pan and time left, its release and early end,
// its oscillator events, and the channels set up from an instrument or a bank.
//
// All of it runs on the audio thread inside the player's handler, except
// set_voice_limit, which the game thread calls and which stores one byte.
#include <algorithm>
#include <cstdint>

#include "audio_synthesis.h"
#include "cseq_player.h"
#include "recomp/abi.h"
#include "recomp/memory.h"
#include "recomp/mips.h"
#include "recompiled_funcs.h"

using recomp::arg;
using recomp::call;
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
using game::audio::cseq::channel_at;
using game::audio::cseq::queue_of;
using game::audio::cseq::state_of_voice;
using game::audio::cseq::synth_of;
using game::audio::cseq::voice_of;
using game::records::AudioEventType;

namespace {

constexpr int32_t overdue_delta = 1000; // the time __vsDelta gives a segment already over
constexpr uint8_t default_pan = 64, full_volume = 127, default_priority = 5;
constexpr int16_t default_bend_range = 200;

int16_t type_of_item(const uint8_t* rdram, uint32_t entry) {
    return read_s16(rdram, entry + item::event + event::type);
}
uint32_t word_of_item(const uint8_t* rdram, uint32_t entry, uint32_t at) {
    return read_u32(rdram, entry + item::event + at);
}
bool is(int16_t type, AudioEventType wanted) { return type == static_cast<int16_t>(wanted); }

} // namespace

// (player, u8 key, u8 velocity, u8 channel) -> a voice state for a new note, or 0.
// A note is admitted while the count is at most the limit, so limit + 1 sound at once.
RECOMP_FUNC void __mapVoice(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("__mapVoice", game::vram::__mapVoice);
    const auto [p, key, velocity, channel] = recomp::params<uint32_t, uint8_t, uint8_t, uint8_t>(rdram, ctx);
    const uint8_t count = read_u8(rdram, p + pl::voice_count);
    const uint32_t vs = read_u32(rdram, p + pl::voice_free);
    if (read_u8(rdram, p + pl::voice_limit) < count || vs == 0) {
        recomp::set_result(ctx, 0u);
        return;
    }
    write_u32(rdram, p + pl::voice_free, read_u32(rdram, vs + vsr::next));
    write_u32(rdram, vs + vsr::next, 0);
    if (read_u32(rdram, p + pl::voice_head) == 0) {
        write_u32(rdram, p + pl::voice_head, vs);
    } else {
        write_u32(rdram, read_u32(rdram, p + pl::voice_tail) + vsr::next, vs);
    }
    write_u32(rdram, p + pl::voice_tail, vs);
    write_u8(rdram, vs + vsr::channel, channel);
    write_u8(rdram, vs + vsr::key, key);
    write_u8(rdram, vs + vsr::velocity, velocity);
    write_u32(rdram, voice_of(vs) + rec::synth_voice::owner_data, vs);
    write_u8(rdram, p + pl::voice_count, static_cast<uint8_t>(count + 1));
    recomp::set_result(ctx, vs);
}

// (player, SynthVoice): the state holding the voice goes back to the free list.
RECOMP_FUNC void __unmapVoice(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("__unmapVoice", game::vram::__unmapVoice);
    const uint32_t p = arg<uint32_t>(ctx, 0);
    const uint32_t voice = arg<uint32_t>(ctx, 1);
    uint32_t previous = 0;
    for (uint32_t vs = read_u32(rdram, p + pl::voice_head); vs != 0; vs = read_u32(rdram, vs + vsr::next)) {
        if (voice_of(vs) != voice) {
            previous = vs;
            continue;
        }
        const uint32_t next = read_u32(rdram, vs + vsr::next);
        write_u32(rdram, previous == 0 ? p + pl::voice_head : previous + vsr::next, next);
        if (read_u32(rdram, p + pl::voice_tail) == vs) {
            write_u32(rdram, p + pl::voice_tail, previous);
        }
        write_u32(rdram, vs + vsr::next, read_u32(rdram, p + pl::voice_free));
        write_u32(rdram, p + pl::voice_free, vs);
        write_u8(rdram, p + pl::voice_count, static_cast<uint8_t>(read_u8(rdram, p + pl::voice_count) - 1));
        return;
    }
}

// (player, u8 key, u8 channel) -> the oldest sounding, unreleased note of the key, or 0.
RECOMP_FUNC void __lookupVoice(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("__lookupVoice", game::vram::__lookupVoice);
    const auto [p, key, channel] = recomp::params<uint32_t, uint8_t, uint8_t>(rdram, ctx);
    uint32_t found = 0;
    for (uint32_t vs = read_u32(rdram, p + pl::voice_head); vs != 0 && found == 0;
         vs = read_u32(rdram, vs + vsr::next)) {
        const uint8_t phase = read_u8(rdram, vs + vsr::note_phase);
        if (read_u8(rdram, vs + vsr::key) == key && read_u8(rdram, vs + vsr::channel) == channel &&
            phase != vsr::released && phase != vsr::key_up_held) {
            found = vs;
        }
    }
    recomp::set_result(ctx, found);
}

// (player, u8 key, u8 velocity, u8 channel) -> the channel instrument's sound for the
// key and velocity, or 0. A binary search: the sounds must be ordered by key range
// and, within one, by velocity range. A channel without an instrument has no sound.
RECOMP_FUNC void __lookupSoundQuick(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("__lookupSoundQuick", game::vram::__lookupSoundQuick);
    namespace km = rec::key_map;
    const auto [p, key, velocity, channel] = recomp::params<uint32_t, uint8_t, uint8_t, uint8_t>(rdram, ctx);
    const uint32_t inst = read_u32(rdram, channel_at(rdram, p, channel) + chan::instrument);
    uint32_t found = 0;
    if (inst != 0) {
        int32_t lo = 1;
        int32_t hi = read_s16(rdram, inst + rec::instrument::sound_count);
        while (hi >= lo && found == 0) {
            const int32_t i = (lo + hi) / 2;
            const uint32_t sound = read_u32(rdram, inst + rec::instrument::sounds + 4 * static_cast<uint32_t>(i - 1));
            const uint32_t map = read_u32(rdram, sound + rec::bank_sound::key_map);
            const uint8_t key_max = read_u8(rdram, map + km::key_max);
            const uint8_t velocity_min = read_u8(rdram, map + km::velocity_min);
            if (key < read_u8(rdram, map + km::key_min)) {
                hi = i - 1;
            } else if (key <= key_max && velocity >= velocity_min &&
                       velocity <= read_u8(rdram, map + km::velocity_max)) {
                found = sound;
            } else if (velocity < velocity_min && key <= key_max) {
                hi = i - 1;
            } else {
                lo = i + 1;
            }
        }
    }
    recomp::set_result(ctx, found);
}

// (voice state, player) -> s16 volume: tremolo, velocity and envelope gain against the
// sample, channel and player volumes, in the game's fixed-point steps.
RECOMP_FUNC void __vsVol(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("__vsVol", game::vram::__vsVol);
    const uint32_t vs = arg<uint32_t>(ctx, 0);
    const uint32_t p = arg<uint32_t>(ctx, 1);
    const uint32_t a = (uint32_t{read_u8(rdram, vs + vsr::tremolo)} * read_u8(rdram, vs + vsr::velocity) *
                        read_u8(rdram, vs + vsr::envelope_gain)) >>
                       6;
    const uint32_t sample_volume = read_u8(rdram, read_u32(rdram, vs + vsr::sound) + rec::bank_sound::sample_volume);
    const uint32_t channel_volume =
        read_u8(rdram, channel_at(rdram, p, read_u8(rdram, vs + vsr::channel)) + chan::volume);
    const int32_t b = mips::sra32(
        mips::mul32(static_cast<int32_t>(sample_volume * channel_volume), read_s16(rdram, p + pl::volume)), 14);
    recomp::set_result(ctx, static_cast<int16_t>((a * static_cast<uint32_t>(b)) >> 15));
}

// (voice state, s32 time) -> microseconds left in the envelope segment; 1000 once over.
RECOMP_FUNC void __vsDelta(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("__vsDelta", game::vram::__vsDelta);
    const uint32_t vs = arg<uint32_t>(ctx, 0);
    const int32_t d = mips::sub32(read_s32(rdram, vs + vsr::envelope_end_time), arg<int32_t>(ctx, 1));
    recomp::set_result(ctx, d >= 0 ? d : overdue_delta);
}

// (voice state, player) -> u8 pan: the channel's pan moved by the sample's.
RECOMP_FUNC void __vsPan(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("__vsPan", game::vram::__vsPan);
    const uint32_t vs = arg<uint32_t>(ctx, 0);
    const uint32_t p = arg<uint32_t>(ctx, 1);
    const int32_t pan = read_u8(rdram, channel_at(rdram, p, read_u8(rdram, vs + vsr::channel)) + chan::pan) +
                        read_u8(rdram, read_u32(rdram, vs + vsr::sound) + rec::bank_sound::sample_pan) - 64;
    recomp::set_result(ctx, static_cast<uint8_t>(std::clamp(pan, 0, 127)));
}

// (player, SynthVoice, s32 time): the voice ramps to silence over `time` and ends then.
// A voice still in its attack loses its pending decay step.
RECOMP_FUNC void __seqpReleaseVoice(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("__seqpReleaseVoice", game::vram::__seqpReleaseVoice);
    const uint32_t p = arg<uint32_t>(ctx, 0);
    const uint32_t voice = arg<uint32_t>(ctx, 1);
    const int32_t time = arg<int32_t>(ctx, 2);
    const uint32_t vs = state_of_voice(rdram, voice);
    if (read_u8(rdram, vs + vsr::envelope_phase) == vsr::attack) {
        uint32_t entry = read_u32(rdram, queue_of(p) + rec::event_queue::event_list);
        while (entry != 0) {
            const uint32_t next = read_u32(rdram, entry + rec::audio_link::next);
            if (is(type_of_item(rdram, entry), AudioEventType::EvEnvelope) &&
                word_of_item(rdram, entry, event::envelope_voice) == voice) {
                game::audio::drop_pending(rdram, ctx, queue_of(p), entry);
            }
            entry = next;
        }
    }
    write_u8(rdram, vs + vsr::velocity, 0);
    write_u8(rdram, vs + vsr::envelope_phase, vsr::release);
    write_u8(rdram, vs + vsr::envelope_gain, 0);
    write_s32(rdram, vs + vsr::envelope_end_time, mips::add32(read_s32(rdram, p + pl::cur_time), time));
    const uint32_t synth = synth_of(rdram, p);
    call(alSynSetPriority, rdram, ctx, synth, voice, int16_t{0});
    call(alSynSetVol, rdram, ctx, synth, voice, int16_t{0}, time);
    game::audio::cseq::post_value(rdram, ctx, p, AudioEventType::EvNoteEnd, voice, time);
}

// (player, SynthVoice, s32 kill time) -> u8: 0 when the voice's pending end comes by
// the kill time; otherwise that end is taken out and 1 says the voice must be cut.
RECOMP_FUNC void __voiceNeedsNoteKill(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("__voiceNeedsNoteKill", game::vram::__voiceNeedsNoteKill);
    const uint32_t p = arg<uint32_t>(ctx, 0);
    const uint32_t voice = arg<uint32_t>(ctx, 1);
    const int32_t kill_time = arg<int32_t>(ctx, 2);
    int32_t due = 0;
    for (uint32_t entry = read_u32(rdram, queue_of(p) + rec::event_queue::event_list); entry != 0;
         entry = read_u32(rdram, entry + rec::audio_link::next)) {
        due = mips::add32(due, read_s32(rdram, entry + item::delta));
        if (is(type_of_item(rdram, entry), AudioEventType::EvNoteEnd) &&
            word_of_item(rdram, entry, event::value) == voice) {
            if (kill_time < due) {
                game::audio::drop_pending(rdram, ctx, queue_of(p), entry);
                recomp::set_result(ctx, uint8_t{1});
            } else {
                recomp::set_result(ctx, uint8_t{0});
            }
            return;
        }
    }
    recomp::set_result(ctx, uint8_t{1});
}

// (player, voice state): the voice's pending tremolo and vibrato steps are cancelled,
// each oscillator stopped through the player's stop function.
RECOMP_FUNC void __seqpStopOsc(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("__seqpStopOsc", game::vram::__seqpStopOsc);
    const uint32_t p = arg<uint32_t>(ctx, 0);
    const uint32_t vs = arg<uint32_t>(ctx, 1);
    uint32_t entry = read_u32(rdram, queue_of(p) + rec::event_queue::event_list);
    while (entry != 0 && read_u8(rdram, vs + vsr::osc_flags) != 0) {
        const uint32_t next = read_u32(rdram, entry + rec::audio_link::next);
        const int16_t type = type_of_item(rdram, entry);
        const bool tremolo = is(type, AudioEventType::EvTremolo);
        if ((tremolo || is(type, AudioEventType::EvVibrato)) &&
            word_of_item(rdram, entry, event::oscillator_voice) == vs) {
            if (const uint32_t stop = read_u32(rdram, p + pl::stop_oscillator); stop != 0) {
                game::external::call_at(stop, rdram, ctx, word_of_item(rdram, entry, event::oscillator_state));
            }
            game::audio::drop_pending(rdram, ctx, queue_of(p), entry);
            const uint8_t bit = tremolo ? vsr::tremolo_running : vsr::vibrato_running;
            write_u8(rdram, vs + vsr::osc_flags, static_cast<uint8_t>(read_u8(rdram, vs + vsr::osc_flags) & ~bit));
        }
        entry = next;
    }
}

// (player): every channel without an instrument, at its defaults.
RECOMP_FUNC void __initChanState(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("__initChanState", game::vram::__initChanState);
    const uint32_t p = arg<uint32_t>(ctx, 0);
    for (int32_t c = 0; c < read_u8(rdram, p + pl::max_channels); ++c) {
        write_u32(rdram, channel_at(rdram, p, static_cast<uint32_t>(c)) + chan::instrument, 0);
        call(__resetPerfChanState, rdram, ctx, p, c);
    }
}

// (player, s32 channel): the channel's performance defaults; its instrument and base
// volume stay.
RECOMP_FUNC void __resetPerfChanState(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("__resetPerfChanState", game::vram::__resetPerfChanState);
    const uint32_t c = channel_at(rdram, arg<uint32_t>(ctx, 0), arg<uint32_t>(ctx, 1));
    write_u8(rdram, c + chan::cleared, 0);
    write_u8(rdram, c + chan::fx_mix, 0);
    write_u8(rdram, c + chan::pan, default_pan);
    write_u8(rdram, c + chan::volume, full_volume);
    write_u8(rdram, c + chan::fade, full_volume);
    write_u8(rdram, c + chan::priority, default_priority);
    write_u8(rdram, c + chan::sustain, 0);
    write_s16(rdram, c + chan::bend_range, default_bend_range);
    recomp::write_f32(rdram, c + chan::pitch_bend, 1.0f);
}

// (player, instrument, s32 channel): the channel plays the instrument at its pan,
// volume, priority and bend range; fade and base volume stay.
RECOMP_FUNC void __setInstChanState(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("__setInstChanState", game::vram::__setInstChanState);
    namespace in = rec::instrument;
    const uint32_t inst = arg<uint32_t>(ctx, 1);
    const uint32_t c = channel_at(rdram, arg<uint32_t>(ctx, 0), arg<uint32_t>(ctx, 2));
    write_u32(rdram, c + chan::instrument, inst);
    write_u8(rdram, c + chan::pan, read_u8(rdram, inst + in::pan));
    write_u8(rdram, c + chan::volume, read_u8(rdram, inst + in::volume));
    write_u8(rdram, c + chan::priority, read_u8(rdram, inst + in::priority));
    write_s16(rdram, c + chan::bend_range, read_s16(rdram, inst + in::bend_range));
}

// (player, bank): every channel to the bank's first instrument, channel 9 to its
// percussion when it has one. The search stops at the bank's instrument count: a bank
// without an instrument (or no bank) leaves the channels as they were.
RECOMP_FUNC void __initFromBank(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("__initFromBank", game::vram::__initFromBank);
    constexpr int32_t percussion_channel = 9;
    const uint32_t p = arg<uint32_t>(ctx, 0);
    const uint32_t bank = arg<uint32_t>(ctx, 1);
    if (bank == 0) {
        return;
    }
    uint32_t inst = 0;
    for (int32_t i = 0; i < read_s16(rdram, bank + rec::bank::inst_count) && inst == 0; ++i) {
        inst = read_u32(rdram, bank + rec::bank::instruments + 4 * static_cast<uint32_t>(i));
    }
    if (inst == 0) {
        return;
    }
    for (int32_t c = 0; c < read_u8(rdram, p + pl::max_channels); ++c) {
        call(__resetPerfChanState, rdram, ctx, p, c);
        call(__setInstChanState, rdram, ctx, p, inst, c);
    }
    if (const uint32_t percussion = read_u32(rdram, bank + rec::bank::percussion); percussion != 0) {
        call(__resetPerfChanState, rdram, ctx, p, percussion_channel);
        call(__setInstChanState, rdram, ctx, p, percussion, percussion_channel);
    }
}

// (player, u8 limit): game thread; one byte.
RECOMP_FUNC void set_voice_limit(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("set_voice_limit", game::vram::set_voice_limit);
    write_u8(rdram, arg<uint32_t>(ctx, 0) + pl::voice_limit, arg<uint8_t>(ctx, 1));
}

// (two words): does nothing but store them in the caller's argument area. Nothing
// calls it.
RECOMP_FUNC void alSeqpNew(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("alSeqpNew", game::vram::alSeqpNew);
    const auto sp = static_cast<uint32_t>(ctx->r29);
    write_u32(rdram, sp, arg<uint32_t>(ctx, 0));
    write_u32(rdram, sp + 4, arg<uint32_t>(ctx, 1));
}
