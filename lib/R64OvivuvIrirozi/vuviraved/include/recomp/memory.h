// Typed access to console memory by console address, with the same offsets and
// swizzles as the MEM_* accessors of generated code. Host pointers into RDRAM are
// never kept: every access names its console address.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "recomp.h"
#include "recomp/rdram.h"

namespace recomp {

// Host offset of a console address (cached segment: address - 0x80000000).
constexpr uint32_t rdram_offset(uint32_t address) { return address - 0x80000000u; }

// Whether length bytes from a console address lie in the console memory that is
// mapped read/write, with no wrap past the top of the address space. Ranges that
// outside data (the game's requests, mods) names are checked with this before any
// byte is moved.
constexpr bool console_range_valid(uint32_t address, uint64_t length) {
    const uint32_t offset = rdram_offset(address);
    return offset < rdram_accessible_size && length <= rdram_accessible_size - offset;
}
// console_range_valid, and when it fails a warning on standard error: "[WARN] <what>
// refused: RDRAM address 0x..., size 0x... leaves console memory".
[[nodiscard]] bool check_console_range(const char* what, uint32_t address, uint64_t length);

template <typename T> T read(const uint8_t* rdram, uint32_t address) {
    static_assert(std::is_trivially_copyable_v<T>);
    const uint8_t* base = rdram;
    if constexpr (sizeof(T) == 1) {
        return std::bit_cast<T>(base[rdram_offset(address ^ 3)]);
    } else if constexpr (sizeof(T) == 2) {
        uint16_t raw;
        std::memcpy(&raw, base + rdram_offset(address ^ 2), 2);
        return std::bit_cast<T>(raw);
    } else if constexpr (sizeof(T) == 4) {
        uint32_t raw;
        std::memcpy(&raw, base + rdram_offset(address), 4);
        return std::bit_cast<T>(raw);
    } else {
        static_assert(sizeof(T) == 8);
        uint32_t hi, lo;
        std::memcpy(&hi, base + rdram_offset(address), 4);
        std::memcpy(&lo, base + rdram_offset(address + 4), 4);
        return std::bit_cast<T>((uint64_t{hi} << 32) | lo);
    }
}

template <typename T> void write(uint8_t* rdram, uint32_t address, T value) {
    static_assert(std::is_trivially_copyable_v<T>);
    if constexpr (sizeof(T) == 1) {
        rdram[rdram_offset(address ^ 3)] = std::bit_cast<uint8_t>(value);
    } else if constexpr (sizeof(T) == 2) {
        const auto raw = std::bit_cast<uint16_t>(value);
        std::memcpy(rdram + rdram_offset(address ^ 2), &raw, 2);
    } else if constexpr (sizeof(T) == 4) {
        const auto raw = std::bit_cast<uint32_t>(value);
        std::memcpy(rdram + rdram_offset(address), &raw, 4);
    } else {
        static_assert(sizeof(T) == 8);
        const auto raw = std::bit_cast<uint64_t>(value);
        const uint32_t hi = static_cast<uint32_t>(raw >> 32);
        const uint32_t lo = static_cast<uint32_t>(raw);
        std::memcpy(rdram + rdram_offset(address), &hi, 4);
        std::memcpy(rdram + rdram_offset(address + 4), &lo, 4);
    }
}

inline uint8_t read_u8(const uint8_t* rdram, uint32_t a) { return read<uint8_t>(rdram, a); }
inline int8_t read_s8(const uint8_t* rdram, uint32_t a) { return read<int8_t>(rdram, a); }
inline uint16_t read_u16(const uint8_t* rdram, uint32_t a) { return read<uint16_t>(rdram, a); }
inline int16_t read_s16(const uint8_t* rdram, uint32_t a) { return read<int16_t>(rdram, a); }
inline uint32_t read_u32(const uint8_t* rdram, uint32_t a) { return read<uint32_t>(rdram, a); }
inline int32_t read_s32(const uint8_t* rdram, uint32_t a) { return read<int32_t>(rdram, a); }
inline uint64_t read_u64(const uint8_t* rdram, uint32_t a) { return read<uint64_t>(rdram, a); }
inline float read_f32(const uint8_t* rdram, uint32_t a) { return read<float>(rdram, a); }
inline double read_f64(const uint8_t* rdram, uint32_t a) { return read<double>(rdram, a); }

inline void write_u8(uint8_t* rdram, uint32_t a, uint8_t v) { write(rdram, a, v); }
inline void write_s8(uint8_t* rdram, uint32_t a, int8_t v) { write(rdram, a, v); }
inline void write_u16(uint8_t* rdram, uint32_t a, uint16_t v) { write(rdram, a, v); }
inline void write_s16(uint8_t* rdram, uint32_t a, int16_t v) { write(rdram, a, v); }
inline void write_u32(uint8_t* rdram, uint32_t a, uint32_t v) { write(rdram, a, v); }
inline void write_s32(uint8_t* rdram, uint32_t a, int32_t v) { write(rdram, a, v); }
inline void write_u64(uint8_t* rdram, uint32_t a, uint64_t v) { write(rdram, a, v); }
inline void write_f32(uint8_t* rdram, uint32_t a, float v) { write(rdram, a, v); }
inline void write_f64(uint8_t* rdram, uint32_t a, double v) { write(rdram, a, v); }

// A big-endian byte stream placed at console address `address`: byte i lands at
// (address + i) ^ 3, so each big-endian word of the stream reads back as its value.
inline void copy_to_rdram(uint8_t* rdram, uint32_t address, const void* source, size_t size) {
    const auto* bytes = static_cast<const uint8_t*>(source);
    for (size_t i = 0; i < size; ++i) {
        rdram[rdram_offset((address + static_cast<uint32_t>(i)) ^ 3)] = bytes[i];
    }
}

// The reverse: console bytes from `address` into a big-endian host buffer.
inline void copy_from_rdram(const uint8_t* rdram, uint32_t address, void* destination, size_t size) {
    auto* bytes = static_cast<uint8_t*>(destination);
    for (size_t i = 0; i < size; ++i) {
        bytes[i] = rdram[rdram_offset((address + static_cast<uint32_t>(i)) ^ 3)];
    }
}

// A zero-terminated string at a console address (bytes at address ^ 3), without the
// terminator. Empty when the address lies outside console memory or no terminator
// comes before its end: outside data (a mod) names the address, so the read never
// leaves console memory.
std::optional<std::string> read_console_string(const uint8_t* rdram, uint32_t address);
// Writes text and a terminating zero from a console address; false, writing nothing,
// when the text.size() + 1 bytes do not lie in console memory.
[[nodiscard]] bool write_console_string(uint8_t* rdram, uint32_t address, std::string_view text);

} // namespace recomp
