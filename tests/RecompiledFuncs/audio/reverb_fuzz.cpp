// Fuzz entry for the reverb effect: a parameter table as a cartridge's custom reverb
// supplies it goes through the synthesizer's start-up in a small audio scene, then
// three frames are built and run on the audio microcode. Input: byte 0 the section
// count (0 to 8), bytes 1-4 the delay-line length (little-endian; unless its top bit
// is set only the low 14 bits count, so that most lines fit the pool and many are
// shorter than a chunk), then 16 bytes per section: eight 16-bit words (the taps
// unsigned, the gains, modulation rate and depth and the low-pass cutoff signed).
// Whatever the table, no load or save of a frame may leave the effect lines, the
// sample data and the output; one that does ends the run.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "recomp.h"
#include "recomp/rdram.h"
#include "reverb_fuzz.h"
#include "test_support/audio_scene.h"
#include "test_support/rdram_fixture.h"

namespace reverb_fuzz {
namespace {

constexpr uint32_t max_sections = 8;
constexpr uint32_t section_bytes = 16;
constexpr int frames = 3;
constexpr int32_t frame_samples = 736;

uint8_t* console_memory() {
    static recomp::RdramMapping mapping;
    static const bool reserved = mapping.reserve() == recomp::RdramMapping::Result::Ok;
    return reserved ? mapping.rdram() : nullptr;
}

uint8_t byte_at(const uint8_t* data, size_t size, size_t i) { return i < size ? data[i] : 0; }

} // namespace
} // namespace reverb_fuzz

std::vector<int32_t> reverb_fuzz_table(const uint8_t* data, size_t size) {
    using namespace reverb_fuzz;
    const uint32_t count = byte_at(data, size, 0) % (max_sections + 1);
    uint32_t length = 0;
    for (size_t i = 0; i < 4; ++i) {
        length |= uint32_t{byte_at(data, size, 1 + i)} << (8 * i);
    }
    if ((length & 0x80000000u) == 0) {
        length &= 0x3FFF;
    }
    std::vector<int32_t> words = {static_cast<int32_t>(count), static_cast<int32_t>(length)};
    for (uint32_t s = 0; s < count; ++s) {
        for (uint32_t w = 0; w < 8; ++w) {
            const size_t at = 5 + section_bytes * s + 2 * w;
            const auto v = static_cast<uint16_t>(byte_at(data, size, at) | byte_at(data, size, at + 1) << 8);
            words.push_back(w < 2 ? int32_t{v} : int32_t{static_cast<int16_t>(v)});
        }
    }
    return words;
}

bool reverb_fuzz_one(const uint8_t* data, size_t size) {
    using namespace reverb_fuzz;
    uint8_t* rdram = console_memory();
    if (rdram == nullptr) {
        return false;
    }
    const std::vector<int32_t> table = reverb_fuzz_table(data, size);
    recomp_context ctx = test_support::test_context();
    test_support::audio::SceneOptions options;
    options.voices = 2;
    options.reverb_table = &table;
    test_support::audio::AudioScene scene(rdram, &ctx, options);
    for (int f = 0; f < frames; ++f) {
        const uint32_t end = scene.frame(frame_samples);
        if (scene.first_stray_transfer(end) >= 0 || !scene.run(end).ok) {
            return false;
        }
    }
    return static_cast<uint32_t>(ctx.r29) == test_support::test_stack_top;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!reverb_fuzz_one(data, size)) {
        std::abort();
    }
    return 0;
}
