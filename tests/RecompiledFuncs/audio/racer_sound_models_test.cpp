// The car, hovercraft and plane engine models, on engine_sound_current and
// engine_sound_racer.
#include "engine_sound_fixture.h"

namespace {

using namespace engine_sound_test;
namespace ot = game::records::obj_transform;

// Runs the three engine models directly on one racer and one engine record, with curves and
// constants chosen so that the results can be worked out by hand. A test sets speed, buttons and
// the record's earlier values, makes one or more model calls, and reads back what the model left
// in the record or sent to the sound player. Values such as voice pitch and boost carry over from
// one call to the next, so tests with several cases set again whatever they depend on.
class ModelTest : public EngineSoundTest {
protected:
    ModelTest() {
        real_calls = {"racer_sound_car", "racer_sound_hovercraft", "racer_sound_plane"};
        e_ = engine(5);
        obj_ = racer(0, 0, 0.0f, 0.0f, e_);
        r_ = record_of(obj_);
        // The models find their record and racer through these two words, which racer_sound_update
        // normally sets before it picks a model. Calling a model directly means setting them here.
        set_u32(esd::current, e_);
        set_u32(esd::racer, r_);
        // Car curves: speed points 0, 25, 50, 75, 100 for volume and pitch; volumes
        // 0, 50, 100, 150, 200; pitches 100 .. 500 over a scale of 100.
        for (uint32_t i = 0; i < 5; ++i) {
            set_u8(e_ + es::volume_speed + i, static_cast<uint8_t>(25 * i));
            set_u8(e_ + es::pitch_speed + i, static_cast<uint8_t>(25 * i));
            set_u8(e_ + es::volume_point + i, static_cast<uint8_t>(50 * i));
            set_u16(e_ + es::pitch_point + 2 * i, static_cast<uint16_t>(100 * (i + 1)));
        }
        set_f32(esd::car_pitch_scale, 100.0f);
        set_f64(esd::car_banana_pitch, 0.64);
        set_f64(esd::car_banana_pitch_decay, 0.5);
        set_f64(esd::car_pitch_shift_max, 1.0);
        set_f32(esd::car_pitch_shift_cap, 1.0f);
        set_f64(esd::car_brake_speed_max, 100.0);
    }
    void car(uint32_t pressed_buttons, uint32_t held_buttons, int32_t rate = 1) {
        call(racer_sound_car, obj_, pressed_buttons, held_buttons, rate);
    }
    void set_speed(float speed) { set_f32(r_ + rd::forward_speed, speed); }

    uint32_t e_, obj_, r_;
};

TEST_F(ModelTest, SpeedPercentageRunsFromFiveToAHundred) {
    struct Case {
        float speed;
        int8_t wheelspin;
        uint32_t pct;
    };
    // The percentage is the speed's magnitude x 6.25 + 5, held at 100: 8 gives 50 + 5 = 55 and
    // 15.2 gives 95 + 5 = 100. A running wheelspin timer gives 80 even at a standstill.
    for (const Case c : {Case{0.0f, 0, 5}, {-8.0f, 0, 55}, {15.2f, 0, 100}, {30.0f, 0, 100}, {0.0f, 1, 80}}) {
        SCOPED_TRACE(testing::Message() << c.speed << " wheelspin " << int{c.wheelspin});
        set_speed(c.speed);
        set_s8(r_ + rd::wheelspin_timer, c.wheelspin);
        car(0, 0);
        EXPECT_EQ(u8(e_ + es::extra_level), c.pct);
    }
}

TEST_F(ModelTest, TheCarMovesHalfwayToItsCurveTargetsWhileAccelerating) {
    // A computer racer, so that neither the players' pitch add nor the random wobble disturbs the
    // numbers.
    set_s16(r_ + rd::player_index, -1);
    set_s8(r_ + rd::ground_contacts, 1);
    // 55 lies a fifth of the way from point 50 to point 75, hence 100 + 0.2 x 50 = 110 for the
    // volume and (300 + 0.2 x 100) / 100 = 3.2 for the pitch.
    set_speed(8.0f); // pct 55: volume 110, pitch 3.2
    set_f32(e_ + es::voice_pitch, 1.0f);
    set_f32(e_ + es::voice_volume, 10.0f);
    car(0, 0x8000);
    EXPECT_FLOAT_EQ(f32(e_ + es::voice_pitch), 1.0f + (3.2f - 1.0f) / 2.0f);
    EXPECT_FLOAT_EQ(f32(e_ + es::voice_volume), 10.0f + (110.0f - 10.0f) / 2.0f);
    // With the button released the volume falls, from the 60 reached above to 35 in one call.
    car(0, 0);
    EXPECT_EQ(f32(e_ + es::voice_volume), 35.0f);
}

TEST_F(ModelTest, OnlyHumanPlayersGetTheWobbleTheirPitchAddAndTheBrakeSound) {
    set_f64(esd::car_player_pitch_add, 0.5);
    set_f64(esd::car_jitter_pitch, 0.1);
    set_f32(e_ + es::voice_pitch, 1.0f); // target 1.0 at pct 5 (rounded off below)
    struct Case {
        int16_t player;
        bool human;
    };
    for (const Case c : {Case{-1, false}, {0, true}}) {
        SCOPED_TRACE(c.player);
        log_.calls.clear();
        set_s16(r_ + rd::player_index, c.player);
        // At pct 5 the pitch curve gives (100 + 5 / 25 x 100) / 100 = 1.2. Starting exactly there,
        // a computer racer's pitch does not move, and whatever a player's pitch does comes from
        // the two additions.
        set_f32(e_ + es::voice_pitch, 1.2f);
        set_s8(e_ + es::jitter, 4);
        draws = {3, 10}; // wobble drawn: jitter 4 + 10 - 5 = 9, held at 5
        car(0x4000, 0x4000);
        EXPECT_EQ(named("rand_range").size(), c.human ? 2u : 0u);
        EXPECT_EQ(s8(e_ + es::jitter), c.human ? 5 : 4);
        const float target = 1.2f + (c.human ? 0.5f : 0.0f);
        // The pitch add belongs to the target and is halved with the step, while the wobble is
        // added whole: 0.25 + 0.1 for a player.
        const float step = (target - 1.2f) / 2.0f + (c.human ? 0.1f : 0.0f);
        EXPECT_NEAR(f32(e_ + es::voice_pitch), 1.2f + step, 1e-6f);
        EXPECT_EQ(u32(e_ + es::brake_handle) != 0, c.human);
        // Dropped by hand so that the next case does not start with a brake sound already running.
        set_u32(e_ + es::brake_handle, 0);
    }
}

TEST_F(ModelTest, TheBananaBoostDecaysAtFiftyAndClimbsFromFiftyOne) {
    set_s8(r_ + rd::banana_count, 12); // counts as 10: target 6.4
    struct Case {
        float speed; // pct 50 at 7.2, 51 at 7.36
        float boost, expected;
    };
    // At pct 50 the boost is multiplied by the decay, 2.0 x 0.5 = 1.0. From 51 it climbs by 0.01 a
    // call towards 10 x 0.64 = 6.4, and a boost already above that is set to 6.4 at once.
    for (const Case c : {Case{7.2f, 2.0f, 1.0f}, {7.36f, 2.0f, 2.01f}, {7.36f, 7.0f, 6.4f}, {7.36f, 6.4f, 6.4f}}) {
        SCOPED_TRACE(testing::Message() << c.speed << " from " << c.boost);
        set_speed(c.speed);
        set_f32(e_ + es::pitch_boost, c.boost);
        car(0, 0);
        EXPECT_FLOAT_EQ(f32(e_ + es::pitch_boost), c.expected);
    }
}

TEST_F(ModelTest, APctOutsideTheCurveStaysOnItsLastSegment) {
    // Speed points 20 .. 100: pct 5 lies in no segment; the bytes after voice 0's
    // points must not be read.
    for (uint32_t i = 0; i < 5; ++i) {
        set_u8(e_ + es::volume_speed + i, static_cast<uint8_t>(20 * (i + 1)));
    }
    // These sixth bytes belong to voice 1's points; a search that ran past voice 0's five would
    // pick up 0xEE and change the result.
    set_u8(e_ + es::volume_speed + 5, 0xEE);
    set_u8(e_ + es::volume_point + 5, 0xEE);
    set_s16(r_ + rd::player_index, -1);
    set_speed(0.0f);
    car(0, 0x8000);
    // Segment 3 (80 .. 100, volumes 150 .. 200) extrapolated to pct 5: 150 + (-75 / 20)
    // x 50 = -37.5, truncated to -37 and taken unsigned.
    EXPECT_FLOAT_EQ(f32(e_ + es::voice_volume), (4294967259.0f - 0.0f) / 2.0f);
}

TEST_F(ModelTest, EqualNeighbouringSpeedPointsGiveDefinedResults) {
    for (uint32_t i = 0; i < 5; ++i) {
        set_u8(e_ + es::volume_speed + i, 100);
    }
    set_s16(r_ + rd::player_index, -1);
    // With all five speed points at 100, both the distance from the segment's start and its length
    // are 0.
    set_speed(20.0f); // pct 100: t = 0 / 0
    car(0, 0x8000);
    // NaN truncates to 0.
    EXPECT_EQ(f32(e_ + es::voice_volume), 0.0f);
}

TEST_F(ModelTest, VehicleFourStopsABrakeSoundTheFrameAfterItStarts) {
    // This is the vehicle byte the car model itself reads; racer_sound_update chooses the model by
    // a different one, vehicle_real.
    set_s8(r_ + rd::vehicle, 4);
    car(0x4000, 0x4000);
    const uint32_t h = u32(e_ + es::brake_handle);
    ASSERT_NE(h, 0u);
    EXPECT_EQ(params(h, 8), (std::vector<uint32_t>{110 * 256}));
    // The brake button is still held here, so the stop comes from the vehicle number and not from
    // letting go.
    car(0, 0x4000);
    EXPECT_EQ(u32(e_ + es::brake_handle), 0u);
    ASSERT_EQ(named("sndp_stop").size(), 1u);
    EXPECT_EQ(named("sndp_stop")[0].args[0], h);
}

TEST_F(ModelTest, TheBrakeSoundGoesQuietTenTicksAfterTheWheelsLeaveTheGround) {
    set_speed(6.0f);
    car(0x4000, 0x4000);
    const uint32_t h = u32(e_ + es::brake_handle);
    ASSERT_NE(h, 0u);
    EXPECT_EQ(params(h, 16), (std::vector<uint32_t>{bits(0.75f)}));
    log_.calls.clear();
    // The rates add up to 1 + 8 = 9 after this call, and the sound keeps its volume of 110; the
    // next call brings the sum to 10 and the volume to 0.
    car(0, 0x4000, 8);
    EXPECT_EQ(params(h, 8), (std::vector<uint32_t>{110 * 256}));
    log_.calls.clear();
    car(0, 0x4000, 1);
    EXPECT_EQ(params(h, 8), (std::vector<uint32_t>{0}));
    // A brake sound gone quiet gets no echo worked out either.
    EXPECT_TRUE(named("audspat_calculate_echo").empty());
}

// ---- Hovercraft and plane ----------------------------------------------------------

class FlyingModelTest : public ModelTest {
protected:
    // A pitch of 1.5 becomes point 150 with these scales, and the pitch limits of 100 are far out
    // of reach. The racer is a computer one and the race start is running, so the throttle counts
    // unless a test clears `starting`.
    FlyingModelTest() {
        // Pitch points 100 .. 500 as above, volumes 0, 50, 100, 150, 200; one point per
        // 0.01 of pitch.
        set_f32(esd::hover_pitch_to_point, 100.0f);
        set_f32(esd::plane_pitch_to_point, 100.0f);
        set_f64(esd::hover_pitch_max, 100.0);
        set_f64(esd::plane_pitch_max, 100.0);
        set_f64(esd::hover_banana_pitch_decay, 0.5);
        set_f64(esd::plane_banana_pitch_decay, 0.5);
        set_f64(esd::hover_banana_pitch, 0.64);
        set_f32(e_ + es::throttle_rise, 0.25f);
        set_f32(e_ + es::throttle_fall, 0.125f);
        set_f32(e_ + es::throttle_max, 1.0f);
        set_f32(e_ + es::excess_pitch, 0.1f);
        set_f32(e_ + es::base_pitch, 1.0f);
        set_s16(r_ + rd::player_index, -1);
        starting = 1;
    }
    void hover(uint32_t held_buttons, int32_t rate = 1) { call(racer_sound_hovercraft, obj_, 0u, held_buttons, rate); }
    void plane(int32_t rate = 1) { call(racer_sound_plane, obj_, 0u, 0u, rate); }
    // Sets the object's own velocity, which the flying models take their speed from; the car tests
    // set the racer's forward_speed instead.
    void set_velocity(float x, float z) {
        set_f32(obj_ + ob::x_velocity, x);
        set_f32(obj_ + ob::z_velocity, z);
    }
};

TEST_F(FlyingModelTest, TheThrottleCountsOnlyWhileTheRaceStartRuns) {
    set_velocity(30.0f, 0.0f);
    countdown = 3; // speed 0: no excess term however fast
    // The throttle rises by 0.25 a tick, so a rate of 2 gives 0.5. The pitch target is then 1.0 +
    // 0.5, and a flying model goes an eighth of the way in one call, whatever the rate.
    hover(0x8000, 2);
    EXPECT_EQ(f32(e_ + es::throttle), 0.5f);
    EXPECT_FLOAT_EQ(f32(e_ + es::voice_pitch), (1.5f - 0.0f) / 8.0f);
    // 0.5 + 4 x 0.25 would be 1.5; throttle_max holds it at 1.0.
    hover(0x8000, 4);
    EXPECT_EQ(f32(e_ + es::throttle), 1.0f);
    hover(0, 1);
    EXPECT_EQ(f32(e_ + es::throttle), 0.875f);
    starting = 0;
    // Once the start is over the throttle drops straight to 0 instead of falling by 0.125 a tick,
    // even with the button held.
    hover(0x8000, 1);
    EXPECT_EQ(f32(e_ + es::throttle), 0.0f);
    EXPECT_EQ(f32(e_ + es::voice_volume + 4), 0.0f);
    EXPECT_EQ(f32(e_ + es::voice_pitch + 4), 1.0f);
}

TEST_F(FlyingModelTest, AHovercraftGetsTheBananaBoostOnlyAboveSpeedTen) {
    set_s8(r_ + rd::banana_count, 1);
    struct Case {
        float speed, boost, expected_boost;
    };
    // Exactly 10 still decays, 1.0 x 0.5 = 0.5. Above it the boost climbs by 0.01 towards the 0.64
    // of a single banana.
    for (const Case c : {Case{10.0f, 1.0f, 0.5f}, {12.0f, 0.5f, 0.51f}}) {
        SCOPED_TRACE(c.speed);
        set_velocity(c.speed, 0.0f);
        set_f32(e_ + es::pitch_boost, c.boost);
        hover(0);
        EXPECT_FLOAT_EQ(f32(e_ + es::pitch_boost), c.expected_boost);
    }
}

TEST_F(FlyingModelTest, VolumeFollowsThePitchPointsAndStopsAtTheFourth) {
    struct Case {
        float pitch; // voice 0's pitch after the step
        float target;
    };
    // k = 150 on segment 0; 50 below the first point extrapolates it; 400 and 450 at
    // or above the fourth point give the fifth volume.
    for (const Case c : {Case{1.5f, 25.0f}, {0.5f, 255.0f}, {4.0f, 200.0f}, {4.5f, 200.0f}, {3.5f, 125.0f}}) {
        SCOPED_TRACE(c.pitch);
        // With the base pitch equal to the voice's pitch and no throttle, boost or speed, the step
        // leaves the pitch alone and the volume is read at exactly this point.
        set_f32(e_ + es::base_pitch, c.pitch);
        set_f32(e_ + es::voice_pitch, c.pitch);
        set_f32(e_ + es::voice_volume, 0.0f);
        set_f32(e_ + es::throttle, 0.0f);
        set_f32(e_ + es::pitch_boost, 0.0f);
        set_velocity(0.0f, 0.0f);
        hover(0);
        EXPECT_FLOAT_EQ(f32(e_ + es::voice_volume), c.target / 8.0f);
    }
}

TEST_F(FlyingModelTest, ASlowPlaneFadesTowardsItsExtraVolume) {
    set_u8(e_ + es::extra_volume, 90);
    set_f32(e_ + es::voice_pitch, 1.5f); // would give 25 from the points
    set_f32(e_ + es::voice_volume, 10.0f);
    set_velocity(1.9f, 0.0f);
    plane();
    EXPECT_FLOAT_EQ(f32(e_ + es::voice_volume), 10.0f + 80.0f / 8.0f);
    // At 2.0 the plane no longer counts as slow. The pitch and volume are set again because the
    // first call has moved them.
    set_velocity(2.0f, 0.0f);
    set_f32(e_ + es::voice_pitch, 1.5f);
    set_f32(e_ + es::voice_volume, 10.0f);
    plane();
    EXPECT_FLOAT_EQ(f32(e_ + es::voice_volume), 10.0f + 15.0f / 8.0f);
    EXPECT_EQ(f32(e_ + es::voice_volume + 4), 0.0f);
}

TEST_F(FlyingModelTest, APlanesOneShotSoundStartsForPlayersOnlyAndStopsForEveryone) {
    struct Case {
        int16_t player;
        bool starts;
    };
    for (const Case c : {Case{0, true}, {-1, false}}) {
        SCOPED_TRACE(c.player);
        log_.calls.clear();
        set_s16(r_ + rd::player_index, c.player);
        set_u8(e_ + es::one_shot_started, 0);
        set_u32(e_ + es::one_shot_handle, 0);
        set_s8(r_ + rd::tumble_timer, 1);
        plane();
        // The timer is still running, so this second call would start the sound again if
        // one_shot_started did not prevent it.
        plane();
        const auto plays = named("sound_play");
        ASSERT_EQ(plays.size(), c.starts ? 1u : 0u);
        if (c.starts) {
            EXPECT_EQ(plays[0].args, (std::vector<uint32_t>{317, e_ + es::one_shot_handle}));
        } else {
            // A computer racer starts no sound of its own; this made-up handle gives the model
            // something to stop.
            set_u32(e_ + es::one_shot_handle, first_sound + 0x800);
        }
        const uint32_t h = u32(e_ + es::one_shot_handle);
        set_s8(r_ + rd::tumble_timer, 0);
        plane();
        EXPECT_EQ(u8(e_ + es::one_shot_started), 0u);
        ASSERT_EQ(named("sndp_stop").size(), 1u);
        EXPECT_EQ(named("sndp_stop")[0].args[0], h);
        EXPECT_EQ(u32(e_ + es::one_shot_handle), h); // the sound player clears it
    }
}

} // namespace
