// Recording of projections and of the transform-group bookkeeping the vertex path
// asks for. This form records the transforms, viewport, origin and clip ratios of a
// changed projection and opens the projection in the current framebuffer pair; it
// keeps no transform groups and no address map yet, so vertices and projections carry
// group index 0.
#include "hle/ve64_rsp.h"
#include "hle/ve64_state.h"

namespace VE64 {

void RSP::addCurrentProjection(Projection::Type type) {
    Workload& w = state->workload();
    DrawData& d = w.drawData;
    if (projectionMatrixChanged || viewportChanged) {
        using hlslpp::mul;
        const int32_t t = projectionMatrixStackSize - 1;
        curViewProjIndex = static_cast<uint16_t>(d.viewTransforms.size());
        d.viewTransforms.push_back(mul(extended.invViewMatrix, viewMatrixStack[t]));
        d.projTransforms.push_back(mul(extended.invProjMatrix, projMatrixStack[t]));
        d.viewProjTransforms.push_back(mul(extended.invViewProjMatrix, viewProjMatrixStack[t]));
        d.rspViewports.push_back(viewport());
        d.viewportOrigins.push_back(extended.viewportOrigins[viewportStackSize - 1]);
        d.viewportClipRatios.insert(d.viewportClipRatios.end(), clipRatios.begin(), clipRatios.end());
        projectionMatrixChanged = false;
        viewportChanged = false;
    }
    curProjectionIndex =
        static_cast<int32_t>(w.fbPairs[w.currentFramebufferPairIndex()].changeProjection(curViewProjIndex, type));
}

void RSP::recordModelGroup() {}

void RSP::recordWorldSource() {}

void RSP::selectSlotModelGroup() {}

} // namespace VE64
