/*
 * Shows a number as a label and as a handle on a bar, and lets the pointer or left and right
 * navigation change it. A pointer position becomes a fraction of the track's width and a
 * navigation event becomes one step; both end in the same internal setter, which snaps, stores,
 * redraws and notifies. Changes from code use that setter too, but without notifying. While the
 * handle has its "focus" state, updates keep requesting each other to animate its colour.
 */
#include "recompui/ui_slider.h"

#include <cmath>
#include <cstdio>

#include "recompui/ui_colors.h"

namespace recompui {

namespace {

constexpr uint32_t pulse_period_ms = 750;
constexpr Color handle_enabled{204, 204, 204, 255};
constexpr Color handle_disabled{102, 102, 102, 255};

// Toward zero, held to the int32 range (NaN gives 0).
int32_t truncate_to_i32(double value) {
    // These tests must come before the cast, because converting an out-of-range double or NaN to
    // an integer is undefined in C++. In range, 3.9 gives 3 and -3.9 gives -3.
    if (std::isnan(value))
        return 0;
    if (value <= -2147483648.0)
        return INT32_MIN;
    if (value >= 2147483647.0)
        return INT32_MAX;
    return static_cast<int32_t>(value);
}

// Between 0 and 1; NaN gives 0.
double unit_fraction(double f) {
    // Written as a negated comparison so that NaN, for which every ordered comparison is false,
    // also lands here.
    if (!(f > 0.0))
        return 0.0;
    return f > 1.0 ? 1.0 : f;
}

} // namespace

Slider::Slider(Element* parent, SliderType type)
    : Element(parent, Events(EventType::Focus, EventType::Enable, EventType::Update, EventType::Navigate), "div",
              false),
      type(type) {
    set_cursor(Cursor::Pointer);
    set_display(Display::Flex);
    set_flex_direction(FlexDirection::Row);
    set_text_align(TextAlign::Left);
    set_min_width(120.0f);
    enable_focus();
    // Left and right step the value instead of moving focus.
    set_nav_none(NavDirection::Left);
    set_nav_none(NavDirection::Right);

    const ContextId context = get_current_context();
    value_label = context.create_element<Label>(this, "0", LabelStyle::Small);
    value_label->set_margin_right(20.0f);
    // Equal minimum and maximum widths keep the track from moving as the text grows or shrinks.
    value_label->set_min_width(60.0f);
    value_label->set_max_width(60.0f);

    // Shared by the track and the bar, so a press on either sets the value. Taking focus as well
    // lets left and right continue from there.
    const auto pointer_press = [this](float x, float y) {
        bar_pressed(x, y);
        focus();
    };
    const auto pointer_drag = [this](float x, float y, DragPhase phase) {
        bar_dragged(x, y, phase);
        focus();
    };

    track = context.create_element<Clickable>(this, true);
    track->set_flex_grow(1.0f);
    track->set_flex_shrink(0.0f);
    track->add_pressed_callback(pointer_press);
    track->add_dragged_callback(pointer_drag);

    bar = context.create_element<Clickable>(track, true);
    bar->set_width(100.0f, Unit::Percent);
    bar->set_height(2.0f);
    bar->set_margin_top(8.0f);
    bar->set_background_color({255, 255, 255, 50});
    bar->add_pressed_callback(pointer_press);
    bar->add_dragged_callback(pointer_drag);

    circle = context.create_element<Clickable>(bar, true);
    circle->set_position(Position::Relative);
    circle->set_width(16.0f);
    circle->set_height(16.0f);
    // The margins centre the handle. Side margins of -8 cancel its width of 16 and put its middle
    // on the left offset; -7 on top is half the handle minus half the bar, 8 - 1.
    circle->set_margin_top(-7.0f);
    circle->set_margin_right(-8.0f);
    circle->set_margin_left(-8.0f);
    circle->set_background_color(handle_enabled);
    circle->set_border_radius(8.0f);
    // A press on the handle only takes focus here; its value changes come from dragging.
    circle->add_pressed_callback([this](float, float) { focus(); });
    circle->add_dragged_callback([this](float x, float y, DragPhase phase) {
        circle_dragged(x, y, phase);
        focus();
    });
    circle->set_cursor(Cursor::Pointer);

    // Forced, because the value equals itself and the setter would otherwise return before drawing
    // the label and handle. It must stay after both have been created.
    set_value_internal(value, true, false);
}

Slider::~Slider() = default;

void Slider::set_value(double new_value) { set_value_internal(new_value, false, false); }

// Moves the handle but leaves the stored value alone. With value 50 and maximum 100, raising the
// minimum from 0 to 25 moves the handle from 50% to about 33%.
void Slider::set_min_value(double min) {
    min_value = min;
    update_circle_position();
    update_label_text();
}

void Slider::set_max_value(double max) {
    max_value = max;
    update_circle_position();
    update_label_text();
}

// The current value is not snapped again; the new step applies from the next change.
void Slider::set_step_value(double step) {
    step_value = step;
    update_circle_position();
    update_label_text();
}

void Slider::add_value_changed_callback(std::function<void(double)> callback) {
    value_changed_callbacks.push_back(std::move(callback));
}

void Slider::set_focus_callback(std::function<void(bool)> callback) { focus_callback = std::move(callback); }

// An empty value leaves the slider as it is; other values are set without notifying.
void Slider::set_input_value(const ElementValue& new_value) {
    if (std::holds_alternative<std::monostate>(new_value))
        return;
    set_value(element_value_double(new_value));
}

void Slider::set_value_internal(double new_value, bool force, bool notify) {
    // A step of 0 turns snapping off. Otherwise multiples are counted from zero: with step 5, 12.5
    // is 2.5 steps, which rounds to 3 and gives 15.
    if (step_value != 0.0) {
        // Halves away from zero, through a 64-bit integer; a quotient beyond that range
        // (or NaN) is left unsnapped rather than converted.
        const double steps = new_value / step_value;
        if (std::fabs(steps) < 9.2e18)
            new_value = step_value * static_cast<double>(std::llround(steps));
    }
    // Compared after snapping, so pointer movement within one step neither redraws nor notifies.
    if (!force && new_value == value)
        return;
    // Stored before the redraw, which reads it, and before the callbacks, which may.
    value = new_value;
    update_circle_position();
    update_label_text();
    if (notify) {
        for (const auto& callback : value_changed_callbacks)
            callback(value);
    }
}

void Slider::update_circle_position() {
    const double range = max_value - min_value;
    // Equal bounds put the handle at the start.
    const double fraction = range != 0.0 ? unit_fraction((value - min_value) / range) : 0.0;
    // The offset is a percentage of the bar, so the handle stays in place when the slider is
    // resized. Clamping the fraction keeps it on the bar even if the value lies outside the
    // bounds.
    circle->set_left(static_cast<float>(fraction * 100.0), Unit::Percent);
}

void Slider::update_label_text() {
    char text[32];
    switch (type) {
    case SliderType::Double:
        std::snprintf(text, sizeof(text), "%.1f", value);
        break;
    case SliderType::Percent:
        // The value is already in percent: 50 shows as "50%". Fractions are cut off, so 7.9 shows
        // as 7.
        std::snprintf(text, sizeof(text), "%d%%", truncate_to_i32(value));
        break;
    case SliderType::Integer:
    default:
        std::snprintf(text, sizeof(text), "%d", truncate_to_i32(value));
        break;
    }
    value_label->set_text(text);
}

void Slider::bar_pressed(float x, float) { update_value_from_mouse(x); }

// The phase is ignored, so every reported drag position updates the value.
void Slider::bar_dragged(float x, float, DragPhase) { update_value_from_mouse(x); }

void Slider::circle_dragged(float x, float, DragPhase) { update_value_from_mouse(x); }

// Handle drags are measured against the track too, not against the moving handle. With the track
// at 100 and 200 wide, x = 150 gives 0.25, or 25 in a range of 0 to 100. A track without width
// gives the minimum.
void Slider::update_value_from_mouse(float x) {
    const float width = track->get_client_width();
    const double fraction = width > 0.0f ? unit_fraction((x - track->get_absolute_left()) / width) : 0.0;
    set_value_internal(std::fma(fraction, max_value - min_value, min_value), false, true);
}

// Clamps before comparing, so a step at a bound ends quietly: at 100 of 100 with step 5, 105
// becomes 100 and no callback runs.
void Slider::do_step(bool forward) {
    double candidate = forward ? value + step_value : value - step_value;
    if (candidate < min_value)
        candidate = min_value;
    else if (candidate > max_value)
        candidate = max_value;
    if (candidate == value)
        return;
    set_value_internal(candidate, false, true);
}

void Slider::process_event(const Event& event) {
    switch (event.type) {
    case EventType::Focus: {
        const bool active = std::get<EventFocus>(event.variant).active;
        // A state with no Style: the update branch reads it.
        circle->set_style_enabled("focus", active);
        if (active)
            queue_update();
        if (focus_callback)
            focus_callback(active);
        break;
    }
    case EventType::Enable: {
        const bool active = std::get<EventEnable>(event.variant).active;
        // The handle is switched along with the slider, and dropping focusability keeps a disabled
        // slider from being reached by navigation.
        circle->set_enabled(active);
        set_cursor(active ? Cursor::Pointer : Cursor::None);
        set_focusable(active);
        circle->set_background_color(active ? handle_enabled : handle_disabled);
        break;
    }
    case EventType::Update:
        // Disabled is tested first so that it wins over focus. Only the focused branch queues
        // again; after focus is lost, an update still pending restores the plain colour and the
        // pulse ends.
        if (!is_enabled()) {
            circle->set_background_color(handle_disabled);
        } else if (circle->is_style_enabled("focus")) {
            circle->set_background_color(get_pulse_color(pulse_period_ms));
            queue_update();
        } else {
            circle->set_background_color(handle_enabled);
        }
        break;
    case EventType::Navigate:
        // Only left and right step the value, matching the two directions whose focus movement the
        // constructor turned off.
        switch (std::get<EventNavigate>(event.variant).direction) {
        case NavDirection::Right:
            do_step(true);
            break;
        case NavDirection::Left:
            do_step(false);
            break;
        case NavDirection::Up:
        case NavDirection::Down:
            break;
        }
        break;
    case EventType::None:
    case EventType::Click:
    case EventType::Hover:
    case EventType::Drag:
    case EventType::Text:
    case EventType::MouseButton:
    case EventType::Count:
        break;
    }
}

} // namespace recompui
