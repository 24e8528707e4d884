#include "render/ve64_descriptor_sets.h"

namespace VE64 {

namespace {

using Range = ruzid::RenderDescriptorRangeType;

uint32_t add(ruzid::RenderDescriptorSetBuilder& builder, Range type, uint32_t binding) {
    return builder.addRange({type, 1, binding, nullptr});
}

void finish(ruzid::RenderDescriptorSetBase& set, ruzid::RenderDevice* device, bool boundless = false,
            uint32_t boundlessSize = 0) {
    set.builder.end(boundless, boundlessSize);
    if (device != nullptr) {
        set.descriptorSet = set.builder.create(device);
    }
}

} // namespace

TextureArrayLayout textureArrayLayout(const ruzid::RenderDeviceCapabilities& capabilities) {
    if (capabilities.descriptorIndexing) {
        return {8192, true};
    }
    return {32, false};
}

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
    samplerLibrary.linear.wrapMirrorClamp(immutable);
    samplerLibrary.nearest.wrapMirrorClamp(immutable + 9);
    for (uint32_t i = 0; i < 18; i++) {
        samplers[i] = builder.addImmutableSampler(7 + i, &immutable[i]);
    }
    // The rest carry nothing here; they only have to match the shaders' shared layout.
    add(builder, Range::CONSTANT_BUFFER, 25);
    if (rayTracing) {
        add(builder, Range::ACCELERATION_STRUCTURE, AccelerationStructureBinding);
    }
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
    gTextures = builder.addRange({Range::TEXTURE, layout.length, 0, nullptr});
    finish(*this, device, layout.boundless, layout.boundless ? upperRange : 0);
}

FramebufferRendererDescriptorFramebufferSet::FramebufferRendererDescriptorFramebufferSet(ruzid::RenderDevice* device) {
    builder.begin();
    FbParams = add(builder, Range::CONSTANT_BUFFER, 0);
    gColor = add(builder, Range::TEXTURE, 1);
    gBackgroundDepth = add(builder, Range::TEXTURE, 2);
    finish(*this, device);
}

RSPVertexTestZDescriptorSet::RSPVertexTestZDescriptorSet(ruzid::RenderDevice* device) {
    builder.begin();
    screenPos = add(builder, Range::STRUCTURED_BUFFER, 1);
    srcFaceIndices = add(builder, Range::STRUCTURED_BUFFER, 2);
    dstFaceIndices = add(builder, Range::READ_WRITE_STRUCTURED_BUFFER, 3);
    finish(*this, device);
}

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

FramebufferReadChangesDescriptorChangesSet::FramebufferReadChangesDescriptorChangesSet(ruzid::RenderDevice* device) {
    builder.begin();
    gOutputChangeColor = add(builder, Range::READ_WRITE_TEXTURE, 0);
    gOutputChangeDepth = add(builder, Range::READ_WRITE_TEXTURE, 1);
    gOutputChangeBoolean = add(builder, Range::READ_WRITE_TEXTURE, 2);
    finish(*this, device);
}

} // namespace VE64
