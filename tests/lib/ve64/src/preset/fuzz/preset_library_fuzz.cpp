// Fuzz entry point: any bytes as a preset library file, loaded by each of the four
// library kinds. Reading never changes the file, and a library that loads saves a
// document that loads back, and is stable from then on.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <unistd.h>

#include "preset/ve64_presets.h"

namespace {

const std::filesystem::path& folder() {
    static const std::filesystem::path path = [] {
        std::filesystem::path p =
            std::filesystem::temp_directory_path() / ("ve64_preset_fuzz_" + std::to_string(::getpid()));
        std::filesystem::create_directories(p);
        return p;
    }();
    return path;
}

std::string contents(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// Saves a library and loads the file back.
template <typename Library> Library reloaded(const Library& library) {
    const std::string saved = (folder() / "saved.json").string();
    Library back;
    if (!library.save(saved) || !back.load(saved)) {
        std::abort(); // a library wrote a file it cannot read
    }
    return back;
}

template <typename Library> void check(const std::string& path, const std::string& input) {
    Library library;
    const bool loaded = library.load(path);
    if (contents(path) != input) {
        std::abort(); // a read changed the user's file
    }
    if (!loaded) {
        return;
    }
    // One save may drop what the format does not keep (a light preset without lights);
    // after it, saving and loading changes nothing, and no preset appears from nowhere.
    const Library once = reloaded(library);
    for (const auto& [name, preset] : once.presets) {
        if (!library.presets.contains(name)) {
            std::abort();
        }
    }
    nlohmann::json first;
    once.writeJson(first);
    nlohmann::json second;
    reloaded(once).writeJson(second);
    if (first != second) {
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const std::string path = (folder() / "library.json").string();
    std::ofstream(path, std::ios::binary | std::ios::trunc) << input;
    check<VE64::PresetDrawCallLibrary>(path, input);
    check<VE64::PresetLightsLibrary>(path, input);
    check<VE64::PresetMaterialLibrary>(path, input);
    check<VE64::PresetSceneLibrary>(path, input);
    return 0;
}
