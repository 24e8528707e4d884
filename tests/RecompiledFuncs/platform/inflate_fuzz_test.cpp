// A brief deterministic run of the inflate fuzz entry: zlib-made seeds, then bit
// flips, truncations, overwritten bytes and random buffers from a fixed seed.
#include <cstdint>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "test_support/deflate_support.h"
#include "inflate_fuzz.h"

namespace {

using deflate_support::Bytes;

// Builds the layout inflate_fuzz_one reads: data size, low byte first, then the stream. 4000
// becomes 0xA0 0x0F. Sizes must stay below 16384, because the reader masks off the higher bits.
Bytes seed_input(const Bytes& data, int level, int strategy = Z_DEFAULT_STRATEGY) {
    Bytes out = {static_cast<uint8_t>(data.size()), static_cast<uint8_t>(data.size() >> 8)};
    const Bytes stream = deflate_support::raw_deflate(data, level, strategy);
    out.insert(out.end(), stream.begin(), stream.end());
    return out;
}

TEST(InflateFuzz, SeedsAndMutationsStayInBounds) {
    const std::vector<Bytes> seeds = {
        seed_input(deflate_support::text_bytes(3000, 1), 9),
        seed_input(deflate_support::run_bytes(3000, 2), 1),
        seed_input(deflate_support::mixed_bytes(4000, 3), 6, Z_FIXED),
        seed_input(deflate_support::random_bytes(400, 4), 0),
        seed_input(deflate_support::mixed_bytes(2000, 5), 9, Z_HUFFMAN_ONLY),
    };
    std::mt19937 rng(20261215);
    int runs = 0;
    // ASSERT_TRUE returns only from this lambda, so the loops carry on after a failure; the run
    // number tells which input failed.
    auto run = [&](const Bytes& input) {
        ++runs;
        ASSERT_TRUE(inflate_fuzz_one(input.data(), input.size())) << "run " << runs << ", " << input.size() << " bytes";
    };
    // Each seed gives 1 + 600 + 40 + 60 = 701 runs; five seeds and 300 noise buffers make 3805.
    for (const Bytes& seed : seeds) {
        run(seed);
        for (int i = 0; i < 600; ++i) {
            Bytes mutated = seed;
            for (uint32_t flips = 1 + rng() % 3; flips-- > 0;) {
                // Positions start at 2 so the size bytes stay as they were and only the stream is
                // damaged.
                const size_t at = 2 + rng() % (mutated.size() - 2);
                mutated[at] ^= static_cast<uint8_t>(1u << (rng() % 8));
            }
            run(mutated);
        }
        // Keeps between 2 and size - 1 bytes, so the size survives and at least one stream byte is
        // lost.
        for (int i = 0; i < 40; ++i) {
            run(Bytes(seed.begin(), seed.begin() + static_cast<std::ptrdiff_t>(2 + rng() % (seed.size() - 2))));
        }
        for (int i = 0; i < 60; ++i) {
            Bytes mutated = seed;
            const size_t at = 2 + rng() % (mutated.size() - 2);
            // The bound is drawn again at each step, so short runs are likelier; 1 to 16 bytes are
            // overwritten.
            for (size_t k = at; k < mutated.size() && k < at + 1 + rng() % 16; ++k) {
                mutated[k] = static_cast<uint8_t>(rng());
            }
            run(mutated);
        }
    }
    for (int i = 0; i < 300; ++i) {
        Bytes noise = deflate_support::random_bytes(2 + rng() % 600, static_cast<uint32_t>(rng()));
        run(noise);
    }
}

} // namespace
