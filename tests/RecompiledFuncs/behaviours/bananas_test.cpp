// Bananas and banana creators: the pickup delay and reaches, the level type that
// limits bananas, what a pickup does, the collected banana's end, a thrown banana's
// flight, and the creator's bananas.
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "item_bench.h"

namespace bananas_test {

namespace {

using namespace item_bench;
namespace bd = game::records::banana_data;
namespace bo = game::records::banana_object;
namespace bc = game::records::banana_creator;

// Steps bananas and banana creators on the item bench and checks the fields, spawns, frees and
// logged calls that result. The fixture registers two object kinds, so spawn_kind(0) makes a
// banana and spawn_kind(1) a creator. Tests place an object, set its contact or state fields, then
// call frames(object, count, rate) and read the results. The creator link runs both ways: the
// creator stores itself in the banana's data, and a pickup sets the creator's taken field, which
// starts the wait for a replacement.
constexpr uint32_t banana_drag = 0x800E6728;
constexpr uint32_t banana_type = 83;

class BananasTest : public ItemBench {
protected:
    BananasTest() : ItemBench({ObjectHeaderBuilder().behaviour(32), ObjectHeaderBuilder().behaviour(65)}) {
        // One half is exact in binary, so the thrown banana test can compare the slowed velocity
        // with EXPECT_EQ: 4.0 must become exactly 2.0.
        recomp::write_f64(rdram(), banana_drag, 0.5);
    }
    // A resting banana at (10, 20, 30) that can be taken at once.
    uint32_t banana(int8_t variant = 0) {
        const uint32_t b = spawn_kind(0);
        recomp::write_s8(rdram(), data_of(b) + bd::variant, variant);
        // A fresh banana ignores contacts at first, so this delay is cleared to let a contact
        // count on the very next frame.
        recomp::write_s16(rdram(), b + bo::pickup_delay, 0);
        return b;
    }
    uint32_t bananas(uint32_t r) const { return racer_byte(r, rd::banana_count); }
};

TEST_F(BananasTest, ABananaCannotBeTakenInItsFirstTwentyTicks) {
    const uint32_t r = racer(10, 20, 30, 0);
    const uint32_t b = spawn_kind(0);
    contact(b, r, 10);
    // The contact is set once and holds for all twenty frames, so the delay alone decides:
    // nineteen ticks leave the count at 0 and the twentieth takes the banana.
    frames(b, 19, 1);
    EXPECT_EQ(bananas(r), 0u);
    frames(b, 1, 1);
    EXPECT_EQ(bananas(r), 1u);
}

TEST_F(BananasTest, ReachAndTheLevelTypeThatLimitsBananas) {
    struct Case {
        const char* name;
        int8_t variant;
        int32_t level_type;
        int16_t player;
        int8_t held;
        // The reach is exclusive: with 55, a racer at 54 takes the banana and one at 55 does not.
        uint8_t reach; // 0: none at all
    };
    const Case cases[] = {
        {"plain", 0, 0, 0, 5, 55},
        {"variant 2", 2, 0, 0, 5, 70},
        {"type 65, player", 0, 65, 0, 1, 55},
        {"type 65, computer", 0, 65, -1, 1, 85},
        {"type 65, two held", 0, 65, -1, 2, 0},
        {"other type, two held", 0, 64, -1, 2, 55},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        level_kind = c.level_type;
        const uint32_t r = racer(10, 20, 30, c.player);
        // Tries both sides of the limit, so a reach of 55 is tested at 54 and 55. A reach of 0
        // gives distances 1 and 0, and both must be refused.
        for (const uint8_t distance : {static_cast<uint8_t>(c.reach == 0 ? 1 : c.reach - 1), c.reach}) {
            // The count is put back for each distance, because the first pickup raises it. In
            // level type 65 a racer going from 1 to 2 would otherwise be refused at the second
            // distance for its count and not for its distance.
            set_racer_byte(r, rd::banana_count, static_cast<uint8_t>(c.held));
            const uint32_t b = banana(c.variant);
            contact(b, r, distance);
            frames(b, 1, 1);
            EXPECT_EQ(bananas(r), static_cast<uint32_t>(c.held) + (distance < c.reach ? 1u : 0u))
                << "at " << int{distance};
        }
    }
}

TEST_F(BananasTest, APickupSoundsCountsAndTellsTheCreator) {
    const uint32_t r = racer(10, 20, 30, 0);
    set_racer_byte(r, rd::character_id, 4);
    set_racer_byte(r, rd::banana_count, 9);
    recomp::write_u32(rdram(), racer_record(r) + rd::sound_point, 0x555); // an earlier pickup's sound
    const uint32_t creator = spawn_kind(1);
    const uint32_t b = banana();
    recomp::write_u32(rdram(), data_of(b) + bd::creator, creator);
    recomp::write_s32(rdram(), creator + bc::respawn_timer, 1000);
    contact(b, r, 10);
    // Drops the calls made during setup, so the sizes below count the pickup frame alone.
    log_.calls.clear();
    frames(b, 1, 1);
    EXPECT_EQ(bananas(r), 10u);
    ASSERT_EQ(log_.named("audspat_play_sound_at_position").size(), 1u);
    // The last argument is the address of the racer's sound_point, the field that held 0x555. The
    // old handle has to be stopped as well, or it would be lost when the new one is stored there.
    EXPECT_EQ(log_.named("audspat_play_sound_at_position")[0].args,
              (std::vector<uint32_t>{34, bits(10.0f), bits(20.0f), bits(30.0f), 4, racer_record(r) + rd::sound_point}));
    EXPECT_EQ(first_arguments(log_.named("audspat_point_stop")), (std::vector<uint32_t>{0x555}));
    EXPECT_EQ(first_arguments(log_.named("sound_play_spatial")), (std::vector<uint32_t>{127})); // the tenth
    // The pickup reaches the creator through the link in the banana's data; the creator itself has
    // not been stepped here.
    EXPECT_EQ(s32(creator + bc::taken), 1);

    // A computer racer's tenth banana is not voiced.
    const uint32_t computer = racer(10, 20, 30, -1);
    set_racer_byte(computer, rd::banana_count, 9);
    const uint32_t another = banana();
    contact(another, computer, 10);
    log_.calls.clear();
    frames(another, 1, 1);
    EXPECT_EQ(bananas(computer), 10u);
    EXPECT_TRUE(log_.named("sound_play_spatial").empty());
}

TEST_F(BananasTest, ACollectedBananaSparklesAloneOrVanishesInMultiplayer) {
    for (const int32_t players : {1, 2}) {
        SCOPED_TRACE(players);
        set_players(players);
        const uint32_t r = racer(10, 20, 30, 0);
        const uint32_t b = banana();
        contact(b, r, 10);
        log_.calls.clear();
        frames(b, 1, 1);
        // With two players the banana is freed in the pickup frame and makes no particles.
        if (players > 1) {
            EXPECT_EQ(frees_of(b), 1u);
            EXPECT_TRUE(log_.named("obj_spawn_particle").empty());
            continue;
        }
        EXPECT_EQ(s32(b + bo::state), -1);
        // Takes the racer away with no toucher and the largest distance, so the frames that follow
        // run without a contact.
        contact(b, 0, 255);
        frames(b, 15, 1);
        EXPECT_EQ(frees_of(b), 0u);
        EXPECT_NE(u16(b + ob::flags) & ob::flag_hidden, 0u);
        frames(b, 1, 1);
        EXPECT_EQ(frees_of(b), 1u);
        // The pickup frame, the fifteen hidden frames and the frame that frees the banana make 17
        // frames, one particle for each.
        EXPECT_EQ(log_.named("obj_spawn_particle").size(), 17u);
    }
}

TEST_F(BananasTest, AThrownBananaFallsOnceAFrameAndComesToRest) {
    struct Case {
        const char* name;
        int32_t hits;
        std::optional<float> water;
        float vx;
        int8_t variant;
        // State 1 is a banana in flight and 0 one at rest. Touching the ground is not enough to
        // rest: at a vx of 0.75 it stops, at 4.0 it stays in state 1.
        int32_t state;
        float y, vy;
    };
    const Case cases[] = {
        {"flying", 0, std::nullopt, 4.0f, 0, 1, 18.0f, -2.0f},
        {"on the ground, slowly", 1, std::nullopt, 0.75f, 0, 0, 18.0f, -2.0f},
        {"on the ground, fast", 1, std::nullopt, 4.0f, 0, 1, 18.0f, -2.0f},
        {"into water: floats", 0, 25.0f, 4.0f, 0, 0, 25.0f, -2.0f},
        {"variant 2: stops", 0, std::nullopt, 4.0f, 2, 1, 18.0f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        track_hits = c.hits;
        water = c.water;
        const uint32_t b = banana(c.variant);
        recomp::write_s32(rdram(), b + bo::state, 1);
        set_vec3(b + ob::x_velocity, c.vx, -1.0f, 0.0f);
        // The expected numbers show that the move uses the velocity from before the frame: y goes
        // from 20 to 20 - 2 * 1 = 18, and only then does vy become -2 and vx halve. Doubling the
        // rate doubles the move but not the gravity or the drag.
        frames(b, 1, 2); // gravity and drag once, the move by the rate
        EXPECT_EQ(s32(b + bo::state), c.state);
        EXPECT_EQ(f32(b + ob::x_position), 10.0f + 2.0f * c.vx);
        EXPECT_EQ(f32(b + ob::y_position), c.y);
        EXPECT_EQ(f32(b + ob::x_velocity), c.variant == 2 ? 0.0f : c.vx / 2.0f);
        EXPECT_EQ(f32(b + ob::y_velocity), c.vy);
    }
}

TEST_F(BananasTest, ACreatorReplacesItsBanana1200TicksAfterItIsTaken) {
    const uint32_t creator = spawn_kind(1);
    EXPECT_EQ(s16(creator + ob::animation_frame), 100);
    const uint32_t made = banana();
    // Makes the creator's spawn of this type return a known banana, so its link and its cleared
    // spawn entry can be read back.
    spawn_results[banana_type] = made;
    log_.calls.clear();
    frames(creator, 1, 1);
    ASSERT_EQ(spawned.size(), 2u);
    EXPECT_EQ(spawned[0].type, banana_type);
    EXPECT_EQ(spawned[0].y, 17);
    EXPECT_EQ(spawned[1].type, 44u); // the flash, 14 below the creator
    EXPECT_EQ(u32(data_of(made) + bd::creator), creator);
    EXPECT_EQ(u32(made + ob::spawn_entry), 0u);
    EXPECT_EQ(point_sounds(), (std::vector<uint32_t>{34}));
    EXPECT_EQ(s32(creator + bc::taken), 0);
    frames(creator, 3000, 1); // nothing while the banana lies there
    EXPECT_EQ(spawned.size(), 2u);

    // Stands in for a pickup by setting the field that a taken banana would set.
    recomp::write_s32(rdram(), creator + bc::taken, 1); // taken
    spawn_results.clear();                              // and the next spawn fails
    frames(creator, 1199, 1);
    EXPECT_EQ(spawned.size(), 2u);
    frames(creator, 1, 1);
    // The failed attempt adds one request and no flash, so the count rises by one and not by two.
    // The taken field stays 1, which is why another full wait of 1200 ticks leads to a new try.
    EXPECT_EQ(spawned.size(), 3u);
    EXPECT_EQ(s32(creator + bc::taken), 1);
    frames(creator, 1200, 1);
    EXPECT_EQ(spawned.size(), 4u); // tried again
}

TEST_F(BananasTest, TheCheatLeavesNoBananas) {
    cheats = 0x1000;
    const uint32_t b = spawn_kind(0);
    // No frame has been run, so the banana was already freed while it was being set up.
    EXPECT_EQ(frees_of(b), 1u);
}

} // namespace

} // namespace bananas_test
