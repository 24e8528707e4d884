// Everything the renderer needs to draw one game frame: the framebuffer pairs with
// their projections and game calls, the draw data the geometry and raster
// co-processors produced, the ranges of it still to be uploaded, the GPU buffers it is
// uploaded into and the compute output buffers. Lists keep their storage from frame to
// frame, so steady frames allocate nothing.
//
// Threads: written only by the graphics thread between begin and hand-over, read by the
// workload thread after hand-over; the workload queue orders the two.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <hlslmath/hlslmath.h>

#include "hle/ve64_debugger_records.h"
#include "hle/ve64_draw_call_tile.h"
#include "hle/ve64_framebuffer_change.h"
#include "hle/ve64_framebuffer_pair.h"
#include "hle/ve64_index_multimap.h"
#include "hle/ve64_load_types.h"
#include "hle/ve64_transform_group.h"
#include "render/ve64_buffer_uploader.h"
#include "render/ve64_render_worker.h"
#include "shared/ve64_extra_params.h"
#include "shared/ve64_gpu_records.h"

namespace VE64 {

// The draw-data lists that have an upload range, by range index.
enum class DrawDataList : uint32_t {
    PosFloats = 0,
    VelFloats,
    TcFloats,
    TcVelFloats,
    NormColBytes,
    ViewProjIndices,
    WorldIndices,
    FogIndices,
    LightIndices,
    LightCounts,
    LookAtIndices,
    FaceIndices,
    ModifyPosUints,
    RdpParams,
    ExtraParams,
    RenderParams,
    ViewProjTransforms,
    WorldTransforms,
    RdpTiles,
    GpuTiles,
    CallTiles,
    RspViewports,
    RspFog,
    RspLights,
    RspLookAt,
    LoadOperations,
    TriPosFloats,
    TriTcFloats,
    TriColorFloats,
    Count
};
constexpr uint32_t DrawDataListCount = static_cast<uint32_t>(DrawDataList::Count);
static_assert(DrawDataListCount == 29);

struct DrawData {
    // Per vertex.
    std::vector<float> posFloats;      // 3 per vertex
    std::vector<float> velFloats;      // 3 per vertex
    std::vector<float> tcFloats;       // 2 per vertex
    std::vector<float> tcVelFloats;    // 2 per vertex
    std::vector<uint8_t> normColBytes; // 4 per vertex
    std::vector<uint16_t> viewProjIndices;
    std::vector<uint16_t> worldIndices;
    std::vector<uint16_t> fogIndices; // 0: no fog, k + 1: record k
    std::vector<uint16_t> lightIndices;
    std::vector<uint8_t> lightCounts; // the ambient light included
    std::vector<uint16_t> lookAtIndices;
    std::vector<uint32_t> faceIndices;
    std::vector<uint32_t> modifyPosUints; // pairs: index x 2 (+ 1 for depth), raw value
    // Per game call.
    std::vector<interop::RDPParams> rdpParams;
    std::vector<interop::ExtraParams> extraParams;
    std::vector<interop::RenderParams> renderParams;
    // Transforms and records the per-vertex indices refer to.
    std::vector<hlslpp::float4x4> viewProjTransforms;
    std::vector<hlslpp::float4x4> worldTransforms;
    std::vector<interop::RDPTile> rdpTiles;
    std::vector<interop::GPUTile> gpuTiles;
    std::vector<interop::RSPViewport> rspViewports;
    std::vector<interop::RSPFog> rspFog;
    std::vector<interop::RSPLight> rspLights;
    std::vector<interop::RSPLookAt> rspLookAt;
    std::vector<DrawCallTile> callTiles;
    std::vector<LoadOperation> loadOperations;
    // Triangles the raster co-processor drew itself.
    std::vector<float> triPosFloats;   // 4 per vertex
    std::vector<float> triTcFloats;    // 2 per vertex
    std::vector<float> triColorFloats; // 4 per vertex
    // Not uploaded through the ranges.
    std::vector<float> posTransformed; // 4 per vertex
    std::vector<float> posScreen;      // 4 per vertex
    std::vector<hlslpp::float4x4> viewTransforms;
    std::vector<hlslpp::float4x4> projTransforms;
    std::vector<int16_t> viewportClipRatios; // 4 per viewport
    std::vector<uint16_t> viewportOrigins;
    std::vector<interop::RenderIndices> renderIndices;
    // Transform groups, and the game indices that tie transforms to them: the group of
    // each view-projection transform, and per world transform its group, the model
    // matrix's segmented and RDRAM addresses and its first vertex.
    std::vector<TransformGroup> transformGroups;
    std::vector<uint32_t> viewProjTransformGroupIndices;
    std::vector<uint32_t> worldTransformGroupIndices;
    std::vector<uint32_t> worldTransformSegmentedAddresses;
    std::vector<uint32_t> worldTransformPhysicalAddresses;
    std::vector<uint32_t> worldTransformVertexStarts;
    // Filled per displayed frame by the transform and tile passes: the world transforms
    // at the current and at the previous display weight, the inverse transposes of the
    // former, and the tiles with their rectangles blended.
    std::vector<hlslpp::float4x4> interpolatedWorldTransforms;
    std::vector<hlslpp::float4x4> prevWorldTransforms;
    std::vector<hlslpp::float4x4> invTWorldTransforms;
    std::vector<interop::RDPTile> interpolatedTiles;
    // Filled per displayed frame by the projection and look-at passes: the camera
    // matrices to draw with (aspect-corrected, free camera, interpolated), the same at
    // the previous display weight, and the interpolated look-at directions.
    std::vector<hlslpp::float4x4> modViewTransforms;
    std::vector<hlslpp::float4x4> modProjTransforms;
    std::vector<hlslpp::float4x4> modViewProjTransforms;
    std::vector<hlslpp::float4x4> prevViewTransforms;
    std::vector<hlslpp::float4x4> prevProjTransforms;
    std::vector<hlslpp::float4x4> prevViewProjTransforms;
    std::vector<interop::RSPLookAt> interpLookAt;

    struct ListView {
        const void* data = nullptr;
        uint64_t count = 0;
        uint64_t stride = 0;
    };
    // The list of a range index; empty for lists this record does not hold yet.
    ListView list(DrawDataList which) const;
};

// One GPU buffer per uploaded list, with its typed views.
struct DrawBuffers {
    std::array<BufferPair, DrawDataListCount> buffers;
    // The interpolation passes' uploads (the interpolated world transforms go into the
    // WorldTransforms buffer).
    BufferPair prevWorldTransforms;
    BufferPair invTWorldTransforms;
    BufferPair interpolatedTiles;
    BufferPair& operator[](DrawDataList list) { return buffers[static_cast<uint32_t>(list)]; }
};

struct ComputedBuffer {
    std::unique_ptr<ruzid::RenderBuffer> buffer;
    uint64_t allocatedSize = 0;
    uint32_t computedCount = 0;
};

// Written by the vertex compute passes: three RSP outputs, three world outputs and the
// vertex-test-Z indices.
struct OutputBuffers {
    static constexpr uint32_t Count = 7;
    enum Index : uint32_t { RspScreenPos = 0, RspTexcoords, RspColors, WorldPos, WorldNorm, WorldVel, TestZIndices };
    std::array<ComputedBuffer, Count> buffers;
};

struct CommandWarning {
    // A warning whose text is the printf-style message; the caller sets the rest.
    static CommandWarning format(const char* format, ...);

    uint32_t kind = 0; // 0 a load operation (by index), 1 a tile, 2 a draw call
    std::string text;
    uint32_t fbPairIndex = 0;
    uint32_t projectionIndex = 0;
    uint32_t gameCallIndex = 0;
};

struct SpriteCommand {
    uint32_t fbPairIndex = 0;
    uint32_t projectionIndex = 0;
    uint32_t gameCallIndex = 0;
    uint32_t gameCallCount = 0;
    uint64_t command = 0;
};

struct DrawRange {
    uint64_t start = 0;
    uint64_t end = 0;
};

class Workload {
public:
    Workload();

    // reset, then takes the id (the texture cache's frame number).
    void begin(uint64_t workloadIdentifier);
    void reset();
    // Empties every list and seeds the entries that per-draw index 0 refers to.
    void resetDrawData();
    void resetDrawDataRanges();
    void resetRSPOutputBuffers();
    void resetWorldOutputBuffers();
    // Every range ends at its list's current length.
    void updateDrawDataRanges();
    // Every range starts where it ended, so a later upload sends only new elements.
    void nextDrawDataRanges();
    // Hands the uploader one upload per uploaded list, over its range.
    void uploadDrawData(RenderWorker* worker, BufferUploader* uploader);
    // Hands the uploader the GPU tiles [begin, end) for the tile list's buffer; with none
    // in the range and no buffer yet, one empty tile, since the raster shaders bind the
    // list even when no call has a tile. False when there was nothing to hand over: the
    // uploader then still holds another batch, possibly of another workload, and must not
    // be recorded for this one.
    bool uploadGPUTiles(RenderWorker* worker, BufferUploader* uploader, uint64_t begin, uint64_t end);
    // Grows a buffer to 1.5 times the size asked for, in 256-byte steps.
    void updateOutputBuffer(RenderWorker* worker, ComputedBuffer& computedBuffer, uint64_t requiredSize,
                            uint32_t flags);
    void updateOutputBuffers(RenderWorker* worker);
    // Reuses the last pair when it is empty (false), else opens a new one (true).
    bool addFramebufferPair(uint32_t colorAddress, uint8_t colorFormat, uint8_t colorSize, uint16_t colorWidth,
                            uint32_t depthAddress);
    uint32_t currentFramebufferPairIndex() const { return fbPairCount > 0 ? fbPairCount - 1 : 0; }

    uint64_t id = 0;
    DrawData drawData;
    std::array<DrawRange, DrawDataListCount> drawRanges;
    DrawBuffers drawBuffers;
    OutputBuffers outputBuffers;
    std::vector<FramebufferPair> fbPairs;
    std::vector<CommandWarning> commandWarnings;
    std::vector<SpriteCommand> spriteCommands;
    std::vector<interop::PointLight> presetPointLights;
    // Set once a game frame has given presetPointLights to the perspective projections.
    bool presetPointLightsAdded = false;
    uint32_t fbPairCount = 0;
    uint32_t fbPairSubmitted = 0;
    uint32_t gameCallCount = 0;
    FramebufferChangePool fbChangePool;
    FramebufferStorage fbStorage;
    uint32_t viOriginalRate = 0;
    uint32_t viWidth = 0;
    uint32_t viHeight = 0;
    // The developer tools' settings at hand-over.
    DebuggerRenderer debuggerRenderer;
    DebuggerCamera debuggerCamera;
    // Matrix RDRAM address -> entry number, for projection and world transforms alike,
    // so the game can edit the groups of matrices already recorded.
    IndexMultimap transformAddressMap;
    // Frame matching: group id -> world transform, and the world transforms in group 0.
    IndexMultimap transformIdMap;
    std::vector<uint32_t> transformsUngrouped;
    uint64_t workloadId = 0;
    uint64_t presentId = 0;
    bool paused = false;
    uint32_t testZIndexCount = 0;
    uint32_t loadOperationsAttributed = 0; // load operations already given to draw calls
    float ditherNoiseStrength = 1.0f;
    hlslpp::float2 texcoordWrap = hlslpp::float2(0.0f);

private:
    // Reused from upload to upload, so steady frames build no new lists.
    std::vector<BufferUploader::Upload> uploads;
    std::vector<BufferUploader::Upload> tileUploads;
};

} // namespace VE64
