// The extended command set's dispatch: a command whose opcode the list selected for
// the set carries its command id in w0 bits 0-23, and the id picks a handler from
// `Map`. Used only on the graphics thread.
//
// For whatever emits these commands: the texture rectangle (id 2) carries its flip
// flag in w1 bit 27, the first bit above its right origin (bits 15-26); the tile is w1
// bits 0-2 and the left origin bits 3-14.
#pragma once

#include <array>
#include <cstdint>

#include "gbi/ve64_gbi.h"

namespace VE64::GBI_EXTENDED {

constexpr uint32_t MapSize = 51;

// Handlers by command id; an empty entry does nothing.
extern std::array<GBIFunction, MapSize> Map;

// Empties `Map`; every GBI manager's constructor runs it, then fills the table with
// its command sets' handlers.
void initialize();

// Dispatches one extended command; ids above 50 do nothing and consume no operands.
void extendedOp(State* state, DisplayList** dl);

} // namespace VE64::GBI_EXTENDED
