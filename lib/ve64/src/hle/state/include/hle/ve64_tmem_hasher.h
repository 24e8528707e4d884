// The hash of the TMEM contents one tile samples, which keys textures and texture
// replacements. Versions 0 to 5 exist so packs made with an older scheme still match.
// A pure function; any thread may call it.
#pragma once

#include <cstdint>

#include "hle/ve64_load_types.h"

namespace VE64 {

struct TMEMHasher {
    static constexpr uint32_t CurrentHashVersion = 5;

    // XXH3-64 with seed 0, streamed. `tlut` is the raw other-mode TLUT field: any
    // non-zero value means the tile samples a palette, and the value is hashed too.
    static uint64_t hash(const uint8_t* tmem, const LoadTile& tile, uint16_t width, uint16_t height, uint32_t tlut,
                         uint32_t version);
};

} // namespace VE64
