#include "render/ve64_interpolation_processors.h"

#include <cassert>

namespace VE64 {

namespace {

// The workload of a frame's entry; the frame's lists are the frame matcher's to keep whole.
Workload& workloadOf(const InterpolationParams& params, size_t entry) {
    const uint32_t index = params.curFrame->workloads[entry];
    assert(index < params.workloads.size() &&
           params.curFrame->interpolation.size() == params.curFrame->workloads.size());
    return params.workloads[index];
}

// The workload a frame's entry matched, or null.
const Workload* matchedWorkload(const InterpolationParams& params, const WorkloadInterpolation& map) {
    if (params.prevFrame == nullptr || !map.matched || map.prevWorkloadIndex >= params.workloads.size()) {
        return nullptr;
    }
    return &params.workloads[map.prevWorkloadIndex];
}

BufferUploader::Upload transformUpload(const std::vector<hlslpp::float4x4>& list, size_t count, BufferPair* target) {
    BufferUploader::Upload upload;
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
    for (size_t entry = 0; entry < params.curFrame->workloads.size(); entry++) {
        Workload& workload = workloadOf(params, entry);
        DrawData& data = workload.drawData;
        data.interpolatedWorldTransforms.clear();
        data.prevWorldTransforms.clear();
        data.invTWorldTransforms.clear();
        const WorkloadInterpolation& map = params.curFrame->interpolation[entry];
        const Workload* previous = matchedWorkload(params, map);
        for (size_t i = 0; i < data.worldTransforms.size(); i++) {
            const hlslpp::float4x4& cur = data.worldTransforms[i];
            if (previous == nullptr) {
                data.invTWorldTransforms.push_back(hlslpp::transpose(hlslpp::inverse(cur)));
                continue;
            }
            // A body missing from the map, or pointing past the previous list, counts as unmatched.
            const RigidBody* body = i < map.rigidBodies.size() ? &map.rigidBodies[i] : nullptr;
            if (body != nullptr && body->matched &&
                body->prevTransformIndex < previous->drawData.worldTransforms.size()) {
                const hlslpp::float4x4& prev = previous->drawData.worldTransforms[body->prevTransformIndex];
                data.prevWorldTransforms.push_back(RigidBody::lerp(params.prevFrameWeight, prev, cur, true));
                const hlslpp::float4x4 blended = RigidBody::lerp(params.curFrameWeight, prev, cur, true);
                data.interpolatedWorldTransforms.push_back(blended);
                data.invTWorldTransforms.push_back(hlslpp::transpose(hlslpp::inverse(blended)));
            } else {
                data.interpolatedWorldTransforms.push_back(cur);
                data.prevWorldTransforms.push_back(cur);
                data.invTWorldTransforms.push_back(hlslpp::transpose(hlslpp::inverse(cur)));
            }
        }
    }
}

void TransformProcessor::upload(const ProcessParams& params) {
    uploads.clear();
    for (size_t entry = 0; entry < params.curFrame->workloads.size(); entry++) {
        Workload& workload = workloadOf(params, entry);
        DrawData& data = workload.drawData;
        const bool matched = matchedWorkload(params, params.curFrame->interpolation[entry]) != nullptr;
        const size_t count = data.worldTransforms.size();
        uploads.push_back(transformUpload(matched ? data.interpolatedWorldTransforms : data.worldTransforms, count,
                                          &workload.drawBuffers[DrawDataList::WorldTransforms]));
        uploads.push_back(transformUpload(matched ? data.prevWorldTransforms : data.worldTransforms, count,
                                          &workload.drawBuffers.prevWorldTransforms));
        uploads.push_back(transformUpload(data.invTWorldTransforms, count, &workload.drawBuffers.invTWorldTransforms));
    }
    bufferUploader->submit(params.worker, uploads);
}

void TileProcessor::setup(RenderWorker* worker) { bufferUploader = std::make_unique<BufferUploader>(worker->device); }

void TileProcessor::process(const ProcessParams& params) {
    for (size_t entry = 0; entry < params.curFrame->workloads.size(); entry++) {
        Workload& workload = workloadOf(params, entry);
        DrawData& data = workload.drawData;
        // Every workload's list holds its tiles, so the upload never reads past it.
        data.interpolatedTiles.assign(data.rdpTiles.begin(), data.rdpTiles.end());
        const WorkloadInterpolation& map = params.curFrame->interpolation[entry];
        if (matchedWorkload(params, map) == nullptr) {
            continue;
        }
        const float weight = params.curFrameWeight;
        for (size_t k = 0; k < data.interpolatedTiles.size() && k < map.tiles.size(); k++) {
            const TileInterpolation& prev = map.tiles[k];
            if (!prev.matched) {
                continue;
            }
            interop::RDPTile& tile = data.interpolatedTiles[k];
            tile.uls = prev.uls + (tile.uls - prev.uls) * weight;
            tile.ult = prev.ult + (tile.ult - prev.ult) * weight;
            tile.lrs = prev.lrs + (tile.lrs - prev.lrs) * weight;
            tile.lrt = prev.lrt + (tile.lrt - prev.lrt) * weight;
        }
    }
}

void TileProcessor::upload(const ProcessParams& params) {
    uploads.clear();
    for (size_t entry = 0; entry < params.curFrame->workloads.size(); entry++) {
        Workload& workload = workloadOf(params, entry);
        BufferUploader::Upload upload;
        upload.data = workload.drawData.interpolatedTiles.data();
        upload.begin = 0;
        upload.end = workload.drawData.interpolatedTiles.size();
        upload.stride = sizeof(interop::RDPTile);
        upload.bufferFlags = ruzid::RenderBufferFlag::STORAGE;
        upload.target = &workload.drawBuffers.interpolatedTiles;
        uploads.push_back(upload);
    }
    if (!uploads.empty()) {
        bufferUploader->submit(params.worker, uploads);
    }
}

} // namespace VE64
