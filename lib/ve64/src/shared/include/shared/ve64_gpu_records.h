// The records the GPU shaders read and write, laid out byte for byte as the shaders
// declare them: tightly packed (a float3 takes 12 bytes, no std430 rounding), so the
// CPU side can copy arrays of them straight into buffers and push-constant ranges.
// Plain values: any thread may use them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "shared/ve64_interop_types.h"

namespace interop {

// Structured and constant buffers of the raster shaders.

struct FrameParams {
    uint32_t frameCount = 0;
    uint32_t viewUbershaders = 0;
    float ditherNoiseStrength = 0.0f;
};

// The three-lane keys follow the four-lane colours, so they start at bytes 80 and 92 and the
// integers at 104. A field put in the middle moves all that follow, and the shader's declaration
// has to move with it.
struct RDPParams {
    float4 primColor;
    float2 primLOD;
    float2 primDepth;
    float4 envColor;
    float4 fogColor;
    float4 blendColor;
    float3 keyCenter;
    float3 keyScale;
    // Six consecutive 4-byte integers, 24 bytes in all; std140 rules would give each element 16
    // bytes, so this layout needs a tightly packed buffer.
    int32_t convertK[6] = {};
};

// Sixteen 4-byte words, so tile n starts at byte 64 * n. Integers and floats are mixed, and as
// both are four bytes wide the asserts cannot tell them apart: a type changed here must change in
// the shader too.
struct RDPTile {
    int32_t fmt = 0;
    int32_t siz = 0;
    int32_t stride = 0;
    int32_t address = 0;
    int32_t palette = 0;
    int32_t masks = 0;
    int32_t maskt = 0;
    // Six floats start here, bytes 28 to 51; an integer's raw bytes copied into them would be read
    // as a different number.
    float shifts = 0.0f;
    float shiftt = 0.0f;
    float uls = 0.0f;
    float ult = 0.0f;
    float lrs = 0.0f;
    float lrt = 0.0f;
    int32_t cms = 0;
    int32_t cmt = 0;
    uint32_t nativeSampler = 0;
};

// An array of these steps by 52 bytes, so element 2 starts at 104. A shader that rounded the
// stride up to 64 would read wrong fields from element 1 on.
struct GPUTile {
    float2 ulScale;
    float2 tcScale;
    uint2 texelShift;
    uint2 texelMask;
    uint32_t textureIndex = 0;
    // Follows a lone word and so begins at byte 36; a 16-byte aligned vector would begin at 48.
    float3 textureDimensions;
    uint32_t flags = 0;
};

struct RenderIndices {
    uint32_t instanceIndex = 0;
    uint32_t faceIndicesStart = 0;
    uint32_t rdpTileIndex = 0;
    uint32_t rdpTileCount = 0;
    uint32_t highlightColor = 0;
};

// The same five words as the host's shader description, in the same order.
struct RenderParams {
    // Each pair is low word first. Joined as the blender analysis takes it, omL fills bits 0-31
    // and omH bits 32-63, so an omH of 0x00100000 sets bit 52, which selects two-cycle mode there.
    uint32_t ccL = 0;
    uint32_t ccH = 0;
    uint32_t omL = 0;
    uint32_t omH = 0;
    uint32_t flags = 0;
};

struct FramebufferParams {
    float2 resolution;
    float2 resolutionScale;
    float horizontalMisalignment = 0.0f;
};

// Push constants of every raster shader.
struct RasterParams {
    uint32_t renderIndex = 0;
    // Fills bytes 4 to 15 so that screenScale starts at 16. Removing it would pull both pairs down
    // by 12 bytes and fail the asserts below.
    uint3 padding;
    float2 screenScale;
    float2 screenOffset;
};

// Structured buffers of the vertex-processing shaders.

struct RSPViewport {
    float3 scale;
    float3 translate;
};

struct RSPFog {
    float mul = 0.0f;
    float offset = 0.0f;
};

struct RSPLight {
    float3 posDir;
    float3 col;
    float3 colc;
    // These three are integers, so assigning a fractional float such as 0.5 stores 0.
    uint32_t kc = 0;
    uint32_t kl = 0;
    uint32_t kq = 0;
};

struct RSPLookAt {
    float3 x;
    float3 y;
};

// A point or sun light handed to the lighting shaders (and kept in light presets).
struct PointLight {
    float3 position;
    float3 direction;
    float3 diffuseColor;
    float attenuationRadius = 0.0f;
    float pointRadius = 0.0f;
    float spotFalloffCosine = 0.0f;
    float spotMaxCosine = 0.0f;
    // Stands after four floats, at byte 52 (36 + 4 * 4), and ends at 64. Grouping it with the
    // other vectors would shift those floats by 12 bytes and break the layout.
    float3 specularColor;
    float shadowOffset = 0.0f;
    float attenuationExponent = 0.0f;
    float flickerIntensity = 0.0f;
    uint32_t groupBits = 0;
};

// Constant buffer of the ray-tracing and developer views.
struct RaytracingParams {
    // Six 64-byte matrices fill bytes 0 to 383, nine float4 follow up to 527, pixelJitter takes
    // 528 to 535, and nineteen 4-byte scalars end the record at 612.
    float4x4 view;
    float4x4 viewI;
    float4x4 projection;
    float4x4 projectionI;
    float4x4 viewProj;
    float4x4 prevViewProj;
    float4 cameraU;
    float4 cameraV;
    float4 cameraW;
    float4 viewport;
    float4 resolution;
    float4 ambientBaseColor;
    float4 ambientNoGIColor;
    float4 eyeLightDiffuseColor;
    float4 eyeLightSpecularColor;
    float2 pixelJitter;
    // From here on each member is one 4-byte word: nine floats, nine unsigned and one signed. A
    // scalar inserted here moves the later offsets by 4, so the shader needs the matching word at
    // the same place and the asserts need new numbers.
    float fovRadians = 0.0f;
    float nearDist = 0.0f;
    float farDist = 0.0f;
    float giDiffuseStrength = 0.0f;
    float giBackgroundStrength = 0.0f;
    float motionBlurStrength = 0.0f;
    float tonemapExposure = 0.0f;
    float tonemapWhite = 0.0f;
    float tonemapBlack = 0.0f;
    uint32_t diSamples = 0;
    uint32_t giSamples = 0;
    uint32_t diReproject = 0;
    uint32_t giReproject = 0;
    uint32_t binaryLockMask = 0;
    uint32_t maxLights = 0;
    uint32_t motionBlurSamples = 0;
    uint32_t lightsCount = 0;
    uint32_t interleavedRastersCount = 0;
    int32_t visualizationMode = 0;
};

// Push-constant records of the other shaders.

struct FbCommonCB {
    // Both pairs are unsigned, so a negative offset would wrap: -1 becomes 4294967295.
    uint2 offset;
    uint2 resolution;
    uint32_t fmt = 0;
    uint32_t siz = 0;
    uint32_t ditherPattern = 0;
    uint32_t ditherRandomSeed = 0;
    // A full word instead of bool: a C++ bool usually takes one byte, while a boolean in a shader
    // buffer occupies four.
    uint32_t usesHDR = 0;
};

struct FbReinterpretCB {
    uint2 resolution;
    float sampleScale = 0.0f;
    // Size comes before format here, for source and destination alike, while FbCommonCB and
    // TextureDecodeCB put fmt before siz. All are uint32_t, so a braced list in the wrong order
    // would still compile; assigning by name avoids that.
    uint32_t srcSiz = 0;
    uint32_t srcFmt = 0;
    uint32_t dstSiz = 0;
    uint32_t dstFmt = 0;
    uint32_t tlutFormat = 0;
    uint32_t ditherPattern = 0;
    uint32_t ditherRandomSeed = 0;
    uint2 ditherOffset;
    uint32_t usesHDR = 0;
};

struct FbChangesDrawCommonCB {
    uint2 Resolution;
};

struct RenderTargetCopyCB {
    uint32_t usesHDR = 0;
};

struct TextureCopyCB {
    float2 uvScroll;
    float2 uvScale;
};

struct TextureDecodeCB {
    uint2 Resolution;
    uint32_t fmt = 0;
    uint32_t siz = 0;
    // Address, stride and palette are unsigned here but signed in RDPTile, so a negative value
    // copied across would become a very large one.
    uint32_t address = 0;
    uint32_t stride = 0;
    uint32_t tlut = 0;
    uint32_t palette = 0;
};

struct TextureCB {
    uint2 TextureSize;
    float2 TexelSize;
};

struct BoxFilterCB {
    // The lanes are signed, where the other resolution pairs in these records are unsigned or
    // float, so Misalignment can hold a negative value.
    int2 Resolution;
    int2 ResolutionScale;
    int2 Misalignment;
};

struct BicubicCB {
    uint2 InputResolution;
    uint2 OutputResolution;
};

struct VideoInterfaceCB {
    float2 videoResolution;
    float2 textureResolution;
    float gamma = 0.0f;
};

struct HistogramAverageCB {
    uint32_t pixelCount = 0;
    float minLuminance = 0.0f;
    float luminanceRange = 0.0f;
    float timeDelta = 0.0f;
    float tau = 0.0f;
};

struct HistogramSetCB {
    float luminanceValue = 0.0f;
};

struct LuminanceHistogramCB {
    uint32_t inputWidth = 0;
    uint32_t inputHeight = 0;
    float minLuminance = 0.0f;
    // Holds a reciprocal where HistogramAverageCB holds the range itself: for a range of 8 this is
    // 0.125.
    float oneOverLuminanceRange = 0.0f;
};

struct RSPModifyCB {
    uint32_t modifyCount = 0;
};

// Has the same four words as RSPWorldCB but is a separate type, so the compiler rejects one in
// place of the other, though a raw byte copy would accept either.
struct RSPProcessCB {
    uint32_t vertexStart = 0;
    uint32_t vertexCount = 0;
    float prevFrameWeight = 0.0f;
    float curFrameWeight = 0.0f;
};

struct RSPWorldCB {
    uint32_t vertexStart = 0;
    uint32_t vertexCount = 0;
    float prevFrameWeight = 0.0f;
    float curFrameWeight = 0.0f;
};

struct RSPSmoothNormalCB {
    uint32_t indexStart = 0;
    uint32_t indexCount = 0;
};

struct RSPVertexTestZCB {
    float2 resolutionScale;
    uint32_t vertexIndex = 0;
    // Source and destination each have a start but share the one indexCount, so both ranges have
    // the same length.
    uint32_t srcIndexStart = 0;
    uint32_t dstIndexStart = 0;
    uint32_t indexCount = 0;
};

// Push constants of the UI renderer's vertex shader (its block is named Input).
struct InterfaceInput {
    // The matrix takes 64 bytes, so translation begins at 64. At 72 bytes this is the largest
    // push-constant record here, within the 128 bytes that Vulkan guarantees.
    float4x4 transform;
    float2 translation;
};

// The layouts are a contract with the shaders: every size and offset is checked here.
#define VE64_RECORD_OFFSET(record, member, at) static_assert(offsetof(record, member) == (at), #record "." #member)

// The first member of a standard-layout type sits at 0 by the language, so the offset checks begin
// at the second. A failed check names its field, for example FrameParams.viewUbershaders.
static_assert(sizeof(FrameParams) == 12);
VE64_RECORD_OFFSET(FrameParams, viewUbershaders, 4);
VE64_RECORD_OFFSET(FrameParams, ditherNoiseStrength, 8);

static_assert(sizeof(RDPParams) == 128);
VE64_RECORD_OFFSET(RDPParams, primLOD, 16);
VE64_RECORD_OFFSET(RDPParams, primDepth, 24);
VE64_RECORD_OFFSET(RDPParams, envColor, 32);
VE64_RECORD_OFFSET(RDPParams, fogColor, 48);
VE64_RECORD_OFFSET(RDPParams, blendColor, 64);
VE64_RECORD_OFFSET(RDPParams, keyCenter, 80);
// 80 + 12, not the 96 that std430 alignment would give.
VE64_RECORD_OFFSET(RDPParams, keyScale, 92);
VE64_RECORD_OFFSET(RDPParams, convertK, 104);

static_assert(sizeof(RDPTile) == 64);
VE64_RECORD_OFFSET(RDPTile, siz, 4);
VE64_RECORD_OFFSET(RDPTile, stride, 8);
VE64_RECORD_OFFSET(RDPTile, address, 12);
VE64_RECORD_OFFSET(RDPTile, palette, 16);
VE64_RECORD_OFFSET(RDPTile, masks, 20);
VE64_RECORD_OFFSET(RDPTile, maskt, 24);
VE64_RECORD_OFFSET(RDPTile, shifts, 28);
VE64_RECORD_OFFSET(RDPTile, shiftt, 32);
VE64_RECORD_OFFSET(RDPTile, uls, 36);
VE64_RECORD_OFFSET(RDPTile, ult, 40);
VE64_RECORD_OFFSET(RDPTile, lrs, 44);
VE64_RECORD_OFFSET(RDPTile, lrt, 48);
VE64_RECORD_OFFSET(RDPTile, cms, 52);
VE64_RECORD_OFFSET(RDPTile, cmt, 56);
VE64_RECORD_OFFSET(RDPTile, nativeSampler, 60);

// 4 * 8 + 4 + 12 + 4 = 52; the size check also catches padding at the tail, which no member offset
// would show.
static_assert(sizeof(GPUTile) == 52);
VE64_RECORD_OFFSET(GPUTile, tcScale, 8);
VE64_RECORD_OFFSET(GPUTile, texelShift, 16);
VE64_RECORD_OFFSET(GPUTile, texelMask, 24);
VE64_RECORD_OFFSET(GPUTile, textureIndex, 32);
VE64_RECORD_OFFSET(GPUTile, textureDimensions, 36);
VE64_RECORD_OFFSET(GPUTile, flags, 48);

static_assert(sizeof(RenderIndices) == 20);
VE64_RECORD_OFFSET(RenderIndices, faceIndicesStart, 4);
VE64_RECORD_OFFSET(RenderIndices, rdpTileIndex, 8);
VE64_RECORD_OFFSET(RenderIndices, rdpTileCount, 12);
VE64_RECORD_OFFSET(RenderIndices, highlightColor, 16);

static_assert(sizeof(RenderParams) == 20);
VE64_RECORD_OFFSET(RenderParams, ccH, 4);
VE64_RECORD_OFFSET(RenderParams, omL, 8);
VE64_RECORD_OFFSET(RenderParams, omH, 12);
VE64_RECORD_OFFSET(RenderParams, flags, 16);

static_assert(sizeof(FramebufferParams) == 20);
VE64_RECORD_OFFSET(FramebufferParams, resolutionScale, 8);
VE64_RECORD_OFFSET(FramebufferParams, horizontalMisalignment, 16);

static_assert(sizeof(RasterParams) == 32);
VE64_RECORD_OFFSET(RasterParams, padding, 4);
VE64_RECORD_OFFSET(RasterParams, screenScale, 16);
VE64_RECORD_OFFSET(RasterParams, screenOffset, 24);

static_assert(sizeof(RSPViewport) == 24);
VE64_RECORD_OFFSET(RSPViewport, translate, 12);
static_assert(sizeof(RSPFog) == 8);
VE64_RECORD_OFFSET(RSPFog, offset, 4);
static_assert(sizeof(RSPLight) == 48);
VE64_RECORD_OFFSET(RSPLight, col, 12);
VE64_RECORD_OFFSET(RSPLight, colc, 24);
VE64_RECORD_OFFSET(RSPLight, kc, 36);
VE64_RECORD_OFFSET(RSPLight, kl, 40);
VE64_RECORD_OFFSET(RSPLight, kq, 44);
static_assert(sizeof(RSPLookAt) == 24);
VE64_RECORD_OFFSET(RSPLookAt, y, 12);

static_assert(sizeof(PointLight) == 80);
VE64_RECORD_OFFSET(PointLight, direction, 12);
VE64_RECORD_OFFSET(PointLight, diffuseColor, 24);
VE64_RECORD_OFFSET(PointLight, attenuationRadius, 36);
VE64_RECORD_OFFSET(PointLight, pointRadius, 40);
VE64_RECORD_OFFSET(PointLight, spotFalloffCosine, 44);
VE64_RECORD_OFFSET(PointLight, spotMaxCosine, 48);
VE64_RECORD_OFFSET(PointLight, specularColor, 52);
VE64_RECORD_OFFSET(PointLight, shadowOffset, 64);
VE64_RECORD_OFFSET(PointLight, attenuationExponent, 68);
VE64_RECORD_OFFSET(PointLight, flickerIntensity, 72);
VE64_RECORD_OFFSET(PointLight, groupBits, 76);

static_assert(sizeof(RaytracingParams) == 612);
VE64_RECORD_OFFSET(RaytracingParams, viewI, 64);
// The matrices viewI, projection, projectionI and viewProj fill 64 to 319, four times 64 bytes, so
// this and the next check together prove there is no gap among them.
VE64_RECORD_OFFSET(RaytracingParams, prevViewProj, 320);
VE64_RECORD_OFFSET(RaytracingParams, cameraU, 384);
VE64_RECORD_OFFSET(RaytracingParams, eyeLightSpecularColor, 512);
VE64_RECORD_OFFSET(RaytracingParams, pixelJitter, 528);
VE64_RECORD_OFFSET(RaytracingParams, fovRadians, 536);
VE64_RECORD_OFFSET(RaytracingParams, tonemapBlack, 568);
VE64_RECORD_OFFSET(RaytracingParams, diSamples, 572);
VE64_RECORD_OFFSET(RaytracingParams, interleavedRastersCount, 604);
VE64_RECORD_OFFSET(RaytracingParams, visualizationMode, 608);

static_assert(sizeof(FbCommonCB) == 36);
VE64_RECORD_OFFSET(FbCommonCB, resolution, 8);
VE64_RECORD_OFFSET(FbCommonCB, fmt, 16);
VE64_RECORD_OFFSET(FbCommonCB, siz, 20);
VE64_RECORD_OFFSET(FbCommonCB, ditherPattern, 24);
VE64_RECORD_OFFSET(FbCommonCB, ditherRandomSeed, 28);
VE64_RECORD_OFFSET(FbCommonCB, usesHDR, 32);

static_assert(sizeof(FbReinterpretCB) == 52);
VE64_RECORD_OFFSET(FbReinterpretCB, sampleScale, 8);
VE64_RECORD_OFFSET(FbReinterpretCB, srcSiz, 12);
VE64_RECORD_OFFSET(FbReinterpretCB, srcFmt, 16);
VE64_RECORD_OFFSET(FbReinterpretCB, dstSiz, 20);
VE64_RECORD_OFFSET(FbReinterpretCB, dstFmt, 24);
VE64_RECORD_OFFSET(FbReinterpretCB, tlutFormat, 28);
VE64_RECORD_OFFSET(FbReinterpretCB, ditherPattern, 32);
VE64_RECORD_OFFSET(FbReinterpretCB, ditherRandomSeed, 36);
VE64_RECORD_OFFSET(FbReinterpretCB, ditherOffset, 40);
VE64_RECORD_OFFSET(FbReinterpretCB, usesHDR, 48);

static_assert(sizeof(FbChangesDrawCommonCB) == 8);
// Vulkan requires push-constant sizes to be multiples of 4, so even a lone flag takes a whole
// word.
static_assert(sizeof(RenderTargetCopyCB) == 4);
static_assert(sizeof(TextureCopyCB) == 16);
VE64_RECORD_OFFSET(TextureCopyCB, uvScale, 8);

static_assert(sizeof(TextureDecodeCB) == 32);
VE64_RECORD_OFFSET(TextureDecodeCB, fmt, 8);
VE64_RECORD_OFFSET(TextureDecodeCB, siz, 12);
VE64_RECORD_OFFSET(TextureDecodeCB, address, 16);
VE64_RECORD_OFFSET(TextureDecodeCB, stride, 20);
VE64_RECORD_OFFSET(TextureDecodeCB, tlut, 24);
VE64_RECORD_OFFSET(TextureDecodeCB, palette, 28);

static_assert(sizeof(TextureCB) == 16);
VE64_RECORD_OFFSET(TextureCB, TexelSize, 8);
static_assert(sizeof(BoxFilterCB) == 24);
VE64_RECORD_OFFSET(BoxFilterCB, ResolutionScale, 8);
VE64_RECORD_OFFSET(BoxFilterCB, Misalignment, 16);
static_assert(sizeof(BicubicCB) == 16);
VE64_RECORD_OFFSET(BicubicCB, OutputResolution, 8);
static_assert(sizeof(VideoInterfaceCB) == 20);
VE64_RECORD_OFFSET(VideoInterfaceCB, textureResolution, 8);
VE64_RECORD_OFFSET(VideoInterfaceCB, gamma, 16);

static_assert(sizeof(HistogramAverageCB) == 20);
VE64_RECORD_OFFSET(HistogramAverageCB, minLuminance, 4);
VE64_RECORD_OFFSET(HistogramAverageCB, luminanceRange, 8);
VE64_RECORD_OFFSET(HistogramAverageCB, timeDelta, 12);
VE64_RECORD_OFFSET(HistogramAverageCB, tau, 16);
static_assert(sizeof(HistogramSetCB) == 4);
static_assert(sizeof(LuminanceHistogramCB) == 16);
VE64_RECORD_OFFSET(LuminanceHistogramCB, inputHeight, 4);
VE64_RECORD_OFFSET(LuminanceHistogramCB, minLuminance, 8);
VE64_RECORD_OFFSET(LuminanceHistogramCB, oneOverLuminanceRange, 12);

static_assert(sizeof(RSPModifyCB) == 4);
static_assert(sizeof(RSPProcessCB) == 16 && sizeof(RSPWorldCB) == 16);
VE64_RECORD_OFFSET(RSPProcessCB, vertexCount, 4);
VE64_RECORD_OFFSET(RSPProcessCB, prevFrameWeight, 8);
VE64_RECORD_OFFSET(RSPProcessCB, curFrameWeight, 12);
VE64_RECORD_OFFSET(RSPWorldCB, vertexCount, 4);
VE64_RECORD_OFFSET(RSPWorldCB, prevFrameWeight, 8);
VE64_RECORD_OFFSET(RSPWorldCB, curFrameWeight, 12);
static_assert(sizeof(RSPSmoothNormalCB) == 8);
VE64_RECORD_OFFSET(RSPSmoothNormalCB, indexCount, 4);

static_assert(sizeof(RSPVertexTestZCB) == 24);
VE64_RECORD_OFFSET(RSPVertexTestZCB, vertexIndex, 8);
VE64_RECORD_OFFSET(RSPVertexTestZCB, srcIndexStart, 12);
VE64_RECORD_OFFSET(RSPVertexTestZCB, dstIndexStart, 16);
VE64_RECORD_OFFSET(RSPVertexTestZCB, indexCount, 20);

static_assert(sizeof(InterfaceInput) == 72);
VE64_RECORD_OFFSET(InterfaceInput, translation, 64);

#undef VE64_RECORD_OFFSET

} // namespace interop
