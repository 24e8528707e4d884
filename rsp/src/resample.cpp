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
    Positions p;
    first_positions(c, fraction, pitch, base, p);
    uint32_t to = out;
    for (;;) {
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
        int16_t group[8];
        for (int j = 0; j < 8; ++j) {
            const int q = j < 4 ? 0 : 4;
            int64_t sum = 0;
            for (int k = 0; k < 4; ++k) {
                sum += int64_t{c.s[k][j]} * r[q + k];
            }
            group[j] = static_cast<int16_t>(uclamp(sum));
        }
        store_line_lanes(group, to);
        to += 16;
        next_positions(c, pitch, base, p);
        count -= 16;
        if (count <= 0) {
            break;
        }
    }

    sh(dmem_state + 8, p.f[0]);
    dmem_copy(dmem_state, p.a[0], 8);
    const auto end = static_cast<uint16_t>(p.a[0] + 8);
    const uint32_t k = static_cast<uint16_t>(end - in) & 15u;
    sh(dmem_state + 0x0A, static_cast<uint16_t>(k != 0 ? 16 - k : 0));
    dmem_copy(dmem_state + 0x10, end - k, 16);
    dma_write(ip.rdram, dmem_state, state, 32);
    return Flow::Next;
}

} // namespace rsp::audio::detail
