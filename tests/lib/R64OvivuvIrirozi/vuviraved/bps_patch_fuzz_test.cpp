// Runs the patcher's fuzz entry point on patches from the test writer and on
// deterministic mutations of them, so every CI run (under the sanitizers) goes
// through the patcher's checks.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "test_support/bps_writer.h"
#include "test_support/text_mutations.h"

// Declared by hand because the fuzz entry point has no header. The signature must match its
// definition.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

using Bytes = BpsWriter::Bytes;

// The source the entry point builds for a size.
Bytes fuzz_source(uint8_t size) {
    // Must stay the same as the entry point's pattern, byte i being 7 * i + 3 modulo 256, or the
    // seed patches would be made for another source.
    Bytes source(size);
    for (size_t i = 0; i < source.size(); ++i) {
        source[i] = static_cast<uint8_t>(i * 7 + 3);
    }
    return source;
}

// Builds an input as the entry point splits it: one byte of source size, then the finished patch.
std::string seed(uint8_t source_size, const BpsWriter& writer, const Bytes& target) {
    const Bytes patch = writer.finish(fuzz_source(source_size), target);
    std::string input(1, static_cast<char>(source_size));
    input.append(patch.begin(), patch.end());
    return input;
}

} // namespace

TEST(BpsPatchFuzz, SeedsAndMutationsRunCleanly) {
    const Bytes source = fuzz_source(16);
    // Source bytes 4 to 11 and five x make the 13 bytes its writer declares. The patch reads one
    // x, then copies four bytes from target offset 8, where that x stands, so the copy repeats
    // bytes it has just written.
    Bytes copied(source.begin() + 4, source.begin() + 12);
    copied.insert(copied.end(), {'x', 'x', 'x', 'x', 'x'});
    Bytes mixed(source.begin(), source.begin() + 8);
    mixed.insert(mixed.end(), {'h', 'i'});
    mixed.insert(mixed.end(), source.begin(), source.begin() + 4);
    const std::vector<std::string> seeds = {
        seed(16, BpsWriter(16, 16).source_read(16), source),
        seed(16, BpsWriter(16, 13).source_copy(4, 8).target_read("x").target_copy(8, 4), copied),
        seed(16, BpsWriter(16, 14, "meta").source_read(8).target_read("hi").source_copy(0, 4), mixed),
        seed(0, BpsWriter(0, 3).target_read("abc"), {'a', 'b', 'c'}),
    };
    // The alphabet needs its explicit length of 10 because it starts with a zero byte. The literal
    // is split so that the B isn't read as another hex digit of \xff.
    test_support::run_text_mutations({.seeds = seeds,
                                      .alphabet = std::string_view("\x00\x01\x7f\x80\x81\xff"
                                                                   "BPS1",
                                                                   10),
                                      .rng_seed = 114,
                                      .rounds = 4000,
                                      .random_blocks = 200,
                                      .random_length = 64},
                                     [](const std::string& input) {
                                         // A broken check traps and ends the process, so merely
                                         // returning counts as a pass.
                                         LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(input.data()),
                                                                input.size());
                                     });
}
