/*
 * Serves files from a folder on disk, listing them by walking the tree and opening them by
 * relative path. Iterators yield regular files only, named relative to the base folder with
 * forward slashes. Lookups by name pass through resolve, which returns an empty path for names it
 * refuses, and each caller turns that into its own failure value.
 */
#include "common/ve64_file_system_directory.h"

#include <fstream>
#include <system_error>

namespace VE64 {

namespace fs = std::filesystem;

FileSystemDirectoryIterator::FileSystemDirectoryIterator(const fs::path& path) : iterator(path), basePath(path) {
    skipToRegularFile();
}

// Leaves the iterator on a regular file or at the end, and does not move if it is already on one.
// An entry whose type cannot be read tests false and is passed over, but a failure to advance
// throws.
void FileSystemDirectoryIterator::skipToRegularFile() {
    static const fs::recursive_directory_iterator endOfWalk;
    std::error_code ec;
    // The entry's own test follows a link to its target, so links to files count.
    while (iterator != endOfWalk && !iterator->is_regular_file(ec)) {
        iterator.increment(ec);
        if (ec) {
            throw fs::filesystem_error("cannot walk the texture pack", basePath, ec);
        }
    }
}

std::string FileSystemDirectoryIterator::value() const {
    if (!computed) {
        // Lexically, against the folder the walk started from: resolving links here
        // would name a linked file after its target, which may lie outside the pack.
        relativePath = iterator->path().lexically_relative(basePath).generic_string();
        computed = true;
    }
    return relativePath;
}

void FileSystemDirectoryIterator::increment() {
    // Drops the cached name, or value would keep returning the previous entry's.
    computed = false;
    std::error_code ec;
    iterator.increment(ec);
    if (ec) {
        throw fs::filesystem_error("cannot walk the texture pack", basePath, ec);
    }
    skipToRegularFile();
}

// An iterator of another implementation is unequal, and all finished walks equal the
// default-constructed end iterator.
bool FileSystemDirectoryIterator::compare(const FileSystemIteratorImplementation& other) const {
    const auto* directory = dynamic_cast<const FileSystemDirectoryIterator*>(&other);
    return directory != nullptr && directory->iterator == iterator;
}

FileSystemDirectory::FileSystemDirectory(const fs::path& path)
    : basePath(path), endIterator(std::make_shared<FileSystemDirectoryIterator>()) {}

FileSystemIterator FileSystemDirectory::begin() const {
    return FileSystemIterator(std::make_shared<FileSystemDirectoryIterator>(basePath));
}

FileSystemIterator FileSystemDirectory::end() const { return FileSystemIterator(endIterator); }

// Works on the text alone, without touching the disk: "a/../b" gives "b" under the base, while
// "a/../../b" normalizes to "../b" and is refused.
fs::path FileSystemDirectory::resolve(const std::string& path) const {
    const fs::path relative(path);
    if (relative.has_root_name() || relative.has_root_directory()) {
        return {};
    }
    const fs::path normal = relative.lexically_normal();
    // In a normalized relative path any ".." left over stands at the front, so the first component
    // is enough to test.
    if (!normal.empty() && *normal.begin() == "..") {
        return {};
    }
    return basePath / normal;
}

bool FileSystemDirectory::load(const std::string& path, uint8_t* destination, uint64_t destinationSize) const {
    const fs::path full = resolve(path);
    if (full.empty()) {
        return false;
    }
    std::ifstream stream(full, std::ios::binary);
    if (!stream.is_open()) {
        return false;
    }
    stream.read(reinterpret_cast<char*>(destination), static_cast<std::streamsize>(destinationSize));
    // A short read sets eof and fail but not bad, so the byte count is what catches it. A file
    // longer than destinationSize succeeds with its first bytes.
    return !stream.bad() && static_cast<uint64_t>(stream.gcount()) == destinationSize;
}

uint64_t FileSystemDirectory::getSize(const std::string& path) const {
    const fs::path full = resolve(path);
    if (full.empty()) {
        return 0;
    }
    std::error_code ec;
    const uintmax_t size = fs::file_size(full, ec);
    return ec ? 0 : static_cast<uint64_t>(size);
}

bool FileSystemDirectory::exists(const std::string& path) const {
    // An empty name would resolve to the base folder itself and be reported as existing.
    if (path.empty()) {
        return false;
    }
    const fs::path full = resolve(path);
    if (full.empty()) {
        return false;
    }
    std::error_code ec;
    const fs::file_status status = fs::status(full, ec);
    return status.type() != fs::file_type::not_found && status.type() != fs::file_type::none;
}

// Gives the normalized name of something that exists, "a/./b" becoming "a/b", or an empty string.
// Letter case is left as given.
std::string FileSystemDirectory::makeCanonical(const std::string& path) const {
    const fs::path full = resolve(path);
    std::error_code ec;
    if (full.empty() || !fs::exists(full, ec)) {
        return {};
    }
    return full.lexically_relative(basePath).generic_string();
}

} // namespace VE64
