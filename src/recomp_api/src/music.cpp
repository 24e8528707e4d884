// The music-beat phase: where in the current beat the music is, for animations that
// move in step with it (the character-select actors, the time-trial HUD).
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "recomp/memory.h"
#include "zaduzudavov/timers.h"
#include "zorv/recomp_api/hooks.h"

namespace zorv::recomp_api {

namespace {

constexpr int16_t fallback_tempo = 182;
constexpr double count_ticks_per_ms = 46875.0;
constexpr std::chrono::milliseconds cache_lifetime{50};
constexpr std::chrono::nanoseconds trace_interval{1'000'000'000};
constexpr uint32_t game_mode_menus = 1;
constexpr uint32_t menu_character_select = 3;

// The character select asks for the phase many times a frame; within one task
// the answer is kept for a short while.
struct PhaseCache {
    bool valid = false;
    const uint8_t* rdram = nullptr;
    uint32_t task = 0;
    float phase = 0.0f;
    std::chrono::nanoseconds computed{0};
    unsigned long long cached_answers = 0;
    std::chrono::nanoseconds last_trace{0};
};

PhaseCache cache;

std::optional<bool> trace_switch;

bool trace_enabled() {
    if (!trace_switch) {
        trace_switch = std::getenv("QMR_MUSIC_ANIM_TRACE") != nullptr;
    }
    return *trace_switch;
}

} // namespace

void reset_music_phase_cache() { cache = PhaseCache{}; }
void override_music_trace(bool enabled) { trace_switch = enabled; }

} // namespace zorv::recomp_api

RECOMP_FUNC void music_animation_fraction(uint8_t* rdram, recomp_context* ctx) {
    namespace api = zorv::recomp_api;
    namespace vram = zorv::recomp_api::vram;
    api::PhaseCache& cache = api::cache;
    const std::chrono::nanoseconds now = zaduzudavov::time_since_start();
    const uint32_t task = recomp::read_u32(rdram, vram::current_task);
    const bool cacheable = recomp::read_u32(rdram, vram::game_mode) == api::game_mode_menus &&
                           recomp::read_u32(rdram, vram::current_menu_id) == api::menu_character_select;
    if (cacheable && cache.valid && cache.rdram == rdram && cache.task == task &&
        now - cache.computed < api::cache_lifetime) {
        ++cache.cached_answers;
        ctx->f0.fl = cache.phase;
        return;
    }

    const uint32_t count = zaduzudavov::osGetCount();
    const uint32_t delta = count - recomp::read_u32(rdram, vram::music_last_count);
    double tick =
        static_cast<double>(recomp::read_f32(rdram, vram::music_beat_timer)) + delta / api::count_ticks_per_ms;

    int16_t tempo = api::fallback_tempo;
    if (recomp::read_u8(rdram, vram::music_tempo_valid) != 0) {
        tempo = recomp::read_s16(rdram, vram::music_tempo);
        if (tempo < 1) {
            tempo = api::fallback_tempo;
        }
    } else {
        recomp::write_s16(rdram, vram::music_tempo, api::fallback_tempo);
    }
    const double beat = 120000.0 / tempo;
    // A beat timer that holds no number (or one far beyond a beat) would keep the
    // subtraction below going for ever or for very long; such a timer starts over.
    if (!std::isfinite(tick) || tick > beat * 65536.0) {
        tick = std::isfinite(tick) ? std::fmod(tick, beat) : 0.0;
    }
    while (beat < tick) {
        tick -= beat;
    }
    recomp::write_f32(rdram, vram::music_beat_timer, static_cast<float>(tick));
    recomp::write_u32(rdram, vram::music_last_count, count);
    const float phase = static_cast<float>(tick / beat);

    if (cacheable) {
        if (cache.rdram != rdram) {
            cache.cached_answers = 0;
            cache.last_trace = std::chrono::nanoseconds{0};
        }
        cache.rdram = rdram;
        cache.task = task;
        cache.phase = phase;
        cache.computed = now;
        cache.valid = true;
        if (api::trace_enabled() && now - cache.last_trace >= api::trace_interval) {
            std::fprintf(stderr, "[MUSIC ANIM] task=%u delta=%u tempo=%d tick=%.3f phase=%.6f cached=%llu\n", task,
                         delta, tempo, tick, phase, cache.cached_answers);
            cache.cached_answers = 0;
            cache.last_trace = now;
        }
    } else {
        cache.valid = false;
    }
    ctx->f0.fl = phase;
}
