// A whole frame on the GPU: a game display list identified by its microcode, run by the
// interpreter, closed by the full synchronisation, drawn with the real raster shaders
// and render targets and written back into RDRAM.
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "hle/ve64_state.h"
#include "hle/ve64_state_renderer.h"
#include "render/ve64_framebuffer_renderer.h"
#include "render/ve64_raster_shader_cache.h"
#include "render/ve64_texture_cache.h"
#include "test_support/full_sync_renderer.h"
#include "test_support/gpu_shader_harness.h"
#include "test_support/rdram_fixture.h"
#include "test_support/triangle_frame.h"

namespace {

using VE64::DisplayList;

constexpr uint32_t ColorImage = 0x100000;
constexpr uint32_t Width = 320, Height = 240;
constexpr uint32_t VerticesAt = 0x200000, TrianglesAt = 0x201000, MatrixAt = 0x202000, ViewportAt = 0x203000;
constexpr uint32_t ListAt = 0x300000;

class FullSyncFrame : public test_support::GpuShaderTest {
protected:
    static void SetUpTestSuite() {
        GpuShaderTest::SetUpTestSuite();
        if (device != nullptr) {
            test_support::FullSyncRenderer::setUpSuite(renderInterface, device);
        }
    }
    static void TearDownTestSuite() {
        test_support::FullSyncRenderer::tearDownSuite();
        GpuShaderTest::TearDownTestSuite();
    }

    void SetUp() override {
        GpuShaderTest::SetUp();
        if (device == nullptr) {
            return;
        }
        gpu = std::make_unique<test_support::FullSyncRenderer>(device, worker.get(), memory.get());
        ASSERT_NE(gpu->interpreter.gbi, nullptr);
    }
    void TearDown() override {
        gpu.reset();
        GpuShaderTest::TearDown();
    }

    uint8_t* rdram() const { return memory.get(); }
    void drawInEachPipeline(const std::vector<DisplayList>& list, const std::function<void()>& check) {
        std::memcpy(rdram() + ListAt, list.data(), list.size() * sizeof(DisplayList));
        gpu->drawInEachPipeline(ListAt, check);
    }
    uint16_t pixel(uint32_t x, uint32_t y) const { return gpu->pixel(ColorImage, Width, x, y); }

    test_support::Rdram memory;
    std::unique_ptr<test_support::FullSyncRenderer> gpu;
};

TEST_F(FullSyncFrame, AFilledImageWithARedTriangleReachesRDRAM) {
    test_support::triangle_frame::Layout layout;
    layout.colorImage = ColorImage;
    layout.vertices = VerticesAt;
    layout.triangles = TrianglesAt;
    layout.matrix = MatrixAt;
    layout.viewport = ViewportAt;
    const std::vector<DisplayList> list = test_support::triangle_frame::write(rdram(), layout);
    std::memcpy(rdram() + ListAt, list.data(), list.size() * sizeof(DisplayList));
    gpu->draw(ListAt);

    EXPECT_EQ(pixel(Width / 2, Height / 2), 0xF801);
    for (const auto& [x, y] : {std::pair{0u, 0u}, {Width - 1, 0u}, {0u, Height - 1}, {Width - 1, Height - 1}}) {
        SCOPED_TRACE(testing::Message() << x << ", " << y);
        EXPECT_EQ(pixel(x, y), 0x07C1);
    }
}

// The red triangle shaded smoothly and flat: a flat triangle takes its provoking
// vertex's colour, red too. Drawn through the uber and the specialised pipelines.
TEST_F(FullSyncFrame, ARedTriangleIsRedShadedSmoothlyOrFlat) {
    test_support::triangle_frame::Layout layout;
    layout.colorImage = ColorImage;
    layout.vertices = VerticesAt;
    layout.triangles = TrianglesAt;
    layout.matrix = MatrixAt;
    layout.viewport = ViewportAt;
    std::vector<DisplayList> list = test_support::triangle_frame::write(rdram(), layout);
    for (const uint32_t geometryMode : {0x204u, 0x004u, 0x000u}) {
        SCOPED_TRACE(testing::Message() << "geometry mode 0x" << std::hex << geometryMode);
        for (DisplayList& command : list) {
            if (command.w0 == 0xB7000000u) {
                command.w1 = geometryMode;
            }
        }
        std::memcpy(rdram() + ListAt, list.data(), list.size() * sizeof(DisplayList));
        for (const bool specialised : {false, true}) {
            SCOPED_TRACE(specialised ? "specialised pipeline" : "uber pipeline");
            gpu->queue.ubershadersOnly = !specialised;
            gpu->draw(ListAt);
            if (specialised) {
                test_support::FullSyncRenderer::shaderCache()->waitForAll();
                gpu->draw(ListAt);
            }
            EXPECT_EQ(pixel(Width / 2, Height / 2), 0xF801);
        }
    }
}

// Frames drawn through the state's own calls: fill rectangles over whole rows.
class RenderToRAM : public FullSyncFrame {
protected:
    VE64::StateRenderer& renderer() { return gpu->renderer(); }
    void fillRows(uint32_t address, uint32_t top, uint32_t bottom, uint16_t color) {
        VE64::RDP& rdp = *gpu->state->rdp;
        rdp.setColorImage(0, 2, Width, address);
        rdp.setScissor(0, 0, 0, Width * 4, Height * 4);
        rdp.setOtherMode(0x00300000, 0);
        rdp.setFillColor(uint32_t(color) << 16 | color);
        rdp.fillRect(0, int32_t(top * 4), int32_t((Width - 1) * 4), int32_t((bottom - 1) * 4));
    }
    uint16_t pixelAt(uint32_t address, uint32_t x, uint32_t y) const {
        uint16_t value = 0;
        std::memcpy(&value, rdram() + ((address + (y * Width + x) * 2) ^ 2), 2);
        return value;
    }
};

TEST_F(RenderToRAM, APairWithoutDepthUsesTheDummyTargetSizedLikeItsColourTarget) {
    fillRows(ColorImage, 0, 16, 0x07C1);
    gpu->state->fullSync();
    EXPECT_EQ(pixelAt(ColorImage, 5, 15), 0x07C1);
    EXPECT_EQ(pixelAt(ColorImage, 5, 16), 0x0000);
    const VE64::RenderTarget* color =
        renderer().renderTargetManager.get(VE64::RenderTargetKey(ColorImage, Width, 2, VE64::Framebuffer::Type::Color));
    ASSERT_NE(renderer().dummyDepthTarget, nullptr);
    EXPECT_EQ(renderer().dummyDepthTarget->width, color->width);
    EXPECT_EQ(renderer().dummyDepthTarget->height, color->height);

    gpu->userConfig.antialiasing = VE64::UserConfiguration::Antialiasing::MSAA2X;
    gpu->state->updateMultisampling();
    EXPECT_EQ(renderer().dummyDepthTarget, nullptr);
    EXPECT_TRUE(renderer().renderTargetManager.targets.empty());
    EXPECT_EQ(gpu->state->renderFlagSampleCount, 1u);
}

TEST_F(RenderToRAM, WithoutGPUCopiesEveryLaterPairIsRenderedOnItsOwn) {
    for (bool copyWithGPU : {true, false}) {
        SCOPED_TRACE(copyWithGPU);
        gpu->emulatorConfig.copyWithGPU = copyWithGPU;
        // The first frame of a framebuffer synchronises anyway: its format is new.
        for (int frame = 0; frame < 2; frame++) {
            fillRows(ColorImage, 0, 8, 0x07C1);
            fillRows(ColorImage + 0x40000, 0, 8, 0xF801);
            gpu->state->fullSync();
        }
        EXPECT_EQ(renderer().framebufferRenderer->framebufferCount, copyWithGPU ? 2u : 1u);
        EXPECT_EQ(pixelAt(ColorImage, 0, 7), 0x07C1);
        EXPECT_EQ(pixelAt(ColorImage + 0x40000, 0, 7), 0xF801);
    }
}

TEST_F(RenderToRAM, RowsAreLoadedOncePerSynchronisationUnlessTheTargetGrows) {
    std::vector<size_t> loads;
    gpu->state->queueSeams.advanceToNextWorkload = [&] {
        size_t n = 0;
        for (const auto& handle : gpu->state->workload().fbStorage.handles) {
            n += handle.address == ColorImage ? 1 : 0;
        }
        loads.push_back(n);
    };
    // A frame that comes back to its first image, the same frame again, then a taller one.
    for (uint32_t bottom : {32u, 32u, 64u}) {
        fillRows(ColorImage, 0, 16, 0x07C1);
        fillRows(ColorImage + 0x40000, 0, 16, 0xF801);
        fillRows(ColorImage, 16, bottom, 0x003F);
        gpu->state->fullSync();
    }
    EXPECT_EQ(loads, (std::vector<size_t>{1, 0, 1}));
    EXPECT_EQ(pixelAt(ColorImage, 0, 15), 0x07C1);
    EXPECT_EQ(pixelAt(ColorImage, 0, 63), 0x003F);
}

// A texture drawn once and then left unused is evicted from the cache and deleted;
// the frames after it draw without textures. Every draw reads the texture arrays
// whole, so a slot still naming the deleted image is an invalid descriptor (the
// validation layer stops the test; the software driver faults on it).
TEST_F(RenderToRAM, FramesAfterATexturesEvictionDrawWithoutItsImage) {
    constexpr uint32_t TextureAt = 0x400000;
    constexpr uint16_t Red = 0xF801, Blue = 0x003F;
    // The combiners (command words 1 and 0) a game sets for colour and alpha from the
    // texel, or from the primitive colour.
    constexpr uint64_t CombineTexel0 = 0xFFFCF279FCFFFFFFull;
    constexpr uint64_t CombinePrimitive = 0xFFFDF6FBFCFFFFFFull;
    for (uint32_t i = 0; i < 8 * 8; i++) {
        rdram()[(TextureAt + 2 * i) ^ 2] = uint8_t(Red);
        rdram()[(TextureAt + 2 * i + 1) ^ 2] = uint8_t(Red >> 8);
    }
    VE64::RDP& rdp = *gpu->state->rdp;
    const auto texturedRect = [&] {
        fillRows(ColorImage, 0, 16, 0x0001);
        rdp.setTextureImage(0, 2, 8, TextureAt);
        // The load tile's line is the texture's row in TMEM, as the render tile reads it.
        rdp.setTile(7, 0, 2, 2, 0, 0, 0, 0, 0, 0, 0, 0);
        rdp.loadTile(7, 0, 0, 7 * 4, 7 * 4);
        rdp.setTile(0, 0, 2, 2, 0, 0, 0, 0, 0, 0, 0, 0);
        rdp.setTileSize(0, 0, 0, 7 * 4, 7 * 4);
        rdp.setOtherMode(0, 0);
        rdp.setCombine(CombineTexel0);
        rdp.drawTexRect(0, 0, 8 * 4, 8 * 4, 0, 0, 0, 1 << 10, 1 << 10, false);
        gpu->state->fullSync();
    };
    // The first frame queues the upload and the rectangle's raster shader; the second
    // draws with both, from the cache's slot.
    texturedRect();
    gpu->textureCache->waitForGPUUploads();
    test_support::FullSyncRenderer::shaderCache()->waitForAll();
    texturedRect();
    ASSERT_NE(gpu->textureCache->getTexture(0), nullptr);
    EXPECT_EQ(pixelAt(ColorImage, 4, 4), Red);

    for (int frame = 0; frame < 16; frame++) {
        fillRows(ColorImage, 0, 16, 0x0001);
        rdp.setOtherMode(0, 0);
        rdp.setCombine(CombinePrimitive);
        rdp.setPrimColor(0, 0, 0x0000FFFF);
        rdp.fillRect(0, 0, 8 * 4, 8 * 4);
        gpu->state->fullSync();
    }
    EXPECT_EQ(gpu->textureCache->getTexture(0), nullptr) << "the texture was never evicted";
    EXPECT_EQ(pixelAt(ColorImage, 4, 4), Blue);
}

// The frame's set-up before textured rectangles: the colour image filled grey, then one
// cycle, point-sampled, unpaletted texels straight to an opaque surface.
std::vector<DisplayList> texturedRectanglesSetUp() {
    constexpr uint16_t Grey = 0x8421;
    const uint32_t combine0 = 0xFC000000u | 1u << 20 | 3u << 15 | 1u << 12 | 3u << 9 | 1u << 5 | 3u;
    const uint32_t combine1 =
        15u << 28 | 15u << 24 | 1u << 21 | 3u << 18 | 7u << 15 | 7u << 12 | 7u << 9 | 7u << 6 | 7u << 3 | 7u;
    return {
        {0xFF100000u | (Width - 1), ColorImage},
        {0xED000000u, (Width * 4) << 12 | (Height * 4)},
        {0xBA001402u, 0x00300000u}, // fill cycle
        {0xF7000000u, uint32_t(Grey) << 16 | Grey},
        {0xF6000000u | ((Width - 1) * 4) << 12 | ((Height - 1) * 4), 0},
        {0xE7000000u, 0},
        {0xBA001402u, 0}, // one cycle
        {0xBA001301u, 0}, // no perspective
        {0xBA000C02u, 0}, // point sampling
        {0xBA000E02u, 0}, // no palette
        {combine0, combine1},
        {0xB900031Du, 0x0F0A4000u}, // opaque surface
        {0xFA000000u, 0xFFFFFFFFu},
    };
}

// A screen rectangle of a texture as the game's menus draw their logos: a 64 x 32
// RGBA16 texture moved into TMEM by one block load, then a texture rectangle one texel
// per pixel in one cycle, the texel times the primitive colour. Drawn through the uber
// pipelines (what a frame draws with before its specialised pipeline exists) and again
// through the specialised one, made between two runs of the list.
TEST_F(FullSyncFrame, ATextureRectangleShowsEveryTexelOfItsBlockLoadedTexture) {
    constexpr uint32_t TextureAt = 0x400000, TexW = 64, TexH = 32;
    constexpr uint16_t Red = 0xF801, Blue = 0x003F, Green = 0x07C1, Grey = 0x8421;
    // Left half red, right half blue, the bottom rows green.
    const auto texel = [](uint32_t x, uint32_t y) { return y >= 24 ? Green : x < TexW / 2 ? Red : Blue; };
    for (uint32_t y = 0; y < TexH; y++) {
        for (uint32_t x = 0; x < TexW; x++) {
            const uint32_t at = TextureAt + 2 * (y * TexW + x);
            rdram()[at ^ 3] = static_cast<uint8_t>(texel(x, y) >> 8);
            rdram()[(at + 1) ^ 3] = static_cast<uint8_t>(texel(x, y));
        }
    }
    constexpr uint32_t X = 100, Y = 60;            // the rectangle's top-left pixel
    const uint32_t tileModes = 5u << 14 | 6u << 4; // wrapping masks of 32 rows and 64 columns
    std::vector<DisplayList> list = texturedRectanglesSetUp();
    list.insert(list.end(), {
                                {0xFD100000u, TextureAt},               // 16-bit texture image, one texel wide
                                {0xF5100000u, 0x07000000u | tileModes}, // the load tile
                                {0xE6000000u, 0},
                                {0xF3000000u, 0x07000000u | (TexW * TexH - 1) << 12 | (2047 + TexW / 4) / (TexW / 4)},
                                {0xE7000000u, 0},
                                {0xF5100000u | (TexW * 2 / 8) << 9, tileModes}, // the render tile
                                {0xF2000000u, ((TexW - 1) * 4) << 12 | ((TexH - 1) * 4)},
                                {0xE4000000u | ((X + TexW) * 4) << 12 | ((Y + TexH) * 4), (X * 4) << 12 | (Y * 4)},
                                {0xB3000000u, 0},           // s, t
                                {0xB2000000u, 0x04000400u}, // one texel per pixel
                                {0xE9000000u, 0},
                                {0xB8000000u, 0},
                            });
    drawInEachPipeline(list, [&] {
        for (const auto& [x, y] : {std::pair{2u, 2u},
                                   {TexW / 2 - 2, 10u},
                                   {TexW / 2 + 2, 10u},
                                   {TexW - 2, 2u},
                                   {10u, TexH - 2},
                                   {TexW - 2, TexH - 2}}) {
            SCOPED_TRACE(testing::Message() << "texel " << x << ", " << y);
            EXPECT_EQ(pixel(X + x, Y + y), texel(x, y));
        }
        EXPECT_EQ(pixel(X - 1, Y), Grey);
        EXPECT_EQ(pixel(X + TexW, Y + TexH), Grey);
    });
}

// Two texture rectangles of one frame, each from its own single-colour 16 x 16 RGBA16
// texture block-loaded just before it (as the track's ground tiles are): each shows its
// own texture, not the frame's last one. Every frame after the first opens with an
// untextured fill, whose call names no tiles but still carries the tile index of the
// earlier frame's last textured call.
TEST_F(FullSyncFrame, EachTextureRectangleOfAFrameShowsItsOwnTexture) {
    constexpr uint32_t TexW = 16, TexH = 16;
    constexpr uint16_t Red = 0xF801, Blue = 0x003F;
    struct Rectangle {
        uint32_t textureAt;
        uint16_t color;
        uint32_t x, y;
    };
    const Rectangle rectangles[] = {{0x400000, Red, 40, 40}, {0x401000, Blue, 120, 40}};
    for (const Rectangle& r : rectangles) {
        for (uint32_t i = 0; i < TexW * TexH; i++) {
            const uint32_t at = r.textureAt + 2 * i;
            rdram()[at ^ 3] = static_cast<uint8_t>(r.color >> 8);
            rdram()[(at + 1) ^ 3] = static_cast<uint8_t>(r.color);
        }
    }
    const uint32_t tileModes = 4u << 14 | 4u << 4; // wrapping masks of 16 rows and 16 columns
    std::vector<DisplayList> list = texturedRectanglesSetUp();
    for (const Rectangle& r : rectangles) {
        const std::vector<DisplayList> rectangle = {
            {0xFD100000u, r.textureAt},             // 16-bit texture image, one texel wide
            {0xF5100000u, 0x07000000u | tileModes}, // the load tile
            {0xE6000000u, 0},
            {0xF3000000u, 0x07000000u | (TexW * TexH - 1) << 12 | (2047 + TexW / 4) / (TexW / 4)},
            {0xE7000000u, 0},
            {0xF5100000u | (TexW * 2 / 8) << 9, tileModes}, // the render tile
            {0xF2000000u, ((TexW - 1) * 4) << 12 | ((TexH - 1) * 4)},
            {0xE4000000u | ((r.x + TexW) * 4) << 12 | ((r.y + TexH) * 4), (r.x * 4) << 12 | (r.y * 4)},
            {0xB3000000u, 0},           // s, t
            {0xB2000000u, 0x04000400u}, // one texel per pixel
        };
        list.insert(list.end(), rectangle.begin(), rectangle.end());
    }
    list.push_back({0xE9000000u, 0});
    list.push_back({0xB8000000u, 0});
    drawInEachPipeline(list, [&] {
        for (const Rectangle& r : rectangles) {
            SCOPED_TRACE(testing::Message() << "rectangle at " << r.x << ", " << r.y);
            EXPECT_EQ(pixel(r.x + 2, r.y + 2), r.color);
            EXPECT_EQ(pixel(r.x + TexW - 2, r.y + TexH - 2), r.color);
        }
    });
}

} // namespace
