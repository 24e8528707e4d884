#include "common/ve64_file_system.h"

namespace VE64 {

bool FileSystem::load(const std::string& path, std::vector<uint8_t>& bytes) const {
    const uint64_t size = getSize(path);
    if (size == 0) {
        return false;
    }
    bytes.resize(size);
    return load(path, bytes.data(), size);
}

} // namespace VE64
