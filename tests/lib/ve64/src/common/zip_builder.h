// Builds zip archives byte by byte, so tests can write the entries real tools would
// not: zstd members, duplicate names, backslash names, wrong CRCs and sizes, headers
// that point past the end.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <zlib.h>
#include <zstd.h>

namespace zip_builder {

struct Entry {
    std::string name;
    std::string data;    // the bytes as stored (already compressed)
    uint16_t method = 0; // 0 stored, 8 deflate, 93 zstd
    uint32_t crc = 0;
    uint32_t uncompressedSize = 0;
    int64_t localHeaderOffset = -1; // where the central record points; -1: where it was written
    int64_t compressedSize = -1;    // the central record's claim; -1: the data's size
};

inline uint32_t crcOf(const std::string& bytes) {
    return static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), bytes.size()));
}

inline Entry stored(const std::string& name, const std::string& contents) {
    return {name, contents, 0, crcOf(contents), static_cast<uint32_t>(contents.size())};
}

inline Entry deflated(const std::string& name, const std::string& contents) {
    z_stream stream{};
    deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&stream, contents.size()), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(contents.data()));
    stream.avail_in = static_cast<uInt>(contents.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return {name, out, 8, crcOf(contents), static_cast<uint32_t>(contents.size())};
}

inline Entry zstd(const std::string& name, const std::string& contents) {
    std::string out(ZSTD_compressBound(contents.size()), '\0');
    out.resize(ZSTD_compress(out.data(), out.size(), contents.data(), contents.size(), 3));
    return {name, out, 93, crcOf(contents), static_cast<uint32_t>(contents.size())};
}

inline void put16(std::string& out, uint32_t v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>((v >> 8) & 0xFF);
}
inline void put32(std::string& out, uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

// The fields from "version needed" to the extra-field length, which the local header
// and the central record share.
inline void putShared(std::string& out, const Entry& e, uint32_t compressedSize) {
    put16(out, 20); // version needed
    put16(out, 0);  // flags
    put16(out, e.method);
    put32(out, 0); // time and date
    put32(out, e.crc);
    put32(out, compressedSize);
    put32(out, e.uncompressedSize);
    put16(out, static_cast<uint32_t>(e.name.size()));
    put16(out, 0); // extra-field length
}

inline std::string archive(const std::vector<Entry>& entries) {
    std::string out;
    std::vector<uint32_t> offsets;
    for (const Entry& e : entries) {
        offsets.push_back(static_cast<uint32_t>(out.size()));
        put32(out, 0x04034B50);
        putShared(out, e, static_cast<uint32_t>(e.data.size()));
        out += e.name;
        out += e.data;
    }
    const uint32_t directory = static_cast<uint32_t>(out.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        const Entry& e = entries[i];
        put32(out, 0x02014B50);
        put16(out, 20); // made by
        putShared(out, e,
                  e.compressedSize < 0 ? static_cast<uint32_t>(e.data.size())
                                       : static_cast<uint32_t>(e.compressedSize));
        put16(out, 0); // comment length
        put16(out, 0); // disk
        put16(out, 0); // internal attributes
        put32(out, 0); // external attributes
        put32(out, e.localHeaderOffset < 0 ? offsets[i] : static_cast<uint32_t>(e.localHeaderOffset));
        out += e.name;
    }
    const uint32_t directorySize = static_cast<uint32_t>(out.size()) - directory;
    put32(out, 0x06054B50);
    put16(out, 0);
    put16(out, 0);
    put16(out, static_cast<uint32_t>(entries.size()));
    put16(out, static_cast<uint32_t>(entries.size()));
    put32(out, directorySize);
    put32(out, directory);
    put16(out, 0);
    return out;
}

inline void write(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

} // namespace zip_builder
