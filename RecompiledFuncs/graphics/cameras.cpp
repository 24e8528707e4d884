// The eight cameras (a player camera per view, then a cutscene camera per view), the
// screen layout and the active view, the field of view with its perspective matrix,
// zoom and shake, and the view matrices rebuilt from the active camera for every view.
// Float steps keep the game's order and single precision.
#include <cstdint>

#include "recomp/abi.h"
#include "recomp/memory.h"
#include "recomp/mips.h"
#include "recompiled_funcs.h"

#include "view_internal.h"

using namespace game::data;
using namespace game::view;
using recomp::arg;
using recomp::params;
using recomp::read_f32;
using recomp::read_s16;
using recomp::read_s32;
using recomp::read_u8;
using recomp::set_result;
using recomp::write_f32;
using recomp::write_s16;
using recomp::write_s32;
using recomp::write_u32;
using recomp::write_u8;

namespace {

// Angles are 16-bit with 65536 units to a turn, so a degree is 182.04 units, cut to 182. 180
// degrees becomes 32760, eight units short of a half turn.
constexpr int32_t degrees_to_angle = 182;
constexpr float near_plane = 10.0f;
constexpr float default_fov = 60.0f;
constexpr int16_t half_turn = static_cast<int16_t>(0x8000);

// The ratio is kept as the raw bits of a float, so the exact single-precision value reaches the
// matrix with no decimal rounding.
float default_aspect() { return std::bit_cast<float>(default_aspect_bits); }

// Fills the float perspective and its norm, then derives the fixed-point copy, so the two forms
// always change together. It leaves the stored field of view alone; a caller that wants the new
// angle remembered must write it itself.
void build_perspective(uint8_t* rdram, recomp_context* ctx, float fov, uint32_t far_constant) {
    recomp::call(guPerspectiveF, rdram, ctx, perspective_matrix, perspective_norm, fov, default_aspect(), near_plane,
                 read_f32(rdram, far_constant), 1.0f);
    recomp::call(mtxf_to_mtx, rdram, ctx, perspective_matrix, perspective_fixed);
}

// Looks the segment up from the position already in the record, so it has to run after x, y and z
// are written; called earlier it would store the segment of the old place.
void refresh_segment(uint8_t* rdram, recomp_context* ctx, uint32_t c) {
    const int32_t segment =
        recomp::call<int32_t>(get_level_segment_index_from_position, rdram, ctx, read_f32(rdram, c + cam::x),
                              read_f32(rdram, c + cam::y), read_f32(rdram, c + cam::z));
    write_s16(rdram, c + cam::segment, static_cast<int16_t>(segment));
}

// sqrt((dx^2 + dy^2) + dz^2) from the point to the camera's position.
float distance_to(uint8_t* rdram, recomp_context* ctx, uint32_t c, float x, float y, float z) {
    const float dx = x - read_f32(rdram, c + cam::x);
    const float dy = y - read_f32(rdram, c + cam::y);
    const float dz = z - read_f32(rdram, c + cam::z);
    return recomp::call<float>(sqrtf_recomp, rdram, ctx, (dx * dx + dy * dy) + dz * dz);
}

// Adds in 32 bits and keeps the low 16, so a sum past a half turn wraps to the same direction:
// 0x7000 + 0x2000 = 0x9000, stored as -28672.
int16_t angle_sum(int32_t a, int32_t b) { return static_cast<int16_t>(mips::add32(a, b)); }

} // namespace

RECOMP_FUNC void cam_init(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("cam_init", game::vram::cam_init);
    // The bound is inclusive, so the table gets matrix_levels_max + 1 addresses, one for each
    // level from 0 up.
    for (uint32_t k = 0; k <= matrix_levels_max; ++k) {
        write_u32(rdram, matrix_level_table + 4 * k, level_matrix(static_cast<int32_t>(k)));
    }
    // camera_reset works on whichever camera is active, so each index is made active in turn, the
    // cutscene cameras included.
    for (int32_t i = 0; i < static_cast<int32_t>(camera_count); ++i) {
        set_active_index(rdram, i);
        recomp::call(camera_reset, rdram, ctx, 200, 200, 200, 0, 0, 180);
    }
    write_u8(rdram, cutscene_camera_shown, 0);
    // The loop leaves the last camera active; the index has to return to a player camera before
    // views are drawn.
    set_active_index(rdram, 0);
    write_s32(rdram, matrix_push_counter, 0);
    write_s32(rdram, screen_layout, 0);
    write_s32(rdram, sprite_draw_mode, 0);
    write_s32(rdram, shake_offset_flag, 0);
    set_depth(rdram, 0);
    write_u8(rdram, sprite_height_adjust, 0);
    build_perspective(rdram, ctx, default_fov, far_plane_init);
    // Stored to match the matrix just built, so a cam_set_fov call for 60 right after start-up
    // finds no change and rebuilds nothing.
    write_f32(rdram, field_of_view, default_fov);
}

// (x, y, z, roll, pitch, yaw): whole units and degrees, the last two on the stack.
RECOMP_FUNC void camera_reset(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("camera_reset", game::vram::camera_reset);
    const auto [x, y, z, roll, pitch, yaw] = params<int32_t, int32_t, int32_t, int32_t, int32_t, int32_t>(rdram, ctx);
    // The raw active index is used, without the cutscene flag, so the call resets a cutscene
    // camera only when the index itself points at one, as in cam_init.
    const int32_t r = active_index(rdram);
    const uint32_t c = camera_record(r);
    // Only the low 16 bits of the product are kept: 90 degrees gives 16380, while 360 gives 65520,
    // which is stored as -16 and not 0.
    write_s16(rdram, c + cam::yaw, static_cast<int16_t>(mips::mul32(yaw, degrees_to_angle)));
    write_s16(rdram, c + cam::pitch, static_cast<int16_t>(mips::mul32(pitch, degrees_to_angle)));
    write_s16(rdram, c + cam::roll, static_cast<int16_t>(mips::mul32(roll, degrees_to_angle)));
    write_f32(rdram, c + cam::x, CVT_S_W(x));
    write_f32(rdram, c + cam::y, CVT_S_W(y));
    write_f32(rdram, c + cam::z, CVT_S_W(z));
    write_f32(rdram, c + cam::distance, 160.0f);
    for (uint32_t k = 0; k < 3; ++k) {
        write_f32(rdram, c + cam::cleared + 4 * k, 0.0f);
    }
    write_f32(rdram, c + cam::shake, 0.0f);
    write_s16(rdram, c + cam::pitch_offset, 0);
    // The zoom comes from the table and not from a fixed default, so a zoom chosen with
    // cam_set_zoom survives a reset of that view's camera.
    write_u8(rdram, c + cam::zoom, read_u8(rdram, camera_zoom_table + static_cast<uint32_t>(r)));
}

RECOMP_FUNC void cam_set_zoom(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("cam_set_zoom", game::vram::cam_set_zoom);
    const int32_t view = arg<int32_t>(ctx, 0);
    const uint8_t zoom = static_cast<uint8_t>(arg<uint32_t>(ctx, 1));
    // Views outside 0 to 3 are ignored. The table entry keeps the zoom for later resets, and the
    // record makes it current at once; writing just one would let the two disagree.
    if (view >= 0 && view <= 3) {
        write_u8(rdram, camera_zoom_table + static_cast<uint32_t>(view), zoom);
        write_u8(rdram, camera_record(view) + cam::zoom, zoom);
    }
}

// Returns the stored angle, which cam_init and cam_set_fov write. After cam_reset_fov the matrix
// is built for 60 degrees while this still gives the earlier value.
RECOMP_FUNC void cam_get_fov(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("cam_get_fov", game::vram::cam_get_fov);
    set_result(ctx, read_f32(rdram, field_of_view));
}

// Rebuilds the perspective only for a new value strictly between 0 and 90 degrees.
RECOMP_FUNC void cam_set_fov(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("cam_set_fov", game::vram::cam_set_fov);
    const float fov = recomp::farg<float>(ctx, 0);
    // Both bounds are strict, and a NaN fails the comparisons too, so neither reaches the matrix.
    // An angle equal to the stored one skips the rebuild.
    if (fov > 0.0f && fov < 90.0f && fov != read_f32(rdram, field_of_view)) {
        write_f32(rdram, field_of_view, fov);
        build_perspective(rdram, ctx, fov, far_plane_fov);
    }
}

// The default perspective; the stored field of view stays as it was.
RECOMP_FUNC void cam_reset_fov(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("cam_reset_fov", game::vram::cam_reset_fov);
    // Uses its own far-plane constant, separate from those of cam_init and cam_set_fov.
    build_perspective(rdram, ctx, default_fov, far_plane_reset);
}

// Leaves the number of views in v0, which the callers of the game read.
RECOMP_FUNC void cam_set_layout(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("cam_set_layout", game::vram::cam_set_layout);
    const int32_t requested = arg<int32_t>(ctx, 0);
    // A request outside 0 to 3 falls back to layout 0, the single view.
    const int32_t chosen = requested >= 0 && requested <= 3 ? requested : 0;
    write_s32(rdram, screen_layout, chosen);
    // Layout n shows n + 1 views, so layout 3 gives 4. The count is stored beside the layout and
    // must change with it.
    const int32_t views = chosen + 1;
    write_s32(rdram, view_count, views);
    // The active view must exist in the new layout: with view 3 active, a change to layout 1
    // leaves views 0 and 1, so view 0 becomes active.
    if (active_index(rdram) >= views) {
        set_active_index(rdram, 0);
    }
    set_result(ctx, views);
}

// Gives the layout number, one less than the number of views; the shake loops use it as an
// inclusive bound for that reason.
RECOMP_FUNC void cam_get_viewport_layout(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("cam_get_viewport_layout", game::vram::cam_get_viewport_layout);
    set_result(ctx, layout(rdram));
}

RECOMP_FUNC void set_active_camera(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("set_active_camera", game::vram::set_active_camera);
    // Read as unsigned so that one comparison also catches negative numbers: -1 becomes
    // 0xFFFFFFFF, exceeds 3 and selects view 0.
    const uint32_t index = arg<uint32_t>(ctx, 0);
    set_active_index(rdram, index <= 3 ? static_cast<int32_t>(index) : 0);
}

// func_80067D3C raises this index while it works with a cutscene camera and puts it back before
// returning, so callers between draws see the view's own number.
RECOMP_FUNC void get_current_viewport(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("get_current_viewport", game::vram::get_current_viewport);
    set_result(ctx, active_index(rdram));
}

RECOMP_FUNC void cam_get_active_camera(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("cam_get_active_camera", game::vram::cam_get_active_camera);
    set_result(ctx, active_camera_record(rdram));
}

// Takes the record at the active index without looking at the cutscene flag, so it gives the
// player camera even while a cutscene camera is shown.
RECOMP_FUNC void cam_get_active_camera_no_cutscenes(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("cam_get_active_camera_no_cutscenes",
                                       game::vram::cam_get_active_camera_no_cutscenes);
    set_result(ctx, camera_record(active_index(rdram)));
}

RECOMP_FUNC void cam_get_cameras(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("cam_get_cameras", game::vram::cam_get_cameras);
    // The address is the start of a block with one camera per view, either the player block or the
    // cutscene block, so a caller can step from it by view number.
    set_result(ctx, camera_record(cutscene_shown(rdram) ? static_cast<int32_t>(cutscene_cameras) : 0));
}

// (view, x, y, z, yaw, pitch, roll): places view's cutscene camera and shows it.
RECOMP_FUNC void write_to_object_render_stack(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("write_to_object_render_stack", game::vram::write_to_object_render_stack);
    const auto [view, x, y, z, yaw, pitch, roll] =
        params<int32_t, float, float, float, int16_t, int16_t, int16_t>(rdram, ctx);
    // The cutscene cameras follow the player cameras, so view 2 uses record 6. The view must be 0
    // to 3 for the index to stay within the eight records.
    const uint32_t c = camera_record(view + static_cast<int32_t>(cutscene_cameras));
    // func_80067D3C adds this offset to the pitch; clearing it makes the pitch given here the one
    // that is drawn.
    write_s16(rdram, c + cam::pitch_offset, 0);
    write_f32(rdram, c + cam::x, x);
    write_f32(rdram, c + cam::y, y);
    write_f32(rdram, c + cam::z, z);
    // These angles arrive in 16-bit units and are stored as they are, unlike the degrees that
    // camera_reset converts.
    write_s16(rdram, c + cam::yaw, yaw);
    write_s16(rdram, c + cam::pitch, pitch);
    write_s16(rdram, c + cam::roll, roll);
    refresh_segment(rdram, ctx, c);
    // One flag serves all views: once it is set, func_80067D3C uses the cutscene camera of
    // whichever view is active, so each visible view needs its cutscene camera placed.
    write_u8(rdram, cutscene_camera_shown, 1);
}

RECOMP_FUNC void check_if_showing_cutscene_camera(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("check_if_showing_cutscene_camera",
                                       game::vram::check_if_showing_cutscene_camera);
    set_result(ctx, recomp::read_s8(rdram, cutscene_camera_shown));
}

RECOMP_FUNC void disable_cutscene_camera(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("disable_cutscene_camera", game::vram::disable_cutscene_camera);
    (void)ctx;
    // Only the flag is cleared. The cutscene camera records keep their last placement, and the
    // player cameras, which were not overwritten, are used again.
    write_u8(rdram, cutscene_camera_shown, 0);
}

RECOMP_FUNC void cam_move(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("cam_move", game::vram::cam_move);
    const auto [dx, dy, dz] = params<float, float, float>(rdram, ctx);
    // The player camera of the active view is moved even while a cutscene camera is shown.
    const uint32_t c = camera_record(active_index(rdram));
    write_f32(rdram, c + cam::x, read_f32(rdram, c + cam::x) + dx);
    write_f32(rdram, c + cam::y, read_f32(rdram, c + cam::y) + dy);
    write_f32(rdram, c + cam::z, read_f32(rdram, c + cam::z) + dz);
    refresh_segment(rdram, ctx, c);
}

// (a, unused, b): moves along the camera's yaw by a and across it by b.
RECOMP_FUNC void cam_move_dir(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("cam_move_dir", game::vram::cam_move_dir);
    const auto [a, unused, b] = params<float, float, float>(rdram, ctx);
    (void)unused;
    const uint32_t c = camera_record(active_index(rdram));
    const int16_t yaw = read_s16(rdram, c + cam::yaw);
    const float s = recomp::call<float>(sins_f, rdram, ctx, yaw);
    const float co = recomp::call<float>(coss_f, rdram, ctx, yaw);
    float x = read_f32(rdram, c + cam::x);
    float z = read_f32(rdram, c + cam::z);
    // At yaw 0 the sine is 0 and the cosine 1, so a = 10 lowers x by 10 and b = 10 raises z by 10.
    // At a quarter turn a lowers z and b lowers x. Height is not changed. The separate steps fix
    // the order of rounding.
    x -= co * a;
    z -= s * a;
    x -= s * b;
    z += co * b;
    write_f32(rdram, c + cam::x, x);
    write_f32(rdram, c + cam::z, z);
    refresh_segment(rdram, ctx, c);
}

// Adds yaw, pitch and roll steps, given in 16-bit angle units, to the active view's player camera.
// Each wraps through angle_sum, so there is no limit on the pitch.
RECOMP_FUNC void cam_rotate(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("cam_rotate", game::vram::cam_rotate);
    const uint32_t c = camera_record(active_index(rdram));
    write_s16(rdram, c + cam::yaw, angle_sum(read_s16(rdram, c + cam::yaw), arg<int32_t>(ctx, 0)));
    write_s16(rdram, c + cam::pitch, angle_sum(read_s16(rdram, c + cam::pitch), arg<int32_t>(ctx, 1)));
    write_s16(rdram, c + cam::roll, angle_sum(read_s16(rdram, c + cam::roll), arg<int32_t>(ctx, 2)));
}

RECOMP_FUNC void get_distance_to_active_camera(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("get_distance_to_active_camera", game::vram::get_distance_to_active_camera);
    const auto [x, y, z] = params<float, float, float>(rdram, ctx);
    set_result(ctx, distance_to(rdram, ctx, active_camera_record(rdram), x, y, z));
}

RECOMP_FUNC void cam_shake_off(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("cam_shake_off", game::vram::cam_shake_off);
    (void)ctx;
    // A nonzero flag is what makes func_80067D3C add the stored shake to the camera's height.
    write_s32(rdram, shake_offset_flag, 1);
}

RECOMP_FUNC void cam_shake_on(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("cam_shake_on", game::vram::cam_shake_on);
    (void)ctx;
    // With the flag at zero the shake is left out of the matrices, but the strengths stay in the
    // camera records and apply again once the flag is set.
    write_s32(rdram, shake_offset_flag, 0);
}

// Every player camera of the layout shakes with the strength.
RECOMP_FUNC void set_camera_shake(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("set_camera_shake", game::vram::set_camera_shake);
    const float strength = recomp::farg<float>(ctx, 0);
    // The bound is inclusive because layout n has views 0 to n. The cutscene cameras, which come
    // later, are not touched.
    for (int32_t i = 0; i <= layout(rdram); ++i) {
        write_f32(rdram, camera_record(i) + cam::shake, strength);
    }
}

// (x, y, z, radius, strength on the stack): cameras inside the radius shake with a
// strength falling linearly to 0 at the radius; the others keep theirs.
RECOMP_FUNC void set_camera_shake_by_distance(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("set_camera_shake_by_distance", game::vram::set_camera_shake_by_distance);
    const auto [x, y, z, radius, strength] = params<float, float, float, float, float>(rdram, ctx);
    for (int32_t i = 0; i <= layout(rdram); ++i) {
        const uint32_t c = camera_record(i);
        const float d = distance_to(rdram, ctx, c, x, y, z);
        // The distance is not negative, so passing this test means the radius is above 0 and the
        // division is defined. With radius 400, distance 100 and strength 8 the shake is 300 * 8 /
        // 400 = 6.
        if (d < radius) {
            write_f32(rdram, c + cam::shake, (radius - d) * strength / radius);
        }
    }
}

// (display-list cursor, unused): the view matrices of the active camera.
RECOMP_FUNC void func_80067D3C(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("func_80067D3C", game::vram::func_80067D3C);
    const uint32_t dl = arg<uint32_t>(ctx, 0);
    // Sends the norm that build_perspective stored with the current perspective, so the two belong
    // to the same field of view.
    game::gfx::append(rdram, dl, 0xB4000000, recomp::read_u16(rdram, perspective_norm));
    // The index is raised to the cutscene camera only for the length of this call; without the
    // restore at the end, later calls would take a cutscene camera for the view.
    const int32_t saved = active_index(rdram);
    if (cutscene_shown(rdram)) {
        set_active_index(rdram, saved + static_cast<int32_t>(cutscene_cameras));
    }
    const uint32_t c = camera_record(active_index(rdram));
    const bool shake_offset = read_s32(rdram, shake_offset_flag) != 0;
    const int16_t yaw = read_s16(rdram, c + cam::yaw);
    const int16_t pitch = angle_sum(read_s16(rdram, c + cam::pitch), read_s16(rdram, c + cam::pitch_offset));
    const int16_t roll = read_s16(rdram, c + cam::roll);
    const float x = read_f32(rdram, c + cam::x);
    const float y = read_f32(rdram, c + cam::y);
    const float z = read_f32(rdram, c + cam::z);
    const float shake = read_f32(rdram, c + cam::shake);

    // One scratch transform serves both matrices: first the inverse for the view, then the forward
    // one for the camera. The first must be turned into a matrix before the second overwrites its
    // fields.
    const uint32_t t = camera_scratch;
    write_s16(rdram, t + ot::y_rotation, angle_sum(yaw, half_turn));
    write_s16(rdram, t + ot::x_rotation, pitch);
    write_s16(rdram, t + ot::z_rotation, roll);
    write_f32(rdram, t + ot::x_position, -x);
    // Moving the camera up by the shake means subtracting it from the negated height: -y - shake
    // is -(y + shake), which agrees with the forward transform below.
    write_f32(rdram, t + ot::y_position, shake_offset ? -y - shake : -y);
    write_f32(rdram, t + ot::z_position, -z);
    recomp::call(mtxf_from_inverse_transform, rdram, ctx, view_matrix, t);
    // Needs the view matrix just built and the float perspective, so a new field of view shows in
    // this product from the next call on.
    recomp::call(mtxf_mul, rdram, ctx, view_matrix, perspective_matrix, view_projection);

    // The exact opposite of the yaw used above. For yaw 0x1000 the inverse had 0x9000; here
    // -0x1000 - 0x8000 wraps to 0x7000, and the two sum to a full turn.
    write_s16(rdram, t + ot::y_rotation, static_cast<int16_t>(mips::sub32(-yaw, 0x8000)));
    write_s16(rdram, t + ot::x_rotation, static_cast<int16_t>(-pitch));
    write_s16(rdram, t + ot::z_rotation, static_cast<int16_t>(-roll));
    write_f32(rdram, t + ot::scale, 1.0f);
    write_f32(rdram, t + ot::x_position, x);
    write_f32(rdram, t + ot::y_position, shake_offset ? y + shake : y);
    write_f32(rdram, t + ot::z_position, z);
    recomp::call(mtxf_from_transform, rdram, ctx, camera_matrix, t);
    recomp::call(mtxf_to_mtx, rdram, ctx, camera_matrix, camera_matrix_fixed);
    // Undoes the switch to the cutscene camera, so the active index again names a view.
    set_active_index(rdram, saved);
}

// The view matrix made from the inverse transform. func_80067D3C rewrites it in place for each
// view, so the address stays the same while the contents belong to the last view set up.
RECOMP_FUNC void get_camera_matrix(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("get_camera_matrix", game::vram::get_camera_matrix);
    (void)rdram;
    set_result(ctx, view_matrix);
}

// Gives the float matrix of the camera's forward transform, from camera space to world space, and
// not the perspective.
RECOMP_FUNC void get_projection_matrix_f32(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("get_projection_matrix_f32", game::vram::get_projection_matrix_f32);
    (void)rdram;
    set_result(ctx, camera_matrix);
}

// Gives the fixed-point perspective, which changes when build_perspective runs and not from view
// to view.
RECOMP_FUNC void get_projection_matrix_s16(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("get_projection_matrix_s16", game::vram::get_projection_matrix_s16);
    (void)rdram;
    set_result(ctx, perspective_fixed);
}
