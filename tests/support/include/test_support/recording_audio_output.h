// A recording stand-in for the application's audio device: what would have been
// queued for playing, call by call and as one stream, and a queue length the test
// sets. Install it with zorv::runtime::use_audio_output.
//
// Threads: queue() runs on the game's audio thread; a test reads the stream through
// `recorded()` from any thread, and the other members once nothing queues any more.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "zorv/runtime/audio.h"

namespace test_support {

class RecordingAudioOutput final : public zorv::runtime::AudioOutput {
public:
    void queue(const void* data, uint32_t bytes) override {
        const auto* f = static_cast<const float*>(data);
        std::lock_guard lock(mutex_);
        calls.push_back(bytes);
        samples.assign(f, f + bytes / sizeof(float));
        stream_.insert(stream_.end(), samples.begin(), samples.end());
    }
    uint32_t queued_bytes() const override { return queued; }

    // Every sample queued so far, interleaved left then right.
    std::vector<float> recorded() const {
        std::lock_guard lock(mutex_);
        return stream_;
    }

    std::vector<uint32_t> calls;
    std::vector<float> samples; // of the last call
    uint32_t queued = 0;

private:
    mutable std::mutex mutex_;
    std::vector<float> stream_;
};

} // namespace test_support
