/*
 * Draws a small picture held in the corner of a larger texture and compares the resulting window
 * pixel by pixel on a GPU. The render target stands for the window, while a fake swap chain
 * supplies the window size for the placement. The list first moves the target to a colour layout,
 * clears it to black and then lets the renderer draw, so the bars keep the clear colour.
 */
#include <array>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "render/ve64_vi_renderer.h"
#include "test_support/fake_render_device.h"
#include "test_support/gpu_shader_harness.h"
#include "test_support/vi_modes.h"

namespace {

using ruzid::RenderFormat;
using Texel = std::array<uint8_t, 4>;

class VIRendering : public test_support::GpuShaderTest {};

// A 320 × 240 picture at scale 1/20 covers the top-left 16 × 12 texels of a 32 × 24
// texture; in an 80 × 48 window it is scaled by 4 and centred between 8-pixel bars.
TEST_F(VIRendering, ShowsOnlyThePictureOfALargerTexture) {
    constexpr uint32_t TW = 32, TH = 24, PW = 16, PH = 12, WW = 80, WH = 48, Bar = 8;
    std::vector<Texel> texels(TW * TH, Texel{255, 255, 255, 255});
    // Picture texels differ by position, and the largest values, 15 * 16 = 240 and 11 * 20 = 220,
    // fit in a byte. The rest of the texture stays white, so sampling beyond the picture would
    // show.
    for (uint32_t y = 0; y < PH; y++) {
        for (uint32_t x = 0; x < PW; x++) {
            texels[y * TW + x] = Texel{uint8_t(x * 16), uint8_t(y * 20), 100, 255};
        }
    }
    VE64::ShaderLibrary library(false, false);
    ASSERT_TRUE(library.setupCommonShaders(renderInterface, device));
    test_support::ShaderResource input = image2D(TW, TH, RenderFormat::R8G8B8A8_UNORM, texels.data());
    test_support::ShaderResource window = renderTarget(WW, WH, RenderFormat::B8G8R8A8_UNORM);
    // The framebuffer description takes a pointer to this pointer, so it needs a named variable
    // that lives through createFramebuffer.
    const ruzid::RenderTexture* attachment = window.texture;
    ruzid::RenderFramebufferDesc desc;
    desc.colorAttachments = &attachment;
    desc.colorAttachmentsCount = 1;
    const std::unique_ptr<ruzid::RenderFramebuffer> framebuffer = device->createFramebuffer(desc);
    test_support::FakeRenderSwapChain swapChain(WW, WH);
    const VE64::VI vi = test_support::vi_modes::progressive320();

    VE64::VIRenderer renderer;
    {
        // The end of this scope submits the list and waits, so the draw has finished before the
        // window is read back.
        VE64::RenderWorkerExecution execution(worker.get());
        ruzid::RenderCommandList* list = worker->commandList.get();
        const ruzid::RenderTextureBarrier barrier{window.texture, ruzid::RenderTextureLayout::COLOR_WRITE};
        list->barriers(ruzid::RenderBarrierStage::GRAPHICS, nullptr, 0, &barrier, 1);
        list->setFramebuffer(framebuffer.get());
        list->clearColor(0, ruzid::RenderColor{0.0f, 0.0f, 0.0f, 1.0f});
        VE64::VIRenderer::RenderParams params;
        params.device = device;
        params.commandList = list;
        params.texture = input.texture;
        params.swapChain = &swapChain;
        params.shaderLibrary = &library;
        params.resolutionScale = {0.05f, 0.05f};
        params.textureSize = {TW, TH};
        // Nearest sampling at a whole scale of 4 turns each texel into a plain 4 x 4 block, so
        // colours can be compared exactly: window pixel 12,4 shows texel 1,1.
        params.filtering = VE64::UserConfiguration::Filtering::Nearest;
        params.vi = &vi;
        renderer.render(params);
    }
    const std::vector<Texel> shown = readImage<Texel>(window);
    for (uint32_t y = 0; y < WH; y++) {
        for (uint32_t x = 0; x < WW; x++) {
            SCOPED_TRACE(testing::Message() << "pixel " << x << "," << y);
            const bool inside = x >= Bar && x < WW - Bar;
            const Texel& source = texels[(y / 4) * TW + (x - Bar) / 4];
            // Stored as blue, green, red, alpha.
            const Texel expected = inside ? Texel{source[2], source[1], source[0], 255} : Texel{0, 0, 0, 255};
            EXPECT_EQ(shown[y * WW + x], expected);
        }
    }
}

} // namespace
