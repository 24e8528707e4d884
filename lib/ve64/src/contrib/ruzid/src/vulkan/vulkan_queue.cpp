/*
 * Groups the submission side of the Vulkan backend: sharing device queues, submitting command
 * lists, synchronising, and creating memory pools. Each command queue owns an attachment that its
 * queue family binds to one VkQueue, and several command queues may end up on the same one.
 * Submission therefore goes through a mutex stored with the shared queue. A typical frame records
 * lists, submits them with optional semaphores and a fence, then waits on that fence, which also
 * resets it for the next submission. Wrappers whose Vulkan object could not be created report the
 * failure and hold a null handle, which their destructors skip.
 */
#include <cassert>
#include <cstdio>

#include "ruzid/vulkan/vulkan_backend.h"

namespace ruzid {

// Balances by attachment count. The strict comparison lets the lowest index win a tie: with 2, 1
// and 1 attachments on three queues, the new one goes to index 1. A family without queues is a
// caller error caught only by the assert.
void VulkanQueueFamily::add(VulkanQueueAttachment* attachment) {
    assert(!queues.empty() && "command queue on a family without queues");
    uint32_t best = 0;
    for (uint32_t i = 1; i < queues.size(); i++) {
        if (queues[i].virtualQueues.size() < queues[best].virtualQueues.size()) {
            best = i;
        }
    }
    VulkanQueue& queue = queues[best];
    // The mutex is created by the first attachment and kept afterwards, so later command queues on
    // this VkQueue lock the same object.
    if (!queue.mutex) {
        queue.mutex = std::make_unique<std::mutex>();
    }
    queue.virtualQueues.insert(attachment);
    // The attachment keeps a plain pointer to an element of queues, so that container must not
    // relocate its elements while anything is attached.
    attachment->queue = &queue;
    attachment->queueIndex = best;
}

// Erases by the index that add stored, then clears the pointer even if the index was out of range.
// The queue's mutex stays in place for whoever attaches next.
void VulkanQueueFamily::remove(VulkanQueueAttachment* attachment) {
    if (attachment->queueIndex < queues.size()) {
        queues[attachment->queueIndex].virtualQueues.erase(attachment);
    }
    attachment->queue = nullptr;
}

// The family stores the address of the attachment member, so this object must stay at the same
// address until its destructor unregisters it.
VulkanCommandQueue::VulkanCommandQueue(VulkanDevice* owner, RenderCommandListType listType)
    : device(owner), type(listType) {
    familyIndex = device->queueFamilyIndex(listType);
    device->queueFamilies[familyIndex].add(&attachment);
}

VulkanCommandQueue::~VulkanCommandQueue() {
    device->queueFamilies[familyIndex].remove(&attachment);
    swapChains.clear();
}

std::unique_ptr<RenderCommandList> VulkanCommandQueue::createCommandList() {
    return std::make_unique<VulkanCommandList>(this);
}

// Gathers the raw handles into one VkSubmitInfo, so all lists go in a single batch: every wait
// semaphore precedes the batch and every signal follows it. The static casts are unchecked, so
// each object passed in must come from this backend.
void VulkanCommandQueue::executeCommandLists(const RenderCommandList** commandLists, uint32_t commandListCount,
                                             RenderCommandSemaphore** waitSemaphores, uint32_t waitSemaphoreCount,
                                             RenderCommandSemaphore** signalSemaphores, uint32_t signalSemaphoreCount,
                                             RenderCommandFence* signalFence) {
    // Per-thread scratch kept between calls: a submission allocates only to grow.
    thread_local std::vector<VkSemaphore> waitSemaphoreVector;
    thread_local std::vector<VkPipelineStageFlags> waitStageVector;
    thread_local std::vector<VkSemaphore> signalSemaphoreVector;
    thread_local std::vector<VkCommandBuffer> commandBuffers;
    waitSemaphoreVector.clear();
    waitStageVector.clear();
    signalSemaphoreVector.clear();
    commandBuffers.clear();
    for (uint32_t i = 0; i < waitSemaphoreCount; i++) {
        waitSemaphoreVector.push_back(static_cast<VulkanCommandSemaphore*>(waitSemaphores[i])->vk);
        // Vulkan reads one stage mask per wait semaphore, so both vectors must grow together. With
        // this mask only color output waits for the semaphore; earlier stages such as vertex work
        // may already run.
        waitStageVector.push_back(VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT);
    }
    for (uint32_t i = 0; i < signalSemaphoreCount; i++) {
        signalSemaphoreVector.push_back(static_cast<VulkanCommandSemaphore*>(signalSemaphores[i])->vk);
    }
    for (uint32_t i = 0; i < commandListCount; i++) {
        commandBuffers.push_back(static_cast<const VulkanCommandList*>(commandLists[i])->vk);
    }
    VkSubmitInfo submit = {};
    submit.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
    submit.waitSemaphoreCount = static_cast<uint32_t>(waitSemaphoreVector.size());
    submit.pWaitSemaphores = waitSemaphoreVector.data();
    submit.pWaitDstStageMask = waitStageVector.data();
    submit.commandBufferCount = static_cast<uint32_t>(commandBuffers.size());
    submit.pCommandBuffers = commandBuffers.data();
    submit.signalSemaphoreCount = static_cast<uint32_t>(signalSemaphoreVector.size());
    submit.pSignalSemaphores = signalSemaphoreVector.data();
    // A null fence is allowed and simply means that the submission signals none.
    const VkFence fence = signalFence != nullptr ? static_cast<VulkanCommandFence*>(signalFence)->vk : VK_NULL_HANDLE;
    VkResult result;
    {
        // Vulkan requires that a VkQueue is not used by two threads at once. The lock belongs to
        // the shared queue rather than to this object, so it also covers other command queues
        // attached to it. It is released before any failure is reported.
        std::lock_guard lock(*attachment.queue->mutex);
        result = vkQueueSubmit(attachment.queue->vk, 1, &submit, fence);
    }
    if (result != VK_SUCCESS) {
        reportVulkanFailure("vkQueueSubmit", result);
    }
}

// Blocks without a practical timeout, then returns the fence to the unsignaled state that
// vkQueueSubmit demands. A second wait without a new submission in between would therefore block.
// If the wait fails, the fence is not reset.
void VulkanCommandQueue::waitForCommandFence(RenderCommandFence* fence) {
    VulkanCommandFence* vulkanFence = static_cast<VulkanCommandFence*>(fence);
    const VkResult result = vkWaitForFences(device->vk, 1, &vulkanFence->vk, VK_TRUE, UINT64_MAX);
    if (result != VK_SUCCESS) {
        reportVulkanFailure("vkWaitForFences", result);
        return;
    }
    vkResetFences(device->vk, 1, &vulkanFence->vk);
}

// With no create flags the fence starts unsignaled, ready to be passed to a submission straight
// away.
VulkanCommandFence::VulkanCommandFence(VulkanDevice* owner) : device(owner) {
    VkFenceCreateInfo info = {};
    info.sType = VK_STRUCTURE_TYPE_FENCE_CREATE_INFO;
    const VkResult result = vkCreateFence(device->vk, &info, nullptr, &vk);
    if (result != VK_SUCCESS) {
        reportVulkanFailure("vkCreateFence", result);
        vk = VK_NULL_HANDLE;
    }
}

VulkanCommandFence::~VulkanCommandFence() {
    if (vk != VK_NULL_HANDLE) {
        vkDestroyFence(device->vk, vk, nullptr);
    }
}

VulkanCommandSemaphore::VulkanCommandSemaphore(VulkanDevice* owner) : device(owner) {
    VkSemaphoreCreateInfo info = {};
    info.sType = VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO;
    const VkResult result = vkCreateSemaphore(device->vk, &info, nullptr, &vk);
    if (result != VK_SUCCESS) {
        reportVulkanFailure("vkCreateSemaphore", result);
        vk = VK_NULL_HANDLE;
    }
}

VulkanCommandSemaphore::~VulkanCommandSemaphore() {
    if (vk != VK_NULL_HANDLE) {
        vkDestroySemaphore(device->vk, vk, nullptr);
    }
}

VulkanPool::VulkanPool(VulkanDevice* owner, const RenderPoolDesc& desc) : device(owner) {
    vkmem::AllocationCreateInfo request;
    switch (desc.heapType) {
    case RenderHeapType::UPLOAD:
        request.flags = vkmem::ALLOCATION_CREATE_HOST_ACCESS_SEQUENTIAL_WRITE_BIT;
        break;
    case RenderHeapType::READBACK:
        request.flags = vkmem::ALLOCATION_CREATE_HOST_ACCESS_RANDOM_BIT;
        break;
    case RenderHeapType::DEFAULT:
        request.preferredFlags = VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT;
        break;
    case RenderHeapType::GPU_UPLOAD:
    case RenderHeapType::UNKNOWN:
        break;
    }
    uint32_t memoryType = 0;
    // The mask has all bits set, so it rules out no memory type and the choice rests on the
    // request filled in above. DEFAULT only states a preference for device-local memory, so
    // another type can still be chosen.
    VkResult result = vkmem::findMemoryTypeIndex(device->allocator, UINT32_MAX, request, &memoryType);
    if (result != VK_SUCCESS) {
        reportVulkanFailure("vmaFindMemoryTypeIndex", result);
        return;
    }
    vkmem::PoolCreateInfo info;
    info.memoryTypeIndex = memoryType;
    info.minBlockCount = desc.minBlockCount;
    info.maxBlockCount = desc.maxBlockCount;
    info.linearAlgorithm = desc.useLinearAlgorithm;
    result = vkmem::createPool(device->allocator, info, &vk);
    if (result != VK_SUCCESS) {
        reportVulkanFailure("vmaCreatePool", result);
        vk = nullptr;
    }
}

VulkanPool::~VulkanPool() {
    if (vk != nullptr) {
        vkmem::destroyPool(device->allocator, vk);
    }
}

std::unique_ptr<RenderBuffer> VulkanPool::createBuffer(const RenderBufferDesc& desc) {
    return std::make_unique<VulkanBuffer>(device, this, desc);
}

std::unique_ptr<RenderTexture> VulkanPool::createTexture(const RenderTextureDesc& desc) {
    return std::make_unique<VulkanTexture>(device, this, desc);
}

} // namespace ruzid
