// The slot table behind the texture cache. Each texture the game loaded and the cache
// turned into a GPU texture holds one slot, whose index draws carry to the GPU;
// beside it a slot may hold a replacement from a texture pack, with the scale and
// sizes the shaders need to sample it in the replaced texture's coordinates. Slots
// unused for a while (8 to 128 frames, by how long they were in use) are retired and
// their textures handed over for deferred deletion. The per-slot data lives in
// parallel arrays so the renderer can copy whole arrays at once; slots only grow and
// freed ones are reused.
// Threads: no lock of its own; every caller holds the texture cache's texture-map
// mutex. Only replacementMapEnabled may be read without it.
#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <unordered_map>
#include <vector>

#include "render/ve64_replacement_map.h"
#include "render/ve64_texture.h"
#include "shared/ve64_interop_types.h"

namespace VE64 {

inline constexpr interop::float2 IdentityScale = {1.0f, 1.0f};

struct TextureMap {
    struct AccessEntry {
        uint32_t index = 0;
        uint64_t lastUse = 0;
    };

    std::unordered_map<uint64_t, uint32_t> hashMap;
    std::vector<Texture*> textures; // owned
    std::vector<interop::float3> cachedTextureDimensions;
    std::vector<Texture*> textureReplacements;                 // owned by the replacement map
    std::vector<interop::float3> textureReplacementDimensions; // width, height, mip count
    std::vector<bool> textureReplacementShiftedByHalf;
    std::vector<bool> textureReplacementReferenceCounted;
    std::vector<interop::float2> textureScales;
    std::vector<uint64_t> textureHashes;
    std::vector<uint32_t> freeSpaces; // a stack
    std::vector<uint32_t> versions;
    std::vector<uint64_t> creationFrames;
    uint32_t globalVersion = 0;
    std::list<AccessEntry> accessList; // most recently used first
    std::vector<std::list<AccessEntry>::iterator> accessIterators;
    std::vector<Texture*> evictedTextures; // to delete once no frame in flight uses them
    ReplacementMap replacementMap;
    std::atomic<bool> replacementMapEnabled = true;

    TextureMap() = default;
    TextureMap(const TextureMap&) = delete;
    TextureMap& operator=(const TextureMap&) = delete;
    ~TextureMap();

    // Takes ownership of the texture and fills a free or new slot for the hash.
    void add(uint64_t hash, uint64_t creationFrame, Texture* texture);
    // Attaches a replacement to the hash's slot (nothing when it has none). With
    // referenceCounted the slot holds a reference on it in the replacement map.
    void replace(uint64_t hash, Texture* texture, bool shiftedByHalf, bool referenceCounted);
    // Looks the hash up for a draw and records the use in this frame. Without a slot:
    // false, index 0, identity scale, no mipmaps or shift, and textureReplaced and
    // textureDimensions left as the caller set them.
    bool use(uint64_t hash, uint64_t submissionFrame, uint32_t& textureIndex, interop::float2& textureScale,
             interop::float3& textureDimensions, bool& textureReplaced, bool& hasMipmaps, bool& shiftedByHalf);
    // Retires the slots unused long enough; true when a hash lost its texture (listed
    // in evictedHashes). A hash added again keeps its newer slot when the older goes.
    // A retired slot's version moves on, as every change of a slot's texture does.
    bool evict(uint64_t submissionFrame, std::vector<uint64_t>& evictedHashes);
    // Drops every slot's replacement without releasing references (the replacement
    // map is cleared next).
    void clearReplacements();
    Texture* get(uint32_t index) const;
    size_t getMaxIndex() const;

private:
    void touch(uint32_t index, uint64_t frame);
};

} // namespace VE64
