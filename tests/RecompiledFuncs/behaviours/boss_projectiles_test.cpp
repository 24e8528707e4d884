// Boss projectiles: homing on the target with the gain and the per-axis limit, the
// water-riding variant, who is hit, a fireball's burst and shrinking end, and an
// octoweapon stuck on its racer until it pops.
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "item_bench.h"

namespace {

using namespace item_bench;
namespace bp = game::records::boss_projectile;
namespace od = game::records::octo_weapon_data;
namespace ia = game::records::object_interaction;
namespace tf = game::records::obj_transform;

// Steps the two boss projectiles, a fireball with behaviour 108 and an octoweapon with 116, and
// checks their motion, hits and ends. Each test makes a projectile with a target and a timer, may
// then give it a contact, and runs frames. The sign of the timer carries the state: a positive one
// counts down in flight, and for an octoweapon a negative one counts up to 0 while it is stuck to
// its target. Wave and sound calls are answered by actions set in the constructor.
constexpr uint32_t pal_factor = 0x800E6570;
constexpr uint32_t homing_gain = 0x800E6578;
constexpr uint32_t shrink_factor = 0x800E6580;
constexpr uint32_t fireball_type = 0, octoweapon_type = 1;
constexpr int16_t water_riding_type = 298;
constexpr uint32_t stuck_handle = 0x80456780;

class BossProjectilesTest : public ItemBench {
protected:
    BossProjectilesTest() : ItemBench({ObjectHeaderBuilder().behaviour(108), ObjectHeaderBuilder().behaviour(116)}) {
        // The three constants are exact in binary, so the tests can compare positions, velocities
        // and scales with EXPECT_EQ.
        recomp::write_f64(rdram(), pal_factor, 1.5);
        recomp::write_f64(rdram(), homing_gain, 0.5);
        recomp::write_f64(rdram(), shrink_factor, 0.75);
        for (const char* name : {"get_wave_properties", "sndp_stop"}) {
            faked_racer_calls.insert(name);
        }
        // Writes the water height through the second argument and sets a result of 11, but only
        // when the test has set `water`. Otherwise it leaves both alone, which the projectile
        // takes as no water.
        log_.actions["get_wave_properties"] = [this](uint8_t* r, recomp_context* c) {
            if (water) {
                recomp::write_f32(r, recomp::arg<uint32_t>(c, 1), *water);
                recomp::set_result(c, 11);
            }
        };
        // Hands out a known handle through the second argument, so the pop test can check that
        // this very sound is stopped.
        log_.actions["sound_play"] = [](uint8_t* r, recomp_context* c) {
            recomp::write_u32(r, recomp::arg<uint32_t>(c, 1), stuck_handle);
        };
    }
    // A projectile at (10, 20, 30) homing on `target` (0 none) with `timer` ticks.
    uint32_t projectile(uint32_t type, uint32_t target, int32_t timer) {
        const uint32_t p = spawn_kind(type);
        recomp::write_u32(rdram(), p + bp::target, target);
        recomp::write_s32(rdram(), p + bp::timer, timer);
        // Starts with no toucher at the largest distance. A test that wants a hit must therefore
        // call contact after this method, or its contact is overwritten.
        contact(p, 0, 255);
        return p;
    }
    bool burst() const {
        for (const Spawned& s : spawned) {
            // Type 44 alone is not enough: the burst is told apart by the 1 in byte8.
            if (s.type == 44 && s.byte8 == 1) {
                return true;
            }
        }
        return false;
    }
};

TEST_F(BossProjectilesTest, StartsWithItsInteractionAndNothingElse) {
    const uint32_t p = spawn_kind(octoweapon_type);
    EXPECT_EQ(u16(u32(p + ob::interaction) + ia::flags), 2u);
    EXPECT_EQ(u8(u32(p + ob::interaction) + ia::kind), 0u);
}

TEST_F(BossProjectilesTest, HomingEasesTowardTheTargetAtMostTenPerAxis) {
    // From (10, 20, 30) the offsets are 1000, -1000 and -4. The gain of 0.5 makes them 500, -500
    // and -2, and the limit cuts the first two to 10 and -10.
    const uint32_t target = add_object(1010, -980, 26);
    struct Case {
        const char* name;
        bool pal;
        uint32_t target;
        float vx, vy, vz;  // after the frame
        float moved_scale; // the frame's step in ticks
    };
    const Case cases[] = {
        // x: 10 (clamped) from 2 by an eighth; y: -10 (clamped); z: -2.
        {"NTSC", false, target, 3.0f, -1.25f, -0.25f, 1.0f},
        {"PAL", true, target, 3.5f, -1.875f, -0.375f, 1.5f},
        {"no target: the velocity is kept", false, 0, 2.0f, 0.0f, 0.0f, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        set_pal(c.pal);
        const uint32_t p = projectile(fireball_type, c.target, 100);
        set_vec3(p + ob::x_velocity, 2.0f, 0.0f, 0.0f);
        recomp::write_s16(rdram(), p + tf::x_rotation, 100);
        frames(p, 1, 1);
        EXPECT_EQ(f32(p + ob::x_velocity), c.vx);
        EXPECT_EQ(f32(p + ob::y_velocity), c.vy);
        EXPECT_EQ(f32(p + ob::z_velocity), c.vz);
        // The move uses the new velocity, and PAL scales it once more: 10 + 3 * 1 = 13 on NTSC,
        // but 10 + 3.5 * 1.5 = 15.25 on PAL.
        EXPECT_EQ(f32(p + ob::x_position), 10.0f + c.vx * c.moved_scale);
        EXPECT_EQ(f32(p + ob::y_position), 20.0f + c.vy * c.moved_scale);
        EXPECT_EQ(f32(p + ob::z_position), 30.0f + c.vz * c.moved_scale);
        // The expected heading comes from the game's own arctangent, cut to the 16 bits that the
        // rotation field holds.
        EXPECT_EQ(s16(p + tf::y_rotation), static_cast<int16_t>(call<int32_t>(arctan2_f, c.vx, c.vz)));
        // The spin of 512 and the animation step of 10 are the same in the PAL case, so the factor
        // does not apply to them.
        EXPECT_EQ(s16(p + tf::x_rotation), 100 - 512);
        EXPECT_EQ(s16(p + ob::animation_frame), 10);
    }
}

TEST_F(BossProjectilesTest, ASlowProjectileKeepsItsHeadingAndSpin) {
    const uint32_t p = projectile(fireball_type, 0, 100);
    // The vertical speed of 5 is far above the sideways 0.3, so the kept heading shows that only
    // horizontal speed counts for turning.
    set_vec3(p + ob::x_velocity, 0.3f, 5.0f, 0.3f);
    recomp::write_s16(rdram(), p + tf::y_rotation, 1234);
    frames(p, 1, 2);
    EXPECT_EQ(s16(p + tf::y_rotation), 1234);
    EXPECT_EQ(s16(p + tf::x_rotation), 0);
    EXPECT_EQ(s16(p + ob::animation_frame), 20);
}

TEST_F(BossProjectilesTest, TheWaterVariantRidesTheSurface) {
    for (const bool has_water : {true, false}) {
        SCOPED_TRACE(has_water ? "water" : "none");
        if (has_water) {
            water = -7.5f;
        } else {
            water.reset();
        }
        const uint32_t p = projectile(fireball_type, 0, 100);
        // The variant is told by the object type alone, so the type is changed after an ordinary
        // fireball has been spawned.
        recomp::write_s16(rdram(), p + ob::object_type, water_riding_type);
        frames(p, 1, 1);
        EXPECT_EQ(f32(p + ob::y_position), has_water ? -7.5f : 20.0f);
    }
}

TEST_F(BossProjectilesTest, OnlyAHumanRacerCloseByIsHit) {
    const uint32_t human = racer(0, 0, 0);
    const uint32_t computer = racer(0, 0, 0, -1);
    const uint32_t post = spawn_kind(fireball_type);
    struct Case {
        const char* name;
        uint32_t type;
        uint32_t toucher;
        uint8_t distance;
        // A negative timer marks an octoweapon as already stuck, but a fireball as expired, and an
        // expired fireball can still hit.
        int32_t timer;
        bool hit;
    };
    const Case cases[] = {
        {"fireball, human", fireball_type, human, 59, 100, true},
        {"fireball, expired, human", fireball_type, human, 59, -5, true},
        {"fireball, human at 60", fireball_type, human, 60, 100, false},
        {"fireball, computer", fireball_type, computer, 10, 100, false},
        {"fireball, not a racer", fireball_type, post, 10, 100, false},
        {"octoweapon, human", octoweapon_type, human, 59, 100, true},
        {"octoweapon, computer", octoweapon_type, computer, 10, 100, false},
        {"octoweapon, already stuck", octoweapon_type, human, 10, -30, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The same human serves every case, so the marks of an earlier hit are wiped first.
        recomp::write_s16(rdram(), racer_record(human) + rd::stun_timer, 0);
        set_racer_byte(human, rd::pending_hit, 0);
        const uint32_t p = projectile(c.type, 0, c.timer);
        contact(p, c.toucher, c.distance);
        log_.calls.clear();
        spawned.clear();
        frames(p, 1, 1);
        if (c.type == fireball_type) {
            EXPECT_EQ(racer_byte(human, rd::pending_hit), c.hit ? 1u : 0u);
            EXPECT_EQ(burst(), c.hit);
            EXPECT_EQ(frees_of(p), c.hit ? 1u : 0u);
            if (c.hit) {
                // The case that starts at -5 also ends at 19, so a hit sets the timer afresh and
                // does not count on from the old value.
                EXPECT_EQ(s32(p + bp::timer), 19);
                EXPECT_EQ(point_sounds(), std::vector<uint32_t>{17});
            }
            continue;
        }
        EXPECT_EQ(s16(racer_record(human) + rd::stun_timer), c.hit ? 60 : 0);
        EXPECT_EQ(log_.named("sound_play").size(), c.hit ? 1u : 0u);
        if (c.hit) {
            EXPECT_EQ(log_.named("sound_play")[0].args, (std::vector<uint32_t>{586, data_of(p) + od::stuck_sound}));
            // The racer that was touched becomes the target, which is what a stuck octoweapon then
            // follows.
            EXPECT_EQ(u32(p + bp::target), human);
            // The hit sets -60 and the same frame already counts one tick of it.
            EXPECT_EQ(s32(p + bp::timer), -59);
        }
    }
}

TEST_F(BossProjectilesTest, AnExpiredFireballShrinksAwayAndTheWaterVariantBurstsAtOnce) {
    for (const bool water_riding : {false, true}) {
        SCOPED_TRACE(water_riding ? "water variant" : "fireball");
        const uint32_t p = projectile(fireball_type, 0, 1);
        if (water_riding) {
            recomp::write_s16(rdram(), p + ob::object_type, water_riding_type);
        }
        log_.calls.clear();
        spawned.clear();
        frames(p, 1, 1);
        EXPECT_EQ(f32(p + ob::scale), 1.0f); // timer 0: still flying
        EXPECT_EQ(log_.named("obj_spawn_particle").size(), 1u);
        EXPECT_EQ(u32(p + ob::particle_flags), 1u);
        frames(p, 1, 1);
        // Each frame after the timer has run out multiplies the scale by 0.75. The fireball is
        // still kept at 0.5625 and freed at 0.421875.
        EXPECT_EQ(f32(p + ob::scale), 0.75f);
        EXPECT_EQ(burst(), water_riding);
        EXPECT_EQ(frees_of(p), water_riding ? 1u : 0u);
        frames(p, 1, 1);
        EXPECT_EQ(f32(p + ob::scale), 0.5625f);
        EXPECT_EQ(frees_of(p), water_riding ? 2u : 0u);
        frames(p, 1, 1);
        EXPECT_EQ(f32(p + ob::scale), 0.421875f);
        // The test keeps stepping the object after it is freed, so the free calls add up. The
        // water variant asks for one in each expired frame, and in the last also for the one that
        // ends the shrinking: 1, 2, then 4.
        EXPECT_EQ(frees_of(p), water_riding ? 4u : 1u);
    }
}

TEST_F(BossProjectilesTest, AStuckOctoweaponRidesItsRacerAndPopsAfterSixtyTicks) {
    const uint32_t human = racer(100, 50, -40);
    const uint32_t p = projectile(octoweapon_type, 0, 100);
    contact(p, human, 10);
    frames(p, 1, 2);
    // The frame that sticks it already counts its two ticks, from -60 to -58.
    ASSERT_EQ(s32(p + bp::timer), -58);
    log_.calls.clear();
    // These 28 frames bring the timer from -58 to -2, one frame short of the end. The racer moves
    // before each step, so the last one must leave the octoweapon at 100 + 29.
    for (int frame = 2; frame <= 29; ++frame) {
        recomp::write_f32(rdram(), human + ob::x_position, 100.0f + static_cast<float>(frame));
        frames(p, 1, 2);
    }
    EXPECT_EQ(f32(p + ob::x_position), 129.0f);
    EXPECT_EQ(f32(p + ob::y_position), 50.0f);
    EXPECT_EQ(f32(p + ob::z_position), -40.0f);
    EXPECT_TRUE(log_.named("sound_play").empty()); // touches are ignored
    EXPECT_EQ(frees_of(p), 0u);
    frames(p, 1, 2);
    EXPECT_EQ(s32(p + bp::timer), 0);
    EXPECT_EQ(log_.named("sndp_stop"), (std::vector<game_test::Call>{{"sndp_stop", {stuck_handle}}}));
    EXPECT_EQ(point_sounds(), std::vector<uint32_t>{341});
    EXPECT_EQ(frees_of(p), 1u);
}

TEST_F(BossProjectilesTest, AnOctoweaponThatRunsOutInFlightPopsWithoutASoundToStop) {
    // The target stands where the projectile starts, so homing has nothing to pull on and the
    // timer alone decides.
    const uint32_t target = add_object(10, 20, 30);
    const uint32_t p = projectile(octoweapon_type, target, 3);
    frames(p, 1, 2);
    EXPECT_EQ(s32(p + bp::timer), 1);
    EXPECT_EQ(frees_of(p), 0u);
    frames(p, 1, 2);
    // From 1 at rate 2 the countdown would pass to -1, but it stops at 0; a negative value would
    // read as stuck.
    EXPECT_EQ(s32(p + bp::timer), 0);
    EXPECT_TRUE(log_.named("sndp_stop").empty());
    EXPECT_EQ(point_sounds(), std::vector<uint32_t>{341});
    EXPECT_EQ(frees_of(p), 1u);
}

TEST_F(BossProjectilesTest, AStuckOctoweaponWithoutATargetStaysWhereItIs) {
    // A negative timer with target 0 is a stuck octoweapon with nothing to ride. It must keep its
    // place, while its count still runs from -10 to -9.
    const uint32_t p = projectile(octoweapon_type, 0, -10);
    frames(p, 1, 1);
    EXPECT_EQ(f32(p + ob::x_position), 10.0f);
    EXPECT_EQ(f32(p + ob::y_position), 20.0f);
    EXPECT_EQ(f32(p + ob::z_position), 30.0f);
    EXPECT_EQ(s32(p + bp::timer), -9);
}

} // namespace
