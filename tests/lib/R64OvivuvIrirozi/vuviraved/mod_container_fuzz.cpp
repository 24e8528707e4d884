// Fuzz entry point for mod containers, manifests and the registry's files. The low
// two bits of the first byte pick what the rest is: 0, a zip archive opened as a
// built-in mod (its manifest, content files and thumbnail are read); 1, the text of
// a "mod.json"; 2, a "mods.json"; 3, a mod's configuration file, read against a
// schema with one option of each type. What reads back is written and read again.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <system_error>
#include <unistd.h>

#include "recomp/mod_context.h"

namespace {

using namespace recomp::mods;

// One scratch folder per process, removed at exit.
struct Scratch {
    Scratch() {
        folder = std::filesystem::temp_directory_path() / ("qmr-mod-fuzz-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
    }
    ~Scratch() {
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
    std::filesystem::path file(std::span<const uint8_t> bytes, const char* name) const {
        const std::filesystem::path path = folder / name;
        std::error_code ec;
        std::filesystem::remove(path.string() + ".bak", ec);
        std::filesystem::remove(path.string() + ".damaged", ec);
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        return path;
    }
    std::filesystem::path folder;
};

// A file the reader refused is kept, byte for byte, beside it (every input starts without one).
void check_kept(const std::filesystem::path& path, std::span<const uint8_t> text) {
    std::ifstream copy(path.string() + ".damaged", std::ios::binary);
    const std::vector<char> kept((std::istreambuf_iterator<char>(copy)), std::istreambuf_iterator<char>());
    if (!copy.is_open() || !std::equal(kept.begin(), kept.end(), text.begin(), text.end(),
                                       [](char a, uint8_t b) { return uint8_t(a) == b; })) {
        __builtin_trap();
    }
}

const Scratch& scratch() {
    static const Scratch instance;
    return instance;
}

void check_manifest(std::span<const uint8_t> text) {
    ModManifest manifest;
    std::string error_param;
    const std::vector<char> bytes(text.begin(), text.end());
    if (parse_manifest(manifest, bytes, error_param) != ModOpenError::Good) {
        return;
    }
    if (manifest.mod_game_ids.size() != 1 || manifest.mod_id.empty() ||
        manifest.mod_id.find_first_of("/\\:") != std::string::npos) {
        __builtin_trap(); // a good manifest names its one game and an id usable as a file name
    }
    for (const auto& [id, index] : manifest.dependencies_by_id) {
        if (index >= manifest.dependencies.size() || manifest.dependencies[index].mod_id != id) {
            __builtin_trap();
        }
    }
    for (const auto& [id, index] : manifest.config_schema.options_by_id) {
        if (index >= manifest.config_schema.options.size() || manifest.config_schema.options[index].id != id) {
            __builtin_trap();
        }
    }
    for (const ConfigOption& option : manifest.config_schema.options) {
        if (const auto* choices = std::get_if<ConfigOptionEnum>(&option.variant);
            choices != nullptr && !choices->options.empty() && choices->default_value >= choices->options.size()) {
            __builtin_trap(); // an Enum default is one of its choices
        }
    }
}

void check_mods_config(std::span<const uint8_t> text) {
    const std::filesystem::path path = scratch().file(text, "mods.json");
    std::set<std::string> enabled;
    std::vector<std::string> order;
    if (!parse_mods_config(path, enabled, order)) {
        check_kept(path, text);
        return;
    }
    if (!save_mods_config(path, enabled, order)) {
        return;
    }
    std::set<std::string> enabled_again;
    std::vector<std::string> order_again;
    if (!parse_mods_config(path, enabled_again, order_again) || enabled_again != enabled || order_again != order) {
        __builtin_trap(); // what was read is written back unchanged
    }
}

const ConfigSchema& fuzz_schema() {
    static const ConfigSchema schema = [] {
        const std::string text =
            R"({"game_id": "g", "id": "m", "display_name": "M", "version": "1.0.0", "authors": [],
                "minimum_recomp_version": "0.0.0", "config_schema": {"options": [
                {"id": "e", "name": "E", "type": "Enum", "options": ["a", "b", "c"]},
                {"id": "n", "name": "N", "type": "Number"}, {"id": "s", "name": "S", "type": "String"}]}})";
        ModManifest manifest;
        std::string error_param;
        if (parse_manifest(manifest, {text.begin(), text.end()}, error_param) != ModOpenError::Good) {
            __builtin_trap();
        }
        return std::move(manifest.config_schema);
    }();
    return schema;
}

void check_mod_config(std::span<const uint8_t> text) {
    const std::filesystem::path path = scratch().file(text, "m.json");
    ConfigStorage storage;
    if (!parse_mod_config_storage(path, "m", storage, fuzz_schema())) {
        if (!storage.value_map.empty()) {
            __builtin_trap(); // a refused file stores nothing
        }
        check_kept(path, text);
        return;
    }
    for (const auto& [id, value] : storage.value_map) {
        if (const auto* number = std::get_if<double>(&value); number != nullptr && !std::isfinite(*number)) {
            return; // JSON has no text for it
        }
    }
    if (!save_mod_config_storage(path, "m", recomp::Version{1, 0, 0, {}}, storage, fuzz_schema())) {
        return;
    }
    ConfigStorage again;
    if (!parse_mod_config_storage(path, "m", again, fuzz_schema()) || again.value_map != storage.value_map) {
        __builtin_trap(); // what was read is written back unchanged
    }
}

void check_container(std::span<const uint8_t> bytes) {
    ModOpenError error = ModOpenError::Good;
    const auto files = open_zip_memory(bytes, error);
    if (error == ModOpenError::Good) {
        for (const char* name : {"mod.json", "ve64.json", "thumb.png", "mod_syms.bin", "missing"}) {
            bool exists = false;
            const auto read = files->read_file(name, exists);
            if (!exists && !read.empty()) {
                __builtin_trap(); // a file that was not read yields no bytes
            }
        }
    }
    ModContext context;
    context.register_game("quillmoor");
    context.register_embedded_mod("fuzzed", bytes);
    const auto errors = context.scan_mod_folder({});
    if (errors.size() + context.num_opened_mods() != 1) {
        __builtin_trap(); // the one mod either opens or is reported
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::span<const uint8_t> rest(data + 1, size - 1);
    switch (data[0] & 3) {
    case 0:
        check_container(rest);
        break;
    case 1:
        check_manifest(rest);
        break;
    case 2:
        check_mods_config(rest);
        break;
    case 3:
        check_mod_config(rest);
        break;
    }
    return 0;
}
