// Radio: a row of selectable text pills (RadioOption) with one selected index, and
// navigation settings forwarded to the options at the row's edges. Focus given to the
// row moves to the selected option at the next update pass. An index at or beyond the
// number of options is ignored everywhere (no change, no callback).
// Threads: the thread that has the Radio's context open; callbacks run there.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "recompui/ui_basic_elements.h"

namespace recompui {

class RadioOption : public Element {
public:
    RadioOption(Element* parent, std::string_view text, uint32_t index);
    ~RadioOption() override;
    void set_pressed_callback(std::function<void(uint32_t)> callback);
    void set_focus_callback(std::function<void(bool)> callback);
    // Turns the "checked" look on or off.
    void set_selected_state(bool selected);
    void process_event(const Event& event) override;
    std::string_view get_type_name() override { return "LabelRadioOption"; }

protected:
    Style hover_style;
    Style checked_style;
    // Its text colour pulses while the option has focus.
    Style focus_style;
    std::function<void(uint32_t)> pressed_callback;
    std::function<void(bool)> focus_callback;
    uint32_t index;
};

class Radio : public Container {
public:
    explicit Radio(Element* parent);
    ~Radio() override;

    // Appends an option built in the open context (fatal without one); the first one
    // added is selected.
    void add_option(std::string_view text);
    // Selects without running a callback.
    void set_index(uint32_t index);
    uint32_t get_index() const { return index; }
    void add_index_changed_callback(std::function<void(uint32_t)> callback);
    void set_focus_callback(std::function<void(bool)> callback);
    void set_index_internal(uint32_t index, bool force, bool notify);
    // What a press of option `index` does.
    void option_selected(uint32_t index);
    const std::vector<RadioOption*>& get_options() const { return options; }

    // Applied to the Radio, then Up and Down to every option, Right to the last one
    // and Left to the first one.
    void set_nav_auto(NavDirection direction) override;
    void set_nav_none(NavDirection direction) override;
    void set_nav(NavDirection direction, Element* target) override;
    void set_nav_manual(NavDirection direction, const std::string& target) override;

    void process_event(const Event& event) override;
    ElementValue get_element_value() override { return index; }
    // The index (floating forms truncated), without callbacks.
    void set_input_value(const ElementValue& value) override;
    std::string_view get_type_name() override { return "LabelRadio"; }

protected:
    // The options are resources of the context; the Radio does not own them.
    std::vector<RadioOption*> options;
    uint32_t index = 0;
    std::vector<std::function<void(uint32_t)>> index_changed_callbacks;
    std::function<void(bool)> focus_callback;
    bool focus_redirect_pending = false;

private:
    // The options a navigation setting in `direction` also reaches.
    template <typename Apply> void forward_nav(NavDirection direction, Apply apply);
};

} // namespace recompui
