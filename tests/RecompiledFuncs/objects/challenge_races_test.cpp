// The hub guide's challenge races: the request, the set-up on the third frame with the
// guide's racer beside the player, its abandonment without a course or a racer, the
// end with the reward bookkeeping, the reward balloons and the lookups.
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "../racers/racer_fixture.h"
#include "recompiled_funcs/race_progress.h"

namespace {

using namespace test_support;
namespace ob = game::records::object;
namespace rd = game::records::racer_data;
namespace lh = game::records::level_header;
namespace cp = game::records::checkpoint_node;
namespace st = game::records::settings;
using game::data::dav_challenge_active;
using game::data::dav_challenge_type;

// The tests that check the set-up itself write 1 here, so a single call of mode_init_dav_race runs
// it. The first test leaves the value to the request and needs three calls.
constexpr uint32_t countdown = game::data::start_dav_race;
constexpr uint32_t settings_at = 0x80778000;
constexpr uint32_t gate_at = 0x80779000;

// The constructor leaves a world in which one call of mode_init_dav_race can succeed: a player,
// two guides, a gate and an object for the faked spawn to hand back. Each test then changes only
// the value that its case depends on.
class ChallengeTest : public RacerTest {
protected:
    ChallengeTest() {
        game_test::faking_ai_calls = false;
        for (const char* name : {"get_settings", "set_dav_status", "safe_mark_write_save_file", "get_save_file_index",
                                 "transition_begin", "set_pause_lockout_timer", "hud_audio_init", "level_music_start",
                                 "set_current_text", "model_anim_offset"}) {
            always_faked.insert(name);
        }
        settings_ = settings_at;
        // This 6 comes back as the character_id of the guide's racer once the set-up has run.
        recomp::write_u8(rdram(), settings_at + 0x59, 6); // the player's character
        LevelHeaderBuilder h;
        // These are the values to give back. The set-up replaces them with race type 0, music 29
        // and channels 0xFFFF, and an abandoned challenge must end with 5, 12 and 0x00F0 again.
        h.race_type(5).u8(lh::music, 12).u16(lh::music_channels, 0x00F0);
        header(h);
        // Lap, next checkpoint, track offset and lap time start nonzero so that a reset to 0 can
        // be seen. The heading 0x1000 reappears as the bytes 0x10, 0x00 in the spawn entry.
        player_ = racer(0, RacerDataBuilder()
                               .u8(rd::vehicle, 1)
                               .u16(rd::heading, 0x1000)
                               .u8(rd::lap, 2)
                               .u8(rd::next_checkpoint, 4)
                               .u16(rd::track_offset_x, 30)
                               .u32(rd::lap_times, 99));
        // Objects added one after the other lie 0x400 bytes apart, so the second guide is
        // addressed as guide_ + 0x400 throughout the tests.
        guide_ = add_object(0, 0, 0, {}, 62);
        add_object(0, 0, 0, {}, 62); // a second guide: the set-up and the end take the last
        // The racer already stands where the set-up is expected to spawn it, at z = 165, which is
        // 35 to the side of the gate at z = 200. The gate faces +x, so the offset runs along z.
        guide_racer_ = add_object(100, 5, 165, InteractionRecord{}, 1);
        // The racer record is placed inside the object's own 0x400 bytes and behaviour_data points
        // to it, so racer_record can find it as it does the player's.
        RacerDataBuilder().write(rdram(), guide_racer_ + 0xC0);
        recomp::write_u32(rdram(), guide_racer_ + ob::behaviour_data, guide_racer_ + 0xC0);
        // The last gate of the course, facing +x.
        recomp::write_f32(rdram(), gate_at + cp::normal_x, 1.0f);
        recomp::write_f32(rdram(), gate_at + cp::x, 100.0f);
        recomp::write_f32(rdram(), gate_at + cp::x + 4, 5.0f);
        recomp::write_f32(rdram(), gate_at + cp::x + 8, 200.0f);
        fake_racer_calls({"func_800230D0", "spawn_object"});
        answer("func_800230D0", gate_at);
        // The 16 entry bytes are copied during the call, because the caller may reuse that memory
        // afterwards. spawn_result_ is also read at call time, so a test can make the spawn fail
        // by setting it to 0 later.
        log_.actions["spawn_object"] = [this](uint8_t* rdram, recomp_context* ctx) {
            const uint32_t entry = recomp::arg<uint32_t>(ctx, 0);
            entry_ = rdram_bytes(rdram, entry, 16);
            recomp::set_result(ctx, spawn_result_);
        };
        spawn_result_ = guide_racer_;
    }
    static std::vector<uint8_t> rdram_bytes(const uint8_t* rdram, uint32_t at, uint32_t n) {
        std::vector<uint8_t> out;
        for (uint32_t i = 0; i < n; ++i) {
            out.push_back(recomp::read_u8(rdram, at + i));
        }
        return out;
    }
    void answer(const std::string& name, uint32_t value) { log_.returns(name, value); }
    // The list argument is the address of a pointer, not of the array: the inner read fetches the
    // array's address, the outer one the 4-byte entry i.
    uint32_t list_entry(uint32_t list, uint32_t i) const { return u32(u32(list) + 4 * i); }
    // The objects queued for freeing.
    std::vector<uint32_t> freed() const {
        std::vector<uint32_t> out;
        for (int32_t i = 0; i < s32(game::data::pending_free_count); ++i) {
            out.push_back(u32(u32(game::data::pending_frees) + 4 * static_cast<uint32_t>(i)));
        }
        return out;
    }
    std::vector<uint32_t> menus() const { return first_arguments(log_.named("set_next_dav_challenge_menu")); }

    uint32_t player_ = 0, guide_ = 0, guide_racer_ = 0, spawn_result_ = 0;
    std::vector<uint8_t> entry_;
};

TEST_F(ChallengeTest, TheRequestResetsTheProgressAndTheSetUpRunsOnTheThirdCall) {
    // The flag starts at 1, so the 0 expected below can only come from the request.
    recomp::write_s32(rdram(), game::data::path_update_flag, 1);
    call(init_racer_for_challenge, 4);
    const uint32_t r = racer_record(player_);
    EXPECT_EQ(s8(r + rd::lap), 0);
    EXPECT_EQ(s8(r + rd::next_checkpoint), 0);
    EXPECT_EQ(s16(r + rd::track_offset_x), 0);
    EXPECT_EQ(s16(dav_challenge_type), 4);
    EXPECT_EQ(s32(game::data::path_update_flag), 0) << "the course is rebuilt";
    for (int32_t frame = 1; frame <= 3; ++frame) {
        SCOPED_TRACE(frame);
        call(mode_init_dav_race);
        // The log is not cleared between frames, so the count is cumulative: 0, 0, then 1.
        EXPECT_EQ(log_.named("spawn_object").size(), frame == 3 ? 1u : 0u);
    }
}

TEST_F(ChallengeTest, TheSetUpMakesTheGuideTheSecondRacerAcrossTheGate) {
    recomp::write_s8(rdram(), countdown, 1);
    call(mode_init_dav_race);
    // The coordinates are big-endian halfwords: 0, 100 is x = 100, 0, 5 is y = 5 and 0, 165 is z =
    // 165. The length byte 16 matches the number of bytes copied.
    const std::vector<uint8_t> expected = {218, 16, 0, 100, 0, 5, 0, 165, 0, 0, 0, 0, 0x10, 0x00, 0, 4};
    EXPECT_EQ(entry_, expected) << "type, length, x, y, z, two zeros, the player's heading, 4";
    // The player's vehicle is 1 and the value stored is 2, one more than the vehicle, which leaves
    // 0 free to mean that no challenge is active.
    EXPECT_EQ(u8(dav_challenge_active), 2u) << "the hovercraft's challenge";
    EXPECT_EQ(u8(header_at + lh::music), 29u);
    EXPECT_EQ(u16(header_at + lh::music_channels), 0xFFFFu);
    EXPECT_EQ(u8(header_at + lh::laps), 3u);
    EXPECT_EQ(s8(header_at + lh::race_type), 0);
    EXPECT_EQ(s32(game::data::race_countdown), 80);
    // The new racer must be entry 1 in all three orderings, behind the player at entry 0, and the
    // racer count must agree with them.
    for (const uint32_t list :
         {game::data::racers_by_slot, game::data::racers_by_position, game::data::racers_by_port}) {
        EXPECT_EQ(list_entry(list, 1), guide_racer_);
    }
    EXPECT_EQ(s32(game::data::racer_count), 2);
    const uint32_t r = racer_record(player_), g = racer_record(guide_racer_);
    EXPECT_EQ(u16(r + rd::camera_yaw), 0x7000u);
    EXPECT_EQ(s32(r + rd::lap_times), 0);
    EXPECT_EQ(s8(g + rd::vehicle), 10);
    EXPECT_EQ(s8(g + rd::racer_slot), 1);
    EXPECT_EQ(s8(g + rd::character_id), 6);
    EXPECT_EQ(f32(g + rd::squish), 1.0f);
    EXPECT_EQ(u8(g + rd::opacity), 255u);
    EXPECT_EQ(u8(u32(guide_racer_ + ob::interaction) + 0x12), 2u);
    EXPECT_EQ(u32(guide_racer_ + ob::spawn_entry), 0u);
    EXPECT_EQ(u32(g + rd::ai_target_node), guide_ + 0x400) << "the last hub guide";
    EXPECT_EQ(first_arguments(log_.named("transition_begin")), std::vector<uint32_t>{0x800DCC60});
}

TEST_F(ChallengeTest, WithoutGatesOrAGuideRacerTheChallengeIsAbandoned) {
    struct Case {
        const char* name;
        uint32_t gate, spawned;
    };
    // Each case breaks one step: the first has no gate although a spawn would work, the second has
    // a gate but gets 0 from the spawn. Both must end in the same state.
    for (const Case& c : {Case{"no gates", 0, guide_racer_}, Case{"failed spawn", gate_at, 0}}) {
        SCOPED_TRACE(c.name);
        answer("func_800230D0", c.gate);
        spawn_result_ = c.spawned;
        log_.calls.clear();
        // The countdown is armed again for each case, since the previous call has used it up.
        recomp::write_s8(rdram(), countdown, 1);
        call(mode_init_dav_race);
        EXPECT_EQ(u8(dav_challenge_active), 0u);
        EXPECT_EQ(s8(header_at + lh::race_type), 5);
        EXPECT_EQ(u8(header_at + lh::music), 12u) << "the music is given back";
        EXPECT_EQ(u16(header_at + lh::music_channels), 0x00F0u);
        EXPECT_EQ(s32(game::data::racer_count), 1);
        EXPECT_EQ(menus(), std::vector<uint32_t>{0});
        EXPECT_EQ(s32(guide_ + 0x400 + ob::related), 20);
        EXPECT_TRUE(freed().empty()) << "slot 1 never held the guide's racer";
    }
}

TEST_F(ChallengeTest, TheEndRewardsAFirstWinOncePerVehicle) {
    struct Case {
        const char* name;
        int16_t place;
        uint16_t wins_before, wins_after;
        uint32_t menu;
        size_t saves;
    };
    // The first win adds 0x0010 and keeps the unrelated bit 0x0001, giving 0x0011 and one save.
    // With the bit already set, or in second place, the mask stays as it was and nothing is saved.
    for (const Case& c : {Case{"first hovercraft win", 1, 0x0001, 0x0011, 7, 1},
                          Case{"won again", 1, 0x0010, 0x0010, 5, 0}, Case{"lost", 2, 0, 0, 4, 0}}) {
        SCOPED_TRACE(c.name);
        recomp::write_u16(rdram(), settings_at + st::challenges, c.wins_before);
        const uint32_t r = racer_record(player_);
        recomp::write_s16(rdram(), r + rd::finish_position, c.place);
        // The end clears the active challenge and lowers the racer count to 1, so the running race
        // is rebuilt for each case before the call.
        recomp::write_u32(rdram(), u32(game::data::racers_by_slot) + 4, guide_racer_);
        recomp::write_s8(rdram(), racer_record(guide_racer_) + rd::vehicle_real, 10);
        recomp::write_s32(rdram(), game::data::racer_count, 2);
        recomp::write_u8(rdram(), dav_challenge_active, 2);
        log_.calls.clear();
        call(mode_end_dav_race, 0);
        EXPECT_EQ(u16(settings_at + st::challenges), c.wins_after);
        EXPECT_EQ(menus(), std::vector<uint32_t>{c.menu});
        EXPECT_EQ(log_.named("safe_mark_write_save_file").size(), c.saves);
        EXPECT_EQ(s32(guide_ + 0x400 + ob::related), 31);
        EXPECT_EQ(first_arguments(log_.named("set_dav_status")), std::vector<uint32_t>{2});
        EXPECT_EQ(u8(dav_challenge_active), 0u);
        EXPECT_EQ(s32(game::data::racer_count), 1);
        EXPECT_EQ(s8(r + rd::lap), 0);
        // The loop does not empty the pending list itself, so a racer queued again by a later case
        // would show up here as a second entry.
        EXPECT_EQ(freed(), std::vector<uint32_t>{guide_racer_}) << "queued once";
    }
}

TEST_F(ChallengeTest, RewardBalloonsOfTheChallengesWonComeToTheGuide) {
    // The balloon's vehicle is stored plus one in its spawn entry, so 0 stands for no vehicle.
    // Opacity 255 and related 7 are seeded to make the reset to 0 visible.
    const auto balloon = [&](int8_t vehicle_plus_one) {
        const uint32_t b = add_object(0, 0, 0, {}, 77);
        recomp::write_u32(rdram(), b + ob::spawn_entry,
                          place(level_object_entry(0, 0, 0, 0, 12, {0, 0, static_cast<uint8_t>(vehicle_plus_one)})));
        recomp::write_u8(rdram(), b + ob::opacity, 255);
        recomp::write_s32(rdram(), b + ob::related, 7);
        return b;
    };
    const uint32_t hover = balloon(2), car = balloon(1), none = balloon(0);
    recomp::write_u16(rdram(), settings_at + st::challenges, 0x0010); // the hovercraft's win
    call(obj_dav_create_balloon, 9, 1.0f, 2.0f, 3.0f);
    // The balloon appears 10 above the requested height: 2.0 + 10 = 12.0.
    EXPECT_EQ(f32(hover + ob::y_position), 12.0f);
    EXPECT_EQ(s16(hover + ob::segment_index), 9);
    EXPECT_EQ(u8(hover + ob::opacity), 0u);
    EXPECT_EQ(s32(hover + ob::related), 0);
    // The car's win is not in the mask and the last balloon names no vehicle, so both must stay
    // where they were.
    for (const uint32_t kept : {car, none}) {
        EXPECT_EQ(f32(kept + ob::y_position), 0.0f);
        EXPECT_EQ(u8(kept + ob::opacity), 255u);
    }
}

TEST_F(ChallengeTest, TheLookupsFindTheGuideAndTheFurthestMarker) {
    // This lookup stops at the first guide, unlike the set-up and the end, which act on the last
    // one.
    EXPECT_EQ(call<uint32_t>(find_dav_object), guide_) << "the first guide";
    EXPECT_EQ(call<uint32_t>(find_furthest_telepoint, 0.0f, 0.0f), 0u) << "no markers";
    add_object(0, 50, 0, {}, 87); // at distance 0 across the ground: never chosen
    EXPECT_EQ(call<uint32_t>(find_furthest_telepoint, 0.0f, 0.0f), 0u);
    // Across the ground this marker is 50 away (30, 40). The next one, (-40, 30), is also 50 away
    // and does not replace it, so only a strictly greater distance wins.
    const uint32_t far = add_object(30, 0, 40, {}, 87);
    add_object(-40, 0, 30, {}, 87); // as far: the first stays
    add_object(10, 0, 10, {}, 87);
    EXPECT_EQ(call<uint32_t>(find_furthest_telepoint, 0.0f, 0.0f), far);
}

} // namespace
