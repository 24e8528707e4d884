// Block moves between console memory and host arrays, for loops over records of
// halfwords or words: the same values as one typed accessor call per element, with
// the halfwords that share a word moved as that word.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "recomp/memory.h"

namespace recomp {

// `count` consecutive halfwords from `address` into a host array, the same values as
// `count` read_u16 calls. The two halfwords of each whole word are read as that word
// (the one at the lower address is its high half), so a record of halfwords costs a
// load and a rotate per pair. An odd address is read one halfword at a time.
inline void read_u16_block(const uint8_t* rdram, uint32_t address, uint16_t* out, size_t count) {
    if ((address & 1) != 0) {
        for (size_t i = 0; i < count; ++i) {
            out[i] = read_u16(rdram, address + 2 * static_cast<uint32_t>(i));
        }
        return;
    }
    if (count != 0 && (address & 2) != 0) {
        *out++ = read_u16(rdram, address);
        address += 2;
        --count;
    }
    const uint8_t* words = rdram + rdram_offset(address);
    const size_t pairs = count / 2;
    for (size_t i = 0; i < pairs; ++i) {
        uint32_t word;
        std::memcpy(&word, words + 4 * i, 4);
        word = std::rotl(word, 16);
        std::memcpy(out + 2 * i, &word, 4);
    }
    if ((count & 1) != 0) {
        out[count - 1] = read_u16(rdram, address + 4 * static_cast<uint32_t>(pairs));
    }
}
inline void read_s16_block(const uint8_t* rdram, uint32_t address, int16_t* out, size_t count) {
    static_assert(sizeof(int16_t) == sizeof(uint16_t));
    read_u16_block(rdram, address, reinterpret_cast<uint16_t*>(out), count);
}

// `count` consecutive words from `address` into a host array, the same values as
// `count` read_u32 calls, and back: words lie in host order, so these are copies.
inline void read_u32_block(const uint8_t* rdram, uint32_t address, uint32_t* words, size_t count) {
    std::memcpy(words, rdram + rdram_offset(address), 4 * count);
}

inline void write_u32_block(uint8_t* rdram, uint32_t address, const uint32_t* words, size_t count) {
    std::memcpy(rdram + rdram_offset(address), words, 4 * count);
}

} // namespace recomp
