// The compact sequence player over a real synthesizer: its voice states under the
// voice limit, the voice formulas, sound lookup, early note ends and the channel set-up
// from a bank; the MIDI messages with the game's channel switches, fade and effect
// level; and the engine: the order of the first call, tempo and its rescaling of
// pending note-offs, stopping, the sequence's end, the interface's getters, and a
// sequence played through the frame loop.
#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "synthesis_fixture.h"

namespace synthesis_test {
namespace cseq_player_test {
namespace {

namespace pl = rec::cseq_player;
namespace chan = rec::seq_channel;
namespace vsr = rec::seq_voice;
namespace ev = rec::audio_event;
using Ev = rec::AudioEventType;
using Id = FilterParamId;
using test_support::audio::Bytes;
using test_support::audio::TrackBuilder;

// The player record has to fit in the 0x100 bytes before its configuration. The other regions are
// spaced widely enough that bank, sequence and message never overlap.
constexpr uint32_t player = 0x80580000, player_config = 0x80580100;
constexpr uint32_t file_at = 0x80590000, sample_table = 0x00400000;
constexpr uint32_t sequence = 0x805A0000, sequence_bytes = 0x805A1000;
constexpr uint32_t message = 0x805A2000; // an event the test hands to the player
// Both the number of voice states and the initial voice limit. The synthesizer is built with 16
// voices, so the player runs out of states before the synthesizer runs out of voices.
constexpr uint8_t max_voices = 8;

// The bank's envelope, in microseconds.
constexpr int32_t attack = 10000, decay = 20000, release = 30000;
// The two levels differ, so a voice's envelope gain tells whether it has moved from attack to
// decay.
constexpr uint8_t attack_volume = 127, decay_volume = 100;

// The test bank: instrument 0 has a low and a high sound (keys 0-59 and 60-127, key
// base 60, the high one 10 cents sharp); instrument 1 and the percussion have one
// sound each, and instrument 2 none. Bank 0 has percussion, bank 1 none, bank 2 no
// instruments.
struct Instrument {
    uint8_t volume, pan, priority;
    int16_t bend_range;
};
// The three instruments differ in every field, so a channel that took its settings from the wrong
// one fails on each of them.
constexpr Instrument lead{100, 40, 7, 300}, second{90, 80, 3, 100}, drums{110, 20, 9, 50};

// Runs one player under a hand-kept clock. Interface calls such as alCSPPlay only post events,
// which take effect at the next step(); midi() goes straight to the message handler and acts at
// once. Results are read from the voice states, the channels, the event queue and the updates
// pending on the physical voices.
class CseqPlayerTest : public SynthesisTest {
protected:
    // The order matters: the synthesizer must exist before the player is created on it, and the
    // bank file must be complete and in memory before alBnkfNew turns its offsets into addresses.
    CseqPlayerTest() {
        build_synth(16, 512);
        test_support::audio::BankFileBuilder b(3);
        const uint32_t wave = b.wave_table(0, 64, rec::wave_table::type_raw16, 0, 0);
        const uint32_t env = b.envelope(attack, decay, release, attack_volume, decay_volume);
        // The two key ranges meet between 59 and 60 without a gap, and both share one envelope and
        // one wave table. A test can therefore tell the sounds apart by key range and by the 10
        // cents of detune.
        const uint32_t low = b.sound(env, b.key_map(0, 127, 0, 59, 60, 0), wave);
        const uint32_t high = b.sound(env, b.key_map(0, 127, 60, 127, 60, 10), wave, 64, 120);
        const auto instrument = [&](const std::vector<uint32_t>& sounds, const Instrument& i) {
            return b.instrument(sounds, i.volume, i.pan, i.priority, i.bend_range);
        };
        const uint32_t inst0 = instrument({low, high}, lead);
        const uint32_t inst1 = instrument({low}, second);
        // Carries the fields of the second instrument but no sounds, so a lookup in it fails for
        // want of a sound, not of an instrument.
        const uint32_t empty = instrument({}, second);
        const uint32_t percussion = instrument({low}, drums);
        b.bank(0, percussion, {inst0, inst1, empty});
        b.bank(1, 0, {inst0});
        b.bank(2, 0, {});
        memory_.write_bytes(file_at, b.bytes().data(), b.bytes().size());
        call(alBnkfNew, file_at, sample_table);
        for (uint32_t i = 0; i < 3; ++i) {
            // Read only after alBnkfNew; until then these words are offsets within the file, not
            // addresses.
            banks_[i] = u32(file_at + rec::bank_file::banks + 4 * i);
        }

        namespace cfg = rec::seq_player_config;
        set_s32(player_config + cfg::max_voices, max_voices);
        set_s32(player_config + cfg::max_events, 64);
        recomp::write_u8(rdram(), player_config + cfg::max_channels, 16);
        set_u32(player_config + cfg::heap, heap);
        recomp::write_u8(rdram(), player_config + cfg::voice_limit, max_voices);
        call(alCSPNew, player, player_config);
    }

    uint32_t bank(int i) const { return banks_[i]; }
    uint32_t instrument(int bank_index, uint32_t i) const {
        return u32(bank(bank_index) + rec::bank::instruments + 4 * i);
    }
    uint32_t sound(uint32_t inst, uint32_t i) const { return u32(inst + rec::instrument::sounds + 4 * i); }
    uint32_t channel(uint32_t c) const { return u32(player + pl::channels) + chan::size * c; }
    int32_t state() { return call<int32_t>(alCSPGetState, player); }
    // The player's time: where its handler left it, and where a message handed to it
    // now happens.
    int32_t player_now() const { return s32(player + pl::cur_time); }

    // One call of the player's handler, at the time it asked for last.
    void step() {
        // Time jumps straight to the moment the handler asked for, and the returned delay is
        // counted from there. With a call at 0 that returns 4880, the next runs at 4880.
        now_ = due_;
        due_ = now_ + call<int32_t>(__CSPVoiceHandler, player);
    }
    void run_until(int32_t t) {
        // Inclusive: an event due exactly at t is handled too. Tests rely on this by running to t
        // - 1 and then to t, to pin an event to a single microsecond.
        while (due_ <= t) {
            step();
        }
    }
    // Bank `i` set and the player playing, without a sequence.
    void start(int i = 0) {
        // Both calls only post events; the single step handles them together, so the bank is in
        // place and the player is playing when the helper returns.
        call(alCSPSetBank, player, bank(i));
        call(alCSPPlay, player);
        step();
        ASSERT_EQ(state(), pl::playing);
    }
    // There is one fixed place for a sequence, so loading another overwrites the previous one.
    uint32_t load_sequence(const Bytes& bytes) {
        memory_.write_bytes(sequence_bytes, bytes.data(), bytes.size());
        call(alCSeqNew, sequence, sequence_bytes);
        return sequence;
    }

    // Hands the player one MIDI message, as its handler does.
    void midi(uint8_t status, uint8_t byte1, uint8_t byte2, uint32_t duration = 0) {
        // The message area is shared with post(), so the whole event is zeroed first to keep a
        // value from an earlier event out of this one.
        for (uint32_t at = 0; at < ev::size; at += 4) {
            set_u32(message + at, 0);
        }
        set_s16(message + ev::type, static_cast<int16_t>(Ev::EvPlayerMidi));
        set_u8(message + ev::status, status);
        set_u8(message + ev::byte1, byte1);
        set_u8(message + ev::byte2, byte2);
        set_u32(message + ev::duration, duration);
        call(__CSPHandleMIDIMsg, player, message);
    }
    // The queue copies the event, so the shared message may be reused at once for the next post.
    // The delay counts from the player's current time.
    void post(Ev type, uint32_t value, int32_t delay) {
        set_s16(message + ev::type, static_cast<int16_t>(type));
        set_u32(message + ev::value, value);
        call(alEvtqPostEvent, player + pl::event_queue, message, delay);
    }

    // The physical voice bound to a voice state's voice.
    uint32_t pv_of(uint32_t vs) const { return u32(vs + vsr::voice + rec::synth_voice::physical_voice); }
    // Walks the in-use list from its head, which puts the oldest note first because new states
    // join at the tail. The result is a copy, so callers may return states to the player while
    // looping over it.
    std::vector<uint32_t> voices() const {
        std::vector<uint32_t> out;
        for (uint32_t vs = u32(player + pl::voice_head); vs != 0; vs = u32(vs + vsr::next)) {
            out.push_back(vs);
        }
        return out;
    }
    // Returns 0 when no state is granted. The velocity is fixed at 100 because these tests look
    // only at the bookkeeping.
    uint32_t map_voice(uint8_t key, uint8_t channel_number = 0) {
        return call<uint32_t>(__mapVoice, player, key, uint8_t{100}, channel_number);
    }

    // The pending events of a type with their due times from now.
    struct Due {
        uint32_t word1;
        int32_t at;
        bool operator==(const Due&) const = default;
    };
    std::vector<Due> pending_of(Ev type) const {
        std::vector<Due> out;
        int32_t at = 0;
        for (const auto& e : test_support::audio::pending_events(rdram(), player + pl::event_queue)) {
            // The queue stores each event's delay after the one before it, so events of other
            // types must be added to the sum as well. Deltas of 10000, 20000 and 60000 mean due
            // times of 10000, 30000 and 90000.
            at += e.delta;
            if (e.type == static_cast<int16_t>(type)) {
                out.push_back({e.word1, at});
            }
        }
        return out;
    }
    std::vector<int32_t> due_of(Ev type) const {
        std::vector<int32_t> out;
        for (const Due& d : pending_of(type)) {
            out.push_back(d.at);
        }
        return out;
    }

    uint32_t banks_[3] = {};
    // The time of the last handler call and the time of the next one. Between steps the player's
    // own clock already stands at due_.
    int32_t now_ = 0, due_ = 0;
};

using CseqVoiceStateTest = CseqPlayerTest;
using CseqMidiTest = CseqPlayerTest;

// ---- Voice and channel state ----

TEST_F(CseqVoiceStateTest, TheVoiceLimitAdmitsOneNoteMoreThanItsValue) {
    struct Case {
        uint8_t limit;
        size_t admitted;
    };
    // A note is admitted while the count does not exceed the limit, so limit 2 lets in a third
    // note and limit 0 a first. With limit 8 the ninth would pass that check, but only 8 states
    // exist.
    for (const Case c : {Case{2, 3}, Case{0, 1}, Case{max_voices, max_voices}}) {
        SCOPED_TRACE(static_cast<int>(c.limit));
        call(set_voice_limit, player, c.limit);
        std::vector<uint32_t> taken;
        for (uint8_t key = 0; key < max_voices + 2; ++key) {
            if (const uint32_t vs = map_voice(key); vs != 0) {
                taken.push_back(vs);
            }
        }
        EXPECT_EQ(taken.size(), c.admitted);
        EXPECT_EQ(u8(player + pl::voice_count), c.admitted);
        // One note ends: one more is admitted again, into the state just returned.
        call(__unmapVoice, player, taken.back() + vsr::voice);
        // Returning one state lowers the count by one, which makes room for exactly one note; key
        // 100 is refused again.
        EXPECT_EQ(map_voice(99), taken.back());
        EXPECT_EQ(map_voice(100), 0u);
        for (const uint32_t vs : voices()) {
            call(__unmapVoice, player, vs + vsr::voice);
        }
        EXPECT_EQ(u8(player + pl::voice_count), 0);
    }
}

TEST_F(CseqVoiceStateTest, ReturningStatesKeepsTheInUseListAndItsTailWhole) {
    const uint32_t a = map_voice(1), b = map_voice(2), c = map_voice(3);
    // The voice points back at its state, which is how code given only a voice finds the state
    // that owns it.
    EXPECT_EQ(u32(a + vsr::voice + rec::synth_voice::owner_data), a);
    EXPECT_EQ(u8(b + vsr::key), 2);
    // After the tail is removed, the tail pointer must step back to b. Otherwise d would be linked
    // behind a state no longer in the list and would be missing from the walk.
    call(__unmapVoice, player, c + vsr::voice); // the tail
    const uint32_t d = map_voice(4);
    EXPECT_EQ(voices(), (std::vector<uint32_t>{a, b, d}));
    call(__unmapVoice, player, a + vsr::voice); // the head
    EXPECT_EQ(voices(), (std::vector<uint32_t>{b, d}));
    EXPECT_EQ(u32(player + pl::voice_tail), d);
    // Returning the same state twice must not lower the count again, or more notes than the limit
    // permits could be admitted later.
    call(__unmapVoice, player, a + vsr::voice); // not in use: nothing changes
    EXPECT_EQ(u8(player + pl::voice_count), 2);
    EXPECT_EQ(voices(), (std::vector<uint32_t>{b, d}));
}

TEST_F(CseqVoiceStateTest, PanDeltaAndVolumeFollowTheGameSteps) {
    start();
    const uint32_t vs = map_voice(60);
    const uint32_t s = sound(instrument(0, 0), 1);
    // The state needs a sound before the formulas are called, because pan and volume both read
    // fields of the bank sound.
    set_u32(vs + vsr::sound, s);

    struct PanCase {
        uint8_t channel_pan, sample_pan, expected;
    };
    // The pan is channel + sample - 64, held within 0 to 127: 127 + 100 - 64 = 163 becomes 127, 0
    // + 10 - 64 = -54 becomes 0, and 40 + 90 - 64 = 66 stands.
    for (const PanCase c : {PanCase{127, 100, 127}, PanCase{0, 10, 0}, PanCase{64, 64, 64}, PanCase{40, 90, 66}}) {
        SCOPED_TRACE(testing::Message() << "pan " << int{c.channel_pan} << " + " << int{c.sample_pan});
        set_u8(channel(0) + chan::pan, c.channel_pan);
        set_u8(s + rec::bank_sound::sample_pan, c.sample_pan);
        EXPECT_EQ(call<uint8_t>(__vsPan, vs, player), c.expected);
    }

    set_s32(vs + vsr::envelope_end_time, 5000);
    // The time left until the envelope's end: 5000 - 3000 = 2000, and 0 exactly at the end. Once
    // the end has passed, as at 7000, the result is 1000 and not a negative number.
    for (const auto& [time, expected] : {std::pair{7000, 1000}, {3000, 2000}, {5000, 0}}) {
        SCOPED_TRACE(time);
        EXPECT_EQ(call<int32_t>(__vsDelta, vs, time), expected);
    }

    struct VolumeCase {
        uint8_t tremolo, velocity, gain, sample, channel_volume;
        int16_t player_volume;
        int16_t expected;
    };
    // a is tremolo x velocity x gain shifted right by 6, b is sample x channel volume x player
    // volume shifted right by 14, and the result is a x b shifted right by 15. In the second row
    // 127 x 64 x 100 gives a = 12700, 100 x 90 x 0x4000 gives b = 9000, and together they give
    // 3488. Every shift drops the fraction.
    const VolumeCase volumes[] = {
        {127, 127, 127, 127, 127, 0x7FFF, 31505}, // a = 32005, b = 32257
        {127, 64, 100, 100, 90, 0x4000, 3488},    // a = 12700, b = 9000
        {127, 127, 127, 127, 127, 0, 0},
    };
    for (const VolumeCase& c : volumes) {
        SCOPED_TRACE(c.expected);
        set_u8(vs + vsr::tremolo, c.tremolo);
        set_u8(vs + vsr::velocity, c.velocity);
        set_u8(vs + vsr::envelope_gain, c.gain);
        set_u8(s + rec::bank_sound::sample_volume, c.sample);
        set_u8(channel(0) + chan::volume, c.channel_volume);
        set_s16(player + pl::volume, c.player_volume);
        EXPECT_EQ(call<int16_t>(__vsVol, vs, player), c.expected);
    }
}

TEST_F(CseqVoiceStateTest, TheSoundOfAKeyIsFoundByItsKeyRange) {
    const uint32_t inst0 = instrument(0, 0);
    // Before any bank the channels have no instrument, hence no sound.
    EXPECT_EQ(call<uint32_t>(__lookupSoundQuick, player, uint8_t{60}, uint8_t{100}, uint8_t{0}), 0u);
    call(__setInstChanState, player, inst0, 0);
    call(__setInstChanState, player, instrument(0, 2), 1);
    struct Case {
        uint8_t key, channel;
        uint32_t expected;
    };
    // Both sides of the boundary and both ends of the keyboard are tried, since the ranges include
    // their limits. Channel 1 has an instrument without sounds and must yield 0 for a key that
    // channel 0 finds.
    for (const Case c : {Case{60, 0, sound(inst0, 1)}, Case{59, 0, sound(inst0, 0)}, Case{127, 0, sound(inst0, 1)},
                         Case{0, 0, sound(inst0, 0)}, Case{60, 1, 0}}) {
        SCOPED_TRACE(testing::Message() << "key " << int{c.key} << " channel " << int{c.channel});
        EXPECT_EQ(call<uint32_t>(__lookupSoundQuick, player, c.key, uint8_t{100}, c.channel), c.expected);
    }
}

TEST_F(CseqVoiceStateTest, AStopCutsOnlyAVoiceThatWouldEndAfterTheKillTime) {
    const uint32_t vs = map_voice(60);
    const uint32_t voice = vs + vsr::voice;
    EXPECT_EQ(call<uint8_t>(__voiceNeedsNoteKill, player, voice, 50000), 1); // no end pending
    // An end at 30000 comes before the kill time of 50000, so it stays pending and no cut is
    // needed. One at 80000 comes too late: the answer is 1 and that event is taken out of the
    // queue.
    for (const auto& [end, expected] : {std::pair{30000, 0}, {80000, 1}}) {
        SCOPED_TRACE(end);
        call(alEvtqFlushType, player + pl::event_queue, static_cast<int32_t>(Ev::EvNoteEnd));
        post(Ev::EvFrameTick, 0, 10000);
        post(Ev::EvNoteEnd, voice, end);
        // A tick on either side of the note's end checks the relinking. When the end at 80000 is
        // removed, its 10000 or 70000 of delay must pass to the following tick, which otherwise
        // would move from 90000 to an earlier time.
        post(Ev::EvFrameTick, 0, 90000);
        EXPECT_EQ(call<uint8_t>(__voiceNeedsNoteKill, player, voice, 50000), expected);
        EXPECT_EQ(due_of(Ev::EvNoteEnd).size(), expected == 0 ? 1u : 0u);
        // Later events keep their times.
        EXPECT_EQ(due_of(Ev::EvFrameTick).back(), 90000);
        call(alEvtqFlushType, player + pl::event_queue, static_cast<int32_t>(Ev::EvFrameTick));
    }
}

TEST_F(CseqVoiceStateTest, ABankGivesEveryChannelItsFirstInstrumentAndChannelNineItsPercussion) {
    const auto expect_channel = [&](uint32_t c, uint32_t inst, const Instrument& i) {
        SCOPED_TRACE(c);
        EXPECT_EQ(u32(channel(c) + chan::instrument), inst);
        EXPECT_EQ(u8(channel(c) + chan::volume), i.volume);
        EXPECT_EQ(u8(channel(c) + chan::pan), i.pan);
        EXPECT_EQ(u8(channel(c) + chan::priority), i.priority);
        EXPECT_EQ(s16(channel(c) + chan::bend_range), i.bend_range);
        EXPECT_EQ(u8(channel(c) + chan::fade), 127);
        EXPECT_EQ(u8(channel(c) + chan::fx_mix), 0);
        EXPECT_EQ(u8(channel(c) + chan::sustain), 0);
        EXPECT_EQ(f32(channel(c) + chan::pitch_bend), 1.0f);
    };
    // Left-over values that loading a bank must replace with a fade of 127 and an effect mix of 0.
    set_u8(channel(3) + chan::fx_mix, 50);
    set_u8(channel(3) + chan::fade, 20);
    call(__initFromBank, player, bank(0));
    for (uint32_t c = 0; c < 16; ++c) {
        expect_channel(c, c == 9 ? u32(bank(0) + rec::bank::percussion) : instrument(0, 0), c == 9 ? drums : lead);
    }
    // This bank has no percussion, so channel 9 falls back to the first instrument like the
    // others.
    call(__initFromBank, player, bank(1));
    expect_channel(9, instrument(1, 0), lead);
    // A bank without instruments changes nothing.
    set_u8(channel(9) + chan::pan, 1);
    call(__initFromBank, player, bank(2));
    EXPECT_EQ(u32(channel(9) + chan::instrument), instrument(1, 0));
    EXPECT_EQ(u8(channel(9) + chan::pan), 1);
}

// ---- MIDI messages ----

TEST_F(CseqMidiTest, ANoteStartsAtItsPitchVolumeAndPanThenDecaysAndReleases) {
    start();
    midi(0x90, 62, 100); // the high sound, 200 cents up and 10 sharp
    ASSERT_EQ(voices().size(), 1u);
    const uint32_t vs = voices()[0];
    const uint32_t pv = pv_of(vs);
    ASSERT_NE(pv, 0u);
    EXPECT_EQ(u32(vs + vsr::sound), sound(instrument(0, 0), 1));
    EXPECT_EQ(u8(vs + vsr::envelope_phase), vsr::attack);
    EXPECT_EQ(u8(vs + vsr::envelope_gain), attack_volume);
    const int32_t started = player_now();
    EXPECT_EQ(s32(vs + vsr::envelope_end_time), started + attack);
    EXPECT_EQ(u8(vs + vsr::tremolo), 127);
    EXPECT_EQ(f32(vs + vsr::vibrato), 1.0f);
    // Key 62 is two semitones above the key base of 60, which is 200 cents, and the sound's own
    // detune adds 10.
    EXPECT_EQ(f32(vs + vsr::pitch), call<float>(alCents2Ratio, 210));
    EXPECT_EQ(s16(vs + vsr::voice + rec::synth_voice::priority), lead.priority);

    namespace fp = rec::param_update;
    // One update carries pitch, volume, pan and ramp together, so the voice never sounds with only
    // part of its settings.
    const auto updates = pending(pv);
    ASSERT_EQ(updates.size(), 1u);
    EXPECT_EQ(updates[0].type, static_cast<int16_t>(Id::FpStartVoiceWithParams));
    const uint32_t start_update = u32(pv + rec::physical_voice::mixer + rec::envelope_mixer::pending_first);
    EXPECT_EQ(f32(start_update + fp::start_pitch), call<float>(alCents2Ratio, 210));
    EXPECT_EQ(s16(start_update + fp::start_volume), call<int16_t>(__vsVol, vs, player));
    EXPECT_EQ(u8(start_update + fp::start_pan), call<uint8_t>(__vsPan, vs, player));
    EXPECT_EQ(s32(start_update + fp::start_ramp), call<int32_t>(_timeToSamples, synth, attack));
    // The envelope event is due when the attack ends; handling it is what moves the voice on to
    // its decay.
    EXPECT_EQ(due_of(Ev::EvEnvelope), (std::vector<int32_t>{attack}));

    run_until(started + attack);
    EXPECT_EQ(u8(vs + vsr::envelope_phase), vsr::decay);
    EXPECT_EQ(u8(vs + vsr::envelope_gain), decay_volume);
    EXPECT_EQ(s32(vs + vsr::envelope_end_time), started + attack + decay);
    EXPECT_EQ(pending(pv).back().type, static_cast<int16_t>(Id::FpSetVolume));

    midi(0x80, 62, 0);
    EXPECT_EQ(u8(vs + vsr::note_phase), vsr::released);
    EXPECT_EQ(u8(vs + vsr::envelope_phase), vsr::release);
    // A released voice drops to priority 0, below every instrument of the bank, which leaves it
    // the first candidate when the synthesizer needs a voice for another note.
    EXPECT_EQ(s16(vs + vsr::voice + rec::synth_voice::priority), 0);
    EXPECT_EQ(pending(pv).back().data, 0);
    // Releasing does not free the voice. Its volume ramps to 0 first, and only the note-end event
    // 30 ms later stops the voice and returns its state.
    EXPECT_EQ(pending_of(Ev::EvNoteEnd), (std::vector<Due>{{vs + vsr::voice, release}}));
    run_until(player_now() + release);
    EXPECT_TRUE(voices().empty());
    EXPECT_EQ(pending(pv).back().type, static_cast<int16_t>(Id::FpStopVoice));
}

TEST_F(CseqMidiTest, ANoteOffDuringTheAttackDropsItsDecayStep) {
    start();
    for (const uint8_t off : {uint8_t{0x80}, uint8_t{0x90}}) { // a note-on of velocity 0 is a note-off
        SCOPED_TRACE(static_cast<int>(off));
        midi(0x90, 60, 100);
        const uint32_t vs = voices().back();
        midi(off, 60, 0);
        EXPECT_EQ(u8(vs + vsr::note_phase), vsr::released);
        EXPECT_EQ(u8(vs + vsr::velocity), 0);
        // The decay step would come due after 10 ms, in the middle of the 30 ms release, so it has
        // to leave the queue together with the note-off.
        EXPECT_TRUE(due_of(Ev::EvEnvelope).empty());
        EXPECT_EQ(due_of(Ev::EvNoteEnd).back(), release);
        run_until(player_now() + release);
        EXPECT_TRUE(voices().empty());
    }
}

TEST_F(CseqMidiTest, ASwitchedOffChannelStartsNoNoteButFollowsControllersAndPrograms) {
    start();
    // The channel is named by the value byte, not by the status. Value 3 clears bit 3 of the mask,
    // turning 0xFFFF into 0xFFF7.
    midi(0xB0, 106, 3);
    EXPECT_EQ(recomp::read_u16(rdram(), player + pl::channel_mask), 0xFFF7);
    midi(0x93, 60, 100);
    EXPECT_TRUE(voices().empty());
    // Volume and program changes must keep reaching a channel that is off, so that it sounds right
    // as soon as it is switched on again.
    midi(0xB3, 7, 50);
    EXPECT_EQ(u8(channel(3) + chan::volume), 50);
    midi(0xC3, 1, 0);
    EXPECT_EQ(u32(channel(3) + chan::instrument), instrument(0, 1));
    midi(0xB5, 108, 3); // the status's own channel does not matter
    EXPECT_EQ(recomp::read_u16(rdram(), player + pl::channel_mask), 0xFFFF);
    midi(0x93, 50, 100);
    EXPECT_EQ(voices().size(), 1u);
}

TEST_F(CseqMidiTest, SwitchingAChannelOffReleasesItsNotesAndLeavesTheirKeysDown) {
    start();
    midi(0x92, 60, 100);
    midi(0x92, 64, 100);
    // The same key on another channel: neither the switch-off nor the later note-off for channel 2
    // may touch it.
    midi(0x91, 64, 100);
    midi(0xB0, 106, 2);
    const std::vector<uint32_t> v = voices();
    ASSERT_EQ(v.size(), 3u);
    for (const uint32_t vs : {v[0], v[1]}) {
        EXPECT_EQ(u8(vs + vsr::envelope_phase), vsr::release);
        // Only the envelope is released; the note phase still says the key is down. That is what
        // lets a later note-off find the note.
        EXPECT_EQ(u8(vs + vsr::note_phase), vsr::key_down);
    }
    EXPECT_EQ(u8(v[2] + vsr::envelope_phase), vsr::attack);
    EXPECT_EQ(due_of(Ev::EvNoteEnd), (std::vector<int32_t>{release, release}));
    // Switched on again, the key is still found: its note-off releases it once more.
    midi(0xB0, 108, 2);
    midi(0x82, 64, 0);
    EXPECT_EQ(u8(v[1] + vsr::note_phase), vsr::released);
    // The repeated release posts another end for v[1] without withdrawing the first, so three are
    // pending for two notes.
    EXPECT_EQ(due_of(Ev::EvNoteEnd).size(), 3u);
}

TEST_F(CseqMidiTest, VolumeIsTheLastVolumeControllerScaledByTheFade) {
    start();
    midi(0x90, 60, 100);
    const uint32_t pv = pv_of(voices()[0]);
    struct Case {
        uint8_t controller, value, volume;
    };
    // The cases build on each other. The channel keeps its last volume and its fade apart and
    // combines them as volume x fade / 127, rounded down: 100 x 64 / 127 = 50, then 127 x 64 / 127
    // = 64. Because the base is kept, a fade back to 127 restores the full 127.
    for (const Case c : {Case{7, 100, 100}, Case{8, 64, 50}, Case{7, 127, 64}, Case{8, 127, 127}, Case{8, 0, 0}}) {
        SCOPED_TRACE(testing::Message() << "controller " << int{c.controller} << " value " << int{c.value});
        midi(0xB0, c.controller, c.value);
        EXPECT_EQ(u8(channel(0) + chan::volume), c.volume);
        EXPECT_EQ(call<uint8_t>(alCSPGetChlVol, player, uint8_t{0}), c.volume);
        // Each controller also sends the new volume to the note already sounding, not just to the
        // channel.
        EXPECT_EQ(pending(pv).back().data, call<int16_t>(__vsVol, voices()[0], player));
    }
    // The fade is still 0 here, so the volume of 90 after the program change shows that it was not
    // applied. The stored base volume stays at 127.
    EXPECT_EQ(call<uint8_t>(alCSPGetFadeIn, player, uint8_t{0}), 0);
    // A program change takes the instrument's volume without the fade.
    midi(0xC0, 1, 0);
    EXPECT_EQ(u8(channel(0) + chan::volume), second.volume);
    EXPECT_EQ(u8(channel(0) + chan::base_volume), 127);
}

TEST_F(CseqMidiTest, ANoteWithADurationPostsItsNoteOffAtDurationTimesUsPerTick) {
    start();
    set_s32(player + pl::us_per_tick, 5000);
    midi(0x94, 60, 100, 10);
    ASSERT_EQ(voices().size(), 1u);
    // 10 ticks at 5000 us each. The product is fixed when the note starts, which is why a later
    // tempo change has to move the pending note-offs.
    EXPECT_EQ(due_of(Ev::EvNoteOff), (std::vector<int32_t>{50000}));
    const uint32_t vs = voices()[0];
    run_until(player_now() + 50000);
    EXPECT_EQ(u8(vs + vsr::note_phase), vsr::released);
}

TEST_F(CseqMidiTest, TheSustainPedalHoldsANoteUntilItIsLifted) {
    start();
    midi(0x90, 60, 100);
    midi(0xB0, 64, 64);
    midi(0x90, 62, 100); // pressed with the pedal down
    const uint32_t a = voices()[0], b = voices()[1];
    // Pressing the pedal turns a key that is already down into a held note, and a key pressed
    // afterwards starts out held.
    EXPECT_EQ(u8(a + vsr::note_phase), vsr::held);
    EXPECT_EQ(u8(b + vsr::note_phase), vsr::held);
    midi(0x80, 60, 0);
    // Lifting the key only records that it is up; the envelope goes on as before until the pedal
    // is lifted.
    EXPECT_EQ(u8(a + vsr::note_phase), vsr::key_up_held);
    EXPECT_EQ(u8(a + vsr::envelope_phase), vsr::attack);
    midi(0xB0, 64, 0);
    EXPECT_EQ(u8(a + vsr::note_phase), vsr::released);
    EXPECT_EQ(u8(a + vsr::envelope_phase), vsr::release);
    EXPECT_EQ(u8(b + vsr::note_phase), vsr::key_down); // its key is still down
    EXPECT_EQ(u8(b + vsr::envelope_phase), vsr::attack);
}

TEST_F(CseqMidiTest, PitchBendScalesTheChannelsVoicesByItsRangeInCents) {
    start();
    midi(0x90, 60, 100);
    const uint32_t vs = voices()[0];
    const uint32_t pv = pv_of(vs);
    // A round range in place of the instrument's 300, so that the expected cents are easy to
    // check.
    set_s16(channel(0) + chan::bend_range, 200);
    struct Case {
        uint8_t low, high;
        int32_t cents;
    };
    // The two 7-bit halves form high x 128 + low, with 8192 as the centre, and the offset is
    // scaled by range / 8192. 0x7F and 0x7F give 8191 x 200 / 8192 = 199; 0x01 and 0x20 give 4097
    // - 8192 = -4095, hence -99. Fractions are cut towards zero.
    for (const Case c : {Case{0, 0, -200}, Case{0, 0x40, 0}, Case{0x7F, 0x7F, 199}, Case{0x01, 0x20, -99}}) {
        SCOPED_TRACE(c.cents);
        midi(0xE0, c.low, c.high);
        const float ratio = call<float>(alCents2Ratio, c.cents);
        EXPECT_EQ(f32(channel(0) + chan::pitch_bend), ratio);
        const auto last = pending(pv).back();
        EXPECT_EQ(last.type, static_cast<int16_t>(Id::FpSetPitch));
        // The update carries the float as raw bits. The product is written in the order vibrato x
        // (bend x pitch), since the comparison is exact and another grouping could round
        // differently.
        EXPECT_EQ(std::bit_cast<float>(last.data), 1.0f * (ratio * f32(vs + vsr::pitch)));
    }
    EXPECT_EQ(call<float>(alCents2Ratio, 0), 1.0f);
}

TEST_F(CseqMidiTest, AProgramChangeNeedsABankAndANumberBelowItsInstrumentCount) {
    midi(0xC0, 1, 0); // no bank yet
    EXPECT_EQ(u32(channel(0) + chan::instrument), 0u);
    start();
    // Bank 0 has three instruments, so 3 is the first number out of range and must leave
    // instrument 1 in place. The return to 0 shows that the refusal does not block later changes.
    for (const auto& [number, expected] :
         {std::pair{uint8_t{1}, instrument(0, 1)}, {uint8_t{3}, instrument(0, 1)}, {uint8_t{0}, instrument(0, 0)}}) {
        SCOPED_TRACE(static_cast<int>(number));
        midi(0xC0, number, 0);
        EXPECT_EQ(u32(channel(0) + chan::instrument), expected);
    }
}

TEST_F(CseqMidiTest, NotesNeedAPlayingPlayerAndAChannelInstrument) {
    midi(0x90, 60, 100); // stopped, no bank
    EXPECT_TRUE(voices().empty());
    // Playing without a bank is allowed. It separates the two conditions: the state is now right,
    // and the missing instrument alone keeps the note from starting.
    call(alCSPPlay, player);
    step();
    midi(0x90, 60, 100); // playing, but the channels have no instrument
    EXPECT_TRUE(voices().empty());
    midi(0xC0, 0, 0);
    EXPECT_TRUE(voices().empty());
}

TEST_F(CseqMidiTest, TheEffectLevelClearsTheSendsOfChannelsBelowIt) {
    start();
    midi(0xB0, 91, 10);
    midi(0xB1, 91, 60);
    midi(0x90, 60, 100);
    midi(0x91, 60, 100);
    const uint32_t pv0 = pv_of(voices()[0]);
    const uint32_t pv1 = pv_of(voices()[1]);
    call(func_80063A90, player, uint8_t{40});
    step();
    // Channel 0 sent 10, below the level of 40, so its send becomes 0, while channel 1 with 60
    // keeps its own.
    EXPECT_EQ(u8(player + pl::fx_level), 40);
    EXPECT_EQ(call<uint8_t>(alSeqpGetChlFXMix, player, uint8_t{0}), 0);
    EXPECT_EQ(call<uint8_t>(alSeqpGetChlFXMix, player, uint8_t{1}), 60);
    EXPECT_EQ(pending(pv0).back().type, static_cast<int16_t>(Id::FpSetFxMix));
    // The sounding voice of channel 0 is sent the level itself, 40, although the channel's stored
    // send now reads 0. The voice of channel 1 gets no such update.
    EXPECT_EQ(pending(pv0).back().data, 40);
    EXPECT_NE(pending(pv1).back().type, static_cast<int16_t>(Id::FpSetFxMix));
}

// Oscillators at console addresses, as a player's hooks: the start gives the state
// word 0x0500 + type and the value 100 (tremolo) or 1.5 (vibrato) and its first step in
// 5 ms; each step gives 90 or 2.0 and the next in 7 ms; the stops are recorded.
constexpr uint32_t fake_osc_start = 0x80001100, fake_osc_update = 0x80001110, fake_osc_stop = 0x80001120;
constexpr uint8_t tremolo_type = 1, vibrato_type = 2;
// The hooks are plain functions without room for test data, so the list is reached through this
// pointer. It is valid only while an OscillatorFakes object lives.
std::vector<uint32_t>* stopped_oscillators = nullptr;
void osc_start_fake(uint8_t* rdram, recomp_context* ctx) {
    const auto [state_at, value_at, type, rate, depth, delay] =
        recomp::params<uint32_t, uint32_t, uint8_t, uint8_t, uint8_t, uint8_t>(rdram, ctx);
    // The test stores the type followed by type + 10, + 20 and + 30 in the instrument, so a
    // swapped or shifted argument shows up here.
    EXPECT_EQ(rate, type + 10);
    EXPECT_EQ(depth, type + 20);
    EXPECT_EQ(delay, type + 30);
    recomp::write_u32(rdram, state_at, 0x0500u + type);
    recomp::write_f32(rdram, value_at, type == tremolo_type ? 100.0f : 1.5f);
    recomp::set_result(ctx, 5000);
}
void osc_update_fake(uint8_t* rdram, recomp_context* ctx) {
    const uint32_t state = recomp::arg<uint32_t>(ctx, 0);
    // The state word written at the start is the only thing that tells which oscillator is being
    // stepped.
    recomp::write_f32(rdram, recomp::arg<uint32_t>(ctx, 1), state == 0x0500u + tremolo_type ? 90.0f : 2.0f);
    recomp::set_result(ctx, 7000);
}
void osc_stop_fake(uint8_t*, recomp_context* ctx) { stopped_oscillators->push_back(recomp::arg<uint32_t>(ctx, 0)); }
// The lookup that was installed before the fakes. All addresses other than the three hooks are
// passed on to it, so the rest of the program still resolves.
game::external::FunctionLookup chain_lookup = nullptr;
recomp_func_ptr oscillator_lookup(uint32_t vram) {
    switch (vram) {
    case fake_osc_start:
        return osc_start_fake;
    case fake_osc_update:
        return osc_update_fake;
    case fake_osc_stop:
        return osc_stop_fake;
    default:
        return chain_lookup(vram);
    }
}

struct OscillatorFakes {
    explicit OscillatorFakes(std::vector<uint32_t>* stops) {
        // The old lookup has to be saved before it is replaced; saved afterwards, it would be
        // oscillator_lookup itself and an unknown address would recurse without end.
        chain_lookup = game::external::lookup_function;
        game::external::lookup_function = oscillator_lookup;
        stopped_oscillators = stops;
    }
    ~OscillatorFakes() {
        game::external::lookup_function = chain_lookup;
        stopped_oscillators = nullptr;
    }
    // A copy's destructor would restore the old lookup while the original still needs the fakes.
    OscillatorFakes(const OscillatorFakes&) = delete;
    OscillatorFakes& operator=(const OscillatorFakes&) = delete;
};

TEST_F(CseqMidiTest, OscillatorHooksDriveTremoloAndVibratoUntilTheNoteEnds) {
    std::vector<uint32_t> stops;
    const OscillatorFakes fakes(&stops);
    set_u32(player + pl::start_oscillator, fake_osc_start);
    set_u32(player + pl::update_oscillator, fake_osc_update);
    set_u32(player + pl::stop_oscillator, fake_osc_stop);
    const uint32_t inst = instrument(0, 0);
    // Type, rate, depth and delay are four consecutive bytes for each oscillator. Type 1 is stored
    // as 1, 11, 21, 31 and type 2 as 2, 12, 22, 32.
    for (const auto& [field, type] :
         {std::pair{rec::instrument::tremolo_type, tremolo_type}, {rec::instrument::vibrato_type, vibrato_type}}) {
        for (uint8_t i = 0; i < 4; ++i) {
            set_u8(inst + field + i, static_cast<uint8_t>(i == 0 ? type : type + 10 * i));
        }
    }
    start();
    midi(0x93, 60, 100);
    const uint32_t vs = voices()[0];
    const uint32_t pv = pv_of(vs);
    EXPECT_EQ(u8(vs + vsr::tremolo), 100);
    EXPECT_EQ(f32(vs + vsr::vibrato), 1.5f);
    EXPECT_EQ(u8(vs + vsr::osc_flags), vsr::tremolo_running | vsr::vibrato_running);
    // Each pending step names the voice state it belongs to and is due after the 5000 us that the
    // start hook returned.
    EXPECT_EQ(pending_of(Ev::EvTremolo), (std::vector<Due>{{vs, 5000}}));
    EXPECT_EQ(pending_of(Ev::EvVibrato), (std::vector<Due>{{vs, 5000}}));
    const uint32_t start_update = u32(pv + rec::physical_voice::mixer + rec::envelope_mixer::pending_first);
    EXPECT_EQ(f32(start_update + rec::param_update::start_pitch), 1.5f * (1.0f * f32(vs + vsr::pitch)));

    const int32_t started = player_now();
    run_until(started + 5000);
    EXPECT_EQ(u8(vs + vsr::tremolo), 90);
    EXPECT_EQ(f32(vs + vsr::vibrato), 2.0f);
    EXPECT_EQ(std::bit_cast<float>(pending(pv).back().data), 2.0f * f32(vs + vsr::pitch) * 1.0f);
    // The steps fall at 5 ms and then 7 ms later, but due times are read from the player's clock,
    // which may already have moved on after the last handler call. The difference is taken off.
    const int32_t next_step = started + 5000 + 7000 - player_now();
    EXPECT_EQ(pending_of(Ev::EvTremolo), (std::vector<Due>{{vs, next_step}}));

    midi(0x83, 60, 0);
    run_until(player_now() + release);
    EXPECT_TRUE(voices().empty());
    EXPECT_EQ(stops, (std::vector<uint32_t>{0x0500u + tremolo_type, 0x0500u + vibrato_type}));
    // No step may outlast its note: the state goes back to the player for reuse, and a late step
    // would change whichever note holds it next.
    EXPECT_TRUE(pending_of(Ev::EvTremolo).empty());
    EXPECT_TRUE(pending_of(Ev::EvVibrato).empty());
    EXPECT_EQ(u8(vs + vsr::osc_flags), 0);
}

// ---- The engine and its interface ----

TEST_F(CseqPlayerTest, TheFirstCallTakesTheTickBankSequenceAndPlayAndReturnsTheNearerDelay) {
    struct Case {
        uint32_t first_tick;
        int32_t delay;
        Ev next;
    };
    // At 488 us per tick, tick 10 falls at 4880 us, before the periodic tick. Tick 100 falls at
    // 48800 us, after it, so the handler returns the tick's period instead.
    for (const Case c : {Case{10, 4880, Ev::EvSeqNext}, Case{100, pl::tick_period, Ev::EvFrameTick}}) {
        SCOPED_TRACE(c.first_tick);
        // The constructor has already put this player on the synthesizer's list. Creating it again
        // without emptying the list would link it twice.
        set_u32(synth + rec::synthesizer::player_list, 0); // the player anew, listed once
        call(alCSPNew, player, player_config);
        due_ = 0;
        call(alCSPSetBank, player, bank(0));
        call(alCSPSetSeq, player,
             load_sequence(test_support::audio::compressed_sequence(
                 {TrackBuilder().note(c.first_tick, 0, 60, 100, 1).end(10)}, 96)));
        call(alCSPPlay, player);
        EXPECT_EQ(state(), pl::stopped); // not before the handler has run
        EXPECT_EQ(u32(player + pl::bank), 0u);
        step();
        EXPECT_EQ(due_, c.delay);
        EXPECT_EQ(player_now(), c.delay);
        EXPECT_EQ(state(), pl::playing);
        EXPECT_EQ(u32(player + pl::bank), bank(0));
        EXPECT_EQ(u32(player + pl::sequence), sequence);
        EXPECT_EQ(u32(channel(0) + chan::instrument), instrument(0, 0));
        // The periodic tick and the one sequence step, at 488 us per tick: the nearer is
        // the next event, the other still pending.
        EXPECT_EQ(s16(player + pl::next_event + ev::type), static_cast<int16_t>(c.next));
        const int32_t seq_at = static_cast<int32_t>(c.first_tick) * pl::default_us_per_tick;
        const Ev later = c.next == Ev::EvSeqNext ? Ev::EvFrameTick : Ev::EvSeqNext;
        const int32_t later_at = later == Ev::EvSeqNext ? seq_at : pl::tick_period;
        // The clock has advanced to the nearer event, so the other one is pending with only the
        // rest of its time.
        EXPECT_EQ(due_of(later), (std::vector<int32_t>{later_at - c.delay}));
    }
}

TEST_F(CseqPlayerTest, TempoSetsUsPerTickInSinglePrecisionAndReadsBackPerQuarterNote) {
    call(alCSPSetTempo, player, 500000);
    step();
    EXPECT_EQ(s32(player + pl::us_per_tick), pl::default_us_per_tick); // no sequence
    // Microseconds per tick depend on the sequence's division, so without a sequence a new tempo
    // changes nothing and the getter returns 0.
    EXPECT_EQ(call<int32_t>(alCSPGetTempo, player), 0);

    call(alCSPSetSeq, player, load_sequence(test_support::audio::compressed_sequence({TrackBuilder().end(0)}, 96)));
    call(alCSPSetTempo, player, 500000);
    step();
    // 500000 / 96 = 5208.33, kept as 5208. Reading back multiplies again, 5208 x 96 = 499968, so
    // the fraction is lost for good.
    EXPECT_EQ(s32(player + pl::us_per_tick), 5208);
    EXPECT_EQ(call<int32_t>(alCSPGetTempo, player), 499968);
}

TEST_F(CseqPlayerTest, ATempoChangeMovesPendingNoteOffsToTheSameTick) {
    start();
    // With a division of 1 the microseconds per tick equal the tempo, which keeps the numbers
    // below simple.
    call(alCSPSetSeq, player, load_sequence(test_support::audio::compressed_sequence({TrackBuilder().end(0)}, 1)));
    call(alCSPSetTempo, player, 5000);
    step();
    ASSERT_EQ(s32(player + pl::us_per_tick), 5000);
    midi(0x90, 60, 100, 20);
    midi(0x90, 62, 100, 60);
    // It lies between the note-offs at 100000 and 300000 and must stay at 200000. Both note-offs
    // end up before it, so they have to be sorted in again, not just given a new delay.
    post(Ev::EvSetPriority, 0x0005u << 16, 200000); // a marker between them: channel 0, priority 5
    EXPECT_EQ(due_of(Ev::EvNoteOff), (std::vector<int32_t>{100000, 300000}));
    call(alCSPSetTempo, player, 2500);
    step();
    const int32_t moved = now_;
    EXPECT_EQ(s32(player + pl::us_per_tick), 2500);
    // Due 50,000 and 150,000 us after the tempo change was handled.
    EXPECT_EQ(due_of(Ev::EvNoteOff), (std::vector<int32_t>{50000 - (due_ - moved), 150000 - (due_ - moved)}));
    EXPECT_EQ(due_of(Ev::EvSetPriority), (std::vector<int32_t>{200000 - (due_ - moved)})); // not moved

    // From a tempo of 0 nothing can be rescaled: the note-offs keep their times.
    call(alCSPSetTempo, player, 0);
    step();
    ASSERT_EQ(s32(player + pl::us_per_tick), 0);
    call(alEvtqFlushType, player + pl::event_queue, static_cast<int32_t>(Ev::EvNoteOff));
    // Built by hand because a note's duration times 0 us per tick would give a note-off due at
    // once, not one at 100000.
    set_s16(message + ev::type, static_cast<int16_t>(Ev::EvNoteOff));
    set_u8(message + ev::status, 0x80);
    set_u8(message + ev::byte1, 60);
    call(alEvtqPostEvent, player + pl::event_queue, message, 100000);
    call(alCSPSetTempo, player, 2500);
    const int32_t before = due_;
    step();
    EXPECT_EQ(s32(player + pl::us_per_tick), 2500);
    EXPECT_EQ(due_of(Ev::EvNoteOff), (std::vector<int32_t>{100000 - (due_ - before)}));
}

TEST_F(CseqPlayerTest, AStopLetsEndingNotesEndFadesTheOthersAndRestoresTheChannels) {
    start();
    const int32_t stopped = player_now();
    midi(0x90, 60, 100);
    // This note ends before the stop's fade is over, so it keeps its own end. The note on channel
    // 1 has no end pending and gets one from the stop.
    midi(0x80, 60, 0); // ends 30 ms on
    midi(0x91, 62, 100);
    midi(0xB1, 7, 100);
    midi(0xB1, 8, 64);
    midi(0xB0, 106, 5);
    const std::vector<uint32_t> v = voices();
    ASSERT_EQ(v.size(), 2u);
    call(alCSPStop, player);
    step();
    ASSERT_EQ(now_, stopped);
    EXPECT_EQ(state(), pl::stopping);
    EXPECT_EQ(u8(v[1] + vsr::envelope_phase), vsr::release);
    EXPECT_EQ(due_of(Ev::EvNoteEnd).size(), 2u);
    // During the fade the channel keeps its faded volume, 100 x 64 / 127 = 50; the channels are
    // restored only once the player has stopped.
    EXPECT_EQ(u8(channel(1) + chan::volume), 50);

    run_until(stopped + release - 1);
    // Each pair of runs, one microsecond before and then at the due time, fixes when a voice goes:
    // the released note after 30 ms, the other at the end of the stop's fade.
    EXPECT_EQ(voices().size(), 2u);
    run_until(stopped + release);
    EXPECT_EQ(voices(), (std::vector<uint32_t>{v[1]}));
    run_until(stopped + pl::stop_fade - 1);
    EXPECT_EQ(voices(), (std::vector<uint32_t>{v[1]}));
    EXPECT_EQ(state(), pl::stopping);
    run_until(stopped + pl::stop_fade);
    EXPECT_EQ(state(), pl::stopped);
    EXPECT_TRUE(voices().empty());
    EXPECT_EQ(u8(player + pl::voice_count), 0);
    EXPECT_EQ(recomp::read_u16(rdram(), player + pl::channel_mask), 0xFFFF);
    EXPECT_EQ(u8(channel(1) + chan::fade), 127);
    // Restoring the fade to 127 brings back the last volume sent by controller 7, not the
    // instrument's volume.
    EXPECT_EQ(u8(channel(1) + chan::volume), 100);
    // A stopped player ignores a further stop.
    call(alCSPStop, player);
    step();
    EXPECT_EQ(state(), pl::stopped);
}

TEST_F(CseqPlayerTest, TheSequencesEndLetsItsNotesSoundUntilTheyEnd) {
    call(alCSPSetBank, player, bank(0));
    TrackBuilder track;
    // 1000 us per tick makes the 100-tick note last 100 ms, while the track ends one tick in. The
    // sequence is thus over long before its note.
    track.tempo(0, 1000).note(0, 0, 60, 100, 100); // 100 ms
    call(alCSPSetSeq, player, load_sequence(test_support::audio::compressed_sequence({track.end(1)}, 1)));
    call(alCSPPlay, player);
    run_until(1000);
    EXPECT_EQ(state(), pl::stopping);
    ASSERT_EQ(voices().size(), 1u);
    const uint32_t vs = voices()[0];
    run_until(99999);
    EXPECT_EQ(state(), pl::stopping);
    EXPECT_NE(u8(vs + vsr::envelope_phase), vsr::release);
    run_until(100000);
    EXPECT_EQ(state(), pl::stopped);
    // The note goes at its end time without the 30 ms release ramp, and with it the player passes
    // from stopping to stopped.
    EXPECT_TRUE(voices().empty());
}

TEST_F(CseqPlayerTest, TheGettersReadTheChannelArrayDirectly) {
    const uint32_t array = u32(player + pl::channels);
    // Literal offsets pin the layout that the getters read: a channel is 20 bytes, so channel 5
    // begins at 100, with its volume at 109, effect mix at 110 and fade at 116.
    set_u8(array + 109, 33);
    set_u8(array + 110, 44);
    set_u8(array + 5 * 20 + 0x10, 55);
    EXPECT_EQ(call<uint8_t>(alCSPGetChlVol, player, uint8_t{5}), 33);
    EXPECT_EQ(call<uint8_t>(alSeqpGetChlFXMix, player, uint8_t{5}), 44);
    EXPECT_EQ(call<uint8_t>(alCSPGetFadeIn, player, uint8_t{5}), 55);
    call(alCSPSetChlVol, player, uint8_t{5}, uint8_t{90});
    EXPECT_EQ(call<uint8_t>(alCSPGetChlVol, player, uint8_t{5}), 33); // posted, not yet handled
    step();
    // Handling the volume combines it with the fade of 55 written directly above. Once the fade is
    // set to 127, the full 90 returns.
    EXPECT_EQ(call<uint8_t>(alCSPGetChlVol, player, uint8_t{5}), 38); // 90 x 55 / 127
    call(alCSPSetChlPan, player, uint8_t{5}, uint8_t{12});
    call(alCSPSetFadeIn, player, uint8_t{5}, uint8_t{127});
    step();
    EXPECT_EQ(u8(channel(5) + chan::pan), 12);
    EXPECT_EQ(call<uint8_t>(alCSPGetChlVol, player, uint8_t{5}), 90);
}

TEST_F(CseqPlayerTest, AChannelSwitchedOffAndOnInOneFrameIsOnWithItsNotesReleased) {
    start();
    midi(0x94, 60, 100);
    const uint32_t vs = voices()[0];
    call(alSeqChOff, player, uint8_t{4});
    call(alSeqChOn, player, uint8_t{4});
    // Both switches are pending and a single handler call takes them in the order posted: off
    // releases the note, on restores the mask bit but does not bring the note back.
    step();
    EXPECT_EQ(recomp::read_u16(rdram(), player + pl::channel_mask), 0xFFFF);
    EXPECT_EQ(u8(vs + vsr::envelope_phase), vsr::release);
}

TEST_F(CseqPlayerTest, VolumeChangesReachEverySoundingVoice) {
    start();
    midi(0x90, 60, 100);
    // A second channel and a different sound, so an update that reached only one channel's voices
    // would be noticed.
    midi(0x93, 50, 100);
    call(alCSPSetVol, player, int16_t{0x2000});
    step();
    EXPECT_EQ(s16(player + pl::volume), 0x2000);
    for (const uint32_t vs : voices()) {
        const uint32_t pv = pv_of(vs);
        EXPECT_EQ(pending(pv).back().data, call<int16_t>(__vsVol, vs, player));
    }
}

// A sequence run by the synthesizer's frame loop: its notes start and end at the
// sample times of their ticks (each update stamped at its handler call, on a
// 16-sample boundary).
TEST_F(CseqPlayerTest, ASequenceThroughTheFrameLoopStartsAndEndsNotesAtTheirSampleTimes) {
    // The frame loop draws its output from the fixture's source, so the player's updates can be
    // examined by themselves.
    set_u32(synth + rec::synthesizer::output_stage, fake_source);
    call(alCSPSetBank, player, bank(0));
    constexpr int32_t us_per_tick = 20000;
    TrackBuilder track;
    track.tempo(0, us_per_tick).note(1, 0, 60, 100, 2);
    call(alCSPSetSeq, player, load_sequence(test_support::audio::compressed_sequence({track.end(10)}, 1)));
    call(alCSPPlay, player);
    // Four frames of 736 samples are 2944 samples, about 133 ms at 22050 Hz. The note's last
    // update comes at 60 + 30 = 90 ms and fits inside.
    for (int frame = 0; frame < 4; ++frame) {
        call<uint32_t>(alAudioFrame, list, 0x80551000u, 0x80570000u, 736);
    }
    const auto sample_at = [](int32_t us) {
        // Converts to samples and rounds down to a multiple of 16: 20000 us are 441 samples, which
        // become 432.
        return static_cast<int32_t>(std::lround(static_cast<double>(us) * 22050.0 / 1e6)) & ~15;
    };
    // The note starts at tick 1 and lasts 2 ticks, so it ends at tick 3, which is 60 ms.
    const int32_t on = us_per_tick, off = 3 * us_per_tick;
    // The one physical voice the note had, back on the free list with its updates.
    const uint32_t pv = u32(synth + rec::synthesizer::free_voices);
    std::vector<Update> updates;
    // The first word of a physical voice links to the next free one. The walk stops at the first
    // voice with updates, since the others were never used.
    for (uint32_t v = pv; v != 0 && updates.empty(); v = u32(v)) {
        updates = pending(v);
    }
    ASSERT_EQ(updates.size(), 4u);
    // The decay needs no update of its own at its end: the one sent when the attack ends already
    // ramps to the decay level, so four updates cover the whole note.
    const std::vector<std::pair<Id, int32_t>> expected = {{Id::FpStartVoiceWithParams, sample_at(on)},
                                                          {Id::FpSetVolume, sample_at(on + attack)},
                                                          {Id::FpSetVolume, sample_at(off)},
                                                          {Id::FpStopVoice, sample_at(off + release)}};
    for (size_t i = 0; i < updates.size() && i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(updates[i].type, static_cast<int16_t>(expected[i].first));
        EXPECT_EQ(updates[i].time, expected[i].second);
    }
    EXPECT_EQ(updates[2].data, 0); // the release ramps to silence
}

} // namespace
} // namespace cseq_player_test
} // namespace synthesis_test
