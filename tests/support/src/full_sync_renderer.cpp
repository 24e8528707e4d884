/*
 * Runs display lists held in an RDRAM image through the interpreter and reads the resulting 16-bit
 * pixels back from that image. The shader library and raster shader cache are built by setUpSuite
 * and shared between renderers, so it has to run before a constructor, and tearDownSuite after the
 * last destructor. Each renderer builds its own uploaders, texture workers, texture cache and
 * state, then loads a placeholder microcode so that the interpreter has a command table before the
 * first draw.
 */
#include "test_support/full_sync_renderer.h"

#include <cstring>

#include <gtest/gtest.h>
#include <xxhash.h>

#include "gbi/ve64_gbi_dialects.h"
#include "render/ve64_framebuffer_renderer.h"

namespace test_support {

namespace {

// The placeholder microcode's segments, above the console's memory.
constexpr uint32_t TextAt = 0x900000, DataAt = 0x980000, SegmentSize = 0x40;

} // namespace

void FullSyncRenderer::setUpSuite(ruzid::RenderInterface* renderInterface, ruzid::RenderDevice* device) {
    library = new VE64::ShaderLibrary(false, false);
    EXPECT_TRUE(library->setupCommonShaders(renderInterface, device));
    EXPECT_TRUE(library->setupMultisamplingShaders(renderInterface, device, {}));
    shaders = new VE64::RasterShaderCache(1, 1);
    shaders->setup(device, ruzid::RenderShaderFormat::SPIRV, *library, {});
}

// The cache goes before the library it was set up from, the reverse of the order of creation.
void FullSyncRenderer::tearDownSuite() {
    delete shaders;
    delete library;
    shaders = nullptr;
    library = nullptr;
}

FullSyncRenderer::FullSyncRenderer(ruzid::RenderDevice* device, VE64::RenderWorker* worker, uint8_t* rdram)
    : rdram(rdram) {
    for (auto& uploader : uploaders) {
        uploader = std::make_unique<VE64::BufferUploader>(device);
    }
    textureDirect =
        std::make_unique<VE64::RenderWorker>(device, "Texture Direct", ruzid::RenderCommandListType::DIRECT);
    textureCopy = std::make_unique<VE64::RenderWorker>(device, "Texture Copy", ruzid::RenderCommandListType::COPY);
    textureCache = std::make_unique<VE64::TextureCache>(textureDirect.get(), textureCopy.get(), 1, library);
    // These are raw pointers: the renderer, the suite and the caller keep ownership, so the
    // objects must outlive the state.
    VE64::State::External ext;
    ext.interpreter = &interpreter;
    ext.textureCache = textureCache.get();
    ext.device = device;
    ext.framebufferGraphicsWorker = worker;
    ext.shaderLibrary = library;
    ext.drawDataUploader = uploaders[0].get();
    ext.transformsUploader = uploaders[1].get();
    ext.tilesUploader = uploaders[2].get();
    ext.rasterShaderCache = shaders;
    ext.emulatorConfig = &emulatorConfig;
    ext.enhancementConfig = &enhancementConfig;
    ext.userConfig = &userConfig;
    ext.workloadQueue = &queue;
    state = std::make_unique<VE64::State>(rdram, &miRegister, nullptr);
    VE64::StateRenderer::setup(*state, ext, textureCache.get());
    queue.connect(*state);
    interpreter.setup(state.get());
    // The game's microcode, known to the database by the hashes of its segments.
    for (uint32_t i = 0; i < SegmentSize; i += 4) {
        // Each word carries its own offset, 0x51AB0000 to 0x51AB003C, and both segments hold the
        // same 16 words.
        const uint32_t word = 0x51AB0000u + i;
        std::memcpy(rdram + TextAt + i, &word, 4);
        std::memcpy(rdram + DataAt + i, &word, 4);
    }
    // The row has to be in place before the load below, which finds the microcode by segment
    // length and hash.
    rows.add({"game", VE64::GBIUCode::F3DQMR, true, false, false}, SegmentSize, XXH3_64bits(rdram + TextAt, SegmentSize),
             SegmentSize, XXH3_64bits(rdram + DataAt, SegmentSize));
    interpreter.loadUCodeGBI(TextAt, DataAt, true);
    EXPECT_NE(interpreter.gbi, nullptr);
    if (interpreter.gbi != nullptr) {
        EXPECT_EQ(interpreter.gbi->ucode, VE64::GBIUCode::F3DQMR);
    }
}

// The state holds a plain pointer to the texture cache, so it is destroyed first.
FullSyncRenderer::~FullSyncRenderer() {
    state.reset();
    textureCache.reset();
    VE64::GBI_EXTENDED::initialize();
}

void FullSyncRenderer::draw(uint32_t list) {
    interpreter.processDisplayLists(list, reinterpret_cast<VE64::DisplayList*>(rdram + list));
}

void FullSyncRenderer::drawInEachPipeline(uint32_t list, const std::function<void()>& check) {
    for (const bool specialised : {false, true}) {
        SCOPED_TRACE(specialised ? "specialised pipeline" : "uber pipeline");
        queue.ubershadersOnly = !specialised;
        draw(list);
        // The draw above requests the specialised shaders; once they are ready, the second draw
        // can use them, and check sees its result. A failed assertion returns from here without
        // calling check.
        if (specialised) {
            shaders->waitForAll();
            ASSERT_GT(shaders->shaderCount(), 0u);
        }
        draw(list);
        check();
    }
}

uint16_t FullSyncRenderer::pixel(uint32_t colorImage, uint32_t width, uint32_t x, uint32_t y) const {
    uint16_t value = 0;
    // RDRAM keeps 32-bit words in host order, which swaps the two halfwords of each word. With the
    // image at 0x100000, pixel (0, 0) is read at 0x100002 and pixel (1, 0) at 0x100000.
    std::memcpy(&value, rdram + ((colorImage + (y * width + x) * 2) ^ 2), 2);
    return value;
}

} // namespace test_support
