/*
 * Pairs the contents of one game frame with those of the frame before it, so that interpolation
 * knows which camera, transform, tile and look-at continues which. A frame is first given its
 * workloads by set, which groups their projections into scenes, and is then matched against an
 * earlier frame. Matching runs from the surest evidence to the weakest: transforms with equal
 * group ids first, then scenes by camera similarity, then calls that hash alike inside paired
 * scenes. An accepted pair marks both sides as taken, so an earlier pass wins over a later one.
 * Motion state is copied from the previous frame's map and updated, which builds a history across
 * frames.
 */
#include "hle/ve64_game_frame.h"

#include <algorithm>
#include <cassert>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <utility>

#include <xxhash.h>

#include "common/ve64_math.h"

namespace VE64 {

namespace {

using IndexPair = std::pair<uint32_t, uint32_t>;

// Lighting and texture generation: a call that uses the look-at directions.
constexpr uint32_t GeometryLighting = 0x20000;
constexpr uint32_t GeometryTextureGen = 0x40000;
constexpr float LargestFloat = FLT_MAX;

// One entry of a call-hash map; equal keys stay in insertion order.
struct CallEntry {
    uint64_t key = 0;
    uint32_t order = 0;
    GameCallMap entry;
};

// The scratch containers of matching, one set per thread, emptied at each use and kept.
struct MatchScratch {
    // Indexed by workload ring slot, like the workload maps; match clears it and later reads it to
    // decide which velocity lists to upload.
    ModifiedWorkloads workloadsModified;
    std::vector<MatchCandidate> sceneCandidates;
    std::vector<bool> curScenesMatched;
    std::vector<bool> prevScenesMatched;
    std::vector<BufferUploader::Upload> uploads;
    std::vector<CallEntry> curCallHashMap;
    std::vector<CallEntry> prevCallHashMap;
    // In the three check sets the first index belongs to the current workload and the second to
    // the previous one.
    std::vector<IndexPair> transformCheckSet;
    std::vector<IndexPair> tileCheckSet;
    std::vector<IndexPair> lookAtCheckSet;
    std::vector<MatchCandidate> matchCandidates;
};

// match, matchScenes and matchScene are nested and all fetch this same set. An inner function must
// therefore not clear a container that an outer one is still walking: matchScene leaves
// sceneCandidates and the two scene flags alone for that reason.
MatchScratch& scratch() {
    thread_local MatchScratch containers;
    return containers;
}

// Lives as long as the program, so groupAt can return a reference to it when a transform has no
// usable group.
const TransformGroup DefaultGroup{};

// Resolves in two steps, transform to group index and group index to group. Either index may be
// out of range, and both cases fall back to the default group, so callers need no check of their
// own.
const TransformGroup& groupAt(const DrawData& d, const std::vector<uint32_t>& groupIndices, uint32_t transform) {
    if (transform >= groupIndices.size() || groupIndices[transform] >= d.transformGroups.size()) {
        return DefaultGroup;
    }
    return d.transformGroups[groupIndices[transform]];
}
const TransformGroup& worldGroup(const DrawData& d, uint32_t t) { return groupAt(d, d.worldTransformGroupIndices, t); }
const TransformGroup& viewProjGroup(const DrawData& d, uint32_t t) {
    return groupAt(d, d.viewProjTransformGroupIndices, t);
}

// Bounds every index twice, by the recorded count and by the container size, so an element past
// the count is refused even if the vector still holds one. The pointer refers into the workload
// and lasts until its lists are changed.
const Projection* projectionAt(GameFrame::Queue queue, const GameIndices::Projection& at) {
    if (at.workloadIndex >= queue.size()) {
        return nullptr;
    }
    const Workload& w = queue[at.workloadIndex];
    if (at.framebufferPairIndex >= w.fbPairCount || at.framebufferPairIndex >= w.fbPairs.size()) {
        return nullptr;
    }
    const FramebufferPair& pair = w.fbPairs[at.framebufferPairIndex];
    if (at.projectionIndex >= pair.projectionCount || at.projectionIndex >= pair.projections.size()) {
        return nullptr;
    }
    return &pair.projections[at.projectionIndex];
}

template <typename T> const T* entryAt(const std::vector<T>& list, uint32_t index) {
    return index < list.size() ? &list[index] : nullptr;
}

// The view and projection matrices of a scene entry, or null when it names none.
bool cameraOf(GameFrame::Queue queue, const GameIndices::Projection& at, const float4x4*& view, const float4x4*& proj) {
    const Projection* projection = projectionAt(queue, at);
    if (projection == nullptr) {
        return false;
    }
    // projectionAt has already shown the workload index to be within the queue, so it can be used
    // directly here.
    const DrawData& d = queue[at.workloadIndex].drawData;
    view = entryAt(d.viewTransforms, projection->transformsIndex);
    proj = entryAt(d.projTransforms, projection->transformsIndex);
    return view != nullptr && proj != nullptr;
}

// Sums the entry differences of the view and projection matrices. A side without a camera gives
// the largest float, which sorts the pair last but does not exclude it: matchScenes can still join
// two such scenes if nothing better claimed them.
float cameraDifference(GameFrame::Queue queue, const GameIndices::Projection& a, const GameIndices::Projection& b) {
    const float4x4 *viewA, *projA, *viewB, *projB;
    if (!cameraOf(queue, a, viewA, projA) || !cameraOf(queue, b, viewB, projB)) {
        return LargestFloat;
    }
    const float difference = matrixDifference(*viewA, *viewB) + matrixDifference(*projA, *projB);
    // A NaN would break the ordering of the candidates.
    return std::isnan(difference) ? LargestFloat : difference;
}

// The vertices of world transform i: they are stored grouped by transform, the last
// running to the vertex count. False when the starts do not describe a range.
bool vertexRange(const DrawData& d, uint32_t i, size_t& start, size_t& count) {
    // With starts {0, 4, 10} and 16 vertices, transform 1 has start 4 and count 6, and transform
    // 2, being the last, runs from 10 to 16. Equal neighbouring starts give an empty range, which
    // still counts as valid.
    const size_t vertexCount = d.worldIndices.size();
    if (i >= d.worldTransformVertexStarts.size()) {
        return false;
    }
    start = d.worldTransformVertexStarts[i];
    const size_t end = i + 1 < d.worldTransformVertexStarts.size() ? d.worldTransformVertexStarts[i + 1] : vertexCount;
    if (start > end || end > vertexCount) {
        return false;
    }
    count = end - start;
    return true;
}

// Start and count are in floats, not vertices, and the caller checks that they lie inside the
// list. The hash is over raw bytes, so 0.0 and -0.0 count as different.
uint64_t hashFloats(const std::vector<float>& list, size_t start, size_t count) {
    return XXH3_64bits(list.data() + start, count * sizeof(float));
}

// Equal keys keep their insertion order.
void sortCallHashMap(std::vector<CallEntry>& map) {
    // std::sort does not preserve the order of equal elements, so the insertion number breaks ties
    // and makes the result the same on each run.
    std::sort(map.begin(), map.end(), [](const CallEntry& a, const CallEntry& b) {
        return a.key != b.key ? a.key < b.key : a.order < b.order;
    });
}

void buildCallHashMap(uint32_t sceneProjectionIndex, const Workload& workload, const Projection& projection,
                      std::vector<CallEntry>& callHashMap) {
    if (sceneProjectionIndex >= GameCallMap::MaxSceneProjections) {
        return; // its entries could not name it
    }
    const uint32_t count = std::min<uint32_t>(
        {projection.gameCallCount, uint32_t(projection.gameCalls.size()), GameCallMap::MaxGameCalls});
    for (uint32_t k = 0; k < count; k++) {
        CallEntry entry;
        // The map's size before the insertion serves as a running number across all projections
        // added to the same map.
        entry.order = uint32_t(callHashMap.size());
        GameFrame::callHash(workload, projection.gameCalls[k].callDesc, sceneProjectionIndex, k, entry.key,
                            entry.entry);
        callHashMap.push_back(entry);
    }
}

// The same pair can be offered by several calls; sorting brings the copies together so that unique
// can drop them. The order that remains, by current index and then previous index, also decides
// which tile and look-at pairs are tried first.
void sortUnique(std::vector<IndexPair>& set) {
    std::sort(set.begin(), set.end());
    set.erase(std::unique(set.begin(), set.end()), set.end());
}

// The range is inclusive, so 3 to 5 spans 3 transforms. A minimum above the maximum marks a call
// without transforms and gives 0, where a plain subtraction would wrap.
uint32_t transformSpan(const DrawCall& call) {
    return call.minWorldMatrix <= call.maxWorldMatrix ? uint32_t(call.maxWorldMatrix - call.minWorldMatrix) + 1 : 0;
}

// The look-at record of a call: that of the vertex its first face names.
bool lookAtRecord(const DrawData& d, const GameCall& call, uint32_t& record) {
    if (call.faceIndicesStart >= d.faceIndices.size()) {
        return false;
    }
    const uint32_t vertex = d.faceIndices[call.faceIndicesStart];
    if (vertex >= d.lookAtIndices.size()) {
        return false;
    }
    // The record number sits above the two lowest bits of the stored value: 13 names record 3.
    record = d.lookAtIndices[vertex] >> 2;
    return true;
}

// What two calls that hash alike offer for pairing.
void pairCalls(const Workload& cur, const Workload& prev, const GameCall& v, const GameCall& w, GameCallMap vm,
               GameCallMap wm, MatchScratch& s) {
    const DrawData& cd = cur.drawData;
    const DrawData& pd = prev.drawData;
    const DrawCall& vc = v.callDesc;
    const DrawCall& wc = w.callDesc;
    // Transforms pair by their position in the call's range: a current range of 10 to 12 against a
    // previous one of 7 to 9 offers (10, 7), (11, 8) and (12, 9). Ranges of different length offer
    // nothing, since positions would no longer correspond.
    const uint32_t span = transformSpan(vc);
    if (vm.has(GameCallMap::TransformsMatchable) && wm.has(GameCallMap::TransformsMatchable) &&
        span == transformSpan(wc)) {
        for (uint32_t k = 0; k < span; k++) {
            const uint32_t c = vc.minWorldMatrix + k;
            const uint32_t p = wc.minWorldMatrix + k;
            if (c >= cd.worldTransforms.size() || p >= pd.worldTransforms.size()) {
                continue;
            }
            const TransformGroup& gc = worldGroup(cd, c);
            const TransformGroup& gp = worldGroup(pd, p);
            // The call flags say that at least one transform of the range is matchable, so each
            // one is tested again here. Transforms without a group, and those with an id whose
            // order setting is 1, pair through calls; order 0 is handled by the id map, and id 0
            // is never paired.
            if (gc.id == gp.id && (gc.id == TransformGroup::NoGroup || (gc.id != 0 && gc.settings.order == 1))) {
                s.transformCheckSet.emplace_back(c, p);
            }
        }
    }
    if (vc.tileCount == wc.tileCount && vm.has(GameCallMap::TilesMatchable) && wm.has(GameCallMap::TilesMatchable)) {
        // Both calls must ask for the texture comparison. With it, a tile pair is offered when the
        // texture hashes agree; without it, position in the call is enough.
        const bool byTexture = vm.has(GameCallMap::TilesByTexture) && wm.has(GameCallMap::TilesByTexture);
        for (uint32_t k = 0; k < vc.tileCount; k++) {
            const uint32_t c = vc.tileIndex + k;
            const uint32_t p = wc.tileIndex + k;
            if (c >= cd.rdpTiles.size() || p >= pd.rdpTiles.size()) {
                continue;
            }
            if (byTexture && (c >= cd.callTiles.size() || p >= pd.callTiles.size() ||
                              cd.callTiles[c].tmemHashOrID != pd.callTiles[p].tmemHashOrID)) {
                continue;
            }
            s.tileCheckSet.emplace_back(c, p);
        }
    }
    constexpr uint32_t LookAtModes = GeometryLighting | GeometryTextureGen;
    uint32_t c = 0, p = 0;
    // Both geometry bits must be set in both calls. The range checks on the records come last
    // because c and p are filled by the two lookAtRecord calls before them.
    if ((vc.geometryMode & LookAtModes) == LookAtModes && (wc.geometryMode & LookAtModes) == LookAtModes &&
        lookAtRecord(cd, v, c) && lookAtRecord(pd, w, p) && c < cd.rspLookAt.size() && p < pd.rspLookAt.size()) {
        s.lookAtCheckSet.emplace_back(c, p);
    }
}

// Whether a coordinate moving from prev to cur continues the delta d: the same texel
// after the wrap of the mask's period, or exactly when there is no mask.
bool continuesDelta(float prev, float cur, float d, int32_t mask, int32_t clampMirror) {
    // A nonzero clamp or mirror mode breaks the plain repetition that the modulo below relies on,
    // so such a coordinate never counts as continuing.
    if (clampMirror != 0) {
        return false;
    }
    const int64_t predicted = std::llround(prev + d);
    const int64_t actual = std::llround(cur);
    if (mask == 0) {
        return predicted == actual;
    }
    // For a mask of 32 the period is 128. A coordinate at 120 with a delta of 16 is predicted at
    // 136, which wraps to 8, so a current value of 8 continues the movement although the raw step
    // is -112. The second modulo brings negative remainders into 0 to 127.
    const int64_t period = int64_t(mask) * 4;
    const auto wrap = [period](int64_t x) { return ((x % period) + period) % period; };
    return wrap(predicted) == wrap(actual);
}

// Compares the format, stride, mask, shift and wrap fields but not the coordinates, because a
// change of coordinates is the very movement that tile matching measures.
bool sameTileLayout(const interop::RDPTile& a, const interop::RDPTile& b) {
    return a.fmt == b.fmt && a.siz == b.siz && a.stride == b.stride && a.masks == b.masks && a.maskt == b.maskt &&
           a.shifts == b.shifts && a.shiftt == b.shiftt && a.cms == b.cms && a.cmt == b.cmt;
}

} // namespace

// Clearing valid is what keeps the next frame from reading this map as history; matching sets it
// again for workloads that have a counterpart in the previous frame.
void GameFrameMap::WorkloadMap::reset() {
    viewProjectionMaps.clear();
    transformMaps.clear();
    tileMaps.clear();
    lookAtMaps.clear();
    prevTransformsMatched.clear();
    prevTilesMatched.clear();
    prevLookAtsMatched.clear();
    prevWorkloadIndex = 0;
    valid = false;
}

// Measures how far a pair of transforms is apart in three ways: distance from the predicted
// position, turn of the axes, and distance on screen. With a rigid body, the last movement is
// added to the previous position, so an object that went from 8 to 10 and is now at 12 has
// distance 0, while a still object at 10 has distance 2.
TransformMatch computeTransformMatch(const float4x4& curWorld, const float4x4& curViewProj, const float4x4& prevWorld,
                                     const float4x4& prevViewProj, const RigidBody* prevRigidBody) {
    TransformMatch result;
    // Determinants of opposite sign mean that one matrix mirrors and the other does not, which no
    // rigid motion can bring about. The result is returned before valid is set, and matchScene
    // drops such a pair. A zero determinant passes this test.
    if (hlslpp::determinant(extract3x3(curWorld)) * hlslpp::determinant(extract3x3(prevWorld)) < 0.0f) {
        result.distance = result.rotation = result.screenDistance = LargestFloat;
        return result;
    }
    float3 predicted = prevWorld[3].xyz();
    if (prevRigidBody != nullptr) {
        predicted = predicted + prevRigidBody->linearDelta.xyz();
    }
    result.distance = hlslpp::length(curWorld[3].xyz() - predicted);
    for (int r = 0; r < 3; r++) {
        // Each row adds 0 for an unchanged direction, 1 for a right angle and 2 for a reversal, so
        // a quarter turn about one axis adds up to 2. Normalizing first keeps scale out of the
        // measure.
        result.rotation +=
            1.0f - hlslpp::dot(hlslpp::normalize(curWorld[r].xyz()), hlslpp::normalize(prevWorld[r].xyz()));
    }
    const auto screen = [](const float4x4& world, const float4x4& viewProj) {
        // Row 3 of the world matrix is its translation, so this projects the object's origin.
        // Where w is almost zero the division is left out, as it would blow the coordinates up.
        const float4 p = hlslpp::mul(world[3], viewProj);
        return std::fabs(p.w) < 1e-6f ? p.xyz() : p.xyz() / p.w;
    };
    result.screenDistance = hlslpp::length(screen(curWorld, curViewProj) - screen(prevWorld, prevViewProj));
    result.valid = true;
    return result;
}

// Starts the frame over from a list of queue indices and must run before match, which works on the
// scenes built here. It also clears matched, so that a later frame takes no history from this one
// until match has run again.
void GameFrame::set(Queue queue, const uint32_t* workloadIndices, uint32_t count) {
    perspectiveScenes.clear();
    orthographicScenes.clear();
    matched = false;
    workloads.assign(workloadIndices, workloadIndices + count);
    for (const uint32_t w : workloads) {
        assert(w < queue.size());
        const Workload& workload = queue[w];
        // These are the same two limits that projectionAt checks, so each entry stored below
        // resolves later as long as the workload's lists stay as they are.
        const uint32_t pairCount = std::min<uint32_t>(workload.fbPairCount, uint32_t(workload.fbPairs.size()));
        for (uint32_t f = 0; f < pairCount; f++) {
            const FramebufferPair& pair = workload.fbPairs[f];
            const uint32_t projectionCount =
                std::min<uint32_t>(pair.projectionCount, uint32_t(pair.projections.size()));
            for (uint32_t j = 0; j < projectionCount; j++) {
                const Projection::Type type = pair.projections[j].type;
                if (type != Projection::Perspective && type != Projection::Orthographic) {
                    continue;
                }
                // Keeping the two kinds in separate lists means that a perspective scene is never
                // paired with an orthographic one.
                std::vector<GameScene>& scenes =
                    type == Projection::Perspective ? perspectiveScenes : orthographicScenes;
                const GameIndices::Projection entry{w, f, j};
                // The first compatible scene takes the projection; if there is none, the
                // projection opens a new scene and becomes the reference that later ones are
                // compared with.
                auto scene = std::find_if(scenes.begin(), scenes.end(),
                                          [&](const GameScene& s) { return isSceneCompatible(queue, s, entry); });
                if (scene == scenes.end()) {
                    scenes.emplace_back();
                    // emplace_back may move the vector's storage, so the iterator from the search
                    // is not reused.
                    scene = scenes.end() - 1;
                }
                scene->projections.push_back(entry);
            }
        }
    }
    presetScene = PresetScene();
    // A paused debugger describes the same workloads again on every screen update: their
    // projections already hold the lights of the frame they were recorded in.
    for (const GameScene& scene : perspectiveScenes) {
        for (const GameIndices::Projection& at : scene.projections) {
            Workload& workload = queue[at.workloadIndex];
            if (workload.presetPointLightsAdded) {
                continue;
            }
            Projection& projection = workload.fbPairs[at.framebufferPairIndex].projections[at.projectionIndex];
            for (const interop::PointLight& light : workload.presetPointLights) {
                projection.addPointLight(light);
            }
        }
    }
    // Set after the loop over all scenes, not inside it: a workload can have several perspective
    // projections, and raising the flag at the first would leave the others without the lights.
    for (const uint32_t w : workloads) {
        queue[w].presetPointLightsAdded = true;
    }
    // Resets the maps of all ring slots, including slots this frame does not use, so no entry from
    // an earlier use of this object survives.
    for (GameFrameMap::WorkloadMap& map : gameFrameMap.workloadMaps) {
        map.reset();
    }
}

// Two pairs are compatible when they draw to the same color image with the same format, size and
// width. Depth addresses have to agree only if both pairs use depth, so a pass without depth can
// join a scene that has it. The indices must be in range, as they are not checked here.
bool GameFrame::areFramebufferPairsCompatible(Queue queue, const GameIndices::FramebufferPair& a,
                                              const GameIndices::FramebufferPair& b) {
    if (a.workloadIndex == b.workloadIndex && a.framebufferPairIndex == b.framebufferPairIndex) {
        return true;
    }
    const FramebufferPair& pa = queue[a.workloadIndex].fbPairs[a.framebufferPairIndex];
    const FramebufferPair& pb = queue[b.workloadIndex].fbPairs[b.framebufferPairIndex];
    const bool depthA = pa.depthRead || pa.depthWrite;
    const bool depthB = pb.depthRead || pb.depthWrite;
    if (depthA && depthB && pa.depthImage.address != pb.depthImage.address) {
        return false;
    }
    return pa.colorImage.address == pb.colorImage.address && pa.colorImage.fmt == pb.colorImage.fmt &&
           pa.colorImage.siz == pb.colorImage.siz && pa.colorImage.width == pb.colorImage.width;
}

// Compares with the scene's first projection only. Measuring against one fixed reference keeps
// small camera differences from adding up along a chain of projections. An empty scene, or a
// camera that cannot be resolved, is incompatible.
bool GameFrame::isSceneCompatible(Queue queue, const GameScene& scene, const GameIndices::Projection& projection) {
    if (scene.projections.empty()) {
        return false;
    }
    const GameIndices::Projection& reference = scene.projections.front();
    if (!areFramebufferPairsCompatible(queue, {reference.workloadIndex, reference.framebufferPairIndex},
                                       {projection.workloadIndex, projection.framebufferPairIndex})) {
        return false;
    }
    const float4x4 *viewR, *projR, *viewP, *projP;
    if (!cameraOf(queue, reference, viewR, projR) || !cameraOf(queue, projection, viewP, projP)) {
        return false;
    }
    constexpr float Tolerance = 1e-6f;
    return matrixDifference(*viewR, *viewP) <= Tolerance && matrixDifference(*projR, *projP) <= Tolerance;
}

// Sorts the world transforms by how they may be paired. Order 0 with a real id goes into the map,
// id 0 into the ungrouped list. Transforms without a group, or with another order, land in neither
// and are left to the call matching.
void GameFrame::buildTransformIdMap(const Workload& workload, IndexMultimap& idMap, std::vector<uint32_t>& ungrouped) {
    idMap.clear();
    ungrouped.clear();
    const DrawData& d = workload.drawData;
    for (uint32_t i = 0; i < d.worldTransforms.size(); i++) {
        const TransformGroup& group = worldGroup(d, i);
        if (group.id == TransformGroup::NoGroup) {
            continue;
        }
        if (group.id == 0) {
            ungrouped.push_back(i);
        } else if (group.settings.order == 0) {
            idMap.insert(group.id, i);
        }
    }
}

// Accepts the pair of current transform c and previous transform p: it updates the rigid body,
// marks both sides as taken and writes vertex velocities. The return value tells which velocity
// lists need uploading. Callers check that neither side is taken; an index out of range leaves
// everything untouched.
ModifiedBuffers GameFrame::matchTransform(Workload& curWorkload, const Workload& prevWorkload,
                                          GameFrameMap::WorkloadMap& curMap, const GameFrameMap::WorkloadMap* prevMap,
                                          uint32_t c, uint32_t p) {
    ModifiedBuffers modified;
    DrawData& cd = curWorkload.drawData;
    const DrawData& pd = prevWorkload.drawData;
    if (c >= curMap.transformMaps.size() || c >= cd.worldTransforms.size() || p >= pd.worldTransforms.size() ||
        p >= curMap.prevTransformsMatched.size()) {
        return modified;
    }
    GameFrameMap::TransformMap& T = curMap.transformMaps[c];
    // Copies the history of the transform that p was in the previous frame, so its last movement
    // and decompositions carry on under the new index c. Without a previous map the body keeps its
    // initial state.
    if (prevMap != nullptr && p < prevMap->transformMaps.size()) {
        T.rigidBody = prevMap->transformMaps[p].rigidBody;
    }
    const TransformGroup::Settings& g = worldGroup(cd, c).settings;
    const float4x4& prev = pd.worldTransforms[p];
    const float4x4& cur = cd.worldTransforms[c];
    T.rigidBody.updateLinear(prev, cur, g.pos);
    T.rigidBody.updateAngular(prev, cur, g.rot, g.sca, g.skew);
    T.rigidBody.updatePerspective(prev, cur, g.persp);
    T.rigidBody.updateDecomposition(cur, g.decompose != 0);
    T.prevIndex = p;
    T.matched = true;
    curMap.prevTransformsMatched[p] = true;

    size_t curStart = 0, curCount = 0, prevStart = 0, prevCount = 0;
    // Velocities need a one-to-one match of vertices. If the counts differ, the transform stays
    // matched and its matrix can still be interpolated, but no velocities are written.
    if (!vertexRange(cd, c, curStart, curCount) || !vertexRange(pd, p, prevStart, prevCount) || curCount != prevCount) {
        return modified;
    }
    const size_t n = curCount;
    bool positionsEqual = true;
    // Positions are compared when they are to be interpolated or when a texture setting of 2
    // depends on them. In other cases positionsEqual stays true and does not hold back the texture
    // coordinates below.
    if (g.vert != 0 || g.tc == 2) {
        if (cd.posFloats.size() < 3 * (curStart + n) || pd.posFloats.size() < 3 * (prevStart + n)) {
            return modified;
        }
        positionsEqual =
            hashFloats(cd.posFloats, 3 * curStart, 3 * n) == hashFloats(pd.posFloats, 3 * prevStart, 3 * n);
        if (g.vert != 0 && !positionsEqual && cd.velFloats.size() >= 3 * (curStart + n)) {
            for (size_t i = 0; i < 3 * n; i++) {
                // Three floats per vertex, so vertex 4 begins at float 12. The two sides use their
                // own starts because the same object may lie elsewhere in the previous list.
                cd.velFloats[3 * curStart + i] = cd.posFloats[3 * curStart + i] - pd.posFloats[3 * prevStart + i];
            }
            modified.velocities = true;
        }
    }
    if (g.tc != 0) {
        if (cd.tcFloats.size() < 2 * (curStart + n) || pd.tcFloats.size() < 2 * (prevStart + n) ||
            cd.tcVelFloats.size() < 2 * (curStart + n)) {
            return modified;
        }
        // A setting of 2 takes texture movement only from a mesh whose positions did not change;
        // other nonzero settings take it regardless. Equal hashes skip the loop, as there is no
        // difference to write.
        if ((positionsEqual || g.tc != 2) &&
            hashFloats(cd.tcFloats, 2 * curStart, 2 * n) != hashFloats(pd.tcFloats, 2 * prevStart, 2 * n)) {
            const float wrap[2] = {curWorkload.texcoordWrap.x, curWorkload.texcoordWrap.y};
            for (size_t i = 0; i < 2 * n; i++) {
                float difference = cd.tcFloats[2 * curStart + i] - pd.tcFloats[2 * prevStart + i];
                // Two floats per vertex and an even starting offset, so the lowest bit of i picks
                // the axis: even for x, odd for y.
                const float axisWrap = wrap[i & 1];
                // A step across the wrap point is the short way round, not the long one.
                if (axisWrap > 0.0f && std::fabs(difference) > axisWrap * 0.5f) {
                    // With a wrap of 1024, going from 1020 to 4 gives -1016; the rounded quotient
                    // is -1, and taking away -1024 leaves a step of 8.
                    difference -= std::round(difference / axisWrap) * axisWrap;
                }
                cd.tcVelFloats[2 * curStart + i] = difference;
            }
        }
        modified.tcVelocities = true;
    }
    return modified;
}

// Copies the chosen fields into one packed array of 8 + 5 * 4 = 28 bytes, so that neither padding
// nor fields that shift between frames, such as transform and tile indices, get into the hash. The
// transforms are represented by their group ids alone, through idHash.
uint64_t GameFrame::hashFromCall(const DrawCall& call, uint32_t idHash) {
    uint8_t bytes[28];
    std::memcpy(bytes, &call.colorCombiner, 8);
    std::memcpy(bytes + 8, &call.otherMode.L, 4);
    std::memcpy(bytes + 12, &call.otherMode.H, 4);
    std::memcpy(bytes + 16, &call.geometryMode, 4);
    std::memcpy(bytes + 20, &call.triangleCount, 4);
    std::memcpy(bytes + 24, &idHash, 4);
    return XXH3_64bits(bytes, sizeof(bytes));
}

// Produces the key under which a call is looked up and the packed word that leads back to it. The
// capabilities of all its transforms are joined, so a flag means that at least one transform has
// it.
void GameFrame::callHash(const Workload& workload, const DrawCall& call, uint32_t sceneProjectionIndex,
                         uint32_t gameCallIndex, uint64_t& key, GameCallMap& entry) {
    const DrawData& d = workload.drawData;
    uint32_t idHash = 0;
    uint64_t flags = 0;
    if (call.minWorldMatrix <= call.maxWorldMatrix) {
        for (uint32_t t = call.minWorldMatrix; t <= call.maxWorldMatrix; t++) {
            const TransformGroup& g = worldGroup(d, t);
            // The multiplication makes the hash depend on order: ids 1 then 2 give 35, ids 2 then
            // 1 give 67.
            idHash = (idHash * 33u) ^ g.id;
            if (g.id == TransformGroup::NoGroup || (g.id != 0 && g.settings.order == 1)) {
                flags |= GameCallMap::TransformsMatchable;
            }
            if (g.settings.tile != 0) {
                flags |= GameCallMap::TilesMatchable;
            }
            if (g.settings.tile == 2) {
                flags |= GameCallMap::TilesByTexture;
            }
        }
    }
    key = hashFromCall(call, idHash);
    // The projection takes the low 10 bits and the call the next 20, so projection 2 and call 5
    // give 2 + 5 * 1024 = 5122. The flags have to stay clear of those 30 bits.
    entry.word = (uint64_t(sceneProjectionIndex) & 0x3FF) | ((uint64_t(gameCallIndex) & 0xFFFFF) << 10) | flags;
}

bool GameFrame::isDebuggerCameraEnabled(Queue queue) const {
    return std::any_of(workloads.begin(), workloads.end(),
                       [&](uint32_t w) { return w < queue.size() && queue[w].debuggerCamera.isEnabled(); });
}

// Both frames must have been set, and their workloads must still be in the queue. Workloads are
// paired by position in the two frames. Id matching for all workloads is finished before any scene
// is looked at, so the calls find those transforms already taken.
void GameFrame::match(RenderWorker* worker, Queue queue, const GameFrame& prevFrame, BufferUploader* uploader,
                      bool& uploadsSubmitted, bool& tilesChanged, bool& lookAtsMatched) {
    MatchScratch& s = scratch();
    tilesChanged = false;
    lookAtsMatched = false;
    matched = true;
    s.workloadsModified.fill({});

    // Workloads beyond the shorter list get no predecessor; their maps stay invalid from set, and
    // the scene passes skip them.
    const size_t positions = std::min(workloads.size(), prevFrame.workloads.size());
    for (size_t i = 0; i < positions; i++) {
        const uint32_t W = workloads[i];
        const uint32_t PW = prevFrame.workloads[i];
        if (W >= queue.size() || PW >= queue.size() || W >= WorkloadRingSize || PW >= WorkloadRingSize) {
            continue;
        }
        Workload& C = queue[W];
        Workload& P = queue[PW];
        GameFrameMap::WorkloadMap& M = gameFrameMap.workloadMaps[W];
        M.prevWorkloadIndex = PW;
        M.valid = true;
        M.viewProjectionMaps.clear();
        // Clearing and then resizing gives every entry its initial state, where resizing alone
        // would keep old ones. The maps are sized by the current workload's lists, the taken flags
        // by the previous workload's.
        M.viewProjectionMaps.resize(C.drawData.viewProjTransforms.size());
        M.transformMaps.clear();
        M.transformMaps.resize(C.drawData.worldTransforms.size());
        M.tileMaps.clear();
        M.tileMaps.resize(C.drawData.rdpTiles.size());
        M.lookAtMaps.clear();
        M.lookAtMaps.resize(C.drawData.rspLookAt.size());
        M.prevTransformsMatched.assign(P.drawData.worldTransforms.size(), false);
        M.prevTilesMatched.assign(P.drawData.rdpTiles.size(), false);
        M.prevLookAtsMatched.assign(P.drawData.rspLookAt.size(), false);

        buildTransformIdMap(C, C.transformIdMap, C.transformsUngrouped);
        // The previous workload's map is rebuilt from its own lists: it was never built
        // when that workload had no predecessor.
        buildTransformIdMap(P, P.transformIdMap, P.transformsUngrouped);
        const GameFrameMap::WorkloadMap& prevMap = prevFrame.gameFrameMap.workloadMaps[PW];
        // Null when the previous frame was not matched or this workload had no predecessor there.
        // Pairs are still made in that case, but their motion starts without history.
        const GameFrameMap::WorkloadMap* PM = prevFrame.matched && prevMap.valid ? &prevMap : nullptr;

        if (!C.transformIdMap.empty() && !P.transformIdMap.empty()) {
            const std::span<const IndexMultimap::Entry> cur = C.transformIdMap.entries();
            const std::span<const IndexMultimap::Entry> prev = P.transformIdMap.entries();
            ModifiedBuffers modified;
            size_t a = 0, b = 0;
            // Walks both lists in step, which needs their entries sorted by key. Repeated ids pair
            // in turn: current keys 5, 5, 7 against previous keys 5, 7, 7 pair one 5 and one 7,
            // and the surplus entries stay unmatched.
            while (a < cur.size() && b < prev.size()) {
                if (cur[a].key < prev[b].key) {
                    a++;
                } else if (prev[b].key < cur[a].key) {
                    b++;
                } else {
                    modified |= matchTransform(C, P, M, PM, cur[a].value, prev[b].value);
                    a++;
                    b++;
                }
            }
            if (modified.any()) {
                s.workloadsModified[W] |= modified;
            }
        }
        for (const uint32_t t : C.transformsUngrouped) {
            M.transformMaps[t] = {};
        }
    }

    matchScenes(queue, prevFrame, perspectiveScenes, prevFrame.perspectiveScenes, s.workloadsModified, tilesChanged,
                lookAtsMatched);
    matchScenes(queue, prevFrame, orthographicScenes, prevFrame.orthographicScenes, s.workloadsModified, tilesChanged,
                lookAtsMatched);

    s.uploads.clear();
    for (uint32_t w = 0; w < WorkloadRingSize; w++) {
        const ModifiedBuffers& modified = s.workloadsModified[w];
        if (!modified.any() || w >= queue.size()) {
            continue;
        }
        Workload& workload = queue[w];
        // Queues the whole list even if a single transform changed it. The upload holds a raw
        // pointer into the vector, so the vector must not grow before the submit, and this step
        // comes after all matching.
        const auto velocityUpload = [&](const std::vector<float>& list, DrawDataList target) {
            BufferUploader::Upload upload;
            upload.data = list.data();
            upload.begin = 0;
            upload.end = list.size();
            upload.stride = sizeof(float);
            upload.bufferFlags = ruzid::RenderBufferFlag::FORMATTED;
            upload.formats = {ruzid::RenderFormat::R32_FLOAT};
            upload.target = &workload.drawBuffers[target];
            s.uploads.push_back(std::move(upload));
        };
        if (modified.velocities) {
            velocityUpload(workload.drawData.velFloats, DrawDataList::VelFloats);
        }
        if (modified.tcVelocities) {
            velocityUpload(workload.drawData.tcVelFloats, DrawDataList::TcVelFloats);
        }
    }
    // The uploader is touched only when there is something to send; the caller learns through the
    // flag whether a submit took place.
    uploadsSubmitted = !s.uploads.empty();
    if (uploadsSubmitted) {
        uploader->submit(worker, s.uploads);
    }
}

// Scores every current scene against every previous one and accepts pairs from the most similar
// camera on. With scores of 0.1 for (0, 0), 0.2 for (1, 0) and 3 for (1, 1), the first and the
// last are taken, as previous scene 0 is gone when (1, 0) comes up.
void GameFrame::matchScenes(Queue queue, const GameFrame& prevFrame, const std::vector<GameScene>& cur,
                            const std::vector<GameScene>& prev, ModifiedWorkloads& modified, bool& tilesChanged,
                            bool& lookAtsMatched) {
    MatchScratch& s = scratch();
    s.sceneCandidates.clear();
    for (uint32_t i = 0; i < cur.size(); i++) {
        for (uint32_t j = 0; j < prev.size(); j++) {
            const float score = cur[i].projections.empty() || prev[j].projections.empty()
                                    ? LargestFloat
                                    : cameraDifference(queue, cur[i].projections.front(), prev[j].projections.front());
            s.sceneCandidates.push_back({i, j, score});
        }
    }
    // The stable sort leaves equal scores in the order of their indices, so identical cameras pair
    // up in drawing order.
    std::stable_sort(s.sceneCandidates.begin(), s.sceneCandidates.end());
    s.curScenesMatched.assign(cur.size(), false);
    s.prevScenesMatched.assign(prev.size(), false);
    for (const MatchCandidate& candidate : s.sceneCandidates) {
        if (s.curScenesMatched[candidate.curIndex] || s.prevScenesMatched[candidate.prevIndex]) {
            continue;
        }
        s.curScenesMatched[candidate.curIndex] = true;
        s.prevScenesMatched[candidate.prevIndex] = true;
        matchScene(queue, prevFrame, cur[candidate.curIndex], prev[candidate.prevIndex], modified, tilesChanged,
                   lookAtsMatched);
    }
}

// Hands the previous scene's camera on to this one, then pairs transforms, tiles and look-ats
// through calls that hash alike. The first projection of each scene names the reference workload.
// Cameras are handled for projections of other workloads too, calls for the reference workloads
// alone.
void GameFrame::matchScene(Queue queue, const GameFrame& prevFrame, const GameScene& cur, const GameScene& prev,
                           ModifiedWorkloads& modified, bool& tilesChanged, bool& lookAtsMatched) {
    if (cur.projections.empty() || prev.projections.empty()) {
        return;
    }
    MatchScratch& s = scratch();
    const auto prevMapOf = [&](uint32_t w) -> const GameFrameMap::WorkloadMap* {
        if (w >= WorkloadRingSize || !prevFrame.matched || !prevFrame.gameFrameMap.workloadMaps[w].valid) {
            return nullptr;
        }
        return &prevFrame.gameFrameMap.workloadMaps[w];
    };
    const uint32_t CW = cur.projections.front().workloadIndex;
    const uint32_t PW = prev.projections.front().workloadIndex;
    if (CW >= WorkloadRingSize || CW >= queue.size() || PW >= queue.size()) {
        return;
    }
    GameFrameMap::WorkloadMap& M = gameFrameMap.workloadMaps[CW];
    const GameFrameMap::WorkloadMap* PM = prevMapOf(PW);
    // Calls pair up only between the two reference workloads, whose lists the map and
    // its taken-bits were sized for.
    const bool pairCallsToo = M.valid && M.prevWorkloadIndex == PW;

    // 1. The camera: the first projection that matches one of the previous scene gives
    // its camera to every later projection of the scene.
    s.curCallHashMap.clear();
    GameFrameMap::ViewProjectionMap* camera = nullptr;
    for (uint32_t i = 0; i < cur.projections.size(); i++) {
        const GameIndices::Projection& at = cur.projections[i];
        const Projection* projection = projectionAt(queue, at);
        if (projection == nullptr || at.workloadIndex >= WorkloadRingSize) {
            continue;
        }
        Workload& C = queue[at.workloadIndex];
        if (pairCallsToo && at.workloadIndex == CW) {
            // Runs before the checks on the view-projection map, so a projection whose camera
            // cannot be matched still offers its calls.
            buildCallHashMap(i, C, *projection, s.curCallHashMap);
        }
        GameFrameMap::WorkloadMap& map = gameFrameMap.workloadMaps[at.workloadIndex];
        const uint32_t t = projection->transformsIndex;
        if (!map.valid || t >= map.viewProjectionMaps.size()) {
            continue;
        }
        GameFrameMap::ViewProjectionMap& E = map.viewProjectionMaps[t];
        if (camera == nullptr && i < prev.projections.size()) {
            // Another projection with the same transform has matched this entry already. Updating
            // its rigid body again would count the same movement twice, so the entry is used as it
            // stands.
            if (E.matched) {
                camera = &E;
                continue;
            }
            const GameIndices::Projection& prevAt = prev.projections[i];
            const Projection* prevProjection = projectionAt(queue, prevAt);
            const TransformGroup& G = viewProjGroup(C.drawData, t);
            TransformGroup::Settings settings = G.settings;
            bool cameraMatched = false;
            // A camera without a group is paired by its place in the scene alone, with position,
            // rotation, scale and skew switched on and decomposition off, whatever its settings
            // say. With a nonzero id, both sides must carry the same id; id 0 does not match.
            if (prevProjection != nullptr && G.id == TransformGroup::NoGroup) {
                cameraMatched = true;
                settings.pos = settings.rot = settings.sca = settings.skew = 1;
                settings.decompose = 0;
            } else if (prevProjection != nullptr && G.id != 0) {
                cameraMatched =
                    viewProjGroup(queue[prevAt.workloadIndex].drawData, prevProjection->transformsIndex).id == G.id;
            }
            const uint32_t prevT = cameraMatched ? prevProjection->transformsIndex : 0;
            const DrawData& pd = queue[prevAt.workloadIndex].drawData;
            if (cameraMatched && prevT < pd.viewTransforms.size() && t < C.drawData.viewTransforms.size()) {
                const GameFrameMap::WorkloadMap* prevMap = prevMapOf(prevAt.workloadIndex);
                if (prevMap != nullptr && prevT < prevMap->viewProjectionMaps.size()) {
                    E.rigidBody = prevMap->viewProjectionMaps[prevT].rigidBody;
                }
                const float4x4& prevView = pd.viewTransforms[prevT];
                const float4x4& curView = C.drawData.viewTransforms[t];
                E.rigidBody.updateLinear(prevView, curView, settings.pos);
                E.rigidBody.updateAngular(prevView, curView, settings.rot, settings.sca, settings.skew);
                E.rigidBody.updateDecomposition(curView, settings.decompose != 0);
                E.prevIndex = prevT;
                E.matched = true;
                camera = &E;
            } else {
                // Drops the entry but leaves camera null, so the next projection gets its own try
                // against the previous scene's projection at the same place.
                E = {};
            }
        } else if (camera != nullptr && camera != &E) {
            // Copies the matched flag, previous index and rigid body together. The camera pointer
            // stays good because no view-projection map is resized during this loop.
            E = *camera;
        }
    }
    if (!pairCallsToo) {
        return;
    }

    // 2-3. Identical calls of the two scenes offer their transforms, tiles and look-ats.
    Workload& C = queue[CW];
    const Workload& P = queue[PW];
    s.prevCallHashMap.clear();
    for (uint32_t i = 0; i < prev.projections.size(); i++) {
        const GameIndices::Projection& at = prev.projections[i];
        const Projection* projection = projectionAt(queue, at);
        if (projection != nullptr && at.workloadIndex == PW) {
            buildCallHashMap(i, P, *projection, s.prevCallHashMap);
        }
    }
    sortCallHashMap(s.curCallHashMap);
    sortCallHashMap(s.prevCallHashMap);
    s.transformCheckSet.clear();
    s.tileCheckSet.clear();
    s.lookAtCheckSet.clear();
    const auto gameCallOf = [&](const GameScene& scene, GameCallMap entry) -> const GameCall& {
        const GameIndices::Projection& at = scene.projections[entry.sceneProjectionIndex()];
        // Dereferenced without a check because map entries are made only from projections that
        // projectionAt found, with call indices below the number of calls.
        return projectionAt(queue, at)->gameCalls[entry.gameCallIndex()];
    };
    size_t prevBegin = 0;
    for (const CallEntry& c : s.curCallHashMap) {
        // Stops at the start of a run of equal keys and does not move past it, since the next
        // current call may have the same key. Two current and three previous calls with one key
        // therefore offer 6 combinations.
        while (prevBegin < s.prevCallHashMap.size() && s.prevCallHashMap[prevBegin].key < c.key) {
            prevBegin++;
        }
        for (size_t j = prevBegin; j < s.prevCallHashMap.size() && s.prevCallHashMap[j].key == c.key; j++) {
            const CallEntry& p = s.prevCallHashMap[j];
            pairCalls(C, P, gameCallOf(cur, c.entry), gameCallOf(prev, p.entry), c.entry, p.entry, s);
        }
    }
    sortUnique(s.transformCheckSet);
    sortUnique(s.tileCheckSet);
    sortUnique(s.lookAtCheckSet);

    // 4. Transforms: nearest first.
    const DrawData& cd = C.drawData;
    const DrawData& pd = P.drawData;
    // Falls back to the identity when the scene's first projection has no matrix, so the screen
    // distance is then taken between untransformed positions.
    const auto referenceViewProj = [&](const GameScene& scene, const DrawData& d) {
        const Projection* projection = projectionAt(queue, scene.projections.front());
        const float4x4* vp =
            projection != nullptr ? entryAt(d.viewProjTransforms, projection->transformsIndex) : nullptr;
        return vp != nullptr ? *vp : float4x4::identity();
    };
    const float4x4 curViewProj = referenceViewProj(cur, cd);
    const float4x4 prevViewProj = referenceViewProj(prev, pd);
    s.matchCandidates.clear();
    for (const IndexPair& pair : s.transformCheckSet) {
        const RigidBody* body = nullptr;
        if (PM != nullptr && pair.second < PM->transformMaps.size()) {
            body = &PM->transformMaps[pair.second].rigidBody;
        }
        const TransformMatch match = computeTransformMatch(cd.worldTransforms[pair.first], curViewProj,
                                                           pd.worldTransforms[pair.second], prevViewProj, body);
        if (!match.valid) {
            continue;
        }
        float score = 0.0f;
        for (const float value : {match.distance, match.rotation, match.screenDistance}) {
            // A NaN, as a zero-length axis can produce, fails this comparison and is left out.
            // Added in, it would make the whole score NaN and upset the sort.
            if (value < LargestFloat) {
                score += value;
            }
        }
        s.matchCandidates.push_back({pair.first, pair.second, score});
    }
    std::stable_sort(s.matchCandidates.begin(), s.matchCandidates.end());
    ModifiedBuffers transformsModified;
    for (const MatchCandidate& candidate : s.matchCandidates) {
        // Tested at the moment of use, because the id pass or a nearer candidate may have taken
        // either side. pairCalls checked both indices against the lists these maps were sized
        // from.
        if (!M.transformMaps[candidate.curIndex].matched && !M.prevTransformsMatched[candidate.prevIndex]) {
            transformsModified |= matchTransform(C, P, M, PM, candidate.curIndex, candidate.prevIndex);
        }
    }
    if (transformsModified.any()) {
        modified[CW] |= transformsModified;
    }

    // 5. Tiles: a delta that the new coordinates continue (across the wrap of a masked
    // tile) is kept; otherwise a step shorter than half the period replaces it.
    for (const IndexPair& pair : s.tileCheckSet) {
        const uint32_t c = pair.first;
        const uint32_t p = pair.second;
        if (M.tileMaps[c].matched || M.prevTilesMatched[p]) {
            continue;
        }
        const interop::RDPTile& ct = cd.rdpTiles[c];
        const interop::RDPTile& pt = pd.rdpTiles[p];
        // Skipping before anything is marked leaves both tiles free for a later pair.
        if (!sameTileLayout(ct, pt)) {
            continue;
        }
        GameFrameMap::TileMap& entry = M.tileMaps[c];
        if (PM != nullptr && p < PM->tileMaps.size()) {
            entry = PM->tileMaps[p];
        }
        const float curCoords[4] = {ct.uls, ct.ult, ct.lrs, ct.lrt};
        const float prevCoords[4] = {pt.uls, pt.ult, pt.lrs, pt.lrt};
        for (int k = 0; k < 4; k++) {
            // The coordinates alternate between s and t, so the lowest bit of k selects the
            // matching mask and wrap mode.
            const bool isS = (k & 1) == 0;
            const int32_t mask = isS ? ct.masks : ct.maskt;
            const int32_t clampMirror = isS ? ct.cms : ct.cmt;
            const float d = entry.deltas[k];
            const float step = curCoords[k] - prevCoords[k];
            const bool continues = continuesDelta(prevCoords[k], curCoords[k], d, mask, clampMirror);
            entry.bases[k] = curCoords[k] - d;
            // Twice the mask is half the period: with a mask of 32, a step of 40 becomes the new
            // delta, while one of 64 or more could as well be a wrap the other way, so the old
            // delta stays.
            if (!continues && std::fabs(step) < 2.0f * float(mask)) {
                entry.deltas[k] = step;
            }
            // Reports any movement, including one that merely continues the old delta; the flag is
            // never lowered here, so one moving tile in any scene is enough.
            if (step != 0.0f) {
                tilesChanged = true;
            }
        }
        entry.matched = true;
        M.prevTilesMatched[p] = true;
    }

    // 6. Look-ats.
    for (const IndexPair& pair : s.lookAtCheckSet) {
        const uint32_t c = pair.first;
        const uint32_t p = pair.second;
        if (M.lookAtMaps[c].matched || M.prevLookAtsMatched[p]) {
            continue;
        }
        GameFrameMap::LookAtMap& entry = M.lookAtMaps[c];
        if (PM != nullptr && p < PM->lookAtMaps.size()) {
            entry = PM->lookAtMaps[p];
        }
        // The differences are taken per direction vector and replace whatever was carried over, so
        // unlike the tile deltas they depend on these two frames alone.
        entry.xDelta = cd.rspLookAt[c].x - pd.rspLookAt[p].x;
        entry.yDelta = cd.rspLookAt[c].y - pd.rspLookAt[p].y;
        entry.matched = true;
        M.prevLookAtsMatched[p] = true;
        // Raised for every accepted pair, even if both directions stayed the same.
        lookAtsMatched = true;
    }
}

} // namespace VE64
