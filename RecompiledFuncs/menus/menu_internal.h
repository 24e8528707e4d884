// What the menus' drawing and loops share: menu texts by number, the highlight pulse,
// the OR of the players' pressed buttons and the sums of their stick steps. Main game
// thread only.
#pragma once

#include <cstdint>

#include "recomp/memory.h"
#include "recompiled_funcs.h"

namespace game::menus {

// The address of menu text n of the loaded language (0 when it is missing).
inline uint32_t menu_text(const uint8_t* rdram, int32_t n) {
    const uint32_t buffer = recomp::read_u32(rdram, game::data::menus::menu_text_buffer);
    return recomp::read_u32(rdram, buffer + 4 * static_cast<uint32_t>(n));
}

// 0 to 255 and back over the flash counter's 64 steps.
inline int32_t highlight_pulse(const uint8_t* rdram) {
    const int32_t p = recomp::read_s32(rdram, game::data::menus::menu_flash_counter) * 8;
    return p < 256 ? p : 511 - p;
}

inline bool pal_console(const uint8_t* rdram) {
    return recomp::read_s32(rdram, game::data::tv_type) == game::data::tv_type_pal;
}

} // namespace game::menus
