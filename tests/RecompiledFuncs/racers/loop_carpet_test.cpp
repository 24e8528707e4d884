// The loop-track mode (its time limits, the thrust while the heading lines up, the
// computer racers' steering) and the carpet's borrowing of the plane driver.
#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "vehicle_fixture.h"

namespace {

using namespace test_support;
using namespace game::data::racers;
namespace ob = game::records::object;
namespace tr = game::records::obj_transform;
namespace rd = game::records::racer_data;

// Drives func_8004CC20 through loop() on racers whose record puts them in the loop-track mode,
// then reads the outcome back from the record, the velocity and the call log. Each test seeds the
// fields just beside a limit, so that one update shows on which side of it the code acts. The
// camera test calls update_camera_loop directly instead, on a racer that is not in the mode.
class LoopTrackTest : public VehicleTest {
protected:
    LoopTrackTest() {
        faked_racer_calls.insert("func_80053750");
        faked_racer_calls.insert("set_collision_mode");
    }
    void loop(uint32_t object) { drive(func_8004CC20, object); }
    // The two fields differ so that leaving the mode can be seen: vehicle goes from 4 back to 1,
    // the value kept in vehicle_real.
    static RacerDataBuilder in_mode() { return RacerDataBuilder().u8(rd::vehicle, 4).u8(rd::vehicle_real, 1); }
};

TEST_F(LoopTrackTest, TheModeLasts600UpdatesOr60Airborne) {
    struct Case {
        const char* name;
        int16_t timer;
        // In this mode rd::stunt counts the airborne updates, so airborne is written to that field
        // and airborne_after is read from it.
        int8_t contacts, airborne;
        int32_t vehicle, airborne_after;
        size_t respawns;
    };
    // Each timer starts at its limit or one below. From 599 the update still belongs to the mode,
    // while from 600 it ends it; airborne 59 becomes 60 and stays, while 60 ends the mode and
    // leaves the count at 0.
    for (const Case& c : {Case{"the 600th update", 599, 4, 0, 4, 0, 0}, Case{"the 601st", 600, 4, 0, 1, 0, 1},
                          Case{"60 airborne", 0, 0, 59, 4, 60, 0}, Case{"the 61st airborne", 0, 0, 60, 1, 0, 0},
                          Case{"ground restarts the count", 0, 4, 59, 4, 0, 0}}) {
        SCOPED_TRACE(c.name);
        // The 601st update logs a func_800230D0 call, which would otherwise be counted again in
        // the cases after it.
        log_.calls.clear();
        const uint32_t object = racer(0, in_mode()
                                             .u16(rd::loop_timer, static_cast<uint16_t>(c.timer))
                                             .u8(rd::ground_contacts, static_cast<uint8_t>(c.contacts))
                                             .u8(rd::stunt, static_cast<uint8_t>(c.airborne)));
        loop(object);
        EXPECT_EQ(s8(racer_record(object) + rd::vehicle), c.vehicle);
        EXPECT_EQ(s8(racer_record(object) + rd::stunt), c.airborne_after);
        // Only running out of time makes this call; leaving the mode through the airborne count
        // restores the vehicle without it.
        EXPECT_EQ(log_.named("func_800230D0").size(), c.respawns);
    }
}

TEST_F(LoopTrackTest, AHeadingErrorOver4096GivesNoThrust) {
    // The two errors lie on either side of 4096, and both divide evenly by 8, so the expected
    // headings are exactly 500 and 625.
    for (const int16_t error : {int16_t{4000}, int16_t{5000}}) {
        SCOPED_TRACE(error);
        const uint32_t object =
            racer(0, in_mode().u8(rd::ground_contacts, 4).u16(rd::yaw_target, static_cast<uint16_t>(error)));
        loop(object);
        // The heading closes an eighth of the error in both cases, so above the limit the racer
        // goes on turning and only the thrust is withheld.
        EXPECT_EQ(s16(racer_record(object) + rd::heading), error >> 3);
        EXPECT_NEAR(vel(object, 2), error > 4096 ? 0.0f : -1.0f, 1e-4f) << "the thrust along the rear";
    }
}

TEST_F(LoopTrackTest, AComputerFollowsItsNodesAndSteers10WithoutOne) {
    computer_updated();
    // Without a node: the constant steer pushes the velocity across by speed x 10 / 360.
    const uint32_t lone = racer(-1, in_mode().u8(rd::ground_contacts, 4).f32(rd::forward_speed, 36.0f));
    loop(lone);
    // 36 x 10 / 360 = 1, and the push goes toward negative x.
    EXPECT_NEAR(vel(lone, 0), -1.0f, 1e-4f);
    // This has to be checked before the second racer runs, because the log is not cleared within
    // this test.
    EXPECT_EQ(log_.named("onscreen_ai_racer_physics").size(), 1u);

    // A node within 200 hands over to its first link that is not where the racer came from.
    const uint32_t from = add_object(0.0f, 0.0f, 0.0f);
    const uint32_t next = add_object(0.0f, 0.0f, 900.0f);
    const uint32_t near_node = add_object(0.0f, 0.0f, 100.0f);
    constexpr uint32_t links = 0x80715600;
    // The node the racer came from is listed first on purpose: code that simply took the first
    // link would send the racer back.
    recomp::write_u32(rdram(), links, from);
    recomp::write_u32(rdram(), links + 4, next);
    // The node's behaviour_data points at a list of node addresses, four bytes each.
    recomp::write_u32(rdram(), near_node + ob::behaviour_data, links);
    const uint32_t object =
        racer(-1, in_mode().u8(rd::ground_contacts, 4).u32(rd::node_target, near_node).u32(rd::challenge_marker, from));
    loop(object);
    EXPECT_EQ(u32(racer_record(object) + rd::node_target), next);
    // The node just reached becomes the one the racer came from, so the next handover can skip it
    // in turn.
    EXPECT_EQ(u32(racer_record(object) + rd::challenge_marker), near_node);
}

TEST_F(LoopTrackTest, TheLoopCameraPullsOutDuringTheCountdownAndAddsItsOffset) {
    namespace cam = game::records::camera;
    struct Case {
        int32_t countdown;
        float distance;
    };
    // From 0 an eighth of the way to 120, or to 120 + 4 per update over 60 of the countdown.
    for (const Case& c : {Case{0, 15.0f}, Case{100, 35.0f}}) {
        SCOPED_TRACE(c.countdown);
        recomp::write_s32(rdram(), racer_countdown, c.countdown);
        // The distance carries over from one update to the next, so without this reset the second
        // case would start from 15.
        recomp::write_f32(rdram(), camera_at + cam::distance, 0.0f);
        recomp::write_f32(rdram(), camera_at + cam::offset_y, 3.0f);
        // The camera already has the yaw that belongs to heading 0x1000, so the update should
        // leave it alone and copy it to the record.
        recomp::write_s16(rdram(), camera_at + cam::yaw, static_cast<int16_t>(0x8000 - 0x1000));
        const uint32_t object = racer(0, RacerDataBuilder().u16(rd::heading, 0x1000), 0.0f, 50.0f, 0.0f);
        call(update_camera_loop, 1.0f, object, racer_record(object));
        EXPECT_FLOAT_EQ(f32(camera_at + cam::distance), c.distance);
        EXPECT_EQ(s16(camera_at + cam::yaw), static_cast<int16_t>(0x8000 - 0x1000));
        EXPECT_EQ(s16(racer_record(object) + rd::camera_yaw), static_cast<int16_t>(0x8000 - 0x1000));
        // 53 is the racer's height of 50 plus the offset of 3; anything beyond that is the
        // camera's own lift.
        EXPECT_GT(f32(camera_at + cam::y), 53.0f) << "lifted above the racer and moved by the offset";
    }
}

// Replaces the plane driver func_80049794 with an action that notes the vehicle kind during the
// call and leaves its own animation values on the object. The test can then tell what
// update_carpet sets up before the flight from what it puts back or overwrites afterwards.
class CarpetTest : public VehicleTest {
protected:
    CarpetTest() {
        faked_racer_calls.insert("func_80061C0C");
        faked_racer_calls.insert("func_80049794");
        log_.actions["func_80049794"] = [this](uint8_t* rdram, recomp_context* ctx) {
            const uint32_t object = recomp::arg<uint32_t>(ctx, 2);
            // The kind has to be sampled here, since update_carpet has restored the original one
            // by the time it returns.
            vehicle_in_flight_ = recomp::read_s8(rdram, recomp::arg<uint32_t>(ctx, 3) + rd::vehicle);
            recomp::write_s16(rdram, object + ob::animation_frame, 33); // the plane's steering frame
            recomp::write_s8(rdram, object + ob::animation_index, 2);
        };
    }
    // Starts at a value that is no expected kind, so the check for 10 fails if the plane driver is
    // never reached.
    int32_t vehicle_in_flight_ = -1;
};

TEST_F(CarpetTest, TheFlightRunsAsKind10AndTheRiderFollows) {
    struct Case {
        const char* name;
        int8_t vehicle;
        bool rider;
        int32_t frame;
    };
    for (const Case& c : {Case{"kind 3", 3, false, 33}, Case{"kind 10 alone", 10, false, 33},
                          Case{"kind 10 with its rider", 10, true, 7}}) {
        SCOPED_TRACE(c.name);
        log_.calls.clear();
        // The rider exists in every case but is linked only in the last; staying at the origin in
        // the others shows that an unlinked object is left alone.
        const uint32_t rider = add_object(0.0f, 0.0f, 0.0f);
        const uint32_t object = racer(0,
                                      RacerDataBuilder()
                                          .u8(rd::vehicle, static_cast<uint8_t>(c.vehicle))
                                          .u8(rd::vehicle_real, static_cast<uint8_t>(c.vehicle))
                                          .u32(rd::ai_target_node, c.rider ? rider : 0)
                                          .u32(rd::engine_sound, 1),
                                      5.0f, 6.0f, 7.0f);
        // 5 differs from both the driver's 33 and the rider's 7, so a frame that nobody updated
        // would be noticed.
        recomp::write_s16(rdram(), object + ob::animation_frame, 5);
        recomp::write_s16(rdram(), object + tr::y_rotation, 1234);
        drive(update_carpet, object, 2, 2.0f);
        EXPECT_EQ(vehicle_in_flight_, 10);
        EXPECT_EQ(s8(racer_record(object) + rd::vehicle), c.vehicle);
        // The driver's index 2 is overwritten in every case, whereas its frame 33 survives unless
        // there is a rider.
        EXPECT_EQ(s8(object + ob::animation_index), 0);
        EXPECT_EQ(s16(object + ob::animation_frame), c.frame);
        EXPECT_EQ(log_.named("racer_sound_free").size(), 1u) << "the carpet is silent";
        EXPECT_EQ(f32(rider + tr::z_position), c.rider ? 7.0f : 0.0f);
        EXPECT_EQ(s16(rider + tr::y_rotation), c.rider ? 1234 : 0);
        EXPECT_EQ(log_.named("func_80061C0C").size(), c.rider ? 1u : 0u);
    }
}

} // namespace
