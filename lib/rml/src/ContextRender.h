#pragma once
// Drawing a context's shown documents through the installed render interface.

#include "rml/Context.h"

namespace Rml::detail {
// Carries out queued texture releases, then draws every shown document of the
// context in order (later documents on top). False without a render interface.
bool RenderContext(Context& context);
} // namespace Rml::detail
