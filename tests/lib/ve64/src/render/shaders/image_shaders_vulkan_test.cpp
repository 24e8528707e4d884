// The filter, histogram and video-interface shaders on the software Vulkan device,
// against their CPU references. Sampled results are held to 2/255: the device's
// bilinear weights have 8 bits of sub-texel precision.
#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "shared/ve64_gpu_records.h"
#include "test_support/gpu_reference.h"
#include "test_support/gpu_shader_harness.h"

namespace {

using namespace ruzid;
using namespace test_support::gpu;
using test_support::ShaderResources;

constexpr float SampledTolerance = 2.0f / 255.0f;

Image gradient(uint32_t width, uint32_t height) {
    Image image(width, height);
    for (uint32_t y = 0; y < height; y++) {
        for (uint32_t x = 0; x < width; x++) {
            const uint32_t i = y * width + x;
            // Red and alpha jump from pixel to pixel, so reading a wrong neighbour shows. Green
            // depends only on x and blue only on y, so the channel that fails hints at the
            // direction of a shift.
            image.at(x, y) = {float(i * 37 % 101) / 100.0f, float(x) / float(width), float(y) / float(height),
                              float(i * 53 % 89) / 88.0f};
        }
    }
    return image;
}

void expectImagesNear(const std::vector<float4>& gpu, const Image& cpu, float tolerance) {
    // The sizes must match before the loop, which indexes both images with the same i. A failed
    // ASSERT leaves this function at the first bad channel, so a wrong image gives one message,
    // but the calling test goes on.
    ASSERT_EQ(gpu.size(), cpu.texels.size());
    for (uint32_t i = 0; i < gpu.size(); i++) {
        for (int c = 0; c < 4; c++) {
            ASSERT_NEAR(gpu[i][c], cpu.texels[i][c], tolerance)
                << "pixel " << i % cpu.width << "," << i / cpu.width << " channel " << c;
        }
    }
}

class ImageShaders : public test_support::GpuShaderTest {};

TEST_F(ImageShaders, BoxFilterAveragesBlocksAndWritesOnlyInsideTheOutput) {
    struct Case {
        const char* name;
        uint32_t inW, inH, outW, outH;
        int32_t scaleX, scaleY, misX, misY;
    };
    // Each input size is the output size times the scale, as in 30x12 = 10x3 times 3x4, so the
    // blocks cover the whole input. The last case uses unequal scales, which would expose swapped
    // axes.
    const Case cases[] = {
        {"2x2 to 1x1", 2, 2, 1, 1, 2, 2, 0, 0},
        {"20x12 to 10x6, misaligned", 20, 12, 10, 6, 2, 2, 1, -1},
        {"30x12 to 10x3", 30, 12, 10, 3, 3, 4, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Image input = gradient(c.inW, c.inH);
        ShaderResources r;
        r["gInput"] = image2D(c.inW, c.inH, RenderFormat::R32G32B32A32_FLOAT, input.texels.data());
        r["gOutput"] = image2D(c.outW, c.outH, RenderFormat::R32G32B32A32_FLOAT, nullptr, true);
        interop::BoxFilterCB cb;
        cb.Resolution = {int32_t(c.inW), int32_t(c.inH)};
        cb.ResolutionScale = {c.scaleX, c.scaleY};
        cb.Misalignment = {c.misX, c.misY};
        // The group count rounds up to whole groups of 8 pixels. An output 10 wide gets (10 + 7) /
        // 8 = 2 groups, or 16 columns, so some invocations land past its edge.
        dispatch("BoxFilterCS", r, &cb, (c.outW + 7) / 8, (c.outH + 7) / 8);
        expectImagesNear(readImage<float4>(r["gOutput"]), boxFilter(input, cb, c.outW, c.outH), 1e-6f);
    }
    // The mean of four texels.
    const Image four = gradient(2, 2);
    // Tests the CPU reference itself, which the cases above rely on. The red values are 0, 0.37,
    // 0.74 and 0.10, so the mean has to be 0.3025.
    const Image mean = boxFilter(four, {{2, 2}, {2, 2}, {0, 0}}, 1, 1);
    EXPECT_FLOAT_EQ(mean.at(0, 0).x, (four.texels[0].x + four.texels[1].x + four.texels[2].x + four.texels[3].x) / 4);
}

TEST_F(ImageShaders, GaussianFilterWeighsInteriorEdgesAndCorners) {
    // 6 x 5 covers the interior, the four edges and the four corners.
    constexpr uint32_t W = 6, H = 5;
    const Image input = gradient(W, H);
    ShaderResources r;
    r["gInput"] = image2D(W, H, RenderFormat::R32G32B32A32_FLOAT, input.texels.data());
    r["gOutput"] = image2D(W, H, RenderFormat::R32G32B32A32_FLOAT, nullptr, true);
    r["gSampler"] = sampler(RenderFilter::LINEAR);
    interop::TextureCB cb;
    cb.TextureSize = {W, H};
    cb.TexelSize = {1.0f / W, 1.0f / H};
    dispatch("GaussianFilterRGB3x3CS", r, &cb, 1, 1);
    const Image expected = gaussianFilter3x3(input, cb);
    // The shader reads through a linear sampler, so the wider tolerance applies here in place of
    // the 1e-6 that is enough for the box filter.
    expectImagesNear(readImage<float4>(r["gOutput"]), expected, SampledTolerance);
}

TEST_F(ImageShaders, BicubicScalingSpreadsTheInputOverTheOutput) {
    const Image input = gradient(4, 4);
    ShaderResources r;
    r["gInput"] = image2D(4, 4, RenderFormat::R32G32B32A32_FLOAT, input.texels.data());
    r["gOutput"] = image2D(7, 5, RenderFormat::R32G32B32A32_FLOAT, nullptr, true);
    r["gSampler"] = sampler(RenderFilter::LINEAR);
    // 7/4 and 5/4 are not whole numbers, so the output pixels fall at varying positions between
    // the input texels, and at different ones on each axis.
    const interop::BicubicCB cb{{4, 4}, {7, 5}};
    dispatch("BicubicScalingCS", r, &cb, 1, 1);
    expectImagesNear(readImage<float4>(r["gOutput"]), bicubicScaling(input, cb), SampledTolerance);
}

TEST_F(ImageShaders, VideoInterfaceShowsThePictureWithGammaAndOpaqueAlpha) {
    // A texture larger than the picture: only its top-left 6 x 4 texels are shown; the
    // texels past it are white and must not bleed in.
    constexpr uint32_t TexW = 8, TexH = 6, WinW = 15, WinH = 11;
    Image texture = gradient(TexW, TexH);
    for (uint32_t y = 0; y < TexH; y++) {
        for (uint32_t x = 0; x < TexW; x++) {
            if (x >= 6 || y >= 4) {
                texture.at(x, y) = float4(1.0f);
            }
        }
    }
    struct Case {
        const char* shader;
        bool pixelForm;
        float gamma;
    };
    const Case cases[] = {
        {"VideoInterfacePSRegular", false, 1.0f},
        {"VideoInterfacePSRegular", false, 1.0f / 2.2f},
        {"VideoInterfacePSPixel", true, 1.0f},
        {"VideoInterfacePSPixel", true, 1.0f / 2.2f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.shader << " gamma " << c.gamma);
        ShaderResources r;
        r["gInput"] = image2D(TexW, TexH, RenderFormat::R32G32B32A32_FLOAT, texture.texels.data());
        r["gSampler"] = sampler(RenderFilter::LINEAR);
        interop::VideoInterfaceCB cb;
        cb.videoResolution = {6.0f, 4.0f};
        cb.textureResolution = {float(TexW), float(TexH)};
        cb.gamma = c.gamma;
        Draw draw;
        // The window is 2.5 times as wide and 2.75 times as high as the 6 x 4 picture, so both
        // shader forms have to deal with window pixels that straddle two texels.
        draw.color = renderTarget(WinW, WinH, RenderFormat::R32G32B32A32_FLOAT);
        drawFullScreen(c.shader, r, &cb, draw);
        const auto pixels = readImage<float4>(draw.color);
        Image expected(WinW, WinH);
        for (uint32_t y = 0; y < WinH; y++) {
            for (uint32_t x = 0; x < WinW; x++) {
                expected.at(x, y) = videoInterfacePixel(texture, cb, c.pixelForm, WinW, WinH, x, y);
            }
        }
        expectImagesNear(pixels, expected, SampledTolerance);
        for (const float4& pixel : pixels) {
            // Checked exactly, because the tolerance above would let an alpha of 0.993 through.
            // The input's alpha varies from texel to texel, so an alpha passed on from the texture
            // would fail.
            ASSERT_EQ(pixel.w, 1.0f);
        }
    }
}

TEST_F(ImageShaders, HistogramClearsCountsAndSetsTheAverage) {
    // Clear: all 64 bins, nothing after them.
    ShaderResources clear;
    // The four words after the 64 bins act as a guard: everything starts at 0xFFFFFFFF, and a
    // clear that runs too far would turn some of them to zero.
    clear["LuminanceHistogram"] = structured(std::vector<uint32_t>(68, 0xFFFFFFFFu), true);
    dispatch("HistogramClearCS", clear, nullptr, 1, 1);
    std::vector<uint32_t> cleared(68, 0u);
    std::fill(cleared.begin() + 64, cleared.end(), 0xFFFFFFFFu);
    EXPECT_EQ(read<uint32_t>(clear["LuminanceHistogram"]), cleared);

    // Count: 20 x 10 pixels over partial groups, the last column outside the input.
    constexpr uint32_t W = 20, H = 10;
    Image input(W, H);
    for (uint32_t i = 0; i < W * H; i++) {
        // Every 17th pixel is black and the rest spread from 0 to just under 4, so that both the
        // first and the last bin receive pixels. The checks on bins 0 and 63 hold the data to
        // that.
        const float l = i % 17 == 0 ? 0.0f : float(i * 7919 % 1000) / 250.0f;
        input.texels[i] = {l, l * 0.5f, l * 2.0f, 1.0f};
    }
    interop::LuminanceHistogramCB countCb;
    // One less than the real width, so the shader has to go by this value and not by the texture's
    // size. 19 * 10 = 190 pixels are counted, while the 3 x 2 groups span 24 x 16.
    countCb.inputWidth = W - 1;
    countCb.inputHeight = H;
    countCb.minLuminance = 0.25f;
    countCb.oneOverLuminanceRange = 1.0f / 2.0f;
    ShaderResources count;
    count["HDRTexture"] = image2D(W, H, RenderFormat::R32G32B32A32_FLOAT, input.texels.data());
    // Takes the buffer that HistogramClearCS has just zeroed. The counts start from what the bins
    // hold, so the clear has to come first.
    count["LuminanceHistogram"] = clear["LuminanceHistogram"];
    dispatch("LuminanceHistogramCS", count, &countCb, (W + 7) / 8, (H + 7) / 8);
    const std::vector<uint32_t> bins = luminanceHistogram(input, countCb);
    std::vector<uint32_t> counted = read<uint32_t>(count["LuminanceHistogram"]);
    // Drops the four guard words, since the reference returns the 64 bins alone.
    counted.resize(64);
    EXPECT_EQ(counted, bins);
    EXPECT_GT(bins[0], 0u);
    EXPECT_GT(bins[63], 0u);

    // Average, eased from the previous value; a previous value that is not finite
    // restarts from 1.
    struct Case {
        float previous;
        float minLuminance;
    };
    const Case cases[] = {
        {0.5f, 0.25f},
        {std::numeric_limits<float>::quiet_NaN(), 0.25f},
        {std::numeric_limits<float>::infinity(), 0.25f},
        {0.0f, -10.0f}, // eases below 0: held at 0.000001
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "previous " << c.previous << " minimum " << c.minLuminance);
        ShaderResources average;
        // Uses the bins from the CPU reference and not those read back, so a fault in the counting
        // shader can't also upset this step.
        average["LuminanceHistogram"] = structured(bins);
        // The one texel carries the previous average in and the new one out, so it is made afresh
        // for each case.
        average["LuminanceOutput"] = image2D(1, 1, RenderFormat::R32_FLOAT, &c.previous, true);
        interop::HistogramAverageCB cb;
        cb.pixelCount = (W - 1) * H;
        cb.minLuminance = c.minLuminance;
        cb.luminanceRange = 2.0f;
        cb.timeDelta = 0.016f;
        cb.tau = 1.1f;
        dispatch("HistogramAverageCS", average, &cb, 1, 1);
        const float expected = histogramAverage(bins, cb, c.previous);
        // The tolerance is 1e-5 up to an expected value of 1 and grows in proportion above it, so
        // 3 would allow 3e-5. A NaN from the shader fails, since no comparison with it holds.
        EXPECT_NEAR(readImage<float>(average["LuminanceOutput"])[0], expected, 1e-5f * std::max(1.0f, expected));
    }

    ShaderResources set;
    set["LuminanceOutput"] = image2D(1, 1, RenderFormat::R32_FLOAT, nullptr, true);
    // 0.375 is 3/8 and exact in a float, so the value read back can be compared with EXPECT_EQ.
    const interop::HistogramSetCB setCb{0.375f};
    dispatch("HistogramSetCS", set, &setCb, 1);
    EXPECT_EQ(readImage<float>(set["LuminanceOutput"])[0], 0.375f);
}

} // namespace
