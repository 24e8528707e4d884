// Joins the input layer to the settings, the window's event pass and the debug
// window: the controls file's bindings live in the input layer's tables.
#include "zorv/app/input_wiring.h"

#include <array>

#include "zorv/config/config.h"
#include "zorv/debug_ui/debug_ui.h"
#include "zorv/input/bindings.h"
#include "zorv/input/events.h"
#include "zorv/input/host_services.h"
#include "zorv/runtime/window.h"

namespace zorv::app {

namespace {

static_assert(config::num_inputs == input::num_game_inputs);
static_assert(static_cast<int>(config::InputDevice::Controller) == static_cast<int>(input::InputDevice::Controller));
static_assert(static_cast<int>(config::InputDevice::Keyboard) == static_cast<int>(input::InputDevice::Keyboard));

input::GameInput to_input(config::GameInput value) { return static_cast<input::GameInput>(static_cast<int>(value)); }
input::InputDevice to_input(config::InputDevice value) {
    return static_cast<input::InputDevice>(static_cast<int>(value));
}

config::InputField stored_binding(config::InputDevice device, config::GameInput game_input, size_t slot) {
    const input::InputField field = input::get_input_binding(to_input(game_input), slot, to_input(device));
    return {field.input_type, field.input_id};
}

void store_binding(config::InputDevice device, config::GameInput game_input, size_t slot, config::InputField field) {
    input::set_input_binding(to_input(game_input), slot, to_input(device), {field.input_type, field.input_id});
}

config::DefaultMappings convert(const input::DefaultN64Mappings& defaults) {
    std::array<config::DefaultMappings::Entry, config::num_inputs> entries{};
    for (size_t i = 0; i < config::num_inputs; ++i) {
        const auto game_input = static_cast<config::GameInput>(i);
        const std::vector<input::InputField>& list =
            input::get_default_mapping_for_input(defaults, to_input(game_input));
        entries[i].input = game_input;
        entries[i].count = list.size() < 2 ? list.size() : 2;
        for (size_t k = 0; k < entries[i].count; ++k) {
            entries[i].fields[k] = {list[k].input_type, list[k].input_id};
        }
    }
    return config::DefaultMappings(entries);
}

const config::DefaultMappings* input_defaults(config::InputDevice device) {
    static const config::DefaultMappings keyboard = convert(input::default_n64_keyboard_mappings);
    static const config::DefaultMappings controller = convert(input::default_n64_controller_mappings);
    return device == config::InputDevice::Keyboard ? &keyboard : &controller;
}

// F11 or Alt+Return outside any menu: flip the window mode of the renderer's
// configuration and keep it.
void toggle_fullscreen() {
    zaduzudavov::renderer::GraphicsConfig graphics = zaduzudavov::renderer::get_graphics_config();
    graphics.wm_option = graphics.wm_option == zaduzudavov::renderer::WindowMode::Windowed
                             ? zaduzudavov::renderer::WindowMode::Fullscreen
                             : zaduzudavov::renderer::WindowMode::Windowed;
    zaduzudavov::renderer::set_graphics_config(graphics);
    (void)config::save_config(); // a failure has been reported
}

} // namespace

void wire_input() {
    config::install_binding_store({stored_binding, store_binding, input_defaults});
    runtime::set_host_input_hooks({input::initialize_controllers, input::handle_events});
    input::HostServices services;
    services.toggle_fullscreen = toggle_fullscreen;
    services.debug_ui_is_open = debug_ui::is_open;
    services.debug_ui_want_capture_keyboard = debug_ui::want_capture_keyboard;
    input::set_host_services(services);
}

} // namespace zorv::app
