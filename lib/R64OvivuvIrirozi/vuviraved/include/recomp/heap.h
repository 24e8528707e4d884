// The heap for mods: console memory above the game's 8 MiB and the mods' code, up to
// the end of the writable RDRAM, on the constant-time allocator. Mods reach it
// through the "recomp_alloc" / "recomp_free" exports, host code through alloc/free.
//
// Thread contract: no lock. Called by the running console thread (one at a time) or
// by host code while the game's threads wait in such a call; init_heap once per game
// start on the thread that starts the game.

#pragma once

#include <cstddef>
#include <cstdint>

#include "recomp.h"

namespace recomp {

// Whether a heap can start at console address start: rounded up to 16 bytes, it lies
// inside the writable memory (which the mod loader checks before the heap is made).
bool heap_fits(uint64_t start);
// start is a console address; the arena starts at it rounded up to 16 bytes. A start
// that leaves no room (see heap_fits) is refused with a warning on standard error and
// false, and the heap is left without an arena (every allocation fails).
[[nodiscard]] bool init_heap(uint8_t* rdram, uint32_t start);
// Host offset of the arena from rdram (0 before init_heap).
uint32_t heap_offset();
// Null when nothing free fits (or before init_heap).
void* alloc(uint8_t* rdram, size_t size);
// Returns a block from alloc; null does nothing. Anything that is not a live block
// (an address inside one, one freed already, one outside the arena) is refused with
// a warning on standard error and false, and the heap stays as it was.
bool free(uint8_t* rdram, void* block);
// Registers "recomp_alloc" and "recomp_free" as base exports.
void register_heap_exports();

} // namespace recomp

extern "C" {
void recomp_alloc(uint8_t* rdram, recomp_context* ctx);
void recomp_free(uint8_t* rdram, recomp_context* ctx);
}
