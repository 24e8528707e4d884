// The UI functions that mods call by name. Each export is a host function with the
// recompiled-function signature: it reads its arguments from the mod's register record
// and console memory, acts on the UI contexts, and leaves its result in v0 or f0.
// This is the only UI code that knows the register record and console memory; every
// argument is mod input, and misuse ends the process with a "Fatal error in mod - "
// message box and exit status 1.
// Threads: the exports run on whichever console thread runs the mod; they follow the
// UI contexts' rules (a thread edits only the context it has open).
#pragma once

namespace recompui {

// Registers the UI exports as named base exports; a name already registered keeps its
// first binding. Called once at start-up, before any mod is loaded.
void register_ui_exports();

} // namespace recompui
