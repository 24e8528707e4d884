/*
 * Checks how a Metal command list turns calls into cached state and dirty flags, without drawing
 * anything. The fixture opens a direct list and a framebuffer with two colour textures; the tests
 * call the list through the general interface and read its fields through a MetalCommandList
 * pointer to the same object. Several tests reset the dirty flags by hand between calls, because
 * flags accumulate and an exact comparison needs a known start.
 */
#include <gtest/gtest.h>

#include "ruzid/metal/metal_backend.h"

namespace ruzid {
namespace metal_command_list_test {
namespace {

const char ShaderBlob[] = "vertex float4 vsMain(uint v [[vertex_id]]) { return 0; }\n";

class MetalCommandListTest : public ::testing::Test {
protected:
    // The textures share a height of 30 but are 40 and 50 wide, so clamping to the smallest
    // differs from clamping to the last attachment. The list has to begin before the tests record
    // into it.
    void SetUp() override {
        renderInterface = CreateMetalInterface();
        device = renderInterface->createDevice("");
        queue = device->createCommandQueue(RenderCommandListType::DIRECT);
        list = queue->createCommandList();
        list->begin();
        metal = static_cast<MetalCommandList*>(list.get());
        RenderTextureDesc colorDesc =
            RenderTextureDesc::Texture2D(40, 30, 1, RenderFormat::R8G8B8A8_UNORM, RenderTextureFlag::RENDER_TARGET);
        color0 = device->createTexture(colorDesc);
        colorDesc.width = 50;
        color1 = device->createTexture(colorDesc);
        const RenderTexture* colors[] = {color0.get(), color1.get()};
        RenderFramebufferDesc desc;
        desc.colorAttachments = colors;
        desc.colorAttachmentsCount = 2;
        framebuffer = device->createFramebuffer(desc);
    }
    void TearDown() override { list->end(); }
    std::unique_ptr<RenderInterface> renderInterface;
    std::unique_ptr<RenderDevice> device;
    std::unique_ptr<RenderCommandQueue> queue;
    std::unique_ptr<RenderCommandList> list;
    MetalCommandList* metal = nullptr;
    std::unique_ptr<RenderTexture> color0, color1;
    std::unique_ptr<RenderFramebuffer> framebuffer;
};

// Rectangles go in as left, top, right, bottom and come out as x, y, width, height. In the first,
// -10 becomes 0 and the far edges of 50 become 40 and 30. The second has left beyond right and
// gives the empty default. The third starts at 45, past the limit of 40, so it keeps its origin
// and gets width 0.
TEST_F(MetalCommandListTest, ScissorsClampToTheSmallestColourTexture) {
    const auto* fb = static_cast<const MetalFramebuffer*>(framebuffer.get());
    EXPECT_EQ(clampScissorRectIfNecessary({-10, -10, 50, 50}, fb), (MetalScissorRect{0, 0, 40, 30}));
    EXPECT_EQ(clampScissorRectIfNecessary({60, 0, 50, 10}, fb), (MetalScissorRect{}));
    EXPECT_EQ(clampScissorRectIfNecessary({45, 0, 60, 10}, fb), (MetalScissorRect{45, 0, 0, 10}));
    EXPECT_EQ(clampScissorRectIfNecessary({-10, -10, 50, 50}, nullptr), (MetalScissorRect{0, 0, 50, 50}));

    list->setFramebuffer(framebuffer.get());
    metal->graphicsDirtyFlags = 0;
    const RenderRect rect{-10, -10, 50, 50};
    list->setScissors(&rect, 1);
    ASSERT_EQ(metal->scissors.size(), 1u);
    EXPECT_EQ(metal->scissors[0], (MetalScissorRect{0, 0, 40, 30}));
    EXPECT_EQ(metal->graphicsDirtyFlags, 0x10u);
    // Filling the state cache by hand plays the part of an encoder that has already received these
    // scissors.
    metal->stateCache.scissors = metal->scissors;
    metal->graphicsDirtyFlags = 0;
    list->setScissors(&rect, 1); // same as the encoder already has
    EXPECT_EQ(metal->graphicsDirtyFlags, 0u);
}

TEST_F(MetalCommandListTest, DeferredClearsSetLoadActions) {
    list->setFramebuffer(framebuffer.get());
    // Slots 0 and 1 are the colour attachments, then depth at 2 and stencil at 3. Action 1 loads
    // the old contents and 2 clears, so attachment 0, which gets no clear call, stays at 1 below.
    ASSERT_EQ(metal->loadActions, (std::vector<uint32_t>{1, 1, 1, 1}));
    EXPECT_EQ(metal->graphicsDirtyFlags, MetalCommandList::AllGraphicsDirty);
    EXPECT_EQ(metal->vertexBufferDirtyMask, MetalCommandList::AllVertexBuffersDirty);
    list->clearColor(1, RenderColor{1, 0, 0, 1});
    list->clearColor(1, RenderColor{0, 1, 0, 1}); // the second colour wins
    list->clearDepthStencil(true, true, 1.0f, 3);
    EXPECT_TRUE(metal->pendingClears);
    EXPECT_EQ(metal->loadActions, (std::vector<uint32_t>{1, 2, 2, 2}));
    EXPECT_EQ(metal->clearValues[1].values[1], 1.0f);
    EXPECT_EQ(metal->clearValues[1].values[0], 0.0f);
    EXPECT_EQ(metal->clearValues[2].values[0], 1.0f);
    EXPECT_EQ(metal->clearValues[3].values[0], 3.0f);
}

TEST_F(MetalCommandListTest, BindingsOnlyDirtyWhatChanged) {
    auto shader = device->createShader(ShaderBlob, sizeof(ShaderBlob) - 1, "vsMain", RenderShaderFormat::METAL);
    RenderGraphicsPipelineDesc pipelineDesc;
    pipelineDesc.vertexShader = shader.get();
    pipelineDesc.primitiveTopology = RenderPrimitiveTopology::LINE_LIST;
    auto pipeline = device->createGraphicsPipeline(pipelineDesc);
    list->setPipeline(pipeline.get());
    EXPECT_EQ(metal->graphicsDirtyFlags, 0x1C1u);
    EXPECT_EQ(metal->primitiveType, mtl::PrimitiveType::Line);
    metal->graphicsDirtyFlags = 0;
    list->setPipeline(pipeline.get());
    EXPECT_EQ(metal->graphicsDirtyFlags, 0u);

    const RenderPushConstantRange range{2, 0, 0, 20, RenderShaderStageFlag::VERTEX};
    RenderPipelineLayoutDesc layoutDesc;
    layoutDesc.pushConstantRanges = &range;
    layoutDesc.pushConstantRangesCount = 1;
    auto layout = device->createPipelineLayout(layoutDesc);
    list->setGraphicsPipelineLayout(layout.get());
    EXPECT_EQ(metal->graphicsDirtyFlags, 6u);
    EXPECT_EQ(metal->graphicsFirstDirtySet, 0u);
    // Values run from 1 to 20, none of them zero, so the last copied byte at index 19 can be told
    // from the zero padding that fills the entry up to 32 bytes.
    uint8_t bytes[20];
    for (int i = 0; i < 20; i++) {
        bytes[i] = static_cast<uint8_t>(i + 1);
    }
    list->setGraphicsPushConstants(0, bytes);
    ASSERT_EQ(metal->graphicsPushConstants.size(), 1u);
    const auto& entry = metal->graphicsPushConstants[0];
    EXPECT_EQ(entry.size, 32u);
    ASSERT_EQ(entry.data.size(), 32u);
    EXPECT_EQ(entry.data[19], 20u);
    EXPECT_EQ(entry.data[20], 0u);
    EXPECT_EQ(entry.binding, 2u); // sent at buffer index 8 + 2

    auto set = device->createDescriptorSet(RenderDescriptorSetDesc{});
    list->setGraphicsDescriptorSet(set.get(), 3);
    // MaxDescriptorSets as the first dirty set means that no set is dirty. Binding the same set
    // again must not lower it to 3.
    metal->graphicsFirstDirtySet = MetalCommandList::MaxDescriptorSets;
    list->setGraphicsDescriptorSet(set.get(), 3);
    EXPECT_EQ(metal->graphicsFirstDirtySet, MetalCommandList::MaxDescriptorSets);
    list->setGraphicsPipelineLayout(layout.get()); // same layout: sets and constants stay
    EXPECT_EQ(metal->graphicsDescriptorSets[3], set.get());
    EXPECT_EQ(metal->graphicsPushConstants.size(), 1u);
}

TEST_F(MetalCommandListTest, IndexAndVertexBuffers) {
    auto buffer = device->createBuffer(RenderBufferDesc::UploadBuffer(64));
    RenderIndexBufferView indices;
    indices.buffer = buffer->at(16);
    indices.format = RenderFormat::R16_UINT;
    list->setIndexBuffer(&indices);
    EXPECT_EQ(metal->indexType, mtl::IndexType::UInt16);
    EXPECT_EQ(metal->indexElementSize, 2u);
    EXPECT_EQ(metal->indexBufferOffset, 16u);

    // Slots start at 3, so the views land in 3 and 4 and the mask is 0x18. The empty reference
    // becomes the device's null buffer. No framebuffer is set in this test, as that would mark the
    // whole mask dirty.
    const RenderVertexBufferView views[] = {{buffer->at(8), 32}, {RenderBufferReference(), 0}};
    list->setVertexBuffers(3, views, 2, nullptr);
    EXPECT_EQ(metal->vertexBufferDirtyMask, (1u << 3) | (1u << 4));
    EXPECT_EQ(metal->vertexBufferOffsets[3], 8u);
    EXPECT_EQ(metal->vertexBuffers[4],
              static_cast<MetalBuffer*>(static_cast<MetalDevice*>(device.get())->nullBuffer.get())->mtl);
}

} // namespace
} // namespace metal_command_list_test
} // namespace ruzid
