/*
 * Holds the GPU images behind one console framebuffer address, colour or depth, and records the
 * draws, clears, resolves and filters that work on them. resize creates the main texture;
 * framebuffers and descriptor sets are built on first need and dropped together with the textures.
 * Copies and clears raise resolvedTextureDirty, resolveTarget then refreshes the single-sampled
 * copy of a multisampled colour target, and downsampleTarget calls it before shrinking the image.
 * The work is only recorded on the worker's command list, so it takes effect once that list is
 * executed, and the target needs a size before anything is recorded.
 */
#include "render/ve64_render_target.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <string>
#include <vector>

#include "shared/ve64_gpu_records.h"

namespace VE64 {

namespace {

using ruzid::RenderTextureLayout;

// Rounds halves away from zero and bounds to 1..MaxDimension; a value that is not a
// number, or rounds below 1, gives 1.
uint32_t clampedNearest(float value) {
    const float rounded = std::round(value);
    // The test is negated because comparisons with NaN are false: NaN lands in this branch, where
    // rounded < 1.0f would let it through to the integer conversion.
    if (!(rounded >= 1.0f)) {
        return 1;
    }
    // Bounded before the cast, since converting a float beyond the range of uint32_t is undefined.
    if (rounded >= float(RenderTarget::MaxDimension)) {
        return RenderTarget::MaxDimension;
    }
    return uint32_t(rounded);
}

// A pixel edge from a float; a value that is not a number gives 0 and values beyond
// the 32-bit range are bounded, so the conversion is always defined.
int32_t pixelEdge(float value) {
    // NaN is the one value that differs from itself; std::clamp would pass it on to the cast.
    if (!(value == value)) {
        return 0;
    }
    // 2147483520 is the largest float below 2^31. INT32_MAX has no exact float form and would
    // round up to 2^31, which no longer fits int32_t.
    return int32_t(std::clamp(value, -2147483520.0f, 2147483520.0f));
}

// Barrier lists reused on each thread, so recording allocates nothing once warm.
std::vector<ruzid::RenderTextureBarrier>& threadBarriers() {
    // Each call on a thread hands back the same list, emptied, so a caller must record its
    // barriers before anything else on that thread asks for the list again.
    thread_local std::vector<ruzid::RenderTextureBarrier> barriers;
    barriers.clear();
    return barriers;
}

void recordBarriers(ruzid::RenderCommandList* list, ruzid::RenderBarrierStages stages,
                    const std::vector<ruzid::RenderTextureBarrier>& barriers) {
    list->barriers(stages, nullptr, 0, barriers.data(), uint32_t(barriers.size()));
}

std::unique_ptr<ruzid::RenderTextureView> wholeView(ruzid::RenderTexture* texture, ruzid::RenderFormat format) {
    ruzid::RenderTextureViewDesc desc;
    desc.format = format;
    desc.dimension = ruzid::RenderTextureViewDimension::TEXTURE_2D;
    return texture->createTextureView(desc);
}

// Attaches exactly one colour texture, while depth may be null; a depth target therefore passes
// its dummyTexture as color. The description points at the color parameter itself, so it must not
// be kept beyond this call.
std::unique_ptr<ruzid::RenderFramebuffer>
makeFramebuffer(ruzid::RenderDevice* device, const ruzid::RenderTexture* color, const ruzid::RenderTexture* depth) {
    ruzid::RenderFramebufferDesc desc;
    desc.colorAttachments = &color;
    desc.colorAttachmentsCount = 1;
    desc.depthAttachment = depth;
    return device->createFramebuffer(desc);
}

// Viewport and matching scissor over a whole-pixel rectangle.
void setRectangle(ruzid::RenderCommandList* list, uint32_t x, uint32_t y, uint32_t width, uint32_t height) {
    const ruzid::RenderViewport viewport{float(x), float(y), float(width), float(height), 0.0f, 1.0f};
    // The scissor takes edges, not a size: x 8 with width 16 gives left 8 and right 24.
    const ruzid::RenderRect scissor{int32_t(x), int32_t(y), int32_t(x + width), int32_t(y + height)};
    list->setViewports(&viewport, 1);
    list->setScissors(&scissor, 1);
}

void setGraphicsEntry(ruzid::RenderCommandList* list, const ShaderLibraryEntry& entry) {
    list->setPipeline(entry.pipeline.get());
    list->setGraphicsPipelineLayout(entry.pipelineLayout.get());
}

// No vertex buffer is bound, so the vertex shader has to derive the three positions itself. The
// area written is bounded by the viewport and scissor, which the caller sets beforehand.
void drawFullScreenTriangle(ruzid::RenderCommandList* list) {
    list->setVertexBuffers(0, nullptr, 0, nullptr);
    list->drawInstanced(3, 1, 0, 0);
}

} // namespace

// Only stores the settings; no texture is made until resize or a setup method is given a worker.
RenderTarget::RenderTarget(uint32_t addressForName_, Framebuffer::Type type_,
                           const ruzid::RenderMultisampling& multisampling_, bool usesHDR_)
    : multisampling(multisampling_), addressForName(addressForName_), type(type_), usesHDR(usesHDR_) {}

RenderTarget::~RenderTarget() { releaseTextures(); }

// Drops dependants before what they refer to: descriptor sets, then framebuffers, then each view
// ahead of its texture. Width, height, format and the dirty flag keep their values here;
// setupTexture assigns the new size and format afterwards.
void RenderTarget::releaseTextures() {
    targetCopyDescSet.reset();
    tileCopyDescSet.reset();
    resolveDescSet.reset();
    filterDescSet.reset();
    fbWriteDescSet.reset();
    textureFramebuffer.reset();
    resolveFramebuffer.reset();
    dummyTexture.reset();
    downsampledTexture.reset();
    resolvedTextureView.reset();
    resolvedTexture.reset();
    textureView.reset();
    texture.reset();
}

// Grows the target and never shrinks it, each axis on its own: a 320x240 target asked for 256x480
// becomes 320x480. Growing recreates the textures, so the old contents are lost and pointers to
// the old textures, views and framebuffers become invalid. Returns true exactly when that
// happened.
bool RenderTarget::resize(RenderWorker* worker, uint32_t newWidth, uint32_t newHeight) {
    if (width >= newWidth && height >= newHeight) {
        return false;
    }
    const uint32_t grownWidth = std::max(width, newWidth);
    const uint32_t grownHeight = std::max(height, newHeight);
    if (type == Framebuffer::Type::Depth) {
        setupDepth(worker, grownWidth, grownHeight);
    } else {
        setupColor(worker, grownWidth, grownHeight);
    }
    return true;
}

// Common part of setupColor and setupDepth. Everything built on the old texture is released first,
// because cached framebuffers and descriptor sets would otherwise still refer to it.
void RenderTarget::setupTexture(RenderWorker* worker, uint32_t width_, uint32_t height_, ruzid::RenderFormat format_,
                                ruzid::RenderTextureFlags flags, const char* namePrefix) {
    releaseTextures();
    width = width_;
    height = height_;
    // The downsampled texture was released above, so the multiplier it was built for is forgotten
    // too.
    downsampledTextureMultiplier = 0;
    // Kept because copyFromTarget tells colour from depth by comparing this format.
    format = format_;

    ruzid::RenderTextureDesc desc = ruzid::RenderTextureDesc::Texture2D(width, height, 1, format, flags);
    desc.multisampling = multisampling;
    texture = worker->device->createTexture(desc);
    textureView = wholeView(texture.get(), format);
    texture->setName(namePrefix + std::to_string(addressForName));
    // Lets holders of a framebuffer built from this texture notice the replacement:
    // RenderFramebufferStorage notes the revision it was set up with.
    textureRevision++;
}

void RenderTarget::setupColor(RenderWorker* worker, uint32_t width_, uint32_t height_) {
    setupTexture(worker, width_, height_, colorBufferFormat(usesHDR), ruzid::RenderTextureFlag::RENDER_TARGET,
                 "Render Target Color #");
    // A multisampled target gets a second, single-sampled texture of the same size and format for
    // readers. Without multisampling it stays null and getResolvedTexture returns the main texture
    // instead.
    if (multisampling.sampleCount > 1) {
        const ruzid::RenderTextureDesc desc =
            ruzid::RenderTextureDesc::Texture2D(width, height, 1, format, ruzid::RenderTextureFlag::RENDER_TARGET);
        resolvedTexture = worker->device->createTexture(desc);
        resolvedTextureView = wholeView(resolvedTexture.get(), format);
        resolvedTexture->setName("Render Target Color Resolved #" + std::to_string(addressForName));
    }
}

// Creates no resolved texture even when multisampled, so resolveTarget does nothing for a depth
// target and getResolvedTexture returns the depth texture itself.
void RenderTarget::setupDepth(RenderWorker* worker, uint32_t width_, uint32_t height_) {
    setupTexture(worker, width_, height_, depthBufferFormat(), ruzid::RenderTextureFlag::DEPTH_TARGET,
                 "Render Target Depth #");
}

// Makes the colour attachment that accompanies a depth texture in its framebuffer. It takes the
// size and sample count of the depth texture, as attachments used together have to agree.
// releaseTextures drops both, so an existing dummy still matches the current size.
void RenderTarget::setupDummy(RenderWorker* worker) {
    if (dummyTexture != nullptr) {
        return;
    }
    ruzid::RenderTextureDesc desc = ruzid::RenderTextureDesc::Texture2D(width, height, 1, colorBufferFormat(usesHDR),
                                                                        ruzid::RenderTextureFlag::RENDER_TARGET);
    desc.multisampling = multisampling;
    dummyTexture = worker->device->createTexture(desc);
    dummyTexture->setName("Render Target Dummy");
}

// Built once and reused until releaseTextures. The same member serves colour and depth, so a
// target must use only the setup method that fits its type.
void RenderTarget::setupColorFramebuffer(RenderWorker* worker) {
    if (textureFramebuffer == nullptr) {
        textureFramebuffer = makeFramebuffer(worker->device, texture.get(), nullptr);
    }
}

// Needs resolvedTexture to exist; recordRasterResolve checks that before calling.
void RenderTarget::setupResolveFramebuffer(RenderWorker* worker) {
    if (resolveFramebuffer == nullptr) {
        resolveFramebuffer = makeFramebuffer(worker->device, resolvedTexture.get(), nullptr);
    }
}

void RenderTarget::setupDepthFramebuffer(RenderWorker* worker) {
    // Must run before the framebuffer is built, which takes the dummy as its colour attachment.
    setupDummy(worker);
    if (textureFramebuffer == nullptr) {
        textureFramebuffer = makeFramebuffer(worker->device, dummyTexture.get(), texture.get());
    }
}

ruzid::RenderFormat RenderTarget::colorBufferFormat(bool usesHDR) { return renderTargetColorFormat(usesHDR); }

ruzid::RenderFormat RenderTarget::depthBufferFormat() { return renderTargetDepthFormat(); }

// Redraws a rectangle of src into this target, turning depth into colour or colour into depth. The
// rectangle is in this target's pixels, and the shader variant follows the sample count of the
// source, not of the destination. Both targets must already have textures.
void RenderTarget::copyFromTarget(RenderWorker* worker, RenderTarget* src, uint32_t x, uint32_t y, uint32_t width_,
                                  uint32_t height_, const ShaderLibrary* shaderLibrary) {
    const bool sourceMultisampled = src->multisampling.sampleCount > 1;
    // Direction is decided from the formats the textures were created with, not from type. Each
    // side is compared using its own usesHDR, since the two targets may differ in it.
    const bool toColor = format == colorBufferFormat(usesHDR) && src->format == depthBufferFormat();
    const bool toDepth = format == depthBufferFormat() && src->format == colorBufferFormat(src->usesHDR);
    assert((toColor || toDepth) && "copyFromTarget converts only between a colour and a depth target");
    // Repeats the test because assert disappears when NDEBUG is defined; a pair of the same kind
    // then records nothing.
    if (!toColor && !toDepth) {
        return;
    }

    std::vector<ruzid::RenderTextureBarrier>& barriers = threadBarriers();
    const ShaderLibraryEntry* entry = nullptr;
    if (toColor) {
        entry = sourceMultisampled ? &shaderLibrary->rtCopyDepthToColorMS : &shaderLibrary->rtCopyDepthToColor;
        setupColorFramebuffer(worker);
        barriers.push_back({texture.get(), RenderTextureLayout::COLOR_WRITE});
    } else {
        entry = sourceMultisampled ? &shaderLibrary->rtCopyColorToDepthMS : &shaderLibrary->rtCopyColorToDepth;
        setupDepthFramebuffer(worker);
        barriers.push_back({texture.get(), RenderTextureLayout::DEPTH_WRITE});
        // The dummy is bound as the colour attachment, so it needs its layout as much as the depth
        // texture does.
        barriers.push_back({dummyTexture.get(), RenderTextureLayout::COLOR_WRITE});
    }

    // The set lives in the source because it names the source's texture: when src releases its
    // textures, the set goes with them.
    if (src->targetCopyDescSet == nullptr) {
        src->targetCopyDescSet = std::make_unique<RenderTargetCopyDescriptorSet>(worker->device);
    }
    src->targetCopyDescSet->get()->setTexture(src->targetCopyDescSet->gInput, src->texture.get(),
                                              RenderTextureLayout::SHADER_READ, src->textureView.get());
    barriers.push_back({src->texture.get(), RenderTextureLayout::SHADER_READ});

    ruzid::RenderCommandList* list = worker->commandList.get();
    recordBarriers(list, ruzid::RenderBarrierStage::GRAPHICS, barriers);
    list->setFramebuffer(textureFramebuffer.get());
    setRectangle(list, x, y, width_, height_);
    setGraphicsEntry(list, *entry);
    list->setGraphicsDescriptorSet(src->targetCopyDescSet->get(), 0);
    const interop::RenderTargetCopyCB constants{usesHDR ? 1u : 0u};
    list->setGraphicsPushConstants(0, &constants, 0, sizeof(constants));
    drawFullScreenTriangle(list);
    // Makes the next resolveTarget refresh the single-sampled copy. On a target without
    // resolvedTexture the flag has no effect.
    resolvedTextureDirty = true;
}

// For callers that draw into the texture by other means than the methods here; without the mark,
// resolveTarget would skip and readers would get the earlier image.
void RenderTarget::markForResolve() { resolvedTextureDirty = true; }

// Resolves src straight into this target's main texture, starting at the top left corner. Only the
// area both have is covered: a 640x480 source and an 800x300 target give 640x300.
void RenderTarget::resolveFromTarget(RenderWorker* worker, RenderTarget* src, const ShaderLibrary* shaderLibrary) {
    const uint32_t resolveWidth = std::min(src->width, width);
    const uint32_t resolveHeight = std::min(src->height, height);
    ruzid::RenderCommandList* list = worker->commandList.get();
    std::vector<ruzid::RenderTextureBarrier>& barriers = threadBarriers();
    // The two textures may differ in size, so the hardware path needs region support here, unlike
    // resolveTarget, which resolves between textures of equal size.
    if (shaderLibrary->hardwareResolve && worker->device->getCapabilities().regionResolve) {
        barriers.push_back({src->texture.get(), RenderTextureLayout::RESOLVE_SOURCE});
        barriers.push_back({texture.get(), RenderTextureLayout::RESOLVE_DEST});
        recordBarriers(list, ruzid::RenderBarrierStage::COPY, barriers);
        const ruzid::RenderRect rect{0, 0, int32_t(resolveWidth), int32_t(resolveHeight)};
        list->resolveTextureRegion(texture.get(), 0, 0, src->texture.get(), &rect, ruzid::RenderResolveMode::AVERAGE);
    } else {
        barriers.push_back({src->texture.get(), RenderTextureLayout::SHADER_READ});
        barriers.push_back({texture.get(), RenderTextureLayout::COLOR_WRITE});
        // Recorded before the draw, since the layouts must be in place by then and the shared list
        // must not be held across further calls.
        recordBarriers(list, ruzid::RenderBarrierStage::GRAPHICS, barriers);
        if (src->resolveDescSet == nullptr) {
            src->resolveDescSet = std::make_unique<TextureCopyDescriptorSet>(worker->device);
        }
        src->resolveDescSet->get()->setTexture(src->resolveDescSet->gInput, src->texture.get(),
                                               RenderTextureLayout::SHADER_READ, src->textureView.get());
        recordRasterResolve(worker, src->resolveDescSet.get(), 0, 0, resolveWidth, resolveHeight, shaderLibrary);
    }
    // The image now has the source's scale, so a later downsampleTarget or copyFromChanges on this
    // target must work with the source's values.
    resolutionScale = src->resolutionScale;
    downsampleMultiplier = src->downsampleMultiplier;
    invMisalignX = src->invMisalignX;
}

// Shader version of a resolve: draws the source over the given rectangle, into resolvedTexture
// when there is one and otherwise into the main texture. The caller must already have recorded the
// barriers, with the source in SHADER_READ and the destination in COLOR_WRITE.
void RenderTarget::recordRasterResolve(RenderWorker* worker, const TextureCopyDescriptorSet* srcDescriptorSet,
                                       uint32_t x, uint32_t y, uint32_t width_, uint32_t height_,
                                       const ShaderLibrary* shaderLibrary) {
    ruzid::RenderCommandList* list = worker->commandList.get();
    if (resolvedTexture != nullptr) {
        setupResolveFramebuffer(worker);
        list->setFramebuffer(resolveFramebuffer.get());
    } else {
        setupColorFramebuffer(worker);
        list->setFramebuffer(textureFramebuffer.get());
    }
    setGraphicsEntry(list, shaderLibrary->textureResolve);
    setRectangle(list, x, y, width_, height_);
    list->setGraphicsDescriptorSet(srcDescriptorSet->get(), 0);
    interop::TextureCopyCB constants;
    // Offset and size are passed in pixels, matching the rectangle drawn.
    constants.uvScroll = {float(x), float(y)};
    constants.uvScale = {float(width_), float(height_)};
    list->setGraphicsPushConstants(0, &constants, 0, sizeof(constants));
    drawFullScreenTriangle(list);
}

// Draws a block of changed console pixels, width_ by height_, into the target with its top at
// console row rowStart. The sizes are unscaled; resolutionScale turns them into target pixels.
// Depth targets write through the depth framebuffer and its dummy colour attachment.
void RenderTarget::copyFromChanges(RenderWorker* worker, const FramebufferChange& fbChange, uint32_t width_,
                                   uint32_t height_, uint32_t rowStart, const ShaderLibrary* shaderLibrary) {
    std::vector<ruzid::RenderTextureBarrier>& barriers = threadBarriers();
    const ShaderLibraryEntry* entry = nullptr;
    if (type == Framebuffer::Type::Depth) {
        entry = &shaderLibrary->fbChangesDrawDepth;
        setupDepthFramebuffer(worker);
        barriers.push_back({texture.get(), RenderTextureLayout::DEPTH_WRITE});
        barriers.push_back({dummyTexture.get(), RenderTextureLayout::COLOR_WRITE});
    } else {
        entry = &shaderLibrary->fbChangesDrawColor;
        setupColorFramebuffer(worker);
        barriers.push_back({texture.get(), RenderTextureLayout::COLOR_WRITE});
    }
    // Either texture may be absent, in which case it gets no barrier.
    if (fbChange.pixelTexture != nullptr) {
        barriers.push_back({fbChange.pixelTexture.get(), RenderTextureLayout::SHADER_READ});
    }
    if (fbChange.booleanTexture != nullptr) {
        barriers.push_back({fbChange.booleanTexture.get(), RenderTextureLayout::SHADER_READ});
    }
    ruzid::RenderCommandList* list = worker->commandList.get();
    recordBarriers(list, ruzid::RenderBarrierStage::GRAPHICS, barriers);

    // Console pixels stay square at the smaller scale; the image is centred along the
    // axis with the larger one.
    const float sx = resolutionScale.x;
    const float sy = resolutionScale.y;
    const float w = float(width_);
    const float h = float(height_);
    const float r = float(rowStart);
    ruzid::RenderViewport viewport;
    // Taken when the vertical scale is the larger or both are equal. With scales 2 and 3, 320x240
    // pixels and rowStart 10, the top is 30 + (720 - 480) / 2 = 150 and the size 640x480. Equal
    // scales make the centring term 0.
    if (!(sx > sy)) {
        viewport.x = 0.0f;
        viewport.y = sy * r + (sy * h - sx * h) / 2.0f;
        viewport.width = sx * w;
        viewport.height = sx * h;
    } else {
        // With scales 4 and 3 and the same 320x240 block, the left edge is (1280 - 960) / 2 = 160,
        // the top 30 and the size 960x720.
        viewport.x = (sx * w - sy * w) / 2.0f;
        viewport.y = sy * r;
        viewport.width = sy * w;
        viewport.height = sy * h;
    }
    viewport.minDepth = 0.0f;
    viewport.maxDepth = 1.0f;
    // Rounded outwards so that partly covered pixels at the border are not cut off: a left edge of
    // 10.5 with width 100 gives 10 to 111.
    const ruzid::RenderRect scissor{pixelEdge(std::floor(viewport.x)), pixelEdge(std::floor(viewport.y)),
                                    pixelEdge(std::ceil(viewport.x + viewport.width)),
                                    pixelEdge(std::ceil(viewport.y + viewport.height))};

    list->setFramebuffer(textureFramebuffer.get());
    list->setViewports(&viewport, 1);
    list->setScissors(&scissor, 1);
    setGraphicsEntry(list, *entry);
    interop::FbChangesDrawCommonCB constants;
    // The shader gets the size in console pixels, not the scaled viewport size.
    constants.Resolution = {width_, height_};
    list->setGraphicsPushConstants(0, &constants, 0, sizeof(constants));
    list->setGraphicsDescriptorSet(fbChange.drawDescriptorSet->get(), 0);
    drawFullScreenTriangle(list);
    resolvedTextureDirty = true;
}

// Fills the colour texture with opaque black. The layout change has to precede the clear, and the
// resolved copy is marked stale as after a draw.
void RenderTarget::clearColorTarget(RenderWorker* worker) {
    setupColorFramebuffer(worker);
    ruzid::RenderCommandList* list = worker->commandList.get();
    const ruzid::RenderTextureBarrier barrier{texture.get(), RenderTextureLayout::COLOR_WRITE};
    list->barriers(ruzid::RenderBarrierStage::GRAPHICS, nullptr, 0, &barrier, 1);
    list->setFramebuffer(textureFramebuffer.get());
    list->clearColor(0, ruzid::RenderColor{0.0f, 0.0f, 0.0f, 1.0f});
    resolvedTextureDirty = true;
}

// Sets depth to 1, the far end of the 0 to 1 viewport range, and leaves stencil alone. The dummy
// is moved to its layout as well because it is part of the bound framebuffer.
void RenderTarget::clearDepthTarget(RenderWorker* worker) {
    setupDepthFramebuffer(worker);
    ruzid::RenderCommandList* list = worker->commandList.get();
    const ruzid::RenderTextureBarrier barriers[] = {{texture.get(), RenderTextureLayout::DEPTH_WRITE},
                                                    {dummyTexture.get(), RenderTextureLayout::COLOR_WRITE}};
    list->barriers(ruzid::RenderBarrierStage::GRAPHICS, nullptr, 0, barriers, 2);
    list->setFramebuffer(textureFramebuffer.get());
    list->clearDepthStencil(true, false, 1.0f, 0);
    resolvedTextureDirty = true;
}

// Shrinks the resolved image by downsampleMultiplier with a compute box filter and leaves the
// result in downsampledTexture, in the GENERAL layout. The texture is kept between calls and
// remade when the multiplier changes or the target is recreated.
void RenderTarget::downsampleTarget(RenderWorker* worker, const ShaderLibrary* shaderLibrary) {
    // Must come first: the filter reads the resolved texture, which may be older than the last
    // draw.
    resolveTarget(worker, shaderLibrary);
    if (downsampledTextureMultiplier != downsampleMultiplier) {
        downsampledTexture.reset();
        downsampledTextureMultiplier = 0;
    }
    // A multiplier of 0 would divide by zero; it means no downsampling, as 1 does.
    const uint32_t m = std::max(downsampleMultiplier, 1u);
    // Whole division, but never below 1: width 1283 with m 4 gives 320, and width 3 with m 4 gives
    // 1 rather than an empty texture.
    const uint32_t outputWidth = width < m ? 1 : width / m;
    const uint32_t outputHeight = height < m ? 1 : height / m;
    if (downsampledTexture == nullptr) {
        const ruzid::RenderTextureDesc desc = ruzid::RenderTextureDesc::Texture2D(
            outputWidth, outputHeight, 1, colorBufferFormat(usesHDR),
            ruzid::RenderTextureFlag::STORAGE | ruzid::RenderTextureFlag::UNORDERED_ACCESS);
        downsampledTexture = worker->device->createTexture(desc);
        downsampledTexture->setName("Render Target Downsampled");
        // Stores the raw multiplier, not m, because the check above compares raw values; storing m
        // would rebuild the texture on each call with a multiplier of 0.
        downsampledTextureMultiplier = downsampleMultiplier;
    }
    if (filterDescSet == nullptr) {
        filterDescSet = std::make_unique<BoxFilterDescriptorSet>(worker->device);
    }
    ruzid::RenderTexture* input = getResolvedTexture();
    // Written on each call, since downsampledTexture may just have been replaced while the
    // descriptor set was kept.
    filterDescSet->get()->setTexture(filterDescSet->gInput, input, RenderTextureLayout::SHADER_READ);
    filterDescSet->get()->setTexture(filterDescSet->gOutput, downsampledTexture.get(), RenderTextureLayout::GENERAL);

    ruzid::RenderCommandList* list = worker->commandList.get();
    const ruzid::RenderTextureBarrier barriers[] = {{input, RenderTextureLayout::SHADER_READ},
                                                    {downsampledTexture.get(), RenderTextureLayout::GENERAL}};
    list->barriers(ruzid::RenderBarrierStage::COMPUTE, nullptr, 0, barriers, 2);
    list->setPipeline(shaderLibrary->boxFilter.pipeline.get());
    list->setComputePipelineLayout(shaderLibrary->boxFilter.pipelineLayout.get());
    interop::BoxFilterCB constants;
    constants.Resolution = {int32_t(width), int32_t(height)};
    constants.ResolutionScale = {int32_t(m), int32_t(m)};
    // Only the horizontal axis carries an offset; computeScaledSize derives one for x alone.
    constants.Misalignment = {int32_t(invMisalignX), 0};
    list->setComputePushConstants(0, &constants, 0, sizeof(constants));
    list->setComputeDescriptorSet(filterDescSet->get(), 0);
    // Rounds up to groups of 8 so the last partial group is covered: 321 pixels need (321 + 7) / 8
    // = 41 groups.
    list->dispatch((outputWidth + 7) / 8, (outputHeight + 7) / 8, 1);
}

// Brings the single-sampled copy up to date, through the hardware resolve or a full-size draw.
// Does nothing when the copy is current or the target has none, so it can be called ahead of each
// read.
void RenderTarget::resolveTarget(RenderWorker* worker, const ShaderLibrary* shaderLibrary) {
    if (!resolvedTextureDirty || resolvedTexture == nullptr) {
        return;
    }
    ruzid::RenderCommandList* list = worker->commandList.get();
    if (shaderLibrary->hardwareResolve) {
        const ruzid::RenderTextureBarrier barriers[] = {{texture.get(), RenderTextureLayout::RESOLVE_SOURCE},
                                                        {resolvedTexture.get(), RenderTextureLayout::RESOLVE_DEST}};
        list->barriers(ruzid::RenderBarrierStage::COPY, nullptr, 0, barriers, 2);
        list->resolveTexture(resolvedTexture.get(), texture.get());
    } else {
        const ruzid::RenderTextureBarrier barriers[] = {{texture.get(), RenderTextureLayout::SHADER_READ},
                                                        {resolvedTexture.get(), RenderTextureLayout::COLOR_WRITE}};
        list->barriers(ruzid::RenderBarrierStage::GRAPHICS, nullptr, 0, barriers, 2);
        if (resolveDescSet == nullptr) {
            resolveDescSet = std::make_unique<TextureCopyDescriptorSet>(worker->device);
        }
        resolveDescSet->get()->setTexture(resolveDescSet->gInput, texture.get(), RenderTextureLayout::SHADER_READ,
                                          textureView.get());
        recordRasterResolve(worker, resolveDescSet.get(), 0, 0, width, height, shaderLibrary);
    }
    resolvedTextureDirty = false;
}

// Only picks the texture and does not resolve; call resolveTarget first if the target was drawn
// to.
ruzid::RenderTexture* RenderTarget::getResolvedTexture() const {
    return resolvedTexture != nullptr ? resolvedTexture.get() : texture.get();
}

// Makes the same choice as getResolvedTexture, so texture and view belong together.
ruzid::RenderTextureView* RenderTarget::getResolvedTextureView() const {
    return resolvedTexture != nullptr ? resolvedTextureView.get() : textureView.get();
}

// Example with 320x240 and scales 4 and 3: the scaled size is 1280x720, the square width 960 and
// the margin (1280 - 960) / 2 = 160. With integer scale 3, 160 leaves a remainder of 1, so
// misalignmentX is 2, which brings the margin to 162, a multiple of 3.
void RenderTarget::computeScaledSize(uint32_t width, uint32_t height, hlslpp::float2 scale, uint32_t& scaledWidth,
                                     uint32_t& scaledHeight, uint32_t& misalignmentX) {
    scaledWidth = clampedNearest(scale.x * float(width));
    scaledHeight = clampedNearest(scale.y * float(height));
    // The width at square pixels of the vertical scale: the margin added on each side
    // is moved so console pixel edges fall on multiples of the integer scale.
    const uint32_t squareWidth = clampedNearest(scale.y * float(width));
    // The smaller is taken from the larger because an unsigned difference would wrap around.
    const uint32_t margin = (scaledWidth > squareWidth ? scaledWidth - squareWidth : squareWidth - scaledWidth) / 2;
    const uint32_t integerScale = clampedNearest(scale.y);
    // integerScale is at least 1, so the remainder is defined. The outer remainder turns a full
    // step into 0 when the margin is already a multiple.
    misalignmentX = (integerScale - (margin % integerScale)) % integerScale;
}

// Adjusts the horizontal scale so the scaled width is a whole, even number. For width 320 and
// scale 2.665625, 853 becomes 854 and the scale 2.66875. The vertical scale passes through, and
// width 0 returns the scale unchanged to avoid dividing by zero.
hlslpp::float2 RenderTarget::computeFixedResolutionScale(uint32_t width, hlslpp::float2 scale) {
    if (width == 0) {
        return scale;
    }
    uint32_t scaledWidth = clampedNearest(scale.x * float(width));
    scaledWidth += scaledWidth & 1u;
    return {float(scaledWidth) / float(width), scale.y};
}

} // namespace VE64
