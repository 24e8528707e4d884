#include "recomp/backup_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <system_error>

namespace recomp {

namespace {
std::filesystem::path with_suffix(const std::filesystem::path& path, const char* suffix) {
    std::filesystem::path result = path;
    result += suffix;
    return result;
}

// Flushes a file's (or a folder's) contents and metadata to the disk.
bool sync_file(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return synced;
}
} // namespace

std::ofstream open_output_file_with_backup(const std::filesystem::path& path, std::ios_base::openmode mode) {
    return std::ofstream(with_suffix(path, ".temp"), mode | std::ios_base::out);
}

bool finalize_output_file_with_backup(const std::filesystem::path& path) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    if (!ec && fs::exists(status)) {
        fs::copy_file(path, with_suffix(path, ".bak"), fs::copy_options::overwrite_existing, ec);
        if (ec) {
            return false;
        }
    }
    // The new contents reach the disk before they take the target's name, and the
    // name changes in one step: a kill or a power loss leaves either the old file
    // or the new one under the target's name, never a part of one.
    const fs::path temp = with_suffix(path, ".temp");
    if (!sync_file(temp)) {
        return false;
    }
    fs::rename(temp, path, ec);
    if (ec) {
        return false;
    }
    (void)sync_file(path.has_parent_path() ? path.parent_path() : fs::path("."));
    return true;
}

std::ifstream open_input_file_with_backup(const std::filesystem::path& path, std::ios_base::openmode mode) {
    std::ifstream stream(path, mode | std::ios_base::in);
    if (stream.is_open()) {
        return stream;
    }
    return open_input_backup_file(path, mode);
}

std::ifstream open_input_backup_file(const std::filesystem::path& path, std::ios_base::openmode mode) {
    return std::ifstream(with_suffix(path, ".bak"), mode | std::ios_base::in);
}

std::optional<std::filesystem::path> keep_damaged_copy(const std::filesystem::path& path) {
    for (int n = 0; n < 10; ++n) {
        std::filesystem::path copy = path;
        copy += n == 0 ? std::string(".damaged") : ".damaged-" + std::to_string(n);
        std::error_code ec;
        if (std::filesystem::exists(copy, ec) || ec) {
            continue;
        }
        if (std::filesystem::copy_file(path, copy, ec) && !ec) {
            return copy;
        }
        return std::nullopt;
    }
    return std::nullopt;
}

} // namespace recomp
