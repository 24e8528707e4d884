// One of the raster co-processor's eight tile descriptors, as a texture load left it.
// Plain value: any thread may copy it.
#pragma once

#include <cstdint>

namespace VE64 {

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
    // 10.2 fixed point; after a block load uls and lrs count texels and lrt holds dxt.
    uint16_t uls = 0;
    uint16_t ult = 0;
    uint16_t lrs = 0;
    uint16_t lrt = 0;
};

} // namespace VE64
