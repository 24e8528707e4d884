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

// Moves element n of the set in use by d along one of its float fields.
inline void add_f(uint8_t* rdram, uint32_t n, uint32_t field, float d) {
    set_f(rdram, n, field, get_f(rdram, n, field) + d);
}

// Releases a loaded asset by the kind of its table entry.
inline void release_asset(uint8_t* rdram, recomp_context* ctx, int32_t asset, uint32_t loaded) {
    const uint32_t entry = asset_entry(rdram, asset);
    if ((entry & hud_kind_mask) == hud_kind_texture) {
        recomp::call(tex_free, rdram, ctx, loaded);
    } else if ((entry & hud_kind_sprite) != 0) {
        recomp::call(sprite_free, rdram, ctx, loaded);
    } else if (entry < hud_kind_object) {
        recomp::call(free_3d_model, rdram, ctx, loaded);
    } else {
        recomp::call(free_object, rdram, ctx, loaded);
    }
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

// Element sets hud_init allocated: one per viewport, four for three viewports.
inline uint32_t built_sets(const uint8_t* rdram) {
    const uint32_t count = recomp::read_u8(rdram, hud_viewport_count);
    return count == 3 ? 4 : count;
}

inline uint32_t viewport_count(const uint8_t* rdram) { return recomp::read_u8(rdram, hud_viewport_count); }

// The race type of the level the HUD was set up for.
inline int32_t hud_race_type(const uint8_t* rdram) {
    return recomp::read_s8(rdram, recomp::read_u32(rdram, hud_level_header) + game::records::level_header::race_type);
}

constexpr int32_t arena_race_bit = 0x40;
constexpr int32_t race_type_battle = 0x40, race_type_treasure = 0x41, race_type_eggs = 0x42;
constexpr int32_t race_type_boss = 8;
constexpr uint32_t mirror_cheat = 4;

// The RacerData of a racer object (0 for none).
inline uint32_t racer_data_of(const uint8_t* rdram, uint32_t object) {
    return object == 0 ? 0 : recomp::read_u32(rdram, object + game::records::object::behaviour_data);
}

// A racer array and its count, from get_racer_objects or get_racer_objects_by_port.
struct RacerList {
    uint32_t objects = 0;
    int32_t count = 0;
    uint32_t object(const uint8_t* rdram, int32_t i) const {
        return recomp::read_u32(rdram, objects + 4 * static_cast<uint32_t>(i));
    }
};
inline RacerList racer_list(uint8_t* rdram, recomp_context* ctx, recomp_func_ptr lookup) {
    const recomp::StackFrame frame(ctx, 8);
    recomp::write_s32(rdram, frame.address(), 0);
    RacerList list;
    list.objects = recomp::call<uint32_t>(lookup, rdram, ctx, frame.address());
    list.count = recomp::read_s32(rdram, frame.address());
    if (list.objects == 0 || list.count < 0) {
        list.count = 0;
    }
    return list;
}

inline void sprite_anim_mode(uint8_t* rdram, recomp_context* ctx, int32_t mode) {
    recomp::call(cam_set_sprite_anim_mode, rdram, ctx, mode);
}
inline void opaque(uint8_t* rdram, recomp_context* ctx, int32_t on) { recomp::call(sprite_opaque, rdram, ctx, on); }

// The minimap and the markers of these racers (port order) at opacity 0-255, the last
// step of the general pass; writes the HUD's pointers back to the caller's (dl, mtx,
// vtx) unless the level has no model, when it returns false.
bool draw_minimap(uint8_t* rdram, recomp_context* ctx, uint32_t dl, uint32_t mtx, uint32_t vtx, const RacerList& racers,
                  int32_t opacity);

} // namespace game::hud
