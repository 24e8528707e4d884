// The game's sound interface over the real sound player: plays by sound id and by bank
// sound, the events they post, the delayed-sound queue, the situation levels and the
// per-frame fade.
#include <bit>
#include <cstdint>
#include <iterator>
#include <vector>

#include <gtest/gtest.h>

#include "game_audio_fixture.h"

namespace {
// The echo calls of the positioned plays, recorded while a test asks for it (the
// echo is wrapped at link time in this binary).
bool recording_echoes = false;
// Each entry holds the four argument words of one call as raw bits: the sound state first, then
// the three coordinates, whose float values are compared by bit pattern.
std::vector<std::vector<uint32_t>> echoes;
} // namespace

extern "C" void __real_audspat_calculate_echo(uint8_t* rdram, recomp_context* ctx);
// The linker sends calls of the echo here, and the __real_ name reaches the wrapped function.
// While recording is on the call is only noted and not passed on, so no echo is worked out for it.
extern "C" void __wrap_audspat_calculate_echo(uint8_t* rdram, recomp_context* ctx) {
    if (!recording_echoes) {
        __real_audspat_calculate_echo(rdram, ctx);
        return;
    }
    echoes.push_back({recomp::arg<uint32_t>(ctx, 0), recomp::arg<uint32_t>(ctx, 1), recomp::arg<uint32_t>(ctx, 2),
                      recomp::arg<uint32_t>(ctx, 3)});
}

namespace game_audio_test {
namespace {

using Ev = rec::SoundEventType;
using test_support::audio::PendingEvent;
// Address in console memory where a play writes the state of the sound it started. Tests that need
// a second sound use the word after it.
constexpr uint32_t handle = 0x80700000;

class SoundTest : public GameAudioTest {
protected:
    // The value of the first pending event of `type` for `state`, or -1.
    int64_t event_value(Ev type, uint32_t state) const {
        // The scan runs in queue order and stops at the first match, so an older waiting event of
        // the same type hides a later one.
        for (const PendingEvent& e : sound_events()) {
            if (e.type == static_cast<int16_t>(type) && e.word1 == state) {
                return e.word2;
            }
        }
        // The result is 64 bits wide so that -1 stays distinct from an unsigned 32-bit value, such
        // as the bits of a float.
        return -1;
    }
    int16_t group(uint8_t g) { return call<int16_t>(sndp_get_group_volume, g); }
};

TEST_F(SoundTest, PlayingByIdPostsTheTablesVolumeAndPitch) {
    call(sound_play, sound_a, handle);
    const uint32_t state = u32(handle);
    ASSERT_NE(state, 0u);
    // Volumes are posted in 1/256 steps: the table's 100 becomes 100 * 256 = 25600.
    EXPECT_EQ(event_value(Ev::SndEvVolume, state), 25600);
    EXPECT_EQ(event_value(Ev::SndEvPitch, state), std::bit_cast<uint32_t>(1.5f));
    EXPECT_EQ(u8(state + rec::sound_state::priority), 9);
    // Without a handle the spare one holds the state.
    call(sound_play, sound_b, 0u);
    EXPECT_NE(u32(data::sound_spare_handle), 0u);
    EXPECT_EQ(event_value(Ev::SndEvPitch, u32(data::sound_spare_handle)), std::bit_cast<uint32_t>(1.0f));
}

TEST_F(SoundTest, AnIdWithoutASoundClearsTheHandleAndPostsNothing) {
    // The queue can already hold events of the player itself, such as its tick, so the test
    // compares counts and does not expect an empty queue.
    const size_t before = sound_events().size();
    for (const uint16_t id : {silent_id, uint16_t{3}, uint16_t{200}}) { // 3: the partial entry
        SCOPED_TRACE(id);
        // A non-zero filler shows that the play itself wrote the 0 and did not just leave the word
        // alone.
        set_u32(handle, 0xDEADBEEF);
        call(sound_play, id, handle);
        EXPECT_EQ(u32(handle), 0u);
    }
    EXPECT_EQ(sound_events().size(), before);
}

TEST_F(SoundTest, BankSoundQueries) {
    EXPECT_EQ(call<uint16_t>(sound_count), bank_sounds);
    struct Case {
        uint16_t number;
        int32_t looped;
    };
    // These are numbers of sounds in the bank, not sound ids. Numbers 0 and 5, which the direct
    // play below refuses, answer 0 like a sound that does not loop.
    for (const Case c : {Case{0, 0}, {1, 0}, {2, 1}, {4, 1}, {5, 0}}) {
        SCOPED_TRACE(c.number);
        EXPECT_EQ(call<int32_t>(sound_is_looped, c.number), c.looped);
    }
    // The distance is looked up by sound id instead; the partial entry 3 gives 0.
    for (const auto& [id, range] : {std::pair<uint16_t, uint16_t>{1, 700}, {2, 300}, {3, 0}}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(call<uint16_t>(sound_distance, id), range);
    }
    for (const uint16_t number : {uint16_t{0}, uint16_t{5}}) {
        SCOPED_TRACE(number);
        set_u32(handle, 0xDEADBEEF);
        call(sound_play_direct, number, handle);
        EXPECT_EQ(u32(handle), 0u);
    }
    // A direct play without a handle has a spare word of its own, apart from the one used by plays
    // by id.
    call(sound_play_direct, uint16_t{4}, 0u);
    EXPECT_NE(u32(data::sound_direct_spare_handle), 0u);
}

TEST_F(SoundTest, VolumeAndPitchSetters) {
    call(sound_play, sound_b, handle);
    const uint32_t state = u32(handle);
    frame();                                                      // the play and its events carried out
    call(sound_volume_set_relative, sound_a, state, uint8_t{64}); // 64/127 of 100 = 50
    // 64 * 100 / 127 is 50.39, cut to 50 before the scaling by 256. The frame run beforehand took
    // the play's own volume event off the queue, so the value found here comes from the setter.
    EXPECT_EQ(event_value(Ev::SndEvVolume, state), 50 * 256);
    frame();
    call(sound_pitch_set, state, 0.75f);
    EXPECT_EQ(event_value(Ev::SndEvPitch, state), std::bit_cast<uint32_t>(0.75f));
    // A zero state means no sound: both setters must return without posting.
    const size_t before = sound_events().size();
    call(sound_volume_set, 0u, uint8_t{10});
    call(sound_pitch_set, 0u, 2.0f);
    EXPECT_EQ(sound_events().size(), before);
}

// A change of a value (volume, pitch, pan, effect mix) that finds one of its kind for
// the same sound still waiting gives it its value; one of another sound, of another
// kind, or waiting before a stop of the sound, is left alone.
TEST_F(SoundTest, AChangeReplacesTheSameSoundsWaitingChangeOfItsKind) {
    // Two sounds from the same id give two states, which shows that waiting changes are matched by
    // state and not by sound id. The frame then carries out the events of the plays, so that the
    // calls below account for what is waiting.
    call(sound_play, sound_b, handle);
    call(sound_play, sound_b, handle + 4);
    frame();
    const uint32_t a = u32(handle), b = u32(handle + 4);
    ASSERT_NE(a, 0u);
    ASSERT_NE(b, 0u);
    const auto set = [&](uint32_t state, Ev type, uint32_t value) {
        call(sndp_set_param, state, static_cast<int16_t>(type), value);
    };
    set(a, Ev::SndEvPan, 10);
    set(a, Ev::SndEvVolume, 1000);
    set(b, Ev::SndEvPan, 5);
    set(a, Ev::SndEvPan, 20);
    set(a, Ev::SndEvVolume, 2000);
    // The stop acts as a barrier. Pan 30 may not overwrite the 20 waiting ahead of it and gets a
    // new entry, which pan 40 then replaces.
    call(sndp_stop, a);
    set(a, Ev::SndEvPan, 30);
    set(a, Ev::SndEvPan, 40);
    struct Waiting {
        Ev type;
        uint32_t state, value;
    };
    // Eight calls leave five events. A replaced event keeps its place in the queue: a's pan stays
    // first although its 20 was set after b's pan.
    const Waiting expected[] = {
        {Ev::SndEvPan, a, 20}, {Ev::SndEvVolume, a, 2000}, {Ev::SndEvPan, b, 5},
        {Ev::SndEvStop, a, 0}, {Ev::SndEvPan, a, 40},
    };
    std::vector<PendingEvent> waiting;
    for (const PendingEvent& e : sound_events()) {
        // The player's tick shares the queue and is left out of the comparison.
        if (e.type != static_cast<int16_t>(Ev::SndEvTick)) {
            waiting.push_back(e);
        }
    }
    // This has to be fatal, since the loop below indexes the expected array by the number of
    // waiting events.
    ASSERT_EQ(waiting.size(), std::size(expected));
    for (size_t i = 0; i < waiting.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(waiting[i].type, static_cast<int16_t>(expected[i].type));
        EXPECT_EQ(waiting[i].word1, expected[i].state);
        if (expected[i].type != Ev::SndEvStop) {
            EXPECT_EQ(waiting[i].word2, expected[i].value);
        }
    }
    frame();
    EXPECT_EQ(u8(b + rec::sound_state::pan), 5);
    EXPECT_EQ(s16(a + rec::sound_state::volume), 2000);
}

TEST_F(SoundTest, SpatialPlayHandsTheStateAndPositionToTheEcho) {
    echoes.clear();
    recording_echoes = true;
    call(sound_play_spatial, sound_a, 1.0f, -2.0f, 3.5f, 0u);
    // An id without a sound must not reach the echo, so the list below has one entry for two
    // plays.
    call(sound_play_spatial, silent_id, 1.0f, -2.0f, 3.5f, handle);
    // Recording ends before the first assertion that can leave the test, so a failure does not
    // keep the echo disabled for later tests.
    recording_echoes = false;
    const uint32_t state = u32(data::sound_spatial_spare_handle);
    ASSERT_NE(state, 0u);
    EXPECT_EQ(echoes,
              (std::vector<std::vector<uint32_t>>{{state, std::bit_cast<uint32_t>(1.0f), std::bit_cast<uint32_t>(-2.0f),
                                                   std::bit_cast<uint32_t>(3.5f)}}));
}

TEST_F(SoundTest, DelayedSoundsPlayWhenDueAndTheRestKeepTheirOrder) {
    call(sound_play_delayed, sound_a, handle, 0.5f);
    // Delays are given in seconds and held in frames at 60 a second: 0.5 * 60 = 30.
    EXPECT_EQ(s16(data::delayed_sounds + rec::delayed_sound::frames_left), 30);
    // Fourteen updates of two frames count off 28 of the 30, so the sound is still waiting; the
    // fifteenth brings it to 0 and plays it.
    for (int i = 1; i < 15; ++i) {
        call(sound_update_queue, uint8_t{2});
    }
    EXPECT_EQ(u32(handle), 0u);
    call(sound_update_queue, uint8_t{2});
    EXPECT_NE(u32(handle), 0u);
    EXPECT_EQ(s32(data::delayed_sound_count), 0);

    // Three queued, the first due: the others move down in order, each counted once.
    call(sound_play_delayed, sound_a, 0u, 0.0f);
    call(sound_play_delayed, sound_b, 0u, 0.1f);
    call(sound_play_delayed, uint16_t{7}, 0u, 1.0f);
    call(sound_update_queue, uint8_t{1});
    ASSERT_EQ(s32(data::delayed_sound_count), 2);
    namespace ds = rec::delayed_sound;
    EXPECT_EQ(recomp::read_u16(rdram(), data::delayed_sounds + ds::sound_id), sound_b);
    // 0.1 s is 6 frames and 1.0 s is 60; one update of one frame leaves 5 and 59. An entry counted
    // again after moving down would show 4 or 58.
    EXPECT_EQ(s16(data::delayed_sounds + ds::frames_left), 5);
    EXPECT_EQ(recomp::read_u16(rdram(), data::delayed_sounds + ds::size + ds::sound_id), 7);
    EXPECT_EQ(s16(data::delayed_sounds + ds::size + ds::frames_left), 59);

    // A ninth waiting sound is dropped; clearing empties the queue.
    for (int i = 0; i < 7; ++i) {
        // Two sounds are still waiting, so the seventh of these is the ninth and finds the queue
        // full.
        call(sound_play_delayed, sound_a, 0u, 1.0f);
    }
    EXPECT_EQ(s32(data::delayed_sound_count), 8);
    // The last of the eight places holds the sixth sound added by the loop.
    EXPECT_EQ(recomp::read_u16(rdram(), data::delayed_sounds + 7 * ds::size + ds::sound_id), sound_a);
    call(sound_play_delayed, sound_b, 0u, 1.0f);
    EXPECT_EQ(s32(data::delayed_sound_count), 8);
    call(sound_clear_delayed);
    EXPECT_EQ(s32(data::delayed_sound_count), 0);
}

TEST_F(SoundTest, AFadeInRisesEachFrameAndEndsPastItsLength) {
    // The time is in 1/256 seconds and its sign gives the direction: 256 is one second, or 60
    // frames, of fading in.
    call(music_fade, 256);
    ASSERT_EQ(s32(data::music_fade_length), 60);
    for (int i = 1; i <= 60; ++i) {
        call(sound_update_queue, uint8_t{1});
        ASSERT_FLOAT_EQ(recomp::read_f32(rdram(), data::music_fade_factor), static_cast<float>(i) / 60.0f) << i;
    }
    // At frame 60 the factor has reached 1.0, yet the fade still counts as running. The next
    // update goes past the length, holds the factor at 1.0 and clears length and progress.
    EXPECT_EQ(s32(data::music_fade_length), 60);
    call(sound_update_queue, uint8_t{1});
    EXPECT_EQ(recomp::read_f32(rdram(), data::music_fade_factor), 1.0f);
    EXPECT_EQ(s32(data::music_fade_length), 0);
    EXPECT_EQ(s32(data::music_fade_progress), 0);

    // A fade-out falls to 0.0 and ends below it; its lengths follow the 8.8 seconds.
    call(music_fade, -128);
    ASSERT_EQ(s32(data::music_fade_length), -30);
    for (int i = 0; i < 30; ++i) {
        call(sound_update_queue, uint8_t{1});
    }
    EXPECT_FLOAT_EQ(recomp::read_f32(rdram(), data::music_fade_factor), 0.0f);
    EXPECT_EQ(s32(data::music_fade_length), -30);
    call(sound_update_queue, uint8_t{1});
    EXPECT_EQ(s32(data::music_fade_length), 0);
    // -256 gives -60 and 128 gives 30, while a time of 0 leaves no fade running.
    for (const auto& [time, length] : {std::pair{-256, -60}, {128, 30}, {0, 0}}) {
        SCOPED_TRACE(time);
        call(music_fade, time);
        EXPECT_EQ(s32(data::music_fade_length), length);
    }
}

TEST_F(SoundTest, SituationLevelsSetGroupsAndMusic) {
    struct Case {
        int32_t level;
        int16_t g0, g1, g2, g4;
        int16_t music, jingle; // -1: left as it was
    };
    set_u8(data::music_volume_byte, 127);
    set_u8(data::jingle_volume_byte, 100);
    // The order matters: levels 2 and 3 leave the players at what level 1 set, and level 0 comes
    // last to bring back full values. Full music is 127 * 256 = 32512, level 1 takes a quarter of
    // it, 8128, and the full jingle is 100 * 256 = 25600.
    for (const Case c : {Case{1, 0, 0x7FFF, 0, 0, 8128, 0},
                         {2, 0, 0x7FFF, 0x7FFF, 0x7FFF, -1, -1},
                         {3, 0, 0x7FFF, 0, 0, -1, -1},
                         {0, 0x7FFF, 0x7FFF, 0x7FFF, 0x7FFF, 32512, 25600}}) {
        SCOPED_TRACE(c.level);
        // Read before the change, because a case marked -1 is checked against the volume the
        // previous case left.
        const int16_t music_before = s16(music_player() + rec::cseq_player::volume);
        const int16_t jingle_before = s16(jingle_player() + rec::cseq_player::volume);
        call(sound_volume_change, c.level);
        frame();
        EXPECT_EQ(group(0), c.g0);
        EXPECT_EQ(group(1), c.g1);
        EXPECT_EQ(group(2), c.g2);
        EXPECT_EQ(group(4), c.g4);
        EXPECT_EQ(s16(music_player() + rec::cseq_player::volume), c.music < 0 ? music_before : c.music);
        EXPECT_EQ(s16(jingle_player() + rec::cseq_player::volume), c.jingle < 0 ? jingle_before : c.jingle);
        EXPECT_EQ(u8(data::sound_volume_level), c.level);
    }
}

TEST_F(SoundTest, ResettingLevelsOnlyOutsideASituation) {
    call(sound_volume_change, 2);
    // 64 is a marker unlike the 256 that a reset writes, so an unwanted reset would show.
    set_s32(data::music_level, 64);
    call(sound_volume_reset, uint8_t{0});
    EXPECT_EQ(s32(data::music_level), 64);
    EXPECT_EQ(group(0), 0);

    // The level is cleared directly in memory, which leaves the groups as level 2 set them; group
    // 0 can then only return to full through the reset.
    set_u8(data::sound_volume_level, 0);
    // A non-zero argument is just stored as the flag and the levels stay as they are. Zero clears
    // the flag and carries out the reset.
    call(sound_volume_reset, uint8_t{5});
    EXPECT_EQ(u8(data::sound_volume_reset_flag), 5);
    EXPECT_EQ(s32(data::music_level), 64);
    call(sound_volume_reset, uint8_t{0});
    EXPECT_EQ(u8(data::sound_volume_reset_flag), 0);
    EXPECT_EQ(s32(data::music_level), 256);
    EXPECT_EQ(group(0), 0x7FFF);
}

TEST_F(SoundTest, EveryGroupVolumeStaysInsideThePlayersTable) {
    // Sixty-four groups into a table of eight: those past it keep their full volume.
    call(sound_channel_volume_all, uint8_t{100});
    // The loop reads past the eight entries on purpose: groups 8 to 11 must answer with full
    // volume, 0x7FFF, and not with memory behind the table.
    for (uint8_t g = 0; g < 12; ++g) {
        SCOPED_TRACE(g);
        EXPECT_EQ(group(g), g < 8 ? 25600 : 0x7FFF);
    }
}

TEST_F(SoundTest, TablePropertiesAndTheReverbSwitch) {
    const uint32_t out = 0x80700100;
    call(sound_table_properties, out, out + 4, out + 8);
    EXPECT_EQ(u32(out), u32(data::sound_table));
    EXPECT_EQ(u32(out + 4), sections_.sound_table.size());
    EXPECT_EQ(u32(out + 8), 3u);
    // A zero address skips that output, so here just the size is written.
    call(music_table_properties, 0u, out + 4, 0u);
    EXPECT_EQ(u32(out + 4), sections_.music_table.size());
    EXPECT_EQ(call<uint8_t>(music_sequence_count), sequence_count);
    // These outputs are single bytes, hence addresses one apart where the table properties above
    // use whole words.
    call(sound_get_properties, uint8_t{5}, out, out + 1, out + 2);
    EXPECT_EQ(u8(out), 90);
    EXPECT_EQ(u8(out + 1), 110);
    EXPECT_EQ(u8(out + 2), 7);
    call(sound_reverb_set, uint8_t{0});
    EXPECT_EQ(u8(game::data::fx_switch), 0);
    set_u8(data::music_current, 5);
    // The answer is a byte value and not a plain yes or no.
    EXPECT_EQ(call<uint8_t>(sound_reverb_enabled), 7);
}

} // namespace
} // namespace game_audio_test
