// The configuration menu: its tabs, its open, steer and close calls, and the two
// graphics entry points called from outside the UI. Its data models live beside it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "recompui/ui_menus.h"
#include "zorv/input/bindings.h"

namespace Rml {
class Element;
class ElementTabSet;
} // namespace Rml

namespace recompui {

enum class ConfigTab : int32_t { General = 0, Controls = 1, Graphics = 2, Sound = 3, Mods = 4, Debug = 5 };

std::unique_ptr<MenuController> create_config_menu();
// The menu's context; none until its document was made.
ContextId config_context_id();

// The tab's value for 1 to 5, else 0.
int config_tab_to_index(ConfigTab tab);
// Makes the tab (through config_tab_to_index) the active tab of "config_tabset".
void set_config_tab(ConfigTab tab);
// Elements of the configuration document; null when it lacks them. The caller's open
// context is closed around the look-up and opened again.
Rml::ElementTabSet* get_config_tabset();
Rml::Element* get_mod_tab();
// The first direct child of parent with the tag; null when none (or no parent).
Rml::Element* get_child_by_tag(Rml::Element* parent, const std::string& tag);

// Closes the menu, through the apply-or-discard prompt when graphics changes wait.
void close_config_menu();
// Saves the settings, hides the menu and shows the launcher before the game started.
void close_config_menu_impl();
// Applies the pending graphics configuration to the renderer.
void apply_graphics_config();

// Window-event thread (F11, Alt+Return): flips the pending window mode and applies it;
// saves at once only when no menu is shown.
void toggle_fullscreen();
// Graphics thread, once the renderer is up: the device's MSAA and sample-position
// support, and the pending configuration refreshed from the live one.
void update_supported_options();

} // namespace recompui

namespace zorv::config {
void open_quit_game_prompt();
} // namespace zorv::config

namespace zorv::input {

// The rebinding scan (see the controls tab).
int get_scanned_input_index();
void finish_scanning_input(InputField field);
void cancel_scanning_input();
// Whether a controller drives the UI; marks the hint texts only when it changes.
void config_menu_set_cont_or_kb(bool controller);

} // namespace zorv::input
