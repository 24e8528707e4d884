// Putting a racer back at the start: beside the last gate, at the setup point, or
// where it is, with its speeds, progress and camera history reset.
#include <cstdint>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "race_progress_fixture.h"

namespace {

using namespace test_support;
using namespace game::data;
namespace ob = game::records::object;
namespace rd = game::records::racer_data;
namespace inter = game::records::object_interaction;

// Each test builds a course, setup points, ground or none of these, adds a moving racer and calls
// func_800230D0 on it. The expected place differs, but the reset of speeds, progress and vehicle
// is the same, so expect_reset checks it for them all.
class StartPlacementTest : public RaceProgressTest {
protected:
    // A racer at (1, 2, 3) in its third lap, moving, with the real vehicle 2 and the
    // current vehicle 4.
    uint32_t moving_racer(int16_t player) {
        // The progress values fit a course of ten gates: 2 laps * 10 + gate 5 = 25 passed. Vehicle
        // 4 differs from the real vehicle 2 so that the return to the real one shows. The
        // interaction record is needed because expect_reset reads the position copied there.
        const uint32_t racer = add_racer(1.0f, 2.0f, 3.0f,
                                         RacerDataBuilder()
                                             .u16(rd::player_index, static_cast<uint16_t>(player))
                                             .u8(rd::lap, 2)
                                             .u8(rd::next_checkpoint, 5)
                                             .u16(rd::checkpoints_passed, 25)
                                             .u16(rd::heading, 0x1111)
                                             .u8(rd::vehicle, 4)
                                             .u8(rd::vehicle_real, 2)
                                             .f32(rd::forward_speed, 8.0f)
                                             .f32(rd::side_speed, 3.0f),
                                         InteractionRecord{});
        recomp::write_f32(rdram(), racer + ob::x_velocity, 5.0f);
        recomp::write_f32(rdram(), racer + ob::z_velocity, 6.0f);
        recomp::write_s16(rdram(), racer + ob::segment_index, 7);
        return racer;
    }
    // The gate's normal comes from the 15-bit sine table: within 0.01 of the exact position.
    void expect_reset(uint32_t racer, float x, float y, float z) {
        const uint32_t data = racer_record(racer);
        EXPECT_NEAR(f32(racer + ob::x_position), x, 0.01f);
        EXPECT_FLOAT_EQ(f32(racer + ob::y_position), y);
        EXPECT_NEAR(f32(racer + ob::z_position), z, 0.01f);
        EXPECT_NEAR(f32(data + rd::spawn_x), x, 0.01f);
        EXPECT_NEAR(f32(data + rd::spawn_x + 8), z, 0.01f);
        const uint32_t interaction = u32(racer + ob::interaction);
        EXPECT_NEAR(f32(interaction + inter::x), x, 0.01f);
        EXPECT_NEAR(f32(interaction + inter::z), z, 0.01f);
        // Each contact point is three floats, and all four collapse onto the racer's place, 15
        // units above it.
        for (const uint32_t point :
             {rd::contact_point_a, rd::contact_point_b, rd::contact_point_c, rd::contact_point_d}) {
            EXPECT_NEAR(f32(data + point), x, 0.01f);
            EXPECT_FLOAT_EQ(f32(data + point + 4), y + 15.0f);
            EXPECT_NEAR(f32(data + point + 8), z, 0.01f);
        }
        for (const uint32_t speed :
             {data + rd::forward_speed, data + rd::side_speed, racer + ob::x_velocity, racer + ob::z_velocity}) {
            EXPECT_EQ(f32(speed), 0.0f);
        }
        EXPECT_EQ(recomp::read_s8(rdram(), data + rd::next_checkpoint), 0);
        EXPECT_EQ(recomp::read_s8(rdram(), data + rd::vehicle), 2);
        // Whichever source the heading had, the object's own yaw must agree with it.
        EXPECT_EQ(s16(racer + ob::trans), s16(data + rd::heading));
    }
};

TEST_F(StartPlacementTest, BesideTheLastGateFacingAlongIt) {
    straight_course(10);
    const uint32_t racer = moving_racer(0);
    // The result is the gate used, here the last of nodes 0 to 9; the tests without gates get 0.
    EXPECT_EQ(call<uint32_t>(func_800230D0, racer, racer_record(racer)), node(9));
    expect_reset(racer, -35.0f, 0.0f, 900.0f);
    // The lap is kept and only the progress within it is dropped: 2 * 10 + 0 = 20, down from 25.
    EXPECT_EQ(s16(racer_record(racer) + rd::checkpoints_passed), 20);
    EXPECT_EQ(s16(racer_record(racer) + rd::heading), static_cast<int16_t>(call<uint32_t>(arctan2_f, 0.0f, 1.0f)));
    // A human racer's camera comes with it.
    const uint32_t camera = call<uint32_t>(cam_get_active_camera_no_cutscenes);
    EXPECT_NEAR(f32(camera + game::records::camera::x), -35.0f, 0.01f);
    EXPECT_NEAR(f32(camera + game::records::camera::z), 900.0f, 0.01f);
}

TEST_F(StartPlacementTest, WithoutGatesAtTheLastSetupPointOfParameterZeroWithItsYaw) {
    // Two points carry parameter 0 and the later one, at x = 20, wins. The third comes later still
    // but has parameter 1, so it must not be taken.
    for (const auto& [x, parameter, yaw] :
         {std::tuple{10.0f, 0, 0x0100}, std::tuple{20.0f, 0, 0x0200}, std::tuple{30.0f, 1, 0x0300}}) {
        const uint32_t point = add_object(x, 40.0f, 50.0f, {}, 11);
        recomp::write_s32(rdram(), point + ob::related, parameter);
        recomp::write_s16(rdram(), point + ob::trans, static_cast<int16_t>(yaw));
        recomp::write_s16(rdram(), point + ob::segment_index, 3);
    }
    const uint32_t racer = moving_racer(-1);
    // The yaw has to come from the chosen point, not from the object on which the search ended:
    // that mistake would give a heading of 0x0700 instead of 0x0200.
    recomp::write_s16(rdram(), racer + ob::trans, 0x0700); // the last object listed
    EXPECT_EQ(call<uint32_t>(func_800230D0, racer, racer_record(racer)), 0u);
    expect_reset(racer, 20.0f, 40.0f, 50.0f);
    EXPECT_EQ(s16(racer_record(racer) + rd::heading), 0x0200);
    EXPECT_EQ(s16(racer + ob::segment_index), 3);
    EXPECT_EQ(s16(racer_record(racer) + rd::checkpoints_passed), 0);
}

TEST_F(StartPlacementTest, WithNeitherGateNorSetupPointTheRacerStaysWhereItIs) {
    const uint32_t racer = moving_racer(-1);
    EXPECT_EQ(call<uint32_t>(func_800230D0, racer, racer_record(racer)), 0u);
    expect_reset(racer, 1.0f, 2.0f, 3.0f);
    // Segment and heading keep their old values because no gate or point supplies new ones; the
    // speeds and the next checkpoint are still reset.
    EXPECT_EQ(s16(racer + ob::segment_index), 7);
    EXPECT_EQ(s16(racer_record(racer) + rd::heading), 0x1111);
}

TEST_F(StartPlacementTest, TheRacerStandsOnTheTopmostGroundUnderItsPlace) {
    // Three floors stacked in segment 0, and a segment 1 without ground under the racer.
    LevelModelPlan plan;
    LevelSegmentPlan stacked;
    stacked.box = LevelSegmentBox{-100, -10, -100, 100, 110, 100};
    // The highest floor sits in the middle of the list, so taking the first or the last floor
    // found would fail. So would taking the nearest: the racer starts at height 2, close to the
    // floor at 0.
    for (const int16_t height : {0, 100, 50}) {
        stacked.batches.push_back(floor_batch(-100, -100, 200, height));
    }
    LevelSegmentPlan beside;
    // This floor starts at 300 in x and z, far from the racer at (1, 3). With no ground under it
    // the racer keeps its height of 2.
    beside.batches.push_back(floor_batch(300, 300, 50, 20));
    plan.segments = {stacked, beside};
    ObjectRom rom;
    rom.headers = {ObjectHeaderBuilder().build()};
    rom.types = {0};
    rom.level_models = {build_level_model(plan)};
    start(rom);
    write_collision_thresholds(rdram(), {});
    call(generate_track, 0);

    for (const auto& [segment, y] : {std::pair{0, 100.0f}, std::pair{1, 2.0f}}) {
        SCOPED_TRACE("segment " + std::to_string(segment));
        const uint32_t racer = moving_racer(-1);
        recomp::write_s16(rdram(), racer + ob::segment_index, static_cast<int16_t>(segment));
        call(func_800230D0, racer, racer_record(racer));
        expect_reset(racer, 1.0f, y, 3.0f);
    }
}

} // namespace
