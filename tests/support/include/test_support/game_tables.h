// Synthetic stand-ins for the trigonometry tables the ROM's data segment supplies:
// a quarter-wave sine and an arctangent table computed on the host, written to their
// console addresses.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "recomp/memory.h"
#include "recompiled_funcs.h"
#include "test_support/rdram_fixture.h"

namespace game_test {

inline std::vector<uint16_t> synthetic_sine_table() {
    std::vector<uint16_t> t(game::data::trig_table_entries);
    for (size_t i = 0; i < t.size(); ++i) {
        t[i] = static_cast<uint16_t>(std::lround(32767.0 * std::sin(static_cast<double>(i) * M_PI / 2048.0)));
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

// RDRAM with both tables in place.
class TablesTest : public test_support::RdramTest {
protected:
    TablesTest() : sine(synthetic_sine_table()), arctan(synthetic_arctan_table()) {
        for (uint32_t i = 0; i < game::data::trig_table_entries; ++i) {
            recomp::write_u16(rdram(), game::data::sine_table + 2 * i, sine[i]);
            recomp::write_u16(rdram(), game::data::arctan_table + 2 * i, arctan[i]);
        }
    }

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
