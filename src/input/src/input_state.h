// The process-wide input state shared by the binding reads and the event side.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <unordered_map>
#include <vector>

#include <SDL.h>

#include "zorv/input/bindings.h"
#include "zorv/input/motion.h"

namespace zorv::input::detail {

constexpr size_t num_key_latches = 512;
// A key-down sets its latch to this; every poll counts it down by one, so a key
// tapped between two polls is still seen by the next one.
constexpr uint8_t key_latch_start = 2;
constexpr int scanning_none = static_cast<int>(InputDevice::COUNT);

struct ControllerState {
    SDL_GameController* controller = nullptr;
    std::array<float, 3> latest_accelerometer{}; // g
    GamepadMotion motion;
    uint32_t prev_gyro_timestamp = 0; // ms
};

struct InputState {
    // Keyboard snapshot: SDL's key array (null until the first poll), its length and
    // the modifier state, all taken by the poll.
    std::atomic<const uint8_t*> keys{nullptr};
    std::atomic<int> key_count{0};
    std::atomic<uint16_t> key_modifiers{0};
    std::array<std::atomic<uint8_t>, num_key_latches> key_latches{};

    // Guards the registry and the list of open controllers.
    std::mutex controllers_mutex;
    std::vector<SDL_GameController*> open_controllers;
    std::unordered_map<SDL_JoystickID, ControllerState> registry;

    std::atomic<bool> right_analog_suppressed{false};

    // Guards the four pairs below.
    std::mutex motion_mutex;
    float pending_gyro[2] = {0.0f, 0.0f};
    float pending_mouse[2] = {0.0f, 0.0f};
    float gyro_snapshot[2] = {0.0f, 0.0f};
    float mouse_snapshot[2] = {0.0f, 0.0f};

    // Level written by the video-interrupt thread, flag by the game's thread.
    std::atomic<float> rumble_level{0.0f};
    std::atomic<bool> rumble_active{false};

    std::atomic<int> scanning_device{scanning_none};
    std::atomic<uint64_t> scanned_input{0};
    std::atomic<bool> cursor_enabled{true};

    // Main thread only.
    std::vector<std::filesystem::path> dropped_files;
    bool exited = false;
    bool started = false;
    bool was_ui_shown = true;
    SDL_Cursor* system_arrow_cursor = nullptr;
};

InputState& state();

// Whether the UI or the debug window has the input (the host services' answers).
bool ui_capturing_input();
bool ui_any_context_shown();
bool debug_wants_keyboard();
bool debug_window_open();
void ui_queue_event(const SDL_Event& event);
void ui_toggle_fullscreen();
void ui_drop_files(const std::vector<std::filesystem::path>& files);
void ui_process_game_started();
int menu_scanned_input_index();
void menu_cancel_scanning_input();

} // namespace zorv::input::detail
