// Hands textures that TMEM holds at each draw call to the texture cache, once per
// hash, and writes the developer's texture dumps, once per hash and run.
// Used only on the graphics thread, at full synchronisation.
#pragma once

#include <cstdint>
#include <set>
#include <vector>

#include "hle/ve64_load_types.h"

namespace VE64 {

class State;
class TextureUploads;

class TextureManager {
public:
    // The version-5 hash of the tile's texels.
    uint64_t uploadTexture(State* state, const LoadTile& tile, TextureUploads* textureCache, uint64_t stamp,
                           uint16_t width, uint16_t height, uint32_t tlut);
    // The hash of TMEM bytes [offset, offset + size), cut at the end of TMEM.
    uint64_t uploadTMEM(State* state, const LoadTile& tile, TextureUploads* textureCache, uint64_t stamp,
                        uint16_t offset, uint16_t size, uint16_t width, uint16_t height, uint32_t tlut);
    void uploadEmpty(State* state, TextureUploads* textureCache, uint64_t stamp, uint16_t width, uint16_t height,
                     uint64_t hash);
    // Absent hashes are ignored.
    void removeHashes(const std::vector<uint64_t>& hashes);
    // Writes the dump files of a hash into the state's dump folder. A hash counts as
    // dumped only once every file it needs was written, so a failed dump is retried.
    void dumpTexture(uint64_t hash, State* state, const LoadTile& tile, uint16_t width, uint16_t height, uint32_t tlut);

    std::set<uint64_t> uploadedHashes;
    std::set<uint64_t> dumpedHashes;
};

} // namespace VE64
