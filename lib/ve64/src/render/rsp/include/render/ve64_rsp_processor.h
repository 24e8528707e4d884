// The geometry co-processor's vertex work on the GPU: screen positions, texture coordinates
// and colours of the vertices a workload loaded since the last call, with the transforms of
// the previous and the current game frame blended by two weights, then the display lists'
// direct edits of screen positions. `process` fills the constants and bindings,
// `recordCommandList` records the two dispatches.
//
// Threads: one processor belongs to one thread (the interpreter's for the plain pass, the
// workload thread's for interpolated frames). The output buffers must not be replaced
// between `process` and the recording.
#pragma once

#include <initializer_list>
#include <memory>

#include "hle/ve64_workload.h"
#include "render/ve64_descriptor_sets.h"
#include "render/ve64_render_worker.h"
#include "render/ve64_shader_library.h"
#include "shared/ve64_gpu_records.h"

namespace VE64 {

class RSPProcessor {
public:
    struct ProcessParams {
        RenderWorker* worker = nullptr;
        const DrawData* drawData = nullptr;
        DrawBuffers* drawBuffers = nullptr;
        OutputBuffers* outputBuffers = nullptr;
        float prevFrameWeight = 0.0f;
        float curFrameWeight = 1.0f;
    };

    explicit RSPProcessor(ruzid::RenderDevice* device);
    ~RSPProcessor();
    RSPProcessor(const RSPProcessor&) = delete;
    RSPProcessor& operator=(const RSPProcessor&) = delete;

    // Takes the vertices added since the output counts were last advanced, advances them and
    // binds every buffer; records nothing.
    void process(const ProcessParams& params);
    // Records on the worker's open list.
    void recordCommandList(RenderWorker* worker, const ShaderLibrary* shaderLibrary, OutputBuffers* outputBuffers);

    interop::RSPProcessCB processCB;
    interop::RSPModifyCB modifyCB;
    std::unique_ptr<RSPProcessDescriptorSet> processSet;
    std::unique_ptr<RSPModifyDescriptorSet> modifySet;
};

// The vertices of a workload in world space (positions, normals and velocities) on the
// GPU, for the passes that need them. Same threading as RSPProcessor.
class VertexProcessor {
public:
    struct ProcessParams {
        RenderWorker* worker = nullptr;
        const DrawData* drawData = nullptr;
        DrawBuffers* drawBuffers = nullptr;
        OutputBuffers* outputBuffers = nullptr;
        // The opposite order of RSPProcessor's; the constants take (prev, cur) all the same.
        float curFrameWeight = 1.0f;
        float prevFrameWeight = 0.0f;
    };

    explicit VertexProcessor(ruzid::RenderDevice* device);
    void process(const ProcessParams& params);
    void recordCommandList(RenderWorker* worker, const ShaderLibrary* shaderLibrary, OutputBuffers* outputBuffers);

    interop::RSPWorldCB worldCB;
    std::unique_ptr<RSPWorldDescriptorSet> worldSet;
};

namespace rsp_detail {
// The render interface synchronises all access on every barrier; the bits only say intent.
inline constexpr uint32_t AccessRead = 0x1;
inline constexpr uint32_t AccessWrite = 0x2;
// The vertices not yet processed: the total past what the output counts say was written.
uint32_t newVertexStart(const ComputedBuffer& positions, uint32_t elementSize);
uint32_t newVertexCount(const DrawData& drawData, uint32_t vertexStart);
// Binds a draw buffer's formatted view (none when it has fewer views), or the buffer
// with its element stride.
void bindFormatted(ruzid::RenderDescriptorSet* set, uint32_t index, const BufferPair& pair, size_t view = 0);
void bindStructured(ruzid::RenderDescriptorSet* set, uint32_t index, const ruzid::RenderBuffer* buffer,
                    uint32_t stride);
// A barrier over the buffers for the stage, with the access given.
void bufferBarriers(RenderWorker* worker, uint32_t stages, std::initializer_list<ruzid::RenderBuffer*> buffers,
                    uint32_t access);
uint32_t groupCount(uint32_t count);
} // namespace rsp_detail

} // namespace VE64
