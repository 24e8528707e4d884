// Descriptor sets of the raster shaders, the vertex depth-test and smooth-normal passes
// and the framebuffer-change shaders. Each class adds one range per shader binding in
// ascending binding order and keeps, per named binding, the first descriptor index the
// builder returned. Given a null device a class only describes its layout (for
// pipeline layouts); given a device it also creates the set. Not thread-safe: one
// thread fills and binds a set at a time.
#pragma once

#include <cstdint>
#include <memory>

#include "render/ve64_sampler_library.h"
#include "ruzid/render_builders.h"

namespace VE64 {

// How long the raster shaders' texture arrays are on a device: a boundless array of
// 8192 where descriptor indexing exists, else a plain array of 32 (the software
// device offers no descriptor indexing).
struct TextureArrayLayout {
    uint32_t length = 0;
    bool boundless = false;
};
TextureArrayLayout textureArrayLayout(const ruzid::RenderDeviceCapabilities& capabilities);

// Set 0 of the raster pipelines.
struct FramebufferRendererDescriptorCommonSet : ruzid::RenderDescriptorSetBase {
    static constexpr uint32_t AccelerationStructureBinding = 26;

    uint32_t FrParams = 0;
    uint32_t instanceRDPParams = 0;
    uint32_t RDPTiles = 0;
    uint32_t GPUTiles = 0;
    uint32_t instanceRenderIndices = 0;
    uint32_t DynamicRenderParams = 0;
    // Bindings 7-24 in order: the linear samplers, then the nearest ones, each set as
    // wrapWrap, wrapMirror, wrapClamp, mirrorWrap, ..., clampClamp.
    uint32_t samplers[18] = {};

    FramebufferRendererDescriptorCommonSet(const SamplerLibrary& samplerLibrary, bool rayTracing,
                                           ruzid::RenderDevice* device);
};

// Sets 1 (gTextures) and 2 (gTMEM): one array of textures at binding 0.
struct FramebufferRendererDescriptorTextureSet : ruzid::RenderDescriptorSetBase {
    uint32_t gTextures = 0;

    // upperRange: the texture slots the set must hold; a boundless array allocates that
    // many, a plain one must not be asked for more than its length.
    FramebufferRendererDescriptorTextureSet(ruzid::RenderDevice* device, TextureArrayLayout layout,
                                            uint32_t upperRange);
};

// Set 3 of the raster pipelines, and set 1 of the vertex depth test.
struct FramebufferRendererDescriptorFramebufferSet : ruzid::RenderDescriptorSetBase {
    uint32_t FbParams = 0;
    uint32_t gColor = 0;
    uint32_t gBackgroundDepth = 0;

    explicit FramebufferRendererDescriptorFramebufferSet(ruzid::RenderDevice* device);
};

// The four sets of the raster pipelines' layout, described without a device, in set
// order: 0 common, 1 gTextures, 2 gTMEM, 3 framebuffer.
struct RasterDescriptorSetLayouts {
    FramebufferRendererDescriptorCommonSet common;
    FramebufferRendererDescriptorTextureSet textures;
    FramebufferRendererDescriptorTextureSet tmem;
    FramebufferRendererDescriptorFramebufferSet framebuffer;

    RasterDescriptorSetLayouts(const SamplerLibrary& samplerLibrary,
                               const ruzid::RenderDeviceCapabilities& capabilities);
};

// The raster shaders' push constants (RasterParams), seen by the vertex and pixel stages.
constexpr uint32_t RasterPushConstantsSize = 32;

// The layout every raster pipeline uses, the uber pipelines and the specialised ones:
// the push constants above, then the four raster sets for the device's capabilities.
// The shaders' texture arrays must be specialised to textureArrayLayout(...).length.
std::unique_ptr<ruzid::RenderPipelineLayout> createRasterPipelineLayout(ruzid::RenderDevice* device,
                                                                        const SamplerLibrary& samplerLibrary);

struct RSPVertexTestZDescriptorSet : ruzid::RenderDescriptorSetBase {
    uint32_t screenPos = 0;
    uint32_t srcFaceIndices = 0;
    uint32_t dstFaceIndices = 0;

    explicit RSPVertexTestZDescriptorSet(ruzid::RenderDevice* device);
};

struct RSPSmoothNormalDescriptorSet : ruzid::RenderDescriptorSetBase {
    uint32_t srcWorldPos = 0;
    uint32_t srcCol = 0;
    uint32_t srcFaceIndices = 0;
    uint32_t dstWorldNorm = 0;

    explicit RSPSmoothNormalDescriptorSet(ruzid::RenderDevice* device);
};

// The inputs of the pixel shaders that draw changed framebuffer pixels.
struct FramebufferDrawChangesDescriptorSet : ruzid::RenderDescriptorSetBase {
    uint32_t gColor = 0;
    uint32_t gDepth = 0;
    uint32_t gBoolean = 0;

    explicit FramebufferDrawChangesDescriptorSet(ruzid::RenderDevice* device);
};

// Set 1 of the compute shaders that read framebuffer pixels from console memory.
struct FramebufferReadChangesDescriptorChangesSet : ruzid::RenderDescriptorSetBase {
    uint32_t gOutputChangeColor = 0;
    uint32_t gOutputChangeDepth = 0;
    uint32_t gOutputChangeBoolean = 0;

    explicit FramebufferReadChangesDescriptorChangesSet(ruzid::RenderDevice* device);
};

// The sets below carry the bindings of one fixed shader each; every range holds one
// descriptor.

struct BicubicScalingDescriptorSet : ruzid::RenderDescriptorSetBase {
    uint32_t gInput = 0;
    uint32_t gOutput = 0;
    uint32_t gSampler = 0;

    BicubicScalingDescriptorSet(const SamplerLibrary& samplerLibrary, ruzid::RenderDevice* device);
};

struct GaussianFilterDescriptorSet : ruzid::RenderDescriptorSetBase {
    uint32_t gInput = 0;
    uint32_t gOutput = 0;
    uint32_t gSampler = 0;

    GaussianFilterDescriptorSet(const SamplerLibrary& samplerLibrary, ruzid::RenderDevice* device);
};

// Binding 1 stays in the layout as a texture the compose shader does not read.
struct RaytracingComposeDescriptorSet : ruzid::RenderDescriptorSetBase {
    uint32_t gSampler = 0;
    uint32_t gDiffuse = 0;
    uint32_t gDirectLight = 0;
    uint32_t gIndirectLight = 0;
    uint32_t gReflection = 0;
    uint32_t gRefraction = 0;
    uint32_t gTransparent = 0;

    RaytracingComposeDescriptorSet(const SamplerLibrary& samplerLibrary, ruzid::RenderDevice* device);
};

struct RSPWorldDescriptorSet : ruzid::RenderDescriptorSetBase {
    uint32_t srcPos = 0;
    uint32_t srcVel = 0;
    uint32_t srcNorm = 0;
    uint32_t srcIndices = 0;
    uint32_t worldMats = 0;
    uint32_t invTWorldMats = 0;
    uint32_t prevWorldMats = 0;
    uint32_t dstPos = 0;
    uint32_t dstNorm = 0;
    uint32_t dstVel = 0;

    explicit RSPWorldDescriptorSet(ruzid::RenderDevice* device);
};

// The sampler is baked into the layout: a set bound to a pipeline must be made with
// the same sampler as that pipeline's layout.
struct VideoInterfaceDescriptorSet : ruzid::RenderDescriptorSetBase {
    uint32_t gInput = 0;
    uint32_t gSampler = 0;

    VideoInterfaceDescriptorSet(const ruzid::RenderSampler* sampler, ruzid::RenderDevice* device);
};

struct PostProcessDescriptorSet : ruzid::RenderDescriptorSetBase {
    uint32_t RtParams = 0;
    uint32_t gInput = 0;
    uint32_t gFlow = 0;
    uint32_t gLumaAvg = 0;
    uint32_t gSampler = 0;

    PostProcessDescriptorSet(const SamplerLibrary& samplerLibrary, ruzid::RenderDevice* device);
};

struct BoxFilterDescriptorSet : ruzid::RenderDescriptorSetBase {
    uint32_t gInput = 0;
    uint32_t gOutput = 0;

    explicit BoxFilterDescriptorSet(ruzid::RenderDevice* device);
};

// A render target as the source of a colour/depth conversion.
struct RenderTargetCopyDescriptorSet : ruzid::RenderDescriptorSetBase {
    uint32_t gInput = 0;

    explicit RenderTargetCopyDescriptorSet(ruzid::RenderDevice* device);
};

// A texture as the source of a tile copy or a shader resolve.
struct TextureCopyDescriptorSet : ruzid::RenderDescriptorSetBase {
    uint32_t gInput = 0;

    explicit TextureCopyDescriptorSet(ruzid::RenderDevice* device);
};

struct RSPProcessDescriptorSet : ruzid::RenderDescriptorSetBase {
    uint32_t srcPos = 0;
    uint32_t srcVel = 0;
    uint32_t srcTc = 0;
    uint32_t srcTcVel = 0;
    uint32_t srcCol = 0;
    uint32_t srcNorm = 0;
    uint32_t srcViewProjIndices = 0;
    uint32_t srcWorldIndices = 0;
    uint32_t srcFogIndices = 0;
    uint32_t srcLightIndices = 0;
    uint32_t srcLightCounts = 0;
    uint32_t srcLookAtIndices = 0;
    uint32_t rspViewportVector = 0;
    uint32_t rspFogVector = 0;
    uint32_t rspLightVector = 0;
    uint32_t rspLookAtVector = 0;
    uint32_t viewProjTransforms = 0;
    uint32_t worldTransforms = 0;
    uint32_t dstPos = 0;
    uint32_t dstTc = 0;
    uint32_t dstCol = 0;

    explicit RSPProcessDescriptorSet(ruzid::RenderDevice* device);
};

struct RSPModifyDescriptorSet : ruzid::RenderDescriptorSetBase {
    uint32_t srcModifyPos = 0;
    uint32_t screenPos = 0;

    explicit RSPModifyDescriptorSet(ruzid::RenderDevice* device);
};

struct TextureDecodeDescriptorSet : ruzid::RenderDescriptorSetBase {
    uint32_t TMEM = 0;
    uint32_t RGBA32 = 0;

    explicit TextureDecodeDescriptorSet(ruzid::RenderDevice* device);
};

struct FramebufferClearChangesDescriptorSet : ruzid::RenderDescriptorSetBase {
    uint32_t gOutputCount = 0;

    explicit FramebufferClearChangesDescriptorSet(ruzid::RenderDevice* device);
};

// Set 0 of the compute shaders that read framebuffer pixels from console memory.
struct FramebufferReadChangesDescriptorBufferSet : ruzid::RenderDescriptorSetBase {
    uint32_t gNewInput = 0;
    uint32_t gCurInput = 0;
    uint32_t gOutputCount = 0;

    explicit FramebufferReadChangesDescriptorBufferSet(ruzid::RenderDevice* device);
};

// Set 0 of the compute shaders that write framebuffer pixels back to console memory.
struct FramebufferWriteDescriptorBufferSet : ruzid::RenderDescriptorSetBase {
    uint32_t gOutput = 0;

    explicit FramebufferWriteDescriptorBufferSet(ruzid::RenderDevice* device);
};

// Set 1 of the same shaders: the render target read.
struct FramebufferWriteDescriptorTextureSet : ruzid::RenderDescriptorSetBase {
    uint32_t gInput = 0;

    explicit FramebufferWriteDescriptorTextureSet(ruzid::RenderDevice* device);
};

struct ReinterpretDescriptorSet : ruzid::RenderDescriptorSetBase {
    uint32_t gInputColor = 0;
    uint32_t gInputTLUT = 0;
    uint32_t gOutput = 0;

    explicit ReinterpretDescriptorSet(ruzid::RenderDevice* device);
};

// The luminance-histogram passes' sets; the library only builds layouts from them.
struct HistogramAverageDescriptorSet : ruzid::RenderDescriptorSetBase {
    uint32_t LuminanceHistogram = 0;
    uint32_t LuminanceOutput = 0;

    explicit HistogramAverageDescriptorSet(ruzid::RenderDevice* device);
};

struct HistogramClearDescriptorSet : ruzid::RenderDescriptorSetBase {
    uint32_t LuminanceHistogram = 0;

    explicit HistogramClearDescriptorSet(ruzid::RenderDevice* device);
};

struct HistogramSetDescriptorSet : ruzid::RenderDescriptorSetBase {
    uint32_t LuminanceOutput = 0;

    explicit HistogramSetDescriptorSet(ruzid::RenderDevice* device);
};

struct LuminanceHistogramDescriptorSet : ruzid::RenderDescriptorSetBase {
    uint32_t HDRTexture = 0;
    uint32_t LuminanceHistogram = 0;

    explicit LuminanceHistogramDescriptorSet(ruzid::RenderDevice* device);
};

} // namespace VE64
