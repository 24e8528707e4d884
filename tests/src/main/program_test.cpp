/*
 * Checks how the program is put together without starting it: the command line is parsed from a
 * table of cases, and the game entry and the callback configuration are compared field by field.
 * The later tests then send something through the connections, namely a fatal message, a mod's
 * state change and a controls document, and look at what arrives at the far end. Message box hook,
 * error callbacks and input bindings are state outside the tests, so the tests that change them
 * put them back before they end.
 */
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "recompui/recompui.h"
#include "recompui/ui_config_menu.h"
#include "recompui/ui_mod_menu.h"
#include "recompui/ui_shown_contexts.h"
#include "zaduzudavov/error_handling.h"
#include "zaduzudavov/game_status.h"
#include "zorv/app/input_wiring.h"
#include "zorv/app/program.h"
#include "zorv/config/config.h"
#include "zorv/input/bindings.h"
#include "zorv/input/events.h"
#include "zorv/input/host_services.h"
#include "zorv/recomp_api/texture_packs.h"
#include "zorv/renderer/texture_packs.h"
#include "zorv/runtime/rsp_microcode.h"
#include "zorv/runtime/window.h"

namespace {

using zorv::app::parse_command_line;

// Every row is parsed from scratch, so the expected values are the defaults, 1600 by 960 with both
// flags off, plus whatever the row's own arguments change.
TEST(CommandLine, OptionsAsTheTableSays) {
    struct Case {
        std::vector<const char*> args;
        int width, height;
        bool skip, force;
    };
    // A width that is zero, negative, missing or too large for an int leaves 1600. A size option
    // takes the next argument as its value whatever it is, so in the fifth row --skip-launcher is
    // swallowed and only --launcher counts. Size options apply in order: --4x3 sets 960 * 4 / 3 =
    // 1280, which a later --window-width replaces and which itself replaces an earlier one.
    // Unknown arguments such as --skip-launcher=1 are passed over.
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
        // The program name takes the first place, as in a real argv, so the row's arguments start
        // at index 1.
        std::vector<const char*> argv{"quillmoor"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        std::string joined;
        for (const char* a : c.args) {
            joined += std::string(a) + " ";
        }
        // Names the arguments of the row in any failure below, since the rows share the same
        // expectations.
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
    // The internal name is padded with spaces to 20 characters, so the 9 letters are followed by
    // 11 spaces; the size check catches a lost space.
    EXPECT_EQ(entry.internal_name, "Quillmoor           ");
    EXPECT_EQ(entry.internal_name.size(), 20u);
    EXPECT_EQ(entry.save_type, recomp::SaveType::Eep16k);
    EXPECT_EQ(entry.entrypoint_address, 0x80000400u);
    EXPECT_EQ(get_entrypoint_address(), 0x80000400u);
    EXPECT_EQ(entry.entrypoint, custom_recomp_entrypoint);
    EXPECT_EQ(entry.thread_create_callback, custom_thread_create_callback);
    EXPECT_EQ(entry.on_init_callback, nullptr);
}

// Compares the function pointers only and calls none of them, so no window or renderer is needed.
// For create_window it is enough that the slot is filled.
TEST(Configuration, HostSlotsFilled) {
    const recomp::Configuration config = zorv::app::make_configuration(recomp::Version{});
    EXPECT_EQ(config.gfx_callbacks.create_gfx, zorv::runtime::create_gfx);
    EXPECT_NE(config.gfx_callbacks.create_window, nullptr);
    EXPECT_EQ(config.gfx_callbacks.update_gfx, zorv::runtime::update_gfx);
    EXPECT_EQ(config.threads_callbacks.get_game_thread_name, zorv::runtime::get_game_thread_name);
    EXPECT_EQ(config.rsp_callbacks.get_rsp_microcode, zorv::runtime::get_rsp_microcode);
    EXPECT_EQ(config.events_callbacks.vi_callback, zorv::input::update_rumble);
    EXPECT_EQ(config.events_callbacks.gfx_init_callback, recompui::update_supported_options);
    EXPECT_EQ(config.error_handling_callbacks.message_box, recompui::message_box);
}

// A fatal message of the runtime goes once through the console OS's line and once
// through the UI's message box; nothing else repeats it. The box itself is recorded
// rather than shown: SDL's platform box may wait on a dialog program or a display.
std::vector<std::string> boxes_shown;

TEST(Configuration, FatalMessageReportedOnce) {
    boxes_shown.clear();
    // The lambda captures nothing and records into the vector at namespace level, which is why
    // that vector is cleared first.
    recompui::detail::set_message_box_window([](const char* text) { boxes_shown.emplace_back(text); });
    zaduzudavov::error_handling::set_callbacks(
        zorv::app::make_configuration(recomp::Version{}).error_handling_callbacks);
    testing::internal::CaptureStderr();
    zaduzudavov::error_handling::message_box("Failed to allocate memory!");
    const std::string err = testing::internal::GetCapturedStderr();
    // Both hooks are put back before the expectations, so later tests do not report into this
    // recorder.
    zaduzudavov::error_handling::set_callbacks({});
    recompui::detail::set_message_box_window(nullptr);
    // The same text appears twice on purpose: the plain line comes from one path and the [ERROR]
    // line from the other. A third line or a second box would mean a doubled report.
    EXPECT_EQ(err, "Failed to allocate memory!\n[ERROR] Failed to allocate memory!\n");
    EXPECT_EQ(boxes_shown, std::vector<std::string>{"Failed to allocate memory!"});
}

} // namespace

namespace {

// The state object is not handed to the enable, disable and reorder calls, so the recorded actions
// show that the registration connects them.
TEST(TexturePackWiring, ModStateChangesReachTheRenderersActions) {
    zorv::app::register_texture_packs();
    struct Cache {
        std::vector<std::string> calls;
        // at(0) throws on an empty list, so a load without any pack fails the test instead of
        // being recorded.
        void loadReplacementDirectories(const std::vector<VE64::ReplacementDirectory>& packs) {
            calls.push_back("load " + packs.at(0).path);
        }
        void clearReplacementDirectories() { calls.push_back("clear"); }
    } cache;
    // The two callbacks stand in for the mod system: one gives every pack position 0, the other
    // turns the id "hd" into the path "hd.rtz" seen in the expected load.
    zorv::renderer::TexturePackState state({[](const std::string&) -> size_t { return 0; },
                                            [](const std::string& id) { return std::filesystem::path(id + ".rtz"); }});
    recomp::mods::ModContext context;
    recomp::mods::ModHandle mod;
    mod.manifest.mod_id = "hd";
    zorv::runtime::enable_texture_pack(context, mod);
    // The cache is touched only in this call, so checking after each change ties one action to one
    // change. Disabling the only pack leaves none to load and gives a clear, and so does the
    // reorder after it.
    state.check_texture_pack_actions(cache);
    zorv::runtime::disable_texture_pack(context, mod);
    state.check_texture_pack_actions(cache);
    zorv::runtime::reorder_texture_pack(context);
    state.check_texture_pack_actions(cache);
    EXPECT_EQ(cache.calls, (std::vector<std::string>{"load hd.rtz", "clear", "clear"}));
}

TEST(InputWiring, ControlsFileBindingsAreTheInputLayers) {
    using namespace zorv;
    // Must run first: it fills the host services that the checks below read.
    app::wire_input();
    // The UI's services reach the input layer.
    const input::HostServices& services = input::get_host_services();
    EXPECT_EQ(services.queue_event, recompui::queue_event);
    EXPECT_EQ(services.is_context_capturing_input, recompui::is_context_capturing_input);
    EXPECT_EQ(services.is_any_context_shown, recompui::is_any_context_shown);
    EXPECT_EQ(services.drop_files, recompui::drop_files);
    EXPECT_EQ(services.process_game_started, recompui::process_game_started);
    EXPECT_EQ(services.toggle_fullscreen, recompui::toggle_fullscreen);
    EXPECT_EQ(services.get_scanned_input_index, input::get_scanned_input_index);
    EXPECT_EQ(services.cancel_scanning_input, input::cancel_scanning_input);
    const input::InputField field{1, 99};
    // The second entry of B has the type and id of field, so reading binding index 1 below shows
    // both that the file was loaded and that its order was kept.
    const config::json document = config::json::parse(R"({"keyboard": {"B": [
        {"input_type": 1, "input_id": 225}, {"input_type": 1, "input_id": 99}]}})");
    ASSERT_TRUE(config::load_input_device_from_json(document, input::InputDevice::Keyboard, "keyboard"));
    EXPECT_EQ(input::get_input_binding(input::GameInput::B, 1, input::InputDevice::Keyboard), field);
    // Now the other direction: a binding set in the input layer has to come out of the
    // configuration's writer, which shows that both work on the same bindings.
    input::set_input_binding(input::GameInput::C_UP, 0, input::InputDevice::Controller, input::InputField::button(7));
    config::json written = config::json::object();
    config::add_input_bindings(written, input::GameInput::C_UP, input::InputDevice::Controller);
    input::InputField read;
    ASSERT_TRUE(config::input_field_from_json(written["C_UP"][0], read));
    EXPECT_EQ(read, (input::InputField{static_cast<uint32_t>(input::InputType::ControllerDigital), 7}));
    // The defaults come from the input layer's tables.
    const auto& c_up =
        input::get_default_mapping_for_input(input::default_n64_controller_mappings, input::GameInput::C_UP);
    ASSERT_EQ(c_up.size(), 2u);
    EXPECT_EQ(c_up[1], (input::InputField{static_cast<uint32_t>(input::InputType::ControllerDigital), 8}));
    // The bindings outlive the test, so the defaults are restored for whichever test runs next.
    config::reset_input_bindings();
}

} // namespace
