/*
 * Draws an on/off switch as a "button" element with a sliding floater inside, and reports clicks
 * to registered callbacks. A click flips the checked state at once, while the floater follows over
 * several Update events, each queueing the next until the target is reached. Setting the state
 * from code takes the same path but jumps straight to the end and runs no callbacks. Colours come
 * from named style states that are switched on the button and the floater together.
 */
#include "recompui/ui_toggle.h"

#include <cmath>

#include <zaduzudavov/timers.h>

namespace recompui {

namespace {

constexpr Color toggle_off{177, 76, 34, 255};
constexpr Color toggle_on{34, 177, 76, 255};
constexpr Color toggle_off_highlight{206, 120, 68, 76};
constexpr Color toggle_on_highlight{68, 206, 120, 76};
constexpr Color toggle_off_disabled{177, 76, 34, 128};
constexpr Color toggle_on_disabled{34, 177, 76, 128};

constexpr float floater_left_off = 4.0f;
// Left edge when on: the 80 dp wide floater then ends at 78 + 80 = 158, inside the 162 dp track.
constexpr float floater_left_on = 78.0f;
constexpr float floater_speed = 740.0f; // dp per second: the full travel takes 0.1 s

int64_t now_ns() { return zaduzudavov::time_since_start().count(); }

} // namespace

Toggle::Toggle(Element* parent)
    : Element(parent, Events(EventType::Click, EventType::Focus, EventType::Hover, EventType::Enable), "button",
              false) {
    enable_focus();
    set_width(162.0f);
    set_height(72.0f);
    set_border_radius(36.0f);
    set_opacity(0.9f);
    set_cursor(Cursor::Pointer);
    set_border_width(2.0f);
    set_border_color(toggle_off);
    set_background_color({0, 0, 0, 0});

    // The plain hover and focus styles carry the off colours, so a checked toggle needs the
    // combined styles below to keep its on colours while pointed at or focused.
    checked_style.set_border_color(toggle_on);
    hover_style.set_border_color(toggle_off);
    hover_style.set_background_color(toggle_off_highlight);
    focus_style.set_border_color(toggle_off);
    focus_style.set_background_color(toggle_off_highlight);
    checked_hover_style.set_border_color(toggle_on);
    checked_hover_style.set_background_color(toggle_on_highlight);
    checked_focus_style.set_border_color(toggle_on);
    checked_focus_style.set_background_color(toggle_on_highlight);
    disabled_style.set_border_color(toggle_off_disabled);
    checked_disabled_style.set_border_color(toggle_on_disabled);
    add_style(&checked_style, "checked");
    add_style(&hover_style, "hover");
    add_style(&focus_style, "focus");
    add_style(&checked_hover_style, {"checked", "hover"});
    add_style(&checked_focus_style, {"checked", "focus"});
    add_style(&disabled_style, "disabled");
    add_style(&checked_disabled_style, {"checked", "disabled"});

    floater = get_current_context().create_element<Element>(this, 0u, "div", false);
    floater->set_position(Position::Relative);
    floater->set_top(2.0f);
    floater->set_width(80.0f);
    floater->set_height(64.0f);
    floater->set_border_radius(32.0f);
    floater->set_background_color(toggle_off);
    floater_checked_style.set_background_color(toggle_on);
    floater_disabled_style.set_background_color(toggle_off_disabled);
    floater_checked_disabled_style.set_background_color(toggle_on_disabled);
    floater->add_style(&floater_checked_style, "checked");
    floater->add_style(&floater_disabled_style, "disabled");
    floater->add_style(&floater_checked_disabled_style, {"checked", "disabled"});

    // The start state is written out directly, because set_checked(false) returns early when
    // checked is already false and would leave the floater without a left offset.
    checked = false;
    floater_left = floater_left_off;
    floater->set_left(floater_left);
    set_style_enabled("checked", false);
    floater->set_style_enabled("checked", false);
}

Toggle::~Toggle() = default;

void Toggle::set_checked(bool new_checked) { set_checked_internal(new_checked, false, false, false); }

void Toggle::add_checked_callback(std::function<void(bool)> callback) {
    checked_callbacks.push_back(std::move(callback));
}

// Depends only on checked, so a click during the slide turns the floater round from wherever it
// is.
float Toggle::floater_left_target() const { return checked ? floater_left_on : floater_left_off; }

// Without force, an unchanged value returns before anything happens, callbacks included. With
// animate, only the clock is started here and the floater keeps its present position until the
// first update; otherwise it moves to its target immediately.
void Toggle::set_checked_internal(bool new_checked, bool animate, bool force, bool call_callbacks) {
    if (!force && new_checked == checked)
        return;
    checked = new_checked;
    if (animate) {
        // Restarting the clock keeps idle time out of the first step; measured from an older
        // animation, that step would cover the whole distance at once.
        last_update_time = now_ns();
        queue_update();
    } else {
        floater_left = floater_left_target();
    }
    floater->set_left(floater_left);
    if (call_callbacks) {
        // Callbacks see the new state before the styles change. One may call set_checked: the
        // lines below read the member, so the styles match the final value. It must not add a
        // callback, as that can invalidate this loop's iterators.
        for (const auto& callback : checked_callbacks)
            callback(checked);
    }
    set_style_enabled("checked", checked);
    floater->set_style_enabled("checked", checked);
}

// Moves the floater by elapsed time, not by a fixed amount per update, so the speed does not
// depend on the frame rate. After 0.016 s, reach is 740 * 0.016 = 11.84 dp, taking the floater
// from 4 to 15.84.
void Toggle::animation_step() {
    const int64_t now = now_ns();
    float dt = static_cast<float>(now - last_update_time) / 1e9f;
    if (dt < 0.0f)
        dt = 0.0f;
    last_update_time = now;

    const float target = floater_left_target();
    const float reach = floater_speed * dt;
    // The clamps stop a long step from overshooting: after 0.2 s reach is 148 dp, yet the floater
    // halts at 78 or 4.
    if (floater_left < target)
        floater_left = std::fmin(floater_left + reach, target);
    else
        floater_left = std::fmax(floater_left - reach, target);

    // Queueing no further update is what ends the animation.
    if (std::fabs(target - floater_left) < 0.0001f)
        floater_left = target;
    else
        queue_update();
    floater->set_left(floater_left);
}

void Toggle::process_event(const Event& event) {
    switch (event.type) {
    case EventType::Click:
        if (is_enabled())
            set_checked_internal(!checked, true, false, true);
        break;
    case EventType::Focus:
        set_style_enabled("focus", std::get<EventFocus>(event.variant).active);
        break;
    case EventType::Hover: {
        const bool hovered = std::get<EventHover>(event.variant).active && is_enabled();
        set_style_enabled("hover", hovered);
        floater->set_style_enabled("hover", hovered);
        break;
    }
    case EventType::Enable: {
        const bool enabled_now = std::get<EventEnable>(event.variant).active;
        set_style_enabled("disabled", !enabled_now);
        floater->set_style_enabled("disabled", !enabled_now);
        set_cursor(enabled_now ? Cursor::Pointer : Cursor::None);
        // Keeps a disabled toggle from taking the focus.
        set_focusable(enabled_now);
        break;
    }
    case EventType::Update:
        animation_step();
        break;
    case EventType::None:
    case EventType::Drag:
    case EventType::Text:
    case EventType::Navigate:
    case EventType::MouseButton:
    case EventType::Count:
        break;
    }
}

} // namespace recompui
