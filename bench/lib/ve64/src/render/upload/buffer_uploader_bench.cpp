// 64 MiB of draw-data lists through the uploader on the Vulkan device, next to a plain
// memcpy into the same mapped upload buffers.
#include <cstring>

#include <benchmark/benchmark.h>

#include "hle/ve64_workload.h"
#include "ruzid/vulkan/vulkan_backend.h"

namespace {

// Measures the time to move 64 MiB of draw-data lists into upload buffers, once through the
// uploader with a wait for completion and once as four memcpy calls. Both benchmarks share one
// fixture, whose constructor fills the lists and runs a first upload, so that the buffers exist
// before either loop starts. When no device can be created the uploader stays null, and both
// benchmarks skip on that.
constexpr size_t TotalBytes = 64u << 20;

struct Fixture {
    // Members are destroyed in reverse order: the workload, uploader and worker go before the
    // device they were used with, and the device before its interface.
    std::unique_ptr<ruzid::RenderInterface> renderInterface = ruzid::CreateVulkanInterface();
    std::unique_ptr<ruzid::RenderDevice> device;
    std::unique_ptr<VE64::RenderWorker> worker;
    std::unique_ptr<VE64::BufferUploader> uploader;
    VE64::Workload workload;

    Fixture() {
        if (renderInterface != nullptr) {
            device = renderInterface->createDevice("");
        }
        // Catches a failed interface as well, since device is then never assigned.
        if (device == nullptr) {
            return;
        }
        worker = std::make_unique<VE64::RenderWorker>(device.get(), "Workload Graphics",
                                                      ruzid::RenderCommandListType::DIRECT);
        uploader = std::make_unique<VE64::BufferUploader>(device.get());
        // A quarter each in positions, texture coordinates, colours and face indices.
        VE64::DrawData& d = workload.drawData;
        // A quarter is 16 MiB, so each float list gets 16777216 / 4 = 4194304 elements.
        d.posFloats.assign(TotalBytes / 4 / sizeof(float), 1.0f);
        d.tcFloats.assign(TotalBytes / 4 / sizeof(float), 2.0f);
        d.normColBytes.assign(TotalBytes / 4, 3);
        d.faceIndices.assign(TotalBytes / 4 / sizeof(uint32_t), 4);
        workload.updateDrawDataRanges();
        workload.uploadDrawData(worker.get(), uploader.get()); // allocates once
        uploader->wait();
    }
};

Fixture& fixture() {
    // Built on the first call, by whichever benchmark runs first and ahead of its timed loop;
    // later calls reuse it.
    static Fixture f;
    return f;
}

void BM_UploaderSubmitWait(benchmark::State& state) {
    Fixture& f = fixture();
    if (f.uploader == nullptr) {
        state.SkipWithError("no Vulkan device");
        return;
    }
    for (auto _ : state) {
        f.workload.uploadDrawData(f.worker.get(), f.uploader.get());
        f.uploader->wait();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(TotalBytes));
}
// Wall time is reported because CPU time would leave out the time the thread spends blocked in
// wait().
BENCHMARK(BM_UploaderSubmitWait)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PlainMemcpy(benchmark::State& state) {
    Fixture& f = fixture();
    if (f.uploader == nullptr) {
        state.SkipWithError("no Vulkan device");
        return;
    }
    const VE64::DrawDataList lists[] = {VE64::DrawDataList::PosFloats, VE64::DrawDataList::TcFloats,
                                        VE64::DrawDataList::NormColBytes, VE64::DrawDataList::FaceIndices};
    for (auto _ : state) {
        for (VE64::DrawDataList list : lists) {
            const VE64::DrawData::ListView view = f.workload.drawData.list(list);
            ruzid::RenderBuffer* buffer = f.workload.drawBuffers[list].uploadBuffer.get();
            void* mapped = buffer->map();
            std::memcpy(mapped, view.data, view.count * view.stride);
            buffer->unmap();
        }
        // Makes the compiler treat the copied bytes as observed, so the memcpy calls can't be
        // dropped.
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(TotalBytes));
}
BENCHMARK(BM_PlainMemcpy)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
