// Helpers the weather, rain and lens-flare functions share: display-list words
// appended at a cursor variable, physical addresses, and the weather asset table.
#pragma once

#include <cstdint>

#include "recomp/abi.h"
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

// A WeatherValue: its current value, and all three fields set to one value.
inline int32_t current(const uint8_t* rdram, uint32_t value) {
    return recomp::read_s32(rdram, value + game::records::weather_value::current);
}
inline void set_value(uint8_t* rdram, uint32_t value, int32_t v) {
    namespace wv = game::records::weather_value;
    recomp::write_s32(rdram, value + wv::current, v);
    recomp::write_s32(rdram, value + wv::step, 0);
    recomp::write_s32(rdram, value + wv::target, v);
}

// Releases what a word holds (a block, texture or sprite) when it holds one, then
// clears the word.
inline void free_word(uint8_t* rdram, recomp_context* ctx, uint32_t word, recomp_func_ptr release) {
    if (const uint32_t held = recomp::read_u32(rdram, word); held != 0) {
        recomp::call(release, rdram, ctx, held);
        recomp::write_u32(rdram, word, 0);
    }
}

// Entry `index` of the weather asset table, or -1 when the table never loaded.
inline int32_t weather_asset(const uint8_t* rdram, uint32_t index) {
    const uint32_t table = recomp::read_u32(rdram, game::data::weather::asset_table);
    return table == 0 ? -1 : recomp::read_s32(rdram, table + 4 * index);
}

} // namespace game::weather
