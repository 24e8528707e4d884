/*
 * Keeps the specifications of the known event kinds and carries one event through an element tree.
 * Built-in kinds come from a fixed table, kinds added at run time from a growing list, and both
 * share one id space in which run-time ids follow straight after the built-in ones. Dispatch
 * records the path from the target to the root and calls the listeners phase by phase until a stop
 * flag on the Event ends the walk. Default actions come last, over the same path. The tables are
 * function-local statics, built on first use.
 */
#include "rml/Event.h"

#include "EventDispatcher.h"

#include "rml/Element.h"

#include <array>

namespace Rml {

namespace {

using DAP = DefaultActionPhase;

// One row per EventId, in id order.
struct EventRow {
    EventId id;
    const char* type;
    bool interruptible;
    bool bubbles;
    // In Dispatch, None runs no default action, Target runs the target's own, and TargetAndBubble
    // goes on to those of its ancestors.
    DefaultActionPhase default_action_phase;
};

constexpr std::array<EventRow, static_cast<size_t>(EventId::NumDefinedIds)> kRows = {{
    {EventId::Invalid, "invalid", false, false, DAP::None},
    {EventId::Mousedown, "mousedown", true, true, DAP::TargetAndBubble},
    {EventId::Mousescroll, "mousescroll", true, true, DAP::None},
    {EventId::Mouseover, "mouseover", true, true, DAP::Target},
    {EventId::Mouseout, "mouseout", true, true, DAP::Target},
    {EventId::Focus, "focus", false, false, DAP::Target},
    {EventId::Blur, "blur", false, false, DAP::Target},
    {EventId::Keydown, "keydown", true, true, DAP::TargetAndBubble},
    {EventId::Keyup, "keyup", true, true, DAP::Target},
    {EventId::Textinput, "textinput", true, true, DAP::Target},
    {EventId::Mouseup, "mouseup", true, true, DAP::Target},
    {EventId::Click, "click", true, true, DAP::TargetAndBubble},
    {EventId::Dblclick, "dblclick", true, true, DAP::TargetAndBubble},
    {EventId::Load, "load", false, false, DAP::None},
    {EventId::Unload, "unload", false, false, DAP::None},
    {EventId::Show, "show", false, false, DAP::None},
    {EventId::Hide, "hide", false, false, DAP::None},
    {EventId::Mousemove, "mousemove", true, true, DAP::None},
    {EventId::Dragmove, "dragmove", true, true, DAP::None},
    {EventId::Drag, "drag", false, true, DAP::Target},
    {EventId::Dragstart, "dragstart", false, true, DAP::Target},
    {EventId::Dragover, "dragover", true, true, DAP::None},
    {EventId::Dragdrop, "dragdrop", true, true, DAP::None},
    {EventId::Dragout, "dragout", true, true, DAP::None},
    {EventId::Dragend, "dragend", false, true, DAP::None},
    {EventId::Handledrag, "handledrag", false, true, DAP::None},
    {EventId::Resize, "resize", false, false, DAP::None},
    {EventId::Scroll, "scroll", false, true, DAP::None},
    {EventId::Animationend, "animationend", false, true, DAP::None},
    {EventId::Transitionend, "transitionend", false, true, DAP::None},
    {EventId::Change, "change", false, true, DAP::None},
    {EventId::Submit, "submit", true, true, DAP::None},
    {EventId::Tabchange, "tabchange", false, true, DAP::None},
}};

// Get uses the id as an index, so a row out of place would hand out another event's flags. Rows
// missing at the end fail too: they are value-initialised to id 0, which matches index 0 alone.
constexpr bool RowsInIdOrder() {
    for (size_t i = 0; i < kRows.size(); ++i)
        if (static_cast<size_t>(kRows[i].id) != i)
            return false;
    return true;
}
static_assert(RowsInIdOrder(), "event table rows must follow EventId order");

// Converts the rows on the first call. The vector does not change afterwards, so references into
// it stay good until the statics are destroyed at exit.
const std::vector<EventSpecification>& Builtin() {
    static const std::vector<EventSpecification> specs = [] {
        std::vector<EventSpecification> out;
        for (const EventRow& row : kRows)
            out.push_back({row.id, row.type, row.interruptible, row.bubbles, row.default_action_phase});
        return out;
    }();
    return specs;
}

// Kinds registered at run time. Entry k has the id Builtin().size() + k, so entries may only be
// appended; removing or reordering them would give existing ids another meaning.
struct CustomEvents {
    // Get returns references into this vector, and an insertion may move its entries. Such a
    // reference should not be kept across a call to GetIdOrInsert.
    std::vector<EventSpecification> specs;
    std::unordered_map<String, EventId> ids;
};

CustomEvents& Custom() {
    static CustomEvents custom;
    return custom;
}

} // namespace

Event::Event(ObserverPtr<Element> target, EventId id, String type, Dictionary parameters, bool interruptible)
    : target_(std::move(target)), id_(id), type_(std::move(type)), parameters_(std::move(parameters)),
      interruptible_(interruptible) {}

// Has no effect on an event created as not interruptible. Dispatch tests this flag between path
// elements, so the other listeners of the current element still run.
void Event::StopPropagation() {
    if (interruptible_)
        stopped_ = true;
}

// Sets both flags because Dispatch asks two questions: one ends the listener loop of the current
// element, the other ends the walk along the path.
void Event::StopImmediatePropagation() {
    if (interruptible_) {
        stopped_ = true;
        stopped_immediate_ = true;
    }
}

namespace EventSpecificationInterface {

// With N built-in kinds, id N + 2 reads entry 2 of the custom list. An id beyond both lists yields
// row 0, the Invalid row, so the caller gets a usable reference for any value.
const EventSpecification& Get(EventId id) {
    const auto index = static_cast<size_t>(id);
    if (index < Builtin().size())
        return Builtin()[index];
    const auto custom = index - Builtin().size();
    if (custom < Custom().specs.size())
        return Custom().specs[custom];
    return Builtin()[0];
}

// The Invalid row is passed over, so the text "invalid" counts as an unknown name and can be
// registered like any other.
EventId GetId(const String& type) {
    for (const EventSpecification& spec : Builtin())
        if (spec.type == type && spec.id != EventId::Invalid)
            return spec.id;
    auto it = Custom().ids.find(type);
    return it == Custom().ids.end() ? EventId::Invalid : it->second;
}

// Asking again for a name returns the id it already has, so callers need not remember whether they
// registered it.
EventId GetIdOrInsert(const String& type) {
    if (const EventId id = GetId(type); id != EventId::Invalid)
        return id;
    CustomEvents& c = Custom();
    // An empty name is refused, and so is a new one once the next id would reach MaxNumIds.
    if (type.empty() || Builtin().size() + c.specs.size() >= static_cast<size_t>(EventId::MaxNumIds))
        return EventId::Invalid;
    // Computed before the push, while the list size still equals the position the new entry will
    // take.
    const auto id = static_cast<EventId>(Builtin().size() + c.specs.size());
    c.specs.push_back({id, type, true, true, DefaultActionPhase::None});
    c.ids[type] = id;
    return id;
}

} // namespace EventSpecificationInterface

// Needs a non-null target, since path[0] is read without a test. The result is false once
// propagation has been stopped, be it by a listener or by a default action.
bool EventDispatcher::Dispatch(Element* target, EventId id, const String& type, const Dictionary& parameters,
                               bool interruptible, bool bubbles, DefaultActionPhase default_phase) {
    // The path is taken once, as weak pointers, so listeners may destroy any of it.
    std::vector<ObserverPtr<Element>> path;
    // Index 0 is the target and the last index the root, so capture walks the vector backwards and
    // bubbling walks it forwards.
    for (Element* e = target; e; e = e->parent_)
        path.push_back(e->GetObserverPtr());

    Event event(path[0], id, type, parameters, interruptible);
    auto run = [&](const ObserverPtr<Element>& where, EventPhase phase) {
        Element* element = where.get();
        if (!element)
            return;
        event.SetPhase(phase);
        event.SetCurrentElement(element);
        // Copy: listeners may add or remove listeners while we run.
        const std::vector<Element::ListenerEntry> listeners = element->listeners_;
        for (const Element::ListenerEntry& entry : listeners) {
            if (entry.id != id)
                continue;
            // Neither this test nor the next applies in the target phase, so capture and
            // non-capture listeners both run on the target, in list order.
            if (phase == EventPhase::Capture && !entry.in_capture_phase)
                continue;
            if (phase == EventPhase::Bubble && entry.in_capture_phase)
                continue;
            EventListener* listener = entry.alive.get();
            Element* current = where.get();
            if (!listener || !current)
                return;
            // Skip a listener that was removed by an earlier one.
            bool still_attached = false;
            // The live list is searched because the loop runs over a copy, which still holds
            // entries removed in the meantime.
            for (const Element::ListenerEntry& now : current->listeners_)
                if (now.listener == entry.listener && now.id == entry.id &&
                    now.in_capture_phase == entry.in_capture_phase)
                    still_attached = true;
            if (!still_attached)
                continue;
            listener->ProcessEvent(event);
            if (!event.IsImmediatePropagating())
                return;
        }
    };

    // Goes from the root down to the target's parent. The comparison uses the value before the
    // decrement: with three elements i takes 2, then 1, and index 0 is left for the target phase.
    for (size_t i = path.size(); i-- > 1;) {
        run(path[i], EventPhase::Capture);
        if (!event.IsPropagating())
            break;
    }
    if (event.IsPropagating())
        run(path[0], EventPhase::Target);
    if (bubbles) {
        for (size_t i = 1; i < path.size() && event.IsPropagating(); ++i)
            run(path[i], EventPhase::Bubble);
    }

    if (default_phase != DefaultActionPhase::None) {
        event.SetPhase(EventPhase::Target);
        if (Element* t = path[0].get()) {
            event.SetCurrentElement(t);
            t->ProcessDefaultAction(event);
        }
        if (default_phase == DefaultActionPhase::TargetAndBubble) {
            event.SetPhase(EventPhase::Bubble);
            for (size_t i = 1; i < path.size(); ++i) {
                if (Element* e = path[i].get()) {
                    event.SetCurrentElement(e);
                    e->ProcessDefaultAction(event);
                }
            }
        }
    }
    // A default action may take the event too (a text field keeps its arrow keys).
    return event.IsPropagating();
}

} // namespace Rml
