// The car off the ground, its hits and spin-outs, and its wheels.
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "racer_fixture.h"

namespace {

using namespace test_support;
using namespace game::data::racers;
namespace ob = game::records::object;
namespace rd = game::records::racer_data;
namespace tr = game::records::obj_transform;
namespace oh = game::records::object_header;

// Addresses in game memory of doubles the driven code reads. A test writes the ones it needs
// before the call, so the expected numbers follow from values chosen in the test.
constexpr uint32_t live_steer_speed = 0x800E6C98;   // f64
constexpr uint32_t water_fall_damp = 0x800E6C90;    // f64
constexpr uint32_t gravity_stick_up = 0x800E6CD0;   // f64
constexpr uint32_t gravity_stick_down = 0x800E6CD8; // f64

// Runs the car's routines one at a time on a racer built in emulated memory: a test fills the
// record, makes a call through a helper below and reads the record back. Faked calls are kept in
// log_ with their arguments.
class CarMotionTest : public RacerTest {
protected:
    CarMotionTest() {
        faking_wrapped_calls = true;
        fake_racer_calls({"sndp_stop", "drop_bananas", "rotate_racer_in_water"});
        // Matches the racer(0) that the tests build, so the record and the current-player global
        // name the same player.
        recomp::write_s32(rdram(), racer_current_player, 0);
    }
    void air(uint32_t object, int32_t rate = 1) {
        call(update_car_velocity_offground, object, racer_record(object), rate, static_cast<float>(rate));
    }
    void hit(uint32_t object, int32_t rate = 1) { call(racer_attack_handler_car, object, racer_record(object), rate); }
    void spin(uint32_t object) { call(racer_spinout_car, object, racer_record(object), 1, 1.0f); }
};

TEST_F(CarMotionTest, TheLandingVolumeFollowsTheFallSpeed) {
    struct Case {
        float vy;
        int8_t stunt;
    };
    // The three volumes fit 40 plus 10 for each unit of fall: 1.0 gives 50 and 4.0 gives 80. A
    // fall of 9.0 would make 130, more than a signed byte holds, and is held at 127 instead of
    // wrapping to a negative volume.
    for (const Case& c : {Case{-4.0f, 80}, Case{-1.0f, 50}, Case{-9.0f, 127}}) {
        SCOPED_TRACE(c.vy);
        const uint32_t object = racer(0);
        recomp::write_f32(rdram(), object + ob::y_velocity, c.vy);
        air(object);
        EXPECT_EQ(s8(racer_record(object) + rd::stunt), c.stunt);
    }
}

TEST_F(CarMotionTest, TheStickPitchesTheCarAndChangesGravityOnlyBeyondFifty) {
    recomp::write_f32(rdram(), racer_gravity, 1.0f);
    recomp::write_f64(rdram(), gravity_stick_up, 2.0);
    recomp::write_f64(rdram(), gravity_stick_down, 0.5);
    struct Case {
        int32_t stick_y;
        int16_t pitch;
        float vy;
    };
    // Stick 50: a target of -3200 (wrapped by 65535 to -3199), an eighth of it a tick.
    for (const Case& c : {Case{49, 0, -1.0f}, Case{50, -400, -1.0f}, Case{51, -408, -2.0f}, Case{-60, 480, -0.5f}}) {
        SCOPED_TRACE(c.stick_y);
        recomp::write_s32(rdram(), racer_stick_y, c.stick_y);
        const uint32_t object = racer(0);
        air(object);
        // The eighth is rounded down, not toward zero. Stick 51 targets 51 x -64 = -3264, wrapped
        // to -3263; an eighth is -407.875, stored as -408. Stick -60 targets 3840, which needs no
        // wrap and gives 480. Stick 49 leaves the pitch at 0.
        EXPECT_EQ(s16(object + tr::x_rotation), c.pitch);
        // The pitch starts at 50 but the gravity change needs 51: at 50 the car already pitches
        // and still falls by 1.0. Stick 51 doubles the fall to 2.0 and stick -60 halves it to 0.5.
        EXPECT_FLOAT_EQ(f32(object + ob::y_velocity), c.vy);
    }
}

TEST_F(CarMotionTest, TheCarTurnsInTheAirAsAtTakeOffWhateverTheRate) {
    recomp::write_f64(rdram(), live_steer_speed, 100.0);
    for (const int32_t rate : {1, 4}) {
        SCOPED_TRACE(rate);
        const uint32_t object =
            racer(0, RacerDataBuilder().u8(rd::pitch_input, 10).u8(rd::steer, 40).u16(rd::heading, 500));
        air(object, rate);
        // The heading drops by 60 at both rates. Were the turn multiplied by the rate, four units
        // would take off 240 and leave 260.
        EXPECT_EQ(s16(racer_record(object) + rd::heading), 440);
    }
}

TEST_F(CarMotionTest, InWaterTheFallIsClampedBeforeItIsDampedAndTheWavesTurnTheCar) {
    recomp::write_f64(rdram(), water_fall_damp, 0.5);
    const uint32_t object = racer(0, RacerDataBuilder().f32(rd::water_depth, 3.0f));
    recomp::write_f32(rdram(), object + ob::y_velocity, -5.0f);
    air(object);
    // The order shows in the result: -5.0 clamped to -2.0 and then halved is -1.0, while halving
    // first would give -2.5 and the clamp -2.0.
    EXPECT_FLOAT_EQ(f32(object + ob::y_velocity), -1.0f);
    ASSERT_EQ(log_.named("rotate_racer_in_water").size(), 1u);
    EXPECT_EQ(log_.named("rotate_racer_in_water")[0].args[2], racer_water_normal);
    EXPECT_EQ(s8(racer_record(object) + rd::stunt), 0); // no landing volume in water
}

TEST_F(CarMotionTest, AHitIsAppliedOnceUnlessAShieldOrTheFlatteningHoldsIt) {
    recomp::write_f64(rdram(), 0x800E6D50, 12.0); // the kick's upward speed
    struct Case {
        const char* name;
        int8_t kind, bananas;
        int16_t shield;
        int8_t flat, vehicle;
        float forward, vy;
        int8_t pending_after;
        size_t drops, voices;
        int16_t recover, stun;
        std::vector<uint32_t> sounds;
    };
    // Each case starts at forward speed -16, negative being forwards: -4 is a quarter kept, -8 a
    // half, 0 a dead stop, and -16 means the hit left the speed alone. Vehicles 4 and 5 stand on
    // either side of a limit: 5 still gets the banana drop and the 360 recovery time, but no voice
    // and no change of speed.
    const Case cases[] = {
        {"a shield discards it", 1, 3, 1, 0, 0, -16.0f, 0.0f, 0, 0, 0, 0, 0, {}},
        {"a tumble with bananas is softer", 1, 3, 0, 0, 0, -4.0f, 8.5f, 0, 1, 1, 360, 0, {}},
        {"a tumble without bananas", 1, 0, 0, 0, 0, 0.0f, 10.5f, 0, 1, 1, 360, 0, {}},
        {"a squash while flat waits", 4, 0, 0, 30, 0, -16.0f, 0.0f, 4, 0, 0, 0, 0, {}},
        {"a spin drops no bananas", 2, 3, 0, 0, 0, -16.0f, 0.0f, 0, 0, 1, 360, 0, {315}},
        {"a kick (kind 5) throws the car up", 5, 0, 0, 0, 0, 0.0f, 12.0f, 0, 1, 1, 360, 0, {313}},
        {"a stun (kind 6) halves the speed", 6, 0, 0, 0, 0, -8.0f, 0.0f, 0, 1, 1, 360, 120, {}},
        {"the largest car kind takes it", 6, 0, 0, 0, 4, -8.0f, 0.0f, 0, 1, 1, 360, 120, {}},
        {"a boss vehicle keeps the hit pending", 1, 0, 0, 0, 5, -16.0f, 0.0f, 1, 1, 0, 360, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The log lives through the whole loop; without clearing it, calls of earlier cases would
        // be added to the counts below.
        log_.calls.clear();
        const uint32_t object = racer(0, RacerDataBuilder()
                                             .u8(rd::pending_hit, static_cast<uint8_t>(c.kind))
                                             .u8(rd::banana_count, static_cast<uint8_t>(c.bananas))
                                             .u16(rd::shield_timer, static_cast<uint16_t>(c.shield))
                                             .u8(rd::flatten_timer, static_cast<uint8_t>(c.flat))
                                             .u8(rd::vehicle, static_cast<uint8_t>(c.vehicle))
                                             .f32(rd::forward_speed, -16.0f));
        const uint32_t r = racer_record(object);
        hit(object);
        EXPECT_EQ(s8(r + rd::pending_hit), c.pending_after);
        EXPECT_FLOAT_EQ(f32(r + rd::forward_speed), c.forward);
        EXPECT_FLOAT_EQ(f32(object + ob::y_velocity), c.vy);
        EXPECT_EQ(log_.named("drop_bananas").size(), c.drops);
        EXPECT_EQ(log_.named("play_random_character_voice").size(), c.voices);
        EXPECT_EQ(s16(r + rd::hit_recover_timer), c.recover);
        EXPECT_EQ(s16(r + rd::stun_timer), c.stun);
        std::vector<uint32_t> sounds;
        for (const auto& call : log_.named("racer_play_sound")) {
            sounds.push_back(call.args[1]);
        }
        EXPECT_EQ(sounds, c.sounds);
    }
}

TEST_F(CarMotionTest, TheFlatteningEndsWithItsSoundAndLetsAWaitingSquashIn) {
    const uint32_t object = racer(0, RacerDataBuilder().u8(rd::flatten_timer, 2).u8(rd::pending_hit, 4));
    const uint32_t r = racer_record(object);
    hit(object);
    EXPECT_EQ(s8(r + rd::flatten_timer), 1);
    EXPECT_EQ(s8(r + rd::pending_hit), 4); // still flat: it waits
    EXPECT_TRUE(log_.named("racer_play_sound").empty());
    // The timer is counted down before the pending hit is looked at: in this one call it goes from
    // 1 to 0, the ending sound plays, and the waiting squash is applied and starts a new
    // flattening of 60.
    hit(object);
    ASSERT_EQ(log_.named("racer_play_sound").size(), 1u);
    EXPECT_EQ(log_.named("racer_play_sound")[0].args[1], 320u);
    EXPECT_EQ(s8(r + rd::flatten_timer), 60);
    EXPECT_EQ(s8(r + rd::pending_hit), 0);
}

TEST_F(CarMotionTest, PushingTheStickTheSpinsWayDropsTheLastTurn) {
    struct Case {
        int32_t stick;
        int8_t turns_after_first;
    };
    for (const Case& c : {Case{60, 0}, Case{0, 1}, Case{-60, 1}}) {
        SCOPED_TRACE(c.stick);
        // Two turns are left, and the offset starts at 4098, above 0. It has to climb past the top
        // of a signed 16-bit value and come up again from the negative side before the first turn
        // counts as ended.
        const uint32_t object = racer(0, RacerDataBuilder().u8(rd::tumble_timer, 2).u16(rd::yaw_offset, 4098));
        const uint32_t r = racer_record(object);
        int updates = 0;
        // Stops when the turn count changes. The limit of 100 updates turns a spin that does not
        // end into a failed check instead of a hanging test.
        while (s8(r + rd::tumble_timer) == 2 && updates < 100) {
            // Written again before every update because the spin-out leaves 0 in racer_stick_x, as
            // the last check shows; a single write would steer the first update alone.
            recomp::write_s32(rdram(), racer_stick_x, c.stick);
            spin(object);
            ++updates;
        }
        // The first turn ends once the offset climbs from below 0 to 1 or more.
        EXPECT_GT(updates, 1);
        EXPECT_GE(s16(r + rd::yaw_offset), 1);
        EXPECT_EQ(s8(r + rd::tumble_timer), c.turns_after_first);
        EXPECT_EQ(s32(racer_stick_x), 0);
    }
}

// Adds wheels to the car. They hang on the racer through a list in memory, and wheels_ keeps their
// addresses for the checks.
class CarWheelsTest : public CarMotionTest {
protected:
    static constexpr uint32_t wheel_header = 0x80716000;
    static constexpr uint32_t list_at = 0x80716100;

    // A racer with `count` attached wheels, each with a 4-frame header of scale 2.
    uint32_t car_with_wheels(int32_t count, RacerDataBuilder data = RacerDataBuilder()) {
        // One header serves all the wheels. Its model count of 4 is the number of frames, so
        // stepping back from frame 0 lands on 3, and its scale of 2.0 is the wheels' normal size.
        recomp::write_u8(rdram(), wheel_header + oh::model_count, 4);
        recomp::write_f32(rdram(), wheel_header + oh::scale, 2.0f);
        const uint32_t object = racer(0, data);
        // The list is a count followed by 32-bit object addresses, the first one at offset 4. The
        // count must not go above 4, the room in wheels_.
        recomp::write_s32(rdram(), list_at, count);
        for (int32_t i = 0; i < count; ++i) {
            const uint32_t wheel = add_object(0.0f, 0.0f, 0.0f);
            recomp::write_u32(rdram(), wheel + ob::header, wheel_header);
            recomp::write_u32(rdram(), list_at + 4 + 4 * static_cast<uint32_t>(i), wheel);
            wheels_[i] = wheel;
        }
        recomp::write_u32(rdram(), object + ob::attachments, list_at);
        return object;
    }
    void turn(uint32_t object) { call(func_80053750, object, racer_record(object), 1.0f); }
    uint32_t wheels_[4] = {};
};

TEST_F(CarWheelsTest, OnlyAFourWheelModelIsAnimated) {
    // A stick of 70 and a forward speed would steer and spin a four-wheel model, so the zeros
    // below show that the animation was skipped.
    recomp::write_s32(rdram(), racer_stick_x, 70);
    for (const int32_t count : {2, 3}) {
        SCOPED_TRACE(count);
        const uint32_t object = car_with_wheels(count, RacerDataBuilder().f32(rd::forward_speed, -5.0f));
        turn(object);
        for (int32_t i = 0; i < count; ++i) {
            EXPECT_EQ(s16(wheels_[i] + tr::y_rotation), count == 2 && i < 2 ? 0x4000 : 0);
            EXPECT_EQ(f32(wheels_[i] + ob::y_position), 0.0f);
        }
        EXPECT_EQ(f32(racer_record(object) + rd::wheel_spin), 0.0f);
    }
}

TEST_F(CarWheelsTest, WheelsHangInTheAirSettleOnTheGroundAndSteerWithTheStick) {
    recomp::write_s32(rdram(), racer_stick_x, 70);
    // Contact bit 0 stands for wheel 0, so that wheel is on the ground and the other three are in
    // the air.
    const uint32_t object = car_with_wheels(4, RacerDataBuilder().u8(rd::contact_bits, 0x1));
    recomp::write_f32(rdram(), wheels_[0] + ob::y_position, -8.0f);
    turn(object);
    EXPECT_FLOAT_EQ(f32(wheels_[0] + ob::y_position), -7.0f); // on the ground: an eighth back to 0
    // In the air a wheel eases down: -1.25 fits an eighth of the way from 0 to -10.
    EXPECT_FLOAT_EQ(f32(wheels_[1] + ob::y_position), -1.25f);
    // Wheels 2 and 3 are the steered pair, at 100 angle units per unit of stick: 70 gives 7000.
    EXPECT_EQ(s16(wheels_[2] + tr::y_rotation), 7000);
    EXPECT_EQ(s16(wheels_[3] + tr::y_rotation), 7000);
    EXPECT_EQ(s16(wheels_[0] + tr::y_rotation), 0);
}

TEST_F(CarWheelsTest, TheSpinStepsAFrameEveryFiveUnits) {
    // Forward speed -12 is clamped to -5: 2.5 a tick, one frame every two ticks.
    const uint32_t object = car_with_wheels(4, RacerDataBuilder().f32(rd::forward_speed, -12.0f));
    std::vector<int32_t> frames;
    for (int tick = 0; tick < 4; ++tick) {
        turn(object);
        frames.push_back(s8(wheels_[3] + 0x3A));
    }
    // A spin of exactly 5.0 waits for the next tick.
    EXPECT_EQ(frames, (std::vector<int32_t>{0, 0, 1, 1}));
    EXPECT_FLOAT_EQ(f32(racer_record(object) + rd::wheel_spin), 5.0f);
}

TEST_F(CarWheelsTest, TheBrakeTheWheelSpinAndReversedWheelsStepTheRightWheels) {
    recomp::write_f64(rdram(), 0x800E6D18, 0.5); // hard-brake and throttle threshold
    struct Case {
        const char* name;
        float start, speed, brake, throttle;
        int8_t wheelspin;
        bool reversed_first;
        std::vector<int32_t> frames;
        float spin;
        uint32_t emitters;
    };
    // Speed -5 adds 2.5 to the spin, speed 4 takes 2.0 off; a step every 5.0.
    const Case cases[] = {
        {"rolling on", 4.0f, -5.0f, 0.0f, 0.0f, 0, false, {1, 1, 1, 1}, 1.5f, 0},
        {"rolling back, below the first frame", 1.0f, 4.0f, 0.0f, 0.0f, 0, false, {3, 3, 3, 3}, 4.0f, 0},
        {"a hard brake locks wheels 2 and 3", 4.0f, -5.0f, 1.0f, 1.0f, 0, false, {1, 1, 0, 0}, 1.5f, 0},
        {"a hard brake without throttle stops the spin", 4.0f, -5.0f, 1.0f, 0.0f, 0, false, {0, 0, 0, 0}, 4.0f, 0},
        {"a wheel-spin turns the front pair in place with smoke",
         4.0f,
         -5.0f,
         0.0f,
         0.0f,
         3,
         false,
         {1, 1, 0, 1},
         1.5f,
         0xC00},
        {"a reversed wheel turns the other way", 4.0f, -5.0f, 0.0f, 0.0f, 0, true, {3, 1, 1, 1}, 1.5f, 0},
    };
    // The first two rows traced: 4.0 + 2.5 = 6.5 passes 5.0, so the frame goes to 1 and 1.5 is
    // left; 1.0 - 2.0 = -1.0 falls below 0, so the frame goes back from 0 to 3 and 5.0 is added,
    // leaving 4.0. A brake of 1.0 exceeds the 0.5: with throttle the spin still turns wheels 0 and
    // 1, without it the spin stays at 4.0.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const uint32_t object = car_with_wheels(4, RacerDataBuilder()
                                                       .f32(rd::forward_speed, c.speed)
                                                       .f32(rd::brake, c.brake)
                                                       .f32(rd::throttle, c.throttle)
                                                       .f32(rd::wheel_spin, c.start)
                                                       .u8(rd::wheelspin_timer, static_cast<uint8_t>(c.wheelspin)));
        if (c.reversed_first) {
            // A 1 in this word of a wheel reverses it: from frame 0 it steps back to 3 while the
            // others go on to 1, and the shared spin still ends at 1.5.
            recomp::write_u32(rdram(), wheels_[0] + 0x78, 1);
        }
        turn(object);
        std::vector<int32_t> frames;
        for (const uint32_t wheel : wheels_) {
            frames.push_back(s8(wheel + 0x3A));
        }
        EXPECT_EQ(frames, c.frames);
        EXPECT_FLOAT_EQ(f32(racer_record(object) + rd::wheel_spin), c.spin);
        EXPECT_EQ(u32(object + ob::particle_flags) & 0xC00u, c.emitters);
    }
}

TEST_F(CarWheelsTest, AWheelEasesToItsScaleOnTheGroundAndToTheWaterScaleInTheAir) {
    recomp::write_f64(rdram(), 0x800E6D20, 0.5);  // easing
    recomp::write_f64(rdram(), 0x800E6D28, 0.75); // the scale in water, of the normal 2.0
    struct Case {
        const char* name;
        uint8_t contacts;
        bool in_water;
        float scale;
    };
    const Case cases[] = {{"on the ground", 0x1, false, 1.5f},
                          {"in the air", 0x0, false, 1.0f},
                          {"in the air over water", 0x0, true, 1.25f},
                          {"on the ground in water", 0x1, true, 1.5f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const uint32_t object = car_with_wheels(
            4, RacerDataBuilder().u8(rd::contact_bits, c.contacts).u8(rd::in_water, c.in_water ? 1 : 0));
        // Wheel 0 starts at 1.0, below its normal 2.0, and half of the gap is closed per call. On
        // the ground the target is 2.0, giving 1.5, in water too; in the air over water it is 0.75
        // x 2.0 = 1.5, giving 1.25. In the air away from water the 1.0 does not change.
        recomp::write_f32(rdram(), wheels_[0] + ob::scale, 1.0f);
        turn(object);
        EXPECT_FLOAT_EQ(f32(wheels_[0] + ob::scale), c.scale);
    }
}

} // namespace
