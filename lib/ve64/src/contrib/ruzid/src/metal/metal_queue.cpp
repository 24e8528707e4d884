// Metal submission: command queues, fences from dispatch semaphores, semaphores from
// events with a counter, and the command list's command buffer.

#include <cassert>
#include <cstdio>

#include "ruzid/metal/metal_backend.h"

namespace ruzid {

namespace {

void notBuilt(const char* operation) {
    std::fprintf(stderr, "%s is not available in this build of the Metal back end.\n", operation);
}

} // namespace

MetalCommandFence::MetalCommandFence() : semaphore(std::make_shared<papple::DispatchSemaphore>(0)) {}

MetalCommandSemaphore::MetalCommandSemaphore(MetalDevice* device) : mtl(device->mtl->newEvent()) {}

MetalCommandQueue::MetalCommandQueue(MetalDevice* owner, RenderCommandListType)
    : mtl(owner->mtl->newCommandQueue()), device(owner) {}

std::unique_ptr<RenderCommandList> MetalCommandQueue::createCommandList() {
    return std::make_unique<MetalCommandList>(this);
}

std::unique_ptr<RenderSwapChain> MetalCommandQueue::createSwapChain(const RenderSwapChainDesc&) {
    notBuilt("createSwapChain");
    return nullptr;
}

void MetalCommandQueue::executeCommandLists(const RenderCommandList** commandLists, uint32_t commandListCount,
                                            RenderCommandSemaphore** waitSemaphores, uint32_t waitSemaphoreCount,
                                            RenderCommandSemaphore** signalSemaphores, uint32_t signalSemaphoreCount,
                                            RenderCommandFence* signalFence) {
    assert(commandListCount > 0 && "a submission carries at least one command list");
    papple::AutoreleasePool pool;

    // Waits go in a buffer of their own ahead of the lists: the queue runs buffers in
    // enqueue order, so every list starts after them.
    const papple::Ref<papple::CommandBuffer> waitBuffer = mtl->commandBufferWithUnretainedReferences();
    waitBuffer->label = "Wait Command Buffer";
    waitBuffer->enqueue();
    for (uint32_t i = 0; i < waitSemaphoreCount; i++) {
        auto* semaphore = static_cast<MetalCommandSemaphore*>(waitSemaphores[i]);
        waitBuffer->encodeWait(semaphore->mtl, semaphore->mtlEventValue.fetch_add(1));
    }
    waitBuffer->commit();

    for (uint32_t i = 0; i < commandListCount; i++) {
        // Submission takes the list's command buffer: the list is mutable state of the
        // queue's caller that the interface passes as const.
        auto* list = const_cast<MetalCommandList*>(static_cast<const MetalCommandList*>(commandLists[i]));
        assert(list->mtl != nullptr && "a submitted list has been begun");
        list->mtl->enqueue();
        if (i + 1 == commandListCount) {
            if (signalFence != nullptr) {
                papple::Ref<papple::DispatchSemaphore> semaphore =
                    static_cast<MetalCommandFence*>(signalFence)->semaphore;
                list->mtl->addCompletedHandler([semaphore](papple::CommandBuffer*) { semaphore->signal(); });
            }
            for (uint32_t s = 0; s < signalSemaphoreCount; s++) {
                auto* semaphore = static_cast<MetalCommandSemaphore*>(signalSemaphores[s]);
                list->mtl->encodeSignal(semaphore->mtl, semaphore->mtlEventValue.load());
            }
        }
        list->mtl->commit();
        list->mtl.reset();
    }
}

void MetalCommandQueue::waitForCommandFence(RenderCommandFence* fence) {
    static_cast<MetalCommandFence*>(fence)->semaphore->wait();
}

// Command list: the command buffer only, so far.

MetalCommandList::MetalCommandList(MetalCommandQueue* ownerQueue) : queue(ownerQueue), device(ownerQueue->device) {}

void MetalCommandList::begin() {
    assert(mtl == nullptr && "begin follows a submission or a new list");
    mtl = queue->mtl->commandBufferWithUnretainedReferences();
}

void MetalCommandList::end() {}

void MetalCommandList::barriers(RenderBarrierStages, const RenderBufferBarrier*, uint32_t, const RenderTextureBarrier*,
                                uint32_t) {}

void MetalCommandList::dispatch(uint32_t, uint32_t, uint32_t) { notBuilt("dispatch"); }

void MetalCommandList::traceRays(uint32_t, uint32_t, uint32_t, RenderBufferReference,
                                 const RenderShaderBindingGroupsInfo&) {}

void MetalCommandList::drawInstanced(uint32_t, uint32_t, uint32_t, uint32_t) { notBuilt("drawInstanced"); }

void MetalCommandList::drawIndexedInstanced(uint32_t, uint32_t, uint32_t, int32_t, uint32_t) {
    notBuilt("drawIndexedInstanced");
}

void MetalCommandList::setPipeline(const RenderPipeline*) { notBuilt("setPipeline"); }
void MetalCommandList::setComputePipelineLayout(const RenderPipelineLayout*) { notBuilt("setComputePipelineLayout"); }
void MetalCommandList::setComputePushConstants(uint32_t, const void*, uint32_t, uint32_t) {
    notBuilt("setComputePushConstants");
}
void MetalCommandList::setComputeDescriptorSet(RenderDescriptorSet*, uint32_t) { notBuilt("setComputeDescriptorSet"); }
void MetalCommandList::setGraphicsPipelineLayout(const RenderPipelineLayout*) { notBuilt("setGraphicsPipelineLayout"); }
void MetalCommandList::setGraphicsPushConstants(uint32_t, const void*, uint32_t, uint32_t) {
    notBuilt("setGraphicsPushConstants");
}
void MetalCommandList::setGraphicsDescriptorSet(RenderDescriptorSet*, uint32_t) {
    notBuilt("setGraphicsDescriptorSet");
}
void MetalCommandList::setGraphicsRootDescriptor(RenderBufferReference, uint32_t) {
    notBuilt("setGraphicsRootDescriptor");
}
void MetalCommandList::setRaytracingPipelineLayout(const RenderPipelineLayout*) {}
void MetalCommandList::setRaytracingPushConstants(uint32_t, const void*, uint32_t, uint32_t) {}
void MetalCommandList::setRaytracingDescriptorSet(RenderDescriptorSet*, uint32_t) {}
void MetalCommandList::setIndexBuffer(const RenderIndexBufferView*) { notBuilt("setIndexBuffer"); }
void MetalCommandList::setVertexBuffers(uint32_t, const RenderVertexBufferView*, uint32_t, const RenderInputSlot*) {
    notBuilt("setVertexBuffers");
}
void MetalCommandList::setViewports(const RenderViewport*, uint32_t) { notBuilt("setViewports"); }
void MetalCommandList::setScissors(const RenderRect*, uint32_t) { notBuilt("setScissors"); }
void MetalCommandList::setFramebuffer(const RenderFramebuffer*) { notBuilt("setFramebuffer"); }
void MetalCommandList::setDepthBias(float, float, float) { notBuilt("setDepthBias"); }
void MetalCommandList::clearColor(uint32_t, RenderColor, const RenderRect*, uint32_t) { notBuilt("clearColor"); }
void MetalCommandList::clearDepthStencil(bool, bool, float, uint32_t, const RenderRect*, uint32_t) {
    notBuilt("clearDepthStencil");
}
void MetalCommandList::copyBufferRegion(RenderBufferReference, RenderBufferReference, uint64_t) {
    notBuilt("copyBufferRegion");
}
void MetalCommandList::copyTextureRegion(const RenderTextureCopyLocation&, const RenderTextureCopyLocation&, uint32_t,
                                         uint32_t, uint32_t, const RenderBox*) {
    notBuilt("copyTextureRegion");
}
void MetalCommandList::copyBuffer(const RenderBuffer*, const RenderBuffer*) { notBuilt("copyBuffer"); }
void MetalCommandList::copyTexture(const RenderTexture*, const RenderTexture*) { notBuilt("copyTexture"); }
void MetalCommandList::resolveTexture(const RenderTexture*, const RenderTexture*) { notBuilt("resolveTexture"); }
void MetalCommandList::resolveTextureRegion(const RenderTexture*, uint32_t, uint32_t, const RenderTexture*,
                                            const RenderRect*, RenderResolveMode) {
    notBuilt("resolveTextureRegion");
}
void MetalCommandList::buildBottomLevelAS(const RenderAccelerationStructure*, RenderBufferReference,
                                          const RenderBottomLevelASBuildInfo&) {}
void MetalCommandList::buildTopLevelAS(const RenderAccelerationStructure*, RenderBufferReference, RenderBufferReference,
                                       const RenderTopLevelASBuildInfo&) {}
void MetalCommandList::discardTexture(const RenderTexture*) {}
void MetalCommandList::resetQueryPool(const RenderQueryPool*, uint32_t, uint32_t) {}
void MetalCommandList::writeTimestamp(const RenderQueryPool*, uint32_t) { notBuilt("writeTimestamp"); }

} // namespace ruzid
