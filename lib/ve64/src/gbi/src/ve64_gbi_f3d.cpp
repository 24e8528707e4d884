#include "gbi/ve64_gbi_dialects.h"
#include "ve64_gbi_rows.h"

namespace VE64 {

namespace GBI_F3D {

namespace {

void vertex(State* state, DisplayList** dl) {
    state->rsp->setVertex((*dl)->w1, (*dl)->p0(20, 4) + 1, (*dl)->p0(16, 4));
}

// F3D indices are stored multiplied by 10, the byte step of its vertex buffer.
void quad(State* state, DisplayList** dl) {
    const DisplayList* c = *dl;
    const uint32_t a = c->p1(24, 8) / 10, b = c->p1(16, 8) / 10, cc = c->p1(8, 8) / 10, d = c->p1(0, 8) / 10;
    state->rsp->drawIndexedTri(a, b, cc);
    state->rsp->drawIndexedTri(a, cc, d);
}

void tri1(State* state, DisplayList** dl) {
    const DisplayList* c = *dl;
    state->rsp->drawIndexedTri(c->p1(16, 8) / 10, c->p1(8, 8) / 10, c->p1(0, 8) / 10);
}

void popMatrix(State* state, DisplayList** dl) {
    if ((*dl)->w1 == 0) {
        state->rsp->popMatrix(1);
    }
}

void cullDl(State*, DisplayList**) {}

} // namespace

void matrix(State* state, DisplayList** dl) { state->rsp->matrix((*dl)->w1, static_cast<uint8_t>((*dl)->p0(16, 8))); }

void moveMem(State* state, DisplayList** dl) {
    const uint32_t index = (*dl)->p0(16, 8);
    const uint32_t address = (*dl)->w1;
    RSP& rsp = *state->rsp;
    if (index == 0x80) {
        rsp.setViewport(address);
    } else if (index == 0x82) {
        rsp.setLookAt(1, address);
    } else if (index == 0x84) {
        rsp.setLookAt(0, address);
    } else if (index >= 0x86 && index <= 0x94 && (index & 1) == 0) {
        rsp.setLight((index - 0x86) / 2, address);
    } else if (index == 0x9E) {
        rsp.forceMatrix(address);
        // The matrix's remaining words travel in the next three commands.
        *dl += 3;
    }
}

void moveWord(State* state, DisplayList** dl) {
    const uint32_t index = (*dl)->p0(0, 8);
    const uint32_t offset = (*dl)->p0(8, 16);
    const uint32_t value = (*dl)->w1;
    RSP& rsp = *state->rsp;
    switch (index) {
    case 0x02:
        rsp.setLightCount(static_cast<int32_t>((value / 32 - 1) & 0xFF));
        break;
    case 0x04:
        rsp.setClipRatioEdge(((offset - 4) >> 3) & 0xFF, signed16(value));
        break;
    case 0x06:
        rsp.setSegment((*dl)->p0(10, 4), value);
        break;
    case 0x08:
        rsp.setFog(signed16(value >> 16), signed16(value));
        break;
    case 0x0A:
        rsp.setLightColor((offset >> 5) & 0xFF, value);
        break;
    case 0x0C:
        rsp.modifyVertex(offset / 40, offset % 40, value);
        break;
    default:
        break;
    }
}

void runDl(State* state, DisplayList** dl) {
    const uint32_t target = state->rsp->fromSegmentedMasked((*dl)->w1);
    if ((*dl)->p0(16, 1) == 0) {
        state->pushReturnAddress(*dl);
    }
    *dl = jumpTarget(state, target);
}

void endDl(State* state, DisplayList** dl) { *dl = state->popReturnAddress(); }

void rdpHalf1(State* state, DisplayList** dl) { state->rdpHalf1 = (*dl)->w1; }
void rdpHalf2(State* state, DisplayList** dl) { state->rdpHalf2 = (*dl)->w1; }
void sprite2DBase(State*, DisplayList**) {}
void clearGeometryMode(State* state, DisplayList** dl) { state->rsp->clearGeometryMode((*dl)->w1); }
void setGeometryMode(State* state, DisplayList** dl) { state->rsp->setGeometryMode((*dl)->w1); }

void setOtherModeL(State* state, DisplayList** dl) {
    state->rsp->setOtherModeL((*dl)->p0(0, 8), (*dl)->p0(8, 8), (*dl)->w1);
}

void setOtherModeH(State* state, DisplayList** dl) {
    state->rsp->setOtherModeH((*dl)->p0(0, 8), (*dl)->p0(8, 8), (*dl)->w1);
}

void texture(State* state, DisplayList** dl) {
    const DisplayList* c = *dl;
    state->rsp->setTexture(static_cast<uint8_t>(c->p0(8, 3)), static_cast<uint8_t>(c->p0(11, 3)),
                           static_cast<uint8_t>(c->p0(0, 8)), static_cast<uint16_t>(c->w1 >> 16),
                           static_cast<uint16_t>(c->w1));
}

void setTextureImage(State* state, DisplayList** dl) {
    const ImageFields image(*dl);
    state->rsp->setTextureImage(image.format, image.size, image.width, (*dl)->w1);
}

void setDepthImage(State* state, DisplayList** dl) { state->rsp->setDepthImage((*dl)->w1); }

void setColorImage(State* state, DisplayList** dl) {
    const ImageFields image(*dl);
    state->rsp->setColorImage(image.format, image.size, image.width, (*dl)->w1);
}

void reset(State* state) {
    state->rsp->setLookAtVectors(hlslpp::float3(0.0f, 1.0f, 0.0f), hlslpp::float3(1.0f, 0.0f, 0.0f));
    state->rsp->setFog(256, 0);
}

void setup(GBI* gbi) {
    setF3DStyleConstants(gbi);
    gbi->resetFunction = reset;
    installRows(gbi, {
                         {0x00, GBI_EXTENDED::noOpHook},
                         {0x01, matrix},
                         {0x03, moveMem},
                         {0x04, vertex},
                         {0x06, runDl},
                         {0x09, sprite2DBase},
                         {0xB3, rdpHalf2},
                         {0xB4, rdpHalf1},
                         {0xB5, quad},
                         {0xB6, clearGeometryMode},
                         {0xB7, setGeometryMode},
                         {0xB8, endDl},
                         {0xB9, setOtherModeL},
                         {0xBA, setOtherModeH},
                         {0xBB, texture},
                         {0xBC, moveWord},
                         {0xBD, popMatrix},
                         {0xBE, cullDl},
                         {0xBF, tri1},
                         {0xC0, GBI_RDP::noOp},
                         {0xFD, setTextureImage},
                         {0xFE, setDepthImage},
                         {0xFF, setColorImage},
                     });
}

} // namespace GBI_F3D

namespace GBI_F3DVESK {

void triX(State* state, DisplayList** dl) {
    uint32_t low = (*dl)->w0;
    uint32_t high = (*dl)->w1;
    if (high == 0) {
        return;
    }
    while (true) {
        state->rsp->drawIndexedTri(high & 0xF, (high >> 4) & 0xF, low & 0xF);
        if (high <= 0xFF) {
            return;
        }
        high >>= 8;
        low >>= 4;
    }
}

void setup(GBI* gbi) {
    GBI_F3D::setup(gbi);
    installRows(gbi, {{0xB1, triX}, {0xBD, GBI_F3D::moveWord}});
}

} // namespace GBI_F3DVESK

namespace GBI_F3DTAVIK {

namespace {

void vertex(State* state, DisplayList** dl) {
    state->rsp->setVertexTAVIK((*dl)->w1, (*dl)->p0(20, 4) + 1, (*dl)->p0(16, 4));
}

void vertexColor(State* state, DisplayList** dl) { state->rsp->setVertexColorTAVIK((*dl)->w1); }

} // namespace

void setup(GBI* gbi) {
    GBI_F3D::setup(gbi);
    installRows(gbi, {{0x04, vertex}, {0x07, vertexColor}, {0xB1, GBI_F3DVESK::triX}});
}

} // namespace GBI_F3DTAVIK

namespace GBI_F3DWAVE {

namespace {

// Indices are stored multiplied by 5.
void vertex(State* state, DisplayList** dl) { state->rsp->setVertex((*dl)->w1, (*dl)->p0(9, 7), (*dl)->p0(16, 8) / 5); }

void triangleOf(State* state, uint32_t word) {
    state->rsp->drawIndexedTri(((word >> 16) & 0xFF) / 5, ((word >> 8) & 0xFF) / 5, (word & 0xFF) / 5);
}

void tri1(State* state, DisplayList** dl) { triangleOf(state, (*dl)->w1); }

void tri2(State* state, DisplayList** dl) {
    triangleOf(state, (*dl)->w0);
    triangleOf(state, (*dl)->w1);
}

void quad(State* state, DisplayList** dl) {
    const DisplayList* c = *dl;
    const uint32_t a = c->p1(24, 8) / 5, b = c->p1(16, 8) / 5, cc = c->p1(8, 8) / 5, d = c->p1(0, 8) / 5;
    state->rsp->drawIndexedTri(a, b, cc);
    state->rsp->drawIndexedTri(a, cc, d);
}

} // namespace

void setup(GBI* gbi) {
    GBI_F3D::setup(gbi);
    installRows(gbi, {
                         {0x04, vertex},
                         {0xB1, tri2},
                         {0xB2, GBI_F3D::rdpHalf2},
                         {0xB3, GBI_F3D::rdpHalf1},
                         {0xB4, nullptr},
                         {0xB5, quad},
                         {0xBF, tri1},
                     });
}

} // namespace GBI_F3DWAVE

} // namespace VE64
