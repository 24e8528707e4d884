/*
 * Works out where the program, its resources and its user data live. The executable's path comes
 * from the /proc/self/exe link, and the two _for functions turn it into folders by testing for a
 * macOS bundle layout. They take their paths as arguments, so their results depend on no process
 * state.
 */
#include <cstdlib>
#include <system_error>

#include "zorv/runtime/window.h"

namespace zorv::runtime {

namespace {

// Only the names of the two enclosing folders are compared: /opt/Game.app/Contents/MacOS/game
// matches, /opt/game/bin/game does not.
bool in_bundle(const std::filesystem::path& executable) {
    const std::filesystem::path folder = executable.parent_path();
    return folder.filename() == "MacOS" && folder.parent_path().filename() == "Contents";
}

std::filesystem::path current_folder() {
    // The error code keeps a deleted working directory from throwing; "." is returned instead.
    std::error_code ec;
    std::filesystem::path current = std::filesystem::current_path(ec);
    return ec ? std::filesystem::path(".") : current;
}

} // namespace

std::filesystem::path executable_path() {
    std::error_code ec;
    const std::filesystem::path link = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec || link.empty()) {
        return current_folder();
    }
    std::filesystem::path canonical = std::filesystem::weakly_canonical(link, ec);
    return ec ? link : canonical;
}

std::filesystem::path bundle_resource_directory_for(const std::filesystem::path& executable,
                                                    const std::filesystem::path& current) {
    if (in_bundle(executable)) {
        // For /opt/Game.app/Contents/MacOS/game this gives /opt/Game.app/Contents/Resources, while
        // bundle_directory_for goes one level higher, to /opt/Game.app.
        return executable.parent_path().parent_path() / "Resources";
    }
    return current;
}

std::filesystem::path bundle_directory_for(const std::filesystem::path& executable) {
    if (in_bundle(executable)) {
        return executable.parent_path().parent_path().parent_path();
    }
    return executable.parent_path();
}

std::filesystem::path get_bundle_resource_directory() {
    return bundle_resource_directory_for(executable_path(), current_folder());
}

std::filesystem::path get_bundle_directory() { return bundle_directory_for(executable_path()); }

std::filesystem::path get_program_path() { return get_bundle_resource_directory(); }

// The name must be relative: an absolute one would replace the whole path when joined.
std::filesystem::path get_asset_path(const char* name) { return get_bundle_resource_directory() / "assets" / name; }

std::optional<std::filesystem::path> get_application_support_directory() {
    const char* home = std::getenv("HOME");
    if (home == nullptr) {
        return std::nullopt;
    }
    return std::filesystem::path(home) / "Library" / "Application Support";
}

} // namespace zorv::runtime
