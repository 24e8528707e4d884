// Bridges, whale ramps and ramp switches: the raise by distance, by the first racer's
// vehicle and by the shared bridge timers that ramp switches run, the unclamped moves,
// and the whale ramp's tilt and sound at its switch.
#include <bit>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "recompiled_funcs.h"
#include "test_support/behaviour_builders.h"

namespace bridges_test {

namespace {

using namespace test_support;
using game_test::Call;
namespace ob = game::records::object;
namespace ia = game::records::object_interaction;
namespace rd = game::records::racer_data;

// The values are places in the list of headers given to start_kinds, so their order must match it:
// behaviour 38 first, 39 second.
enum Type : uint32_t { bridge_type = 0, switch_type = 1 };
// The first address holds a pointer to the timers, not the timers themselves. The constructor
// points it at eight signed bytes, indexed by bridge number.
constexpr uint32_t bridge_timers_word = 0x8011B34C, timers = 0x807E4000;

// Logged calls keep their arguments as raw words, so an expected float must be compared by its bit
// pattern.
uint32_t bits(float f) { return std::bit_cast<uint32_t>(f); }

// A test spawns a bridge, sets up a contact, a racer or a shared timer, runs frames and reads the
// object back. Bridges and switches meet only through the number in their entries and the timer
// byte at that index, so a switch for bridge 3 must be made as number 3.
class BridgesTest : public BehaviourTest {
protected:
    BridgesTest() {
        start_kinds({ObjectHeaderBuilder().behaviour(38), ObjectHeaderBuilder().behaviour(39)});
        set_pal(false);
        recomp::write_u32(rdram(), bridge_timers_word, timers);
        for (uint32_t i = 0; i < 8; ++i) {
            recomp::write_s8(rdram(), timers + i, 0);
        }
        // The stub reads the racer member when it is called, so a test can change the first racer
        // between cases. Zero stands for no racer.
        log_.actions["get_racer_object"] = [this](uint8_t*, recomp_context* c) { recomp::set_result(c, racer); };
    }
    // A bridge at y 20 of bridge number 3: mode, byte 12, hold byte, raise amount,
    // vehicle mask.
    uint32_t bridge(uint8_t mode, uint8_t byte12, uint8_t hold = 0, int8_t amount = 5, uint8_t mask = 0) {
        // The third byte is the bridge number, fixed at 3. The amount is signed, and the cast
        // keeps its bit pattern in the entry byte.
        return spawn_kind(bridge_type, {0, 0, 3, mode, byte12, hold, static_cast<uint8_t>(amount), mask});
    }
    uint32_t ramp_switch(uint8_t number, int16_t x = 70, int16_t y = 80, int16_t z = 90) {
        return spawn_kind(switch_type, {number}, 12, x, y, z);
    }
    // Zero is a bridge at rest. A timer bridge keeps its remaining hold here, so the value can be
    // above 1.
    int32_t state(uint32_t b) const { return s32(b + ob::related); }
    float y(uint32_t b) const { return f32(b + ob::y_position); }
    // The rotation is a run of 16-bit angles, and the pitch is the second of them, two bytes in.
    int32_t pitch(uint32_t b) const { return s16(b + ob::trans + 2); }
    uint32_t record(uint32_t o) const { return u32(o + ob::interaction); }
    uint32_t racer = 0;
};

TEST_F(BridgesTest, SetUpFromTheEntry) {
    const uint32_t b = spawn_kind(bridge_type, {4, 8, 3, 0, 10}); // model slot 4 of a header without models
    EXPECT_EQ(u8(b + ob::model_index), 0u);
    // The entry's angle byte counts steps of 1024: 8 x 1024 = 0x2000.
    EXPECT_EQ(s16(b + ob::trans), 0x2000);
    // The first data word keeps the spawn height, from which the raise is measured. The second is
    // the sound handle, which must start at zero because zero means nothing is playing.
    EXPECT_EQ(f32(data_of(b)), 20.0f);
    EXPECT_EQ(u32(data_of(b) + 4), 0u);
    EXPECT_EQ(u16(record(b) + ia::flags), 33u);
    EXPECT_EQ(u8(record(b) + ia::kind), 2u);
    EXPECT_EQ(u8(record(b) + ia::radius), 20u);
    const uint32_t s = ramp_switch(6);
    EXPECT_EQ(s32(s + ob::related), 6);
    EXPECT_EQ(u16(record(s) + ia::flags), 2u);
    EXPECT_EQ(u8(record(s) + ia::kind), 0u);
    EXPECT_EQ(u8(record(s) + ia::radius), 20u);
}

TEST_F(BridgesTest, ANearRacerRaisesTheBridgeAndItsMovesAreNotClamped) {
    const uint32_t b = bridge(0, 10);
    contact(b, 0, 9);
    frames(b, 1, 2);
    EXPECT_EQ(state(b), 1);
    EXPECT_EQ(y(b), 20.0f) << "the raise shows from the next frame";
    // The bridge uses up the distance and puts back 255, so a contact must be set again before
    // each frame in which the racer is still near.
    EXPECT_EQ(u8(record(b) + ia::distance), 255u);
    // A frame of two ticks moves the bridge by 4. From 28 the next step gives 32, beyond the
    // target of 30, and the bridge then stays there instead of being pulled back.
    for (const float expected : {24.0f, 28.0f, 32.0f, 32.0f}) { // target 30, passed by one step
        contact(b, 0, 9, ia::flag_touched);
        frames(b, 1, 2);
        EXPECT_EQ(y(b), expected);
        EXPECT_EQ(u16(record(b) + ia::flags) & ia::flag_touched, 0u);
    }
    contact(b, 0, 10); // at the range: not near
    frames(b, 1, 2);
    EXPECT_EQ(state(b), 0);
    frames(b, 1, 2);
    EXPECT_EQ(y(b), 28.0f) << "back down from above, byte 12 being non-zero";
}

TEST_F(BridgesTest, TheVehicleModeRestsWhileTheFirstRacersVehicleIsInTheMask) {
    struct Case {
        int8_t vehicle;
        uint8_t mask;
        bool has_racer;
        int32_t state;
    };
    // The bit is 1 shifted by the vehicle number: vehicle 2 matches mask 0x4. Vehicle 4 is matched
    // by bit 0, as vehicle 0 is. With no racer the bridge goes up whatever the mask.
    for (const Case& c : {Case{2, 0x4, true, 0}, Case{1, 0x4, true, 1}, Case{1, 0x2, true, 0}, Case{0, 0x1, true, 0},
                          Case{4, 0x1, true, 0}, Case{0, 0x6, true, 1}, Case{2, 0x4, false, 1}}) {
        SCOPED_TRACE(testing::Message() << int{c.vehicle} << " " << int{c.mask} << " " << c.has_racer);
        racer = c.has_racer
                    ? add_touching_racer(0, 0, 0, RacerDataBuilder().u8(rd::vehicle, static_cast<uint8_t>(c.vehicle)))
                    : 0;
        const uint32_t b = bridge(2, 0, 0, 5, c.mask);
        frames(b, 1, 1);
        EXPECT_EQ(state(b), c.state);
    }
}

// The switch writes 8 into the timer byte of its number, and the bridge of the same number counts
// it down. Only the bridge runs after the switch has fired, so the countdown is the bridge's own
// work.
TEST_F(BridgesTest, TimerBridgesHoldTwiceTheirHoldByteAfterTheSwitchTimerRunsOut) {
    const uint32_t s = ramp_switch(3);
    const uint32_t b = bridge(1, 0, 5);
    contact(s, 0, 45);
    frames(s, 1, 1);
    EXPECT_EQ(recomp::read_s8(rdram(), timers + 3), 0) << "45 is out of reach";
    contact(s, 0, 44);
    frames(s, 1, 1);
    EXPECT_EQ(recomp::read_s8(rdram(), timers + 3), 8);
    EXPECT_EQ(u8(record(s) + ia::distance), 255u);
    frames(b, 7, 1); // the shared timer counts 7 down to 1: the hold is renewed each time
    // A hold byte of 5 gives 10, less this frame's tick. The next frame takes the shared timer to
    // 0 and renews nothing, so eight frames lead from 9 to 1 and the ninth ends the hold.
    EXPECT_EQ(state(b), 9);
    frames(b, 8, 1);
    EXPECT_EQ(state(b), 1);
    frames(b, 1, 1);
    EXPECT_EQ(state(b), 0);
}

TEST_F(BridgesTest, TheWhaleRampTiltsWithItsSoundAtTheSwitch) {
    const uint32_t lone = bridge(3, 0);
    // A non-zero state makes the ramp tilt by -45 a tick, so two ticks give -90. No switch of
    // number 3 exists yet, and the sound is then placed at -8000 on each axis.
    recomp::write_s32(rdram(), lone + ob::related, 5);
    frames(lone, 1, 2);
    EXPECT_EQ(pitch(lone), -90);
    EXPECT_EQ(log_.named("audspat_play_sound_at_position"),
              (std::vector<Call>{{"audspat_play_sound_at_position",
                                  {585, bits(-8000.0f), bits(-8000.0f), bits(-8000.0f), 1, data_of(lone) + 4}}}));

    // From here on the ramps find a switch with their number, and their sound must come from its
    // position.
    ramp_switch(3, 70, 80, 90);
    struct Case {
        bool raised;
        int16_t pitch;
        uint32_t playing;
        int32_t after;
        size_t starts, stops;
    };
    // Raising takes 90 a frame and lowering 80, neither clamped: -4863 passes the limit of -4864
    // to -4953, and -20 rises to 60. Only the next lowering frame turns 60 into 0 and stops the
    // sound. A handle that is already set prevents a second start.
    for (const Case& c :
         {Case{true, -4863, 0, -4953, 1, 0}, Case{true, -4864, 0, -4864, 1, 0},
          Case{true, -100, 0x80001234, -190, 0, 0}, Case{false, -100, 0, -20, 1, 0},
          Case{false, -20, 0x80001234, 60, 0, 0}, Case{false, 60, 0x80001234, 0, 0, 1}, Case{false, 0, 0, 0, 0, 0}}) {
        SCOPED_TRACE(testing::Message() << c.raised << " " << c.pitch);
        const uint32_t b = bridge(3, 0);
        recomp::write_s16(rdram(), b + ob::trans + 2, c.pitch);
        recomp::write_u32(rdram(), data_of(b) + 4, c.playing);
        // The hold of 4 outlasts the frame's two ticks, so the ramp is still raised when it tilts.
        recomp::write_s32(rdram(), b + ob::related, c.raised ? 4 : 0);
        // Drops the calls of the earlier ramps, so the counts below belong to this case alone.
        log_.calls.clear();
        frames(b, 1, 2);
        EXPECT_EQ(pitch(b), c.after);
        const auto starts = log_.named("audspat_play_sound_at_position");
        ASSERT_EQ(starts.size(), c.starts);
        if (c.starts != 0) {
            EXPECT_EQ(starts[0].args,
                      (std::vector<uint32_t>{585, bits(70.0f), bits(80.0f), bits(90.0f), 1, data_of(b) + 4}));
        }
        const auto stops = log_.named("audspat_point_stop");
        ASSERT_EQ(stops.size(), c.stops);
        if (c.stops != 0) {
            EXPECT_EQ(stops[0].args[0], c.playing) << "the point itself, not its handle's address";
        }
        EXPECT_EQ(y(b), 20.0f) << "the ramp tilts and does not move";
    }
}

} // namespace

} // namespace bridges_test
