/*
 * Checks the translation of render enums and flags to Vulkan values, and the way queues are spread
 * over a family's hardware queues, without creating a device. Values outside an enum are forced in
 * with casts to fix the fallback, which is not the same for every type: some give an undefined or
 * neutral value, others 0x7FFFFFFF.
 */
#include <gtest/gtest.h>

#include "ruzid/vulkan/vulkan_backend.h"
#include "ruzid/vulkan/vulkan_mapping.h"

namespace ruzid {
namespace {

TEST(VulkanMapping, Formats) {
    EXPECT_EQ(toVk(RenderFormat::UNKNOWN), VK_FORMAT_UNDEFINED);
    EXPECT_EQ(toVk(static_cast<RenderFormat>(75)), VK_FORMAT_UNDEFINED);
    EXPECT_EQ(toVk(static_cast<RenderFormat>(1000)), VK_FORMAT_UNDEFINED);
    EXPECT_EQ(toVk(RenderFormat::B8G8R8A8_UNORM), VK_FORMAT_B8G8R8A8_UNORM);
    // Vulkan has no typeless formats, so a concrete member of the family stands in: UNORM here,
    // the unsigned float variant for BC6H below.
    EXPECT_EQ(toVk(RenderFormat::R8G8B8A8_TYPELESS), VK_FORMAT_R8G8B8A8_UNORM);
    EXPECT_EQ(toVk(RenderFormat::D32_FLOAT_S8_UINT), VK_FORMAT_D32_SFLOAT_S8_UINT);
    EXPECT_EQ(toVk(RenderFormat::BC6H_TYPELESS), VK_FORMAT_BC6H_UFLOAT_BLOCK);
    EXPECT_EQ(toVk(RenderFormat::BC6H_SF16), VK_FORMAT_BC6H_SFLOAT_BLOCK);
    EXPECT_EQ(toVk(RenderFormat::R32G32_UINT), VK_FORMAT_R32G32_UINT);
    EXPECT_EQ(toVk(RenderFormat::BC7_UNORM_SRGB), VK_FORMAT_BC7_SRGB_BLOCK);
    // Values 1 to 74 must each have a mapping, and 75 is checked above as the first one past the
    // end. A format appended to the enum changes both places.
    for (uint32_t v = 1; v <= 74; v++) {
        SCOPED_TRACE(v);
        EXPECT_NE(toVk(static_cast<RenderFormat>(v)), VK_FORMAT_UNDEFINED);
    }
}

TEST(VulkanMapping, SwizzleAndWriteMask) {
    EXPECT_EQ(toVk(RenderSwizzle::IDENTITY), VK_COMPONENT_SWIZZLE_IDENTITY);
    EXPECT_EQ(toVk(RenderSwizzle::ZERO), VK_COMPONENT_SWIZZLE_ZERO);
    EXPECT_EQ(toVk(RenderSwizzle::A), VK_COMPONENT_SWIZZLE_A);
    // Unknown swizzles leave the channel unchanged; the texture view test in the device suite
    // depends on the same rule.
    EXPECT_EQ(toVk(static_cast<RenderSwizzle>(7)), VK_COMPONENT_SWIZZLE_IDENTITY);
    EXPECT_EQ(toVk(static_cast<RenderSwizzle>(200)), VK_COMPONENT_SWIZZLE_IDENTITY);
    EXPECT_EQ(toVkColorWriteMask(RenderColorWriteEnable::RED), VK_COLOR_COMPONENT_R_BIT);
    EXPECT_EQ(toVkColorWriteMask(RenderColorWriteEnable::ALL), VK_COLOR_COMPONENT_R_BIT | VK_COLOR_COMPONENT_G_BIT |
                                                                   VK_COLOR_COMPONENT_B_BIT | VK_COLOR_COMPONENT_A_BIT);
}

TEST(VulkanMapping, StateEnumsAndOutOfRange) {
    EXPECT_EQ(toVk(RenderTextureAddressMode::MIRROR_ONCE), VK_SAMPLER_ADDRESS_MODE_MIRROR_CLAMP_TO_EDGE);
    // 0x7FFFFFFF is the value of Vulkan's MAX_ENUM entries and names no real mode, so UNKNOWN has
    // to be replaced before it reaches the driver.
    EXPECT_EQ(toVk(RenderTextureAddressMode::UNKNOWN), static_cast<VkSamplerAddressMode>(0x7FFFFFFF));
    EXPECT_EQ(toVk(RenderComparisonFunction::ALWAYS), VK_COMPARE_OP_ALWAYS);
    EXPECT_EQ(toVk(RenderComparisonFunction::UNKNOWN), static_cast<VkCompareOp>(0x7FFFFFFF));
    EXPECT_EQ(toVk(RenderStencilOp::DECREMENT_AND_WRAP), VK_STENCIL_OP_DECREMENT_AND_WRAP);
    EXPECT_EQ(toVk(RenderBlend::BLEND_FACTOR), VK_BLEND_FACTOR_CONSTANT_COLOR);
    EXPECT_EQ(toVk(RenderBlend::INV_SRC1_ALPHA), VK_BLEND_FACTOR_ONE_MINUS_SRC1_ALPHA);
    EXPECT_EQ(toVk(RenderBlendOperation::MAX), VK_BLEND_OP_MAX);
    EXPECT_EQ(toVk(RenderLogicOperation::NOOP), VK_LOGIC_OP_NO_OP);
    EXPECT_EQ(toVk(RenderLogicOperation::EQUIV), VK_LOGIC_OP_EQUIVALENT);
    // Unlike the address mode and comparison above, an unknown front face becomes a usable value.
    EXPECT_EQ(toVk(RenderFrontFace::UNKNOWN), VK_FRONT_FACE_CLOCKWISE);
    EXPECT_TRUE(usesPrimitiveRestart(RenderPrimitiveTopology::TRIANGLE_STRIP));
    EXPECT_FALSE(usesPrimitiveRestart(RenderPrimitiveTopology::TRIANGLE_LIST));
    EXPECT_EQ(toVk(RenderTextureLayout::RESOLVE_DEST), VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
    EXPECT_EQ(toVk(RenderTextureLayout::UNKNOWN), VK_IMAGE_LAYOUT_UNDEFINED);
    EXPECT_EQ(toVk(RenderDescriptorRangeType::READ_WRITE_BYTE_ADDRESS_BUFFER), VK_DESCRIPTOR_TYPE_STORAGE_BUFFER);
    EXPECT_EQ(toIndexType(RenderFormat::R8_UINT), VK_INDEX_TYPE_UINT8_EXT);
    EXPECT_EQ(toVkShaderStages(RenderShaderStageFlag::PIXEL | RenderShaderStageFlag::VERTEX),
              VkShaderStageFlags(VK_SHADER_STAGE_FRAGMENT_BIT | VK_SHADER_STAGE_VERTEX_BIT));
}

// The expected numbers are raw VkPipelineStageFlags. The first switch adds 0x7CE - 0x78E = 0x40 to
// graphics, and the second adds 0x2200800 - 0x800 = 0x2200000 to compute. COPY gives 0x5000 even
// with both switches on, and an empty stage set stays empty.
TEST(VulkanMapping, BarrierStages) {
    EXPECT_EQ(toVkPipelineStages(RenderBarrierStage::GRAPHICS, false, false), 0x78Eu);
    EXPECT_EQ(toVkPipelineStages(RenderBarrierStage::GRAPHICS, true, false), 0x7CEu);
    EXPECT_EQ(toVkPipelineStages(RenderBarrierStage::COMPUTE, false, false), 0x800u);
    EXPECT_EQ(toVkPipelineStages(RenderBarrierStage::COMPUTE, false, true), 0x2200800u);
    EXPECT_EQ(toVkPipelineStages(RenderBarrierStage::COPY, true, true), 0x5000u);
    EXPECT_EQ(toVkPipelineStages(0, true, true), 0u);
}

// The heap decides the transfer bits: both for DEFAULT and GPU_UPLOAD, source for UPLOAD,
// destination for READBACK, none for UNKNOWN. The buffer flags then add their own usages on top.
TEST(VulkanMapping, BufferUsage) {
    constexpr VkBufferUsageFlags SrcDst = VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT;
    struct Case {
        const char* what;
        RenderHeapType heap;
        RenderBufferFlags flags;
        // Whether device addresses may be used. It adds nothing alone, as the first row shows; the
        // constant and scratch rows do gain the address bit from it.
        bool address;
        VkBufferUsageFlags usage;
    };
    const Case cases[] = {
        {"default, no flags", RenderHeapType::DEFAULT, 0, true, SrcDst},
        {"upload vertex", RenderHeapType::UPLOAD, RenderBufferFlag::VERTEX, false,
         VK_BUFFER_USAGE_VERTEX_BUFFER_BIT | VK_BUFFER_USAGE_TRANSFER_SRC_BIT},
        {"readback", RenderHeapType::READBACK, 0, false, VK_BUFFER_USAGE_TRANSFER_DST_BIT},
        {"storage alone", RenderHeapType::UNKNOWN, RenderBufferFlag::STORAGE, false,
         VK_BUFFER_USAGE_STORAGE_BUFFER_BIT},
        {"storage formatted", RenderHeapType::UNKNOWN, RenderBufferFlag::STORAGE | RenderBufferFlag::FORMATTED, false,
         VK_BUFFER_USAGE_STORAGE_BUFFER_BIT | VK_BUFFER_USAGE_STORAGE_TEXEL_BUFFER_BIT |
             VK_BUFFER_USAGE_UNIFORM_TEXEL_BUFFER_BIT},
        {"scratch without device address", RenderHeapType::UNKNOWN, RenderBufferFlag::ACCELERATION_STRUCTURE_SCRATCH,
         false, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT},
        {"scratch with device address", RenderHeapType::UNKNOWN, RenderBufferFlag::ACCELERATION_STRUCTURE_SCRATCH, true,
         VK_BUFFER_USAGE_STORAGE_BUFFER_BIT | VK_BUFFER_USAGE_SHADER_DEVICE_ADDRESS_BIT},
        {"constant with device address", RenderHeapType::GPU_UPLOAD, RenderBufferFlag::CONSTANT, true,
         VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT | VK_BUFFER_USAGE_SHADER_DEVICE_ADDRESS_BIT | SrcDst},
        {"metal-only bits", RenderHeapType::UNKNOWN, RenderBufferFlag::UNORDERED_ACCESS | RenderBufferFlag::RESIDENT,
         true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(toVkBufferUsage(RenderBufferDesc::Buffer(64, c.heap, c.flags), c.address), c.usage);
    }
}

TEST(VulkanQueueFamily, RoundRobinAndReuse) {
    VulkanQueueFamily family;
    // Sized before anything is added, because attachments keep pointers into this vector and
    // growing it later could leave them dangling.
    family.queues.resize(4);
    VulkanQueueAttachment queues[5];
    for (VulkanQueueAttachment& q : queues) {
        family.add(&q);
    }
    for (uint32_t i = 0; i < 4; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(queues[i].queueIndex, i);
        EXPECT_NE(family.queues[i].mutex, nullptr);
    }
    // All four hardware queues have one user each by now, so the fifth attachment goes back to the
    // first, which then has two.
    EXPECT_EQ(queues[4].queueIndex, 0u);
    EXPECT_EQ(queues[4].queue, &family.queues[0]);
    EXPECT_EQ(family.queues[0].virtualQueues.size(), 2u);

    // Leaves the loads at 2, 1, 0, 1. The replacement has to take the emptied queue 2, whereas a
    // plain rotating counter would have moved on from 0 to 1.
    family.remove(&queues[2]);
    EXPECT_TRUE(family.queues[2].virtualQueues.empty());
    VulkanQueueAttachment replacement;
    family.add(&replacement);
    EXPECT_EQ(replacement.queueIndex, 2u);
}

} // namespace
} // namespace ruzid
