// Music and jingle control over the game's two compact sequence players: requests
// that stop a player and leave the wanted sequence pending until the player has
// stopped, the music volume (table volume, options setting, fade and level factor),
// tempo in beats per minute, dynamic channels, voice limits and the arbitration of
// event and line jingles.
//
// Threads: game thread only; the players act on the audio thread, so getters that
// read a player's fields see a change once the audio thread has handled it.
#include <cstdint>

#include "audio_rom_data.h"
#include "recomp/abi.h"
#include "recomp/memory.h"
#include "recomp/mips.h"
#include "recompiled_funcs.h"

using recomp::arg;
using recomp::call;
using recomp::read_f32;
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
namespace pl = game::records::cseq_player;

namespace {

// Bounds the channel loops and helper checks, and is the channel count given to a new player.
// Channels run 0 to 15, one bit each in a 16-bit mask.
constexpr uint32_t channels = 16;
// Lies outside 0 to 15, so it cannot clash with a real channel. func_80001358 is where it is
// tested.
constexpr uint8_t no_channel = 100;
constexpr uint32_t max_setting = 256;
// A stored mask is a u16 widened to s32, so real masks are 0 to 65535 and -1 stays free to mean
// none. Mask 0 is a real request that switches all 16 channels off.
constexpr int32_t no_mask = -1;

uint32_t music_player_of(const uint8_t* rdram) { return read_u32(rdram, data::music_player); }
uint32_t jingle_player_of(const uint8_t* rdram) { return read_u32(rdram, data::jingle_player); }
bool changes_blocked(const uint8_t* rdram) { return read_s32(rdram, data::music_change_blocked) != 0; }
// Reads the state field straight from the player record, so a player that is still stopping does
// not count as playing.
bool player_playing(const uint8_t* rdram, uint32_t player) {
    return read_s32(rdram, player + pl::state) == pl::playing;
}

// The music player's volume from the fade, the setting, the volume byte and the level.
void apply_music_volume(uint8_t* rdram, recomp_context* ctx) {
    // The integer product of setting and byte comes first: at most 256 * 127 = 32512 for a byte up
    // to 127.
    const int32_t scaled =
        mips::mul32(read_s32(rdram, data::music_volume_setting), read_u8(rdram, data::music_volume_byte));
    const float v =
        read_f32(rdram, data::music_fade_factor) * CVT_S_W(scaled) * CVT_S_W(read_s32(rdram, data::music_level));
    // The shift by 8 cancels the setting's scale of 256. With fade 1.0, setting 256, byte 127 and
    // level 256 the product is 8323072, which shifts down to 32512 and still fits the s16 the
    // player takes.
    call(alCSPSetVol, rdram, ctx, music_player_of(rdram), static_cast<int16_t>(TRUNC_W_S(v) >> 8));
}

// Beats per minute to microseconds per beat by the game's constant at `scale`.
int32_t microseconds_per_beat(const uint8_t* rdram, uint32_t scale, int32_t bpm) {
    // A bpm of 0 would divide by zero, so both tempo setters return before reaching this. The
    // reciprocal is rounded to float before it is multiplied, so reordering the expression can
    // change the truncated result.
    return TRUNC_W_S((1.0f / CVT_S_W(bpm)) * read_f32(rdram, scale));
}

// The three channel helpers hold the range check for the exported channel functions: a channel
// from 16 up is dropped without a call to the player.
void channel_call(uint8_t* rdram, recomp_context* ctx, recomp_func_ptr f, uint8_t channel) {
    if (channel < channels) {
        call(f, rdram, ctx, music_player_of(rdram), channel);
    }
}
void channel_set(uint8_t* rdram, recomp_context* ctx, recomp_func_ptr f, uint8_t channel, uint8_t value) {
    if (channel < channels) {
        call(f, rdram, ctx, music_player_of(rdram), channel, value);
    }
}
// An out-of-range channel reads as 0, which a caller cannot tell from a real value of 0.
uint8_t channel_get(uint8_t* rdram, recomp_context* ctx, recomp_func_ptr f, uint8_t channel) {
    return channel < channels ? call<uint8_t>(f, rdram, ctx, music_player_of(rdram), channel) : uint8_t{0};
}

// Bit c decides channel c, and each of the 16 gets a call whether or not its state changes. Mask
// 0x0003 switches channels 0 and 1 on and 2 to 15 off.
void switch_channels(uint8_t* rdram, recomp_context* ctx, uint32_t mask) {
    for (uint8_t c = 0; c < channels; ++c) {
        call(((mask >> c) & 1) != 0 ? music_channel_on : music_channel_off, rdram, ctx, c);
    }
}

} // namespace

// (s32 max voices, s32 max events) -> a player on the audio heap over the music bank.
RECOMP_FUNC void sound_seqplayer_init(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("sound_seqplayer_init", game::vram::sound_seqplayer_init);
    namespace cfg = rec::seq_player_config;
    const int32_t voices = arg<int32_t>(ctx, 0);
    const int32_t events = arg<int32_t>(ctx, 1);
    // The first two arguments are the library's debug file and line, left at 0. The memory comes
    // from the audio heap, which has no call to free a single block, so each call uses up heap for
    // good.
    const uint32_t player = call<uint32_t>(alHeapDBAlloc, rdram, ctx, 0u, 0, data::audio_heap, 1, pl::size);
    // alCSPNew takes the configuration by address in the game's memory, so it is built in a frame
    // on the game's stack that has to live until that call returns.
    const recomp::StackFrame frame(ctx, cfg::size);
    const uint32_t config = frame.address();
    write_s32(rdram, config + cfg::max_voices, voices);
    write_s32(rdram, config + cfg::max_events, events);
    write_u8(rdram, config + cfg::max_channels, channels);
    write_u32(rdram, config + cfg::heap, data::audio_heap);
    // The voice limit starts equal to the number of voices, but is stored in a byte: 256 voices
    // would give a limit of 0.
    write_u8(rdram, config + cfg::voice_limit, static_cast<uint8_t>(voices));
    // With the three oscillator callbacks at 0 the player runs no tremolo or vibrato from the
    // instruments.
    write_u32(rdram, config + cfg::start_oscillator, 0);
    write_u32(rdram, config + cfg::update_oscillator, 0);
    write_u32(rdram, config + cfg::stop_oscillator, 0);
    call(alCSPNew, rdram, ctx, player, config);
    // A refused music bank file leaves the player without a bank: its notes are silent.
    const uint32_t file = read_u32(rdram, data::music_bank_file);
    // The first word at the bank list is the address of the file's first bank, and that is the one
    // the player uses.
    call(alCSPSetBank, rdram, ctx, player, file != 0 ? read_u32(rdram, file + rec::bank_file::banks) : 0u);
    write_u8(rdram, player + pl::fx_level, 127);
    recomp::set_result(ctx, player);
}

// (u8 sequence id): starts once the music player has stopped what it plays.
RECOMP_FUNC void music_play(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("music_play", game::vram::music_play);
    const auto id = arg<uint8_t>(ctx, 0);
    // A request made while changes are blocked or the volume setting is 0 is dropped, not queued.
    // Nothing is recorded, so raising the setting later does not start it.
    if (changes_blocked(rdram) || read_s32(rdram, data::music_volume_setting) == 0) {
        return;
    }
    // Recorded even when music is disabled, so that music_enabled_set can start it later. When it
    // is enabled and a sequence is active, the stop inside music_sequence_start clears this byte
    // again and music_sequence_init restores it.
    write_u8(rdram, data::music_current, id);
    write_u8(rdram, data::music_volume_byte, 127);
    if (read_u8(rdram, data::music_enabled) != 0) {
        call(music_sequence_start, rdram, ctx, id, music_player_of(rdram));
    }
    write_u32(rdram, data::music_start_count, call<uint32_t>(game::external::os_get_count, rdram, ctx));
    // Has to follow music_sequence_start, whose stop clears this flag. Set earlier, it would end
    // up 0 and a later music_stop would do nothing.
    write_u8(rdram, data::music_active, 1);
    // Drops a channel mask meant for the previous request, so music_dynamic_set has to be called
    // after music_play for its mask to reach the new sequence.
    write_s32(rdram, data::music_pending_mask, no_mask);
}

// Has no effect while changes are blocked. Otherwise music_sequence_stop also clears the pending
// id, so an active request that has not been loaded yet is cancelled too.
RECOMP_FUNC void music_stop(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("music_stop", game::vram::music_stop);
    if (!changes_blocked(rdram)) {
        call(music_sequence_stop, rdram, ctx, music_player_of(rdram));
    }
}

RECOMP_FUNC void music_enabled_set(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("music_enabled_set", game::vram::music_enabled_set);
    const auto on = arg<uint8_t>(ctx, 0);
    // Setting the same value again must not restart the music, so it returns early. The raw bytes
    // are compared, not their truth values.
    if (on == read_u8(rdram, data::music_enabled)) {
        return;
    }
    // Stored before music_play is called, because music_play starts a sequence only when it finds
    // this flag set.
    write_u8(rdram, data::music_enabled, on);
    if (on == 0) {
        call(music_stop, rdram, ctx);
    } else {
        // music_current holds an id that music_play recorded while music was off. With 0 there,
        // nothing becomes pending.
        call(music_play, rdram, ctx, read_u8(rdram, data::music_current));
    }
}

// Reports the enabled flag alone. A block on changes or a volume setting of 0 can still make
// music_play return without starting anything.
RECOMP_FUNC void music_can_play(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("music_can_play", game::vram::music_can_play);
    recomp::set_result(ctx, read_u8(rdram, data::music_enabled));
}

// The block is a flag and not a counter, so one music_change_on undoes several calls of this. It
// holds back music_play, music_stop and music_channel_reset_all; volume, tempo and jingles still
// work.
RECOMP_FUNC void music_change_off(uint8_t* rdram, recomp_context*) {
    const recomp::GameFunction tracked("music_change_off", game::vram::music_change_off);
    write_s32(rdram, data::music_change_blocked, 1);
}

RECOMP_FUNC void music_change_on(uint8_t* rdram, recomp_context*) {
    const recomp::GameFunction tracked("music_change_on", game::vram::music_change_on);
    write_s32(rdram, data::music_change_blocked, 0);
}

// (u8 sequence id, player): the player stopped and the id pending (a known id only).
RECOMP_FUNC void music_sequence_start(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("music_sequence_start", game::vram::music_sequence_start);
    const auto id = arg<uint8_t>(ctx, 0);
    const auto player = arg<uint32_t>(ctx, 1);
    // The stop comes first because it clears the pending byte; done after the write, it would
    // erase the new request.
    call(music_sequence_stop, rdram, ctx, player);
    const uint32_t file = read_u32(rdram, data::sequence_file);
    // Ids count from 0, so with a count of 40 the last known id is 39. An unknown id is dropped,
    // but the stop has already been made.
    if (id < read_s16(rdram, file + rec::sequence_file::seq_count)) {
        // A player other than the music player is taken to be the jingle player. Id 0 can be
        // written here but means nothing pending to music_sequence_init.
        write_u8(rdram, player == music_player_of(rdram) ? data::music_pending : data::jingle_pending, id);
    }
}

// (player, sequence buffer, pending-id address, CompactSequence): loads and starts the
// pending sequence once the player has stopped.
RECOMP_FUNC void music_sequence_init(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("music_sequence_init", game::vram::music_sequence_init);
    const auto player = arg<uint32_t>(ctx, 0);
    const auto buffer = arg<uint32_t>(ctx, 1);
    const auto pending = arg<uint32_t>(ctx, 2);
    const auto sequence = arg<uint32_t>(ctx, 3);
    const uint8_t id = read_u8(rdram, pending);
    // The check also protects the buffer: a playing sequence is read from it, so it may be
    // overwritten only once the player has stopped. Until then the id stays pending, and the
    // caller has to call again.
    if (call<int32_t>(alCSPGetState, rdram, ctx, player) != pl::stopped || id == 0) {
        return;
    }
    namespace sf = rec::sequence_file;
    namespace me = rec::music_table_entry;
    constexpr int32_t section = rec::audio_table::data_section;
    const uint32_t file = read_u32(rdram, data::sequence_file);
    // The file's entry holds a position in ROM, while asset_load wants an offset within the
    // section, so the section's start is subtracted. An entry at 0x5400 in a section starting at
    // 0x5000 gives offset 0x400.
    const uint32_t rom = read_u32(rdram, file + sf::entries + sf::entry_size * id + sf::entry_offset);
    const uint32_t offset = rom - call<uint32_t>(asset_rom_offset, rdram, ctx, section, 0u);
    // The length comes from a separate table of 32-bit values, so id 3 is read 12 bytes in.
    const uint32_t length = read_u32(rdram, read_u32(rdram, data::sequence_lengths) + 4u * id);
    // The order matters: alCSeqNew reads the header from the loaded buffer, and the player needs
    // the sequence set before it can play. Buffer and sequence both stay in use for as long as it
    // plays.
    call(asset_load, rdram, ctx, section, buffer, offset, length);
    call(alCSeqNew, rdram, ctx, sequence, buffer);
    call(alCSPSetSeq, rdram, ctx, player, sequence);
    call(alCSPPlay, rdram, ctx, player);

    // A refused music table gives every sequence volume 0, tempo 0 and reverb 0.
    const auto setting = [&](uint32_t field) { return game::audio::music_setting(rdram, id, field); };
    const uint8_t tempo = setting(me::tempo);
    if (player == music_player_of(rdram)) {
        // Replaces the 127 that music_play put in the volume byte with the table's volume, and
        // sends it through the setting, fade and level.
        call(music_volume_set, rdram, ctx, setting(me::volume));
        if (tempo == 0) {
            // A table tempo of 0 leaves the sequence at its own tempo; -1 is stored so that
            // music_tempo does not report the previous sequence's value.
            write_s16(rdram, data::music_tempo_bpm, -1);
        } else {
            call(music_tempo_set, rdram, ctx, static_cast<int32_t>(tempo));
        }
        call(sound_reverb_set, rdram, ctx, setting(me::reverb));
        // Restores the id that the stop before this start may have cleared.
        write_u8(rdram, data::music_current, id);
        // Applies a mask that music_dynamic_set stored while this sequence was pending. It is not
        // cleared here; the next music_play that goes through resets it.
        if (const int32_t mask = read_s32(rdram, data::music_pending_mask); mask != no_mask) {
            switch_channels(rdram, ctx, static_cast<uint32_t>(mask));
        }
    } else {
        // Jingles take volume and tempo from the same table, but leave the reverb to the music.
        call(music_jingle_volume_set, rdram, ctx, setting(me::volume));
        if (tempo != 0) {
            call(sound_jingle_tempo_set, rdram, ctx, static_cast<int32_t>(tempo));
        }
        write_u8(rdram, data::jingle_current, id);
    }
    // Cleared last. Until then music_dynamic_set treats the sequence as not yet started, and
    // afterwards further calls here return early.
    write_u8(rdram, pending, 0);
}

// (player): stops the music or the line jingle; anything else plays on.
RECOMP_FUNC void music_sequence_stop(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("music_sequence_stop", game::vram::music_sequence_stop);
    const auto player = arg<uint32_t>(ctx, 0);
    // The active flags decide, not the player's state. An event jingle runs with
    // line_jingle_active at 0, so it falls through both branches and plays to its end.
    if (player == music_player_of(rdram) && read_u8(rdram, data::music_active) != 0) {
        call(alCSPStop, rdram, ctx, player);
        write_u8(rdram, data::music_active, 0);
        write_u8(rdram, data::music_current, 0);
        write_u8(rdram, data::music_pending, 0);
    } else if (player == jingle_player_of(rdram) && read_u8(rdram, data::line_jingle_active) != 0) {
        call(alCSPStop, rdram, ctx, player);
        write_u8(rdram, data::line_jingle_active, 0);
        // jingle_current is left alone on purpose of order: both jingle functions write it before
        // the start that leads here, and clearing it would lose the new id.
        write_u8(rdram, data::jingle_pending, 0);
    }
}

RECOMP_FUNC void music_is_playing(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("music_is_playing", game::vram::music_is_playing);
    const int32_t state = call<int32_t>(alCSPGetState, rdram, ctx, music_player_of(rdram));
    recomp::set_result(ctx, state == pl::playing ? 1 : 0);
}

RECOMP_FUNC void music_current_sequence(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("music_current_sequence", game::vram::music_current_sequence);
    // Gives 0 while a requested sequence is still pending or the player is stopping; music_next
    // answers for the pending one.
    const bool playing = player_playing(rdram, music_player_of(rdram));
    recomp::set_result(ctx, playing ? read_u8(rdram, data::music_current) : uint8_t{0});
}

RECOMP_FUNC void music_next(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("music_next", game::vram::music_next);
    // Prefers the pending id, so the answer is right straight after music_play, before the old
    // sequence has stopped. 0 means neither is set.
    const uint8_t pending = read_u8(rdram, data::music_pending);
    recomp::set_result(ctx, pending != 0 ? pending : read_u8(rdram, data::music_current));
}

RECOMP_FUNC void music_volume_set(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("music_volume_set", game::vram::music_volume_set);
    write_u8(rdram, data::music_volume_byte, arg<uint8_t>(ctx, 0));
    apply_music_volume(rdram, ctx);
}

RECOMP_FUNC void music_volume(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("music_volume", game::vram::music_volume);
    recomp::set_result(ctx, read_u8(rdram, data::music_volume_byte));
}

// (u32 setting): at most 256.
RECOMP_FUNC void music_volume_config_set(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("music_volume_config_set", game::vram::music_volume_config_set);
    const auto setting = arg<uint32_t>(ctx, 0);
    // The comparison is unsigned, so a negative setting arrives as a huge value and becomes 256,
    // not 0. A setting of 0 silences the music and also makes music_play refuse requests.
    write_u32(rdram, data::music_volume_setting, setting < max_setting ? setting : max_setting);
    apply_music_volume(rdram, ctx);
}

RECOMP_FUNC void music_volume_config(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("music_volume_config", game::vram::music_volume_config);
    recomp::set_result(ctx, read_s32(rdram, data::music_volume_setting));
}

// (s32 seconds in 8.8 fixed point; negative fades out).
RECOMP_FUNC void music_fade(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("music_fade", game::vram::music_fade);
    // Starts the count afresh, replacing a fade under way. The fade factor itself is not changed
    // here, so calling this does not alter the volume at once.
    write_s32(rdram, data::music_fade_progress, 0);
    // Converts to sixtieths of a second: 1.5 seconds is 384, times 60 is 23040, shifted by 8 is
    // 90. The shift keeps the sign, so -256 gives -60.
    write_s32(rdram, data::music_fade_length, mips::mul32(arg<int32_t>(ctx, 0), 60) >> 8);
}

RECOMP_FUNC void music_volume_reset(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("music_volume_reset", game::vram::music_volume_reset);
    // Fade length and factor are both reset before the volume is sent, so the music returns to its
    // unfaded volume in one step.
    write_s32(rdram, data::music_fade_progress, 0);
    write_s32(rdram, data::music_fade_length, 0);
    recomp::write_f32(rdram, data::music_fade_factor, 1.0f);
    apply_music_volume(rdram, ctx);
}

RECOMP_FUNC void music_tempo(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("music_tempo", game::vram::music_tempo);
    recomp::set_result(ctx, read_s16(rdram, data::music_tempo_bpm));
}

// (s32 beats per minute, 0 = ignore).
RECOMP_FUNC void music_tempo_set(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("music_tempo_set", game::vram::music_tempo_set);
    const int32_t bpm = arg<int32_t>(ctx, 0);
    if (bpm == 0) {
        return;
    }
    call(alCSPSetTempo, rdram, ctx, music_player_of(rdram), microseconds_per_beat(rdram, data::music_tempo_scale, bpm));
    // Kept because music_tempo and music_tempo_set_relative read this copy and not the player. It
    // is stored as s16.
    write_s16(rdram, data::music_tempo_bpm, static_cast<int16_t>(bpm));
}

// (f32 factor): the tempo's low byte scaled.
RECOMP_FUNC void music_tempo_set_relative(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("music_tempo_set_relative", game::vram::music_tempo_set_relative);
    const float factor = recomp::farg<float>(ctx, 0);
    const auto low = static_cast<uint8_t>(call<int16_t>(music_tempo, rdram, ctx));
    // The result becomes the new stored tempo, so repeated calls compound: 80 with factor 1.5
    // gives 120, and the same call again gives 180. A product below 1 truncates to 0, which
    // music_tempo_set ignores.
    call(music_tempo_set, rdram, ctx, TRUNC_W_S(CVT_S_W(low) * factor));
}

// (s32 beats per minute). A tempo of 0 is ignored, as for the music; the game never
// passes one.
RECOMP_FUNC void sound_jingle_tempo_set(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("sound_jingle_tempo_set", game::vram::sound_jingle_tempo_set);
    const int32_t bpm = arg<int32_t>(ctx, 0);
    // Unlike the music's tempo, the value is not recorded, so there is no jingle tempo to read
    // back.
    if (bpm != 0) {
        call(alCSPSetTempo, rdram, ctx, jingle_player_of(rdram),
             microseconds_per_beat(rdram, data::jingle_tempo_scale, bpm));
    }
}

RECOMP_FUNC void music_voicelimit_set(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("music_voicelimit_set", game::vram::music_voicelimit_set);
    // This flag is separate from the block on music changes and guards the music player alone;
    // music_jingle_voicelimit_set does not test it.
    if (read_u8(rdram, data::music_voicelimit_blocked) == 0) {
        call(set_voice_limit, rdram, ctx, music_player_of(rdram), arg<uint8_t>(ctx, 0));
    }
}

RECOMP_FUNC void music_voicelimit_change_off(uint8_t* rdram, recomp_context*) {
    const recomp::GameFunction tracked("music_voicelimit_change_off", game::vram::music_voicelimit_change_off);
    write_u8(rdram, data::music_voicelimit_blocked, 1);
}

RECOMP_FUNC void music_voicelimit_change_on(uint8_t* rdram, recomp_context*) {
    const recomp::GameFunction tracked("music_voicelimit_change_on", game::vram::music_voicelimit_change_on);
    write_u8(rdram, data::music_voicelimit_blocked, 0);
}

RECOMP_FUNC void music_jingle_voicelimit_set(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("music_jingle_voicelimit_set", game::vram::music_jingle_voicelimit_set);
    call(set_voice_limit, rdram, ctx, jingle_player_of(rdram), arg<uint8_t>(ctx, 0));
}

// (u16 channel mask): kept for the pending start, else applied now.
RECOMP_FUNC void music_dynamic_set(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("music_dynamic_set", game::vram::music_dynamic_set);
    const auto mask = arg<uint16_t>(ctx, 0);
    // While a sequence is pending, the player still holds the old one, so switching channels now
    // would change the wrong sequence. music_sequence_init applies the stored mask after the
    // start.
    if (read_u8(rdram, data::music_pending) != 0) {
        write_s32(rdram, data::music_pending_mask, mask);
        return;
    }
    // Written directly so that music_channel_get_mask and music_channel_active see the new mask at
    // once; the calls that follow then switch each channel.
    write_u16(rdram, music_player_of(rdram) + pl::channel_mask, mask);
    switch_channels(rdram, ctx, mask);
}

RECOMP_FUNC void music_channel_get_mask(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("music_channel_get_mask", game::vram::music_channel_get_mask);
    recomp::set_result(ctx, read_u16(rdram, music_player_of(rdram) + pl::channel_mask));
}

RECOMP_FUNC void music_channel_on(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("music_channel_on", game::vram::music_channel_on);
    channel_call(rdram, ctx, alSeqChOn, arg<uint8_t>(ctx, 0));
}

RECOMP_FUNC void music_channel_off(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("music_channel_off", game::vram::music_channel_off);
    channel_call(rdram, ctx, alSeqChOff, arg<uint8_t>(ctx, 0));
}

// (u8 channel) -> 1 while the channel is switched off; 0 for channels from 16.
RECOMP_FUNC void music_channel_active(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("music_channel_active", game::vram::music_channel_active);
    const auto channel = arg<uint8_t>(ctx, 0);
    const uint16_t mask = read_u16(rdram, music_player_of(rdram) + pl::channel_mask);
    // The range test comes first because shifting by a channel number of 32 or more is undefined.
    // With mask 0xFFFE, channel 0 gives 1 and channel 1 gives 0.
    recomp::set_result(ctx, channel < channels && ((mask >> channel) & 1) == 0 ? 1 : 0);
}

RECOMP_FUNC void music_channel_pan_set(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("music_channel_pan_set", game::vram::music_channel_pan_set);
    channel_set(rdram, ctx, alCSPSetChlPan, arg<uint8_t>(ctx, 0), arg<uint8_t>(ctx, 1));
}

RECOMP_FUNC void music_channel_volume_set(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("music_channel_volume_set", game::vram::music_channel_volume_set);
    channel_set(rdram, ctx, alCSPSetChlVol, arg<uint8_t>(ctx, 0), arg<uint8_t>(ctx, 1));
}

RECOMP_FUNC void music_channel_volume(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("music_channel_volume", game::vram::music_channel_volume);
    recomp::set_result(ctx, channel_get(rdram, ctx, alCSPGetChlVol, arg<uint8_t>(ctx, 0)));
}

RECOMP_FUNC void music_channel_fade_set(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("music_channel_fade_set", game::vram::music_channel_fade_set);
    channel_set(rdram, ctx, alCSPSetFadeIn, arg<uint8_t>(ctx, 0), arg<uint8_t>(ctx, 1));
}

RECOMP_FUNC void music_channel_fade(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("music_channel_fade", game::vram::music_channel_fade);
    recomp::set_result(ctx, channel_get(rdram, ctx, alCSPGetFadeIn, arg<uint8_t>(ctx, 0)));
}

// Brings back channels that were switched off or turned down, setting fade and volume both to 127.
// Pan is left as it was, and nothing happens while changes are blocked.
RECOMP_FUNC void music_channel_reset_all(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("music_channel_reset_all", game::vram::music_channel_reset_all);
    if (changes_blocked(rdram)) {
        return;
    }
    for (uint8_t c = 0; c < channels; ++c) {
        call(music_channel_on, rdram, ctx, c);
        call(music_channel_fade_set, rdram, ctx, c, uint8_t{127});
        call(music_channel_volume_set, rdram, ctx, c, uint8_t{127});
    }
}

// (u8 array address): each music channel's effect mix.
RECOMP_FUNC void music_get_fx_mix_all_channels(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("music_get_fx_mix_all_channels", game::vram::music_get_fx_mix_all_channels);
    const auto out = arg<uint32_t>(ctx, 0);
    const uint32_t player = music_player_of(rdram);
    // The count comes from the player, 16 for one made by sound_seqplayer_init, so the caller's
    // array needs room for that many bytes.
    for (uint8_t c = 0; c < read_u8(rdram, player + pl::max_channels); ++c) {
        write_u8(rdram, out + c, call<uint8_t>(alSeqpGetChlFXMix, rdram, ctx, player, c));
    }
}

// (u8 value): the game's controller 95 on the music player.
RECOMP_FUNC void func_80000C68(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("func_80000C68", game::vram::func_80000C68);
    call(func_80063A90, rdram, ctx, music_player_of(rdram), arg<uint8_t>(ctx, 0));
}

// (u8 channel A, u8 channel B, s32 step) -> the new volume of B: volume moves from B
// to A; channel 100 stands for none. With neither channel the volume read as 0.
RECOMP_FUNC void func_80001358(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("func_80001358", game::vram::func_80001358);
    const auto a = arg<uint8_t>(ctx, 0);
    const auto b = arg<uint8_t>(ctx, 1);
    const int32_t step = arg<int32_t>(ctx, 2);
    const uint32_t player = music_player_of(rdram);
    uint8_t x = 0;
    if (a != no_channel) {
        // The sum is capped at 127, the top of the channel range: 120 with a step of 10 gives 130,
        // stored as 127. There is no range check here, so a channel other than 100 has to be below
        // 16.
        x = static_cast<uint8_t>(call<uint8_t>(alCSPGetChlVol, rdram, ctx, player, a) + step);
        if (x >= 128) {
            x = 127;
        }
        call(alCSPSetChlVol, rdram, ctx, player, a, x);
    }
    if (b == no_channel) {
        // With no B the result is what a matching partner would have left: A at 100 gives 27. A
        // caller can thus wait for 0 in either case, since A at 127 also gives 0.
        recomp::set_result(ctx, static_cast<uint8_t>(127 - x));
        return;
    }
    const int32_t volume = call<uint8_t>(alCSPGetChlVol, rdram, ctx, player, b);
    // Stops at 0 where the subtraction would go below it: volume 5 with step 10 gives 0. A and B
    // are limited separately, so their sum is not held constant.
    const auto y = static_cast<uint8_t>(volume > step ? volume - step : 0);
    call(alCSPSetChlVol, rdram, ctx, player, b, y);
    recomp::set_result(ctx, y);
}

// (u8 sequence id): an event jingle, never cut by the line jingles' control.
RECOMP_FUNC void music_jingle_play(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("music_jingle_play", game::vram::music_jingle_play);
    const auto id = arg<uint8_t>(ctx, 0);
    // This mark keeps music_jingle_play_safe and music_jingle_stop away while the jingle plays.
    // line_jingle_active is not set, so music_sequence_stop leaves it alone too.
    write_u8(rdram, data::event_jingle, 1);
    write_u8(rdram, data::jingle_current, id);
    // Cuts a line jingle short, but an event jingle already playing runs to its end with the new
    // id pending behind it.
    call(music_sequence_start, rdram, ctx, id, jingle_player_of(rdram));
}

// (u8 sequence id): a line jingle, unless an event jingle plays.
RECOMP_FUNC void music_jingle_play_safe(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("music_jingle_play_safe", game::vram::music_jingle_play_safe);
    const auto id = arg<uint8_t>(ctx, 0);
    // The query also clears a stale event mark, so the line jingle started below is not taken for
    // an event jingle.
    if (call<uint8_t>(music_jingle_playing, rdram, ctx) != 0) {
        return;
    }
    write_u8(rdram, data::jingle_current, id);
    call(music_sequence_start, rdram, ctx, id, jingle_player_of(rdram));
    // Set after the start, because the stop inside music_sequence_start clears this flag.
    write_u8(rdram, data::line_jingle_active, 1);
}

// -> the event jingle's id while it plays, else 0 (and the event mark cleared).
RECOMP_FUNC void music_jingle_playing(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("music_jingle_playing", game::vram::music_jingle_playing);
    const uint8_t id = read_u8(rdram, data::jingle_current);
    // The id alone proves nothing, as it stays set after a jingle ends by itself; the event mark
    // and the player's state have to agree with it.
    if (id != 0 && read_u8(rdram, data::event_jingle) != 0 && player_playing(rdram, jingle_player_of(rdram))) {
        recomp::set_result(ctx, id);
        return;
    }
    write_u8(rdram, data::event_jingle, 0);
    recomp::set_result(ctx, uint8_t{0});
}

RECOMP_FUNC void music_jingle_stop(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("music_jingle_stop", game::vram::music_jingle_stop);
    // Does nothing while an event jingle plays. Otherwise the id is cleared even if no line jingle
    // is active, in which case music_sequence_stop makes no call to the player.
    if (call<uint8_t>(music_jingle_playing, rdram, ctx) == 0) {
        write_u8(rdram, data::jingle_current, 0);
        call(music_sequence_stop, rdram, ctx, jingle_player_of(rdram));
    }
}

// Gives the last requested id, which is set before the jingle starts and stays after it ends by
// itself. Use music_jingle_playing to learn whether an event jingle sounds.
RECOMP_FUNC void music_jingle_current(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("music_jingle_current", game::vram::music_jingle_current);
    recomp::set_result(ctx, read_u8(rdram, data::jingle_current));
}

RECOMP_FUNC void music_jingle_volume_set(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("music_jingle_volume_set", game::vram::music_jingle_volume_set);
    const auto volume = arg<uint8_t>(ctx, 0);
    write_u8(rdram, data::jingle_volume_byte, volume);
    // The sound player's global volume is read once, here, so a later change to it reaches the
    // jingle at the next call. A global volume of 256 and a volume of 127 give 32512, which fits
    // the s16.
    const int32_t global = call<int32_t>(sndp_get_global_volume, rdram, ctx);
    call(alCSPSetVol, rdram, ctx, jingle_player_of(rdram), static_cast<int16_t>(mips::mul32(global, volume)));
}

RECOMP_FUNC void music_jingle_pan_set(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("music_jingle_pan_set", game::vram::music_jingle_pan_set);
    const auto pan = arg<uint8_t>(ctx, 0);
    // Pan is set per channel, so the one value goes to all 16 to move the whole jingle.
    for (uint8_t c = 0; c < channels; ++c) {
        call(alCSPSetChlPan, rdram, ctx, jingle_player_of(rdram), c, pan);
    }
}
