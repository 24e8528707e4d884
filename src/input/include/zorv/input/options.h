// The input options the settings code loads and the menu edits: percentages held in
// atomics, so any thread may read or write them. No setter checks its range; the
// users clamp where a value out of range would do harm.
#pragma once

namespace zorv::input {

// Called by every setter below after it stored, with the option's settings key
// ("rumble_strength", ...), so that a menu showing the option can refresh it. The
// application installs it; null (the default) calls nothing. The notifier runs on
// the setter's thread.
using OptionChanged = void (*)(const char* name);
void set_option_changed_notifier(OptionChanged notifier);

// Rumble strength, percent of full motor strength (default 25).
int get_rumble_strength();
void set_rumble_strength(int value);
// Gyro sensitivity, percent (default 50).
int get_gyro_sensitivity();
void set_gyro_sensitivity(int value);
// Mouse sensitivity, percent (default 0: the mouse is never captured).
int get_mouse_sensitivity();
void set_mouse_sensitivity(int value);
// Stick dead zone, percent of full deflection (default 5).
int get_joystick_deadzone();
void set_joystick_deadzone(int value);
// Stick range, percent of the console's full stick (default 66).
int get_joystick_range();
void set_joystick_range(int value);

} // namespace zorv::input
