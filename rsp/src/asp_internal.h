// Private to the audio microcode: data-memory and RDRAM access, the 16-byte vector
// loads and stores of the signal processor, the fixed-point helpers and the handler
// table's declarations.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "recomp/memory.h"
#include "rsp/audio.h"

namespace rsp::audio::detail {

// ---- Data memory -------------------------------------------------------------------
// Data memory has RDRAM's layout (host-order words), so the RDRAM accessors serve it
// when handed its base and an address in the cached segment.
constexpr uint32_t dm(uint32_t a) { return a & (dmem_size - 1); }
constexpr uint32_t dm_console(uint32_t a) { return 0x80000000u | dm(a); }

inline uint8_t lb(uint32_t a) { return recomp::read_u8(dmem, dm_console(a)); }
inline void sb(uint32_t a, uint8_t v) { recomp::write_u8(dmem, dm_console(a), v); }

inline uint16_t lhu(uint32_t a) {
    if ((a & 1) == 0) {
        return recomp::read_u16(dmem, dm_console(a));
    }
    return static_cast<uint16_t>((lb(a) << 8) | lb(a + 1));
}
inline int16_t lh(uint32_t a) { return static_cast<int16_t>(lhu(a)); }
inline void sh(uint32_t a, uint16_t v) {
    if ((a & 1) == 0) {
        recomp::write_u16(dmem, dm_console(a), v);
        return;
    }
    sb(a, static_cast<uint8_t>(v >> 8));
    sb(a + 1, static_cast<uint8_t>(v));
}
inline uint32_t lw(uint32_t a) {
    if ((a & 3) == 0) {
        return recomp::read_u32(dmem, dm_console(a));
    }
    return (uint32_t{lhu(a)} << 16) | lhu(a + 2);
}
inline void sw(uint32_t a, uint32_t v) {
    if ((a & 3) == 0) {
        recomp::write_u32(dmem, dm_console(a), v);
        return;
    }
    sh(a, static_cast<uint16_t>(v >> 16));
    sh(a + 2, static_cast<uint16_t>(v));
}

// Copies n bytes inside data memory in increasing address order.
inline void dmem_copy(uint32_t to, uint32_t from, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) {
        sb(to + i, lb(from + i));
    }
}

// ---- Data-memory map ---------------------------------------------------------------
constexpr uint32_t dmem_dispatch = 0x010;
constexpr uint32_t dmem_segments = 0x320;
constexpr uint32_t dmem_in = 0x360;
constexpr uint32_t dmem_out = 0x362;
constexpr uint32_t dmem_count = 0x364;
constexpr uint32_t dmem_vol_left = 0x366;
constexpr uint32_t dmem_vol_right = 0x368;
constexpr uint32_t dmem_dry_right = 0x36A;
constexpr uint32_t dmem_wet_left = 0x36C;
constexpr uint32_t dmem_wet_right = 0x36E;
constexpr uint32_t dmem_loop = 0x370;
constexpr uint32_t dmem_target_left = 0x370;
constexpr uint32_t dmem_rate_left = 0x372;
constexpr uint32_t dmem_target_right = 0x376;
constexpr uint32_t dmem_rate_right = 0x378;
constexpr uint32_t dmem_dry_gain = 0x37C;
constexpr uint32_t dmem_wet_gain = 0x37E;
constexpr uint32_t dmem_commands = 0x380;
constexpr uint32_t dmem_codebook = 0x4C0;
constexpr uint32_t dmem_buffers = 0x5C0;
constexpr uint32_t dmem_state = 0xF90;
constexpr uint32_t dmem_task = 0xFC0;
constexpr uint32_t chunk_bytes = 320;

// ---- RDRAM transfers ---------------------------------------------------------------
// RDRAM addresses are physical and at most 24 bits: each byte's address wraps inside
// the first 16 MiB, so no command can reach past it.
constexpr uint32_t rdram_mask = 0xFFFFFF;
constexpr uint32_t rdram_console(uint32_t physical) { return 0x80000000u | (physical & rdram_mask); }

// RDRAM to data memory; the RDRAM address is rounded down to a multiple of 8.
void dma_read(uint8_t* rdram, uint32_t dmem_address, uint32_t rdram_address, int32_t length);
// Data memory to RDRAM, same rules.
void dma_write(uint8_t* rdram, uint32_t dmem_address, uint32_t rdram_address, int32_t length);

// Segmented address to physical address through the segment table.
inline uint32_t translate(uint32_t address) {
    const uint32_t slot = dm(dmem_segments + 4 * (address >> 24)) & ~3u;
    return lw(slot) + (address & 0xFFFFFF);
}

// ---- Vectors -----------------------------------------------------------------------
struct Vec {
    int16_t v[8] = {};

    uint8_t byte(int i) const {
        const auto lane = static_cast<uint16_t>(v[i >> 1]);
        return static_cast<uint8_t>((i & 1) ? lane : lane >> 8);
    }
    void set_byte(int i, uint8_t b) {
        auto lane = static_cast<uint16_t>(v[i >> 1]);
        lane = (i & 1) ? static_cast<uint16_t>((lane & 0xFF00) | b) : static_cast<uint16_t>((lane & 0x00FF) | (b << 8));
        v[i >> 1] = static_cast<int16_t>(lane);
    }
};

inline void load_line_aligned(Vec& r, uint32_t a) {
#if defined(__SSE2__)
    // A host word holds lanes 2k (high half) and 2k + 1: swap the halves of each word.
    const __m128i raw = _mm_load_si128(reinterpret_cast<const __m128i*>(dmem + dm(a)));
    const __m128i lanes = _mm_shufflehi_epi16(_mm_shufflelo_epi16(raw, 0xB1), 0xB1);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(r.v), lanes);
#else
    for (int k = 0; k < 4; ++k) {
        const uint32_t w = recomp::read_u32(dmem, dm_console(a + 4 * k));
        r.v[2 * k] = static_cast<int16_t>(w >> 16);
        r.v[2 * k + 1] = static_cast<int16_t>(w);
    }
#endif
}
inline void store_line_aligned(const Vec& r, uint32_t a) {
#if defined(__SSE2__)
    const __m128i lanes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r.v));
    const __m128i raw = _mm_shufflehi_epi16(_mm_shufflelo_epi16(lanes, 0xB1), 0xB1);
    _mm_store_si128(reinterpret_cast<__m128i*>(dmem + dm(a)), raw);
#else
    for (int k = 0; k < 4; ++k) {
        const uint32_t w = (uint32_t{static_cast<uint16_t>(r.v[2 * k])} << 16) | static_cast<uint16_t>(r.v[2 * k + 1]);
        recomp::write_u32(dmem, dm_console(a + 4 * k), w);
    }
#endif
}

// Eight lanes written one by one (no vector reload of freshly written lanes), with
// the line rule.
inline void store_line_lanes(const int16_t v[8], uint32_t a) {
    if ((a & 15) == 0) {
        const uint32_t at = dm(a);
        for (uint32_t j = 0; j < 8; ++j) {
            std::memcpy(dmem + ((at + 2 * j) ^ 2), &v[j], 2);
        }
        return;
    }
    for (uint32_t i = 0; i < 16 - (a & 15); ++i) {
        const auto lane = static_cast<uint16_t>(v[i >> 1]);
        sb(a + i, static_cast<uint8_t>((i & 1) ? lane : lane >> 8));
    }
}

// The 16-byte line rule: a load fills the lanes for the bytes from the address to the
// end of its aligned 16-byte line and leaves the rest of the vector as it was; a store
// writes only those bytes. A command's vectors start at zero, so lanes that no load
// of the command has filled read as zero.
inline void load_line(Vec& r, uint32_t a) {
    const uint32_t offset = a & 15;
    if (offset == 0) {
        load_line_aligned(r, a);
        return;
    }
    for (uint32_t i = 0; i < 16 - offset; ++i) {
        r.set_byte(static_cast<int>(i), lb(a + i));
    }
}
inline void store_line(const Vec& r, uint32_t a) {
    const uint32_t offset = a & 15;
    if (offset == 0) {
        store_line_aligned(r, a);
        return;
    }
    for (uint32_t i = 0; i < 16 - offset; ++i) {
        sb(a + i, r.byte(static_cast<int>(i)));
    }
}

// Plain 16-byte accesses at any address (each byte wraps in data memory).
inline void load_any(Vec& r, uint32_t a) {
    if ((a & 15) == 0) {
        load_line_aligned(r, a);
        return;
    }
    for (int j = 0; j < 8; ++j) {
        r.v[j] = lh(a + 2 * static_cast<uint32_t>(j));
    }
}
inline void store_any(const Vec& r, uint32_t a) {
    if ((a & 15) == 0) {
        store_line_aligned(r, a);
        return;
    }
    for (int j = 0; j < 8; ++j) {
        sh(a + 2 * static_cast<uint32_t>(j), static_cast<uint16_t>(r.v[j]));
    }
}

// ---- Fixed point -------------------------------------------------------------------
constexpr int16_t sat16(int64_t x) { return static_cast<int16_t>(std::clamp<int64_t>(x, -32768, 32767)); }
// (2ab + 0x8000) >> 16, which is (ab + 0x4000) >> 15; the one product that does not
// fit (both -32768) gives 32767.
constexpr int16_t fmul(int16_t a, int16_t b) {
    return static_cast<int16_t>(std::min<int32_t>((int32_t{a} * b + 0x4000) >> 15, 32767));
}
// The low half of an exact sum when its high half fits 16 bits, else 0xFFFF for a
// positive and 0 for a negative sum: the low half of the sum clamped to 32 bits.
constexpr uint16_t uclamp(int64_t x) { return static_cast<uint16_t>(std::clamp<int64_t>(x, INT32_MIN, INT32_MAX)); }
// sat16((2dK + 0x8000 + 2sg) >> 16), exact.
constexpr int16_t mix(int16_t d, int16_t s, int16_t k, int16_t g) {
    return sat16((2 * int64_t{d} * k + 0x8000 + 2 * int64_t{s} * g) >> 16);
}

// Eight lanes at once: out[i] = fmul(a[i], b[i]).
inline void fmul8v(const int16_t a[8], const int16_t b[8], int16_t out[8]) {
#if defined(__SSE2__)
    // (2ab + 0x8000) >> 16 is (ab + 0x4000) >> 15; the one product of 2^30 gives 32768,
    // which the saturating pack turns into 32767.
    const __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a));
    const __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b));
    const __m128i lo = _mm_mullo_epi16(va, vb);
    const __m128i hi = _mm_mulhi_epi16(va, vb);
    const __m128i round = _mm_set1_epi32(0x4000);
    const __m128i p0 = _mm_srai_epi32(_mm_add_epi32(_mm_unpacklo_epi16(lo, hi), round), 15);
    const __m128i p1 = _mm_srai_epi32(_mm_add_epi32(_mm_unpackhi_epi16(lo, hi), round), 15);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_packs_epi32(p0, p1));
#else
    for (int i = 0; i < 8; ++i) {
        out[i] = fmul(a[i], b[i]);
    }
#endif
}

// Eight lanes at once: out[i] = sat16(a[i] + b[i]).
inline void add_sat8(const int16_t a[8], const int16_t b[8], int16_t out[8]) {
#if defined(__SSE2__)
    const __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a));
    const __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_adds_epi16(va, vb));
#else
    for (int i = 0; i < 8; ++i) {
        out[i] = sat16(int32_t{a[i]} + b[i]);
    }
#endif
}

// Eight lanes at once: out[i] = fmul(a[i], b).
inline void fmul8(const int16_t a[8], int16_t b, int16_t out[8]) {
    int16_t bs[8];
    for (int16_t& v : bs) {
        v = b;
    }
    fmul8v(a, bs, out);
}

// Eight lanes at once: out[i] = mix(d[i], s[i], k, g[i]).
inline void mix8(const int16_t d[8], const int16_t s[8], int16_t k, const int16_t g[8], int16_t out[8]) {
#if defined(__SSE2__)
    // dk + sg by pairs of products: exact except that the one sum of 2^31 (all four
    // factors -32768) wraps to INT_MIN, a value no other sum reaches; it saturates.
    const __m128i vd = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d));
    const __m128i vs = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
    const __m128i vk = _mm_set1_epi16(k);
    const __m128i vg = _mm_loadu_si128(reinterpret_cast<const __m128i*>(g));
    const __m128i round = _mm_set1_epi32(0x4000);
    const __m128i wrapped = _mm_set1_epi32(INT32_MIN);
    const __m128i top = _mm_set1_epi32(32767);
    auto half = [&](__m128i ds, __m128i kg) {
        const __m128i sum = _mm_madd_epi16(ds, kg);
        const __m128i r = _mm_srai_epi32(_mm_add_epi32(sum, round), 15);
        const __m128i over = _mm_cmpeq_epi32(sum, wrapped);
        return _mm_or_si128(_mm_andnot_si128(over, r), _mm_and_si128(over, top));
    };
    const __m128i r0 = half(_mm_unpacklo_epi16(vd, vs), _mm_unpacklo_epi16(vk, vg));
    const __m128i r1 = half(_mm_unpackhi_epi16(vd, vs), _mm_unpackhi_epi16(vk, vg));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_packs_epi32(r0, r1));
#else
    for (int i = 0; i < 8; ++i) {
        out[i] = mix(d[i], s[i], k, g[i]);
    }
#endif
}

// ---- Interpreter -------------------------------------------------------------------
struct Interp {
    uint8_t* rdram = nullptr;
    uint32_t next = 0; // RDRAM address of the next unread command
    int32_t left = 0;  // list bytes not yet read
    int32_t chunk = 0; // bytes left in the current chunk
    uint32_t ptr = 0;  // data-memory address of the next command
    uint32_t w0 = 0;
    uint32_t w1 = 0;
    uint32_t resume = 0;    // entry the last chunk fetch was made for
    uint32_t last_loop = 0; // last address SetLoop translated

    uint8_t flags() const { return static_cast<uint8_t>(w0 >> 16); }
};

// What the interpreter does after a handler.
enum class Flow {
    Next,    // the next command, after the chunk test
    ReadNow, // read the command at the command pointer without the chunk test
};

// One handler per row of the command table and of the internal points. The dispatch
// names each of them, so a row without its declaration here does not compile and one
// without its definition does not link.
struct Handlers {
    static Flow NoOp(Interp&);
    static Flow Adpcm(Interp&);
    static Flow ClearBuffer(Interp&);
    static Flow EnvMixer(Interp&);
    static Flow LoadBuffer(Interp&);
    static Flow Resample(Interp&);
    static Flow SaveBuffer(Interp&);
    static Flow Segment(Interp&);
    static Flow SetBuffer(Interp&);
    static Flow SetVolume(Interp&);
    static Flow DmemMove(Interp&);
    static Flow LoadAdpcmBook(Interp&);
    static Flow Mixer(Interp&);
    static Flow Interleave(Interp&);
    static Flow PoleFilter(Interp&);
    static Flow SetLoop(Interp&);

    static Flow FetchAndRestart(Interp&);
    static Flow Restart(Interp&);
    static Flow ReadFromStart(Interp&);
    static Flow Resume(Interp&);
    static Flow ClearBufferLoop(Interp&);
    static Flow SetGains(Interp&);
    static Flow StoreLoop(Interp&);
};

} // namespace rsp::audio::detail
