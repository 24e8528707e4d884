/*
 * Turns SDL events into shared input state and UI events. handle_events drains the queue through
 * sdl_event_filter, whose handlers update key latches, motion sums, the controller registry or a
 * running binding scan, and queue events for the UI. poll_inputs then freezes the motion and
 * rebuilds the list of open controllers that update_rumble drives. The shared data sits in the
 * object returned by state(): controllers_mutex guards the registry and the open list,
 * motion_mutex the motion sums and snapshots, and no function here holds both at once.
 */
#include "zorv/input/events.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "input_state.h"
#include "zaduzudavov/game_status.h"
#include "zorv/input/options.h"

namespace zorv::input {

namespace {

using detail::InputState;
using detail::state;

constexpr uint16_t alt_modifiers = KMOD_LALT | KMOD_RALT; // 0x0300
constexpr float standard_gravity = 9.80665f;              // m/s² per g
constexpr float radians_to_degrees = 57.29578f;
// Added on each update while rumble is on, so the level climbs from 0 to 1 in six updates (6 ×
// 0.17 = 1.02, capped at 1).
constexpr float rumble_ramp_up = 0.17f;
// While rumble is off, each update multiplies by this and then subtracts rumble_fall: 1.0 becomes
// 0.91, then 0.827. The subtraction is what brings the level to exactly 0, after 27 updates from
// full.
constexpr float rumble_decay = 0.92f;
constexpr float rumble_fall = 0.01f;
// Long enough never to run out between two updates: rumble stops by being
// overwritten with 0, not by expiring.
constexpr Uint32 rumble_duration_ms = 1000000;

bool scanning() { return state().scanning_device.load() != detail::scanning_none; }
bool scanning_device(InputDevice device) { return state().scanning_device.load() == static_cast<int>(device); }

bool scanned_input_is_menu_input() {
    const int index = detail::menu_scanned_input_index();
    return index >= static_cast<int>(GameInput::TOGGLE_MENU) && index <= static_cast<int>(GameInput::APPLY_MENU);
}

// The UI sees nothing while a scan is active.
void queue_if_enabled(const SDL_Event& event) {
    if (!scanning()) {
        detail::ui_queue_event(event);
    }
}

// The order of the checks matters: fullscreen can be toggled during a scan, but not while the
// debug UI takes the keyboard. Repeats of a held key get through only while the UI captures input.
void handle_key_down(const SDL_Event& event) {
    const SDL_KeyboardEvent& key = event.key;
    const bool repeat = key.repeat != 0;
    if (repeat && !detail::ui_capturing_input()) {
        return;
    }
    if (detail::debug_wants_keyboard()) {
        return;
    }
    const SDL_Scancode scancode = key.keysym.scancode;
    const bool alt_return = scancode == SDL_SCANCODE_RETURN && (key.keysym.mod & alt_modifiers) != 0;
    if (scancode == SDL_SCANCODE_F11 || alt_return) {
        detail::ui_toggle_fullscreen();
    }
    if (scanning()) {
        if (scancode == SDL_SCANCODE_ESCAPE) {
            detail::menu_cancel_scanning_input();
        } else if (scanning_device(InputDevice::Keyboard)) {
            set_scanned_input(InputField::key(static_cast<int32_t>(scancode)));
        }
        return;
    }
    // Returning here keeps the Return of Alt+Return from setting a latch or reaching the UI. F11
    // is not stopped and does both.
    if (alt_return) {
        return;
    }
    // The latch is not cleared when the key is released; poll_inputs counts it down by one per
    // poll instead. Scancodes beyond the array get no latch.
    const auto index = static_cast<size_t>(scancode);
    if (!repeat && index < detail::num_key_latches) {
        state().key_latches[index].store(detail::key_latch_start);
    }
    queue_if_enabled(event);
}

void handle_mouse_motion(const SDL_Event& event) {
    if (!detail::ui_capturing_input() && !detail::debug_wants_keyboard()) {
        auto& s = state();
        std::lock_guard lock(s.motion_mutex);
        s.pending_mouse[0] += static_cast<float>(event.motion.xrel);
        s.pending_mouse[1] += static_cast<float>(event.motion.yrel);
    }
    queue_if_enabled(event);
}

// Goes straight to ui_queue_event, because the scan is still running when this is called and
// queue_if_enabled would drop the event. The axis number travels in user.code.
void queue_axis_user_event(Uint8 axis) {
    SDL_Event user{};
    user.type = SDL_USEREVENT;
    user.user.code = axis;
    user.user.data1 = nullptr;
    user.user.data2 = nullptr;
    detail::ui_queue_event(user);
}

void handle_axis_motion(const SDL_Event& event) {
    if (scanning_device(InputDevice::Keyboard)) {
        return;
    }
    if (!scanning_device(InputDevice::Controller)) {
        queue_if_enabled(event);
        return;
    }
    if (scanned_input_is_menu_input()) {
        return;
    }
    const Uint8 axis = event.caxis.axis;
    // Only a push past half travel ends the scan, so slight stick drift does not: raw 16384 is
    // exactly 0.5 and is ignored, 16385 is taken.
    const float value = event.caxis.value / 32768.0f;
    if (value > 0.5f) {
        queue_axis_user_event(axis);
        // Adding 1 lets axis 0 carry a sign too: pushed positive it is stored as 1, pushed
        // negative as -1.
        set_scanned_input(InputField::axis(axis + 1));
    } else if (value < -0.5f) {
        queue_axis_user_event(axis);
        set_scanned_input(InputField::axis(-(axis + 1)));
    }
}

void handle_button_down(const SDL_Event& event) {
    if (!scanning()) {
        queue_if_enabled(event);
        return;
    }
    const int button = event.cbutton.button;
    // This check comes before the one for a keyboard scan, so a button bound to TOGGLE_MENU
    // cancels either kind of scan and is not taken as the new binding.
    for (size_t slot = 0; slot < bindings_per_input; slot++) {
        const InputField toggle = get_input_binding(GameInput::TOGGLE_MENU, slot, InputDevice::Controller);
        if (!toggle.empty() && toggle.input_id == button) {
            detail::menu_cancel_scanning_input();
            return;
        }
    }
    if (scanning_device(InputDevice::Keyboard)) {
        return;
    }
    // The D-pad keeps navigating the menu while a menu input is rebound.
    const bool dpad = button >= SDL_CONTROLLER_BUTTON_DPAD_UP && button <= SDL_CONTROLLER_BUTTON_DPAD_RIGHT;
    if (dpad && scanned_input_is_menu_input()) {
        return;
    }
    set_scanned_input(InputField::button(button));
}

void handle_device_removed(const SDL_Event& event) {
    // For a removal SDL puts the instance id here, which is the registry key; in the device-added
    // event the same field holds a device index.
    const SDL_JoystickID instance = event.cdevice.which;
    std::printf("Controller removed: %d\n", instance);
    auto& s = state();
    std::lock_guard lock(s.controllers_mutex);
    const auto found = s.registry.find(instance);
    if (found == s.registry.end()) {
        return;
    }
    if (SDL_GameController* controller = found->second.controller) {
        // The pointer has to leave open_controllers under the same lock as the close, or
        // update_rumble could use a closed controller.
        std::erase(s.open_controllers, controller);
        SDL_GameControllerClose(controller);
    }
    s.registry.erase(found);
}

void handle_sensor_update(const SDL_Event& event) {
    const SDL_ControllerSensorEvent& sensor = event.csensor;
    auto& s = state();
    float pair[2] = {0.0f, 0.0f};
    {
        std::lock_guard lock(s.controllers_mutex);
        const auto found = s.registry.find(sensor.which);
        if (found == s.registry.end() || found->second.controller == nullptr) {
            return;
        }
        detail::ControllerState& controller = found->second;
        if (sensor.sensor == SDL_SENSOR_ACCEL) {
            for (int i = 0; i < 3; i++) {
                controller.latest_accelerometer[i] = sensor.data[i] / standard_gravity;
            }
            return;
        }
        if (sensor.sensor != SDL_SENSOR_GYRO) {
            return;
        }
        const auto& accel = controller.latest_accelerometer;
        // Milliseconds to seconds: timestamps 1000 and 1016 give 0.016.
        const float delta = static_cast<float>(sensor.timestamp - controller.prev_gyro_timestamp) * 0.001f;
        controller.motion.ProcessMotion(sensor.data[0] * radians_to_degrees, sensor.data[1] * radians_to_degrees,
                                        sensor.data[2] * radians_to_degrees, accel[0], accel[1], accel[2], delta);
        controller.prev_gyro_timestamp = sensor.timestamp;
        float gx = 0.0f, gy = 0.0f, gz = 0.0f;
        float gravity_x = 0.0f, gravity_y = 0.0f, gravity_z = 0.0f;
        controller.motion.GetCalibratedGyro(gx, gy, gz);
        controller.motion.GetGravity(gravity_x, gravity_y, gravity_z);
        // Player space: pitch stays the controller's own; the turn is the rotation
        // in the plane across gravity, signed by the side it turns toward.
        const float w = gravity_y * gy + gravity_z * gz;
        pair[0] = gx;
        // The turn is the smaller of the whole y-z rotation and 1.41 times its part along gravity.
        // With gravity (0, -1, 0), gy 3 and gz 4, the whole is 5 and w is -3, so the limit of 4.23
        // wins. Rotation at right angles to gravity gives w 0 and no turn.
        pair[1] = std::min(std::sqrt(gy * gy + gz * gz), 1.41f * std::fabs(w));
        if (w > 0.0f) {
            pair[1] = -pair[1];
        }
    }
    std::lock_guard lock(s.motion_mutex);
    s.pending_gyro[0] += pair[0];
    s.pending_gyro[1] += pair[1];
}

// Relative mode needs a nonzero mouse sensitivity, no capture by the UI or the debug UI, and a
// started game; otherwise the cursor follows cursor_enabled. handle_events calls this after each
// event, so a changed condition shows with the next event.
void set_mouse_mode_and_cursor() {
    auto& s = state();
    bool relative = false;
    bool cursor_visible = s.cursor_enabled.load();
    if (get_mouse_sensitivity() != 0 && !detail::ui_capturing_input() && !detail::debug_wants_keyboard()) {
        relative = zaduzudavov::is_game_started();
        cursor_visible = relative ? false : s.cursor_enabled.load();
    }
    // The arrow comes back each time the UI closes (and once at start).
    const bool any_shown = detail::ui_any_context_shown();
    if (s.was_ui_shown && !any_shown) {
        if (s.system_arrow_cursor == nullptr) {
            s.system_arrow_cursor = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_ARROW);
        }
        if (s.system_arrow_cursor != nullptr) {
            SDL_SetCursor(s.system_arrow_cursor);
        }
        s.was_ui_shown = false;
    } else if (!s.was_ui_shown && any_shown) {
        s.was_ui_shown = true;
    }
    if (!detail::debug_window_open()) {
        SDL_ShowCursor(cursor_visible ? SDL_ENABLE : SDL_DISABLE);
        SDL_SetRelativeMouseMode(relative ? SDL_TRUE : SDL_FALSE);
    }
}

} // namespace

// Takes a device index, which can shift as devices come and go, and files the controller under its
// instance id, which stays the same while it is connected. Rumble reaches it after the next
// poll_inputs.
void open_controller_device(int device_index) {
    if (!SDL_IsGameController(device_index)) {
        return;
    }
    SDL_GameController* controller = SDL_GameControllerOpen(device_index);
    if (controller == nullptr) {
        std::fprintf(stderr, "Failed to open controller %d: %s\n", device_index, SDL_GetError());
        return;
    }
    const SDL_JoystickID instance = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(controller));
    auto& s = state();
    std::lock_guard lock(s.controllers_mutex);
    // Creates an empty entry for a new instance. An entry that already has a controller is normal:
    // initialize_controllers and SDL's device-added event can both report a pad connected at
    // start.
    detail::ControllerState& entry = s.registry[instance];
    if (entry.controller != nullptr) {
        // Already open: SDL handed out the same device again; give that back.
        SDL_GameControllerClose(controller);
        return;
    }
    entry.controller = controller;
    const char* name = SDL_GameControllerName(controller);
    std::fprintf(stderr, "Controller opened: %s (instance %d)\n", name != nullptr ? name : "", instance);
    // Gyro samples are processed together with accelerometer data, so a pad with only one of the
    // two gets neither enabled.
    if (SDL_GameControllerHasSensor(controller, SDL_SENSOR_GYRO) &&
        SDL_GameControllerHasSensor(controller, SDL_SENSOR_ACCEL)) {
        SDL_GameControllerSetSensorEnabled(controller, SDL_SENSOR_GYRO, SDL_TRUE);
        SDL_GameControllerSetSensorEnabled(controller, SDL_SENSOR_ACCEL, SDL_TRUE);
    }
}

void initialize_controllers() {
    const int count = SDL_NumJoysticks();
    for (int i = 0; i < count; i++) {
        open_controller_device(i);
    }
}

// Returns 1 only for SDL_QUIT, which tells handle_events to stop; the value does not say whether
// to keep the event.
int sdl_event_filter(void*, SDL_Event* event) {
    auto& s = state();
    switch (event->type) {
    case SDL_QUIT:
        zaduzudavov::quit();
        return 1;
    case SDL_KEYDOWN:
        handle_key_down(*event);
        break;
    case SDL_MOUSEMOTION:
        handle_mouse_motion(*event);
        break;
    case SDL_CONTROLLERAXISMOTION:
        handle_axis_motion(*event);
        break;
    case SDL_CONTROLLERBUTTONDOWN:
        handle_button_down(*event);
        break;
    // Releases reach the UI even during a scan, so a press queued before the scan began still gets
    // its release.
    case SDL_CONTROLLERBUTTONUP:
        detail::ui_queue_event(*event);
        break;
    case SDL_CONTROLLERDEVICEADDED:
        std::printf("Controller added: %d\n", event->cdevice.which);
        open_controller_device(event->cdevice.which);
        break;
    case SDL_CONTROLLERDEVICEREMOVED:
        handle_device_removed(*event);
        break;
    case SDL_CONTROLLERSENSORUPDATE:
        handle_sensor_update(*event);
        break;
    case SDL_DROPBEGIN:
        s.dropped_files.clear();
        break;
    case SDL_DROPFILE:
        if (event->drop.file != nullptr) {
            s.dropped_files.emplace_back(event->drop.file);
            SDL_free(event->drop.file);
            event->drop.file = nullptr;
        }
        break;
    case SDL_DROPCOMPLETE:
        detail::ui_drop_files(s.dropped_files);
        break;
    default:
        queue_if_enabled(*event);
        break;
    }
    return 0;
}

void handle_events() {
    auto& s = state();
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        if (s.exited) {
            break;
        }
        s.exited = sdl_event_filter(nullptr, &event) != 0;
        set_mouse_mode_and_cursor();
    }
    if (!s.started && zaduzudavov::is_game_started()) {
        s.started = true;
        detail::ui_process_game_started();
    }
}

void poll_inputs() {
    auto& s = state();
    int key_count = 0;
    const Uint8* keys = SDL_GetKeyboardState(&key_count);
    s.key_count.store(key_count);
    s.keys.store(keys);
    s.key_modifiers.store(static_cast<uint16_t>(SDL_GetModState()));

    for (auto& latch : s.key_latches) {
        uint8_t value = latch.load();
        // A key press may restart the latch between the load and the decrement. The exchange then
        // fails, reloads value and tries again, so the old count does not overwrite the new press.
        // A latch at 0 is left alone and cannot wrap to 255.
        while (value != 0 && !latch.compare_exchange_weak(value, static_cast<uint8_t>(value - 1))) {
        }
    }

    {
        std::lock_guard lock(s.controllers_mutex);
        s.open_controllers.clear();
        for (const auto& [instance, entry] : s.registry) {
            if (entry.controller != nullptr) {
                s.open_controllers.push_back(entry.controller);
            }
        }
    }

    // Copying and clearing under one lock gives each movement to exactly one poll; motion that
    // arrives later counts toward the next.
    std::lock_guard lock(s.motion_mutex);
    for (int i = 0; i < 2; i++) {
        s.gyro_snapshot[i] = s.pending_gyro[i];
        s.mouse_snapshot[i] = s.pending_mouse[i];
        s.pending_gyro[i] = 0.0f;
        s.pending_mouse[i] = 0.0f;
    }
}

// Sets only a flag, and only for controller 0; the motors follow at the next update_rumble.
void set_rumble(int controller, bool on) {
    if (controller == 0) {
        state().rumble_active.store(on);
    }
}

void update_rumble() {
    auto& s = state();
    float level = s.rumble_level.load();
    if (s.rumble_active.load()) {
        level = std::min(level + rumble_ramp_up, 1.0f);
    } else {
        level = std::max(level * rumble_decay - rumble_fall, 0.0f);
    }
    s.rumble_level.store(level);
    const int scale = static_cast<int>(static_cast<long long>(get_rumble_strength()) * 65535 / 100);
    // Smooth step of the level; a strength outside 0..100 is held to the motor's range.
    const float intensity =
        std::clamp(level * level * (3.0f - 2.0f * level) * static_cast<float>(scale), 0.0f, 65535.0f);
    // The clamp must come before this cast, since converting a float outside the Uint16 range is
    // undefined. Level 0.5 at strength 100 gives 32767.5, cut to 32767.
    const auto strength = static_cast<Uint16>(intensity);
    std::lock_guard lock(s.controllers_mutex);
    for (SDL_GameController* controller : s.open_controllers) {
        SDL_GameControllerRumble(controller, 0, strength, rumble_duration_ms);
    }
}

zaduzudavov::input::connected_device_info_t get_connected_device_info(int controller) {
    if (controller == 0) {
        return {1, 1};
    }
    return {0, 0};
}

// Reads the snapshot, not the running sum, so calls between two polls see the same motion.
// Sensitivity is a percentage: 50 halves the values.
void get_gyro_deltas(float* x, float* y) {
    auto& s = state();
    const float scale = get_gyro_sensitivity() / 100.0f;
    std::lock_guard lock(s.motion_mutex);
    *x = s.gyro_snapshot[0] * scale;
    *y = s.gyro_snapshot[1] * scale;
}

void get_mouse_deltas(float* x, float* y) {
    auto& s = state();
    const float scale = get_mouse_sensitivity() / 100.0f;
    std::lock_guard lock(s.motion_mutex);
    *x = s.mouse_snapshot[0] * scale;
    *y = s.mouse_snapshot[1] * scale;
}

void start_scanning_input(InputDevice device) {
    auto& s = state();
    // The old result is cleared before the scan is switched on; the other way round, an input
    // caught between the two stores would be wiped.
    s.scanned_input.store(0);
    s.scanning_device.store(static_cast<int>(device));
}

void stop_scanning_input() { state().scanning_device.store(detail::scanning_none); }

void set_scanned_input(InputField value) {
    auto& s = state();
    // The scan ends before the result is stored, so a caller that sees the result no longer finds
    // input disabled by this scan.
    s.scanning_device.store(detail::scanning_none);
    s.scanned_input.store(value.pack());
}

InputField get_scanned_input() {
    auto& s = state();
    const uint64_t value = s.scanned_input.load();
    s.scanned_input.store(0);
    return InputField::unpack(value);
}

bool all_input_disabled() { return scanning(); }

zaduzudavov::input::callbacks_t make_input_callbacks() {
    zaduzudavov::input::callbacks_t callbacks;
    callbacks.poll_input = poll_inputs;
    callbacks.get_input = get_n64_input;
    callbacks.set_rumble = set_rumble;
    callbacks.get_connected_device_info = get_connected_device_info;
    return callbacks;
}

void reset_input_state() {
    auto& s = state();
    {
        std::lock_guard lock(s.controllers_mutex);
        for (auto& [instance, entry] : s.registry) {
            if (entry.controller != nullptr) {
                SDL_GameControllerClose(entry.controller);
            }
        }
        s.registry.clear();
        s.open_controllers.clear();
    }
    {
        std::lock_guard lock(s.motion_mutex);
        for (int i = 0; i < 2; i++) {
            s.pending_gyro[i] = s.pending_mouse[i] = s.gyro_snapshot[i] = s.mouse_snapshot[i] = 0.0f;
        }
    }
    s.keys.store(nullptr);
    s.key_count.store(0);
    s.key_modifiers.store(0);
    for (auto& latch : s.key_latches) {
        latch.store(0);
    }
    s.right_analog_suppressed.store(false);
    s.rumble_level.store(0.0f);
    s.rumble_active.store(false);
    s.scanning_device.store(detail::scanning_none);
    s.scanned_input.store(0);
    s.cursor_enabled.store(true);
    s.dropped_files.clear();
    s.exited = false;
    s.started = false;
    // Starting at true makes the first check with no UI shown count as the UI closing, which sets
    // the arrow cursor.
    s.was_ui_shown = true;
    // The cursor belongs to SDL's video subsystem; once that has shut down it is gone.
    if (s.system_arrow_cursor != nullptr && SDL_WasInit(SDL_INIT_VIDEO) != 0) {
        SDL_FreeCursor(s.system_arrow_cursor);
    }
    // Cleared even when it was not freed, so the next use creates a new cursor instead of touching
    // a dead one.
    s.system_arrow_cursor = nullptr;
}

// Keeps only the pointer: the array must stay alive, with key_count entries, until another
// snapshot, poll_inputs or reset_input_state replaces it.
void set_keyboard_snapshot(const uint8_t* keys, int key_count, uint16_t modifiers) {
    auto& s = state();
    s.key_count.store(key_count);
    s.keys.store(keys);
    s.key_modifiers.store(modifiers);
}

} // namespace zorv::input

namespace recompui {
// Only records the wish; SDL's cursor changes when set_mouse_mode_and_cursor next runs, and
// relative mode hides it regardless.
void set_cursor_visible(bool visible) { zorv::input::detail::state().cursor_enabled.store(visible); }
} // namespace recompui
