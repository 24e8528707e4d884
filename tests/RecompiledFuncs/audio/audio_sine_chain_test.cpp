// A 441 Hz sine through the whole audio chain for ten seconds: the music player plays
// one held note of a looped sine sample, the synthesizer builds each frame's commands,
// the audio microcode renders them and the application's audio output takes the
// blocks, at the game's rate and at the device's. Wherever two blocks (chunks,
// frames, loop passes, output calls) join, the wave must go on as it was: no step
// between two samples may be much larger than the sine's own largest step.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "game_audio_fixture.h"
#include "test_support/audio_task.h"
#include "test_support/recording_audio_output.h"
#include "zorv/runtime/audio.h"

namespace game_audio_test {
namespace {

constexpr int32_t game_rate = 22050;
constexpr int32_t period = 50; // samples: 441 Hz at the game's rate
constexpr int32_t periods = 20;
constexpr int16_t amplitude = 12000;
constexpr int32_t frame_samples = 736;
constexpr int seconds = 10;
constexpr int lead_frames = 30; // the note's start and the reverb's first pass are skipped
constexpr test_support::audio::TaskPlace task_place{0x80680000, 0x80690000, frame_list};

test_support::audio::AudioSections sine_sections() {
    using namespace test_support::audio;
    AudioSections s;
    {
        BankFileBuilder b(1);
        const uint32_t loop = b.raw_loop(0, period * periods, 0xFFFFFFFF);
        const uint32_t wave = b.wave_table(0, 2 * period * periods, rec::wave_table::type_raw16, loop, 0);
        const uint32_t env = b.envelope(1000, -1, 1000, 127, 127);
        b.bank(0, 0, {b.instrument({b.sound(env, b.key_map(0, 127, 0, 127, 60, 0), wave)})});
        s.music_bank = s.sound_bank = b.bytes();
        for (int32_t i = 0; i < period * periods; ++i) {
            const auto v = static_cast<uint16_t>(std::lround(amplitude * std::sin(2.0 * M_PI * i / period)));
            s.music_samples.push_back(static_cast<uint8_t>(v >> 8));
            s.music_samples.push_back(static_cast<uint8_t>(v));
        }
        s.sound_samples = s.music_samples;
    }
    TrackBuilder t;
    constexpr uint32_t ticks = 96 * 2 * 2 * seconds; // twice the test, at 120 beats a minute
    t.tempo(0, 500000).note(0, 0, 60, 127, ticks);
    s.sequence_file = sequence_file({compressed_sequence({t.end(ticks)}, 96), compressed_sequence({t.end(ticks)}, 96)});
    append(s.music_table, music_table_entry(127, 0, 0));
    append(s.music_table, music_table_entry(127, 0, 0));
    append(s.sound_table, sound_table_entry(0, 127, 100, 1));
    s.reverb = reverb_parameter_block(2000, {{0, 800, 0, 0, 0, 0, 0, 0}});
    return s;
}

class AudioSineChainTest : public GameAudioTest {
protected:
    AudioSineChainTest() : GameAudioTest(sine_sections()) {
        image_.game_like_constants();
        image_.unit_pitch_lanes();
        zorv::runtime::set_main_volume_source(nullptr);
    }
    ~AudioSineChainTest() override { zorv::runtime::use_audio_output(nullptr, 48000); }

    // One frame through the chain, as the audio thread makes it: the DMA cache's
    // bookkeeping, the frame built and rendered, the block handed to the output.
    void render_frame() {
        call(sound_update_queue, uint8_t{1});
        call(__clearAudioDMA);
        frame();
        test_support::audio::write_task(rdram(), image_, task_place, 8 * static_cast<uint32_t>(s32(frame_count_word)));
        ASSERT_TRUE(test_support::audio::run_task(rdram(), task_place.task).ok);
        auto* samples = reinterpret_cast<int16_t*>(rdram() + recomp::rdram_offset(frame_output));
        zorv::runtime::queue_samples(samples, 2 * frame_samples);
    }

    // Ten seconds of the sine at the output's rate; the largest step between two
    // left samples over the sine's largest ideal step.
    double worst_step(int device_rate) {
        test_support::RecordingAudioOutput output;
        zorv::runtime::use_audio_output(&output, static_cast<unsigned>(device_rate));
        zorv::runtime::set_frequency(game_rate);
        call(music_play, uint8_t{1});
        const int frames = lead_frames + seconds * game_rate / frame_samples;
        size_t lead = 0;
        for (int f = 0; f < frames && !HasFatalFailure(); ++f) {
            render_frame();
            if (f == lead_frames - 1) {
                lead = output.recorded().size();
            }
        }
        const std::vector<float> recorded = output.recorded();
        std::vector<double> left;
        for (size_t i = lead; i + 1 < recorded.size(); i += 2) {
            left.push_back(recorded[i]);
        }
        EXPECT_GE(left.size(), static_cast<size_t>(seconds * device_rate * 99 / 100));
        double peak = 0.0, step = 0.0;
        size_t at = 0;
        for (size_t i = 0; i < left.size(); ++i) {
            peak = std::max(peak, std::abs(left[i]));
            if (i > 0 && std::abs(left[i] - left[i - 1]) > step) {
                step = std::abs(left[i] - left[i - 1]);
                at = i;
            }
        }
        EXPECT_GT(peak, 0.01) << "no sine";
        const double ideal = 2.0 * peak * std::sin(M_PI * game_rate / period / device_rate);
        RecordProperty("worst_step_at", std::to_string(at));
        return peak > 0.0 ? step / ideal : 0.0;
    }

    test_support::audio::MicrocodeImage image_;
};

TEST_F(AudioSineChainTest, NoStepAtAnyBlockJoinAtTheGamesRate) { EXPECT_LE(worst_step(game_rate), 1.5); }

TEST_F(AudioSineChainTest, NoStepAtAnyBlockJoinAtTheDevicesRate) { EXPECT_LE(worst_step(48000), 1.5); }

} // namespace
} // namespace game_audio_test
