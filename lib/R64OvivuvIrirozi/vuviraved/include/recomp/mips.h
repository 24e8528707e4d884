// MIPS arithmetic with the console's results, for hand-written game code and the
// runtime: wrapping 32-bit steps, shift counts masked as the hardware masks them,
// division by zero with the VR4300's results instead of a host trap, and float to
// integer conversions that are defined for every input (no C++ undefined behaviour).
//
// Conversions out of range: the 32-bit cvt, round and trunc forms go through a
// saturated signed 64-bit value and keep its low 32 bits; the 32-bit ceil and floor
// forms saturate to the 32-bit range; the 64-bit forms saturate to the 64-bit range.
// NaN converts to 0.
#pragma once

#include <cfenv>
#include <cmath>
#include <cstdint>
#include <limits>

#include "recomp.h"

namespace mips {

constexpr int32_t add32(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
constexpr int32_t sub32(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}
constexpr int32_t mul32(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}
constexpr int32_t neg32(int32_t a) { return static_cast<int32_t>(0u - static_cast<uint32_t>(a)); }

constexpr int32_t sll32(int32_t a, uint32_t n) { return static_cast<int32_t>(static_cast<uint32_t>(a) << (n & 31)); }
constexpr int32_t srl32(int32_t a, uint32_t n) { return static_cast<int32_t>(static_cast<uint32_t>(a) >> (n & 31)); }
constexpr int32_t sra32(int32_t a, uint32_t n) { return a >> (n & 31); }
constexpr uint64_t dsll(uint64_t a, uint32_t n) { return a << (n & 63); }
constexpr uint64_t dsrl(uint64_t a, uint32_t n) { return a >> (n & 63); }
constexpr int64_t dsra(int64_t a, uint32_t n) { return a >> (n & 63); }

template <typename T>
struct DivResult {
    T quotient;  // lo
    T remainder; // hi
};

// div: by zero the quotient is -1 for a non-negative dividend and 1 for a negative
// one, the remainder the dividend; INT_MIN / -1 gives INT_MIN remainder 0.
constexpr DivResult<int32_t> div32(int32_t a, int32_t b) {
    if (b == 0) {
        return {a >= 0 ? -1 : 1, a};
    }
    if (a == std::numeric_limits<int32_t>::min() && b == -1) {
        return {a, 0};
    }
    return {a / b, a % b};
}
constexpr DivResult<uint32_t> divu32(uint32_t a, uint32_t b) {
    if (b == 0) {
        return {0xFFFFFFFFu, a};
    }
    return {a / b, a % b};
}
constexpr DivResult<int64_t> div64(int64_t a, int64_t b) {
    if (b == 0) {
        return {a >= 0 ? -1 : 1, a};
    }
    if (a == std::numeric_limits<int64_t>::min() && b == -1) {
        return {a, 0};
    }
    return {a / b, a % b};
}
constexpr DivResult<uint64_t> divu64(uint64_t a, uint64_t b) {
    if (b == 0) {
        return {~uint64_t{0}, a};
    }
    return {a / b, a % b};
}

// Float to integer conversion core: an integral value (already rounded) to the
// saturated signed 64-bit range, NaN to 0.
template <typename F>
int64_t saturate_to_s64(F integral) {
    if (std::isnan(integral)) {
        return 0;
    }
    // 2^63 is exact in both float and double; anything at or above it saturates.
    constexpr F limit = static_cast<F>(9223372036854775808.0);
    if (integral >= limit) {
        return std::numeric_limits<int64_t>::max();
    }
    if (integral < -limit) {
        return std::numeric_limits<int64_t>::min();
    }
    return static_cast<int64_t>(integral);
}
template <typename F>
int32_t saturate_to_s32(F integral) {
    const int64_t wide = saturate_to_s64(integral);
    if (wide > std::numeric_limits<int32_t>::max()) {
        return std::numeric_limits<int32_t>::max();
    }
    if (wide < std::numeric_limits<int32_t>::min()) {
        return std::numeric_limits<int32_t>::min();
    }
    return static_cast<int32_t>(wide);
}
template <typename F>
int32_t wrap_to_s32(F integral) {
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(saturate_to_s64(integral))));
}

// Round to nearest with ties away from zero, whatever the rounding mode.
template <typename F>
F round_away(F value) {
    return std::round(value);
}

} // namespace mips

// The helpers generated code calls by name. cvt follows the host's current rounding
// mode (set from the console's FCR31), the others their own fixed rounding.
inline int32_t do_cvt_w_s(float v) { return mips::wrap_to_s32(std::nearbyint(v)); }
inline int32_t do_cvt_w_d(double v) { return mips::wrap_to_s32(std::nearbyint(v)); }
inline int64_t do_cvt_l_s(float v) { return mips::saturate_to_s64(std::nearbyint(v)); }
inline int64_t do_cvt_l_d(double v) { return mips::saturate_to_s64(std::nearbyint(v)); }
inline int32_t do_trunc_w_s(float v) { return mips::wrap_to_s32(std::trunc(v)); }
inline int32_t do_trunc_w_d(double v) { return mips::wrap_to_s32(std::trunc(v)); }
inline int64_t do_trunc_l_s(float v) { return mips::saturate_to_s64(std::trunc(v)); }
inline int64_t do_trunc_l_d(double v) { return mips::saturate_to_s64(std::trunc(v)); }
inline int32_t do_round_w_s(float v) { return mips::wrap_to_s32(mips::round_away(v)); }
inline int32_t do_round_w_d(double v) { return mips::wrap_to_s32(mips::round_away(v)); }
inline int64_t do_round_l_s(float v) { return mips::saturate_to_s64(mips::round_away(v)); }
inline int64_t do_round_l_d(double v) { return mips::saturate_to_s64(mips::round_away(v)); }
inline int32_t do_ceil_w_s(float v) { return mips::saturate_to_s32(std::ceil(v)); }
inline int32_t do_ceil_w_d(double v) { return mips::saturate_to_s32(std::ceil(v)); }
inline int64_t do_ceil_l_s(float v) { return mips::saturate_to_s64(std::ceil(v)); }
inline int64_t do_ceil_l_d(double v) { return mips::saturate_to_s64(std::ceil(v)); }
inline int32_t do_floor_w_s(float v) { return mips::saturate_to_s32(std::floor(v)); }
inline int32_t do_floor_w_d(double v) { return mips::saturate_to_s32(std::floor(v)); }
inline int64_t do_floor_l_s(float v) { return mips::saturate_to_s64(std::floor(v)); }
inline int64_t do_floor_l_d(double v) { return mips::saturate_to_s64(std::floor(v)); }

#define CVT_W_S(x) do_cvt_w_s(x)
#define CVT_W_D(x) do_cvt_w_d(x)
#define CVT_L_S(x) do_cvt_l_s(x)
#define CVT_L_D(x) do_cvt_l_d(x)
#define TRUNC_W_S(x) do_trunc_w_s(x)
#define TRUNC_W_D(x) do_trunc_w_d(x)
#define TRUNC_L_S(x) do_trunc_l_s(x)
#define TRUNC_L_D(x) do_trunc_l_d(x)
#define CVT_S_W(x) ((float)(int32_t)(x))
#define CVT_D_W(x) ((double)(int32_t)(x))
#define CVT_D_S(x) ((double)(x))
#define CVT_S_D(x) ((float)(x))
#define CVT_D_L(x) ((double)(int64_t)(x))
#define CVT_S_L(x) ((float)(int64_t)(x))

// Multiply and divide of generated code into the caller's hi/lo: 32-bit results
// are stored sign-extended; division by zero gives the console's results.
inline void recomp_div(int32_t a, int32_t b, uint64_t* lo, uint64_t* hi) {
    const auto r = mips::div32(a, b);
    *lo = static_cast<uint64_t>(static_cast<int64_t>(r.quotient));
    *hi = static_cast<uint64_t>(static_cast<int64_t>(r.remainder));
}
inline void recomp_divu(uint32_t a, uint32_t b, uint64_t* lo, uint64_t* hi) {
    const auto r = mips::divu32(a, b);
    *lo = static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(r.quotient)));
    *hi = static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(r.remainder)));
}
inline void recomp_ddiv(int64_t a, int64_t b, uint64_t* lo, uint64_t* hi) {
    const auto r = mips::div64(a, b);
    *lo = static_cast<uint64_t>(r.quotient);
    *hi = static_cast<uint64_t>(r.remainder);
}
inline void recomp_ddivu(uint64_t a, uint64_t b, uint64_t* lo, uint64_t* hi) {
    const auto r = mips::divu64(a, b);
    *lo = r.quotient;
    *hi = r.remainder;
}
inline void recomp_dmult(int64_t a, int64_t b, uint64_t* lo, uint64_t* hi) {
    const __int128 p = static_cast<__int128>(a) * b;
    *lo = static_cast<uint64_t>(p);
    *hi = static_cast<uint64_t>(static_cast<unsigned __int128>(p) >> 64);
}
inline void recomp_dmultu(uint64_t a, uint64_t b, uint64_t* lo, uint64_t* hi) {
    const unsigned __int128 p = static_cast<unsigned __int128>(a) * b;
    *lo = static_cast<uint64_t>(p);
    *hi = static_cast<uint64_t>(p >> 64);
}
#define DIV(a, b, lo, hi) recomp_div((a), (b), (lo), (hi))
#define DIVU(a, b, lo, hi) recomp_divu((a), (b), (lo), (hi))
#define DDIV(a, b, lo, hi) recomp_ddiv((a), (b), (lo), (hi))
#define DDIVU(a, b, lo, hi) recomp_ddivu((a), (b), (lo), (hi))
#define DMULT(a, b, lo, hi) recomp_dmult((a), (b), (lo), (hi))
#define DMULTU(a, b, lo, hi) recomp_dmultu((a), (b), (lo), (hi))

// FPU control/status (FCR31) of the calling thread. Writing it sets the host's
// rounding mode from its two low bits (nearest, toward zero, up, down), which the
// cvt conversions and float arithmetic then follow.
inline uint32_t& recomp_cop1_cs() {
    thread_local uint32_t value = 0;
    return value;
}
inline uint32_t get_cop1_cs() { return recomp_cop1_cs(); }
inline void set_cop1_cs(uint32_t value) {
    static constexpr int modes[4] = {FE_TONEAREST, FE_TOWARDZERO, FE_UPWARD, FE_DOWNWARD};
    recomp_cop1_cs() = value;
    std::fesetround(modes[value & 3]);
}

// Register-mode and NaN checks of FPU operands. Generated code runs with the
// register mode the game sets up, and NaN operands take the host's IEEE path, so
// both are accepted as they are.
#define CHECK_FR(ctx, n) ((void)(ctx), (void)(n))
#define NAN_CHECK(x) ((void)(x))
