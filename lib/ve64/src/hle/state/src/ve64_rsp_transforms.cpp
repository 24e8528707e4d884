// The geometry co-processor's records of transforms in the workload being filled:
// projections with their view, projection and viewport, the world-transform
// bookkeeping, and the transform groups the extended matrix-group commands set.
#include "hle/ve64_rsp.h"

#include "hle/ve64_state.h"

namespace VE64 {

namespace {

// Appends a changed group stack's top to the draw data and remembers its index.
uint32_t recordGroup(DrawData& d, const TransformGroup& top, bool& changed, uint32_t& index) {
    // An unchanged top keeps the index of its last append, so consecutive records share one entry.
    // With 5 groups listed, a changed top becomes index 5, and later calls return 5 until the flag
    // is raised again.
    if (changed) {
        index = static_cast<uint32_t>(d.transformGroups.size());
        d.transformGroups.push_back(top);
        changed = false;
    }
    return index;
}

} // namespace

// Leaves one default group on each stack. With the flags down and both indices 0, later records
// name group 0 and append nothing until a flag is raised.
void RSP::clearTransformGroups() {
    extended.modelGroups[0] = {};
    extended.projGroups[0] = {};
    extended.modelGroupStackSize = 1;
    extended.projGroupStackSize = 1;
    extended.modelGroupChanged = false;
    extended.projGroupChanged = false;
    extended.modelGroupIndex = 0;
    extended.projGroupIndex = 0;
}

void RSP::addCurrentProjection(Projection::Type type) {
    using hlslpp::mul;
    Workload& w = state->workload();
    DrawData& d = w.drawData;
    // The group comes first because the projection entry below stores the index this call settles.
    recordGroup(d, extended.projGroups[extended.projGroupStackSize - 1], extended.projGroupChanged,
                extended.projGroupIndex);
    if (projectionMatrixChanged || viewportChanged) {
        const int32_t t = projectionMatrixStackSize - 1;
        // Taken before the pushes, so it names the entry about to be added: with 3 view transforms
        // listed, this one is number 3.
        curViewProjIndex = static_cast<uint16_t>(d.viewTransforms.size());
        // The value is the position the group index takes in its list below, so this insert must
        // precede that push. matrixId looks it up by the matrix's physical address.
        w.transformAddressMap.insert(projectionMatrixPhysicalAddressStack[t],
                                     static_cast<uint32_t>(d.viewProjTransformGroupIndices.size()));
        // The extended inverses undo a view and projection the game supplied itself, so
        // the products the GPU sees stay the same.
        d.viewTransforms.push_back(mul(extended.invViewMatrix, viewMatrixStack[t]));
        d.projTransforms.push_back(mul(extended.invProjMatrix, projMatrixStack[t]));
        d.viewProjTransforms.push_back(mul(extended.invViewProjMatrix, viewProjMatrixStack[t]));
        d.viewProjTransformGroupIndices.push_back(extended.projGroupIndex);
        const int32_t v = viewportStackSize - 1;
        d.rspViewports.push_back(viewportStack[v]);
        d.viewportOrigins.push_back(extended.viewportOrigins[v]);
        d.viewportClipRatios.insert(d.viewportClipRatios.end(), clipRatios.begin(), clipRatios.end());
        projectionMatrixChanged = false;
        viewportChanged = false;
    }
    // Also runs when nothing was pushed: beginTriangles calls here when the current pair does not
    // have this projection open, and the last recorded index is then reused.
    FramebufferPair& pair = w.fbPairs[w.currentFramebufferPairIndex()];
    curProjectionIndex = static_cast<int32_t>(pair.changeProjection(curViewProjIndex, type));
}

uint32_t RSP::recordModelGroup() {
    return recordGroup(state->workload().drawData, extended.modelGroups[extended.modelGroupStackSize - 1],
                       extended.modelGroupChanged, extended.modelGroupIndex);
}

// setVertexCommon calls this once after each world transform it pushes, with recordModelGroup
// already run, so modelGroupIndex is current.
void RSP::recordWorldTransform() {
    Workload& w = state->workload();
    DrawData& d = w.drawData;
    const int32_t t = modelMatrixStackSize - 1;
    w.transformAddressMap.insert(modelMatrixPhysicalAddressStack[t],
                                 static_cast<uint32_t>(d.worldTransformGroupIndices.size()));
    d.worldTransformGroupIndices.push_back(extended.modelGroupIndex);
    d.worldTransformSegmentedAddresses.push_back(modelMatrixSegmentedAddressStack[t]);
    d.worldTransformPhysicalAddresses.push_back(modelMatrixPhysicalAddressStack[t]);
    // The batch's vertices are not in worldIndices yet, so its size is the first vertex to use
    // this transform: 40 after 40 recorded vertices.
    d.worldTransformVertexStarts.push_back(static_cast<uint32_t>(d.worldIndices.size()));
}

void RSP::matrixId(uint32_t id, bool push, bool proj, const TransformGroup::Settings& settings, bool editGroup,
                   bool editByAddress) {
    if (editGroup && editByAddress) {
        Workload& w = state->workload();
        DrawData& d = w.drawData;
        // Here id is a segmented address, translated to the physical form used as the key. A
        // matrix recorded several times has several entries.
        for (const IndexMultimap::Entry& entry : w.transformAddressMap.equalRange(fromSegmentedMasked(id))) {
            const uint32_t n = entry.value;
            uint32_t groupIndex;
            if (proj && n < d.viewProjTransformGroupIndices.size()) {
                groupIndex = d.viewProjTransformGroupIndices[n];
            } else if (n < d.worldTransformGroupIndices.size()) {
                groupIndex = d.worldTransformGroupIndices[n];
            } else {
                continue;
            }
            // Group 0 is the shared default and is never editable.
            if (groupIndex < d.transformGroups.size() && d.transformGroups[groupIndex].settings.edit == 1) {
                // Only the settings change and the id stays. Transforms share groups by index, so
                // the edit reaches all that name this group.
                d.transformGroups[groupIndex].settings = settings;
            }
        }
        return;
    }
    auto& groups = proj ? extended.projGroups : extended.modelGroups;
    int32_t& size = proj ? extended.projGroupStackSize : extended.modelGroupStackSize;
    // On a full stack a push adds no level and the write below replaces the top.
    if (push && size < GroupStackSize) {
        size++;
    }
    groups[size - 1] = {id, settings};
    (proj ? extended.projGroupChanged : extended.modelGroupChanged) = true;
}

// The bottom group stays: from depth 3, a count of 5 removes two. The group uncovered is appended
// again as a new entry at the next record, since the flag is raised.
void RSP::popMatrixId(uint32_t count, bool proj) {
    int32_t& size = proj ? extended.projGroupStackSize : extended.modelGroupStackSize;
    for (uint32_t i = 0; i < count && size >= 2; i++) {
        size--;
        (proj ? extended.projGroupChanged : extended.modelGroupChanged) = true;
    }
}

} // namespace VE64
