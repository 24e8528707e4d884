// Vertex animation of one model of 300 vertices (240 moving) through a 60-frame
// animation, the frame advancing by a sixteenth per call as a running object's
// would: the game's routine (stepping on from the keyframe it shows), the native
// routine recomputing from frame 0, and the native routine stepping on.
#include <cstdint>
#include <random>

#include <benchmark/benchmark.h>

#include "recomp/memory.h"
#include "recomp/rdram.h"
#include "recompiled_funcs/functions.h"
#include "recompiled_funcs/game_records.h"
#include "zorv/recomp_api/hooks.h"

namespace {

// Times obj_animate on a hand-made object in mapped RDRAM under three settings of the animation
// switches. build writes the records that link the object to its header, instance, model,
// vertices, indices and animation frames. animate then applies the switches, prepares a guest
// context and calls the routine with a frame value that moves on each time. The three benchmarks
// differ only in the switches they pass, and the override is cleared after each.
constexpr uint32_t obj = 0x80300000, header = 0x80300100, instances = 0x80300200, inst = 0x80300300;
constexpr uint32_t model = 0x80300400, anim_table = 0x80300600, vertices = 0x80310000, indices = 0x80320000;
constexpr uint32_t frames = 0x80400000, scratch = 0x80330000, work = 0x80340000;
constexpr uint32_t buffer0 = 0x80350000, buffer1 = 0x80360000;
constexpr uint32_t vertex_count = 300, n = 240, frame_count = 60;

void build(uint8_t* rdram) {
    using namespace recomp;
    // A fixed seed, so all three benchmarks animate identical data.
    std::mt19937 rng(7);
    write_u32(rdram, obj + 0x40, header);
    write_u8(rdram, header + 0x55, 1); // one model
    write_u32(rdram, obj + 0x68, instances);
    write_u32(rdram, instances, inst);
    write_u32(rdram, inst, model);
    write_u32(rdram, inst + 4, buffer0);
    write_u32(rdram, inst + 8, buffer1);
    write_u32(rdram, inst + 0x0C, work);
    // The animatable kind (two buffers and the work positions): the game's routine leaves
    // any other kind alone.
    write_u8(rdram, inst + game::records::model_instance::vertex_kind, game::records::model_instance::kind_animated);
    write_s16(rdram, inst + 0x10, -1);
    write_u32(rdram, model + 0x04, vertices);
    write_u16(rdram, model + 0x24, vertex_count);
    write_u32(rdram, model + 0x44, anim_table);
    write_u16(rdram, model + 0x48, 1);
    write_u16(rdram, model + 0x4A, n);
    write_u32(rdram, model + 0x4C, indices);
    for (uint32_t k = 0; k < vertex_count; ++k) {
        // The first 240 vertices get their own number as index; the remaining 60 get -1 and stay
        // still.
        write_s16(rdram, indices + 2 * k, static_cast<int16_t>(k < n ? k : -1));
        for (uint32_t axis = 0; axis < 3; ++axis) {
            // Vertices are 10 bytes apart, with three 16-bit coordinates first, each from -200 to
            // 199.
            write_s16(rdram, vertices + 10 * k + 2 * axis, static_cast<int16_t>(static_cast<int>(rng() % 400) - 200));
        }
    }
    write_u32(rdram, anim_table, frames);
    write_u32(rdram, anim_table + 4, frame_count - 2 + 2);
    // Three bytes per moving vertex plus 12 more: 3 * 240 + 12 = 732. The loop below fills a
    // leading block of 720 bytes and 61 strides, 45372 bytes in all, with signed values from -3 to
    // 3.
    const uint32_t stride = 3 * n + 12;
    for (uint32_t b = 0; b < 3 * n + stride * (frame_count + 1); ++b) {
        write_u8(rdram, frames + b, static_cast<uint8_t>(static_cast<int>(rng() % 7) - 3));
    }
    write_u32(rdram, zorv::recomp_api::vram::anim_subframe_scratch, scratch);
}

void animate(benchmark::State& state, zorv::recomp_api::AnimSwitches switches) {
    recomp::RdramMapping mapping;
    if (mapping.reserve() != recomp::RdramMapping::Result::Ok) {
        state.SkipWithError("no console memory");
        return;
    }
    uint8_t* rdram = mapping.rdram();
    build(rdram);
    zorv::recomp_api::override_anim_switches(switches);
    recomp_context ctx{};
    recomp_context_init(&ctx);
    // The guest stack starts just below the frame data and grows down, away from it. The cast
    // through int32_t sign-extends the address, the form in which a 64-bit MIPS register holds it;
    // r4 is set the same way.
    ctx.r29 = static_cast<gpr>(static_cast<int32_t>(0x80400000 - 0x100));
    int32_t raw = 0;
    for (auto _ : state) {
        // Sixteen units make one frame, so raw runs from 0 to 927, at most frame 57 and 15/16,
        // then wraps to 0.
        raw = (raw + 1) % ((frame_count - 2) * 16);
        recomp::write_s16(rdram, obj + 0x18, static_cast<int16_t>(raw));
        // Set again for each call, since r4 is an argument register that the callee is free to
        // overwrite.
        ctx.r4 = static_cast<gpr>(static_cast<int32_t>(obj));
        obj_animate(rdram, &ctx);
        benchmark::DoNotOptimize(ctx.r2);
    }
    // The only early return comes before the override is set, so it can't leak into the next
    // benchmark.
    zorv::recomp_api::override_anim_switches({});
}

void BM_GameRoutine(benchmark::State& state) { animate(state, {}); }
void BM_Native(benchmark::State& state) { animate(state, {false, true, false, false, false}); }
// Differs from BM_Native only in the fifth switch, which turns on stepping from the previous
// call's result.
void BM_NativeIncremental(benchmark::State& state) { animate(state, {false, true, false, false, true}); }

BENCHMARK(BM_GameRoutine);
BENCHMARK(BM_Native);
BENCHMARK(BM_NativeIncremental);

} // namespace
