// Wave generators: slots, the column map, the ripple height they add, and the
// wave-power change.
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "recomp/memory.h"
#include "recompiled_funcs.h"
#include "test_support/water_level_builder.h"

namespace {

using namespace test_support;
using namespace game::data;
namespace wg = game::records::wave_generator;
namespace ws = game::records::wave_settings;
namespace obj = game::records::object;

// Four blocks of 64 in a row, 4 cells each: vertex columns 16 units apart, 21 of them
// (the level ends on a block line, so the grid has five block columns).
class WaveGeneratorsTest : public WaterTest {
protected:
    // Tests also call this between cases to get an empty generator table and column map back.
    void SetUp() override { load_water(water_level(water_grid(4, 1, 64), 64), WaveHeaderPlan{}); }

    // Generators are owned and destroyed by object address, so distinct indices stand for distinct
    // owners. The 0x100 spacing leaves room for a spawn entry at +0x80.
    static uint32_t object(uint32_t i) { return 0x80330000 + 0x100 * i; }

    // The default phase 0x4000 is a quarter of the 65536-step turn, where the sine is 1, so the
    // ripple at the centre equals the amplitude.
    uint32_t add(uint32_t i, float x, float z, float radius, float wavelength = 64.0f, int32_t flags = 0,
                 float amplitude = 2.0f, int32_t phase = 0x4000) {
        return call<uint32_t>(wavegen_register, object(i), x, z, radius, phase, 1.0f, wavelength, amplitude, flags);
    }
    // A column has eight one-byte places, with 0xFF marking a free one. The slots come back in
    // stored order, which the tests rely on to see where a new one was added.
    std::vector<int> column(int32_t c) const {
        std::vector<int> out;
        for (uint32_t k = 0; k < 8; ++k) {
            const uint8_t slot =
                recomp::read_u8(rdram(), u32(wave_generator_columns) + 8 * static_cast<uint32_t>(c) + k);
            if (slot != 0xFF) {
                out.push_back(slot);
            }
        }
        return out;
    }
    uint32_t owner(uint32_t slot) const { return u32(u32(wave_generator_owners) + 4 * slot); }
    float ripple(int32_t block, int32_t c, int32_t r) { return call<float>(waves_get_y, block, c, r); }
};

TEST_F(WaveGeneratorsTest, SlotsFillInOrderAndTheThirtyThirdIsRefused) {
    for (uint32_t i = 0; i < 32; ++i) {
        // The return value is the address of the record, so it also tells which slot was taken.
        EXPECT_EQ(add(i, 32.0f, 32.0f, 10.0f), u32(wave_generators) + wg::size * i) << i;
    }
    EXPECT_EQ(s32(wave_generator_count), 32);
    // Refusal returns 0 and must leave the count and the existing owners as they were.
    EXPECT_EQ(add(32, 32.0f, 32.0f, 10.0f), 0u);
    EXPECT_EQ(s32(wave_generator_count), 32);
    for (uint32_t i = 0; i < 32; ++i) {
        EXPECT_EQ(owner(i), object(i));
    }
}

TEST_F(WaveGeneratorsTest, DestroyingInAnyOrderFreesEverySlotForReuse) {
    for (uint32_t i = 0; i < 5; ++i) {
        add(i, 16.0f * static_cast<float>(i), 32.0f, 10.0f);
    }
    // Objects 1 and 2 remain, so slot 0 is the lowest one free when the next object registers.
    for (const uint32_t i : {3u, 0u, 4u}) {
        call(wavegen_destroy, object(i));
    }
    EXPECT_EQ(s32(wave_generator_count), 2);
    // The lowest free slot is taken next.
    EXPECT_EQ(add(7, 32.0f, 32.0f, 10.0f), u32(wave_generators));
    EXPECT_EQ(owner(0), object(7));
    // These are object numbers, not slots: object 7 now lives in slot 0.
    for (const uint32_t i : {1u, 7u, 2u}) {
        call(wavegen_destroy, object(i));
    }
    EXPECT_EQ(s32(wave_generator_count), 0);
    // The count alone would not show a slot left behind in the map, so all columns are looked at
    // as well.
    for (int32_t c = 0; c < s32(wave_column_count); ++c) {
        EXPECT_TRUE(column(c).empty()) << c;
    }
    // An object that owns nothing changes nothing.
    call(wavegen_destroy, object(9));
    EXPECT_EQ(s32(wave_generator_count), 0);
}

TEST_F(WaveGeneratorsTest, AGeneratorIsListedInTheColumnsItsRangeTouchesWithinTheGrid) {
    struct Case {
        const char* name;
        float x, radius;
        bool result;
        int32_t first, last; // listed columns, first > last for none
    };
    // The range is x less and plus the radius, divided by 16, rounded down and held to columns 0
    // to 20. For 32 and 10 that is 22 to 42, giving 1 to 2; for 320 and 40 it is 280 to 360,
    // giving 17 to 22, cut to 20.
    const Case cases[] = {
        {"inside", 32.0f, 10.0f, true, 1, 2},
        {"past the last column", 320.0f, 40.0f, true, 17, 20},
        {"over the first column", 0.0f, 20.0f, true, 0, 1},
        {"wholly left", -100.0f, 20.0f, false, 1, 0},
        {"wholly right", 400.0f, 20.0f, false, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        // A result of 0 here means that no column was touched. Unlike a refusal for want of a
        // slot, it still leaves the object owning one.
        EXPECT_EQ(add(0, c.x, 32.0f, c.radius) != 0, c.result);
        // The slot is claimed either way.
        EXPECT_EQ(s32(wave_generator_count), 1);
        EXPECT_EQ(owner(0), object(0));
        for (int32_t k = 0; k < s32(wave_column_count); ++k) {
            EXPECT_EQ(column(k), k >= c.first && k <= c.last ? std::vector<int>{0} : std::vector<int>{}) << k;
        }
    }
}

TEST_F(WaveGeneratorsTest, AFullColumnLeavesTheNinthGeneratorOut) {
    // Eight generators far along z fill columns 1 and 2; the ninth sits on vertex
    // (2, 2) at (32, 32) but is listed in neither.
    for (uint32_t i = 0; i < 8; ++i) {
        // At z = 100 with radius 4 these lie 68 from vertex (2, 2), so they take up the places
        // without adding any height there.
        EXPECT_NE(add(i, 32.0f, 100.0f, 4.0f), 0u);
    }
    // Registration still succeeds: the ninth gets a slot and a record, but no place in the map, so
    // the height sum does not find it.
    EXPECT_NE(add(8, 32.0f, 32.0f, 4.0f), 0u);
    EXPECT_EQ(column(2), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(ripple(0, 2, 2), 0.0f);
    // Taking one out closes the gap, and the next one is listed in its place.
    call(wavegen_destroy, object(3));
    // Slot 8 does not move into the freed place. Columns are filled when a generator is added, not
    // when another one leaves.
    EXPECT_EQ(column(2), (std::vector<int>{0, 1, 2, 4, 5, 6, 7}));
    add(9, 32.0f, 32.0f, 4.0f);
    // Object 9 takes slot 3, the lowest free, but is listed last. The order within a column is the
    // order of adding, not of slot numbers.
    EXPECT_EQ(column(2), (std::vector<int>{0, 1, 2, 4, 5, 6, 7, 3}));
    EXPECT_NEAR(ripple(0, 2, 2), 2.0f, 1e-3f);
}

TEST_F(WaveGeneratorsTest, TheSpawnEntryGivesTheGeneratorAndAWavelengthOfZeroStaysFinite) {
    const uint32_t entry = 0x80340000;
    const uint32_t o = object(0);
    recomp::write_f32(rdram(), o + obj::x_position, 40.0f);
    recomp::write_f32(rdram(), o + obj::z_position, 24.0f);
    recomp::write_u32(rdram(), o + obj::spawn_entry, entry);
    namespace ge = game::records::wavegen_entry;
    // Speed and amplitude are in sixteenths, so 24 becomes 1.5 and 40 becomes 2.5. The start phase
    // is the high byte of the 16-bit phase, so 0x12 becomes 0x1200.
    recomp::write_u8(rdram(), entry + ge::speed, 24);
    recomp::write_u8(rdram(), entry + ge::start_phase, 0x12);
    recomp::write_u16(rdram(), entry + ge::radius, 30);
    recomp::write_u16(rdram(), entry + ge::amplitude, 40);
    recomp::write_u16(rdram(), entry + ge::wavelength, 0);
    recomp::write_u8(rdram(), entry + ge::linear_x, 0);
    recomp::write_u8(rdram(), entry + ge::linear_z, 7);
    const uint32_t g = call<uint32_t>(wavegen_add, o);
    ASSERT_EQ(g, u32(wave_generators));
    EXPECT_EQ(f32(g + wg::x), 40.0f);
    // The z limits are 24 less and plus the radius of 30.
    EXPECT_EQ(f32(g + wg::z_min), -6.0f);
    EXPECT_EQ(f32(g + wg::z_max), 54.0f);
    EXPECT_EQ(f32(g + wg::radius_squared), 900.0f);
    EXPECT_EQ(recomp::read_u16(rdram(), g + wg::phase), 0x1200);
    EXPECT_EQ(f32(g + wg::speed), 1.5f);
    EXPECT_EQ(s32(g + wg::speed_step), 24); // 1.5 x 16 at 60 Hz
    EXPECT_EQ(f32(g + wg::amplitude), 2.5f);
    // A wavelength of 0 is raised to 1, which keeps the wave number, 65536 divided by the
    // wavelength, from dividing by zero.
    EXPECT_EQ(f32(g + wg::wavelength), 1.0f);
    EXPECT_EQ(f32(g + wg::wave_number), 65536.0f);
    EXPECT_EQ(recomp::read_u8(rdram(), g + wg::linear_x), 0);
    // The entry's 7 is not copied as it stands; the record holds 2.
    EXPECT_EQ(recomp::read_u8(rdram(), g + wg::linear_z), 2);

    // PAL consoles take the other factor.
    recomp::write_s32(rdram(), tv_type, 0);
    // The step is worked out at registration, so the console type must be set before add. Speed 1
    // gives 16 x 60 / 50 = 19.2, kept as 19.
    EXPECT_EQ(s32(add(1, 32.0f, 32.0f, 10.0f) + wg::speed_step), 19);
}

TEST_F(WaveGeneratorsTest, RipplesRunOutwardAndFadeOverTheRadius) {
    // Vertex (2, 2) of block 0 lies at (32, 32).
    for (const int32_t flags : {0, 1, 2}) {
        SCOPED_TRACE(flags);
        SetUp();
        add(0, 32.0f, 32.0f, 20.0f, 64.0f, flags, 2.0f, 0x4000);
        // At the centre: sin(phase) x amplitude.
        EXPECT_NEAR(ripple(0, 2, 2), 2.0f, 1e-3f);
    }
    SetUp();
    // The generator is 16 away from the vertex at x = 32, equal to its radius, so the fade has
    // reached zero.
    add(0, 48.0f, 32.0f, 16.0f);
    EXPECT_EQ(ripple(0, 2, 2), 0.0f); // exactly at the radius
    SetUp();
    // The wavelength changes as well as the radius. At 64, a distance of 16 is a quarter turn,
    // which from phase 0x4000 lands on a zero of the sine and would hide the ripple; at 48 it is a
    // third of a turn.
    add(0, 48.0f, 32.0f, 16.01f, 48.0f);
    EXPECT_NE(ripple(0, 2, 2), 0.0f);

    // Straight waves along x: equal phases either side of the line.
    SetUp();
    add(0, 32.0f, 32.0f, 30.0f, 40.0f, 1, 2.0f, 0x1000);
    // Columns 1 and 3 are at x = 16 and 48, each 16 from the line at 32, so phase and fade agree
    // exactly and the floats can be compared for equality.
    EXPECT_EQ(ripple(0, 1, 2), ripple(0, 3, 2));
    EXPECT_NE(ripple(0, 1, 2), 0.0f);

    // No active generator: nothing, even with the column map still listing slots.
    recomp::write_s32(rdram(), wave_generator_count, 0);
    EXPECT_EQ(ripple(0, 2, 2), 0.0f);
}

TEST_F(WaveGeneratorsTest, MovingAndScalingKeepTheColumnMapAndRecordInStep) {
    const uint32_t g = add(0, 32.0f, 32.0f, 10.0f, 64.0f);
    // The arguments are offsets: x goes from 32 to 96 and z from 32 to 40. The range 86 to 106
    // then touches columns 5 and 6, and the old columns must let go of the slot.
    call(func_800BF9F8, g, 64.0f, 8.0f);
    EXPECT_EQ(f32(g + wg::x), 96.0f);
    EXPECT_EQ(f32(g + wg::z_min), 30.0f);
    EXPECT_TRUE(column(1).empty());
    EXPECT_EQ(column(5), std::vector<int>{0});
    EXPECT_EQ(column(6), std::vector<int>{0});
    // These are amounts to add. Radius 10 - 20 and wavelength 64 - 100 would fall below zero and
    // are held at 1, so z_min becomes 40 - 1 = 39. Speed 1 + 1 gives a step of 32.
    call(wavegen_scale, g, -20.0f, 1.0f, -100.0f, 0.5f);
    EXPECT_EQ(f32(g + wg::radius), 1.0f);
    EXPECT_EQ(f32(g + wg::z_min), 39.0f);
    EXPECT_EQ(f32(g + wg::radius_squared), 100.0f); // kept
    EXPECT_EQ(f32(g + wg::wavelength), 1.0f);
    EXPECT_EQ(s32(g + wg::speed_step), 32);
    EXPECT_EQ(f32(g + wg::amplitude), 2.5f);
    // A null record must be ignored. Nothing is compared afterwards; it is enough that both calls
    // return.
    call(func_800BF9F8, 0u, 1.0f, 1.0f);
    call(wavegen_scale, 0u, 1.0f, 1.0f, 1.0f, 1.0f);
}

class WavePowerTest : public WaveGeneratorsTest {
protected:
    void SetUp() override {
        WaveGeneratorsTest::SetUp();
        // Two racers: a computer one, then player one at the origin.
        constexpr uint32_t racers = 0x80350000;
        for (uint32_t i = 0; i < 2; ++i) {
            // The behaviour data sits at +0x80 inside the racer's own 0x100 bytes. Its first
            // halfword is the player number, -1 for a computer racer.
            const uint32_t r = racers + 0x100 + 0x100 * i;
            recomp::write_u32(rdram(), racers + 4 * i, r);
            recomp::write_u32(rdram(), r + obj::behaviour_data, r + 0x80);
            recomp::write_s16(rdram(), r + 0x80, i == 0 ? -1 : 0);
        }
        recomp::write_u32(rdram(), racers_by_slot, racers);
        recomp::write_s32(rdram(), racer_count, 2);
    }
    // The target is given in 1/256 units, so 3 * 256 asks for a power of 3.0.
    uint32_t power_object(uint32_t i, float x, uint16_t radius, uint16_t target, uint16_t duration) {
        const uint32_t o = object(i), entry = o + 0x80;
        recomp::write_f32(rdram(), o + obj::x_position, x);
        recomp::write_u32(rdram(), o + obj::spawn_entry, entry);
        namespace pe = game::records::wavepower_entry;
        recomp::write_u16(rdram(), entry + pe::radius, radius);
        recomp::write_u16(rdram(), entry + pe::target, target);
        recomp::write_u16(rdram(), entry + pe::duration, duration);
        return o;
    }
    float power() const { return f32(wave_settings + ws::wave_power); }
};

TEST_F(WavePowerTest, PlayerOneStartsAChangeThatLandsOnTheTarget) {
    const uint32_t near = power_object(0, 5.0f, 10, 3 * 256, 4);
    const uint32_t far = power_object(1, 50.0f, 10, 0, 4);
    call(obj_loop_wavepower, far);
    // The object is 50 from player one with a radius of 10, so it must not fire.
    EXPECT_EQ(s32(wave_power_frames), 0);
    call(obj_loop_wavepower, near);
    EXPECT_EQ(u32(wave_last_power), near);
    EXPECT_EQ(s32(wave_power_frames), 4);
    // The power starts at 1, so the step is (3 - 1) / 4.
    EXPECT_EQ(f32(wave_power_step), 0.5f);
    call(waves_update, 1);
    EXPECT_EQ(power(), 1.5f);
    // Re-entering the one that fired last does nothing.
    recomp::write_f32(rdram(), wave_power_target, 9.0f);
    call(obj_loop_wavepower, near);
    // Had the object fired again, the frames would have gone back to 4.
    EXPECT_EQ(s32(wave_power_frames), 3);
    recomp::write_f32(rdram(), wave_power_target, 3.0f);
    // Ticks past the frames land exactly on the target.
    call(waves_update, 7);
    // Three frames remain. Seven full steps from 1.5 would reach 5.0, so the end of the change has
    // to set the target itself.
    EXPECT_EQ(power(), 3.0f);
    EXPECT_EQ(s32(wave_power_frames), 0);
    call(waves_update, 7);
    EXPECT_EQ(power(), 3.0f);
}

TEST_F(WavePowerTest, ADurationOfZeroLeavesThePowerAndNoPlayerOneNoChange) {
    // The target of 5 must not be jumped to at once; with no frames to spread it over, the change
    // is dropped.
    call(obj_loop_wavepower, power_object(0, 0.0f, 10, 5 * 256, 0));
    call(waves_update, 2);
    EXPECT_EQ(power(), 1.0f);
    // This is the second racer's player number. With 1 in place of 0 no racer counts as player
    // one, so an object at the origin has nobody to set it off.
    recomp::write_s16(rdram(), 0x80350200 + 0x80, 1);
    recomp::write_u32(rdram(), wave_last_power, 0);
    call(obj_loop_wavepower, power_object(1, 0.0f, 10, 5 * 256, 8));
    EXPECT_EQ(s32(wave_power_frames), 0);
}

TEST_F(WaveGeneratorsTest, TheUpdateAdvancesOwnedGeneratorsBySixteenthsOfTheirStep) {
    const uint32_t g = add(0, 32.0f, 32.0f, 10.0f, 64.0f, 0, 2.0f, 0xFFFA);
    recomp::write_s32(rdram(), g + wg::speed_step, 40);
    // Ticks are multiplied in before the shift: shifting first would give 3 x 2 = 6. 0xFFFA + 7
    // passes 0xFFFF and comes round to 1.
    call(waves_update, 3); // 120 >> 4 = 7, wrapping at 16 bits
    EXPECT_EQ(recomp::read_u16(rdram(), g + wg::phase), 0x0001);
    call(waves_update, 1); // 40 >> 4 = 2
    EXPECT_EQ(recomp::read_u16(rdram(), g + wg::phase), 0x0003);
}

} // namespace
