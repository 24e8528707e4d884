/*
 * Translates the renderer's own enums, flags and descriptions into their Vulkan counterparts. The
 * functions hold no state and report no errors. Enums are converted either by a switch over names
 * or, where both sides count in the same order, by a range check and a numeric cast. Input without
 * a counterpart mostly yields a MAX_ENUM value, which Vulkan does not accept as a real setting,
 * while formats and layouts yield UNDEFINED and a few others fall back to a usable value. The flag
 * functions start from a base mask and add bits for what the input asks for.
 */
#include "ruzid/vulkan/vulkan_mapping.h"

namespace ruzid {

// Formats are matched by name, so the two enums may be numbered differently. UNKNOWN and values
// outside the enum both give VK_FORMAT_UNDEFINED, which createRenderPass reads as having no depth
// target. The switch has no default label, which lets a compiler warn when a new format lacks a
// case.
VkFormat toVk(RenderFormat format) {
    switch (format) {
    case RenderFormat::UNKNOWN:
        return VK_FORMAT_UNDEFINED;
    // Vulkan has no typeless formats, so each typeless entry picks one concrete member of its
    // family: float for 16-bit and 32-bit channels, UNORM for 8-bit channels and for the block
    // formats other than BC6H. A different reading of the same data needs a view with an explicit
    // format.
    case RenderFormat::R32G32B32A32_TYPELESS:
        return VK_FORMAT_R32G32B32A32_SFLOAT;
    case RenderFormat::R32G32B32A32_FLOAT:
        return VK_FORMAT_R32G32B32A32_SFLOAT;
    case RenderFormat::R32G32B32A32_UINT:
        return VK_FORMAT_R32G32B32A32_UINT;
    case RenderFormat::R32G32B32A32_SINT:
        return VK_FORMAT_R32G32B32A32_SINT;
    case RenderFormat::R32G32B32_TYPELESS:
        return VK_FORMAT_R32G32B32_SFLOAT;
    case RenderFormat::R32G32B32_FLOAT:
        return VK_FORMAT_R32G32B32_SFLOAT;
    case RenderFormat::R32G32B32_UINT:
        return VK_FORMAT_R32G32B32_UINT;
    case RenderFormat::R32G32B32_SINT:
        return VK_FORMAT_R32G32B32_SINT;
    case RenderFormat::R16G16B16A16_TYPELESS:
        return VK_FORMAT_R16G16B16A16_SFLOAT;
    case RenderFormat::R16G16B16A16_FLOAT:
        return VK_FORMAT_R16G16B16A16_SFLOAT;
    case RenderFormat::R16G16B16A16_UNORM:
        return VK_FORMAT_R16G16B16A16_UNORM;
    case RenderFormat::R16G16B16A16_UINT:
        return VK_FORMAT_R16G16B16A16_UINT;
    case RenderFormat::R16G16B16A16_SNORM:
        return VK_FORMAT_R16G16B16A16_SNORM;
    case RenderFormat::R16G16B16A16_SINT:
        return VK_FORMAT_R16G16B16A16_SINT;
    case RenderFormat::R32G32_TYPELESS:
        return VK_FORMAT_R32G32_SFLOAT;
    case RenderFormat::R32G32_FLOAT:
        return VK_FORMAT_R32G32_SFLOAT;
    // The two-channel 32-bit integer formats take the Vulkan formats of the same
    // names, following the pattern of the rest of the table.
    case RenderFormat::R32G32_UINT:
        return VK_FORMAT_R32G32_UINT;
    case RenderFormat::R32G32_SINT:
        return VK_FORMAT_R32G32_SINT;
    case RenderFormat::R8G8B8A8_TYPELESS:
        return VK_FORMAT_R8G8B8A8_UNORM;
    case RenderFormat::R8G8B8A8_UNORM:
        return VK_FORMAT_R8G8B8A8_UNORM;
    case RenderFormat::R8G8B8A8_UINT:
        return VK_FORMAT_R8G8B8A8_UINT;
    case RenderFormat::R8G8B8A8_SNORM:
        return VK_FORMAT_R8G8B8A8_SNORM;
    case RenderFormat::R8G8B8A8_SINT:
        return VK_FORMAT_R8G8B8A8_SINT;
    case RenderFormat::B8G8R8A8_UNORM:
        return VK_FORMAT_B8G8R8A8_UNORM;
    case RenderFormat::R16G16_TYPELESS:
        return VK_FORMAT_R16G16_SFLOAT;
    case RenderFormat::R16G16_FLOAT:
        return VK_FORMAT_R16G16_SFLOAT;
    case RenderFormat::R16G16_UNORM:
        return VK_FORMAT_R16G16_UNORM;
    case RenderFormat::R16G16_UINT:
        return VK_FORMAT_R16G16_UINT;
    case RenderFormat::R16G16_SNORM:
        return VK_FORMAT_R16G16_SNORM;
    case RenderFormat::R16G16_SINT:
        return VK_FORMAT_R16G16_SINT;
    // The typeless 32-bit format becomes a color format, not a depth one. A texture meant as a
    // depth target has to say D32_FLOAT, as Vulkan keeps the two kinds apart. The same goes for
    // R16_TYPELESS and D16_UNORM.
    case RenderFormat::R32_TYPELESS:
        return VK_FORMAT_R32_SFLOAT;
    case RenderFormat::D32_FLOAT:
        return VK_FORMAT_D32_SFLOAT;
    // This is the one format in the table with a stencil part; VulkanFramebuffer builds its own
    // view when it meets it.
    case RenderFormat::D32_FLOAT_S8_UINT:
        return VK_FORMAT_D32_SFLOAT_S8_UINT;
    case RenderFormat::R32_FLOAT:
        return VK_FORMAT_R32_SFLOAT;
    case RenderFormat::R32_UINT:
        return VK_FORMAT_R32_UINT;
    case RenderFormat::R32_SINT:
        return VK_FORMAT_R32_SINT;
    case RenderFormat::R8G8_TYPELESS:
        return VK_FORMAT_R8G8_UNORM;
    case RenderFormat::R8G8_UNORM:
        return VK_FORMAT_R8G8_UNORM;
    case RenderFormat::R8G8_UINT:
        return VK_FORMAT_R8G8_UINT;
    case RenderFormat::R8G8_SNORM:
        return VK_FORMAT_R8G8_SNORM;
    case RenderFormat::R8G8_SINT:
        return VK_FORMAT_R8G8_SINT;
    case RenderFormat::R16_TYPELESS:
        return VK_FORMAT_R16_SFLOAT;
    case RenderFormat::R16_FLOAT:
        return VK_FORMAT_R16_SFLOAT;
    case RenderFormat::D16_UNORM:
        return VK_FORMAT_D16_UNORM;
    case RenderFormat::R16_UNORM:
        return VK_FORMAT_R16_UNORM;
    case RenderFormat::R16_UINT:
        return VK_FORMAT_R16_UINT;
    case RenderFormat::R16_SNORM:
        return VK_FORMAT_R16_SNORM;
    case RenderFormat::R16_SINT:
        return VK_FORMAT_R16_SINT;
    case RenderFormat::R8_TYPELESS:
        return VK_FORMAT_R8_UNORM;
    case RenderFormat::R8_UNORM:
        return VK_FORMAT_R8_UNORM;
    case RenderFormat::R8_UINT:
        return VK_FORMAT_R8_UINT;
    case RenderFormat::R8_SNORM:
        return VK_FORMAT_R8_SNORM;
    case RenderFormat::R8_SINT:
        return VK_FORMAT_R8_SINT;
    // The RGBA variants keep the one-bit alpha that BC1 blocks can encode; the RGB variants would
    // read such texels as opaque.
    case RenderFormat::BC1_TYPELESS:
        return VK_FORMAT_BC1_RGBA_UNORM_BLOCK;
    case RenderFormat::BC1_UNORM:
        return VK_FORMAT_BC1_RGBA_UNORM_BLOCK;
    case RenderFormat::BC1_UNORM_SRGB:
        return VK_FORMAT_BC1_RGBA_SRGB_BLOCK;
    case RenderFormat::BC2_TYPELESS:
        return VK_FORMAT_BC2_UNORM_BLOCK;
    case RenderFormat::BC2_UNORM:
        return VK_FORMAT_BC2_UNORM_BLOCK;
    case RenderFormat::BC2_UNORM_SRGB:
        return VK_FORMAT_BC2_SRGB_BLOCK;
    case RenderFormat::BC3_TYPELESS:
        return VK_FORMAT_BC3_UNORM_BLOCK;
    case RenderFormat::BC3_UNORM:
        return VK_FORMAT_BC3_UNORM_BLOCK;
    case RenderFormat::BC3_UNORM_SRGB:
        return VK_FORMAT_BC3_SRGB_BLOCK;
    case RenderFormat::BC4_TYPELESS:
        return VK_FORMAT_BC4_UNORM_BLOCK;
    case RenderFormat::BC4_UNORM:
        return VK_FORMAT_BC4_UNORM_BLOCK;
    case RenderFormat::BC4_SNORM:
        return VK_FORMAT_BC4_SNORM_BLOCK;
    case RenderFormat::BC5_TYPELESS:
        return VK_FORMAT_BC5_UNORM_BLOCK;
    case RenderFormat::BC5_UNORM:
        return VK_FORMAT_BC5_UNORM_BLOCK;
    case RenderFormat::BC5_SNORM:
        return VK_FORMAT_BC5_SNORM_BLOCK;
    // Typeless BC6H reads as unsigned, so data with negative values has to name BC6H_SF16.
    case RenderFormat::BC6H_TYPELESS:
        return VK_FORMAT_BC6H_UFLOAT_BLOCK;
    case RenderFormat::BC6H_UF16:
        return VK_FORMAT_BC6H_UFLOAT_BLOCK;
    case RenderFormat::BC6H_SF16:
        return VK_FORMAT_BC6H_SFLOAT_BLOCK;
    case RenderFormat::BC7_TYPELESS:
        return VK_FORMAT_BC7_UNORM_BLOCK;
    case RenderFormat::BC7_UNORM:
        return VK_FORMAT_BC7_UNORM_BLOCK;
    case RenderFormat::BC7_UNORM_SRGB:
        return VK_FORMAT_BC7_SRGB_BLOCK;
    }
    // Reached only by a number that matches no enumerator, for example one cast from an integer.
    return VK_FORMAT_UNDEFINED;
}

// Several layouts share a Vulkan layout, so the mapping cannot be reversed: a copy source and a
// resolve source both become TRANSFER_SRC_OPTIMAL. A barrier between two such layouts changes
// nothing about the image layout in Vulkan.
VkImageLayout toVk(RenderTextureLayout layout) {
    switch (layout) {
    // As the old layout of a barrier, UNDEFINED lets the driver discard the contents of the image.
    // It is not allowed as the new layout, so UNKNOWN makes sense only as a starting state.
    case RenderTextureLayout::UNKNOWN:
        return VK_IMAGE_LAYOUT_UNDEFINED;
    case RenderTextureLayout::GENERAL:
        return VK_IMAGE_LAYOUT_GENERAL;
    case RenderTextureLayout::SHADER_READ:
        return VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
    // This and the two depth layouts are the ones that VulkanFramebuffer declares for its
    // attachments. Its passes make no transitions, so textures have to be brought to them
    // beforehand.
    case RenderTextureLayout::COLOR_WRITE:
        return VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
    case RenderTextureLayout::DEPTH_WRITE:
        return VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
    case RenderTextureLayout::DEPTH_READ:
        return VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL;
    case RenderTextureLayout::COPY_SOURCE:
        return VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
    case RenderTextureLayout::COPY_DEST:
        return VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
    // vkCmdResolveImage works on the transfer layouts, which is why resolves need no layout of
    // their own.
    case RenderTextureLayout::RESOLVE_SOURCE:
        return VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
    case RenderTextureLayout::RESOLVE_DEST:
        return VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
    case RenderTextureLayout::PRESENT:
        return VK_IMAGE_LAYOUT_PRESENT_SRC_KHR;
    }
    return VK_IMAGE_LAYOUT_UNDEFINED;
}

// There is no default filter: UNKNOWN gives a value that is not a valid VkFilter, so a sampler
// description must choose one.
VkFilter toVk(RenderFilter filter) {
    switch (filter) {
    case RenderFilter::NEAREST:
        return VK_FILTER_NEAREST;
    case RenderFilter::LINEAR:
        return VK_FILTER_LINEAR;
    case RenderFilter::UNKNOWN:
        return VK_FILTER_MAX_ENUM;
    }
    return VK_FILTER_MAX_ENUM;
}

// Kept apart from the filter conversion because Vulkan has a separate enum for blending between
// mip levels.
VkSamplerMipmapMode toVk(RenderMipmapMode mode) {
    switch (mode) {
    case RenderMipmapMode::NEAREST:
        return VK_SAMPLER_MIPMAP_MODE_NEAREST;
    case RenderMipmapMode::LINEAR:
        return VK_SAMPLER_MIPMAP_MODE_LINEAR;
    case RenderMipmapMode::UNKNOWN:
        return VK_SAMPLER_MIPMAP_MODE_MAX_ENUM;
    }
    return VK_SAMPLER_MIPMAP_MODE_MAX_ENUM;
}

// Relies on the five modes being numbered from 1 in Vulkan's order, which starts at 0: 1 becomes
// REPEAT and 5 becomes MIRROR_CLAMP_TO_EDGE. The range check runs before the subtraction is used,
// so 0 cannot wrap around to a huge number. Reordering the source enum would silently change the
// result.
VkSamplerAddressMode toVk(RenderTextureAddressMode mode) {
    const uint32_t v = static_cast<uint32_t>(mode);
    return (v >= 1 && v <= 5) ? static_cast<VkSamplerAddressMode>(v - 1) : VK_SAMPLER_ADDRESS_MODE_MAX_ENUM;
}

// Produces just the floating-point border colors; the integer variants that Vulkan defines for
// integer formats are not reachable from here.
VkBorderColor toVk(RenderBorderColor color) {
    switch (color) {
    case RenderBorderColor::TRANSPARENT_BLACK:
        return VK_BORDER_COLOR_FLOAT_TRANSPARENT_BLACK;
    case RenderBorderColor::OPAQUE_BLACK:
        return VK_BORDER_COLOR_FLOAT_OPAQUE_BLACK;
    case RenderBorderColor::OPAQUE_WHITE:
        return VK_BORDER_COLOR_FLOAT_OPAQUE_WHITE;
    case RenderBorderColor::UNKNOWN:
        return VK_BORDER_COLOR_MAX_ENUM;
    }
    return VK_BORDER_COLOR_MAX_ENUM;
}

// Shifts a count from 1 to Vulkan's count from 0: 1 becomes NEVER, 2 becomes LESS and 8 becomes
// ALWAYS. The source enum has to keep that order. 0 and anything above 8 give the invalid marker.
VkCompareOp toVk(RenderComparisonFunction function) {
    const uint32_t v = static_cast<uint32_t>(function);
    return (v >= 1 && v <= 8) ? static_cast<VkCompareOp>(v - 1) : VK_COMPARE_OP_MAX_ENUM;
}

// The same shift by one as for comparisons, and the same dependence on order: 1 becomes KEEP, 6
// becomes INVERT and 8 becomes DECREMENT_AND_WRAP.
VkStencilOp toVk(RenderStencilOp op) {
    const uint32_t v = static_cast<uint32_t>(op);
    return (v >= 1 && v <= 8) ? static_cast<VkStencilOp>(v - 1) : VK_STENCIL_OP_MAX_ENUM;
}

// Mapped by name, so this enum may be ordered freely, unlike the blend operations below. INV
// stands for one minus the factor.
VkBlendFactor toVk(RenderBlend blend) {
    switch (blend) {
    case RenderBlend::ZERO:
        return VK_BLEND_FACTOR_ZERO;
    case RenderBlend::ONE:
        return VK_BLEND_FACTOR_ONE;
    case RenderBlend::SRC_COLOR:
        return VK_BLEND_FACTOR_SRC_COLOR;
    case RenderBlend::INV_SRC_COLOR:
        return VK_BLEND_FACTOR_ONE_MINUS_SRC_COLOR;
    case RenderBlend::SRC_ALPHA:
        return VK_BLEND_FACTOR_SRC_ALPHA;
    case RenderBlend::INV_SRC_ALPHA:
        return VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
    case RenderBlend::DEST_ALPHA:
        return VK_BLEND_FACTOR_DST_ALPHA;
    case RenderBlend::INV_DEST_ALPHA:
        return VK_BLEND_FACTOR_ONE_MINUS_DST_ALPHA;
    case RenderBlend::DEST_COLOR:
        return VK_BLEND_FACTOR_DST_COLOR;
    case RenderBlend::INV_DEST_COLOR:
        return VK_BLEND_FACTOR_ONE_MINUS_DST_COLOR;
    // For color this factor is the smaller of source alpha and one minus destination alpha; for
    // alpha it is 1.
    case RenderBlend::SRC_ALPHA_SAT:
        return VK_BLEND_FACTOR_SRC_ALPHA_SATURATE;
    case RenderBlend::BLEND_FACTOR:
        return VK_BLEND_FACTOR_CONSTANT_COLOR;
    case RenderBlend::INV_BLEND_FACTOR:
        return VK_BLEND_FACTOR_ONE_MINUS_CONSTANT_COLOR;
    // The SRC1 factors read a second output of the fragment shader and need the dualSrcBlend
    // device feature.
    case RenderBlend::SRC1_COLOR:
        return VK_BLEND_FACTOR_SRC1_COLOR;
    case RenderBlend::INV_SRC1_COLOR:
        return VK_BLEND_FACTOR_ONE_MINUS_SRC1_COLOR;
    case RenderBlend::SRC1_ALPHA:
        return VK_BLEND_FACTOR_SRC1_ALPHA;
    case RenderBlend::INV_SRC1_ALPHA:
        return VK_BLEND_FACTOR_ONE_MINUS_SRC1_ALPHA;
    case RenderBlend::UNKNOWN:
        return VK_BLEND_FACTOR_MAX_ENUM;
    }
    return VK_BLEND_FACTOR_MAX_ENUM;
}

// Numeric again: 1 becomes ADD and 5 becomes MAX. With MIN and MAX, Vulkan ignores the blend
// factors.
VkBlendOp toVk(RenderBlendOperation op) {
    const uint32_t v = static_cast<uint32_t>(op);
    return (v >= 1 && v <= 5) ? static_cast<VkBlendOp>(v - 1) : VK_BLEND_OP_MAX_ENUM;
}

// The result matters only when the pipeline turns logic operations on, which needs the logicOp
// device feature. COPY writes the source unchanged, while NOOP keeps what the target already
// holds.
VkLogicOp toVk(RenderLogicOperation op) {
    switch (op) {
    case RenderLogicOperation::CLEAR:
        return VK_LOGIC_OP_CLEAR;
    case RenderLogicOperation::SET:
        return VK_LOGIC_OP_SET;
    case RenderLogicOperation::COPY:
        return VK_LOGIC_OP_COPY;
    case RenderLogicOperation::COPY_INVERTED:
        return VK_LOGIC_OP_COPY_INVERTED;
    case RenderLogicOperation::NOOP:
        return VK_LOGIC_OP_NO_OP;
    case RenderLogicOperation::INVERT:
        return VK_LOGIC_OP_INVERT;
    case RenderLogicOperation::AND:
        return VK_LOGIC_OP_AND;
    case RenderLogicOperation::NAND:
        return VK_LOGIC_OP_NAND;
    case RenderLogicOperation::OR:
        return VK_LOGIC_OP_OR;
    case RenderLogicOperation::NOR:
        return VK_LOGIC_OP_NOR;
    case RenderLogicOperation::XOR:
        return VK_LOGIC_OP_XOR;
    case RenderLogicOperation::EQUIV:
        return VK_LOGIC_OP_EQUIVALENT;
    case RenderLogicOperation::AND_REVERSE:
        return VK_LOGIC_OP_AND_REVERSE;
    case RenderLogicOperation::AND_INVERTED:
        return VK_LOGIC_OP_AND_INVERTED;
    case RenderLogicOperation::OR_REVERSE:
        return VK_LOGIC_OP_OR_REVERSE;
    case RenderLogicOperation::OR_INVERTED:
        return VK_LOGIC_OP_OR_INVERTED;
    case RenderLogicOperation::UNKNOWN:
        return VK_LOGIC_OP_MAX_ENUM;
    }
    return VK_LOGIC_OP_MAX_ENUM;
}

// The result is a bit mask, and the marker for UNKNOWN has both the front and the back bit set
// along with undefined ones. It must therefore not be mistaken for NONE, which is 0.
VkCullModeFlags toVk(RenderCullMode mode) {
    switch (mode) {
    case RenderCullMode::NONE:
        return VK_CULL_MODE_NONE;
    case RenderCullMode::FRONT:
        return VK_CULL_MODE_FRONT_BIT;
    case RenderCullMode::BACK:
        return VK_CULL_MODE_BACK_BIT;
    case RenderCullMode::UNKNOWN:
        return VK_CULL_MODE_FLAG_BITS_MAX_ENUM;
    }
    return VK_CULL_MODE_FLAG_BITS_MAX_ENUM;
}

// Has no invalid marker: whatever is not COUNTER_CLOCKWISE counts as clockwise.
VkFrontFace toVk(RenderFrontFace face) {
    return face == RenderFrontFace::COUNTER_CLOCKWISE ? VK_FRONT_FACE_COUNTER_CLOCKWISE : VK_FRONT_FACE_CLOCKWISE;
}

// Topologies with adjacency and patch lists have no source value here, so pipelines built through
// this mapping cannot use them.
VkPrimitiveTopology toVk(RenderPrimitiveTopology topology) {
    switch (topology) {
    case RenderPrimitiveTopology::POINT_LIST:
        return VK_PRIMITIVE_TOPOLOGY_POINT_LIST;
    case RenderPrimitiveTopology::LINE_LIST:
        return VK_PRIMITIVE_TOPOLOGY_LINE_LIST;
    case RenderPrimitiveTopology::LINE_STRIP:
        return VK_PRIMITIVE_TOPOLOGY_LINE_STRIP;
    case RenderPrimitiveTopology::TRIANGLE_LIST:
        return VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
    case RenderPrimitiveTopology::TRIANGLE_STRIP:
        return VK_PRIMITIVE_TOPOLOGY_TRIANGLE_STRIP;
    case RenderPrimitiveTopology::TRIANGLE_FAN:
        return VK_PRIMITIVE_TOPOLOGY_TRIANGLE_FAN;
    case RenderPrimitiveTopology::UNKNOWN:
        return VK_PRIMITIVE_TOPOLOGY_MAX_ENUM;
    }
    return VK_PRIMITIVE_TOPOLOGY_MAX_ENUM;
}

// With restart on, the highest index value, such as 0xFFFF for 16-bit indices, ends the current
// strip and starts a new one. For lists it stays off, because Vulkan permits it there only with an
// extra feature; fans get false as well.
bool usesPrimitiveRestart(RenderPrimitiveTopology topology) {
    return topology == RenderPrimitiveTopology::LINE_STRIP || topology == RenderPrimitiveTopology::TRIANGLE_STRIP;
}

// The rate decides whether a binding advances per vertex or per instance; the pipeline constructor
// applies it to a whole input slot, so elements that share a slot share the rate.
VkVertexInputRate toVk(RenderInputSlotClassification classification) {
    switch (classification) {
    case RenderInputSlotClassification::PER_VERTEX_DATA:
        return VK_VERTEX_INPUT_RATE_VERTEX;
    case RenderInputSlotClassification::PER_INSTANCE_DATA:
        return VK_VERTEX_INPUT_RATE_INSTANCE;
    case RenderInputSlotClassification::UNKNOWN:
        return VK_VERTEX_INPUT_RATE_MAX_ENUM;
    }
    return VK_VERTEX_INPUT_RATE_MAX_ENUM;
}

// Here the numbers match without a shift: 1 is ZERO, 2 is ONE, and 3 to 6 are R, G, B and A. 0 or
// an unexpected number becomes IDENTITY, which is a valid setting, so a swizzle left at 0 leaves
// the channel alone.
VkComponentSwizzle toVk(RenderSwizzle swizzle) {
    const uint32_t v = static_cast<uint32_t>(swizzle);
    return (v >= 1 && v <= 6) ? static_cast<VkComponentSwizzle>(v) : VK_COMPONENT_SWIZZLE_IDENTITY;
}

// IDENTITY depends on position: in the r slot it means red, in the g slot green. A mapping with
// four zeros therefore passes the texel through unchanged.
VkComponentMapping toVk(const RenderComponentMapping& mapping) {
    return {toVk(mapping.r), toVk(mapping.g), toVk(mapping.b), toVk(mapping.a)};
}

// Textures and samplers map to separate descriptor types, never to a combined image sampler, so
// shaders have to declare them separately. The formatted buffer types become texel buffers, which
// are bound through a buffer view.
VkDescriptorType toVk(RenderDescriptorRangeType type) {
    switch (type) {
    case RenderDescriptorRangeType::CONSTANT_BUFFER:
        return VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
    case RenderDescriptorRangeType::FORMATTED_BUFFER:
        return VK_DESCRIPTOR_TYPE_UNIFORM_TEXEL_BUFFER;
    case RenderDescriptorRangeType::READ_WRITE_FORMATTED_BUFFER:
        return VK_DESCRIPTOR_TYPE_STORAGE_TEXEL_BUFFER;
    case RenderDescriptorRangeType::TEXTURE:
        return VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE;
    case RenderDescriptorRangeType::READ_WRITE_TEXTURE:
        return VK_DESCRIPTOR_TYPE_STORAGE_IMAGE;
    case RenderDescriptorRangeType::SAMPLER:
        return VK_DESCRIPTOR_TYPE_SAMPLER;
    // Vulkan has one storage buffer type for structured and raw access, read-only or writable. The
    // difference lives in the shader's declaration, so these four kinds cannot be told apart
    // afterwards.
    case RenderDescriptorRangeType::STRUCTURED_BUFFER:
    case RenderDescriptorRangeType::BYTE_ADDRESS_BUFFER:
    case RenderDescriptorRangeType::READ_WRITE_STRUCTURED_BUFFER:
    case RenderDescriptorRangeType::READ_WRITE_BYTE_ADDRESS_BUFFER:
        return VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
    case RenderDescriptorRangeType::ACCELERATION_STRUCTURE:
        return VK_DESCRIPTOR_TYPE_ACCELERATION_STRUCTURE_KHR;
    case RenderDescriptorRangeType::UNKNOWN:
        return VK_DESCRIPTOR_TYPE_MAX_ENUM;
    }
    return VK_DESCRIPTOR_TYPE_MAX_ENUM;
}

// Works by comparison instead of a switch because it accepts few formats; signed integers of the
// same width are rejected too.
VkIndexType toIndexType(RenderFormat format) {
    if (format == RenderFormat::R16_UINT)
        return VK_INDEX_TYPE_UINT16;
    if (format == RenderFormat::R32_UINT)
        return VK_INDEX_TYPE_UINT32;
    // 8-bit indices need the device to support the uint8 index type extension.
    if (format == RenderFormat::R8_UINT)
        return VK_INDEX_TYPE_UINT8_EXT;
    return VK_INDEX_TYPE_MAX_ENUM; // only three formats are index formats
}

// Builds the mask bit by bit, so the numbering of the source flags does not matter. Bits without a
// case here are dropped, and an empty input gives 0.
VkShaderStageFlags toVkShaderStages(RenderShaderStageFlags stages) {
    VkShaderStageFlags flags = 0;
    if (stages & RenderShaderStageFlag::VERTEX)
        flags |= VK_SHADER_STAGE_VERTEX_BIT;
    if (stages & RenderShaderStageFlag::GEOMETRY)
        flags |= VK_SHADER_STAGE_GEOMETRY_BIT;
    if (stages & RenderShaderStageFlag::PIXEL)
        flags |= VK_SHADER_STAGE_FRAGMENT_BIT;
    if (stages & RenderShaderStageFlag::COMPUTE)
        flags |= VK_SHADER_STAGE_COMPUTE_BIT;
    if (stages & RenderShaderStageFlag::RAYGEN)
        flags |= VK_SHADER_STAGE_RAYGEN_BIT_KHR;
    if (stages & RenderShaderStageFlag::ANY_HIT)
        flags |= VK_SHADER_STAGE_ANY_HIT_BIT_KHR;
    if (stages & RenderShaderStageFlag::CLOSEST_HIT)
        flags |= VK_SHADER_STAGE_CLOSEST_HIT_BIT_KHR;
    if (stages & RenderShaderStageFlag::MISS)
        flags |= VK_SHADER_STAGE_MISS_BIT_KHR;
    if (stages & RenderShaderStageFlag::CALLABLE)
        flags |= VK_SHADER_STAGE_CALLABLE_BIT_KHR;
    return flags;
}

// The low four bits already mean red, green, blue and alpha in Vulkan's order, so they pass
// through: 0x5 enables red and blue. Higher bits are cut off, as Vulkan defines none for a color
// mask.
VkColorComponentFlags toVkColorWriteMask(uint8_t mask) { return mask & 0xF; }

// The Vulkan flag for n samples has the value n, so 4 becomes VK_SAMPLE_COUNT_4_BIT by a plain
// cast. That holds for powers of two from 1 to 64; nothing is checked, so 0 or 3 would give an
// invalid value.
VkSampleCountFlagBits toVkSampleCount(uint32_t sampleCount) { return static_cast<VkSampleCountFlagBits>(sampleCount); }

// Widens three coarse stage groups to the Vulkan stages they cover. The two bool parameters must
// reflect enabled device features, since Vulkan forbids naming geometry or ray tracing stages
// without them. No group gives 0, which vkCmdPipelineBarrier accepts only with synchronization2.
VkPipelineStageFlags toVkPipelineStages(RenderBarrierStages stages, bool geometryShader, bool raytracing) {
    VkPipelineStageFlags flags = 0;
    if (stages & RenderBarrierStage::GRAPHICS) {
        flags |= VK_PIPELINE_STAGE_DRAW_INDIRECT_BIT | VK_PIPELINE_STAGE_VERTEX_INPUT_BIT |
                 VK_PIPELINE_STAGE_VERTEX_SHADER_BIT | VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT |
                 VK_PIPELINE_STAGE_EARLY_FRAGMENT_TESTS_BIT | VK_PIPELINE_STAGE_LATE_FRAGMENT_TESTS_BIT |
                 VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
        if (geometryShader) {
            flags |= VK_PIPELINE_STAGE_GEOMETRY_SHADER_BIT;
        }
    }
    if (stages & RenderBarrierStage::COMPUTE) {
        flags |= VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT;
        // Ray tracing and acceleration structure builds count as compute work, so a barrier for
        // them has to name COMPUTE; GRAPHICS alone does not cover them.
        if (raytracing) {
            flags |=
                VK_PIPELINE_STAGE_RAY_TRACING_SHADER_BIT_KHR | VK_PIPELINE_STAGE_ACCELERATION_STRUCTURE_BUILD_BIT_KHR;
        }
    }
    if (stages & RenderBarrierStage::COPY) {
        // The host stage is included so that reads and writes of mapped memory by the CPU fall
        // under the copy group.
        flags |= VK_PIPELINE_STAGE_TRANSFER_BIT | VK_PIPELINE_STAGE_HOST_BIT;
    }
    return flags;
}

// Combines two sources: the flags say how shaders and fixed-function stages use the buffer, and
// the heap type says in which direction it is copied. Usage is fixed at creation in Vulkan, so a
// use missing from the flags cannot be added later.
VkBufferUsageFlags toVkBufferUsage(const RenderBufferDesc& desc, bool bufferDeviceAddress) {
    VkBufferUsageFlags usage = 0;
    const uint32_t f = desc.flags;
    if (f & RenderBufferFlag::VERTEX)
        usage |= VK_BUFFER_USAGE_VERTEX_BUFFER_BIT;
    if (f & RenderBufferFlag::INDEX)
        usage |= VK_BUFFER_USAGE_INDEX_BUFFER_BIT;
    if (f & RenderBufferFlag::STORAGE) {
        usage |= VK_BUFFER_USAGE_STORAGE_BUFFER_BIT;
        // Writable texel access needs both flags. STORAGE with FORMATTED yields the storage,
        // storage texel and uniform texel bits, while FORMATTED alone yields just the uniform
        // texel bit.
        if (f & RenderBufferFlag::FORMATTED)
            usage |= VK_BUFFER_USAGE_STORAGE_TEXEL_BUFFER_BIT;
    }
    if (f & RenderBufferFlag::CONSTANT)
        usage |= VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT;
    if (f & RenderBufferFlag::FORMATTED)
        usage |= VK_BUFFER_USAGE_UNIFORM_TEXEL_BUFFER_BIT;
    if (f & RenderBufferFlag::ACCELERATION_STRUCTURE)
        usage |= VK_BUFFER_USAGE_ACCELERATION_STRUCTURE_STORAGE_BIT_KHR;
    if (f & RenderBufferFlag::ACCELERATION_STRUCTURE_INPUT)
        usage |= VK_BUFFER_USAGE_ACCELERATION_STRUCTURE_BUILD_INPUT_READ_ONLY_BIT_KHR;
    // Vulkan has no usage bit for scratch memory; builds expect a storage buffer with a device
    // address, which the addressable mask below adds.
    if (f & RenderBufferFlag::ACCELERATION_STRUCTURE_SCRATCH)
        usage |= VK_BUFFER_USAGE_STORAGE_BUFFER_BIT;
    if (f & RenderBufferFlag::SHADER_BINDING_TABLE)
        usage |= VK_BUFFER_USAGE_SHADER_BINDING_TABLE_BIT_KHR;
    // The buffer kinds that may be referred to by GPU address. Plain vertex, index or storage
    // buffers do not get the bit, so their address must not be queried. The bit also needs the
    // bufferDeviceAddress feature, hence the parameter.
    const uint32_t addressable = RenderBufferFlag::CONSTANT | RenderBufferFlag::ACCELERATION_STRUCTURE |
                                 RenderBufferFlag::ACCELERATION_STRUCTURE_INPUT |
                                 RenderBufferFlag::ACCELERATION_STRUCTURE_SCRATCH |
                                 RenderBufferFlag::SHADER_BINDING_TABLE;
    if (bufferDeviceAddress && (f & addressable))
        usage |= VK_BUFFER_USAGE_SHADER_DEVICE_ADDRESS_BIT;
    // An upload buffer is written by the CPU and then copied from, so it is a transfer source; a
    // readback buffer is the opposite. Buffers on the other two known heaps can be copied both
    // ways.
    switch (desc.heapType) {
    case RenderHeapType::DEFAULT:
    case RenderHeapType::GPU_UPLOAD:
        usage |= VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT;
        break;
    case RenderHeapType::UPLOAD:
        usage |= VK_BUFFER_USAGE_TRANSFER_SRC_BIT;
        break;
    case RenderHeapType::READBACK:
        usage |= VK_BUFFER_USAGE_TRANSFER_DST_BIT;
        break;
    case RenderHeapType::UNKNOWN:
        break;
    }
    return usage;
}

// Copying and sampling are allowed for every texture, whatever its flags. Attachment and storage
// use are added on request, as they need support from the format: RENDER_TARGET with STORAGE gives
// the three base bits plus two.
VkImageUsageFlags toVkImageUsage(const RenderTextureDesc& desc) {
    VkImageUsageFlags usage =
        VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT;
    if (desc.flags & RenderTextureFlag::RENDER_TARGET)
        usage |= VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
    if (desc.flags & RenderTextureFlag::DEPTH_TARGET)
        usage |= VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT;
    if (desc.flags & RenderTextureFlag::STORAGE)
        usage |= VK_IMAGE_USAGE_STORAGE_BIT;
    return usage;
}

} // namespace ruzid
