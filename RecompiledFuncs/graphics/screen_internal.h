// The RDP commands that the screen painters share (backgrounds, dividers, screen
// rectangles and images, transitions): each appends at the write position held in the
// word at `dl`. Rectangle and scissor corners are 10.2 fixed point; the fill
// rectangle's fields hold whole pixels.
#pragma once

#include <cstdint>

#include "recomp/memory.h"
#include "recompiled_funcs.h"

namespace game::screen {

constexpr uint32_t g_dl = 0x06000000;
constexpr uint32_t g_rdppipesync = 0xE7000000;
constexpr uint32_t g_setscissor = 0xED000000;
constexpr uint32_t g_setothermode_cycle = 0xBA001402;
constexpr uint32_t cycle_fill = 0x00300000;
constexpr uint32_t cycle_one = 0;
constexpr uint32_t g_setothermode_render = 0xB900031D;
constexpr uint32_t g_setcimg = 0xFF100000;
constexpr uint32_t cimg_framebuffer = 0x01000000;
constexpr uint32_t cimg_depth = 0x02000000;
constexpr uint32_t g_setfillcolor = 0xF7000000;
constexpr uint32_t g_setprimcolor = 0xFA000000;
constexpr uint32_t g_setcombine = 0xFCFFFFFF;
constexpr uint32_t combine_primitive = 0xFFFDF6FB; // the primitive colour in both cycles
constexpr uint32_t g_fillrect = 0xF6000000;
constexpr uint32_t g_texrect = 0xE4000000;
constexpr uint32_t g_rdphalf_2 = 0xB3000000;
constexpr uint32_t g_rdphalf_cont = 0xB2000000;
constexpr uint32_t one_texel_per_pixel = 0x04000400;
constexpr uint32_t two_commands = 0x07020010; // display-list DMA of a two-command entry

inline uint32_t u(int32_t v) { return static_cast<uint32_t>(v); }

inline void pipe_sync(uint8_t* rdram, uint32_t dl) { game::gfx::append(rdram, dl, g_rdppipesync, 0); }
inline void call_list(uint8_t* rdram, uint32_t dl, uint32_t list) { game::gfx::append(rdram, dl, g_dl, list); }
inline void cycle_type(uint8_t* rdram, uint32_t dl, uint32_t mode) {
    game::gfx::append(rdram, dl, g_setothermode_cycle, mode);
}
inline void render_mode(uint8_t* rdram, uint32_t dl, uint32_t mode) {
    game::gfx::append(rdram, dl, g_setothermode_render, mode);
}
inline void prim_colour(uint8_t* rdram, uint32_t dl, uint32_t rgba) {
    game::gfx::append(rdram, dl, g_setprimcolor, rgba);
}
inline void fill_colour(uint8_t* rdram, uint32_t dl, uint32_t colour) {
    game::gfx::append(rdram, dl, g_setfillcolor, colour);
}
inline void combine_prim(uint8_t* rdram, uint32_t dl) { game::gfx::append(rdram, dl, g_setcombine, combine_primitive); }
// Whole pixels, 10 bits each.
inline void fill_rect(uint8_t* rdram, uint32_t dl, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    game::gfx::append(rdram, dl, g_fillrect | (u(x2) & 0x3FF) << 14 | (u(y2) & 0x3FF) << 2,
                      (u(x1) & 0x3FF) << 14 | (u(y1) & 0x3FF) << 2);
}
// Corners in 10.2, then the texel start and the texel steps words.
inline void tex_rect(uint8_t* rdram, uint32_t dl, int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t start,
                     uint32_t steps) {
    game::gfx::append(rdram, dl, g_texrect | (u(x2) & 0xFFF) << 12 | (u(y2) & 0xFFF),
                      (u(x1) & 0xFFF) << 12 | (u(y1) & 0xFFF));
    game::gfx::append(rdram, dl, g_rdphalf_2, start);
    game::gfx::append(rdram, dl, g_rdphalf_cont, steps);
}
// The RDP load list of a TextureHeader, through the display-list DMA.
inline void load_texture_list(uint8_t* rdram, uint32_t dl, uint32_t texture) {
    namespace th = game::records::texture_header;
    game::gfx::append_list_call(rdram, dl, recomp::read_u16(rdram, texture + th::list_count),
                                recomp::read_u32(rdram, texture + th::list));
}

} // namespace game::screen
