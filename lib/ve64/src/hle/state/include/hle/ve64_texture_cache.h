// The texture cache as the renderer state sees it: uploads of TMEM contents keyed by
// texture hash, and the question whether a loaded pack replaces a hash. Until the
// cache with its upload threads exists, this record keeps what was queued and answers
// from a set of replacement hashes, so the state's texture path runs whole.
// Used only on the graphics thread.
#pragma once

#include <cstdint>
#include <set>
#include <vector>

#include "hle/ve64_load_types.h"

namespace VE64 {

class TextureCache {
public:
    struct Upload {
        uint64_t hash = 0;
        uint64_t stamp = 0;
        std::vector<uint8_t> bytes;
        uint16_t width = 0;
        uint16_t height = 0;
        uint32_t tlut = 0;
        LoadTile tile;
        bool decode = false; // a tile texture hashed with the TMEM hasher
    };

    // Copies `size` bytes of `data` (nothing when data is null or size is 0).
    void queueGPUUploadTMEM(uint64_t hash, uint64_t stamp, const uint8_t* data, uint32_t size, uint16_t width,
                            uint16_t height, uint32_t tlut, const LoadTile& tile, bool decode);
    bool hasReplacement(uint64_t hash) const { return replacementHashes.count(hash) > 0; }

    std::vector<Upload> uploads;
    std::set<uint64_t> replacementHashes;
};

} // namespace VE64
