#include "gbi/ve64_gbi_dialects.h"
#include "hle/ve64_interpreter.h"
#include "ve64_gbi_rows.h"

namespace VE64 {

namespace {

// F3DEX and F3DEX2 store vertex indices doubled: each field is read one bit up.
void drawDoubled(State* state, uint32_t word) {
    state->rsp->drawIndexedTri((word >> 17) & 0x7F, (word >> 9) & 0x7F, (word >> 1) & 0x7F);
}

} // namespace

namespace GBI_F3DEX {

namespace {

void vertex(State* state, DisplayList** dl) { state->rsp->setVertex((*dl)->w1, (*dl)->p0(10, 6), (*dl)->p0(17, 7)); }

void tri1(State* state, DisplayList** dl) { drawDoubled(state, (*dl)->w1); }

void tri2(State* state, DisplayList** dl) {
    drawDoubled(state, (*dl)->w0);
    drawDoubled(state, (*dl)->w1);
}

void quad(State* state, DisplayList** dl) {
    const DisplayList* c = *dl;
    const uint32_t a = c->p1(25, 7), b = c->p1(17, 7), cc = c->p1(9, 7), d = c->p1(1, 7);
    state->rsp->drawIndexedTri(a, b, cc);
    state->rsp->drawIndexedTri(a, cc, d);
}

} // namespace

void loadUCode(State* state, DisplayList** dl) {
    if (Interpreter* interpreter = state->ext.interpreter) {
        state->flush();
        interpreter->loadUCodeGBI((*dl)->w1, state->rdpHalf1, false);
    }
}

void modifyVertex(State* state, DisplayList** dl) {
    state->rsp->modifyVertex((*dl)->p0(1, 15), (*dl)->p0(16, 8), (*dl)->w1);
}

void cullDl(State*, DisplayList**) {}

void branchZ(State* state, DisplayList** dl) { state->rsp->branchZ(state->rdpHalf1, (*dl)->p0(1, 11), (*dl)->w1, dl); }

void setup(GBI* gbi) {
    GBI_F3D::setup(gbi);
    gbi->resetFromLoadFunction = GBI_F3D::reset;
    installRows(gbi, {
                         {0x04, vertex},
                         {0xAF, loadUCode},
                         {0xB0, branchZ},
                         {0xB1, tri2},
                         {0xB2, modifyVertex},
                         {0xB5, quad},
                         {0xBE, cullDl},
                         {0xBF, tri1},
                     });
}

} // namespace GBI_F3DEX

namespace GBI_F3DEX2 {

namespace {

void vertex(State* state, DisplayList** dl) {
    const uint32_t count = (*dl)->p0(12, 8);
    const uint32_t end = (*dl)->p0(1, 7);
    state->rsp->setVertex((*dl)->w1, count, end - count);
}

void tri1(State* state, DisplayList** dl) { drawDoubled(state, (*dl)->w0); }

void tri2(State* state, DisplayList** dl) {
    drawDoubled(state, (*dl)->w0);
    drawDoubled(state, (*dl)->w1);
}

void line3D(State*, DisplayList**) {}

void special1(State* state, DisplayList** dl) {
    if (state->rsp->hRevision && (*dl)->p0(0, 8) == 1) {
        state->rsp->specialComputeModelViewProj();
    }
}

void dmaIO(State*, DisplayList**) {}

void texture(State* state, DisplayList** dl) {
    const DisplayList* c = *dl;
    state->rsp->setTexture(static_cast<uint8_t>(c->p0(8, 3)), static_cast<uint8_t>(c->p0(11, 3)),
                           static_cast<uint8_t>(c->p0(1, 7)), static_cast<uint16_t>(c->w1 >> 16),
                           static_cast<uint16_t>(c->w1));
}

// w1 counts bytes: one matrix per 64.
void popMatrix(State* state, DisplayList** dl) { state->rsp->popMatrix((*dl)->w1 >> 6); }

void geometryMode(State* state, DisplayList** dl) { state->rsp->modifyGeometryMode((*dl)->p0(0, 24), (*dl)->w1); }

// The push bit has the opposite sense of F3D's.
void matrix(State* state, DisplayList** dl) {
    state->rsp->matrix((*dl)->w1, static_cast<uint8_t>((*dl)->p0(0, 8) ^ state->rsp->pushMask));
}

void moveMem(State* state, DisplayList** dl) {
    const uint32_t address = (*dl)->w1;
    switch ((*dl)->p0(0, 8)) {
    case 0x08:
        state->rsp->setViewport(address);
        break;
    case 0x0E:
        state->rsp->forceMatrix(address);
        break;
    case 0x0A: {
        const uint32_t offset = ((*dl)->p0(8, 8) * 8) & 0xFF;
        if (offset < 48) {
            state->rsp->setLookAt(offset / 24, address);
        } else {
            state->rsp->setLight(offset / 24 - 2, address);
        }
        break;
    }
    default:
        break;
    }
}

// The other-mode field commands give length - 1 and the shift from the top of the word.
struct ModeField {
    uint32_t length;
    uint32_t shift;
};

ModeField modeField(const DisplayList* c) {
    const uint32_t length = c->p0(0, 8) + 1;
    const int64_t shift = 32 - static_cast<int64_t>(length) - static_cast<int64_t>(c->p0(8, 8));
    return {length, shift < 0 ? 0u : static_cast<uint32_t>(shift)};
}

} // namespace

void moveWord(State* state, DisplayList** dl) {
    const uint32_t index = (*dl)->p0(16, 8);
    const uint32_t offset = (*dl)->p0(0, 16);
    const uint32_t value = (*dl)->w1;
    RSP& rsp = *state->rsp;
    switch (index) {
    case 0x00:
        rsp.insertMatrix(offset, value);
        break;
    case 0x02:
        rsp.setLightCount(static_cast<int32_t>((value / 24) & 0xFF));
        break;
    case 0x04:
        rsp.setClipRatioEdge(((offset - 4) >> 3) & 0xFF, signed16(value));
        break;
    case 0x06:
        rsp.setSegment((*dl)->p0(2, 4), value);
        break;
    case 0x08:
        rsp.setFog(signed16(value >> 16), signed16(value));
        break;
    case 0x0A:
        rsp.setLightColor((offset / 24) & 0xFF, value);
        break;
    case 0x0C:
        rsp.setModelViewProjChanged(value == 0);
        break;
    case 0x0E:
        rsp.setPerspNorm(value);
        break;
    default:
        break;
    }
}

void setOtherModeL(State* state, DisplayList** dl) {
    const ModeField f = modeField(*dl);
    state->rsp->setOtherModeL(f.length, f.shift, (*dl)->w1);
}

void setOtherModeH(State* state, DisplayList** dl) {
    const ModeField f = modeField(*dl);
    state->rsp->setOtherModeH(f.length, f.shift, (*dl)->w1);
}

void setOtherMode(State* state, DisplayList** dl) { state->rsp->setOtherMode((*dl)->p0(0, 24), (*dl)->w1); }

void reset(State* state) { state->rsp->setClipRatioAll(2); }

void setup(GBI* gbi) {
    setF3DEX2StyleConstants(gbi);
    gbi->resetFunction = reset;
    gbi->resetFromLoadFunction = reset;
    installRows(gbi, {
                         {0x01, vertex},
                         {0x02, GBI_F3DEX::modifyVertex},
                         {0x03, GBI_F3DEX::cullDl},
                         {0x04, GBI_F3DEX::branchZ},
                         {0x05, tri1},
                         {0x06, tri2},
                         {0x07, tri2},
                         {0x08, line3D},
                         {0xD5, special1},
                         {0xD6, dmaIO},
                         {0xD7, texture},
                         {0xD8, popMatrix},
                         {0xD9, geometryMode},
                         {0xDA, matrix},
                         {0xDB, moveWord},
                         {0xDC, moveMem},
                         {0xDD, GBI_F3DEX::loadUCode},
                         {0xDE, GBI_F3D::runDl},
                         {0xDF, GBI_F3D::endDl},
                         {0xE0, GBI_EXTENDED::noOpHook},
                         {0xE1, GBI_F3D::rdpHalf1},
                         {0xE2, setOtherModeL},
                         {0xE3, setOtherModeH},
                         {0xEF, setOtherMode},
                         {0xF1, GBI_F3D::rdpHalf2},
                         {0xFD, GBI_F3D::setTextureImage},
                         {0xFE, GBI_F3D::setDepthImage},
                         {0xFF, GBI_F3D::setColorImage},
                     });
}

} // namespace GBI_F3DEX2

namespace GBI_F3DZEX2 {

namespace {

void branchW(State* state, DisplayList** dl) { state->rsp->branchW(state->rdpHalf1, (*dl)->p0(1, 7), (*dl)->w1, dl); }

} // namespace

void setup(GBI* gbi) {
    GBI_F3DEX2::setup(gbi);
    installRows(gbi, {{0x04, branchW}});
}

} // namespace GBI_F3DZEX2

namespace GBI_L3DEX2 {

void line3D(State*, DisplayList**) {}

void setup(GBI* gbi) {
    GBI_F3DEX2::setup(gbi);
    installRows(gbi, {{0x08, line3D}});
}

} // namespace GBI_L3DEX2

} // namespace VE64
