// The car on the ground: the drag by speed and surface, surfaces past the tables, the
// sticky surface, the acceleration curve, the turn from reverse, the yaw push at speed,
// the hub guide's surface and the slope pull on a steep climb.
#include <cmath>
#include <cstdint>

#include <gtest/gtest.h>

#include "racer_fixture.h"

namespace {

using namespace test_support;
using namespace game::data::racers;
namespace ob = game::records::object;
namespace rd = game::records::racer_data;

constexpr uint32_t curve_factor = 0x800E6C08;      // f64
constexpr uint32_t slope_brake_limit = 0x800E6C38; // f64
constexpr uint32_t uphill_cap = 0x800E6C50;        // f32

// Calls func_80050A28 directly, the ground update that the car driver's tests replace with a fake.
// The surface under the wheels, the acceleration curve, the buttons and the constants are written
// into memory first, and one call then changes the speeds in the racer record and the shared yaw
// offset. Most tests isolate one term by leaving the wheels off the ground or by making a table
// flat.
class CarGroundTest : public RacerTest {
protected:
    static constexpr uint32_t curve_at = 0x80715000;
    static constexpr uint32_t side_push_at = 0x80715100;
    static constexpr uint32_t sticky_at = 0x80715200;

    CarGroundTest() {
        faking_wrapped_calls = true;
        fake_racer_calls({"rand_range", "sndp_stop", "audspat_calculate_echo"});
        recomp::write_u32(rdram(), racer_misc_asset, curve_at);
        for (uint32_t k = 0; k < 8; ++k) {
            recomp::write_f32(rdram(), side_push_at + 4 * k, 1.0f);
        }
        // The answer depends on the asset id: 8 gives the eight ones filled in above, 32 the
        // sticky surface's table, and any other id the general misc_table.
        log_.actions["get_misc_asset"] = [](uint8_t*, recomp_context* ctx) {
            const uint32_t id = recomp::arg<uint32_t>(ctx, 0);
            recomp::set_result(ctx, id == 8 ? side_push_at : (id == 32 ? sticky_at : misc_table));
        };
        recomp::write_s32(rdram(), racer_current_player, 0);
        recomp::write_s32(rdram(), racer_viewport_count, 1);
    }
    void ground(uint32_t object, int32_t rate = 1) {
        call(func_80050A28, object, racer_record(object), rate, static_cast<float>(rate));
    }
    // By default nothing is newly pressed, so a test that needs the press itself, such as Z on the
    // hub guide's surface, has to pass both masks.
    void buttons(uint32_t held, uint32_t pressed = 0) {
        recomp::write_u32(rdram(), racer_buttons_held, held);
        recomp::write_u32(rdram(), racer_buttons_pressed, pressed);
    }
    // Wheels on these surfaces (255: off the ground).
    static RacerDataBuilder wheels(uint8_t a, uint8_t b = 255, uint8_t c = 255, uint8_t d = 255) {
        // Only the four surface bytes are set here. The number of wheels in contact is a separate
        // field, which a test has to add itself to match.
        RacerDataBuilder data;
        data.u8(rd::contact_surface, a)
            .u8(rd::contact_surface + 1, b)
            .u8(rd::contact_surface + 2, c)
            .u8(rd::contact_surface + 3, d);
        return data;
    }
};

// Forward speed is negative, so drag raises it towards zero: 0.01 x 16 = 0.16 turns -4 into -3.84.
// At -0.9 the loss is 0.072, where the square would have given only 0.0081.
TEST_F(CarGroundTest, DragGrowsWithTheSquareOfTheSpeedAndIsLinearWhenCreeping) {
    surface(0, {.traction = 0.01f});
    surface(1, {.traction = 0.01f});
    surface(6, {.grip = 5.0f}); // where kind 25's traction would lie past the table
    struct Case {
        const char* name;
        uint8_t kind;
        float forward;
        uint32_t held;
        float after;
    };
    const Case cases[] = {
        {"A held at -4: 0.01 x 16", 1, -4.0f, 0x8000, -3.84f},
        {"-0.9 without A: linear", 1, -0.9f, 0, -0.828f},
        {"kind 25 reads entry 0", 25, -4.0f, 0x8000, -3.84f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        buttons(c.held);
        const uint32_t object = racer(0, wheels(c.kind).f32(rd::forward_speed, c.forward).u8(rd::ground_contacts, 1));
        ground(object);
        EXPECT_FLOAT_EQ(f32(racer_record(object) + rd::forward_speed), c.after);
        // Only the table lookup falls back to entry 0; the surface that is published keeps the
        // kind actually under the wheel, 25 included.
        EXPECT_EQ(u8(racer_ground_surface), c.kind);
    }
}

// The flat curve of ones gives the ordinary surface a gain of 1, from -5 to -6. On the sticky one,
// the 0.5 of entry 4 limits the gain, to -5.5. The side speed of 2 and the magnet timer of 3 are
// cleared there, while kind 5 keeps both.
TEST_F(CarGroundTest, FourWheelsOnTheStickySurfaceTakeItsTopSpeedAndLoseTheirGrip) {
    recomp::write_f64(rdram(), curve_factor, 1.0);
    for (uint32_t k = 0; k < 14; ++k) {
        recomp::write_f32(rdram(), curve_at + 4 * k, 1.0f);
    }
    recomp::write_f32(rdram(), sticky_at + 16, 0.5f); // entry 4: four wheels
    surface(4, {.grip = 1.0f});
    surface(5, {.grip = 1.0f});
    struct Case {
        uint8_t kind;
        float forward, side;
        int8_t magnet;
    };
    for (const Case& c : {Case{4, -5.5f, 0.0f, 0}, Case{5, -6.0f, 2.0f, 3}}) {
        SCOPED_TRACE(int{c.kind});
        const uint32_t object = racer(0, wheels(c.kind, c.kind, c.kind, c.kind)
                                             .f32(rd::forward_speed, -5.0f)
                                             .f32(rd::side_speed, 2.0f)
                                             .f32(rd::throttle, 1.0f)
                                             .u8(rd::magnet_timer, 3)
                                             .u8(rd::ground_contacts, 4));
        ground(object);
        const uint32_t r = racer_record(object);
        EXPECT_FLOAT_EQ(f32(r + rd::forward_speed), c.forward);
        EXPECT_NEAR(f32(r + rd::side_speed), c.side, 1e-3f); // through |cos roll| of the table
        EXPECT_EQ(s8(r + rd::magnet_timer), c.magnet);
    }
}

TEST_F(CarGroundTest, TheAccelerationCurveIsReadBetweenEntriesUpToTwelve) {
    recomp::write_f64(rdram(), curve_factor, 0.01);
    // Each entry holds its own index, so the speed gained, divided by 0.01, tells which point of
    // the curve was read. Entry 13 is filled too: at -12.5, reading on between 12 and 13 would
    // give -12.625 instead of -12.62.
    for (uint32_t k = 0; k < 14; ++k) {
        recomp::write_f32(rdram(), curve_at + 4 * k, static_cast<float>(k));
    }
    struct Case {
        float forward, after;
    };
    // 11.25 reads 0.75 x 11 + 0.25 x 12; at 12 or more entry 12 alone.
    for (const Case& c :
         {Case{-11.25f, -11.3625f}, Case{-12.5f, -12.62f}, Case{-20.0f, -20.12f}, Case{-4.0f, -4.04f}}) {
        SCOPED_TRACE(c.forward);
        // With all wheels off the ground, no surface drag mixes with the gain from the curve.
        const uint32_t object = racer(0, wheels(255).f32(rd::forward_speed, c.forward).f32(rd::throttle, 1.0f));
        ground(object);
        EXPECT_FLOAT_EQ(f32(racer_record(object) + rd::forward_speed), c.after);
    }
}

// A positive forward speed means the car is reversing. The turn adds 1536 to the yaw offset per
// call, so 21 calls reach 32256, still below 32767, and the 22nd goes past it and ends the turn.
// Until then the heading stays at 1000.
TEST_F(CarGroundTest, TheTurnFromReverseEndsPastHalfATurnAndReversesTheSpeed) {
    buttons(0x0010); // R
    recomp::write_s32(rdram(), racer_stick_x, 60);
    const uint32_t object = racer(0, wheels(255).f32(rd::forward_speed, 3.5f).u16(rd::heading, 1000));
    const uint32_t r = racer_record(object);
    for (int call_number = 1; call_number <= 21; ++call_number) {
        ground(object);
        // R is written again after each call so that the next one starts with it held, whatever
        // the update did to the buttons.
        buttons(0x0010);
    }
    EXPECT_EQ(s8(r + rd::turnaround_dir), 1);
    EXPECT_EQ(s16(r + rd::yaw_offset), static_cast<int16_t>(21 * 1536));
    EXPECT_EQ(s16(r + rd::heading), 1000);
    ground(object); // 22 x 1536 = 33792 passes 32767
    EXPECT_EQ(s8(r + rd::turnaround_dir), 0);
    // The finished half turn moves from the offset into the heading, and the sum 33767 wraps to
    // -31769 in 16 bits. The cast makes the expected value wrap the same way.
    EXPECT_EQ(s16(r + rd::heading), static_cast<int16_t>(1000 + 32767));
    EXPECT_EQ(s16(r + rd::last_turnaround), 32767);
    EXPECT_EQ(s16(r + rd::yaw_offset), 0);
    // The sign flips together with the half turn, so the car keeps travelling in the same world
    // direction, now nose first.
    EXPECT_FLOAT_EQ(f32(r + rd::forward_speed), -3.5f);
}

TEST_F(CarGroundTest, TheYawPushAtSpeedRisesAndFallsOverEightFrames) {
    const int32_t k_of_frame[8] = {0, 1, 2, 3, 3, 2, 1, 0};
    for (uint8_t frame = 0; frame < 8; ++frame) {
        SCOPED_TRACE(int{frame});
        // The push is added to this shared offset, so it is set back to 6000 for each frame. The
        // peak, at frames 3 and 4, is 3 x 400, giving 7200.
        recomp::write_s32(rdram(), racer_yaw_offset, 6000);
        const uint32_t object = racer(0, wheels(255).f32(rd::forward_speed, -5.0f).u8(rd::frame_counter, frame));
        ground(object);
        EXPECT_EQ(s32(racer_yaw_offset), 6000 + 400 * k_of_frame[frame]);
    }
}

TEST_F(CarGroundTest, ZOnTheHubGuidesSurfaceCallsItForTheFirstPlayerOnly) {
    buttons(0x2000, 0x2000);
    for (const int16_t player : {int16_t{0}, int16_t{1}}) {
        SCOPED_TRACE(player);
        // The first player's call leaves 2 here, which has to be cleared or the second player's
        // check would see it.
        recomp::write_u8(rdram(), dav_status, 0);
        const uint32_t object = racer(player, wheels(12, 12, 12).u8(rd::ground_contacts, 3));
        ground(object);
        EXPECT_EQ(u8(dav_status), player == 0 ? 2u : 0u);
    }
}

TEST_F(CarGroundTest, TheSlopePullSkipsTheClimbWhoseDivisorWouldBeZero) {
    recomp::write_f64(rdram(), slope_brake_limit, 1.0);
    recomp::write_f32(rdram(), racer_gravity, 1.0f);
    float four_over_35 = 4.0f / 35.0f;
    // 4/35 has no exact float, and its product with 35 may miss 4. Stepping one float at a time
    // finds a cap whose product rounds to exactly 4, so that the divisor is truly zero and not
    // merely tiny.
    while (35.0f * four_over_35 != 4.0f) {
        four_over_35 = std::nextafter(four_over_35, 1.0f);
    }
    struct Case {
        float cap, after;
    };
    // With the cap at 0 the pull is down_z / 4 x gravity = -0.25.
    for (const Case& c : {Case{four_over_35, -5.0f}, Case{0.0f, -5.25f}}) {
        SCOPED_TRACE(c.cap);
        recomp::write_f32(rdram(), uphill_cap, c.cap);
        const uint32_t object = racer(0, wheels(255).f32(rd::forward_speed, -5.0f).f32(rd::down_z, -1.0f));
        ground(object);
        const float f = f32(racer_record(object) + rd::forward_speed);
        EXPECT_TRUE(std::isfinite(f));
        // At the first cap the pull is left out and the speed stays at -5. At a cap of 0 the
        // divisor is 4, and the pull of -0.25 gives -5.25.
        EXPECT_FLOAT_EQ(f, c.after);
        // Gravity still acts on the vertical speed in both cases; only the pull along the slope is
        // skipped.
        EXPECT_FLOAT_EQ(f32(object + ob::y_velocity), -1.0f);
    }
}

} // namespace
