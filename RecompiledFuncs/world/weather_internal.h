// Helpers the weather, rain and lens-flare functions share: display-list words
// appended at a cursor variable, physical addresses, and the weather asset table.
#pragma once

#include <cstdint>

#include "recomp/memory.h"
#include "recompiled_funcs.h"

namespace game::weather {

// Appends one command (two words) at the list the variable `cursor` points into.
inline void append(uint8_t* rdram, uint32_t cursor, uint32_t w0, uint32_t w1) {
    const uint32_t at = recomp::read_u32(rdram, cursor);
    recomp::write_u32(rdram, at, w0);
    recomp::write_u32(rdram, at + 4, w1);
    recomp::write_u32(rdram, cursor, at + 8);
}

constexpr uint32_t physical(uint32_t address) { return address - 0x80000000u; }

// Entry `index` of the weather asset table, or -1 when the table never loaded.
inline int32_t weather_asset(const uint8_t* rdram, uint32_t index) {
    const uint32_t table = recomp::read_u32(rdram, game::data::weather::asset_table);
    return table == 0 ? -1 : recomp::read_s32(rdram, table + 4 * index);
}

} // namespace game::weather
