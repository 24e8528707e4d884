// Buffer upload-and-readback throughput through the render interface on the Vulkan
// device (write into an upload buffer, GPU copy to a device buffer and on to a
// readback buffer, read it back), next to a plain memcpy of the same size twice.
// Measured on a shared 8-CPU build machine (lavapipe): 6.3 GB/s at 1 MiB, 3.3 GB/s at
// 16 MiB, while the memcpy beside it goes from 12.5 to 5.7 GB/s: the cost per byte
// follows the host copies out of the caches.

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "ruzid/ruzid.h"

namespace {

struct Context {
    std::unique_ptr<ruzid::RenderInterface> renderInterface;
    std::unique_ptr<ruzid::RenderDevice> device;
    std::unique_ptr<ruzid::RenderCommandQueue> queue;
    std::unique_ptr<ruzid::RenderCommandList> list;
    std::unique_ptr<ruzid::RenderCommandFence> fence;

    Context() {
        renderInterface = ruzid::CreateVulkanInterface();
        if (renderInterface)
            device = renderInterface->createDevice("");
        if (device) {
            queue = device->createCommandQueue(ruzid::RenderCommandListType::DIRECT);
            list = queue->createCommandList();
            fence = device->createCommandFence();
        }
    }
};

Context& context() {
    static Context c;
    return c;
}

void BM_UploadAndReadback(benchmark::State& state) {
    Context& c = context();
    if (!c.device) {
        state.SkipWithError("no Vulkan device");
        return;
    }
    const uint64_t size = static_cast<uint64_t>(state.range(0));
    auto upload = c.device->createBuffer(ruzid::RenderBufferDesc::UploadBuffer(size));
    auto gpu = c.device->createBuffer(ruzid::RenderBufferDesc::DefaultBuffer(size));
    auto readback = c.device->createBuffer(ruzid::RenderBufferDesc::ReadbackBuffer(size));
    std::vector<uint8_t> source(size, 0x5A), destination(size);
    const auto roundTrip = [&] {
        void* in = upload->map();
        std::memcpy(in, source.data(), size);
        upload->unmap();
        c.list->begin();
        c.list->copyBuffer(gpu.get(), upload.get());
        ruzid::RenderBufferBarrier barrier{gpu.get(), 0};
        c.list->barriers(ruzid::RenderBarrierStage::COPY, &barrier, 1, nullptr, 0);
        c.list->copyBuffer(readback.get(), gpu.get());
        c.list->end();
        c.queue->executeCommandList(c.list.get(), c.fence.get());
        c.queue->waitForCommandFence(c.fence.get());
        const void* out = readback->map();
        std::memcpy(destination.data(), out, size);
        readback->unmap();
        benchmark::DoNotOptimize(destination.data());
    };
    // The first trip touches every page of the new buffers (the driver and the kernel
    // fill them on first use): a cost of creating buffers, not of moving bytes, which
    // with one timed iteration at 16 MiB would otherwise be all the figure shows.
    roundTrip();
    for (auto _ : state) {
        roundTrip();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}
BENCHMARK(BM_UploadAndReadback)->Arg(1 << 20)->Arg(16 << 20)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Memcpy(benchmark::State& state) {
    const size_t size = static_cast<size_t>(state.range(0));
    std::vector<uint8_t> a(size, 0x5A), b(size), c(size);
    for (auto _ : state) {
        // The same two host copies the round trip makes (in and out).
        std::memcpy(b.data(), a.data(), size);
        std::memcpy(c.data(), b.data(), size);
        benchmark::DoNotOptimize(c.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}
BENCHMARK(BM_Memcpy)->Arg(1 << 20)->Arg(16 << 20)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
