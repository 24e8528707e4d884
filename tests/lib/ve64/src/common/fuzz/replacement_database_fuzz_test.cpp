// Runs the replacement-database fuzz entry point over seed documents and
// deterministic mutations of them.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "test_support/text_mutations.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

// The first seed pairs the "rice" scheme and key "1a#0" with the pack's "G#1a#0_all.png", and adds
// a path that climbs out of the root, a hash of "0x" without digits and the largest 32-bit hash
// version. The later ones put null, arrays, objects and numbers where other types belong.
const std::vector<std::string> seeds = {
    R"({"configuration": {"autoPath": "rice", "configurationVersion": 2, "defaultOperation": "stall",
        "defaultShift": "auto", "hashVersion": 4294967295},
        "textures": [{"path": "", "hashes": {"ve64": "0123456789abcdef", "rice": "1a#0"}},
                     {"path": "a\\..\\..\\a.png", "hashes": {"ve64v1": "-1"}, "operation": "preload", "shift": "none"},
                     {"path": "x.png", "hashes": {"ve64": "0x"}}],
        "operationFilters": [{"wildcard": "*?*\\*", "operation": "preload"}, {}],
        "shiftFilters": [{"wildcard": "**", "shift": "half"}], "extraFiles": ["n.txt", ""]})",
    R"({"textures": [{"path": "t/0123456789ABCDEF.png", "hashes": {"ve64": "1"}}], "configuration": {}})",
    R"({"textures": null, "extraFiles": {}})",
    R"([{"path": 1}])",
    R"({"configuration": {"defaultOperation": 1}, "textures": [{"operation": "stall", "shift": 2}],
        "shiftFilters": [{"shift": null}], "operationFilters": [{"operation": ["auto"]}]})",
};

void feed(const std::string& input) {
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(input.data()), input.size());
}

TEST(ReplacementDatabaseFuzz, SeedsAndMutationsRunCleanly) {
    // The alphabet holds JSON punctuation, hex digits, wildcards and path separators, plus two
    // bytes that are not valid UTF-8 on their own. The fixed rng_seed keeps a failing input
    // reproducible. The entry point's return value is not checked, so a failure shows as a crash
    // or a sanitizer report.
    test_support::run_text_mutations({.seeds = seeds,
                                      .alphabet = std::string_view("{}[]\",:-.0123456789abcdef*?\\/#_ tfnu\x80\xff"),
                                      .rng_seed = 2030,
                                      .random_length = 128},
                                     feed);
}

} // namespace
