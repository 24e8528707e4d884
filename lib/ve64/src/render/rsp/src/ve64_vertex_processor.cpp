/*
 * Computes positions, normals and velocities in world space for the vertices not yet processed, in
 * one compute dispatch. As in RSPProcessor, process sets the range in worldCB and fills the
 * descriptor set, and recordCommandList records the dispatch from that state, so the two run in
 * that order.
 */
#include "render/ve64_rsp_processor.h"

namespace VE64 {

namespace {

using O = OutputBuffers;
using L = DrawDataList;

} // namespace

VertexProcessor::VertexProcessor(ruzid::RenderDevice* device)
    : worldSet(std::make_unique<RSPWorldDescriptorSet>(device)) {}

void VertexProcessor::process(const ProcessParams& params) {
    using namespace rsp_detail;
    OutputBuffers& out = *params.outputBuffers;
    DrawBuffers& in = *params.drawBuffers;
    // The range comes from the WorldPos count, not from RSPProcessor's outputs, so the two
    // processors advance independently and may start at different vertices.
    worldCB.vertexStart = newVertexStart(out.buffers[O::WorldPos], 16);
    worldCB.vertexCount = newVertexCount(*params.drawData, worldCB.vertexStart);
    worldCB.prevFrameWeight = params.prevFrameWeight;
    worldCB.curFrameWeight = params.curFrameWeight;
    // The three outputs share a size of 16 per vertex and must advance together, since WorldPos
    // alone decides the next start. Fifty vertices add 800 to each.
    for (const O::Index index : {O::WorldPos, O::WorldNorm, O::WorldVel}) {
        out.buffers[index].computedCount += worldCB.vertexCount * 16;
    }

    ruzid::RenderDescriptorSet* set = worldSet->get();
    bindFormatted(set, worldSet->srcPos, in[L::PosFloats]);
    bindFormatted(set, worldSet->srcVel, in[L::VelFloats]);
    // View 1 reads the shared normal and colour buffer as normals.
    bindFormatted(set, worldSet->srcNorm, in[L::NormColBytes], 1);
    bindFormatted(set, worldSet->srcIndices, in[L::WorldIndices]);
    bindStructured(set, worldSet->worldMats, in[L::WorldTransforms].buffer.get(), 64);
    bindStructured(set, worldSet->invTWorldMats, in.invTWorldTransforms.buffer.get(), 64);
    bindStructured(set, worldSet->prevWorldMats, in.prevWorldTransforms.buffer.get(), 64);
    bindStructured(set, worldSet->dstPos, out.buffers[O::WorldPos].buffer.get(), 16);
    bindStructured(set, worldSet->dstNorm, out.buffers[O::WorldNorm].buffer.get(), 16);
    bindStructured(set, worldSet->dstVel, out.buffers[O::WorldVel].buffer.get(), 16);
}

void VertexProcessor::recordCommandList(RenderWorker* worker, const ShaderLibrary* shaderLibrary,
                                        OutputBuffers* outputBuffers) {
    using namespace rsp_detail;
    // With no new vertices the outputs keep their current state, and neither barriers nor a
    // dispatch are recorded.
    if (worldCB.vertexCount == 0) {
        return;
    }
    const std::initializer_list<ruzid::RenderBuffer*> outputs = {outputBuffers->buffers[O::WorldPos].buffer.get(),
                                                                 outputBuffers->buffers[O::WorldNorm].buffer.get(),
                                                                 outputBuffers->buffers[O::WorldVel].buffer.get()};
    ruzid::RenderCommandList* list = worker->commandList.get();
    bufferBarriers(worker, ruzid::RenderBarrierStage::COMPUTE, outputs, AccessWrite);
    list->setPipeline(shaderLibrary->rspWorld.pipeline.get());
    list->setComputePipelineLayout(shaderLibrary->rspWorld.pipelineLayout.get());
    list->setComputePushConstants(0, &worldCB);
    list->setComputeDescriptorSet(worldSet->get(), 0);
    list->dispatch(groupCount(worldCB.vertexCount), 1, 1);
    // Leaves the outputs readable by the compute stage, whereas RSPProcessor hands its outputs to
    // the graphics stage.
    bufferBarriers(worker, ruzid::RenderBarrierStage::COMPUTE, outputs, AccessRead);
}

} // namespace VE64
