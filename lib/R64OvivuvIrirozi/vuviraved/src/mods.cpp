/*
 * Gives the rest of the program a set of free functions over one ModContext, most of them a single
 * call made while mod_context_mutex() is held. locked() takes the mutex and hands the context to a
 * lambda. The game start reaches the same context through ContextLoader, which is installed before
 * main and for most of its calls relies on the mutex being held already. At start-up
 * initialize_mods must come before scan_mods, because it creates the folders and sets the paths.
 * Pending config saves are flushed before the lock is taken, both for a scan and for closing.
 */
#include "recomp/mods.h"

#include <cstdio>
#include <mutex>
#include <system_error>

#include "LiveRecomp/live_generator.h"
#include "recomp/game.h"
#include "recomp/mod_exports.h"
#include "recomp/mod_hooks.h"
#include "recomp/start.h"

namespace recomp::mods {

namespace {

// Built on the first call, which C++ makes thread-safe, so other static initialisers may use it
// regardless of their order.
ModContext& context() {
    static ModContext mod_context;
    return mod_context;
}

// What the game start asks of the mod system, answered by the one context. Its
// calls arrive with mod_context_mutex() already held (or, for start_up, before any
// other thread uses the context).
class ContextLoader final : public ModLoader {
public:
    std::vector<ModLoadErrorDetails> load_mods(const GameEntry& entry, uint8_t* rdram, int32_t load_address,
                                               uint32_t& ram_used) override {
        return context().load_mods(entry, rdram, load_address, ram_used);
    }
    // An unknown id gives nullopt, which leaves the choice of a fallback text to the caller.
    std::optional<std::string> display_name(const std::string& mod_id) override {
        const std::optional<ModDetails> details = context().get_details_for_mod(mod_id);
        return details ? std::optional<std::string>(details->display_name) : std::nullopt;
    }
    void register_game(const std::string& mod_game_id) override { context().register_game(mod_game_id); }
    // The order matters: the scan looks in the folder that initialize_mods creates and then loads
    // the config from the path set there. scan_mods takes the mutex itself, which is why this call
    // has to arrive without it.
    void start_up() override {
        initialize_mods();
        scan_mods();
    }
    // Both sets become base exports, which mods import by name.
    void register_exports() override {
        register_config_exports();
        register_hook_exports();
    }
};

ContextLoader& loader() {
    static ContextLoader instance;
    return instance;
}

// The context exists for the whole run, from before main; installing it here makes
// the game start load mods through it.
[[maybe_unused]] const bool installed = [] {
    // Called before loader() so that the context is constructed first. Function-local statics are
    // destroyed in reverse order, so the context also outlives the loader that forwards to it.
    context();
    set_mod_loader(&loader());
    return true;
}();

// The auto return type yields a value, never a reference, so the result is copied or moved out
// before the lock is released.
template <typename F> auto locked(F&& f) {
    std::lock_guard lock(mod_context_mutex());
    return f(context());
}

} // namespace

void initialize_mods() {
    V64Ivivid::live_recompiler_init();
    const std::filesystem::path config_path = get_config_path();
    // Errors from creating the folders are ignored, so a read-only location does not stop the
    // start. A folder that already exists is not an error.
    std::error_code ec;
    std::filesystem::create_directories(config_path / "mods", ec);
    std::filesystem::create_directories(config_path / "mod_config", ec);
    // Set without the lock, since this runs during start-up before other threads use the context.
    context().set_mods_config_path(config_path / "mods.json");
    context().set_mod_config_directory(config_path / "mod_config");
}

void scan_mods() {
    // A change made just before the scan is written from the registry it was made in.
    context().flush_config_saves();
    locked([](ModContext& c) {
        // A mod that fails to open is printed and skipped; the rest of the scan and the config
        // load go on.
        const std::vector<ModOpenErrorDetails> errors = c.scan_mod_folder(get_config_path() / "mods");
        for (const ModOpenErrorDetails& error : errors) {
            std::printf("Error opening mod %s: %s (%s)\n", error.mod_path.string().c_str(),
                        error_to_string(error.error).c_str(), error.error_param.c_str());
        }
        // Under the lock: the saving thread may read the order at any time.
        c.load_mods_config();
    });
}

std::filesystem::path get_mods_directory() { return get_config_path() / "mods"; }

void register_embedded_mod(const std::string& mod_id, std::span<const uint8_t> bytes) {
    locked([&](ModContext& c) { c.register_embedded_mod(mod_id, bytes); });
}
void close_mods() {
    // Flushed while the mods are still open and before the mutex is taken, as in scan_mods.
    context().flush_config_saves();
    locked([](ModContext& c) { c.close_mods(); });
}
ModContentTypeId register_mod_content_type(const ModContentType& type) {
    return locked([&](ModContext& c) { return c.register_content_type(type); });
}
bool register_mod_container_type(const std::string& extension, const std::vector<ModContentTypeId>& content_types,
                                 bool requires_manifest) {
    return locked(
        [&](ModContext& c) { return c.register_container_type(extension, content_types, requires_manifest); });
}
std::string get_mod_display_name(size_t mod_index) {
    return locked([&](ModContext& c) { return c.get_mod_display_name(mod_index); });
}
std::filesystem::path get_mod_path(size_t mod_index) {
    return locked([&](ModContext& c) { return c.get_mod_path(mod_index); });
}
std::pair<std::string, std::string> get_mod_import_info(size_t mod_index, size_t import_index) {
    return locked([&](ModContext& c) { return c.get_mod_import_info(mod_index, import_index); });
}
int is_dependency_met(size_t mod_index, const std::string& dependency_id) {
    return locked([&](ModContext& c) { return c.is_dependency_met(mod_index, dependency_id); });
}
void enable_mod(const std::string& mod_id, bool enabled) {
    locked([&](ModContext& c) { c.enable_mod(mod_id, enabled, true); });
}
bool is_mod_enabled(const std::string& mod_id) {
    return locked([&](ModContext& c) { return c.is_mod_enabled(mod_id); });
}
bool is_mod_auto_enabled(const std::string& mod_id) {
    return locked([&](ModContext& c) { return c.is_mod_auto_enabled(mod_id); });
}
// Takes the lock by hand because locked() would return a copy. The lock covers the lookup only:
// the caller reads the schema after it is released, so the reference should be used at once and
// not kept.
const ConfigSchema& get_mod_config_schema(const std::string& mod_id) {
    std::lock_guard lock(mod_context_mutex());
    return context().get_mod_config_schema(mod_id);
}
// Returns a reference in the same way as get_mod_config_schema, with the same limit on how long to
// hold it.
const std::vector<uint8_t>& get_mod_thumbnail(const std::string& mod_id) {
    std::lock_guard lock(mod_context_mutex());
    return context().get_mod_thumbnail(mod_id);
}
void set_mod_config_value(size_t mod_index, const std::string& option_id, const ConfigValue& value) {
    locked([&](ModContext& c) { c.set_mod_config_value(mod_index, option_id, value); });
}
void set_mod_config_value(const std::string& mod_id, const std::string& option_id, const ConfigValue& value) {
    locked([&](ModContext& c) { c.set_mod_config_value(mod_id, option_id, value); });
}
// The value is copied under the lock, so a later change through set_mod_config_value does not
// alter what the caller holds.
ConfigValue get_mod_config_value(size_t mod_index, const std::string& option_id) {
    return locked([&](ModContext& c) { return c.get_mod_config_value(mod_index, option_id); });
}
ConfigValue get_mod_config_value(const std::string& mod_id, const std::string& option_id) {
    return locked([&](ModContext& c) { return c.get_mod_config_value(mod_id, option_id); });
}
std::string get_mod_id_from_filename(const std::filesystem::path& filename) {
    return locked([&](ModContext& c) { return c.get_mod_id_from_filename(filename); });
}
std::filesystem::path get_mod_filename(const std::string& mod_id) {
    return locked([&](ModContext& c) { return c.get_mod_filename(mod_id); });
}
size_t get_mod_order_index(const std::string& mod_id) {
    return locked([&](ModContext& c) { return c.get_mod_order_index(mod_id); });
}
size_t get_mod_order_index(size_t mod_index) {
    return locked([&](ModContext& c) { return c.get_mod_order_index(mod_index); });
}
// Returns a snapshot; enabling, reordering or rescanning mods afterwards does not update it.
std::optional<ModDetails> get_details_for_mod(const std::string& mod_id) {
    return locked([&](ModContext& c) { return c.get_details_for_mod(mod_id); });
}
std::vector<ModDetails> get_all_mod_details(const std::string& mod_game_id) {
    return locked([&](ModContext& c) { return c.get_all_mod_details(mod_game_id); });
}
Version get_mod_version(size_t mod_index) {
    return locked([&](ModContext& c) { return c.get_mod_version(mod_index); });
}
std::string get_mod_id(size_t mod_index) {
    return locked([&](ModContext& c) { return c.get_mod_id(mod_index); });
}
void set_mod_index(const std::string& mod_game_id, const std::string& mod_id, size_t index) {
    locked([&](ModContext& c) { c.set_mod_index(mod_game_id, mod_id, index); });
}

// The same object that was installed before main. Code that calls it directly must follow the
// locking rule given at ContextLoader.
ModLoader& context_loader() { return loader(); }
// Unlike close_mods, this does not flush the config saves.
void unload_mods() {
    locked([](ModContext& c) { c.unload_mods(); });
}

} // namespace recomp::mods
