// The built-in menus as the UI state sees them: the launcher and the configuration
// menu behind one interface, the ids of their contexts, and the two input-setting
// calls the input pass makes. The menus here are still their least form: each makes
// an empty context and registers no handler or data model; the input settings keep
// the values they are given.
// Threads: the factories and menu operations run where the UI state runs them (the
// graphics thread at start-up); the id reads and input settings from any thread.
#pragma once

#include <memory>

#include "recompui/ui_context.h"
#include "zorv/input/bindings.h"

namespace Rml {
class Context;
}

namespace recompui {

class UiEventListenerInstancer;

class MenuController {
public:
    virtual ~MenuController() = default;
    virtual void load_document() = 0;
    virtual void register_events(UiEventListenerInstancer& listener) = 0;
    virtual void make_bindings(Rml::Context* context) = 0;
};

std::unique_ptr<MenuController> create_launcher_menu();
std::unique_ptr<MenuController> create_config_menu();

// -1 until the menu's document has been made.
ContextId get_launcher_context_id();
ContextId get_config_context_id();
ContextId get_config_sub_menu_context_id();

} // namespace recompui

namespace zorv::input {

// Whether a controller is the active device of the menus.
void config_menu_set_cont_or_kb(bool cont_interacted);
bool get_config_menu_cont_or_kb();
// Stores the captured binding of a scan; the last one stays readable.
void finish_scanning_input(InputField scanned_field);
InputField get_finished_scanned_input();

} // namespace zorv::input
