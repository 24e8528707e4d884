// The game's audio start-up: the audio heap, the two bank files, the sound and music
// tables and the sequence file from the ROM's audio sections, the synthesizer and the
// audio manager, the music, jingle and sound-effect players, and the audio thread.
//
// Threads: runs once on the game's main thread after the video and scheduler set-up.
// The audio thread starts before the start-up volumes are applied, so its first
// frames may already run.
#include <algorithm>
#include <cstdint>

#include "recomp/abi.h"
#include "recomp/memory.h"
#include "recompiled_funcs.h"

using recomp::call;
using recomp::read_s16;
using recomp::read_u32;
using recomp::write_s32;
using recomp::write_u16;
using recomp::write_u32;
using recomp::write_u8;

namespace data = game::data;
namespace rec = game::records;
namespace t38 = game::records::audio_table;

namespace {

constexpr uint32_t pool_colour = 0x00FFFFFF;
constexpr int32_t audio_thread_priority = 12;
constexpr int32_t section = t38::data_section;

uint32_t pool_alloc(uint8_t* rdram, recomp_context* ctx, uint32_t bytes) {
    return call<uint32_t>(mempool_alloc_safe, rdram, ctx, static_cast<int32_t>(bytes), pool_colour);
}
uint32_t rom_of(uint8_t* rdram, recomp_context* ctx, uint32_t offset) {
    return call<uint32_t>(asset_rom_offset, rdram, ctx, section, offset);
}

// A bank file from `start` to `end` of the audio section, its samples from `end` on.
uint32_t load_bank_file(uint8_t* rdram, recomp_context* ctx, uint32_t start, uint32_t end) {
    const uint32_t size = end - start;
    const uint32_t buffer = pool_alloc(rdram, ctx, size);
    call(asset_load, rdram, ctx, section, buffer, start, static_cast<int32_t>(size));
    call(alBnkfNew, rdram, ctx, buffer, rom_of(rdram, ctx, end));
    return buffer;
}

// A table from `start` to `end` into the pool; stores its address and size, and gives
// the size.
uint32_t load_table(uint8_t* rdram, recomp_context* ctx, uint32_t start, uint32_t end, uint32_t at, uint32_t size_at) {
    const uint32_t size = end - start;
    write_u32(rdram, size_at, size);
    const uint32_t buffer = pool_alloc(rdram, ctx, size);
    write_u32(rdram, at, buffer);
    call(asset_load, rdram, ctx, section, buffer, start, static_cast<int32_t>(size));
    return size;
}

} // namespace

// (scheduler record): every audio record of the game, and the audio thread started.
RECOMP_FUNC void audio_init(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("audio_init", game::vram::audio_init);
    const auto scheduler = recomp::arg<uint32_t>(ctx, 0);
    call(alHeapInit, rdram, ctx, data::audio_heap, data::audio_heap_block, data::audio_heap_length);
    const uint32_t table = call<uint32_t>(asset_table_load, rdram, ctx, t38::table_section);
    const auto word = [&](uint32_t i) { return read_u32(rdram, table + 4 * i); };

    write_u32(rdram, data::sound_bank_file,
              load_bank_file(rdram, ctx, word(t38::sound_bank_start), word(t38::sound_bank_end)));
    const uint32_t sounds = load_table(rdram, ctx, word(t38::sound_table), word(t38::sound_table + 1),
                                       data::sound_table, data::sound_table_size);
    write_u32(rdram, data::sound_table_count, sounds / rec::sound_table_entry::size);
    const uint32_t music = load_table(rdram, ctx, word(t38::music_table), word(t38::music_table + 1), data::music_table,
                                      data::music_table_size);
    write_u32(rdram, data::music_table_count, music / rec::music_table_entry::size);
    write_u32(rdram, data::music_bank_file, load_bank_file(rdram, ctx, 0, word(t38::music_bank_end)));

    // The sequence file: its header read into four bytes of the heap (which stay
    // taken), then the header and entries into the pool.
    namespace sf = rec::sequence_file;
    const uint32_t header = call<uint32_t>(alHeapDBAlloc, rdram, ctx, 0u, 0, data::audio_heap, 1, sf::header_size);
    call(asset_load, rdram, ctx, section, header, word(t38::sequence_file), static_cast<int32_t>(sf::header_size));
    const int16_t count = read_s16(rdram, header + sf::seq_count);
    const int32_t file_bytes = count * static_cast<int32_t>(sf::entry_size) + static_cast<int32_t>(sf::header_size);
    const uint32_t file = pool_alloc(rdram, ctx, static_cast<uint32_t>(file_bytes));
    write_u32(rdram, data::sequence_file, file);
    call(asset_load, rdram, ctx, section, file, word(t38::sequence_file), file_bytes);
    call(alSeqFileNew, rdram, ctx, file, rom_of(rdram, ctx, word(t38::sequence_file)));

    const int16_t sequences = read_s16(rdram, file + sf::seq_count);
    const uint32_t lengths = pool_alloc(rdram, ctx, static_cast<uint32_t>(sequences) * 4);
    write_u32(rdram, data::sequence_lengths, lengths);
    uint32_t longest = 0;
    for (int32_t i = 0; i < sequences; ++i) {
        uint32_t length =
            read_u32(rdram, file + sf::entries + sf::entry_size * static_cast<uint32_t>(i) + sf::entry_len);
        length += length & 1;
        write_u32(rdram, lengths + 4 * static_cast<uint32_t>(i), length);
        longest = std::max(longest, length);
    }

    {
        namespace cfg = rec::synth_config;
        const recomp::StackFrame frame(ctx, cfg::size);
        const uint32_t config = frame.address();
        write_s32(rdram, config + 0x00, 40);
        write_s32(rdram, config + cfg::voice_count, 40);
        write_s32(rdram, config + cfg::update_count, 96);
        write_u32(rdram, config + cfg::dma_maker, 0);
        write_u32(rdram, config + cfg::heap, data::audio_heap);
        write_s32(rdram, config + cfg::output_rate, 0);
        write_u8(rdram, config + cfg::effect_type, 6);
        write_u8(rdram, config + cfg::effect_type + 1, 2);
        call(amCreateAudioMgr, rdram, ctx, config, audio_thread_priority, scheduler);
    }

    const uint32_t music_player = call<uint32_t>(sound_seqplayer_init, rdram, ctx, 24, 120);
    write_u32(rdram, data::music_player, music_player);
    call(set_voice_limit, rdram, ctx, music_player, uint8_t{18});
    write_u32(rdram, data::jingle_player, call<uint32_t>(sound_seqplayer_init, rdram, ctx, 16, 50));
    write_u32(rdram, data::music_sequence_buffer, pool_alloc(rdram, ctx, longest));
    write_u32(rdram, data::jingle_sequence_buffer, pool_alloc(rdram, ctx, longest));

    {
        namespace pc = rec::sound_player_config;
        const recomp::StackFrame frame(ctx, pc::size);
        const uint32_t config = frame.address();
        write_s32(rdram, config + pc::max_sounds, 32);
        write_s32(rdram, config + pc::max_events, 150);
        write_s32(rdram, config + pc::sound_limit, 16);
        write_u32(rdram, config + pc::heap, data::audio_heap);
        write_u16(rdram, config + pc::group_count, 1);
        call(sndp_init_player, rdram, ctx, config);
    }

    call(audioStartThread, rdram, ctx);
    call(sound_volume_change, rdram, ctx, 0);
    call(mempool_free, rdram, ctx, table);
    call(sndp_set_active_sound_limit, rdram, ctx, 10);

    write_s32(rdram, data::music_change_blocked, 0);
    write_u16(rdram, data::music_active, 0); // and the line jingle's byte after it
    write_s32(rdram, data::delayed_sound_count, 0);
    write_u8(rdram, data::sound_volume_reset_flag, 0);
    write_u8(rdram, data::sound_volume_level, 0);
}
