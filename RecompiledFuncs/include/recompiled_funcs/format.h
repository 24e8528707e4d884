// The game formatter's core with a capacity, for callers that know their buffer's
// room (the debug-text queue and its width measurement). `vsprintf_recomp` runs the
// same core bounded only by the end of console memory. Same threads as the game
// functions: the console thread that calls it.
#pragma once

#include <cstdint>

#include "recomp.h"

namespace game {

// Formats into `buffer`, storing at most `capacity` - 1 bytes and always a NUL (none
// when the capacity is 0); returns the bytes stored before the NUL. Output that fits
// is the unbounded formatter's, byte for byte.
int32_t format_bounded(uint8_t* rdram, recomp_context* ctx, uint32_t buffer, uint32_t capacity, uint32_t format,
                       uint32_t list);

} // namespace game
