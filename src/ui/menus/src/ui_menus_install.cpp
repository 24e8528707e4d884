/*
 * Connects the menus to the UI core and to the settings stores. install_menus hands the core a
 * table of factories, context getters and input hooks, then registers two notifiers. From then on
 * a changed setting travels from its store to the handle of the model that shows it, which marks
 * the variable to be read again.
 */
#include "recompui/ui_menus_install.h"

#include "recompui/ui_config_menu.h"
#include "recompui/ui_config_sub_menu.h"
#include "recompui/ui_launcher.h"
#include "recompui/ui_mod_menu.h"
#include "ui_menu_models.h"
#include "zorv/config/settings.h"
#include "zorv/input/options.h"

namespace recompui {

namespace {

void setting_changed(zorv::config::SettingsGroup group, const char* name) {
    // Stays empty for a group without a case below, and the dirty helpers then do nothing.
    Rml::DataModelHandle handle;
    switch (group) {
    case zorv::config::SettingsGroup::General:
        handle = menus::general_model_handle;
        break;
    case zorv::config::SettingsGroup::Sound:
        handle = menus::sound_options_model_handle;
        break;
    case zorv::config::SettingsGroup::Debug:
        handle = menus::debug_model_handle;
        break;
    }
    // A null name stands for the whole group, so all variables of the model are marked.
    if (name == nullptr)
        menus::dirty_all(handle);
    else
        menus::dirty(handle, name);
}

} // namespace

void install_menus() {
    Menus installed;
    installed.create_launcher_menu = create_launcher_menu;
    installed.create_config_menu = create_config_menu;
    installed.launcher_context = launcher_context_id;
    installed.config_context = config_context_id;
    // Reads the variable at each call, so a context created after installation is still found.
    installed.config_sub_menu_context = [] { return sub_menu_context; };
    installed.set_cont_or_kb = zorv::input::config_menu_set_cont_or_kb;
    installed.finish_scanning_input = zorv::input::finish_scanning_input;
    set_menus(installed);
    install_mod_menu_elements();
    zorv::config::set_setting_changed_notifier(setting_changed);
    zorv::input::set_option_changed_notifier(menus::general_option_changed);
}

} // namespace recompui
