// Zippers: their set-up from the entry, the cheat that removes them, the air and water
// zippers' hand-over in races with other vehicles than the car, and the ground
// zippers' boost.
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "item_bench.h"

namespace zippers_test {

namespace {

using namespace item_bench;

// The values index the header list in the constructor below, so the two must keep the same order.
enum Type : uint32_t { air = 0, water_zipper = 1, ground = 2 };

class ZippersTest : public ItemBench {
protected:
    ZippersTest()
        : ItemBench({ObjectHeaderBuilder().behaviour(57).scale(2.0f), ObjectHeaderBuilder().behaviour(93),
                     ObjectHeaderBuilder().behaviour(82).scale(2.0f)}) {}
    uint32_t zipper(Type type, uint8_t size = 10, uint8_t heading = 0) { return spawn_kind(type, {0, size, heading}); }
    void others_than_cars(bool yes) { recomp::write_u8(rdram(), game::data::racer_flies, yes ? 1 : 0); }
    void set_boost(uint32_t r, int8_t ticks) { set_racer_byte(r, rd::boost_timer, static_cast<uint8_t>(ticks)); }
};

TEST_F(ZippersTest, SizeHeadingAndTheGroundZippersRadius) {
    struct Case {
        uint8_t size;
        float scale;
        int32_t radius;
    };
    // The header's scale of 2.0 is multiplied by size / 64, and size 0 comes out like 10: 2 * 10 /
    // 64 = 0.3125. The expected radii fit 14 times the scale plus 15, truncated: 19.375 becomes 19
    // and 126.5625 becomes 126.
    for (const Case& c : {Case{0, 10.0f / 32.0f, 19}, Case{10, 10.0f / 32.0f, 19}, Case{64, 2.0f, 43},
                          Case{255, 255.0f / 32.0f, 126}}) {
        SCOPED_TRACE(int{c.size});
        const uint32_t z = zipper(ground, c.size, 48);
        EXPECT_EQ(f32(z + ob::scale), c.scale);
        // 64 heading units make a full turn, so 48 is 0xC000, which reads as -0x4000 in a signed
        // 16-bit field.
        EXPECT_EQ(s16(z + ob::trans), -0x4000); // three quarters of a turn
        EXPECT_EQ(s32(z + ob::related), c.radius);
        EXPECT_EQ(f32(zipper(air, c.size) + ob::scale), c.scale);
    }
}

TEST_F(ZippersTest, TheCheatLeavesNoZippers) {
    cheats = 0x200000;
    for (const Type type : {air, water_zipper, ground}) {
        SCOPED_TRACE(static_cast<int>(type));
        // No frame is run: the zipper is freed while it is being set up.
        EXPECT_EQ(frees_of(zipper(type)), 1u);
    }
}

TEST_F(ZippersTest, AirZippersShowAndHandOverOnlyInRacesBeyondCars) {
    const uint32_t near = racer(10, 20, 129.9f, -1); // 99.9 away: truncated to 99
    const uint32_t far = racer(10, 20, 130.0f, -1);
    // The racers' marks are not reset between the passes, so the pass that must leave them
    // untouched runs first.
    for (const bool flies : {false, true}) {
        SCOPED_TRACE(flies);
        others_than_cars(flies);
        const uint32_t z = zipper(air);
        contact(z, near, 50);
        frames(z, 1, 1);
        EXPECT_EQ((u16(z + ob::flags) & ob::flag_hidden) != 0, !flies);
        EXPECT_EQ(racer_byte(near, rd::zipper_hit), flies ? 1u : 0u);
        EXPECT_EQ(u32(racer_record(near) + rd::zipper_object), flies ? z : 0u);
        // This racer is exactly 100 away, which is already out of reach.
        EXPECT_EQ(racer_byte(far, rd::zipper_hit), 0u);
    }
}

TEST_F(ZippersTest, ARacerStillBoostingIsPassedOver) {
    // This and the ground contact below meet the other conditions of the water and the ground
    // zipper, so the boost timer decides alone: at 15 the racer is passed over, at 14 taken.
    others_than_cars(true);
    const uint32_t r = racer(10, 20, 30, -1);
    set_racer_byte(r, rd::ground_contacts, 1);
    for (const Type type : {water_zipper, ground}) {
        for (const int8_t boost : {15, 14}) {
            SCOPED_TRACE(testing::Message() << "type " << static_cast<int>(type) << " boost " << int{boost});
            set_boost(r, boost);
            set_racer_byte(r, rd::zipper_hit, 0);
            const uint32_t z = zipper(type);
            contact(z, r, 1);
            frames(z, 1, 1);
            // The ground zipper sets the boost timer itself, while the water zipper leaves a mark
            // on the racer.
            const bool taken =
                type == ground ? racer_byte(r, rd::boost_timer) == 45 : racer_byte(r, rd::zipper_hit) == 1;
            EXPECT_EQ(taken, boost == 14);
        }
    }
}

TEST_F(ZippersTest, AGroundZipperBoostsGroundedRacers) {
    struct Case {
        const char* name;
        int16_t player;
        bool grounded, finished, released, pal;
        int8_t boost;
        uint8_t kind;
    };
    // The PAL boost is 45 / 1.2 = 37.5, truncated to 37. With A released the type gains 4, from 2
    // to 6. A computer-driven racer gets no sound but its rumble call is still made; for a
    // finished player it is the reverse.
    const Case cases[] = {
        {"player", 1, true, false, false, false, 45, 2},
        {"computer: silent", -1, true, false, false, false, 45, 2},
        {"in the air", 1, false, false, false, false, 0, 0},
        {"finished: no rumble", 1, true, true, false, false, 45, 2},
        {"A released", 1, true, false, true, false, 45, 6},
        {"PAL", 1, true, false, false, true, 37, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        set_pal(c.pal);
        const uint32_t r = racer(10, 20, 40, c.player);
        set_racer_byte(r, rd::ground_contacts, c.grounded ? 1 : 0);
        set_racer_byte(r, rd::finished, c.finished ? 1 : 0);
        set_racer_byte(r, rd::a_released, c.released ? 1 : 0);
        const uint32_t z = zipper(ground);
        contact(z, r, 10);
        log_.calls.clear();
        frames(z, 1, 1);
        EXPECT_EQ(racer_byte(r, rd::boost_timer), static_cast<uint32_t>(c.boost));
        EXPECT_EQ(racer_byte(r, rd::boost_type), c.kind);
        const bool boosted = c.boost != 0;
        EXPECT_EQ(first_arguments(log_.named("sound_play_spatial")),
                  boosted && c.player >= 0 ? std::vector<uint32_t>{263} : std::vector<uint32_t>{});
        EXPECT_EQ(rumbles(), boosted && !c.finished ? std::vector<uint32_t>{8} : std::vector<uint32_t>{});
        EXPECT_EQ(u16(z + ob::flags) & (ob::flag_hidden | ob::flag_not_drawn), ob::flag_not_drawn);
        set_racer_byte(r, rd::ground_contacts, 0); // out of the way of the next case
        // Racers of earlier cases stay near the spot where the next zipper appears. 20 is above
        // the 14 at which a racer is taken again.
        set_boost(r, 20);
    }
}

} // namespace

} // namespace zippers_test
