// The application's audio output: the game's 16-bit stereo buffers become 32-bit
// float stereo at the device's rate, scaled by the main volume, and are queued on an
// SDL audio device that pulls them on its own thread. When the queue grows long,
// frames are dropped to pull the latency back.
//
// Thread contract: reset_audio runs on the main thread before the game starts; every
// other call runs on the game's audio thread (a console thread). The device's queue
// is drained by SDL's thread and its length read without a lock.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zorv::runtime {

// Where the converted samples go: the SDL device, or a recording stand-in.
class AudioOutput {
public:
    virtual ~AudioOutput() = default;
    virtual void queue(const void* data, uint32_t bytes) = 0;
    // Bytes queued and not yet played.
    virtual uint32_t queued_bytes() const = 0;
};

// Opens the default output device (rate Hz, 32-bit float, 2 channels, 256 frames, no
// callback) and starts it. On failure shows why and returns false. The SDL audio
// subsystem must be initialised.
[[nodiscard]] bool reset_audio(unsigned rate);
// Initialises the SDL audio subsystem, then reset_audio(rate).
[[nodiscard]] bool open_audio_output(unsigned rate);
// Sends the output to output at rate Hz instead of the device (output must outlive
// its use; null goes back to the device).
void use_audio_output(AudioOutput* output, unsigned rate);

// The game's rate; rebuilds the converter.
void set_frequency(uint32_t freq);
void update_audio_converter();
// count 16-bit samples (an even number), right sample first in each host-order word.
void queue_samples(int16_t* samples, size_t count);
// Stereo frames still queued, counted at the game's rate, less one video frame's.
size_t get_frames_remaining();

// The main volume (0 to 100), read once per buffer. Until set: 100.
void set_main_volume_source(int (*source)());
// Output frames that four input frames become at the current rates.
uint32_t get_discarded_output_frames();

} // namespace zorv::runtime
