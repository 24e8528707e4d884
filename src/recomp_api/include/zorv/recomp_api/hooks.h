// Routines that stand beside the recompiled game with the recompiled-function shape:
// the music-beat phase the game asks for, and entry points for patch code and
// tooling (text output, developer settings, overlay loading by number, RDRAM copy
// and fill, the floating-point mode markers around one game routine, and the
// vertex animation with its native replacement and comparison harness).
//
// Thread contract: the (rdram, ctx) routines run on console threads, one at a time
// as the console OS schedules them; they keep process-wide state (the phase cache,
// trace and comparison counters) without locks for that reason. Settings sources
// and switch overrides are installed before the game runs.
#pragma once

#include <cstdint>

#include "recomp.h"

namespace zorv::recomp_api {

// The developer settings the debug exports report. Unset slots read false / 0.
struct DebugSettings {
    bool (*diprintf_enabled)() = nullptr;
    bool (*dll_logging_enabled)() = nullptr;
    bool (*recompsave_enabled)() = nullptr;
    int (*reasset_loglevel)() = nullptr;
};
void set_debug_settings(const DebugSettings& settings);

// The animation switches, read from the environment at first use:
// "QMR_ANIM_COMPARE", "QMR_ANIM_NATIVE", "QMR_ANIM_PERF", "QMR_ANIM_TRACE",
// "QMR_ANIM_INCREMENTAL" (set = present in the environment).
struct AnimSwitches {
    bool compare = false;
    bool native = false;
    bool perf = false;
    bool trace = false;
    bool incremental = false;
};
AnimSwitches anim_switches();
// Replaces the switches and starts every animation counter (comparison lines,
// trace lines, timing) afresh. For tools and tests; before the game runs.
void override_anim_switches(const AnimSwitches& switches);

// Forgets the music phase cache and its trace state (tests).
void reset_music_phase_cache();
// Replaces the "QMR_MUSIC_ANIM_TRACE" switch (read from the environment at first
// use otherwise). For tools and tests; before the game runs.
void override_music_trace(bool enabled);

// Registers every (rdram, ctx) entry point below under its name as a base export
// that mods may import.
void register_exports();

} // namespace zorv::recomp_api

// Console globals the hooks read and write.
namespace zorv::recomp_api::vram {
constexpr uint32_t music_tempo = 0x801162B0;           // s16 beats per minute
constexpr uint32_t music_beat_timer = 0x801162B4;      // f32 milliseconds
constexpr uint32_t music_tempo_valid = 0x801162C0;     // u8
constexpr uint32_t music_last_count = 0x800DCBBC;      // u32 count at the last update
constexpr uint32_t current_task = 0x80123A68;          // u32
constexpr uint32_t game_mode = 0x80123A6C;             // u32 GameMode (1: front-end menus)
constexpr uint32_t current_menu_id = 0x800DF9F0;       // u32 MenuId (3: character select)
constexpr uint32_t anim_subframe_scratch = 0x8011DBC4; // u32 address of the sub-frame array
} // namespace zorv::recomp_api::vram

// f0 = the position within the current music beat, 0 to 1.
RECOMP_FUNC void music_animation_fraction(uint8_t* rdram, recomp_context* ctx);

// a0 = console address, a1 = length: the bytes to standard output / error.
RECOMP_FUNC void recomp_puts(uint8_t* rdram, recomp_context* ctx);
RECOMP_FUNC void recomp_eputs(uint8_t* rdram, recomp_context* ctx);
RECOMP_FUNC void recomp_get_diprintf_enabled(uint8_t* rdram, recomp_context* ctx);
RECOMP_FUNC void recomp_get_debug_dll_logging_enabled(uint8_t* rdram, recomp_context* ctx);
RECOMP_FUNC void recomp_get_debug_reasset_loglevel(uint8_t* rdram, recomp_context* ctx);
RECOMP_FUNC void recomp_get_debug_recompsave_enabled(uint8_t* rdram, recomp_context* ctx);
// a0 = overlay number counted from 1, a1 = console address to load it at.
RECOMP_FUNC void recomp_on_dll_load(uint8_t* rdram, recomp_context* ctx);
RECOMP_FUNC void recomp_on_dll_unload(uint8_t* rdram, recomp_context* ctx);
// a0 = source, a1 = destination, a2 = length (not overlapping). A range that would
// leave RDRAM is refused whole.
RECOMP_FUNC void recomp_bcopy(uint8_t* rdram, recomp_context* ctx);
// a0 = address, a1 = length.
RECOMP_FUNC void recomp_bzero(uint8_t* rdram, recomp_context* ctx);
// Switch ctx to FR = 1 for the routine at 0x8001B4F0 and back after it.
RECOMP_FUNC void recomp_on_func_8001B4F0_entry(uint8_t* rdram, recomp_context* ctx);
RECOMP_FUNC void recomp_on_func_8001B4F0_ret(uint8_t* rdram, recomp_context* ctx);
// Whether the calling thread has passed the return marker since its last entry.
extern "C" bool recomp_did_func_8001B4F0_return();
// a0 = Object: animates its current model (v0 = 1) or leaves it (v0 = 0).
RECOMP_FUNC void obj_animate(uint8_t* rdram, recomp_context* ctx);
RECOMP_FUNC void obj_animate_native(uint8_t* rdram, recomp_context* ctx);
