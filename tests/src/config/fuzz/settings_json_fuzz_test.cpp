// Runs the settings fuzz entry point over seed documents and deterministic mutations
// of them, so the sanitizer build exercises the readers on malformed settings.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "test_support/text_mutations.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

const std::vector<std::string> seeds = {
    R"({"targeting_mode": "Hold", "rumble_strength": 40.5, "joystick_deadzone": true, "hud_mode": 3,
        "zorvmod_check": false, "debug_reasset_loglevel": -9223372036854775808, "gyro_sensitivity": 1e308})",
    R"({"_config_version": 5, "res_option": "Original2x", "msaa_option": "MSAA8X", "ds_option": 18446744073709551615,
        "rr_manual_value": -1.5e300, "developer_mode": 1})",
    R"({"_config_version": 2, "keyboard": {"B": [{"input_type": 1, "input_id": 225}, {"input_type": 0, "input_id": 0}],
        "A": [], "Z": 5, "L": [{"input_type": 1}], "R": [1, {}], "START": [{"input_type": 4, "input_id": -6}, null, 7]},
        "controller": {"A": [{"input_type": 4294967296, "input_id": 2147483648}]}})",
    R"({"main_volume": 40, "subtitles": "yes", "keyboard": [], "controller": "x"})",
    R"([[[[[[[[[[]]]]]]]]]])",
    R"("text")",
};

void feed(const std::string& input) {
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(input.data()), input.size());
}

TEST(SettingsJsonFuzz, SeedsAndMutationsRunCleanly) {
    test_support::run_text_mutations({.seeds = seeds,
                                      .alphabet = std::string_view("{}[]\",:-.0123456789eE tfn\\u\x80\xff"),
                                      .rng_seed = 2026,
                                      .random_length = 128},
                                     feed);
    // A deeply nested document is parsed and freed without exhausting the stack.
    feed(std::string(100000, '[') + std::string(100000, ']'));
}

} // namespace
