#pragma once
// Runs an event through the capture, target and bubble phases, then the default
// actions. Works on weak pointers, so listeners may destroy elements and listeners.

#include "rml/Event.h"

namespace Rml {

class EventDispatcher {
public:
    static bool Dispatch(Element* target, EventId id, const String& type, const Dictionary& parameters,
                         bool interruptible, bool bubbles, DefaultActionPhase default_phase);
};

} // namespace Rml
