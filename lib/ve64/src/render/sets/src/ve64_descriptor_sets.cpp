/*
 * Describes the descriptor layouts shared by pipelines and sets. Each constructor opens its
 * builder, adds ranges by binding number, and lets finish close the builder and, given a device,
 * create the set. Plain sets pass a table to build; those with samplers, arrays or optional ranges
 * take the steps themselves. The indices kept in the members are what callers such as RSPProcessor
 * pass to setBuffer. createRasterPipelineLayout joins four sets described without a device into
 * one pipeline layout. Binding numbers and range types here must agree with the shaders.
 */
#include "render/ve64_descriptor_sets.h"

#include <initializer_list>

namespace VE64 {

namespace {

using Range = ruzid::RenderDescriptorRangeType;

// Adds a range of a single descriptor. The result is the builder's descriptor index, which is not
// the binding number, so a caller that wants to fill the slot later has to keep it.
uint32_t add(ruzid::RenderDescriptorSetBuilder& builder, Range type, uint32_t binding) {
    return builder.addRange({type, 1, binding, nullptr});
}

// Closing the builder comes first, because the set is created from the finished description. With
// a null device the builder is still complete and can go into a pipeline layout, but no set is
// created.
void finish(ruzid::RenderDescriptorSetBase& set, ruzid::RenderDevice* device, bool boundless = false,
            uint32_t boundlessSize = 0) {
    set.builder.end(boundless, boundlessSize);
    if (device != nullptr) {
        set.descriptorSet = set.builder.create(device);
    }
}

uint32_t addSampler(ruzid::RenderDescriptorSetBuilder& builder, uint32_t binding, const ruzid::RenderSampler* sampler) {
    return builder.addImmutableSampler(binding, &sampler);
}

// One binding of a plain set: kind, binding number and the member that keeps its index.
struct Binding {
    Range type;
    uint32_t binding;
    // Points into the set under construction; build writes the index through it.
    uint32_t* index;
};

// Call from the constructor body: by then the members' zero initialisers have run, so they cannot
// wipe the indices stored here. Ranges are added in list order, which is kept ascending by
// binding. The indices are stored with a null device too.
void build(ruzid::RenderDescriptorSetBase& set, ruzid::RenderDevice* device, std::initializer_list<Binding> bindings) {
    set.builder.begin();
    for (const Binding& binding : bindings) {
        *binding.index = add(set.builder, binding.type, binding.binding);
    }
    finish(set, device);
}

} // namespace

// The result depends on the capabilities alone, so the pipeline layout and the sets made for one
// device agree on the array length as long as both ask here.
TextureArrayLayout textureArrayLayout(const ruzid::RenderDeviceCapabilities& capabilities) {
    if (capabilities.descriptorIndexing) {
        return {8192, true};
    }
    return {32, false};
}

// Bindings run from 1 to 67, with 26 present only for ray tracing. A set must be made with the
// same rayTracing value as the pipeline layout it is bound to, which takes it from the device's
// capabilities.
FramebufferRendererDescriptorCommonSet::FramebufferRendererDescriptorCommonSet(const SamplerLibrary& samplerLibrary,
                                                                               bool rayTracing,
                                                                               ruzid::RenderDevice* device) {
    builder.begin();
    FrParams = add(builder, Range::CONSTANT_BUFFER, 1);
    instanceRDPParams = add(builder, Range::STRUCTURED_BUFFER, 2);
    RDPTiles = add(builder, Range::STRUCTURED_BUFFER, 3);
    GPUTiles = add(builder, Range::STRUCTURED_BUFFER, 4);
    instanceRenderIndices = add(builder, Range::STRUCTURED_BUFFER, 5);
    DynamicRenderParams = add(builder, Range::STRUCTURED_BUFFER, 6);
    const ruzid::RenderSampler* immutable[18];
    // Linear samplers fill slots 0 to 8 and nearest ones 9 to 17.
    samplerLibrary.linear.wrapMirrorClamp(immutable);
    samplerLibrary.nearest.wrapMirrorClamp(immutable + 9);
    for (uint32_t i = 0; i < 18; i++) {
        // Slot 0 lands on binding 7 (linear wrapWrap), slot 9 on binding 16 (nearest wrapWrap) and
        // slot 17 on binding 24 (nearest clampClamp).
        samplers[i] = builder.addImmutableSampler(7 + i, &immutable[i]);
    }
    // The rest carry nothing here; they only have to match the shaders' shared layout.
    add(builder, Range::CONSTANT_BUFFER, 25);
    // Leaving the range out makes a gap at 26 but moves no later binding, since each number is
    // given explicitly. Descriptor indices after it may differ, and none of those are kept.
    if (rayTracing) {
        add(builder, Range::ACCELERATION_STRUCTURE, AccelerationStructureBinding);
    }
    // The loop bounds are inclusive and the blocks adjoin: 27 to 35, 36 to 40, 41 to 44, 45 to 66,
    // then 67. Changing one bound without its neighbour makes a binding go missing or appear
    // twice.
    for (uint32_t binding = 27; binding <= 35; binding++) {
        add(builder, Range::BYTE_ADDRESS_BUFFER, binding);
    }
    for (uint32_t binding = 36; binding <= 40; binding++) {
        add(builder, Range::STRUCTURED_BUFFER, binding);
    }
    for (uint32_t binding = 41; binding <= 44; binding++) {
        add(builder, Range::READ_WRITE_FORMATTED_BUFFER, binding);
    }
    for (uint32_t binding = 45; binding <= 66; binding++) {
        add(builder, Range::READ_WRITE_TEXTURE, binding);
    }
    add(builder, Range::TEXTURE, 67);
    finish(*this, device);
}

FramebufferRendererDescriptorTextureSet::FramebufferRendererDescriptorTextureSet(ruzid::RenderDevice* device,
                                                                                 TextureArrayLayout layout,
                                                                                 uint32_t upperRange) {
    builder.begin();
    // The range is described with the full array length even when the set will hold fewer
    // textures, so that it matches the pipeline layout.
    gTextures = builder.addRange({Range::TEXTURE, layout.length, 0, nullptr});
    // For a boundless layout of 8192 and an upperRange of 500, the range stays 8192 and 500 is
    // passed as the size to allocate. For a plain layout upperRange is ignored and the range
    // length of 32 decides.
    finish(*this, device, layout.boundless, layout.boundless ? upperRange : 0);
}

// Numbering starts at 0 here, while the common set starts at 1; each set counts its bindings on
// its own.
FramebufferRendererDescriptorFramebufferSet::FramebufferRendererDescriptorFramebufferSet(ruzid::RenderDevice* device) {
    builder.begin();
    FbParams = add(builder, Range::CONSTANT_BUFFER, 0);
    gColor = add(builder, Range::TEXTURE, 1);
    gBackgroundDepth = add(builder, Range::TEXTURE, 2);
    finish(*this, device);
}

// The null devices mean that just the builders get filled. The two texture sets are described
// identically, and they pass the full length as upperRange because there is no set to size.
RasterDescriptorSetLayouts::RasterDescriptorSetLayouts(const SamplerLibrary& samplerLibrary,
                                                       const ruzid::RenderDeviceCapabilities& capabilities)
    : common(samplerLibrary, capabilities.raytracing, nullptr),
      textures(nullptr, textureArrayLayout(capabilities), textureArrayLayout(capabilities).length),
      tmem(nullptr, textureArrayLayout(capabilities), textureArrayLayout(capabilities).length), framebuffer(nullptr) {}

// The sets are local and live until the function returns, so their builders still exist when the
// layout is created from them. The caller owns the result.
std::unique_ptr<ruzid::RenderPipelineLayout> createRasterPipelineLayout(ruzid::RenderDevice* device,
                                                                        const SamplerLibrary& samplerLibrary) {
    const RasterDescriptorSetLayouts sets(samplerLibrary, device->getCapabilities());
    ruzid::RenderPipelineLayoutBuilder builder;
    builder.begin();
    builder.addPushConstant(0, 0, RasterPushConstantsSize,
                            ruzid::RenderShaderStageFlag::VERTEX | ruzid::RenderShaderStageFlag::PIXEL);
    // The order of these calls decides the set numbers: common is 0, textures 1, tmem 2 and
    // framebuffer 3. Swapping textures and tmem would go unnoticed by the layout, as both look the
    // same, but would exchange what the shaders read.
    builder.addDescriptorSet(sets.common.builder);
    builder.addDescriptorSet(sets.textures.builder);
    builder.addDescriptorSet(sets.tmem.builder);
    builder.addDescriptorSet(sets.framebuffer.builder);
    builder.end();
    return builder.create(device);
}

// Face indices are read from one binding and written to another; the destination is the sole
// writable range.
RSPVertexTestZDescriptorSet::RSPVertexTestZDescriptorSet(ruzid::RenderDevice* device) {
    builder.begin();
    screenPos = add(builder, Range::STRUCTURED_BUFFER, 1);
    srcFaceIndices = add(builder, Range::STRUCTURED_BUFFER, 2);
    dstFaceIndices = add(builder, Range::READ_WRITE_STRUCTURED_BUFFER, 3);
    finish(*this, device);
}

// srcCol is a structured buffer here but a formatted one in RSPProcessDescriptorSet, so the same
// data has to be bound with a stride here and with a formatted view there.
RSPSmoothNormalDescriptorSet::RSPSmoothNormalDescriptorSet(ruzid::RenderDevice* device) {
    builder.begin();
    srcWorldPos = add(builder, Range::STRUCTURED_BUFFER, 1);
    srcCol = add(builder, Range::STRUCTURED_BUFFER, 2);
    srcFaceIndices = add(builder, Range::STRUCTURED_BUFFER, 3);
    dstWorldNorm = add(builder, Range::READ_WRITE_STRUCTURED_BUFFER, 4);
    finish(*this, device);
}

FramebufferDrawChangesDescriptorSet::FramebufferDrawChangesDescriptorSet(ruzid::RenderDevice* device) {
    builder.begin();
    gColor = add(builder, Range::TEXTURE, 1);
    gDepth = add(builder, Range::TEXTURE, 2);
    gBoolean = add(builder, Range::TEXTURE, 3);
    finish(*this, device);
}

// Colour, depth and boolean sit at bindings 0 to 2 as writable textures.
// FramebufferDrawChangesDescriptorSet has the same three in the same order as read-only textures,
// one binding higher.
FramebufferReadChangesDescriptorChangesSet::FramebufferReadChangesDescriptorChangesSet(ruzid::RenderDevice* device) {
    builder.begin();
    gOutputChangeColor = add(builder, Range::READ_WRITE_TEXTURE, 0);
    gOutputChangeDepth = add(builder, Range::READ_WRITE_TEXTURE, 1);
    gOutputChangeBoolean = add(builder, Range::READ_WRITE_TEXTURE, 2);
    finish(*this, device);
}

// Nearest filtering gives the shader single texels without hardware blending, and clamping repeats
// the edge texel for coordinates outside the image.
BicubicScalingDescriptorSet::BicubicScalingDescriptorSet(const SamplerLibrary& samplerLibrary,
                                                         ruzid::RenderDevice* device) {
    builder.begin();
    gInput = add(builder, Range::TEXTURE, 1);
    gOutput = add(builder, Range::READ_WRITE_TEXTURE, 2);
    gSampler = addSampler(builder, 3, samplerLibrary.nearest.clampClamp.get());
    finish(*this, device);
}

// Range for range the same layout as BicubicScalingDescriptorSet, including the sampler.
GaussianFilterDescriptorSet::GaussianFilterDescriptorSet(const SamplerLibrary& samplerLibrary,
                                                         ruzid::RenderDevice* device) {
    builder.begin();
    gInput = add(builder, Range::TEXTURE, 1);
    gOutput = add(builder, Range::READ_WRITE_TEXTURE, 2);
    gSampler = addSampler(builder, 3, samplerLibrary.nearest.clampClamp.get());
    finish(*this, device);
}

RaytracingComposeDescriptorSet::RaytracingComposeDescriptorSet(const SamplerLibrary& samplerLibrary,
                                                               ruzid::RenderDevice* device) {
    builder.begin();
    gSampler = addSampler(builder, 0, samplerLibrary.linear.clampClamp.get());
    // The index is dropped, so this class offers no way to fill the slot.
    add(builder, Range::TEXTURE, 1);
    gDiffuse = add(builder, Range::TEXTURE, 2);
    gDirectLight = add(builder, Range::TEXTURE, 3);
    gIndirectLight = add(builder, Range::TEXTURE, 4);
    gReflection = add(builder, Range::TEXTURE, 5);
    gRefraction = add(builder, Range::TEXTURE, 6);
    gTransparent = add(builder, Range::TEXTURE, 7);
    finish(*this, device);
}

// The range types have to match how VertexProcessor binds them: bindings 1 to 4 through formatted
// views, 5 to 10 as structured buffers with a stride. The three outputs at 8 to 10 are writable.
RSPWorldDescriptorSet::RSPWorldDescriptorSet(ruzid::RenderDevice* device) {
    build(*this, device,
          {{Range::FORMATTED_BUFFER, 1, &srcPos},
           {Range::FORMATTED_BUFFER, 2, &srcVel},
           {Range::FORMATTED_BUFFER, 3, &srcNorm},
           {Range::FORMATTED_BUFFER, 4, &srcIndices},
           {Range::STRUCTURED_BUFFER, 5, &worldMats},
           {Range::STRUCTURED_BUFFER, 6, &invTWorldMats},
           {Range::STRUCTURED_BUFFER, 7, &prevWorldMats},
           {Range::READ_WRITE_STRUCTURED_BUFFER, 8, &dstPos},
           {Range::READ_WRITE_STRUCTURED_BUFFER, 9, &dstNorm},
           {Range::READ_WRITE_STRUCTURED_BUFFER, 10, &dstVel}});
}

// The sampler comes from the caller, not from a library, so sets of this class can differ in their
// baked sampler while their binding numbers stay the same.
VideoInterfaceDescriptorSet::VideoInterfaceDescriptorSet(const ruzid::RenderSampler* sampler,
                                                         ruzid::RenderDevice* device) {
    builder.begin();
    gInput = add(builder, Range::TEXTURE, 1);
    gSampler = addSampler(builder, 2, sampler);
    finish(*this, device);
}

// The constant buffer takes binding 0, and the single linear clamping sampler at 4 is the one this
// set offers for its three textures.
PostProcessDescriptorSet::PostProcessDescriptorSet(const SamplerLibrary& samplerLibrary, ruzid::RenderDevice* device) {
    builder.begin();
    RtParams = add(builder, Range::CONSTANT_BUFFER, 0);
    gInput = add(builder, Range::TEXTURE, 1);
    gFlow = add(builder, Range::TEXTURE, 2);
    gLumaAvg = add(builder, Range::TEXTURE, 3);
    gSampler = addSampler(builder, 4, samplerLibrary.linear.clampClamp.get());
    finish(*this, device);
}

BoxFilterDescriptorSet::BoxFilterDescriptorSet(ruzid::RenderDevice* device) {
    build(*this, device, {{Range::TEXTURE, 1, &gInput}, {Range::READ_WRITE_TEXTURE, 2, &gOutput}});
}

// Describes the same layout as TextureCopyDescriptorSet, one texture at binding 1; the two types
// differ in use alone.
RenderTargetCopyDescriptorSet::RenderTargetCopyDescriptorSet(ruzid::RenderDevice* device) {
    build(*this, device, {{Range::TEXTURE, 1, &gInput}});
}

TextureCopyDescriptorSet::TextureCopyDescriptorSet(ruzid::RenderDevice* device) {
    build(*this, device, {{Range::TEXTURE, 1, &gInput}});
}

// RSPProcessor fills bindings 1 to 12 with bindFormatted and 13 to 21 with bindStructured, so
// changing a type here means changing the call there. Bindings 19 to 21 are the writable outputs.
RSPProcessDescriptorSet::RSPProcessDescriptorSet(ruzid::RenderDevice* device) {
    build(*this, device,
          {{Range::FORMATTED_BUFFER, 1, &srcPos},
           {Range::FORMATTED_BUFFER, 2, &srcVel},
           {Range::FORMATTED_BUFFER, 3, &srcTc},
           {Range::FORMATTED_BUFFER, 4, &srcTcVel},
           {Range::FORMATTED_BUFFER, 5, &srcCol},
           {Range::FORMATTED_BUFFER, 6, &srcNorm},
           {Range::FORMATTED_BUFFER, 7, &srcViewProjIndices},
           {Range::FORMATTED_BUFFER, 8, &srcWorldIndices},
           {Range::FORMATTED_BUFFER, 9, &srcFogIndices},
           {Range::FORMATTED_BUFFER, 10, &srcLightIndices},
           {Range::FORMATTED_BUFFER, 11, &srcLightCounts},
           {Range::FORMATTED_BUFFER, 12, &srcLookAtIndices},
           {Range::STRUCTURED_BUFFER, 13, &rspViewportVector},
           {Range::STRUCTURED_BUFFER, 14, &rspFogVector},
           {Range::STRUCTURED_BUFFER, 15, &rspLightVector},
           {Range::STRUCTURED_BUFFER, 16, &rspLookAtVector},
           {Range::STRUCTURED_BUFFER, 17, &viewProjTransforms},
           {Range::STRUCTURED_BUFFER, 18, &worldTransforms},
           {Range::READ_WRITE_STRUCTURED_BUFFER, 19, &dstPos},
           {Range::READ_WRITE_STRUCTURED_BUFFER, 20, &dstTc},
           {Range::READ_WRITE_STRUCTURED_BUFFER, 21, &dstCol}});
}

// screenPos is writable because positions are patched in place, in the buffer that
// RSPProcessDescriptorSet binds as dstPos.
RSPModifyDescriptorSet::RSPModifyDescriptorSet(ruzid::RenderDevice* device) {
    build(*this, device,
          {{Range::FORMATTED_BUFFER, 1, &srcModifyPos}, {Range::READ_WRITE_STRUCTURED_BUFFER, 2, &screenPos}});
}

TextureDecodeDescriptorSet::TextureDecodeDescriptorSet(ruzid::RenderDevice* device) {
    build(*this, device, {{Range::TEXTURE, 1, &TMEM}, {Range::READ_WRITE_TEXTURE, 2, &RGBA32}});
}

// The counter is at binding 0 here but at 3 in FramebufferReadChangesDescriptorBufferSet, so an
// index kept by one set must not be used on the other.
FramebufferClearChangesDescriptorSet::FramebufferClearChangesDescriptorSet(ruzid::RenderDevice* device) {
    build(*this, device, {{Range::READ_WRITE_STRUCTURED_BUFFER, 0, &gOutputCount}});
}

// The new and current pixels are formatted buffers, so each needs a formatted view when bound,
// while the counter is structured and needs a stride.
FramebufferReadChangesDescriptorBufferSet::FramebufferReadChangesDescriptorBufferSet(ruzid::RenderDevice* device) {
    build(*this, device,
          {{Range::FORMATTED_BUFFER, 1, &gNewInput},
           {Range::FORMATTED_BUFFER, 2, &gCurInput},
           {Range::READ_WRITE_STRUCTURED_BUFFER, 3, &gOutputCount}});
}

// The destination is a formatted buffer at binding 1, and the texture it is filled from sits in a
// separate set at binding 0, so either can be rebound without touching the other.
FramebufferWriteDescriptorBufferSet::FramebufferWriteDescriptorBufferSet(ruzid::RenderDevice* device) {
    build(*this, device, {{Range::READ_WRITE_FORMATTED_BUFFER, 1, &gOutput}});
}

FramebufferWriteDescriptorTextureSet::FramebufferWriteDescriptorTextureSet(ruzid::RenderDevice* device) {
    build(*this, device, {{Range::TEXTURE, 0, &gInput}});
}

// The TLUT range is part of the layout for every reinterpretation, whether or not a given one uses
// a palette.
ReinterpretDescriptorSet::ReinterpretDescriptorSet(ruzid::RenderDevice* device) {
    build(*this, device,
          {{Range::TEXTURE, 1, &gInputColor},
           {Range::TEXTURE, 2, &gInputTLUT},
           {Range::READ_WRITE_TEXTURE, 3, &gOutput}});
}

// The histogram is read-only here and the average goes to a texture. The clear and fill passes
// declare the same histogram as writable, at bindings 0 and 2.
HistogramAverageDescriptorSet::HistogramAverageDescriptorSet(ruzid::RenderDevice* device) {
    build(*this, device,
          {{Range::STRUCTURED_BUFFER, 1, &LuminanceHistogram}, {Range::READ_WRITE_TEXTURE, 2, &LuminanceOutput}});
}

HistogramClearDescriptorSet::HistogramClearDescriptorSet(ruzid::RenderDevice* device) {
    build(*this, device, {{Range::READ_WRITE_STRUCTURED_BUFFER, 0, &LuminanceHistogram}});
}

// Writes the luminance texture directly and has no histogram range; its one binding is number 1,
// with nothing at 0.
HistogramSetDescriptorSet::HistogramSetDescriptorSet(ruzid::RenderDevice* device) {
    build(*this, device, {{Range::READ_WRITE_TEXTURE, 1, &LuminanceOutput}});
}

// Reads the HDR texture and writes the histogram that HistogramAverageDescriptorSet later takes as
// input at binding 1.
LuminanceHistogramDescriptorSet::LuminanceHistogramDescriptorSet(ruzid::RenderDevice* device) {
    build(*this, device,
          {{Range::TEXTURE, 1, &HDRTexture}, {Range::READ_WRITE_STRUCTURED_BUFFER, 2, &LuminanceHistogram}});
}

} // namespace VE64
