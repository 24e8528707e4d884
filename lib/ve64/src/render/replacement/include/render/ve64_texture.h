// The renderer's texture record: a decoded texture-memory upload, a replacement image
// from a texture pack, a low-mip stand-in or a UI image, each with its GPU texture.
// Plain records with no lock: their owner (the texture map, the replacement map or
// the UI) serialises use.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "hle/ve64_load_tile.h"
#include "ruzid/render_interface.h"

namespace VE64 {

struct Texture {
    uint64_t creationFrame = 0; // frame of the upload that made it; 0 for other kinds
    std::unique_ptr<ruzid::RenderTexture> texture;
    std::unique_ptr<ruzid::RenderTexture> tmem; // the raw texture-memory bytes of an upload
    ruzid::RenderFormat format = ruzid::RenderFormat::UNKNOWN;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t tlut = 0;
    LoadTile loadTile;
    uint32_t mipmaps = 0;
    uint64_t memorySize = 0; // bytes its upload staged: what the replacement pool counts
    std::vector<uint8_t> bytesTMEM;
    bool decodeTMEM = false;
};

// One texture of a pack's low-mip cache. used: its move to the shader-read layout has
// been recorded.
struct LowMipCacheTexture {
    Texture* texture = nullptr; // owned by the replacement map
    bool used = false;
};

// The render format of a DXGI format number; UNKNOWN for the numbers the renderer
// does not sample (and for 0 and every number above 99).
ruzid::RenderFormat toRenderFormat(uint32_t dxgiFormat);

} // namespace VE64
