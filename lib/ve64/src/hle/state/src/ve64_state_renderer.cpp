/*
 * Renders the framebuffer pairs of a workload on the GPU and writes their pixels back to RDRAM, so
 * that later texture loads can read what earlier pairs drew. uploadDrawData starts the uploads;
 * renderToRAM then sizes the targets, walks the pairs and cuts them into batches where a pair
 * depends on RDRAM. A batch records setup, target synchronisation, draws and native copies into
 * one command list, waits for the GPU and only then touches RDRAM. When nothing is rendered to
 * RAM, finishUploads records the pending uploads instead. The per-pair targets, the resized set
 * and the cursors are shared between these steps, so the order set by State::fullSync has to stay.
 */
#include "hle/ve64_state_renderer.h"

#include <algorithm>

#include "common/ve64_rdram.h"
#include "render/ve64_framebuffer_renderer.h"
#include "render/ve64_raster_shader.h"
#include "render/ve64_raster_shader_cache.h"
#include "render/ve64_rect_conversion.h"
#include "render/ve64_rsp_processor.h"
#include "render/ve64_shader_library.h"
#include "render/ve64_texture_cache.h"

namespace VE64 {

namespace {

// The format handed over when depth is read from RDRAM or copied back to it; colour uses the fmt
// of its own image there.
constexpr uint8_t DepthFormat = 5;
constexpr uint32_t ConsoleDrawHeight = 240;
constexpr uint32_t ConsoleDrawWidth = 320;
// The framebuffer storages of pairs drawn against the dummy depth target.
constexpr uint32_t DummyDepthDiscriminator = 1;

// Drawn rectangles can begin above or left of the image. Cast without the clamp, -8 would become
// 4294967288 and count as a huge row.
uint32_t rowOf(int32_t row) { return static_cast<uint32_t>(std::max(row, 0)); }

} // namespace

// Reads the device, worker and shader library out of state.ext, so State::setup must have run
// before. The target manager learns the sample pattern and HDR use here, before sizeTargets asks
// it for a target.
StateRenderer::StateRenderer(State& state_, TextureCache* textureCache_) : state(state_), textureCache(textureCache_) {
    const State::External& ext = state.ext;
    renderFramebufferManager = std::make_unique<RenderFramebufferManager>(ext.device);
    rspProcessor = std::make_unique<RSPProcessor>(ext.device);
    framebufferRenderer = std::make_unique<FramebufferRenderer>(ext.framebufferGraphicsWorker, ext.shaderLibrary);
    renderTargetManager.setMultisampling(configuredMultisampling());
    renderTargetManager.setUsesHDR(usesHDR());
}

StateRenderer::~StateRenderer() = default;

// The external objects go into the state first because the constructor reads them. The state ends
// up owning the renderer, and the returned reference is taken before the move, which leaves the
// local pointer null. It stays usable as long as the state keeps this renderer.
StateRenderer& StateRenderer::setup(State& state, const State::External& external, TextureCache* textureCache) {
    state.setup(external);
    auto renderer = std::make_unique<StateRenderer>(state, textureCache);
    StateRenderer& result = *renderer;
    state.fullSyncRenderer = std::move(renderer);
    return result;
}

ruzid::RenderMultisampling StateRenderer::configuredMultisampling() const {
    const bool sampleLocations = state.ext.device->getCapabilities().sampleLocations;
    return RasterShader::generateMultisamplingPattern(state.userConfig().msaaSampleCount(), sampleLocations);
}

// A state without a shader library counts as not using HDR, so the constructor can ask without
// checking for one.
bool StateRenderer::usesHDR() const { return state.ext.shaderLibrary != nullptr && state.ext.shaderLibrary->usesHDR; }

// Not on a CPU device: there a sampler saves no work over the shader's own addressing,
// and Mesa's software rasteriser takes a separate sampler's filter, wrap and coordinate
// modes from the sampler slot numbered like the texture, not from the one the shader
// names, so most draws sampled with unnormalised coordinates (texel 0, 0 everywhere)
// or another sampler's filter.
bool StateRenderer::nativeSamplers() const {
    return state.ext.device->getDescription().type != ruzid::RenderDeviceType::CPU;
}

void StateRenderer::submitShader(const ShaderDescription& description) {
    if (state.ext.rasterShaderCache != nullptr) {
        state.ext.rasterShaderCache->submit(description);
    }
}

// Starts the uploads but does not record their copies: that happens in the first renderBatch, or
// in finishUploads when nothing is rendered to RAM. The workload's draw ranges must be up to date,
// since they choose which elements are sent.
void StateRenderer::uploadDrawData(Workload& w, bool renderToRAM) {
    RenderWorker* worker = state.ext.framebufferGraphicsWorker;
    DrawData& data = w.drawData;
    w.uploadDrawData(worker, state.ext.drawDataUploader);
    w.updateOutputBuffers(worker);
    // Describes one matrix list as an upload. The data pointer is the start of the whole vector,
    // while begin and end pick the elements this workload added. It points into the vector's own
    // storage, so the vector must not reallocate while the upload is still reading it.
    const auto transforms = [&](DrawDataList list, const std::vector<hlslpp::float4x4>& source) {
        const DrawRange& range = w.drawRanges[static_cast<uint32_t>(list)];
        BufferUploader::Upload upload;
        upload.data = source.data();
        upload.begin = range.start;
        upload.end = range.end;
        upload.stride = sizeof(hlslpp::float4x4);
        upload.bufferFlags = ruzid::RenderBufferFlag::STORAGE;
        upload.target = &w.drawBuffers[list];
        return upload;
    };
    transformUploads = {transforms(DrawDataList::ViewProjTransforms, data.viewProjTransforms),
                        transforms(DrawDataList::WorldTransforms, data.worldTransforms)};
    state.ext.transformsUploader->submit(worker, transformUploads);
    // The processor is needed only if pairs are drawn during the full sync. Weights of 0 for the
    // previous frame and 1 for the current one leave no blend between frames, as RDRAM must
    // receive the frame as the console would draw it. The first renderBatch hands this processor
    // to recordSetup.
    if (renderToRAM) {
        RSPProcessor::ProcessParams params;
        params.worker = worker;
        params.drawData = &data;
        params.drawBuffers = &w.drawBuffers;
        params.outputBuffers = &w.outputBuffers;
        params.prevFrameWeight = 0.0f;
        params.curFrameWeight = 1.0f;
        rspProcessor->process(params);
    }
}

// Blocks until the uber shader's pipelines exist, so that draws recorded afterwards can fall back
// on them. Without a cache or an uber shader there is nothing to wait for.
void StateRenderer::waitForUberShader() {
    RasterShaderCache* cache = state.ext.rasterShaderCache;
    if (cache != nullptr && cache->getGPUShaderUber() != nullptr) {
        cache->getGPUShaderUber()->waitForPipelineCreation();
    }
}

// Completes the uploads on the path that draws nothing to RAM. The barriers of both uploaders are
// recorded before either one's copies, and the closing barriers after both. The inner block ends
// the execution object's life before the wait on the texture cache begins.
void StateRenderer::finishUploads(Workload&) {
    RenderWorker* worker = state.ext.framebufferGraphicsWorker;
    BufferUploader* uploaders[2] = {state.ext.drawDataUploader, state.ext.transformsUploader};
    {
        RenderWorkerExecution execution(worker);
        for (BufferUploader* u : uploaders) {
            u->commandListBeforeBarriers(worker);
        }
        for (BufferUploader* u : uploaders) {
            u->commandListCopyResources(worker);
        }
        for (BufferUploader* u : uploaders) {
            u->commandListAfterBarriers(worker);
        }
        // The copies read what the uploaders' threads write: they must be done first.
        for (BufferUploader* u : uploaders) {
            u->wait();
        }
    }
    if (textureCache != nullptr) {
        textureCache->waitForGPUUploads();
    }
}

// Without a texture cache this returns false and leaves the list as it was, so the caller has to
// clear the list beforehand.
bool StateRenderer::evict(uint64_t frameNumber, std::vector<uint64_t>& evictedHashes) {
    return textureCache != nullptr && textureCache->evict(frameNumber, evictedHashes);
}

// Releases the texture cache lock that renderToRAM took. The two must be called in pairs, or the
// lock count drifts from frame to frame.
void StateRenderer::endRenderToRAM() {
    if (textureCache != nullptr) {
        textureCache->decrementLock();
    }
    framebufferRenderer->advanceFrame();
}

// Framebuffers refer to render targets, so they are destroyed before the targets are. The dummy
// depth target is only dropped here; sizeTargets makes it again with the new sample pattern when a
// pair without depth needs it.
void StateRenderer::updateMultisampling() {
    renderFramebufferManager->destroyAll();
    renderTargetManager.destroyAll();
    renderTargetManager.setMultisampling(configuredMultisampling());
    dummyDepthTarget.reset();
    framebufferRenderer->updateMultisampling();
}

// Finds the framebuffers and render targets of the workload's pairs and enlarges the targets
// before any drawing is recorded. A pair with an empty colour rectangle keeps a null colour
// framebuffer, which is how renderBatch knows to skip it.
void StateRenderer::sizeTargets(Workload& w) {
    RenderWorker* worker = state.ext.framebufferGraphicsWorker;
    FramebufferManager& fbm = state.framebufferManager;
    resizedTargets.clear();
    targetCouples.clear();
    pairTargets.assign(w.fbPairCount, PairTargets());
    // With the addressing mode on, images 320 pixels wide are held to 240 rows: row 300 becomes
    // 240, while in an image 640 wide it stays 300.
    const auto limited = [&](uint32_t row, uint32_t width) {
        return state.rsp->qmr.addressingMode && width == ConsoleDrawWidth ? std::min(row, ConsoleDrawHeight) : row;
    };
    for (uint32_t i = 0; i < w.fbPairCount; i++) {
        FramebufferPair& pair = w.fbPairs[i];
        if (pair.drawColorRect.isEmpty()) {
            continue;
        }
        PairTargets& pt = pairTargets[i];
        const uint32_t width = pair.colorImage.width;
        pt.colorHeight = limited(rowOf(pair.drawColorRect.bottom(true)), width);
        pt.color = &fbm.get(pair.colorImage.address, pair.colorImage.siz, width, pt.colorHeight);
        pt.colorRowStart = limited(rowOf(pair.drawColorRect.top(false)), width);
        pt.colorRowEnd = pt.colorHeight;
        // A depth image brings no width or height of its own, so it takes the colour image's width
        // and row count, with a fixed siz of 2. Reading depth is enough to need the target, even
        // if the pair writes none.
        if (pair.depthRead || pair.depthWrite) {
            const FixedRect& d = pair.drawDepthRect;
            if (!d.isEmpty()) {
                // A depth rectangle that ends within the first row is narrowed to its right edge,
                // so 100 pixels of a 320 wide image give 100; taller ones take the full width.
                // renderBatch only tests this width against zero, to tell whether there are depth
                // rows to copy back.
                pt.depthWidth = d.bottom(true) < 2 ? std::min(rowOf(d.right(true)), width) : width;
                pt.depthRowStart = limited(rowOf(d.top(false)), width);
                pt.depthRowEnd = limited(rowOf(d.bottom(true)), width);
            }
            pt.depth = &fbm.get(pair.depthImage.address, 2, width, pt.colorHeight);
            pt.depth->usedAsDepth = true;
        }
        pt.colorTarget = renderTargetManager.get(
            RenderTargetKey(pair.colorImage.address, width, pair.colorImage.siz, Framebuffer::Type::Color));
        pt.color->nativeTarget.resetBufferHistory();
        if (pt.depth != nullptr) {
            pt.depth->nativeTarget.resetBufferHistory();
            pt.depthTarget =
                renderTargetManager.get(RenderTargetKey(pair.depthImage.address, width, 2, Framebuffer::Type::Depth));
        } else {
            // Pairs without depth share this one target. It is made on first use, and again after
            // updateMultisampling has dropped it.
            if (dummyDepthTarget == nullptr) {
                dummyDepthTarget = std::make_unique<RenderTarget>(0, Framebuffer::Type::Depth,
                                                                  renderTargetManager.multisampling, usesHDR());
            }
            pt.depthTarget = dummyDepthTarget.get();
        }
        // Colour and depth used together need equal dimensions, and including the present sizes
        // keeps a target from shrinking. Colour at 320x240, depth at 640x480 and a pair needing
        // 320x200 give 640x480 for both.
        const uint32_t newWidth = std::max({pt.colorTarget->width, pt.depthTarget->width, width});
        const uint32_t newHeight = std::max({pt.colorTarget->height, pt.depthTarget->height, pt.colorHeight});
        // A resized target no longer holds the rows loaded earlier. Setting rowsLoaded to 0 makes
        // synchroniseTarget fetch them from RDRAM again.
        if (pt.colorTarget->resize(worker, newWidth, newHeight)) {
            resizedTargets.insert(pt.colorTarget);
            pt.color->rowsLoaded = 0;
        }
        if (pt.depthTarget->resize(worker, newWidth, newHeight)) {
            resizedTargets.insert(pt.depthTarget);
            if (pt.depth != nullptr) {
                pt.depth->rowsLoaded = 0;
            }
        }
        // A colour target can grow again for a later pair with a different depth partner, leaving
        // the earlier partner behind. Remembering the couples lets the loop below bring depth up
        // to the final colour size.
        targetCouples.emplace_back(pt.colorTarget, pt.depthTarget);
    }
    for (auto& [color, depth] : targetCouples) {
        if (depth->resize(worker, color->width, color->height)) {
            resizedTargets.insert(depth);
        }
    }
    // Framebuffers built on the old textures of a resized target must go before renderBatch asks
    // the manager for one, or it would be handed a stale one.
    for (RenderTarget* target : resizedTargets) {
        renderFramebufferManager->destroyAllWithRenderTarget(target);
    }
    resizedTargets.clear();
}

// Brings a target up to date before it is drawn to and returns whether rows were fetched from
// RDRAM. Contents last written as the other type are copied from that type's target; a target with
// nothing in it is cleared; rows not loaded yet come from RDRAM.
bool StateRenderer::synchroniseTarget(Workload& w, uint32_t pairIndex, Framebuffer& fb, RenderTarget* target,
                                      Framebuffer::Type type, bool formatChanged, uint8_t fmt) {
    RenderWorker* worker = state.ext.framebufferGraphicsWorker;
    const ShaderLibrary* library = state.ext.shaderLibrary;
    bool copied = false;
    // After a format change the old pixels mean something else, so they are not copied across. The
    // same flag forces the clear and the full reload further down.
    if (formatChanged) {
        fb.discardLastWrite();
    } else if (fb.isLastWriteDifferent(type)) {
        RenderTarget* other =
            renderTargetManager.get(RenderTargetKey(fb.addressStart, fb.width, fb.siz, fb.lastWriteType));
        if (!other->isEmpty()) {
            const ruzid::RenderRect r = convertFixedRect(fb.lastWriteRect, target->resolutionScale, int32_t(fb.width),
                                                         1.0f, 0.0f, 0, NoRectOrigin, NoRectOrigin);
            const uint32_t x = rowOf(r.left), y = rowOf(r.top);
            const uint32_t right = std::min(rowOf(r.right), target->width);
            const uint32_t bottom = std::min(rowOf(r.bottom), target->height);
            // Clipping to the target can leave nothing. The test also guards the unsigned
            // subtractions, which would wrap to huge sizes if right were below x.
            if (right > x && bottom > y) {
                target->copyFromTarget(worker, other, x, y, right - x, bottom - y, library);
                copied = true;
            }
        }
        fb.discardLastWrite();
    }
    // A fresh copy from the other type must survive even if no rows were ever loaded, so it
    // suppresses the clear. Only a format change overrides that, and in that case nothing was
    // copied.
    if ((!copied && fb.rowsLoaded == 0) || formatChanged) {
        if (type == Framebuffer::Type::Depth) {
            target->clearDepthTarget(worker);
        } else {
            target->clearColorTarget(worker);
        }
        fb.rowsLoaded = 0;
    }
    if (fb.rowsLoaded >= fb.height) {
        return false;
    }
    // Only the missing rows are read. With 640 bytes a row, 200 rows loaded and a height of 240,
    // this covers bytes 128000 to 153600 from the image's start. The sums are 64-bit so that they
    // cannot wrap before the clamp to the end of RDRAM.
    const uint32_t rowBytes = fb.imageRowBytes(fb.width);
    const uint64_t start = uint64_t(fb.addressStart) + uint64_t(rowBytes) * fb.rowsLoaded;
    const uint64_t end = std::min<uint64_t>(uint64_t(fb.addressStart) + uint64_t(rowBytes) * fb.height, RDRAMSize);
    if (start < end) {
        w.fbStorage.store(pairIndex, static_cast<uint32_t>(start), state.RDRAM + start,
                          static_cast<uint32_t>(end - start));
        const uint32_t rowCount = fb.height - fb.rowsLoaded;
        FramebufferChange* change = fb.readChangeFromStorage(worker, w.fbStorage, w.fbChangePool, type, fmt, pairIndex,
                                                             fb.rowsLoaded, rowCount, library);
        if (change != nullptr) {
            target->copyFromChanges(worker, *change, fb.width, rowCount, fb.rowsLoaded, library);
        }
    }
    // Rows beyond the end of RDRAM count as loaded too, so they are not tried again for the next
    // pair.
    fb.rowsLoaded = fb.height;
    return true;
}

// Draws the pairs from first up to but not including end and returns once their pixels are in
// RDRAM. The command list must already be open, with operations and framebuffers reset, which is
// what restart in renderToRAM does. tileEnd bounds the tiles that have been resolved so far.
void StateRenderer::renderBatch(Workload& w, uint32_t first, uint32_t end, uint32_t tileEnd, uint32_t& gpuTileCursor,
                                bool& firstBatch) {
    const State::External& ext = state.ext;
    RenderWorker* worker = ext.framebufferGraphicsWorker;
    const ShaderLibrary* library = ext.shaderLibrary;
    FramebufferManager& fbm = state.framebufferManager;
    const hlslpp::float2 scale(1.0f, 1.0f);
    DrawData& data = w.drawData;

    // Operations can resize targets as well, so both lists of all pairs in the batch are set up
    // before any framebuffer is fetched or any draw recorded.
    for (uint32_t i = first; i < end; i++) {
        fbm.setupOperations(worker, w.fbPairs[i].startFbOperations, scale, renderTargetManager, &resizedTargets);
        fbm.setupOperations(worker, w.fbPairs[i].endFbOperations, scale, renderTargetManager, &resizedTargets);
    }
    for (RenderTarget* target : resizedTargets) {
        renderFramebufferManager->destroyAllWithRenderTarget(target);
    }
    resizedTargets.clear();

    // The framebuffer renderer numbers its framebuffers without the skipped pairs. For pairs 4, 5
    // and 6 with 5 empty this holds 4 and 6, so its framebuffer 1 is pair 6.
    std::vector<uint32_t> rendered;
    for (uint32_t i = first; i < end; i++) {
        const PairTargets& pt = pairTargets[i];
        if (pt.color == nullptr) {
            continue;
        }
        const FramebufferPair& pair = w.fbPairs[i];
        RenderFramebufferKey key;
        key.colorTargetKey = RenderTargetKey(pair.colorImage.address, pair.colorImage.width, pair.colorImage.siz,
                                             Framebuffer::Type::Color);
        if (pt.depth != nullptr) {
            key.depthTargetKey =
                RenderTargetKey(pair.depthImage.address, pair.colorImage.width, 2, Framebuffer::Type::Depth);
        } else {
            key.discriminator = DummyDepthDiscriminator;
        }
        FramebufferRenderer::DrawParams params;
        params.worker = worker;
        params.fbStorage = renderFramebufferManager->get(key, pt.colorTarget, pt.depthTarget);
        params.workload = &w;
        params.fbPairIndex = i;
        params.fbWidth = pair.colorImage.width;
        params.fbHeight = pt.colorHeight;
        params.targetWidth = pt.colorTarget->width;
        params.targetHeight = pt.colorTarget->height;
        params.rasterShaderCache = ext.rasterShaderCache;
        params.ubershadersOnly = state.ubershadersOnly();
        params.postBlendNoise = state.emulatorConfig().postBlendNoise;
        params.postBlendNoiseNegative = state.emulatorConfig().postBlendNoiseNegative;
        framebufferRenderer->addFramebuffer(params);
        rendered.push_back(i);
    }

    if (textureCache != nullptr) {
        textureCache->waitForGPUUploads();
        framebufferRenderer->updateTextureCache(textureCache);
        // Converts the tiles resolved since the last batch. The test keeps the element addresses
        // below from being formed when the cursor is already at the end of the lists.
        if (gpuTileCursor < tileEnd) {
            framebufferRenderer->createGPUTiles(&data.callTiles[gpuTileCursor], tileEnd - gpuTileCursor,
                                                &data.gpuTiles[gpuTileCursor], &fbm, textureCache, w.id);
        }
    }
    batchUploaders.clear();
    if (w.uploadGPUTiles(worker, ext.tilesUploader, gpuTileCursor, tileEnd)) {
        batchUploaders.push_back(ext.tilesUploader);
    }
    gpuTileCursor = tileEnd;
    RSPProcessor* rsp = nullptr;
    // Vertices and transforms are uploaded once for the whole workload, so only the first batch
    // records their copies and the geometry processing. Later batches bring just their new tiles.
    if (firstBatch) {
        batchUploaders.push_back(ext.drawDataUploader);
        batchUploaders.push_back(ext.transformsUploader);
        rsp = rspProcessor.get();
        firstBatch = false;
    }
    framebufferRenderer->endFramebuffers(worker, &w.drawBuffers, &w.outputBuffers);
    framebufferRenderer->recordSetup(worker, batchUploaders, rsp, nullptr, &w.outputBuffers);

    for (uint32_t k = 0; k < rendered.size(); k++) {
        const uint32_t i = rendered[k];
        FramebufferPair& pair = w.fbPairs[i];
        PairTargets& pt = pairTargets[i];
        // The order within a pair matters: operations that prepare its textures, then loading its
        // targets, the draws, the native copies, and last the operations that use its result.
        fbm.recordOperations(worker, w.fbChangePool, &w.fbStorage, library, textureCache, pair.startFbOperations,
                             renderTargetManager, scale, i, w.id);
        synchroniseTarget(w, i, *pt.color, pt.colorTarget, Framebuffer::Type::Color, pair.colorFormatChanged,
                          pair.colorImage.fmt);
        bool depthWasColor = false, depthLoaded = false;
        if (pt.depth != nullptr) {
            // Read before synchroniseTarget, which discards the last write and with it the record
            // that the contents came from colour.
            depthWasColor = pt.depth->lastWriteType == Framebuffer::Type::Color;
            depthLoaded = synchroniseTarget(w, i, *pt.depth, pt.depthTarget, Framebuffer::Type::Depth,
                                            pair.depthFormatChanged, DepthFormat);
        }
        framebufferRenderer->recordFramebuffer(worker, k);

        // Colour and depth drawn by the same pair share one timestamp, so neither appears newer
        // than the other.
        const uint64_t stamp = fbm.nextWriteTimestamp();
        pt.color->lastWriteRect.merge(pair.drawColorRect);
        pt.color->lastWriteType = Framebuffer::Type::Color;
        pt.color->lastWriteTimestamp = stamp;
        // Depth that was merely tested against, and was already loaded as depth, keeps its old
        // write record. It gets a new one if it was converted from colour, loaded from RDRAM or
        // written by the draws.
        if (pt.depth != nullptr && pt.depthWidth != 0 && (depthWasColor || depthLoaded || pair.depthWrite)) {
            pt.depth->lastWriteRect.merge(pair.drawDepthRect);
            pt.depth->lastWriteType = Framebuffer::Type::Depth;
            pt.depth->lastWriteTimestamp = stamp;
        }
        pt.color->copyRenderTargetToNative(worker, pt.colorTarget, pair.colorImage.width, pt.colorRowStart,
                                           pt.colorRowEnd, pair.colorImage.fmt, state.nativeCopyCounter++, library);
        if (pt.depth != nullptr && pt.depthWidth != 0) {
            pt.depth->copyRenderTargetToNative(worker, pt.depthTarget, pair.colorImage.width, pt.depthRowStart,
                                               pt.depthRowEnd, DepthFormat, state.nativeCopyCounter++, library);
        }
        fbm.recordOperations(worker, w.fbChangePool, &w.fbStorage, library, textureCache, pair.endFbOperations,
                             renderTargetManager, scale, i, w.id);
    }

    worker->commandList->end();
    // The recorded copies read memory that the uploaders' threads fill, so those must finish
    // before the list is executed.
    framebufferRenderer->waitForUploaders();
    worker->execute();
    // The native buffers hold the pixels only after the GPU is done, so this wait has to come
    // before the loop that copies them to RDRAM.
    worker->wait();

    // Pairs are written back in drawing order, so where two overlap in RDRAM the later one wins.
    // The end row is held to the framebuffer's height.
    for (uint32_t i : rendered) {
        const PairTargets& pt = pairTargets[i];
        const uint32_t width = w.fbPairs[i].colorImage.width;
        pt.color->copyNativeToRAM(state.RDRAM, width, pt.colorRowStart, std::min(pt.colorRowEnd, pt.color->height));
        if (pt.depth != nullptr && pt.depthWidth != 0) {
            pt.depth->copyNativeToRAM(state.RDRAM, width, pt.depthRowStart, std::min(pt.depthRowEnd, pt.depth->height));
        }
    }
}

// Resolves tiles pair by pair and delays drawing until a pair needs the results in RDRAM. With
// five pairs of which pair 3 requires a sync, pairs 0 to 2 are drawn first, then the tiles of 3
// and 4 are resolved and those two drawn. Both cursors are advanced for the caller.
void StateRenderer::renderToRAM(Workload& w, uint32_t& loadCursor, uint32_t& tileCursor) {
    RenderWorker* worker = state.ext.framebufferGraphicsWorker;
    const bool copyWithGPU = state.emulatorConfig().copyWithGPU;
    const auto restart = [&] {
        worker->commandList->begin();
        state.framebufferManager.resetOperations();
        framebufferRenderer->resetFramebuffers(worker, false, w.ditherNoiseStrength, renderTargetManager.multisampling);
    };

    if (textureCache != nullptr) {
        textureCache->incrementLock();
    }
    restart();
    sizeTargets(w);
    bool firstBatch = true;
    // Trails tileCursor: the tiles between the two are resolved but not yet uploaded for the GPU.
    uint32_t gpuTileCursor = tileCursor;
    uint32_t unrendered = 0;
    for (uint32_t i = 0; i < w.fbPairCount; i++) {
        FramebufferPair& pair = w.fbPairs[i];
        if (!copyWithGPU) {
            // Without GPU copies every later pair reads what the earlier ones left in RDRAM.
            pair.syncRequired = i > 0;
        }
        // The earlier pairs must reach RDRAM before this pair's loads are replayed, or they would
        // read old pixels. If pair 0 asks for it the range is empty, but that batch still records
        // the first uploads.
        if (pair.syncRequired) {
            renderBatch(w, unrendered, i, tileCursor, gpuTileCursor, firstBatch);
            unrendered = i;
            restart();
        }
        state.fullSyncFramebufferPairTiles(w, pair, loadCursor, tileCursor);
    }
    // Draws what is left after the last sync. It also runs for a workload without pairs, where it
    // still completes the uploads.
    renderBatch(w, unrendered, w.fbPairCount, tileCursor, gpuTileCursor, firstBatch);
}

} // namespace VE64
