// The renderer's preset libraries: the preset base, and the named library of one preset
// kind with its JSON file form. A library owns its presets by value, in ascending byte
// order of their names; it is empty until an editor creates a preset or loads a file.
// No locks: libraries are read and edited on the thread that processes display lists.
#pragma once

#include <map>
#include <string>

#include <nlohmann/json.hpp>

namespace VE64 {

// What reading one preset object gave: a preset, an object the kind leaves out of the
// library, or a value of the wrong JSON type, which fails the whole file.
enum class PresetRead { Accepted, Dropped, Malformed };

class PresetBase {
public:
    virtual ~PresetBase() = default;
    // "enabled", false when absent.
    [[nodiscard]] virtual PresetRead readJson(const nlohmann::json& j);
    virtual bool writeJson(nlohmann::json& j) const;

    bool enabled = false;
};

// A file's text as one document; false (with a line naming the file on standard error)
// when the file cannot be opened or is not JSON.
[[nodiscard]] bool readPresetFile(const std::string& path, nlohmann::json& document);
// The document with an indent of 4, sorted keys and a newline.
[[nodiscard]] bool writePresetFile(const std::string& path, const nlohmann::json& document);
// The line of a file whose values have the wrong types.
void reportMalformedPresetFile(const std::string& path);

template <typename T> class PresetLibrary {
public:
    // Adds the presets of a library file. A file that cannot be opened, is not JSON or
    // holds a value of the wrong type adds nothing and returns false.
    [[nodiscard]] bool load(const std::string& path) {
        nlohmann::json document;
        if (!readPresetFile(path, document)) {
            return false;
        }
        if (!readJson(document)) {
            reportMalformedPresetFile(path);
            return false;
        }
        return true;
    }

    [[nodiscard]] bool save(const std::string& path) const {
        nlohmann::json document;
        writeJson(document);
        return writePresetFile(path, document);
    }

    // Adds the presets of a parsed document {"presets": [...]}; null or an object
    // without "presets" adds none. All or nothing: false, adding none, when a value
    // has the wrong type. Of two presets with one name the later wins; a preset without
    // a usable name is skipped.
    [[nodiscard]] bool readJson(const nlohmann::json& document) {
        if (document.is_null()) {
            return true;
        }
        if (!document.is_object()) {
            return false;
        }
        const auto list = document.find("presets");
        if (list == document.end()) {
            return true;
        }
        if (!list->is_array()) {
            return false;
        }
        std::map<std::string, T> read;
        for (const nlohmann::json& element : *list) {
            if (!element.is_object()) {
                return false;
            }
            const auto name = element.find("name");
            if (name == element.end() || !name->is_string() || name->template get_ref<const std::string&>().empty()) {
                continue;
            }
            T preset;
            switch (preset.readJson(element)) {
            case PresetRead::Accepted:
                read.insert_or_assign(name->template get<std::string>(), std::move(preset));
                break;
            case PresetRead::Dropped:
                break;
            case PresetRead::Malformed:
                return false;
            }
        }
        for (auto& [name, preset] : read) {
            presets.insert_or_assign(name, std::move(preset));
        }
        return true;
    }

    // Appends every preset, in name order, to the document's "presets"; with no presets
    // the document stays null.
    void writeJson(nlohmann::json& document) const {
        for (const auto& [name, preset] : presets) {
            nlohmann::json object;
            object["name"] = name;
            preset.writeJson(object);
            document["presets"].push_back(std::move(object));
        }
    }

    std::map<std::string, T> presets;
};

} // namespace VE64
