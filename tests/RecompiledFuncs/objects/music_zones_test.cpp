// The music zones around the first player: fade gates crossed inside their box,
// their timed cross-fade in either direction, fade points and channel-set points.
#include <algorithm>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "test_support/object_builders.h"

namespace {

using namespace test_support;
namespace ob = game::records::object;
namespace rd = game::records::racer_data;

// Drives func_80018CE0 with a racer, its former position and an update rate, against zones whose
// data blocks are written by hand. A gate compares the two positions; a crossing makes its block
// the active fade, later calls advance the timer, and the last one switches the channels and
// clears active_music_fade. Fade points and channel-set points go by distance instead and need no
// crossing. The music calls are faked and logged, and the zones carry this sequence number because
// the faked music_current_sequence returns it.
constexpr uint8_t sequence = 5;

class MusicZonesTest : public ObjectTest {
protected:
    MusicZonesTest() {
        start_with({ObjectHeaderBuilder()});
        game_test::faking_world_calls = true;
        // Fade times are given in seconds and counted in frames, so this makes a 2-second fade 120
        // frames long.
        recomp::write_s32(rdram(), game::data::refresh_rate, 60);
        log_.actions["music_current_sequence"] = [](uint8_t*, recomp_context* ctx) {
            recomp::set_result(ctx, uint32_t{sequence});
        };
        // Reads layout_ at the time of the call, so a test can change it after the fixture is
        // built.
        log_.actions["cam_get_viewport_layout"] = [this](uint8_t*, recomp_context* ctx) {
            recomp::set_result(ctx, layout_);
        };
    }
    // The flag is global and would otherwise stay on for the tests that follow.
    ~MusicZonesTest() override { game_test::faking_world_calls = false; }

    // A zone object of `behaviour` with its data block at +0x200.
    uint32_t zone(int16_t behaviour, float x = 0.0f, float y = 0.0f, float z = 0.0f) {
        // The return value is the address of the data block, not of the object.
        const uint32_t object = add_object(x, y, z, {}, behaviour);
        recomp::write_u32(rdram(), object + ob::behaviour_data, object + 0x200);
        return object + 0x200;
    }
    // A gate across z = 100 inside |x|, |y| <= 50: channel 0 fades out going -z and in
    // going +z, channel 1 is switched on going -z and off going +z.
    uint32_t gate(uint8_t seconds) {
        const uint32_t data = zone(71);
        recomp::write_u8(rdram(), data + 0x02, seconds);
        // With the next line this gives the plane z - 100 = 0: z = 90 lies at -10 and z = 110 at
        // +10, and the change of sign is the crossing.
        recomp::write_f32(rdram(), data + 0x10, 1.0f);
        recomp::write_f32(rdram(), data + 0x14, -100.0f);
        // Lowest x, y, z, then highest x, y, z.
        const float box[] = {-50, -50, 50, 50, 50, 150};
        for (uint32_t i = 0; i < 6; ++i) {
            recomp::write_f32(rdram(), data + 0x18 + 4 * i, box[i]);
        }
        for (uint8_t c = 0; c < 16; ++c) {
            // Each direction has two bits. 0x0E is 1110 in binary: bits 0-1 hold 2, fade out, and
            // bits 2-3 hold 3, fade in. 0x01 holds 1, on, and then 0, off.
            recomp::write_u8(rdram(), data + 0x30 + c, c == 0 ? 0x0E : (c == 1 ? 0x01 : 0x00));
        }
        recomp::write_u8(rdram(), data + 0x40, sequence);
        return data;
    }
    uint32_t player(int16_t index, float x, float z) {
        return add_racer(x, 0.0f, z, RacerDataBuilder().u16(rd::player_index, static_cast<uint16_t>(index)));
    }
    // The racer moved from (x, 0, from_z) to its place.
    void moved(uint32_t racer, float x, float from_z, int32_t rate = 2) {
        // The object must already stand at its new place, since just the old position is passed.
        call(func_80018CE0, racer, x, 0.0f, from_z, rate);
    }
    uint32_t active() const { return u32(game::data::active_music_fade); }
    std::vector<uint32_t> channels(const char* name) const {
        std::vector<uint32_t> out;
        for (const auto& c : log_.named(name)) {
            out.push_back(c.args[0]);
        }
        return out;
    }
    int32_t layout_ = 0;
};

TEST_F(MusicZonesTest, ACrossingInsideTheBoxStartsTheFadeOfItsDirection) {
    const uint32_t data = gate(2);
    const uint32_t racer = player(0, 0.0f, 90.0f);
    moved(racer, 0.0f, 110.0f);
    EXPECT_EQ(active(), data);
    EXPECT_EQ(recomp::read_s8(rdram(), data), 1);
    EXPECT_EQ(u16(data + 0x04), 2u);
    EXPECT_EQ(u8(data + 0x01), 4u) << "2 of 120 frames";

    // 2 s at 60 frames a second at rate 2: done after 60 steps in all.
    for (int i = 1; i < 59; ++i) {
        // The crossing was step 1 and these are 58 more, 118 frames in all; the call after the log
        // is cleared is the 60th and reaches 120. The old position equals the present one, so no
        // new crossing starts.
        call(func_80018CE0, racer, 0.0f, 0.0f, 90.0f, 2);
    }
    EXPECT_EQ(active(), data);
    // Cleared so that the channel calls checked below begin with those of the final step.
    log_.calls.clear();
    call(func_80018CE0, racer, 0.0f, 0.0f, 90.0f, 2);
    EXPECT_EQ(u8(data + 0x01), 254u);
    EXPECT_EQ(active(), 0u) << "released";
    const auto off = channels("music_channel_off");
    EXPECT_EQ(off.front(), 0u) << "faded out at the end";
    EXPECT_EQ(channels("music_channel_on"), std::vector<uint32_t>{1}) << "plan bits 0-1";

    // Back through the gate: the plan of bits 2-3.
    recomp::write_f32(rdram(), racer + ob::z_position, 110.0f);
    moved(racer, 0.0f, 90.0f);
    EXPECT_EQ(recomp::read_s8(rdram(), data), -1);
    for (int i = 1; i < 60; ++i) {
        call(func_80018CE0, racer, 0.0f, 0.0f, 110.0f, 2);
    }
    EXPECT_EQ(active(), 0u);
    // The log still holds the end of the first fade, with channel 1 switched on, so the test
    // searches for channel 0 instead of comparing the whole list.
    std::vector<uint32_t> on = channels("music_channel_on");
    EXPECT_NE(std::find(on.begin(), on.end(), 0u), on.end()) << "channel 0 faded in";
}

TEST_F(MusicZonesTest, CrossingsThatDoNotCount) {
    struct Case {
        const char* name;
        int16_t player;
        int32_t layout;
        float x;
    };
    // Each case breaks one condition: x = 80 lies beyond the box edge at 50, the second has player
    // index 1, the third has layout 1. The object list is not restarted, so gates and racers pile
    // up from case to case.
    for (const Case& c :
         {Case{"outside the box", 0, 0, 80.0f}, Case{"player 2", 1, 0, 0.0f}, Case{"split screen", 0, 1, 0.0f}}) {
        SCOPED_TRACE(c.name);
        gate(2);
        layout_ = c.layout;
        const uint32_t racer = player(c.player, c.x, 90.0f);
        log_.calls.clear();
        moved(racer, c.x, 110.0f);
        EXPECT_EQ(active(), 0u);
        EXPECT_TRUE(log_.named("music_channel_off").empty());
    }
}

TEST_F(MusicZonesTest, AGateWithoutDurationCompletesAtOnce) {
    const uint32_t data = gate(0);
    const uint32_t racer = player(0, 0.0f, 90.0f);
    moved(racer, 0.0f, 110.0f);
    // The call that starts the fade also ends it, with the same final level of 254 as a timed
    // fade.
    EXPECT_EQ(u8(data + 0x01), 254u);
    EXPECT_EQ(active(), 0u);
}

TEST_F(MusicZonesTest, PointsFollowTheDistance) {
    const uint32_t fade = zone(112, 0.0f, 0.0f, 200.0f);
    recomp::write_u16(rdram(), fade + 0x00, 100);
    recomp::write_u16(rdram(), fade + 0x02, 300);
    // Channel 0's byte in a row of sixteen, one per channel, which ends where the sequence number
    // begins at +0x1C.
    recomp::write_u8(rdram(), fade + 0x0C, 1);
    recomp::write_u8(rdram(), fade + 0x1C, sequence);
    const uint32_t set = zone(118, 0.0f, 0.0f, 30.0f);
    recomp::write_u16(rdram(), set + 0x00, 0x00F0);
    recomp::write_u8(rdram(), set + 0x02, 10);
    recomp::write_u8(rdram(), set + 0x03, sequence);
    const uint32_t racer = player(0, 0.0f, 0.0f);
    moved(racer, 0.0f, 0.0f);
    // 200 from the fade point: level (200 - 100) x 127 / 200 = 63.
    const auto fades = log_.named("music_channel_fade_set");
    ASSERT_EQ(fades.size(), 1u);
    // The level of 63 is taken from 127, which gives the 64 passed for channel 0.
    EXPECT_EQ(fades[0].args, (std::vector<uint32_t>{0, 64}));
    EXPECT_EQ(channels("music_channel_on"), std::vector<uint32_t>{0});
    EXPECT_EQ(channels("music_dynamic_set"), std::vector<uint32_t>{0xF0}) << "30 within 4 x 10";
}

} // namespace
