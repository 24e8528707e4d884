// The game's audio as audio_init builds it from a synthetic ROM, for the tests of the
// sound interface, the music control and the start-up: the two audio sections (a
// music bank, a sound-effect bank of four sounds, a sequence file of seven sequences,
// the sound and music tables), the game data the library reads with chosen values,
// and the console OS calls faked (cartridge transfers are real). The audio thread's work is done by `frame`, which
// builds one audio frame on the calling thread, as the audio thread would.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "recomp/memory.h"
#include "recompiled_funcs.h"
#include "test_support/audio_data.h"
#include "test_support/audio_scene.h"
#include "test_support/call_log.h"
#include "test_support/game_rom.h"

namespace game_audio_test {

namespace rec = game::records;
namespace data = game::data;
using test_support::audio::Bytes;

// Sound ids of the table: 0 has no sound; 1 plays bank sound 1 (volume 100, pitch
// 150, priority 9, range 700); 2 plays bank sound 2 (volume 127, pitch 100); the
// table has room for one more entry than it has full entries (a partial one).
constexpr uint16_t silent_id = 0, sound_a = 1, sound_b = 2;
constexpr uint32_t bank_sounds = 4;
// Sequence ids with the music table's settings below; those of table tempo 0 set a
// tempo of their own, and 6 has an odd length.
struct MusicEntry {
    uint8_t volume, tempo, reverb;
};
constexpr MusicEntry music_entries[] = {{0, 0, 0},  {100, 150, 3}, {90, 0, 1}, {127, 120, 0},
                                        {80, 0, 0}, {110, 90, 7},  {127, 0, 0}};
constexpr uint32_t sequence_count = 7;
constexpr uint32_t odd_sequence = 6;

constexpr uint32_t sound_player_record = 0x80500000;
constexpr uint32_t frame_list = 0x80600000, frame_count_word = 0x8064F000, frame_output = 0x80640000;
constexpr float tempo_scale = 60'000'000.0f; // microseconds per minute

// A sequence that holds one long note on each of channels 0 and 1 and ends after
// `ticks`; with `own_tempo` it sets 500,000 microseconds per quarter note first.
inline Bytes held_notes(uint32_t ticks, bool own_tempo) {
    test_support::audio::TrackBuilder t;
    if (own_tempo) {
        t.tempo(0, 500000);
    }
    t.note(0, 0, 60, 100, ticks).note(0, 1, 62, 100, ticks);
    return test_support::audio::compressed_sequence({t.end(ticks)}, 96);
}

inline test_support::audio::AudioSections game_audio_sections() {
    using namespace test_support::audio;
    AudioSections s;
    {
        BankFileBuilder b(1);
        const uint32_t wave = b.wave_table(0, 256, rec::wave_table::type_raw16, b.raw_loop(0, 128, 0xFFFFFFFF), 0);
        const uint32_t env = b.envelope(1000, -1, 1000, 127, 127);
        const uint32_t sound = b.sound(env, b.key_map(0, 127, 0, 127, 60, 0), wave);
        b.bank(0, 0, {b.instrument({sound})});
        s.music_bank = b.bytes();
        s.music_samples = Bytes(256, 0);
    }
    {
        BankFileBuilder b(1);
        const uint32_t wave = b.wave_table(0, 256, rec::wave_table::type_raw16, 0, 0);
        const uint32_t looped = b.envelope(1000, -1, 1000, 127, 127);
        const uint32_t once = b.envelope(1000, 200000, 1000, 127, 0);
        std::vector<uint32_t> sounds;
        for (uint32_t i = 0; i < bank_sounds; ++i) {
            // Group 0 in key_min, no chain, no delay.
            sounds.push_back(b.sound(i % 2 == 0 ? once : looped, b.key_map(0, 0, 0, 0, 60, 0), wave));
        }
        b.bank(0, 0, {b.instrument(sounds)});
        s.sound_bank = b.bytes();
        s.sound_samples = Bytes(256, 0);
    }
    std::vector<Bytes> sequences;
    for (uint32_t i = 0; i < sequence_count; ++i) {
        sequences.push_back(held_notes(960 * (i + 1), music_entries[i].tempo == 0));
    }
    if (sequences[odd_sequence].size() % 2 == 0) {
        sequences[odd_sequence].push_back(0);
    }
    s.sequence_file = sequence_file(sequences);
    for (const MusicEntry& e : music_entries) {
        append(s.music_table, music_table_entry(e.volume, e.tempo, e.reverb));
    }
    s.music_table.push_back(0x55); // a partial entry
    append(s.sound_table, sound_table_entry(0, 127, 100, 1));
    append(s.sound_table, sound_table_entry(1, 100, 150, 9, 700));
    append(s.sound_table, sound_table_entry(2, 127, 100, 4, 300));
    append(s.sound_table, Bytes(7, 0x11)); // a partial entry
    s.reverb = reverb_parameter_block(2000, {{0, 800, 9830, -9830, 0x2000, 0, 0, 0}});
    return s;
}

class GameAudioTest : public game_test::FakeCallsTest {
protected:
    GameAudioTest() : GameAudioTest(game_audio_sections()) {}
    // The same over audio sections of the test's own.
    explicit GameAudioTest(test_support::audio::AudioSections sections) : sections_(std::move(sections)) {
        log_.actions["os_ai_set_frequency"] = [](uint8_t*, recomp_context* ctx) {
            ctx->r2 = recomp::arg<int32_t>(ctx, 0);
        };
        test_support::GameRomBuilder()
            .section(rec::audio_table::table_section, sections_.table())
            .section(rec::audio_table::data_section, sections_.data())
            .install();
        test_support::bring_up_assets(rdram(), ctx());
        test_support::audio::write_audio_game_data(rdram());
        set_s32(data::refresh_rate, 60);
        set_u32(data::sound_player, sound_player_record);
        set_s32(data::sound_global_volume, 256);
        recomp::write_f32(rdram(), data::music_tempo_scale, tempo_scale);
        recomp::write_f32(rdram(), data::jingle_tempo_scale, tempo_scale);
        recomp::write_f32(rdram(), data::music_fade_factor, 1.0f);
        set_s32(data::music_volume_setting, 256);
        set_s32(data::music_level, 256);
        recomp::write_u8(rdram(), data::music_enabled, 1);
        set_u32(data::audio_globals, 0);
        call(audio_init, data::game_scheduler);
    }

    // One audio frame of 736 samples, as the audio thread builds it.
    void frame(int n = 1) {
        for (int i = 0; i < n; ++i) {
            call(alAudioFrame, frame_list, frame_count_word, frame_output & 0x1FFFFFFF, 736);
        }
    }
    uint32_t music_player() const { return u32(data::music_player); }
    uint32_t jingle_player() const { return u32(data::jingle_player); }
    int32_t player_state(uint32_t player) const { return s32(player + rec::cseq_player::state); }
    // Frames until the player's state is `state` (at most 60); false if it never is.
    bool frames_until(uint32_t player, int32_t state) {
        for (int i = 0; i < 60 && player_state(player) != state; ++i) {
            frame();
        }
        return player_state(player) == state;
    }
    std::vector<test_support::audio::PendingEvent> sound_events() const {
        return test_support::audio::pending_events(rdram(), sound_player_record + rec::sound_player::events);
    }

    test_support::audio::AudioSections sections_;
};

} // namespace game_audio_test
