// The game's audio at its busiest: every sound of a large sound-effect bank started in
// one game frame, and the music and the jingle each starting notes on all sixteen
// channels at once, under the largest voice limits the game sets. The handlers' voice
// starts, with the steals that more wanted voices than the synthesizer's 40 cause, ask
// far more of its 96 parameter updates than the pool holds. Nothing may crash, the loss
// is counted, and once everything has stopped every physical voice and every update
// is back where it came from.
//
// And a race at its busiest: four players' engines and the level's positioned sounds
// changed every game frame, at two game frames to an audio frame. Every sound must
// end up with the values it was sent last.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "game_audio_fixture.h"
#include "recompiled_funcs/audio_frame.h"

namespace game_audio_test {
namespace {

constexpr uint32_t stress_sounds = 64; // more than the sound player's 32 states
constexpr uint8_t channels = 16, keys_per_channel = 2;
constexpr uint32_t note_ticks = 960;
constexpr int32_t synth_voices = 40, synth_updates = 96;

// A looped raw wave, a held envelope and a sound on every key.
struct Wave {
    uint32_t wave, env;
};
Wave looped_wave(test_support::audio::BankFileBuilder& b) {
    return {b.wave_table(0, 256, rec::wave_table::type_raw16, b.raw_loop(0, 128, 0xFFFFFFFF), 0),
            b.envelope(1000, -1, 20000, 127, 127)};
}

test_support::audio::AudioSections stress_sections() {
    using namespace test_support::audio;
    AudioSections s;
    {
        // One instrument for each channel.
        BankFileBuilder b(1);
        const Wave w = looped_wave(b);
        const uint32_t sound = b.sound(w.env, b.key_map(0, 127, 0, 127, 60, 0), w.wave);
        b.bank(0, 0, std::vector<uint32_t>(channels, b.instrument({sound})));
        s.music_bank = b.bytes();
        s.music_samples = Bytes(256, 0x20);
    }
    {
        BankFileBuilder b(1);
        const Wave w = looped_wave(b);
        std::vector<uint32_t> sounds;
        for (uint32_t i = 0; i < stress_sounds; ++i) {
            sounds.push_back(b.sound(w.env, b.key_map(0, 0, 0, 0x03, 60, static_cast<int8_t>(i % 20)), w.wave,
                                     static_cast<uint8_t>(i * 2 % 128)));
        }
        b.bank(0, 0, {b.instrument(sounds)});
        s.sound_bank = b.bytes();
        s.sound_samples = Bytes(256, 0x20);
    }
    // Sequence 1 (music) and 2 (jingle): every channel's notes at tick 0.
    TrackBuilder t;
    for (uint8_t c = 0; c < channels; ++c) {
        for (uint8_t k = 0; k < keys_per_channel; ++k) {
            t.note(0, c, static_cast<uint8_t>(48 + 12 * k + c), 100, note_ticks);
        }
    }
    const Bytes busy = compressed_sequence({t.end(note_ticks)}, 96);
    s.sequence_file = sequence_file({busy, busy, busy});
    for (int i = 0; i < 3; ++i) {
        append(s.music_table, music_table_entry(127, 0, 0));
    }
    append(s.sound_table, sound_table_entry(0, 127, 100, 1));
    s.reverb = reverb_parameter_block(2000, {{0, 800, 9830, -9830, 0x2000, 0, 0, 0}});
    return s;
}

class AudioStressTest : public GameAudioTest {
protected:
    AudioStressTest() : GameAudioTest(stress_sections()) {}

    uint32_t synth() const { return u32(data::audio_globals); }
    int32_t listed(uint32_t head) const {
        int32_t n = 0;
        for (uint32_t v = u32(synth() + head); v != 0; v = u32(v)) {
            ++n;
        }
        return n;
    }
    int32_t free_updates() const {
        int32_t n = 0;
        for (uint32_t u = u32(synth() + rec::synthesizer::free_updates); u != 0; u = u32(u)) {
            ++n;
        }
        return n;
    }
};

TEST_F(AudioStressTest, EveryVoiceAtOnceRunsOutOfUpdatesSoundlyAndLosesNoVoice) {
    namespace syn = rec::synthesizer;
    ASSERT_EQ(listed(syn::free_voices), synth_voices);
    ASSERT_EQ(free_updates(), synth_updates);
    call(sndp_set_active_sound_limit, 16);
    call(music_voicelimit_set, uint8_t{27});
    call(music_jingle_voicelimit_set, uint8_t{16});
    const uint64_t dropped = game::audio::dropped_param_updates();

    testing::internal::CaptureStderr();
    call(music_play, uint8_t{1});
    call(music_jingle_play, uint8_t{2});
    const uint32_t bank = u32(u32(data::sound_bank_file) + rec::bank_file::banks);
    for (uint32_t i = 1; i <= stress_sounds; ++i) {
        call(sndp_play, bank, static_cast<int16_t>(i), 0u);
    }
    int32_t busiest = 0;
    for (int f = 0; f < 30; ++f) {
        call(sound_update_queue, uint8_t{1});
        frame();
        EXPECT_GT(s32(frame_count_word), 0) << f;
        busiest = std::max(busiest, listed(syn::busy_voices));
    }
    EXPECT_EQ(busiest, synth_voices);
    EXPECT_GT(game::audio::dropped_param_updates(), dropped) << "the pool never ran out";

    call(sndp_stop_all);
    call(music_stop);
    call(music_jingle_stop);
    for (int f = 0; f < 60; ++f) {
        call(sound_update_queue, uint8_t{1});
        frame();
    }
    const std::string report = testing::internal::GetCapturedStderr();
    EXPECT_NE(report.find("update pool is exhausted"), std::string::npos) << report;
    // At most one line a second: 90 frames of 736 samples are three seconds.
    EXPECT_LE(std::count(report.begin(), report.end(), '\n'), 4) << report;

    EXPECT_EQ(listed(syn::busy_voices), 0);
    EXPECT_EQ(listed(syn::done_voices), 0);
    EXPECT_EQ(listed(syn::free_voices), synth_voices);
    EXPECT_EQ(free_updates(), synth_updates);
    EXPECT_EQ(s16(data::sound_voice_count), 0);
}

// A race's sounds: 1, the engines' hum, and 2, a level's ambient sound, both looped.
test_support::audio::AudioSections race_sections() {
    using namespace test_support::audio;
    AudioSections s = stress_sections();
    BankFileBuilder b(1);
    const Wave w = looped_wave(b);
    const uint32_t plain = b.key_map(0, 0, 0, 0, 60, 0);
    b.bank(0, 0, {b.instrument({b.sound(w.env, plain, w.wave), b.sound(w.env, plain, w.wave, 64, 127)})});
    s.sound_bank = b.bytes();
    return s;
}

class AudioRaceLoadTest : public GameAudioTest {
protected:
    AudioRaceLoadTest() : GameAudioTest(race_sections()) {}
};

TEST_F(AudioRaceLoadTest, EverySoundOfABusyRaceKeepsTheValuesItWasSentLast) {
    namespace st = rec::sound_state;
    namespace pv = rec::physical_voice;
    namespace env = rec::envelope_mixer;
    using Ev = rec::SoundEventType;
    constexpr uint16_t engine = 1, ambient = 2;
    constexpr uint32_t engines = 8, points = 8, sounds = engines + points;
    constexpr uint32_t handles = 0x80700000;
    constexpr int game_frames_per_audio_frame = 2, audio_frames = 30;
    // Four views: the game's highest active-sound limit, every sound holding a voice.
    call(sndp_set_active_sound_limit, 16);
    for (uint32_t k = 0; k < sounds; ++k) {
        call(sound_play_direct, k < engines ? engine : ambient, handles + 4 * k);
    }
    frame(3);
    for (uint32_t k = 0; k < sounds; ++k) {
        ASSERT_EQ(recomp::read_u8(rdram(), u32(handles + 4 * k) + st::state), st::playing) << k;
    }

    // What the game sends sound k at game frame g: the engines' pitch and volume rising
    // with the speed, every pan and echo moving with the cars.
    struct Values {
        int16_t volume;
        float pitch;
        uint8_t pan, fx_mix;
    };
    const auto sent = [](uint32_t k, int g) {
        return Values{static_cast<int16_t>((40 + (g + 3 * static_cast<int>(k)) % 80) * 256),
                      0.8f + 0.01f * static_cast<float>((g + static_cast<int>(k)) % 60),
                      static_cast<uint8_t>((g * 3 + 7 * static_cast<int>(k)) % 128),
                      static_cast<uint8_t>((g + static_cast<int>(k)) % 16)};
    };
    const uint64_t dropped = game::audio::dropped_param_updates();
    int g = 0;
    for (int f = 0; f < audio_frames; ++f) {
        for (int i = 0; i < game_frames_per_audio_frame; ++i, ++g) {
            for (uint32_t k = 0; k < sounds; ++k) {
                const uint32_t h = u32(handles + 4 * k);
                const Values v = sent(k, g);
                call(sndp_set_param, h, static_cast<int16_t>(Ev::SndEvFxMix), uint32_t{v.fx_mix});
                call(sndp_set_param, h, static_cast<int16_t>(Ev::SndEvVolume),
                     static_cast<uint32_t>(static_cast<uint16_t>(v.volume)));
                call(sndp_set_param, h, static_cast<int16_t>(Ev::SndEvPitch), std::bit_cast<uint32_t>(v.pitch));
                call(sndp_set_priority, h, uint8_t{80});
                call(sndp_set_param, h, static_cast<int16_t>(Ev::SndEvPan), uint32_t{v.pan});
            }
        }
        call(sound_update_queue, uint8_t{game_frames_per_audio_frame});
        frame();
    }

    EXPECT_EQ(game::audio::dropped_param_updates(), dropped);
    for (uint32_t k = 0; k < sounds; ++k) {
        SCOPED_TRACE(k);
        const Values last = sent(k, g - 1);
        const uint32_t s = u32(handles + 4 * k);
        ASSERT_NE(s, 0u);
        EXPECT_EQ(s16(s + st::volume), last.volume);
        EXPECT_EQ(recomp::read_f32(rdram(), s + st::pitch_scale), last.pitch);
        EXPECT_EQ(recomp::read_u8(rdram(), s + st::pan), last.pan);
        EXPECT_EQ(recomp::read_u8(rdram(), s + st::fx_mix), last.fx_mix);
        // And the voice plays them: full sample, envelope, group and global volumes
        // leave the caller's volume less one, the pan is the caller's, the pitch the
        // caller's factor of the sound's own, the effect send eight times the mix.
        const uint32_t voice = u32(s + st::physical_voice);
        ASSERT_NE(voice, 0u);
        const uint32_t mixer = voice + pv::mixer;
        EXPECT_EQ(s16(mixer + env::volume), last.volume - 1);
        EXPECT_EQ(s16(mixer + env::pan), last.pan);
        EXPECT_NEAR(recomp::read_f32(rdram(), voice + pv::resampler + rec::resampler::ratio),
                    recomp::read_f32(rdram(), s + st::pitch) * last.pitch, 1.0 / 32768); // as the resampler keeps it
        const auto eqpower = [&](int32_t i) { return s16(data::eqpower_table + 2 * static_cast<uint32_t>(i)); };
        EXPECT_EQ(s16(mixer + env::dry_gain), eqpower(8 * last.fx_mix));
        EXPECT_EQ(s16(mixer + env::wet_gain), eqpower(127 - 8 * last.fx_mix));
    }
}

} // namespace
} // namespace game_audio_test
