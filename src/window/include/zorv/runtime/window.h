// The host side that is not game logic: SDL start-up, the game window and the handle
// the renderer gets for it, the main thread's work queue, message boxes, file
// dialogs, the program's folders and the host names of console threads. It knows
// nothing of the renderer, the input bindings or the game.
//
// Threads: the window, dialogs and message boxes are main-thread objects (the thread
// that runs main). Other threads hand work to the main thread with
// dispatch_on_ui_thread; the main thread runs it in update_gfx. create_gfx,
// create_window and update_gfx are main-thread only; the others may be called from
// any thread unless they say otherwise.
#pragma once

#include <filesystem>
#include <functional>
#include <list>
#include <optional>
#include <string>
#include <vector>

#include "zaduzudavov/callbacks.h"

struct SDL_Window;

namespace zaduzudavov {
struct OSThread_t;
}

namespace zorv::runtime {

// ---- SDL and the window (main thread) ----------------------------------------------

// What the input layer plugs in: opening the connected controllers at start-up and
// one pass of host event handling. Either may be null. Set before create_gfx.
struct HostInputHooks {
    void (*initialize_controllers)() = nullptr;
    void (*handle_events)() = nullptr;
};
void set_host_input_hooks(const HostInputHooks& hooks);

// Sets SDL's hints, initialises its video, joystick, haptic and game-controller
// subsystems, opens the controllers and prints "SDL Video Driver: <name>". Ends the
// process with "Failed to initialize SDL2: <error>" when SDL cannot start. Returns null.
void* create_gfx();
// Creates the window "Quillmoor: Derudevivu", centred, width x height, resizable and
// able to carry a Vulkan surface. The handle's window is the SDL_Window (the Vulkan
// back end makes its surface with SDL's Vulkan functions) and its view is null. Ends
// the process with "Failed to create window: <error>" when SDL cannot make one. On X11
// a lost connection to the display then quits the program (zaduzudavov::quit, once,
// after "The connection to the display was lost; the program quits.") instead of
// letting Xlib end the process.
zaduzudavov::renderer::WindowHandle create_window(void* gfx_data, int width, int height);
// The window made by create_window; null before.
SDL_Window* get_window();
// Whether the display's connection was lost (any thread).
bool display_connection_lost();
// Destroys the window made by create_window (shutdown and tests); after a lost display
// connection it only forgets it.
void destroy_window();
// One pass of host work: the queued main-thread work, then the input layer's events.
void update_gfx(void* gfx_data);

// ---- The main thread's work queue ---------------------------------------------------

// Whether the caller is the process's main thread.
bool is_ui_thread();
// On the main thread runs work at once; elsewhere queues it for the main thread and
// returns without waiting. Queued work runs once, in the order it was queued.
void dispatch_on_ui_thread(std::function<void()> work);
// Like dispatch_on_ui_thread, but returns only once the work has run. Off the main
// thread this waits for the main thread's next pass: never call it while holding
// something the main thread may wait for.
void dispatch_on_ui_thread_and_wait(std::function<void()> work);
// Runs the work queued so far (update_gfx calls this). Main thread only. Work queued
// while it runs waits for the next pass.
void run_ui_thread_work();

// ---- Message boxes and file dialogs -------------------------------------------------

// Shows an error message box (no parent window) on the main thread; the caller does
// not wait. Both texts are copied.
void show_error_message_box(const char* title, const char* message);

// Opens the file chooser (no filters, no default folder) on the main thread and calls
// back there: (true, the chosen path) after a choice, (false, empty) after a cancel
// or an error. An error is also shown in a message box titled "Quillmoor: Derudevivu"
// and written to standard error as "[ERROR] <text>".
void open_file_dialog(std::function<void(bool, const std::filesystem::path&)> callback);
// The same with multiple selection: every chosen path in the chooser's order.
void open_file_dialog_multiple(std::function<void(bool, const std::list<std::filesystem::path>&)> callback);

// What a file chooser reports. This platform's chooser is the desktop's own dialog
// program (zenity or kdialog) when one is installed; tests put in their own.
struct FileDialogResult {
    enum class Outcome { Chosen, Cancelled, Failed };
    Outcome outcome = Outcome::Cancelled;
    std::vector<std::filesystem::path> paths;
    std::string error;
};
using FileDialogBackend = FileDialogResult (*)(bool multiple);
// Null puts the desktop chooser back.
void set_file_dialog_backend(FileDialogBackend backend);
// How a message box is shown, on the main thread; null puts SDL's back.
using MessageBoxPresenter = void (*)(const char* title, const char* message);
void set_message_box_presenter(MessageBoxPresenter presenter);

// ---- Folders ------------------------------------------------------------------------

// The executable's canonical path; the current folder when it cannot be told.
std::filesystem::path executable_path();
// "Contents/Resources" when the executable sits in a ".../Contents/MacOS" folder,
// else the current folder.
std::filesystem::path get_bundle_resource_directory();
// The folder above "Contents" in that layout, else the executable's folder.
std::filesystem::path get_bundle_directory();
// The same two rules for a given executable path and current folder.
std::filesystem::path bundle_resource_directory_for(const std::filesystem::path& executable,
                                                    const std::filesystem::path& current);
std::filesystem::path bundle_directory_for(const std::filesystem::path& executable);
// The resource folder.
std::filesystem::path get_program_path();
// The resource folder / "assets" / name.
std::filesystem::path get_asset_path(const char* name);
// HOME / "Library" / "Application Support" when HOME is set.
std::optional<std::filesystem::path> get_application_support_directory();

// ---- Thread names -------------------------------------------------------------------

// "[Game] " and a name from the console thread's id (and, for id 0, its priority):
// "PIMGR", "VIMGR", "IDLE", "MAIN", "AUDIO", "SCHED", "CONTROLLER", "ASSET", "CRASH",
// "EXCEPTION", or the id in decimal. Called on the new thread's host thread.
std::string get_game_thread_name(const zaduzudavov::OSThread_t* thread);

} // namespace zorv::runtime
