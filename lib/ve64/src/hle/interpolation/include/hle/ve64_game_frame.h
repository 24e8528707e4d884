// Game frames for frame interpolation: one game frame is the workloads it was drawn in,
// with its projections grouped into scenes that share a camera. Matching a frame
// against the previous one decides which transform, texture tile and look-at of the new
// frame continues which of the old one, fills a map per workload with a rigid body per
// transform and deltas per tile and look-at, writes per-vertex velocities into the
// draw data and uploads them.
//
// Matching prefers the ids the game gives transform groups; otherwise it pairs draw
// calls that hash alike and, among their transforms, the nearest by distance, rotation
// and screen position. Every sort is stable and ties go to the first listed, so the
// same frames always match the same way.
//
// Threads: the workload thread only; the workloads it reads are not written while it
// holds them. Scratch containers are thread-local and keep their storage; the velocity
// uploads are copied by the uploader's own thread.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "hle/ve64_developer_tools.h"
#include "hle/ve64_rigid_body.h"
#include "hle/ve64_workload.h"
#include "render/ve64_buffer_uploader.h"
#include "render/ve64_render_worker.h"

namespace VE64 {

// Workloads come from a ring of this many slots; maps are kept per slot.
inline constexpr uint32_t WorkloadRingSize = 4;

namespace GameIndices {
struct Projection {
    uint32_t workloadIndex = 0; // slot in the workload ring
    uint32_t framebufferPairIndex = 0;
    uint32_t projectionIndex = 0;
};
struct FramebufferPair {
    uint32_t workloadIndex = 0;
    uint32_t framebufferPairIndex = 0;
};
} // namespace GameIndices

// Projections sharing a camera; the first is the scene's reference.
struct GameScene {
    std::vector<GameIndices::Projection> projections;
};

struct GameFrameMap {
    struct ViewProjectionMap {
        RigidBody rigidBody;
        uint32_t prevIndex = 0; // the matched transform of the previous workload
        bool matched = false;
    };
    using TransformMap = ViewProjectionMap;

    struct TileMap {
        // Per frame changes of upper-left S and T and lower-right S and T, in quarter
        // texels, and the current coordinates minus the deltas held before the update.
        float deltas[4] = {};
        float bases[4] = {};
        bool matched = false;
    };

    struct LookAtMap {
        hlslpp::float3 xDelta; // current minus previous direction
        hlslpp::float3 yDelta;
        bool matched = false;
    };

    struct WorkloadMap {
        std::vector<ViewProjectionMap> viewProjectionMaps; // per view-projection transform
        std::vector<TransformMap> transformMaps;           // per world transform
        std::vector<TileMap> tileMaps;                     // per tile record
        std::vector<LookAtMap> lookAtMaps;                 // per look-at record
        // Elements of the previous workload already taken.
        std::vector<bool> prevTransformsMatched;
        std::vector<bool> prevTilesMatched;
        std::vector<bool> prevLookAtsMatched;
        uint32_t prevWorkloadIndex = 0;
        bool valid = false; // set up by the last match

        // Back to an invalid map; the lists keep their storage.
        void reset();
    };

    std::array<WorkloadMap, WorkloadRingSize> workloadMaps;
};

// One game call's entry in a call-hash map.
struct GameCallMap {
    static constexpr uint64_t TransformsMatchable = 1ull << 30;
    static constexpr uint64_t TilesMatchable = 1ull << 31;
    static constexpr uint64_t TilesByTexture = 1ull << 32;
    static constexpr uint32_t MaxSceneProjections = 1u << 10;
    static constexpr uint32_t MaxGameCalls = 1u << 20;

    uint32_t sceneProjectionIndex() const { return uint32_t(word & 0x3FF); }
    uint32_t gameCallIndex() const { return uint32_t((word >> 10) & 0xFFFFF); }
    bool has(uint64_t flag) const { return (word & flag) != 0; }

    uint64_t word = 0;
};

struct MatchCandidate {
    uint32_t curIndex = 0;
    uint32_t prevIndex = 0;
    float score = 0.0f;

    bool operator<(const MatchCandidate& other) const { return score < other.score; }
};

struct ModifiedBuffers {
    bool velocities = false;   // velFloats written
    bool tcVelocities = false; // texcoord velocities considered

    ModifiedBuffers& operator|=(const ModifiedBuffers& other) {
        velocities = velocities || other.velocities;
        tcVelocities = tcVelocities || other.tcVelocities;
        return *this;
    }
    bool any() const { return velocities || tcVelocities; }
};

// Per ring slot, what matching wrote into that workload's draw data.
using ModifiedWorkloads = std::array<ModifiedBuffers, WorkloadRingSize>;

struct TransformMatch {
    float distance = 0.0f;
    float rotation = 0.0f;
    float screenDistance = 0.0f;
    bool valid = false;
};

// How far a world transform lies from a previous one: translation against the previous
// translation carried on by the rigid body's last step (when one is given), turn of
// the basis rows, and distance on screen. A transform mirrored against the other is
// never the same object: invalid, with every measure at the largest float.
TransformMatch computeTransformMatch(const hlslpp::float4x4& curWorld, const hlslpp::float4x4& curViewProj,
                                     const hlslpp::float4x4& prevWorld, const hlslpp::float4x4& prevViewProj,
                                     const RigidBody* prevRigidBody);

class GameFrame;

// What the interpolation passes of one displayed frame work from. A weight of 0 stands
// for the previous game frame, 1 for the current one.
struct InterpolationParams {
    RenderWorker* worker = nullptr;
    std::span<Workload> workloads; // the workload ring
    const GameFrame* curFrame = nullptr;
    const GameFrame* prevFrame = nullptr; // null when there is none
    float curFrameWeight = 1.0f;
    float prevFrameWeight = 0.0f;
};

class GameFrame {
public:
    using Queue = std::span<Workload>; // the workload ring

    // Describes the frame made of the given ring slots: groups its projections into
    // scenes, hands each perspective projection its workload's point lights and leaves
    // every workload map invalid.
    void set(Queue queue, const uint32_t* workloadIndices, uint32_t count);
    // Matches this frame against the previous one: workloads pair by position, then
    // scenes by camera. Reports whether velocity uploads were submitted, whether any
    // matched tile moved and whether any look-at was matched.
    void match(RenderWorker* worker, Queue queue, const GameFrame& prevFrame, BufferUploader* uploader,
               bool& uploadsSubmitted, bool& tilesChanged, bool& lookAtsMatched);

    static bool isSceneCompatible(Queue queue, const GameScene& scene, const GameIndices::Projection& projection);
    static bool areFramebufferPairsCompatible(Queue queue, const GameIndices::FramebufferPair& a,
                                              const GameIndices::FramebufferPair& b);
    // Group id -> world transform for explicit ids in order of appearance (ORDER 0),
    // and the transforms that are never interpolated (id 0).
    static void buildTransformIdMap(const Workload& workload, IndexMultimap& idMap, std::vector<uint32_t>& ungrouped);
    // Pairs world transform c of the current workload with p of the previous one.
    static ModifiedBuffers matchTransform(Workload& curWorkload, const Workload& prevWorkload,
                                          GameFrameMap::WorkloadMap& curMap, const GameFrameMap::WorkloadMap* prevMap,
                                          uint32_t c, uint32_t p);
    // The key of a game call: its combiner, other mode, geometry mode, triangle count and
    // the hash of its transforms' group ids.
    static uint64_t hashFromCall(const DrawCall& call, uint32_t idHash);
    // The key and entry of a game call as call matching files it.
    static void callHash(const Workload& workload, const DrawCall& call, uint32_t sceneProjectionIndex,
                         uint32_t gameCallIndex, uint64_t& key, GameCallMap& entry);
    bool isDebuggerCameraEnabled(Queue queue) const;

    PresetScene presetScene;
    std::vector<GameScene> perspectiveScenes;
    std::vector<GameScene> orthographicScenes;
    std::vector<uint32_t> workloads; // ring slots, in order
    bool matched = false;
    GameFrameMap gameFrameMap;

private:
    void matchScenes(Queue queue, const GameFrame& prevFrame, const std::vector<GameScene>& cur,
                     const std::vector<GameScene>& prev, ModifiedWorkloads& modified, bool& tilesChanged,
                     bool& lookAtsMatched);
    void matchScene(Queue queue, const GameFrame& prevFrame, const GameScene& cur, const GameScene& prev,
                    ModifiedWorkloads& modified, bool& tilesChanged, bool& lookAtsMatched);
};

} // namespace VE64
