// The console's framebuffer words: its 16-bit depth encoding, its byte orders and the
// colour packings of 8-, 16- and 32-bit pixels, with the dithers applied when packing.
// Needs ve64_common.glsl.

// An 18-bit depth D from a 16-bit depth word Z: exponent in bits 13-15, mantissa in
// bits 2-12, dz in bits 0-1.
uint depthFromZ(uint z) {
    const uint e = (z >> 13) & 7u;
    const uint m = (z >> 2) & 0x7FFu;
    return (m << (6u - min(6u, e))) + (0x40000u - (0x40000u >> e));
}

// The exponent is the count of leading one bits of D's 18 bits, at most 7; dz is 0.
uint zFromDepth(uint d) {
    const uint e = uint(clamp(31 - findMSB(~(d << 14)), 0, 7));
    const uint m = d >> (6u - min(6u, e));
    return (e << 13) | ((m << 2) & 0x1FFCu);
}

float depthFloatFromZ(uint z) { return float(depthFromZ(z)) / 262143.0; }

uint zFromDepthFloat(float depth) { return zFromDepth(uint(rne(clamp(depth, 0.0, 1.0) * 262143.0))); }

// Between a pixel's value and its 32-bit buffer element in the console's byte order:
// 16-bit pixels swap the bytes of the low half-word, 32-bit pixels reverse all four.
uint consoleByteOrder(uint v, uint siz) {
    if (siz == 2u) {
        return ((v & 0xFFu) << 8) | ((v >> 8) & 0xFFu);
    }
    if (siz == 3u) {
        return (v << 24) | ((v & 0xFF00u) << 8) | ((v >> 8) & 0xFF00u) | (v >> 24);
    }
    return v;
}

// The colour a framebuffer word holds, by pixel size and format.
vec4 colorFromWord(uint v, uint siz, uint fmt) {
    if (siz == 1u) {
        return vec4(unorm8(v & 0xFFu));
    }
    if (siz == 2u && fmt == 0u) {
        return colorFrom5551(v);
    }
    if (siz == 3u && fmt == 0u) {
        return vec4(unorm8(v >> 24), unorm8((v >> 16) & 0xFFu), unorm8((v >> 8) & 0xFFu), unorm8(v & 0xFFu));
    }
    return vec4(0.0);
}

uint unorm8Of(float v) { return uint(rne(clamp(v, 0.0, 1.0) * 255.0)); }

// The alpha bit of a 5-5-5-1 pixel: bit 2 of the alpha as an integer of the target's
// precision (65535 for high-precision targets, else 255).
uint alphaBitOf(float alpha, uint usesHDR) {
    const float range = usesHDR != 0u ? 65535.0 : 255.0;
    return (uint(rne(clamp(alpha * range, 0.0, range))) & 4u) != 0u ? 1u : 0u;
}

// Pattern 0 the magic square, 1 Bayer, 2 noise (seeded, by pixel index), any other none.
uint ditherValue(uint pattern, uvec2 p, uint seed, uint pixelIndex) {
    const uint magicSquare[16] = uint[16](0u, 6u, 1u, 7u, 4u, 2u, 5u, 3u, 3u, 5u, 2u, 4u, 7u, 1u, 6u, 0u);
    const uint bayer[16] = uint[16](0u, 4u, 1u, 5u, 4u, 0u, 5u, 1u, 3u, 7u, 2u, 6u, 7u, 3u, 6u, 2u);
    const uint cell = (p.y & 3u) * 4u + (p.x & 3u);
    if (pattern == 0u) {
        return magicSquare[cell];
    }
    if (pattern == 1u) {
        return bayer[cell];
    }
    if (pattern == 2u) {
        return noiseHash(seed, pixelIndex) & 7u;
    }
    return 0u;
}

uint pack5551(vec4 color, uint dither, uint usesHDR) {
    const uvec3 c = (min(uvec3(rne(clamp(color.rgb * 255.0, 0.0, 255.0))) + dither, uvec3(255u))) >> 3;
    return (c.r << 11) | (c.g << 6) | (c.b << 1) | alphaBitOf(color.a, usesHDR);
}

// The pixel value of a colour by size and format (before the console's byte order):
// 8-bit pixels take red at even x and green at odd x.
uint wordFromColor(vec4 color, uint siz, uint fmt, uint x, uint dither, uint usesHDR) {
    if (siz == 1u && (fmt == 2u || fmt == 4u)) {
        return unorm8Of((x & 1u) == 0u ? color.r : color.g);
    }
    if (siz == 2u && fmt == 0u) {
        return pack5551(color, dither, usesHDR);
    }
    if (siz == 3u && fmt == 0u) {
        return (unorm8Of(color.r) << 24) | (unorm8Of(color.g) << 16) | (unorm8Of(color.b) << 8) | unorm8Of(color.a);
    }
    return 0u;
}
