// The registry's files: "mods.json" (enabled mods and order) and one configuration
// file per mod, each written through the backup-file functions at an indent of 4 with
// sorted keys.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "recomp/backup_file.h"
#include "recomp/mod_context.h"
#include "recomp/start.h"

namespace recomp::mods {

namespace {

using json = nlohmann::json;

// The file, else its backup, as one JSON value that `usable` accepts; nothing when
// neither is. A file that exists but is refused gets one line on standard error, and a
// copy of it is kept when the backup cannot stand in for it.
std::optional<json> read_json_with_backup(const std::filesystem::path& path,
                                          const std::function<bool(const json&)>& usable) {
    bool damaged = false;
    for (int attempt = 0; attempt < 2; ++attempt) {
        std::ifstream stream = attempt == 0 ? std::ifstream(path) : open_input_backup_file(path, std::ios::in);
        if (!stream.good()) {
            continue;
        }
        json root = json::parse(stream, nullptr, false);
        if (!root.is_discarded() && usable(root)) {
            if (damaged) {
                std::fprintf(stderr, "The mod configuration file %s is damaged; its backup was read instead.\n",
                             path.string().c_str());
            }
            return root;
        }
        if (attempt == 0) {
            damaged = true;
        }
    }
    if (damaged) {
        const std::optional<std::filesystem::path> copy = keep_damaged_copy(path);
        std::fprintf(stderr, "The mod configuration file %s is damaged; %s%s, and its settings are not used.\n",
                     path.string().c_str(), copy ? "it was kept as " : "no copy of it could be kept",
                     copy ? copy->string().c_str() : "");
    }
    return std::nullopt;
}

bool any_document(const json&) { return true; }

bool write_json_with_backup(const std::filesystem::path& path, const json& root) {
    std::ofstream stream = open_output_file_with_backup(path, std::ios::out);
    if (!stream.good()) {
        return false;
    }
    // Ids taken from file names need not be UTF-8; they must not stop the write.
    stream << root.dump(4, ' ', false, json::error_handler_t::replace);
    stream.close();
    return !stream.fail() && finalize_output_file_with_backup(path);
}

bool read_string_list(const json& root, const char* key, std::vector<std::string>& out) {
    const auto found = root.find(key);
    if (found == root.end() || !found->is_array()) {
        return false;
    }
    std::vector<std::string> values;
    for (const json& value : *found) {
        if (!value.is_string()) {
            return false;
        }
        values.push_back(value.get<std::string>());
    }
    out = std::move(values);
    return true;
}

} // namespace

bool parse_mods_config(const std::filesystem::path& path, std::set<std::string>& enabled_mods,
                       std::vector<std::string>& mod_order) {
    const std::optional<json> root = read_json_with_backup(path, any_document);
    if (!root) {
        return false;
    }
    if (!root->is_object()) {
        return true;
    }
    std::vector<std::string> enabled;
    if (read_string_list(*root, "enabled_mods", enabled)) {
        enabled_mods.insert(enabled.begin(), enabled.end());
    }
    read_string_list(*root, "mod_order", mod_order);
    return true;
}

bool save_mods_config(const std::filesystem::path& path, const std::set<std::string>& enabled_mods,
                      const std::vector<std::string>& mod_order) {
    json root = json::object();
    root["enabled_mods"] = enabled_mods;
    root["mod_order"] = mod_order;
    return write_json_with_backup(path, root);
}

bool parse_mod_config_storage(const std::filesystem::path& path, const std::string& mod_id, ConfigStorage& storage,
                              const ConfigSchema& schema) {
    // The file names its mod and holds an object of values.
    const std::optional<json> root = read_json_with_backup(path, [&mod_id](const json& document) {
        if (!document.is_object()) {
            return false;
        }
        const auto id = document.find("mod_id");
        const auto values = document.find("storage");
        return id != document.end() && id->is_string() && id->get_ref<const std::string&>() == mod_id &&
               values != document.end() && values->is_object();
    });
    if (!root) {
        return false;
    }
    const auto values = root->find("storage");
    for (const ConfigOption& option : schema.options) {
        const auto value = values->find(option.id);
        if (value == values->end()) {
            continue;
        }
        switch (option.type) {
        case ConfigOptionType::Enum:
            if (value->is_string()) {
                const std::vector<std::string>& choices = std::get<ConfigOptionEnum>(option.variant).options;
                const auto match = std::find(choices.begin(), choices.end(), value->get<std::string>());
                if (match != choices.end()) {
                    storage.value_map[option.id] = static_cast<uint32_t>(match - choices.begin());
                }
            }
            break;
        case ConfigOptionType::Number:
            if (value->is_number()) {
                storage.value_map[option.id] = value->get<double>();
            }
            break;
        case ConfigOptionType::String:
            if (value->is_string()) {
                storage.value_map[option.id] = value->get<std::string>();
            }
            break;
        case ConfigOptionType::None:
            break;
        }
    }
    return true;
}

bool save_mod_config_storage(const std::filesystem::path& path, const std::string& mod_id, const Version& version,
                             const ConfigStorage& storage, const ConfigSchema& schema) {
    json values = nullptr;
    for (const auto& [option_id, value] : storage.value_map) {
        const auto declared = schema.options_by_id.find(option_id);
        if (declared == schema.options_by_id.end()) {
            continue;
        }
        const ConfigOption& option = schema.options[declared->second];
        switch (option.type) {
        case ConfigOptionType::Enum:
            // Stored indices are below the choices (the setter and reader hold that).
            if (const auto* index = std::get_if<uint32_t>(&value)) {
                const std::vector<std::string>& choices = std::get<ConfigOptionEnum>(option.variant).options;
                if (*index < choices.size()) {
                    values[option_id] = choices[*index];
                }
            }
            break;
        case ConfigOptionType::Number:
            if (const auto* number = std::get_if<double>(&value)) {
                values[option_id] = *number;
            }
            break;
        case ConfigOptionType::String:
            if (const auto* text = std::get_if<std::string>(&value)) {
                values[option_id] = *text;
            }
            break;
        case ConfigOptionType::None:
            break;
        }
    }
    json root = json::object();
    root["mod_id"] = mod_id;
    root["mod_version"] = version.to_string();
    root["recomp_version"] = get_project_version().to_string();
    root["storage"] = std::move(values);
    return write_json_with_backup(path, root);
}

} // namespace recomp::mods
