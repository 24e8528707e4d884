/*
 * Checks device discovery, capabilities, the clear pipeline cache, and the submission and copy
 * paths of the Metal backend. Device tests first describe the hardware, system version or registry
 * through papple, then create an interface and a device, since both take their answers from that
 * setup. Queue tests record into begun lists, submit them and wait on a fence before reading
 * results, because the recorded work runs only after submission. The final test covers pure helper
 * functions that need no device.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <thread>

#include "ruzid/metal/metal_backend.h"

namespace ruzid {
namespace {

papple::DeviceDesc namedDevice(const std::string& name) {
    papple::DeviceDesc desc;
    desc.name = name;
    return desc;
}

// Each test sets the device list it needs and restores the default one.
class MetalDeviceTest : public ::testing::Test {
protected:
    // These settings live outside the fixture. Without the reset, a test that lowers the system
    // version to 11 would change the capabilities seen by whichever test runs next.
    void TearDown() override {
        papple::resetDevices();
        papple::clearRegistry();
        papple::setOperatingSystemMajorVersion(14);
    }
};

TEST_F(MetalDeviceTest, InterfaceListsDevicesAndPreferredNameFallsBackToDefault) {
    papple::setDevices({namedDevice("First GPU"), namedDevice("Second GPU")}, 0);
    auto renderInterface = CreateMetalInterface();
    EXPECT_EQ(renderInterface->getCapabilities().shaderFormat, RenderShaderFormat::METAL);
    EXPECT_EQ(renderInterface->getDeviceNames(), (std::vector<std::string>{"First GPU", "Second GPU"}));
    EXPECT_EQ(renderInterface->createDevice("Second GPU")->getDescription().name, "Second GPU");
    // An unknown name and an empty one both fall back to the default device, here the one at index
    // 0.
    EXPECT_EQ(renderInterface->createDevice("No Such GPU")->getDescription().name, "First GPU");
    EXPECT_EQ(renderInterface->createDevice("")->getDescription().name, "First GPU");

    papple::setDevices({}, 0);
    // With no devices the interface can still be created; the failure shows up as a null device,
    // which callers have to check.
    EXPECT_EQ(CreateMetalInterface()->createDevice(""), nullptr);
}

TEST_F(MetalDeviceTest, DescriptionAndCapabilitiesFollowTheDevice) {
    papple::DeviceDesc desc = namedDevice("Apple GPU");
    desc.families = {papple::GpuFamily::Apple1, papple::GpuFamily::Apple3, papple::GpuFamily::Metal3};
    desc.location = 0;
    // One byte above 512 MiB, for which preferHDR is expected to be true. The test for older
    // systems uses exactly 512 MiB and expects false.
    desc.recommendedMaxWorkingSetSize = 0x20000001ull;
    // Bit n of this mask means that n samples are supported, so the value is 2 + 16 = 18. The
    // backend reports the counts themselves as flags, which gives 1 + 4 = 5.
    desc.supportedSampleCounts = 1 << 1 | 1 << 4;
    desc.programmableSamplePositions = false;
    papple::setDevices({desc}, 0);
    papple::setOperatingSystemMajorVersion(13);
    auto renderInterface = CreateMetalInterface();
    auto device = renderInterface->createDevice("");
    const RenderDeviceDescription& description = device->getDescription();
    EXPECT_EQ(description.vendor, RenderDeviceVendor::APPLE);
    EXPECT_EQ(description.type, RenderDeviceType::INTEGRATED);
    EXPECT_EQ(description.driverVersion, 1u);
    EXPECT_EQ(description.dedicatedVideoMemory, 0x20000001ull);
    const RenderDeviceCapabilities& caps = device->getCapabilities();
    EXPECT_FALSE(caps.geometryShader);
    EXPECT_FALSE(caps.raytracing);
    EXPECT_FALSE(caps.sampleLocations);
    EXPECT_TRUE(caps.regionResolve);
    EXPECT_TRUE(caps.presentWait);
    EXPECT_TRUE(caps.bufferDeviceAddress);
    EXPECT_TRUE(caps.displayTiming);
    EXPECT_TRUE(caps.preferHDR);
    EXPECT_EQ(device->getSampleCountsSupported(RenderFormat::D32_FLOAT), 1u | 4u);

    auto* metal = static_cast<MetalDevice*>(device.get());
    EXPECT_TRUE(metal->argumentBuffersTier2);
    EXPECT_TRUE(metal->metal3ArgumentBuffers);
    EXPECT_FALSE(metal->residencySetsEnabled);
    // The clear functions, the resolve pipeline and the null buffer are built together with the
    // device, so command lists can use them without creating them on demand.
    EXPECT_NE(metal->clearVertexFunction, nullptr);
    EXPECT_NE(metal->clearColorFunction, nullptr);
    EXPECT_NE(metal->clearDepthFunction, nullptr);
    EXPECT_NE(metal->resolveTexturePipelineState, nullptr);
    ASSERT_NE(metal->timestampCounterSet, nullptr);
    ASSERT_NE(metal->nullBuffer, nullptr);
    EXPECT_EQ(static_cast<MetalBuffer*>(metal->nullBuffer.get())->mtl->length(), 16u);

    EXPECT_TRUE(device->beginCapture());
    // The capture manager is shared, not owned by the device, so a capture that is begun must also
    // be ended or the device would remain listed as captured.
    EXPECT_EQ(papple::CaptureManager::shared().capturedDevice(), metal->mtl.get());
    EXPECT_TRUE(device->endCapture());
    EXPECT_EQ(papple::CaptureManager::shared().capturedDevice(), nullptr);
}

TEST_F(MetalDeviceTest, OlderSystemsAndSmallerDevicesTurnCapabilitiesOff) {
    papple::DeviceDesc desc = namedDevice("Mac GPU");
    desc.families = {papple::GpuFamily::Mac2, papple::GpuFamily::Metal3};
    desc.argumentBuffersTier = papple::ArgumentBuffersTier::Tier1;
    desc.recommendedMaxWorkingSetSize = 0x20000000ull;
    // The only counter set offered has no timestamps, so the lookup finds nothing and the pointer
    // stays null.
    desc.counterSets = {{"statistics", {"vertices"}}};
    papple::setDevices({desc}, 0);
    papple::setOperatingSystemMajorVersion(11);
    auto device = CreateMetalInterface()->createDevice("");
    EXPECT_FALSE(device->getCapabilities().bufferDeviceAddress);
    EXPECT_FALSE(device->getCapabilities().displayTiming);
    EXPECT_FALSE(device->getCapabilities().preferHDR);
    auto* metal = static_cast<MetalDevice*>(device.get());
    EXPECT_FALSE(metal->argumentBuffersTier2);
    // The device lists the Metal3 family, yet the flag is off: the family alone does not turn on
    // this form of argument buffer.
    EXPECT_FALSE(metal->metal3ArgumentBuffers);
    EXPECT_EQ(metal->timestampCounterSet, nullptr);
}

TEST_F(MetalDeviceTest, VendorComesFromTheRegistryParents) {
    // The property is read as a little-endian 32-bit number from its first four bytes: 02 10 00 00
    // gives 0x1002. The fifth byte is there to show that extra data does not disturb the result.
    const uint64_t pci = papple::addRegistryEntry(0, "vendor-id", {0x02, 0x10, 0x00, 0x00, 0xAA});
    // The bridge carries no vendor property, so the search has to continue past the direct parent
    // up to the root.
    const uint64_t bridge = papple::addRegistryEntry(pci, "", {});
    const uint64_t gpu = papple::addRegistryEntry(bridge, "vendor-id", {0xDE, 0x10, 0, 0}); // own entry: not read
    // Two bytes are too few for a 32-bit id, so the vendor stays unknown even though the property
    // exists.
    const uint64_t shortRoot = papple::addRegistryEntry(0, "vendor-id", {0x86, 0x80});
    const uint64_t shortGpu = papple::addRegistryEntry(shortRoot, "", {});
    EXPECT_EQ(getRenderDeviceVendor(gpu), RenderDeviceVendor::AMD);
    EXPECT_EQ(getRenderDeviceVendor(shortGpu), RenderDeviceVendor::UNKNOWN);
    EXPECT_EQ(getRenderDeviceVendor(pci), RenderDeviceVendor::UNKNOWN); // no parent
    EXPECT_EQ(getRenderDeviceVendor(12345), RenderDeviceVendor::UNKNOWN);
    // Registry entries are reference counted. The lookups above include failing ones, so this also
    // shows that the early exits give back what they took.
    EXPECT_EQ(papple::registryOutstandingReferences(), 0);

    papple::DeviceDesc desc = namedDevice("Discrete GPU");
    desc.registryID = gpu;
    desc.location = 1;
    papple::setDevices({desc}, 0);
    auto device = CreateMetalInterface()->createDevice("");
    EXPECT_EQ(device->getDescription().vendor, RenderDeviceVendor::AMD);
    EXPECT_EQ(device->getDescription().type, RenderDeviceType::DISCRETE);
}

// The key holds the depth and stencil flags in bits 0 and 1, the sample count from bit 2, colour
// formats from bit 6 and the depth format from bit 55. The 49 bits between 6 and 55 fit seven
// 7-bit colour fields, for attachments 0 to 6. With one sample and format code 24 the first key is
// 1536 + 4 = 1540.
TEST_F(MetalDeviceTest, ClearPipelineKeyPacksSamplesAndFormats) {
    papple::RenderPipelineDescriptor descriptor;
    descriptor.sampleCount = 1;
    descriptor.colorAttachments[0].pixelFormat = static_cast<uint32_t>(mtl::PixelFormat::BGRA8Unorm);
    EXPECT_EQ(createClearPipelineKey(descriptor, false, false), (24ull << 6) | (1ull << 2));
    descriptor.depthPixelFormat = static_cast<uint32_t>(mtl::PixelFormat::Depth32Float_Stencil8);
    EXPECT_EQ(createClearPipelineKey(descriptor, true, true), (24ull << 6) | (1ull << 2) | 3ull | (33ull << 55));
    // Attachment 7 is not part of the key; attachment 6 is.
    papple::RenderPipelineDescriptor seventh = descriptor;
    seventh.colorAttachments[7].pixelFormat = static_cast<uint32_t>(mtl::PixelFormat::RGBA8Unorm);
    EXPECT_EQ(createClearPipelineKey(seventh, true, true), createClearPipelineKey(descriptor, true, true));
    seventh.colorAttachments[6].pixelFormat = static_cast<uint32_t>(mtl::PixelFormat::RGBA8Unorm);
    EXPECT_NE(createClearPipelineKey(seventh, true, true), createClearPipelineKey(descriptor, true, true));
}

TEST_F(MetalDeviceTest, ClearPipelineStatesAreCachedByKey) {
    auto device = CreateMetalInterface()->createDevice("");
    auto* metal = static_cast<MetalDevice*>(device.get());
    papple::RenderPipelineDescriptor descriptor;
    descriptor.vertexFunction = metal->clearVertexFunction;
    descriptor.fragmentFunction = metal->clearColorFunction;
    descriptor.colorAttachments[0].pixelFormat = static_cast<uint32_t>(mtl::PixelFormat::BGRA8Unorm);
    // The count is taken after the device exists, so states made during its creation do not matter
    // and only the difference is checked.
    const uint32_t before = metal->mtl->renderPipelineStatesCreated();
    const auto first = metal->getOrCreateClearRenderPipelineState(descriptor, false, false);
    ASSERT_NE(first, nullptr);
    // A separate copy with equal contents must hit the cache, which shows that lookup goes by key
    // and not by the descriptor's address. Changing just the first flag gives a different key and
    // a second state.
    papple::RenderPipelineDescriptor same = descriptor;
    EXPECT_EQ(metal->getOrCreateClearRenderPipelineState(same, false, false), first);
    EXPECT_EQ(metal->mtl->renderPipelineStatesCreated(), before + 1);
    EXPECT_NE(metal->getOrCreateClearRenderPipelineState(same, true, false), first);

    // A failing creation stores nothing.
    papple::RenderPipelineDescriptor broken;
    // This descriptor has no vertex function, so creating the state fails. The cache must stay at
    // the two entries made above; a stored null would be returned again for the same key.
    broken.colorAttachments[1].pixelFormat = static_cast<uint32_t>(mtl::PixelFormat::BGRA8Unorm);
    EXPECT_EQ(metal->getOrCreateClearRenderPipelineState(broken, false, false), nullptr);
    EXPECT_EQ(metal->clearRenderPipelineStates.size(), 2u);
}

TEST_F(MetalDeviceTest, PoolsCreateBuffersOnTheDevice) {
    auto device = CreateMetalInterface()->createDevice("");
    auto pool = device->createPool(RenderPoolDesc{});
    auto buffer = pool->createBuffer(RenderBufferDesc::UploadBuffer(64));
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(static_cast<MetalBuffer*>(buffer.get())->pool, pool.get());
    auto* bytes = static_cast<uint8_t*>(buffer->map());
    // Writes the last of the 64 bytes, then maps again to show that the contents survive
    // unmapping.
    bytes[63] = 9;
    buffer->unmap();
    EXPECT_EQ(static_cast<uint8_t*>(buffer->map())[63], 9);
    EXPECT_NE(buffer->getDeviceAddress(), 0u);
    EXPECT_EQ(device->createRaytracingPipeline(RenderRaytracingPipelineDesc{}, nullptr), nullptr);
}

class MetalQueueTest : public ::testing::Test {
protected:
    void SetUp() override {
        renderInterface = CreateMetalInterface();
        device = renderInterface->createDevice("");
        queue = device->createCommandQueue(RenderCommandListType::COPY);
    }
    // Returns a list that is already recording, so its command buffer exists and tests can attach
    // work to it directly.
    std::unique_ptr<RenderCommandList> begunList() {
        auto list = queue->createCommandList();
        list->begin();
        return list;
    }
    papple::CommandQueue& mtlQueue() { return *static_cast<MetalCommandQueue*>(queue.get())->mtl; }
    std::unique_ptr<RenderInterface> renderInterface;
    std::unique_ptr<RenderDevice> device;
    std::unique_ptr<RenderCommandQueue> queue;
};

// Each list adds a closure that counts up when its command buffer runs, and the third notes how
// many ran before it. A value of 2 therefore proves that it came last. The closures refer to local
// variables, so the test must wait on the fence before reading them or leaving the scope.
TEST_F(MetalQueueTest, FenceSignalsOnceAfterTheLastList) {
    std::unique_ptr<RenderCommandList> lists[3] = {begunList(), begunList(), begunList()};
    int order = 0, thirdRanAt = -1;
    for (int i = 0; i < 3; i++) {
        auto* metal = static_cast<MetalCommandList*>(lists[i].get());
        metal->mtl->label = "list " + std::to_string(i);
        metal->mtl->addWork([&order, &thirdRanAt, i] {
            if (i == 2) {
                thirdRanAt = order;
            }
            order++;
        });
    }
    auto fence = device->createCommandFence();
    const RenderCommandList* submitted[3] = {lists[0].get(), lists[1].get(), lists[2].get()};
    queue->executeCommandLists(submitted, 3, nullptr, 0, nullptr, 0, fence.get());
    // Submission must close the autorelease pools it opens before it returns.
    EXPECT_EQ(papple::AutoreleasePool::openCount(), 0);
    for (const auto& list : lists) {
        // A list gives up its command buffer on submission, so it has to begin again before it can
        // record more.
        EXPECT_EQ(static_cast<MetalCommandList*>(list.get())->mtl, nullptr);
    }
    queue->waitForCommandFence(fence.get());
    EXPECT_EQ(thirdRanAt, 2);
    // A submission places its own wait buffer ahead of the lists, even with no semaphores to wait
    // for. Three lists thus give four labels, and the single list submitted below adds two more,
    // which makes six.
    EXPECT_EQ(mtlQueue().completedLabels(),
              (std::vector<std::string>{"Wait Command Buffer", "list 0", "list 1", "list 2"}));

    // The wait consumed the signal: the next submission signals it afresh.
    auto again = begunList();
    queue->executeCommandList(again.get(), fence.get());
    queue->waitForCommandFence(fence.get());
    EXPECT_EQ(mtlQueue().completedLabels().size(), 6u);
}

// The shared event value starts at 1. A signal uses the current value without advancing it, and
// the matching wait uses the same value and then adds one. Round 1 signals 1 and leaves 2; round 2
// signals 2 and leaves 3. Submitting the signal before its wait keeps the two paired.
TEST_F(MetalQueueTest, SemaphoreWaitValuesPairWithSignalValues) {
    auto otherQueue = device->createCommandQueue(RenderCommandListType::DIRECT);
    auto semaphore = device->createCommandSemaphore();
    auto* metalSemaphore = static_cast<MetalCommandSemaphore*>(semaphore.get());
    RenderCommandSemaphore* semaphores[] = {semaphore.get()};
    auto fence = device->createCommandFence();

    for (uint64_t round = 1; round <= 2; round++) {
        SCOPED_TRACE(round);
        // The starting values separate the possible failures: -1 means that the consumer never
        // ran, and 0 that it ran before the producer.
        int produced = 0, consumed = -1;
        auto producer = begunList();
        static_cast<MetalCommandList*>(producer.get())->mtl->addWork([&] { produced = 42; });
        const RenderCommandList* producerLists[] = {producer.get()};
        // No fence is given here, so the semaphore is all that orders the producer before the
        // consumer on the other queue.
        queue->executeCommandLists(producerLists, 1, nullptr, 0, semaphores, 1, nullptr);

        // The wait runs on another queue and must see the producer's work.
        auto consumer = otherQueue->createCommandList();
        consumer->begin();
        static_cast<MetalCommandList*>(consumer.get())->mtl->addWork([&] { consumed = produced; });
        const RenderCommandList* consumerLists[] = {consumer.get()};
        otherQueue->executeCommandLists(consumerLists, 1, semaphores, 1, nullptr, 0, fence.get());
        // Waiting for the consumer also covers the producer, because the consumer cannot start
        // before the signal. Both closures are then finished with the locals of this round.
        otherQueue->waitForCommandFence(fence.get());
        EXPECT_EQ(consumed, 42);
        // The wait took the value the signal used, and advanced the counter past it.
        EXPECT_EQ(metalSemaphore->mtl->signaledValue(), round);
        EXPECT_EQ(metalSemaphore->mtlEventValue.load(), round + 1);
    }
}

TEST_F(MetalQueueTest, BlitCopiesMoveBytesWhenTheBufferRuns) {
    auto source = device->createBuffer(RenderBufferDesc::UploadBuffer(16));
    auto destination = device->createBuffer(RenderBufferDesc::ReadbackBuffer(16));
    auto* bytes = static_cast<uint8_t*>(source->map());
    for (int i = 0; i < 16; i++) {
        bytes[i] = static_cast<uint8_t>(i + 1);
    }
    source->unmap();
    auto list = begunList();
    // Bytes 2 to 5 of the source hold 3, 4, 5, 6 and land at 8 to 11. The second copy puts 1, 2 at
    // the start, and the rest of the new readback buffer is expected to be zero.
    list->copyBufferRegion(destination->at(8), source->at(2), 4);
    list->copyBufferRegion(destination->at(0), source->at(0), 2);
    list->end();
    auto* metalList = static_cast<MetalCommandList*>(list.get());
    // Takes its own reference, because the list's pointer becomes null once the list is submitted.
    const papple::Ref<papple::CommandBuffer> recorded = metalList->mtl;
    // Both copies share one encoder. The two fence updates come when the list ends, just before
    // the encoder closes, so later work can wait for these copies.
    EXPECT_EQ(recorded->log,
              (std::vector<std::string>{"blit encoder", "copy buffer 4", "copy buffer 2", "update fence Copy Fence 0",
                                        "update fence Timestamp Query Fence", "end"}));
    EXPECT_EQ(metalList->activeType, EncoderType::NONE);
    auto fence = device->createCommandFence();
    queue->executeCommandList(list.get(), fence.get());
    queue->waitForCommandFence(fence.get());
    const auto* out = static_cast<const uint8_t*>(destination->map());
    const uint8_t expected[16] = {1, 2, 0, 0, 0, 0, 0, 0, 3, 4, 5, 6, 0, 0, 0, 0};
    EXPECT_EQ(0, std::memcmp(out, expected, 16));

    // A whole-buffer copy inside its debug group.
    auto whole = begunList();
    whole->copyBuffer(destination.get(), source.get());
    whole->end();
    EXPECT_EQ(static_cast<MetalCommandList*>(whole.get())->mtl->log,
              (std::vector<std::string>{"blit encoder", "push CopyBuffer", "copy buffer 16", "pop",
                                        "update fence Copy Fence 0", "update fence Timestamp Query Fence", "end"}));
    queue->executeCommandList(whole.get(), fence.get());
    queue->waitForCommandFence(fence.get());
    EXPECT_EQ(0, std::memcmp(destination->map(), bytes, 16));
}

TEST_F(MetalQueueTest, TextureCopiesRecordRegionsAndPitches) {
    auto bc1 = device->createTexture(RenderTextureDesc::Texture2D(64, 64, 1, RenderFormat::BC1_UNORM));
    auto upload = device->createBuffer(RenderBufferDesc::UploadBuffer(4096));
    RenderTextureCopyLocation source;
    source.buffer = upload.get();
    source.type = RenderTextureCopyType::PLACED_FOOTPRINT;
    // The 64 by 64 footprint starts at byte 256 of the buffer. BC1 stores each 4 by 4 block in 8
    // bytes, so a row is 64 / 4 * 8 = 128 bytes and the 16 block rows take 2048.
    source.placedFootprint = {RenderFormat::BC1_UNORM, 64, 64, 1, 64, 256};
    auto list = begunList();
    list->copyTextureRegion(RenderTextureCopyLocation::OfSubresource(bc1.get(), 0, 0), source, 4, 8, 0, nullptr);
    auto other = device->createTexture(RenderTextureDesc::Texture2D(64, 64, 1, RenderFormat::BC1_UNORM));
    // The box gives left, top, front, right, bottom, back. Its size is the difference of the
    // edges: 20 - 4 = 16 wide, 24 - 8 = 16 high and 1 deep. The edges are multiples of 4, as
    // block-compressed copies need.
    const RenderBox box{4, 8, 0, 20, 24, 1};
    list->copyTextureRegion(RenderTextureCopyLocation::OfSubresource(other.get()),
                            RenderTextureCopyLocation::OfSubresource(bc1.get()), 0, 0, 0, &box);
    list->end();
    // This list is never submitted, so its command buffer is still attached and the reference
    // stays valid for the checks.
    const papple::CommandBuffer& recorded = *static_cast<MetalCommandList*>(list.get())->mtl;
    ASSERT_EQ(recorded.bufferToTextureCopies.size(), 1u);
    const auto& copy = recorded.bufferToTextureCopies[0];
    EXPECT_EQ(copy.sourceBytesPerRow, 128u);
    EXPECT_EQ(copy.sourceBytesPerImage, 2048u);
    EXPECT_EQ(copy.sourceOffset, 256u);
    EXPECT_EQ(copy.destinationOrigin.x, 4u);
    EXPECT_EQ(copy.destinationOrigin.y, 8u);
    ASSERT_EQ(recorded.textureCopies.size(), 1u);
    EXPECT_EQ(recorded.textureCopies[0].sourceOrigin.x, 4u);
    EXPECT_EQ(recorded.textureCopies[0].sourceSize.width, 16u);
    EXPECT_EQ(recorded.textureCopies[0].sourceSize.depth, 1u);
    // One blit encoder serves consecutive copies.
    EXPECT_EQ(recorded.log.front(), "blit encoder");
    EXPECT_EQ(std::count(recorded.log.begin(), recorded.log.end(), "blit encoder"), 1);
}

TEST(MetalHelpers, FootprintsClearVerticesAndResolveGroups) {
    const MetalFootprintPitch rgba = metalFootprintPitch(RenderFormat::R8G8B8A8_UNORM, 10, 3);
    EXPECT_EQ(rgba.bytesPerRow, 40u);
    EXPECT_EQ(rgba.bytesPerImage, 120u);
    const MetalFootprintPitch bc1 = metalFootprintPitch(RenderFormat::BC1_UNORM, 64, 64);
    EXPECT_EQ(bc1.bytesPerRow, 128u);
    EXPECT_EQ(bc1.bytesPerImage, 2048u);
    // Partial blocks count as whole ones: 5 texels need two blocks, so a row is 2 * 8 = 16 bytes
    // and two block rows make 32.
    const MetalFootprintPitch bc1Odd = metalFootprintPitch(RenderFormat::BC1_UNORM, 5, 5);
    EXPECT_EQ(bc1Odd.bytesPerRow, 16u);
    EXPECT_EQ(bc1Odd.bytesPerImage, 32u);

    float vertices[12];
    prepareClearVertices(RenderRect{0, 0, 50, 25}, 100, 100, vertices);
    // Pixels map to clip space with y pointing up: x = 2 * 50 / 100 - 1 = 0 and y = 1 - 2 * 25 /
    // 100 = 0.5. The six x, y pairs form two triangles that share the diagonal from top left to
    // bottom right.
    const float expected[12] = {-1.0f, 1.0f, -1.0f, 0.5f, 0.0f, 0.5f, 0.0f, 0.5f, 0.0f, 1.0f, -1.0f, 1.0f};
    for (int i = 0; i < 12; i++) {
        EXPECT_FLOAT_EQ(vertices[i], expected[i]) << i;
    }

    // Groups cover 8 by 8 pixels and the division rounds up, so 100 / 8 = 12.5 becomes 13 and 60 /
    // 8 = 7.5 becomes 8. Rounding down would leave the right and bottom edges unresolved.
    const MetalThreadgroups groups = metalResolveThreadgroups(100, 60);
    EXPECT_EQ(groups.x, 13u);
    EXPECT_EQ(groups.y, 8u);
    EXPECT_EQ(groups.z, 1u);
}

} // namespace
} // namespace ruzid
