// The light table (adds, removal, colour tables, timed changes, turns, bounds and
// direction) and the shading of objects by the lights that reach them.
#include <array>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "recomp/memory.h"
#include "recompiled_funcs.h"
#include "test_support/game_rom.h"
#include "test_support/game_tables.h"
#include "test_support/light_builders.h"
#include "test_support/rdram_fixture.h"
#include "test_support/rom_data.h"

namespace {

using namespace test_support;
using namespace game::data;
namespace ls = game::records::light_source;
namespace obj = game::records::object;
namespace oh = game::records::object_header;
namespace os = game::records::object_shading;

// Level entries lie 0x40 apart and colour tables 0x400 apart, so the areas do not run into each
// other.
constexpr uint32_t entry_area = 0x80600000, table_area = 0x80610000, level_header_area = 0x80620000;
constexpr uint32_t object = 0x80630000, header = 0x80630100, shading = 0x80630200, owner = 0x80630300;

// Fixture with a live light table and one object to shade. add() writes a ROM-style entry and lets
// the game code turn it into a light, place_object() sets where the object is and how it takes
// light, and shade() and direction() read back what light_update_shading stored.
class LightTest : public RdramTest {
protected:
    LightTest() {
        GameRomBuilder{}.install();
        bring_up_assets(rdram(), ctx());
        game_test::write_trig_tables(rdram(), 32768.0);
        recomp::write_u32(rdram(), game::data::flow::current_level_header, level_header_area);
        // The seven colour table slots hold 0xFFFFFFFF until colour_table() points one at real
        // keys.
        for (uint32_t k = 0; k < 7; ++k) {
            recomp::write_u32(rdram(), level_header_area + game::records::level_header::colour_cycles + 4 * k,
                              0xFFFFFFFF);
        }
        // The argument is the table's capacity: a test can hold four lights before add() returns
        // 0, unless it calls lights_init again.
        call(lights_init, 4);
        // light_update_shading reaches both records through the object: the header supplies the
        // category and flags, the shading record takes the result.
        recomp::write_u32(rdram(), object + obj::header, header);
        recomp::write_u32(rdram(), object + obj::shading, shading);
    }

    uint32_t add(const LevelLightPlan& plan, uint32_t owner_object = 0) {
        RomData(rdram()).bytes(next_entry_, level_light_entry(plan));
        const uint32_t at = next_entry_;
        // Moving on keeps the entries of earlier lights intact. The position is not set back by
        // lights_init.
        next_entry_ += 0x40;
        return call<uint32_t>(light_add_from_level_object_entry, owner_object, at);
    }
    // Level colour table k (0-6) holds these keys.
    void colour_table(uint32_t k, const std::vector<ColourKey>& keys) {
        const uint32_t at = table_area + 0x400 * k;
        RomData(rdram()).bytes(at, light_colour_table(keys));
        recomp::write_u32(rdram(), level_header_area + game::records::level_header::colour_cycles + 4 * k, at);
    }
    // Gives minimum and maximum in pairs for x, y and z; the record itself keeps the three
    // minimums together and the three maximums together, two bytes per axis.
    std::array<int32_t, 6> bounds(uint32_t light) const {
        return {s16(light + ls::bounds_min),     s16(light + ls::bounds_max),     s16(light + ls::bounds_min + 2),
                s16(light + ls::bounds_max + 2), s16(light + ls::bounds_min + 4), s16(light + ls::bounds_max + 4)};
    }
    // Category and directional lighting are written on each call, so leaving them out sets both
    // back to 0.
    void place_object(float x, float y, float z, int8_t category = 0, uint8_t directional = 0) {
        recomp::write_f32(rdram(), object + obj::x_position, x);
        recomp::write_f32(rdram(), object + obj::y_position, y);
        recomp::write_f32(rdram(), object + obj::z_position, z);
        recomp::write_s8(rdram(), header + oh::light_category, category);
        recomp::write_u8(rdram(), header + oh::directional_lighting, directional);
    }
    // Colour and intensity of the strongest (or merged) light, then the second's.
    std::array<uint32_t, 4> shade(uint32_t at = os::colour) const {
        return {u8(shading + at), u8(shading + at + 1), u8(shading + at + 2), u8(shading + at + 3)};
    }
    std::array<int32_t, 3> direction(uint32_t at) const {
        return {s16(shading + at), s16(shading + at + 2), s16(shading + at + 4)};
    }

private:
    uint32_t next_entry_ = entry_area;
};

TEST_F(LightTest, TheTableHandsOutRecordsAndTakesRemovedOnesBack) {
    // Replaces the fixture's table of four with one of two, so the third add finds it full and
    // gets 0.
    call(lights_init, 2);
    const uint32_t first = add({});
    const uint32_t second = add({});
    ASSERT_NE(first, 0u);
    ASSERT_NE(second, 0u);
    EXPECT_EQ(add({}), 0u);
    EXPECT_EQ(call<int32_t>(light_count), 2);
    call(light_remove, 0x80001234u); // not live: nothing changes
    EXPECT_EQ(call<int32_t>(light_count), 2);
    call(light_remove, first);
    EXPECT_EQ(call<int32_t>(light_count), 1);
    // The freed record is handed out again, at the same address.
    EXPECT_EQ(add({}), first);
    call(lights_free);
    EXPECT_EQ(call<int32_t>(light_count), 0);
    // Without a table an add returns 0, just as it does with a full one.
    EXPECT_EQ(add({}), 0u);
}

TEST_F(LightTest, ColourTablesStepByDurationAndSkipEmptyEntries) {
    // Each key is red, green, blue, intensity and duration. The durations add up to table_total:
    // 10 + 20 + 30 = 60.
    colour_table(0, {{0, 0, 0, 0, 10}, {100, 0, 0, 0, 20}, {200, 60, 0, 30, 30}});
    colour_table(1, {{10, 20, 30, 40, 0}, {90, 0, 0, 0, 10}, {50, 0, 0, 0, 0}});
    colour_table(2, {{10, 20, 30, 40, 0}, {90, 0, 0, 0, 0}});
    const uint32_t light = add({.table = 0});
    EXPECT_EQ(u16(light + ls::table_total), 60u);
    // 35 ticks use up the first two durations, 10 and 20, and leave 5 in entry 2. The next 30
    // bring that to 35, which passes the 30 of entry 2 and wraps to entry 0 with 5 ticks.
    call(light_update, light, 35);
    EXPECT_EQ(u16(light + ls::table_entry), 2u);
    EXPECT_EQ(u16(light + ls::table_ticks), 5u);
    // The step is the 16.16 reciprocal of the duration, cut to 2184. The last key blends towards
    // the first: red falls from 200 towards 0 by 200 * 5 * 2184, to about 166.7.
    const int32_t step = 65536 / 30;
    EXPECT_EQ(s32(light + ls::colour), (200 << 16) + (0 - 200) * 5 * step);
    EXPECT_EQ(s32(light + ls::colour + 4), (60 << 16) + (0 - 60) * 5 * step);
    call(light_update, light, 30);
    EXPECT_EQ(u16(light + ls::table_entry), 0u);
    EXPECT_EQ(u16(light + ls::table_ticks), 5u);

    const uint32_t skipping = add({.table = 1});
    call(light_update, skipping, 3);
    EXPECT_EQ(u16(skipping + ls::table_entry), 1u);
    // Entry 0 lasts no time and is passed over. Entry 2 has no duration either but is still the
    // colour blended towards: 3 of 10 ticks from 90 to 50 give about 78.
    EXPECT_EQ(s32(skipping + ls::colour), (90 << 16) + (50 - 90) * 3 * (65536 / 10));
    const uint32_t still = add({.table = 2});
    call(light_update, still, 7);
    // With durations that add up to 0 the light stays on its first key, whatever ticks are passed.
    EXPECT_EQ(s32(still + ls::colour), 10 << 16);
    EXPECT_EQ(s32(still + ls::intensity), 40 << 16);
    EXPECT_EQ(u16(still + ls::table_entry), 0u);
}

TEST_F(LightTest, TimedChangesEndOnTheirLastTick) {
    struct Case {
        int32_t ticks;
        int32_t change;
        int32_t end;
    };
    // 255 in 16.16 is 0xFF0000. Over 60 ticks it divides evenly into 0x44000; over 7 it is cut to
    // 0x246DB6, and seven such steps end at 0xFEFFFA, 6 short. The end value is the sum of the
    // steps and is not set to the target.
    for (const Case& c : {Case{60, 0x44000, 0xFF0000}, Case{7, 0x246DB6, 0xFEFFFA}}) {
        SCOPED_TRACE(c.ticks);
        const uint32_t light = add({.colour = {0, 0, 0, 0}});
        // Target and ticks come in pairs for red, green and blue. Tick counts of 0 and -1 both
        // store 0, so green and blue keep their 0 instead of going to 9.
        call(light_setup_colour_change, light, 255, c.ticks, 9, 0, 9, -1);
        call(light_setup_intensity_change, light, 0x1FF, c.ticks);
        EXPECT_EQ(s32(light + ls::change), c.change);
        EXPECT_EQ(u16(light + ls::ticks_left), static_cast<uint32_t>(c.ticks));
        EXPECT_EQ(u16(light + ls::ticks_left + 2), 0u); // green and blue have no ticks
        EXPECT_EQ(u16(light + ls::ticks_left + 4), 0u);
        // Seven updates of 10 pass 70 ticks, more than either case has. The 7-tick change applies
        // 7 of its first 10, and the 60-tick one has nothing left for the seventh update.
        for (int i = 0; i < 7; ++i) {
            call(light_update, light, 10);
        }
        EXPECT_EQ(s32(light + ls::colour), c.end);
        EXPECT_EQ(u16(light + ls::ticks_left), 0u);
        EXPECT_EQ(s32(light + ls::colour + 4), 0);
        // The target 0x1FF shows that the stored intensity is not limited to 255. The division is
        // repeated here because it also loses its remainder.
        EXPECT_EQ(s32(light + ls::intensity), c.ticks * ((0x1FF << 16) / c.ticks));
        call(light_remove, light);
    }
}

TEST_F(LightTest, BoundsFollowTheKindAndDirectionTheTurns) {
    // A box takes x, y and z from radius, half height and half depth. The sphere below uses its
    // radius on the three axes, shifted by its position (10 - 100 = -90), and the cylinder uses
    // the radius for x and z and the half height for y.
    const uint32_t box = add({.kind = 0, .radius = 100, .half_height = 20, .half_depth = 50});
    EXPECT_EQ(bounds(box), (std::array<int32_t, 6>{-100, 100, -20, 20, -50, 50}));
    const uint32_t sphere = add({.position = {10, 0, 0}, .kind = 1, .radius = 100, .half_height = 20});
    EXPECT_EQ(bounds(sphere), (std::array<int32_t, 6>{-90, 110, -100, 100, -100, 100}));
    const uint32_t cylinder = add({.kind = 2, .radius = 100, .half_height = 20, .half_depth = 50});
    EXPECT_EQ(bounds(cylinder), (std::array<int32_t, 6>{-100, 100, -20, 20, -100, 100}));

    // A spot light turning a quarter turn in 64 ticks of 256, then for ever.
    const uint32_t spot = add({.type = 2, .yaw_change = 256});
    EXPECT_EQ(u16(spot + ls::yaw_ticks), 0xFFFFu);
    EXPECT_FLOAT_EQ(f32(spot + ls::direction + 8), 1.0f);
    // A full turn is 65536, so 64 * 256 = 0x4000 is a quarter, which swings the direction from +z
    // to +x.
    call(light_update, spot, 64);
    EXPECT_EQ(s16(spot + ls::yaw), 0x4000);
    EXPECT_NEAR(f32(spot + ls::direction), 1.0f, 1e-6f);
    EXPECT_NEAR(f32(spot + ls::direction + 8), 0.0f, 1e-6f);
    call(light_update, spot, 1000);
    // A count of 0xFFFF stands for an endless turn and is not counted down, even by 1000 ticks.
    EXPECT_EQ(u16(spot + ls::yaw_ticks), 0xFFFFu);
    recomp::write_u16(rdram(), spot + ls::yaw_ticks, 10);
    recomp::write_s16(rdram(), spot + ls::yaw, 0);
    call(light_update, spot, 4);
    // After 4 ticks 6 are left, so just 6 of these 20 count and the yaw stops at 10 * 256.
    call(light_update, spot, 20);
    EXPECT_EQ(s16(spot + ls::yaw), 10 * 256);
    EXPECT_EQ(u16(spot + ls::yaw_ticks), 0u);
}

TEST_F(LightTest, ObjectLightsFollowTheirOwner) {
    recomp::write_s16(rdram(), owner + obj::trans, 0x4000); // a quarter turn of yaw
    recomp::write_f32(rdram(), owner + obj::x_position, 1000.0f);
    // The offset is in the owner's frame: the quarter turn carries 10 along z to 10 along x, hence
    // 1000 + 10 = 1010.
    const HeaderLightPlan plan{.kind = 1, .offset = {0, 0, 10}, .radius = 50};
    RomData(rdram()).bytes(entry_area + 0x800, header_light_entry(plan));
    const uint32_t light = call<uint32_t>(light_add_from_object_header, owner, entry_area + 0x800);
    ASSERT_NE(light, 0u);
    EXPECT_EQ(u8(light + ls::enabled), 1u);
    EXPECT_NEAR(f32(light + ls::position), 1010.0f, 1e-3f);
    EXPECT_NEAR(f32(light + ls::position + 8), 0.0f, 1e-3f);
    recomp::write_f32(rdram(), owner + obj::x_position, 2000.0f);
    // The light keeps its link to the owner, so one update moves both position and bounds: 2010 -
    // 50 = 1960.
    call(light_update_all, 1);
    EXPECT_NEAR(f32(light + ls::position), 2010.0f, 1e-3f);
    EXPECT_EQ(s16(light + ls::bounds_min), 1960);
}

TEST_F(LightTest, FallOffModesWeighTheLightByDistance) {
    struct Case {
        uint8_t mode;
        uint32_t intensity;
    };
    // The object is 50 from a light of radius 100 and intensity 200. Mode 1 falls off linearly,
    // 200 * (1 - 50 / 100) = 100, and mode 0 leaves the full 200.
    for (const Case& c : {Case{1, 100}, Case{2, 58}, Case{3, 141}, Case{4, 99}, Case{5, 50}, Case{0, 200}}) {
        SCOPED_TRACE(static_cast<int>(c.mode));
        // Starting a new table drops the light of the previous case, which would otherwise shade
        // the object too.
        call(lights_init, 4);
        add({.position = {50, 0, 0}, .kind = 1, .falloff = c.mode, .colour = {10, 20, 30, 200}, .radius = 100});
        place_object(0.0f, 0.0f, 0.0f);
        call(light_update_shading, object);
        EXPECT_EQ(shade(), (std::array<uint32_t, 4>{10, 20, 30, c.intensity}));
    }
}

TEST_F(LightTest, OnlyLightsOfTheObjectsCategoryInReachCount) {
    add({.position = {50, 0, 0}, .kind = 1, .mask = 4, .colour = {10, 20, 30, 200}, .radius = 100});
    struct Case {
        const char* name;
        int8_t category;
        float x, y;
        std::array<uint32_t, 4> shading;
    };
    // Mask 4 is bit 2, so it admits category 2. The bounds run in x from -50 to 150, which 151
    // just misses. The point (140, 90) lies inside the box but about 127 from the centre, past the
    // radius of 100. White with intensity 0 is the unlit result.
    for (const Case& c : {Case{"category 2", 2, 0.0f, 0.0f, {10, 20, 30, 200}},
                          Case{"category 0: another mask", 0, 0.0f, 0.0f, {255, 255, 255, 0}},
                          Case{"category 5: no light", 5, 0.0f, 0.0f, {255, 255, 255, 0}},
                          Case{"outside the bounds", 2, 151.0f, 0.0f, {255, 255, 255, 0}},
                          Case{"in the bounds, past the radius", 2, 140.0f, 90.0f, {255, 255, 255, 0}}}) {
        SCOPED_TRACE(c.name);
        place_object(c.x, c.y, 0.0f, c.category);
        call(light_update_shading, object);
        EXPECT_EQ(shade(), c.shading);
    }
    recomp::write_u8(rdram(), header + oh::ignores_lights, 1);
    // In reach and of the right category, the object would get {10, 20, 30, 200} if the flag did
    // not stop the update.
    place_object(0.0f, 0.0f, 0.0f, 2);
    call(light_update_shading, object);
    EXPECT_EQ(shade(), (std::array<uint32_t, 4>{255, 255, 255, 0})); // kept as it was
}

TEST_F(LightTest, CylindersMeasureAcrossAndSpotsAlong) {
    add({.position = {10, 50, 0},
         .kind = 2,
         .falloff = 1,
         .colour = {0, 0, 0, 100},
         .radius = 100,
         .half_height = 100});
    place_object(0.0f, 0.0f, 0.0f, 0, 1);
    call(light_update_shading, object);
    // Height is left out of a cylinder's distance: 100 * (1 - 10 / 100) = 90.
    EXPECT_EQ(u8(shading + os::light_intensity), 90u); // 10 away, not 51
    // Directions are unit vectors scaled by 8192 that point from the object towards the light.
    EXPECT_EQ(direction(os::strongest_direction), (std::array<int32_t, 3>{8192, 0, 0}));

    call(lights_init, 4);
    add({.kind = 1, .colour = {0, 0, 0, 100}, .radius = 100}); // at the object itself
    call(light_update_shading, object);
    EXPECT_EQ(u8(shading + os::light_intensity), 100u);
    // At distance 0 there is no direction to scale, and -z is stored instead.
    EXPECT_EQ(direction(os::strongest_direction), (std::array<int32_t, 3>{0, 0, -8192}));
    EXPECT_EQ(u8(shading + os::second_intensity), 0u);

    // A spot light of yaw and pitch 0 shines along -z: an object behind it stays dark,
    // one in front is lit.
    call(lights_init, 4);
    // Both positions are within the radius, 50 and 10 away, so the side of the light decides. The
    // stored direction of such a light is +z, opposite to the way it shines.
    add({.position = {0, 0, -50}, .kind = 1, .type = 2, .colour = {0, 0, 0, 100}, .radius = 100});
    place_object(0.0f, 0.0f, 0.0f, 0, 0);
    call(light_update_shading, object);
    EXPECT_EQ(shade()[3], 0u);
    place_object(0.0f, 0.0f, -60.0f, 0, 0);
    call(light_update_shading, object);
    EXPECT_EQ(shade()[3], 100u);
}

TEST_F(LightTest, SeveralLightsMergeOrTheTwoStrongestAreKept) {
    add({.kind = 0, .colour = {200, 0, 0, 200}, .radius = 10, .half_height = 10, .half_depth = 10});
    add({.kind = 0, .colour = {0, 100, 0, 100}, .radius = 10, .half_height = 10, .half_depth = 10});
    place_object(0.0f, 0.0f, 0.0f);
    call(light_update_shading, object);
    // Merging weighs a colour by its light's intensity over the strongest: green 100 * 100 / 200 =
    // 50. The intensity is the larger one, 200, not the sum.
    EXPECT_EQ(shade(), (std::array<uint32_t, 4>{200, 50, 0, 200}));

    call(lights_init, 4);
    // The weakest light is added first and has to give way to the later two. One axis per light
    // shows which direction was kept with which colour.
    add({.position = {0, 0, 10}, .kind = 1, .colour = {1, 1, 1, 30}, .radius = 100});
    add({.position = {10, 0, 0}, .kind = 1, .colour = {2, 2, 2, 90}, .radius = 100});
    add({.position = {0, 10, 0}, .kind = 1, .colour = {3, 3, 3, 60}, .radius = 100});
    // Directional lighting is what switches from one merged light to a strongest and a second.
    place_object(0.0f, 0.0f, 0.0f, 0, 1);
    call(light_update_shading, object);
    EXPECT_EQ(shade(), (std::array<uint32_t, 4>{2, 2, 2, 90}));
    EXPECT_EQ(direction(os::strongest_direction), (std::array<int32_t, 3>{8192, 0, 0}));
    EXPECT_EQ(shade(os::second_colour), (std::array<uint32_t, 4>{3, 3, 3, 60}));
    EXPECT_EQ(direction(os::second_direction), (std::array<int32_t, 3>{0, 8192, 0}));
}

} // namespace
