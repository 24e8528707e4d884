/*
 * Translates a DXGI format number into the renderer's own format by using the number as a position
 * in a table. Numbers the renderer has no counterpart for hold UNKNOWN, which planDDSUpload and
 * parseLowMipCache test for before they create anything. The position is the only link between the
 * two, so an entry added or dropped in the middle would shift every later format.
 */
#include "render/ve64_texture.h"

#include <array>

namespace VE64 {

namespace {

using F = ruzid::RenderFormat;

// Indexed by DXGI format number.
constexpr std::array<F, 100> DXGIFormats = {
    F::UNKNOWN, // 0
    F::R32G32B32A32_TYPELESS,
    F::R32G32B32A32_FLOAT,
    F::R32G32B32A32_UINT,
    F::R32G32B32A32_SINT, // 1-4
    F::R32G32B32_TYPELESS,
    F::R32G32B32_FLOAT,
    F::R32G32B32_UINT,
    F::R32G32B32_SINT, // 5-8
    F::R16G16B16A16_TYPELESS,
    F::R16G16B16A16_FLOAT,
    F::R16G16B16A16_UNORM,
    F::R16G16B16A16_UINT,
    F::R16G16B16A16_SNORM,
    F::R16G16B16A16_SINT, // 9-14
    F::R32G32_TYPELESS,
    F::R32G32_FLOAT,
    F::R32G32_UINT,
    F::R32G32_SINT, // 15-18
    F::UNKNOWN,
    F::UNKNOWN,
    F::UNKNOWN,
    F::UNKNOWN, // 19-22: R32G8X24 family
    F::UNKNOWN,
    F::UNKNOWN,
    F::UNKNOWN,
    F::UNKNOWN, // 23-26: R10G10B10A2 family, R11G11B10_FLOAT
    F::R8G8B8A8_TYPELESS,
    F::R8G8B8A8_UNORM,
    F::UNKNOWN, // 29: R8G8B8A8_UNORM_SRGB
    F::R8G8B8A8_UINT,
    F::R8G8B8A8_SNORM,
    F::R8G8B8A8_SINT, // 30-32
    F::R16G16_TYPELESS,
    F::R16G16_FLOAT,
    F::R16G16_UNORM,
    F::R16G16_UINT,
    F::R16G16_SNORM,
    F::R16G16_SINT, // 33-38
    F::R32_TYPELESS,
    F::D32_FLOAT,
    F::R32_FLOAT,
    F::R32_UINT,
    F::R32_SINT, // 39-43
    F::UNKNOWN,
    F::UNKNOWN,
    F::UNKNOWN,
    F::UNKNOWN, // 44-47: R24G8 family
    F::R8G8_TYPELESS,
    F::R8G8_UNORM,
    F::R8G8_UINT,
    F::R8G8_SNORM,
    F::R8G8_SINT, // 48-52
    F::R16_TYPELESS,
    F::R16_FLOAT,
    F::D16_UNORM,
    F::R16_UNORM,
    F::R16_UINT,
    F::R16_SNORM,
    F::R16_SINT, // 53-59
    F::R8_TYPELESS,
    F::R8_UNORM,
    F::R8_UINT,
    F::R8_SNORM,
    F::R8_SINT, // 60-64
    F::UNKNOWN,
    F::UNKNOWN,
    F::UNKNOWN,
    F::UNKNOWN,
    F::UNKNOWN, // 65-69: A8, R1, R9G9B9E5, the 4:2:2 pairs
    F::BC1_TYPELESS,
    F::BC1_UNORM,
    F::BC1_UNORM_SRGB,
    F::BC2_TYPELESS,
    F::BC2_UNORM,
    F::BC2_UNORM_SRGB,
    F::BC3_TYPELESS,
    F::BC3_UNORM,
    F::BC3_UNORM_SRGB,
    F::BC4_TYPELESS,
    F::BC4_UNORM,
    F::BC4_SNORM,
    F::BC5_TYPELESS,
    F::BC5_UNORM,
    F::BC5_SNORM, // 70-84
    F::UNKNOWN,
    F::UNKNOWN,        // 85-86: B5G6R5, B5G5R5A1
    F::B8G8R8A8_UNORM, // 87
    F::UNKNOWN,
    F::UNKNOWN,
    F::UNKNOWN,
    F::UNKNOWN,
    F::UNKNOWN,
    F::UNKNOWN, // 88-93: the other BGRA forms
    F::BC6H_TYPELESS,
    F::BC6H_UF16,
    F::BC6H_SF16,
    F::BC7_TYPELESS,
    F::BC7_UNORM,
    F::BC7_UNORM_SRGB, // 94-99
};

} // namespace

// Numbers past the table give UNKNOWN instead of a read beyond its end: 71 gives BC1_UNORM and 98
// gives BC7_UNORM, but 115 gives UNKNOWN. Knowing a format's size in the DDS reader is therefore
// not enough for an upload: 24 has 32 bits per pixel there, yet is UNKNOWN here and the file is
// refused.
ruzid::RenderFormat toRenderFormat(uint32_t dxgiFormat) {
    return dxgiFormat < DXGIFormats.size() ? DXGIFormats[dxgiFormat] : F::UNKNOWN;
}

} // namespace VE64
