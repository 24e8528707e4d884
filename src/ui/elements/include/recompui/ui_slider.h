// Slider: a value label, a track with a bar, and a round handle. Values may be snapped
// to a step, stepped with left and right, and set by pressing or dragging the track,
// bar or handle. A value set from code may lie outside the bounds: it is kept and
// shown, and the handle stops at the ends.
// Threads: the thread that has the Slider's context open; callbacks run there.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "recompui/ui_basic_elements.h"

namespace recompui {

// The label's format: "%.1f" of the value, "%d%%" or "%d" of the value truncated. Any
// value past Integer formats as Integer.
enum class SliderType : uint32_t { Double = 0, Percent = 1, Integer = 2 };

class Slider : public Element {
public:
    // Builds its parts in the open context (fatal without one).
    Slider(Element* parent, SliderType type);
    ~Slider() override;

    // Snaps, shows, and runs no callback.
    void set_value(double value);
    double get_value() const { return value; }
    double get_min_value() const { return min_value; }
    double get_max_value() const { return max_value; }
    double get_step_value() const { return step_value; }
    // Store the bound and redraw the handle and label; the value is neither clamped nor
    // snapped, and no callback runs.
    void set_min_value(double min);
    void set_max_value(double max);
    void set_step_value(double step);
    void add_value_changed_callback(std::function<void(double)> callback);
    void set_focus_callback(std::function<void(bool)> callback);

    void process_event(const Event& event) override;
    ElementValue get_element_value() override { return value; }
    void set_input_value(const ElementValue& value) override;
    std::string_view get_type_name() override { return "Slider"; }

    void set_value_internal(double value, bool force, bool notify);
    void update_circle_position();
    void update_label_text();
    void bar_pressed(float x, float y);
    void bar_dragged(float x, float y, DragPhase phase);
    void circle_dragged(float x, float y, DragPhase phase);
    // The value at pointer position x (context pixels) along the track.
    void update_value_from_mouse(float x);
    void do_step(bool forward);

protected:
    SliderType type;
    // Parts: resources of the context, not owned by the Slider.
    Label* value_label = nullptr;
    Clickable* track = nullptr;
    Clickable* bar = nullptr;
    Clickable* circle = nullptr;
    double value = 50.0;
    double min_value = 0.0;
    double max_value = 100.0;
    // 0: no snapping and no steps.
    double step_value = 0.0;
    std::vector<std::function<void(double)>> value_changed_callbacks;
    std::function<void(bool)> focus_callback;
};

} // namespace recompui
