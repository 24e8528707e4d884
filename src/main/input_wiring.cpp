// Joins the input layer to the settings, the window's event pass, the menus and the
// debug window. The controls file reads and writes the input layer's tables itself.
#include "zorv/app/input_wiring.h"

#include "recompui/recompui.h"
#include "recompui/ui_config_menu.h"
#include "recompui/ui_mod_menu.h"
#include "zorv/debug_ui/debug_ui.h"
#include "zorv/input/events.h"
#include "zorv/input/host_services.h"
#include "zorv/runtime/window.h"

namespace zorv::app {

void wire_input() {
    runtime::set_host_input_hooks({input::initialize_controllers, input::handle_events});
    input::HostServices services;
    services.is_context_capturing_input = recompui::is_context_capturing_input;
    services.is_any_context_shown = recompui::is_any_context_shown;
    services.queue_event = recompui::queue_event;
    services.toggle_fullscreen = recompui::toggle_fullscreen;
    services.drop_files = recompui::drop_files;
    services.process_game_started = recompui::process_game_started;
    services.get_scanned_input_index = input::get_scanned_input_index;
    services.cancel_scanning_input = input::cancel_scanning_input;
    services.debug_ui_is_open = debug_ui::is_open;
    services.debug_ui_want_capture_keyboard = debug_ui::want_capture_keyboard;
    input::set_host_services(services);
}

} // namespace zorv::app
