// EnvMixer: per-lane volume ramps for the two sides, mixed into the dry and wet buses
// eight samples at a time.
#include "asp_internal.h"

namespace rsp::audio::detail {

namespace {

struct Side {
    int16_t level[8]; // integer halves: the volume applied
    uint16_t fraction[8];
    int16_t target;
    int16_t rate_high;
    uint16_t rate_low;
};

void build_ramp(Side& side, int16_t volume, const uint16_t t[8], const int16_t w[8]) {
    for (int i = 0; i < 8; ++i) {
        const int64_t a = ((int64_t{t[i]} * side.rate_low) >> 16) + int64_t{t[i]} * side.rate_high;
        const int64_t acc = a + int64_t{w[i]} * volume * 65536;
        side.level[i] = sat16(acc >> 16);
        side.fraction[i] = uclamp(acc);
    }
}

void step_ramp(Side& side) {
#if defined(__SSE2__)
    const __m128i fraction = _mm_loadu_si128(reinterpret_cast<const __m128i*>(side.fraction));
    const __m128i level = _mm_loadu_si128(reinterpret_cast<const __m128i*>(side.level));
    const __m128i sum = _mm_add_epi16(fraction, _mm_set1_epi16(static_cast<int16_t>(side.rate_low)));
    // Carry where the sum, compared unsigned, fell below the fraction: all ones then.
    const __m128i bias = _mm_set1_epi16(static_cast<int16_t>(0x8000));
    const __m128i carry = _mm_cmplt_epi16(_mm_xor_si128(sum, bias), _mm_xor_si128(fraction, bias));
    // level + high + carry in 32 bits, then the saturating pack.
    const __m128i high = _mm_set1_epi32(side.rate_high);
    auto widen_lo = [](__m128i x) { return _mm_srai_epi32(_mm_unpacklo_epi16(x, x), 16); };
    auto widen_hi = [](__m128i x) { return _mm_srai_epi32(_mm_unpackhi_epi16(x, x), 16); };
    const __m128i lo = _mm_sub_epi32(_mm_add_epi32(widen_lo(level), high), widen_lo(carry));
    const __m128i hi = _mm_sub_epi32(_mm_add_epi32(widen_hi(level), high), widen_hi(carry));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(side.fraction), sum);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(side.level), _mm_packs_epi32(lo, hi));
#else
    for (int i = 0; i < 8; ++i) {
        const int32_t sum = int32_t{side.fraction[i]} + side.rate_low;
        side.fraction[i] = static_cast<uint16_t>(sum);
        const int32_t level = int32_t{side.level[i]} + side.rate_high + (sum >> 16);
        side.level[i] = static_cast<int16_t>(level < -32768 ? -32768 : (level > 32767 ? 32767 : level));
    }
#endif
}

// A rising ramp stops at the target from below (unsigned compare), any other from
// above (signed compare).
void clamp_ramp(Side& side) {
#if defined(__SSE2__)
    const __m128i level = _mm_loadu_si128(reinterpret_cast<const __m128i*>(side.level));
    const __m128i target = _mm_set1_epi16(side.target);
    __m128i result;
    if (side.rate_high > 0) {
        const __m128i bias = _mm_set1_epi16(static_cast<int16_t>(0x8000));
        result = _mm_xor_si128(_mm_min_epi16(_mm_xor_si128(level, bias), _mm_xor_si128(target, bias)), bias);
    } else {
        result = _mm_max_epi16(level, target);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(side.level), result);
#else
    if (side.rate_high > 0) {
        const auto target = static_cast<uint16_t>(side.target);
        for (int i = 0; i < 8; ++i) {
            const auto level = static_cast<uint16_t>(side.level[i]);
            side.level[i] = static_cast<int16_t>(level < target ? level : target);
        }
    } else {
        for (int i = 0; i < 8; ++i) {
            side.level[i] = side.level[i] > side.target ? side.level[i] : side.target;
        }
    }
#endif
}

void read_side(Side& side, uint32_t state, uint32_t params) {
    for (uint32_t i = 0; i < 8; ++i) {
        side.level[i] = lh(state + 2 * i);
        side.fraction[i] = lhu(state + 0x10 + 2 * i);
    }
    side.target = lh(params);
    side.rate_high = lh(params + 2);
    side.rate_low = lhu(params + 4);
}

void write_side(const Side& side, uint32_t state, uint32_t params) {
    for (uint32_t i = 0; i < 8; ++i) {
        sh(state + 2 * i, static_cast<uint16_t>(side.level[i]));
        sh(state + 0x10 + 2 * i, side.fraction[i]);
    }
    sh(params, static_cast<uint16_t>(side.target));
    sh(params + 2, static_cast<uint16_t>(side.rate_high));
    sh(params + 4, side.rate_low);
}

constexpr uint32_t dummy_bus = 0xFE0;

} // namespace

Flow Handlers::EnvMixer(Interp& ip) {
    const uint8_t flags = ip.flags();
    const bool init = (flags & flag_init) != 0;
    const bool aux = (flags & flag_aux) != 0;
    uint32_t in = lhu(dmem_in);
    uint32_t dry_left = lhu(dmem_out);
    uint32_t dry_right = lhu(dmem_dry_right);
    uint32_t wet_left = aux ? lhu(dmem_wet_left) : dummy_bus;
    uint32_t wet_right = aux ? lhu(dmem_wet_right) : dummy_bus;
    const uint32_t wet_step = aux ? 16 : 0;
    auto count = static_cast<int32_t>(lhu(dmem_count));
    const uint32_t state = translate(ip.w1);
    const int16_t k = lh(0x00C);

    constexpr uint32_t staged_params = dmem_state + 0x40;
    Side left{};
    Side right{};
    int16_t dry_gain;
    int16_t wet_gain;
    if (init) {
        const uint32_t params = dmem_target_left;
        left.target = lh(params);
        left.rate_high = lh(params + 2);
        left.rate_low = lhu(params + 4);
        right.target = lh(params + 6);
        right.rate_high = lh(params + 8);
        right.rate_low = lhu(params + 10);
        dry_gain = lh(params + 12);
        wet_gain = lh(params + 14);
        uint16_t t[8];
        int16_t w[8];
        for (uint32_t i = 0; i < 8; ++i) {
            t[i] = lhu(0x0C0 + 2 * i);
            w[i] = lh(0x060 + 2 * i);
        }
        build_ramp(left, lh(dmem_vol_left), t, w);
        build_ramp(right, lh(dmem_vol_right), t, w);
    } else {
        dma_read(ip.rdram, dmem_state, state, 80);
        read_side(left, dmem_state, staged_params);
        read_side(right, dmem_state + 0x20, staged_params + 6);
        dry_gain = lh(staged_params + 12);
        wet_gain = lh(staged_params + 14);
    }

    Vec vin;
    Vec vdl;
    Vec vdr;
    Vec vwl;
    Vec vwr;
    auto mix_group = [&] {
        clamp_ramp(left);
        clamp_ramp(right);
        load_line(vin, in);
        load_line(vdl, dry_left);
        load_line(vwl, wet_left);
        load_line(vdr, dry_right);
        load_line(vwr, wet_right);
        int16_t gl_dry[8];
        int16_t gl_wet[8];
        int16_t gr_dry[8];
        int16_t gr_wet[8];
        fmul8(left.level, dry_gain, gl_dry);
        fmul8(left.level, wet_gain, gl_wet);
        fmul8(right.level, dry_gain, gr_dry);
        fmul8(right.level, wet_gain, gr_wet);
        Vec odl;
        Vec owl;
        Vec odr;
        Vec owr;
        mix8(vdl.v, vin.v, k, gl_dry, odl.v);
        mix8(vwl.v, vin.v, k, gl_wet, owl.v);
        mix8(vdr.v, vin.v, k, gr_dry, odr.v);
        mix8(vwr.v, vin.v, k, gr_wet, owr.v);
        store_line(odl, dry_left);
        store_line(owl, wet_left);
        store_line(odr, dry_right);
        store_line(owr, wet_right);
        in += 16;
        dry_left += 16;
        dry_right += 16;
        wet_left += wet_step;
        wet_right += wet_step;
    };

    if (init) {
        mix_group();
        count -= 16;
    }
    int32_t before;
    do {
        step_ramp(left);
        step_ramp(right);
        mix_group();
        before = count;
        count -= 16;
    } while (before > 16);

    write_side(left, dmem_state, staged_params);
    write_side(right, dmem_state + 0x20, staged_params + 6);
    sh(staged_params + 12, static_cast<uint16_t>(dry_gain));
    sh(staged_params + 14, static_cast<uint16_t>(wet_gain));
    dma_write(ip.rdram, dmem_state, state, 80);
    return Flow::Next;
}

} // namespace rsp::audio::detail
