// The cameras: reset and layout, the active and cutscene cameras, the field of view
// with its perspective matrix, shake, distances and the view matrices of a view.
#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "view_fixture.h"

namespace {

using namespace view_test;
using namespace game::data;
using test_support::camera_address;
using test_support::CameraRecord;
using test_support::ObjTransformBuilder;

using CameraTest = ViewTest;

// No set-up function is called here: the checks are on the state the fixture leaves behind, which
// the other camera tests take as their starting point.
TEST_F(CameraTest, InitResetsEveryCameraAndTheGlobals) {
    for (int32_t i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        const CameraRecord c = camera(i);
        // Degrees are multiplied by the whole number 182, so 180 gives 32760, 8 short of the 32768
        // of an exact half turn.
        EXPECT_EQ(c.yaw, 32760); // 180 x 182, not half a turn
        EXPECT_EQ(c.pitch, 0);
        EXPECT_EQ(c.x, 200.0f);
        EXPECT_EQ(c.z, 200.0f);
        EXPECT_EQ(c.zoom, 10 + i);
        EXPECT_EQ(f32(camera_address(i) + game::records::camera::distance), 160.0f);
    }
    EXPECT_EQ(s32(active_camera), 0);
    EXPECT_EQ(f32(field_of_view), 60.0f);
    // The table holds one pointer per level, and a level takes 64 bytes, 16 floats, so entry 2
    // points 128 bytes into matrix_levels.
    for (uint32_t k = 0; k < 5; ++k) {
        EXPECT_EQ(u32(matrix_level_table + 4 * k), matrix_levels + 64 * k);
    }
    // The default perspective: 60 degrees, 4/3, near 10 and the first far plane.
    call(guPerspectiveF, scratch, scratch + 64, 60.0f, std::bit_cast<float>(0x3FAAAAABu), 10.0f, far_init, 1.0f);
    EXPECT_EQ(matrix(perspective_matrix), matrix(scratch));
    EXPECT_EQ(recomp::read_u16(rdram(), perspective_norm), recomp::read_u16(rdram(), scratch + 64));
    EXPECT_EQ(fixed(perspective_fixed), test_support::fixed_of(matrix(scratch)));
}

TEST_F(CameraTest, ResetConvertsDegreesAndWholeUnits) {
    call(set_active_camera, 2);
    // The three angles come in the order roll, pitch, yaw. 360 x 182 = 65520 doesn't fit 16 signed
    // bits and is kept as -16, so a full turn is not quite 0. The reset acts on the active camera,
    // here 2, and leaves it with its zoom of 12.
    call(camera_reset, -3, 4, 5, 1, -1, 360);
    const CameraRecord c = camera(2);
    EXPECT_EQ(c.roll, 182);
    EXPECT_EQ(c.pitch, -182);
    EXPECT_EQ(c.yaw, static_cast<int16_t>(65520));
    EXPECT_EQ(c.x, -3.0f);
    EXPECT_EQ(c.y, 4.0f);
    EXPECT_EQ(c.zoom, 12);
}

TEST_F(CameraTest, LayoutAndActiveIndexFallBackToZero) {
    struct Case {
        int32_t requested, layout;
    };
    for (const Case& c : std::vector<Case>{{5, 0}, {-1, 0}, {3, 3}, {1, 1}}) {
        SCOPED_TRACE(c.requested);
        EXPECT_EQ(call<int32_t>(cam_set_layout, c.requested), c.layout + 1); // the number of views
        EXPECT_EQ(call<int32_t>(cam_get_viewport_layout), c.layout);
        EXPECT_EQ(s32(view_count), c.layout + 1);
    }
    // Shrinking the layout to two views drops an active index of 2 back to 0, while 1 still names
    // a view and is kept.
    call(cam_set_layout, 3);
    call(set_active_camera, 2);
    call(cam_set_layout, 1);
    EXPECT_EQ(call<int32_t>(get_current_viewport), 0);
    call(set_active_camera, 1);
    call(cam_set_layout, 1);
    EXPECT_EQ(call<int32_t>(get_current_viewport), 1);
    for (const int32_t index : {-1, 4}) {
        // Index 3 is set first so that the 0 read afterwards comes from the refused index and not
        // from the pass before.
        call(set_active_camera, 3);
        call(set_active_camera, index);
        EXPECT_EQ(call<int32_t>(get_current_viewport), 0) << index;
    }
}

TEST_F(CameraTest, ZoomIsSetOnlyForPlayerViews) {
    call(cam_set_zoom, 3, 0x77);
    EXPECT_EQ(camera(3).zoom, 0x77);
    EXPECT_EQ(recomp::read_u8(rdram(), camera_zoom_table + 3), 0x77);
    // Index 4 is a cutscene camera and -1 lies before the table, so both are refused. Camera 4 and
    // its table entry keep the 10 + 4 = 14 they started with.
    call(cam_set_zoom, 4, 0x55);
    call(cam_set_zoom, -1, 0x55);
    EXPECT_EQ(camera(4).zoom, 14);
    EXPECT_EQ(recomp::read_u8(rdram(), camera_zoom_table + 4), 14);
}

TEST_F(CameraTest, FieldOfViewRebuildsOnlyForNewValuesInsideTheRange) {
    const Matrix before = matrix(perspective_matrix);
    // Both ends are excluded: 0 and 90 are refused like -10. 60 lies inside the range but is the
    // value already stored, so it is skipped too.
    for (const float fov : {90.0f, 0.0f, 60.0f, -10.0f}) {
        SCOPED_TRACE(fov);
        // The marker in the first element tells whether the matrix was rebuilt. Comparing the
        // whole matrix would not do for 60, since a rebuild could give the same numbers again.
        recomp::write_f32(rdram(), perspective_matrix, 123.0f);
        call(cam_set_fov, fov);
        EXPECT_EQ(f32(perspective_matrix), 123.0f);
        EXPECT_EQ(call<float>(cam_get_fov), 60.0f);
    }
    // Puts back the element the marker replaced, so the matrix is whole again before the accepted
    // value is tried.
    recomp::write_f32(rdram(), perspective_matrix, before[0]);

    call(cam_set_fov, 45.0f);
    // The initial set-up, cam_set_fov and cam_reset_fov each have a far plane of their own, so the
    // expected matrix must be built with the one that belongs to the call under test.
    call(guPerspectiveF, scratch, scratch + 64, 45.0f, std::bit_cast<float>(0x3FAAAAABu), 10.0f, far_fov, 1.0f);
    EXPECT_EQ(matrix(perspective_matrix), matrix(scratch));
    EXPECT_EQ(fixed(perspective_fixed), test_support::fixed_of(matrix(scratch)));
    EXPECT_EQ(call<float>(cam_get_fov), 45.0f);

    // The reset builds the default with its own far plane and keeps the stored value,
    // so asking for that value again changes nothing.
    call(cam_reset_fov);
    call(guPerspectiveF, scratch, scratch + 64, 60.0f, std::bit_cast<float>(0x3FAAAAABu), 10.0f, far_reset, 1.0f);
    EXPECT_EQ(matrix(perspective_matrix), matrix(scratch));
    EXPECT_EQ(call<float>(cam_get_fov), 45.0f);
    // After the reset the stored value, 45, and the matrix, built for 60, disagree. Asking for 45
    // is judged by the stored value alone and leaves the 60 degree matrix in place, so a caller
    // has to set a different angle first to get 45 back.
    call(cam_set_fov, 45.0f);
    EXPECT_EQ(matrix(perspective_matrix), matrix(scratch));
}

TEST_F(CameraTest, CutsceneCamerasReplaceTheActiveCameraWhileShown) {
    // Non-zero values are planted in both fields so that the 0 and the -1 expected below must have
    // been written by the call. Its index 1 means camera 1 + 4 = 5, and its angles come in the
    // order yaw, pitch, roll.
    recomp::write_s16(rdram(), camera_address(5) + game::records::camera::segment, 7);
    recomp::write_s16(rdram(), camera_address(5) + game::records::camera::pitch_offset, 9);
    call(write_to_object_render_stack, 1, 1.5f, 2.5f, -3.5f, int16_t{100}, int16_t{-200}, int16_t{300});
    const CameraRecord c = camera(5);
    EXPECT_EQ(c.x, 1.5f);
    EXPECT_EQ(c.z, -3.5f);
    EXPECT_EQ(c.yaw, 100);
    EXPECT_EQ(c.pitch, -200);
    EXPECT_EQ(c.roll, 300);
    EXPECT_EQ(c.pitch_offset, 0);
    EXPECT_EQ(c.segment, -1); // no level model holds it
    EXPECT_EQ(call<int32_t>(check_if_showing_cutscene_camera), 1);

    call(set_active_camera, 1);
    // While a cutscene camera is shown, the active index counts from camera 4, so index 1 gives
    // camera 5, and the array getter moves its base the same way. The no_cutscenes getter keeps
    // counting from camera 0.
    EXPECT_EQ(call<uint32_t>(cam_get_active_camera), camera_address(5));
    EXPECT_EQ(call<uint32_t>(cam_get_cameras), camera_address(4));
    EXPECT_EQ(call<uint32_t>(cam_get_active_camera_no_cutscenes), camera_address(1));
    call(disable_cutscene_camera);
    EXPECT_EQ(call<uint32_t>(cam_get_active_camera), camera_address(1));
    EXPECT_EQ(call<uint32_t>(cam_get_cameras), camera_address(0));
}

TEST_F(CameraTest, DistancesAndShakeByDistance) {
    call(cam_set_layout, 2);
    // One record is changed and written four times, so fields not named in a step carry over:
    // camera 2 gets the shake of 0.5 set for camera 1. Layout 2 means three views, cameras 0 to 2.
    CameraRecord c = camera(0);
    c.x = 0, c.y = 0, c.z = 0, c.shake = 0.25f;
    c.write(rdram(), 0);
    c.x = 30, c.y = 40, c.shake = 0.5f;
    c.write(rdram(), 1);
    c.x = 12, c.y = 0, c.z = 5;
    c.write(rdram(), 2);
    c.x = 0, c.y = 0, c.z = 0, c.shake = 0;
    c.write(rdram(), 3); // outside the layout: never shaken

    call(set_active_camera, 1);
    EXPECT_EQ(call<float>(get_distance_to_active_camera, 0.0f, 0.0f, 0.0f), 50.0f);
    // Point (30, 40, 0), radius 50, strength 8: camera 0 lies exactly at the radius and
    // keeps its shake, camera 1 at the point takes it all, camera 2 at 39 takes
    // (50 - 39) x 8 / 50.
    call(set_camera_shake_by_distance, 30.0f, 40.0f, 0.0f, 50.0f, 8.0f);
    // Camera 2 is at (12, 0, 5), so the differences are 18, 40 and 5. 324 + 1600 + 25 = 1949, a
    // distance of about 44.15, which leaves a shake of about 5.85 x 8 / 50 = 0.94.
    const float d2 = std::sqrt((18.0f * 18.0f + 40.0f * 40.0f) + 5.0f * 5.0f);
    // At exactly the radius the formula would give 0, so the old 0.25 shows that the shake is
    // written only for distances below the radius.
    EXPECT_EQ(camera(0).shake, 0.25f);
    EXPECT_EQ(camera(1).shake, 8.0f);
    EXPECT_EQ(camera(2).shake, (50.0f - d2) * 8.0f / 50.0f);
    EXPECT_EQ(camera(3).shake, 0.0f);

    call(set_camera_shake, 3.0f);
    EXPECT_EQ(camera(2).shake, 3.0f);
    EXPECT_EQ(camera(3).shake, 0.0f);
}

TEST_F(CameraTest, MovesTurnWithTheYawAndRotationsWrap) {
    CameraRecord c = camera(0);
    c.x = 1, c.y = 2, c.z = 3, c.yaw = 0x4000, c.pitch = 0x7FFF;
    c.write(rdram(), 0);
    // This move ignores the yaw: 1 is added along each axis as it stands, which brings z to 4 for
    // the next step. The segment is -1 afterwards.
    call(cam_move, 1.0f, 1.0f, 1.0f);
    EXPECT_EQ(camera(0).x, 2.0f);
    EXPECT_EQ(camera(0).y, 3.0f);
    EXPECT_EQ(camera(0).segment, -1);
    // A quarter turn: sine 1, cosine 0; x -= b, z -= a.
    call(cam_move_dir, 2.0f, 100.0f, 3.0f);
    EXPECT_NEAR(camera(0).x, -1.0f, 1e-4);
    EXPECT_NEAR(camera(0).z, 2.0f, 1e-4);
    EXPECT_EQ(camera(0).y, 3.0f);
    // Angles wrap in 16 bits: 0x4000 + 0xC000 = 0x10000 leaves a yaw of 0, and 0x7FFF + 1 becomes
    // -0x8000.
    call(cam_rotate, 0xC000, 1, -1);
    EXPECT_EQ(camera(0).yaw, 0);
    EXPECT_EQ(camera(0).pitch, -0x8000);
}

// The view matrices of the active camera, as the platform routines build them from
// the transforms the camera gives.
class ViewMatricesTest : public ViewTest {
protected:
    // The pitch and its offset are both set because the view uses their sum, 0x0800 + 0x0100 =
    // 0x0900. The yaw of 0x1234 makes the added half turn leave the 16-bit range, so the wrap is
    // covered too.
    void place(int32_t index, float shake) {
        CameraRecord c = camera(index);
        c.yaw = 0x1234, c.pitch = 0x0800, c.roll = -0x0300, c.pitch_offset = 0x100;
        c.x = 5, c.y = 10, c.z = -20, c.shake = shake;
        c.write(rdram(), index);
    }
    // Only the two heights are parameters, since they are what the shake changes. The view is the
    // inverse form with the position negated; the camera matrix is the ordinary form with the
    // angles negated and the position as it is. 0x1234 + 0x8000 = 0x9234 needs the cast to become
    // a signed 16-bit angle.
    void expect_views_of(float view_y, float camera_y) {
        const Matrix view = from_transform(ObjTransformBuilder()
                                               .angles(static_cast<int16_t>(0x1234 + 0x8000), 0x0900, -0x0300)
                                               .position(-5.0f, view_y, 20.0f),
                                           true);
        EXPECT_EQ(matrix(view_matrix), view);
        EXPECT_EQ(matrix(view_projection), product(view, matrix(perspective_matrix)));
        const Matrix cam = from_transform(ObjTransformBuilder()
                                              .angles(static_cast<int16_t>(-0x1234 - 0x8000), -0x0900, 0x0300)
                                              .position(5.0f, camera_y, -20.0f));
        EXPECT_EQ(matrix(camera_matrix), cam);
        EXPECT_EQ(fixed(camera_matrix_fixed), test_support::fixed_of(cam));
    }
};

TEST_F(ViewMatricesTest, TheCommandAndMatricesOfAView) {
    place(0, 2.0f);
    // A value of the test's own, so the command must have read the norm from memory to carry it.
    recomp::write_u16(rdram(), perspective_norm, 0x1234);
    call(func_80067D3C, gfx_.cursor(), mtx);
    EXPECT_EQ(commands(), (std::vector<Command>{{0xB4000000, 0x1234}}));
    expect_views_of(-10.0f, 10.0f); // the shake has no effect without the offset flag
    EXPECT_EQ(u32(mtx), matrices);  // no matrix is emitted
}

TEST_F(ViewMatricesTest, TheShakeOffsetMovesBothViewsVertically) {
    place(0, 2.0f);
    // Go by the effect here: after cam_shake_off the shake is added to the height, 10 + 2 = 12,
    // and after cam_shake_on it no longer is.
    call(cam_shake_off);
    call(func_80067D3C, gfx_.cursor(), mtx);
    expect_views_of(-12.0f, 12.0f);
    EXPECT_EQ(f32(camera_scratch + game::records::obj_transform::y_position), 12.0f);
    call(cam_shake_on);
    call(func_80067D3C, gfx_.cursor(), mtx);
    expect_views_of(-10.0f, 10.0f);
}

TEST_F(ViewMatricesTest, ACutsceneViewUsesTheCutsceneCameraAndKeepsTheIndex) {
    call(write_to_object_render_stack, 0, 0.0f, 0.0f, 0.0f, int16_t{0}, int16_t{0}, int16_t{0});
    // The record is filled after the cutscene call, which writes position and angles itself and
    // would undo it. Camera 0 gets the same values except an x of 99, so using it by mistake would
    // change the matrices.
    place(4, 0.0f);
    place(0, 0.0f);
    recomp::write_f32(rdram(), camera_address(0) + game::records::camera::x, 99.0f);
    call(func_80067D3C, gfx_.cursor(), mtx);
    expect_views_of(-10.0f, 10.0f);
    EXPECT_EQ(s32(active_camera), 0);
}

TEST_F(ViewMatricesTest, MatrixGettersNameTheirMatrices) {
    // The returned addresses are what counts, not the getters' names: get_camera_matrix gives the
    // view matrix, and get_projection_matrix_f32 gives the camera matrix.
    EXPECT_EQ(call<uint32_t>(get_camera_matrix), view_matrix);
    EXPECT_EQ(call<uint32_t>(get_projection_matrix_f32), camera_matrix);
    EXPECT_EQ(call<uint32_t>(get_projection_matrix_s16), perspective_fixed);
    EXPECT_EQ(call<uint32_t>(mtx_get_modelmtx_s16), object_view_projection);
}

} // namespace
