/*
 * Drives the Metal backend through the common render interface and checks what it recorded and
 * what ended up in the textures. The papple objects keep a log of encoder calls, the encoders with
 * their pass descriptors, and texels that can be read directly. The fixture hands each test an
 * open command list with a bound set of targets to use; a test records, may look at the log, then
 * calls run() before it reads texels the GPU work should have written. The timestamp test builds
 * its own devices, because the sampling points differ by case.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "ruzid/metal/metal_backend.h"

namespace ruzid {
namespace metal_clear_test {
namespace {

const char ShaderBlob[] = "vertex float4 vsMain(uint v [[vertex_id]]) { return 0; }\n";

using Log = std::vector<std::string>;

long countOf(const Log& log, const std::string& line) { return std::count(log.begin(), log.end(), line); }

// Gives log.size() when the line isn't there, so comparing the result with the size tests for
// presence. `from` limits the search to what was logged after an earlier hit.
size_t find(const Log& log, const std::string& line, size_t from = 0) {
    return size_t(std::find(log.begin() + long(from), log.end(), line) - log.begin());
}

// The cast is unchecked, so the texture must come from the Metal interface.
papple::Texture& texels(const std::unique_ptr<RenderTexture>& texture) {
    return *static_cast<MetalTexture*>(texture.get())->mtl;
}

// Red channel of an RGBA8 texel as 0-255.
int red(const std::unique_ptr<RenderTexture>& texture, uint32_t x, uint32_t y) {
    // -1 lies outside 0-255, so a missing texel can't pass for a colour.
    const uint8_t* texel = texels(texture).texel(x, y);
    return texel != nullptr ? texel[0] : -1;
}

float depthAt(const std::unique_ptr<RenderTexture>& texture, uint32_t x, uint32_t y) {
    float depth = 0;
    // The depth is a float in the texel's first four bytes; copying it out avoids reading a byte
    // buffer through a float pointer.
    std::memcpy(&depth, texels(texture).texel(x, y), 4);
    return depth;
}

int stencilAt(const std::unique_ptr<RenderTexture>& texture, uint32_t x, uint32_t y) {
    // In D32_FLOAT_S8_UINT the stencil byte follows the four depth bytes.
    return texels(texture).texel(x, y)[4];
}

// Holds a device, a list that is already recording, and a framebuffer with two 16 x 8 colour
// targets and a depth-stencil target. Tests look at the current command buffer through buffer()
// and log(), which switch to the kept one once the list has given its buffer up.
class MetalClearTest : public ::testing::Test {
protected:
    void SetUp() override {
        renderInterface = CreateMetalInterface();
        device = renderInterface->createDevice("");
        queue = device->createCommandQueue(RenderCommandListType::DIRECT);
        list = queue->createCommandList();
        metal = static_cast<MetalCommandList*>(list.get());
        list->begin();
        const RenderTextureDesc colorDesc =
            RenderTextureDesc::Texture2D(16, 8, 1, RenderFormat::R8G8B8A8_UNORM, RenderTextureFlag::RENDER_TARGET);
        color0 = device->createTexture(colorDesc);
        color1 = device->createTexture(colorDesc);
        depth = device->createTexture(
            RenderTextureDesc::Texture2D(16, 8, 1, RenderFormat::D32_FLOAT_S8_UINT, RenderTextureFlag::DEPTH_TARGET));
        // The descriptor points to this local array, so it has to live until createFramebuffer
        // returns.
        const RenderTexture* colors[] = {color0.get(), color1.get()};
        RenderFramebufferDesc desc;
        desc.colorAttachments = colors;
        desc.colorAttachmentsCount = 2;
        desc.depthAttachment = depth.get();
        framebuffer = device->createFramebuffer(desc);
        // The size leaves out the literal's terminating zero, which is not part of the source
        // text.
        shader = device->createShader(ShaderBlob, sizeof(ShaderBlob) - 1, "vsMain", RenderShaderFormat::METAL);
        RenderGraphicsPipelineDesc pipelineDesc;
        pipelineDesc.vertexShader = shader.get();
        pipeline = device->createGraphicsPipeline(pipelineDesc);
    }
    void TearDown() override {
        // A list that is still recording holds a command buffer. After run() there is none and
        // nothing to end; a test that stopped early, or began the list again, is closed here.
        if (metal->mtl != nullptr) {
            list->end();
        }
    }
    // The buffer being recorded, or the one last submitted.
    papple::CommandBuffer& buffer() const { return metal->mtl != nullptr ? *metal->mtl : *recorded; }
    const Log& log() const { return buffer().log; }
    papple::RenderCommandEncoder& renderEncoder(size_t index) {
        size_t seen = 0;
        for (const auto& encoder : buffer().encoders) {
            // Blit and compute encoders share the list, so the index counts render encoders alone:
            // 1 means the second render pass, whatever lies between the two.
            if (auto* render = dynamic_cast<papple::RenderCommandEncoder*>(encoder.get())) {
                if (seen++ == index) {
                    return *render;
                }
            }
        }
        ADD_FAILURE() << "no render encoder " << index;
        return *static_cast<papple::RenderCommandEncoder*>(nullptr);
    }
    // Ends, submits and waits, keeping the command buffer for checks.
    papple::Ref<papple::CommandBuffer> run() {
        list->end();
        // Taken before submission, after which the list may no longer hold the buffer. The
        // reference keeps log and encoders alive for the checks that follow.
        recorded = metal->mtl;
        auto fence = device->createCommandFence();
        queue->executeCommandList(list.get(), fence.get());
        // Texels are meaningful to a test after this wait, not after the submission alone.
        queue->waitForCommandFence(fence.get());
        return recorded;
    }

    // Members are destroyed in reverse order, so pipeline, textures and list go before the queue,
    // the device and the interface that made them.
    std::unique_ptr<RenderInterface> renderInterface;
    std::unique_ptr<RenderDevice> device;
    std::unique_ptr<RenderCommandQueue> queue;
    std::unique_ptr<RenderCommandList> list;
    // Borrowed from `list`, which owns the object; it gives access to backend state such as
    // pendingClears and activeType.
    MetalCommandList* metal = nullptr;
    std::unique_ptr<RenderTexture> color0, color1, depth;
    std::unique_ptr<RenderFramebuffer> framebuffer;
    std::unique_ptr<RenderShader> shader;
    std::unique_ptr<RenderPipeline> pipeline;
    papple::Ref<papple::CommandBuffer> recorded;
};

// Clears without rectangles are held back until a pass starts and then become its load actions, so
// they cost no draw of their own.
TEST_F(MetalClearTest, WholeAttachmentClearsRunInTheNextRenderPass) {
    // A mark in the target that is never cleared: it survives only if the pass loads that
    // attachment.
    texels(color0).texel(0, 0)[0] = 7;
    list->setFramebuffer(framebuffer.get());
    list->setPipeline(pipeline.get());
    list->clearColor(1, RenderColor{0.0f, 0.0f, 1.0f, 1.0f});
    list->clearColor(1, RenderColor{1.0f, 0.0f, 0.0f, 1.0f}); // the second colour wins
    list->clearDepthStencil(true, true, 1.0f, 5);
    list->drawInstanced(3, 1, 0, 0);
    EXPECT_FALSE(metal->pendingClears);
    // Setting the framebuffer again splits the work into two passes. The second must load what the
    // first one left, or the clear would run twice and wipe the first draw.
    list->setFramebuffer(framebuffer.get());
    list->drawInstanced(3, 1, 0, 0);
    run();

    const papple::RenderPassDescriptor& first = renderEncoder(0).pass;
    EXPECT_EQ(first.colorAttachments[0].loadAction, papple::LoadAction::Load);
    EXPECT_EQ(first.colorAttachments[1].loadAction, papple::LoadAction::Clear);
    EXPECT_EQ(first.colorAttachments[1].clearColor[0], 1.0);
    EXPECT_EQ(first.depthAttachment.loadAction, papple::LoadAction::Clear);
    EXPECT_EQ(first.depthAttachment.clearDepth, 1.0);
    EXPECT_EQ(first.stencilAttachment.loadAction, papple::LoadAction::Clear);
    EXPECT_EQ(first.stencilAttachment.clearStencil, 5u);
    // Depth and stencil share one combined texture, so both attachments of the pass must name it.
    EXPECT_EQ(first.stencilAttachment.texture, first.depthAttachment.texture);
    const papple::RenderPassDescriptor& second = renderEncoder(1).pass;
    EXPECT_EQ(second.colorAttachments[1].loadAction, papple::LoadAction::Load);
    EXPECT_EQ(second.depthAttachment.loadAction, papple::LoadAction::Load);

    EXPECT_EQ(red(color0, 0, 0), 7);
    EXPECT_EQ(red(color1, 15, 7), 255);
    // Blue was 1 in the first clear and 0 in the second, so 0 here shows that the colours were not
    // mixed.
    EXPECT_EQ(texels(color1).texel(15, 7)[2], 0);
    EXPECT_EQ(depthAt(depth, 3, 3), 1.0f);
    EXPECT_EQ(stencilAt(depth, 3, 3), 5);
}

// A held-back clear must not get lost when no draw follows. Each case is one event that has to
// flush it: the end of the list, another framebuffer, or a barrier on the target.
TEST_F(MetalClearTest, PendingClearsRunWithoutADraw) {
    struct Case {
        const char* name;
        void (*finish)(RenderCommandList& list, const RenderFramebuffer* framebuffer, RenderTexture* texture);
    };
    const Case cases[] = {
        {"end", [](RenderCommandList&, const RenderFramebuffer*, RenderTexture*) {}},
        {"framebuffer change",
         [](RenderCommandList& list, const RenderFramebuffer*, RenderTexture*) { list.setFramebuffer(nullptr); }},
        {"barrier",
         [](RenderCommandList& list, const RenderFramebuffer*, RenderTexture* texture) {
             const RenderTextureBarrier barrier{texture, RenderTextureLayout::SHADER_READ};
             list.barriers(RenderBarrierStage::COMPUTE, nullptr, 0, &barrier, 1);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The previous case left 255 here, which would let a lost clear pass unnoticed.
        texels(color0).texel(2, 2)[0] = 0;
        // The first case uses the list that SetUp opened; later ones begin it again because run()
        // has closed it.
        if (metal->mtl == nullptr) {
            list->begin();
        }
        list->setFramebuffer(framebuffer.get());
        list->clearColor(0, RenderColor{1.0f, 1.0f, 1.0f, 1.0f});
        c.finish(*list, framebuffer.get(), color0.get());
        // Exactly one pass: none would mean the clear was dropped, two that it was flushed twice.
        EXPECT_EQ(countOf(run()->log, "render encoder"), 1);
        EXPECT_FALSE(metal->pendingClears);
        EXPECT_EQ(red(color0, 2, 2), 255);
    }
}

// A clear limited to rectangles can't be a load action, so it is drawn inside the open pass. That
// draw replaces the caller's pipeline, viewport and scissor, which therefore have to be sent again
// before the next draw.
TEST_F(MetalClearTest, ColourRectanglesAreDrawnAndStateIsSentAgain) {
    list->setFramebuffer(framebuffer.get());
    list->setPipeline(pipeline.get());
    const RenderViewport viewport{0, 0, 16, 8, 0, 1};
    list->setViewports(&viewport, 1);
    const RenderRect scissor{0, 0, 16, 8};
    list->setScissors(&scissor, 1);
    list->drawInstanced(3, 1, 0, 0);
    // Left and top are inside, right and bottom outside: the first rectangle covers x 0-3 and y
    // 0-1, so texel (3, 1) is cleared while (4, 1) and (0, 2) are not.
    const RenderRect rects[] = {{0, 0, 4, 2}, {8, 4, 16, 8}};
    list->clearColor(1, RenderColor{1.0f, 0.0f, 0.0f, 1.0f}, rects, 2);
    list->drawInstanced(3, 1, 0, 0);

    const Log& recorded = log();
    const size_t group = find(recorded, "push ColorClear");
    // Stops here if the group is absent, since the searches below start from its position.
    ASSERT_LT(group, recorded.size());
    const size_t pop = find(recorded, "pop", group);
    // Two rectangles of six vertices make 12, at 8 bytes each 96; the 32 fragment bytes are 16 for
    // each rectangle. The - 1 demands that the two entries follow each other directly.
    EXPECT_EQ(find(recorded, "vertex bytes 0 96", group), find(recorded, "fragment bytes 0 32", group) - 1);
    EXPECT_LT(find(recorded, "draw 3 0 12 1 0", group), pop);
    // The draw after the clear sets its pipeline, viewport and scissor again.
    EXPECT_LT(find(recorded, "pipeline", pop), recorded.size());
    EXPECT_LT(find(recorded, "viewports 1", pop), recorded.size());
    EXPECT_LT(find(recorded, "scissors 1", pop), recorded.size());
    // The clear joined the pass that the first draw had opened instead of starting another.
    EXPECT_EQ(countOf(recorded, "render encoder"), 1);
    run();

    EXPECT_EQ(red(color1, 0, 0), 255);
    EXPECT_EQ(red(color1, 3, 1), 255);
    EXPECT_EQ(red(color1, 4, 1), 0);
    EXPECT_EQ(red(color1, 0, 2), 0);
    EXPECT_EQ(red(color1, 15, 7), 255);
    EXPECT_EQ(red(color1, 7, 4), 0);
    EXPECT_EQ(red(color0, 0, 0), 0); // only the named attachment
    EXPECT_EQ(depthAt(depth, 0, 0), 0.0f);
}

// One rectangle more than a batch holds: 16 of them take 96 vertices, and the last one goes into a
// second draw with 6.
TEST_F(MetalClearTest, ManyRectanglesAreDrawnSixteenAtATime) {
    list->setFramebuffer(framebuffer.get());
    std::vector<RenderRect> rects;
    for (int32_t i = 0; i < 17; i++) {
        // One-texel squares laid out row by row: 0 to 15 fill row 0, and 16 lands on (0, 1). A
        // lost second batch would leave that texel uncleared.
        rects.push_back({i % 16, i / 16, i % 16 + 1, i / 16 + 1});
    }
    list->clearColor(0, RenderColor{1.0f, 0.0f, 0.0f, 1.0f}, rects.data(), uint32_t(rects.size()));
    EXPECT_EQ(countOf(log(), "draw 3 0 96 1 0"), 1);
    EXPECT_EQ(countOf(log(), "draw 3 0 6 1 0"), 1);
    run();
    EXPECT_EQ(red(color0, 15, 0), 255);
    EXPECT_EQ(red(color0, 0, 1), 255);
    EXPECT_EQ(red(color0, 1, 1), 0);
}

TEST_F(MetalClearTest, DepthAndStencilRectangles) {
    // A value that differs from the initial 0, to see whether the depth clear touches the stencil
    // byte.
    texels(depth).texel(1, 1)[4] = 9;
    list->setFramebuffer(framebuffer.get());
    // Three columns pairs with gaps between them: x 9 belongs to the last rectangle, while x 3
    // lies between the first two and must stay at 0.
    const RenderRect rects[] = {{0, 0, 2, 2}, {4, 0, 6, 2}, {8, 0, 10, 2}};
    list->clearDepthStencil(true, false, 0.75f, 0, rects, 3);
    EXPECT_EQ(countOf(log(), "fragment bytes 0 16"), 1); // three depths in one 16-byte row
    // Covers x 0-3 and y 4-7, apart from the depth rectangles, so (3, 7) takes the new value and
    // (4, 7) is just outside.
    const RenderRect stencilRect{0, 4, 4, 8};
    list->clearDepthStencil(false, true, 0.0f, 6, &stencilRect, 1);
    EXPECT_EQ(countOf(log(), "stencil reference 6"), 1);
    run();

    EXPECT_EQ(depthAt(depth, 9, 1), 0.75f);
    EXPECT_EQ(depthAt(depth, 3, 1), 0.0f);
    EXPECT_EQ(stencilAt(depth, 1, 1), 9); // a depth clear keeps the stencil
    EXPECT_EQ(stencilAt(depth, 3, 7), 6);
    EXPECT_EQ(depthAt(depth, 3, 7), 0.0f); // a stencil clear keeps the depth
    EXPECT_EQ(stencilAt(depth, 4, 7), 0);
    EXPECT_EQ(red(color0, 0, 0), 0); // colour writes are masked off
}

// A resolve of the whole texture into one of equal size can be done by a render pass with a
// resolving store action. With a source rectangle and an offset into a larger target, the compute
// kernel does it.
TEST_F(MetalClearTest, ResolvesUseARenderPassOrTheKernel) {
    RenderTextureDesc msaaDesc =
        RenderTextureDesc::Texture2D(16, 8, 1, RenderFormat::R8G8B8A8_UNORM, RenderTextureFlag::RENDER_TARGET);
    msaaDesc.multisampling.sampleCount = 2;
    auto msaa = device->createTexture(msaaDesc);
    for (uint32_t y = 0; y < 8; y++) {
        for (uint32_t x = 0; x < 16; x++) {
            // The last argument picks sample 1; sample 0 keeps its initial 0.
            texels(msaa).texel(x, y, 0, 0, 0, 1)[0] = 200; // samples 0 and 200 average 100
        }
    }
    auto whole = device->createTexture(
        RenderTextureDesc::Texture2D(16, 8, 1, RenderFormat::R8G8B8A8_UNORM, RenderTextureFlag::RENDER_TARGET));
    auto wide = device->createTexture(
        RenderTextureDesc::Texture2D(32, 8, 1, RenderFormat::R8G8B8A8_UNORM, RenderTextureFlag::RENDER_TARGET));

    list->resolveTextureRegion(whole.get(), 0, 0, msaa.get(), nullptr, RenderResolveMode::AVERAGE);
    EXPECT_EQ(renderEncoder(0).label, "Resolve Texture Encoder");
    EXPECT_EQ(renderEncoder(0).pass.colorAttachments[0].storeAction, papple::StoreAction::MultisampleResolve);
    const RenderRect rect{4, 2, 12, 6};
    // The 8 x 4 rectangle goes to x 8-15, y 0-3. One 8 x 8 group covers it with four rows to
    // spare, which must not write; the checks at (16, 0), (8, 4) and (7, 0) watch the borders.
    list->resolveTextureRegion(wide.get(), 8, 0, msaa.get(), &rect, RenderResolveMode::AVERAGE);
    EXPECT_EQ(metal->activeType, EncoderType::RESOLVE);
    EXPECT_EQ(buffer().encoders.back()->label, "Resolve Texture Encoder");
    EXPECT_EQ(log().back(), "dispatch 1 1 1 8 8 1");
    run();

    EXPECT_EQ(red(whole, 15, 7), 100);
    EXPECT_EQ(red(wide, 8, 0), 100);  // from source (4, 2)
    EXPECT_EQ(red(wide, 15, 3), 100); // from source (11, 5)
    EXPECT_EQ(red(wide, 16, 0), 0);   // outside the rectangle's width
    EXPECT_EQ(red(wide, 8, 4), 0);    // outside its height
    EXPECT_EQ(red(wide, 7, 0), 0);    // left of the destination offset

    // A 100 x 60 kernel resolve covers its size in 13 x 8 groups.
    auto big = device->createTexture(RenderTextureDesc::Texture2D(100, 60, 1, RenderFormat::R8G8B8A8_UNORM));
    auto bigger = device->createTexture(RenderTextureDesc::Texture2D(128, 64, 1, RenderFormat::R8G8B8A8_UNORM));
    // Beginning the list again makes log() refer to the new command buffer. It is never submitted,
    // as the dispatch size is all that matters; TearDown ends it.
    list->begin();
    list->resolveTextureRegion(bigger.get(), 0, 0, big.get(), nullptr, RenderResolveMode::AVERAGE);
    // Both sizes round up: 100 / 8 is 12.5 and gives 13 groups, 60 / 8 is 7.5 and gives 8.
    EXPECT_EQ(log().back(), "dispatch 13 8 1 8 8 1");
}

TEST_F(MetalClearTest, FootprintCopiesWriteTexels) {
    auto upload = device->createBuffer(RenderBufferDesc::UploadBuffer(256));
    auto* bytes = static_cast<uint8_t*>(upload->map());
    for (int i = 0; i < 256; i++) {
        // Each byte holds its own offset, so a red value read back tells which buffer position the
        // texel came from.
        bytes[i] = uint8_t(i);
    }
    upload->unmap();
    RenderTextureCopyLocation source;
    source.buffer = upload.get();
    source.type = RenderTextureCopyType::PLACED_FOOTPRINT;
    // Two by two texels, but a row takes 4 texels of 4 bytes, so the second one starts at byte 16.
    // That is why (3, 2) receives 16, while (4, 1) receives byte 4 and (5, 1), past the copied
    // width, stays 0.
    source.placedFootprint = {RenderFormat::R8G8B8A8_UNORM, 2, 2, 1, 4, 0}; // rows of 4 texels
    list->copyTextureRegion(RenderTextureCopyLocation::OfSubresource(color0.get()), source, 3, 1, 0, nullptr);
    run();
    EXPECT_EQ(red(color0, 3, 1), 0);
    EXPECT_EQ(red(color0, 4, 1), 4);
    EXPECT_EQ(red(color0, 3, 2), 16);
    EXPECT_EQ(red(color0, 5, 1), 0);
}

TEST(MetalTimestamps, WrittenAtTheSamplingPointsTheGpuSupports) {
    // Bit positions follow Metal's MTLCounterSamplingPoint; 3, the tile dispatch boundary, plays
    // no part here.
    const uint32_t stage = 1u << 0, draw = 1u << 1, dispatch = 1u << 2, blit = 1u << 4;
    enum class Open { NONE, RENDER, COMPUTE, BLIT };
    struct Case {
        const char* name;
        uint32_t points;
        bool answers;
        // Which encoder is active when the timestamp is written.
        Open open;
        std::vector<std::string> tail; // the log from the timestamp on
    };
    // If the open encoder's own boundary can be sampled, the sample goes straight into it. With
    // none open a blit encoder is started for it. If stage boundaries are the sole choice, the
    // open copy encoder is ended and a separate encoder takes the sample, with a fence to keep it
    // behind the copy. A device that doesn't answer gets no commands at all.
    const Case cases[] = {
        {"dispatch boundary", dispatch | blit, true, Open::COMPUTE, {"sample counters 1"}},
        {"draw boundary", draw | blit, true, Open::RENDER, {"sample counters 1"}},
        {"blit boundary", blit, true, Open::NONE, {"blit encoder", "sample counters 1"}},
        {"stage boundary",
         stage,
         true,
         Open::BLIT,
         {"update fence Copy Fence 0", "update fence Timestamp Query Fence", "end", "blit encoder",
          "wait fence Timestamp Query Fence", "fill buffer 1", "end"}},
        {"no answer", stage | blit, false, Open::BLIT, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        papple::DeviceDesc desc;
        desc.counterSamplingPoints = c.points;
        desc.answersCounterSampling = c.answers;
        // Has to come before the interface is created, so that the device opened below has this
        // case's sampling points.
        papple::setDevices({desc}, 0);
        auto renderInterface = CreateMetalInterface();
        auto device = renderInterface->createDevice("");
        auto queue = device->createCommandQueue(RenderCommandListType::DIRECT);
        auto list = queue->createCommandList();
        auto* metal = static_cast<MetalCommandList*>(list.get());
        auto pool = device->createQueryPool(2);
        ASSERT_EQ(pool->getCount(), 2u);
        auto buffer = device->createBuffer(RenderBufferDesc::UploadBuffer(16));
        auto color = device->createTexture(RenderTextureDesc::Texture2D(4, 4, 1, RenderFormat::R8G8B8A8_UNORM));
        const RenderTexture* colors[] = {color.get()};
        RenderFramebufferDesc framebufferDesc;
        framebufferDesc.colorAttachments = colors;
        framebufferDesc.colorAttachmentsCount = 1;
        auto framebuffer = device->createFramebuffer(framebufferDesc);
        list->begin();
        switch (c.open) {
        case Open::NONE:
            break;
        case Open::RENDER:
            list->setFramebuffer(framebuffer.get());
            // Opens the encoder without a draw, which keeps the case free of a pipeline.
            metal->checkActiveRenderEncoder();
            break;
        case Open::COMPUTE:
            metal->checkActiveComputeEncoder();
            break;
        case Open::BLIT:
            // The copy serves to open a blit encoder; the two 4-byte ranges at 0 and 8 don't
            // overlap.
            list->copyBufferRegion(buffer->at(0), buffer->at(8), 4);
            break;
        }
        // An index rather than an iterator, because appending to the log may move its storage.
        const size_t before = metal->mtl->log.size();
        list->writeTimestamp(pool.get(), 1);
        const Log tail(metal->mtl->log.begin() + long(before), metal->mtl->log.end());
        EXPECT_EQ(tail, c.tail);
        // Building a std::string makes this compare the text and not the two pointers.
        if (c.name == std::string("stage boundary")) {
            EXPECT_EQ(metal->mtl->encoders.back()->label, "Timestamp Query Encoder");
            // The query encoder was closed at once, so the next command has to open its own.
            EXPECT_EQ(metal->activeType, EncoderType::NONE);
        }
        list->end();
        auto fence = device->createCommandFence();
        queue->executeCommandList(list.get(), fence.get());
        queue->waitForCommandFence(fence.get());
        pool->queryResults();
        // Slot 0 was never written and must read 0. Slot 1 is nonzero exactly when the device
        // answers.
        EXPECT_EQ(pool->getResults()[0], 0u);
        EXPECT_EQ(pool->getResults()[1] != 0, c.answers);
    }
    // The device list is shared by the whole process, so it is put back before other tests create
    // an interface.
    papple::resetDevices();

    auto renderInterface = CreateMetalInterface();
    auto device = renderInterface->createDevice("");
    // A pool without slots must still be created and queried without trouble.
    auto empty = device->createQueryPool(0);
    empty->queryResults();
    EXPECT_EQ(empty->getCount(), 0u);
}

} // namespace
} // namespace metal_clear_test
} // namespace ruzid
