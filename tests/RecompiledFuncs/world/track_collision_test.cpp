// Track collision: candidate gathering (segment search, grid masks, surfaces, batch
// flags, the 10-segment and 500-entry limits), the crossing and push-out phases,
// the collision normal and its lock, heights under a point, and random moves on a
// rolling level against a walk over every triangle.
#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "recomp/memory.h"
#include "recompiled_funcs.h"
#include "test_support/level_model_builder.h"

namespace {

using namespace test_support;
namespace seg = game::records::level_segment;
namespace batch = game::records::triangle_batch;
using namespace game::data;

struct Vec {
    float x, y, z;
};

// A quad p0-p3 as triangles (0, 1, 2) and (0, 2, 3): the normal is (p1 - p0) x (p2 - p0).
LevelBatch quad(std::array<LevelVertex, 4> corners, uint8_t texture = 0) {
    LevelBatch b;
    b.vertices.assign(corners.begin(), corners.end());
    b.triangles = {{{0, 1, 2}}, {{0, 2, 3}}};
    b.texture = texture;
    return b;
}

// A floor 0..100 at y = 0 with surface `surface`.
LevelModelPlan floor_level(int8_t surface = 3, uint32_t flags = 0) {
    LevelModelPlan plan;
    // The surface number belongs to the texture entry, and a batch picks it up through its texture
    // index, here 0. The tests read this number back from the candidate list and from the
    // per-point surface bytes.
    plan.textures = {{1, surface}};
    LevelSegmentPlan s;
    s.batches.push_back(floor_batch(0, 0, 100, 0, 0, flags));
    plan.segments.push_back(s);
    return plan;
}

// Rises toward -z: normal (0, 0.8, 0.6), through the origin.
LevelModelPlan ramp_level(int8_t surface) {
    LevelModelPlan plan;
    plan.textures = {{1, surface}};
    LevelSegmentPlan s;
    // With p1 - p0 = (0, -75, 100) and p2 - p0 = (100, -75, 100) the cross product is (0, 10000,
    // 7500), which has length 12500 and gives the normal (0, 0.8, 0.6).
    s.batches.push_back(quad({{{0, 0, 0}, {0, -75, 100}, {100, -75, 100}, {100, 0, 0}}}));
    plan.segments.push_back(s);
    return plan;
}

// A wall in the plane x = 0 facing +x.
LevelModelPlan wall_level() {
    LevelModelPlan plan;
    plan.textures = {{1, 0}};
    LevelSegmentPlan s;
    s.batches.push_back(quad({{{0, 0, 0}, {0, 100, 0}, {0, 100, 100}, {0, 0, 100}}}));
    plan.segments.push_back(s);
    return plan;
}

// Holds the argument arrays for the collision functions at fixed addresses in emulated memory. A
// test loads a level, fills the arrays with place(), runs collide(), or gather() alone, and reads
// the results back through moved(), entry(), normal() and lock().
class TrackCollisionTest : public TrackTest {
protected:
    // The arrays lie 0x100 bytes apart. A position takes 12 bytes, so at most 21 points fit before
    // the old positions run into the new ones.
    static constexpr uint32_t olds = 0x80300000;
    static constexpr uint32_t news = 0x80300100;
    static constexpr uint32_t radii = 0x80300200;
    static constexpr uint32_t surfaces = 0x80300300;
    static constexpr uint32_t hit_count = 0x80300400;
    static constexpr uint32_t out = 0x80300500;

    // Fills slot i of all four parallel arrays: 12 bytes per position, 4 per radius, 1 per
    // surface. Resolving overwrites the new position and may change the surface byte, so a slot
    // has to be placed again before each run.
    void place(uint32_t i, Vec from, Vec to, float radius, int8_t surface = 0) {
        write(olds + 12 * i, from);
        write(news + 12 * i, to);
        recomp::write_f32(rdram(), radii + 4 * i, radius);
        recomp::write_s8(rdram(), surfaces + i, surface);
    }
    void write(uint32_t at, Vec v) {
        recomp::write_f32(rdram(), at, v.x);
        recomp::write_f32(rdram(), at + 4, v.y);
        recomp::write_f32(rdram(), at + 8, v.z);
    }
    Vec read(uint32_t at) const {
        return {recomp::read_f32(rdram(), at), recomp::read_f32(rdram(), at + 4), recomp::read_f32(rdram(), at + 8)};
    }
    // Reads the same slot that place() filled with the target, so it gives the corrected position
    // only after resolving, and the requested one before that.
    Vec moved(uint32_t i = 0) const { return read(news + 12 * i); }

    // Builds the candidate list from the moves now in the arrays, so place() has to come first.
    // The count includes one marker entry per segment in addition to the triangles. `mode` here
    // filters surfaces and batches and is separate from the collision mode that collide() sets.
    int32_t gather(int32_t points, int32_t mode = 0) {
        call(generate_collision_candidates, points, olds, news, mode);
        return recomp::read_s32(rdram(), collision_candidate_count);
    }
    // Gathers and resolves `points` points in this collision mode; returns the hit bits.
    uint32_t collide(int32_t points, int32_t mode = 0, int32_t gather_mode = 0) {
        call(set_collision_mode, mode);
        gather(points, gather_mode);
        // The count is cleared here because resolve_collisions does not reset it when the list is
        // empty, and a value from an earlier run would otherwise remain.
        recomp::write_s32(rdram(), hit_count, 0);
        // Bit i of the result stands for point i. Only the low byte is kept for the comparison.
        return call<uint32_t>(resolve_collisions, olds, news, radii, surfaces, points, hit_count) & 0xFF;
    }
    // Goes through the list pointer on each call, because collision_candidates holds the address
    // of the list and not the list itself. Entry 0 is the first segment's marker, so that
    // segment's triangles start at entry 1.
    uint32_t entry(int32_t i) const {
        return recomp::read_u32(rdram(),
                                recomp::read_u32(rdram(), collision_candidates) + 4 * static_cast<uint32_t>(i));
    }
    Vec normal() const { return read(collision_normal); }
    int32_t lock() const { return recomp::read_s32(rdram(), collision_normal_lock); }
};

TEST_F(TrackCollisionTest, GridOverlapMasksClampTheRectangleIntoTheBox) {
    const uint32_t box = 0x80300000;
    // Six 16-bit values, the minimum x, y, z followed by the maximum x, y, z, make a box from (0,
    // 0, 0) to (79, 10, 79). Each horizontal axis is cut into eight columns 10 units wide.
    for (const auto& [at, v] : {std::pair{0u, 0}, {2u, 0}, {4u, 0}, {6u, 79}, {8u, 10}, {10u, 79}}) {
        recomp::write_s16(rdram(), box + at, static_cast<int16_t>(v));
    }
    const struct {
        uint32_t box;
        int32_t min_x, min_z, max_x, max_z;
        // The low byte holds the x columns and the high byte the z columns. x 25..34 touches
        // columns 2 and 3 (0x0C) and z 55..64 touches columns 5 and 6 (0x60), giving 0x600C. A
        // coordinate on a border counts for both neighbours, so 10 sets bits 0 and 1. x 500..600
        // is clamped to 79, which is column 7. A null box gives an empty mask.
        uint16_t mask;
    } cases[] = {
        {box, -100, -100, 200, 200, 0xFFFF}, {box, 0, 0, 0, 0, 0x0101},     {box, 10, 10, 10, 10, 0x0303},
        {box, 25, 55, 34, 64, 0x600C},       {box, 500, 5, 600, 5, 0x0180}, {0, 0, 0, 79, 79, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.min_x) + ".." + std::to_string(c.max_x));
        EXPECT_EQ(call<uint32_t>(compute_grid_overlap_mask, c.box, c.min_x, c.min_z, c.max_x, c.max_z), c.mask);
    }
}

TEST_F(TrackCollisionTest, AnEmptyListChangesNothingButClearsTheLock) {
    load(floor_level());
    place(0, {60, 10, 40}, {60, -5, 40}, 2);
    // The count is set by hand and gather() is skipped, so a move that would cross the floor meets
    // an empty list. The lock and hit count start at nonzero values to show which of them is
    // reset.
    recomp::write_s32(rdram(), collision_candidate_count, 0);
    recomp::write_s32(rdram(), collision_normal_lock, 1);
    recomp::write_s32(rdram(), hit_count, 7);
    EXPECT_EQ(call<uint32_t>(resolve_collisions, olds, news, radii, surfaces, 1, hit_count), 0u);
    EXPECT_EQ(moved().y, -5.0f);
    EXPECT_EQ(lock(), 0);
    EXPECT_EQ(recomp::read_s32(rdram(), hit_count), 7);
}

TEST_F(TrackCollisionTest, AFallThroughAFloorRestsAtItsRadius) {
    load(floor_level(3));
    // The floor has surface 3, and the point keeps the larger of its own number and the floor's: 0
    // and -1 become 3, while 5 stays.
    const struct { int8_t before, after; } cases[] = {{0, 3}, {5, 5}, {-1, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.before));
        place(0, {60, 10, 40}, {60, -5, 40}, 2, c.before);
        place(1, {160, 10, 40}, {160, -5, 40}, 2); // beside the floor: falls on
        // Two points are resolved but only bit 0 is set, so the miss of point 1 shows in the bits
        // as well as in its unchanged height.
        EXPECT_EQ(collide(2), 1u);
        EXPECT_EQ(moved(0).x, 60.0f);
        EXPECT_EQ(moved(0).y, 2.0f);
        EXPECT_EQ(moved(0).z, 40.0f);
        EXPECT_EQ(moved(1).y, -5.0f);
        EXPECT_EQ(recomp::read_s8(rdram(), surfaces), c.after);
        EXPECT_EQ(recomp::read_s32(rdram(), hit_count), 1);
        EXPECT_EQ(lock(), 0);
        EXPECT_EQ(normal().y, 1.0f);
    }
}

TEST_F(TrackCollisionTest, ModesAndPushingSurfacesMoveAlongTheNormal) {
    const struct {
        const char* what;
        int8_t surface;
        int32_t mode;
        bool pushed;
    } cases[] = {
        {"mode 0 sets the point onto the face", 0, 0, false},
        {"mode 1 pushes", 0, 1, true},
        {"mode 2 pushes", 0, 2, true},
        {"surface 4 pushes in mode 0", 4, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        load(ramp_level(c.surface));
        // The signed distance to the ramp is 0.8y + 0.6z minus the radius. The move starts at 16 +
        // 24 - 2 = 38 outside and ends at -48 + 24 - 2 = -26.
        place(0, {60, 20, 40}, {60, -60, 40}, 2);
        EXPECT_EQ(collide(1, c.mode), 1u);
        const Vec p = moved();
        EXPECT_EQ(p.x, 60.0f);
        if (c.pushed) {
            // 26 units inside: pushed out along (0, 0.8, 0.6).
            EXPECT_NEAR(p.y, -60.0f + 26.0f * 0.8f, 1e-4);
            EXPECT_NEAR(p.z, 40.0f + 26.0f * 0.6f, 1e-4);
        } else {
            EXPECT_EQ(p.z, 40.0f);
            // Mode 0 keeps x and z and solves 0.8y + 0.6 * 40 = 2 for the height, giving y =
            // -27.5. The pushed cases end at about (60, -39.2, 55.6), which is also 2 units off
            // the plane but further along z.
            EXPECT_FLOAT_EQ(p.y, (2.0f - 0.6f * 40.0f) / 0.8f);
        }
        // A normal with y = 0.8 is not steep enough to set the lock in any of these modes.
        EXPECT_EQ(lock(), 0);
    }
}

TEST_F(TrackCollisionTest, SteepFacesLockTheNormalExceptInMode2) {
    load(wall_level());
    for (const int32_t mode : {0, 1, 2}) {
        SCOPED_TRACE(mode);
        // Spoils the stored x so that the later check for 1 proves this mode wrote the normal, and
        // did not just find the one left by the previous pass.
        recomp::write_f32(rdram(), collision_normal, 9.0f);
        place(0, {10, 50, 30}, {-5, 50, 30}, 2);
        EXPECT_EQ(collide(1, mode), 1u);
        // The wall's normal has no y part, so there is no height to solve for, and mode 0 ends at
        // x = 2 just like the pushing modes.
        EXPECT_FLOAT_EQ(moved().x, 2.0f);
        // The function writes the three components to the given addresses and returns the lock,
        // which is why mode 2 still reports the normal but returns 0.
        EXPECT_EQ(call<int32_t>(get_collision_normal, out, out + 4, out + 8), mode == 2 ? 0 : 1);
        EXPECT_FLOAT_EQ(read(out).x, 1.0f);
        EXPECT_FLOAT_EQ(read(out).y, 0.0f);
    }
}

TEST_F(TrackCollisionTest, ACrossingHitsUpTo4UnitsOutsideAnEdge) {
    load(floor_level());
    const struct {
        float x;
        uint32_t bits;
        float y;
    } cases[] = {{104.0f, 1, 2.0f}, {104.01f, 0, -5.0f}, {-4.0f, 1, 2.0f}, {-4.01f, 0, -5.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.x));
        place(0, {c.x, 10, 50}, {c.x, -5, 50}, 2);
        EXPECT_EQ(collide(1), c.bits);
        EXPECT_EQ(moved().y, c.y);
    }
}

// With the edge planes left out, the stored edge entries (triangle numbers) are read
// as plane indices; one past the segment's planes accepts nothing.
TEST_F(TrackCollisionTest, WithoutEdgePlanesAnEntryPastThePlanesAcceptsNothing) {
    const struct {
        uint16_t entry;
        uint32_t bits;
        float y;
    } cases[] = {{0, 1, 2.0f}, {1, 1, 2.0f}, {2, 0, -5.0f}, {9, 0, -5.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry);
        // Set before load() so that the level is loaded with the switch already on.
        recomp::write_s32(rdram(), edge_planes_off, 1);
        LevelModelPlan plan = floor_level();
        plan.segments[0].facets =
            std::vector<std::array<uint16_t, 4>>{{0, c.entry, c.entry, c.entry}, {1, c.entry, c.entry, c.entry}};
        load(plan);
        place(0, {60, 10, 40}, {60, -5, 40}, 2);
        EXPECT_EQ(collide(1), c.bits);
        EXPECT_EQ(moved().y, c.y);
    }
}

TEST_F(TrackCollisionTest, SurfacesAndBatchFlagsDecideWhatIsGathered) {
    const struct {
        int8_t surface;
        uint32_t flags;
        int32_t mode;
        bool gathered;
    } cases[] = {
        {11, 0, 0, false},   {11, 0, 1, false},     {18, 0, 0, true},     {18, 0, 1, false}, {18, 0, -1, false},
        {18, 0, 2, false},   {17, 0, 1, true},      {17, 0, -1, true},    {17, 0, 2, false}, {4, 0, 2, true},
        {0, 0x100, 0, true}, {0, 0x100, -1, false}, {0, 0x200, 0, false}, {-3, 0, 2, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("surface " + std::to_string(c.surface) + " flags " + std::to_string(c.flags) + " mode " +
                     std::to_string(c.mode));
        load(floor_level(c.surface, c.flags));
        place(0, {60, 10, 40}, {60, -5, 40}, 2);
        const int32_t n = gather(1, c.mode);
        // A gathered floor gives one marker and two triangles. A rejected one still leaves the
        // marker, so a count of 1 means the segment was found and its batch was filtered out.
        ASSERT_EQ(n, c.gathered ? 3 : 1);
        // A marker is the segment's address with the top bit cleared. Triangle entries are full
        // facet addresses with that bit set, which is how the two kinds can be told apart in one
        // list.
        EXPECT_EQ(entry(0), segment(0) & 0x7FFFFFFF);
        if (c.gathered) {
            const uint32_t list_surfaces = recomp::read_u32(rdram(), collision_candidate_surfaces);
            // The surface list runs parallel to the candidate list with one byte per entry, so
            // index 1 is the first triangle in both.
            EXPECT_EQ(recomp::read_s8(rdram(), list_surfaces + 1), c.surface);
            EXPECT_EQ(entry(1), recomp::read_u32(rdram(), segment(0) + seg::facets));
        }
    }
}

TEST_F(TrackCollisionTest, TheGridMasksKeepFarTrianglesOut) {
    LevelModelPlan plan = floor_level();
    // Both floors sit in one segment, so finding the segment cannot separate them. Without the
    // masks, each of the two moves would gather 5 entries and not 3.
    plan.segments[0].batches.push_back(floor_batch(300, 300, 50, 0, 0));
    load(plan);
    place(0, {60, 10, 40}, {60, -5, 40}, 2);
    EXPECT_EQ(gather(1), 3);
    place(0, {320, 10, 320}, {320, -5, 320}, 2);
    ASSERT_EQ(gather(1), 3);
    // The first floor owns triangles 0 and 1, so the far floor starts at triangle 2. A facet is
    // four 16-bit values, hence 8 bytes each.
    EXPECT_EQ(entry(1), recomp::read_u32(rdram(), segment(0) + seg::facets) + 2 * 8);
}

TEST_F(TrackCollisionTest, AtMostTenSegmentsAreSearched) {
    LevelModelPlan plan;
    plan.textures = {{1, 0}};
    for (int i = 0; i < 11; ++i) {
        LevelSegmentPlan s;
        // Eleven segments cover the same ground at heights 0 to 10, so the move passes over or
        // through all of them.
        s.batches.push_back(floor_batch(0, 0, 100, static_cast<int16_t>(i), 0));
        plan.segments.push_back(s);
    }
    load(plan);
    place(0, {60, 10, 40}, {60, -5, 40}, 2);
    // Ten segments at one marker and two triangles each make 30 entries; an eleventh would make
    // 33. The markers checked below also show that segments 0 to 9 are kept, in order.
    ASSERT_EQ(gather(1), 30);
    for (int32_t k = 0; k < 10; ++k) {
        EXPECT_EQ(entry(3 * k), segment(k) & 0x7FFFFFFF) << "marker " << k;
    }
}

TEST_F(TrackCollisionTest, TheListStopsAt500Entries) {
    LevelModelPlan plan;
    plan.textures = {{1, 7}};
    LevelSegmentPlan s;
    // 32 batches of 16 triangles make 512, and with the marker 513 entries would be needed, which
    // is over the limit. The triangles are all identical, so the grid masks cannot thin them out.
    for (int b = 0; b < 32; ++b) {
        LevelBatch bt;
        bt.texture = 0;
        bt.vertices = {{0, 0, 0}, {0, 0, 100}, {100, 0, 0}};
        bt.triangles.assign(16, LevelTriangle{{0, 1, 2}});
        s.batches.push_back(bt);
    }
    plan.segments.push_back(s);
    load(plan);
    place(0, {20, 10, 20}, {20, -5, 20}, 2);
    ASSERT_EQ(gather(1), 500);
    const uint32_t facets = recomp::read_u32(rdram(), segment(0) + seg::facets);
    // Entry 0 is the marker, so entry 499 is triangle 498. The last slot being filled, with its
    // surface, shows that both lists run right up to the limit.
    EXPECT_EQ(entry(499), facets + 498 * 8);
    const uint32_t list_surfaces = recomp::read_u32(rdram(), collision_candidate_surfaces);
    EXPECT_EQ(recomp::read_s8(rdram(), list_surfaces + 499), 7);
}

TEST_F(TrackCollisionTest, ElevenCorrectionsPutThePointBack) {
    load(floor_level());
    const struct {
        const char* what;
        CollisionThresholds limits;
        uint32_t bits;
    } cases[] = {
        {"crossing", {1e9f, -1e9f, 0.5f, 0.3f, -1e9f}, 1},
        {"push-out", {0.0f, -1.0f, 0.5f, 0.3f, 1e9f}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        write_collision_thresholds(rdram(), c.limits);
        place(0, {60, 5, 40}, {60, 3, 40}, 2);
        EXPECT_EQ(collide(1, 1), c.bits);
        EXPECT_EQ(moved().y, 5.0f);
        // However many corrections were made, the crossing case counts as one hit, and the
        // push-out case counts as none.
        EXPECT_EQ(recomp::read_s32(rdram(), hit_count), static_cast<int32_t>(c.bits));
    }
}

TEST_F(TrackCollisionTest, APointInsideTheSkinIsPushedOut) {
    load(floor_level());
    place(0, {60, 0.5f, 40}, {60, 1, 40}, 2); // 1 unit inside, from 1.5 inside: no crossing
    // The push-out phase moves the point but sets no hit bit, so a caller cannot tell from the
    // bits alone that a position changed.
    EXPECT_EQ(collide(1), 0u);
    EXPECT_EQ(moved().y, 2.0f);
    place(0, {60, -3, 40}, {60, -3.5f, 40}, 2); // 5.5 inside: deeper than radius + 3
    collide(1);
    EXPECT_EQ(moved().y, -3.5f);
}

TEST_F(TrackCollisionTest, HeightsListEveryFaceUnderThePointLowestFirst) {
    LevelModelPlan plan;
    LevelSegmentPlan s;
    s.box = LevelSegmentBox{0, -10, 0, 79, 60, 79};
    // The higher floor is added first, so the expected order 0, 50 can only come from sorting by
    // height.
    s.batches.push_back(floor_batch(0, 0, 79, 50));
    s.batches.push_back(floor_batch(0, 0, 79, 0));
    plan.segments.push_back(s);
    load(plan);
    const struct {
        const char* what;
        int32_t segment;
        float x, z;
        std::vector<float> heights;
    } cases[] = {
        {"stacked faces", 0, 60, 40, {0, 50}}, {"on the shared diagonal, counted once per face", 0, 30, 30, {0, 50}},
        {"outside the faces", 0, 100, 40, {}}, {"segment = count", 1, 60, 40, {}},
        {"segment -1", -1, 60, 40, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const int32_t n = call<int32_t>(collision_get_y, c.segment, c.x, c.z, out);
        std::vector<float> got;
        for (int32_t i = 0; i < n; ++i) {
            got.push_back(recomp::read_f32(rdram(), out + 4 * static_cast<uint32_t>(i)));
        }
        EXPECT_EQ(got, c.heights);
    }
}

// The callers give room for the segment's triangle count; the batches' ranges are
// data that may claim more: at most that many heights are written, the lowest.
TEST_F(TrackCollisionTest, HeightsStayWithinTheSegmentsTriangleCount) {
    LevelModelPlan plan;
    LevelSegmentPlan s;
    s.box = LevelSegmentBox{0, -10, 0, 79, 60, 79};
    // The floors are deliberately out of order. With room for two heights, the answer 0, 20 shows
    // that a lower height found later displaces the 50 found first.
    for (const int16_t y : {50, 0, 20}) {
        s.batches.push_back(floor_batch(0, 0, 79, y));
    }
    plan.segments.push_back(s);
    load(plan);
    ASSERT_EQ(recomp::read_s16(rdram(), segment(0) + seg::triangle_count), 6);
    const struct {
        int16_t triangle_count;
        std::vector<float> heights;
    } cases[] = {
        {6, {0, 20, 50}}, {3, {0, 20, 50}}, {2, {0, 20}}, {1, {0}}, {0, {}}, {-1, {}}, {-32768, {}},
    };
    constexpr float untouched = -12345.0f;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.triangle_count);
        // Only the segment's count is changed; the batches still describe all six triangles. Zero
        // and negative counts leave room for nothing.
        recomp::write_s16(rdram(), segment(0) + seg::triangle_count, c.triangle_count);
        for (uint32_t i = 0; i < 4; ++i) {
            // Marks the output slots so that the loop below can detect a write beyond the returned
            // number of heights.
            recomp::write_f32(rdram(), out + 4 * i, untouched);
        }
        const int32_t n = call<int32_t>(collision_get_y, 0, 60.0f, 40.0f, out);
        ASSERT_EQ(n, static_cast<int32_t>(c.heights.size()));
        for (uint32_t i = 0; i < 4; ++i) {
            EXPECT_EQ(recomp::read_f32(rdram(), out + 4 * i), i < c.heights.size() ? c.heights[i] : untouched) << i;
        }
    }
}

TEST_F(TrackCollisionTest, APointOnAColumnBorderNeedsBothColumnBits) {
    LevelModelPlan plan;
    LevelSegmentPlan s;
    s.box = LevelSegmentBox{0, -10, 0, 79, 10, 79}; // columns 10 wide
    s.batches.push_back(floor_batch(0, 0, 79, 0));
    plan.segments.push_back(s);
    load(plan);
    const uint32_t masks = recomp::read_u32(rdram(), segment(0) + seg::grid_masks);
    // x = 10 is on the border of columns 0 and 1; z = 5 in column 0; triangle 0 holds it.
    const struct {
        uint16_t mask;
        int32_t heights;
    } cases[] = {{0x0103, 1}, {0x0102, 0}, {0x0101, 0}, {0xFFFF, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mask);
        // The first mask belongs to triangle 0. It is overwritten in place, so the level need not
        // be loaded again for each case.
        recomp::write_u16(rdram(), masks, c.mask);
        EXPECT_EQ(call<int32_t>(collision_get_y, 0, 10.0f, 5.0f, out), c.heights);
    }
}

// Random moves of four spheres on a rolling level of 64 segments: gathering near the
// paths and resolving gives exactly what resolving against every triangle gives.
TEST_F(TrackCollisionTest, RandomMovesMatchAWalkOverEveryTriangle) {
    constexpr int side = 8, cells = 6;
    load(terrain_level(11, side, cells));
    // The game's own list addresses are kept, because each trial redirects both pointers to larger
    // buffers and has to restore them before the next gather.
    const uint32_t list = recomp::read_u32(rdram(), collision_candidates);
    const uint32_t list_surfaces = recomp::read_u32(rdram(), collision_candidate_surfaces);
    constexpr uint32_t all = 0x80600000, all_surfaces = 0x80610000;
    // A fixed seed gives the same moves on each run, so a failing trial number can be reproduced.
    std::mt19937 rng(5);
    int32_t hits = 0;
    for (int trial = 0; trial < 300; ++trial) {
        SCOPED_TRACE(trial);
        write_random_sphere_moves(rdram(), rng, side, cells, olds, news, radii);
        const int32_t mode = static_cast<int32_t>(rng() % 3);
        // Gives -1 to 2. The cast comes before the subtraction because the generator's result is
        // unsigned and 0 - 1 would wrap.
        const int32_t gather_mode = static_cast<int32_t>(rng() % 4) - 1;
        std::array<Vec, 4> start{};
        for (uint32_t i = 0; i < 4; ++i) {
            // Saves the targets before resolving overwrites them, so that the second run starts
            // from identical input.
            start[i] = moved(i);
            recomp::write_s8(rdram(), surfaces + i, 0);
        }
        const uint32_t bits = collide(4, mode, gather_mode);
        // A full list may have dropped triangles, and then the two runs would not be comparable.
        ASSERT_LT(recomp::read_s32(rdram(), collision_candidate_count), collision_candidate_capacity);
        const int32_t count = recomp::read_s32(rdram(), hit_count);
        hits += count;
        std::array<Vec, 4> near_result{};
        std::array<int8_t, 4> near_surfaces{};
        for (uint32_t i = 0; i < 4; ++i) {
            near_result[i] = moved(i);
            near_surfaces[i] = recomp::read_s8(rdram(), surfaces + i);
            write(news + 12 * i, start[i]);
            recomp::write_s8(rdram(), surfaces + i, 0);
        }
        const Vec near_normal = normal();
        const int32_t near_lock = lock();

        // The second run calls resolve_collisions directly, since collide() would gather again and
        // replace the exhaustive list. The collision mode set by collide() stays in force.
        recomp::write_u32(rdram(), collision_candidates, all);
        recomp::write_u32(rdram(), collision_candidate_surfaces, all_surfaces);
        recomp::write_s32(rdram(), collision_candidate_count,
                          brute_force_candidates(rdram(), all, all_surfaces, gather_mode));
        recomp::write_s32(rdram(), hit_count, 0);
        EXPECT_EQ(call<uint32_t>(resolve_collisions, olds, news, radii, surfaces, 4, hit_count) & 0xFF, bits);
        recomp::write_u32(rdram(), collision_candidates, list);
        recomp::write_u32(rdram(), collision_candidate_surfaces, list_surfaces);
        EXPECT_EQ(recomp::read_s32(rdram(), hit_count), count);
        for (uint32_t i = 0; i < 4; ++i) {
            // Exact comparison is intended: the same corrections applied in the same order give
            // the same floats, so even a rounding difference points to a different path.
            EXPECT_EQ(moved(i).x, near_result[i].x) << "sphere " << i;
            EXPECT_EQ(moved(i).y, near_result[i].y) << "sphere " << i;
            EXPECT_EQ(moved(i).z, near_result[i].z) << "sphere " << i;
            EXPECT_EQ(recomp::read_s8(rdram(), surfaces + i), near_surfaces[i]) << "sphere " << i;
        }
        // The normal and lock are compared only for trials in which some sphere registered a hit.
        if (bits != 0) {
            EXPECT_EQ(normal().x, near_normal.x);
            EXPECT_EQ(normal().y, near_normal.y);
            EXPECT_EQ(normal().z, near_normal.z);
            EXPECT_EQ(lock(), near_lock);
        }
    }
    // Guards against a run that agrees only because nothing touched the ground: 300 trials of four
    // spheres make 1200 moves.
    EXPECT_GT(hits, 300); // most spheres meet the ground
}

} // namespace
