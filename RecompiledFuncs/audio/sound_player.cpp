// The sound-effect player: a synthesizer client with its own event queue and a pool of
// SoundStates. The game thread turns requests into events; the audio thread carries
// them out in the player's handler inside the frame loop: voices started and ramped
// through the bank sound's envelope, parameter changes, the active-sound limit with
// retries and stealing, chains of sounds, retriggers and pitch slides.
//
// The state lists and the event queue are shared by both threads; the list work runs
// between the game's interrupt-mask calls, and needs nothing more because one console
// thread runs at a time.
#include <algorithm>
#include <bit>
#include <cstdint>

#include "audio_synthesis.h"
#include "recomp/abi.h"
#include "recomp/memory.h"
#include "recomp/mips.h"
#include "recompiled_funcs.h"

using game::audio::masked;
using game::records::SoundEventType;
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
namespace sp = game::records::sound_player;
namespace st = game::records::sound_state;
namespace ev = game::records::sound_event;

namespace {

constexpr int32_t retry_delay = 33333;  // microseconds: 1/30 s
constexpr int32_t steal_fade = 1000;    // the stolen sound's fade-out
constexpr int32_t steal_restart = 1001; // the new sound starts just after it
constexpr int32_t volume_ramp = 1000;
constexpr int16_t full_volume = 0x7FFF;
constexpr uint8_t default_priority = 64, looped_priority = 65;
// Event types handled for the main state only, never passed down a chain.
constexpr int32_t unpropagated = 0x2D1;

uint32_t player_of(const uint8_t* rdram) { return read_u32(rdram, game::data::sound_player); }
uint32_t sound_of(const uint8_t* rdram, uint32_t state) { return read_u32(rdram, state + st::sound); }
uint32_t key_map_of(const uint8_t* rdram, uint32_t state) {
    return read_u32(rdram, sound_of(rdram, state) + rec::bank_sound::key_map);
}
uint32_t envelope_of(const uint8_t* rdram, uint32_t state) {
    return read_u32(rdram, sound_of(rdram, state) + rec::bank_sound::envelope);
}
uint8_t flags_of(const uint8_t* rdram, uint32_t state) { return read_u8(rdram, state + st::flags); }
void set_flags(uint8_t* rdram, uint32_t state, uint8_t flags) { write_u8(rdram, state + st::flags, flags); }
uint8_t state_byte(const uint8_t* rdram, uint32_t state) { return read_u8(rdram, state + st::state); }
bool playing(const uint8_t* rdram, uint32_t state) { return state_byte(rdram, state) == st::playing; }
int32_t group_of(const uint8_t* rdram, uint32_t state) {
    return read_u8(rdram, key_map_of(rdram, state) + rec::key_map::key_min) & 0x3F;
}

// The heap block of the group table holds group_slots entries; groups past it read
// as full volume and are never written.
bool group_in_table(uint32_t group) { return group < sp::group_slots; }
int16_t group_volume(const uint8_t* rdram, uint32_t group) {
    if (!group_in_table(group)) {
        return full_volume;
    }
    return read_s16(rdram, read_u32(rdram, game::data::sound_group_volumes) + 2 * group);
}

// Posts an event of the player's form with `delay` microseconds.
void post(uint8_t* rdram, recomp_context* ctx, uint32_t player, SoundEventType type, uint32_t state, uint32_t value,
          int32_t delay, uint32_t bank = 0) {
    const recomp::StackFrame frame(ctx, rec::audio_event::size);
    const uint32_t e = frame.address();
    write_s16(rdram, e + ev::type, static_cast<int16_t>(type));
    write_s16(rdram, e + 2, 0);
    write_u32(rdram, e + ev::state, state);
    write_u32(rdram, e + ev::value, value);
    write_u32(rdram, e + ev::bank, bank);
    call(alEvtqPostEvent, rdram, ctx, player + sp::events, e, delay);
}

// The synthesizer volume: the envelope level (attack at the start, decay after),
// the sample's volume, the caller's, the group's and the global volume.
int16_t volume_of(const uint8_t* rdram, uint32_t state, bool attack) {
    const uint32_t env = envelope_of(rdram, state);
    const int32_t env_volume =
        read_u8(rdram, env + (attack ? rec::envelope::attack_volume : rec::envelope::decay_volume));
    const int32_t sample_volume = read_u8(rdram, sound_of(rdram, state) + rec::bank_sound::sample_volume);
    const int32_t x = sample_volume * env_volume * read_s16(rdram, state + st::volume) / 16129;
    const int32_t y = group_volume(rdram, static_cast<uint32_t>(group_of(rdram, state))) * x / 32767;
    const int32_t z = std::max(y - 1, 0);
    return static_cast<int16_t>((z * read_s32(rdram, game::data::sound_global_volume)) >> 8);
}

// An envelope time in microseconds, scaled by the sound's pitch and the caller's.
int32_t scaled_time(const uint8_t* rdram, uint32_t state, uint32_t field) {
    const float t = CVT_S_W(read_s32(rdram, envelope_of(rdram, state) + field));
    return TRUNC_W_S(t / recomp::read_f32(rdram, state + st::pitch) / recomp::read_f32(rdram, state + st::pitch_scale));
}

uint8_t pan_of(const uint8_t* rdram, uint32_t state) {
    const int32_t pan =
        read_u8(rdram, sound_of(rdram, state) + rec::bank_sound::sample_pan) + read_u8(rdram, state + st::pan) - 64;
    return static_cast<uint8_t>(std::clamp(pan, 0, 127));
}

uint8_t send_of(const uint8_t* rdram, uint32_t state) {
    const int32_t s =
        (read_u8(rdram, key_map_of(rdram, state) + rec::key_map::key_max) & 0x0F) + read_u8(rdram, state + st::fx_mix);
    return static_cast<uint8_t>(s < 16 ? s * 8 : 127);
}

float pitch_of(const uint8_t* rdram, uint32_t state) {
    return recomp::read_f32(rdram, state + st::pitch) * recomp::read_f32(rdram, state + st::pitch_scale);
}

// The next sound of a chain: ten bits from the key map, 0 for none.
int32_t next_sound(const uint8_t* rdram, uint32_t key_map) {
    return ((read_u8(rdram, key_map + rec::key_map::key_min) >> 6) << 8) |
           read_u8(rdram, key_map + rec::key_map::velocity_min);
}

void set_volume(uint8_t* rdram, recomp_context* ctx, uint32_t synth, uint32_t state, int16_t volume, int32_t time) {
    call(alSynSetVol, rdram, ctx, synth, state + st::voice, volume, time);
}

// SndEvPlay: a voice within the limit, else a retry, a steal or the end.
void play(uint8_t* rdram, recomp_context* ctx, uint32_t player, uint32_t state) {
    const uint8_t at = state_byte(rdram, state);
    if (at != st::allocated && at != st::retrying) {
        return;
    }
    const uint32_t synth = read_u32(rdram, player + sp::synth);
    const int32_t count = read_s16(rdram, game::data::sound_voice_count);
    const int32_t limit = read_s32(rdram, player + sp::sound_limit);
    const uint8_t flags = flags_of(rdram, state);
    int32_t got = 0;
    if (count < limit || (flags & st::retrigger) != 0) {
        const recomp::StackFrame frame(ctx, rec::voice_config::size);
        const uint32_t config = frame.address();
        write_u32(rdram, config, 0);
        write_u32(rdram, config + 4, 0);
        write_s16(rdram, config + rec::voice_config::priority, read_u8(rdram, state + st::priority));
        got = call<int32_t>(alSynAllocVoice, rdram, ctx, synth, state + st::voice, config);
    }
    if (got != 0) {
        call(func_80065A80, rdram, ctx, synth, read_u32(rdram, state + st::physical_voice), 1);
        set_flags(rdram, state, flags | st::has_voice);
        call(alSynStartVoice, rdram, ctx, synth, state + st::voice,
             read_u32(rdram, sound_of(rdram, state) + rec::bank_sound::wave_table));
        write_u8(rdram, state + st::state, st::playing);
        write_s16(rdram, game::data::sound_voice_count, static_cast<int16_t>(count + 1));
        const int32_t attack = scaled_time(rdram, state, rec::envelope::attack_time);
        set_volume(rdram, ctx, synth, state, 0, 0);
        set_volume(rdram, ctx, synth, state, volume_of(rdram, state, true), attack);
        call(alSynSetPan, rdram, ctx, synth, state + st::voice, pan_of(rdram, state));
        call(alSynSetPitch, rdram, ctx, synth, state + st::voice, pitch_of(rdram, state));
        call(alSynSetFXMix, rdram, ctx, synth, state + st::voice, send_of(rdram, state));
        post(rdram, ctx, player, SoundEventType::SndEvDecay, state, 0, attack);
        return;
    }
    const int32_t retries = read_s32(rdram, state + st::retries);
    if ((flags & (st::looped | st::retrigger)) == 0 && retries < 1) {
        if (count < limit) {
            call(sndp_end, rdram, ctx, state); // the synthesizer had no voice to give
            return;
        }
        // Steal from the oldest sound not above this one's priority.
        const uint8_t priority = read_u8(rdram, state + st::priority);
        uint32_t victim = read_u32(rdram, game::data::sound_allocated_tail);
        while (victim != 0 &&
               (read_u8(rdram, victim + st::priority) > priority || state_byte(rdram, victim) == st::ending)) {
            victim = read_u32(rdram, victim + st::prev);
        }
        if (victim == 0) {
            call(sndp_end, rdram, ctx, state);
            return;
        }
        post(rdram, ctx, player, SoundEventType::SndEvEnd, victim, 0, steal_fade);
        write_u8(rdram, victim + st::state, st::ending);
        set_volume(rdram, ctx, synth, victim, 0, steal_fade);
        write_s32(rdram, state + st::retries, 2);
        post(rdram, ctx, player, SoundEventType::SndEvPlay, state, 0, steal_restart);
        return;
    }
    write_u8(rdram, state + st::state, st::retrying);
    write_s32(rdram, state + st::retries, retries - 1);
    post(rdram, ctx, player, SoundEventType::SndEvPlay, state, 0, retry_delay);
}

// SndEvStop and its kin: a playing sound releases; one still waiting ends.
void release(uint8_t* rdram, recomp_context* ctx, uint32_t player, uint32_t state) {
    const uint8_t at = state_byte(rdram, state);
    if (at == st::playing) {
        call(sndp_remove_events, rdram, ctx, player + sp::events, state,
             static_cast<uint32_t>(SoundEventType::SndEvDecay));
        const int32_t t = scaled_time(rdram, state, rec::envelope::release_time);
        set_volume(rdram, ctx, read_u32(rdram, player + sp::synth), state, 0, t);
        if (t == 0) {
            call(sndp_end, rdram, ctx, state);
        } else {
            post(rdram, ctx, player, SoundEventType::SndEvEnd, state, 0, t);
            write_u8(rdram, state + st::state, st::releasing);
        }
    } else if (at == st::retrying || at == st::allocated) {
        call(sndp_end, rdram, ctx, state);
    }
}

// Carries out one event for one state; gives the type the chain goes on with.
int32_t handle_one(uint8_t* rdram, recomp_context* ctx, uint32_t player, int32_t type, uint32_t state, uint32_t value,
                   uint32_t bank) {
    const uint32_t synth = read_u32(rdram, player + sp::synth);
    const uint8_t flags = flags_of(rdram, state);
    switch (static_cast<SoundEventType>(type)) {
    case SoundEventType::SndEvPlay:
        play(rdram, ctx, player, state);
        break;
    case SoundEventType::SndEvDecay:
        if ((flags & st::looped) == 0) {
            const int32_t t = scaled_time(rdram, state, rec::envelope::decay_time);
            set_volume(rdram, ctx, synth, state, volume_of(rdram, state, false), t);
            post(rdram, ctx, player, SoundEventType::SndEvRelease, state, 0, t);
            if ((flags & st::pitch_slide) != 0) {
                call(sndp_apply_pitch_slide, rdram, ctx, state);
            }
        }
        break;
    case SoundEventType::SndEvStop:
        release(rdram, ctx, player, state);
        break;
    case SoundEventType::SndEvRelease:
        release(rdram, ctx, player, state);
        return static_cast<int32_t>(SoundEventType::SndEvStopLooped);
    case SoundEventType::SndEvStopLooped:
        if ((flags & st::looped) != 0) {
            release(rdram, ctx, player, state);
        }
        break;
    case SoundEventType::SndEvEnd:
        call(sndp_end, rdram, ctx, state);
        break;
    case SoundEventType::SndEvPan:
        write_u8(rdram, state + st::pan, static_cast<uint8_t>(value));
        if (playing(rdram, state)) {
            call(alSynSetPan, rdram, ctx, synth, state + st::voice, pan_of(rdram, state));
        }
        break;
    case SoundEventType::SndEvVolume:
        write_s16(rdram, state + st::volume, static_cast<int16_t>(value));
        if (playing(rdram, state)) {
            set_volume(rdram, ctx, synth, state, volume_of(rdram, state, false), volume_ramp);
        }
        break;
    case SoundEventType::SndEvGroupVolume:
        if (playing(rdram, state)) {
            set_volume(rdram, ctx, synth, state, volume_of(rdram, state, false),
                       scaled_time(rdram, state, rec::envelope::release_time));
        }
        break;
    case SoundEventType::SndEvPitch:
        recomp::write_f32(rdram, state + st::pitch_scale, std::bit_cast<float>(value));
        if (playing(rdram, state)) {
            call(alSynSetPitch, rdram, ctx, synth, state + st::voice, pitch_of(rdram, state));
            if ((flags & st::pitch_slide) != 0) {
                call(sndp_apply_pitch_slide, rdram, ctx, state);
            }
        }
        break;
    case SoundEventType::SndEvFxMix:
        write_u8(rdram, state + st::fx_mix, static_cast<uint8_t>(value));
        if (playing(rdram, state)) {
            call(alSynSetFXMix, rdram, ctx, synth, state + st::voice, send_of(rdram, state));
        }
        break;
    case SoundEventType::SndEvRetrigger:
        if ((flags & st::retrigger) != 0) {
            const uint32_t again = call<uint32_t>(sndp_play, rdram, ctx, bank, static_cast<int16_t>(value),
                                                  read_u32(rdram, state + st::handle));
            if (again != 0) {
                const auto set = [&](SoundEventType t, uint32_t v) {
                    call(sndp_set_param, rdram, ctx, again, static_cast<int16_t>(t), v);
                };
                set(SoundEventType::SndEvVolume, static_cast<uint32_t>(read_s16(rdram, state + st::volume)));
                set(SoundEventType::SndEvPan, read_u8(rdram, state + st::pan));
                set(SoundEventType::SndEvFxMix, read_u8(rdram, state + st::fx_mix));
                set(SoundEventType::SndEvPitch, read_u32(rdram, state + st::pitch_scale));
            }
        }
        break;
    case SoundEventType::SndEvTick:
        break;
    }
    return type;
}

} // namespace

// (config): the state pool and free list, the event queue, the group table, and the
// player added to the synthesizer with its first tick due.
RECOMP_FUNC void sndp_init_player(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("sndp_init_player", game::vram::sndp_init_player);
    namespace cfg = rec::sound_player_config;
    const uint32_t config = arg<uint32_t>(ctx, 0);
    const uint32_t p = player_of(rdram);
    const uint32_t heap = read_u32(rdram, config + cfg::heap);
    const int32_t max_sounds = read_s32(rdram, config + cfg::max_sounds);
    const int32_t max_events = read_s32(rdram, config + cfg::max_events);
    const int32_t limit = read_s32(rdram, config + cfg::sound_limit);
    write_s32(rdram, p + sp::sound_limit_max, limit);
    write_s32(rdram, p + sp::sound_limit, limit);
    write_u32(rdram, p + sp::last_state, 0);
    write_s32(rdram, p + sp::frame_time, sp::tick_period);

    const uint32_t states = game::audio::heap_alloc(rdram, ctx, heap, max_sounds * static_cast<int32_t>(st::size));
    write_u32(rdram, p + sp::states, states);
    const uint32_t items =
        game::audio::heap_alloc(rdram, ctx, heap, max_events * static_cast<int32_t>(rec::audio_event_item::size));
    call(alEvtqNew, rdram, ctx, p + sp::events, items, max_events);
    write_u32(rdram, game::data::sound_free_head, states);
    for (int32_t i = 1; i < max_sounds; ++i) {
        const uint32_t s = states + st::size * static_cast<uint32_t>(i);
        call(alLink, rdram, ctx, s, s - st::size);
    }

    const int32_t groups = recomp::read_u16(rdram, config + cfg::group_count);
    const uint32_t table = call<uint32_t>(alHeapDBAlloc, rdram, ctx, 0u, 0, heap, 2, groups);
    for (int32_t g = 0; g < groups; ++g) {
        write_s16(rdram, table + 2 * static_cast<uint32_t>(g), full_volume);
    }
    write_u32(rdram, game::data::sound_group_volumes, table);

    const uint32_t synth = read_u32(rdram, game::data::audio_globals);
    write_u32(rdram, p + sp::synth, synth);
    write_u32(rdram, p + rec::synth_player::next, 0);
    write_u32(rdram, p + rec::synth_player::player_data, p);
    write_u32(rdram, p + rec::synth_player::handler, game::vram::sndp_voice_handler);
    call(alSynAddPlayer, rdram, ctx, synth, p);
    post(rdram, ctx, p, SoundEventType::SndEvTick, 0, 0, sp::tick_period);
    write_s32(rdram, p + sp::next_delta,
              call<int32_t>(alEvtqNextEvent, rdram, ctx, p + sp::events, p + sp::next_event));
}

// (player) -> microseconds until the next call: every event due now is carried out,
// the tick re-posted each time it comes round.
RECOMP_FUNC void sndp_voice_handler(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("sndp_voice_handler", game::vram::sndp_voice_handler);
    const uint32_t p = arg<uint32_t>(ctx, 0);
    const uint32_t next = p + sp::next_event;
    int32_t delta = 0;
    do {
        if (read_s16(rdram, next + ev::type) == static_cast<int16_t>(SoundEventType::SndEvTick)) {
            call(alEvtqPostEvent, rdram, ctx, p + sp::events, next, read_s32(rdram, p + sp::frame_time));
        } else {
            call(sndp_handle_event, rdram, ctx, p, next);
        }
        delta = call<int32_t>(alEvtqNextEvent, rdram, ctx, p + sp::events, next);
        if (delta == 0 && read_s16(rdram, next + ev::type) == static_cast<int16_t>(rec::AudioEventType::EvNone)) {
            // The queue ran dry: the tick's re-post found the event pool full and was
            // dropped, as every post that does not fit is. The tick is what brings the
            // player round again, and without it this loop would never end, so it
            // starts again one frame time from now.
            post(rdram, ctx, p, SoundEventType::SndEvTick, 0, 0, read_s32(rdram, p + sp::frame_time));
            delta = call<int32_t>(alEvtqNextEvent, rdram, ctx, p + sp::events, next);
        }
        if (delta == 0) {
            write_s32(rdram, p + sp::next_delta, 0);
        }
    } while (delta == 0);
    write_s32(rdram, p + sp::next_delta, delta);
    write_s32(rdram, p + sp::cur_time, mips::add32(read_s32(rdram, p + sp::cur_time), delta));
    recomp::set_result(ctx, delta);
}

// (player, event): carried out for its state, then for the older members of the same
// chain unless the type is one of the main state's own.
RECOMP_FUNC void sndp_handle_event(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("sndp_handle_event", game::vram::sndp_handle_event);
    const uint32_t p = arg<uint32_t>(ctx, 0);
    const uint32_t e = arg<uint32_t>(ctx, 1);
    int32_t type = read_s16(rdram, e + ev::type);
    const uint32_t value = read_u32(rdram, e + ev::value);
    const uint32_t bank = read_u32(rdram, e + ev::bank);
    for (uint32_t state = read_u32(rdram, e + ev::state);;) {
        if (sound_of(rdram, state) == 0) {
            return;
        }
        const uint32_t next = read_u32(rdram, state + st::next);
        type = handle_one(rdram, ctx, p, type, state, value, bank);
        if ((type & unpropagated) != 0 || next == 0 || (flags_of(rdram, next) & st::main_state) != 0) {
            return;
        }
        state = next;
    }
}

// (bank, s16 number, u8 priority or 0, handle address or 0) -> the main state or 0.
RECOMP_FUNC void sndp_play_with_priority(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("sndp_play_with_priority", game::vram::sndp_play_with_priority);
    const auto [bank, first, priority, handle] = recomp::params<uint32_t, int16_t, uint8_t, uint32_t>(rdram, ctx);
    if (first == 0) {
        recomp::set_result(ctx, 0u);
        return;
    }
    const uint32_t p = player_of(rdram);
    const uint32_t instrument = read_u32(rdram, bank + rec::bank::instruments);
    // A chain that names a sound the instrument does not hold (a damaged key map) ends
    // there, as its end does.
    const int32_t sounds = read_s16(rdram, instrument + rec::instrument::sound_count);
    int32_t acc = 0;
    uint32_t last = 0;
    bool retrigger = false;
    int32_t retrigger_number = 0, retrigger_delay = 0;
    for (int32_t number = first; number > 0 && number <= sounds;) {
        const uint32_t sound = read_u32(rdram, instrument + 0x0C + 4 * static_cast<uint32_t>(number));
        const uint32_t state = call<uint32_t>(sndp_allocate, rdram, ctx, bank, sound);
        if (state == 0) {
            break;
        }
        write_u32(rdram, p + sp::last_state, state);
        const uint32_t key_map = read_u32(rdram, sound + rec::bank_sound::key_map);
        const int32_t d = read_u8(rdram, key_map + rec::key_map::velocity_max) * retry_delay;
        if (priority != 0) {
            write_u8(rdram, state + st::priority, priority);
        }
        const uint8_t flags = flags_of(rdram, state);
        if ((flags & st::retrigger) == 0) {
            post(rdram, ctx, p, SoundEventType::SndEvPlay, state, 0, d + 1);
        } else {
            set_flags(rdram, state, flags & ~st::retrigger);
            post(rdram, ctx, p, SoundEventType::SndEvPlay, state, 0, acc + 1);
            retrigger = true;
            retrigger_number = number;
            retrigger_delay = d + 1;
        }
        last = state;
        acc += d;
        number = next_sound(rdram, key_map);
    }
    if (last != 0) {
        set_flags(rdram, last, flags_of(rdram, last) | st::main_state);
        write_u32(rdram, last + st::handle, handle);
        if (retrigger) {
            set_flags(rdram, last, flags_of(rdram, last) | st::retrigger);
            post(rdram, ctx, p, SoundEventType::SndEvRetrigger, last, static_cast<uint32_t>(retrigger_number),
                 retrigger_delay, bank);
        }
    }
    if (handle != 0) {
        write_u32(rdram, handle, last);
    }
    recomp::set_result(ctx, last);
}

RECOMP_FUNC void sndp_play(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("sndp_play", game::vram::sndp_play);
    const auto [bank, number, handle] = recomp::params<uint32_t, int16_t, uint32_t>(rdram, ctx);
    recomp::set_result(ctx, call<uint32_t>(sndp_play_with_priority, rdram, ctx, bank, number, uint8_t{0}, handle));
}

namespace {

// The changes that each set one value of a sound: of two of one type for one sound,
// carried out one after the other, only the later value is left.
bool sets_a_value(int32_t type) {
    switch (static_cast<SoundEventType>(type)) {
    case SoundEventType::SndEvPan:
    case SoundEventType::SndEvVolume:
    case SoundEventType::SndEvPitch:
    case SoundEventType::SndEvFxMix:
        return true;
    default:
        return false;
    }
}

// The change of `type` for `state` that waits among the events due now (the head of
// the queue up to the first event with a delay), when no event of another kind for
// the state comes after it; 0 when there is none.
uint32_t waiting_change(const uint8_t* rdram, uint32_t player, uint32_t state, int16_t type) {
    namespace item = rec::audio_event_item;
    uint32_t found = 0;
    for (uint32_t entry = read_u32(rdram, player + sp::events + rec::event_queue::event_list);
         entry != 0 && read_s32(rdram, entry + item::delta) == 0;
         entry = read_u32(rdram, entry + rec::audio_link::next)) {
        if (read_u32(rdram, entry + item::event + ev::state) != state) {
            continue;
        }
        const int16_t t = read_s16(rdram, entry + item::event + ev::type);
        if (t == type) {
            found = entry;
        } else if (!sets_a_value(t)) {
            found = 0;
        }
    }
    return found;
}

} // namespace

// (state or 0, s16 type, value): the change as an event due now. The game sends a
// playing sound's volume, pitch, pan and echo every game frame, and at more game
// frames than audio frames each would wait beside the one before it, every one
// taking an event and then a synthesizer update, until the pools run out and the
// newest values are lost. So a change that finds one of its kind still waiting for
// the same sound, and due now, gives that one its value instead.
RECOMP_FUNC void sndp_set_param(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("sndp_set_param", game::vram::sndp_set_param);
    const auto [state, type, value] = recomp::params<uint32_t, int16_t, uint32_t>(rdram, ctx);
    if (state == 0) {
        return;
    }
    const uint32_t p = player_of(rdram);
    bool merged = false;
    if (sets_a_value(type)) {
        masked(rdram, ctx, [&] {
            if (const uint32_t entry = waiting_change(rdram, p, state, type); entry != 0) {
                write_u32(rdram, entry + rec::audio_event_item::event + ev::value, value);
                merged = true;
            }
        });
    }
    if (!merged) {
        post(rdram, ctx, p, static_cast<SoundEventType>(type), state, value, 0);
    }
}

namespace {

void stop(uint8_t* rdram, recomp_context* ctx, uint32_t state) {
    set_flags(rdram, state, flags_of(rdram, state) & ~st::retrigger);
    post(rdram, ctx, player_of(rdram), SoundEventType::SndEvStop, state, 0, 0);
}

void stop_with_flags(uint8_t* rdram, recomp_context* ctx, uint8_t mask) {
    call(sndp_stop_with_flags, rdram, ctx, mask);
}

} // namespace

RECOMP_FUNC void sndp_stop(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("sndp_stop", game::vram::sndp_stop);
    if (const uint32_t state = arg<uint32_t>(ctx, 0); state != 0) {
        stop(rdram, ctx, state);
    }
}

// (u8 mask): stops every allocated state whose flags hold all of the mask.
RECOMP_FUNC void sndp_stop_with_flags(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("sndp_stop_with_flags", game::vram::sndp_stop_with_flags);
    const auto mask = arg<uint8_t>(ctx, 0);
    masked(rdram, ctx, [&] {
        for (uint32_t s = read_u32(rdram, game::data::sound_allocated_head); s != 0;
             s = read_u32(rdram, s + st::next)) {
            if ((flags_of(rdram, s) & mask) == mask) {
                stop(rdram, ctx, s);
            }
        }
    });
}

RECOMP_FUNC void sndp_stop_all(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("sndp_stop_all", game::vram::sndp_stop_all);
    stop_with_flags(rdram, ctx, st::main_state);
}

RECOMP_FUNC void sndp_stop_all_retrigger(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("sndp_stop_all_retrigger", game::vram::sndp_stop_all_retrigger);
    stop_with_flags(rdram, ctx, st::main_state | st::retrigger);
}

RECOMP_FUNC void sndp_stop_all_looped(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("sndp_stop_all_looped", game::vram::sndp_stop_all_looped);
    stop_with_flags(rdram, ctx, st::main_state | st::looped);
}

// (bank, BankSound) -> a state taken from the free list to the head of the allocated
// list and set up from the sound, or 0 when none is free.
RECOMP_FUNC void sndp_allocate(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("sndp_allocate", game::vram::sndp_allocate);
    const uint32_t sound = arg<uint32_t>(ctx, 1);
    const uint32_t s = read_u32(rdram, game::data::sound_free_head);
    if (s == 0) {
        recomp::set_result(ctx, 0u);
        return;
    }
    masked(rdram, ctx, [&] {
        write_u32(rdram, game::data::sound_free_head, read_u32(rdram, s + st::next));
        call(alUnlink, rdram, ctx, s);
        const uint32_t head = read_u32(rdram, game::data::sound_allocated_head);
        write_u32(rdram, s + st::next, head);
        write_u32(rdram, s + st::prev, 0);
        if (head != 0) {
            write_u32(rdram, head + st::prev, s);
        } else {
            write_u32(rdram, game::data::sound_allocated_tail, s);
        }
        write_u32(rdram, game::data::sound_allocated_head, s);
    });
    const uint32_t key_map = read_u32(rdram, sound + rec::bank_sound::key_map);
    const bool looped =
        read_s32(rdram, read_u32(rdram, sound + rec::bank_sound::envelope) + rec::envelope::decay_time) == -1;
    const uint8_t flags = static_cast<uint8_t>((read_u8(rdram, key_map + rec::key_map::key_max) & st::key_map_flags) |
                                               (looped ? st::looped : 0));
    write_u8(rdram, s + st::priority, looped ? looped_priority : default_priority);
    write_u8(rdram, s + st::state, st::allocated);
    write_s32(rdram, s + st::retries, 2);
    write_u32(rdram, s + st::sound, sound);
    recomp::write_f32(rdram, s + st::pitch_scale, 1.0f);
    write_u32(rdram, s + st::handle, 0);
    set_flags(rdram, s, flags);
    int32_t cents = read_u8(rdram, key_map + rec::key_map::key_base) * 100 - 6000;
    if ((flags & st::pitch_slide) == 0) {
        cents += recomp::read_s8(rdram, key_map + rec::key_map::detune);
    }
    recomp::write_f32(rdram, s + st::pitch, call<float>(alCents2Ratio, rdram, ctx, cents));
    write_u8(rdram, s + st::fx_mix, 0);
    write_u8(rdram, s + st::pan, 64);
    write_s16(rdram, s + st::volume, full_volume);
    recomp::set_result(ctx, s);
}

// (state): back on the free list; its voice count and its caller's handle cleared.
RECOMP_FUNC void sndp_deallocate(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("sndp_deallocate", game::vram::sndp_deallocate);
    const uint32_t s = arg<uint32_t>(ctx, 0);
    if (s == read_u32(rdram, game::data::sound_allocated_head)) {
        write_u32(rdram, game::data::sound_allocated_head, read_u32(rdram, s + st::next));
    }
    if (s == read_u32(rdram, game::data::sound_allocated_tail)) {
        write_u32(rdram, game::data::sound_allocated_tail, read_u32(rdram, s + st::prev));
    }
    call(alUnlink, rdram, ctx, s);
    const uint32_t free = read_u32(rdram, game::data::sound_free_head);
    write_u32(rdram, s + st::next, free);
    write_u32(rdram, s + st::prev, 0);
    if (free != 0) {
        write_u32(rdram, free + st::prev, s);
    }
    write_u32(rdram, game::data::sound_free_head, s);
    if ((flags_of(rdram, s) & st::has_voice) != 0) {
        write_s16(rdram, game::data::sound_voice_count,
                  static_cast<int16_t>(read_s16(rdram, game::data::sound_voice_count) - 1));
    }
    write_u8(rdram, s + st::state, st::free);
    const uint32_t handle = read_u32(rdram, s + st::handle);
    if (handle != 0 && read_u32(rdram, handle) == s) {
        write_u32(rdram, handle, 0);
    }
    write_u32(rdram, s + st::handle, 0);
}

RECOMP_FUNC void sndp_end(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("sndp_end", game::vram::sndp_end);
    const uint32_t s = arg<uint32_t>(ctx, 0);
    const uint32_t p = player_of(rdram);
    if ((flags_of(rdram, s) & st::has_voice) != 0) {
        const uint32_t synth = read_u32(rdram, p + sp::synth);
        call(alSynStopVoice, rdram, ctx, synth, s + st::voice);
        call(alSynFreeVoice, rdram, ctx, synth, s + st::voice);
    }
    call(sndp_deallocate, rdram, ctx, s);
    call(sndp_remove_events, rdram, ctx, p + sp::events, s, 0xFFFFu);
}

// (queue, state, u16 mask): the state's pending events of the masked types go back to
// the free list; their delays pass to the items after them.
RECOMP_FUNC void sndp_remove_events(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("sndp_remove_events", game::vram::sndp_remove_events);
    namespace item = rec::audio_event_item;
    const auto [q, s, mask] = recomp::params<uint32_t, uint32_t, uint16_t>(rdram, ctx);
    masked(rdram, ctx, [&] {
        uint32_t entry = read_u32(rdram, q + rec::event_queue::event_list);
        while (entry != 0) {
            const uint32_t next = read_u32(rdram, entry + rec::audio_link::next);
            const auto type = static_cast<uint16_t>(read_s16(rdram, entry + item::event + ev::type));
            if (read_u32(rdram, entry + item::event + ev::state) == s && (type & mask) != 0) {
                if (next != 0) {
                    write_s32(rdram, next + item::delta,
                              mips::add32(read_s32(rdram, next + item::delta), read_s32(rdram, entry + item::delta)));
                }
                call(alUnlink, rdram, ctx, entry);
                call(alLink, rdram, ctx, entry, q + rec::event_queue::free_list);
            }
            entry = next;
        }
    });
}

// (state): the next step of the glide, one detune further, 1/30 s from now.
RECOMP_FUNC void sndp_apply_pitch_slide(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("sndp_apply_pitch_slide", game::vram::sndp_apply_pitch_slide);
    const uint32_t s = arg<uint32_t>(ctx, 0);
    const int32_t detune = recomp::read_s8(rdram, key_map_of(rdram, s) + rec::key_map::detune);
    const float r = call<float>(alCents2Ratio, rdram, ctx, detune);
    const float scale = recomp::read_f32(rdram, s + st::pitch_scale) * r;
    post(rdram, ctx, player_of(rdram), SoundEventType::SndEvPitch, s, std::bit_cast<uint32_t>(scale), retry_delay);
}

// (u16* free out, u16* allocated out) -> the allocated states counted from the tail.
RECOMP_FUNC void sndp_get_state_counts(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("sndp_get_state_counts", game::vram::sndp_get_state_counts);
    const uint32_t free_out = arg<uint32_t>(ctx, 0);
    const uint32_t allocated_out = arg<uint32_t>(ctx, 1);
    const auto count = [&](uint32_t from, uint32_t link) {
        uint16_t n = 0;
        for (uint32_t s = read_u32(rdram, from); s != 0; s = read_u32(rdram, s + link)) {
            ++n;
        }
        return n;
    };
    uint16_t allocated = 0, free = 0, backwards = 0;
    masked(rdram, ctx, [&] {
        allocated = count(game::data::sound_allocated_head, st::next);
        free = count(game::data::sound_free_head, st::next);
        backwards = count(game::data::sound_allocated_tail, st::prev);
    });
    recomp::write_u16(rdram, free_out, free);
    recomp::write_u16(rdram, allocated_out, allocated);
    recomp::set_result(ctx, uint32_t{backwards});
}

RECOMP_FUNC void sndp_set_priority(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("sndp_set_priority", game::vram::sndp_set_priority);
    if (const uint32_t s = arg<uint32_t>(ctx, 0); s != 0) {
        write_u8(rdram, s + st::priority, arg<uint8_t>(ctx, 1));
    }
}

RECOMP_FUNC void sndp_get_state(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("sndp_get_state", game::vram::sndp_get_state);
    const uint32_t s = arg<uint32_t>(ctx, 0);
    recomp::set_result(ctx, s == 0 ? 0u : uint32_t{state_byte(rdram, s)});
}

RECOMP_FUNC void sndp_set_active_sound_limit(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("sndp_set_active_sound_limit", game::vram::sndp_set_active_sound_limit);
    const uint32_t p = player_of(rdram);
    write_s32(rdram, p + sp::sound_limit, std::min(arg<int32_t>(ctx, 0), read_s32(rdram, p + sp::sound_limit_max)));
}

RECOMP_FUNC void sndp_set_global_volume(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("sndp_set_global_volume", game::vram::sndp_set_global_volume);
    write_u32(rdram, game::data::sound_global_volume, std::min(arg<uint32_t>(ctx, 0), 256u));
}

RECOMP_FUNC void sndp_get_global_volume(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("sndp_get_global_volume", game::vram::sndp_get_global_volume);
    recomp::set_result(ctx, read_s32(rdram, game::data::sound_global_volume));
}

// (u8 group, u16 volume): the allocated states of the group recompute their volume.
RECOMP_FUNC void sndp_set_group_volume(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("sndp_set_group_volume", game::vram::sndp_set_group_volume);
    const auto group = arg<uint8_t>(ctx, 0);
    const auto volume = arg<uint16_t>(ctx, 1);
    const uint32_t p = player_of(rdram);
    masked(rdram, ctx, [&] {
        if (group_in_table(group)) {
            recomp::write_u16(rdram, read_u32(rdram, game::data::sound_group_volumes) + 2u * group, volume);
        }
        for (uint32_t s = read_u32(rdram, game::data::sound_allocated_head); s != 0;
             s = read_u32(rdram, s + st::next)) {
            if (group_of(rdram, s) == group) {
                post(rdram, ctx, p, SoundEventType::SndEvGroupVolume, s, 0, 0);
            }
        }
    });
}

RECOMP_FUNC void sndp_get_group_volume(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("sndp_get_group_volume", game::vram::sndp_get_group_volume);
    recomp::set_result(ctx, uint32_t{static_cast<uint16_t>(group_volume(rdram, arg<uint8_t>(ctx, 0)))});
}
