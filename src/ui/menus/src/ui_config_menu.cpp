// The configuration menu: its controller, events, tab listener, the close step with
// its apply-or-discard prompt, the quit prompt and the two outside graphics calls.
#include "recompui/ui_config_menu.h"

#include <stdexcept>

#include <rml/ElementDocument.h>
#include <rml/ElementFormControls.h>
#include <rml/Event.h>

#include "recompui/recompui.h"
#include "recompui/ui_mod_menu.h"
#include "recompui/ui_prompt.h"
#include "recompui/ui_shown_contexts.h"
#include "recompui/ui_state.h"
#include "ui_menu_models.h"
#include "zaduzudavov/game_status.h"
#include "zaduzudavov/gfx.h"
#include "zorv/config/config.h"
#include "zorv/renderer/render_context.h"
#include "zorv/runtime/window.h"

namespace recompui {

namespace {

using namespace menus;

// Keeps the graphics options being edited in new_options apart from the live configuration held by
// the renderer until they are applied. The controller loads the document into config_context,
// registers the named events and builds the data models those events mark dirty. Closing compares
// the two copies: equal ones lead straight to close_config_menu_impl, differing ones first go
// through a prompt that settles which copy wins. Element lookups go through config_context, so
// they return null until load_document has filled it.
ContextId config_context = ContextId::null();

// The mods tab points the buttons at its own first entry, so a change to another tab has to undo
// that or the buttons would keep a target on a hidden panel.
class ConfigTabsetListener final : public Rml::EventListener {
public:
    void ProcessEvent(Rml::Event& event) override {
        if (event.GetId() != Rml::EventId::Tabchange)
            return;
        const int tab_index = event.GetParameter<int>("tab_index", 0);
        // The mods tab hands the tab buttons' downward navigation to its first entry.
        if (tab_index == static_cast<int>(ConfigTab::Mods)) {
            set_config_tabset_mod_nav();
            return;
        }
        // The current element is the tab set this listener is attached to; RmlUi keeps the tab
        // buttons under its "tabs" child.
        Rml::Element* tabs = get_child_by_tag(event.GetCurrentElement(), "tabs");
        if (tabs == nullptr)
            return;
        for (int i = 0; i < tabs->GetNumChildren(); ++i)
            tabs->GetChild(i)->SetProperty("nav-down", "auto");
    }
};

void mark_graphics_all() { dirty_all(graphics_model_handle); }

// Neither argument is used, which lets config_keydown forward its own key event here.
void apply_options(const std::string&, Rml::Event&) {
    dirty(graphics_model_handle, "options_changed");
    apply_graphics_config();
}

void config_keydown(const std::string& param, Rml::Event& event) {
    // While a prompt is open its keys must not reach the menu, or Escape would start a second
    // close beneath the first.
    if (is_prompt_open() || event.GetId() != Rml::EventId::Keydown)
        return;
    // A missing parameter reads as KI_UNKNOWN and so matches neither key.
    const int key = event.GetParameter<int>("key_identifier", Rml::Input::KI_UNKNOWN);
    if (key == Rml::Input::KI_F)
        apply_options(param, event);
    else if (key == Rml::Input::KI_ESCAPE)
        close_config_menu();
}

void close_config_menu_backdrop(const std::string&, Rml::Event& event) {
    // Only an event that hit the backdrop itself is in the target phase; one bubbling up from the
    // menu's content is ignored, so using the menu does not close it.
    if (event.GetPhase() == Rml::EventPhase::Target)
        close_config_menu();
}

void toggle_input_device(const std::string&, Rml::Event&) {
    // This switches which device's bindings the controls tab shows and edits, not the device the
    // user is navigating with; cont_active tracks that one separately.
    cur_device = cur_device == zorv::input::InputDevice::Controller ? zorv::input::InputDevice::Keyboard
                                                                    : zorv::input::InputDevice::Controller;
    dirty(controls_model_handle, "input_device_is_keyboard");
    dirty(controls_model_handle, "inputs");
}

// The data models have to exist before the document is loaded, because RmlUi resolves data-model
// names while it builds the elements.
class ConfigMenu final : public MenuController {
public:
    void load_document() override {
        config_context = create_context(zorv::runtime::get_asset_path("config_menu.rml"));
        // The mods tab's list is filled by its first update.
        update_mod_list(false);
        // The lookup reads config_context, so it has to follow the assignment above. RmlUi stores
        // the bare listener pointer, so this controller must outlive the tab set.
        if (Rml::ElementTabSet* tabset = get_config_tabset())
            tabset->AddEventListener(Rml::EventId::Tabchange, &tabset_listener);
    }
    void register_events(UiEventListenerInstancer& listener) override {
        register_event(listener, "apply_options", apply_options);
        register_event(listener, "config_keydown", config_keydown);
        register_event(listener, "close_config_menu_backdrop", close_config_menu_backdrop);
        register_event(listener, "close_config_menu", [](const std::string&, Rml::Event&) { close_config_menu(); });
        register_event(listener, "open_quit_game_prompt",
                       [](const std::string&, Rml::Event&) { zorv::config::open_quit_game_prompt(); });
        register_event(listener, "toggle_input_device", toggle_input_device);
    }
    void make_bindings(Rml::Context* context) override {
        try {
            make_nav_help_bindings(context);
            make_general_bindings(context);
            make_controls_bindings(context);
            make_graphics_bindings(context);
            make_sound_options_bindings(context);
            make_debug_bindings(context);
        } catch (const std::runtime_error& error) {
            // The UI cannot start without its models.
            fatal_error("ConfigMenu::make_bindings", error.what());
        }
    }

private:
    ConfigTabsetListener tabset_listener;
};

// Looks an element up in the configuration document with the caller's context closed.
Rml::Element* config_element(const char* id) {
    const ContextId reopen = try_close_current_context();
    Rml::Element* element = nullptr;
    if (!config_context.is_null())
        if (Rml::ElementDocument* document = config_context.get_document())
            element = document->GetElementById(id);
    // A null id means the caller had no context open. There is no early return above, so the
    // caller's context is reopened even when the lookup fails.
    if (!reopen.is_null())
        reopen.open();
    return element;
}

} // namespace

std::unique_ptr<MenuController> create_config_menu() { return std::make_unique<ConfigMenu>(); }

ContextId config_context_id() { return config_context; }

// Values outside 1 to 5 fall back to the first tab: 5 stays 5, while 6 and -1 both become 0.
int config_tab_to_index(ConfigTab tab) {
    const int value = static_cast<int>(tab);
    return value >= 1 && value <= 5 ? value : 0;
}

void set_config_tab(ConfigTab tab) {
    if (Rml::ElementTabSet* tabset = get_config_tabset())
        tabset->SetActiveTab(config_tab_to_index(tab));
}

// The cast gives null both when the element is missing and when it is no tab set, so callers need
// a single check.
Rml::ElementTabSet* get_config_tabset() { return dynamic_cast<Rml::ElementTabSet*>(config_element("config_tabset")); }

Rml::Element* get_mod_tab() { return config_element("tab_mods"); }

// Looks at direct children only and returns the first match; deeper descendants are not searched.
Rml::Element* get_child_by_tag(Rml::Element* parent, const std::string& tag) {
    if (parent == nullptr)
        return nullptr;
    for (int i = 0; i < parent->GetNumChildren(); ++i) {
        Rml::Element* child = parent->GetChild(i);
        if (child->GetTagName() == tag)
            return child;
    }
    return nullptr;
}

void apply_graphics_config() { zaduzudavov::renderer::set_graphics_config(new_options); }

// When the copies differ, this returns with the menu still shown, and the action chosen in the
// prompt closes it later. Callers must not assume the menu is gone afterwards.
void close_config_menu() {
    if (graphics_configs_equal(zaduzudavov::renderer::get_graphics_config(), new_options)) {
        close_config_menu_impl();
        return;
    }
    open_choice_prompt(
        "Graphics options have changed", "Would you like to apply or discard the changes?", "Apply", "Discard",
        [] {
            apply_graphics_config();
            mark_graphics_all();
            close_config_menu_impl();
        },
        [] {
            // Copying the live configuration back makes both copies equal again, so the next close
            // needs no prompt. The marks make the controls show the restored values.
            copy_graphics_config(new_options, zaduzudavov::renderer::get_graphics_config());
            mark_graphics_all();
            close_config_menu_impl();
        },
        ButtonVariant::Success, ButtonVariant::Error, true, "config__close-menu-button");
}

// Settings are saved before anything is hidden. Only one context is hidden: the sub menu if it is
// shown, otherwise the configuration menu. The launcher returns only while no game is running.
void close_config_menu_impl() {
    (void)zorv::config::save_config(); // a failure has been reported
    const ContextId sub_menu = get_config_sub_menu_context_id();
    if (!sub_menu.is_null() && is_context_shown(sub_menu))
        hide_context(sub_menu);
    else
        hide_context(config_context);
    if (!zaduzudavov::is_game_started())
        show_context(get_launcher_context_id(), "");
}

void toggle_fullscreen() {
    {
        // The lock covers reading, changing, applying and marking as one step; the block ends
        // before the save below, so the file is not written while holding it.
        detail::UiStateLock lock;
        // Before the graphics model exists the pending copy holds no user setting yet:
        // start from the live configuration so that only the window mode changes.
        if (!graphics_model_handle)
            copy_graphics_config(new_options, zaduzudavov::renderer::get_graphics_config());
        // Any mode other than Windowed turns into Windowed, so repeated calls alternate between
        // two values.
        new_options.wm_option = new_options.wm_option == zaduzudavov::renderer::WindowMode::Windowed
                                    ? zaduzudavov::renderer::WindowMode::Fullscreen
                                    : zaduzudavov::renderer::WindowMode::Windowed;
        apply_graphics_config();
        dirty(graphics_model_handle, "wm_option");
    }
    // A shown menu saves the settings when it closes.
    if (!is_any_context_shown())
        (void)zorv::config::save_config(); // a failure has been reported
}

void update_supported_options() {
    // Both renderer queries are made before the lock is taken, which keeps the locked part short.
    const int max_msaa = zorv::renderer::VE64MaxMSAA();
    const bool sample_positions = zorv::renderer::VE64SamplePositionsSupported();
    detail::UiStateLock lock;
    // The maximum is compared as a step, not a sample count: a value of 2 enables 2x and 4x but
    // leaves 8x off.
    msaa2x_supported = max_msaa > 0;
    msaa4x_supported = max_msaa > 1;
    msaa8x_supported = max_msaa > 2;
    sample_positions_supported = sample_positions;
    // The pending copy is replaced as a whole, so edits not yet applied are dropped here.
    copy_graphics_config(new_options, zaduzudavov::renderer::get_graphics_config());
    mark_graphics_all();
}

} // namespace recompui

namespace zorv::config {

// Cancel is given an empty action, so only the Quit choice has an effect of its own.
void open_quit_game_prompt() {
    recompui::open_choice_prompt(
        "Are you sure you want to quit?", "Any progress since your last save will be lost.", "Quit", "Cancel",
        [] { zaduzudavov::quit(); }, [] {}, recompui::ButtonVariant::Error, recompui::ButtonVariant::Tertiary, true,
        "config__quit-game-button");
}

} // namespace zorv::config
