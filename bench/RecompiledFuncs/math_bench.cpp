// The game's math per call through the recompiled convention (arguments in
// registers, console memory through the accessors, call tracking) next to the same
// maths written as plain inline C++ on host arrays: the ratio is the convention's cost.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include <benchmark/benchmark.h>

#include "recomp/abi.h"
#include "recomp/memory.h"
#include "recomp/rdram.h"
#include "recompiled_funcs.h"

namespace {

constexpr uint32_t mtx_a = 0x80100000;
constexpr uint32_t mtx_b = 0x80100040;
// Each matrix is 16 floats, 0x40 bytes, so the three lie back to back without overlapping.
constexpr uint32_t mtx_out = 0x80100080;
constexpr uint32_t stack_top = 0x80400000;

// Holds every input twice, in console memory for the recompiled calls and in host arrays for the
// inline versions, so both sides work on the same values.
struct Console {
    recomp::RdramMapping mapping;
    recomp_context ctx{};
    // 1024 steps plus an end entry: interpolation from step 1023 reads entry 1024.
    uint16_t sine[1025];
    uint16_t arctan[1025];
    float a[16], b[16];

    Console() {
        if (mapping.reserve() != recomp::RdramMapping::Result::Ok) {
            std::fprintf(stderr, "cannot reserve console memory\n");
            std::abort();
        }
        recomp_context_init(&ctx);
        ctx.r29 = recomp::sign_extend(stack_top);
        for (uint32_t i = 0; i < 1025; ++i) {
            // A quarter wave scaled to 32767: entry 512 is sin(45 degrees), 23170, and entry 1024
            // is 32767.
            sine[i] = static_cast<uint16_t>(std::lround(32767.0 * std::sin(i * M_PI / 2048.0)));
            // Angles of ratios 0 to 1, with 65536 units to a full turn: entry 1024, ratio 1, is 45
            // degrees or 0x2000.
            arctan[i] = static_cast<uint16_t>(std::lround(std::atan(i / 1024.0) * 65536.0 / (2 * M_PI)));
            recomp::write_u16(rdram(), game::data::sine_table + 2 * i, sine[i]);
            recomp::write_u16(rdram(), game::data::arctan_table + 2 * i, arctan[i]);
        }
        for (uint32_t k = 0; k < 16; ++k) {
            a[k] = 0.5f + static_cast<float>(k);
            b[k] = 1.0f / (1.0f + static_cast<float>(k));
            recomp::write_f32(rdram(), mtx_a + 4 * k, a[k]);
            recomp::write_f32(rdram(), mtx_b + 4 * k, b[k]);
        }
        // Four polynomial coefficients, 1/pi, then pi in a high and a low part, stored as
        // consecutive doubles from sinf_coef_p1. BM_sdk_sinf_inline repeats the values, so the two
        // lists have to change together.
        const double constants[] = {-0.16666659550427756, 0.008333066246082155, -0.00019808405069191, 2.58e-06,
                                    1.0 / M_PI,           3.1415926218032837,   3.178650954705639e-08};
        for (uint32_t i = 0; i < 7; ++i) {
            recomp::write_f64(rdram(), game::data::sinf_coef_p1 + 8 * i, constants[i]);
        }
    }
    uint8_t* rdram() const { return mapping.rdram(); }
};

Console& console() {
    static Console instance;
    return instance;
}

// ---- mtxf_mul -------------------------------------------------------------------------
inline void mtxf_mul_inline(const float* a, const float* b, float* out) {
    for (int i = 0; i < 4; ++i) {
        // The row is finished before it is stored, so out may be the same array as a, but not b,
        // which later rows still read.
        float row[4];
        for (int j = 0; j < 4; ++j) {
            // The grouping of the four products decides the float rounding; reordering them can
            // change the last bits.
            row[j] = (a[4 * i + 1] * b[4 + j] + a[4 * i + 2] * b[8 + j]) + (a[4 * i] * b[j] + a[4 * i + 3] * b[12 + j]);
        }
        for (int j = 0; j < 4; ++j) {
            out[4 * i + j] = row[j];
        }
    }
}

void BM_mtxf_mul_recompiled(benchmark::State& state) {
    Console& c = console();
    for (auto _ : state) {
        recomp::call(mtxf_mul, c.rdram(), &c.ctx, mtx_a, mtx_b, mtx_out);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_mtxf_mul_recompiled);

void BM_mtxf_mul_inline(benchmark::State& state) {
    Console& c = console();
    float out[16];
    for (auto _ : state) {
        // Makes the compiler assume the matrix may have changed, so it can't compute the product
        // once and reuse it.
        benchmark::DoNotOptimize(c.a);
        mtxf_mul_inline(c.a, c.b, out);
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_mtxf_mul_inline);

// ---- sins_f ---------------------------------------------------------------------------
inline float sins_f_inline(const uint16_t* t, uint32_t angle) {
    uint32_t b = angle & 0xFFFF;
    if (b & 0x4000) {
        // Mirrors the second and fourth quadrants onto the rising quarter and leaves the sign bit
        // alone: 0x5000 becomes 0x2FFF, entry 767 with fraction 15.
        b ^= 0x7FFF;
    }
    const uint32_t i = (b >> 4) & 0x3FF;
    // Twice the interpolated entry: the fraction is in sixteenths, so doubling turns a shift of 4
    // into 3. Angle 0x2008 gives t[512] + t[513]. The 2^-16 scale at the end undoes both the
    // doubling and the table's scale.
    int32_t v = 2 * t[i] + (((t[i + 1] - t[i]) * static_cast<int32_t>(b & 15)) >> 3);
    if (b & 0x8000) {
        v = -v;
    }
    return static_cast<float>(v) * 0x1p-16f;
}

void BM_sins_f_recompiled(benchmark::State& state) {
    Console& c = console();
    uint32_t angle = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(recomp::call<float>(sins_f, c.rdram(), &c.ctx, angle));
        // The step is odd, so the low 16 bits pass through all 65536 angles before repeating.
        angle += 0x123;
    }
}
BENCHMARK(BM_sins_f_recompiled);

void BM_sins_f_inline(benchmark::State& state) {
    Console& c = console();
    uint32_t angle = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(sins_f_inline(c.sine, angle));
        angle += 0x123;
    }
}
BENCHMARK(BM_sins_f_inline);

// ---- atan2s ---------------------------------------------------------------------------
inline uint32_t atan2s_inline(const uint16_t* t, int32_t x, int32_t y) {
    // Without this case both p and q would be zero and the division below would divide by zero.
    if (x == 0 && y == 0) {
        return 0;
    }
    // The angle runs from the +y axis towards +x. Each quadrant gets its start angle and two
    // non-negative lengths, negated as unsigned so that the lowest int32 value doesn't overflow.
    uint32_t base, p, q;
    if (x >= 0) {
        if (y >= 0) {
            base = 0, p = static_cast<uint32_t>(x), q = static_cast<uint32_t>(y);
        } else {
            base = 0x4000, p = 0u - static_cast<uint32_t>(y), q = static_cast<uint32_t>(x);
        }
    } else if (y < 0) {
        base = 0x8000, p = 0u - static_cast<uint32_t>(x), q = 0u - static_cast<uint32_t>(y);
    } else {
        base = 0xC000, p = static_cast<uint32_t>(y), q = 0u - static_cast<uint32_t>(x);
    }
    // Dividing the smaller length by the larger keeps the index within 0 to 1024; past 45 degrees
    // the angle is taken back from the quadrant's end. For x = -5000, y = 3000: base 0xC000, p =
    // 3000, q = 5000, and 1228 / 2 picks entry 614. The product needs 64 bits.
    if (p < q) {
        return (base + t[(uint64_t{p} * 2048 / q) / 2]) & 0xFFFF;
    }
    return (base + 0x4000 - t[(uint64_t{q} * 2048 / p) / 2]) & 0xFFFF;
}

void BM_atan2s_recompiled(benchmark::State& state) {
    Console& c = console();
    int32_t x = -5000, y = 3000;
    for (auto _ : state) {
        benchmark::DoNotOptimize(recomp::call<uint32_t>(atan2s, c.rdram(), &c.ctx, x, y));
        x += 37, y -= 11;
    }
}
BENCHMARK(BM_atan2s_recompiled);

void BM_atan2s_inline(benchmark::State& state) {
    Console& c = console();
    int32_t x = -5000, y = 3000;
    for (auto _ : state) {
        benchmark::DoNotOptimize(atan2s_inline(c.arctan, x, y));
        x += 37, y -= 11;
    }
}
BENCHMARK(BM_atan2s_inline);

// ---- __sinf_recomp ----------------------------------------------------------------------
void BM_sdk_sinf_recompiled(benchmark::State& state) {
    Console& c = console();
    float x = 0.1f;
    for (auto _ : state) {
        benchmark::DoNotOptimize(recomp::call<float>(__sinf_recomp, c.rdram(), &c.ctx, x));
        // Keeps x between 0.1 and a little over 100, so the multiple of pi taken off stays small.
        x = x > 100.0f ? 0.1f : x + 0.37f;
    }
}
BENCHMARK(BM_sdk_sinf_recompiled);

void BM_sdk_sinf_inline(benchmark::State& state) {
    const double p1 = -0.16666659550427756, p2 = 0.008333066246082155, p3 = -0.00019808405069191, p4 = 2.58e-06;
    const double inv_pi = 1.0 / M_PI, pi_high = 3.1415926218032837, pi_low = 3.178650954705639e-08;
    float x = 0.1f;
    for (auto _ : state) {
        const double dx = x;
        const double qn = dx * inv_pi;
        // Nearest multiple of pi; the cast truncates, so the half is added or subtracted by sign.
        // For x = 3.5, qn is about 1.11 and n is 1.
        const int32_t n = static_cast<int32_t>(qn >= 0 ? qn + 0.5 : qn - 0.5);
        // Taking pi off in two parts keeps digits that one rounded product would lose.
        const double r = (dx - n * pi_high) - n * pi_low;
        const double r2 = r * r;
        const double v = r + r * r2 * (((p4 * r2 + p3) * r2 + p2) * r2 + p1);
        // Shifting a sine by an odd multiple of pi flips its sign: for x = 3.5, r is about 0.358
        // and the result about -0.351.
        benchmark::DoNotOptimize(static_cast<float>((n & 1) ? -v : v));
        x = x > 100.0f ? 0.1f : x + 0.37f;
    }
}
BENCHMARK(BM_sdk_sinf_inline);

} // namespace
