// Console-order reads of a record in RDRAM at any address: RDRAM holds 32-bit words in
// host order, so the console byte at a is the host byte at a ^ 3 and the halfword at a
// the host halfword at a ^ 2. The caller has checked that the record lies in RDRAM.
#pragma once

#include <cstdint>
#include <cstring>

namespace VE64 {

class ConsoleBytes {
public:
    ConsoleBytes(const uint8_t* rdram, const uint8_t* record)
        : rdram(rdram), start(static_cast<uint32_t>(record - rdram)) {}

    uint8_t u8(uint32_t offset) const { return rdram[(start + offset) ^ 3]; }
    int16_t s16(uint32_t offset) const {
        int16_t v;
        std::memcpy(&v, rdram + ((start + offset) ^ 2), 2);
        return v;
    }
    uint16_t u16(uint32_t offset) const { return static_cast<uint16_t>(s16(offset)); }
    // A 32-bit field at an even offset, high halfword first.
    uint32_t u32(uint32_t offset) const { return (static_cast<uint32_t>(u16(offset)) << 16) | u16(offset + 2); }

private:
    const uint8_t* rdram;
    uint32_t start;
};

} // namespace VE64
