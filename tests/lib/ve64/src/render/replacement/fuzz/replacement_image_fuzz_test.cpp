// Runs the replacement-image fuzz entry point over small PNG, DDS and low-mip files and
// deterministic mutations of them, so the sanitizer build exercises the readers on
// damaged packs.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../image_builder.h"
#include "test_support/text_mutations.h"

// Defined in replacement_image_fuzz.cpp. No header declares it, so the C linkage here has to match
// for the linker to find it.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

std::string text(const image_builder::Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Nothing is asserted about the results: a run fails by crashing or by a sanitizer report.
TEST(ReplacementImageFuzz, SeedsAndMutationsRunCleanly) {
    image_builder::Bytes lowMip;
    // Both entries share one buffer because mip data is aligned from the start of the file. The
    // first entry's header, tables and path take 53 bytes, so its mips start at 512 and 1024; the
    // second entry begins at 1040 and its mip at 1536.
    image_builder::lowMipEntry(lowMip, "tex\\a.png", 4, 4, 28, {{64, 16}, {16, 8}});
    image_builder::lowMipEntry(lowMip, "c.dds", 8, 8, 71, {{32, 16}});
    const std::vector<std::string> seeds = {
        text(image_builder::png(3, 2, 8, 3, {0, 1, 0, 1, 0, 1}, {1, 2, 3, 4, 5, 6})),
        text(image_builder::png(2, 2, 16, 6, image_builder::pattern(32))),
        text(image_builder::dds(8, 8, 3, 28, image_builder::pattern(336))),
        text(image_builder::dds(257, 8, 2, 71, image_builder::pattern(1296))),
        text(image_builder::legacyDDS(8, 8, 0, {0x4, 0x31545844}, image_builder::pattern(32))),
        text(image_builder::dds(8, 1, 4, 61, image_builder::pattern(15), 2)),
        text(lowMip),
    };
    // The alphabet is given with its length because it contains a zero byte, which would end a
    // plain C string early.
    test_support::run_text_mutations({.seeds = seeds,
                                      .alphabet = std::string_view("DDS LOMC\x00\xff\x01\x02\x04\x10\x40\x89PNG", 20),
                                      .rng_seed = 4613,
                                      .rounds = 3000,
                                      .random_blocks = 100,
                                      .random_length = 160},
                                     [](const std::string& input) {
                                         LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(input.data()),
                                                                input.size());
                                     });
}

} // namespace
