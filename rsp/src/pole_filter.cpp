// PoleFilter: a two-pole recursive filter, each group of eight samples unrolled into
// products of the earlier inputs of the group with the scaled response Q.
#include "asp_internal.h"

namespace rsp::audio::detail {

// Filters the input in groups of eight samples, each output formed from the last two outputs
// before the group and the group's inputs so far. The codebook must be loaded first, and its
// second row is replaced by the scaled response. The last four outputs are saved so that a later
// command can go on from them.
Flow Handlers::PoleFilter(Interp& ip) {
    auto count = static_cast<int32_t>(lhu(dmem_count));
    if (count == 0) {
        return Flow::Next;
    }
    const auto gain = static_cast<int16_t>(ip.w0);
    const uint32_t state = translate(ip.w1);
    uint32_t in = lhu(dmem_in);
    uint32_t out = lhu(dmem_out);

    // gain * 4 over 65536 is gain / 16384: a gain of 0x2000 gives m of 0x8000, so q is half of p2.
    const auto m = static_cast<uint16_t>(static_cast<uint32_t>(gain) * 4);
    int16_t p1[8];
    int16_t p2[8];
    int16_t q[8];
    for (uint32_t i = 0; i < 8; ++i) {
        p1[i] = lh(dmem_codebook + 2 * i);
        p2[i] = lh(dmem_codebook + 16 + 2 * i);
        q[i] = static_cast<int16_t>((int32_t{p2[i]} * m) >> 16);
        sh(dmem_codebook + 16 + 2 * i, static_cast<uint16_t>(q[i]));
    }

    if (ip.flags() & flag_init) {
        sw(dmem_state, 0);
    } else {
        dma_read(ip.rdram, dmem_state, state, 8);
    }
    int16_t prev2 = lh(dmem_state + 4);
    int16_t prev1 = lh(dmem_state + 6);

    do {
        Vec x;
        load_any(x, in);
        Vec y;
        for (int i = 0; i < 8; ++i) {
            // Kept to 32 bits: formed modulo 2^32.
            uint32_t sum = static_cast<uint32_t>(int32_t{p1[i]} * prev2) +
                           static_cast<uint32_t>(int32_t{p2[i]} * prev1) +
                           static_cast<uint32_t>(int32_t{gain} * x.v[i]);
            for (int j = 0; j < i; ++j) {
                sum += static_cast<uint32_t>(int32_t{q[i - 1 - j]} * x.v[j]);
            }
            const auto wrapped = static_cast<int32_t>(sum);
            y.v[i] = sat16((int64_t{wrapped} * 4) >> 16);
        }
        store_any(y, out);
        prev2 = y.v[6];
        prev1 = y.v[7];
        in += 16;
        out += 16;
        count -= 16;
    } while (count > 0);

    // out is now past the last group, so these are its last four samples; the final two land where
    // prev2 and prev1 are read.
    dma_write(ip.rdram, out - 8, state, 8);
    return Flow::Next;
}

} // namespace rsp::audio::detail
