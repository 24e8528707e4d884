// What the input layer needs of the UI, the menus and the debug window, as a table of
// plain function pointers the application fills at start-up. A null slot stands for
// "that part of the application is absent": the queries answer false (or -1 for the
// scanned input), the actions do nothing, except cancel_scanning_input, which then
// just stops the scan.
// Threads: set once on the main thread before events are handled; read from the main
// thread and the game's thread afterwards. Each slot must be callable from the
// thread its user runs on (see events.h and bindings.h).
#pragma once

#include <filesystem>
#include <vector>

#include <SDL.h>

namespace zorv::input {

struct HostServices {
    // The UI (recompui): whether a shown context captures input, whether any context
    // is shown, and its event queue (copies the event; never fails).
    bool (*is_context_capturing_input)() = nullptr;
    bool (*is_any_context_shown)() = nullptr;
    void (*queue_event)(const SDL_Event& event) = nullptr;
    // The menus: full-screen toggle, dropped files, the once-per-process notice that
    // the game has started, and the rebinding scan's input and cancel.
    void (*toggle_fullscreen)() = nullptr;
    void (*drop_files)(const std::vector<std::filesystem::path>& files) = nullptr;
    void (*process_game_started)() = nullptr;
    int (*get_scanned_input_index)() = nullptr;
    void (*cancel_scanning_input)() = nullptr;
    // The debug window: open, and wanting the keyboard.
    bool (*debug_ui_is_open)() = nullptr;
    bool (*debug_ui_want_capture_keyboard)() = nullptr;
};

void set_host_services(const HostServices& services);
const HostServices& get_host_services();

} // namespace zorv::input
