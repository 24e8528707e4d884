// Small replacement-image files written by the tests: PNGs of any colour type and bit
// depth (zlib-compressed, filter 0 on every row), DDS files with the DX10 extension or
// a legacy pixel format, and low-mip cache files.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <zlib.h>

namespace image_builder {

using Bytes = std::vector<uint8_t>;

inline void put32(Bytes& out, uint32_t v) {
    for (int i = 0; i < 4; i++) {
        out.push_back(uint8_t(v >> (8 * i)));
    }
}

inline void put32At(Bytes& out, size_t at, uint32_t v) {
    for (int i = 0; i < 4; i++) {
        out[at + i] = uint8_t(v >> (8 * i));
    }
}

inline void putBig32(Bytes& out, uint32_t v) {
    for (int i = 3; i >= 0; i--) {
        out.push_back(uint8_t(v >> (8 * i)));
    }
}

// Bytes 1, 2, 3, ... (wrapping), so every copied byte tells where it came from.
inline Bytes pattern(size_t size, uint8_t start = 1) {
    Bytes bytes(size);
    for (size_t i = 0; i < size; i++) {
        bytes[i] = uint8_t(start + i * 7);
    }
    return bytes;
}

inline void chunk(Bytes& out, const char* type, const Bytes& data) {
    putBig32(out, uint32_t(data.size()));
    Bytes typed(type, type + 4);
    typed.insert(typed.end(), data.begin(), data.end());
    out.insert(out.end(), typed.begin(), typed.end());
    putBig32(out, uint32_t(crc32(0, typed.data(), uInt(typed.size()))));
}

// rows: height rows of packed samples (without filter bytes).
inline Bytes png(uint32_t width, uint32_t height, uint8_t bitDepth, uint8_t colourType, const Bytes& rows,
                 const Bytes& palette = {}) {
    Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Bytes header;
    putBig32(header, width);
    putBig32(header, height);
    header.insert(header.end(), {bitDepth, colourType, 0, 0, 0});
    chunk(out, "IHDR", header);
    if (!palette.empty()) {
        chunk(out, "PLTE", palette);
    }
    const size_t rowBytes = height == 0 ? 0 : rows.size() / height;
    Bytes filtered;
    for (uint32_t y = 0; y < height; y++) {
        filtered.push_back(0);
        filtered.insert(filtered.end(), rows.begin() + y * rowBytes, rows.begin() + (y + 1) * rowBytes);
    }
    uLongf packedSize = compressBound(uLong(filtered.size()));
    Bytes packed(packedSize);
    compress(packed.data(), &packedSize, filtered.data(), uLong(filtered.size()));
    packed.resize(packedSize);
    chunk(out, "IDAT", packed);
    chunk(out, "IEND", {});
    return out;
}

struct LegacyFormat {
    uint32_t flags = 0, fourCC = 0, bitCount = 0, r = 0, g = 0, b = 0, a = 0;
};

// The magic and the 124-byte header.
inline Bytes ddsHeader(uint32_t width, uint32_t height, uint32_t depth, uint32_t mipCount, const LegacyFormat& format,
                       uint32_t caps2) {
    Bytes out;
    put32(out, 0x20534444);
    Bytes header(124, 0);
    put32At(header, 0, 124);
    put32At(header, 8, height);
    put32At(header, 12, width);
    put32At(header, 20, depth);
    put32At(header, 24, mipCount);
    put32At(header, 72, 32);
    put32At(header, 76, format.flags);
    put32At(header, 80, format.fourCC);
    put32At(header, 84, format.bitCount);
    put32At(header, 88, format.r);
    put32At(header, 92, format.g);
    put32At(header, 96, format.b);
    put32At(header, 100, format.a);
    put32At(header, 108, caps2);
    out.insert(out.end(), header.begin(), header.end());
    return out;
}

inline Bytes legacyDDS(uint32_t width, uint32_t height, uint32_t mipCount, const LegacyFormat& format,
                       const Bytes& data, uint32_t caps2 = 0) {
    Bytes out = ddsHeader(width, height, 0, mipCount, format, caps2);
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

// A DDS file with the DX10 extension: dimension 2 (1D), 3 (2D) or 4 (3D), misc 4 a cube.
inline Bytes dds(uint32_t width, uint32_t height, uint32_t mipCount, uint32_t dxgiFormat, const Bytes& data,
                 uint32_t dimension = 3, uint32_t misc = 0, uint32_t depth = 1) {
    Bytes out = ddsHeader(width, height, depth, mipCount, {0x4, 0x30315844}, 0); // "DX10"
    for (const uint32_t field : {dxgiFormat, dimension, misc, 1u, 0u}) {
        put32(out, field);
    }
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

struct LowMip {
    uint32_t dataSize = 0;
    uint32_t rowPitch = 0;
};

// Appends one low-mip cache entry; each mip's data starts at a multiple of 512 from
// the start of the file and is filled with a pattern.
inline void lowMipEntry(Bytes& file, const std::string& path, uint32_t width, uint32_t height, uint32_t format,
                        const std::vector<LowMip>& mips, uint32_t version = 3) {
    file.insert(file.end(), {'L', 'O', 'M', 'C'});
    put32(file, version);
    put32(file, width);
    put32(file, height);
    put32(file, format);
    put32(file, uint32_t(mips.size()));
    put32(file, uint32_t(path.size()));
    for (const LowMip& mip : mips) {
        put32(file, mip.dataSize);
    }
    for (const LowMip& mip : mips) {
        put32(file, mip.rowPitch);
    }
    file.insert(file.end(), path.begin(), path.end());
    for (const LowMip& mip : mips) {
        file.resize((file.size() + 511) / 512 * 512, 0);
        const Bytes data = pattern(mip.dataSize, uint8_t(file.size() / 512));
        file.insert(file.end(), data.begin(), data.end());
    }
}

} // namespace image_builder
