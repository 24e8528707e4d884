/*
 * Turns game calls into recorded GPU draws in two stages: addFramebuffer builds lists on the CPU,
 * and recordFramebuffer later replays them into a command list. Each game call that addFramebuffer
 * takes adds one entry to renderIndices and one to instanceDrawCalls, so both lists share an
 * index, which the draw passes on as a push constant. The tile and texture steps work on a private
 * copy of the slot table: framebuffer copies borrow slots for one frame, and the next
 * endFramebuffers gives them back. During recording one depthRead flag, passed by reference, tells
 * whether depth is being written or sampled. The stages hand over raw pointers, so workload,
 * pipelines and textures must outlive the recording.
 */
#include "render/ve64_framebuffer_renderer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "hle/ve64_color_converter.h"
#include "render/ve64_raster_shader_cache.h"
#include "render/ve64_raster_shader_uber.h"
#include "render/ve64_rect_conversion.h"
#include "render/ve64_rsp_processor.h"
#include "render/ve64_texture_cache.h"

namespace VE64 {

namespace {

namespace Stage = ruzid::RenderBarrierStage;
using ruzid::RenderTextureLayout;
using Type = InstanceDrawCall::Type;

// Size of the constant buffer made once per pooled framebuffer. FramebufferParams is copied to its
// start and must not outgrow it.
constexpr uint32_t FramebufferParamsBufferSize = 256;
// Both bits of the cycle type field, bits 20 and 21. The field is two bits wide, so the test needs
// both set: a cycle type of 1 or 2 shares one bit with this mask and must not match.
constexpr uint32_t FillCycleBits = 0x300000;
// Also a two-bit field, compared as a whole by isDecal. A word with only 0x400 or only 0x800 set
// is not a decal.
constexpr uint32_t ZModeDecal = 0xC00;
constexpr uint32_t ZCompareBit = 0x10;
constexpr uint32_t ZUpdateBit = 0x20;
constexpr uint32_t CoverageWrapBit = 0x100;

bool isFillCycle(uint32_t otherModeH) { return (otherModeH & FillCycleBits) == FillCycleBits; }
bool isDecal(uint32_t otherModeL) { return (otherModeL & ZModeDecal) == ZModeDecal; }

// Treats inverted edges as empty too. That matters because intersecting a scissor with viewport
// bounds can leave left greater than right.
bool isEmpty(const ruzid::RenderRect& r) { return r.left >= r.right || r.top >= r.bottom; }
bool operator!=(const ruzid::RenderRect& a, const ruzid::RenderRect& b) {
    return a.left != b.left || a.top != b.top || a.right != b.right || a.bottom != b.bottom;
}

ruzid::RenderTexture* textureOf(const RenderTarget* target) {
    return target != nullptr ? target->texture.get() : nullptr;
}

std::unique_ptr<ruzid::RenderTextureView> wholeView(ruzid::RenderTexture* texture, ruzid::RenderFormat format) {
    ruzid::RenderTextureViewDesc desc;
    desc.format = format;
    desc.dimension = ruzid::RenderTextureViewDimension::TEXTURE_2D;
    return texture->createTextureView(desc);
}

// Whether the call spans the pair's drawn rectangle from edge to edge.
bool spansWidth(const FixedRect& rect, const FixedRect& pairRect) {
    return rect.ulx <= pairRect.ulx && rect.lrx >= pairRect.lrx;
}

// Binds from offset 0 with the element size given in bytes. The stride has to equal the size of
// the record the shader reads, or elements after the first are read from the wrong place.
void setStructured(ruzid::RenderDescriptorSet* set, uint32_t index, const ruzid::RenderBuffer* buffer,
                   uint32_t stride) {
    // A list not uploaded yet has no buffer; the binding then keeps what it had.
    if (buffer == nullptr) {
        return;
    }
    const ruzid::RenderBufferStructuredView view{stride, 0};
    set->setBuffer(index, buffer, 0, &view, nullptr);
}

} // namespace

// The spare room keeps a slowly growing table from rebuilding the sets each frame. With 10 slots
// the result is 33 / 2 = 16, which lasts until endFramebuffers needs 17, that is at 16 slots. The
// result is at least slotCount + 1 unless arrayLength cuts it off, so a newly built set satisfies
// the check that caused it.
uint32_t FramebufferRenderer::textureSetCapacity(uint32_t slotCount, uint32_t arrayLength) {
    return std::min((slotCount * 3 + 3) / 2, arrayLength);
}

FramebufferRenderer::FramebufferRenderer(RenderWorker* worker, const ShaderLibrary* shaderLibrary_)
    : shaderLibrary(shaderLibrary_), uploader(std::make_unique<BufferUploader>(worker->device)) {
    // The capability the render interface reports for ray tracing decides binding 26.
    const bool rayTracing = worker->device->getCapabilities().raytracing;
    // The set takes the library's samplers and the capability read above, so it is built in the
    // body, after shaderLibrary has been stored.
    commonSet = std::make_unique<FramebufferRendererDescriptorCommonSet>(shaderLibrary->samplerLibrary, rayTracing,
                                                                         worker->device);
}

// Views go before the textures they look at. setupUploaders holds borrowed pointers, so clearing
// it destroys no uploader; the renderer's own uploader is released last here, after the buffers it
// filled.
FramebufferRenderer::~FramebufferRenderer() {
    dummyColorView.reset();
    dummyDepthView.reset();
    dummyColorTexture.reset();
    dummyDepthTexture.reset();
    slotDummyTexture.reset();
    setupUploaders.clear();
    framebuffers.clear();
    testZSet.reset();
    textureSet.reset();
    commonSet.reset();
    renderIndicesBuffer = BufferPair();
    frameParamsBuffer = BufferPair();
    uploader.reset();
}

// Must run before createGPUTiles, because getTextureIndex takes slots from the copy made here.
// Only pointers to the textures are copied, so the lock protects the tables and not the lifetime
// of the textures.
void FramebufferRenderer::updateTextureCache(TextureCache* textureCache) {
    {
        // The lists, the slot count and the global version have to describe the same moment. If
        // the map changed between two copies, a slot could be paired with another texture's
        // version and endFramebuffers would skip a write it needs.
        const std::lock_guard<RankedMutex> lock(textureCache->textureMapMutex);
        const TextureMap& map = textureCache->textureMap;
        textureVersions = map.versions;
        textureObjects = map.textures;
        textureReplacements = map.textureReplacements;
        textureFreeSpaces = map.freeSpaces;
        textureSlotCount = static_cast<uint32_t>(map.textures.size());
        textureGlobalVersion = map.globalVersion;
        textureReplacementsEnabled = map.replacementMapEnabled;
    }
    // The old entries carry slot numbers taken from the previous copy of the free list. lentSlots
    // is kept on purpose, since endFramebuffers still has to restore those slots.
    framebufferTextures.clear();
    textureBarriers.clear();
}

void FramebufferRenderer::resetFramebuffers(RenderWorker* worker, bool ubershadersVisible, float ditherNoiseStrength,
                                            const ruzid::RenderMultisampling& multisampling) {
    instanceDrawCalls.clear();
    renderIndices.clear();
    framebufferCount = 0;
    frameParams.viewUbershaders = ubershadersVisible ? 1 : 0;
    frameParams.ditherNoiseStrength = ditherNoiseStrength;
    ruzid::RenderDevice* device = worker->device;
    // A 4 x 4 stand-in for a missing target, with the current multisampling.
    const auto makeDummy = [&](ruzid::RenderFormat format, ruzid::RenderTextureFlags flags, const char* name,
                               std::unique_ptr<ruzid::RenderTexture>& texture,
                               std::unique_ptr<ruzid::RenderTextureView>& view, bool& transitioned) {
        if (texture != nullptr) {
            return;
        }
        ruzid::RenderTextureDesc desc = ruzid::RenderTextureDesc::Texture2D(4, 4, 1, format, flags);
        desc.multisampling = multisampling;
        texture = device->createTexture(desc);
        texture->setName(name);
        view = wholeView(texture.get(), format);
        // A new texture has not been moved to its reading layout yet. Clearing the flag makes the
        // next recordSetup add the barrier.
        transitioned = false;
    };
    makeDummy(RenderTarget::colorBufferFormat(shaderLibrary->usesHDR), ruzid::RenderTextureFlag::RENDER_TARGET,
              "Framebuffer Renderer Color Dummy", dummyColorTexture, dummyColorView, dummyColorTransitioned);
    makeDummy(RenderTarget::depthBufferFormat(), ruzid::RenderTextureFlag::DEPTH_TARGET,
              "Framebuffer Renderer Depth Dummy", dummyDepthTexture, dummyDepthView, dummyDepthTransitioned);
    if (slotDummyTexture == nullptr) {
        // Texture-array slots nothing was written to read this one, so every element the
        // shaders may index is a valid single-sample texture.
        slotDummyTexture =
            device->createTexture(ruzid::RenderTextureDesc::Texture2D(1, 1, 1, ruzid::RenderFormat::R8G8B8A8_UNORM, 0));
        slotDummyTexture->setName("Framebuffer Renderer Slot Dummy");
        slotDummyTransitioned = false;
    }
    if (tmemDummyTexture == nullptr) {
        // The TMEM array is read as 1-D byte textures, so its slots need one of those.
        ruzid::RenderTextureDesc desc;
        desc.dimension = ruzid::RenderTextureDimension::TEXTURE_1D;
        desc.width = 4096;
        desc.height = 1;
        desc.format = ruzid::RenderFormat::R8_UINT;
        tmemDummyTexture = device->createTexture(desc);
        tmemDummyTexture->setName("Framebuffer Renderer TMEM Dummy");
        tmemDummyTransitioned = false;
    }
}

// Converts one framebuffer pair into a Framebuffer and a run of instance draws. Nothing is
// recorded here, but pointers to storage, pipelines and buffers are kept. Console coordinates are
// in quarter pixels and leave this method as render-target pixels or as clip-space scales and
// offsets.
void FramebufferRenderer::addFramebuffer(const DrawParams& params) {
    ruzid::RenderDevice* device = params.worker->device;
    // Grows the pool by one at most, and only when this frame has more pairs than earlier ones
    // had. Growing can move the elements, so the reference fb is taken afterwards.
    if (framebuffers.size() <= framebufferCount) {
        Framebuffer& made = framebuffers.emplace_back();
        made.paramsBuffer = device->createBuffer(
            ruzid::RenderBufferDesc::UploadBuffer(FramebufferParamsBufferSize, ruzid::RenderBufferFlag::CONSTANT));
        made.descriptorSetA = std::make_unique<FramebufferRendererDescriptorFramebufferSet>(device);
        made.descriptorSetB = std::make_unique<FramebufferRendererDescriptorFramebufferSet>(device);
    }
    Framebuffer& fb = framebuffers[framebufferCount++];
    const hlslpp::float2 scale = params.resolutionScale;
    {
        interop::FramebufferParams p;
        // Recovers the size in console pixels from the target size: a target 640 wide at a scale
        // of 2 gives 320. Both scale components must be non-zero.
        p.resolution = {float(params.targetWidth) / scale.x, float(params.targetHeight) / scale.y};
        p.resolutionScale = {scale.x, scale.y};
        p.horizontalMisalignment = params.horizontalMisalignment;
        void* mapped = fb.paramsBuffer->map();
        std::memcpy(mapped, &p, sizeof(p));
        const ruzid::RenderRange written{0, sizeof(p)};
        fb.paramsBuffer->unmap(0, &written);
    }

    RenderFramebufferStorage* storage = params.fbStorage;
    const RenderTarget* colorTarget = storage->colorTarget;
    const RenderTarget* depthTarget = storage->depthTarget;
    const ruzid::RenderTexture* colorTexture =
        colorTarget != nullptr ? colorTarget->getResolvedTexture() : dummyColorTexture.get();
    const ruzid::RenderTextureView* colorView =
        colorTarget != nullptr ? colorTarget->getResolvedTextureView() : dummyColorView.get();
    const ruzid::RenderTexture* depthTexture =
        depthTarget != nullptr ? depthTarget->texture.get() : dummyDepthTexture.get();
    const ruzid::RenderTextureView* depthView =
        depthTarget != nullptr ? depthTarget->textureView.get() : dummyDepthView.get();
    for (FramebufferRendererDescriptorFramebufferSet* set : {fb.descriptorSetA.get(), fb.descriptorSetB.get()}) {
        set->get()->setBuffer(set->FbParams, fb.paramsBuffer.get(), sizeof(interop::FramebufferParams));
        set->get()->setTexture(set->gColor, colorTexture, RenderTextureLayout::SHADER_READ, colorView);
    }
    fb.descriptorSetA->get()->setTexture(fb.descriptorSetA->gBackgroundDepth, depthTexture,
                                         RenderTextureLayout::DEPTH_READ, depthView);
    fb.descriptorSetB->get()->setTexture(fb.descriptorSetB->gBackgroundDepth, dummyDepthTexture.get(),
                                         RenderTextureLayout::DEPTH_READ, dummyDepthView.get());

    RasterShaderUber* uber =
        params.rasterShaderCache != nullptr ? params.rasterShaderCache->getGPUShaderUber() : nullptr;
    // Without an uber shader nothing of an earlier one's may be kept: the cache that
    // owned it may have been rebuilt.
    uberLayout = uber != nullptr ? uber->pipelineLayout.get() : nullptr;
    // Slots 0 and 1 are the two passes of ordinary noise and slot 2 is the single pass of negative
    // noise. submitRasterScene picks them by these positions.
    noisePipelines[0] = uber != nullptr ? uber->postBlendDitherNoiseAddPipeline.get() : nullptr;
    noisePipelines[1] = uber != nullptr ? uber->postBlendDitherNoiseSubPipeline.get() : nullptr;
    noisePipelines[2] = uber != nullptr ? uber->postBlendDitherNoiseSubNegativePipeline.get() : nullptr;

    const Workload& workload = *params.workload;
    {
        // Bytes per vertex in the three streams, in the order of the buffer lists below. The
        // processed and the raw vertices share these strides and inputSlots, so the two kinds must
        // keep the same element layout.
        const uint32_t strides[3] = {16, 8, 16};
        const OutputBuffers::Index rsp[3] = {OutputBuffers::RspScreenPos, OutputBuffers::RspTexcoords,
                                             OutputBuffers::RspColors};
        const DrawDataList raw[3] = {DrawDataList::TriPosFloats, DrawDataList::TriTcFloats,
                                     DrawDataList::TriColorFloats};
        for (uint32_t i = 0; i < 3; i++) {
            inputSlots[i] = {i, strides[i], ruzid::RenderInputSlotClassification::PER_VERTEX_DATA};
            const ComputedBuffer& out = workload.outputBuffers.buffers[rsp[i]];
            // The views hold the buffer's address as it is now. There is one set of views for the
            // whole renderer and the last addFramebuffer wins, so the pairs of one frame must
            // share a workload, and its buffers must not be reallocated before recording.
            rspVertexViews[i] = {ruzid::RenderBufferReference(out.buffer.get()), uint32_t(out.allocatedSize)};
            const BufferPair& in = workload.drawBuffers.buffers[uint32_t(raw[i])];
            rawVertexViews[i] = {ruzid::RenderBufferReference(in.buffer.get()), uint32_t(in.allocatedSize)};
        }
        const BufferPair& faces = workload.drawBuffers.buffers[uint32_t(DrawDataList::FaceIndices)];
        // Rounds the size down to whole 32-bit indices, so 4099 bytes become 4096.
        faceIndexView = {ruzid::RenderBufferReference(faces.buffer.get()), uint32_t(faces.allocatedSize & ~3ull),
                         ruzid::RenderFormat::R32_UINT};
        const ComputedBuffer& testZ = workload.outputBuffers.buffers[OutputBuffers::TestZIndices];
        testZIndexView = {ruzid::RenderBufferReference(testZ.buffer.get()), uint32_t(testZ.allocatedSize),
                          ruzid::RenderFormat::R32_UINT};
    }

    fb.sceneCount = 0;
    fb.sceneIndices.clear();
    fb.fbStorage = storage;
    const float vw = float(params.fbWidth) * scale.x;
    const float vh = float(params.targetHeight);
    fb.viewport = {0.0f, 0.0f, vw, vh, 0.0f, 1.0f};

    const FramebufferPair& pair = workload.fbPairs[params.fbPairIndex];
    const FixedRect& pairRect = pair.drawColorRect;
    // Picks the horizontal factor for content that is not stretched. A drawn rectangle of 1280 by
    // 960 quarter pixels is 320 by 240, and its ratio matches a 4:3 source. With a 16:9 target the
    // factor becomes 1 / (1.778 / 1.333) = 0.75. A rectangle of 320 by 120 gives a ratio of 2, is
    // not near 1, and keeps the factor at 1. The height test also prevents a division by zero.
    float invRatio = 1.0f;
    if (!pairRect.isNull() && pairRect.lry > pairRect.uly) {
        const float w = float(pairRect.lrx - pairRect.ulx) / 4.0f;
        const float h = float(pairRect.lry - pairRect.uly) / 4.0f;
        const float ratio = (w / h) / params.aspectRatioSource;
        if (std::fabs(ratio - 1.0f) < 0.1f) {
            invRatio = 1.0f / (params.aspectRatioTarget / params.aspectRatioSource);
        }
    }
    const float ext = params.extOriginPercentage;
    // Width of the margin on either side when the picture keeps its console proportions. With
    // fbWidth 320, a scale.y of 2 and a scale.x of 2.667, vw is 853.3 and R is 426.7 - 320 =
    // 106.7. S is the part of R that the extended origin does not use: 0 when ext is 1, and R when
    // ext is 0.
    const float R = 0.5f * vw - 0.5f * scale.y * float(params.fbWidth);
    const float S = R * (1.0f - ext);
    // The share of the viewport that unstretched content covers, 640 / 853.3 = 0.75 in the same
    // example. It becomes 1 when both scales are equal.
    const float scaleRatio = (scale.y * float(params.fbWidth)) / vw;
    const int32_t fbWidth = int32_t(params.fbWidth);
    const int32_t misalignment = int32_t(params.horizontalMisalignment);

    if (fb.scenes.size() <= fb.sceneCount) {
        fb.scenes.emplace_back();
    }
    RasterScene& scene = fb.scenes[fb.sceneCount];
    scene.instanceIndices.clear();

    const DrawData& drawData = workload.drawData;
    // Counts calls over all projections of the pair, so maxGameCall cuts the pair at one point in
    // drawing order. Clears and vertex tests count as well; the calls of a projection with a null
    // scissor do not.
    uint32_t gameCalls = 0;
    uint32_t testZIndexCount = 0;
    // Position of the vertex test whose group is open, or -1. It is an index and not a pointer
    // because instanceDrawCalls may reallocate while the group grows. The group stays open across
    // projections until its end marker or the next test.
    int64_t openTestZ = -1;
    for (uint32_t p = 0; p < pair.projectionCount && gameCalls < params.maxGameCall; p++) {
        const Projection& proj = pair.projections[p];
        if (proj.scissorRect.isNull()) {
            continue;
        }
        hlslpp::float2 screenScale(1.0f, 1.0f);
        // Clip space is 2 units wide over vw pixels, so 1 / vw is half a pixel. The sign differs
        // in y because clip space grows upwards while pixel rows grow downwards.
        hlslpp::float2 screenOffset(1.0f / vw, -1.0f / vh);
        float projInvRatio = invRatio;
        // Unlimited bounds, so the scissor is left as it is when the projection has no usable
        // viewport.
        ruzid::RenderRect projBounds{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX};
        // The viewport and clip ratio lists are indexed by the same transform but checked
        // separately, since each can be too short. A projection that fails the check goes on with
        // the default scale, offset and bounds.
        if (proj.usesViewport() && proj.transformsIndex < drawData.rspViewports.size() &&
            size_t{proj.transformsIndex} * 4 + 3 < drawData.viewportClipRatios.size()) {
            const interop::RSPViewport& vp = drawData.rspViewports[proj.transformsIndex];
            const int16_t* c = &drawData.viewportClipRatios[size_t{proj.transformsIndex} * 4];
            const uint16_t origin = proj.transformsIndex < drawData.viewportOrigins.size()
                                        ? drawData.viewportOrigins[proj.transformsIndex]
                                        : NoRectOrigin;
            // Gives one clip edge in quarter pixels. With a translate of 160 and a scale of 160, a
            // clip ratio of 1 gives 0 and a ratio of -1 gives 4 * 320 = 1280. The sign of the
            // ratio decides which side an edge falls on, hence the min and max when the rectangle
            // is built.
            const auto q = [](float t, float s, int16_t clip) {
                return int32_t(std::lround(4.0f * (t - s * float(clip))));
            };
            const int32_t xa = q(vp.translate.x, vp.scale.x, c[0]), ya = q(vp.translate.y, vp.scale.y, c[1]);
            const int32_t xb = q(vp.translate.x, vp.scale.x, c[2]), yb = q(vp.translate.y, vp.scale.y, c[3]);
            const FixedRect viewportRect(std::min(xa, xb), std::min(ya, yb), std::max(xa, xb), std::max(ya, yb));
            const FixedRect inter = viewportRect.intersection(proj.scissorRect);
            const bool fullWidth = !inter.isEmpty() && spansWidth(inter, pairRect);
            const bool wide = (inter.lrx - inter.ulx) > (inter.lry - inter.uly);
            // Only a visible viewport without an origin of its own, as wide as the pair's drawn
            // rectangle and wider than high, fills the whole width. Any other one, such as a small
            // picture inside the screen, is narrowed by scaleRatio to keep its proportions.
            if (!(!inter.isEmpty() && origin == NoRectOrigin && fullWidth && wide)) {
                screenScale.x = scaleRatio;
                if (origin < NoRectOrigin) {
                    // Moves the narrowed picture sideways, in clip units. An origin of 512 cancels
                    // out to the centre, 0 shifts it left by R * ext and 1024 shifts it right by
                    // the same amount. With R = 106.7, vw = 853.3 and ext = 1, origin 0 gives
                    // -106.7 / 426.7 = -0.25, so a picture spanning -0.75 to 0.75 starts at the
                    // left edge, -1.
                    screenOffset.x = 1.0f / vw + ((((R * float(origin)) / 512.0f) * ext + S) - R) / (vw / 2.0f);
                }
            } else {
                projInvRatio = 1.0f;
            }
            const ruzid::RenderViewport v =
                convertViewportRect(viewportRect, scale, fbWidth, projInvRatio, ext, 0.0f, origin, origin);
            // Rounds outwards, so pixels that the viewport covers only in part are not cut off by
            // the scissor.
            projBounds = {int32_t(std::floor(v.x)), int32_t(std::floor(v.y)), int32_t(std::ceil(v.x + v.width)),
                          int32_t(std::ceil(v.y + v.height))};
        }

        for (uint32_t g = 0; g < proj.gameCallCount && gameCalls < params.maxGameCall; g++, gameCalls++) {
            const GameCall& call = proj.gameCalls[g];
            const DrawCall& dc = call.callDesc;
            // Must be pushed for each call that also adds an instance, including clears and vertex
            // tests that draw no triangles. If one kind were left out, the later draws would read
            // the records of another call.
            renderIndices.push_back(
                {dc.callIndex, call.faceIndicesStart, dc.tileIndex, dc.tileCount, call.highlightColor});
            InstanceDrawCall inst;
            // The fill cycle is tested first, so a fill call becomes a clear whatever its
            // projection type or vertex test value says.
            if (isFillCycle(dc.otherMode.H)) {
                inst.type = Type::Clear;
                hlslpp::float4 color(0.0f);
                if (call.highlightColor != 0) {
                    color = ColorConverter::RGBA32::toRGBAF(call.highlightColor);
                } else if (colorTarget != nullptr) {
                    // A pixel size code of 3 uses all 32 bits of the fill colour; with other sizes
                    // only the low 16 bits count.
                    color = pair.colorImage.siz == 3 ? ColorConverter::RGBA32::toRGBAF(dc.fillColor)
                                                     : ColorConverter::RGBA16::toRGBAF(uint16_t(dc.fillColor));
                } else {
                    inst.clear.depth = ColorConverter::D16::toF(uint16_t(dc.fillColor));
                }
                inst.clear.color[0] = color.x;
                inst.clear.color[1] = color.y;
                inst.clear.color[2] = color.z;
                inst.clear.color[3] = color.w;
                // A fill across the full width, such as a background, keeps a factor of 1 and no
                // misalignment so it leaves no uncovered strip at the sides. A narrower box is
                // converted with the pair's factor, like the rectangles drawn beside it.
                const bool whole = spansWidth(dc.rect, pairRect);
                inst.clear.rect = convertFixedRect(dc.rect, scale, fbWidth, whole ? 1.0f : invRatio, ext,
                                                   whole ? 0 : misalignment, dc.rectLeftOrigin, dc.rectRightOrigin);
            } else if (dc.vertexTestZ == 1) {
                inst.type = Type::VertexTestZ;
                inst.testZ.resolutionScale = {scale.x, scale.y};
                inst.testZ.vertexIndex = dc.testZIndex;
                // Reading starts one triangle, three indices, past the call's own start. Writing
                // starts after the indices already claimed by earlier groups of this pair.
                inst.testZ.srcIndexStart = call.faceIndicesStart + 3;
                inst.testZ.dstIndexStart = testZIndexCount;
                inst.testZ.indexCount = 0;
                // The instance is pushed at the end of the loop body, so the current size is the
                // position it will have.
                openTestZ = int64_t(instanceDrawCalls.size());
            } else if (dc.vertexTestZ == 2) {
                inst.type = Type::None;
                openTestZ = -1;
            } else {
                const ShaderDescription& desc = call.shaderDesc;
                inst.shaderDesc = desc;
                // Order of choice: the specialised shader if it is usable, else an uber pipeline,
                // else null. A null pipeline is kept in the list, and submitRasterScene counts the
                // draw as skipped.
                RasterShader* special = (params.ubershadersOnly || params.rasterShaderCache == nullptr)
                                            ? nullptr
                                            : params.rasterShaderCache->getGPUShader(desc);
                if (special != nullptr && special->usable()) {
                    inst.pipeline = special->pipeline.get();
                } else if (uber != nullptr) {
                    // A cycle type of 2 turns off both depth compare and depth update. A decal
                    // turns off only the compare. For example, an omL of 0xC30 in another cycle
                    // type asks for a pipeline without compare, with update and without coverage
                    // wrap.
                    const bool copy = ((desc.omH >> 20) & 3) == 2;
                    const bool zCmp = !isDecal(desc.omL) && (desc.omL & ZCompareBit) != 0 && !copy;
                    const bool zUpd = (desc.omL & ZUpdateBit) != 0 && !copy;
                    const bool cvg = (desc.omL & CoverageWrapBit) != 0;
                    inst.pipeline = uber->getPipeline(zCmp, zUpd, cvg);
                }
                inst.triangleCount = dc.triangleCount;
                inst.screenScale = screenScale;
                inst.screenOffset = screenOffset;
                switch (proj.type) {
                case Projection::Perspective:
                case Projection::Orthographic: {
                    inst.type = Type::IndexedTriangles;
                    // Inside an open group the indices come from the list the vertex test writes,
                    // not from the face indices. In a pair's first group, a draw of 4 triangles
                    // starts at 0 and claims 12 indices, and a following draw of 2 triangles
                    // starts at 12. The test's indexCount ends at 18, and the next group writes
                    // from 18.
                    inst.startIndex = openTestZ >= 0 ? testZIndexCount : call.faceIndicesStart;
                    if (openTestZ >= 0) {
                        inst.flags |= InstanceDrawCall::FromTestZIndices;
                    }
                    ruzid::RenderRect s = convertFixedRect(dc.scissorRect, scale, fbWidth, projInvRatio, ext, 0,
                                                           dc.scissorLeftOrigin, dc.scissorRightOrigin);
                    // The result is the overlap of the call's scissor and the viewport. It may be
                    // empty or inverted, which submitRasterScene detects before it draws.
                    s.left = std::max(s.left, projBounds.left);
                    s.top = std::max(s.top, projBounds.top);
                    s.right = std::min(s.right, projBounds.right);
                    s.bottom = std::min(s.bottom, projBounds.bottom);
                    inst.scissor = s;
                    if (openTestZ >= 0) {
                        instanceDrawCalls[size_t(openTestZ)].testZ.indexCount += 3 * dc.triangleCount;
                        testZIndexCount += 3 * dc.triangleCount;
                    }
                    break;
                }
                case Projection::Triangle:
                    inst.type = Type::RawTriangles;
                    inst.startIndex = call.rawVertexStart;
                    inst.scissor = convertFixedRect(dc.scissorRect, scale, fbWidth, invRatio, ext, 0,
                                                    dc.scissorLeftOrigin, dc.scissorRightOrigin);
                    break;
                case Projection::Rectangle: {
                    inst.type = Type::Rect;
                    inst.startIndex = call.rawVertexStart;
                    bool fromFramebuffer = false;
                    // One tile that samples a framebuffer copy is enough to set the flag. The
                    // index check lets a call name tiles beyond the end of the list without
                    // reading them.
                    for (uint32_t t = 0; t < dc.tileCount; t++) {
                        const size_t i = size_t{dc.tileIndex} + t;
                        fromFramebuffer |= i < drawData.callTiles.size() && drawData.callTiles[i].tileCopyUsed;
                    }
                    // Such rectangles take neither the aspect factor nor the misalignment: either
                    // they span the full width with no origin on either side, or they draw a
                    // framebuffer copy.
                    const bool plain = (dc.rectLeftOrigin >= NoRectOrigin && dc.rectRightOrigin >= NoRectOrigin &&
                                        spansWidth(dc.rect, pairRect)) ||
                                       fromFramebuffer;
                    const float rectInvRatio = plain ? 1.0f : invRatio;
                    const float rectMisalignment = plain ? 0.0f : params.horizontalMisalignment;
                    const ruzid::RenderViewport rv =
                        convertViewportRect(dc.rect, scale, fbWidth, rectInvRatio, ext, rectMisalignment,
                                            dc.rectLeftOrigin, dc.rectRightOrigin);
                    // Places the rectangle through scale and offset in clip space. With vw = 800,
                    // a rectangle at x = 100 and 200 wide gets a scale of 0.25; its centre is 200,
                    // so the offset is (200 - 400) / 400 = -0.5 plus the half pixel. The y term is
                    // subtracted the other way round because rows grow downwards.
                    inst.screenScale = hlslpp::float2(rv.width / vw, rv.height / vh);
                    const float cx = rv.x + rv.width / 2.0f, cy = rv.y + rv.height / 2.0f;
                    inst.screenOffset = hlslpp::float2(1.0f / vw + (cx - vw / 2.0f) / (vw / 2.0f),
                                                       -1.0f / vh + (vh / 2.0f - cy) / (vh / 2.0f));
                    // Noise passes are added only when the two-bit field under 0xC0 equals 2 and
                    // the draw neither tests nor updates depth. The passes repeat the rectangle's
                    // geometry with other pipelines.
                    if (params.postBlendNoise && (desc.omH & 0xC0) == 0x80 &&
                        (desc.omL & (ZCompareBit | ZUpdateBit)) == 0) {
                        inst.flags |= InstanceDrawCall::PostBlendNoise;
                        if (params.postBlendNoiseNegative) {
                            inst.flags |= InstanceDrawCall::NegativeNoise;
                        }
                    }
                    inst.scissor =
                        convertFixedRect(dc.scissorRect, scale, fbWidth, rectInvRatio, ext, int32_t(rectMisalignment),
                                         dc.scissorLeftOrigin, dc.scissorRightOrigin);
                    break;
                }
                case Projection::None:
                    // A call outside any projection type draws nothing.
                    inst.type = Type::None;
                    break;
                }
            }
            scene.instanceIndices.push_back(uint32_t(instanceDrawCalls.size()));
            instanceDrawCalls.push_back(inst);
        }
    }
    // A scene without instances is not listed, and its slot with the allocated memory is used
    // again by a later call.
    if (!scene.instanceIndices.empty()) {
        fb.sceneIndices.push_back(fb.sceneCount);
        fb.sceneCount++;
    }
}

// Completes the GPU records that belong to the tiles at the same positions, so gpuTiles needs at
// least count entries. It must run after updateTextureCache and before endFramebuffers, which
// sizes the texture set by the slots handed out here. Entries of invalid tiles are left as they
// came in.
void FramebufferRenderer::createGPUTiles(const DrawCallTile* drawCallTiles, uint32_t count, interop::GPUTile* gpuTiles,
                                         const FramebufferManager* framebufferManager, TextureCache* textureCache,
                                         uint64_t submissionFrame) {
    for (uint32_t i = 0; i < count; i++) {
        const DrawCallTile& tile = drawCallTiles[i];
        if (!tile.valid) {
            continue;
        }
        interop::GPUTile& gpu = gpuTiles[i];
        if (!tile.tileCopyUsed) {
            uint32_t index = 0;
            interop::float2 scale{1.0f, 1.0f};
            // Starts from the size already in the record, so that value remains if useTexture does
            // not change its argument. The other results start from neutral defaults for the same
            // reason.
            interop::float3 dimensions = gpu.textureDimensions;
            bool replaced = false, mipmaps = false, shifted = false;
            textureCache->useTexture(tile.tmemHashOrID, submissionFrame, index, scale, dimensions, replaced, mipmaps,
                                     shifted);
            gpu.textureIndex = index;
            gpu.tcScale = scale;
            gpu.ulScale = scale;
            gpu.textureDimensions = dimensions;
            // A shift of 0 and a mask of all ones leave texel coordinates unchanged. They are
            // written out so that values meant for a framebuffer copy cannot remain in the record.
            gpu.texelShift = {0, 0};
            gpu.texelMask = {0xFFFFFFFFu, 0xFFFFFFFFu};
            // Rebuilds the low byte and keeps only its bits 6 and 7 and the upper 24 bits. Flags
            // of 0x1C7 with a replaced, mipmapped texture become 0x1D2. A replacement suppresses
            // the raw TMEM bit, because the draw then has a decoded image to read.
            uint32_t low = (gpu.flags & 0xC0) | (replaced ? 0x2 : 0) | ((!replaced && tile.rawTMEM) ? 0x8 : 0) |
                           (mipmaps ? 0x10 : 0) | (shifted ? 0x20 : 0);
            gpu.flags = (gpu.flags & ~0xFFu) | low;
            continue;
        }
        const auto it = framebufferManager->tileCopies.find(tile.tmemHashOrID);
        // The copy is unknown, so the record stays as the caller filled it and no slot is taken.
        if (it == framebufferManager->tileCopies.end()) {
            continue;
        }
        const FramebufferManager::TileCopy& copy = it->second;
        // A tile without a sample size has no ratio to its copy: it samples it 1:1.
        const float sx = tile.sampleWidth > 0 ? float(copy.width) / float(tile.sampleWidth) : 1.0f;
        const float sy = tile.sampleHeight > 0 ? float(copy.height) / float(tile.sampleHeight) : 1.0f;
        // A copy 640 wide sampled as a tile 320 wide gives a factor of 2. The upper-left corner
        // takes the factor only on the axes the copy marks, and stays at 1 on the others.
        gpu.tcScale = {sx, sy};
        gpu.ulScale = {copy.ulScale[0] ? sx : 1.0f, copy.ulScale[1] ? sy : 1.0f};
        gpu.texelShift = {copy.texelShift[0], copy.texelShift[1]};
        gpu.texelMask = {copy.texelMask[0], copy.texelMask[1]};
        // Takes a new slot on each call, so two tiles that share a copy use two slots.
        gpu.textureIndex = getTextureIndex(copy);
        gpu.textureDimensions = {float(copy.textureWidth), float(copy.textureHeight), 1.0f};
        // Keeps bits 5 to 7, sets bits 1 and 2, and sets bit 0 unless the tile is reinterpreted.
        // Flags of 0x10F become 0x107, or 0x106 for a reinterpreted tile.
        const uint32_t low = (gpu.flags & 0xE0) | 6 | (tile.reinterpretTile ? 0 : 1);
        gpu.flags = (gpu.flags & ~0xFFu) | low;
    }
}

// Uses the last free slot, or a new one past the end when none is left. With free slots 4 and 9
// and a count of 20, successive calls return 9, 4, 20 and 21. Only the renderer's copy changes and
// the cache is not told, so the loan must end before the cache's own content is expected in that
// slot.
uint32_t FramebufferRenderer::getTextureIndex(const FramebufferManager::TileCopy& tileCopy) {
    uint32_t index = 0;
    if (!textureFreeSpaces.empty()) {
        index = textureFreeSpaces.back();
        textureFreeSpaces.pop_back();
    } else {
        index = textureSlotCount++;
    }
    framebufferTextures.push_back({tileCopy.texture.get(), index, nullptr});
    textureBarriers.push_back({tileCopy.texture.get(), RenderTextureLayout::SHADER_READ});
    return index;
}

// Uploads the frame's lists and brings the descriptor sets up to date. It must follow the last
// addFramebuffer and createGPUTiles, because the list sizes and the slot count are read here.
void FramebufferRenderer::endFramebuffers(RenderWorker* worker, DrawBuffers* drawBuffers,
                                          OutputBuffers* outputBuffers) {
    ruzid::RenderDevice* device = worker->device;
    uploads.clear();
    if (!renderIndices.empty()) {
        BufferUploader::Upload u;
        // The upload holds a pointer into the vector, and the one below points at frameParams.
        // Neither may change until waitForUploaders has returned; advanceFrame therefore comes
        // later.
        u.data = renderIndices.data();
        u.begin = 0;
        u.end = renderIndices.size();
        u.stride = sizeof(interop::RenderIndices);
        u.bufferFlags = ruzid::RenderBufferFlag::STORAGE;
        u.target = &renderIndicesBuffer;
        uploads.push_back(u);
    }
    {
        BufferUploader::Upload u;
        u.data = &frameParams;
        u.begin = 0;
        u.end = 1;
        u.stride = sizeof(interop::FrameParams);
        u.bufferFlags = ruzid::RenderBufferFlag::CONSTANT;
        u.target = &frameParamsBuffer;
        uploads.push_back(u);
    }
    uploader->submit(worker, uploads);

    const TextureArrayLayout layout = textureArrayLayout(device->getCapabilities());
    // The limit matters when there are more slots than the shaders' array holds. The capacity
    // cannot pass that length, so without the limit the sets would be rebuilt on each call.
    const uint32_t needed = std::min(textureSlotCount + 1, layout.length);
    if (textureSet == nullptr || textureSetCapacityInUse < needed) {
        // Both sets are replaced together, because a tile uses one slot number for the decoded
        // image and for the raw TMEM.
        textureSetCapacityInUse = textureSetCapacity(textureSlotCount, layout.length);
        textureSet = std::make_unique<FramebufferRendererDescriptorTextureSet>(device, layout, textureSetCapacityInUse);
        tmemSet = std::make_unique<FramebufferRendererDescriptorTextureSet>(device, layout, textureSetCapacityInUse);
        // A plain array always has its full length; every element must hold a texture.
        const uint32_t elements = layout.boundless ? textureSetCapacityInUse : layout.length;
        for (uint32_t slot = 0; slot < elements; slot++) {
            textureSet->get()->setTexture(textureSet->gTextures + slot, slotDummyTexture.get(),
                                          RenderTextureLayout::SHADER_READ);
            tmemSet->get()->setTexture(tmemSet->gTextures + slot, tmemDummyTexture.get(),
                                       RenderTextureLayout::SHADER_READ);
        }
        writtenVersions.clear();
        writtenGlobalVersionValid = false;
    }
    // Switching replacements on or off changes which image a slot should show but not the slot's
    // version. Forgetting the written versions forces the rewrite.
    if (textureReplacementsEnabled != writtenReplacementsEnabled) {
        writtenVersions.clear();
        writtenGlobalVersionValid = false;
        writtenReplacementsEnabled = textureReplacementsEnabled;
    }

    ruzid::RenderDescriptorSet* common = commonSet->get();
    if (frameParamsBuffer.buffer != nullptr) {
        common->setBuffer(commonSet->FrParams, frameParamsBuffer.buffer.get(), sizeof(interop::FrameParams));
    }
    // The strides repeat the record sizes as plain numbers. A change to one of these records needs
    // the same change here; the 20 for the render indices, for example, has to match the sizeof
    // used in the upload above.
    setStructured(common, commonSet->instanceRDPParams, (*drawBuffers)[DrawDataList::RdpParams].buffer.get(), 128);
    setStructured(common, commonSet->RDPTiles, (*drawBuffers)[DrawDataList::RdpTiles].buffer.get(), 64);
    setStructured(common, commonSet->GPUTiles, (*drawBuffers)[DrawDataList::GpuTiles].buffer.get(), 52);
    setStructured(common, commonSet->instanceRenderIndices, renderIndicesBuffer.buffer.get(), 20);
    setStructured(common, commonSet->DynamicRenderParams, (*drawBuffers)[DrawDataList::RenderParams].buffer.get(), 20);

    // New entries start at 0, so a slot whose version is 0 counts as written already.
    // textureSlotCount starts at the number of textures and only grows during the frame, so the
    // loop below cannot index past this list.
    writtenVersions.resize(textureSlotCount, 0);
    // An unchanged global version skips the scan of the slots altogether. The valid flag forces a
    // scan after a rebuild, when the numbers may happen to be equal.
    if (!writtenGlobalVersionValid || textureGlobalVersion != writtenGlobalVersion) {
        const uint32_t slots = std::min<uint32_t>(
            {uint32_t(textureVersions.size()), uint32_t(textureObjects.size()), textureSetCapacityInUse});
        for (uint32_t slot = 0; slot < slots; slot++) {
            if (textureVersions[slot] != writtenVersions[slot]) {
                writeTextureSlot(slot);
                writtenVersions[slot] = textureVersions[slot];
            }
        }
        writtenGlobalVersion = textureGlobalVersion;
        writtenGlobalVersionValid = true;
    }

    // A slot lent to a framebuffer texture goes back to what the cache holds there: the
    // copy's texture may be gone by the time a later frame draws.
    for (uint32_t slot : lentSlots) {
        if (slot < textureSetCapacityInUse) {
            writeTextureSlot(slot);
        }
    }
    // The old loans end before the new ones are written, because the same slot may be lent again
    // this frame. In the opposite order the restore would overwrite the new framebuffer texture.
    lentSlots.clear();
    for (const FramebufferTexture& t : framebufferTextures) {
        // Indices past the shaders' array are not written; their draws read element 0.
        if (t.index < textureSetCapacityInUse) {
            textureSet->get()->setTexture(textureSet->gTextures + t.index, t.texture, RenderTextureLayout::SHADER_READ,
                                          t.view);
            lentSlots.push_back(t.index);
        }
    }

    if (testZSet == nullptr) {
        testZSet = std::make_unique<RSPVertexTestZDescriptorSet>(device);
    }
    // Runs on each call, since the workload's buffers can be different ones from frame to frame.
    setStructured(testZSet->get(), testZSet->screenPos,
                  outputBuffers->buffers[OutputBuffers::RspScreenPos].buffer.get(), 16);
    setStructured(testZSet->get(), testZSet->srcFaceIndices, (*drawBuffers)[DrawDataList::FaceIndices].buffer.get(), 4);
    setStructured(testZSet->get(), testZSet->dstFaceIndices,
                  outputBuffers->buffers[OutputBuffers::TestZIndices].buffer.get(), 4);
}

// Writes the same slot in both arrays. A slot beyond the copied table, such as one lent past its
// end, counts as empty.
void FramebufferRenderer::writeTextureSlot(uint32_t slot) {
    // An empty slot (evicted, never filled, or a texture without that kind of image)
    // reads the stand-ins: a descriptor must never keep an image that was deleted.
    const ruzid::RenderTexture* image = slotDummyTexture.get();
    const ruzid::RenderTexture* tmem = tmemDummyTexture.get();
    const Texture* object = slot < textureObjects.size() ? textureObjects[slot] : nullptr;
    if (object != nullptr) {
        const Texture* replacement = slot < textureReplacements.size() ? textureReplacements[slot] : nullptr;
        if (textureReplacementsEnabled && replacement != nullptr && replacement->texture != nullptr) {
            image = replacement->texture.get();
        } else if (object->texture != nullptr) {
            image = object->texture.get();
        }
        // Raw TMEM is read from its own 1-D array; a 2-D view there is invalid.
        if (object->tmem != nullptr) {
            tmem = object->tmem.get();
        }
    }
    textureSet->get()->setTexture(textureSet->gTextures + slot, image, RenderTextureLayout::SHADER_READ);
    tmemSet->get()->setTexture(tmemSet->gTextures + slot, tmem, RenderTextureLayout::SHADER_READ);
}

void FramebufferRenderer::recordSetup(RenderWorker* worker, const std::vector<BufferUploader*>& uploaders,
                                      RSPProcessor* rspProcessor, VertexProcessor* vertexProcessor,
                                      OutputBuffers* outputBuffers) {
    ruzid::RenderCommandList* list = worker->commandList.get();
    std::vector<ruzid::RenderTextureBarrier> first;
    if (!dummyColorTransitioned && dummyColorTexture != nullptr) {
        first.push_back({dummyColorTexture.get(), RenderTextureLayout::SHADER_READ});
        // The flag is set when the barrier is recorded, not when it has executed. A list recorded
        // here therefore has to be executed, or the texture is taken to be in a layout it does not
        // have.
        dummyColorTransitioned = true;
    }
    if (!dummyDepthTransitioned && dummyDepthTexture != nullptr) {
        first.push_back({dummyDepthTexture.get(), RenderTextureLayout::DEPTH_READ});
        dummyDepthTransitioned = true;
    }
    if (!slotDummyTransitioned && slotDummyTexture != nullptr) {
        first.push_back({slotDummyTexture.get(), RenderTextureLayout::SHADER_READ});
        slotDummyTransitioned = true;
    }
    if (!tmemDummyTransitioned && tmemDummyTexture != nullptr) {
        first.push_back({tmemDummyTexture.get(), RenderTextureLayout::SHADER_READ});
        tmemDummyTransitioned = true;
    }
    if (!first.empty()) {
        list->barriers(Stage::GRAPHICS | Stage::COMPUTE, nullptr, 0, first.data(), uint32_t(first.size()));
    }
    // Each phase runs for all uploaders before the next phase starts, so the copies are recorded
    // between the two groups of barriers.
    for (BufferUploader* u : uploaders) {
        u->commandListBeforeBarriers(worker);
    }
    uploader->commandListBeforeBarriers(worker);
    for (BufferUploader* u : uploaders) {
        u->commandListCopyResources(worker);
    }
    uploader->commandListCopyResources(worker);
    for (BufferUploader* u : uploaders) {
        u->commandListAfterBarriers(worker);
    }
    // Comes after the callers' uploaders have recorded their closing barriers, so data they copied
    // can be read by the processors. The vertex processor is recorded after the RSP processor.
    if (rspProcessor != nullptr) {
        rspProcessor->recordCommandList(worker, shaderLibrary, outputBuffers);
    }
    if (vertexProcessor != nullptr) {
        vertexProcessor->recordCommandList(worker, shaderLibrary, outputBuffers);
    }
    uploader->commandListAfterBarriers(worker);
    // Remembered for waitForUploaders. The pointers are borrowed, so the uploaders must stay alive
    // until that wait is over.
    setupUploaders = uploaders;
    // Framebuffer copies must be in their reading layout before a draw samples them through the
    // slots they were lent.
    if (!textureBarriers.empty()) {
        list->barriers(Stage::GRAPHICS | Stage::COMPUTE, nullptr, 0, textureBarriers.data(),
                       uint32_t(textureBarriers.size()));
    }
}

// Binds the uber shader's layout for specialised pipelines too, so those must be compatible with
// it. The caller has to make sure that the layout and the texture sets exist. The depth flag must
// match the current layout of the depth target, as it selects set A or set B.
void FramebufferRenderer::bindGraphicsSets(ruzid::RenderCommandList* list, const Framebuffer& fb, bool depthRead) {
    list->setGraphicsPipelineLayout(uberLayout);
    list->setGraphicsDescriptorSet(commonSet->get(), 0);
    list->setGraphicsDescriptorSet(textureSet->get(), 1);
    list->setGraphicsDescriptorSet(tmemSet->get(), 2);
    list->setGraphicsDescriptorSet(depthRead ? fb.descriptorSetA->get() : fb.descriptorSetB->get(), 3);
    list->setViewports(&fb.viewport, 1);
}

// Changes the layout of the depth target and then binds the matching framebuffer. It does not
// touch descriptor set 3, so a caller that goes on drawing has to bind set A or B afterwards.
void FramebufferRenderer::switchDepth(RenderWorker* worker, const Framebuffer& fb, bool toRead, bool& depthRead) {
    const RenderFramebufferStorage* storage = fb.fbStorage;
    ruzid::RenderCommandList* list = worker->commandList.get();
    ruzid::RenderTexture* depth = textureOf(storage->depthTarget);
    if (depth != nullptr) {
        const ruzid::RenderTextureBarrier barrier{depth, toRead ? RenderTextureLayout::DEPTH_READ
                                                                : RenderTextureLayout::DEPTH_WRITE};
        list->barriers(Stage::GRAPHICS, nullptr, 0, &barrier, 1);
    }
    // Without a framebuffer made for reading depth, the ordinary one is used in both directions.
    const ruzid::RenderFramebuffer* target = toRead && storage->depthReadFramebuffer != nullptr
                                                 ? storage->depthReadFramebuffer.get()
                                                 : storage->framebuffer.get();
    list->setFramebuffer(target);
    depthRead = toRead;
}

// Replays one pair that addFramebuffer listed. Recording starts with depth in its write layout,
// and the flag follows each switch from there.
void FramebufferRenderer::recordFramebuffer(RenderWorker* worker, uint32_t framebufferIndex) {
    const Framebuffer& fb = framebuffers[framebufferIndex];
    RenderFramebufferStorage* storage = fb.fbStorage;
    ruzid::RenderCommandList* list = worker->commandList.get();
    std::vector<ruzid::RenderTextureBarrier> barriers;
    if (ruzid::RenderTexture* color = textureOf(storage->colorTarget)) {
        barriers.push_back({color, RenderTextureLayout::COLOR_WRITE});
    }
    if (ruzid::RenderTexture* depth = textureOf(storage->depthTarget)) {
        barriers.push_back({depth, RenderTextureLayout::DEPTH_WRITE});
    }
    if (!barriers.empty()) {
        list->barriers(Stage::GRAPHICS, nullptr, 0, barriers.data(), uint32_t(barriers.size()));
    }
    list->setFramebuffer(storage->framebuffer.get());
    bool depthRead = false;
    for (uint32_t sceneIndex : fb.sceneIndices) {
        // The previous scene may have ended with depth being read. Each scene starts in write
        // mode, and submitRasterScene binds the matching set 3 itself.
        if (depthRead) {
            switchDepth(worker, fb, false, depthRead);
        }
        submitRasterScene(worker, fb, fb.scenes[sceneIndex], depthRead);
    }
    // The targets are marked even when all draws of the pair were skipped.
    if (storage->colorTarget != nullptr) {
        storage->colorTarget->markForResolve();
    }
    if (storage->depthTarget != nullptr) {
        storage->depthTarget->markForResolve();
    }
}

// Walks the scene in call order and keeps track of the bound scissor, pipeline and vertex buffers
// to leave out repeated commands. These notes start empty, because state bound by an earlier scene
// is not known here.
void FramebufferRenderer::submitRasterScene(RenderWorker* worker, const Framebuffer& fb, const RasterScene& scene,
                                            bool& depthRead) {
    ruzid::RenderCommandList* list = worker->commandList.get();
    const RenderFramebufferStorage* storage = fb.fbStorage;
    const RenderTarget* colorTarget = storage->colorTarget;
    const RenderTarget* sizeTarget = colorTarget != nullptr ? colorTarget : storage->depthTarget;
    // Draws need the raster layout, which is bound only over a colour target.
    const bool canDraw = colorTarget != nullptr && uberLayout != nullptr && textureSet != nullptr;
    if (canDraw) {
        bindGraphicsSets(list, fb, depthRead);
    }
    bool haveScissor = false;
    ruzid::RenderRect lastScissor;
    const ruzid::RenderPipeline* lastPipeline = nullptr;
    Type lastType = Type::None;
    bool lastTestZ = false;
    const auto resetCache = [&] {
        haveScissor = false;
        lastPipeline = nullptr;
        lastType = Type::None;
        lastTestZ = false;
    };

    for (uint32_t instanceIndex : scene.instanceIndices) {
        const InstanceDrawCall& inst = instanceDrawCalls[instanceIndex];
        switch (inst.type) {
        case Type::None:
            break;
        case Type::Clear: {
            const ruzid::RenderRect& r = inst.clear.rect;
            if (isEmpty(r)) {
                break;
            }
            // A clear that covers the target exactly passes no rectangle, which clears the whole
            // attachment. On a 640 by 480 target that is the rectangle 0, 0, 640, 480; one pixel
            // less on any side passes the rectangle instead.
            const bool whole = sizeTarget != nullptr && r.left == 0 && r.top == 0 &&
                               r.right == int32_t(sizeTarget->width) && r.bottom == int32_t(sizeTarget->height);
            const ruzid::RenderRect* rects = whole ? nullptr : &r;
            const uint32_t rectCount = whole ? 0 : 1;
            if (colorTarget != nullptr) {
                list->clearColor(0,
                                 {inst.clear.color[0], inst.clear.color[1], inst.clear.color[2], inst.clear.color[3]},
                                 rects, rectCount);
            } else {
                // Depth is still in its write layout here: without a colour target canDraw is
                // false, and the steps that switch depth to reading all require it.
                list->clearDepthStencil(true, false, inst.clear.depth, 0, rects, rectCount);
            }
            break;
        }
        case Type::VertexTestZ: {
            if (!canDraw) {
                break;
            }
            // The compute shader reads depth through set A, so the real depth texture must be in
            // its read layout before the dispatch. Depth stays readable afterwards until a draw
            // needs to write it.
            if (!depthRead) {
                switchDepth(worker, fb, true, depthRead);
                list->setGraphicsDescriptorSet(fb.descriptorSetA->get(), 3);
            }
            // The workload's output buffer: recorded into, so not const.
            ruzid::RenderBuffer* testZ = const_cast<ruzid::RenderBuffer*>(testZIndexView.buffer.ref);
            ruzid::RenderBufferBarrier write{testZ, 0x2};
            list->barriers(Stage::COMPUTE, &write, 1, nullptr, 0);
            // Multisampled depth needs a shader variant of its own, because a multisampled texture
            // is declared differently in shader code.
            const ShaderLibraryEntry& entry = colorTarget->multisampling.sampleCount > 1
                                                  ? shaderLibrary->rspVertexTestZMS
                                                  : shaderLibrary->rspVertexTestZ;
            list->setPipeline(entry.pipeline.get());
            list->setComputePipelineLayout(entry.pipelineLayout.get());
            // By now indexCount holds the sum over the whole group, as addFramebuffer kept adding
            // to it while listing the group's draws.
            list->setComputePushConstants(0, &inst.testZ, 0, sizeof(inst.testZ));
            list->setComputeDescriptorSet(testZSet->get(), 0);
            list->setComputeDescriptorSet(fb.descriptorSetA->get(), 1);
            list->dispatch(1, 1, 1);
            ruzid::RenderBufferBarrier read{testZ, 0x1};
            // Makes the draws wait for the indices that the dispatch writes. Without it they could
            // read the list before it is complete.
            list->barriers(Stage::GRAPHICS, &read, 1, nullptr, 0);
            // The dispatch replaced the bound pipeline, so the graphics sets are bound again and
            // the notes are cleared. With stale notes, the next draw could skip setPipeline while
            // the compute pipeline is still bound.
            bindGraphicsSets(list, fb, depthRead);
            resetCache();
            break;
        }
        case Type::IndexedTriangles:
        case Type::RawTriangles:
        case Type::Rect: {
            if (!canDraw) {
                // Without a colour target the draw is left out on purpose and is not counted; the
                // count is for draws that wait for a pipeline or layout.
                if (colorTarget != nullptr) {
                    noteSkippedDraw();
                }
                break;
            }
            const bool fromTestZ = (inst.flags & InstanceDrawCall::FromTestZIndices) != 0;
            const bool indexed = inst.type == Type::IndexedTriangles;
            // A workload that produced no vertices of this kind has no buffers to draw from.
            if ((indexed ? rspVertexViews : rawVertexViews)[0].buffer.ref == nullptr ||
                (indexed && (fromTestZ ? testZIndexView : faceIndexView).buffer.ref == nullptr)) {
                break;
            }
            if (indexed) {
                // Indexed draws may read from either of two index buffers, so a change between
                // them forces a new binding even though the type stays the same.
                if (lastType != inst.type || lastTestZ != fromTestZ) {
                    list->setVertexBuffers(0, rspVertexViews, 3, inputSlots);
                    list->setIndexBuffer(fromTestZ ? &testZIndexView : &faceIndexView);
                }
            } else if (lastType != Type::RawTriangles && lastType != Type::Rect) {
                list->setVertexBuffers(0, rawVertexViews, 3, inputSlots);
            }
            // Noted before the checks below, because the buffers are bound by now even if this
            // draw is then left out.
            lastType = inst.type;
            lastTestZ = fromTestZ;
            if (isEmpty(inst.scissor)) {
                break;
            }
            if (inst.pipeline == nullptr) {
                noteSkippedDraw(); // drawn once its pipeline exists
                break;
            }
            const uint32_t omL = inst.shaderDesc.omL;
            // Decals need to sample depth, and other draws that update depth need to write it. A
            // draw that does neither keeps the current mode, which saves switches: after a decal,
            // a draw that only compares stays in read mode, and the next one that updates switches
            // back.
            if (storage->depthTarget != nullptr) {
                if (isDecal(omL) && !depthRead) {
                    switchDepth(worker, fb, true, depthRead);
                    list->setGraphicsDescriptorSet(fb.descriptorSetA->get(), 3);
                } else if (!isDecal(omL) && (omL & ZUpdateBit) != 0 && depthRead) {
                    switchDepth(worker, fb, false, depthRead);
                    list->setGraphicsDescriptorSet(fb.descriptorSetB->get(), 3);
                }
            }
            if (!haveScissor || inst.scissor != lastScissor) {
                list->setScissors(&inst.scissor, 1);
                lastScissor = inst.scissor;
                haveScissor = true;
            }
            if (inst.pipeline != lastPipeline) {
                list->setPipeline(inst.pipeline);
                lastPipeline = inst.pipeline;
            }
            interop::RasterParams rp;
            // Selects this call's entry in renderIndices, which was pushed together with the
            // instance and so has the same index.
            rp.renderIndex = instanceIndex;
            rp.screenScale = {inst.screenScale.x, inst.screenScale.y};
            rp.screenOffset = {inst.screenOffset.x, inst.screenOffset.y};
            const auto draw = [&] {
                // Pushed again for each pass, so a noise pass sees the same index, scale and
                // offset as the draw it follows.
                list->setGraphicsPushConstants(0, &rp, 0, sizeof(rp));
                if (inst.type == Type::IndexedTriangles) {
                    list->drawIndexedInstanced(3 * inst.triangleCount, 1, inst.startIndex, 0, 0);
                } else {
                    list->drawInstanced(3 * inst.triangleCount, 1, inst.startIndex, 0);
                }
            };
            draw();
            if ((inst.flags & InstanceDrawCall::PostBlendNoise) != 0) {
                const bool negative = (inst.flags & InstanceDrawCall::NegativeNoise) != 0;
                // Negative noise is one pass with pipeline 2. Ordinary noise is two passes, add
                // and then subtract. Each missing pipeline counts as one skipped pass, while the
                // others are still drawn.
                for (int n : negative ? std::vector<int>{2} : std::vector<int>{0, 1}) {
                    if (noisePipelines[n] == nullptr) {
                        noteSkippedDraw();
                        continue;
                    }
                    list->setPipeline(noisePipelines[n]);
                    draw();
                }
                // A noise pipeline may be the last one bound. Clearing the note makes the next
                // draw bind its own, even if it uses the same pipeline as this draw.
                lastPipeline = nullptr;
            }
            break;
        }
        }
    }
}

void FramebufferRenderer::noteSkippedDraw() {
    // Compares the value from before the increment, so only the first skip prints and the later
    // ones just add to the count.
    if (skippedDrawCount++ == 0) {
        std::fprintf(stderr, "Skipped a draw whose pipeline does not exist yet; later ones are only counted.\n");
    }
}

// Waits for the renderer's own uploads and for the uploaders given to the last recordSetup. That
// list is kept, so a second call waits on the same uploaders again.
void FramebufferRenderer::waitForUploaders() {
    uploader->wait();
    for (BufferUploader* u : setupUploaders) {
        u->wait();
    }
}

void FramebufferRenderer::updateMultisampling() {
    dummyColorView.reset();
    dummyDepthView.reset();
    dummyColorTexture.reset();
    dummyDepthTexture.reset();
}

} // namespace VE64
