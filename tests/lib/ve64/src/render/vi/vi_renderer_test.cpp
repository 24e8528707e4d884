/*
 * Checks where the VI picture lands in a window and what the renderer records to draw it. The
 * placement test calls the static viewport function directly with a table of window sizes and
 * modes. The other tests render through a fake device, whose log and stored push constants show
 * the draw, the pushed picture size and gamma, and when a new descriptor set is made. A mode or
 * window without a picture gives empty rectangles, and rendering without a mode records no
 * commands.
 */
#include <bit>
#include <cstring>

#include <gtest/gtest.h>

#include "render/ve64_vi_renderer.h"
#include "shared/ve64_gpu_records.h"
#include "test_support/fake_render_device.h"
#include "test_support/vi_modes.h"

namespace {

using Filtering = VE64::UserConfiguration::Filtering;
using hlslpp::float2;
using test_support::FakeRenderSwapChain;
using VE64::VIRenderer;

TEST(VIPlacement, ThePictureIsCentredAndFitted) {
    struct Case {
        const char* name;
        uint32_t windowWidth, windowHeight;
        VE64::VI vi;
        float2 scale;
        uint32_t multiplier;
        bool useVISize;
        ruzid::RenderViewport viewport;
        ruzid::RenderRect scissor;
    };
    const VE64::VI vi320 = test_support::vi_modes::progressive320();
    const VE64::VI vi640 = test_support::vi_modes::serrated640();
    // The picture keeps 4:3 inside the window: 960 lines allow 1280 columns, leaving (1600 - 1280)
    // / 2 = 160 on both sides. Widened by 4/3 it becomes 16:9, so the width limits it: 1600
    // columns give 900 lines and (960 - 900) / 2 = 30 above and below. In the 641-pixel window the
    // left edge is 0.5 and the right edge 640.5, which the scissor rounds to 1 and 641 while the
    // viewport keeps the fraction.
    const Case cases[] = {
        {"bars left and right", 1600, 960, vi320, {1, 1}, 1, true, {160, 0, 1280, 960}, {160, 0, 1440, 960}},
        {"widened: bars above and below",
         1600,
         960,
         vi320,
         {1.3333334f, 1},
         1,
         true,
         {0, 30, 1600, 900},
         {0, 30, 1600, 930}},
        {"fills a 4:3 window", 1280, 960, vi320, {1, 1}, 1, true, {0, 0, 1280, 960}, {0, 0, 1280, 960}},
        {"placed as 320 x 240", 1600, 960, vi640, {1, 1}, 1, false, {160, 0, 1280, 960}, {160, 0, 1440, 960}},
        {"downsampled", 1600, 960, vi320, {2, 2}, 2, true, {160, 0, 1280, 960}, {160, 0, 1440, 960}},
        {"scissor rounds halves away from zero",
         641,
         480,
         vi320,
         {1, 1},
         1,
         true,
         {0.5f, 0, 640, 480},
         {1, 0, 641, 480}},
        {"no VI mode", 1600, 960, VE64::VI{}, {1, 1}, 1, true, {0, 0, 0, 0}, {0, 0, 0, 0}},
        {"no window", 0, 0, vi320, {1, 1}, 1, true, {0, 0, 0, 0}, {0, 0, 0, 0}},
        {"window without height", 640, 0, vi320, {1, 1}, 1, true, {0, 0, 0, 0}, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const FakeRenderSwapChain swapChain(c.windowWidth, c.windowHeight);
        // Filled with 9 beforehand, so that a call which returned early without writing its
        // outputs would fail the cases that expect zeros.
        ruzid::RenderViewport viewport{9, 9, 9, 9, 9, 9};
        ruzid::RenderRect scissor{9, 9, 9, 9};
        VIRenderer::getViewportAndScissor(&swapChain, &c.vi, c.scale, c.multiplier, c.useVISize, viewport, scissor);
        EXPECT_NEAR(viewport.x, c.viewport.x, 1e-3f);
        EXPECT_NEAR(viewport.y, c.viewport.y, 1e-3f);
        EXPECT_NEAR(viewport.width, c.viewport.width, 1e-3f);
        EXPECT_NEAR(viewport.height, c.viewport.height, 1e-3f);
        // The depth range is 0 to 1 even when the rectangle is empty.
        EXPECT_EQ(viewport.minDepth, 0.0f);
        EXPECT_EQ(viewport.maxDepth, 1.0f);
        EXPECT_EQ(scissor.left, c.scissor.left);
        EXPECT_EQ(scissor.top, c.scissor.top);
        EXPECT_EQ(scissor.right, c.scissor.right);
        EXPECT_EQ(scissor.bottom, c.scissor.bottom);
    }
}

// Holds a renderer with a fake device, a list that is already begun and a 1600 x 960 window. The
// device is declared first because the list and the texture are created from it, and members are
// destroyed in reverse order.
class RecordedVI : public ::testing::Test {
protected:
    RecordedVI() : list(device.createCommandQueue(ruzid::RenderCommandListType::DIRECT)->createCommandList()) {
        library.samplerLibrary.setup(&device);
        texture = device.createTexture(
            ruzid::RenderTextureDesc::Texture2D(640, 480, 1, ruzid::RenderFormat::R8G8B8A8_UNORM, 0));
        list->begin();
        // Drops the setup calls, including the list's begin, so that the counts in the tests start
        // from zero.
        device.log.clear();
    }
    // Stores the address of the VI, so the caller must keep it alive until render has returned.
    VIRenderer::RenderParams params(const VE64::VI& vi, Filtering filtering) {
        VIRenderer::RenderParams p;
        p.device = &device;
        p.commandList = list.get();
        p.texture = texture.get();
        p.swapChain = &swapChain;
        p.shaderLibrary = &library;
        p.textureSize = {640, 480};
        p.filtering = filtering;
        p.vi = &vi;
        return p;
    }
    size_t count(const std::string& prefix) const { return device.log.matching(prefix).size(); }

    test_support::FakeRenderDevice device;
    std::unique_ptr<ruzid::RenderCommandList> list;
    std::unique_ptr<ruzid::RenderTexture> texture;
    FakeRenderSwapChain swapChain{1600, 960};
    VE64::ShaderLibrary library{false, false};
    VIRenderer renderer;
};

// The pushed picture size is the VI's 640 x 480 times the resolution scale of 1.5, giving 960 x
// 720, although useVISize is off for the placement. The texture size is pushed unscaled.
TEST_F(RecordedVI, PushesTheVIPictureSizeAndGamma) {
    VE64::VI vi = test_support::vi_modes::serrated640();
    vi.status |= 1u << 3; // gamma
    VIRenderer::RenderParams p = params(vi, Filtering::Linear);
    p.useVISize = false;
    p.resolutionScale = {1.5f, 1.5f};
    renderer.render(p);
    EXPECT_EQ(count("list1.setViewports 1 160,0,1280,960"), 1u);
    EXPECT_EQ(count("list1.drawInstanced 3 1 0 0"), 1u);
    auto* fake = static_cast<test_support::FakeRenderCommandList*>(list.get());
    ASSERT_EQ(fake->pushConstants.size(), 1u);
    interop::VideoInterfaceCB pushed;
    // Must hold before the memcpy, which would otherwise read past the recorded bytes or leave
    // part of the struct unset.
    ASSERT_EQ(fake->pushConstants[0].size(), sizeof(pushed));
    std::memcpy(&pushed, fake->pushConstants[0].data(), sizeof(pushed));
    EXPECT_EQ(pushed.videoResolution.x, 960.0f);
    EXPECT_EQ(pushed.videoResolution.y, 720.0f);
    EXPECT_EQ(pushed.textureResolution.x, 640.0f);
    EXPECT_EQ(pushed.textureResolution.y, 480.0f);
    // Compares the exact float, with no tolerance.
    EXPECT_EQ(pushed.gamma, std::bit_cast<float>(0x3EE8BA2Eu));
}

TEST_F(RecordedVI, TheDescriptorSetFollowsTheSampler) {
    const VE64::VI vi = test_support::vi_modes::progressive320();
    // The counts are running totals, as the log is not cleared between steps. The renderer keeps
    // the set for the last sampler only: going from nearest back to a linear sampler makes a third
    // set, even though the first one used the same sampler. Filtering 7 is outside the listed
    // values and falls back to the linear border sampler.
    struct Step {
        Filtering filtering;
        size_t setsMade;
    };
    // Linear and pixel scaling share the linear border sampler; nearest has its own.
    const Step steps[] = {{Filtering::Linear, 1},
                          {Filtering::AntiAliasedPixelScaling, 1},
                          {Filtering::Nearest, 2},
                          {Filtering::Nearest, 2},
                          {Filtering(7), 3}};
    for (const Step& s : steps) {
        SCOPED_TRACE(testing::Message() << "filtering " << int(s.filtering));
        renderer.render(params(vi, s.filtering));
        EXPECT_EQ(count("device.createDescriptorSet"), s.setsMade);
    }
    EXPECT_EQ(renderer.descriptorSetSampler, library.samplerLibrary.linear.borderBorder.get());
    EXPECT_EQ(count("list1.drawInstanced"), 5u);
}

// A default VI has no mode, so render must return before it touches the list; the prefix matches
// every command logged for list1.
TEST_F(RecordedVI, NothingIsDrawnWithoutAPicture) {
    const VE64::VI noMode;
    renderer.render(params(noMode, Filtering::Linear));
    EXPECT_EQ(count("list1."), 0u);
}

} // namespace
