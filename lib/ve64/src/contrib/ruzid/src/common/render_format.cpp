/*
 * Maps a render format to its storage size in bytes and tells whether it is one of the
 * block-compressed formats. The two answers belong together: for block-compressed formats the size
 * is that of a 4x4 texel block, for the others that of a single texel. Code that computes pitches
 * must therefore count blocks rather than texels when the second function returns true. Both are
 * pure functions of the enumeration value.
 */
#include "ruzid/render_types.h"

namespace ruzid {

// The switch has no default label, so compilers that warn about unhandled enumerators can point
// out a format added without a size.
uint32_t RenderFormatSize(RenderFormat format) {
    switch (format) {
    case RenderFormat::R32G32B32A32_TYPELESS:
    case RenderFormat::R32G32B32A32_FLOAT:
    case RenderFormat::R32G32B32A32_UINT:
    case RenderFormat::R32G32B32A32_SINT:
        return 16;
    case RenderFormat::R32G32B32_TYPELESS:
    case RenderFormat::R32G32B32_FLOAT:
    case RenderFormat::R32G32B32_UINT:
    case RenderFormat::R32G32B32_SINT:
        return 12;
    case RenderFormat::R16G16B16A16_TYPELESS:
    case RenderFormat::R16G16B16A16_FLOAT:
    case RenderFormat::R16G16B16A16_UNORM:
    case RenderFormat::R16G16B16A16_UINT:
    case RenderFormat::R16G16B16A16_SNORM:
    case RenderFormat::R16G16B16A16_SINT:
    case RenderFormat::R32G32_TYPELESS:
    case RenderFormat::R32G32_FLOAT:
    case RenderFormat::R32G32_UINT:
    case RenderFormat::R32G32_SINT:
    // Four bytes of depth and one of stencil, counted as a padded 64-bit texel.
    case RenderFormat::D32_FLOAT_S8_UINT:
        return 8;
    case RenderFormat::R8G8B8A8_TYPELESS:
    case RenderFormat::R8G8B8A8_UNORM:
    case RenderFormat::R8G8B8A8_UINT:
    case RenderFormat::R8G8B8A8_SNORM:
    case RenderFormat::R8G8B8A8_SINT:
    case RenderFormat::B8G8R8A8_UNORM:
    case RenderFormat::R16G16_TYPELESS:
    case RenderFormat::R16G16_FLOAT:
    case RenderFormat::R16G16_UNORM:
    case RenderFormat::R16G16_UINT:
    case RenderFormat::R16G16_SNORM:
    case RenderFormat::R16G16_SINT:
    case RenderFormat::R32_TYPELESS:
    case RenderFormat::D32_FLOAT:
    case RenderFormat::R32_FLOAT:
    case RenderFormat::R32_UINT:
    case RenderFormat::R32_SINT:
        return 4;
    case RenderFormat::R8G8_TYPELESS:
    case RenderFormat::R8G8_UNORM:
    case RenderFormat::R8G8_UINT:
    case RenderFormat::R8G8_SNORM:
    case RenderFormat::R8G8_SINT:
    case RenderFormat::R16_TYPELESS:
    case RenderFormat::R16_FLOAT:
    case RenderFormat::D16_UNORM:
    case RenderFormat::R16_UNORM:
    case RenderFormat::R16_UINT:
    case RenderFormat::R16_SNORM:
    case RenderFormat::R16_SINT:
        return 2;
    case RenderFormat::R8_TYPELESS:
    case RenderFormat::R8_UNORM:
    case RenderFormat::R8_UINT:
    case RenderFormat::R8_SNORM:
    case RenderFormat::R8_SINT:
        return 1;
    // From here on the sizes are per 4x4 block: a 16x16 BC1 image is 4 by 4 blocks, so 16 * 8 =
    // 128 bytes.
    case RenderFormat::BC1_TYPELESS:
    case RenderFormat::BC1_UNORM:
    case RenderFormat::BC1_UNORM_SRGB:
    case RenderFormat::BC4_TYPELESS:
    case RenderFormat::BC4_UNORM:
    case RenderFormat::BC4_SNORM:
        return 8;
    case RenderFormat::BC2_TYPELESS:
    case RenderFormat::BC2_UNORM:
    case RenderFormat::BC2_UNORM_SRGB:
    case RenderFormat::BC3_TYPELESS:
    case RenderFormat::BC3_UNORM:
    case RenderFormat::BC3_UNORM_SRGB:
    case RenderFormat::BC5_TYPELESS:
    case RenderFormat::BC5_UNORM:
    case RenderFormat::BC5_SNORM:
    case RenderFormat::BC6H_TYPELESS:
    case RenderFormat::BC6H_UF16:
    case RenderFormat::BC6H_SF16:
    case RenderFormat::BC7_TYPELESS:
    case RenderFormat::BC7_UNORM:
    case RenderFormat::BC7_UNORM_SRGB:
        return 16;
    case RenderFormat::UNKNOWN:
        // One rather than zero, so a caller may divide by the size.
        return 1;
    }
    return 1; // values outside the enumeration
}

// A range test on the numeric values: it holds only while the BC formats stay contiguous in the
// enumeration, from BC1_TYPELESS to BC7_UNORM_SRGB.
bool RenderFormatIsBlockCompressed(RenderFormat format) {
    const uint32_t v = static_cast<uint32_t>(format);
    return v >= static_cast<uint32_t>(RenderFormat::BC1_TYPELESS) &&
           v <= static_cast<uint32_t>(RenderFormat::BC7_UNORM_SRGB);
}

} // namespace ruzid
