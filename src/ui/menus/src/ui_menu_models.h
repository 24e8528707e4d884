// State shared by the configuration menu's data models, private to the menus: the
// model handles, the device flags of the controls tab, the pending graphics copy and
// the binding helpers the models share.
// Threads: the UI thread inside the engine's processing, or any thread holding
// ui_state_mutex (see ui_menus_install.h).
#pragma once

#include <atomic>
#include <string>

#include <nlohmann/json.hpp>
#include <rml/Context.h>
#include <rml/DataModelHandle.h>

#include "zaduzudavov/renderer_types.h"
#include "zorv/input/bindings.h"

namespace recompui::menus {

extern Rml::DataModelHandle nav_help_model_handle;
extern Rml::DataModelHandle general_model_handle;
extern Rml::DataModelHandle sound_options_model_handle;
extern Rml::DataModelHandle controls_model_handle;
extern Rml::DataModelHandle graphics_model_handle;
extern Rml::DataModelHandle debug_model_handle;

// Marks the variable when the model exists.
void dirty(Rml::DataModelHandle handle, const char* name);
void dirty_all(Rml::DataModelHandle handle);

// The controls tab: the device it shows (0 controller, 1 keyboard) and whether a
// controller drives the UI.
extern zorv::input::InputDevice cur_device;
extern bool cont_active;
// The menu's pending graphics configuration and what the device supports.
extern zaduzudavov::renderer::GraphicsConfig new_options;
extern bool msaa2x_supported;
extern bool msaa4x_supported;
extern bool msaa8x_supported;
extern bool sample_positions_supported;

// All eleven fields that the menu edits or carries.
void copy_graphics_config(zaduzudavov::renderer::GraphicsConfig& to, const zaduzudavov::renderer::GraphicsConfig& from);
bool graphics_configs_equal(const zaduzudavov::renderer::GraphicsConfig& a,
                            const zaduzudavov::renderer::GraphicsConfig& b);

// The display texts of both controller slots of an input, joined; with prefix before
// each non-empty one.
std::string controller_binding_texts(zorv::input::GameInput input, const char* prefix);

// Creates the model or ends the UI start-up with "Failed to make RmlUi data model for
// <what>".
Rml::DataModelConstructor create_model(Rml::Context* context, const char* name, const char* what);

// An enumeration shown as the settings files' text of its value (their tables, exact
// and case-sensitive; an unknown text stores entry 0, a value without a text reads as
// entry 0's). The setter also marks "options_changed" and "ds_info" in the graphics
// model.
template <typename E> void get_option(const E& value, Rml::Variant& out) {
    nlohmann::json text;
    to_json(text, value);
    out = text.get<std::string>();
}
template <typename E> void set_option(E& value, const Rml::Variant& in) {
    from_json(nlohmann::json(in.Get<std::string>()), value);
}
void mark_options_changed();
template <typename E> void bind_option(Rml::DataModelConstructor& constructor, const char* name, E* value) {
    constructor.BindFunc(
        name, [value](Rml::Variant& out) { get_option(*value, out); },
        [value](const Rml::Variant& in) {
            set_option(*value, in);
            mark_options_changed();
        });
}
// An enumeration kept by the settings store, read and written through its accessors.
template <typename E>
void bind_option(Rml::DataModelConstructor& constructor, const char* name, E (*get)(), void (*set)(E)) {
    constructor.BindFunc(
        name, [get](Rml::Variant& out) { get_option(get(), out); },
        [set](const Rml::Variant& in) {
            E value{};
            set_option(value, in);
            set(value);
            mark_options_changed();
        });
}
// An integer the store keeps atomically: an unreadable value stores 0; the setter
// marks the name in its model (the store's notifier does so).
void bind_atomic(Rml::DataModelConstructor& constructor, const char* name, int (*get)(), void (*set)(int));
void bind_atomic(Rml::DataModelConstructor& constructor, const char* name, bool (*get)(), void (*set)(bool));
// An integer bound as a plain value: an unreadable value leaves it unchanged.
void bind_plain(Rml::DataModelConstructor& constructor, const char* name, int (*get)(), void (*set)(int));
// "set_cur_config_index" and "cur_config_index", the highlighted row of a list.
void bind_config_list_events(Rml::DataModelConstructor& constructor);
int get_focused_config_option_index();

// Whether a row event should be ignored: -1 from a mouseout that bubbled up from a
// child of the row.
bool ignored_row_event(int index, Rml::Event& event);
// Argument i of a document's call read as an integer; false (one log line) when it is
// missing or unreadable.
bool int_argument(const Rml::VariantList& arguments, size_t i, const char* callback, int& out);

// The models, in the order the configuration menu makes them.
void make_nav_help_bindings(Rml::Context* context);
void make_general_bindings(Rml::Context* context);
void make_controls_bindings(Rml::Context* context);
void make_graphics_bindings(Rml::Context* context);
void make_sound_options_bindings(Rml::Context* context);
void make_debug_bindings(Rml::Context* context);

// The notifiers the settings store calls.
void general_option_changed(const char* name);

} // namespace recompui::menus
