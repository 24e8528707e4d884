/*
 * Records GPU work into one Vulkan command buffer per list, between begin() and end(). Render
 * passes open lazily: setFramebuffer only remembers the target, the first draw or clear starts its
 * pass, and copies, resolves, dispatches, barriers, a framebuffer change and end() close it,
 * because Vulkan does not allow transfers and dispatches inside one. Pipeline layouts are also
 * only remembered, one per pipeline kind, and must be set before push constants or descriptor sets
 * of that kind. barriers() updates the layout and stages stored in each resource, and the texture
 * copies later read that stored layout.
 */
#include <algorithm>
#include <cassert>
#include <cstdio>

#include "ruzid/vulkan/vulkan_backend.h"
#include "ruzid/vulkan/vulkan_mapping.h"

namespace ruzid {

namespace {

// A reference without a buffer gives address 0 and its offset is ignored, instead of being
// dereferenced. Otherwise the offset counts bytes: a buffer at 0x1000 with offset 0x40 gives
// 0x1040.
uint64_t deviceAddress(const RenderBufferReference& reference) {
    return reference.ref != nullptr ? reference.ref->getDeviceAddress() + reference.offset : 0;
}

// Picks the aspects from the texture's flags first and its format second, so a D32_FLOAT_S8_UINT
// texture without the DEPTH_TARGET flag still counts as colour. A combined format names both
// aspects, because a layout change normally has to cover depth and stencil together.
VkImageAspectFlags barrierAspect(const VulkanTexture* texture) {
    if (texture->desc.flags & RenderTextureFlag::DEPTH_TARGET) {
        return texture->desc.format == RenderFormat::D32_FLOAT_S8_UINT
                   ? (VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT)
                   : VK_IMAGE_ASPECT_DEPTH_BIT;
    }
    return VK_IMAGE_ASPECT_COLOR_BIT;
}

} // namespace

// Maps a pipeline kind to the bind point and to the shader stages its push constants may reach.
// setPipeline tests the result for nullopt, while pushConstants and bindDescriptorSet dereference
// it unchecked, so those two may only be given COMPUTE, GRAPHICS or RAYTRACING.
std::optional<VulkanPipelineBinding> vulkanPipelineBinding(VulkanPipeline::Type type) {
    constexpr VkShaderStageFlags raytracingStages =
        VK_SHADER_STAGE_RAYGEN_BIT_KHR | VK_SHADER_STAGE_ANY_HIT_BIT_KHR | VK_SHADER_STAGE_CLOSEST_HIT_BIT_KHR |
        VK_SHADER_STAGE_MISS_BIT_KHR | VK_SHADER_STAGE_INTERSECTION_BIT_KHR | VK_SHADER_STAGE_CALLABLE_BIT_KHR;
    switch (type) {
    case VulkanPipeline::Type::COMPUTE:
        return VulkanPipelineBinding{VK_PIPELINE_BIND_POINT_COMPUTE, VK_SHADER_STAGE_COMPUTE_BIT};
    case VulkanPipeline::Type::GRAPHICS:
        return VulkanPipelineBinding{VK_PIPELINE_BIND_POINT_GRAPHICS, VK_SHADER_STAGE_ALL_GRAPHICS};
    case VulkanPipeline::Type::RAYTRACING:
        return VulkanPipelineBinding{VK_PIPELINE_BIND_POINT_RAY_TRACING_KHR, raytracingStages};
    case VulkanPipeline::Type::UNKNOWN:
        return std::nullopt;
    }
    // Reached for a value that no case names, such as an integer cast to the enum, and treated
    // like UNKNOWN.
    return std::nullopt;
}

// Creates a private pool and one primary command buffer from it. Nothing is thrown on failure: the
// error is reported and the handle is set to null, so a caller that wants to know has to look at
// the handles. The queue pointer is kept, not owned, and must outlive the list because the
// destructor reaches the device through it.
VulkanCommandList::VulkanCommandList(VulkanCommandQueue* queue) : commandQueue(queue) {
    VulkanDevice* device = commandQueue->device;
    VkCommandPoolCreateInfo poolInfo = {};
    poolInfo.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO;
    // Without this flag a single command buffer of the pool may not be reset, and begin() resets
    // the buffer on each recording.
    poolInfo.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
    // Command buffers of this pool can only be submitted to queues of this family, so the list
    // belongs to the kind of queue it was created for.
    poolInfo.queueFamilyIndex = device->queueFamilyIndex(commandQueue->type);
    VkResult result = vkCreateCommandPool(device->vk, &poolInfo, nullptr, &commandPool);
    if (result != VK_SUCCESS) {
        reportVulkanFailure("vkCreateCommandPool", result);
        // Nulled so that the destructor skips the pool. The return is needed as well, since the
        // allocation below must name a valid pool.
        commandPool = VK_NULL_HANDLE;
        return;
    }
    VkCommandBufferAllocateInfo allocateInfo = {};
    allocateInfo.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
    allocateInfo.commandPool = commandPool;
    allocateInfo.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    allocateInfo.commandBufferCount = 1;
    result = vkAllocateCommandBuffers(device->vk, &allocateInfo, &vk);
    if (result != VK_SUCCESS) {
        reportVulkanFailure("vkAllocateCommandBuffers", result);
        vk = VK_NULL_HANDLE;
    }
}

// The GPU must have finished with the command buffer before this runs, as Vulkan forbids freeing
// one that is still pending.
VulkanCommandList::~VulkanCommandList() {
    VkDevice device = commandQueue->device->vk;
    // The buffer goes before the pool, because freeing it names the pool it came from. Both tests
    // cover a constructor that stopped halfway.
    if (vk != VK_NULL_HANDLE) {
        vkFreeCommandBuffers(device, commandPool, 1, &vk);
    }
    if (commandPool != VK_NULL_HANDLE) {
        vkDestroyCommandPool(device, commandPool, nullptr);
    }
}

// Starts a new recording and drops whatever was recorded before. The previous submission must have
// completed on the GPU, since a pending command buffer may not be reset. An error is reported but
// not returned to the caller.
void VulkanCommandList::begin() {
    vkResetCommandBuffer(vk, 0);
    VkCommandBufferBeginInfo info = {};
    info.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
    // A recording is good for one submission only; to run the same work again, call begin() and
    // record it anew.
    info.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    const VkResult result = vkBeginCommandBuffer(vk, &info);
    if (result != VK_SUCCESS) {
        reportVulkanFailure("vkBeginCommandBuffer", result);
    }
}

// Finishes the recording. On success the remembered framebuffer and layouts are forgotten, so the
// next recording has to set them again before it draws, clears, pushes constants or binds sets.
void VulkanCommandList::end() {
    // Vulkan does not allow a command buffer to end inside a render pass, and the last draw or
    // clear may have left one open.
    endActiveRenderPass();
    const VkResult result = vkEndCommandBuffer(vk);
    if (result != VK_SUCCESS) {
        reportVulkanFailure("vkEndCommandBuffer", result);
        return;
    }
    targetFramebuffer = nullptr;
    computePipelineLayout = nullptr;
    graphicsPipelineLayout = nullptr;
    raytracingPipelineLayout = nullptr;
}

// Guard for the ray tracing calls that record commands. It prints the operation's name and returns
// false when the device lacks the capability; the caller then returns without recording, so the
// list stays usable for other work.
bool VulkanCommandList::raytracingSupported(const char* operation) const {
    if (commandQueue->device->capabilities.raytracing) {
        return true;
    }
    std::fprintf(stderr, "%s needs a device with ray tracing; nothing was recorded.\n", operation);
    return false;
}

// Records one vkCmdPipelineBarrier for all the given resources. The caller names only the new
// stages and layouts; the old ones come from what the previous barrier stored in the resource.
// That storing happens at recording time, not on the GPU, so lists that touch the same texture
// have to be submitted in the order they were recorded.
void VulkanCommandList::barriers(RenderBarrierStages stages, const RenderBufferBarrier* bufferBarriers,
                                 uint32_t bufferBarriersCount, const RenderTextureBarrier* textureBarriers,
                                 uint32_t textureBarriersCount) {
    // Returning here also leaves an open render pass alone, so an empty call does not split a
    // series of draws.
    if (bufferBarriersCount == 0 && textureBarriersCount == 0) {
        return;
    }
    endActiveRenderPass();
    const RenderDeviceCapabilities& caps = commandQueue->device->capabilities;
    // The capabilities take part in the translation because Vulkan rejects stage bits of features
    // the device has not enabled, such as geometry shaders.
    auto mask = [&](RenderBarrierStages bits) {
        return toVkPipelineStages(bits, caps.geometryShader, caps.raytracing);
    };
    // Kept per thread so that their memory is reused from call to call. They still hold the
    // previous call's entries and must be cleared first. Vulkan reads the arrays while recording,
    // so nothing refers to them afterwards.
    thread_local std::vector<VkBufferMemoryBarrier> bufferVector;
    thread_local std::vector<VkImageMemoryBarrier> imageVector;
    bufferVector.clear();
    imageVector.clear();
    // Top of pipe waits for nothing by itself, but it keeps the mask nonzero when the resources
    // have no earlier stages. The loops then add the stages each resource was last prepared for.
    VkPipelineStageFlags srcStages = VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT;
    // Bottom of pipe keeps this mask nonzero too, even if the requested stages translate to
    // nothing on this device.
    const VkPipelineStageFlags dstStages = mask(stages) | VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT;
    // The resources store stages but not access types, so each barrier makes all earlier writes
    // available and visible to all later reads and writes.
    constexpr VkAccessFlags allAccess = VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT;
    for (uint32_t i = 0; i < bufferBarriersCount; i++) {
        VulkanBuffer* buffer = static_cast<VulkanBuffer*>(bufferBarriers[i].buffer);
        VkBufferMemoryBarrier barrier = {};
        barrier.sType = VK_STRUCTURE_TYPE_BUFFER_MEMORY_BARRIER;
        barrier.srcAccessMask = allAccess;
        barrier.dstAccessMask = allAccess;
        // Ignored on both sides means that no queue family ownership moves; the barrier orders
        // access only.
        barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
        barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
        barrier.buffer = buffer->vk;
        barrier.offset = 0;
        barrier.size = buffer->desc.size;
        bufferVector.push_back(barrier);
        // The stages gather in one mask for the whole call. If one buffer was last prepared for
        // compute and another for copying, the single barrier waits for both kinds of work.
        srcStages |= mask(buffer->barrierStages);
        // Must come after the line above, which still needs the old stages. From here on, the new
        // stages are what the next barrier waits for.
        buffer->barrierStages = stages;
    }
    for (uint32_t i = 0; i < textureBarriersCount; i++) {
        VulkanTexture* texture = static_cast<VulkanTexture*>(textureBarriers[i].texture);
        VkImageMemoryBarrier barrier = {};
        barrier.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER;
        barrier.srcAccessMask = allAccess;
        barrier.dstAccessMask = allAccess;
        // The old layout is the tracked one, so it must match the image's real layout. If a first
        // call moves a texture to layout A and a second to layout B, the second barrier goes from
        // A to B without the caller naming A.
        barrier.oldLayout = toVk(texture->textureLayout);
        barrier.newLayout = toVk(textureBarriers[i].layout);
        barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
        barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
        barrier.image = texture->vk;
        // Covers each mip level and array layer, because the texture stores a single layout for
        // the whole image. A partial transition would leave that one value wrong for the rest.
        barrier.subresourceRange = {barrierAspect(texture), 0, texture->desc.mipLevels, 0, texture->desc.arraySize};
        imageVector.push_back(barrier);
        srcStages |= mask(texture->barrierStages);
        // Stored after the barrier has read the old values. The copy and resolve methods pass this
        // layout to Vulkan, so the barrier for a copy has to be recorded before the copy.
        texture->textureLayout = textureBarriers[i].layout;
        texture->barrierStages = stages;
    }
    if (srcStages == 0) {
        srcStages = VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT; // first use: nothing to wait for
    }
    vkCmdPipelineBarrier(vk, srcStages,
                         dstStages != 0 ? dstStages : VkPipelineStageFlags(VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT), 0, 0,
                         nullptr, static_cast<uint32_t>(bufferVector.size()), bufferVector.data(),
                         static_cast<uint32_t>(imageVector.size()), imageVector.data());
}

void VulkanCommandList::dispatch(uint32_t x, uint32_t y, uint32_t z) {
    // Dispatches are not allowed inside a render pass.
    endActiveRenderPass();
    vkCmdDispatch(vk, x, y, z);
}

// Starts rays from the shader binding table. Its base address and the group information are turned
// into four regions: ray generation, miss, hit and callable. The ray tracing pipeline, its sets
// and its constants must have been set before.
void VulkanCommandList::traceRays(uint32_t width, uint32_t height, uint32_t depth,
                                  RenderBufferReference shaderBindingTable,
                                  const RenderShaderBindingGroupsInfo& shaderBindingGroupsInfo) {
    if (!raytracingSupported("traceRays")) {
        return;
    }
    const VulkanShaderBindingRegions regions =
        shaderBindingRegions(deviceAddress(shaderBindingTable), shaderBindingGroupsInfo);
    vkCmdTraceRaysKHR(vk, &regions.rayGen, &regions.miss, &regions.hitGroup, &regions.callable, width, height, depth);
}

// Opens the render pass of the remembered framebuffer unless one is already open, so consecutive
// draws and clears share a pass. The assert is gone in builds with NDEBUG, hence callers must have
// set a framebuffer beforehand.
void VulkanCommandList::checkActiveRenderPass() {
    if (activeRenderPass != VK_NULL_HANDLE) {
        return;
    }
    assert(targetFramebuffer != nullptr && "draw or clear without a framebuffer");
    VkRenderPassBeginInfo info = {};
    info.sType = VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO;
    info.renderPass = targetFramebuffer->renderPass;
    info.framebuffer = targetFramebuffer->vk;
    // The offset stays at 0, 0 from the zero initialisation, so the pass covers the whole
    // framebuffer. clearRects relies on this when it cuts rectangles to the same size.
    info.renderArea.extent = {targetFramebuffer->width, targetFramebuffer->height};
    // Inline contents mean that the draws are recorded directly in this primary buffer, not in
    // secondary ones.
    vkCmdBeginRenderPass(vk, &info, VK_SUBPASS_CONTENTS_INLINE);
    activeRenderPass = targetFramebuffer->renderPass;
}

// May be called at any time: without an open pass it records nothing. Nulling the handle is what
// makes the next draw or clear begin a new pass.
void VulkanCommandList::endActiveRenderPass() {
    if (activeRenderPass != VK_NULL_HANDLE) {
        vkCmdEndRenderPass(vk);
        activeRenderPass = VK_NULL_HANDLE;
    }
}

// Opens the pass first if needed, as Vulkan accepts draws only inside one. A dispatch or copy
// between two draws therefore closes the pass, and the second draw opens it again on the same
// framebuffer.
void VulkanCommandList::drawInstanced(uint32_t vertexCount, uint32_t instanceCount, uint32_t firstVertex,
                                      uint32_t firstInstance) {
    checkActiveRenderPass();
    vkCmdDraw(vk, vertexCount, instanceCount, firstVertex, firstInstance);
}

// Needs an index buffer bound through setIndexBuffer. The signed vertexOffset is added to each
// index after it is read: index 5 with offset -2 fetches vertex 3.
void VulkanCommandList::drawIndexedInstanced(uint32_t indexCount, uint32_t instanceCount, uint32_t firstIndex,
                                             int32_t vertexOffset, uint32_t firstInstance) {
    checkActiveRenderPass();
    vkCmdDrawIndexed(vk, indexCount, instanceCount, firstIndex, vertexOffset, firstInstance);
}

// Binds to the bind point of the pipeline's own kind, so a compute and a graphics pipeline can be
// bound side by side. A pipeline of kind UNKNOWN records nothing and leaves the earlier binding in
// place.
void VulkanCommandList::setPipeline(const RenderPipeline* pipeline) {
    const VulkanPipeline* p = static_cast<const VulkanPipeline*>(pipeline);
    if (const std::optional<VulkanPipelineBinding> binding = vulkanPipelineBinding(p->type)) {
        vkCmdBindPipeline(vk, binding->bindPoint, p->vk);
    }
}

namespace {
// Shared by the three push constant setters. The offset is relative to the chosen range, and a
// size of 0 stands for the range's full size. For a range at byte 16 of size 32, offset 4 and size
// 8 write bytes 20 to 27.
void pushConstants(VkCommandBuffer vk, const VulkanPipelineLayout* layout, VulkanPipeline::Type kind,
                   uint32_t rangeIndex, const void* data, uint32_t offset, uint32_t size) {
    assert(layout != nullptr && rangeIndex < layout->pushConstantRanges.size());
    const VkPushConstantRange& range = layout->pushConstantRanges[rangeIndex];
    // The range's stages are cut down to those of this pipeline kind. A range declared for compute
    // and vertex stages is pushed to compute alone when it comes from setComputePushConstants.
    vkCmdPushConstants(vk, layout->vk, range.stageFlags & vulkanPipelineBinding(kind)->pushConstantStages,
                       range.offset + offset, size != 0 ? size : range.size, data);
}

// Binds one set at the given index, with no dynamic offsets. The set has its own set layout
// object, so it fits only if its description matches the one the pipeline layout was given for
// this index.
void bindDescriptorSet(VkCommandBuffer vk, const VulkanPipelineLayout* layout, VulkanPipeline::Type kind,
                       RenderDescriptorSet* descriptorSet, uint32_t setIndex) {
    assert(layout != nullptr);
    const VkDescriptorSet set = static_cast<VulkanDescriptorSet*>(descriptorSet)->vk;
    vkCmdBindDescriptorSets(vk, vulkanPipelineBinding(kind)->bindPoint, layout->vk, setIndex, 1, &set, 0, nullptr);
}
} // namespace

// Only remembers the pointer; nothing is recorded or owned. The layout must stay alive while this
// list still uses it, and it needs to be set before the compute constants and sets, which assert
// on null.
void VulkanCommandList::setComputePipelineLayout(const RenderPipelineLayout* pipelineLayout) {
    computePipelineLayout = static_cast<const VulkanPipelineLayout*>(pipelineLayout);
}

void VulkanCommandList::setComputePushConstants(uint32_t rangeIndex, const void* data, uint32_t offset, uint32_t size) {
    pushConstants(vk, computePipelineLayout, VulkanPipeline::Type::COMPUTE, rangeIndex, data, offset, size);
}

void VulkanCommandList::setComputeDescriptorSet(RenderDescriptorSet* descriptorSet, uint32_t setIndex) {
    bindDescriptorSet(vk, computePipelineLayout, VulkanPipeline::Type::COMPUTE, descriptorSet, setIndex);
}

// Held apart from the compute and ray tracing layouts, so changing this one does not disturb what
// the other two kinds use.
void VulkanCommandList::setGraphicsPipelineLayout(const RenderPipelineLayout* pipelineLayout) {
    graphicsPipelineLayout = static_cast<const VulkanPipelineLayout*>(pipelineLayout);
}

void VulkanCommandList::setGraphicsPushConstants(uint32_t rangeIndex, const void* data, uint32_t offset,
                                                 uint32_t size) {
    pushConstants(vk, graphicsPipelineLayout, VulkanPipeline::Type::GRAPHICS, rangeIndex, data, offset, size);
}

void VulkanCommandList::setGraphicsDescriptorSet(RenderDescriptorSet* descriptorSet, uint32_t setIndex) {
    bindDescriptorSet(vk, graphicsPipelineLayout, VulkanPipeline::Type::GRAPHICS, descriptorSet, setIndex);
}

void VulkanCommandList::setGraphicsRootDescriptor(RenderBufferReference, uint32_t) {}

// Remembering the layout records nothing, so it needs no ray tracing of the device.
void VulkanCommandList::setRaytracingPipelineLayout(const RenderPipelineLayout* pipelineLayout) {
    raytracingPipelineLayout = static_cast<const VulkanPipelineLayout*>(pipelineLayout);
}

// The device check comes first, so without ray tracing the layout may still be null here and the
// assert in pushConstants is not reached.
void VulkanCommandList::setRaytracingPushConstants(uint32_t rangeIndex, const void* data, uint32_t offset,
                                                   uint32_t size) {
    if (!raytracingSupported("setRaytracingPushConstants")) {
        return;
    }
    pushConstants(vk, raytracingPipelineLayout, VulkanPipeline::Type::RAYTRACING, rangeIndex, data, offset, size);
}

void VulkanCommandList::setRaytracingDescriptorSet(RenderDescriptorSet* descriptorSet, uint32_t setIndex) {
    if (!raytracingSupported("setRaytracingDescriptorSet")) {
        return;
    }
    bindDescriptorSet(vk, raytracingPipelineLayout, VulkanPipeline::Type::RAYTRACING, descriptorSet, setIndex);
}

// A null view leaves the previously bound index buffer in place. The offset is in bytes from the
// start of the buffer, and the view's format decides the index width.
void VulkanCommandList::setIndexBuffer(const RenderIndexBufferView* view) {
    if (view == nullptr) {
        return;
    }
    const VulkanBuffer* buffer = static_cast<const VulkanBuffer*>(view->buffer.ref);
    vkCmdBindIndexBuffer(vk, buffer != nullptr ? buffer->vk : VK_NULL_HANDLE, view->buffer.offset,
                         toIndexType(view->format));
}

// Binds consecutive slots from startSlot: 3 views from slot 2 fill slots 2, 3 and 4. Null views or
// a count of 0 change nothing.
void VulkanCommandList::setVertexBuffers(uint32_t startSlot, const RenderVertexBufferView* views, uint32_t viewCount,
                                         const RenderInputSlot*) {
    if (views == nullptr || viewCount == 0) {
        return;
    }
    thread_local std::vector<VkBuffer> handles;
    thread_local std::vector<VkDeviceSize> offsets;
    handles.clear();
    offsets.clear();
    const VulkanDevice* device = commandQueue->device;
    for (uint32_t i = 0; i < viewCount; i++) {
        const VulkanBuffer* buffer = static_cast<const VulkanBuffer*>(views[i].buffer.ref);
        VkBuffer handle = VK_NULL_HANDLE;
        if (buffer != nullptr) {
            // Vulkan takes a null vertex buffer only with the null descriptor feature. Without it
            // the device's stand-by buffer fills the slot, if the device has one.
            handle = buffer->vk;
        } else if (!device->nullDescriptorSupported && device->nullBuffer) {
            handle = static_cast<const VulkanBuffer*>(device->nullBuffer.get())->vk;
        }
        // One entry is added per view, also for a view without a buffer. Skipping such a view
        // would shift the later ones into the wrong slots.
        handles.push_back(handle);
        offsets.push_back(views[i].buffer.offset);
    }
    vkCmdBindVertexBuffers(vk, startSlot, viewCount, handles.data(), offsets.data());
}

// A count of 0 or 1 takes the short path, which reads viewports[0] either way, so the array must
// hold at least one element. Larger counts replace viewports 0 to count - 1.
void VulkanCommandList::setViewports(const RenderViewport* viewports, uint32_t count) {
    if (count < 2) {
        const VkViewport v = {viewports[0].x,      viewports[0].y,        viewports[0].width,
                              viewports[0].height, viewports[0].minDepth, viewports[0].maxDepth};
        vkCmdSetViewport(vk, 0, 1, &v);
        return;
    }
    thread_local std::vector<VkViewport> scratch;
    scratch.clear();
    for (uint32_t i = 0; i < count; i++) {
        const RenderViewport& v = viewports[i];
        scratch.push_back({v.x, v.y, v.width, v.height, v.minDepth, v.maxDepth});
    }
    vkCmdSetViewport(vk, 0, count, scratch.data());
}

namespace {
// Turns edges into offset and size: left 10, top 20, right 110, bottom 70 becomes offset 10, 20
// and extent 100 by 50. Right and bottom must not lie before left and top, or the unsigned cast
// yields a huge extent.
VkRect2D toRect(const RenderRect& r) {
    return {{r.left, r.top}, {static_cast<uint32_t>(r.right - r.left), static_cast<uint32_t>(r.bottom - r.top)}};
}

// The rectangles to clear, cut to the render area (the whole framebuffer): Vulkan
// requires them inside it, and a rectangle past the image's edge must not reach the
// memory beyond. Rectangles left empty are dropped, so out may end up empty.
void clearRects(uint32_t width, uint32_t height, const RenderRect* rects, uint32_t count,
                std::vector<VkClearRect>& out) {
    out.clear();
    // No rectangles at all means the whole area. This differs from rectangles that are all cut
    // away, which leave out empty and make the callers clear nothing.
    if (count == 0) {
        out.push_back({{{0, 0}, {width, height}}, 0, 1});
        return;
    }
    for (uint32_t i = 0; i < count; i++) {
        RenderRect r = rects[i];
        // Each edge is cut on its own. In a 640 by 480 area, left -10, top 0, right 700, bottom
        // 100 becomes 0, 0, 640, 100, while a rectangle from left 650 to right 700 ends up with
        // left 650 and right 640.
        r.left = std::max(r.left, 0);
        r.top = std::max(r.top, 0);
        r.right = std::min(r.right, static_cast<int32_t>(width));
        r.bottom = std::min(r.bottom, static_cast<int32_t>(height));
        // Drops such reversed rectangles and those of zero size, and thereby also meets toRect's
        // need for ordered edges.
        if (r.left < r.right && r.top < r.bottom) {
            out.push_back({toRect(r), 0, 1});
        }
    }
}

VkImageAspectFlags copyAspect(const VulkanTexture* texture) { return barrierAspect(texture); }
} // namespace

// Like setViewports, this reads the first element even for a count of 0. The rectangles are not
// cut to the framebuffer, so their left and top must not be negative, as Vulkan demands of
// scissors.
void VulkanCommandList::setScissors(const RenderRect* scissorRects, uint32_t count) {
    if (count < 2) {
        const VkRect2D r = toRect(scissorRects[0]);
        vkCmdSetScissor(vk, 0, 1, &r);
        return;
    }
    thread_local std::vector<VkRect2D> scratch;
    scratch.clear();
    for (uint32_t i = 0; i < count; i++) {
        scratch.push_back(toRect(scissorRects[i]));
    }
    vkCmdSetScissor(vk, 0, count, scratch.data());
}

// Closes the pass of the old target before switching, even if the same framebuffer is set again.
// Null is accepted as long as no draw or clear follows. The framebuffer is not owned.
void VulkanCommandList::setFramebuffer(const RenderFramebuffer* framebuffer) {
    endActiveRenderPass();
    targetFramebuffer = static_cast<const VulkanFramebuffer*>(framebuffer);
}

// The order is Vulkan's own: constant factor, clamp, slope factor. The values take effect with
// pipelines that declare depth bias as dynamic state.
void VulkanCommandList::setDepthBias(float depthBias, float depthBiasClamp, float slopeScaledDepthBias) {
    vkCmdSetDepthBias(vk, depthBias, depthBiasClamp, slopeScaledDepthBias);
}

// Clears inside the render pass, so the call opens one if needed and earlier draws to the
// attachment are overwritten in order. attachmentIndex counts the subpass's colour attachments,
// not the framebuffer's full list.
void VulkanCommandList::clearColor(uint32_t attachmentIndex, RenderColor color, const RenderRect* rects,
                                   uint32_t count) {
    checkActiveRenderPass();
    thread_local std::vector<VkClearRect> scratch;
    // The pass has to be open by now, since its check for a framebuffer comes before this use of
    // the pointer.
    clearRects(targetFramebuffer->getWidth(), targetFramebuffer->getHeight(), rects, count, scratch);
    // vkCmdClearAttachments requires at least one rectangle, so the call is left out when none
    // overlaps the area.
    if (scratch.empty()) {
        return;
    }
    VkClearAttachment attachment = {};
    attachment.aspectMask = VK_IMAGE_ASPECT_COLOR_BIT;
    attachment.colorAttachment = attachmentIndex;
    attachment.clearValue.color = {{color.r, color.g, color.b, color.a}};
    vkCmdClearAttachments(vk, 1, &attachment, static_cast<uint32_t>(scratch.size()), scratch.data());
}

// Clears depth, stencil or both in one command; the aspect that is not asked for keeps its
// contents. With both flags false nothing is cleared, though the render pass has been opened.
void VulkanCommandList::clearDepthStencil(bool clearDepth, bool clearStencil, float depthValue, uint32_t stencilValue,
                                          const RenderRect* rects, uint32_t count) {
    checkActiveRenderPass();
    thread_local std::vector<VkClearRect> scratch;
    clearRects(targetFramebuffer->getWidth(), targetFramebuffer->getHeight(), rects, count, scratch);
    VkImageAspectFlags aspect = 0;
    if (clearDepth)
        aspect |= VK_IMAGE_ASPECT_DEPTH_BIT;
    if (clearStencil)
        aspect |= VK_IMAGE_ASPECT_STENCIL_BIT;
    if (aspect == 0 || scratch.empty()) {
        return;
    }
    VkClearAttachment attachment = {};
    attachment.aspectMask = aspect;
    attachment.clearValue.depthStencil = {depthValue, stencilValue};
    vkCmdClearAttachments(vk, 1, &attachment, static_cast<uint32_t>(scratch.size()), scratch.data());
}

// Offsets and size are in bytes, and both references must hold a buffer. Within one buffer the two
// regions may not overlap, as Vulkan leaves the result of that undefined.
void VulkanCommandList::copyBufferRegion(RenderBufferReference dst, RenderBufferReference src, uint64_t size) {
    endActiveRenderPass();
    const VulkanBuffer* dstBuffer = static_cast<const VulkanBuffer*>(dst.ref);
    const VulkanBuffer* srcBuffer = static_cast<const VulkanBuffer*>(src.ref);
    VkBufferCopy region = {src.offset, dst.offset, size};
    vkCmdCopyBuffer(vk, srcBuffer->vk, dstBuffer->vk, 1, &region);
}

// Handles two cases: a placed footprint copied from a buffer into a texture, and, for any other
// pair of types, a copy from texture to texture. Both copy one array layer of one mip level and
// expect barriers() to have put the textures into layouts fit for copying.
void VulkanCommandList::copyTextureRegion(const RenderTextureCopyLocation& dstLocation,
                                          const RenderTextureCopyLocation& srcLocation, uint32_t dstX, uint32_t dstY,
                                          uint32_t dstZ, const RenderBox* srcBox) {
    endActiveRenderPass();
    const VulkanTexture* dst = static_cast<const VulkanTexture*>(dstLocation.texture);
    if (dstLocation.type == RenderTextureCopyType::SUBRESOURCE &&
        srcLocation.type == RenderTextureCopyType::PLACED_FOOTPRINT) {
        const auto& footprint = srcLocation.placedFootprint;
        const bool blocks = RenderFormatIsBlockCompressed(dst->desc.format);
        // Vulkan wants the buffer's row length and height in whole blocks for compressed formats,
        // so sizes are rounded up to a multiple of 4: 10 gives 13 / 4 * 4 = 12, and 8 stays 8.
        // Other formats keep their value.
        auto round4 = [&](uint32_t v) { return blocks ? (v + 3) / 4 * 4 : v; };
        VkBufferImageCopy region = {};
        region.bufferOffset = footprint.offset;
        region.bufferRowLength = round4(footprint.rowWidth);
        region.bufferImageHeight = round4(footprint.height);
        region.imageSubresource = {copyAspect(dst), dstLocation.subresource.mipLevel,
                                   dstLocation.subresource.arrayIndex, 1};
        region.imageOffset = {int32_t(dstX), int32_t(dstY), int32_t(dstZ)};
        // The extent stays unrounded, unlike the row length above: a small mip level may be
        // narrower than a block, and the copied area must not pass the level's edge.
        region.imageExtent = {footprint.width, footprint.height, footprint.depth};
        vkCmdCopyBufferToImage(vk, static_cast<const VulkanBuffer*>(srcLocation.buffer)->vk, dst->vk,
                               toVk(dst->textureLayout), 1, &region);
        return;
    }
    const VulkanTexture* src = static_cast<const VulkanTexture*>(srcLocation.texture);
    VkImageCopy region = {};
    region.srcSubresource = {copyAspect(src), srcLocation.subresource.mipLevel, srcLocation.subresource.arrayIndex, 1};
    region.dstSubresource = {copyAspect(dst), dstLocation.subresource.mipLevel, dstLocation.subresource.arrayIndex, 1};
    region.dstOffset = {int32_t(dstX), int32_t(dstY), int32_t(dstZ)};
    // The box selects the source area by its edges, so left 8 and right 24 copy 16 texels. The
    // destination position comes from dstX, dstY and dstZ alone.
    if (srcBox != nullptr) {
        region.srcOffset = {srcBox->left, srcBox->top, srcBox->front};
        region.extent = {uint32_t(srcBox->right - srcBox->left), uint32_t(srcBox->bottom - srcBox->top),
                         uint32_t(srcBox->back - srcBox->front)};
    } else {
        region.extent = {src->desc.width, src->desc.height, src->desc.depth};
    }
    vkCmdCopyImage(vk, src->vk, toVk(src->textureLayout), dst->vk, toVk(dst->textureLayout), 1, &region);
}

void VulkanCommandList::copyBuffer(const RenderBuffer* dst, const RenderBuffer* src) {
    endActiveRenderPass();
    const VulkanBuffer* dstBuffer = static_cast<const VulkanBuffer*>(dst);
    const VulkanBuffer* srcBuffer = static_cast<const VulkanBuffer*>(src);
    // The destination's size decides how much is copied, so the source must be at least as large.
    VkBufferCopy region = {0, 0, dstBuffer->desc.size};
    vkCmdCopyBuffer(vk, srcBuffer->vk, dstBuffer->vk, 1, &region);
}

// Copies layer 0 of each mip level the destination has. The source needs at least that many
// levels, with matching sizes, since both the count and the extents come from the destination.
void VulkanCommandList::copyTexture(const RenderTexture* dstTexture, const RenderTexture* srcTexture) {
    endActiveRenderPass();
    const VulkanTexture* dst = static_cast<const VulkanTexture*>(dstTexture);
    const VulkanTexture* src = static_cast<const VulkanTexture*>(srcTexture);
    thread_local std::vector<VkImageCopy> regions;
    regions.clear();
    for (uint32_t i = 0; i < dst->desc.mipLevels; i++) {
        VkImageCopy region = {};
        region.srcSubresource = {copyAspect(src), i, 0, 1};
        region.dstSubresource = {copyAspect(dst), i, 0, 1};
        // Each level halves the size, and the lower limit of 1 keeps the short side from
        // vanishing: for 256 by 64, level 7 gives 2 by 1, as 64 >> 7 is 0.
        region.extent = {std::max(dst->desc.width >> i, 1u), std::max(dst->desc.height >> i, 1u),
                         std::max(dst->desc.depth >> i, 1u)};
        regions.push_back(region);
    }
    vkCmdCopyImage(vk, src->vk, toVk(src->textureLayout), dst->vk, toVk(dst->textureLayout),
                   static_cast<uint32_t>(regions.size()), regions.data());
}

void VulkanCommandList::resolveTexture(const RenderTexture* dst, const RenderTexture* src) {
    resolveTextureRegion(dst, 0, 0, src, nullptr, RenderResolveMode::AVERAGE);
}

// Turns a multisampled source into a single-sampled destination. Without srcRect the area starts
// at the source's origin and has the destination's size; with it, the rectangle gives both source
// offset and size. dstX and dstY place the result.
void VulkanCommandList::resolveTextureRegion(const RenderTexture* dstTexture, uint32_t dstX, uint32_t dstY,
                                             const RenderTexture* srcTexture, const RenderRect* srcRect,
                                             RenderResolveMode) {
    // Resolves are transfer commands: never recorded inside a render pass.
    endActiveRenderPass();
    const VulkanTexture* dst = static_cast<const VulkanTexture*>(dstTexture);
    const VulkanTexture* src = static_cast<const VulkanTexture*>(srcTexture);
    VkOffset3D srcOffset = {0, 0, 0};
    VkExtent3D extent = {dst->desc.width, dst->desc.height, dst->desc.depth};
    if (srcRect != nullptr) {
        srcOffset = {srcRect->left, srcRect->top, 0};
        extent = {uint32_t(srcRect->right - srcRect->left), uint32_t(srcRect->bottom - srcRect->top), dst->desc.depth};
    }
    thread_local std::vector<VkImageResolve> regions;
    regions.clear();
    for (uint32_t i = 0; i < dst->desc.mipLevels; i++) {
        VkImageResolve region = {};
        region.srcSubresource = {copyAspect(src), i, 0, 1};
        region.srcOffset = srcOffset;
        region.dstSubresource = {copyAspect(dst), i, 0, 1};
        region.dstOffset = {int32_t(dstX), int32_t(dstY), 0};
        region.extent = extent;
        regions.push_back(region);
    }
    vkCmdResolveImage(vk, src->vk, toVk(src->textureLayout), dst->vk, toVk(dst->textureLayout),
                      static_cast<uint32_t>(regions.size()), regions.data());
}

// Records the build of one mesh's structure. The structure must exist with enough storage, and the
// scratch memory must stay untouched until the GPU has finished the build. A barrier is needed
// before anything reads the result.
void VulkanCommandList::buildBottomLevelAS(const RenderAccelerationStructure* dstAccelerationStructure,
                                           RenderBufferReference scratchBuffer,
                                           const RenderBottomLevelASBuildInfo& buildInfo) {
    if (!raytracingSupported("buildBottomLevelAS")) {
        return;
    }
    // The build info keeps one primitive count for all its meshes, so it gives one build
    // range; Vulkan would read one range per geometry, past that one.
    if (buildInfo.meshCount > 1) {
        std::fprintf(stderr, "buildBottomLevelAS builds one mesh at a time, not %u; nothing was recorded.\n",
                     buildInfo.meshCount);
        return;
    }
    const auto* structure = static_cast<const VulkanAccelerationStructure*>(dstAccelerationStructure);
    const VkAccelerationStructureBuildGeometryInfoKHR build =
        bottomLevelBuild(structure->vk, deviceAddress(scratchBuffer), buildInfo);
    // The zeroed fields make the build start at the first primitive and vertex of the geometry.
    VkAccelerationStructureBuildRangeInfoKHR range = {};
    range.primitiveCount = buildInfo.primitiveCount;
    // Vulkan expects an array of pointers, one per build, each leading to that build's ranges.
    // With one build and one range, the address of this pointer serves as that array.
    const VkAccelerationStructureBuildRangeInfoKHR* ranges = &range;
    vkCmdBuildAccelerationStructuresKHR(vk, 1, &build, &ranges);
}

// Builds the structure over instances that the buffer already holds. The bottom level structures
// they refer to must have been built earlier, with a barrier in between.
void VulkanCommandList::buildTopLevelAS(const RenderAccelerationStructure* dstAccelerationStructure,
                                        RenderBufferReference scratchBuffer, RenderBufferReference instancesBuffer,
                                        const RenderTopLevelASBuildInfo& buildInfo) {
    if (!raytracingSupported("buildTopLevelAS")) {
        return;
    }
    const auto* structure = static_cast<const VulkanAccelerationStructure*>(dstAccelerationStructure);
    // Kept in a local because Vulkan's build information refers to its geometry by pointer, so it
    // has to live until the build command has been recorded.
    const VkAccelerationStructureGeometryKHR instances = topLevelInstancesGeometry(deviceAddress(instancesBuffer));
    const VkAccelerationStructureBuildGeometryInfoKHR build =
        topLevelBuild(structure->vk, deviceAddress(scratchBuffer), buildInfo, &instances);
    VkAccelerationStructureBuildRangeInfoKHR range = {};
    // For instance geometry one primitive is one instance, hence the instance count.
    range.primitiveCount = buildInfo.instanceCount;
    const VkAccelerationStructureBuildRangeInfoKHR* ranges = &range;
    vkCmdBuildAccelerationStructuresKHR(vk, 1, &build, &ranges);
}

void VulkanCommandList::discardTexture(const RenderTexture*) {}

// Queries have to be reset before they are written again, so this goes ahead of writeTimestamp for
// the same indices.
void VulkanCommandList::resetQueryPool(const RenderQueryPool* queryPool, uint32_t first, uint32_t count) {
    vkCmdResetQueryPool(vk, static_cast<const VulkanQueryPool*>(queryPool)->vk, first, count);
}

// Bottom of pipe means the time is taken once all earlier commands have completed. The difference
// of two such queries thus spans the work recorded between them.
void VulkanCommandList::writeTimestamp(const RenderQueryPool* queryPool, uint32_t queryIndex) {
    vkCmdWriteTimestamp(vk, VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT, static_cast<const VulkanQueryPool*>(queryPool)->vk,
                        queryIndex);
}

} // namespace ruzid
