#pragma once
// The debugger: an overlay document in one context that shows the hovered element
// (tag, id, classes, box and its inline properties) and the engine's latest log
// lines. Its document takes no focus and no tab order.
// Thread contract: engine thread only.
#include "rml/Types.h"

namespace Rml::Debugger {

// Attaches the overlay to a context (hidden). False when already attached to a live
// context or when the context is null.
bool Initialise(Context* context);
// Removes the overlay; harmless when not initialised or when the context is gone.
void Shutdown();
void SetVisible(bool visibility);
bool IsVisible();

} // namespace Rml::Debugger
