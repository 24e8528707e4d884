/*
 * Drives the framebuffer renderer against a fake device that logs its calls, and compares the log
 * and the renderer's own lists with what is expected. Most tests put game calls into one
 * framebuffer pair, and addFramebuffer turns these into instance draw calls. endFramebuffers then
 * writes the buffers and texture descriptors, and recordFramebuffer puts the commands into the
 * list. The texture tests skip the game calls, fill the renderer's slot lists by hand and look at
 * the descriptor writes. Uploads finish on other threads, so the log is read after
 * waitForUploaders.
 */
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "render/ve64_framebuffer_renderer.h"
#include "render/ve64_raster_shader_cache.h"
#include "render/ve64_texture.h"
#include "test_support/fake_render_device.h"

namespace {

using test_support::FakeRenderDevice;
using VE64::FixedRect;
using VE64::FramebufferRenderer;
using VE64::GameCall;
using VE64::InstanceDrawCall;
using VE64::Projection;
using Type = InstanceDrawCall::Type;

// Bits for the other mode: FillCycle goes into the high word, the two below into the low word.
constexpr uint32_t FillCycle = 0x300000;
constexpr uint32_t DepthUpdate = 0x20;
constexpr uint32_t Decal = 0xC00;

// A renderer on the recording device with the uber pipelines made, over one 320 x 240
// pair with a colour and a depth target, drawn at scale 1.
class FramebufferRendererTest : public ::testing::Test {
protected:
    // The order matters. The uber shader is set up and waited for before anything draws, the
    // command list is open before the targets are set up with its worker, and the storage and the
    // renderer come last because they are given what was made before.
    void SetUp() override {
        library.samplerLibrary.setup(&device);
        // Only the two vertex test pipelines are made, from empty descriptions, which is enough
        // for the fake device to log a dispatch.
        library.rspVertexTestZ.pipeline = device.createComputePipeline({});
        library.rspVertexTestZMS.pipeline = device.createComputePipeline({});
        cache = std::make_unique<VE64::RasterShaderCache>(1, 1);
        cache->setup(&device, ruzid::RenderShaderFormat::METAL, library, {});
        // The pipelines are created in the background; without the wait, the draws recorded would
        // depend on timing.
        cache->getGPUShaderUber()->waitForPipelineCreation();
        worker.commandList->begin();
        color.setupColor(&worker, 320, 240);
        depth.setupDepth(&worker, 320, 240);
        storage.setup(&device, {}, &color, &depth);
        renderer = std::make_unique<FramebufferRenderer>(&worker, &library);
        renderer->resetFramebuffers(&worker, false, 1.0f, {});
        // Rectangles are in quarter pixels: 1280 x 960 stands for 320 x 240.
        pair().drawColorRect = FixedRect(0, 0, 1280, 960);
        // Makes the colour image 16 bits wide, which decides how a fill colour is decoded.
        pair().colorImage.siz = 2;
        // Viewport 0 covers the framebuffer: scale and translation of 160 x 120 pixels.
        workload.drawData.rspViewports.push_back({{160.0f, 120.0f, 0.0f}, {160.0f, 120.0f, 0.0f}});
        workload.drawData.viewportClipRatios = {-1, -1, 1, 1};
        workload.drawData.viewportOrigins = {2048}; // no origin
        // Vertex and index buffers, as the uploads and vertex passes leave them.
        for (uint32_t o : {0u, 1u, 2u, 6u}) {
            // No upload runs in these tests, so each buffer and its allocated size are set
            // together by hand.
            workload.outputBuffers.buffers[o].buffer = device.createBuffer(ruzid::RenderBufferDesc::DefaultBuffer(256));
            workload.outputBuffers.buffers[o].allocatedSize = 256;
        }
        for (VE64::DrawDataList l : {VE64::DrawDataList::TriPosFloats, VE64::DrawDataList::TriTcFloats,
                                     VE64::DrawDataList::TriColorFloats, VE64::DrawDataList::FaceIndices}) {
            workload.drawBuffers[l].buffer = device.createBuffer(ruzid::RenderBufferDesc::DefaultBuffer(256));
            workload.drawBuffers[l].allocatedSize = 256;
        }
    }

    VE64::FramebufferPair& pair() { return workload.fbPairs[0]; }
    // Needed before a game call is added: it starts the projection that the following calls join
    // and opens its scissor to the whole 320 x 240.
    void open(Projection::Type type) {
        const uint32_t index = pair().changeProjection(0, type);
        pair().projections[index].scissorRect = FixedRect(0, 0, 1280, 960);
    }
    // A call drawing over the whole framebuffer.
    static GameCall call(uint32_t omL = 0, uint32_t omH = 0, uint32_t triangles = 1) {
        // The other mode is stored twice, in the call and in its shader description. Both copies
        // are set here so that they cannot disagree.
        GameCall c;
        c.callDesc.rect = FixedRect(0, 0, 1280, 960);
        c.callDesc.scissorRect = FixedRect(0, 0, 1280, 960);
        c.callDesc.otherMode.L = omL;
        c.callDesc.otherMode.H = omH;
        c.shaderDesc.omL = omL;
        c.shaderDesc.omH = omH;
        c.callDesc.triangleCount = triangles;
        return c;
    }
    // Only the rectangle and the colour differ from a full-screen call; the scissor stays open, so
    // the rectangle alone decides what is cleared.
    static GameCall fill(FixedRect rect, uint32_t color = 0x07C1) {
        GameCall c = call(0, FillCycle);
        c.callDesc.rect = rect;
        c.callDesc.fillColor = color;
        return c;
    }
    // Target and framebuffer sizes are equal, which is a scale of 1. With ubershaders only, the
    // draws depend on the pipelines that SetUp has waited for and not on shaders made per call.
    FramebufferRenderer::DrawParams params() {
        FramebufferRenderer::DrawParams p;
        p.worker = &worker;
        p.fbStorage = &storage;
        p.workload = &workload;
        p.fbWidth = 320;
        p.fbHeight = 240;
        p.targetWidth = 320;
        p.targetHeight = 240;
        p.rasterShaderCache = cache.get();
        p.ubershadersOnly = true;
        return p;
    }
    // Adds the pair, ends the frame and records the first record; returns the list's calls.
    std::vector<std::string> record(const FramebufferRenderer::DrawParams& p) {
        // The steps must run in this order, since each uses what the one before prepared. The log
        // is cleared just before recordFramebuffer, so the result leaves out the commands of the
        // setup. The final wait keeps upload threads from still working on the workload when a
        // test changes it.
        renderer->addFramebuffer(p);
        renderer->endFramebuffers(&worker, &workload.drawBuffers, &workload.outputBuffers);
        renderer->recordSetup(&worker, {}, nullptr, nullptr, &workload.outputBuffers);
        device.log.clear();
        renderer->recordFramebuffer(&worker, 0);
        renderer->waitForUploaders();
        return device.log.matching("list1.");
    }
    static size_t count(const std::vector<std::string>& calls, const std::string& prefix) {
        size_t n = 0;
        for (const std::string& c : calls) {
            // Searching backwards from position 0 can only match at the start, which makes this a
            // prefix test.
            n += c.rfind(prefix, 0) == 0 ? 1 : 0;
        }
        return n;
    }

    // The device comes first because the worker is built with its address. Members are destroyed
    // in reverse, so the renderer goes before the worker, library and targets it refers to.
    FakeRenderDevice device;
    VE64::RenderWorker worker{&device, "Test", ruzid::RenderCommandListType::DIRECT};
    VE64::ShaderLibrary library{false, false};
    std::unique_ptr<VE64::RasterShaderCache> cache;
    VE64::RenderTarget color{0x100000, VE64::Framebuffer::Type::Color, {}, false};
    VE64::RenderTarget depth{0x200000, VE64::Framebuffer::Type::Depth, {}, false};
    VE64::RenderFramebufferStorage storage;
    VE64::Workload workload;
    std::unique_ptr<FramebufferRenderer> renderer;
};

TEST_F(FramebufferRendererTest, WidescreenSqueezeAppliesOnlyNearTheSourceAspect) {
    const struct {
        const char* name;
        FixedRect drawn;
        int32_t left, right;
    } cases[] = {
        // invRatio 0.75 around 160: 100 -> 115, 200 -> 190.
        {"320 x 240 at 4:3 to 16:9", FixedRect(0, 0, 1280, 960), 115, 190},
        {"320 x 120 is too far from 4:3", FixedRect(0, 0, 1280, 480), 100, 200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both the renderer and the pair are emptied for each case; otherwise the calls would pile
        // up and the single instance expected below would not hold.
        renderer->resetFramebuffers(&worker, false, 1.0f, {});
        pair().reset();
        pair().drawColorRect = c.drawn;
        open(Projection::Rectangle);
        // 400 to 800 in quarter pixels is 100 to 200 in pixels, on both sides of the centre at
        // 160, so the squeeze moves the two edges toward each other.
        pair().addGameCall(fill(FixedRect(400, 0, 800, 40)));
        FramebufferRenderer::DrawParams p = params();
        p.aspectRatioTarget = 16.0f / 9.0f;
        // The clear rectangle is already computed here, so nothing has to be recorded to check it.
        renderer->addFramebuffer(p);
        ASSERT_EQ(renderer->instanceDrawCalls.size(), 1u);
        EXPECT_EQ(renderer->instanceDrawCalls[0].clear.rect.left, c.left);
        EXPECT_EQ(renderer->instanceDrawCalls[0].clear.rect.right, c.right);
    }
}

TEST_F(FramebufferRendererTest, FillsClearTheWholeAttachmentOrOnlyTheirRectangle) {
    // A clear without rectangles covers the whole attachment. The second fill ends at 1276 / 4 =
    // 319 of 320 pixels, so it has to pass its rectangle.
    const struct {
        const char* name;
        FixedRect rect;
        const char* expected;
    } cases[] = {
        {"the whole target", FixedRect(0, 0, 1280, 960), "rects=0"},
        {"one pixel short", FixedRect(0, 0, 1276, 960), "rects=1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        renderer->resetFramebuffers(&worker, false, 1.0f, {});
        pair().reset();
        pair().drawColorRect = FixedRect(0, 0, 1280, 960);
        open(Projection::Rectangle);
        pair().addGameCall(fill(c.rect));
        const std::vector<std::string> calls = record(params());
        // 0x07C1 is opaque green in 16 bits.
        EXPECT_EQ(count(calls, std::string("list1.clearColor 0 0,1,0,1 ") + c.expected), 1u);
    }
}

TEST_F(FramebufferRendererTest, VertexDepthTestGroupsDispatchOnceAndDrawFromTheTestedIndices) {
    open(Projection::Perspective);
    GameCall test = call();
    // The value 1 opens a group and 2 closes it. The two calls in between are the ones whose
    // triangles are tested.
    test.callDesc.vertexTestZ = 1;
    test.callDesc.testZIndex = 7;
    test.faceIndicesStart = 12;
    GameCall end = call();
    end.callDesc.vertexTestZ = 2;
    for (const GameCall& c : {test, call(0, 0, 10), call(0, 0, 5), end}) {
        pair().addGameCall(c);
    }
    const std::vector<std::string> calls = record(params());

    const std::vector<InstanceDrawCall>& instances = renderer->instanceDrawCalls;
    ASSERT_EQ(instances.size(), 4u);
    EXPECT_EQ(instances[0].type, Type::VertexTestZ);
    EXPECT_EQ(instances[0].testZ.vertexIndex, 7u);
    // The opening call has one triangle of its own, so the tested indices start 3 after its 12.
    // The group covers 10 + 5 triangles, which is 45 indices, written from 0 on. The draws then
    // read 30 indices from 0 and 15 from 30.
    EXPECT_EQ(instances[0].testZ.srcIndexStart, 15u);
    EXPECT_EQ(instances[0].testZ.dstIndexStart, 0u);
    EXPECT_EQ(instances[0].testZ.indexCount, 45u);
    EXPECT_EQ(instances[3].type, Type::None);
    EXPECT_EQ(count(calls, "list1.dispatch 1 1 1"), 1u);
    EXPECT_EQ(count(calls, "list1.drawIndexedInstanced 30 1 0 0 0"), 1u);
    EXPECT_EQ(count(calls, "list1.drawIndexedInstanced 15 1 30 0 0"), 1u);

    // The next pair counts its tested indices from 0 again.
    renderer->addFramebuffer(params());
    // Adding the pair again appends four more instances, so 4 is the new test and 6 its second
    // draw. Had the count run on, they would start at 45 and 75.
    EXPECT_EQ(renderer->instanceDrawCalls[4].testZ.dstIndexStart, 0u);
    EXPECT_EQ(renderer->instanceDrawCalls[6].startIndex, 30u);
}

TEST_F(FramebufferRendererTest, DecalDrawsReadDepthAndDepthWritesSwitchBack) {
    open(Projection::Rectangle);
    // The decal sits between two depth writers, so the framebuffer has to change for it and change
    // back afterwards.
    for (const GameCall& c : {call(DepthUpdate), call(Decal), call(DepthUpdate)}) {
        pair().addGameCall(c);
    }
    // Not recorded at all: its scissor is empty.
    GameCall hidden = call(Decal);
    // An empty scissor leaves nothing to draw. Were this call recorded, it would add a fourth draw
    // and a fourth framebuffer switch.
    hidden.callDesc.scissorRect = FixedRect();
    pair().addGameCall(hidden);
    const std::vector<std::string> calls = record(params());
    std::vector<std::string> framebuffers;
    for (const std::string& c : calls) {
        if (c.rfind("list1.setFramebuffer", 0) == 0) {
            framebuffers.push_back(c);
        }
    }
    // Comparing the first and third lines shows that the depth-writing framebuffer is taken up
    // again.
    ASSERT_EQ(framebuffers.size(), 3u);
    EXPECT_NE(framebuffers[0], framebuffers[1]);
    EXPECT_EQ(framebuffers[0], framebuffers[2]);
    EXPECT_EQ(count(calls, "list1.drawInstanced 3 1 0 0"), 3u);
}

TEST_F(FramebufferRendererTest, DrawsWithoutAPipelineAreSkippedAndCounted) {
    // A rectangle asking for post-blend dither noise: RGB dither "noise", no depth bits.
    open(Projection::Rectangle);
    pair().addGameCall(call(0, 0x80));
    FramebufferRenderer::DrawParams withNoise = params();
    withNoise.postBlendNoise = true;
    std::vector<std::string> calls = record(withNoise);
    // One draw for the rectangle itself and two for its noise, one adding and one subtracting.
    EXPECT_EQ(count(calls, "list1.drawInstanced"), 3u);
    EXPECT_EQ(renderer->getSkippedDrawCount(), 0u);

    struct Case {
        const char* what;
        // Applied after the reset and before recording; it may change the parameters or the shared
        // cache.
        std::function<void(FramebufferRenderer::DrawParams&)> change;
        size_t drawn;
        uint64_t skipped;
    };
    VE64::RasterShaderCache withoutUber(1, 1); // never set up: no uber shader
    // Without the noise pipelines the rectangle is still drawn and its two noise passes are
    // skipped. Without an uber shader nothing is drawn, and the call counts as one skip, not
    // three. The first case alters the fixture's cache for good, which does not disturb the second
    // because that one brings its own.
    const Case cases[] = {
        {"noise pipelines not made",
         [&](FramebufferRenderer::DrawParams&) {
             VE64::RasterShaderUber* uber = cache->getGPUShaderUber();
             uber->postBlendDitherNoiseAddPipeline.reset();
             uber->postBlendDitherNoiseSubPipeline.reset();
         },
         1, 2},
        {"no uber shader after one existed",
         [&](FramebufferRenderer::DrawParams& p) { p.rasterShaderCache = &withoutUber; }, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The counter runs on from case to case, so each case looks at the difference.
        const uint64_t before = renderer->getSkippedDrawCount();
        renderer->resetFramebuffers(&worker, false, 1.0f, {});
        FramebufferRenderer::DrawParams p = withNoise;
        c.change(p);
        // Whatever the skipped draws print is expected here and kept out of the test output.
        testing::internal::CaptureStderr();
        calls = record(p);
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(count(calls, "list1.setPipeline -"), 0u);
        EXPECT_EQ(count(calls, "list1.drawInstanced"), c.drawn);
        EXPECT_EQ(renderer->getSkippedDrawCount() - before, c.skipped);
    }
}

TEST_F(FramebufferRendererTest, NoGameCallsAllowedLeavesParametersAndViewport) {
    open(Projection::Rectangle);
    pair().addGameCall(call());
    FramebufferRenderer::DrawParams p = params();
    // With no calls allowed there are no instances and no scene indices, but the framebuffer must
    // still get its parameters and viewport.
    p.maxGameCall = 0;
    // Twice the resolution: the target of 640 x 480 is the 320 x 240 framebuffer at scale 2.
    p.resolutionScale = hlslpp::float2(2.0f, 2.0f);
    p.targetWidth = 640;
    p.targetHeight = 480;
    renderer->addFramebuffer(p);
    EXPECT_TRUE(renderer->instanceDrawCalls.empty());
    const FramebufferRenderer::Framebuffer& fb = renderer->framebuffers[0];
    EXPECT_TRUE(fb.sceneIndices.empty());
    EXPECT_FLOAT_EQ(fb.viewport.width, 640.0f);
    EXPECT_FLOAT_EQ(fb.viewport.height, 480.0f);
    interop::FramebufferParams written;
    // Reads what was uploaded straight from the fake buffer's memory. Copying the bytes avoids
    // treating the byte array as a struct.
    std::memcpy(&written, static_cast<test_support::FakeRenderBuffer*>(fb.paramsBuffer.get())->bytes.data(),
                sizeof(written));
    // The resolution stays at the unscaled 320; the factor 2 is handed over separately.
    EXPECT_FLOAT_EQ(written.resolution.x, 320.0f);
    EXPECT_FLOAT_EQ(written.resolutionScale.y, 2.0f);
}

TEST(FramebufferRendererTextureSet, GrowsByHalfAgainUpToTheShadersArray) {
    const struct {
        // The capacity is the slots, half as many again and one more: 10 + 5 + 1 = 16 and 40 + 20
        // + 1 = 61. The length of the shader's array caps it, so 40 slots with a length of 32 give
        // 32. The extra one keeps an empty set from having size 0.
        uint32_t slots, length, capacity;
    } cases[] = {{0, 32, 1}, {10, 32, 16}, {20, 32, 31}, {40, 32, 32}, {40, 8192, 61}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.slots);
        EXPECT_EQ(FramebufferRenderer::textureSetCapacity(c.slots, c.length), c.capacity);
    }
}

TEST_F(FramebufferRendererTest, TextureSlotsAreRewrittenOnlyWhenTheirVersionChanged) {
    std::vector<VE64::Texture> textures(2);
    for (VE64::Texture& t : textures) {
        t.texture =
            device.createTexture(ruzid::RenderTextureDesc::Texture2D(4, 4, 1, ruzid::RenderFormat::R8G8B8A8_UNORM, 0));
    }
    // The slot lists are filled by hand in place of a texture cache. They run in parallel, so
    // entry 1 of each belongs to the same slot.
    renderer->textureObjects = {&textures[0], &textures[1]};
    renderer->textureReplacements = {nullptr, nullptr};
    renderer->textureVersions = {1, 1};
    renderer->textureSlotCount = 2;
    renderer->textureGlobalVersion = 1;
    // Ends a frame and returns the slots whose decoded texture was written during it. The log is
    // cleared first so that writes of earlier frames do not count.
    const auto writes = [&] {
        device.log.clear();
        renderer->endFramebuffers(&worker, &workload.drawBuffers, &workload.outputBuffers);
        renderer->waitForUploaders();
        std::vector<uint32_t> slots;
        for (uint32_t slot = 0; slot < 2; slot++) {
            const std::string id =
                static_cast<const test_support::FakeRenderTexture*>(textures[slot].texture.get())->id;
            for (const std::string& line : device.log.calls()) {
                // The spaces around the id make the match exact, so an id that is the beginning of
                // a longer one is not taken for it.
                if (line.find(".setTexture " + std::to_string(renderer->textureSet->gTextures + slot) + " " + id +
                              " ") != std::string::npos) {
                    slots.push_back(slot);
                }
            }
        }
        return slots;
    };
    // The first frame writes both slots and the second, with the same versions, writes none. Then
    // slot 1 and the global version move to 2, and slot 1 alone is written.
    EXPECT_EQ(writes(), (std::vector<uint32_t>{0, 1}));
    EXPECT_EQ(writes(), (std::vector<uint32_t>{}));
    renderer->textureVersions[1] = 2;
    renderer->textureGlobalVersion = 2;
    EXPECT_EQ(writes(), (std::vector<uint32_t>{1}));
}

// A slot whose texture went away (evicted from the cache, or a framebuffer copy lent
// it for one frame) is rewritten with the stand-ins before the next draws: the arrays
// are read whole, so a descriptor left on a deleted image faults the driver.
TEST_F(FramebufferRendererTest, SlotsWhoseTextureWentAwayReadTheStandIns) {
    // Finds the id a resource was logged under from the name it was given, or returns an empty
    // string. The 9 is the length of ".setName ", and the name must end the line, so a longer name
    // that starts the same does not match.
    const auto idNamed = [&](const std::string& name) {
        for (const std::string& line : device.log.calls()) {
            const size_t at = line.find(".setName " + name);
            if (at != std::string::npos && at + 9 + name.size() == line.size()) {
                return line.substr(0, at);
            }
        }
        return std::string();
    };
    // Looked up first, because endFrame clears the log that holds the naming calls.
    const std::string slotDummy = idNamed("Framebuffer Renderer Slot Dummy");
    const std::string tmemDummy = idNamed("Framebuffer Renderer TMEM Dummy");
    ASSERT_FALSE(slotDummy.empty());
    ASSERT_FALSE(tmemDummy.empty());
    const auto endFrame = [&] {
        device.log.clear();
        renderer->endFramebuffers(&worker, &workload.drawBuffers, &workload.outputBuffers);
        renderer->waitForUploaders();
        // No recording follows in this test, so the copies and barriers of the frame are dropped
        // by hand; the next frame then starts without the copy.
        renderer->framebufferTextures.clear();
        renderer->textureBarriers.clear();
    };
    // True when the current log has a write of this texture at this descriptor index.
    const auto wrote = [&](uint32_t index, const std::string& texture) {
        for (const std::string& line : device.log.calls()) {
            if (line.find(".setTexture " + std::to_string(index) + " " + texture + " ") != std::string::npos) {
                return true;
            }
        }
        return false;
    };

    VE64::Texture cached;
    cached.texture =
        device.createTexture(ruzid::RenderTextureDesc::Texture2D(4, 4, 1, ruzid::RenderFormat::R8G8B8A8_UNORM, 0));
    ruzid::RenderTextureDesc tmemDesc;
    tmemDesc.dimension = ruzid::RenderTextureDimension::TEXTURE_1D;
    tmemDesc.width = 4096;
    tmemDesc.format = ruzid::RenderFormat::R8_UINT;
    // The slot has both a decoded texture and a TMEM one, so it takes a descriptor in each of the
    // two arrays, and both have to be replaced later.
    cached.tmem = device.createTexture(tmemDesc);
    renderer->textureObjects = {&cached};
    renderer->textureReplacements = {nullptr};
    renderer->textureVersions = {1};
    renderer->textureSlotCount = 1;
    renderer->textureGlobalVersion = 1;
    VE64::FramebufferManager::TileCopy copy;
    copy.texture =
        device.createTexture(ruzid::RenderTextureDesc::Texture2D(32, 32, 1, ruzid::RenderFormat::R8G8B8A8_UNORM, 0));
    // Framebuffer copies are numbered after the cache's slots; with one slot in use, the copy gets
    // index 1.
    ASSERT_EQ(renderer->getTextureIndex(copy), 1u);
    endFrame();
    const uint32_t slot0 = renderer->textureSet->gTextures;
    ASSERT_TRUE(wrote(slot0, static_cast<const test_support::FakeRenderTexture*>(cached.texture.get())->id));
    ASSERT_TRUE(wrote(slot0 + 1, static_cast<const test_support::FakeRenderTexture*>(copy.texture.get())->id));

    // Next frame: the cache evicted slot 0 (its version moved) and no copy is drawn.
    renderer->textureObjects = {nullptr};
    renderer->textureSlotCount = 1;
    // The version moves together with the texture going away; the slot is rewritten because of
    // that change.
    renderer->textureVersions = {2};
    renderer->textureGlobalVersion = 2;
    endFrame();
    const struct {
        const char* what;
        uint32_t index;
        const std::string& texture;
    } cases[] = {
        {"evicted slot, decoded array", slot0, slotDummy},
        {"evicted slot, TMEM array", renderer->tmemSet->gTextures, tmemDummy},
        {"slot lent to a framebuffer copy", slot0 + 1, slotDummy},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_TRUE(wrote(c.index, c.texture));
    }
}

TEST_F(FramebufferRendererTest, FramebufferTextureIndicesPastTheArrayAreNotWritten) {
    // 31 cache slots: tile copies take 31 and 32; the array holds 32.
    renderer->textureSlotCount = 31;
    VE64::FramebufferManager::TileCopy first, second;
    first.texture =
        device.createTexture(ruzid::RenderTextureDesc::Texture2D(32, 32, 1, ruzid::RenderFormat::R8G8B8A8_UNORM, 0));
    second.texture =
        device.createTexture(ruzid::RenderTextureDesc::Texture2D(32, 32, 1, ruzid::RenderFormat::R8G8B8A8_UNORM, 0));
    EXPECT_EQ(renderer->getTextureIndex(first), 31u);
    // The index is handed out although the array ends at 31, and the barrier is added too. The
    // limit is applied when the descriptors are written.
    EXPECT_EQ(renderer->getTextureIndex(second), 32u);
    EXPECT_EQ(renderer->textureBarriers.size(), 2u);
    device.log.clear();
    renderer->endFramebuffers(&worker, &workload.drawBuffers, &workload.outputBuffers);
    renderer->waitForUploaders();
    // 31 slots ask for 31 + 15 + 1 = 47, which the array length cuts to 32.
    EXPECT_EQ(renderer->textureSetCapacityInUse, 32u);
    const auto written = [&](const VE64::FramebufferManager::TileCopy& copy) {
        const std::string id = static_cast<const test_support::FakeRenderTexture*>(copy.texture.get())->id;
        for (const std::string& line : device.log.calls()) {
            if (line.find(".setTexture ") != std::string::npos && line.find(" " + id + " ") != std::string::npos) {
                return true;
            }
        }
        return false;
    };
    // Index 31 is the last one that fits and is written; index 32 would land beyond the array and
    // is left out.
    EXPECT_TRUE(written(first));
    EXPECT_FALSE(written(second));
}

TEST_F(FramebufferRendererTest, FramebufferTilesTakeTheirCopysScaleAndKeepTheirUpperFlags) {
    VE64::FramebufferManager manager;
    // The tile finds this copy by its number: tmemHashOrID holds the copy's id when tileCopyUsed
    // is set.
    VE64::FramebufferManager::TileCopy& copy = manager.tileCopies[5];
    copy.id = 5;
    copy.texture =
        device.createTexture(ruzid::RenderTextureDesc::Texture2D(64, 32, 1, ruzid::RenderFormat::R8G8B8A8_UNORM, 0));
    copy.textureWidth = 64;
    copy.textureHeight = 32;
    copy.width = 32;
    copy.height = 16;
    copy.ulScale[1] = false;
    std::vector<VE64::DrawCallTile> tiles(3);
    for (VE64::DrawCallTile& t : tiles) {
        t.valid = true;
        t.tileCopyUsed = true;
        t.sampleWidth = 16;
        t.sampleHeight = 16;
        t.tmemHashOrID = 5;
    }
    tiles[1].tmemHashOrID = 9; // no such copy
    tiles[2].valid = false;
    std::vector<interop::GPUTile> gpu(3);
    for (interop::GPUTile& g : gpu) {
        // The flags start with bits set in both halves, so the result shows which ones the call
        // touches.
        g.flags = 0xABCD00FF;
    }
    renderer->createGPUTiles(tiles.data(), 3, gpu.data(), &manager, nullptr, 1);
    EXPECT_FLOAT_EQ(gpu[0].tcScale.x, 2.0f);
    EXPECT_FLOAT_EQ(gpu[0].tcScale.y, 1.0f);
    EXPECT_FLOAT_EQ(gpu[0].ulScale.x, 2.0f);
    EXPECT_FLOAT_EQ(gpu[0].ulScale.y, 1.0f);
    EXPECT_FLOAT_EQ(gpu[0].textureDimensions.x, 64.0f);
    // 0xFF becomes 0xE7, so bits 3 and 4 are cleared while the upper half stays as it was.
    EXPECT_EQ(gpu[0].flags, 0xABCD00E7u);
    // A tile without its copy and an invalid tile are passed over: their flags keep the starting
    // value and the scale stays 0.
    for (size_t i : {1u, 2u}) {
        SCOPED_TRACE(i);
        EXPECT_EQ(gpu[i].flags, 0xABCD00FFu);
        EXPECT_FLOAT_EQ(gpu[i].tcScale.x, 0.0f);
    }
}

} // namespace
