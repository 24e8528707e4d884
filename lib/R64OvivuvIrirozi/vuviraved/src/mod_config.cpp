// The registry's files: "mods.json" (enabled mods and order) and one configuration
// file per mod, each written through the backup-file functions at an indent of 4 with
// sorted keys.
#include <algorithm>
#include <fstream>

#include <nlohmann/json.hpp>

#include "recomp/backup_file.h"
#include "recomp/mod_context.h"
#include "recomp/start.h"

namespace recomp::mods {

namespace {

using json = nlohmann::json;

// The file, else its backup, as one JSON value; nothing when neither parses.
std::optional<json> read_json_with_backup(const std::filesystem::path& path) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        std::ifstream stream = attempt == 0 ? std::ifstream(path) : open_input_backup_file(path, std::ios::in);
        if (stream.good()) {
            json root = json::parse(stream, nullptr, false);
            if (!root.is_discarded()) {
                return root;
            }
        }
    }
    return std::nullopt;
}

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
    const std::optional<json> root = read_json_with_backup(path);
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
    const std::optional<json> root = read_json_with_backup(path);
    if (!root || !root->is_object()) {
        return false;
    }
    const auto id = root->find("mod_id");
    if (id == root->end() || !id->is_string() || id->get<std::string>() != mod_id) {
        return false;
    }
    const auto values = root->find("storage");
    if (values == root->end() || !values->is_object()) {
        return false;
    }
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
