/*
 * Prints errors to stderr, passes message boxes on to a host callback when one is set, can end the
 * process at once with a given status, and tells whether the environment names a display.
 */
#include "zaduzudavov/error_handling.h"

#include <cstdio>
#include <cstdlib>

namespace zaduzudavov::error_handling {

namespace {
callbacks_t stored_callbacks{};
}

void set_callbacks(const callbacks_t& callbacks) { stored_callbacks = callbacks; }

void message_box(const char* msg) {
    std::fprintf(stderr, "%s\n", msg);
    if (stored_callbacks.message_box != nullptr) {
        stored_callbacks.message_box(msg);
    }
}

void quick_exit(const char* file, int line, const char* function, int status) {
    std::fprintf(stderr, "Exiting with exit status '%i'. Function %s, at file %s:%i\n", status, function, file, line);
    std::fflush(stderr);
    // _Exit runs no destructors or atexit handlers and need not flush streams, hence the flush
    // just before.
    std::_Exit(status);
}

} // namespace zaduzudavov::error_handling

namespace zaduzudavov::error_handling {

bool desktop_display_available() {
    for (const char* variable : {"DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* value = std::getenv(variable);
        if (value != nullptr && value[0] != '\0') {
            return true;
        }
    }
    return false;
}

} // namespace zaduzudavov::error_handling
