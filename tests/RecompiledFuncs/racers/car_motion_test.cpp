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

constexpr uint32_t live_steer_speed = 0x800E6C98;   // f64
constexpr uint32_t water_fall_damp = 0x800E6C90;    // f64
constexpr uint32_t gravity_stick_up = 0x800E6CD0;   // f64
constexpr uint32_t gravity_stick_down = 0x800E6CD8; // f64

class CarMotionTest : public RacerTest {
protected:
    CarMotionTest() {
        faking_wrapped_calls = true;
        fake_racer_calls({"sndp_stop", "drop_bananas", "rotate_racer_in_water"});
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
        EXPECT_EQ(s16(object + tr::x_rotation), c.pitch);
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
        EXPECT_EQ(s16(racer_record(object) + rd::heading), 440);
    }
}

TEST_F(CarMotionTest, InWaterTheFallIsClampedBeforeItIsDampedAndTheWavesTurnTheCar) {
    recomp::write_f64(rdram(), water_fall_damp, 0.5);
    const uint32_t object = racer(0, RacerDataBuilder().f32(rd::water_depth, 3.0f));
    recomp::write_f32(rdram(), object + ob::y_velocity, -5.0f);
    air(object);
    EXPECT_FLOAT_EQ(f32(object + ob::y_velocity), -1.0f);
    ASSERT_EQ(log_.named("rotate_racer_in_water").size(), 1u);
    EXPECT_EQ(log_.named("rotate_racer_in_water")[0].args[2], racer_water_normal);
    EXPECT_EQ(s8(racer_record(object) + rd::stunt), 0); // no landing volume in water
}

TEST_F(CarMotionTest, AHitIsAppliedOnceUnlessAShieldOrTheFlatteningHoldsIt) {
    struct Case {
        const char* name;
        int8_t kind, bananas;
        int16_t shield;
        int8_t flat;
        float forward, vy;
        int8_t pending_after;
        size_t drops, voices;
    };
    const Case cases[] = {
        {"a shield discards it", 1, 3, 1, 0, -16.0f, 0.0f, 0, 0, 0},
        {"a tumble with bananas is softer", 1, 3, 0, 0, -4.0f, 8.5f, 0, 1, 1},
        {"a tumble without bananas", 1, 0, 0, 0, 0.0f, 10.5f, 0, 1, 1},
        {"a squash while flat waits", 4, 0, 0, 30, -16.0f, 0.0f, 4, 0, 0},
        {"a spin drops no bananas", 2, 3, 0, 0, -16.0f, 0.0f, 0, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log_.calls.clear();
        const uint32_t object = racer(0, RacerDataBuilder()
                                             .u8(rd::pending_hit, static_cast<uint8_t>(c.kind))
                                             .u8(rd::banana_count, static_cast<uint8_t>(c.bananas))
                                             .u16(rd::shield_timer, static_cast<uint16_t>(c.shield))
                                             .u8(rd::flatten_timer, static_cast<uint8_t>(c.flat))
                                             .f32(rd::forward_speed, -16.0f));
        const uint32_t r = racer_record(object);
        hit(object);
        EXPECT_EQ(s8(r + rd::pending_hit), c.pending_after);
        EXPECT_FLOAT_EQ(f32(r + rd::forward_speed), c.forward);
        EXPECT_FLOAT_EQ(f32(object + ob::y_velocity), c.vy);
        EXPECT_EQ(log_.named("drop_bananas").size(), c.drops);
        EXPECT_EQ(log_.named("play_random_character_voice").size(), c.voices);
        EXPECT_EQ(s16(r + rd::hit_recover_timer), c.voices != 0 ? 360 : 0);
    }
}

TEST_F(CarMotionTest, TheFlatteningEndsWithItsSoundAndLetsAWaitingSquashIn) {
    const uint32_t object = racer(0, RacerDataBuilder().u8(rd::flatten_timer, 2).u8(rd::pending_hit, 4));
    const uint32_t r = racer_record(object);
    hit(object);
    EXPECT_EQ(s8(r + rd::flatten_timer), 1);
    EXPECT_EQ(s8(r + rd::pending_hit), 4); // still flat: it waits
    EXPECT_TRUE(log_.named("racer_play_sound").empty());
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
        const uint32_t object = racer(0, RacerDataBuilder().u8(rd::tumble_timer, 2).u16(rd::yaw_offset, 4098));
        const uint32_t r = racer_record(object);
        int updates = 0;
        while (s8(r + rd::tumble_timer) == 2 && updates < 100) {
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

class CarWheelsTest : public CarMotionTest {
protected:
    static constexpr uint32_t wheel_header = 0x80716000;
    static constexpr uint32_t list_at = 0x80716100;

    // A racer with `count` attached wheels, each with a 4-frame header of scale 2.
    uint32_t car_with_wheels(int32_t count, RacerDataBuilder data = RacerDataBuilder()) {
        recomp::write_u8(rdram(), wheel_header + oh::model_count, 4);
        recomp::write_f32(rdram(), wheel_header + oh::scale, 2.0f);
        const uint32_t object = racer(0, data);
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
    const uint32_t object = car_with_wheels(4, RacerDataBuilder().u8(rd::contact_bits, 0x1));
    recomp::write_f32(rdram(), wheels_[0] + ob::y_position, -8.0f);
    turn(object);
    EXPECT_FLOAT_EQ(f32(wheels_[0] + ob::y_position), -7.0f); // on the ground: an eighth back to 0
    EXPECT_FLOAT_EQ(f32(wheels_[1] + ob::y_position), -1.25f);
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

} // namespace
