// Vertex loads under an unchanged state: per vertex one 4 x 4 transform and one
// viewport mapping, with the per-batch records appended only once. The figure is the
// cost of one recorded vertex, console record to draw-data entries.
#include <benchmark/benchmark.h>

#include "hle/ve64_state.h"
#include "test_support/rdram_fixture.h"

namespace {

constexpr uint32_t VertexAddress = 0x10000;
constexpr uint32_t BatchesPerFrame = 64;

void RSPVertexLoad32(benchmark::State& bench) {
    test_support::Rdram memory;
    VE64::State state(memory.get(), nullptr, {});
    VE64::RSP& rsp = *state.rsp;
    for (uint32_t i = 0; i < 32 * 16; i += 4) {
        memory.write_u32(0x80000000u + VertexAddress + i, (i * 2654435761u) & 0x0FFF0FFFu);
    }
    rsp.modelMatrixStack[0] = hlslpp::float4x4::identity();
    rsp.viewProjMatrixStack[0] = hlslpp::float4x4::identity();
    rsp.projMatrixStack[0] = hlslpp::float4x4::identity();
    rsp.modelViewProjChanged = true;
    rsp.setGeometryMode(0x00030000); // lit and fogged
    rsp.setLightCount(1);
    for (auto _ : bench) {
        state.workload().resetDrawData();
        for (uint32_t b = 0; b < BatchesPerFrame; b++) {
            rsp.setVertex(VertexAddress, 32, 0);
        }
        benchmark::DoNotOptimize(state.workload().drawData.posScreen.data());
    }
    bench.SetItemsProcessed(int64_t(bench.iterations()) * BatchesPerFrame * 32);
}
BENCHMARK(RSPVertexLoad32);

} // namespace
