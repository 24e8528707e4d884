// The mod installer: puts mod files the user hands over (".nrm" mods, ".rtz" texture
// packs, and zip packages holding them with their native libraries) into the mods
// folder in two phases. The start phase checks every file and writes each accepted
// container or library beside its final place with ".new" appended; the second phase
// either swaps those into place (keeping a ".old" copy until the swap succeeded) or
// deletes them. It never opens or registers mods: the caller rescans afterwards.
// Archives are outside input: an entry is written only under its own relative name
// without "..", streamed to disk, and checked against its declared size and CRC.
// Threads: synchronous on the caller's thread, no locks, no registry access beyond
// reading the mods folder's path.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "recomp/mod_context.h"
#include "recomp/version.h"

namespace recompui {

inline constexpr const char* NewExtension = ".new";
inline constexpr const char* OldExtension = ".old";
inline constexpr const char* ManifestFilename = "mod.json";

struct ModInstaller {
    struct Installation {
        std::string mod_id;
        std::string display_name;
        recomp::Version mod_version;
        // Final path of the container in the mods folder.
        std::filesystem::path mod_file;
        // Final paths of the native libraries that come with this mod, in archive order.
        std::vector<std::filesystem::path> additional_files;
        // mod_file or one of additional_files already exists.
        bool needs_overwrite_confirmation = false;
    };

    struct Result {
        std::vector<std::string> error_messages;
        std::vector<Installation> installations;
    };

    // What the overwrite prompt shows for one installation that replaces a file.
    struct Confirmation {
        std::string old_display_name;
        std::string new_display_name;
        std::string old_mod_id;
        std::string new_mod_id;
        recomp::Version old_version;
        recomp::Version new_version;
    };

    // Start phase for all given files; result is emptied first.
    static void start_mod_installation(const std::vector<std::filesystem::path>& paths, Result& result);
    // Swaps every pending file into place; errors (emptied first) gets one
    // "Unable to rename <name>." per file that could not be swapped.
    static void finish_mod_installation(const Result& result, std::vector<std::string>& errors);
    // Deletes every pending temporary file; errors is emptied and stays empty.
    static void cancel_mod_installation(const Result& result, std::vector<std::string>& errors);
};

// Start phase of one ".nrm" or ".rtz" file, and of one package, with the file's open
// zip container.
void start_single_mod_installation(const std::filesystem::path& path, const recomp::mods::ModFileHandle& handle,
                                   ModInstaller::Result& result);
void start_package_mod_installation(const std::filesystem::path& path, const recomp::mods::ModFileHandle& handle,
                                    ModInstaller::Result& result);
// Whether the path names a native library (extension ".so").
bool is_dynamic_lib(const std::filesystem::path& path);
// Swaps path's ".new" file into place (see finish_mod_installation).
void remove_and_rename(std::vector<std::string>& errors, const std::filesystem::path& path);
// Writes size bytes at offset; size, or 0 once the stream has failed.
size_t zip_write_func(std::ofstream& stream, uint64_t offset, const void* data, size_t size);

} // namespace recompui
