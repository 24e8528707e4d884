// Viewports: the split-screen views of every layout on NTSC and PAL screens, the user
// views with their switch requests and two published buffers, the menu rectangles
// and properties, the full-screen reset, the mirrored-screen cheat and the
// track-select preview.
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "view_fixture.h"

namespace {

using namespace view_test;
using namespace game::data;
using test_support::CameraRecord;
using test_support::Rect;
using test_support::ViewportRecord;
using test_support::VpRecord;
namespace vw = game::records::viewport;

// Display list commands carry physical addresses, so the 0x80000000 base of the cached segment
// comes off: 0x80100000 becomes 0x00100000.
uint32_t viewport_physical(uint32_t address) { return address - 0x80000000u; }

// Coordinates are in quarter pixels, x from bit 12 and y from bit 0. For {0, 0, 320, 119} the
// second word is 1280 << 12 | 476, or 0x005001DC. Nothing is masked, so a negative coordinate
// would spill into the command byte; pass rectangles already cut to the screen.
Command scissor(Rect r) {
    return {0xED000000 | uint32_t(r.x1 * 4) << 12 | uint32_t(r.y1 * 4), uint32_t(r.x2 * 4) << 12 | uint32_t(r.y2 * 4)};
}
Command viewport_load(uint32_t entry) { return {0x03800010, viewport_physical(test_support::vp_address(entry))}; }

// Half sizes and centre in pixels, as a Vp holds them in quarter pixels.
struct View {
    int16_t hw, hh, cx, cy;
};
// A half width of 160 is stored as 640. Fields other than the x and y pairs come from kept, which
// lets a test require that the depth values were left as they stood.
VpRecord vp_of(View v, VpRecord kept = {}) {
    kept.scale[0] = int16_t(4 * v.hw), kept.scale[1] = int16_t(4 * v.hh);
    kept.translation[0] = int16_t(4 * v.cx), kept.translation[1] = int16_t(4 * v.cy);
    return kept;
}

class ViewportTest : public ViewTest {
protected:
    // Selects the layout, then writes the active camera straight to memory, and resets the cursors
    // so the returned list holds only what viewport_main emits. The 0 in place of a matrix cursor
    // keeps camera matrices out, leaving at most a scissor and a viewport load.
    std::vector<Command> set_up(int32_t layout, int32_t index) {
        call(cam_set_layout, layout);
        recomp::write_s32(rdram(), active_camera, index);
        reset_cursors();
        call(viewport_main, gfx_.cursor(), 0);
        return commands();
    }
    ViewportRecord record(int32_t view) const { return ViewportRecord::read(rdram(), view); }
};

TEST_F(ViewportTest, SplitScreenViewsOfEachLayout) {
    struct Case {
        bool pal;
        int32_t layout, index;
        std::vector<Command> expected;
        View view;
    };
    // Split panes leave a line between them: rows 0 to 119 and 121 to 239, with 120 unused. In
    // layout 1 the half height stays 120, that of the full screen, so only the scissor confines
    // the picture to its pane. On PAL the half heights grow to 145 and 72 and the centres move 4
    // pixels left, 160 to 156 and 240 to 236.
    const std::vector<Case> cases = {
        {false, 0, 0, {scissor({0, 0, 320, 240})}, {160, 120, 160, 120}},
        {false, 1, 0, {scissor({0, 0, 320, 119})}, {160, 120, 160, 60}},
        {false, 1, 1, {scissor({0, 121, 320, 239})}, {160, 120, 160, 180}},
        {false, 3, 0, {scissor({0, 0, 159, 119})}, {80, 60, 80, 60}},
        {false, 3, 3, {scissor({161, 121, 319, 239})}, {80, 60, 240, 180}},
        {false, 2, 2, {scissor({0, 121, 159, 239})}, {80, 60, 80, 180}},
        {false, 3, 4, {}, {80, 60, 80, 60}}, // the full-screen slot has no quadrant
        {true, 0, 0, {scissor({0, 0, 320, 240})}, {160, 145, 156, 127}},
        {true, 1, 0, {scissor({0, 0, 320, 119})}, {160, 145, 156, 48}},
        {true, 1, 1, {scissor({0, 121, 320, 239})}, {160, 145, 156, 180}},
        {true, 3, 1, {scissor({161, 0, 319, 119})}, {80, 72, 236, 52}},
        {true, 3, 2, {scissor({0, 121, 159, 239})}, {80, 72, 76, 186}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "pal " << c.pal << " layout " << c.layout << " view " << c.index);
        recomp::write_s32(rdram(), tv_type, c.pal ? 0 : 1);
        VpRecord kept;
        kept.scale[2] = 0x1FF, kept.translation[2] = 0x1FF; // the depth is never written
        // Written before the call, so the comparison fails if the viewport code touches either
        // depth value.
        kept.write(rdram(), static_cast<uint32_t>(c.index));
        std::vector<Command> expected = c.expected;
        // The viewport load follows the scissor in every case, and it is the only command for the
        // full-screen slot.
        expected.push_back(viewport_load(static_cast<uint32_t>(c.index)));
        EXPECT_EQ(set_up(c.layout, c.index), expected);
        EXPECT_EQ(vp(static_cast<uint32_t>(c.index)), vp_of(c.view, kept));
        EXPECT_EQ(s32(active_camera), c.index);
    }
}

TEST_F(ViewportTest, ScissorAndResetOfTheFullScreen) {
    call(cam_set_layout, 3);
    call(set_active_camera, 1);
    call(viewport_scissor, gfx_.cursor());
    call(viewport_reset, gfx_.cursor());
    // Camera 1 of layout 3 is the top right quadrant. The reset ends at 319 and 239, where the
    // single view of viewport_main uses 320 and 240, and it loads entry 4, the full-screen slot.
    EXPECT_EQ(commands(),
              (std::vector<Command>{scissor({161, 0, 319, 119}), scissor({0, 0, 319, 239}), viewport_load(4)}));
    EXPECT_EQ(vp(4), vp_of({160, 120, 160, 120}));
    EXPECT_EQ(s32(active_camera), 0);
}

TEST_F(ViewportTest, PlayerTwoLeadingTheOneViewShowsTheSecondCamera) {
    recomp::write_s8(rdram(), game::data::lead_racer_swapped, 1); // player two controls the lead racer
    CameraRecord c = camera(1);
    c.x = 7, c.y = 8, c.z = 9;
    c.write(rdram(), 1);
    call(cam_set_layout, 0);
    call(viewport_main, gfx_.cursor(), mtx);
    const std::vector<Command> list = commands();
    // An assertion that stops the test, because the indexed reads below would run past the end of
    // a shorter list.
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[1], viewport_load(1));
    EXPECT_EQ(list[2].w0, 0xB4000000u);
    // Bytes 48 to 59 of the matrix are its translation row, so +48 is x and +56 is z.
    EXPECT_EQ(f32(camera_matrix + 48), 7.0f); // built from camera 1's position
    EXPECT_EQ(f32(camera_matrix + 56), 9.0f);
    // The second camera is borrowed only while drawing: the active index is back at 0 afterwards.
    EXPECT_EQ(s32(active_camera), 0);
}

TEST_F(ViewportTest, UserViewsAlternateBetweenTheirTwoBuffers) {
    ViewportRecord r;
    // The frame includes its last pixel, so 10 to 109 is 100 wide, with half width 50 and centre
    // 60; 20 to 69 gives 25 and 45. The scissor's far edge is one past it.
    r.frame = {10, 20, 109, 69}; // 100 x 50
    r.scissor = {10, 20, 110, 70};
    r.write(rdram(), 1);
    call(camEnableUserView, 1, 0);
    EXPECT_EQ(call<int32_t>(check_viewport_background_flag, 1), 0); // not before the next frame
    for (int frame = 0; frame < 2; ++frame) {
        SCOPED_TRACE(frame);
        call(copy_viewports_to_stack);
        const uint32_t buffer = u32(user_view_buffer);
        EXPECT_EQ(buffer, frame == 0 ? 1u : 0u);
        // Published entries start at 10, five to a buffer. View 1 goes to entry 16 on the first
        // frame and 11 on the second, so publishing a frame leaves the entry loaded by the
        // previous list unchanged.
        EXPECT_EQ(vp(10 + 5 * buffer + 1), vp_of({50, 25, 60, 45}));
        call(set_active_camera, 1);
        // With its user view on, the record's own scissor and the published entry replace the
        // rectangle that layout 0 would give.
        EXPECT_EQ(set_up(0, 1), (std::vector<Command>{scissor({10, 20, 110, 70}), viewport_load(10 + 5 * buffer + 1)}));
    }
    EXPECT_EQ(vp(1), VpRecord{}); // the view's own entry is left alone
    EXPECT_EQ(call<int32_t>(check_viewport_background_flag, 1), 1);

    // Explicit centre and size, and the mirrored screen.
    call(set_viewport_properties, 1, 200, 0x8000, 64, 0x8000);
    cheats(4);
    call(copy_viewports_to_stack);
    // The given width 64 makes a half width of 32, negated by the mirror, around the given centre
    // 200. The vertical values passed as 0x8000 count as not given, so 25 and 45 still come from
    // the frame.
    EXPECT_EQ(vp(10 + 5 * u32(user_view_buffer) + 1), vp_of({-32, 25, 200, 45}));
}

TEST_F(ViewportTest, SwitchRequestsWaitForTheNextFrame) {
    struct Case {
        const char* name;
        std::vector<std::pair<bool, int32_t>> requests; // (enable, now)
        bool before, after;
    };
    // A request with now set to 1 changes the state at once; with 0 it waits for
    // copy_viewports_to_stack. The last waiting request wins: in the fourth case the view is on, a
    // disable is pending, and the later enable cancels it.
    const std::vector<Case> cases = {
        {"enable later", {{true, 0}}, false, true},
        {"enable now", {{true, 1}}, true, true},
        {"enable then disable", {{true, 0}, {false, 0}}, false, false},
        {"disable then enable", {{true, 1}, {false, 0}, {true, 0}}, true, true},
        {"disable now", {{true, 1}, {false, 1}}, false, false},
        {"disable later", {{true, 1}, {false, 0}}, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A blank record per case, so neither the on state nor a pending request carries over from
        // the one before.
        ViewportRecord{}.write(rdram(), 2);
        for (const auto& [enable, now] : c.requests) {
            call(enable ? camEnableUserView : camDisableUserView, 2, now);
        }
        EXPECT_EQ(call<int32_t>(check_viewport_background_flag, 2), c.before ? 1 : 0);
        call(copy_viewports_to_stack);
        // Compares the whole flag word, so a request bit left set after it has been applied fails
        // as well.
        EXPECT_EQ(record(2).flags, c.after ? vw::flag_on : 0u);
    }
}

TEST_F(ViewportTest, MenuRectanglesAreOrderedAndCutToTheScreen) {
    struct Case {
        Rect given, frame, scissor;
    };
    // Corners may come in either order: 300 and -20 become -20 and 300. The frame keeps parts
    // outside the screen, while the scissor is cut to 0..320 by 0..240. A rectangle wholly outside
    // gives an all-zero scissor, also when it starts exactly at x 320.
    const std::vector<Case> cases = {
        {{300, 10, -20, 50}, {-20, 10, 300, 50}, {0, 10, 300, 50}},
        {{-5, 250, 400, -1}, {-5, -1, 400, 250}, {0, 0, 320, 240}},
        {{320, 0, 330, 10}, {320, 0, 330, 10}, {0, 0, 0, 0}}, // x1 at the width: off screen
        {{0, -30, 10, -1}, {0, -30, 10, -1}, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.given);
        call(viewport_menu_set, 3, c.given.x1, c.given.y1, c.given.x2, c.given.y2);
        EXPECT_EQ(record(3).frame, c.frame);
        EXPECT_EQ(record(3).scissor, c.scissor);
        const uint32_t out = scratch;
        const int32_t any = call<int32_t>(copy_viewport_background_size_to_coords, 3, out, out + 4, out + 8, out + 12);
        // The return value says whether anything is visible, and the four outputs are written in
        // both cases, as zeros when nothing is.
        EXPECT_EQ(any, c.scissor == Rect{} ? 0 : 1);
        EXPECT_EQ((Rect{s32(out), s32(out + 4), s32(out + 8), s32(out + 12)}), c.scissor);
        call(copy_viewport_frame_size_to_coords, 3, out, out + 4, out + 8, out + 12);
        EXPECT_EQ((Rect{s32(out), s32(out + 4), s32(out + 8), s32(out + 12)}), c.frame);
    }
    call(copy_framebuffer_size_to_coords, scratch, scratch + 4, scratch + 8, scratch + 12);
    EXPECT_EQ((Rect{s32(scratch), s32(scratch + 4), s32(scratch + 8), s32(scratch + 12)}), (Rect{0, 0, 320, 240}));
}

TEST_F(ViewportTest, PropertiesSetOnlyTheValuesGiven) {
    ViewportRecord r;
    r.flags = vw::flag_on | vw::flag_centre_x | vw::flag_centre_y | vw::flag_height;
    r.centre_x = 5;
    r.write(rdram(), 0);
    // The order is centre x, centre y, width, height, and 0x8000 means no value. Such an argument
    // clears its flag, so both centres and the height fall back, while 320 sets the width flag;
    // the on flag is not affected.
    call(set_viewport_properties, 0, 0x8000, 0x8000, 320, 0x8000);
    EXPECT_EQ(record(0).flags, vw::flag_on | vw::flag_width);
    EXPECT_EQ(record(0).width, 320);
    // Only the flag is cleared; the old number stays in the record unused.
    EXPECT_EQ(record(0).centre_x, 5);
}

TEST_F(ViewportTest, TheMirroredScreenNegatesTheHorizontalScale) {
    cheats(4);
    set_up(1, 1);
    // Only the horizontal scale changes sign; the centre and the vertical scale are those of the
    // unmirrored view.
    EXPECT_EQ(vp(1), vp_of({-160, 120, 160, 180}));
    call(viewport_reset, gfx_.cursor());
    EXPECT_EQ(vp(4).scale[0], -640);
    // 0xFB is every bit of the low byte except 4, which shows that no other cheat in it mirrors
    // the screen.
    cheats(0xFB);
    set_up(0, 0);
    EXPECT_EQ(vp(0).scale[0], 640);
}

TEST_F(ViewportTest, TheTrackPreviewLooksFromTheOriginAndPutsTheCameraBack) {
    call(cam_set_layout, 2);
    call(set_active_camera, 2);
    CameraRecord c = camera(0);
    // Distinct nonzero values in the camera the preview borrows, so both a leak into the preview's
    // matrix and a failed restore would show.
    c.yaw = 0x1111, c.pitch = 0x2222, c.roll = 0x3333, c.pitch_offset = 0x44, c.x = 1, c.y = 2, c.z = 3;
    c.write(rdram(), 0);
    for (uint32_t axis = 0; axis < 3; ++axis) {
        // Filled with a value the preview never produces, so the zeros expected below prove that
        // the direction was written.
        recomp::write_s16(rdram(), game::data::envmap_direction + 2 * axis, 0x1234);
    }
    call(camera_init_tracks_menu, gfx_.cursor(), mtx);
    EXPECT_EQ(call<int32_t>(cam_get_viewport_layout), 0);
    // The environment maps look down -z: their direction points back at the viewer.
    EXPECT_EQ(recomp::read_s16(rdram(), game::data::envmap_direction), 0);
    EXPECT_EQ(recomp::read_s16(rdram(), game::data::envmap_direction + 2), 0);
    EXPECT_EQ(recomp::read_s16(rdram(), game::data::envmap_direction + 4), 8192);
    const std::vector<Command> list = commands();
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0], scissor({0, 0, 320, 240}));
    // The camera matrix of a camera at the origin turned half a turn.
    const Matrix turned = from_transform(test_support::ObjTransformBuilder().angles(0, 0, 0));
    // Equal to the matrix of zero angles, so neither the yaw 0x1111 nor the position (1, 2, 3) of
    // camera 0 reached the preview.
    EXPECT_EQ(matrix(camera_matrix), turned);
    const CameraRecord after = camera(0);
    EXPECT_EQ(after.yaw, 0x1111);
    EXPECT_EQ(after.pitch_offset, 0x44);
    EXPECT_EQ(after.z, 3.0f);
}

} // namespace
