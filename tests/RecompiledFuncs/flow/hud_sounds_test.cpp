/*
 * Tests the HUD's sound handling: one delayed sound, one voice and two looping channels that fade.
 * Requests are stored in emulated memory and hud_audio_update carries them out, taking the number
 * of frames since the last update as its rate. The replaced sound_play writes a predictable
 * handle, so a test can tell which channel started a sound and whether that same sound is later
 * adjusted or stopped. A handle of zero means that nothing is playing, and a delay timer of zero
 * that nothing is pending.
 */
#include <gtest/gtest.h>

#include <vector>

#include "recomp/memory.h"
#include "recompiled_funcs.h"
#include "test_support/hud_builders.h"

using namespace test_support;
using namespace game::data::hud;
using game_test::Call;

namespace {

// A channel takes 16 bytes: the sound id at 0, the volume at 2, the signed fade step at 3 and the
// sound handle at 4.
constexpr uint32_t channel0 = hud_sound_channels, channel1 = hud_sound_channels + 16;

class HudSoundTest : public HudTest {
protected:
    void SetUp() override {
        recomp::write_u16(rdram(), channel0, 0x120);
        recomp::write_u16(rdram(), channel1, 0x121);
        recomp::write_u8(rdram(), hud_viewport_count, 1);
        // sound_play hands out handle 0x70 + id's low byte.
        log_.actions["sound_play"] = [](uint8_t* rdram, recomp_context* ctx) {
            // A caller may pass no handle address, and writing through zero would damage the start
            // of emulated memory. Sound 0x120 gets handle 0x90 and 0x121 gets 0x91.
            if (const uint32_t handle = recomp::arg<uint32_t>(ctx, 1); handle != 0) {
                recomp::write_u32(rdram, handle, 0x70 + (recomp::arg<uint32_t>(ctx, 0) & 0xFF));
            }
        };
    }
    // Leaves the id from SetUp in place. With the default handle of 0 the channel counts as not
    // playing, so an audible volume makes the next update start its sound.
    void set_channel(uint32_t at, uint8_t volume, int8_t step, uint32_t handle = 0) {
        recomp::write_u8(rdram(), at + 2, volume);
        recomp::write_s8(rdram(), at + 3, step);
        recomp::write_u32(rdram(), at + 4, handle);
    }
    uint32_t volume(uint32_t at) const { return recomp::read_u8(rdram(), at + 2); }
    int32_t step(uint32_t at) const { return recomp::read_s8(rdram(), at + 3); }
    uint32_t handle(uint32_t at) const { return recomp::read_u32(rdram(), at + 4); }
    void schedule(uint32_t id, float seconds, int32_t owner) { call(hud_sound_play_delayed, id, seconds, owner); }
};

TEST_F(HudSoundTest, DelayedSoundPlaysWhenItsFramesHaveRun) {
    // The id is kept in 16 bits, so 0x1024B becomes 0x24B, and 1/30 second is 2 frames at 60 a
    // second.
    schedule(0x1024B, 1.0f / 30.0f, 0);
    EXPECT_EQ(recomp::read_s32(rdram(), hud_delayed_sound_timer), 2);
    EXPECT_EQ(recomp::read_u16(rdram(), hud_delayed_sound_id), 0x24B);
    schedule(0x99, 1.0f, 0); // refused while one is pending
    EXPECT_EQ(recomp::read_u16(rdram(), hud_delayed_sound_id), 0x24B);
    call(hud_audio_update, 1);
    EXPECT_TRUE(log_.named("sound_play").empty());
    call(hud_audio_update, 2); // one frame left at rate 2: plays
    EXPECT_EQ(log_.named("sound_play"), (std::vector<Call>{{"sound_play", {0x24B, hud_voice_handle}}}));
    EXPECT_EQ(recomp::read_s32(rdram(), hud_delayed_sound_timer), 0);
}

TEST_F(HudSoundTest, DelayBelowOneFrameLeavesNothingPending) {
    // 0.01 * 60 is 0.6, which truncates to 0 frames. The owner is still stored, but a timer of 0
    // leaves the slot free for the next request.
    schedule(0x50, 0.01f, 3);
    EXPECT_EQ(recomp::read_s32(rdram(), hud_delayed_sound_timer), 0);
    EXPECT_EQ(recomp::read_s32(rdram(), hud_delayed_sound_owner), 3);
    schedule(0x51, 1.0f, 4);
    EXPECT_EQ(recomp::read_s32(rdram(), hud_delayed_sound_timer), 60);
    EXPECT_EQ(recomp::read_u16(rdram(), hud_delayed_sound_id), 0x51);
}

// A delayed sound that comes due while the voice is in use is discarded, not held until the voice
// is free.
TEST_F(HudSoundTest, BusyVoiceDropsTheDelayedSound) {
    recomp::write_u32(rdram(), hud_voice_handle, 0x55);
    schedule(0x50, 1.0f / 60.0f, 0);
    call(hud_audio_update, 1);
    EXPECT_TRUE(log_.named("sound_play").empty());
    EXPECT_EQ(recomp::read_s32(rdram(), hud_delayed_sound_timer), 0);
}

TEST_F(HudSoundTest, StopCancelsOnlyTheMatchingIdAndOwner) {
    const struct {
        uint32_t id;
        int32_t owner;
        int32_t left;
    } cases[] = {{318, 2, 0}, {318 + 0x10000, 2, 0}, {318, 1, 60}, {318, 0x102, 60}, {319, 2, 60}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "id " << c.id << " owner " << c.owner);
        // A request still pending from the previous case would make schedule() refuse the new one.
        recomp::write_s32(rdram(), hud_delayed_sound_timer, 0);
        schedule(318, 1.0f, 2);
        call(hud_sound_stop, c.id, c.owner);
        EXPECT_EQ(recomp::read_s32(rdram(), hud_delayed_sound_timer), c.left);
        EXPECT_EQ(recomp::read_u16(rdram(), hud_delayed_sound_id), 318);
    }
}

TEST_F(HudSoundTest, ChannelsFadeByStepTimesRateAndStopAtZero) {
    const struct {
        const char* name;
        uint8_t volume;
        int8_t step;
        std::vector<uint32_t> volumes;  // after each frame
        std::vector<uint32_t> relative; // the volume given to the playing sound each frame
    } cases[] = {
        {"fade in", 100, 10, {120, 127, 127}, {100, 120, 127}},
        {"fade out", 3, -1, {1, 0, 0}, {3, 1}},
        {"hold", 50, 0, {50, 50}, {50, 50}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Empties the call log but keeps the replaced sound_play, which the expected handle 0x90
        // depends on.
        forget();
        set_channel(channel0, c.volume, c.step);
        set_channel(channel1, 0, 0);
        for (size_t frame = 0; frame < c.volumes.size(); ++frame) {
            call(hud_audio_update, 2);
            EXPECT_EQ(volume(channel0), c.volumes[frame]) << "frame " << frame;
        }
        // Reaching either end of the range clears the step, so the fade does not carry on.
        EXPECT_EQ(step(channel0), 0);
        std::vector<uint32_t> relative;
        for (const auto& r : log_.named("sound_volume_set_relative")) {
            EXPECT_EQ(r.args[0], 0x120u);
            EXPECT_EQ(r.args[1], 0x90u);
            relative.push_back(r.args[2]);
        }
        EXPECT_EQ(relative, c.relative);
        // The handle written on the first frame keeps later frames from starting the sound again.
        EXPECT_EQ(log_.named("sound_play").size(), 1u);
    }
    // A silent channel still holding its sound stops it.
    set_channel(channel0, 0, 0, 0x90);
    forget();
    call(hud_audio_update, 1);
    EXPECT_EQ(log_.named("sndp_stop"), (std::vector<Call>{{"sndp_stop", {0x90}}}));
    EXPECT_EQ(handle(channel0), 0u);
}

TEST_F(HudSoundTest, ChannelWhoseSoundEndedIsStartedAgain) {
    set_channel(channel1, 80, 0, 0);
    call(hud_audio_update, 1);
    EXPECT_EQ(log_.named("sound_play"), (std::vector<Call>{{"sound_play", {0x121, channel1 + 4}}}));
    EXPECT_EQ(handle(channel1), 0x91u);
}

// The limit depends on the viewport count: 8, 12, then 16 for three or four. While channel 0 is
// still audible the request stays set, and it is cleared together with the restore so that it
// happens once.
TEST_F(HudSoundTest, SoundLimitReturnsOnceChannelZeroIsSilent) {
    const struct {
        uint8_t viewports;
        uint32_t limit;
    } cases[] = {{1, 8}, {2, 12}, {3, 16}, {4, 16}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "viewports " << +c.viewports);
        forget();
        recomp::write_u8(rdram(), hud_viewport_count, c.viewports);
        recomp::write_u8(rdram(), hud_restore_sound_limit, 1);
        set_channel(channel0, 40, 0, 0x90);
        call(hud_audio_update, 1);
        EXPECT_TRUE(log_.named("sndp_set_active_sound_limit").empty());
        EXPECT_EQ(recomp::read_u8(rdram(), hud_restore_sound_limit), 1);
        set_channel(channel0, 0, 0, 0x90);
        call(hud_audio_update, 1);
        EXPECT_EQ(log_.named("sndp_set_active_sound_limit"),
                  (std::vector<Call>{{"sndp_set_active_sound_limit", {c.limit}}}));
        EXPECT_EQ(recomp::read_u8(rdram(), hud_restore_sound_limit), 0);
    }
}

// The handle decides, not the volume: channel 1 has none, so even its volume of 60 and its step
// are left as they were.
TEST_F(HudSoundTest, AudioInitStopsHeldChannelsOnly) {
    set_channel(channel0, 60, -1, 0x90);
    set_channel(channel1, 60, -1, 0);
    call(hud_audio_init);
    EXPECT_EQ(log_.named("sndp_stop"), (std::vector<Call>{{"sndp_stop", {0x90}}}));
    EXPECT_EQ(volume(channel0), 0u);
    EXPECT_EQ(handle(channel0), 0u);
    EXPECT_EQ(volume(channel1), 60u);
    EXPECT_EQ(step(channel1), -1);
}

TEST_F(HudSoundTest, VoicePlaysOnlyWhenFreeAndNotPaused) {
    const struct {
        uint32_t busy;
        int32_t paused;
        bool plays;
    } cases[] = {{0, 0, true}, {0x55, 0, false}, {0, 1, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "busy " << c.busy << " paused " << c.paused);
        forget();
        recomp::write_u32(rdram(), hud_voice_handle, c.busy);
        // The value is captured by copy because the action stays registered after this pass of the
        // loop ends.
        log_.actions["is_game_paused"] = [p = c.paused](uint8_t*, recomp_context* ctx) { recomp::set_result(ctx, p); };
        // The id is cut to 16 bits here too, so 0x10018 plays 0x18.
        call(hud_sound_play, 0x10018);
        EXPECT_EQ(log_.named("sound_play").size(), c.plays ? 1u : 0u);
        if (c.plays) {
            EXPECT_EQ(log_.named("sound_play")[0].args, (std::vector<uint32_t>{0x18, hud_voice_handle}));
        }
    }
}

} // namespace
