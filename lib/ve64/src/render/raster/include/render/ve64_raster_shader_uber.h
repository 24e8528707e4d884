// The uber raster pipelines: generic shaders that read a draw's five words from a buffer
// at run time, built into eight pipelines that differ only in the state the shaders cannot
// change (depth compare, depth update, coverage add), so any draw can be drawn at once.
// Also the raster pipeline layout every raster pipeline shares and the three post-blend
// dither-noise pipelines.
//
// Threads: the constructor starts up to eight pipeline threads and returns before the
// pipelines exist. `waitForPipelineCreation` may be called from any thread, several at
// once; `getPipeline` only after it has returned. The layout and the post-blend pipelines
// are ready when the constructor returns.
#pragma once

#include <array>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "render/ve64_raster_shader.h"
#include "ruzid/render_interface.h"

namespace VE64 {

struct ShaderLibrary;

class RasterShaderUber {
public:
    static constexpr uint32_t PipelineCount = 8;
    static constexpr uint32_t MaxThreads = 8;

    // A thread count of 0 is taken as 1.
    RasterShaderUber(ruzid::RenderDevice* device, ruzid::RenderShaderFormat shaderFormat,
                     const ruzid::RenderMultisampling& multisampling, const ShaderLibrary& shaderLibrary,
                     uint32_t threadCount);
    // Waits for pipeline creation first.
    ~RasterShaderUber();
    RasterShaderUber(const RasterShaderUber&) = delete;
    RasterShaderUber& operator=(const RasterShaderUber&) = delete;

    static uint32_t pipelineStateIndex(bool zCmp, bool zUpd, bool cvgAdd) {
        return uint32_t(zCmp) + 2u * uint32_t(zUpd) + 4u * uint32_t(cvgAdd);
    }
    const ruzid::RenderPipeline* getPipeline(bool zCmp, bool zUpd, bool cvgAdd) const {
        return pipelines[pipelineStateIndex(zCmp, zUpd, cvgAdd)].get();
    }
    // Blocks until every uber pipeline exists; at once after the first call has returned.
    void waitForPipelineCreation();

    // The state indices of each pipeline thread's list, in creation order.
    std::vector<std::vector<uint32_t>> creationOrder() const;

    std::array<std::unique_ptr<ruzid::RenderPipeline>, PipelineCount> pipelines;
    std::unique_ptr<ruzid::RenderPipeline> postBlendDitherNoiseAddPipeline;
    std::unique_ptr<ruzid::RenderPipeline> postBlendDitherNoiseSubPipeline;
    std::unique_ptr<ruzid::RenderPipeline> postBlendDitherNoiseSubNegativePipeline;
    std::unique_ptr<ruzid::RenderPipelineLayout> pipelineLayout;

private:
    void threadCreatePipelines(uint32_t listIndex);

    std::mutex firstPipelineMutex;
    std::condition_variable firstPipelineChanged;
    bool firstPipelineCreated = false;
    // Held by waitForPipelineCreation, so concurrent callers join the threads once.
    std::mutex creationMutex;
    bool pipelinesCreated = false;
    std::vector<std::vector<PipelineCreation>> creationLists;
    std::vector<std::vector<uint32_t>> creationStates;
    std::vector<std::thread> pipelineThreads;
    std::unique_ptr<ruzid::RenderShader> vertexShader;
    std::unique_ptr<ruzid::RenderShader> pixelShader;
};

} // namespace VE64
