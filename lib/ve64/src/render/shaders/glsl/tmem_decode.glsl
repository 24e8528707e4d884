// Decoding one texel of a copy of texture memory (4096 bytes, one per element) by the
// load tile's format, size, address, stride and palette. Odd rows have the two 32-bit
// words of every 64-bit memory word swapped; RGBA32 texels keep their first two bytes in
// the low half of memory and the other two at the same offset in the high half.
// Needs ve64_common.glsl and, before this file, uint tmemByte(uint source, uint address)
// returning the byte at (address & 4095) of the memory copy `source` names.

struct TmemTile {
    uint fmt;
    uint siz;
    uint address;
    uint stride;
    uint tlut; // 0, 0x8000 (RGBA16 entries) or 0xC000 (IA16 entries)
    uint palette;
    uint source; // which memory copy tmemByte reads
};

// The byte at offset k of the texture, on row y, in the half given (0 or 2048).
uint tmemTextureByte(TmemTile tile, uint k, uint y, uint mask, uint half_) {
    uint address;
    if ((y & 1u) != 0u) {
        // A stride of 0 has no row start to measure from: the offset is the column.
        const uint column = tile.stride != 0u ? k % tile.stride : k;
        const uint word = column / 4u;
        address = tile.address + (k - column) + (word ^ 1u) * 4u + (k & 3u);
    } else {
        address = tile.address + k;
    }
    return tmemByte(tile.source, (address & mask) | half_);
}

vec4 tmemPaletteColor(TmemTile tile, uint entry) {
    const uint value = (tmemByte(tile.source, entry) << 8) | tmemByte(tile.source, entry + 1u);
    if (tile.tlut == 0x8000u) {
        return colorFrom5551(value);
    }
    if (tile.tlut == 0xC000u) {
        return colorFromIA16(value);
    }
    return vec4(0.0, 0.0, 0.0, 1.0);
}

vec4 tmemDecode(TmemTile tile, uint x, uint y) {
    const uint fmt = tile.fmt;
    const uint siz = tile.siz;
    const bool rgba32 = fmt == 0u && siz == 3u;
    const uint mask = (rgba32 || tile.tlut != 0u) ? 2047u : 4095u;
    const uint s = rgba32 ? 2u : siz;
    const uint k = y * tile.stride + ((x << s) >> 1);
    const uint b0 = tmemTextureByte(tile, k, y, mask, 0u);
    const uint b1 = tmemTextureByte(tile, k + 1u, y, mask, 0u);
    const uint n = (x & 1u) == 0u ? (b0 >> 4) : (b0 & 15u);
    if (tile.tlut != 0u) {
        return tmemPaletteColor(tile, siz == 0u ? 2048u + (tile.palette << 7) + (n << 3) : 2048u + (b0 << 3));
    }
    const uint b2 = rgba32 ? tmemTextureByte(tile, k, y, mask, 2048u) : tmemTextureByte(tile, k + 2u, y, mask, 0u);
    const uint b3 =
        rgba32 ? tmemTextureByte(tile, k + 1u, y, mask, 2048u) : tmemTextureByte(tile, k + 3u, y, mask, 0u);
    if (siz == 3u) {
        if (fmt == 0u) {
            return vec4(b0, b1, b2, b3) / 255.0;
        }
        if (fmt >= 2u && fmt <= 4u) {
            return (x & 1u) != 0u ? vec4(b0, b1, b0, b1) / 255.0 : vec4(b2, b3, b2, b3) / 255.0;
        }
    } else if (siz == 2u) {
        if (fmt == 0u) {
            return colorFrom5551((b0 << 8) | b1);
        }
        if (fmt == 3u) {
            return vec4(b0, b0, b0, b1) / 255.0;
        }
        if (fmt == 2u || fmt == 4u) {
            return vec4(b0, b1, b0, b1) / 255.0;
        }
    } else if (siz == 1u) {
        if (fmt == 3u) {
            const float i = unorm8(widen4(b0 >> 4));
            return vec4(i, i, i, unorm8(widen4(b0 & 15u)));
        }
        if (fmt == 0u || fmt == 2u || fmt == 4u) {
            return vec4(unorm8(b0));
        }
    } else if (siz == 0u) {
        if (fmt == 0u || fmt == 4u) {
            return vec4(unorm8(widen4(n)));
        }
        if (fmt == 3u) {
            const uint m = n & 14u;
            const float i = unorm8((m << 4) | (m << 1) | (m >> 2));
            return vec4(i, i, i, (n & 1u) != 0u ? 1.0 : 0.0);
        }
        if (fmt == 2u) {
            return vec4(unorm8((tile.palette << 4) | n));
        }
    }
    return vec4(0.0, 0.0, 0.0, 1.0);
}
