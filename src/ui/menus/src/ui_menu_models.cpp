// The shared binding helpers and the navigation-help, general, sound and debug models.
#include "ui_menu_models.h"

#include <stdexcept>

#include <rml/Event.h>
#include <rml/Log.h>

#include "zorv/config/graphics_config.h"
#include "zorv/config/settings.h"
#include "zorv/input/options.h"

namespace recompui::menus {

// Each handle is empty until the matching make function stores it. The dirty helpers skip empty
// handles, so a notification that arrives earlier is dropped without harm, and the document reads
// the current value when the model is first used.
Rml::DataModelHandle nav_help_model_handle;
Rml::DataModelHandle general_model_handle;
Rml::DataModelHandle sound_options_model_handle;
Rml::DataModelHandle controls_model_handle;
Rml::DataModelHandle graphics_model_handle;
Rml::DataModelHandle debug_model_handle;

namespace {
// The highlighted row, or -1 for none. The models that call bind_config_list_events share this one
// index, so it holds the row of whichever list reported last.
int focused_config_option_index = -1;
} // namespace

// The test lets the settings notifiers and the graphics setters call this at any time, even before
// the model they name has been made.
void dirty(Rml::DataModelHandle handle, const char* name) {
    if (handle)
        handle.DirtyVariable(name);
}

void dirty_all(Rml::DataModelHandle handle) {
    if (handle)
        handle.DirtyAllVariables();
}

Rml::DataModelConstructor create_model(Rml::Context* context, const char* name, const char* what) {
    // A null context gives an empty constructor, so it fails the same check as a model that could
    // not be created.
    Rml::DataModelConstructor constructor = context ? context->CreateDataModel(name) : Rml::DataModelConstructor();
    if (!constructor)
        throw std::runtime_error(std::string("Failed to make RmlUi data model for ") + what);
    return constructor;
}

// Both forms of bind_option end here, including those of the general model. Marking "ds_info" for
// an option that does not affect it costs only another read.
void mark_options_changed() {
    dirty(graphics_model_handle, "options_changed");
    dirty(graphics_model_handle, "ds_info");
}

// Neither lambda marks the variable after a write. The document is refreshed by the store's
// notifier, which finds the variable by name, so the bound name has to equal the one the store
// reports.
void bind_atomic(Rml::DataModelConstructor& constructor, const char* name, int (*get)(), void (*set)(int)) {
    constructor.BindFunc(
        name, [get](Rml::Variant& out) { out = get(); },
        [set](const Rml::Variant& in) {
            int value = 0;
            (void)in.GetInto(value); // unreadable: 0
            set(value);
        });
}

// Shows the flag as 1 or 0 so that a document can treat it like the integer options. A written 2
// is stored as true and reads back as 1. The accessor types select this overload.
void bind_atomic(Rml::DataModelConstructor& constructor, const char* name, bool (*get)(), void (*set)(bool)) {
    constructor.BindFunc(
        name, [get](Rml::Variant& out) { out = get() ? 1 : 0; },
        [set](const Rml::Variant& in) {
            int value = 0;
            (void)in.GetInto(value);
            set(value != 0);
        });
}

void bind_plain(Rml::DataModelConstructor& constructor, const char* name, int (*get)(), void (*set)(int)) {
    constructor.BindFunc(
        name, [get](Rml::Variant& out) { out = get(); },
        [set](const Rml::Variant& in) {
            int value = 0;
            // Writing "abc" over a setting of 50 keeps the 50, where bind_atomic would store 0.
            if (in.GetInto(value))
                set(value);
        });
}

// When the pointer leaves a child of the row, the mouseout bubbles up: the target is the child but
// the current element is the row. Treating that as leaving the row would drop the highlight while
// the pointer may still be inside it. An index other than -1 is never ignored.
bool ignored_row_event(int index, Rml::Event& event) {
    return index == -1 && event.GetType() == "mouseout" && event.GetCurrentElement() != event.GetTargetElement();
}

// Tests the size before indexing, so a call with too few arguments is logged instead of read out
// of bounds. Arguments are counted from 0, also in the log line.
bool int_argument(const Rml::VariantList& arguments, size_t i, const char* callback, int& out) {
    if (i < arguments.size() && arguments[i].GetInto(out))
        return true;
    Rml::Log::Message(Rml::Log::LT_WARNING, "%s: argument %zu is missing or not a number", callback, i);
    return false;
}

// Has to be called for each model whose list highlights rows, because event callbacks and
// variables belong to one model even though the index behind them is shared.
void bind_config_list_events(Rml::DataModelConstructor& constructor) {
    constructor.BindEventCallback(
        "set_cur_config_index", [](Rml::DataModelHandle handle, Rml::Event& event, const Rml::VariantList& arguments) {
            int index = 0;
            // The argument is read first, since ignored_row_event needs the index it fills in.
            // Either refusal leaves the current highlight as it was.
            if (!int_argument(arguments, 0, "set_cur_config_index", index) || ignored_row_event(index, event))
                return;
            focused_config_option_index = index;
            // Marks only the model that raised the event; other models sharing the index are not
            // told to read it again.
            handle.DirtyVariable("cur_config_index");
        });
    constructor.BindFunc("cur_config_index", [](Rml::Variant& out) { out = focused_config_option_index; });
}

int get_focused_config_option_index() { return focused_config_option_index; }

// Walks the slots in order and skips unbound ones. With the prefix " ", slots "A" and "B" give " A
// B", and "A" with an empty second slot gives " A". If nothing is bound, the result is empty.
std::string controller_binding_texts(zorv::input::GameInput input, const char* prefix) {
    std::string text;
    for (size_t slot = 0; slot < zorv::input::bindings_per_input; ++slot) {
        const std::string part =
            zorv::input::get_input_binding(input, slot, zorv::input::InputDevice::Controller).to_string();
        if (!part.empty())
            text += prefix + part;
    }
    return text;
}

// The three texts look at cont_active on each read, so they follow a switch between controller and
// keyboard, but only after the variables have been marked.
void make_nav_help_bindings(Rml::Context* context) {
    Rml::DataModelConstructor constructor = create_model(context, "nav_help_model", "nav help");
    constructor.BindFunc("nav_help__navigate",
                         [](Rml::Variant& out) { out = std::string(cont_active ? "\u21CE" : "\u2424\u242B"); });
    constructor.BindFunc("nav_help__accept", [](Rml::Variant& out) {
        out = cont_active ? controller_binding_texts(zorv::input::GameInput::ACCEPT_MENU, "") : "\u242E";
    });
    constructor.BindFunc("nav_help__exit", [](Rml::Variant& out) {
        out = cont_active ? controller_binding_texts(zorv::input::GameInput::TOGGLE_MENU, "") : "\u242F";
    });
    nav_help_model_handle = constructor.GetModelHandle();
}

void make_general_bindings(Rml::Context* context) {
    namespace input = zorv::input;
    namespace config = zorv::config;
    Rml::DataModelConstructor constructor = create_model(context, "general_model", "the control options menu");
    bind_config_list_events(constructor);
    // Taken before the variables are bound; the handle refers to the model as a whole, so it
    // covers the later bindings too.
    general_model_handle = constructor.GetModelHandle();
    // The sliders use bind_plain, so text that is not a number leaves the stored setting alone.
    bind_plain(constructor, "rumble_strength", input::get_rumble_strength, input::set_rumble_strength);
    bind_plain(constructor, "gyro_sensitivity", input::get_gyro_sensitivity, input::set_gyro_sensitivity);
    bind_plain(constructor, "mouse_sensitivity", input::get_mouse_sensitivity, input::set_mouse_sensitivity);
    bind_plain(constructor, "joystick_deadzone", input::get_joystick_deadzone, input::set_joystick_deadzone);
    bind_plain(constructor, "joystick_range", input::get_joystick_range, input::set_joystick_range);
    // These go through the accessor form of bind_option. It marks the graphics variables but not
    // the option's own name, which is left to general_option_changed and the settings notifier.
    bind_option(constructor, "targeting_mode", config::get_targeting_mode, config::set_targeting_mode);
    bind_option(constructor, "background_input_mode", input::get_background_input_mode,
                input::set_background_input_mode);
    bind_option(constructor, "autosave_mode", config::get_autosave_mode, config::set_autosave_mode);
    bind_option(constructor, "camera_invert_mode", config::get_camera_invert_mode, config::set_camera_invert_mode);
    bind_option(constructor, "analog_cam_mode", config::get_analog_cam_mode, config::set_analog_cam_mode);
    bind_option(constructor, "analog_camera_invert_mode", config::get_analog_camera_invert_mode,
                config::set_analog_camera_invert_mode);
    bind_option(constructor, "hud_mode", config::get_hud_mode, config::set_hud_mode);
    bind_option(constructor, "minimap_mode", config::get_minimap_mode, config::set_minimap_mode);
    bind_atomic(constructor, "zorvmod_check", config::get_zorvmod_check, config::set_zorvmod_check);
}

void make_sound_options_bindings(Rml::Context* context) {
    namespace config = zorv::config;
    Rml::DataModelConstructor constructor = create_model(context, "sound_options_model", "the sound options menu");
    bind_config_list_events(constructor);
    sound_options_model_handle = constructor.GetModelHandle();
    // The volumes and the subtitle flag rely on setting_changed to mark them through the sound
    // handle, so the names here must match those the store reports.
    bind_atomic(constructor, "main_volume", config::get_main_volume, config::set_main_volume);
    bind_atomic(constructor, "bgm_volume", config::get_bgm_volume, config::set_bgm_volume);
    bind_atomic(constructor, "sfx_volume", config::get_sfx_volume, config::set_sfx_volume);
    bind_atomic(constructor, "dialog_volume", config::get_dialog_volume, config::set_dialog_volume);
    bind_atomic(constructor, "subtitles", config::get_subtitles_enabled, config::set_subtitles_enabled);
}

void make_debug_bindings(Rml::Context* context) {
    namespace config = zorv::config;
    Rml::DataModelConstructor constructor = create_model(context, "debug_model", "the debug menu");
    debug_model_handle = constructor.GetModelHandle();
    bind_config_list_events(constructor);
    // As in the sound model, the refresh after a write comes from the settings notifier, here
    // through the debug handle. An unreadable value turns a flag off.
    bind_atomic(constructor, "debug_dll_logging_enabled", config::get_debug_dll_logging_enabled,
                config::set_debug_dll_logging_enabled);
    bind_atomic(constructor, "debug_diprintf_enabled", config::get_debug_diprintf_enabled,
                config::set_debug_diprintf_enabled);
    bind_atomic(constructor, "debug_reasset_loglevel", config::get_debug_reasset_loglevel,
                config::set_debug_reasset_loglevel);
    bind_atomic(constructor, "debug_recompsave_enabled", config::get_debug_recompsave_enabled,
                config::set_debug_recompsave_enabled);
}

// Installed by install_menus as the input options' notifier, so options changed outside the menu
// also refresh the general tab.
void general_option_changed(const char* name) { dirty(general_model_handle, name); }

} // namespace recompui::menus
