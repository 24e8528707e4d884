#include "render/ve64_descriptor_sets.h"

#include <gtest/gtest.h>

#include "test_support/shared_vulkan_device.h"

namespace {

using DescriptorSetsVulkan = test_support::SharedVulkanDevice;

// Every set is created on the device, and the raster pipelines' layout (sets 0 to 3 and
// 32 bytes of push constants) is made from the layout-only forms.
TEST_F(DescriptorSetsVulkan, SetsAndRasterLayoutAreCreated) {
    VE64::SamplerLibrary samplers;
    samplers.setup(device);
    const bool rayTracing = device->getCapabilities().raytracing;

    VE64::FramebufferRendererDescriptorCommonSet common(samplers, rayTracing, device);
    VE64::FramebufferRendererDescriptorFramebufferSet framebuffer(device);
    VE64::RSPVertexTestZDescriptorSet testZ(device);
    VE64::RSPSmoothNormalDescriptorSet smooth(device);
    VE64::FramebufferDrawChangesDescriptorSet draw(device);
    VE64::FramebufferReadChangesDescriptorChangesSet read(device);
    for (const ruzid::RenderDescriptorSetBase* set : std::initializer_list<const ruzid::RenderDescriptorSetBase*>{
             &common, &framebuffer, &testZ, &smooth, &draw, &read}) {
        EXPECT_NE(set->get(), nullptr);
    }

    EXPECT_NE(VE64::createRasterPipelineLayout(device, samplers), nullptr);
}

// A texture set sized for 10 slots takes a texture in each of descriptors 0 to 9.
TEST_F(DescriptorSetsVulkan, TextureSetTakesItsSlots) {
    const VE64::TextureArrayLayout textures = VE64::textureArrayLayout(device->getCapabilities());
    VE64::FramebufferRendererDescriptorTextureSet set(device, textures, 10);
    ASSERT_NE(set.get(), nullptr);
    auto texture =
        device->createTexture(ruzid::RenderTextureDesc::Texture2D(4, 4, 1, ruzid::RenderFormat::R8G8B8A8_UNORM));
    for (uint32_t slot = 0; slot < 10; slot++) {
        set.get()->setTexture(set.gTextures + slot, texture.get(), ruzid::RenderTextureLayout::SHADER_READ);
    }
}

} // namespace
