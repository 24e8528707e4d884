#version 450
#extension GL_GOOGLE_include_directive : require
#extension GL_EXT_samplerless_texture_functions : require
// Decodes a copy of texture memory (4096 bytes, one per element) into RGBA texels by the
// load tile's format, size, address, stride and palette. Odd rows have the two 32-bit
// words of every 64-bit memory word swapped; RGBA32 texels keep their first two bytes in
// the low half of memory and the other two at the same offset in the high half.
#include "ve64_common.glsl"

layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;

layout(push_constant) uniform TextureDecodeCB {
    uvec2 Resolution;
    uint fmt;
    uint siz;
    uint address;
    uint stride;
    uint tlut;
    uint palette;
}
gConstants;

layout(set = 0, binding = 1) uniform utexture1D TMEM;
layout(set = 0, binding = 2, rgba32f) uniform writeonly image2D RGBA32;

uint tmemByte(uint address) { return texelFetch(TMEM, int(address & 4095u), 0).r; }

// The byte at offset k of the texture, on row y, in the half given (0 or 2048).
uint textureByte(uint k, uint y, uint mask, uint half_) {
    uint address;
    if ((y & 1u) != 0u) {
        // A stride of 0 has no row start to measure from: the offset is the column.
        const uint column = gConstants.stride != 0u ? k % gConstants.stride : k;
        const uint word = column / 4u;
        address = gConstants.address + (k - column) + (word ^ 1u) * 4u + (k & 3u);
    } else {
        address = gConstants.address + k;
    }
    return tmemByte((address & mask) | half_);
}

vec4 paletteColor(uint entry) {
    const uint value = (tmemByte(entry) << 8) | tmemByte(entry + 1u);
    if (gConstants.tlut == 0x8000u) {
        return colorFrom5551(value);
    }
    if (gConstants.tlut == 0xC000u) {
        return colorFromIA16(value);
    }
    return vec4(0.0, 0.0, 0.0, 1.0);
}

vec4 decode(uint x, uint y) {
    const uint fmt = gConstants.fmt;
    const uint siz = gConstants.siz;
    const bool rgba32 = fmt == 0u && siz == 3u;
    const uint mask = (rgba32 || gConstants.tlut != 0u) ? 2047u : 4095u;
    const uint s = rgba32 ? 2u : siz;
    const uint k = y * gConstants.stride + ((x << s) >> 1);
    const uint b0 = textureByte(k, y, mask, 0u);
    const uint b1 = textureByte(k + 1u, y, mask, 0u);
    const uint n = (x & 1u) == 0u ? (b0 >> 4) : (b0 & 15u);
    if (gConstants.tlut != 0u) {
        return paletteColor(siz == 0u ? 2048u + (gConstants.palette << 7) + (n << 3) : 2048u + (b0 << 3));
    }
    const uint b2 = rgba32 ? textureByte(k, y, mask, 2048u) : textureByte(k + 2u, y, mask, 0u);
    const uint b3 = rgba32 ? textureByte(k + 1u, y, mask, 2048u) : textureByte(k + 3u, y, mask, 0u);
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
            return vec4(unorm8((gConstants.palette << 4) | n));
        }
    }
    return vec4(0.0, 0.0, 0.0, 1.0);
}

void main() {
    const uvec2 c = gl_GlobalInvocationID.xy;
    if (any(greaterThanEqual(c, gConstants.Resolution))) {
        return;
    }
    imageStore(RGBA32, ivec2(c), decode(c.x, c.y));
}
