#pragma once

// Translations from render-interface values to Vulkan values, used wherever the Vulkan
// back end creates objects or records commands. Pure functions; any thread.

#include <volk.h>

#include "ruzid/render_types.h"

namespace ruzid {

// Values outside 1..74 give VK_FORMAT_UNDEFINED.
VkFormat toVk(RenderFormat format);
VkImageLayout toVk(RenderTextureLayout layout);
VkFilter toVk(RenderFilter filter);
VkSamplerMipmapMode toVk(RenderMipmapMode mode);
VkSamplerAddressMode toVk(RenderTextureAddressMode mode);
VkBorderColor toVk(RenderBorderColor color);
VkCompareOp toVk(RenderComparisonFunction function);
VkStencilOp toVk(RenderStencilOp op);
VkBlendFactor toVk(RenderBlend blend);
VkBlendOp toVk(RenderBlendOperation op);
VkLogicOp toVk(RenderLogicOperation op);
VkCullModeFlags toVk(RenderCullMode mode);
VkFrontFace toVk(RenderFrontFace face);
VkPrimitiveTopology toVk(RenderPrimitiveTopology topology);
// LINE_STRIP and TRIANGLE_STRIP are drawn with primitive restart.
bool usesPrimitiveRestart(RenderPrimitiveTopology topology);
VkVertexInputRate toVk(RenderInputSlotClassification classification);
// 1..6 become the swizzle of the same number; 0 and every other value identity.
VkComponentSwizzle toVk(RenderSwizzle swizzle);
VkComponentMapping toVk(const RenderComponentMapping& mapping);
VkDescriptorType toVk(RenderDescriptorRangeType type);
VkIndexType toIndexType(RenderFormat format);
VkShaderStageFlags toVkShaderStages(RenderShaderStageFlags stages);
// The colour write mask's bits equal the Vulkan colour-component bits.
VkColorComponentFlags toVkColorWriteMask(uint8_t mask);
VkSampleCountFlagBits toVkSampleCount(uint32_t sampleCount);
// Pipeline stages a set of barrier stage bits stands for on a device.
VkPipelineStageFlags toVkPipelineStages(RenderBarrierStages stages, bool geometryShader, bool raytracing);
// Buffer usage a description asks for (flag bits, device-address rule, heap transfers).
VkBufferUsageFlags toVkBufferUsage(const RenderBufferDesc& desc, bool bufferDeviceAddress);
VkImageUsageFlags toVkImageUsage(const RenderTextureDesc& desc);

} // namespace ruzid
