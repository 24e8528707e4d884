#include <cassert>
#include <cstdio>

#include "ruzid/vulkan/vulkan_backend.h"
#include "ruzid/vulkan/vulkan_mapping.h"

namespace ruzid {

namespace {

void notBuilt(const char* operation) {
    std::fprintf(stderr, "%s is not available in this build of the Vulkan back end.\n", operation);
}

VkImageAspectFlags barrierAspect(const VulkanTexture* texture) {
    if (texture->desc.flags & RenderTextureFlag::DEPTH_TARGET) {
        return texture->desc.format == RenderFormat::D32_FLOAT_S8_UINT
                   ? (VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT)
                   : VK_IMAGE_ASPECT_DEPTH_BIT;
    }
    return VK_IMAGE_ASPECT_COLOR_BIT;
}

} // namespace

VulkanCommandList::VulkanCommandList(VulkanCommandQueue* queue) : commandQueue(queue) {
    VulkanDevice* device = commandQueue->device;
    VkCommandPoolCreateInfo poolInfo = {};
    poolInfo.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO;
    poolInfo.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
    poolInfo.queueFamilyIndex = device->queueFamilyIndex(commandQueue->type);
    VkResult result = vkCreateCommandPool(device->vk, &poolInfo, nullptr, &commandPool);
    if (result != VK_SUCCESS) {
        reportVulkanFailure("vkCreateCommandPool", result);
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

VulkanCommandList::~VulkanCommandList() {
    VkDevice device = commandQueue->device->vk;
    if (vk != VK_NULL_HANDLE) {
        vkFreeCommandBuffers(device, commandPool, 1, &vk);
    }
    if (commandPool != VK_NULL_HANDLE) {
        vkDestroyCommandPool(device, commandPool, nullptr);
    }
}

void VulkanCommandList::begin() {
    vkResetCommandBuffer(vk, 0);
    VkCommandBufferBeginInfo info = {};
    info.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
    info.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    const VkResult result = vkBeginCommandBuffer(vk, &info);
    if (result != VK_SUCCESS) {
        reportVulkanFailure("vkBeginCommandBuffer", result);
    }
}

void VulkanCommandList::end() {
    const VkResult result = vkEndCommandBuffer(vk);
    if (result != VK_SUCCESS) {
        reportVulkanFailure("vkEndCommandBuffer", result);
        return;
    }
    computePipelineLayout = nullptr;
    graphicsPipelineLayout = nullptr;
}

void VulkanCommandList::barriers(RenderBarrierStages stages, const RenderBufferBarrier* bufferBarriers,
                                 uint32_t bufferBarriersCount, const RenderTextureBarrier* textureBarriers,
                                 uint32_t textureBarriersCount) {
    if (bufferBarriersCount == 0 && textureBarriersCount == 0) {
        return;
    }
    const RenderDeviceCapabilities& caps = commandQueue->device->capabilities;
    auto mask = [&](RenderBarrierStages bits) {
        return toVkPipelineStages(bits, caps.geometryShader, caps.raytracing);
    };
    thread_local std::vector<VkBufferMemoryBarrier> bufferVector;
    thread_local std::vector<VkImageMemoryBarrier> imageVector;
    bufferVector.clear();
    imageVector.clear();
    VkPipelineStageFlags srcStages = 0;
    const VkPipelineStageFlags dstStages = mask(stages);
    constexpr VkAccessFlags allAccess = VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT;
    for (uint32_t i = 0; i < bufferBarriersCount; i++) {
        VulkanBuffer* buffer = static_cast<VulkanBuffer*>(bufferBarriers[i].buffer);
        VkBufferMemoryBarrier barrier = {};
        barrier.sType = VK_STRUCTURE_TYPE_BUFFER_MEMORY_BARRIER;
        barrier.srcAccessMask = allAccess;
        barrier.dstAccessMask = allAccess;
        barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
        barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
        barrier.buffer = buffer->vk;
        barrier.offset = 0;
        barrier.size = buffer->desc.size;
        bufferVector.push_back(barrier);
        srcStages |= mask(buffer->barrierStages);
        buffer->barrierStages = stages;
    }
    for (uint32_t i = 0; i < textureBarriersCount; i++) {
        VulkanTexture* texture = static_cast<VulkanTexture*>(textureBarriers[i].texture);
        VkImageMemoryBarrier barrier = {};
        barrier.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER;
        barrier.srcAccessMask = allAccess;
        barrier.dstAccessMask = allAccess;
        barrier.oldLayout = toVk(texture->textureLayout);
        barrier.newLayout = toVk(textureBarriers[i].layout);
        barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
        barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
        barrier.image = texture->vk;
        barrier.subresourceRange = {barrierAspect(texture), 0, texture->desc.mipLevels, 0, texture->desc.arraySize};
        imageVector.push_back(barrier);
        srcStages |= mask(texture->barrierStages);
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

void VulkanCommandList::dispatch(uint32_t x, uint32_t y, uint32_t z) { vkCmdDispatch(vk, x, y, z); }

void VulkanCommandList::traceRays(uint32_t, uint32_t, uint32_t, RenderBufferReference,
                                  const RenderShaderBindingGroupsInfo&) {
    notBuilt("traceRays");
}

void VulkanCommandList::drawInstanced(uint32_t, uint32_t, uint32_t, uint32_t) { notBuilt("drawInstanced"); }

void VulkanCommandList::drawIndexedInstanced(uint32_t, uint32_t, uint32_t, int32_t, uint32_t) {
    notBuilt("drawIndexedInstanced");
}

void VulkanCommandList::setPipeline(const RenderPipeline* pipeline) {
    const VulkanPipeline* p = static_cast<const VulkanPipeline*>(pipeline);
    switch (p->type) {
    case VulkanPipeline::Type::COMPUTE:
        vkCmdBindPipeline(vk, VK_PIPELINE_BIND_POINT_COMPUTE, p->vk);
        break;
    case VulkanPipeline::Type::GRAPHICS:
        vkCmdBindPipeline(vk, VK_PIPELINE_BIND_POINT_GRAPHICS, p->vk);
        break;
    case VulkanPipeline::Type::RAYTRACING:
        vkCmdBindPipeline(vk, VK_PIPELINE_BIND_POINT_RAY_TRACING_KHR, p->vk);
        break;
    case VulkanPipeline::Type::UNKNOWN:
        break;
    }
}

namespace {
void pushConstants(VkCommandBuffer vk, const VulkanPipelineLayout* layout, VkShaderStageFlags kindStages,
                   uint32_t rangeIndex, const void* data, uint32_t offset, uint32_t size) {
    assert(layout != nullptr && rangeIndex < layout->pushConstantRanges.size());
    const VkPushConstantRange& range = layout->pushConstantRanges[rangeIndex];
    vkCmdPushConstants(vk, layout->vk, range.stageFlags & kindStages, range.offset + offset,
                       size != 0 ? size : range.size, data);
}
} // namespace

void VulkanCommandList::setComputePipelineLayout(const RenderPipelineLayout* pipelineLayout) {
    computePipelineLayout = static_cast<const VulkanPipelineLayout*>(pipelineLayout);
}

void VulkanCommandList::setComputePushConstants(uint32_t rangeIndex, const void* data, uint32_t offset, uint32_t size) {
    pushConstants(vk, computePipelineLayout, VK_SHADER_STAGE_COMPUTE_BIT, rangeIndex, data, offset, size);
}

void VulkanCommandList::setComputeDescriptorSet(RenderDescriptorSet* descriptorSet, uint32_t setIndex) {
    assert(computePipelineLayout != nullptr);
    const VkDescriptorSet set = static_cast<VulkanDescriptorSet*>(descriptorSet)->vk;
    vkCmdBindDescriptorSets(vk, VK_PIPELINE_BIND_POINT_COMPUTE, computePipelineLayout->vk, setIndex, 1, &set, 0,
                            nullptr);
}

void VulkanCommandList::setGraphicsPipelineLayout(const RenderPipelineLayout* pipelineLayout) {
    graphicsPipelineLayout = static_cast<const VulkanPipelineLayout*>(pipelineLayout);
}

void VulkanCommandList::setGraphicsPushConstants(uint32_t rangeIndex, const void* data, uint32_t offset,
                                                 uint32_t size) {
    pushConstants(vk, graphicsPipelineLayout, VK_SHADER_STAGE_ALL_GRAPHICS, rangeIndex, data, offset, size);
}

void VulkanCommandList::setGraphicsDescriptorSet(RenderDescriptorSet* descriptorSet, uint32_t setIndex) {
    assert(graphicsPipelineLayout != nullptr);
    const VkDescriptorSet set = static_cast<VulkanDescriptorSet*>(descriptorSet)->vk;
    vkCmdBindDescriptorSets(vk, VK_PIPELINE_BIND_POINT_GRAPHICS, graphicsPipelineLayout->vk, setIndex, 1, &set, 0,
                            nullptr);
}

void VulkanCommandList::setGraphicsRootDescriptor(RenderBufferReference, uint32_t) {
    notBuilt("setGraphicsRootDescriptor");
}
void VulkanCommandList::setRaytracingPipelineLayout(const RenderPipelineLayout*) {
    notBuilt("setRaytracingPipelineLayout");
}
void VulkanCommandList::setRaytracingPushConstants(uint32_t, const void*, uint32_t, uint32_t) {
    notBuilt("setRaytracingPushConstants");
}
void VulkanCommandList::setRaytracingDescriptorSet(RenderDescriptorSet*, uint32_t) {
    notBuilt("setRaytracingDescriptorSet");
}
void VulkanCommandList::setIndexBuffer(const RenderIndexBufferView* view) {
    if (view != nullptr) {
        notBuilt("setIndexBuffer");
    }
}
void VulkanCommandList::setVertexBuffers(uint32_t, const RenderVertexBufferView*, uint32_t, const RenderInputSlot*) {
    notBuilt("setVertexBuffers");
}
void VulkanCommandList::setViewports(const RenderViewport*, uint32_t) { notBuilt("setViewports"); }
void VulkanCommandList::setScissors(const RenderRect*, uint32_t) { notBuilt("setScissors"); }
void VulkanCommandList::setFramebuffer(const RenderFramebuffer*) { notBuilt("setFramebuffer"); }
void VulkanCommandList::setDepthBias(float depthBias, float depthBiasClamp, float slopeScaledDepthBias) {
    vkCmdSetDepthBias(vk, depthBias, depthBiasClamp, slopeScaledDepthBias);
}
void VulkanCommandList::clearColor(uint32_t, RenderColor, const RenderRect*, uint32_t) { notBuilt("clearColor"); }
void VulkanCommandList::clearDepthStencil(bool, bool, float, uint32_t, const RenderRect*, uint32_t) {
    notBuilt("clearDepthStencil");
}

void VulkanCommandList::copyBufferRegion(RenderBufferReference dst, RenderBufferReference src, uint64_t size) {
    const VulkanBuffer* dstBuffer = static_cast<const VulkanBuffer*>(dst.ref);
    const VulkanBuffer* srcBuffer = static_cast<const VulkanBuffer*>(src.ref);
    VkBufferCopy region = {src.offset, dst.offset, size};
    vkCmdCopyBuffer(vk, srcBuffer->vk, dstBuffer->vk, 1, &region);
}

void VulkanCommandList::copyTextureRegion(const RenderTextureCopyLocation&, const RenderTextureCopyLocation&, uint32_t,
                                          uint32_t, uint32_t, const RenderBox*) {
    notBuilt("copyTextureRegion");
}

void VulkanCommandList::copyBuffer(const RenderBuffer* dst, const RenderBuffer* src) {
    const VulkanBuffer* dstBuffer = static_cast<const VulkanBuffer*>(dst);
    const VulkanBuffer* srcBuffer = static_cast<const VulkanBuffer*>(src);
    VkBufferCopy region = {0, 0, dstBuffer->desc.size};
    vkCmdCopyBuffer(vk, srcBuffer->vk, dstBuffer->vk, 1, &region);
}

void VulkanCommandList::copyTexture(const RenderTexture*, const RenderTexture*) { notBuilt("copyTexture"); }

void VulkanCommandList::resolveTexture(const RenderTexture* dst, const RenderTexture* src) {
    resolveTextureRegion(dst, 0, 0, src, nullptr, RenderResolveMode::AVERAGE);
}

void VulkanCommandList::resolveTextureRegion(const RenderTexture*, uint32_t, uint32_t, const RenderTexture*,
                                             const RenderRect*, RenderResolveMode) {
    notBuilt("resolveTextureRegion");
}

void VulkanCommandList::buildBottomLevelAS(const RenderAccelerationStructure*, RenderBufferReference,
                                           const RenderBottomLevelASBuildInfo&) {
    notBuilt("buildBottomLevelAS");
}

void VulkanCommandList::buildTopLevelAS(const RenderAccelerationStructure*, RenderBufferReference,
                                        RenderBufferReference, const RenderTopLevelASBuildInfo&) {
    notBuilt("buildTopLevelAS");
}

void VulkanCommandList::discardTexture(const RenderTexture*) {}

void VulkanCommandList::resetQueryPool(const RenderQueryPool* queryPool, uint32_t first, uint32_t count) {
    vkCmdResetQueryPool(vk, static_cast<const VulkanQueryPool*>(queryPool)->vk, first, count);
}

void VulkanCommandList::writeTimestamp(const RenderQueryPool* queryPool, uint32_t queryIndex) {
    vkCmdWriteTimestamp(vk, VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT, static_cast<const VulkanQueryPool*>(queryPool)->vk,
                        queryIndex);
}

} // namespace ruzid
