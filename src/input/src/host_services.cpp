/*
 * Holds one set of optional host callbacks and gives the input code plain functions to reach them
 * through. A callback that is not set answers false to a yes-or-no question and, with one
 * exception, turns an action into a no-op, so callers need no checks of their own.
 */
#include "zorv/input/host_services.h"

#include "input_state.h"
#include "zorv/input/events.h"

namespace zorv::input {

namespace {
HostServices services;
} // namespace

void set_host_services(const HostServices& value) { services = value; }
const HostServices& get_host_services() { return services; }

namespace detail {

bool ui_capturing_input() { return services.is_context_capturing_input && services.is_context_capturing_input(); }
bool ui_any_context_shown() { return services.is_any_context_shown && services.is_any_context_shown(); }
bool debug_wants_keyboard() {
    return services.debug_ui_want_capture_keyboard && services.debug_ui_want_capture_keyboard();
}
bool debug_window_open() { return services.debug_ui_is_open && services.debug_ui_is_open(); }

void ui_queue_event(const SDL_Event& event) {
    if (services.queue_event) {
        services.queue_event(event);
    }
}
void ui_toggle_fullscreen() {
    if (services.toggle_fullscreen) {
        services.toggle_fullscreen();
    }
}
void ui_drop_files(const std::vector<std::filesystem::path>& files) {
    if (services.drop_files) {
        services.drop_files(files);
    }
}
void ui_process_game_started() {
    if (services.process_game_started) {
        services.process_game_started();
    }
}
// Without a callback, -1 stands for no input being scanned.
int menu_scanned_input_index() { return services.get_scanned_input_index ? services.get_scanned_input_index() : -1; }
void menu_cancel_scanning_input() {
    if (services.cancel_scanning_input) {
        services.cancel_scanning_input();
    } else {
        // With no host to cancel the scan it has to end here, or it would stay active and keep
        // holding events back from the UI.
        stop_scanning_input();
    }
}

} // namespace detail
} // namespace zorv::input
