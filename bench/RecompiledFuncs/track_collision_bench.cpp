// Track collision queries per second: candidates plus resolution for four spheres at
// random places of a rolling level of 64 segments and 4,608 triangles, next to
// resolving the same moves against a list of every triangle of the level.
#include <cstdint>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include "recomp/abi.h"
#include "recomp/memory.h"
#include "recompiled_funcs.h"
#include "test_support/level_model_builder.h"
#include "test_support/rdram_fixture.h"

namespace {

using namespace game::data;

// Times collision resolution on one generated level, once with a candidate query before each
// resolution and once with the candidate list swapped for every triangle. Both benchmarks share a
// single lazily built level, whose emulated memory holds 256 pregenerated move sets. Each
// iteration copies a set's new positions into a scratch area, resolves them there and steps to the
// next set, so the stored sets stay reusable. That copy is inside the timed loop of both.
constexpr int side = 8;
constexpr int cells = 6;
constexpr uint32_t move_sets = 256;
constexpr uint32_t set_size = 128; // olds 48, news 48, radii 16, spare
// The 256 sets of 128 bytes take 0x8000 bytes and end at 0x80508000, well below the scratch
// positions at 0x80540000.
constexpr uint32_t moves = 0x80500000;
constexpr uint32_t news = 0x80540000;
constexpr uint32_t surfaces = 0x80540040;
constexpr uint32_t hit_count = 0x80540080;
constexpr uint32_t all = 0x80600000;
constexpr uint32_t all_surfaces = 0x80610000;

struct Level {
    test_support::Rdram memory;
    recomp_context ctx{};
    int32_t all_count = 0;

    Level() {
        recomp_context_init(&ctx);
        ctx.r29 = recomp::sign_extend(test_support::test_stack_top);
        test_support::load_track(rdram(), &ctx,
                                 {test_support::compressed_entry(
                                     test_support::build_level_model(test_support::terrain_level(11, side, cells)))},
                                 0);
        // The fixed seed gives each run the same moves, so timings stay comparable.
        std::mt19937 rng(5);
        for (uint32_t k = 0; k < move_sets; ++k) {
            const uint32_t set = moves + set_size * k;
            test_support::write_random_sphere_moves(rdram(), rng, side, cells, set, set + 48, set + 96);
        }
        all_count = test_support::brute_force_candidates(rdram(), all, all_surfaces, 0);
    }
    uint8_t* rdram() const { return memory.get(); }

    // Puts move set k's new positions where resolution rewrites them.
    void prepare(uint32_t k) {
        const uint32_t set = moves + set_size * k;
        // Twelve words are four spheres by three coordinates; for k = 3 they come from 0x805001B0,
        // which is 0x80500180 plus 48.
        for (uint32_t w = 0; w < 12; ++w) {
            recomp::write_u32(rdram(), news + 4 * w, recomp::read_u32(rdram(), set + 48 + 4 * w));
        }
        recomp::write_u32(rdram(), surfaces, 0);
    }
    void resolve(uint32_t k) {
        const uint32_t set = moves + set_size * k;
        benchmark::DoNotOptimize(
            recomp::call<uint32_t>(resolve_collisions, rdram(), &ctx, set, news, set + 96, surfaces, 4, hit_count));
    }
};

Level& level() {
    static Level instance;
    return instance;
}

void BM_CollisionQuery(benchmark::State& state) {
    Level& l = level();
    uint32_t k = 0;
    for (auto _ : state) {
        l.prepare(k);
        const uint32_t set = moves + set_size * k;
        // Must run between prepare and resolve: it reads the new positions before resolution
        // rewrites them.
        recomp::call(generate_collision_candidates, l.rdram(), &l.ctx, 4, set, news, 0);
        l.resolve(k);
        k = (k + 1) % move_sets;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CollisionQuery);

void BM_EveryTriangleWalk(benchmark::State& state) {
    Level& l = level();
    // The level outlives this benchmark, so the game's own list pointers are kept and put back
    // after the loop; otherwise a later query would work with the brute-force arrays.
    const uint32_t list = recomp::read_u32(l.rdram(), collision_candidates);
    const uint32_t list_surfaces = recomp::read_u32(l.rdram(), collision_candidate_surfaces);
    recomp::write_u32(l.rdram(), collision_candidates, all);
    recomp::write_u32(l.rdram(), collision_candidate_surfaces, all_surfaces);
    recomp::write_s32(l.rdram(), collision_candidate_count, l.all_count);
    uint32_t k = 0;
    for (auto _ : state) {
        l.prepare(k);
        l.resolve(k);
        k = (k + 1) % move_sets;
    }
    recomp::write_u32(l.rdram(), collision_candidates, list);
    recomp::write_u32(l.rdram(), collision_candidate_surfaces, list_surfaces);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EveryTriangleWalk);

} // namespace
