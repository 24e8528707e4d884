// The raster co-processor's texture-load records besides the tile descriptor: the
// texture image, one recorded load and the palette mode a tile samples with.
// Plain values; copied into the workload's draw data and the texture dumps.
#pragma once

#include <cstdint>

#include "hle/ve64_load_tile.h"

namespace VE64 {

struct LoadTexture {
    uint32_t address = 0; // RDRAM address
    uint8_t fmt = 0;
    uint8_t siz = 0;
    uint16_t width = 0; // texels per row
};

struct LoadOperation {
    enum class Type : uint32_t { Tile = 0, Block = 1, TLUT = 2 };

    Type type = Type::Tile;
    LoadTile tile;       // as it stood after the load stored its bounds
    LoadTexture texture; // the texture image at the time of the load
    uint8_t descriptorIndex = 0;
    uint16_t uls = 0;
    uint16_t ult = 0;
    uint16_t lrs = 0;
    uint16_t lrt = 0; // dxt for a block load
};

enum class LoadTLUT : uint32_t { None = 0, RGBA16 = 1, IA16 = 2 };

// A tile is 32-bit RGBA when its texels are split between the two TMEM halves.
inline bool isRGBA32(uint8_t fmt, uint8_t siz) { return fmt == 0 && siz == 3; }

} // namespace VE64
