/*
 * Turns a set of color and depth attachments into a Vulkan render pass and a framebuffer tied to
 * it. The constructor fills the attachment descriptions and the image views side by side, colors
 * first and depth last, because Vulkan pairs them by index. The render pass is created first,
 * since the framebuffer creation takes its handle. A failed creation is reported and leaves a null
 * handle, which the destructor then skips.
 */
#include "ruzid/vulkan/vulkan_backend.h"
#include "ruzid/vulkan/vulkan_mapping.h"

namespace ruzid {

VulkanFramebuffer::VulkanFramebuffer(VulkanDevice* owner, const RenderFramebufferDesc& desc)
    : device(owner), depthAttachmentReadOnly(desc.depthAttachmentReadOnly) {
    std::vector<VkImageView> views;
    std::vector<VkAttachmentDescription> attachments;
    std::vector<VkAttachmentReference> colorReferences;
    for (uint32_t i = 0; i < desc.colorAttachmentsCount; i++) {
        // The view array as a whole may be null, and so may single entries; either way the texture
        // at the same index in colorAttachments is used with its default view.
        const VulkanTextureView* view = desc.colorAttachmentViews != nullptr
                                            ? static_cast<const VulkanTextureView*>(desc.colorAttachmentViews[i])
                                            : nullptr;
        const VulkanTexture* texture =
            view != nullptr ? view->texture : static_cast<const VulkanTexture*>(desc.colorAttachments[i]);
        // The render pass format has to equal the format of the bound view, which can differ from
        // that of the image, so the view's format wins.
        const VkFormat format = view != nullptr ? toVk(view->desc.format) : texture->imageFormat;
        colorAttachments.push_back(texture);
        views.push_back(view != nullptr ? view->vk : texture->imageView);
        if (i == 0) {
            width = texture->desc.width;
            height = texture->desc.height;
        }
        // The index is read before the push below, so it names the slot that this attachment is
        // about to take.
        colorReferences.push_back(
            {static_cast<uint32_t>(attachments.size()), VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL});
        VkAttachmentDescription a = {};
        a.format = format;
        a.samples = toVkSampleCount(texture->desc.multisampling.sampleCount);
        a.loadOp = VK_ATTACHMENT_LOAD_OP_LOAD;
        a.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
        a.stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
        a.stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
        // Equal initial and final layouts mean that the pass makes no transition, so the image
        // must already be in this layout when the pass begins. LOAD and STORE keep its contents
        // across passes.
        a.initialLayout = a.finalLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
        attachments.push_back(a);
    }
    VkAttachmentReference depthReference = {};
    const bool hasDepth = desc.depthAttachmentView != nullptr || desc.depthAttachment != nullptr;
    if (hasDepth) {
        const VulkanTextureView* view = static_cast<const VulkanTextureView*>(desc.depthAttachmentView);
        depthAttachment = view != nullptr ? view->texture : static_cast<const VulkanTexture*>(desc.depthAttachment);
        RenderTextureViewDesc viewDesc;
        VkImageView imageView = VK_NULL_HANDLE;
        if (view != nullptr) {
            viewDesc = view->desc;
            imageView = view->vk;
        } else {
            viewDesc.format = depthAttachment->desc.format;
            const uint32_t dimension = static_cast<uint32_t>(depthAttachment->desc.dimension);
            // Dimension numbers up to 3 carry over to the view enum unchanged; a larger one
            // becomes 0.
            viewDesc.dimension = static_cast<RenderTextureViewDimension>(dimension <= 3 ? dimension : 0);
            imageView = depthAttachment->imageView;
        }
        // For this format a new view replaces the handle chosen above, even one passed in by the
        // caller. The framebuffer owns it, as the handle must outlive the Vulkan framebuffer.
        if (viewDesc.format == RenderFormat::D32_FLOAT_S8_UINT) {
            ownedDepthView = std::make_unique<VulkanTextureView>(depthAttachment, viewDesc);
            imageView = ownedDepthView->vk;
        }
        // Depth sets the size only when there is no color attachment; otherwise color attachment 0
        // has already set it.
        if (desc.colorAttachmentsCount == 0) {
            width = depthAttachment->desc.width;
            height = depthAttachment->desc.height;
        }
        const VkImageLayout layout = depthAttachmentReadOnly ? VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL
                                                             : VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
        // STORE counts as a write in Vulkan even when the contents do not change. The NONE
        // operations avoid that for read-only depth, but they need device support, so LOAD and
        // STORE remain the fallback.
        const bool none = depthAttachmentReadOnly && device->loadStoreOpNone;
        depthReference = {static_cast<uint32_t>(attachments.size()), layout};
        VkAttachmentDescription a = {};
        a.format = toVk(viewDesc.format);
        a.samples = toVkSampleCount(depthAttachment->desc.multisampling.sampleCount);
        a.loadOp = a.stencilLoadOp = none ? VK_ATTACHMENT_LOAD_OP_NONE_EXT : VK_ATTACHMENT_LOAD_OP_LOAD;
        a.storeOp = a.stencilStoreOp = none ? VK_ATTACHMENT_STORE_OP_NONE : VK_ATTACHMENT_STORE_OP_STORE;
        a.initialLayout = a.finalLayout = layout;
        attachments.push_back(a);
        views.push_back(imageView);
    }
    VkSubpassDescription subpass = {};
    subpass.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
    subpass.colorAttachmentCount = static_cast<uint32_t>(colorReferences.size());
    subpass.pColorAttachments = colorReferences.empty() ? nullptr : colorReferences.data();
    subpass.pDepthStencilAttachment = hasDepth ? &depthReference : nullptr;
    VkRenderPassCreateInfo passInfo = {};
    passInfo.sType = VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO;
    passInfo.attachmentCount = static_cast<uint32_t>(attachments.size());
    passInfo.pAttachments = attachments.data();
    passInfo.subpassCount = 1;
    passInfo.pSubpasses = &subpass;
    VkResult result = vkCreateRenderPass(device->vk, &passInfo, nullptr, &renderPass);
    if (result != VK_SUCCESS) {
        reportVulkanFailure("vkCreateRenderPass", result);
        renderPass = VK_NULL_HANDLE;
        return;
    }
    VkFramebufferCreateInfo info = {};
    info.sType = VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO;
    info.renderPass = renderPass;
    info.attachmentCount = static_cast<uint32_t>(views.size());
    info.pAttachments = views.data();
    info.width = width;
    info.height = height;
    info.layers = 1;
    result = vkCreateFramebuffer(device->vk, &info, nullptr, &vk);
    if (result != VK_SUCCESS) {
        reportVulkanFailure("vkCreateFramebuffer", result);
        vk = VK_NULL_HANDLE;
    }
}

// Destruction runs from user to used: the framebuffer refers to the owned depth view, so the view
// goes last.
VulkanFramebuffer::~VulkanFramebuffer() {
    if (vk != VK_NULL_HANDLE) {
        vkDestroyFramebuffer(device->vk, vk, nullptr);
    }
    if (renderPass != VK_NULL_HANDLE) {
        vkDestroyRenderPass(device->vk, renderPass, nullptr);
    }
    ownedDepthView.reset();
}

uint32_t VulkanFramebuffer::getWidth() const { return width; }

uint32_t VulkanFramebuffer::getHeight() const { return height; }

} // namespace ruzid
