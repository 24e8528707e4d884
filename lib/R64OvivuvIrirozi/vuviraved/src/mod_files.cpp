// Mod containers: zip archives (a file or a block of memory) and plain folders.
#include <algorithm>
#include <cstring>
#include <fstream>
#include <system_error>

#include <minizip/unzip.h>
#include <zipmem/memory_stream.h>

#include "recomp/mod_context.h"

namespace recomp::mods {

namespace {

// An entry's sizes come from the archive itself; before memory is claimed for it
// they are held against what deflate can produce from the archive's bytes (at most
// about 1032 bytes out per byte in) and against the largest file a mod may hold.
// Larger claims are damage, not content.
constexpr uint64_t max_expansion = 1100;

class ZipModFileHandle final : public ModFileHandle {
public:
    explicit ZipModFileHandle(const std::filesystem::path& path, ModOpenError& error) {
        // minizip opens the file itself; probe it first so that a missing or
        // unreadable file is told apart from bytes that are not an archive.
        if (!std::ifstream(path, std::ios::binary).good()) {
            error = ModOpenError::FileReadError;
            return;
        }
        std::error_code ec;
        archive_size_ = std::filesystem::file_size(path, ec);
        if (ec) {
            error = ModOpenError::FileReadError;
            return;
        }
        zipfile_ = unzOpen64(path.string().c_str());
        error = zipfile_ != nullptr ? ModOpenError::Good : ModOpenError::InvalidZip;
    }

    explicit ZipModFileHandle(std::span<const uint8_t> bytes, ModOpenError& error)
        : memory_(std::make_unique<zipmem::MemoryStream>(zipmem::MemoryStream{bytes, 0})), archive_size_(bytes.size()) {
        zipfile_ = zipmem::open_archive(*memory_, "memory");
        error = zipfile_ != nullptr ? ModOpenError::Good : ModOpenError::InvalidZip;
    }

    ~ZipModFileHandle() override {
        if (zipfile_ != nullptr) {
            unzClose(zipfile_);
        }
    }

    std::vector<char> read_file(const std::string& filepath, bool& exists) const override {
        exists = false;
        if (!locate(filepath)) {
            return {};
        }
        unz_file_info64 info{};
        if (unzGetCurrentFileInfo64(zipfile_, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK ||
            unzOpenCurrentFile(zipfile_) != UNZ_OK) {
            return {};
        }
        if (info.compressed_size > archive_size_ || info.uncompressed_size > max_mod_file_size ||
            info.uncompressed_size > info.compressed_size * max_expansion + 64) {
            unzCloseCurrentFile(zipfile_);
            return {};
        }
        std::vector<char> bytes(static_cast<size_t>(info.uncompressed_size));
        size_t done = 0;
        bool ok = true;
        while (done < bytes.size()) {
            const unsigned chunk = static_cast<unsigned>(std::min<size_t>(bytes.size() - done, 1u << 20));
            const int read = unzReadCurrentFile(zipfile_, bytes.data() + done, chunk);
            if (read <= 0) {
                ok = false;
                break;
            }
            done += static_cast<size_t>(read);
        }
        // Closing checks the entry's CRC once all of it was read.
        if (unzCloseCurrentFile(zipfile_) != UNZ_OK || !ok) {
            return {};
        }
        exists = true;
        return bytes;
    }

    bool file_exists(const std::string& filepath) const override { return locate(filepath); }

    void* zip_archive() const override { return zipfile_; }

private:
    bool locate(const std::string& filepath) const {
        return zipfile_ != nullptr && unzLocateFile(zipfile_, filepath.c_str(), 1) == UNZ_OK;
    }

    std::unique_ptr<zipmem::MemoryStream> memory_;
    uint64_t archive_size_ = 0;
    unzFile zipfile_ = nullptr;
};

class LooseModFileHandle final : public ModFileHandle {
public:
    LooseModFileHandle(const std::filesystem::path& root, ModOpenError& error) : root_(root) {
        std::error_code ec;
        const bool directory = std::filesystem::is_directory(root, ec);
        if (ec) {
            error = ModOpenError::FileReadError;
        } else {
            error = directory ? ModOpenError::Good : ModOpenError::NotAFileOrFolder;
        }
    }

    std::vector<char> read_file(const std::string& filepath, bool& exists) const override {
        exists = false;
        if (!file_exists(filepath)) {
            return {};
        }
        std::ifstream stream(root_ / filepath, std::ios::binary | std::ios::ate);
        if (!stream.good()) {
            return {};
        }
        const std::streamoff size = stream.tellg();
        if (size < 0) {
            return {};
        }
        stream.seekg(0);
        std::vector<char> bytes(static_cast<size_t>(size));
        stream.read(bytes.data(), size);
        if (!stream) {
            return {};
        }
        exists = true;
        return bytes;
    }

    bool file_exists(const std::string& filepath) const override {
        std::error_code ec;
        const bool regular = std::filesystem::is_regular_file(root_ / filepath, ec);
        return regular && !ec;
    }

private:
    std::filesystem::path root_;
};

} // namespace

std::unique_ptr<ModFileHandle> open_zip_file(const std::filesystem::path& path, ModOpenError& error) {
    return std::make_unique<ZipModFileHandle>(path, error);
}

std::unique_ptr<ModFileHandle> open_zip_memory(std::span<const uint8_t> bytes, ModOpenError& error) {
    return std::make_unique<ZipModFileHandle>(bytes, error);
}

std::unique_ptr<ModFileHandle> open_loose_folder(const std::filesystem::path& path, ModOpenError& error) {
    return std::make_unique<LooseModFileHandle>(path, error);
}

} // namespace recomp::mods
