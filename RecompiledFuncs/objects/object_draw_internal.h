// What the object-drawing functions share: the working cursors they write through,
// the colour, vertex-load, triangle-list and matrix-slot commands they append, and
// reads of the game's read-only constants.
#pragma once

#include <cstdint>

#include "object_internal.h"
#include "recomp/mips.h"

namespace game::objects::draw {

constexpr uint32_t gfx = game::data::draw_gfx;
constexpr uint32_t mtx = game::data::draw_mtx;
constexpr uint32_t vtx = game::data::draw_vtx;

constexpr uint32_t g_set_env_colour = 0xFB000000;
constexpr uint32_t g_set_prim_colour = 0xFA000000;
constexpr uint32_t g_select_matrix_slot = 0xBC00000A;
constexpr uint32_t white = 0xFFFFFFFF;
constexpr uint32_t white_clear = 0xFFFFFF00; // the neutral environment colour

// An RGBA word of four components, each kept to its byte.
constexpr uint32_t rgba(uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
    return (r & 0xFF) << 24 | (g & 0xFF) << 16 | (b & 0xFF) << 8 | (a & 0xFF);
}

inline void env_colour(uint8_t* rdram, uint32_t list, uint32_t colour) {
    game::gfx::append(rdram, list, g_set_env_colour, colour);
}
inline void prim_colour(uint8_t* rdram, uint32_t list, uint32_t colour) {
    game::gfx::append(rdram, list, g_set_prim_colour, colour);
}
// Matrix slot 1 is the body, 2 a racer's head; 0 goes back to the projection.
inline void select_matrix_slot(uint8_t* rdram, uint32_t list, uint32_t slot) {
    game::gfx::append(rdram, list, g_select_matrix_slot, 64 * slot);
}
// Loads n (1-32) vertices at a console address, appended to those already loaded or not.
inline void load_vertices(uint8_t* rdram, uint32_t list, uint32_t address, uint32_t n, bool appended) {
    const uint32_t index = (((n - 1) << 3) + (address & 6) + (appended ? 1 : 0)) & 0xFF;
    game::gfx::append(rdram, list, 0x04000000 | index << 16 | ((n * 18 + 8) & 0xFFFF), game::gfx::physical(address));
}
// Draws m (1-16) triangles at a console address.
inline void draw_triangles(uint8_t* rdram, uint32_t list, uint32_t address, uint32_t m, bool textured) {
    const uint32_t count = (((m - 1) << 4) + (textured ? 1 : 0)) & 0xFF;
    game::gfx::append(rdram, list, 0x05000000 | count << 16 | ((m * 16) & 0xFFFF), game::gfx::physical(address));
}

inline float rom_f32(const uint8_t* rdram, uint32_t address) { return recomp::read_f32(rdram, address); }
inline double rom_f64(const uint8_t* rdram, uint32_t address) { return recomp::read_f64(rdram, address); }

} // namespace game::objects::draw
