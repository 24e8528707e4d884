/*
 * Builds a row of text options and keeps one of them marked as selected once the row has options.
 * A press on an option returns to the row through a callback installed when the option was added;
 * the row then moves the "checked" style and tells its listeners. Selection from code takes the
 * same route but stays silent. Focus landing on the row itself is handed to the selected option in
 * an update that follows, and a focused option pulses by asking for one update after another.
 */
#include "recompui/ui_radio.h"

#include "recompui/ui_colors.h"

namespace recompui {

namespace {

constexpr uint32_t pulse_period_ms = 750;

} // namespace

RadioOption::RadioOption(Element* parent, std::string_view text, uint32_t index)
    : Element(parent,
              Events(EventType::Click, EventType::Focus, EventType::Hover, EventType::Enable, EventType::Update,
                     EventType::MouseButton),
              "label", true),
      index(index) {
    enable_focus();
    set_text(text);
    set_cursor(Cursor::Pointer);
    set_font_size(20.0f);
    set_letter_spacing(2.8f);
    set_line_height(20.0f);
    set_font_weight(400);
    set_font_style(FontStyle::Normal);
    // Alpha 0 hides the underline while its width of 1 stays reserved. The checked and focus
    // styles change only the colour, so the text does not shift when they switch on.
    set_border_color({242, 242, 242, 0});
    set_border_bottom_width(1.0f);
    set_color({255, 255, 255, 153});
    set_padding_bottom(8.0f);
    set_text_transform(TextTransform::Uppercase);
    set_height_auto();

    // The styles are registered by address, and the update branch later edits focus_style in
    // place. They must therefore live as long as the option, which being members ensures.
    hover_style.set_color({255, 255, 255, 204});
    add_style(&hover_style, "hover");
    checked_style.set_color({255, 255, 255, 255});
    checked_style.set_border_color({242, 242, 242, 255});
    add_style(&checked_style, "checked");
    focus_style.set_border_color({233, 176, 53, 244});
    add_style(&focus_style, "focus");
}

RadioOption::~RadioOption() = default;

// Holds a single callback: a second call replaces the first.
void RadioOption::set_pressed_callback(std::function<void(uint32_t)> callback) {
    pressed_callback = std::move(callback);
}

void RadioOption::set_focus_callback(std::function<void(bool)> callback) { focus_callback = std::move(callback); }

// Changes only the look. Radio clears the old option and sets the new one, so calling this
// directly would leave the row's index out of step.
void RadioOption::set_selected_state(bool selected) { set_style_enabled("checked", selected); }

void RadioOption::process_event(const Event& event) {
    switch (event.type) {
    case EventType::Click:
        if (pressed_callback)
            pressed_callback(index);
        break;
    case EventType::Focus: {
        const bool active = std::get<EventFocus>(event.variant).active;
        set_style_enabled("focus", active);
        // Starts the pulse. Nothing has to stop it on loss of focus, because the update branch
        // tests the "focus" style set just above and then no longer queues another pass.
        if (active)
            queue_update();
        if (focus_callback)
            focus_callback(active);
        break;
    }
    case EventType::Hover:
        set_style_enabled("hover", std::get<EventHover>(event.variant).active);
        break;
    case EventType::Enable:
        set_style_enabled("disabled", !std::get<EventEnable>(event.variant).active);
        break;
    case EventType::Update:
        // One colour step per update pass while focused, then ask for the next pass.
        if (is_style_enabled("focus")) {
            focus_style.set_color(get_pulse_color(pulse_period_ms));
            apply_styles();
            queue_update();
        }
        break;
    case EventType::MouseButton: {
        const auto& button = std::get<EventMouseButton>(event.variant);
        // Acts on the press itself instead of waiting for the click. If a click then follows for
        // the same option, Radio finds the index unchanged and its listeners are told only once.
        if (button.button == 0 && button.pressed && pressed_callback)
            pressed_callback(index);
        break;
    }
    case EventType::None:
    case EventType::Drag:
    case EventType::Text:
    case EventType::Navigate:
    case EventType::Count:
        break;
    }
}

Radio::Radio(Element* parent)
    : Container(parent, FlexDirection::Row, JustifyContent::FlexStart, Events(EventType::Focus, EventType::Update)) {
    set_gap(24.0f);
    set_align_items(AlignItems::FlexStart);
    // Without this the row could not receive focus, and the redirect in process_event would never
    // run.
    enable_focus();
}

Radio::~Radio() = default;

// Needs a current UI context, since the option is created through it.
void Radio::add_option(std::string_view text) {
    const ContextId context = get_current_context();
    // Read before push_back, so the index equals the option's position: the third option added
    // gets 2.
    const auto option_index = static_cast<uint32_t>(options.size());
    RadioOption* option = context.create_element<RadioOption>(this, text, option_index);
    // The lambda holds the row by raw pointer, so the row must outlive events sent to its options.
    option->set_pressed_callback([this, option](uint32_t pressed) {
        option->focus();
        option_selected(pressed);
    });
    // Options report focus as if it were the row's own, so moving between two of them reports both
    // a loss and a gain. The row's callback is looked up on each event and may be set after the
    // options are added.
    option->set_focus_callback([this](bool active) {
        if (focus_callback)
            focus_callback(active);
    });
    options.push_back(option);
    // The first option becomes the selection at once, without telling listeners.
    if (options.size() == 1) {
        options[0]->set_selected_state(false);
        index = 0;
        options[0]->set_selected_state(true);
    } else {
        // Links neighbours both ways. When C joins A and B the size is 3, so previous is
        // options[1], B: right from B goes to C and left from C goes to B.
        RadioOption* previous = options[options.size() - 2];
        previous->set_nav(NavDirection::Right, option);
        option->set_nav(NavDirection::Left, previous);
    }
}

void Radio::set_index(uint32_t new_index) { set_index_internal(new_index, false, false); }

// Unlike the focus callback, these accumulate and run in the order they were added.
void Radio::add_index_changed_callback(std::function<void(uint32_t)> callback) {
    index_changed_callbacks.push_back(std::move(callback));
}

void Radio::set_focus_callback(std::function<void(bool)> callback) { focus_callback = std::move(callback); }

// With three options and index 0, a press on the last one clears option 0, checks option 2 and
// calls listeners with 2. An index of 3 returns early and leaves the selection as it was.
void Radio::set_index_internal(uint32_t new_index, bool force, bool notify) {
    if (new_index >= options.size())
        return;
    if (!force && new_index == index)
        return;
    if (index < options.size())
        options[index]->set_selected_state(false);
    // Stored before the callbacks run, so a listener that reads the row sees the new selection.
    index = new_index;
    options[index]->set_selected_state(true);
    if (notify) {
        for (const auto& callback : index_changed_callbacks)
            callback(index);
    }
}

void Radio::option_selected(uint32_t selected) { set_index_internal(selected, false, true); }

// Gives the row's outer links to the options on the matching edge: every option faces up and down,
// but only the last faces right and only the first faces left. It reaches just the options present
// now, so set outer navigation after adding them; a later add_option also overwrites the right
// link of the former last one.
template <typename Apply> void Radio::forward_nav(NavDirection direction, Apply apply) {
    if (options.empty())
        return;
    switch (direction) {
    case NavDirection::Up:
    case NavDirection::Down:
        for (RadioOption* option : options)
            apply(*option);
        return;
    case NavDirection::Right:
        apply(*options.back());
        return;
    case NavDirection::Left:
        apply(*options.front());
        return;
    }
}

// The options need the link as well as the row, because focus normally rests on an option.
void Radio::set_nav_auto(NavDirection direction) {
    Container::set_nav_auto(direction);
    forward_nav(direction, [&](RadioOption& option) { option.set_nav_auto(direction); });
}

void Radio::set_nav_none(NavDirection direction) {
    Container::set_nav_none(direction);
    forward_nav(direction, [&](RadioOption& option) { option.set_nav_none(direction); });
}

void Radio::set_nav(NavDirection direction, Element* target) {
    Container::set_nav(direction, target);
    forward_nav(direction, [&](RadioOption& option) { option.set_nav(direction, target); });
}

void Radio::set_nav_manual(NavDirection direction, const std::string& target) {
    Container::set_nav_manual(direction, target);
    forward_nav(direction, [&](RadioOption& option) { option.set_nav_manual(direction, target); });
}

void Radio::process_event(const Event& event) {
    switch (event.type) {
    case EventType::Update:
        // Cleared before focus() is called, so one entry into the row causes one redirect and
        // unrelated updates do not pull focus back.
        if (focus_redirect_pending) {
            focus_redirect_pending = false;
            if (index < options.size())
                options[index]->focus();
        }
        break;
    case EventType::Focus:
        // An empty row has nowhere to send focus, so it does nothing and reports nothing.
        if (!options.empty()) {
            const bool active = std::get<EventFocus>(event.variant).active;
            if (active) {
                // The row itself is only a way in: hand focus to the selected option
                // once this dispatch is over.
                blur();
                focus_redirect_pending = true;
                queue_update();
            }
            if (focus_callback)
                focus_callback(active);
        }
        break;
    case EventType::None:
    case EventType::Click:
    case EventType::Hover:
    case EventType::Enable:
    case EventType::Drag:
    case EventType::Text:
    case EventType::Navigate:
    case EventType::MouseButton:
    case EventType::Count:
        break;
    }
}

// An empty value keeps the current selection. Other values go through set_index, so they do not
// notify and are ignored when out of range.
void Radio::set_input_value(const ElementValue& value) {
    if (std::holds_alternative<std::monostate>(value))
        return;
    set_index(element_value_u32(value));
}

} // namespace recompui
