// A deterministic mutation run for text parsers' fuzz entry points, so CI exercises
// them briefly without a fuzzing engine: every seed, then `rounds` mutants of the
// seeds (1-4 edits each: a bit flip, a truncation, an inserted character from the
// format's alphabet, a short erase), then blocks of random bytes.
#pragma once

#include <cstddef>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace test_support {

struct TextMutationRun {
    std::vector<std::string> seeds;
    std::string_view alphabet; // characters that matter to the format
    unsigned rng_seed = 1;
    int rounds = 3000;
    int random_blocks = 200;
    size_t random_length = 128;
};

template <typename Feed> void run_text_mutations(const TextMutationRun& run, Feed&& feed) {
    std::mt19937 rng(run.rng_seed);
    for (const std::string& seed : run.seeds) {
        feed(seed);
    }
    for (int i = 0; i < run.rounds && !run.seeds.empty(); ++i) {
        std::string input = run.seeds[static_cast<size_t>(i) % run.seeds.size()];
        const int edits = 1 + static_cast<int>(rng() % 4);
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
                input.insert(at, 1, run.alphabet[rng() % run.alphabet.size()]);
                break;
            default:
                input.erase(at, 1 + rng() % 8);
                break;
            }
        }
        feed(input);
    }
    std::string random(run.random_length, '\0');
    for (int i = 0; i < run.random_blocks; ++i) {
        for (char& c : random) {
            c = static_cast<char>(rng());
        }
        feed(random);
    }
}

} // namespace test_support
