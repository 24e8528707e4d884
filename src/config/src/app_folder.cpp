#include "zorv/config/app_folder.h"

#include <cstdlib>
#include <system_error>

namespace zorv::config {

std::filesystem::path get_app_folder_path() {
    std::error_code ec;
    // Any entry counts, a dangling link included, so the link itself is examined.
    if (std::filesystem::exists(std::filesystem::symlink_status("portable.txt", ec))) {
        return std::filesystem::current_path(ec);
    }
    const char* home = std::getenv("HOME");
    if (home == nullptr) {
        return {};
    }
    return std::filesystem::path(home) / "Library" / "Application Support" / "QuillmoorRecompiled";
}

} // namespace zorv::config
