/*
 * Drains the queued SDL events in one pass and turns them into Rml input, key navigation and
 * focus. input_pass forwards events according to what the shown contexts capture, and translates
 * controller buttons and left stick pushes into key presses that repeat on a timer. One repeating
 * key is shared by buttons and stick, so a new press replaces the older one. The flags gathered in
 * the pass then go to update_primary_input, which picks mouse or non-mouse use, and after it to
 * update_focus, which reads the change flag the first one sets.
 */
#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>

#include <rml/Context.h>
#include <rml/Debugger.h>
#include <rml/ElementDocument.h>
#include <rml/TabOrder.h>

#include "recompui/recompui.h"
#include "ui_state_impl.h"
#include "zaduzudavov/game_status.h"
#include "zorv/input/events.h"

namespace recompui {

namespace {

using Clock = std::chrono::system_clock;

// A key pressed at 0 ms repeats at 500 ms, then at 550, 600 and so on, given passes that run often
// enough.
constexpr auto first_repeat_delay = std::chrono::milliseconds(500);
constexpr auto repeat_interval = std::chrono::milliseconds(50);
// Two thresholds keep a stick that hovers near one of them from pressing over and over. A push
// counts above 0.5, a raw magnitude of 16385 or more; the axis is re-armed below 0.15, a raw
// magnitude of 4915 or less.
constexpr float stick_press = 0.5f;
constexpr float stick_rest = 0.15f;
// Distance from the recorded position that counts as a move while the mouse is inactive: 60 across
// and 80 down gives exactly 100, which counts because the test is "less than".
constexpr double counted_motion = 100.0;

constexpr int game_input_toggle_menu = static_cast<int>(zorv::input::GameInput::TOGGLE_MENU);
constexpr int game_input_accept_menu = static_cast<int>(zorv::input::GameInput::ACCEPT_MENU);
constexpr int game_input_apply_menu = static_cast<int>(zorv::input::GameInput::APPLY_MENU);

// Null selects the system clock.
std::atomic<detail::InputClock> input_clock{nullptr};
// Replacements for the live queries; an empty function falls back to the live one.
detail::InputServices services;

// SDL key code of the repeating key, or 0 for none. next_repeat_time has a meaning only while this
// is not 0.
int latest_controller_key_pressed = 0;
Clock::time_point next_repeat_time;

Clock::time_point now() {
    const detail::InputClock clock = input_clock.load();
    return clock != nullptr ? clock() : Clock::now();
}

bool input_disabled() {
    return services.all_input_disabled ? services.all_input_disabled() : zorv::input::all_input_disabled();
}

// Returns -1 for an empty binding, which no SDL button event can match because its button field is
// unsigned.
int bound_button(int game_input, int slot) {
    if (services.controller_button)
        return services.controller_button(game_input, slot);
    const zorv::input::InputField field =
        zorv::input::get_input_binding(static_cast<zorv::input::GameInput>(game_input), static_cast<size_t>(slot),
                                       zorv::input::InputDevice::Controller);
    return field.input_type != 0 ? field.input_id : -1;
}

bool is_bound(int game_input, int button) {
    return bound_button(game_input, 0) == button || bound_button(game_input, 1) == button;
}

// Bindings are tested before the fixed d-pad cases, so a d-pad button bound to accept gives Return
// instead of an arrow. For a button bound twice, accept wins over apply and apply over toggle. 0
// means no navigation key.
int navigation_key(int button) {
    if (is_bound(game_input_accept_menu, button))
        return SDLK_RETURN;
    if (is_bound(game_input_apply_menu, button))
        return SDLK_f;
    if (is_bound(game_input_toggle_menu, button))
        return SDLK_ESCAPE;
    switch (button) {
    case SDL_CONTROLLER_BUTTON_DPAD_UP:
        return SDLK_UP;
    case SDL_CONTROLLER_BUTTON_DPAD_DOWN:
        return SDLK_DOWN;
    case SDL_CONTROLLER_BUTTON_DPAD_LEFT:
        return SDLK_LEFT;
    case SDL_CONTROLLER_BUTTON_DPAD_RIGHT:
        return SDLK_RIGHT;
    default:
        return 0;
    }
}

// A null id, as the menu getters return without a callback, counts as not shown.
bool context_shown(ContextId id) {
    if (id.is_null())
        return false;
    const auto& shown = detail::shown_contexts();
    return std::any_of(shown.begin(), shown.end(), [&](const ContextDetails& d) { return d.context == id; });
}

// A capturing context counts even when it is not the topmost, so an overlay that captures nothing
// does not cut off the menus beneath it.
bool any_shown_captures(bool mouse) {
    const auto& shown = detail::shown_contexts();
    return std::any_of(shown.begin(), shown.end(), [&](const ContextDetails& d) {
        return mouse ? d.context.captures_mouse() : d.context.captures_input();
    });
}

// The document of the topmost shown context that captures the mouse, or null.
Rml::ElementDocument* top_mouse_document() {
    const auto& shown = detail::shown_contexts();
    // The list runs from bottom to top, so the reverse walk meets the topmost context first.
    for (auto entry = shown.rbegin(); entry != shown.rend(); ++entry) {
        if (entry->context.captures_mouse())
            return entry->document;
    }
    return nullptr;
}

void press_key(Rml::Context* context, int key) { context->ProcessKeyDown(RmlSDL::ConvertKey(key), 0); }

void start_repeat(int key) {
    latest_controller_key_pressed = key;
    next_repeat_time = now() + first_repeat_delay;
}

void set_cursor(bool visible) {
    if (services.set_cursor_visible)
        services.set_cursor_visible(visible);
    else
        set_cursor_visible(visible);
}

} // namespace

namespace detail {

void set_input_clock(InputClock clock) { input_clock.store(clock); }
int get_repeating_key() { return latest_controller_key_pressed; }
void reset_key_repeat() {
    latest_controller_key_pressed = 0;
    next_repeat_time = {};
}
// Replaces the whole set: a function left empty goes back to the live query, not to an earlier
// replacement.
void set_input_services(const InputServices& replacement) { services = replacement; }
bool game_started() { return services.is_game_started ? services.is_game_started() : zaduzudavov::is_game_started(); }

} // namespace detail

void UIState::input_pass() {
    bool keyboard_input = false;
    bool controller_input = false;
    bool mouse_input = false;
    bool non_mouse_input = false;

    // Read once and then kept current by the toggle below, so two toggle presses in one drain open
    // the config menu once.
    bool config_shown = context_shown(get_config_context_id()) || context_shown(get_config_sub_menu_context_id());

    SDL_Event event;
    while (try_deque_event(event)) {
        // Asked again for each event, since handling an earlier one may have changed the shown
        // contexts.
        const bool input_test = any_shown_captures(false);
        const bool mouse_test = any_shown_captures(true);
        auto forward = [&](bool test) {
            if (test)
                RmlSDL::InputEventHandler(context, event);
        };

        // Stands before the input_disabled check so that a release still ends the repeat while
        // input is disabled. The match is by key, not button: with two buttons bound to accept,
        // releasing either one stops a repeating Return.
        if (event.type == SDL_CONTROLLERBUTTONUP && latest_controller_key_pressed != 0 &&
            navigation_key(event.cbutton.button) == latest_controller_key_pressed) {
            latest_controller_key_pressed = 0;
        }

        if (!input_disabled()) {
            switch (event.type) {
            case SDL_KEYDOWN:
                if (event.key.keysym.scancode == SDL_SCANCODE_F8)
                    Rml::Debugger::SetVisible(!Rml::Debugger::IsVisible());
                keyboard_input = true;
                non_mouse_input = true;
                forward(input_test);
                break;
            case SDL_MOUSEMOTION: {
                // The first position reported (the pointer under the window as it
                // appears, or crossing into it for the first time) says where the
                // pointer is; only a motion from a known position is a move.
                if (!mouse_position_known) {
                    mouse_position_known = true;
                    last_mouse_x = event.motion.x;
                    last_mouse_y = event.motion.y;
                    forward(input_test);
                    break;
                }
                // Measured from the recorded position, which small motions leave alone, so they
                // add up: two moves of 60 in the same direction reach 120 and count.
                const double distance =
                    std::hypot(double(event.motion.x - last_mouse_x), double(event.motion.y - last_mouse_y));
                if (!mouse_is_active && distance < counted_motion) {
                    forward(input_test);
                    break;
                }
                last_mouse_x = event.motion.x;
                last_mouse_y = event.motion.y;
                // While the controller is active, motion updates the recorded position but does
                // not switch to the mouse; a mouse button press does.
                if (cont_is_active) {
                    forward(input_test);
                    break;
                }
                mouse_input = true;
                forward(mouse_test);
                break;
            }
            case SDL_MOUSEBUTTONDOWN:
                mouse_input = true;
                forward(mouse_test);
                break;
            // These reach Rml but do not count as a switch to the mouse.
            case SDL_MOUSEBUTTONUP:
            case SDL_MOUSEWHEEL:
                forward(mouse_test);
                break;
            case SDL_CONTROLLERAXISMOTION: {
                const int axis = event.caxis.axis;
                if (axis != SDL_CONTROLLER_AXIS_LEFTX && axis != SDL_CONTROLLER_AXIS_LEFTY) {
                    forward(input_test);
                    break;
                }
                // The raw range -32768 to 32767 becomes -1.0 to just under 1.0.
                const float value = float(event.caxis.value) / 32768.0f;
                // One latch per axis: a push gives one direct press, and further ones come from
                // the repeat timer.
                bool& held = axis == SDL_CONTROLLER_AXIS_LEFTX ? stick_x_held : stick_y_held;
                if (std::fabs(value) > stick_press) {
                    controller_input = true;
                    non_mouse_input = true;
                    if (!held) {
                        // Latched even when no context captures input, so a menu that opens during
                        // a push gets no press from it until the stick has been re-armed.
                        held = true;
                        // Y values grow downwards: 0.8 gives Down and -0.8 gives Up.
                        const int key = axis == SDL_CONTROLLER_AXIS_LEFTX ? (value > 0 ? SDLK_RIGHT : SDLK_LEFT)
                                                                          : (value > 0 ? SDLK_DOWN : SDLK_UP);
                        if (input_test) {
                            press_key(context, key);
                            start_repeat(key);
                        }
                    }
                    forward(input_test);
                } else if (std::fabs(value) < stick_rest && held) {
                    held = false;
                    const int key = axis == SDL_CONTROLLER_AXIS_LEFTX ? (value < 0 ? SDLK_LEFT : SDLK_RIGHT)
                                                                      : (value < 0 ? SDLK_UP : SDLK_DOWN);
                    if (key == latest_controller_key_pressed)
                        latest_controller_key_pressed = 0;
                    forward(input_test);
                } else {
                    forward(input_test);
                }
                break;
            }
            case SDL_CONTROLLERBUTTONDOWN: {
                const int key = navigation_key(event.cbutton.button);
                // A button without a navigation key, or one pressed while nothing captures input,
                // sends no key but still counts as controller input.
                if (key != 0 && input_test) {
                    press_key(context, key);
                    start_repeat(key);
                }
                controller_input = true;
                non_mouse_input = true;
                forward(input_test);
                break;
            }
            // Codes 0 and 1 mark the X or Y axis as already held, so a stick that is pushed at
            // that moment sends no press until it has come back under 0.15.
            case SDL_USEREVENT:
                if (event.user.code == 0)
                    stick_x_held = true;
                else if (event.user.code == 1)
                    stick_y_held = true;
                forward(input_test);
                break;
            default:
                forward(input_test);
                break;
            }
        }

        // Outside the input_disabled check, so the toggle works with input disabled too. It comes
        // after forwarding, so the press that opens the menu was judged by the contexts shown
        // before it.
        if (!config_shown && detail::game_started()) {
            const bool toggle =
                (event.type == SDL_CONTROLLERBUTTONDOWN && is_bound(game_input_toggle_menu, event.cbutton.button)) ||
                (event.type == SDL_KEYDOWN && event.key.keysym.scancode == SDL_SCANCODE_ESCAPE);
            if (toggle) {
                show_context(get_config_context_id(), "");
                config_shown = true;
            }
        }
    }

    // At most one repeat per pass. The due time advances from the old due time, not from now, so
    // late passes catch up: a repeat due at 500 ms but sent at 620 leaves 550 as the next due
    // time, and the following pass sends another.
    if (latest_controller_key_pressed != 0 && now() >= next_repeat_time) {
        press_key(context, latest_controller_key_pressed);
        next_repeat_time += repeat_interval;
    }

    // A pass without counted input keeps the former mode. When kinds are mixed the controller
    // wins; a key press or click alone clears the flag.
    if (keyboard_input || controller_input || mouse_input)
        cont_is_active = controller_input;
    const Menus& menus = get_menus();
    if (menus.set_cont_or_kb)
        menus.set_cont_or_kb(cont_is_active);

    const zorv::input::InputField scanned =
        services.get_scanned_input ? services.get_scanned_input() : zorv::input::get_scanned_input();
    if (!scanned.empty() && menus.finish_scanning_input)
        menus.finish_scanning_input(scanned);

    update_primary_input(mouse_input, non_mouse_input);
    update_focus(mouse_input, non_mouse_input);
}

// Non-mouse input wins when both arrive: a click and a key press in one pass leave the mouse
// inactive. The change flag is cleared first, so it is true only after a call in which the mode
// flips.
void UIState::update_primary_input(bool mouse_input, bool non_mouse_input) {
    mouse_is_active_changed = false;
    if (non_mouse_input) {
        if (mouse_is_active) {
            mouse_is_active = false;
            mouse_is_active_changed = true;
        }
        mouse_is_active_initialized = true;
        set_cursor(mouse_is_active);
    } else if (mouse_input) {
        if (!mouse_is_active) {
            mouse_is_active = true;
            mouse_is_active_changed = true;
        }
        mouse_is_active_initialized = true;
        set_cursor(mouse_is_active);
    } else if (mouse_is_active_initialized) {
        // Without new input the known mode is applied again; before the first input the cursor is
        // left alone.
        set_cursor(mouse_is_active);
    }

    Rml::ElementDocument* document = top_mouse_document();
    if (document == nullptr)
        return;
    Rml::Element* window = document->GetElementById("window");
    if (window == nullptr)
        return;
    // Mirrors the mode as an attribute on the window element, written only when it differs from
    // what is there.
    if (mouse_is_active) {
        if (!window->HasAttribute("mouse-active"))
            window->SetAttribute("mouse-active", true);
    } else if (window->HasAttribute("mouse-active")) {
        window->RemoveAttribute("mouse-active");
    }
}

void UIState::mark_covered_windows() {
    // A document under a context that takes the input shows that it does not take it
    // now: its "window" element carries "covered" for the style sheet.
    const auto& shown = detail::shown_contexts();
    bool covered = false;
    // Walks from top to bottom. With A at the bottom, B above it and C on top, where only B
    // captures input, C and B stay uncovered and A is marked.
    for (auto entry = shown.rbegin(); entry != shown.rend(); ++entry) {
        Rml::Element* window = entry->document ? entry->document->GetElementById("window") : nullptr;
        if (window != nullptr && window->HasAttribute("covered") != covered) {
            if (covered)
                window->SetAttribute("covered", true);
            else
                window->RemoveAttribute("covered");
        }
        // Updated after the entry's own window is handled, so a context does not cover itself.
        covered = covered || entry->context.captures_input();
    }
}

// Works in three modes. Non-mouse input moves the focus if the present one is unsuitable; an
// active mouse keeps the hovered control in prev_focus without focusing it; otherwise prev_focus
// is kept on a focusable element. Needs the flags left by update_primary_input.
void UIState::update_focus(bool mouse_input, bool non_mouse_input) {
    Rml::ElementDocument* document = top_mouse_document();
    if (document == nullptr)
        return;
    if (non_mouse_input || cont_is_active) {
        // An idle pass in controller mode must not move the focus.
        if (!non_mouse_input)
            return;
        Rml::Element* focused = document->GetFocusLeafNode();
        // A result of 0 leaves the focus in place, so ordinary navigation does not jump back to
        // the autofocus element.
        if (focused != nullptr && RecompRml::CanFocusElement(focused) == 0)
            return;
        if (Rml::Element* target = find_autofocus_element(document))
            target->Focus();
        return;
    }
    if (mouse_is_active) {
        // The switch to the mouse drops the visible focus; later mouse input only records what is
        // hovered.
        if (mouse_is_active_changed) {
            if (Rml::Element* focused = document->GetFocusLeafNode())
                focused->Blur();
        } else if (mouse_input) {
            if (Rml::Element* hover = context->GetHoverElement()) {
                Rml::Element* target = get_target(document, hover);
                if (target != nullptr && can_focus(target))
                    prev_focus = target;
            }
        }
        return;
    }
    // Reached with mouse and controller both inactive and no non-mouse input in this call.
    if (prev_focus == nullptr || !can_focus(prev_focus)) {
        Rml::Element* candidate = find_autofocus_element(document);
        if (candidate != nullptr && can_focus(candidate))
            prev_focus = candidate;
    }
    if (mouse_is_active_changed && prev_focus != nullptr && can_focus(prev_focus))
        prev_focus->Focus();
}

bool get_cont_active() { return detail::get_ui_state()->cont_is_active; }
void set_cont_active(bool active) { detail::get_ui_state()->cont_is_active = active; }

// Switches to the mouse at once, without an event, keeping the order of input_pass. cont_is_active
// is left as it is.
void activate_mouse() {
    UIState* state = detail::get_ui_state();
    state->update_primary_input(true, false);
    state->update_focus(true, false);
}

// Accepts null. The owner document is checked before the computed style is read.
bool can_focus(Rml::Element* element) {
    return element != nullptr && element->GetOwnerDocument() != nullptr &&
           element->GetComputedValues().tab_index() == Rml::Style::TabIndex::Auto;
}

// Maps a label to the control it stands for and returns other elements unchanged. A "for" id
// decides alone: if it finds nothing, or the label itself, the result is null and the children are
// not searched. Without one, the first matching descendant is taken, or null.
Rml::Element* get_target(Rml::ElementDocument*, Rml::Element* element) {
    if (element->GetTagName() != "label")
        return element;
    const std::string for_id = element->GetAttribute<std::string>("for", "");
    if (!for_id.empty()) {
        Rml::ElementDocument* owner = element->GetOwnerDocument();
        Rml::Element* target = owner != nullptr ? owner->GetElementById(for_id) : nullptr;
        return target == element ? nullptr : target;
    }
    static constexpr std::array<const char*, 6> tags = {"button",   "input",       "textarea",
                                                        "progress", "progressbar", "select"};
    // Depth-first pre-order: each child before its own children.
    auto search = [&](auto&& self, Rml::Element* parent) -> Rml::Element* {
        // The lambda receives itself as an argument because it has no name to call from inside its
        // own body.
        for (int i = 0; i < parent->GetNumChildren(); i++) {
            Rml::Element* child = parent->GetChild(i);
            if (std::find(tags.begin(), tags.end(), child->GetTagName()) != tags.end())
                return child;
            if (Rml::Element* found = self(self, child))
                return found;
        }
        return nullptr;
    };
    return search(search, element);
}

// Follows the tab order from start until an element has "autofocus". The first element reached is
// remembered, and meeting it again means a full round: with A, B and C and no "autofocus", the
// walk A, B, C, A returns A. Null comes back when the tab order yields no next element.
Rml::Element* find_autofocus_element(Rml::Element* start) {
    Rml::Element* current = start;
    Rml::Element* first = nullptr;
    while (current != nullptr) {
        if (current->HasAttribute("autofocus"))
            return current;
        current = RecompRml::FindNextTabElement(current, true);
        if (first == nullptr)
            first = current;
        else if (current == first)
            return current;
    }
    return nullptr;
}

} // namespace recompui

namespace RecompRml {

int CanFocusElement(Rml::Element* element) { return Rml::TabOrder::CanFocusElement(element); }
Rml::Element* SearchFocusSubtree(Rml::Element* element, bool forward) {
    return Rml::TabOrder::SearchFocusSubtree(element, forward);
}
Rml::Element* FindNextTabElement(Rml::Element* current, bool forward) {
    return Rml::TabOrder::FindNextTabElement(current, forward);
}

} // namespace RecompRml
