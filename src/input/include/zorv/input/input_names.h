// Display texts of bindings: one prompt-font glyph (UTF-8) for common keys, buttons
// and stick directions, a plain fallback text for the rest. Pure functions; any
// thread.
#pragma once

#include <string>

#include <SDL.h>

namespace zorv::input {

// The glyph of a scancode, or the scancode in decimal.
std::string keyboard_input_to_string(SDL_Scancode scancode);
// The glyph of a button, or "Button " and the number.
std::string controller_button_to_string(SDL_GameControllerButton button);
// The glyph of an axis direction (binding id, magnitude 1..6), or "Axis " with the
// SDL axis number (magnitude - 1) and "+" or "-".
std::string controller_axis_to_string(int axis_id);

} // namespace zorv::input
