// Draws one triangle with the raster shaders on the suite's Vulkan device, through the
// raster pipeline layout and the real raster descriptor sets, in the dynamic form (the
// draw words read from DynamicRenderParams) or the specialised form (the words baked
// into the modules by the SPIR-V specialiser), and reads the colour target back. The
// blend is the raster pipelines' dual-source one: colour = output 0 x weight + target
// x (1 - weight), alpha = output 0's alpha. One test thread.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "render/ve64_sampler_library.h"
#include "shared/ve64_gpu_records.h"
#include "test_support/gpu_shader_harness.h"

namespace test_support {

enum class RasterForm { Dynamic, Specialised };

struct RasterVertex {
    interop::float4 position; // framebuffer pixels unless flags bit 0 is set
    interop::float2 texcoord;
    interop::float4 color;
};

// An RGBA8 texture for gTextures.
struct RasterTexture {
    uint32_t width = 1;
    uint32_t height = 1;
    std::vector<uint8_t> rgba; // width x height x 4 bytes, row by row
};

struct RasterDraw {
    uint32_t width = 4;
    uint32_t height = 4;
    bool hdr = false; // a 16-bit colour target
    interop::RenderParams words;
    interop::RDPParams rdp;
    std::vector<interop::RDPTile> rdpTiles;
    std::vector<interop::GPUTile> gpuTiles;
    // rdpTileIndex and rdpTileCount are filled from the tiles when the count is 0.
    interop::RenderIndices indices;
    interop::FrameParams frame;
    interop::FramebufferParams framebuffer;      // resolution filled from the size when 0
    std::vector<RasterTexture> textures;         // gTextures[i]; slots past the list hold texture 0
    std::vector<std::array<uint8_t, 4096>> tmem; // gTMEM[i]; likewise
    float clearColor[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    float backgroundDepth = 0.0f;
    // With sample depths given, the background depth is a 4-sample row of them (see
    // GpuShaderTest::fourSampleDepthRow) and the multisampled pixel shader is drawn.
    std::vector<float> sampleDepths;
    // The triangle; by default one that covers the target with texture coordinates equal
    // to the pixel position, the colour below and depth 0.5.
    std::vector<RasterVertex> vertices;
    interop::float4 shade{0.5f, 0.25f, 0.75f, 1.0f};
    bool frontFacing = true; // the default triangle's winding
    // A pipeline of the renderer's own to draw with instead of one the rig builds: made on
    // `layout`, whose set 0 holds the immutable samplers of `samplers`, and fed by the
    // renderer's three-slot vertex input (position, texture coordinate, colour), drawn
    // with a 32-bit depth target cleared to 1.
    const ruzid::RenderPipeline* pipeline = nullptr;
    const ruzid::RenderPipelineLayout* layout = nullptr;
    const VE64::SamplerLibrary* samplers = nullptr;
};

class GpuRasterTest : public GpuShaderTest {
public:
    static void TearDownTestSuite() {
        cache.reset();
        GpuShaderTest::TearDownTestSuite();
    }

protected:
    // The colour target's texels after the draw, each channel as a float of its unit.
    std::vector<interop::float4> drawRaster(const RasterDraw& draw, RasterForm form);
    // The texture-array length the device gives the shaders.
    uint32_t textureArrayLength() const;

private:
    // What every draw of a suite shares: the samplers, the layout, and the dynamic-form
    // pipelines (by pixel shader and target format), which take the software device
    // seconds to compile each.
    struct Cache {
        VE64::SamplerLibrary samplers;
        std::unique_ptr<ruzid::RenderPipelineLayout> layout;
        std::map<std::string, std::unique_ptr<ruzid::RenderPipeline>> dynamicPipelines;
    };
    static inline std::unique_ptr<Cache> cache;
};

} // namespace test_support
