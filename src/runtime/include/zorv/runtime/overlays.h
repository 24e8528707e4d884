// The section table of this build: one code section holding the game's functions
// (from the game's function table) and the console SDK routines the runtime replaces.
// Built and registered once on the main thread before the runtime starts.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "recomp/overlays.h"
#include "recompiled_funcs/function_table.h"

namespace zorv::runtime {

// The one code section: where the game's code sits in the ROM and in console memory.
constexpr uint32_t code_section_rom = 0x1000;
constexpr uint32_t code_section_ram = 0x80000400;
constexpr uint32_t code_section_size = 0xEC0E0;

// A console SDK routine of the game and its runtime replacement (the routine's name
// with _recomp appended). vram 0 marks a routine not located in this game yet.
struct SdkReplacement {
    const char* name;
    uint32_t vram;
    recomp_func_ptr func;
};

// The SDK routines replaced in this build.
std::span<const SdkReplacement> sdk_replacements();

// The function entries of a section at ram_addr of size bytes: every game row and SDK
// row whose address lies inside the section (rows with address 0 are skipped), in
// address order. A game function's size is the distance to the next located function
// (or the section's end); an SDK entry's size is 0. An address listed twice keeps its
// first row.
std::vector<FuncEntry> build_section_functions(std::span<const game::FunctionEntry> game_functions,
                                               std::span<const SdkReplacement> sdk, uint32_t ram_addr, uint32_t size);

// Registers this build's section table (one section, one slot, one overlay index
// mapped to no section). Call once, before recomp::start.
void register_overlays();

} // namespace zorv::runtime
