// What the HUD's files share: the elements of the set in use, the asset table's
// kinds, the TV standard and the primitive-colour command.
#pragma once

#include <cstdint>

#include "recomp/abi.h"
#include "recomp/memory.h"
#include "recompiled_funcs.h"

namespace game::hud {

namespace he = game::records::hud_element;
using namespace game::data::hud;

constexpr uint32_t prim_colour_command = 0xFA000000;
constexpr uint32_t white = 0xFFFFFFFF;

inline bool is_pal(const uint8_t* rdram) {
    return recomp::read_s32(rdram, game::data::tv_type) == game::data::tv_type_pal;
}

inline int32_t asset_count(const uint8_t* rdram) { return recomp::read_s32(rdram, hud_asset_count); }

// True for an asset index the loaded table holds.
inline bool valid_asset(const uint8_t* rdram, int32_t asset) { return asset >= 0 && asset < asset_count(rdram); }

// The table entry of an asset the table holds.
inline uint32_t asset_entry(const uint8_t* rdram, int32_t asset) {
    return recomp::read_u16(rdram, recomp::read_u32(rdram, hud_asset_table) + 2 * static_cast<uint32_t>(asset));
}

// True when an element's asset is a texture (an index outside the table is none).
inline bool texture_element(const uint8_t* rdram, uint32_t element) {
    const int32_t asset = recomp::read_s16(rdram, element + he::asset);
    return valid_asset(rdram, asset) && (asset_entry(rdram, asset) & hud_kind_mask) == hud_kind_texture;
}

// Element n of a set.
constexpr uint32_t element_of(uint32_t set, uint32_t n) { return set + he::size * n; }

// Element n of the set in use.
inline uint32_t element(const uint8_t* rdram, uint32_t n) {
    return element_of(recomp::read_u32(rdram, hud_current_elements), n);
}

// Appends the primitive-colour command at hud_dlist.
inline void prim_colour(uint8_t* rdram, uint32_t colour) {
    game::gfx::append(rdram, hud_dlist, prim_colour_command, colour);
}

// Draws element n of the set in use through hud_element_render on the HUD's pointers.
inline void draw(uint8_t* rdram, recomp_context* ctx, uint32_t n) {
    recomp::call(hud_element_render, rdram, ctx, hud_dlist, hud_matrix, hud_vertices, element(rdram, n));
}

} // namespace game::hud

namespace game::hud {

// Fields of element n of the set in use.
inline float get_f(const uint8_t* rdram, uint32_t n, uint32_t field) {
    return recomp::read_f32(rdram, element(rdram, n) + field);
}
inline void set_f(uint8_t* rdram, uint32_t n, uint32_t field, float v) {
    recomp::write_f32(rdram, element(rdram, n) + field, v);
}
inline int32_t get_b(const uint8_t* rdram, uint32_t n, uint32_t field) {
    return recomp::read_s8(rdram, element(rdram, n) + field);
}
inline void set_b(uint8_t* rdram, uint32_t n, uint32_t field, int32_t v) {
    recomp::write_s8(rdram, element(rdram, n) + field, static_cast<int8_t>(v));
}
inline int32_t get_h(const uint8_t* rdram, uint32_t n, uint32_t field) {
    return recomp::read_s16(rdram, element(rdram, n) + field);
}
inline void set_h(uint8_t* rdram, uint32_t n, uint32_t field, int32_t v) {
    recomp::write_s16(rdram, element(rdram, n) + field, static_cast<int16_t>(v));
}

inline int32_t layout(const uint8_t* rdram) { return recomp::read_s32(rdram, hud_layout); }

// The multiplayer display choice of a player in the current layout (none for an index
// outside 0-3).
inline int32_t player_option(const uint8_t* rdram, int32_t player) {
    const int32_t l = layout(rdram);
    if (player < 0 || player > 3 || l < 0 || l > 3) {
        return 0;
    }
    return recomp::read_u8(rdram, hud_player_option + 4 * static_cast<uint32_t>(l) + static_cast<uint32_t>(player));
}

// Plays a sound on a handle variable (0: none).
inline void play(uint8_t* rdram, recomp_context* ctx, uint32_t id, uint32_t handle) {
    recomp::call(sound_play, rdram, ctx, id, handle);
}

inline bool paused(uint8_t* rdram, recomp_context* ctx) {
    return recomp::call<int32_t>(is_game_paused, rdram, ctx) != 0;
}

} // namespace game::hud
