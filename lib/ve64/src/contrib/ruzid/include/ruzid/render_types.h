/*
 * Supplies the vocabulary that callers and back ends share: a caller fills a description, often
 * through a static factory, and hands it to a create or record call. Some records travel the other
 * way: the device fills the build infos, the shader binding table and the capability records, and
 * the caller sizes buffers or picks features from them. Defaults are part of the contract, since a
 * default-built description often still has UNKNOWN or zero fields that the caller must set. Flag
 * masks are plain integers to be combined with OR, while the enumerations are scoped and do not
 * mix.
 */
#pragma once

// Plain value types of the render interface: enumerations, flag sets, small records,
// descriptions, capability records and the texel-size rule. Nothing here talks to a GPU.
// Every enumeration is a 32-bit value whose 0 means "not set". Pointers inside
// descriptions are borrowed for the duration of the call that takes them.

#include <cfloat>
#include <cstdint>
#include <string>
#include <vector>

namespace ruzid {

// Declared, not included: the records here hold just pointers to these classes, and
// render_interface.h itself includes this header, so including it back would form a cycle.
struct RenderBuffer;
struct RenderTexture;
struct RenderTextureView;
struct RenderSampler;
struct RenderShader;
struct RenderPipelineLayout;
struct RenderAccelerationStructure;

// Chosen when a queue is created. createCommandList takes no type, so a list follows the queue it
// came from.
enum class RenderCommandListType : uint32_t { UNKNOWN = 0, DIRECT = 1, COMPUTE = 2, COPY = 3 };

// RESERVED keeps value 1 occupied, which leaves SPIRV at 2 and METAL at 3.
enum class RenderShaderFormat : uint32_t { UNKNOWN = 0, RESERVED = 1, SPIRV = 2, METAL = 3 };

enum class RenderTextureDimension : uint32_t { UNKNOWN = 0, TEXTURE_1D = 1, TEXTURE_2D = 2, TEXTURE_3D = 3 };

// Values 1 to 3 match RenderTextureDimension. A cube has no counterpart there because it is a way
// of viewing a 2D texture's layers, six to a cube.
enum class RenderTextureViewDimension : uint32_t {
    UNKNOWN = 0,
    TEXTURE_1D = 1,
    TEXTURE_2D = 2,
    TEXTURE_3D = 3,
    TEXTURE_CUBE = 4
};

enum class RenderTextureArrangement : uint32_t { UNKNOWN = 0, ROW_MAJOR = 1 };

// DEFAULT is memory for the GPU, UPLOAD is for data the CPU writes and READBACK for results the
// CPU reads. Data for a DEFAULT buffer therefore usually goes through an UPLOAD buffer and a copy.
enum class RenderHeapType : uint32_t { UNKNOWN = 0, DEFAULT = 1, UPLOAD = 2, READBACK = 3, GPU_UPLOAD = 4 };

// The states a texture is moved between by RenderTextureBarrier. The layout must fit the next use:
// COPY_DEST before an upload, SHADER_READ before sampling, PRESENT before the swap chain shows the
// texture.
enum class RenderTextureLayout : uint32_t {
    UNKNOWN = 0,
    GENERAL = 1,
    SHADER_READ = 2,
    COLOR_WRITE = 3,
    DEPTH_WRITE = 4,
    DEPTH_READ = 5,
    COPY_SOURCE = 6,
    COPY_DEST = 7,
    RESOLVE_SOURCE = 8,
    RESOLVE_DEST = 9,
    PRESENT = 10
};

// The type decides which setter of RenderDescriptorSet fills the range: setBuffer for the buffer
// kinds, setTexture for the two texture kinds, and setSampler or setAccelerationStructure for the
// rest. The READ_WRITE kinds are those a shader may write to.
enum class RenderDescriptorRangeType : uint32_t {
    UNKNOWN = 0,
    CONSTANT_BUFFER = 1,
    FORMATTED_BUFFER = 2,
    READ_WRITE_FORMATTED_BUFFER = 3,
    TEXTURE = 4,
    READ_WRITE_TEXTURE = 5,
    SAMPLER = 6,
    STRUCTURED_BUFFER = 7,
    READ_WRITE_STRUCTURED_BUFFER = 8,
    BYTE_ADDRESS_BUFFER = 9,
    READ_WRITE_BYTE_ADDRESS_BUFFER = 10,
    ACCELERATION_STRUCTURE = 11
};

// Filters between texels inside one mip level; RenderMipmapMode below governs the step between
// levels. LINEAR in both gives trilinear filtering.
enum class RenderFilter : uint32_t { UNKNOWN = 0, NEAREST = 1, LINEAR = 2 };

enum class RenderMipmapMode : uint32_t { UNKNOWN = 0, NEAREST = 1, LINEAR = 2 };

// BORDER is the mode that uses the sampler's borderColor. MIRROR_ONCE mirrors a single time and
// then clamps; look at samplerMirrorClampToEdge in the device capabilities before using it.
enum class RenderTextureAddressMode : uint32_t {
    UNKNOWN = 0,
    WRAP = 1,
    MIRROR = 2,
    CLAMP = 3,
    BORDER = 4,
    MIRROR_ONCE = 5
};

enum class RenderBorderColor : uint32_t { UNKNOWN = 0, TRANSPARENT_BLACK = 1, OPAQUE_BLACK = 2, OPAQUE_WHITE = 3 };

// The incoming value stands on the left: LESS passes when the new depth is smaller than the stored
// one. For stencil, the reference value is on the left.
enum class RenderComparisonFunction : uint32_t {
    UNKNOWN = 0,
    NEVER = 1,
    LESS = 2,
    EQUAL = 3,
    LESS_EQUAL = 4,
    GREATER = 5,
    NOT_EQUAL = 6,
    GREATER_EQUAL = 7,
    ALWAYS = 8
};

// CLAMP and WRAP differ at the ends of the range: with 8 stencil bits, incrementing 255 stays at
// 255 under clamp and becomes 0 under wrap.
enum class RenderStencilOp : uint32_t {
    UNKNOWN = 0,
    KEEP = 1,
    ZERO = 2,
    REPLACE = 3,
    INCREMENT_AND_CLAMP = 4,
    DECREMENT_AND_CLAMP = 5,
    INVERT = 6,
    INCREMENT_AND_WRAP = 7,
    DECREMENT_AND_WRAP = 8
};

// INV_ means one minus the value, so a source alpha of 0.25 gives 0.25 for SRC_ALPHA and 0.75 for
// INV_SRC_ALPHA. The SRC1 factors read the pixel shader's second colour output, and the
// BLEND_FACTOR pair reads a constant colour.
enum class RenderBlend : uint32_t {
    UNKNOWN = 0,
    ZERO = 1,
    ONE = 2,
    SRC_COLOR = 3,
    INV_SRC_COLOR = 4,
    SRC_ALPHA = 5,
    INV_SRC_ALPHA = 6,
    DEST_ALPHA = 7,
    INV_DEST_ALPHA = 8,
    DEST_COLOR = 9,
    INV_DEST_COLOR = 10,
    SRC_ALPHA_SAT = 11,
    BLEND_FACTOR = 12,
    INV_BLEND_FACTOR = 13,
    SRC1_COLOR = 14,
    INV_SRC1_COLOR = 15,
    SRC1_ALPHA = 16,
    INV_SRC1_ALPHA = 17
};

// SUBTRACT is source minus target and REV_SUBTRACT target minus source. MIN and MAX compare the
// unscaled values, so the blend factors have no effect on them.
enum class RenderBlendOperation : uint32_t { UNKNOWN = 0, ADD = 1, SUBTRACT = 2, REV_SUBTRACT = 3, MIN = 4, MAX = 5 };

// With source s and target d, the REVERSE forms invert d and the INVERTED forms invert s:
// AND_REVERSE is s & ~d, while AND_INVERTED is ~s & d.
enum class RenderLogicOperation : uint32_t {
    UNKNOWN = 0,
    CLEAR = 1,
    SET = 2,
    COPY = 3,
    COPY_INVERTED = 4,
    NOOP = 5,
    INVERT = 6,
    AND = 7,
    NAND = 8,
    OR = 9,
    NOR = 10,
    XOR = 11,
    EQUIV = 12,
    AND_REVERSE = 13,
    AND_INVERTED = 14,
    OR_REVERSE = 15,
    OR_INVERTED = 16
};

enum class RenderCullMode : uint32_t { UNKNOWN = 0, NONE = 1, FRONT = 2, BACK = 3 };

enum class RenderFrontFace : uint32_t { UNKNOWN = 0, CLOCKWISE = 1, COUNTER_CLOCKWISE = 2 };

// The topology sets how many primitives a vertex count yields: six vertices make two triangles as
// a list but four as a strip or a fan.
enum class RenderPrimitiveTopology : uint32_t {
    UNKNOWN = 0,
    POINT_LIST = 1,
    LINE_LIST = 2,
    LINE_STRIP = 3,
    TRIANGLE_LIST = 4,
    TRIANGLE_STRIP = 5,
    TRIANGLE_FAN = 6
};

// Decides when a slot moves to its next element: after each vertex, or after an instance, so that
// all vertices of one instance read the same data.
enum class RenderInputSlotClassification : uint32_t { UNKNOWN = 0, PER_VERTEX_DATA = 1, PER_INSTANCE_DATA = 2 };

// Stored in eight bits, and here 0 is a real choice: IDENTITY leaves a channel as it is, so a
// default RenderComponentMapping changes nothing.
enum class RenderSwizzle : uint8_t { IDENTITY = 0, ZERO = 1, ONE = 2, R = 3, G = 4, B = 5, A = 6 };

enum class RenderTextureCopyType : uint32_t { UNKNOWN = 0, SUBRESOURCE = 1, PLACED_FOOTPRINT = 2 };

enum class RenderDeviceType : uint32_t { UNKNOWN = 0, INTEGRATED = 1, DISCRETE = 2, VIRTUAL = 3, CPU = 4 };

// The PCI vendor identifier itself; identifiers not named here are carried unchanged.
enum class RenderDeviceVendor : uint32_t { UNKNOWN = 0, AMD = 0x1002, NVIDIA = 0x10DE, INTEL = 0x8086, APPLE = 0x106B };

// Both back ends average the samples whatever the value; the renderer passes AVERAGE.
enum class RenderResolveMode : uint32_t { UNKNOWN = 0, MIN = 1, AVERAGE = 2, MAX = 3 };

// Values after UNKNOWN are implied by position, so inserting or removing an entry renumbers the
// ones that follow. Add new formats at the end unless the numbers may change everywhere they are
// used.
enum class RenderFormat : uint32_t {
    UNKNOWN = 0,
    R32G32B32A32_TYPELESS,
    R32G32B32A32_FLOAT,
    R32G32B32A32_UINT,
    R32G32B32A32_SINT,
    R32G32B32_TYPELESS,
    R32G32B32_FLOAT,
    R32G32B32_UINT,
    R32G32B32_SINT,
    R16G16B16A16_TYPELESS,
    R16G16B16A16_FLOAT,
    R16G16B16A16_UNORM,
    R16G16B16A16_UINT,
    R16G16B16A16_SNORM,
    R16G16B16A16_SINT,
    R32G32_TYPELESS,
    R32G32_FLOAT,
    R32G32_UINT,
    R32G32_SINT,
    R8G8B8A8_TYPELESS,
    R8G8B8A8_UNORM,
    R8G8B8A8_UINT,
    R8G8B8A8_SNORM,
    R8G8B8A8_SINT,
    B8G8R8A8_UNORM,
    R16G16_TYPELESS,
    R16G16_FLOAT,
    R16G16_UNORM,
    R16G16_UINT,
    R16G16_SNORM,
    R16G16_SINT,
    R32_TYPELESS,
    D32_FLOAT,
    D32_FLOAT_S8_UINT,
    R32_FLOAT,
    R32_UINT,
    R32_SINT,
    R8G8_TYPELESS,
    R8G8_UNORM,
    R8G8_UINT,
    R8G8_SNORM,
    R8G8_SINT,
    R16_TYPELESS,
    R16_FLOAT,
    D16_UNORM,
    R16_UNORM,
    R16_UINT,
    R16_SNORM,
    R16_SINT,
    R8_TYPELESS,
    R8_UNORM,
    R8_UINT,
    R8_SNORM,
    R8_SINT,
    BC1_TYPELESS,
    BC1_UNORM,
    BC1_UNORM_SRGB,
    BC2_TYPELESS,
    BC2_UNORM,
    BC2_UNORM_SRGB,
    BC3_TYPELESS,
    BC3_UNORM,
    BC3_UNORM_SRGB,
    BC4_TYPELESS,
    BC4_UNORM,
    BC4_SNORM,
    BC5_TYPELESS,
    BC5_UNORM,
    BC5_SNORM,
    BC6H_TYPELESS,
    BC6H_UF16,
    BC6H_SF16,
    BC7_TYPELESS,
    BC7_UNORM,
    BC7_UNORM_SRGB,
};
// These four anchors stop the build when an insertion or removal shifts the numbering. Swapping
// two neighbours between anchors would pass unnoticed, so keep the order by hand.
static_assert(static_cast<uint32_t>(RenderFormat::B8G8R8A8_UNORM) == 24);
static_assert(static_cast<uint32_t>(RenderFormat::D32_FLOAT_S8_UINT) == 33);
static_assert(static_cast<uint32_t>(RenderFormat::BC1_TYPELESS) == 54);
static_assert(static_cast<uint32_t>(RenderFormat::BC7_UNORM_SRGB) == 74);

// Bytes per texel, or per 4x4 block for the block-compressed formats; 1 for any
// value outside the table.
uint32_t RenderFormatSize(RenderFormat format);
// Sizes of these formats are counted in 4x4 blocks, with partial blocks rounded up. A 256x256 BC1
// image has 64 x 64 blocks of 8 bytes, 32768 bytes in total, and a row 10 texels wide takes 3
// blocks.
bool RenderFormatIsBlockCompressed(RenderFormat format);

// Flag sets. Plain 32-bit masks (the colour write mask is 8-bit).
namespace RenderBufferFlag {
// Unscoped inside a namespace on purpose of use: the names stay qualified, yet the values convert
// to uint32_t and combine without casts, so VERTEX | INDEX is 0x3.
enum : uint32_t {
    NONE = 0,
    VERTEX = 0x1,
    INDEX = 0x2,
    STORAGE = 0x4,
    CONSTANT = 0x8,
    FORMATTED = 0x10,
    ACCELERATION_STRUCTURE = 0x20,
    ACCELERATION_STRUCTURE_INPUT = 0x40,
    ACCELERATION_STRUCTURE_SCRATCH = 0x80,
    SHADER_BINDING_TABLE = 0x100,
    UNORDERED_ACCESS = 0x200,
    RESIDENT = 0x400,
};
}
using RenderBufferFlags = uint32_t;

namespace RenderTextureFlag {
// State every use the texture will have at creation, for example RENDER_TARGET | STORAGE, which is
// 0x5. Usage cannot be added later, since RenderTexture has no call for it.
enum : uint32_t {
    NONE = 0,
    RENDER_TARGET = 0x1,
    DEPTH_TARGET = 0x2,
    STORAGE = 0x4,
    UNORDERED_ACCESS = 0x8,
    CUBE = 0x10,
};
}
using RenderTextureFlags = uint32_t;

namespace RenderBarrierStage {
// Names the kinds of work a barrier applies to; GRAPHICS | COMPUTE is 0x3.
enum : uint32_t { NONE = 0, GRAPHICS = 0x1, COMPUTE = 0x2, COPY = 0x4 };
}
using RenderBarrierStages = uint32_t;

namespace RenderShaderStageFlag {
// The bits are not contiguous: 0x100 is unassigned between MISS and CALLABLE, so do not derive a
// bit from an entry's position. VERTEX | PIXEL gives 0x5.
enum : uint32_t {
    NONE = 0,
    VERTEX = 0x1,
    GEOMETRY = 0x2,
    PIXEL = 0x4,
    COMPUTE = 0x8,
    RAYGEN = 0x10,
    ANY_HIT = 0x20,
    CLOSEST_HIT = 0x40,
    MISS = 0x80,
    CALLABLE = 0x200,
};
}
using RenderShaderStageFlags = uint32_t;

namespace RenderColorWriteEnable {
// ALL is the OR of the four channel bits, 1 + 2 + 4 + 8 = 15. It fits the 8-bit
// renderTargetWriteMask of RenderBlendDesc.
enum : uint8_t { RED = 0x1, GREEN = 0x2, BLUE = 0x4, ALPHA = 0x8, ALL = 0xF };
}

using RenderSampleCounts = uint32_t; // bit n-1 set: 2^(n-1) samples supported (0x1 one, 0x2 two, 0x4 four...)

// Small value records.
struct RenderColor {
    float r = 0.0f, g = 0.0f, b = 0.0f, a = 0.0f;
};

// Width is right minus left, so 10 to 110 spans 100 pixels. A default rectangle is empty.
struct RenderRect {
    int32_t left = 0, top = 0, right = 0, bottom = 0; // right and bottom exclusive
};

// Width and height start at zero and must be set, while the depth range already spans 0 to 1.
struct RenderViewport {
    float x = 0.0f, y = 0.0f, width = 0.0f, height = 0.0f, minDepth = 0.0f, maxDepth = 1.0f;
};

struct RenderBox {
    int32_t left = 0, top = 0, front = 0, right = 0, bottom = 0, back = 0;
};

struct RenderRange {
    uint64_t begin = 0, end = 0;
};

// Points at a byte position inside a buffer without owning it; the buffer must stay alive while
// the reference is used.
struct RenderBufferReference {
    const RenderBuffer* ref = nullptr;
    uint64_t offset = 0;

    RenderBufferReference() = default;
    // Not explicit, so a plain buffer pointer converts to a reference at offset 0. This lets calls
    // such as copyBufferRegion take a pointer directly.
    RenderBufferReference(const RenderBuffer* buffer, uint64_t offsetBytes = 0) : ref(buffer), offset(offsetBytes) {}
};

// The start is counted in elements, not bytes: stride 16 with firstElement 4 begins at byte 64.
struct RenderBufferStructuredView {
    uint32_t structureByteStride = 0;
    uint32_t firstElement = 0;
};

struct RenderComponentMapping {
    RenderSwizzle r = RenderSwizzle::IDENTITY;
    RenderSwizzle g = RenderSwizzle::IDENTITY;
    RenderSwizzle b = RenderSwizzle::IDENTITY;
    RenderSwizzle a = RenderSwizzle::IDENTITY;
};

// The value is raw 32 bits, whatever type the shader gives the constant. A float goes in as its
// bit pattern, 1.0f as 0x3F800000, not as a converted integer.
struct RenderSpecConstant {
    uint32_t index = 0;
    uint32_t value = 0;
};

struct RenderMultisamplingLocation {
    int8_t x = 0, y = 0;
};

// The default is one sample per pixel. Positions matter once sampleLocationsEnabled is set, which
// depends on the device's sampleLocations capability; the array has room for 16 of them.
struct RenderMultisampling {
    static constexpr uint32_t MaxLocations = 16;
    uint32_t sampleCount = 1;
    RenderMultisamplingLocation sampleLocations[MaxLocations] = {};
    bool sampleLocationsEnabled = false;
};

// Opaque native handles of the host window: on X11 `window` is the X window id
// (cast to a pointer) and `view` the X display; an SDL-created window may pass the
// SDL_Window in `window` with `view` null.
struct RenderWindow {
    void* window = nullptr;
    void* view = nullptr;
};

// Obtained from RenderPipeline::getProgram. The wrapper keeps program indices from being confused
// with other integers.
struct RenderPipelineProgram {
    uint32_t programIndex = 0;
};

// Describes how to step through one vertex buffer: stride is the distance in bytes between
// elements. Input elements refer to a slot through slotIndex.
struct RenderInputSlot {
    uint32_t index = 0;
    uint32_t stride = 0;
    RenderInputSlotClassification classification = RenderInputSlotClassification::PER_VERTEX_DATA;
};

// One attribute inside a slot's element. A position of R32G32B32_FLOAT at offset 0 takes 12 bytes,
// so a following R32G32_FLOAT sits at offset 12 and the slot's stride is 20.
struct RenderInputElement {
    const char* semanticName = nullptr;
    uint32_t semanticIndex = 0;
    uint32_t location = 0;
    RenderFormat format = RenderFormat::UNKNOWN;
    uint32_t slotIndex = 0;
    uint32_t alignedByteOffset = 0;
};

// The format gives the index width: 36 indices take 72 bytes as R16_UINT and 144 as R32_UINT.
struct RenderIndexBufferView {
    RenderBufferReference buffer;
    uint32_t size = 0;
    RenderFormat format = RenderFormat::UNKNOWN;
};

// Carries no stride; that comes from the RenderInputSlot array passed beside the views in
// setVertexBuffers.
struct RenderVertexBufferView {
    RenderBufferReference buffer;
    uint32_t size = 0;
};

struct RenderBufferBarrier {
    RenderBuffer* buffer = nullptr;
    uint32_t accessBits = 0; // not consulted: every barrier synchronises all memory access
};

// There is no mip or layer range, so the barrier is stated for the texture as a whole. The default
// UNKNOWN layout has to be replaced by the one wanted next.
struct RenderTextureBarrier {
    RenderTexture* texture = nullptr;
    RenderTextureLayout layout = RenderTextureLayout::UNKNOWN;
};

// stageFlags lists the shader stages that see the constants; its default of 0 names none, so set
// it for the range to be of use.
struct RenderPushConstantRange {
    uint32_t binding = 0;
    uint32_t set = 0;
    uint32_t offset = 0;
    uint32_t size = 0;
    RenderShaderStageFlags stageFlags = 0;
};

// `binding` is the number the shader uses, while `count` decides how many flat indices the range
// takes in the set. The default count of 0 takes none.
struct RenderDescriptorRange {
    RenderDescriptorRangeType type = RenderDescriptorRangeType::UNKNOWN;
    uint32_t count = 0;
    uint32_t binding = 0;
    const RenderSampler** immutableSampler = nullptr; // array of `count` samplers, or null
};

// Just the last range can be boundless, because a range after it would have no settled first
// index. boundlessRangeSize then gives the size of that range.
struct RenderDescriptorSetDesc {
    const RenderDescriptorRange* descriptorRanges = nullptr;
    uint32_t descriptorRangesCount = 0;
    bool lastRangeIsBoundless = false;
    uint32_t boundlessRangeSize = 0;
};

// One end of a texture copy. `type` says which half is meaningful: texture with subresource, or
// buffer with placedFootprint. Both halves exist side by side, so the unused one simply keeps its
// defaults.
struct RenderTextureCopyLocation {
    const RenderTexture* texture = nullptr;
    const RenderBuffer* buffer = nullptr;
    RenderTextureCopyType type = RenderTextureCopyType::UNKNOWN;
    struct Subresource {
        uint32_t mipLevel = 0;
        uint32_t arrayIndex = 0;
    };
    struct PlacedFootprint {
        RenderFormat format = RenderFormat::UNKNOWN;
        uint32_t width = 0, height = 0, depth = 0;
        // May exceed width when rows are padded. For 4-byte texels, a width of 100 needs 400
        // bytes; padded to 512 bytes, rowWidth is 128.
        uint32_t rowWidth = 0; // texels
        uint64_t offset = 0;
    };
    Subresource subresource;
    PlacedFootprint placedFootprint;

    // Leaves buffer null. With the defaults it names the first mip level of the first layer.
    static RenderTextureCopyLocation OfSubresource(const RenderTexture* t, uint32_t mip = 0, uint32_t layer = 0) {
        RenderTextureCopyLocation l;
        l.texture = t;
        l.type = RenderTextureCopyType::SUBRESOURCE;
        l.subresource = {mip, layer};
        return l;
    }
    static RenderTextureCopyLocation OfPlacedFootprint(const RenderBuffer* b, RenderFormat format, uint32_t width,
                                                       uint32_t height, uint32_t depth, uint32_t rowWidth,
                                                       uint64_t offset = 0) {
        RenderTextureCopyLocation l;
        l.buffer = b;
        l.type = RenderTextureCopyType::PLACED_FOOTPRINT;
        // Aggregate initialisation follows the order in which PlacedFootprint declares its fields.
        // Several neighbours share the type uint32_t, so reordering them would still compile but
        // put values in the wrong place.
        l.placedFootprint = {format, width, height, depth, rowWidth, offset};
        return l;
    }
};

// Description records.
struct RenderBufferDesc {
    uint64_t size = 0;
    RenderHeapType heapType = RenderHeapType::UNKNOWN;
    RenderBufferFlags flags = 0;
    bool committed = false;

    // The general factory behind the three shorthands below. GPU_UPLOAD has no shorthand and goes
    // through here; `committed` stays false unless the caller sets it on the result.
    static RenderBufferDesc Buffer(uint64_t size, RenderHeapType heap, RenderBufferFlags flags = 0) {
        RenderBufferDesc d;
        d.size = size;
        d.heapType = heap;
        d.flags = flags;
        return d;
    }
    static RenderBufferDesc DefaultBuffer(uint64_t size, RenderBufferFlags flags = 0) {
        return Buffer(size, RenderHeapType::DEFAULT, flags);
    }
    static RenderBufferDesc UploadBuffer(uint64_t size, RenderBufferFlags flags = 0) {
        return Buffer(size, RenderHeapType::UPLOAD, flags);
    }
    static RenderBufferDesc ReadbackBuffer(uint64_t size, RenderBufferFlags flags = 0) {
        return Buffer(size, RenderHeapType::READBACK, flags);
    }
};

// Depth, layers, mip levels and samples default to 1, so a plain 2D texture needs just its size,
// dimension and format. A full mip chain for 256x256 has 9 levels, 256 down to 1.
struct RenderTextureDesc {
    RenderTextureDimension dimension = RenderTextureDimension::UNKNOWN;
    uint32_t width = 0, height = 0, depth = 1;
    uint32_t mipLevels = 1;
    uint32_t arraySize = 1;
    RenderMultisampling multisampling;
    RenderFormat format = RenderFormat::UNKNOWN;
    RenderTextureArrangement textureArrangement = RenderTextureArrangement::UNKNOWN;
    RenderTextureFlags flags = 0;
    bool committed = false;

    // Keeps one layer and one sample. For a cube, set arraySize to 6 on the result and pass the
    // CUBE flag; for a multisampled target, set multisampling.
    static RenderTextureDesc Texture2D(uint32_t width, uint32_t height, uint32_t mipLevels, RenderFormat format,
                                       RenderTextureFlags flags = 0) {
        RenderTextureDesc d;
        d.dimension = RenderTextureDimension::TEXTURE_2D;
        d.width = width;
        d.height = height;
        d.mipLevels = mipLevels;
        d.format = format;
        d.flags = flags;
        return d;
    }
};

// The default selects the whole texture. With 10 mip levels and mipSlice 3, the default mipLevels
// covers the 7 levels 3 to 9. Format and dimension have no usable default.
struct RenderTextureViewDesc {
    RenderFormat format = RenderFormat::UNKNOWN;
    RenderTextureViewDimension dimension = RenderTextureViewDimension::UNKNOWN;
    uint32_t mipLevels = 0xFFFFFFFFu; // more than remain from mipSlice: all the rest
    uint32_t mipSlice = 0;
    uint32_t arraySize = 0xFFFFFFFFu; // more than remain from arrayIndex: all the rest
    uint32_t arrayIndex = 0;
    RenderComponentMapping componentMapping;
};

// Filters, mipmap mode and address modes start as UNKNOWN and must be set. maxAnisotropy and
// comparisonFunc hold values but wait for their enabling flags, and the maximum LOD of FLT_MAX
// leaves the mip range open at the top.
struct RenderSamplerDesc {
    RenderFilter minFilter = RenderFilter::UNKNOWN;
    RenderFilter magFilter = RenderFilter::UNKNOWN;
    RenderMipmapMode mipmapMode = RenderMipmapMode::UNKNOWN;
    RenderTextureAddressMode addressU = RenderTextureAddressMode::UNKNOWN;
    RenderTextureAddressMode addressV = RenderTextureAddressMode::UNKNOWN;
    RenderTextureAddressMode addressW = RenderTextureAddressMode::UNKNOWN;
    float mipLODBias = 0.0f;
    uint32_t maxAnisotropy = 16;
    bool anisotropyEnabled = false;
    RenderComparisonFunction comparisonFunc = RenderComparisonFunction::NEVER;
    bool comparisonEnabled = false;
    RenderBorderColor borderColor = RenderBorderColor::OPAQUE_BLACK;
    float minLOD = 0.0f;
    float maxLOD = FLT_MAX;
};

// The result is source x srcBlend, combined by blendOp with target x dstBlend; the Alpha fields do
// the same for the alpha channel. A default object has UNKNOWN factors, so start from Copy or
// AlphaOver.
struct RenderBlendDesc {
    bool blendEnabled = false;
    RenderBlend srcBlend = RenderBlend::UNKNOWN;
    RenderBlend dstBlend = RenderBlend::UNKNOWN;
    RenderBlendOperation blendOp = RenderBlendOperation::UNKNOWN;
    RenderBlend srcBlendAlpha = RenderBlend::UNKNOWN;
    RenderBlend dstBlendAlpha = RenderBlend::UNKNOWN;
    RenderBlendOperation blendOpAlpha = RenderBlendOperation::UNKNOWN;
    uint8_t renderTargetWriteMask = RenderColorWriteEnable::ALL;

    // Blending off: devices still want valid factors, so the source replaces the target.
    static RenderBlendDesc Copy() {
        RenderBlendDesc desc;
        desc.srcBlend = RenderBlend::ONE;
        desc.dstBlend = RenderBlend::ZERO;
        desc.blendOp = RenderBlendOperation::ADD;
        desc.srcBlendAlpha = RenderBlend::ONE;
        desc.dstBlendAlpha = RenderBlend::ZERO;
        desc.blendOpAlpha = RenderBlendOperation::ADD;
        return desc;
    }

    // Source alpha over the target for colour; alpha accumulates.
    static RenderBlendDesc AlphaOver() {
        // Starting from Copy keeps the ADD operations and the source alpha factor ONE; four fields
        // change. A source alpha of 0.25 over a target alpha of 0.5 gives 0.25 + 0.5 x 0.75 =
        // 0.625.
        RenderBlendDesc desc = Copy();
        desc.blendEnabled = true;
        desc.srcBlend = RenderBlend::SRC_ALPHA;
        desc.dstBlend = RenderBlend::INV_SRC_ALPHA;
        desc.dstBlendAlpha = RenderBlend::INV_SRC_ALPHA;
        return desc;
    }
};

// The defaults let every test pass and leave the stored value alone, so a face that is not
// configured has no effect even with stencil enabled.
struct RenderStencilFaceDesc {
    RenderStencilOp passOp = RenderStencilOp::KEEP;
    RenderStencilOp failOp = RenderStencilOp::KEEP;
    RenderStencilOp depthFailOp = RenderStencilOp::KEEP;
    RenderComparisonFunction compareFunction = RenderComparisonFunction::ALWAYS;
};

// The default describes a triangle list with no culling, depth, stencil or colour targets.
// Shaders, layout and target formats have to be filled in for a drawing pipeline.
struct RenderGraphicsPipelineDesc {
    static constexpr uint32_t MaxRenderTargets = 8;
    const RenderPipelineLayout* pipelineLayout = nullptr;
    const RenderShader* vertexShader = nullptr;
    const RenderShader* geometryShader = nullptr;
    const RenderShader* pixelShader = nullptr;
    // With NEVER as the default, switching on depthEnabled alone rejects every fragment; set the
    // function along with it.
    RenderComparisonFunction depthFunction = RenderComparisonFunction::NEVER;
    bool depthClipEnabled = false;
    int32_t depthBias = 0;
    float depthBiasClamp = 0.0f;
    float slopeScaledDepthBias = 0.0f;
    // When set, the bias comes from setDepthBias on the command list, so the list has to supply it
    // for draws with this pipeline.
    bool dynamicDepthBiasEnabled = false;
    bool depthEnabled = false;
    bool depthWriteEnabled = false;
    bool stencilEnabled = false;
    uint32_t stencilReadMask = 0xFFFFFFFFu;
    uint32_t stencilWriteMask = 0xFFFFFFFFu;
    uint32_t stencilReference = 0;
    RenderStencilFaceDesc stencilFrontFace;
    RenderStencilFaceDesc stencilBackFace;
    RenderMultisampling multisampling;
    bool alphaToCoverageEnabled = false;
    RenderPrimitiveTopology primitiveTopology = RenderPrimitiveTopology::TRIANGLE_LIST;
    RenderCullMode cullMode = RenderCullMode::NONE;
    RenderFrontFace frontFace = RenderFrontFace::CLOCKWISE;
    // Fill the first renderTargetCount entries of both arrays, at most 8. The formats must match
    // the colour attachments of the framebuffer used for drawing.
    RenderFormat renderTargetFormat[MaxRenderTargets] = {};
    RenderBlendDesc renderTargetBlend[MaxRenderTargets] = {};
    uint32_t renderTargetCount = 0;
    bool logicOpEnabled = false;
    RenderLogicOperation logicOp = RenderLogicOperation::NOOP;
    RenderFormat depthTargetFormat = RenderFormat::UNKNOWN;
    const RenderInputSlot* inputSlots = nullptr;
    uint32_t inputSlotsCount = 0;
    const RenderInputElement* inputElements = nullptr;
    uint32_t inputElementsCount = 0;
    const RenderSpecConstant* specConstants = nullptr;
    uint32_t specConstantsCount = 0;
};

// The shader must be compute code made by the same device. Specialisation constants let one shader
// serve several pipelines without being created again.
struct RenderComputePipelineDesc {
    const RenderPipelineLayout* pipelineLayout = nullptr;
    const RenderShader* computeShader = nullptr;
    const RenderSpecConstant* specConstants = nullptr;
    uint32_t specConstantsCount = 0;
    uint32_t threadGroupSizeX = 0, threadGroupSizeY = 0, threadGroupSizeZ = 0;
};

struct RenderPipelineLayoutDesc {
    const RenderPushConstantRange* pushConstantRanges = nullptr;
    uint32_t pushConstantRangesCount = 0;
    const RenderDescriptorSetDesc* descriptorSetDescs = nullptr; // position = set number
    uint32_t descriptorSetDescsCount = 0;
};

// One count covers both colour arrays, so a views array, when given, runs parallel to the
// textures. A depth attachment is separate and not part of colorAttachmentsCount.
struct RenderFramebufferDesc {
    const RenderTexture** colorAttachments = nullptr;
    const RenderTextureView** colorAttachmentViews = nullptr;
    uint32_t colorAttachmentsCount = 0;
    const RenderTexture* depthAttachment = nullptr;
    const RenderTextureView* depthAttachmentView = nullptr;
    bool depthAttachmentReadOnly = false;
};

// Format and textureCount have no usable default. presentWaitEnabled depends on the presentWait
// capability, so query the device first.
struct RenderSwapChainDesc {
    RenderWindow renderWindow;
    RenderFormat format = RenderFormat::UNKNOWN;
    uint32_t textureCount = 0;
    bool presentWaitEnabled = false;
    uint32_t maxFrameLatency = 0;
};

// The heap type is chosen once for the pool, so upload and GPU-local resources need separate
// pools.
struct RenderPoolDesc {
    RenderHeapType heapType = RenderHeapType::UNKNOWN;
    uint32_t minBlockCount = 0;
    uint32_t maxBlockCount = 0;
    bool useLinearAlgorithm = false;
};

enum class RenderAccelerationStructureType : uint32_t { UNKNOWN = 0, TOP_LEVEL = 1, BOTTOM_LEVEL = 2 };

// Take size from accelerationStructureSize in the build info, and give the buffer the
// ACCELERATION_STRUCTURE flag and at least that many bytes after the offset.
struct RenderAccelerationStructureDesc {
    RenderAccelerationStructureType type = RenderAccelerationStructureType::UNKNOWN;
    RenderBufferReference buffer;
    uint64_t size = 0;
};

// Describes triangles, so an indexed mesh with 36 indices contributes 12 primitives. vertexStride
// is the step in bytes from one vertex position to the next.
struct RenderBottomLevelASMesh {
    RenderBufferReference indexBuffer;
    RenderBufferReference vertexBuffer;
    RenderFormat indexFormat = RenderFormat::UNKNOWN;
    RenderFormat vertexFormat = RenderFormat::UNKNOWN;
    uint32_t indexCount = 0, vertexCount = 0, vertexStride = 0;
    bool isOpaque = false;
};

// Filled by setBottomLevelASBuildInfo and read by buildBottomLevelAS. Keep it unchanged between
// the two calls: buildData is the device's own byte block, and the sizes hold for these meshes and
// preferences alone.
struct RenderBottomLevelASBuildInfo {
    uint32_t meshCount = 0, primitiveCount = 0;
    bool preferFastBuild = false, preferFastTrace = false;
    uint64_t scratchSize = 0, accelerationStructureSize = 0;
    std::vector<uint8_t> buildData;
};

// Ray-tracing records. Instance records and shader binding tables are laid out by
// the device (setTopLevelASBuildInfo, setShaderBindingTableInfo) for the caller to
// upload.
struct RenderTopLevelASInstance {
    RenderBufferReference bottomLevelAS;              // the bottom-level structure's storage
    uint32_t instanceID = 0;                          // low 24 bits used
    // A ray's own mask is ANDed with this one and a zero result skips the instance, so the default
    // of 0 hides it from every ray. Use 0xFF to make it visible to all masks that have a low bit
    // set.
    uint32_t instanceMask = 0;                        // low 8 bits used
    // Added to the hit group index when a ray strikes this instance, which lets instances of the
    // same mesh use different hit shaders.
    uint32_t instanceContributionToHitGroupIndex = 0; // low 24 bits used
    bool cullDisable = false;
    // Translation sits in the last column: [0][3], [1][3] and [2][3]. The default is all zeros,
    // not identity, so the caller must fill at least the diagonal for the instance to have any
    // extent.
    float transform[3][4] = {}; // row-major
};

struct RenderTopLevelASBuildInfo {
    // Three instances therefore need a 192-byte upload. The bytes must be copied to a GPU buffer
    // before buildTopLevelAS reads them.
    std::vector<uint8_t> instancesBufferData; // one 64-byte record per instance
    uint32_t instanceCount = 0;
    bool preferFastBuild = false, preferFastTrace = false;
    // Rounded up: a need of 1000 bytes is reported as 1024.
    uint64_t scratchSize = 0, accelerationStructureSize = 0; // multiples of 256
};

// Four groups in table order: ray generation, miss, hit, callable.
struct RenderShaderBindingGroups {
    // Each pointer and count form one array of program indices, and the order within it becomes
    // the order of the records in that group.
    const RenderPipelineProgram* rayGen = nullptr;
    uint32_t rayGenCount = 0;
    const RenderPipelineProgram* miss = nullptr;
    uint32_t missCount = 0;
    const RenderPipelineProgram* hitGroup = nullptr;
    uint32_t hitGroupCount = 0;
    const RenderPipelineProgram* callable = nullptr;
    uint32_t callableCount = 0;
};

struct RenderShaderBindingGroupInfo {
    // Record i of a group begins at offset + i x stride: with offset 64 and stride 32, record 2 is
    // at byte 128.
    uint64_t offset = 0, size = 0; // bytes within the table
    uint32_t stride = 0, startIndex = 0;
};

struct RenderShaderBindingGroupsInfo {
    RenderShaderBindingGroupInfo rayGen, miss, hitGroup, callable;
};

// Upload tableBufferData to a buffer created with SHADER_BINDING_TABLE, then pass that buffer and
// `groups` to traceRays. The offsets in groups describe these exact bytes, so replace both
// together.
struct RenderShaderBindingTableInfo {
    std::vector<uint8_t> tableBufferData;
    RenderShaderBindingGroupsInfo groups;
};

enum class RenderRaytracingPipelineLibrarySymbolType : uint32_t {
    UNKNOWN = 0,
    RAYGEN = 1,
    MISS = 2,
    CLOSEST_HIT = 3,
    ANY_HIT = 4,
    INTERSECTION = 5,
    CALLABLE = 6,
};

// importName is the entry point inside the shader, and exportName the name it gets in the
// pipeline. One entry can thus appear twice under different export names with different
// specialisation constants.
struct RenderRaytracingPipelineLibrarySymbol {
    const char* importName = nullptr;
    RenderRaytracingPipelineLibrarySymbolType type = RenderRaytracingPipelineLibrarySymbolType::UNKNOWN;
    const char* exportName = nullptr; // null: known by importName
    const RenderSpecConstant* specConstants = nullptr;
    uint32_t specConstantsCount = 0;
};

// Pairs one shader object with the entry points to take from it, so a single module can supply
// several programs.
struct RenderRaytracingPipelineLibrary {
    const RenderShader* shader = nullptr;
    const RenderRaytracingPipelineLibrarySymbol* symbols = nullptr;
    uint32_t symbolsCount = 0;
};

// The shader names refer to symbols as the pipeline knows them, by exportName where one is given.
// hitGroupName is the name to pass to getProgram for the group as a whole.
struct RenderRaytracingPipelineHitGroup {
    const char* hitGroupName = nullptr;
    const char* closestHitName = nullptr; // the last three may be null
    const char* anyHitName = nullptr;
    const char* intersectionName = nullptr;
};

struct RenderRaytracingPipelineDesc {
    const RenderRaytracingPipelineLibrary* libraries = nullptr;
    uint32_t librariesCount = 0;
    const RenderRaytracingPipelineHitGroup* hitGroups = nullptr;
    uint32_t hitGroupsCount = 0;
    const RenderPipelineLayout* pipelineLayout = nullptr;
    // A recursion depth of 1 lets the ray generation shader trace rays but not the shaders those
    // rays invoke. The built-in triangle hit attributes take 8 bytes, two floats. The zero
    // defaults must be raised to what the shaders use.
    uint32_t maxPayloadSize = 0, maxAttributeSize = 0, maxRecursionDepth = 0;
    bool stateUpdateEnabled = false;
};

// Capability and identity records.
struct RenderInterfaceCapabilities {
    // The format to load and pass to createShader; it is known before a device is created.
    RenderShaderFormat shaderFormat = RenderShaderFormat::UNKNOWN;
};

// The defaults stand for a device that has not been identified. Since unnamed vendor identifiers
// are carried as they are, a switch over `vendor` needs a default case.
struct RenderDeviceDescription {
    std::string name = "Unknown";
    RenderDeviceType type = RenderDeviceType::UNKNOWN;
    RenderDeviceVendor vendor = RenderDeviceVendor::UNKNOWN;
    uint64_t driverVersion = 0;
    uint64_t dedicatedVideoMemory = 0;
};

// Every feature starts as false, so one that a back end does not report counts as absent. Check
// the flag before using the matching call or description field.
struct RenderDeviceCapabilities {
    bool geometryShader = false;
    bool raytracing = false;
    bool raytracingStateUpdate = false;
    bool sampleLocations = false;
    bool regionResolve = false;
    bool descriptorIndexing = false;
    bool scalarBlockLayout = false;
    bool bufferDeviceAddress = false;
    bool samplerMirrorClampToEdge = false;
    bool presentWait = false;
    bool displayTiming = false;
    bool preferHDR = false;
};

} // namespace ruzid
