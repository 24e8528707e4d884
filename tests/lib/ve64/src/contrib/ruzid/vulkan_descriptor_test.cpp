#include <gtest/gtest.h>

#include <cstring>

#include "fill_comp_spv.h"
#include "ruzid/vulkan/vulkan_backend.h"

namespace ruzid {
namespace {

class VulkanDescriptorTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        renderInterface = CreateVulkanInterface().release();
        if (renderInterface != nullptr) {
            device = static_cast<VulkanDevice*>(renderInterface->createDevice("").release());
        }
    }
    static void TearDownTestSuite() {
        delete device;
        delete renderInterface;
        device = nullptr;
        renderInterface = nullptr;
    }
    void SetUp() override {
        if (device == nullptr) {
            GTEST_SKIP() << "no Vulkan device";
        }
    }
    static RenderInterface* renderInterface;
    static VulkanDevice* device;
};
RenderInterface* VulkanDescriptorTest::renderInterface = nullptr;
VulkanDevice* VulkanDescriptorTest::device = nullptr;

TEST_F(VulkanDescriptorTest, FlatIndicesMapToBindingsAndElements) {
    RenderDescriptorSetBuilder builder;
    builder.begin();
    builder.addConstantBuffer(0, 1);
    // Sized from the device: lavapipe allows at most 128 sampled images per stage.
    const uint32_t textures = std::min(8u, device->physicalDeviceProperties.limits.maxPerStageDescriptorSampledImages);
    builder.addTexture(1, textures);
    builder.addRange({RenderDescriptorRangeType::STRUCTURED_BUFFER, 0, 4, nullptr}); // count 0: no index
    const uint32_t samplerIndex = builder.addSampler(9, 1);
    builder.end();
    EXPECT_EQ(samplerIndex, 1 + textures);
    auto set = builder.create(device);
    auto* vs = static_cast<VulkanDescriptorSet*>(set.get());
    ASSERT_NE(vs->vk, VK_NULL_HANDLE);
    const VulkanDescriptorSetLayout& layout = *vs->setLayout;
    ASSERT_EQ(layout.setBindings.size(), 4u);
    ASSERT_EQ(layout.descriptorBindingIndices.size(), 2 + textures);
    EXPECT_EQ(layout.setBindings[2].descriptorCount, 0u);
    const uint32_t index5 = 5;
    EXPECT_EQ(layout.setBindings[layout.descriptorBindingIndices[index5]].binding, 1u);
    EXPECT_EQ(index5 - layout.descriptorIndexBases[index5], 4u);
    const uint32_t last = samplerIndex;
    EXPECT_EQ(layout.setBindings[layout.descriptorBindingIndices[last]].binding, 9u);
    EXPECT_EQ(last - layout.descriptorIndexBases[last], 0u);

    // Writes through the flat index; null resources change nothing.
    auto buffer = device->createBuffer(RenderBufferDesc::UploadBuffer(256, RenderBufferFlag::CONSTANT));
    set->setBuffer(0, buffer.get());
    set->setBuffer(0, nullptr);
    set->setTexture(1, nullptr, RenderTextureLayout::SHADER_READ);
    auto texture = device->createTexture(RenderTextureDesc::Texture2D(4, 4, 1, RenderFormat::R8G8B8A8_UNORM));
    set->setTexture(3, texture.get(), RenderTextureLayout::SHADER_READ);
    RenderSamplerDesc samplerDesc;
    samplerDesc.minFilter = samplerDesc.magFilter = RenderFilter::NEAREST;
    samplerDesc.mipmapMode = RenderMipmapMode::NEAREST;
    samplerDesc.addressU = samplerDesc.addressV = samplerDesc.addressW = RenderTextureAddressMode::WRAP;
    auto sampler = device->createSampler(samplerDesc);
    set->setSampler(last, sampler.get());
}

TEST_F(VulkanDescriptorTest, ImmutableSamplersOfLaterRangesFollowEarlierOnes) {
    RenderSamplerDesc samplerDesc;
    samplerDesc.minFilter = samplerDesc.magFilter = RenderFilter::LINEAR;
    samplerDesc.mipmapMode = RenderMipmapMode::LINEAR;
    samplerDesc.addressU = samplerDesc.addressV = samplerDesc.addressW = RenderTextureAddressMode::CLAMP;
    auto a = device->createSampler(samplerDesc);
    auto b = device->createSampler(samplerDesc);
    auto c = device->createSampler(samplerDesc);
    const RenderSampler* first[2] = {a.get(), b.get()};
    const RenderSampler* second[1] = {c.get()};
    RenderDescriptorSetBuilder builder;
    builder.begin();
    builder.addImmutableSampler(0, first, 2);
    builder.addTexture(1, 1);
    builder.addImmutableSampler(2, second, 1);
    builder.end();
    VulkanDescriptorSetLayout layout(device, builder.descriptorSetDesc);
    ASSERT_NE(layout.vk, VK_NULL_HANDLE);
    EXPECT_EQ(layout.setBindings[0].pImmutableSamplers[1], static_cast<VulkanSampler*>(b.get())->vk);
    EXPECT_EQ(layout.setBindings[1].pImmutableSamplers, nullptr);
    EXPECT_EQ(layout.setBindings[2].pImmutableSamplers, layout.setBindings[0].pImmutableSamplers + 2);
    EXPECT_EQ(layout.setBindings[2].pImmutableSamplers[0], static_cast<VulkanSampler*>(c.get())->vk);
}

TEST_F(VulkanDescriptorTest, ComputeFillThroughPushConstantsAndSpecialisation) {
    constexpr uint32_t Count = 1000;
    auto output = device->createBuffer(RenderBufferDesc::DefaultBuffer(Count * 4, RenderBufferFlag::STORAGE));
    auto readback = device->createBuffer(RenderBufferDesc::ReadbackBuffer(Count * 4));

    RenderDescriptorSetBuilder setBuilder;
    setBuilder.begin();
    const uint32_t outputIndex = setBuilder.addReadWriteStructuredBuffer(1);
    setBuilder.end();
    auto set = setBuilder.create(device);
    // Size 0 with a structured view: the range runs from the view to the buffer end.
    const RenderBufferStructuredView offsetView{4, 0};
    set->setBuffer(outputIndex, output.get(), 0, &offsetView);

    RenderPipelineLayoutBuilder layoutBuilder;
    layoutBuilder.begin();
    layoutBuilder.addPushConstant(0, 0, 8, RenderShaderStageFlag::COMPUTE);
    layoutBuilder.addDescriptorSet(setBuilder);
    layoutBuilder.end();
    auto layout = layoutBuilder.create(device);
    ASSERT_NE(static_cast<VulkanPipelineLayout*>(layout.get())->vk, VK_NULL_HANDLE);

    auto shader = device->createShader(fill_comp_spv, sizeof(fill_comp_spv), "main", RenderShaderFormat::SPIRV);
    const RenderSpecConstant multiplier{0, 3};
    RenderComputePipelineDesc pipelineDesc;
    pipelineDesc.pipelineLayout = layout.get();
    pipelineDesc.computeShader = shader.get();
    pipelineDesc.specConstants = &multiplier;
    pipelineDesc.specConstantsCount = 1;
    auto pipeline = device->createComputePipeline(pipelineDesc);
    ASSERT_NE(static_cast<VulkanPipeline*>(pipeline.get())->vk, VK_NULL_HANDLE);

    auto queue = device->createCommandQueue(RenderCommandListType::COMPUTE);
    auto list = queue->createCommandList();
    auto fence = device->createCommandFence();
    const uint32_t params[2] = {7, Count};
    list->begin();
    list->setPipeline(pipeline.get());
    list->setComputePipelineLayout(layout.get());
    list->setComputePushConstants(0, params);
    list->setComputeDescriptorSet(set.get(), 0);
    list->dispatch((Count + 63) / 64, 1, 1);
    RenderBufferBarrier barrier{output.get(), 0};
    list->barriers(RenderBarrierStage::COPY, &barrier, 1, nullptr, 0);
    list->copyBuffer(readback.get(), output.get());
    list->end();
    queue->executeCommandList(list.get(), fence.get());
    queue->waitForCommandFence(fence.get());

    const uint32_t* values = static_cast<const uint32_t*>(readback->map());
    ASSERT_NE(values, nullptr);
    for (uint32_t i = 0; i < Count; i++) {
        if (values[i] != 7 + 3 * i) {
            ADD_FAILURE() << "element " << i << " is " << values[i];
            break;
        }
    }
    readback->unmap();
}

} // namespace
} // namespace ruzid
