// Adpcm: 9-byte frames of sixteen 4-bit codes into 16-bit samples, predicted from
// the codebook at 0x4C0 and the last two samples of the history.
#include <cstring>

#include "asp_internal.h"

namespace rsp::audio::detail {

namespace {

struct Predictor {
    int16_t a[8];
    int16_t b[8];
};

#if defined(__SSE2__)
// Exact 32-bit products of eight 16-bit lanes, as two vectors of four.
inline void accumulate(__m128i a, __m128i b, __m128i& lo, __m128i& hi) {
    const __m128i l = _mm_mullo_epi16(a, b);
    const __m128i h = _mm_mulhi_epi16(a, b);
    lo = _mm_add_epi32(lo, _mm_unpacklo_epi16(l, h));
    hi = _mm_add_epi32(hi, _mm_unpackhi_epi16(l, h));
}
#endif

// Eight samples from eight residuals and the two samples before them. The sums are
// kept to 32 bits, so they are formed modulo 2^32.
void predict(const Predictor& p, const int16_t r[8], int16_t h2, int16_t h1, int16_t k5, int16_t k4, int16_t out[8]) {
#if defined(__SSE2__)
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p.a));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p.b));
    __m128i lo = _mm_setzero_si128();
    __m128i hi = _mm_setzero_si128();
    accumulate(a, _mm_set1_epi16(h2), lo, hi);
    accumulate(b, _mm_set1_epi16(h1), lo, hi);
    accumulate(_mm_loadu_si128(reinterpret_cast<const __m128i*>(r)), _mm_set1_epi16(k5), lo, hi);
    // Lane i takes B[i - 1 - j] * r[j]: B moved up by j + 1 lanes.
    accumulate(_mm_slli_si128(b, 2), _mm_set1_epi16(r[0]), lo, hi);
    accumulate(_mm_slli_si128(b, 4), _mm_set1_epi16(r[1]), lo, hi);
    accumulate(_mm_slli_si128(b, 6), _mm_set1_epi16(r[2]), lo, hi);
    accumulate(_mm_slli_si128(b, 8), _mm_set1_epi16(r[3]), lo, hi);
    accumulate(_mm_slli_si128(b, 10), _mm_set1_epi16(r[4]), lo, hi);
    accumulate(_mm_slli_si128(b, 12), _mm_set1_epi16(r[5]), lo, hi);
    accumulate(_mm_slli_si128(b, 14), _mm_set1_epi16(r[6]), lo, hi);
    // (sum * k4) >> 16 with sum = 65536 * high + low (low unsigned): high * k4 plus the
    // high half of low * k4, exact in 32 bits; the signed pack is the clamp.
    auto scale = [k4](__m128i sum) {
        const __m128i k = _mm_set1_epi32(static_cast<uint16_t>(k4));
        const __m128i high = _mm_srai_epi32(sum, 16);
        const __m128i low = _mm_and_si128(sum, _mm_set1_epi32(0xFFFF));
        // Lanes of 16 bits: high halves times k4 (low 16 of each product) and low halves.
        const __m128i hk_lo = _mm_mullo_epi16(high, k);
        const __m128i hk_hi = _mm_mulhi_epi16(high, k);
        const __m128i hk = _mm_or_si128(_mm_and_si128(hk_lo, _mm_set1_epi32(0xFFFF)), _mm_slli_epi32(hk_hi, 16));
        // low * k4 >> 16 for unsigned low and signed k4: the signed high half, plus k4
        // where low's top bit is set.
        const __m128i lk = _mm_add_epi16(_mm_mulhi_epi16(low, k), _mm_and_si128(k, _mm_srai_epi16(low, 15)));
        const __m128i lk32 = _mm_srai_epi32(_mm_slli_epi32(lk, 16), 16);
        return _mm_add_epi32(hk, lk32);
    };
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_packs_epi32(scale(lo), scale(hi)));
#else
    int32_t sums[8];
    for (int i = 0; i < 8; ++i) {
        uint32_t sum = static_cast<uint32_t>(int32_t{p.a[i]} * h2) + static_cast<uint32_t>(int32_t{p.b[i]} * h1) +
                       static_cast<uint32_t>(int32_t{k5} * r[i]);
        for (int j = 0; j < i; ++j) {
            sum += static_cast<uint32_t>(int32_t{p.b[i - 1 - j]} * r[j]);
        }
        sums[i] = static_cast<int32_t>(sum);
    }
    for (int i = 0; i < 8; ++i) {
        out[i] = sat16((int64_t{sums[i]} * k4) >> 16);
    }
#endif
}

} // namespace

Flow Handlers::Adpcm(Interp& ip) {
    const uint32_t in = lhu(dmem_in);
    const uint32_t out = lhu(dmem_out);
    auto n = static_cast<int32_t>(lhu(dmem_count));
    const uint32_t state = translate(ip.w1);
    const uint8_t flags = ip.flags();

    store_any(Vec{}, out);
    store_any(Vec{}, out + 16);
    if (!(flags & flag_init)) {
        const uint32_t from = (flags & flag_loop) ? lw(dmem_loop) : state;
        dma_read(ip.rdram, out, from, 32);
    }

    uint16_t mask[4];
    int16_t factor[4];
    for (uint32_t j = 0; j < 4; ++j) {
        mask[j] = lhu(0x030 + 2 * j);
        factor[j] = lh(0x038 + 2 * j);
    }
#if defined(__SSE2__)
    const __m128i masks =
        _mm_set_epi16(static_cast<int16_t>(mask[3]), static_cast<int16_t>(mask[2]), static_cast<int16_t>(mask[1]),
                      static_cast<int16_t>(mask[0]), static_cast<int16_t>(mask[3]), static_cast<int16_t>(mask[2]),
                      static_cast<int16_t>(mask[1]), static_cast<int16_t>(mask[0]));
    const __m128i factors =
        _mm_set_epi16(factor[3], factor[2], factor[1], factor[0], factor[3], factor[2], factor[1], factor[0]);
#endif
    const int16_t k4 = lh(0x008);
    const int16_t k5 = lh(0x00A);

    int16_t h14 = lh(out + 28);
    int16_t h15 = lh(out + 30);
    uint32_t last = out;
    if (n != 0) {
        uint32_t frame_in = in;
        uint32_t frame_out = out + 32;
        do {
            const uint8_t header = lb(frame_in);
            uint16_t words[4];
            for (uint32_t w = 0; w < 4; ++w) {
                words[w] = static_cast<uint16_t>((lb(frame_in + 1 + 2 * w) << 8) | lb(frame_in + 2 + 2 * w));
            }
            const int scale = header >> 4;
            const uint32_t book = dmem_codebook + 32 * (header & 15u);
            Predictor p;
            Vec va;
            Vec vb;
            load_any(va, book);
            load_any(vb, book + 16);
            std::memcpy(p.a, va.v, sizeof p.a);
            std::memcpy(p.b, vb.v, sizeof p.b);
            int16_t samples[16];
            for (int half = 0; half < 2; ++half) {
                int16_t r[8];
#if defined(__SSE2__)
                {
                    // The masked code times its factor always fits 32 bits, so its low
                    // half is the plain 16-bit product.
                    const auto lo = static_cast<int16_t>(words[2 * half]);
                    const auto hi = static_cast<int16_t>(words[2 * half + 1]);
                    const __m128i w = _mm_set_epi16(hi, hi, hi, hi, lo, lo, lo, lo);
                    __m128i x = _mm_mullo_epi16(_mm_and_si128(w, masks), factors);
                    if (scale <= 11) {
                        x = _mm_sra_epi16(x, _mm_cvtsi32_si128(12 - scale));
                    }
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(r), x);
                }
#else
                for (int j = 0; j < 8; ++j) {
                    const uint16_t w = words[2 * half + (j >> 2)];
                    const int64_t a = int64_t{static_cast<uint16_t>(w & mask[j & 3])} * factor[j & 3];
                    const auto x = static_cast<int16_t>(uclamp(a));
                    r[j] = scale <= 11 ? static_cast<int16_t>(x >> (12 - scale)) : x;
                }
#endif
                if (half == 0) {
                    predict(p, r, h14, h15, k5, k4, samples);
                } else {
                    predict(p, r, samples[6], samples[7], k5, k4, samples + 8);
                }
            }
            Vec first;
            Vec second;
            std::memcpy(first.v, samples, sizeof first.v);
            std::memcpy(second.v, samples + 8, sizeof second.v);
            store_any(first, frame_out);
            store_any(second, frame_out + 16);
            h14 = samples[14];
            h15 = samples[15];
            last = frame_out;
            frame_in += 9;
            frame_out += 32;
            n -= 32;
        } while (n > 0);
    }
    dma_write(ip.rdram, last, state, 32);
    return Flow::Next;
}

} // namespace rsp::audio::detail
