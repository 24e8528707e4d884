#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "hle/ve64_framebuffer.h"
#include "hle/ve64_framebuffer_manager.h"
#include "hle/ve64_workload_queue.h"
#include "render/ve64_buffer_uploader.h"
#include "render/ve64_shader_library.h"
#include "test_support/gpu_shader_harness.h"
#include "test_support/workload_builder.h"

namespace {

constexpr uint32_t Width = 320;
constexpr uint32_t Height = 240;
constexpr uint16_t Green = 0x07C1;
constexpr uint16_t Red = 0xF801;

// The workload thread on the suite's device, fed workloads of fill pairs as the full
// synchronisation hands them over (draw data uploaded, output buffers made).
class DisplayFrameTest : public test_support::ShaderLibraryTest {
protected:
    void SetUp() override {
        GpuShaderTest::SetUp();
        if (IsSkipped()) {
            return;
        }
        queueWorker =
            std::make_unique<VE64::RenderWorker>(device, "Workload Graphics", ruzid::RenderCommandListType::DIRECT);
        for (auto& u : uploaders) {
            u = std::make_unique<VE64::BufferUploader>(device);
        }
        queue = std::make_unique<VE64::WorkloadQueue>();
        queue->setup({.device = device,
                      .worker = queueWorker.get(),
                      .uploadUploader = uploaders[0].get(),
                      .matchUploader = uploaders[1].get(),
                      .tileUploader = uploaders[2].get(),
                      .sharedResources = &shared,
                      .shaderLibrary = library});
    }

    void TearDown() override {
        queue.reset();
        GpuShaderTest::TearDown();
    }

    void draw(VE64::Workload& w, uint64_t id) {
        w.viWidth = Width;
        w.viHeight = Height;
        w.viOriginalRate = 30;
        w.workloadId = id;
        w.updateDrawDataRanges();
        w.uploadDrawData(queueWorker.get(), uploaders[0].get());
        uploaders[0]->wait();
        w.updateOutputBuffers(queueWorker.get());
        queue->advanceToNextWorkload();
        queue->waitForWorkloadId(id);
        queue->waitForIdle();
    }

    VE64::Workload& writeSlot() { return queue->workloads[size_t(queue->writeCursor.load())]; }

    // The console pixels of the framebuffer's render target, in rows [top, bottom), that
    // are not the colour.
    size_t pixelsOtherThan(uint32_t address, uint16_t colour, uint32_t top = 0, uint32_t bottom = Height) {
        VE64::RenderTarget* target =
            shared.renderTargetManager.get({address, Width, 2, VE64::Framebuffer::Type::Color}, true);
        if (target->isEmpty()) {
            return (bottom - top) * Width;
        }
        VE64::Framebuffer framebuffer;
        framebuffer.addressStart = address;
        framebuffer.siz = 2;
        framebuffer.width = Width;
        {
            VE64::RenderWorkerExecution execution(worker.get());
            framebuffer.copyRenderTargetToNative(worker.get(), target, Width, 0, Height, 0, 0, library);
        }
        std::vector<uint8_t> rdram(address + Width * Height * 2 + 4, 0);
        framebuffer.copyNativeToRAM(rdram.data(), Width, 0, Height);
        size_t wrong = 0;
        for (uint32_t i = top * Width; i < bottom * Width; i++) {
            uint16_t pixel = 0;
            std::memcpy(&pixel, rdram.data() + ((address + i * 2) ^ 2), 2);
            wrong += pixel != colour ? 1 : 0;
        }
        return wrong;
    }

    VE64::SharedQueueResources shared;
    std::unique_ptr<VE64::RenderWorker> queueWorker;
    std::unique_ptr<VE64::BufferUploader> uploaders[3];
    std::unique_ptr<VE64::WorkloadQueue> queue;
};

TEST_F(DisplayFrameTest, AFillPairIsDrawnIntoItsFramebuffersTarget) {
    VE64::Workload& w = writeSlot();
    test_support::WorkloadBuilder(w, 0x100000).fill(Green);
    draw(w, 1);
    EXPECT_EQ(pixelsOtherThan(0x100000, Green), 0u);
    VE64::Framebuffer* fb = shared.framebufferManager.find(0x100000);
    ASSERT_NE(fb, nullptr);
    EXPECT_EQ(fb->lastWriteType, VE64::Framebuffer::Type::Color);
    EXPECT_EQ(fb->rowsLoaded, Height);
    // A pair without depth draws with the queue's own depth target.
    ASSERT_NE(queue->dummyDepthTarget, nullptr);
    EXPECT_GE(queue->dummyDepthTarget->width, Width);
}

TEST_F(DisplayFrameTest, ThePairLimitDrawsOnlyTheFirstPair) {
    VE64::Workload& w = writeSlot();
    test_support::WorkloadBuilder builder(w, 0x100000);
    builder.fill(Green);
    ASSERT_TRUE(w.addFramebufferPair(0x200000, 0, 2, Width, 0));
    builder.fill(Green);
    w.debuggerRenderer.viewFramebufferIndex = 0;
    draw(w, 1);
    EXPECT_EQ(pixelsOtherThan(0x100000, Green), 0u);
    EXPECT_EQ(shared.framebufferManager.find(0x200000), nullptr);
    EXPECT_EQ(queue->framebufferRenderer->framebufferCount, 1u);
}

// The processor rewrote a framebuffer after an earlier frame drew it, and a pair of
// this frame draws it again: the state hands the rewrite over as the pair's discard and
// the stored rows. The frame drops what the GPU held, reloads the rewritten rows, draws
// over them and keeps the record of that draw.
TEST_F(DisplayFrameTest, AFramebufferRewrittenByTheProcessorIsReloadedWhenItsPairDrawsIt) {
    VE64::Workload& first = writeSlot();
    test_support::WorkloadBuilder(first, 0x100000).fill(Green);
    draw(first, 1);
    ASSERT_EQ(pixelsOtherThan(0x100000, Green), 0u);

    VE64::Workload& second = writeSlot();
    test_support::WorkloadBuilder builder(second, 0x100000);
    builder.fill(Green);
    VE64::FramebufferPair& pair = builder.pair();
    VE64::Projection& fill = pair.projections[pair.projectionCount - 1];
    fill.gameCalls[fill.gameCallCount - 1].callDesc.rect = {0, 0, 1280, 480}; // the top half
    pair.discards.push_back(0x100000);
    const std::vector<uint16_t> rewritten(Width * Height, Red);
    second.fbStorage.store(0, 0x100000, reinterpret_cast<const uint8_t*>(rewritten.data()),
                           uint32_t(rewritten.size() * sizeof(uint16_t)));
    draw(second, 2);
    EXPECT_EQ(pixelsOtherThan(0x100000, Green, 0, Height / 2), 0u);
    EXPECT_EQ(pixelsOtherThan(0x100000, Red, Height / 2, Height), 0u);
    VE64::Framebuffer* fb = shared.framebufferManager.find(0x100000);
    ASSERT_NE(fb, nullptr);
    EXPECT_EQ(fb->lastWriteType, VE64::Framebuffer::Type::Color);
    EXPECT_EQ(fb->rowsLoaded, Height);
}

// The graphics thread hands out a new tile-copy id for a copy of a size it has not met
// in its pass, so a game whose copy sizes change names new ids frame after frame. The
// workload thread frees the copies no frame used for a while, and keeps the one that
// every frame prepares and the one that a tile samples every frame (texture memory kept
// what was loaded from a framebuffer in the first frame).
TEST_F(DisplayFrameTest, TileCopiesThatFramesStopUsingAreFreed) {
    constexpr uint64_t Prepared = 1;
    constexpr uint64_t Sampled = 2;
    const ruzid::RenderTexture* kept[2] = {};
    size_t largest = 0;
    for (uint64_t frame = 1; frame <= 2 * VE64::FramebufferManager::TileCopyIdlePasses + 4; frame++) {
        SCOPED_TRACE(frame);
        VE64::Workload& w = writeSlot();
        test_support::WorkloadBuilder builder(w, 0x100000);
        builder.fill(Green);
        std::vector<uint64_t> ids = {Prepared, frame + 2};
        if (frame == 1) {
            ids.push_back(Sampled);
        }
        for (const uint64_t id : ids) {
            builder.pair().startFbOperations.push_back(
                test_support::WorkloadBuilder::tileCopy(0x100000, id, 0, 0, 16, 8));
        }
        builder.tile({});
        VE64::DrawCallTile& sampling = builder.data().callTiles.back();
        sampling.valid = true;
        sampling.tileCopyUsed = true;
        sampling.tmemHashOrID = Sampled;
        draw(w, frame);
        const auto& copies = shared.framebufferManager.tileCopies;
        for (const uint64_t id : {Prepared, Sampled}) {
            SCOPED_TRACE(id);
            ASSERT_EQ(copies.count(id), 1u);
            const ruzid::RenderTexture* texture = copies.at(id).texture.get();
            if (frame > 1) {
                EXPECT_EQ(texture, kept[id - 1]);
            }
            kept[id - 1] = texture;
        }
        largest = std::max(largest, copies.size());
    }
    EXPECT_LE(largest, VE64::FramebufferManager::TileCopyIdlePasses + 2);
}

// A workload without call tiles records no copy into another workload's tile list. The
// graphics thread refills a slot's list for the slot's next frame (and replaces its buffer
// when the list grows) while the workload thread draws the slots before it; a copy left
// over from the last workload with tiles would carry those bytes in, or name a buffer
// freed before the frame is submitted.
TEST_F(DisplayFrameTest, AWorkloadWithoutTilesLeavesAnotherWorkloadsTileListAlone) {
    VE64::Workload& tiled = writeSlot();
    test_support::WorkloadBuilder builder(tiled, 0x100000);
    builder.fill(Green);
    builder.tile({});
    draw(tiled, 1);
    ASSERT_EQ(tiled.drawData.gpuTiles.size(), 1u);
    const uint32_t drawnIndex = tiled.drawData.gpuTiles[0].textureIndex;

    // The graphics thread's next tiles for the slot reach its upload buffer; the copy
    // into the device buffer belongs to that slot's own later batch.
    VE64::BufferUploader graphicsUploader(device);
    tiled.drawData.gpuTiles[0].textureIndex = drawnIndex + 77;
    ASSERT_TRUE(tiled.uploadGPUTiles(worker.get(), &graphicsUploader, 0, 1));
    graphicsUploader.wait();

    VE64::Workload& plain = writeSlot();
    ASSERT_NE(&plain, &tiled);
    test_support::WorkloadBuilder(plain, 0x200000).fill(Green);
    draw(plain, 2);
    EXPECT_EQ(pixelsOtherThan(0x200000, Green), 0u);
    // The workload without tiles binds a list of its own, never the other slot's.
    const VE64::BufferPair& plainTiles = plain.drawBuffers[VE64::DrawDataList::GpuTiles];
    EXPECT_NE(plainTiles.buffer, nullptr);

    const VE64::BufferPair& tiles = tiled.drawBuffers[VE64::DrawDataList::GpuTiles];
    ASSERT_NE(tiles.buffer, nullptr);
    auto readback = device->createBuffer(ruzid::RenderBufferDesc::ReadbackBuffer(sizeof(interop::GPUTile)));
    {
        VE64::RenderWorkerExecution execution(worker.get());
        worker->commandList->copyBufferRegion({readback.get(), 0}, {tiles.buffer.get(), 0}, sizeof(interop::GPUTile));
    }
    interop::GPUTile held;
    std::memcpy(&held, readback->map(), sizeof(held));
    readback->unmap();
    EXPECT_EQ(held.textureIndex, drawnIndex);
}

} // namespace
