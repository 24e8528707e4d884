// Descriptor sets of the raster shaders, the vertex depth-test and smooth-normal passes
// and the framebuffer-change shaders. Each class adds one range per shader binding in
// ascending binding order and keeps, per named binding, the first descriptor index the
// builder returned. Given a null device a class only describes its layout (for
// pipeline layouts); given a device it also creates the set. Not thread-safe: one
// thread fills and binds a set at a time.
#pragma once

#include <cstdint>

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

} // namespace VE64
