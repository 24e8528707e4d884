// One MIDI channel message for a compact sequence player: notes started on the
// synthesizer's voices with their envelope steps and scheduled ends, note-offs and the
// sustain pedal, pressure, program changes, pitch bend and the controllers, with the
// game's own four: 106 and 108 switch a channel off and on, 8 fades a channel's volume
// and 95 lowers effect sends. Audio thread only, inside the player's handler.
#include <cstdint>

#include "cseq_player.h"
#include "recomp/abi.h"
#include "recomp/memory.h"
#include "recomp/mips.h"
#include "recompiled_funcs.h"

using recomp::call;
using recomp::read_f32;
using recomp::read_s16;
using recomp::read_s32;
using recomp::read_s8;
using recomp::read_u32;
using recomp::read_u8;
using recomp::write_f32;
using recomp::write_s16;
using recomp::write_s32;
using recomp::write_u32;
using recomp::write_u8;

namespace rec = game::records;
namespace pl = game::records::cseq_player;
namespace chan = game::records::seq_channel;
namespace vsr = game::records::seq_voice;
namespace event = game::records::audio_event;
namespace cseq = game::audio::cseq;
using cseq::refresh_volume;
using cseq::voice_of;
namespace cc = cseq::cc;
using game::records::AudioEventType;

namespace {

namespace midi {
// Statuses with the channel nibble cleared, as Message::status holds them. A status to be posted
// needs the channel put back: a note-off for channel 3 is 0x80 | 3 = 0x83.
constexpr uint8_t note_off = 0x80, note_on = 0x90, key_pressure = 0xA0, controller = cseq::controller_status,
                  program = 0xC0, channel_pressure = 0xD0, pitch_bend = 0xE0;
} // namespace midi
// Pedal values 0 to 63 count as up, 64 and above as down.
constexpr uint8_t pedal_down = 64;
constexpr int32_t bend_centre = 8192;
// The tremolo factor of a voice without tremolo, and the divisor that brings a product of two
// 0..127 values back to 0..127.
constexpr float full_tremolo = 127.0f, full_scale = 127.0f;

// What the two data bytes mean depends on the status: for a controller `key` is its number and
// `vel` its value, for a program change or channel pressure `key` is the only value, and for a
// pitch bend `key` is the low seven bits and `vel` the high seven.
struct Message {
    uint32_t p;
    uint8_t status; // high nibble
    uint8_t channel;
    uint8_t key; // the first data byte
    uint8_t vel; // the second
    // In ticks; 0 means that no end is scheduled and the note waits for a note-off message.
    uint32_t duration;
};

uint32_t channel_state(const uint8_t* rdram, const Message& m) { return cseq::channel_at(rdram, m.p, m.channel); }

int16_t voice_volume(uint8_t* rdram, recomp_context* ctx, uint32_t p, uint32_t vs) {
    return call<int16_t>(__vsVol, rdram, ctx, vs, p);
}

// The release time comes from the envelope of the voice's own sound, so the state's sound must be
// set. The state stays in the player's list until __unmapVoice, which is why this may be called
// from inside a walk over the voices.
void release(uint8_t* rdram, recomp_context* ctx, uint32_t p, uint32_t vs) {
    call(__seqpReleaseVoice, rdram, ctx, p, voice_of(vs), cseq::release_time_of(rdram, vs));
}

// Starts an instrument's oscillator when it has one and the player a start function:
// gives the value it starts at (or `rest` without one), posting its first step and
// setting `flag` when the oscillator runs.
float start_oscillator(uint8_t* rdram, recomp_context* ctx, const Message& m, uint32_t vs, uint32_t type_field,
                       float rest, AudioEventType step, uint8_t flag) {
    // Not 0 here: __lookupSoundQuick finds no sound for a channel without an instrument, and
    // note_on stops before this.
    const uint32_t inst = read_u32(rdram, channel_state(rdram, m) + chan::instrument);
    const uint32_t start = read_u32(rdram, m.p + pl::start_oscillator);
    const uint8_t type = read_u8(rdram, inst + type_field);
    // The start function writes its results through console addresses, so both words live on the
    // console stack. The value word is filled with `rest` first, which is then the result when
    // nothing is called.
    const recomp::StackFrame frame(ctx, 8);
    const uint32_t state_word = frame.address(), value_word = frame.address(4);
    write_u32(rdram, state_word, 0);
    write_f32(rdram, value_word, rest);
    if (type != 0 && start != 0) {
        // The rate, depth and delay bytes follow the type byte in the instrument.
        const int32_t d = game::external::call_at<int32_t>(
            start, rdram, ctx, state_word, value_word, type, read_u8(rdram, inst + type_field + 1),
            read_u8(rdram, inst + type_field + 2), read_u8(rdram, inst + type_field + 3));
        // A delay of 0 means there is no step to wait for: nothing is posted and no flag is set,
        // but the value the function left is still used.
        if (d != 0) {
            const uint32_t oscillator = read_u32(rdram, state_word);
            cseq::post(rdram, ctx, m.p, step, d, [&](uint32_t e) {
                write_u32(rdram, e + event::oscillator_voice, vs);
                write_u32(rdram, e + event::oscillator_state, oscillator);
                if (step == AudioEventType::EvVibrato) {
                    write_u8(rdram, e + event::oscillator_channel, m.channel);
                }
            });
            // __seqpStopOsc searches the queue only while a flag is set, so the flag must go with
            // the posted step; without it the step would stay queued after the oscillator should
            // stop.
            write_u8(rdram, vs + vsr::osc_flags, static_cast<uint8_t>(read_u8(rdram, vs + vsr::osc_flags) | flag));
        }
    }
    return read_f32(rdram, value_word);
}

// Sound first, then voice, then the state's fields, then the start of the voice: __vsVol and
// __vsPan compute from the state, so each field they read must be written before they are called.
void note_on(uint8_t* rdram, recomp_context* ctx, const Message& m) {
    namespace env = rec::envelope;
    if (read_s32(rdram, m.p + pl::state) != pl::playing) {
        return;
    }
    // Looked up before a voice state is taken, so a key or velocity without a sound uses nothing
    // up.
    const uint32_t sound = call<uint32_t>(__lookupSoundQuick, rdram, ctx, m.p, m.key, m.vel, m.channel);
    if (sound == 0) {
        return;
    }
    const uint32_t c = channel_state(rdram, m);
    const uint32_t synth = cseq::synth_of(rdram, m.p);
    uint32_t vs = 0;
    {
        const recomp::StackFrame frame(ctx, rec::voice_config::size);
        const uint32_t config = frame.address();
        // Stack memory holds old data, so the words are cleared before the priority goes in.
        write_u32(rdram, config, 0);
        write_u32(rdram, config + 4, 0);
        write_s16(rdram, config + rec::voice_config::priority, read_u8(rdram, c + chan::priority));
        // 0 when the voice limit is passed or the free list is empty; the note is then dropped.
        // Otherwise the state is already linked in as the newest, with its key, velocity and
        // channel set.
        vs = call<uint32_t>(__mapVoice, rdram, ctx, m.p, m.key, m.vel, m.channel);
        if (vs == 0) {
            return;
        }
        if (call<int32_t>(alSynAllocVoice, rdram, ctx, synth, voice_of(vs), config) != 0) {
            call(func_80065A80, rdram, ctx, synth, read_u32(rdram, voice_of(vs) + rec::synth_voice::physical_voice),
                 int16_t{0});
        }
    }
    write_u32(rdram, vs + vsr::sound, sound);
    // While the phase is attack, __seqpReleaseVoice knows that the decay step posted below may
    // still be queued and removes it.
    write_u8(rdram, vs + vsr::envelope_phase, vsr::attack);
    // A note started with the pedal down begins as held, so its note-off only marks it and the
    // sound lasts until the pedal comes up.
    write_u8(rdram, vs + vsr::note_phase, read_u8(rdram, c + chan::sustain) < pedal_down ? vsr::key_down : vsr::held);

    const uint32_t map = read_u32(rdram, sound + rec::bank_sound::key_map);
    // One key is 100 cents: key 64 on a base of 60 with a detune of -10 gives 4 * 100 - 10 = 390.
    // Even byte values at their extremes stay within 16 bits.
    const auto cents = static_cast<int16_t>((m.key - read_u8(rdram, map + rec::key_map::key_base)) * 100 +
                                            read_s8(rdram, map + rec::key_map::detune));
    // Kept without bend or vibrato, so that pitch_bend can multiply the current ones in again
    // without errors adding up.
    write_f32(rdram, vs + vsr::pitch, call<float>(alCents2Ratio, rdram, ctx, int32_t{cents}));

    const uint32_t envelope = read_u32(rdram, sound + rec::bank_sound::envelope);
    const int32_t attack_time = read_s32(rdram, envelope + env::attack_time);
    // The gain the attack ramps to, not the one it starts from.
    write_u8(rdram, vs + vsr::envelope_gain, read_u8(rdram, envelope + env::attack_volume));
    // Cleared before the oscillators start, since each adds its own flag and the state may carry
    // those of an earlier note.
    write_u8(rdram, vs + vsr::osc_flags, 0);
    // An absolute player time; __vsDelta subtracts the current time from it to get what is left of
    // the attack.
    write_s32(rdram, vs + vsr::envelope_end_time, mips::add32(cseq::now_of(rdram, m.p), attack_time));

    const float tremolo = start_oscillator(rdram, ctx, m, vs, rec::instrument::tremolo_type, full_tremolo,
                                           AudioEventType::EvTremolo, vsr::tremolo_running);
    // Must be stored before the volume is computed below, as __vsVol multiplies by it. The
    // fraction is cut off.
    write_u8(rdram, vs + vsr::tremolo, static_cast<uint8_t>(TRUNC_W_S(tremolo)));
    const float vibrato = start_oscillator(rdram, ctx, m, vs, rec::instrument::vibrato_type, 1.0f,
                                           AudioEventType::EvVibrato, vsr::vibrato_running);
    write_f32(rdram, vs + vsr::vibrato, vibrato);

    // The same three factors as in pitch_bend; a change to one product must be made in the other.
    const float pitch = vibrato * (read_f32(rdram, c + chan::pitch_bend) * read_f32(rdram, vs + vsr::pitch));
    const uint8_t fx = read_u8(rdram, c + chan::fx_mix);
    const uint8_t pan = call<uint8_t>(__vsPan, rdram, ctx, vs, m.p);
    const int16_t volume = voice_volume(rdram, ctx, m.p, vs);
    call(alSynStartVoiceParams, rdram, ctx, synth, voice_of(vs), read_u32(rdram, sound + rec::bank_sound::wave_table),
         pitch, volume, pan, fx, attack_time);

    const int32_t decay_time = read_s32(rdram, envelope + env::decay_time);
    const uint8_t decay_volume = read_u8(rdram, envelope + env::decay_volume);
    // Due exactly when the attack ends, carrying the decay's target gain and length. It names the
    // SynthVoice, not the voice state, and __seqpReleaseVoice matches it by that address.
    cseq::post(rdram, ctx, m.p, AudioEventType::EvEnvelope, attack_time, [&](uint32_t e) {
        write_u32(rdram, e + event::envelope_voice, voice_of(vs));
        write_s32(rdram, e + event::envelope_duration, decay_time);
        write_u8(rdram, e + event::envelope_gain, decay_volume);
    });
    if (m.duration != 0) {
        // Ticks to microseconds at the tempo of this moment: 48 ticks of 10000 give 480000. A
        // later tempo change does not move an end already posted.
        const int32_t delay = mips::mul32(static_cast<int32_t>(m.duration), read_s32(rdram, m.p + pl::us_per_tick));
        // The event names key and channel, not the voice, so note_off will look the voice up
        // again.
        cseq::post_midi(rdram, ctx, m.p, AudioEventType::EvNoteOff, static_cast<uint8_t>(midi::note_off | m.channel),
                        m.key, 0, delay);
    }
}

// __lookupVoice gives the oldest note of the key and passes over those released or waiting for the
// pedal, so with two notes on one key each note-off ends the next one in turn.
void note_off(uint8_t* rdram, recomp_context* ctx, const Message& m) {
    const uint32_t vs = call<uint32_t>(__lookupVoice, rdram, ctx, m.p, m.key, m.channel);
    if (vs == 0) {
        return;
    }
    if (read_u8(rdram, vs + vsr::note_phase) == vsr::held) {
        write_u8(rdram, vs + vsr::note_phase, vsr::key_up_held);
    } else {
        // __seqpReleaseVoice does not touch the note phase. Set here, it keeps later note-offs and
        // pedal changes from finding the voice again.
        write_u8(rdram, vs + vsr::note_phase, vsr::released);
        release(rdram, ctx, m.p, vs);
    }
}

void pitch_bend(uint8_t* rdram, recomp_context* ctx, const Message& m) {
    const uint32_t c = channel_state(rdram, m);
    // The two bytes form a 14-bit value around the centre: 64 and 0 give 0, 0 and 0 give -8192,
    // 127 and 127 give 8191.
    const int32_t bend = m.vel * 128 + m.key - bend_centre;
    // With a range of 200 cents, a bend of 4096 gives 100. The division cuts toward zero, so the
    // highest bend, 8191, gives 199 while the lowest gives the full -200.
    const int32_t cents = mips::div32(read_s16(rdram, c + chan::bend_range) * bend, bend_centre).quotient;
    const float ratio = call<float>(alCents2Ratio, rdram, ctx, cents);
    // Stored on the channel so that notes started later begin with the bend.
    write_f32(rdram, c + chan::pitch_bend, ratio);
    cseq::for_each_channel_voice(rdram, m.p, m.channel, [&](uint32_t vs) {
        const float pitch = read_f32(rdram, vs + vsr::vibrato) * (ratio * read_f32(rdram, vs + vsr::pitch));
        call(alSynSetPitch, rdram, ctx, cseq::synth_of(rdram, m.p), voice_of(vs), pitch);
    });
}

// The channel's volume from its base volume and fade, and its voices moved to it
// (those releasing keep their fade-out).
void set_channel_volume(uint8_t* rdram, recomp_context* ctx, const Message& m, float product) {
    const uint32_t c = channel_state(rdram, m);
    // Stored before the walk, because __vsVol reads the channel volume. A base volume of 100 and a
    // fade of 64 give 6400 / 127 = 50.4, stored as 50.
    write_u8(rdram, c + chan::volume, static_cast<uint8_t>(TRUNC_W_S(product / full_scale)));
    cseq::for_each_channel_voice(rdram, m.p, m.channel, [&](uint32_t vs) {
        if (read_u8(rdram, vs + vsr::envelope_phase) != vsr::release) {
            refresh_volume(rdram, ctx, m.p, vs);
        }
    });
}

void set_fx_mix(uint8_t* rdram, recomp_context* ctx, uint32_t p, uint32_t vs, uint8_t amount) {
    call(alSynSetFXMix, rdram, ctx, cseq::synth_of(rdram, p), voice_of(vs), amount);
}

// The channel's field is written before its voices are visited: later notes start from the field,
// and the voice functions called in the walks read it. Other controller numbers are ignored.
void controller(uint8_t* rdram, recomp_context* ctx, const Message& m) {
    const uint32_t c = channel_state(rdram, m);
    const uint8_t value = m.vel;
    switch (m.key) {
    case cc::volume:
        // Kept apart from the resulting volume, so that a later fade scales the volume last asked
        // for and not one already faded.
        write_u8(rdram, c + chan::base_volume, value);
        set_channel_volume(rdram, ctx, m, CVT_S_W(value) * CVT_S_W(read_u8(rdram, c + chan::fade)));
        break;
    case cc::fade: {
        write_u8(rdram, c + chan::fade, value);
        // Two 7-bit values give at most 127 * 127 = 16129, which fits 16 bits.
        const auto product = static_cast<int16_t>(value * read_u8(rdram, c + chan::base_volume));
        set_channel_volume(rdram, ctx, m, CVT_S_W(product));
        break;
    }
    case cc::pan:
        write_u8(rdram, c + chan::pan, value);
        cseq::for_each_channel_voice(rdram, m.p, m.channel, [&](uint32_t vs) {
            call(alSynSetPan, rdram, ctx, cseq::synth_of(rdram, m.p), voice_of(vs),
                 call<uint8_t>(__vsPan, rdram, ctx, vs, m.p));
        });
        break;
    case cc::priority:
        // Read when a note starts; voices already sounding keep the priority they have.
        write_u8(rdram, c + chan::priority, value);
        break;
    case cc::sustain:
        write_u8(rdram, c + chan::sustain, value);
        cseq::for_each_channel_voice(rdram, m.p, m.channel, [&](uint32_t vs) {
            const uint8_t phase = read_u8(rdram, vs + vsr::note_phase);
            // Already fading out; the pedal can neither hold it nor release it a second time.
            if (phase == vsr::released) {
                return;
            }
            if (value >= pedal_down) {
                // A key_up_held voice stays as it is, so repeated pedal-down values change
                // nothing.
                if (phase == vsr::key_down) {
                    write_u8(rdram, vs + vsr::note_phase, vsr::held);
                }
            } else if (phase == vsr::held) {
                // The key is still down: the note goes on, and its note-off will now release it
                // directly.
                write_u8(rdram, vs + vsr::note_phase, vsr::key_down);
            } else if (phase == vsr::key_up_held) {
                // The key came up while the pedal held the note, so the pedal was the last thing
                // keeping it.
                write_u8(rdram, vs + vsr::note_phase, vsr::released);
                release(rdram, ctx, m.p, vs);
            }
        });
        break;
    case cc::fx_send:
        write_u8(rdram, c + chan::fx_mix, value);
        cseq::for_each_channel_voice(rdram, m.p, m.channel,
                                     [&](uint32_t vs) { set_fx_mix(rdram, ctx, m.p, vs, value); });
        break;
    case cc::fx_level:
        // The channels sending less than the level stop sending; their voices get the
        // level itself, as the game does it.
        write_u8(rdram, m.p + pl::fx_level, value);
        // The comparison is strict. At level 40 a channel sending 30 is set to 0 and its voices to
        // 40, while one sending 40 is left alone; at level 0 no channel changes.
        for (uint32_t other = 0; other < read_u8(rdram, m.p + pl::max_channels); ++other) {
            const uint32_t oc = cseq::channel_at(rdram, m.p, other);
            if (read_u8(rdram, oc + chan::fx_mix) < value) {
                write_u8(rdram, oc + chan::fx_mix, 0);
                cseq::for_each_channel_voice(rdram, m.p, other,
                                             [&](uint32_t vs) { set_fx_mix(rdram, ctx, m.p, vs, value); });
            }
        }
        break;
    default:
        break;
    }
}

} // namespace

// (player, AudioEvent in the MIDI form).
RECOMP_FUNC void __CSPHandleMIDIMsg(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("__CSPHandleMIDIMsg", game::vram::__CSPHandleMIDIMsg);
    const uint32_t p = recomp::arg<uint32_t>(ctx, 0);
    const uint32_t e = recomp::arg<uint32_t>(ctx, 1);
    // The high nibble is the message and the low one the channel: 0x93 is a note-on for channel 3.
    const uint8_t status_byte = read_u8(rdram, e + event::status);
    const Message m{p,
                    static_cast<uint8_t>(status_byte & 0xF0),
                    static_cast<uint8_t>(status_byte & 0x0F),
                    read_u8(rdram, e + event::byte1),
                    read_u8(rdram, e + event::byte2),
                    read_u32(rdram, e + event::duration)};
    const uint16_t mask = recomp::read_u16(rdram, p + pl::channel_mask);

    // The switches name their channel in the second data byte, whatever the status's.
    if (m.status == midi::controller && (m.key == cc::channel_off || m.key == cc::channel_on)) {
        // Keeps the shift below 32, where C++ defines it. Channel 9 gives 0x200; numbers 16 to 31
        // give a bit that the 16-bit store drops.
        const uint32_t bit = 1u << (m.vel & 31);
        if (m.key == cc::channel_on) {
            recomp::write_u16(rdram, p + pl::channel_mask, static_cast<uint16_t>(mask | bit));
            return;
        }
        recomp::write_u16(rdram, p + pl::channel_mask, static_cast<uint16_t>(mask & ~bit));
        cseq::for_each_channel_voice(rdram, p, m.vel, [&](uint32_t vs) { release(rdram, ctx, p, vs); });
        return;
    }
    // A switched-off channel starts no notes but follows its controllers, programs and
    // pitch bend.
    if ((mask & (1u << m.channel)) == 0 && m.status != midi::program && m.status != midi::controller &&
        m.status != midi::pitch_bend) {
        // Note-offs are dropped here as well; switching the channel off above already released its
        // voices.
        return;
    }
    switch (m.status) {
    case midi::note_on:
        // In MIDI a note-on with velocity 0 stands for a note-off.
        if (m.vel != 0) {
            note_on(rdram, ctx, m);
        } else {
            note_off(rdram, ctx, m);
        }
        break;
    case midi::note_off:
        note_off(rdram, ctx, m);
        break;
    case midi::key_pressure:
        // The pressure takes the place of the note's velocity, which __vsVol multiplies in. The
        // lookup passes over released notes, so a fading one is not changed.
        if (const uint32_t vs = call<uint32_t>(__lookupVoice, rdram, ctx, p, m.key, m.channel); vs != 0) {
            write_u8(rdram, vs + vsr::velocity, m.vel);
            refresh_volume(rdram, ctx, p, vs);
        }
        break;
    case midi::channel_pressure:
        // This walk includes voices in release, but their envelope gain is 0, so __vsVol still
        // gives 0 and they stay on their way to silence.
        cseq::for_each_channel_voice(rdram, p, m.channel, [&](uint32_t vs) {
            write_u8(rdram, vs + vsr::velocity, m.key);
            refresh_volume(rdram, ctx, p, vs);
        });
        break;
    case midi::program:
        // Without a bank there is nothing to change to.
        if (const uint32_t bank = read_u32(rdram, p + pl::bank);
            bank != 0 && m.key < read_s16(rdram, bank + rec::bank::inst_count)) {
            // Voices already sounding keep their own sound. The channel's pan, volume, priority
            // and bend range are replaced by the instrument's, while base volume and fade stay, so
            // the next volume or fade controller computes from those again.
            call(__setInstChanState, rdram, ctx, p, read_u32(rdram, bank + rec::bank::instruments + 4u * m.key),
                 int32_t{m.channel});
        }
        break;
    case midi::pitch_bend:
        pitch_bend(rdram, ctx, m);
        break;
    case midi::controller:
        controller(rdram, ctx, m);
        break;
    default:
        break;
    }
}
