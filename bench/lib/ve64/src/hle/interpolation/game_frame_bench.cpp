// Matching one game frame against its predecessor: 2,000 draw calls over 500 world
// transforms, every call matched by its hash and every transform paired, beside a
// plain pairing of the same calls by hash in one std::unordered_multimap pass. The
// figures are the cost of one frame's matching.
#include <benchmark/benchmark.h>

#include <unordered_map>

#include "hle/ve64_game_frame.h"
#include "test_support/fake_render_device.h"
#include "test_support/workload_builder.h"

namespace {

using test_support::WorkloadBuilder;

constexpr uint32_t TransformCount = 500;
constexpr uint32_t CallsPerTransform = 4;
const hlslpp::float4x4 Perspective(1.5f, 0, 0, 0, 0, 2, 0, 0, 0, 0, -1, -1, 0, 0, -2, 0);

// One camera; each transform drawn by calls of their own combiners, moved a little
// from the previous frame.
void fill(VE64::Workload& workload, float step) {
    WorkloadBuilder b(workload);
    b.camera(hlslpp::float4x4::identity(), Perspective);
    for (uint32_t i = 0; i < TransformCount; i++) {
        const float x = float(i % 25) * 4.0f + step;
        const float y = float(i / 25) * 4.0f;
        const uint32_t t = b.world(VE64::matrixTranslation(hlslpp::float3(x, y, -50.0f)));
        for (uint32_t k = 0; k < CallsPerTransform; k++) {
            VE64::GameCall call = WorkloadBuilder::drawing(uint16_t(t), uint16_t(t));
            call.callDesc.colorCombiner = uint64_t(i) * CallsPerTransform + k;
            b.call(call);
        }
    }
}

struct Frames {
    Frames() {
        fill(ring[0], 0.0f);
        fill(ring[1], 0.5f);
        const uint32_t prevSlot = 0, curSlot = 1;
        prev.set(ring, &prevSlot, 1);
        cur.set(ring, &curSlot, 1);
    }
    test_support::FakeRenderDevice device;
    VE64::RenderWorker worker{&device, "Bench", ruzid::RenderCommandListType::DIRECT};
    VE64::BufferUploader uploader{&device};
    std::vector<VE64::Workload> ring = std::vector<VE64::Workload>(VE64::WorkloadRingSize);
    VE64::GameFrame prev;
    VE64::GameFrame cur;
};

void GameFrameMatch(benchmark::State& bench) {
    Frames frames;
    bool submitted = false, tilesChanged = false, lookAtsMatched = false;
    for (auto _ : bench) {
        frames.cur.match(&frames.worker, frames.ring, frames.prev, &frames.uploader, submitted, tilesChanged,
                         lookAtsMatched);
        benchmark::DoNotOptimize(frames.cur.gameFrameMap.workloadMaps[1].transformMaps.data());
    }
    uint32_t paired = 0;
    for (const auto& entry : frames.cur.gameFrameMap.workloadMaps[1].transformMaps) {
        paired += entry.matched ? 1 : 0;
    }
    if (paired != TransformCount) {
        bench.SkipWithError("not every transform was paired");
    }
    bench.SetItemsProcessed(int64_t(bench.iterations()) * TransformCount * CallsPerTransform);
}
BENCHMARK(GameFrameMatch);

// The reference: the same calls keyed the same way, paired through one multimap.
void CallPairingByHash(benchmark::State& bench) {
    Frames frames;
    const auto& prevCalls = frames.ring[0].fbPairs[0].projections[0];
    const auto& curCalls = frames.ring[1].fbPairs[0].projections[0];
    std::unordered_multimap<uint64_t, uint32_t> map;
    for (auto _ : bench) {
        map.clear();
        for (uint32_t k = 0; k < prevCalls.gameCallCount; k++) {
            uint64_t key = 0;
            VE64::GameCallMap entry;
            VE64::GameFrame::callHash(frames.ring[0], prevCalls.gameCalls[k].callDesc, 0, k, key, entry);
            map.emplace(key, k);
        }
        uint32_t pairs = 0;
        for (uint32_t k = 0; k < curCalls.gameCallCount; k++) {
            uint64_t key = 0;
            VE64::GameCallMap entry;
            VE64::GameFrame::callHash(frames.ring[1], curCalls.gameCalls[k].callDesc, 0, k, key, entry);
            const auto range = map.equal_range(key);
            for (auto it = range.first; it != range.second; ++it) {
                pairs++;
            }
        }
        benchmark::DoNotOptimize(pairs);
    }
    bench.SetItemsProcessed(int64_t(bench.iterations()) * TransformCount * CallsPerTransform);
}
BENCHMARK(CallPairingByHash);

} // namespace
