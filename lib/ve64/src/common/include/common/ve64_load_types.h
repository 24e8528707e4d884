// The raster co-processor's texture-load records: the texture image, a tile
// descriptor, one recorded load and the palette mode a tile samples with.
// Plain values; copied into the workload's draw data and the texture dumps.
#pragma once

#include <cstdint>

namespace VE64 {

struct LoadTexture {
    uint32_t address = 0; // RDRAM address
    uint8_t fmt = 0;
    uint8_t siz = 0;
    uint16_t width = 0; // texels per row
};

struct LoadTile {
    uint8_t fmt = 0;
    uint8_t siz = 0;
    uint16_t line = 0; // 64-bit TMEM words per row
    uint16_t tmem = 0; // TMEM word address
    uint8_t palette = 0;
    uint8_t cms = 0;
    uint8_t cmt = 0;
    uint8_t masks = 0;
    uint8_t maskt = 0;
    uint8_t shifts = 0;
    uint8_t shiftt = 0;
    // 10.2 fixed point, except after a block load: uls and lrs are texel counts and
    // lrt holds dxt.
    uint16_t uls = 0;
    uint16_t ult = 0;
    uint16_t lrs = 0;
    uint16_t lrt = 0;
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
