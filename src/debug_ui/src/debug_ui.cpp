#include "zorv/debug_ui/debug_ui.h"

namespace zorv::debug_ui {

bool is_open() { return false; }
bool want_capture_keyboard() { return false; }

} // namespace zorv::debug_ui
