// The arenas' computer racers: the battle arenas' decisions, throttle and firing cone,
// and the egg arena's leader, planning bound, circling breaker and status bytes.
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "racer_fixture.h"

namespace {

using namespace test_support;
using namespace game::data::racers;
namespace ob = game::records::object;
namespace rd = game::records::racer_data;
namespace lh = game::records::level_header;

// The arena percentages from header + 0x2A.
constexpr uint32_t hunt = 0x2A, rich = 0x2B, player_target = 0x2C, weapon = 0x2D, flee = 0x2F, bank = 0x30;

// Four computer racers with the real arena decisions running, and a fixed random draw so that each
// percentage in the level header has a known outcome.
class ArenaAiTest : public RacerTest {
protected:
    ArenaAiTest() {
        game_test::faking_ai_calls = false;
        // Every draw is 50: a chance of 100 always succeeds, one of 50 or less never.
        faked_racer_calls.insert("rand_range");
        log_.actions["rand_range"] = [](uint8_t*, recomp_context* ctx) { recomp::set_result(ctx, 50); };
        // Type 64 selects the battle arena used by most tests. The egg tests replace it with 66.
        arena(64, {});
        for (int8_t slot = 0; slot < 4; ++slot) {
            // One racer per slot, 1000 units apart along x, so no two begin close together. Tests
            // that need a rival nearby move it.
            racers_.push_back(racer(-1, RacerDataBuilder().u8(rd::racer_slot, static_cast<uint8_t>(slot)),
                                    1000.0f * slot, 0.0f, 0.0f));
        }
    }
    // Builds a new header each time, so percentages set by an earlier call do not carry over.
    void arena(int8_t type, const std::vector<std::pair<uint32_t, int8_t>>& chances) {
        LevelHeaderBuilder h;
        h.race_type(type);
        for (const auto& [at, value] : chances) {
            h.u8(at, static_cast<uint8_t>(value));
        }
        header(h);
    }
    uint32_t data(int32_t slot) const { return racer_record(racers_[static_cast<size_t>(slot)]); }
    void challenge(int32_t slot) { call(racer_ai_challenge, racers_[static_cast<size_t>(slot)], data(slot), 1); }
    void eggs(int32_t slot) { call(racer_ai_eggs, racers_[static_cast<size_t>(slot)], data(slot), 1); }
    // The heading that makes the racer at `from` see `to` at an error of `error`.
    int16_t heading_for(uint32_t from, float to_x, float to_z, int32_t error) {
        const float dx = to_x - f32(from + ob::x_position), dz = to_z - f32(from + ob::z_position);
        // Angles are 16 bits to a turn, so 0x8000 is half a turn and the mask brings the
        // difference back into range.
        const int32_t yaw = (call<int32_t>(arctan2_f, dx, dz) - 0x8000) & 0xFFFF;
        // The racer's error is the yaw minus its heading, so taking the wanted error off the yaw
        // yields the heading that produces it.
        return static_cast<int16_t>(yaw - error);
    }
    std::vector<uint32_t> racers_;
};

// With a weapon in hand the racer first rolls for a hunt, then for going after the richest or the
// poorest rival, and marks its choice as claimed.
TEST_F(ArenaAiTest, DecidingWithAWeaponHuntsByBananasOrRoams) {
    struct Case {
        const char* name;
        int8_t hunt_chance, rich_chance;
        std::array<int8_t, 4> bananas;
        uint8_t state;
        int16_t timer;
        int32_t hunted;
    };
    // State 2 is reached in two ways that the timer tells apart: 300 after a failed hunt roll,
    // 1200 when the roll succeeds but no rival has bananas. State 4 is the hunt. The poor choice
    // skips racers with 0 bananas, so it takes 3 over 0.
    for (const Case& c : {
             Case{"the hunt roll fails", 0, 0, {0, 0, 3, 5}, 2, 300, -1},
             Case{"no candidate", 100, 0, {0, 0, 0, 0}, 2, 1200, -1},
             Case{"rich picks the most", 100, 100, {0, 0, 3, 5}, 4, 1200, 3},
             Case{"poor picks the fewest above 0", 100, 0, {0, 0, 3, 5}, 4, 1200, 2},
         }) {
        SCOPED_TRACE(c.name);
        arena(64, {{hunt, c.hunt_chance}, {rich, c.rich_chance}});
        for (int32_t s = 0; s < 4; ++s) {
            recomp::write_s8(rdram(), data(s) + rd::banana_count, c.bananas[static_cast<size_t>(s)]);
            // A successful hunt leaves its claim set, and a claimed slot is passed over, so the
            // claims are cleared before each case.
            recomp::write_u8(rdram(), ai_hunted_by + static_cast<uint32_t>(s), 0);
        }
        const uint32_t r = data(0);
        // State 1 is the one in which the racer decides, so each case is sent back to it.
        recomp::write_u8(rdram(), r + rd::boss_ai_byte, 1);
        recomp::write_s8(rdram(), r + rd::weapon_count, 1);
        log_.calls.clear();
        challenge(0);
        EXPECT_EQ(u8(r + rd::boss_ai_byte), c.state);
        EXPECT_EQ(s16(r + rd::ai_action_timer), c.timer);
        ASSERT_FALSE(log_.named("rand_range").empty());
        EXPECT_EQ(log_.named("rand_range")[0].args[1], 9u) << "the unused draw comes first";
        // Without a hunt nothing is promised about the chosen slot, so it is checked only when a
        // rival was picked.
        if (c.hunted >= 0) {
            EXPECT_EQ(s8(r + rd::arena_value), c.hunted);
            EXPECT_EQ(u8(ai_hunted_by + static_cast<uint32_t>(c.hunted)), 1u);
        }
    }
    // The claim is seen by the next racer of the same frame: slot 1 passes over slot 3.
    recomp::write_u8(rdram(), data(1) + rd::boss_ai_byte, 1);
    recomp::write_s8(rdram(), data(1) + rd::weapon_count, 1);
    arena(64, {{hunt, 100}, {rich, 100}});
    recomp::write_u8(rdram(), ai_hunted_by + 2, 0);
    // The bananas of the last case are still 3 for slot 2 and 5 for slot 3. Slot 3 would win on
    // count, but its claim leaves slot 2.
    recomp::write_u8(rdram(), ai_hunted_by + 3, 1);
    challenge(1);
    EXPECT_EQ(s8(data(1) + rd::arena_value), 2);
}

TEST_F(ArenaAiTest, TheStickAndSpeedSetTheThrottleWhileRoaming) {
    const uint32_t node = add_ai_node(0, 0, 100, {.index = 0});
    struct Case {
        int32_t stick;
        float forward;
        uint32_t held;
    };
    // Forward speeds are negative. In a hard turn the racer brakes at 5, holds both buttons at 2
    // and only accelerates at 0.5. With a mild stick it accelerates at 9 and lets go at 12. 0x8000
    // is A and 0x4000 is B.
    for (const Case& c : {Case{40, -5.0f, 0x4000}, Case{40, -2.0f, 0xC000}, Case{40, -0.5f, 0x8000},
                          Case{10, -12.0f, 0}, Case{10, -9.0f, 0x8000}}) {
        SCOPED_TRACE(testing::Message() << "stick " << c.stick << ", speed " << c.forward);
        const uint32_t r = data(0);
        recomp::write_u8(rdram(), r + rd::boss_ai_byte, 2);
        recomp::write_s16(rdram(), r + rd::ai_action_timer, 500);
        recomp::write_u8(rdram(), r + rd::ai_target_index, 255);
        recomp::write_u32(rdram(), r + rd::ai_target_node, node);
        recomp::write_f32(rdram(), r + rd::forward_speed, c.forward);
        // The stick is the heading error over -16, so an error of -640 asks for a stick of 40.
        recomp::write_s16(rdram(), r + rd::heading, heading_for(racers_[0], 0.0f, 100.0f, -16 * c.stick));
        challenge(0);
        EXPECT_EQ(s32(racer_stick_x), c.stick);
        EXPECT_EQ(u32(racer_buttons_held), c.held);
        EXPECT_EQ(u8(r + rd::boss_ai_byte), 2u);
    }
}

TEST_F(ArenaAiTest, ARivalStraightAheadOnTheSameLevelIsFiredAt) {
    // Slot 1 close behind slot 0's line of sight; the others far away.
    recomp::write_f32(rdram(), racers_[1] + ob::x_position, 0.0f);
    recomp::write_f32(rdram(), racers_[1] + ob::z_position, -300.0f);
    // The direction from the rival to the racer, which is the one the firing test compares with
    // the racer's rotation.
    const int32_t toward = call<int32_t>(arctan2_f, 0.0f, 300.0f) & 0xFFFF;
    struct Case {
        int32_t difference;
        int8_t level;
        bool fires;
    };
    // At a difference of 3000 only weapon level 1 fires, so the cone depends on the level. Level 0
    // still accepts -535.
    for (const Case& c : {Case{3000, 1, true}, Case{3000, 0, false}, Case{3000, 2, false}, Case{-535, 0, true}}) {
        SCOPED_TRACE(testing::Message() << "difference " << c.difference << ", level " << int{c.level});
        recomp::write_s8(rdram(), data(0) + rd::weapon_level, c.level);
        recomp::write_s16(rdram(), racers_[0] + ob::trans, static_cast<int16_t>(toward - c.difference));
        challenge(0);
        // 0x2000 is the Z button, and the shot shows in the released buttons, not in the held
        // ones.
        EXPECT_EQ((u32(racer_buttons_released) & 0x2000u) != 0, c.fires);
    }
    // 65000 wraps by 0xFFFF to -535: a direction near a whole turn seen from rotation 0.
    for (int32_t step = 0; step < 4096; ++step) {
        // Walks the rival round a circle of radius 300 until its direction is at least 65000. The
        // racer's rotation can then be a small number from 0 to 535 while the raw difference is
        // 65000, and 65000 - 65535 is -535.
        const float angle = 6.2831853f * static_cast<float>(step) / 4096.0f;
        const float x = -300.0f * std::sin(angle), z = -300.0f * std::cos(angle);
        const int32_t a = call<int32_t>(arctan2_f, -x, -z) & 0xFFFF;
        if (a >= 65000) {
            recomp::write_f32(rdram(), racers_[1] + ob::x_position, x);
            recomp::write_f32(rdram(), racers_[1] + ob::z_position, z);
            recomp::write_s16(rdram(), racers_[0] + ob::trans, static_cast<int16_t>(a - 65000));
            recomp::write_s8(rdram(), data(0) + rd::weapon_level, 0);
            challenge(0);
            EXPECT_NE(u32(racer_buttons_released) & 0x2000u, 0u);
            return;
        }
    }
    // Reached only if no step gave such an angle; without it the test would pass having checked
    // nothing.
    ADD_FAILURE() << "no direction gave an angle of 65000 or more";
}

TEST_F(ArenaAiTest, WithoutFourRacersBothAisLeaveTheInputsClear) {
    recomp::write_s32(rdram(), game::data::racer_count, 3);
    // A leftover value, to show that the inputs are cleared even when the racer count stops any
    // decision.
    recomp::write_s32(rdram(), racer_stick_x, 9);
    challenge(0);
    EXPECT_EQ(s32(racer_stick_x), 0);
    EXPECT_EQ(u32(racer_buttons_held), 0u);
    eggs(0);
    EXPECT_EQ(u32(racer_buttons_held), 0x8000u) << "the egg AI holds A";
}

TEST_F(ArenaAiTest, TheEggLeaderIsTheHighestScoreAndTheHigherSlotOfATie) {
    arena(66, {});
    struct Case {
        const char* name;
        std::array<uint8_t, 4> status;
        int32_t attacked;
    };
    // A hatched egg, 0x01, outranks an egg in the nest, 0x40, although its byte is the smaller
    // number. In the last case the racer leads itself, and the other three tie at 0, so the
    // highest slot, 3, is attacked.
    for (const Case& c :
         {Case{"a hatched egg beats an egg in the nest", {0x01, 0x40, 0, 0}, 0},
          Case{"a tie in slots 1 and 3", {0, 0x01, 0, 0x01}, 3}, Case{"the leader is itself", {0, 0, 0x41, 0}, 3}}) {
        SCOPED_TRACE(c.name);
        for (uint32_t s = 0; s < 4; ++s) {
            recomp::write_u8(rdram(), egg_status + s, c.status[s]);
        }
        const uint32_t r = data(2);
        recomp::write_u8(rdram(), r + rd::boss_ai_byte, 0);
        recomp::write_u8(rdram(), r + rd::ai_target_index, 0x80);
        // The weapon is what lets the plan be an attack, state 6.
        recomp::write_s8(rdram(), r + rd::weapon_count, 1);
        eggs(2);
        EXPECT_EQ(u8(r + rd::boss_ai_byte), 6u) << "attack";
        EXPECT_EQ(u32(r + rd::ai_target_node), racers_[static_cast<size_t>(c.attacked)]);
    }
}

// With no egg or balloon placed every plan fails, so the planning loop must give up by itself. At
// most 32 draws shows that it does, and the racer is left in state 0 with no target.
TEST_F(ArenaAiTest, AnEggLevelWithoutAnythingToFetchPlansABoundedNumberOfTimes) {
    arena(66, {});
    const uint32_t r = data(0);
    log_.calls.clear();
    eggs(0);
    EXPECT_EQ(u32(racer_buttons_held), 0x8000u);
    EXPECT_EQ(u8(r + rd::boss_ai_byte), 0u);
    EXPECT_EQ(u32(r + rd::ai_target_node), 0u);
    EXPECT_LE(log_.named("rand_range").size(), 32u);
}

TEST_F(ArenaAiTest, CirclingTooLongDrivesStraightForFortyFrames) {
    arena(66, {});
    const uint32_t balloon = add_weapon_balloon(0, 0, 500);
    const uint32_t r = data(0);
    recomp::write_u8(rdram(), r + rd::boss_ai_byte, 5);
    recomp::write_u32(rdram(), r + rd::ai_target_node, balloon);
    // Nothing moves the racer between frames, so the error of -4000 stays the same and the stick
    // stays beyond 60 until the breaker steps in.
    recomp::write_s16(rdram(), r + rd::heading, heading_for(racers_[0], 0.0f, 500.0f, -4000));
    std::vector<int32_t> straight;
    // One frame more than the straight stretch needs: frames 112 to 151 are the forty, and frame
    // 152 shows that the racer turns again.
    for (int32_t frame = 1; frame <= 152; ++frame) {
        eggs(0);
        if (s32(racer_stick_x) == 0 && s32(racer_stick_y) == -35) {
            straight.push_back(frame);
        }
    }
    ASSERT_EQ(straight.size(), 40u);
    EXPECT_EQ(straight.front(), 112) << "after 111 frames beyond 60";
    EXPECT_EQ(straight.back(), 151);
}

TEST_F(ArenaAiTest, TheEggStatusHoldsHatchedEggsTheNestAndTheHand) {
    const uint32_t r = data(1);
    recomp::write_s8(rdram(), r + rd::lap, 2);
    recomp::write_s8(rdram(), r + rd::arena_value, 1);
    // Any object will do as the held item; another racer is simply at hand.
    recomp::write_u32(rdram(), r + rd::held_item, racers_[0]);
    recomp::write_s8(rdram(), data(3) + rd::lap, 1);
    call(racer_update_eggs, u32(game::data::racers_by_slot));
    EXPECT_EQ(u8(egg_status + 0), 0u);
    // 0x80 for the item in hand, 0x40 for the one egg in the nest and 2 for the hatched eggs,
    // which are counted in the lap field.
    EXPECT_EQ(u8(egg_status + 1), 0xC2u);
    EXPECT_EQ(u8(egg_status + 3), 0x01u);
}

} // namespace
