/*
 * Renders into colour and depth targets on the GPU and compares the texels read back with values
 * worked out on the CPU. A test describes its input as a framebuffer change, records resizes,
 * clears, copies and resolves while a worker execution object is in scope, and reads the result
 * after that scope has closed. The single-sample shader library is shared by the suite, while the
 * multisampling test builds its own for four samples.
 */
#include <array>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "render/ve64_render_target.h"
#include "test_support/gpu_reference.h"
#include "test_support/gpu_shader_harness.h"

namespace {

using ruzid::RenderFormat;
using VE64::Framebuffer;
using VE64::RenderTarget;
using Texel = std::array<uint8_t, 4>;

// The library is built once for the suite, because setting up its shaders needs only the device
// and not the state of a single test.
class RenderTargets : public test_support::GpuShaderTest {
protected:
    static void SetUpTestSuite() {
        GpuShaderTest::SetUpTestSuite();
        // Without a device there is nothing to build shaders on, so the library stays null.
        if (device != nullptr) {
            // The static member is a raw pointer, so ownership is released here and ends with the
            // delete in TearDownTestSuite.
            library = makeLibrary(1).release();
        }
    }
    static void TearDownTestSuite() {
        // The library goes before the base class tears down its own state, because its shaders
        // were made with the shared device. Deleting a null library, when there was no device,
        // does nothing.
        delete library;
        library = nullptr;
        GpuShaderTest::TearDownTestSuite();
    }
    // The sample count must match that of the targets the library will draw to. Setup failures are
    // recorded as test failures, but the library is returned all the same.
    static std::unique_ptr<VE64::ShaderLibrary> makeLibrary(uint32_t samples) {
        auto made = std::make_unique<VE64::ShaderLibrary>(false, false);
        ruzid::RenderMultisampling multisampling;
        multisampling.sampleCount = samples;
        EXPECT_TRUE(made->setupCommonShaders(renderInterface, device));
        EXPECT_TRUE(made->setupMultisamplingShaders(renderInterface, device, multisampling));
        return made;
    }

    // A change of w × h console pixels: the colours or depths given, drawn where the
    // flag is not 0.
    VE64::FramebufferChange change(uint32_t w, uint32_t h, const std::vector<test_support::gpu::float4>& colors,
                                   const std::vector<float>& depths, const std::vector<uint32_t>& flags) {
        VE64::FramebufferChange made;
        made.width = w;
        made.height = h;
        made.drawDescriptorSet = std::make_unique<VE64::FramebufferDrawChangesDescriptorSet>(device);
        const std::vector<test_support::gpu::float4> noColors(w * h);
        const std::vector<float> noDepths(w * h);
        ruzid::RenderDescriptorSet* set = made.drawDescriptorSet->get();
        set->setTexture(
            made.drawDescriptorSet->gColor,
            image2D(w, h, RenderFormat::R32G32B32A32_FLOAT, colors.empty() ? noColors.data() : colors.data()).texture,
            ruzid::RenderTextureLayout::SHADER_READ);
        set->setTexture(
            made.drawDescriptorSet->gDepth,
            image2D(w, h, RenderFormat::R32_FLOAT, depths.empty() ? noDepths.data() : depths.data()).texture,
            ruzid::RenderTextureLayout::SHADER_READ);
        set->setTexture(made.drawDescriptorSet->gBoolean, image2D(w, h, RenderFormat::R32_UINT, flags.data()).texture,
                        ruzid::RenderTextureLayout::SHADER_READ);
        return made;
    }

    // T must match the texel layout of the texture: four bytes for a normal colour target, four
    // 16-bit values for a wide one, one float for depth.
    template <typename T> std::vector<T> read(ruzid::RenderTexture* texture) {
        test_support::ShaderResource r;
        r.texture = texture;
        return readImage<T>(r);
    }

    static inline VE64::ShaderLibrary* library = nullptr;
};

TEST_F(RenderTargets, ClearsGiveOpaqueBlackAndTheFarDepth) {
    RenderTarget color(0x100, Framebuffer::Type::Color, {}, false);
    // The last argument is what differs from the target above, and it selects 16 bits per channel,
    // as the read-back below shows.
    RenderTarget wide(0x100, Framebuffer::Type::Color, {}, true);
    RenderTarget depth(0x200, Framebuffer::Type::Depth, {}, false);
    {
        // The execution object lives only in this block, so it has been destroyed before the
        // textures are read.
        VE64::RenderWorkerExecution execution(worker.get());
        for (RenderTarget* target : {&color, &wide, &depth}) {
            EXPECT_TRUE(target->resize(worker.get(), 5, 3));
        }
        color.clearColorTarget(worker.get());
        wide.clearColorTarget(worker.get());
        depth.clearDepthTarget(worker.get());
    }
    for (const Texel& texel : read<Texel>(color.texture.get())) {
        EXPECT_EQ(texel, (Texel{0, 0, 0, 255}));
    }
    for (const std::array<uint16_t, 4>& texel : read<std::array<uint16_t, 4>>(wide.texture.get())) {
        // 65535 is full scale for a 16-bit channel, the counterpart of 255 above.
        EXPECT_EQ(texel, (std::array<uint16_t, 4>{0, 0, 0, 65535}));
    }
    for (const float d : read<float>(depth.texture.get())) {
        EXPECT_EQ(d, 1.0f);
    }
}

TEST_F(RenderTargets, ChangesDrawOnlyTheFlaggedPixels) {
    constexpr uint32_t W = 4, H = 2;
    // Channels are only 0 or 1, so scaling by 255 is exact and the comparison needs no tolerance.
    // Pixel 3 is white with alpha 0 and is flagged, which shows that alpha is written as given and
    // not blended.
    const std::vector<test_support::gpu::float4> colors = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}, {1, 1, 1, 0},
                                                           {1, 1, 0, 1}, {0, 1, 1, 1}, {1, 0, 1, 1}, {1, 1, 1, 1}};
    // Pixels 0, 2, 3 and 6 are drawn. The others have colours too, so drawing one by mistake would
    // show.
    const std::vector<uint32_t> flags = {1, 0, 1, 1, 0, 0, 1, 0};
    const VE64::FramebufferChange fbChange = change(W, H, colors, {}, flags);
    RenderTarget target(0x100, Framebuffer::Type::Color, {}, false);
    {
        VE64::RenderWorkerExecution execution(worker.get());
        target.resize(worker.get(), W, H);
        // The clear gives unflagged pixels a known value: pixel 1 is green in the change but must
        // read back as 0, 0, 0, 255.
        target.clearColorTarget(worker.get());
        target.copyFromChanges(worker.get(), fbChange, W, H, 0, library);
    }
    const std::vector<Texel> texels = read<Texel>(target.texture.get());
    for (uint32_t i = 0; i < W * H; i++) {
        SCOPED_TRACE(testing::Message() << "pixel " << i);
        const Texel drawn{uint8_t(colors[i].x * 255), uint8_t(colors[i].y * 255), uint8_t(colors[i].z * 255),
                          uint8_t(colors[i].w * 255)};
        EXPECT_EQ(texels[i], flags[i] != 0 ? drawn : (Texel{0, 0, 0, 255}));
    }
}

TEST_F(RenderTargets, DepthSurvivesTheTripThroughColour) {
    // Every 16-bit depth word whose depth converts back to the same word.
    constexpr uint32_t W = 256, H = 256;
    // 256 × 256 is 65536, one pixel for each 16-bit word, so the pixel index is also the depth
    // word.
    std::vector<float> depths(W * H);
    std::vector<bool> representable(W * H);
    for (uint32_t z = 0; z < W * H; z++) {
        depths[z] = test_support::gpu::depthFloatFromZ(z);
        // Words that do not survive the CPU conversion there and back are left out, since the trip
        // through colour cannot be expected to keep them.
        representable[z] = test_support::gpu::zFromDepthFloat(depths[z]) == z;
    }
    const VE64::FramebufferChange fbChange = change(W, H, {}, depths, std::vector<uint32_t>(W * H, 1));
    RenderTarget depth(0x100, Framebuffer::Type::Depth, {}, false);
    RenderTarget color(0x100, Framebuffer::Type::Color, {}, false);
    {
        VE64::RenderWorkerExecution execution(worker.get());
        depth.resize(worker.get(), W, H);
        color.resize(worker.get(), W, H);
        depth.clearDepthTarget(worker.get());
        depth.copyFromChanges(worker.get(), fbChange, W, H, 0, library);
        color.copyFromTarget(worker.get(), &depth, 0, 0, W, H, library);
        // Clearing to the far depth wipes the original values, so what is read back can only have
        // come from the colour target.
        depth.clearDepthTarget(worker.get());
        depth.copyFromTarget(worker.get(), &color, 0, 0, W, H, library);
    }
    const std::vector<float> back = read<float>(depth.texture.get());
    uint32_t checked = 0;
    for (uint32_t z = 0; z < W * H; z++) {
        if (representable[z]) {
            SCOPED_TRACE(testing::Message() << "z " << z);
            // The comparison is exact: the copy must give the same float, not just a near one.
            EXPECT_EQ(back[z], depths[z]);
            checked++;
        }
    }
    // Guards against a pass with nothing compared, should no word count as representable.
    EXPECT_GT(checked, 0u);
    // Being drawn to marks the target's resolved texture as out of date, and no resolve has run
    // since.
    EXPECT_TRUE(color.resolvedTextureDirty);
}

// Four samples at the standard positions. A change drawn at scale (1.5, 1) over two
// console pixels starts half a pixel in: pixel 0 gets the two samples right of its
// centre, pixel 1 all four; the scissor ends at pixel 3.
TEST_F(RenderTargets, MultisampledTargetsResolveToTheSampleMean) {
    if (!hasFourSampleTargets()) {
        GTEST_SKIP() << "the device offers no 4-sample targets";
    }
    // The shared library was set up for one sample, so this test needs one whose pipelines fit
    // 4-sample targets.
    const std::unique_ptr<VE64::ShaderLibrary> four = makeLibrary(4);
    ruzid::RenderMultisampling multisampling;
    multisampling.sampleCount = 4;
    const VE64::FramebufferChange fbChange = change(2, 1, {{1, 1, 1, 1}, {1, 1, 1, 1}}, {}, {1, 1});
    for (const bool hardware : {true, false}) {
        SCOPED_TRACE(hardware ? "by hardware" : "by shader");
        // Both ways of resolving must give the same texels, so the expected values are shared.
        four->hardwareResolve = hardware;
        // A fresh target for each round keeps the second from reading what the first resolved.
        RenderTarget target(0x100, Framebuffer::Type::Color, multisampling, false);
        {
            VE64::RenderWorkerExecution execution(worker.get());
            target.resize(worker.get(), 4, 1);
            target.resolutionScale = {1.5f, 1.0f};
            target.clearColorTarget(worker.get());
            target.copyFromChanges(worker.get(), fbChange, 2, 1, 0, four.get());
            target.resolveTarget(worker.get(), four.get());
        }
        ASSERT_TRUE(target.usesResolve());
        EXPECT_EQ(target.getResolvedTexture(), target.resolvedTexture.get());
        EXPECT_FALSE(target.resolvedTextureDirty);
        const std::vector<Texel> texels = read<Texel>(target.resolvedTexture.get());
        // Two of four samples in pixel 0 are white, so the mean is (255 + 255 + 0 + 0) / 4 =
        // 127.5. Alpha is 255 throughout because the clear and the change are both opaque.
        const Texel expected[] = {{128, 128, 128, 255}, {255, 255, 255, 255}, {0, 0, 0, 255}, {0, 0, 0, 255}};
        for (uint32_t x = 0; x < 4; x++) {
            SCOPED_TRACE(testing::Message() << "pixel " << x);
            for (int c = 0; c < 4; c++) {
                // The tolerance of 1 allows 127.5 to be rounded either way.
                EXPECT_NEAR(texels[x][c], expected[x][c], 1);
            }
        }
    }
}

// With one sample there is nothing to average, so the resolved texture and view are the target's
// own.
TEST_F(RenderTargets, SingleSampleTargetsAreTheirOwnResolve) {
    RenderTarget target(0x100, Framebuffer::Type::Color, {}, false);
    {
        VE64::RenderWorkerExecution execution(worker.get());
        target.resize(worker.get(), 2, 2);
        target.clearColorTarget(worker.get());
        target.resolveTarget(worker.get(), library);
    }
    EXPECT_FALSE(target.usesResolve());
    EXPECT_EQ(target.getResolvedTexture(), target.texture.get());
    EXPECT_EQ(target.getResolvedTextureView(), target.textureView.get());
    // The resolve had no work to do and leaves the flag as it was, unlike the multisampled case,
    // where it is cleared.
    EXPECT_TRUE(target.resolvedTextureDirty);
}

TEST_F(RenderTargets, DownsamplingAveragesEachBox) {
    constexpr uint32_t W = 8, H = 4;
    std::vector<test_support::gpu::float4> colors(W * H);
    for (uint32_t i = 0; i < W * H; i++) {
        // Neighbouring pixels differ in red, green and blue, so a box that took a wrong pixel
        // would miss the mean. In box 0,0 red is 0, 85, 0, 85 with a mean of 42.5, and blue is 0,
        // 255, 0, 255 with a mean of 127.5.
        colors[i] = {float(i % 4) / 3.0f, float(i / W) / 3.0f, (i % 2) ? 1.0f : 0.0f, 1.0f};
    }
    const VE64::FramebufferChange fbChange = change(W, H, colors, {}, std::vector<uint32_t>(W * H, 1));
    RenderTarget target(0x100, Framebuffer::Type::Color, {}, false);
    target.downsampleMultiplier = 2;
    {
        VE64::RenderWorkerExecution execution(worker.get());
        target.resize(worker.get(), W, H);
        // No clear is needed first, since each pixel is flagged and so gets drawn.
        target.copyFromChanges(worker.get(), fbChange, W, H, 0, library);
        target.downsampleTarget(worker.get(), library);
    }
    // The expected means come from the texels the target really holds, so rounding on the first
    // draw does not count against the downsampling.
    const std::vector<Texel> source = read<Texel>(target.texture.get());
    const std::vector<Texel> boxes = read<Texel>(target.downsampledTexture.get());
    // Stops the test before the loops below could index past a result of the wrong size.
    ASSERT_EQ(boxes.size(), size_t(W / 2 * H / 2));
    for (uint32_t y = 0; y < H / 2; y++) {
        for (uint32_t x = 0; x < W / 2; x++) {
            SCOPED_TRACE(testing::Message() << "box " << x << "," << y);
            for (int c = 0; c < 4; c++) {
                float sum = 0.0f;
                for (uint32_t j = 0; j < 2; j++) {
                    for (uint32_t i = 0; i < 2; i++) {
                        // Box 1,1 covers source texels 18, 19, 26 and 27: rows 2 and 3, columns 2
                        // and 3.
                        sum += source[(2 * y + j) * W + 2 * x + i][c];
                    }
                }
                EXPECT_NEAR(boxes[y * (W / 2) + x][c], sum / 4.0f, 1.0f) << "channel " << c;
            }
        }
    }
}

} // namespace
