// What the compact sequence player's files share: the addresses of its channel
// states, the walk over its voice states in use, the envelope of a voice's sound and
// the posting of its events. Private to the audio library; audio thread only, except
// where a caller says otherwise.
#pragma once

#include <cstdint>

#include "recomp/abi.h"
#include "recomp/memory.h"
#include "recompiled_funcs.h"

namespace game::audio::cseq {

namespace pl = game::records::cseq_player;
namespace chan = game::records::seq_channel;
namespace vs_rec = game::records::seq_voice;
namespace event = game::records::audio_event;
using game::records::AudioEventType;

// Controller numbers: the standard ones the player follows and the game's own.
namespace cc {
constexpr uint8_t volume = 7, fade = 8, pan = 10, priority = 16, sustain = 64, fx_send = 91, fx_level = 95,
                  channel_off = 106, channel_on = 108;
} // namespace cc
constexpr uint8_t controller_status = 0xB0;

inline uint32_t synth_of(const uint8_t* rdram, uint32_t p) { return recomp::read_u32(rdram, p + pl::synth); }
inline uint32_t queue_of(uint32_t p) { return p + pl::event_queue; }
inline int32_t now_of(const uint8_t* rdram, uint32_t p) { return recomp::read_s32(rdram, p + pl::cur_time); }

// Channel state `c` of the player.
inline uint32_t channel_at(const uint8_t* rdram, uint32_t p, uint32_t c) {
    return recomp::read_u32(rdram, p + pl::channels) + chan::size * c;
}

// The SynthVoice a voice state holds.
constexpr uint32_t voice_of(uint32_t vs) { return vs + vs_rec::voice; }
// The voice state that owns a SynthVoice.
inline uint32_t state_of_voice(const uint8_t* rdram, uint32_t voice) {
    return recomp::read_u32(rdram, voice + game::records::synth_voice::owner_data);
}

// The envelope of the voice state's sound, and its release time in microseconds.
inline uint32_t envelope_of(const uint8_t* rdram, uint32_t vs) {
    return recomp::read_u32(rdram, recomp::read_u32(rdram, vs + vs_rec::sound) + game::records::bank_sound::envelope);
}
inline int32_t release_time_of(const uint8_t* rdram, uint32_t vs) {
    return recomp::read_s32(rdram, envelope_of(rdram, vs) + game::records::envelope::release_time);
}

// The voice ramps to the volume its state gives now, over what is left of its
// envelope segment.
inline void refresh_volume(uint8_t* rdram, recomp_context* ctx, uint32_t p, uint32_t vs) {
    const int16_t volume = recomp::call<int16_t>(__vsVol, rdram, ctx, vs, p);
    const int32_t left = recomp::call<int32_t>(__vsDelta, rdram, ctx, vs, now_of(rdram, p));
    recomp::call(alSynSetVol, rdram, ctx, synth_of(rdram, p), voice_of(vs), volume, left);
}

// Visits the voice states in use, oldest first. A visit may release a voice but must
// not return its state to the free list.
template <typename Visit> void for_each_voice(const uint8_t* rdram, uint32_t p, Visit visit) {
    for (uint32_t vs = recomp::read_u32(rdram, p + pl::voice_head); vs != 0;
         vs = recomp::read_u32(rdram, vs + vs_rec::next)) {
        visit(vs);
    }
}
// The same over the voices of one MIDI channel.
template <typename Visit> void for_each_channel_voice(const uint8_t* rdram, uint32_t p, uint32_t c, Visit visit) {
    for_each_voice(rdram, p, [&](uint32_t vs) {
        if (recomp::read_u8(rdram, vs + vs_rec::channel) == c) {
            visit(vs);
        }
    });
}

// Posts an event of `type` into the player's queue, due `delay` microseconds on. The
// event is built on the console stack with its payload cleared; `fill` gets its
// address and writes the payload.
template <typename Fill>
void post(uint8_t* rdram, recomp_context* ctx, uint32_t p, AudioEventType type, int32_t delay, Fill fill) {
    const recomp::StackFrame frame(ctx, event::size);
    const uint32_t e = frame.address();
    for (uint32_t at = 0; at < event::size; at += 4) {
        recomp::write_u32(rdram, e + at, 0);
    }
    recomp::write_s16(rdram, e + event::type, static_cast<int16_t>(type));
    fill(e);
    recomp::call(alEvtqPostEvent, rdram, ctx, queue_of(p), e, delay);
}
inline void post_value(uint8_t* rdram, recomp_context* ctx, uint32_t p, AudioEventType type, uint32_t value,
                       int32_t delay) {
    post(rdram, ctx, p, type, delay, [&](uint32_t e) { recomp::write_u32(rdram, e + event::value, value); });
}
// A MIDI-form event with ticks 0 and no duration.
inline void post_midi(uint8_t* rdram, recomp_context* ctx, uint32_t p, AudioEventType type, uint8_t status,
                      uint8_t byte1, uint8_t byte2, int32_t delay) {
    post(rdram, ctx, p, type, delay, [&](uint32_t e) {
        recomp::write_u8(rdram, e + event::status, status);
        recomp::write_u8(rdram, e + event::byte1, byte1);
        recomp::write_u8(rdram, e + event::byte2, byte2);
    });
}

} // namespace game::audio::cseq
