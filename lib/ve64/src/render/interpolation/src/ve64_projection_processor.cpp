/*
 * Computes the matrices and look-at directions a displayed frame is drawn with, leaving the game's
 * own lists as they were. For cameras, `process` first seeds the output lists from the originals,
 * then walks the perspective and orthographic scenes and rewrites the entry of each projection it
 * can handle. Look-at entries are moved back from their current value by a share of the matched
 * delta. In both classes `process` has to run before `upload`, because the upload takes its data
 * straight from the lists that `process` fills.
 */
#include "render/ve64_projection_processor.h"

#include <algorithm>
#include <cassert>
#include <cmath>

#include "common/ve64_math.h"

namespace VE64 {

namespace {

// Also assumed for a transform without an entry in `viewportOrigins`, so a missing entry does not
// block the automatic aspect correction.
constexpr uint16_t NoViewportOrigin = 2048;

Workload& workloadAt(const InterpolationParams& params, uint32_t index) {
    assert(index < params.workloads.size());
    return params.workloads[index];
}

// Null means nothing to interpolate from: no previous frame, an index outside the ring, or an
// invalid map. A non-null result has a `prevWorkloadIndex` within `params.workloads`, so callers
// index with it unchecked.
const GameFrameMap::WorkloadMap* validMap(const InterpolationParams& params, uint32_t index) {
    if (params.prevFrame == nullptr || index >= WorkloadRingSize) {
        return nullptr;
    }
    const GameFrameMap::WorkloadMap& map = params.curFrame->gameFrameMap.workloadMaps[index];
    return map.valid && map.prevWorkloadIndex < params.workloads.size() ? &map : nullptr;
}

// Vectors are rows here (view times projection), so the first column yields clip x alone: with b =
// 0.75 the picture narrows to three quarters while y, z and w stay put. `m` is a copy, so the
// caller's matrix is unchanged.
float4x4 scaledFirstColumn(float4x4 m, float b) {
    for (int r = 0; r < 4; r++) {
        m[r][0] *= b;
    }
    return m;
}

// Rounds to the nearest integer, halves away from zero.
int32_t nearest(float x) { return int32_t(std::lround(x)); }

// Holds only a pointer to the list, which must not be resized or freed before the uploader has
// copied it.
BufferUploader::Upload wholeList(const void* data, uint64_t count, uint64_t stride, BufferPair* target) {
    BufferUploader::Upload upload;
    upload.data = data;
    upload.begin = 0;
    upload.end = count;
    upload.stride = stride;
    upload.bufferFlags = ruzid::RenderBufferFlag::STORAGE;
    upload.target = target;
    return upload;
}

} // namespace

void ProjectionProcessor::setup(RenderWorker* worker) { uploader = std::make_unique<BufferUploader>(worker->device); }

void ProjectionProcessor::process(const ProcessParams& params) {
    for (const uint32_t w : params.curFrame->workloads) {
        // Seeding gives projections that `processScene` skips a usable camera, and sizes the
        // output lists that it later indexes with `t`.
        DrawData& d = workloadAt(params, w).drawData;
        d.modViewTransforms = d.viewTransforms;
        d.modProjTransforms = d.projTransforms;
        d.modViewProjTransforms = d.viewProjTransforms;
        d.prevViewTransforms = d.viewTransforms;
        d.prevProjTransforms = d.projTransforms;
        d.prevViewProjTransforms = d.viewProjTransforms;
    }
    const std::vector<GameScene>& perspective = params.curFrame->perspectiveScenes;
    for (uint32_t i = 0; i < perspective.size(); i++) {
        processScene(params, perspective[i], i);
    }
    const std::vector<GameScene>& orthographic = params.curFrame->orthographicScenes;
    for (uint32_t i = 0; i < orthographic.size(); i++) {
        processScene(params, orthographic[i], i);
    }
}

void ProjectionProcessor::processScene(const ProcessParams& params, const GameScene& scene, uint32_t sceneIndex) {
    for (const GameIndices::Projection& at : scene.projections) {
        Workload& W = workloadAt(params, at.workloadIndex);
        DrawData& d = W.drawData;
        const FramebufferPair& P = W.fbPairs[at.framebufferPairIndex];
        const Projection& J = P.projections[at.projectionIndex];
        const uint32_t t = J.transformsIndex;
        // A null scissor rectangle or an index past these lists leaves the seeded matrices in
        // place.
        if (J.scissorRect.isNull() || t >= d.viewTransforms.size() || t >= d.projTransforms.size() ||
            t >= d.modViewProjTransforms.size()) {
            continue;
        }

        // These three are set together, so a non-null `B` implies both matrices. An enabled
        // debugger camera turns interpolation off for the whole workload, not just for the scene
        // it replaces.
        const RigidBody* B = nullptr;
        const float4x4* prevView = nullptr;
        const float4x4* prevProj = nullptr;
        const GameFrameMap::WorkloadMap* map = validMap(params, at.workloadIndex);
        if (map != nullptr && !W.debuggerCamera.isEnabled() && t < map->viewProjectionMaps.size() &&
            map->viewProjectionMaps[t].matched) {
            const GameFrameMap::ViewProjectionMap& entry = map->viewProjectionMaps[t];
            const DrawData& pd = params.workloads[map->prevWorkloadIndex].drawData;
            if (entry.prevIndex < pd.viewTransforms.size() && entry.prevIndex < pd.projTransforms.size()) {
                B = &entry.rigidBody;
                prevView = &pd.viewTransforms[entry.prevIndex];
                prevProj = &pd.projTransforms[entry.prevIndex];
            }
        }

        // The aspect correction: forced, or automatic for a camera that fills the pair's
        // width in a wide rectangle without an alignment origin.
        float b = 1.0f;
        // A missing group index falls back to group 0, and a missing group to aspect 0, the
        // automatic choice. Values other than 0 and 2 leave `b` at 1.
        const uint32_t groupIndex = t < d.viewProjTransformGroupIndices.size() ? d.viewProjTransformGroupIndices[t] : 0;
        const uint8_t aspect =
            groupIndex < d.transformGroups.size() ? d.transformGroups[groupIndex].settings.aspect : 0;
        if (aspect == 2) {
            b = 1.0f / params.aspectRatioScale;
        } else if (aspect == 0) {
            FixedRect R = J.scissorRect;
            if (J.usesViewport() && t < d.rspViewports.size() && 4 * size_t(t) + 3 < d.viewportClipRatios.size()) {
                const interop::RSPViewport& v = d.rspViewports[t];
                const int16_t* c = &d.viewportClipRatios[4 * size_t(t)];
                // The factor 4 brings the viewport to the scale of the scissor rectangle. With
                // translate 160, scale 160 and ratios -1 and 1, the edges are 1280 and 0; min and
                // max below put them in order whatever the signs.
                const int32_t xa = nearest(4.0f * (v.translate.x - v.scale.x * c[2]));
                const int32_t xb = nearest(4.0f * (v.translate.x - v.scale.x * c[0]));
                const int32_t ya = nearest(4.0f * (v.translate.y - v.scale.y * c[3]));
                const int32_t yb = nearest(4.0f * (v.translate.y - v.scale.y * c[1]));
                R = R.intersection(FixedRect(std::min(xa, xb), std::min(ya, yb), std::max(xa, xb), std::max(ya, yb)));
            }
            const uint16_t origin = t < d.viewportOrigins.size() ? d.viewportOrigins[t] : NoViewportOrigin;
            // The rectangle must span the pair's scissor from left to right and be strictly wider
            // than high, so a square one is not corrected. The differences are taken in 64 bits so
            // that extreme coordinates cannot overflow.
            if (!R.isEmpty() && R.ulx <= P.scissorRect.ulx && R.lrx >= P.scissorRect.lrx &&
                origin == NoViewportOrigin && int64_t(R.lry) - R.uly < int64_t(R.lrx) - R.ulx) {
                b = 1.0f / params.aspectRatioScale;
            }
        }

        float4x4& modView = d.modViewTransforms[t];
        float4x4& modProj = d.modProjTransforms[t];
        // Restarting from the originals keeps a transform reached by several projections from
        // being scaled more than once.
        modView = d.viewTransforms[t];
        modProj = d.projTransforms[t];
        d.modViewProjTransforms[t] = d.viewProjTransforms[t];
        // Perspective and orthographic scenes are numbered separately from 0, so the index alone
        // could match a scene of the wrong kind.
        if (W.debuggerCamera.isEnabled() && J.type == Projection::Perspective &&
            sceneIndex == W.debuggerCamera.sceneIndex) {
            modView = W.debuggerCamera.viewMatrix;
            modProj = W.debuggerCamera.projMatrix;
        }
        modProj = scaledFirstColumn(modProj, b);

        float4x4& prevViewOut = d.prevViewTransforms[t];
        float4x4& prevProjOut = d.prevProjTransforms[t];
        if (B != nullptr) {
            const float4x4& curView = d.viewTransforms[t];
            modView = B->lerp(params.curFrameWeight, *prevView, curView, true);
            prevViewOut = B->lerp(params.prevFrameWeight, *prevView, curView, true);
            if (B->linear || B->angular) {
                // The copy is needed because `modProj` is overwritten before the second blend
                // reads it. Both ends carry the same `b`, so the correction stays constant across
                // weights.
                const float4x4 corrected = modProj;
                const float4x4 prevCorrected = scaledFirstColumn(*prevProj, b);
                modProj = lerpMatrix(prevCorrected, corrected, params.curFrameWeight);
                prevProjOut = lerpMatrix(prevCorrected, corrected, params.prevFrameWeight);
            } else {
                // With neither linear nor angular interpolation, the current projection serves
                // both display frames; only the view is handed to `lerp`.
                prevProjOut = modProj;
            }
        } else {
            // Without a match both display frames get the same camera, so it contributes no motion
            // between them.
            prevViewOut = modView;
            prevProjOut = modProj;
        }
        // The products are rebuilt from the final view and projection, so they agree with the
        // separate matrices.
        d.modViewProjTransforms[t] = hlslpp::mul(modView, modProj);
        d.prevViewProjTransforms[t] = hlslpp::mul(prevViewOut, prevProjOut);
    }
}

void ProjectionProcessor::upload(const ProcessParams& params) {
    uploads.clear();
    for (const uint32_t w : params.curFrame->workloads) {
        Workload& W = workloadAt(params, w);
        // The count comes from the original list, which has the same length as the modified one
        // once `process` has copied it. The target is the buffer of the unmodified list, so draws
        // pick up the modified matrices there.
        uploads.push_back(wholeList(W.drawData.modViewProjTransforms.data(), W.drawData.viewProjTransforms.size(),
                                    sizeof(float4x4), &W.drawBuffers[DrawDataList::ViewProjTransforms]));
    }
    uploader->submit(params.worker, uploads);
}

void LookAtProcessor::setup(RenderWorker* worker) { uploader = std::make_unique<BufferUploader>(worker->device); }

void LookAtProcessor::process(const ProcessParams& params) {
    for (const uint32_t w : params.curFrame->workloads) {
        const GameFrameMap::WorkloadMap* map = validMap(params, w);
        if (map == nullptr) {
            continue;
        }
        DrawData& d = workloadAt(params, w).drawData;
        // Copying first leaves unmatched entries at their current direction.
        d.interpLookAt = d.rspLookAt;
        const float remaining = 1.0f - params.curFrameWeight;
        const size_t count = std::min(d.interpLookAt.size(), map->lookAtMaps.size());
        for (size_t k = 0; k < count; k++) {
            const GameFrameMap::LookAtMap& entry = map->lookAtMaps[k];
            if (entry.matched) {
                // The delta counts back from the current value: at weight 0.25, x = 0.5 and a
                // delta of 0.2 give 0.5 - 0.2 * 0.75 = 0.35, and at weight 1 nothing is
                // subtracted.
                d.interpLookAt[k].x = d.rspLookAt[k].x - entry.xDelta * remaining;
                d.interpLookAt[k].y = d.rspLookAt[k].y - entry.yDelta * remaining;
            }
        }
    }
}

void LookAtProcessor::upload(const ProcessParams& params) {
    uploads.clear();
    for (const uint32_t w : params.curFrame->workloads) {
        // The same test as in `process`: a workload skipped there did not have `interpLookAt`
        // refreshed for this frame, so sending it could overwrite the buffer with old directions.
        if (validMap(params, w) == nullptr) {
            continue;
        }
        Workload& W = workloadAt(params, w);
        uploads.push_back(wholeList(W.drawData.interpLookAt.data(), W.drawData.interpLookAt.size(),
                                    sizeof(interop::RSPLookAt), &W.drawBuffers[DrawDataList::RspLookAt]));
    }
    if (!uploads.empty()) {
        uploader->submit(params.worker, uploads);
    }
}

} // namespace VE64
