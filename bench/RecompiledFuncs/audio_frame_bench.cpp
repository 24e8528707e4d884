// One 736-sample audio frame (60 Hz, 22,050 Hz output) of 16 playing voices: ADPCM
// with loops, pitches off unity, volume ramps running, both effects on. The first
// benchmark builds the frame's command list with the game's alAudioFrame, the second
// runs that same list on the audio microcode. The realtime_x counter is the frame's
// duration over the time one frame takes, on one core.
#include <cstdint>

#include <benchmark/benchmark.h>

#include "recomp/abi.h"
#include "recompiled_funcs.h"
#include "test_support/audio_scene.h"
#include "test_support/rdram_fixture.h"

namespace {

using test_support::audio::AudioScene;

constexpr int32_t frame_samples = 736;
constexpr double frame_seconds = frame_samples / 22050.0;

struct Scene {
    test_support::Rdram memory;
    recomp_context ctx = test_support::test_context();
    AudioScene scene{memory.get(), &ctx, {16, false, 4, false}};
};

void realtime(benchmark::State& state) {
    state.counters["realtime_x"] =
        benchmark::Counter(frame_seconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_alAudioFrame16Voices(benchmark::State& state) {
    Scene s;
    for (auto _ : state) {
        benchmark::DoNotOptimize(s.scene.frame(frame_samples));
    }
    realtime(state);
}
BENCHMARK(BM_alAudioFrame16Voices);

void BM_aspMainOnThatFrame16Voices(benchmark::State& state) {
    Scene s;
    const uint32_t end = s.scene.frame(frame_samples);
    for (auto _ : state) {
        benchmark::DoNotOptimize(s.scene.run(end).ok);
    }
    realtime(state);
}
BENCHMARK(BM_aspMainOnThatFrame16Voices);

} // namespace
