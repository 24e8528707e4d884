// The application's menus: the launcher (ROM selection and game start) and the
// configuration menu with its general, controls, graphics, sound, mods and debug tabs,
// each an RML document in the assets folder with its data models.
// This library owns the menus' state and the settings' change marks; it never knows
// the settings files' format or the console OS beyond the runtime's calls.
// Threads: install_menus on the main thread before the renderer comes up. The menus'
// events and data models run on the UI's draw thread inside the engine's processing;
// the entry points called from other threads (launcher ROM choice on the main thread,
// toggle_fullscreen and cancel_scanning_input on the window-event thread,
// update_supported_options on the graphics thread) take ui_state_mutex while they touch
// the menus' state and show message boxes only after releasing it.
#pragma once

namespace recompui {

// Hands both menus to the UI state (set_menus) and the settings' change notifiers to
// the settings store, so that a setter marks its variable in an open menu.
void install_menus();

} // namespace recompui
