// Runs the expression fuzz entry point over a seed corpus and deterministic mutations
// of it, so the sanitizer build exercises the parser and interpreter on bad input.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

const std::vector<std::string>& Seeds() {
    static const std::vector<std::string> seeds = {
        "count + 1",
        "inputs.C_UP[1] | get_input_name(2, 'x')",
        "a.b[c[2] + 1] > 3 && !flag || x == 'y' ? -1.5 : (2 * 3 / 4)",
        "set_input_binding(i, 0); count = count - 1; reset()",
        "cur_config_index != -1 ? desc[cur_config_index] : ''",
        "9223372036854775807 * 9223372036854775807 + -2147483648 - 1",
    };
    return seeds;
}

void Feed(const std::string& input) {
    LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(input.data()), input.size());
}

TEST(DataExpressionFuzz, SeedsAndMutationsRunCleanly) {
    // A constant seed makes each run feed the same inputs, as the standard fixes the output
    // sequence of mt19937 and the code reduces it with plain modulo.
    std::mt19937 rng(4242);
    for (const std::string& seed : Seeds())
        Feed(seed);
    const char alphabet[] = "()[]{}.,;:?!=<>|&+-*/'\" 0123456789abc_\x80\xff";
    for (int i = 0; i < 4000; ++i) {
        // The seeds are taken in turn, so i = 7 starts from a copy of the second one.
        std::string input = Seeds()[static_cast<size_t>(i) % Seeds().size()];
        const int edits = 1 + static_cast<int>(rng() % 4);
        // A cut at position 0 or a long erase can empty the input, and the modulo by its size
        // below would then divide by zero.
        for (int e = 0; e < edits && !input.empty(); ++e) {
            const size_t at = rng() % input.size();
            switch (rng() % 4) {
            case 0:
                // Flips a single bit, which can also turn an ASCII character into a byte above
                // 0x7f.
                input[at] = static_cast<char>(input[at] ^ (1u << (rng() % 8)));
                break;
            case 1:
                input.resize(at);
                break;
            case 2:
                // The subtraction leaves out the terminating null that sizeof counts.
                input.insert(at, 1, alphabet[rng() % (sizeof(alphabet) - 1)]);
                break;
            default:
                // erase stops at the end of the string, so the count may run past it.
                input.erase(at, 1 + rng() % 8);
                break;
            }
        }
        Feed(input);
    }
    // Deep nesting must be refused, not recursed into without bound.
    Feed(std::string(100000, '('));
    Feed(std::string(100000, '!') + "a");
    Feed(std::string(50000, '[') + std::string(50000, ']'));
    std::string random(128, '\0');
    for (int i = 0; i < 300; ++i) {
        // Null bytes may turn up here and still reach the parser, since Feed passes the length
        // along.
        for (char& c : random)
            c = static_cast<char>(rng());
        Feed(random);
    }
}

} // namespace
