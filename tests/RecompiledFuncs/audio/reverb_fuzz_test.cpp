// A brief deterministic run of the reverb fuzz entry: seeds of the shapes the game's
// tables have and of lines shorter than a chunk (with feedback, modulation and the
// low-pass filter), then flipped bits, overwritten words and random inputs from a
// fixed seed.
#include <array>
#include <cstdint>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "reverb_fuzz.h"

namespace reverb_fuzz_test {
namespace {

using Bytes = std::vector<uint8_t>;
using Section = std::array<int32_t, 8>; // taps, feedback, forward, output, rate, depth, cutoff

Bytes seed_input(uint32_t length, const std::vector<Section>& sections) {
    Bytes out = {static_cast<uint8_t>(sections.size())};
    for (uint32_t i = 0; i < 4; ++i) {
        out.push_back(static_cast<uint8_t>(length >> (8 * i)));
    }
    for (const Section& s : sections) {
        for (const int32_t word : s) {
            out.push_back(static_cast<uint8_t>(word));
            out.push_back(static_cast<uint8_t>(word >> 8));
        }
    }
    return out;
}

TEST(ReverbFuzz, SeedsAndMutationsStayInTheirLines) {
    const std::vector<Bytes> seeds = {
        // the cartridge's usual reverb, and one of the scene's shape
        seed_input(2000, {{0, 800, 9830, -9830, 0x2000, 0, 0, 0}}),
        seed_input(6000, {{0, 1000, 9830, -9830, 0x2000, 0, 0, 0x4000},
                          {1200, 2200, 9830, -9830, 0x2400, 380, 10, 0},
                          {2400, 3400, 9830, -9830, 0x2800, 0, 0, 0},
                          {3600, 4600, 9830, -9830, 0x2C00, 380, 10, 0x4000}}),
        // lines shorter than a chunk, exactly one chunk, and of one sample
        seed_input(100, {{10, 30, 0x1000, 0x1000, 0x4000, 0, 0, 0}}),
        seed_input(159, {{0, 120, 0, 0x2000, 0x3000, 500, 30, 0}, {8, 40, 0x1000, 0, 0x2000, 0, 0, 0x2000}}),
        seed_input(160, {{0, 150, 9830, -9830, 0x2000, 900, 200, 0}}),
        seed_input(1, {{0, 0, 0x7FFF, 0x7FFF, 0x7FFF, 0, 0, 0x4000}}),
        // a line the pool cannot give
        seed_input(0xC0000000u, {{10, 20, 0x1000, 0x1000, 0x1000, 0, 0, 0}}),
    };
    std::mt19937 rng(20261218);
    int runs = 0;
    auto run = [&](const Bytes& input) {
        ++runs;
        const std::vector<int32_t> table = reverb_fuzz_table(input.data(), input.size());
        ASSERT_TRUE(reverb_fuzz_one(input.data(), input.size()))
            << "run " << runs << ": " << table[0] << " sections, line of " << static_cast<uint32_t>(table[1]);
    };
    for (const Bytes& seed : seeds) {
        run(seed);
        for (int i = 0; i < 40 && !HasFatalFailure(); ++i) {
            Bytes mutated = seed;
            for (uint32_t flips = 1 + rng() % 3; flips-- > 0;) {
                mutated[rng() % mutated.size()] ^= static_cast<uint8_t>(1u << (rng() % 8));
            }
            run(mutated);
        }
        for (int i = 0; i < 15 && !HasFatalFailure(); ++i) {
            Bytes mutated = seed;
            const size_t at = 1 + 2 * (rng() % ((mutated.size() - 1) / 2));
            mutated[at] = static_cast<uint8_t>(rng());
            mutated[at + 1] = static_cast<uint8_t>(rng());
            run(mutated);
        }
    }
    for (int i = 0; i < 80 && !HasFatalFailure(); ++i) {
        Bytes noise(5 + rng() % 140);
        for (uint8_t& b : noise) {
            b = static_cast<uint8_t>(rng());
        }
        noise[2] &= 0x01; // lines up to 511 samples: most shorter than a few chunks
        noise[4] &= 0x7F;
        run(noise);
    }
}

} // namespace
} // namespace reverb_fuzz_test
