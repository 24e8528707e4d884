// Items and weapons: aiming while Z is held and firing on its release, the horn, the
// weapon table's guards, the held object's release, the magnet pull and the bananas
// a hit throws out.
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "test_support/game_tables.h"
#include "test_support/object_builders.h"

namespace {

using namespace test_support;
using namespace game::data::racers;
namespace ob = game::records::object;
namespace rd = game::records::racer_data;

// Each misc asset the code asks for resolves to this address. The tests give their racers weapon
// kind 0, so the first entry here is the one looked up.
constexpr uint32_t weapon_table = 0x80711000;
constexpr uint32_t button_z = 0x2000;

// Calls the item routines directly on racers built in memory. One call of items() stands for one
// frame and sees only what the globals and the record hold at that moment, so weapon() and
// buttons() have to come first. What a frame did is read from the record, the object list and the
// recorded calls.
class RacerItemsTest : public ObjectTest {
protected:
    RacerItemsTest() {
        ObjectRom rom;
        rom.headers = {ObjectHeaderBuilder().build(), ObjectHeaderBuilder().build()};
        // Types 1 to 239 share the second header, so whatever object an item spawns in that range
        // finds one without being listed here.
        rom.types = std::vector<int16_t>(240, 1);
        rom.types[0] = 0;
        start(rom);
        give_behaviour_data(64);
        game_test::write_trig_tables(rdram());
        recomp::write_s32(rdram(), game::data::tv_type, 1);
        // The search keeps a candidate only if it beats this value, so the racers in these tests
        // stay well inside 10000 units.
        recomp::write_f32(rdram(), 0x800E6E54, 10000.0f); // the aiming search's first best
        recomp::write_f32(rdram(), 0x800E6E58, 10000.0f);
        recomp::write_f64(rdram(), 0x800E6DD8, 0.5); // a released object's share of the speed
        log_.actions["get_misc_asset"] = [](uint8_t*, recomp_context* ctx) { recomp::set_result(ctx, weapon_table); };
        // Matches the player 0 that each test uses as the acting racer.
        recomp::write_s32(rdram(), racer_current_player, 0);
    }
    // A racer looking down -z: its rear vector is +z and its side +x.
    uint32_t racer(int16_t player, float x, float z, RacerDataBuilder data = RacerDataBuilder()) {
        // The axes are set here on top of the caller's fields, so a test that needs others has to
        // write them into the record afterwards, as the banana test does. With the rear at +z, a
        // smaller z is further ahead. Player -1 would be stored as 0xFFFF.
        data.u16(rd::player_index, static_cast<uint16_t>(player))
            .f32(rd::rear_z, 1.0f)
            .f32(rd::side_x, 1.0f)
            .f32(rd::up_y, 1.0f);
        return add_racer(x, 0.0f, z, data);
    }
    // Fills the table only. How many shots a racer has left is the weapon_count of its own record,
    // which a test sets separately.
    void weapon(int8_t action, int8_t uses = 3) {
        recomp::write_s8(rdram(), weapon_table, action);
        recomp::write_s8(rdram(), weapon_table + 1, uses);
    }
    // The three masks are independent, so the caller has to keep them consistent: held and pressed
    // on the first frame, held alone while the button stays down, released alone on the last.
    void buttons(uint32_t held, uint32_t pressed, uint32_t released) {
        recomp::write_u32(rdram(), racer_buttons_held, held);
        recomp::write_u32(rdram(), racer_buttons_pressed, pressed);
        recomp::write_u32(rdram(), racer_buttons_released, released);
    }
    void items(uint32_t object) { call(handle_racer_items, object, racer_record(object), 1); }
};

// Three frames of one shot. Both rivals start in front and the nearer one, at -300, is chosen.
// Once it has moved behind the racer, the next frame picks the one at -500, so the target is
// searched anew and not kept from the press. The release then fires at that latest target.
TEST_F(RacerItemsTest, HoldingZAimsEveryFrameAndTheReleaseFires) {
    weapon(0);
    const uint32_t self = racer(0, 0.0f, 0.0f, RacerDataBuilder().u8(rd::weapon_kind, 0).u8(rd::weapon_count, 3));
    const uint32_t ahead = racer(1, 0.0f, -300.0f);
    const uint32_t later = racer(2, 5.0f, -500.0f);
    buttons(button_z, button_z, 0);
    items(self);
    EXPECT_EQ(u32(racer_record(self) + rd::item_target), ahead);
    // Used twice: to show that holding spawns nothing, and then as the list index of the shot,
    // which is appended at the old count.
    const int32_t before = s32(game::data::object_count);

    recomp::write_f32(rdram(), ahead + ob::z_position, 300.0f); // now behind
    buttons(button_z, 0, 0);
    items(self);
    EXPECT_EQ(u32(racer_record(self) + rd::item_target), later);
    EXPECT_EQ(s32(game::data::object_count), before) << "nothing leaves while Z is held";

    buttons(0, 0, button_z);
    // Drops what the aiming frames recorded, so the single sound checked below belongs to the
    // release.
    log_.calls.clear();
    items(self);
    ASSERT_EQ(s32(game::data::object_count), before + 1);
    // The list global holds a pointer to an array of 4-byte object addresses, hence two reads.
    const uint32_t shot = u32(u32(game::data::object_list) + 4 * static_cast<uint32_t>(before));
    const uint32_t data = u32(shot + ob::behaviour_data);
    // The shot keeps its target in the first word and the racer that fired it in the second.
    EXPECT_EQ(u32(data + 0x00), later);
    EXPECT_EQ(u32(data + 0x04), self);
    EXPECT_EQ(s8(data + 0x18), 0);
    EXPECT_EQ(f32(shot + ob::z_velocity), -30.0f) << "launched forwards";
    EXPECT_EQ(f32(shot + ob::z_position), -10.0f) << "ten units ahead";
    // One shot costs one use, 3 to 2, and the two aiming frames cost none.
    EXPECT_EQ(s8(racer_record(self) + rd::weapon_count), 2);
    const auto sounds = log_.named("sound_play_spatial");
    ASSERT_EQ(sounds.size(), 1u);
    EXPECT_EQ(sounds[0].args[0], 308u);
}

// The horn sounds on the press, while a weapon fires on the release. An action outside the table
// takes away the whole stock, 3 to 0 and not 3 to 2, and spawns nothing; both a negative action
// and one past the end are tried.
TEST_F(RacerItemsTest, NoUsesSoundTheHornAndUnknownActionsDropTheWeapon) {
    const uint32_t self = racer(0, 0.0f, 0.0f, RacerDataBuilder().u8(rd::character_id, 4));
    buttons(button_z, button_z, 0);
    items(self);
    const auto horns = log_.named("sound_play_spatial");
    ASSERT_EQ(horns.size(), 1u);
    EXPECT_EQ(horns[0].args[0], 346u);

    for (const int8_t action : {int8_t{-1}, int8_t{40}, int8_t{-5}}) {
        SCOPED_TRACE(int{action});
        weapon(action);
        const uint32_t r = racer_record(self);
        // The case before emptied the weapon, so kind and count are given back each time.
        recomp::write_s8(rdram(), r + rd::weapon_kind, 0);
        recomp::write_s8(rdram(), r + rd::weapon_count, 3);
        buttons(0, 0, button_z);
        const int32_t before = s32(game::data::object_count);
        items(self);
        EXPECT_EQ(s8(r + rd::weapon_count), 0);
        EXPECT_EQ(s32(game::data::object_count), before);
    }
}

// A boost acts on the racer itself: the timer and type are set and the one use is spent.
TEST_F(RacerItemsTest, ABoostFromTheTableAndAPulledRacerWaits) {
    weapon(8);
    const uint32_t self =
        racer(0, 0.0f, 0.0f, RacerDataBuilder().u8(rd::weapon_kind, 0).u8(rd::weapon_count, 1).u8(rd::a_released, 1));
    buttons(0, 0, button_z);
    items(self);
    const uint32_t r = racer_record(self);
    EXPECT_EQ(s8(r + rd::boost_timer), 55);
    EXPECT_EQ(s8(r + rd::boost_type), 1 | 4);
    EXPECT_EQ(s8(r + rd::weapon_count), 0);
    const auto rumbles = log_.named("rumble_set");
    ASSERT_EQ(rumbles.size(), 1u);
    EXPECT_EQ(rumbles[0].args[1], 8u);

    // Pulled by another's magnet: no item until the pull ends.
    recomp::write_s8(rdram(), r + rd::weapon_count, 1);
    // The buttons still say that Z was released, so without the pull this call would fire again
    // and spend the use just given back.
    recomp::write_s8(rdram(), r + rd::magnet_imposed, 1);
    recomp::write_s8(rdram(), r + rd::magnet_timer, 30);
    items(self);
    EXPECT_EQ(s8(r + rd::weapon_count), 1);
}

// A held object works the other way round from a weapon: it leaves on the press. It takes the
// racer's position and half its sideways speed, 8 * 0.5 = 4 with the share set in the constructor.
// The vertical speed is not a plain half: 1 becomes -1.
TEST_F(RacerItemsTest, AHeldObjectLeavesWhenZIsPressed) {
    const uint32_t held = add_object(0.0f, 0.0f, 0.0f);
    // The release writes a byte at offset 0x0B through this pointer, so it has to lead to writable
    // memory.
    recomp::write_u32(rdram(), held + ob::behaviour_data, held + 0x200);
    const uint32_t self = racer(0, 10.0f, 20.0f, RacerDataBuilder().u32(rd::held_item, held));
    recomp::write_f32(rdram(), self + ob::x_velocity, 8.0f);
    recomp::write_f32(rdram(), self + ob::y_velocity, 1.0f);
    buttons(0, 0, 0);
    items(self);
    EXPECT_EQ(u32(racer_record(self) + rd::held_item), held) << "kept while Z is not pressed";

    buttons(button_z, button_z, 0);
    items(self);
    const uint32_t r = racer_record(self);
    EXPECT_EQ(u32(r + rd::held_item), 0u);
    EXPECT_EQ(u8(r + rd::item_release_latch), 1u);
    EXPECT_EQ(u8(held + 0x200 + 0x0B), 2u);
    EXPECT_EQ(f32(held + ob::x_position), 10.0f) << "no attach point: from the racer's position";
    EXPECT_EQ(f32(held + ob::z_position), 20.0f);
    EXPECT_EQ(f32(held + ob::x_velocity), 4.0f);
    EXPECT_EQ(f32(held + ob::y_velocity), -1.0f);
}

// Both ends of the range are excluded: 150 and 2000 break the pull, 151 and 1999 keep it. A kept
// pull shows as the timer going from 10 to 9, a broken one as 0. A shield on the target breaks the
// pull too, unless the pull was imposed on this racer.
TEST_F(RacerItemsTest, TheMagnetPullsOnlyWithinItsRangeAndAShieldBreaksItsOwn) {
    struct Case {
        const char* name;
        float distance;
        int16_t shield;
        int8_t imposed;
        int8_t timer;
    };
    const std::vector<Case> cases = {
        {"at 150", 150.0f, 0, 0, 0},   {"at 151", 151.0f, 0, 0, 9},          {"at 1999", 1999.0f, 0, 0, 9},
        {"at 2000", 2000.0f, 0, 0, 0}, {"shielded target", 500.0f, 5, 0, 0}, {"shielded, imposed", 500.0f, 5, 1, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The target is made first because the puller's record needs its address. Both racers
        // share y and z, so the distance is exactly the x given.
        const uint32_t target =
            racer(1, c.distance, 0.0f, RacerDataBuilder().u16(rd::shield_timer, static_cast<uint16_t>(c.shield)));
        const uint32_t self = racer(0, 0.0f, 0.0f,
                                    RacerDataBuilder()
                                        .u8(rd::magnet_timer, 10)
                                        .u32(rd::item_target, target)
                                        .u8(rd::magnet_imposed, static_cast<uint8_t>(c.imposed)));
        call(racer_activate_magnet, self, racer_record(self), 1);
        EXPECT_EQ(s8(racer_record(self) + rd::magnet_timer), c.timer);
        if (c.timer != 0 && c.shield == 0) {
            EXPECT_EQ(f32(racer_magnet_vel_x), c.imposed ? 5.0f : 13.0f) << "towards the target";
            EXPECT_EQ(s8(racer_record(self) + rd::boost_timer), 3);
        }
    }
}

// Requests for one or two are limited by what the racer has: 2 asked with 1 left drops 1. Requests
// for 0 or 3 drop nothing, yet they still clear banana_drop.
TEST_F(RacerItemsTest, BananasFlyOutOneOrTwoAtATime) {
    struct Case {
        int8_t asked, have;
        int32_t dropped;
        int8_t left;
    };
    for (const Case& c : {Case{3, 5, 0, 5}, Case{2, 1, 1, 0}, Case{1, 3, 1, 2}, Case{2, 3, 2, 1}, Case{0, 3, 0, 3}}) {
        SCOPED_TRACE(testing::Message() << int{c.asked} << " of " << int{c.have});
        const uint32_t self = racer(0, 0.0f, 0.0f,
                                    RacerDataBuilder()
                                        .u8(rd::banana_count, static_cast<uint8_t>(c.have))
                                        .u8(rd::banana_drop, 1)
                                        .u8(rd::vehicle, 2));
        // Written straight into the record after racer() has set its own axes. The nine floats lie
        // in a row from rear_x, so their order here has to stay rear, up, side.
        const float vectors[] = {1, 2, 3, 0, 0, 0, 3, 4, 5}; // rear, up, side
        for (uint32_t i = 0; i < 9; ++i) {
            recomp::write_f32(rdram(), racer_record(self) + rd::rear_x + 4 * i, vectors[i]);
        }
        recomp::write_f32(rdram(), self + ob::x_velocity, 40.0f);
        const int32_t before = s32(game::data::object_count);
        call(drop_bananas, self, racer_record(self), int32_t{c.asked});
        EXPECT_EQ(s32(game::data::object_count) - before, c.dropped);
        EXPECT_EQ(s8(racer_record(self) + rd::banana_count), c.left);
        EXPECT_EQ(s8(racer_record(self) + rd::banana_drop), 0);
        // New objects are appended, so the bananas of this case start at the count taken before
        // the call.
        const auto banana = [&](int32_t i) {
            return u32(u32(game::data::object_list) + 4 * static_cast<uint32_t>(before + i));
        };
        if (c.dropped == 1) {
            // Whatever the racer's own speed: (2 rear_x, 5 - rear_y, 2 rear_z).
            EXPECT_EQ(f32(banana(0) + ob::x_velocity), 2.0f);
            // 5 - rear_y with rear_y 2.
            EXPECT_EQ(f32(banana(0) + ob::y_velocity), 3.0f);
            EXPECT_EQ(f32(banana(0) + ob::z_velocity), 6.0f);
            EXPECT_EQ(s8(u32(banana(0) + ob::behaviour_data) + 0x09), 2);
            EXPECT_EQ(u32(banana(0) + ob::related), 1u);
        }
        // The pair spreads around the single banana's velocity (2, 3, 6). In x that is 2 + 1 = 3
        // and 2 - 1 = 1, in y 3 + 2 = 5 and 3 - 2 = 1.
        if (c.dropped == 2) {
            // Apart by half of (side_x - rear_x, side_y, side_z - rear_z) = (1, 2, 1) each way.
            EXPECT_EQ(f32(banana(0) + ob::x_velocity), 3.0f);
            EXPECT_EQ(f32(banana(1) + ob::x_velocity), 1.0f);
            EXPECT_EQ(f32(banana(0) + ob::y_velocity), 5.0f);
            EXPECT_EQ(f32(banana(1) + ob::y_velocity), 1.0f);
        }
    }
    // With this value the call returns before it changes anything: even banana_drop stays at 2,
    // where a request for 0 or 3 would have cleared it. It comes last because the action holds for
    // each later call in the test.
    log_.actions["get_filtered_cheats"] = [](uint8_t*, recomp_context* ctx) { recomp::set_result(ctx, 0x80u); };
    const uint32_t guarded = racer(0, 0.0f, 0.0f, RacerDataBuilder().u8(rd::banana_count, 3).u8(rd::banana_drop, 2));
    call(drop_bananas, guarded, racer_record(guarded), 2);
    EXPECT_EQ(s8(racer_record(guarded) + rd::banana_count), 3);
    EXPECT_EQ(s8(racer_record(guarded) + rd::banana_drop), 2);
}

} // namespace
