#include "hle/ve64_rsp.h"

#include "gbi/ve64_gbi.h"

namespace VE64 {

RSP::RSP(State* state) : state(state) { reset(); }

void RSP::reset() {
    otherModeStack.fill({});
    otherModeStack[0] = {0x00000000u, 0x00080CFFu};
    otherModeStackSize = 1;
    geometryModeStack.fill(0);
    geometryModeStack[0] = 0x00800000u;
    geometryModeStackSize = 1;
    texture = {};
    lights.fill({});
    lightCount = 0;
    segments.fill(0);
    qmr = {};
    clearExtended();
}

void RSP::clearExtended() {
    extended.vertexTestZ = 0;
    extended.testZIndex = 0;
    extended.viewportAlign = {};
    extended.viewportOrigins[0] = 0x800;
    for (int i = 0; i < 2; i++) {
        extended.vertexSegmentAddresses[i] = 0;
        extended.vertexSegmentReferences[i] = 0;
        extended.vertexSegmentEnabled[i] = false;
    }
    extended.forceBranch = false;
}

void RSP::setGBI(const GBI* gbi) {
    cullBothMask = gbi->constant(F3DENUM::G_CULL_BOTH);
    cullFrontMask = gbi->constant(F3DENUM::G_CULL_FRONT);
    projMask = gbi->constant(F3DENUM::G_MTX_PROJECTION);
    loadMask = gbi->constant(F3DENUM::G_MTX_LOAD);
    pushMask = gbi->constant(F3DENUM::G_MTX_PUSH);
    shadingSmoothMask = gbi->constant(F3DENUM::G_SHADING_SMOOTH);
    noN = gbi->flags.noN;
    pointLighting = gbi->pointLighting;
}

} // namespace VE64
