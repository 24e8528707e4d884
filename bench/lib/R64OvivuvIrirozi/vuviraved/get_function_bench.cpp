// Function lookup through the loaded-section map, as every indirect call of the game
// does it, on a section table of 5,000 functions.
#include <benchmark/benchmark.h>

#include <vector>

#include "recomp/overlays.h"

namespace {

RECOMP_FUNC void bench_function(uint8_t*, recomp_context*) {}

constexpr uint32_t function_count = 5000;
constexpr uint32_t section_ram = 0x80000400;

void BM_GetFunction(benchmark::State& state) {
    std::vector<FuncEntry> funcs;
    for (uint32_t i = 0; i < function_count; ++i) {
        funcs.push_back({bench_function, i * 0x40, 0x40});
    }
    SectionTableEntry section{0x1000, section_ram, function_count * 0x40, funcs.data(), funcs.size(), nullptr, 0, 0, 0};
    recomp::overlays::reset_registry();
    recomp::overlays::register_overlays({&section, 1, 1}, {nullptr, 0});
    recomp::overlays::init_overlays();
    load_overlays(0x1000, static_cast<int32_t>(section_ram), function_count * 0x40);

    uint32_t i = 0;
    for (auto _ : state) {
        // A fixed stride walks every function in an order the cache does not predict.
        i = (i + 2477) % function_count;
        benchmark::DoNotOptimize(get_function(static_cast<int32_t>(section_ram + i * 0x40)));
    }
    state.SetItemsProcessed(state.iterations());
    recomp::overlays::reset_registry();
}
BENCHMARK(BM_GetFunction);

} // namespace
