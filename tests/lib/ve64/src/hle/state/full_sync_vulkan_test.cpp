// A whole frame on the GPU: a game display list identified by its microcode, run by the
// interpreter, closed by the full synchronisation, drawn with the real raster shaders
// and render targets and written back into RDRAM.
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include <gtest/gtest.h>
#include <xxhash.h>

#include "gbi/ve64_gbi_database.h"
#include "gbi/ve64_gbi_dialects.h"
#include "hle/ve64_interpreter.h"
#include "hle/ve64_state.h"
#include "hle/ve64_state_renderer.h"
#include "render/ve64_buffer_uploader.h"
#include "render/ve64_framebuffer_renderer.h"
#include "render/ve64_raster_shader_cache.h"
#include "render/ve64_shader_library.h"
#include "render/ve64_texture_cache.h"
#include "test_support/gpu_shader_harness.h"
#include "test_support/rdram_fixture.h"

namespace {

using VE64::DisplayList;

constexpr uint32_t ColorImage = 0x100000;
constexpr uint32_t Width = 320, Height = 240;
constexpr uint32_t VerticesAt = 0x200000, TrianglesAt = 0x201000, MatrixAt = 0x202000, ViewportAt = 0x203000;
constexpr uint32_t ListAt = 0x300000;
constexpr uint32_t TextAt = 0x900000, DataAt = 0x980000, SegmentSize = 0x40;

class FullSyncFrame : public test_support::GpuShaderTest {
protected:
    static void SetUpTestSuite() {
        GpuShaderTest::SetUpTestSuite();
        if (device == nullptr) {
            return;
        }
        library = new VE64::ShaderLibrary(false, false);
        EXPECT_TRUE(library->setupCommonShaders(renderInterface, device));
        EXPECT_TRUE(library->setupMultisamplingShaders(renderInterface, device, {}));
        shaderCache = new VE64::RasterShaderCache(1, 1);
        shaderCache->setup(device, ruzid::RenderShaderFormat::SPIRV, *library, {});
    }
    static void TearDownTestSuite() {
        delete shaderCache;
        delete library;
        shaderCache = nullptr;
        library = nullptr;
        GpuShaderTest::TearDownTestSuite();
    }

    void SetUp() override {
        GpuShaderTest::SetUp();
        if (device == nullptr) {
            return;
        }
        for (auto& uploader : uploaders) {
            uploader = std::make_unique<VE64::BufferUploader>(device);
        }
        textureDirect =
            std::make_unique<VE64::RenderWorker>(device, "Texture Direct", ruzid::RenderCommandListType::DIRECT);
        textureCopy = std::make_unique<VE64::RenderWorker>(device, "Texture Copy", ruzid::RenderCommandListType::COPY);
        textureCache = std::make_unique<VE64::TextureCache>(textureDirect.get(), textureCopy.get(), 1, library);
        VE64::State::External ext;
        ext.interpreter = &interpreter;
        ext.textureCache = textureCache.get();
        ext.device = device;
        ext.framebufferGraphicsWorker = worker.get();
        ext.shaderLibrary = library;
        ext.drawDataUploader = uploaders[0].get();
        ext.transformsUploader = uploaders[1].get();
        ext.tilesUploader = uploaders[2].get();
        ext.rasterShaderCache = shaderCache;
        ext.emulatorConfig = &emulatorConfig;
        ext.enhancementConfig = &enhancementConfig;
        ext.userConfig = &userConfig;
        state = std::make_unique<VE64::State>(memory.get(), &miRegister, nullptr);
        VE64::StateRenderer::setup(*state, ext, textureCache.get());
        interpreter.setup(state.get());
        // The game's microcode, known to the database by the hashes of its segments.
        for (uint32_t i = 0; i < SegmentSize; i += 4) {
            const uint32_t word = 0x51AB0000u + i;
            std::memcpy(rdram() + TextAt + i, &word, 4);
            std::memcpy(rdram() + DataAt + i, &word, 4);
        }
        rows.add({"game", VE64::GBIUCode::F3DQMR, true, false, false}, SegmentSize,
                 XXH3_64bits(rdram() + TextAt, SegmentSize), SegmentSize, XXH3_64bits(rdram() + DataAt, SegmentSize));
        interpreter.loadUCodeGBI(TextAt, DataAt, true);
        ASSERT_NE(interpreter.gbi, nullptr);
        ASSERT_EQ(interpreter.gbi->ucode, VE64::GBIUCode::F3DQMR);
    }
    void TearDown() override {
        state.reset();
        textureCache.reset();
        VE64::GBI_EXTENDED::initialize();
        GpuShaderTest::TearDown();
    }

    uint8_t* rdram() const { return memory.get(); }
    // Console byte order: the byte at a is host byte a ^ 3.
    void writeHalf(uint32_t at, uint16_t value) {
        rdram()[at ^ 3] = static_cast<uint8_t>(value >> 8);
        rdram()[(at + 1) ^ 3] = static_cast<uint8_t>(value);
    }
    void writeByte(uint32_t at, uint8_t value) { rdram()[at ^ 3] = value; }
    uint16_t pixel(uint32_t x, uint32_t y) const {
        uint16_t value = 0;
        std::memcpy(&value, rdram() + ((ColorImage + (y * Width + x) * 2) ^ 2), 2);
        return value;
    }

    static inline VE64::ShaderLibrary* library = nullptr;
    static inline VE64::RasterShaderCache* shaderCache = nullptr;
    test_support::Rdram memory;
    uint32_t miRegister = 0;
    VE64::ScopedTestMicrocodeRows rows;
    VE64::Interpreter interpreter;
    VE64::EmulatorConfiguration emulatorConfig;
    VE64::EnhancementConfiguration enhancementConfig;
    VE64::UserConfiguration userConfig;
    std::unique_ptr<VE64::BufferUploader> uploaders[3];
    std::unique_ptr<VE64::RenderWorker> textureDirect;
    std::unique_ptr<VE64::RenderWorker> textureCopy;
    std::unique_ptr<VE64::TextureCache> textureCache;
    std::unique_ptr<VE64::State> state;
};

TEST_F(FullSyncFrame, AFilledImageWithARedTriangleReachesRDRAM) {
    // Three red vertices in model units, half the screen wide.
    const int16_t positions[3][3] = {{-50, -50, 0}, {50, -50, 0}, {0, 50, 0}};
    for (uint32_t v = 0; v < 3; v++) {
        const uint32_t at = VerticesAt + 10 * v;
        for (uint32_t c = 0; c < 3; c++) {
            writeHalf(at + 2 * c, static_cast<uint16_t>(positions[v][c]));
        }
        const uint8_t red[4] = {0xFF, 0x00, 0x00, 0xFF};
        for (uint32_t c = 0; c < 4; c++) {
            writeByte(at + 6 + c, red[c]);
        }
    }
    // One triangle record drawn without face culling.
    writeByte(TrianglesAt, 0x40);
    writeByte(TrianglesAt + 1, 0);
    writeByte(TrianglesAt + 2, 1);
    writeByte(TrianglesAt + 3, 2);
    // Model units to clip space: a scale of 1/100 (s15.16: integer halves, then fractions).
    const int32_t diagonal[4] = {655, 655, 655, 65536};
    for (uint32_t k = 0; k < 16; k++) {
        const int32_t value = k % 5 == 0 ? diagonal[k / 5] : 0;
        writeHalf(MatrixAt + 2 * k, static_cast<uint16_t>(uint32_t(value) >> 16));
        writeHalf(MatrixAt + 32 + 2 * k, static_cast<uint16_t>(value));
    }
    // The full screen, in quarter pixels.
    const int16_t viewport[8] = {640, 480, 511, 0, 640, 480, 511, 0};
    for (uint32_t i = 0; i < 8; i++) {
        writeHalf(ViewportAt + 2 * i, static_cast<uint16_t>(viewport[i]));
    }

    // One cycle: colour (0 - 0) x 0 + shade, alpha (0 - 0) x 0 + 1, in both cycles' fields.
    const uint32_t combine0 = 0xFC000000u | 15u << 20 | 31u << 15 | 7u << 12 | 7u << 9 | 15u << 5 | 31u;
    const uint32_t combine1 =
        15u << 28 | 15u << 24 | 7u << 21 | 7u << 18 | 4u << 15 | 7u << 12 | 6u << 9 | 4u << 6 | 7u << 3 | 6u;
    const std::vector<DisplayList> list = {
        {0xFF100000u | (Width - 1), ColorImage},         // RGBA16 colour image
        {0xED000000u, (Width * 4) << 12 | (Height * 4)}, // scissor
        {0xEF300000u, 0},                                // fill cycle
        {0xF7000000u, 0x07C107C1u},                      // fill colour
        {0xF6000000u | ((Width - 1) * 4) << 12 | ((Height - 1) * 4), 0},
        {0xEF0000C0u, 0},           // one cycle, RGB dither off
        {combine0, combine1},       // shade
        {0xB7000000u, 0x204},       // shade, smooth shading
        {0x03800010u, ViewportAt},  // viewport
        {0x01000040u, MatrixAt},    // matrix slot 0
        {0x04100000u, VerticesAt},  // three vertices
        {0x05000000u, TrianglesAt}, // one triangle record
        {0xE9000000u, 0},           // full sync
        {0xB8000000u, 0},           // end
    };
    std::memcpy(rdram() + ListAt, list.data(), list.size() * sizeof(DisplayList));
    interpreter.processDisplayLists(ListAt, reinterpret_cast<DisplayList*>(rdram() + ListAt));

    EXPECT_EQ(pixel(Width / 2, Height / 2), 0xF801);
    for (const auto& [x, y] : {std::pair{0u, 0u}, {Width - 1, 0u}, {0u, Height - 1}, {Width - 1, Height - 1}}) {
        SCOPED_TRACE(testing::Message() << x << ", " << y);
        EXPECT_EQ(pixel(x, y), 0x07C1);
    }
}

// Frames drawn through the state's own calls: fill rectangles over whole rows.
class RenderToRAM : public FullSyncFrame {
protected:
    VE64::StateRenderer& renderer() { return static_cast<VE64::StateRenderer&>(*state->fullSyncRenderer); }
    void fillRows(uint32_t address, uint32_t top, uint32_t bottom, uint16_t color) {
        VE64::RDP& rdp = *state->rdp;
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
    state->fullSync();
    EXPECT_EQ(pixelAt(ColorImage, 5, 15), 0x07C1);
    EXPECT_EQ(pixelAt(ColorImage, 5, 16), 0x0000);
    const VE64::RenderTarget* color =
        renderer().renderTargetManager.get(VE64::RenderTargetKey(ColorImage, Width, 2, VE64::Framebuffer::Type::Color));
    ASSERT_NE(renderer().dummyDepthTarget, nullptr);
    EXPECT_EQ(renderer().dummyDepthTarget->width, color->width);
    EXPECT_EQ(renderer().dummyDepthTarget->height, color->height);

    userConfig.antialiasing = VE64::UserConfiguration::Antialiasing::MSAA2X;
    state->updateMultisampling();
    EXPECT_EQ(renderer().dummyDepthTarget, nullptr);
    EXPECT_TRUE(renderer().renderTargetManager.targets.empty());
    EXPECT_EQ(state->renderFlagSampleCount, 1u);
}

TEST_F(RenderToRAM, WithoutGPUCopiesEveryLaterPairIsRenderedOnItsOwn) {
    for (bool copyWithGPU : {true, false}) {
        SCOPED_TRACE(copyWithGPU);
        emulatorConfig.copyWithGPU = copyWithGPU;
        // The first frame of a framebuffer synchronises anyway: its format is new.
        for (int frame = 0; frame < 2; frame++) {
            fillRows(ColorImage, 0, 8, 0x07C1);
            fillRows(ColorImage + 0x40000, 0, 8, 0xF801);
            state->fullSync();
        }
        EXPECT_EQ(renderer().framebufferRenderer->framebufferCount, copyWithGPU ? 2u : 1u);
        EXPECT_EQ(pixelAt(ColorImage, 0, 7), 0x07C1);
        EXPECT_EQ(pixelAt(ColorImage + 0x40000, 0, 7), 0xF801);
    }
}

TEST_F(RenderToRAM, RowsAreLoadedOncePerSynchronisationUnlessTheTargetGrows) {
    std::vector<size_t> loads;
    state->queueSeams.advanceToNextWorkload = [&] {
        size_t n = 0;
        for (const auto& handle : state->workload().fbStorage.handles) {
            n += handle.address == ColorImage ? 1 : 0;
        }
        loads.push_back(n);
    };
    // A frame that comes back to its first image, the same frame again, then a taller one.
    for (uint32_t bottom : {32u, 32u, 64u}) {
        fillRows(ColorImage, 0, 16, 0x07C1);
        fillRows(ColorImage + 0x40000, 0, 16, 0xF801);
        fillRows(ColorImage, 16, bottom, 0x003F);
        state->fullSync();
    }
    EXPECT_EQ(loads, (std::vector<size_t>{1, 0, 1}));
    EXPECT_EQ(pixelAt(ColorImage, 0, 15), 0x07C1);
    EXPECT_EQ(pixelAt(ColorImage, 0, 63), 0x003F);
}

} // namespace
