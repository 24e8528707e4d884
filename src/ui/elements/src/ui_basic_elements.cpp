/*
 * Builds the simple widgets on top of Element: buttons, bare clickable areas, flex containers,
 * images, labels, spans and scroll boxes. The constructors pick the tag, the events to listen for
 * and whether the node holds text, then set the base look through the Style setters. Button also
 * fills state styles and hands their addresses to add_style, so its process_event only switches
 * style names on and off. Clicks, presses and drags reach the callbacks in the order these were
 * added, and only while the widget is enabled.
 */
#include "recompui/ui_basic_elements.h"

namespace recompui {

namespace {

constexpr Color button_text{204, 204, 204, 255};
constexpr Color button_text_lit{242, 242, 242, 255};
constexpr Color button_text_disabled{204, 204, 204, 128};
constexpr Color button_text_lit_disabled{242, 242, 242, 128};
constexpr Color label_accent{233, 205, 53, 255};

// For a number outside the enum this gives false and leaves accent as it was. The Button then
// keeps its text colours but gets no accent border or background.
bool accent_of(ButtonStyle style, Color& accent) {
    switch (style) {
    case ButtonStyle::Primary:
        accent = {233, 205, 53, 255};
        return true;
    case ButtonStyle::Secondary:
        accent = {233, 176, 53, 255};
        return true;
    }
    return false;
}

// The accent with a border and a background alpha.
void set_accent(Style& style, Color accent, uint8_t border_alpha, uint8_t background_alpha) {
    // accent is a copy, so it can carry first the border's alpha and then the background's without
    // changing the caller's colour.
    accent.a = border_alpha;
    style.set_border_color(accent);
    accent.a = background_alpha;
    style.set_background_color(accent);
}

// The state change an Enable event makes on a button-like widget.
void apply_enable(Element& element, bool enabled) {
    // Hover is not cleared here: a Button disabled under the pointer has hover and disabled both
    // on, which is the case its hover_disabled_style covers.
    element.set_style_enabled("disabled", !enabled);
    element.set_cursor(enabled ? Cursor::Pointer : Cursor::None);
    element.set_focusable(enabled);
}

} // namespace

Button::Button(Element* parent, const std::string& text, ButtonStyle style)
    : Element(parent, Events(EventType::Click, EventType::Focus, EventType::Hover, EventType::Enable), "button", true),
      button_style(style) {
    enable_focus();
    set_text(text);
    set_display(Display::Block);
    set_padding(23.0f);
    set_border_width(1.1f);
    set_border_radius(12.0f);
    set_font_size(28.0f);
    set_letter_spacing(3.08f);
    set_line_height(28.0f);
    set_font_style(FontStyle::Normal);
    set_font_weight(700);
    set_cursor(Cursor::Pointer);
    set_color(button_text);
    set_tab_index(TabIndex::Auto);

    hover_style.set_color(button_text_lit);
    focus_style.set_color(button_text_lit);
    disabled_style.set_color(button_text_disabled);
    hover_disabled_style.set_color(button_text_lit_disabled);

    Color accent;
    // Border and background alphas out of 255: at rest 204 and 13 (80% and 5%), under hover or
    // focus 255 and 76 (100% and 30%), disabled 51 and 3 (20% and 1%). What a state style sets
    // also has a value on the button itself, which comes back when the state ends.
    if (accent_of(button_style, accent)) {
        set_accent(*this, accent, 204, 13);
        set_accent(hover_style, accent, 255, 76);
        set_accent(focus_style, accent, 255, 76);
        set_accent(disabled_style, accent, 51, 3);
        set_accent(hover_disabled_style, accent, 63, 19);
    }

    // Added in this order, so disabled wins over focus over hover, and hovered-and-
    // disabled over all.
    add_style(&hover_style, "hover");
    add_style(&focus_style, "focus");
    add_style(&disabled_style, "disabled");
    add_style(&hover_disabled_style, {"hover", "disabled"});
}

Button::~Button() = default;

void Button::add_pressed_callback(std::function<void()> callback) { pressed_callbacks.push_back(std::move(callback)); }

void Button::process_event(const Event& event) {
    switch (event.type) {
    case EventType::Click:
        if (is_enabled()) {
            for (const auto& callback : pressed_callbacks)
                callback();
        }
        break;
    case EventType::Focus:
        set_style_enabled("focus", std::get<EventFocus>(event.variant).active);
        break;
    case EventType::Hover:
        set_style_enabled("hover", std::get<EventHover>(event.variant).active && is_enabled());
        break;
    case EventType::Enable:
        apply_enable(*this, std::get<EventEnable>(event.variant).active);
        break;
    // Named one by one with no default, so the compiler can warn when a new EventType is not
    // handled here.
    case EventType::None:
    case EventType::Drag:
    case EventType::Text:
    case EventType::Update:
    case EventType::Navigate:
    case EventType::MouseButton:
    case EventType::Count:
        break;
    }
}

// The engine sends drag events only for a node whose drag property is on, so listening for Drag
// and setting that property both depend on draggable.
Clickable::Clickable(Element* parent, bool draggable)
    : Element(parent,
              Events(EventType::Click, EventType::MouseButton, EventType::Hover, EventType::Enable) |
                  (draggable ? Events(EventType::Drag) : 0u),
              "div", false) {
    set_cursor(Cursor::Pointer);
    if (draggable)
        set_drag(Drag::Drag);
}

Clickable::~Clickable() = default;

void Clickable::add_clicked_callback(std::function<void(float, float)> callback) {
    clicked_callbacks.push_back(std::move(callback));
}

void Clickable::add_pressed_callback(std::function<void(float, float)> callback) {
    pressed_callbacks.push_back(std::move(callback));
}

void Clickable::add_dragged_callback(std::function<void(float, float, DragPhase)> callback) {
    dragged_callbacks.push_back(std::move(callback));
}

void Clickable::process_event(const Event& event) {
    switch (event.type) {
    case EventType::Click:
        if (is_enabled()) {
            const auto& click = std::get<EventClick>(event.variant);
            for (const auto& callback : clicked_callbacks)
                callback(click.x, click.y);
        }
        break;
    case EventType::MouseButton: {
        const auto& button = std::get<EventMouseButton>(event.variant);
        // Button 0 is the left one. Pressed callbacks run as it goes down, before the release that
        // completes a click; the release itself does nothing here.
        if (is_enabled() && button.button == 0 && button.pressed) {
            for (const auto& callback : pressed_callbacks)
                callback(button.x, button.y);
        }
        break;
    }
    case EventType::Hover:
        set_style_enabled("hover", std::get<EventHover>(event.variant).active && is_enabled());
        break;
    case EventType::Enable:
        apply_enable(*this, std::get<EventEnable>(event.variant).active);
        break;
    case EventType::Drag:
        if (is_enabled()) {
            const auto& drag = std::get<EventDrag>(event.variant);
            for (const auto& callback : dragged_callbacks)
                callback(drag.x, drag.y, drag.phase);
        }
        break;
    case EventType::None:
    case EventType::Focus:
    case EventType::Text:
    case EventType::Update:
    case EventType::Navigate:
    case EventType::Count:
        break;
    }
}

// Flex replaces the Block display given by Element's constructor; without it the direction and
// justification would have no effect.
Container::Container(Element* parent, FlexDirection direction, JustifyContent justify, uint32_t events_enabled)
    : Element(parent, events_enabled, "div", false) {
    set_display(Display::Flex);
    set_flex_direction(direction);
    set_justify_content(justify);
}

Image::Image(Element* parent, std::string_view src) : Element(parent, 0, "img", false) { set_src(src); }

Label::Label(Element* parent, LabelStyle style) : Element(parent, 0, "div", true) {
    set_font_style(FontStyle::Normal);
    // The line height equals the font size, so a line of Normal text is 28 dp high. Apart from
    // Small, which has no spacing, the letter spacing is a share of the size that falls as the
    // text grows: 2.52 is 14% of 18, 3.08 is 11% of 28, and 2.52 is 7% of 36.
    const auto look = [this](float size, float spacing, uint32_t weight) {
        set_font_size(size);
        set_letter_spacing(spacing);
        set_line_height(size);
        set_font_weight(weight);
    };
    switch (style) {
    case LabelStyle::Annotation:
        look(18.0f, 2.52f, 400);
        set_color(label_accent);
        break;
    case LabelStyle::Small:
        look(20.0f, 0.0f, 400);
        break;
    case LabelStyle::Normal:
        look(28.0f, 3.08f, 700);
        break;
    case LabelStyle::Large:
        look(36.0f, 2.52f, 700);
        break;
    }
}

Label::Label(Element* parent, const std::string& text, LabelStyle style) : Label(parent, style) { set_text(text); }

// Only the font style is fixed. Size, weight and colour are inherited from the element around it,
// as CSS does for text.
Span::Span(Element* parent) : Element(parent, 0, "span", true) { set_font_style(FontStyle::Normal); }

Span::Span(Element* parent, const std::string& text) : Span(parent) { set_text(text); }

ScrollContainer::ScrollContainer(Element* parent, ScrollDirection direction) : Element(parent, 0, "div", false) {
    set_flex(1.0f, 1.0f, 100.0f, Unit::Percent);
    set_width(100.0f, Unit::Percent);
    set_height(100.0f, Unit::Percent);
    // The cap on the scrolling axis keeps the box within its parent, so longer content overflows
    // and scrolls, where an uncapped box could grow with it.
    switch (direction) {
    case ScrollDirection::Horizontal:
        set_max_width(100.0f, Unit::Percent);
        set_overflow_x(Overflow::Auto);
        break;
    case ScrollDirection::Vertical:
        set_max_height(100.0f, Unit::Percent);
        set_overflow_y(Overflow::Auto);
        break;
    }
}

} // namespace recompui
