/*
 * Builds blended transform and tile lists for the workloads of the current frame and hands them to
 * a buffer uploader. For both processors the order is setup once, then process and upload with the
 * same params for a displayed frame. process writes its lists into each workload's DrawData, and
 * upload passes pointers to those lists along with the target buffers in drawBuffers. Both steps
 * of the transform path ask matchedMap whether a workload has a counterpart in the previous frame,
 * so the map must not change between them.
 */
#include "render/ve64_interpolation_processors.h"

#include <cassert>

namespace VE64 {

namespace {

// The workload of one of the frame's ring slots.
Workload& workloadAt(const InterpolationParams& params, uint32_t index) {
    assert(index < params.workloads.size());
    return params.workloads[index];
}

// The map of a ring slot when the slot was matched against the previous frame, or null.
const GameFrameMap::WorkloadMap* matchedMap(const InterpolationParams& params, uint32_t index) {
    // Without a previous frame nothing counts as matched, and the ring size check comes before the
    // index is used on workloadMaps.
    if (params.prevFrame == nullptr || index >= WorkloadRingSize) {
        return nullptr;
    }
    const GameFrameMap::WorkloadMap& map = params.curFrame->gameFrameMap.workloadMaps[index];
    // The previous index is checked here because process uses it on params.workloads without a
    // further test.
    return map.valid && map.prevWorkloadIndex < params.workloads.size() ? &map : nullptr;
}

BufferUploader::Upload transformUpload(const std::vector<hlslpp::float4x4>& list, size_t count, BufferPair* target) {
    BufferUploader::Upload upload;
    // Only the pointer is kept, so the list must stay unchanged until the uploader has copied it,
    // and it must hold at least count matrices.
    upload.data = list.data();
    upload.begin = 0;
    upload.end = count;
    upload.stride = sizeof(hlslpp::float4x4);
    upload.bufferFlags = ruzid::RenderBufferFlag::STORAGE;
    upload.target = target;
    return upload;
}

} // namespace

void TransformProcessor::setup(RenderWorker* worker) {
    bufferUploader = std::make_unique<BufferUploader>(worker->device);
}

void TransformProcessor::process(const ProcessParams& params) {
    for (const uint32_t w : params.curFrame->workloads) {
        DrawData& data = workloadAt(params, w).drawData;
        // The lists stay with the workload from one call to the next, so they are emptied before
        // being filled. Without a match the first two remain empty and upload sends
        // worldTransforms in their place.
        data.interpolatedWorldTransforms.clear();
        data.prevWorldTransforms.clear();
        data.invTWorldTransforms.clear();
        const GameFrameMap::WorkloadMap* map = matchedMap(params, w);
        const Workload* previous = map != nullptr ? &params.workloads[map->prevWorkloadIndex] : nullptr;
        for (size_t i = 0; i < data.worldTransforms.size(); i++) {
            const hlslpp::float4x4& cur = data.worldTransforms[i];
            if (previous == nullptr) {
                // The inverse transpose keeps normals perpendicular to their surface when a
                // transform scales its axes unevenly.
                data.invTWorldTransforms.push_back(hlslpp::transpose(hlslpp::inverse(cur)));
                continue;
            }
            // A transform missing from the map, or pointing past the previous list, counts as unmatched.
            const GameFrameMap::TransformMap* entry = i < map->transformMaps.size() ? &map->transformMaps[i] : nullptr;
            if (entry != nullptr && entry->matched && entry->prevIndex < previous->drawData.worldTransforms.size()) {
                const hlslpp::float4x4& prev = previous->drawData.worldTransforms[entry->prevIndex];
                data.prevWorldTransforms.push_back(entry->rigidBody.lerp(params.prevFrameWeight, prev, cur, true));
                const hlslpp::float4x4 blended = entry->rigidBody.lerp(params.curFrameWeight, prev, cur, true);
                data.interpolatedWorldTransforms.push_back(blended);
                // This is taken from the blended matrix rather than from cur, so that normals
                // agree with the interpolated pose.
                data.invTWorldTransforms.push_back(hlslpp::transpose(hlslpp::inverse(blended)));
            } else {
                // An unmatched transform still adds one entry to each list. That keeps the indices
                // in step with worldTransforms, whose size upload uses as the count for all three.
                data.interpolatedWorldTransforms.push_back(cur);
                data.prevWorldTransforms.push_back(cur);
                data.invTWorldTransforms.push_back(hlslpp::transpose(hlslpp::inverse(cur)));
            }
        }
    }
}

void TransformProcessor::upload(const ProcessParams& params) {
    uploads.clear();
    for (const uint32_t w : params.curFrame->workloads) {
        Workload& workload = workloadAt(params, w);
        DrawData& data = workload.drawData;
        // This must give the same answer as it did in process: a workload that turned matched
        // afterwards would have its empty lists read for count matrices.
        const bool matched = matchedMap(params, w) != nullptr;
        const size_t count = data.worldTransforms.size();
        uploads.push_back(transformUpload(matched ? data.interpolatedWorldTransforms : data.worldTransforms, count,
                                          &workload.drawBuffers[DrawDataList::WorldTransforms]));
        uploads.push_back(transformUpload(matched ? data.prevWorldTransforms : data.worldTransforms, count,
                                          &workload.drawBuffers.prevWorldTransforms));
        // process fills this list with or without a match, so it needs no fallback.
        uploads.push_back(transformUpload(data.invTWorldTransforms, count, &workload.drawBuffers.invTWorldTransforms));
    }
    bufferUploader->submit(params.worker, uploads);
}

// Has to run before the first upload, which uses the uploader without a null check.
void TileProcessor::setup(RenderWorker* worker) { bufferUploader = std::make_unique<BufferUploader>(worker->device); }

void TileProcessor::process(const ProcessParams& params) {
    for (const uint32_t w : params.curFrame->workloads) {
        // Starting from a fresh copy of rdpTiles lets process run again with another weight
        // without adding one step back to the next.
        DrawData& data = workloadAt(params, w).drawData;
        // Every workload's list holds its tiles, so the upload never reads past it.
        data.interpolatedTiles.assign(data.rdpTiles.begin(), data.rdpTiles.end());
        const GameFrameMap::WorkloadMap* map = matchedMap(params, w);
        if (map == nullptr) {
            continue;
        }
        // Back along the updated delta, not the entry's bases: they keep the old step when a scroll changes speed.
        const float back = 1.0f - params.curFrameWeight;
        // Tiles beyond the end of tileMaps, like unmatched ones, keep their current rectangle.
        for (size_t k = 0; k < data.interpolatedTiles.size() && k < map->tileMaps.size(); k++) {
            const GameFrameMap::TileMap& entry = map->tileMaps[k];
            if (!entry.matched) {
                continue;
            }
            interop::RDPTile& tile = data.interpolatedTiles[k];
            // With a weight of 0.25, back is 0.75. A tile whose uls moved from 32 to 40 has a
            // delta of 8, so it becomes 40 - 6 = 34, a quarter of the way along. At weight 1 the
            // tile stays where it is.
            tile.uls -= entry.deltas[0] * back;
            tile.ult -= entry.deltas[1] * back;
            tile.lrs -= entry.deltas[2] * back;
            tile.lrt -= entry.deltas[3] * back;
        }
    }
}

void TileProcessor::upload(const ProcessParams& params) {
    uploads.clear();
    for (const uint32_t w : params.curFrame->workloads) {
        Workload& workload = workloadAt(params, w);
        BufferUploader::Upload upload;
        // The pointer goes straight to the workload's own list, which must not be resized before
        // the uploader has copied it. No match test is needed, since process fills the list for
        // matched and unmatched workloads alike.
        upload.data = workload.drawData.interpolatedTiles.data();
        upload.begin = 0;
        upload.end = workload.drawData.interpolatedTiles.size();
        upload.stride = sizeof(interop::RDPTile);
        upload.bufferFlags = ruzid::RenderBufferFlag::STORAGE;
        upload.target = &workload.drawBuffers.interpolatedTiles;
        uploads.push_back(upload);
    }
    // A frame without workloads submits nothing.
    if (!uploads.empty()) {
        bufferUploader->submit(params.worker, uploads);
    }
}

} // namespace VE64
