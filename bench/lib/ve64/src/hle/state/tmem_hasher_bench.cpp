// The TMEM hash of a tile with padded rows against one XXH3 call over the same
// number of bytes: the streamed, row-by-row hash should stay within twice the
// one-shot cost.
#include <array>

#include <benchmark/benchmark.h>

#define XXH_STATIC_LINKING_ONLY
#include <xxhash.h>

#include "hle/ve64_tmem_hasher.h"

namespace {

std::array<uint8_t, 4096> patternTMEM() {
    std::array<uint8_t, 4096> tmem{};
    for (size_t i = 0; i < tmem.size(); i++) {
        tmem[i] = static_cast<uint8_t>(i * 31 + 7);
    }
    return tmem;
}

// 64 x 32 texels of 16 bits: 128-byte rows at a 136-byte stride, 4096 bytes hashed.
void TMEMHasherV5PaddedTile(benchmark::State& state) {
    const auto tmem = patternTMEM();
    VE64::LoadTile tile;
    tile.fmt = 0;
    tile.siz = 2;
    tile.line = 17;
    for (auto _ : state) {
        benchmark::DoNotOptimize(VE64::TMEMHasher::hash(tmem.data(), tile, 64, 32, 0, 5));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * 4096);
}
BENCHMARK(TMEMHasherV5PaddedTile);

void OneShotXXH3(benchmark::State& state) {
    const auto tmem = patternTMEM();
    for (auto _ : state) {
        benchmark::DoNotOptimize(XXH3_64bits(tmem.data(), tmem.size()));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * 4096);
}
BENCHMARK(OneShotXXH3);

} // namespace
