/*
 * Keeps each input setting in its own atomic, so reads need no lock. Setters go through store(),
 * which writes the value, then passes the option's name to the registered notifier.
 */
#include "zorv/input/options.h"

#include <atomic>

namespace zorv::input {

namespace {
constexpr int default_rumble_strength = 25;
constexpr int default_gyro_sensitivity = 50;
constexpr int default_mouse_sensitivity = 0;
constexpr int default_joystick_deadzone = 5;
constexpr int default_joystick_range = 66;

std::atomic<int> rumble_strength{default_rumble_strength};
std::atomic<int> gyro_sensitivity{default_gyro_sensitivity};
std::atomic<int> mouse_sensitivity{default_mouse_sensitivity};
std::atomic<int> joystick_deadzone{default_joystick_deadzone};
std::atomic<int> joystick_range{default_joystick_range};
std::atomic<OptionChanged> option_changed{nullptr};

// Writing first lets the notifier read the new value through the getter. Values are not
// range-checked, and setting an unchanged value still notifies.
void store(std::atomic<int>& field, int value, const char* name) {
    field.store(value);
    // One load serves both test and call, so a concurrent change to null cannot slip between them.
    if (const OptionChanged notify = option_changed.load())
        notify(name);
}
} // namespace

// Replaces the previous notifier; null, the initial state, turns notification off.
void set_option_changed_notifier(OptionChanged notifier) { option_changed.store(notifier); }

int get_rumble_strength() { return rumble_strength.load(); }
void set_rumble_strength(int value) { store(rumble_strength, value, "rumble_strength"); }
int get_gyro_sensitivity() { return gyro_sensitivity.load(); }
void set_gyro_sensitivity(int value) { store(gyro_sensitivity, value, "gyro_sensitivity"); }
int get_mouse_sensitivity() { return mouse_sensitivity.load(); }
void set_mouse_sensitivity(int value) { store(mouse_sensitivity, value, "mouse_sensitivity"); }
int get_joystick_deadzone() { return joystick_deadzone.load(); }
void set_joystick_deadzone(int value) { store(joystick_deadzone, value, "joystick_deadzone"); }
int get_joystick_range() { return joystick_range.load(); }
void set_joystick_range(int value) { store(joystick_range, value, "joystick_range"); }

} // namespace zorv::input
