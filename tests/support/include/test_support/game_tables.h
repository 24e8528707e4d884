// Synthetic stand-ins for the trigonometry tables the ROM's data segment supplies:
// a quarter-wave sine and an arctangent table computed on the host, written to their
// console addresses.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "recomp/memory.h"
#include "recompiled_funcs.h"
#include "test_support/rdram_fixture.h"

namespace game_test {

// A quarter-wave sine of the given amplitude (32768: the quarter turn is exactly 1.0).
inline std::vector<uint16_t> synthetic_sine_table(double amplitude = 32767.0) {
    std::vector<uint16_t> t(game::data::trig_table_entries);
    for (size_t i = 0; i < t.size(); ++i) {
        t[i] = static_cast<uint16_t>(std::lround(amplitude * std::sin(static_cast<double>(i) * M_PI / 2048.0)));
    }
    return t;
}

inline std::vector<uint16_t> synthetic_arctan_table() {
    std::vector<uint16_t> t(game::data::trig_table_entries);
    for (size_t i = 0; i < t.size(); ++i) {
        t[i] = static_cast<uint16_t>(std::lround(std::atan(static_cast<double>(i) / 1024.0) * 65536.0 / (2 * M_PI)));
    }
    return t;
}

// Both synthetic tables at their console addresses.
inline void write_trig_tables(uint8_t* rdram, double sine_amplitude = 32767.0) {
    const std::vector<uint16_t> sine = synthetic_sine_table(sine_amplitude);
    const std::vector<uint16_t> arctan = synthetic_arctan_table();
    for (uint32_t i = 0; i < game::data::trig_table_entries; ++i) {
        recomp::write_u16(rdram, game::data::sine_table + 2 * i, sine[i]);
        recomp::write_u16(rdram, game::data::arctan_table + 2 * i, arctan[i]);
    }
}

// The constants of the SDK's single-precision sine and cosine and of guPerspectiveF:
// Taylor-like coefficients and the reductions by pi (the routines use whatever the
// data holds).
inline void write_sdk_float_constants(uint8_t* rdram) {
    using namespace game::data;
    const auto f64 = [rdram](uint32_t address, double v) { recomp::write_f64(rdram, address, v); };
    f64(gu_deg_to_rad, M_PI / 180.0);
    for (const auto& [p1, p2, p3, p4, inv_pi, pi_high, pi_low] :
         {std::array{sinf_coef_p1, sinf_coef_p2, sinf_coef_p3, sinf_coef_p4, sinf_inv_pi, sinf_pi_high, sinf_pi_low},
          std::array{cosf_coef_p1, cosf_coef_p2, cosf_coef_p3, cosf_coef_p4, cosf_inv_pi, cosf_pi_high, cosf_pi_low}}) {
        f64(p1, -0.16666659550427756);
        f64(p2, 0.008333066246082155);
        f64(p3, -0.00019808405069191);
        f64(p4, 2.58e-06);
        f64(inv_pi, 1.0 / M_PI);
        f64(pi_high, 3.1415926218032837);
        f64(pi_low, 3.178650954705639e-08);
    }
    recomp::write_f32(rdram, sinf_zero, 0.0f);
    recomp::write_f32(rdram, cosf_zero, 0.0f);
    recomp::write_u32(rdram, trig_qnan, 0x7FBFFFFF);
}

// RDRAM with both tables in place.
class TablesTest : public test_support::RdramTest {
protected:
    TablesTest() : sine(synthetic_sine_table()), arctan(synthetic_arctan_table()) { write_trig_tables(rdram()); }

    float f32(uint32_t address) const { return recomp::read_f32(rdram(), address); }
    void set_f32(uint32_t address, float v) { recomp::write_f32(rdram(), address, v); }
    void set_matrix(uint32_t address, const float (&m)[16]) {
        for (uint32_t k = 0; k < 16; ++k) {
            set_f32(address + 4 * k, m[k]);
        }
    }

    // The interpolated table sine of the integer routines, from the table itself.
    int32_t isin(uint32_t angle) const {
        uint32_t b = angle & 0xFFFF;
        if (b & 0x4000) {
            b ^= 0x7FFF;
        }
        const uint32_t i = (b >> 4) & 0x3FF;
        const int32_t v = 2 * sine[i] + (((sine[i + 1] - sine[i]) * static_cast<int32_t>(b & 15)) >> 3);
        return (b & 0x8000) ? -v : v;
    }
    float fsin(uint32_t angle) const { return static_cast<float>(isin(angle)) * (1.0f / 65536.0f); }
    float fcos(uint32_t angle) const { return fsin(angle + 0x4000); }

    std::vector<uint16_t> sine;
    std::vector<uint16_t> arctan;
};

} // namespace game_test
