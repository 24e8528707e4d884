// What the track select's state, drawing and the adventure track menu share: the course
// status of a level, the cursor's grid cell, the race columns and the PAL shift. Main
// game thread only.
#pragma once

#include <cstdint>

#include "menu_internal.h"
#include "recomp/abi.h"
#include "recomp/memory.h"
#include "recompiled_funcs.h"

namespace game::menus::track {

namespace dm = game::data::menus;

constexpr int32_t columns = 6;
constexpr int32_t rows = 5;
constexpr int32_t trophy_column = 4;
constexpr int32_t extra_column = 5;
constexpr int32_t tile_width = 320;
constexpr int32_t no_level = -1;
constexpr uint32_t status_open = 1;
constexpr uint32_t status_won = 2;
constexpr uint32_t status_won_again = 4;
constexpr int32_t pal_shift = 12;
constexpr int32_t align_left = 8;
constexpr int32_t align_centre = 12;
constexpr int32_t level_no_plane = 28;
constexpr int32_t level_no_hovercraft = 15;

inline int32_t s32(const uint8_t* rdram, uint32_t at) { return recomp::read_s32(rdram, at); }
inline void put(uint8_t* rdram, uint32_t at, int32_t value) { recomp::write_s32(rdram, at, value); }

inline uint32_t settings(uint8_t* rdram, recomp_context* ctx) {
    return recomp::call<uint32_t>(get_settings, rdram, ctx);
}

// The course-status word of a level (0 for no level).
inline uint32_t course_status(uint8_t* rdram, recomp_context* ctx, int32_t level) {
    if (level < 0) {
        return 0;
    }
    const uint32_t array = recomp::read_u32(rdram, settings(rdram, ctx) + game::records::settings::progress);
    return recomp::read_u32(rdram, array + 4 * static_cast<uint32_t>(level));
}

inline int32_t grid_cell(const uint8_t* rdram, int32_t row, int32_t column) {
    return recomp::read_s16(rdram, dm::trackmenu_grid + 2 * static_cast<uint32_t>(row * columns + column));
}

inline int32_t column(const uint8_t* rdram) { return s32(rdram, dm::trackmenu_column); }
inline int32_t row(const uint8_t* rdram) { return s32(rdram, dm::trackmenu_row); }
inline bool race_column(const uint8_t* rdram) { return column(rdram) < trophy_column; }
inline int32_t players(const uint8_t* rdram) { return s32(rdram, dm::menu_player_count); }

inline int32_t pal(const uint8_t* rdram) { return pal_console(rdram) ? pal_shift : 0; }

inline bool adventure_two(uint8_t* rdram, recomp_context* ctx) {
    return recomp::call<int32_t>(is_adventure_two_unlocked, rdram, ctx) != 0;
}

// The vehicles a level allows (bit 0 car, 1 hovercraft, 2 plane); two or more players
// lose the plane on one course and the hovercraft on another.
inline uint32_t allowed_vehicles(uint8_t* rdram, recomp_context* ctx, int32_t level) {
    uint32_t mask = recomp::call<uint32_t>(leveltable_vehicle_usable, rdram, ctx, level);
    if (players(rdram) >= 2) {
        if (level == level_no_plane) {
            mask &= ~4u;
        } else if (level == level_no_hovercraft) {
            mask &= ~2u;
        }
    }
    return mask;
}

// The level's voice of the leave table, -1 for none.
inline int32_t level_voice(const uint8_t* rdram, int32_t level) {
    return level < 0 ? -1 : recomp::read_s16(rdram, dm::leave_voice_table + 2 * static_cast<uint32_t>(level));
}

inline uint32_t menu_asset(const uint8_t* rdram, int32_t n) {
    return recomp::read_u32(rdram, dm::menu_asset_ptrs + 4 * static_cast<uint32_t>(n));
}

// The menu element record n of the loaded element list.
inline uint32_t element(const uint8_t* rdram, int32_t n) {
    return recomp::read_u32(rdram, dm::menu_images) + game::records::menu_image::size * static_cast<uint32_t>(n);
}

// Draws the record rows of a level for vehicle v: the texts, the holders' initials and
// the two times, y moved down by `y0`, texts at opacity `opacity`.
void draw_records(uint8_t* rdram, recomp_context* ctx, int32_t level, int32_t vehicle, int32_t y0, int32_t opacity);

} // namespace game::menus::track
