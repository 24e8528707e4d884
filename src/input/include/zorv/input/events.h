// The host side of input: SDL's event pump and its filter, the registry of open game
// controllers with their motion sensors, the per-poll snapshot the binding reads look
// at, rumble, and the rebinding scan the configuration menu starts.
// Threads:
// - main thread: handle_events, sdl_event_filter, initialize_controllers,
//   open_controller_device;
// - the game's thread (through the console OS's input callbacks): poll_inputs,
//   set_rumble, get_connected_device_info and the reads of bindings.h;
// - the video-interrupt thread: update_rumble;
// - the UI's draw step: get_scanned_input, all_input_disabled, set_cursor_visible.
// Two locks, never held together: the controller lock (registry and open list) and
// the motion lock (gyro and mouse pairs). No call here blocks for long.
#pragma once

#include <SDL.h>

#include "zaduzudavov/callbacks.h"
#include "zorv/input/bindings.h"

namespace zorv::input {

// Opens every device SDL lists. Main thread, after SDL's game-controller subsystem
// has started.
void initialize_controllers();
// Opens one device into the registry. A device that is not a game controller is
// skipped; a second open of a device already held closes the new handle.
void open_controller_device(int device_index);

// Handles one event; 1 for a quit request, else 0. Called by handle_events for every
// event (not installed as an SDL event watch).
int sdl_event_filter(void* userdata, SDL_Event* event);
// Pumps every pending event through the filter and sets the mouse mode and cursor.
// After a quit each call takes one event, discards it and returns.
void handle_events();

// The console OS's poll callback: takes the keyboard snapshot, counts the key-press
// latches down, rebuilds the list of open controllers and takes the gyro and mouse
// snapshots.
void poll_inputs();

// Rumble of controller 0 on or off (other controllers are ignored). Game thread.
void set_rumble(int controller, bool on);
// Once per video interrupt: ramps the rumble level and sends it to every open
// controller.
void update_rumble();
// (1, 1), a controller with a rumble pak, for controller 0; (0, 0) elsewhere.
zaduzudavov::input::connected_device_info_t get_connected_device_info(int controller);

// The gyro and mouse snapshots of the last poll, scaled by their sensitivity options.
void get_gyro_deltas(float* x, float* y);
void get_mouse_deltas(float* x, float* y);

// The rebinding scan. start: clears the capture, then scans the device.
void start_scanning_input(InputDevice device);
void stop_scanning_input();
// Ends the scan with a capture.
void set_scanned_input(InputField value);
// The capture (empty when none), which is then cleared.
InputField get_scanned_input();
// True while a scan is active; the UI ignores its input then.
bool all_input_disabled();

// The console OS's input table built from the calls above, for the runtime
// configuration (update_rumble is its per-video-interrupt callback).
zaduzudavov::input::callbacks_t make_input_callbacks();

// Returns the whole input state to its start (closes open controllers, clears
// the registry, latches, snapshots, rumble, scan, dropped files and the event pump's
// flags). For test fixtures; only while no other thread uses the input layer.
void reset_input_state();

// Replaces the keyboard snapshot that binding reads look at until the next poll (a
// poll takes SDL's own key array again). For test fixtures, which cannot press keys
// in SDL's array.
void set_keyboard_snapshot(const uint8_t* keys, int key_count, uint16_t modifiers);

} // namespace zorv::input

namespace recompui {
// Whether the UI wants the mouse cursor shown outside relative mouse mode. Any thread.
void set_cursor_visible(bool visible);
} // namespace recompui
