// The sound player over a real synthesizer: a sound's life through its envelope, the
// active-sound limit with retries and stealing, looped sounds, the volume rule,
// chains with a retrigger and how far an event passes down a chain, and the
// bounds of the limit, global and group volumes.
#include <bit>
#include <cstdint>
#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include "synthesis_fixture.h"

namespace synthesis_test {
namespace sound_player_test {
namespace {

namespace st = rec::sound_state;
namespace sp = rec::sound_player;
using Ev = rec::SoundEventType;
using Id = FilterParamId;

constexpr uint32_t player = 0x80580000, player_config = 0x80580100;
constexpr uint32_t file_at = 0x80590000, sample_table = 0x00400000;
constexpr uint32_t handle = 0x805A0000, handle2 = 0x805A0004;

struct TestSound {
    int32_t attack, decay, release;
    uint8_t attack_volume = 127, decay_volume = 127;
    uint8_t next = 0;      // next sound of the chain
    uint8_t delay = 0;     // units of 33,333 us
    uint8_t group = 0;     // 0 .. 63
    uint8_t key_flags = 0; // the state flags of the key map (0x10 retrigger, 0x20 slide)
    uint8_t fx = 0;
    uint8_t volume = 127;
};

// Sound numbers of the test bank.
enum : int16_t { kOneShot = 1, kLooped, kNoRelease, kLong, kChainHead, kChainRetrigger, kChainTail, kGroup9, kPair };
const std::vector<TestSound> bank_sounds = {
    {10000, 20000, 5000, 127, 64, 0, 0, 0, 0, 3},
    {10000, -1, 5000},
    {1000, 1000000, 0},
    {1000, 100000000, 1000},
    {1000, 100000000, 1000, 127, 127, kChainRetrigger, 1},
    {1000, 100000000, 1000, 127, 127, kChainTail, 2, 0, 0x10},
    {1000, 100000000, 1000},
    {1000, 100000000, 1000, 127, 127, 0, 0, 9},
    {1000, 100000000, 1000, 127, 127, kLong},
};

class SoundPlayerTest : public SynthesisTest {
protected:
    SoundPlayerTest() {
        build_synth(16, 512);
        test_support::audio::BankFileBuilder b(1);
        const uint32_t wave = b.wave_table(0, 64, rec::wave_table::type_raw16, 0, 0);
        std::vector<uint32_t> sounds;
        for (const TestSound& s : bank_sounds) {
            const uint32_t env = b.envelope(s.attack, s.decay, s.release, s.attack_volume, s.decay_volume);
            const uint32_t keys = b.key_map(s.next, s.delay, static_cast<uint8_t>(s.group), s.key_flags | s.fx, 60, 0);
            sounds.push_back(b.sound(env, keys, wave, 64, s.volume));
        }
        b.bank(0, 0, {b.instrument(sounds)});
        memory_.write_bytes(file_at, b.bytes().data(), b.bytes().size());
        call(alBnkfNew, file_at, sample_table);
        bank_ = u32(file_at + rec::bank_file::banks);

        namespace cfg = rec::sound_player_config;
        set_u32(game::data::sound_player, player);
        set_s32(player_config + cfg::max_sounds, 32);
        set_s32(player_config + cfg::max_events, 150);
        set_s32(player_config + cfg::sound_limit, 16);
        set_u32(player_config + cfg::heap, heap);
        recomp::write_u16(rdram(), player_config + cfg::group_count, 1);
        set_s32(game::data::sound_global_volume, 256);
        call(sndp_init_player, player_config);
    }

    uint32_t play(int16_t number, uint32_t handle_at = 0) {
        return call<uint32_t>(sndp_play, bank_, number, handle_at);
    }
    uint8_t state_of(uint32_t s) const { return recomp::read_u8(rdram(), s + st::state); }
    int16_t voices() const { return s16(game::data::sound_voice_count); }
    uint32_t pv_of(uint32_t s) const { return u32(s + st::physical_voice); }

    // One call of the player's handler, at the time the previous one asked for.
    void step() {
        now_ = due_;
        due_ = now_ + call<int32_t>(sndp_voice_handler, player);
    }
    // Steps until `holds`, and gives the time of the call after which it held.
    int32_t step_until(const std::function<bool()>& holds, int32_t limit = 100000000) {
        while (!holds()) {
            if (due_ > limit) {
                ADD_FAILURE() << "not reached by " << limit;
                return -1;
            }
            step();
        }
        return now_;
    }
    void run_until(int32_t t) {
        while (due_ <= t) {
            step();
        }
    }
    int32_t play_and_start(int16_t number, uint32_t* state_out, uint32_t handle_at = 0) {
        const uint32_t s = play(number, handle_at);
        *state_out = s;
        return step_until([&] { return state_of(s) == st::playing; });
    }
    Update last_update(uint32_t s, Id type) const {
        Update found{};
        for (const Update& u : pending(pv_of(s))) {
            if (u.type == static_cast<int16_t>(type)) {
                found = u;
            }
        }
        return found;
    }

    uint32_t bank_ = 0;
    int32_t now_ = 0, due_ = 0;
};

TEST_F(SoundPlayerTest, SoundNumberZeroStartsNothingAndLeavesTheHandle) {
    set_u32(handle, 0x1234);
    EXPECT_EQ(call<uint32_t>(sndp_play_with_priority, bank_, int16_t{0}, uint8_t{70}, handle), 0u);
    EXPECT_EQ(u32(handle), 0x1234u);
    EXPECT_EQ(u32(game::data::sound_allocated_head), 0u);
}

TEST_F(SoundPlayerTest, AOneShotSoundRunsItsEnvelopeThenFreesItsStateAndHandle) {
    uint32_t s = 0;
    const int32_t started = play_and_start(kOneShot, &s, handle);
    EXPECT_EQ(u32(handle), s);
    EXPECT_EQ(voices(), 1);
    EXPECT_EQ(recomp::read_u8(rdram(), s + st::priority), 64);
    EXPECT_EQ(recomp::read_u8(rdram(), s + st::flags), st::main_state | st::has_voice);
    EXPECT_EQ(u32(pv_of(s) + rec::physical_voice::owner), s + st::voice);
    EXPECT_EQ(recomp::read_u8(rdram(), pv_of(s) + rec::physical_voice::aux_bus_index), 1);
    // Start, silence, the attack ramp (10 ms: 208 samples), pan, pitch 1.0, fx 3 x 8.
    const auto queued = pending(pv_of(s));
    ASSERT_EQ(queued.size(), 6u);
    EXPECT_EQ(queued[0].type, static_cast<int16_t>(Id::FpStartVoice));
    EXPECT_EQ(queued[1], (Update{0, static_cast<int16_t>(Id::FpSetVolume), 0, 0}));
    EXPECT_EQ(queued[2], (Update{0, static_cast<int16_t>(Id::FpSetVolume), 32766, 208}));
    EXPECT_EQ(queued[3], (Update{0, static_cast<int16_t>(Id::FpSetPan), 64, 0}));
    EXPECT_EQ(std::bit_cast<float>(queued[4].data), 1.0f);
    EXPECT_EQ(queued[5], (Update{0, static_cast<int16_t>(Id::FpSetFxMix), 24, 0}));

    // The decay (to volume 64 of 127) after the attack, the release after the decay.
    step_until([&] { return last_update(s, Id::FpSetVolume).data != 32766; });
    EXPECT_EQ(now_ - started, 10000);
    EXPECT_EQ(last_update(s, Id::FpSetVolume).data, 16511);
    EXPECT_EQ(step_until([&] { return state_of(s) == st::releasing; }) - started, 30000);
    EXPECT_EQ(step_until([&] { return state_of(s) == st::free; }) - started, 35000);
    EXPECT_EQ(u32(handle), 0u);
    EXPECT_EQ(voices(), 0);
}

TEST_F(SoundPlayerTest, AtTheLimitASoundRetriesTwiceThenTakesTheOldestVoice) {
    call(sndp_set_active_sound_limit, 10);
    std::vector<uint32_t> playing(10);
    for (uint32_t& s : playing) {
        play_and_start(kLong, &s);
    }
    ASSERT_EQ(voices(), 10);
    const uint32_t late = play(kLong);
    const int32_t first_try = step_until([&] { return state_of(late) == st::retrying; });
    EXPECT_EQ(s32(late + st::retries), 1);
    step_until([&] { return s32(late + st::retries) == 0; });
    EXPECT_EQ(now_ - first_try, 33333);
    const int32_t steal = step_until([&] { return state_of(playing[0]) == st::ending; });
    EXPECT_EQ(steal - first_try, 2 * 33333);
    for (size_t i = 1; i < playing.size(); ++i) {
        EXPECT_EQ(state_of(playing[i]), st::playing) << i;
    }
    // The taken sound fades over 1 ms (22 samples, on 16) and ends; the new one starts
    // just after.
    EXPECT_EQ(last_update(playing[0], Id::FpSetVolume), (Update{0, static_cast<int16_t>(Id::FpSetVolume), 0, 16}));
    EXPECT_EQ(step_until([&] { return state_of(playing[0]) == st::free; }) - steal, 1000);
    EXPECT_EQ(step_until([&] { return state_of(late) == st::playing; }) - steal, 1001);
    EXPECT_EQ(voices(), 10);
}

TEST_F(SoundPlayerTest, WithEveryOtherSoundAboveItTheRequestEnds) {
    call(sndp_set_active_sound_limit, 1);
    uint32_t held = 0;
    play_and_start(kLong, &held);
    call(sndp_set_priority, held, uint8_t{100});
    const uint32_t late = play(kLong, handle);
    step_until([&] { return state_of(late) == st::free; });
    EXPECT_EQ(u32(handle), 0u);
    EXPECT_EQ(state_of(held), st::playing);
}

TEST_F(SoundPlayerTest, ALoopedSoundHoldsItsAttackUntilStoppedThenReleases) {
    uint32_t s = 0;
    play_and_start(kLooped, &s);
    EXPECT_EQ(recomp::read_u8(rdram(), s + st::priority), 65);
    EXPECT_NE(recomp::read_u8(rdram(), s + st::flags) & st::looped, 0);
    const size_t updates = pending(pv_of(s)).size();
    run_until(now_ + 1000000);
    EXPECT_EQ(state_of(s), st::playing);
    EXPECT_EQ(pending(pv_of(s)).size(), updates);

    call(sndp_stop, s);
    const int32_t stopped = step_until([&] { return state_of(s) == st::releasing; });
    EXPECT_EQ(last_update(s, Id::FpSetVolume).data, 0);
    EXPECT_EQ(step_until([&] { return state_of(s) == st::free; }) - stopped, 5000);
}

// Changes posted faster than the player takes them fill its event pool, and the pool drops
// what does not fit: here the tick's own re-post. The handler must still come back, and
// the player go on ticking and playing. (Group-volume changes, since one change of a
// value replaces the one still waiting before it.)
TEST_F(SoundPlayerTest, AFullEventPoolDropsChangesButNeverTheTick) {
    uint32_t s = 0;
    play_and_start(kLooped, &s);
    const uint32_t due_event = player + rec::sound_player::next_event;
    step_until([&] { return s16(due_event) == static_cast<int16_t>(Ev::SndEvTick); });
    for (int i = 0; i < 200; ++i) {
        call(sndp_set_param, s, static_cast<int16_t>(Ev::SndEvGroupVolume), 0u);
    }
    ASSERT_EQ(u32(player + rec::sound_player::events + rec::event_queue::free_list), 0u) << "the pool is not full";
    step();
    EXPECT_EQ(due_ - now_, s32(player + rec::sound_player::frame_time));
    run_until(now_ + 1000000);
    EXPECT_EQ(state_of(s), st::playing);
    uint32_t again = 0;
    EXPECT_GE(play_and_start(kOneShot, &again), 0);
    EXPECT_EQ(state_of(again), st::playing);
}

TEST_F(SoundPlayerTest, AStopWithNoReleaseTimeFreesAtOnce) {
    uint32_t s = 0;
    play_and_start(kNoRelease, &s, handle);
    call(sndp_stop, s);
    step();
    EXPECT_EQ(state_of(s), st::free);
    EXPECT_EQ(u32(handle), 0u);
    EXPECT_EQ(voices(), 0);
}

TEST_F(SoundPlayerTest, VolumeCombinesSampleEnvelopeCallerGroupAndGlobalVolumes) {
    uint32_t s = 0;
    play_and_start(kLong, &s);
    struct Case {
        int16_t caller;
        uint16_t group;
        uint32_t global;
        int32_t expected;
    };
    const Case cases[] = {
        {0x7FFF, 0x7FFF, 256, 32766},                               // y - 1
        {0x7FFF, 0, 256, 0},                                        // y - 1 clamped at 0
        {0x7FFF, 0x7FFF, 128, 16383}, {0x4000, 0x7FFF, 256, 16383}, // 127 * 127 * 16384 / 16129 = 16384
        {0x7FFF, 0x4000, 256, 16383}, {0, 0x7FFF, 256, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        call(sndp_set_global_volume, c.global);
        call(sndp_set_group_volume, uint8_t{0}, c.group);
        call(sndp_set_param, s, static_cast<int16_t>(Ev::SndEvVolume), static_cast<uint32_t>(c.caller));
        step();
        EXPECT_EQ(last_update(s, Id::FpSetVolume).data, c.expected);
    }
}

TEST_F(SoundPlayerTest, AChainStartsEveryMemberAndItsRetriggerPlaysItAgain) {
    const uint32_t main = play(kChainHead, handle);
    // Allocated newest first: the tail is the main state, the head member the oldest.
    const uint32_t retrigger = u32(main + st::next), head = u32(retrigger + st::next);
    ASSERT_NE(head, 0u);
    EXPECT_EQ(u32(head + st::next), 0u);
    EXPECT_EQ(u32(handle), main);
    EXPECT_EQ(u32(main + st::handle), handle);
    EXPECT_EQ(recomp::read_u8(rdram(), main + st::flags), st::main_state | st::retrigger);
    EXPECT_EQ(recomp::read_u8(rdram(), retrigger + st::flags), 0);
    EXPECT_EQ(call<uint32_t>(sndp_get_state_counts, 0x805A0010u, 0x805A0012u), 3u);
    EXPECT_EQ(recomp::read_u16(rdram(), 0x805A0010), 29);
    EXPECT_EQ(recomp::read_u16(rdram(), 0x805A0012), 3);

    const int32_t started = step_until([&] { return state_of(main) == st::playing && state_of(head) == st::playing; });
    EXPECT_EQ(state_of(retrigger), st::playing);
    // The retrigger, two units after the request, starts the chain again from its sound.
    call(sndp_set_param, main, static_cast<int16_t>(Ev::SndEvPan), 100u);
    step_until([&] { return u32(handle) != main; }, started + 3 * 33333 + 33000);
    const uint32_t again = u32(handle);
    ASSERT_NE(again, 0u);
    EXPECT_EQ(state_of(main), st::playing);
    step_until([&] { return state_of(again) == st::playing; });
    EXPECT_EQ(recomp::read_u8(rdram(), again + st::pan), 100);
    // Stopping the first request ends its retriggering; the new request plays on.
    call(sndp_stop, main);
    step_until([&] { return state_of(main) == st::releasing; });
    EXPECT_EQ(recomp::read_u8(rdram(), main + st::flags) & st::retrigger, 0);
    EXPECT_EQ(state_of(again), st::playing);
}

TEST_F(SoundPlayerTest, AnEventPassesDownItsChainAndStopsAtTheNextRequest) {
    // A pair: its first sound (older) and the main state; then a single sound.
    const uint32_t chain = play(kPair);
    const uint32_t member = u32(chain + st::next);
    uint32_t single = 0;
    play_and_start(kLong, &single);
    step_until([&] { return state_of(chain) == st::playing && state_of(member) == st::playing; });
    ASSERT_EQ(u32(single + st::next), chain);

    call(sndp_set_param, single, static_cast<int16_t>(Ev::SndEvFxMix), 5u);
    step();
    EXPECT_EQ(recomp::read_u8(rdram(), single + st::fx_mix), 5);
    EXPECT_EQ(recomp::read_u8(rdram(), chain + st::fx_mix), 0);

    call(sndp_set_param, chain, static_cast<int16_t>(Ev::SndEvFxMix), 6u);
    step();
    EXPECT_EQ(recomp::read_u8(rdram(), chain + st::fx_mix), 6);
    EXPECT_EQ(recomp::read_u8(rdram(), member + st::fx_mix), 6);

    call(sndp_stop, chain);
    step();
    EXPECT_EQ(state_of(chain), st::releasing);
    EXPECT_EQ(state_of(member), st::releasing);
    EXPECT_EQ(state_of(single), st::playing);
}

TEST_F(SoundPlayerTest, LimitsAndVolumesAreBounded) {
    for (const auto& [limit, stored] : {std::pair{40, 16}, {16, 16}, {5, 5}, {-1, -1}}) {
        SCOPED_TRACE(limit);
        call(sndp_set_active_sound_limit, limit);
        EXPECT_EQ(s32(player + sp::sound_limit), stored);
    }
    for (const auto& [volume, stored] : {std::pair{300u, 256}, {0xFFFFFFFFu, 256}, {256u, 256}, {17u, 17}}) {
        SCOPED_TRACE(volume);
        call(sndp_set_global_volume, volume);
        EXPECT_EQ(call<int32_t>(sndp_get_global_volume), stored);
    }
}

// The group table has room for groups 0 .. 7: later groups read full volume and are
// never written, so the heap block after the table stays as it was.
TEST_F(SoundPlayerTest, GroupsPastTheTableReadFullVolumeAndAreNotWritten) {
    const uint32_t table = u32(game::data::sound_group_volumes);
    const uint32_t after = table + 2 * sp::group_slots;
    set_u32(after, 0xA5A5A5A5); // the next heap block
    const uint32_t before = u32(after);
    call(sndp_set_group_volume, uint8_t{2}, uint16_t{0x1234});
    EXPECT_EQ(call<uint32_t>(sndp_get_group_volume, uint8_t{2}), 0x1234u);
    for (const uint8_t group : {uint8_t{8}, uint8_t{9}, uint8_t{63}}) {
        SCOPED_TRACE(int{group});
        call(sndp_set_group_volume, group, uint16_t{0});
        EXPECT_EQ(call<uint32_t>(sndp_get_group_volume, group), 0x7FFFu);
        EXPECT_EQ(u32(after), before);
    }
    uint32_t s = 0;
    play_and_start(kGroup9, &s);
    EXPECT_EQ(last_update(s, Id::FpSetVolume).data, 32766);
}

} // namespace
} // namespace sound_player_test
} // namespace synthesis_test
