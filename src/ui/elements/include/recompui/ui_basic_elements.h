// The basic widgets, each an Element with a fixed tag, set of event kinds and look:
// Button (text button, two accent colours, hover/focus/disabled looks), Clickable (a
// box reporting clicks, left presses and drags), Container (a flex box), Image, Label
// (text in four looks), Span (inline text) and ScrollContainer (fills its parent and
// scrolls on one axis). Sizes are in dp.
// Threads: as every Element, only the thread that has the widget's context open;
// callbacks run inside event dispatch with that context open and may change or
// destroy elements of it.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "recompui/ui_element.h"

namespace recompui {

// Any other value keeps the text colours and shape but sets no border or background.
enum class ButtonStyle : uint32_t { Primary = 0, Secondary = 1 };
enum class LabelStyle : uint32_t { Annotation = 0, Small = 1, Normal = 2, Large = 3 };
enum class ScrollDirection : uint32_t { Horizontal = 0, Vertical = 1 };

class Button : public Element {
public:
    Button(Element* parent, const std::string& text, ButtonStyle style);
    ~Button() override;
    // Runs on each click while the button is enabled, in order of addition.
    void add_pressed_callback(std::function<void()> callback);
    void process_event(const Event& event) override;
    std::string_view get_type_name() override { return "Button"; }
    // The looks of the button's states, for owners that recolour it.
    Style& get_hover_style() { return hover_style; }
    Style& get_focus_style() { return focus_style; }
    Style& get_disabled_style() { return disabled_style; }

protected:
    ButtonStyle button_style;
    Style hover_style;
    Style focus_style;
    Style disabled_style;
    Style hover_disabled_style;
    std::vector<std::function<void()>> pressed_callbacks;
};

class Clickable : public Element {
public:
    Clickable(Element* parent, bool draggable);
    ~Clickable() override;
    void add_clicked_callback(std::function<void(float x, float y)> callback);
    // Left-button presses only.
    void add_pressed_callback(std::function<void(float x, float y)> callback);
    // Only a draggable Clickable receives drags.
    void add_dragged_callback(std::function<void(float x, float y, DragPhase phase)> callback);
    void process_event(const Event& event) override;
    std::string_view get_type_name() override { return "Clickable"; }

protected:
    std::vector<std::function<void(float, float)>> clicked_callbacks;
    std::vector<std::function<void(float, float)>> pressed_callbacks;
    std::vector<std::function<void(float, float, DragPhase)>> dragged_callbacks;
};

class Container : public Element {
public:
    Container(Element* parent, FlexDirection direction, JustifyContent justify, uint32_t events_enabled);
    std::string_view get_type_name() override { return "Container"; }
};

class Image : public Element {
public:
    Image(Element* parent, std::string_view src);
    std::string_view get_type_name() override { return "ImageView"; }
};

class Label : public Element {
public:
    Label(Element* parent, LabelStyle style);
    Label(Element* parent, const std::string& text, LabelStyle style);
    std::string_view get_type_name() override { return "Label"; }
};

class Span : public Element {
public:
    explicit Span(Element* parent);
    Span(Element* parent, const std::string& text);
    std::string_view get_type_name() override { return "Span"; }
};

class ScrollContainer : public Element {
public:
    ScrollContainer(Element* parent, ScrollDirection direction);
    std::string_view get_type_name() override { return "ScrollContainer"; }
};

} // namespace recompui
