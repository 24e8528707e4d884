#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "hle/ve64_framebuffer_change.h"
#include "render/ve64_native_target.h"
#include "render/ve64_render_target.h"
#include "render/ve64_shader_library.h"
#include "test_support/gpu_shader_harness.h"

namespace {

using VE64::FramebufferChange;
using VE64::NativeTarget;
using VE64::RenderTarget;

// Console-order bytes of 16-bit pixels.
std::vector<uint8_t> pixels16(const std::vector<uint16_t>& values) {
    std::vector<uint8_t> bytes;
    for (uint16_t v : values) {
        bytes.push_back(uint8_t(v >> 8));
        bytes.push_back(uint8_t(v));
    }
    return bytes;
}

class NativeTargets : public test_support::GpuShaderTest {
protected:
    static void SetUpTestSuite() {
        GpuShaderTest::SetUpTestSuite();
        if (device != nullptr) {
            library = new VE64::ShaderLibrary(false, false);
            EXPECT_TRUE(library->setupCommonShaders(renderInterface, device));
        }
    }
    static void TearDownTestSuite() {
        delete library;
        library = nullptr;
        GpuShaderTest::TearDownTestSuite();
    }

    uint32_t upload(uint32_t width, uint32_t height, const std::vector<uint8_t>& bytes) {
        FramebufferChange& change = pool.use(worker.get(), FramebufferChange::Type::Color, width, height, false);
        VE64::RenderWorkerExecution execution(worker.get());
        return native.copyFromRAM(worker.get(), change, width, height, 0, 2, 0, bytes.data(), false, library);
    }
    // Fills the target with one colour.
    void fill(RenderTarget& target, ruzid::RenderColor color) {
        target.setupColorFramebuffer(worker.get());
        ruzid::RenderCommandList* list = worker->commandList.get();
        const ruzid::RenderTextureBarrier barrier{target.texture.get(), ruzid::RenderTextureLayout::COLOR_WRITE};
        list->barriers(ruzid::RenderBarrierStage::GRAPHICS, nullptr, 0, &barrier, 1);
        list->setFramebuffer(target.textureFramebuffer.get());
        list->clearColor(0, color);
    }

    static inline VE64::ShaderLibrary* library = nullptr;
    VE64::FramebufferChangePool pool;
    NativeTarget native;
};

TEST_F(NativeTargets, DifferenceReadCountsTheChangedPixels) {
    std::vector<uint16_t> values(8 * 4, 0x1234);
    EXPECT_EQ(upload(8, 4, pixels16(values)), 32u);
    for (size_t i : {0u, 9u, 31u}) {
        values[i] = 0xF801;
    }
    EXPECT_EQ(upload(8, 4, pixels16(values)), 3u);
    EXPECT_EQ(upload(8, 4, pixels16(values)), 0u);
}

TEST_F(NativeTargets, GrowingConversionKeepsTheRowsConvertedBefore) {
    RenderTarget target(0x100000, VE64::Framebuffer::Type::Color, {}, false);
    const uint32_t w = 16, h = 24, split = 20, rowBytes = w * 2;
    {
        VE64::RenderWorkerExecution execution(worker.get());
        target.resize(worker.get(), w, h);
        fill(target, {1.0f, 0.0f, 0.0f, 1.0f});
        native.copyToNative(worker.get(), &target, w, 0, split, 2, 0, 3, 0, library);
        fill(target, {0.0f, 0.0f, 1.0f, 1.0f});
        native.copyToNative(worker.get(), &target, w, split, h, 2, 0, 3, 0, library);
    }
    ASSERT_EQ(native.readBuffersUsed, 2u);
    std::vector<uint8_t> ram(size_t{h} * rowBytes, 0);
    native.copyToRAM(0, split, w, 2, ram.data());
    native.copyToRAM(split, h, w, 2, ram.data() + split * rowBytes);
    const std::vector<uint8_t> red = pixels16({0xF801}), blue = pixels16({0x003F});
    for (uint32_t y = 0; y < h; y++) {
        SCOPED_TRACE(y);
        const std::vector<uint8_t>& expected = y < split ? red : blue;
        EXPECT_EQ(ram[y * rowBytes], expected[0]);
        EXPECT_EQ(ram[y * rowBytes + 1], expected[1]);
    }
    // The grown buffer still holds the red rows: the same image uploaded from RDRAM
    // differs from it nowhere.
    EXPECT_EQ(upload(w, h, ram), 0u);
}

} // namespace
