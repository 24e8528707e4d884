#include "hle/ve64_tmem_hasher.h"

#include <algorithm>
#include <bitset>
#include <cstring>

#define XXH_STATIC_LINKING_ONLY
#include <xxhash.h>

namespace VE64 {

namespace {

constexpr uint32_t TMEMSize = 4096;
constexpr uint32_t HalfSize = 2048;
constexpr uint32_t PaletteStart = 2048;

// One hash over TMEM, which also notes the palette entries the hashed texels use
// when asked to. Bytes gather in a buffer that holds a whole TMEM's worth and the
// trailing fields, so a common tile is hashed in one call; larger inputs stream
// through the hash state as the buffer fills. Either way the digest is XXH3 of the
// bytes in order.
class TMEMStream {
public:
    TMEMStream(const uint8_t* tmem, bool markPalette, bool fourBit)
        : tmem(tmem), markPalette(markPalette), fourBit(fourBit) {}

    // Bytes [base + offset, base + offset + size) of a span of `span` bytes, wrapping
    // inside the span, so no read leaves TMEM whatever the offset.
    void texels(uint32_t base, uint32_t span, uint32_t offset, uint32_t size) {
        while (size > 0) {
            offset &= span - 1;
            const uint32_t n = std::min(size, span - offset);
            const uint8_t* bytes = tmem + base + offset;
            append(bytes, n);
            if (markPalette) {
                mark(bytes, n);
            }
            offset += n;
            size -= n;
        }
    }

    // Palette bytes are never wrapped by the callers: every range ends by byte 4096.
    void palette(uint32_t offset, uint32_t size) { append(tmem + offset, size); }

    template <typename T> void value(T v) {
        uint8_t bytes[sizeof(T)];
        for (size_t i = 0; i < sizeof(T); i++) {
            bytes[i] = static_cast<uint8_t>(static_cast<uint64_t>(v) >> (8 * i));
        }
        append(bytes, sizeof(T));
    }

    uint64_t digest() {
        if (!streaming) {
            return XXH3_64bits(buffer, used);
        }
        XXH3_64bits_update(&state, buffer, used);
        return XXH3_64bits_digest(&state);
    }

    std::bitset<256> paletteUse;

private:
    static constexpr size_t BufferSize = 4096 + 64;

    void append(const uint8_t* bytes, size_t n) {
        while (n > 0) {
            const size_t take = std::min(n, BufferSize - used);
            std::memcpy(buffer + used, bytes, take);
            used += take;
            bytes += take;
            n -= take;
            if (used == BufferSize) {
                if (!streaming) {
                    XXH3_64bits_reset(&state);
                    streaming = true;
                }
                XXH3_64bits_update(&state, buffer, used);
                used = 0;
            }
        }
    }

    void mark(const uint8_t* bytes, uint32_t n) {
        for (uint32_t i = 0; i < n; i++) {
            if (fourBit) {
                paletteUse.set(bytes[i] & 15);
                paletteUse.set(bytes[i] >> 4);
            } else {
                paletteUse.set(bytes[i]);
            }
        }
    }

    XXH3_state_t state;
    bool streaming = false;
    uint8_t buffer[BufferSize];
    size_t used = 0;
    const uint8_t* tmem;
    bool markPalette;
    bool fourBit;
};

// One range of a half: wraps at the span's end, then (odd rows, version 4 on) takes the
// tail of the row from where the row swap put it.
void hashRange(TMEMStream& stream, uint32_t base, uint32_t span, uint32_t s, uint32_t size, bool odd,
               uint32_t version) {
    if (s + size > span) {
        const uint32_t first = span - s;
        stream.texels(base, span, s, first);
        size = std::min(s, size - first);
        s = 0;
    }
    if (odd && version >= 4) {
        const uint32_t whole = size & ~7u;
        const uint32_t r = size & 7u;
        stream.texels(base, span, s, whole);
        if (r >= 5) {
            stream.texels(base, span, s + whole, r - 4);
            stream.texels(base, span, s + whole + 4, 4);
        } else if (r >= 1) {
            stream.texels(base, span, s + whole + 4, r);
        }
    } else {
        stream.texels(base, span, s, size);
    }
}

bool anyMarked(const std::bitset<256>& used, uint32_t first, uint32_t count) {
    for (uint32_t e = first; e < first + count; e++) {
        if (used.test(e)) {
            return true;
        }
    }
    return false;
}

bool allMarked(const std::bitset<256>& used, uint32_t first, uint32_t count) {
    for (uint32_t e = first; e < first + count; e++) {
        if (!used.test(e)) {
            return false;
        }
    }
    return true;
}

} // namespace

uint64_t TMEMHasher::hash(const uint8_t* tmem, const LoadTile& tile, uint16_t width, uint16_t height, uint32_t tlut,
                          uint32_t version) {
    const bool usesTLUT = tlut != 0;
    const bool rgba32 = isRGBA32(tile.fmt, tile.siz);
    const bool fourBit = tile.siz == 0;
    const bool half = rgba32 || (version >= 3 && usesTLUT);
    const uint32_t span = half ? HalfSize : TMEMSize;
    const uint32_t mask = span - 1;
    const uint32_t rowBytes = std::max<uint32_t>(uint32_t(width) << (rgba32 ? 2 : tile.siz), 2) >> 1;
    const uint32_t lineBytes = uint32_t(tile.line) * 8;
    const uint32_t start = (uint32_t(tile.tmem) * 8) & mask;
    const uint32_t rows = height;

    TMEMStream stream(tmem, version >= 5 && usesTLUT, fourBit);
    const uint32_t halves = rgba32 ? 2 : 1;
    if (version < 2 || lineBytes <= rowBytes) {
        // A range never reads more than one span, so a larger size reads the same bytes.
        const uint64_t size = rowBytes + uint64_t(lineBytes) * (rows > 0 ? rows - 1 : 0);
        const uint32_t clamped = static_cast<uint32_t>(std::min<uint64_t>(size, 2 * span));
        for (uint32_t h = 0; h < halves; h++) {
            hashRange(stream, h * HalfSize, span, start, clamped, false, version);
        }
    } else {
        for (uint32_t h = 0; h < halves; h++) {
            for (uint32_t i = 0; i < rows; i++) {
                hashRange(stream, h * HalfSize, span, (start + i * lineBytes) & mask, rowBytes, (i & 1) != 0, version);
            }
        }
    }

    if (usesTLUT) {
        const uint32_t p = fourBit ? PaletteStart + uint32_t(tile.palette & 15) * 128 : PaletteStart;
        if (version < 5) {
            stream.palette(p, fourBit ? 128 : 2048);
        } else if (fourBit && allMarked(stream.paletteUse, 0, 16)) {
            stream.palette(p, 128);
        } else {
            const uint32_t groups = fourBit ? 1 : 4;
            for (uint32_t k = 0; k < groups; k++) {
                if (!anyMarked(stream.paletteUse, 64 * k, 64)) {
                    continue;
                }
                if (allMarked(stream.paletteUse, 64 * k, 64)) {
                    stream.palette(p + 512 * k, 512);
                    continue;
                }
                for (uint32_t e = 64 * k; e < 64 * (k + 1); e++) {
                    if (stream.paletteUse.test(e)) {
                        stream.palette(p + 512 * k + 8 * (e - 64 * k), 8);
                    }
                }
            }
        }
    }

    stream.value<uint16_t>(width);
    stream.value<uint16_t>(height);
    stream.value<uint32_t>(tlut);
    stream.value<uint16_t>(tile.line);
    stream.value<uint8_t>(tile.siz);
    stream.value<uint8_t>(tile.fmt);
    return stream.digest();
}

} // namespace VE64
