// The page on which one mod's configuration options are edited, in a context of its
// own (the document "config_sub_menu.rml"): a radio row per enum option, a slider
// per number option and a text field per string option; pointing at or focusing a
// row shows its description beside the list.
// Threads: the UI thread, with the page's context open.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <rml/Element.h>

#include "recompui/ui_basic_elements.h"
#include "recompui/ui_radio.h"
#include "recompui/ui_slider.h"
#include "recompui/ui_text_input.h"

namespace recompui {

// Common base of the option rows: it holds the id, the name and description texts, and the hover
// and focus callbacks, so the page can treat all rows alike. The navigation setters are overridden
// because the element that takes the focus may be a control inside the row instead of the row
// itself.
class ConfigOptionElement : public Element {
public:
    explicit ConfigOptionElement(Element* parent);
    void set_nav_auto(NavDirection direction) override;
    void set_nav_none(NavDirection direction) override;
    void set_nav(NavDirection direction, Element* target) override;
    void set_nav_manual(NavDirection direction, const std::string& target) override;
    void process_event(const Event& event) override;
    std::string_view get_type_name() override { return "ConfigOptionElement"; }
    // The element navigation and focus go to: the row, or its control.
    virtual Element* get_focus_element() { return this; }

    // The id is what ties a row to its option: the change callbacks take it as their first
    // argument, so it has to be set before a change is reported.
    void set_option_id(const std::string& id) { option_id = id; }
    void set_name(const std::string& text);
    // Only stores the text; a description already on display is not redrawn by this call.
    void set_description(const std::string& text) { description = text; }
    // The callback gets the row itself and whether it became active, the same arguments that
    // ConfigSubMenu::set_description_option_element takes.
    void set_hover_callback(std::function<void(ConfigOptionElement*, bool)> callback);
    void set_focus_callback(std::function<void(const std::string&, bool)> callback);
    const std::string& get_description() const { return description; }
    const std::string& get_option_id() const { return option_id; }

protected:
    Label* name_label = nullptr;
    std::string option_id;
    std::string name;
    std::string description;
    std::function<void(ConfigOptionElement*, bool)> hover_callback;
    std::function<void(const std::string&, bool)> focus_callback;
};

// A row whose value is a double edited with a slider between min_value and max_value. The slider
// reports a bare number, while the stored callback also takes the option id, so one handler can
// serve many rows.
class ConfigOptionSlider : public ConfigOptionElement {
public:
    ConfigOptionSlider(Element* parent, double value, double min_value, double max_value, double step_value,
                       bool percent, std::function<void(const std::string&, double)> callback);
    void slider_value_changed(double value);
    // Null until the constructor has made the slider, so navigation may be set only after that.
    // While the base constructor runs, a virtual call still reaches the base version and yields
    // the row.
    Element* get_focus_element() override { return slider; }
    Slider* get_slider() const { return slider; }
    std::string_view get_type_name() override { return "ConfigOptionSlider"; }

private:
    Slider* slider = nullptr;
    std::function<void(const std::string&, double)> callback;
};

// A row for free text. The same rule holds as for the slider row: get_focus_element returns null
// until the text field exists.
class ConfigOptionTextInput : public ConfigOptionElement {
public:
    ConfigOptionTextInput(Element* parent, const std::string& text,
                          std::function<void(const std::string&, const std::string&)> callback);
    void text_changed(const std::string& text);
    Element* get_focus_element() override { return text_input; }
    TextInput* get_text_input() const { return text_input; }
    std::string_view get_type_name() override { return "ConfigOptionTextInput"; }

private:
    TextInput* text_input = nullptr;
    std::function<void(const std::string&, const std::string&)> callback;
};

// A row that offers a fixed list of choices. Both the starting value and the reported one are
// numbers standing for a choice, not its label, so reordering the options changes what a stored
// number means.
class ConfigOptionRadio : public ConfigOptionElement {
public:
    ConfigOptionRadio(Element* parent, uint32_t value, const std::vector<std::string>& options,
                      std::function<void(const std::string&, uint32_t)> callback);
    void index_changed(uint32_t index);
    Element* get_focus_element() override { return radio; }
    Radio* get_radio() const { return radio; }
    std::string_view get_type_name() override { return "ConfigOptionRadio"; }

private:
    Radio* radio = nullptr;
    std::function<void(const std::string&, uint32_t)> callback;
};

// The page itself, filled at run time: a caller gives it a title through enter and one row per
// option through the add calls, each with its own change handler. The rows belong to whichever mod
// is being configured, so clear_options has to drop the old ones before another mod's are added.
class ConfigSubMenu : public Element {
public:
    explicit ConfigSubMenu(Element* parent);
    void enter(const std::string& title);
    void clear_options();
    void add_slider_option(const std::string& id, const std::string& name, const std::string& description, double value,
                           double min, double max, double step, bool percent,
                           std::function<void(const std::string&, double)> callback);
    void add_text_option(const std::string& id, const std::string& name, const std::string& description,
                         const std::string& text, std::function<void(const std::string&, const std::string&)> callback);
    void add_radio_option(const std::string& id, const std::string& name, const std::string& description,
                          uint32_t value, const std::vector<std::string>& options,
                          std::function<void(const std::string&, uint32_t)> callback);
    void set_description_option_element(ConfigOptionElement* option, bool active);
    void back_button_pressed();
    std::string_view get_type_name() override { return "ConfigSubMenu"; }

    // Refers to the live list, so neither the reference's contents nor the row pointers may be
    // relied on across clear_options.
    const std::vector<ConfigOptionElement*>& get_options() const { return config_option_elements; }
    Button* get_back_button() const { return back_button; }
    Label* get_title_label() const { return title_label; }
    Label* get_description_label() const { return description_label; }

private:
    // Takes the row by its base type, so the id and texts common to the three kinds can be handled
    // in one place.
    void add_option(ConfigOptionElement* option, const std::string& id, const std::string& name,
                    const std::string& description);
    Container* header_container = nullptr;
    Button* back_button = nullptr;
    Label* title_label = nullptr;
    Container* body_container = nullptr;
    Label* description_label = nullptr;
    Container* config_container = nullptr;
    ScrollContainer* config_scroll_container = nullptr;
    std::vector<ConfigOptionElement*> config_option_elements;
    // The row whose description is on show, or null. It is a plain pointer to a row, so it must be
    // reset when the rows are removed.
    ConfigOptionElement* description_option_element = nullptr;
};

// The custom element "recomp-config-sub-menu": builds the page in the open context.
class ElementConfigSubMenu : public Rml::Element {
public:
    explicit ElementConfigSubMenu(const Rml::String& tag);
    ~ElementConfigSubMenu() override;
    ConfigSubMenu* get_config_sub_menu_element() const { return config_sub_menu; }
    void set_display(bool shown);

private:
    // Owned by this element and destroyed with it, whereas config_sub_menu is a plain pointer that
    // frees nothing; a pointer from the getter should not be kept beyond this element's life.
    std::unique_ptr<recompui::Element> wrapper;
    ConfigSubMenu* config_sub_menu = nullptr;
};

// The page's context; none until the mod menu was built.
extern ContextId sub_menu_context;

} // namespace recompui
