// The filter chain end to end: a hand-built graph of one voice (raw sine, unity
// pitch, a known volume and pan) pulled for one chunk, and the command list run on
// the audio microcode through the runtime's task runner; the stereo samples it saves
// are those the mixing formulas give.
#include <cmath>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "synthesis_fixture.h"
#include "test_support/audio_task.h"

namespace synthesis_test {
namespace audio_synthesis_test {
namespace {

constexpr uint32_t voice = 0x80570000; // a PhysicalVoice: loader, resampler and mixer
constexpr uint32_t loader = voice + rec::physical_voice::loader;
constexpr uint32_t resampler = voice + rec::physical_voice::resampler;
constexpr uint32_t mixer = voice + rec::physical_voice::mixer;
constexpr uint32_t aux_bus = 0x80571000, aux_inputs = 0x80571100;
constexpr uint32_t main_bus = 0x80572000, main_inputs = 0x80572100;
constexpr uint32_t save = 0x80573000;
constexpr uint32_t wave = 0x80574000, start_update = 0x80574100;
constexpr uint32_t sine = 0x80580000, output = 0x80590000;
constexpr int32_t samples = 160;

int16_t sat16(int64_t x) { return static_cast<int16_t>(x < -32768 ? -32768 : (x > 32767 ? 32767 : x)); }
int16_t fmul(int16_t a, int16_t b) {
    return a == -32768 && b == -32768 ? 32767 : static_cast<int16_t>((2 * int64_t{a} * b + 0x8000) >> 16);
}
int16_t mix(int16_t d, int16_t s, int16_t g, int16_t k) {
    return sat16((2 * int64_t{d} * k + 0x8000 + 2 * int64_t{s} * g) >> 16);
}

constexpr int16_t unity = 0x7FFF; // the main bus's gain for the wet buffers

class SynthesisChainTest : public SynthesisTest {
protected:
    int16_t eq_at(int32_t i) const { return s16(game::data::eqpower_table + 2 * static_cast<uint32_t>(i)); }
};

TEST_F(SynthesisChainTest, OneVoiceThroughTheGraphGivesTheMixedSamples) {
    namespace fp = rec::param_update;
    using Id = FilterParamId;
    const auto id = [](Id i) { return static_cast<int32_t>(i); };
    call(alLoadNew, loader, fake_dma_maker, heap);
    call(alResampleNew, resampler, heap);
    call(alResampleParam, resampler, id(Id::FpSetSource), loader);
    call(alEnvmixerNew, mixer, heap);
    call(alEnvmixerParam, mixer, id(Id::FpSetSource), resampler);
    call(alAuxBusNew, aux_bus, aux_inputs, 1);
    call(alAuxBusParam, aux_bus, id(Id::FpAddSource), mixer);
    call(alMainBusNew, main_bus, main_inputs, 1);
    call(alMainBusParam, main_bus, id(Id::FpAddSource), aux_bus);
    call(alSaveNew, save);
    call(alSaveParam, save, id(Id::FpSetSource), main_bus);
    call(alSaveParam, save, id(Id::FpSetOutputAddress), physical(output));

    std::vector<int16_t> in(samples);
    for (int32_t i = 0; i < samples; ++i) {
        in[i] = static_cast<int16_t>(std::lround(12000.0 * std::sin(2.0 * M_PI * i / 40.0)));
        set_s16(sine + 2 * static_cast<uint32_t>(i), in[i]);
    }
    set_u32(wave + rec::wave_table::base, physical(sine));
    set_s32(wave + rec::wave_table::len, 2 * samples);
    recomp::write_u8(rdram(), wave + rec::wave_table::type, rec::wave_table::type_raw16);

    constexpr int16_t volume = 0x5000;
    constexpr uint8_t pan = 40;
    set_s32(start_update + fp::time, 0);
    set_s16(start_update + fp::type, static_cast<int16_t>(Id::FpStartVoiceWithParams));
    set_s16(start_update + fp::no_resample, 1);
    recomp::write_f32(rdram(), start_update + fp::start_pitch, 1.0f);
    set_s16(start_update + fp::start_volume, volume);
    recomp::write_u8(rdram(), start_update + fp::start_pan, pan);
    recomp::write_u8(rdram(), start_update + fp::start_fx_mix, 0);
    set_s32(start_update + fp::start_ramp, 0);
    set_u32(start_update + fp::start_wave_table, wave);
    call(alEnvmixerParam, mixer, id(Id::FpAddUpdate), start_update);

    // One chunk, opened by its segment command as a frame opens every chunk.
    set_u32(list, 0x07000000);
    set_u32(list + 4, 0);
    set_s16(out_word, 0);
    const uint32_t end = call<uint32_t>(alSavePull, save, out_word, samples, 0, list + 8);

    test_support::audio::MicrocodeImage image;
    image.game_like_constants();
    const test_support::audio::TaskPlace place{0x80100000, 0x80200000, list};
    test_support::audio::write_task(rdram(), image, place, end - list);
    const test_support::audio::TaskRun run = test_support::audio::run_task(rdram(), place.task);
    ASSERT_TRUE(run.ok);

    const int16_t k = image.image16(0x00C);
    const int16_t dry = eq_at(0), wet = eq_at(127);
    const auto side = [&](int32_t p) { return static_cast<int16_t>((volume * eq_at(p)) >> 15); };
    const int16_t left = side(pan), right = side(127 - pan);
    ASSERT_EQ(fmul(left, wet), 0); // nothing reaches the wet buffers
    for (int32_t i = 0; i < samples; ++i) {
        SCOPED_TRACE(i);
        // The voice into the cleared dry buffers, then the main bus's mix of the (silent)
        // wet buffers, which scales the dry ones by K.
        const int16_t l = mix(mix(0, in[i], fmul(left, dry), k), 0, unity, k);
        const int16_t r = mix(mix(0, in[i], fmul(right, dry), k), 0, unity, k);
        ASSERT_EQ(s16(output + 4 * static_cast<uint32_t>(i)), l);
        ASSERT_EQ(s16(output + 4 * static_cast<uint32_t>(i) + 2), r);
    }
}

} // namespace
} // namespace audio_synthesis_test
} // namespace synthesis_test
