// Functions this library calls that other modules provide: the critical section
// around pool changes, the crash dump of a failed allocation, the console OS's
// interrupt mask, the compiler run time's 64-bit arithmetic, the graphics core's
// framebuffer size and texture loading, and the lookup of a function by console
// address. Each slot starts at a stand-in with the behaviour the real function has
// in the game's default state (the critical-section flag clear: no effect; the
// crash-dump cheat bit clear: returns at once; the run time's arithmetic; the
// function table of this library; a 320 x 240 framebuffer; no texture data, address
// 0) and is pointed at the real function when the module providing it is linked.
// Set before any console thread runs; read-only after.
#pragma once

#include "recomp.h"

namespace game::external {

extern recomp_func_ptr interrupts_disable;  // () -> previous enable bit
extern recomp_func_ptr interrupts_enable;   // (value from interrupts_disable)
extern recomp_func_ptr dump_memory_to_cpak; // (caller address, size, colour tag)

extern recomp_func_ptr os_disable_int; // () -> previous interrupt mask
extern recomp_func_ptr os_restore_int; // (mask from os_disable_int)

// x = a0:a1, y = a2:a3, result in v0:v1; a zero divisor gives quotient 0, remainder x.
extern recomp_func_ptr ull_div; // unsigned x / y
extern recomp_func_ptr ull_rem; // unsigned x mod y
extern recomp_func_ptr ll_div;  // signed x / y, toward zero
extern recomp_func_ptr ll_mul;  // low 64 bits of x * y

// The graphics core's framebuffer size, (height << 16) | width of the current video
// mode.
extern recomp_func_ptr fb_size;
// (texture id) -> console address of the texture's TextureHeader, loaded on first use.
extern recomp_func_ptr load_texture;

// The host function at a console address, or null when none is registered there.
using FunctionLookup = recomp_func_ptr (*)(uint32_t vram);
extern FunctionLookup lookup_function;

} // namespace game::external
