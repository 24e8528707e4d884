// CPU twins of the embedded GPU shaders' computations, written from the same rules, so
// that GPU results read back can be compared element by element: the console's depth
// and framebuffer words, texture-memory decoding, the geometry engine's vertex work and
// the image filters. Pure functions over values the test fills; any thread.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "shared/ve64_gpu_records.h"

namespace test_support::gpu {

using interop::float2;
using interop::float3;
using interop::float4;
using interop::float4x4;

// Shared conventions: channel widening, rounding to even, the noise hash and its stream.
uint32_t widen5(uint32_t c);
uint32_t widen4(uint32_t c);
float rne(float x);
uint32_t noiseHash(uint32_t v0, uint32_t v1);
float nextRand(uint32_t& s);
float4 colorFrom5551(uint32_t v);
float4 colorFromIA16(uint32_t v);

// The 16-bit depth word Z and the 18-bit depth D.
uint32_t depthFromZ(uint32_t z);
uint32_t zFromDepth(uint32_t d);
float depthFloatFromZ(uint32_t z);
uint32_t zFromDepthFloat(float depth);

// Framebuffer words: the console's byte order by pixel size, decoding and packing.
uint32_t consoleByteOrder(uint32_t v, uint32_t siz);
float4 colorFromWord(uint32_t v, uint32_t siz, uint32_t fmt);
uint32_t ditherValue(uint32_t pattern, uint32_t x, uint32_t y, uint32_t seed, uint32_t pixelIndex);
uint32_t pack5551(float4 color, uint32_t dither, uint32_t usesHDR);
uint32_t wordFromColor(float4 color, uint32_t siz, uint32_t fmt, uint32_t x, uint32_t dither, uint32_t usesHDR);

// An RGBA float image, row by row.
struct Image {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<float4> texels;

    Image() = default;
    Image(uint32_t w, uint32_t h) : width(w), height(h), texels(size_t(w) * h) {}
    float4& at(uint32_t x, uint32_t y) { return texels[size_t(y) * width + x]; }
    const float4& at(uint32_t x, uint32_t y) const { return texels[size_t(y) * width + x]; }
    // The texel at (x, y) with both clamped into the image.
    const float4& clamped(int32_t x, int32_t y) const;
    // A bilinear sample with clamped edges at normalised coordinates, as a linear
    // clamp sampler gives at level 0.
    float4 bilinear(float2 uv) const;
};

// The element FbWriteColorCS writes for pixel p = offset + c of the input.
uint32_t fbWriteColorWord(const interop::FbCommonCB& cb, const Image& input, uint32_t px, uint32_t py);
// The colour FbReinterpretCS writes at c, with TMEM holding the palette.
float4 fbReinterpret(const interop::FbReinterpretCB& cb, const Image& input, std::span<const uint8_t> tmem, uint32_t cx,
                     uint32_t cy);

// The texel TextureDecodeCS writes at (x, y) from a 4096-byte TMEM copy.
float4 decodeTexel(std::span<const uint8_t> tmem, const interop::TextureDecodeCB& cb, uint32_t x, uint32_t y);

// The vertex-processing inputs, one vector per binding of RSPProcessCS and RSPWorldCS.
struct RspVertexInputs {
    std::vector<float> pos, vel, tc, tcVel;
    std::vector<uint32_t> col;
    std::vector<int32_t> norm;
    std::vector<uint32_t> viewProjIndices, worldIndices, fogIndices, lightIndices, lightCounts, lookAtIndices;
    std::vector<interop::RSPViewport> viewports;
    std::vector<interop::RSPFog> fogs;
    std::vector<interop::RSPLight> lights;
    std::vector<interop::RSPLookAt> lookAts;
    std::vector<float4x4> viewProj, world;
};

struct RspProcessedVertex {
    float4 pos;
    float2 tc;
    float4 col;
};

RspProcessedVertex rspProcessVertex(const RspVertexInputs& in, const interop::RSPProcessCB& cb, uint32_t v);

struct RspWorldVertex {
    float4 pos;
    float4 norm;
    float4 vel;
};

// RSPWorldCS for vertex v: the world matrices by srcIndices (worldIndices here).
RspWorldVertex rspWorldVertex(const RspVertexInputs& in, std::span<const float4x4> invTWorld,
                              std::span<const float4x4> prevWorld, const interop::RSPWorldCB& cb, uint32_t v);

// RSPSmoothNormalCS over the index range: the normals of the vertices it writes (others
// keep the value in `normals`).
void rspSmoothNormals(std::span<const float4> worldPos, std::span<const uint32_t> col,
                      std::span<const uint32_t> faceIndices, const interop::RSPSmoothNormalCB& cb,
                      std::vector<float4>& normals);

// Image filters.
Image boxFilter(const Image& input, const interop::BoxFilterCB& cb, uint32_t outWidth, uint32_t outHeight);
Image gaussianFilter3x3(const Image& input, const interop::TextureCB& cb);
Image bicubicScaling(const Image& input, const interop::BicubicCB& cb);
// The video-interface output at window pixel (x, y) of a viewport width x height, in the
// regular or the pixel-snapping form, sampling `input` bilinearly.
float4 videoInterfacePixel(const Image& input, const interop::VideoInterfaceCB& cb, bool pixelForm, uint32_t width,
                           uint32_t height, uint32_t x, uint32_t y);

// The raster pixel pipeline's colour combiner. One cycle's selectors (a, b, c, d for the
// colour, aa, ba, ca, da for the alpha), and the draw words that hold two of them.
struct CombinerCycle {
    uint32_t a = 0, b = 0, c = 0, d = 0, aa = 0, ba = 0, ca = 0, da = 0;
};
struct CombinerWords {
    uint32_t ccL = 0;
    uint32_t ccH = 0;
};
CombinerWords combinerWords(const CombinerCycle& cycle1, const CombinerCycle& cycle2);

struct CombinerInputs {
    float4 texel0{0.0f, 0.0f, 0.0f, 1.0f};
    float4 texel1{0.0f, 0.0f, 0.0f, 1.0f};
    float4 prim;
    float4 shade;
    float4 env;
    float noise = 0.0f;
    float lodFraction = 1.0f;
    float primLodFraction = 0.0f;
    float3 keyCenter;
    float3 keyScale;
    float k4 = 0.0f; // convertK[4] / 255
    float k5 = 0.0f;
};

struct CombinerResult {
    float4 color;        // wrapped and clamped: (rgb, alpha)
    float alpha1 = 0.0f; // cycle 1's alpha, wrapped and clamped (the only cycle's in one-cycle draws)
};

// One-cycle (and fill) draws run cycle 2's selectors alone; two-cycle draws run both.
CombinerResult combine(const CombinerWords& words, bool twoCycle, const CombinerInputs& in);

// Luminance histogram: the 64 bins of an image, and the eased average of a histogram.
std::vector<uint32_t> luminanceHistogram(const Image& input, const interop::LuminanceHistogramCB& cb);
float histogramAverage(std::span<const uint32_t> bins, const interop::HistogramAverageCB& cb, float previous);

} // namespace test_support::gpu
