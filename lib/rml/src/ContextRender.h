#pragma once
// Drawing a context's shown documents through the installed render interface.

#include "rml/Context.h"

namespace Rml::detail {
// Carries out queued texture releases, then draws every shown document of the
// context in order (later documents on top). False without a render interface.
// A frame is built again only when something that alters how the context looks
// changed (the engine's style, layout and paint counters, the context's size, the
// shown documents, the font engine); otherwise the last frame is submitted again.
bool RenderContext(Context& context);
// Drops what RenderContext keeps for a context (called as the context goes away).
void ForgetContext(const Context& context);
} // namespace Rml::detail
