// Toggle: an on/off switch drawn as a pill whose knob slides from the left end (off)
// to the right end (on) at 740 dp/s, one step per update pass of its context (no timer
// of its own); time comes from the runtime's clock.
// Threads: the thread that has the widget's context open; callbacks run there.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "recompui/ui_element.h"

namespace recompui {

class Toggle : public Element {
public:
    // Builds the knob in the open context (fatal without one).
    explicit Toggle(Element* parent);
    ~Toggle() override;

    // Silent: no callback, no animation; the knob goes to its place at once.
    void set_checked(bool checked);
    bool is_checked() const { return checked; }
    void add_checked_callback(std::function<void(bool)> callback);
    // The knob's left offset for the current state, in dp.
    float floater_left_target() const;
    void set_checked_internal(bool checked, bool animate, bool force, bool call_callbacks);

    void process_event(const Event& event) override;
    std::string_view get_type_name() override { return "Toggle"; }

protected:
    // The knob: a child resource of the context, not owned by the toggle.
    Element* floater = nullptr;
    float floater_left = 0.0f;
    // Nanoseconds on the runtime's clock at the last animation step.
    int64_t last_update_time = 0;
    std::vector<std::function<void(bool)>> checked_callbacks;
    Style checked_style;
    Style hover_style;
    Style focus_style;
    Style checked_hover_style;
    Style checked_focus_style;
    Style disabled_style;
    Style checked_disabled_style;
    Style floater_checked_style;
    Style floater_disabled_style;
    Style floater_checked_disabled_style;
    bool checked = false;

private:
    void animation_step();
};

} // namespace recompui
