// The boss races' shared scheme: voice clips, the early start around the physics, the
// set-up, fading, player contact, the hazard markers and a race without a player.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "boss_fixture.h"

namespace {

using namespace test_support;
using namespace game::data::racers;
namespace rd = game::records::racer_data;
namespace ob = game::records::object;
namespace ia = game::records::object_interaction;

// What differs between the bosses. The tests loop over these rows, so a rule checked there holds
// for all six.
struct Boss {
    const char* name;
    recomp_func_ptr update;
    int8_t vehicle;
    // Addresses of the boss's own state bytes: how far its finish has come, and whether its start
    // clip has been played.
    uint32_t finish_byte, start_byte;
    // How far ahead of the real start the boss sets off. Its physics sees the countdown less this
    // amount, but not below 0.
    int32_t lead;
    int32_t boost; // -1: the start writes none
};
const std::vector<Boss>& bosses() {
    static const std::vector<Boss> all = {
        {"stompa", update_stompa, 5, stompa_finish_state, stompa_start_voice_played, 15, 5},
        {"frosk", update_frosk, 6, frosk_finish_state, frosk_start_voice_played, 15, 3},
        {"cindral", update_cindral, 7, cindral_finish_state, cindral_start_voice_played, 60, 10},
        {"gurgler", update_gurgler, 11, gurgler_finish_state, gurgler_start_voice_played, 30, 5},
        {"gorvik", update_gorvik, 12, gorvik_finish_state, gorvik_start_voice_played, 30, 10},
        {"rocket", update_rocket, 13, rocket_finish_state, rocket_start_voice_played, 30, -1},
    };
    return all;
}

class BossCommonTest : public BossTest {};

// An offset of 0 plays the first clip itself, and any other plays the clip at the offset or the
// one after it. The draw happens in both cases, so the random sequence does not depend on the
// offset.
TEST_F(BossCommonTest, VoiceClipsDrawOnceWhateverTheOffset) {
    call(set_boss_voice_clip_offset, voices + 0x20);
    for (const int32_t offset : {0, 1, 3, 5}) {
        SCOPED_TRACE(offset);
        call(set_rng_seed, 0x2468ACEu);
        // Reads the first two draws from a known seed, then seeds again. If the sound call
        // consumes exactly one draw, the next range drawn after it must equal the second value.
        const int32_t draw = call<int32_t>(rand_range, 0, 1);
        const int32_t next = call<int32_t>(rand_range, 0, 1000);
        call(set_rng_seed, 0x2468ACEu);
        log_.calls.clear();
        call(play_random_boss_sound, offset);
        ASSERT_EQ(calls_of("sound_play").size(), 1u);
        // For offset 3 this is clip 203 or 204, depending on the draw. For offset 0 it is 200 and
        // the draw is ignored.
        EXPECT_EQ(calls_of("sound_play")[0].args[0], 200u + offset + (offset != 0 ? draw : 0));
        EXPECT_EQ(call<int32_t>(rand_range, 0, 1000), next) << "exactly one draw";
    }
    call(set_rng_seed, 0x2468ACEu);
    const int32_t draw = call<int32_t>(rand_range, 0, 1);
    call(set_rng_seed, 0x2468ACEu);
    call(racer_boss_sound_spatial, 1.0f, 2.0f, 3.0f, 5);
    const auto played = calls_of("audspat_play_sound_at_position");
    ASSERT_EQ(played.size(), 1u);
    // The position is logged as raw float bits: 0x3F800000 is 1.0, 0x40000000 is 2.0 and
    // 0x40400000 is 3.0.
    EXPECT_EQ(played[0].args, (std::vector<uint32_t>{205u + draw, 0x3F800000u, 0x40000000u, 0x40400000u, 4u, 0u}));
}

// The boss shortens the countdown and holds A for the length of its physics call, then puts the
// countdown back so that the other racers are not affected.
TEST_F(BossCommonTest, AComputerBossStartsEarlyAndOnlyItsPhysicsSeesIt) {
    struct Case {
        int32_t word;
        int32_t seen;
        bool clip, holds_a;
    };
    for (const Boss& b : bosses()) {
        const uint32_t object = add_boss(b.vehicle);
        const uint32_t r = racer_record(object);
        // The order matters. For a lead of 15 the words are 20, 14, 13 and 20: not yet started,
        // the first early frame, a second one that must not repeat the clip, and a return to
        // waiting that clears the start byte.
        for (const int32_t word : {b.lead + 5, b.lead - 1, b.lead - 2, b.lead + 5}) {
            SCOPED_TRACE(std::string(b.name) + " " + std::to_string(word));
            log_.calls.clear();
            seen_.clear();
            recomp::write_s8(rdram(), r + rd::boost_timer, 0);
            recomp::write_s32(rdram(), racer_countdown, word);
            recomp::write_u32(rdram(), racer_buttons_held, 0);
            const bool early = word - b.lead < 0;
            // Worked out before the update, because the update itself sets the start byte.
            const bool first = early && u8(b.start_byte) == 0;
            update(b.update, object);
            ASSERT_EQ(seen_.size(), 1u);
            // With a lead of 15, a countdown of 20 is seen as 5, while 14 and 13 are seen as 0.
            EXPECT_EQ(seen_[0].countdown, early ? 0 : word - b.lead);
            EXPECT_EQ((seen_[0].held & 0x8000) != 0, early);
            EXPECT_EQ(s32(racer_countdown), word) << "restored after the physics";
            EXPECT_EQ(u8(b.start_byte), early ? 1u : 0u);
            const auto sounds = calls_of("sound_play");
            EXPECT_EQ(!sounds.empty() && sounds[0].args[0] == u16(u32(boss_voice_table)), first);
            // The boost comes only with the first early frame. A table value of -1 means that the
            // timer stays at the 0 written above.
            EXPECT_EQ(s8(r + rd::boost_timer), first && b.boost >= 0 ? b.boost : 0);
        }
    }
}

// A countdown of exactly 100 is not shortened by the lead, so the physics sees 100 too, for a
// computer's boss and for a player's.
TEST_F(BossCommonTest, AFrozenCountdownIsLeftAloneAndClearsTheFinishByte) {
    for (const Boss& b : bosses()) {
        SCOPED_TRACE(b.name);
        for (const int16_t driver : {int16_t{-1}, int16_t{0}}) {
            const uint32_t object = add_boss(b.vehicle, driver);
            // A finish that was under way, to show which bosses reset it.
            recomp::write_u8(rdram(), b.finish_byte, 2);
            recomp::write_s32(rdram(), racer_countdown, 100);
            log_.calls.clear();
            seen_.clear();
            update(b.update, object);
            ASSERT_EQ(seen_.size(), 1u);
            EXPECT_EQ(seen_[0].countdown, 100);
            EXPECT_EQ(s32(racer_countdown), 100);
            EXPECT_TRUE(calls_of("sound_play").empty());
            // update_stompa is the exception: it leaves its finish byte at 2.
            EXPECT_EQ(u8(b.finish_byte), b.update == update_stompa ? 2u : 0u);
        }
    }
}

TEST_F(BossCommonTest, ThePhysicsRunsWithTheBossesVehicleByteAndCannotAnimateIt) {
    struct Case {
        recomp_func_ptr update;
        int8_t own;
        int32_t seen;
        const char* physics;
    };
    // Cindral is given the byte 8 here and its physics sees 7, so getting 8 back proves that the
    // old byte was saved and not replaced by a constant. The rocket's 13 is seen as 10.
    for (const Case& c : {Case{update_stompa, 5, 5, "func_8004F7F4"}, Case{update_cindral, 8, 7, "func_80049794"},
                          Case{update_gorvik, 12, 12, "func_80049794"}, Case{update_rocket, 13, 10, "func_80049794"}}) {
        SCOPED_TRACE(c.physics + std::to_string(c.own));
        const uint32_t object = add_boss(c.own);
        const uint32_t r = racer_record(object);
        // A marker value that must still be there after the physics has run.
        recomp::write_s16(rdram(), r + rd::head_angle, 321);
        recomp::write_u32(rdram(), racer_buttons_held, 0x0010);
        recomp::write_u32(rdram(), racer_buttons_pressed, 0x0010);
        recomp::write_f32(rdram(), r + rd::side_speed, 3.0f);
        seen_.clear();
        log_.calls.clear();
        update(c.update, object);
        ASSERT_EQ(calls_of(c.physics).size(), 1u);
        ASSERT_EQ(seen_.size(), 1u);
        EXPECT_EQ(seen_[0].vehicle, c.seen);
        const bool car = c.update == update_stompa;
        if (!car) {
            EXPECT_EQ(s8(r + rd::vehicle), c.own) << "the own vehicle byte is back";
        }
        EXPECT_EQ(s16(r + rd::head_angle), 321);
        EXPECT_NE(anim(object), 6) << "the physics' animation is undone";
        EXPECT_EQ(seen_[0].held & 0x10, car ? 0u : 0x10u) << "car bosses never see R";
        // The car physics case drops sideways speed altogether, while the plane cases keep the 3.0
        // set above.
        EXPECT_EQ(f32(r + rd::side_speed), car ? 0.0f : 3.0f);
    }
}

// A finished racer goes from 1 to 2 when its sequence starts, and this step is what keeps the next
// frame from starting it again.
TEST_F(BossCommonTest, TheFinishSequenceStartsOnceWhenTheRaceAllowsIt) {
    for (const Boss& b : bosses()) {
        // Two bosses start their sequence whatever func_80023568 answers; the others wait until it
        // is nonzero.
        const bool gated = b.update != update_stompa && b.update != update_gurgler;
        for (const uint32_t allowed : {0u, 1u}) {
            SCOPED_TRACE(std::string(b.name) + " " + std::to_string(allowed));
            const uint32_t object = add_boss(b.vehicle, 0);
            recomp::write_s8(rdram(), racer_record(object) + rd::finished, 1);
            returns("func_80023568", allowed);
            log_.calls.clear();
            update(b.update, object);
            // The second frame is the check for once only: the log must still hold a single
            // sequence.
            update(b.update, object);
            const bool runs = !gated || allowed != 0;
            const auto sequences = calls_of("func_80021400");
            ASSERT_EQ(sequences.size(), runs ? 1u : 0u);
            if (runs) {
                EXPECT_EQ(sequences[0].args[0], 130u);
            }
            EXPECT_EQ(s8(racer_record(object) + rd::finished), runs ? 2 : 1);
        }
    }
}

// One frame of each computer-driven boss in a running race that asks for hazards: the
// calls it makes to the other modules, in order.
TEST_F(BossCommonTest, OneFrameOfEachBossCallsInTheSchemesOrder) {
    struct Case {
        recomp_func_ptr update;
        int8_t vehicle;
        std::vector<std::string> calls;
    };
    // The order is part of the contract. The physics comes first in each list, and only the rocket
    // asks for its boost, after the countdown.
    const std::vector<Case> cases = {
        {update_stompa, 5, {"func_8004F7F4", "play_footstep_sounds", "obj_spawn_particle", "get_race_countdown"}},
        {update_frosk,
         6,
         {"func_8004F7F4", "find_next_checkpoint_node", "play_footstep_sounds", "obj_spawn_particle",
          "get_race_countdown"}},
        {update_cindral, 7, {"func_80049794", "func_80023568", "obj_spawn_particle", "get_race_countdown"}},
        {update_gurgler, 11, {"func_8004F7F4", "func_80023568", "obj_spawn_particle", "get_race_countdown"}},
        {update_gorvik, 12, {"func_80049794", "func_80023568", "obj_spawn_particle", "get_race_countdown"}},
        {update_rocket, 13, {"func_80049794", "update_vehicle_particles", "get_race_countdown", "racerfx_get_boost"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.vehicle);
        const uint32_t object = add_boss(c.vehicle);
        // Forward: stompa runs, frosk walks, the plane bosses rest; no hazard markers.
        set_speed(object, -3.0f);
        // These two are set to speed 0 so that they rest; the others keep the forward speed of -3.
        if (c.update == update_cindral || c.update == update_gorvik) {
            set_speed(object, 0.0f);
        }
        returns("func_80023568", 1);
        log_.calls.clear();
        update(c.update, object);
        // Voice clips and music are left out of the comparison, so the lists hold only the
        // remaining calls.
        EXPECT_EQ(log_.names([](const std::string& name) { return name != "sound_play" && name != "music_play"; }),
                  c.calls);
    }
}

TEST_F(BossCommonTest, SetUpGivesABossItsTouchAndNoEngineSound) {
    // Run once without an engine sound and once with one, since the sound may be freed only if it
    // exists.
    for (const uint32_t engine : {0u, 0x80400000u}) {
        SCOPED_TRACE(engine);
        const uint32_t object = racer(
            -1, RacerDataBuilder().u32(rd::engine_sound, engine).f32(rd::boss_anim_frame, 9.0f), 0.0f, 250.0f, 0.0f);
        // The interaction record is laid inside the object's own memory at 0x90, and its fields
        // are filled with wrong values so that each one set-up must write shows as a change.
        recomp::write_u32(rdram(), object + ob::interaction, object + 0x90);
        recomp::write_u16(rdram(), object + 0x90 + ia::flags, 0xFFFF);
        recomp::write_u8(rdram(), object + 0x90 + ia::kind, 3);
        recomp::write_u8(rdram(), object + 0x90 + ia::byte_12, 7);
        recomp::write_u8(rdram(), stompa_finish_state, 2);
        log_.calls.clear();
        call(racer_special_init, object, racer_record(object));
        EXPECT_EQ(u16(object + 0x90 + ia::flags), 5u);
        EXPECT_EQ(u8(object + 0x90 + ia::kind), 0u);
        EXPECT_EQ(u8(object + 0x90 + ia::radius), 30u);
        EXPECT_EQ(u8(object + 0x90 + ia::byte_12), 0u);
        EXPECT_EQ(accumulator(object), 0.0f);
        // The peak height starts at the boss's own y of 250, not at 0.
        EXPECT_EQ(f32(boss_player_peak_height), 250.0f);
        EXPECT_EQ(u8(stompa_finish_state), 0u);
        EXPECT_EQ(calls_of("racer_sound_free").size(), engine != 0 ? 1u : 0u);
    }
}

// The boss turns translucent when the player's sort key is more than the given 40 beyond its own
// and the countdown has ended.
TEST_F(BossCommonTest, ABossBetweenTheCameraAndThePlayerFadesOnceTheRaceRuns) {
    struct Case {
        int32_t countdown;
        float player, boss;
        uint32_t opacity;
    };
    const uint32_t player = player_;
    const uint32_t object = add_boss(5);
    // 141 - 100 is 41, above 40, so the opacity drops to 64. A difference of exactly 40 does not
    // count, nor does 400 during the countdown, nor a player nearer than the boss.
    for (const Case& c : {Case{0, 141.0f, 100.0f, 64}, Case{0, 140.0f, 100.0f, 255}, Case{5, 500.0f, 100.0f, 255},
                          Case{0, 50.0f, 100.0f, 255}}) {
        SCOPED_TRACE(c.player);
        returns("get_race_countdown", static_cast<uint32_t>(c.countdown));
        recomp::write_f32(rdram(), player + ob::sort_key, c.player);
        recomp::write_f32(rdram(), object + ob::sort_key, c.boss);
        // Neither 64 nor 255, so the function must have written the opacity in every case,
        // including those without fading.
        recomp::write_u8(rdram(), racer_record(object) + rd::opacity, 7);
        call(fade_when_near_camera, object, racer_record(object), 40);
        EXPECT_EQ(u8(racer_record(object) + rd::opacity), c.opacity);
    }
}

TEST_F(BossCommonTest, APlayerTouchingTheBossInItsAnimationOneIsKnocked) {
    const uint32_t player = player_;
    for (const Boss& b : bosses()) {
        for (const int8_t shown : {int8_t{0}, int8_t{1}}) {
            for (const uint16_t flags : {uint16_t{0}, uint16_t{ia::flag_touched}}) {
                SCOPED_TRACE(std::string(b.name) + " " + std::to_string(shown) + " " + std::to_string(flags));
                const uint32_t object = add_boss(b.vehicle, 0, {40, 40, 40, 40, 40, 40});
                // The boss is the player's nearest object in every pass, so the touch flag alone
                // separates contact from mere closeness.
                recomp::write_u32(rdram(), u32(player + ob::interaction) + ia::nearest, object);
                recomp::write_u16(rdram(), u32(player + ob::interaction) + ia::flags, flags);
                recomp::write_s8(rdram(), racer_record(player) + rd::pending_hit, 0);
                set_anim(object, shown);
                set_accumulator(object, 300.0f);
                // Speeds that keep each boss in the animation it shows.
                set_speed(object, shown == 1 ? -3.0f : 0.0f);
                update(b.update, object);
                // Uses the animation found after the update, since the boss may have changed it
                // during the frame.
                const bool knocked = anim(object) == 1 && flags != 0;
                EXPECT_EQ(s8(racer_record(player) + rd::pending_hit), knocked ? 4 : 0);
            }
        }
    }
}

// The bosses look up the player in slot 0. With an empty list they must still run their physics
// and skip everything that compares them with the player.
TEST_F(BossCommonTest, WithoutAPlayerInSlotZeroEveryBossStillRuns) {
    for (const Boss& b : bosses()) {
        SCOPED_TRACE(b.name);
        recomp::write_s32(rdram(), game::data::racer_count, 0);
        const uint32_t object = add_boss(b.vehicle);
        // Written again after the boss is created, so that the creation cannot leave it counted as
        // a racer.
        recomp::write_s32(rdram(), game::data::racer_count, 0); // the boss is listed nowhere
        // A finished boss and an extreme peak height would invite a result or a transition, so
        // their absence is down to the missing player.
        recomp::write_s8(rdram(), racer_record(object) + rd::finished, 1);
        recomp::write_f32(rdram(), boss_player_peak_height, 10000.0f);
        log_.calls.clear();
        seen_.clear();
        update(b.update, object);
        EXPECT_EQ(seen_.size(), 1u);
        EXPECT_EQ(u8(b.finish_byte), 0u) << "no result without a player";
        EXPECT_TRUE(calls_of("level_transition_begin").empty());
        EXPECT_TRUE(calls_of("music_play").empty());
        EXPECT_EQ(u8(racer_record(object) + rd::opacity), 255u);
    }
}

// A boss at the origin and one hazard object that the faked spawn hands out, so a test can inspect
// what was written to it.
class BossHazardTest : public BossTest {
protected:
    uint32_t boss_ = 0;
    uint32_t hazard_ = 0;

    BossHazardTest() {
        boss_ = add_boss(7);
        hazard_ = add_object(0.0f, 0.0f, 0.0f);
        // Three different velocities, so a component copied into the wrong place would be noticed.
        recomp::write_f32(rdram(), boss_ + ob::x_velocity, 1.0f);
        recomp::write_f32(rdram(), boss_ + ob::y_velocity, 2.0f);
        recomp::write_f32(rdram(), boss_ + ob::z_velocity, 3.0f);
        log_.actions["spawn_object"] = [this](uint8_t*, recomp_context* ctx) { recomp::set_result(ctx, hazard_); };
    }
    // The 10.0f scales the boss's rear vector into the distance behind it, 0x10A is the object
    // type and 165 the sound.
    void drop() { call(spawn_boss_hazard, boss_, racer_record(boss_), 10.0f, uint32_t{0x10A}, uint32_t{165}); }
};

// A marker fires while the boss is inside its radius, once per pass, and only on its own lap if it
// names one.
TEST_F(BossHazardTest, AMarkerDropsOneHazardPerPassOnItsLap) {
    struct Case {
        int8_t marker_lap;
        int8_t lap;
        bool fires;
    };
    // Marker laps count from 1 and the racer's from 0, so marker lap 2 fires on lap 1. Marker lap
    // 0 fires on lap 0 as well as on lap 3.
    for (const Case& c : {Case{2, 1, true}, Case{2, 0, false}, Case{2, 2, false}, Case{0, 0, true}, Case{0, 3, true}}) {
        SCOPED_TRACE(std::to_string(c.marker_lap) + " on " + std::to_string(c.lap));
        const uint32_t m = marker(0.0f, c.marker_lap, 10);
        recomp::write_s8(rdram(), racer_record(boss_) + rd::lap, c.lap);
        log_.calls.clear();
        drop();
        drop(); // still inside: no second hazard
        const auto spawned = calls_of("spawn_object");
        ASSERT_EQ(spawned.size(), c.fires ? 1u : 0u);
        // All markers stay at the same spot, so one left active could fire in the following case.
        recomp::write_s16(rdram(), m + ob::behaviour_id, 0); // retire it for the next case
        if (!c.fires) {
            continue;
        }
        EXPECT_EQ(u32(m + ob::related), 1u);
        // The type takes nine bits: 0x10A leaves 0x0A in the first byte, and its ninth bit becomes
        // the top bit of the second, next to the size.
        EXPECT_EQ(u8(spawned[0].args[0]), 0x0Au);
        EXPECT_EQ(u8(spawned[0].args[0] + 1), 0x88u) << "bit 8 of the type, 8 bytes";
        // The entry pointer is cleared, so the hazard does not refer back to the spawn data after
        // the call.
        EXPECT_EQ(u32(hazard_ + ob::spawn_entry), 0u);
        EXPECT_EQ(f32(hazard_ + ob::z_velocity), 3.0f);
        // The hazard keeps its marker in the same field that the marker uses as its fired flag.
        EXPECT_EQ(u32(hazard_ + ob::related), m);
        EXPECT_EQ(s32(hazard_ + ob::behaviour_word), 120);
        const auto sounds = calls_of("audspat_play_sound_at_position");
        ASSERT_EQ(sounds.size(), 1u);
        EXPECT_EQ(sounds[0].args[0], 165u);
        EXPECT_EQ(sounds[0].args[4], 4u);
    }
}

TEST_F(BossHazardTest, TheHazardStartsBehindTheBossTruncatedTowardZero) {
    marker(0.0f, 0, 10);
    recomp::write_f32(rdram(), boss_ + ob::x_position, 5.5f);
    recomp::write_f32(rdram(), racer_record(boss_) + rd::rear_x, 0.06f);  // 5.5 - 0.6 = 4.9
    recomp::write_f32(rdram(), racer_record(boss_) + rd::rear_z, -0.07f); // 0 + 0.7
    recomp::write_f32(rdram(), racer_record(boss_) + rd::rear_y, 0.2f);   // -2
    drop();
    const auto spawned = calls_of("spawn_object");
    ASSERT_EQ(spawned.size(), 1u);
    // 4.9 becomes 4, where rounding would give 5, and 0.7 becomes 0 for the same reason. The entry
    // holds x, y and z as 16-bit values from byte 2 on.
    EXPECT_EQ(s16(spawned[0].args[0] + 2), 4);
    EXPECT_EQ(s16(spawned[0].args[0] + 4), -2);
    EXPECT_EQ(s16(spawned[0].args[0] + 6), 0);
}

// The log is not cleared here, so the spawn counts of 1 and then 2 are totals over the whole test.
TEST_F(BossHazardTest, LeavingTheRadiusRearmsAMarkerAndRadiusZeroNeverFires) {
    const uint32_t near = marker(0.0f, 0, 10); // radius 40
    const uint32_t none = marker(0.0f, 0, 0);
    // Starts as already fired. With radius 0 the boss always counts as outside, so the flag is
    // cleared and no hazard is dropped.
    recomp::write_u32(rdram(), none + ob::related, 1);
    returns("spawn_object", 0); // a failed spawn
    drop();
    EXPECT_EQ(u32(near + ob::related), 1u) << "armed-off after a failed spawn";
    EXPECT_EQ(u32(none + ob::related), 0u) << "re-armed every frame";
    // The failed spawn still used up the pass, so staying inside must not try again.
    drop();
    EXPECT_EQ(calls_of("spawn_object").size(), 1u);
    // The test is strict: a distance of 40 is already outside and re-arms the marker, and 39 is
    // inside and fires it a second time.
    recomp::write_f32(rdram(), boss_ + ob::x_position, 40.0f); // at the radius: outside
    drop();
    EXPECT_EQ(u32(near + ob::related), 0u);
    recomp::write_f32(rdram(), boss_ + ob::x_position, 39.0f);
    drop();
    EXPECT_EQ(calls_of("spawn_object").size(), 2u);
}

} // namespace
