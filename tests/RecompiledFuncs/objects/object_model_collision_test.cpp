// Racer spheres against the collision meshes of solid objects: candidates and the
// nearest-racer byte, lifts onto floors, slides off walls, the give-up after ten
// pushes, carrying by a moving object, the hit count and the contact records.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "object_motion_fixture.h"

namespace {

using namespace test_support;
using namespace motion_test;
namespace contact = game::records::contact_record;

// The sphere arrays lie close together: previous has 64 bytes before wanted begins, enough for
// five spheres of 12 bytes.
constexpr uint32_t previous = 0x807C0000;
constexpr uint32_t wanted = 0x807C0040;
constexpr uint32_t radii = 0x807C0080;
constexpr uint32_t surfaces = 0x807C00A0;
constexpr uint32_t hits = 0x807C00B0;

// Solid objects with a floor face at object-space y = 0 (plane b = 1, over the
// triangle x <= 100, z <= 100, x + z >= -200) and a wall face at x = 50 facing -x.
class ModelCollisionTest : public MotionTest {
protected:
    // A point is over a face when it is not on the positive side of its three edge planes: e0 is x
    // - 100, e2 is -x - z - 200. The wall's plane is 50 - x, positive on the side it faces, and
    // its edges span y from -100 to 100 and z from -100 up.
    uint32_t solid(float x, float y, float z, float radius = 200.0f) {
        CollisionMeshBuilder mesh;
        const uint16_t floor = mesh.plane(0, 1, 0, 0);
        const uint16_t wall = mesh.plane(-1, 0, 0, 50);
        const uint16_t e0 = mesh.plane(1, 0, 0, -100), e1 = mesh.plane(0, 0, 1, -100), e2 = mesh.plane(-1, 0, -1, -200);
        const uint16_t w0 = mesh.plane(0, 1, 0, -100), w1 = mesh.plane(0, -1, 0, -100), w2 = mesh.plane(0, 0, -1, -100);
        mesh.face(floor, e0, e1, e2).face(wall, w0, w1, w2);
        return add_solid(x, y, z, mesh, radius);
    }
    // The surface byte starts at 9 so that a test can tell a sphere that was hit, which gets 0
    // here, from one left alone.
    void sphere(uint32_t i, std::array<float, 3> from, std::array<float, 3> to, float radius) {
        for (uint32_t k = 0; k < 3; ++k) {
            set_f32(previous + 12 * i + 4 * k, from[k]);
            set_f32(wanted + 12 * i + 4 * k, to[k]);
        }
        set_f32(radii + 4 * i, radius);
        recomp::write_u8(rdram(), surfaces + i, 9);
    }
    std::array<float, 3> wanted_of(uint32_t i) const {
        return {f32(wanted + 12 * i), f32(wanted + 12 * i + 4), f32(wanted + 12 * i + 8)};
    }
    // Returns a mask with bit i set for sphere i; the adjusted positions and the hit count come
    // back through memory.
    uint32_t collide(uint32_t racer_object, int32_t n) {
        return call<uint32_t>(collision_objectmodel, racer_object, n, hits, previous, wanted, radii, surfaces);
    }
    // A record is in use while its first word is nonzero.
    uint32_t records_in_use() const {
        uint32_t n = 0;
        for (uint32_t i = 0; i < game::data::contact_record_count; ++i) {
            n += s32(u32(game::data::model_collision_records) + contact::size * i) != 0 ? 1 : 0;
        }
        return n;
    }
};

// With radius 2 the sphere comes to rest 2 in front of the face: y = 2 above the floor, x = 50 - 2
// = 48 at the wall. Starting at y = 1 its lowest point is already at -1, so it counts as behind
// the floor and passes. x = 150 lies beyond the edge at 100.
TEST_F(ModelCollisionTest, FacesLiftSlideOrGiveUp) {
    struct Case {
        std::string name;
        std::array<float, 3> from, to;
        double crossed;
        std::array<float, 3> expected;
        uint32_t mask;
    };
    const std::vector<Case> cases = {
        {"a floor lifts the sphere to rest and keeps x and z", {10, 5, 10}, {12, -3, 14}, 0.0, {12, 2, 14}, 1},
        {"a wall moves it back along its normal", {40, 20, 0}, {55, 20, 0}, 0.0, {48, 20, 0}, 1},
        {"from behind the floor nothing pushes", {10, 1, 10}, {12, -3, 14}, 0.0, {12, -3, 14}, 0},
        {"away from the face nothing pushes", {10, 5, 10}, {12, 4, 14}, 0.0, {12, 4, 14}, 0},
        {"past the face's edge nothing pushes", {150, 5, 10}, {150, -3, 10}, 0.0, {150, -3, 10}, 0},
        {"pushed more than ten times it stays where it was", {10, 5, 10}, {12, -3, 14}, 0.5, {10, 5, 10}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start_with({ObjectHeaderBuilder()});
        // The last case takes the path of the first; raising mesh_crossed from 0 to 0.5 is what
        // keeps the pushes coming until the limit sends the sphere back to its start.
        set_f64(game::data::mesh_crossed, c.crossed);
        solid(0, 0, 0);
        const uint32_t racer_object = add_racer(0, 0, 0, racer_data(0));
        sphere(0, c.from, c.to, 2.0f);
        EXPECT_EQ(collide(racer_object, 1), c.mask);
        const auto got = wanted_of(0);
        for (uint32_t k = 0; k < 3; ++k) {
            EXPECT_NEAR(got[k], c.expected[k], 1e-2) << k; // the table cosine of 0 is just below 1
        }
        EXPECT_EQ(s32(hits), static_cast<int32_t>(c.mask));
        EXPECT_EQ(u8(surfaces), c.mask != 0 ? 0u : 9u);
    }
}

// The sphere starts at 3, above the floor's old height of 0 but below its new one of 10, and ends
// at 10 + 2 = 12. The transform has to be refreshed after the position changes, or the mesh would
// still lie at 0.
TEST_F(ModelCollisionTest, AMovingObjectCarriesARestingSphere) {
    const uint32_t o = solid(0, 0, 0);
    set_f32(o + ob::y_position, 10.0f);
    call(obj_collision_transform, o);
    const uint32_t racer_object = add_racer(0, 0, 0, racer_data(0));
    sphere(0, {10, 3, 10}, {10, 1, 10}, 2.0f);
    EXPECT_EQ(collide(racer_object, 1), 1u);
    EXPECT_NEAR(wanted_of(0)[1], 12.0f, 1e-2);
    EXPECT_EQ(u32(u32(o + ob::collision) + game::records::object_collision::pushed_racer), racer_object);
}

// The radius of 50 times the scale of 2 plus 25 gives 125, so 124 is in and 126 out. The sphere
// touches nothing, yet a candidate gets a record; nearest racer and distance are noted for both.
TEST_F(ModelCollisionTest, CandidatesNeedToBeWithin25OfTheScaledRadius) {
    for (const auto& [distance, candidate] : std::vector<std::pair<float, bool>>{{124, true}, {126, false}}) {
        SCOPED_TRACE(distance);
        start_with({ObjectHeaderBuilder()});
        const uint32_t o = solid(distance, 0, 0, 50.0f);
        set_f32(o + ob::scale, 2.0f);
        const uint32_t racer_object = add_racer(0, 0, 0, racer_data(0));
        sphere(0, {0, 5, 0}, {0, 4, 0}, 1.0f);
        collide(racer_object, 1);
        EXPECT_EQ(records_in_use(), candidate ? 1u : 0u);
        EXPECT_EQ(u8(interaction(o) + ia::distance), static_cast<uint32_t>(distance));
        EXPECT_EQ(u32(interaction(o) + ia::nearest), racer_object);
    }
}

// Two identical solids lie in the same place, yet spheres 0 and 2 count once each; sphere 1 stays
// above the floor and its mask bit stays clear.
TEST_F(ModelCollisionTest, TheHitCountCountsTheFirstFourSpheresOnce) {
    solid(0, 0, 0);
    solid(0, 0, 0);
    const uint32_t racer_object = add_racer(0, 0, 0, racer_data(0));
    sphere(0, {10, 5, 10}, {10, -3, 10}, 2.0f);
    sphere(1, {20, 5, 10}, {20, 4, 10}, 2.0f);
    sphere(2, {30, 5, 10}, {30, -3, 10}, 2.0f);
    EXPECT_EQ(collide(racer_object, 3), 0b101u);
    EXPECT_EQ(s32(hits), 2);
}

// func_800179D0 ages the records: a collision sets two frames, so one call leaves the record
// findable and two free it. A start at y = -10 is behind the floor, so the second hit can only
// come from the stored y of 2.
TEST_F(ModelCollisionTest, AContactRecordCarriesTheSpheresIntoTheNextFrameOnly) {
    const uint32_t o = solid(0, 0, 0);
    const uint32_t racer_object = add_racer(0, 0, 0, racer_data(0));
    sphere(0, {10, 5, 10}, {10, -3, 10}, 2.0f);
    collide(racer_object, 1);
    const uint32_t record = u32(game::data::model_collision_records);
    EXPECT_EQ(s32(record + contact::frames_left), 2);
    EXPECT_EQ(u32(record + contact::racer), racer_object);
    EXPECT_EQ(u32(record + contact::solid), o);
    EXPECT_NEAR(f32(record + contact::spheres + 4), 2.0f, 1e-2);

    // Next frame: the stored position above the floor is where the sphere starts,
    // whatever the previous position passed says.
    call(func_800179D0);
    sphere(0, {10, -10, 10}, {10, -3, 10}, 2.0f);
    EXPECT_EQ(collide(racer_object, 1), 1u);
    EXPECT_EQ(records_in_use(), 1u);

    // Two frames without a collision: the record is gone.
    call(func_800179D0);
    call(func_800179D0);
    EXPECT_EQ(call<uint32_t>(func_8001790C, racer_object, o), 0u);
    sphere(0, {10, -10, 10}, {10, -3, 10}, 2.0f);
    EXPECT_EQ(collide(racer_object, 1), 0u);
}

TEST_F(ModelCollisionTest, NoRecordIsWrittenWhileLockedOrWhenAllAreInUse) {
    solid(0, 0, 0);
    const uint32_t racer_object = add_racer(0, 0, 0, racer_data(0));
    recomp::write_u8(rdram(), game::data::contact_record_lock, 1);
    sphere(0, {10, 5, 10}, {10, -3, 10}, 2.0f);
    EXPECT_EQ(collide(racer_object, 1), 1u);
    EXPECT_EQ(records_in_use(), 0u);

    recomp::write_u8(rdram(), game::data::contact_record_lock, 0);
    // Fills every record with made-up owners, so that the next request returns null.
    for (uint32_t i = 0; i < game::data::contact_record_count; ++i) {
        EXPECT_NE(call<uint32_t>(func_80017978, 0x80000010u, 0x80000020u), 0u);
    }
    EXPECT_EQ(call<uint32_t>(func_80017978, racer_object, 0x80000020u), 0u);
    sphere(0, {10, 5, 10}, {10, -3, 10}, 2.0f);
    // The sphere is still pushed when no record is free, and no owner is replaced.
    EXPECT_EQ(collide(racer_object, 1), 1u);
    for (uint32_t i = 0; i < game::data::contact_record_count; ++i) {
        EXPECT_EQ(u32(u32(game::data::model_collision_records) + contact::size * i + contact::racer), 0x80000010u);
    }
}

TEST_F(ModelCollisionTest, OfTwelveCandidatesTheTenNearestAreTested) {
    std::vector<uint32_t> solids;
    // Added farthest first and inserted at the front, so solids[i] lies at x = i and the order of
    // the records can come from distance alone, not from the order of adding.
    for (int i = 11; i >= 0; --i) {
        solids.insert(solids.begin(), solid(static_cast<float>(i), 0, 0));
    }
    const uint32_t racer_object = add_racer(0, 0, 0, racer_data(0));
    sphere(0, {20, 5, 10}, {20, 4, 10}, 1.0f);
    collide(racer_object, 1);
    ASSERT_EQ(records_in_use(), 10u);
    for (uint32_t i = 0; i < 10; ++i) {
        EXPECT_EQ(u32(u32(game::data::model_collision_records) + contact::size * i + contact::solid), solids[i]) << i;
    }
}

} // namespace
