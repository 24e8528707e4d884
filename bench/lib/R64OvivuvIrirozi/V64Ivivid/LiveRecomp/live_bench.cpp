// Live recompiler: compile speed in MIPS instructions per second over a
// synthetic corpus, and run speed of a checksum loop and a matrix multiply as
// live code, next to the same kernels as C text built with -O2 and the same
// MIPS binary under qemu-mips user mode (each when available in the build).
// Measured on a shared 8-CPU build machine under a load of 9-12, medians of 5
// repetitions (CPU time): 1.4-2.3 M instructions/s compiled (the load moves it more
// than the code does); the checksum 13.4-15.7 us live, 18-21 us as C text and 21-22 us
// under the user-mode emulator (CPU time of its own timed rounds; single rounds of 5
// from 19 to 24.5 us). The code as it was before (the back-edge widening the 32-bit
// values, the product's high word shifted twice, the multiply by 65521 left as shifts
// and sums) took 17-19 us in the same runs: 0.85-0.99 of the C text, 0.73-0.75 now.
// The loop is now bound by the guest's own chain (multiply, shift, multiply, subtract:
// about 9 cycles an iteration). The matrix multiply 12 us live (8 us at a quieter
// moment), 6 us as C text, 90-140 us emulated.
#include "LiveRecomp/live_generator.h"
#include "recomp/rdram.h"
#ifdef QMR_QEMU_MIPS
// Where the emulated programs lie; its folder is given with their path.
#include "test_support/test_path.h"
#endif

#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace V64Ivivid;

constexpr uint32_t kBase = 0x80100000;
constexpr size_t kFunctions = 1000;
constexpr size_t kWordsPerFunction = 100;

// Straight-line ALU, shift, memory and FPU work with a short backward branch
// every ten instructions.
Context make_corpus() {
    std::mt19937 rng(7);
    const uint32_t templates[] = {0x00000021, 0x00000025, 0x0000002A, 0x00000000, 0x24000000, 0x34000000,
                                  0x8C000000, 0xAC000000, 0x90000000, 0x46000000, 0x46000002};
    Context ctx;
    Section s;
    s.ram = kBase;
    s.size = uint32_t(kFunctions * kWordsPerFunction * 4);
    ctx.sections = {s};
    ctx.section_functions.resize(1);
    for (size_t f = 0; f < kFunctions; ++f) {
        Function func;
        func.vram = kBase + uint32_t(f * kWordsPerFunction * 4);
        func.rom = func.vram - kBase;
        func.name = "func_" + std::to_string(f);
        for (size_t i = 0; i + 2 < kWordsPerFunction; ++i) {
            uint32_t w;
            if (i % 10 == 9) {
                w = 0x14000000 | ((rng() & 31) << 21) | ((rng() & 31) << 16) | 0xFFFE;
            } else {
                const uint32_t t = templates[rng() % std::size(templates)];
                const uint32_t op = t >> 26;
                const uint32_t r1 = rng() & 31, r2 = rng() & 31, r3 = rng() & 31;
                if (op == 0) {
                    w = t | (r1 << 21) | (r2 << 16) | (r3 << 11) | ((rng() & 31) << 6);
                } else if (op == 0x11) {
                    w = t | (0x10u << 21) | (r1 << 16) | (r2 << 11) | (r3 << 6);
                } else if (op == 0x23 || op == 0x2B || op == 0x24) {
                    w = t | (29u << 21) | (r2 << 16) | (rng() & 0x7FFC);
                } else {
                    w = t | (r1 << 21) | (r2 << 16) | (rng() & 0xFFFF);
                }
            }
            func.words.push_back(__builtin_bswap32(w));
        }
        func.words.push_back(__builtin_bswap32(0x03E00008));
        func.words.push_back(0);
        ctx.functions_by_vram[func.vram].push_back(ctx.functions.size());
        ctx.section_functions[0].push_back(ctx.functions.size());
        ctx.functions.push_back(std::move(func));
    }
    return ctx;
}

void BM_LiveCompile(benchmark::State& state) {
    const Context ctx = make_corpus();
    std::vector<std::vector<uint32_t>> statics(1);
    for (auto _ : state) {
        LiveGenerator gen(ctx.functions.size(), {});
        std::ostringstream text;
        for (size_t f = 0; f < ctx.functions.size(); ++f) {
            if (!recompile_function_live(gen, ctx, f, text, statics, true)) {
                state.SkipWithError("recompilation failed");
                return;
            }
        }
        LiveGeneratorOutput out = gen.finish();
        if (!out.good) {
            state.SkipWithError("batch not good");
            return;
        }
        benchmark::DoNotOptimize(out.code);
    }
    state.counters["instructions/s"] =
        benchmark::Counter(double(kFunctions * kWordsPerFunction) * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LiveCompile)->Unit(benchmark::kMillisecond);

} // namespace

#ifdef QMR_LIVE_BENCH_KERNELS
struct DiffFunc {
    const char* name;
    uint32_t vram;
    recomp_func_ptr fn;
};
extern const DiffFunc diff_funcs[];
extern const size_t diff_func_count;
extern const uint32_t diff_func_sizes[];
extern const unsigned char diff_image[];
extern const size_t diff_image_size;

namespace {

constexpr uint32_t kData = 0x80200000;
constexpr uint32_t kMx = 0x80210000, kMy = 0x80211000, kMo = 0x80212000;
constexpr int kBytes = 4096, kN = 16;

struct Kernels {
    Context context;
    LiveGeneratorOutput output;
    recomp::RdramMapping rdram;
    recomp_func_ptr live[2] = {};
    recomp_func_ptr ctext[2] = {};
};

Kernels& kernels() {
    static const std::unique_ptr<Kernels> k = [] {
        auto k = std::make_unique<Kernels>();
        if (k->rdram.reserve() != recomp::RdramMapping::Result::Ok) {
            return k;
        }
        Context& ctx = k->context;
        Section section;
        section.ram = kBase;
        section.size = uint32_t(diff_image_size);
        ctx.sections = {section};
        ctx.section_functions.resize(1);
        ctx.rom.assign(diff_image, diff_image + diff_image_size);
        for (size_t i = 0; i < diff_func_count; ++i) {
            Function f;
            f.vram = diff_funcs[i].vram;
            f.rom = f.vram - kBase;
            f.words.resize(diff_func_sizes[i] / 4);
            std::memcpy(f.words.data(), diff_image + f.rom, diff_func_sizes[i]);
            f.name = diff_funcs[i].name;
            ctx.functions_by_vram[f.vram].push_back(i);
            ctx.section_functions[0].push_back(i);
            ctx.functions.push_back(std::move(f));
        }
        LiveGenerator gen(ctx.functions.size(), {});
        std::vector<std::vector<uint32_t>> statics(1);
        std::ostringstream text;
        bool ok = true;
        for (size_t i = 0; i < ctx.functions.size() && ok; ++i) {
            ok = recompile_function_live(gen, ctx, i, text, statics, true);
        }
        k->output = gen.finish();
        for (size_t i = 0; i < diff_func_count && k->output.good; ++i) {
            const int which = std::strcmp(diff_funcs[i].name, "checksum") == 0 ? 0
                              : std::strcmp(diff_funcs[i].name, "matmul") == 0 ? 1
                                                                               : -1;
            if (which >= 0) {
                k->live[which] = k->output.functions[i];
                k->ctext[which] = diff_funcs[i].fn;
            }
        }
        uint8_t* rdram = k->rdram.rdram();
        for (int i = 0; i < kBytes; ++i) {
            rdram[((kData - 0x80000000u) + i) ^ 3] = uint8_t(i * 7);
        }
        for (int i = 0; i < kN * kN; ++i) {
            const float x = float(i % 13), y = float(i % 7);
            std::memcpy(rdram + (kMx - 0x80000000u) + 4 * i, &x, 4);
            std::memcpy(rdram + (kMy - 0x80000000u) + 4 * i, &y, 4);
        }
        return k;
    }();
    return *k;
}

void call_kernel(Kernels& k, recomp_func_ptr fn, int which, recomp_context& ctx) {
    recomp_context_init(&ctx);
    ctx.r29 = int64_t(int32_t(0x80300000u));
    if (which == 0) {
        ctx.r4 = int64_t(int32_t(kData));
        ctx.r5 = kBytes;
    } else {
        ctx.r4 = int64_t(int32_t(kMx));
        ctx.r5 = int64_t(int32_t(kMy));
        ctx.r6 = int64_t(int32_t(kMo));
        ctx.r7 = kN;
    }
    fn(k.rdram.rdram(), &ctx);
}

// The live and C-text kernels must agree before either is timed.
bool kernels_agree(Kernels& k, int which) {
    recomp_context ctx;
    call_kernel(k, k.ctext[which], which, ctx);
    const uint64_t c_result = ctx.r2;
    std::vector<uint8_t> c_out(k.rdram.rdram() + (kMo - 0x80000000u),
                               k.rdram.rdram() + (kMo - 0x80000000u) + 4 * kN * kN);
    std::memset(k.rdram.rdram() + (kMo - 0x80000000u), 0, 4 * kN * kN);
    call_kernel(k, k.live[which], which, ctx);
    return ctx.r2 == c_result &&
           (which == 0 || std::memcmp(c_out.data(), k.rdram.rdram() + (kMo - 0x80000000u), c_out.size()) == 0);
}

void run_kernel(benchmark::State& state, int which, bool live) {
    Kernels& k = kernels();
    if (k.live[which] == nullptr || k.ctext[which] == nullptr || !kernels_agree(k, which)) {
        state.SkipWithError("kernel not available or live and C-text results differ");
        return;
    }
    const recomp_func_ptr fn = live ? k.live[which] : k.ctext[which];
    recomp_context ctx;
    for (auto _ : state) {
        call_kernel(k, fn, which, ctx);
        benchmark::DoNotOptimize(ctx.r2);
    }
}

void BM_ChecksumLive(benchmark::State& s) { run_kernel(s, 0, true); }
void BM_ChecksumCTextO2(benchmark::State& s) { run_kernel(s, 0, false); }
void BM_MatmulLive(benchmark::State& s) { run_kernel(s, 1, true); }
void BM_MatmulCTextO2(benchmark::State& s) { run_kernel(s, 1, false); }
BENCHMARK(BM_ChecksumLive)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ChecksumCTextO2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MatmulLive)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MatmulCTextO2)->Unit(benchmark::kMicrosecond);

#ifdef QMR_QEMU_MIPS
// CPU seconds of one kernel call under the user-mode emulator, as the MIPS program
// measures its own timed rounds (the emulator's start-up and translation stay out,
// and so does time the machine gives to other processes); negative on failure.
double run_qemu(const std::string& program) {
    const std::string qemu = QMR_QEMU_MIPS;
    char* argv[] = {const_cast<char*>(qemu.c_str()), const_cast<char*>(program.c_str()), nullptr};
    int out[2];
    if (pipe(out) != 0) {
        return -1;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, qemu.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    std::string text;
    char buffer[64];
    for (ssize_t n; spawned == 0 && (n = read(out[0], buffer, sizeof buffer)) > 0;) {
        text.append(buffer, size_t(n));
    }
    close(out[0]);
    if (spawned != 0) {
        return -1;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    long sec = 0, nsec = 0;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || std::sscanf(text.c_str(), "%ld %ld", &sec, &nsec) != 2) {
        return -1;
    }
    return (double(sec) + double(nsec) * 1e-9) / QMR_QEMU_ROUNDS;
}

void run_qemu_kernel(benchmark::State& state, int which) {
    const std::string program = (test_support::test_path(QMR_QEMU_BINS) / ("qemu_k" + std::to_string(which))).string();
    for (auto _ : state) {
        const double seconds = run_qemu(program);
        if (seconds < 0) {
            state.SkipWithError("qemu-mips run failed");
            return;
        }
        state.SetIterationTime(seconds);
    }
}
void BM_ChecksumQemuUser(benchmark::State& s) { run_qemu_kernel(s, 0); }
void BM_MatmulQemuUser(benchmark::State& s) { run_qemu_kernel(s, 1); }
BENCHMARK(BM_ChecksumQemuUser)->UseManualTime()->Iterations(5)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MatmulQemuUser)->UseManualTime()->Iterations(5)->Unit(benchmark::kMicrosecond);
#endif

} // namespace
#endif
