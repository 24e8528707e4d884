/*
 * Checks an in-process model of a Metal-style graphics device through the calls its users make.
 * Most of the command tests follow one path: create a Device, take a command buffer from a queue,
 * encode work, end the encoder, commit, wait, and then read texels or bytes back. Results are read
 * after the wait because the work belongs to the committed buffer. PassFixture bundles that setup
 * for the render, compute and blit tests. Pixel formats, texture layout and the registry are
 * tested without command buffers, and the registry test clears its shared state before and after
 * use.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "platform_apple/platform_apple.h"

namespace papple {
namespace {

TEST(PlatformAppleQueue, BuffersRunInEnqueueOrderOnceCommitted) {
    Device device(DeviceDesc{});
    Ref<CommandQueue> queue = device.newCommandQueue();
    std::vector<int> order;
    Ref<CommandBuffer> first = queue->commandBuffer();
    Ref<CommandBuffer> second = queue->commandBuffer();
    first->label = "first";
    second->label = "second";
    // Takes the first place in the queue before either buffer is committed. Without this call,
    // second would be committed first and go ahead.
    first->enqueue();
    second->addWork([&] { order.push_back(2); });
    second->commit(); // must not run before the first, enqueued earlier
    // An enqueued buffer still accepts work until it is committed; enqueue settles its place, not
    // its contents.
    first->addWork([&] { order.push_back(1); });
    int handled = 0;
    // Registered before commit, so completion cannot come ahead of the handler. The lambdas
    // capture locals by reference, so the test has to wait before they go out of scope.
    first->addCompletedHandler([&](CommandBuffer*) { handled++; });
    first->commit();
    // Waiting for the later buffer is enough, since the queue finishes first before it; the status
    // check on first depends on that.
    second->waitUntilCompleted();
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    EXPECT_EQ(first->status(), CommandBufferStatus::Completed);
    EXPECT_EQ(handled, 1);
    EXPECT_EQ(queue->completedLabels(), (std::vector<std::string>{"first", "second"}));
}

TEST(PlatformAppleQueue, EventWaitHoldsAQueueUntilAnotherSignals) {
    Device device(DeviceDesc{});
    Ref<CommandQueue> waiting = device.newCommandQueue();
    Ref<CommandQueue> signalling = device.newCommandQueue();
    Ref<Event> event = device.newEvent();
    // The two starting values tell failures apart: seen stays -1 if the waiter's work never ran
    // and becomes 0 if it ran before the signal.
    int seen = -1;
    int value = 0;
    Ref<CommandBuffer> waiter = waiting->commandBuffer();
    waiter->encodeWait(event, 1);
    waiter->addWork([&] { seen = value; });
    // The waiter is committed first on purpose, so that the event and not the commit order is what
    // holds it back.
    waiter->commit();
    Ref<CommandBuffer> signaller = signalling->commandBuffer();
    signaller->addWork([&] { value = 7; });
    // Encoded after the work that sets value, so the 7 is in place by the time the waiter is
    // released.
    signaller->encodeSignal(event, 1);
    signaller->commit();
    waiter->waitUntilCompleted();
    EXPECT_EQ(seen, 7);
    EXPECT_EQ(event->signaledValue(), 1u);
}

TEST(PlatformAppleDevice, LibrariesFindDeclaredEntryPoints) {
    Device device(DeviceDesc{});
    Error error;
    // Each entry point is found through the vertex, fragment or kernel qualifier in front of it,
    // and that qualifier sets the function's type.
    Ref<Library> library =
        device.newLibraryWithSource("vertex float4 vmain(uint v [[vertex_id]]) { return 0; }\n"
                                    "fragment half4 fmain() { return 1; }\nkernel void kmain(uint2 g) {}\n",
                                    &error);
    ASSERT_NE(library, nullptr);
    ASSERT_NE(library->newFunction("vmain"), nullptr);
    EXPECT_EQ(library->newFunction("fmain")->type, FunctionType::Fragment);
    EXPECT_EQ(library->newFunction("kmain")->type, FunctionType::Kernel);
    EXPECT_EQ(library->newFunction("missing"), nullptr);
    // Source that declares no entry point gives no library, and the reason is left in error.
    EXPECT_EQ(device.newLibraryWithSource("int x;", &error), nullptr);
    EXPECT_FALSE(error.description.empty());

    RenderPipelineDescriptor desc;
    // A vertex function is required, while a fragment function is not: the same descriptor works
    // once vertexFunction alone is set.
    EXPECT_EQ(device.newRenderPipelineState(desc, &error), nullptr);
    desc.vertexFunction = library->newFunction("vmain");
    EXPECT_NE(device.newRenderPipelineState(desc, &error), nullptr);
    // The refused attempt above is not counted, so the total is 1.
    EXPECT_EQ(device.renderPipelineStatesCreated(), 1u);
    EXPECT_EQ(device.newComputePipelineState(library->newFunction("vmain"), &error), nullptr);
}

TEST(PlatformAppleRegistry, SearchClimbsParentsAndReferencesBalance) {
    // The registry is shared by the whole process, so entries or references left by other code
    // would upset the counts below.
    clearRegistry();
    const uint64_t root = addRegistryEntry(0, "vendor-id", {0x02, 0x10, 0, 0});
    // The middle entry has no property of its own, so a search that starts there finds vendor-id
    // only by going on to the root.
    const uint64_t middle = addRegistryEntry(root, "", {});
    const uint64_t leaf = addRegistryEntry(middle, "", {});
    RegistryEntry* entry = registryEntryForID(leaf);
    ASSERT_NE(entry, nullptr);
    RegistryEntry* parent = registryParent(entry);
    const std::vector<uint8_t>* vendor = registrySearchProperty(parent, "vendor-id");
    ASSERT_NE(vendor, nullptr);
    EXPECT_EQ((*vendor)[1], 0x10);
    EXPECT_EQ(registrySearchProperty(parent, "other"), nullptr);
    // The lookup by id and the step to the parent each took a reference that the caller must
    // release. The property searches took none, so the count is 2.
    EXPECT_EQ(registryOutstandingReferences(), 2);
    registryRelease(parent);
    registryRelease(entry);
    EXPECT_EQ(registryOutstandingReferences(), 0);
    EXPECT_EQ(registryEntryForID(999), nullptr);
    clearRegistry();
}

// Pixel-format numbers used below.
constexpr uint32_t R16Float = 25, RGBA8 = 70, BGRA8 = 80, RGBA32Float = 125, Depth32 = 252, BC1 = 130;

TEST(PlatformAppleTexels, FormatsEncodeAndDecode) {
    // One colour and the exact bytes it must encode to; the size of bytes also states the expected
    // texel size.
    struct Case {
        uint32_t format;
        float channels[4];
        std::vector<uint8_t> bytes;
    };
    // 0.5 * 255 is 127.5, which rounds to 128. The floats are little-endian: 1.0 as a half is
    // 0x3C00 and -2.5 is 0xC100. The combined depth and stencil texel takes 8 bytes: a 4-byte
    // depth, the stencil from the second channel, and three zero bytes.
    const Case cases[] = {
        {RGBA8, {1.0f, 0.0f, 0.5f, 1.0f}, {255, 0, 128, 255}},
        {BGRA8, {1.0f, 0.0f, 0.5f, 1.0f}, {128, 0, 255, 255}}, // blue first
        {R16Float, {1.0f, 0, 0, 0}, {0x00, 0x3C}},
        {R16Float, {-2.5f, 0, 0, 0}, {0x00, 0xC1}},
        {Depth32, {0.25f, 0, 0, 0}, {0x00, 0x00, 0x80, 0x3E}},
        {PixelFormatDepth32FloatStencil8, {1.0f, 7.0f, 0, 0}, {0x00, 0x00, 0x80, 0x3F, 7, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        ASSERT_EQ(pixelFormatBytes(c.format), c.bytes.size());
        std::vector<uint8_t> texel(c.bytes.size(), 0);
        encodePixel(c.format, c.channels, texel.data());
        EXPECT_EQ(texel, c.bytes);
        float back[4] = {};
        decodePixel(c.format, texel.data(), back);
        // The tolerance is one 8-bit step, because 128 decodes to about 0.502 and not to exactly
        // 0.5.
        EXPECT_NEAR(back[0], c.channels[0], 1.0f / 255.0f);
        EXPECT_NEAR(back[2], c.channels[2], 1.0f / 255.0f);
    }
    EXPECT_EQ(pixelFormatBytes(BC1), 0u); // block-compressed texels are not kept
}

TEST(PlatformAppleTexels, LevelsSlicesSamplesAndViews) {
    Device device(DeviceDesc{});
    TextureDescriptor desc;
    desc.pixelFormat = RGBA8;
    desc.width = 8;
    desc.height = 4;
    desc.mipmapLevelCount = 2;
    desc.arrayLength = 2;
    desc.textureType = 3; // two-dimensional array
    Ref<Texture> texture = device.newTexture(desc);
    // texel takes x and y first, then, after the third argument, the level, the slice and the
    // sample. This is the last texel of level 0 in slice 1; going past a limit in the checks below
    // must give null and not a pointer outside the storage.
    ASSERT_NE(texture->texel(7, 3, 0, 0, 1), nullptr);
    EXPECT_EQ(texture->texel(8, 0), nullptr);
    EXPECT_EQ(texture->texel(4, 0, 0, 1), nullptr); // level 1 is 4 x 2
    EXPECT_EQ(texture->texel(0, 0, 0, 2), nullptr);
    EXPECT_EQ(texture->texel(0, 0, 0, 0, 2), nullptr);
    EXPECT_EQ(texture->texel(0, 0, 0, 0, 0, 1), nullptr); // one sample
    // Distinct texels do not overlap; the last one ends the storage.
    EXPECT_EQ(texture->texel(0, 0, 0, 1, 0) - texture->texel(0, 0, 0, 0, 0), 8 * 4 * 4 * 2);
    // One slice of level 0 takes 8 * 4 * 4 = 128 bytes and the slices follow each other, so level
    // 1 begins after both of them, at byte 256.
    EXPECT_EQ(texture->texel(0, 0, 0, 0, 1) - texture->texel(0, 0, 0, 0, 0), 8 * 4 * 4);

    const uint8_t identity[4] = {2, 3, 4, 5};
    // The view covers one level from level 1 and one slice from slice 1. Its own level 0 is
    // therefore the texture's level 1, and equal pointers show that it shares the storage instead
    // of copying it.
    Ref<Texture> view = texture->newTextureView(RGBA8, 2, 1, 1, 1, 1, identity);
    EXPECT_EQ(view->texel(1, 1), texture->texel(1, 1, 0, 1, 1));
    EXPECT_EQ(view->texel(0, 0, 0, 1), nullptr);

    // The texture is still created, but without texel storage, since its format has a texel size
    // of 0.
    desc.pixelFormat = BC1;
    EXPECT_EQ(device.newTexture(desc)->texel(0, 0), nullptr);
}

// A device with one queue and one command buffer. Tests end their encoders, call run once, and
// read results after it returns.
struct PassFixture {
    // Members are initialised in the order declared, and the queue and buffer below are made from
    // the ones above them, so the order has to stay.
    Device device{DeviceDesc{}};
    Ref<CommandQueue> queue = device.newCommandQueue();
    Ref<CommandBuffer> buffer = queue->commandBuffer();
    Ref<Texture> texture(uint32_t format, uint32_t width, uint32_t height, uint32_t samples = 1) {
        TextureDescriptor desc;
        desc.pixelFormat = format;
        desc.width = width;
        desc.height = height;
        desc.sampleCount = samples;
        return device.newTexture(desc);
    }
    void run() {
        buffer->commit();
        buffer->waitUntilCompleted();
    }
};

// Reads channel 0 at level 0 and slice 0 as a float, so a stored 255 comes back as 1.0. The texel
// pointer is not checked, so the coordinates and sample must lie inside the texture.
float red(Texture& texture, uint32_t x, uint32_t y, uint32_t sample = 0) {
    float channels[4] = {};
    decodePixel(texture.desc.pixelFormat, texture.texel(x, y, 0, 0, 0, sample), channels);
    return channels[0];
}

TEST(PlatformAppleRender, LoadActionsClearAndResolveStoresAverage) {
    PassFixture f;
    Ref<Texture> cleared = f.texture(RGBA8, 4, 4);
    Ref<Texture> kept = f.texture(RGBA8, 4, 4);
    *kept->texel(1, 1) = 9;
    // One texture serves as both the depth and the stencil attachment. Both are cleared, and both
    // values must survive in the same texel.
    Ref<Texture> depth = f.texture(PixelFormatDepth32FloatStencil8, 4, 4);
    RenderPassDescriptor pass;
    pass.colorAttachments[0].texture = cleared;
    pass.colorAttachments[0].loadAction = LoadAction::Clear;
    pass.colorAttachments[0].clearColor[0] = 1.0;
    pass.colorAttachments[1].texture = kept;
    pass.colorAttachments[1].loadAction = LoadAction::Load;
    pass.depthAttachment.texture = depth;
    pass.depthAttachment.loadAction = LoadAction::Clear;
    pass.depthAttachment.clearDepth = 0.5;
    pass.stencilAttachment.texture = depth;
    pass.stencilAttachment.loadAction = LoadAction::Clear;
    pass.stencilAttachment.clearStencil = 3;
    // Nothing is drawn between creating and ending the encoder, so the results come from the load
    // actions alone.
    f.buffer->renderCommandEncoder(pass)->endEncoding();

    // Two samples of 0.0 and 1.0 resolve to 0.5.
    Ref<Texture> multisampled = f.texture(R16Float, 2, 2, 2);
    const float one[4] = {1.0f, 0, 0, 0};
    // Only sample 1 of texel (1, 0) is written. Sample 0 is still zero, so the average is (0 + 1)
    // / 2 = 0.5, while texel (0, 0) resolves to 0.
    encodePixel(R16Float, one, multisampled->texel(1, 0, 0, 0, 0, 1));
    Ref<Texture> resolved = f.texture(RGBA32Float, 2, 2);
    RenderPassDescriptor resolve;
    resolve.colorAttachments[0].texture = multisampled;
    resolve.colorAttachments[0].resolveTexture = resolved;
    // Load keeps the sample written above; a clear would wipe it before the resolve.
    resolve.colorAttachments[0].loadAction = LoadAction::Load;
    resolve.colorAttachments[0].storeAction = StoreAction::MultisampleResolve;
    f.buffer->renderCommandEncoder(resolve)->endEncoding();
    f.run();

    EXPECT_EQ(red(*cleared, 3, 3), 1.0f);
    EXPECT_EQ(*kept->texel(1, 1), 9);
    float depthStencil[4] = {};
    decodePixel(PixelFormatDepth32FloatStencil8, depth->texel(2, 2), depthStencil);
    EXPECT_EQ(depthStencil[0], 0.5f);
    EXPECT_EQ(depthStencil[1], 3.0f);
    EXPECT_EQ(red(*resolved, 1, 0), 0.5f);
    EXPECT_EQ(red(*resolved, 0, 0), 0.0f);
}

TEST(PlatformAppleRender, RectangleFillDrawsHonourScissorAndWriteMask) {
    PassFixture f;
    Error error;
    Ref<Library> library = f.device.newLibraryWithSource(
        "vertex float4 clearVert() {}\nfragment float4 clearColorFrag() {}\nfragment float4 other() {}\n", &error);
    Ref<Texture> target = f.texture(RGBA8, 8, 8);
    RenderPassDescriptor pass;
    pass.colorAttachments[0].texture = target;
    Ref<RenderCommandEncoder> encoder = f.buffer->renderCommandEncoder(pass);
    RenderPipelineDescriptor desc;
    desc.vertexFunction = library->newFunction("clearVert");
    desc.fragmentFunction = library->newFunction("clearColorFrag");
    desc.colorAttachments[0].pixelFormat = RGBA8;
    desc.colorAttachments[0].writeMask = 0x8 | 0x1; // red and alpha
    encoder->setRenderPipelineState(f.device.newRenderPipelineState(desc, &error));
    const Viewport viewport{0, 0, 8, 8, 0, 1};
    encoder->setViewports(&viewport, 1);
    // Covers rows 0 to 2 across the full width, so row 3 is the first one that must stay
    // untouched.
    const ScissorRect scissor{0, 0, 8, 3};
    encoder->setScissorRects(&scissor, 1);
    // The left half in normalised coordinates: x from -1 to 0.
    const float vertices[12] = {-1, 1, -1, -1, 0, -1, 0, -1, 0, 1, -1, 1};
    // All four channels are 1.0, so a zero in green can come only from the write mask.
    const float color[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    encoder->setVertexBytes(vertices, sizeof(vertices), 0);
    encoder->setFragmentBytes(color, sizeof(color), 0);
    // Six vertices from index 0 make two triangles, drawn as one instance.
    encoder->drawPrimitives(3, 0, 6, 1, 0);
    encoder->endEncoding();
    f.run();
    // The half from -1 to 0 covers columns 0 to 3 of an 8-wide target. Texel (3, 2) is its last
    // column and the last row inside the scissor, and each neighbour checked below crosses one of
    // those limits.
    EXPECT_EQ(target->texel(3, 2)[0], 255);
    EXPECT_EQ(target->texel(3, 2)[1], 0); // green masked out
    EXPECT_EQ(target->texel(3, 2)[3], 255);
    EXPECT_EQ(target->texel(4, 2)[0], 0); // right half
    EXPECT_EQ(target->texel(3, 3)[0], 0); // below the scissor
    // The draw is the last entry but one, so one more entry follows it in the log.
    EXPECT_EQ(f.buffer->log.end()[-2], "draw 3 0 6 1 0");
}

TEST(PlatformAppleCompute, ResolveKernelAveragesInsideTheSize) {
    PassFixture f;
    Error error;
    Ref<Library> library = f.device.newLibraryWithSource("kernel void msaaResolve() {}\n", &error);
    Ref<Texture> source = f.texture(RGBA8, 4, 4, 4);
    for (uint32_t s = 0; s < 4; s++) {
        *source->texel(2, 1, 0, 0, 0, s) = uint8_t(s * 40); // 0, 40, 80, 120 average 60
    }
    Ref<Texture> destination = f.texture(RGBA8, 4, 4);
    Ref<ComputeCommandEncoder> encoder = f.buffer->computeCommandEncoder(DispatchType::Concurrent);
    encoder->setComputePipelineState(f.device.newComputePipelineState(library->newFunction("msaaResolve"), &error));
    // Index 0 is the multisampled source and index 1 the destination; swapping them would reverse
    // the resolve.
    encoder->setTexture(source, 0);
    encoder->setTexture(destination, 1);
    const uint32_t params[6] = {1, 2, 2, 1, 1, 1}; // one texel from (2, 1) to (1, 2)
    encoder->setBytes(params, sizeof(params), 0);
    // One group of 8 x 8 threads covers more than the single texel asked for, so the size in
    // params, not the dispatch, has to limit what is written.
    encoder->dispatchThreadgroups({1, 1, 1}, {8, 8, 1});
    encoder->endEncoding();
    f.run();
    EXPECT_EQ(*destination->texel(1, 2), 60);
    EXPECT_EQ(*destination->texel(2, 2), 0); // outside the size
}

TEST(PlatformAppleCounters, SamplingPointsAndPassSamples) {
    DeviceDesc desc;
    // The bit position is the number of a sampling point: bits 0 and 4 are set, and the draw
    // boundary is left out.
    desc.counterSamplingPoints = (1u << 0) | (1u << 4);
    Device device(desc);
    EXPECT_TRUE(device.supportsCounterSampling(CounterSamplingPoint::AtStageBoundary));
    EXPECT_TRUE(device.supportsCounterSampling(CounterSamplingPoint::AtBlitBoundary));
    EXPECT_FALSE(device.supportsCounterSampling(CounterSamplingPoint::AtDrawBoundary));
    // Turning this off makes the device report no support even though the bit for the stage
    // boundary is still set.
    desc.answersCounterSampling = false;
    EXPECT_FALSE(Device(desc).supportsCounterSampling(CounterSamplingPoint::AtStageBoundary));

    Error error;
    CounterSampleBufferDescriptor samplesDesc;
    samplesDesc.sampleCount = 3;
    EXPECT_EQ(device.newCounterSampleBuffer(samplesDesc, &error), nullptr); // no counter set
    // Points into the device's own list, so the device has to stay alive while the descriptor is
    // in use.
    samplesDesc.counterSet = &device.counterSets()[0];
    Ref<CounterSampleBuffer> samples = device.newCounterSampleBuffer(samplesDesc, &error);
    ASSERT_NE(samples, nullptr);
    Ref<CommandQueue> queue = device.newCommandQueue();
    Ref<CommandBuffer> buffer = queue->commandBuffer();
    BlitPassDescriptor pass;
    // The pass writes slot 0 when it starts and slot 2 when it ends. The explicit sample inside it
    // goes to slot 1, so the slots are in time order.
    pass.sampleBufferAttachments[0] = {samples, 0, 2};
    Ref<BlitCommandEncoder> encoder = buffer->blitCommandEncoder(pass);
    encoder->sampleCountersInBuffer(samples, 1, true);
    encoder->endEncoding();
    buffer->commit();
    buffer->waitUntilCompleted();
    const std::vector<uint8_t> bytes = samples->resolveCounterRange(0, 3);
    ASSERT_EQ(bytes.size(), 24u);
    uint64_t values[3];
    // Copied out because a byte vector may not be read through a uint64_t pointer; three 8-byte
    // values make up the 24 bytes.
    std::memcpy(values, bytes.data(), sizeof(values));
    EXPECT_GT(values[0], 0u);
    // Equal values are accepted, since two samples close together may read the same clock value.
    EXPECT_LE(values[0], values[1]);
    EXPECT_LE(values[1], values[2]);
    EXPECT_TRUE(samples->resolveCounterRange(2, 2).empty());
}

TEST(PlatformAppleBlit, TextureCopiesMoveTexels) {
    PassFixture f;
    Ref<Buffer> upload = f.device.newBuffer(64, 0);
    auto* bytes = static_cast<uint8_t*>(upload->contents());
    for (int i = 0; i < 64; i++) {
        // Each byte holds its own offset, so a texel's first byte tells where in the buffer it
        // came from.
        bytes[i] = uint8_t(i);
    }
    Ref<Texture> first = f.texture(RGBA8, 4, 4);
    Ref<Texture> second = f.texture(RGBA8, 4, 4);
    Ref<BlitCommandEncoder> encoder = f.buffer->blitCommandEncoder();
    BlitCommandEncoder::BufferToTextureCopy upload2x2;
    upload2x2.source = upload;
    // The copy starts at byte 4 with 16 bytes per row, so the second row starts at byte 20. Texel
    // (1, 1) gets byte 4, and (2, 2) gets 4 + 16 + 4 = 24.
    upload2x2.sourceOffset = 4;
    upload2x2.sourceBytesPerRow = 16;
    upload2x2.sourceSize = {2, 2, 1};
    upload2x2.destination = first;
    upload2x2.destinationOrigin = {1, 1, 0};
    encoder->copyFromBufferToTexture(upload2x2);
    BlitCommandEncoder::TextureCopy region;
    // Reads what the previous copy wrote in the same encoder, so the copies must run in the order
    // encoded. Texel (1, 2) begins with byte 20, which must arrive at (3, 3).
    region.source = first;
    region.sourceOrigin = {1, 2, 0};
    region.sourceSize = {1, 1, 1};
    region.destination = second;
    region.destinationOrigin = {3, 3, 0};
    encoder->copyFromTexture(region);
    encoder->endEncoding();
    f.run();
    EXPECT_EQ(*first->texel(1, 1), 4);
    EXPECT_EQ(*first->texel(2, 2), 24);
    EXPECT_EQ(*first->texel(0, 0), 0);
    EXPECT_EQ(*second->texel(3, 3), 20);
}

} // namespace
} // namespace papple
