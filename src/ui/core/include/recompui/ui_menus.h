// The built-in menus as the UI state sees them: the launcher and the configuration
// menu behind one interface, the ids of their contexts, and the two input-setting
// calls the input pass makes each frame. The menus themselves live in a library of
// their own above this one, which installs them here (set_menus) before the UI state
// is built; without them the UI state makes no menu, the ids read as none and the
// input pass's calls do nothing.
// Threads: set_menus on the main thread before the renderer comes up; the factories
// and menu operations run where the UI state runs them (the graphics thread at
// start-up); the id reads from any thread; the input calls on the draw thread with
// ui_state_mutex held.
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

struct Menus {
    std::unique_ptr<MenuController> (*create_launcher_menu)() = nullptr;
    std::unique_ptr<MenuController> (*create_config_menu)() = nullptr;
    ContextId (*launcher_context)() = nullptr;
    ContextId (*config_context)() = nullptr;
    ContextId (*config_sub_menu_context)() = nullptr;
    // Whether a controller drives the UI, every frame.
    void (*set_cont_or_kb)(bool controller) = nullptr;
    // A binding the rebinding scan captured.
    void (*finish_scanning_input)(zorv::input::InputField field) = nullptr;
};
void set_menus(const Menus& menus);
const Menus& get_menus();

// None until the menu's document has been made (or without menus).
ContextId get_launcher_context_id();
ContextId get_config_context_id();
ContextId get_config_sub_menu_context_id();

} // namespace recompui
