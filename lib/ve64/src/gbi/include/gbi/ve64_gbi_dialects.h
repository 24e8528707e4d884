// The command sets of the microcode dialects: the raw RDP commands every dialect
// shares, the F3D family, the sprite microcodes and the extended commands. Each set is
// one table of opcodes and handlers, installed into a dialect record by its setup; the
// handlers cut the command words into fields and call the geometry co-processor, the
// raster co-processor and the renderer state. The game's own dialect has its own header.
// Knows nothing of the GPU. Used only on the graphics thread, from the interpreter.
#pragma once

#include <array>

#include "gbi/ve64_gbi.h"
#include "gbi/ve64_gbi_extended.h"
#include "gbi/ve64_gbi_manager.h"

namespace VE64 {

namespace GBI_RDP {
// Installs the RDP commands at their display-list opcodes (highLevel) or by RDP
// command id, the opcode AND 0x3F.
void setup(GBI* gbi, bool highLevel);
void noOp(State* state, DisplayList** dl);
// The three-word texture rectangle: the command and two half words whose w1 carry the
// texture coordinates and steps. Leaves the pointer on the second half word.
void texrect(State* state, DisplayList** dl);
} // namespace GBI_RDP

namespace GBI_F3D {
void setup(GBI* gbi);
void reset(State* state);
void matrix(State* state, DisplayList** dl);
void moveMem(State* state, DisplayList** dl);
void moveWord(State* state, DisplayList** dl);
void runDl(State* state, DisplayList** dl);
void endDl(State* state, DisplayList** dl);
void rdpHalf1(State* state, DisplayList** dl);
void rdpHalf2(State* state, DisplayList** dl);
void sprite2DBase(State* state, DisplayList** dl);
void clearGeometryMode(State* state, DisplayList** dl);
void setGeometryMode(State* state, DisplayList** dl);
void setOtherModeL(State* state, DisplayList** dl);
void setOtherModeH(State* state, DisplayList** dl);
void texture(State* state, DisplayList** dl);
void setTextureImage(State* state, DisplayList** dl);
void setDepthImage(State* state, DisplayList** dl);
void setColorImage(State* state, DisplayList** dl);
} // namespace GBI_F3D

namespace GBI_F3DVESK {
void setup(GBI* gbi);
// Up to four triangles packed into the nibbles of w1 and w0.
void triX(State* state, DisplayList** dl);
} // namespace GBI_F3DVESK

namespace GBI_F3DTAVIK {
void setup(GBI* gbi);
}

namespace GBI_F3DWAVE {
void setup(GBI* gbi);
}

namespace GBI_F3DEX {
void setup(GBI* gbi);
// Identifies the microcode at w1 (text) and the first RDP half word (data) and
// installs its dialect in the middle of the list.
void loadUCode(State* state, DisplayList** dl);
void modifyVertex(State* state, DisplayList** dl);
void cullDl(State* state, DisplayList** dl);
void branchZ(State* state, DisplayList** dl);
} // namespace GBI_F3DEX

namespace GBI_F3DEX2 {
void setup(GBI* gbi);
void reset(State* state);
void moveWord(State* state, DisplayList** dl);
void setOtherModeL(State* state, DisplayList** dl);
void setOtherModeH(State* state, DisplayList** dl);
void setOtherMode(State* state, DisplayList** dl);
} // namespace GBI_F3DEX2

namespace GBI_F3DZEX2 {
void setup(GBI* gbi);
}

namespace GBI_L3DEX2 {
void setup(GBI* gbi);
void line3D(State* state, DisplayList** dl);
} // namespace GBI_L3DEX2

namespace GBI_S2DEX {
void setup(GBI* gbi);
void reset(State* state);
// Scaled one-cycle and unscaled copy backgrounds, from records at w1.
void bg1Cyc(State* state, DisplayList** dl);
void bgCopy(State* state, DisplayList** dl);
// Loads an object texture unless the record's status word shows it already loaded.
void objLoadTxtr(State* state, DisplayList** dl);
void objLoadTxSprite(State* state, DisplayList** dl);
void objLoadTxRect(State* state, DisplayList** dl);
void objLoadTxRectR(State* state, DisplayList** dl);
void objRenderMode(State* state, DisplayList** dl);
} // namespace GBI_S2DEX

namespace GBI_S2DEX2 {
void setup(GBI* gbi);
void reset(State* state);
void resetFromLoad(State* state);
} // namespace GBI_S2DEX2

namespace GBI_EXTENDED {
// The control no-op installed at each dialect's no-op opcode: a no-op whose w0 bits 0-23
// are 0x525464 detects, enables, disables, calls or branches by w1 bits 28-31.
void noOpHook(State* state, DisplayList** dl);
// Fills the table of extended commands by id.
void setup(std::array<GBIFunction, MapSize>& map);
} // namespace GBI_EXTENDED

} // namespace VE64
