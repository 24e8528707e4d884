#include "recomp/backup_file.h"

#include <system_error>

namespace recomp {

namespace {
std::filesystem::path with_suffix(const std::filesystem::path& path, const char* suffix) {
    std::filesystem::path result = path;
    result += suffix;
    return result;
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
    const fs::path temp = with_suffix(path, ".temp");
    fs::copy_file(temp, path, fs::copy_options::overwrite_existing, ec);
    if (ec) {
        return false;
    }
    fs::remove(temp, ec);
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

} // namespace recomp
