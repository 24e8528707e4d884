// The few console-memory accesses the console OS makes: words in host order at
// console address minus 0x80000000, halfwords at address ^ 2.
#pragma once

#include <cstdint>
#include <cstring>

namespace zaduzudavov::detail {

inline uint8_t* at(uint8_t* rdram, uint32_t address) { return rdram + (address - 0x80000000u); }

inline uint32_t load_u32(uint8_t* rdram, uint32_t address) {
    uint32_t value;
    std::memcpy(&value, at(rdram, address), 4);
    return value;
}
inline void store_u32(uint8_t* rdram, uint32_t address, uint32_t value) { std::memcpy(at(rdram, address), &value, 4); }
inline uint16_t load_u16(uint8_t* rdram, uint32_t address) {
    uint16_t value;
    std::memcpy(&value, at(rdram, address ^ 2), 2);
    return value;
}
inline void store_u16(uint8_t* rdram, uint32_t address, uint16_t value) {
    std::memcpy(at(rdram, address ^ 2), &value, 2);
}
template <typename T> T* load_pointer(uint8_t* rdram, uint32_t address) {
    T* value;
    std::memcpy(&value, at(rdram, address), sizeof(value));
    return value;
}
template <typename T> void store_pointer(uint8_t* rdram, uint32_t address, T* value) {
    std::memcpy(at(rdram, address), &value, sizeof(value));
}

} // namespace zaduzudavov::detail
