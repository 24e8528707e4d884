// The extended command set's dispatch: a command whose opcode the list selected for
// the set carries its command id in w0 bits 0-23, and the id picks a handler from
// `Map`. Used only on the graphics thread.
#pragma once

#include <array>
#include <cstdint>

#include "gbi/ve64_gbi.h"

namespace VE64::GBI_EXTENDED {

constexpr uint32_t MapSize = 51;

// Handlers by command id; an empty entry does nothing.
extern std::array<GBIFunction, MapSize> Map;

// Fills `Map` with the set's handlers; run by every GBI manager's constructor.
void initialize();

// Dispatches one extended command; ids above 50 do nothing and consume no operands.
void extendedOp(State* state, DisplayList** dl);

} // namespace VE64::GBI_EXTENDED
