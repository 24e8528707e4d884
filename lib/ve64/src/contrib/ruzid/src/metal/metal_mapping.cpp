/*
 * Translates the renderer's own enums, flags and small structs into their Metal counterparts, and
 * in the case of pixel formats and device locations back again. The functions keep no state:
 * formats are looked up in one constant table, enums that run in the same order as Metal's are
 * converted by subtracting one, and the rest go through switches, bit tests or single comparisons.
 * Input that has no match raises no error but yields a fixed fallback, so callers have to know
 * that fallback to notice it. Only alignmentForRenderFormat consults a device.
 */
#include "ruzid/metal/metal_mapping.h"

#include "platform_apple/platform_apple.h"

namespace ruzid {

namespace {

// One render format seen from two sides: as texels of a texture and as a vertex attribute. The
// pixel side is filled in for each row of the table, while the vertex side is Invalid for
// typeless, depth and block-compressed formats, which cannot be fetched as attributes.
struct FormatRow {
    // Typeless formats have a concrete choice here, usually the float or unorm variant of the same
    // size; R32_TYPELESS gives R32Float and R8G8B8A8_TYPELESS gives RGBA8Unorm.
    mtl::PixelFormat pixel;
    // Keeps the true component count even where the pixel side is widened: R32G32B32_FLOAT is
    // Float3 here but RGBA32Float as a pixel format.
    mtl::VertexFormat vertex;
};

// Row k is RenderFormat value k + 1. Metal has no three-component 32-bit pixel
// formats, so those take the four-component ones.
constexpr FormatRow FormatTable[74] = {
    {mtl::PixelFormat::RGBA32Float, mtl::VertexFormat::Invalid},              // R32G32B32A32_TYPELESS
    {mtl::PixelFormat::RGBA32Float, mtl::VertexFormat::Float4},               // R32G32B32A32_FLOAT
    {mtl::PixelFormat::RGBA32Uint, mtl::VertexFormat::UInt4},                 // R32G32B32A32_UINT
    {mtl::PixelFormat::RGBA32Sint, mtl::VertexFormat::Int4},                  // R32G32B32A32_SINT
    {mtl::PixelFormat::RGBA32Float, mtl::VertexFormat::Invalid},              // R32G32B32_TYPELESS
    {mtl::PixelFormat::RGBA32Float, mtl::VertexFormat::Float3},               // R32G32B32_FLOAT
    {mtl::PixelFormat::RGBA32Uint, mtl::VertexFormat::UInt3},                 // R32G32B32_UINT
    {mtl::PixelFormat::RGBA32Sint, mtl::VertexFormat::Int3},                  // R32G32B32_SINT
    {mtl::PixelFormat::RGBA16Float, mtl::VertexFormat::Invalid},              // R16G16B16A16_TYPELESS
    {mtl::PixelFormat::RGBA16Float, mtl::VertexFormat::Half4},                // R16G16B16A16_FLOAT
    {mtl::PixelFormat::RGBA16Unorm, mtl::VertexFormat::UShort4Normalized},    // R16G16B16A16_UNORM
    {mtl::PixelFormat::RGBA16Uint, mtl::VertexFormat::UShort4},               // R16G16B16A16_UINT
    {mtl::PixelFormat::RGBA16Snorm, mtl::VertexFormat::Short4Normalized},     // R16G16B16A16_SNORM
    {mtl::PixelFormat::RGBA16Sint, mtl::VertexFormat::Short4},                // R16G16B16A16_SINT
    {mtl::PixelFormat::RG32Float, mtl::VertexFormat::Invalid},                // R32G32_TYPELESS
    {mtl::PixelFormat::RG32Float, mtl::VertexFormat::Float2},                 // R32G32_FLOAT
    {mtl::PixelFormat::RG32Uint, mtl::VertexFormat::UInt2},                   // R32G32_UINT
    {mtl::PixelFormat::RG32Sint, mtl::VertexFormat::Int2},                    // R32G32_SINT
    {mtl::PixelFormat::RGBA8Unorm, mtl::VertexFormat::Invalid},               // R8G8B8A8_TYPELESS
    {mtl::PixelFormat::RGBA8Unorm, mtl::VertexFormat::UChar4Normalized},      // R8G8B8A8_UNORM
    {mtl::PixelFormat::RGBA8Uint, mtl::VertexFormat::UChar4},                 // R8G8B8A8_UINT
    {mtl::PixelFormat::RGBA8Snorm, mtl::VertexFormat::Char4Normalized},       // R8G8B8A8_SNORM
    {mtl::PixelFormat::RGBA8Sint, mtl::VertexFormat::Char4},                  // R8G8B8A8_SINT
    {mtl::PixelFormat::BGRA8Unorm, mtl::VertexFormat::UChar4Normalized_BGRA}, // B8G8R8A8_UNORM
    {mtl::PixelFormat::RG16Float, mtl::VertexFormat::Invalid},                // R16G16_TYPELESS
    {mtl::PixelFormat::RG16Float, mtl::VertexFormat::Half2},                  // R16G16_FLOAT
    {mtl::PixelFormat::RG16Unorm, mtl::VertexFormat::UShort2Normalized},      // R16G16_UNORM
    {mtl::PixelFormat::RG16Uint, mtl::VertexFormat::UShort2},                 // R16G16_UINT
    {mtl::PixelFormat::RG16Snorm, mtl::VertexFormat::Short2Normalized},       // R16G16_SNORM
    {mtl::PixelFormat::RG16Sint, mtl::VertexFormat::Short2},                  // R16G16_SINT
    {mtl::PixelFormat::R32Float, mtl::VertexFormat::Invalid},                 // R32_TYPELESS
    {mtl::PixelFormat::Depth32Float, mtl::VertexFormat::Invalid},             // D32_FLOAT
    {mtl::PixelFormat::Depth32Float_Stencil8, mtl::VertexFormat::Invalid},    // D32_FLOAT_S8_UINT
    {mtl::PixelFormat::R32Float, mtl::VertexFormat::Float},                   // R32_FLOAT
    {mtl::PixelFormat::R32Uint, mtl::VertexFormat::UInt},                     // R32_UINT
    {mtl::PixelFormat::R32Sint, mtl::VertexFormat::Int},                      // R32_SINT
    {mtl::PixelFormat::RG8Unorm, mtl::VertexFormat::Invalid},                 // R8G8_TYPELESS
    {mtl::PixelFormat::RG8Unorm, mtl::VertexFormat::UChar2Normalized},        // R8G8_UNORM
    {mtl::PixelFormat::RG8Uint, mtl::VertexFormat::UChar2},                   // R8G8_UINT
    {mtl::PixelFormat::RG8Snorm, mtl::VertexFormat::Char2Normalized},         // R8G8_SNORM
    {mtl::PixelFormat::RG8Sint, mtl::VertexFormat::Char2},                    // R8G8_SINT
    {mtl::PixelFormat::R16Float, mtl::VertexFormat::Invalid},                 // R16_TYPELESS
    {mtl::PixelFormat::R16Float, mtl::VertexFormat::Half},                    // R16_FLOAT
    {mtl::PixelFormat::Depth16Unorm, mtl::VertexFormat::Invalid},             // D16_UNORM
    {mtl::PixelFormat::R16Unorm, mtl::VertexFormat::UShortNormalized},        // R16_UNORM
    {mtl::PixelFormat::R16Uint, mtl::VertexFormat::UShort},                   // R16_UINT
    {mtl::PixelFormat::R16Snorm, mtl::VertexFormat::ShortNormalized},         // R16_SNORM
    {mtl::PixelFormat::R16Sint, mtl::VertexFormat::Short},                    // R16_SINT
    {mtl::PixelFormat::R8Unorm, mtl::VertexFormat::Invalid},                  // R8_TYPELESS
    {mtl::PixelFormat::R8Unorm, mtl::VertexFormat::UCharNormalized},          // R8_UNORM
    {mtl::PixelFormat::R8Uint, mtl::VertexFormat::UChar},                     // R8_UINT
    {mtl::PixelFormat::R8Snorm, mtl::VertexFormat::CharNormalized},           // R8_SNORM
    {mtl::PixelFormat::R8Sint, mtl::VertexFormat::Char},                      // R8_SINT
    {mtl::PixelFormat::BC1_RGBA, mtl::VertexFormat::Invalid},                 // BC1_TYPELESS
    {mtl::PixelFormat::BC1_RGBA, mtl::VertexFormat::Invalid},                 // BC1_UNORM
    {mtl::PixelFormat::BC1_RGBA_sRGB, mtl::VertexFormat::Invalid},            // BC1_UNORM_SRGB
    {mtl::PixelFormat::BC2_RGBA, mtl::VertexFormat::Invalid},                 // BC2_TYPELESS
    {mtl::PixelFormat::BC2_RGBA, mtl::VertexFormat::Invalid},                 // BC2_UNORM
    {mtl::PixelFormat::BC2_RGBA_sRGB, mtl::VertexFormat::Invalid},            // BC2_UNORM_SRGB
    {mtl::PixelFormat::BC3_RGBA, mtl::VertexFormat::Invalid},                 // BC3_TYPELESS
    {mtl::PixelFormat::BC3_RGBA, mtl::VertexFormat::Invalid},                 // BC3_UNORM
    {mtl::PixelFormat::BC3_RGBA_sRGB, mtl::VertexFormat::Invalid},            // BC3_UNORM_SRGB
    {mtl::PixelFormat::BC4_RUnorm, mtl::VertexFormat::Invalid},               // BC4_TYPELESS
    {mtl::PixelFormat::BC4_RUnorm, mtl::VertexFormat::Invalid},               // BC4_UNORM
    {mtl::PixelFormat::BC4_RSnorm, mtl::VertexFormat::Invalid},               // BC4_SNORM
    {mtl::PixelFormat::BC5_RGUnorm, mtl::VertexFormat::Invalid},              // BC5_TYPELESS
    {mtl::PixelFormat::BC5_RGUnorm, mtl::VertexFormat::Invalid},              // BC5_UNORM
    {mtl::PixelFormat::BC5_RGSnorm, mtl::VertexFormat::Invalid},              // BC5_SNORM
    {mtl::PixelFormat::BC6H_RGBFloat, mtl::VertexFormat::Invalid},            // BC6H_TYPELESS
    {mtl::PixelFormat::BC6H_RGBUfloat, mtl::VertexFormat::Invalid},           // BC6H_UF16
    {mtl::PixelFormat::BC6H_RGBFloat, mtl::VertexFormat::Invalid},            // BC6H_SF16
    {mtl::PixelFormat::BC7_RGBAUnorm, mtl::VertexFormat::Invalid},            // BC7_TYPELESS
    {mtl::PixelFormat::BC7_RGBAUnorm, mtl::VertexFormat::Invalid},            // BC7_UNORM
    {mtl::PixelFormat::BC7_RGBAUnorm_sRGB, mtl::VertexFormat::Invalid},       // BC7_UNORM_SRGB
};

// Finds the table row by position, so the enum's numbering and the order of the rows must stay in
// step, and a new format needs the array size and the bound here raised together. Value 2 reads
// FormatTable[1], and value 74 reads the last row, FormatTable[73]. Zero and values above 74 give
// nullptr, which both callers turn into Invalid. The pointer refers to constant static data and is
// never freed.
const FormatRow* row(RenderFormat format) {
    // The unsigned cast makes the two comparisons enough: a negative value would wrap to a huge
    // number and fail the upper bound.
    const uint32_t v = static_cast<uint32_t>(format);
    return (v >= 1 && v <= 74) ? &FormatTable[v - 1] : nullptr;
}

} // namespace

// Several render formats can share one result, so this mapping loses information; BC1_TYPELESS and
// BC1_UNORM both become BC1_RGBA. A format outside the table gives Invalid.
mtl::PixelFormat mapPixelFormat(RenderFormat format) {
    const FormatRow* r = row(format);
    return r != nullptr ? r->pixel : mtl::PixelFormat::Invalid;
}

// Invalid comes back for two different reasons: the format has no row at all, or its row marks it
// as unusable for vertex input, as with D32_FLOAT.
mtl::VertexFormat mapVertexFormat(RenderFormat format) {
    const FormatRow* r = row(format);
    return r != nullptr ? r->vertex : mtl::VertexFormat::Invalid;
}

// Goes back from Metal to the render format, picking one answer where the table has several.
// Typeless and three-component formats are therefore never returned: R32G32B32_FLOAT maps to
// RGBA32Float, which comes back as R32G32B32A32_FLOAT. Passing a known result to mapPixelFormat
// again does give the pixel format that was started from, and a new table row should keep that
// true.
RenderFormat mapRenderFormat(mtl::PixelFormat format) {
    switch (format) {
    case mtl::PixelFormat::RGBA32Float:
        return RenderFormat::R32G32B32A32_FLOAT;
    case mtl::PixelFormat::RGBA32Uint:
        return RenderFormat::R32G32B32A32_UINT;
    case mtl::PixelFormat::RGBA32Sint:
        return RenderFormat::R32G32B32A32_SINT;
    case mtl::PixelFormat::RGBA16Float:
        return RenderFormat::R16G16B16A16_FLOAT;
    case mtl::PixelFormat::RGBA16Unorm:
        return RenderFormat::R16G16B16A16_UNORM;
    case mtl::PixelFormat::RGBA16Uint:
        return RenderFormat::R16G16B16A16_UINT;
    case mtl::PixelFormat::RGBA16Snorm:
        return RenderFormat::R16G16B16A16_SNORM;
    case mtl::PixelFormat::RGBA16Sint:
        return RenderFormat::R16G16B16A16_SINT;
    case mtl::PixelFormat::RG32Float:
        return RenderFormat::R32G32_FLOAT;
    case mtl::PixelFormat::RG32Uint:
        return RenderFormat::R32G32_UINT;
    case mtl::PixelFormat::RG32Sint:
        return RenderFormat::R32G32_SINT;
    case mtl::PixelFormat::RGBA8Unorm:
        return RenderFormat::R8G8B8A8_UNORM;
    case mtl::PixelFormat::RGBA8Uint:
        return RenderFormat::R8G8B8A8_UINT;
    case mtl::PixelFormat::RGBA8Snorm:
        return RenderFormat::R8G8B8A8_SNORM;
    case mtl::PixelFormat::RGBA8Sint:
        return RenderFormat::R8G8B8A8_SINT;
    case mtl::PixelFormat::BGRA8Unorm:
        return RenderFormat::B8G8R8A8_UNORM;
    case mtl::PixelFormat::RG16Float:
        return RenderFormat::R16G16_FLOAT;
    case mtl::PixelFormat::RG16Unorm:
        return RenderFormat::R16G16_UNORM;
    case mtl::PixelFormat::RG16Uint:
        return RenderFormat::R16G16_UINT;
    case mtl::PixelFormat::RG16Snorm:
        return RenderFormat::R16G16_SNORM;
    case mtl::PixelFormat::RG16Sint:
        return RenderFormat::R16G16_SINT;
    // Depth formats stay distinct from colour formats of the same width, so Depth32Float returns
    // D32_FLOAT while R32Float returns R32_FLOAT.
    case mtl::PixelFormat::Depth32Float:
        return RenderFormat::D32_FLOAT;
    case mtl::PixelFormat::Depth32Float_Stencil8:
        return RenderFormat::D32_FLOAT_S8_UINT;
    case mtl::PixelFormat::R32Float:
        return RenderFormat::R32_FLOAT;
    case mtl::PixelFormat::R32Uint:
        return RenderFormat::R32_UINT;
    case mtl::PixelFormat::R32Sint:
        return RenderFormat::R32_SINT;
    case mtl::PixelFormat::RG8Unorm:
        return RenderFormat::R8G8_UNORM;
    case mtl::PixelFormat::RG8Uint:
        return RenderFormat::R8G8_UINT;
    case mtl::PixelFormat::RG8Snorm:
        return RenderFormat::R8G8_SNORM;
    case mtl::PixelFormat::RG8Sint:
        return RenderFormat::R8G8_SINT;
    case mtl::PixelFormat::R16Float:
        return RenderFormat::R16_FLOAT;
    case mtl::PixelFormat::Depth16Unorm:
        return RenderFormat::D16_UNORM;
    case mtl::PixelFormat::R16Unorm:
        return RenderFormat::R16_UNORM;
    case mtl::PixelFormat::R16Uint:
        return RenderFormat::R16_UINT;
    case mtl::PixelFormat::R16Snorm:
        return RenderFormat::R16_SNORM;
    case mtl::PixelFormat::R16Sint:
        return RenderFormat::R16_SINT;
    case mtl::PixelFormat::R8Unorm:
        return RenderFormat::R8_UNORM;
    case mtl::PixelFormat::R8Uint:
        return RenderFormat::R8_UINT;
    case mtl::PixelFormat::R8Snorm:
        return RenderFormat::R8_SNORM;
    case mtl::PixelFormat::R8Sint:
        return RenderFormat::R8_SINT;
    // For the block-compressed formats the sRGB variant has its own Metal value, so the colour
    // space survives the round trip; only the typeless variant is lost.
    case mtl::PixelFormat::BC1_RGBA:
        return RenderFormat::BC1_UNORM;
    case mtl::PixelFormat::BC1_RGBA_sRGB:
        return RenderFormat::BC1_UNORM_SRGB;
    case mtl::PixelFormat::BC2_RGBA:
        return RenderFormat::BC2_UNORM;
    case mtl::PixelFormat::BC2_RGBA_sRGB:
        return RenderFormat::BC2_UNORM_SRGB;
    case mtl::PixelFormat::BC3_RGBA:
        return RenderFormat::BC3_UNORM;
    case mtl::PixelFormat::BC3_RGBA_sRGB:
        return RenderFormat::BC3_UNORM_SRGB;
    case mtl::PixelFormat::BC4_RUnorm:
        return RenderFormat::BC4_UNORM;
    case mtl::PixelFormat::BC4_RSnorm:
        return RenderFormat::BC4_SNORM;
    case mtl::PixelFormat::BC5_RGUnorm:
        return RenderFormat::BC5_UNORM;
    case mtl::PixelFormat::BC5_RGSnorm:
        return RenderFormat::BC5_SNORM;
    case mtl::PixelFormat::BC6H_RGBUfloat:
        return RenderFormat::BC6H_UF16;
    // The table also gives BC6H_TYPELESS this signed pixel format, so a typeless BC6H texture
    // comes back as BC6H_SF16.
    case mtl::PixelFormat::BC6H_RGBFloat:
        return RenderFormat::BC6H_SF16;
    case mtl::PixelFormat::BC7_RGBAUnorm:
        return RenderFormat::BC7_UNORM;
    case mtl::PixelFormat::BC7_RGBAUnorm_sRGB:
        return RenderFormat::BC7_UNORM_SRGB;
    case mtl::PixelFormat::RGBA8Unorm_sRGB: // no render format has this one
    case mtl::PixelFormat::Invalid:
        return RenderFormat::UNKNOWN;
    }
    // Reached only by a value that equals none of the cases, for example one cast from a raw
    // integer. The switches here have no default label, so compilers that check enum switches can
    // point out an enumerator that was added but not handled.
    return RenderFormat::UNKNOWN;
}

// Metal has just these two index widths. Any format other than R32_UINT, UNKNOWN included, is
// treated as 16-bit, so a 32-bit index buffer must be described as exactly R32_UINT.
mtl::IndexType mapIndexFormat(RenderFormat format) {
    return format == RenderFormat::R32_UINT ? mtl::IndexType::UInt32 : mtl::IndexType::UInt16;
}

// Anything that is not LINEAR becomes Nearest, so an unset filter samples without interpolation.
mtl::SamplerMinMagFilter mapSamplerMinMagFilter(RenderFilter filter) {
    return filter == RenderFilter::LINEAR ? mtl::SamplerMinMagFilter::Linear : mtl::SamplerMinMagFilter::Nearest;
}

// Mip filtering is a separate setting from the min and mag filter in Metal, with a third state
// that switches it off.
mtl::SamplerMipFilter mapSamplerMipFilter(RenderMipmapMode mode) {
    switch (mode) {
    case RenderMipmapMode::NEAREST:
        return mtl::SamplerMipFilter::Nearest;
    case RenderMipmapMode::LINEAR:
        return mtl::SamplerMipFilter::Linear;
    // NotMipmapped makes Metal sample as if the texture had only its base level, so leaving the
    // mode unknown disables the smaller levels instead of choosing a filter between them.
    case RenderMipmapMode::UNKNOWN:
        return mtl::SamplerMipFilter::NotMipmapped;
    }
    return mtl::SamplerMipFilter::NotMipmapped;
}

// Decides what happens to coordinates outside 0 to 1. An unknown mode wraps, the same as WRAP.
mtl::SamplerAddressMode mapSamplerAddressMode(RenderTextureAddressMode mode) {
    switch (mode) {
    case RenderTextureAddressMode::WRAP:
        return mtl::SamplerAddressMode::Repeat;
    case RenderTextureAddressMode::MIRROR:
        return mtl::SamplerAddressMode::MirrorRepeat;
    case RenderTextureAddressMode::CLAMP:
        return mtl::SamplerAddressMode::ClampToEdge;
    // The one mode that makes the sampler's border colour matter; that colour comes from
    // mapSamplerBorderColor.
    case RenderTextureAddressMode::BORDER:
        return mtl::SamplerAddressMode::ClampToBorderColor;
    // Mirrors once around zero and then clamps, so with normalized coordinates -0.25 reads the
    // same place as 0.25, and 1.5 reads the edge.
    case RenderTextureAddressMode::MIRROR_ONCE:
        return mtl::SamplerAddressMode::MirrorClampToEdge;
    case RenderTextureAddressMode::UNKNOWN:
        return mtl::SamplerAddressMode::Repeat;
    }
    return mtl::SamplerAddressMode::Repeat;
}

// Metal offers only these three fixed border colours, not an arbitrary one. An unknown colour
// becomes opaque black, which differs from transparent black in its alpha of 1.
mtl::SamplerBorderColor mapSamplerBorderColor(RenderBorderColor color) {
    switch (color) {
    case RenderBorderColor::TRANSPARENT_BLACK:
        return mtl::SamplerBorderColor::TransparentBlack;
    case RenderBorderColor::OPAQUE_BLACK:
        return mtl::SamplerBorderColor::OpaqueBlack;
    case RenderBorderColor::OPAQUE_WHITE:
        return mtl::SamplerBorderColor::OpaqueWhite;
    case RenderBorderColor::UNKNOWN:
        return mtl::SamplerBorderColor::OpaqueBlack;
    }
    return mtl::SamplerBorderColor::OpaqueBlack;
}

// Both enums list the comparisons in the same order, but the render enum starts at 1 and Metal's
// at 0, so the value is shifted down by one: 1 becomes 0, Never, and 8 becomes 7, Always. Values
// outside 1 to 8 give Never, a test that rejects everything. Reordering either enum would silently
// change the comparisons.
mtl::CompareFunction mapCompareFunction(RenderComparisonFunction function) {
    const uint32_t v = static_cast<uint32_t>(function);
    return (v >= 1 && v <= 8) ? static_cast<mtl::CompareFunction>(v - 1) : mtl::CompareFunction::Never;
}

// Uses the same shift by one as mapCompareFunction and depends on matching enum order in the same
// way. Values outside 1 to 8 become Keep, which leaves the stencil buffer unchanged.
mtl::StencilOperation mapStencilOperation(RenderStencilOp op) {
    const uint32_t v = static_cast<uint32_t>(op);
    return (v >= 1 && v <= 8) ? static_cast<mtl::StencilOperation>(v - 1) : mtl::StencilOperation::Keep;
}

// Names each factor explicitly, so the two enums need not be in the same order. The same function
// serves the colour and the alpha factors of an attachment, as metalRenderPipelineDescriptor
// shows.
mtl::BlendFactor mapBlendFactor(RenderBlend blend) {
    switch (blend) {
    case RenderBlend::ZERO:
        return mtl::BlendFactor::Zero;
    case RenderBlend::ONE:
        return mtl::BlendFactor::One;
    case RenderBlend::SRC_COLOR:
        return mtl::BlendFactor::SourceColor;
    case RenderBlend::INV_SRC_COLOR:
        return mtl::BlendFactor::OneMinusSourceColor;
    case RenderBlend::SRC_ALPHA:
        return mtl::BlendFactor::SourceAlpha;
    case RenderBlend::INV_SRC_ALPHA:
        return mtl::BlendFactor::OneMinusSourceAlpha;
    case RenderBlend::DEST_ALPHA:
        return mtl::BlendFactor::DestinationAlpha;
    case RenderBlend::INV_DEST_ALPHA:
        return mtl::BlendFactor::OneMinusDestinationAlpha;
    case RenderBlend::DEST_COLOR:
        return mtl::BlendFactor::DestinationColor;
    case RenderBlend::INV_DEST_COLOR:
        return mtl::BlendFactor::OneMinusDestinationColor;
    case RenderBlend::SRC_ALPHA_SAT:
        return mtl::BlendFactor::SourceAlphaSaturated;
    // Refers to the constant blend colour, which Metal takes from the render encoder and not from
    // the pipeline state.
    case RenderBlend::BLEND_FACTOR:
        return mtl::BlendFactor::BlendColor;
    case RenderBlend::INV_BLEND_FACTOR:
        return mtl::BlendFactor::OneMinusBlendColor;
    // The Source1 factors are for dual-source blending and read the second colour that the
    // fragment function outputs for the same attachment.
    case RenderBlend::SRC1_COLOR:
        return mtl::BlendFactor::Source1Color;
    case RenderBlend::INV_SRC1_COLOR:
        return mtl::BlendFactor::OneMinusSource1Color;
    case RenderBlend::SRC1_ALPHA:
        return mtl::BlendFactor::Source1Alpha;
    case RenderBlend::INV_SRC1_ALPHA:
        return mtl::BlendFactor::OneMinusSource1Alpha;
    // A factor of zero removes its term from an additive blend, so unknown source and destination
    // factors together would write zero.
    case RenderBlend::UNKNOWN:
        return mtl::BlendFactor::Zero;
    }
    return mtl::BlendFactor::Zero;
}

// Shifts by one like mapCompareFunction, here for the range 1 to 5: 3 becomes 2, Metal's reverse
// subtract. Other values fall back to Add.
mtl::BlendOperation mapBlendOperation(RenderBlendOperation op) {
    const uint32_t v = static_cast<uint32_t>(op);
    return (v >= 1 && v <= 5) ? static_cast<mtl::BlendOperation>(v - 1) : mtl::BlendOperation::Add;
}

// Culls nothing unless FRONT or BACK is asked for, so an unknown mode leaves both sides visible.
// Which side counts as the front is settled by mapWinding.
mtl::CullMode mapCullMode(RenderCullMode mode) {
    switch (mode) {
    case RenderCullMode::FRONT:
        return mtl::CullMode::Front;
    case RenderCullMode::BACK:
        return mtl::CullMode::Back;
    case RenderCullMode::NONE:
    case RenderCullMode::UNKNOWN:
        return mtl::CullMode::None;
    }
    return mtl::CullMode::None;
}

// Sets the vertex order that counts as front-facing, which affects culling and also which of the
// two stencil faces applies. Anything but COUNTER_CLOCKWISE is taken as clockwise.
mtl::Winding mapWinding(RenderFrontFace face) {
    return face == RenderFrontFace::COUNTER_CLOCKWISE ? mtl::Winding::CounterClockwise : mtl::Winding::Clockwise;
}

// Gives the primitive type passed with each draw call. It must agree with
// mapPrimitiveTopologyClass, which declares the matching class in the pipeline descriptor, so a
// topology added or moved here has to be changed there as well.
mtl::PrimitiveType mapPrimitiveType(RenderPrimitiveTopology topology) {
    switch (topology) {
    case RenderPrimitiveTopology::LINE_LIST:
        return mtl::PrimitiveType::Line;
    case RenderPrimitiveTopology::LINE_STRIP:
        return mtl::PrimitiveType::LineStrip;
    case RenderPrimitiveTopology::TRIANGLE_LIST:
        return mtl::PrimitiveType::Triangle;
    case RenderPrimitiveTopology::TRIANGLE_STRIP:
        return mtl::PrimitiveType::TriangleStrip;
    case RenderPrimitiveTopology::POINT_LIST:
    case RenderPrimitiveTopology::TRIANGLE_FAN: // no Metal primitive: falls back to points
    case RenderPrimitiveTopology::UNKNOWN:
        return mtl::PrimitiveType::Point;
    }
    return mtl::PrimitiveType::Point;
}

// Coarser than mapPrimitiveType because a pipeline fixes only the class: lists and strips fall
// together, so LINE_LIST and LINE_STRIP both give Line. The topologies that draw as points there
// are grouped under Point here, which keeps pipeline and draw call consistent.
mtl::PrimitiveTopologyClass mapPrimitiveTopologyClass(RenderPrimitiveTopology topology) {
    switch (topology) {
    case RenderPrimitiveTopology::LINE_LIST:
    case RenderPrimitiveTopology::LINE_STRIP:
        return mtl::PrimitiveTopologyClass::Line;
    case RenderPrimitiveTopology::TRIANGLE_LIST:
    case RenderPrimitiveTopology::TRIANGLE_STRIP:
        return mtl::PrimitiveTopologyClass::Triangle;
    case RenderPrimitiveTopology::POINT_LIST:
    case RenderPrimitiveTopology::TRIANGLE_FAN:
    case RenderPrimitiveTopology::UNKNOWN:
        return mtl::PrimitiveTopologyClass::Point;
    }
    return mtl::PrimitiveTopologyClass::Point;
}

// Chooses only between per-vertex and per-instance stepping. The Constant step function for slots
// with zero stride is picked in metalRenderPipelineDescriptor, which looks at the stride first.
mtl::VertexStepFunction mapVertexStepFunction(RenderInputSlotClassification classification) {
    return classification == RenderInputSlotClassification::PER_INSTANCE_DATA ? mtl::VertexStepFunction::PerInstance
                                                                              : mtl::VertexStepFunction::PerVertex;
}

// The caller supplies the channel that IDENTITY stands for, since the swizzle value alone does not
// say which output it belongs to. For the green output, IDENTITY gives Green, while an explicit R
// gives Red whatever identity is.
mtl::TextureSwizzle mapTextureSwizzle(RenderSwizzle swizzle, mtl::TextureSwizzle identity) {
    switch (swizzle) {
    case RenderSwizzle::ZERO:
        return mtl::TextureSwizzle::Zero;
    case RenderSwizzle::ONE:
        return mtl::TextureSwizzle::One;
    case RenderSwizzle::R:
        return mtl::TextureSwizzle::Red;
    case RenderSwizzle::G:
        return mtl::TextureSwizzle::Green;
    case RenderSwizzle::B:
        return mtl::TextureSwizzle::Blue;
    case RenderSwizzle::A:
        return mtl::TextureSwizzle::Alpha;
    case RenderSwizzle::IDENTITY:
        return identity;
    }
    return identity;
}

// Passes each output's own channel as its identity, so a mapping made only of IDENTITY values
// leaves the texture unchanged. As an example, r IDENTITY, g R, b ZERO, a IDENTITY gives Red, Red,
// Zero, Alpha. The braces fill the result by position, so the order red, green, blue, alpha
// matters.
TextureSwizzleChannels mapTextureSwizzleChannels(const RenderComponentMapping& m) {
    return {mapTextureSwizzle(m.r, mtl::TextureSwizzle::Red), mapTextureSwizzle(m.g, mtl::TextureSwizzle::Green),
            mapTextureSwizzle(m.b, mtl::TextureSwizzle::Blue), mapTextureSwizzle(m.a, mtl::TextureSwizzle::Alpha)};
}

// Reduces the descriptor kinds to the kind of Metal object that is bound for them. The read-only
// and read-write forms of a kind share a result; mapResourceUsage is what tells them apart.
mtl::DataType mapDataType(RenderDescriptorRangeType type) {
    switch (type) {
    // Untyped and structured data is reached through a plain address, so these kinds are all
    // pointers.
    case RenderDescriptorRangeType::CONSTANT_BUFFER:
    case RenderDescriptorRangeType::STRUCTURED_BUFFER:
    case RenderDescriptorRangeType::READ_WRITE_STRUCTURED_BUFFER:
    case RenderDescriptorRangeType::BYTE_ADDRESS_BUFFER:
    case RenderDescriptorRangeType::READ_WRITE_BYTE_ADDRESS_BUFFER:
        return mtl::DataType::Pointer;
    // Formatted buffers are grouped with textures and not with the other buffers, because Metal
    // does the format conversion on typed texels through a texture object.
    // mapTextureUsageFromBufferFlags supplies the usage bits for a texture derived from buffer
    // flags.
    case RenderDescriptorRangeType::FORMATTED_BUFFER:
    case RenderDescriptorRangeType::READ_WRITE_FORMATTED_BUFFER:
    case RenderDescriptorRangeType::TEXTURE:
    case RenderDescriptorRangeType::READ_WRITE_TEXTURE:
        return mtl::DataType::Texture;
    case RenderDescriptorRangeType::SAMPLER:
        return mtl::DataType::Sampler;
    case RenderDescriptorRangeType::ACCELERATION_STRUCTURE:
        return mtl::DataType::PrimitiveAccelerationStructure;
    case RenderDescriptorRangeType::UNKNOWN:
        return mtl::DataType::None;
    }
    return mtl::DataType::None;
}

// Tells Metal how shaders access a resource. Write is added only for the four READ_WRITE kinds; a
// new writable kind has to join that group, since the fallback declares reading alone and writes
// would go undeclared.
uint32_t mapResourceUsage(RenderDescriptorRangeType type) {
    switch (type) {
    case RenderDescriptorRangeType::READ_WRITE_FORMATTED_BUFFER:
    case RenderDescriptorRangeType::READ_WRITE_TEXTURE:
    case RenderDescriptorRangeType::READ_WRITE_STRUCTURED_BUFFER:
    case RenderDescriptorRangeType::READ_WRITE_BYTE_ADDRESS_BUFFER:
        return mtl::ResourceUsageRead | mtl::ResourceUsageWrite;
    case RenderDescriptorRangeType::CONSTANT_BUFFER:
    case RenderDescriptorRangeType::FORMATTED_BUFFER:
    case RenderDescriptorRangeType::TEXTURE:
    case RenderDescriptorRangeType::SAMPLER:
    case RenderDescriptorRangeType::STRUCTURED_BUFFER:
    case RenderDescriptorRangeType::BYTE_ADDRESS_BUFFER:
    case RenderDescriptorRangeType::ACCELERATION_STRUCTURE:
    case RenderDescriptorRangeType::UNKNOWN:
        return mtl::ResourceUsageRead;
    }
    return mtl::ResourceUsageRead;
}

namespace {
// Shared by mapTextureType and mapTextureViewType, so that a 2D texture and its views follow the
// same rule. Counts of 0 and 1 both mean a single layer or a single sample. For example, 1 layer
// with 4 samples gives Type2DMultisample, and 6 layers with 1 sample give Type2DArray.
mtl::TextureType texture2D(uint32_t layers, uint32_t sampleCount) {
    if (sampleCount > 1) {
        return layers > 1 ? mtl::TextureType::Type2DMultisampleArray : mtl::TextureType::Type2DMultisample;
    }
    return layers > 1 ? mtl::TextureType::Type2DArray : mtl::TextureType::Type2D;
}
} // namespace

// Picks the type for creating a texture. There is no cube case, because cubes exist only as a view
// dimension: a texture with six faces is created here as a Type2DArray with 6 layers.
mtl::TextureType mapTextureType(RenderTextureDimension dimension, uint32_t arraySize, uint32_t sampleCount) {
    switch (dimension) {
    // The sample count is ignored for 1D and 3D textures, since Metal has multisampled types only
    // for 2D.
    case RenderTextureDimension::TEXTURE_1D:
        return arraySize > 1 ? mtl::TextureType::Type1DArray : mtl::TextureType::Type1D;
    case RenderTextureDimension::TEXTURE_2D:
        return texture2D(arraySize, sampleCount);
    case RenderTextureDimension::TEXTURE_3D:
        return mtl::TextureType::Type3D;
    case RenderTextureDimension::UNKNOWN:
        return mtl::TextureType::Type2D;
    }
    return mtl::TextureType::Type2D;
}

// Picks the type for a view, where layers is the number of layers the view covers and not the size
// of the whole texture. A view of one layer of an array is therefore a plain Type2D.
mtl::TextureType mapTextureViewType(RenderTextureViewDimension dimension, uint32_t layers, uint32_t sampleCount) {
    switch (dimension) {
    case RenderTextureViewDimension::TEXTURE_1D:
        return layers > 1 ? mtl::TextureType::Type1DArray : mtl::TextureType::Type1D;
    case RenderTextureViewDimension::TEXTURE_2D:
        return texture2D(layers, sampleCount);
    case RenderTextureViewDimension::TEXTURE_3D:
        return mtl::TextureType::Type3D;
    case RenderTextureViewDimension::TEXTURE_CUBE:
        // Layers counts single faces, six to a cube: 6 gives TypeCube, and 12, which is two cubes,
        // gives TypeCubeArray.
        return layers > 6 ? mtl::TextureType::TypeCubeArray : mtl::TextureType::TypeCube;
    case RenderTextureViewDimension::UNKNOWN:
        return mtl::TextureType::Type2D;
    }
    return mtl::TextureType::Type2D;
}

// Returns the storage mode as resource option bits, which can be combined with other options.
// Shared memory is visible to both CPU and GPU; private memory can be reached by the GPU alone, so
// filling it takes a copy.
uint32_t mapResourceOption(RenderHeapType heap) {
    switch (heap) {
    case RenderHeapType::UPLOAD:
    case RenderHeapType::READBACK:
    case RenderHeapType::GPU_UPLOAD:
        return mtl::ResourceStorageModeShared;
    // An unknown heap is treated as GPU-only, so mapping such a resource for the CPU cannot be
    // relied on.
    case RenderHeapType::DEFAULT:
    case RenderHeapType::UNKNOWN:
        return mtl::ResourceStorageModePrivate;
    }
    return mtl::ResourceStorageModePrivate;
}

// Returns the storage mode as an enum value, not as the option bits that mapResourceOption gives;
// the two results are not interchangeable as numbers.
mtl::StorageMode mapStorageMode(RenderHeapType heap) {
    switch (heap) {
    case RenderHeapType::UPLOAD:
    case RenderHeapType::READBACK:
        return mtl::StorageMode::Shared;
    case RenderHeapType::DEFAULT:
    case RenderHeapType::GPU_UPLOAD:
    case RenderHeapType::UNKNOWN:
        return mtl::StorageMode::Private;
    }
    return mtl::StorageMode::Private;
}

// Moves the bits one at a time because a Metal mask has its own layout, with alpha in bit 0 up to
// red in bit 3: red and alpha together give 8 + 1 = 9. A mask of 0 stays 0 and blocks colour
// writes to the attachment, and bits other than these four are dropped.
uint32_t mapColorWriteMask(uint8_t mask) {
    uint32_t result = 0;
    if (mask & RenderColorWriteEnable::RED)
        result |= mtl::ColorWriteMaskRed;
    if (mask & RenderColorWriteEnable::GREEN)
        result |= mtl::ColorWriteMaskGreen;
    if (mask & RenderColorWriteEnable::BLUE)
        result |= mtl::ColorWriteMaskBlue;
    if (mask & RenderColorWriteEnable::ALPHA)
        result |= mtl::ColorWriteMaskAlpha;
    return result;
}

// Metal wants the ways a texture will be used declared when it is created. Shader reading is
// granted without a flag, and the others are added on request: a render target with unordered
// access ends up with read, write and render target usage.
uint32_t mapTextureUsage(RenderTextureFlags flags) {
    uint32_t usage = mtl::TextureUsageShaderRead;
    // Metal has one usage bit for both colour and depth attachments, so either flag sets it.
    if (flags & (RenderTextureFlag::RENDER_TARGET | RenderTextureFlag::DEPTH_TARGET)) {
        usage |= mtl::TextureUsageRenderTarget;
    }
    if (flags & RenderTextureFlag::UNORDERED_ACCESS) {
        usage |= mtl::TextureUsageShaderWrite;
    }
    return usage;
}

// Counterpart of mapTextureUsage for buffer flags. It has no render target bit to add, so the
// result is shader read, with shader write when the buffer allows unordered access.
uint32_t mapTextureUsageFromBufferFlags(RenderBufferFlags flags) {
    uint32_t usage = mtl::TextureUsageShaderRead;
    if (flags & RenderBufferFlag::UNORDERED_ACCESS) {
        usage |= mtl::TextureUsageShaderWrite;
    }
    return usage;
}

// Components are passed by position and without clamping, so values outside 0 to 1 go through as
// they are.
mtl::ClearColor mapClearColor(RenderColor color) { return {color.r, color.g, color.b, color.a}; }

// Judges the device by where it is attached. A GPU in a slot or an external enclosure counts as
// discrete, and a location that Metal leaves unspecified is reported as UNKNOWN instead of being
// guessed.
RenderDeviceType mapDeviceType(mtl::DeviceLocation location) {
    switch (location) {
    case mtl::DeviceLocation::BuiltIn:
        return RenderDeviceType::INTEGRATED;
    case mtl::DeviceLocation::Slot:
    case mtl::DeviceLocation::External:
        return RenderDeviceType::DISCRETE;
    case mtl::DeviceLocation::Unspecified:
        return RenderDeviceType::UNKNOWN;
    }
    return RenderDeviceType::UNKNOWN;
}

// Gives the alignment for texture data laid out linearly in a buffer. The format goes through
// mapPixelFormat first, so a typeless format gets the alignment of the concrete one it maps to.
uint64_t alignmentForRenderFormat(const papple::Device& device, RenderFormat format) {
    const uint64_t alignment =
        device.minimumLinearTextureAlignmentForPixelFormat(static_cast<uint32_t>(mapPixelFormat(format)));
    // Zero means the device gave no usable answer, and returning it would break callers that
    // divide or round by the alignment.
    if (alignment != 0) {
        return alignment;
    }
    // Fallback values by GPU family: 16 when the device reports Apple3 support, otherwise the
    // coarser 256. As 256 is a multiple of 16, data aligned for the second case also meets the
    // first.
    return device.supportsFamily(papple::GpuFamily::Apple3) ? 16 : 256;
}

} // namespace ruzid
