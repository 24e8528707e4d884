// Dropped files: the user-facing flow of mod installation.
#include <string>
#include <vector>

#include "recomp/mods.h"
#include "recompui/recompui.h"
#include "recompui/ui_config_menu.h"
#include "recompui/ui_mod_installer.h"
#include "recompui/ui_mod_menu.h"
#include "recompui/ui_prompt.h"
#include "recompui/ui_shown_contexts.h"
#include "zaduzudavov/game_status.h"

namespace recompui {

namespace {

std::string join_lines(const std::vector<std::string>& lines) {
    std::string text;
    for (size_t i = 0; i < lines.size(); ++i)
        text += (i == 0 ? "" : "\n") + lines[i];
    return text;
}

void show_install_errors(const std::vector<std::string>& messages) {
    open_info_prompt("Error Installing Mods", join_lines(messages), "OK", {}, ButtonVariant::Tertiary, "");
}

void refresh_mod_list() {
    const ContextId previous = try_close_current_context();
    update_mod_list(true);
    if (!previous.is_null())
        previous.open();
}

// Swaps the pending files into place and rescans; a file that could not be swapped
// is reported rather than passed over as installed.
void finish_and_refresh(const ModInstaller::Result& result) {
    std::vector<std::string> messages;
    ModInstaller::finish_mod_installation(result, messages);
    refresh_mod_list();
    if (!messages.empty())
        show_install_errors(messages);
}

std::string confirmation_line(const ModInstaller::Confirmation& confirmation) {
    const std::string old_version = confirmation.old_version.to_string();
    const std::string new_version = confirmation.new_version.to_string();
    if (confirmation.old_display_name == confirmation.new_display_name)
        return confirmation.old_display_name + " (" + old_version + " -> " + new_version + ")";
    return confirmation.old_display_name + " (" + old_version + ") -> " + confirmation.new_display_name + " (" +
           new_version + ")";
}

ModInstaller::Confirmation make_confirmation(const ModInstaller::Installation& installation) {
    ModInstaller::Confirmation confirmation;
    const std::string old_id = recomp::mods::get_mod_id_from_filename(installation.mod_file.filename());
    std::optional<recomp::mods::ModDetails> old_details;
    if (!old_id.empty())
        old_details = recomp::mods::get_details_for_mod(old_id);
    if (old_details) {
        confirmation.old_display_name = old_details->display_name;
        confirmation.old_mod_id = old_details->mod_id;
        confirmation.old_version = old_details->version;
    } else {
        // (assign rather than a literal: GCC 12 warns falsely on that form here)
        confirmation.old_display_name.assign(1, '?');
        confirmation.old_version = recomp::Version{0, 0, 0, ""};
    }
    confirmation.new_display_name = installation.display_name;
    confirmation.new_mod_id = installation.mod_id;
    confirmation.new_version = installation.mod_version;
    return confirmation;
}

} // namespace

void drop_files(const std::vector<std::filesystem::path>& files) {
    if (zaduzudavov::is_game_started())
        return;

    // Each UI step holds the UI-state lock on its own; the file work below runs without
    // it, so frames (with "Please Wait") are drawn meanwhile.
    {
        detail::UiStateLock lock;
        set_config_tab(ConfigTab::Mods);
        const ContextId config = get_config_context_id();
        if (!config.is_null() && !is_context_shown(config)) {
            hide_all_contexts();
            show_context(config, "");
        }
    }
    open_notification("Installing Mods", "Please Wait", "");
    ModInstaller::Result result;
    ModInstaller::start_mod_installation(files, result);
    close_prompt();

    if (!result.error_messages.empty()) {
        show_install_errors(result.error_messages);
        std::vector<std::string> ignored;
        ModInstaller::cancel_mod_installation(result, ignored);
        return;
    }

    std::vector<std::string> lines;
    for (const ModInstaller::Installation& installation : result.installations) {
        if (installation.needs_overwrite_confirmation)
            lines.push_back(confirmation_line(make_confirmation(installation)));
    }
    if (lines.empty()) {
        finish_and_refresh(result);
        return;
    }

    // Each action owns its copy of the result, so either stays valid after this returns.
    open_choice_prompt(
        "Overwrite Mods?", join_lines(lines), "Overwrite", "Cancel",
        [result] {
            // Closing writes a pending "mods.json" first, so a toggle made just before survives.
            recomp::mods::close_mods();
            finish_and_refresh(result);
        },
        [result] {
            std::vector<std::string> ignored;
            ModInstaller::cancel_mod_installation(result, ignored);
        },
        ButtonVariant::Success, ButtonVariant::Error, true, "");
}

} // namespace recompui
