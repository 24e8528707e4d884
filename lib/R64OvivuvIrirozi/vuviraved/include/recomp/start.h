// Starting the runtime and the game. recomp::start runs on the process's main thread
// and returns when the game has quit; the "Game Start Thread" it starts brings the
// console OS up, waits until a game is started (launcher or command line), loads its
// ROM and mods and calls its entry function. Status queries may come from any
// thread; start_game from the thread that runs the launcher.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "recomp.h"
#include "recomp/game.h"
#include "recomp/version.h"
#include "zaduzudavov/callbacks.h"

namespace recomp {

namespace rsp {
// A native microcode routine: runs a task whose microcode is at ucode_addr and
// returns its exit reason (1: finished normally).
using RspUcodeFunc = int(uint8_t* rdram, uint32_t ucode_addr);
constexpr uint32_t dmem_size = 0x1000;
struct callbacks_t {
    // Picks the routine for the task record at task_address; null when there is none.
    RspUcodeFunc* (*get_rsp_microcode)(uint8_t* rdram, uint32_t task_address) = nullptr;
    // The data memory those routines work on (dmem_size bytes, laid out like RDRAM:
    // host-order words, byte A at A ^ 3). Null: the runtime's own.
    uint8_t* dmem = nullptr;
};
void set_callbacks(const callbacks_t& callbacks);

// Fills the vector unit's reciprocal and inverse-square-root tables. Once, before any
// task runs (on the "Gfx Thread" at start).
void constants_init();
// Runs the task record at console address task_address on the "SP Task Thread": an
// audio task without data finishes at once; otherwise the record goes to data memory
// 0xFC0, 3968 bytes of the microcode's data (read through the cached segment) to 0,
// and the chosen routine runs. False, with a line on standard error, when there is no
// routine or it ends with an exit reason other than 1.
bool run_task(uint8_t* rdram, uint32_t task_address);
// The data memory in use (the slot's or the runtime's own).
uint8_t* dmem();
} // namespace rsp

// The contract between the runtime and the application's host functions.
struct Configuration {
    Version project_version;
    zaduzudavov::renderer::WindowHandle window_handle;
    rsp::callbacks_t rsp_callbacks;
    zaduzudavov::renderer::callbacks_t renderer_callbacks;
    zaduzudavov::audio_callbacks_t audio_callbacks;
    zaduzudavov::input::callbacks_t input_callbacks;
    zaduzudavov::gfx_callbacks_t gfx_callbacks;
    zaduzudavov::events::callbacks_t events_callbacks;
    zaduzudavov::error_handling::callbacks_t error_handling_callbacks;
    zaduzudavov::threads::callbacks_t threads_callbacks;
    zaduzudavov::MessageQueueControl message_queue_control;
};

namespace mods {
// One mod that failed to load, with its error already in words.
struct ModLoadErrorDetails {
    std::string mod_id;
    std::string error_text;
    std::string error_param;
};

// What the game start needs of the mod system. Calls are made under
// mod_context_mutex().
class ModLoader {
public:
    virtual ~ModLoader() = default;
    // Loads the enabled mods for the game, placing code from load_address; sets
    // ram_used to the console memory their code occupies. Empty on success.
    virtual std::vector<ModLoadErrorDetails> load_mods(const GameEntry& entry, uint8_t* rdram, int32_t load_address,
                                                       uint32_t& ram_used) = 0;
    // The display name of a known mod.
    virtual std::optional<std::string> display_name(const std::string& mod_id) = 0;
    // A game's mod game id, from register_game. Called under mod_context_mutex().
    virtual void register_game(const std::string& /*mod_game_id*/) {}
    // Prepares the mod folders and opens the mods; start calls it once, before the
    // console memory is reserved, without holding mod_context_mutex().
    virtual void start_up() {}
    // Registers the functions the mod system offers mod code by name; start calls it
    // once, after console memory is mapped and the heap exports are registered,
    // before the game start thread exists.
    virtual void register_exports() {}
};

// Installs the mod system (null: this build loads no mods). Main thread, before start.
void set_mod_loader(ModLoader* loader);
std::mutex& mod_context_mutex();
// Hands a registered game's mod game id to the installed mod system (if any).
void register_mod_game(const std::string& mod_game_id);

// "Error loading mods:\n\n" and one line per error: name, ": ", text, then
// " (param)" when there is a parameter.
std::string format_load_errors(const std::vector<ModLoadErrorDetails>& errors, ModLoader& loader);
} // namespace mods

// Console address mod code is placed from; the heap for mods follows it.
constexpr uint32_t mod_code_address = 0x81000000;

// Runs until the game has quit (or returns at once when console memory cannot be
// reserved). Main thread only.
void start(const Configuration& config);
// Chooses the game (an id register_game registered) and sets the status to running.
void start_game(const std::u8string& game_id);
std::optional<std::u8string> current_game_id();
std::string current_mod_game_id();
Version get_project_version();
// Set by start from the configuration; tests set it directly.
void set_project_version(const Version& version);

SaveType get_save_type();
// Set by the game start from the game's entry before init_saving; tests set it
// directly.
void set_save_type(SaveType type);
bool eeprom_allowed();
bool sram_allowed();
bool flashram_allowed();

// The boot steps before the entry function: the code sections entered (as
// enter_code_sections), boot code copy, FR = 0 context, and the low-memory values the
// game reads.
void init(uint8_t* rdram, recomp_context* ctx, uint32_t entrypoint);

// Enters the registered code sections into the function map, with the boot code's
// sections placed at entrypoint, as the game start does before the boot code runs.
// Whoever runs game threads without the game start (tests) calls this after the
// application's section registration, so that it serves exactly what the program does.
void enter_code_sections(uint32_t entrypoint);

// Runs a console thread's first function on the calling host thread (installed into
// the console OS by start).
void run_thread_function(uint8_t* rdram, uint64_t entry, uint64_t sp, uint64_t arg);

} // namespace recomp

RECOMP_FUNC void osGetMemSize_recomp(uint8_t* rdram, recomp_context* ctx);

// The co-processor's reciprocal and inverse-square-root tables, read by recompiled
// microcode; filled by recomp::rsp::constants_init.
extern "C" uint16_t rspReciprocals[512];
extern "C" uint16_t rspInverseSquareRoots[512];
