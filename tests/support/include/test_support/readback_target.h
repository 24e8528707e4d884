// A colour target on a test's Vulkan device that a draw step renders into and that
// is read back after every frame: each frame clears it to opaque black, runs the
// step with the command list and framebuffer, copies the image out and waits.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "ruzid/vulkan/vulkan_backend.h"

namespace test_support {

class ReadbackTarget {
public:
    ReadbackTarget(ruzid::RenderDevice* device, uint32_t width, uint32_t height, ruzid::RenderFormat format)
        : width_(width), height_(height) {
        using namespace ruzid;
        target_ = device->createTexture(
            RenderTextureDesc::Texture2D(width, height, 1, format, RenderTextureFlag::RENDER_TARGET));
        const RenderTexture* attachments[] = {target_.get()};
        RenderFramebufferDesc framebuffer_desc;
        framebuffer_desc.colorAttachments = attachments;
        framebuffer_desc.colorAttachmentsCount = 1;
        framebuffer_ = device->createFramebuffer(framebuffer_desc);
        readback_ = device->createBuffer(RenderBufferDesc::ReadbackBuffer(uint64_t{width} * height * 4));
        queue_ = device->createCommandQueue(RenderCommandListType::DIRECT);
        list_ = queue_->createCommandList();
        fence_ = device->createCommandFence();
    }

    // One frame; the target's bytes afterwards, four per pixel, row by row.
    template <typename Draw> std::vector<uint8_t> frame(Draw draw) {
        using namespace ruzid;
        list_->begin();
        const RenderTextureBarrier to_color{target_.get(), RenderTextureLayout::COLOR_WRITE};
        list_->barriers(RenderBarrierStage::GRAPHICS, nullptr, 0, &to_color, 1);
        list_->setFramebuffer(framebuffer_.get());
        list_->clearColor(0, {0.0f, 0.0f, 0.0f, 1.0f});
        draw(list_.get(), framebuffer_.get());
        const RenderTextureBarrier to_copy{target_.get(), RenderTextureLayout::COPY_SOURCE};
        list_->barriers(RenderBarrierStage::COPY, nullptr, 0, &to_copy, 1);
        VkBufferImageCopy region = {};
        region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
        region.imageExtent = {width_, height_, 1};
        vkCmdCopyImageToBuffer(static_cast<VulkanCommandList*>(list_.get())->vk,
                               static_cast<VulkanTexture*>(target_.get())->vk, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                               static_cast<VulkanBuffer*>(readback_.get())->vk, 1, &region);
        list_->end();
        queue_->executeCommandList(list_.get(), fence_.get());
        queue_->waitForCommandFence(fence_.get());
        const auto* bytes = static_cast<const uint8_t*>(readback_->map());
        std::vector<uint8_t> pixels(bytes, bytes + size_t{width_} * height_ * 4);
        readback_->unmap();
        return pixels;
    }

private:
    uint32_t width_;
    uint32_t height_;
    std::unique_ptr<ruzid::RenderTexture> target_;
    std::unique_ptr<ruzid::RenderFramebuffer> framebuffer_;
    std::unique_ptr<ruzid::RenderBuffer> readback_;
    std::unique_ptr<ruzid::RenderCommandQueue> queue_;
    std::unique_ptr<ruzid::RenderCommandList> list_;
    std::unique_ptr<ruzid::RenderCommandFence> fence_;
};

} // namespace test_support
