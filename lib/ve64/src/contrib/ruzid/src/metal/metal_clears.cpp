// Metal clears, copies, resolves and timestamps: whole-attachment clears wait for the
// next render pass as load actions, clears of rectangles are drawn with the device's
// clear pipelines, copies use the blit encoder, resolves a render pass or the resolve
// kernel, and timestamps the sampling points the GPU supports.

#include <algorithm>
#include <cassert>
#include <cstring>
#include <vector>

#include "ruzid/metal/metal_backend.h"

namespace ruzid {

namespace {

// A clear's colour or depth array holds this many rectangles; larger clears are drawn
// in several draws.
constexpr uint32_t MaxClearRects = 16;

// Turns a borrowed pointer into an owning reference for the pass and copy descriptors. A null
// texture gives a null reference; any other must already be owned by a reference, as
// shared_from_this requires.
papple::Ref<papple::Texture> shared(papple::Texture* texture) {
    return texture != nullptr ? texture->shared_from_this() : nullptr;
}

// An unchecked downcast: the texture must have been created by this back end.
const ExtendedRenderTexture* extended(const RenderTexture* texture) {
    return static_cast<const ExtendedRenderTexture*>(texture);
}

// Returns a borrowed pointer, or null without a depth attachment. An attachment view takes
// precedence over the attachment's own texture, so the clear pipelines get the pixel format of the
// view.
papple::Texture* depthTexture(const MetalFramebuffer& framebuffer) {
    if (framebuffer.depthAttachment == nullptr) {
        return nullptr;
    }
    return framebuffer.depthAttachmentView != nullptr ? framebuffer.depthAttachmentView->mtl.get()
                                                      : framebuffer.depthAttachment->getTexture();
}

} // namespace

// Sets the fixed state shared by the colour and depth rectangle clears. The viewport spans the
// whole framebuffer because prepareClearVertices scales by the framebuffer's size; another
// viewport would move the rectangles.
void MetalCommandList::setCommonClearState(papple::RenderCommandEncoder* encoder) {
    const uint32_t width = targetFramebuffer->width, height = targetFramebuffer->height;
    const papple::Viewport viewport{0.0, 0.0, double(width), double(height), 0.0, 1.0};
    encoder->setViewports(&viewport, 1);
    // Metal rejects a scissor that reaches outside the render target, so it shrinks to the
    // smallest colour attachment: a 1920x1080 framebuffer with a 1280x720 attachment gets a
    // 1280x720 scissor. If either framebuffer dimension is zero, both start at zero.
    papple::ScissorRect scissor{0, 0, width > 0 && height > 0 ? width : 0, width > 0 && height > 0 ? height : 0};
    for (const MetalAttachment& attachment : targetFramebuffer->colorAttachments) {
        scissor.width = std::min(scissor.width, attachment.width);
        scissor.height = std::min(scissor.height, attachment.height);
    }
    encoder->setScissorRects(&scissor, 1);
    // Earlier draws in the same encoder may have left wireframe fill, culling or a depth bias
    // behind, any of which would change what the clear covers or the depth it writes.
    encoder->setTriangleFillMode(papple::TriangleFillMode::Fill);
    encoder->setCullMode(uint64_t(mtl::CullMode::None));
    encoder->setDepthBias(0.0f, 0.0f, 0.0f);
}

// Clears.

void MetalCommandList::clearColor(uint32_t attachmentIndex, RenderColor colorValue, const RenderRect* clearRects,
                                  uint32_t clearRectsCount) {
    assert(targetFramebuffer != nullptr && attachmentIndex < targetFramebuffer->colorAttachments.size() &&
           "a framebuffer with that attachment is set");
    // No rectangles means the whole attachment. Nothing is encoded now: the action and value are
    // stored under the attachment's index and pendingClears marks them as waiting. A second whole
    // clear before they are used replaces the first value.
    if (clearRectsCount == 0) {
        loadActions[attachmentIndex] = uint32_t(papple::LoadAction::Clear);
        clearValues[attachmentIndex] = {{colorValue.r, colorValue.g, colorValue.b, colorValue.a}};
        pendingClears = true;
        return;
    }
    // Must come before activeRenderEncoder is dereferenced, since a render encoder need not be
    // open at this point.
    checkActiveRenderEncoder();
    papple::AutoreleasePool pool;
    papple::RenderCommandEncoder& encoder = *activeRenderEncoder;
    encoder.pushDebugGroup("ColorClear");

    const MetalAttachment& attachment = targetFramebuffer->colorAttachments[attachmentIndex];
    papple::RenderPipelineDescriptor descriptor;
    descriptor.vertexFunction = device->clearVertexFunction;
    descriptor.fragmentFunction = device->clearColorFunction;
    // A pipeline's sample count has to match the attachment it draws to; a stored count of 0 is
    // taken as single-sampled.
    descriptor.sampleCount = std::max(attachment.sampleCount, 1u);
    papple::Texture* texture = attachment.getTexture();
    descriptor.colorAttachments[attachmentIndex].pixelFormat = texture != nullptr ? texture->desc.pixelFormat : 0;
    descriptor.colorAttachments[attachmentIndex].blendingEnabled = false;
    // The pipeline must declare the pass's depth and stencil formats even though this clear writes
    // colour only. The depth state is set explicitly, as the one left by an earlier draw would
    // otherwise still apply.
    if (papple::Texture* depth = depthTexture(*targetFramebuffer)) {
        descriptor.depthPixelFormat = depth->desc.pixelFormat;
        if (targetFramebuffer->depthAttachmentFormat == RenderFormat::D32_FLOAT_S8_UINT) {
            descriptor.stencilPixelFormat = depth->desc.pixelFormat;
        }
        encoder.setDepthStencilState(device->clearNoDepthWriteState);
    }
    encoder.setRenderPipelineState(device->getOrCreateClearRenderPipelineState(descriptor, false, false));
    setCommonClearState(&encoder);

    // Scratch arrays that keep their capacity between calls; being thread-local, they can be used
    // by lists recorded on different threads without a lock.
    thread_local std::vector<float> vertices;
    thread_local std::vector<float> colors;
    // Batches of at most 16: 40 rectangles become draws of 16, 16 and 8. A full batch sends 16 *
    // 12 floats, 768 bytes, of vertices and 256 bytes of colours, well below the 4 KB that Metal
    // accepts for inline bytes.
    for (uint32_t first = 0; first < clearRectsCount; first += MaxClearRects) {
        const uint32_t count = std::min(clearRectsCount - first, MaxClearRects);
        vertices.resize(size_t(count) * 12);
        colors.clear();
        for (uint32_t i = 0; i < count; i++) {
            prepareClearVertices(clearRects[first + i], targetFramebuffer->width, targetFramebuffer->height,
                                 vertices.data() + size_t(i) * 12);
            // The same colour is repeated once per rectangle, so entry i of the colour array
            // belongs to rectangle i of the batch.
            colors.insert(colors.end(), {colorValue.r, colorValue.g, colorValue.b, colorValue.a});
        }
        encoder.setVertexBytes(vertices.data(), vertices.size() * sizeof(float), 0);
        encoder.setFragmentBytes(colors.data(), colors.size() * sizeof(float), 0);
        encoder.drawPrimitives(uint32_t(mtl::PrimitiveType::Triangle), 0, 6 * count, 1, 0);
    }
    encoder.popDebugGroup();

    // The encoder's state no longer matches the cache: the next draw sends all of its own.
    clearStateCache();
    graphicsDirtyFlags = AllGraphicsDirty;
    graphicsFirstDirtySet = 0;
    vertexBufferDirtyMask = AllVertexBuffersDirty;
}

void MetalCommandList::clearDepthStencil(bool clearDepth, bool clearStencil, float depthValue, uint32_t stencilValue,
                                         const RenderRect* clearRects, uint32_t clearRectsCount) {
    if (!clearDepth && !clearStencil) {
        return;
    }
    assert(targetFramebuffer != nullptr && "a framebuffer is set");
    if (clearRectsCount == 0) {
        // The depth and stencil slots follow the colour slots: with two colour attachments, depth
        // is slot 2 and stencil slot 3. The slots depend on the framebuffer set at the time of the
        // call.
        const size_t n = targetFramebuffer->colorAttachments.size();
        if (clearDepth) {
            loadActions[n] = uint32_t(papple::LoadAction::Clear);
            clearValues[n].values[0] = depthValue;
        }
        if (clearStencil) {
            loadActions[n + 1] = uint32_t(papple::LoadAction::Clear);
            // Clear values are stored as floats; an 8-bit stencil value converts exactly.
            clearValues[n + 1].values[0] = static_cast<float>(stencilValue);
        }
        pendingClears = true;
        return;
    }
    checkActiveRenderEncoder();
    papple::AutoreleasePool pool;
    papple::RenderCommandEncoder& encoder = *activeRenderEncoder;
    encoder.pushDebugGroup("DepthClear");

    papple::RenderPipelineDescriptor descriptor;
    descriptor.vertexFunction = device->clearVertexFunction;
    descriptor.fragmentFunction = device->clearDepthFunction;
    if (papple::Texture* depth = depthTexture(*targetFramebuffer)) {
        descriptor.depthPixelFormat = depth->desc.pixelFormat;
        // Depth and stencil share one texture in this format, so both pipeline formats are the
        // same. With other depth formats the stencil format stays at its default.
        if (targetFramebuffer->depthAttachmentFormat == RenderFormat::D32_FLOAT_S8_UINT) {
            descriptor.stencilPixelFormat = depth->desc.pixelFormat;
        }
    }
    descriptor.sampleCount = std::max(targetFramebuffer->sampleCount, 1u);
    // The colour attachments remain part of the pass, so the pipeline has to name their formats,
    // but a write mask of 0 keeps the depth clear from touching them. A missing texture gives
    // format 0, Metal's invalid format.
    for (size_t i = 0; i < targetFramebuffer->colorAttachments.size() && i < papple::MaxColorAttachments; i++) {
        papple::Texture* texture = targetFramebuffer->colorAttachments[i].getTexture();
        descriptor.colorAttachments[i].pixelFormat = texture != nullptr ? texture->desc.pixelFormat : 0;
        descriptor.colorAttachments[i].writeMask = 0;
    }
    encoder.setRenderPipelineState(device->getOrCreateClearRenderPipelineState(descriptor, clearDepth, clearStencil));
    if (clearDepth && clearStencil) {
        encoder.setDepthStencilState(device->clearDepthAndStencilState);
    } else if (clearStencil) {
        encoder.setDepthStencilState(device->clearStencilOnlyState);
    } else {
        // Only depth is left here, because the early return has ruled out a call that clears
        // neither.
        encoder.setDepthStencilState(device->clearDepthStencilState);
    }
    if (clearStencil) {
        // The stencil value reaches the attachment as the reference value, not through the
        // fragment bytes that carry the depth.
        encoder.setStencilReferenceValue(stencilValue);
    }
    setCommonClearState(&encoder);

    thread_local std::vector<float> vertices;
    thread_local std::vector<float> depths;
    for (uint32_t first = 0; first < clearRectsCount; first += MaxClearRects) {
        const uint32_t count = std::min(clearRectsCount - first, MaxClearRects);
        vertices.resize(size_t(count) * 12);
        for (uint32_t i = 0; i < count; i++) {
            prepareClearVertices(clearRects[first + i], targetFramebuffer->width, targetFramebuffer->height,
                                 vertices.data() + size_t(i) * 12);
        }
        // The depth array is sent in whole 16-byte rows.
        depths.assign((size_t(count) + 3) / 4 * 4, 0.0f);
        // With five rectangles the array has (5 + 3) / 4 * 4 = 8 floats: the first five hold the
        // depth and the last three stay zero as padding.
        std::fill(depths.begin(), depths.begin() + count, depthValue);
        encoder.setVertexBytes(vertices.data(), vertices.size() * sizeof(float), 0);
        encoder.setFragmentBytes(depths.data(), depths.size() * sizeof(float), 0);
        encoder.drawPrimitives(uint32_t(mtl::PrimitiveType::Triangle), 0, 6 * count, 1, 0);
    }
    encoder.popDebugGroup();

    clearStateCache();
    // As after a colour clear, everything is marked dirty, since the pipeline, depth state,
    // viewport, scissor and vertex bytes set here have replaced those of the caller's draws.
    graphicsDirtyFlags = AllGraphicsDirty;
    graphicsFirstDirtySet = 0;
    vertexBufferDirtyMask = AllVertexBuffersDirty;
}

// Copies.

void MetalCommandList::copyBufferRegion(RenderBufferReference dstBuffer, RenderBufferReference srcBuffer,
                                        uint64_t size) {
    // Makes the blit encoder current before it is used. The copy takes its start offsets from the
    // two references, and the size is in bytes.
    checkActiveBlitEncoder();
    activeBlitEncoder->copyFromBuffer(static_cast<const MetalBuffer*>(srcBuffer.ref)->mtl, srcBuffer.offset,
                                      static_cast<const MetalBuffer*>(dstBuffer.ref)->mtl, dstBuffer.offset, size);
}

void MetalCommandList::copyTextureRegion(const RenderTextureCopyLocation& dstLocation,
                                         const RenderTextureCopyLocation& srcLocation, uint32_t dstX, uint32_t dstY,
                                         uint32_t dstZ, const RenderBox* srcBox) {
    checkActiveBlitEncoder();
    const ExtendedRenderTexture* dst = extended(dstLocation.texture);
    // A subresource fed from a placed footprint is a buffer-to-texture upload. Every other
    // combination falls through to the texture copy below, which reads the texture member of both
    // locations.
    if (dstLocation.type == RenderTextureCopyType::SUBRESOURCE &&
        srcLocation.type == RenderTextureCopyType::PLACED_FOOTPRINT) {
        activeBlitEncoder->pushDebugGroup("CopyTextureRegion");
        const auto& footprint = srcLocation.placedFootprint;
        // The pitch comes from the footprint's row width, not from the width copied, so padding at
        // the end of rows is skipped. For a 4-byte format, a row width of 256 and a height of 64
        // give 1024 bytes per row and 65536 per image.
        const MetalFootprintPitch pitch = metalFootprintPitch(dst->desc.format, footprint.rowWidth, footprint.height);
        papple::BlitCommandEncoder::BufferToTextureCopy copy;
        copy.source = static_cast<const MetalBuffer*>(srcLocation.buffer)->mtl;
        copy.sourceOffset = footprint.offset;
        copy.sourceBytesPerRow = pitch.bytesPerRow;
        copy.sourceBytesPerImage = pitch.bytesPerImage;
        copy.sourceSize = {footprint.width, footprint.height, footprint.depth};
        copy.destination = shared(dst->getTexture());
        copy.destinationSlice = dstLocation.subresource.arrayIndex;
        copy.destinationLevel = dstLocation.subresource.mipLevel;
        copy.destinationOrigin = {dstX, dstY, dstZ};
        activeBlitEncoder->copyFromBufferToTexture(copy);
        activeBlitEncoder->popDebugGroup();
        return;
    }
    const ExtendedRenderTexture* src = extended(srcLocation.texture);
    papple::BlitCommandEncoder::TextureCopy copy;
    copy.source = shared(src->getTexture());
    copy.sourceSlice = srcLocation.subresource.arrayIndex;
    copy.sourceLevel = srcLocation.subresource.mipLevel;
    // The box's far edges are exclusive: left 16 and right 80 copy 64 texels. The subtraction is
    // cast to unsigned, so right, bottom and back must not be smaller than left, top and front.
    if (srcBox != nullptr) {
        copy.sourceOrigin = {uint32_t(srcBox->left), uint32_t(srcBox->top), uint32_t(srcBox->front)};
        copy.sourceSize = {uint32_t(srcBox->right - srcBox->left), uint32_t(srcBox->bottom - srcBox->top),
                           uint32_t(srcBox->back - srcBox->front)};
    } else {
        copy.sourceSize = {src->desc.width, src->desc.height, src->desc.depth};
    }
    copy.destination = shared(dst->getTexture());
    copy.destinationSlice = dstLocation.subresource.arrayIndex;
    copy.destinationLevel = dstLocation.subresource.mipLevel;
    copy.destinationOrigin = {dstX, dstY, dstZ};
    activeBlitEncoder->copyFromTexture(copy);
}

void MetalCommandList::copyBuffer(const RenderBuffer* dstBuffer, const RenderBuffer* srcBuffer) {
    checkActiveBlitEncoder();
    activeBlitEncoder->pushDebugGroup("CopyBuffer");
    const auto* dst = static_cast<const MetalBuffer*>(dstBuffer);
    // The length is the destination's size, so the source must be at least that large.
    activeBlitEncoder->copyFromBuffer(static_cast<const MetalBuffer*>(srcBuffer)->mtl, 0, dst->mtl, 0, dst->desc.size);
    activeBlitEncoder->popDebugGroup();
}

void MetalCommandList::copyTexture(const RenderTexture* dstTexture, const RenderTexture* srcTexture) {
    checkActiveBlitEncoder();
    papple::BlitCommandEncoder::TextureCopy copy;
    copy.source = shared(extended(srcTexture)->getTexture());
    copy.destination = shared(extended(dstTexture)->getTexture());
    // With this flag set, no slice, level, origin or size is filled in.
    copy.wholeTexture = true;
    activeBlitEncoder->copyFromTexture(copy);
}

// Resolves.

void MetalCommandList::resolveTexture(const RenderTexture* dstTexture, const RenderTexture* srcTexture) {
    // The resolve opens a pass of its own, so the current encoder is closed first. Waiting clears
    // are carried out next; otherwise the resolve could read a source whose clear has not happened
    // yet.
    endOtherEncoders(EncoderType::NONE);
    if (pendingClears) {
        handlePendingClears();
    }
    activeType = EncoderType::RENDER;
    papple::RenderPassDescriptor pass;
    pass.colorAttachments[0].texture = shared(extended(srcTexture)->getTexture());
    pass.colorAttachments[0].resolveTexture = shared(extended(dstTexture)->getTexture());
    // No draw is needed: loading the source's samples and storing with a multisample resolve makes
    // the pass itself write the destination.
    pass.colorAttachments[0].loadAction = papple::LoadAction::Load;
    pass.colorAttachments[0].storeAction = papple::StoreAction::MultisampleResolve;
    activeRenderEncoder = mtl->renderCommandEncoder(pass);
    activeRenderEncoder->label = "Resolve Texture Encoder";
    barrierWait(activeRenderEncoder.get(), MetalBarrierStage::GRAPHICS);
    encoderOpened = true;
    // Ended at once, so later draws cannot land in this pass, whose only attachment is the resolve
    // source.
    endActiveRenderEncoder();
}

void MetalCommandList::resolveTextureRegion(const RenderTexture* dstTexture, uint32_t dstX, uint32_t dstY,
                                            const RenderTexture* srcTexture, const RenderRect* srcRect,
                                            RenderResolveMode) {
    const ExtendedRenderTexture* dst = extended(dstTexture);
    const ExtendedRenderTexture* src = extended(srcTexture);
    // A render pass can only resolve whole textures, so that path is taken when the sizes match,
    // the destination origin is zero and the rectangle covers everything. Comparing the rectangle
    // with the destination's size is enough, because equal sizes are required as well.
    const bool sameSize = dst->desc.width == src->desc.width && dst->desc.height == src->desc.height;
    const bool wholeRect =
        srcRect == nullptr || (srcRect->left == 0 && srcRect->top == 0 && uint32_t(srcRect->right) == dst->desc.width &&
                               uint32_t(srcRect->bottom) == dst->desc.height);
    if (sameSize && dstX == 0 && dstY == 0 && wholeRect) {
        resolveTexture(dstTexture, srcTexture);
        return;
    }
    checkActiveResolveTextureComputeEncoder();
    // Without a rectangle the whole source is resolved. Clamping happens before the conversion to
    // unsigned, so a reversed rectangle gives a width or height of 0 instead of a huge number.
    uint32_t srcX = 0, srcY = 0, width = src->desc.width, height = src->desc.height;
    if (srcRect != nullptr) {
        srcX = uint32_t(std::max(srcRect->left, 0));
        srcY = uint32_t(std::max(srcRect->top, 0));
        width = uint32_t(std::max(srcRect->right - srcRect->left, 0));
        height = uint32_t(std::max(srcRect->bottom - srcRect->top, 0));
    }
    // Destination origin, source origin and size, in the order the resolve kernel receives them at
    // buffer index 0; the source is bound as texture 0 and the destination as texture 1.
    const uint32_t params[6] = {dstX, dstY, srcX, srcY, width, height};
    papple::ComputeCommandEncoder& encoder = *activeResolveComputeEncoder;
    encoder.setTexture(shared(src->getTexture()), 0);
    encoder.setTexture(shared(dst->getTexture()), 1);
    encoder.setBytes(params, sizeof(params), 0);
    // For a 100x50 region this dispatches 13 by 7 groups of 8x8 threads, a grid of 104x56. An
    // empty region gives zero groups.
    const MetalThreadgroups groups = metalResolveThreadgroups(width, height);
    encoder.dispatchThreadgroups({groups.x, groups.y, groups.z}, {8, 8, 1});
}

// Timestamps.

void MetalCommandList::writeTimestamp(const RenderQueryPool* queryPool, uint32_t queryIndex) {
    // Picks the first sampling point that both the current encoder and the GPU allow, preferring
    // an encoder that is already open so that it need not be ended. Without a sample buffer
    // nothing is recorded. If no sampling point is supported, the call does nothing either.
    const auto* pool = static_cast<const MetalQueryPool*>(queryPool);
    if (pool == nullptr || pool->counterSampleBuffer == nullptr) {
        return;
    }
    const papple::Device& gpu = *device->mtl;
    const auto supports = [&](papple::CounterSamplingPoint point) {
        // The first test guards the second: the support query may only be made on a device that
        // responds to it.
        return gpu.respondsToSupportsCounterSampling() && gpu.supportsCounterSampling(point);
    };
    const papple::Ref<papple::CounterSampleBuffer>& samples = pool->counterSampleBuffer;
    papple::ComputeCommandEncoder* compute =
        activeComputeEncoder != nullptr ? activeComputeEncoder.get() : activeResolveComputeEncoder.get();
    if (compute != nullptr && supports(papple::CounterSamplingPoint::AtDispatchBoundary)) {
        // The last argument asks for a barrier, so that work encoded earlier in this encoder
        // finishes before the sample is taken.
        compute->sampleCountersInBuffer(samples, queryIndex, true);
    } else if (activeRenderEncoder != nullptr && supports(papple::CounterSamplingPoint::AtDrawBoundary)) {
        activeRenderEncoder->sampleCountersInBuffer(samples, queryIndex, true);
    } else if (supports(papple::CounterSamplingPoint::AtBlitBoundary)) {
        checkActiveBlitEncoder();
        activeBlitEncoder->sampleCountersInBuffer(samples, queryIndex, true);
    } else if (supports(papple::CounterSamplingPoint::AtStageBoundary)) {
        // Sampling at stage boundaries is set up when a pass is created, so it cannot use an open
        // encoder: a short blit pass is made for this one timestamp.
        endOtherEncoders(EncoderType::NONE);
        papple::BlitPassDescriptor pass;
        pass.sampleBufferAttachments[0].sampleBuffer = samples;
        // Start and end samples go to the same index because a query has one slot.
        pass.sampleBufferAttachments[0].startOfEncoderSampleIndex = queryIndex;
        pass.sampleBufferAttachments[0].endOfEncoderSampleIndex = queryIndex;
        const papple::Ref<papple::BlitCommandEncoder> encoder = mtl->blitCommandEncoder(pass);
        encoder->label = "Timestamp Query Encoder";
        // The fence is waited on only if an encoder has been opened before; resolveTexture is one
        // place that sets this flag.
        if (encoderOpened) {
            encoder->waitForFence(timestampFence);
        }
        // The pass must do some work for its samples to be taken.
        encoder->fillBuffer(static_cast<const MetalBuffer*>(device->nullBuffer.get())->mtl, 0, 1, 0);
        encoder->endEncoding();
    }
}

// Query pool.

MetalQueryPool::MetalQueryPool(MetalDevice* owner, uint32_t queryCount) : device(owner) {
    papple::CounterSampleBufferDescriptor descriptor;
    descriptor.counterSet = device->timestampCounterSet;
    // Shared storage lets the CPU resolve the samples in queryResults.
    descriptor.storageMode = papple::StorageMode::Shared;
    descriptor.sampleCount = queryCount;
    // No error object is requested. If creation fails the buffer is null, which writeTimestamp and
    // queryResults both check, and the results stay at zero.
    counterSampleBuffer = device->mtl->newCounterSampleBuffer(descriptor, nullptr);
    results.resize(queryCount, 0);
}

// Copies the samples into the CPU-side results. Call it after the GPU has finished the command
// buffers that write them, as it does not wait itself.
void MetalQueryPool::queryResults() {
    papple::AutoreleasePool pool;
    if (counterSampleBuffer == nullptr) {
        return;
    }
    const std::vector<uint8_t> bytes = counterSampleBuffer->resolveCounterRange(0, uint32_t(results.size()));
    // Limited by both sizes, so neither vector is overrun: ten queries normally resolve to 80
    // bytes, ten 64-bit values. If nothing could be resolved, the earlier results remain.
    const size_t count = std::min(bytes.size() / sizeof(uint64_t), results.size());
    if (count > 0) {
        std::memcpy(results.data(), bytes.data(), count * sizeof(uint64_t));
    }
}

// The constructor sizes the vector and queryResults writes in place, so the pointer stays valid
// across queries, for as long as the pool lives.
const uint64_t* MetalQueryPool::getResults() const { return results.data(); }

uint32_t MetalQueryPool::getCount() const { return uint32_t(results.size()); }

// Pitches, clear vertices and resolve groups, also checked by the tests.

MetalFootprintPitch metalFootprintPitch(RenderFormat format, uint32_t rowWidth, uint32_t height) {
    // For block-compressed formats this is the size of a block, so width and height are first
    // rounded up to whole blocks: BC1 at 10x10 has 3 blocks per row, 24 bytes, and 72 bytes per
    // image. An uncompressed 4-byte format gives 40 and 400. Widening to 64 bits first keeps large
    // values from overflowing.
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
    // Maps pixels to Metal's clip space, with y flipped because pixel rows count downwards. In a
    // 200x100 framebuffer, left 50 becomes -0.5 and top 25 becomes 0.5. Width and height must not
    // be zero.
    const auto x = [width](int32_t v) { return 2.0f * float(v) / float(width) - 1.0f; };
    const auto y = [height](int32_t v) { return 1.0f - 2.0f * float(v) / float(height); };
    // Two triangles that share the diagonal from top left to bottom right, six x,y pairs in all,
    // which is why the clears reserve 12 floats and draw 6 vertices per rectangle.
    const float corners[12] = {x(rect.left),  y(rect.top),    x(rect.left),  y(rect.bottom),
                               x(rect.right), y(rect.bottom), x(rect.right), y(rect.bottom),
                               x(rect.right), y(rect.top),    x(rect.left),  y(rect.top)};
    for (int i = 0; i < 12; i++) {
        vertices[i] = corners[i];
    }
}

MetalThreadgroups metalResolveThreadgroups(uint32_t width, uint32_t height) {
    // Rounds up so that a partial group at the right or bottom edge is still dispatched: a width
    // of 8 needs one group, 9 needs two. The 8 must match the threadgroup size passed in
    // resolveTextureRegion.
    return {(width + 7) / 8, (height + 7) / 8, 1};
}

} // namespace ruzid
