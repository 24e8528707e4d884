// The integer vector arithmetic of the fixed-point matrix and reflection routines, on
// values already read from console memory, so that loops over many vertices can run
// it without a call per vertex. Products and sums wrap at 32 bits as on the console.
#pragma once

#include <cstdint>

#include "recomp/memory.h"
#include "recomp/mips.h"

namespace game::fixed {

// The upper 3 x 3 of a FixedMtx (one s32 per element, rows of 16 bytes).
struct Rotation {
    int32_t e[3][3];
};

inline Rotation read_rotation(const uint8_t* rdram, uint32_t m) {
    Rotation r;
    for (uint32_t row = 0; row < 3; ++row) {
        for (uint32_t col = 0; col < 3; ++col) {
            r.e[row][col] = recomp::read_s32(rdram, m + 16 * row + 4 * col);
        }
    }
    return r;
}

// The sums of the rotation times an s16 vector, before the shift to bits 16-31.
inline void rotation_sums(const Rotation& m, const int32_t in[3], int32_t sum[3]) {
    for (uint32_t c = 0; c < 3; ++c) {
        int32_t s = 0;
        for (uint32_t r = 0; r < 3; ++r) {
            s = mips::add32(s, mips::mul32(m.e[r][c], in[r]));
        }
        sum[c] = s;
    }
}

// The low halfword of x as a signed value, worked out in 32 bits so that loops over
// many vectors keep every step in 32-bit lanes.
constexpr int32_t low_s16(int32_t x) { return static_cast<int32_t>(static_cast<uint32_t>(x) << 16) >> 16; }

// v reflected about the 4.12 normal n.
inline void reflect(const int32_t v[3], const int32_t n[3], int32_t out[3]) {
    using mips::add32, mips::sub32, mips::mul32, mips::sra32;
    const int32_t d = sra32(add32(add32(mul32(n[0], v[0]), mul32(n[1], v[1])), mul32(n[2], v[2])), 12);
    for (uint32_t c = 0; c < 3; ++c) {
        out[c] = low_s16(sub32(sra32(mul32(n[c], d), 13), v[c]));
    }
}

inline void read_vec3s(const uint8_t* rdram, uint32_t v, int32_t out[3]) {
    for (uint32_t c = 0; c < 3; ++c) {
        out[c] = recomp::read_s16(rdram, v + 2 * c);
    }
}

inline void write_vec3s(uint8_t* rdram, uint32_t v, const int32_t in[3]) {
    for (uint32_t c = 0; c < 3; ++c) {
        recomp::write_s16(rdram, v + 2 * c, static_cast<int16_t>(in[c]));
    }
}

} // namespace game::fixed
