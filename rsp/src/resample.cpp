// Resample: four-tap interpolation of the input at a fractional step, eight output
// positions per group, with the position kept in 48-bit sums.
#include <cstring>

#include "asp_internal.h"

namespace rsp::audio::detail {

namespace {

struct Constants {
    int16_t w[8];
    int16_t u[8];
    uint16_t s[4][8];
    int16_t c0;
    int16_t c2;
    int16_t c4;
};

Constants read_constants() {
    Constants c{};
    for (uint32_t j = 0; j < 8; ++j) {
        c.w[j] = lh(0x060 + 2 * j);
        const int16_t d = lh(0x050 + 2 * j);
        c.u[j] = sat16(int64_t{sat16(int64_t{d} - c.w[j])} - c.w[j]);
        for (uint32_t k = 0; k < 4; ++k) {
            c.s[k][j] = lhu(0x080 + 16 * k + 2 * j);
        }
    }
    c.c0 = lh(0x070);
    c.c2 = lh(0x074);
    c.c4 = lh(0x078);
    return c;
}

struct Positions {
    int16_t n[8];
    uint16_t f[8];
    uint16_t a[8];
    uint16_t t[8];
};

#if defined(__SSE2__)
// Sums of 16 x 16-bit products held exactly in 32-bit lanes, as eight lanes in two
// vectors of four; a wide value is 65536 * hi + lo with lo in 0..65535.
struct Lanes32 {
    __m128i l;
    __m128i h;
};
struct Wide {
    Lanes32 hi;
    Lanes32 lo;
};

inline Lanes32 product(__m128i low, __m128i high) {
    return {_mm_unpacklo_epi16(low, high), _mm_unpackhi_epi16(low, high)};
}
// Signed a times signed b.
inline Lanes32 mul_ss(__m128i a, __m128i b) { return product(_mm_mullo_epi16(a, b), _mm_mulhi_epi16(a, b)); }
// Signed a times unsigned b: b's top bit is worth 65536 more than the signed multiply
// counts, so a is added to the high halves where it is set (the products fit 32 bits).
inline Lanes32 mul_su(__m128i a, __m128i b) {
    const __m128i high = _mm_add_epi16(_mm_mulhi_epi16(a, b), _mm_and_si128(a, _mm_srai_epi16(b, 15)));
    return product(_mm_mullo_epi16(a, b), high);
}

inline void add_wide(Wide& v, const Lanes32& x) {
    const __m128i mask = _mm_set1_epi32(0xFFFF);
    auto half = [&](__m128i& hi, __m128i& lo, __m128i add) {
        const __m128i sum = _mm_add_epi32(lo, _mm_and_si128(add, mask));
        hi = _mm_add_epi32(_mm_add_epi32(hi, _mm_srai_epi32(add, 16)), _mm_srli_epi32(sum, 16));
        lo = _mm_and_si128(sum, mask);
    };
    half(v.hi.l, v.lo.l, x.l);
    half(v.hi.h, v.lo.h, x.h);
}

// uclamp of eight wide values: the low half, or 0xFFFF / 0 past the 32-bit range.
inline __m128i uclamp8(const Wide& v) {
    auto half = [](__m128i hi, __m128i lo) {
        const __m128i over = _mm_cmpgt_epi32(hi, _mm_set1_epi32(32767));
        const __m128i under = _mm_cmplt_epi32(hi, _mm_set1_epi32(-32768));
        const __m128i r =
            _mm_or_si128(_mm_andnot_si128(_mm_or_si128(over, under), lo), _mm_and_si128(over, _mm_set1_epi32(0xFFFF)));
        return _mm_srai_epi32(_mm_slli_epi32(r, 16), 16); // so the signed pack keeps it
    };
    return _mm_packs_epi32(half(v.hi.l, v.lo.l), half(v.hi.h, v.lo.h));
}

// What the positions of every group share: the weights and the products that do not
// depend on the position.
struct Steps {
    __m128i w;
    __m128i c2;
    __m128i c4;
    __m128i w_d0;
    Lanes32 u_pitch;
    Lanes32 c0_w; // the weights count unsigned here and in base_w
    Wide base_w;
};

Steps make_steps(const Constants& c, uint16_t pitch, uint16_t input_base) {
    Steps k;
    k.w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c.w));
    const __m128i u = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c.u));
    k.c2 = _mm_set1_epi16(c.c2);
    k.c4 = _mm_set1_epi16(c.c4);
    k.w_d0 = _mm_mullo_epi16(k.w, _mm_set1_epi16(0xD0));
    k.u_pitch = mul_su(u, _mm_set1_epi16(static_cast<int16_t>(pitch)));
    k.c0_w = mul_su(_mm_set1_epi16(c.c0), k.w);
    const Lanes32 zero{_mm_setzero_si128(), _mm_setzero_si128()};
    k.base_w = Wide{zero, zero};
    add_wide(k.base_w, mul_su(_mm_set1_epi16(static_cast<int16_t>(input_base)), k.w));
    return k;
}

// The positions of one group for the position 65536 * whole + fraction (whole 0 for
// the first group, else the last lane's position of the group before).
void positions(const Steps& k, int16_t whole, uint16_t fraction, Positions& p) {
    const Lanes32 zero{_mm_setzero_si128(), _mm_setzero_si128()};
    Wide acc{mul_ss(k.w, _mm_set1_epi16(whole)), zero};
    add_wide(acc, mul_su(k.w, _mm_set1_epi16(static_cast<int16_t>(fraction))));
    add_wide(acc, k.u_pitch);
    const __m128i n = _mm_packs_epi32(acc.hi.l, acc.hi.h);
    add_wide(acc, k.c0_w);
    const __m128i f = uclamp8(acc);
    Wide address = k.base_w;
    add_wide(address, mul_su(k.c2, n));
    const __m128i a = uclamp8(address);
    const __m128i t = _mm_add_epi16(_mm_mullo_epi16(_mm_srli_epi16(f, 10), k.c4), k.w_d0);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p.n), n);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p.f), f);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p.a), a);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p.t), t);
}
#else
// The positions of one group from the sums `acc` (one per lane).
void finish_positions(const Constants& c, const int64_t acc[8], uint16_t input_base, Positions& p) {
    const auto base = static_cast<int16_t>(input_base);
    for (int j = 0; j < 8; ++j) {
        const auto w = static_cast<uint16_t>(c.w[j]);
        p.n[j] = sat16(acc[j] >> 16);
        p.f[j] = uclamp(acc[j] + int64_t{w} * c.c0);
        p.a[j] = uclamp(int64_t{w} * base + int64_t{static_cast<uint16_t>(p.n[j])} * c.c2);
        const uint32_t step = (uint32_t{p.f[j]} * 0x40) >> 16;
        // At most 63 * 32768 + 65535 * 0xD0 in size: the sum never leaves 32 bits, so
        // the clamp keeps its low half.
        p.t[j] = static_cast<uint16_t>(static_cast<int32_t>(step) * c.c4 + int32_t{w} * 0xD0);
    }
}

void first_positions(const Constants& c, uint16_t fraction, uint16_t pitch, uint16_t base, Positions& p) {
    int64_t acc[8];
    for (int j = 0; j < 8; ++j) {
        acc[j] = int64_t{c.w[j]} * fraction + int64_t{c.u[j]} * pitch;
    }
    finish_positions(c, acc, base, p);
}

void next_positions(const Constants& c, uint16_t pitch, uint16_t base, Positions& p) {
    const uint16_t f7 = p.f[7];
    const int16_t n7 = p.n[7];
    int64_t acc[8];
    for (int j = 0; j < 8; ++j) {
        acc[j] = int64_t{c.w[j]} * f7 + int64_t{c.w[j]} * n7 * 65536 + int64_t{c.u[j]} * pitch;
    }
    finish_positions(c, acc, base, p);
}

#endif

#if !defined(__SSE2__)
// Four consecutive samples at any address, into lane j of x[0..3]; the halfword at an
// even address A is host halfword A ^ 2.
void read4(uint32_t a, int16_t x[4][8], int j) {
    if ((a & 1) == 0 && a <= dmem_size - 8) {
        for (uint32_t i = 0; i < 4; ++i) {
            std::memcpy(&x[i][j], dmem + ((a + 2 * i) ^ 2), 2);
        }
        return;
    }
    for (uint32_t i = 0; i < 4; ++i) {
        x[i][j] = lh(a + 2 * i);
    }
}
#endif

#if defined(__SSE2__)
// Data memory in lane order for the command's loop: the halfword at even address A
// is at byte A of the mirror, and the first line repeats past the end so four samples
// starting anywhere read straight through the wrap. Lines the loop stores into are
// mirrored again at once, so the mirror always equals data memory.
struct alignas(16) Mirror {
    uint8_t bytes[dmem_size + 16];

    void copy_line(uint32_t at) {
        const __m128i raw = _mm_load_si128(reinterpret_cast<const __m128i*>(dmem + at));
        const __m128i lanes = _mm_shufflehi_epi16(_mm_shufflelo_epi16(raw, 0xB1), 0xB1);
        _mm_store_si128(reinterpret_cast<__m128i*>(bytes + at), lanes);
    }
    void pad() { std::memcpy(bytes + dmem_size, bytes, 16); }
    void line(uint32_t at) {
        copy_line(at);
        if (at == 0) {
            pad();
        }
    }
    // Mirrors the lines an 8-byte read at any address from `low` to `high` (data-memory
    // offsets) touches.
    void fill(uint32_t low, uint32_t high) {
        const uint32_t end = high + 8;
        for (uint32_t at = low & ~15u; at < std::min(end, dmem_size); at += 16) {
            copy_line(at);
        }
        if (end > dmem_size) {
            copy_line(0);
        }
        if ((low & ~15u) == 0 || end > dmem_size) {
            pad();
        }
    }

    // Four consecutive samples at any address, sample i in halfword i.
    __m128i row4(uint32_t a) const {
        if ((a & 1) == 0) {
            return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(bytes + dm(a)));
        }
        uint64_t r = 0;
        for (uint32_t i = 0; i < 4; ++i) {
            r |= uint64_t{lhu(a + 2 * i)} << (16 * i);
        }
        return _mm_cvtsi64_si128(static_cast<int64_t>(r));
    }
};

// Lanes j and j + 1 of r (sign-extended into 32-bit elements 0 and 2) from the four
// samples and taps of each: fmul per sample, then the saturating pairwise sums.
inline __m128i filter_pair(const Mirror& mem, const Positions& p, int j) {
    const __m128i x = _mm_unpacklo_epi64(mem.row4(p.a[j]), mem.row4(p.a[j + 1]));
    const __m128i t = _mm_unpacklo_epi64(mem.row4(p.t[j]), mem.row4(p.t[j + 1]));
    const __m128i lo = _mm_mullo_epi16(x, t);
    const __m128i hi = _mm_mulhi_epi16(x, t);
    const __m128i round = _mm_set1_epi32(0x4000);
    const __m128i p0 = _mm_srai_epi32(_mm_add_epi32(_mm_unpacklo_epi16(lo, hi), round), 15);
    const __m128i p1 = _mm_srai_epi32(_mm_add_epi32(_mm_unpackhi_epi16(lo, hi), round), 15);
    const __m128i prod = _mm_packs_epi32(p0, p1);
    // (P0 + P1, P2 + P3) saturated, then their saturated sum in samples 0 and 4.
    const __m128i pairs = _mm_adds_epi16(prod, _mm_shufflehi_epi16(_mm_shufflelo_epi16(prod, 0xB1), 0xB1));
    const __m128i sums = _mm_adds_epi16(pairs, _mm_shufflehi_epi16(_mm_shufflelo_epi16(pairs, 0x4E), 0x4E));
    const __m128i wide = _mm_srai_epi32(_mm_slli_epi32(sums, 16), 16);
    return _mm_shuffle_epi32(wide, 0x08); // elements 0 and 2 to 0 and 1
}

// The output matrix with the coefficients split into bytes, so every product and
// pair sum is exact in 32 bits: sum = L + 256 H, clamped to 32 bits, low half.
struct Matrix {
    __m128i low[2][2];  // [pair of k][lanes 0-3 / 4-7]: (s[2p][j] & 255, s[2p+1][j] & 255)
    __m128i high[2][2]; // same with the high bytes
};

Matrix split_matrix(const Constants& c) {
    Matrix m;
    for (int pair = 0; pair < 2; ++pair) {
        for (int h = 0; h < 2; ++h) {
            alignas(16) int16_t l[8];
            alignas(16) int16_t u[8];
            for (int e = 0; e < 4; ++e) {
                const int j = 4 * h + e;
                for (int q = 0; q < 2; ++q) {
                    const uint16_t s = c.s[2 * pair + q][j];
                    l[2 * e + q] = static_cast<int16_t>(s & 0xFF);
                    u[2 * e + q] = static_cast<int16_t>(s >> 8);
                }
            }
            m.low[pair][h] = _mm_load_si128(reinterpret_cast<const __m128i*>(l));
            m.high[pair][h] = _mm_load_si128(reinterpret_cast<const __m128i*>(u));
        }
    }
    return m;
}

inline __m128i apply_half(const Matrix& m, int h, __m128i r01, __m128i r23) {
    const __m128i low = _mm_add_epi32(_mm_madd_epi16(r01, m.low[0][h]), _mm_madd_epi16(r23, m.low[1][h]));
    const __m128i high = _mm_add_epi32(_mm_madd_epi16(r01, m.high[0][h]), _mm_madd_epi16(r23, m.high[1][h]));
    // |low|, |high| < 2^26: fold the low sum's upper bits into the high sum.
    const __m128i top = _mm_add_epi32(high, _mm_srai_epi32(low, 8));
    const __m128i value = _mm_or_si128(_mm_slli_epi32(top, 8), _mm_and_si128(low, _mm_set1_epi32(0xFF)));
    const __m128i over = _mm_cmpgt_epi32(top, _mm_set1_epi32(0x7FFFFF));
    const __m128i under = _mm_cmplt_epi32(top, _mm_set1_epi32(-0x800000));
    const __m128i kept = _mm_andnot_si128(_mm_or_si128(over, under), value);
    return _mm_or_si128(kept, _mm_and_si128(over, _mm_set1_epi32(0xFFFF)));
}

__m128i filter_group(const Mirror& mem, const Matrix& m, const Positions& p) {
    const __m128i r0 = _mm_unpacklo_epi64(filter_pair(mem, p, 0), filter_pair(mem, p, 2)); // r0..r3 as 32 bits
    const __m128i r1 = _mm_unpacklo_epi64(filter_pair(mem, p, 4), filter_pair(mem, p, 6)); // r4..r7
    const __m128i r = _mm_packs_epi32(r0, r1);
    const __m128i lo = apply_half(m, 0, _mm_shuffle_epi32(r, 0x00), _mm_shuffle_epi32(r, 0x55));
    const __m128i hi = apply_half(m, 1, _mm_shuffle_epi32(r, 0xAA), _mm_shuffle_epi32(r, 0xFF));
    // Values are 0..0xFFFF: sign-extend the low halves so the saturating pack keeps them.
    return _mm_packs_epi32(_mm_srai_epi32(_mm_slli_epi32(lo, 16), 16), _mm_srai_epi32(_mm_slli_epi32(hi, 16), 16));
}
#else
void filter_group(const Constants& c, const Positions& p, int16_t group[8]) {
    int16_t x[4][8];
    int16_t tap[4][8];
    for (int j = 0; j < 8; ++j) {
        read4(p.a[j], x, j);
        read4(p.t[j], tap, j);
    }
    int16_t prod[4][8];
    for (int i = 0; i < 4; ++i) {
        fmul8v(x[i], tap[i], prod[i]);
    }
    int16_t r[8];
    add_sat8(prod[0], prod[1], prod[0]);
    add_sat8(prod[2], prod[3], prod[2]);
    add_sat8(prod[0], prod[2], r);
    for (int j = 0; j < 8; ++j) {
        const int q = j < 4 ? 0 : 4;
        int64_t sum = 0;
        for (int k = 0; k < 4; ++k) {
            sum += int64_t{c.s[k][j]} * r[q + k];
        }
        group[j] = static_cast<int16_t>(uclamp(sum));
    }
}
#endif

} // namespace

Flow Handlers::Resample(Interp& ip) {
    const uint16_t in = lhu(dmem_in);
    const uint32_t out = lhu(dmem_out);
    auto count = static_cast<int32_t>(lhu(dmem_count));
    const uint32_t state = translate(ip.w1);
    sw(0xFD0, state);
    const uint8_t flags = ip.flags();
    const auto pitch = static_cast<uint16_t>(ip.w0);

    uint16_t fraction;
    if (flags & flag_init) {
        sw(dmem_state, 0);
        sw(dmem_state + 4, 0);
        sh(dmem_state + 8, 0);
        fraction = 0;
    } else {
        dma_read(ip.rdram, dmem_state, state, 32);
        fraction = lhu(dmem_state + 8);
    }

    auto start = in;
    if (flags & flag_realign) {
        dmem_copy(static_cast<uint16_t>(in - 16), dmem_state + 0x10, 16);
        start = static_cast<uint16_t>(in - lhu(dmem_state + 0x0A));
    }
    dmem_copy(static_cast<uint16_t>(start - 8), dmem_state, 8);

    const Constants c = read_constants();
    const auto base = static_cast<uint16_t>(start - 8);
#if defined(__SSE2__)
    const Matrix m = split_matrix(c);
    static Mirror mirror; // one task at a time, like data memory itself
#endif
    Positions p;
    Positions last; // of the last group written
#if defined(__SSE2__)
    const Steps steps = make_steps(c, pitch, base);
    positions(steps, 0, fraction, p);
#else
    first_positions(c, fraction, pitch, base, p);
#endif
    uint32_t to = out;
#if defined(__SSE2__)
    // Positions never depend on data memory, so a run of groups has them worked out
    // first; then only the lines their samples and taps lie in are mirrored.
    uint32_t groups = count <= 16 ? 1u : static_cast<uint32_t>(count + 15) / 16;
    constexpr uint32_t run_groups = 32;
    Positions run[run_groups];
    while (groups > 0) {
        const uint32_t n = std::min(groups, run_groups);
        run[0] = p;
        for (uint32_t i = 1; i < n; ++i) {
            positions(steps, run[i - 1].n[7], run[i - 1].f[7], run[i]);
        }
        positions(steps, run[n - 1].n[7], run[n - 1].f[7], p);
        const __m128i offset = _mm_set1_epi16(static_cast<int16_t>(dmem_size - 1));
        __m128i a_low = offset;
        __m128i a_high = _mm_setzero_si128();
        __m128i t_low = offset;
        __m128i t_high = _mm_setzero_si128();
        for (uint32_t i = 0; i < n; ++i) {
            const __m128i a = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(run[i].a)), offset);
            const __m128i t = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(run[i].t)), offset);
            a_low = _mm_min_epi16(a_low, a);
            a_high = _mm_max_epi16(a_high, a);
            t_low = _mm_min_epi16(t_low, t);
            t_high = _mm_max_epi16(t_high, t);
        }
        alignas(16) int16_t bounds[4][8];
        _mm_store_si128(reinterpret_cast<__m128i*>(bounds[0]), a_low);
        _mm_store_si128(reinterpret_cast<__m128i*>(bounds[1]), a_high);
        _mm_store_si128(reinterpret_cast<__m128i*>(bounds[2]), t_low);
        _mm_store_si128(reinterpret_cast<__m128i*>(bounds[3]), t_high);
        const auto least = [](const int16_t v[8]) { return static_cast<uint32_t>(*std::min_element(v, v + 8)); };
        const auto most = [](const int16_t v[8]) { return static_cast<uint32_t>(*std::max_element(v, v + 8)); };
        mirror.fill(least(bounds[0]), most(bounds[1]));
        mirror.fill(least(bounds[2]), most(bounds[3]));
        for (uint32_t i = 0; i < n; ++i) {
            const __m128i group = filter_group(mirror, m, run[i]);
            const uint32_t line = dm(to) & ~15u;
            if ((to & 15) == 0) {
                // A whole line: data memory in word order, the mirror in lane order.
                _mm_store_si128(reinterpret_cast<__m128i*>(dmem + line),
                                _mm_shufflehi_epi16(_mm_shufflelo_epi16(group, 0xB1), 0xB1));
                _mm_store_si128(reinterpret_cast<__m128i*>(mirror.bytes + line), group);
                if (line == 0) {
                    mirror.pad();
                }
            } else {
                int16_t lanes[8];
                _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes), group);
                store_line_lanes(lanes, to);
                mirror.line(line);
            }
            to += 16;
        }
        last = run[n - 1];
        groups -= n;
    }
#else
    for (;;) {
        int16_t group[8];
        filter_group(c, p, group);
        store_line_lanes(group, to);
        to += 16;
        last = p;
        next_positions(c, pitch, base, p);
        count -= 16;
        if (count <= 0) {
            break;
        }
    }
#endif

    // The state is the position of the last output written: the next command's first
    // output lies one step on from it, as every later group follows its group before.
    // (The position of the group that would come next is one step further and would
    // skip an input sample at every join, then read one past the input.)
    sh(dmem_state + 8, last.f[7]);
    dmem_copy(dmem_state, last.a[7], 8);
    const auto end = static_cast<uint16_t>(last.a[7] + 8);
    const uint32_t k = static_cast<uint16_t>(end - in) & 15u;
    sh(dmem_state + 0x0A, static_cast<uint16_t>(k != 0 ? 16 - k : 0));
    dmem_copy(dmem_state + 0x10, end - k, 16);
    dma_write(ip.rdram, dmem_state, state, 32);
    return Flow::Next;
}

} // namespace rsp::audio::detail
