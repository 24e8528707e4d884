// The console memory the renderer may read and write: the first 512 MiB of the
// runtime's reservation. Every range the renderer takes from RDRAM is cut to it.
#pragma once

#include <cstdint>

namespace VE64 {

inline constexpr uint32_t RDRAMSize = 512u << 20;

// The number of bytes of [address, address + size) that lie inside RDRAM.
inline uint32_t rdramSpan(uint64_t address, uint64_t size) {
    if (address >= RDRAMSize) {
        return 0;
    }
    const uint64_t room = RDRAMSize - address;
    return static_cast<uint32_t>(size < room ? size : room);
}

} // namespace VE64
