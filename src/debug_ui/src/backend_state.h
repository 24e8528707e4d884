// What the window's front asks of its machinery beyond the public backend calls.
#pragma once

namespace zorv::debug_ui::backend {

// The window's context exists and its init has finished.
bool context_ready();
// ImGui's keyboard flag as the last finished frame left it (false once closed).
bool frame_wants_keyboard();

} // namespace zorv::debug_ui::backend
