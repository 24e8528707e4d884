// The UI functions that mods call by name. Each export is a host function with the
// recompiled-function signature: it reads its arguments from the mod's register record
// and console memory, acts on the UI contexts, and leaves its result in v0 or f0.
// This is the only UI code that knows the register record and console memory; every
// argument is mod input, and misuse ends the process with a "Fatal error in mod - "
// message box and exit status 1.
// Threads: the exports run on whichever console thread runs the mod; they follow the
// UI contexts' rules (a thread edits only the context it has open).
#pragma once

#include <cstdint>

#include "recomp.h"

namespace recompui {

// Registers the UI exports as named base exports; a name already registered keeps its
// first binding. Called once at start-up, before any mod is loaded.
void register_ui_exports();
// Registers the five texture and image-view exports (called by register_ui_exports).
// Mod textures are named "?/mod_api/<id>"; ids count up from 0 and are never reused.
void register_ui_image_exports();

} // namespace recompui

// Runs the mod callbacks of the events the UI has queued since the last call, on the
// calling console thread: for each entry whose element and context still exist, the
// event's 16-byte record is written at sp (the caller's argument area), the callback's
// context is opened, and the guest function is called with a0 = the element, a1 = the
// record's address, a2 = the userdata and sp 16 bytes below the record; the context is
// closed again afterwards. A callback must copy what it needs of the record, which the
// next entry overwrites. The caller has no context open (fatal otherwise).
// The game's main thread calls this once every game frame, at the end of its frame step
// (the program's end-of-frame hook); entries queued in between wait for that call, up to
// the queue's limit.
RECOMP_FUNC void recomp_run_ui_callbacks(uint8_t* rdram, recomp_context* ctx);
