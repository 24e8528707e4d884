// The projection set-ups and the model matrix stack: what each push, pop and set-up
// leaves in the levels, the matrix buffer and the display list, the camera position
// kept per push, and the stack kept within its five levels.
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
using test_support::write_float_matrix;

// The tests call the game's matrix functions on emulated RDRAM and compare the result with
// matrices worked out on the host by from_transform and product. The fixture seeds level 0 and the
// view-projection, so a test can push at once without setting up a camera. A push combines a
// transform with its parent level, stores the product with the view-projection as fixed point at
// the mtx cursor, and appends a load command. Levels, cursor, matrix buffer and captured commands
// carry on through a test, so the expected command lists cover its calls from the start and depend
// on their order.
constexpr uint32_t transform_a = 0x80496000;
constexpr uint32_t transform_b = 0x80496040;

// Display list commands hold physical addresses, so 0x80496000 becomes 0x00496000. The argument
// has to lie at or above 0x80000000.
uint32_t physical(uint32_t address) { return address - 0x80000000u; }
// A level is 16 floats of 4 bytes, so level(2) starts 128 bytes after matrix_levels.
uint32_t level(uint32_t k) { return matrix_levels + 64 * k; }

// The tolerance is absolute and applies to one element at a time, so it suits matrices whose
// elements are of moderate size.
void expect_near(const Matrix& actual, const Matrix& expected, float tolerance) {
    for (uint32_t k = 0; k < 16; ++k) {
        EXPECT_NEAR(actual[k], expected[k], tolerance) << "element " << k;
    }
}

class MatrixStackTest : public ViewTest {
protected:
    MatrixStackTest() {
        // Level 0 is turned and moved rather than identity, so a push that left its parent out of
        // the product would give a different matrix.
        level0_ = from_transform(ObjTransformBuilder().angles(0x0400, 0, 0).position(0.0f, 5.0f, 0.0f));
        write_float_matrix(rdram(), level(0), level0_);
        write_float_matrix(rdram(), view_projection, matrix(perspective_matrix));
    }
    // The transform goes through the one address transform_a, so a later push overwrites the
    // earlier transform; the levels already built do not depend on it. The default scale and
    // offset leave the object's y axis as it is.
    void push(const ObjTransformBuilder& t, float scale_y = 1.0f, float offset_y = 0.0f) {
        t.write(rdram(), transform_a);
        call(mtx_cam_push, gfx_.cursor(), mtx, transform_a, scale_y, offset_y);
    }
    // Host copy of the level 0 written by the constructor. Tests that write another matrix to
    // level(0) do not update it.
    Matrix level0_;
};

TEST_F(MatrixStackTest, PushesCombineWithTheirParentsAndPopsReloadThem) {
    const ObjTransformBuilder t1 = ObjTransformBuilder().angles(0x1000, 0x0200, -0x0300).scale(1.5f).position(1, 2, 3);
    // Adding -0.0 leaves a float as it was, even a negative zero, where adding +0.0 would turn
    // -0.0 into +0.0.
    push(t1, 1.0f, -0.0f);
    // The child stands on the left and the parent on the right: points are row vectors, and the
    // translation sits in elements 12 to 14.
    const Matrix level1 = product(from_transform(t1), level0_);
    EXPECT_EQ(matrix(level(1)), level1); // the transform's own matrix, unmoved and unscaled
    EXPECT_EQ(matrix(object_view_projection), product(level1, matrix(view_projection)));
    EXPECT_EQ(fixed(matrices), test_support::fixed_of(matrix(object_view_projection)));
    // One word per level records where its fixed-point matrix was written. The pop back to level 1
    // below loads this address again instead of building the matrix anew.
    EXPECT_EQ(u32(matrix_level_emitted + 4), matrices);

    // Moved along and stretched on its own y axis.
    const ObjTransformBuilder t2 = ObjTransformBuilder().angles(0, 0x0100, 0).position(4, 5, 6);
    // The expected matrix is built with the single-step functions, moved by 3 first and then
    // scaled by 2. The two steps do not commute on the same axis, so this also pins the order in
    // which the push applies offset_y and scale_y.
    t2.write(rdram(), scratch + 192);
    call(mtxf_from_transform, scratch + 320, scratch + 192);
    call(mtxf_translate_y, scratch + 320, 3.0f);
    call(mtxf_scale_y, scratch + 320, 2.0f);
    const Matrix moved = matrix(scratch + 320);
    push(t2, 2.0f, 3.0f);
    EXPECT_EQ(matrix(level(2)), product(moved, level1));
    EXPECT_EQ(s32(matrix_depth), 2);
    EXPECT_EQ(s32(matrix_push_counter), 2);
    // Two pushes took two matrices of 64 bytes from the buffer.
    EXPECT_EQ(u32(mtx), matrices + 128);

    call(mtx_pop, gfx_.cursor());
    call(mtx_pop, gfx_.cursor());
    EXPECT_EQ(s32(matrix_depth), 0);
    EXPECT_EQ(s32(matrix_push_counter), 0);
    // Bits 22 and 23 of a matrix load give the slot, so 0x01400040 loads 64 bytes into slot 1. The
    // pop to level 1 has to reload that slot because level 2 replaced its contents; the pop to
    // level 0 just selects slot 0 and loads nothing.
    EXPECT_EQ(commands(), (std::vector<Command>{{0x01400040, physical(matrices)},
                                                {0x01400040, physical(matrices + 64)},
                                                {0x01400040, physical(matrices)}, // level 1 again
                                                {0xBC00000A, 0}}));
}

TEST_F(MatrixStackTest, EachPushKeepsTheCameraInTheObjectsSpace) {
    write_float_matrix(rdram(), level(0), from_transform(ObjTransformBuilder().position(0.0f, 5.0f, 0.0f)));
    for (const bool cutscene : {false, true}) {
        SCOPED_TRACE(cutscene);
        // While a cutscene camera is shown, active camera 2 is read from record 6, four records
        // further on.
        CameraRecord c = camera(cutscene ? 6 : 2);
        c.x = 10, c.y = 5, c.z = 6;
        c.write(rdram(), cutscene ? 6 : 2);
        call(set_active_camera, 2);
        recomp::write_u8(rdram(), cutscene_camera_shown, cutscene ? 1 : 0);
        // Level 0 lifts the object by 5, so its origin is at (10, 5, 0). The camera at (10, 5, 6)
        // is then (0, 0, 6) away, and the scale of 2 makes that (0, 0, 3) in the object's own
        // units.
        push(ObjTransformBuilder().scale(2.0f).position(10.0f, 0.0f, 0.0f));
        // The camera is (0, 0, 6) from the object's origin, which is scaled by 2.
        EXPECT_EQ(f32(camera_position_x + 4), 0.0f);
        EXPECT_EQ(f32(camera_position_y + 4), 0.0f);
        EXPECT_EQ(f32(camera_position_z + 4), 3.0f);
        float out[3];
        // Reads back the position kept for the current depth, so it has to come before the pop.
        call(get_modelmatrix_vector, scratch, scratch + 4, scratch + 8);
        for (uint32_t k = 0; k < 3; ++k) {
            out[k] = f32(scratch + 4 * k);
        }
        EXPECT_EQ(out[2], 3.0f);
        call(mtx_pop, gfx_.cursor());
        // Moves the ordinary camera away before the cutscene round. If that round still read
        // record 2, z would come out as 50 instead of 3.
        recomp::write_f32(rdram(), camera_address(2) + game::records::camera::z, 100.0f);
    }
}

// Pushes past the top level and pops past the bottom stay within the stack instead of
// writing over the perspective matrix, its normalisation and the level table beside it.
TEST_F(MatrixStackTest, TheStackStaysWithinItsFiveLevels) {
    // With identity at the bottom and moves of 1 along x, element 12 of a level counts the pushes
    // that went into it.
    write_float_matrix(rdram(), level(0), identity());
    const Matrix perspective = matrix(perspective_matrix);
    const uint16_t norm = recomp::read_u16(rdram(), perspective_norm);
    // Pushes one to four fill levels 1 to 4 with x = 1, 2, 3, 4. The fifth and sixth find no free
    // level and take level 4 as both parent and target, giving 5 and then 6.
    for (int i = 0; i < 6; ++i) {
        push(ObjTransformBuilder().position(1.0f, 0.0f, 0.0f));
        EXPECT_LE(s32(matrix_depth), 4);
        EXPECT_LE(s32(matrix_push_counter), 4);
    }
    EXPECT_EQ(s32(matrix_depth), 4);
    // The sixth push replaced the top level with itself moved once more.
    EXPECT_EQ(matrix(level(4))[12], 6.0f);
    EXPECT_EQ(matrix(perspective_matrix), perspective);
    EXPECT_EQ(recomp::read_u16(rdram(), perspective_norm), norm);
    for (uint32_t k = 0; k < 5; ++k) {
        EXPECT_EQ(u32(matrix_level_table + 4 * k), level(k));
    }
    for (int i = 0; i < 6; ++i) {
        call(mtx_pop, gfx_.cursor());
        EXPECT_GE(s32(matrix_depth), 0);
        EXPECT_GE(s32(matrix_push_counter), 0);
    }
    // Pops at the bottom stay there and select slot 0.
    const std::vector<Command> list = commands();
    // Six pushes and six pops append one command apiece. Entries 6 to 8 are the pops that reload
    // levels 3, 2 and 1, and entry 9 is the one that reaches the bottom.
    ASSERT_EQ(list.size(), 12u);
    for (size_t k = 9; k < 12; ++k) {
        EXPECT_EQ(list[k], (Command{0xBC00000A, 0})) << k;
    }
}

TEST_F(MatrixStackTest, OrthographicSetUpForTheActiveView) {
    call(set_active_camera, 2);
    // The scales and offsets all differ, so a swapped axis or a transposed matrix would show.
    const Matrix ortho{2, 0, 0, 0, 0, -3, 0, 0, 0, 0, 1, 0, 0.5f, 0.25f, 0, 1};
    write_float_matrix(rdram(), ortho_matrix, ortho);
    test_support::VpRecord before;
    before.scale = {1, 2, 0x1FF, 0};
    before.translation = {3, 4, 0x1FF, 0};
    before.write(rdram(), 7);
    // Depth and slot start away from zero, so the checks at the end prove that the set-up resets
    // them.
    recomp::write_s32(rdram(), matrix_depth, 3);
    recomp::write_s32(rdram(), world_origin_slot, 2);
    call(mtx_ortho, gfx_.cursor(), mtx);
    const test_support::VpRecord v = vp(7);
    // Viewports are in quarter pixels: the centre of a 320 x 240 screen, (160, 120), becomes (640,
    // 480). Both scales come from half the width, 160 x 4 = 640.
    EXPECT_EQ(v.scale, (std::array<int16_t, 4>{640, 640, 0x1FF, 0}));
    EXPECT_EQ(v.translation, (std::array<int16_t, 4>{640, 480, 0x1FF, 0}));
    EXPECT_EQ(commands(), (std::vector<Command>{{0x03800010, physical(test_support::vp_address(7))},
                                                {0x01000040, physical(matrices)}}));
    EXPECT_EQ(fixed(matrices), test_support::fixed_of(ortho));
    EXPECT_EQ(u32(matrix_level_emitted), matrices);
    // The orthographic matrix takes the place of the view-projection, so later pushes are combined
    // with it.
    EXPECT_EQ(matrix(view_projection), ortho);
    EXPECT_EQ(s32(matrix_depth), 0);
    EXPECT_EQ(s32(world_origin_slot), 0);

    call(set_ortho_matrix_height, 2.5f);
    EXPECT_EQ(f32(ortho_matrix_height), 2.5f);
}

TEST_F(MatrixStackTest, PerspectiveAndWorldOriginLoadTheViewProjection) {
    const ObjTransformBuilder a = ObjTransformBuilder().angles(0x0100, 0x0200, 0).position(1, 2, 3);
    const ObjTransformBuilder b = ObjTransformBuilder().angles(0, 0, 0x0300).position(-4, 0, 2);
    a.write(rdram(), perspective_view_transform);
    b.write(rdram(), perspective_level_transform);
    recomp::write_s32(rdram(), matrix_depth, 2);
    call(mtx_perspective, gfx_.cursor(), mtx);
    const Matrix vp_matrix = product(from_transform(a, true), matrix(perspective_matrix));
    EXPECT_EQ(matrix(view_projection), vp_matrix);
    EXPECT_EQ(matrix(level(0)), from_transform(b, true));
    // The loaded matrix is level 0 times the view-projection, the same product a push makes for
    // its own level.
    EXPECT_EQ(fixed(matrices), test_support::fixed_of(product(from_transform(b, true), vp_matrix)));
    EXPECT_EQ(s32(matrix_depth), 0);

    recomp::write_s32(rdram(), world_origin_slot, 6); // only bits 0-1 are the slot
    call(mtx_world_origin, gfx_.cursor(), mtx);
    // The world origin puts identity into level 0, so the matrix loaded next is the
    // view-projection alone. 6 & 3 is slot 2, which is the 0x0080 in the second command.
    EXPECT_EQ(matrix(level(0)), identity());
    EXPECT_EQ(fixed(matrices + 64), test_support::fixed_of(vp_matrix));
    EXPECT_EQ(u32(matrix_level_emitted), matrices + 64);
    EXPECT_EQ(commands(),
              (std::vector<Command>{{0x01000040, physical(matrices)}, {0x01800040, physical(matrices + 64)}}));
}

TEST_F(MatrixStackTest, DistanceToTheCameraIsTheViewDepth) {
    CameraRecord c = camera(0);
    c.yaw = 0x2345, c.pitch = 0x0400, c.x = 100, c.y = 20, c.z = -50;
    c.write(rdram(), 0);
    call(func_80067D3C, gfx_.cursor(), mtx);
    // The camera's own position has depth 0 whatever its yaw and pitch are.
    EXPECT_NEAR(call<float>(get_distance_to_camera, 100.0f, 20.0f, -50.0f), 0.0f, 1e-3);
    // A point ahead or behind lies at its distance along the view axis.
    const float ahead = call<float>(get_distance_to_camera, 100.0f, 20.0f, -40.0f);
    // The point differs from the camera by 10 in z alone, so the x, y and translation terms cancel
    // and just 10 times element 10 is left.
    EXPECT_NEAR(ahead, 10.0f * matrix(view_matrix)[10], 1e-3);
}

TEST_F(MatrixStackTest, ShearWithoutStretchIsTheBaseRotationAroundItsPosition) {
    write_float_matrix(rdram(), view_projection, identity());
    const ObjTransformBuilder base = ObjTransformBuilder().angles(0x1000, 0x0800, 0x0400).position(1, 2, 3);
    base.write(rdram(), transform_b);
    ObjTransformBuilder().position(4, 5, 6).write(rdram(), transform_a);
    // The depth is set by hand without a push, which is why the push counter is still 0 at the
    // end: the shear push changes neither of them.
    recomp::write_s32(rdram(), matrix_depth, 1);
    call(mtx_shear_push, gfx_.cursor(), mtx, transform_a, transform_b, 1.0f);
    const Matrix rotation = from_transform(base);
    Matrix expected = rotation;
    for (uint32_t c = 0; c < 3; ++c) {
        // The position (4, 5, 6) taken through the base: 4, 5 and 6 times its three axis rows,
        // plus the base's own translation.
        expected[12 + c] = 4 * rotation[c] + 5 * rotation[4 + c] + 6 * rotation[8 + c] + rotation[12 + c];
    }
    expect_near(matrix(object_view_projection), expected, 1e-5f);
    EXPECT_EQ(commands(), (std::vector<Command>{{0x01400040, physical(matrices)}}));
    EXPECT_EQ(s32(matrix_depth), 1);
    EXPECT_EQ(s32(matrix_push_counter), 0);

    call(mtx_shear_push, gfx_.cursor(), mtx, transform_a, transform_b, 2.0f);
    for (uint32_t c = 0; c < 3; ++c) {
        // A row is four floats, so byte 16 starts the y axis row. A stretch of 2 doubles that row.
        EXPECT_NEAR(f32(object_view_projection + 16 + 4 * c), 2 * expected[4 + c], 1e-5f);
    }
}

TEST_F(MatrixStackTest, AHeadTurnsAboutItsPivotInsideTheLastObject) {
    // With identity here the finished matrix is the head's own turn about its pivot, which can be
    // checked directly.
    write_float_matrix(rdram(), object_view_projection, identity());
    constexpr uint32_t part = 0x80497000;
    recomp::write_s16(rdram(), part + 0x16, 10);
    recomp::write_s16(rdram(), part + 0x18, 20);
    recomp::write_s16(rdram(), part + 0x1A, 30);
    // A full turn is 0x10000, so this angle is pi / 4 and the 0x1000 passed to the call is pi / 8.
    recomp::write_s16(rdram(), part + 0x1C, 0x2000);
    call(mtx_head_push, gfx_.cursor(), mtx, part, int16_t{0x1000});
    EXPECT_EQ(commands(), (std::vector<Command>{{0x01800040, physical(matrices)}, {0xBC00000A, 0x40}}));
    const Matrix m = matrix(work_matrix);
    // The pivot stays where it is; the axes turn.
    for (uint32_t c = 0; c < 3; ++c) {
        // The pivot (10, 20, 30) taken through the matrix has to give itself back, hence (c + 1) *
        // 10 for column c.
        EXPECT_NEAR(10 * m[c] + 20 * m[4 + c] + 30 * m[8 + c] + m[12 + c], (c + 1) * 10.0f, 1e-3) << c;
    }
    EXPECT_NEAR(m[1], std::sin(M_PI / 4) * std::cos(M_PI / 8), 1e-3); // cos b x sin a
    EXPECT_EQ(fixed(matrices), test_support::fixed_of(m));
}

} // namespace
