// SDL with its game-controller subsystem, the input layer reset to its start, and
// virtual game controllers the test drives.
#pragma once

#include <SDL.h>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "zaduzudavov/game_status.h"
#include "zorv/input/input.h"

namespace input_test {

// The input options at their shipped defaults.
inline void set_default_options() {
    zorv::input::set_rumble_strength(25);
    zorv::input::set_gyro_sensitivity(50);
    zorv::input::set_mouse_sensitivity(0);
    zorv::input::set_joystick_deadzone(5);
    zorv::input::set_joystick_range(66);
}

// A virtual pad shaped like a game controller: SDL button i is controller button i,
// SDL axis i is controller axis i.
class VirtualPad {
public:
    VirtualPad() {
        SDL_VirtualJoystickDesc desc{};
        desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
        desc.naxes = SDL_CONTROLLER_AXIS_MAX;
        desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
        desc.button_mask = (1u << SDL_CONTROLLER_BUTTON_MAX) - 1;
        desc.axis_mask = (1u << SDL_CONTROLLER_AXIS_MAX) - 1;
        desc.name = "Test Pad";
        desc.userdata = this;
        desc.Rumble = [](void* self, Uint16 low, Uint16 high) {
            auto* pad = static_cast<VirtualPad*>(self);
            pad->rumble_low = low;
            pad->rumble_high = high;
            pad->rumble_calls++;
            return 0;
        };
        device_index = SDL_JoystickAttachVirtualEx(&desc);
        EXPECT_GE(device_index, 0) << SDL_GetError();
        joystick = SDL_JoystickOpen(device_index);
        EXPECT_NE(joystick, nullptr) << SDL_GetError();
        instance = SDL_JoystickInstanceID(joystick);
        // Triggers rest at the bottom of the raw axis.
        set_axis(SDL_CONTROLLER_AXIS_TRIGGERLEFT, SDL_JOYSTICK_AXIS_MIN);
        set_axis(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, SDL_JOYSTICK_AXIS_MIN);
    }
    ~VirtualPad() { unplug(); }
    VirtualPad(const VirtualPad&) = delete;
    VirtualPad& operator=(const VirtualPad&) = delete;

    // Values reach SDL's controller state at the next joystick update.
    void set_button(SDL_GameControllerButton button, bool down) {
        SDL_JoystickSetVirtualButton(joystick, button, down ? SDL_PRESSED : SDL_RELEASED);
        SDL_JoystickUpdate();
    }
    void set_axis(SDL_GameControllerAxis axis, Sint16 value) {
        SDL_JoystickSetVirtualAxis(joystick, axis, value);
        SDL_JoystickUpdate();
    }
    void unplug() {
        if (joystick != nullptr) {
            SDL_JoystickClose(joystick);
            joystick = nullptr;
            for (int i = 0; i < SDL_NumJoysticks(); i++) {
                if (SDL_JoystickGetDeviceInstanceID(i) == instance) {
                    SDL_JoystickDetachVirtual(i);
                    break;
                }
            }
        }
    }

    int device_index = -1;
    SDL_Joystick* joystick = nullptr;
    SDL_JoystickID instance = -1;
    Uint16 rumble_low = 0;
    Uint16 rumble_high = 0;
    int rumble_calls = 0;
};

class InputTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(SDL_Init(SDL_INIT_GAMECONTROLLER | SDL_INIT_EVENTS), 0) << SDL_GetError();
        reset_all();
    }
    void TearDown() override {
        pads.clear();
        reset_all();
        SDL_Quit();
    }

    static void reset_all() {
        zorv::input::reset_input_state();
        set_default_options();
        zorv::input::set_host_services({});
        zorv::config::reset_input_bindings();
        zaduzudavov::reset_game_status();
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    }

    // A new pad, opened by the input layer through its device-added event.
    VirtualPad& plug_pad() {
        pads.push_back(std::make_unique<VirtualPad>());
        zorv::input::handle_events();
        return *pads.back();
    }

    static void push(SDL_Event event) { ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError(); }

    static SDL_Event key_down(SDL_Scancode scancode, Uint16 modifiers = 0, bool repeat = false) {
        SDL_Event event{};
        event.type = SDL_KEYDOWN;
        event.key.state = SDL_PRESSED;
        event.key.repeat = repeat ? 1 : 0;
        event.key.keysym.scancode = scancode;
        event.key.keysym.mod = modifiers;
        return event;
    }
    static SDL_Event key_up(SDL_Scancode scancode) {
        SDL_Event event = key_down(scancode);
        event.type = SDL_KEYUP;
        event.key.state = SDL_RELEASED;
        return event;
    }

    // The console state of port 0 after a poll.
    static uint16_t poll_buttons(float* x = nullptr, float* y = nullptr) {
        zorv::input::poll_inputs();
        return read_buttons(x, y);
    }
    // The console state of port 0 without a poll.
    static uint16_t read_buttons(float* x = nullptr, float* y = nullptr) {
        uint16_t buttons = 0xFFFF;
        float sx = 99.0f, sy = 99.0f;
        EXPECT_TRUE(zorv::input::get_n64_input(0, &buttons, &sx, &sy));
        if (x != nullptr) {
            *x = sx;
        }
        if (y != nullptr) {
            *y = sy;
        }
        return buttons;
    }

    std::vector<std::unique_ptr<VirtualPad>> pads;
};

} // namespace input_test
