// Collectable eggs and egg creators: where a thrown egg ends, the nest's safe ticks,
// hatching and the finished racer, who may take an egg and where it is carried, and
// the creator's one egg in play.
#include <cstdint>
#include <map>

#include <gtest/gtest.h>

#include "item_bench.h"

namespace {

using namespace item_bench;
namespace ed = game::records::collect_egg_data;
namespace ec = game::records::egg_creator;

// Drives eggs and their creators frame by frame and checks the state byte, the links between egg,
// creator and racer, and the racer's counters. Track contact is steered by track_hits and surface,
// which the replaced resolve_collisions feeds to the egg, and nest owners come from slots through
// the replaced get_racer_object. A test sets these and the contact record first, then runs frames,
// because the egg reads them during its update. Kind 0 is the egg and kind 1 the creator.
constexpr uint32_t horizontal_drag = 0x800E65A8;
constexpr uint32_t vertical_drag = 0x800E65B0;
constexpr uint32_t egg_type = 52;

class EggsTest : public ItemBench {
protected:
    EggsTest() : ItemBench({ObjectHeaderBuilder().behaviour(45), ObjectHeaderBuilder().behaviour(46)}) {
        // Halves and quarters are exact in binary, so the velocities can be compared with exact
        // equality.
        recomp::write_f64(rdram(), horizontal_drag, 0.5);
        recomp::write_f64(rdram(), vertical_drag, 0.25);
        auto blocking = log_.actions["resolve_collisions"];
        // The bench's own action runs first and settles the hits; the surface is then written
        // through argument 3, and only when there is a hit, so an egg in the air gets no surface
        // from here.
        log_.actions["resolve_collisions"] = [this, blocking](uint8_t* r, recomp_context* c) {
            blocking(r, c);
            if (track_hits != 0) {
                recomp::write_s8(r, recomp::arg<uint32_t>(c, 3), surface);
            }
        };
        // A slot without an entry gives 0, the null object, so a test has to fill slots before an
        // egg lands in that nest.
        log_.actions["get_racer_object"] = [this](uint8_t*, recomp_context* c) {
            const auto found = slots.find(recomp::arg<uint32_t>(c, 0));
            recomp::set_result(c, found == slots.end() ? 0u : found->second);
        };
    }
    // An egg of `creator` (0 none) in `state` at (10, 20, 30).
    uint32_t egg(int8_t state, uint32_t creator = 0) {
        const uint32_t e = spawn_kind(0);
        recomp::write_s8(rdram(), data_of(e) + ed::state, state);
        recomp::write_u32(rdram(), data_of(e) + ed::creator, creator);
        // The link is set in both directions, as the tests expect the creator's side to be cleared
        // when the egg hatches or is destroyed.
        if (creator != 0) {
            recomp::write_u32(rdram(), creator + ec::egg, e);
        }
        // Starts with no object in contact and distance 255, so nobody takes the egg until a test
        // calls contact again.
        contact(e, 0, 255);
        return e;
    }
    // A thrown egg that lands in the nest of slot 0, owned by `owner`.
    uint32_t nested_egg(uint32_t owner, uint32_t creator = 0) {
        slots[0] = owner;
        const uint32_t e = egg(ed::in_flight, creator);
        track_hits = 1;
        // Surface 6 is slot 0's nest and 9 is slot 3's, so the slot is the surface less 6.
        surface = 6;
        frames(e, 1, 1);
        // Hits are switched off again so that the frames a test runs next do not land the egg once
        // more.
        track_hits = 0;
        return e;
    }
    int8_t state_of(uint32_t e) const { return static_cast<int8_t>(u8(data_of(e) + ed::state)); }
    int32_t nest_eggs(uint32_t r) const { return static_cast<int8_t>(racer_byte(r, rd::nest_eggs)); }

    int8_t surface = 0;
    std::map<uint32_t, uint32_t> slots; // racer objects by slot
};

TEST_F(EggsTest, AThrownEggEndsOnTheFloorInANestOrDestroyed) {
    struct Case {
        const char* name;
        int32_t hits;
        int8_t surface;
        float y_velocity;
        int8_t state; // -1: destroyed
        uint32_t owner;
    };
    const Case cases[] = {
        {"in the air", 0, 3, 4.0f, ed::in_flight, 0},  {"the floor", 1, 5, 4.0f, ed::lying, 0},
        {"slot 3's nest", 1, 9, 4.0f, ed::in_nest, 3}, {"another surface", 1, 3, 4.0f, -1, 0},
        {"below the world", 0, 5, -1100.0f, -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const uint32_t r = racer(0, 0, 0);
        // Only the owner's slot is filled, so the nest case counts its egg on r only if the slot
        // was worked out correctly.
        slots = {{c.owner, r}};
        const uint32_t creator = spawn_kind(1);
        const uint32_t e = egg(ed::in_flight, creator);
        // Hidden is set beforehand so that the check after the frame proves the flag was cleared.
        recomp::write_u16(rdram(), e + ob::flags, ob::flag_hidden);
        set_vec3(e + ob::x_velocity, 2.0f, c.y_velocity, 0.0f);
        track_hits = c.hits;
        surface = c.surface;
        log_.calls.clear();
        // One frame at rate 2 moves the egg by its starting velocity: x is 10 + 2 x 2 = 14 and y
        // is 20 + 4 x 2 = 28. Drag shows only in the velocity left afterwards.
        frames(e, 1, 2);
        EXPECT_EQ(u16(e + ob::flags) & ob::flag_hidden, 0u);
        if (c.state < 0) {
            EXPECT_EQ(frees_of(e), 1u);
            EXPECT_EQ(u32(creator + ec::egg), 0u); // the creator makes a new one
            continue;
        }
        EXPECT_EQ(frees_of(e), 0u);
        EXPECT_EQ(u32(creator + ec::egg), e);
        EXPECT_EQ(state_of(e), c.state);
        EXPECT_EQ(f32(e + ob::x_position), 14.0f);
        EXPECT_EQ(f32(e + ob::y_position), 28.0f);
        EXPECT_EQ(f32(e + ob::y_velocity), 0.875f); // (4 - 0.5) x 0.25
        // In flight x keeps 2.0 x 0.5 = 1.0; an egg that has come to rest has its x velocity
        // zeroed, while y keeps the damped value.
        EXPECT_EQ(f32(e + ob::x_velocity), c.state == ed::in_flight ? 1.0f : 0.0f);
        if (c.state == ed::in_nest) {
            EXPECT_EQ(u8(data_of(e) + ed::owner), c.owner);
            EXPECT_EQ(s16(data_of(e) + ed::hatch_timer), 600);
            EXPECT_EQ(nest_eggs(r), 1);
        }
    }
}

TEST_F(EggsTest, ANestedEggIsSafeForSixtyTicksThenCanBeTaken) {
    const uint32_t owner = racer(0, 0, 0);
    const uint32_t thief = racer(10, 20, 30, 1);
    const uint32_t e = nested_egg(owner);
    contact(e, thief, 10);
    // The thief is in reach from the first of these frames, so only the safe time holds it off;
    // the 61st frame lets it take the egg and the owner's count drops back to 0.
    frames(e, 60, 1);
    EXPECT_EQ(state_of(e), ed::in_nest);
    EXPECT_EQ(nest_eggs(owner), 1);
    frames(e, 1, 1);
    EXPECT_EQ(state_of(e), ed::carried);
    EXPECT_EQ(u32(racer_record(thief) + rd::carried_egg), e);
    EXPECT_EQ(nest_eggs(owner), 0);
}

TEST_F(EggsTest, AHatchedEggCountsAndTheThirdFinishesItsRacerOnTheNextFrame) {
    const uint32_t owner = racer(0, 0, 0);
    set_racer_byte(owner, rd::hatched_eggs, 2);
    const uint32_t creator = spawn_kind(1);
    const uint32_t e = nested_egg(owner, creator);
    // Landing sets the timer to 600, so 599 ticks leave one and the next frame hatches the egg.
    // The creator's link is cleared in that same frame, which frees it to make another.
    frames(e, 599, 1);
    EXPECT_EQ(state_of(e), ed::in_nest);
    frames(e, 1, 1);
    EXPECT_EQ(state_of(e), ed::hatched);
    EXPECT_EQ(racer_byte(owner, rd::hatched_eggs), 3u);
    EXPECT_EQ(nest_eggs(owner), 0);
    EXPECT_EQ(u32(creator + ec::egg), 0u);
    EXPECT_EQ(racer_byte(owner, rd::finished), 0u);
    // The finish is marked by an update of the egg already in the hatched state, so the egg must
    // live for at least one more frame after hatching.
    frames(e, 1, 1);
    EXPECT_EQ(racer_byte(owner, rd::finished), 1u);
    EXPECT_EQ(s16(e + ob::animation_frame), 128);
}

TEST_F(EggsTest, WhoMayTakeALyingEgg) {
    struct Case {
        const char* name;
        bool racer;
        uint8_t distance;
        bool carrying;
        bool taken;
    };
    const Case cases[] = {
        {"a racer close by", true, 39, false, true},
        {"a racer at 40", true, 40, false, false},
        {"a racer already carrying one", true, 10, true, false},
        {"another object", false, 10, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const uint32_t r = racer(0, 0, 0);
        if (c.carrying) {
            // This only has to be nonzero to count as carrying; the check below wants it unchanged
            // after the refusal.
            recomp::write_u32(rdram(), racer_record(r) + rd::carried_egg, 0x80300000);
        }
        const uint32_t e = egg(ed::lying);
        contact(e, c.racer ? r : spawn_kind(1), c.distance);
        frames(e, 1, 1);
        EXPECT_EQ(state_of(e), c.taken ? ed::carried : ed::lying);
        EXPECT_EQ(u32(racer_record(r) + rd::carried_egg), c.taken ? e : (c.carrying ? 0x80300000 : 0u));
        EXPECT_EQ((u16(e + ob::flags) & ob::flag_hidden) != 0, c.taken);
    }
}

TEST_F(EggsTest, ATakenEggKeepsItsOffsetInTheRacersFrameOverItsScale) {
    const uint32_t r = racer(100, 0, 0);
    // The offset is (110 - 100, 20, 30), and dividing by the scale of 2 gives (5, 10, 15).
    recomp::write_f32(rdram(), r + ob::scale, 2.0f);
    const uint32_t e = egg(ed::lying);
    set_vec3(e + ob::x_position, 110.0f, 20.0f, 30.0f);
    contact(e, r, 10);
    frames(e, 1, 1);
    EXPECT_EQ(f32(e + ob::x_position), 5.0f);
    EXPECT_EQ(f32(e + ob::y_position), 10.0f);
    EXPECT_EQ(f32(e + ob::z_position), 15.0f);
}

TEST_F(EggsTest, ACreatorKeepsOneEggInPlay) {
    const uint32_t creator = spawn_kind(1, {}, 16, 7, -3, 12);
    // The position is truncated toward zero for the spawn: 7.9 gives 7 and -3.9 gives -3, where
    // rounding down would give -4.
    recomp::write_f32(rdram(), creator + ob::x_position, 7.9f);
    recomp::write_f32(rdram(), creator + ob::y_position, -3.9f);
    frames(creator, 1, 1); // the spawn fails: tried again the next frame
    ASSERT_EQ(spawned.size(), 1u);
    // Made without a creator, so the link checked below must have been written by the creator's
    // own update.
    const uint32_t made = egg(ed::lying);
    spawn_results[egg_type] = made;
    frames(creator, 1, 1);
    ASSERT_EQ(spawned.size(), 2u);
    EXPECT_EQ(spawned[1].type, egg_type);
    EXPECT_EQ(spawned[1].x, 7);
    EXPECT_EQ(spawned[1].y, -3);
    EXPECT_EQ(spawned[1].z, 12);
    EXPECT_EQ(u32(made + ob::spawn_entry), 0u);
    EXPECT_EQ(u32(data_of(made) + ed::creator), creator);
    EXPECT_EQ(u32(creator + ec::egg), made);

    // Carried, the egg keeps its slot; destroyed, a new one comes.
    const uint32_t r = racer(10, 20, 30);
    contact(made, r, 10);
    frames(made, 1, 1);
    frames(creator, 5, 1);
    EXPECT_EQ(spawned.size(), 2u);
    // The carried egg is put back in flight by hand and hits surface 3, neither floor nor nest,
    // which destroys it and clears the creator's link.
    recomp::write_s8(rdram(), data_of(made) + ed::state, ed::in_flight);
    track_hits = 1;
    surface = 3;
    frames(made, 1, 1);
    EXPECT_EQ(u32(creator + ec::egg), 0u);
    frames(creator, 1, 1);
    EXPECT_EQ(spawned.size(), 3u);
}

} // namespace
