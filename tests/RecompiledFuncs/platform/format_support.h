// Test support for the formatting routines: the constant tables and texts the ROM's
// data segment supplies, written at their console addresses; argument lists laid out
// as the console's calling convention lays out variable arguments; C strings in and
// out of console memory.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include "recomp/memory.h"
#include "recompiled_funcs.h"

namespace game_test {

inline void put_string(uint8_t* rdram, uint32_t address, const std::string& text) {
    recomp::copy_to_rdram(rdram, address, text.c_str(), text.size() + 1);
}

inline std::string get_string(const uint8_t* rdram, uint32_t address, size_t length) {
    std::string out(length, '\0');
    recomp::copy_from_rdram(rdram, address, out.data(), length);
    return out;
}

inline std::string get_c_string(const uint8_t* rdram, uint32_t address) {
    std::string out;
    for (uint8_t c; (c = recomp::read_u8(rdram, address)) != 0; ++address) {
        out.push_back(static_cast<char>(c));
    }
    return out;
}

// The SDK's and the game's formatting constants.
inline void install_format_data(uint8_t* rdram) {
    using namespace game::data;
    put_string(rdram, printf_qualifier_chars, "hlL");
    put_string(rdram, printf_flag_chars, " +-#0");
    const uint32_t bits[] = {1, 2, 4, 8, 16};
    for (uint32_t i = 0; i < 5; ++i) {
        recomp::write_u32(rdram, printf_flag_bits + 4 * i, bits[i]);
    }
    put_string(rdram, printf_spaces, std::string(32, ' '));
    put_string(rdram, printf_zeros, std::string(32, '0'));
    put_string(rdram, printf_digits_lower, "0123456789abcdef");
    put_string(rdram, printf_digits_upper, "0123456789ABCDEF");
    double power = 10.0;
    for (uint32_t i = 0; i < 9; ++i, power *= power) {
        recomp::write_f64(rdram, ldtob_powers + 8 * i, power);
    }
    put_string(rdram, ldtob_nan_text, "NaN");
    put_string(rdram, ldtob_inf_text, "Inf");
    put_string(rdram, ldtob_zero_digit, "0");
    recomp::write_f64(rdram, ldtob_1e8, 1e8);
}

// Variable arguments from `base` on: 32-bit values in 4-byte slots, 64-bit values
// and doubles in 8-byte slots aligned to 8, high word first; strings are stored in a
// separate area and passed by address.
class ArgList {
public:
    ArgList(uint8_t* rdram, uint32_t base, uint32_t strings)
        : rdram_(rdram), base_(base), next_(base), strings_(strings) {}
    uint32_t address() const { return base_; }
    ArgList& i32(uint32_t v) {
        recomp::write_u32(rdram_, next_, v);
        next_ += 4;
        return *this;
    }
    ArgList& i64(uint64_t v) {
        next_ = (next_ + 7) & ~7u;
        recomp::write_u64(rdram_, next_, v);
        next_ += 8;
        return *this;
    }
    ArgList& f64(double v) {
        uint64_t bits;
        std::memcpy(&bits, &v, 8);
        return i64(bits);
    }
    ArgList& str(const std::string& text) {
        put_string(rdram_, strings_, text);
        i32(strings_);
        strings_ += static_cast<uint32_t>(text.size() + 1 + 3) & ~3u;
        return *this;
    }

private:
    uint8_t* rdram_;
    uint32_t base_, next_, strings_;
};

} // namespace game_test
