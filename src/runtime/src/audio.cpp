/*
 * Converts game sample buffers to the output's rate and queues them, thinning them when the queue
 * is long. queue_samples puts the last four stereo frames of the previous input ahead of the new
 * ones, converts the whole in place with SDL and cuts the surplus from both ends. The converter
 * and the cut depend on both rates, so set_frequency and use_audio_output each rebuild them. Apart
 * from the volume source, the shared state is plain data without a lock.
 */
#include "zorv/runtime/audio.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "zaduzudavov/error_handling.h"

namespace zorv::runtime {

namespace {

class SdlAudioOutput final : public AudioOutput {
public:
    // SDL copies the bytes, so the caller may reuse its buffer as soon as this returns.
    void queue(const void* data, uint32_t bytes) override { SDL_QueueAudio(device, data, bytes); }
    uint32_t queued_bytes() const override { return SDL_GetQueuedAudioSize(device); }
    SDL_AudioDeviceID device = 0;
};

SdlAudioOutput sdl_output;
AudioOutput* output = &sdl_output;
uint32_t sample_rate = 48000;
uint32_t output_sample_rate = 48000;
SDL_AudioCVT audio_convert{};
uint32_t discarded_output_frames = 0;
// The last four stereo input frames, as left/right floats already scaled by the volume; zeros
// before the first buffer.
std::array<float, 8> duplicated_sample_buffer{};
std::vector<float> sample_buffer;
std::atomic<int (*)()> main_volume_source{nullptr};

// Latency above this many microseconds halves the output once more for every step.
constexpr uint64_t drop_step_us = 100'000;
// The widest shift of a 64-bit length that is defined.
constexpr uint64_t max_drop_shift = 63;
// One stereo frame of 32-bit floats.
constexpr uint64_t frame_bytes = 2 * sizeof(float);

[[noreturn]] void fatal(const char* what) {
    std::fprintf(stderr, "%s: %s\n", what, SDL_GetError());
    std::fprintf(stderr, "%s\n", what);
    zaduzudavov::error_handling::quick_exit(__FILE__, __LINE__, what, 1);
}

int main_volume() {
    const auto source = main_volume_source.load();
    return source != nullptr ? source() : 100;
}

} // namespace

bool reset_audio(unsigned rate) {
    SDL_AudioSpec wanted{};
    wanted.freq = static_cast<int>(rate);
    wanted.format = AUDIO_F32SYS;
    wanted.channels = 2;
    wanted.samples = 256;
    wanted.callback = nullptr;
    SDL_AudioSpec obtained{};
    const SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0);
    if (device == 0) {
        const std::string text = std::string("No audio device could be found. Please make sure an audio device is "
                                             "available.\nError opening audio device: ") +
                                 SDL_GetError();
        zaduzudavov::error_handling::message_box(text.c_str());
        return false;
    }
    SDL_PauseAudioDevice(device, 0);
    sdl_output.device = device;
    use_audio_output(nullptr, rate);
    return true;
}

bool open_audio_output(unsigned rate) {
    SDL_InitSubSystem(SDL_INIT_AUDIO);
    return reset_audio(rate);
}

void use_audio_output(AudioOutput* replacement, unsigned rate) {
    output = replacement != nullptr ? replacement : &sdl_output;
    output_sample_rate = rate;
    update_audio_converter();
}

void set_frequency(uint32_t freq) {
    sample_rate = freq;
    update_audio_converter();
}

void update_audio_converter() {
    if (SDL_BuildAudioCVT(&audio_convert, AUDIO_F32SYS, 2, static_cast<int>(sample_rate), AUDIO_F32SYS, 2,
                          static_cast<int>(output_sample_rate)) < 0) {
        fatal("Error creating SDL audio converter");
    }
    // Integer division rounds down: 32000 to 48000 Hz gives 6 frames, 44100 to 48000 Hz gives 4
    // (from 4.35).
    discarded_output_frames = output_sample_rate * 4 / sample_rate;
}

void queue_samples(int16_t* samples, size_t count) {
    const size_t total = count + 8;
    // SDL converts in place and needs room for len_mult times the input, prefix included. The size
    // counts floats, and the buffer only grows.
    const size_t needed = std::max(total, total * static_cast<size_t>(std::max(audio_convert.len_mult, 1)));
    if (sample_buffer.size() < needed) {
        sample_buffer.resize(needed);
    }
    float* buffer = sample_buffer.data();
    std::copy(duplicated_sample_buffer.begin(), duplicated_sample_buffer.end(), buffer);
    const float volume = static_cast<float>(main_volume()) / 100.0f;
    // Full scale comes out at about half: 32767 becomes roughly 0.5 at volume 100 and 0.25 at
    // volume 50.
    constexpr float scale = 1.0f / 65536.0f;
    for (size_t i = 0; i + 1 < count; i += 2) {
        int16_t right;
        int16_t left;
        std::memcpy(&right, samples + i, 2); // a buffer need not be aligned
        std::memcpy(&left, samples + i + 1, 2);
        buffer[8 + i] = static_cast<float>(left) * scale * volume;
        buffer[9 + i] = static_cast<float>(right) * scale * volume;
    }
    // Saved before the conversion overwrites the buffer. The prefix counts too: with count 4 this
    // keeps the last four floats of the old prefix and the four new ones.
    std::copy(buffer + count, buffer + count + 8, duplicated_sample_buffer.begin());

    audio_convert.buf = reinterpret_cast<Uint8*>(buffer);
    audio_convert.len = static_cast<int>(total * sizeof(float));
    if (SDL_ConvertAudio(&audio_convert) < 0) {
        fatal("Error using SDL audio converter");
    }
    const uint64_t queued_us = uint64_t{output->queued_bytes() / 8} * 1'000'000 / sample_rate;

    // Half of the frames the four repeated input frames became are cut at each end, so
    // that consecutive buffers join without a gap or an overlap.
    const uint64_t converted = static_cast<uint64_t>(std::max(audio_convert.len_cvt, 0));
    const uint64_t cut = uint64_t{discarded_output_frames} * frame_bytes;
    if (converted <= cut) {
        return;
    }
    // The offset is in floats, so it skips half of the cut: with 6 discarded frames, 6 floats are
    // 3 stereo frames here, and the other 3 fall off the end through the shorter length.
    float* start = buffer + discarded_output_frames;
    // Counted in whole stereo frames: a length ending in half a frame would put every
    // later sample one float late, left and right swapped.
    uint64_t frames = (converted - cut) / frame_bytes;
    // A queued_us of 250000 gives skip 2, so one frame in four is kept: 800 frames become 200,
    // taken from 0, 4, 8 and so on. Copying forward in place works because the source index is
    // never below the target.
    const uint64_t skip = std::min(queued_us / drop_step_us, max_drop_shift);
    if (skip != 0) {
        frames >>= skip;
        for (uint64_t n = 0; n < frames; ++n) {
            start[2 * n] = start[2 * (n << skip)];
            start[2 * n + 1] = start[2 * (n << skip) + 1];
        }
    }
    output->queue(start, static_cast<uint32_t>(frames * frame_bytes));
}

size_t get_frames_remaining() {
    const uint64_t queued = output->queued_bytes();
    // Example: 19200 bytes queued at 48000 Hz with a game rate of 32000 rescale to 12800. One
    // video frame is 533 stereo frames or 4264 bytes, so the result is 8536 / 8 = 1067. A queue of
    // one video frame or less gives 0.
    const uint64_t rescaled = queued * sample_rate * 2 / output_sample_rate / 2;
    const uint32_t frame = sample_rate / 60;
    const float video_frame_bytes = 8.0f * static_cast<float>(frame);
    if (static_cast<float>(rescaled) > video_frame_bytes) {
        return static_cast<size_t>(static_cast<float>(rescaled) - video_frame_bytes) / 8;
    }
    return 0;
}

void set_main_volume_source(int (*source)()) { main_volume_source.store(source); }

uint32_t get_discarded_output_frames() { return discarded_output_frames; }

} // namespace zorv::runtime
