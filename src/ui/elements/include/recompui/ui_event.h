// The events UI elements receive and hand to mods. EventType, DragPhase and the
// payload order are part of the mod interface: keep the numbering.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>

#include "recompui/ui_style.h"

namespace recompui {

enum class EventType : uint32_t {
    None = 0,
    Click = 1,
    Focus = 2,
    Hover = 3,
    Enable = 4,
    Drag = 5,
    Text = 6,
    Update = 7,
    Navigate = 8,
    MouseButton = 9,
    Count,
};

// The bit of an event kind in an element's set of kinds of interest.
constexpr uint32_t Events(EventType type) { return 1u << static_cast<uint32_t>(type); }
template <typename... Types> constexpr uint32_t Events(EventType first, Types... rest) {
    return Events(first) | Events(rest...);
}

enum class DragPhase : uint32_t { None = 0, Start = 1, Move = 2, End = 3 };

struct EventClick {
    float x;
    float y;
};
struct EventFocus {
    bool active;
};
struct EventHover {
    bool active;
};
struct EventEnable {
    bool active;
};
struct EventDrag {
    float x;
    float y;
    DragPhase phase;
};
struct EventText {
    std::string text;
};
struct EventNavigate {
    NavDirection direction;
};
struct EventMouseButton {
    float x;
    float y;
    uint32_t button;
    bool pressed;
};

using EventVariant = std::variant<EventClick, EventFocus, EventHover, EventEnable, EventDrag, EventText, EventNavigate,
                                  EventMouseButton, std::monostate>;

struct Event {
    EventType type = EventType::None;
    EventVariant variant = std::monostate{};

    static Event click_event(float x, float y) { return {EventType::Click, EventClick{x, y}}; }
    static Event focus_event(bool active) { return {EventType::Focus, EventFocus{active}}; }
    static Event hover_event(bool active) { return {EventType::Hover, EventHover{active}}; }
    static Event enable_event(bool active) { return {EventType::Enable, EventEnable{active}}; }
    static Event drag_event(float x, float y, DragPhase phase) { return {EventType::Drag, EventDrag{x, y, phase}}; }
    static Event text_event(const std::string& text) { return {EventType::Text, EventText{text}}; }
    static Event update_event() { return {EventType::Update, std::monostate{}}; }
    static Event navigate_event(NavDirection direction) { return {EventType::Navigate, EventNavigate{direction}}; }
    static Event mousebutton_event(float x, float y, uint32_t button, bool pressed) {
        return {EventType::MouseButton, EventMouseButton{x, y, button, pressed}};
    }
};

// The queue of mod callbacks. The threads on which elements handle events (the UI
// thread) queue; one console thread drains. Neither side locks: each producing
// thread's entries come out in the order it queued them.
//
// At most `ui_callback_queue_limit` entries wait; beyond that new entries are dropped
// and counted, so a mod that never drains cannot exhaust memory. A queue that fills
// warns once; it warns again only if it fills again after a drain emptied it.
// An Update for an (element, callback) pair that still waits is not queued again.
constexpr size_t ui_callback_queue_limit = 4096;

struct QueuedCallback {
    ResourceId resource;
    Event event;
    UICallback callback;
};

// Hands an event of a resource to the queue. Never blocks.
void queue_ui_callback(ResourceId resource, const Event& event, const UICallback& callback);
// Takes the oldest waiting entry into `entry`; false when none waits. The draining
// console thread only.
bool take_queued_ui_callback(QueuedCallback& entry);
// How many entries were dropped because the queue was full or out of memory.
uint64_t dropped_ui_callbacks();

} // namespace recompui
