// The emulated geometry co-processor: the state the graphics microcode keeps, driven
// one command at a time by the dialect handlers. It owns the segment table, the model
// and projection matrix stacks, the viewport stack and clip ratios, texture settings,
// geometry mode, lights, the dialect's cached constants, the game dialect's addressing
// mode and the extended-command state.
// Out-of-range requests (pushes past a stack's depth, pops below one entry, reads past
// RDRAM) are dropped silently, as the microcode would.
// Used only on the graphics thread.
#pragma once

#include <array>
#include <cstdint>

#include <hlslmath/hlslmath.h>

#include "hle/ve64_projection.h"
#include "hle/ve64_transform_group.h"
#include "shared/ve64_gpu_records.h"

namespace VE64 {

class State;
struct GBI;

class RSP {
public:
    static constexpr int32_t StackSize = 16;
    static constexpr int32_t ModelStackSize = 32;
    static constexpr int32_t GroupStackSize = 256;

    struct Texture {
        uint8_t tile = 0;
        uint8_t levels = 0;
        uint8_t on = 0;
        uint16_t sc = 0;
        uint16_t tc = 0;
    };

    struct OtherMode {
        uint32_t L = 0;
        uint32_t H = 0;
    };

    struct QMR {
        bool addressingMode = false; // the game's 8 MiB segmented addressing
    };

    struct ViewportAlign {
        uint16_t origin = 0x800;
        int16_t offsetX = 0;
        int16_t offsetY = 0;
    };

    struct Extended {
        ViewportAlign viewportAlign;
        std::array<uint16_t, StackSize> viewportOrigins{};
        uint8_t vertexTestZ = 0; // 0 none, 1 inside a test, 2 ending a test
        uint32_t testZIndex = 0;
        // Identity after clearExtended; they let a game supply its own view and
        // projection.
        hlslpp::float4x4 viewMatrix = hlslpp::float4x4::identity();
        hlslpp::float4x4 projMatrix = hlslpp::float4x4::identity();
        hlslpp::float4x4 viewProjMatrix = hlslpp::float4x4::identity();
        hlslpp::float4x4 invViewMatrix = hlslpp::float4x4::identity();
        hlslpp::float4x4 invProjMatrix = hlslpp::float4x4::identity();
        hlslpp::float4x4 invViewProjMatrix = hlslpp::float4x4::identity();
        uint32_t vertexSegmentAddresses[2] = {};
        uint32_t vertexSegmentReferences[2] = {};
        bool vertexSegmentEnabled[2] = {};
        bool forceBranch = false;
        // Transform groups: a changed stack top is appended to the draw data at the next
        // vertex load (model) or projection record (projection), whose transforms then
        // carry its index.
        std::array<TransformGroup, GroupStackSize> modelGroups{};
        int32_t modelGroupStackSize = 1;
        bool modelGroupChanged = false;
        uint32_t modelGroupIndex = 0;
        std::array<TransformGroup, GroupStackSize> projGroups{};
        int32_t projGroupStackSize = 1;
        bool projGroupChanged = false;
        uint32_t projGroupIndex = 0;
    };

    explicit RSP(State* state);

    // The start of a graphics task; ends with clearExtended.
    void reset();
    void clearExtended();
    // Caches the dialect's constants.
    void setGBI(const GBI* gbi);
    // A change of near-plane clipping closes the draw call in progress.
    void setNoN(bool value);

    // Segmented addresses: segment in bits 24-27, offset in bits 0-23. The masked
    // forms align to 8 (matrices, vertices, lights, viewports, display lists) or 4
    // bytes.
    void setSegment(uint32_t index, uint32_t address) { segments[index & 15] = address; }
    uint32_t fromSegmented(uint32_t address) const;
    uint32_t fromSegmentedMasked(uint32_t address) const;
    uint32_t fromSegmentedMaskedTAVIK(uint32_t address) const;

    // The matrix command with a fixed-point or a float matrix; params is the
    // command's flag byte, tested against the cached masks.
    void matrix(uint32_t address, uint8_t params);
    void matrixFloat(uint32_t address, uint8_t params);
    void matrixCommon(const hlslpp::float4x4& m, uint32_t segmentedAddress, uint8_t params);
    void popMatrix(uint32_t count);
    void pushProjectionMatrix();
    void popProjectionMatrix();
    // A move-word into the model, view-projection or model-view-projection matrix.
    void insertMatrix(uint32_t offset, uint32_t value);
    void forceMatrix(uint32_t address);
    void computeModelViewProj();
    void specialComputeModelViewProj() { computeModelViewProj(); }
    void setModelViewProjChanged(bool value) { modelViewProjChanged = value; }
    void setViewMatrixFloat(uint32_t address);
    void setProjectionMatrixFloat(uint32_t address);
    Projection::Type getCurrentProjectionType() const;

    // Transforms recorded into the workload being filled, and transform groups.
    // Records the current view, projection and viewport when they changed, then opens a
    // projection of this type in the current framebuffer pair.
    void addCurrentProjection(Projection::Type type);
    // The model group the next world transforms carry, appended when it changed.
    uint32_t recordModelGroup();
    // The bookkeeping of a world transform just appended for the model stack's top.
    void recordWorldTransform();
    // Sets the top group of the model or projection stack, pushing first when asked; or,
    // with editGroup and editByAddress, replaces the settings of the editable groups
    // already recorded for the matrix at address `id`.
    void matrixId(uint32_t id, bool push, bool proj, const TransformGroup::Settings& settings, bool editGroup,
                  bool editByAddress);
    void popMatrixId(uint32_t count, bool proj);

    void setViewport(uint32_t address);
    void setViewport(uint32_t address, uint16_t origin, int16_t offsetX, int16_t offsetY);
    void pushViewport();
    void popViewport();
    void setViewportAlign(uint16_t origin, int16_t offsetX, int16_t offsetY);
    // Edges above 3 are ignored.
    void setClipRatioEdge(uint32_t edge, int16_t ratio);
    void setClipRatioAll(int16_t ratio);

    const hlslpp::float4x4& modelMatrix() const { return modelMatrixStack[modelMatrixStackSize - 1]; }
    const hlslpp::float4x4& viewMatrix() const { return viewMatrixStack[projectionMatrixStackSize - 1]; }
    const hlslpp::float4x4& projMatrix() const { return projMatrixStack[projectionMatrixStackSize - 1]; }
    const hlslpp::float4x4& viewProjMatrix() const { return viewProjMatrixStack[projectionMatrixStackSize - 1]; }
    const interop::RSPViewport& viewport() const { return viewportStack[viewportStackSize - 1]; }

    uint32_t geometryMode() const { return geometryModeStack[geometryModeStackSize - 1]; }

    State* state;
    std::array<hlslpp::float4x4, ModelStackSize> modelMatrixStack{};
    std::array<uint32_t, ModelStackSize> modelMatrixSegmentedAddressStack{};
    std::array<uint32_t, ModelStackSize> modelMatrixPhysicalAddressStack{};
    int32_t modelMatrixStackSize = 1;
    std::array<hlslpp::float4x4, StackSize> viewMatrixStack{};
    std::array<hlslpp::float4x4, StackSize> projMatrixStack{};
    std::array<hlslpp::float4x4, StackSize> viewProjMatrixStack{};
    std::array<hlslpp::float4x4, StackSize> invViewProjMatrixStack{};
    std::array<uint32_t, StackSize> projectionMatrixSegmentedAddressStack{};
    std::array<uint32_t, StackSize> projectionMatrixPhysicalAddressStack{};
    int32_t projectionMatrixStackSize = 1;
    uint16_t curViewProjIndex = 0;
    uint16_t curWorldIndex = 0;
    uint16_t curFogIndex = 0;
    uint16_t curLightIndex = 0;
    uint16_t curLookAtIndex = 0;
    uint8_t curLightCount = 0;
    bool projectionMatrixChanged = false;
    bool invViewProjValid = false;
    bool viewportChanged = false;
    hlslpp::float4x4 modelViewProjMatrix{};
    bool modelViewProjChanged = false;
    bool modelViewProjInserted = false; // written by the game: not to be recomputed
    int32_t curProjectionIndex = -1;
    std::array<interop::RSPViewport, StackSize> viewportStack{};
    int32_t viewportStackSize = 1;
    std::array<int16_t, 4> clipRatios = {1, 1, -1, -1};
    std::array<OtherMode, StackSize> otherModeStack{};
    int32_t otherModeStackSize = 1;
    std::array<uint32_t, StackSize> geometryModeStack{};
    int32_t geometryModeStackSize = 1;
    Texture texture;
    std::array<ConsoleLight, 8> lights{};
    int32_t lightCount = 0;
    uint32_t objRenderMode = 0;
    bool noN = false;
    bool pointLighting = false;
    uint32_t cullBothMask = 0;
    uint32_t cullFrontMask = 0;
    uint32_t projMask = 0;
    uint32_t loadMask = 0;
    uint32_t pushMask = 0;
    uint32_t shadingSmoothMask = 0;
    std::array<uint32_t, 16> segments{};
    QMR qmr;
    Extended extended;

private:
    void clearTransformGroups();
    // The host bytes of [address, address + size) when all of them lie in RDRAM.
    const uint8_t* readable(uint32_t address, uint32_t size) const;
    void setExtendedMatrixFloat(uint32_t address, hlslpp::float4x4& m, hlslpp::float4x4& invM);
    bool readFloatMatrix(uint32_t address, hlslpp::float4x4& m) const;
    bool readFixedMatrix(uint32_t address, hlslpp::float4x4& m) const;
};

} // namespace VE64
