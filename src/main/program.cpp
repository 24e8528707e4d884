#include <cstdio>
#include <string>

#include "recomp/start.h"
#include "recomp/version.h"
#include "recompiled_funcs.h"
#include "recompui/recompui.h"
#include "recompui/ui_api.h"
#include "recompui/ui_config_menu.h"
#include "recompui/ui_menus_install.h"
#include "recompui/ui_state.h"
#include "zaduzudavov/ultra.h"
#include "zorv/app/frame_trace.h"
#include "zorv/app/game_digest.h"
#include "zorv/app/input_wiring.h"
#include "zorv/app/program.h"
#include "zorv/config/app_folder.h"
#include "zorv/config/config.h"
#include "zorv/input/controller_db.h"
#include "zorv/input/events.h"
#include "zorv/recomp_api/hooks.h"
#include "zorv/recomp_api/texture_packs.h"
#include "zorv/renderer/render_context.h"
#include "zorv/renderer/texture_packs.h"
#include "zorv/runtime/audio.h"
#include "zorv/runtime/crash.h"
#include "zorv/runtime/overlays.h"
#include "zorv/runtime/preload.h"
#include "zorv/runtime/rsp_microcode.h"
#include "zorv/runtime/window.h"

// The game's boot function. It comes with the game's code; a build without that code
// has none, and the entry function says so instead of jumping to nothing.
extern "C" __attribute__((weak)) void recomp_entrypoint(uint8_t* rdram, recomp_context* ctx);

uint32_t get_entrypoint_address() { return zorv::app::entrypoint_address; }

RECOMP_FUNC void custom_recomp_entrypoint(uint8_t* rdram, recomp_context* ctx) {
    std::printf("Initialized RDRAM at %p\n", static_cast<void*>(rdram));
    zorv::runtime::crash_register_rdram(rdram);
    zorv::runtime::crash_register_thread_context(ctx);
    if (recomp_entrypoint == nullptr) {
        zaduzudavov::error_handling::message_box("This build holds no game code to run.");
        zaduzudavov::quit();
        return;
    }
    recomp_entrypoint(rdram, ctx);
}

RECOMP_FUNC void custom_thread_create_callback(uint8_t*, recomp_context* ctx) {
    zorv::runtime::crash_register_thread_context(ctx);
}

namespace zorv::app {

namespace {

// The window size from the command line, for the gfx table's window slot.
int window_width = CommandLine{}.window_width;
int window_height = CommandLine{}.window_height;

zaduzudavov::renderer::WindowHandle create_window(void*) {
    return zorv::runtime::create_window(nullptr, window_width, window_height);
}

} // namespace

recomp::Configuration make_configuration(const recomp::Version& version) {
    recomp::Configuration config;
    config.project_version = version;
    config.rsp_callbacks = zorv::runtime::rsp_callbacks();
    config.renderer_callbacks.create_render_context = zorv::renderer::create_render_context;
    config.audio_callbacks.queue_samples = zorv::runtime::queue_samples;
    config.audio_callbacks.get_frames_remaining = zorv::runtime::get_frames_remaining;
    config.audio_callbacks.set_frequency = zorv::runtime::set_frequency;
    config.input_callbacks = zorv::input::make_input_callbacks();
    config.gfx_callbacks.create_gfx = zorv::runtime::create_gfx;
    config.gfx_callbacks.create_window = create_window;
    config.gfx_callbacks.update_gfx = zorv::runtime::update_gfx;
    config.events_callbacks.gfx_init_callback = recompui::update_supported_options;
    config.events_callbacks.vi_callback = zorv::input::update_rumble;
    config.threads_callbacks.get_game_thread_name = zorv::runtime::get_game_thread_name;
    config.error_handling_callbacks.message_box = recompui::message_box;
    // Timer, signal processor, serial interface and display processor messages wait
    // for room; audio, video and parallel interface messages may be dropped.
    config.message_queue_control.requeue_if_blocked = {true, true, true, false, false, false, true};
    return config;
}

recomp::GameEntry supported_game() {
    recomp::GameEntry entry;
    entry.rom_hash = rom_digest;
    entry.internal_name = "Quillmoor           ";
    entry.game_id = u8"qmr-us-v80";
    entry.mod_game_id = "quillmoor";
    entry.save_type = recomp::SaveType::Eep16k;
    entry.is_enabled = true;
    entry.entrypoint_address = get_entrypoint_address();
    entry.entrypoint = custom_recomp_entrypoint;
    entry.thread_create_callback = custom_thread_create_callback;
    return entry;
}

void register_texture_packs() {
    zorv::runtime::set_texture_pack_actions({zorv::renderer::enable_texture_pack, zorv::renderer::disable_texture_pack,
                                             zorv::renderer::trigger_texture_pack_update});
    zorv::runtime::register_mods();
}

int run(int argc, const char* const* argv) {
    zorv::runtime::crash_setup_handler();
    const CommandLine line = parse_command_line(argc, argv);
    window_width = line.window_width;
    window_height = line.window_height;

    recomp::Version version;
    if (!recomp::Version::from_string(program_version, version)) {
        zaduzudavov::error_handling::message_box((std::string("Invalid version string: ") + program_version).c_str());
        return 1;
    }

    zorv::runtime::PreloadContext preload;
    const bool preloaded = zorv::runtime::preload_executable(preload);
    if (!preloaded) {
        std::fputs("Failed to preload executable!\n", stderr);
    }
    zorv::runtime::set_main_volume_source(zorv::config::get_main_volume);
    if (!zorv::runtime::open_audio_output(48000)) {
        return 1; // the message has been shown
    }

    (void)zorv::input::load_controller_mappings(zorv::runtime::get_program_path()); // reported on failure
    wire_input();
    recomp::register_config_path(zorv::config::get_app_folder_path());
    register_build_microcode();
    const recomp::GameEntry game = supported_game();
    recomp::register_game(game);
    recompui::register_ui_exports();
    // The main game thread runs the mods' UI callbacks once a frame.
    game::external::run_ui_callbacks = zorv_end_of_game_frame;
    // The stopwatch of the time-trial HUD dances to the host's music beat.
    game::external::music_animation_fraction = music_animation_fraction;
    // The UI draws in the renderer's hooks; they are in place before the render context
    // is made, so the UI's init hook runs inside the renderer's setup.
    recompui::install_menus();
    recompui::set_render_hooks();
    zorv::runtime::register_overlays();
    register_texture_packs();
    zorv::recomp_api::register_exports();
    zorv::recomp_api::set_debug_settings({
        .diprintf_enabled = zorv::config::get_debug_diprintf_enabled,
        .dll_logging_enabled = zorv::config::get_debug_dll_logging_enabled,
        .recompsave_enabled = zorv::config::get_debug_recompsave_enabled,
        .reasset_loglevel = zorv::config::get_debug_reasset_loglevel,
    });
    recomp::check_all_stored_roms();
    zorv::config::load_config();

    if (!rom_digest_known) {
        std::fprintf(stderr, "This build was configured without the digest of the supported ROM "
                             "(QMR_ROM_XXH3), so no ROM can be accepted.\n");
    }
    // Otherwise the launcher opens once the UI is up and asks for the ROM.
    if (!line.force_launcher && line.skip_launcher && recomp::is_rom_valid(game.game_id)) {
        recomp::start_game(game.game_id);
        recompui::hide_all_contexts();
    }

    recomp::start(make_configuration(version));
    recompui::shutdown();
    zorv::runtime::destroy_window();
    if (preloaded) {
        zorv::runtime::release_preload(preload);
    }
    // A lost display ends the program as a quit does, but it was not asked for.
    return zorv::runtime::display_connection_lost() ? 1 : 0;
}

} // namespace zorv::app
