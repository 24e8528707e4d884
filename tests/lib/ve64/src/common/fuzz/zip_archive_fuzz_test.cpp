// Runs the archive fuzz entry point over small archives and deterministic mutations
// of them, so the sanitizer build exercises the reader on damaged packs.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../zip_builder.h"
#include "test_support/text_mutations.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

void feed(const std::string& input) {
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(input.data()), input.size());
}

TEST(ZipArchiveFuzz, SeedsAndMutationsRunCleanly) {
    const std::string text = "{\"textures\": [{\"path\": \"a.png\", \"hashes\": {\"ve64\": \"0123456789abcdef\"}}]}";
    zip_builder::Entry claimsGigabytes = zip_builder::deflated("c.png", text);
    claimsGigabytes.uncompressedSize = 0xFFFFFFF0u;
    const std::vector<std::string> seeds = {
        zip_builder::archive({zip_builder::stored("pack/ve64.json", text), zip_builder::deflated("pack\\a.png", text),
                              zip_builder::zstd("b.png", text), zip_builder::stored("dir/", "")}),
        zip_builder::archive(
            {zip_builder::deflated("a.png", std::string(200, 'x')), zip_builder::deflated("a.png", text)}),
        zip_builder::archive({claimsGigabytes, zip_builder::zstd("d.png", text)}),
        zip_builder::archive({}),
    };
    testing::internal::CaptureStderr(); // unreadable inputs are reported by the mapping
    test_support::run_text_mutations(
        {.seeds = seeds,
         .alphabet = std::string_view("PK\x01\x02\x03\x04\x05\x06\x07\x08\x5d\x00\xff", 13),
         .rng_seed = 2029,
         .rounds = 2000,
         .random_blocks = 100,
         .random_length = 96},
        feed);
    testing::internal::GetCapturedStderr();
}

} // namespace
