// Sprites drawn as billboards in the 3D scene (flat ones that always face the screen,
// and angle-frame ones whose frame follows the direction the camera sees them from)
// and as flat images in the 2D pass. Each pushes one level of the model matrix stack,
// calls the frame's draw list and pops it again; the frame is kept within the sprite's
// frames.
#include <algorithm>
#include <cstdint>

#include "recomp/abi.h"
#include "recomp/memory.h"
#include "recomp/mips.h"
#include "recompiled_funcs.h"

#include "view_internal.h"

using namespace game::data;
using namespace game::view;
using game::gfx::append;
using recomp::arg;
using recomp::params;
using recomp::read_f32;
using recomp::read_s16;
using recomp::read_s32;
using recomp::read_u32;
using recomp::set_result;
using recomp::write_f32;
using recomp::write_s16;
using recomp::write_u32;
using recomp::write_u8;

namespace sp = game::records::sprite;
namespace vtx = game::records::vertex;

namespace {

// Turns a record and a sprite into display list commands: a vertex, a matrix for a new stack
// level, then the frame's list. The drawing functions read the current depth, set the pushed one
// and leave the pop to draw_frame, so each push must be followed by exactly one draw_frame.
// camera_scratch and work_matrix are shared scratch space that later draws overwrite. The last two
// functions set the globals that decide how frame numbers are read and whether 2D sprites are
// corrected in height.
constexpr uint32_t flag_angle_frames = 0x001;
constexpr uint32_t flag_material_bit = 0x004;
constexpr uint32_t flag_no_prim_colour = 0x100;
constexpr uint32_t frame_value = 0x18; // s16 of the drawn record

void append_vertex_load(uint8_t* rdram, uint32_t dl, uint32_t vertex) {
    const uint32_t a = game::gfx::physical(vertex);
    // Bits 1 and 2 of the address are repeated in bits 17 and 18 of the command: an address ending
    // in A gives 0x0402001A.
    append(rdram, dl, 0x04000000 | (a & 6) << 16 | 0x001A, a);
}

// A white vertex at the record's position, truncated to whole units, loaded from the
// vertex cursor.
void emit_position_vertex(uint8_t* rdram, uint32_t dl, uint32_t verts, uint32_t r) {
    // verts is the address of the cursor, not of the vertex. The cursor moves on by one vertex at
    // the end, so the next caller doesn't overwrite a vertex the display list still refers to.
    const uint32_t at = read_u32(rdram, verts);
    const uint32_t axes[3] = {ot::x_position, ot::y_position, ot::z_position};
    for (uint32_t k = 0; k < 3; ++k) {
        write_s16(rdram, at + 2 * k, static_cast<int16_t>(do_trunc_w_s(read_f32(rdram, r + axes[k]))));
    }
    for (const uint32_t c : {vtx::red, vtx::green, vtx::blue, vtx::alpha}) {
        write_u8(rdram, at + c, 255);
    }
    append_vertex_load(rdram, dl, at);
    write_u32(rdram, verts, at + vtx::size);
}

// Stores the level's matrix as the next fixed matrix and loads it into slot 2.
void emit_level(uint8_t* rdram, recomp_context* ctx, uint32_t dl, uint32_t mtx, int32_t level, uint32_t matrix) {
    set_level_emitted(rdram, level, emit_matrix(rdram, ctx, dl, mtx, matrix, 2));
}

// In mode 0 the frame is a fraction of the animation in 256ths: 128 with 6 frames gives 128 * 6 >>
// 8 = 3. In other modes it is already a frame index. The result isn't limited here; draw_frame
// does that.
int32_t frame_of(const uint8_t* rdram, int32_t frame, uint32_t sprite) {
    const int32_t count = read_s16(rdram, sprite + sp::frame_count);
    if (read_s32(rdram, sprite_draw_mode) == 0) {
        frame = mips::sra32(mips::mul32(frame, count), 8);
    }
    return frame;
}

// The material, the frame's draw list, the pop and billboard mode off.
void draw_frame(uint8_t* rdram, recomp_context* ctx, uint32_t dl, uint32_t sprite, int32_t frame, uint32_t flags,
                bool white) {
    // The sprite's own flags are added to the caller's before the material is loaded.
    recomp::call(material_load_simple, rdram, ctx, dl,
                 flags | static_cast<uint32_t>(static_cast<int32_t>(read_s16(rdram, sprite + sp::flags))));
    if (white) {
        append(rdram, dl, 0xFA000000, 0xFFFFFFFF);
    }
    const int32_t shown = clamped_frame(frame, read_s16(rdram, sprite + sp::frame_count));
    append(rdram, dl, 0x06000000, read_u32(rdram, sprite + sp::frame_lists + 4 * static_cast<uint32_t>(shown)));
    // Pops the level the caller pushed, so the caller must have set the depth to that level
    // already. Slot 1 is selected while an outer level remains, and slot 0 once the stack is back
    // at its base.
    const int32_t d = popped_index(depth(rdram));
    set_depth(rdram, d);
    append_select_slot(rdram, dl, d != 0 ? 1 : 0);
    append_billboard_mode(rdram, dl, false);
}

float root(uint8_t* rdram, recomp_context* ctx, float value) {
    return recomp::call<float>(sqrtf_recomp, rdram, ctx, value);
}
int32_t angle_of(uint8_t* rdram, recomp_context* ctx, float a, float b) {
    return static_cast<int16_t>(recomp::call<uint32_t>(arctan2_f, rdram, ctx, a, b));
}

// The frame is an even number from 0 to 254, to be scaled by frame_of. mirrored tells that the
// view comes from the side that reuses the frames turned by half a turn.
struct AngleFrame {
    int32_t frame;
    int16_t roll;
    bool mirrored;
};

// The frame and roll of an angle-frame billboard from the camera's offset d in the
// space of the pushed object, turned by the record's yaw.
AngleFrame angle_frame(uint8_t* rdram, recomp_context* ctx, float dx, float dy, float dz, int16_t yaw) {
    const float s = recomp::call<float>(sins_f, rdram, ctx, yaw);
    const float c = recomp::call<float>(coss_f, rdram, ctx, yaw);
    // Rotates the horizontal offset by the record's yaw, so the angles below are relative to the
    // way the object faces.
    const float u = dx * c + dz * s;
    float w = dz * c - dx * s;
    int32_t a1 = angle_of(rdram, ctx, u, root(rdram, ctx, w * w + dy * dy));
    const int32_t a2 = angle_of(rdram, ctx, u, w);
    int32_t k = mips::sra32(mips::neg32(recomp::call<int32_t>(static_0_80070A70, rdram, ctx, a2)), 8);
    // A negative w is folded onto the positive side: a1 changes sign, w becomes its magnitude and
    // k becomes 1 - k. This must come before a3, which is measured with the folded w.
    if (w < 0.0f) {
        a1 = static_cast<int16_t>(-a1);
        w = -w;
        k = mips::sub32(1, k);
    }
    int32_t a3 = static_cast<int32_t>(recomp::call<uint32_t>(arctan2_f, rdram, ctx, dy, w) & 0xFFFF);
    // Brings the angle into signed range, so 0xC000 becomes -0x4000. Exactly 0x8000 stays
    // positive, which the 16-bit cast in angle_of would make negative.
    if (a3 > 0x8000) {
        a3 -= 0x10000;
    }
    int32_t roll = mips::sra32(mips::mul32(k, a3), 8);
    // Bit 14 of a1 picks the mirrored half, where the index is inverted so that it stays within 0
    // to 127. For a1 = 0x1000 the index is 32 and the result 64; for -0x1000 it is 0xE0 ^ 0xFF =
    // 31, giving 62 with half a turn added to the roll.
    int32_t frame = (a1 >> 7) & 0xFF;
    bool mirrored = false;
    if ((a1 & 0x4000) != 0) {
        frame ^= 0xFF;
        roll = mips::add32(roll, 0x8000);
        mirrored = true;
    }
    return {2 * frame, static_cast<int16_t>(roll), mirrored};
}

} // namespace

// (dl, mtx, verts, record, Sprite and flags on the stack) -> 0 when an angle-frame
// billboard is drawn from its mirrored half, else 1.
RECOMP_FUNC void render_sprite_billboard(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("render_sprite_billboard", game::vram::render_sprite_billboard);
    const auto [dl, mtx, verts, r, sprite, flags_in] =
        params<uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t>(rdram, ctx);
    int32_t result = 1;
    int32_t frame = 0;
    const float rx = read_f32(rdram, r + ot::x_position);
    const float ry = read_f32(rdram, r + ot::y_position);
    const float rz = read_f32(rdram, r + ot::z_position);
    // The parent level must be taken before set_depth changes the depth. It is clamped because it
    // is used as a matrix index.
    const int32_t parent = std::clamp(depth(rdram), 0, static_cast<int32_t>(matrix_levels_max));
    const int32_t level = pushed_index(depth(rdram));
    if ((flags_in & flag_angle_frames) != 0) {
        // The camera's position is kept per push level, so the offset is measured in the space of
        // the object pushed last. The index is clamped to the stack's range.
        const uint32_t n =
            static_cast<uint32_t>(std::clamp(push_counter(rdram), 0, static_cast<int32_t>(matrix_levels_max)));
        const auto camera = [&](uint32_t axis) { return read_f32(rdram, axis + 4 * n); };
        const float dx = camera(camera_position_x) - rx;
        const float dy = camera(camera_position_y) - ry;
        const float dz = camera(camera_position_z) - rz;
        const AngleFrame af = angle_frame(rdram, ctx, dx, dy, dz, read_s16(rdram, r + ot::y_rotation));
        frame = af.frame;
        result = af.mirrored ? 0 : 1;
        // These angles turn the sprite towards the camera. They use the plain offset, because the
        // record's yaw only affects the choice of frame and the roll.
        const int32_t yaw = angle_of(rdram, ctx, dx, dz);
        const int32_t pitch = -angle_of(rdram, ctx, dy, root(rdram, ctx, dx * dx + dz * dz));
        const uint32_t t = camera_scratch;
        write_s16(rdram, t + ot::y_rotation, static_cast<int16_t>(yaw));
        write_s16(rdram, t + ot::x_rotation, static_cast<int16_t>(pitch));
        write_s16(rdram, t + ot::z_rotation, af.roll);
        // The scale is copied as a raw word, which keeps its float bits unchanged.
        write_u32(rdram, t + ot::scale, read_u32(rdram, r + ot::scale));
        write_f32(rdram, t + ot::x_position, rx);
        write_f32(rdram, t + ot::y_position, ry);
        write_f32(rdram, t + ot::z_position, rz);
        recomp::call(mtxf_from_transform, rdram, ctx, work_matrix, t);
        set_depth(rdram, level);
        // push_level has to use work_matrix before the multiplication below overwrites it with the
        // combined matrix that is emitted.
        push_level(rdram, ctx, work_matrix, parent, level);
        recomp::call(mtxf_mul, rdram, ctx, level_matrix(level), view_projection, work_matrix);
        emit_level(rdram, ctx, dl, mtx, level, work_matrix);
        // The position is already in the matrix, so a shared vertex is loaded instead of a new
        // one, and billboard mode isn't turned on.
        append_vertex_load(rdram, dl, billboard_vertex);
    } else {
        // Here the vertex carries the position and the matrix only the roll and scale, so
        // billboard mode is needed for the draw.
        emit_position_vertex(rdram, dl, verts, r);
        const int16_t roll = static_cast<int16_t>(
            mips::add32(read_s16(rdram, r + ot::z_rotation), read_s16(rdram, active_camera_record(rdram) + cam::roll)));
        frame = read_s16(rdram, r + frame_value);
        set_depth(rdram, level);
        recomp::call(mtxf_billboard, rdram, ctx, level_matrix(level), roll, read_f32(rdram, r + ot::scale),
                     read_f32(rdram, video_tv_float));
        emit_level(rdram, ctx, dl, mtx, level, level_matrix(level));
        append_billboard_mode(rdram, dl, true);
    }
    frame = frame_of(rdram, frame, sprite);
    // Bit 0 means angle frames on input but something else to the material, so it is replaced by a
    // copy of bit 2: 0x001 becomes 0 and 0x104 becomes 0x105, of which the low four bits, 5, are
    // passed on.
    uint32_t flags = (flags_in & ~1u) | ((flags_in & flag_material_bit) != 0 ? 1u : 0u);
    draw_frame(rdram, ctx, dl, sprite, frame, flags & 0xF, (flags_in & flag_no_prim_colour) == 0);
    // Set after the last call, since the calls share ctx.
    set_result(ctx, result);
}

// (dl, mtx, verts, record, Sprite and flags on the stack): a sprite frame in the 2D
// pass, turned by the record's angles and the player camera's roll; nothing without
// a sprite.
RECOMP_FUNC void render_ortho_triangle_image(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("render_ortho_triangle_image", game::vram::render_ortho_triangle_image);
    const auto [dl, mtx, verts, r, sprite, flags] =
        params<uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t>(rdram, ctx);
    // Leaves before a vertex is used or a level is pushed, so the cursor and the stack stay
    // balanced.
    if (sprite == 0) {
        return;
    }
    emit_position_vertex(rdram, dl, verts, r);
    int32_t frame = read_s16(rdram, r + frame_value);
    const int32_t level = pushed_index(depth(rdram));
    set_depth(rdram, level);
    const uint32_t t = camera_scratch;
    // Yaw and pitch are negated for the inverse transform used below, while the roll keeps its
    // sign and gains the camera's. The position is zeroed because the vertex already holds it.
    write_s16(rdram, t + ot::y_rotation, static_cast<int16_t>(-read_s16(rdram, r + ot::y_rotation)));
    write_s16(rdram, t + ot::x_rotation, static_cast<int16_t>(-read_s16(rdram, r + ot::x_rotation)));
    write_s16(rdram, t + ot::z_rotation,
              static_cast<int16_t>(mips::add32(read_s16(rdram, r + ot::z_rotation),
                                               read_s16(rdram, camera_record(active_index(rdram)) + cam::roll))));
    for (const uint32_t axis : {ot::x_position, ot::y_position, ot::z_position}) {
        write_f32(rdram, t + axis, 0.0f);
    }
    const float scale = read_f32(rdram, r + ot::scale);
    const recomp::StackFrame locals(ctx, 2 * float_matrix_size);
    const uint32_t scale_matrix = locals.address();
    const uint32_t turn = locals.address(float_matrix_size);
    if (recomp::read_u8(rdram, sprite_height_adjust) != 0) {
        recomp::call(mtxf_from_scale, rdram, ctx, scale_matrix, scale, scale, 1.0f);
        recomp::call(mtxf_billboard, rdram, ctx, turn, int16_t{0}, 1.0f, read_f32(rdram, video_tv_float));
        // turn serves as a temporary here. The product must be in work_matrix before turn is
        // refilled by the inverse transform.
        recomp::call(mtxf_mul, rdram, ctx, turn, scale_matrix, work_matrix);
    } else {
        recomp::call(mtxf_from_scale, rdram, ctx, work_matrix, scale, scale, 1.0f);
    }
    recomp::call(mtxf_from_inverse_transform, rdram, ctx, turn, t);
    recomp::call(mtxf_mul, rdram, ctx, work_matrix, turn, level_matrix(level));
    emit_level(rdram, ctx, dl, mtx, level, level_matrix(level));
    append_billboard_mode(rdram, dl, true);
    frame = frame_of(rdram, frame, sprite);
    // No white is set, so the primitive colour already in force tints the image.
    draw_frame(rdram, ctx, dl, sprite, frame, flags, false);
}

// 0 makes frame_of read frames as 256ths of the animation; other values make them direct indices.
RECOMP_FUNC void cam_set_sprite_anim_mode(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("cam_set_sprite_anim_mode", game::vram::cam_set_sprite_anim_mode);
    recomp::write_s32(rdram, sprite_draw_mode, arg<int32_t>(ctx, 0));
}

// Only PAL consoles adjust the height of screen sprites.
RECOMP_FUNC void enable_pal_viewport_height_adjust(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("enable_pal_viewport_height_adjust",
                                       game::vram::enable_pal_viewport_height_adjust);
    // On other consoles the call changes nothing, and the flag keeps its earlier value.
    if (read_s32(rdram, tv_type) == tv_type_pal) {
        write_u8(rdram, sprite_height_adjust, static_cast<uint8_t>(arg<uint32_t>(ctx, 0)));
    }
}
