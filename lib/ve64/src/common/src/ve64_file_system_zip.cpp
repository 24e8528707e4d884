#include "common/ve64_file_system_zip.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <span>
#include <vector>

#include <minizip/unzip.h>
#include <zipmem/memory_stream.h>
#include <zlib.h>
#include <zstd.h>

#include "common/ve64_mapped_file.h"

namespace VE64 {

namespace {

constexpr uint32_t LocalHeaderSignature = 0x04034B50;
constexpr uint32_t CentralHeaderSignature = 0x02014B50;
constexpr uint64_t LocalHeaderSize = 30;
constexpr uint64_t CentralHeaderSize = 46;
constexpr uint16_t Zip64ExtraId = 0x0001;
constexpr uint32_t Zip64Marker = 0xFFFFFFFF;

uint32_t readU16(const uint8_t* p) { return uint32_t(p[0]) | (uint32_t(p[1]) << 8); }
uint32_t readU32(const uint8_t* p) { return readU16(p) | (readU16(p + 2) << 16); }
uint64_t readU64(const uint8_t* p) { return uint64_t(readU32(p)) | (uint64_t(readU32(p + 4)) << 32); }

// An archive of no entries is its end-of-directory record alone, at offset 0 where
// minizip's backward search never looks.
bool isEmptyArchive(std::span<const uint8_t> archive) {
    constexpr uint64_t EndRecordSize = 22;
    return archive.size() >= EndRecordSize && readU32(archive.data()) == 0x06054B50 &&
           readU16(archive.data() + 10) == 0 && archive.size() == EndRecordSize + readU16(archive.data() + 20);
}

// The local-header offset of the entry whose central-directory record starts at
// recordOffset, read from the record itself (minizip keeps it private). False when the
// record is not where minizip said or is cut short.
bool readLocalHeaderOffset(std::span<const uint8_t> archive, uint64_t recordOffset, uint64_t& localHeaderOffset) {
    if (recordOffset > archive.size() || archive.size() - recordOffset < CentralHeaderSize) {
        return false;
    }
    const uint8_t* record = archive.data() + recordOffset;
    if (readU32(record) != CentralHeaderSignature) {
        return false;
    }
    localHeaderOffset = readU32(record + 42);
    if (localHeaderOffset != Zip64Marker) {
        return true;
    }
    // Zip64: the extra field holds, in this order, only the 64-bit values whose
    // 32-bit fields are all ones.
    const uint64_t nameLength = readU16(record + 28);
    const uint64_t extraLength = readU16(record + 30);
    if (archive.size() - recordOffset - CentralHeaderSize < nameLength + extraLength) {
        return false;
    }
    const uint8_t* extra = record + CentralHeaderSize + nameLength;
    uint64_t at = 0;
    while (at + 4 <= extraLength) {
        const uint32_t id = readU16(extra + at);
        const uint64_t length = readU16(extra + at + 2);
        at += 4;
        if (length > extraLength - at) {
            return false;
        }
        if (id == Zip64ExtraId) {
            uint64_t skip = 0;
            skip += readU32(record + 24) == Zip64Marker ? 8 : 0;
            skip += readU32(record + 20) == Zip64Marker ? 8 : 0;
            if (skip + 8 > length) {
                return false;
            }
            localHeaderOffset = readU64(extra + at + skip);
            return true;
        }
        at += length;
    }
    return false;
}

bool inflateRaw(const uint8_t* source, uint64_t sourceSize, uint8_t* destination, uint64_t destinationSize) {
    z_stream stream{};
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) {
        return false;
    }
    constexpr uint64_t Chunk = std::numeric_limits<uInt>::max();
    uint64_t inputLeft = sourceSize;
    uint64_t outputLeft = destinationSize;
    stream.next_in = const_cast<Bytef*>(source);
    stream.next_out = destination;
    int result = Z_OK;
    do {
        if (stream.avail_in == 0) {
            stream.avail_in = static_cast<uInt>(std::min(inputLeft, Chunk));
            inputLeft -= stream.avail_in;
        }
        if (stream.avail_out == 0) {
            stream.avail_out = static_cast<uInt>(std::min(outputLeft, Chunk));
            outputLeft -= stream.avail_out;
        }
        result = inflate(&stream, Z_NO_FLUSH);
        // Stops with Z_OK when the input ends early or the output is full before the
        // stream's end: a damaged entry either way.
    } while (result == Z_OK && (stream.avail_in != 0 || inputLeft != 0) && (stream.avail_out != 0 || outputLeft != 0));
    const bool complete = result == Z_STREAM_END && stream.avail_out == 0 && outputLeft == 0;
    inflateEnd(&stream);
    return complete;
}

// The most output one compressed byte can stand for: a stored byte is itself; deflate
// repeats at most 258 bytes per two-bit match code (1032:1); a zstd block holds at most
// 128 KiB, and the smallest block (a 3-byte header and one repeated byte) gives 32768:1.
uint64_t largestExpansion(uint32_t compression) {
    switch (compression) {
    case FileSystemZipInfo::Stored:
        return 1;
    case FileSystemZipInfo::Deflate:
        return 1032;
    case FileSystemZipInfo::Zstd:
        return 32768;
    }
    return 1;
}

// Whether an entry's recorded contents size could be true of this archive: no more than
// its compressed bytes (which lie inside the archive) can expand to, and no larger than
// a texture pack ever needs. A reader sizes its buffer from the recorded size before
// the data is checked, so a crafted record must not get that far. (A compressed size
// past the archive's end is caught when the entry is read.)
bool plausibleSize(const FileSystemZipInfo& info, uint64_t archiveSize) {
    if (info.uncompressedSize > FileSystemZip::MaxEntrySize) {
        return false;
    }
    // A small slack for stream headers on short entries.
    constexpr uint64_t Slack = 64;
    return info.uncompressedSize <=
           std::min(info.compressedSize, archiveSize) * largestExpansion(info.compression) + Slack;
}

uint32_t crcOf(const uint8_t* bytes, uint64_t size) {
    uLong crc = crc32(0, Z_NULL, 0);
    constexpr uint64_t Chunk = std::numeric_limits<uInt>::max();
    for (uint64_t at = 0; at < size; at += Chunk) {
        crc = crc32(crc, bytes + at, static_cast<uInt>(std::min(size - at, Chunk)));
    }
    return static_cast<uint32_t>(crc);
}

} // namespace

struct FileSystemZip::Implementation {
    using Map = std::map<std::string, FileSystemZipInfo>;

    Map entries;
    std::shared_ptr<FileSystemIteratorImplementation> endIterator;
    std::filesystem::path archivePath;
    MappedFile mappedFile;
    std::string basePath;
    bool open = false;

    std::span<const uint8_t> archive() const { return {mappedFile.data(), static_cast<size_t>(mappedFile.size())}; }
    void list(unzFile zip);
};

namespace {

class FileSystemZipIterator final : public FileSystemIteratorImplementation {
public:
    using Position = std::map<std::string, FileSystemZipInfo>::const_iterator;

    explicit FileSystemZipIterator(Position mapPosition) : position(mapPosition) {}
    std::string value() const override { return position->first; }
    void increment() override { ++position; }
    bool compare(const FileSystemIteratorImplementation& other) const override {
        const auto* zip = dynamic_cast<const FileSystemZipIterator*>(&other);
        return zip != nullptr && zip->position == position;
    }

private:
    Position position;
};

} // namespace

void FileSystemZip::Implementation::list(unzFile zip) {
    unz_global_info64 global{};
    if (unzGetGlobalInfo64(zip, &global) != UNZ_OK) {
        open = false;
        return;
    }
    std::vector<char> name(0x10000);
    for (ZPOS64_T index = 0; index < global.number_entry; ++index) {
        unz_file_info64 info{};
        if ((index == 0 ? unzGoToFirstFile(zip) : unzGoToNextFile(zip)) != UNZ_OK ||
            unzGetCurrentFileInfo64(zip, &info, name.data(), name.size(), nullptr, 0, nullptr, 0) != UNZ_OK) {
            open = false;
            return;
        }
        uint64_t localHeaderOffset = 0;
        if (!readLocalHeaderOffset(archive(), unzGetOffset64(zip), localHeaderOffset)) {
            open = false;
            return;
        }
        std::string entryName(name.data(), std::min<size_t>(info.size_filename, name.size()));
        std::replace(entryName.begin(), entryName.end(), '\\', '/');
        if (entryName.empty() || entryName.back() == '/') {
            continue; // A directory.
        }
        if (!basePath.empty()) {
            if (entryName.compare(0, basePath.size(), basePath) != 0) {
                continue;
            }
            entryName.erase(0, basePath.size());
        }
        uint32_t compression = 0;
        switch (info.compression_method) {
        case 0:
            compression = FileSystemZipInfo::Stored;
            break;
        case Z_DEFLATED:
            compression = FileSystemZipInfo::Deflate;
            break;
        case 93:
            compression = FileSystemZipInfo::Zstd;
            break;
        default:
            continue; // Unsupported: invisible.
        }
        const FileSystemZipInfo entry = {localHeaderOffset, info.compressed_size, info.uncompressed_size,
                                         static_cast<uint32_t>(info.crc), compression};
        if (!plausibleSize(entry, archive().size())) {
            std::fprintf(stderr,
                         "Texture pack %s: skipped entry %s, which claims %" PRIu64 " bytes from %" PRIu64
                         " compressed bytes.\n",
                         archivePath.string().c_str(), entryName.c_str(), entry.uncompressedSize, entry.compressedSize);
            continue;
        }
        // A later entry of the same name replaces an earlier one.
        entries[entryName] = entry;
    }
}

FileSystemZip::FileSystemZip(const std::filesystem::path& archivePath, const std::string& basePath)
    : implementation(std::make_unique<Implementation>()) {
    Implementation& im = *implementation;
    im.archivePath = archivePath;
    im.basePath = basePath.empty() ? basePath : basePath + "/";
    im.endIterator = std::make_shared<FileSystemZipIterator>(im.entries.end());
    if (!im.mappedFile.open(archivePath)) {
        return;
    }
    // minizip reads the central directory straight from the mapping.
    zipmem::MemoryStream stream{im.archive(), 0};
    unzFile zip = zipmem::open_archive(stream, "mapping");
    im.open = zip != nullptr || isEmptyArchive(im.archive());
    if (zip != nullptr) {
        im.list(zip);
        unzClose(zip);
    }
}

FileSystemZip::~FileSystemZip() = default;

std::unique_ptr<FileSystemZip> FileSystemZip::create(const std::filesystem::path& archivePath,
                                                     const std::string& basePath) {
    auto fileSystem = std::make_unique<FileSystemZip>(archivePath, basePath);
    if (!fileSystem->isOpen()) {
        return nullptr;
    }
    return fileSystem;
}

bool FileSystemZip::isOpen() const { return implementation->open; }

FileSystemIterator FileSystemZip::begin() const {
    return FileSystemIterator(std::make_shared<FileSystemZipIterator>(implementation->entries.begin()));
}

FileSystemIterator FileSystemZip::end() const { return FileSystemIterator(implementation->endIterator); }

bool FileSystemZip::load(const std::string& path, uint8_t* destination, uint64_t destinationSize) const {
    const auto found = implementation->entries.find(path);
    if (found == implementation->entries.end()) {
        return false;
    }
    const FileSystemZipInfo& info = found->second;
    if (destinationSize < info.uncompressedSize) {
        return false;
    }
    const std::span<const uint8_t> archive = implementation->archive();
    if (info.localHeaderOffset > archive.size() || archive.size() - info.localHeaderOffset < LocalHeaderSize) {
        return false;
    }
    const uint8_t* header = archive.data() + info.localHeaderOffset;
    if (readU32(header) != LocalHeaderSignature) {
        return false;
    }
    const uint64_t dataOffset = info.localHeaderOffset + LocalHeaderSize + readU16(header + 26) + readU16(header + 28);
    if (dataOffset > archive.size() || archive.size() - dataOffset < info.compressedSize) {
        return false;
    }
    const uint8_t* data = archive.data() + dataOffset;
    switch (info.compression) {
    case FileSystemZipInfo::Stored:
        if (info.compressedSize != info.uncompressedSize) {
            return false;
        }
        if (info.uncompressedSize != 0) {
            std::memcpy(destination, data, info.uncompressedSize);
        }
        break;
    case FileSystemZipInfo::Deflate:
        if (!inflateRaw(data, info.compressedSize, destination, info.uncompressedSize)) {
            return false;
        }
        break;
    case FileSystemZipInfo::Zstd: {
        const size_t result = ZSTD_decompress(destination, info.uncompressedSize, data, info.compressedSize);
        if (ZSTD_isError(result) || result != info.uncompressedSize) {
            return false;
        }
        break;
    }
    default:
        return false;
    }
    return crcOf(destination, info.uncompressedSize) == info.crc32;
}

uint64_t FileSystemZip::getSize(const std::string& path) const {
    const auto found = implementation->entries.find(path);
    return found == implementation->entries.end() ? 0 : found->second.uncompressedSize;
}

bool FileSystemZip::exists(const std::string& path) const { return implementation->entries.contains(path); }

std::string FileSystemZip::makeCanonical(const std::string& path) const { return path; }

} // namespace VE64
