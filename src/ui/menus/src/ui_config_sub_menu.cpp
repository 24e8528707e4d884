/*
 * Builds a page of option rows that report their changes by option id. ConfigSubMenu creates each
 * row inside its scroll container and passes it to add_option, which sets the id and texts, hooks
 * up the description and links the row into a vertical navigation chain that starts at the back
 * button. Each row type wraps one input widget and forwards its changes to the callback it was
 * given. Hover and focus feed one shared description label. Rows stay until clear_options, so a
 * page is cleared before it is filled again.
 */
#include "recompui/ui_config_sub_menu.h"

#include "recompui/recompui.h"
#include "recompui/ui_config_menu.h"
#include "recompui/ui_mod_menu.h"

namespace recompui {

ContextId sub_menu_context = ContextId::null();

// The label is created here, before a derived constructor adds its widget, so in the column layout
// the name stands above the control. Asking for Hover events is what makes process_event receive
// them.
ConfigOptionElement::ConfigOptionElement(Element* parent) : Element(parent, Events(EventType::Hover), "div") {
    set_display(Display::Flex);
    set_flex_direction(FlexDirection::Column);
    set_gap(16.0f);
    set_height(100.0f);
    name_label = get_current_context().create_element<Label>(this, LabelStyle::Normal);
}

// Navigation belongs on the element that takes focus, usually the widget inside the row. When that
// is the row itself, the qualified Element:: call is needed, since an unqualified one would call
// this method again without end. The three methods below follow the same pattern.
void ConfigOptionElement::set_nav_auto(NavDirection direction) {
    Element* focus = get_focus_element();
    focus == this ? Element::set_nav_auto(direction) : focus->set_nav_auto(direction);
}
void ConfigOptionElement::set_nav_none(NavDirection direction) {
    Element* focus = get_focus_element();
    focus == this ? Element::set_nav_none(direction) : focus->set_nav_none(direction);
}
// Only the source side is redirected to the focus element. The target is used as given, so callers
// pass the other row's get_focus_element().
void ConfigOptionElement::set_nav(NavDirection direction, Element* target) {
    Element* focus = get_focus_element();
    focus == this ? Element::set_nav(direction, target) : focus->set_nav(direction, target);
}
void ConfigOptionElement::set_nav_manual(NavDirection direction, const std::string& target) {
    Element* focus = get_focus_element();
    focus == this ? Element::set_nav_manual(direction, target) : focus->set_nav_manual(direction, target);
}

void ConfigOptionElement::process_event(const Event& event) {
    // The type is checked first because std::get throws when the variant holds a different event.
    if (event.type != EventType::Hover)
        return;
    if (hover_callback)
        hover_callback(this, std::get<EventHover>(event.variant).active);
}

void ConfigOptionElement::set_name(const std::string& text) {
    name = text;
    name_label->set_text(text);
}

void ConfigOptionElement::set_hover_callback(std::function<void(ConfigOptionElement*, bool)> callback) {
    hover_callback = std::move(callback);
}

// May be set after construction: the widgets' focus handlers look at this member when the event
// arrives, not when they are created.
void ConfigOptionElement::set_focus_callback(std::function<void(const std::string&, bool)> callback) {
    focus_callback = std::move(callback);
}

ConfigOptionSlider::ConfigOptionSlider(Element* parent, double value, double min_value, double max_value,
                                       double step_value, bool percent,
                                       std::function<void(const std::string&, double)> callback)
    : ConfigOptionElement(parent), callback(std::move(callback)) {
    slider = get_current_context().create_element<Slider>(this, percent ? SliderType::Percent : SliderType::Double);
    slider->set_max_width(380.0f);
    slider->set_min_value(min_value);
    slider->set_max_value(max_value);
    slider->set_step_value(step_value);
    slider->set_value(value);
    // Registered after set_value, so the starting value is not reported as a change by the user.
    slider->add_value_changed_callback([this](double changed) { slider_value_changed(changed); });
    slider->set_focus_callback([this](bool focused) {
        // The id is read when focus changes because add_option assigns it only after this
        // constructor has finished.
        if (focus_callback)
            focus_callback(option_id, focused);
    });
}

void ConfigOptionSlider::slider_value_changed(double value) {
    // A row may be made without a callback; calling an empty std::function would throw.
    if (callback)
        callback(option_id, value);
}

ConfigOptionTextInput::ConfigOptionTextInput(Element* parent, const std::string& text,
                                             std::function<void(const std::string&, const std::string&)> callback)
    : ConfigOptionElement(parent), callback(std::move(callback)) {
    text_input = get_current_context().create_element<TextInput>(this, true);
    text_input->set_max_width(400.0f);
    text_input->set_text(text);
    // As with the slider, the handler is added after the initial text, so filling the field does
    // not count as an edit.
    text_input->add_text_changed_callback([this](const std::string& changed) { text_changed(changed); });
    text_input->set_focus_callback([this](bool focused) {
        if (focus_callback)
            focus_callback(option_id, focused);
    });
}

void ConfigOptionTextInput::text_changed(const std::string& text) {
    if (callback)
        callback(option_id, text);
}

ConfigOptionRadio::ConfigOptionRadio(Element* parent, uint32_t value, const std::vector<std::string>& options,
                                     std::function<void(const std::string&, uint32_t)> callback)
    : ConfigOptionElement(parent), callback(std::move(callback)) {
    radio = get_current_context().create_element<Radio>(this);
    radio->set_focus_callback([this](bool focused) {
        if (focus_callback)
            focus_callback(option_id, focused);
    });
    radio->add_index_changed_callback([this](uint32_t index) { index_changed(index); });
    // The options have to exist before one can be selected, and their order fixes the meaning of
    // the index: value 0 is the first text in the list.
    for (const std::string& text : options)
        radio->add_option(text);
    // With three options, value 2 selects the last one and value 3 goes to the other branch. An
    // empty list sends every value there.
    if (value < options.size()) {
        radio->set_index(value);
    } else {
        // Out of range: no option is shown as selected.
        for (RadioOption* option : radio->get_options())
            option->set_selected_state(false);
    }
}

// Reports the position in the option list, not the text, so reordering the list changes what a
// stored number means.
void ConfigOptionRadio::index_changed(uint32_t index) {
    if (callback)
        callback(option_id, index);
}

// Lays out a header row with the back button and title above a body row, where the scrolling
// options sit beside the description. The context that is open during construction owns the
// autofocus setting made at the end.
ConfigSubMenu::ConfigSubMenu(Element* parent) : Element(parent, 0, "div") {
    const ContextId context = get_current_context();
    set_display(Display::Flex);
    set_flex(1.0f, 1.0f, 100.0f, Unit::Percent);
    set_flex_direction(FlexDirection::Column);
    set_height(100.0f, Unit::Percent);

    header_container = context.create_element<Container>(this, FlexDirection::Row, JustifyContent::FlexStart, 0);
    header_container->set_flex_grow(0.0f);
    header_container->set_align_items(AlignItems::Center);
    header_container->set_padding(12.0f);
    header_container->set_gap(24.0f);
    back_button = context.create_element<Button>(header_container, "Back", ButtonStyle::Secondary);
    back_button->add_pressed_callback([this] { back_button_pressed(); });
    title_label = context.create_element<Label>(header_container, "Title", LabelStyle::Large);

    body_container = context.create_element<Container>(this, FlexDirection::Row, JustifyContent::SpaceEvenly, 0);
    body_container->set_padding(32.0f);
    config_container =
        context.create_element<Container>(body_container, FlexDirection::Column, JustifyContent::Center, 0);
    config_container->set_display(Display::Block);
    config_container->set_flex_basis(100.0f, Unit::Percent);
    config_container->set_align_items(AlignItems::Center);
    config_scroll_container = context.create_element<ScrollContainer>(config_container, ScrollDirection::Vertical);
    description_label = context.create_element<Label>(body_container, "", LabelStyle::Small);
    description_label->set_min_width(800.0f);
    description_label->set_padding_left(16.0f);
    description_label->set_padding_right(16.0f);

    // Rows come and go with clear_options, while the back button lasts as long as the page, so it
    // can always take the first focus.
    context.set_autofocus_element(back_button);
}

// Changes the title only; rows from an earlier page are left in place.
void ConfigSubMenu::enter(const std::string& title) { title_label->set_text(title); }

// The list and the description pointer refer to rows just removed, so both are reset along with
// them. The empty list also makes the next add_option start a new chain at the back button.
void ConfigSubMenu::clear_options() {
    config_scroll_container->clear_children();
    config_option_elements.clear();
    description_option_element = nullptr;
}

// Expects a row already created in the scroll container. Rows are navigated in the order of these
// calls, which therefore has to match the order of creation.
void ConfigSubMenu::add_option(ConfigOptionElement* option, const std::string& id, const std::string& name,
                               const std::string& description) {
    option->set_option_id(id);
    option->set_name(name);
    option->set_description(description);
    option->set_hover_callback(
        [this](ConfigOptionElement* row, bool active) { set_description_option_element(row, active); });
    // The focus callback delivers an id rather than a row, so the row pointer is captured here;
    // the hover callback passes the row itself.
    option->set_focus_callback(
        [this, option](const std::string&, bool active) { set_description_option_element(option, active); });
    // For rows A, B and C the links are Back-A, A-B and B-C, each set in both directions. Nothing
    // is set for Down on the last row until another one follows it.
    if (config_option_elements.empty()) {
        back_button->set_nav(NavDirection::Down, option->get_focus_element());
        option->set_nav(NavDirection::Up, back_button);
    } else {
        ConfigOptionElement* last = config_option_elements.back();
        last->set_nav(NavDirection::Down, option->get_focus_element());
        option->set_nav(NavDirection::Up, last->get_focus_element());
    }
    // Added last, because the linking above needs back() to be the previous row.
    config_option_elements.push_back(option);
}

void ConfigSubMenu::add_slider_option(const std::string& id, const std::string& name, const std::string& description,
                                      double value, double min, double max, double step, bool percent,
                                      std::function<void(const std::string&, double)> callback) {
    // The row is a child of the scroll container, so clear_options removes it together with the
    // callback moved into it.
    auto* row = get_current_context().create_element<ConfigOptionSlider>(config_scroll_container, value, min, max, step,
                                                                         percent, std::move(callback));
    add_option(row, id, name, description);
}

void ConfigSubMenu::add_text_option(const std::string& id, const std::string& name, const std::string& description,
                                    const std::string& text,
                                    std::function<void(const std::string&, const std::string&)> callback) {
    auto* row =
        get_current_context().create_element<ConfigOptionTextInput>(config_scroll_container, text, std::move(callback));
    add_option(row, id, name, description);
}

// The value is an index into the options; one past the end leaves every option unselected.
void ConfigSubMenu::add_radio_option(const std::string& id, const std::string& name, const std::string& description,
                                     uint32_t value, const std::vector<std::string>& options,
                                     std::function<void(const std::string&, uint32_t)> callback) {
    auto* row = get_current_context().create_element<ConfigOptionRadio>(config_scroll_container, value, options,
                                                                        std::move(callback));
    add_option(row, id, name, description);
}

void ConfigSubMenu::set_description_option_element(ConfigOptionElement* option, bool active) {
    if (active) {
        // The latest hover or focus wins. If focus moves from A to B and B is activated before A
        // is deactivated, A's late message no longer matches the current row and is ignored, so
        // B's description stays.
        description_option_element = option;
    } else if (option == description_option_element) {
        description_option_element = nullptr;
        description_label->set_text("");
        return;
    } else {
        return;
    }
    description_label->set_text(description_option_element ? description_option_element->get_description() : "");
}

// Goes back to the configuration menu, unlike close_config_menu_impl, which hides the sub menu
// without showing that menu again. Focus is set last, once the menu has been shown.
void ConfigSubMenu::back_button_pressed() {
    hide_context(sub_menu_context);
    show_context(get_config_context_id(), "");
    focus_mod_configure_button();
}

// Needs an open context, since the page is created through get_current_context(). The wrapper
// makes this RmlUi element usable as a parent, so it has to exist before the page is created under
// it.
ElementConfigSubMenu::ElementConfigSubMenu(const Rml::String& tag) : Rml::Element(tag) {
    SetProperty("display", "flex");
    SetProperty("width", "100%");
    SetProperty("height", "100%");
    wrapper = std::make_unique<recompui::Element>(this);
    config_sub_menu = get_current_context().create_element<ConfigSubMenu>(wrapper.get());
}

ElementConfigSubMenu::~ElementConfigSubMenu() = default;

void ElementConfigSubMenu::set_display(bool shown) { SetProperty("display", shown ? "block" : "none"); }

} // namespace recompui
