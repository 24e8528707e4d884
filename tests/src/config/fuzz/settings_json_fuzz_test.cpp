// Runs the settings fuzz entry point over seed documents and deterministic mutations
// of them, so the sanitizer build exercises the readers on malformed settings.
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

// Feeds the settings fuzz entry point from an ordinary test, with no fuzzing engine. The seeds go
// in unchanged first, then 3000 edited copies, then random bytes and one very deep array. Nothing
// is compared: a crash, an escaping exception or a sanitizer report is the failure. The generator
// has a fixed seed, so a failing input comes up again on the next run.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

// Between them the seeds hold keys from the four settings files, with wrong types and numbers
// beyond the integer ranges, plus two documents that are not objects.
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
    std::mt19937 rng(2026);
    for (const std::string& seed : seeds) {
        feed(seed);
    }
    // The last two bytes are not valid UTF-8 on their own. The draw below uses sizeof minus 1 to
    // leave out the terminating zero.
    const char alphabet[] = "{}[]\",:-.0123456789eE tfn\\u\x80\xff";
    for (int i = 0; i < 3000; ++i) {
        std::string input = seeds[static_cast<size_t>(i) % seeds.size()];
        const int edits = 1 + static_cast<int>(rng() % 4);
        // A cut at position 0 empties the text, and the next edit would then take a remainder by
        // zero.
        for (int e = 0; e < edits && !input.empty(); ++e) {
            const size_t at = rng() % input.size();
            switch (rng() % 4) {
            case 0:
                input[at] = static_cast<char>(input[at] ^ (1u << (rng() % 8)));
                break;
            case 1:
                input.resize(at);
                break;
            case 2:
                input.insert(at, 1, alphabet[rng() % (sizeof(alphabet) - 1)]);
                break;
            default:
                input.erase(at, 1 + rng() % 8);
                break;
            }
        }
        feed(input);
    }
    std::string random(128, '\0');
    for (int i = 0; i < 200; ++i) {
        for (char& c : random) {
            c = static_cast<char>(rng());
        }
        feed(random);
    }
    // A deeply nested document is parsed and freed without exhausting the stack.
    feed(std::string(100000, '[') + std::string(100000, ']'));
}

} // namespace
