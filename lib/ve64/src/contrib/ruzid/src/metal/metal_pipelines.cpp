// Metal shaders, compute pipelines and graphics pipelines with the encoder state they
// carry.

#include <cassert>
#include <cstdio>

#include "ruzid/metal/metal_backend.h"

namespace ruzid {

namespace {

// Type tag that createFunction attaches to each specialization constant. The values all go to
// Metal as unsigned integers, so the matching function constants in the shader have to be declared
// as uint.
constexpr uint32_t DataTypeUInt = 33;

// Returns the raw integer that the attachment descriptor stores. Values 2 to 5 move down by one,
// so 4 becomes 3; 1 and anything out of range give Add.
uint32_t metalBlendOperation(RenderBlendOperation op) {
    const uint32_t value = static_cast<uint32_t>(op);
    return (value >= 2 && value <= 5) ? value - 1 : static_cast<uint32_t>(mtl::BlendOperation::Add);
}

// Builds one side of the stencil state. Metal keeps read and write masks per face while the
// pipeline description has a single pair, so the caller passes the same masks for front and back.
papple::StencilDescriptor stencilFace(const RenderStencilFaceDesc& face, uint32_t readMask, uint32_t writeMask) {
    papple::StencilDescriptor stencil;
    stencil.stencilFailureOperation = static_cast<uint32_t>(mapStencilOperation(face.failOp));
    stencil.depthFailureOperation = static_cast<uint32_t>(mapStencilOperation(face.depthFailOp));
    stencil.depthStencilPassOperation = static_cast<uint32_t>(mapStencilOperation(face.passOp));
    stencil.stencilCompareFunction = static_cast<uint32_t>(mapCompareFunction(face.compareFunction));
    stencil.readMask = readMask;
    stencil.writeMask = writeMask;
    return stencil;
}

} // namespace

// Construction does not throw when the library fails to load: the error is printed and library
// stays null. createFunction checks for that and returns null. A null entry point name is stored
// as an empty string.
MetalShader::MetalShader(MetalDevice* device, const void* data, uint64_t size, const char* entryPointName,
                         RenderShaderFormat shaderFormat)
    : functionName(entryPointName != nullptr ? entryPointName : ""), format(shaderFormat) {
    papple::Error error;
    library = device->mtl->newLibraryWithData(data, size, &error);
    if (library == nullptr) {
        std::fprintf(stderr, "MTLDevice newLibraryWithSource: failed with error %s.\n", error.description.c_str());
    }
}

// Labels the library at once and keeps the name for functions that createFunction makes later;
// functions made before this call keep the label they had.
void MetalShader::setName(const std::string& name) {
    debugName = name;
    if (library != nullptr) {
        library->label = name;
    }
}

// Makes a new function object on each call, specialized with the given constants, so one shader
// can serve several pipelines with different values. Returns null if the library is missing or the
// specialization fails. With a count of 0 the array is not read and may be null.
papple::Ref<papple::Function> MetalShader::createFunction(const RenderSpecConstant* specConstants,
                                                          uint32_t count) const {
    if (library == nullptr) {
        return nullptr;
    }
    std::vector<papple::FunctionConstant> constants;
    for (uint32_t i = 0; i < count; i++) {
        // The constant is identified by its own index, not by its place in the array, so entries
        // may come in any order and leave gaps.
        constants.push_back({specConstants[i].index, DataTypeUInt, specConstants[i].value});
    }
    papple::Error error;
    papple::Ref<papple::Function> function = library->newFunction(functionName, constants, &error);
    if (function == nullptr) {
        std::fprintf(stderr, "MTLLibrary newFunction: failed with error: %s.\n", error.description.c_str());
        return nullptr;
    }
    if (!debugName.empty()) {
        function->label = debugName;
    }
    return function;
}

// The name is ignored. Metal takes a pipeline's label from the descriptor, and the state has
// already been built when this can be called.
void MetalPipeline::setName(const std::string&) {}

RenderPipelineProgram MetalPipeline::getProgram(const std::string&) const { return {}; }

// On failure the error is printed and state stays null, but the object still exists, so state has
// to be checked before use.
MetalComputePipeline::MetalComputePipeline(MetalDevice* device, const RenderComputePipelineDesc& desc)
    : MetalPipeline(Type::COMPUTE) {
    assert(desc.computeShader != nullptr);
    // The cast is unchecked, so the shader must come from this Metal backend.
    const auto* shader = static_cast<const MetalShader*>(desc.computeShader);
    const papple::Ref<papple::Function> function = shader->createFunction(desc.specConstants, desc.specConstantsCount);
    papple::Error error;
    state = device->mtl->newComputePipelineState(function, &error);
    if (state == nullptr) {
        std::fprintf(stderr, "MTLDevice newComputePipelineStateWithDescriptor: failed with error %s.\n",
                     error.description.c_str());
    }
    // Metal takes the threadgroup size with each dispatch and not from the pipeline state, so it
    // is kept here for that moment.
    threadGroupSizeX = desc.threadGroupSizeX;
    threadGroupSizeY = desc.threadGroupSizeY;
    threadGroupSizeZ = desc.threadGroupSizeZ;
}

// Fills in everything that follows from the description alone. The shader functions are left
// unset; the MetalGraphicsPipeline constructor adds them before creating the state.
papple::RenderPipelineDescriptor metalRenderPipelineDescriptor(const RenderGraphicsPipelineDesc& desc) {
    papple::RenderPipelineDescriptor descriptor;
    descriptor.inputPrimitiveTopology = static_cast<uint32_t>(mapPrimitiveTopologyClass(desc.primitiveTopology));
    descriptor.sampleCount = desc.multisampling.sampleCount;
    descriptor.alphaToCoverageEnabled = desc.alphaToCoverageEnabled;
    descriptor.depthPixelFormat = static_cast<uint32_t>(mapPixelFormat(desc.depthTargetFormat));
    // A combined format has to be named for both attachments. Other depth formats have no stencil
    // part, so the stencil format keeps its default.
    if (desc.depthTargetFormat == RenderFormat::D32_FLOAT_S8_UINT) {
        descriptor.stencilPixelFormat = descriptor.depthPixelFormat;
    }
    for (uint32_t i = 0; i < desc.inputSlotsCount; i++) {
        const RenderInputSlot& slot = desc.inputSlots[i];
        papple::VertexBufferLayout layout;
        if (slot.stride != 0) {
            layout.stride = slot.stride;
            layout.stepFunction =
                static_cast<uint32_t>(slot.classification == RenderInputSlotClassification::PER_INSTANCE_DATA
                                          ? mtl::VertexStepFunction::PerInstance
                                          : mtl::VertexStepFunction::PerVertex);
            layout.stepRate = 1;
        } else {
            // With zero stride each vertex reads the same data. Metal expresses that with the
            // Constant step function, which requires a step rate of 0.
            layout.stride = 1;
            layout.stepFunction = static_cast<uint32_t>(mtl::VertexStepFunction::Constant);
            layout.stepRate = 0;
        }
        // Vertex buffers share one index range with the other buffers of the vertex stage, so
        // slots are moved up by a fixed base. The attributes below add the same base, and the two
        // must change together.
        descriptor.vertexDescriptor.layouts.emplace_back(slot.index + MetalVertexBufferIndexBase, layout);
    }
    for (uint32_t i = 0; i < desc.inputElementsCount; i++) {
        const RenderInputElement& element = desc.inputElements[i];
        papple::VertexAttribute attribute;
        // The offset is used exactly as given, so it must already be worked out by the caller.
        attribute.offset = element.alignedByteOffset;
        attribute.bufferIndex = element.slotIndex + MetalVertexBufferIndexBase;
        attribute.format = static_cast<uint32_t>(mapVertexFormat(element.format));
        descriptor.vertexDescriptor.attributes.emplace_back(element.location, attribute);
    }
    // The loop below indexes the descriptor's fixed set of attachments, so the count must not
    // exceed it.
    assert(desc.renderTargetCount <= papple::MaxColorAttachments);
    for (uint32_t i = 0; i < desc.renderTargetCount; i++) {
        const RenderBlendDesc& blend = desc.renderTargetBlend[i];
        papple::ColorAttachmentDescriptor& attachment = descriptor.colorAttachments[i];
        attachment.blendingEnabled = blend.blendEnabled;
        attachment.sourceRGBBlendFactor = static_cast<uint32_t>(mapBlendFactor(blend.srcBlend));
        attachment.destinationRGBBlendFactor = static_cast<uint32_t>(mapBlendFactor(blend.dstBlend));
        attachment.sourceAlphaBlendFactor = static_cast<uint32_t>(mapBlendFactor(blend.srcBlendAlpha));
        attachment.destinationAlphaBlendFactor = static_cast<uint32_t>(mapBlendFactor(blend.dstBlendAlpha));
        attachment.rgbBlendOperation = metalBlendOperation(blend.blendOp);
        attachment.alphaBlendOperation = metalBlendOperation(blend.blendOpAlpha);
        // The write mask applies whether or not blending is enabled, so it must be set for opaque
        // targets too.
        attachment.writeMask = mapColorWriteMask(blend.renderTargetWriteMask);
        attachment.pixelFormat = static_cast<uint32_t>(mapPixelFormat(desc.renderTargetFormat[i]));
    }
    return descriptor;
}

// Without a depth target the default descriptor is returned, and the depth and stencil settings in
// the description are ignored.
papple::DepthStencilDescriptor metalDepthStencilDescriptor(const RenderGraphicsPipelineDesc& desc) {
    papple::DepthStencilDescriptor descriptor;
    if (desc.depthTargetFormat == RenderFormat::UNKNOWN) {
        return descriptor;
    }
    descriptor.depthWriteEnabled = desc.depthWriteEnabled;
    // Metal has no separate switch for the depth test, so a disabled test is expressed as a
    // comparison that always passes.
    descriptor.depthCompareFunction = static_cast<uint32_t>(desc.depthEnabled ? mapCompareFunction(desc.depthFunction)
                                                                              : mtl::CompareFunction::Always);
    if (desc.stencilEnabled) {
        descriptor.stencilEnabled = true;
        descriptor.frontFaceStencil = stencilFace(desc.stencilFrontFace, desc.stencilReadMask, desc.stencilWriteMask);
        descriptor.backFaceStencil = stencilFace(desc.stencilBackFace, desc.stencilReadMask, desc.stencilWriteMask);
    }
    return descriptor;
}

// Builds two Metal objects, the render pipeline state and the depth stencil state, and stores the
// settings that belong to neither. If the pipeline state fails, the error is printed and state is
// null while the other fields remain filled.
MetalGraphicsPipeline::MetalGraphicsPipeline(MetalDevice* device, const RenderGraphicsPipelineDesc& desc)
    : MetalPipeline(Type::GRAPHICS) {
    // Temporary objects that Metal autoreleases during construction are freed when this goes out
    // of scope, even on a thread without its own pool.
    papple::AutoreleasePool pool;
    assert(desc.vertexShader != nullptr && "a graphics pipeline has a vertex shader");
    papple::RenderPipelineDescriptor descriptor = metalRenderPipelineDescriptor(desc);
    descriptor.vertexFunction =
        static_cast<const MetalShader*>(desc.vertexShader)->createFunction(desc.specConstants, desc.specConstantsCount);
    // The pixel shader is optional, as in depth-only passes. Both stages receive the same
    // specialization constants.
    if (desc.pixelShader != nullptr) {
        descriptor.fragmentFunction = static_cast<const MetalShader*>(desc.pixelShader)
                                          ->createFunction(desc.specConstants, desc.specConstantsCount);
    }
    depthStencilState = device->mtl->newDepthStencilState(metalDepthStencilDescriptor(desc));

    // Metal sets these on the render encoder and not in the pipeline state, so they are kept to be
    // applied when the pipeline is bound.
    cullMode = mapCullMode(desc.cullMode);
    depthClip = desc.depthClipEnabled;
    winding = mapWinding(desc.frontFace);
    primitiveType = mapPrimitiveType(desc.primitiveTopology);
    stencilReference = desc.stencilEnabled ? desc.stencilReference : 0;
    // With dynamic bias the fixed values are not copied. Otherwise they are taken when the
    // constant or the slope bias is nonzero; a clamp alone has nothing to limit and is skipped.
    if (desc.dynamicDepthBiasEnabled) {
        dynamicDepthBias = true;
    } else if (desc.depthBias != 0 || desc.slopeScaledDepthBias != 0.0f) {
        depthBias = static_cast<float>(desc.depthBias);
        depthBiasClamp = desc.depthBiasClamp;
        slopeScaledDepthBias = desc.slopeScaledDepthBias;
    }

    papple::Error error;
    state = device->mtl->newRenderPipelineState(descriptor, &error);
    if (state == nullptr) {
        std::fprintf(stderr, "MTLDevice newRenderPipelineState: failed with error %s.\n", error.description.c_str());
    }
}

} // namespace ruzid
