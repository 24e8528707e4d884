// Buoys and logs on the waves: the wave record at spawn and the height it gives, the
// buoy's animation, the log's size, sinking under a load and rising after, its turn
// from a racer crossing it (and no turn along or across its axis), the turn's limit and
// decay, and the hard-landing rumble.
#include <bit>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "recompiled_funcs.h"
#include "test_support/behaviour_builders.h"
#include "test_support/game_tables.h"

namespace {

using namespace test_support;
using game_test::Call;
namespace ob = game::records::object;
namespace ia = game::records::object_interaction;
namespace rd = game::records::racer_data;
namespace col = game::records::object_collision;

// The values index the header list in the fixture's constructor, so the order there must match.
enum Type : uint32_t { buoy_type = 0, log_type = 1 };
// A non-zero address for the faked obj_wave_init to return. The tests compare it but read nothing
// through it.
constexpr uint32_t wave_record = 0x80345600;

// The call log keeps arguments as raw 32-bit words, so an expected float has to be given by its
// bit pattern.
uint32_t bits(float f) { return std::bit_cast<uint32_t>(f); }

// The two wave calls are faked and answer from waves and wave_y. An object takes its record when
// it spawns, so waves must be set before the spawn, while wave_y can change up to the frame that
// reads it.
class FloatingTest : public BehaviourTest {
protected:
    FloatingTest() {
        start_kinds(
            {ObjectHeaderBuilder().behaviour(36), ObjectHeaderBuilder().behaviour(67).scale(2.0f).models(0, {0, 1})});
        game_test::write_trig_tables(rdram(), 32768.0); // quarter turns exactly 1.0
        log_.actions["obj_wave_init"] = [this](uint8_t*, recomp_context* c) { recomp::set_result(c, waves); };
        log_.actions["obj_wave_height"] = [this](uint8_t*, recomp_context* c) { recomp::set_result(c, wave_y); };
    }
    // A log of entry model slot, size and yaw bytes at (10, 20, 30).
    uint32_t log(uint8_t slot = 0, uint8_t size = 64, uint8_t yaw = 0) {
        return spawn_kind(log_type, {slot, size, yaw});
    }
    // Something on the log this frame (0: nothing), then one frame at `rate`.
    void carry(uint32_t l, uint32_t mover, int32_t rate = 1) {
        // The contact is written before each frame because the log clears it as it runs; a load
        // has to be renewed to go on pressing.
        recomp::write_u32(rdram(), u32(l + ob::collision) + col::pushed_racer, mover);
        frames(l, 1, rate);
    }
    uint32_t mover(float x, float z, float vx, float vz) {
        const uint32_t m = add_object(x, 20.0f, z);
        recomp::write_u32(rdram(), m + ob::header, m + 0x380); // a header whose behaviour is 0
        recomp::write_f32(rdram(), m + ob::x_velocity, vx);
        recomp::write_f32(rdram(), m + ob::z_velocity, vz);
        return m;
    }
    // The log keeps its turn speed as a signed number in the related field.
    int32_t turn(uint32_t l) const { return s32(l + ob::related); }
    int32_t yaw(uint32_t o) const { return s16(o + ob::trans); }
    float y(uint32_t o) const { return f32(o + ob::y_position); }

    uint32_t waves = 0;
    float wave_y = 0.0f;
};

TEST_F(FloatingTest, BothRegisterWithTheWavesAndInteractOnly) {
    waves = wave_record;
    const uint32_t b = spawn_kind(buoy_type, {});
    // Checked before the log spawns, since that would add a second call to the list.
    EXPECT_EQ(log_.named("obj_wave_init"), (std::vector<Call>{{"obj_wave_init", {0, bits(10.0f), bits(30.0f)}}}));
    EXPECT_EQ(data_of(b), wave_record);
    const uint32_t l = log();
    EXPECT_EQ(data_of(l), wave_record);
    struct Case {
        uint32_t object;
        uint8_t kind;
    };
    for (const Case& c : {Case{b, 0}, Case{l, ia::kind_solid_model}}) {
        SCOPED_TRACE(c.kind);
        const uint32_t record = u32(c.object + ob::interaction);
        EXPECT_EQ(u16(record + ia::flags), 1u);
        EXPECT_EQ(u8(record + ia::kind), c.kind);
        EXPECT_EQ(u8(record + ia::radius), 30u);
        EXPECT_EQ(u8(record + ia::weight), 0u);
    }
}

TEST_F(FloatingTest, TheLogTakesItsSizeSlotAndYawFromItsEntry) {
    struct Case {
        uint8_t slot, size, yaw;
        float scale;
        uint32_t drawn;
        int32_t angle;
    };
    // A size below 10 is raised to 10, and the scale is the header's 2.0 times size / 64. The yaw
    // byte counts 1024 units a step and wraps at 16 bits: 200 * 1024 = 204800 leaves 8192, and 64
    // is a full turn, so 0.
    for (const Case& c : {Case{1, 3, 3, 2.0f * 10 / 64, 1, 3072}, Case{0, 40, 200, 2.0f * 40 / 64, 0, 8192},
                          Case{2, 10, 64, 2.0f * 10 / 64, 0, 0}}) {
        SCOPED_TRACE(testing::Message() << int{c.slot} << " " << int{c.size} << " " << int{c.yaw});
        const uint32_t l = log(c.slot, c.size, c.yaw);
        EXPECT_EQ(f32(l + ob::scale), c.scale);
        EXPECT_EQ(u8(l + ob::model_index), c.drawn) << "a slot past the header's two models draws slot 0";
        EXPECT_EQ(yaw(l), c.angle);
    }
}

TEST_F(FloatingTest, TheBuoyBobsOnItsWaveAndAnimatesWithOrWithoutOne) {
    waves = wave_record;
    wave_y = -7.5f;
    const uint32_t riding = spawn_kind(buoy_type, {});
    // The first buoy keeps the record it got at spawn; only the one spawned after this has none.
    waves = 0;
    const uint32_t still = spawn_kind(buoy_type, {});
    // The frame advances by 8 a tick, so two ticks take 32760 past the signed 16-bit limit and it
    // wraps to -32760.
    recomp::write_s16(rdram(), still + ob::animation_frame, 32760);
    log_.calls.clear();
    frames(riding, 1, 2);
    frames(still, 1, 2);
    EXPECT_EQ(log_.named("obj_wave_height"), (std::vector<Call>{{"obj_wave_height", {wave_record, 2}}}));
    EXPECT_EQ(y(riding), -7.5f);
    EXPECT_EQ(s16(riding + ob::animation_frame), 16);
    EXPECT_EQ(y(still), 20.0f) << "no wave record: the spawn height stays";
    EXPECT_EQ(s16(still + ob::animation_frame), -32760);
}

TEST_F(FloatingTest, ALoadSinksTheLogAUnitAFrameAndItRisesAsFastAfter) {
    const uint32_t l = log();
    const uint32_t rider = mover(10.0f, 30.0f, 0.0f, 0.0f);
    for (int32_t i = 0; i < 30; ++i) {
        carry(l, rider, 3);
    }
    EXPECT_EQ(y(l), 20.0f - 30.0f) << "the entry height less the load, whatever the rate";
    EXPECT_EQ(u32(u32(l + ob::collision) + col::pushed_racer), 0u) << "the contact is cleared every frame";
    for (const float expected : {-9.0f, -8.0f, -7.0f}) {
        carry(l, 0);
        EXPECT_EQ(y(l), expected);
    }
    // From -7 the log needs 27 frames to reach 20. The other 13 would lift it higher if the load
    // could go negative.
    for (int32_t i = 0; i < 40; ++i) {
        carry(l, 0);
    }
    EXPECT_EQ(y(l), 20.0f) << "the load never goes below 0";
    // The rider sat still at the log's centre, so it gave no turn.
    EXPECT_EQ(turn(l), 0);

    waves = wave_record;
    wave_y = 4.5f;
    const uint32_t riding = log();
    carry(riding, rider);
    carry(riding, rider);
    EXPECT_EQ(y(riding), 2.5f) << "the wave height less the load";
}

TEST_F(FloatingTest, AMoverCrossingTheLogTurnsItByItsOffsetAlongTimesItsSpeedAcross) {
    struct Case {
        const char* name;
        uint8_t yaw_byte;
        float x, z, vx, vz;
        int32_t rate;
        int32_t turn; // after this frame's decay
    };
    // The push is offset along times speed across, divided by 4, and the decay then takes the rate
    // off: 10 * 8 / 4 = 20 leaves 19 at rate 1, and -20 leaves -18 at rate 2. The push itself is
    // not multiplied by the rate. The limit of 512 comes before the decay, hence 509 at rate 3.
    const Case cases[] = {
        {"10 along, 8 across", 0, 0.0f, 30.0f, 0.0f, 8.0f, 1, 19},
        {"the other way", 0, 20.0f, 30.0f, 0.0f, 8.0f, 2, -18},
        {"turned a quarter: the axis through the negated yaw", 16, 10.0f, 40.0f, 8.0f, 0.0f, 1, 19},
        {"on the perpendicular through the log (along 0)", 0, 10.0f, 90.0f, 30.0f, 50.0f, 1, 0},
        {"moving along the axis (across 0)", 0, 0.0f, 30.0f, 50.0f, 0.0f, 1, 0},
        {"truncated toward zero", 0, 0.0f, 30.0f, 0.0f, 0.3f, 1, 0},
        {"held to 512", 0, -990.0f, 30.0f, 0.0f, 100.0f, 3, 509},
        {"held to -512", 0, -990.0f, 30.0f, 0.0f, -100.0f, 3, -509},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const uint32_t l = log(0, 64, c.yaw_byte);
        const int32_t before = yaw(l);
        carry(l, mover(c.x, c.z, c.vx, c.vz), c.rate);
        EXPECT_EQ(turn(l), c.turn);
        // The yaw moves by the turn left after the decay, times the rate: -18 at rate 2 gives -36.
        // The cast wraps the sum as the 16-bit field does.
        EXPECT_EQ(yaw(l), static_cast<int16_t>(before + c.turn * c.rate));
    }
}

TEST_F(FloatingTest, ALeftLogStopsTurningWithin512OverTheRateFrames) {
    for (const int32_t rate : {1, 3, 6}) {
        SCOPED_TRACE(rate);
        const uint32_t l = log();
        recomp::write_s32(rdram(), l + ob::related, 512);
        int32_t frames_turning = 0;
        // The frame limit ends the loop even if the turn were to stop shrinking.
        while (turn(l) != 0 && frames_turning <= 512) {
            carry(l, 0, rate);
            ++frames_turning;
            EXPECT_GE(turn(l), 0) << "the decay stops at 0";
        }
        // The bound is 512 / rate rounded up: 512, 171 and 86 frames for the three rates.
        EXPECT_LE(frames_turning, (512 + rate - 1) / rate);
        recomp::write_s32(rdram(), l + ob::related, -5);
        carry(l, 0, rate);
        // A negative turn decays upward and must stop at 0 too: -5 becomes -4 at rate 1 and -2 at
        // rate 3, but 0 and not 1 at rate 6.
        EXPECT_EQ(turn(l), rate >= 5 ? 0 : -5 + rate);
    }
}

TEST_F(FloatingTest, AHardLandingRumblesTheRacersController) {
    struct Case {
        float forward_speed;
        uint8_t finished;
        bool rumbles;
    };
    // The speed must be strictly below -4 for a rumble, so -4.0 gives none and -4.01 does, unless
    // the racer has finished.
    for (const Case& c : {Case{-4.0f, 0, false}, Case{-4.01f, 0, true}, Case{-4.01f, 1, false}, Case{3.0f, 0, false}}) {
        SCOPED_TRACE(testing::Message() << c.forward_speed << " " << int{c.finished});
        log_.calls.clear();
        // A new log for each case starts with no load, so one frame of contact puts it exactly one
        // unit down, at 19.
        const uint32_t l = log();
        const uint32_t racer = add_touching_racer(10.0f, 20.0f, 30.0f,
                                                  RacerDataBuilder()
                                                      .u16(rd::player_index, 2)
                                                      .f32(rd::forward_speed, c.forward_speed)
                                                      .u8(rd::finished, c.finished));
        carry(l, racer);
        // The first argument is the racer's player index of 2, which picks the controller.
        EXPECT_EQ(log_.named("rumble_set"),
                  (c.rumbles ? std::vector<Call>{{"rumble_set", {2, 18}}} : std::vector<Call>{}));
        EXPECT_EQ(y(l), 19.0f) << "a racer weighs like anything else";
    }
}

} // namespace
