/*
 * Checks the lookups that turn ruzid render enums and flags into Metal ones and, for pixel formats
 * and device locations, back again. The first three tests feed in plain values and compare the
 * results, with weight on the fallbacks: values with no counterpart, typeless formats, and members
 * that share one target. The last test also needs devices, because row alignment depends on the
 * GPU family and on what the device answers for the mapped pixel format. No state passes from one
 * test to another.
 */
#include <gtest/gtest.h>

#include "platform_apple/platform_apple.h"
#include "ruzid/metal/metal_mapping.h"

namespace ruzid {
namespace {

TEST(MetalMapping, Formats) {
    // The loop further down walks 1 to 74, so 0 lies just below that range, 75 just above it and
    // 1000 far outside. Out-of-range values have to give Invalid and not index past a table.
    for (uint32_t v : {0u, 75u, 1000u}) {
        SCOPED_TRACE(v);
        EXPECT_EQ(mapPixelFormat(static_cast<RenderFormat>(v)), mtl::PixelFormat::Invalid);
        EXPECT_EQ(mapVertexFormat(static_cast<RenderFormat>(v)), mtl::VertexFormat::Invalid);
    }
    EXPECT_EQ(mapPixelFormat(RenderFormat::B8G8R8A8_UNORM), mtl::PixelFormat::BGRA8Unorm);
    EXPECT_EQ(mapVertexFormat(RenderFormat::B8G8R8A8_UNORM), mtl::VertexFormat::UChar4Normalized_BGRA);
    // Metal has no three-component 32-bit pixel format, so the texture side widens to four
    // components while the vertex side keeps three. The reverse lookup therefore gives
    // R32G32B32A32_FLOAT.
    EXPECT_EQ(mapPixelFormat(RenderFormat::R32G32B32_FLOAT), mtl::PixelFormat::RGBA32Float);
    EXPECT_EQ(mapVertexFormat(RenderFormat::R32G32B32_FLOAT), mtl::VertexFormat::Float3);
    // The typeless member has to settle on one of the two BC6H variants, and it takes the signed
    // one. Mapping that back gives BC6H_SF16, not the typeless member.
    EXPECT_EQ(mapPixelFormat(RenderFormat::BC6H_TYPELESS), mtl::PixelFormat::BC6H_RGBFloat);
    EXPECT_EQ(mapPixelFormat(RenderFormat::D32_FLOAT_S8_UINT), mtl::PixelFormat::Depth32Float_Stencil8);
    // A typeless format does not say how to read its components, so it has no vertex format.
    EXPECT_EQ(mapVertexFormat(RenderFormat::R8G8B8A8_TYPELESS), mtl::VertexFormat::Invalid);
    EXPECT_EQ(mapRenderFormat(mtl::PixelFormat::RGBA32Float), RenderFormat::R32G32B32A32_FLOAT);
    EXPECT_EQ(mapRenderFormat(mtl::PixelFormat::BC6H_RGBUfloat), RenderFormat::BC6H_UF16);
    EXPECT_EQ(mapRenderFormat(mtl::PixelFormat::BC6H_RGBFloat), RenderFormat::BC6H_SF16);
    EXPECT_EQ(mapRenderFormat(mtl::PixelFormat::RGBA8Unorm), RenderFormat::R8G8B8A8_UNORM);
    EXPECT_EQ(mapRenderFormat(static_cast<mtl::PixelFormat>(11)), RenderFormat::UNKNOWN);
    // Every typed member maps back to itself unless another member shares its format.
    for (uint32_t v = 1; v <= 74; v++) {
        SCOPED_TRACE(v);
        // Comparing pixel formats instead of render formats lets shared targets pass:
        // R32G32B32_FLOAT goes to RGBA32Float, back to R32G32B32A32_FLOAT, and again to
        // RGBA32Float.
        const RenderFormat back = mapRenderFormat(mapPixelFormat(static_cast<RenderFormat>(v)));
        EXPECT_EQ(mapPixelFormat(back), mapPixelFormat(static_cast<RenderFormat>(v)));
    }
    EXPECT_EQ(mapIndexFormat(RenderFormat::R32_UINT), mtl::IndexType::UInt32);
    // Metal has 16-bit and 32-bit indices but no 8-bit ones; R8_UINT falls back to UInt16 instead
    // of being rejected.
    EXPECT_EQ(mapIndexFormat(RenderFormat::R8_UINT), mtl::IndexType::UInt16);
}

TEST(MetalMapping, SwizzleWriteMaskAndViews) {
    // IDENTITY resolves by position: third place gives Blue. An explicit R in second place gives
    // Red there, whatever the position.
    const TextureSwizzleChannels s = mapTextureSwizzleChannels(
        {RenderSwizzle::IDENTITY, RenderSwizzle::R, RenderSwizzle::IDENTITY, RenderSwizzle::ONE});
    EXPECT_EQ(s.red, mtl::TextureSwizzle::Red);
    EXPECT_EQ(s.green, mtl::TextureSwizzle::Red);
    EXPECT_EQ(s.blue, mtl::TextureSwizzle::Blue);
    EXPECT_EQ(s.alpha, mtl::TextureSwizzle::One);
    // Metal numbers the write mask from alpha at bit 0 up to red at bit 3, so red is 8 and not 1.
    EXPECT_EQ(mapColorWriteMask(RenderColorWriteEnable::RED), 8u);
    EXPECT_EQ(mapColorWriteMask(RenderColorWriteEnable::ALL), 0xFu);
    // A cube takes six layers. Twelve layers make two cubes and need the array type, while exactly
    // six stay a plain cube.
    EXPECT_EQ(mapTextureViewType(RenderTextureViewDimension::TEXTURE_CUBE, 12, 1), mtl::TextureType::TypeCubeArray);
    EXPECT_EQ(mapTextureViewType(RenderTextureViewDimension::TEXTURE_CUBE, 6, 1), mtl::TextureType::TypeCube);
    EXPECT_EQ(mapTextureType(RenderTextureDimension::TEXTURE_2D, 2, 4), mtl::TextureType::Type2DMultisampleArray);
    EXPECT_EQ(mapTextureType(RenderTextureDimension::TEXTURE_2D, 1, 4), mtl::TextureType::Type2DMultisample);
    EXPECT_EQ(mapTextureType(RenderTextureDimension::UNKNOWN, 1, 1), mtl::TextureType::Type2D);
}

TEST(MetalMapping, StorageAndUsage) {
    EXPECT_EQ(mapStorageMode(RenderHeapType::UPLOAD), mtl::StorageMode::Shared);
    // GPU_UPLOAD gives a different answer in each lookup: Private as a storage mode, Shared as a
    // resource option. Neither result can be derived from the other.
    EXPECT_EQ(mapStorageMode(RenderHeapType::GPU_UPLOAD), mtl::StorageMode::Private);
    EXPECT_EQ(mapResourceOption(RenderHeapType::GPU_UPLOAD), uint32_t(mtl::ResourceStorageModeShared));
    EXPECT_EQ(mapResourceOption(RenderHeapType::DEFAULT), uint32_t(mtl::ResourceStorageModePrivate));
    // Metal's usage bits are 1 for shader read, 2 for shader write and 4 for render target, so a
    // depth target gives 1 + 4 = 5 and unordered access 1 + 2 = 3.
    EXPECT_EQ(mapTextureUsage(RenderTextureFlag::DEPTH_TARGET), 0x5u);
    EXPECT_EQ(mapTextureUsage(RenderTextureFlag::STORAGE), 0x1u);
    EXPECT_EQ(mapTextureUsage(RenderTextureFlag::UNORDERED_ACCESS), 0x3u);
    EXPECT_EQ(mapTextureUsageFromBufferFlags(RenderBufferFlag::UNORDERED_ACCESS), 0x3u);
    EXPECT_EQ(mapResourceUsage(RenderDescriptorRangeType::READ_WRITE_TEXTURE), 3u);
    EXPECT_EQ(mapResourceUsage(RenderDescriptorRangeType::TEXTURE), 1u);
    // A formatted buffer is bound as a texture, unlike a byte address buffer, which is bound as a
    // pointer.
    EXPECT_EQ(mapDataType(RenderDescriptorRangeType::FORMATTED_BUFFER), mtl::DataType::Texture);
    EXPECT_EQ(mapDataType(RenderDescriptorRangeType::BYTE_ADDRESS_BUFFER), mtl::DataType::Pointer);
    // Metal has no triangle fan primitive, and the lookup answers Point for it.
    EXPECT_EQ(mapPrimitiveType(RenderPrimitiveTopology::TRIANGLE_FAN), mtl::PrimitiveType::Point);
    EXPECT_EQ(mapPrimitiveTopologyClass(RenderPrimitiveTopology::LINE_STRIP), mtl::PrimitiveTopologyClass::Line);
    EXPECT_EQ(mapSamplerAddressMode(RenderTextureAddressMode::MIRROR_ONCE), mtl::SamplerAddressMode::MirrorClampToEdge);
    EXPECT_EQ(mapBlendFactor(RenderBlend::INV_BLEND_FACTOR), mtl::BlendFactor::OneMinusBlendColor);
    EXPECT_EQ(mapCompareFunction(RenderComparisonFunction::GREATER_EQUAL), mtl::CompareFunction::GreaterEqual);
    EXPECT_EQ(mapDeviceType(mtl::DeviceLocation::External), RenderDeviceType::DISCRETE);
    EXPECT_EQ(mapDeviceType(mtl::DeviceLocation::Unspecified), RenderDeviceType::UNKNOWN);
    // The components are exact binary fractions, so widening float to double loses nothing and
    // plain equality works.
    const mtl::ClearColor c = mapClearColor({0.25f, 0.5f, 0.75f, 1.0f});
    EXPECT_EQ(c.green, 0.5);
}

TEST(MetalMapping, RowAlignmentAsksForTheFormatsPixelFormat) {
    // An Apple 3 GPU that answers for two pixel formats only, and a GPU of another
    // family that answers for one.
    papple::DeviceDesc appleDesc;
    appleDesc.families = {papple::GpuFamily::Apple3};
    appleDesc.linearTextureAlignmentByPixelFormat = {{uint32_t(mtl::PixelFormat::RGBA32Float), 64},
                                                     {uint32_t(mtl::PixelFormat::R8Unorm), 4}};
    const papple::Device apple(appleDesc);
    papple::DeviceDesc otherDesc;
    otherDesc.linearTextureAlignmentByPixelFormat = {{uint32_t(mtl::PixelFormat::BGRA8Unorm), 32}};
    const papple::Device other(otherDesc);
    const struct {
        // Held by reference so that the address comparison in the loop can tell which device a
        // case uses.
        const papple::Device& device;
        RenderFormat format;
        uint64_t alignment;
    } cases[] = {
        {apple, RenderFormat::R32G32B32A32_FLOAT, 64},
        {apple, RenderFormat::R32G32B32_UINT, 16},     // RGBA32Uint: no answer
        {apple, RenderFormat::R32G32B32_TYPELESS, 64}, // three components take RGBA32Float
        {apple, RenderFormat::R8_UNORM, 4},
        {apple, RenderFormat::R8_TYPELESS, 4},
        {apple, RenderFormat::R8_UINT, 16},
        {apple, RenderFormat::BC1_UNORM, 16},
        {apple, RenderFormat::UNKNOWN, 16},
        {other, RenderFormat::B8G8R8A8_UNORM, 32},
        {other, RenderFormat::R8G8B8A8_UNORM, 256},
        {other, RenderFormat::R32G32B32A32_FLOAT, 256},
        {other, static_cast<RenderFormat>(75), 256},
    };
    // The render format is mapped first, then the device is asked. R8_TYPELESS maps to R8Unorm and
    // gets 4, while R8_UINT has no entry and gets the fallback: 16 bytes for the Apple family
    // device, 256 for the one with no family listed.
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.format));
        SCOPED_TRACE(&c.device == &apple ? "Apple 3" : "other family");
        EXPECT_EQ(alignmentForRenderFormat(c.device, c.format), c.alignment);
    }
}

} // namespace
} // namespace ruzid
