/*
 * Resets, fills in and uploads the data of one game frame. After begin, framebuffer pairs are
 * opened and draw data is appended; updateDrawDataRanges then marks the ends of the lists,
 * uploadDrawData hands over those ranges, and nextDrawDataRanges moves the starts up so that the
 * next round sends only what was added since. The output buffers are sized from the same lists.
 * DrawDataList is the shared index that ties each list to its range and its GPU buffer.
 */
#include "hle/ve64_workload.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

namespace VE64 {

namespace {

// The view borrows the list's storage, so it is stale once the list grows. An empty list still
// reports its stride.
template <typename T> DrawData::ListView viewOf(const std::vector<T>& list) {
    return {list.data(), list.size(), sizeof(T)};
}

// Output buffer sizes are rounded up to a multiple of this many bytes.
constexpr uint64_t OutputStep = 256;

// An empty format list means the buffer gets no typed view. The normal and colour bytes have two,
// which read the same bytes as unsigned and as signed.
struct UploadedList {
    DrawDataList list;
    uint32_t flags;
    std::vector<ruzid::RenderFormat> formats;
};

// The lists uploaded by uploadDrawData, with their device-buffer flags and typed views.
// The face indices take the device's extra usage bit on top (ray-tracing input).
const std::vector<UploadedList>& uploadedLists() {
    using F = ruzid::RenderFormat;
    using L = DrawDataList;
    namespace B = ruzid::RenderBufferFlag;
    // Built once, on first use. The order here only sets the order of the uploads, since ranges
    // and buffers are looked up by the list's enum value. Extra params, both transform lists, GPU
    // tiles, call tiles and load operations are left out; the GPU tiles go through uploadGPUTiles.
    static const std::vector<UploadedList> lists = {
        {L::PosFloats, B::FORMATTED, {F::R32_FLOAT}},
        {L::VelFloats, B::FORMATTED, {F::R32_FLOAT}},
        {L::TcFloats, B::FORMATTED, {F::R32_FLOAT}},
        {L::TcVelFloats, B::FORMATTED, {F::R32_FLOAT}},
        {L::NormColBytes, B::FORMATTED | B::STORAGE, {F::R8_UINT, F::R8_SINT}},
        {L::ViewProjIndices, B::FORMATTED | B::STORAGE, {F::R16_UINT}},
        {L::WorldIndices, B::FORMATTED | B::STORAGE, {F::R16_UINT}},
        {L::FogIndices, B::FORMATTED | B::STORAGE, {F::R16_UINT}},
        {L::LightIndices, B::FORMATTED | B::STORAGE, {F::R16_UINT}},
        {L::LightCounts, B::FORMATTED | B::STORAGE, {F::R8_UINT}},
        {L::LookAtIndices, B::FORMATTED | B::STORAGE, {F::R16_UINT}},
        {L::FaceIndices, B::INDEX | B::STORAGE, {}},
        {L::ModifyPosUints, B::FORMATTED, {F::R32_UINT}},
        {L::RdpParams, B::STORAGE, {}},
        {L::RenderParams, B::STORAGE, {}},
        {L::RdpTiles, B::STORAGE, {}},
        {L::RspViewports, B::STORAGE, {}},
        {L::RspFog, B::STORAGE, {}},
        {L::RspLights, B::STORAGE, {}},
        {L::RspLookAt, B::STORAGE, {}},
        {L::TriPosFloats, B::VERTEX, {}},
        {L::TriTcFloats, B::VERTEX, {}},
        {L::TriColorFloats, B::VERTEX, {}},
    };
    return lists;
}

// The device's extra usage bit: buffers the ray-tracing builds read.
uint32_t extraUsage(RenderWorker* worker) { return worker->device->getCapabilities().raytracing ? 1u : 0u; }

} // namespace

// updateDrawDataRanges walks all enum values through this switch, so a new value without a case
// here gets a count of 0 and its range stays empty.
DrawData::ListView DrawData::list(DrawDataList which) const {
    switch (which) {
    case DrawDataList::PosFloats:
        return viewOf(posFloats);
    case DrawDataList::VelFloats:
        return viewOf(velFloats);
    case DrawDataList::TcFloats:
        return viewOf(tcFloats);
    case DrawDataList::TcVelFloats:
        return viewOf(tcVelFloats);
    case DrawDataList::NormColBytes:
        return viewOf(normColBytes);
    case DrawDataList::ViewProjIndices:
        return viewOf(viewProjIndices);
    case DrawDataList::WorldIndices:
        return viewOf(worldIndices);
    case DrawDataList::FogIndices:
        return viewOf(fogIndices);
    case DrawDataList::LightIndices:
        return viewOf(lightIndices);
    case DrawDataList::LightCounts:
        return viewOf(lightCounts);
    case DrawDataList::LookAtIndices:
        return viewOf(lookAtIndices);
    case DrawDataList::FaceIndices:
        return viewOf(faceIndices);
    case DrawDataList::ModifyPosUints:
        return viewOf(modifyPosUints);
    case DrawDataList::RdpParams:
        return viewOf(rdpParams);
    case DrawDataList::ExtraParams:
        return viewOf(extraParams);
    case DrawDataList::RenderParams:
        return viewOf(renderParams);
    case DrawDataList::ViewProjTransforms:
        return viewOf(viewProjTransforms);
    case DrawDataList::WorldTransforms:
        return viewOf(worldTransforms);
    case DrawDataList::RdpTiles:
        return viewOf(rdpTiles);
    case DrawDataList::GpuTiles:
        return viewOf(gpuTiles);
    case DrawDataList::RspViewports:
        return viewOf(rspViewports);
    case DrawDataList::RspFog:
        return viewOf(rspFog);
    case DrawDataList::RspLights:
        return viewOf(rspLights);
    case DrawDataList::RspLookAt:
        return viewOf(rspLookAt);
    case DrawDataList::TriPosFloats:
        return viewOf(triPosFloats);
    case DrawDataList::TriTcFloats:
        return viewOf(triTcFloats);
    case DrawDataList::TriColorFloats:
        return viewOf(triColorFloats);
    case DrawDataList::CallTiles:
        return viewOf(callTiles);
    case DrawDataList::LoadOperations:
        return viewOf(loadOperations);
    case DrawDataList::Count:
        break;
    }
    return {};
}

// Formats twice: the first pass only measures, the second writes into a string of exactly that
// length. An empty result or a formatting error leaves the text empty.
CommandWarning CommandWarning::format(const char* format, ...) {
    CommandWarning warning;
    va_list args;
    va_start(args, format);
    // A va_list is used up by the call that reads it, so measuring works on a copy and the
    // original stays fresh for the second pass.
    va_list measure;
    va_copy(measure, args);
    const int length = vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    if (length > 0) {
        warning.text.resize(static_cast<size_t>(length));
        // The extra byte is for the terminating zero, which lands on the string's own terminator.
        vsnprintf(warning.text.data(), warning.text.size() + 1, format, args);
    }
    va_end(args);
    return warning;
}

// Resetting here gives a new workload its seeded index 0 records even before the first begin.
Workload::Workload() { reset(); }

void Workload::begin(uint64_t workloadIdentifier) {
    reset();
    // Must follow reset, which sets the id to 0.
    id = workloadIdentifier;
}

// Counts go to zero and lists are emptied, but the framebuffer pairs and GPU buffers stay
// allocated for the next frame.
void Workload::reset() {
    id = 0;
    fbPairCount = 0;
    fbPairSubmitted = 0;
    gameCallCount = 0;
    viOriginalRate = 0;
    viWidth = 0;
    viHeight = 0;
    workloadId = 0;
    testZIndexCount = 0;
    loadOperationsAttributed = 0;
    ditherNoiseStrength = 1.0f;
    commandWarnings.clear();
    spriteCommands.clear();
    presetPointLights.clear();
    presetPointLightsAdded = false;
    fbChangePool.reset();
    fbStorage.reset();
    transformAddressMap.clear();
    transformIdMap.clear();
    transformsUngrouped.clear();
    if (fbPairs.capacity() == 0) {
        fbPairs.reserve(2);
    }
    // Slot 0 must exist even with no pair open, because currentFramebufferPairIndex answers 0 in
    // that case. Later slots are reset by addFramebufferPair when they are taken.
    if (fbPairs.empty()) {
        fbPairs.resize(1);
    }
    fbPairs[0].reset();
    resetDrawData();
    // The ranges go back to 0 rather than to the seeded lengths, so the first upload of the frame
    // includes the seeded records.
    resetDrawDataRanges();
    resetRSPOutputBuffers();
    resetWorldOutputBuffers();
}

// Clearing keeps each list's capacity. Afterwards the lists addressed by index get one entry each,
// so recorded entries start at index 1 there; parallel lists must be seeded together or their
// indices drift apart.
void Workload::resetDrawData() {
    DrawData& d = drawData;
    d.posFloats.clear();
    d.velFloats.clear();
    d.tcFloats.clear();
    d.tcVelFloats.clear();
    d.normColBytes.clear();
    d.viewProjIndices.clear();
    d.worldIndices.clear();
    d.fogIndices.clear();
    d.lightIndices.clear();
    d.lightCounts.clear();
    d.lookAtIndices.clear();
    d.faceIndices.clear();
    d.modifyPosUints.clear();
    d.rdpParams.clear();
    d.extraParams.clear();
    d.renderParams.clear();
    d.viewProjTransforms.clear();
    d.worldTransforms.clear();
    d.rdpTiles.clear();
    d.gpuTiles.clear();
    d.rspViewports.clear();
    d.rspFog.clear();
    d.rspLights.clear();
    d.rspLookAt.clear();
    d.callTiles.clear();
    d.loadOperations.clear();
    d.triPosFloats.clear();
    d.triTcFloats.clear();
    d.triColorFloats.clear();
    d.posTransformed.clear();
    d.posScreen.clear();
    d.viewTransforms.clear();
    d.projTransforms.clear();
    d.viewportClipRatios.clear();
    d.viewportOrigins.clear();
    d.renderIndices.clear();
    d.transformGroups.clear();
    d.viewProjTransformGroupIndices.clear();
    d.worldTransformGroupIndices.clear();
    d.worldTransformSegmentedAddresses.clear();
    d.worldTransformPhysicalAddresses.clear();
    d.worldTransformVertexStarts.clear();

    // Index 0 of every per-draw index must name a usable record.
    d.viewportClipRatios.insert(d.viewportClipRatios.end(), {1, 1, -1, -1});
    // Unit scale and zero translation: a viewport that changes nothing.
    interop::RSPViewport viewport;
    viewport.scale = interop::float3(1.0f);
    viewport.translate = interop::float3(0.0f);
    d.rspViewports.push_back(viewport);
    const hlslpp::float4x4 identity = hlslpp::float4x4::identity();
    // The view, projection and combined lists share one index, and the combined entry is the
    // product of the other two, here identity.
    d.viewTransforms.push_back(identity);
    d.projTransforms.push_back(identity);
    d.viewProjTransforms.push_back(identity);
    d.worldTransforms.push_back(identity);
    d.renderIndices.push_back({});
    d.viewportOrigins.push_back(0);
    // From here on each world transform needs one entry in all four of its side lists, and each
    // view-projection transform one group index; the seeds keep the lengths equal to the transform
    // lists.
    d.viewProjTransformGroupIndices.push_back(0);
    d.worldTransformGroupIndices.push_back(0);
    d.worldTransformSegmentedAddresses.push_back(0);
    d.worldTransformPhysicalAddresses.push_back(0);
    d.worldTransformVertexStarts.push_back(0);
    // The seeded transforms, and everything recorded before the game names a group,
    // refer to group 0: it must exist and be the default group.
    d.transformGroups.push_back({});
}

void Workload::resetDrawDataRanges() { drawRanges.fill({}); }

// Outputs 0 to 2 are the RSP ones in OutputBuffers::Index. Only the computed counts drop, so the
// vertices are computed again into buffers that stay allocated.
void Workload::resetRSPOutputBuffers() {
    for (uint32_t i = 0; i < 3; i++) {
        outputBuffers.buffers[i].computedCount = 0;
    }
}

// Outputs 3 to 5 are the world position, normal and velocity.
void Workload::resetWorldOutputBuffers() {
    for (uint32_t i = 3; i < 6; i++) {
        outputBuffers.buffers[i].computedCount = 0;
    }
}

// Call this after appending and before uploading, or the new elements are not in the range. Ends
// count list elements, not vertices: four vertices put the end of posFloats at 12.
void Workload::updateDrawDataRanges() {
    for (uint32_t i = 0; i < DrawDataListCount; i++) {
        drawRanges[i].end = drawData.list(static_cast<DrawDataList>(i)).count;
    }
}

// With posFloats at [0, 12) the start becomes 12; two more vertices and another update then give
// [12, 18). Calling it before the upload would leave the ranges empty.
void Workload::nextDrawDataRanges() {
    for (DrawRange& range : drawRanges) {
        range.start = range.end;
    }
}

// Works from the ranges as they stand and does not change them, so updateDrawDataRanges must come
// first and nextDrawDataRanges afterwards.
void Workload::uploadDrawData(RenderWorker* worker, BufferUploader* uploader) {
    const std::vector<UploadedList>& lists = uploadedLists();
    uploads.resize(lists.size());
    for (size_t i = 0; i < lists.size(); i++) {
        const UploadedList& entry = lists[i];
        const DrawData::ListView view = drawData.list(entry.list);
        const DrawRange& range = drawRanges[static_cast<uint32_t>(entry.list)];
        BufferUploader::Upload& upload = uploads[i];
        // Points at the start of the whole list; begin and end are element positions within it,
        // not offsets from this pointer.
        upload.data = view.data;
        upload.begin = range.start;
        upload.end = range.end;
        upload.stride = view.stride;
        upload.bufferFlags = entry.flags;
        if (entry.list == DrawDataList::FaceIndices) {
            // The helper gives 1 or 0, so this sets bit 6 on devices with ray tracing and changes
            // nothing on others.
            upload.bufferFlags |= extraUsage(worker) << 6;
        }
        upload.formats = entry.formats;
        upload.target = &drawBuffers[entry.list];
    }
    uploader->submit(worker, uploads);
}

// Three outcomes: a filled range is uploaded as it is, an empty one with a buffer already present
// returns false, and an empty one without a buffer uploads the single blank tile. A null uploader
// also gives false.
bool Workload::uploadGPUTiles(RenderWorker* worker, BufferUploader* uploader, uint64_t begin, uint64_t end) {
    // Static so that the pointer handed to the uploader stays valid after this function returns.
    static const interop::GPUTile noTile{};
    BufferPair& target = drawBuffers[DrawDataList::GpuTiles];
    if (uploader == nullptr || (begin >= end && target.buffer != nullptr)) {
        return false;
    }
    BufferUploader::Upload upload;
    upload.data = drawData.gpuTiles.data();
    upload.begin = begin;
    upload.end = end;
    if (begin >= end) {
        upload.data = &noTile;
        upload.begin = 0;
        upload.end = 1;
    }
    upload.stride = sizeof(interop::GPUTile);
    upload.bufferFlags = ruzid::RenderBufferFlag::STORAGE;
    upload.target = &target;
    // Assigning one element reuses the storage of the member list after the first call.
    tileUploads.assign(1, upload);
    uploader->submit(worker, tileUploads);
    return true;
}

// The new buffer replaces the old one without copying, so earlier outputs are lost and the
// computed count returns to 0. A size of 0 creates nothing, and the pointer may stay null.
void Workload::updateOutputBuffer(RenderWorker* worker, ComputedBuffer& computedBuffer, uint64_t requiredSize,
                                  uint32_t flags) {
    if (computedBuffer.allocatedSize >= requiredSize) {
        return;
    }
    // Half as much again, then rounded up: 16000 bytes become 24000 and then 24064, which is 94
    // steps of 256. The slack spares a new buffer when the next frame is slightly larger.
    computedBuffer.allocatedSize = (requiredSize * 3 / 2 + OutputStep - 1) / OutputStep * OutputStep;
    computedBuffer.buffer = worker->device->createBuffer(ruzid::RenderBufferDesc::DefaultBuffer(
        computedBuffer.allocatedSize,
        flags | ruzid::RenderBufferFlag::STORAGE | ruzid::RenderBufferFlag::UNORDERED_ACCESS));
    computedBuffer.computedCount = 0;
}

void Workload::updateOutputBuffers(RenderWorker* worker) {
    namespace B = ruzid::RenderBufferFlag;
    // This list holds one index per vertex, so its length is the vertex count.
    const uint64_t vertexCount = drawData.viewProjIndices.size();
    const uint32_t rsp = B::UNORDERED_ACCESS | B::STORAGE | B::VERTEX;
    const uint32_t world = B::UNORDERED_ACCESS | B::STORAGE;
    // The rows follow OutputBuffers::Index and must stay in that order, since the loop below pairs
    // them by position. Six outputs scale with the vertices; the last one scales with the test-Z
    // index count, which has to be set before this call.
    const struct {
        uint64_t elementSize;
        uint64_t count;
        uint32_t flags;
    } outputs[OutputBuffers::Count] = {
        {16, vertexCount, rsp},
        {8, vertexCount, rsp},
        {16, vertexCount, rsp},
        {16, vertexCount, world | (extraUsage(worker) << 6)},
        {16, vertexCount, world},
        {16, vertexCount, world},
        {4, testZIndexCount, B::UNORDERED_ACCESS | B::STORAGE | B::INDEX},
    };
    for (uint32_t i = 0; i < OutputBuffers::Count; i++) {
        updateOutputBuffer(worker, outputBuffers.buffers[i], outputs[i].elementSize * outputs[i].count,
                           outputs[i].flags);
    }
}

// The caller must not keep a reference to an earlier pair across this call, since growing the list
// may move the pairs.
bool Workload::addFramebufferPair(uint32_t colorAddress, uint8_t colorFormat, uint8_t colorSize, uint16_t colorWidth,
                                  uint32_t depthAddress) {
    // A pair that got no calls and no framebuffer operations is taken over for the new images, so
    // switching images several times without drawing leaves one pair, not several.
    const bool reuse = fbPairCount > 0 && fbPairs[fbPairCount - 1].isEmpty();
    if (!reuse) {
        fbPairCount++;
        adjustVector(fbPairs, fbPairCount);
    }
    FramebufferPair& pair = fbPairs[fbPairCount - 1];
    // Needed in both cases: a new slot may hold a pair of an earlier frame, and a reused one may
    // have projections already opened. It comes before the image fields are set.
    pair.reset();
    pair.colorImage.address = colorAddress;
    pair.colorImage.fmt = colorFormat;
    pair.colorImage.siz = colorSize;
    pair.colorImage.width = colorWidth;
    pair.depthImage.address = depthAddress;
    return !reuse;
}

} // namespace VE64
