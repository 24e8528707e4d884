/*
 * Keeps a copy of an "input" element's text in a member, so program and user can both change it.
 * set_text writes the copy into the "value" attribute; an edit arrives as a Text event, which
 * refreshes the copy and then runs the registered callbacks in order. Focus changes go to one
 * separate callback.
 */
#include "recompui/ui_text_input.h"

namespace recompui {

TextInput::TextInput(Element* parent, bool plain_text)
    : Element(parent, Events(EventType::Focus, EventType::Text), "input", false) {
    if (!plain_text)
        set_attribute("type", "password");
    set_min_width(60.0f);
    set_border_color({242, 242, 242, 255});
    set_border_bottom_width(1.0f);
    set_padding_bottom(6.0f);
    set_focusable(true);
    set_nav_auto(NavDirection::Up);
    set_nav_auto(NavDirection::Down);
    set_tab_index_auto();
}

TextInput::~TextInput() = default;

void TextInput::set_text(std::string_view new_text) {
    text = new_text;
    set_attribute("value", text);
}

void TextInput::add_text_changed_callback(std::function<void(const std::string&)> callback) {
    text_changed_callbacks.push_back(std::move(callback));
}

// A later call replaces the earlier callback, and an empty function ends the reports.
void TextInput::set_focus_callback(std::function<void(bool)> callback) { focus_callback = std::move(callback); }

void TextInput::process_event(const Event& event) {
    switch (event.type) {
    case EventType::Text:
        // Stored before the callbacks run, so the member already matches the text they receive.
        text = std::get<EventText>(event.variant).text;
        for (const auto& callback : text_changed_callbacks)
            callback(text);
        break;
    case EventType::Focus:
        if (focus_callback)
            focus_callback(std::get<EventFocus>(event.variant).active);
        break;
    case EventType::None:
    case EventType::Click:
    case EventType::Hover:
    case EventType::Enable:
    case EventType::Drag:
    case EventType::Update:
    case EventType::Navigate:
    case EventType::MouseButton:
    case EventType::Count:
        break;
    }
}

} // namespace recompui
