// The six bosses' own steps: their animation machines, hit reactions, sounds,
// hazards, stompa's fall-off end and the rocket's flame.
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
namespace cp = game::records::checkpoint_node;

// Six entries give each animation index from 0 to 5 a length. At 623 frames the short steps the
// tests take from accumulators of 100 or less stay clear of the end, so a test that wants a wrap
// passes its own short key list.
constexpr std::initializer_list<int32_t> long_anims = {40, 40, 40, 40, 40, 40}; // Lf 623

class BossDriversTest : public BossTest {
protected:
    // A boss at rest on animation `a` with accumulator `acc` and speed `v`.
    uint32_t boss_at(int8_t vehicle, int8_t a, float acc, float v, std::vector<int32_t> keys = long_anims,
                     int16_t driver = -1) {
        // The key counts go into the model's animation table here, before an index is set.
        // `driver` −1 is the computer; the tests that pass 0 want the same boss driven by a
        // player.
        const uint32_t object = add_boss(vehicle, driver, keys);
        set_anim(object, a);
        set_accumulator(object, acc);
        set_speed(object, v);
        // The physics recorder leaves −77 in the countdown word, so a boss set up after an earlier
        // update would inherit that. A test that needs another countdown must write it after this
        // call.
        recomp::write_s32(rdram(), racer_countdown, 0);
        return object;
    }
    // Raises the flag that a boss's update reads. What happens to it depends on the boss: stompa
    // and cindral clear it even when they ignore the hit, while frosk leaves it set until it can
    // answer.
    void hit(uint32_t object) { recomp::write_s8(rdram(), racer_record(object) + rd::pending_hit, 1); }
    // The byte in which a boss keeps the animation to return to after a hit. For the plane bosses
    // it also tells which state a transition started from, and so which way it plays.
    uint32_t memory(uint32_t object) const { return u8(racer_record(object) + rd::boss_ai_byte); }
    void set_memory(uint32_t object, uint8_t m) {
        recomp::write_u8(rdram(), racer_record(object) + rd::boss_ai_byte, m);
    }
    // Counts the `sound_play` calls whose first argument is 17 and skips other sounds. The log
    // runs on across updates, so clear it first to count a single update.
    size_t hit_sounds() const {
        size_t n = 0;
        for (const auto& c : calls_of("sound_play")) {
            n += c.args[0] == 17 ? 1 : 0;
        }
        return n;
    }
};

// All cases start at 10.0 with r = 2. Running at −3.0 gives 10 + 3 = 13, trotting at −1.5 gives 10
// + 6 = 16, trotting at 1.5 gives 10 − 6 = 4, and idling gives 10 + 2 = 12. A rate of 2 shows a
// step that forgets to scale by r.
TEST_F(BossDriversTest, StompaPicksItsGaitBySpeed) {
    struct Case {
        float v;
        int32_t a;
        float acc;
    };
    // r = 2: run −0.5·(r·v), trot −2·(r·v), idle + r; the idle band (−1, 1) holds its bounds.
    for (const Case& c : {Case{-3.0f, 1, 13.0f}, Case{-1.5f, 2, 16.0f}, Case{1.5f, 2, 4.0f}, Case{-1.0f, 0, 12.0f},
                          Case{1.0f, 0, 12.0f}, Case{0.0f, 0, 12.0f}}) {
        SCOPED_TRACE(c.v);
        const uint32_t object = boss_at(5, 0, 10.0f, c.v);
        log_.calls.clear();
        update(update_stompa, object, 2);
        // The physics recorder sets the animation index to 6 and the frame to 999 during the
        // update, so these checks also require the boss to write its own values afterwards.
        EXPECT_EQ(anim(object), c.a);
        EXPECT_FLOAT_EQ(accumulator(object), c.acc);
        EXPECT_EQ(s16(object + ob::animation_frame), static_cast<int32_t>(c.acc));
        EXPECT_EQ(calls_of("play_footstep_sounds").size(), c.a == 1 ? 1u : 0u) << "footsteps only while running";
        EXPECT_EQ(u32(object + ob::particle_flags), c.a == 1 ? 3u : 0u);
    }
}

TEST_F(BossDriversTest, AHitStompaJumpsPlaysItsHitAndReturnsOnTheWrap) {
    // Animation 3 gets two key frames, 2·16 − 17 = 15, so that the wrap at the end of the hit can
    // be reached; the others keep their long length.
    const uint32_t object = boss_at(5, 1, 100.0f, -3.0f, {40, 40, 40, 2}); // animation 3: Lf 15
    recomp::write_f32(rdram(), object + ob::y_velocity, 1.0f);
    hit(object);
    update(update_stompa, object);
    EXPECT_EQ(memory(object), 1u);
    EXPECT_EQ(anim(object), 3);
    EXPECT_FLOAT_EQ(accumulator(object), 2.0f) << "from 0.0 by 2r";
    EXPECT_FLOAT_EQ(f32(object + ob::y_velocity), 8.5f);
    // The hit halves the forward speed, −3.0 to −1.5.
    EXPECT_FLOAT_EQ(f32(racer_record(object) + rd::forward_speed), -1.5f);
    EXPECT_EQ(hit_sounds(), 1u);
    EXPECT_EQ(calls_of("set_camera_shake").size(), 1u);
    EXPECT_EQ(s8(racer_record(object) + rd::pending_hit), 0);

    hit(object); // during the hit animation: not answered, but cleared
    log_.calls.clear();
    update(update_stompa, object);
    EXPECT_EQ(hit_sounds(), 0u);
    EXPECT_EQ(s8(racer_record(object) + rd::pending_hit), 0);

    // A step of 2 gives 16.5, which passes the length of 15 and leaves 1.5. The excess carries
    // over into the animation that follows.
    set_accumulator(object, 14.5f);
    // The marker may still be set from before, so it is cleared to tie the check below to this one
    // update.
    clear_wrap(object);
    update(update_stompa, object);
    EXPECT_TRUE(wrap_marked(object));
    // The remembered animation 1 comes back. The gait cases give 2 for the halved speed of −1.5,
    // so the return does not go by speed.
    EXPECT_EQ(anim(object), 1);
    EXPECT_FLOAT_EQ(accumulator(object), 1.5f);
}

// Four key frames give Lf = 47. Below 0 the length is added, −3 + 2 + 47 = 46; past the end it is
// taken off, 46 + 2 − 47 = 1. One key frame gives 16 − 17 = −1, and adding that to a negative
// accumulator would never bring it up to 0, so such a length must skip the wrap and leave −48.
TEST_F(BossDriversTest, WrapLoopsNeedALengthToWrapBy) {
    struct Case {
        const char* name;
        int8_t vehicle;
        int8_t a;
        std::vector<int32_t> keys;
        float acc, after;
        bool marked;
    };
    // r = 1: gurgler and the rocket add 2; an accumulator landing on 0 wraps only for
    // the plane bosses.
    for (const Case& c :
         {Case{"ground at 0", 11, 1, {4, 4, 4}, -2.0f, 0.0f, false},
          Case{"ground below 0", 11, 1, {4, 4, 4}, -3.0f, 46.0f, true},
          Case{"ground past Lf", 11, 1, {4, 4, 4}, 46.0f, 1.0f, true},
          Case{"plane at 0", 13, 0, {4, 4}, -2.0f, 47.0f, true}, Case{"plane at Lf", 13, 0, {4, 4}, 45.0f, 47.0f, true},
          Case{"one key frame", 11, 1, {1, 1, 1}, -50.0f, -48.0f, false},
          Case{"no such animation", 13, 0, {}, -50.0f, -48.0f, false}}) {
        SCOPED_TRACE(c.name);
        const uint32_t object = boss_at(c.vehicle, c.a, c.acc, 0.0f, c.keys);
        clear_wrap(object);
        update(c.vehicle == 11 ? update_gurgler : update_rocket, object);
        EXPECT_FLOAT_EQ(accumulator(object), c.after);
        EXPECT_EQ(wrap_marked(object), c.marked);
    }
}

// The drop is measured from the highest point the player has reached, here 500. At 101 the drop is
// 399 and the race goes on; at 99 it is 401 and the race ends. At 600 the peak moves up with the
// player, so there is no drop.
TEST_F(BossDriversTest, StompasRaceEndsWhenThePlayerFallsFromItsPeak) {
    struct Case {
        float y;
        uint32_t fading, two_player;
        bool ends, swaps;
    };
    // A fade already running does not hold back the transition call, but it does hold back the
    // swap of the lead player, which also needs the two-player adventure.
    for (const Case& c :
         {Case{101.0f, 0, 1, false, false}, Case{99.0f, 0, 0, true, false}, Case{99.0f, 0, 1, true, true},
          Case{99.0f, 1, 1, true, false}, Case{600.0f, 0, 0, false, false}}) {
        SCOPED_TRACE(c.y);
        const uint32_t object = boss_at(5, 0, 0.0f, 0.0f);
        recomp::write_f32(rdram(), boss_player_peak_height, 500.0f);
        recomp::write_f32(rdram(), player_ + ob::y_position, c.y);
        returns("check_fadeout_transition", c.fading);
        returns("is_in_two_player_adventure", c.two_player);
        // The second frame shows that the ending is not latched: while the player stays below the
        // limit, both calls are made again.
        for (int frame = 0; frame < 2; ++frame) {
            log_.calls.clear();
            update(update_stompa, object);
            EXPECT_EQ(calls_of("level_transition_begin").size(), c.ends ? 1u : 0u) << "every frame";
            if (c.ends) {
                EXPECT_EQ(calls_of("level_transition_begin")[0].args[0], 1u);
            }
            EXPECT_EQ(calls_of("swap_lead_player").size(), c.swaps ? 1u : 0u);
        }
        EXPECT_EQ(f32(boss_player_peak_height), c.y > 500.0f ? c.y : 500.0f) << "the peak never drops";
    }
}

TEST_F(BossDriversTest, FroskStrikesItsPoseOnMarkedStretches) {
    // `lane_action` holds one byte per route, so the offset of 2 marks route 2 and leaves route 0
    // unmarked.
    recomp::write_s8(rdram(), checkpoint_at + cp::lane_action + 2, 1); // route 2 is marked
    struct Case {
        int8_t steer;
        float first, second;
    };
    // The pose starts at 40 and each update covers a quarter of the way to a target set by the
    // steering. For 25 the target is 0: 40, 30, 22.5. For −20 it is 73: 40 + 33/4 = 48.25, then
    // 48.25 + 24.75/4 = 54.4375. For 0 it is 40 itself, so nothing moves.
    for (const Case& c : {Case{25, 30.0f, 22.5f}, Case{-20, 48.25f, 54.4375f}, Case{0, 40.0f, 40.0f}}) {
        SCOPED_TRACE(c.steer);
        // The accumulator starts at 5.0, away from 40, so that the first result shows the pose
        // setting its own start value.
        const uint32_t object = boss_at(6, 0, 5.0f, -3.0f);
        recomp::write_s8(rdram(), racer_record(object) + rd::ai_route_byte, 2);
        recomp::write_s8(rdram(), racer_record(object) + rd::steer, c.steer);
        recomp::write_s16(rdram(), racer_record(object) + rd::head_target, 500);
        update(update_frosk, object);
        EXPECT_EQ(anim(object), 3);
        EXPECT_EQ(memory(object), 3u);
        EXPECT_FLOAT_EQ(accumulator(object), c.first) << "from 40 a quarter of the way";
        EXPECT_EQ(s16(racer_record(object) + rd::head_target), 0);
        update(update_frosk, object);
        EXPECT_FLOAT_EQ(accumulator(object), c.second) << "no jump back to 40";
    }
    // Off the marked route it walks.
    const uint32_t walker = boss_at(6, 0, 5.0f, -3.0f);
    update(update_frosk, walker);
    EXPECT_EQ(anim(walker), 0);
    EXPECT_EQ(calls_of("find_next_checkpoint_node").back().args, (std::vector<uint32_t>{0, 0}));
}

// Unlike stompa, frosk keeps a hit that lands during its hit animation. It goes back to the
// remembered animation first and answers the waiting hit on the update after that.
TEST_F(BossDriversTest, FroskAnswersASecondHitAfterItsHitAnimation) {
    const uint32_t object = boss_at(6, 2, 10.0f, 0.0f, {40, 40, 40, 40, 2}); // animation 4: Lf 15
    hit(object);
    update(update_frosk, object);
    EXPECT_EQ(anim(object), 4);
    EXPECT_EQ(memory(object), 2u);
    EXPECT_EQ(hit_sounds(), 1u);
    hit(object);
    log_.calls.clear();
    update(update_frosk, object);
    EXPECT_EQ(hit_sounds(), 0u);
    EXPECT_EQ(s8(racer_record(object) + rd::pending_hit), 1) << "kept for later";
    // 15.0 is already the full length of animation 4, so the next step forward wraps it.
    set_accumulator(object, 15.0f);
    clear_wrap(object);
    update(update_frosk, object);
    EXPECT_EQ(anim(object), 2) << "back when animation 4 wraps";
    clear_wrap(object);
    update(update_frosk, object);
    // The log was last cleared before the second update, so this one sound is the total of three
    // updates: the one that ignored the hit, the one that wrapped and the one that answered.
    EXPECT_EQ(hit_sounds(), 1u);
    EXPECT_EQ(anim(object), 4);
    EXPECT_EQ(s8(racer_record(object) + rd::pending_hit), 0);
}

// The race number chooses the hazard, 298 for race 6 and 272 for race 2. Race 0 drops nothing, and
// neither does a boss driven by player 0, even in race 6.
TEST_F(BossDriversTest, GurglerDropsTheHazardsOfItsRace) {
    struct Case {
        uint32_t race;
        int16_t driver;
        std::vector<uint32_t> types;
    };
    // Each recorded spawn returns this same object, which gives the boss real memory to fill in
    // after the call.
    const uint32_t hazard = add_object(0.0f, 0.0f, 0.0f);
    returns("spawn_object", hazard);
    for (const Case& c : {Case{6, -1, {298}}, Case{2, -1, {272}}, Case{0, -1, {}}, Case{6, 0, {}}}) {
        SCOPED_TRACE(std::to_string(c.race) + " " + std::to_string(c.driver));
        const uint32_t object = boss_at(11, 1, 0.0f, -3.0f, long_anims, c.driver);
        const uint32_t m = marker(0.0f, 0, 10);
        returns("func_80023568", c.race);
        recomp::write_u32(rdram(), object + ob::particle_flags, 7);
        log_.calls.clear();
        update(update_gurgler, object);
        // Both types are above 255 and need the ninth bit, which `spawned_types` takes from the
        // top bit of the entry's second byte: 298 = 256 + 42.
        EXPECT_EQ(spawned_types(), c.types);
        EXPECT_EQ(calls_of("audspat_play_sound_at_position").size(), c.types.size());
        if (!c.types.empty()) {
            EXPECT_EQ(calls_of("audspat_play_sound_at_position")[0].args[0], 581u);
        }
        EXPECT_EQ(u32(object + ob::particle_flags), 0u);
        // Takes the marker out of use by clearing its behaviour, so that it cannot trigger a drop
        // in the next case as well.
        recomp::write_s16(rdram(), m + ob::behaviour_id, 0);
    }
}

// Gurgler has no separate hit animation: it stays on 1 but starts it again, so the accumulator is
// 0 + 2 and not 10 + 2. The speed is halved, −4.0 to −2.0.
TEST_F(BossDriversTest, AHitGurglerKeepsSwimming) {
    const uint32_t object = boss_at(11, 1, 10.0f, -4.0f);
    hit(object);
    update(update_gurgler, object);
    EXPECT_EQ(hit_sounds(), 1u);
    EXPECT_EQ(anim(object), 1);
    EXPECT_EQ(memory(object), 1u);
    EXPECT_FLOAT_EQ(accumulator(object), 2.0f);
    EXPECT_FLOAT_EQ(f32(racer_record(object) + rd::forward_speed), -2.0f);
}

TEST_F(BossDriversTest, PlaneStepsAreAtLeastTwo) {
    struct Case {
        float v;
        float acc;
    };
    // The transition with memory 0 runs backwards by the step: A − s.
    for (const Case& c : {Case{-0.01f, 102.0f}, Case{0.01f, 98.0f}, Case{-50.0f, 105.0f}, Case{0.0f, 102.0f}}) {
        SCOPED_TRACE(c.v);
        // The step is a tenth of the speed, raised to a size of 2 and keeping its sign. −50 gives
        // −5, so 100 + 5 = 105; −0.01 gives −2 and 102; 0.01 gives +2 and 98. A speed of 0 counts
        // as backwards and also gives 102.
        const uint32_t object = boss_at(7, 1, 100.0f, c.v);
        update(update_cindral, object);
        EXPECT_EQ(anim(object), 1);
        EXPECT_FLOAT_EQ(accumulator(object), c.acc);
    }
}

// The transitions of the plane bosses' machine, with cindral's switch conditions
// (travelling: on no ground and below −6.5; second mode: on ground and above −6.0) and
// rest band (−0.5, 0.5). All animations have 4 key frames: Lf 47; r = 1.
TEST_F(BossDriversTest, ThePlaneMachinesTransitions) {
    // States 1 and 3 are transitions, and `m` names the state each one left. From 1, memory 0
    // leads to 2 and memory 2 leads to 0; from 3, memory 2 leads to 4 and memory 4 leads to 2.
    struct Case {
        const char* name;
        int8_t from;
        uint8_t m;
        float acc, v;
        int8_t grounded;
        bool hit;
        int32_t to;
        float after;
    };
    // At −3.0 the step has its least size, 2. Going up, 46 + 2 − 47 = 1; going down, 1 − 2 + 47 =
    // 46. A transition entered from its far end starts at 47 and is played backwards, as in the
    // landing and when travelling ends in the band. A finished hit starts the next animation at 0
    // without the excess.
    for (const Case& c : {
             Case{"rest leaves the band", 0, 0, 10.0f, -3.0f, 1, false, 1, 0.0f},
             Case{"transition forwards ends", 1, 0, 46.0f, -3.0f, 1, false, 2, 1.0f},
             Case{"transition backwards ends", 1, 2, 1.0f, -3.0f, 1, false, 0, 46.0f},
             Case{"take-off", 2, 2, 10.0f, -7.0f, 0, false, 3, 0.0f},
             Case{"travelling ends in the band", 2, 2, 46.0f, 0.0f, 1, false, 1, 47.0f},
             Case{"travelling goes on", 2, 2, 46.0f, -3.0f, 1, false, 2, 1.0f},
             Case{"switch back", 3, 4, 1.0f, -3.0f, 1, false, 2, 46.0f},
             Case{"switch on", 3, 2, 46.0f, -3.0f, 1, false, 4, 1.0f},
             Case{"second mode ends in the band", 4, 4, 46.0f, 0.0f, 1, false, 0, 1.0f},
             Case{"landing", 4, 4, 46.0f, -3.0f, 1, false, 3, 47.0f},
             Case{"second mode goes on", 4, 4, 46.0f, -3.0f, 0, false, 4, 1.0f},
             Case{"hit ends", 5, 2, 46.0f, -3.0f, 1, false, 2, 0.0f},
             Case{"hit", 2, 2, 10.0f, -3.0f, 1, true, 5, 2.0f},
             Case{"no second hit", 5, 2, 10.0f, -3.0f, 1, true, 5, 12.0f},
         }) {
        SCOPED_TRACE(c.name);
        const uint32_t object = boss_at(7, c.from, c.acc, c.v, {4, 4, 4, 4, 4, 4});
        // The memory must suit the state, since a transition reads its direction from it and state
        // 5 reads where to return.
        set_memory(object, c.m);
        recomp::write_s8(rdram(), racer_record(object) + rd::ground_contacts, c.grounded);
        if (c.hit) {
            hit(object);
        }
        log_.calls.clear();
        update(update_cindral, object);
        EXPECT_EQ(anim(object), c.to);
        EXPECT_FLOAT_EQ(accumulator(object), c.after);
        EXPECT_EQ(hit_sounds(), c.hit && c.from != 5 ? 1u : 0u);
        // This holds in the "no second hit" case too: a hit during animation 5 is dropped and not
        // kept for later.
        EXPECT_EQ(s8(racer_record(object) + rd::pending_hit), 0);
    }
}

// −6.0 lies between the two switch bounds. It is too slow to take off, and it is also not above
// −6.0, so it would not bring a boss in the second mode down.
TEST_F(BossDriversTest, CindralTakesOffBelowMinusSixAndAHalf) {
    for (const float v : {-7.0f, -6.0f}) {
        SCOPED_TRACE(v);
        const uint32_t object = boss_at(7, 2, 10.0f, v, {4, 4, 4, 4, 4, 4});
        update(update_cindral, object);
        EXPECT_EQ(anim(object), v < -6.5f ? 3 : 2);
    }
}

TEST_F(BossDriversTest, CindralFlapsOncePerBeat) {
    // A flap sounds when the frame passes a multiple of 64 at rest or of 32 in the second mode. 63
    // to 64 and 31 to 33 flap; 47 to 48 enters a new key frame but is no beat at rest, and 40 to
    // 42 stays within one key frame.
    struct Case {
        int8_t a;
        float acc;
        int16_t old_frame;
        bool flap;
    };
    // Rest (K = 3) adds r, the second mode (K = 1) 2r.
    for (const Case& c :
         {Case{0, 63.5f, 63, true}, Case{0, 47.5f, 47, false}, Case{4, 31.5f, 31, true}, Case{4, 40.0f, 40, false}}) {
        SCOPED_TRACE(c.old_frame);
        const uint32_t object = boss_at(7, c.a, c.acc, 0.0f);
        // The beat is found by comparing the old frame with the new one, and setting the
        // accumulator does not set the frame. The physics recorder writes 999 here, so the boss
        // has to read the old value before that.
        recomp::write_s16(rdram(), object + ob::animation_frame, c.old_frame);
        log_.calls.clear();
        update(update_cindral, object);
        const auto flaps = calls_of("audspat_play_sound_at_position");
        EXPECT_EQ(flaps.size(), c.flap ? 1u : 0u);
        if (c.flap) {
            EXPECT_EQ(flaps[0].args[0], 547u);
            EXPECT_EQ(flaps[0].args[4], 4u);
        }
    }
}

// Race and marker are the same for both vehicles, so the vehicle alone decides. `add_boss` writes
// the number to both vehicle bytes, so the test does not tell which of them is read.
TEST_F(BossDriversTest, OnlyCindralsOwnVehicleSevenDropsHazards) {
    const uint32_t hazard = add_object(0.0f, 0.0f, 0.0f);
    returns("spawn_object", hazard);
    returns("func_80023568", 1);
    for (const int8_t own : {int8_t{7}, int8_t{8}}) {
        SCOPED_TRACE(own);
        const uint32_t object = boss_at(own, 0, 0.0f, 0.0f);
        const uint32_t m = marker(0.0f, 0, 10);
        log_.calls.clear();
        update(update_cindral, object);
        EXPECT_EQ(spawned_types(), own == 7 ? std::vector<uint32_t>{137} : std::vector<uint32_t>{});
        recomp::write_s16(rdram(), m + ob::behaviour_id, 0);
    }
}

// Both animations run at the same speed, so the footsteps follow the animation and not the speed.
// The pitch flip and the two cleared bytes apply in both.
TEST_F(BossDriversTest, GorvikFlipsItsPitchAndStepsOnlyWhileTravelling) {
    for (const int8_t a : {int8_t{2}, int8_t{4}}) {
        SCOPED_TRACE(a);
        const uint32_t object = boss_at(12, a, 10.0f, -3.0f);
        recomp::write_s16(rdram(), object + game::records::obj_transform::x_rotation, 0x123);
        recomp::write_u8(rdram(), racer_record(object) + rd::r_double_tap, 1);
        recomp::write_u8(rdram(), racer_record(object) + rd::zipper_hit, 1);
        log_.calls.clear();
        update(update_gorvik, object);
        EXPECT_EQ(s16(racer_record(object) + rd::visual_rot_x), -0x123);
        EXPECT_EQ(calls_of("play_footstep_sounds").size(), a == 2 ? 1u : 0u);
        EXPECT_EQ(u8(racer_record(object) + rd::r_double_tap), 0u);
        EXPECT_EQ(u8(racer_record(object) + rd::zipper_hit), 0u);
    }
}

// The speed of −3.0 is far from cindral's take-off bound, so here the mark on route 0 causes the
// switch from 2 to 3. The single lookup shows that one update asks for the checkpoint once.
TEST_F(BossDriversTest, GorvikSwitchesOnTheMarkedStretch) {
    recomp::write_s8(rdram(), checkpoint_at + cp::lane_action, 1);
    const uint32_t object = boss_at(12, 2, 10.0f, -3.0f, {4, 4, 4, 4, 4, 4});
    log_.calls.clear();
    update(update_gorvik, object);
    EXPECT_EQ(anim(object), 3);
    EXPECT_EQ(calls_of("find_next_checkpoint_node").size(), 1u);
}

TEST_F(BossDriversTest, TheRocketsFlameBurnsOnceTheCountdownRuns) {
    const uint32_t flame = add_object(0.0f, 0.0f, 0.0f);
    // Objects lie 0x400 apart with the model instance at 0x300, so 0x200 keeps the flame's data
    // inside its own slot and clear of the instance.
    const uint32_t flame_data = flame + 0x200;
    recomp::write_u32(rdram(), flame + ob::behaviour_data, flame_data);
    returns("racerfx_get_boost", flame);
    struct Case {
        int32_t countdown;
        int16_t driver;
        bool burns;
    };
    // The countdown alone decides: at 0 the flame burns for the computer and for player 0, at 100
    // for neither.
    for (const Case& c : {Case{100, -1, false}, Case{0, -1, true}, Case{0, 0, true}, Case{100, 0, false}}) {
        SCOPED_TRACE(std::to_string(c.countdown) + " " + std::to_string(c.driver));
        const uint32_t object = boss_at(13, 0, 0.0f, 0.0f, long_anims, c.driver);
        recomp::write_s32(rdram(), racer_countdown, c.countdown);
        // The flame's fields start at values that burning must change, so an untouched flame can
        // be told from one that was updated. With a rate of 2 the byte at 0x72 goes 255 + 2 = 257,
        // stored as 1.
        recomp::write_u32(rdram(), flame + ob::related, 9);
        recomp::write_u8(rdram(), flame_data + 0x72, 255);
        recomp::write_u8(rdram(), flame_data + 0x70, 0);
        recomp::write_f32(rdram(), flame_data + 0x74, 0.0f);
        log_.calls.clear();
        update(update_rocket, object, 2);
        EXPECT_EQ(calls_of("update_vehicle_particles").size(), 1u);
        EXPECT_TRUE(calls_of("obj_spawn_particle").empty());
        EXPECT_EQ(u32(flame + ob::related), c.burns ? 0u : 9u);
        EXPECT_EQ(u8(flame_data + 0x72), c.burns ? 1u : 255u) << "wraps at 8 bits";
        EXPECT_EQ(u8(flame_data + 0x70), c.burns ? 2u : 0u);
        EXPECT_EQ(f32(flame_data + 0x74), c.burns ? 1.0f : 0.0f);
        const auto placed = calls_of("func_8000B750");
        ASSERT_EQ(placed.size(), c.burns ? 1u : 0u);
        if (c.burns) {
            EXPECT_EQ(placed[0].args, (std::vector<uint32_t>{object, 0xFFFFFFFFu, 2, 1, 1}));
        }
    }
    // The countdown is 0 again, so the flame would burn if there were one. With a null boost
    // object the rocket must skip the placing call.
    returns("racerfx_get_boost", 0);
    const uint32_t object = boss_at(13, 0, 0.0f, 0.0f);
    log_.calls.clear();
    update(update_rocket, object);
    EXPECT_TRUE(calls_of("func_8000B750").empty());
}

// The hit cuts the sideways velocities to a quarter, 8 to 2 and −4 to −1, and leaves an upward
// velocity of 4. The accumulator restarts, so it reads 0 + 2 and not 30 + 2.
TEST_F(BossDriversTest, AHitRocketPlaysItsHitOnce) {
    const uint32_t object = boss_at(13, 0, 30.0f, 0.0f, {4, 4});
    recomp::write_f32(rdram(), object + ob::x_velocity, 8.0f);
    recomp::write_f32(rdram(), object + ob::z_velocity, -4.0f);
    hit(object);
    update(update_rocket, object);
    EXPECT_EQ(anim(object), 1);
    EXPECT_FLOAT_EQ(accumulator(object), 2.0f);
    EXPECT_FLOAT_EQ(f32(object + ob::x_velocity), 2.0f);
    EXPECT_FLOAT_EQ(f32(object + ob::z_velocity), -1.0f);
    EXPECT_FLOAT_EQ(f32(object + ob::y_velocity), 4.0f);
    EXPECT_EQ(hit_sounds(), 1u);
    // 46 + 2 = 48 passes the length of 47 and ends the hit. The idle animation then starts at 0.0,
    // where stompa would keep the excess.
    set_accumulator(object, 46.0f);
    clear_wrap(object);
    update(update_rocket, object);
    EXPECT_EQ(anim(object), 0);
    EXPECT_FLOAT_EQ(accumulator(object), 0.0f);
}

} // namespace
