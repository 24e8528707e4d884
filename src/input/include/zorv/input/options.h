// The input options the settings code loads and the menu edits: percentages held in
// atomics, so any thread may read or write them. No setter checks its range; the
// users clamp where a value out of range would do harm.
#pragma once

namespace zorv::input {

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
