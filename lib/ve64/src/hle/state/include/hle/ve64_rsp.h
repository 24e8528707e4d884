// The emulated geometry co-processor: the state the graphics microcode keeps, driven
// one command at a time by the dialect handlers. It owns the segment table, the model
// and projection matrix stacks, the viewport stack and clip ratios, texture settings,
// geometry mode, lights, the dialect's cached constants, the game dialect's addressing
// mode and the extended-command state. Vertex loads record each batch, with the
// transforms, lights, fog and look-at it needs, into the workload being filled, and
// triangles go into the state's current draw call.
// Out-of-range requests (pushes past a stack's depth, pops below one entry, reads past
// RDRAM) are dropped silently, as the microcode would.
// Used only on the graphics thread.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <span>

#include <hlslmath/hlslmath.h>

#include "hle/ve64_projection.h"
#include "hle/ve64_transform_group.h"
#include "shared/ve64_gpu_records.h"

namespace VE64 {

class State;
struct DisplayList;
struct DrawData;
struct FixedRect;
struct GBI;

class RSP {
public:
    static constexpr int32_t StackSize = 16;
    static constexpr int32_t ModelStackSize = 32;
    static constexpr int32_t GroupStackSize = 256;
    static constexpr uint32_t ObjectBufferSize = 256;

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

    // A 16-byte console record (a vertex or a light) kept as RDRAM holds it: 32-bit
    // words in host order, so console byte a is host byte a ^ 3 and the halfword at a
    // is the host halfword at a ^ 2.
    struct ConsoleRecord {
        std::array<uint8_t, 16> bytes{};

        uint8_t u8(uint32_t offset) const { return bytes[(offset ^ 3) & 15]; }
        int8_t s8(uint32_t offset) const { return static_cast<int8_t>(u8(offset)); }
        int16_t s16(uint32_t offset) const {
            int16_t v;
            std::memcpy(&v, &bytes[(offset ^ 2) & 14], 2);
            return v;
        }
        void setU8(uint32_t offset, uint8_t v) { bytes[(offset ^ 3) & 15] = v; }
        void setS16(uint32_t offset, int16_t v) { std::memcpy(&bytes[(offset ^ 2) & 14], &v, 2); }
    };

    // One flag per vertex-buffer entry, kept as words so that a triangle record tests its
    // three entries with three reads and no branch.
    struct EntryFlags {
        std::array<uint64_t, 4> words{};

        bool test(uint32_t entry) const { return (bit(entry) & 1) != 0; }
        // Whether all three are set.
        bool all(uint32_t a, uint32_t b, uint32_t c) const { return (bit(a) & bit(b) & bit(c) & 1) != 0; }
        bool none() const { return (words[0] | words[1] | words[2] | words[3]) == 0; }
        void set(uint32_t entry) { words[(entry >> 6) & 3] |= uint64_t(1) << (entry & 63); }
        // Entries first .. first + count - 1, all below 256.
        void set(uint32_t first, uint32_t count);
        void reset() { words.fill(0); }

    private:
        // The entry's flag in bit 0; entries past 255 wrap.
        uint64_t bit(uint32_t entry) const { return words[(entry >> 6) & 3] >> (entry & 63); }
    };

    // The game dialect's state.
    struct QMR {
        static constexpr uint32_t SlotCount = 3;
        std::array<hlslpp::float4x4, SlotCount> matrices = {hlslpp::float4x4::identity(), hlslpp::float4x4::identity(),
                                                            hlslpp::float4x4::identity()};
        std::array<uint32_t, SlotCount> matrixSegmentedAddresses{};
        std::array<uint32_t, SlotCount> matrixPhysicalAddresses{};
        uint32_t matrixDMAOffset = 0;
        uint32_t vertexDMAOffset = 0;
        uint32_t textureOffsetTable = 0; // RDRAM address; 0: no table
        uint32_t textureOffset = 0;      // the entry applied to the last texture image
        uint32_t textureOffsetIndex = 0; // the entry the next texture image takes
        EntryFlags loadedVertices;
        uint8_t matrixIndex = 0;
        uint8_t vertexCount = 0; // of the last load without append
        bool billboard = false;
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
    // The operations the command handlers call are virtual so that a test can record them.
    virtual ~RSP() = default;

    // The start of a graphics task; ends with clearExtended.
    void reset();
    void clearExtended();
    // Caches the dialect's constants.
    void setGBI(const GBI* gbi);
    // A change of near-plane clipping closes the draw call in progress.
    virtual void setNoN(bool value);

    // Segmented addresses: segment in bits 24-27, offset in bits 0-23. The masked
    // forms align to 8 (matrices, vertices, lights, viewports, display lists) or 4
    // bytes.
    virtual void setSegment(uint32_t index, uint32_t address) { segments[index & 15] = address; }
    uint32_t fromSegmented(uint32_t address) const;
    uint32_t fromSegmentedMasked(uint32_t address) const;
    uint32_t fromSegmentedMaskedTAVIK(uint32_t address) const;

    // The matrix command with a fixed-point or a float matrix; params is the
    // command's flag byte, tested against the cached masks.
    virtual void matrix(uint32_t address, uint8_t params);
    virtual void matrixFloat(uint32_t address, uint8_t params);
    void matrixCommon(const hlslpp::float4x4& m, uint32_t segmentedAddress, uint8_t params);
    virtual void popMatrix(uint32_t count);
    virtual void pushProjectionMatrix();
    virtual void popProjectionMatrix();
    // A move-word into the model, view-projection or model-view-projection matrix.
    virtual void insertMatrix(uint32_t offset, uint32_t value);
    virtual void forceMatrix(uint32_t address);
    void computeModelViewProj();
    virtual void specialComputeModelViewProj() { computeModelViewProj(); }
    virtual void setModelViewProjChanged(bool value) { modelViewProjChanged = value; }
    virtual void setViewMatrixFloat(uint32_t address);
    virtual void setProjectionMatrixFloat(uint32_t address);
    // Every triangle asks, so it is inline.
    Projection::Type getCurrentProjectionType() const {
        const hlslpp::float4x4& p = projMatrix();
        if (p[3][3] != 0.0f || std::fabs(p[1][1]) <= 0.000001f) {
            return Projection::Orthographic;
        }
        return Projection::Perspective;
    }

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
    virtual void matrixId(uint32_t id, bool push, bool proj, const TransformGroup::Settings& settings, bool editGroup,
                          bool editByAddress);
    virtual void popMatrixId(uint32_t count, bool proj);

    void setViewport(uint32_t address);
    virtual void setViewport(uint32_t address, uint16_t origin, int16_t offsetX, int16_t offsetY);
    virtual void pushViewport();
    virtual void popViewport();
    virtual void setViewportAlign(uint16_t origin, int16_t offsetX, int16_t offsetY);
    // Edges above 3 are ignored.
    virtual void setClipRatioEdge(uint32_t edge, int16_t ratio);
    virtual void setClipRatioAll(int16_t ratio);

    // Vertex loads: console (16-byte), F3DTAVIK (12-byte, colours from a table) and
    // extended (24-byte, with the previous frame's position) records. A load passing
    // entry 255 or reading past RDRAM is dropped whole.
    virtual void setVertex(uint32_t address, uint32_t count, uint32_t first);
    virtual void setVertexTAVIK(uint32_t address, uint32_t count, uint32_t first);
    virtual void setVertexEXV1(uint32_t address, uint32_t count, uint32_t first);
    virtual void setVertexColorTAVIK(uint32_t address) { vertexColorAddress = fromSegmentedMasked(address); }
    // Index 0 replaces positions, 1 velocities, from a parallel float array; others are
    // ignored.
    virtual void setVertexSegmentV1(bool enabled, uint32_t index, uint32_t address, uint32_t reference);
    // where: 0x10 colour, 0x14 texture coordinates, 0x18 screen x and y, 0x1C screen
    // depth. A vertex a triangle already used is copied first.
    virtual void modifyVertex(uint32_t index, uint32_t where, uint32_t value);
    // Vertex-buffer entries, or draw-data indices when rawIndices; a triangle naming an
    // entry not loaded in this task is ignored.
    void drawIndexedTri(uint32_t a, uint32_t b, uint32_t c) { drawIndexedTri(a, b, c, false); }
    virtual void drawIndexedTri(uint32_t a, uint32_t b, uint32_t c, bool rawIndices);
    // A triangle whose corners carry their own texture coordinates, each word as
    // modifyVertex takes it at 0x14. Unset unless initialised: a command fills its
    // triangles record by record.
    struct CornerTriangle {
        std::array<uint32_t, 3> entries;
        std::array<uint32_t, 3> coordinates;
    };
    // A run of such triangles drawn with the same culling bits: the same as, triangle by
    // triangle, modifyGeometryMode(~cullBothMask, culling), modifyVertex(entry, 0x14,
    // coordinates) for each corner and drawIndexedTri, but with the checks of the draw
    // state made once for the run and the bounds merged once.
    virtual void drawCornerTriangles(uint32_t culling, std::span<const CornerTriangle> triangles);
    virtual void vertexTestZ(uint32_t index);
    virtual void endVertexTestZ();
    // Move the display list to one command before the target when the branch is taken.
    virtual void branchZ(uint32_t address, uint32_t index, uint32_t depth, DisplayList** displayList);
    virtual void branchW(uint32_t address, uint32_t index, uint32_t w, DisplayList** displayList);
    virtual void forceBranch(bool value) { extended.forceBranch = value; }

    // Lights, fog and look-at; light indices and counts above 7 are ignored (the ambient
    // light is the record after the directional ones).
    virtual void setLight(uint32_t index, uint32_t address);
    virtual void setLightColor(uint32_t index, uint32_t color);
    virtual void setLightCount(int32_t count);
    virtual void setLookAt(uint32_t index, uint32_t address);
    virtual void setLookAtVectors(const hlslpp::float3& x, const hlslpp::float3& y);
    virtual void setFog(int16_t mul, int16_t offset);

    // Texture, modes and images.
    virtual void setTexture(uint8_t tile, uint8_t level, uint8_t on, uint16_t sc, uint16_t tc);
    virtual void setGeometryMode(uint32_t bits);
    virtual void clearGeometryMode(uint32_t bits);
    virtual void modifyGeometryMode(uint32_t andMask, uint32_t orMask);
    virtual void pushGeometryMode();
    virtual void popGeometryMode();
    virtual void setOtherMode(uint32_t high, uint32_t low);
    virtual void setOtherModeL(uint32_t length, uint32_t shift, uint32_t data);
    virtual void setOtherModeH(uint32_t length, uint32_t shift, uint32_t data);
    virtual void pushOtherMode();
    virtual void popOtherMode();
    virtual void setObjRenderMode(uint32_t mode);
    virtual void setColorImage(uint8_t format, uint8_t size, uint16_t width, uint32_t address);
    virtual void setDepthImage(uint32_t address);
    virtual void setTextureImage(uint8_t format, uint8_t size, uint16_t width, uint32_t address);

    // The game dialect: three matrix slots loaded relative to a DMA offset, 10-byte
    // vertices with append and billboarding, and a table of texture offsets.
    virtual void matrixQMR(uint32_t address, uint32_t slot);
    virtual void selectMatrixQMR(uint32_t slot);
    virtual void setBillboardQMR(bool enabled) { qmr.billboard = enabled; }
    virtual void setDMAOffsetsQMR(uint32_t matrixOffset, uint32_t vertexOffset);
    virtual void setDMATextureOffsetQMR(uint32_t address);
    virtual uint32_t textureImageAddressQMR(uint8_t format, uint32_t address);
    virtual void loadBlockQMR(uint32_t lrs);
    virtual void setVertexQMR(uint32_t address, uint32_t count, uint32_t byteOffset, bool append);
    virtual void setPerspNorm(uint32_t) {}

    const hlslpp::float4x4& modelMatrix() const { return modelMatrixStack[modelMatrixStackSize - 1]; }
    const hlslpp::float4x4& viewMatrix() const { return viewMatrixStack[projectionMatrixStackSize - 1]; }
    const hlslpp::float4x4& projMatrix() const { return projMatrixStack[projectionMatrixStackSize - 1]; }
    const hlslpp::float4x4& viewProjMatrix() const { return viewProjMatrixStack[projectionMatrixStackSize - 1]; }
    const interop::RSPViewport& viewport() const { return viewportStack[viewportStackSize - 1]; }

    uint32_t geometryMode() const { return geometryModeStack[geometryModeStackSize - 1]; }
    const OtherMode& otherMode() const { return otherModeStack[otherModeStackSize - 1]; }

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
    std::array<ConsoleRecord, 256> vertices{};
    std::array<uint32_t, 256> vertexIndices{}; // draw-data index of each entry
    // A flag per entry rather than bits: every triangle corner tests and sets them.
    std::array<bool, 256> usedVertexMask{};   // entries a triangle referenced
    std::array<bool, 256> loadedVertexMask{}; // entries loaded in this task
    // Per entry, earlier draw-data copies of it that differ from its current one only in
    // texture coordinates: every one was made by a coordinate change since the entry was
    // last loaded or changed otherwise, and a triangle already used it. A coordinate
    // change to values one of them holds takes that copy back instead of making another.
    struct CoordinateCopies {
        static constexpr uint32_t Size = 4;
        std::array<uint32_t, Size> indices{};
        uint8_t count = 0;
        uint8_t next = 0; // the slot a full set overwrites
    };
    std::array<CoordinateCopies, 256> coordinateCopies{};
    std::array<ConsoleRecord, 8> lights{};
    int32_t lightCount = 0;
    uint32_t fogIndex = 0;
    uint32_t lightIndexStart = 0;
    uint32_t lightIndexCount = 0;
    uint32_t lookAtIndex = 0;
    uint32_t vertexColorAddress = 0;
    bool fogChanged = true;
    bool lightsChanged = false;
    bool lookAtChanged = true;
    interop::RSPLookAt lookAt;
    std::array<OtherMode, StackSize> otherModeStack{};
    int32_t otherModeStackSize = 1;
    std::array<uint32_t, StackSize> geometryModeStack{};
    int32_t geometryModeStackSize = 1;
    Texture texture;
    uint32_t objRenderMode = 0;
    // The sprite microcodes' copy of their last object record, and the status words
    // that tell which object textures are in TMEM; only their own resets clear them.
    std::array<uint8_t, ObjectBufferSize> objectBuffer{};
    std::array<uint32_t, 4> objectStatus{};
    interop::RSPFog fog;
    bool noN = false;
    bool pointLighting = false;
    bool hRevision = false; // the dialect is an "H" revision of F3DEX2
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
    // One vertex batch: entries first .. end - 1 read from address with the record's
    // stride; zero velocities are appended unless the load gave its own.
    void setVertexCommon(uint32_t first, uint32_t end, uint32_t address, uint32_t stride, bool zeroVelocities);
    // The draw-data index of a vertex-buffer entry loaded in this task whose records
    // are in the workload; -1 otherwise.
    int64_t loadedDrawIndex(uint32_t index) const;
    int64_t loadedDrawIndex(uint32_t index, const DrawData& d) const;
    int64_t loadedDrawIndex(uint32_t index, size_t vertexCount) const;
    // Whether a depth or w branch is taken: always while forced, never for an entry not
    // loaded, else when the vertex's value lies below the threshold.
    bool branchTaken(uint32_t index, bool depth, float threshold) const;
    uint32_t copyVertex(DrawData& d, uint32_t n);
    // The copies a run of corner triangles makes: each copy's index, coordinates and
    // look-at index at once, its other lists appended with the others' by
    // appendRunCopies.
    struct RunCopies;
    void appendRunCopies(DrawData& d, RunCopies& copies);
    // Triangles: the draw-state checks the first triangle of a run makes, one triangle's
    // faces (written to three slots) and bounds (its draw-data indices given), and the
    // run's bounds merged into the call's tiles and the framebuffer pair.
    struct TriangleBounds;
    void beginTriangles();
    // sources: the vertices whose world indices and screen positions the indices have
    // (themselves, or what a copy not appended yet copies).
    void addTriangle(const DrawData& d, uint32_t g, uint32_t (&entries)[3], uint32_t (&indices)[3],
                     uint32_t (&sources)[3], bool rawIndices, const FixedRect& scissor, uint32_t* faces,
                     TriangleBounds& bounds);
    void mergeTriangleBounds(const TriangleBounds& bounds, const FixedRect& scissor);
    // The texture coordinates of an entry whose current draw-data index is n, of
    // vertexCount vertices, as the bytes of s then t in one word: nothing when it holds
    // them already, in place while no triangle used it, else a remembered copy that holds
    // them or a new copy (copy(n) makes it and gives its index, leaving coordinates and
    // lookAts at the storage of the draw data's coordinates and look-at indices).
    template <typename Copy>
    void modifyCoordinates(float*& coordinates, uint16_t*& lookAts, uint32_t index, uint32_t n, uint64_t st,
                           size_t vertexCount, Copy copy);
    uint32_t offsetTranslationQMR(uint32_t offset, uint32_t address) const;
    // Model group 0 takes a selected game-dialect slot's settings.
    void selectSlotModelGroup();
    // The host bytes of [address, address + size) when all of them lie in RDRAM.
    const uint8_t* readable(uint32_t address, uint32_t size) const;
    void setExtendedMatrixFloat(uint32_t address, hlslpp::float4x4& m, hlslpp::float4x4& invM);
    bool readFloatMatrix(uint32_t address, hlslpp::float4x4& m) const;
    bool readFixedMatrix(uint32_t address, hlslpp::float4x4& m) const;
};

} // namespace VE64
