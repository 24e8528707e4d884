// The plane: the eased stick, the lift low over water, the flight ceiling, the stick on
// the ground, the start countdown, the tumble surface, the stunts and the boost ring,
// the hits of a flying racer, and the plane camera.
#include <algorithm>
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
    static constexpr uint32_t brake_pull_limit = 0x800E6B00; // f64
    static constexpr uint32_t lag_fall = 0x800E6B08;         // f64

    PlaneCameraTest() {
        set_f64(0x800E6AE8, 1.0);  // the ramp's ceiling
        set_f64(0x800E6AF0, 0.25); // its step
        set_f32(0x800E6AF8, 1.0f);
        set_f64(brake_pull_limit, 50.0);
        set_f64(lag_fall, 0.5);
        recomp::write_f32(rdram(), racer_height_limit, 1000.0f);
        game_test::faking_world_calls = true; // the viewport layout
        log_.actions["cam_get_viewport_layout"] = [this](uint8_t*, recomp_context* ctx) {
            recomp::set_result(ctx, layout_);
        };
    }
    ~PlaneCameraTest() override { game_test::faking_world_calls = false; }
    void update(uint32_t object, float ratef) { call(update_camera_plane, ratef, object, racer_record(object)); }
    float cam_f32(uint32_t field) const { return f32(camera_at + field); }

    int32_t layout_ = 0;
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

TEST_F(PlaneCameraTest, TheTargetDistanceAndHeightFollowViewsZoomSpeedAndBraking) {
    // Bases 120/45 for one view, 180/50 for two, 110/42 for more; zoom 1 adds 35, zoom 2
    // takes 35 and 10 off, zoom 3 takes 53 and 5 off and counts a quarter of the speed;
    // the speed adds x 60 with one or two views and x 30 with more; a plane flying
    // backwards in the air pulls in by forward x brake x -6, or by 65 once that is past
    // the limit (50 here).
    struct Case {
        const char* name;
        int32_t layout;
        uint8_t zoom;
        float speed, forward, brake;
        int8_t contacts;
        float distance, height;
    };
    const Case cases[] = {
        {"one view", 0, 0, 0.0f, 0.0f, 0.0f, 0, 120.0f, 45.0f},
        {"two views", 1, 0, 0.0f, 0.0f, 0.0f, 0, 180.0f, 50.0f},
        {"three views", 2, 0, 0.0f, 0.0f, 0.0f, 0, 110.0f, 42.0f},
        {"four views", 3, 0, 0.0f, 0.0f, 0.0f, 0, 110.0f, 42.0f},
        {"zoom 1", 0, 1, 0.0f, 0.0f, 0.0f, 0, 155.0f, 45.0f},
        {"zoom 2", 0, 2, 0.0f, 0.0f, 0.0f, 0, 85.0f, 35.0f},
        {"zoom 3", 0, 3, 0.0f, 0.0f, 0.0f, 0, 67.0f, 40.0f},
        {"speed, one view", 0, 0, 0.5f, 0.0f, 0.0f, 0, 150.0f, 45.0f},
        {"speed, two views", 1, 0, 0.5f, 0.0f, 0.0f, 0, 210.0f, 50.0f},
        {"speed, four views", 3, 0, 0.5f, 0.0f, 0.0f, 0, 125.0f, 42.0f},
        {"speed, zoom 3", 0, 3, 2.0f, 0.0f, 0.0f, 0, 97.0f, 40.0f},
        {"braking in the air", 0, 0, 0.0f, -2.0f, 1.5f, 0, 102.0f, 45.0f},
        {"braking just under the limit", 0, 0, 0.0f, -2.0f, 4.0f, 0, 72.0f, 45.0f},
        {"braking past the limit", 0, 0, 0.0f, -3.0f, 3.0f, 0, 55.0f, 45.0f},
        {"braking on the ground", 0, 0, 0.0f, -2.0f, 1.5f, 1, 120.0f, 45.0f},
        {"flying forwards with the brake on", 0, 0, 0.0f, 2.0f, 1.5f, 0, 120.0f, 45.0f},
    };
    recomp::write_s32(rdram(), racer_countdown, 100); // snap to the targets
    const uint32_t object = racer(0);
    const uint32_t r = racer_record(object);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        layout_ = c.layout;
        recomp::write_u8(rdram(), camera_at + cam::zoom, c.zoom);
        recomp::write_f32(rdram(), r + rd::smoothed_speed, c.speed);
        recomp::write_f32(rdram(), r + rd::forward_speed, c.forward);
        recomp::write_f32(rdram(), r + rd::brake, c.brake);
        recomp::write_s8(rdram(), r + rd::ground_contacts, c.contacts);
        update(object, 1.0f);
        EXPECT_FLOAT_EQ(cam_f32(cam::distance), c.distance);
        EXPECT_FLOAT_EQ(cam_f32(cam::height), c.height);
    }
}

TEST_F(PlaneCameraTest, ABoostSwingsTheTargetInCloseThenOut) {
    // While racing, the target is -30 while more than normalise_time(36) of the boost is
    // left (36 frames on NTSC, 30 on PAL) and 180 for the rest of it; the distance eases
    // an eighth of the way there from 100.
    constexpr int32_t ntsc = 1, pal = 0;
    struct Case {
        const char* name;
        int32_t tv;
        int32_t countdown;
        int8_t boost;
        double target;
    };
    const Case cases[] = {
        {"no boost", ntsc, 0, 0, 120.0},
        {"a boost starting", ntsc, 0, 37, -30.0},
        {"36 frames left", ntsc, 0, 36, 180.0},
        {"the last frame", ntsc, 0, 1, 180.0},
        {"a negative timer", ntsc, 0, -5, 120.0},
        {"31 frames left on PAL", pal, 0, 31, -30.0},
        {"30 frames left on PAL", pal, 0, 30, 180.0},
        {"before the start", ntsc, 50, 37, 120.0},
    };
    const uint32_t object = racer(0);
    const uint32_t r = racer_record(object);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        recomp::write_s32(rdram(), game::data::tv_type, c.tv);
        recomp::write_s32(rdram(), racer_countdown, c.countdown);
        recomp::write_s8(rdram(), r + rd::boost_timer, c.boost);
        recomp::write_f32(rdram(), camera_at + cam::distance, 100.0f);
        recomp::write_f32(rdram(), camera_at + cam::height, 45.0f);
        update(object, 1.0f);
        EXPECT_FLOAT_EQ(cam_f32(cam::distance), static_cast<float>(100.0 + (c.target - 100.0) * 0.125));
        EXPECT_FLOAT_EQ(cam_f32(cam::height), 45.0f);
    }
}

TEST_F(PlaneCameraTest, TheHeightCatchesUpByALagThatRollsAndLoopsLengthen) {
    // A roll or a loop sets the lag to 8; then it falls by 0.5 (here) while above 2 and
    // is 2 otherwise. The camera's y closes the gap to the racer's y plus the vertical
    // offset by gap x rate / lag, never by more than the gap. Only the stunt values of a
    // roll or a loop lengthen the lag: the loop-track mode leaves its own count there.
    struct Case {
        const char* name;
        int8_t stunt;
        float lag, rate, lag_after;
    };
    const Case cases[] = {
        {"level flight", 0, 5.0f, 1.0f, 4.5f},
        {"a roll", 1, 2.0f, 1.0f, 7.5f},
        {"a roll the other way", -1, 2.0f, 1.0f, 7.5f},
        {"a loop", 2, 3.0f, 1.0f, 7.5f},
        {"a loop the other way", -2, 3.0f, 1.0f, 7.5f},
        {"a loop-track count", 3, 5.0f, 1.0f, 4.5f},
        {"just above 2", 0, 2.25f, 1.0f, 1.75f},
        {"at 2", 0, 2.0f, 1.0f, 2.0f},
        {"below 2", 0, 1.0f, 1.0f, 2.0f},
        {"a step longer than the gap", 0, 5.0f, 16.0f, 4.5f},
    };
    recomp::write_s32(rdram(), racer_countdown, 100); // distance 120, height 45 at once
    const uint32_t object = racer(0);
    const uint32_t r = racer_record(object);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        recomp::write_s8(rdram(), r + rd::stunt, c.stunt);
        recomp::write_f32(rdram(), r + rd::camera_lag, c.lag);
        recomp::write_s16(rdram(), camera_at + cam::pitch, 0);
        recomp::write_f32(rdram(), camera_at + cam::y, 100.0f);
        update(object, c.rate);
        EXPECT_FLOAT_EQ(f32(r + rd::camera_lag), c.lag_after);
        // Far under the ceiling and level, the pitch stays 0, so the offset's angle is -0x400.
        ASSERT_EQ(s16(camera_at + cam::pitch), 0);
        const float v = 45.0f * call<float>(coss_f, -0x400) + call<float>(sins_f, -0x400) * 120.0f;
        const float gap = 100.0f - v;
        const float step = std::min(gap, gap * c.rate / c.lag_after);
        EXPECT_FLOAT_EQ(cam_f32(cam::y), 100.0f - step);
    }
}

TEST_F(PlaneCameraTest, TheRollFollowsTheBankOrLevelsOutInStunts) {
    // Following: an eighth of (bank >> 4) - roll, the difference brought up by 0xFFFF
    // below -32768. In any stunt or while the hub guide blends in: a quarter of the way
    // back to 0, from the far side of the turn when the roll as u16 is above 0x8000.
    struct Case {
        const char* name;
        int8_t stunt;
        int16_t blend;
        int16_t bank, roll, after;
    };
    const Case cases[] = {
        {"banking right", 0, 0, 0x4000, 0, 0x80},
        {"banking left", 0, 0, -0x4000, 0, -0x80},
        {"back from a roll past the seam", 0, 0, 0, -0x1000, -0x1000 + 4095 / 8},
        {"toward a full bank", 0, 0, INT16_MIN, 0x7000, 0x7000 + (-2048 - 0x7000) / 8},
        {"a roll levels out", 1, 0, 0x4000, 0x1000, 0x1000 - 0x1000 / 4},
        {"a loop levels out from the far side", 2, 0, 0x4000, -0x7000, -0x7000 + 0x6FFF / 4},
        {"a roll levels out from the far side", -1, 0, 0, -0x1000, -0x1000 + 0x0FFF / 4},
        {"any stunt value", 3, 0, 0x4000, 0x1000, 0xC00},
        {"the guide blending in", 0, 512, 0x4000, 0x1000, 0xC00},
    };
    const uint32_t object = racer(0);
    const uint32_t r = racer_record(object);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        recomp::write_s8(rdram(), r + rd::stunt, c.stunt);
        recomp::write_s16(rdram(), racer_npc_blend, c.blend);
        recomp::write_s16(rdram(), r + rd::roll, c.bank);
        recomp::write_s16(rdram(), camera_at + cam::roll, c.roll);
        update(object, 1.0f);
        EXPECT_EQ(s16(camera_at + cam::roll), c.after);
    }
}

} // namespace
