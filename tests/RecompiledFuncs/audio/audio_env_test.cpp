// The envelope mixer: updates applied at their sample times within a chunk, the
// volume and rate commands, the ramp arithmetic, and the update pool and voice lists
// it returns things to.
#include <bit>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "synthesis_fixture.h"

namespace synthesis_test {
namespace audio_env_test {
namespace {

namespace env = rec::envelope_mixer;
namespace upd = rec::param_update;
using test_support::audio::opcodes_of;

// Queues timed updates on an envelope mixer, pulls chunks from it and compares the audio commands,
// the mixer's fields and the calls that reach its fake source. An update is first written to
// console memory and linked to the mixer, and takes effect only when a pull reaches its time, so
// the tests queue before they pull. A second pull passes 160 as its start time to carry on where
// the first chunk of 160 samples ended. The ramp arithmetic, the power-of-two helpers and the
// update pool are called directly, without a pull.
constexpr uint32_t mixer = 0x80570000;
constexpr uint32_t updates = 0x80575000;
constexpr uint32_t wave = 0x80576000;
constexpr uint32_t voice = 0x80577000;

class EnvmixerTest : public SynthesisTest {
protected:
    EnvmixerTest() {
        call(alEnvmixerNew, mixer, heap);
        call(alEnvmixerParam, mixer, static_cast<int32_t>(FilterParamId::FpSetSource), fake_source);
    }
    // Each call takes the next record slot and next_ is never rewound, so updates queued in one
    // test never share memory, even after the mixer has handed earlier ones back to the pool.
    uint32_t queue(int32_t time, FilterParamId type, uint32_t data = 0, int32_t extra = 0) {
        const uint32_t u = updates + upd::size * next_++;
        set_u32(u + upd::next, 0);
        set_s32(u + upd::time, time);
        set_s16(u + upd::type, static_cast<int16_t>(type));
        set_s16(u + upd::no_resample, 0);
        set_u32(u + upd::data, data);
        set_s32(u + upd::extra, extra);
        call(alEnvmixerParam, mixer, static_cast<int32_t>(FilterParamId::FpAddUpdate), u);
        return u;
    }
    // The start fields are filled in after queue has already linked the record. That works because
    // the mixer reads them during the pull that reaches the update, so a test must not pull
    // between the two steps.
    uint32_t start(int32_t time, int16_t volume, uint8_t pan, uint8_t fx_mix, int32_t ramp) {
        const uint32_t u = queue(time, FilterParamId::FpStartVoiceWithParams);
        recomp::write_f32(rdram(), u + upd::start_pitch, 1.25f);
        set_s16(u + upd::start_volume, volume);
        recomp::write_u8(rdram(), u + upd::start_pan, pan);
        recomp::write_u8(rdram(), u + upd::start_fx_mix, fx_mix);
        set_s32(u + upd::start_ramp, ramp);
        set_u32(u + upd::start_wave_table, wave);
        return u;
    }
    // Table entries are 16 bits wide, hence the factor of two. The tests read pan p at p for the
    // left side and at 127 - p for the right.
    int16_t eq(int32_t i) const { return s16(game::data::eqpower_table + 2 * static_cast<uint32_t>(i)); }
    int16_t field(uint32_t f) const { return s16(mixer + f); }
    uint32_t state() const { return physical(u32(mixer + env::state)); }

    uint32_t next_ = 0;
};

TEST_F(EnvmixerTest, AnUpdateAtTheChunkStartAppliesBeforeRenderingOneAfterTheChunkWaits) {
    const uint32_t first = start(0, 0x4000, 0, 0, 0);
    const uint32_t later = queue(200, FilterParamId::FpSetPan, 64);
    const std::vector<Command> got = pull(mixer, 160);
    // Volume and table entry multiply as fractions of 32768, so 0x4000 halves the entry. With pan
    // 0 the right side uses eq(127), and its expected volume and target are 0.
    const auto left = static_cast<uint32_t>((0x4000 * eq(0)) >> 15);
    // One stretch covers the whole chunk: 160 samples of two bytes give the count of 320. The
    // voice plays from its start, so both volumes, both targets with their rates, and the dry and
    // wet gains all go out before the mix command.
    const std::vector<Command> want = {
        marker(160),
        {0x08000000, (0x440u << 16) | 320},
        {0x08080580, 0x06C00800},
        {0x09060000 | left, 0},
        {0x09040000, 0},
        {0x09020000 | left, 0x7FFFFFFF}, // no ramp: straight to the target
        {0x09000000, 0x7FFFFFFF},
        {0x09080000u | static_cast<uint16_t>(eq(0)), static_cast<uint16_t>(eq(127))},
        {0x03090000, state()},
    };
    EXPECT_EQ(got, want);
    // The order matters here: the source gets its wave table, then the start, then the pitch,
    // which travels as the bits of the float.
    const std::vector<ControlCall> controls = {
        {fake_source, static_cast<int32_t>(FilterParamId::FpSetWaveTable), wave},
        {fake_source, static_cast<int32_t>(FilterParamId::FpStart), 0},
        {fake_source, static_cast<int32_t>(FilterParamId::FpSetPitch), std::bit_cast<uint32_t>(1.25f)},
    };
    EXPECT_EQ(fakes_.controls, controls);
    EXPECT_EQ(s32(mixer + env::running), 1);
    // The chunk covers times 0 to 159, so the update stamped 200 is still the first one pending.
    EXPECT_EQ(u32(mixer + env::pending_first), later);
    EXPECT_EQ(u32(synth + rec::synthesizer::free_updates), first); // handled updates go back to the pool
}

TEST_F(EnvmixerTest, AStartRampsUpFromOneOrStartsAtItsTargets) {
    struct Case {
        int32_t ramp;
        bool from_silence;
    } cases[] = {{0, false}, {320, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ramp);
        // Puts the mixer back between the cases, so the second start does not build on the volumes
        // the first one left.
        call(alEnvmixerParam, mixer, static_cast<int32_t>(FilterParamId::FpReset), 0);
        start(0, 0x6000, 32, 100, c.ramp);
        pull(mixer, 160);
        const int16_t left = static_cast<int16_t>((0x6000 * eq(32)) >> 15);
        const int16_t right = static_cast<int16_t>((0x6000 * eq(127 - 32)) >> 15);
        EXPECT_EQ(field(env::start_left), c.from_silence ? 1 : left);
        EXPECT_EQ(field(env::start_right), c.from_silence ? 1 : right);
        EXPECT_EQ(field(env::left_target), left);
        EXPECT_EQ(field(env::right_target), right);
        EXPECT_EQ(field(env::dry_gain), eq(100));
        EXPECT_EQ(field(env::wet_gain), eq(27));
        // The position stops at the samples rendered so far: 160 of the 320 in the long ramp, and
        // 0 where there is no ramp to advance.
        EXPECT_EQ(s32(mixer + env::ramp_position), std::min(c.ramp, 160));
        if (c.from_silence) {
            // (target - 1) / 320 * 8 per 8 samples, the fraction scaled by 65536.
            const double a = (left - 1.0) / 320.0 * 8.0;
            // The cast cuts toward zero, which matches the stored whole part only because this
            // ramp rises. A falling one rounds down instead, as the -17 for -16.67 in
            // RampRatesPerEightSamples shows.
            EXPECT_EQ(field(env::left_rate), static_cast<int16_t>(a));
            EXPECT_EQ(static_cast<uint16_t>(field(env::left_rate_frac)),
                      static_cast<uint16_t>((a - static_cast<int16_t>(a)) * 65536.0));
        }
    }
}

// The rate is (target - volume) / samples * 8, split into a signed whole part, which is returned,
// and an unsigned fraction written to memory: 200 / 80 * 8 gives 20 and 0. With no samples there
// is nothing to divide by, and the result is the largest rate in the ramp's direction.
TEST_F(EnvmixerTest, RampRatesPerEightSamples) {
    constexpr uint32_t frac = 0x80578000;
    struct Case {
        double volume, target;
        int32_t samples;
        int16_t whole;
        uint16_t fraction;
    } cases[] = {
        {100.0, 300.0, 80, 20, 0},         {300.0, 100.0, 96, -17, 0x5556}, // -16.67: -17 and about a third
        {300.0, 100.0, 80, -21, 0},                                         // an exact -20 comes out one unit steeper
        {100.0, 300.0, 0, 0x7FFF, 0xFFFF}, {300.0, 100.0, 0, -32768, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.volume << " -> " << c.target << " over " << c.samples);
        EXPECT_EQ(call<int16_t>(static_0_800CB834, c.volume, c.target, c.samples, frac), c.whole);
        EXPECT_EQ(recomp::read_u16(rdram(), frac), c.fraction);
    }
}

// The inverse of the rate split: whole plus fraction / 65536 is applied once per eight samples.
// For the falling case -17 and 0x8000 make -16.5, and 48 samples are six steps, so 300 drops by 99
// to 201.
TEST_F(EnvmixerTest, RampPositionAfterSomeSamples) {
    struct Case {
        float volume;
        int32_t samples;
        int16_t whole;
        uint16_t fraction;
        float want;
    } cases[] = {
        {1.0f, 80, 20, 0, 201.0f},
        {300.0f, 48, -17, 0x8000, 300.0f - 16.5f * 6.0f},
        {50.0f, 0, 3, 0, 50.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.samples);
        EXPECT_FLOAT_EQ(call<float>(static_0_800CB9F8, c.volume, c.samples, c.whole, c.fraction), c.want);
    }
}

TEST_F(EnvmixerTest, SplitAndScaleByPowersOfTwo) {
    constexpr uint32_t exponent = 0x80578000;
    struct Split {
        double x, mantissa;
        int32_t exponent;
    } splits[] = {{8.0, 0.5, 4}, {-3.0, -0.75, 2}, {0.0, 0.0, 0}, {0.25, 0.5, -1}};
    for (const Split& s : splits) {
        SCOPED_TRACE(s.x);
        // A value no case expects, so the zero input passes only if the function really writes an
        // exponent of 0.
        set_s32(exponent, 99);
        EXPECT_EQ(call<double>(_frexpf, s.x, exponent), s.mantissa);
        EXPECT_EQ(s32(exponent), s.exponent);
    }
    // The scale behaves as a 32-bit signed shift of 1, not as a true power of two: 33 wraps to a
    // shift of 1 and doubles, and 31 lands on the sign bit and gives a negative result.
    struct Scale {
        double x;
        int32_t e;
        double want;
    } scales[] = {{3.0, 0, 3.0}, {3.0, 4, 48.0}, {1.0, 33, 2.0}, {1.0, 31, -2147483648.0}};
    for (const Scale& s : scales) {
        SCOPED_TRACE(s.e);
        EXPECT_EQ(call<double>(_ldexpf, s.x, s.e), s.want);
    }
}

// The pan update at 240 falls in the middle of the chunk from 160 to 320, so the mixer renders 80
// samples, applies it, and renders 80 more. Only the second stretch carries volume commands, since
// the first goes on from the state saved by the previous pull.
TEST_F(EnvmixerTest, APanChangeMidRampSendsTheVolumesAgain) {
    start(0, 0x6000, 20, 0, 480);
    pull(mixer, 160);
    queue(240, FilterParamId::FpSetPan, 90);
    const std::vector<Command> got = pull(mixer, 160, 160);
    const std::vector<uint8_t> want = {0,          kSetBuffer, kSetBuffer, kEnvMixer,  0,
                                       kSetBuffer, kSetBuffer, kSetVolume, kSetVolume, kSetVolume,
                                       kSetVolume, kSetVolume, kEnvMixer};
    EXPECT_EQ(opcodes_of(got), want);
    EXPECT_EQ(got[3], (Command{0x03080000, state()})); // the first stretch continues the ramp
    EXPECT_EQ(got[0], marker(80));
    // The second stretch follows the first in the voice's and the buses' buffers.
    EXPECT_EQ(got[5], (Command{0x080000A0, (0x4E0u << 16) | 160}));
    EXPECT_EQ(field(env::pan), 90);
    // The ramp restarts from where it had got to.
    const int16_t left = field(env::start_left);
    EXPECT_GT(left, 1);
    // The bound is the target of the old pan, 20. At time 240 the ramp of 480 samples is half
    // done, so the restart value must lie strictly between 1 and that target.
    EXPECT_LT(left, static_cast<int16_t>((0x6000 * eq(20)) >> 15));
}

// The source must not be pulled either, so a silent voice does not advance its sample data.
TEST_F(EnvmixerTest, AStoppedVoiceWithoutUpdatesWritesNothing) {
    EXPECT_TRUE(pull(mixer, 160).empty());
    EXPECT_TRUE(fakes_.pulls.empty());
}

TEST_F(EnvmixerTest, AStopRendersUpToItsTimeAndNothingAfter) {
    start(0, 0x4000, 64, 0, 0);
    pull(mixer, 160);
    // Drops the calls made by the start, so the comparison below sees only what the stop sends.
    fakes_.controls.clear();
    queue(240, FilterParamId::FpStopVoice);
    const std::vector<Command> got = pull(mixer, 160, 160);
    EXPECT_EQ(opcodes_of(got), (std::vector<uint8_t>{0, kSetBuffer, kSetBuffer, kEnvMixer}));
    EXPECT_EQ(got[0], marker(80));
    EXPECT_EQ(s32(mixer + env::running), 0);
    EXPECT_EQ(fakes_.controls,
              (std::vector<ControlCall>{{fake_source, static_cast<int32_t>(FilterParamId::FpReset), 0}}));
}

// Types the mixer does not handle itself render up to their time and go down the
// chain as the number they are, read as unsigned 16 bits.
TEST_F(EnvmixerTest, OtherUpdatesRenderUpToTheirTimeAndGoDownTheChain) {
    // 0x9000 is negative when held as a signed 16-bit number. Sign extension would pass -28672
    // down the chain instead of 0x9000, which the second case would catch.
    struct Case {
        uint16_t type;
        int32_t passed;
    } cases[] = {{7, 7}, {0x9000, 0x9000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        start(0, 0x4000, 64, 0, 0);
        pull(mixer, 160);
        fakes_.controls.clear();
        const uint32_t u = queue(240, FilterParamId::FpSetPitch, 0x3F000000);
        // Overwrites the type after queuing, because the raw numbers under test are not values of
        // the enumeration that queue accepts.
        set_s16(u + upd::type, static_cast<int16_t>(c.type));
        const std::vector<Command> got = pull(mixer, 160, 160);
        EXPECT_EQ(got[0], marker(80));
        EXPECT_EQ(fakes_.controls, (std::vector<ControlCall>{{fake_source, c.passed, 0x3F000000}}));
        EXPECT_EQ(s32(mixer + env::ramp_position), 0); // a ramp of length 0 stays at 0
    }
}

TEST_F(EnvmixerTest, AnUpdateStampedBeforeItsChunkAppliesAtTheChunkStart) {
    start(0, 0x4000, 64, 0, 0);
    pull(mixer, 160);
    // Time 144 lies 16 samples before the chunk that starts at 160. Taken literally it would give
    // a stretch of -16 samples, so it has to count as offset 0.
    queue(144, FilterParamId::FpSetVolume, 0x2000, 0);
    const std::vector<Command> got = pull(mixer, 160, 160);
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got[0], marker(160)); // nothing rendered before it, nothing at a negative offset
    EXPECT_EQ(got[1], (Command{0x08000000, (0x440u << 16) | 320}));
    EXPECT_EQ(opcodes_of(got).back(), kEnvMixer);
    EXPECT_EQ(got.back().w0, 0x03090000u);
    EXPECT_EQ(field(env::volume), 0x2000);
    EXPECT_EQ(u32(mixer + env::pending_first), 0u);
    // Both ends of the pending list must be cleared. A stale last pointer would have the next
    // update linked behind a record that is already back in the pool.
    EXPECT_EQ(u32(mixer + env::pending_last), 0u);
}

// The voice moves in two steps: the update takes it from the busy list to the done list during the
// pull, and _collectPVoices later moves it to the free list. The mixer itself is stopped here, so
// the update is handled without any command being written.
TEST_F(EnvmixerTest, FreeVoiceReturnsThePhysicalVoiceAtItsTime) {
    namespace pv = rec::physical_voice;
    namespace syn = rec::synthesizer;
    call(alLink, voice, synth + syn::busy_voices);
    set_s32(voice + pv::steal_delay, pv::stolen_delay);
    queue(32, FilterParamId::FpFreeVoice, voice);
    EXPECT_TRUE(pull(mixer, 160).empty());
    EXPECT_EQ(s32(voice + pv::steal_delay), 0);
    EXPECT_EQ(u32(synth + syn::busy_voices), 0u);
    EXPECT_EQ(u32(synth + syn::done_voices), voice);
    call(_collectPVoices, synth);
    EXPECT_EQ(u32(synth + syn::done_voices), 0u);
    EXPECT_EQ(u32(synth + syn::free_voices), voice);
}

// The pool is a singly linked list used from its head. A record handed out has its link cleared,
// an empty pool yields 0, and a returned record becomes the new head.
TEST_F(EnvmixerTest, UpdatePoolHandsOutTheFirstAndTakesBackAtTheFront) {
    namespace syn = rec::synthesizer;
    const uint32_t a = updates, b = updates + upd::size;
    set_u32(synth + syn::free_updates, a);
    set_u32(a + upd::next, b);
    set_u32(b + upd::next, 0);
    EXPECT_EQ(call<uint32_t>(__allocParam), a);
    EXPECT_EQ(u32(a + upd::next), 0u);
    EXPECT_EQ(call<uint32_t>(__allocParam), b);
    EXPECT_EQ(call<uint32_t>(__allocParam), 0u);
    call(__freeParam, a);
    EXPECT_EQ(u32(synth + syn::free_updates), a);
}

} // namespace
} // namespace audio_env_test
} // namespace synthesis_test
