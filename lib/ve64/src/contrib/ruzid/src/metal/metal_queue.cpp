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

// Command list: the command buffer only, so far.

MetalCommandList::MetalCommandList(MetalCommandQueue* ownerQueue) : queue(ownerQueue), device(ownerQueue->device) {}

void MetalCommandList::begin() {
    assert(mtl == nullptr && "begin follows a submission or a new list");
    mtl = queue->mtl->commandBufferWithUnretainedReferences();
    activeType = EncoderType::NONE;
    encoderOpened = false;
}

void MetalCommandList::end() { endActiveEncoder(); }

void MetalCommandList::checkActiveBlitEncoder() {
    if (activeType == EncoderType::BLIT && activeBlitEncoder != nullptr) {
        return;
    }
    endActiveEncoder();
    activeType = EncoderType::BLIT;
    activeBlitEncoder = mtl->blitCommandEncoder();
    encoderOpened = true;
}

void MetalCommandList::endActiveEncoder() {
    if (activeBlitEncoder != nullptr) {
        activeBlitEncoder->endEncoding();
        activeBlitEncoder.reset();
    }
    activeType = EncoderType::NONE;
}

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
void MetalCommandList::copyBufferRegion(RenderBufferReference dstBuffer, RenderBufferReference srcBuffer,
                                        uint64_t size) {
    checkActiveBlitEncoder();
    activeBlitEncoder->copyFromBuffer(static_cast<const MetalBuffer*>(srcBuffer.ref)->mtl, srcBuffer.offset,
                                      static_cast<const MetalBuffer*>(dstBuffer.ref)->mtl, dstBuffer.offset, size);
}

void MetalCommandList::copyTextureRegion(const RenderTextureCopyLocation& dstLocation,
                                         const RenderTextureCopyLocation& srcLocation, uint32_t dstX, uint32_t dstY,
                                         uint32_t dstZ, const RenderBox* srcBox) {
    checkActiveBlitEncoder();
    const auto* dst = static_cast<const MetalTexture*>(dstLocation.texture);
    if (dstLocation.type == RenderTextureCopyType::SUBRESOURCE &&
        srcLocation.type == RenderTextureCopyType::PLACED_FOOTPRINT) {
        activeBlitEncoder->pushDebugGroup("CopyTextureRegion");
        const auto& footprint = srcLocation.placedFootprint;
        const MetalFootprintPitch pitch = metalFootprintPitch(dst->desc.format, footprint.rowWidth, footprint.height);
        papple::BlitCommandEncoder::BufferToTextureCopy copy;
        copy.source = static_cast<const MetalBuffer*>(srcLocation.buffer)->mtl;
        copy.sourceOffset = footprint.offset;
        copy.sourceBytesPerRow = pitch.bytesPerRow;
        copy.sourceBytesPerImage = pitch.bytesPerImage;
        copy.sourceSize = {footprint.width, footprint.height, footprint.depth};
        copy.destination = dst->mtl;
        copy.destinationSlice = dstLocation.subresource.arrayIndex;
        copy.destinationLevel = dstLocation.subresource.mipLevel;
        copy.destinationOrigin = {dstX, dstY, dstZ};
        activeBlitEncoder->copyFromBufferToTexture(copy);
        activeBlitEncoder->popDebugGroup();
        return;
    }
    const auto* src = static_cast<const MetalTexture*>(srcLocation.texture);
    papple::BlitCommandEncoder::TextureCopy copy;
    copy.source = src->mtl;
    copy.sourceSlice = srcLocation.subresource.arrayIndex;
    copy.sourceLevel = srcLocation.subresource.mipLevel;
    if (srcBox != nullptr) {
        copy.sourceOrigin = {uint32_t(srcBox->left), uint32_t(srcBox->top), uint32_t(srcBox->front)};
        copy.sourceSize = {uint32_t(srcBox->right - srcBox->left), uint32_t(srcBox->bottom - srcBox->top),
                           uint32_t(srcBox->back - srcBox->front)};
    } else {
        copy.sourceSize = {src->desc.width, src->desc.height, src->desc.depth};
    }
    copy.destination = dst->mtl;
    copy.destinationSlice = dstLocation.subresource.arrayIndex;
    copy.destinationLevel = dstLocation.subresource.mipLevel;
    copy.destinationOrigin = {dstX, dstY, dstZ};
    activeBlitEncoder->copyFromTexture(copy);
}

void MetalCommandList::copyBuffer(const RenderBuffer* dstBuffer, const RenderBuffer* srcBuffer) {
    checkActiveBlitEncoder();
    activeBlitEncoder->pushDebugGroup("CopyBuffer");
    const auto* dst = static_cast<const MetalBuffer*>(dstBuffer);
    activeBlitEncoder->copyFromBuffer(static_cast<const MetalBuffer*>(srcBuffer)->mtl, 0, dst->mtl, 0, dst->desc.size);
    activeBlitEncoder->popDebugGroup();
}

void MetalCommandList::copyTexture(const RenderTexture* dstTexture, const RenderTexture* srcTexture) {
    checkActiveBlitEncoder();
    papple::BlitCommandEncoder::TextureCopy copy;
    copy.source = static_cast<const MetalTexture*>(srcTexture)->mtl;
    copy.destination = static_cast<const MetalTexture*>(dstTexture)->mtl;
    copy.wholeTexture = true;
    activeBlitEncoder->copyFromTexture(copy);
}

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

MetalFootprintPitch metalFootprintPitch(RenderFormat format, uint32_t rowWidth, uint32_t height) {
    const uint64_t size = RenderFormatSize(format);
    const uint32_t value = static_cast<uint32_t>(format);
    const bool blockCompressed = value >= static_cast<uint32_t>(RenderFormat::BC1_TYPELESS) &&
                                 value <= static_cast<uint32_t>(RenderFormat::BC7_UNORM_SRGB);
    MetalFootprintPitch pitch;
    if (blockCompressed) {
        pitch.bytesPerRow = (uint64_t(rowWidth) + 3) / 4 * size;
        pitch.bytesPerImage = pitch.bytesPerRow * ((uint64_t(height) + 3) / 4);
    } else {
        pitch.bytesPerRow = uint64_t(rowWidth) * size;
        pitch.bytesPerImage = pitch.bytesPerRow * height;
    }
    return pitch;
}

void prepareClearVertices(const RenderRect& rect, uint32_t width, uint32_t height, float vertices[12]) {
    const auto x = [width](int32_t v) { return 2.0f * float(v) / float(width) - 1.0f; };
    const auto y = [height](int32_t v) { return 1.0f - 2.0f * float(v) / float(height); };
    const float corners[12] = {x(rect.left),  y(rect.top),    x(rect.left),  y(rect.bottom),
                               x(rect.right), y(rect.bottom), x(rect.right), y(rect.bottom),
                               x(rect.right), y(rect.top),    x(rect.left),  y(rect.top)};
    for (int i = 0; i < 12; i++) {
        vertices[i] = corners[i];
    }
}

MetalThreadgroups metalResolveThreadgroups(uint32_t width, uint32_t height) {
    return {(width + 7) / 8, (height + 7) / 8, 1};
}

} // namespace ruzid
