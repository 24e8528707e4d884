// A whole file mapped read-only into memory.
// Owns the descriptor and the mapping; knows nothing of what the bytes hold.
// One thread opens and closes it; the mapped bytes may then be read from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>

namespace VE64 {

class MappedFile {
public:
    MappedFile() = default;
    ~MappedFile();
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    // Opens and maps the whole file; prints the failing step to standard error and
    // returns false (leaving the object closed) when any step fails.
    [[nodiscard]] bool open(const std::filesystem::path& path);
    bool isOpen() const;
    const uint8_t* data() const;
    uint64_t size() const { return fileSize; }

private:
    void close();

    int fileDescriptor = -1;
    void* mappedAddress = reinterpret_cast<void*>(~uintptr_t(0)); // Not mapped.
    uint64_t fileSize = 0;
};

} // namespace VE64
