// Projection matrices and the model matrix stack. Every matrix is combined with the
// view-projection on the CPU and loaded as one fixed-point matrix: slot 0 takes the
// projection level, slot 1 an object, slot 2 sprites, billboards and heads. Each push
// also keeps the camera position in the pushed object's space for the billboards.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>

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
using recomp::read_u32;
using recomp::set_result;
using recomp::write_f32;
using recomp::write_s16;
using recomp::write_s32;
using recomp::write_u32;

namespace game::view {

namespace {

// Never reset, so the warning appears once per run however often the stack is overrun. The
// exchange lets just one caller through even if two threads arrive together.
std::atomic<bool> stack_fault_reported{false};

void report_stack_fault() {
    if (!stack_fault_reported.exchange(true)) {
        std::fputs("[WARN] The game's matrix stack was pushed past its top or popped past its bottom; "
                   "kept within its five levels\n",
                   stderr);
    }
}

} // namespace

// Returns the level a push lands on. An index at the top stays there and one below 0 becomes 0,
// both with a warning. The result then equals the clamped parent, which is the case push_level
// handles separately.
int32_t pushed_index(int32_t index) {
    const int32_t top = static_cast<int32_t>(matrix_levels_max);
    if (index < 0 || index >= top) {
        report_stack_fault();
        return std::clamp(index, 0, top);
    }
    return index + 1;
}

// The mirror of pushed_index: 1 becomes 0, while 0 stays 0 with a warning. An index above the top
// comes back as the top itself, not one below it.
int32_t popped_index(int32_t index) {
    const int32_t top = static_cast<int32_t>(matrix_levels_max);
    if (index <= 0 || index > top) {
        report_stack_fault();
        return std::clamp(index, 0, top);
    }
    return index - 1;
}

// With 8 frames, frame 9 becomes 7 and frame -1 becomes 0. A count of 0 also gives 0, so the
// caller must deal with an empty list itself.
int32_t clamped_frame(int32_t frame, int32_t count) { return std::clamp(frame, 0, std::max(count - 1, 0)); }

// Stores matrix times the parent level in the new level. When parent and level are the same,
// matrix is overwritten with the product as well, so callers should not expect it to survive.
void push_level(uint8_t* rdram, recomp_context* ctx, uint32_t matrix, int32_t parent, int32_t level) {
    if (parent != level) {
        recomp::call(mtxf_mul, rdram, ctx, matrix, level_matrix(parent), level_matrix(level));
        return;
    }
    // A push kept at the top level: the product goes through the matrix, which the
    // multiply may overwrite row by row, and then replaces the level.
    recomp::call(mtxf_mul, rdram, ctx, matrix, level_matrix(parent), matrix);
    // Copied as raw words, so the float bits arrive unchanged.
    for (uint32_t k = 0; k < 16; ++k) {
        recomp::write_u32(rdram, level_matrix(level) + 4 * k, recomp::read_u32(rdram, matrix + 4 * k));
    }
}

} // namespace game::view

namespace {

namespace ot = game::records::obj_transform;

constexpr uint32_t position_arrays[3] = {camera_position_x, camera_position_y, camera_position_z};

struct Vec3 {
    float x, y, z;
};

// The point (x, y, z, 1) through the matrix, by mtxf_transform_point.
Vec3 transform_point(uint8_t* rdram, recomp_context* ctx, uint32_t m, Vec3 p) {
    // The routine returns its results through addresses, so it needs room in the game's own
    // memory. Three floats take 12 of the 16 bytes, and they are read back before the frame goes
    // out of scope.
    const recomp::StackFrame frame(ctx, 16);
    const uint32_t out = frame.address();
    recomp::call(mtxf_transform_point, rdram, ctx, m, p.x, p.y, p.z, out, out + 4, out + 8);
    return {read_f32(rdram, out), read_f32(rdram, out + 4), read_f32(rdram, out + 8)};
}

// Points are row vectors here, so rows 0 to 2 hold the axes with w = 0 and row 3, at byte 48,
// holds the translation with w = 1.
void set_row(uint8_t* rdram, uint32_t m, uint32_t row, Vec3 v, float w) {
    write_f32(rdram, m + 16 * row, v.x);
    write_f32(rdram, m + 16 * row + 4, v.y);
    write_f32(rdram, m + 16 * row + 8, v.z);
    write_f32(rdram, m + 16 * row + 12, w);
}

Vec3 scaled(Vec3 v, float s) { return {v.x * s, v.y * s, v.z * s}; }
// a * p + b * q, in that order.
Vec3 sum(float a, Vec3 p, float b, Vec3 q) { return {a * p.x + b * q.x, a * p.y + b * q.y, a * p.z + b * q.z}; }
Vec3 difference(float a, Vec3 p, float b, Vec3 q) { return {a * p.x - b * q.x, a * p.y - b * q.y, a * p.z - b * q.z}; }

Vec3 position_of(const uint8_t* rdram, uint32_t t) {
    return {read_f32(rdram, t + ot::x_position), read_f32(rdram, t + ot::y_position),
            read_f32(rdram, t + ot::z_position)};
}

struct SinCos {
    float s, c;
};
SinCos sincos(uint8_t* rdram, recomp_context* ctx, int16_t angle) {
    const float s = recomp::call<float>(sins_f, rdram, ctx, angle);
    return {s, recomp::call<float>(coss_f, rdram, ctx, angle)};
}

} // namespace

RECOMP_FUNC void mtx_ortho(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("mtx_ortho", game::vram::mtx_ortho);
    const uint32_t dl = arg<uint32_t>(ctx, 0);
    const uint32_t mtx = arg<uint32_t>(ctx, 1);
    const auto [w, h] = screen(rdram, ctx);
    // The mtx argument is the address of a cursor into the matrix buffer, not a matrix. The
    // fixed-point matrix is written where the cursor points, and the cursor is then moved on by
    // one matrix so that the next one does not overwrite it.
    const uint32_t fixed = read_u32(rdram, mtx);
    recomp::call(mtxf_to_mtx, rdram, ctx, ortho_matrix, fixed);
    set_level_emitted(rdram, 0, fixed);
    const uint32_t vp = vp_entry(vp_ortho_entries + static_cast<uint32_t>(active_index(rdram)));
    namespace v = game::records::vp;
    write_s16(rdram, vp + v::scale, static_cast<int16_t>(2 * w));
    write_s16(rdram, vp + v::scale + 2, static_cast<int16_t>(2 * w));
    // Viewport values are in quarter pixels, so the centre of the screen is half the size times 4.
    // A width of 320 gives 640, which is pixel 160.
    write_s16(rdram, vp + v::translation, static_cast<int16_t>(2 * w));
    write_s16(rdram, vp + v::translation + 2, static_cast<int16_t>(2 * h));
    append_viewport(rdram, dl, vp);
    append_matrix(rdram, dl, 0, fixed);
    write_u32(rdram, mtx, fixed + fixed_matrix_size);
    set_depth(rdram, 0);
    write_s32(rdram, world_origin_slot, 0);
    // The orthographic matrix also becomes the view-projection, so later pushes and
    // mtx_world_origin combine with it until mtx_perspective builds a new one.
    for (uint32_t k = 0; k < 16; ++k) {
        write_u32(rdram, view_projection + 4 * k, read_u32(rdram, ortho_matrix + 4 * k));
    }
}

RECOMP_FUNC void set_ortho_matrix_height(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("set_ortho_matrix_height", game::vram::set_ortho_matrix_height);
    write_f32(rdram, ortho_matrix_height, recomp::farg<float>(ctx, 0));
}

RECOMP_FUNC void mtx_perspective(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("mtx_perspective", game::vram::mtx_perspective);
    const uint32_t dl = arg<uint32_t>(ctx, 0);
    const uint32_t mtx = arg<uint32_t>(ctx, 1);
    // The order matters because work_matrix is used twice. It first holds the view, which is
    // multiplied into view_projection, and only then may it be reused for level 0 times that
    // result, which is what gets loaded into slot 0.
    recomp::call(mtxf_from_inverse_transform, rdram, ctx, work_matrix, perspective_view_transform);
    recomp::call(mtxf_mul, rdram, ctx, work_matrix, perspective_matrix, view_projection);
    recomp::call(mtxf_from_inverse_transform, rdram, ctx, level_matrix(0), perspective_level_transform);
    recomp::call(mtxf_mul, rdram, ctx, level_matrix(0), view_projection, work_matrix);
    emit_matrix(rdram, ctx, dl, mtx, work_matrix, 0);
    set_depth(rdram, 0);
    write_s32(rdram, world_origin_slot, 0);
}

// The view-projection with an identity model matrix at the current level.
RECOMP_FUNC void mtx_world_origin(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("mtx_world_origin", game::vram::mtx_world_origin);
    const uint32_t dl = arg<uint32_t>(ctx, 0);
    const uint32_t mtx = arg<uint32_t>(ctx, 1);
    const int32_t d = std::clamp(depth(rdram), 0, static_cast<int32_t>(matrix_levels_max));
    // A translation of zero gives the identity. It replaces the matrix at the current level
    // without pushing, and the emitted address recorded below replaces that level's too, so a
    // later pop back to this level reloads this matrix.
    recomp::call(mtxf_from_translation, rdram, ctx, level_matrix(d), 0.0f, 0.0f, 0.0f);
    recomp::call(mtxf_mul, rdram, ctx, level_matrix(d), view_projection, work_matrix);
    // The mask keeps the slot number within 0 to 3. mtx_ortho and mtx_perspective both reset the
    // stored slot to 0.
    const uint32_t slot = static_cast<uint32_t>(read_s32(rdram, world_origin_slot)) & 3;
    set_level_emitted(rdram, d, emit_matrix(rdram, ctx, dl, mtx, work_matrix, slot));
}

// (dl, mtx, ObjTransform, scale_y, offset_y on the stack)
RECOMP_FUNC void mtx_cam_push(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("mtx_cam_push", game::vram::mtx_cam_push);
    const auto [dl, mtx, t, scale_y, offset_y] = params<uint32_t, uint32_t, uint32_t, float, float>(rdram, ctx);
    const int32_t d = depth(rdram);
    // Normally parent is d and level is d + 1. With the stack full both are the top level, and the
    // push replaces that level instead of writing past the array.
    const int32_t parent = std::clamp(d, 0, static_cast<int32_t>(matrix_levels_max));
    const int32_t level = pushed_index(d);
    recomp::call(mtxf_from_transform, rdram, ctx, work_matrix, t);
    // An offset of 0 and a scale of 1 change nothing, so those calls are skipped. The offset is
    // applied before the scale.
    if (offset_y != 0.0f) {
        recomp::call(mtxf_translate_y, rdram, ctx, work_matrix, offset_y);
    }
    if (scale_y != 1.0f) {
        recomp::call(mtxf_scale_y, rdram, ctx, work_matrix, scale_y);
    }
    push_level(rdram, ctx, work_matrix, parent, level);
    // object_view_projection outlives this call: mtx_head_push multiplies by it and
    // mtx_get_modelmtx_s16 hands out its address.
    recomp::call(mtxf_mul, rdram, ctx, level_matrix(level), view_projection, object_view_projection);
    const uint32_t fixed = read_u32(rdram, mtx);
    recomp::call(mtxf_to_mtx, rdram, ctx, object_view_projection, fixed);
    set_depth(rdram, level);
    // Remembers where this level's fixed-point matrix lies, so that mtx_pop can load it again
    // without recomputing it.
    set_level_emitted(rdram, level, fixed);
    append_matrix(rdram, dl, 1, fixed);
    write_u32(rdram, mtx, fixed + fixed_matrix_size);

    // The camera in the object's space: its offset from the object's origin, turned
    // back by the object's angles and divided by its scale.
    const Vec3 p = transform_point(rdram, ctx, level_matrix(level), {0.0f, 0.0f, 0.0f});
    const uint32_t c = active_camera_record(rdram);
    const Vec3 v{read_f32(rdram, c + cam::x) - p.x, read_f32(rdram, c + cam::y) - p.y,
                 read_f32(rdram, c + cam::z) - p.z};
    const uint32_t s = camera_scratch;
    write_s16(rdram, s + ot::y_rotation, static_cast<int16_t>(-read_s16(rdram, t + ot::y_rotation)));
    write_s16(rdram, s + ot::x_rotation, static_cast<int16_t>(-read_s16(rdram, t + ot::x_rotation)));
    write_s16(rdram, s + ot::z_rotation, static_cast<int16_t>(-read_s16(rdram, t + ot::z_rotation)));
    // With scale 1 and position 0 the scratch transform is a pure rotation. The offset v already
    // accounts for the position, and the scale is divided out at the end.
    write_f32(rdram, s + ot::scale, 1.0f);
    for (const uint32_t axis : {ot::x_position, ot::y_position, ot::z_position}) {
        write_f32(rdram, s + axis, 0.0f);
    }
    recomp::call(mtxf_from_inverse_transform, rdram, ctx, work_matrix, s);
    const Vec3 local = transform_point(rdram, ctx, work_matrix, v);
    const float scale = read_f32(rdram, t + ot::scale);
    // The counter picks the entry the camera position is stored in and moves together with the
    // depth on push and pop. At the top it stays put, and the last entry is overwritten.
    const int32_t n = pushed_index(push_counter(rdram));
    write_s32(rdram, matrix_push_counter, n);
    // Dividing by the scale gives object units: a camera 10 away from an object of scale 2 is 5
    // away in its space. The transform's scale must not be 0.
    const float values[3] = {local.x / scale, local.y / scale, local.z / scale};
    for (uint32_t k = 0; k < 3; ++k) {
        write_f32(rdram, position_arrays[k] + 4 * static_cast<uint32_t>(n), values[k]);
    }
}

RECOMP_FUNC void mtx_pop(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("mtx_pop", game::vram::mtx_pop);
    const uint32_t dl = arg<uint32_t>(ctx, 0);
    write_s32(rdram, matrix_push_counter, popped_index(push_counter(rdram)));
    const int32_t d = popped_index(depth(rdram));
    set_depth(rdram, d);
    // Popping from level 2 to 1 loads level 1's remembered matrix into slot 1 again, since the
    // deeper push replaced it there. At level 0 nothing needs loading: the projection level is
    // still in slot 0 and just has to be selected.
    if (d > 0) {
        append_matrix(rdram, dl, 1, level_emitted(rdram, d));
    } else {
        append_select_slot(rdram, dl, 0);
    }
}

// (dl, mtx, local ObjTransform, base ObjTransform, stretch on the stack): local's
// yaw and pitch inside base's rotation, local's y axis stretched; the stack is left
// as it is.
RECOMP_FUNC void mtx_shear_push(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("mtx_shear_push", game::vram::mtx_shear_push);
    const auto [dl, mtx, local, base, stretch] = params<uint32_t, uint32_t, uint32_t, uint32_t, float>(rdram, ctx);
    const auto [sY, cY] = sincos(rdram, ctx, read_s16(rdram, base + ot::y_rotation));
    const auto [sP, cP] = sincos(rdram, ctx, read_s16(rdram, base + ot::x_rotation));
    const auto [sR, cR] = sincos(rdram, ctx, read_s16(rdram, base + ot::z_rotation));
    // b0, b1 and b2 are the rows of base's rotation, so they are its x, y and z axes; with all
    // angles 0 they are the identity rows. Upper-case names belong to base and lower-case ones to
    // local.
    const Vec3 b0{cR * cY + sR * sP * sY, sR * cP, -sY * cR + sR * sP * cY};
    const Vec3 b1{-sR * cY + cR * sP * sY, cR * cP, sR * sY + cR * sP * cY};
    const Vec3 b2{cP * sY, -sP, cP * cY};
    const auto [sy, cy] = sincos(rdram, ctx, read_s16(rdram, local + ot::y_rotation));
    const auto [sp, cp] = sincos(rdram, ctx, read_s16(rdram, local + ot::x_rotation));
    const float scale = read_f32(rdram, local + ot::scale);
    // Local's yaw turns base's x and z axes into r0 and f, and its pitch then mixes f with b1 in
    // rows 1 and 2 below. With base unrotated and a quarter turn of yaw (sy = 1, cy = 0), r0 is
    // (0, 0, -1) and f is (1, 0, 0). Local's z rotation is not used.
    const Vec3 r0 = difference(cy, b0, sy, b2);
    const Vec3 f = sum(cy, b2, sy, b0);
    const Vec3 lp = position_of(rdram, local);
    const Vec3 bp = position_of(rdram, base);
    // Local's position is carried along base's axes and added to base's position, without any
    // scale. With base yawed a quarter turn (sY = 1, cY = 0), a local x of 10 ends up 10 below
    // base's z.
    const Vec3 moved{((lp.x * b0.x + lp.y * b1.x) + lp.z * b2.x) + bp.x,
                     ((lp.x * b0.y + lp.y * b1.y) + lp.z * b2.y) + bp.y,
                     ((lp.x * b0.z + lp.y * b1.z) + lp.z * b2.z) + bp.z};
    set_row(rdram, work_matrix, 0, scaled(r0, scale), 0.0f);
    // Only the y row takes the stretch. With scale 2 and stretch 0.5 it has length 1, while rows 0
    // and 2 have length 2.
    set_row(rdram, work_matrix, 1, scaled(scaled(sum(sp, f, cp, b1), scale), stretch), 0.0f);
    set_row(rdram, work_matrix, 2, scaled(difference(cp, f, sp, b1), scale), 0.0f);
    set_row(rdram, work_matrix, 3, moved, 1.0f);
    // The depth and level matrices stay put, but object_view_projection is replaced, so an
    // mtx_head_push after this one attaches to the sheared object.
    recomp::call(mtxf_mul, rdram, ctx, work_matrix, view_projection, object_view_projection);
    emit_matrix(rdram, ctx, dl, mtx, object_view_projection, 1);
}

// (dl, mtx, part, angle): the part turned about its pivot by its own angle about z and
// `angle` about y, inside the last object matrix.
RECOMP_FUNC void mtx_head_push(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("mtx_head_push", game::vram::mtx_head_push);
    const uint32_t dl = arg<uint32_t>(ctx, 0);
    const uint32_t mtx = arg<uint32_t>(ctx, 1);
    const uint32_t part = arg<uint32_t>(ctx, 2);
    const int16_t angle = static_cast<int16_t>(arg<uint32_t>(ctx, 3));
    // The part's own angle is read from 0x1C and its pivot from the three 16-bit values at 0x16,
    // 0x18 and 0x1A, which are in the object's units.
    const auto [sa, ca] = sincos(rdram, ctx, read_s16(rdram, part + 0x1C));
    const auto [sb, cb] = sincos(rdram, ctx, angle);
    const Vec3 p{CVT_S_W(read_s16(rdram, part + 0x16)), CVT_S_W(read_s16(rdram, part + 0x18)),
                 CVT_S_W(read_s16(rdram, part + 0x1A))};
    const Vec3 m0{cb * ca, cb * sa, -sb};
    const Vec3 m1{-sa, ca, 0.0f};
    const Vec3 m2{sb * ca, sb * sa, cb};
    // The translation is the pivot minus the rotated pivot, so the pivot itself does not move.
    // With pivot (10, 0, 0) and a quarter turn about z, the rotated pivot is (0, 10, 0) and t is
    // (10, -10, 0), which sum to (10, 0, 0) again.
    const Vec3 t{p.x - ((p.x * m0.x + p.y * m1.x) + p.z * m2.x), p.y - ((p.x * m0.y + p.y * m1.y) + p.z * m2.y),
                 p.z - ((p.x * m0.z + p.y * m1.z) + p.z * m2.z)};
    const recomp::StackFrame frame(ctx, float_matrix_size);
    const uint32_t m = frame.address();
    set_row(rdram, m, 0, m0, 0.0f);
    set_row(rdram, m, 1, m1, 0.0f);
    set_row(rdram, m, 2, m2, 0.0f);
    set_row(rdram, m, 3, t, 1.0f);
    // The product goes to work_matrix and leaves object_view_projection as it was, so several
    // parts can be pushed in turn on one object without their rotations adding up.
    recomp::call(mtxf_mul, rdram, ctx, m, object_view_projection, work_matrix);
    emit_matrix(rdram, ctx, dl, mtx, work_matrix, 2);
    // The part's matrix stays loaded in slot 2 while the object's slot 1 is selected again for
    // what follows.
    append_select_slot(rdram, dl, 1);
}

// (x, y, z addresses): the camera position of the current push entry.
RECOMP_FUNC void get_modelmatrix_vector(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("get_modelmatrix_vector", game::vram::get_modelmatrix_vector);
    // Reads the entry that mtx_cam_push last filled at this counter, so it must be called while
    // that object is still pushed. The clamp keeps the read inside the arrays.
    const uint32_t n =
        static_cast<uint32_t>(std::clamp(push_counter(rdram), 0, static_cast<int32_t>(matrix_levels_max)));
    for (uint32_t k = 0; k < 3; ++k) {
        write_u32(rdram, arg<uint32_t>(ctx, k), read_u32(rdram, position_arrays[k] + 4 * n));
    }
}

// The point's z in view space.
RECOMP_FUNC void get_distance_to_camera(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("get_distance_to_camera", game::vram::get_distance_to_camera);
    const auto [x, y, z] = params<float, float, float>(rdram, ctx);
    // The result is a signed depth and not a length: two points with the same view-space z give
    // the same value however far to the side they are.
    set_result(ctx, transform_point(rdram, ctx, view_matrix, {x, y, z}).z);
}

RECOMP_FUNC void mtx_get_modelmtx_s16(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("mtx_get_modelmtx_s16", game::vram::mtx_get_modelmtx_s16);
    (void)rdram;
    // Returns the address of the shared float matrix, not a copy. The next mtx_cam_push or
    // mtx_shear_push changes what it points to.
    set_result(ctx, object_view_projection);
}
