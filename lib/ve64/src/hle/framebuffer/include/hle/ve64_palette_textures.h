// What tile reinterpretations ask of the texture cache: the GPU texture of a palette.
// Called on the thread that records the reinterpretation; implementations lock.
#pragma once

#include <cstdint>

#include "ruzid/render_interface.h"

namespace VE64 {

class PaletteTextures {
public:
    virtual ~PaletteTextures() = default;
    // The texture of the hash, marked as used in the frame; null when it is not held.
    virtual ruzid::RenderTexture* usePaletteTexture(uint64_t hash, uint64_t frameNumber) = 0;
};

} // namespace VE64
