// What the camera, viewport, matrix-stack and billboard code share: the camera records
// and the view being set up, the commands they append, and the model matrix stack's
// levels kept within their five entries.
#pragma once

#include <cstdint>

#include "recomp/abi.h"
#include "recomp/memory.h"
#include "recompiled_funcs.h"

namespace game::view {

namespace cam = game::records::camera;
namespace ot = game::records::obj_transform;

inline uint32_t camera_record(int32_t index) { return game::data::cameras + cam::size * static_cast<uint32_t>(index); }
inline int32_t active_index(const uint8_t* rdram) { return recomp::read_s32(rdram, game::data::active_camera); }
inline void set_active_index(uint8_t* rdram, int32_t index) {
    recomp::write_s32(rdram, game::data::active_camera, index);
}
inline bool cutscene_shown(const uint8_t* rdram) {
    return recomp::read_u8(rdram, game::data::cutscene_camera_shown) != 0;
}
// The camera of the active view: its cutscene camera while one is shown.
inline uint32_t active_camera_record(const uint8_t* rdram) {
    const int32_t offset = cutscene_shown(rdram) ? static_cast<int32_t>(game::data::cutscene_cameras) : 0;
    return camera_record(active_index(rdram) + offset);
}
inline int32_t layout(const uint8_t* rdram) { return recomp::read_s32(rdram, game::data::screen_layout); }

// Framebuffer width and height from fb_size.
struct Screen {
    uint32_t width;
    uint32_t height;
};
inline Screen screen(uint8_t* rdram, recomp_context* ctx) {
    const uint32_t size = recomp::call<uint32_t>(fb_size, rdram, ctx);
    return {size & 0xFFFF, size >> 16};
}

inline uint32_t vp_entry(uint32_t index) { return game::data::vp_table + game::records::vp::size * index; }

// Commands.
constexpr uint32_t g_mtx = 0x01000040;
constexpr uint32_t g_moveword_matrix_slot = 0xBC00000A;
constexpr uint32_t g_moveword_billboard = 0xBC000002;
constexpr uint32_t g_movemem_viewport = 0x03800010;

inline void append_matrix(uint8_t* rdram, uint32_t dl, uint32_t slot, uint32_t fixed) {
    game::gfx::append(rdram, dl, g_mtx | slot << 22, game::gfx::physical(fixed));
}
inline void append_select_slot(uint8_t* rdram, uint32_t dl, uint32_t slot) {
    game::gfx::append(rdram, dl, g_moveword_matrix_slot, slot << 6);
}
inline void append_billboard_mode(uint8_t* rdram, uint32_t dl, bool on) {
    game::gfx::append(rdram, dl, g_moveword_billboard, on ? 1 : 0);
}
inline void append_viewport(uint8_t* rdram, uint32_t dl, uint32_t vp) {
    game::gfx::append(rdram, dl, g_movemem_viewport, game::gfx::physical(vp));
}

// Converts the float matrix into the fixed matrix at the matrix cursor, appends its
// load into `slot`, advances the cursor and returns the fixed matrix's address.
inline uint32_t emit_matrix(uint8_t* rdram, recomp_context* ctx, uint32_t dl, uint32_t mtx, uint32_t matrix,
                            uint32_t slot) {
    const uint32_t fixed = recomp::read_u32(rdram, mtx);
    recomp::call(mtxf_to_mtx, rdram, ctx, matrix, fixed);
    append_matrix(rdram, dl, slot, fixed);
    recomp::write_u32(rdram, mtx, fixed + game::data::fixed_matrix_size);
    return fixed;
}

// The model matrix stack.
inline uint32_t level_matrix(int32_t level) {
    return game::data::matrix_levels + game::data::float_matrix_size * static_cast<uint32_t>(level);
}
inline void set_level_emitted(uint8_t* rdram, int32_t level, uint32_t fixed) {
    recomp::write_u32(rdram, game::data::matrix_level_emitted + 4 * static_cast<uint32_t>(level), fixed);
}
inline uint32_t level_emitted(const uint8_t* rdram, int32_t level) {
    return recomp::read_u32(rdram, game::data::matrix_level_emitted + 4 * static_cast<uint32_t>(level));
}
inline void set_depth(uint8_t* rdram, int32_t depth) { recomp::write_s32(rdram, game::data::matrix_depth, depth); }

// The stack has levels 0-4 and camera-position entries 0-4. A push at the top stays
// at the top level and a pop at the bottom stays at the bottom (reported once on
// standard error), instead of writing over the matrices and tables beside them.
// Values outside the range (set by someone else) are brought back into it.
int32_t pushed_index(int32_t index);
int32_t popped_index(int32_t index);

inline int32_t depth(const uint8_t* rdram) { return recomp::read_s32(rdram, game::data::matrix_depth); }
inline int32_t push_counter(const uint8_t* rdram) { return recomp::read_s32(rdram, game::data::matrix_push_counter); }

// level := matrix x parent level (level is parent + 1, or the top level itself when a
// push is kept there).
void push_level(uint8_t* rdram, recomp_context* ctx, uint32_t matrix, int32_t parent, int32_t level);

// Clamps a frame index to a sprite's frames.
int32_t clamped_frame(int32_t frame, int32_t count);

} // namespace game::view
