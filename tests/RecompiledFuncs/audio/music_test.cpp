// Music and jingle control over the real compact sequence players: requests that
// start on the first update after the player stopped, the table's settings, tempo,
// dynamic channels, volume and the jingle arbitration.
#include <cstdint>

#include <gtest/gtest.h>

#include "game_audio_fixture.h"
#include "zaduzudavov/timers.h"
#include "zorv/recomp_api/hooks.h"

namespace game_audio_test {
namespace {

namespace pl = rec::cseq_player;

// Drives the game's music and jingle control through its own functions against the real players,
// then checks the game's data words and the players' state. The tests work in two steps: update()
// lets the game act on a pending request, and frame() lets the players carry out what they were
// asked. A check made between the two therefore sees a request that has been taken but is not
// playing yet.
class MusicTest : public GameAudioTest {
protected:
    void update() { call(sound_update_queue, uint8_t{1}); }
    // Requests the music, then updates and runs frames until it plays.
    void play_music(uint8_t id) {
        call(music_play, id);
        // Waiting for the playing state alone would not do: if another sequence still sounds, the
        // player is in that state from the start, so the pending id must be back at 0 as well.
        // Sixty rounds bound the wait.
        for (int i = 0; i < 60 && !(u8(data::music_pending) == 0 && player_state(music_player()) == pl::playing); ++i) {
            update();
            frame();
        }
        // A failed ASSERT leaves only this helper; the calling test goes on.
        ASSERT_EQ(player_state(music_player()), pl::playing);
    }
    uint8_t current() { return call<uint8_t>(music_current_sequence); }
    uint16_t mask() const { return recomp::read_u16(rdram(), music_player() + pl::channel_mask); }
};

TEST_F(MusicTest, ANewSequenceStartsOnceThePlayerHasStoppedWithTheTablesSettings) {
    play_music(1);
    EXPECT_EQ(current(), 1);
    EXPECT_EQ(s16(data::music_tempo_bpm), 150);
    EXPECT_EQ(u8(game::data::fx_switch), 3);

    call(music_play, uint8_t{5});
    EXPECT_EQ(u8(data::music_pending), 5);
    // The old sequence is no longer reported once a new one is requested, although its player has
    // yet to stop.
    EXPECT_EQ(current(), 0);
    update(); // the player has not stopped yet
    EXPECT_EQ(u8(data::music_pending), 5);
    ASSERT_TRUE(frames_until(music_player(), pl::stopped));
    EXPECT_EQ(current(), 0);
    update();
    EXPECT_EQ(u8(data::music_pending), 0);
    EXPECT_EQ(u8(data::music_current), 5);
    EXPECT_EQ(current(), 0); // until the audio thread has started it
    frame();
    EXPECT_EQ(current(), 5);
    EXPECT_EQ(u8(data::music_volume_byte), 110);
    // The table volume 110 is multiplied by the setting and the level, 256 each, and the shift by
    // 8 leaves 28160, which still fits the signed 16-bit field.
    EXPECT_EQ(s16(music_player() + pl::volume), (110 * 256 * 256) >> 8);
    EXPECT_EQ(s16(data::music_tempo_bpm), 90);
    // (1 / 90) * 60,000,000 microseconds a beat, kept per tick of the 96 a beat.
    EXPECT_EQ(call<int32_t>(alCSPGetTempo, music_player()), 666666 / 96 * 96);
    EXPECT_EQ(u8(game::data::fx_switch), 7);
    EXPECT_EQ(u8(data::music_active), 1);
}

TEST_F(MusicTest, ATableTempoOfZeroKeepsTheSequencesOwn) {
    call(music_play, uint8_t{2});
    update();
    // -1 stands while the sequence's own tempo is not known yet. The sequence sets it when the
    // frame is built, and only the next update can turn it into beats per minute.
    EXPECT_EQ(s16(data::music_tempo_bpm), -1);
    frame();
    update();
    EXPECT_EQ(s16(data::music_tempo_bpm), 120); // 60,000,000 / 500,000
}

TEST_F(MusicTest, TheHostsMusicHookReadsWhatThePlayLeaves) {
    // The play's count stands 100 ms before now on the console clock.
    constexpr uint32_t ticks_per_ms = 46875;
    // Static because the fake below captures nothing and still has to see the value computed here.
    static uint32_t start = 0;
    start = zaduzudavov::osGetCount() - 100 * ticks_per_ms;
    log_.actions["os_get_count"] = [](uint8_t*, recomp_context* ctx) { ctx->r2 = start; };
    zorv::recomp_api::reset_music_phase_cache();
    play_music(3);
    update();
    ASSERT_EQ(s16(data::music_tempo_bpm), 120);
    ASSERT_EQ(u8(data::music_active), 1);
    ASSERT_EQ(u32(data::music_start_count), start);
    const uint32_t before = zaduzudavov::osGetCount();
    const float phase = call<float>(music_animation_fraction);
    // The counts on either side bracket the moment the hook reads the clock, so the phase is held
    // between two bounds, near 0.1 for 100 ms of a 1000 ms cycle, instead of being compared with
    // one value.
    const uint32_t after = zaduzudavov::osGetCount();
    // At 120 beats per minute the hook's cycle lasts 1000 ms; at its fallback tempo
    // of 182 it would be about 659 ms.
    EXPECT_GE(phase, static_cast<float>(before - start) / ticks_per_ms / 1000.0f - 1e-4f);
    EXPECT_LE(phase, static_cast<float>(after - start) / ticks_per_ms / 1000.0f + 1e-4f);
    EXPECT_EQ(s16(data::music_tempo_bpm), 120);
    // The hook has moved the start count on: it held `start`, 100 ms in the past, and now lies at
    // or after `before`.
    EXPECT_GE(u32(data::music_start_count), before);
}

TEST_F(MusicTest, DynamicChannelsWaitForThePendingStart) {
    play_music(1);
    call(music_play, uint8_t{3});
    call(music_dynamic_set, uint16_t{0x000F});
    // With sequence 3 still pending, the mask is only stored; the player keeps the mask of the
    // sequence that is stopping until the new one starts.
    EXPECT_EQ(s32(data::music_pending_mask), 0x000F);
    EXPECT_NE(mask(), 0x000F);
    ASSERT_TRUE(frames_until(music_player(), pl::stopped));
    update();
    frame();
    EXPECT_EQ(mask(), 0x000F);
    for (uint8_t c = 0; c < 17; ++c) {
        SCOPED_TRACE(c);
        // A set mask bit means an inactive channel, so 0x000F leaves channels 4 to 15 active.
        // Channel 16 is past the last one and reads as 0.
        EXPECT_EQ(call<int32_t>(music_channel_active, c), c >= 4 && c < 16 ? 1 : 0);
    }
    // Without a pending start the mask applies at once.
    call(music_dynamic_set, uint16_t{0x00F0});
    EXPECT_EQ(mask(), 0x00F0);
}

TEST_F(MusicTest, VolumeSettingAndTempoArithmetic) {
    call(music_volume_config_set, 300u);
    EXPECT_EQ(s32(data::music_volume_setting), 256);
    call(music_volume_config_set, 128u);
    EXPECT_EQ(call<int32_t>(music_volume_config), 128);
    recomp::write_f32(rdram(), data::music_fade_factor, 0.5f);
    call(music_volume_set, uint8_t{100});
    frame();
    // 128 x 100 x 256 is 3276800; the fade factor halves it to 1638400, and the shift leaves 6400.
    EXPECT_EQ(s16(music_player() + pl::volume), (128 * 100 * 256 / 2) >> 8);

    struct Case {
        int16_t tempo;
        float factor;
        int16_t expected;
    };
    // Only the low byte of the stored tempo is scaled: 300 counts as 44, and 44 x 1.5 = 66. The
    // product may pass 127, as 180 shows.
    for (const Case c : {Case{120, 1.5f, 180}, {300, 1.5f, 66}, {100, 0.5f, 50}}) {
        SCOPED_TRACE(c.tempo);
        recomp::write_s16(rdram(), data::music_tempo_bpm, c.tempo);
        call(music_tempo_set_relative, c.factor);
        EXPECT_EQ(s16(data::music_tempo_bpm), c.expected);
    }
    // A tempo of 0 is ignored, so the 50 from the last case stays.
    call(music_tempo_set, 0);
    EXPECT_EQ(s16(data::music_tempo_bpm), 50);
}

TEST_F(MusicTest, RequestsThatChangeNothing) {
    set_s32(data::music_volume_setting, 0);
    call(music_play, uint8_t{3});
    EXPECT_EQ(u8(data::music_current), 0);
    EXPECT_EQ(u8(data::music_pending), 0);
    EXPECT_EQ(u8(data::music_active), 0);

    set_s32(data::music_volume_setting, 256);
    call(music_change_off);
    call(music_play, uint8_t{3});
    EXPECT_EQ(u8(data::music_pending), 0);
    call(music_change_on);
    call(music_play, uint8_t{sequence_count}); // not in the file: the player is still stopped
    EXPECT_EQ(u8(data::music_pending), 0);
    EXPECT_EQ(u8(data::music_active), 1);

    // Disabled music records the request but starts nothing.
    call(music_enabled_set, uint8_t{0});
    call(music_play, uint8_t{3});
    EXPECT_EQ(u8(data::music_pending), 0);
    EXPECT_EQ(u8(data::music_current), 3);
    // Enabling the music again turns the recorded current id into a pending request, so the caller
    // need not ask for it a second time.
    call(music_enabled_set, uint8_t{1});
    EXPECT_EQ(u8(data::music_pending), 3);
}

TEST_F(MusicTest, AnEventJingleIsNeverCutByTheLineJinglesControl) {
    // Sequence 4 lasts 960 x 5 = 4800 ticks, which is 50 beats of half a second at its own tempo,
    // so it cannot end by itself within the few frames built here.
    call(music_jingle_play, uint8_t{4});
    update();
    frame();
    ASSERT_EQ(player_state(jingle_player()), pl::playing);
    EXPECT_EQ(call<uint8_t>(music_jingle_playing), 4);
    call(music_jingle_stop);
    call(music_jingle_play_safe, uint8_t{2});
    frame();
    EXPECT_EQ(player_state(jingle_player()), pl::playing);
    EXPECT_EQ(u8(data::jingle_pending), 0);
    EXPECT_EQ(u8(data::jingle_current), 4);

    // A second event jingle waits until the first has ended by itself.
    call(music_jingle_play, uint8_t{1});
    // Unlike the line jingle, which was dropped, a second event jingle is kept as pending.
    EXPECT_EQ(u8(data::jingle_pending), 1);
    update();
    frame();
    EXPECT_EQ(u8(data::jingle_pending), 1);
    EXPECT_EQ(player_state(jingle_player()), pl::playing);
}

TEST_F(MusicTest, ALineJingleStopsAndGivesWayToAnEventJingle) {
    call(music_jingle_play_safe, uint8_t{2});
    EXPECT_EQ(u8(data::line_jingle_active), 1);
    update();
    frame();
    ASSERT_EQ(player_state(jingle_player()), pl::playing);
    // A line jingle reads as 0 here even while it plays; only an event jingle is reported by its
    // id.
    EXPECT_EQ(call<uint8_t>(music_jingle_playing), 0);
    EXPECT_EQ(u8(data::jingle_volume_byte), 90);
    EXPECT_EQ(s16(jingle_player() + pl::volume), 256 * 90);
    call(music_jingle_stop);
    EXPECT_EQ(u8(data::line_jingle_active), 0);
    // The game's words are cleared at once, while the player itself needs further frames to stop.
    EXPECT_EQ(u8(data::jingle_current), 0);
    ASSERT_TRUE(frames_until(jingle_player(), pl::stopped));
}

TEST_F(MusicTest, ChannelSettersIgnoreChannelsFromSixteen) {
    play_music(1);
    call(music_channel_volume_set, uint8_t{3}, uint8_t{40});
    call(music_channel_volume_set, uint8_t{16}, uint8_t{40});
    frame();
    EXPECT_EQ(call<uint8_t>(music_channel_volume, uint8_t{3}), 40);
    call(music_channel_fade_set, uint8_t{3}, uint8_t{20});
    call(music_channel_fade_set, uint8_t{16}, uint8_t{20});
    frame();
    EXPECT_EQ(call<uint8_t>(music_channel_fade, uint8_t{3}), 20);
    EXPECT_EQ(call<uint8_t>(music_channel_volume, uint8_t{3}), 40 * 20 / 127); // the fade scales it
    EXPECT_EQ(call<uint8_t>(music_channel_volume, uint8_t{16}), 0);
    EXPECT_EQ(call<uint8_t>(music_channel_fade, uint8_t{16}), 0);
    call(music_channel_reset_all);
    frame();
    EXPECT_EQ(call<uint8_t>(music_channel_volume, uint8_t{3}), 127);
    EXPECT_EQ(call<uint8_t>(music_channel_fade, uint8_t{3}), 127);
}

TEST_F(MusicTest, VolumeMovesBetweenTwoChannels) {
    play_music(1);
    call(music_channel_volume_set, uint8_t{0}, uint8_t{120});
    call(music_channel_volume_set, uint8_t{1}, uint8_t{10});
    frame();
    struct Case {
        uint8_t a, b;
        int32_t step;
        uint8_t result, volume0, volume1;
    };
    // A saturates at 127 and B stops at 0; channel 100 is none, and with both none the
    // volume that was never read counts as 0.
    for (const Case c :
         {Case{0, 1, 20, 0, 127, 0}, {100, 0, 7, 120, 120, 0}, {1, 100, 5, 122, 120, 5}, {100, 100, 5, 127, 120, 5}}) {
        SCOPED_TRACE(testing::Message() << int(c.a) << ", " << int(c.b));
        // The step goes from B to A, and the cases build on each other's volumes. The result is
        // B's new volume; with B none it is 127 less A's volume, so 127 - 5 = 122 in the third
        // case and 127 - 0 in the last.
        EXPECT_EQ(call<uint8_t>(func_80001358, c.a, c.b, c.step), c.result);
        frame();
        EXPECT_EQ(call<uint8_t>(music_channel_volume, uint8_t{0}), c.volume0);
        EXPECT_EQ(call<uint8_t>(music_channel_volume, uint8_t{1}), c.volume1);
    }
}

} // namespace
} // namespace game_audio_test
