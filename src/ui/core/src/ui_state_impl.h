// The UI state object and the input pass's hooks, private to the UI runtime and its
// tests (see recompui/ui_state.h for the threads).
#pragma once

#include <chrono>
#include <memory>
#include <vector>

#include <SDL.h>

#include <rml/PlatformSDL.h>

#include "recompui/ui_menus.h"
#include "recompui/ui_renderer.h"
#include "recompui/ui_shown_contexts.h"
#include "recompui/ui_state.h"

namespace Rml {
class Context;
}

namespace recompui {

class UIState {
public:
    UIState(SDL_Window* window, ruzid::RenderInterface* render_interface, ruzid::RenderDevice* device);
    ~UIState();
    UIState(const UIState&) = delete;
    UIState& operator=(const UIState&) = delete;

    void create_menus();
    // The input pass of one frame; ui_state_mutex is held.
    void input_pass();
    void update_primary_input(bool mouse_input, bool non_mouse_input);
    void update_focus(bool mouse_input, bool non_mouse_input);
    // Marks the "window" of every shown document that lies under a context taking the
    // input; ui_state_mutex is held.
    void mark_covered_windows();

    Rml::Element* prev_focus = nullptr;
    bool mouse_is_active_changed = false;
    // The launcher, then the configuration menu (see set_menus).
    std::vector<std::unique_ptr<MenuController>> menus;
    bool mouse_is_active_initialized = false;
    bool mouse_is_active = false;
    bool cont_is_active = false;
    bool stick_x_held = false;
    bool stick_y_held = false;
    // False until the first pointer position is reported.
    bool mouse_position_known = false;
    int last_mouse_x = 0;
    int last_mouse_y = 0;
    std::unique_ptr<Rml::SystemInterface_SDL> system_interface;
    RmlRenderInterface_VE64 render_interface;
    Rml::Context* context = nullptr;
    UiEventListenerInstancer event_listener_instancer;
    // The size of the last rendered frame.
    int last_width = 0;
    int last_height = 0;
};

namespace detail {

// The UI state while it exists (read with ui_state_mutex held, or on the thread that
// builds and tears it down).
UIState* get_ui_state();

// The input pass's clock, replaceable by tests; null restores the system clock.
using InputClock = std::chrono::system_clock::time_point (*)();
void set_input_clock(InputClock clock);

// The key that repeats and when, for tests; reset puts both back to none.
int get_repeating_key();
void reset_key_repeat();

// What the input pass asks of the input layer and the game, replaceable by tests so
// that they need no scan, binding table or started game. Null fields keep the
// application's own calls.
struct InputServices {
    bool (*all_input_disabled)() = nullptr;
    bool (*is_game_started)() = nullptr;
    // The controller button of an input's binding slot, or -1 when the slot is empty.
    int (*controller_button)(int game_input, int slot) = nullptr;
    zorv::input::InputField (*get_scanned_input)() = nullptr;
    void (*set_cursor_visible)(bool visible) = nullptr;
};
void set_input_services(const InputServices& services);
bool game_started();

} // namespace detail

} // namespace recompui
