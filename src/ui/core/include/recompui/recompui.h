// The UI's services to the rest of the application: the error message box, the queue
// of SDL events that the UI's draw step feeds to its documents, whether a UI context
// is shown or captures input, the stack of shown contexts, and the documents of the
// engine's "main" context. (Dropped files and the game-start notice go to the mod
// menu, in the menus library.)
// This library never knows the console OS, the renderer or the settings files: the
// application wires those to it.
// Threads: message_box, queue_event and the queries may be called from any thread;
// the queries answer from flags kept under ui_state_mutex without taking it, so the
// main thread never waits for a frame. drain_events and try_deque_event from the UI's
// draw step only (one consumer). show_context and hide_context take ui_state_mutex
// (closing the caller's open context around it); the "Attemped to ..." reports are
// written to standard error at once and their message boxes shown only once the
// calling thread no longer holds ui_state_mutex, so a box never stalls a frame.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string_view>
#include <vector>

#include <SDL.h>

namespace Rml {
class ElementDocument;
}

namespace recompui {

struct ContextId;

// The window title of the error message box.
inline constexpr const char* message_box_title = "Quillmoor: Derudevivu";

// The error message box is shown by a new run of the program's own executable, started
// with this option and the text. The system's box on X11 forks the calling process to
// draw itself, and a fork of a process whose other threads may hold locks (an
// allocator's, the display library's) can hang in the child; a fresh process holds none.
inline constexpr const char* error_box_option = "--show-error-box";
// The whole of such a run: shows `text` in the box and waits until it is closed.
// Ends the process (returns only to the caller's exit).
[[noreturn]] void run_error_box_process(const char* text);

// Loads an RML file into the engine's "main" context; null when there is no such
// context or the file does not load. Takes ui_state_mutex.
Rml::ElementDocument* load_document(const std::filesystem::path& path);

// A new empty document (tag "body") in the engine's "main" context; null without one.
// Takes ui_state_mutex.
Rml::ElementDocument* create_empty_document();

// Hides every shown UI context.
void hide_all_contexts();

// Shows a context on top of the others (the name is not used). A context whose
// document did not load is never shown: the refusal is written to standard error.
// Showing a shown context reports "Attemped to show the same context twice" and
// pushes it again.
void show_context(ContextId id, std::string_view name);
// Removes every entry of the context from the shown stack and hides its document;
// reports "Attemped to hide a context that isn't shown" when there was none.
void hide_context(ContextId id);
bool is_context_shown(ContextId id);
// Whether any shown UI context captures the mouse.
bool is_context_capturing_mouse();

// Writes "[ERROR] <text>" to standard error and shows an SDL error message box with
// the text; returns when the box is closed, or at once when SDL cannot show one
// (for example without a display).
void message_box(const char* text);

// Copies the event into the UI's lock-free event queue. Never fails.
void queue_event(const SDL_Event& event);

// Takes the oldest queued event; false when the queue is empty.
bool try_deque_event(SDL_Event& event);

// Hands every queued event to sink and empties the queue; returns how many. Events of
// one producer thread arrive in the order it queued them.
size_t drain_events(const std::function<void(const SDL_Event&)>& sink);

// Whether any shown UI context captures input.
bool is_context_capturing_input();

// Whether at least one UI context is shown.
bool is_any_context_shown();

} // namespace recompui
