// Laser guns and bolts: the gun's set-up and signed interval, when it fires and where
// its bolts fly (along its heading or turned toward a racer), and how a bolt ends: at a
// wall, at the end of its lifetime or on a racer, which silences its gun.
#include <cmath>
#include <cstdint>

#include <gtest/gtest.h>

#include "item_bench.h"

namespace {

using namespace item_bench;
namespace gd = game::records::laser_gun_data;
namespace lb = game::records::laser_bolt;
namespace ia = game::records::object_interaction;
namespace tf = game::records::obj_transform;

// The fixture writes the two constants at these addresses. The type numbers lie beyond the bench's
// own two kinds, so their spawns are recorded and not carried out.
constexpr uint32_t bolt_pal_factor = 0x800E6588;
constexpr uint32_t wall_flash_scale = 0x800E6590;
constexpr uint32_t bolt_type = 198;
constexpr uint32_t flash_type = 44;

class LaserGunsTest : public ItemBench {
protected:
    // The order of the headers sets the numbers for spawn_kind: 0 is a gun and 1 a bolt.
    LaserGunsTest() : ItemBench({ObjectHeaderBuilder().behaviour(79), ObjectHeaderBuilder().behaviour(78)}) {
        recomp::write_f64(rdram(), bolt_pal_factor, 1.25);
        recomp::write_f32(rdram(), wall_flash_scale, 0.25f);
        // Each spawn of these types hands out the same prepared object, so a test can read what
        // was written to it, but must reset whatever it checks between cases.
        spawn_results[bolt_type] = landed_bolt;
        spawn_results[flash_type] = flash;
    }
    // A gun at (10, 20, 30): yaw and pitch / 256, aim flag, interval, bolt lifetime, range.
    uint32_t gun(uint8_t yaw, uint8_t aim, uint8_t interval, uint8_t range = 100, uint8_t lifetime = 7) {
        // The entry holds the lifetime before the range, the reverse of this function's
        // parameters.
        return spawn_kind(0, {yaw, 0, aim, interval, lifetime, range});
    }
    // A bolt at (10, 20, 30) flying +z at 45 from `from_gun`'s data (0 none).
    uint32_t bolt(int32_t lifetime, uint32_t from_gun = 0) {
        const uint32_t b = spawn_kind(1);
        set_vec3(b + ob::x_velocity, 0.0f, 0.0f, 45.0f);
        recomp::write_s32(rdram(), b + lb::lifetime, lifetime);
        // A bolt refers to its gun's data, not to the gun object. That is how a hit can reach the
        // gun's countdown.
        recomp::write_u32(rdram(), b + lb::gun, from_gun == 0 ? 0 : data_of(from_gun));
        contact(b, 0, 255);
        return b;
    }
    int16_t countdown(uint32_t g) const { return s16(data_of(g) + gd::countdown); }
    size_t spawned_of(uint32_t type) const {
        size_t n = 0;
        for (const Spawned& s : spawned) {
            n += s.type == type ? 1 : 0;
        }
        return n;
    }
    size_t shots() const { return spawned_of(bolt_type); }
    size_t flashes() const { return spawned_of(flash_type); }

    uint32_t landed_bolt = add_object(0, 0, 0);
    uint32_t flash = add_object(0, 0, 0);
};

// The interval byte 200 is read as 200 - 256 = -56. As a countdown below zero never holds back a
// shot, three frames give three shots.
TEST_F(LaserGunsTest, AGunTakesItsSettingsFromTheEntryAndReadsItsIntervalSigned) {
    const uint32_t g = spawn_kind(0, {0x40, 0x10, 1, 200, 7, 50});
    EXPECT_EQ(u16(u32(g + ob::interaction) + ia::flags), 34u);
    EXPECT_EQ(u8(data_of(g) + gd::aim), 1u);
    EXPECT_EQ(u8(data_of(g) + gd::bolt_lifetime), 7u);
    EXPECT_EQ(u8(data_of(g) + gd::range), 50u);
    EXPECT_EQ(countdown(g), -56);
    EXPECT_EQ(u16(g + tf::y_rotation), 0x4000u);
    EXPECT_EQ(u16(g + tf::x_rotation), 0x1000u);
    // A negative interval reloads a negative countdown: a shot every frame.
    const uint32_t r = racer(500, 20, 30);
    contact(g, r, 50);
    frames(g, 3, 1);
    EXPECT_EQ(shots(), 3u);
    EXPECT_EQ(countdown(g), -56);
}

// The range includes its limit: 50 fires and 51 does not. The countdown stops at 0 while nobody is
// near, so the gun is ready at once. After a shot, interval 3 takes three frames to run down and
// the fourth fires.
TEST_F(LaserGunsTest, AGunCountsDownAndFiresTheFrameARacerComesInRange) {
    const uint32_t g = gun(0, 0, 3, 50);
    const uint32_t r = racer(500, 20, 30);
    contact(g, r, 51);
    frames(g, 10, 1);
    EXPECT_EQ(shots(), 0u);
    EXPECT_EQ(countdown(g), 0);
    contact(g, r, 50);
    frames(g, 1, 1);
    EXPECT_EQ(shots(), 1u);
    EXPECT_EQ(countdown(g), 3);
    frames(g, 3, 1); // 3, 2, 1 ticks to go
    EXPECT_EQ(shots(), 1u);
    frames(g, 1, 1);
    EXPECT_EQ(shots(), 2u);
}

TEST_F(LaserGunsTest, ABoltFliesAlongTheHeadingOrTowardTheRacer) {
    struct Case {
        const char* name;
        uint8_t aim;
        bool toucher_is_racer;
        float racer_x, racer_z;
        bool turns;
        float speed;
    };
    // The aim flag alone sets the speed, 30 instead of 45, even where the gun does not turn.
    // Turning also needs a racer farther away than 10: the one at 15 is only 4.3 from the gun at
    // 10.7.
    const Case cases[] = {
        {"no aim: the entry's heading", 0, true, 500.0f, 30.0f, false, 45.0f},
        {"aimed at a racer", 1, true, 500.0f, 30.0f, true, 30.0f},
        {"aimed, racer within 10", 1, true, 15.0f, 30.0f, false, 30.0f},
        {"aimed, touched by another object", 1, false, 500.0f, 30.0f, false, 30.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const uint32_t g = gun(0x40, c.aim, 0);
        // The spawn entry holds whole numbers, so 10.7 must arrive there as 10.
        recomp::write_f32(rdram(), g + ob::x_position, 10.7f);
        const uint32_t r = racer(c.racer_x, 20, c.racer_z);
        contact(g, c.toucher_is_racer ? r : add_object(c.racer_x, 20, c.racer_z), 10);
        // Filled beforehand, so that the 0 checked below must have been written by the gun.
        recomp::write_u32(rdram(), landed_bolt + ob::spawn_entry, 0x80400000);
        log_.calls.clear();
        spawned.clear();
        frames(g, 1, 1);

        // (-1, 0) points from the racer back to the gun, and adding half a turn makes it face the
        // racer.
        const int16_t yaw =
            c.turns ? static_cast<int16_t>(call<int32_t>(arctan2_f, -1.0f, 0.0f) + 0x8000) : int16_t{0x4000};
        EXPECT_EQ(s16(g + tf::y_rotation), yaw);
        EXPECT_EQ(s16(landed_bolt + tf::y_rotation), yaw);
        EXPECT_EQ(point_sounds(), std::vector<uint32_t>{307});
        ASSERT_EQ(spawned.size(), 1u);
        EXPECT_EQ(spawned[0].type, bolt_type);
        EXPECT_EQ(spawned[0].x, 10);
        EXPECT_EQ(u32(landed_bolt + ob::spawn_entry), 0u);
        EXPECT_EQ(u32(landed_bolt + lb::gun), data_of(g));
        EXPECT_EQ(s32(landed_bolt + lb::lifetime), 7);
        const float vx = f32(landed_bolt + ob::x_velocity), vz = f32(landed_bolt + ob::z_velocity);
        EXPECT_NEAR(std::sqrt(vx * vx + vz * vz), c.speed, 1e-3);
        EXPECT_NEAR(f32(landed_bolt + ob::y_velocity), 0.0f, 1e-3);
        if (!c.turns) { // a quarter turn from +z
            EXPECT_NEAR(std::abs(vx), c.speed, 1e-3);
        }
    }
}

TEST_F(LaserGunsTest, ABoltEndsAtAWallAtItsLifetimeOrOnARacerAndIsFreedOnce) {
    const uint32_t human = racer(0, 0, 0);
    const uint32_t computer = racer(0, 0, 0, -1);
    struct Case {
        const char* name;
        bool wall;
        int32_t lifetime;
        uint32_t toucher;
        uint8_t distance;
        bool hit_flag, silences;
        size_t flashes;
        std::vector<uint32_t> sounds;
        bool freed;
    };
    // A touch counts below 80, so 79 hits and 80 flies on. A hit silences the gun for either
    // racer, but only the human gets the pending hit. A wall and a racer in the same frame give
    // two flashes but still a single free.
    const Case cases[] = {
        {"flies on", false, 5, human, 80, false, false, 0, {}, false},
        {"a wall", true, 5, 0, 255, false, false, 1, {}, true},
        {"lifetime 0: its first frame", false, 0, 0, 255, false, false, 0, {}, true},
        {"a human racer", false, 5, human, 79, true, true, 1, {17}, true},
        {"a computer racer", false, 5, computer, 79, false, true, 1, {17}, true},
        {"a wall and a racer", true, 0, human, 10, true, true, 2, {17}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const uint32_t g = gun(0, 0, 5);
        const uint32_t b = bolt(c.lifetime, g);
        contact(b, c.toucher, c.distance);
        track_hits = c.wall ? 1 : 0;
        track_blocks = c.wall;
        set_racer_byte(human, rd::pending_hit, 0);
        set_racer_byte(computer, rd::pending_hit, 0);
        log_.calls.clear();
        spawned.clear();
        frames(b, 1, 1);
        EXPECT_EQ(frees_of(b), c.freed ? 1u : 0u);
        EXPECT_EQ(flashes(), c.flashes);
        EXPECT_EQ(point_sounds(), c.sounds);
        EXPECT_EQ(racer_byte(human, rd::pending_hit) + racer_byte(computer, rd::pending_hit), c.hit_flag ? 1u : 0u);
        // The gun is new in each case and its countdown starts at its interval of 5, so 180 can
        // only come from the bolt's hit.
        EXPECT_EQ(countdown(g), c.silences ? 180 : 5);
        if (c.wall) { // stopped where the wall holds it
            EXPECT_EQ(f32(b + ob::z_position), 30.0f);
            EXPECT_EQ(f32(b + ob::z_velocity), 0.0f);
            EXPECT_EQ(spawned[0].y, 20); // 36 below the bolt, risen 36 by the effect
        } else {
            EXPECT_EQ(f32(b + ob::z_position), 75.0f);
            // A lifetime of 5 drops to 4 in this frame, while one of 0 ends the bolt without being
            // counted further down. The bolt still makes its move of 45, from 30 to 75.
            EXPECT_EQ(s32(b + lb::lifetime), c.lifetime < 1 ? c.lifetime : c.lifetime - 1);
        }
    }
}

TEST_F(LaserGunsTest, FlashesAreScaledByWhatTheyMark) {
    for (const bool wall : {true, false}) {
        SCOPED_TRACE(wall ? "wall" : "racer");
        const uint32_t b = bolt(5);
        if (!wall) {
            contact(b, racer(0, 0, 0), 10);
        }
        track_hits = wall ? 1 : 0;
        // Both passes share one flash object, so its scale is put back to 1 first.
        recomp::write_f32(rdram(), flash + ob::scale, 1.0f);
        frames(b, 1, 1);
        EXPECT_EQ(f32(flash + ob::scale), wall ? 0.875f : 1.75f); // times the effect's 3.5
    }
}

// Two ticks times 1.25 move the bolt 45 * 2.5 = 112.5 units, to 142.5. The lifetime is counted in
// plain ticks, from 5 to 3, so the factor lengthens the flight.
TEST_F(LaserGunsTest, OnAPalConsoleABoltCoversMoreGroundPerTick) {
    set_pal(true);
    const uint32_t b = bolt(5);
    frames(b, 1, 2);
    EXPECT_EQ(f32(b + ob::z_position), 30.0f + 45.0f * 2.5f);
    EXPECT_EQ(s32(b + lb::lifetime), 3);
}

TEST_F(LaserGunsTest, AGunStaysSilentForThreeSecondsAfterItsBoltHitsARacer) {
    const uint32_t g = gun(0, 0, 5);
    const uint32_t r = racer(500, 20, 30);
    const uint32_t b = bolt(5, g);
    contact(b, r, 10);
    frames(b, 1, 1);
    contact(g, r, 10);
    log_.calls.clear();
    // The hit set the countdown to 180. These frames use it up with the racer in range throughout,
    // and the first frame that finds it at 0 fires.
    frames(g, 180, 1);
    EXPECT_EQ(shots(), 0u);
    frames(g, 1, 1);
    EXPECT_EQ(shots(), 1u);
}

} // namespace
