// Game functions this library calls that other modules of the game provide: the
// critical section around pool changes and the crash dump of a failed allocation.
// Each slot starts at a stand-in with the behaviour the real function has in the
// game's default state (the critical-section flag clear: no effect; the crash-dump
// cheat bit clear: returns at once) and is pointed at the real function when the
// module providing it is linked. Set before any console thread runs; read-only after.
#pragma once

#include "recomp.h"

namespace game::external {

extern recomp_func_ptr interrupts_disable;  // () -> previous enable bit
extern recomp_func_ptr interrupts_enable;   // (value from interrupts_disable)
extern recomp_func_ptr dump_memory_to_cpak; // (caller address, size, colour tag)

} // namespace game::external
