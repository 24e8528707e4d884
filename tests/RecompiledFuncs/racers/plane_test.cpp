// The plane: the eased stick, the lift low over water, the flight ceiling, the stick on
// the ground, the start countdown, the tumble surface, the stunts and the boost ring,
// the hits of a flying racer, and the plane camera.
#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "vehicle_fixture.h"

namespace {

using namespace test_support;
using namespace game::data::racers;
namespace ob = game::records::object;
namespace tr = game::records::obj_transform;
namespace rd = game::records::racer_data;
namespace cam = game::records::camera;

constexpr uint32_t lift_min_normal = 0x800E6A40; // f64
constexpr uint32_t plane_button_r = 0x0010;

class PlaneTest : public VehicleTest {
protected:
    static constexpr uint32_t surfaces = 0x80715400; // the list of surface addresses
    static constexpr uint32_t surface = 0x80715480;

    PlaneTest() {
        recomp::write_f32(rdram(), racer_gravity, 1.0f);
        recomp::write_f32(rdram(), racer_height_limit, 5000.0f);
    }
    void fly(uint32_t object, int32_t rate = 1, float ratef = 1.0f) { drive(func_80049794, object, rate, ratef); }
};

TEST_F(PlaneTest, AStickDifferenceOfOneStillMovesTheSteering) {
    for (const int32_t x : {1, -1}) {
        SCOPED_TRACE(x);
        stick(x, x);
        const uint32_t object = racer(0);
        fly(object);
        EXPECT_EQ(s8(racer_record(object) + rd::steer), x);
        EXPECT_EQ(s8(racer_record(object) + rd::pitch_input), x);
    }
}

TEST_F(PlaneTest, TheLiftOverWaterHoldsAFastPlaneLowAndNeedsAWaveList) {
    recomp::write_f32(rdram(), racer_gravity, 0.0f);
    set_f64(lift_min_normal, 0.5);
    recomp::write_f32(rdram(), surface, 70.0f);    // 30 below the plane
    recomp::write_f32(rdram(), surface + 8, 1.0f); // a level surface
    recomp::write_u32(rdram(), surfaces, surface);
    recomp::write_u32(rdram(), racer_wave_list, surfaces);
    for (const uint8_t waves : {uint8_t{1}, uint8_t{0}}) {
        SCOPED_TRACE(int{waves});
        recomp::write_u8(rdram(), racer_wave_count, waves);
        const uint32_t object = racer(0, RacerDataBuilder().f32(rd::forward_speed, -10.0f), 0.0f, 100.0f, 0.0f);
        fly(object);
        // 20 above the lift line, at 2 over the lift speed: (38 - 20) x 0.5 / 8.
        EXPECT_FLOAT_EQ(f32(object + tr::y_position), waves != 0 ? 101.125f : 100.0f);
        EXPECT_EQ(s8(racer_record(object) + rd::drift_direction), waves != 0 ? 1 : 0);
    }
}

TEST_F(PlaneTest, TheCeilingPushesDownFrom50UnderItAtMost2Point5OutsideLoops) {
    recomp::write_f32(rdram(), racer_height_limit, 1000.0f);
    struct Case {
        float y;
        int8_t stunt;
        float vy;
        uint32_t nose;
    };
    for (const Case& c : {Case{950.0f, 0, -1.0f, 4608}, Case{975.0f, 0, -2.0f, 0}, Case{1000.0f, 0, -2.5f, 0},
                          Case{1000.0f, 1, -2.5f, 0}, Case{1000.0f, 2, 0.0f, 4608}}) {
        SCOPED_TRACE(testing::Message() << c.y << " stunt " << int{c.stunt});
        log_.calls.clear();
        // No surface effect under the plane (kind 0 would pull it down hard).
        const uint32_t object = racer(
            0, RacerDataBuilder().u8(rd::stunt, static_cast<uint8_t>(c.stunt)).u8(rd::surface_kind, 255), 0.0f, c.y);
        fly(object);
        if (c.stunt != 2) { // a loop steers the velocity along the plane
            EXPECT_FLOAT_EQ(vel(object, 1), c.vy);
        }
        ASSERT_FALSE(log_.named("apply_vehicle_rotation_offset").empty());
        EXPECT_EQ(log_.named("apply_vehicle_rotation_offset")[0].args[3], c.nose);
    }
}

TEST_F(PlaneTest, OnTheGroundAPushedStickIsZeroedAndAPulledOneScaled) {
    struct Case {
        int32_t stick_y;
        float speed;
        int32_t after;
    };
    for (const Case& c : {Case{30, 0.0f, 0}, Case{-30, 0.0f, 0}, Case{-30, 5.0f, -22}}) {
        SCOPED_TRACE(testing::Message() << c.stick_y << " at " << c.speed);
        stick(0, c.stick_y);
        const uint32_t object = racer(0, RacerDataBuilder().u8(rd::ground_contacts, 2));
        velocity(object, 0.0f, 0.0f, c.speed);
        fly(object);
        EXPECT_EQ(recomp::read_s32(rdram(), racer_stick_y), c.after);
    }
}

TEST_F(PlaneTest, TheCountdownAt100DropsThePlaneAt5) {
    recomp::write_s32(rdram(), racer_countdown, 100);
    const uint32_t object = racer(0);
    fly(object);
    EXPECT_FLOAT_EQ(vel(object, 1), -5.0f);
}

TEST_F(PlaneTest, SurfaceKind4StartsATwentyTickTumble) {
    const uint32_t object = racer(0, RacerDataBuilder().u8(rd::surface_kind, 4));
    fly(object);
    ASSERT_EQ(log_.named("sound_play").size(), 1u);
    EXPECT_EQ(log_.named("sound_play")[0].args[0], 576u);
    EXPECT_EQ(s8(racer_record(object) + rd::tumble_timer), 19) << "its first tick runs at once";
    EXPECT_EQ(s8(racer_record(object) + rd::tumble_state), 1);
}

TEST_F(PlaneTest, ADoubleTapStartsAStuntAboveSpeed6Point5) {
    struct Case {
        float forward;
        int32_t x, y;
        int32_t stunt;
    };
    for (const Case& c : {Case{-6.5f, 0, 0, 0}, Case{-6.51f, 0, 0, 2}, Case{-6.51f, 0, 41, -2}, Case{-6.51f, 41, 0, -1},
                          Case{-6.51f, -41, 0, 1}, Case{-6.51f, 41, 41, -2}}) {
        SCOPED_TRACE(testing::Message() << c.forward << " " << c.x << "," << c.y);
        stick(c.x, c.y);
        const uint32_t object = racer(0, RacerDataBuilder().f32(rd::forward_speed, c.forward).u8(rd::r_double_tap, 1));
        fly(object);
        EXPECT_EQ(s8(racer_record(object) + rd::stunt), c.stunt);
        EXPECT_EQ(s8(racer_record(object) + rd::r_double_tap), 0);
    }
}

TEST_F(PlaneTest, ABarrelRollTakesFortyThreeUpdates) {
    const uint32_t object = racer(0, RacerDataBuilder().u8(rd::stunt, 1));
    int updates = 0;
    while (s8(racer_record(object) + rd::stunt) != 0 && updates < 100) {
        fly(object);
        ++updates;
    }
    EXPECT_EQ(updates, 43);
    EXPECT_EQ(s16(racer_record(object) + rd::roll), 0);
}

TEST_F(PlaneTest, ARingSlowsAPlayerUntilLinedUpAndBoostsAComputerAtOnce) {
    for (const bool computer : {false, true}) {
        SCOPED_TRACE(computer);
        recomp::write_s32(rdram(), racer_current_player, computer ? -1 : 0);
        const uint32_t object = racer(computer ? -1 : 0, ring(2000));
        velocity(object, 4.0f, 0.0f, 0.0f);
        fly(object);
        const uint32_t r = racer_record(object);
        EXPECT_EQ(recomp::read_u8(rdram(), r + rd::zipper_hit), computer ? 0 : 1);
        EXPECT_EQ(s8(r + rd::boost_timer), computer ? 44 : 0);
        if (!computer) {
            EXPECT_FLOAT_EQ(vel(object, 0), 3.0f);
            EXPECT_EQ(s16(r + rd::heading), 250);
        }
    }
}

TEST_F(PlaneTest, OnTheGroundRIsMaskedForTheBankAndHeldAgainAtTheEnd) {
    struct Case {
        int8_t contacts;
        int32_t roll;
    };
    // Airborne, R banks harder: 80 more before the bank eases back by a sixteenth.
    for (const Case& c : {Case{1, -93}, Case{0, -168}}) {
        SCOPED_TRACE(int{c.contacts});
        held(plane_button_r);
        stick(10, 0);
        const uint32_t object =
            racer(0, RacerDataBuilder().u8(rd::ground_contacts, static_cast<uint8_t>(c.contacts)).u8(rd::steer, 10));
        fly(object);
        EXPECT_EQ(s16(racer_record(object) + rd::roll), c.roll);
        EXPECT_EQ(recomp::read_u32(rdram(), racer_buttons_held) & plane_button_r, plane_button_r);
    }
}

TEST_F(PlaneTest, AHitTumblesAFlyingRacerAndABossKeepsItPending) {
    struct Case {
        const char* name;
        int8_t vehicle, kind, bananas;
        int32_t pending, tumble;
        size_t voices;
    };
    for (const Case& c : {Case{"plane", 2, 1, 0, 0, 60, 1}, Case{"plane with bananas", 2, 3, 2, 0, 40, 1},
                          Case{"boss", 7, 1, 0, 1, 0, 0}}) {
        SCOPED_TRACE(c.name);
        log_.calls.clear();
        const uint32_t object = racer(0, RacerDataBuilder()
                                             .u8(rd::vehicle, static_cast<uint8_t>(c.vehicle))
                                             .u8(rd::pending_hit, static_cast<uint8_t>(c.kind))
                                             .u8(rd::banana_count, static_cast<uint8_t>(c.bananas))
                                             .u8(rd::ai_action, 8));
        const uint32_t r = racer_record(object);
        call(racer_attack_handler_plane, object, r);
        EXPECT_EQ(s8(r + rd::pending_hit), c.pending);
        EXPECT_EQ(s8(r + rd::tumble_timer), c.tumble);
        EXPECT_EQ(s16(r + rd::hit_recover_timer), 360);
        EXPECT_EQ(recomp::read_u8(rdram(), r + rd::ai_action), 0);
        EXPECT_EQ(log_.named("play_random_character_voice").size(), c.voices);
    }
}

class PlaneCameraTest : public VehicleTest {
protected:
    PlaneCameraTest() {
        set_f64(0x800E6AE8, 1.0);  // the ramp's ceiling
        set_f64(0x800E6AF0, 0.25); // its step
        set_f32(0x800E6AF8, 1.0f);
        recomp::write_f32(rdram(), racer_height_limit, 1000.0f);
    }
    void update(uint32_t object, float ratef) { call(update_camera_plane, ratef, object, racer_record(object)); }
};

TEST_F(PlaneCameraTest, TheCeilingTiltsTheCameraFrom200UnderIt) {
    for (const float y : {750.0f, 1000.0f, 1100.0f}) {
        SCOPED_TRACE(y);
        recomp::write_s16(rdram(), camera_at + cam::pitch, 0);
        update(racer(0, RacerDataBuilder(), 0.0f, y), 16.0f);
        EXPECT_EQ(s16(camera_at + cam::pitch), y < 800.0f ? 0 : 2000);
    }
}

TEST_F(PlaneCameraTest, TheYawTurnsAtMost512PerFrameUnitAndRStopsItOnTheGround) {
    struct Case {
        const char* name;
        int8_t contacts;
        bool r;
        int32_t yaw;
        float rate_after;
    };
    for (const Case& c : {Case{"in the air", 0, false, 1024, 0.75f}, Case{"R in the air", 0, true, 1024, 0.75f},
                          Case{"R on the ground", 3, true, 0, 0.0f}}) {
        SCOPED_TRACE(c.name);
        held(c.r ? plane_button_r : 0);
        // The heading 0x1000 leaves a yaw error of 0x7000.
        const uint32_t object = racer(0, RacerDataBuilder()
                                             .u16(rd::heading, 0x1000)
                                             .u8(rd::ground_contacts, static_cast<uint8_t>(c.contacts))
                                             .f32(rd::camera_turn_rate, 0.5f));
        update(object, 2.0f);
        EXPECT_EQ(s16(racer_record(object) + rd::camera_yaw), c.yaw);
        EXPECT_FLOAT_EQ(f32(racer_record(object) + rd::camera_turn_rate), c.rate_after);
    }
}

} // namespace
