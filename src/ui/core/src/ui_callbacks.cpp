#include "recompui/ui_event.h"

namespace recompui {

// Mods cannot register callbacks yet, so there is nothing to hand events to.
void queue_ui_callback(ResourceId, const Event&, const UICallback&) {}

} // namespace recompui
