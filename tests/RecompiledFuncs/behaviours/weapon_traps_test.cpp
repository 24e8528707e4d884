// Weapon traps: falling once a frame, settling, the reaches of a plane's trap and of
// one on the ground, what sets a trap off, the bubble that carries its racer and pops,
// the slick, and the expiry of untouched traps.
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "item_bench.h"

namespace weapon_traps_test {

namespace {

using namespace item_bench;
namespace wd = game::records::weapon_data;
namespace wo = game::records::weapon_object;

constexpr uint8_t plane = 2;

// The one object type has behaviour 5, so the kind byte in a weapon's data decides what it does.
// Both owners stand at z 5000, far from the traps at z 30, so a dropper touches its trap when a
// test says so through contact().
class WeaponTrapsTest : public ItemBench {
protected:
    WeaponTrapsTest() : ItemBench({ObjectHeaderBuilder().behaviour(5)}) {}

    // A trap of `kind` at (10, 20, 30) dropped by a racer of `vehicle`, still moving.
    uint32_t trap(uint8_t kind, int8_t vehicle = 0) {
        // Any vehicle but the plane gets the car owner. The choice stays in owner_ for tests that
        // touch the trap with its dropper or read the dropper's record.
        owner_ = vehicle == plane ? plane_owner_ : car_owner_;
        const uint32_t t = spawn_kind(0);
        recomp::write_u8(rdram(), data_of(t) + wd::kind, kind);
        recomp::write_u32(rdram(), data_of(t) + wd::owner, owner_);
        return t;
    }
    uint32_t state(uint32_t t) const { return u8(t + wo::state); }

    uint32_t car_owner_ = racer(10, 20, 5000, -1);
    uint32_t plane_owner_ = racer(10, 20, 5000, -1, plane);
    uint32_t owner_ = 0;
};

// One frame at rate 2 tells the steps apart. Movement scales with the rate: 10 + 8 * 2 = 26, using
// the velocity from before the drag. Drag takes an eighth once, so 8 becomes 7; twice would give
// 6.125. The fall takes 2 once, from -1 to -3.
TEST_F(WeaponTrapsTest, GravityAndDragActOncePerFrameWhateverTheRate) {
    const uint32_t t = trap(wd::kind_exploding_trap);
    set_vec3(t + ob::x_velocity, 8.0f, -1.0f, 16.0f);
    frames(t, 1, 2);
    EXPECT_EQ(f32(t + ob::x_position), 26.0f); // moved by the rate
    EXPECT_EQ(f32(t + ob::x_velocity), 7.0f);  // slowed once
    EXPECT_EQ(f32(t + ob::y_velocity), -3.0f);
    EXPECT_EQ(f32(t + ob::z_velocity), 14.0f);
    EXPECT_EQ(state(t), 0u);
}

// The plane's trap reaches state 1 with no track hit or water set here, and its speed is cleared
// outright: drag alone would still leave 3 * 7/8 = 2.625 after one frame.
TEST_F(WeaponTrapsTest, APlanesTrapHangsAndSpins) {
    const uint32_t t = trap(wd::kind_exploding_trap, plane);
    set_vec3(t + ob::x_velocity, 3.0f, -5.0f, 3.0f);
    frames(t, 2, 1);
    EXPECT_EQ(state(t), 1u);
    EXPECT_EQ(f32(t + ob::y_velocity), 0.0f);
    EXPECT_EQ(f32(t + ob::x_velocity), 0.0f);
    EXPECT_EQ(s16(t + ob::animation_frame), 16);
}

TEST_F(WeaponTrapsTest, ReachDependsOnTheDroppersVehicleAndTheKind) {
    struct Case {
        const char* name;
        uint8_t kind;
        int8_t vehicle;
        uint8_t reach;
    };
    const Case cases[] = {
        {"plane's mine", wd::kind_exploding_trap, plane, 60},
        {"plane's slick", wd::kind_slick, plane, 90},
        {"plane's bubble", wd::kind_bubble, plane, 90},
        {"mine", wd::kind_exploding_trap, 0, 34},
        {"vanishing trap", wd::kind_vanishing_trap, 0, 34},
        {"slick", wd::kind_slick, 0, 51},
        {"bubble", wd::kind_bubble, 0, 51},
    };
    // The victim stands exactly where the traps appear, yet is missed when the distance equals the
    // reach, so the distance given to contact() decides and not the positions.
    const uint32_t victim = racer(10, 20, 30, -1);
    for (const Case& c : cases) {
        // Each reach is tried from both sides, such as 33 and 34 for the mine; the limit itself is
        // a miss.
        for (const uint8_t distance : {static_cast<uint8_t>(c.reach - 1), c.reach}) {
            SCOPED_TRACE(testing::Message() << c.name << " at " << int{distance});
            const uint32_t t = trap(c.kind, c.vehicle);
            // The victim serves every case, so the mark of an earlier hit has to go or a miss
            // would read as a hit.
            set_racer_byte(victim, rd::pending_hit, 0);
            contact(t, victim, distance);
            frames(t, 1, 1);
            EXPECT_EQ(racer_byte(victim, rd::pending_hit) != 0, distance < c.reach);
        }
    }
}

TEST_F(WeaponTrapsTest, OnlyARacerSetsATrapOffAndNotItsDropperAtFirst) {
    const uint32_t t = trap(wd::kind_vanishing_trap);
    const uint32_t post = add_object(10, 20, 30, InteractionRecord{});
    recomp::write_u32(rdram(), post + ob::header, post + 0x380); // a header of behaviour 0
    contact(t, post, 1);
    frames(t, 1, 1);
    EXPECT_EQ(frees_of(t), 0u);
    struct Case {
        int32_t lifetime;
        bool hit;
    };
    // Both cases use the same trap, so the sparing one must run first: the hit frees it.
    for (const Case& c : {Case{450, false}, Case{449, true}}) {
        SCOPED_TRACE(c.lifetime);
        recomp::write_s32(rdram(), t + wo::lifetime, c.lifetime);
        contact(t, owner_, 1);
        frames(t, 1, 1);
        EXPECT_EQ(frees_of(t), c.hit ? 1u : 0u);
        EXPECT_EQ(racer_byte(owner_, rd::pending_hit), c.hit ? 1u : 0u);
        EXPECT_EQ(spawned.size(), 0u); // it vanishes without an explosion
    }
}

TEST_F(WeaponTrapsTest, AMineExplodesAndCreditsItsDropper) {
    const uint32_t t = trap(wd::kind_exploding_trap);
    // The victim is computer-driven, and in the rocket tests a computer hitting a computer earns
    // no credit, so the dropper has to be a player.
    recomp::write_s16(rdram(), racer_record(owner_), 0); // a player dropped it
    const uint32_t victim = racer(10, 20, 30, -1);
    contact(t, victim, 1);
    frames(t, 1, 1);
    ASSERT_EQ(spawned.size(), 1u);
    EXPECT_EQ(spawned[0].type, 44u);
    EXPECT_EQ(point_sounds(), (std::vector<uint32_t>{17}));
    EXPECT_EQ(frees_of(t), 1u);
    EXPECT_EQ(rumbles(), (std::vector<uint32_t>{13}));
    EXPECT_EQ(racer_byte(owner_, rd::fx_flags), 0x02u);
}

TEST_F(WeaponTrapsTest, ABubbleRisesOffWhatItSettlesOn) {
    struct Case {
        const char* name;
        int32_t hits;
        bool on_water;
        float y;
    };
    // Each surface met lifts the bubble by 16: 20 + 16 = 36 for one, 20 + 32 = 52 for both in the
    // same frame. The water's height of 100 does not show in the result.
    for (const Case& c : {Case{"ground", 1, false, 36.0f}, Case{"water", 0, true, 36.0f},
                          Case{"ground and water in one frame", 1, true, 52.0f}}) {
        SCOPED_TRACE(c.name);
        track_hits = c.hits;
        water = c.on_water ? std::optional<float>(100.0f) : std::nullopt;
        const uint32_t t = trap(wd::kind_bubble);
        frames(t, 1, 1);
        EXPECT_EQ(state(t), 1u);
        EXPECT_EQ(f32(t + ob::y_position), c.y);
    }
}

TEST_F(WeaponTrapsTest, ABubbleCarriesItsRacerThenPops) {
    track_hits = 1;
    const uint32_t t = trap(wd::kind_bubble);
    frames(t, 1, 1);
    // The first frame settled the bubble and raised it from 20 to 36, so the racer is put at that
    // height.
    const uint32_t victim = racer(10, 36, 30, 0);
    contact(t, victim, 1);
    frames(t, 1, 1);
    EXPECT_EQ(u32(data_of(t) + wd::target), victim);
    EXPECT_EQ(racer_byte(victim, rd::pending_hit), 6u);
    ASSERT_EQ(log_.named("audspat_play_sound_at_position").size(), 1u);
    EXPECT_EQ(log_.named("audspat_play_sound_at_position")[0].args[0], 338u);
    EXPECT_EQ(log_.named("audspat_play_sound_at_position")[0].args[5], data_of(t) + wd::sound);
    recomp::write_u32(rdram(), data_of(t) + wd::sound, 0x777); // the sound's point
    contact(t, 0, 255);

    set_vec3(victim + ob::x_position, 500.0f, 40.0f, -60.0f);
    log_.calls.clear();
    // The ride lasts 120 ticks after the catch: at the 120th the bubble is still in state 2 beside
    // the moved racer, and the next frame pops it into state 3.
    frames(t, 120, 1);
    EXPECT_EQ(f32(t + ob::x_position), 500.0f);
    EXPECT_EQ(f32(t + ob::z_position), -60.0f);
    EXPECT_EQ(state(t), 2u);
    frames(t, 1, 1);
    EXPECT_EQ(state(t), 3u);
    EXPECT_EQ(first_arguments(log_.named("audspat_point_stop")), (std::vector<uint32_t>{0x777}));
    EXPECT_EQ(u32(data_of(t) + wd::sound), 0u);
    EXPECT_EQ(point_sounds(), (std::vector<uint32_t>{341}));
    EXPECT_NE(u16(t + ob::flags) & ob::flag_hidden, 0u);
    frames(t, 18, 1); // shrinks from 20
    EXPECT_EQ(frees_of(t), 0u);
    // This is the nineteenth frame after the pop; with the frame of the pop itself that makes 20
    // steps for a size of 20.
    frames(t, 1, 1);
    EXPECT_EQ(frees_of(t), 1u);
}

TEST_F(WeaponTrapsTest, AShieldedRacerPopsABubbleAtOnce) {
    const uint32_t t = trap(wd::kind_bubble);
    const uint32_t victim = racer(10, 20, 30, 0);
    recomp::write_s16(rdram(), racer_record(victim) + rd::shield_timer, 1);
    set_racer_byte(victim, rd::shield_level, 3);
    contact(t, victim, 1);
    frames(t, 1, 1);
    EXPECT_EQ(state(t), 3u);
    // The mark is 1, that of a plain hit, instead of the 6 a captured racer gets, and with no
    // target stored nothing is carried.
    EXPECT_EQ(racer_byte(victim, rd::pending_hit), 1u);
    EXPECT_EQ(u32(data_of(t) + wd::target), 0u);
    EXPECT_EQ(point_sounds(), (std::vector<uint32_t>{341}));
}

TEST_F(WeaponTrapsTest, ASlickSpinsItsRacerAndShrinksAway) {
    track_hits = 1;
    const uint32_t t = trap(wd::kind_slick);
    // Twenty frames are enough for the slick to settle and reach size 12, which sets how long it
    // takes to go: after the touch it still exists for 11 frames and the 12th frees it.
    frames(t, 20, 1);
    EXPECT_EQ(s16(t + wo::size), 12);
    EXPECT_NE(u16(t + ob::flags) & ob::flag_not_drawn, 0u);
    const uint32_t victim = racer(10, 20, 30, -1);
    contact(t, victim, 1);
    frames(t, 1, 1);
    EXPECT_EQ(racer_byte(victim, rd::pending_hit), 2u);
    EXPECT_EQ(state(t), 2u);
    frames(t, 11, 1);
    EXPECT_EQ(frees_of(t), 0u);
    frames(t, 1, 1);
    EXPECT_EQ(frees_of(t), 1u);
}

TEST_F(WeaponTrapsTest, AnUntouchedTrapGoesOffAfterItsTime) {
    track_hits = 1;
    struct Case {
        bool pal;
        uint8_t kind;
        int32_t ticks; // before it goes off
    };
    // The PAL wait is 80 ticks shorter, not 1800 / 1.2 = 1500, so the factor does not apply to the
    // whole of it.
    const Case cases[] = {
        {false, wd::kind_exploding_trap, 1800}, {true, wd::kind_exploding_trap, 1720},
        {false, wd::kind_vanishing_trap, 1800}, {false, wd::kind_slick, 1800},
        {false, wd::kind_bubble, 1800},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.pal ? "PAL " : "NTSC ") << int{c.kind});
        set_pal(c.pal);
        recomp::write_f64(rdram(), 0x800E6790, 1.2);
        const uint32_t t = trap(c.kind);
        log_.calls.clear();
        spawned.clear();
        frames(t, c.ticks, 1);
        EXPECT_EQ(frees_of(t), 0u);
        EXPECT_LT(state(t), 2u);
        frames(t, 1, 1);
        // A slick begins to shrink and a bubble pops, both to be freed later. The other two kinds
        // are freed at once, and here the vanishing trap does spawn an object, unlike when it is
        // touched.
        switch (c.kind) {
        case wd::kind_slick:
            EXPECT_EQ(state(t), 2u);
            break;
        case wd::kind_bubble:
            EXPECT_EQ(state(t), 3u);
            EXPECT_EQ(point_sounds(), (std::vector<uint32_t>{341}));
            break;
        default:
            EXPECT_EQ(frees_of(t), 1u);
            EXPECT_EQ(spawned.size(), 1u);
            break;
        }
    }
}

} // namespace

} // namespace weapon_traps_test
