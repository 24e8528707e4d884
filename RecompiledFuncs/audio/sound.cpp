// The game's sound interface: sounds by id through the sound table (with the table's
// volume, pitch and priority), positioned and direct plays, volume and pitch changes,
// the delayed-sound queue, the sound-effect and music levels of game situations, the
// reverb switch, and the per-frame entry point that runs the music fade, the delayed
// sounds, the pending music and jingle starts and the tempo reading.
//
// Threads: game thread only. Everything here reaches the audio thread through the
// sound player's and the sequence players' events.
#include <cstdint>

#include "audio_rom_data.h"
#include "recomp/abi.h"
#include "recomp/memory.h"
#include "recomp/mips.h"
#include "recompiled_funcs.h"

using recomp::arg;
using recomp::call;
using recomp::read_s16;
using recomp::read_s32;
using recomp::read_u16;
using recomp::read_u32;
using recomp::read_u8;
using recomp::write_s16;
using recomp::write_s32;
using recomp::write_u16;
using recomp::write_u32;
using recomp::write_u8;

namespace data = game::data;
namespace rec = game::records;
namespace entry = game::records::sound_table_entry;
namespace delayed = game::records::delayed_sound;

namespace {

// The value that goes with each parameter has its own type: volume is an integer scaled by 256,
// pitch a float factor. Keep those types when adding a call.
constexpr int16_t param_volume = 8, param_pitch = 0x10;
constexpr int32_t group_count = 64;
constexpr uint16_t full_group_volume = 0x7FFF;
constexpr int32_t frames_per_second = 60;

// Only computes an address and does not check the id. sound_play and sound_distance compare the id
// with the table's count before they read from the entry.
uint32_t table_entry(const uint8_t* rdram, uint32_t id) {
    return read_u32(rdram, data::sound_table) + entry::size * id;
}

// Bank 0 of the sound-effect bank file, and its instrument 0; 0 for a refused file,
// whose sounds are silent.
uint32_t sound_bank(const uint8_t* rdram) {
    const uint32_t file = read_u32(rdram, data::sound_bank_file);
    return file != 0 ? read_u32(rdram, file + rec::bank_file::banks) : 0;
}
uint32_t sound_instrument(const uint8_t* rdram) {
    // A missing bank file passes down the chain as 0: no bank, no instrument and a count of 0.
    // Callers that test a number against the count therefore need no separate check for the bank.
    const uint32_t bank = sound_bank(rdram);
    return bank != 0 ? read_u32(rdram, bank + rec::bank::instruments) : 0;
}
// The number of sounds of instrument 0: the bank sound numbers that play.
uint16_t bank_sound_count(const uint8_t* rdram) {
    const uint32_t instrument = sound_instrument(rdram);
    return instrument != 0 ? read_u16(rdram, instrument + rec::instrument::sound_count) : uint16_t{0};
}

void set_volume(uint8_t* rdram, recomp_context* ctx, uint32_t state, int32_t volume) {
    // Volumes in the table and from callers are small integers, while the player takes them times
    // 256: 127 becomes 32512, just under 0x7FFF.
    call(sndp_set_param, rdram, ctx, state, param_volume, static_cast<uint32_t>(mips::mul32(volume, 256)));
}

void set_groups(uint8_t* rdram, recomp_context* ctx, uint16_t g0, uint16_t g1, uint16_t g2, uint16_t g4) {
    // Group 3 and the groups above 4 are not touched, so they keep whatever level they had.
    for (const auto& [group, volume] : {std::pair{0, g0}, {1, g1}, {2, g2}, {4, g4}}) {
        call(sndp_set_group_volume, rdram, ctx, static_cast<uint8_t>(group), volume);
    }
}

// Writes the address stored at `variable` when the caller gave one.
void put_if(uint8_t* rdram, uint32_t address, uint32_t value) {
    if (address != 0) {
        write_u32(rdram, address, value);
    }
}

} // namespace

uint8_t game::audio::music_setting(const uint8_t* rdram, uint32_t id, uint32_t field) {
    const uint32_t table = read_u32(rdram, data::music_table);
    // Without a table every setting reads as 0. The id is not compared with the table's count
    // here.
    return table != 0 ? read_u8(rdram, table + rec::music_table_entry::size * id + field) : uint8_t{0};
}

// (u16 sound id, SoundHandle address or 0).
RECOMP_FUNC void sound_play(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("sound_play", game::vram::sound_play);
    const auto id = arg<uint16_t>(ctx, 0);
    const auto handle = arg<uint32_t>(ctx, 1);
    const uint32_t e = table_entry(rdram, id);
    // A number the bank does not hold (or no bank) is silent, as number 0 is.
    if (id >= read_u32(rdram, data::sound_table_count) || read_u16(rdram, e + entry::bank_sound) == 0 ||
        read_u16(rdram, e + entry::bank_sound) > bank_sound_count(rdram)) {
        // Clearing the caller's handle shows that nothing plays and keeps an old state from being
        // taken for this sound.
        put_if(rdram, handle, 0);
        return;
    }
    // The volume and pitch are sent after the start and need the new state, so a sound without a
    // caller's handle still gets one from a spare slot.
    const uint32_t h = handle != 0 ? handle : data::sound_spare_handle;
    call(sndp_play_with_priority, rdram, ctx, sound_bank(rdram), read_s16(rdram, e + entry::bank_sound),
         read_u8(rdram, e + entry::priority), h);
    // A state of 0 means the player started nothing, so there is nothing to set.
    if (const uint32_t state = read_u32(rdram, h); state != 0) {
        set_volume(rdram, ctx, state, read_u8(rdram, e + entry::volume));
        // The table holds the pitch as a percentage: 100 leaves it unchanged and 150 gives a
        // factor of 1.5.
        const float pitch = static_cast<float>(static_cast<double>(read_u8(rdram, e + entry::pitch)) / 100.0);
        call(sndp_set_param, rdram, ctx, state, param_pitch, pitch);
    }
}

// (u16 sound id, f32 x, f32 y, f32 z, SoundHandle address or 0): the sound with its
// echo at the position.
RECOMP_FUNC void sound_play_spatial(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("sound_play_spatial", game::vram::sound_play_spatial);
    const auto [id, x, y, z, handle] = recomp::params<uint16_t, float, float, float, uint32_t>(rdram, ctx);
    // A non-zero handle always goes to sound_play, which then clears it when it refuses the id.
    // The state read afterwards is therefore never left over from an earlier sound.
    const uint32_t h = handle != 0 ? handle : data::sound_spatial_spare_handle;
    call(sound_play, rdram, ctx, id, h);
    if (const uint32_t state = read_u32(rdram, h); state != 0) {
        call(audspat_calculate_echo, rdram, ctx, state, x, y, z);
    }
}

// (u16 bank sound number, SoundHandle address or 0): the bank's own settings apply.
RECOMP_FUNC void sound_play_direct(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("sound_play_direct", game::vram::sound_play_direct);
    const auto number = arg<uint16_t>(ctx, 0);
    const auto handle = arg<uint32_t>(ctx, 1);
    // Takes a bank number, not a sound table id, and numbers count from 1. A refused number clears
    // the caller's handle, as in sound_play.
    if (number == 0 || number > call<uint16_t>(sound_count, rdram, ctx)) {
        put_if(rdram, handle, 0);
        return;
    }
    // No volume, pitch or priority from the sound table is applied. A caller that wants another
    // pitch sets it through the handle afterwards, as the car's brake does.
    call(sndp_play, rdram, ctx, sound_bank(rdram), static_cast<int16_t>(number),
         handle != 0 ? handle : data::sound_direct_spare_handle);
}

RECOMP_FUNC void sound_count(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("sound_count", game::vram::sound_count);
    recomp::set_result(ctx, bank_sound_count(rdram));
}

RECOMP_FUNC void sound_distance(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("sound_distance", game::vram::sound_distance);
    const auto id = arg<uint16_t>(ctx, 0);
    // An unknown id gives a range of 0, and its entry is not read.
    const bool known = id < read_u32(rdram, data::sound_table_count);
    recomp::set_result(ctx, known ? read_u16(rdram, table_entry(rdram, id) + entry::range) : uint16_t{0});
}

// (u16 bank sound number) -> 1 when its envelope never decays.
RECOMP_FUNC void sound_is_looped(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("sound_is_looped", game::vram::sound_is_looped);
    const auto number = arg<uint16_t>(ctx, 0);
    const uint32_t instrument = sound_instrument(rdram);
    int32_t looped = 0;
    // With no bank the count is 0, so every number fails here and the null instrument is never
    // followed.
    if (number >= 1 && number <= bank_sound_count(rdram)) {
        // Numbers start at 1 but the pointer array at 0, with 4 bytes per pointer: number 3 is
        // read at offset 8.
        const uint32_t sound = read_u32(rdram, instrument + rec::instrument::sounds + 4u * (number - 1u));
        const uint32_t envelope = read_u32(rdram, sound + rec::bank_sound::envelope);
        looped = read_s32(rdram, envelope + rec::envelope::decay_time) == -1 ? 1 : 0;
    }
    recomp::set_result(ctx, looped);
}

// (table address, size address, count address; each may be 0).
RECOMP_FUNC void sound_table_properties(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("sound_table_properties", game::vram::sound_table_properties);
    // What is stored is the table's address, not a copy, so the caller reads the live table
    // through it. An output whose address is 0 is skipped.
    put_if(rdram, arg<uint32_t>(ctx, 0), read_u32(rdram, data::sound_table));
    put_if(rdram, arg<uint32_t>(ctx, 1), read_u32(rdram, data::sound_table_size));
    put_if(rdram, arg<uint32_t>(ctx, 2), read_u32(rdram, data::sound_table_count));
}

RECOMP_FUNC void music_table_properties(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("music_table_properties", game::vram::music_table_properties);
    put_if(rdram, arg<uint32_t>(ctx, 0), read_u32(rdram, data::music_table));
    put_if(rdram, arg<uint32_t>(ctx, 1), read_u32(rdram, data::music_table_size));
    put_if(rdram, arg<uint32_t>(ctx, 2), read_u32(rdram, data::music_table_count));
}

RECOMP_FUNC void music_sequence_count(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("music_sequence_count", game::vram::music_sequence_count);
    const uint32_t file = read_u32(rdram, data::sequence_file);
    // The count is cut to a byte, so the result can express at most 255 sequences.
    recomp::set_result(ctx, static_cast<uint8_t>(read_s16(rdram, file + rec::sequence_file::seq_count)));
}

// (u8 sequence id, tempo address, volume address, reverb address).
RECOMP_FUNC void sound_get_properties(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("sound_get_properties", game::vram::sound_get_properties);
    namespace me = rec::music_table_entry;
    const auto id = arg<uint8_t>(ctx, 0);
    // Unlike the table property calls, the three addresses are written without a test for 0, so
    // the caller must supply all of them. Without a music table all three bytes become 0.
    write_u8(rdram, arg<uint32_t>(ctx, 1), game::audio::music_setting(rdram, id, me::tempo));
    write_u8(rdram, arg<uint32_t>(ctx, 2), game::audio::music_setting(rdram, id, me::volume));
    write_u8(rdram, arg<uint32_t>(ctx, 3), game::audio::music_setting(rdram, id, me::reverb));
}

// (u16 sound id, SoundState, u8 relative volume): the table volume scaled by relative / 127.
RECOMP_FUNC void sound_volume_set_relative(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("sound_volume_set_relative", game::vram::sound_volume_set_relative);
    const auto id = arg<uint16_t>(ctx, 0);
    const auto state = arg<uint32_t>(ctx, 1);
    const auto relative = arg<uint8_t>(ctx, 2);
    // The scale starts from the table volume, not from the sound's current one, so repeated calls
    // do not add up. With a table volume of 100, a relative 64 gives 50 after truncation and 127
    // gives 100.
    const float scale = CVT_S_W(relative) / 127.0f;
    const int32_t volume = TRUNC_W_S(scale * CVT_S_W(read_u8(rdram, table_entry(rdram, id) + entry::volume)));
    if (state != 0) {
        set_volume(rdram, ctx, state, volume);
    }
}

// (SoundState or 0, u8 volume).
RECOMP_FUNC void sound_volume_set(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("sound_volume_set", game::vram::sound_volume_set);
    if (const auto state = arg<uint32_t>(ctx, 0); state != 0) {
        // This is an absolute volume: the table's volume for the sound plays no part, unlike in
        // sound_volume_set_relative.
        set_volume(rdram, ctx, state, arg<uint8_t>(ctx, 1));
    }
}

// (SoundState or 0, f32 pitch factor).
RECOMP_FUNC void sound_pitch_set(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("sound_pitch_set", game::vram::sound_pitch_set);
    if (const auto state = arg<uint32_t>(ctx, 0); state != 0) {
        // The factor goes out as given and replaces the pitch that sound_play took from the table;
        // the two are not multiplied.
        call(sndp_set_param, rdram, ctx, state, param_pitch, arg<float>(ctx, 1));
    }
}

// (u16 sound id, SoundHandle address or 0, f32 seconds): dropped when eight wait.
RECOMP_FUNC void sound_play_delayed(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("sound_play_delayed", game::vram::sound_play_delayed);
    const auto id = arg<uint16_t>(ctx, 0);
    const auto handle = arg<uint32_t>(ctx, 1);
    const auto seconds = arg<float>(ctx, 2);
    const int32_t count = read_s32(rdram, data::delayed_sound_count);
    // A dropped request leaves the caller's handle as it was, without clearing it.
    if (count >= delayed::capacity) {
        return;
    }
    const uint32_t e = data::delayed_sounds + delayed::size * static_cast<uint32_t>(count);
    write_u16(rdram, e + delayed::sound_id, id);
    // Half a second becomes 30 frames. Anything under one frame truncates to 0 and plays at the
    // next update. The field is a signed 16-bit number, so it holds delays up to about 546
    // seconds.
    write_s16(rdram, e + delayed::frames_left, static_cast<int16_t>(TRUNC_W_S(seconds * 60.0f)));
    write_u32(rdram, e + delayed::handle, handle);
    // The count is also the index of the next free entry, so waiting sounds always fill the front
    // of the array without gaps.
    write_s32(rdram, data::delayed_sound_count, count + 1);
}

RECOMP_FUNC void sound_clear_delayed(uint8_t* rdram, recomp_context*) {
    const recomp::GameFunction tracked("sound_clear_delayed", game::vram::sound_clear_delayed);
    // Resetting the count is enough, since entries beyond it are never read. Sounds that already
    // left the queue keep playing.
    write_s32(rdram, data::delayed_sound_count, 0);
}

// (u8 frames since the last call): once a frame on the game thread.
RECOMP_FUNC void sound_update_queue(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("sound_update_queue", game::vram::sound_update_queue);
    const int32_t frames = arg<uint8_t>(ctx, 0);

    // The sign of the length gives the direction: positive fades in, negative fades out, and 0
    // means that no fade runs.
    int32_t length = read_s32(rdram, data::music_fade_length);
    if (length != 0) {
        int32_t progress = read_s32(rdram, data::music_fade_progress);
        float factor = 0.0f;
        if (length > 0) {
            progress = mips::add32(progress, frames);
            factor = CVT_S_W(progress) / CVT_S_W(length);
            // The fade ends only once the factor has passed 1, so a factor of exactly 1 is stored
            // and the fade closes on a later call. With a length of 60, a progress of 30 gives
            // 0.5.
            if (factor > 1.0f) {
                progress = length = 0;
                factor = 1.0f;
            }
        } else {
            // Progress counts downwards here to match the negative length, so their quotient is
            // positive: length -60 and progress -15 give 1 - 0.25 = 0.75.
            progress = mips::sub32(progress, frames);
            factor = 1.0f - CVT_S_W(progress) / CVT_S_W(length);
            if (factor < 0.0f) {
                progress = length = 0;
                factor = 0.0f;
            }
        }
        write_s32(rdram, data::music_fade_progress, progress);
        write_s32(rdram, data::music_fade_length, length);
        recomp::write_f32(rdram, data::music_fade_factor, factor);
        // The new factor is stored before this call, which is handed the plain volume byte and not
        // one already scaled by the fade.
        call(music_volume_set, rdram, ctx, read_u8(rdram, data::music_volume_byte));
    }

    // The loop header does not advance i. After a sound is taken out, the next one has moved into
    // its place and must be counted down in this same pass, once.
    for (int32_t i = 0; i < read_s32(rdram, data::delayed_sound_count);) {
        const uint32_t e = data::delayed_sounds + delayed::size * static_cast<uint32_t>(i);
        const int16_t left = static_cast<int16_t>(read_s16(rdram, e + delayed::frames_left) - frames);
        write_s16(rdram, e + delayed::frames_left, left);
        // A sound plays when its count reaches 0 or less: 30 frames at 2 per call run out on the
        // fifteenth call.
        if (left >= 1) {
            ++i;
            continue;
        }
        call(sound_play, rdram, ctx, read_u16(rdram, e + delayed::sound_id), read_u32(rdram, e + delayed::handle));
        // The count is read again after sound_play instead of being carried over from before the
        // call.
        const int32_t count = read_s32(rdram, data::delayed_sound_count) - 1;
        write_s32(rdram, data::delayed_sound_count, count);
        // Later entries each move down one place, which keeps the order in which they were queued.
        // Exactly two words are copied, so a larger entry would need more copies here.
        for (int32_t k = i; k < count; ++k) {
            const uint32_t to = data::delayed_sounds + delayed::size * static_cast<uint32_t>(k);
            write_u32(rdram, to, read_u32(rdram, to + delayed::size));
            write_u32(rdram, to + 4, read_u32(rdram, to + delayed::size + 4));
        }
    }

    // Music and jingle each have their own player, buffer and pending slot, so one can start
    // without touching the other.
    call(music_sequence_init, rdram, ctx, read_u32(rdram, data::music_player),
         read_u32(rdram, data::music_sequence_buffer), data::music_pending, data::music_sequence);
    call(music_sequence_init, rdram, ctx, read_u32(rdram, data::jingle_player),
         read_u32(rdram, data::jingle_sequence_buffer), data::jingle_pending, data::jingle_sequence);

    const uint32_t player = read_u32(rdram, data::music_player);
    // A stored tempo of -1 asks for a reading. It is taken only while the player has a sequence,
    // and storing the result ends the request, so the tempo is read once per request.
    if (read_s16(rdram, data::music_tempo_bpm) == -1 && read_u32(rdram, player + rec::cseq_player::sequence) != 0) {
        const int32_t us_per_beat = call<int32_t>(alCSPGetTempo, rdram, ctx, player);
        // A minute has 60,000,000 microseconds, so 500,000 per beat gives 120 beats per minute.
        write_s16(rdram, data::music_tempo_bpm, static_cast<int16_t>(mips::div32(60'000'000, us_per_beat).quotient));
    }
}

// (s32 level): group and music volumes for a game situation.
RECOMP_FUNC void sound_volume_change(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("sound_volume_change", game::vram::sound_volume_change);
    const int32_t level = arg<int32_t>(ctx, 0);
    const uint32_t music = read_u32(rdram, data::music_player);
    const uint32_t jingle = read_u32(rdram, data::jingle_player);
    // The volume is built from the setting and the volume byte alone; the fade factor is not part
    // of it.
    const int32_t music_volume =
        mips::mul32(read_s32(rdram, data::music_volume_setting), read_u8(rdram, data::music_volume_byte));
    switch (level) {
    // Of the groups set here only group 1 stays audible, the music drops to a quarter and the
    // jingle falls silent.
    case 1:
        set_groups(rdram, ctx, 0, full_group_volume, 0, 0);
        call(alCSPSetVol, rdram, ctx, music, static_cast<int16_t>(music_volume >> 2));
        call(alCSPSetVol, rdram, ctx, jingle, int16_t{0});
        break;
    // Only group 0 is silenced. The music and jingle volumes are not sent, so coming here from
    // level 1 leaves the music at a quarter.
    case 2:
        set_groups(rdram, ctx, 0, full_group_volume, full_group_volume, full_group_volume);
        break;
    // The groups are set as at level 1, but the music and the jingle keep their present volumes.
    case 3:
        set_groups(rdram, ctx, 0, full_group_volume, 0, 0);
        break;
    // Level 0 and every value without a case of its own restore all the levels.
    default: {
        set_groups(rdram, ctx, full_group_volume, full_group_volume, full_group_volume, full_group_volume);
        call(alCSPSetVol, rdram, ctx, music, static_cast<int16_t>(music_volume));
        // The jingle scales with the sound player's global volume, while the music uses its own
        // setting.
        const int32_t global = call<int32_t>(sndp_get_global_volume, rdram, ctx);
        call(alCSPSetVol, rdram, ctx, jingle,
             static_cast<int16_t>(mips::mul32(global, read_u8(rdram, data::jingle_volume_byte))));
        break;
    }
    }
    // sound_volume_reset does nothing while this is non-zero. Level 0 is therefore the one that
    // both restores the volumes and lets later resets through.
    write_u8(rdram, data::sound_volume_level, static_cast<uint8_t>(level));
}

// (u8 flag): full levels again, only outside the situations of sound_volume_change.
RECOMP_FUNC void sound_volume_reset(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("sound_volume_reset", game::vram::sound_volume_reset);
    const auto flag = arg<uint8_t>(ctx, 0);
    // In such a situation not even the flag is stored, so the call leaves no trace.
    if (read_u8(rdram, data::sound_volume_level) != 0) {
        return;
    }
    write_u8(rdram, data::sound_volume_reset_flag, flag);
    // A non-zero flag is only recorded; the levels are restored by a call with 0.
    if (flag != 0) {
        return;
    }
    // The level is put back before music_volume_set is called, so the volume is sent with the new
    // level already in place.
    write_s32(rdram, data::music_level, 256);
    call(music_volume_set, rdram, ctx, read_u8(rdram, data::music_volume_byte));
    set_groups(rdram, ctx, full_group_volume, full_group_volume, full_group_volume, full_group_volume);
}

// (u8 volume): every group the player has a slot for; the player bounds the rest.
RECOMP_FUNC void sound_channel_volume_all(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("sound_channel_volume_all", game::vram::sound_channel_volume_all);
    // A volume of 127 gives 32512, just below the full group level used elsewhere in this file.
    const auto volume = static_cast<uint16_t>(arg<uint8_t>(ctx, 0) * 256);
    for (int32_t group = 0; group < group_count; ++group) {
        call(sndp_set_group_volume, rdram, ctx, static_cast<uint8_t>(group), volume);
    }
}

RECOMP_FUNC void sound_reverb_set(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("sound_reverb_set", game::vram::sound_reverb_set);
    call(alFxReverbSet, rdram, ctx, arg<uint8_t>(ctx, 0));
}

// -> the reverb byte of the current music's table entry.
RECOMP_FUNC void sound_reverb_enabled(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("sound_reverb_enabled", game::vram::sound_reverb_enabled);
    namespace me = rec::music_table_entry;
    // The answer comes from the table and not from the effect itself, so a switch made through
    // sound_reverb_set does not change it. Without a music table the result is 0.
    recomp::set_result(ctx, game::audio::music_setting(rdram, read_u8(rdram, data::music_current), me::reverb));
}
