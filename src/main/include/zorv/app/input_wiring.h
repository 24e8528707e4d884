// Joining the input layer to the rest of the program. Main thread, once, before the
// settings are loaded and the runtime starts.
#pragma once

namespace zorv::app {

// The controls file reads and writes the input layer's binding tables; the window's
// event pass and SDL start-up run the input layer's event handling and controller
// opening; the input layer asks the debug window and the full-screen toggle here.
void wire_input();

} // namespace zorv::app
