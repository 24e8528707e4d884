// One display frame of a game frame on the workload thread: the CPU interpolation
// passes, the render targets of every framebuffer pair, one recorded and submitted
// command list per workload of the frame, its GPU time and the optional log lines.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <unordered_set>
#include <utility>
#include <vector>

#include "hle/ve64_workload_queue.h"
#include "render/ve64_render_worker.h"
#include "render/ve64_rsp_processor.h"
#include "render/ve64_shader_library.h"
#include "render/ve64_texture_cache.h"
#include "ve64_queue_targets.h"

namespace VE64 {

namespace {

// Passed to loadTarget as the format of depth rows and stored as lastWriteFmt after a depth write,
// so the two places have to agree.
constexpr uint8_t DepthFormat = 5;
// Caps the slow frame lines for the life of the process, since the counter is not reset here.
// fetch_add returns the count before the increment, so the values 0 to 511 print and later ones
// stay silent.
constexpr uint32_t SlowFrameLogLimit = 512;

std::atomic<uint32_t> slowFrameLogCount{0};

// What pair targets prepare for one framebuffer pair.
struct PairTargets {
    // Stays false when the pair's colour rectangle is empty. Such a pair is neither drawn nor
    // loaded, but its framebuffer operations are still recorded with the default scale of 1, and
    // its game calls still count towards the call limit.
    bool prepared = false;
    hlslpp::float2 scale = hlslpp::float2(1.0f, 1.0f);
    int32_t downsampleMultiplier = 1;
    Framebuffer* color = nullptr;
    Framebuffer* depth = nullptr;
    uint32_t fbWidth = 0;
    uint32_t fbHeight = 0;
    RenderTargetKey colorKey;
    RenderTargetKey depthKey;
    // Becomes the discriminator of the render framebuffer key. Several interpolation targets stand
    // in for the same colour key in turn, and without this index they would all share one cached
    // framebuffer.
    uint32_t keyIndex = 0;
    RenderTarget* colorTarget = nullptr;
    RenderTarget* depthTarget = nullptr;
    // The area the pair draws, in scaled pixels. targetWidth and targetHeight below are the size
    // the textures need, which is larger when a target already had more room.
    uint32_t scaledWidth = 0;
    uint32_t scaledHeight = 0;
    uint32_t misalignment = 0;
    uint32_t targetWidth = 0;
    uint32_t targetHeight = 0;
};

// Scratch lists of the workload thread, emptied for every workload's pass.
thread_local std::vector<PairTargets> pairTargets;
// Targets whose resize reported a change. Cached render framebuffers built on them have to be
// destroyed before new ones are requested for drawing.
thread_local std::unordered_set<RenderTarget*> resizedTargets;
thread_local std::vector<std::pair<RenderTarget*, RenderTarget*>> targetPairs;
thread_local std::vector<BufferUploader*> uploadersToWait;

// Looks up the framebuffers and targets of one pair and works out its scale and sizes, without
// resizing or recording anything. The scale is settled first, because the scaled size, the
// misalignment and the values stored in the targets are derived from it. The returned pointers are
// used until the workload's command list has finished.
PairTargets preparePair(const FramebufferPair& pair, const Workload& workload,
                        const WorkloadConfiguration& configuration, FramebufferManager& fbManager,
                        RenderTargetManager& targetManager, const RenderTarget* interpolationTarget,
                        uint32_t interpolationIndex) {
    PairTargets t;
    if (pair.drawColorRect.isEmpty()) {
        return t;
    }
    t.prepared = true;
    t.fbWidth = pair.colorImage.width;
    // The height reaches the bottom of the drawn rectangle, not a fixed screen height. The clamp
    // keeps a negative bottom from wrapping into a huge unsigned value.
    t.fbHeight = uint32_t(std::max(pair.drawColorRect.bottom(true), 0));
    const PairScale tall = tallFrameScale(configuration.resolutionScale, configuration.downsampleMultiplier,
                                          workload.viHeight, t.fbHeight);
    t.scale = tall.scale;
    t.downsampleMultiplier = tall.downsampleMultiplier;
    if (pair.depthRead || pair.depthWrite || pair.depthClear) {
        // A depth clear is drawn through the colour image, so in that case the colour image's
        // address names the depth framebuffer. The pair then has no colour framebuffer, and the
        // depth target takes the leading role below.
        const uint32_t address = pair.depthClear ? pair.colorImage.address : pair.depthImage.address;
        t.depth = &fbManager.get(address, 2, t.fbWidth, t.fbHeight);
        t.depth->usedAsDepth = true;
    }
    if (!pair.depthClear) {
        t.color = &fbManager.get(pair.colorImage.address, pair.colorImage.siz, t.fbWidth, t.fbHeight);
        t.colorKey = RenderTargetKey(t.color->addressStart, t.color->width, t.color->siz, Framebuffer::Type::Color);
        t.colorTarget = targetManager.get(t.colorKey, false);
        // Matches when the override set in threadRenderFrame makes the lookup return the
        // interpolation target. Pairs drawing elsewhere keep index 0.
        if (interpolationTarget != nullptr && t.colorTarget == interpolationTarget) {
            t.keyIndex = interpolationIndex;
        }
    }
    // Must come before computeScaledSize: the size and the misalignment have to follow from the
    // corrected scale, which is also the one stored in the targets and used for drawing.
    t.scale = RenderTarget::computeFixedResolutionScale(pair.colorImage.width, t.scale);
    RenderTarget::computeScaledSize(t.fbWidth, t.fbHeight, t.scale, t.scaledWidth, t.scaledHeight, t.misalignment);
    t.targetWidth = t.scaledWidth;
    t.targetHeight = t.scaledHeight;
    if (t.depth != nullptr) {
        t.depthKey = RenderTargetKey(t.depth->addressStart, t.depth->width, t.depth->siz, Framebuffer::Type::Depth);
        t.depthTarget = targetManager.get(t.depthKey, false);
        t.depthTarget->resolutionScale = t.scale;
        // Taking the larger size here and for the colour target below lets both attachments end up
        // equally large without shrinking one that an earlier pair or frame enlarged.
        t.targetWidth = std::max(t.targetWidth, t.depthTarget->width);
        t.targetHeight = std::max(t.targetHeight, t.depthTarget->height);
    }
    if (t.colorTarget != nullptr) {
        t.targetWidth = std::max(t.targetWidth, t.colorTarget->width);
        t.targetHeight = std::max(t.targetHeight, t.colorTarget->height);
    }
    RenderTarget* main = t.colorTarget != nullptr ? t.colorTarget : t.depthTarget;
    if (main != nullptr) {
        main->resolutionScale = t.scale;
        main->downsampleMultiplier = uint32_t(std::max(t.downsampleMultiplier, 1));
        main->misalignX = t.misalignment;
        // With a vertical scale of 4.0 and a misalignment of 1 this gives 4 - 1 = 3. The
        // subtraction is signed, so a misalignment above the rounded scale ends at 0 instead of
        // wrapping, and no misalignment gives 0 directly.
        const int64_t nearScale = std::lround(double(float(t.scale.y)));
        main->invMisalignX = t.misalignment != 0 ? uint32_t(std::max<int64_t>(nearScale - t.misalignment, 0)) : 0;
    }
    return t;
}

// Brings a target up to date with what the framebuffer holds in the workload's stored
// RDRAM: cleared on a format change, the other kind's last write copied in, then the rows
// not loaded yet read from storage. True when rows were read.
bool loadTarget(RenderWorker* worker, RenderTargetManager& targetManager, Framebuffer& fb, RenderTarget* target,
                Framebuffer::Type type, uint8_t fmt, bool formatChanged, const Workload& workload,
                FramebufferChangePool& changePool, uint32_t pairIndex, const ShaderLibrary* library) {
    if (formatChanged) {
        fb.discardLastWrite();
        if (type == Framebuffer::Type::Depth) {
            target->clearDepthTarget(worker);
        } else {
            target->clearColorTarget(worker);
        }
        // Makes the load below start at row 0, because the rows loaded earlier were in the old
        // format and have just been cleared.
        fb.rowsLoaded = 0;
    } else {
        queue_detail::loadOtherKind(worker, targetManager, fb, target, type, library);
    }
    if (fb.rowsLoaded >= fb.height) {
        return false;
    }
    // Rows already loaded may have been drawn over since, so they are left alone. With 200 of 240
    // rows loaded, rowStart is 200 and rowCount is 40, and the copy lands at row 200.
    const uint32_t rowStart = fb.rowsLoaded;
    const uint32_t rowCount = fb.height - rowStart;
    FramebufferChange* change = fb.readChangeFromStorage(worker, workload.fbStorage, changePool, type, fmt, pairIndex,
                                                         rowStart, rowCount, library);
    if (change != nullptr) {
        target->copyFromChanges(worker, *change, fb.width, rowCount, rowStart, library);
    }
    // Set even when no change came back, so the next pair using this framebuffer does not ask
    // storage for the same rows again.
    fb.rowsLoaded = fb.height;
    return true;
}

} // namespace

// Renders every workload of curFrame in order, each with its own submission that is waited for
// before the next begins. The interpolation passes run once for the whole frame, and their
// uploaders are then handed to each workload's command list. The caller passes flags for uploads
// it has already started, since they decide which uploaders are recorded.
void WorkloadQueue::threadRenderFrame(GameFrame& curFrame, const GameFrame& prevFrame,
                                      const WorkloadConfiguration& configuration,
                                      const DebuggerRenderer& debuggerRenderer, const DebuggerCamera&, float curWeight,
                                      float prevWeight, float deltaTime, const RenderTargetKey& targetKey,
                                      int32_t targetPairIndex, RenderTarget* interpolationTarget,
                                      uint32_t interpolationIndex, bool matchUploads, bool uploadedDrawData,
                                      bool tileUploads, bool lookAtUploads) {
    (void)deltaTime;
    SharedQueueResources& shared = *ext.sharedResources;
    // Held for the whole frame, GPU waits included. The present thread takes the same mutex before
    // it shows a target directly, so it does not read one that is half drawn.
    std::lock_guard<std::mutex> targetLock(shared.renderTargetMutex);
    RenderWorker* worker = ext.worker;
    FramebufferManager& fbManager = shared.framebufferManager;
    RenderTargetManager& targetManager = shared.renderTargetManager;
    // Decides how the interpolated picture is produced. Below 2 samples the frame is drawn
    // straight into the interpolation target; from 2 upwards it is drawn into the multisampled
    // target and resolved afterwards.
    const uint32_t S = targetManager.multisampling.sampleCount;
    const bool prevMatched = prevFrame.matched;
    const std::span<Workload> queue(workloads);
    renderFrameTimer.start();

    // The CPU interpolation passes.
    InterpolationParams params;
    params.worker = worker;
    params.workloads = queue;
    params.curFrame = &curFrame;
    params.prevFrame = &prevFrame;
    params.curFrameWeight = curWeight;
    params.prevFrameWeight = prevWeight;
    // The projections need work when the aspect ratio is changed, when there is a matched frame to
    // blend with, or when the debugger camera replaces the view. A scale of 1.0000001 still counts
    // as unchanged, while 1.333 runs the pass. The same flag later decides whether the projection
    // uploader is recorded.
    const bool runProjection = std::fabs(configuration.aspectRatioScale - 1.0f) > 1e-6f || prevMatched ||
                               curFrame.isDebuggerCameraEnabled(queue);
    if (runProjection) {
        ProjectionProcessor::ProcessParams projection;
        // Assigns through the base class, which fills the shared fields and leaves those that
        // ProcessParams adds to be set on their own.
        static_cast<InterpolationParams&>(projection) = params;
        projection.aspectRatioScale = configuration.aspectRatioScale;
        projectionProcessor.process(projection);
        projectionProcessor.upload(projection);
    }
    // Without a matched previous frame there is nothing to blend the transforms with, so the pass
    // and its uploader are both left out.
    if (prevMatched) {
        transformProcessor.process(params);
        transformProcessor.upload(params);
    }
    if (tileUploads) {
        tileProcessor.process(params);
        tileProcessor.upload(params);
    }
    if (lookAtUploads) {
        lookAtProcessor.process(params);
        lookAtProcessor.upload(params);
    }

    fbManager.resetTracking();
    const bool overrideTarget = interpolationTarget != nullptr && S < 2;
    // Has to be in place before preparePair looks up its targets. It is removed at the end of this
    // method, still under the render target mutex.
    if (overrideTarget) {
        targetManager.setOverride(targetKey, interpolationTarget);
    }

    for (const uint32_t workloadIndex : curFrame.workloads) {
        Workload& W = workloads[workloadIndex];
        W.resetRSPOutputBuffers();
        rspProcessor->process({worker, &W.drawData, &W.drawBuffers, &W.outputBuffers, prevWeight, curWeight});
        // The vertex pass depends on the same condition as its argument to recordSetup below,
        // which receives null when these buffers were not prepared.
        if (prevMatched) {
            W.resetWorldOutputBuffers();
            vertexProcessor->process({worker, &W.drawData, &W.drawBuffers, &W.outputBuffers, curWeight, prevWeight});
        }

        resizedTargets.clear();
        targetPairs.clear();
        uploadersToWait.clear();
        // The debugger's selected framebuffer can cut the number of pairs shown. Target
        // preparation, drawing and framebuffer operations stop at this limit, while the discards
        // and the call count for the logs cover all pairs of the workload.
        const uint32_t pairLimit = framebufferPairLimit(debuggerRenderer.viewFramebufferIndex, W.fbPairCount);
        // The framebuffers the processor rewrote go before the pairs take their entries:
        // an entry taken first would be freed under the pair, and one made afresh loads
        // the rewritten rows from storage before the pair draws over them.
        for (uint32_t p = 0; p < W.fbPairCount; p++) {
            fbManager.performDiscards(W.fbPairs[p].discards);
        }
        pairTargets.clear();
        for (uint32_t p = 0; p < pairLimit; p++) {
            // Pairs with nothing to draw are pushed as well, so pairTargets[p] keeps matching
            // W.fbPairs[p] in the loops below.
            pairTargets.push_back(preparePair(W.fbPairs[p], W, configuration, fbManager, targetManager,
                                              interpolationTarget, interpolationIndex));
        }

        // The target pass: grow the targets, prepare the pairs' framebuffer operations.
        for (uint32_t p = 0; p < pairLimit; p++) {
            PairTargets& t = pairTargets[p];
            const FramebufferPair& pair = W.fbPairs[p];
            if (!t.prepared) {
                continue;
            }
            if (t.color != nullptr) {
                t.color->nativeTarget.resetBufferHistory();
            }
            if (t.depth != nullptr) {
                t.depth->nativeTarget.resetBufferHistory();
            }
            // A resized target no longer holds the rows loaded before. Setting rowsLoaded to 0
            // makes loadTarget fetch them again from storage ahead of the draw.
            if (t.colorTarget != nullptr && t.colorTarget->resize(worker, t.targetWidth, t.targetHeight)) {
                resizedTargets.insert(t.colorTarget);
                if (t.color != nullptr) {
                    t.color->rowsLoaded = 0;
                }
            }
            RenderTarget* depthTarget = t.depthTarget;
            if (depthTarget == nullptr) {
                // Pairs without depth still get a depth attachment. One dummy target is created on
                // first need, kept across frames and resized like the others.
                if (dummyDepthTarget == nullptr) {
                    dummyDepthTarget = std::make_unique<RenderTarget>(
                        0, Framebuffer::Type::Depth, targetManager.multisampling, targetManager.usesHDR);
                    dummyDepthTarget->setupDepth(worker, t.targetWidth, t.targetHeight);
                }
                depthTarget = dummyDepthTarget.get();
            }
            if (depthTarget->resize(worker, t.targetWidth, t.targetHeight)) {
                resizedTargets.insert(depthTarget);
                // The dummy has no framebuffer behind it, so there are no loaded rows to
                // invalidate for it.
                if (t.depth != nullptr && depthTarget == t.depthTarget) {
                    t.depth->rowsLoaded = 0;
                }
            }
            if (t.colorTarget != nullptr) {
                targetPairs.emplace_back(t.colorTarget, depthTarget);
            }
            fbManager.setupOperations(worker, pair.startFbOperations, t.scale, targetManager, &resizedTargets);
            fbManager.setupOperations(worker, pair.endFbOperations, t.scale, targetManager, &resizedTargets);
        }
        // A later pair can enlarge a colour target that an earlier pair already matched with its
        // depth. If pair 0 leaves both at 640 by 480 and pair 1 takes the same colour target to
        // 640 by 960 with another depth target, the first depth target is brought to 960 here,
        // when the colour sizes are final.
        for (const auto& [color, depth] : targetPairs) {
            if (depth->resize(worker, color->width, color->height)) {
                resizedTargets.insert(depth);
            }
        }
        // Cached framebuffers still refer to the textures from before the resize. They go now,
        // ahead of the get calls below, while no list of this loop is running because the previous
        // workload was waited for.
        for (RenderTarget* target : resizedTargets) {
            renderFramebufferManager->destroyAllWithRenderTarget(target);
        }

        const int32_t callIndex = debuggerRenderer.viewDrawCallIndex;
        if (ext.textureCache != nullptr) {
            // Balanced by decrementLock at the end of this iteration, after the GPU has finished
            // the draws that use the cache's textures.
            ext.textureCache->incrementLock();
            framebufferRenderer->updateTextureCache(ext.textureCache);
        }
        // The changes handed out for the previous workload can be recycled because its submission
        // has been waited for.
        changePool.reset();
        fbManager.resetOperations();
        framebufferRenderer->resetFramebuffers(worker, ubershadersVisible, W.ditherNoiseStrength,
                                               targetManager.multisampling);

        uint32_t earlierCalls = 0;
        for (uint32_t p = 0; p < pairLimit; p++) {
            const FramebufferPair& pair = W.fbPairs[p];
            const PairTargets& t = pairTargets[p];
            const uint32_t maxCalls = pairGameCallLimit(callIndex, W.gameCallCount, earlierCalls, pair.gameCallCount);
            // Added before the skip below, so that calls of undrawn pairs keep their place in the
            // numbering. With pairs of 10, 5 and 20 calls, the third starts at 15 even if the
            // second is skipped.
            earlierCalls += pair.gameCallCount;
            if (!t.prepared) {
                continue;
            }
            RenderTarget* depthTarget = t.depthTarget != nullptr ? t.depthTarget : dummyDepthTarget.get();
            RenderFramebufferKey fbKey;
            fbKey.colorTargetKey = t.colorKey;
            fbKey.depthTargetKey = t.depthKey;
            fbKey.discriminator = t.keyIndex;
            FramebufferRenderer::DrawParams draw;
            draw.worker = worker;
            draw.fbStorage = renderFramebufferManager->get(fbKey, t.colorTarget, depthTarget);
            draw.workload = &W;
            draw.fbPairIndex = p;
            draw.fbWidth = t.fbWidth;
            draw.fbHeight = t.fbHeight;
            // The renderer receives the scaled drawing area, not t.targetWidth and t.targetHeight,
            // which can be larger when the texture has spare room.
            draw.targetWidth = t.scaledWidth;
            draw.targetHeight = t.scaledHeight;
            draw.rasterShaderCache = ext.rasterShaderCache;
            draw.resolutionScale = t.scale;
            draw.aspectRatioSource = configuration.aspectRatioSource;
            draw.aspectRatioTarget = configuration.aspectRatioTarget;
            draw.extOriginPercentage = configuration.extOriginPercentage;
            const RenderTarget* main = t.colorTarget != nullptr ? t.colorTarget : depthTarget;
            draw.horizontalMisalignment = float(main->misalignX);
            draw.ubershadersOnly = ubershadersOnly;
            draw.postBlendNoise = configuration.postBlendNoise;
            draw.postBlendNoiseNegative = configuration.postBlendNoiseNegative;
            draw.maxGameCall = maxCalls;
            framebufferRenderer->addFramebuffer(draw);
        }

        if (!W.drawData.callTiles.empty()) {
            // A tile may sample a copy made in an earlier frame, whose load texture memory
            // still holds: the copy stays while tiles sample it.
            for (const DrawCallTile& tile : W.drawData.callTiles) {
                if (tile.valid && tile.tileCopyUsed) {
                    fbManager.markTileCopyUsed(tile.tmemHashOrID);
                }
            }
            // Sized first, because createGPUTiles fills the entries through a raw pointer, one for
            // each call tile.
            W.drawData.gpuTiles.resize(W.drawData.callTiles.size());
            framebufferRenderer->createGPUTiles(W.drawData.callTiles.data(), uint32_t(W.drawData.callTiles.size()),
                                                W.drawData.gpuTiles.data(), &fbManager, ext.textureCache, W.id);
        }
        // Only an uploader given this workload's tiles is recorded: one left with an earlier
        // workload's batch would copy into that workload's buffer, which the graphics thread
        // may be refilling or replacing by then.
        if (W.uploadGPUTiles(worker, ext.tileUploader, 0, W.drawData.callTiles.size())) {
            uploadersToWait.push_back(ext.tileUploader);
        }
        // The uploaders from here on join under the same conditions that started their uploads:
        // the caller's flags for the match and draw data, and this frame's own passes for the
        // rest. An uploader whose pass did not run is not recorded.
        if (matchUploads && ext.matchUploader != nullptr) {
            uploadersToWait.push_back(ext.matchUploader);
        }
        if (uploadedDrawData && ext.uploadUploader != nullptr) {
            uploadersToWait.push_back(ext.uploadUploader);
        }
        if (runProjection) {
            uploadersToWait.push_back(projectionProcessor.uploader.get());
        }
        if (prevMatched) {
            uploadersToWait.push_back(transformProcessor.bufferUploader.get());
        }
        if (tileUploads) {
            uploadersToWait.push_back(tileProcessor.bufferUploader.get());
        }
        if (lookAtUploads) {
            uploadersToWait.push_back(lookAtProcessor.uploader.get());
        }

        uint32_t calls = 0;
        {
            // Held from the start of recording until the GPU is done, so another holder of this
            // mutex cannot submit in between.
            std::lock_guard<std::mutex> submissionLock(submissionMutex);
            ruzid::RenderCommandList* list = worker->commandList.get();
            list->begin();
            // The two queries are reset inside the list, before either is written. Query 0 opens
            // the timing ahead of the setup work and query 1 closes it after the last pair.
            list->resetQueryPool(queryPool.get(), 0, 2);
            list->writeTimestamp(queryPool.get(), 0);
            framebufferRenderer->endFramebuffers(worker, &W.drawBuffers, &W.outputBuffers);
            framebufferRenderer->recordSetup(worker, uploadersToWait, rspProcessor.get(),
                                             prevMatched ? vertexProcessor.get() : nullptr, &W.outputBuffers);
            // Counts the framebuffers added above, which leaves out unprepared pairs, so it can
            // fall behind p. If pair 1 of three is skipped, pair 2 is recorded as framebuffer 1.
            uint32_t drawn = 0;
            for (uint32_t p = 0; p < pairLimit; p++) {
                FramebufferPair& pair = W.fbPairs[p];
                const PairTargets& t = pairTargets[p];
                // Start operations run before the pair loads and draws, because they may change
                // what its framebuffers hold. They also run for pairs that draw nothing.
                fbManager.recordOperations(worker, W.fbChangePool, &W.fbStorage, ext.shaderLibrary, ext.textureCache,
                                           pair.startFbOperations, targetManager, t.scale, p, W.id);
                if (t.prepared) {
                    RenderTarget* depthTarget = t.depthTarget != nullptr ? t.depthTarget : dummyDepthTarget.get();
                    if (t.color != nullptr) {
                        loadTarget(worker, targetManager, *t.color, t.colorTarget, Framebuffer::Type::Color,
                                   pair.colorImage.fmt, pair.colorFormatChanged, W, changePool, p, ext.shaderLibrary);
                    }
                    bool depthRowsRead = false;
                    if (t.depth != nullptr) {
                        // For a depth clear the depth framebuffer was taken from the colour image,
                        // so the format change to look at is the colour image's.
                        const bool changed = t.color != nullptr ? pair.depthFormatChanged : pair.colorFormatChanged;
                        depthRowsRead =
                            loadTarget(worker, targetManager, *t.depth, t.depthTarget, Framebuffer::Type::Depth,
                                       DepthFormat, changed, W, changePool, p, ext.shaderLibrary);
                    }
                    framebufferRenderer->recordFramebuffer(worker, drawn++);
                    // Moves both attachments to a readable layout after the draw, so that the
                    // resolve, the end operations and later pairs can sample them.
                    ruzid::RenderTextureBarrier barriers[2];
                    uint32_t barrierCount = 0;
                    if (t.colorTarget != nullptr) {
                        barriers[barrierCount++] = {t.colorTarget->texture.get(),
                                                    ruzid::RenderTextureLayout::SHADER_READ};
                    }
                    barriers[barrierCount++] = {depthTarget->texture.get(), ruzid::RenderTextureLayout::SHADER_READ};
                    list->barriers(ruzid::RenderBarrierStage::GRAPHICS, nullptr, 0, barriers, barrierCount);
                    // With multisampling, the picture is resolved into the interpolation target
                    // right after the pair that completes it, before later pairs can draw over the
                    // source. A negative targetPairIndex matches no pair.
                    if (int32_t(p) == targetPairIndex && S >= 2 && interpolationTarget != nullptr &&
                        t.colorTarget != nullptr) {
                        interpolationTarget->resize(worker, t.colorTarget->width, t.colorTarget->height);
                        interpolationTarget->resolveFromTarget(worker, t.colorTarget, ext.shaderLibrary);
                    }
                    const uint64_t stamp = fbManager.nextWriteTimestamp();
                    // Converts the drawn rectangle from native to target pixels: at a scale of 2,
                    // a right edge of 320 becomes 640.
                    const FixedRect scaledColor = pair.drawColorRect.scaled(float(t.scale.x), float(t.scale.y));
                    if (t.color != nullptr) {
                        t.color->lastWriteRect.merge(scaledColor);
                        t.color->lastWriteType = Framebuffer::Type::Color;
                        t.color->lastWriteFmt = pair.colorImage.fmt;
                        t.color->lastWriteTimestamp = stamp;
                    }
                    if (t.depth != nullptr) {
                        const FixedRect depthRect = t.color != nullptr
                                                        ? pair.drawDepthRect.scaled(float(t.scale.x), float(t.scale.y))
                                                        : scaledColor;
                        // A pair that merely tests against depth leaves the framebuffer's last
                        // write as it was. Depth counts as written when the pair is depth only,
                        // when rows were just read from storage, when the last write was colour
                        // and has been copied in, or when the pair writes depth itself.
                        const bool writes = t.color == nullptr || depthRowsRead ||
                                            t.depth->lastWriteType == Framebuffer::Type::Color || pair.depthWrite;
                        if (!depthRect.isNull() && writes) {
                            t.depth->lastWriteRect.merge(depthRect);
                            t.depth->lastWriteType = Framebuffer::Type::Depth;
                            t.depth->lastWriteFmt = DepthFormat;
                            t.depth->lastWriteTimestamp = stamp;
                        }
                    }
                }
                // End operations come after the pair's draw and its write records, so they work
                // from the finished picture and the current last write.
                fbManager.recordOperations(worker, W.fbChangePool, &W.fbStorage, ext.shaderLibrary, ext.textureCache,
                                           pair.endFbOperations, targetManager, t.scale, p, W.id);
            }
            list->writeTimestamp(queryPool.get(), 1);
            list->end();
            // The uploaders' copies have to be complete before the list that reads their buffers
            // is executed. The wait after execution then lets the query results be read and the
            // buffers be reused by the next workload.
            framebufferRenderer->waitForUploaders();
            worker->execute();
            worker->wait();
        }

        queryPool->queryResults();
        const uint64_t* stamps = queryPool->getResults();
        // The difference is in nanoseconds, so 16600000 becomes 16.6 milliseconds. The signed cast
        // turns stamps in reverse order into a small negative time instead of an enormous one, and
        // missing results count as 0.
        const double gpuMs = stamps != nullptr ? double(int64_t(stamps[1] - stamps[0])) / 1000000.0 : 0.0;
        gpuTimer.log(gpuMs);
        for (uint32_t p = 0; p < W.fbPairCount; p++) {
            // Calls of pairs without a projection are left out of the logged total.
            if (W.fbPairs[p].projectionCount > 0) {
                calls += W.fbPairs[p].gameCallCount;
            }
        }
        if (std::getenv("VE64_QMR_PERF_LOG") != nullptr) {
            // The line is optional: add takes in every workload but may return nothing to print.
            if (const auto line = performanceLog.add(gpuMs, W.fbPairCount, calls, Timer::current())) {
                std::fputs(line->c_str(), stderr);
            }
        }
        if (std::getenv("VE64_QMR_FB_OVERLAP_LOG") != nullptr) {
            if (const auto line = PerformanceLog::slowFrame(gpuMs, W.fbPairCount, calls)) {
                if (slowFrameLogCount.fetch_add(1) < SlowFrameLogLimit) {
                    std::fputs(line->c_str(), stderr);
                }
            }
        }
        if (ext.textureCache != nullptr) {
            ext.textureCache->decrementLock();
        }
    }

    // The GPU finished every workload of the frame: tile copies it left idle for long
    // enough, or that are over the cap, are freed here, as the graphics thread frees its
    // own at each full synchronisation.
    fbManager.clearUsedTileCopies();
    if (overrideTarget) {
        targetManager.removeOverride(targetKey);
    }
    framebufferRenderer->advanceFrame();
    // Spans the whole method after the lock was taken, so it includes the waits for the GPU and
    // differs from the GPU time logged for each workload.
    renderFrameTimer.end();
    renderFrameTimer.log();
    renderFrameTimer.reset();
}

} // namespace VE64
