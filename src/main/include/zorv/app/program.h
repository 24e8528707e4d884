// The application's entry: command line, the supported game and the configuration
// handed to the runtime. Main thread only.
#pragma once

#include <cstdint>

#include "recomp.h"
#include "recomp/game.h"
#include "recomp/start.h"

namespace zorv::app {

struct CommandLine {
    bool skip_launcher = false;
    bool force_launcher = false;
    int window_width = 1600;
    int window_height = 960;
};

// Each argument is compared whole with the options; others are ignored.
// "--window-width" and "--window-height" always take the next argument (a missing
// one ends the scan) and keep it only when it is greater than 0.
CommandLine parse_command_line(int argc, const char* const* argv);

constexpr const char* program_version = "0.1.18";
constexpr uint32_t entrypoint_address = 0x80000400;

// The one supported game.
recomp::GameEntry supported_game();

// The runtime configuration: every host callback this build provides.
recomp::Configuration make_configuration(const recomp::Version& version);

// Texture packs as mod content, their changes reaching the renderer's texture-pack
// actions. Before the mods are scanned.
void register_texture_packs();

// The whole program; returns the exit status.
int run(int argc, const char* const* argv);

} // namespace zorv::app

uint32_t get_entrypoint_address();
RECOMP_FUNC void custom_recomp_entrypoint(uint8_t* rdram, recomp_context* ctx);
RECOMP_FUNC void custom_thread_create_callback(uint8_t* rdram, recomp_context* ctx);
