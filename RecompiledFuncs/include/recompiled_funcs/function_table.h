// One row per game function of this library: its name, console address and host
// function. The section table is generated from this list. Read-only after start-up;
// any thread may read it.
#pragma once

#include <cstdint>
#include <span>

#include "recomp.h"

namespace game {

struct FunctionEntry {
    const char* name;
    uint32_t vram; // its own console address: the game's, or a reserved slot (functions.h)
    recomp_func_ptr func;
};

std::span<const FunctionEntry> function_table();

} // namespace game
