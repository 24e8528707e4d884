// Fuzz entry point: any bytes as a texture-pack archive, opened with and without a
// base path, every listed entry loaded in both forms.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "common/ve64_file_system_zip.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The file system maps a file, so the input goes through one.
    static const std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("ve64-zip-fuzz-" + std::to_string(getpid()) + ".rtz");
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    for (const char* base : {"", "pack"}) {
        const auto fileSystem = VE64::FileSystemZip::create(path, base);
        if (fileSystem == nullptr) {
            continue;
        }
        for (VE64::FileSystemIterator it = fileSystem->begin(); !(it == fileSystem->end()); ++it) {
            const std::string name = *it;
            // The vector form sizes its buffer from the archive's claim, as the
            // texture cache's readers do; the reader bounds that claim.
            std::vector<uint8_t> bytes;
            (void)fileSystem->load(name, bytes);
            (void)fileSystem->load(name, bytes.data(), bytes.size() / 2);
        }
    }
    std::error_code ec;
    std::filesystem::remove(path, ec);
    return 0;
}
