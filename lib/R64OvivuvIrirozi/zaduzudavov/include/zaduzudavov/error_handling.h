// Error reporting for the whole runtime: a message that is printed and shown, and an
// immediate exit that names where it came from. Fatal errors are reported as
// message_box(explanation) followed by quick_exit(..., 1). Both may be called from
// any thread.
#pragma once

#include "zaduzudavov/callbacks.h"

namespace zaduzudavov::error_handling {

// Stores the message-box slot. Called once, before service threads exist.
void set_callbacks(const callbacks_t& callbacks);

// Writes msg and a newline to standard error, then shows it through the slot when
// one is set. Blocks for as long as the slot's dialog does.
void message_box(const char* msg);

// Writes "Exiting with exit status '<status>'. Function <function>, at file
// <file>:<line>" to standard error and ends the process at once with status: no
// exit handlers, no destructors, no flushing beyond that line.
[[noreturn]] void quick_exit(const char* file, int line, const char* function, int status = 1);

// Whether a desktop display is there to put a dialog on (an X11 or Wayland display
// is named). Without one, showing a box only costs the dialog program's complaints
// on standard error, next to the line the error already wrote there.
bool desktop_display_available();

} // namespace zaduzudavov::error_handling
