// What the renderer state asks of the texture cache: queue the TMEM contents of a
// texture the GPU has not seen yet, and tell whether a loaded texture pack replaces a
// hash. The state knows the cache only through this interface, so it stays free of
// the GPU; the renderer's texture cache implements it.
// Threads: called on the graphics thread; implementations say what they lock.
#pragma once

#include <cstdint>

#include "hle/ve64_load_types.h"

namespace VE64 {

class TextureUploads {
public:
    virtual ~TextureUploads() = default;
    // Copies `byteCount` bytes of `bytes` (nothing when bytes is null or byteCount is
    // 0) and returns without waiting for the GPU.
    virtual void queueGPUUploadTMEM(uint64_t hash, uint64_t creationFrame, const uint8_t* bytes, uint32_t byteCount,
                                    uint16_t width, uint16_t height, uint32_t tlut, const LoadTile& loadTile,
                                    bool decodeTMEM) = 0;
    virtual bool hasReplacement(uint64_t hash) = 0;
};

} // namespace VE64
