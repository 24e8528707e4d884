/*
 * Loads a whole file into a vector by asking for its size, then calling the sized load.
 */
#include "common/ve64_file_system.h"

#include <cinttypes>
#include <cstdio>
#include <exception>

namespace VE64 {

bool FileSystem::load(const std::string& path, std::vector<uint8_t>& bytes) const {
    // Zero covers missing and empty files alike; bytes is then left untouched.
    const uint64_t size = getSize(path);
    if (size == 0) {
        return false;
    }
    try {
        bytes.resize(size);
    } catch (const std::exception&) { // std::bad_alloc or std::length_error
        std::fprintf(stderr, "Could not reserve %" PRIu64 " bytes to read %s.\n", size, path.c_str());
        return false;
    }
    return load(path, bytes.data(), size);
}

} // namespace VE64
