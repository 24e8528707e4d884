// The mod registry: registration, opening mods, the queries of the menus, enable
// state and order, option values and the saving thread.
#include "recomp/mod_context.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <numeric>
#include <system_error>
#include <tuple>

#include "LiveRecomp/live_generator.h"
#include "recomp/heap.h"
#include "recomp/patcher.h"
#include "recomp/rom.h"
#include "recomp/start.h"
#include "zaduzudavov/timers.h"

namespace recomp::mods {

namespace {

bool contains(const std::vector<size_t>& values, size_t value) {
    return std::find(values.begin(), values.end(), value) != values.end();
}

// Major, then minor, then patch; the suffix takes no part.
bool older_than(const Version& version, const Version& minimum) {
    return std::tie(version.major, version.minor, version.patch) <
           std::tie(minimum.major, minimum.minor, minimum.patch);
}

} // namespace

std::string error_to_string(ModLoadError error) {
    switch (error) {
    case ModLoadError::Good:
        return "Good";
    case ModLoadError::InvalidGame:
        return "Invalid game";
    case ModLoadError::MinimumVersionNotMet:
        return "Mod requires a newer version of this project";
    case ModLoadError::MissingDependency:
        return "Missing dependency";
    case ModLoadError::WrongDependencyVersion:
        return "Wrong dependency version";
    case ModLoadError::FailedToLoadModCode:
        return "Failed to load mod code";
    case ModLoadError::RomPatchConflict:
        return "ROM patch mod conflict";
    case ModLoadError::InvalidRomPatch:
        return "Invalid ROM patch";
    case ModLoadError::NoRoomForModHeap:
        return "Mod code leaves no room for the mod heap";
    }
    return "Unknown mod loading error " + std::to_string(static_cast<uint32_t>(error));
}

ModHandle::ModHandle(ModManifest&& manifest_, ConfigStorage&& config_storage_, std::vector<size_t>&& game_indices_,
                     std::vector<ModContentTypeId>&& content_types_, std::vector<uint8_t>&& thumbnail_,
                     bool runtime_toggleable_)
    : manifest(std::move(manifest_)), config_storage(std::move(config_storage_)),
      recompiler_context(std::make_unique<V64Ivivid::Context>()), content_types(std::move(content_types_)),
      thumbnail(std::move(thumbnail_)), game_indices(std::move(game_indices_)),
      runtime_toggleable(runtime_toggleable_) {}

ModDetails ModHandle::get_details() const {
    return ModDetails{
        manifest.mod_id,  manifest.display_name, manifest.description, manifest.short_description, manifest.version,
        manifest.authors, manifest.dependencies, runtime_toggleable,   manifest.enabled_by_default};
}

// ---- Registration ---------------------------------------------------------------

ModContext::ModContext(std::chrono::microseconds save_delay_) : save_delay(save_delay_) {
    // A code mod's callback queues it for the code loader's steps of the load.
    const auto on_code_mod_enabled = [](ModContext& context, const ModHandle& mod) {
        if (const auto loaded = context.loaded_mods_by_id.find(mod.manifest.mod_id);
            loaded != context.loaded_mods_by_id.end()) {
            context.loaded_code_mods.push_back(loaded->second);
        }
    };
    code_content_type_id = register_content_type({"mod_syms.bin", false, on_code_mod_enabled, nullptr, nullptr});
    rom_patch_content_type_id = register_content_type({"patch.bps", false, nullptr, nullptr, nullptr});
    const bool registered = register_container_type("nrm", {}, true);
    (void)registered;
    mod_configuration_thread = std::make_unique<std::thread>([this] { dirty_mod_configuration_thread_process(); });
}

ModContext::~ModContext() {
    queue_config_request(ModConfigQueueEnd{});
    mod_configuration_thread->join();
}

void ModContext::register_game(const std::string& mod_game_id) {
    mod_game_ids.emplace(mod_game_id, mod_game_ids.size());
}

void ModContext::register_embedded_mod(const std::string& mod_id, std::span<const uint8_t> bytes) {
    embedded_mod_bytes.emplace(mod_id, bytes);
}

ModContentTypeId ModContext::register_content_type(const ModContentType& type) {
    content_types.push_back(type);
    return ModContentTypeId{content_types.size() - 1};
}

bool ModContext::register_container_type(const std::string& extension,
                                         const std::vector<ModContentTypeId>& supported_content_types,
                                         bool requires_manifest) {
    for (const ModContentTypeId id : supported_content_types) {
        if (id.value >= content_types.size()) {
            return false;
        }
    }
    if (extension.find('.') != std::string::npos) {
        return false;
    }
    return container_types.emplace("." + extension, ModContainerType{supported_content_types, requires_manifest})
        .second;
}

bool ModContext::is_content_runtime_toggleable(ModContentTypeId id) const {
    return id.value < content_types.size() && content_types[id.value].allow_runtime_toggle;
}

void ModContext::set_mods_config_path(const std::filesystem::path& path) {
    std::lock_guard lock(mod_ops_mutex);
    mods_config_path = path;
}

void ModContext::set_mod_config_directory(const std::filesystem::path& path) {
    std::lock_guard lock(mod_ops_mutex);
    mod_config_directory = path;
}

std::filesystem::path ModContext::mod_config_path(const std::string& mod_id) const {
    return mod_config_directory.empty() ? std::filesystem::path{} : mod_config_directory / (mod_id + ".json");
}

// ---- Opening --------------------------------------------------------------------

std::vector<ModOpenErrorDetails> ModContext::scan_mod_folder(const std::filesystem::path& folder) {
    close_mods();
    // The file system's own order differs between machines; which of two same-id
    // mods opens must not.
    std::vector<std::filesystem::directory_entry> entries;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folder, std::filesystem::directory_options::skip_permission_denied, ec),
         end;
         !ec && it != end; it.increment(ec)) {
        entries.push_back(*it);
    }
    std::sort(entries.begin(), entries.end(),
              [](const auto& a, const auto& b) { return a.path().filename().string() < b.path().filename().string(); });

    std::vector<ModOpenErrorDetails> errors;
    for (const std::filesystem::directory_entry& entry : entries) {
        const std::filesystem::path& path = entry.path();
        std::error_code status_ec;
        std::vector<ModContentTypeId> supported;
        bool requires_manifest = true;
        if (entry.is_regular_file(status_ec)) {
            const auto type = container_types.find(path.extension().string());
            if (type == container_types.end()) {
                std::printf("Skipping non-mod %s%s\n", path.stem().string().c_str(), path.extension().string().c_str());
                continue;
            }
            supported = type->second.supported_content_types;
            requires_manifest = type->second.requires_manifest;
        } else if (!entry.is_directory(status_ec)) {
            std::printf("Skipping non-mod %s%s\n", path.stem().string().c_str(), path.extension().string().c_str());
            continue;
        }
        std::printf("Opening mod %s\n", path.stem().string().c_str());
        std::string error_param;
        const ModOpenError error = open_mod_from_path(path, error_param, supported, requires_manifest);
        if (error != ModOpenError::Good) {
            errors.push_back({path, error, error_param});
        }
    }
    for (const auto& [mod_id, bytes] : embedded_mod_bytes) {
        if (opened_mods_by_id.contains(mod_id)) {
            continue; // a copy in the mods folder wins
        }
        std::string error_param;
        const ModOpenError error = open_mod_from_memory(bytes, error_param, {}, true);
        if (error != ModOpenError::Good) {
            errors.push_back({mod_id, error, error_param});
        }
    }
    return errors;
}

ModOpenError ModContext::open_mod_from_path(const std::filesystem::path& path, std::string& error_param,
                                            const std::vector<ModContentTypeId>& supported_content_types,
                                            bool requires_manifest) {
    ModManifest manifest;
    manifest.mod_root_path = path;
    error_param.clear();
    std::error_code ec;
    const std::filesystem::file_status status = std::filesystem::status(path, ec);
    if (status.type() == std::filesystem::file_type::none || status.type() == std::filesystem::file_type::not_found) {
        return ModOpenError::DoesNotExist;
    }
    std::error_code file_ec, directory_ec;
    const bool regular = std::filesystem::is_regular_file(path, file_ec);
    const bool directory = std::filesystem::is_directory(path, directory_ec);
    if (file_ec || directory_ec) {
        return ModOpenError::FileReadError;
    }
    ModOpenError error = ModOpenError::Good;
    if (regular) {
        manifest.file_handle = open_zip_file(path, error);
    } else if (directory) {
        manifest.file_handle = open_loose_folder(path, error);
    } else {
        return ModOpenError::NotAFileOrFolder;
    }
    if (error != ModOpenError::Good) {
        return error;
    }
    return open_mod_from_manifest(manifest, error_param, supported_content_types, requires_manifest);
}

ModOpenError ModContext::open_mod_from_memory(std::span<const uint8_t> bytes, std::string& error_param,
                                              const std::vector<ModContentTypeId>& supported_content_types,
                                              bool requires_manifest) {
    ModManifest manifest;
    error_param.clear();
    ModOpenError error = ModOpenError::Good;
    manifest.file_handle = open_zip_memory(bytes, error);
    if (error != ModOpenError::Good) {
        return ModOpenError::InvalidZip;
    }
    return open_mod_from_manifest(manifest, error_param, supported_content_types, requires_manifest);
}

ModOpenError ModContext::open_mod_from_manifest(ModManifest& manifest, std::string& error_param,
                                                const std::vector<ModContentTypeId>& supported_content_types,
                                                bool requires_manifest) {
    const ModFileHandle& files = *manifest.file_handle;
    bool exists = false;
    const std::vector<char> manifest_bytes = files.read_file("mod.json", exists);
    if (exists) {
        if (const ModOpenError error = parse_manifest(manifest, manifest_bytes, error_param);
            error != ModOpenError::Good) {
            return error;
        }
    } else if (requires_manifest) {
        return ModOpenError::MissingManifest;
    } else {
        // Every registered game, in registration order.
        std::vector<std::pair<size_t, std::string>> games;
        for (const auto& [id, index] : mod_game_ids) {
            games.emplace_back(index, id);
        }
        std::sort(games.begin(), games.end());
        for (const auto& game : games) {
            manifest.mod_game_ids.push_back(game.second);
        }
        manifest.mod_id = manifest.mod_root_path.stem().string();
        manifest.display_name = manifest.mod_id;
        manifest.authors = {"Unknown"};
        manifest.minimum_recomp_version = Version{0, 0, 0, {}};
        manifest.version = Version{0, 0, 0, {}};
        manifest.enabled_by_default = true;
    }
    if (!mod_ids.insert(manifest.mod_id).second) {
        error_param = manifest.mod_id;
        return ModOpenError::DuplicateMod;
    }
    std::vector<size_t> game_indices;
    for (const std::string& game : manifest.mod_game_ids) {
        const auto found = mod_game_ids.find(game);
        if (found == mod_game_ids.end()) {
            error_param = game;
            return ModOpenError::DifferentGame;
        }
        game_indices.push_back(found->second);
    }
    std::vector<ModContentTypeId> content;
    if (supported_content_types.empty()) {
        for (size_t i = 0; i < content_types.size(); ++i) {
            if (files.file_exists(content_types[i].content_filename)) {
                content.push_back({i});
            }
        }
    } else {
        for (const ModContentTypeId id : supported_content_types) {
            if (files.file_exists(content_types[id.value].content_filename)) {
                content.push_back(id);
            }
        }
    }
    ConfigStorage storage;
    if (!mod_config_directory.empty()) {
        // A missing or foreign file leaves every option at its default.
        (void)parse_mod_config_storage(mod_config_path(manifest.mod_id), manifest.mod_id, storage,
                                       manifest.config_schema);
    }
    std::vector<char> thumbnail = files.read_file("thumb.dds", exists);
    if (!exists) {
        thumbnail = files.read_file("thumb.png", exists);
    }
    add_opened_mod(std::move(manifest), std::move(storage), std::move(game_indices), std::move(content),
                   std::vector<uint8_t>(thumbnail.begin(), thumbnail.end()));
    return ModOpenError::Good;
}

void ModContext::add_opened_mod(ModManifest&& manifest, ConfigStorage&& config_storage,
                                std::vector<size_t>&& game_indices, std::vector<ModContentTypeId>&& content,
                                std::vector<uint8_t>&& thumbnail) {
    const bool toggleable = std::all_of(content.begin(), content.end(),
                                        [this](ModContentTypeId id) { return is_content_runtime_toggleable(id); });
    std::lock_guard lock(mod_ops_mutex);
    const size_t index = opened_mods.size();
    opened_mods_by_id.emplace(manifest.mod_id, index);
    opened_mods_by_filename.emplace(manifest.mod_root_path.filename().string(), index);
    opened_mods.emplace_back(std::move(manifest), std::move(config_storage), std::move(game_indices),
                             std::move(content), std::move(thumbnail), toggleable);
    opened_mods_order.push_back(index);
    rebuild_mod_order_lookup();
}

void ModContext::close_mods() {
    std::lock_guard lock(mod_ops_mutex);
    opened_mods_by_id.clear();
    opened_mods_by_filename.clear();
    opened_mods.clear();
    opened_mods_order.clear();
    mod_order_lookup.clear();
    mod_ids.clear();
    enabled_mods.clear();
    auto_enabled_mods.clear();
    loaded_mods_by_id.clear();
    mods_config_merged = false;
}

// ---- Loading ------------------------------------------------------------------------

ModLoadError ModContext::load_mod(ModHandle& mod, std::string& error_param) {
    mod.section_load_addresses.clear();
    const Version& minimum = mod.manifest.minimum_recomp_version;
    if (older_than(get_project_version(), minimum)) {
        error_param = minimum.to_string();
        return ModLoadError::MinimumVersionNotMet;
    }
    fire_enabled(mod);
    return ModLoadError::Good;
}

void ModContext::check_dependencies(ModHandle& mod, std::vector<std::pair<ModLoadError, std::string>>& out) {
    out.clear();
    if (!mod.manifest.dependencies.empty()) {
        mod.runtime_toggleable = false;
    }
    const auto numbers = [](const Version& v) {
        return std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.patch);
    };
    for (const Dependency& dependency : mod.manifest.dependencies) {
        if (dependency.optional) {
            continue;
        }
        const auto loaded = loaded_mods_by_id.find(dependency.mod_id);
        if (loaded == loaded_mods_by_id.end()) {
            out.emplace_back(ModLoadError::MissingDependency, dependency.mod_id);
            continue;
        }
        ModHandle& required = opened_mods[loaded->second];
        required.runtime_toggleable = false;
        if (older_than(required.manifest.version, dependency.version)) {
            out.emplace_back(ModLoadError::WrongDependencyVersion, "requires mod \"" + dependency.mod_id + "\" " +
                                                                       numbers(dependency.version) + ", got " +
                                                                       numbers(required.manifest.version));
        }
    }
}

std::vector<ModLoadErrorDetails> ModContext::load_mods(const GameEntry& entry, uint8_t* rdram, int32_t load_address,
                                                       uint32_t& ram_used) {
    ram_used = 0;
    total_events = overlays::num_base_events();
    loaded_code_mods.clear();

    // The image hook regeneration reads: the stored ROM itself, which stays in place
    // until the whole load has succeeded, or its decompressed copy.
    std::vector<uint8_t> decompressed_rom;
    std::span<const uint8_t> hook_rom = get_rom();
    if (entry.has_compressed_code) {
        if (entry.decompression_routine != nullptr) {
            decompressed_rom = entry.decompression_routine(get_rom());
        }
        hook_rom = decompressed_rom;
    }
    const bool hooks_available = !hook_rom.empty();
    const std::unordered_map<recomp_func_ptr, overlays::BasePatchedFunction> base_patched_funcs =
        overlays::get_base_patched_funcs();

    const auto game = mod_game_ids.find(entry.mod_game_id);
    if (game == mod_game_ids.end()) {
        return {{entry.mod_game_id, error_to_string(ModLoadError::InvalidGame), ""}};
    }
    const size_t game_index = game->second;
    if (!patched_funcs.empty()) {
        // The earlier load's code stays where it is, so the heap must start after it.
        std::printf("Mods already loaded!\n");
        ram_used = loaded_ram_used;
        return {};
    }
    const std::unordered_map<uint32_t, uint16_t>& section_map = overlays::get_vrom_to_section_map();

    std::vector<ModLoadErrorDetails> errors;
    const auto fail = [&](const std::string& mod_id, ModLoadError error, const std::string& param) {
        errors.push_back({mod_id, error_to_string(error), param});
    };
    const auto failed = [&] {
        if (errors.empty()) {
            return false;
        }
        unload_mods();
        return true;
    };
    const auto code_failure = [&](const std::string& mod_id, CodeModLoadError error, const std::string& detail) {
        fail(mod_id, ModLoadError::FailedToLoadModCode,
             detail.empty() ? error_to_string(error) : error_to_string(error) + ":" + detail);
    };

    std::vector<size_t> active;
    for (size_t index = 0; index < opened_mods.size(); ++index) {
        ModHandle& mod = opened_mods[index];
        const std::string& mod_id = mod.manifest.mod_id;
        if (!contains(mod.game_indices, game_index) ||
            !(enabled_mods.contains(mod_id) || auto_enabled_mods.contains(mod_id))) {
            continue;
        }
        active.push_back(index);
        loaded_mods_by_id.emplace(mod_id, index);
        std::printf("Loading mod %s\n", mod_id.c_str());
        std::string error_param;
        if (const ModLoadError error = load_mod(mod, error_param); error != ModLoadError::Good) {
            fail(mod_id, error, error_param);
        }
    }
    if (failed()) {
        return errors;
    }

    // At most one ROM patch; the patched image is kept aside until the load is done.
    const auto holds = [](const ModHandle& mod, ModContentTypeId id) {
        return std::find(mod.content_types.begin(), mod.content_types.end(), id) != mod.content_types.end();
    };
    const ModHandle* patch_mod = nullptr;
    for (const size_t index : active) {
        const ModHandle& mod = opened_mods[index];
        if (!holds(mod, rom_patch_content_type_id)) {
            continue;
        }
        if (patch_mod == nullptr) {
            patch_mod = &mod;
        } else {
            fail(mod.manifest.mod_id, ModLoadError::RomPatchConflict,
                 "conflicts with " + patch_mod->manifest.display_name);
        }
    }
    if (failed()) {
        return errors;
    }
    std::optional<std::vector<uint8_t>> patched_rom;
    if (patch_mod != nullptr) {
        bool exists = false;
        const std::vector<char> patch = patch_mod->manifest.file_handle->read_file(
            content_types[rom_patch_content_type_id.value].content_filename, exists);
        if (!exists) {
            fail(patch_mod->manifest.mod_id, ModLoadError::InvalidRomPatch, "Internal error");
        } else {
            std::vector<uint8_t> target;
            const char* detail = "";
            const std::span<const uint8_t> patch_bytes(reinterpret_cast<const uint8_t*>(patch.data()), patch.size());
            if (patcher::patch_rom(get_rom(), patch_bytes, target, &detail) != 0) {
                fail(patch_mod->manifest.mod_id, ModLoadError::InvalidRomPatch, detail);
            } else {
                patched_rom = std::move(target);
            }
        }
    }
    if (failed()) {
        return errors;
    }

    for (const size_t index : active) {
        ModHandle& mod = opened_mods[index];
        std::vector<std::pair<ModLoadError, std::string>> dependency_errors;
        check_dependencies(mod, dependency_errors);
        for (const auto& [error, param] : dependency_errors) {
            fail(mod.manifest.mod_id, error, param);
        }
    }
    if (failed()) {
        return errors;
    }

    std::vector<uint32_t> base_event_indices(opened_mods.size(), 0);
    uint32_t ram_total = 0;
    int32_t next_address = load_address;
    struct Placed {
        size_t index;
        uint32_t address, size;
    };
    std::vector<Placed> placed;
    for (const size_t index : loaded_code_mods) {
        ModHandle& mod = opened_mods[index];
        base_event_indices[index] = static_cast<uint32_t>(total_events);
        uint32_t mod_ram = 0;
        std::string detail;
        const CodeModLoadError error =
            init_mod_code(rdram, section_map, mod, next_address, hooks_available, mod_ram, detail);
        if (error != CodeModLoadError::Good) {
            code_failure(mod.manifest.mod_id, error, detail);
            continue;
        }
        if (mod_ram != 0) {
            placed.push_back({index, static_cast<uint32_t>(next_address), mod_ram});
        }
        next_address = static_cast<int32_t>(static_cast<uint32_t>(next_address) + mod_ram);
        ram_total += mod_ram;
    }
    // The heap for mods starts right behind their code: a set whose code reaches the end
    // of the writable memory leaves it no room (its arena would wrap), and is refused,
    // naming every mod that takes room.
    if (errors.empty() && !heap_fits(uint64_t{static_cast<uint32_t>(load_address)} + ram_total)) {
        for (const Placed& p : placed) {
            char detail[64];
            std::snprintf(detail, sizeof detail, "0x%X bytes at 0x%08X", p.size, p.address);
            fail(opened_mods[p.index].manifest.mod_id, ModLoadError::NoRoomForModHeap, detail);
        }
    }
    if (failed()) {
        return errors;
    }

    setup_events(total_events);
    setup_hooks(hook_slots.size());
    processed_hook_slots.assign(hook_slots.size(), false);

    for (const size_t index : loaded_code_mods) {
        std::string detail;
        const CodeModLoadError error = load_mod_code(rdram, opened_mods[index], base_event_indices[index], detail);
        if (error != CodeModLoadError::Good) {
            code_failure(opened_mods[index].manifest.mod_id, error, detail);
        }
    }
    if (failed()) {
        return errors;
    }
    for (const size_t index : loaded_code_mods) {
        std::string detail;
        const CodeModLoadError error = resolve_code_dependencies(opened_mods[index], index, base_patched_funcs, detail);
        if (error != CodeModLoadError::Good) {
            code_failure(opened_mods[index].manifest.mod_id, error, detail);
        }
    }
    if (failed()) {
        return errors;
    }

    std::vector<std::pair<HookDefinition, size_t>> unprocessed;
    for (const auto& [definition, slot] : hook_slots) {
        set_hook_type(slot, definition.at_return);
        if (!processed_hook_slots[slot]) {
            unprocessed.emplace_back(definition, slot);
        }
    }
    if (!unprocessed.empty()) {
        std::sort(unprocessed.begin(), unprocessed.end(), hooks_by_function);
        errors = regenerate_with_hooks(unprocessed, section_map, base_patched_funcs, hook_rom);
        if (failed()) {
            return errors;
        }
    }
    finish_event_setup(*this);
    finish_hook_setup(*this);
    loaded_game_index = game_index;
    if (patched_rom) {
        set_rom_contents(std::move(*patched_rom));
    }
    loaded_ram_used = ram_total;
    ram_used = ram_total;
    return {};
}

void ModContext::unload_mods() {
    for (const auto& [func, patch] : patched_funcs) {
        restore_function(func, patch);
    }
    patched_funcs.clear();
    // The jumps into regenerated code go before that code does.
    restore_regenerated_jumps();
    regenerated_code_handle.reset();
    regenerated_patch_code_handle.reset();
    loaded_mods_by_id.clear();
    hook_slots.clear();
    processed_hook_slots.clear();
    while (!shim_functions.empty()) {
        shim_functions.pop_back();
    }
    reset_events();
    reset_hooks();
    total_events = overlays::num_base_events();
    loaded_game_index = no_game;
    loaded_ram_used = 0;
}

// ---- Queries --------------------------------------------------------------------

size_t ModContext::checked_index(size_t index) const {
    if (index >= opened_mods.size()) {
        std::fprintf(stderr, "Mod index %zu out of range (%zu opened)\n", index, opened_mods.size());
        std::abort();
    }
    return index;
}

const ModHandle* ModContext::find_mod(const std::string& mod_id) const {
    const auto found = opened_mods_by_id.find(mod_id);
    return found == opened_mods_by_id.end() ? nullptr : &opened_mods[found->second];
}

std::string ModContext::get_mod_id(size_t index) const { return opened_mods[checked_index(index)].manifest.mod_id; }
std::string ModContext::get_mod_display_name(size_t index) const {
    return opened_mods[checked_index(index)].manifest.display_name;
}
std::filesystem::path ModContext::get_mod_path(size_t index) const {
    return opened_mods[checked_index(index)].manifest.mod_root_path;
}
Version ModContext::get_mod_version(size_t index) const { return opened_mods[checked_index(index)].manifest.version; }

std::pair<std::string, std::string> ModContext::get_mod_import_info(size_t index, size_t import_index) const {
    const V64Ivivid::Context& code = *opened_mods[checked_index(index)].recompiler_context;
    if (import_index >= code.import_symbols.size() ||
        code.import_symbols[import_index].dependency_index >= code.dependencies.size()) {
        std::fprintf(stderr, "Import %zu out of range for mod %zu\n", import_index, index);
        std::abort();
    }
    const V64Ivivid::ImportSymbol& import = code.import_symbols[import_index];
    return {code.dependencies[import.dependency_index], import.base.name};
}

int ModContext::is_dependency_met(size_t index, const std::string& dependency_id) const {
    const ModManifest& manifest = opened_mods[checked_index(index)].manifest;
    const auto declared = manifest.dependencies_by_id.find(dependency_id);
    if (declared == manifest.dependencies_by_id.end()) {
        return 1;
    }
    const auto loaded = loaded_mods_by_id.find(dependency_id);
    if (loaded == loaded_mods_by_id.end()) {
        return 2;
    }
    const Version& minimum = manifest.dependencies[declared->second].version;
    return older_than(opened_mods[loaded->second].manifest.version, minimum) ? 3 : 0;
}

std::optional<ModDetails> ModContext::get_details_for_mod(const std::string& mod_id) const {
    const ModHandle* mod = find_mod(mod_id);
    return mod != nullptr ? std::optional<ModDetails>(mod->get_details()) : std::nullopt;
}

std::vector<ModDetails> ModContext::get_all_mod_details(const std::string& mod_game_id) const {
    const auto game = mod_game_ids.find(mod_game_id);
    const size_t game_index = game == mod_game_ids.end() ? no_game : game->second;
    std::vector<ModDetails> details;
    for (const size_t index : opened_mods_order) {
        const ModHandle& mod = opened_mods[index];
        if (mod_game_id.empty() || contains(mod.game_indices, game_index)) {
            details.push_back(mod.get_details());
        }
    }
    return details;
}

const ConfigSchema& ModContext::get_mod_config_schema(const std::string& mod_id) const {
    const ModHandle* mod = find_mod(mod_id);
    return mod != nullptr ? mod->manifest.config_schema : empty_schema;
}

const std::vector<uint8_t>& ModContext::get_mod_thumbnail(const std::string& mod_id) const {
    const ModHandle* mod = find_mod(mod_id);
    return mod != nullptr ? mod->thumbnail : empty_bytes;
}

std::string ModContext::get_mod_id_from_filename(const std::filesystem::path& filename) const {
    const auto found = opened_mods_by_filename.find(filename.filename().string());
    return found == opened_mods_by_filename.end() ? std::string{} : opened_mods[found->second].manifest.mod_id;
}

std::filesystem::path ModContext::get_mod_filename(const std::string& mod_id) const {
    const ModHandle* mod = find_mod(mod_id);
    // The whole path: the texture packs open the mod's folder or archive through it.
    return mod != nullptr ? mod->manifest.mod_root_path : std::filesystem::path{};
}

// ---- Enable state and order -------------------------------------------------------

void ModContext::rebuild_mod_order_lookup() {
    mod_order_lookup.assign(opened_mods.size(), no_order);
    for (size_t position = 0; position < opened_mods_order.size(); ++position) {
        mod_order_lookup[opened_mods_order[position]] = position;
    }
}

void ModContext::load_mods_config() {
    std::filesystem::path path;
    {
        std::lock_guard lock(mod_ops_mutex);
        path = mods_config_path;
    }
    std::set<std::string> saved_enabled;
    std::vector<std::string> saved_order;
    // An unreadable file acts as an empty one: every mod is new.
    (void)parse_mods_config(path, saved_enabled, saved_order);

    std::lock_guard lock(mod_ops_mutex);
    const size_t n = opened_mods.size();
    std::vector<size_t> keys(n);
    std::vector<bool> in_file(n, false);
    std::iota(keys.begin(), keys.end(), size_t{0});
    for (size_t p = 0; p < saved_order.size(); ++p) {
        if (const auto found = opened_mods_by_id.find(saved_order[p]); found != opened_mods_by_id.end()) {
            keys[found->second] = n + p;
            in_file[found->second] = true;
        }
    }
    opened_mods_order.resize(n);
    std::iota(opened_mods_order.begin(), opened_mods_order.end(), size_t{0});
    std::sort(opened_mods_order.begin(), opened_mods_order.end(),
              [&keys](size_t a, size_t b) { return keys[a] < keys[b]; });
    rebuild_mod_order_lookup();
    for (size_t i = 0; i < n; ++i) {
        const ModManifest& manifest = opened_mods[i].manifest;
        if ((!in_file[i] && manifest.enabled_by_default) || saved_enabled.contains(manifest.mod_id)) {
            enable_mod_locked(manifest.mod_id, true, false);
        }
    }
    mods_config_merged = true;
}

void ModContext::fire_enabled(const ModHandle& mod) {
    for (const ModContentTypeId id : mod.content_types) {
        if (content_types[id.value].on_enabled) {
            content_types[id.value].on_enabled(*this, mod);
        }
    }
}

void ModContext::fire_disabled(const ModHandle& mod) {
    for (const ModContentTypeId id : mod.content_types) {
        if (content_types[id.value].on_disabled) {
            content_types[id.value].on_disabled(*this, mod);
        }
    }
}

void ModContext::add_required_dependencies(const std::string& start, std::set<std::string>& auto_enabled,
                                           const std::function<void(const std::string&)>& on_added) const {
    std::vector<std::string> stack{start};
    while (!stack.empty()) {
        const std::string id = std::move(stack.back());
        stack.pop_back();
        const ModHandle* mod = find_mod(id);
        if (mod == nullptr) {
            continue; // recorded, but nothing to walk
        }
        for (const Dependency& dependency : mod->manifest.dependencies) {
            if (!dependency.optional && auto_enabled.insert(dependency.mod_id).second) {
                stack.push_back(dependency.mod_id);
                if (on_added) {
                    on_added(dependency.mod_id);
                }
            }
        }
    }
}

void ModContext::enable_mod(const std::string& mod_id, bool enabled, bool trigger_save) {
    std::lock_guard lock(mod_ops_mutex);
    enable_mod_locked(mod_id, enabled, trigger_save);
}

// Content callbacks follow whether a mod is active (in either set): a mod that is
// both enabled and required by another is enabled once and disabled once.
void ModContext::enable_mod_locked(const std::string& mod_id, bool enabled, bool trigger_save) {
    const ModHandle* mod = find_mod(mod_id);
    if (mod == nullptr) {
        return;
    }
    const bool loaded = loaded_game_index != no_game;
    if (loaded && (!mod->runtime_toggleable || !contains(mod->game_indices, loaded_game_index))) {
        return;
    }
    if (enabled) {
        if (enabled_mods.insert(mod_id).second) {
            if (loaded && !auto_enabled_mods.contains(mod_id)) {
                fire_enabled(*mod);
            }
            add_required_dependencies(mod_id, auto_enabled_mods, [&](const std::string& dependency) {
                const ModHandle* required = find_mod(dependency);
                if (loaded && required != nullptr && !enabled_mods.contains(dependency)) {
                    fire_enabled(*required);
                }
            });
        }
    } else if (enabled_mods.erase(mod_id) != 0) {
        std::set<std::string> still_required;
        for (const std::string& id : enabled_mods) {
            add_required_dependencies(id, still_required, nullptr);
        }
        if (loaded) {
            if (!still_required.contains(mod_id)) {
                fire_disabled(*mod);
            }
            for (const std::string& id : auto_enabled_mods) {
                const ModHandle* dropped = find_mod(id);
                if (dropped != nullptr && id != mod_id && !still_required.contains(id) && !enabled_mods.contains(id)) {
                    fire_disabled(*dropped);
                }
            }
        }
        auto_enabled_mods = std::move(still_required);
    }
    if (trigger_save) {
        queue_config_request(ModConfigQueueSave{});
    }
}

// Queries take no registry lock: every writer also holds the facade mutex, which
// the caller holds, and content callbacks (run under mod_ops_mutex) may ask them.
bool ModContext::is_mod_enabled(const std::string& mod_id) const { return enabled_mods.contains(mod_id); }
bool ModContext::is_mod_auto_enabled(const std::string& mod_id) const { return auto_enabled_mods.contains(mod_id); }

void ModContext::set_mod_index(const std::string& mod_game_id, const std::string& mod_id, size_t index) {
    std::lock_guard lock(mod_ops_mutex);
    const auto game = mod_game_ids.find(mod_game_id);
    const size_t game_index = game == mod_game_ids.end() ? no_game : game->second;
    const auto found = opened_mods_by_id.find(mod_id);
    if (found == opened_mods_by_id.end()) {
        return;
    }
    const size_t moved = found->second;
    // Out of the whole order, so that a mod of another game is never listed twice.
    std::erase(opened_mods_order, moved);
    auto insert_at = opened_mods_order.end();
    size_t count = 0;
    for (auto it = opened_mods_order.begin(); it != opened_mods_order.end(); ++it) {
        if (mod_game_id.empty() || contains(opened_mods[*it].game_indices, game_index)) {
            if (count == index) {
                insert_at = it;
                break;
            }
            ++count;
        }
    }
    opened_mods_order.insert(insert_at, moved);
    rebuild_mod_order_lookup();
    for (const ModContentTypeId id : opened_mods[moved].content_types) {
        if (content_types[id.value].on_reordered) {
            content_types[id.value].on_reordered(*this);
        }
    }
    queue_config_request(ModConfigQueueSave{});
}

size_t ModContext::get_mod_order_index(const std::string& mod_id) const {
    const auto found = opened_mods_by_id.find(mod_id);
    return found == opened_mods_by_id.end() ? no_order : mod_order_lookup[found->second];
}

size_t ModContext::get_mod_order_index(size_t index) const { return mod_order_lookup[checked_index(index)]; }

// ---- Option values ----------------------------------------------------------------

void ModContext::set_mod_config_value(size_t index, const std::string& option_id, const ConfigValue& value) {
    if (index >= opened_mods.size()) {
        return;
    }
    ModHandle& mod = opened_mods[index];
    std::lock_guard lock(mod_config_storage_mutex);
    const ConfigSchema& schema = mod.manifest.config_schema;
    if (const auto declared = schema.options_by_id.find(option_id); declared != schema.options_by_id.end()) {
        const ConfigOption& option = schema.options[declared->second];
        bool fits = false;
        switch (option.type) {
        case ConfigOptionType::Enum: {
            const auto* choice = std::get_if<uint32_t>(&value);
            fits = choice != nullptr && *choice < std::get<ConfigOptionEnum>(option.variant).options.size();
            break;
        }
        case ConfigOptionType::Number:
            fits = std::holds_alternative<double>(value);
            break;
        case ConfigOptionType::String:
            fits = std::holds_alternative<std::string>(value);
            break;
        case ConfigOptionType::None:
            return;
        }
        if (fits) {
            mod.config_storage.value_map[option_id] = value;
        }
    }
    queue_config_request(ModConfigQueueSaveMod{mod.manifest.mod_id});
}

void ModContext::set_mod_config_value(const std::string& mod_id, const std::string& option_id,
                                      const ConfigValue& value) {
    if (const auto found = opened_mods_by_id.find(mod_id); found != opened_mods_by_id.end()) {
        set_mod_config_value(found->second, option_id, value);
    }
}

ConfigValue ModContext::get_mod_config_value(size_t index, const std::string& option_id) const {
    if (index >= opened_mods.size()) {
        return {};
    }
    const ModHandle& mod = opened_mods[index];
    {
        std::lock_guard lock(mod_config_storage_mutex);
        if (const auto stored = mod.config_storage.value_map.find(option_id);
            stored != mod.config_storage.value_map.end()) {
            return stored->second;
        }
    }
    const ConfigSchema& schema = mod.manifest.config_schema;
    const auto declared = schema.options_by_id.find(option_id);
    if (declared == schema.options_by_id.end()) {
        return {};
    }
    const ConfigOption& option = schema.options[declared->second];
    switch (option.type) {
    case ConfigOptionType::Enum:
        return std::get<ConfigOptionEnum>(option.variant).default_value;
    case ConfigOptionType::Number:
        return std::get<ConfigOptionNumber>(option.variant).default_value;
    case ConfigOptionType::String:
        return std::get<ConfigOptionString>(option.variant).default_value;
    case ConfigOptionType::None:
        break;
    }
    return {};
}

ConfigValue ModContext::get_mod_config_value(const std::string& mod_id, const std::string& option_id) const {
    const auto found = opened_mods_by_id.find(mod_id);
    return found == opened_mods_by_id.end() ? ConfigValue{} : get_mod_config_value(found->second, option_id);
}

// ---- Saving thread ----------------------------------------------------------------

void ModContext::flush_config_saves() {
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> written = done->get_future();
    queue_config_request(ModConfigQueueFlush{std::move(done)});
    written.wait();
}

void ModContext::queue_config_request(ModConfigQueueVariant request) {
    last_config_request.store(zaduzudavov::time_since_start());
    mod_configuration_queue.enqueue(std::move(request));
    zaduzudavov::wake_clock_waiters();
}

void ModContext::dirty_mod_configuration_thread_process() {
    struct ModCopy {
        std::filesystem::path path;
        std::string mod_id;
        Version version;
        ConfigStorage storage;
        ConfigSchema schema;
    };
    for (bool running = true; running;) {
        std::set<std::string> pending_mods;
        bool pending_order = false;
        std::vector<std::shared_ptr<std::promise<void>>> flushes;
        bool close_batch = false;
        // True when the request closes the batch at once.
        const auto take = [&](ModConfigQueueVariant& request) {
            if (auto* save_mod = std::get_if<ModConfigQueueSaveMod>(&request)) {
                pending_mods.insert(std::move(save_mod->mod_id));
            } else if (std::holds_alternative<ModConfigQueueSave>(request)) {
                pending_order = true;
            } else if (std::holds_alternative<ModConfigQueueEnd>(request)) {
                running = false;
                close_batch = true;
            } else if (auto* flush = std::get_if<ModConfigQueueFlush>(&request)) {
                flushes.push_back(std::move(flush->done));
                close_batch = true;
            }
        };
        ModConfigQueueVariant request;
        mod_configuration_queue.wait_dequeue(request);
        take(request);
        // Each request within the delay postpones the write; the batch closes once the
        // runtime's clock reads the delay after the last request (or at once for an end
        // or a flush).
        while (!close_batch) {
            bool taken = false;
            zaduzudavov::wait_for_clock(last_config_request.load() + save_delay, [&] {
                taken = mod_configuration_queue.try_dequeue(request);
                return taken;
            });
            if (!taken) {
                break;
            }
            take(request);
        }

        std::vector<ModCopy> mods;
        std::optional<std::pair<std::set<std::string>, std::vector<std::string>>> order;
        std::filesystem::path order_path;
        {
            std::lock_guard ops_lock(mod_ops_mutex);
            for (const std::string& mod_id : pending_mods) {
                const ModHandle* mod = find_mod(mod_id);
                if (mod == nullptr || mod_config_directory.empty()) {
                    continue; // rescanned meanwhile, or nowhere to write
                }
                std::lock_guard storage_lock(mod_config_storage_mutex);
                mods.push_back({mod_config_path(mod_id), mod_id, mod->manifest.version, mod->config_storage,
                                mod->manifest.config_schema});
            }
            // A closed or half-scanned registry would write an empty or partial file.
            if (pending_order && mods_config_merged && !mods_config_path.empty()) {
                std::vector<std::string> ids;
                for (const size_t index : opened_mods_order) {
                    ids.push_back(opened_mods[index].manifest.mod_id);
                }
                order.emplace(enabled_mods, std::move(ids));
                order_path = mods_config_path;
            }
        }
        for (const ModCopy& mod : mods) {
            if (!save_mod_config_storage(mod.path, mod.mod_id, mod.version, mod.storage, mod.schema)) {
                std::fprintf(stderr, "Failed to write %s\n", mod.path.string().c_str());
            }
        }
        if (order && !save_mods_config(order_path, order->first, order->second)) {
            std::fprintf(stderr, "Failed to write %s\n", order_path.string().c_str());
        }
        for (const auto& flush : flushes) {
            flush->set_value();
        }
    }
}

} // namespace recomp::mods
