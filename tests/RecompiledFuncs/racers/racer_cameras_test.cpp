// The camera functions of the car's modes: the chase camera's targets by layout and
// zoom, its swing decay, pitch follow, countdown snap and roll limit; the fixed camera
// turning the long way across the seam; the orbit; and the spectate-point camera.
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "racer_fixture.h"

namespace {

using namespace test_support;
using namespace game::data::racers;
namespace cam = game::records::camera;
namespace rd = game::records::racer_data;
namespace ob = game::records::object;
namespace tr = game::records::obj_transform;

// Runs the real camera functions of four modes on one racer at the origin and checks the camera
// record after one or more frames. The viewport layout and the result of func_80023568 are faked
// and come from layout_ and finish_. Camera and racer records live through a whole test, so a row
// has to write again whatever an earlier frame changed and its own result depends on.
class RacerCamerasTest : public RacerTest {
protected:
    RacerCamerasTest() {
        game_test::faking_world_calls = true; // the viewport layout
        faked_racer_calls.insert("func_80023568");
        real_racer_services.insert({"update_camera_car", "update_camera_fixed", "update_camera_finish_challenge",
                                    "update_camera_finish_race"});
        // Both fakes read the members at the time of the call, so a test can change layout_ or
        // finish_ between frames.
        log_.actions["cam_get_viewport_layout"] = [this](uint8_t*, recomp_context* ctx) {
            recomp::set_result(ctx, layout_);
        };
        log_.actions["func_80023568"] = [this](uint8_t*, recomp_context* ctx) { recomp::set_result(ctx, finish_); };
        recomp::write_u32(rdram(), racer_camera, camera_at);
        // 7 marks the segment as untouched: a later 7 means nothing was stored, and -1 means a
        // failed search was.
        recomp::write_s16(rdram(), camera_at + cam::segment, 7);
        object_ = racer(0);
        racer_ = racer_record(object_);
    }
    // The flag lies outside the fixture and would otherwise stay set for the tests that follow.
    ~RacerCamerasTest() override { game_test::faking_world_calls = false; }

    void chase(float rate = 1.0f) { call(update_camera_car, rate, object_, racer_); }
    float cam_f32(uint32_t field) const { return f32(camera_at + field); }
    int32_t cam_s16(uint32_t field) const { return s16(camera_at + field); }
    void set_cam_s16(uint32_t field, int16_t v) { recomp::write_s16(rdram(), camera_at + field, v); }

    int32_t layout_ = 0, finish_ = 0;
    uint32_t object_ = 0, racer_ = 0;
};

TEST_F(RacerCamerasTest, ChaseTargetsFollowTheLayoutTheChallengeAndTheZoom) {
    struct Case {
        int32_t layout, finish;
        uint8_t zoom;
        float distance, height;
        int32_t pitch;
    };
    // Zoom shifts the layout's distance and height: 120 + 35 = 155 for zoom 1, 120 - 35 = 85 and
    // 50 - 10 = 40 for zoom 2, 120 - 53 = 67 and 50 - 5 = 45 for zoom 3. Finish values 1 and 4
    // raise the camera and tilt it to 3328, with the zoom still applied (110 - 5 = 105), while 2
    // changes nothing.
    const std::vector<Case> cases = {
        {0, 0, 0, 120.0f, 50.0f, 1024}, {1, 0, 0, 192.0f, 50.0f, 512},   {2, 0, 0, 120.0f, 50.0f, 1024},
        {3, 0, 0, 100.0f, 40.0f, 1024}, {0, 0, 1, 155.0f, 50.0f, 1024},  {0, 0, 2, 85.0f, 40.0f, 1024},
        {0, 0, 3, 67.0f, 45.0f, 1024},  {0, 1, 0, 144.0f, 110.0f, 3328}, {1, 4, 3, 121.0f, 105.0f, 3328},
        {0, 2, 0, 120.0f, 50.0f, 1024},
    };
    recomp::write_s32(rdram(), racer_countdown, 100); // snap to the targets
    recomp::write_s8(rdram(), racer_ + rd::ground_contacts, 3);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "layout " << c.layout << " finish " << c.finish << " zoom " << int{c.zoom});
        layout_ = c.layout;
        finish_ = c.finish;
        recomp::write_u8(rdram(), camera_at + cam::zoom, c.zoom);
        set_cam_s16(cam::pitch, 0);
        chase(16.0f); // the whole pitch gap in one step
        EXPECT_FLOAT_EQ(cam_f32(cam::distance), c.distance);
        EXPECT_FLOAT_EQ(cam_f32(cam::height), c.height);
        EXPECT_EQ(cam_s16(cam::pitch), c.pitch);
    }
}

TEST_F(RacerCamerasTest, TheSwingOffsetDecaysByAnEighthAndNeverOvershoots) {
    struct Case {
        int16_t offset;
        float rate;
        int16_t after;
    };
    // The step is the offset shifted right by 3, times the rate cut to a whole number: 100 at rate
    // 1.9 loses 12. It is capped, so 20000 loses 1024 instead of 2500. The shift rounds down, so
    // -5 moves by 1 while 7 does not move. A step that would bring the offset to 0 or past it is
    // not taken, which is why 64 at rate 8 (8 x 8 = 64) and -1 stay put.
    const std::vector<Case> cases = {
        {1, 1.0f, 1},   {7, 1.0f, 7},   {8, 1.0f, 7},   {64, 1.0f, 56},   {64, 8.0f, 64},       {72, 8.0f, 72},
        {100, 8.0f, 4}, {-1, 1.0f, -1}, {-5, 1.0f, -4}, {-64, 2.0f, -48}, {20000, 1.0f, 18976}, {100, 1.9f, 88},
    };
    recomp::write_s16(rdram(), racer_ + rd::heading, 0x1000);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.offset << " at rate " << c.rate);
        recomp::write_s16(rdram(), racer_ + rd::last_turnaround, c.offset);
        chase(c.rate);
        EXPECT_EQ(s16(racer_ + rd::last_turnaround), c.after);
        // The yaw uses the offset as it was before this frame's decay: 0x8000 - 0x1000 - offset.
        EXPECT_EQ(s16(racer_ + rd::camera_yaw), static_cast<int16_t>(0x7000 - c.offset));
        EXPECT_EQ(cam_s16(cam::yaw), static_cast<int16_t>(0x7000 - c.offset));
    }
}

TEST_F(RacerCamerasTest, PitchFollowsOnlyOnTheGroundOrInWater) {
    struct Case {
        int8_t contacts;
        uint8_t in_water;
        int16_t racer_pitch;
        int32_t pitch;
    };
    // From pitch 0 at rate 16 the camera takes the whole gap to 1024 - E at once.
    const std::vector<Case> cases = {
        {2, 0, 0, 0},        {3, 0, 0, 1024},    {0, 1, 0, 1024}, {4, 0, 3820, 1024 - 1000},
        {3, 0, -3820, 3024}, {3, 0, 1819, 1024}, {2, 0, 3820, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int{c.contacts} << " " << int{c.in_water} << " " << c.racer_pitch);
        recomp::write_s8(rdram(), racer_ + rd::ground_contacts, c.contacts);
        recomp::write_u8(rdram(), racer_ + rd::in_water, c.in_water);
        recomp::write_s16(rdram(), object_ + tr::x_rotation, c.racer_pitch);
        set_cam_s16(cam::pitch, 0);
        chase(16.0f);
        EXPECT_EQ(cam_s16(cam::pitch), c.pitch);
    }
}

TEST_F(RacerCamerasTest, TheCountdownSnapsDistanceAndHeightFrom81AndTheHeightUntilTheStart) {
    struct Case {
        int32_t countdown;
        int8_t boost;
        float distance; // from 160, moved an eighth towards the target unless snapped
    };
    // A boost timer moves the target, and 37 and 36 lie on two sides of a change: 160 - 190 / 8 =
    // 136.25 heads for -30, whereas 160 + 20 / 8 = 162.5 heads for 180.
    const std::vector<Case> cases = {
        {81, 0, 120.0f}, {200, 0, 120.0f}, {80, 0, 155.0f}, {1, 0, 155.0f},
        {0, 0, 155.0f},  {0, 37, 136.25f}, {0, 36, 162.5f}, {0, 1, 162.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.countdown << " boost " << int{c.boost});
        const auto frame_from = [&](float y) {
            recomp::write_s32(rdram(), racer_countdown, c.countdown);
            recomp::write_s8(rdram(), racer_ + rd::boost_timer, c.boost);
            recomp::write_f32(rdram(), camera_at + cam::distance, 160.0f);
            recomp::write_f32(rdram(), camera_at + cam::height, 50.0f);
            recomp::write_f32(rdram(), camera_at + cam::y, y);
            chase();
            return cam_f32(cam::y);
        };
        // Above the target the camera drops to it at once.
        const float target = frame_from(1000.0f);
        EXPECT_FLOAT_EQ(cam_f32(cam::distance), c.distance);
        // Far below, it rises by a quarter and a sixteenth of the gap less 2, but
        // snaps to the target while the countdown runs.
        const float d = (-1000.0f - target) * 0.25f;
        const float risen = -1000.0f - (d + 2.0f) - d * 0.25f;
        // The height snaps at any non-zero countdown, so the rows at 80 and 1 snap here although
        // their distance did not.
        EXPECT_FLOAT_EQ(frame_from(-1000.0f), c.countdown != 0 ? target : risen);
    }
}

TEST_F(RacerCamerasTest, TheRollTendsToMinusTheRacersRollWithin8192) {
    struct Case {
        int16_t racer_roll;
        int16_t blend;
        int32_t settled;
    };
    // 1600 settles 15 short because a sixteenth of a gap under 16 is cut to 0. With a blend of 1
    // the roll tends to 0 whatever the racer's own roll is.
    for (const Case& c : {Case{30000, 0, -8192}, Case{-30000, 0, 8192}, Case{1600, 0, -1600 + 15}, Case{30000, 1, 0}}) {
        SCOPED_TRACE(c.racer_roll);
        recomp::write_s16(rdram(), object_ + tr::z_rotation, c.racer_roll);
        recomp::write_s16(rdram(), racer_npc_blend, c.blend);
        set_cam_s16(cam::roll, 0);
        for (int i = 0; i < 300; ++i) {
            chase();
            ASSERT_LE(cam_s16(cam::roll), 8192);
            ASSERT_GE(cam_s16(cam::roll), -8192);
        }
        EXPECT_EQ(cam_s16(cam::roll), c.settled);
    }
    EXPECT_EQ(cam_s16(cam::segment), 7) << "no segment found: the old one stays";
}

TEST_F(RacerCamerasTest, TheFixedCameraTurnsTheLongWayAcrossTheSeam) {
    recomp::write_f32(rdram(), camera_at + cam::x, 1.0f);
    recomp::write_f32(rdram(), camera_at + cam::z, 1000.0f);
    const int32_t a = call<int32_t>(atan2s, 1, 1000);
    ASSERT_GT(a, 0);
    ASSERT_LT(a, 0x100);                              // the racer is seen just past the seam from yaw 0x8000 - a
    const int16_t yaw = static_cast<int16_t>(0x8010); // just across the seam from 0x8000 - a
    set_cam_s16(cam::yaw, yaw);
    set_cam_s16(cam::roll, 1600);
    call(update_camera_fixed, 1.0f, object_, racer_);
    // With a = 10, for example, this is 32758 + 32752 = 65510, and a sixteenth of it is 4094. The
    // short way would have been 26 units in the other direction.
    const int32_t difference = 0x8000 - a - yaw; // no wrap: most of a turn
    EXPECT_EQ(cam_s16(cam::yaw), static_cast<int16_t>(yaw + (difference >> 4)));
    EXPECT_GT(difference, 0x8000);
    EXPECT_EQ(cam_s16(cam::roll), 1500);
    EXPECT_EQ(cam_s16(cam::segment), -1) << "stored even when not found";
    EXPECT_FLOAT_EQ(cam_f32(cam::x), 1.0f) << "the position stays";
}

TEST_F(RacerCamerasTest, TheOrbitTurns512ACallWhateverTheRate) {
    recomp::write_f32(rdram(), object_ + ob::y_position, 100.0f);
    struct Case {
        float rate;
        float y_before, y_after; // the target height is 145
    };
    // Above the target the camera drops to it at once. Below, it rises by a quarter of the gap
    // less 2: 100 / 4 - 2 = 23 takes 45 to 68, while from 141 that would be -1, so it stays.
    for (const Case& c : {Case{1.0f, 45.0f, 68.0f}, Case{4.0f, 200.0f, 145.0f}, Case{2.0f, 141.0f, 141.0f}}) {
        SCOPED_TRACE(c.y_before);
        set_cam_s16(cam::yaw, 0x0100);
        set_cam_s16(cam::roll, 77);
        recomp::write_f32(rdram(), camera_at + cam::y, c.y_before);
        call(update_camera_finish_challenge, c.rate, object_, racer_);
        EXPECT_EQ(cam_s16(cam::yaw), 0x0300);
        EXPECT_EQ(cam_s16(cam::pitch), 1024);
        EXPECT_EQ(cam_s16(cam::roll), 0);
        EXPECT_EQ(s16(racer_ + rd::camera_yaw), 0x0300);
        EXPECT_FLOAT_EQ(cam_f32(cam::distance), 150.0f);
        // The circle has radius 150 around the racer, and its angle comes from the yaw after this
        // call's turn, 0x300.
        EXPECT_FLOAT_EQ(cam_f32(cam::x), 150.0f * call<float>(sins_f, 0x8000 - 0x300));
        EXPECT_FLOAT_EQ(cam_f32(cam::z), 150.0f * call<float>(coss_f, 0x8000 - 0x300));
        EXPECT_FLOAT_EQ(cam_f32(cam::y), c.y_after);
    }
    EXPECT_EQ(cam_s16(cam::segment), 7);
}

TEST_F(RacerCamerasTest, TheSpectateCameraWatchesFromTheNearestPointOrHandsOverToTheOrbit) {
    set_cam_s16(cam::mode, 7);
    call(update_camera_finish_race, 1.0f, object_, racer_);
    EXPECT_EQ(cam_s16(cam::mode), 5) << "no spectate point";
    EXPECT_EQ(cam_s16(cam::segment), 7);

    set_cam_s16(cam::mode, 7);
    const uint32_t near_point = add_object(300.0f, 40.0f, 400.0f, {}, 10);
    const uint32_t far_point = add_object(-3000.0f, 0.0f, 0.0f, {}, 10);
    // The far point gets number 0 and the racer starts out on 0, so ending on 1 proves a choice by
    // distance.
    recomp::write_s32(rdram(), far_point + ob::related, 0);
    recomp::write_s32(rdram(), near_point + ob::related, 1);
    call(spectate_update);
    recomp::write_u8(rdram(), racer_ + rd::spectate_point, 0);
    set_cam_s16(cam::roll, 99);
    call(update_camera_finish_race, 1.0f, object_, racer_);
    EXPECT_EQ(cam_s16(cam::mode), 7);
    EXPECT_EQ(u8(racer_ + rd::spectate_point), 1);
    EXPECT_FLOAT_EQ(cam_f32(cam::x), 300.0f);
    EXPECT_FLOAT_EQ(cam_f32(cam::y), 40.0f);
    EXPECT_FLOAT_EQ(cam_f32(cam::z), 400.0f);
    EXPECT_EQ(cam_s16(cam::yaw), static_cast<int16_t>(0x8000 - call<int32_t>(atan2s, 300, 400)));
    // 500 is the level distance to the racer at the origin, from 300 and 400.
    EXPECT_EQ(cam_s16(cam::pitch), static_cast<int16_t>(call<int32_t>(atan2s, 40, 500)));
    EXPECT_EQ(cam_s16(cam::roll), 0);
    // Like the fixed camera, this one stores a failed search, whereas the chase and the orbit keep
    // the old segment.
    EXPECT_EQ(cam_s16(cam::segment), -1);
}

} // namespace
