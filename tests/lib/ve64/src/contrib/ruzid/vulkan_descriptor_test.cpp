/*
 * Runs the Vulkan backend on a real device, from descriptor layouts to submitted work whose
 * results are read back. The layout tests check how flat descriptor indices and immutable samplers
 * land in Vulkan bindings. The others record a command list, submit it with a fence, wait, and
 * compare a mapped readback buffer with values computed on the CPU. Barriers between the recorded
 * steps put each resource in the state the next step needs, and raw Vulkan copies are mixed into
 * the lists where a test reads a texture back.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "fill_comp_spv.h"
#include "ruzid/vulkan/vulkan_backend.h"
#include "test_support/shared_vulkan_device.h"

namespace ruzid {

using test_support::SharedVulkanDevice;
namespace {

// Adds nothing to the shared fixture, which supplies the device pointer, but gives these tests
// their own suite name.
class VulkanDescriptorTest : public SharedVulkanDevice {
protected:
};

// Callers address descriptors by one flat index, while Vulkan wants a binding and an array
// element. The layout keeps two tables per flat index: the position in setBindings, and the flat
// index where that binding starts. Subtracting the second from the index gives the element.
TEST_F(VulkanDescriptorTest, FlatIndicesMapToBindingsAndElements) {
    RenderDescriptorSetBuilder builder;
    builder.begin();
    builder.addConstantBuffer(0, 1);
    // Sized from the device: lavapipe allows at most 128 sampled images per stage.
    const uint32_t textures = std::min(8u, device->physicalDeviceProperties.limits.maxPerStageDescriptorSampledImages);
    builder.addTexture(1, textures);
    builder.addRange({RenderDescriptorRangeType::STRUCTURED_BUFFER, 0, 4, nullptr}); // count 0: no index
    const uint32_t samplerIndex = builder.addSampler(9, 1);
    builder.end();
    EXPECT_EQ(samplerIndex, 1 + textures);
    auto set = builder.create(device);
    auto* vs = static_cast<VulkanDescriptorSet*>(set.get());
    ASSERT_NE(vs->vk, VK_NULL_HANDLE);
    const VulkanDescriptorSetLayout& layout = *vs->setLayout;
    ASSERT_EQ(layout.setBindings.size(), 4u);
    // One constant buffer, one sampler and the textures make 2 + textures entries; the empty range
    // adds none.
    ASSERT_EQ(layout.descriptorBindingIndices.size(), 2 + textures);
    // The empty range still occupies a slot in setBindings, so positions there follow the order of
    // the add calls.
    EXPECT_EQ(layout.setBindings[2].descriptorCount, 0u);
    // The textures start at flat index 1, so index 5 is binding 1, element 5 - 1 = 4.
    const uint32_t index5 = 5;
    EXPECT_EQ(layout.setBindings[layout.descriptorBindingIndices[index5]].binding, 1u);
    EXPECT_EQ(index5 - layout.descriptorIndexBases[index5], 4u);
    const uint32_t last = samplerIndex;
    // The sampler is the fourth range added but has binding number 9, so a position in setBindings
    // must not be used as a binding number.
    EXPECT_EQ(layout.setBindings[layout.descriptorBindingIndices[last]].binding, 9u);
    EXPECT_EQ(last - layout.descriptorIndexBases[last], 0u);

    // Writes through the flat index; null resources change nothing.
    auto buffer = device->createBuffer(RenderBufferDesc::UploadBuffer(256, RenderBufferFlag::CONSTANT));
    set->setBuffer(0, buffer.get());
    set->setBuffer(0, nullptr);
    set->setTexture(1, nullptr, RenderTextureLayout::SHADER_READ);
    auto texture = device->createTexture(RenderTextureDesc::Texture2D(4, 4, 1, RenderFormat::R8G8B8A8_UNORM));
    // Flat index 3 is element 2 of the texture array. Nothing is submitted in this test, so the
    // texture needs no layout transition first.
    set->setTexture(3, texture.get(), RenderTextureLayout::SHADER_READ);
    RenderSamplerDesc samplerDesc;
    samplerDesc.minFilter = samplerDesc.magFilter = RenderFilter::NEAREST;
    samplerDesc.mipmapMode = RenderMipmapMode::NEAREST;
    samplerDesc.addressU = samplerDesc.addressV = samplerDesc.addressW = RenderTextureAddressMode::WRAP;
    auto sampler = device->createSampler(samplerDesc);
    set->setSampler(last, sampler.get());
}

// The sampler handles of all ranges sit in one array, here a, b, c, and each binding points to its
// own start within it. That array must not move once a binding points into it, or earlier bindings
// would dangle.
TEST_F(VulkanDescriptorTest, ImmutableSamplersOfLaterRangesFollowEarlierOnes) {
    RenderSamplerDesc samplerDesc;
    samplerDesc.minFilter = samplerDesc.magFilter = RenderFilter::LINEAR;
    samplerDesc.mipmapMode = RenderMipmapMode::LINEAR;
    samplerDesc.addressU = samplerDesc.addressV = samplerDesc.addressW = RenderTextureAddressMode::CLAMP;
    auto a = device->createSampler(samplerDesc);
    auto b = device->createSampler(samplerDesc);
    auto c = device->createSampler(samplerDesc);
    const RenderSampler* first[2] = {a.get(), b.get()};
    const RenderSampler* second[1] = {c.get()};
    RenderDescriptorSetBuilder builder;
    builder.begin();
    builder.addImmutableSampler(0, first, 2);
    builder.addTexture(1, 1);
    builder.addImmutableSampler(2, second, 1);
    builder.end();
    VulkanDescriptorSetLayout layout(device, builder.descriptorSetDesc);
    ASSERT_NE(layout.vk, VK_NULL_HANDLE);
    EXPECT_EQ(layout.setBindings[0].pImmutableSamplers[1], static_cast<VulkanSampler*>(b.get())->vk);
    // A range without immutable samplers must stay null; otherwise Vulkan would take the handles
    // as its samplers.
    EXPECT_EQ(layout.setBindings[1].pImmutableSamplers, nullptr);
    // The first range holds two handles, so the next one starts two further on, with the texture
    // range between them taking no space.
    EXPECT_EQ(layout.setBindings[2].pImmutableSamplers, layout.setBindings[0].pImmutableSamplers + 2);
    EXPECT_EQ(layout.setBindings[2].pImmutableSamplers[0], static_cast<VulkanSampler*>(c.get())->vk);
}

// Element i is expected to be 7 + 3 * i: the 7 arrives as a push constant and the 3 as a
// specialisation constant. A wrong result therefore points to one of those two paths, or to the
// buffer binding.
TEST_F(VulkanDescriptorTest, ComputeFillThroughPushConstantsAndSpecialisation) {
    constexpr uint32_t Count = 1000;
    auto output = device->createBuffer(RenderBufferDesc::DefaultBuffer(Count * 4, RenderBufferFlag::STORAGE));
    // The shader writes to a default-heap buffer, so the result is copied to one the CPU can map.
    auto readback = device->createBuffer(RenderBufferDesc::ReadbackBuffer(Count * 4));

    RenderDescriptorSetBuilder setBuilder;
    setBuilder.begin();
    const uint32_t outputIndex = setBuilder.addReadWriteStructuredBuffer(1);
    setBuilder.end();
    auto set = setBuilder.create(device);
    // Size 0 with a structured view: the range runs from the view to the buffer end.
    const RenderBufferStructuredView offsetView{4, 0};
    set->setBuffer(outputIndex, output.get(), 0, &offsetView);

    RenderPipelineLayoutBuilder layoutBuilder;
    layoutBuilder.begin();
    // Eight bytes hold the two 32-bit values in params below.
    layoutBuilder.addPushConstant(0, 0, 8, RenderShaderStageFlag::COMPUTE);
    layoutBuilder.addDescriptorSet(setBuilder);
    layoutBuilder.end();
    auto layout = layoutBuilder.create(device);
    ASSERT_NE(static_cast<VulkanPipelineLayout*>(layout.get())->vk, VK_NULL_HANDLE);

    auto shader = device->createShader(fill_comp_spv, sizeof(fill_comp_spv), "main", RenderShaderFormat::SPIRV);
    // Constant id 0 is set to 3. The pipeline description stores the address, so this must live
    // until the pipeline is created.
    const RenderSpecConstant multiplier{0, 3};
    RenderComputePipelineDesc pipelineDesc;
    pipelineDesc.pipelineLayout = layout.get();
    pipelineDesc.computeShader = shader.get();
    pipelineDesc.specConstants = &multiplier;
    pipelineDesc.specConstantsCount = 1;
    auto pipeline = device->createComputePipeline(pipelineDesc);
    ASSERT_NE(static_cast<VulkanPipeline*>(pipeline.get())->vk, VK_NULL_HANDLE);

    auto queue = device->createCommandQueue(RenderCommandListType::COMPUTE);
    auto list = queue->createCommandList();
    auto fence = device->createCommandFence();
    const uint32_t params[2] = {7, Count};
    list->begin();
    list->setPipeline(pipeline.get());
    list->setComputePipelineLayout(layout.get());
    list->setComputePushConstants(0, params);
    list->setComputeDescriptorSet(set.get(), 0);
    // The group count is rounded up: (1000 + 63) / 64 = 16. Plain division gives 15, which at 64
    // elements a group would leave everything from 960 on unwritten.
    list->dispatch((Count + 63) / 64, 1, 1);
    RenderBufferBarrier barrier{output.get(), 0};
    // Without this barrier the copy could read the buffer before the shader's writes are visible.
    list->barriers(RenderBarrierStage::COPY, &barrier, 1, nullptr, 0);
    list->copyBuffer(readback.get(), output.get());
    list->end();
    queue->executeCommandList(list.get(), fence.get());
    // The readback contents are defined only after the submission has finished, so the map comes
    // after this wait.
    queue->waitForCommandFence(fence.get());

    const uint32_t* values = static_cast<const uint32_t*>(readback->map());
    ASSERT_NE(values, nullptr);
    for (uint32_t i = 0; i < Count; i++) {
        if (values[i] != 7 + 3 * i) {
            // Only the first wrong element is reported, to avoid up to a thousand messages. The
            // failure is not fatal, so the unmap below still runs.
            ADD_FAILURE() << "element " << i << " is " << values[i];
            break;
        }
    }
    readback->unmap();
}

} // namespace
} // namespace ruzid

namespace ruzid {
namespace {

// Follows the render pass that the command list opens and closes on its own. Setting a framebuffer
// only records it, the first clear opens the pass, and a barrier with real content ends it.
TEST_F(VulkanDescriptorTest, ClearThroughImplicitRenderPassAndReadBack) {
    constexpr uint32_t Size = 16;
    auto target = device->createTexture(
        RenderTextureDesc::Texture2D(Size, Size, 1, RenderFormat::R8G8B8A8_UNORM, RenderTextureFlag::RENDER_TARGET));
    const RenderTexture* attachments[] = {target.get()};
    RenderFramebufferDesc fbDesc;
    fbDesc.colorAttachments = attachments;
    fbDesc.colorAttachmentsCount = 1;
    auto framebuffer = device->createFramebuffer(fbDesc);
    ASSERT_NE(static_cast<VulkanFramebuffer*>(framebuffer.get())->vk, VK_NULL_HANDLE);
    EXPECT_EQ(framebuffer->getWidth(), Size);
    EXPECT_EQ(framebuffer->getHeight(), Size);
    auto readback = device->createBuffer(RenderBufferDesc::ReadbackBuffer(Size * Size * 4));

    auto queue = device->createCommandQueue(RenderCommandListType::DIRECT);
    auto list = queue->createCommandList();
    auto* vlist = static_cast<VulkanCommandList*>(list.get());
    auto fence = device->createCommandFence();
    list->begin();
    // The target must be in the colour layout before the pass opens, because a transition recorded
    // later would end the pass.
    RenderTextureBarrier toColor{target.get(), RenderTextureLayout::COLOR_WRITE};
    list->barriers(RenderBarrierStage::GRAPHICS, nullptr, 0, &toColor, 1);
    list->setFramebuffer(framebuffer.get());
    EXPECT_EQ(vlist->activeRenderPass, VK_NULL_HANDLE); // opened only by the first clear
    list->clearColor(0, {0.0f, 0.0f, 1.0f, 1.0f});
    EXPECT_NE(vlist->activeRenderPass, VK_NULL_HANDLE);
    list->barriers(RenderBarrierStage::COPY, nullptr, 0, nullptr, 0); // empty: the pass stays open
    EXPECT_NE(vlist->activeRenderPass, VK_NULL_HANDLE);
    // The pass is already open and the target blue, so this clear must stay within its rectangle
    // and leave the other texels alone.
    const RenderRect corner{0, 0, 4, 4};
    list->clearColor(0, {1.0f, 0.0f, 0.0f, 1.0f}, &corner, 1);
    RenderTextureBarrier toCopy{target.get(), RenderTextureLayout::COPY_SOURCE};
    // Vulkan forbids image copies inside a render pass, so this barrier has to close the pass as
    // well as change the layout to the one named in the copy below.
    list->barriers(RenderBarrierStage::COPY, nullptr, 0, &toCopy, 1);
    EXPECT_EQ(vlist->activeRenderPass, VK_NULL_HANDLE);
    // A zero row length and image height tell Vulkan that the buffer is tightly packed, so texel
    // (x, y) lands at y * 16 + x.
    VkBufferImageCopy region = {};
    region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    region.imageExtent = {Size, Size, 1};
    vkCmdCopyImageToBuffer(vlist->vk, static_cast<VulkanTexture*>(target.get())->vk,
                           VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, static_cast<VulkanBuffer*>(readback.get())->vk, 1,
                           &region);
    list->end();
    queue->executeCommandList(list.get(), fence.get());
    queue->waitForCommandFence(fence.get());

    const uint32_t* pixels = static_cast<const uint32_t*>(readback->map());
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(pixels[0], 0xFF0000FFu);               // red corner (RGBA bytes, little-endian)
    EXPECT_EQ(pixels[3 * Size + 3], 0xFF0000FFu);    // last texel of the corner
    EXPECT_EQ(pixels[4], 0xFFFF0000u);               // blue beyond it
    EXPECT_EQ(pixels[Size * Size - 1], 0xFFFF0000u); // blue far corner
    readback->unmap();
}

} // namespace
} // namespace ruzid

namespace ruzid {
namespace {

// Sends a pattern from a padded buffer to one texture, on to a second, and back into a tightly
// packed buffer. Each texture is moved to COPY_DEST before it is written and to COPY_SOURCE before
// it is read.
TEST_F(VulkanDescriptorTest, TextureUploadAndTextureCopy) {
    constexpr uint32_t W = 8, H = 4, Row = 16; // rows padded to 16 texels in the buffer
    auto upload = device->createBuffer(RenderBufferDesc::UploadBuffer(Row * H * 4));
    uint32_t* texels = static_cast<uint32_t*>(upload->map());
    ASSERT_NE(texels, nullptr);
    // The top byte holds the column and the low byte the position in the buffer, so texel (3, 2)
    // is at 2 * 16 + 3 = 35 and holds 0x03000023. Padding texels carry columns 8 to 15, so reading
    // them by mistake shows.
    for (uint32_t i = 0; i < Row * H; i++)
        texels[i] = 0x01000000u * (i % Row) + i;
    upload->unmap();
    auto first = device->createTexture(RenderTextureDesc::Texture2D(W, H, 1, RenderFormat::R8G8B8A8_UINT));
    auto second = device->createTexture(RenderTextureDesc::Texture2D(W, H, 1, RenderFormat::R8G8B8A8_UINT));
    auto readback = device->createBuffer(RenderBufferDesc::ReadbackBuffer(W * H * 4));

    auto queue = device->createCommandQueue(RenderCommandListType::DIRECT);
    auto list = queue->createCommandList();
    auto fence = device->createCommandFence();
    list->begin();
    RenderTextureBarrier barriers[2] = {{first.get(), RenderTextureLayout::COPY_DEST},
                                        {second.get(), RenderTextureLayout::COPY_DEST}};
    list->barriers(RenderBarrierStage::COPY, nullptr, 0, barriers, 2);
    // Each row copies 8 texels and then skips the other 8 of the 16 in the buffer.
    list->copyTextureRegion(
        RenderTextureCopyLocation::OfSubresource(first.get()),
        RenderTextureCopyLocation::OfPlacedFootprint(upload.get(), RenderFormat::R8G8B8A8_UINT, W, H, 1, Row));
    // The array is reused with a count of 1, so only the first texture changes layout; the second
    // stays ready to be written.
    barriers[0].layout = RenderTextureLayout::COPY_SOURCE;
    list->barriers(RenderBarrierStage::COPY, nullptr, 0, barriers, 1);
    list->copyTexture(second.get(), first.get());
    RenderTextureBarrier toSource{second.get(), RenderTextureLayout::COPY_SOURCE};
    list->barriers(RenderBarrierStage::COPY, nullptr, 0, &toSource, 1);
    VkBufferImageCopy region = {};
    region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    region.imageExtent = {W, H, 1};
    vkCmdCopyImageToBuffer(static_cast<VulkanCommandList*>(list.get())->vk,
                           static_cast<VulkanTexture*>(second.get())->vk, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                           static_cast<VulkanBuffer*>(readback.get())->vk, 1, &region);
    list->end();
    queue->executeCommandList(list.get(), fence.get());
    queue->waitForCommandFence(fence.get());

    const uint32_t* out = static_cast<const uint32_t*>(readback->map());
    ASSERT_NE(out, nullptr);
    for (uint32_t y = 0; y < H; y++) {
        for (uint32_t x = 0; x < W; x++) {
            // The output index steps by W because the readback is packed, while the expected value
            // steps by Row because the pattern was numbered over padded rows. Texel (3, 2) is read
            // at 2 * 8 + 3 = 19 and must hold 0x03000023.
            ASSERT_EQ(out[y * W + x], 0x01000000u * x + (y * Row + x)) << x << "," << y;
        }
    }
    readback->unmap();
}

} // namespace
} // namespace ruzid
