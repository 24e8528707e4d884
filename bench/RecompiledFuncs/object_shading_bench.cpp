// The fine shading of one 300-vertex model that is lit and environment mapped (ten
// batches of 30 vertices) through the recompiled convention, and its lighting half
// alone, next to the same integer lighting written as a plain C++ loop over host
// arrays, and next to the lighting and the mapping both written so: the first ratio
// is what the convention, console memory and the mapping pass cost, the second what
// the convention and console memory cost on the same work.
// Measured on a shared, heavily loaded 8-CPU build machine with AVX-512, best CPU time
// of 3 runs of 5 repetitions: the fine shading 1.15-1.19 us (2.1-2.3 us before the
// normals were read as blocks and worked on in runs), its lighting half 0.48-0.50 us
// (0.9-1.0 us before), the inline lighting 0.45-0.50 us, the inline lighting and
// mapping 1.7-1.8 us. By instructions (the AVX2 form, the one callgrind runs), about
// 21,000 per call (37,700 before): 29% the mapping function itself (the walk over the
// batches, the block reads, the coordinate cache and the triangle corners), 22% its
// mapping pass, 14% the colour stores (a word and two halfwords per pair of 10-byte
// vertices), 11% the lighting function and 10% its colour pass, and about 15% the
// routines around them (call tracking, the matrices and their sines). By time the
// mapping pass and the mapping function take about a quarter each and the lighting's
// pass, function and stores a third together, about as long as the inline lighting. The
// passes run over whole runs of 32 normals, split into x, y and z arrays first:
// AVX-512's halfword permutes do it in a few steps, AVX2 by word blends and one byte
// shuffle a component (the general shuffle chains it took before cost a tenth of the
// whole). Reading the normals one halfword at a time into host arrays cost more than it
// saved; read as words, two halfwords a load, they pay.
// The narrower forms run here with QMR_VECTOR_LEVEL=avx2 (or baseline). On the same
// shared machine under a load of 9-10, best median of 3 runs of 5 repetitions, each
// against the inline lighting of its own run: AVX-512 1.48-1.66 us, 2.4-2.5x (as it
// was); AVX2 1.33-1.82 us, 2.7-2.8x (1.84-2.01 us, 2.9-3.0x, before the split).
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include <benchmark/benchmark.h>

#include "recomp/abi.h"
#include "recomp/memory.h"
#include "recompiled_funcs.h"
#include "test_support/game_tables.h"
#include "test_support/model_assets.h"
#include "test_support/rdram_fixture.h"

namespace {

namespace obj = game::records::object;
namespace shading = game::records::object_shading;

constexpr uint32_t object_at = 0x80300000;
constexpr uint32_t header_at = 0x80300100;
constexpr uint32_t record_at = 0x80300200;
constexpr uint32_t model_at = 0x80310000;
constexpr uint32_t texture_at = 0x80320000;
constexpr int16_t batches = 10;
constexpr int16_t batch_vertices = 30;
constexpr int16_t batch_triangles = 10;
constexpr int32_t vertex_count = batches * batch_vertices;

std::array<int16_t, 3> normal_of(int32_t i) {
    const double a = 0.37 * i, b = 0.11 * i;
    return {static_cast<int16_t>(4096 * std::cos(a) * std::cos(b)), static_cast<int16_t>(4096 * std::sin(b)),
            static_cast<int16_t>(4096 * std::sin(a) * std::cos(b))};
}

struct Scene {
    test_support::Rdram memory;
    recomp_context ctx{};
    std::vector<std::array<int16_t, 3>> normals;

    Scene() {
        recomp_context_init(&ctx);
        ctx.r29 = recomp::sign_extend(test_support::test_stack_top);
        game_test::write_trig_tables(rdram());
        test_support::ModelPlan plan;
        plan.textures = {0};
        for (int32_t i = 0; i < vertex_count; ++i) {
            plan.vertices.push_back({0, 0, 0});
            normals.push_back(normal_of(i));
        }
        for (int16_t b = 0; b < batches; ++b) {
            plan.batches.push_back(test_support::envmap_batch(static_cast<int16_t>(b * batch_vertices),
                                                              static_cast<int16_t>(b * batch_triangles), 0, true));
            for (uint8_t t = 0; t < batch_triangles; ++t) {
                plan.triangles.push_back(
                    {static_cast<uint8_t>(3 * t), static_cast<uint8_t>(3 * t + 1), static_cast<uint8_t>(3 * t + 2)});
            }
        }
        plan.normals = normals;
        recomp::write_u8(rdram(), texture_at, 64);
        recomp::write_u8(rdram(), texture_at + 1, 32);
        const test_support::ModelLayout at = test_support::place_model(rdram(), model_at, plan, {texture_at});
        recomp::write_u32(rdram(), object_at + obj::header, header_at);
        recomp::write_u32(rdram(), object_at + obj::shading, record_at);
        recomp::write_u32(rdram(), object_at + obj::vertex_buffer, at.vertices);
        recomp::write_s16(rdram(), object_at + obj::trans, 0x1234);
        recomp::call(set_shading_properties, rdram(), &ctx, record_at, 0.4f, 0.9f, 0, -0x2000, 0);
        recomp::call(update_envmap_position, rdram(), &ctx, 0.3f, -0.2f, -1.0f);
    }
    uint8_t* rdram() const { return memory.get(); }
};

Scene& scene() {
    static Scene instance;
    return instance;
}

void BM_obj_shade_fancy_recompiled(benchmark::State& state) {
    Scene& s = scene();
    for (auto _ : state) {
        recomp::call(obj_shade_fancy, s.rdram(), &s.ctx, model_at, object_at, 0, 1.0f);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * vertex_count);
}
BENCHMARK(BM_obj_shade_fancy_recompiled);

// The lighting half of the fine shading alone.
void BM_fine_lighting_recompiled(benchmark::State& state) {
    Scene& s = scene();
    for (auto _ : state) {
        recomp::call(calc_dynamic_lighting_for_object_2, s.rdram(), &s.ctx, object_at, model_at, 0, 1.0f);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * vertex_count);
}
BENCHMARK(BM_fine_lighting_recompiled);

// The single-light loop of the fine shading over host arrays, the light already in the
// model's frame.
[[gnu::always_inline]] inline void light_inline(const std::vector<std::array<int16_t, 3>>& normals,
                                                const std::array<int32_t, 3>& light,
                                                std::vector<std::array<uint8_t, 4>>& colours) {
    const int32_t base = 80, scale = 230;
    for (size_t i = 0; i < normals.size(); ++i) {
        const auto& n = normals[i];
        const int32_t d = static_cast<int32_t>(static_cast<uint32_t>(n[0]) * static_cast<uint32_t>(light[0]) +
                                               static_cast<uint32_t>(n[1]) * static_cast<uint32_t>(light[1]) +
                                               static_cast<uint32_t>(n[2]) * static_cast<uint32_t>(light[2])) >>
                          7;
        int32_t v = base;
        if (d >= 1) {
            v = static_cast<int32_t>(static_cast<uint32_t>(base) +
                                     ((static_cast<uint32_t>(d) * static_cast<uint32_t>(scale)) >> 21));
        }
        const uint8_t grey = static_cast<uint8_t>(std::clamp(v, 0, 255));
        colours[i] = {grey, grey, grey, 255};
    }
}

void BM_obj_shade_fancy_inline(benchmark::State& state) {
    const Scene& s = scene();
    const std::vector<std::array<int16_t, 3>> normals = s.normals;
    std::vector<std::array<uint8_t, 4>> colours(normals.size());
    const std::array<int32_t, 3> light = {1234, -45678, 23456};
    for (auto _ : state) {
        benchmark::DoNotOptimize(light.data());
        light_inline(normals, light, colours);
        benchmark::ClobberMemory();
    }
    benchmark::DoNotOptimize(colours.data());
    state.SetItemsProcessed(state.iterations() * vertex_count);
}
BENCHMARK(BM_obj_shade_fancy_inline);

// All the work of the fine shading as plain loops over host arrays: the lighting above,
// then per batch each normal turned by a fixed-point rotation, reflected about the view
// direction and made a pair of coordinates, and each triangle corner given its vertex's
// pair. The like-for-like reference of the recompiled function (the one above covers
// the lighting alone).
void BM_obj_shade_fancy_inline_with_envmap(benchmark::State& state) {
    const Scene& s = scene();
    const std::vector<std::array<int16_t, 3>> normals = s.normals;
    std::vector<std::array<uint8_t, 4>> colours(normals.size());
    std::vector<std::array<int16_t, 6>> corner_uvs(static_cast<size_t>(batches) * batch_triangles);
    const std::array<int32_t, 3> light = {1234, -45678, 23456};
    const std::array<int32_t, 9> rotation = {65000, 1200, -3400, -1300, 64800, 2100, 3300, -2200, 64900};
    const std::array<int32_t, 3> view = {1500, -2300, 7600};
    const auto coordinate = [](int32_t c, uint32_t shift, int32_t mask) {
        c = c >= 1 ? c - 1 : c;
        return static_cast<int16_t>((static_cast<int16_t>(4 * c + 0x8000) >> shift) & mask);
    };
    const auto mul = [](int32_t a, int32_t b) {
        return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
    };
    for (auto _ : state) {
        benchmark::DoNotOptimize(light.data());
        benchmark::DoNotOptimize(rotation.data());
        light_inline(normals, light, colours);
        for (int32_t b = 0; b < batches; ++b) {
            std::array<std::array<int16_t, 2>, batch_vertices> uv;
            for (int32_t k = 0; k < batch_vertices; ++k) {
                const auto& n = normals[static_cast<size_t>(b * batch_vertices + k)];
                int32_t t[3];
                for (int32_t c = 0; c < 3; ++c) {
                    t[c] = (mul(rotation[c], n[0]) + mul(rotation[3 + c], n[1]) + mul(rotation[6 + c], n[2])) >> 16;
                }
                const int32_t d = (mul(view[0], t[0]) + mul(view[1], t[1]) + mul(view[2], t[2])) >> 12;
                const int32_t x = static_cast<int16_t>((mul(view[0], d) >> 13) - t[0]);
                const int32_t y = static_cast<int16_t>((mul(view[1], d) >> 13) - t[1]);
                uv[static_cast<size_t>(k)] = {coordinate(x, 5, 2047), coordinate(y, 6, 1023)};
            }
            for (int32_t t = 0; t < batch_triangles; ++t) {
                auto& corners = corner_uvs[static_cast<size_t>(b * batch_triangles + t)];
                for (int32_t c = 0; c < 3; ++c) {
                    const auto& pair = uv[static_cast<size_t>(3 * t + c)];
                    corners[static_cast<size_t>(2 * c)] = pair[0];
                    corners[static_cast<size_t>(2 * c + 1)] = pair[1];
                }
            }
        }
        benchmark::ClobberMemory();
    }
    benchmark::DoNotOptimize(colours.data());
    benchmark::DoNotOptimize(corner_uvs.data());
    state.SetItemsProcessed(state.iterations() * vertex_count);
}
BENCHMARK(BM_obj_shade_fancy_inline_with_envmap);

} // namespace
