// What the hub characters' menus share: lines and options of menu text in dialogue
// box 1, centred, and their sounds. Main game thread only.
#pragma once

#include <cstdint>

#include "menu_internal.h"
#include "recomp/abi.h"
#include "recompiled_funcs.h"

namespace game::menus {

constexpr int32_t npc_box = 1;
constexpr int32_t npc_centred = -0x8000;
constexpr int32_t npc_option_height = 20;

// A centred line of text (an address) at y of dialogue box 1.
inline void npc_text_line(uint8_t* rdram, recomp_context* ctx, uint32_t text, int32_t y) {
    recomp::call(render_dialogue_text, rdram, ctx, npc_box, npc_centred, y, text, 1, 4);
}
// A centred line of menu text n at y.
inline void npc_line(uint8_t* rdram, recomp_context* ctx, int32_t n, int32_t y) {
    npc_text_line(rdram, ctx, menu_text(rdram, n), y);
}
// An option of menu text n with its value, under the options drawn before it.
inline void npc_option(uint8_t* rdram, recomp_context* ctx, int32_t n, int32_t value) {
    recomp::call(render_dialogue_option, rdram, ctx, menu_text(rdram, n), npc_option_height, value);
}
inline void npc_sound(uint8_t* rdram, recomp_context* ctx, int32_t id) { recomp::call(sound_play, rdram, ctx, id, 0); }
// Dialogue box 1 placed at (x1, y1)-(x2, y2) with font 0.
inline void npc_box_at(uint8_t* rdram, recomp_context* ctx, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    recomp::call(set_current_dialogue_box_coords, rdram, ctx, npc_box, x1, y1, x2, y2);
    recomp::call(set_dialogue_font, rdram, ctx, npc_box, 0);
}

} // namespace game::menus
