// Weapon balloons: the weapon and level a pickup gives and the sounds it plays, the
// levels' limits, who may take a balloon, its return after a pop, and its set-up from
// the entry and the cheats.
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "item_bench.h"

namespace weapon_balloons_test {

namespace {

using namespace item_bench;
namespace bd = game::records::weapon_balloon_data;

// Where `get_misc_asset` says that asset 12 lies; the constructor writes the weapon numbers there.
constexpr uint32_t weapon_table = 0x807B0000;

// Builds a weapon table in which all the entries differ, so the value a racer holds tells which
// kind and level was looked up. A test spawns a balloon, lets a racer `take` it and reads the
// racer's bytes, the balloon's timer and scale, and the logged sounds.
class WeaponBalloonsTest : public ItemBench {
protected:
    WeaponBalloonsTest() : ItemBench({ObjectHeaderBuilder().behaviour(17).scale(2.0f).models(0, {0, 0, 0, 0, 0})}) {
        recomp::write_f64(rdram(), 0x800E6738, 0.01);
        recomp::write_f32(rdram(), 0x800E6740, 0.01f);
        recomp::write_f64(rdram(), 0x800E6748, 0.05);
        for (uint32_t kind = 0; kind < 5; ++kind) {
            for (uint32_t level = 0; level < 3; ++level) {
                // A kind takes 10 bytes and a level 2, with the weapon in the second byte of the
                // pair. Kind 3 at level 1 is byte 33 and holds 32.
                recomp::write_u8(rdram(), weapon_table + kind * 10 + level * 2 + 1, weapon(kind, level));
            }
        }
        log_.actions["get_misc_asset"] = [](uint8_t*, recomp_context* c) {
            recomp::set_result(c, recomp::arg<uint32_t>(c, 0) == 12 ? weapon_table : 0u);
        };
    }
    // The added 1 keeps even kind 0 at level 0 from being 0, which would look like no weapon.
    static uint8_t weapon(uint32_t kind, uint32_t level) { return static_cast<uint8_t>(10 * kind + level + 1); }

    // A balloon of entry kind byte `kind` and size byte `size`.
    uint32_t balloon(uint8_t kind, uint8_t size = 32, uint8_t unused = 0) {
        return spawn_kind(0, {unused, kind, size});
    }
    // The racer drives through a present balloon.
    void take(uint32_t b, uint32_t r) {
        // Clearing the timer makes a balloon that was just popped available again, so tests can
        // take the same one several times in a row.
        recomp::write_s16(rdram(), data_of(b) + bd::pop_timer, 0);
        contact(b, r, 10);
        frames(b, 1, 1);
    }
    uint32_t level(uint32_t r) const { return racer_byte(r, rd::weapon_level); }
    uint32_t held(uint32_t r) const { return racer_byte(r, rd::weapon_count); }
};

TEST_F(WeaponBalloonsTest, BalloonsOfOneKindRaiseTheLevelToTwo) {
    const uint32_t r = racer(10, 20, 30, 1);
    const uint32_t b = balloon(1);
    struct Case {
        uint32_t level;
        std::vector<uint32_t> sounds;       // sound_play
        size_t delayed;                     // hud_sound_play_delayed
        std::vector<uint32_t> point_sounds; // at the balloon
    };
    // The same balloon is taken four times by a human player. The level rises 0, 1, 2 and stays at
    // 2; the fourth pickup drops the weapon sound and plays 14 at the balloon instead.
    const Case cases[] = {
        {0, {160}, 0, {}}, {1, {161}, 1, {}}, {2, {162}, 1, {}}, {2, {}, 0, {14}}, // the fourth: no new weapon
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "level " << c.level);
        log_.calls.clear();
        take(b, r);
        EXPECT_EQ(level(r), c.level);
        EXPECT_EQ(held(r), weapon(1, c.level));
        EXPECT_EQ(racer_byte(r, rd::weapon_kind), 1u);
        EXPECT_EQ(racer_byte(r, rd::ai_flags) & 1, 1u);
        EXPECT_EQ(first_arguments(log_.named("sound_play")), c.sounds);
        // An assertion rather than an expectation, because the next check reads element 0 of the
        // list.
        ASSERT_EQ(log_.named("hud_sound_play_delayed").size(), c.delayed);
        if (c.delayed != 0) {
            EXPECT_EQ(log_.named("hud_sound_play_delayed")[0].args, (std::vector<uint32_t>{318, bits(1.0f), 1}));
        }
        EXPECT_EQ(point_sounds(), c.point_sounds);
        EXPECT_EQ(s16(data_of(b) + bd::pop_timer), 90);
    }
}

TEST_F(WeaponBalloonsTest, AnotherKindOrNoWeaponStartsAtLevelZero) {
    const uint32_t r = racer(10, 20, 30, -1);
    const uint32_t red = balloon(1), blue = balloon(3);
    take(red, r);
    take(red, r);
    ASSERT_EQ(level(r), 1u);
    take(blue, r);
    EXPECT_EQ(level(r), 0u);
    EXPECT_EQ(held(r), weapon(3, 0));
    // With the count at 0 the racer has no weapon, so the next balloon of the same kind gives
    // level 0 again and not 1.
    set_racer_byte(r, rd::weapon_count, 0); // used up
    take(blue, r);
    EXPECT_EQ(level(r), 0u);
    EXPECT_EQ(point_sounds(), (std::vector<uint32_t>{14, 14, 14, 14})); // a computer racer hears the pop
}

TEST_F(WeaponBalloonsTest, LevelLimitsOfTheLevelTypeAndTheCheat) {
    struct Case {
        const char* name;
        int32_t level_type;
        uint32_t cheats;
        uint8_t kind;
        std::vector<uint32_t> levels;
    };
    // Bit 0x40 stops the level at 1, and kind 2 then begins at 1 as well. Type 0x41 shows that the
    // bit is tested and not the whole value. The cheat gives level 2 from the first balloon on.
    const Case cases[] = {
        {"type bit 0x40", 0x40, 0, 1, {0, 1, 1}},
        {"type bit 0x40, kind 2", 0x41, 0, 2, {1, 1, 1}},
        {"cheat 0x100000", 0, 0x100000, 1, {2, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        level_kind = c.level_type;
        cheats = c.cheats;
        const uint32_t r = racer(10, 20, 30, -1);
        const uint32_t b = balloon(c.kind);
        for (const uint32_t expected : c.levels) {
            take(b, r);
            EXPECT_EQ(level(r), expected);
        }
    }
}

TEST_F(WeaponBalloonsTest, ComputerRacersInBossVehiclesPassThrough) {
    struct Case {
        int16_t player;
        int8_t vehicle;
        bool takes;
    };
    // Both conditions must hold to pass through: a computer racer in vehicle 4 takes the balloon,
    // and so does a human in vehicle 5. A balloon passed through keeps its timer at 0.
    for (const Case& c : {Case{-1, 5, false}, Case{-1, 4, true}, Case{0, 5, true}}) {
        SCOPED_TRACE(testing::Message() << "player " << c.player << " vehicle " << int{c.vehicle});
        const uint32_t r = racer(10, 20, 30, c.player, c.vehicle);
        const uint32_t b = balloon(0);
        take(b, r);
        EXPECT_EQ(held(r) != 0, c.takes);
        EXPECT_EQ(s16(data_of(b) + bd::pop_timer), c.takes ? 90 : 0);
    }
}

TEST_F(WeaponBalloonsTest, APoppedBalloonWaitsForTheRacersToLeaveThenGrowsBack) {
    const uint32_t r = racer(10, 20, 30, -1);
    const uint32_t b = balloon(0, 32);
    EXPECT_EQ(f32(b + ob::scale), 1.0f); // 32 / 64 of the header's 2.0
    take(b, r);
    frames(b, 1, 1);
    EXPECT_NE(u16(b + ob::flags) & ob::flag_hidden, 0u);
    // The contact from `take` still stands at distance 10, so the timer is held at 90 for all 30
    // frames.
    frames(b, 30, 1); // the racer stays parked inside
    EXPECT_EQ(s16(data_of(b) + bd::pop_timer), 90);
    contact(b, r, 45);
    frames(b, 1, 1);
    // The timer falls by 2 in a frame, although the frame is one tick long.
    EXPECT_EQ(s16(data_of(b) + bd::pop_timer), 88);
    // The scale comes from the timer before it is lowered: 1 - 90/90 is 0, and 0.01 is put in so
    // that it is not zero.
    EXPECT_EQ(f32(b + ob::scale), 0.0f + 0.01f);
    // 44 frames of 2 use up the remaining 88. The last one still saw 2, hence 1 - 2/90; full size
    // and visibility return one frame later.
    frames(b, 44, 1);
    EXPECT_EQ(s16(data_of(b) + bd::pop_timer), 0);
    EXPECT_EQ(f32(b + ob::scale), static_cast<float>(1.0 - 2.0 / 90.0));
    frames(b, 1, 1);
    EXPECT_EQ(f32(b + ob::scale), 1.0f);
    EXPECT_EQ(u16(b + ob::flags) & ob::flag_hidden, 0u);
}

TEST_F(WeaponBalloonsTest, ASinglePlayerSeesABurstOfParticles) {
    for (const int32_t players : {1, 2}) {
        SCOPED_TRACE(players);
        set_players(players);
        const uint32_t b = balloon(0);
        take(b, racer(10, 20, 30, -1));
        // The pop stores how many particles are still to come, 16 for a single player and none for
        // two.
        EXPECT_EQ(s32(b + 0x7C), players == 1 ? 16 : 0);
        log_.calls.clear();
        // Twenty frames are more than the 16 particles need, so the count also shows that the
        // burst stops.
        frames(b, 20, 1);
        EXPECT_EQ(log_.named("obj_spawn_particle").size(), players == 1 ? 16u : 0u);
    }
}

TEST_F(WeaponBalloonsTest, TheEntryAndTheCheatsSetTheKind) {
    struct Case {
        const char* name;
        uint8_t kind;
        uint32_t cheats;
        int32_t taken_kind;
        bool freed;
    };
    // A kind past the five in the table becomes 0. With two cheat bits set, one alone decides the
    // kind. Cheat 0x800 frees the balloon but still leaves its kind set from the entry.
    const Case cases[] = {
        {"as given", 3, 0, 3, false},
        {"beyond the weapon table", 7, 0, 0, false},
        {"cheat 0x8000", 3, 0x8000, 1, false},
        {"first cheat wins", 3, 0x80000 | 0x10000, 2, false},
        {"cheat 0x20000", 3, 0x20000, 0, false},
        {"no balloons", 3, 0x800, 3, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Set before the spawn, since the kind is chosen during set-up and no frame is run here.
        cheats = c.cheats;
        log_.calls.clear();
        const uint32_t b = balloon(c.kind, 4, 9);
        EXPECT_EQ(s32(b + ob::related), c.taken_kind);
        EXPECT_EQ(u8(b + ob::model_index), static_cast<uint32_t>(c.taken_kind));
        // Size 4 counts as 10, so the scale is 10/64 of the header's 2.0, or 0.3125.
        EXPECT_EQ(f32(b + ob::scale), 10.0f / 64.0f * 2.0f); // the size is at least 10
        EXPECT_EQ(u8(u32(b + ob::spawn_entry) + 8), 0u);     // a byte above 5 is cleared
        EXPECT_EQ(frees_of(b), c.freed ? 1u : 0u);
    }
}

} // namespace

} // namespace weapon_balloons_test
