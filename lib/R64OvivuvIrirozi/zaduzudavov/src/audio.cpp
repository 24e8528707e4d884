#include "zaduzudavov/audio.h"

#include <atomic>
#include <cstdio>

#include "console_memory.h"
#include "zaduzudavov/setup.h"

namespace zaduzudavov {

namespace {
std::atomic<uint32_t> sample_rate{48000};
constexpr float buffer_offset_frames = 0.5f;
std::atomic<uint32_t> invalid_audio_dma_warnings{0};
constexpr uint32_t max_invalid_audio_dma_warnings = 8;
// The game's memory: a buffer must end within it.
constexpr uint32_t game_memory_size = 0x800000;
} // namespace

void init_audio() { set_audio_frequency(48000); }

void set_audio_frequency(uint32_t frequency) {
    if (const auto set = host_callbacks().audio.set_frequency; set != nullptr) {
        set(frequency);
    }
    sample_rate.store(frequency);
}

uint32_t get_audio_frequency() { return sample_rate.load(); }

void queue_audio_buffer(uint8_t* rdram, PTR address, uint32_t byte_count) {
    const auto queue = host_callbacks().audio.queue_samples;
    if (byte_count >= 2 && queue != nullptr) {
        queue(reinterpret_cast<int16_t*>(detail::at(rdram, address)), byte_count / 2);
    }
}

bool set_next_audio_buffer(uint8_t* rdram, PTR address, uint32_t byte_count) {
    if ((address & 0xE0000000u) == 0xA0000000u) {
        address &= ~0x20000000u;
    }
    // Only the cached segment maps straight onto console memory, which is where the
    // samples are read from: a buffer in the mapped segments (below 0x80000000, from
    // 0xC0000000) is refused rather than read from outside it.
    const bool direct = (address & 0xE0000000u) == 0x80000000u;
    const uint32_t physical = address & 0x1FFFFFFFu;
    const bool valid = (byte_count % 2) == 0 &&
                       (byte_count == 0 ||
                        (direct && physical < game_memory_size && game_memory_size - physical >= byte_count));
    if (valid) {
        queue_audio_buffer(rdram, address, byte_count);
        return true;
    }
    // Counted up to the cap only, so the counter never wraps back into reporting.
    uint32_t seen = invalid_audio_dma_warnings.load();
    while (seen < max_invalid_audio_dma_warnings && !invalid_audio_dma_warnings.compare_exchange_weak(seen, seen + 1)) {
    }
    if (seen < max_invalid_audio_dma_warnings) {
        std::fprintf(stderr, "[Audio] Ignoring invalid AI DMA: address=0x%08X, bytes=%u\n", address, byte_count);
    }
    return false;
}

uint32_t get_remaining_audio_bytes() {
    const auto frames_remaining = host_callbacks().audio.get_frames_remaining;
    const uint64_t bytes = frames_remaining != nullptr ? uint64_t{frames_remaining()} * 4 : 100;
    const auto offset =
        static_cast<uint32_t>(buffer_offset_frames * 2.0f * static_cast<float>(sample_rate.load() / 60));
    return bytes < offset ? 0 : static_cast<uint32_t>(bytes - offset);
}

void reset_audio_state() {
    sample_rate.store(48000);
    invalid_audio_dma_warnings.store(0);
}

} // namespace zaduzudavov
