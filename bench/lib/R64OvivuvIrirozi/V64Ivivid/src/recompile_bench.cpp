// Recompilation speed of the C-text generator, in MIPS instructions per second,
// over a synthetic corpus of 100,000 instructions (1,000 functions of 100).
#include "V64Ivivid/recompilation.h"

#include <benchmark/benchmark.h>

#include <random>
#include <sstream>

namespace {

using namespace V64Ivivid;

constexpr uint32_t kBase = 0x80100000;
constexpr size_t kFunctions = 1000;
constexpr size_t kWordsPerFunction = 100;

Context make_corpus() {
    std::mt19937 rng(7);
    // A mix of ALU, shift, load/store, FPU and branch instructions with random registers.
    const uint32_t templates[] = {
        0x00000021, // addu
        0x00000025, // or
        0x0000002A, // slt
        0x00000000, // sll (with fields)
        0x24000000, // addiu
        0x34000000, // ori
        0x8C000000, // lw
        0xAC000000, // sw
        0x90000000, // lbu
        0x46000000, // add.s
        0x46000002, // mul.s
    };
    Context ctx;
    Section s;
    s.ram = kBase;
    s.size = uint32_t(kFunctions * kWordsPerFunction * 4);
    ctx.sections = {s};
    for (size_t f = 0; f < kFunctions; ++f) {
        Function func;
        func.vram = kBase + uint32_t(f * kWordsPerFunction * 4);
        func.rom = func.vram - kBase;
        func.name = "func_" + std::to_string(f);
        for (size_t i = 0; i + 2 < kWordsPerFunction; ++i) {
            uint32_t w;
            if (i % 10 == 9) {
                w = 0x14000000 | ((rng() & 31) << 21) | ((rng() & 31) << 16) | 0xFFFE; // bne back two
            } else {
                const uint32_t t = templates[rng() % std::size(templates)];
                const uint32_t op = t >> 26;
                const uint32_t r1 = rng() & 31, r2 = rng() & 31, r3 = rng() & 31;
                if (op == 0) {
                    w = t | (r1 << 21) | (r2 << 16) | (r3 << 11) | ((rng() & 31) << 6);
                } else if (op == 0x11) {
                    w = t | (0x10u << 21) | (r1 << 16) | (r2 << 11) | (r3 << 6);
                } else if (op == 0x23 || op == 0x2B || op == 0x24) {
                    // Stack-relative memory accesses keep the analysis' stack checks happy.
                    w = t | (29u << 21) | (r2 << 16) | (rng() & 0x7FFC);
                } else {
                    w = t | (r1 << 21) | (r2 << 16) | (rng() & 0xFFFF);
                }
            }
            func.words.push_back(__builtin_bswap32(w));
        }
        func.words.push_back(__builtin_bswap32(0x03E00008)); // jr ra
        func.words.push_back(0);                             // nop
        ctx.functions_by_vram[func.vram].push_back(ctx.functions.size());
        ctx.functions.push_back(std::move(func));
    }
    return ctx;
}

void BM_CTextRecompile(benchmark::State& state) {
    const Context ctx = make_corpus();
    std::vector<std::vector<uint32_t>> statics(1);
    for (auto _ : state) {
        std::ostringstream out;
        for (size_t f = 0; f < ctx.functions.size(); ++f) {
            if (!recompile_function(ctx, f, out, statics, false)) {
                state.SkipWithError("recompilation failed");
                return;
            }
        }
        benchmark::DoNotOptimize(out.tellp());
    }
    state.counters["instructions/s"] =
        benchmark::Counter(double(kFunctions * kWordsPerFunction) * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CTextRecompile)->Unit(benchmark::kMillisecond);

} // namespace
