/*
 * Checks how shaders, compute pipelines and graphics pipelines are built from their render
 * descriptions. Shader tests go through the device and then look inside the Metal objects, down to
 * the function and its constants. Vertex layout, blending and depth-stencil tests call the
 * descriptor builders directly, so a mapping can be checked without creating a pipeline. The last
 * test creates whole pipelines to check the values that Metal takes on the encoder and that the
 * pipeline object therefore has to carry itself. The tests share a fixture that supplies the
 * device, two shaders and a basic description.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "ruzid/metal/metal_backend.h"

namespace ruzid {
namespace {

// The platform layer's library blobs are shading-language text.
const char ShaderBlob[] = "vertex float4 vsMain(uint v [[vertex_id]]) { return 0; }\n"
                          "fragment float4 psMain() { return 1; }\n"
                          "kernel void csMain(uint2 g [[thread_position_in_grid]]) {}\n";

// Supplies a device, a vertex and a pixel shader from one blob, and a description with one BGRA
// target. GoogleTest builds a new fixture for each test, so changes to a shader, such as its name,
// do not leak into the next one.
class MetalPipelineTest : public ::testing::Test {
protected:
    void SetUp() override {
        renderInterface = CreateMetalInterface();
        device = renderInterface->createDevice("");
        // The size leaves out the terminating zero, since the blob is passed as text with a
        // length. Both shaders use the same text and differ in the entry point name.
        vertexShader = device->createShader(ShaderBlob, sizeof(ShaderBlob) - 1, "vsMain", RenderShaderFormat::METAL);
        pixelShader = device->createShader(ShaderBlob, sizeof(ShaderBlob) - 1, "psMain", RenderShaderFormat::METAL);
    }
    // The description holds raw pointers to the fixture's shaders, so it must not be used after
    // the fixture is gone. Tests change their own copy.
    RenderGraphicsPipelineDesc baseDesc() const {
        RenderGraphicsPipelineDesc desc;
        desc.vertexShader = vertexShader.get();
        desc.pixelShader = pixelShader.get();
        desc.renderTargetCount = 1;
        desc.renderTargetFormat[0] = RenderFormat::B8G8R8A8_UNORM;
        return desc;
    }
    // Members are destroyed in reverse order: the shaders go before the device that made them, and
    // the device before its interface.
    std::unique_ptr<RenderInterface> renderInterface;
    std::unique_ptr<RenderDevice> device;
    std::unique_ptr<RenderShader> vertexShader, pixelShader;
};

TEST_F(MetalPipelineTest, ShadersApplyFunctionConstants) {
    const auto* shader = static_cast<const MetalShader*>(vertexShader.get());
    ASSERT_NE(shader->library, nullptr);
    // Each entry is a constant index and a 32-bit value. The second value has all bits set to show
    // that it arrives unsigned and uncut.
    const RenderSpecConstant constants[] = {{4, 10}, {7, 0xFFFFFFFFu}};
    // The name is given before the function is created, and both the library and the new function
    // have to carry it as their label.
    vertexShader->setName("terrain");
    const auto function = shader->createFunction(constants, 2);
    ASSERT_NE(function, nullptr);
    EXPECT_EQ(function->name, "vsMain");
    EXPECT_EQ(function->label, "terrain");
    EXPECT_EQ(shader->library->label, "terrain");
    ASSERT_EQ(function->constants.size(), 2u);
    EXPECT_EQ(function->constants[1].index, 7u);
    EXPECT_EQ(function->constants[1].type, 33u);
    EXPECT_EQ(function->constants[1].value, 0xFFFFFFFFu);

    // A missing entry point does not fail in createShader: the shader object exists, and the fault
    // shows as a null function when one is asked for.
    auto missing = device->createShader(ShaderBlob, sizeof(ShaderBlob) - 1, "nothing", RenderShaderFormat::METAL);
    EXPECT_EQ(static_cast<const MetalShader*>(missing.get())->createFunction(nullptr, 0), nullptr);
    // Text without any shader function gives no library, yet the shader object itself is still
    // returned. Callers have to check the library and not just the shader pointer.
    auto broken = device->createShader("int x;", 6, "main", RenderShaderFormat::METAL);
    EXPECT_EQ(static_cast<const MetalShader*>(broken.get())->library, nullptr);
}

TEST_F(MetalPipelineTest, ComputePipelinesKeepTheirGroupSize) {
    auto shader = device->createShader(ShaderBlob, sizeof(ShaderBlob) - 1, "csMain", RenderShaderFormat::METAL);
    RenderComputePipelineDesc desc;
    desc.computeShader = shader.get();
    // Metal takes the threads per group with each dispatch and not from the shader function, so
    // the pipeline has to remember these numbers for the command list.
    desc.threadGroupSizeX = 8;
    desc.threadGroupSizeY = 4;
    desc.threadGroupSizeZ = 1;
    auto pipeline = device->createComputePipeline(desc);
    const auto& compute = *static_cast<MetalComputePipeline*>(pipeline.get());
    EXPECT_NE(compute.state, nullptr);
    EXPECT_EQ(compute.threadGroupSizeX, 8u);
    EXPECT_EQ(compute.threadGroupSizeY, 4u);
    EXPECT_EQ(compute.type, MetalPipeline::Type::COMPUTE);
    // The name matches nothing in the blob; the lookup answers program index 0 and does not fail.
    EXPECT_EQ(pipeline->getProgram("any").programIndex, 0u);
}

TEST_F(MetalPipelineTest, VertexSlotsStartAtBufferTwelve) {
    // Each slot gives its index, stride and step class. Slot 1 has a stride of 0, which means the
    // same data for all vertices.
    const RenderInputSlot slots[] = {{0, 16, RenderInputSlotClassification::PER_VERTEX_DATA},
                                     {1, 0, RenderInputSlotClassification::PER_VERTEX_DATA},
                                     {2, 8, RenderInputSlotClassification::PER_INSTANCE_DATA}};
    RenderInputElement element;
    element.location = 3;
    element.format = RenderFormat::R32G32_FLOAT;
    // Attributes refer to a slot, and the builder adds the base of 12: slot 2 becomes buffer 14.
    element.slotIndex = 2;
    element.alignedByteOffset = 4;
    RenderGraphicsPipelineDesc desc = baseDesc();
    desc.inputSlots = slots;
    desc.inputSlotsCount = 3;
    desc.inputElements = &element;
    desc.inputElementsCount = 1;
    const papple::RenderPipelineDescriptor descriptor = metalRenderPipelineDescriptor(desc);
    const auto& layouts = descriptor.vertexDescriptor.layouts;
    ASSERT_EQ(layouts.size(), 3u);
    // Layouts are pairs of Metal buffer index and layout. The index is 12 plus the slot index,
    // which leaves the lower buffers to other bindings.
    EXPECT_EQ(layouts[0].first, 12u);
    EXPECT_EQ(layouts[0].second.stride, 16u);
    EXPECT_EQ(layouts[0].second.stepFunction, uint32_t(mtl::VertexStepFunction::PerVertex));
    EXPECT_EQ(layouts[1].first, 13u);
    // A zero stride becomes a constant step: the stride is raised to 1, and the step rate is 0, as
    // Metal requires for constant stepping. The slot's per-vertex class is overridden.
    EXPECT_EQ(layouts[1].second.stride, 1u);
    EXPECT_EQ(layouts[1].second.stepFunction, uint32_t(mtl::VertexStepFunction::Constant));
    EXPECT_EQ(layouts[1].second.stepRate, 0u);
    EXPECT_EQ(layouts[2].second.stepFunction, uint32_t(mtl::VertexStepFunction::PerInstance));
    ASSERT_EQ(descriptor.vertexDescriptor.attributes.size(), 1u);
    // The attribute is keyed by its shader location, 3, and not by its place in the element array,
    // which is 0.
    EXPECT_EQ(descriptor.vertexDescriptor.attributes[0].first, 3u);
    EXPECT_EQ(descriptor.vertexDescriptor.attributes[0].second.bufferIndex, 14u);
    EXPECT_EQ(descriptor.vertexDescriptor.attributes[0].second.offset, 4u);
    EXPECT_EQ(descriptor.vertexDescriptor.attributes[0].second.format,
              uint32_t(mapVertexFormat(RenderFormat::R32G32_FLOAT)));
}

TEST_F(MetalPipelineTest, AttachmentsBlendingAndDepthStencil) {
    RenderGraphicsPipelineDesc desc = baseDesc();
    desc.renderTargetBlend[0].renderTargetWriteMask = RenderColorWriteEnable::RED;
    desc.renderTargetBlend[0].blendEnabled = true;
    // This sets the colour operation and leaves alpha at its default, so the checks below show
    // that the two are mapped separately.
    desc.renderTargetBlend[0].blendOp = RenderBlendOperation::REV_SUBTRACT;
    desc.depthTargetFormat = RenderFormat::D32_FLOAT_S8_UINT;
    papple::RenderPipelineDescriptor descriptor = metalRenderPipelineDescriptor(desc);
    EXPECT_EQ(descriptor.colorAttachments[0].writeMask, uint32_t(mtl::ColorWriteMaskRed));
    EXPECT_EQ(descriptor.colorAttachments[0].rgbBlendOperation, uint32_t(mtl::BlendOperation::ReverseSubtract));
    EXPECT_EQ(descriptor.colorAttachments[0].alphaBlendOperation, uint32_t(mtl::BlendOperation::Add));
    EXPECT_EQ(descriptor.colorAttachments[0].pixelFormat, uint32_t(mtl::PixelFormat::BGRA8Unorm));
    EXPECT_EQ(descriptor.depthPixelFormat, uint32_t(mtl::PixelFormat::Depth32Float_Stencil8));
    // A combined format has to be named for both attachments. Plain D32_FLOAT has no stencil part,
    // so its stencil format is 0, Metal's invalid format.
    EXPECT_EQ(descriptor.stencilPixelFormat, descriptor.depthPixelFormat);
    desc.depthTargetFormat = RenderFormat::D32_FLOAT;
    EXPECT_EQ(metalRenderPipelineDescriptor(desc).stencilPixelFormat, 0u);

    // Depth test off: compare always, writes as asked.
    desc.depthWriteEnabled = true;
    // LESS has no effect until depthEnabled is set further down; until then the comparison stays
    // Always.
    desc.depthFunction = RenderComparisonFunction::LESS;
    papple::DepthStencilDescriptor depth = metalDepthStencilDescriptor(desc);
    EXPECT_EQ(depth.depthCompareFunction, uint32_t(mtl::CompareFunction::Always));
    EXPECT_TRUE(depth.depthWriteEnabled);
    desc.depthEnabled = true;
    desc.stencilEnabled = true;
    desc.stencilReadMask = 0x0F;
    // Just the front face is changed. The back face must still read Keep, which shows that the
    // faces do not share their operations.
    desc.stencilFrontFace.passOp = RenderStencilOp::REPLACE;
    depth = metalDepthStencilDescriptor(desc);
    EXPECT_EQ(depth.depthCompareFunction, uint32_t(mtl::CompareFunction::Less));
    EXPECT_TRUE(depth.stencilEnabled);
    EXPECT_EQ(depth.frontFaceStencil.depthStencilPassOperation, uint32_t(mtl::StencilOperation::Replace));
    EXPECT_EQ(depth.frontFaceStencil.readMask, 0x0Fu);
    EXPECT_EQ(depth.backFaceStencil.depthStencilPassOperation, uint32_t(mtl::StencilOperation::Keep));

    // No depth target: the default state whatever the fields say.
    desc.depthTargetFormat = RenderFormat::UNKNOWN;
    // Depth writes and stencil are still switched on in the description from the steps above, so
    // the false results come from the missing target alone.
    depth = metalDepthStencilDescriptor(desc);
    EXPECT_FALSE(depth.depthWriteEnabled);
    EXPECT_FALSE(depth.stencilEnabled);
}

// Metal sets cull mode, winding, depth bias, depth clip and stencil reference on the encoder, not
// in the pipeline state. The pipeline object resolves them once, when it is created.
TEST_F(MetalPipelineTest, EncoderStateKeptByThePipeline) {
    RenderGraphicsPipelineDesc desc = baseDesc();
    desc.primitiveTopology = RenderPrimitiveTopology::TRIANGLE_FAN;
    desc.cullMode = RenderCullMode::BACK;
    desc.frontFace = RenderFrontFace::COUNTER_CLOCKWISE;
    desc.stencilReference = 9;
    desc.depthBiasClamp = 2.0f;
    desc.depthClipEnabled = true;
    auto pipeline = device->createGraphicsPipeline(desc);
    const auto& graphics = *static_cast<MetalGraphicsPipeline*>(pipeline.get());
    ASSERT_NE(graphics.state, nullptr);
    EXPECT_NE(graphics.state->desc.fragmentFunction, nullptr);
    EXPECT_EQ(graphics.primitiveType, mtl::PrimitiveType::Point);
    EXPECT_EQ(graphics.cullMode, mtl::CullMode::Back);
    EXPECT_EQ(graphics.winding, mtl::Winding::CounterClockwise);
    EXPECT_TRUE(graphics.depthClip);
    EXPECT_EQ(graphics.stencilReference, 0u); // stencil off
    EXPECT_EQ(graphics.depthBiasClamp, 0.0f); // a clamp alone leaves the bias at zero
    EXPECT_FALSE(graphics.dynamicDepthBias);

    // The same description is reused, so the clamp of 2 and the reference of 9 set above now come
    // through: a nonzero bias lets the clamp in, and enabling stencil lets the reference in.
    desc.depthBias = 3;
    desc.stencilEnabled = true;
    auto biased = device->createGraphicsPipeline(desc);
    const auto& withBias = *static_cast<MetalGraphicsPipeline*>(biased.get());
    EXPECT_EQ(withBias.depthBias, 3.0f);
    EXPECT_EQ(withBias.depthBiasClamp, 2.0f);
    EXPECT_EQ(withBias.stencilReference, 9u);

    // The description still asks for a bias of 3, but with dynamic bias the pipeline stores zero
    // and sets the flag.
    desc.dynamicDepthBiasEnabled = true;
    auto dynamic = device->createGraphicsPipeline(desc);
    const auto& withDynamic = *static_cast<MetalGraphicsPipeline*>(dynamic.get());
    EXPECT_TRUE(withDynamic.dynamicDepthBias);
    EXPECT_EQ(withDynamic.depthBias, 0.0f);
}

} // namespace
} // namespace ruzid
