// Runs the fuzz entry point on writer-made seeds and deterministic mutations of
// them, so every CI run (under the sanitizers) exercises the reader's checks.
#include "V64Ivivid/mod_symbols.h"

#include <gtest/gtest.h>

#include <random>

// Runs the fuzz entry point as an ordinary gtest case: first the writer-made seeds as they are,
// then 4000 inputs, each a copy of one seed changed by one kind of mutation. The entry point
// returns 0 for any input and traps when a failed read leaves sections or functions behind, so a
// problem shows as a crash of the test program, not as a failed expectation.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

using Bytes = std::vector<uint8_t>;

std::vector<Bytes> seed_corpus() {
    using namespace V64Ivivid;
    std::vector<Bytes> seeds;
    Context empty;
    seeds.push_back(symbols_to_bin_v1(empty));

    Context one;
    Section s;
    s.rom = 0x10;
    s.ram = 0x80400000;
    s.size = 0x40;
    // The third entry targets reference section 0 because its last field is true, while the first
    // two use the same index for the local section.
    s.relocs = {{0x80400000, 0x8, 0, 0, R_MIPS_HI16, false},
                {0x80400004, 0x8, 0, 0, R_MIPS_LO16, false},
                {0x80400008, 0x10, 0, 0, R_MIPS_26, true},
                {0x8040000C, 0, 0, ImportSection, R_MIPS_26, true}};
    one.sections = {s};
    one.reference_sections = {{0x1000, 0x80001000, 0x100, false}};
    Function f;
    f.vram = 0x80400000;
    f.rom = 0x10;
    f.words.assign(8, 0);
    f.name = "entry";
    one.functions = {f};
    one.section_functions = {{0}};
    (void)one.add_dependency("dep");
    one.add_import_symbol("imported", 0);
    size_t ev = 0;
    (void)one.add_dependency_event("tick", 0, ev);
    one.exported_funcs = {0};
    one.add_callback(0, 0);
    one.add_event_symbol("mine");
    one.replacements = {{0, 0x1000, 0x80001000, 0}};
    one.hooks = {{0, 0x1000, 0x80001010, 1}};
    seeds.push_back(symbols_to_bin_v1(one));
    return seeds;
}

TEST(ModSymbolsFuzz, SeedsAndMutations) {
    const std::vector<Bytes> seeds = seed_corpus();
    // The writer returns an empty vector on failure, and an empty seed would also make the modulo
    // by input.size() below divide by zero.
    for (const Bytes& seed : seeds) {
        ASSERT_FALSE(seed.empty());
    }
    std::mt19937 rng(20261215);
    testing::internal::CaptureStdout(); // the reader reports every corrupt variant
    for (const Bytes& seed : seeds) {
        LLVMFuzzerTestOneInput(seed.data(), seed.size());
    }
    for (int n = 0; n < 4000; ++n) {
        Bytes input = seeds[rng() % seeds.size()];
        switch (rng() % 5) {
        case 0: // bit flips
            for (int k = 0, flips = 1 + int(rng() % 4); k < flips; ++k) {
                const size_t at = rng() % input.size();
                input[at] ^= uint8_t(1u << (rng() % 8));
            }
            break;
        case 1: // truncation
            // The new size is 0 to size - 1, so at least one byte goes and the input can become
            // empty.
            input.resize(rng() % input.size());
            break;
        case 2: // random bytes
            for (int k = 0, count = 1 + int(rng() % 8); k < count; ++k) {
                input[rng() % input.size()] = uint8_t(rng());
            }
            break;
        case 3: { // a 32-bit field set to an extreme value
            // Picks an aligned word that lies wholly inside the input: 52 bytes give 13 words, so
            // offsets 0 to 48.
            const size_t at = (rng() % (input.size() / 4)) * 4;
            const uint32_t values[] = {0, 1, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFC, 0xFFFFFFFD, 0xFFFFFFFE, 0xFFFFFFFF};
            const uint32_t v = values[rng() % 8];
            for (int i = 0; i < 4; ++i) {
                input[at + i] = uint8_t(v >> (8 * i));
            }
            break;
        }
        default: // appended garbage
            for (int k = 0, count = 1 + int(rng() % 16); k < count; ++k) {
                input.push_back(uint8_t(rng()));
            }
            break;
        }
        LLVMFuzzerTestOneInput(input.data(), input.size());
    }
    (void)testing::internal::GetCapturedStdout();
}

} // namespace
