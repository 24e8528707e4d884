// The debug window's draw hook on the software Vulkan device: an open window with
// one line of text lights pixels of an R8G8B8A8 target (a format other than the
// swap chain's usual one); a closed window draws nothing.
#include <cstdint>

#include "test_support/debug_window.h"
#include "test_support/shared_vulkan_device.h"
#include "zorv/debug_ui/backend.h"
#include "zorv/debug_ui/debug_ui.h"

namespace {

using namespace ruzid;
namespace dbg = zorv::debug_ui;

constexpr uint32_t size = 256;

class DebugWindowDrawTest : public test_support::SharedVulkanDevice {
protected:
    // Draws the window's last frame into a target cleared to black; the count of
    // pixels that are no longer black.
    int lit_pixels() {
        auto target = device->createTexture(RenderTextureDesc::Texture2D(size, size, 1, RenderFormat::R8G8B8A8_UNORM,
                                                                         RenderTextureFlag::RENDER_TARGET));
        const RenderTexture* attachments[] = {target.get()};
        RenderFramebufferDesc framebuffer_desc;
        framebuffer_desc.colorAttachments = attachments;
        framebuffer_desc.colorAttachmentsCount = 1;
        auto framebuffer = device->createFramebuffer(framebuffer_desc);
        auto readback = device->createBuffer(RenderBufferDesc::ReadbackBuffer(size * size * 4));
        auto queue = device->createCommandQueue(RenderCommandListType::DIRECT);
        auto list = queue->createCommandList();
        auto fence = device->createCommandFence();

        list->begin();
        const RenderTextureBarrier to_color{target.get(), RenderTextureLayout::COLOR_WRITE};
        list->barriers(RenderBarrierStage::GRAPHICS, nullptr, 0, &to_color, 1);
        list->setFramebuffer(framebuffer.get());
        list->clearColor(0, {0.0f, 0.0f, 0.0f, 1.0f});
        dbg::backend::ve64_draw_hook(list.get(), framebuffer.get());
        const RenderTextureBarrier to_copy{target.get(), RenderTextureLayout::COPY_SOURCE};
        list->barriers(RenderBarrierStage::COPY, nullptr, 0, &to_copy, 1);
        VkBufferImageCopy region = {};
        region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
        region.imageExtent = {size, size, 1};
        vkCmdCopyImageToBuffer(static_cast<VulkanCommandList*>(list.get())->vk,
                               static_cast<VulkanTexture*>(target.get())->vk, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                               static_cast<VulkanBuffer*>(readback.get())->vk, 1, &region);
        list->end();
        queue->executeCommandList(list.get(), fence.get());
        queue->waitForCommandFence(fence.get());

        const auto* pixels = static_cast<const uint8_t*>(readback->map());
        int lit = 0;
        for (uint32_t i = 0; i < size * size; i++) {
            const uint8_t* p = pixels + i * 4;
            lit += (p[0] | p[1] | p[2]) != 0 ? 1 : 0;
        }
        readback->unmap();
        return lit;
    }
};

TEST_F(DebugWindowDrawTest, AnOpenWindowDrawsAndAClosedOneDoesNot) {
    test_support::HeadlessDebugWindow window(renderInterface, device, size, size);

    EXPECT_EQ(lit_pixels(), 0) << "closed";

    test_support::HeadlessDebugWindow::open_frame();
    dbg::text("Quillmoor");
    dbg::ui_frame_end();
    const int lit = lit_pixels();
    EXPECT_GT(lit, 100) << "the window and its text";
    EXPECT_LT(lit, static_cast<int>(size * size)) << "the window leaves part of the target untouched";

    test_support::HeadlessDebugWindow::key_down(SDL_SCANCODE_F9);
    dbg::ui_frame_begin();
    EXPECT_FALSE(dbg::is_open());
    EXPECT_EQ(lit_pixels(), 0) << "closed again";
}

} // namespace
