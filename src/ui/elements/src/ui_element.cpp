/*
 * Ties UI objects to engine nodes: creates the node, mirrors properties onto it, turns engine
 * events into Event values and keeps children, states and styles. An engine event enters at
 * ProcessEvent, which opens the context owning the target while it is handled, and goes through
 * deliver to the queued callbacks and then to the virtual process_event. Names switched by
 * set_style_enabled lead to apply_styles, which rewrites the node from the element's own
 * properties and the active styles. Building elements, destroying children and setting text work
 * on the open context.
 */
#include "recompui/ui_element.h"

#include <cmath>
#include <cstdio>
#include <limits>

#include <rml/ElementDocument.h>

namespace recompui {

namespace {

// Which engine events each kind of interest listens to, in registration order.
struct ListenedEvents {
    EventType type;
    std::initializer_list<const char*> names;
};
// Enable has no row: no engine event stands behind it, and propagate_disabled delivers it
// directly.
const ListenedEvents listened_events[] = {
    {EventType::Click, {"click"}},
    {EventType::MouseButton, {"mousedown", "mouseup"}},
    {EventType::Focus, {"focus", "blur"}},
    {EventType::Hover, {"mouseover", "mouseout"}},
    {EventType::Drag, {"drag", "dragstart", "dragend"}},
    {EventType::Text, {"change"}},
    {EventType::Navigate, {"keydown"}},
};

// The engine's arrow keys.
constexpr int key_left = 90;
constexpr int key_up = 91;
constexpr int key_right = 92;
constexpr int key_down = 93;

// With border-box a width covers padding and border too: a Button 200 dp wide, with 23 dp padding
// and a 1.1 dp border, leaves 200 - 46 - 2.2 = 151.8 dp for its text.
constexpr uint32_t display_box_sizing_border_box = 1;

// Switches the thread's open context to the one owning an event's target for the
// lifetime of the object, and restores the caller's open context on every path.
class EventContextScope {
public:
    // The caller's context is closed before the owner is opened. If the target has no document, no
    // context is open while the event is handled.
    explicit EventContextScope(Rml::Element* target) : previous_(try_close_current_context()) {
        Rml::ElementDocument* document = target ? target->GetOwnerDocument() : nullptr;
        if (document) {
            owner_ = get_context_from_document(document);
            if (!owner_.is_null())
                opened_ = owner_.open_if_not_already();
        }
    }
    // Undoes the constructor in reverse: the owner is closed before the caller's context is opened
    // again, and only if this scope was the one to open it.
    ~EventContextScope() {
        if (opened_)
            owner_.close();
        if (!previous_.is_null())
            previous_.open();
    }
    EventContextScope(const EventContextScope&) = delete;
    EventContextScope& operator=(const EventContextScope&) = delete;

private:
    ContextId previous_;
    ContextId owner_ = ContextId::null();
    bool opened_ = false;
};

} // namespace

// 3 stands for any other button: -1 and 5 both give 3, which ProcessEvent drops.
int convert_rml_mouse_button(int button) { return button >= 0 && button <= 2 ? button : 3; }

// One pass over the input, so the ampersand of an entity just written is not escaped again: R&D
// gives R&amp;D.
std::string escape_rml(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
        case '\n':
            out += "<br/>";
            break;
        case '"':
            out += "&quot;";
            break;
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        default:
            out += c;
            break;
        }
    }
    return out;
}

Element::Element(Element* parent, uint32_t events_enabled, std::string tag, bool can_set_text)
    : can_set_text(can_set_text) {
    Rml::ElementDocument* document = detail::open_context_document();
    // base_owning holds the node until AppendChild takes it, while base goes on pointing to it. An
    // empty base_owning tells the destructor that the node has to be taken out of the tree.
    base_owning = document->CreateElement(tag);
    base = base_owning.get();
    if (parent) {
        if (parent->can_set_text) {
            std::fprintf(stderr, "A <%s> made under a text element is kept apart from it\n", tag.c_str());
        } else {
            parent->base->AppendChild(std::move(base_owning));
            parent->add_child(this);
        }
    }
    set_display(Display::Block);
    set_property(Rml::PropertyId::BoxSizing,
                 Rml::Property(static_cast<int>(display_box_sizing_border_box), Rml::Unit::KEYWORD));
    register_event_listeners(events_enabled);
}

// Wraps a node that is owned elsewhere: no listeners, no default look, and the destructor leaves
// the node alone.
Element::Element(Rml::Element* node) : base(node), shim(true) {}

Element::~Element() {
    if (shim)
        return;
    // Children go before this node, because their destructors still use their own nodes, which
    // would be freed along with this one if the order were reversed.
    if (!children.empty()) {
        const ContextId context = current_context_or_none();
        const std::vector<Element*> doomed = std::move(children);
        children.clear();
        for (Element* child : doomed)
            context.destroy_resource(child->resource_id);
    }
    if (!base_owning && base) {
        if (Rml::Element* parent_node = base->GetParentNode())
            parent_node->RemoveChild(base); // the returned owner frees the node now
    }
}

// Kept in both places because apply_styles later rewrites the node from the recorded map. A value
// put on the node alone would not come back when a state style that changed it ends.
void Element::set_property(Rml::PropertyId property_id, const Rml::Property& property) {
    base->SetProperty(property_id, property);
    Style::set_property(property_id, property);
}

void Element::add_child(Element* child) {
    if (can_set_text)
        return;
    // A wrapping element never destroys children, so its children are the context's
    // loose elements only: each is destroyed once, with the context.
    if (shim)
        current_context_or_none().add_loose_element(child);
    else
        children.push_back(child);
}

bool Element::remove_child(ResourceId child) {
    for (auto it = children.begin(); it != children.end(); ++it) {
        if ((*it)->resource_id == child) {
            children.erase(it);
            current_context_or_none().destroy_resource(child);
            return true;
        }
    }
    return false;
}

void Element::clear_children() {
    const ContextId context = current_context_or_none();
    const std::vector<Element*> doomed = std::move(children);
    children.clear();
    for (Element* child : doomed)
        context.destroy_resource(child->resource_id);
}

void Element::register_event_listeners(uint32_t events) {
    events_enabled = events;
    for (const ListenedEvents& kind : listened_events) {
        if (events & Events(kind.type)) {
            // false registers for the bubbling phase, so events from descendants arrive here too.
            for (const char* name : kind.names)
                base->AddEventListener(name, this, false);
        }
    }
}

// Clicks, mouse buttons, arrow keys and drag moves count even when they bubble up from a
// descendant. Hover, focus, drag start and end, and text changes count only when this node is the
// target, so the pointer leaving a child does not end the parent's hover.
void Element::ProcessEvent(Rml::Event& event) {
    const EventContextScope scope(event.GetTargetElement());
    const std::string& type = event.GetType();
    const auto mouse_x = [&] { return event.GetParameter<float>("mouse_x", 0.0f); };
    const auto mouse_y = [&] { return event.GetParameter<float>("mouse_y", 0.0f); };

    if (type == "click") {
        deliver(Event::click_event(mouse_x(), mouse_y()));
    } else if (type == "mousedown" || type == "mouseup") {
        const int button = convert_rml_mouse_button(event.GetParameter<int>("button", 3));
        if (button != 3)
            deliver(Event::mousebutton_event(mouse_x(), mouse_y(), static_cast<uint32_t>(button), type == "mousedown"));
    } else if (type == "keydown") {
        switch (event.GetParameter<int>("key_identifier", 0)) {
        case key_left:
            deliver(Event::navigate_event(NavDirection::Left));
            break;
        case key_up:
            deliver(Event::navigate_event(NavDirection::Up));
            break;
        case key_right:
            deliver(Event::navigate_event(NavDirection::Right));
            break;
        case key_down:
            deliver(Event::navigate_event(NavDirection::Down));
            break;
        default:
            break;
        }
    } else if (type == "drag") {
        deliver(Event::drag_event(mouse_x(), mouse_y(), DragPhase::Move));
    } else if (event.GetPhase() == Rml::EventPhase::Target) {
        if (type == "mouseover" || type == "mouseout") {
            deliver(Event::hover_event(type == "mouseover"));
        } else if (type == "focus" || type == "blur") {
            deliver(Event::focus_event(type == "focus"));
        } else if (type == "dragstart") {
            deliver(Event::drag_event(mouse_x(), mouse_y(), DragPhase::Start));
        } else if (type == "dragend") {
            deliver(Event::drag_event(mouse_x(), mouse_y(), DragPhase::End));
        } else if (type == "change" && (events_enabled & Events(EventType::Text))) {
            // The text comes from the node's value attribute and not from the event; without the
            // attribute nothing is delivered.
            if (const Rml::Variant* value = base->GetAttribute("value"))
                deliver(Event::text_event(value->Get<Rml::String>()));
        }
    }
}

void Element::process_event(const Event&) {}

void Element::set_input_value(const ElementValue&) {}

// Registered callbacks are queued first, in the order they were registered and with this element's
// resource_id; process_event then runs at once.
void Element::deliver(const Event& event) {
    for (const UICallback& callback : callbacks)
        queue_ui_callback(resource_id, event, callback);
    process_event(event);
}

void Element::handle_event(const Event& event) { deliver(event); }

void Element::register_callback(ContextId context, uint32_t callback, uint32_t userdata) {
    callbacks.push_back(UICallback{context, callback, userdata});
}

void Element::queue_update() {
    const ContextId context = current_context_or_none();
    if (!context.is_null())
        context.queue_element_update(resource_id);
}

void Element::add_style(Style* style, std::string_view name) { add_style(style, {name}); }

// styles_counter holds how many of a style's names are still off, and the style applies at 0. One
// added under hover and disabled starts at 2 with both off, drops to 1 on hover and to 0 once
// disabled too. Only the pointer is kept, so the style must live as long as the element uses it.
void Element::add_style(Style* style, std::initializer_list<std::string_view> names) {
    const size_t index = styles.size();
    uint32_t counter = 0;
    for (std::string_view name : names) {
        std::string key(name);
        if (!style_active_set.contains(key))
            ++counter;
        style_name_index_map.emplace(std::move(key), index);
    }
    styles.push_back(style);
    styles_counter.push_back(counter);
}

void Element::set_style_enabled(std::string_view name, bool enable) {
    std::string key(name);
    if (enable) {
        // A name that is already on, or below already off, must not be counted again: the counters
        // are unsigned and would wrap below 0.
        if (!style_active_set.insert(key).second)
            return;
    } else if (style_active_set.erase(key) == 0) {
        return;
    }
    const auto [first, last] = style_name_index_map.equal_range(key);
    for (auto it = first; it != last; ++it) {
        if (enable)
            --styles_counter[it->second];
        else
            ++styles_counter[it->second];
    }
    apply_styles();
}

bool Element::is_style_enabled(std::string_view name) const { return style_active_set.contains(std::string(name)); }

void Element::apply_style(Style* style) {
    for (const auto& [property_id, property] : style->property_map) {
        const Rml::Property* local = base->GetLocalProperty(property_id);
        // Goes to the node directly and not through set_property, which would record the state's
        // value as the element's own look.
        if (!local || !(*local == property))
            base->SetProperty(property_id, property);
    }
}

// The element's own look comes first and the active styles follow in the order added, so the last
// one wins. Nothing is removed from the node: a property set by a state style needs a value in the
// own look, or it stays after the state ends.
void Element::apply_styles() {
    apply_style(this);
    for (size_t i = 0; i < styles.size(); ++i) {
        if (styles_counter[i] == 0)
            apply_style(styles[i]);
    }
}

void Element::set_enabled(bool enable) {
    enabled = enable;
    propagate_disabled(disabled_from_parent);
}

bool Element::is_enabled() const { return enabled && !disabled_from_parent; }

// disabled_attribute remembers the effective state last put on the node, and the walk stops where
// that does not change. When the parent of an already disabled child is disabled, the child only
// notes disabled_from_parent; enabling the child alone then leaves it disabled until the parent is
// enabled too.
void Element::propagate_disabled(bool from_parent) {
    disabled_from_parent = from_parent;
    const bool disabled = from_parent || !enabled;
    if (disabled == disabled_attribute)
        return;
    disabled_attribute = disabled;
    base->SetAttribute("disabled", disabled);
    if (events_enabled & Events(EventType::Enable))
        deliver(Event::enable_event(!disabled));
    for (Element* child : children)
        child->propagate_disabled(disabled);
}

void Element::enable_focus() {
    set_tab_index_auto();
    set_focusable(true);
    for (NavDirection direction : {NavDirection::Up, NavDirection::Down, NavDirection::Left, NavDirection::Right})
        set_nav_auto(direction);
}

void Element::set_text(std::string_view text) {
    if (!can_set_text)
        return;
    // Escaped, so the text shows as written and cannot form tags. It is queued on the open context
    // and not put on the node here.
    current_context_or_none().queue_set_text(this, escape_rml(text));
}

std::string Element::get_input_text() {
    const Rml::Variant* value = base->GetAttribute("value");
    return value ? value->Get<Rml::String>() : std::string();
}

void Element::set_input_text(std::string_view text) { base->SetAttribute("value", Rml::String(text)); }

void Element::set_src(std::string_view src) { base->SetAttribute("src", Rml::String(src)); }

void Element::set_attribute(const std::string& name, const std::string& value) { base->SetAttribute(name, value); }

void Element::set_id(const std::string& new_id) {
    id = new_id;
    base->SetId(new_id);
}

namespace {

// Toward zero, held to the u32 range (NaN gives 0), so no value is undefined.
template <typename F> uint32_t truncate_to_u32(F value) {
    // Written as a negation because every ordered comparison with NaN is false. 0.9 and 2.9 pass
    // on to the cast and give 0 and 2.
    if (!(value > 0))
        return 0;
    // As a float the limit 4294967295 rounds up to 4294967296, so this test also stops that value,
    // which the cast could not hold.
    if (value >= static_cast<F>(std::numeric_limits<uint32_t>::max()))
        return std::numeric_limits<uint32_t>::max();
    return static_cast<uint32_t>(value);
}

} // namespace

uint32_t element_value_u32(const ElementValue& value) {
    return std::visit(
        [](const auto& held) -> uint32_t {
            using T = std::decay_t<decltype(held)>;
            if constexpr (std::is_same_v<T, uint32_t>)
                return held;
            else if constexpr (std::is_same_v<T, std::monostate>)
                return 0;
            else
                return truncate_to_u32(held);
        },
        value);
}

double element_value_double(const ElementValue& value) {
    return std::visit(
        [](const auto& held) -> double {
            if constexpr (std::is_same_v<std::decay_t<decltype(held)>, std::monostate>)
                return 0.0;
            else
                return static_cast<double>(held);
        },
        value);
}

uint32_t Element::get_input_value_u32() { return element_value_u32(get_element_value()); }

float Element::get_input_value_float() {
    return std::visit(
        [](const auto& value) -> float {
            if constexpr (std::is_same_v<std::decay_t<decltype(value)>, std::monostate>)
                return 0.0f;
            else
                return static_cast<float>(value);
        },
        get_element_value());
}

double Element::get_input_value_double() { return element_value_double(get_element_value()); }

// These are pixels as laid out by the engine, not the dp that the setters take by default.
float Element::get_absolute_left() { return base->GetAbsoluteLeft(); }
float Element::get_absolute_top() { return base->GetAbsoluteTop(); }
float Element::get_client_left() { return base->GetClientLeft(); }
float Element::get_client_top() { return base->GetClientTop(); }
float Element::get_client_width() { return base->GetClientWidth(); }
float Element::get_client_height() { return base->GetClientHeight(); }
void Element::focus() { base->Focus(false); }
void Element::blur() { base->Blur(); }

} // namespace recompui
