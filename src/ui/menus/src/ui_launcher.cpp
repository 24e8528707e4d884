// The launcher: "launcher.rml" with "launcher_model", ROM selection and game start.
#include "recompui/ui_launcher.h"

#include <rml/Context.h>

#include "recomp/game.h"
#include "recomp/start.h"
#include "recomp/version.h"
#include "recompui/recompui.h"
#include "recompui/ui_config_menu.h"
#include "recompui/ui_prompt.h"
#include "recompui/ui_shown_contexts.h"
#include "recompui/ui_state.h"
#include "ui_menu_models.h"
#include "zaduzudavov/game_status.h"
#include "zorv/renderer/render_context.h"
#include "zorv/runtime/window.h"

namespace recompui {

namespace {

// The game id of the one supported game.
const std::u8string game_id = u8"qmr-us-v80";

// Bound by address to "launcher_model". A change made after the model exists should go through
// set_rom_valid, which also marks the variable.
bool rom_valid = false;
// Stays null until load_document has created the context.
ContextId launcher_context = ContextId::null();
// Empty until make_bindings has run; set_rom_valid tests it for that reason.
Rml::DataModelHandle model_handle;
// The model binds the address of this string, so it cannot be a local of make_bindings.
std::string version_string;

// Only ever raises the flag; create_launcher_menu is the place that computes it anew. Before the
// model exists the value is simply stored, and the binding picks it up later.
void set_rom_valid() {
    rom_valid = true;
    if (model_handle)
        model_handle.DirtyVariable("rom_valid");
}

// The message of a refused ROM; null for a good one or an unknown result.
const char* rom_message(recomp::RomSelectResult result) {
    switch (result) {
    case recomp::RomSelectResult::Success:
        return nullptr;
    case recomp::RomSelectResult::FileError:
        return "Failed to open ROM file.";
    case recomp::RomSelectResult::NotARom:
        return "This is not a valid ROM file.";
    case recomp::RomSelectResult::IncorrectRom:
        return "This ROM is not the correct game.";
    case recomp::RomSelectResult::NotYet:
        return "This game isn't supported yet.";
    case recomp::RomSelectResult::IncorrectVersion:
        return "This ROM is Quillmoor, but it is the wrong version.\nThis build requires the unmodified USA (En,Fr) "
               "Rev 1 ROM.";
    case recomp::RomSelectResult::GameNotRegistered:
        return "An unknown error has occurred.";
    }
    // Reached only by a value that matches no case above. The caller treats null as nothing to
    // report, so such a result shows no message box.
    return nullptr;
}

void start_game() {
    recomp::start_game(game_id);
    hide_all_contexts();
}

// Chooses the tab before the configuration context is shown, so the menu appears on the requested
// page. The other contexts are hidden first, because hiding them afterwards would also hide the
// one just shown.
void open_config_tab(ConfigTab tab) {
    set_config_tab(tab);
    hide_all_contexts();
    show_context(get_config_context_id(), "");
}

// Connects "launcher.rml" to the functions of this file. The event names and model variables are
// matched by text, so renaming one means changing the document too. The handlers capture nothing
// and work on file-level state, so they do not depend on the lifetime of this object.
class LauncherMenu final : public MenuController {
public:
    void load_document() override { launcher_context = create_context(zorv::runtime::get_asset_path("launcher.rml")); }
    void register_events(UiEventListenerInstancer& listener) override {
        // Only opens the prompt. The "rom_valid" variable changes later, once the file dialog has
        // delivered an accepted ROM.
        register_event(listener, "select_rom", [](const std::string&, Rml::Event&) { select_rom(); });
        register_event(listener, "rom_selected", [](const std::string&, Rml::Event&) { set_rom_valid(); });
        register_event(listener, "start_game", [](const std::string&, Rml::Event&) { start_game_preflight(); });
        register_event(listener, "open_controls",
                       [](const std::string&, Rml::Event&) { open_config_tab(ConfigTab::Controls); });
        register_event(listener, "open_settings",
                       [](const std::string&, Rml::Event&) { open_config_tab(ConfigTab::General); });
        register_event(listener, "open_mods",
                       [](const std::string&, Rml::Event&) { open_config_tab(ConfigTab::Mods); });
        register_event(listener, "exit_game", [](const std::string&, Rml::Event&) { zaduzudavov::quit(); });
    }
    void make_bindings(Rml::Context* context) override {
        // A null context yields an empty constructor, so a missing context and a failed model
        // creation both end in the fatal error below.
        Rml::DataModelConstructor constructor =
            context ? context->CreateDataModel("launcher_model") : Rml::DataModelConstructor();
        if (!constructor)
            fatal_error("LauncherMenu::make_bindings", "Failed to make RmlUi data model for the launcher menu");
        constructor.Bind("rom_valid", &rom_valid);
        version_string = recomp::get_project_version().to_string();
        constructor.Bind("version_number", &version_string);
        model_handle = constructor.GetModelHandle();
    }
};

} // namespace

// Checks the ROM before the menu is built, so the first read of "rom_valid" is already right and
// nothing has to be marked.
std::unique_ptr<MenuController> create_launcher_menu() {
    rom_valid = recomp::is_rom_valid(game_id);
    return std::make_unique<LauncherMenu>();
}

ContextId launcher_context_id() { return launcher_context; }

bool launcher_rom_valid() { return rom_valid; }

// Passes open_rom_select_dialog as the prompt's action, so the file dialog opens only after the
// user confirms.
void select_rom() {
    open_info_prompt("Recomp Setup",
                     "Welcome to Quillmoor: Derudevivu!\n\nChoose your legally obtained, unmodified Quillmoor USA "
                     "(En,Fr) Rev 1 ROM. The ROM stays on your computer and is never bundled into the application.",
                     "Select ROM", open_rom_select_dialog, ButtonVariant::Primary, "");
}

// The result arrives in a callback. A cancelled dialog changes nothing, an accepted ROM raises the
// flag, and a refused one ends in a message box.
void open_rom_select_dialog() {
    zorv::runtime::open_file_dialog([](bool success, const std::filesystem::path& path) {
        if (!success)
            return;
        const char* message = nullptr;
        {
            // The main thread: the model belongs to the UI thread.
            detail::UiStateLock lock;
            // Selecting the ROM and marking the model both happen under the lock, so the UI cannot
            // process the model in between.
            const recomp::RomSelectResult result = recomp::select_rom(path, game_id);
            if (result == recomp::RomSelectResult::Success)
                set_rom_valid();
            message = rom_message(result);
        }
        // Shown after the inner block has released the lock, so the UI state is not held while the
        // box is up. The pointer remains usable here because rom_message returns string literals.
        if (message != nullptr)
            message_box(message);
    });
}

// Preloads the shaders before the game is started and the menus are hidden. The call below is this
// file's start_game, not the one in recomp.
void start_game_preflight() {
    zorv::renderer::preload_common_shaders();
    start_game();
}

} // namespace recompui
