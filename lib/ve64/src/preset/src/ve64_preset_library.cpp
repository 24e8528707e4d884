/*
 * Holds what all preset libraries share: the "enabled" field of a preset and the reading and
 * writing of whole JSON files. Failures are printed to stderr and returned as false.
 */
#include "preset/ve64_preset_library.h"

#include <cstdio>
#include <fstream>
#include <iterator>

#include "preset/ve64_preset_json.h"

namespace VE64 {

// An absent "enabled" reads as false, even for presets whose constructor turns it on.
PresetRead PresetBase::readJson(const nlohmann::json& j) {
    if (!j.is_object() || !presetjson::readKey(j, "enabled", enabled, false)) {
        return PresetRead::Malformed;
    }
    return PresetRead::Accepted;
}

bool PresetBase::writeJson(nlohmann::json& j) const {
    j["enabled"] = enabled;
    return true;
}

// Checks the JSON syntax only; the types of the values are left to the preset readers. An unopened
// file leaves the document untouched, a syntax error sets it to null.
bool readPresetFile(const std::string& path, nlohmann::json& document) {
    std::ifstream file(path, std::ios::binary);
    if (!file.is_open()) {
        std::fprintf(stderr, "Unable to open file at %s.\n", path.c_str());
        return false;
    }
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // With exceptions turned off, a syntax error yields a discarded value.
    document = nlohmann::json::parse(text, nullptr, false);
    if (document.is_discarded()) {
        std::fprintf(stderr, "Unable to read the preset library at %s: it is not JSON.\n", path.c_str());
        document = nullptr;
        return false;
    }
    return true;
}

void reportMalformedPresetFile(const std::string& path) {
    std::fprintf(stderr, "Unable to read the preset library at %s: a value has the wrong type.\n", path.c_str());
}

bool writePresetFile(const std::string& path, const nlohmann::json& document) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    if (!file.is_open()) {
        std::fprintf(stderr, "Unable to save file to %s.\n", path.c_str());
        return false;
    }
    // Names typed in the editor may not be valid UTF-8: replace, never throw.
    file << document.dump(4, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
    // Buffered output may fail only when it reaches the file, so the state is tested after flush
    // and close.
    file.flush();
    file.close();
    if (!file.good()) {
        std::fprintf(stderr, "Error when saving file to %s.\n", path.c_str());
        return false;
    }
    return true;
}

} // namespace VE64
