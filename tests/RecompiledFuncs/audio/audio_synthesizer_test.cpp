// The synthesizer: the frame loop (due players first, then Segment-opened chunks of
// at most 160 samples), construction from a configuration, voice allocation with
// stealing and the updates a steal queues, the bus move, the stereo pan mode and the
// cents ratio.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "recompiled_funcs/audio_frame.h"
#include "synthesis_fixture.h"

namespace synthesis_test {
namespace {

namespace syn = rec::synthesizer;
namespace pv_rec = rec::physical_voice;
namespace voice_rec = rec::synth_voice;
namespace up = rec::param_update;
using Id = FilterParamId;
constexpr int32_t id_of(Id id) { return static_cast<int32_t>(id); }

constexpr uint32_t fake_player_handler = 0x80001040;
constexpr uint32_t player = 0x80561000, config = synth_config, voice_config = 0x80562100;
constexpr uint32_t voices = 0x80563000; // SynthVoice records, 0x20 apart
constexpr uint32_t output = 0x80590000;
constexpr uint32_t voice_at(int i) { return voices + 0x20 * static_cast<uint32_t>(i); }

// What the player's handler saw: the synthesizer's updateTime and the pulls made so
// far, at each call; it returns `period` microseconds.
struct PlayerCalls {
    std::vector<int32_t> update_times;
    std::vector<size_t> pulls_before;
    int32_t period = 1000000;
};
PlayerCalls* player_calls = nullptr;
void player_handler_fake(uint8_t* rdram, recomp_context* ctx) {
    player_calls->update_times.push_back(recomp::read_s32(rdram, synth + syn::update_time));
    player_calls->pulls_before.push_back(fakes->pulls.size());
    recomp::set_result(ctx, player_calls->period);
}
game::external::FunctionLookup chain_lookup = nullptr;
recomp_func_ptr synth_lookup(uint32_t vram) {
    return vram == fake_player_handler ? player_handler_fake : chain_lookup(vram);
}

class SynthesizerTest : public SynthesisTest {
protected:
    SynthesizerTest() {
        chain_lookup = game::external::lookup_function;
        game::external::lookup_function = synth_lookup;
        player_calls = &calls_;
    }
    ~SynthesizerTest() override {
        game::external::lookup_function = chain_lookup;
        player_calls = nullptr;
    }

    // A synthesizer whose output stage is the fake source, with one player.
    void fake_output_with_player() {
        set_u32(synth + syn::output_stage, fake_source);
        set_s32(synth + syn::chunk_limit, syn::max_chunk);
        set_u32(player + rec::synth_player::handler, fake_player_handler);
        call(alSynAddPlayer, synth, player);
    }
    uint32_t frame(int32_t samples, uint32_t count_out = 0x80551000) {
        return call<uint32_t>(alAudioFrame, list, count_out, output, samples);
    }

    void build(int32_t voice_count, int32_t update_count = 16) { build_synth(voice_count, update_count); }
    // Binds voice i at `priority`; gives alSynAllocVoice's result.
    int32_t allocate(int i, int16_t priority) {
        set_s16(voice_config + rec::voice_config::priority, priority);
        return call<int32_t>(alSynAllocVoice, synth, voice_at(i), voice_config);
    }
    uint32_t pv_of(int i) const { return u32(voice_at(i) + voice_rec::physical_voice); }
    std::vector<uint32_t> busy() const {
        std::vector<uint32_t> out;
        for (uint32_t v = u32(synth + syn::busy_voices); v != 0; v = u32(v)) {
            out.push_back(v);
        }
        return out;
    }
    std::vector<uint32_t> bus_inputs(int bus) const {
        const uint32_t b = u32(synth + syn::aux_buses) + syn::aux_bus_stride * static_cast<uint32_t>(bus);
        std::vector<uint32_t> out;
        for (int32_t i = 0; i < s32(b + rec::filter_bus::input_count); ++i) {
            out.push_back(u32(u32(b + rec::filter_bus::inputs) + 4 * static_cast<uint32_t>(i)));
        }
        return out;
    }

    PlayerCalls calls_;
};

TEST_F(SynthesizerTest, AFrameWithoutPlayersWritesNothing) {
    set_u32(synth + syn::player_list, 0);
    set_s32(0x80551000, 99);
    EXPECT_EQ(frame(736), list);
    EXPECT_EQ(s32(0x80551000), 0);
    EXPECT_TRUE(fakes_.pulls.empty());
}

TEST_F(SynthesizerTest, AFrameIsChunksOfAtMost160EachOpenedByASegment) {
    fake_output_with_player();
    const uint32_t end = frame(370);
    EXPECT_EQ(s32(0x80551000), 6);
    const auto segment = Command{0x07000000, 0};
    EXPECT_EQ(test_support::audio::commands_between(rdram(), list, end),
              (std::vector<Command>{segment, marker(160), segment, marker(160), segment, marker(50)}));
    ASSERT_EQ(fakes_.pulls.size(), 3u);
    const int32_t times[] = {0, 160, 320};
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(fakes_.pulls[i].time, times[i]);
        EXPECT_EQ(fakes_.controls[i],
                  (ControlCall{fake_source, id_of(Id::FpSetOutputAddress), output + 640 * static_cast<uint32_t>(i)}));
    }
    EXPECT_EQ(s32(synth + syn::frame_time), 370);
}

TEST_F(SynthesizerTest, APlayerDueAgainWithinTheFrameRunsAgainBeforeAnyCommand) {
    calls_.period = 1000; // 22.05 samples at 22050 Hz, rounded to 22
    fake_output_with_player();
    frame(160);
    EXPECT_EQ(calls_.update_times, (std::vector<int32_t>{0, 16, 32, 64, 80, 96, 128, 144}));
    EXPECT_EQ(calls_.pulls_before, std::vector<size_t>(8, 0));
    EXPECT_EQ(s32(player + rec::synth_player::next_call_time), 176);
    EXPECT_EQ(s32(synth + syn::update_time), 176 & ~15);
}

// A frame that would pass the end of its list's buffer stops there, with one report.
TEST_F(SynthesizerTest, AFrameStopsAtTheEndOfItsListBuffer) {
    build(1);
    set_u32(player + rec::synth_player::handler, fake_player_handler);
    call(alSynAddPlayer, synth, player);
    const auto whole = (frame(480) - list) / 8; // three chunks
    ASSERT_GT(whole, 6u);
    set_s32(synth + syn::frame_time, 0);
    set_s32(player + rec::synth_player::next_call_time, 0);
    const uint32_t end = list + 8 * 5;
    for (uint32_t at = end; at < list + 8 * whole; at += 4) {
        set_u32(at, 0xDDDDDDDD);
    }
    game::audio::set_command_list_end(end);
    testing::internal::CaptureStderr();
    EXPECT_EQ(frame(480), end);
    const std::string report = testing::internal::GetCapturedStderr();
    game::audio::set_command_list_end(0);
    EXPECT_EQ(s32(0x80551000), 5);
    for (uint32_t at = end; at < list + 8 * whole; at += 4) {
        ASSERT_EQ(u32(at), 0xDDDDDDDDu) << std::hex << at;
    }
    EXPECT_EQ(std::count(report.begin(), report.end(), '\n'), 1) << report;
    EXPECT_NE(report.find("0x80600028"), std::string::npos) << report;
}

// A list bound is the audio manager's for the synthesizer it set it for: one built
// later writes its frames whole until the manager sets its own.
TEST_F(SynthesizerTest, ANewSynthesizerBuildsWithoutAnEarlierListBound) {
    game::audio::set_command_list(0x80100000, 0x80100000 + 8 * 5, nullptr);
    build(1);
    EXPECT_EQ(game::audio::command_list_end(), 0u);
    set_u32(player + rec::synth_player::handler, fake_player_handler);
    call(alSynAddPlayer, synth, player);
    EXPECT_GT((frame(480) - list) / 8, 6u) << "three chunks";
    game::audio::set_command_list_end(0);
}

TEST_F(SynthesizerTest, BuildingWiresVoicesBusesAndTheUpdatePool) {
    build(3, 4);
    EXPECT_EQ(u32(game::data::audio_globals), synth);
    const uint32_t first = u32(synth + syn::free_voices);
    ASSERT_NE(first, 0u);
    // The last voice built is the first free; all three feed bus 0 and none bus 1.
    std::vector<uint32_t> mixers;
    for (uint32_t v = first; v != 0; v = u32(v)) {
        EXPECT_EQ(recomp::read_u8(rdram(), v + pv_rec::aux_bus_index), 0);
        EXPECT_EQ(u32(v + pv_rec::update_target), v + pv_rec::mixer);
        mixers.push_back(v + pv_rec::mixer);
    }
    ASSERT_EQ(mixers.size(), 3u);
    EXPECT_GT(mixers[0], mixers[2]);
    EXPECT_EQ(bus_inputs(0).size(), 3u);
    EXPECT_TRUE(bus_inputs(1).empty());
    int updates = 0;
    for (uint32_t u = u32(synth + syn::free_updates); u != 0; u = u32(u + up::next)) {
        ++updates;
    }
    EXPECT_EQ(updates, 4);
    // A second initialisation is ignored.
    set_s32(config + rec::synth_config::voice_count, 9);
    call(alInit, 0x80570000u, config);
    EXPECT_EQ(u32(game::data::audio_globals), synth);
    call(alClose, synth);
    EXPECT_EQ(u32(game::data::audio_globals), 0u);
    EXPECT_EQ(u32(synth + syn::player_list), 0u);
}

TEST_F(SynthesizerTest, StealingTakesTheLowestOldestVoiceNotAboveTheRequest) {
    build(3);
    set_s32(synth + syn::update_time, 1600);
    ASSERT_EQ(allocate(0, 3), 1); // back of busyVoices
    ASSERT_EQ(allocate(1, 3), 1);
    ASSERT_EQ(allocate(2, 5), 1); // front
    const uint32_t oldest = pv_of(0), other = pv_of(1);
    ASSERT_EQ(busy(), (std::vector<uint32_t>{pv_of(2), pv_of(1), oldest}));

    EXPECT_EQ(allocate(3, 2), 0);
    EXPECT_EQ(pv_of(3), 0u);

    ASSERT_EQ(allocate(4, 4), 1);
    EXPECT_EQ(pv_of(4), oldest);
    EXPECT_EQ(pv_of(0), 0u);
    EXPECT_EQ(s32(oldest + pv_rec::steal_delay), 512);
    EXPECT_EQ(pending(oldest), (std::vector<Update>{{1600, static_cast<int16_t>(Id::FpSetVolume), 0, 448},
                                                    {2112, static_cast<int16_t>(Id::FpStopVoice), 0, 0}}));
    // The new owner's own updates come after the old sound has stopped.
    call(alSynStopVoice, synth, voice_at(4));
    EXPECT_EQ(pending(oldest).back().time, 2112);
    EXPECT_EQ(pending(oldest).back().type, static_cast<int16_t>(Id::FpStopVoice));
    EXPECT_EQ(pending(oldest).size(), 3u);

    // A stolen voice is not stolen again: the next request at 4 takes the other 3.
    ASSERT_EQ(allocate(5, 4), 1);
    EXPECT_EQ(pv_of(5), other);
    EXPECT_EQ(pv_of(1), 0u);
    EXPECT_EQ(allocate(6, 4), 0);
}

TEST_F(SynthesizerTest, FreeingAStolenVoiceWaitsForItsOldSound) {
    build(1);
    ASSERT_EQ(allocate(0, 1), 1);
    const uint32_t pv = pv_of(0);
    call(alSynFreeVoice, synth, voice_at(0));
    EXPECT_EQ(pv_of(0), 0u);
    EXPECT_EQ(u32(synth + syn::done_voices), pv);

    ASSERT_EQ(allocate(1, 1), 1); // takes the done voice back
    ASSERT_EQ(allocate(2, 1), 1); // steals it
    call(alSynFreeVoice, synth, voice_at(2));
    EXPECT_EQ(pv_of(2), 0u);
    EXPECT_EQ(pending(pv).back(), (Update{512, static_cast<int16_t>(Id::FpFreeVoice), static_cast<int32_t>(pv), 0}));
    EXPECT_EQ(busy(), std::vector<uint32_t>{pv});
}

// Out of updates, a change is left out and counted, with one line a second at most;
// a stolen voice whose release finds no update is left without an owner and taken by
// the next allocation, not lost.
TEST_F(SynthesizerTest, AnExhaustedUpdatePoolDropsChangesAndLosesNoVoice) {
    build(1, 2);
    ASSERT_EQ(allocate(0, 5), 1);
    const uint32_t pv = pv_of(0);
    ASSERT_EQ(allocate(1, 5), 1); // the steal's fade and stop take both updates
    ASSERT_EQ(pv_of(1), pv);
    ASSERT_EQ(u32(synth + syn::free_updates), 0u);
    const auto queued = pending(pv);
    const uint64_t dropped = game::audio::dropped_param_updates();

    testing::internal::CaptureStderr();
    call(alSynSetVol, synth, voice_at(1), int16_t{100}, 0);
    call(alSynFreeVoice, synth, voice_at(1));
    EXPECT_EQ(pending(pv), queued);
    EXPECT_EQ(pv_of(1), 0u);
    EXPECT_EQ(u32(pv + pv_rec::owner), 0u);
    // Whatever its priority, the next request gets the voice back.
    EXPECT_EQ(allocate(2, 0), 1);
    EXPECT_EQ(pv_of(2), pv);
    EXPECT_EQ(u32(pv + pv_rec::owner), voice_at(2));
    EXPECT_EQ(game::audio::dropped_param_updates(), dropped + 4); // and the new steal's two
    std::string report = testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::count(report.begin(), report.end(), '\n'), 1) << report;
    EXPECT_NE(report.find("1 parameter updates dropped"), std::string::npos) << report;

    struct Case {
        int32_t frame_time;
        bool line;
    };
    for (const Case c : {Case{22049, false}, Case{22050, true}, Case{22060, false}, Case{44100, true}}) {
        SCOPED_TRACE(c.frame_time);
        set_s32(synth + syn::frame_time, c.frame_time);
        testing::internal::CaptureStderr();
        call(alSynStopVoice, synth, voice_at(2));
        report = testing::internal::GetCapturedStderr();
        EXPECT_EQ(std::count(report.begin(), report.end(), '\n'), c.line ? 1 : 0) << report;
    }
}

TEST_F(SynthesizerTest, VoiceOperationsQueueTheirUpdates) {
    build(1);
    ASSERT_EQ(allocate(0, 1), 1);
    const uint32_t pv = pv_of(0);
    set_s32(synth + syn::update_time, 320);
    set_s16(game::data::stereo_pan_mode, 2);
    call(alSynSetVol, synth, voice_at(0), int16_t{-2}, 10000); // 220.5 samples -> 220 & ~15
    call(alSynSetPan, synth, voice_at(0), uint8_t{0});
    call(alSynSetFXMix, synth, voice_at(0), uint8_t{200});
    call(alSynSetPitch, synth, voice_at(0), 1.5f);
    const auto queued = pending(pv);
    ASSERT_EQ(queued.size(), 4u);
    EXPECT_EQ(queued[0], (Update{320, static_cast<int16_t>(Id::FpSetVolume), -2, 208}));
    EXPECT_EQ(queued[1], (Update{320, static_cast<int16_t>(Id::FpSetPan), 32, 0}));
    EXPECT_EQ(queued[2], (Update{320, static_cast<int16_t>(Id::FpSetFxMix), 200, 0}));
    EXPECT_EQ(queued[3].type, static_cast<int16_t>(Id::FpSetPitch));
    EXPECT_EQ(std::bit_cast<float>(queued[3].data), 1.5f);

    // Without a physical voice nothing is queued.
    call(alSynFreeVoice, synth, voice_at(0));
    call(alSynStopVoice, synth, voice_at(0));
    EXPECT_EQ(pending(pv).size(), 4u);
}

TEST_F(SynthesizerTest, MovingAVoiceToItsOwnBusChangesNothing) {
    build(2);
    ASSERT_EQ(allocate(0, 1), 1);
    const uint32_t pv = pv_of(0), mixer = pv + pv_rec::mixer;
    const auto before = bus_inputs(0);
    call(func_80065A80, synth, pv, int16_t{0});
    EXPECT_EQ(bus_inputs(0), before);
    call(func_80065A80, synth, pv, int16_t{1});
    EXPECT_EQ(bus_inputs(1), std::vector<uint32_t>{mixer});
    EXPECT_EQ(bus_inputs(0).size(), 1u);
    EXPECT_NE(bus_inputs(0)[0], mixer);
    EXPECT_EQ(recomp::read_u8(rdram(), pv + pv_rec::aux_bus_index), 1);
}

TEST_F(SynthesizerTest, StereoPanModes) {
    struct Case {
        int32_t mode, pan, expected;
    };
    for (const Case c : {Case{0, 10, 10},
                         {0, 127, 127},
                         {1, 0, 64},
                         {1, 127, 64},
                         {2, 0, 32},
                         {2, 64, 64},
                         {2, 127, 95},
                         {3, 0, 64}}) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " pan " << c.pan);
        call(set_stereo_pan_mode, c.mode);
        EXPECT_EQ(call<int32_t>(get_stereo_pan_mode), c.mode);
        EXPECT_EQ(call<int32_t>(modify_panning, c.pan), c.expected);
    }
}

TEST_F(SynthesizerTest, CentsToRatio) {
    EXPECT_EQ(call<float>(alCents2Ratio, 0), 1.0f);
    EXPECT_NEAR(call<float>(alCents2Ratio, 1200), 2.0f, 1e-4f);
    EXPECT_NEAR(call<float>(alCents2Ratio, -1200), 0.5f, 1e-5f);
    EXPECT_NEAR(call<float>(alCents2Ratio, 700), std::pow(2.0f, 7.0f / 12.0f), 1e-4f);
}

} // namespace
} // namespace synthesis_test
