// Looking up the host function of a console address, for calls through function
// pointers and for the first function of every console thread. Functions are
// registered on the main thread before the game starts; lookups come from the game's
// threads afterwards and take no lock.
#pragma once

#include <cstdint>

#include "recomp.h"

namespace recomp::overlays {

// Makes func the host function at console address vram.
void register_function(uint32_t vram, recomp_func_ptr func);
// Forgets every registered function (test fixtures only).
void clear_functions();

} // namespace recomp::overlays

// The host function at vram. A miss prints "Failed to find function at 0x%08X" and
// ends the process with status 1.
recomp_func_ptr get_function(int32_t vram);
