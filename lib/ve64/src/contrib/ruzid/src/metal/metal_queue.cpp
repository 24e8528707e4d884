// Metal submission: command queues, fences from dispatch semaphores, semaphores from
// events with a counter, and the command list's command buffer.

#include <algorithm>
#include <cassert>
#include <cstdio>
#include <cstring>
#include <iterator>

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

void MetalCommandList::setPipeline(const RenderPipeline* pipeline) {
    const auto* metal = static_cast<const MetalPipeline*>(pipeline);
    switch (metal->type) {
    case MetalPipeline::Type::GRAPHICS: {
        const auto* graphics = static_cast<const MetalGraphicsPipeline*>(metal);
        primitiveType = graphics->primitiveType;
        if (renderState != graphics) {
            renderState = graphics;
            graphicsDirtyFlags |= 0x1C1;
        }
        break;
    }
    case MetalPipeline::Type::COMPUTE: {
        const auto* compute = static_cast<const MetalComputePipeline*>(metal);
        if (computeState != compute) {
            computeState = compute;
            computeDirtyFlags |= 1;
        }
        break;
    }
    case MetalPipeline::Type::UNKNOWN:
        break;
    }
}

namespace {

void storePushConstants(std::vector<MetalCommandList::PushConstantData>& pending, const MetalPipelineLayout* layout,
                        uint32_t rangeIndex, const void* data, uint32_t offset, uint32_t size) {
    assert(layout != nullptr && rangeIndex < layout->pushConstantRanges.size());
    const RenderPushConstantRange& range = layout->pushConstantRanges[rangeIndex];
    pending.resize(layout->pushConstantRanges.size());
    MetalCommandList::PushConstantData& entry = pending[rangeIndex];
    const uint32_t rounded = (range.size + 15) / 16 * 16;
    entry.data.resize(rounded, 0);
    const uint32_t bytes = size != 0 ? size : range.size;
    assert(offset + bytes <= rounded);
    std::memcpy(entry.data.data() + offset, data, bytes);
    entry.binding = range.binding;
    entry.set = range.set;
    entry.offset = range.offset;
    entry.size = rounded;
    entry.stageFlags = range.stageFlags;
}

} // namespace

void MetalCommandList::setComputePipelineLayout(const RenderPipelineLayout* pipelineLayout) {
    const auto* layout = static_cast<const MetalPipelineLayout*>(pipelineLayout);
    if (layout == computePipelineLayout) {
        return;
    }
    computePipelineLayout = layout;
    std::fill(std::begin(computeDescriptorSets), std::end(computeDescriptorSets), nullptr);
    computePushConstants.clear();
    computeDirtyFlags |= 2 | 4;
    computeFirstDirtySet = 0;
}

void MetalCommandList::setComputePushConstants(uint32_t rangeIndex, const void* data, uint32_t offset, uint32_t size) {
    storePushConstants(computePushConstants, computePipelineLayout, rangeIndex, data, offset, size);
    computeDirtyFlags |= 4;
}

void MetalCommandList::setComputeDescriptorSet(RenderDescriptorSet* descriptorSet, uint32_t setIndex) {
    assert(setIndex < MaxDescriptorSets);
    auto* set = static_cast<MetalDescriptorSet*>(descriptorSet);
    if (computeDescriptorSets[setIndex] != set) {
        computeDescriptorSets[setIndex] = set;
        computeDirtyFlags |= 2;
        computeFirstDirtySet = std::min(computeFirstDirtySet, setIndex);
    }
}

void MetalCommandList::setGraphicsPipelineLayout(const RenderPipelineLayout* pipelineLayout) {
    const auto* layout = static_cast<const MetalPipelineLayout*>(pipelineLayout);
    if (layout == graphicsPipelineLayout) {
        return;
    }
    graphicsPipelineLayout = layout;
    std::fill(std::begin(graphicsDescriptorSets), std::end(graphicsDescriptorSets), nullptr);
    graphicsPushConstants.clear();
    graphicsDirtyFlags |= 2 | 4;
    graphicsFirstDirtySet = 0;
}

void MetalCommandList::setGraphicsPushConstants(uint32_t rangeIndex, const void* data, uint32_t offset, uint32_t size) {
    storePushConstants(graphicsPushConstants, graphicsPipelineLayout, rangeIndex, data, offset, size);
    graphicsDirtyFlags |= 4;
}

void MetalCommandList::setGraphicsDescriptorSet(RenderDescriptorSet* descriptorSet, uint32_t setIndex) {
    assert(setIndex < MaxDescriptorSets);
    auto* set = static_cast<MetalDescriptorSet*>(descriptorSet);
    if (graphicsDescriptorSets[setIndex] != set) {
        graphicsDescriptorSets[setIndex] = set;
        graphicsDirtyFlags |= 2;
        graphicsFirstDirtySet = std::min(graphicsFirstDirtySet, setIndex);
    }
}

void MetalCommandList::setGraphicsRootDescriptor(RenderBufferReference, uint32_t) {}
void MetalCommandList::setRaytracingPipelineLayout(const RenderPipelineLayout*) {}
void MetalCommandList::setRaytracingPushConstants(uint32_t, const void*, uint32_t, uint32_t) {}
void MetalCommandList::setRaytracingDescriptorSet(RenderDescriptorSet*, uint32_t) {}
void MetalCommandList::setIndexBuffer(const RenderIndexBufferView* view) {
    if (view == nullptr) {
        return;
    }
    indexBuffer = static_cast<const MetalBuffer*>(view->buffer.ref)->mtl;
    indexBufferOffset = static_cast<uint32_t>(view->buffer.offset);
    if (view->format == RenderFormat::R32_UINT) {
        indexType = mtl::IndexType::UInt32;
        indexElementSize = 4;
    } else {
        indexType = mtl::IndexType::UInt16;
        indexElementSize = 2;
    }
}

void MetalCommandList::setVertexBuffers(uint32_t startSlot, const RenderVertexBufferView* views, uint32_t viewCount,
                                        const RenderInputSlot*) {
    if (views == nullptr || viewCount == 0) {
        return;
    }
    assert(startSlot + viewCount <= MaxVertexBuffers);
    for (uint32_t i = 0; i < viewCount; i++) {
        const uint32_t slot = startSlot + i;
        if (views[i].buffer.ref != nullptr) {
            vertexBuffers[slot] = static_cast<const MetalBuffer*>(views[i].buffer.ref)->mtl;
            vertexBufferOffsets[slot] = static_cast<uint32_t>(views[i].buffer.offset);
        } else {
            vertexBuffers[slot] = static_cast<const MetalBuffer*>(device->nullBuffer.get())->mtl;
            vertexBufferOffsets[slot] = 0;
        }
        vertexBufferDirtyMask |= 1u << slot;
    }
}

void MetalCommandList::setViewports(const RenderViewport* list, uint32_t count) {
    viewports.clear();
    for (uint32_t i = 0; i < count; i++) {
        viewports.push_back({list[i].x, list[i].y, list[i].width, list[i].height, list[i].minDepth, list[i].maxDepth});
    }
    if (viewports != cachedViewports) {
        graphicsDirtyFlags |= 0x8;
    }
}

void MetalCommandList::setScissors(const RenderRect* rects, uint32_t count) {
    scissors.clear();
    for (uint32_t i = 0; i < count; i++) {
        scissors.push_back(clampScissorRectIfNecessary(rects[i], targetFramebuffer));
    }
    if (scissors != cachedScissors) {
        graphicsDirtyFlags |= 0x10;
    }
}

void MetalCommandList::setFramebuffer(const RenderFramebuffer* framebuffer) {
    endActiveEncoder();
    if (pendingClears) {
        notBuilt("clears through a render pass");
    }
    activeType = EncoderType::RENDER;
    targetFramebuffer = static_cast<const MetalFramebuffer*>(framebuffer);
    loadActions.clear();
    clearValues.clear();
    pendingClears = false;
    if (targetFramebuffer == nullptr) {
        return;
    }
    graphicsDirtyFlags |= AllGraphicsDirty;
    vertexBufferDirtyMask = AllVertexBuffersDirty;
    const size_t count = targetFramebuffer->colorAttachments.size() + 2;
    loadActions.assign(count, 1);
    clearValues.assign(count, ClearValue{});
}

void MetalCommandList::setDepthBias(float bias, float clamp, float slope) {
    depthBias = bias;
    depthBiasClamp = clamp;
    slopeScaledDepthBias = slope;
    graphicsDirtyFlags |= 0x40;
}

void MetalCommandList::clearColor(uint32_t attachmentIndex, RenderColor colorValue, const RenderRect*,
                                  uint32_t clearRectsCount) {
    if (clearRectsCount > 0) {
        notBuilt("clearColor with rectangles");
        return;
    }
    assert(attachmentIndex + 2 < loadActions.size() && "a framebuffer with that attachment is set");
    loadActions[attachmentIndex] = 2;
    clearValues[attachmentIndex] = {{colorValue.r, colorValue.g, colorValue.b, colorValue.a}};
    pendingClears = true;
}

void MetalCommandList::clearDepthStencil(bool clearDepth, bool clearStencil, float depthValue, uint32_t stencilValue,
                                         const RenderRect*, uint32_t clearRectsCount) {
    if (!clearDepth && !clearStencil) {
        return;
    }
    if (clearRectsCount > 0) {
        notBuilt("clearDepthStencil with rectangles");
        return;
    }
    assert(targetFramebuffer != nullptr);
    const size_t n = targetFramebuffer->colorAttachments.size();
    if (clearDepth) {
        loadActions[n] = 2;
        clearValues[n].values[0] = depthValue;
    }
    if (clearStencil) {
        loadActions[n + 1] = 2;
        clearValues[n + 1].values[0] = static_cast<float>(stencilValue);
    }
    pendingClears = true;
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

MetalScissorRect clampScissorRectIfNecessary(const RenderRect& rect, const MetalFramebuffer* framebuffer) {
    const int32_t left = std::max(rect.left, 0);
    const int32_t top = std::max(rect.top, 0);
    if (left >= rect.right || top >= rect.bottom) {
        return {};
    }
    MetalScissorRect scissor;
    scissor.x = uint32_t(left);
    scissor.y = uint32_t(top);
    scissor.width = uint32_t(std::max(rect.right, 0) - left);
    scissor.height = uint32_t(std::max(rect.bottom, 0) - top);
    if (framebuffer != nullptr && !framebuffer->colorAttachments.empty()) {
        uint32_t w = 2147483647u, h = 2147483647u;
        for (const MetalAttachment& attachment : framebuffer->colorAttachments) {
            w = std::min(w, attachment.texture->desc.width);
            h = std::min(h, attachment.texture->desc.height);
        }
        if (uint32_t(rect.right) > w) {
            scissor.width = uint32_t(left) > w ? 0 : w - uint32_t(left);
        }
        if (uint32_t(rect.bottom) > h) {
            scissor.height = uint32_t(top) > h ? 0 : h - uint32_t(top);
        }
    }
    return scissor;
}

MetalThreadgroups metalResolveThreadgroups(uint32_t width, uint32_t height) {
    return {(width + 7) / 8, (height + 7) / 8, 1};
}

} // namespace ruzid
