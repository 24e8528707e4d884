// A hooked point with one and with three callbacks through run_hook, beside the floor:
// the same callbacks called directly with one copy of the register context per call.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "recomp/mod_hooks.h"

namespace {

// Callbacks that touch the registers the way a small hook does.
RECOMP_FUNC void hook_a(uint8_t*, recomp_context* ctx) { ctx->r2 += ctx->r4; }
RECOMP_FUNC void hook_b(uint8_t*, recomp_context* ctx) { ctx->r3 ^= ctx->r5; }
RECOMP_FUNC void hook_c(uint8_t*, recomp_context* ctx) { ctx->f0.u64 += 1; }

constexpr recomp_func_ptr callbacks[] = {hook_a, hook_b, hook_c};

recomp_context fresh_context() {
    recomp_context ctx{};
    recomp_context_init(&ctx);
    ctx.r4 = 3;
    ctx.r5 = 5;
    return ctx;
}

void BM_RunHook(benchmark::State& state) {
    const auto count = static_cast<size_t>(state.range(0));
    recomp::mods::reset_hooks();
    recomp::mods::setup_hooks(1);
    for (size_t i = 0; i < count; ++i) {
        recomp::mods::register_hook(0, i, callbacks[i]);
    }
    recomp_context ctx = fresh_context();
    for (auto _ : state) {
        recomp::mods::run_hook(nullptr, &ctx, 0);
        benchmark::DoNotOptimize(ctx);
    }
    recomp::mods::reset_hooks();
}
BENCHMARK(BM_RunHook)->Arg(1)->Arg(3);

void BM_DirectCallsWithOneCopyEach(benchmark::State& state) {
    const auto count = static_cast<size_t>(state.range(0));
    recomp_func_ptr volatile chosen[3] = {callbacks[0], callbacks[1], callbacks[2]};
    recomp_context ctx = fresh_context();
    for (auto _ : state) {
        for (size_t i = 0; i < count; ++i) {
            recomp_context copy = ctx;
            benchmark::DoNotOptimize(copy);
            chosen[i](nullptr, &ctx);
        }
        benchmark::DoNotOptimize(ctx);
    }
}
BENCHMARK(BM_DirectCallsWithOneCopyEach)->Arg(1)->Arg(3);

} // namespace
