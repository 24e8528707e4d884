// The CPU record of one texture tile a draw call samples, beside its GPU record:
// which texture or tile copy serves it and how far its texture coordinates reach.
// Plain value; written on the graphics thread, read after hand-over.
#pragma once

#include <cstdint>

#include "hle/ve64_load_tile.h"

namespace VE64 {

struct DrawCallTile {
    LoadTile loadTile;
    uint64_t tmemHashOrID = 0; // texture hash, or tile-copy id when a copy is used
    uint16_t sampleWidth = 0;
    uint16_t sampleHeight = 0;
    uint16_t lineWidth = 0; // TMEM line in texels
    uint32_t tlut = 0;      // other-mode high word AND 0xC000
    int32_t minTexcoordS = 0x7FFFFFFF;
    int32_t minTexcoordT = 0x7FFFFFFF;
    int32_t maxTexcoordS = INT32_MIN;
    int32_t maxTexcoordT = INT32_MIN;
    bool syncRequired = false; // the tile-copy match asked for a synchronisation
    bool tileCopyUsed = false;
    uint16_t tileCopyWidth = 0;
    uint16_t tileCopyHeight = 0;
    bool reinterpretTile = false;
    uint8_t reinterpretSiz = 0;
    uint8_t reinterpretFmt = 0;
    bool rawTMEM = false; // addresses more bytes than TMEM holds
    bool valid = false;
};

} // namespace VE64
