// Metal submission: command queues, fences from dispatch semaphores and semaphores from
// events with a counter.

#include <algorithm>
#include <cassert>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "ruzid/metal/metal_backend.h"

namespace ruzid {

MetalCommandFence::MetalCommandFence() : semaphore(std::make_shared<papple::DispatchSemaphore>(0)) {}

MetalCommandSemaphore::MetalCommandSemaphore(MetalDevice* device) : mtl(device->mtl->newEvent()) {}

MetalCommandQueue::MetalCommandQueue(MetalDevice* owner, RenderCommandListType)
    : mtl(owner->mtl->newCommandQueue()), device(owner) {}

std::unique_ptr<RenderCommandList> MetalCommandQueue::createCommandList() {
    return std::make_unique<MetalCommandList>(this);
}

std::unique_ptr<RenderSwapChain> MetalCommandQueue::createSwapChain(const RenderSwapChainDesc& desc) {
    return std::make_unique<MetalSwapChain>(this, desc);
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

} // namespace ruzid
