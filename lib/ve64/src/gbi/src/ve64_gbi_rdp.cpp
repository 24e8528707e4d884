/*
 * Decodes raw RDP commands and passes their fields to the state's RDP object. A handler gets the
 * list pointer, picks bit fields out of the command's two words and makes the matching call; only
 * the texture rectangles move the pointer, since they span three commands. A constant table pairs
 * handlers with opcodes, and setup copies it into a GBI map. Image addresses are passed on just as
 * they stand in the command, and the S2DEX set-ups put F3D handlers over those entries.
 */
#include "gbi/ve64_gbi_dialects.h"
#include "ve64_gbi_rows.h"

namespace VE64::GBI_RDP {

namespace {

void texrectCommon(State* state, DisplayList** dl, bool flip) {
    const DisplayList* command = *dl;
    // The next two commands serve only as operands: w1 of the first holds s and t, w1 of the
    // second their steps, each pair as a signed high and low half. Their opcodes are not checked
    // here, so a caller that is unsure has to look first, as rdpHalf0 does.
    const DisplayList& first = command[1];
    const DisplayList& second = command[2];
    state->rdp->drawTexRect(static_cast<int32_t>(command->p1(12, 12)), static_cast<int32_t>(command->p1(0, 12)),
                            static_cast<int32_t>(command->p0(12, 12)), static_cast<int32_t>(command->p0(0, 12)),
                            static_cast<uint8_t>(command->p1(24, 3)), signed16(first.w1 >> 16), signed16(first.w1),
                            signed16(second.w1 >> 16), signed16(second.w1), flip);
    *dl += 2;
}

void texrectFlip(State* state, DisplayList** dl) { texrectCommon(state, dl, true); }

// Nothing has to be done for these syncs, but the entry gives their opcodes a handler to call.
void syncNoOp(State*, DisplayList**) {}

// The interrupt is raised after the sync call, so that the game is not told of completion before
// the sync has been asked for.
void fullSync(State* state, DisplayList**) {
    state->fullSync();
    state->dpInterrupt();
}

// Green and blue each get a centre and a scale of 8 bits from w1 and a 12-bit width from w0, green
// from the higher bits.
void setKeyGB(State* state, DisplayList** dl) {
    const DisplayList* c = *dl;
    state->rdp->setKeyGB(c->p1(24, 8), c->p1(16, 8), c->p0(12, 12), c->p1(8, 8), c->p1(0, 8), c->p0(0, 12));
}

void setKeyR(State* state, DisplayList** dl) {
    const DisplayList* c = *dl;
    state->rdp->setKeyR(c->p1(8, 8), c->p1(0, 8), c->p1(16, 12));
}

void setConvert(State* state, DisplayList** dl) {
    const DisplayList* c = *dl;
    const auto k = [](uint32_t v) { return static_cast<int32_t>(v); };
    // The third coefficient straddles the words: its upper 4 bits end w0 and its lower 5 bits
    // start w1. Parts of 10 and 3 give 10 * 32 + 3 = 323.
    state->rdp->setConvert(k(c->p0(13, 9)), k(c->p0(4, 9)), k((c->p0(0, 4) << 5) | c->p1(27, 5)), k(c->p1(18, 9)),
                           k(c->p1(9, 9)), k(c->p1(0, 9)));
}

// The corners are 12-bit values in quarter pixels, so 1280 stands for pixel 320.
void setScissor(State* state, DisplayList** dl) {
    const DisplayList* c = *dl;
    state->rdp->setScissor(static_cast<uint8_t>(c->p1(24, 2)), static_cast<int32_t>(c->p0(12, 12)),
                           static_cast<int32_t>(c->p0(0, 12)), static_cast<int32_t>(c->p1(12, 12)),
                           static_cast<int32_t>(c->p1(0, 12)));
}

void setPrimDepth(State* state, DisplayList** dl) {
    state->rdp->setPrimDepth(static_cast<uint16_t>((*dl)->w1 >> 16), static_cast<uint16_t>((*dl)->w1));
}

// The 24-bit field leaves out the opcode in the top byte of w0.
void setOtherMode(State* state, DisplayList** dl) { state->rdp->setOtherMode((*dl)->p0(0, 24), (*dl)->w1); }

// The load and tile-size commands: tile w1 bits 24-26, upper left in w0 and lower
// right (or dxt) in w1, 12 bits each.
template <void (RDP::*operation)(uint8_t, uint16_t, uint16_t, uint16_t, uint16_t)>
void tileCommand(State* state, DisplayList** dl) {
    // The operation is a template argument, so each instance is a plain function that fits the
    // command table.
    const DisplayList* c = *dl;
    (state->rdp.get()->*operation)(static_cast<uint8_t>(c->p1(24, 3)), static_cast<uint16_t>(c->p0(12, 12)),
                                   static_cast<uint16_t>(c->p0(0, 12)), static_cast<uint16_t>(c->p1(12, 12)),
                                   static_cast<uint16_t>(c->p1(0, 12)));
}

// After the palette, the wrap mode, mask and shift are each passed for t before s, in the order of
// the bits in w1.
void setTile(State* state, DisplayList** dl) {
    const DisplayList* c = *dl;
    const auto u8 = [](uint32_t v) { return static_cast<uint8_t>(v); };
    state->rdp->setTile(u8(c->p1(24, 3)), u8(c->p0(21, 3)), u8(c->p0(19, 2)), static_cast<uint16_t>(c->p0(9, 9)),
                        static_cast<uint16_t>(c->p0(0, 9)), u8(c->p1(20, 4)), u8(c->p1(18, 2)), u8(c->p1(8, 2)),
                        u8(c->p1(14, 4)), u8(c->p1(4, 4)), u8(c->p1(10, 4)), u8(c->p1(0, 4)));
}

// The lower right corner is in w0 and the upper left in w1, so the words are read in reverse to
// pass the upper left first.
void fillRect(State* state, DisplayList** dl) {
    const DisplayList* c = *dl;
    state->rdp->fillRect(static_cast<int32_t>(c->p1(12, 12)), static_cast<int32_t>(c->p1(0, 12)),
                         static_cast<int32_t>(c->p0(12, 12)), static_cast<int32_t>(c->p0(0, 12)));
}

void setFillColor(State* state, DisplayList** dl) { state->rdp->setFillColor((*dl)->w1); }
void setFogColor(State* state, DisplayList** dl) { state->rdp->setFogColor((*dl)->w1); }
void setBlendColor(State* state, DisplayList** dl) { state->rdp->setBlendColor((*dl)->w1); }
void setEnvColor(State* state, DisplayList** dl) { state->rdp->setEnvColor((*dl)->w1); }

void setPrimColor(State* state, DisplayList** dl) {
    state->rdp->setPrimColor(static_cast<uint8_t>((*dl)->p0(0, 8)), static_cast<uint8_t>((*dl)->p0(8, 5)), (*dl)->w1);
}

void setCombine(State* state, DisplayList** dl) {
    // The lower half keeps all of w0, opcode included: w0 0xFC000001 and w1 2 give
    // 0x00000002FC000001.
    state->rdp->setCombine((static_cast<uint64_t>((*dl)->w1) << 32) | (*dl)->w0);
}

void setTextureImage(State* state, DisplayList** dl) {
    // The width is stored less one, so a field of 319 means 320 pixels.
    const ImageFields image(*dl);
    state->rdp->setTextureImage(image.format, image.size, image.width, (*dl)->w1);
}

void setDepthImage(State* state, DisplayList** dl) { state->rdp->setDepthImage((*dl)->w1); }

void setColorImage(State* state, DisplayList** dl) {
    const ImageFields image(*dl);
    state->rdp->setColorImage(image.format, image.size, image.width, (*dl)->w1);
}

// 0xC0 to 0xE3 and 0xF1 are not RDP commands a list carries; dialects fill them.
constexpr CommandRow Commands[] = {
    {0x00, noOp},
    {0xE4, texrect},
    {0xE5, texrectFlip},
    {0xE6, syncNoOp},
    {0xE7, syncNoOp},
    {0xE8, syncNoOp},
    {0xE9, fullSync},
    {0xEA, setKeyGB},
    {0xEB, setKeyR},
    {0xEC, setConvert},
    {0xED, setScissor},
    {0xEE, setPrimDepth},
    {0xEF, setOtherMode},
    {0xF0, tileCommand<&RDP::loadTLUT>},
    {0xF2, tileCommand<&RDP::setTileSize>},
    {0xF3, tileCommand<&RDP::loadBlock>},
    {0xF4, tileCommand<&RDP::loadTile>},
    {0xF5, setTile},
    {0xF6, fillRect},
    {0xF7, setFillColor},
    {0xF8, setFogColor},
    {0xF9, setBlendColor},
    {0xFA, setPrimColor},
    {0xFB, setEnvColor},
    {0xFC, setCombine},
    {0xFD, setTextureImage},
    {0xFE, setDepthImage},
    {0xFF, setColorImage},
};

} // namespace

void noOp(State*, DisplayList**) {}

void texrect(State* state, DisplayList** dl) { texrectCommon(state, dl, false); }

void setup(GBI* gbi, bool highLevel) {
    // Masking causes no clash: 0xE4 to 0xFF become 0x24 to 0x3F and 0x00 stays 0. Opcodes without
    // a row keep what the map already holds.
    for (const CommandRow& row : Commands) {
        gbi->map[highLevel ? row.opcode : (row.opcode & 0x3F)] = row.handler;
    }
}

} // namespace VE64::GBI_RDP
