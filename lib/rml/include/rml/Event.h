#pragma once
// Events: the id table (names, bubbling), the event record handed to listeners, and
// the listener interfaces.
// Thread contract: engine thread only. Listeners may destroy elements (including the
// one they listen on) while an event is dispatched; dispatch skips what died.

#include "rml/ID.h"
#include "rml/ObserverPtr.h"
#include "rml/Variant.h"

namespace Rml {

enum class EventPhase { None = 0, Capture = 1, Target = 2, Bubble = 4 };
// Which elements run their default action for an event.
enum class DefaultActionPhase { None = 0, Target = 2, TargetAndBubble = 6 };

class Event {
public:
    // The target is held weakly: a listener may destroy it, after which
    // GetTargetElement returns null.
    Event(ObserverPtr<Element> target, EventId id, String type, Dictionary parameters, bool interruptible);
    virtual ~Event() = default;

    EventId GetId() const { return id_; }
    const String& GetType() const { return type_; }
    EventPhase GetPhase() const { return phase_; }
    Element* GetTargetElement() const { return target_.get(); }
    Element* GetCurrentElement() const { return current_; }
    bool IsInterruptible() const { return interruptible_; }
    bool IsPropagating() const { return !stopped_; }
    // Stops the event after the current element's listeners (interruptible events only).
    void StopPropagation();
    // Stops the event at once, skipping the rest of the current element's listeners.
    void StopImmediatePropagation();
    bool IsImmediatePropagating() const { return !stopped_immediate_; }

    const Dictionary& GetParameters() const { return parameters_; }
    template <typename T> T GetParameter(const String& name, const T& default_value) const {
        auto it = parameters_.find(name);
        if (it == parameters_.end())
            return default_value;
        return it->second.Get<T>(default_value);
    }
    bool operator==(EventId id) const { return id_ == id; }

    // Used by the dispatcher.
    void SetPhase(EventPhase phase) { phase_ = phase; }
    void SetCurrentElement(Element* element) { current_ = element; }

private:
    ObserverPtr<Element> target_;
    Element* current_ = nullptr;
    EventId id_;
    String type_;
    Dictionary parameters_;
    EventPhase phase_ = EventPhase::None;
    bool interruptible_;
    bool stopped_ = false;
    bool stopped_immediate_ = false;
};

// Receives events. The engine does not own listeners: OnAttach is called when one is
// added to an element, OnDetach when it is removed or the element dies.
class EventListener : public EnableObserverPtr<EventListener> {
public:
    virtual ~EventListener() = default;
    virtual void ProcessEvent(Event& event) = 0;
    virtual void OnAttach(Element* /*element*/) {}
    virtual void OnDetach(Element* /*element*/) {}
};

// Makes the listener for an "on<event>" attribute from the attribute's value. It may
// return null (nothing is attached) and it keeps ownership of what it returns.
class EventListenerInstancer {
public:
    virtual ~EventListenerInstancer() = default;
    virtual EventListener* InstanceEventListener(const String& value, Element* element) = 0;
};

struct EventSpecification {
    EventId id;
    String type;
    bool interruptible;
    bool bubbles;
    DefaultActionPhase default_action_phase;
};

namespace EventSpecificationInterface {
// The description of an event id (the Invalid entry for unknown ids).
const EventSpecification& Get(EventId id);
// The id of an event name; a name the engine does not know gets a new id (bubbling,
// interruptible) that stays the same for the rest of the process.
EventId GetIdOrInsert(const String& type);
// The id of a known name, or Invalid.
EventId GetId(const String& type);
} // namespace EventSpecificationInterface

} // namespace Rml
