// EnvMixer: per-lane volume ramps for the two sides, mixed into the dry and wet buses
// eight samples at a time.
#include "asp_internal.h"

namespace rsp::audio::detail {

namespace {

// Applies a moving volume to the input and mixes the result into four buses. For each side
// EnvMixer keeps eight lanes of level and fraction, made by build_ramp on an init command and
// otherwise read from the 80 bytes saved in RDRAM. Each group of eight samples is stepped, clamped
// and mixed in that order, except that the first group after init is not stepped. write_back then
// saves the ramps for a later command. The SSE2 loop serves buffers that all lie on 16-byte lines
// and has to give the same results as the general one.
struct Side {
    int16_t level[8]; // integer halves: the volume applied
    uint16_t fraction[8];
    int16_t target;
    int16_t rate_high;
    uint16_t rate_low;
};

// Lane i starts at volume * w[i] plus the rate times t[i] / 65536, so the lanes can lie at
// different points of the ramp. With volume 1000, w 1, a rate of 8.0 and t 8192, a is 65536 and
// acc is 1001 * 65536, which gives level 1001 and fraction 0.
void build_ramp(Side& side, int16_t volume, const uint16_t t[8], const int16_t w[8]) {
    for (int i = 0; i < 8; ++i) {
        const int64_t a = ((int64_t{t[i]} * side.rate_low) >> 16) + int64_t{t[i]} * side.rate_high;
        const int64_t acc = a + int64_t{w[i]} * volume * 65536;
        side.level[i] = sat16(acc >> 16);
        side.fraction[i] = uclamp(acc);
    }
}

// Adds the whole rate to each lane, so the rate is the change per group of eight samples. With
// fraction 0xC000 and rate_low 0x8000 the sum is 0x14000: the fraction becomes 0x4000 and 1 is
// carried into the level. The level saturates, while the fraction wraps.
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
    // Interleaving a lane with itself puts it in the upper half of 32 bits, and the arithmetic
    // shift brings it down with its sign.
    auto widen_lo = [](__m128i x) { return _mm_srai_epi32(_mm_unpacklo_epi16(x, x), 16); };
    auto widen_hi = [](__m128i x) { return _mm_srai_epi32(_mm_unpackhi_epi16(x, x), 16); };
    // carry is -1 where it is set, so subtracting it adds one.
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
    // rate_high alone picks the direction, so a rate between 0 and 1 counts as not rising.
    if (side.rate_high > 0) {
        const __m128i bias = _mm_set1_epi16(static_cast<int16_t>(0x8000));
        // SSE2 has only a signed 16-bit minimum; flipping the top bits makes it order the lanes as
        // unsigned. A level of -1 then counts as 0xFFFF and is cut to a target of 0x1000.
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

// state points at eight levels followed by eight fractions, 32 bytes in all, and params at target,
// rate_high and rate_low. write_side must keep the same layout, since a later command reads back
// what it wrote.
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

// Used for both wet buses when flag_aux is clear. wet_step is 0 then, so each group reads and
// overwrites the same 16 bytes.
constexpr uint32_t dummy_bus = 0xFE0;

#if defined(__SSE2__)
// The mixing loop with every buffer on a 16-byte line: whole-line loads and stores in
// the same order as the general loop, the ramps and buses kept in registers.
struct Vramp {
    __m128i level;
    __m128i fraction;
    __m128i rate_low;
    __m128i rate_high; // 32-bit lanes
    __m128i target;
    // Set once, because the rate does not change during a command.
    bool rising;

    explicit Vramp(const Side& side)
        : level(_mm_loadu_si128(reinterpret_cast<const __m128i*>(side.level))),
          fraction(_mm_loadu_si128(reinterpret_cast<const __m128i*>(side.fraction))),
          rate_low(_mm_set1_epi16(static_cast<int16_t>(side.rate_low))), rate_high(_mm_set1_epi32(side.rate_high)),
          target(_mm_set1_epi16(side.target)), rising(side.rate_high > 0) {}

    // Only level and fraction move during the loop, so the target and rates in side still hold.
    void store(Side& side) const {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(side.level), level);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(side.fraction), fraction);
    }
    // The same sums as step_ramp; the two must change together, or the output would depend on
    // buffer alignment.
    void step() {
        const __m128i sum = _mm_add_epi16(fraction, rate_low);
        const __m128i bias = _mm_set1_epi16(static_cast<int16_t>(0x8000));
        const __m128i carry = _mm_cmplt_epi16(_mm_xor_si128(sum, bias), _mm_xor_si128(fraction, bias));
        const __m128i lo = _mm_sub_epi32(_mm_add_epi32(_mm_srai_epi32(_mm_unpacklo_epi16(level, level), 16), rate_high),
                                         _mm_srai_epi32(_mm_unpacklo_epi16(carry, carry), 16));
        const __m128i hi = _mm_sub_epi32(_mm_add_epi32(_mm_srai_epi32(_mm_unpackhi_epi16(level, level), 16), rate_high),
                                         _mm_srai_epi32(_mm_unpackhi_epi16(carry, carry), 16));
        fraction = sum;
        level = _mm_packs_epi32(lo, hi);
    }
    void clamp() {
        if (rising) {
            const __m128i bias = _mm_set1_epi16(static_cast<int16_t>(0x8000));
            level = _mm_xor_si128(_mm_min_epi16(_mm_xor_si128(level, bias), _mm_xor_si128(target, bias)), bias);
        } else {
            level = _mm_max_epi16(level, target);
        }
    }
};

// Data memory holds the halfwords of each 32-bit word swapped against lane order. The exchange
// undoes itself, so it serves both loads and stores.
inline __m128i swap_halves(__m128i x) { return _mm_shufflehi_epi16(_mm_shufflelo_epi16(x, 0xB1), 0xB1); }
// The aligned load needs an address at a multiple of 16, which EnvMixer tests before it takes this
// path.
inline __m128i load_lanes(uint32_t a) {
    return swap_halves(_mm_load_si128(reinterpret_cast<const __m128i*>(dmem + dm(a))));
}
inline void store_lanes(__m128i v, uint32_t a) {
    _mm_store_si128(reinterpret_cast<__m128i*>(dmem + dm(a)), swap_halves(v));
}

// fmul of each lane by g (broadcast).
inline __m128i fmul_v(__m128i a, __m128i g) {
    // The low and high halves are joined into full 32-bit products, rounded and shifted: 20000 by
    // 16384 gives 10000. -32768 by -32768 comes to 32768, which the pack holds at 32767.
    const __m128i lo = _mm_mullo_epi16(a, g);
    const __m128i hi = _mm_mulhi_epi16(a, g);
    const __m128i round = _mm_set1_epi32(0x4000);
    const __m128i p0 = _mm_srai_epi32(_mm_add_epi32(_mm_unpacklo_epi16(lo, hi), round), 15);
    const __m128i p1 = _mm_srai_epi32(_mm_add_epi32(_mm_unpackhi_epi16(lo, hi), round), 15);
    return _mm_packs_epi32(p0, p1);
}

// mix(d, s, k, g) per lane, as mix8.
inline __m128i mix_v(__m128i d, __m128i s, __m128i k, __m128i g) {
    const __m128i round = _mm_set1_epi32(0x4000);
    const __m128i wrapped = _mm_set1_epi32(INT32_MIN);
    const __m128i top = _mm_set1_epi32(32767);
    auto half = [&](__m128i ds, __m128i kg) {
        const __m128i sum = _mm_madd_epi16(ds, kg);
        const __m128i r = _mm_srai_epi32(_mm_add_epi32(sum, round), 15);
        // The sum of products overflows only when all four factors are -32768, giving 2^31, which
        // wraps to INT32_MIN. No other input reaches that value, so it marks exactly the lanes to
        // be set to 32767.
        const __m128i over = _mm_cmpeq_epi32(sum, wrapped);
        return _mm_or_si128(_mm_andnot_si128(over, r), _mm_and_si128(over, top));
    };
    return _mm_packs_epi32(half(_mm_unpacklo_epi16(d, s), _mm_unpacklo_epi16(k, g)),
                           half(_mm_unpackhi_epi16(d, s), _mm_unpackhi_epi16(k, g)));
}

struct Buses {
    uint32_t in;
    uint32_t dry_left;
    uint32_t dry_right;
    uint32_t wet_left;
    uint32_t wet_right;
};

void mix_aligned(Side& left_side, Side& right_side, int16_t dry_gain, int16_t wet_gain, int16_t k_factor, Buses b,
                 uint32_t wet_step, bool first_unstepped, int32_t count) {
    Vramp left(left_side);
    Vramp right(right_side);
    const __m128i dry = _mm_set1_epi16(dry_gain);
    const __m128i wet = _mm_set1_epi16(wet_gain);
    const __m128i k = _mm_set1_epi16(k_factor);
    auto group = [&]() __attribute__((always_inline)) {
        left.clamp();
        right.clamp();
        // All five lines are loaded before the first store, so buses that share a line, as the
        // dummy ones do, are mixed from the old contents and the last store stands.
        const __m128i vin = load_lanes(b.in);
        const __m128i vdl = load_lanes(b.dry_left);
        const __m128i vwl = load_lanes(b.wet_left);
        const __m128i vdr = load_lanes(b.dry_right);
        const __m128i vwr = load_lanes(b.wet_right);
        // The bus is scaled by k and the input by level times bus gain: a level of 16384 with dry
        // at 16384 gives a factor of 8192, which is a quarter.
        const __m128i odl = mix_v(vdl, vin, k, fmul_v(left.level, dry));
        const __m128i owl = mix_v(vwl, vin, k, fmul_v(left.level, wet));
        const __m128i odr = mix_v(vdr, vin, k, fmul_v(right.level, dry));
        const __m128i owr = mix_v(vwr, vin, k, fmul_v(right.level, wet));
        store_lanes(odl, b.dry_left);
        store_lanes(owl, b.wet_left);
        store_lanes(odr, b.dry_right);
        store_lanes(owr, b.wet_right);
        b.in += 16;
        b.dry_left += 16;
        b.dry_right += 16;
        b.wet_left += wet_step;
        b.wet_right += wet_step;
    };
    // build_ramp has already placed the lanes for this group, so it is mixed without a step.
    if (first_unstepped) {
        group();
        count -= 16;
    }
    int32_t before;
    do {
        left.step();
        right.step();
        group();
        before = count;
        count -= 16;
    } while (before > 16);
    left.store(left_side);
    right.store(right_side);
}
#endif

} // namespace

namespace {

// Follows the two ramps of 32 bytes each; with 16 bytes of parameters the saved state comes to 80
// bytes.
constexpr uint32_t staged_params = dmem_state + 0x40;

void write_back(const Side& left, const Side& right, int16_t dry_gain, int16_t wet_gain, uint32_t state,
                uint8_t* rdram) {
    // The order must match the reads in EnvMixer: left ramp, right ramp, left and right
    // parameters, then the two gains.
    write_side(left, dmem_state, staged_params);
    write_side(right, dmem_state + 0x20, staged_params + 6);
    sh(staged_params + 12, static_cast<uint16_t>(dry_gain));
    sh(staged_params + 14, static_cast<uint16_t>(wet_gain));
    dma_write(rdram, dmem_state, state, 80);
}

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

    Side left{};
    Side right{};
    int16_t dry_gain;
    int16_t wet_gain;
    // Only init reads the settings at dmem_target_left and the two volumes. Otherwise target, rate
    // and gains come from the saved state, so a SetVolume in between does not alter a ramp already
    // running.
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

#if defined(__SSE2__)
    // One OR tests all five addresses: any of them off a 16-byte line leaves a low bit set and
    // sends the command to the general loop.
    if (((in | dry_left | dry_right | wet_left | wet_right) & 15) == 0) {
        mix_aligned(left, right, dry_gain, wet_gain, k, Buses{in, dry_left, dry_right, wet_left, wet_right}, wet_step,
                    init, count);
        write_back(left, right, dry_gain, wet_gain, state, ip.rdram);
        return Flow::Next;
    }
#endif
    Vec vin;
    Vec vdl;
    Vec vdr;
    Vec vwl;
    Vec vwr;
    auto mix_group = [&] {
        // Clamping opens the group, so the ramp built on init is limited too before its first use.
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
        // The same store order as mix_aligned, which decides the result where buses overlap.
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
    // One stepped group is mixed whatever the count: a count of 0 or 16 gives one group, or two on
    // an init command.
    do {
        step_ramp(left);
        step_ramp(right);
        mix_group();
        before = count;
        count -= 16;
    } while (before > 16);

    write_back(left, right, dry_gain, wet_gain, state, ip.rdram);
    return Flow::Next;
}

} // namespace rsp::audio::detail
