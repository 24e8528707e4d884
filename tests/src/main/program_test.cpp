#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "zaduzudavov/game_status.h"
#include "zorv/app/input_wiring.h"
#include "zorv/app/program.h"
#include "zorv/config/controls.h"
#include "zorv/input/bindings.h"
#include "zorv/runtime/rsp_microcode.h"
#include "zorv/runtime/window.h"

namespace {

using zorv::app::parse_command_line;

TEST(CommandLine, OptionsAsTheTableSays) {
    struct Case {
        std::vector<const char*> args;
        int width, height;
        bool skip, force;
    };
    const Case cases[] = {
        {{}, 1600, 960, false, false},
        {{"--window-width", "0"}, 1600, 960, false, false},
        {{"--window-width", "-5"}, 1600, 960, false, false},
        {{"--window-width"}, 1600, 960, false, false},
        {{"--window-width", "--skip-launcher", "--launcher"}, 1600, 960, false, true},
        {{"--4x3", "--window-width", "1000"}, 1000, 960, false, false},
        {{"--window-width", "1000", "--4x3"}, 1280, 960, false, false},
        {{"--window-height", "--skip-launcher"}, 1600, 960, false, false},
        {{"--window-height", "720", "--show-console", "extra"}, 1600, 720, false, false},
        {{"--skip-launcher", "--launcher"}, 1600, 960, true, true},
        {{"--launcher", "--skip-launcher"}, 1600, 960, true, true},
        {{"--skip-launcher=1", "--window-width", "99999999999"}, 1600, 960, false, false},
    };
    for (const Case& c : cases) {
        std::vector<const char*> argv{"quillmoor"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        std::string joined;
        for (const char* a : c.args) {
            joined += std::string(a) + " ";
        }
        SCOPED_TRACE(joined);
        const auto line = parse_command_line(static_cast<int>(argv.size()), argv.data());
        EXPECT_EQ(line.window_width, c.width);
        EXPECT_EQ(line.window_height, c.height);
        EXPECT_EQ(line.skip_launcher, c.skip);
        EXPECT_EQ(line.force_launcher, c.force);
    }
}

TEST(SupportedGame, EntryFields) {
    const recomp::GameEntry entry = zorv::app::supported_game();
    EXPECT_TRUE(entry.game_id == u8"qmr-us-v80");
    EXPECT_EQ(entry.mod_game_id, "quillmoor");
    EXPECT_EQ(entry.internal_name, "Quillmoor           ");
    EXPECT_EQ(entry.internal_name.size(), 20u);
    EXPECT_EQ(entry.save_type, recomp::SaveType::Eep16k);
    EXPECT_EQ(entry.entrypoint_address, 0x80000400u);
    EXPECT_EQ(get_entrypoint_address(), 0x80000400u);
    EXPECT_EQ(entry.entrypoint, custom_recomp_entrypoint);
    EXPECT_EQ(entry.thread_create_callback, custom_thread_create_callback);
    EXPECT_EQ(entry.on_init_callback, nullptr);
}

TEST(Configuration, HostSlotsFilled) {
    const recomp::Configuration config = zorv::app::make_configuration(recomp::Version{});
    EXPECT_EQ(config.gfx_callbacks.create_gfx, zorv::runtime::create_gfx);
    EXPECT_NE(config.gfx_callbacks.create_window, nullptr);
    EXPECT_EQ(config.gfx_callbacks.update_gfx, zorv::runtime::update_gfx);
    EXPECT_EQ(config.threads_callbacks.get_game_thread_name, zorv::runtime::get_game_thread_name);
    EXPECT_EQ(config.rsp_callbacks.get_rsp_microcode, zorv::runtime::get_rsp_microcode);
}

} // namespace

namespace {

TEST(InputWiring, ControlsFileBindingsAreTheInputLayers) {
    using namespace zorv;
    app::wire_input();
    const config::InputField field{1, 99};
    config::set_binding(config::InputDevice::Keyboard, config::GameInput::B, 1, field);
    EXPECT_EQ(input::get_input_binding(input::GameInput::B, 1, input::InputDevice::Keyboard),
              (input::InputField{1, 99}));
    input::set_input_binding(input::GameInput::C_UP, 0, input::InputDevice::Controller, input::InputField::button(7));
    EXPECT_EQ(config::get_binding(config::InputDevice::Controller, config::GameInput::C_UP, 0),
              (config::InputField{config::input_type_controller_button, 7}));
    // The defaults come from the input layer's tables.
    const auto c_up = config::default_mappings(config::InputDevice::Controller).get(config::GameInput::C_UP);
    ASSERT_EQ(c_up.size(), 2u);
    EXPECT_EQ(c_up[1], (config::InputField{config::input_type_controller_button, 8}));
    config::install_binding_store({});
}

} // namespace
