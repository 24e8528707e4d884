/*
 * Checks how a game frame groups the projections of its workloads into scenes and pairs cameras,
 * transforms, tiles, vertices and look-at vectors with those of the frame before. Workloads are
 * built into slots of a ring. The fixture's advance then calls set, which describes the frame, and
 * match, which compares it with the previous one and writes maps from current to previous indices.
 * Two frames take turns as current and previous, so a slot must keep its contents until the frame
 * after it has been matched.
 */
#include "hle/ve64_game_frame.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support/fake_render_device.h"
#include "test_support/workload_builder.h"

namespace game_frame_test {

namespace {

using hlslpp::float3;
using hlslpp::float4x4;
using test_support::WorkloadBuilder;
using VE64::GameFrame;
using VE64::Projection;
using VE64::TransformGroup;

// A plain translation, used for both cameras and world transforms, so the distance between two
// poses is just the difference of their offsets.
float4x4 at(float x, float y = 0.0f, float z = -10.0f) { return VE64::matrixTranslation(float3(x, y, z)); }
const float4x4 Perspective(1.5f, 0, 0, 0, 0, 2, 0, 0, 0, 0, -1, -1, 0, 0, -2, 0);
const float4x4 View = float4x4::identity();
// Mirrored along x.
float4x4 mirroredAt(float x) {
    // Negating one axis flips the handedness of the matrix, which no movement or rotation between
    // two frames can do.
    float4x4 m = at(x);
    m[0][0] = -1.0f;
    return m;
}

TransformGroup::Settings withOrder(uint8_t order) {
    TransformGroup::Settings s;
    s.order = order;
    return s;
}

class GameFrameTest : public ::testing::Test {
protected:
    // Describes the next frame from the ring slots and matches it against the one before.
    GameFrame& advance(const std::vector<uint32_t>& slots) {
        // The two frames alternate: the one filled last becomes the previous one. On the first
        // call the previous frame is still empty, so nothing can match.
        GameFrame& cur = frames[turn % 2];
        const GameFrame& prev = frames[(turn + 1) % 2];
        turn++;
        cur.set(ring, slots.data(), uint32_t(slots.size()));
        // set must come first, because match works on the scenes it collects. Waiting for the
        // uploader lets a test read the upload buffers as soon as advance returns.
        cur.match(&worker, ring, prev, &uploader, uploadsSubmitted, tilesChanged, lookAtsMatched);
        uploader.wait();
        return cur;
    }
    // The maps are indexed by ring slot, not by the position in the list of slots given to
    // advance.
    VE64::GameFrameMap::WorkloadMap& mapOf(GameFrame& frame, uint32_t slot) {
        return frame.gameFrameMap.workloadMaps[slot];
    }

    test_support::FakeRenderDevice device;
    VE64::RenderWorker worker{&device, "Test", ruzid::RenderCommandListType::DIRECT};
    VE64::BufferUploader uploader{&device};
    std::vector<VE64::Workload> ring = std::vector<VE64::Workload>(VE64::WorkloadRingSize);
    GameFrame frames[2];
    uint32_t turn = 0;
    // match reports through these three flags, so they are read after advance returns.
    bool uploadsSubmitted = false;
    bool tilesChanged = false;
    bool lookAtsMatched = false;
};

// Two views count as the same camera when their elements differ by no more than a small tolerance,
// which lies between 5e-7 and 2e-6. Projections from different workloads join one scene only if
// they also draw into the same colour image.
TEST_F(GameFrameTest, ProjectionsSharingACameraAndFramebufferFormOneScene) {
    const struct {
        const char* name;
        float viewDifference;
        Projection::Type secondType;
        bool secondInOtherWorkload;
        // Used only when the second projection goes into another workload; the other cases leave
        // it at 0.
        uint32_t otherColorAddress;
        size_t perspectiveScenes;
        size_t orthographicScenes;
    } cases[] = {
        {"views 5e-7 apart", 5e-7f, Projection::Perspective, false, 0, 1, 0},
        {"views 2e-6 apart", 2e-6f, Projection::Perspective, false, 0, 2, 0},
        {"an orthographic projection", 0, Projection::Orthographic, false, 0, 1, 1},
        {"a rectangle takes no part", 0, Projection::Rectangle, false, 0, 1, 0},
        {"another workload drawing into the same image", 0, Projection::Perspective, true, 0x100000, 1, 0},
        {"another workload drawing into another image", 0, Projection::Perspective, true, 0x180000, 2, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WorkloadBuilder first(ring[0]);
        first.w.presetPointLights.resize(2);
        first.camera(View, Perspective);
        float4x4 otherView = View;
        otherView[0][1] = c.viewDifference;
        std::vector<uint32_t> slots = {0};
        if (c.secondInOtherWorkload) {
            WorkloadBuilder(ring[1], c.otherColorAddress).camera(otherView, Perspective, c.secondType);
            slots.push_back(1);
        } else {
            first.camera(otherView, Perspective, c.secondType);
        }
        // A frame of its own, since only set is run here; without a call to match it must not
        // report itself as matched.
        GameFrame frame;
        frame.set(ring, slots.data(), uint32_t(slots.size()));
        EXPECT_EQ(frame.perspectiveScenes.size(), c.perspectiveScenes);
        EXPECT_EQ(frame.orthographicScenes.size(), c.orthographicScenes);
        EXPECT_FALSE(frame.matched);
        // Perspective projections receive their workload's point lights.
        EXPECT_EQ(ring[0].fbPairs[0].projections[0].pointLightCount, 2u);
    }
}

TEST_F(GameFrameTest, PresetLightsAreAddedOncePerRecordedWorkload) {
    for (int recording = 0; recording < 2; recording++) {
        SCOPED_TRACE(recording);
        // Building into the slot again stands for a new recording. If lights of the first round
        // remained, the second would count 6 instead of 3.
        WorkloadBuilder builder(ring[0]);
        builder.w.presetPointLights.resize(3);
        builder.camera(View, Perspective);
        const uint32_t slot = 0;
        // A paused debugger sets the same frame on every screen update.
        for (int update = 0; update < 5; update++) {
            // Each update has a new frame object, so the record that the lights were added must
            // live in the workload. Adding them on each of the 5 updates would give 15.
            GameFrame frame;
            frame.set(ring, &slot, 1);
        }
        EXPECT_EQ(ring[0].fbPairs[0].projections[0].pointLightCount, 3u);
    }
}

// The previous frame had one workload and this one has two. The first pairs with it; the second
// has no counterpart and stays invalid, as does slot 0, which is not part of the current frame.
TEST_F(GameFrameTest, WorkloadsPairByPositionOnly) {
    WorkloadBuilder(ring[0]).camera(View, Perspective);
    advance({0});
    WorkloadBuilder(ring[1]).camera(View, Perspective);
    WorkloadBuilder(ring[2]).camera(View, Perspective);
    GameFrame& frame = advance({1, 2});
    EXPECT_TRUE(frame.matched);
    EXPECT_TRUE(mapOf(frame, 1).valid);
    EXPECT_EQ(mapOf(frame, 1).prevWorkloadIndex, 0u);
    EXPECT_FALSE(mapOf(frame, 2).valid);
    EXPECT_FALSE(mapOf(frame, 0).valid);
}

// The current camera stands at 0, so the offset of each previous camera is its distance. The two
// previous ones are too far apart to share a scene and compete as separate candidates.
TEST_F(GameFrameTest, EachSceneTakesTheClosestPreviousCamera) {
    const struct {
        const char* name;
        float firstOffset;
        float secondOffset;
        uint32_t expectedPrevTransform; // the first previous camera is transform 1, the second 2
    } cases[] = {
        {"the second is closer", 1.0f, 0.5f, 2},
        {"the first is closer", 0.25f, 0.5f, 1},
        {"on a tie the first listed", 0.5f, -0.5f, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WorkloadBuilder prev(ring[0]);
        prev.camera(at(c.firstOffset), Perspective);
        prev.camera(at(c.secondOffset), Perspective);
        advance({0});
        WorkloadBuilder cur(ring[1]);
        const uint32_t t = cur.camera(at(0), Perspective);
        cur.camera(at(0), Perspective); // shares the scene and its camera
        GameFrame& frame = advance({1});
        ASSERT_EQ(frame.perspectiveScenes.size(), 1u);
        const auto& maps = mapOf(frame, 1).viewProjectionMaps;
        EXPECT_TRUE(maps[t].matched);
        EXPECT_EQ(maps[t].prevIndex, c.expectedPrevTransform);
        // The second projection has the next transform index. It was merged into the same scene,
        // so it must follow the scene's match and not search for one of its own.
        EXPECT_TRUE(maps[t + 1].matched);
        EXPECT_EQ(maps[t + 1].prevIndex, c.expectedPrevTransform);
    }
}

TEST_F(GameFrameTest, CamerasOfGroupZeroAreNeverMatched) {
    WorkloadBuilder prev(ring[0]);
    prev.camera(View, Perspective);
    advance({0});
    WorkloadBuilder cur(ring[1]);
    // The camera has not moved at all, so only its group can prevent the match: id 0 opts out.
    const uint32_t t = cur.camera(View, Perspective, Projection::Perspective, cur.group(0));
    GameFrame& frame = advance({1});
    EXPECT_FALSE(mapOf(frame, 1).viewProjectionMaps[t].matched);
}

// Three transforms share id 7 in both frames, and with order 0 the first pairs with the first, the
// second with the second and so on.
TEST_F(GameFrameTest, ExplicitIdsPairInOrderOfAppearance) {
    WorkloadBuilder prev(ring[0]);
    const uint32_t prevGroup = prev.group(7, withOrder(0));
    const uint32_t p0 = prev.world(at(0), prevGroup);
    const uint32_t p1 = prev.world(at(1), prevGroup);
    const uint32_t p2 = prev.world(at(2), prevGroup);
    prev.world(at(3), prev.group(0));
    advance({0});
    WorkloadBuilder cur(ring[1]);
    const uint32_t curGroup = cur.group(7, withOrder(0));
    // Far from their counterparts, so only the ids can pair them.
    const uint32_t c0 = cur.world(at(100), curGroup);
    const uint32_t c1 = cur.world(at(-50), curGroup);
    const uint32_t c2 = cur.world(at(7), curGroup);
    // Stands exactly where the ungrouped transform of the previous frame stood, so a match by
    // position would show. Group 0 excludes it.
    const uint32_t ungrouped = cur.world(at(3), cur.group(0));
    GameFrame& frame = advance({1});
    const auto& maps = mapOf(frame, 1).transformMaps;
    const uint32_t pairs[][2] = {{c0, p0}, {c1, p1}, {c2, p2}};
    for (const auto& pair : pairs) {
        EXPECT_TRUE(maps[pair[0]].matched);
        EXPECT_EQ(maps[pair[0]].prevIndex, pair[1]);
    }
    EXPECT_FALSE(maps[ungrouped].matched);
}

// The draw calls are identical, so both previous transforms are candidates and distance decides:
// from 1 the one at 0 is nearer, from 4 the one at 5. A mirrored candidate is dropped however near
// it is.
TEST_F(GameFrameTest, IdenticalCallsPairTheNearestTransformThatIsNotMirrored) {
    const struct {
        const char* name;
        float4x4 current;
        bool matched;
        uint32_t prevIndex; // the previous transforms at 0 and 5 are 1 and 2
    } cases[] = {
        {"nearest of two", at(1), true, 1},
        {"nearest of two, the other way", at(4), true, 2},
        {"mirrored against both", mirroredAt(1), false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WorkloadBuilder prev(ring[0]);
        prev.camera(View, Perspective);
        const uint32_t p0 = prev.world(at(0));
        const uint32_t p1 = prev.world(at(5));
        // The first and last transform of the call are the same, so each call covers exactly one.
        prev.call(WorkloadBuilder::drawing(uint16_t(p0), uint16_t(p0)));
        prev.call(WorkloadBuilder::drawing(uint16_t(p1), uint16_t(p1)));
        advance({0});
        WorkloadBuilder cur(ring[1]);
        cur.camera(View, Perspective);
        const uint32_t t = cur.world(c.current);
        cur.call(WorkloadBuilder::drawing(uint16_t(t), uint16_t(t)));
        GameFrame& frame = advance({1});
        const auto& entry = mapOf(frame, 1).transformMaps[t];
        EXPECT_EQ(entry.matched, c.matched);
        // For an unmatched entry the previous index has no meaning and is not compared.
        if (c.matched) {
            EXPECT_EQ(entry.prevIndex, c.prevIndex);
        }
    }
    // Here both transforms stand at the same place, so only the mirroring can rule the pair out.
    // The largest float as distance keeps such a pair from winning a search for the nearest.
    const VE64::TransformMatch mirrored =
        VE64::computeTransformMatch(mirroredAt(0), Perspective, at(0), Perspective, nullptr);
    EXPECT_FALSE(mirrored.valid);
    EXPECT_EQ(mirrored.distance, FLT_MAX);
}

// When a scroll goes from 24 back to 0 the plain difference is -24, yet the delta stays 8, so the
// movement does not jump backwards. For the clamped tile a step of 20 after one of 8 is not taken
// either, and the earlier 8 remains.
TEST_F(GameFrameTest, TileDeltasContinueAcrossTheWrapOfAMaskedTile) {
    const struct {
        const char* name;
        int32_t masks;
        int32_t cms;
        std::vector<float> s;
        std::vector<float> deltas; // after each step
    } cases[] = {
        {"wrapping scroll keeps its delta through the wrap", 8, 0, {0, 8, 16, 24, 0}, {8, 8, 8, 8}},
        {"a clamped tile keeps the delta across the wrap", 8, 1, {0, 8, 16, 24, 0}, {8, 8, 8, 8}},
        {"a clamped tile takes no step of 20", 8, 1, {0, 8, 28}, {8, 8}},
        {"no mask keeps delta 0", 0, 0, {0, 8, 16}, {0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both frames are emptied, since a delta kept from the case before would carry over into
        // this one. The turn counter can stay as it is, because either frame may then come first.
        frames[0] = {};
        frames[1] = {};
        for (size_t k = 0; k < c.s.size(); k++) {
            // Two slots are used in turn, so the workload of the previous step is still intact
            // while the current one is matched against it.
            const uint32_t slot = uint32_t(k % 2);
            WorkloadBuilder b(ring[slot]);
            b.camera(View, Perspective);
            const uint32_t t = b.world(at(0));
            interop::RDPTile tile;
            tile.masks = c.masks;
            tile.cms = c.cms;
            tile.uls = c.s[k];
            b.call(WorkloadBuilder::drawing(uint16_t(t), uint16_t(t)), b.tile(tile), 1);
            GameFrame& frame = advance({slot});
            // The first step has nothing before it to compare with. That is also why deltas is
            // read at k - 1 below.
            if (k == 0) {
                continue;
            }
            SCOPED_TRACE("step " + std::to_string(k));
            const auto& entry = mapOf(frame, slot).tileMaps[0];
            EXPECT_TRUE(entry.matched);
            EXPECT_FLOAT_EQ(entry.deltas[0], c.deltas[k - 1]);
            EXPECT_FLOAT_EQ(entry.deltas[1], 0.0f);
            EXPECT_TRUE(tilesChanged);
        }
    }
}

// Reads what the CPU wrote into the upload buffer of the pair, the side that holds the data before
// it is copied on.
template <typename T> std::vector<T> uploaded(const VE64::BufferPair& pair, size_t count) {
    return test_support::mappedElements<T>(pair.uploadBuffer.get(), count);
}

// The first texcoord goes from 8190 to 2 with a wrap at 8192: 2 - 8190 = -8188, and adding 8192
// gives a velocity of 4. The third goes from 20 to 25 without wrapping and gives 5. The first
// vertex moves by 1 along x and the second by 2 along y.
TEST_F(GameFrameTest, MovedVerticesAndTexcoordsGetVelocitiesAcrossTheWrapPoint) {
    const struct {
        const char* name;
        uint8_t vert;
        uint8_t tc;
        bool submitted;
    } cases[] = {
        {"vertex and texcoord velocities", 1, 1, true},
        {"neither asked for", 0, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TransformGroup::Settings settings;
        settings.vert = c.vert;
        settings.tc = c.tc;
        WorkloadBuilder prev(ring[0]);
        prev.camera(View, Perspective);
        const uint32_t p =
            prev.world(at(0), prev.group(TransformGroup::NoGroup, settings), {0, 0, 0, 1, 1, 1}, {8190, 10, 20, 30});
        prev.call(WorkloadBuilder::drawing(uint16_t(p), uint16_t(p)));
        advance({0});
        WorkloadBuilder cur(ring[1]);
        // The wrap size is set on the current workload, whose velocities are being computed.
        cur.w.texcoordWrap = hlslpp::float2(8192.0f, 8192.0f);
        cur.camera(View, Perspective);
        const uint32_t t =
            cur.world(at(0), cur.group(TransformGroup::NoGroup, settings), {1, 0, 0, 1, 3, 1}, {2, 10, 25, 30});
        cur.call(WorkloadBuilder::drawing(uint16_t(t), uint16_t(t)));
        advance({1});
        EXPECT_EQ(uploadsSubmitted, c.submitted);
        const VE64::DrawData& d = ring[1].drawData;
        // When a velocity is not asked for, its list still has the full length and holds zeros, so
        // it keeps matching the vertices one to one.
        const std::vector<float> vel = c.vert ? std::vector<float>{1, 0, 0, 0, 2, 0} : std::vector<float>(6, 0.0f);
        const std::vector<float> tcVel = c.tc ? std::vector<float>{4, 0, 5, 0} : std::vector<float>(4, 0.0f);
        EXPECT_EQ(d.velFloats, vel);
        EXPECT_EQ(d.tcVelFloats, tcVel);
        // Without a submitted upload there is nothing to compare in the buffers, so only the lists
        // are checked.
        if (c.submitted) {
            EXPECT_EQ(uploaded<float>(ring[1].drawBuffers[VE64::DrawDataList::VelFloats], 6), vel);
            EXPECT_EQ(uploaded<float>(ring[1].drawBuffers[VE64::DrawDataList::TcVelFloats], 4), tcVel);
        }
    }
}

TEST_F(GameFrameTest, LookAtsOfIdenticalCallsGetTheirDirectionChange) {
    WorkloadBuilder prev(ring[0]);
    prev.camera(View, Perspective);
    // This extra entry shifts the index of the next one. Pairing look-ats by index would pick it
    // and give a wrong change, so the pair has to come from the identical calls.
    prev.lookAt(float3(9, 9, 9), float3(9, 9, 9));
    const uint32_t p = prev.lookAt(float3(1, 0, 0), float3(0, 1, 0));
    // The first transform, 1, lies after the last, 0, so the call covers no transform and the
    // look-ats are matched without one.
    prev.lookAtCall(WorkloadBuilder::drawing(1, 0), p);
    advance({0});
    EXPECT_FALSE(lookAtsMatched);
    WorkloadBuilder cur(ring[1]);
    cur.camera(View, Perspective);
    const uint32_t c = cur.lookAt(float3(0, 1, 0), float3(0, 1, 0));
    cur.lookAtCall(WorkloadBuilder::drawing(1, 0), c);
    GameFrame& frame = advance({1});
    EXPECT_TRUE(lookAtsMatched);
    const auto& entry = mapOf(frame, 1).lookAtMaps[c];
    EXPECT_TRUE(entry.matched);
    // Current minus previous: (0, 1, 0) - (1, 0, 0) = (-1, 1, 0). The y direction did not change,
    // so its delta is zero.
    EXPECT_EQ(entry.xDelta, float3(-1, 1, 0));
    EXPECT_EQ(entry.yDelta, float3(0, 0, 0));
}

// Without transforms there is no group to take an id from, so the key is the hash of the call with
// 0 in its place. The scene projection and call numbers are stored in the entry and can be read
// back as 3 and 9.
TEST(GameFrameCallHash, ACallWithoutTransformsHashesWithIdHashZeroAndNoFlags) {
    VE64::Workload workload;
    WorkloadBuilder b(workload);
    const uint32_t tileGroup = b.group(5, withOrder(1));
    b.world(at(0), tileGroup);
    VE64::DrawCall call = WorkloadBuilder::drawing(1, 0).callDesc;
    call.colorCombiner = 0x1234;
    uint64_t key = 0;
    VE64::GameCallMap entry;
    GameFrame::callHash(workload, call, 3, 9, key, entry);
    EXPECT_EQ(key, GameFrame::hashFromCall(call, 0));
    EXPECT_EQ(entry.sceneProjectionIndex(), 3u);
    EXPECT_EQ(entry.gameCallIndex(), 9u);
    EXPECT_FALSE(entry.has(VE64::GameCallMap::TransformsMatchable | VE64::GameCallMap::TilesMatchable |
                           VE64::GameCallMap::TilesByTexture));

    // Equal bounds make the call cover one transform, the one placed in the group with id 5. That
    // id now goes into the key, and the transforms become matchable.
    call.minWorldMatrix = call.maxWorldMatrix = 1;
    GameFrame::callHash(workload, call, 3, 9, key, entry);
    EXPECT_EQ(key, GameFrame::hashFromCall(call, 5));
    EXPECT_TRUE(entry.has(VE64::GameCallMap::TransformsMatchable));
    EXPECT_TRUE(entry.has(VE64::GameCallMap::TilesByTexture));
}

} // namespace

} // namespace game_frame_test
