#include "recomp/mod_context.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <numeric>
#include <system_error>

#include <nlohmann/json.hpp>

#include "recomp/backup_file.h"

namespace recomp::mods {

namespace {

// Why a mod of this build cannot be loaded although it opened.
constexpr const char* no_code_loading = "mod code is not supported by this build";
constexpr const char* no_rom_patching = "ROM patches are not supported by this build";

ModOpenError read_string(const nlohmann::json& root, const char* key, bool required, std::string& out,
                         std::string& error_param) {
    const auto found = root.find(key);
    if (found == root.end()) {
        if (required) {
            error_param = key;
            return ModOpenError::MissingManifestField;
        }
        return ModOpenError::Good;
    }
    if (!found->is_string()) {
        error_param = key;
        return ModOpenError::IncorrectManifestFieldType;
    }
    out = found->get<std::string>();
    return ModOpenError::Good;
}

} // namespace

ModOpenError parse_manifest(std::span<const char> bytes, ModManifest& out, std::string& error_param) {
    const nlohmann::json root = nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr, false, false);
    if (root.is_discarded()) {
        return ModOpenError::ManifestParseFailed;
    }
    if (!root.is_object()) {
        return ModOpenError::InvalidManifestSchema;
    }
    std::string game_id, version;
    for (const auto& [key, required, target] : {std::tuple<const char*, bool, std::string*>{"game_id", true, &game_id},
                                                {"id", true, &out.mod_id},
                                                {"display_name", true, &out.display_name},
                                                {"description", false, &out.description},
                                                {"short_description", false, &out.short_description},
                                                {"version", true, &version}}) {
        if (const ModOpenError error = read_string(root, key, required, *target, error_param);
            error != ModOpenError::Good) {
            return error;
        }
    }
    if (!Version::from_string(version, out.version)) {
        error_param = version;
        return ModOpenError::InvalidVersionString;
    }
    if (const auto authors = root.find("authors"); authors != root.end()) {
        if (!authors->is_array() ||
            !std::all_of(authors->begin(), authors->end(), [](const nlohmann::json& v) { return v.is_string(); })) {
            error_param = "authors";
            return ModOpenError::IncorrectManifestFieldType;
        }
        out.authors = authors->get<std::vector<std::string>>();
    }
    if (const auto enabled = root.find("enabled_by_default"); enabled != root.end()) {
        if (!enabled->is_boolean()) {
            error_param = "enabled_by_default";
            return ModOpenError::IncorrectManifestFieldType;
        }
        out.enabled_by_default = enabled->get<bool>();
    }
    out.mod_game_ids = {game_id};
    return ModOpenError::Good;
}

namespace {

bool read_string_list(const nlohmann::json& root, const char* key, std::vector<std::string>& out) {
    const auto found = root.find(key);
    if (found == root.end() || !found->is_array()) {
        return false;
    }
    std::vector<std::string> values;
    for (const nlohmann::json& value : *found) {
        if (!value.is_string()) {
            return false;
        }
        values.push_back(value.get<std::string>());
    }
    out = std::move(values);
    return true;
}

bool parse_mods_config(const std::filesystem::path& path, std::set<std::string>& enabled,
                       std::vector<std::string>& order) {
    nlohmann::json root;
    bool parsed = false;
    for (int attempt = 0; attempt < 2 && !parsed; ++attempt) {
        std::ifstream stream = attempt == 0 ? std::ifstream(path) : open_input_backup_file(path, std::ios::in);
        if (stream.good()) {
            root = nlohmann::json::parse(stream, nullptr, false);
            parsed = !root.is_discarded();
        }
    }
    if (!parsed) {
        return false;
    }
    if (!root.is_object()) {
        return true;
    }
    std::vector<std::string> enabled_list;
    if (read_string_list(root, "enabled_mods", enabled_list)) {
        enabled.insert(enabled_list.begin(), enabled_list.end());
    }
    read_string_list(root, "mod_order", order);
    return true;
}

} // namespace

std::string error_to_string(ModOpenError error) {
    switch (error) {
    case ModOpenError::Good:
        return "Good";
    case ModOpenError::DoesNotExist:
        return "Mod does not exist";
    case ModOpenError::NotAFileOrFolder:
        return "Mod is not a file or folder";
    case ModOpenError::FileReadError:
        return "Error reading mod file(s)";
    case ModOpenError::InvalidZip:
        return "Mod is an invalid zip file";
    case ModOpenError::MissingManifest:
        return "Mod is missing a mod.json";
    case ModOpenError::ManifestParseFailed:
        return "Failed to parse mod's mod.json";
    case ModOpenError::InvalidManifestSchema:
        return "Mod's mod.json has an invalid schema";
    case ModOpenError::IncorrectManifestFieldType:
        return "Incorrect type for field in mod.json";
    case ModOpenError::MissingConfigSchemaField:
        return "Missing required field in config schema in mod.json";
    case ModOpenError::IncorrectConfigSchemaType:
        return "Incorrect type for field in config schema in mod.json";
    case ModOpenError::InvalidConfigSchemaDefault:
        return "Invalid default for option in config schema in mod.json";
    case ModOpenError::InvalidVersionString:
        return "Invalid version string in mod.json";
    case ModOpenError::InvalidMinimumRecompVersionString:
        return "Invalid minimum recomp version string in mod.json";
    case ModOpenError::InvalidDependencyString:
        return "Invalid dependency string in mod.json";
    case ModOpenError::MissingManifestField:
        return "Missing required field in mod.json";
    case ModOpenError::DuplicateMod:
        return "Duplicate mod found";
    case ModOpenError::DifferentGame:
        return "Mod is for a different game";
    }
    return "Unknown mod opening error: " + std::to_string(static_cast<uint32_t>(error));
}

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
    }
    return "Unknown mod loading error " + std::to_string(static_cast<uint32_t>(error));
}

ModDetails ModHandle::get_details() const {
    return ModDetails{mod_id,  display_name, description,        short_description,
                      version, authors,      runtime_toggleable, enabled_by_default};
}

ModContext::ModContext() {
    code_content_type_id_ = register_content_type({"mod_syms.bin", false, nullptr, nullptr, nullptr});
    rom_patch_content_type_id_ = register_content_type({"patch.bps", false, nullptr, nullptr, nullptr});
    const bool registered = register_container_type("nrm", {}, true);
    (void)registered;
}

void ModContext::register_game(const std::string& mod_game_id) {
    mod_game_ids_.emplace(mod_game_id, mod_game_ids_.size());
}

void ModContext::register_embedded_mod(const std::string& mod_id, std::span<const uint8_t> bytes) {
    embedded_mod_bytes_.emplace(mod_id, bytes);
}

ModContentTypeId ModContext::register_content_type(const ModContentType& type) {
    content_types_.push_back(type);
    return ModContentTypeId{content_types_.size() - 1};
}

bool ModContext::register_container_type(const std::string& extension,
                                         const std::vector<ModContentTypeId>& content_types, bool requires_manifest) {
    for (const ModContentTypeId id : content_types) {
        if (id.value >= content_types_.size()) {
            return false;
        }
    }
    if (extension.find('.') != std::string::npos) {
        return false;
    }
    return container_types_.emplace("." + extension, ContainerType{content_types, requires_manifest}).second;
}

bool ModContext::is_content_runtime_toggleable(ModContentTypeId id) const {
    return id.value < content_types_.size() && content_types_[id.value].allow_runtime_toggle;
}

std::vector<ModOpenErrorDetails> ModContext::scan_mod_folder(const std::filesystem::path& folder) {
    close_mods();
    std::vector<ModOpenErrorDetails> errors;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folder, std::filesystem::directory_options::skip_permission_denied, ec),
         end;
         !ec && it != end; it.increment(ec)) {
        const std::filesystem::path& path = it->path();
        std::error_code status_ec;
        std::vector<ModContentTypeId> supported;
        bool requires_manifest = true;
        std::unique_ptr<ModFileHandle> files;
        ModOpenError error = ModOpenError::Good;
        if (it->is_regular_file(status_ec)) {
            const auto type = container_types_.find(path.extension().string());
            if (type == container_types_.end()) {
                std::printf("Skipping non-mod %s%s\n", path.stem().string().c_str(), path.extension().string().c_str());
                continue;
            }
            supported = type->second.supported_content_types;
            requires_manifest = type->second.requires_manifest;
            std::printf("Opening mod %s\n", path.stem().string().c_str());
            files = open_zip_file(path, error);
        } else if (it->is_directory(status_ec)) {
            std::printf("Opening mod %s\n", path.stem().string().c_str());
            files = open_loose_folder(path, error);
        } else {
            std::printf("Skipping non-mod %s%s\n", path.stem().string().c_str(), path.extension().string().c_str());
            continue;
        }
        std::string error_param;
        if (error == ModOpenError::Good) {
            error = open_mod(std::move(files), path, error_param, supported, requires_manifest);
        }
        if (error != ModOpenError::Good) {
            errors.push_back({path, error, error_param});
        }
    }
    for (const auto& [mod_id, bytes] : embedded_mod_bytes_) {
        if (opened_mods_by_id_.contains(mod_id)) {
            continue;
        }
        ModOpenError error = ModOpenError::Good;
        std::unique_ptr<ModFileHandle> files = open_zip_memory(bytes, error);
        std::string error_param;
        if (error == ModOpenError::Good) {
            error = open_mod(std::move(files), {}, error_param, {}, true);
        }
        if (error != ModOpenError::Good) {
            errors.push_back({mod_id, error, error_param});
        }
    }
    return errors;
}

ModOpenError ModContext::open_mod(std::unique_ptr<ModFileHandle> files, const std::filesystem::path& root,
                                  std::string& error_param, const std::vector<ModContentTypeId>& supported,
                                  bool requires_manifest) {
    error_param.clear();
    ModManifest manifest;
    bool exists = false;
    const std::vector<char> manifest_bytes = files->read_file("mod.json", exists);
    if (exists) {
        if (const ModOpenError error = parse_manifest(manifest_bytes, manifest, error_param);
            error != ModOpenError::Good) {
            return error;
        }
    } else if (requires_manifest) {
        return ModOpenError::MissingManifest;
    } else {
        manifest.mod_id = root.stem().string();
        manifest.display_name = manifest.mod_id;
        std::vector<std::pair<size_t, std::string>> games;
        for (const auto& [id, index] : mod_game_ids_) {
            games.emplace_back(index, id);
        }
        std::sort(games.begin(), games.end());
        for (const auto& game : games) {
            manifest.mod_game_ids.push_back(game.second);
        }
    }
    if (!mod_ids_.insert(manifest.mod_id).second) {
        error_param = manifest.mod_id;
        return ModOpenError::DuplicateMod;
    }
    std::vector<size_t> game_indices;
    for (const std::string& game : manifest.mod_game_ids) {
        const auto found = mod_game_ids_.find(game);
        if (found == mod_game_ids_.end()) {
            error_param = game;
            return ModOpenError::DifferentGame;
        }
        game_indices.push_back(found->second);
    }
    std::vector<ModContentTypeId> content;
    if (supported.empty()) {
        for (size_t i = 0; i < content_types_.size(); ++i) {
            if (files->file_exists(content_types_[i].content_filename)) {
                content.push_back({i});
            }
        }
    } else {
        for (const ModContentTypeId id : supported) {
            if (files->file_exists(content_types_[id.value].content_filename)) {
                content.push_back(id);
            }
        }
    }
    std::vector<char> thumbnail = files->read_file("thumb.dds", exists);
    if (!exists) {
        thumbnail = files->read_file("thumb.png", exists);
    }

    ModHandle mod;
    mod.mod_id = manifest.mod_id;
    mod.display_name = manifest.display_name;
    mod.description = manifest.description;
    mod.short_description = manifest.short_description;
    mod.version = manifest.version;
    mod.authors = manifest.authors;
    mod.enabled_by_default = manifest.enabled_by_default;
    mod.mod_game_ids = manifest.mod_game_ids;
    mod.mod_root_path = root;
    mod.file_handle = std::move(files);
    mod.content_types = content;
    mod.thumbnail.assign(thumbnail.begin(), thumbnail.end());
    mod.game_indices = game_indices;
    mod.runtime_toggleable = std::all_of(content.begin(), content.end(),
                                         [this](ModContentTypeId id) { return is_content_runtime_toggleable(id); });

    const size_t index = opened_mods_.size();
    opened_mods_by_id_.emplace(mod.mod_id, index);
    opened_mods_by_filename_.emplace(root.filename().string(), index);
    opened_mods_.push_back(std::move(mod));
    opened_mods_order_.push_back(index);
    rebuild_mod_order_lookup();
    return ModOpenError::Good;
}

void ModContext::close_mods() {
    opened_mods_by_id_.clear();
    opened_mods_by_filename_.clear();
    opened_mods_.clear();
    opened_mods_order_.clear();
    mod_order_lookup_.clear();
    mod_ids_.clear();
    enabled_mods_.clear();
    auto_enabled_mods_.clear();
}

void ModContext::rebuild_mod_order_lookup() {
    mod_order_lookup_.assign(opened_mods_.size(), no_order);
    for (size_t position = 0; position < opened_mods_order_.size(); ++position) {
        mod_order_lookup_[opened_mods_order_[position]] = position;
    }
}

void ModContext::load_mods_config() {
    std::set<std::string> saved_enabled;
    std::vector<std::string> saved_order;
    (void)parse_mods_config(mods_config_path_, saved_enabled, saved_order);
    const size_t n = opened_mods_.size();
    std::vector<size_t> keys(n);
    std::vector<bool> in_file(n, false);
    std::iota(keys.begin(), keys.end(), size_t{0});
    for (size_t p = 0; p < saved_order.size(); ++p) {
        if (const auto found = opened_mods_by_id_.find(saved_order[p]); found != opened_mods_by_id_.end()) {
            keys[found->second] = n + p;
            in_file[found->second] = true;
        }
    }
    opened_mods_order_.resize(n);
    std::iota(opened_mods_order_.begin(), opened_mods_order_.end(), size_t{0});
    std::sort(opened_mods_order_.begin(), opened_mods_order_.end(),
              [&keys](size_t a, size_t b) { return keys[a] < keys[b]; });
    rebuild_mod_order_lookup();
    for (size_t i = 0; i < n; ++i) {
        const ModHandle& mod = opened_mods_[i];
        if ((!in_file[i] && mod.enabled_by_default) || saved_enabled.contains(mod.mod_id)) {
            enable_mod(mod.mod_id, true, false);
        }
    }
}

void ModContext::save_mods_config() const {
    if (mods_config_path_.empty()) {
        return;
    }
    nlohmann::json root;
    root["enabled_mods"] = std::vector<std::string>(enabled_mods_.begin(), enabled_mods_.end());
    std::vector<std::string> order;
    for (const size_t index : opened_mods_order_) {
        order.push_back(opened_mods_[index].mod_id);
    }
    root["mod_order"] = order;
    std::ofstream stream = open_output_file_with_backup(mods_config_path_, std::ios::out);
    if (!stream.good()) {
        std::fprintf(stderr, "Failed to write %s\n", mods_config_path_.string().c_str());
        return;
    }
    stream << root.dump(4);
    stream.close();
    if (stream.fail() || !finalize_output_file_with_backup(mods_config_path_)) {
        std::fprintf(stderr, "Failed to write %s\n", mods_config_path_.string().c_str());
    }
}

size_t ModContext::checked_index(size_t index) const {
    if (index >= opened_mods_.size()) {
        std::fprintf(stderr, "Mod index %zu out of range (%zu opened)\n", index, opened_mods_.size());
        std::abort();
    }
    return index;
}

const ModHandle* ModContext::find_mod(const std::string& mod_id) const {
    const auto found = opened_mods_by_id_.find(mod_id);
    return found == opened_mods_by_id_.end() ? nullptr : &opened_mods_[found->second];
}

ModHandle* ModContext::find_mod(const std::string& mod_id) {
    const auto found = opened_mods_by_id_.find(mod_id);
    return found == opened_mods_by_id_.end() ? nullptr : &opened_mods_[found->second];
}

std::set<std::string> ModContext::auto_enabled_closure() const {
    // This build reads no dependencies, so no mod is enabled on another's behalf.
    return {};
}

void ModContext::enable_mod(const std::string& mod_id, bool enabled, bool trigger_save) {
    const ModHandle* mod = find_mod(mod_id);
    if (mod == nullptr) {
        return;
    }
    const bool loaded = loaded_game_index_ != no_game;
    if (loaded && (!mod->runtime_toggleable || std::find(mod->game_indices.begin(), mod->game_indices.end(),
                                                         loaded_game_index_) == mod->game_indices.end())) {
        return;
    }
    if (enabled) {
        if (enabled_mods_.insert(mod_id).second && loaded) {
            for (const ModContentTypeId id : mod->content_types) {
                if (content_types_[id.value].on_enabled) {
                    content_types_[id.value].on_enabled(*this, *mod);
                }
            }
        }
    } else if (enabled_mods_.erase(mod_id) != 0) {
        if (loaded) {
            for (const ModContentTypeId id : mod->content_types) {
                if (content_types_[id.value].on_disabled) {
                    content_types_[id.value].on_disabled(*this, *mod);
                }
            }
        }
        auto_enabled_mods_ = auto_enabled_closure();
    }
    if (trigger_save) {
        save_mods_config();
    }
}

bool ModContext::is_mod_enabled(const std::string& mod_id) const { return enabled_mods_.contains(mod_id); }
bool ModContext::is_mod_auto_enabled(const std::string& mod_id) const { return auto_enabled_mods_.contains(mod_id); }

void ModContext::set_mod_index(const std::string& mod_game_id, const std::string& mod_id, size_t index) {
    const auto game = mod_game_ids_.find(mod_game_id);
    const size_t game_index = game == mod_game_ids_.end() ? no_game : game->second;
    const auto found = opened_mods_by_id_.find(mod_id);
    if (found == opened_mods_by_id_.end()) {
        return;
    }
    const size_t moved = found->second;
    const auto matches = [&](size_t entry) {
        const std::vector<size_t>& games = opened_mods_[entry].game_indices;
        return mod_game_id.empty() || std::find(games.begin(), games.end(), game_index) != games.end();
    };
    std::erase(opened_mods_order_, moved);
    auto insert_at = opened_mods_order_.end();
    size_t count = 0;
    for (auto it = opened_mods_order_.begin(); it != opened_mods_order_.end(); ++it) {
        if (matches(*it)) {
            if (count == index) {
                insert_at = it;
                break;
            }
            ++count;
        }
    }
    opened_mods_order_.insert(insert_at, moved);
    rebuild_mod_order_lookup();
    if (loaded_game_index_ != no_game) {
        for (const ModContentTypeId id : opened_mods_[moved].content_types) {
            if (content_types_[id.value].on_reordered) {
                content_types_[id.value].on_reordered(*this);
            }
        }
    }
    save_mods_config();
}

size_t ModContext::get_mod_order_index(const std::string& mod_id) const {
    const auto found = opened_mods_by_id_.find(mod_id);
    return found == opened_mods_by_id_.end() ? no_order : mod_order_lookup_[found->second];
}

size_t ModContext::get_mod_order_index(size_t index) const { return mod_order_lookup_[checked_index(index)]; }

std::vector<ModLoadErrorDetails> ModContext::load_mods(const GameEntry& entry, uint8_t*, int32_t, uint32_t& ram_used) {
    ram_used = 0;
    const auto game = mod_game_ids_.find(entry.mod_game_id);
    if (game == mod_game_ids_.end()) {
        return {{entry.mod_game_id, error_to_string(ModLoadError::InvalidGame), ""}};
    }
    loaded_game_index_ = game->second;
    std::vector<ModLoadErrorDetails> errors;
    for (const ModHandle& mod : opened_mods_) {
        const bool for_game =
            std::find(mod.game_indices.begin(), mod.game_indices.end(), loaded_game_index_) != mod.game_indices.end();
        if (!for_game || !(enabled_mods_.contains(mod.mod_id) || auto_enabled_mods_.contains(mod.mod_id))) {
            continue;
        }
        std::printf("Loading mod %s\n", mod.mod_id.c_str());
        const auto holds = [&mod](ModContentTypeId id) {
            return std::find(mod.content_types.begin(), mod.content_types.end(), id) != mod.content_types.end();
        };
        if (holds(code_content_type_id_)) {
            errors.push_back({mod.mod_id, error_to_string(ModLoadError::FailedToLoadModCode), no_code_loading});
            continue;
        }
        if (holds(rom_patch_content_type_id_)) {
            errors.push_back({mod.mod_id, error_to_string(ModLoadError::InvalidRomPatch), no_rom_patching});
            continue;
        }
        for (const ModContentTypeId id : mod.content_types) {
            if (content_types_[id.value].on_enabled) {
                content_types_[id.value].on_enabled(*this, mod);
            }
        }
    }
    if (!errors.empty()) {
        unload_mods();
    }
    return errors;
}

void ModContext::unload_mods() { loaded_game_index_ = no_game; }

std::string ModContext::get_mod_id(size_t index) const { return opened_mods_[checked_index(index)].mod_id; }
std::string ModContext::get_mod_display_name(size_t index) const {
    return opened_mods_[checked_index(index)].display_name;
}
std::filesystem::path ModContext::get_mod_path(size_t index) const {
    return opened_mods_[checked_index(index)].mod_root_path;
}
Version ModContext::get_mod_version(size_t index) const { return opened_mods_[checked_index(index)].version; }

std::pair<std::string, std::string> ModContext::get_mod_import_info(size_t, size_t) const {
    // No mod code is linked in this build, so no mod has imports.
    return {};
}

bool ModContext::is_dependency_met(size_t, const std::string& dependency_id) const {
    return opened_mods_by_id_.contains(dependency_id);
}

std::optional<ModDetails> ModContext::get_details_for_mod(const std::string& mod_id) const {
    const ModHandle* mod = find_mod(mod_id);
    return mod != nullptr ? std::optional<ModDetails>(mod->get_details()) : std::nullopt;
}

std::vector<ModDetails> ModContext::get_all_mod_details(const std::string& mod_game_id) const {
    const auto game = mod_game_ids_.find(mod_game_id);
    const size_t game_index = game == mod_game_ids_.end() ? no_game : game->second;
    std::vector<ModDetails> details;
    for (const size_t index : opened_mods_order_) {
        const ModHandle& mod = opened_mods_[index];
        if (mod_game_id.empty() ||
            std::find(mod.game_indices.begin(), mod.game_indices.end(), game_index) != mod.game_indices.end()) {
            details.push_back(mod.get_details());
        }
    }
    return details;
}

const ConfigSchema& ModContext::get_mod_config_schema(const std::string& mod_id) const {
    const ModHandle* mod = find_mod(mod_id);
    return mod != nullptr ? mod->config_schema : empty_schema_;
}

const std::vector<uint8_t>& ModContext::get_mod_thumbnail(const std::string& mod_id) const {
    const ModHandle* mod = find_mod(mod_id);
    return mod != nullptr ? mod->thumbnail : empty_bytes_;
}

void ModContext::set_mod_config_value(size_t index, const std::string& option_id, const ConfigValueVariant& value) {
    if (index < opened_mods_.size()) {
        opened_mods_[index].config_values[option_id] = value;
    }
}

void ModContext::set_mod_config_value(const std::string& mod_id, const std::string& option_id,
                                      const ConfigValueVariant& value) {
    if (ModHandle* mod = find_mod(mod_id); mod != nullptr) {
        mod->config_values[option_id] = value;
    }
}

ConfigValueVariant ModContext::get_mod_config_value(size_t index, const std::string& option_id) const {
    if (index >= opened_mods_.size()) {
        return {};
    }
    const auto& values = opened_mods_[index].config_values;
    const auto found = values.find(option_id);
    return found == values.end() ? ConfigValueVariant{} : found->second;
}

ConfigValueVariant ModContext::get_mod_config_value(const std::string& mod_id, const std::string& option_id) const {
    const auto found = opened_mods_by_id_.find(mod_id);
    return found == opened_mods_by_id_.end() ? ConfigValueVariant{} : get_mod_config_value(found->second, option_id);
}

std::string ModContext::get_mod_id_from_filename(const std::filesystem::path& filename) const {
    const auto found = opened_mods_by_filename_.find(filename.filename().string());
    return found == opened_mods_by_filename_.end() ? std::string{} : opened_mods_[found->second].mod_id;
}

std::filesystem::path ModContext::get_mod_filename(const std::string& mod_id) const {
    const ModHandle* mod = find_mod(mod_id);
    return mod != nullptr ? mod->mod_root_path.filename() : std::filesystem::path{};
}

} // namespace recomp::mods
