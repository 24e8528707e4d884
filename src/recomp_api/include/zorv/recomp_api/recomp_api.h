// The application's functions for code mods: general queries about its settings and
// window (graphics modes, aspect ratio, frame interpolation, HUD and minimap modes,
// volumes, subtitles, time), a power function, error boxes and exit; and the string
// copy they share with the other mod-facing families.
//
// Every export reads its arguments from a0-a3 / f12, f14 and leaves its result in v0
// (sign-extended) or f0. Texts and out addresses come from a mod: a range outside
// console memory, or a text with no terminator before its end, is a fatal mod error
// ("Fatal error in mod - <function> : <reason>", then exit status 1).
//
// Threads: the exports run on console threads; the settings they read are atomics or
// copied under their own lock, so any console thread may call them. The registration
// runs on the main thread before the game starts; start-up does not call it, so in
// this build mods that import these names do not link.
#pragma once

#include <cstdint>

#include "recomp.h"
#include "zaduzudavov/renderer_types.h"

namespace zorv::recomp_api {

// A new malloc'd copy of the zero-terminated string at a console address, with its
// terminator; the caller frees it. Null only when the host heap is exhausted. An
// address outside console memory or a string running past its end is fatal, naming
// function. ctx is not used.
char* copy_rdram_str(int address, uint8_t* rdram, recomp_context* ctx, const char* function = "copy_rdram_str");

// The aspect ratio the game should draw at: width / height for Expand, never below
// 4/3; 4/3 for the other modes and for a window without a height.
float game_aspect_ratio(zaduzudavov::renderer::AspectRatio mode, int width, int height);

void recomp_get_window_resolution(uint8_t* rdram, recomp_context* ctx);
void recomp_get_aspect_ratio_mode(uint8_t* rdram, recomp_context* ctx);
void recomp_get_aspect_ratio(uint8_t* rdram, recomp_context* ctx);
void recomp_get_hud_ratio_mode(uint8_t* rdram, recomp_context* ctx);
void recomp_is_frame_interp_active(uint8_t* rdram, recomp_context* ctx);
void recomp_high_precision_fb_enabled(uint8_t* rdram, recomp_context* ctx);
void recomp_error_message_box(uint8_t* rdram, recomp_context* ctx);
[[noreturn]] void recomp_exit_with_error(uint8_t* rdram, recomp_context* ctx);
void recomp_exit(uint8_t* rdram, recomp_context* ctx);
void recomp_powf(uint8_t* rdram, recomp_context* ctx);
void recomp_time_us(uint8_t* rdram, recomp_context* ctx);
void recomp_get_hud_mode(uint8_t* rdram, recomp_context* ctx);
void recomp_get_minimap_mode(uint8_t* rdram, recomp_context* ctx);
void recomp_get_bgm_volume(uint8_t* rdram, recomp_context* ctx);
void recomp_get_sfx_volume(uint8_t* rdram, recomp_context* ctx);
void recomp_get_dialog_volume(uint8_t* rdram, recomp_context* ctx);
void recomp_get_subtitles_enabled(uint8_t* rdram, recomp_context* ctx);
// Not registered: the manual value for Manual, the display's rate for Display, else 30.
void recomp_get_refresh_rate_internal(uint8_t* rdram, recomp_context* ctx);

// Registers the seventeen general exports above (not the refresh-rate one) as base
// exports, in the order they are declared.
void register_general_exports();

// Ends the process as a fatal mod error: "Fatal error in mod - <function> : <reason>"
// in a message box, then exit status 1.
[[noreturn]] void fatal_mod_error(const char* function, const char* reason);

} // namespace zorv::recomp_api
