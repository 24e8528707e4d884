// The renderer's specialised raster pipelines against its uber pipelines on the software
// device: for each draw state both must draw the same pixels, so a constant given the
// wrong id, a missing texture-array length or a pipeline state that differs shows.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "render/ve64_raster_shader.h"
#include "render/ve64_raster_shader_uber.h"
#include "render/ve64_shader_library.h"
#include "test_support/gpu_raster_rig.h"
#include "test_support/gpu_reference.h"

namespace {

using test_support::RasterDraw;
using test_support::RasterForm;
using test_support::gpu::CombinerCycle;

// TwoCycle belongs to the omH word and Smooth to the render flags; the other four are bits of omL.
constexpr uint32_t TwoCycle = 1u << 20;
constexpr uint32_t ZCmp = 1u << 4;
constexpr uint32_t ZUpd = 1u << 5;
constexpr uint32_t CoverageWrap = 1u << 8;
constexpr uint32_t ForceBlend = 1u << 14;
constexpr uint32_t Smooth = 1u << 3;

// Packs the first cycle's four two-bit selectors. They are four bits apart, which leaves room
// between them for the second cycle's. blender1(0, 0, 1, 0) sets only bit 22, giving 0x00400000.
constexpr uint32_t blender1(uint32_t p, uint32_t a, uint32_t m, uint32_t b) {
    return p << 30 | a << 26 | m << 22 | b << 18;
}
// Colour input d and alpha input da: (0 - 0) x 0 + d.
CombinerCycle passThrough(uint32_t d, uint32_t da) { return {0, 8, 31, d, 7, 7, 7, da}; }

// Compiling the uber pipelines is slow, so the library, the uber shader and the SPIR-V cache are
// static and shared by the suite.
class RasterPipelinesVulkanTest : public test_support::GpuRasterTest {
protected:
    static void TearDownTestSuite() {
        // The uber shader was built from the library and the device, so it is released first, and
        // all three go before the base class gives up the device.
        uber.reset();
        library.reset();
        spirv.reset();
        GpuRasterTest::TearDownTestSuite();
    }
    void SetUp() override {
        GpuRasterTest::SetUp();
        // Set up in SetUp and not per suite, so the first test with a device builds the shared
        // objects and later ones return here. Without a device there is nothing to build.
        if (device == nullptr || library != nullptr) {
            return;
        }
        library = std::make_unique<VE64::ShaderLibrary>(false, false);
        // The samplers must exist before the uber shader is constructed, since it takes the
        // library as an argument.
        library->samplerLibrary.setup(device);
        uber = std::make_unique<VE64::RasterShaderUber>(device, ruzid::RenderShaderFormat::SPIRV,
                                                        ruzid::RenderMultisampling{}, *library, 2);
        spirv = std::make_unique<VE64::OptimizerCacheSPIRV>();
        ASSERT_TRUE(spirv->initialize());
        // The uber pipelines are made on background threads; getPipeline is called only after they
        // have all finished.
        uber->waitForPipelineCreation();
    }

    static inline std::unique_ptr<VE64::ShaderLibrary> library;
    static inline std::unique_ptr<VE64::RasterShaderUber> uber;
    static inline std::unique_ptr<VE64::OptimizerCacheSPIRV> spirv;
};

// Draws each case twice with the same words, vertices and layout, changing only the pipeline and
// the form of the draw. The specialised result serves as the expected image.
TEST_F(RasterPipelinesVulkanTest, SpecialisedAndUberPipelinesDrawTheSamePixels) {
    struct Case {
        const char* name;
        CombinerCycle cycle1;
        CombinerCycle cycle2;
        uint32_t omL;
        uint32_t omH;
        uint32_t flags;
    };
    // A one-cycle case puts its inputs in the second combiner cycle and leaves the first zeroed.
    // The two-cycle case picks primitive colour and shade alpha in the first, and the second
    // passes that result on through input 0.
    const Case cases[] = {
        {"flat shade", {}, passThrough(4, 4), 0, 0, 0},
        {"smooth shade", {}, passThrough(4, 4), 0, 0, Smooth},
        {"primitive colour", {}, passThrough(3, 3), 0, 0, Smooth},
        {"environment colour, shade alpha", {}, passThrough(5, 4), 0, 0, Smooth},
        {"two cycles", passThrough(3, 4), passThrough(0, 0), 0, TwoCycle, Smooth},
        {"alpha blend over the framebuffer", {}, passThrough(4, 4), blender1(0, 0, 1, 0) | ForceBlend, 0, Smooth},
        {"depth compare", {}, passThrough(4, 4), ZCmp, 0, Smooth},
        {"depth compare and update", {}, passThrough(5, 5), ZCmp | ZUpd, 0, 0},
        {"coverage add", {}, passThrough(4, 4), CoverageWrap, 0, Smooth},
        {"every depth and coverage state", {}, passThrough(3, 4), ZCmp | ZUpd | CoverageWrap, 0, Smooth},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RasterDraw draw;
        const auto words = test_support::gpu::combinerWords(c.cycle1, c.cycle2);
        draw.words.ccL = words.ccL;
        draw.words.ccH = words.ccH;
        draw.words.omL = c.omL;
        draw.words.omH = c.omH;
        draw.words.flags = c.flags;
        // Primitive, environment and clear colours differ in every channel, so a wrongly chosen
        // input shows in the pixels.
        draw.rdp.primColor = {0.1f, 0.6f, 0.3f, 0.7f};
        draw.rdp.envColor = {0.8f, 0.2f, 0.4f, 0.9f};
        draw.clearColor[0] = 0.3f;
        draw.clearColor[2] = 0.9f;
        draw.clearColor[3] = 1.0f;
        // The triangle's two short sides are twice the target's size. Its long side then passes
        // exactly through the far corner, (width, height), and the whole target lies inside.
        const float w = float(draw.width) * 2.0f;
        const float h = float(draw.height) * 2.0f;
        // Different colours per vertex, so flat and smooth shading differ.
        draw.vertices = {{{0.0f, 0.0f, 0.5f, 1.0f}, {0.0f, 0.0f}, {1.0f, 0.0f, 0.0f, 0.5f}},
                         {{w, 0.0f, 0.5f, 1.0f}, {w, 0.0f}, {0.0f, 1.0f, 0.0f, 0.25f}},
                         {{0.0f, h, 0.5f, 1.0f}, {0.0f, h}, {0.0f, 0.0f, 1.0f, 1.0f}}};
        // The specialised pipeline is created with this same layout, so one set of bindings serves
        // both draws.
        draw.layout = uber->pipelineLayout.get();
        draw.samplers = &library->samplerLibrary;

        const VE64::ShaderDescription description{draw.words.ccL, draw.words.ccH, draw.words.omL, draw.words.omH,
                                                  draw.words.flags};
        const VE64::RasterShader specialised(device, description, uber->pipelineLayout.get(),
                                             ruzid::RenderShaderFormat::SPIRV, {}, spirv.get());
        // Stops here when specialisation failed, before a pipeline that cannot be drawn with is
        // handed to the rig.
        ASSERT_TRUE(specialised.usable());
        draw.pipeline = specialised.pipeline.get();
        const std::vector<interop::float4> expected = drawRaster(draw, RasterForm::Specialised);

        // Depth compare, depth update and coverage add are fixed in a pipeline, so the uber shader
        // has one for each combination. The flags come from the same description as the
        // specialised shader.
        const VE64::RasterPipelineFlags flags = VE64::RasterShader::pipelineFlags(description);
        draw.pipeline = uber->getPipeline(flags.zCmp, flags.zUpd, flags.cvgAdd);
        const std::vector<interop::float4> drawn = drawRaster(draw, RasterForm::Dynamic);
        ASSERT_EQ(drawn.size(), expected.size());
        // The triangle covers the target, so no pixel keeps the cleared colour.
        EXPECT_NE(expected[0].x, draw.clearColor[0]);
        // Compared exactly, with no tolerance: both pipelines run the same arithmetic on the same
        // device, so any difference is a real one.
        for (size_t i = 0; i < drawn.size(); i++) {
            SCOPED_TRACE(i);
            EXPECT_EQ(drawn[i].x, expected[i].x);
            EXPECT_EQ(drawn[i].y, expected[i].y);
            EXPECT_EQ(drawn[i].z, expected[i].z);
            EXPECT_EQ(drawn[i].w, expected[i].w);
        }
    }
}

} // namespace
