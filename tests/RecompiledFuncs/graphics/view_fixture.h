// RDRAM for the camera, viewport, matrix-stack and billboard tests: the trigonometry
// tables (a sine whose quarter turn is exactly 1.0) and SDK constants of the game's data, a 320 x 240 NTSC framebuffer,
// the far planes and zoom bytes, a display list, matrix and vertex cursors over buffers of their own, the cameras set
// up by cam_init, and the recording fakes of the viewport code's calls to other modules.
#pragma once

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "recomp/abi.h"
#include "recomp/memory.h"
#include "recompiled_funcs.h"
#include "test_support/call_log.h"
#include "test_support/display_list.h"
#include "test_support/game_tables.h"
#include "test_support/view_records.h"

namespace view_test {

using test_support::Command;
using test_support::Matrix;

class ViewTest : public game_test::FakeCallsTest {
protected:
    static constexpr uint32_t mtx = 0x80490000; // matrix cursor
    static constexpr uint32_t vtx = 0x80490004; // vertex cursor
    static constexpr uint32_t matrices = 0x80491000;
    static constexpr uint32_t vertices = 0x80494000;
    static constexpr uint32_t scratch = 0x80495000; // test-owned matrices and transforms
    static constexpr float far_init = 4000.0f, far_fov = 5000.0f, far_reset = 6000.0f;

    ViewTest() {
        // Right angles give sines and cosines of exactly 0 and 1.
        game_test::write_trig_tables(rdram(), 32768.0);
        game_test::write_sdk_float_constants(rdram());
        set_screen(320, 240);
        recomp::write_s32(rdram(), game::data::tv_type, 1);
        recomp::write_f32(rdram(), game::data::far_plane_init, far_init);
        recomp::write_f32(rdram(), game::data::far_plane_fov, far_fov);
        recomp::write_f32(rdram(), game::data::far_plane_reset, far_reset);
        for (uint32_t i = 0; i < game::data::camera_count; ++i) {
            recomp::write_u8(rdram(), game::data::camera_zoom_table + i, static_cast<uint8_t>(10 + i));
        }
        reset_cursors();
        call(cam_init);
    }

    void set_screen(uint32_t w, uint32_t h) {
        recomp::write_u32(rdram(), game::data::fb_current_slot, 0);
        recomp::write_u32(rdram(), game::data::fb_widths, w);
        recomp::write_u32(rdram(), game::data::fb_heights, h);
    }
    void reset_cursors() {
        gfx_.reset();
        recomp::write_u32(rdram(), mtx, matrices);
        recomp::write_u32(rdram(), vtx, vertices);
    }
    void cheats(uint32_t bits) {
        log_.actions["get_filtered_cheats"] = [bits](uint8_t*, recomp_context* ctx) { recomp::set_result(ctx, bits); };
    }
    Matrix matrix(uint32_t address) const { return test_support::read_float_matrix(rdram(), address); }
    std::array<int32_t, 16> fixed(uint32_t address) const { return test_support::read_fixed_matrix(rdram(), address); }
    test_support::CameraRecord camera(int32_t index) const { return test_support::CameraRecord::read(rdram(), index); }
    test_support::VpRecord vp(uint32_t entry) const { return test_support::VpRecord::read(rdram(), entry); }
    std::vector<Command> commands() const { return gfx_.commands(); }

    // a x b by the platform's multiply, into test-owned memory.
    Matrix product(const Matrix& a, const Matrix& b) {
        test_support::write_float_matrix(rdram(), scratch, a);
        test_support::write_float_matrix(rdram(), scratch + 64, b);
        call(mtxf_mul, scratch, scratch + 64, scratch + 128);
        return matrix(scratch + 128);
    }
    // The platform's matrix of a transform, or of its inverse.
    Matrix from_transform(const test_support::ObjTransformBuilder& t, bool inverse = false) {
        t.write(rdram(), scratch + 192);
        call(inverse ? mtxf_from_inverse_transform : mtxf_from_transform, scratch + 256, scratch + 192);
        return matrix(scratch + 256);
    }

    test_support::DisplayListCapture gfx_{rdram()};
};

inline Matrix identity() { return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}; }

} // namespace view_test
