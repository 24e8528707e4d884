#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "test_support/rdram_fixture.h"
#include "zaduzudavov/ultra.h"

namespace audio_test {

namespace {

using namespace zaduzudavov;

struct Queued {
    const int16_t* samples;
    size_t count;
};
std::vector<Queued> queued;
std::vector<uint32_t> frequencies;
size_t frames_remaining = 0;

void record_samples(int16_t* samples, size_t count) { queued.push_back({samples, count}); }
void record_frequency(uint32_t frequency) { frequencies.push_back(frequency); }
size_t report_frames() { return frames_remaining; }

class AudioInterface : public ::testing::Test {
protected:
    AudioInterface() {
        queued.clear();
        frequencies.clear();
        reset_audio_state();
        audio_callbacks_t audio;
        audio.queue_samples = record_samples;
        audio.set_frequency = record_frequency;
        audio.get_frames_remaining = report_frames;
        set_callbacks({}, {}, audio, {}, {}, {}, {}, {});
    }
    ~AudioInterface() override {
        set_callbacks({}, {}, {}, {}, {}, {}, {}, {});
        reset_audio_state();
    }
    uint8_t* rdram() const { return memory_.get(); }
    test_support::Rdram memory_;
};

TEST_F(AudioInterface, BuffersAreCheckedBeforeTheyAreQueued) {
    struct Case {
        PTR address;
        uint32_t bytes;
        bool accepted;
        const uint8_t* host; // where the samples are read; null: nothing queued
    };
    const Case cases[] = {
        {0xA0100000, 1000, true, rdram() + 0x100000}, // uncached: read through the cached segment
        {0x80100000, 1000, true, rdram() + 0x100000},
        {0x807FFF00, 0x100, true, rdram() + 0x7FFF00}, // ends exactly at the end of the 8 MiB
        {0x80100000, 0, true, nullptr},
        {0x80100000, 2, true, rdram() + 0x100000},
        {0x80800000, 0, true, nullptr}, // nothing to read
        {0x80100000, 1001, false, nullptr},
        {0x807FFF00, 0x102, false, nullptr}, // crosses 0x80800000
        {0x80800000, 2, false, nullptr},
        {0x80000000, 0xFFFFFFFE, false, nullptr}, // a length that would wrap an end address
        // The mapped segments have no fixed place in console memory; their physical
        // part is in range, but the buffer is not read from there.
        {0x00100000, 1000, false, nullptr},
        {0x20100000, 2, false, nullptr},
        {0xC0100000, 1000, false, nullptr},
        {0xE0000000, 2, false, nullptr},
        {0x00100000, 0, true, nullptr}, // nothing to read
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.address << " " << c.bytes);
        queued.clear();
        testing::internal::CaptureStderr();
        EXPECT_EQ(set_next_audio_buffer(rdram(), c.address, c.bytes), c.accepted);
        const std::string err = testing::internal::GetCapturedStderr();
        if (c.host != nullptr) {
            ASSERT_EQ(queued.size(), 1u);
            EXPECT_EQ(reinterpret_cast<const uint8_t*>(queued[0].samples), c.host);
            EXPECT_EQ(queued[0].count, c.bytes / 2);
        } else {
            EXPECT_TRUE(queued.empty());
        }
        EXPECT_EQ(err.empty(), c.accepted) << err;
    }
}

TEST_F(AudioInterface, OnlyTheFirstEightRefusalsAreReported) {
    testing::internal::CaptureStderr();
    for (int i = 0; i < 10; ++i) {
        EXPECT_FALSE(set_next_audio_buffer(rdram(), 0xA07FFFFE, 4));
    }
    const std::string err = testing::internal::GetCapturedStderr();
    std::string expected;
    for (int i = 0; i < 8; ++i) {
        expected += "[Audio] Ignoring invalid AI DMA: address=0x807FFFFE, bytes=4\n";
    }
    EXPECT_EQ(err, expected);
}

TEST_F(AudioInterface, FrequencyAndRemainingBytes) {
    init_audio();
    EXPECT_EQ(frequencies, std::vector<uint32_t>{48000});
    set_audio_frequency(22050);
    EXPECT_EQ(get_audio_frequency(), 22050u);
    struct Case {
        size_t frames;
        uint32_t bytes;
    };
    // Half a video frame at 22050 Hz is 367 bytes.
    for (const Case c : {Case{0, 0}, Case{91, 0}, Case{92, 1}, Case{1000, 3633}}) {
        SCOPED_TRACE(c.frames);
        frames_remaining = c.frames;
        EXPECT_EQ(get_remaining_audio_bytes(), c.bytes);
    }
    set_callbacks({}, {}, {}, {}, {}, {}, {}, {});
    EXPECT_EQ(get_remaining_audio_bytes(), 0u); // 100 without the slot, less 367
}

} // namespace

} // namespace audio_test
