// The filter chain's tests: console memory with an audio heap, a synthesizer record
// reachable through the globals word (its update pool and voice lists), the game data
// the filters read, and fakes at console addresses for what a filter calls through a
// record: a source filter (its pull writes one marker command holding the samples
// asked for), its control, and the DMA maker and callback.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "recomp/abi.h"
#include "recomp/memory.h"
#include "recompiled_funcs.h"
#include "test_support/audio_data.h"
#include "test_support/rdram_fixture.h"

namespace synthesis_test {

namespace rec = game::records;
using FilterParamId = game::records::FilterParamId;
using test_support::audio::Command;

constexpr uint32_t heap = 0x80500000, heap_block = 0x80500100;
constexpr uint32_t synth = 0x80540000;
constexpr uint32_t synth_config = 0x80562000; // the configuration build_synth uses
constexpr uint32_t out_word = 0x80550000;     // the caller's s16 output offset
constexpr uint32_t list = 0x80600000;         // where commands are written
constexpr uint32_t physical(uint32_t a) { return a & 0x1FFFFFFF; }

// Console addresses of the fakes.
constexpr uint32_t fake_pull = 0x80001000, fake_control = 0x80001010, fake_dma_maker = 0x80001020,
                   fake_dma = 0x80001030;
// The head of a fake source filter.
constexpr uint32_t fake_source = 0x80560000;

// Game data the filters read.
constexpr double rate_scale = 65536.0;
constexpr double ratio_limit = 1.99996;
constexpr float ratio_clamp = 1.5f;

constexpr uint8_t kClearBuffer = 2, kEnvMixer = 3, kLoadBuffer = 4, kResample = 5, kSaveBuffer = 6, kSetBuffer = 8,
                  kSetVolume = 9, kDmemMove = 10, kLoadAdpcmBook = 11, kMixer = 12, kPoleFilter = 14, kSetLoop = 15;

struct PullCall {
    uint32_t filter;
    int16_t out;
    int32_t samples, time;
};
struct ControlCall {
    uint32_t filter;
    int32_t id;
    uint32_t value;
    bool operator==(const ControlCall&) const = default;
};
struct DmaCall {
    uint32_t address;
    int32_t bytes;
    uint32_t data;
    bool operator==(const DmaCall&) const = default;
};

// What the fakes saw, and what the DMA callback adds to the address it is given.
struct Fakes {
    std::vector<PullCall> pulls;
    std::vector<ControlCall> controls;
    std::vector<DmaCall> dmas;
    uint32_t dma_offset = 0;
};
inline Fakes* fakes = nullptr;

inline void pull_fake(uint8_t* rdram, recomp_context* ctx) {
    const auto [filter, word, samples, time, cursor] =
        recomp::params<uint32_t, uint32_t, int32_t, int32_t, uint32_t>(rdram, ctx);
    fakes->pulls.push_back({filter, recomp::read_s16(rdram, word), samples, time});
    recomp::write_u32(rdram, cursor, 0);
    recomp::write_u32(rdram, cursor + 4, static_cast<uint32_t>(samples));
    recomp::set_result(ctx, cursor + 8);
}
inline void control_fake(uint8_t*, recomp_context* ctx) {
    fakes->controls.push_back(
        {recomp::arg<uint32_t>(ctx, 0), recomp::arg<int32_t>(ctx, 1), recomp::arg<uint32_t>(ctx, 2)});
    recomp::set_result(ctx, 0);
}
// The maker sets up the callback's private word and gives the callback.
constexpr uint32_t dma_private = 0x00D0D0D0;
inline void dma_maker_fake(uint8_t* rdram, recomp_context* ctx) {
    recomp::write_u32(rdram, recomp::arg<uint32_t>(ctx, 0), dma_private);
    recomp::set_result(ctx, fake_dma);
}
inline void dma_fake(uint8_t*, recomp_context* ctx) {
    const uint32_t address = recomp::arg<uint32_t>(ctx, 0);
    fakes->dmas.push_back({address, recomp::arg<int32_t>(ctx, 1), recomp::arg<uint32_t>(ctx, 2)});
    recomp::set_result(ctx, address + fakes->dma_offset);
}

inline game::external::FunctionLookup game_lookup = nullptr;
inline recomp_func_ptr lookup(uint32_t vram) {
    switch (vram) {
    case fake_pull:
        return pull_fake;
    case fake_control:
        return control_fake;
    case fake_dma_maker:
        return dma_maker_fake;
    case fake_dma:
        return dma_fake;
    default:
        return game_lookup(vram);
    }
}

// The marker command of the fake source's pull of n samples.
inline Command marker(int32_t samples) { return {0, static_cast<uint32_t>(samples)}; }

class SynthesisTest : public test_support::RdramTest {
protected:
    SynthesisTest() {
        game_lookup = game::external::lookup_function;
        game::external::lookup_function = lookup;
        fakes = &fakes_;
        call(alHeapInit, heap, heap_block, 0x10000);
        recomp::write_u32(rdram(), game::data::audio_globals, synth);
        recomp::write_s32(rdram(), synth + rec::synthesizer::output_rate, 22050);
        recomp::write_f64(rdram(), game::data::envmixer_rate_scale, rate_scale);
        recomp::write_f64(rdram(), game::data::resample_ratio_limit, ratio_limit);
        recomp::write_f32(rdram(), game::data::resample_ratio_clamp, ratio_clamp);
        // An equal-power table of the game's shape: entry i is the gain of a side at
        // pan i, from full at 0 to none at 127.
        for (int32_t i = 0; i < 128; ++i) {
            recomp::write_s16(rdram(), game::data::eqpower_table + 2 * static_cast<uint32_t>(i),
                              static_cast<int16_t>(32767 * (127 - i) / 127));
        }
        recomp::call(alFilterNew, rdram(), ctx(), fake_source, fake_pull, fake_control, 0);
        // The synthesizer's own game data.
        recomp::write_f64(rdram(), game::data::synth_microseconds_per_second, 1e6);
        recomp::write_f32(rdram(), game::data::cent_ratio_up, std::pow(2.0f, 1.0f / 1200.0f));
        recomp::write_f32(rdram(), game::data::cent_ratio_down, std::pow(2.0f, -1.0f / 1200.0f));
    }
    ~SynthesisTest() override {
        game::external::lookup_function = game_lookup;
        fakes = nullptr;
    }

    // Pulls `filter` through its handler for n samples at `time` with the caller's
    // output offset `out`, and gives the commands it wrote.
    std::vector<Command> pull(uint32_t filter, int32_t n, int32_t time = 0, int16_t out = 0) {
        set_s16(out_word, out);
        const uint32_t end = game::external::call_at<uint32_t>(u32(filter + rec::audio_filter::handler), rdram(), ctx(),
                                                               filter, out_word, n, time, list);
        EXPECT_EQ((end - list) % 8, 0u);
        return test_support::audio::commands_between(rdram(), list, end);
    }
    void control(uint32_t filter, FilterParamId id, uint32_t value) {
        game::external::call_at(u32(filter + rec::audio_filter::control), rdram(), ctx(), filter,
                                static_cast<int32_t>(id), value);
    }
    uint32_t state_of(uint32_t filter) const { return u32(filter + 0x14); }

    // A real synthesizer from a configuration of `voice_count` voices, no effects, its
    // sample loaders on the fake DMA maker.
    void build_synth(int32_t voice_count, int32_t update_count = 16) {
        namespace cfg = rec::synth_config;
        set_s32(synth_config + cfg::voice_count, voice_count);
        set_s32(synth_config + cfg::update_count, update_count);
        set_u32(synth_config + cfg::dma_maker, fake_dma_maker);
        set_u32(synth_config + cfg::heap, heap);
        set_s32(synth_config + cfg::output_rate, 22050);
        set_u32(game::data::audio_globals, 0);
        call(alInit, synth, synth_config);
    }

    // The updates queued on a physical voice's mixer, in order.
    struct Update {
        int32_t time;
        int16_t type;
        int32_t data, extra;
        bool operator==(const Update&) const = default;
    };
    std::vector<Update> pending(uint32_t pv) const {
        namespace up = rec::param_update;
        std::vector<Update> out;
        for (uint32_t u = u32(pv + rec::physical_voice::mixer + rec::envelope_mixer::pending_first); u != 0;
             u = u32(u + up::next)) {
            out.push_back({s32(u + up::time), s16(u + up::type), s32(u + up::data), s32(u + up::extra)});
        }
        return out;
    }

    Fakes fakes_;
};

} // namespace synthesis_test
