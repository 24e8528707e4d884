// The boss ship's guns: a volley every 20 ticks while the path arms them, which gun
// points fire, and where the bolts start and fly.
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "item_bench.h"
#include "test_support/rom_data.h"

namespace {

using namespace item_bench;
namespace bs = game::records::boss_ship;
namespace lb = game::records::laser_bolt;
namespace att = game::records::attachment_record;
namespace om = game::records::object_model;
namespace tf = game::records::obj_transform;

// Steps a boss ship whose gun list, model points and vertices are written by hand at fixed offsets
// from the ship. Each armed gun names a model point, the point names a vertex, and the bolt starts
// at that vertex turned and moved with the ship. emitter_mask arms the guns and refire_timer
// spaces the volleys. All spawns return the same `bolt`, so its fields show what was last written
// to it, while `spawned` keeps every request.
constexpr uint32_t boss_bolt_type = 198;

class BossShipTest : public ItemBench {
protected:
    BossShipTest() : ItemBench({ObjectHeaderBuilder().behaviour(84)}) {
        // Guns: point 0, not a gun, a point the model lacks, a point whose vertex the
        // model lacks, point 1.
        const uint32_t guns = ship + 0x200, gun_points = ship + 0x240;
        recomp::write_u32(rdram(), ship + ob::attachments, guns);
        recomp::write_s32(rdram(), guns + att::count, 5);
        recomp::write_u32(rdram(), guns + att::attach_points, gun_points);
        // Only the first and the last entry lead to a usable vertex, so a full volley is two shots
        // in all the tests. The bad entries between them show that a gun that is skipped does not
        // end the volley.
        int8_t point_numbers[] = {0, -1, 3, 2, 1};
        for (uint32_t i = 0; i < 5; ++i) {
            recomp::write_s8(rdram(), gun_points + i, point_numbers[i]);
        }
        const uint32_t indices = ship + 0x290;
        recomp::write_s16(rdram(), model() + om::attach_point_count, 3);
        recomp::write_u32(rdram(), model() + om::attach_points, indices);
        recomp::write_s16(rdram(), model() + om::vertex_count, 2);
        // Point 2 names vertex 9 although the model has only two, so that gun must be passed over.
        int16_t vertex_of_point[] = {0, 1, 9};
        for (uint32_t i = 0; i < 3; ++i) {
            recomp::write_s16(rdram(), indices + 2 * i, vertex_of_point[i]);
        }
        const uint32_t vertices = ship + 0x260;
        recomp::write_u32(rdram(), ship + ob::vertex_buffer, vertices);
        // Each vertex takes five 16-bit values, of which the first three are its position: (5, 0,
        // 0) and (-5, 10, 2).
        int16_t coordinates[] = {5, 0, 0, 0, 0, -5, 10, 2, 0, 0};
        for (uint32_t i = 0; i < 10; ++i) {
            recomp::write_s16(rdram(), vertices + 2 * i, coordinates[i]);
        }
        recomp::write_u32(rdram(), ship + bs::emitter_mask, 1);
        spawn_results[boss_bolt_type] = bolt;
    }
    // Goes from the ship's model list to its first instance, and from there to the model that the
    // instance points to.
    uint32_t model() const { return u32(u32(u32(ship + ob::models))); }
    // Counts requests and not bolts, so spawns that fail are included.
    size_t shots() const { return spawned.size(); }

    // Both objects are made after the bench's constructor and before the body of this class's own,
    // which already writes through them.
    uint32_t ship = add_object(100, 50, 0, {}, 84);
    uint32_t bolt = add_object(0, 0, 0);
};

TEST_F(BossShipTest, EachArmedGunFiresFromItsPointAtTheModelsVertex) {
    // A nonzero value first, so the 0 expected below must have been written by the ship.
    recomp::write_u32(rdram(), bolt + ob::spawn_entry, 0x80400000);
    frames(ship, 1, 1);
    ASSERT_EQ(shots(), 2u);
    EXPECT_EQ((std::vector<int16_t>{spawned[0].x, spawned[0].y, spawned[0].z}), (std::vector<int16_t>{105, 50, 0}));
    // The ship stands at (100, 50, 0), so vertex 1 gives 100 - 5, 50 + 10 and 0 + 2.
    EXPECT_EQ((std::vector<int16_t>{spawned[1].x, spawned[1].y, spawned[1].z}), (std::vector<int16_t>{95, 60, 2}));
    EXPECT_EQ(spawned[0].type, boss_bolt_type);
    EXPECT_EQ(point_sounds(), (std::vector<uint32_t>{307, 307}));
    const auto sound = log_.named("audspat_play_sound_at_position")[0];
    // The sound is placed at the ship's own position and not at the gun's, and the last argument
    // of 0 passes no place for a handle.
    EXPECT_EQ(sound.args, (std::vector<uint32_t>{307, bits(100.0f), bits(50.0f), bits(0.0f), 4, 0}));
    EXPECT_EQ(u32(bolt + ob::spawn_entry), 0u);
    EXPECT_EQ(s32(bolt + lb::lifetime), 60);
    EXPECT_EQ(u32(bolt + lb::gun), 0u);
    EXPECT_EQ(s32(ship + bs::refire_timer), 20);
}

TEST_F(BossShipTest, VolleysLeaveEveryTwentyTicksWhileArmed) {
    frames(ship, 41, 1);
    EXPECT_EQ(shots(), 6u); // ticks 1, 21 and 41
    recomp::write_u32(rdram(), ship + bs::emitter_mask, 0);
    // The timer stood at 20 after the volley on tick 41, so 30 ticks are enough to run it out. The
    // ship then fires on the first frame after it is armed again.
    frames(ship, 30, 1);
    EXPECT_EQ(shots(), 6u);
    EXPECT_EQ(s32(ship + bs::refire_timer), 0); // runs out all the same
    recomp::write_u32(rdram(), ship + bs::emitter_mask, 1);
    frames(ship, 1, 1);
    EXPECT_EQ(shots(), 8u);
}

TEST_F(BossShipTest, NothingFiresWithoutGunsModelVerticesOrAShip) {
    struct Case {
        const char* name;
        uint32_t field;
        int32_t timer_after; // from 3, three frames at rate 2: 1, -1, then 0
    };
    const Case cases[] = {
        {"no model instance", ship + 0x80, 3}, // the timer stands still too
        {"no gun record", ship + ob::attachments, 0},
        {"no vertex data", ship + ob::vertex_buffer, 20}, // a volley of nothing
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases share one ship, so the cleared pointer is kept here and put back at the end of
        // the pass.
        const uint32_t saved = u32(c.field);
        recomp::write_u32(rdram(), c.field, 0);
        recomp::write_s32(rdram(), ship + bs::refire_timer, 3);
        frames(ship, 3, 2);
        EXPECT_EQ(shots(), 0u);
        EXPECT_EQ(s32(ship + bs::refire_timer), c.timer_after);
        recomp::write_u32(rdram(), c.field, saved);
    }
}

TEST_F(BossShipTest, AFailedSpawnPlaysNoShot) {
    spawn_results.clear();
    frames(ship, 1, 1);
    // Both guns still ask for a bolt, but without one neither plays its sound.
    EXPECT_EQ(shots(), 2u);
    EXPECT_TRUE(point_sounds().empty());
}

TEST_F(BossShipTest, BoltsFlyAlongTheShipsTurnedMinusZWithoutItsRoll) {
    recomp::write_s16(rdram(), ship + tf::y_rotation, 0x4000);
    recomp::write_s16(rdram(), ship + tf::x_rotation, 0x1000);
    // A roll is set on purpose, to show below that it has no effect on the flight.
    recomp::write_s16(rdram(), ship + tf::z_rotation, 0x2000);
    frames(ship, 1, 1);
    // The bolt faces the other way from the ship: 0x4000 plus a half turn of 0x8000 is 0xC000, and
    // the pitch changes sign to match.
    EXPECT_EQ(u16(bolt + tf::y_rotation), 0xC000u);
    EXPECT_EQ(s16(bolt + tf::x_rotation), -0x1000);

    // The same turn without the roll, through the game's own matrix code.
    const uint32_t transform = 0x80500000, matrix = 0x80500040, out = 0x80500080;
    RomData(rdram()).bytes(transform, Bytes(tf::size, 0));
    recomp::write_s16(rdram(), transform + tf::y_rotation, 0x4000);
    recomp::write_s16(rdram(), transform + tf::x_rotation, 0x1000);
    // The block was cleared, and a scale of 0 would shrink the turned vector to nothing.
    recomp::write_f32(rdram(), transform + tf::scale, 1.0f);
    call(mtxf_from_transform, matrix, transform);
    // A point 30 along minus z, once turned, is the expected velocity, so the bolt's speed is 30.
    call(mtxf_transform_point, matrix, 0.0f, 0.0f, -30.0f, out, out + 4, out + 8);
    EXPECT_EQ(f32(bolt + ob::x_velocity), f32(out));
    EXPECT_EQ(f32(bolt + ob::y_velocity), f32(out + 4));
    EXPECT_EQ(f32(bolt + ob::z_velocity), f32(out + 8));
    // Makes sure that the pitch took part; with a flat turn the comparison of y would hold
    // trivially at 0.
    EXPECT_NE(f32(out + 4), 0.0f);
}

} // namespace
