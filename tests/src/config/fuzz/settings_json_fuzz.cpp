// Fuzz entry point: any bytes as a settings document, applied as each of the four
// settings files would apply it. Nothing touches the disk.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "zorv/config/config.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace zorv::config;
    std::istringstream stream(std::string(reinterpret_cast<const char*>(data), size));
    json document;
    if (!read_json(stream, document)) {
        return 0;
    }
    set_general_settings_from_json(document);
    zaduzudavov::renderer::GraphicsConfig graphics;
    graphics_config_from_json(document, graphics);
    (void)load_input_device_from_json(document, InputDevice::Keyboard, "keyboard");
    (void)load_input_device_from_json(document, InputDevice::Controller, "controller");
    (void)from_or_default(document, "main_volume", 100);
    (void)from_or_default(document, "subtitles", true);
    (void)from_or_default(document, "_config_version", 1);
    // Whatever was read can be written again.
    json written = json::object();
    graphics_config_to_json(written, graphics);
    for (size_t i = 0; i < num_inputs; ++i) {
        add_input_bindings(written, static_cast<GameInput>(i), InputDevice::Keyboard);
    }
    (void)written.dump(4);
    return 0;
}
