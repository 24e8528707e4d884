/*
 * Pairs a set of fixed-width enums with functions that turn one render-interface value into one
 * Metal value. Most conversions run towards Metal, while mapRenderFormat and mapDeviceType run
 * back from it. Single choices come back as scoped enums, and combinable flags as plain uint32_t
 * masks. Several inputs feed more than one function, because Metal encodes the same choice
 * differently in different places, so a caller has to pick the function that matches the Metal
 * field being filled.
 */
#pragma once

// Translations from render-interface values to Metal values, for the Metal back end.
// The `ruzid::mtl` enumerations carry the numeric values of Apple's published Metal
// headers, so the mappings build and are tested on any platform. Pure functions, but
// for the row alignment, which asks the device; any thread.

#include <cstdint>

#include "ruzid/render_types.h"

namespace papple {
// A forward declaration is enough because the device is only taken by reference, so including this
// header does not pull in the full device type.
class Device;
}

namespace ruzid {

namespace mtl {

// The numbers have gaps, so each value is spelled out. An sRGB variant listed here is its linear
// format plus one, as with RGBA8Unorm 70 and RGBA8Unorm_sRGB 71, but that is no general rule:
// R8Uint 13 plus one is R8Sint.
enum class PixelFormat : uint32_t {
    Invalid = 0,
    R8Unorm = 10,
    R8Snorm = 12,
    R8Uint = 13,
    R8Sint = 14,
    R16Unorm = 20,
    R16Snorm = 22,
    R16Uint = 23,
    R16Sint = 24,
    R16Float = 25,
    RG8Unorm = 30,
    RG8Snorm = 32,
    RG8Uint = 33,
    RG8Sint = 34,
    R32Uint = 53,
    R32Sint = 54,
    R32Float = 55,
    RG16Unorm = 60,
    RG16Snorm = 62,
    RG16Uint = 63,
    RG16Sint = 64,
    RG16Float = 65,
    RGBA8Unorm = 70,
    RGBA8Unorm_sRGB = 71,
    RGBA8Snorm = 72,
    RGBA8Uint = 73,
    RGBA8Sint = 74,
    BGRA8Unorm = 80,
    RG32Uint = 103,
    RG32Sint = 104,
    RG32Float = 105,
    RGBA16Unorm = 110,
    RGBA16Snorm = 112,
    RGBA16Uint = 113,
    RGBA16Sint = 114,
    RGBA16Float = 115,
    RGBA32Uint = 123,
    RGBA32Sint = 124,
    RGBA32Float = 125,
    BC1_RGBA = 130,
    BC1_RGBA_sRGB = 131,
    BC2_RGBA = 132,
    BC2_RGBA_sRGB = 133,
    BC3_RGBA = 134,
    BC3_RGBA_sRGB = 135,
    BC4_RUnorm = 140,
    BC4_RSnorm = 141,
    BC5_RGUnorm = 142,
    BC5_RGSnorm = 143,
    BC6H_RGBFloat = 150,
    BC6H_RGBUfloat = 151,
    BC7_RGBAUnorm = 152,
    BC7_RGBAUnorm_sRGB = 153,
    Depth16Unorm = 250,
    Depth32Float = 252,
    Depth32Float_Stencil8 = 260,
};

// Component count cannot be worked out from the number. Two- and four-component 8-bit and 16-bit
// formats sit in the low range with gaps where three components would be, while their
// single-component forms start at 45.
enum class VertexFormat : uint32_t {
    Invalid = 0,
    UChar2 = 1,
    UChar4 = 3,
    Char2 = 4,
    Char4 = 6,
    UChar2Normalized = 7,
    UChar4Normalized = 9,
    Char2Normalized = 10,
    Char4Normalized = 12,
    UShort2 = 13,
    UShort4 = 15,
    Short2 = 16,
    Short4 = 18,
    UShort2Normalized = 19,
    UShort4Normalized = 21,
    Short2Normalized = 22,
    Short4Normalized = 24,
    Half2 = 25,
    Half4 = 27,
    Float = 28,
    Float2 = 29,
    Float3 = 30,
    Float4 = 31,
    Int = 32,
    Int2 = 33,
    Int3 = 34,
    Int4 = 35,
    UInt = 36,
    UInt2 = 37,
    UInt3 = 38,
    UInt4 = 39,
    // Memory order is blue, green, red, alpha; the shader still receives the components as red,
    // green, blue, alpha.
    UChar4Normalized_BGRA = 42,
    UChar = 45,
    Char = 46,
    UCharNormalized = 47,
    CharNormalized = 48,
    UShort = 49,
    Short = 50,
    UShortNormalized = 51,
    ShortNormalized = 52,
    Half = 53,
};

enum class IndexType : uint32_t { UInt16 = 0, UInt32 = 1 };
enum class SamplerMinMagFilter : uint32_t { Nearest = 0, Linear = 1 };
// NotMipmapped takes zero, so Nearest is 1 here but 0 in SamplerMinMagFilter. Casting between the
// two filter enums would turn nearest mip selection into no mipmapping.
enum class SamplerMipFilter : uint32_t { NotMipmapped = 0, Nearest = 1, Linear = 2 };
// The sampler's border colour matters only with ClampToBorderColor; ClampToZero has its own fixed
// result.
enum class SamplerAddressMode : uint32_t {
    ClampToEdge = 0,
    MirrorClampToEdge = 1,
    Repeat = 2,
    MirrorRepeat = 3,
    ClampToZero = 4,
    ClampToBorderColor = 5
};
enum class SamplerBorderColor : uint32_t { TransparentBlack = 0, OpaqueBlack = 1, OpaqueWhite = 2 };
// The values act as a bit set of Less 1, Equal 2 and Greater 4. LessEqual is 1 + 2 = 3, NotEqual
// is 1 + 4 = 5, and Always is all three, 7.
enum class CompareFunction : uint32_t {
    Never = 0,
    Less = 1,
    Equal = 2,
    LessEqual = 3,
    Greater = 4,
    NotEqual = 5,
    GreaterEqual = 6,
    Always = 7
};
// Clamp and Wrap differ only at the ends of the range: incrementing an 8-bit stencil value of 255
// leaves 255 with IncrementClamp and gives 0 with IncrementWrap.
enum class StencilOperation : uint32_t {
    Keep = 0,
    Zero = 1,
    Replace = 2,
    IncrementClamp = 3,
    DecrementClamp = 4,
    Invert = 5,
    IncrementWrap = 6,
    DecrementWrap = 7
};
// The Source1 factors read the fragment shader's second colour output, for dual-source blending.
// The BlendColor and BlendAlpha factors read the constant colour set on the encoder.
enum class BlendFactor : uint32_t {
    Zero = 0,
    One = 1,
    SourceColor = 2,
    OneMinusSourceColor = 3,
    SourceAlpha = 4,
    OneMinusSourceAlpha = 5,
    DestinationColor = 6,
    OneMinusDestinationColor = 7,
    DestinationAlpha = 8,
    OneMinusDestinationAlpha = 9,
    SourceAlphaSaturated = 10,
    BlendColor = 11,
    OneMinusBlendColor = 12,
    BlendAlpha = 13,
    OneMinusBlendAlpha = 14,
    Source1Color = 15,
    OneMinusSource1Color = 16,
    Source1Alpha = 17,
    OneMinusSource1Alpha = 18
};
// Subtract is source minus destination and ReverseSubtract the opposite. Min and Max ignore the
// blend factors.
enum class BlendOperation : uint32_t { Add = 0, Subtract = 1, ReverseSubtract = 2, Min = 3, Max = 4 };
enum class CullMode : uint32_t { None = 0, Front = 1, Back = 2 };
enum class Winding : uint32_t { Clockwise = 0, CounterClockwise = 1 };
enum class PrimitiveType : uint32_t { Point = 0, Line = 1, LineStrip = 2, Triangle = 3, TriangleStrip = 4 };
// Unspecified takes zero, which shifts the numbering against PrimitiveType: Triangle is 3 in both,
// but Point is 0 there and 1 here. Strips have no class of their own.
enum class PrimitiveTopologyClass : uint32_t { Unspecified = 0, Point = 1, Line = 2, Triangle = 3 };
enum class VertexStepFunction : uint32_t { Constant = 0, PerVertex = 1, PerInstance = 2 };
// Zero-initialised storage means the constant Zero, not an identity swizzle, so every channel has
// to be set explicitly.
enum class TextureSwizzle : uint8_t { Zero = 0, One = 1, Red = 2, Green = 3, Blue = 4, Alpha = 5 };
enum class DataType : uint32_t {
    None = 0,
    Texture = 58,
    Sampler = 59,
    Pointer = 60,
    PrimitiveAccelerationStructure = 117
};
// Unscoped so that the flags can be ORed into the uint32_t mask mapResourceUsage returns; read and
// write together give 3, which has no enumerator.
enum ResourceUsage : uint32_t { ResourceUsageRead = 1, ResourceUsageWrite = 2 };
enum class TextureType : uint32_t {
    Type1D = 0,
    Type1DArray = 1,
    Type2D = 2,
    Type2DArray = 3,
    Type2DMultisample = 4,
    TypeCube = 5,
    TypeCubeArray = 6,
    Type3D = 7,
    Type2DMultisampleArray = 8
};
// The storage mode sits from bit 4 upwards in the resource options, so private storage is 2 << 4 =
// 32 here but plain 2 in StorageMode. The two must not be swapped.
enum ResourceOptions : uint32_t { ResourceStorageModeShared = 0, ResourceStorageModePrivate = 2u << 4 };
enum class StorageMode : uint32_t { Shared = 0, Managed = 1, Private = 2 };
// Alpha is the lowest bit and red the highest, so a mask that keeps red in bit 0 has to be
// rearranged bit by bit. Red plus green is 0x8 + 0x4 = 0xC.
enum ColorWriteMask : uint32_t {
    ColorWriteMaskAlpha = 0x1,
    ColorWriteMaskBlue = 0x2,
    ColorWriteMaskGreen = 0x4,
    ColorWriteMaskRed = 0x8
};
enum TextureUsage : uint32_t {
    TextureUsageShaderRead = 0x1,
    TextureUsageShaderWrite = 0x2,
    TextureUsageRenderTarget = 0x4
};
// Metal's own Unspecified is all ones in a 64-bit integer; narrowing it to 32 bits gives exactly
// this value.
enum class DeviceLocation : uint32_t { BuiltIn = 0, Slot = 1, External = 2, Unspecified = 0xFFFFFFFFu };

struct ClearColor {
    double red = 0, green = 0, blue = 0, alpha = 0;
};

} // namespace mtl

// RenderFormat describes both texels and vertex attributes, and Metal numbers these separately:
// four half floats are RGBA16Float 115 as a pixel format and Half4 27 as a vertex format.
mtl::PixelFormat mapPixelFormat(RenderFormat format);
mtl::VertexFormat mapVertexFormat(RenderFormat format);
RenderFormat mapRenderFormat(mtl::PixelFormat format); // typed members only
mtl::IndexType mapIndexFormat(RenderFormat format);
mtl::SamplerMinMagFilter mapSamplerMinMagFilter(RenderFilter filter);
mtl::SamplerMipFilter mapSamplerMipFilter(RenderMipmapMode mode);
mtl::SamplerAddressMode mapSamplerAddressMode(RenderTextureAddressMode mode);
mtl::SamplerBorderColor mapSamplerBorderColor(RenderBorderColor color);
mtl::CompareFunction mapCompareFunction(RenderComparisonFunction function);
mtl::StencilOperation mapStencilOperation(RenderStencilOp op);
mtl::BlendFactor mapBlendFactor(RenderBlend blend);
mtl::BlendOperation mapBlendOperation(RenderBlendOperation op);
mtl::CullMode mapCullMode(RenderCullMode mode);
mtl::Winding mapWinding(RenderFrontFace face);
mtl::PrimitiveType mapPrimitiveType(RenderPrimitiveTopology topology);
// Takes the same topology as mapPrimitiveType but answers with the coarser class, so lists and
// strips of one primitive kind share a result.
mtl::PrimitiveTopologyClass mapPrimitiveTopologyClass(RenderPrimitiveTopology topology);
mtl::VertexStepFunction mapVertexStepFunction(RenderInputSlotClassification classification);
// IDENTITY becomes the channel's own component (identity stands for that channel).
mtl::TextureSwizzle mapTextureSwizzle(RenderSwizzle swizzle, mtl::TextureSwizzle identity);
// One source per output channel. With an identity mapping the fields hold Red, Green, Blue and
// Alpha, which are 2, 3, 4 and 5.
struct TextureSwizzleChannels {
    mtl::TextureSwizzle red, green, blue, alpha;
};
TextureSwizzleChannels mapTextureSwizzleChannels(const RenderComponentMapping& mapping);
mtl::DataType mapDataType(RenderDescriptorRangeType type);
uint32_t mapResourceUsage(RenderDescriptorRangeType type);
// Metal folds array and multisample into the texture type, so the dimension alone cannot decide: a
// 2D texture may be Type2D, Type2DArray, Type2DMultisample or Type2DMultisampleArray.
mtl::TextureType mapTextureType(RenderTextureDimension dimension, uint32_t arraySize, uint32_t sampleCount);
mtl::TextureType mapTextureViewType(RenderTextureViewDimension dimension, uint32_t layers, uint32_t sampleCount);
// Gives the shifted resource-options form of the heap's storage; mapStorageMode gives the
// unshifted one.
uint32_t mapResourceOption(RenderHeapType heap);
mtl::StorageMode mapStorageMode(RenderHeapType heap);
uint32_t mapColorWriteMask(uint8_t mask);
uint32_t mapTextureUsage(RenderTextureFlags flags);
uint32_t mapTextureUsageFromBufferFlags(RenderBufferFlags flags);
mtl::ClearColor mapClearColor(RenderColor color);
RenderDeviceType mapDeviceType(mtl::DeviceLocation location);
// Row alignment in bytes of a texture made over a buffer in `format`: the device's
// minimum linear-texture alignment for the format's pixel format when it gives one,
// else 16 on Apple 3 family GPUs and 256 on the others.
uint64_t alignmentForRenderFormat(const papple::Device& device, RenderFormat format);

} // namespace ruzid
