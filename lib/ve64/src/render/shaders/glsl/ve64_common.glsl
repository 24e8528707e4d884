// Conventions every module shares: channel widening, rounding to even, the noise hash
// and the random stream that follows it.

// An 8-bit value v is the float v / 255; narrower channels widen to 8 bits first.
uint widen5(uint c) { return (c << 3) | (c >> 2); }
uint widen4(uint c) { return (c << 4) | c; }
float unorm8(uint v) { return float(v) / 255.0; }

// Nearest integer, halves to even; conversions to integers use it after clamping.
float rne(float x) { return roundEven(x); }
vec2 rne(vec2 x) { return roundEven(x); }
vec3 rne(vec3 x) { return roundEven(x); }

// 16 rounds of the tiny-encryption-algorithm step on (v0, v1); the result is v0.
uint noiseHash(uint v0, uint v1) {
    uint sum = 0u;
    for (int i = 0; i < 16; i++) {
        sum += 0x9E3779B9u;
        v0 += ((v1 << 4) + 0xA341316Cu) ^ (v1 + sum) ^ ((v1 >> 5) + 0xC8013EA4u);
        v1 += ((v0 << 4) + 0xAD90777Du) ^ (v0 + sum) ^ ((v0 >> 5) + 0x7E95761Eu);
    }
    return v0;
}

uint initRand(uint v0, uint v1) { return noiseHash(v0, v1); }

// One linear congruential step, and the value in [0, 1) it yields.
float nextRand(inout uint s) {
    s = 1664525u * s + 1013904223u;
    return float(s & 0xFFFFFFu) / 16777216.0;
}

// A 16-bit 5-5-5-1 colour (red in the top five bits, alpha in bit 0).
vec4 colorFrom5551(uint v) {
    return vec4(unorm8(widen5((v >> 11) & 31u)), unorm8(widen5((v >> 6) & 31u)), unorm8(widen5((v >> 1) & 31u)),
                float(v & 1u));
}

// A 16-bit intensity-alpha value: intensity in the high byte, alpha in the low one.
vec4 colorFromIA16(uint v) {
    const float i = unorm8((v >> 8) & 0xFFu);
    return vec4(i, i, i, unorm8(v & 0xFFu));
}
