// What identifies a draw call to the draw-call presets: the hashes of its tiles, its
// combiner, other mode and geometry mode. Kept apart from the preset libraries so that
// the debugger, which fills one for "Create draw call mod", needs only this type.
#pragma once

#include <array>
#include <cstdint>

#include "hle/ve64_draw_call.h"
#include "hle/ve64_workload.h"

namespace VE64 {

struct DrawCallKey {
    static constexpr uint32_t MaxTextureHashes = 8;

    // Slot k holds the TMEM hash of the call's k-th tile; 0 marks an empty slot (no such
    // tile, a tile that samples a tile copy, or a tile without a hash).
    std::array<uint64_t, MaxTextureHashes> tmemHashes{};
    uint32_t combineL = 0;
    uint32_t combineH = 0;
    uint32_t otherModeL = 0;
    uint32_t otherModeH = 0;
    uint32_t geometryMode = 0;

    // The key of one recorded call: reads at most eight of its tiles, allocates nothing.
    static DrawCallKey fromDrawCall(const DrawCall& call, const DrawData& drawData);
    // XXH3 (seed 0) over the fields in order, padding excluded.
    uint64_t hash() const;
    bool operator==(const DrawCallKey&) const = default;
};

} // namespace VE64
