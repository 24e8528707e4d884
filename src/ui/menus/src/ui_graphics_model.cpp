// The graphics tab: "graphics_model" over the pending configuration, the
// downsampling text and the apply hint.
#include "recompui/ui_config_menu.h"
#include "ui_menu_models.h"
#include "zaduzudavov/gfx.h"
#include "zaduzudavov/timers.h"
#include "zorv/config/graphics_config.h"

namespace recompui::menus {

// Holds the edits made in the tab until they are applied. The bindings below capture pointers to
// its fields, so it has to stay at namespace scope and outlive the model.
zaduzudavov::renderer::GraphicsConfig new_options;
bool msaa2x_supported = false;
bool msaa4x_supported = false;
bool msaa8x_supported = false;
bool sample_positions_supported = false;

// Copies field by field. A field added to the configuration has to be added here and in
// graphics_configs_equal, or an edit to it is neither carried over nor noticed as a change.
void copy_graphics_config(zaduzudavov::renderer::GraphicsConfig& to,
                          const zaduzudavov::renderer::GraphicsConfig& from) {
    to.developer_mode = from.developer_mode;
    to.res_option = from.res_option;
    to.wm_option = from.wm_option;
    to.hr_option = from.hr_option;
    to.api_option = from.api_option;
    to.ar_option = from.ar_option;
    to.msaa_option = from.msaa_option;
    to.rr_option = from.rr_option;
    to.hpfb_option = from.hpfb_option;
    to.rr_manual_value = from.rr_manual_value;
    to.ds_option = from.ds_option;
}

// Compares the same eleven fields that copy_graphics_config copies, so a fresh copy compares equal
// to its source. The "options_changed" variable depends on that.
bool graphics_configs_equal(const zaduzudavov::renderer::GraphicsConfig& a,
                            const zaduzudavov::renderer::GraphicsConfig& b) {
    return a.developer_mode == b.developer_mode && a.res_option == b.res_option && a.wm_option == b.wm_option &&
           a.hr_option == b.hr_option && a.api_option == b.api_option && a.ar_option == b.ar_option &&
           a.msaa_option == b.msaa_option && a.rr_option == b.rr_option && a.hpfb_option == b.hpfb_option &&
           a.rr_manual_value == b.rr_manual_value && a.ds_option == b.ds_option;
}

namespace {

using zaduzudavov::renderer::Resolution;

// Empty for no downsampling at a fixed resolution.
const char* ds_info() {
    // Works on the numeric values of the enumeration: 0 and 1 are the two fixed resolutions and
    // any other value counts as auto. Reordering the enumerators would silently select the wrong
    // text.
    const int resolution = static_cast<int>(new_options.res_option);
    if (resolution != 0 && resolution != 1)
        return "Downsampling is not available at auto resolution";
    // With resolution 1 and a factor of 2 the text is "Rendered in 960p and scaled to 480p". A
    // factor other than 2 or 4 gives an empty text.
    switch (new_options.ds_option) {
    case 2:
        return resolution == 0 ? "Rendered in 480p and scaled to 240p" : "Rendered in 960p and scaled to 480p";
    case 4:
        return resolution == 0 ? "Rendered in 960p and scaled to 240p" : "Rendered in 4K and scaled to 480p";
    default:
        return "";
    }
}

// Binds an integer field of new_options. The lambdas keep the pointer rather than a copy, so value
// must outlive the model.
void bind_pending_int(Rml::DataModelConstructor& constructor, const char* name, int32_t* value, bool marks_ds_info,
                      bool reads_auto) {
    constructor.BindFunc(
        name,
        [value, reads_auto](Rml::Variant& out) {
            // With reads_auto set, auto resolution reads as 1 while the stored value stays
            // untouched: a stored 4 reads as 1 under Auto and as 4 again once a fixed resolution
            // is chosen.
            out = reads_auto && new_options.res_option == Resolution::Auto ? 1 : *value;
        },
        [value, marks_ds_info](const Rml::Variant& in) {
            int read = 0;
            (void)in.GetInto(read); // unreadable: 0
            *value = read;
            // "options_changed" is computed on reading, so it has to be marked after each write or
            // the document keeps showing the old answer.
            dirty(graphics_model_handle, "options_changed");
            if (marks_ds_info)
                dirty(graphics_model_handle, "ds_info");
        });
}

} // namespace

void make_graphics_bindings(Rml::Context* context) {
    Rml::DataModelConstructor constructor = create_model(context, "graphics_model", "the graphics config menu");
    zaduzudavov::sleep_milliseconds(50);
    // Starts the pending copy from the renderer's current configuration, so "options_changed"
    // reads false until an option is edited.
    copy_graphics_config(new_options, zaduzudavov::renderer::get_graphics_config());
    bind_config_list_events(constructor);
    // Bound by hand because bind_option does not mark "ds_option". That variable reads as 1 under
    // Auto, so switching between Auto and a fixed resolution changes its displayed value without
    // any write to it.
    constructor.BindFunc(
        "res_option", [](Rml::Variant& out) { get_option(new_options.res_option, out); },
        [](const Rml::Variant& in) {
            set_option(new_options.res_option, in);
            dirty(graphics_model_handle, "options_changed");
            dirty(graphics_model_handle, "ds_info");
            dirty(graphics_model_handle, "ds_option");
        });
    bind_option(constructor, "wm_option", &new_options.wm_option);
    bind_option(constructor, "ar_option", &new_options.ar_option);
    bind_option(constructor, "hr_option", &new_options.hr_option);
    bind_option(constructor, "msaa_option", &new_options.msaa_option);
    bind_option(constructor, "rr_option", &new_options.rr_option);
    // The manual refresh value has no influence on the downsampling text, so it marks only
    // "options_changed".
    bind_pending_int(constructor, "rr_manual_value", &new_options.rr_manual_value, false, false);
    bind_pending_int(constructor, "ds_option", &new_options.ds_option, true, true);
    // Bound without a setter, so the document can only read it.
    constructor.BindFunc("display_refresh_rate",
                         [](Rml::Variant& out) { out = zaduzudavov::get_display_refresh_rate(); });
    // Compares with the renderer's configuration on each read instead of keeping a flag, so
    // changing an option and then changing it back reads as false again.
    constructor.BindFunc("options_changed", [](Rml::Variant& out) {
        out = !graphics_configs_equal(zaduzudavov::renderer::get_graphics_config(), new_options);
    });
    constructor.BindFunc("ds_info", [](Rml::Variant& out) { out = std::string(ds_info()); });
    // With a controller, each bound slot's text gets a leading space, so two bindings A and B give
    // " A B". The keyboard hint is a fixed glyph.
    constructor.BindFunc("gfx_help__apply", [](Rml::Variant& out) {
        out = cont_active ? controller_binding_texts(zorv::input::GameInput::APPLY_MENU, " ") : std::string(" \uFF26");
    });
    // These flags are bound by address. Code that changes one later has to mark its name in the
    // model before the document shows the new value.
    constructor.Bind("msaa2x_supported", &msaa2x_supported);
    constructor.Bind("msaa4x_supported", &msaa4x_supported);
    constructor.Bind("msaa8x_supported", &msaa8x_supported);
    constructor.Bind("sample_positions_supported", &sample_positions_supported);
    graphics_model_handle = constructor.GetModelHandle();
}

} // namespace recompui::menus
