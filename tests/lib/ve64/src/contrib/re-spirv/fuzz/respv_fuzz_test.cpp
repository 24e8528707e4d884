// Runs the SPIR-V fuzz entry point over the test modules and deterministic mutations of
// them, so the sanitizer build exercises the reader and the specialiser on broken modules.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../spirv_fixture.h"
#include "test_support/text_mutations.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

void feed(const std::string& input) {
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(input.data()), input.size());
}

TEST(RespvFuzz, SeedsAndMutationsRunCleanly) {
    std::vector<std::string> seeds;
    for (const char* name :
         {"arithmetic", "branches", "loop_phi", "loop_folded", "loop_variable", "constant_op_extract", "straight",
          "switch_int_constant_after", "switch_without_int_constant", "undefined_operand"}) {
        const std::vector<uint32_t> words = respv_test::fixture(name);
        seeds.emplace_back(reinterpret_cast<const char*>(words.data()), words.size() * 4);
    }
    // Bytes of word counts, small ids and the opcodes of control flow, phis and constants.
    static const char alphabet[] = "\x00\x01\x02\x03\x04\x05\x07\x10\x2B\x32\x34\x47\xF5\xF7\xF8\xF9\xFA\xFB\xFF";
    testing::internal::CaptureStderr(); // the refusals' messages
    test_support::run_text_mutations({.seeds = seeds,
                                      .alphabet = std::string_view(alphabet, sizeof(alphabet) - 1),
                                      .rng_seed = 40,
                                      .rounds = 20000,
                                      .random_length = 256},
                                     feed);
    (void)testing::internal::GetCapturedStderr();
}

} // namespace
