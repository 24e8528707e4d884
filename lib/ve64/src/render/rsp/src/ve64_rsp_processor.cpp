/*
 * Turns vertices not yet computed into screen positions, texture coordinates and colours with one
 * compute dispatch, then patches screen positions with a second. process works on the CPU: it
 * picks the vertex range, advances the computed counts and points the descriptor sets at the
 * buffers. recordCommandList then records whatever process left in processCB and modifyCB, so it
 * has to follow process with the same output buffers. The rsp_detail helpers do the range
 * arithmetic, binding and barriers, and VertexProcessor uses them too.
 */
#include "render/ve64_rsp_processor.h"

#include <vector>

namespace VE64 {

namespace rsp_detail {

namespace {
// The vertex shaders' group width.
constexpr uint32_t ThreadsPerGroup = 64;
} // namespace

// computedCount grows by elementSize per vertex, so dividing by the same size gives the first
// vertex still to do: 1600 at 16 each is vertex 100. elementSize must be the factor the caller
// advances the count with, and not zero.
uint32_t newVertexStart(const ComputedBuffer& positions, uint32_t elementSize) {
    return positions.computedCount / elementSize;
}

// The length of worldIndices stands for the number of vertices in the draw data. With 150 entries
// and a start of 100, 50 vertices remain.
uint32_t newVertexCount(const DrawData& drawData, uint32_t vertexStart) {
    const auto total = static_cast<uint32_t>(drawData.worldIndices.size());
    // Counts past the list (draw data emptied without resetting the outputs) process nothing.
    return total > vertexStart ? total - vertexStart : 0;
}

// A view index past the end of pair.views binds the buffer with a null view instead of reading
// outside the vector.
void bindFormatted(ruzid::RenderDescriptorSet* set, uint32_t index, const BufferPair& pair, size_t view) {
    const ruzid::RenderBufferFormattedView* formatted = view < pair.views.size() ? pair.views[view].get() : nullptr;
    set->setBuffer(index, pair.buffer.get(), 0, nullptr, formatted);
}

void bindStructured(ruzid::RenderDescriptorSet* set, uint32_t index, const ruzid::RenderBuffer* buffer,
                    uint32_t stride) {
    const ruzid::RenderBufferStructuredView structured{stride, 0};
    set->setBuffer(index, buffer, 0, &structured, nullptr);
}

// Gathers one barrier per buffer and submits them in a single call, without texture barriers. The
// stage and access describe the use that comes next.
void bufferBarriers(RenderWorker* worker, uint32_t stages, std::initializer_list<ruzid::RenderBuffer*> buffers,
                    uint32_t access) {
    std::vector<ruzid::RenderBufferBarrier> barriers;
    barriers.reserve(buffers.size());
    for (ruzid::RenderBuffer* buffer : buffers) {
        barriers.push_back({buffer, access});
    }
    worker->commandList->barriers(stages, barriers.data(), static_cast<uint32_t>(barriers.size()), nullptr, 0);
}

// Rounds up so that a partly filled last group still runs: 0 gives 0, 1 and 64 give 1, 65 gives 2.
// The exact count reaches the shader in the push constants.
uint32_t groupCount(uint32_t count) { return (count + ThreadsPerGroup - 1) / ThreadsPerGroup; }

} // namespace rsp_detail

namespace {

using O = OutputBuffers;
using L = DrawDataList;

} // namespace

RSPProcessor::RSPProcessor(ruzid::RenderDevice* device)
    : processSet(std::make_unique<RSPProcessDescriptorSet>(device)),
      modifySet(std::make_unique<RSPModifyDescriptorSet>(device)) {}

// The explicit resets fix the release order, modify set first, whatever order the members are
// declared in.
RSPProcessor::~RSPProcessor() {
    modifySet.reset();
    processSet.reset();
}

// The counts advance here, before the GPU has done the work. A second call before
// recordCommandList overwrites the first range, which later calls then treat as done.
void RSPProcessor::process(const ProcessParams& params) {
    using namespace rsp_detail;
    OutputBuffers& out = *params.outputBuffers;
    DrawBuffers& in = *params.drawBuffers;
    // The start must be read before the counts advance below. A screen position count of 1600 with
    // 150 vertices in the list gives start 100 and count 50, and the three counts then grow by
    // 800, 400 and 800.
    processCB.vertexStart = newVertexStart(out.buffers[O::RspScreenPos], 16);
    processCB.vertexCount = newVertexCount(*params.drawData, processCB.vertexStart);
    processCB.prevFrameWeight = params.prevFrameWeight;
    processCB.curFrameWeight = params.curFrameWeight;
    out.buffers[O::RspScreenPos].computedCount += processCB.vertexCount * 16;
    out.buffers[O::RspTexcoords].computedCount += processCB.vertexCount * 8;
    out.buffers[O::RspColors].computedCount += processCB.vertexCount * 16;

    ruzid::RenderDescriptorSet* set = processSet->get();
    bindFormatted(set, processSet->srcPos, in[L::PosFloats]);
    bindFormatted(set, processSet->srcVel, in[L::VelFloats]);
    bindFormatted(set, processSet->srcTc, in[L::TcFloats]);
    bindFormatted(set, processSet->srcTcVel, in[L::TcVelFloats]);
    // Colours and normals share one buffer and differ in the view: 0 for colours, 1 for normals.
    bindFormatted(set, processSet->srcCol, in[L::NormColBytes], 0);
    bindFormatted(set, processSet->srcNorm, in[L::NormColBytes], 1);
    bindFormatted(set, processSet->srcViewProjIndices, in[L::ViewProjIndices]);
    bindFormatted(set, processSet->srcWorldIndices, in[L::WorldIndices]);
    bindFormatted(set, processSet->srcFogIndices, in[L::FogIndices]);
    bindFormatted(set, processSet->srcLightIndices, in[L::LightIndices]);
    bindFormatted(set, processSet->srcLightCounts, in[L::LightCounts]);
    bindFormatted(set, processSet->srcLookAtIndices, in[L::LookAtIndices]);
    bindStructured(set, processSet->rspViewportVector, in[L::RspViewports].buffer.get(), 24);
    bindStructured(set, processSet->rspFogVector, in[L::RspFog].buffer.get(), 8);
    bindStructured(set, processSet->rspLightVector, in[L::RspLights].buffer.get(), 48);
    bindStructured(set, processSet->rspLookAtVector, in[L::RspLookAt].buffer.get(), 24);
    bindStructured(set, processSet->viewProjTransforms, in[L::ViewProjTransforms].buffer.get(), 64);
    bindStructured(set, processSet->worldTransforms, in[L::WorldTransforms].buffer.get(), 64);
    // The strides 16, 8 and 16 equal the factors the computed counts advance by. The set refers to
    // the buffers held now, so replacing one after this point calls for binding again before
    // recording.
    bindStructured(set, processSet->dstPos, out.buffers[O::RspScreenPos].buffer.get(), 16);
    bindStructured(set, processSet->dstTc, out.buffers[O::RspTexcoords].buffer.get(), 8);
    bindStructured(set, processSet->dstCol, out.buffers[O::RspColors].buffer.get(), 16);

    // Two words per modification.
    modifyCB.modifyCount = static_cast<uint32_t>(params.drawData->modifyPosUints.size() / 2);
    // The count covers the whole modify list, not just entries added since the last call: six
    // words make three modifications. The target is the same screen position buffer the process
    // pass writes.
    bindFormatted(modifySet->get(), modifySet->srcModifyPos, in[L::ModifyPosUints]);
    bindStructured(modifySet->get(), modifySet->screenPos, out.buffers[O::RspScreenPos].buffer.get(), 16);
}

// The modify pass comes second because it edits positions the process pass may have just written.
// Each pass is skipped when its own count is zero, so modifications run even when no vertex is
// new.
void RSPProcessor::recordCommandList(RenderWorker* worker, const ShaderLibrary* shaderLibrary,
                                     OutputBuffers* outputBuffers) {
    using namespace rsp_detail;
    namespace S = ruzid::RenderBarrierStage;
    ruzid::RenderCommandList* list = worker->commandList.get();
    ruzid::RenderBuffer* screenPos = outputBuffers->buffers[O::RspScreenPos].buffer.get();
    if (processCB.vertexCount > 0) {
        const std::initializer_list<ruzid::RenderBuffer*> outputs = {
            screenPos, outputBuffers->buffers[O::RspTexcoords].buffer.get(),
            outputBuffers->buffers[O::RspColors].buffer.get()};
        bufferBarriers(worker, S::COMPUTE, outputs, AccessWrite);
        list->setPipeline(shaderLibrary->rspProcess.pipeline.get());
        list->setComputePipelineLayout(shaderLibrary->rspProcess.pipelineLayout.get());
        list->setComputePushConstants(0, &processCB);
        list->setComputeDescriptorSet(processSet->get(), 0);
        list->dispatch(groupCount(processCB.vertexCount), 1, 1);
        bufferBarriers(worker, S::GRAPHICS, outputs, AccessRead);
    }
    if (modifyCB.modifyCount > 0) {
        // Takes the positions back from the graphics read state set above, which also orders this
        // dispatch after the process dispatch.
        bufferBarriers(worker, S::COMPUTE, {screenPos}, AccessWrite);
        list->setPipeline(shaderLibrary->rspModify.pipeline.get());
        list->setComputePipelineLayout(shaderLibrary->rspModify.pipelineLayout.get());
        list->setComputePushConstants(0, &modifyCB);
        list->setComputeDescriptorSet(modifySet->get(), 0);
        list->dispatch(groupCount(modifyCB.modifyCount), 1, 1);
        bufferBarriers(worker, S::GRAPHICS, {screenPos}, AccessRead);
    }
}

} // namespace VE64
