// Metal command lists: encoder switching, barrier fences between stages, pending
// binding state with dirty flags, the state cache and residency declarations.

#include <algorithm>
#include <cassert>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "ruzid/metal/metal_backend.h"

namespace ruzid {

namespace {

// Records Metal work into one command buffer while keeping at most one encoder open among four
// kinds: render, compute, blit and resolve. The binding setters store pending state and raise
// dirty flags; a draw or dispatch then opens the encoder it needs and sends what is dirty, with a
// state cache filtering repeated values. Closing an encoder declares the resources it used,
// updates its stage's fence and drops what was known about its state. A barrier closes the open
// encoder and notes which fences later encoders must wait on. Recording starts with begin(), and
// end() flushes clears that no draw has carried out.
constexpr uint32_t RenderStagesVertexFragment = papple::RenderStageVertex | papple::RenderStageFragment;

const char* stageName(uint32_t stage) {
    switch (stage) {
    case uint32_t(MetalBarrierStage::GRAPHICS):
        return "Graphics";
    case uint32_t(MetalBarrierStage::COMPUTE):
        return "Compute";
    case uint32_t(MetalBarrierStage::COPY):
        return "Copy";
    default:
        return "Unknown";
    }
}

// Turns a raw pointer into an owning reference, with null passed through for an attachment without
// a texture. The texture must already be held by a Ref, because shared_from_this needs an existing
// owner.
papple::Ref<papple::Texture> shared(papple::Texture* texture) {
    return texture != nullptr ? texture->shared_from_this() : nullptr;
}

// Compares what was sent with what is pending. Binding and set are left out because they come from
// the layout's ranges, and a change of layout empties the cached list, so the two lists then
// differ in size.
bool samePushConstants(const std::vector<MetalCommandList::PushConstantData>& a,
                       const std::vector<MetalCommandList::PushConstantData>& b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); i++) {
        if (a[i].offset != b[i].offset || a[i].size != b[i].size || a[i].stageFlags != b[i].stageFlags ||
            a[i].data != b[i].data) {
            return false;
        }
    }
    return true;
}

void storePushConstants(std::vector<MetalCommandList::PushConstantData>& pending, const MetalPipelineLayout* layout,
                        uint32_t rangeIndex, const void* data, uint32_t offset, uint32_t size) {
    assert(layout != nullptr && rangeIndex < layout->pushConstantRanges.size());
    const RenderPushConstantRange& range = layout->pushConstantRanges[rangeIndex];
    // There is one entry per range of the layout. Ranges that have not been written keep empty
    // data, which the encoder updates skip.
    pending.resize(layout->pushConstantRanges.size());
    MetalCommandList::PushConstantData& entry = pending[rangeIndex];
    // Sizes round up to a multiple of 16: a range of 20 bytes gives (20 + 15) / 16 * 16 = 32.
    const uint32_t rounded = (range.size + 15) / 16 * 16;
    // Growing fills with zeros, and an entry that already has this size keeps its bytes, so
    // several partial writes to one range add up.
    entry.data.resize(rounded, 0);
    // A size of 0 stands for the whole range.
    const uint32_t bytes = size != 0 ? size : range.size;
    assert(offset + bytes <= rounded);
    std::memcpy(entry.data.data() + offset, data, bytes);
    entry.binding = range.binding;
    entry.set = range.set;
    entry.offset = range.offset;
    // The padded size is what goes to the encoder, so the stored data must be at least this long.
    entry.size = rounded;
    entry.stageFlags = range.stageFlags;
}

} // namespace

// The owner queue is dereferenced at once and must not be null. The timestamp fence belongs to
// this list, and the four functions that end an encoder each update it.
MetalCommandList::MetalCommandList(MetalCommandQueue* ownerQueue)
    : queue(ownerQueue), device(ownerQueue->device), timestampFence(ownerQueue->device->mtl->newFence()) {
    timestampFence->label = "Timestamp Query Fence";
}

// Begin and end.

void MetalCommandList::begin() {
    assert(mtl == nullptr && "begin follows a submission or a new list");
    encoderOpened = false;
    activeType = EncoderType::NONE;
    {
        papple::AutoreleasePool pool;
        // This kind of command buffer does not retain the resources it uses, so buffers and
        // textures recorded here must be kept alive elsewhere until the GPU has finished. The
        // reference is stored in mtl before the pool drains.
        mtl = queue->mtl->commandBufferWithUnretainedReferences();
        mtl->label = "VE64 Command List";
    }
    // With the request bits set, the first encoder that ends in each stage takes a new index,
    // moving from -1 to 0. The fence lists themselves are not emptied, so fences from an earlier
    // recording are used again.
    fenceRequestMask = ~0u;
    for (uint32_t stage = 0; stage < StageCount; stage++) {
        currentFenceIndex[stage] = -1;
        for (uint32_t producer = 0; producer < StageCount; producer++) {
            // -1 means there is nothing to wait for.
            waitIndices[stage][producer] = -1;
        }
    }
}

void MetalCommandList::end() {
    endActiveRenderEncoder();
    // A clear that no draw followed has no render pass yet, so a pass is opened just to carry it.
    // This has to happen while targetFramebuffer is still set, since the pass takes its
    // attachments from there.
    if (pendingClears) {
        handlePendingClears();
    }
    endActiveResolveTextureComputeEncoder();
    endActiveBlitEncoder();
    endActiveComputeEncoder();
    activeType = EncoderType::NONE;
    targetFramebuffer = nullptr;
    for (uint32_t slot = 0; slot < MaxVertexBuffers; slot++) {
        // Drops the list's references to the vertex buffers, so a finished list does not keep them
        // alive and the next recording starts with empty slots.
        vertexBuffers[slot].reset();
        vertexBufferOffsets[slot] = 0;
    }
}

// Encoder switching.

void MetalCommandList::endOtherEncoders(EncoderType type) {
    // NONE matches none of these tests, so passing it closes whichever encoder is open. Each end
    // function returns at once when its own encoder is null.
    if (type != EncoderType::RENDER) {
        endActiveRenderEncoder();
    }
    if (type != EncoderType::COMPUTE) {
        endActiveComputeEncoder();
    }
    if (type != EncoderType::BLIT) {
        endActiveBlitEncoder();
    }
    if (type != EncoderType::RESOLVE) {
        endActiveResolveTextureComputeEncoder();
    }
    activeType = type;
}

// A new encoder inherits nothing from the previous one, so remembered values must go, or the
// update code would take them for already sent and skip them.
void MetalCommandList::clearStateCache() { stateCache = StateCache{}; }

void MetalCommandList::endActiveRenderEncoder() {
    if (activeRenderEncoder == nullptr) {
        return;
    }
    // Resources are declared here, once the sets bound during the pass are known. This and the
    // fence updates must come before endEncoding, after which the encoder accepts no more
    // commands.
    bindEncoderResources(activeRenderEncoder.get(), false);
    barrierUpdate(activeRenderEncoder.get(), MetalBarrierStage::GRAPHICS);
    activeRenderEncoder->updateFence(timestampFence, RenderStagesVertexFragment);
    activeRenderEncoder->endEncoding();
    activeRenderEncoder.reset();
    setsToMakeResident.clear();
    // Marks the full state for resending to the next render encoder. It works together with
    // clearing the cache below: the flags alone are not enough, because each value is also
    // compared with the cache before it is sent.
    graphicsDirtyFlags = AllGraphicsDirty;
    graphicsFirstDirtySet = 0;
    vertexBufferDirtyMask = AllVertexBuffersDirty;
    clearStateCache();
}

void MetalCommandList::endActiveComputeEncoder() {
    if (activeComputeEncoder == nullptr) {
        return;
    }
    bindEncoderResources(activeComputeEncoder.get(), true);
    barrierUpdate(activeComputeEncoder.get(), MetalBarrierStage::COMPUTE);
    activeComputeEncoder->updateFence(timestampFence);
    activeComputeEncoder->endEncoding();
    activeComputeEncoder.reset();
    setsToMakeResident.clear();
    // Push constants share one cache with graphics, so they are cleared here. The compute pipeline
    // entry and the compute dirty flags are reset when the next compute encoder opens.
    stateCache.pushConstants.clear();
}

void MetalCommandList::endActiveBlitEncoder() {
    if (activeBlitEncoder == nullptr) {
        return;
    }
    // Blit encoders carry no cached state or descriptor sets, so the fences are the only thing to
    // settle before closing.
    barrierUpdate(activeBlitEncoder.get(), MetalBarrierStage::COPY);
    activeBlitEncoder->updateFence(timestampFence);
    activeBlitEncoder->endEncoding();
    activeBlitEncoder.reset();
}

void MetalCommandList::endActiveResolveTextureComputeEncoder() {
    if (activeResolveComputeEncoder == nullptr) {
        return;
    }
    // Resolves run on a compute encoder but count as COPY work, so a barrier that names the copy
    // stage covers them too.
    barrierUpdate(activeResolveComputeEncoder.get(), MetalBarrierStage::COPY);
    activeResolveComputeEncoder->updateFence(timestampFence);
    activeResolveComputeEncoder->endEncoding();
    activeResolveComputeEncoder.reset();
}

// Load actions do the clearing when a pass starts, so opening a render encoder and closing it
// without a draw is enough.
void MetalCommandList::handlePendingClears() {
    checkActiveRenderEncoder();
    endActiveRenderEncoder();
}

// Leaves a render encoder open for the current framebuffer, reusing the open one unless clears are
// pending. Without a framebuffer the pass is opened with no attachments.
void MetalCommandList::checkActiveRenderEncoder() {
    endOtherEncoders(EncoderType::RENDER);
    if (pendingClears) {
        endActiveRenderEncoder(); // the clear starts a new render pass
    }
    if (activeRenderEncoder != nullptr) {
        return;
    }
    papple::RenderPassDescriptor pass;
    const MetalFramebuffer* framebuffer = targetFramebuffer;
    if (framebuffer != nullptr) {
        const size_t n = framebuffer->colorAttachments.size();
        // Load actions and clear values hold the colour attachments first, then depth at n and
        // stencil at n + 1. With two colour attachments, entries 0 and 1 are colour, 2 is depth
        // and 3 is stencil.
        assert(n <= papple::MaxColorAttachments && loadActions.size() == n + 2);
        for (size_t i = 0; i < n; i++) {
            papple::RenderPassColorAttachmentDescriptor& attachment = pass.colorAttachments[i];
            attachment.texture = shared(framebuffer->colorAttachments[i].getTexture());
            attachment.loadAction = static_cast<papple::LoadAction>(loadActions[i]);
            for (int c = 0; c < 4; c++) {
                attachment.clearColor[c] = clearValues[i].values[c];
            }
            // Results are stored because the pass may be split: a dispatch between two draws
            // closes this encoder, and the next draw opens another that loads the same
            // attachments.
            attachment.storeAction = papple::StoreAction::Store;
        }
        if (framebuffer->depthAttachment != nullptr) {
            // The depth view takes precedence over the attachment's own texture when the
            // framebuffer has one.
            const papple::Ref<papple::Texture> depth =
                shared(framebuffer->depthAttachmentView != nullptr ? framebuffer->depthAttachmentView->mtl.get()
                                                                   : framebuffer->depthAttachment->getTexture());
            pass.depthAttachment.texture = depth;
            pass.depthAttachment.loadAction = static_cast<papple::LoadAction>(loadActions[n]);
            pass.depthAttachment.clearDepth = clearValues[n].values[0];
            pass.depthAttachment.storeAction = papple::StoreAction::Store;
            // Stencil lives in the same texture as depth in this format, so both attachments point
            // to it. For other depth formats the stencil attachment stays unset.
            if (framebuffer->depthAttachmentFormat == RenderFormat::D32_FLOAT_S8_UINT) {
                pass.stencilAttachment.texture = depth;
                pass.stencilAttachment.loadAction = static_cast<papple::LoadAction>(loadActions[n + 1]);
                pass.stencilAttachment.clearStencil = static_cast<uint32_t>(clearValues[n + 1].values[0]);
                pass.stencilAttachment.storeAction = papple::StoreAction::Store;
            }
        }
        if (framebuffer->samplePositionsEnabled) {
            papple::SamplePosition positions[16];
            // The count is capped at the size of the local array.
            const uint32_t count = std::min(framebuffer->sampleCount, 16u);
            for (uint32_t i = 0; i < count; i++) {
                positions[i] = {framebuffer->samplePositions[i].x, framebuffer->samplePositions[i].y};
            }
            pass.setSamplePositions(positions, count);
        }
    }
    activeRenderEncoder = mtl->renderCommandEncoder(pass);
    activeRenderEncoder->label = "Graphics Render Encoder";
    // The waits are recorded before any draw, so the whole pass runs after the work it depends on.
    barrierWait(activeRenderEncoder.get(), MetalBarrierStage::GRAPHICS);
    encoderOpened = true;
    if (pendingClears) {
        // The clear belongs to the pass just opened. If the pass is later split, the following one
        // must load what was drawn instead of clearing it again.
        std::fill(loadActions.begin(), loadActions.end(), uint32_t(papple::LoadAction::Load));
        pendingClears = false;
    }
}

// Leaves a compute encoder open and sends it the dirty pipeline, descriptor sets and push
// constants, so a dispatch can follow directly.
void MetalCommandList::checkActiveComputeEncoder() {
    endOtherEncoders(EncoderType::COMPUTE);
    if (activeComputeEncoder == nullptr) {
        // Dispatches in a concurrent encoder may overlap on the GPU. Order between dependent ones
        // comes from barriers(), which closes this encoder and makes the next one wait on its
        // fence.
        activeComputeEncoder = mtl->computeCommandEncoder(papple::DispatchType::Concurrent);
        activeComputeEncoder->label = "Compute Encoder";
        encoderOpened = true;
        barrierWait(activeComputeEncoder.get(), MetalBarrierStage::COMPUTE);
        // A fresh encoder has nothing bound. Starting again from set 0 also puts the bound sets
        // back on the residency list, which was emptied when the previous encoder ended.
        computeDirtyFlags = AllComputeDirty;
        computeFirstDirtySet = 0;
        stateCache.computePipelineState = nullptr;
    }
    papple::ComputeCommandEncoder& encoder = *activeComputeEncoder;
    if ((computeDirtyFlags & DirtyPipeline) != 0) {
        if (computeState != nullptr && computeState->state.get() != stateCache.computePipelineState) {
            encoder.setComputePipelineState(computeState->state);
            stateCache.computePipelineState = computeState->state.get();
        }
        // The flag is dropped even when no pipeline is set; setPipeline raises it again once one
        // arrives.
        computeDirtyFlags &= ~DirtyPipeline;
    }
    // Descriptor sets carry no residency sets here (they are switched off on this
    // device), so there is nothing to commit before binding.
    if ((computeDirtyFlags & DirtyDescriptorSets) != 0) {
        const uint32_t count = computePipelineLayout != nullptr ? std::min(computePipelineLayout->setCount, 8u) : 0;
        // Set i is bound at buffer index i, starting from the lowest set that changed. If sets 3
        // and 1 were replaced, the loop runs from 1 and binds set 2 again as well.
        for (uint32_t i = computeFirstDirtySet; i < count; i++) {
            MetalDescriptorSet* set = computeDescriptorSets[i];
            if (set != nullptr) {
                makeResident(set);
                encoder.setBuffer(set->argumentBuffer, set->argumentBufferOffset, i);
            }
        }
        // One past the last set means that none is dirty, so the next setter's std::min takes its
        // own index.
        computeFirstDirtySet = MaxDescriptorSets;
        computeDirtyFlags &= ~DirtyDescriptorSets;
    }
    if ((computeDirtyFlags & DirtyPushConstants) != 0) {
        // Dirty compute constants are sent without comparing them to the cache, unlike the
        // graphics ones. setBytes copies the data, so the pending list may change right after.
        for (const PushConstantData& entry : computePushConstants) {
            if ((entry.stageFlags & RenderShaderStageFlag::COMPUTE) != 0 && !entry.data.empty()) {
                encoder.setBytes(entry.data.data(), entry.size, PushConstantsBufferIndexBase + entry.binding);
            }
        }
        stateCache.pushConstants = computePushConstants;
        computeDirtyFlags &= ~DirtyPushConstants;
    }
}

void MetalCommandList::checkActiveBlitEncoder() {
    endOtherEncoders(EncoderType::BLIT);
    if (activeBlitEncoder != nullptr) {
        return;
    }
    activeBlitEncoder = mtl->blitCommandEncoder(*device->sharedBlitDescriptor);
    activeBlitEncoder->label = "Copy Blit Encoder";
    encoderOpened = true;
    barrierWait(activeBlitEncoder.get(), MetalBarrierStage::COPY);
}

void MetalCommandList::checkActiveResolveTextureComputeEncoder() {
    endOtherEncoders(EncoderType::RESOLVE);
    if (activeResolveComputeEncoder != nullptr) {
        return;
    }
    activeResolveComputeEncoder = mtl->computeCommandEncoder(papple::DispatchType::Concurrent);
    activeResolveComputeEncoder->label = "Resolve Texture Encoder";
    // Set once when the encoder opens; a reused encoder still has it.
    activeResolveComputeEncoder->setComputePipelineState(device->resolveTexturePipelineState);
    encoderOpened = true;
    barrierWait(activeResolveComputeEncoder.get(), MetalBarrierStage::COPY);
}

// Graphics state, sent before each draw where it differs from the encoder's.

void MetalCommandList::checkForUpdatesInGraphicsState() {
    // Needs an open render encoder, so the draw calls run checkActiveRenderEncoder first. Each
    // block below compares pending values with the cache, sends the differences and lowers its
    // flag.
    papple::RenderCommandEncoder& encoder = *activeRenderEncoder;
    if ((graphicsDirtyFlags & DirtyPipeline) != 0) {
        if (renderState != nullptr && renderState->state.get() != stateCache.renderPipelineState) {
            encoder.setRenderPipelineState(renderState->state);
            stateCache.renderPipelineState = renderState->state.get();
        }
        graphicsDirtyFlags &= ~DirtyPipeline;
    }
    if ((graphicsDirtyFlags & DirtyDepthStencil) != 0) {
        // Without a pipeline there is nothing to send. The flag is still lowered, as setting a
        // pipeline raises it again.
        if (renderState != nullptr) {
            if (renderState->depthStencilState.get() != stateCache.depthStencilState) {
                encoder.setDepthStencilState(renderState->depthStencilState);
                stateCache.depthStencilState = renderState->depthStencilState.get();
            }
            if (renderState->stencilReference != stateCache.stencilReference) {
                encoder.setStencilReferenceValue(renderState->stencilReference);
                stateCache.stencilReference = renderState->stencilReference;
            }
        }
        graphicsDirtyFlags &= ~DirtyDepthStencil;
    }
    if ((graphicsDirtyFlags & DirtyRasterizer) != 0) {
        if (renderState != nullptr) {
            const uint64_t cull = uint64_t(renderState->cullMode);
            const uint64_t winding = uint64_t(renderState->winding);
            const uint64_t clip = renderState->depthClip ? 0 : 1; // clip, clamp
            if (cull != stateCache.cullMode) {
                encoder.setCullMode(cull);
                stateCache.cullMode = cull;
            }
            if (winding != stateCache.winding) {
                encoder.setFrontFacingWinding(winding);
                stateCache.winding = winding;
            }
            if (clip != stateCache.depthClipMode) {
                encoder.setDepthClipMode(clip);
                stateCache.depthClipMode = clip;
            }
        }
        graphicsDirtyFlags &= ~DirtyRasterizer;
    }
    if ((graphicsDirtyFlags & DirtyDepthBias) != 0) {
        if (renderState != nullptr) {
            // A pipeline with dynamic depth bias uses the values from setDepthBias, others use
            // their own. A pipeline switch can therefore change the bias even if setDepthBias was
            // not called, which is why setPipeline marks it dirty.
            const bool dynamic = renderState->dynamicDepthBias;
            const float bias = dynamic ? depthBias : renderState->depthBias;
            const float clamp = dynamic ? depthBiasClamp : renderState->depthBiasClamp;
            const float slope = dynamic ? slopeScaledDepthBias : renderState->slopeScaledDepthBias;
            if (bias != stateCache.depthBias || clamp != stateCache.depthBiasClamp ||
                slope != stateCache.slopeScaledDepthBias) {
                // The encoder takes slope before clamp, while this class's setDepthBias takes
                // clamp before slope.
                encoder.setDepthBias(bias, slope, clamp);
                stateCache.depthBias = bias;
                stateCache.depthBiasClamp = clamp;
                stateCache.slopeScaledDepthBias = slope;
            }
        }
        graphicsDirtyFlags &= ~DirtyDepthBias;
    }
    if ((graphicsDirtyFlags & DirtyViewports) != 0) {
        // An empty list is not sent, so the encoder keeps the viewports it has.
        if (!viewports.empty() && viewports != stateCache.viewports) {
            encoder.setViewports(viewports.data(), viewports.size());
            stateCache.viewports = viewports;
        }
        graphicsDirtyFlags &= ~DirtyViewports;
    }
    if ((graphicsDirtyFlags & DirtyScissors) != 0) {
        if (!scissors.empty() && scissors != stateCache.scissors) {
            encoder.setScissorRects(scissors.data(), scissors.size());
            stateCache.scissors = scissors;
        }
        graphicsDirtyFlags &= ~DirtyScissors;
    }
    // Slots without a buffer are those end() forgot: a new encoder has nothing bound
    // there either, so they are not sent.
    for (uint32_t mask = vertexBufferDirtyMask; mask != 0; mask &= mask - 1) {
        // Takes the lowest set bit, and the loop step clears it: a mask of binary 10100 gives slot
        // 2, then slot 4. The loop ends at zero, for which __builtin_ctz is undefined.
        const uint32_t slot = static_cast<uint32_t>(__builtin_ctz(mask));
        if (vertexBuffers[slot] != nullptr) {
            // Vertex buffers share the vertex stage's buffer table with descriptor sets and push
            // constants, so the slot is shifted by a base index.
            encoder.setVertexBuffer(vertexBuffers[slot], vertexBufferOffsets[slot], MetalVertexBufferIndexBase + slot);
        }
    }
    vertexBufferDirtyMask = 0;
    // No residency sets to commit: they are switched off on this device.
    if ((graphicsDirtyFlags & DirtyDescriptorSets) != 0) {
        const uint32_t count = graphicsPipelineLayout != nullptr ? std::min(graphicsPipelineLayout->setCount, 8u) : 0;
        for (uint32_t i = graphicsFirstDirtySet; i < count; i++) {
            MetalDescriptorSet* set = graphicsDescriptorSets[i];
            if (set != nullptr) {
                makeResident(set);
                // Both stages get the argument buffer at the same index, whichever of them reads
                // it.
                encoder.setFragmentBuffer(set->argumentBuffer, set->argumentBufferOffset, i);
                encoder.setVertexBuffer(set->argumentBuffer, set->argumentBufferOffset, i);
            }
        }
        graphicsFirstDirtySet = MaxDescriptorSets;
        graphicsDirtyFlags &= ~DirtyDescriptorSets;
    }
    if ((graphicsDirtyFlags & DirtyPushConstants) != 0) {
        // Flags are raised on every write, even of equal data, so this comparison is what avoids
        // sending the same bytes again.
        if (!samePushConstants(graphicsPushConstants, stateCache.pushConstants)) {
            for (const PushConstantData& entry : graphicsPushConstants) {
                if (entry.data.empty()) {
                    continue;
                }
                const uint32_t index = PushConstantsBufferIndexBase + entry.binding;
                // The two stages are tested separately, since one range can be visible to both and
                // then needs both calls.
                if ((entry.stageFlags & RenderShaderStageFlag::VERTEX) != 0) {
                    encoder.setVertexBytes(entry.data.data(), entry.size, index);
                }
                if ((entry.stageFlags & RenderShaderStageFlag::PIXEL) != 0) {
                    encoder.setFragmentBytes(entry.data.data(), entry.size, index);
                }
            }
            stateCache.pushConstants = graphicsPushConstants;
        }
        graphicsDirtyFlags &= ~DirtyPushConstants;
    }
}

// Residency.

void MetalCommandList::makeResident(MetalDescriptorSet* set) {
    // Without a residency set the set's resources are declared when the encoder ends.
    if (std::find(setsToMakeResident.begin(), setsToMakeResident.end(), set) == setsToMakeResident.end()) {
        // Each set is listed once, however often it is bound. The raw pointer is read again when
        // the encoder ends, so the set must live until then, and the descriptors declared are
        // those it holds at that moment.
        setsToMakeResident.push_back(set);
    }
}

// Declares the resources that shaders reach through argument buffers, which Metal cannot see from
// the bindings alone. The isCompute flag must match the encoder's real type, because the other
// branch casts it to a render encoder.
void MetalCommandList::bindEncoderResources(papple::CommandEncoder* encoder, bool isCompute) {
    const auto use = [&](const void* resource, uint32_t usage) {
        if (isCompute) {
            encoder->useResource(resource, usage);
        } else {
            static_cast<papple::RenderCommandEncoder*>(encoder)->useResource(resource, usage,
                                                                             RenderStagesVertexFragment);
        }
    };
    if (!device->residencySetsEnabled) {
        // The list of resident buffers belongs to the device and not to this command list, so it
        // is read under the device's lock.
        std::lock_guard<std::mutex> lock(device->resourceMutex);
        for (const papple::Buffer* resource : device->residentResources) {
            use(resource, mtl::ResourceUsageRead);
        }
    }
    for (const MetalDescriptorSet* set : setsToMakeResident) {
        for (const MetalDescriptorSet::DescriptorRecord& record : set->descriptors) {
            if (record.resource != nullptr) {
                // The usage follows from the descriptor type, and records without a resource are
                // skipped.
                use(record.resource.get(), mapResourceUsage(record.type));
            }
        }
    }
}

// Barriers.

papple::Ref<papple::Fence> MetalCommandList::getBarrierStageFence(MetalBarrierStage stage) {
    const uint32_t s = static_cast<uint32_t>(stage);
    assert(s < StageCount);
    // The index moves on once per request, not on each call. After begin() the first graphics
    // encoder to end creates Graphics Fence 0; a second one with no barrier in between updates the
    // same fence, and after a barrier the next takes fence 1.
    if ((fenceRequestMask & (1u << s)) != 0) {
        fenceRequestMask &= ~(1u << s);
        currentFenceIndex[s]++;
        // The index grows by one at a time, so it can reach the list's size but not pass it. Below
        // that size, a fence from an earlier recording is reused.
        if (size_t(currentFenceIndex[s]) == fences[s].size()) {
            papple::Ref<papple::Fence> fence = device->mtl->newFence();
            char label[64];
            std::snprintf(label, sizeof(label), "%s Fence %d", stageName(s), currentFenceIndex[s]);
            fence->label = label;
            fences[s].push_back(fence);
        }
    }
    return currentFenceIndex[s] >= 0 ? fences[s][size_t(currentFenceIndex[s])] : nullptr;
}

void MetalCommandList::barrierWait(papple::CommandEncoder* encoder, MetalBarrierStage stage) {
    const uint32_t s = static_cast<uint32_t>(stage);
    for (uint32_t producer = 0; producer < StageCount; producer++) {
        const int32_t index = waitIndices[s][producer];
        if (index < 0) {
            continue;
        }
        // A non-negative index was copied from currentFenceIndex, whose fence had been created by
        // then, so the lookup stays in range.
        const papple::Ref<papple::Fence>& fence = fences[producer][size_t(index)];
        if (stage == MetalBarrierStage::GRAPHICS) {
            static_cast<papple::RenderCommandEncoder*>(encoder)->waitForFence(fence, RenderStagesVertexFragment);
        } else {
            encoder->waitForFence(fence);
        }
    }
}

// Signals the stage's current fence when the encoder's work is done. It must be called before
// endEncoding.
void MetalCommandList::barrierUpdate(papple::CommandEncoder* encoder, MetalBarrierStage stage) {
    const papple::Ref<papple::Fence> fence = getBarrierStageFence(stage);
    if (fence == nullptr) {
        return;
    }
    if (stage == MetalBarrierStage::GRAPHICS) {
        static_cast<papple::RenderCommandEncoder*>(encoder)->updateFence(fence, RenderStagesVertexFragment);
    } else {
        encoder->updateFence(fence);
    }
}

// Makes later encoders of the destination stages wait for the work the source stages have finished
// so far. If a compute encoder has updated fence 0 and graphics is the destination,
// waitIndices[GRAPHICS][COMPUTE] becomes 0 and the next render encoder waits for Compute Fence 0.
void MetalCommandList::setBarrier(RenderBarrierStages sourceStages, RenderBarrierStages destinationStages) {
    for (uint32_t s = 0; s < StageCount; s++) {
        // Bit s of the mask stands for stage number s, so the MetalBarrierStage values must match
        // the bit positions in RenderBarrierStages.
        if ((sourceStages & (1u << s)) == 0) {
            continue;
        }
        // Still -1 if no encoder of this stage has ended since begin(), and barrierWait then skips
        // it.
        const int32_t index = currentFenceIndex[s];
        for (uint32_t d = 0; d < StageCount; d++) {
            if (d != s && (destinationStages & (1u << d)) != 0) {
                waitIndices[d][s] = index;
            }
        }
        // A source stage also waits for itself, even when it is not a destination. Since a wait
        // slot keeps just the newest index, this chain is needed: work under fence 1 has waited
        // for fence 0, so waiting for fence 1 covers both.
        waitIndices[s][s] = index;
        // The stage's next encoder must signal a new fence, or it would update the one that other
        // encoders now wait on.
        fenceRequestMask |= 1u << s;
    }
}

// Callers name just the stages that will use the resources next. The source stages come from what
// each resource remembers of its previous barrier, and that memory is then replaced.
void MetalCommandList::barriers(RenderBarrierStages stages, const RenderBufferBarrier* bufferBarriers,
                                uint32_t bufferBarriersCount, const RenderTextureBarrier* textureBarriers,
                                uint32_t textureBarriersCount) {
    if (bufferBarriersCount == 0 && textureBarriersCount == 0) {
        return;
    }
    RenderBarrierStages source = 0;
    for (uint32_t i = 0; i < bufferBarriersCount; i++) {
        auto* buffer = static_cast<MetalBuffer*>(bufferBarriers[i].buffer);
        source |= buffer->barrierStages;
        buffer->barrierStages = stages;
    }
    for (uint32_t i = 0; i < textureBarriersCount; i++) {
        auto* texture = static_cast<ExtendedRenderTexture*>(textureBarriers[i].texture);
        source |= texture->barrierStages;
        texture->barrierStages = stages;
    }
    // Closing the encoder is what updates its fence and settles the current index, so it must come
    // before setBarrier copies that index.
    endOtherEncoders(EncoderType::NONE);
    if (pendingClears) {
        // Pending clears run before the barrier, so the render pass that carries them counts as
        // earlier work for the stages that wait.
        handlePendingClears();
    }
    setBarrier(source, stages);
}

// Recording.

void MetalCommandList::dispatch(uint32_t threadGroupCountX, uint32_t threadGroupCountY, uint32_t threadGroupCountZ) {
    checkActiveComputeEncoder();
    assert(computeState != nullptr && "a compute pipeline is set before a dispatch");
    // In builds without asserts, a dispatch with no pipeline is dropped here, since the thread
    // group size below comes from the pipeline.
    if (computeState == nullptr) {
        return;
    }
    activeComputeEncoder->dispatchThreadgroups(
        {threadGroupCountX, threadGroupCountY, threadGroupCountZ},
        {computeState->threadGroupSizeX, computeState->threadGroupSizeY, computeState->threadGroupSizeZ});
}

void MetalCommandList::traceRays(uint32_t, uint32_t, uint32_t, RenderBufferReference,
                                 const RenderShaderBindingGroupsInfo&) {}

void MetalCommandList::drawInstanced(uint32_t vertexCountPerInstance, uint32_t instanceCount,
                                     uint32_t startVertexLocation, uint32_t startInstanceLocation) {
    // The order matters: the first call may open a new encoder and mark all state dirty, and the
    // second then sends that state to it.
    checkActiveRenderEncoder();
    checkForUpdatesInGraphicsState();
    activeRenderEncoder->drawPrimitives(uint32_t(primitiveType), startVertexLocation, vertexCountPerInstance,
                                        instanceCount, startInstanceLocation);
}

void MetalCommandList::drawIndexedInstanced(uint32_t indexCountPerInstance, uint32_t instanceCount,
                                            uint32_t startIndexLocation, int32_t baseVertexLocation,
                                            uint32_t startInstanceLocation) {
    checkActiveRenderEncoder();
    checkForUpdatesInGraphicsState();
    // The start index becomes a byte offset: with 16-bit indices, a buffer offset of 100 and start
    // index 6 give 100 + 2 * 6 = 112. The operands are widened to 64 bits so the product cannot
    // wrap.
    activeRenderEncoder->drawIndexedPrimitives(
        uint32_t(primitiveType), indexCountPerInstance, uint32_t(indexType), indexBuffer,
        uint64_t(indexBufferOffset) + uint64_t(indexElementSize) * startIndexLocation, instanceCount,
        baseVertexLocation, startInstanceLocation);
}

// Bindings: pending state only.

void MetalCommandList::setPipeline(const RenderPipeline* pipeline) {
    const auto* metal = static_cast<const MetalPipeline*>(pipeline);
    switch (metal->type) {
    case MetalPipeline::Type::GRAPHICS: {
        const auto* graphics = static_cast<const MetalGraphicsPipeline*>(metal);
        // The primitive type is an argument of each draw call and not encoder state, so it needs
        // no dirty flag.
        primitiveType = graphics->primitiveType;
        if (renderState != graphics) {
            renderState = graphics;
            // The depth bias, depth-stencil and rasterizer values are read from the pipeline
            // object, so they are checked again along with it.
            graphicsDirtyFlags |= DirtyPipeline | DirtyDepthBias | DirtyDepthStencil | DirtyRasterizer;
        }
        break;
    }
    case MetalPipeline::Type::COMPUTE: {
        const auto* compute = static_cast<const MetalComputePipeline*>(metal);
        if (computeState != compute) {
            computeState = compute;
            computeDirtyFlags |= DirtyPipeline;
        }
        break;
    }
    case MetalPipeline::Type::UNKNOWN:
        break;
    }
}

// Choosing a different layout drops the bound sets and push constants, so the layout has to be set
// before them. Setting the same layout again changes nothing.
void MetalCommandList::setComputePipelineLayout(const RenderPipelineLayout* pipelineLayout) {
    const auto* layout = static_cast<const MetalPipelineLayout*>(pipelineLayout);
    if (layout == computePipelineLayout) {
        return;
    }
    computePipelineLayout = layout;
    std::fill(std::begin(computeDescriptorSets), std::end(computeDescriptorSets), nullptr);
    computePushConstants.clear();
    // The cache is shared with graphics; emptying it costs at most a repeated send.
    stateCache.pushConstants.clear();
    computeDirtyFlags |= DirtyDescriptorSets | DirtyPushConstants;
    computeFirstDirtySet = 0;
}

void MetalCommandList::setComputePushConstants(uint32_t rangeIndex, const void* data, uint32_t offset, uint32_t size) {
    storePushConstants(computePushConstants, computePipelineLayout, rangeIndex, data, offset, size);
    computeDirtyFlags |= DirtyPushConstants;
}

void MetalCommandList::setComputeDescriptorSet(RenderDescriptorSet* descriptorSet, uint32_t setIndex) {
    assert(setIndex < MaxDescriptorSets);
    auto* set = static_cast<MetalDescriptorSet*>(descriptorSet);
    if (computeDescriptorSets[setIndex] != set) {
        computeDescriptorSets[setIndex] = set;
        computeDirtyFlags |= DirtyDescriptorSets;
        // Keeps the lowest changed index, from which the next dispatch binds again.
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
    // Needed because the comparison before a draw ignores bindings: equal data under a new layout
    // could belong at another buffer index.
    stateCache.pushConstants.clear();
    graphicsDirtyFlags |= DirtyDescriptorSets | DirtyPushConstants;
    graphicsFirstDirtySet = 0;
}

void MetalCommandList::setGraphicsPushConstants(uint32_t rangeIndex, const void* data, uint32_t offset, uint32_t size) {
    storePushConstants(graphicsPushConstants, graphicsPipelineLayout, rangeIndex, data, offset, size);
    graphicsDirtyFlags |= DirtyPushConstants;
}

void MetalCommandList::setGraphicsDescriptorSet(RenderDescriptorSet* descriptorSet, uint32_t setIndex) {
    assert(setIndex < MaxDescriptorSets);
    auto* set = static_cast<MetalDescriptorSet*>(descriptorSet);
    // Binding the set that is already there raises no flag, so repeated calls cost nothing at the
    // next draw.
    if (graphicsDescriptorSets[setIndex] != set) {
        graphicsDescriptorSets[setIndex] = set;
        graphicsDirtyFlags |= DirtyDescriptorSets;
        graphicsFirstDirtySet = std::min(graphicsFirstDirtySet, setIndex);
    }
}

void MetalCommandList::setGraphicsRootDescriptor(RenderBufferReference, uint32_t) {}
void MetalCommandList::setRaytracingPipelineLayout(const RenderPipelineLayout*) {}
void MetalCommandList::setRaytracingPushConstants(uint32_t, const void*, uint32_t, uint32_t) {}
void MetalCommandList::setRaytracingDescriptorSet(RenderDescriptorSet*, uint32_t) {}

void MetalCommandList::setIndexBuffer(const RenderIndexBufferView* view) {
    // A null view keeps the index buffer set before.
    if (view == nullptr) {
        return;
    }
    indexBuffer = static_cast<const MetalBuffer*>(view->buffer.ref)->mtl;
    indexBufferOffset = static_cast<uint32_t>(view->buffer.offset);
    if (view->format == RenderFormat::R32_UINT) {
        indexType = mtl::IndexType::UInt32;
        indexElementSize = 4;
    } else {
        // Formats other than R32_UINT are treated as 16-bit indices.
        indexType = mtl::IndexType::UInt16;
        indexElementSize = 2;
    }
}

void MetalCommandList::setVertexBuffers(uint32_t startSlot, const RenderVertexBufferView* views, uint32_t viewCount,
                                        const RenderInputSlot*) {
    if (views == nullptr || viewCount == 0) {
        return;
    }
    assert(startSlot + viewCount <= MaxVertexBuffers && "vertex-buffer slots 0 to 18");
    // The bound is tested again in the loop, so builds without asserts ignore slots past the end
    // instead of writing outside the arrays.
    for (uint32_t i = 0; i < viewCount && startSlot + i < MaxVertexBuffers; i++) {
        const uint32_t slot = startSlot + i;
        if (views[i].buffer.ref != nullptr) {
            vertexBuffers[slot] = static_cast<const MetalBuffer*>(views[i].buffer.ref)->mtl;
            vertexBufferOffsets[slot] = static_cast<uint32_t>(views[i].buffer.offset);
        } else {
            // A view without a buffer gets the device's null buffer, so the slot is still bound to
            // something, unlike a slot that was left unset.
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
    // The flag is raised only when the list differs from what the encoder has. If an earlier call
    // raised it and this one returns to the old values, the comparison before the draw skips the
    // send.
    if (viewports != stateCache.viewports) {
        graphicsDirtyFlags |= DirtyViewports;
    }
}

void MetalCommandList::setScissors(const RenderRect* rects, uint32_t count) {
    scissors.clear();
    for (uint32_t i = 0; i < count; i++) {
        // Rectangles are clamped to the framebuffer bound at this moment, so the framebuffer
        // should be set before the scissors.
        scissors.push_back(clampScissorRectIfNecessary(rects[i], targetFramebuffer));
    }
    if (scissors != stateCache.scissors) {
        graphicsDirtyFlags |= DirtyScissors;
    }
}

// Switching closes the open encoder even for the same framebuffer, and resets its load actions and
// clear values. Clears for the new framebuffer must therefore be requested after this call.
void MetalCommandList::setFramebuffer(const RenderFramebuffer* framebuffer) {
    endOtherEncoders(EncoderType::NONE);
    if (pendingClears) {
        handlePendingClears(); // the clears reach the old framebuffer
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
    // The two extra entries are for depth and stencil, and they exist even if the framebuffer has
    // neither.
    const size_t count = targetFramebuffer->colorAttachments.size() + 2;
    // Contents are kept unless a clear replaces the action.
    loadActions.assign(count, uint32_t(papple::LoadAction::Load));
    clearValues.assign(count, ClearValue{});
}

// The values take effect only with a pipeline that has dynamic depth bias; with others they stay
// stored for later.
void MetalCommandList::setDepthBias(float bias, float clamp, float slope) {
    depthBias = bias;
    depthBiasClamp = clamp;
    slopeScaledDepthBias = slope;
    graphicsDirtyFlags |= DirtyDepthBias;
}

void MetalCommandList::buildBottomLevelAS(const RenderAccelerationStructure*, RenderBufferReference,
                                          const RenderBottomLevelASBuildInfo&) {}
void MetalCommandList::buildTopLevelAS(const RenderAccelerationStructure*, RenderBufferReference, RenderBufferReference,
                                       const RenderTopLevelASBuildInfo&) {}
void MetalCommandList::discardTexture(const RenderTexture*) {}
void MetalCommandList::resetQueryPool(const RenderQueryPool*, uint32_t, uint32_t) {}

// Moves negative origins to 0 and cuts the size to the smallest colour attachment, as Metal
// rejects scissors outside the render pass. On a 64 by 64 target, left -10, top 0, right 100,
// bottom 50 becomes x 0, y 0, width 64, height 50.
MetalScissorRect clampScissorRectIfNecessary(const RenderRect& rect, const MetalFramebuffer* framebuffer) {
    const int32_t left = std::max(rect.left, 0);
    const int32_t top = std::max(rect.top, 0);
    // Catches empty and inverted rectangles, and those entirely left of or above the origin. Past
    // this point right and bottom are positive, so the unsigned casts below keep their values.
    if (left >= rect.right || top >= rect.bottom) {
        return {};
    }
    MetalScissorRect scissor;
    scissor.x = uint32_t(left);
    scissor.y = uint32_t(top);
    scissor.width = uint32_t(std::max(rect.right, 0) - left);
    scissor.height = uint32_t(std::max(rect.bottom, 0) - top);
    if (framebuffer != nullptr && !framebuffer->colorAttachments.empty()) {
        // Starts at the largest 32-bit signed value, so the first attachment sets the limit.
        uint32_t w = 2147483647u, h = 2147483647u;
        for (const MetalAttachment& attachment : framebuffer->colorAttachments) {
            w = std::min(w, attachment.width);
            h = std::min(h, attachment.height);
        }
        if (uint32_t(rect.right) > w) {
            // A left edge beyond the limit gives width 0; with left 80 and a limit of 64, the
            // unsigned subtraction would wrap to a huge number.
            scissor.width = uint32_t(left) > w ? 0 : w - uint32_t(left);
        }
        if (uint32_t(rect.bottom) > h) {
            scissor.height = uint32_t(top) > h ? 0 : h - uint32_t(top);
        }
    }
    return scissor;
}

} // namespace ruzid
