// Reading back a mods folder in the installer's and the mods tab's tests.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

namespace mod_folder {

// A "mod.json" of this game; extra is appended inside the object (",\"key\":...").
inline std::string manifest(const std::string& id, const std::string& name, const std::string& version,
                            const std::string& extra = "") {
    return R"({"game_id":"quillmoor","id":")" + id + R"(","display_name":")" + name + R"(","version":")" + version +
           R"(","authors":["a"],"minimum_recomp_version":"0.1.0")" + extra + "}";
}

inline std::string read_all(const std::filesystem::path& path) {
    std::ifstream stream(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(stream), {});
}

// Every regular file under root (relative name to contents).
inline std::map<std::string, std::string> snapshot(const std::filesystem::path& root) {
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        if (entry.is_regular_file())
            files[std::filesystem::relative(entry.path(), root).string()] = read_all(entry.path());
    }
    return files;
}

} // namespace mod_folder
