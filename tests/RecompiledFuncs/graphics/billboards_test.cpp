// Billboards and screen sprites: the frame a draw mode picks (kept within the sprite),
// the flags the material gets, the flat and angle-frame billboards' commands and
// matrices, the mirrored half, the 2D image with and without the PAL height
// adjustment, and the stack left as it was found.
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "view_fixture.h"

namespace {

using namespace view_test;
using namespace game::data;
using test_support::camera_address;
using test_support::ObjTransformBuilder;
using test_support::write_float_matrix;
namespace sp = game::records::sprite;
namespace ot = game::records::obj_transform;

// The three blocks are kept apart: with the 200 frames used by the angle-frame test the last list
// is at 0x80470000 + 0x100 x 199 = 0x8047C700, still below the record. A larger count needs this
// spacing checked again.
constexpr uint32_t sprite = 0x80498000;
constexpr uint32_t record = 0x80497000;
constexpr uint32_t frame_lists = 0x80470000; // frame k draws the list at + 0x100 x k

// Turns a console address into the physical one that vertex and matrix commands carry, so
// 0x80498000 becomes 0x00498000. The frame lists don't go through it: the sprite's table holds
// their 0x80 addresses, and the G_DL is expected to carry such an address unchanged.
uint32_t billboard_physical(uint32_t address) { return address - 0x80000000u; }
Command draw_list(int32_t frame) { return {0x06000000, frame_lists + 0x100 * static_cast<uint32_t>(frame)}; }

class BillboardTest : public ViewTest {
protected:
    // The identity in level 0 and in the view-projection makes a product with either of them leave
    // a matrix as it was, so a test can compare the emitted fixed-point matrix directly with the
    // one it builds itself. The 1.25 comes back as the last argument of the expected
    // mtxf_billboard calls.
    BillboardTest() {
        write_sprite(6, 0);
        write_float_matrix(rdram(), matrix_levels, identity());
        write_float_matrix(rdram(), view_projection, identity());
        recomp::write_f32(rdram(), video_tv_float, 1.25f);
    }
    // Fills one pointer per frame with a list address that encodes the frame number, which is what
    // lets drawn_frame turn a command back into a frame. A later call with fewer frames leaves the
    // old pointers behind the new end, so a frame picked past the count would still show up as a
    // plausible number.
    void write_sprite(int16_t frames, int16_t flags) {
        recomp::write_s16(rdram(), sprite + sp::frame_count, frames);
        recomp::write_s16(rdram(), sprite + sp::flags, flags);
        for (int32_t k = 0; k < frames; ++k) {
            recomp::write_u32(rdram(), sprite + sp::frame_lists + 4 * static_cast<uint32_t>(k),
                              frame_lists + 0x100 * static_cast<uint32_t>(k));
        }
    }
    // The frame value is written after the transform, so anything the builder puts at offset 0x18
    // is replaced by it.
    void place(const ObjTransformBuilder& t, int16_t frame) {
        t.write(rdram(), record);
        recomp::write_s16(rdram(), record + 0x18, frame);
    }
    // mtx and vtx are the addresses of words that hold the matrix and vertex cursors, not the
    // buffers themselves; the draw moves the words on. The result is 1 for a flat billboard or an
    // unmirrored angle frame and 0 for the mirrored half.
    int32_t billboard(uint32_t flags) {
        return call<int32_t>(render_sprite_billboard, gfx_.cursor(), mtx, vtx, record, sprite, flags);
    }
    void image(uint32_t flags, uint32_t s = sprite) {
        call(render_ortho_triangle_image, gfx_.cursor(), mtx, vtx, record, s, flags);
    }
    // The frame list the draw called: the G_DL among the commands.
    int32_t drawn_frame() const {
        // The first G_DL wins, so a list called ahead of the sprite's own would be taken for the
        // frame. The division undoes draw_list: 0x80470300 gives 0x300 / 0x100 = 3. A draw without
        // any G_DL gives -1, which no case expects.
        for (const Command& c : commands()) {
            if (c.w0 == 0x06000000) {
                return static_cast<int32_t>((c.w1 - frame_lists) / 0x100);
            }
        }
        return -1;
    }
    bool has(const Command& wanted) const {
        for (const Command& c : commands()) {
            if (c == wanted) {
                return true;
            }
        }
        return false;
    }
};

TEST_F(BillboardTest, TheDrawModeSaysHowTheFrameValueIsRead) {
    struct Case {
        const char* name;
        int32_t mode;
        int16_t value;
        bool image;
        int32_t frame;
    };
    // Mode 0 reads the value as a fraction of 256, so even 255 stays inside: 255 x 6 = 1530, and
    // 1530 >> 8 = 5. Mode 1 reads it as an index and needs limits at both ends: 9 becomes 5, -3
    // becomes 0 and 2 is used as it is.
    const std::vector<Case> cases = {
        {"fraction, billboard", 0, 128, false, 3},                                   // 128 x 6 >> 8
        {"fraction, image", 0, 255, true, 5},       {"index, image", 1, 9, true, 5}, // kept at the last frame
        {"index, billboard", 1, 9, false, 5},       {"index inside", 1, 2, false, 2},
        {"index below the first", 1, -3, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Must come before the draw: drawn_frame returns the first list it meets, which would
        // otherwise be the one from the preceding case.
        reset_cursors();
        call(cam_set_sprite_anim_mode, c.mode);
        place(ObjTransformBuilder(), c.value);
        if (c.image) {
            image(0);
        } else {
            billboard(0);
        }
        EXPECT_EQ(drawn_frame(), c.frame);
    }
}

TEST_F(BillboardTest, FlagsReachTheMaterialWithTheSpritesOwn) {
    write_sprite(6, 0x10);
    struct Case {
        uint32_t flags, material;
        bool white;
    };
    // The sprite's 0x10 is merged into the three results. 0x004 also brings in 0x001, giving 0x15;
    // 0x101 loses both its bits on the way, giving 0x10; 0x00A passes unchanged, giving 0x1A. The
    // white primitive colour is left out when 0x100 is set.
    for (const Case& c : std::vector<Case>{{0x004, 0x15, true}, {0x101, 0x10, false}, {0x00A, 0x1A, true}}) {
        SCOPED_TRACE(c.flags);
        reset_cursors();
        // The -1 is a marker: none of the expected values equals it, so a draw that skipped the
        // material could not pass on a value left by the preceding case.
        recomp::write_s32(rdram(), material_flags_sent, -1);
        recomp::write_f32(rdram(), camera_position_z, 10.0f); // the angle-frame camera, in front
        billboard(c.flags);
        EXPECT_EQ(u32(material_flags_sent), c.material);
        EXPECT_EQ(has({0xFA000000, 0xFFFFFFFF}), c.white);
    }
    // The 2D image passes every flag bit.
    reset_cursors();
    recomp::write_s32(rdram(), material_flags_sent, -1);
    image(0x0102);
    EXPECT_EQ(u32(material_flags_sent), 0x112u);
    EXPECT_FALSE(has({0xFA000000, 0xFFFFFFFF}));
}

TEST_F(BillboardTest, AFlatBillboardFacesTheScreenWithTheCamerasRoll) {
    // With a cutscene camera shown, active index 1 stands for camera 5, so the roll must be set
    // there. The billboard's angle is the sum of both rolls, 0x0300 + 0x0100 = 0x0400, which is
    // the angle given to mtxf_billboard below.
    recomp::write_s16(rdram(), camera_address(5) + game::records::camera::roll, 0x0300);
    recomp::write_u8(rdram(), cutscene_camera_shown, 1);
    call(set_active_camera, 1);
    place(ObjTransformBuilder().angles(0, 0, 0x0100).scale(2.0f).position(1.7f, -2.9f, 300.5f), 0);
    // An offset of 2 shows that the vertex goes exactly where the cursor points. The first
    // command's w0 is then 0x0402001A, where the image test, starting at vertices itself, expects
    // 0x0400001A.
    recomp::write_u32(rdram(), vtx, vertices + 2);
    // Starting one level deep shows that the draw uses the next level, 2, whose matrix lies 2 x 64
    // = 128 bytes into matrix_levels, and that depth and push counter both come back to 1 rather
    // than to 0.
    recomp::write_s32(rdram(), matrix_depth, 1);
    recomp::write_s32(rdram(), matrix_push_counter, 1);
    EXPECT_EQ(billboard(0), 1);

    const uint32_t v = vertices + 2;
    // The position is cut towards zero, not rounded: 1.7 gives 1, -2.9 gives -2 and 300.5 gives
    // 300. Three 16-bit coordinates and four colour bytes make 10 bytes, which is how far the
    // cursor moves.
    EXPECT_EQ(recomp::read_s16(rdram(), v), 1);
    EXPECT_EQ(recomp::read_s16(rdram(), v + 2), -2);
    EXPECT_EQ(recomp::read_s16(rdram(), v + 4), 300);
    EXPECT_EQ(u32(v + 6), 0xFFFFFFFFu);
    EXPECT_EQ(u32(vtx), v + 10);
    call(mtxf_billboard, scratch, int16_t{0x0400}, 2.0f, 1.25f);
    EXPECT_EQ(matrix(matrix_levels + 128), matrix(scratch));
    EXPECT_EQ(fixed(matrices), test_support::fixed_of(matrix(scratch))); // not combined with the view
    const std::vector<Command> list = commands();
    // Needed before the indexing from the end: the size is unsigned, so size - 3 on a shorter list
    // would wrap to a huge index.
    ASSERT_GE(list.size(), 7u);
    EXPECT_EQ(list[0], (Command{0x0402001A, billboard_physical(v)}));
    EXPECT_EQ(list[1], (Command{0x01800040, billboard_physical(matrices)}));
    EXPECT_EQ(list[2], (Command{0xBC000002, 1}));
    EXPECT_EQ(list[list.size() - 3], draw_list(0));
    EXPECT_EQ(list[list.size() - 2], (Command{0xBC00000A, 0x40})); // back at level 1
    EXPECT_EQ(list[list.size() - 1], (Command{0xBC000002, 0}));
    EXPECT_EQ(s32(matrix_depth), 1);
    EXPECT_EQ(s32(matrix_push_counter), 1);
}

// The record at the origin, unturned, and the camera of the current push level on
// its left or right, in front: the left is the mirrored half of the angle frames.
TEST_F(BillboardTest, AngleFramesFollowTheSideTheCameraSeesFrom) {
    // The expected frames are twice the raw ones: 64 gives 128, and the mirrored 255 - 0xC0 = 63
    // gives 126. The count of 200 keeps both below the last frame, so the limit doesn't hide the
    // result.
    write_sprite(200, 0);
    call(cam_set_sprite_anim_mode, 1);
    struct Case {
        float x;
        int32_t result, frame;
        int16_t yaw, roll;
    };
    // atan2 of (x, 10): +-45 degrees, so the raw frame is 64 or 0xC0; the mirrored one
    // reads 0xC0 as 255 - 0xC0.
    for (const Case& c : std::vector<Case>{{10.0f, 1, 128, 0x2000, 0}, {-10.0f, 0, 126, -0x2000, -0x8000}}) {
        SCOPED_TRACE(c.x);
        reset_cursors();
        place(ObjTransformBuilder().scale(3.0f), 0);
        recomp::write_f32(rdram(), camera_position_x, c.x);
        recomp::write_f32(rdram(), camera_position_z, 10.0f);
        EXPECT_EQ(billboard(1), c.result);
        EXPECT_EQ(drawn_frame(), c.frame);
        EXPECT_EQ(recomp::read_s16(rdram(), camera_scratch + ot::y_rotation), c.yaw);
        EXPECT_EQ(recomp::read_s16(rdram(), camera_scratch + ot::x_rotation), 0);
        EXPECT_EQ(recomp::read_s16(rdram(), camera_scratch + ot::z_rotation), c.roll);
        const Matrix turned = from_transform(ObjTransformBuilder().angles(c.yaw, 0, c.roll).scale(3.0f));
        EXPECT_EQ(matrix(matrix_levels + 64), turned);
        EXPECT_EQ(fixed(matrices), test_support::fixed_of(turned));
        const std::vector<Command> list = commands();
        ASSERT_GE(list.size(), 2u);
        // The order is the reverse of the flat billboard's: the matrix comes first, then a vertex
        // at a fixed address instead of one from the vertex buffer. The 0xBC000002 switch is not
        // set to 1 here, yet the closing 0 is still sent.
        EXPECT_EQ(list[0], (Command{0x01800040, billboard_physical(matrices)}));
        EXPECT_EQ(list[1], (Command{0x0400001A, 0x000DD6A8})); // the game's constant vertex
        EXPECT_FALSE(has({0xBC000002, 1}));
        EXPECT_EQ(list.back(), (Command{0xBC000002, 0}));
        EXPECT_EQ(s32(matrix_depth), 0);
    }
}

TEST_F(BillboardTest, ScreenImagesTurnWithThePlayerCameraAndAdjustForPal) {
    recomp::write_s16(rdram(), camera_address(0) + game::records::camera::roll, 0x0200);
    recomp::write_s16(rdram(), camera_address(4) + game::records::camera::roll, 0x0700);
    recomp::write_u8(rdram(), cutscene_camera_shown, 1); // ignored by screen images
    const ObjTransformBuilder placed = ObjTransformBuilder().angles(0x0100, 0x0080, 0x0040).scale(1.5f);
    // The expected turn negates yaw and pitch but adds the rolls: camera 0's 0x0200 + the record's
    // 0x0040 = 0x0240. Camera 4's 0x0700 would show here if the cutscene camera were used.
    const Matrix inverse = from_transform(ObjTransformBuilder().angles(-0x0100, -0x0080, 0x0240), true);
    call(mtxf_from_scale, scratch + 384, 1.5f, 1.5f, 1.0f);
    // Copied out before the next call, which builds the adjustment matrix in the same scratch
    // space.
    const Matrix scale = matrix(scratch + 384);
    call(mtxf_billboard, scratch + 384, int16_t{0}, 1.0f, 1.25f);
    const Matrix adjust = matrix(scratch + 384);

    for (const bool pal : {false, true}) {
        SCOPED_TRACE(pal);
        reset_cursors();
        recomp::write_s32(rdram(), tv_type, pal ? 0 : 1);
        call(enable_pal_viewport_height_adjust, 0x101);
        EXPECT_EQ(recomp::read_u8(rdram(), sprite_height_adjust), pal ? 1 : 0);
        place(placed, 0);
        image(0);
        // The matrices are compared exactly, and float products depend on grouping, so the
        // adjustment must be multiplied by the scale first and that result by the inverse.
        const Matrix expected = pal ? product(product(adjust, scale), inverse) : product(scale, inverse);
        EXPECT_EQ(matrix(matrix_levels + 64), expected);
        EXPECT_EQ(fixed(matrices), test_support::fixed_of(expected));
        const std::vector<Command> list = commands();
        ASSERT_GE(list.size(), 3u);
        EXPECT_EQ(list[0].w0, 0x0400001Au);
        EXPECT_EQ(list[1], (Command{0x01800040, billboard_physical(matrices)}));
        EXPECT_EQ(list[2], (Command{0xBC000002, 1}));
        EXPECT_EQ(list.back(), (Command{0xBC000002, 0}));
        EXPECT_EQ(s32(matrix_depth), 0);
    }

    // Without a sprite nothing is drawn and no cursor moves.
    reset_cursors();
    image(0, 0);
    EXPECT_TRUE(commands().empty());
    EXPECT_EQ(u32(mtx), matrices);
    EXPECT_EQ(u32(vtx), vertices);
}

} // namespace
