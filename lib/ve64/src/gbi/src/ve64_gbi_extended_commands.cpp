/*
 * Decodes the extended display-list commands and passes their fields to the RSP, the RDP and the
 * renderer state. A list gets in through noOpHook(), where a marked no-op detects the set,
 * switches it on or off, or jumps. setup() copies the Commands table into the dispatch map by id.
 * Handlers with operand words read them ahead of the current pointer and then advance it by the
 * number of operands, so that the interpreter's own step lands on the next command.
 */
#include <cstring>
#include <iterator>

#include "common/ve64_rdram.h"
#include "gbi/ve64_gbi_dialects.h"
#include "ve64_gbi_rows.h"

namespace VE64::GBI_EXTENDED {

namespace {

constexpr uint32_t ControlMark = 0x525464;

// The operand words after the command word.
const DisplayList& word2(DisplayList** dl) { return (*dl)[1]; }
// Both helpers index from the current pointer, so a handler must finish reading before it advances
// *dl.
const DisplayList& word3(DisplayList** dl) { return (*dl)[2]; }

// ulx, uly in w0 and lrx, lry in w1, each a signed 16-bit value.
struct Rect {
    int32_t ulx, uly, lrx, lry;
};

Rect rectOf(const DisplayList& word) {
    // The high half of each word comes first: w0 = 0xFFF00010 gives ulx = -16 and uly = 16.
    return {signed16(word.w0 >> 16), signed16(word.w0), signed16(word.w1 >> 16), signed16(word.w1)};
}

ExtendedAlignment origins(uint32_t left, uint32_t right) {
    ExtendedAlignment alignment;
    alignment.leftOrigin = static_cast<uint16_t>(left);
    alignment.rightOrigin = static_cast<uint16_t>(right);
    return alignment;
}

// The rectangle alignment of ids 6 and 8: origins in w1, offsets in word 2.
ExtendedAlignment offsetAlignment(DisplayList** dl) {
    // Two 12-bit origins sit side by side: w1 = 0x00400200 gives left 0x200 and right 0x400. Bits
    // 24-31 are ignored.
    ExtendedAlignment alignment = origins((*dl)->p1(0, 12), (*dl)->p1(12, 12));
    const DisplayList& offsets = word2(dl);
    alignment.leftOffset = signed16(offsets.w0 >> 16);
    alignment.topOffset = signed16(offsets.w0);
    alignment.rightOffset = signed16(offsets.w1 >> 16);
    alignment.bottomOffset = signed16(offsets.w1);
    return alignment;
}

void noOp(State*, DisplayList**) {}
void print(State*, DisplayList**) {}

// Flip is w1 bit 27, the first bit above the right origin.
void texrectV1(State* state, DisplayList** dl) {
    const DisplayList* c = *dl;
    const Rect r = rectOf(word2(dl));
    // Four signed halves, passed on in the order w0 high, w0 low, w1 high, w1 low.
    const DisplayList& coords = word3(dl);
    state->rdp->drawTexRect(r.ulx, r.uly, r.lrx, r.lry, static_cast<uint8_t>(c->p1(0, 3)), signed16(coords.w0 >> 16),
                            signed16(coords.w0), signed16(coords.w1 >> 16), signed16(coords.w1), c->p1(27, 1) != 0,
                            origins(c->p1(3, 12), c->p1(15, 12)));
    *dl += 2;
}

void fillrectV1(State* state, DisplayList** dl) {
    const Rect r = rectOf(word2(dl));
    // The origins start at bit 0 here, while the texture rectangle's start at bit 3, above its
    // tile number.
    state->rdp->fillRect(r.ulx, r.uly, r.lrx, r.lry, origins((*dl)->p1(0, 12), (*dl)->p1(12, 12)));
    *dl += 1;
}

void setViewportV1(State* state, DisplayList** dl) {
    // The viewport's address is in w1 of the operand word; its w0 is not read. Both trailing
    // arguments are zero, as this command has no offset fields.
    state->rsp->setViewport(word2(dl).w1, static_cast<uint16_t>((*dl)->p1(0, 12)), 0, 0);
    *dl += 1;
}

void setScissorV1(State* state, DisplayList** dl) {
    const Rect r = rectOf(word2(dl));
    // The two-bit mode fills bits 0-1 and pushes the origins up to bits 2-13 and 14-25.
    state->rdp->setScissor(static_cast<uint8_t>((*dl)->p1(0, 2)), r.ulx, r.uly, r.lrx, r.lry,
                           origins((*dl)->p1(2, 12), (*dl)->p1(14, 12)));
    *dl += 1;
}

void setRectAlignV1(State* state, DisplayList** dl) {
    state->rdp->setRectAlign(offsetAlignment(dl));
    *dl += 1;
}

void setViewportAlignV1(State* state, DisplayList** dl) {
    const DisplayList& offsets = word2(dl);
    state->rsp->setViewportAlign(static_cast<uint16_t>((*dl)->p1(0, 12)), signed16(offsets.w0 >> 16),
                                 signed16(offsets.w0));
    *dl += 1;
}

void setScissorAlignV1(State* state, DisplayList** dl) {
    // Takes the origins and offsets from the command and word 2; only the bounds are left to read
    // from word 3.
    ExtendedAlignment alignment = offsetAlignment(dl);
    const DisplayList& bounds = word3(dl);
    // The bounds are unsigned, unlike the offsets: a half of 0xFFFF becomes 65535 here but -1 as
    // an offset.
    alignment.leftBound = static_cast<int32_t>(bounds.w0 >> 16);
    alignment.topBound = static_cast<int32_t>(bounds.w0 & 0xFFFF);
    alignment.rightBound = static_cast<int32_t>(bounds.w1 >> 16);
    alignment.bottomBound = static_cast<int32_t>(bounds.w1 & 0xFFFF);
    state->rdp->setScissorAlign(alignment);
    *dl += 2;
}

void setRefreshRateV1(State* state, DisplayList** dl) { state->setRefreshRate(static_cast<uint16_t>((*dl)->w1)); }

void vertexZTestV1(State* state, DisplayList** dl) { state->rsp->vertexTestZ((*dl)->p1(0, 8)); }
void endVertexZTestV1(State* state, DisplayList**) { state->rsp->endVertexTestZ(); }

// Word 1 w1 is the group id (a matrix address when editing by address); word 2 w0
// holds push, projection and the group's settings in two-bit fields.
void matrixGroupCommand(State* state, DisplayList** dl, bool byAddress) {
    const uint32_t id = (*dl)->w1;
    const DisplayList& bits = word2(dl);
    const auto setting = [&bits](uint32_t position, uint32_t width) {
        return static_cast<uint8_t>(bits.p0(position, width));
    };
    // The fields are packed without gaps from bit 2 to bit 25, above push (bit 0) and projection
    // (bit 1). A word of 0x0000000D therefore means push, no projection, decompose = 1 and pos =
    // 1, with the remaining settings 0.
    TransformGroup::Settings settings;
    settings.decompose = setting(2, 1);
    settings.pos = setting(3, 2);
    settings.rot = setting(5, 2);
    settings.sca = setting(7, 2);
    settings.skew = setting(9, 2);
    settings.persp = setting(11, 2);
    settings.vert = setting(13, 2);
    settings.tile = setting(15, 2);
    settings.order = setting(17, 2);
    settings.edit = setting(19, 1);
    settings.aspect = setting(20, 2);
    settings.tc = setting(22, 2);
    settings.lookAt = setting(24, 2);
    // The flag fills both trailing parameters: id 12 passes false twice, id 19 passes true twice.
    state->rsp->matrixId(id, bits.p0(0, 1) != 0, bits.p0(1, 1) != 0, settings, byAddress, byAddress);
    *dl += 1;
}

void matrixGroupV1(State* state, DisplayList** dl) { matrixGroupCommand(state, dl, false); }
void editGroupByAddressV1(State* state, DisplayList** dl) { matrixGroupCommand(state, dl, true); }

void popMatrixGroupV1(State* state, DisplayList** dl) {
    state->rsp->popMatrixId((*dl)->p1(0, 8), (*dl)->p0(8, 1) != 0);
}

void forceUpscale2DV1(State* state, DisplayList** dl) { state->rdp->forceUpscale2D((*dl)->p1(0, 1) != 0); }
void forceTrueBilerpV1(State* state, DisplayList** dl) {
    state->rdp->forceTrueBilerp(static_cast<uint8_t>((*dl)->p1(0, 2)));
}
void forceScaleLODV1(State* state, DisplayList** dl) { state->rdp->forceScaleLOD((*dl)->p1(0, 1) != 0); }
void forceBranchV1(State* state, DisplayList** dl) { state->rsp->forceBranch((*dl)->p1(0, 1) != 0); }
void setRenderToRAMV1(State* state, DisplayList** dl) { state->setRenderToRAM(static_cast<uint8_t>((*dl)->p1(0, 1))); }

void vertexV1(State* state, DisplayList** dl) {
    // Two byte-wide fields share w1, bits 8-15 passed before bits 0-7; the vertex address comes
    // from the operand word.
    state->rsp->setVertexEXV1(word2(dl).w1, (*dl)->p1(8, 8), (*dl)->p1(0, 8));
    *dl += 1;
}

// The push and pop commands, which take no operands.
template <void (RSP::*operation)()> void rspOperation(State* state, DisplayList**) { (state->rsp.get()->*operation)(); }
// The member function is a template argument, so each instantiation is a plain function that fits
// the handler table. get() is needed because the smart pointers have no ->* operator.
template <void (RDP::*operation)()> void rdpOperation(State* state, DisplayList**) { (state->rdp.get()->*operation)(); }

void setDitherNoiseStrengthV1(State* state, DisplayList** dl) {
    // Fixed point with 10 fraction bits: 0x400 gives 1.0 and 0x200 gives 0.5. The 16-bit field
    // tops out just below 64.
    state->setDitherNoiseStrength(static_cast<float>((*dl)->p1(0, 16)) / 1024.0f);
}

void setRDRAMExtendedV1(State* state, DisplayList** dl) { state->setExtendedRDRAM((*dl)->p1(0, 1) != 0); }
void setProjectionMatrixFloatV1(State* state, DisplayList** dl) { state->rsp->setProjectionMatrixFloat((*dl)->w1); }
void setViewMatrixFloatV1(State* state, DisplayList** dl) { state->rsp->setViewMatrixFloat((*dl)->w1); }
// The sense is inverted: the command's bit asks for near clipping, while setNoN asks for none, so
// a set bit passes false.
void setNearClippingV1(State* state, DisplayList** dl) { state->rsp->setNoN((*dl)->p1(0, 1) == 0); }

// The push bit has the F3DEX2 sense whatever the dialect.
void matrixFloatV1(State* state, DisplayList** dl) {
    // The XOR flips just the bits set in pushMask, which converts the push bit to the current
    // dialect's sense. With a mask of 0x01, a byte of 0x02 becomes 0x03; a mask of 0 leaves it
    // unchanged.
    state->rsp->matrixFloat(word2(dl).w1, static_cast<uint8_t>((*dl)->p1(0, 8) ^ state->rsp->pushMask));
    *dl += 1;
}

void setVertexSegmentV1(State* state, DisplayList** dl) {
    // Bit 0 is the on/off flag and bits 1-4 a number from 0 to 15; both operand halves are passed
    // on whole.
    state->rsp->setVertexSegmentV1((*dl)->p1(0, 1) != 0, (*dl)->p1(1, 4), word2(dl).w0, word2(dl).w1);
    *dl += 1;
}

void setTexcoordWrapPointV1(State* state, DisplayList** dl) {
    state->setTexcoordWrapPoint(signed16((*dl)->w1 >> 16), signed16((*dl)->w1));
}

// By command id: a row missing or added fails the assertion below.
constexpr GBIFunction Commands[] = {
    noOp,                                     // 0
    print,                                    // 1
    texrectV1,                                // 2
    fillrectV1,                               // 3
    setViewportV1,                            // 4
    setScissorV1,                             // 5
    setRectAlignV1,                           // 6
    setViewportAlignV1,                       // 7
    setScissorAlignV1,                        // 8
    setRefreshRateV1,                         // 9
    vertexZTestV1,                            // 10
    endVertexZTestV1,                         // 11
    matrixGroupV1,                            // 12
    popMatrixGroupV1,                         // 13
    forceUpscale2DV1,                         // 14
    forceTrueBilerpV1,                        // 15
    forceScaleLODV1,                          // 16
    forceBranchV1,                            // 17
    setRenderToRAMV1,                         // 18
    editGroupByAddressV1,                     // 19
    vertexV1,                                 // 20
    rspOperation<&RSP::pushViewport>,         // 21
    rspOperation<&RSP::popViewport>,          // 22
    rdpOperation<&RDP::pushScissor>,          // 23
    rdpOperation<&RDP::popScissor>,           // 24
    rspOperation<&RSP::pushOtherMode>,        // 25
    rspOperation<&RSP::popOtherMode>,         // 26
    rdpOperation<&RDP::pushCombine>,          // 27
    rdpOperation<&RDP::popCombine>,           // 28
    rspOperation<&RSP::pushProjectionMatrix>, // 29
    rspOperation<&RSP::popProjectionMatrix>,  // 30
    rdpOperation<&RDP::pushEnvColor>,         // 31
    rdpOperation<&RDP::popEnvColor>,          // 32
    rdpOperation<&RDP::pushBlendColor>,       // 33
    rdpOperation<&RDP::popBlendColor>,        // 34
    rdpOperation<&RDP::pushFogColor>,         // 35
    rdpOperation<&RDP::popFogColor>,          // 36
    rdpOperation<&RDP::pushFillColor>,        // 37
    rdpOperation<&RDP::popFillColor>,         // 38
    rdpOperation<&RDP::pushPrimColor>,        // 39
    rdpOperation<&RDP::popPrimColor>,         // 40
    rspOperation<&RSP::pushGeometryMode>,     // 41
    rspOperation<&RSP::popGeometryMode>,      // 42
    setDitherNoiseStrengthV1,                 // 43
    setRDRAMExtendedV1,                       // 44
    setProjectionMatrixFloatV1,               // 45
    setViewMatrixFloatV1,                     // 46
    setNearClippingV1,                        // 47
    matrixFloatV1,                            // 48
    setVertexSegmentV1,                       // 49
    setTexcoordWrapPointV1,                   // 50
};

// This checks the number of rows, not their order: two swapped rows still compile and exchange
// their ids, so a new command belongs at the end, with MapSize raised to match.
static_assert(std::size(Commands) == MapSize);

} // namespace

void noOpHook(State* state, DisplayList** dl) {
    // Without the mark this is an ordinary no-op, so existing lists pass through unaffected.
    if ((*dl)->p0(0, 24) != ControlMark) {
        return;
    }
    // The top four bits select the operation, leaving 28 for the parameter, enough for a segmented
    // address with a segment number of 0-15. For example, w1 = 0x36001000 is operation 3 on
    // address 0x06001000.
    const uint32_t parameter = (*dl)->p1(0, 28);
    switch ((*dl)->p1(28, 4)) {
    case 0: {
        // Detection: the list learns that the set exists.
        const uint32_t address = state->rsp->fromSegmentedMasked(parameter);
        uint8_t* word = state->fromRDRAM(address);
        // The write happens only if the address resolves and rdramSpan grants all four bytes;
        // otherwise memory is left as it was.
        if (word != nullptr && rdramSpan(static_cast<uint64_t>(word - state->RDRAM), 4) == 4) {
            const uint32_t one = 1;
            // Stores 1 in host order, the order in which RDRAM words are kept; memcpy avoids any
            // alignment demand on the byte pointer.
            std::memcpy(word, &one, sizeof(one));
        }
        break;
    }
    case 1:
        // The low byte is the opcode that the list picks for its extended commands.
        state->enableExtendedGBI(static_cast<uint8_t>(parameter & 0xFF));
        break;
    case 2:
        state->disableExtendedGBI();
        break;
    case 3:
        // The push must come before *dl is overwritten, or the position to return to would be
        // lost.
        state->pushReturnAddress(*dl);
        *dl = jumpTarget(state, state->rsp->fromSegmentedMasked(parameter));
        break;
    // Same jump as operation 3 but with no return address pushed, so the target does not come back
    // to this point.
    case 4:
        *dl = jumpTarget(state, state->rsp->fromSegmentedMasked(parameter));
        break;
    // Operations 5 to 15 are ignored and leave the pointer alone, so the list continues with the
    // next command.
    default:
        break;
    }
}

void setup(std::array<GBIFunction, MapSize>& map) {
    // Overwrites each of the map's entries, so it has to run after initialize(), which would clear
    // them again.
    for (uint32_t id = 0; id < MapSize; id++) {
        map[id] = Commands[id];
    }
}

} // namespace VE64::GBI_EXTENDED
