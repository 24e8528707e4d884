// The developer tools' debug window, as the rest of the program asks about it. This
// build has no debug window yet, so it is never open and never wants the keyboard.
// Any thread.
#pragma once

namespace zorv::debug_ui {

// True while the debug window exists and is open.
bool is_open();
// True while the debug window is open and its UI wants keyboard input.
bool want_capture_keyboard();

} // namespace zorv::debug_ui
