/*
 * Records command lists and checks what reaches the Metal encoders, mostly by reading the text log
 * that the platform layer's command buffer keeps. The fixture opens a list before each test, so a
 * test binds state, draws, dispatches or copies, and then compares log lines, their counts and
 * their order. Some results, such as fence updates and resource declarations, appear once an
 * encoder ends, so those tests call end() before looking. Other checks read the command list's own
 * bookkeeping: the wait indices, the fence pools and the state kept between recordings. Work that
 * is executed is also waited for before the list is begun again.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "ruzid/metal/metal_backend.h"

namespace ruzid {
namespace metal_recording_test {
namespace {

// There is no fragment function here; the fixture's graphics pipeline is made from a vertex shader
// alone.
const char ShaderBlob[] = "vertex float4 vsMain(uint v [[vertex_id]]) { return 0; }\n"
                          "kernel void csMain(uint2 g [[thread_position_in_grid]]) {}\n";

using Log = std::vector<std::string>;

// Counts whole-line matches, so "pipeline" does not count "compute pipeline", and a line with
// other arguments is a different line.
long countOf(const Log& log, const std::string& line) { return std::count(log.begin(), log.end(), line); }

// Position of the first `line` at or after `from`; log size when absent.
size_t find(const Log& log, const std::string& line, size_t from = 0) {
    // `from` must not exceed the log size. The result of a failed search equals that size, so it
    // may still be passed on as `from`.
    return size_t(std::find(log.begin() + long(from), log.end(), line) - log.begin());
}

// Holds an open command list with a 16 x 8 colour target, a graphics pipeline and a compute
// pipeline ready to bind. Nothing is bound yet when a test starts.
class MetalRecordingTest : public ::testing::Test {
protected:
    void SetUp() override {
        renderInterface = CreateMetalInterface();
        device = renderInterface->createDevice("");
        queue = device->createCommandQueue(RenderCommandListType::DIRECT);
        list = queue->createCommandList();
        metal = static_cast<MetalCommandList*>(list.get());
        list->begin();
        color = device->createTexture(
            RenderTextureDesc::Texture2D(16, 8, 1, RenderFormat::R8G8B8A8_UNORM, RenderTextureFlag::RENDER_TARGET));
        // This array dies when SetUp returns, while the framebuffer lives on. The framebuffer
        // therefore has to take what it needs from the array during creation.
        const RenderTexture* colors[] = {color.get()};
        RenderFramebufferDesc desc;
        desc.colorAttachments = colors;
        desc.colorAttachmentsCount = 1;
        framebuffer = device->createFramebuffer(desc);
        shader = device->createShader(ShaderBlob, sizeof(ShaderBlob) - 1, "vsMain", RenderShaderFormat::METAL);
        kernel = device->createShader(ShaderBlob, sizeof(ShaderBlob) - 1, "csMain", RenderShaderFormat::METAL);
        RenderGraphicsPipelineDesc graphicsDesc;
        graphicsDesc.vertexShader = shader.get();
        graphics = device->createGraphicsPipeline(graphicsDesc);
        RenderComputePipelineDesc computeDesc;
        computeDesc.computeShader = kernel.get();
        // These numbers come back as the last three of a dispatch line, "8 4 1".
        computeDesc.threadGroupSizeX = 8;
        computeDesc.threadGroupSizeY = 4;
        computeDesc.threadGroupSizeZ = 1;
        compute = device->createComputePipeline(computeDesc);
    }
    void TearDown() override {
        // The command buffer stays reachable after end(), since tests read its log then. A test
        // that has ended its list gets a second end() here, so end() has to tolerate being
        // repeated.
        if (metal->mtl != nullptr) {
            list->end();
        }
    }
    // Needs a live command buffer. The log belongs to the current recording, so fetch it again
    // after begin() and do not keep an old reference.
    const Log& log() const { return metal->mtl->log; }
    // Ends, submits and waits. The wait has to come before the return, because the fence is a
    // local and is destroyed there.
    void run() {
        list->end();
        auto fence = device->createCommandFence();
        queue->executeCommandList(list.get(), fence.get());
        queue->waitForCommandFence(fence.get());
    }

    // Reverse destruction order matters: pipelines go before shaders, the framebuffer before its
    // texture, the list before its queue, and the device after everything it made.
    std::unique_ptr<RenderInterface> renderInterface;
    std::unique_ptr<RenderDevice> device;
    std::unique_ptr<RenderCommandQueue> queue;
    std::unique_ptr<RenderCommandList> list;
    // A borrowed view of `list`, giving access to the Metal fields; it must not be deleted or
    // outlive the list.
    MetalCommandList* metal = nullptr;
    std::unique_ptr<RenderTexture> color;
    std::unique_ptr<RenderFramebuffer> framebuffer;
    std::unique_ptr<RenderShader> shader, kernel;
    std::unique_ptr<RenderPipeline> graphics, compute;
};

TEST_F(MetalRecordingTest, BeginLabelsTheBufferAndResetsFenceBookkeeping) {
    EXPECT_EQ(metal->mtl->label, "VE64 Command List");
    // Without retained references Metal does not keep resources alive, so whoever records must
    // hold them until the buffer has finished.
    EXPECT_FALSE(metal->mtl->retainedReferences());
    EXPECT_EQ(metal->fenceRequestMask, ~0u);
    for (uint32_t stage = 0; stage < MetalCommandList::StageCount; stage++) {
        // Fence indices start at 0, so -1 stands for "none yet" both here and in the wait table,
        // which is indexed by waiting stage and then by producing stage.
        EXPECT_EQ(metal->currentFenceIndex[stage], -1);
        for (uint32_t producer = 0; producer < MetalCommandList::StageCount; producer++) {
            EXPECT_EQ(metal->waitIndices[stage][producer], -1);
        }
    }
}

TEST_F(MetalRecordingTest, IdenticalDrawsSendStateOnce) {
    // Binding 2 with 20 bytes, visible to both stages. This leads to buffer 8 + 2 = 10 and a size
    // of 20 rounded up to 32 in the log.
    const RenderPushConstantRange range{2, 0, 0, 20, RenderShaderStageFlag::VERTEX | RenderShaderStageFlag::PIXEL};
    const RenderDescriptorRange bufferRange{RenderDescriptorRangeType::CONSTANT_BUFFER, 1, 0, nullptr};
    RenderDescriptorSetDesc setDesc;
    setDesc.descriptorRanges = &bufferRange;
    setDesc.descriptorRangesCount = 1;
    // The layout needs two sets so that set index 1 exists. The test binds just that one, to show
    // that the set index picks the buffer index.
    const RenderDescriptorSetDesc setDescs[] = {setDesc, setDesc};
    RenderPipelineLayoutDesc layoutDesc;
    layoutDesc.pushConstantRanges = &range;
    layoutDesc.pushConstantRangesCount = 1;
    layoutDesc.descriptorSetDescs = setDescs;
    layoutDesc.descriptorSetDescsCount = 2;
    auto layout = device->createPipelineLayout(layoutDesc);
    auto set = device->createDescriptorSet(setDesc);
    auto constants = device->createBuffer(RenderBufferDesc::UploadBuffer(256, RenderBufferFlag::CONSTANT));
    set->setBuffer(0, constants.get());
    auto vertices = device->createBuffer(RenderBufferDesc::UploadBuffer(64, RenderBufferFlag::VERTEX));
    // Never bound to anything: it is there to show that a resident buffer is declared to the
    // encoder anyway.
    auto resident = device->createBuffer(RenderBufferDesc::DefaultBuffer(64, RenderBufferFlag::RESIDENT));

    list->setFramebuffer(framebuffer.get());
    list->setPipeline(graphics.get());
    list->setGraphicsPipelineLayout(layout.get());
    list->setGraphicsDescriptorSet(set.get(), 1);
    // The call is given no length, so the array has to cover the full 20 bytes of the range.
    const uint8_t bytes[20] = {1, 2, 3};
    list->setGraphicsPushConstants(0, bytes);
    const RenderViewport viewport{0, 0, 16, 8, 0, 1};
    list->setViewports(&viewport, 1);
    const RenderRect scissor{0, 0, 16, 8};
    list->setScissors(&scissor, 1);
    const RenderVertexBufferView view{vertices->at(8), 16};
    // The slot 3 given here becomes buffer 12 + 3 = 15, and the view's start at byte 8 becomes the
    // binding offset.
    list->setVertexBuffers(3, &view, 1, nullptr);
    list->drawInstanced(3, 1, 0, 0);
    list->setGraphicsPushConstants(0, bytes); // same bytes again: nothing to send
    list->setViewports(&viewport, 1);
    list->drawInstanced(3, 1, 0, 0);

    const Log& recorded = log();
    EXPECT_EQ(countOf(recorded, "render encoder"), 1);
    EXPECT_EQ(countOf(recorded, "pipeline"), 1);
    EXPECT_EQ(countOf(recorded, "viewports 1"), 1);
    EXPECT_EQ(countOf(recorded, "scissors 1"), 1);
    // Push constants at 8 + binding, rounded to 32 bytes, to both stages.
    EXPECT_EQ(countOf(recorded, "vertex bytes 10 32"), 1);
    EXPECT_EQ(countOf(recorded, "fragment bytes 10 32"), 1);
    // Vertex slot 3 at buffer 15; set 1 at buffer 1 of both stages.
    EXPECT_EQ(countOf(recorded, "vertex buffer 15 8"), 1);
    EXPECT_EQ(countOf(recorded, "vertex buffer 1 0"), 1);
    EXPECT_EQ(countOf(recorded, "fragment buffer 1 0"), 1);
    // Both draws must be logged although their state was sent once; leaving out repeated state
    // must not leave out the draw.
    EXPECT_EQ(countOf(recorded, "draw 3 0 3 1 0"), 2);

    // The set's buffer and the device's resident placeholder are declared when the
    // encoder ends.
    list->end();
    const auto& encoder = *metal->mtl->encoders.at(0);
    EXPECT_EQ(encoder.label, "Graphics Render Encoder");
    // Matches resource and usage together, so a resource declared twice, or with another usage,
    // fails the count of 1.
    const auto used = [&](const void* resource, uint32_t usage) {
        return std::count(encoder.usedResources.begin(), encoder.usedResources.end(),
                          std::pair<const void*, uint32_t>(resource, usage));
    };
    EXPECT_EQ(used(static_cast<MetalBuffer*>(constants.get())->mtl.get(), mtl::ResourceUsageRead), 1);
    EXPECT_EQ(used(static_cast<MetalBuffer*>(resident.get())->mtl.get(), mtl::ResourceUsageRead), 1);
    // The two updates have to be neighbours, graphics fence first. With both lines missing, the
    // left side would be one larger than the right, so the check would still fail.
    EXPECT_EQ(find(log(), "update fence Graphics Fence 0") + 1, find(log(), "update fence Timestamp Query Fence"));
}

TEST_F(MetalRecordingTest, IndexedDrawsStepByTheIndexSize) {
    auto indices = device->createBuffer(RenderBufferDesc::UploadBuffer(64, RenderBufferFlag::INDEX));
    list->setFramebuffer(framebuffer.get());
    list->setPipeline(graphics.get());
    struct Case {
        RenderFormat format;
        uint32_t count;
        const char* line;
    };
    // The offset is the view's start plus first index times index size. In the buffer of 64 bytes
    // the first case ends at 22 + 12 = 34 and the second at 28 + 24 = 52, so both fit; the third
    // would end at 108.
    const Case cases[] = {
        {RenderFormat::R16_UINT, 6, "draw indexed 3 6 0 22 1 0 0"}, // 16 + 2 x 3
        {RenderFormat::R32_UINT, 6, "draw indexed 3 6 1 28 1 0 0"}, // 16 + 4 x 3
        {RenderFormat::R32_UINT, 20, "draw indexed out of range"},  // 28 + 80 > 64
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        RenderIndexBufferView view;
        view.buffer = indices->at(16);
        view.format = c.format;
        list->setIndexBuffer(&view);
        list->drawIndexedInstanced(c.count, 1, 3, 0, 0);
        // The draw has to be the last thing logged. For the third case a refusal line takes the
        // place of the draw.
        EXPECT_EQ(log().back(), c.line);
    }
}

TEST_F(MetalRecordingTest, DispatchUsesThePipelineGroupSizeAndSwitchesEncoders) {
    auto upload = device->createBuffer(RenderBufferDesc::UploadBuffer(16));
    auto target = device->createBuffer(RenderBufferDesc::DefaultBuffer(16));
    list->setPipeline(compute.get());
    list->dispatch(2, 3, 1);
    // Metal allows one open encoder per command buffer, so the copy has to end the compute encoder
    // before it opens a blit encoder.
    list->copyBufferRegion(target->at(0), upload->at(0), 4);
    // The pipeline is not set again by the caller. A new encoder starts without state, so the list
    // itself must send it once more.
    list->dispatch(1, 1, 1);
    const Log& recorded = log();
    // The first three numbers are the group counts of the call, the last three the group size
    // stored in the pipeline.
    EXPECT_EQ(countOf(recorded, "dispatch 2 3 1 8 4 1"), 1);
    EXPECT_EQ(countOf(recorded, "compute encoder"), 2);
    // The pipeline is sent again to the second compute encoder.
    EXPECT_EQ(countOf(recorded, "compute pipeline"), 2);
    EXPECT_LT(find(recorded, "end"), find(recorded, "blit encoder"));
    EXPECT_EQ(metal->activeType, EncoderType::COMPUTE);
    // The compute encoder of the second dispatch is still open here; TearDown ends it.
    EXPECT_EQ(metal->mtl->encodersOpen, 1);
}

TEST_F(MetalRecordingTest, BarrierFromComputeToGraphicsWaitsForTheComputeFence) {
    auto buffer = device->createBuffer(RenderBufferDesc::DefaultBuffer(64));
    const RenderBufferBarrier barrier{buffer.get()};
    // Marks the buffer as used by compute. The later barrier reads that stage back to learn whose
    // fence graphics has to wait for.
    list->barriers(RenderBarrierStage::COMPUTE, &barrier, 1, nullptr, 0);
    list->setPipeline(compute.get());
    list->dispatch(1, 1, 1);
    list->barriers(RenderBarrierStage::GRAPHICS, &barrier, 1, nullptr, 0);
    // Row graphics, column compute: graphics must wait for compute fence 0, the one belonging to
    // the dispatch above.
    EXPECT_EQ(metal->waitIndices[uint32_t(MetalBarrierStage::GRAPHICS)][uint32_t(MetalBarrierStage::COMPUTE)], 0);
    EXPECT_EQ(static_cast<MetalBuffer*>(buffer.get())->barrierStages, RenderBarrierStage::GRAPHICS);

    list->setFramebuffer(framebuffer.get());
    list->setPipeline(graphics.get());
    list->drawInstanced(3, 1, 0, 0);
    const size_t render = find(log(), "render encoder");
    // The wait directly follows the opening of the encoder, since it must come before any draw
    // that reads the buffer.
    EXPECT_EQ(log().at(render + 1), "wait fence Compute Fence 0");

    // The next compute encoder waits for the same fence and, asked for a new one,
    // updates fence 1 when it ends.
    list->dispatch(1, 1, 1);
    // The fence update is logged when the encoder ends, so the list is ended before the log is
    // searched. The dispatch above also shows that binding a graphics pipeline does not drop the
    // compute one.
    list->end();
    // Starting at the render encoder skips the first compute encoder, which was opened earlier.
    const size_t second = find(log(), "compute encoder", render);
    EXPECT_EQ(log().at(second + 1), "wait fence Compute Fence 0");
    EXPECT_LT(second, find(log(), "update fence Compute Fence 1"));
    EXPECT_EQ(metal->fences[uint32_t(MetalBarrierStage::COMPUTE)].size(), 2u);

    // Fences are reused by the next recording.
    auto fence = device->createCommandFence();
    queue->executeCommandList(list.get(), fence.get());
    // Waiting before begin() matters: the next recording takes its fences from index 0 again, and
    // the first submission must be done with them.
    queue->waitForCommandFence(fence.get());
    list->begin();
    list->dispatch(1, 1, 1);
    list->end();
    // The new recording starts again at fence 0, and the pool still holds two, so no fence was
    // added.
    EXPECT_EQ(countOf(log(), "update fence Compute Fence 0"), 1);
    EXPECT_EQ(metal->fences[uint32_t(MetalBarrierStage::COMPUTE)].size(), 2u);
    queue->executeCommandList(list.get(), fence.get());
    queue->waitForCommandFence(fence.get());
}

TEST_F(MetalRecordingTest, RenderPassesTakeProgrammableSamplePositions) {
    RenderTextureDesc desc =
        RenderTextureDesc::Texture2D(8, 8, 1, RenderFormat::R8G8B8A8_UNORM, RenderTextureFlag::RENDER_TARGET);
    desc.multisampling.sampleCount = 2;
    desc.multisampling.sampleLocationsEnabled = true;
    // Positions count sixteenths of a pixel from -8, while Metal wants 0 to 1, so each becomes (v
    // + 8) / 16: -8 gives 0, 0 gives 0.5 and 4 gives 0.75.
    desc.multisampling.sampleLocations[0] = {-8, -8};
    desc.multisampling.sampleLocations[1] = {4, 0};
    auto multisampled = device->createTexture(desc);
    const RenderTexture* colors[] = {multisampled.get()};
    RenderFramebufferDesc framebufferDesc;
    framebufferDesc.colorAttachments = colors;
    framebufferDesc.colorAttachmentsCount = 1;
    auto target = device->createFramebuffer(framebufferDesc);
    list->setFramebuffer(target.get());
    list->setPipeline(graphics.get());
    list->drawInstanced(3, 1, 0, 0);
    // The cast holds because the draw made the first encoder a render encoder. It keeps the pass
    // it was opened with, so it can be read without ending the list.
    const auto& pass = static_cast<papple::RenderCommandEncoder&>(*metal->mtl->encoders.at(0)).pass;
    ASSERT_EQ(pass.samplePositions.size(), 2u);
    EXPECT_EQ(pass.samplePositions[0].x, 0.0f);
    EXPECT_EQ(pass.samplePositions[1].x, 0.75f);
    EXPECT_EQ(pass.samplePositions[1].y, 0.5f);
    EXPECT_EQ(pass.colorAttachments[0].texture, static_cast<MetalTexture*>(multisampled.get())->mtl);
}

TEST_F(MetalRecordingTest, EndForgetsTargetAndVertexBuffersButKeepsPipelines) {
    auto vertices = device->createBuffer(RenderBufferDesc::UploadBuffer(64, RenderBufferFlag::VERTEX));
    const RenderVertexBufferView view{vertices->at(0), 16};
    list->setFramebuffer(framebuffer.get());
    list->setPipeline(graphics.get());
    list->setVertexBuffers(0, &view, 1, nullptr);
    run();
    // Target and vertex buffers have to be set again in the next recording, but the pipeline does
    // not. The list keeps a plain pointer to it, so a pipeline must stay alive while the list may
    // still use it.
    EXPECT_EQ(metal->targetFramebuffer, nullptr);
    EXPECT_EQ(metal->vertexBuffers[0], nullptr);
    EXPECT_EQ(metal->renderState, static_cast<MetalGraphicsPipeline*>(graphics.get()));
}

} // namespace
} // namespace metal_recording_test
} // namespace ruzid
