// The hovercraft: the eased steering, thrust, brake and drag, the boost pad and ring,
// the hop, the count out of the water, and its camera, water tilt and hits.
#include <cmath>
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

// Addresses of constants read by the code under test. The width matters: among the floating-point
// ones drag_coefficient is the single f32 and goes through set_f32, the rest are doubles.
constexpr uint32_t race_rate_scale = 0x800E6938;    // f64
constexpr uint32_t throttle_rise = 0x800E6940;      // f64
constexpr uint32_t backwards_thrust = 0x800E6950;   // f64
constexpr uint32_t brake_rise = 0x800E6958;         // f64
constexpr uint32_t brake_cap_test = 0x800E6960;     // f64
constexpr uint32_t drag_coefficient = 0x800E6980;   // f32
constexpr uint32_t stick_back_divisor = 0x800E6990; // f64
constexpr uint32_t accel_scale = 0x800E69A0;        // f64
constexpr uint32_t still_water_tilt = 0x800E6A30;   // f64
constexpr uint32_t mixed_vehicles = 0x8011B2A0;     // u8 race flag
constexpr uint32_t button_a = 0x8000, button_b = 0x4000, button_r = 0x0010;

// Drives the hovercraft's update, func_80046524, one call per step. The tests choose the
// constants, so the expected numbers can be worked out by hand.
class HovercraftTest : public VehicleTest {
protected:
    HovercraftTest() {
        // Scales of 1.0 leave a product unchanged, and a divisor of 100 lets a stick of -50 count
        // as a half.
        set_f64(accel_scale, 1.0);
        set_f64(backwards_thrust, 1.0);
        set_f64(brake_cap_test, 10.0);
        set_f64(stick_back_divisor, 100.0);
    }
    void hover(uint32_t object, int32_t rate = 1, float ratef = 1.0f) { drive(func_80046524, object, rate, ratef); }
    // Water of kind `kind` at height `height` under the craft, its normal straight up.
    void water(int8_t kind, float height) {
        // Captures kind and height by value, since the action runs after this helper has returned.
        // It answers through the output addresses in arguments 1 and 2 and returns the kind; a
        // later call to water replaces it.
        log_.actions["get_wave_properties"] = [=](uint8_t* rdram, recomp_context* ctx) {
            recomp::write_f32(rdram, recomp::arg<uint32_t>(ctx, 1), height);
            const uint32_t normal = recomp::arg<uint32_t>(ctx, 2);
            recomp::write_f32(rdram, normal, 0.0f);
            recomp::write_f32(rdram, normal + 4, 1.0f);
            recomp::write_f32(rdram, normal + 8, 0.0f);
            recomp::set_result(ctx, int32_t{kind});
        };
    }
};

TEST_F(HovercraftTest, SteeringEasesAnEighthOfTheGapPerFrameUnitAtLeastOne) {
    struct Case {
        int32_t stick;
        int8_t steer;
        int32_t rate;
        bool race_flag;
        int32_t after;
    };
    // The steer moves toward the stick by gap x rate / 8, cut to a whole number: 70 x 2 / 8 = 17.5
    // gives 17, and 70 / 8 = 8.75 gives 8. With the flag the rate becomes 2.2, and 19.25 gives 19.
    // A gap of 1 would give 0 and not close, so the step is at least 1 either way.
    for (const Case& c : {Case{70, 0, 2, false, 17}, Case{1, 0, 1, false, 1}, Case{-1, 0, 1, false, -1},
                          Case{70, 0, 1, false, 8}, Case{70, 0, 1, true, 19}}) {
        SCOPED_TRACE(testing::Message() << c.stick << " rate " << c.rate << " flag " << c.race_flag);
        // The race flag scales the rate for the whole update.
        set_f64(race_rate_scale, 2.2);
        recomp::write_u8(rdram(), mixed_vehicles, c.race_flag ? 1 : 0);
        stick(c.stick, 0);
        const uint32_t object = racer(0, RacerDataBuilder().u8(rd::steer, static_cast<uint8_t>(c.steer)));
        hover(object, c.rate, static_cast<float>(c.rate));
        EXPECT_EQ(s8(racer_record(object) + rd::steer), c.after);
    }
}

TEST_F(HovercraftTest, ThrustBrakeAndDragAlongTheRear) {
    // The craft faces +z, so the rear is +z and forwards is -z.
    struct Case {
        const char* name;
        float forward, throttle;
        uint32_t buttons;
        int32_t stick_y;
        float brake_rise_value, drag;
        float vz;
    };
    // With the coefficient at 0.01, linear drag is 8 x 0.01 x speed: 3.0 gives 0.24 and 0.4 gives
    // 0.032, which B near standstill multiplies by 16 to 0.512. Holding A at speed takes the
    // square instead, 0.01 x 9 = 0.09. These results are positive because drag pushes toward the
    // rear, +z, against forward motion.
    for (const Case& c : {
             Case{"A rolling backwards: full thrust", 1.0f, 0.5f, button_a, 0, 0.0f, 0.0f, -1.0f},
             Case{"A moving forwards: the throttle's square", -1.0f, 0.5f, button_a, 0, 0.0f, 0.0f, -0.25f},
             Case{"B near standstill: drag x 16", -0.4f, 0.0f, button_b, 0, 0.0f, 0.01f, 0.512f},
             Case{"no B near standstill", -0.4f, 0.0f, 0, 0, 0.0f, 0.01f, 0.032f},
             // The brake of 0.5 gives 0.25 of brake force, and pulling back halves the acceleration.
             Case{"B with the stick back: reverse", 0.0f, 0.0f, button_b, -50, 0.5f, 0.0f, 0.0625f},
             Case{"A released at speed: linear drag", -3.0f, 0.0f, 0, 0, 0.0f, 0.01f, 0.24f},
             Case{"A held at speed: square drag", -3.0f, 0.0f, button_a, 0, 0.0f, 0.01f, 0.09f},
         }) {
        SCOPED_TRACE(c.name);
        set_f64(brake_rise, c.brake_rise_value);
        set_f32(drag_coefficient, c.drag);
        held(c.buttons);
        stick(0, c.stick_y);
        const uint32_t object =
            racer(0, RacerDataBuilder().f32(rd::forward_speed, c.forward).f32(rd::throttle, c.throttle));
        hover(object);
        EXPECT_NEAR(vel(object, 2), c.vz, 1e-4f); // the pivot's displacement is taken back out
    }
}

TEST_F(HovercraftTest, ABoostPadStartsABoostOnlyWhenNoneRuns) {
    struct Case {
        int8_t timer_before;
        int32_t countdown;
        int32_t timer_after;
        size_t sounds;
    };
    // A fresh boost reads 45 after its first update, with one sound. One already at 10 goes on to
    // 9 and is not started again; during the countdown it does not run and stays at 10.
    for (const Case& c : {Case{0, 0, 45, 1}, Case{10, 0, 9, 0}, Case{10, 50, 10, 0}}) {
        SCOPED_TRACE(testing::Message() << int{c.timer_before} << " countdown " << c.countdown);
        log_.calls.clear();
        recomp::write_s32(rdram(), racer_countdown, c.countdown);
        RacerDataBuilder data;
        data.u8(rd::boost_timer, static_cast<uint8_t>(c.timer_before)).u8(rd::ground_contacts, 4);
        // One of the four contacts on surface 3 is enough for the boost; the others get 255.
        for (uint32_t i = 0; i < 4; ++i) {
            data.u8(rd::contact_surface + i, i == 0 ? 3 : 255);
        }
        const uint32_t object = racer(0, data);
        hover(object);
        EXPECT_EQ(s8(racer_record(object) + rd::boost_timer), c.timer_after);
        EXPECT_EQ(log_.named("racer_play_sound").size(), c.sounds);
    }
}

TEST_F(HovercraftTest, ARingBoostsAComputerAtOnceAndSlowsAPlayerUntilLinedUp) {
    struct Case {
        bool computer;
        int16_t ring_yaw;
        bool pending;
        float vx;
    };
    for (const Case& c :
         {Case{false, 2000, true, 3.0f}, Case{true, 2000, false, 4.0f}, Case{false, 1000, false, 4.0f}}) {
        SCOPED_TRACE(testing::Message() << "computer " << c.computer << " yaw " << c.ring_yaw);
        // A computer racer is marked by -1 both here and in the record, so the two have to change
        // together.
        recomp::write_s32(rdram(), racer_current_player, c.computer ? -1 : 0);
        const uint32_t object = racer(c.computer ? -1 : 0, ring(c.ring_yaw));
        velocity(object, 4.0f, 0.0f, 0.0f);
        hover(object);
        const uint32_t r = racer_record(object);
        EXPECT_EQ(recomp::read_u8(rdram(), r + rd::zipper_hit), c.pending ? 1 : 0);
        // A boost taken runs its first frame unit in the same update.
        EXPECT_EQ(s8(r + rd::boost_timer), c.pending ? 0 : 44);
        // A ring at yaw 2000 makes the player wait and takes a quarter off the speed, 4.0 to 3.0.
        // The computer takes the same ring at once, and the player does so at yaw 1000.
        EXPECT_FLOAT_EQ(vel(object, 0), c.vx);
    }
}

TEST_F(HovercraftTest, AHopOnRGivesUpTo5Point5OnWaterAnd3Point5MoreOnLand) {
    struct Case {
        bool on_water;
        float vy;
    };
    // Both cases end at 5.5 by different sums. On land 3.5 is added to the 2.0 left after gravity;
    // on water the speed is brought up to 5.5 itself.
    for (const Case& c : {Case{true, 5.5f}, Case{false, 5.5f}}) {
        SCOPED_TRACE(c.on_water ? "water" : "land");
        recomp::write_f32(rdram(), racer_gravity, 1.0f); // the driver leaves 0.75 there
        water(c.on_water ? 11 : 0, 10.0f);
        pressed(button_r);
        const uint32_t object = racer(0, RacerDataBuilder().u8(rd::ground_contacts, c.on_water ? 0 : 2));
        // The measured upward speed is 2.0 after this update's gravity.
        velocity(object, 0.0f, 2.75f, 0.0f);
        hover(object);
        EXPECT_FLOAT_EQ(vel(object, 1), c.vy);
        EXPECT_GT(s8(racer_record(object) + rd::hop_timer), 0);
    }
}

TEST_F(HovercraftTest, LeavingTheWaterCountsFiveUpdatesBeforeTheDepthGoes) {
    water(11, 10.0f);
    const uint32_t object = racer(0);
    const uint32_t r = racer_record(object);
    hover(object);
    EXPECT_FLOAT_EQ(f32(r + rd::water_depth), 10.0f) << "the hull 10 below the surface at hover height 0";
    // The count is set to 5 in the water and taken down once in the same update, so 4 is what
    // remains.
    EXPECT_EQ(s8(r + rd::in_water), 4);
    water(0, 0.0f);
    for (int32_t left = 3; left >= 0; --left) {
        hover(object);
        EXPECT_EQ(s8(r + rd::in_water), left);
        EXPECT_GT(f32(r + rd::water_depth), 0.0f);
    }
    // The depth is cleared by an update that begins with the count at 0, one later than the update
    // that brought it to 0.
    hover(object);
    EXPECT_EQ(f32(r + rd::water_depth), 0.0f);
}

TEST_F(HovercraftTest, ABounceOfTheCollisionStepLastsOneUpdate) {
    // Takes the place of the collision step and writes 20 into the timer of the racer record it is
    // given.
    log_.actions["func_80054FD0"] = [](uint8_t* rdram, recomp_context* ctx) {
        recomp::write_s8(rdram, recomp::arg<uint32_t>(ctx, 1) + rd::impulse_timer, 20);
    };
    struct Case {
        int8_t before;
        int32_t after;
    };
    // From 0 the bounce's 20 is cut to 1, which leaves it a single update. A timer already running
    // at 5 goes on to 4, and the 20 is dropped.
    for (const Case& c : {Case{0, 1}, Case{5, 4}}) {
        SCOPED_TRACE(int{c.before});
        const uint32_t object = racer(0, RacerDataBuilder().u8(rd::impulse_timer, static_cast<uint8_t>(c.before)));
        hover(object);
        EXPECT_EQ(s8(racer_record(object) + rd::impulse_timer), c.after);
    }
}

TEST_F(HovercraftTest, OnlyAPlayerLeavingTheLevelIsPutBack) {
    // A result of 1 from move_object reports that the racer left the level. Both racers get it,
    // and func_800230D0 is called for the player alone.
    log_.actions["move_object"] = [](uint8_t*, recomp_context* ctx) { recomp::set_result(ctx, 1); };
    for (const bool computer : {false, true}) {
        SCOPED_TRACE(computer);
        log_.calls.clear();
        recomp::write_s32(rdram(), racer_current_player, computer ? -1 : 0);
        hover(racer(computer ? -1 : 0));
        EXPECT_EQ(log_.named("func_800230D0").size(), computer ? 0u : 1u);
        EXPECT_EQ(log_.named("onscreen_ai_racer_physics").size(), computer ? 1u : 0u);
    }
}

// Tests the camera, the water tilt and the hits by direct calls, without running the whole
// hovercraft update.
class HovercraftCameraTest : public VehicleTest {
protected:
    // The tilt test calls this routine for real, so it has to be taken off the list of faked
    // calls.
    HovercraftCameraTest() { faked_racer_calls.erase("rotate_racer_in_water"); }
    void update(uint32_t object, float ratef = 16.0f) {
        call(update_camera_hovercraft, ratef, object, racer_record(object));
    }
};

TEST_F(HovercraftCameraTest, ThePitchTargetFollowsANoseUpHalfAndANoseDownWhole) {
    struct Case {
        int16_t pitch;
        int32_t camera_pitch;
    };
    // The camera pitch is 1024 plus an offset. Nose up at 2000 takes off 218, nose down at -2000
    // adds twice that, 436, and 1000 is too small to change it.
    for (const Case& c : {Case{2000, 1024 - 218}, Case{-2000, 1024 + 436}, Case{1000, 1024}}) {
        SCOPED_TRACE(c.pitch);
        // The camera is one record shared by all cases, so its pitch is put back to 0 before each;
        // otherwise the result of one case would be the start of the next.
        recomp::write_s16(rdram(), camera_at + cam::pitch, 0);
        const uint32_t object = racer(0);
        recomp::write_s16(rdram(), object + tr::x_rotation, c.pitch);
        update(object);
        EXPECT_EQ(s16(camera_at + cam::pitch), c.camera_pitch);
    }
}

TEST_F(HovercraftCameraTest, TheCountdownSnapsAndABoostPullsInThenOut) {
    struct Case {
        int32_t countdown;
        int8_t boost;
        float distance;
    };
    // The countdown puts the distance at 165 in one step. With 46 left of a boost the distance
    // moves below its start of 0, with 10 left above it, so the camera comes closer first and
    // backs off later.
    for (const Case& c : {Case{100, 0, 165.0f}, Case{0, 46, -3.75f}, Case{0, 10, 22.5f}}) {
        SCOPED_TRACE(testing::Message() << c.countdown << " boost " << int{c.boost});
        recomp::write_s32(rdram(), racer_countdown, c.countdown);
        recomp::write_f32(rdram(), camera_at + cam::distance, 0.0f);
        recomp::write_f32(rdram(), camera_at + cam::y, 500.0f);
        const uint32_t object = racer(0, RacerDataBuilder().u8(rd::boost_timer, static_cast<uint8_t>(c.boost)));
        update(object);
        EXPECT_FLOAT_EQ(f32(camera_at + cam::distance), c.distance);
        if (c.countdown != 0) {
            EXPECT_FLOAT_EQ(f32(camera_at + 0x20), 65.0f);
            EXPECT_LT(f32(camera_at + cam::y), 500.0f) << "the camera y follows the racer exactly";
        }
    }
}

TEST_F(HovercraftCameraTest, StillWaterTiltsFullyAtRestWithoutAPushAndLessWithSpeed) {
    set_f64(still_water_tilt, 0.1);
    constexpr uint32_t normal = 0x80715200;
    struct Case {
        int8_t kind;
        float speed;
        bool pushed, tilted;
    };
    int32_t full_roll = 0;
    for (const Case& c : {Case{11, 0.0f, true, true}, Case{14, 0.0f, false, true}, Case{14, 10.0f, false, false}}) {
        SCOPED_TRACE(testing::Message() << int{c.kind} << " speed " << c.speed);
        // A normal of unit length leaning 30 degrees toward x, which gives the water a slope to
        // tilt and push the craft.
        recomp::write_f32(rdram(), normal, 0.5f);
        recomp::write_f32(rdram(), normal + 4, 0.866f);
        recomp::write_f32(rdram(), normal + 8, 0.0f);
        const uint32_t object = racer(0, RacerDataBuilder().f32(rd::forward_speed, -c.speed));
        call(rotate_racer_in_water, object, racer_record(object), normal, int32_t{c.kind}, 16, 0, 1.0f);
        // The object starts at x 0, so any other x afterwards is the push of the slope.
        EXPECT_EQ(f32(object + tr::x_position) != 0.0f, c.pushed);
        const int32_t roll = s16(racer_record(object) + rd::roll);
        // The kind 11 case has to come first: it stores the full roll that the kind 14 cases are
        // compared with.
        if (c.kind == 11) {
            full_roll = roll;
            EXPECT_NE(roll, 0);
        } else {
            EXPECT_EQ(roll, c.tilted ? full_roll : 0);
        }
    }
}

TEST_F(HovercraftCameraTest, HitsByKind) {
    struct Case {
        const char* name;
        bool computer;
        int8_t kind, bananas;
        int16_t shield;
        float vx, vy;
        int32_t tumble, flatten, stun;
        size_t drops, voices;
    };
    // Each case starts with a velocity of 4.0 along x and 1.0 upwards. The computer hit by kind 1
    // stops and is thrown up at 8.0; the player with bananas keeps half, 2.0, and gets 6.0. Kinds
    // 3 and 9 leave the motion alone but still bring a banana drop and a voice. Kind 4 flattens
    // for 60.
    for (const Case& c : {
             Case{"shielded", false, 1, 0, 5, 4.0f, 1.0f, 0, 0, 0, 0, 0},
             Case{"computer kind 1", true, 1, 3, 0, 0.0f, 8.0f, 1, 0, 0, 1, 1},
             Case{"player with bananas kind 2", false, 2, 3, 0, 2.0f, 6.0f, 1, 0, 0, 1, 1},
             Case{"kind 3", false, 3, 0, 0, 4.0f, 1.0f, 0, 0, 0, 1, 1},
             Case{"kind 4 flattens without a drop", false, 4, 0, 0, 4.0f, 1.0f, 0, 60, 0, 0, 1},
             Case{"kind 6 stuns", false, 6, 0, 0, 2.0f, 1.0f, 0, 0, 120, 1, 1},
             Case{"a kind past the table", false, 9, 0, 0, 4.0f, 1.0f, 0, 0, 0, 1, 1},
         }) {
        SCOPED_TRACE(c.name);
        set_f64(0x800E6A18, 0.5);
        log_.calls.clear();
        const uint32_t object = racer(c.computer ? -1 : 0, RacerDataBuilder()
                                                               .u8(rd::pending_hit, static_cast<uint8_t>(c.kind))
                                                               .u8(rd::banana_count, static_cast<uint8_t>(c.bananas))
                                                               .u16(rd::shield_timer, static_cast<uint16_t>(c.shield)));
        velocity(object, 4.0f, 1.0f, 4.0f);
        const uint32_t r = racer_record(object);
        call(racer_attack_handler_hovercraft, object, r);
        // The hit is used up in each case, the shielded one and kind 9 included, so it does not
        // strike again on the next update.
        EXPECT_EQ(s8(r + rd::pending_hit), 0);
        EXPECT_FLOAT_EQ(vel(object, 0), c.vx);
        EXPECT_FLOAT_EQ(vel(object, 1), c.vy);
        EXPECT_EQ(s8(r + rd::tumble_state), c.tumble);
        EXPECT_EQ(s8(r + rd::flatten_timer), c.flatten);
        EXPECT_EQ(s16(r + rd::stun_timer), c.stun);
        EXPECT_EQ(log_.named("drop_bananas").size(), c.drops);
        EXPECT_EQ(log_.named("play_random_character_voice").size(), c.voices);
    }
}

} // namespace

namespace {

// A player's hovercraft through the per-frame object update: it floats on flat water at
// its hover height and hops once when R is pressed.
TEST_F(HovercraftTest, APlayerHovercraftFloatsThroughTheObjectUpdateAndHopsOnR) {
    constexpr uint32_t hover_per_speed = 0x800E69E8; // f64
    set_f64(hover_per_speed, 2.0);
    use_real("update_player_racer");
    recomp::write_s32(rdram(), game::data::path_update_flag, 1);
    recomp::write_u8(rdram(), game::data::pre_race_state, 2);
    water(11, 10.0f);
    // At rest the hover line is the water line: 2 under it the hull is 2 deep.
    const uint32_t object = racer(0, RacerDataBuilder().u8(rd::vehicle, 1).u8(rd::vehicle_real, 1), 0.0f, 8.0f, 0.0f);
    const uint32_t r = racer_record(object);
    call(obj_update, 1);
    EXPECT_EQ(log_.named("func_80046524").size(), 0u) << "the driver runs for real";
    EXPECT_GT(f32(r + rd::water_depth), 0.0f);
    EXPECT_EQ(s8(r + rd::in_water), 4) << "5 in the water, counted down once";
    // The press is written to the game's own button word, from which it reaches the driver during
    // the object update.
    recomp::write_u16(rdram(), game::data::buttons_pressed, 0x0010);
    call(obj_update, 1);
    const float hop = vel(object, 1);
    EXPECT_GE(hop, 4.5f) << "the hop";
    // Releasing R leaves the craft without a new press: a second hop would push the upward speed
    // above the first one, which the last check rules out.
    recomp::write_u16(rdram(), game::data::buttons_pressed, 0);
    call(obj_update, 1);
    EXPECT_LE(vel(object, 1), hop) << "pressed once, it hops once";
}

} // namespace
