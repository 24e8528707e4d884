// Fixtures for the inflate tests: the RFC 1951 tables the game's data segment holds,
// raw DEFLATE streams made with zlib, the 5-byte container header, and sample data.
#pragma once

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <zlib.h>

#include "recomp/memory.h"
#include "recompiled_funcs.h"

namespace deflate_support {

using Bytes = std::vector<uint8_t>;

// Where the tests keep the work area and header buffer when no pool is set up.
constexpr uint32_t test_work_area = 0x80300000;
// Sits 0x2800 (10240) bytes above the work area, so the work area has that much room before it
// runs into this buffer.
constexpr uint32_t test_header_buffer = 0x80302800;

// Fills the tables at the addresses `game::data` gives, so it has to run before any code that
// reads them from `rdram`.
inline void install_tables(uint8_t* rdram) {
    using namespace game::data;
    // A dynamic block sends its code-length code lengths in this order: the first one read belongs
    // to symbol 16, the fourth to symbol 0.
    static constexpr uint8_t order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
    // Indexed by length symbol minus 257. Symbol 265 is index 8: base 11 with one extra bit, so
    // length 11 or 12. The last two entries stand for symbols 286 and 287, which valid data does
    // not use.
    static constexpr uint16_t length_bases[31] = {3,  4,  5,  6,  7,  8,  9,  10,  11,  13,  15,  17,  19,  23, 27, 31,
                                                  35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258, 0,  0};
    // 99 can't be a real extra-bit count, which sets the two unused symbols apart from symbol 285,
    // whose count is a true 0.
    static constexpr uint8_t length_extra[31] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2,  2, 2,
                                                 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0, 99, 99};
    // Code 29 starts at 24577 and takes 13 extra bits, so it reaches 24577 + 8191 = 32768, the
    // full DEFLATE window.
    static constexpr uint16_t distance_bases[30] = {1,    2,    3,    4,    5,    7,    9,    13,    17,    25,
                                                    33,   49,   65,   97,   129,  193,  257,  385,   513,   769,
                                                    1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
    static constexpr uint8_t distance_extra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                                   6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
    for (uint32_t i = 0; i < 19; ++i) {
        recomp::write_u8(rdram, gzip_code_length_order + i, order[i]);
    }
    for (uint32_t i = 0; i < 31; ++i) {
        recomp::write_u16(rdram, gzip_length_bases + 2 * i, length_bases[i]);
        recomp::write_u8(rdram, gzip_length_extra + i, length_extra[i]);
    }
    for (uint32_t i = 0; i < 30; ++i) {
        recomp::write_u16(rdram, gzip_distance_bases + 2 * i, distance_bases[i]);
        recomp::write_u8(rdram, gzip_distance_extra + i, distance_extra[i]);
    }
    // Entry n keeps the low n bits: 0 for n = 0, 7 for n = 3, 0xFFFF for n = 16. The shift is done
    // in 32 bits, so n = 16 still fits before the narrowing.
    for (uint32_t n = 0; n <= 16; ++n) {
        recomp::write_u16(rdram, gzip_masks + 2 * n, static_cast<uint16_t>((1u << n) - 1));
    }
    // These two words hold addresses: the buffers themselves are not touched here.
    recomp::write_u32(rdram, gzip_work_area, test_work_area);
    recomp::write_u32(rdram, gzip_header_buffer, test_header_buffer);
}

// A raw DEFLATE stream (no zlib or gzip wrapper).
inline Bytes raw_deflate(const Bytes& data, int level, int strategy = Z_DEFAULT_STRATEGY) {
    z_stream z{};
    // Negative window bits ask zlib for a raw stream with a 32 KiB window. An empty result means
    // failure, since even empty data gives a non-empty stream.
    if (deflateInit2(&z, level, Z_DEFLATED, -15, 9, strategy) != Z_OK) {
        return {};
    }
    // Sized to the worst case so that a single Z_FINISH call can write the whole stream.
    Bytes out(deflateBound(&z, data.size()) + 16);
    z.next_in = const_cast<Bytef*>(data.data());
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// zlib's own decoding of a raw stream, for comparison.
inline Bytes raw_inflate(const Bytes& stream, size_t size) {
    z_stream z{};
    if (inflateInit2(&z, -15) != Z_OK) {
        return {};
    }
    // `size` caps the output: a longer stream is cut there, a shorter one gives fewer bytes.
    Bytes out(size);
    z.next_in = const_cast<Bytef*>(stream.data());
    z.avail_in = static_cast<uInt>(stream.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    inflate(&z, Z_FINISH);
    out.resize(z.total_out);
    inflateEnd(&z);
    return out;
}

// The compressed-asset container: little-endian size, one unused byte, the stream.
inline Bytes container(uint32_t size, const Bytes& stream, uint8_t unused = 0) {
    Bytes out(5 + stream.size());
    for (uint32_t i = 0; i < 4; ++i) {
        // Lowest byte first: 0x1234 becomes 34 12 00 00. The size is not checked against the
        // stream, so a test can pass one that doesn't match.
        out[i] = static_cast<uint8_t>(size >> (8 * i));
    }
    out[4] = unused;
    std::copy(stream.begin(), stream.end(), out.begin() + 5);
    return out;
}

// Noise that hardly compresses; the same seed gives the same bytes.
inline Bytes random_bytes(size_t size, uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes out(size);
    for (auto& b : out) {
        b = static_cast<uint8_t>(rng());
    }
    return out;
}

// Repeated words give plenty of matches. The last word may be cut short to reach exactly `size`.
inline Bytes text_bytes(size_t size, uint32_t seed) {
    static const char* words[] = {"the ", "racer ", "takes ",    "a ",     "corner ", "at ",    "speed, ",  "and ",
                                  "lap ", "three ", "begins.\n", "Quill ", "moor ",   "boost ", "balloon ", "island "};
    std::mt19937 rng(seed);
    std::string s;
    while (s.size() < size) {
        s += words[rng() % 16];
    }
    return Bytes(s.begin(), s.begin() + static_cast<std::ptrdiff_t>(size));
}

inline Bytes run_bytes(size_t size, uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes out;
    while (out.size() < size) {
        // Each run is 1 to 300 bytes of a value from 0 to 3. Neighbouring runs can share a value
        // and merge, so some exceed DEFLATE's longest match of 258.
        out.insert(out.end(), 1 + rng() % 300, static_cast<uint8_t>(rng() % 4));
    }
    out.resize(size);
    return out;
}

// Runs, text and noise in turn, as model and texture data mix them.
inline Bytes mixed_bytes(size_t size, uint32_t seed) {
    Bytes out;
    // One round is 4096 + 8192 + 1024 = 13312 bytes, and adding `part` to the seed makes each
    // round differ. For 20000 bytes it takes five chunks (25600 bytes), then trims.
    for (uint32_t part = 0; out.size() < size; ++part) {
        Bytes chunk = part % 3 == 0   ? run_bytes(4096, seed + part)
                      : part % 3 == 1 ? text_bytes(8192, seed + part)
                                      : random_bytes(1024, seed + part);
        out.insert(out.end(), chunk.begin(), chunk.end());
    }
    out.resize(size);
    return out;
}

} // namespace deflate_support
