// Rockets in flight: the end of a rocket stopped by the track, the owner's grace, the
// reaches, what a hit marks, the homing rocket's target and modes, the attached
// object's pulse, the trail, the trailing sound's budget and what destroying a weapon
// returns to it.
#include <algorithm>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "item_bench.h"

namespace weapons_test {

namespace {

using namespace item_bench;
namespace wd = game::records::weapon_data;
namespace wo = game::records::weapon_object;
namespace ia = game::records::object_interaction;
namespace se = game::records::sound_table_entry;

constexpr uint32_t rocket_sound_count = 0x8011DA5C;
constexpr uint32_t lose_target_threshold = 0x800E6788;
constexpr uint32_t pal_factor = 0x800E6780;
constexpr uint32_t sound_table_area = 0x807A0000;
// The listeners in these tests stand about 500 from the rockets, inside this range.
constexpr uint16_t audible = 1000;

// Type 0 has behaviour 5 and type 1 behaviour 18, and weapon() can spawn either. The constructor
// fills in the constants and the sound table entries that the rockets depend on.
class WeaponsTest : public ItemBench {
protected:
    WeaponsTest() : ItemBench({ObjectHeaderBuilder().behaviour(5), ObjectHeaderBuilder().behaviour(18)}) {
        recomp::write_f64(rdram(), lose_target_threshold, 100.0);
        recomp::write_f64(rdram(), pal_factor, 1.2);
        recomp::write_u32(rdram(), game::data::sound_table, sound_table_area);
        recomp::write_u32(rdram(), game::data::sound_table_count, 400);
        for (const uint32_t id : {310u, 311u}) {
            recomp::write_u16(rdram(), sound_table_area + se::size * id + se::range, audible);
        }
        // The fake hands out a new nonzero handle, 0x900 and up, at the address given as the sixth
        // argument. A weapon with handle 0 counts as silent, so these handles are what lets a test
        // see which rocket holds a sound.
        log_.actions["audspat_play_sound_at_position"] = [this](uint8_t* r, recomp_context* c) {
            if (const uint32_t handle = recomp::stack_arg<uint32_t>(r, c, 5); handle != 0) {
                recomp::write_u32(r, handle, 0x900 + next_handle_++);
            }
        };
    }

    // A weapon of `kind` at (10, 20, 30), facing -z at `speed` (yaw 0, pitch 0).
    uint32_t weapon(uint8_t kind, uint32_t owner, uint32_t target = 0, float speed = -10.0f, uint32_t type = 0) {
        const uint32_t w = spawn_kind(type);
        const uint32_t d = data_of(w);
        recomp::write_u8(rdram(), d + wd::kind, kind);
        recomp::write_u32(rdram(), d + wd::owner, owner);
        recomp::write_u32(rdram(), d + wd::target, target);
        // Forward is negative: one frame at rate 1 takes the default -10 from z 30 to z 20.
        recomp::write_f32(rdram(), d + wd::speed, speed);
        return w;
    }
    // Needs three signs together: one free, a type 44 object with byte8 set to 1, and sound 17.
    // The spawns and sounds are not tied to w, so callers clear spawned and the log before the
    // frame under test.
    bool exploded(uint32_t w) const {
        bool blast = false;
        for (const Spawned& s : spawned) {
            blast |= s.type == 44 && s.byte8 == 1;
        }
        const auto sounds = point_sounds();
        return frees_of(w) == 1 && blast && std::find(sounds.begin(), sounds.end(), 17u) != sounds.end();
    }
    int32_t count() const { return s32(rocket_sound_count); }
    uint32_t handle_of(uint32_t w) const { return u32(data_of(w) + wd::sound); }

    // A computer-driven owner far behind the rockets.
    uint32_t owner_ = racer(10, 20, 5000, -1);
    uint32_t next_handle_ = 0;
};

TEST_F(WeaponsTest, ARocketStoppedByTheTrackExplodesTheSameFrame) {
    struct Case {
        const char* name;
        int32_t hits, normal;
        bool blocks;
        int32_t outside;
        bool ends;
    };
    // A track hit alone is not enough: with no normal the rocket flies on. One that is blocked
    // ends without a hit being reported.
    const Case cases[] = {
        {"flies on", 0, 0, false, 0, false},
        {"a wall's normal", 1, 1, false, 0, true},
        {"a hit without a normal", 1, 0, false, 0, false},
        {"blocked: stalls", 0, 0, true, 0, true},
        {"out of the level", 0, 0, false, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        track_hits = c.hits;
        normal_lock = c.normal;
        track_blocks = c.blocks;
        outside_level = c.outside;
        const uint32_t w = weapon(wd::kind_rocket, owner_);
        log_.calls.clear();
        spawned.clear();
        frames(w, 1, 1);
        EXPECT_EQ(exploded(w), c.ends);
        // A surviving rocket has moved by its speed, 30 - 10 = 20, and used one of its 480 ticks.
        if (!c.ends) {
            EXPECT_EQ(f32(w + ob::z_position), 20.0f);
            EXPECT_EQ(s32(w + wo::lifetime), 479);
        }
    }
}

TEST_F(WeaponsTest, TheOwnerIsSparedForItsFirstTicks) {
    struct Case {
        bool pal;
        int32_t lifetime;
        bool hit;
    };
    // An NTSC rocket starts with 480 ticks, so the owner is still spared at 450, 30 ticks in, and
    // hit at 449. The PAL limit is that number over the factor: 450 / 1.2 = 375.
    for (const Case& c :
         {Case{false, 450, false}, Case{false, 449, true}, Case{true, 375, false}, Case{true, 374, true}}) {
        SCOPED_TRACE(testing::Message() << (c.pal ? "PAL " : "NTSC ") << c.lifetime);
        set_pal(c.pal);
        const uint32_t w = weapon(wd::kind_rocket, owner_);
        recomp::write_s32(rdram(), w + wo::lifetime, c.lifetime);
        contact(w, owner_, 10);
        log_.calls.clear();
        frames(w, 1, 1);
        EXPECT_EQ(frees_of(w), c.hit ? 1u : 0u);
        EXPECT_EQ(racer_byte(owner_, rd::pending_hit), c.hit ? 1u : 0u);
        // The owner is shared by the cases, so a hit must not carry over into the next one.
        set_racer_byte(owner_, rd::pending_hit, 0);
    }
}

TEST_F(WeaponsTest, EachKindHasItsReach) {
    // Both racers are 2030 ahead, too far for the rocket to overshoot or reach them in one frame,
    // so a hit can come from the contact distance alone.
    const uint32_t target = racer(10, 20, -2000, -1);
    const uint32_t other = racer(10, 20, -2000, -1);
    struct Case {
        const char* name;
        uint8_t kind;
        uint32_t toucher;
        uint8_t distance;
        bool hit;
    };
    // A homing rocket reaches further for its own target, 75, than the plain rocket's 60, but just
    // 20 for another racer. As with the traps, a distance equal to the reach is a miss.
    const Case cases[] = {
        {"rocket", wd::kind_rocket, other, 59, true},
        {"rocket", wd::kind_rocket, other, 60, false},
        {"homing, target", wd::kind_homing_rocket, target, 74, true},
        {"homing, target", wd::kind_homing_rocket, target, 75, false},
        {"homing, other", wd::kind_homing_rocket, other, 19, true},
        {"homing, other", wd::kind_homing_rocket, other, 20, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.name << " at " << int{c.distance});
        const uint32_t w = weapon(c.kind, owner_, target);
        contact(w, c.toucher, c.distance);
        log_.calls.clear();
        frames(w, 1, 1);
        EXPECT_EQ(frees_of(w), c.hit ? 1u : 0u);
    }
}

TEST_F(WeaponsTest, AHitMarksTheVictimAndCreditsTheOwner) {
    struct Case {
        const char* name;
        int16_t victim, owner;
        bool finished;
        bool credited;
    };
    // Credit needs a player on one side: -1 against -1 gives none. A finished victim is still
    // marked and its hitter credited; just the rumble is dropped.
    const Case cases[] = {
        {"player hits computer", -1, 0, false, true},
        {"computer hits player", 1, -1, false, true},
        {"computer hits computer", -1, -1, false, false},
        {"finished player: no rumble", 2, 0, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const uint32_t shooter = racer(10, 20, 5000, c.owner);
        const uint32_t victim = racer(10, 20, 10, c.victim);
        set_racer_byte(victim, rd::finished, c.finished ? 1 : 0);
        const uint32_t w = weapon(wd::kind_rocket, shooter);
        contact(w, victim, 10);
        log_.calls.clear();
        frames(w, 1, 1);
        EXPECT_EQ(racer_byte(victim, rd::pending_hit), 1u);
        EXPECT_EQ(racer_byte(shooter, rd::fx_flags), c.credited ? 0x02u : 0u);
        if (c.finished) {
            EXPECT_TRUE(rumbles().empty());
        } else {
            ASSERT_EQ(log_.named("rumble_set").size(), 1u);
            // The rumble call is made for a computer-driven victim too, with its index of -1
            // widened to 0xFFFFFFFF.
            EXPECT_EQ(log_.named("rumble_set")[0].args,
                      (std::vector<uint32_t>{static_cast<uint32_t>(int32_t{c.victim}), 9}));
        }
    }
    // Whatever touches a rocket sets it off; only a racer is marked.
    const uint32_t post = add_object(10, 20, 10, InteractionRecord{});
    recomp::write_u32(rdram(), post + ob::header, post + 0x380); // a header of behaviour 0
    const uint32_t w = weapon(wd::kind_rocket, owner_);
    // The same sort of object leaves a trap undisturbed in the trap tests.
    contact(w, post, 10);
    log_.calls.clear();
    spawned.clear();
    frames(w, 1, 1);
    EXPECT_TRUE(exploded(w));
    EXPECT_TRUE(rumbles().empty());
}

// The rocket flies from z 30 to z 20 and is then exactly below the target: 500 apart in height,
// nothing sideways. The target is dropped although it is within hearing range, and that frame
// gives neither sound nor trail.
TEST_F(WeaponsTest, AHomingRocketLosesATargetRightAboveItSilently) {
    const uint32_t target = racer(10, 520, 20, 1); // a human: the rocket would be heard
    const uint32_t w = weapon(wd::kind_homing_rocket, owner_, target);
    log_.calls.clear();
    frames(w, 1, 1);
    EXPECT_EQ(u32(data_of(w) + wd::target), 0u);
    EXPECT_TRUE(point_sounds().empty());
    EXPECT_TRUE(log_.named("obj_spawn_particle").empty());
    frames(w, 1, 1); // from then on it flies straight, heard by the racer above
    EXPECT_EQ(point_sounds(), (std::vector<uint32_t>{310}));
}

TEST_F(WeaponsTest, AHomingRocketFollowsTheCourseUntilItIsNear) {
    // The fakes report three checkpoints, each one passed, and a direction of straight ahead. The
    // direction comes back through three addresses on the stack, so the fake must write every
    // component as well as return 1.
    log_.actions["get_checkpoint_count"] = [](uint8_t*, recomp_context* c) { recomp::set_result(c, 3); };
    log_.actions["checkpoint_is_passed"] = [](uint8_t*, recomp_context* c) { recomp::set_result(c, 1); };
    log_.actions["homing_rocket_get_next_direction"] = [](uint8_t* r, recomp_context* c) {
        recomp::write_f32(r, recomp::stack_arg<uint32_t>(r, c, 6), 0.0f); // straight ahead
        recomp::write_f32(r, recomp::stack_arg<uint32_t>(r, c, 7), 0.0f);
        recomp::write_f32(r, recomp::stack_arg<uint32_t>(r, c, 8), -1.0f);
        recomp::set_result(c, 1);
    };
    struct Case {
        float z;
        bool course;
    };
    // From z 30 the targets are 400 and 300 ahead, on either side of the distance at which the
    // rocket leaves the course. Near enough, it asks for no direction, locks its target and speeds
    // up from -10 to -25; until then the lock stays 0.
    for (const Case& c : {Case{-370.0f, true}, Case{-270.0f, false}}) {
        SCOPED_TRACE(testing::Message() << "target at z " << c.z);
        const uint32_t target = racer(10, 20, c.z, -1);
        const uint32_t w = weapon(wd::kind_homing_rocket, owner_, target);
        log_.calls.clear();
        frames(w, 1, 1);
        EXPECT_EQ(log_.named("homing_rocket_get_next_direction").size(), c.course ? 1u : 0u);
        EXPECT_EQ(u32(data_of(w) + wd::locked_target), c.course ? 0u : target);
        EXPECT_EQ(f32(data_of(w) + wd::speed), c.course ? -10.0f : -25.0f);
        EXPECT_EQ(frees_of(w), 0u);
    }
}

TEST_F(WeaponsTest, AnOvershotTargetIsHitTheSameFrame) {
    const uint32_t target = racer(10, 20, 130, -1); // behind the rocket, far from touching it
    for (const uint8_t kind : {wd::kind_homing_rocket, wd::kind_rocket}) {
        SCOPED_TRACE(int{kind});
        set_racer_byte(target, rd::pending_hit, 0);
        const uint32_t w = weapon(kind, owner_, target);
        // The lock is set by hand, since neither rocket has approached the target. With it, a
        // target 100 behind is hit without a contact, and by the plain rocket too.
        recomp::write_u32(rdram(), data_of(w) + wd::locked_target, target);
        log_.calls.clear();
        frames(w, 1, 1);
        EXPECT_EQ(frees_of(w), 1u);
        EXPECT_EQ(racer_byte(target, rd::pending_hit), 1u);
    }
}

TEST_F(WeaponsTest, TheAttachedObjectPulsesWithTheRocketsAge) {
    const uint32_t attached = add_object(0, 0, 0);
    struct Case {
        int32_t age; // after the frame
        float scale;
    };
    // The scale is half the age up to 4.0 at 8, then falls a quarter a tick: 4 - 4/4 = 3.0 at 12
    // and 2.0 at 16.
    for (const Case& c : {Case{1, 0.5f}, Case{7, 3.5f}, Case{8, 4.0f}, Case{12, 3.0f}, Case{16, 2.0f}}) {
        SCOPED_TRACE(c.age);
        const uint32_t w = weapon(wd::kind_rocket, owner_);
        const uint32_t record = attached + 0x200;
        recomp::write_u32(rdram(), record + 4, attached);
        recomp::write_u32(rdram(), w + ob::attachments, record);
        // One less than the age wanted, because the frame itself adds a tick.
        recomp::write_s32(rdram(), w + wo::age, c.age - 1);
        frames(w, 1, 1);
        EXPECT_EQ(f32(attached + ob::scale), c.scale);
    }
    const uint32_t w = weapon(wd::kind_rocket, owner_);
    // The record still points at the attached object from the loop, so just the new weapon has to
    // be connected to it. Four ticks past 16 the scale has risen from 2.0 to 2.25.
    recomp::write_u32(rdram(), w + ob::attachments, attached + 0x200);
    recomp::write_s32(rdram(), w + wo::age, 19);
    frames(w, 1, 1);
    EXPECT_EQ(f32(attached + ob::scale), 2.25f); // a quarter turn
}

TEST_F(WeaponsTest, OnlyOneOrTwoPlayersSeeTheHomingRocketsTrail) {
    // The target is 2030 ahead so that the rocket keeps it and outlives the frame; the player
    // count is then the one thing that changes between the passes.
    const uint32_t target = racer(10, 20, -2000, -1);
    for (const int32_t players : {1, 2, 3, 4}) {
        SCOPED_TRACE(players);
        set_players(players);
        const uint32_t w = weapon(wd::kind_homing_rocket, owner_, target);
        log_.calls.clear();
        frames(w, 1, 1);
        EXPECT_EQ(log_.named("obj_spawn_particle").size(), players < 3 ? 1u : 0u);
        EXPECT_EQ(u32(w + ob::particle_flags) & 1, players < 3 ? 1u : 0u);
    }
}

TEST_F(WeaponsTest, EightRocketSoundsAtOnceTheNinthWaitsForASlot) {
    const uint32_t listener = racer(10, 20, -500, 0);
    std::vector<uint32_t> rockets;
    for (int i = 0; i < 9; ++i) {
        // A speed of -1 keeps the rockets about 530 from the listener, inside the audible range,
        // throughout.
        rockets.push_back(weapon(wd::kind_rocket, owner_, 0, -1.0f));
    }
    // Each rocket's own frame claims its sound, so the first eight take handles 0x900 to 0x907 and
    // the ninth finds the budget spent.
    for (const uint32_t w : rockets) {
        frames(w, 1, 1);
    }
    EXPECT_EQ(count(), 8);
    EXPECT_EQ(handle_of(rockets[8]), 0u);
    // The listener's own rocket is not heard by it; a far one stops.
    recomp::write_u32(rdram(), data_of(rockets[0]) + wd::owner, listener);
    log_.calls.clear();
    frames(rockets[0], 1, 1);
    EXPECT_EQ(first_arguments(log_.named("audspat_point_stop")), (std::vector<uint32_t>{0x900}));
    EXPECT_EQ(handle_of(rockets[0]), 0u);
    EXPECT_EQ(count(), 7);
    // The ninth tries again on its next frame, so the slot just given back goes to it.
    frames(rockets[8], 1, 1);
    EXPECT_NE(handle_of(rockets[8]), 0u);
    EXPECT_EQ(count(), 8);
    log_.calls.clear();
    frames(rockets[1], 1, 1); // a sounding rocket follows its sound
    ASSERT_EQ(log_.named("audspat_point_set_position").size(), 1u);
    EXPECT_EQ(log_.named("audspat_point_set_position")[0].args[0], handle_of(rockets[1]));
}

TEST_F(WeaponsTest, DestroyingAWeaponReturnsOnlyARocketsSound) {
    struct Case {
        const char* name;
        uint32_t type; // 0: behaviour 5, 1: behaviour 18
        uint8_t kind;
        uint32_t handle;
        int32_t before, after;
    };
    // The count falls by one when the kind is a rocket, plain or homing, and its handle is set,
    // whichever behaviour spawned it. A bubble's sound is not part of this budget, and a count of
    // 0 stays 0.
    const Case cases[] = {
        {"homing rocket of id 5", 0, wd::kind_homing_rocket, 0x901, 3, 2},
        {"rocket of id 18", 1, wd::kind_rocket, 0x901, 3, 2},
        {"silent rocket", 0, wd::kind_rocket, 0, 3, 3},
        {"bubble trap of id 18", 1, wd::kind_bubble, 0x901, 3, 3},
        {"never below none", 0, wd::kind_rocket, 0x901, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const uint32_t w = weapon(c.kind, owner_, 0, -10.0f, c.type);
        recomp::write_u32(rdram(), data_of(w) + wd::sound, c.handle);
        recomp::write_s32(rdram(), rocket_sound_count, c.before);
        call(obj_destroy, w, 0);
        EXPECT_EQ(count(), c.after);
    }
}

TEST_F(WeaponsTest, KindsWithoutAFlightStayAsTheyAre) {
    for (const uint8_t kind : {4, 5, 6, 7, 8, 9, 12}) {
        SCOPED_TRACE(int{kind});
        const uint32_t w = weapon(kind, owner_);
        contact(w, owner_, 1);
        log_.calls.clear();
        // 600 ticks is more than a weapon's whole 480, so a kind that counted down would have
        // ended by now.
        frames(w, 600, 1);
        EXPECT_EQ(f32(w + ob::z_position), 30.0f);
        EXPECT_EQ(s32(w + wo::lifetime), 480);
        EXPECT_TRUE(log_.named("free_object").empty());
    }
}

} // namespace

} // namespace weapons_test
