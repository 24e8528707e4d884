/*
 * Draws and clears small offscreen images on a live device and compares the pixels on the CPU. The
 * triangle case builds the whole path by hand, from target and pipeline through the command list
 * to a copy into a readback buffer. The clear case leaves that path to ReadbackTarget and passes
 * in just the clear call as a callback. Both rely on R8G8B8A8 storing red in the first byte and
 * alpha in the last.
 */
#include <vector>

#include <gtest/gtest.h>

#include "ruzid/vulkan/vulkan_backend.h"
#include "test_support/readback_target.h"
#include "test_support/shared_vulkan_device.h"
#include "triangle_frag_spv.h"
#include "triangle_vert_spv.h"

namespace ruzid {

using test_support::SharedVulkanDevice;
namespace {

// Adds nothing to the shared fixture; it only gives these cases their own suite name.
class VulkanDrawTest : public SharedVulkanDevice {
protected:
};

} // namespace
} // namespace ruzid

namespace ruzid {
namespace {

TEST_F(VulkanDrawTest, TriangleCentreAndBackground) {
    constexpr uint32_t Size = 32;
    auto target = device->createTexture(
        RenderTextureDesc::Texture2D(Size, Size, 1, RenderFormat::R8G8B8A8_UNORM, RenderTextureFlag::RENDER_TARGET));
    const RenderTexture* attachments[] = {target.get()};
    RenderFramebufferDesc fbDesc;
    fbDesc.colorAttachments = attachments;
    fbDesc.colorAttachmentsCount = 1;
    auto framebuffer = device->createFramebuffer(fbDesc);

    RenderPipelineLayoutBuilder layoutBuilder;
    layoutBuilder.begin();
    // The 16 bytes are the four floats of the color pushed before the draw, visible to the pixel
    // stage only.
    layoutBuilder.addPushConstant(0, 0, 16, RenderShaderStageFlag::PIXEL);
    layoutBuilder.end();
    auto layout = layoutBuilder.create(device);
    auto vs = device->createShader(triangle_vert_spv, sizeof(triangle_vert_spv), "main", RenderShaderFormat::SPIRV);
    auto ps = device->createShader(triangle_frag_spv, sizeof(triangle_frag_spv), "main", RenderShaderFormat::SPIRV);
    RenderGraphicsPipelineDesc desc;
    desc.pipelineLayout = layout.get();
    desc.vertexShader = vs.get();
    desc.pixelShader = ps.get();
    // Has to equal the target's format: Vulkan lets a pipeline draw only inside a render pass
    // compatible with the one it was created for.
    desc.renderTargetFormat[0] = RenderFormat::R8G8B8A8_UNORM;
    desc.renderTargetCount = 1;
    auto pipeline = device->createGraphicsPipeline(desc);
    ASSERT_NE(static_cast<VulkanPipeline*>(pipeline.get())->vk, VK_NULL_HANDLE);
    EXPECT_NE(static_cast<VulkanGraphicsPipeline*>(pipeline.get())->renderPass, VK_NULL_HANDLE);

    auto readback = device->createBuffer(RenderBufferDesc::ReadbackBuffer(Size * Size * 4));
    auto queue = device->createCommandQueue(RenderCommandListType::DIRECT);
    auto list = queue->createCommandList();
    auto* vlist = static_cast<VulkanCommandList*>(list.get());
    auto fence = device->createCommandFence();
    list->begin();
    // The new texture has no usable layout yet, so it must be moved to COLOR_WRITE before the
    // clear and the draws.
    RenderTextureBarrier toColor{target.get(), RenderTextureLayout::COLOR_WRITE};
    list->barriers(RenderBarrierStage::GRAPHICS, nullptr, 0, &toColor, 1);
    list->setFramebuffer(framebuffer.get());
    const RenderViewport viewport{0, 0, float(Size), float(Size), 0, 1};
    const RenderRect scissor{0, 0, int32_t(Size), int32_t(Size)};
    list->setViewports(&viewport, 1);
    list->setScissors(&scissor, 1);
    list->clearColor(0, {0.0f, 0.0f, 0.0f, 1.0f});
    list->setPipeline(pipeline.get());
    list->setGraphicsPipelineLayout(layout.get());
    const float green[4] = {0.0f, 1.0f, 0.0f, 1.0f};
    list->setGraphicsPushConstants(0, green);
    list->drawInstanced(3, 1, 0, 0);
    // Read once a draw has been recorded, so it holds the pass that the second draw must continue.
    const VkRenderPass pass = vlist->activeRenderPass;
    list->drawInstanced(3, 1, 0, 0); // a second draw stays in the same pass
    EXPECT_EQ(vlist->activeRenderPass, pass);
    RenderTextureBarrier toCopy{target.get(), RenderTextureLayout::COPY_SOURCE};
    // Besides changing the layout, this has to close the active render pass. The copy below is a
    // raw Vulkan call that is forbidden inside a pass, and it bypasses the list object, which
    // therefore cannot end the pass for it.
    list->barriers(RenderBarrierStage::COPY, nullptr, 0, &toCopy, 1);
    // Row length and image height stay zero, which means tightly packed rows: pixel (x, y) is word
    // y * 32 + x of the buffer.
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
    // Word 16 * 32 + 16 = 528. Read as a little-endian word, the bytes 00 FF 00 FF become
    // 0xFF00FF00, with alpha at the top.
    EXPECT_EQ(pixels[(Size / 2) * Size + Size / 2], 0xFF00FF00u); // green centre
    EXPECT_EQ(pixels[0], 0xFF000000u);                            // black corner
    EXPECT_EQ(pixels[Size * Size - 1], 0xFF000000u);
    readback->unmap();
}

// Clear rectangles reaching past the framebuffer are cut to it: the part inside is
// cleared, nothing else is, and the validation layer sees no rectangle outside the
// render area (a software driver would write past the image there).
TEST_F(VulkanDrawTest, ClearRectanglesAreCutToTheFramebuffer) {
    constexpr uint32_t Size = 32;
    test_support::ReadbackTarget target(device, Size, Size, RenderFormat::R8G8B8A8_UNORM);
    // Pairs the rectangles passed to the clear with their intersection with the 32 x 32 target,
    // worked out by hand. For example, {-8, -4, 4, 8} keeps only {0, 0, 4, 8}. Right and bottom
    // are exclusive.
    const struct {
        const char* name;
        std::vector<RenderRect> rects;
        RenderRect red; // what ends up red; empty when nothing does
    } cases[] = {
        {"past the lower right corner", {{16, 16, 48, 48}}, {16, 16, 32, 32}},
        {"left of and above the origin", {{-8, -4, 4, 8}}, {0, 0, 4, 8}},
        {"wholly outside", {{40, 0, 60, 8}}, {0, 0, 0, 0}},
        {"one inside, one outside", {{2, 2, 6, 6}, {32, 32, 40, 40}}, {2, 2, 6, 6}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Pixels outside the red area are expected to be opaque black, so each frame has to start
        // from that state; red left over from an earlier case would count as wrong.
        const std::vector<uint8_t> bytes = target.frame([&](RenderCommandList* list, RenderFramebuffer*) {
            list->clearColor(0, {1.0f, 0.0f, 0.0f, 1.0f}, c.rects.data(), uint32_t(c.rects.size()));
        });
        // Counting gives one failure per case instead of up to 1024 separate ones.
        size_t wrong = 0;
        for (int32_t y = 0; y < int32_t(Size); y++) {
            for (int32_t x = 0; x < int32_t(Size); x++) {
                // For the empty rectangle {0, 0, 0, 0} the test x < 0 never holds, so no pixel is
                // expected to be red.
                const bool red = x >= c.red.left && x < c.red.right && y >= c.red.top && y < c.red.bottom;
                const uint8_t* pixel = &bytes[4 * size_t(y * Size + x)];
                // The whole chain of comparisons is the condition of the ?:, so a pixel adds 1 at
                // most, however many of its channels differ.
                wrong += pixel[0] != (red ? 0xFF : 0x00) || pixel[1] != 0 || pixel[2] != 0 || pixel[3] != 0xFF ? 1 : 0;
            }
        }
        EXPECT_EQ(wrong, 0u);
    }
}

} // namespace
} // namespace ruzid
