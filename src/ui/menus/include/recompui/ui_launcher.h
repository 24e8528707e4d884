// The launcher: the first screen, which asks for the game's ROM, reports a refused
// file, shows the version and starts the game or opens the configuration menu.
#pragma once

#include <memory>

#include "recompui/ui_menus.h"

namespace recompui {

std::unique_ptr<MenuController> create_launcher_menu();
// The launcher's context; none until its document was made.
ContextId launcher_context_id();

// The launcher's steps, also run by its events.
void select_rom();
void open_rom_select_dialog();
// Waits for the renderer's common shaders, starts the game and hides every context.
void start_game_preflight();

// Whether a valid ROM of the game is stored (the document's "rom_valid").
bool launcher_rom_valid();

} // namespace recompui
