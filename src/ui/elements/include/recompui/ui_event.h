// The events UI elements receive and hand to mods. EventType, DragPhase and the
// payload order are part of the mod interface: keep the numbering.
#pragma once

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

// Hands an event of a resource to the queue of mod callbacks, which a console thread
// drains. Never blocks.
void queue_ui_callback(ResourceId resource, const Event& event, const UICallback& callback);

} // namespace recompui
