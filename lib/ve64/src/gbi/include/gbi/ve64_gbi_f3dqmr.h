// The game's own microcode dialect: F3D with a compact 10-byte vertex load, triangle
// commands that read up to 16 triangle records (with their texture coordinates) from
// RDRAM, three matrix slots loaded through DMA offsets, short sub-lists of raw RDP
// commands fetched from RDRAM, and a per-frame table of texture address offsets.
// Its handlers report vertex, triangle, texture and sub-list activity to the
// interpreter's display-list diagnostics and stop work when those ask for an abort.
// Used only on the graphics thread, from the interpreter.
#pragma once

#include "gbi/ve64_gbi.h"

namespace VE64::GBI_F3DQMR {

// The triangle record: 16 bytes in console byte order.
struct Triangle {
    static constexpr uint32_t Size = 16;
    static constexpr uint32_t Flags = 0;  // bit 6: draw without face culling
    static constexpr uint32_t Index = 1;  // three vertex-buffer indices
    static constexpr uint32_t Coords = 4; // three (s, t) pairs, signed, 1/32 texel
    static constexpr uint8_t NoCulling = 0x40;
};

void setup(GBI* gbi);
void reset(State* state);

void matrix(State* state, DisplayList** dl);
void textureOffset(State* state, DisplayList** dl);
void vertex(State* state, DisplayList** dl);
void triangles(State* state, DisplayList** dl);
// Runs up to 255 raw RDP commands in place, on a cursor of its own: the main list goes
// on after this command whatever the sub-list's handlers do.
void dmaDisplayList(State* state, DisplayList** dl);
void setPerspNorm(State* state, DisplayList** dl);
void moveWord(State* state, DisplayList** dl);
void noOp(State* state, DisplayList** dl);
void dmaOffsets(State* state, DisplayList** dl);
void loadBlock(State* state, DisplayList** dl);
void setTextureImage(State* state, DisplayList** dl);

} // namespace VE64::GBI_F3DQMR
