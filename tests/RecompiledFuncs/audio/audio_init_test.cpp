// The audio start-up from the ROM's two audio sections: what it loads, counts and
// sizes, the synthesizer it configures and the audio thread it starts.
#include <algorithm>
#include <cstdint>

#include <gtest/gtest.h>

#include "game_audio_fixture.h"

namespace game_audio_test {
namespace {

using game_test::Call;
namespace sf = rec::sequence_file;

using AudioInitTest = GameAudioTest;

TEST_F(AudioInitTest, TablesAndFilesComeFromTheirSectionWords) {
    EXPECT_EQ(u32(data::sound_table_size), sections_.sound_table.size());
    EXPECT_EQ(u32(data::sound_table_count), 3u); // 37 bytes: a partial entry is not counted
    EXPECT_EQ(u32(data::music_table_size), sections_.music_table.size());
    EXPECT_EQ(u32(data::music_table_count), 7u); // 22 bytes
    for (const uint32_t word : {data::sound_bank_file, data::music_bank_file, data::sound_table, data::music_table,
                                data::sequence_file, data::sequence_lengths, data::music_sequence_buffer,
                                data::jingle_sequence_buffer, data::music_player, data::jingle_player}) {
        SCOPED_TRACE(testing::Message() << std::hex << word);
        EXPECT_NE(u32(word), 0u);
    }
    EXPECT_LE(u32(data::audio_heap + rec::audio_heap::top), data::audio_heap);
    // The tables hold the section's bytes.
    EXPECT_EQ(recomp::read_u16(rdram(),
                               u32(data::sound_table) + rec::sound_table_entry::size + rec::sound_table_entry::range),
              700);
    EXPECT_EQ(u8(u32(data::music_table) + 5 * rec::music_table_entry::size + rec::music_table_entry::reverb), 7);
    // The banks' samples are placed at the ROM position of the words after their data.
    const auto words = sections_.words();
    const uint32_t rom = call<uint32_t>(asset_rom_offset, rec::audio_table::data_section, 0u);
    const auto first_wave = [&](uint32_t file) {
        const uint32_t bank = u32(u32(file) + rec::bank_file::banks);
        const uint32_t sound = u32(u32(bank + rec::bank::instruments) + rec::instrument::sounds);
        return u32(u32(sound + rec::bank_sound::wave_table) + rec::wave_table::base);
    };
    EXPECT_EQ(first_wave(data::music_bank_file), rom + words[rec::audio_table::music_bank_end]);
    EXPECT_EQ(first_wave(data::sound_bank_file), rom + words[rec::audio_table::sound_bank_end]);
    const uint32_t file = u32(data::sequence_file);
    EXPECT_EQ(u32(file + sf::entries + sf::entry_offset),
              rom + words[rec::audio_table::sequence_file] + sf::header_size + sf::entry_size * sequence_count);
}

TEST_F(AudioInitTest, SequenceLengthsAreEvenAndTheBuffersHoldTheLongest) {
    const uint32_t file = u32(data::sequence_file);
    ASSERT_EQ(s16(file + sf::seq_count), static_cast<int16_t>(sequence_count));
    uint32_t longest = 0;
    for (uint32_t i = 0; i < sequence_count; ++i) {
        SCOPED_TRACE(i);
        const uint32_t stored = u32(file + sf::entries + sf::entry_size * i + sf::entry_len);
        const uint32_t even = u32(u32(data::sequence_lengths) + 4 * i);
        EXPECT_EQ(even, stored + (stored & 1));
        if (i == odd_sequence) {
            EXPECT_EQ(stored % 2, 1u);
        }
        longest = std::max(longest, even);
    }
    const uint32_t music = u32(data::music_sequence_buffer), jingle = u32(data::jingle_sequence_buffer);
    EXPECT_GE(std::max(music, jingle) - std::min(music, jingle), longest);
}

TEST_F(AudioInitTest, TheSynthesizerThePlayersAndTheAudioThread) {
    namespace sy = rec::synthesizer;
    const uint32_t synth = u32(data::audio_globals);
    ASSERT_EQ(synth, data::audio_manager_globals);
    EXPECT_EQ(s32(synth + sy::output_rate), 22050);
    EXPECT_EQ(s32(synth + sy::voice_count), 40);
    uint32_t updates = 0;
    for (uint32_t u = u32(synth + sy::free_updates); u != 0; u = u32(u + rec::param_update::next)) {
        ++updates;
    }
    EXPECT_EQ(updates, 96u);
    // Effect 6 with the ROM's custom reverb on the first bus, the game's type 2 on the second.
    const uint32_t buses = u32(synth + sy::aux_buses);
    const auto line = [&](uint32_t bus) {
        return s32(buses + sy::aux_bus_stride * bus + rec::filter_bus::effect + rec::reverb_effect::line_length);
    };
    EXPECT_EQ(line(0), 2000);
    EXPECT_EQ(line(1), 2480);

    namespace pl = rec::cseq_player;
    EXPECT_EQ(u8(music_player() + pl::voice_limit), 18);
    EXPECT_EQ(u8(jingle_player() + pl::voice_limit), 16);
    EXPECT_EQ(u8(music_player() + pl::fx_level), 127);
    EXPECT_EQ(s32(sound_player_record + rec::sound_player::sound_limit_max), 16);
    EXPECT_EQ(s32(sound_player_record + rec::sound_player::sound_limit), 10);
    frame();
    const uint32_t music_bank = u32(u32(data::music_bank_file) + rec::bank_file::banks);
    EXPECT_EQ(u32(music_player() + pl::bank), music_bank);
    EXPECT_EQ(u32(jingle_player() + pl::bank), music_bank);

    namespace am = rec::audio_manager;
    EXPECT_EQ(log_.named("os_create_thread"),
              (std::vector<Call>{
                  {"os_create_thread",
                   {data::audio_manager + am::thread, 4, game::vram::__amMain, 0, data::audio_thread_stack_top, 12}}}));
    EXPECT_EQ(log_.named("os_start_thread"),
              (std::vector<Call>{{"os_start_thread", {data::audio_manager + am::thread}}}));
    EXPECT_EQ(u32(data::audio_manager + am::scheduler), data::game_scheduler);
    EXPECT_EQ(u8(data::sound_volume_level), 0);
    EXPECT_EQ(s32(data::delayed_sound_count), 0);
    EXPECT_EQ(recomp::read_u16(rdram(), data::music_active), 0);
}

} // namespace
} // namespace game_audio_test
