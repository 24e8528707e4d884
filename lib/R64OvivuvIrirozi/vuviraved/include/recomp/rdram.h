// The console memory reservation: 4 GiB of address space with no access, of which
// the first 512 MiB are readable and writable. Any 32-bit console address, however
// wrong, therefore lands inside the reservation and faults there rather than in
// host memory. Owned by whoever starts the runtime (and by test fixtures).
//
// Such a fault ends the process the same way in every build (optimised or under the
// sanitizers): "[FATAL] read|write outside console memory at address 0x<console
// address>" on standard error, then exit status 1. Faults anywhere else go
// on to the handler that was installed before the first reservation.
#pragma once

#include <cstddef>
#include <cstdint>

namespace recomp {

constexpr size_t rdram_reservation_size = size_t{1} << 32;
constexpr size_t rdram_accessible_size = size_t{512} << 20;
// The size of memory the game itself is told about and uses.
constexpr uint32_t rdram_game_size = 0x800000;

class RdramMapping {
public:
    RdramMapping() = default;
    ~RdramMapping();
    RdramMapping(const RdramMapping&) = delete;
    RdramMapping& operator=(const RdramMapping&) = delete;

    enum class Result { Ok, ReserveFailed, ProtectFailed };
    // Reserves the address space and opens its first 512 MiB. On failure nothing
    // stays mapped.
    [[nodiscard]] Result reserve();
    // Releases the mapping; false when the host refused (the mapping is forgotten anyway).
    [[nodiscard]] bool release();

    uint8_t* rdram() const { return base_; }

private:
    uint8_t* base_ = nullptr;
};

} // namespace recomp
