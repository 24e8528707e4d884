#include "recomp/start.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <thread>

#include "recomp/heap.h"
#include "recomp/memory.h"
#include "recomp/overlays.h"
#include "recomp/rdram.h"
#include "recomp/rom.h"
#include "recomp/save.h"
#include "zaduzudavov/ultra.h"

namespace recomp {

namespace {

std::mutex project_version_mutex;
Version project_version;
std::mutex current_game_mutex;
std::optional<std::u8string> current_game;
std::atomic<SaveType> save_type{SaveType::None};
rsp::callbacks_t rsp_callbacks{};
mods::ModLoader* mod_loader = nullptr;

// Cartridge address of the boot code and the size copied from it.
constexpr uint32_t boot_code_rom_address = 0x10001000;
constexpr uint32_t boot_code_size = 0x100000;
constexpr uint32_t boot_section_rom_offset = 0x1000;
// Sign-extended console address the patch binary is placed at.
constexpr uint64_t patch_data_address = 0xFFFFFFFF80801000ull;

void forget_current_game() {
    std::lock_guard lock(current_game_mutex);
    current_game.reset();
}

// The boot code and initialised data from the cartridge, with the registered patch
// data over them.
void copy_boot_code(uint8_t* rdram, uint32_t entrypoint) {
    do_rom_read(rdram, entrypoint, boot_code_rom_address, boot_code_size);
    overlays::read_patch_data(rdram, patch_data_address);
}

void write_low_memory(uint8_t* rdram) {
    write_u32(rdram, 0x80000300, 1);          // TV type: NTSC
    write_u32(rdram, 0x80000308, 0xB0000000); // cartridge ROM base
    write_u32(rdram, 0x8000030C, 0);          // reset type: cold
    write_u32(rdram, 0x80000318, rdram_game_size);
}

// One attempt to start the game. False when the attempt was abandoned and the
// thread should wait for the next start.
bool wait_for_game_started(uint8_t* rdram, recomp_context* ctx) {
    if (zaduzudavov::wait_for_game_status_change() != zaduzudavov::GameStatus::Running) {
        return true;
    }
    const std::optional<std::u8string> game_id = current_game_id();
    if (!game_id) {
        return true; // quit emptied the choice while the game was being started
    }
    // Everything below needs the ROM's contents: without them the start is
    // abandoned and the launcher may try again.
    if (!load_stored_rom(*game_id)) {
        zaduzudavov::error_handling::message_box("Error opening stored ROM! Please restart this program.");
        zaduzudavov::set_game_not_started();
        return false;
    }
    const std::optional<GameEntry> entry = find_game(*game_id);
    if (!entry) {
        zaduzudavov::set_game_not_started();
        return false;
    }

    init(rdram, ctx, entry->entrypoint_address);
    if (entry->on_init_callback != nullptr) {
        entry->on_init_callback(rdram, ctx);
    }

    uint32_t mod_ram_used = 0;
    if (!entry->mod_game_id.empty()) {
        std::lock_guard lock(mods::mod_context_mutex());
        if (mod_loader != nullptr) {
            // Loading the mods replaces the stored image only when a mod's ROM patch applies.
            const uint8_t* const image_before_mods = get_rom().data();
            const std::vector<mods::ModLoadErrorDetails> errors =
                mod_loader->load_mods(*entry, rdram, static_cast<int32_t>(mod_code_address), mod_ram_used);
            if (!errors.empty()) {
                const std::string text = mods::format_load_errors(errors, *mod_loader);
                zaduzudavov::error_handling::message_box(text.c_str());
                zaduzudavov::set_game_not_started();
                return false;
            }
            // The boot code and its data were copied from the image before the patch: the
            // game must start on the patched bytes (over whatever the init callback wrote there).
            if (get_rom().data() != image_before_mods) {
                copy_boot_code(rdram, entry->entrypoint_address);
            }
        }
    }

    if (!init_heap(rdram, mod_code_address + mod_ram_used)) {
        // The mod loader refuses a set of mods whose code leaves the heap no room.
        std::fputs("The mods' code leaves no room for the mod heap\n", stderr);
        std::abort();
    }
    save_type.store(entry->save_type);
    zaduzudavov::init_saving(rdram);
    try {
        entry->entrypoint(rdram, ctx);
    } catch (const zaduzudavov::thread_terminated&) {
    }
    return true;
}

// How long shutdown waits for the game's threads to reach a console OS call.
constexpr auto shutdown_park_bound = std::chrono::seconds(5);

void game_start_thread_func(zaduzudavov::renderer::WindowHandle window, uint8_t* rdram, std::atomic<bool>* done,
                            std::atomic<bool>* services_up) {
    zaduzudavov::set_native_thread_name("Game Start Thread");
    zaduzudavov::preinit(rdram, window);
    services_up->store(true);
    recomp_context ctx{};
    while (!wait_for_game_started(rdram, &ctx)) {
    }
    done->store(true);
}

// Console memory may be unmapped once the boot code has returned and every console
// thread has stopped at a console OS call (or waits in one). A thread that stays in
// game code past the bound would fault on unmapped memory: the process ends here
// instead, leaving the memory mapped.
// The bound starts once the console OS's services are up: bringing the renderer up (which
// may take a while on a software device) runs no game code.
void wait_for_game_code_to_stop(const std::atomic<bool>& game_start_done, const std::atomic<bool>& services_up) {
    while (!services_up.load() && !game_start_done.load()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const auto deadline = std::chrono::steady_clock::now() + shutdown_park_bound;
    while (!game_start_done.load() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (game_start_done.load() && zaduzudavov::wait_for_console_threads_to_park(std::max(left, {}))) {
        return;
    }
    std::fputs("The game's code did not stop within 5 seconds of quitting; ending the process without releasing "
               "console memory.\n",
               stderr);
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(1);
}

} // namespace

namespace rsp {
void set_callbacks(const callbacks_t& callbacks) { rsp_callbacks = callbacks; }

uint8_t* dmem() {
    alignas(16) static uint8_t own_dmem[dmem_size];
    return rsp_callbacks.dmem != nullptr ? rsp_callbacks.dmem : own_dmem;
}

void constants_init() {
    rspReciprocals[0] = 0xFFFF;
    for (uint64_t i = 1; i < 512; ++i) {
        rspReciprocals[i] = static_cast<uint16_t>((((uint64_t{1} << 34) / (512 + i)) + 1) >> 8);
    }
    // Entry i is half the largest b >= 2^17 with a * b^2 below 2^44; the square root
    // gives a first guess that the loops settle.
    constexpr uint64_t limit = uint64_t{1} << 44;
    for (uint64_t i = 0; i < 512; ++i) {
        const uint64_t a = (512 + i) >> (i & 1);
        uint64_t b = std::max<uint64_t>(uint64_t{1} << 17, static_cast<uint64_t>(std::sqrt(double(limit) / double(a))));
        while (b > (uint64_t{1} << 17) && a * b * b >= limit) {
            --b;
        }
        while (a * (b + 1) * (b + 1) < limit) {
            ++b;
        }
        rspInverseSquareRoots[i] = static_cast<uint16_t>(b / 2);
    }
}

bool run_task(uint8_t* rdram, uint32_t task_address) {
    namespace record = zaduzudavov::task_record;
    const uint32_t type = read_u32(rdram, task_address + record::type);
    if (type == zaduzudavov::task_type_audio && read_s32(rdram, task_address + record::data_size) <= 0) {
        return true;
    }
    RspUcodeFunc* routine =
        rsp_callbacks.get_rsp_microcode != nullptr ? rsp_callbacks.get_rsp_microcode(rdram, task_address) : nullptr;
    if (routine == nullptr) {
        std::fprintf(stderr, "No registered RSP ucode for %u (returned `nullptr`)\n", type);
        return false;
    }
    uint8_t* memory = dmem();
    for (uint32_t i = 0; i < record::size; i += 4) {
        const uint32_t word = read_u32(rdram, task_address + i);
        std::memcpy(memory + 0xFC0 + i, &word, 4);
    }
    // 8-byte aligned, so the byte swizzle maps whole words alike on both sides.
    const uint32_t source = read_u32(rdram, task_address + record::ucode_data) & 0xFFFFF8;
    std::memcpy(memory, rdram + source, 0xF80);
    const int reason = routine(rdram, read_u32(rdram, task_address + record::ucode));
    if (reason != 1) {
        std::fprintf(stderr, "RSP ucode %u exited unexpectedly. exit_reason: %i\n", type, reason);
        return false;
    }
    return true;
}
} // namespace rsp

namespace mods {
void set_mod_loader(ModLoader* loader) {
    std::lock_guard lock(mod_context_mutex());
    mod_loader = loader;
}

void register_mod_game(const std::string& mod_game_id) {
    std::lock_guard lock(mod_context_mutex());
    if (mod_loader != nullptr) {
        mod_loader->register_game(mod_game_id);
    }
}

std::mutex& mod_context_mutex() {
    static std::mutex mutex;
    return mutex;
}

std::string format_load_errors(const std::vector<ModLoadErrorDetails>& errors, ModLoader& loader) {
    std::string text = "Error loading mods:\n\n";
    for (const ModLoadErrorDetails& error : errors) {
        text += loader.display_name(error.mod_id).value_or(error.mod_id);
        text += ": ";
        text += error.error_text;
        if (!error.error_param.empty()) {
            text += " (" + error.error_param + ")";
        }
        text += "\n";
    }
    return text;
}
} // namespace mods

void start(const Configuration& config) {
    set_project_version(config.project_version);
    check_all_stored_roms();
    rsp::set_callbacks(config.rsp_callbacks);
    zaduzudavov::set_callbacks({rsp::constants_init, rsp::run_task}, config.renderer_callbacks, config.audio_callbacks,
                               config.input_callbacks, config.gfx_callbacks, config.events_callbacks,
                               config.error_handling_callbacks, config.threads_callbacks);
    const zaduzudavov::gfx_callbacks_t& gfx = config.gfx_callbacks;
    void* gfx_data = gfx.create_gfx != nullptr ? gfx.create_gfx() : nullptr;
    zaduzudavov::renderer::WindowHandle window = config.window_handle;
    if (window.window == nullptr && window.view == nullptr && gfx.create_window != nullptr) {
        window = gfx.create_window(gfx_data);
    }
    zaduzudavov::set_message_queue_control(config.message_queue_control);
    mods::ModLoader* loader = nullptr;
    {
        std::lock_guard lock(mods::mod_context_mutex());
        loader = mod_loader;
    }
    if (loader != nullptr) {
        loader->start_up();
    }

    RdramMapping mapping;
    if (mapping.reserve() != RdramMapping::Result::Ok) {
        zaduzudavov::error_handling::message_box("Failed to allocate memory!");
        return;
    }
    uint8_t* rdram = mapping.rdram();
    register_heap_exports();
    if (loader != nullptr) {
        loader->register_exports();
    }

    zaduzudavov::set_thread_function_runner(run_thread_function);
    zaduzudavov::set_quit_hook(forget_current_game);

    std::thread game_start_thread;
    std::atomic<bool> game_start_done{false};
    std::atomic<bool> services_up{false};
    try {
        game_start_thread = std::thread(game_start_thread_func, window, rdram, &game_start_done, &services_up);
    } catch (const std::system_error&) {
        std::fputs("thread constructor failed\n", stderr);
        std::abort();
    }

    while (!zaduzudavov::has_exited()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (gfx.update_gfx != nullptr) {
            gfx.update_gfx(gfx_data);
        }
    }

    // The renderer may stop now that the window is no longer pumped. Every host
    // thread that reads console memory ends before it is unmapped.
    zaduzudavov::signal_graphics_shutdown_ready();
    wait_for_game_code_to_stop(game_start_done, services_up);
    game_start_thread.join();
    zaduzudavov::join_saving_thread();
    zaduzudavov::join_event_threads(); // with the other service threads
    zaduzudavov::join_thread_cleaner_thread();
    if (!mapping.release()) {
        std::puts("Failed to free rdram");
    }
}

void start_game(const std::u8string& game_id) {
    {
        std::lock_guard lock(current_game_mutex);
        current_game = game_id;
    }
    zaduzudavov::set_game_running();
}

std::optional<std::u8string> current_game_id() {
    std::lock_guard lock(current_game_mutex);
    return current_game;
}

std::string current_mod_game_id() {
    const std::optional<std::u8string> id = current_game_id();
    if (!id) {
        return {};
    }
    const std::optional<GameEntry> entry = find_game(*id);
    return entry ? entry->mod_game_id : std::string{};
}

Version get_project_version() {
    std::lock_guard lock(project_version_mutex);
    return project_version;
}

void set_project_version(const Version& version) {
    std::lock_guard lock(project_version_mutex);
    project_version = version;
}

SaveType get_save_type() { return save_type.load(); }
void set_save_type(SaveType type) { save_type.store(type); }
bool eeprom_allowed() {
    const SaveType type = get_save_type();
    return type == SaveType::Eep4k || type == SaveType::Eep16k || type == SaveType::AllowAll;
}
bool sram_allowed() {
    const SaveType type = get_save_type();
    return type == SaveType::Sram || type == SaveType::AllowAll;
}
bool flashram_allowed() {
    const SaveType type = get_save_type();
    return type == SaveType::Flashram || type == SaveType::AllowAll;
}

void enter_code_sections(uint32_t entrypoint) {
    overlays::init_overlays();
    load_overlays(boot_section_rom_offset, static_cast<int32_t>(entrypoint), boot_code_size);
}

void init(uint8_t* rdram, recomp_context* ctx, uint32_t entrypoint) {
    enter_code_sections(entrypoint);
    copy_boot_code(rdram, entrypoint);
    ctx->f_odd = &ctx->f0.u32h;
    ctx->fr_mode = 0;
    write_low_memory(rdram);
}

void run_thread_function(uint8_t* rdram, uint64_t entry, uint64_t sp, uint64_t arg) {
    recomp_context ctx{};
    ctx.r29 = sp;
    ctx.r4 = arg;
    ctx.f_odd = &ctx.f0.u32h;
    if (const std::optional<std::u8string> game_id = current_game_id(); game_id) {
        if (const std::optional<GameEntry> game = find_game(*game_id); game && game->thread_create_callback) {
            game->thread_create_callback(rdram, &ctx);
        }
    }
    get_function(static_cast<int32_t>(entry))(rdram, &ctx);
}

} // namespace recomp

RECOMP_FUNC void osGetMemSize_recomp(uint8_t*, recomp_context* ctx) { ctx->r2 = recomp::rdram_game_size; }

uint16_t rspReciprocals[512];
uint16_t rspInverseSquareRoots[512];
