// The reverb effect: its set-up from a parameter table (here one the configuration
// supplies, as the ROM's custom tables are), the line helpers' wrap, the sections'
// commands, the modulated read, the low-pass coefficients, and the guards against
// tables whose taps or lines the effect could not hold.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "synthesis_fixture.h"

namespace synthesis_test {
namespace audio_reverb_test {
namespace {

namespace fx = rec::reverb_effect;
namespace sec = rec::delay_section;
namespace lpf = rec::low_pass_filter;

constexpr uint32_t effect = 0x80578000;
constexpr uint32_t config = 0x80579000;
constexpr uint32_t params = 0x8057A000;
constexpr uint32_t section = 0x8057B000, resampler = 0x8057B100;

struct Section {
    int32_t input_tap, output_tap, feedback, forward, output, rate, depth, cutoff;
};

class ReverbTest : public SynthesisTest {
protected:
    ReverbTest() {
        call(mempool_init_main);
        recomp::write_u8(rdram(), game::data::fx_switch, 1);
        recomp::write_f64(rdram(), game::data::fx_depth_divisor, 1000.0);
        recomp::write_u8(rdram(), config + rec::synth_config::effect_type, 6);
        set_u32(config + rec::synth_config::custom_effect_params, params);
        set_s32(config + rec::synth_config::output_rate, 22050);
    }
    void make(int32_t length, const std::vector<Section>& sections) {
        set_s32(params, static_cast<int32_t>(sections.size()));
        set_s32(params + 4, length);
        for (size_t i = 0; i < sections.size(); ++i) {
            const Section& s = sections[i];
            const int32_t words[8] = {s.input_tap, s.output_tap, s.feedback, s.forward,
                                      s.output,    s.rate,       s.depth,    s.cutoff};
            for (uint32_t w = 0; w < 8; ++w) {
                set_s32(params + 8 + 32 * static_cast<uint32_t>(i) + 4 * w, words[w]);
            }
        }
        call(alFxNew, effect, config, 0, heap);
        call(alFxParam, effect, static_cast<int32_t>(FilterParamId::FpSetSource), fake_source);
    }
    uint32_t line() const { return u32(effect + fx::line_start); }
    uint32_t first_section() const { return u32(effect + fx::sections); }
};

TEST_F(ReverbTest, SwitchedOffTheBusPassesThroughAndTheLineStandsStill) {
    make(1000, {{100, 300, 0, 0, 0x4000, 0, 0, 0}});
    recomp::write_u8(rdram(), game::data::fx_switch, 0);
    EXPECT_EQ(call<uint32_t>(_alFxEnabled), 0u);
    EXPECT_EQ(pull(effect, 160), (std::vector<Command>{marker(160)}));
    EXPECT_EQ(u32(effect + fx::write_pos), line());
    call(alFxReverbSet, 1);
    EXPECT_EQ(call<uint32_t>(_alFxEnabled), 1u);
}

TEST_F(ReverbTest, ASectionWithoutGainsCopiesItsOutputTapIntoTheOutput) {
    make(1000, {{100, 300, 0, 0, 0x4000, 0, 0, 0}});
    EXPECT_EQ(u32(effect + rec::audio_filter::handler), game::vram::alFxPull);
    EXPECT_EQ(u32(effect + fx::section_setter), game::vram::alFxParamHdl);
    const uint32_t w = physical(line());
    const std::vector<Command> want = {
        marker(160),
        // the mono sum of the wet buffers into the line at the write position
        {0x08000000, 320},
        {0x0C00DA83, 0x06C006C0},
        {0x0C005A82, 0x080006C0},
        {0x08000000, (0x6C0u << 16) | 320},
        {0x06000000, w},
        {0x02000800, 320},
        // the input tap 100 samples before the line's end: 200 bytes, then 120 from its start
        {0x08000000, 200},
        {0x04000000, w + 1800},
        {0x080000C8, 120},
        {0x04000000, w},
        {0x08000000, 320},
        // the output tap, written back unchanged and added to the output
        {0x08000140, 320},
        {0x04000000, w + 1400},
        {0x08000000, 320},
        {0x08000000, (0x140u << 16) | 320},
        {0x06000000, w + 1400},
        {0x0C004000, 0x01400800},
        {0x0A000800, 0x06C00140},
    };
    EXPECT_EQ(pull(effect, 160), want);
    EXPECT_EQ(u32(effect + fx::write_pos), line() + 320);
}

TEST_F(ReverbTest, LineHelpersWrapAStretchAroundTheLineEnd) {
    make(1000, {{100, 300, 0, 0, 0, 0, 0, 0}});
    const uint32_t w = line();
    struct Case {
        const char* name;
        recomp_func_ptr helper;
        uint32_t pos;
        std::vector<Command> want;
    } cases[] = {
        {"load across the end",
         _loadBuffer,
         w + 1800,
         {{0x08000140, 200},
          {0x04000000, physical(w + 1800)},
          {0x08000208, 120},
          {0x04000000, physical(w)},
          {0x08000000, 320}}},
        {"save from before the start",
         _saveBuffer,
         w - 200,
         {{0x08000000, (0x140u << 16) | 200},
          {0x06000000, physical(w + 1800)},
          {0x08000000, (0x208u << 16) | 120},
          {0x06000000, physical(w)},
          {0x08000000, 320}}},
        {"save inside", _saveBuffer, w + 40, {{0x08000000, (0x140u << 16) | 320}, {0x06000000, physical(w + 40)}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const uint32_t end = call<uint32_t>(c.helper, effect, c.pos, 0x140, 160, list);
        EXPECT_EQ(test_support::audio::commands_between(rdram(), list, end), c.want);
    }
}

// A line shorter than a chunk is a ring buffer: a save keeps the last line-length of
// its samples, a load reads the line once and silences the rest, a position far past
// the line (a drifted modulated tap) is taken modulo its length, and the write position
// goes round as often as the chunk needs.
TEST_F(ReverbTest, ALineShorterThanAChunkIsARingBuffer) {
    make(100, {{10, 30, 0, 0, 0, 0, 0, 0}});
    const uint32_t w = line();
    struct Case {
        const char* name;
        recomp_func_ptr helper;
        uint32_t pos;
        int32_t samples;
        std::vector<Command> want;
    } cases[] = {
        {"save: samples 60 to 159 from ring place 35",
         _saveBuffer,
         w + 150,
         160,
         {{0x08000000, (0x1B8u << 16) | 130},
          {0x06000000, physical(w + 70)},
          {0x08000000, (0x23Au << 16) | 70},
          {0x06000000, physical(w)},
          {0x08000000, 320}}},
        {"load: the line once, then silence",
         _loadBuffer,
         w + 150,
         160,
         {{0x02000230, 80}, // the silenced end, cleared up to the buffer's end before the loads
          {0x08000140, 50},
          {0x04000000, physical(w + 150)},
          {0x08000172, 200},
          {0x04000000, physical(w)},
          {0x08000000, 320}}},
        {"load from five lines past the end",
         _loadBuffer,
         w + 5 * 200 + 40,
         16,
         {{0x08000140, 32}, {0x04000000, physical(w + 40)}, {0x08000000, 32}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const uint32_t end = call<uint32_t>(c.helper, effect, c.pos, 0x140, c.samples, list);
        EXPECT_EQ(test_support::audio::commands_between(rdram(), list, end), c.want);
    }
    for (const uint32_t after : {w + 120, w + 40, w + 160}) {
        pull(effect, 160);
        EXPECT_EQ(u32(effect + fx::write_pos), after);
    }
}

// The data memory that a load from a short line leaves, as the microcode moves it:
// LoadBuffer fills its count from the SetBuffer's input, ClearBuffer zeroes whole
// 16-byte lines from its address. Loaded bytes read 'L', untouched ones '.'.
std::string dmem_after(const std::vector<Command>& commands, size_t size) {
    std::string dmem(size, '.');
    uint32_t in = 0, count = 0;
    for (const Command& c : commands) {
        switch (c.opcode()) {
        case 0x08:
            in = c.w0 & 0xFFFF;
            count = c.w1 & 0xFFFF;
            break;
        case 0x04:
            for (uint32_t i = 0; i < count; ++i) {
                dmem.at(in + i) = 'L';
            }
            break;
        case 0x02:
            for (uint32_t i = 0; i < ((c.w1 & 0xFFFF) + 15) / 16 * 16; ++i) {
                dmem.at((c.w0 & 0xFFFF) + i) = '0';
            }
            break;
        default:
            break;
        }
    }
    return dmem;
}

// A load from a line shorter than the stretch silences the samples past one pass over
// the line, and the microcode clears in lines of 16 bytes: the silence stays inside the
// buffer (here one that ends where another begins) whatever the line, the start and the
// count, down to a buffer of one line.
TEST_F(ReverbTest, ASilencedEndStaysInsideItsBuffer) {
    struct Case {
        uint32_t line;
        uint32_t start; // samples into the line
        int32_t samples;
    } cases[] = {{100, 75, 160}, {100, 0, 160}, {1, 0, 160}, {3, 2, 150},   {7, 6, 223},  {60, 59, 75},
                 {2, 1, 9},      {1, 0, 8},     {5, 3, 13},  {40, 10, 223}, {50, 49, 101}};
    constexpr uint32_t buffer = 0x280, next_buffer = 0x440;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "line " << c.line << ", from " << c.start << ", " << c.samples);
        make(static_cast<int32_t>(c.line), {{0, 0, 0, 0, 0, 0, 0, 0}});
        const uint32_t end = call<uint32_t>(_loadBuffer, effect, line() + 2 * c.start, buffer, c.samples, list);
        const std::string dmem = dmem_after(test_support::audio::commands_between(rdram(), list, end), 0x600);
        const uint32_t bytes = 2 * static_cast<uint32_t>(c.samples);
        // From the start to the line's end, then the whole line once.
        const uint32_t loaded = 2 * std::min(static_cast<uint32_t>(c.samples), 2 * c.line - c.start);
        EXPECT_EQ(dmem.substr(buffer, bytes), std::string(loaded, 'L') + std::string(bytes - loaded, '0'));
        EXPECT_EQ(dmem.substr(buffer + bytes, next_buffer - buffer - bytes).find_first_not_of('.'), std::string::npos);
        EXPECT_EQ(dmem.substr(0, buffer).find_first_not_of('.'), std::string::npos);
    }
}

TEST_F(ReverbTest, AWritePositionAtTheLineEndWrapsOnTheNextChunk) {
    make(320, {{10, 20, 0, 0, 0, 0, 0, 0}});
    const uint32_t w = line();
    for (const uint32_t after : {w + 320, w + 640, w + 320}) {
        pull(effect, 160);
        EXPECT_EQ(u32(effect + fx::write_pos), after);
    }
}

TEST_F(ReverbTest, FeedForwardFeedbackAndFilterSectionsMixAndSave) {
    make(1000, {{100, 300, 0x1000, 0x2000, 0, 0, 0, 0x4000}});
    const std::vector<Command> got = pull(effect, 160);
    const uint32_t lp = u32(first_section() + sec::low_pass);
    ASSERT_NE(lp, 0u);
    const std::vector<uint8_t> want = {0,           kSetBuffer,     kMixer,       kMixer,
                                       kSetBuffer,  kSaveBuffer,    kClearBuffer, // input into the line
                                       kSetBuffer,  kLoadBuffer,    kSetBuffer,   kLoadBuffer,
                                       kSetBuffer,                              // input tap (wraps)
                                       kSetBuffer,  kLoadBuffer,    kSetBuffer, // output tap
                                       kMixer,                                  // forward
                                       kMixer,      kSetBuffer,     kSaveBuffer,  kSetBuffer,
                                       kSaveBuffer, kSetBuffer,                  // feedback, saved
                                       kSetBuffer,  kLoadAdpcmBook, kPoleFilter, // low-pass
                                       kSetBuffer,  kSaveBuffer,                 // output tap saved
                                       kDmemMove};
    EXPECT_EQ(test_support::audio::opcodes_of(got), want);
    EXPECT_EQ(got[15], (Command{0x0C002000, 0x00000140}));
    EXPECT_EQ(got[16], (Command{0x0C001000, 0x01400000}));
    EXPECT_EQ(got[23], (Command{0x0B000020, physical(lp + lpf::coefficients)}));
    EXPECT_EQ(got[24], (Command{0x0E012000, physical(u32(lp + lpf::filter_state))}));
    EXPECT_EQ(s32(lp + lpf::fresh), 0);
}

TEST_F(ReverbTest, LowPassCoefficientsArePowersOfTheCutoff) {
    make(1000, {{100, 300, 0, 0, 0, 0, 0, 0x4000}});
    const uint32_t lp = u32(first_section() + sec::low_pass);
    EXPECT_EQ(s16(lp + lpf::input_gain), 0x2000);
    EXPECT_EQ(s32(lp + lpf::fresh), 1);
    for (uint32_t i = 0; i < 16; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(s16(lp + lpf::coefficients + 2 * i), i < 8 ? 0 : 0x2000 >> (i - 8));
    }
}

TEST_F(ReverbTest, AModulatedTapIsReadFromItsDriftAndResampled) {
    set_u32(effect + fx::line_start, 0x80590000);
    set_u32(effect + fx::line_length, 1000);
    set_u32(effect + fx::write_pos, 0x80590000);
    set_u32(section + sec::input_tap, 100);
    set_u32(section + sec::output_tap, 300);
    recomp::write_f32(rdram(), section + sec::mod_step, 0.0f);
    recomp::write_f32(rdram(), section + sec::mod_phase, 1.5f);
    recomp::write_f32(rdram(), section + sec::mod_depth, 20.0f); // offset 10 of a 200-sample distance
    set_s32(section + sec::mod_drift, 0);
    set_u32(section + sec::mod_resampler, resampler);
    set_u32(resampler + rec::resampler::state, 0x80591000);
    recomp::write_f32(rdram(), resampler + rec::resampler::carry, 0.0f);
    set_s32(resampler + rec::resampler::fresh, 1);
    const uint32_t end = call<uint32_t>(_loadOutputBuffer, effect, section, 0x140, 160, list);
    // ratio 1 - 1638/32768: 152 samples from 600 bytes behind the write position.
    const std::vector<Command> want = {
        {0x08000280, 304},
        {0x04000000, physical(0x80590000 + 1400)},
        {0x08000000, 304},
        {0x08000280, (0x140u << 16) | 320},
        {0x05010000 | 31130, physical(0x80591000)},
    };
    EXPECT_EQ(test_support::audio::commands_between(rdram(), list, end), want);
    EXPECT_EQ(s32(section + sec::mod_drift), -8);
    EXPECT_EQ(s32(resampler + rec::resampler::fresh), 0);
}

// A depth far beyond the taps' distance takes the ratio to 101: the stretch it asks
// for would run over the microcode's data memory, so no more is read than the
// modulation buffer holds before the main buffers (224 samples).
TEST_F(ReverbTest, AModulationFarFromUnityReadsNoMoreThanItsBufferHolds) {
    make(1000, {{100, 300, 0, 0, 0, 0, 0, 0}});
    const uint32_t d = first_section();
    recomp::write_f32(rdram(), d + sec::mod_step, 0.0f);
    recomp::write_f32(rdram(), d + sec::mod_phase, 0.0f);
    recomp::write_f32(rdram(), d + sec::mod_depth, 20000.0f);
    set_s32(d + sec::mod_drift, 0);
    set_u32(d + sec::mod_resampler, resampler);
    set_u32(resampler + rec::resampler::state, 0x80591000);
    recomp::write_f32(rdram(), resampler + rec::resampler::carry, 0.0f);
    const uint32_t end = call<uint32_t>(_loadOutputBuffer, effect, d, 0x140, 160, list);
    const std::vector<Command> got = test_support::audio::commands_between(rdram(), list, end);
    ASSERT_GE(got.size(), 3u);
    EXPECT_EQ(std::vector<Command>(got.begin(), got.begin() + 3),
              (std::vector<Command>{{0x08000280, 448}, {0x04000000, physical(line() + 1400)}, {0x08000000, 448}}));
}

TEST_F(ReverbTest, ModulationPhaseIsASawtoothAndTheOffsetATriangle) {
    recomp::write_f32(rdram(), section + sec::mod_step, 0.001f);
    recomp::write_f32(rdram(), section + sec::mod_phase, 1.9f);
    recomp::write_f32(rdram(), section + sec::mod_depth, 10.0f);
    const float phase = 1.9f + 0.001f * 160.0f - 4.0f;
    EXPECT_FLOAT_EQ(call<float>(_doModFunc, section, 160), (-phase - 1.0f) * 10.0f);
    EXPECT_FLOAT_EQ(recomp::read_f32(rdram(), section + sec::mod_phase), phase);
}

TEST_F(ReverbTest, ModulationSetUpFromTheTable) {
    recomp::write_f64(rdram(), game::data::fx_depth_divisor, 2.0);
    make(1000, {{100, 300, 0, 0, 0, 500, 3, 0}});
    const uint32_t d = first_section();
    EXPECT_FLOAT_EQ(recomp::read_f32(rdram(), d + sec::mod_step), 0.5f * 2.0f / 22050.0f);
    EXPECT_FLOAT_EQ(recomp::read_f32(rdram(), d + sec::mod_depth), 3.0f / 2.0f * 200.0f);
    EXPECT_EQ(recomp::read_f32(rdram(), d + sec::mod_phase), 1.0f);
    const uint32_t rs = u32(d + sec::mod_resampler);
    ASSERT_NE(rs, 0u);
    EXPECT_NE(u32(rs + rec::resampler::state), 0u);
    EXPECT_EQ(s32(rs + rec::resampler::fresh), 1);
    EXPECT_EQ(u32(d + sec::low_pass), 0u);
}

// Taps from a table the line cannot hold are taken modulo its length, so loads and
// saves stay inside it; the parameter changer does the same after clearing the low bits.
TEST_F(ReverbTest, TapsBeyondTheLineAreTakenModuloItsLength) {
    make(1000, {{1010, 2030, 0, 0, 0, 0, 0, 0}});
    const uint32_t d = first_section();
    EXPECT_EQ(u32(d + sec::input_tap), 10u);
    EXPECT_EQ(u32(d + sec::output_tap), 30u);
    constexpr uint32_t value = 0x8057C000;
    struct Case {
        int32_t id, v;
        uint32_t field, want;
    } cases[] = {
        {2, 2013, sec::input_tap, 8}, // 2008 modulo 1000
        {3, 517, sec::output_tap, 512},
        {10, 999, sec::input_tap, 8}, // section 1 does not exist: nothing changes
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        set_s32(value, c.v);
        call(alFxParamHdl, effect, c.id, value);
        EXPECT_EQ(u32(d + c.field), c.want);
    }
    const std::vector<Command> got = pull(effect, 160);
    for (const Command& c : got) {
        if (c.opcode() == kLoadBuffer || c.opcode() == kSaveBuffer) {
            EXPECT_GE(c.w1, physical(line()));
            EXPECT_LT(c.w1, physical(line()) + 2000);
        }
    }
}

TEST_F(ReverbTest, ALineOfLengthZeroPassesItsBusThrough) {
    make(0, {{10, 20, 0x1000, 0x1000, 0x1000, 0, 0, 0}});
    EXPECT_EQ(pull(effect, 160), (std::vector<Command>{marker(160)}));
}

// A line the pool cannot give (or whose bytes an s32 size cannot hold, which the pool
// would take for a small block) is refused with one report, and the bus passes through.
TEST_F(ReverbTest, ALineThePoolCannotHoldIsRefusedAndItsBusPassesThrough) {
    for (const int32_t length : {0x10000000, 0x40000000, 0x7FFFFFF0, -2}) {
        SCOPED_TRACE(length);
        testing::internal::CaptureStderr();
        make(length, {{10, 20, 0x1000, 0x1000, 0x1000, 0, 0, 0}});
        const std::string report = testing::internal::GetCapturedStderr();
        EXPECT_EQ(report, "Audio: reverb of bus 0 refused: no room for a delay line of " +
                              std::to_string(static_cast<uint32_t>(length)) + " samples\n");
        EXPECT_EQ(u32(effect + fx::line_length), 0u);
        EXPECT_EQ(pull(effect, 160), (std::vector<Command>{marker(160)}));
    }
}

// Any block of the effect that the pool cannot give refuses the effect, as a refused
// line does: one report, and the bus passes through. The pool is filled up to `room`
// bytes (blocks go in steps of 16): a section takes 48, a line of 8 samples 16, the
// modulation's resampler 64 and its state 32, a low-pass filter 48 and its state 16.
TEST_F(ReverbTest, AnEffectWithoutRoomForItsBlocksIsRefusedAndItsBusPassesThrough) {
    const Section modulated = {0, 4, 0x1000, 0x1000, 0x1000, 500, 30, 0};
    const Section filtered = {0, 4, 0x1000, 0x1000, 0x1000, 0, 0, 0x2000};
    struct Case {
        uint32_t room;
        Section section;
        const char* missing;
    } cases[] = {
        {0, filtered, "its 1 delay sections"},
        {48, filtered, "a delay line of 8 samples"},
        {48 + 16, modulated, "the modulation of section 0"},
        {48 + 16 + 64, modulated, "the modulation of section 0"},
        {48 + 16, filtered, "the low-pass filter of section 0"},
        {48 + 16 + 48, filtered, "the low-pass filter of section 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.missing);
        call(mempool_init_main);
        // The largest block the pool gives, found by halving (freed at once), less the room.
        int32_t largest = 0;
        for (int32_t step = 1 << 26; step >= 16; step /= 2) {
            if (const uint32_t block = call<uint32_t>(mempool_alloc_safe, largest + step, 0u); block != 0) {
                call(mempool_free_addr, block);
                largest += step;
            }
        }
        ASSERT_NE(call<uint32_t>(mempool_alloc_safe, largest - static_cast<int32_t>(c.room), 0u), 0u);
        testing::internal::CaptureStderr();
        make(8, {c.section});
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  std::string("Audio: reverb of bus 0 refused: no room for ") + c.missing + "\n");
        EXPECT_EQ(u32(effect + fx::line_length), 0u);
        EXPECT_EQ(recomp::read_u8(rdram(), effect + fx::section_count), 0);
        EXPECT_EQ(pull(effect, 160), (std::vector<Command>{marker(160)}));
    }
    // With room for all of them the effect runs.
    call(mempool_init_main);
    make(8, {modulated, filtered});
    EXPECT_EQ(u32(effect + fx::line_length), 8u);
    EXPECT_GT(pull(effect, 160).size(), 1u);
}

// A 16-bit counter would stop clearing a line of 65536 samples or more: the whole
// line is cleared.
TEST_F(ReverbTest, ALongLineIsClearedWhole) {
    constexpr uint32_t samples = 70000;
    const uint32_t data_start = u32(u32(game::data::memory_pools + 8));
    for (uint32_t a = data_start; a < data_start + 2 * samples + 0x1000; a += 4) {
        set_u32(a, 0x5A5A5A5A);
    }
    make(samples, {{100, 300, 0, 0, 0, 0, 0, 0}});
    for (uint32_t i = 0; i < samples; ++i) {
        if (s16(line() + 2 * i) != 0) {
            FAIL() << "sample " << i << " not cleared";
        }
    }
}

} // namespace
} // namespace audio_reverb_test
} // namespace synthesis_test
