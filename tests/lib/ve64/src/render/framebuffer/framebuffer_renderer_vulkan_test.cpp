/*
 * Draws one full-screen fill through the framebuffer renderer on a real worker and checks every
 * 16-bit pixel that ends up in emulated memory. The workload is built by hand with one pair, one
 * projection and one call. A first recording scope draws it into the colour target, a second
 * converts the target to native pixels, and a plain copy then puts those into a byte vector
 * standing for RDRAM. Each stage reads what the one before it left, so the order is fixed.
 */
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "hle/ve64_framebuffer.h"
#include "render/ve64_framebuffer_renderer.h"
#include "test_support/gpu_shader_harness.h"

namespace {

using VE64::FixedRect;

class FramebufferRendering : public test_support::ShaderLibraryTest {};

// The whole path of a console fill: drawn into the render target, converted back into
// console pixels and written into RDRAM.
TEST_F(FramebufferRendering, AFillReachesRDRAMAsTheConsoleColour) {
    constexpr uint32_t Width = 320, Height = 240, Address = 0x100000;
    VE64::RenderTarget color(Address, VE64::Framebuffer::Type::Color, {}, false);
    VE64::RenderFramebufferStorage storage;
    VE64::Workload workload;
    VE64::FramebufferPair& pair = workload.fbPairs[0];
    pair.colorImage.siz = 2;
    // Rectangles count in quarter pixels, so 320 by 240 becomes 1280 by 960.
    pair.drawColorRect = FixedRect(0, 0, Width * 4, Height * 4);
    pair.projections[pair.changeProjection(0, VE64::Projection::Rectangle)].scissorRect = pair.drawColorRect;
    VE64::GameCall fill;
    fill.callDesc.otherMode.H = 0x300000;
    fill.callDesc.rect = pair.drawColorRect;
    fill.callDesc.scissorRect = pair.drawColorRect;
    fill.callDesc.fillColor = 0x07C1;
    pair.addGameCall(fill);

    VE64::FramebufferRenderer renderer(worker.get(), library);
    VE64::FramebufferRenderer::DrawParams params;
    params.worker = worker.get();
    params.fbStorage = &storage;
    params.workload = &workload;
    params.fbWidth = Width;
    params.fbHeight = Height;
    params.targetWidth = Width;
    params.targetHeight = Height;
    {
        // The inner scope closes the recording before the frame advances and before a second
        // recording opens on the same worker.
        VE64::RenderWorkerExecution execution(worker.get());
        color.resize(worker.get(), Width, Height);
        storage.setup(device, {}, &color, nullptr);
        renderer.resetFramebuffers(worker.get(), false, 1.0f, {});
        renderer.addFramebuffer(params);
        renderer.endFramebuffers(worker.get(), &workload.drawBuffers, &workload.outputBuffers);
        renderer.recordSetup(worker.get(), {}, nullptr, nullptr, &workload.outputBuffers);
        renderer.recordFramebuffer(worker.get(), 0);
        renderer.waitForUploaders();
    }
    renderer.advanceFrame();

    VE64::Framebuffer framebuffer;
    framebuffer.addressStart = Address;
    framebuffer.siz = 2;
    framebuffer.width = Width;
    {
        VE64::RenderWorkerExecution execution(worker.get());
        framebuffer.copyRenderTargetToNative(worker.get(), &color, Width, 0, Height, 0, 0, library);
    }
    // The vector reaches from address zero to just past the image, since the copy addresses it by
    // the framebuffer's own start address.
    std::vector<uint8_t> rdram(Address + Width * Height * 2 + 4, 0);
    framebuffer.copyNativeToRAM(rdram.data(), Width, 0, Height);

    // Mismatches are counted so that a broken image gives one failure instead of up to 76800.
    size_t wrong = 0;
    for (uint32_t i = 0; i < Width * Height; i++) {
        // The console halfword at a lies at host address a ^ 2.
        uint16_t pixel = 0;
        std::memcpy(&pixel, rdram.data() + ((Address + i * 2) ^ 2), 2);
        wrong += pixel != 0x07C1 ? 1 : 0;
    }
    EXPECT_EQ(wrong, 0u);
}

} // namespace
