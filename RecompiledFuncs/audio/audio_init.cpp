// The game's audio start-up: the audio heap, the two bank files, the sound and music
// tables and the sequence file from the ROM's audio sections, the synthesizer and the
// audio manager, the music, jingle and sound-effect players, and the audio thread.
//
// Threads: runs once on the game's main thread after the video and scheduler set-up.
// The audio thread starts before the start-up volumes are applied, so its first
// frames may already run.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>

#include "audio_rom_data.h"
#include "recomp/abi.h"
#include "recomp/memory.h"
#include "recompiled_funcs.h"

using recomp::call;
using recomp::read_s16;
using recomp::read_u32;
using recomp::write_s16;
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
std::string hex(uint32_t v) {
    char text[16];
    std::snprintf(text, sizeof(text), "0x%X", v);
    return text;
}

// A bank file from `start` to `end` of the audio section, its samples from `end` on;
// 0 when it is refused (its sounds are silent).
uint32_t load_bank_file(uint8_t* rdram, recomp_context* ctx, const char* what, uint32_t start, uint32_t end,
                        bool needs_instrument) {
    const uint32_t buffer = game::audio::load_audio_range(rdram, ctx, what, start, end);
    if (buffer == 0) {
        return 0;
    }
    if (const std::string fault = game::audio::bank_file_fault(rdram, buffer, end - start, needs_instrument);
        !fault.empty()) {
        game::audio::report_refused(what, fault);
        call(mempool_free, rdram, ctx, buffer);
        return 0;
    }
    call(alBnkfNew, rdram, ctx, buffer, rom_of(rdram, ctx, end));
    return buffer;
}

// A table from `start` to `end` into the pool; stores its address and size, and gives
// the size. A refused table is stored as 0 of 0 bytes.
uint32_t load_table(uint8_t* rdram, recomp_context* ctx, const char* what, uint32_t start, uint32_t end, uint32_t at,
                    uint32_t size_at) {
    const uint32_t buffer = game::audio::load_audio_range(rdram, ctx, what, start, end);
    const uint32_t size = buffer != 0 ? end - start : 0;
    write_u32(rdram, size_at, size);
    write_u32(rdram, at, buffer);
    return size;
}

} // namespace

void game::audio::report_refused(const char* what, const std::string& reason) {
    std::fprintf(stderr, "Audio: %s refused: %s\n", what, reason.c_str());
}

uint32_t game::audio::load_audio_range(uint8_t* rdram, recomp_context* ctx, const char* what, uint32_t start,
                                       uint32_t end) {
    if (end < start) {
        report_refused(what, "its range " + hex(start) + ".." + hex(end) + " runs backwards");
        return 0;
    }
    const uint32_t size = end - start;
    const uint32_t buffer = pool_alloc(rdram, ctx, size);
    if (buffer == 0) {
        report_refused(what, "no room for its " + hex(size) + " bytes");
        return 0;
    }
    if (call<uint32_t>(asset_load, rdram, ctx, section, buffer, start, static_cast<int32_t>(size)) != size) {
        report_refused(what, "the audio section cannot give its " + hex(size) + " bytes from " + hex(start));
        call(mempool_free, rdram, ctx, buffer);
        return 0;
    }
    return buffer;
}

// (scheduler record): every audio record of the game, and the audio thread started.
RECOMP_FUNC void audio_init(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("audio_init", game::vram::audio_init);
    const auto scheduler = recomp::arg<uint32_t>(ctx, 0);
    call(alHeapInit, rdram, ctx, data::audio_heap, data::audio_heap_block, data::audio_heap_length);
    const uint32_t table = call<uint32_t>(asset_table_load, rdram, ctx, t38::table_section);
    const auto word = [&](uint32_t i) { return read_u32(rdram, table + 4 * i); };

    // The sequence file: its header read into four bytes of the heap (which stay
    // taken), then the header and entries into the pool. Refused, the header's bytes
    // stand for a file of no sequences, and no music plays.
    namespace sf = rec::sequence_file;
    const uint32_t header = call<uint32_t>(alHeapDBAlloc, rdram, ctx, 0u, 0, data::audio_heap, 1, sf::header_size);
    uint32_t file = 0;
    if (table == 0) {
        game::audio::report_refused("audio table", "section 38 did not load, so the game has no sound");
        for (const uint32_t at :
             {data::sound_bank_file, data::sound_table, data::sound_table_size, data::sound_table_count,
              data::music_table, data::music_table_size, data::music_table_count, data::music_bank_file}) {
            write_u32(rdram, at, 0);
        }
    } else {
        write_u32(rdram, data::sound_bank_file,
                  load_bank_file(rdram, ctx, "sound bank file", word(t38::sound_bank_start), word(t38::sound_bank_end),
                                 true));
        const uint32_t sounds = load_table(rdram, ctx, "sound table", word(t38::sound_table),
                                           word(t38::sound_table + 1), data::sound_table, data::sound_table_size);
        write_u32(rdram, data::sound_table_count, sounds / rec::sound_table_entry::size);
        const uint32_t music = load_table(rdram, ctx, "music table", word(t38::music_table), word(t38::music_table + 1),
                                          data::music_table, data::music_table_size);
        write_u32(rdram, data::music_table_count, music / rec::music_table_entry::size);
        write_u32(rdram, data::music_bank_file,
                  load_bank_file(rdram, ctx, "music bank file", 0, word(t38::music_bank_end), false));

        const uint32_t start = word(t38::sequence_file);
        const bool read = call<int32_t>(asset_load, rdram, ctx, section, header, start,
                                        static_cast<int32_t>(sf::header_size)) == static_cast<int32_t>(sf::header_size);
        const int16_t count = read ? read_s16(rdram, header + sf::seq_count) : int16_t{-1};
        if (count < 0) {
            game::audio::report_refused("sequence file", read ? "its sequence count is negative"
                                                              : "the audio section cannot give its header");
        } else {
            const uint32_t bytes = static_cast<uint32_t>(count) * sf::entry_size + sf::header_size;
            file = game::audio::load_audio_range(rdram, ctx, "sequence file", start, start + bytes);
        }
        if (file != 0) {
            call(alSeqFileNew, rdram, ctx, file, rom_of(rdram, ctx, start));
        }
    }
    if (file == 0) {
        write_s16(rdram, header + sf::seq_count, 0);
        file = header;
    }
    write_u32(rdram, data::sequence_file, file);
    // After the file has loaded, no music plays when its buffers do not fit the pool.
    const auto refuse_sequences = [&](const std::string& reason) {
        game::audio::report_refused("sequence file", reason);
        write_s16(rdram, file + sf::seq_count, 0);
    };

    const int16_t sequences = read_s16(rdram, file + sf::seq_count);
    const uint32_t lengths = pool_alloc(rdram, ctx, static_cast<uint32_t>(sequences) * 4);
    write_u32(rdram, data::sequence_lengths, lengths);
    if (lengths == 0 && sequences > 0) {
        refuse_sequences("no room for the lengths of its " + std::to_string(sequences) + " sequences");
    }
    uint32_t longest = 0;
    for (int32_t i = 0; i < read_s16(rdram, file + sf::seq_count); ++i) {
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
    const uint32_t music_buffer = pool_alloc(rdram, ctx, longest), jingle_buffer = pool_alloc(rdram, ctx, longest);
    write_u32(rdram, data::music_sequence_buffer, music_buffer);
    write_u32(rdram, data::jingle_sequence_buffer, jingle_buffer);
    if ((music_buffer == 0 || jingle_buffer == 0) && read_s16(rdram, file + sf::seq_count) > 0) {
        refuse_sequences("no room for two buffers of its longest sequence, " + hex(longest) + " bytes");
    }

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
