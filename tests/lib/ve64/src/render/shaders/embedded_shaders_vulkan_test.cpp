// The embedded shaders that compute something, drawn on the software Vulkan device and
// checked against pixels read back.
#include <cmath>
#include <cstring>
#include <iterator>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "render/ve64_embedded_shaders.h"
#include "render/ve64_render_worker.h"
#include "ruzid/render_builders.h"
#include "shared/ve64_gpu_records.h"
#include "test_support/gpu_reference.h"
#include "test_support/shared_vulkan_device.h"

namespace {

using namespace ruzid;
using test_support::gpu::nextRand;
using test_support::gpu::noiseHash;

// Shared by the targets and the pipelines, whose formats must agree. readBack() and channel() also
// count on its four bytes per pixel, so another format would need changes there.
constexpr RenderFormat Rgba8 = RenderFormat::R8G8B8A8_UNORM;

// The framebuffer refers to the texture and is declared after it, so it is destroyed first. The
// size is kept because beginDraw() and readBack() derive the viewport and the buffer size from it.
struct Target {
    std::unique_ptr<RenderTexture> texture;
    std::unique_ptr<RenderFramebuffer> framebuffer;
    uint32_t width = 0;
    uint32_t height = 0;
};

// The caller completes layoutBuilder first; build() then creates the other members from it. Their
// order destroys the pipeline before the shaders and the layout it was made from.
struct Pipeline {
    RenderPipelineLayoutBuilder layoutBuilder;
    std::unique_ptr<RenderPipelineLayout> layout;
    std::unique_ptr<RenderShader> vertexShader;
    std::unique_ptr<RenderShader> pixelShader;
    std::unique_ptr<RenderPipeline> pipeline;
};

// Channels count from the low byte, red 0 to alpha 3: for 0xFF0000CC, channel 0 is 0xCC and
// channel 3 is 0xFF. The narrowing cast drops the higher bytes.
uint8_t channel(uint32_t pixel, int c) { return uint8_t(pixel >> (8 * c)); }

// Fixture whose helpers record into the command list of a single worker. The uploading texture()
// and readBack() open an execution scope of their own, so the tests call them before or after
// their drawing scope, not inside it. The code counts on recorded work being finished once a scope
// closes.
class EmbeddedShadersVulkan : public test_support::SharedVulkanDevice {
protected:
    void SetUp() override {
        SharedVulkanDevice::SetUp();
        // Without a device the worker stays null.
        if (device != nullptr) {
            worker =
                std::make_unique<VE64::RenderWorker>(device, "Framebuffer Graphics", RenderCommandListType::DIRECT);
        }
    }
    void TearDown() override { worker.reset(); }

    // The name must be one the catalogue holds, because the entry is dereferenced right after the
    // check. EXPECT is used since ASSERT cannot return from a function that yields a value.
    std::unique_ptr<RenderShader> shader(const char* name) {
        const VE64::EmbeddedShader* embedded = VE64::findEmbeddedShader(name);
        EXPECT_NE(embedded, nullptr) << name;
        return device->createShader(embedded->blob(RenderShaderFormat::SPIRV),
                                    embedded->blobSize(RenderShaderFormat::SPIRV), embedded->entryPoint,
                                    RenderShaderFormat::SPIRV);
    }

    Target target(uint32_t width, uint32_t height, uint32_t samples = 1) {
        RenderTextureDesc desc =
            RenderTextureDesc::Texture2D(width, height, 1, Rgba8, RenderTextureFlag::RENDER_TARGET);
        // Must equal the sample count given to build() for a pipeline that draws into this target.
        desc.multisampling.sampleCount = samples;
        Target t;
        t.texture = device->createTexture(desc);
        // A local array that the description only points to, so the description is usable no
        // longer than this function runs.
        const RenderTexture* attachments[] = {t.texture.get()};
        RenderFramebufferDesc fbDesc;
        fbDesc.colorAttachments = attachments;
        fbDesc.colorAttachmentsCount = 1;
        t.framebuffer = device->createFramebuffer(fbDesc);
        t.width = width;
        t.height = height;
        return t;
    }

    // A sampled RGBA8 texture holding the pixels, ready for shaders to read.
    std::unique_ptr<RenderTexture> texture(uint32_t width, uint32_t height, const std::vector<uint32_t>& pixels) {
        // Expects width * height words, row after row. The flags are 0 because such a texture is
        // only copied to and sampled.
        return texture(width, height, Rgba8, pixels.data(), pixels.size() * 4, 0, RenderTextureLayout::SHADER_READ);
    }

    // A texture of any format holding the bytes, left in the layout given.
    std::unique_ptr<RenderTexture> texture(uint32_t width, uint32_t height, RenderFormat format, const void* bytes,
                                           size_t size, RenderTextureFlags flags, RenderTextureLayout layout) {
        auto texture = device->createTexture(RenderTextureDesc::Texture2D(width, height, 1, format, flags));
        // Declared before the execution below, so it is destroyed after it: the scope closes
        // first, and the copy still has its source. Swapping the two would free the buffer while
        // the recorded copy needs it.
        auto upload = device->createBuffer(RenderBufferDesc::UploadBuffer(size));
        std::memcpy(upload->map(), bytes, size);
        upload->unmap();
        VE64::RenderWorkerExecution execution(worker.get());
        RenderCommandList* list = worker->commandList.get();
        // The copy requires the destination layout, so this transition comes before it and the one
        // to the caller's layout after it.
        RenderTextureBarrier toCopy{texture.get(), RenderTextureLayout::COPY_DEST};
        list->barriers(RenderBarrierStage::COPY, nullptr, 0, &toCopy, 1);
        // The last argument is the row width, equal to the image's width, so the rows in the
        // buffer follow one another without padding.
        list->copyTextureRegion(
            RenderTextureCopyLocation::OfSubresource(texture.get()),
            RenderTextureCopyLocation::OfPlacedFootprint(upload.get(), format, width, height, 1, width));
        // The layout must be the one the caller later names in setTexture(): SHADER_READ for
        // sampled textures, GENERAL for the storage images.
        RenderTextureBarrier toRead{texture.get(), layout};
        list->barriers(RenderBarrierStage::GRAPHICS, nullptr, 0, &toRead, 1);
        return texture;
    }

    // Call it after layoutBuilder.end(). With no slot the pipeline takes no vertex buffers, which
    // suits FullScreenVS; the interface test passes its own slot and elements.
    void build(Pipeline& p, const char* vs, const char* ps, uint32_t samples = 1, const RenderInputSlot* slot = nullptr,
               const RenderInputElement* elements = nullptr, uint32_t elementCount = 0) {
        p.layout = p.layoutBuilder.create(device);
        p.vertexShader = shader(vs);
        p.pixelShader = shader(ps);
        RenderGraphicsPipelineDesc desc;
        desc.pipelineLayout = p.layout.get();
        desc.vertexShader = p.vertexShader.get();
        desc.pixelShader = p.pixelShader.get();
        desc.renderTargetFormat[0] = Rgba8;
        // Blending is off, so the values read back are the pixel shader's own output, even for the
        // shaders meant to be blended.
        desc.renderTargetBlend[0] = {false,
                                     RenderBlend::ONE,
                                     RenderBlend::ZERO,
                                     RenderBlendOperation::ADD,
                                     RenderBlend::ONE,
                                     RenderBlend::ZERO,
                                     RenderBlendOperation::ADD};
        desc.renderTargetCount = 1;
        desc.multisampling.sampleCount = samples;
        desc.inputSlots = slot;
        desc.inputSlotsCount = slot != nullptr ? 1 : 0;
        desc.inputElements = elements;
        desc.inputElementsCount = elementCount;
        p.pipeline = device->createGraphicsPipeline(desc);
        // ASSERT returns only from build(), so the calling test goes on after the failure is
        // recorded.
        ASSERT_NE(p.pipeline, nullptr);
    }

    // Opens the target for drawing, cleared to opaque black, with the pipeline bound.
    void beginDraw(Target& t, Pipeline& p, const RenderViewport* viewport = nullptr) {
        RenderCommandList* list = worker->commandList.get();
        RenderTextureBarrier toColor{t.texture.get(), RenderTextureLayout::COLOR_WRITE};
        list->barriers(RenderBarrierStage::GRAPHICS, nullptr, 0, &toColor, 1);
        list->setFramebuffer(t.framebuffer.get());
        const RenderViewport whole{0, 0, float(t.width), float(t.height), 0, 1};
        const RenderRect scissor{0, 0, int32_t(t.width), int32_t(t.height)};
        // A caller's viewport shifts the geometry alone; the scissor still covers the whole
        // target.
        list->setViewports(viewport != nullptr ? viewport : &whole, 1);
        list->setScissors(&scissor, 1);
        // Pixels or samples that the draw misses keep this black with alpha 255. The tests use
        // that: black samples enter the resolve's average, and an alpha of 0 proves that a noise
        // shader wrote the pixel.
        list->clearColor(0, {0.0f, 0.0f, 0.0f, 1.0f});
        list->setPipeline(p.pipeline.get());
        list->setGraphicsPipelineLayout(p.layout.get());
    }

    // Copies a single-sampled target into host memory, one RGBA8 word per pixel.
    std::vector<uint32_t> readBack(const Target& t) {
        auto readback = device->createBuffer(RenderBufferDesc::ReadbackBuffer(t.width * t.height * 4));
        {
            // The inner block closes the execution before the buffer is mapped; mapping inside it
            // would read memory the copy had not yet filled.
            VE64::RenderWorkerExecution execution(worker.get());
            // The casts to the Vulkan classes hold because this fixture runs on a Vulkan device;
            // they give access to the handles for the direct copy call.
            auto* list = static_cast<VulkanCommandList*>(worker->commandList.get());
            // Puts the image in the layout named in the copy call below. It is not moved back, so
            // drawing into the target again has to go through beginDraw(), which makes its own
            // transition.
            RenderTextureBarrier toCopy{t.texture.get(), RenderTextureLayout::COPY_SOURCE};
            list->barriers(RenderBarrierStage::COPY, nullptr, 0, &toCopy, 1);
            // Zero row length and image height mean tightly packed rows in Vulkan, so the buffer
            // needs exactly width * height * 4 bytes and pixel x, y lands at word y * width + x.
            VkBufferImageCopy region = {};
            region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
            region.imageExtent = {t.width, t.height, 1};
            vkCmdCopyImageToBuffer(list->vk, static_cast<VulkanTexture*>(t.texture.get())->vk,
                                   VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, static_cast<VulkanBuffer*>(readback.get())->vk,
                                   1, &region);
        }
        std::vector<uint32_t> pixels(t.width * t.height);
        std::memcpy(pixels.data(), readback->map(), pixels.size() * 4);
        readback->unmap();
        return pixels;
    }

    // Created in SetUp() and released in TearDown(), so each test has its own.
    std::unique_ptr<VE64::RenderWorker> worker;
};

// Full-screen copy pipeline: set 0 binding 1 the input, TextureCopyCB push constants.
void textureCopyLayout(Pipeline& p) {
    // Must describe the same set as textureSet() below, one texture at binding 1, or the
    // descriptors would not fit the pipeline's layout.
    RenderDescriptorSetBuilder set;
    set.begin();
    set.addTexture(1);
    set.end();
    p.layoutBuilder.begin();
    p.layoutBuilder.addPushConstant(0, 0, sizeof(interop::TextureCopyCB), RenderShaderStageFlag::PIXEL);
    p.layoutBuilder.addDescriptorSet(set);
    p.layoutBuilder.end();
}

std::unique_ptr<RenderDescriptorSet> textureSet(RenderDevice* device, const RenderTexture* texture) {
    RenderDescriptorSetBuilder set;
    set.begin();
    set.addTexture(1);
    set.end();
    auto descriptors = set.create(device);
    // The first argument is the position in the set, not the binding: the texture at binding 1 was
    // added first and so has index 0. The caller keeps the texture alive until its draws are done.
    descriptors->setTexture(0, texture, RenderTextureLayout::SHADER_READ);
    return descriptors;
}

TEST_F(EmbeddedShadersVulkan, FullScreenCopyReproducesEveryTexel) {
    // Odd, unequal sides, so swapped axes or a wrong row width cannot pass.
    constexpr uint32_t W = 5, H = 3;
    std::vector<uint32_t> pixels(W * H);
    for (uint32_t i = 0; i < pixels.size(); i++) {
        // Gives the texels different colours with no carry between channels. The last one, i = 14,
        // has blue 238, green 73 and red 101.
        pixels[i] = 0xFF000000u | (i * 17u) << 16 | (255u - i * 13u) << 8 | (i * 7u + 3u);
    }
    auto source = texture(W, H, pixels);
    Target out = target(W, H);
    Pipeline p;
    textureCopyLayout(p);
    build(p, "FullScreenVS", "TextureCopyPS");
    auto descriptors = textureSet(device, source.get());
    {
        VE64::RenderWorkerExecution execution(worker.get());
        beginDraw(out, p);
        worker->commandList->setGraphicsDescriptorSet(descriptors.get(), 0);
        interop::TextureCopyCB constants;
        constants.uvScroll = {0.0f, 0.0f};
        // Scales normalised coordinates up to texels: the centre of pixel 2 is 2.5 / 5, times 5
        // gives 2.5, which lies in texel 2.
        constants.uvScale = {float(W), float(H)};
        worker->commandList->setGraphicsPushConstants(0, &constants);
        // Three vertices without a vertex buffer: the vertex shader makes one triangle that covers
        // the target.
        worker->commandList->drawInstanced(3, 1, 0, 0);
    }
    // Exact equality is possible because each pixel takes one texel and an 8-bit value survives
    // the trip through float unchanged.
    EXPECT_EQ(readBack(out), pixels);
}

// Pixel 0 of each row is drawn by half its samples (the viewport starts half a pixel in,
// past the two standard sample positions left of the centre); the resolve averages them.
TEST_F(EmbeddedShadersVulkan, ResolveAveragesFourSamples) {
    // The result is a bit mask in which the value 4 stands for four samples. A mask of 5 (1 and 4)
    // runs the test, a mask of 1 skips it.
    if ((device->getSampleCountsSupported(Rgba8) & 4) == 0) {
        GTEST_SKIP() << "the device has no 4-sample colour targets";
    }
    constexpr uint32_t W = 4, H = 2;
    auto white = texture(1, 1, {0xFFFFFFFFu});
    Target multisampled = target(W, H, 4);
    Target resolved = target(W, H);

    Pipeline fill;
    textureCopyLayout(fill);
    build(fill, "FullScreenVS", "TextureCopyPS", 4);
    Pipeline resolve;
    textureCopyLayout(resolve);
    build(resolve, "FullScreenVS", "TextureResolveSamples4XPS");
    auto whiteSet = textureSet(device, white.get());
    auto samplesSet = textureSet(device, multisampled.texture.get());
    {
        VE64::RenderWorkerExecution execution(worker.get());
        // The standard four samples lie at x = 0.375, 0.875, 0.125 and 0.625. Starting at 0.5
        // covers 0.875 and 0.625 in pixel 0, so its average is (255 + 255 + 0 + 0) / 4 = 127.5.
        // The width is reduced by the same half so that the right edge stays at W.
        const RenderViewport halfPixelIn{0.5f, 0.0f, float(W) - 0.5f, float(H), 0.0f, 1.0f};
        beginDraw(multisampled, fill, &halfPixelIn);
        worker->commandList->setGraphicsDescriptorSet(whiteSet.get(), 0);
        // Zero scale and scroll send every pixel to texel 0, the single white one.
        const interop::TextureCopyCB sampleTexelZero{};
        worker->commandList->setGraphicsPushConstants(0, &sampleTexelZero);
        worker->commandList->drawInstanced(3, 1, 0, 0);
        // Both draws share one command list, so the samples must leave the colour layout here
        // before the second draw reads them in the layout textureSet() recorded.
        RenderTextureBarrier toRead{multisampled.texture.get(), RenderTextureLayout::SHADER_READ};
        worker->commandList->barriers(RenderBarrierStage::GRAPHICS, nullptr, 0, &toRead, 1);

        beginDraw(resolved, resolve);
        worker->commandList->setGraphicsDescriptorSet(samplesSet.get(), 0);
        interop::TextureCopyCB constants;
        constants.uvScale = {float(W), float(H)};
        worker->commandList->setGraphicsPushConstants(0, &constants);
        worker->commandList->drawInstanced(3, 1, 0, 0);
    }
    const std::vector<uint32_t> pixels = readBack(resolved);
    for (uint32_t y = 0; y < H; y++) {
        for (uint32_t x = 0; x < W; x++) {
            SCOPED_TRACE(testing::Message() << "pixel " << x << "," << y);
            const uint32_t pixel = pixels[y * W + x];
            for (int c = 0; c < 3; c++) {
                // The tolerance accepts both 127 and 128 for the half-covered pixel, whichever way
                // the device rounds.
                EXPECT_NEAR(channel(pixel, c), x == 0 ? 127.5 : 255.0, 1.0);
            }
            // Covered samples are opaque white and the cleared ones opaque black, so alpha
            // averages to 255 everywhere.
            EXPECT_EQ(channel(pixel, 3), 255);
        }
    }
}

TEST_F(EmbeddedShadersVulkan, PostBlendNoiseMatchesTheHashAndRandomStream) {
    constexpr uint32_t W = 16, H = 8;
    constexpr uint32_t FrameCount = 7, RenderIndex = 3;
    constexpr float Strength = 8.0f;
    struct Case {
        const char* shader;
        // A plain function pointer suffices because the lambdas capture nothing; Strength is
        // constexpr and can be used without a capture.
        float (*expected)(float n);
    };
    // With Strength 8 the scale is 56 / 255 and its middle 28 / 255. For n = 40 / 255 the first
    // expects 12 / 255, the second 0 and the third 16 / 255. The max mirrors the target, which
    // cannot store negative values.
    const Case cases[] = {
        {"PostBlendDitherNoiseAddPS", [](float n) { return std::max(n - Strength * 3.5f / 255.0f, 0.0f); }},
        {"PostBlendDitherNoiseSubPS", [](float n) { return std::max(-(n - Strength * 3.5f / 255.0f), 0.0f); }},
        {"PostBlendDitherNoiseSubNegativePS", [](float n) { return std::max(Strength * 7.0f / 255.0f - n, 0.0f); }},
    };
    auto frameParams = device->createBuffer(RenderBufferDesc::UploadBuffer(256, RenderBufferFlag::CONSTANT));
    interop::FrameParams frame;
    frame.frameCount = FrameCount;
    frame.ditherNoiseStrength = Strength;
    std::memcpy(frameParams->map(), &frame, sizeof(frame));
    frameParams->unmap();

    for (const Case& c : cases) {
        SCOPED_TRACE(c.shader);
        RenderDescriptorSetBuilder set;
        set.begin();
        set.addConstantBuffer(1);
        set.end();
        Pipeline p;
        p.layoutBuilder.begin();
        p.layoutBuilder.addPushConstant(0, 0, sizeof(interop::RasterParams), RenderShaderStageFlag::PIXEL);
        p.layoutBuilder.addDescriptorSet(set);
        p.layoutBuilder.end();
        build(p, "FullScreenVS", c.shader);
        auto descriptors = set.create(device);
        // Binds just the record's bytes of the larger 256-byte buffer, at index 0 for binding 1.
        descriptors->setBuffer(0, frameParams.get(), sizeof(interop::FrameParams));
        Target out = target(W, H);
        {
            VE64::RenderWorkerExecution execution(worker.get());
            beginDraw(out, p);
            worker->commandList->setGraphicsDescriptorSet(descriptors.get(), 0);
            interop::RasterParams raster;
            raster.renderIndex = RenderIndex;
            worker->commandList->setGraphicsPushConstants(0, &raster);
            worker->commandList->drawInstanced(3, 1, 0, 0);
        }
        const std::vector<uint32_t> pixels = readBack(out);
        for (uint32_t y = 0; y < H; y++) {
            for (uint32_t x = 0; x < W; x++) {
                // The seed has to match the shader's own formula. Pixel x = 2, y = 1 gives 3 *
                // (65536 + 2) = 196614; at this size the products differ from pixel to pixel and
                // do not overflow.
                uint32_t s = noiseHash(FrameCount, RenderIndex * (y * 65536u + x));
                const uint32_t pixel = pixels[y * W + x];
                for (int channelIndex = 0; channelIndex < 3; channelIndex++) {
                    // nextRand advances s, so red, green and blue take successive numbers from one
                    // stream. The seed must stay outside this loop and the channels in this order.
                    const float n = nextRand(s) * Strength * 7.0f / 255.0f;
                    // ASSERT stops at the first wrong value, since a wrong seed or stream would
                    // otherwise report nearly every pixel.
                    ASSERT_NEAR(channel(pixel, channelIndex), c.expected(n) * 255.0f, 1.0)
                        << "pixel " << x << "," << y << " channel " << channelIndex;
                }
                // The clear left alpha at 255, so 0 shows that the shader wrote this pixel.
                ASSERT_EQ(channel(pixel, 3), 0);
            }
        }
    }
}

// InterfaceVS maps pixel positions (moved by the translation) through the row-major
// matrix; InterfacePS multiplies the texture's texel by the vertex colour.
TEST_F(EmbeddedShadersVulkan, InterfaceDrawsTextureTimesColour) {
    constexpr uint32_t W = 4, H = 4;
    std::vector<uint32_t> texels(W * H);
    for (uint32_t i = 0; i < texels.size(); i++) {
        // Red stays at 255 while blue rises from 0 to 240 and green falls from 200 to 80, so each
        // texel can be told from its neighbours.
        texels[i] = 0xFF000000u | (i * 16u) << 16 | (200u - i * 8u) << 8 | 255u;
    }
    auto image = texture(W, H, texels);
    RenderSamplerDesc samplerDesc;
    // Nearest filtering gives each pixel a single unblended texel, which the expected values
    // assume.
    samplerDesc.minFilter = samplerDesc.magFilter = RenderFilter::NEAREST;
    samplerDesc.mipmapMode = RenderMipmapMode::NEAREST;
    samplerDesc.addressU = samplerDesc.addressV = samplerDesc.addressW = RenderTextureAddressMode::CLAMP;
    auto sampler = device->createSampler(samplerDesc);

    RenderDescriptorSetBuilder samplerSet;
    samplerSet.begin();
    samplerSet.addSampler(1);
    samplerSet.end();
    RenderDescriptorSetBuilder textureSetLayout;
    textureSetLayout.begin();
    textureSetLayout.addTexture(2);
    textureSetLayout.end();
    Pipeline p;
    p.layoutBuilder.begin();
    p.layoutBuilder.addPushConstant(0, 0, sizeof(interop::InterfaceInput), RenderShaderStageFlag::VERTEX);
    // The order of these calls numbers the sets: the sampler becomes set 0 and the texture set 1,
    // as the binding calls in the draw expect.
    p.layoutBuilder.addDescriptorSet(samplerSet);
    p.layoutBuilder.addDescriptorSet(textureSetLayout);
    p.layoutBuilder.end();
    // The stride of 32 bytes is the size of Vertex below: 8 for position, 16 for colour and 8 for
    // texcoord. The elements' offsets 0, 8 and 24 follow from the same order, so the struct and
    // these tables have to change together.
    const RenderInputSlot slot{0, 32};
    const RenderInputElement elements[] = {
        {"POSITION", 0, 0, RenderFormat::R32G32_FLOAT, 0, 0},
        {"COLOR", 0, 1, RenderFormat::R32G32B32A32_FLOAT, 0, 8},
        {"TEXCOORD", 0, 2, RenderFormat::R32G32_FLOAT, 0, 24},
    };
    build(p, "InterfaceVS", "InterfacePS", 1, &slot, elements, 3);
    auto samplers = samplerSet.create(device);
    samplers->setSampler(0, sampler.get());
    auto textures = textureSetLayout.create(device);
    textures->setTexture(0, image.get(), RenderTextureLayout::SHADER_READ);

    // One triangle over the whole target, given 10 pixels up-left and moved back.
    const float colour[4] = {1.0f, 0.5f, 0.25f, 1.0f};
    struct Vertex {
        float position[2];
        float colour[4];
        float texcoord[2];
    };
    // After the translation the corners are (0, 0), (8, 0) and (0, 8), and the target's far corner
    // (4, 4) lies on the long edge, so one triangle covers it all. The texture coordinate reaches
    // 1 at the target's edge: pixel 1 has u = 1.5 / 8 * 2 = 0.375, which is texel 1 of 4.
    const Vertex vertices[3] = {
        {{-10.0f, -10.0f}, {colour[0], colour[1], colour[2], colour[3]}, {0.0f, 0.0f}},
        {{2.0f * W - 10.0f, -10.0f}, {colour[0], colour[1], colour[2], colour[3]}, {2.0f, 0.0f}},
        {{-10.0f, 2.0f * H - 10.0f}, {colour[0], colour[1], colour[2], colour[3]}, {0.0f, 2.0f}},
    };
    auto vertexBuffer =
        device->createBuffer(RenderBufferDesc::UploadBuffer(sizeof(vertices), RenderBufferFlag::VERTEX));
    std::memcpy(vertexBuffer->map(), vertices, sizeof(vertices));
    vertexBuffer->unmap();
    interop::InterfaceInput input;
    // The offsets sit in the last row, so x becomes x * 2 / W - 1 and y becomes 1 - y * 2 / H.
    // Pixel position (0, 0) goes to (-1, 1) and (4, 4) to (1, -1).
    input.transform = {2.0f / W, 0, 0, 0, 0, -2.0f / H, 0, 0, 0, 0, 1, 0, -1, 1, 0, 1};
    input.translation = {10.0f, 10.0f};

    Target out = target(W, H);
    {
        VE64::RenderWorkerExecution execution(worker.get());
        beginDraw(out, p);
        worker->commandList->setGraphicsDescriptorSet(samplers.get(), 0);
        worker->commandList->setGraphicsDescriptorSet(textures.get(), 1);
        worker->commandList->setGraphicsPushConstants(0, &input);
        const RenderVertexBufferView view{vertexBuffer->at(0), sizeof(vertices)};
        worker->commandList->setVertexBuffers(0, &view, 1, &slot);
        worker->commandList->drawInstanced(3, 1, 0, 0);
    }
    const std::vector<uint32_t> pixels = readBack(out);
    for (uint32_t i = 0; i < pixels.size(); i++) {
        SCOPED_TRACE(testing::Message() << "pixel " << i);
        for (int c = 0; c < 4; c++) {
            // Texel 2 has green 184 and blue 32, so the pixel should hold 184 * 0.5 = 92 and 32 *
            // 0.25 = 8.
            EXPECT_NEAR(channel(pixels[i], c), channel(texels[i], c) * colour[c], 1.0);
        }
    }
}

// One pixel of every ray-tracing image; DebugPS shows the one the mode picks.
TEST_F(EmbeddedShadersVulkan, DebugViewShowsTheChosenImage) {
    // Holds up to four floats; only as many bytes as the format needs are uploaded.
    struct Image {
        uint32_t binding;
        RenderFormat format;
        float value[4];
    };
    // The order here fixes each image's index in the descriptor set. The bindings have gaps, so an
    // index cannot be worked out from a binding.
    const Image images[] = {
        {46, RenderFormat::R32G32B32A32_FLOAT, {0.1f, 0.2f, 0.3f, 0.0f}},  // gShadingPosition
        {47, RenderFormat::R32G32B32A32_FLOAT, {-1.0f, 0.0f, 1.0f, 0.0f}}, // gShadingNormal
        {48, RenderFormat::R32G32B32A32_FLOAT, {0.5f, 0.5f, 0.5f, 0.0f}},  // gShadingSpecular
        {49, RenderFormat::R32G32B32A32_FLOAT, {0.25f, 0.5f, 1.0f, 0.0f}}, // gDiffuse
        {50, RenderFormat::R32_SINT, {}},                                  // gInstanceId, set below
        {51, RenderFormat::R32G32B32A32_FLOAT, {0.0f, 0.0f, 0.0f, 0.0f}},
        {52, RenderFormat::R32G32B32A32_FLOAT, {0.0f, 0.0f, 0.0f, 0.0f}},
        {53, RenderFormat::R32G32B32A32_FLOAT, {0.0f, 0.0f, 0.0f, 0.0f}},
        {54, RenderFormat::R32G32B32A32_FLOAT, {0.0f, 0.0f, 0.0f, 0.0f}},
        {55, RenderFormat::R32G32B32A32_FLOAT, {0.0f, 0.0f, 0.0f, 0.0f}},
        {56, RenderFormat::R32G32_FLOAT, {0.0f, 0.0f, 0.0f, 0.0f}},
        {57, RenderFormat::R32_FLOAT, {0.0f, 0.0f, 0.0f, 0.0f}},
        {58, RenderFormat::R32_FLOAT, {0.0f, 0.0f, 0.0f, 0.0f}},
        {60, RenderFormat::R32_FLOAT, {0.75f, 0.0f, 0.0f, 0.0f}}, // gDepth
        {65, RenderFormat::R32G32B32A32_FLOAT, {0.0f, 0.0f, 0.0f, 0.0f}},
        {66, RenderFormat::R32G32B32A32_FLOAT, {0.0f, 0.0f, 0.0f, 0.0f}},
    };
    constexpr int32_t InstanceId = 42;
    // The reciprocal of 2.2, used as a gamma exponent: 0.25 becomes about 0.53 and 0.5 about 0.73,
    // while 1 stays 1.
    const float g = 0.4545455f;
    uint32_t s = noiseHash(uint32_t(InstanceId), 0);
    // Separate statements keep the draws in the order red, green, blue, since each call advances
    // s.
    const float instanceR = nextRand(s);
    const float instanceG = nextRand(s);
    const float instanceB = nextRand(s);
    struct Case {
        int32_t mode;
        float expected[4];
    };
    // Modes 0, 99 and -1 are expected to give 0.5 in each colour channel. Mode 2 moves a normal
    // from -1..1 to 0..1, so (-1, 0, 1) becomes (0, 0.5, 1). Mode 16 repeats the single depth
    // value in three channels. Alpha is expected to be 1 although the images store 0 there.
    const Case cases[] = {
        {0, {0.5f, 0.5f, 0.5f, 1.0f}},
        {99, {0.5f, 0.5f, 0.5f, 1.0f}},
        {-1, {0.5f, 0.5f, 0.5f, 1.0f}},
        {1, {0.1f, 0.2f, 0.3f, 1.0f}},
        {2, {0.0f, 0.5f, 1.0f, 1.0f}},
        {4, {std::pow(0.25f, g), std::pow(0.5f, g), 1.0f, 1.0f}},
        {5, {instanceR, instanceG, instanceB, 1.0f}},
        {16, {0.75f, 0.75f, 0.75f, 1.0f}},
    };

    RenderDescriptorSetBuilder set;
    set.begin();
    // Added first, so the constant buffer has index 0 and images[i] has index i + 1; binding 60,
    // for example, is images[13] at index 14.
    set.addConstantBuffer(25);
    for (const Image& image : images) {
        set.addReadWriteTexture(image.binding);
    }
    set.end();
    Pipeline p;
    p.layoutBuilder.begin();
    p.layoutBuilder.addDescriptorSet(set);
    p.layoutBuilder.end();
    build(p, "FullScreenVS", "DebugPS");

    // Keeps the images alive for the draws of every case, since the descriptor set is given only
    // raw pointers.
    std::vector<std::unique_ptr<RenderTexture>> textures;
    auto descriptors = set.create(device);
    for (uint32_t i = 0; i < std::size(images); i++) {
        const Image& image = images[i];
        // One texel's size, as the images are 1x1: 4 bytes for R32_FLOAT, so just the first of the
        // four values is copied.
        const size_t size = RenderFormatSize(image.format);
        const void* bytes = image.value;
        // The id is an integer and cannot come from the float array, so its own bytes are
        // uploaded.
        if (image.format == RenderFormat::R32_SINT) {
            bytes = &InstanceId;
        }
        // Vulkan requires storage images to be in the general layout when a shader accesses them,
        // and the descriptor written below names the same one.
        textures.push_back(texture(1, 1, image.format, bytes, size,
                                   RenderTextureFlag::STORAGE | RenderTextureFlag::UNORDERED_ACCESS,
                                   RenderTextureLayout::GENERAL));
        descriptors->setTexture(i + 1, textures.back().get(), RenderTextureLayout::GENERAL);
    }
    auto params = device->createBuffer(RenderBufferDesc::UploadBuffer(1024, RenderBufferFlag::CONSTANT));
    descriptors->setBuffer(0, params.get(), sizeof(interop::RaytracingParams));

    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode);
        interop::RaytracingParams rt;
        rt.resolution = {1.0f, 1.0f, 1.0f, 1.0f};
        rt.visualizationMode = c.mode;
        // Rewriting the shared buffer is possible because the previous case's draw and read-back
        // have finished by now.
        std::memcpy(params->map(), &rt, sizeof(rt));
        params->unmap();
        // A new target for each case, so no colour carries over from the mode before.
        Target out = target(1, 1);
        {
            VE64::RenderWorkerExecution execution(worker.get());
            beginDraw(out, p);
            worker->commandList->setGraphicsDescriptorSet(descriptors.get(), 0);
            worker->commandList->drawInstanced(3, 1, 0, 0);
        }
        const uint32_t pixel = readBack(out)[0];
        for (int ch = 0; ch < 4; ch++) {
            EXPECT_NEAR(channel(pixel, ch), c.expected[ch] * 255.0f, 1.0) << "channel " << ch;
        }
    }
}

} // namespace
