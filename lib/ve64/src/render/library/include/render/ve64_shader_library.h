// Every fixed GPU pipeline of the renderer that does not depend on the game's render
// state, with its layout, and the samplers. Built on the setup thread: the common
// pipelines once, the sample-count-dependent ones again on every multisampling change
// (with the GPU queues idle, since recorded command lists may still use the old ones).
// Afterwards only read, from any thread.
#pragma once

#include <memory>

#include "render/ve64_sampler_library.h"
#include "ruzid/render_interface.h"

namespace VE64 {

// The formats of render targets: high-precision colour when HDR is on, else 8 bits per
// channel; depth always 32-bit float.
constexpr ruzid::RenderFormat renderTargetColorFormat(bool usesHDR) {
    return usesHDR ? ruzid::RenderFormat::R16G16B16A16_UNORM : ruzid::RenderFormat::R8G8B8A8_UNORM;
}
constexpr ruzid::RenderFormat renderTargetDepthFormat() { return ruzid::RenderFormat::D32_FLOAT; }

// The video-interface output matches the swap chain's format, whatever the targets use.
constexpr ruzid::RenderFormat VideoInterfaceFormat = ruzid::RenderFormat::B8G8R8A8_UNORM;

struct ShaderLibraryEntry {
    std::unique_ptr<ruzid::RenderPipeline> pipeline;
    std::unique_ptr<ruzid::RenderPipelineLayout> pipelineLayout;

    ShaderLibraryEntry() = default;
    ShaderLibraryEntry(const ShaderLibraryEntry&) = delete;
    ShaderLibraryEntry& operator=(const ShaderLibraryEntry&) = delete;
    // The pipeline goes before the layout it was made with.
    ~ShaderLibraryEntry() { reset(); }
    void reset() {
        pipeline.reset();
        pipelineLayout.reset();
    }
};

struct ShaderLibrary {
    // First, so a library pointer also serves where the sampler library is wanted.
    SamplerLibrary samplerLibrary;
    bool usesHDR = false;
    bool hardwareResolve = false;

    ShaderLibraryEntry bicubicScaling;
    ShaderLibraryEntry boxFilter;
    ShaderLibraryEntry compose;
    ShaderLibraryEntry debug;
    ShaderLibraryEntry fbChangesClear;
    ShaderLibraryEntry fbChangesDrawColor;
    ShaderLibraryEntry fbChangesDrawDepth;
    ShaderLibraryEntry fbReadAnyChanges;
    ShaderLibraryEntry fbReadAnyFull;
    ShaderLibraryEntry fbReinterpret;
    ShaderLibraryEntry fbWriteColor;
    ShaderLibraryEntry fbWriteDepth;
    ShaderLibraryEntry fbWriteDepthMS;
    ShaderLibraryEntry gaussianFilterRGB3x3;
    ShaderLibraryEntry histogramAverage;
    ShaderLibraryEntry histogramClear;
    ShaderLibraryEntry histogramSet;
    ShaderLibraryEntry idle;
    ShaderLibraryEntry luminanceHistogram;
    ShaderLibraryEntry postProcess;
    ShaderLibraryEntry rspModify;
    ShaderLibraryEntry rspProcess;
    ShaderLibraryEntry rspSmoothNormal;
    ShaderLibraryEntry rspVertexTestZ;
    ShaderLibraryEntry rspVertexTestZMS;
    ShaderLibraryEntry rspWorld;
    ShaderLibraryEntry rtCopyColorToDepth;
    ShaderLibraryEntry rtCopyDepthToColor;
    ShaderLibraryEntry rtCopyColorToDepthMS;
    ShaderLibraryEntry rtCopyDepthToColorMS;
    ShaderLibraryEntry textureDecode;
    ShaderLibraryEntry textureCopy;
    ShaderLibraryEntry textureResolve;
    ShaderLibraryEntry videoInterfaceLinear;
    ShaderLibraryEntry videoInterfaceNearest;
    ShaderLibraryEntry videoInterfacePixel;

    // Stores the flags; creates nothing.
    ShaderLibrary(bool usesHDR, bool hardwareResolve);
    ShaderLibrary(const ShaderLibrary&) = delete;
    ShaderLibrary& operator=(const ShaderLibrary&) = delete;

    // The samplers and every pipeline that does not depend on the sample count. Each
    // entry's previous pipeline and layout are released. Returns whether the device
    // made every pipeline; each one it failed to make is reported on stderr.
    [[nodiscard]] bool setupCommonShaders(ruzid::RenderInterface* renderInterface, ruzid::RenderDevice* device);
    // The pipelines that depend on the sample count. Counts other than 2, 4 and 8 build
    // no multisampled copy and no resolve pipeline; entries not rebuilt keep what they
    // held. Same result and reports as above.
    [[nodiscard]] bool setupMultisamplingShaders(ruzid::RenderInterface* renderInterface, ruzid::RenderDevice* device,
                                                 const ruzid::RenderMultisampling& multisampling);
};

} // namespace VE64
