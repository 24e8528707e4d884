/*
 * Maps a 24-bit command id to its handler, treating ids past the table and empty entries as
 * no-ops.
 */
#include "gbi/ve64_gbi_extended.h"

namespace VE64::GBI_EXTENDED {

std::array<GBIFunction, MapSize> Map{};

void initialize() { Map.fill(nullptr); }

void extendedOp(State* state, DisplayList** dl) {
    const uint32_t id = (*dl)->p0(0, 24);
    if (id >= MapSize) {
        return;
    }
    if (const GBIFunction handler = Map[id]) {
        handler(state, dl);
    }
}

} // namespace VE64::GBI_EXTENDED
