#include <SDL2/SDL.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "test_support/recording_audio_output.h"
#include "zaduzudavov/error_handling.h"
#include "zorv/runtime/audio.h"

namespace {

using namespace zorv::runtime;

using RecordingOutput = test_support::RecordingAudioOutput;

int volume = 100;
int read_volume() { return volume; }

class AudioOutputTest : public ::testing::Test {
protected:
    AudioOutputTest() {
        volume = 100;
        set_main_volume_source(read_volume);
        use_audio_output(&output_, 48000);
        set_frequency(48000);
        std::vector<int16_t> silence(8, 0); // the carried tail becomes silence
        queue_samples(silence.data(), silence.size());
        output_.calls.clear();
    }
    ~AudioOutputTest() override {
        set_main_volume_source(nullptr);
        use_audio_output(nullptr, 48000);
    }
    // n frames as host-order words (right sample first): left = base + k, right = -(base + k).
    static std::vector<int16_t> frames(int n, int base) {
        std::vector<int16_t> s;
        for (int k = 0; k < n; ++k) {
            s.push_back(static_cast<int16_t>(-(base + k)));
            s.push_back(static_cast<int16_t>(base + k));
        }
        return s;
    }
    static float scaled(int sample) { return static_cast<float>(sample) / 65536.0f; }
    RecordingOutput output_;
};

TEST_F(AudioOutputTest, LeftThenRightWithTheTailOfThePreviousBufferCarriedOver) {
    std::vector<int16_t> first = frames(16, 100);
    queue_samples(first.data(), first.size());
    EXPECT_EQ(get_discarded_output_frames(), 4u);
    ASSERT_EQ(output_.calls, std::vector<uint32_t>{16 * 8}); // as many frames as came in
    // Two frames of the carried silence lead; the last two frames wait for the next call.
    EXPECT_EQ(output_.samples[0], 0.0f);
    EXPECT_EQ(output_.samples[3], 0.0f);
    EXPECT_EQ(output_.samples[4], scaled(100));  // left first
    EXPECT_EQ(output_.samples[5], scaled(-100)); // then right
    EXPECT_EQ(output_.samples[31], scaled(-113));
    std::vector<int16_t> second = frames(16, 200);
    queue_samples(second.data(), second.size());
    EXPECT_EQ(output_.samples[0], scaled(114));
    EXPECT_EQ(output_.samples[2], scaled(115));
    EXPECT_EQ(output_.samples[3], scaled(-115));
    EXPECT_EQ(output_.samples[4], scaled(200));
}

TEST_F(AudioOutputTest, MainVolumeScalesAndZeroGivesSilenceOfTheSameLength) {
    std::vector<int16_t> loud = frames(16, 0x4000);
    volume = 50;
    queue_samples(loud.data(), loud.size());
    EXPECT_EQ(output_.samples[4], 0.125f);
    volume = 0;
    queue_samples(loud.data(), loud.size());
    queue_samples(loud.data(), loud.size());
    ASSERT_EQ(output_.calls.size(), 3u);
    EXPECT_EQ(output_.calls[2], output_.calls[0]);
    for (const float sample : output_.samples) {
        ASSERT_EQ(sample, 0.0f);
    }
}

TEST_F(AudioOutputTest, FrequencyChangeResamplesToTheDeviceRate) {
    set_frequency(22050);
    EXPECT_EQ(get_discarded_output_frames(), 8u);
    std::vector<int16_t> tone = frames(441, 1000); // 20 ms
    queue_samples(tone.data(), tone.size());
    ASSERT_EQ(output_.calls.size(), 1u);
    // 20 ms at 48000 Hz is 960 frames; the resampler may round at either end.
    const double out_frames = output_.calls[0] / 8.0;
    EXPECT_NEAR(out_frames, 960.0, 8.0);
    EXPECT_EQ(output_.calls[0] % 8, 0u);
}

TEST_F(AudioOutputTest, LongQueuesDropWholeFrames) {
    struct Case {
        uint32_t queued_bytes;
        uint32_t keep_every; // 0: nothing queued at all
        uint32_t in_frames;
    };
    // At 48000 Hz, 100 ms is 4800 frames of 8 bytes. Counts of frames that the drop
    // does not divide must still leave whole frames, left before right.
    for (const Case c : {Case{38392, 1, 64}, Case{38400, 2, 64}, Case{76792, 2, 64}, Case{76800, 4, 64},
                         Case{38400, 2, 63}, Case{76800, 4, 63}, Case{76800, 4, 65}, Case{115200, 8, 71},
                         Case{76800, 4, 3}, Case{0xFFFFFFFF, 0, 64}}) {
        SCOPED_TRACE(testing::Message() << c.queued_bytes << " bytes queued, " << c.in_frames << " frames in");
        output_.queued = 0;
        std::vector<int16_t> flush(8, 0);
        queue_samples(flush.data(), flush.size());
        output_.calls.clear();
        output_.queued = c.queued_bytes;
        std::vector<int16_t> in = frames(static_cast<int>(c.in_frames), 1000);
        queue_samples(in.data(), in.size());
        ASSERT_EQ(output_.calls.size(), 1u);
        if (c.keep_every == 0) {
            EXPECT_EQ(output_.calls[0], 0u); // the shift stops at 63 bits
            continue;
        }
        EXPECT_EQ(output_.calls[0], c.in_frames / c.keep_every * 8);
        // Output frame n is frame n * keep_every of the undropped output, which leads
        // with two frames of the carried tail.
        for (uint32_t n = 0; n < output_.calls[0] / 8; ++n) {
            const int k = static_cast<int>(n * c.keep_every) - 2;
            ASSERT_EQ(output_.samples[2 * n], k < 0 ? 0.0f : scaled(1000 + k)) << n;
            ASSERT_EQ(output_.samples[2 * n + 1], k < 0 ? 0.0f : scaled(-(1000 + k))) << n;
        }
        // The next buffer, undropped, starts on a left sample.
        output_.queued = 0;
        std::vector<int16_t> next = frames(16, 2000);
        queue_samples(next.data(), next.size());
        const std::vector<float> stream = output_.recorded();
        ASSERT_EQ(stream.size() % 2, 0u);
        EXPECT_EQ(stream[stream.size() - 2], scaled(2013));
        EXPECT_EQ(stream[stream.size() - 1], scaled(-2013));
    }
}

TEST_F(AudioOutputTest, FramesRemainingAtTheGamesRate) {
    set_frequency(22050);
    struct Case {
        uint32_t queued_bytes;
        size_t frames;
    };
    // 367 frames make one video frame at 22050 Hz.
    for (const Case c : {Case{0, 0}, Case{6391, 0}, Case{96000, 5145}}) {
        SCOPED_TRACE(c.queued_bytes);
        output_.queued = c.queued_bytes;
        EXPECT_EQ(get_frames_remaining(), c.frames);
    }
}

// A rate the converter cannot take ends the process before anything divides by it.
TEST(AudioOutputDeathTest, AZeroRateIsFatal) {
    EXPECT_EXIT(set_frequency(0), testing::ExitedWithCode(1),
                "Error creating SDL audio converter: .+\nError creating SDL audio converter\n");
}

std::string last_box;
void record_box(const char* text) { last_box = text; }

TEST(AudioDevice, OpensOnTheDummyDriverAndSaysWhyWhenItCannot) {
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    zaduzudavov::error_handling::callbacks_t boxes;
    boxes.message_box = record_box;
    zaduzudavov::error_handling::set_callbacks(boxes);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(reset_audio(48000));
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(last_box.rfind("No audio device could be found. Please make sure an audio device is available.\n"
                             "Error opening audio device: ",
                             0),
              0u)
        << last_box;
    EXPECT_GT(last_box.size(), 107u); // SDL's reason follows
    ASSERT_TRUE(open_audio_output(48000));
    set_frequency(22050);
    EXPECT_EQ(get_discarded_output_frames(), 8u); // resampling to the device's rate
    std::vector<int16_t> samples(512, 0x100);
    queue_samples(samples.data(), samples.size());
    zaduzudavov::error_handling::set_callbacks({});
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

} // namespace
