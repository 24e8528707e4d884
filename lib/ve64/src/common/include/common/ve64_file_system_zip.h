// A texture pack read straight out of a memory-mapped zip archive (".rtz"). The
// central directory is listed once at opening; stored, deflate and zstd (method 93)
// entries are decoded from the mapping into the caller's buffer, each checked against
// its recorded size and CRC-32. Archives come from downloaded mods: every offset and
// length is checked against the mapping.
// Threads: construct on one thread; afterwards every operation may run on several
// threads at once (nothing changes after opening).
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "common/ve64_file_system.h"

namespace VE64 {

struct FileSystemZipInfo {
    enum Compression : uint32_t { Stored = 0, Deflate = 1, Zstd = 2 };

    uint64_t localHeaderOffset = 0;
    uint64_t compressedSize = 0;
    uint64_t uncompressedSize = 0;
    uint32_t crc32 = 0;
    uint32_t compression = Stored;
};

class FileSystemZip final : public FileSystem {
public:
    // The largest file an archive may hold (an 8192-texel square RGBA image with its mips
    // needs 342 MiB). Entries claiming more, or more than their compressed bytes can expand
    // to, are reported and left out of the listing.
    static constexpr uint64_t MaxEntrySize = uint64_t(512) << 20;

    // Opens the archive; entries outside basePath (a folder inside the archive, empty
    // for the whole archive) are not listed, and the rest are named relative to it.
    FileSystemZip(const std::filesystem::path& archivePath, const std::string& basePath);
    ~FileSystemZip() override;
    FileSystemZip(const FileSystemZip&) = delete;
    FileSystemZip& operator=(const FileSystemZip&) = delete;

    // A new file system, or null when the archive cannot be mapped or listed.
    static std::unique_ptr<FileSystemZip> create(const std::filesystem::path& archivePath, const std::string& basePath);

    bool isOpen() const;

    FileSystemIterator begin() const override;
    FileSystemIterator end() const override;
    using FileSystem::load;
    [[nodiscard]] bool load(const std::string& path, uint8_t* destination, uint64_t destinationSize) const override;
    uint64_t getSize(const std::string& path) const override;
    bool exists(const std::string& path) const override;
    // Entry names are matched exactly: returns path unchanged.
    std::string makeCanonical(const std::string& path) const override;

private:
    struct Implementation;
    std::unique_ptr<Implementation> implementation;
};

} // namespace VE64
