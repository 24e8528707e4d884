// The stick, rumble, gyro and mouse options. They belong with the input layer; kept
// in their own file so that they live in exactly one place once that layer holds them.
#include <atomic>

#include "zorv/config/settings.h"

namespace zorv::input {

namespace {

std::atomic<int> rumble_strength{25};
std::atomic<int> gyro_sensitivity{50};
std::atomic<int> mouse_sensitivity{0};
std::atomic<int> joystick_deadzone{5};
std::atomic<int> joystick_range{66};

} // namespace

int get_rumble_strength() { return rumble_strength.load(); }
void set_rumble_strength(int strength) { rumble_strength.store(strength); }
int get_gyro_sensitivity() { return gyro_sensitivity.load(); }
void set_gyro_sensitivity(int sensitivity) { gyro_sensitivity.store(sensitivity); }
int get_mouse_sensitivity() { return mouse_sensitivity.load(); }
void set_mouse_sensitivity(int sensitivity) { mouse_sensitivity.store(sensitivity); }
int get_joystick_deadzone() { return joystick_deadzone.load(); }
void set_joystick_deadzone(int deadzone) { joystick_deadzone.store(deadzone); }
int get_joystick_range() { return joystick_range.load(); }
void set_joystick_range(int range) { joystick_range.store(range); }

} // namespace zorv::input
