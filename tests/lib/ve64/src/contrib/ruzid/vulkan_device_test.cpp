/*
 * Exercises the Vulkan backend on a live device: interface and device queries, buffers, textures
 * and views, samplers, pools, queues, fences, semaphores, query pools, and creation that fails.
 * The fixture cases take the interface and device from the shared base, build their other objects
 * locally, and cast the abstract render objects to their Vulkan types to check raw handles and
 * tracked state. Cases that run GPU work follow one path: record a list between begin and end,
 * execute it, wait for it, and then look at memory or state. Failure cases capture standard error
 * and compare the whole text, so one extra line makes them fail.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <vector>

#include "ruzid/vulkan/vulkan_backend.h"
#include "test_support/shared_vulkan_device.h"

namespace ruzid {
namespace {

// One interface and device for the whole suite: creating them is the slow part.
class VulkanDeviceTest : public test_support::SharedVulkanDevice {
protected:
    // The base already holds the device by its Vulkan type, so no cast is needed. Tests go through
    // this when they pass the device to raw Vulkan calls or read backend fields such as
    // queueFamilies.
    VulkanDevice* vk() const { return device; }
};

TEST_F(VulkanDeviceTest, InterfaceAndDeviceDescribeThemselves) {
    EXPECT_EQ(renderInterface->getCapabilities().shaderFormat, RenderShaderFormat::SPIRV);
    // An ASSERT, because front() is called on this list below and is undefined on an empty one.
    ASSERT_FALSE(renderInterface->getDeviceNames().empty());
    const RenderDeviceDescription& description = device->getDescription();
    EXPECT_NE(description.name, "Unknown");
    // The shared device has to be the one listed first, so the order of the name list is part of
    // what is checked.
    EXPECT_EQ(description.name, renderInterface->getDeviceNames().front());
    EXPECT_TRUE(device->getCapabilities().regionResolve);
    EXPECT_FALSE(device->beginCapture());
    // Only bit 0 is tested, which in Vulkan's sample count flags means one sample per pixel.
    // Higher counts depend on the device and are left open, for the color and the depth format
    // alike.
    EXPECT_NE(device->getSampleCountsSupported(RenderFormat::R8G8B8A8_UNORM) & 1u, 0u);
    EXPECT_NE(device->getSampleCountsSupported(RenderFormat::D32_FLOAT) & 1u, 0u);
    const VulkanInterface* vulkanInterface = static_cast<const VulkanInterface*>(renderInterface);
    // An empty extension list passes too; the loop only requires that this one name is absent.
    for (const std::string& name : vulkanInterface->enabledInstanceExtensions) {
        EXPECT_NE(name, "VK_EXT_metal_surface");
    }
    EXPECT_TRUE(vk()->extensionEnabled("VK_KHR_swapchain"));
}

// A preferred name is a hint and not a filter: with no match, createDevice still has to arrive at
// the device the shared fixture uses. For the length of this test a second device lives beside the
// shared one.
TEST_F(VulkanDeviceTest, PreferredNameThatMatchesNothingStillGivesADevice) {
    auto other = renderInterface->createDevice("No Such Device");
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(other->getDescription().name, device->getDescription().name);
}

// Sends a pattern through upload memory, a DEFAULT heap buffer and readback memory, and compares
// it at the far end. It covers a whole-buffer copy on the way in and two region copies on the way
// out, so an error in any leg shows up in the final memcmp.
TEST_F(VulkanDeviceTest, UploadCopyReadbackRoundTrip) {
    constexpr uint64_t Size = 64 * 1024;
    auto upload = device->createBuffer(RenderBufferDesc::UploadBuffer(Size));
    auto gpu = device->createBuffer(RenderBufferDesc::DefaultBuffer(Size, RenderBufferFlag::STORAGE));
    auto readback = device->createBuffer(RenderBufferDesc::ReadbackBuffer(Size));
    ASSERT_NE(static_cast<VulkanBuffer*>(upload.get())->vk, VK_NULL_HANDLE);
    // 65536 bytes / 4 = 16384 words, counting up from 0x12345. No two words are equal, so halves
    // that were swapped or shifted could not compare equal.
    std::vector<uint32_t> pattern(Size / 4);
    std::iota(pattern.begin(), pattern.end(), 0x12345u);
    void* mapped = upload->map();
    ASSERT_NE(mapped, nullptr);
    std::memcpy(mapped, pattern.data(), Size);
    upload->unmap();

    auto queue = device->createCommandQueue(RenderCommandListType::DIRECT);
    auto list = queue->createCommandList();
    auto fence = device->createCommandFence();
    list->begin();
    list->copyBuffer(gpu.get(), upload.get());
    // Orders the copy into gpu before the copies out of it. Both sides are copy work in one list,
    // and Vulkan may overlap them when no barrier stands between.
    RenderBufferBarrier barrier{gpu.get(), 0};
    list->barriers(RenderBarrierStage::COPY, &barrier, 1, nullptr, 0);
    // Second half first, at an offset, to check region offsets.
    list->copyBufferRegion(readback->at(Size / 2), gpu->at(Size / 2), Size / 2);
    list->copyBufferRegion(readback->at(0), gpu->at(0), Size / 2);
    list->end();
    queue->executeCommandList(list.get(), fence.get());
    queue->waitForCommandFence(fence.get());
    // The buffer has to remember the stages named by its last barrier, which here was the COPY
    // one.
    EXPECT_EQ(static_cast<VulkanBuffer*>(gpu.get())->barrierStages, RenderBarrierStage::COPY);

    // Mapped for reading only after the fence wait; before that the copies could still be running.
    const void* result = readback->map();
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(std::memcmp(result, pattern.data(), Size), 0);
    readback->unmap();
}

// Runs one list and one fence through three rounds. Vulkan accepts only an unsignalled fence in a
// submission, so waitForCommandFence has to reset it as well as wait; that is why the status read
// after each wait is VK_NOT_READY and not VK_SUCCESS. The same wait is what allows the list to be
// begun again, since its previous run has finished by then.
TEST_F(VulkanDeviceTest, FenceWaitAndReuseAndSubmitWithoutSync) {
    auto queue = device->createCommandQueue(RenderCommandListType::DIRECT);
    auto list = queue->createCommandList();
    auto fence = device->createCommandFence();
    VkFence handle = static_cast<VulkanCommandFence*>(fence.get())->vk;
    ASSERT_NE(handle, VK_NULL_HANDLE);
    for (int round = 0; round < 3; round++) {
        SCOPED_TRACE(round);
        list->begin();
        list->end();
        queue->executeCommandList(list.get(), fence.get());
        queue->waitForCommandFence(fence.get());
        EXPECT_EQ(vkGetFenceStatus(vk()->vk, handle), VK_NOT_READY); // reset for the next round
    }
    // No semaphores and no fence: still submitted; the device idles afterwards.
    list->begin();
    list->end();
    const RenderCommandList* lists[] = {list.get()};
    queue->executeCommandLists(lists, 1, nullptr, 0, nullptr, 0, nullptr);
    // With no fence to wait on, this also makes sure the list has finished before the locals are
    // destroyed.
    EXPECT_EQ(vkDeviceWaitIdle(vk()->vk), VK_SUCCESS);
}

// The first submission signals both semaphores and the second waits on both. Only the second
// carries a fence, yet waiting for it covers the pair, because the second cannot complete before
// the first has signalled. The order of the two calls matters: a binary semaphore's signal has to
// be submitted before the wait on it.
TEST_F(VulkanDeviceTest, SemaphoresChainTwoSubmissions) {
    auto queue = device->createCommandQueue(RenderCommandListType::DIRECT);
    auto first = queue->createCommandList();
    auto second = queue->createCommandList();
    auto a = device->createCommandSemaphore();
    auto b = device->createCommandSemaphore();
    auto fence = device->createCommandFence();
    // Both lists stay empty, so the test depends on synchronisation alone.
    for (auto* list : {first.get(), second.get()}) {
        list->begin();
        list->end();
    }
    RenderCommandSemaphore* signals[] = {a.get(), b.get()};
    const RenderCommandList* firstLists[] = {first.get()};
    const RenderCommandList* secondLists[] = {second.get()};
    queue->executeCommandLists(firstLists, 1, nullptr, 0, signals, 2, nullptr);
    queue->executeCommandLists(secondLists, 1, signals, 2, nullptr, 0, fence.get());
    queue->waitForCommandFence(fence.get());
}

// Creates one queue more than the family has hardware queues and expects the extra one to share
// hardware queue 0. With 4 hardware queues, five are created: the first four take 0 to 3 and the
// fifth goes back to 0. This counts on the family having no other queues attached when the test
// starts.
TEST_F(VulkanDeviceTest, CommandQueuesShareHardwareQueues) {
    const uint32_t family = vk()->queueFamilyIndex(RenderCommandListType::DIRECT);
    const size_t hardware = vk()->queueFamilies[family].queues.size();
    ASSERT_GE(hardware, 1u);
    // Holding the queues here keeps their places taken; a queue destroyed early would free its
    // slot and change where the last one lands.
    std::vector<std::unique_ptr<RenderCommandQueue>> queues;
    for (size_t i = 0; i < hardware + 1; i++) {
        queues.push_back(device->createCommandQueue(RenderCommandListType::DIRECT));
    }
    EXPECT_EQ(static_cast<VulkanCommandQueue*>(queues.back().get())->attachment.queueIndex, 0u);
    // Created after the index check, since COPY may resolve to the same family as DIRECT and would
    // then take a place in it. The expected family is asked from the device because it differs
    // between GPUs.
    auto copy = device->createCommandQueue(RenderCommandListType::COPY);
    EXPECT_EQ(static_cast<VulkanCommandQueue*>(copy.get())->familyIndex,
              vk()->queueFamilyIndex(RenderCommandListType::COPY));
}

TEST_F(VulkanDeviceTest, CubeTextureDefaultViewAndViews) {
    RenderTextureDesc desc = RenderTextureDesc::Texture2D(16, 16, 3, RenderFormat::R8G8B8A8_UNORM,
                                                          RenderTextureFlag::CUBE | RenderTextureFlag::RENDER_TARGET);
    // Twelve layers make two cubes of six faces, enough to tell a cube array view from a single
    // cube view.
    desc.arraySize = 12;
    auto texture = device->createTexture(desc);
    auto* vt = static_cast<VulkanTexture*>(texture.get());
    ASSERT_NE(vt->vk, VK_NULL_HANDLE);
    EXPECT_NE(vt->imageView, VK_NULL_HANDLE);
    // The texture's own view is a plain 2D array even with the CUBE flag; cube views have to be
    // requested through createTextureView. The flag shows in createFlags instead, and Vulkan
    // forbids cube views of an image made without that bit.
    EXPECT_EQ(vt->defaultViewType, VK_IMAGE_VIEW_TYPE_2D_ARRAY);
    EXPECT_NE(vt->createFlags & VK_IMAGE_CREATE_CUBE_COMPATIBLE_BIT, 0u);
    EXPECT_NE(vt->usage & VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT, 0u);
    EXPECT_EQ(vt->imageSubresourceRange.levelCount, 3u);
    EXPECT_EQ(vt->imageSubresourceRange.layerCount, 12u);
    // No barrier has been recorded for the texture yet, so its tracked layout is still the
    // starting one.
    EXPECT_EQ(vt->textureLayout, RenderTextureLayout::UNKNOWN);

    // Leaves the mip and array fields at their defaults, which must select the whole texture: 3
    // levels and 12 layers. Since 12 layers are more than one cube, the view type becomes
    // CUBE_ARRAY.
    RenderTextureViewDesc all;
    all.format = RenderFormat::R8G8B8A8_UNORM;
    all.dimension = RenderTextureViewDimension::TEXTURE_CUBE;
    auto cubeArray = texture->createTextureView(all);
    auto* va = static_cast<VulkanTextureView*>(cubeArray.get());
    EXPECT_NE(va->vk, VK_NULL_HANDLE);
    EXPECT_EQ(va->viewType, VK_IMAGE_VIEW_TYPE_CUBE_ARRAY);
    EXPECT_EQ(va->range.levelCount, 3u);
    EXPECT_EQ(va->range.layerCount, 12u);

    // Starts the view partway in and lets the counts follow from what remains: 12 - 6 = 6 layers
    // and 3 - 1 = 2 levels. Six layers are exactly one cube, so the same TEXTURE_CUBE dimension
    // now gives CUBE instead of CUBE_ARRAY.
    RenderTextureViewDesc six = all;
    six.arrayIndex = 6;
    six.mipSlice = 1;
    // The 9 lies outside the swizzle enum and has to fall back to identity, as the check on
    // components.b shows.
    six.componentMapping = {RenderSwizzle::IDENTITY, RenderSwizzle::R, static_cast<RenderSwizzle>(9),
                            RenderSwizzle::ONE};
    auto cube = texture->createTextureView(six);
    auto* vc = static_cast<VulkanTextureView*>(cube.get());
    EXPECT_NE(vc->vk, VK_NULL_HANDLE);
    EXPECT_EQ(vc->viewType, VK_IMAGE_VIEW_TYPE_CUBE);
    EXPECT_EQ(vc->range.baseArrayLayer, 6u);
    EXPECT_EQ(vc->range.layerCount, 6u);
    EXPECT_EQ(vc->range.levelCount, 2u);
    EXPECT_EQ(vc->components.g, VK_COMPONENT_SWIZZLE_R);
    EXPECT_EQ(vc->components.b, VK_COMPONENT_SWIZZLE_IDENTITY);
    EXPECT_EQ(vc->components.a, VK_COMPONENT_SWIZZLE_ONE);
}

// The format holds depth and stencil, but both the texture's own range and a requested view must
// select depth alone. Vulkan allows just one of the two aspects in a view that a shader samples.
TEST_F(VulkanDeviceTest, DepthTextureUsesDepthAspect) {
    auto depth = device->createTexture(
        RenderTextureDesc::Texture2D(8, 8, 1, RenderFormat::D32_FLOAT_S8_UINT, RenderTextureFlag::DEPTH_TARGET));
    auto* vt = static_cast<VulkanTexture*>(depth.get());
    ASSERT_NE(vt->vk, VK_NULL_HANDLE);
    EXPECT_EQ(vt->imageSubresourceRange.aspectMask, VkImageAspectFlags(VK_IMAGE_ASPECT_DEPTH_BIT));
    EXPECT_EQ(vt->defaultViewType, VK_IMAGE_VIEW_TYPE_2D);
    RenderTextureViewDesc viewDesc;
    viewDesc.format = RenderFormat::D32_FLOAT_S8_UINT;
    viewDesc.dimension = RenderTextureViewDimension::TEXTURE_2D;
    auto view = depth->createTextureView(viewDesc);
    EXPECT_EQ(static_cast<VulkanTextureView*>(view.get())->range.aspectMask,
              VkImageAspectFlags(VK_IMAGE_ASPECT_DEPTH_BIT));
}

TEST_F(VulkanDeviceTest, TextureBarrierTracksLayoutAndStages) {
    auto texture = device->createTexture(RenderTextureDesc::Texture2D(4, 4, 1, RenderFormat::R8G8B8A8_UNORM));
    auto queue = device->createCommandQueue(RenderCommandListType::DIRECT);
    auto list = queue->createCommandList();
    auto fence = device->createCommandFence();
    list->begin();
    RenderTextureBarrier barrier{texture.get(), RenderTextureLayout::COPY_DEST};
    list->barriers(RenderBarrierStage::COPY, nullptr, 0, &barrier, 1);
    // The barrier states only the new layout, so the old one has to come from the texture's own
    // textureLayout: UNKNOWN to COPY_DEST first, then COPY_DEST to SHADER_READ.
    barrier.layout = RenderTextureLayout::SHADER_READ;
    list->barriers(RenderBarrierStage::GRAPHICS, nullptr, 0, &barrier, 1);
    // No resource is named, so the texture must keep GRAPHICS from the call before; COMPUTE may
    // not appear in its barrierStages.
    list->barriers(RenderBarrierStage::COMPUTE, nullptr, 0, nullptr, 0); // records nothing
    list->end();
    queue->executeCommandList(list.get(), fence.get());
    queue->waitForCommandFence(fence.get());
    auto* vt = static_cast<VulkanTexture*>(texture.get());
    EXPECT_EQ(vt->textureLayout, RenderTextureLayout::SHADER_READ);
    EXPECT_EQ(vt->barrierStages, RenderBarrierStage::GRAPHICS);
}

TEST_F(VulkanDeviceTest, SamplerFormattedViewAndPool) {
    RenderSamplerDesc samplerDesc;
    samplerDesc.minFilter = samplerDesc.magFilter = RenderFilter::LINEAR;
    samplerDesc.mipmapMode = RenderMipmapMode::LINEAR;
    samplerDesc.addressU = samplerDesc.addressV = samplerDesc.addressW = RenderTextureAddressMode::CLAMP;
    auto sampler = device->createSampler(samplerDesc);
    EXPECT_NE(static_cast<VulkanSampler*>(sampler.get())->vk, VK_NULL_HANDLE);

    // FORMATTED is what adds the texel buffer usages, and Vulkan refuses a buffer view on a buffer
    // that has none of them.
    auto texel = device->createBuffer(
        RenderBufferDesc::DefaultBuffer(256, RenderBufferFlag::FORMATTED | RenderBufferFlag::STORAGE));
    auto view = texel->createBufferFormattedView(RenderFormat::R32_UINT);
    EXPECT_NE(static_cast<VulkanBufferFormattedView*>(view.get())->vk, VK_NULL_HANDLE);

    RenderPoolDesc poolDesc;
    poolDesc.heapType = RenderHeapType::DEFAULT;
    poolDesc.minBlockCount = 1;
    poolDesc.useLinearAlgorithm = true;
    auto pool = device->createPool(poolDesc);
    ASSERT_NE(static_cast<VulkanPool*>(pool.get())->vk, nullptr);
    // Declared after the pool, so it is destroyed before it, as is the buffer below. The memory
    // allocator requires a pool's allocations to be freed before the pool itself.
    auto pooled = pool->createTexture(RenderTextureDesc::Texture2D(32, 32, 1, RenderFormat::R8_UNORM));
    EXPECT_NE(static_cast<VulkanTexture*>(pooled.get())->vk, VK_NULL_HANDLE);
    EXPECT_EQ(static_cast<VulkanTexture*>(pooled.get())->pool, pool.get());
    auto pooledBuffer = pool->createBuffer(RenderBufferDesc::UploadBuffer(128));
    EXPECT_EQ(static_cast<VulkanBuffer*>(pooledBuffer.get())->pool, pool.get());
    EXPECT_NE(pooledBuffer->map(), nullptr);
    pooledBuffer->unmap();
}

TEST_F(VulkanDeviceTest, CommittedBuffersGetDedicatedMemory) {
    RenderBufferDesc desc = RenderBufferDesc::UploadBuffer(256);
    desc.committed = true;
    auto committed = device->createBuffer(desc);
    EXPECT_TRUE(vkmem::isDedicated(static_cast<VulkanBuffer*>(committed.get())->allocation));
    // desc keeps committed set from above, so this tries an UNKNOWN heap together with the flag.
    desc.heapType = RenderHeapType::UNKNOWN;
    auto unknownHeap = device->createBuffer(desc);
    EXPECT_TRUE(vkmem::isDedicated(static_cast<VulkanBuffer*>(unknownHeap.get())->allocation));
    // The control case: the same size and heap without the flag must not get memory of its own.
    auto shared = device->createBuffer(RenderBufferDesc::UploadBuffer(256));
    EXPECT_FALSE(vkmem::isDedicated(static_cast<VulkanBuffer*>(shared.get())->allocation));
}

TEST_F(VulkanDeviceTest, FailedCreationPrintsAndReturnsNullHandle) {
    // A pool limited to one block runs out; the texture that does not fit is still
    // returned, with a null handle and one line on standard error.
    RenderPoolDesc poolDesc;
    poolDesc.heapType = RenderHeapType::DEFAULT;
    poolDesc.maxBlockCount = 1;
    auto pool = device->createPool(poolDesc);
    // One texture is 1024 x 1024 x 4 bytes = 4 MiB of texels, so 64 tries ask the single block for
    // at least 256 MiB.
    const RenderTextureDesc desc = RenderTextureDesc::Texture2D(1024, 1024, 1, RenderFormat::R8G8B8A8_UNORM);
    std::vector<std::unique_ptr<RenderTexture>> textures;
    testing::internal::CaptureStderr();
    for (int i = 0; i < 64; i++) {
        textures.push_back(pool->createTexture(desc));
        // Stopping at the first failure leaves exactly one error line in the capture and puts the
        // failed texture at the back of the vector.
        if (static_cast<VulkanTexture*>(textures.back().get())->vk == VK_NULL_HANDLE) {
            break;
        }
    }
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_NE(textures.back(), nullptr);
    auto* failed = static_cast<VulkanTexture*>(textures.back().get());
    EXPECT_EQ(failed->vk, VK_NULL_HANDLE);
    // No view may be attempted for an image that does not exist; a failed attempt could also add a
    // second line to the capture.
    EXPECT_EQ(failed->imageView, VK_NULL_HANDLE);
    // 0xFFFFFFFE is -2 printed as unsigned, which is VK_ERROR_OUT_OF_DEVICE_MEMORY.
    EXPECT_EQ(err, "vmaCreateImage failed with error code 0xFFFFFFFE.\n");
}

// Runs only where ray tracing is absent, the opposite condition to the build size test at the end.
// Creation has to report an error and still return an object that keeps the requested type. The
// code 0xFFFFFFF9 is -7, VK_ERROR_EXTENSION_NOT_PRESENT.
TEST_F(VulkanDeviceTest, AccelerationStructureWithoutRaytracingKeepsANullHandle) {
    if (device->capabilities.raytracing) {
        GTEST_SKIP() << "the device has ray tracing";
    }
    auto storage = device->createBuffer(RenderBufferDesc::DefaultBuffer(256, RenderBufferFlag::STORAGE));
    RenderAccelerationStructureDesc desc;
    desc.type = RenderAccelerationStructureType::TOP_LEVEL;
    desc.buffer = storage->at(0);
    desc.size = 256;
    testing::internal::CaptureStderr();
    auto structure = device->createAccelerationStructure(desc);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "vkCreateAccelerationStructureKHR failed with error code 0xFFFFFFF9.\n");
    const auto* vulkanStructure = static_cast<const VulkanAccelerationStructure*>(structure.get());
    EXPECT_EQ(vulkanStructure->vk, VK_NULL_HANDLE);
    EXPECT_EQ(vulkanStructure->type, RenderAccelerationStructureType::TOP_LEVEL);
}

TEST_F(VulkanDeviceTest, TimestampsReadAfterCompletion) {
    auto pool = device->createQueryPool(2);
    ASSERT_EQ(pool->getCount(), 2u);
    auto* vp = static_cast<VulkanQueryPool*>(pool.get());
    auto queue = device->createCommandQueue(RenderCommandListType::DIRECT);
    auto list = queue->createCommandList();
    auto fence = device->createCommandFence();

    // Reset but never written: results are not ready and the old values stay.
    list->begin();
    list->resetQueryPool(pool.get(), 0, 2);
    list->end();
    queue->executeCommandList(list.get(), fence.get());
    queue->waitForCommandFence(fence.get());
    // Planted values that make an unwanted write visible.
    vp->results = {111, 222};
    // The queries were reset but never written, so a read that waited for them would not return.
    // readResults has to report false at once.
    EXPECT_FALSE(vp->readResults());
    EXPECT_EQ(pool->getResults()[0], 111u);
    EXPECT_EQ(pool->getResults()[1], 222u);

    list->begin();
    // Vulkan requires a query to be reset before a timestamp is written to it.
    list->resetQueryPool(pool.get(), 0, 2);
    list->writeTimestamp(pool.get(), 0);
    list->writeTimestamp(pool.get(), 1);
    list->end();
    queue->executeCommandList(list.get(), fence.get());
    queue->waitForCommandFence(fence.get());
    EXPECT_TRUE(vp->readResults());
    // Equal values are allowed, because both timestamps can fall within one tick of the device
    // clock.
    EXPECT_LE(pool->getResults()[0], pool->getResults()[1]);
    // Shows that the planted 222 was replaced.
    EXPECT_NE(pool->getResults()[1], 222u);

    // Vulkan does not permit a pool of zero queries, so the backend has to handle this count
    // itself; asking for results must be harmless.
    auto empty = device->createQueryPool(0);
    EXPECT_EQ(empty->getCount(), 0u);
    empty->queryResults();
}

} // namespace
} // namespace ruzid

namespace ruzid {
namespace {

TEST(VulkanInterfaceFailure, MissingInstanceExtensionsGiveNoInterface) {
    testing::internal::CaptureStderr();
    auto renderInterface = CreateVulkanInterface({"VK_KHR_surface", "VK_QMR_not_an_extension"});
    // Reading the capture also restores standard error, so it comes before the skip.
    const std::string err = testing::internal::GetCapturedStderr();
    // Without a loader, creation stops at an earlier step with another message, and the exact
    // comparison below cannot apply.
    if (err.find("volkInitialize failed") != std::string::npos) {
        GTEST_SKIP() << "no Vulkan loader";
    }
    EXPECT_EQ(renderInterface, nullptr);
    // Only the invented extension may be named; VK_KHR_surface must count as present.
    EXPECT_EQ(err, "Missing required extension: VK_QMR_not_an_extension.\n"
                   "Unable to create instance. Required extensions are missing.\n");
}

} // namespace
} // namespace ruzid

namespace ruzid {
namespace {

// Only asks for sizes and builds nothing, so the buffer is never filled. The vertices take 4 x 12
// = 48 bytes from offset 0 and the indices 9 x 4 = 36 bytes from offset 1024, so they do not
// overlap and both fit in 4096.
TEST_F(VulkanDeviceTest, RaytracingBuildSizesComeFromTheDevice) {
    if (!device->getCapabilities().raytracing) {
        GTEST_SKIP() << "the device has no ray-tracing pipeline or acceleration-structure extension";
    }
    RenderBufferDesc desc;
    desc.size = 4096;
    desc.flags = 1u << 6; // acceleration-structure build input
    auto buffer = device->createBuffer(desc);
    RenderBottomLevelASMesh mesh;
    mesh.vertexBuffer = buffer->at(0);
    mesh.indexBuffer = buffer->at(1024);
    mesh.vertexFormat = RenderFormat::R32G32B32_FLOAT;
    mesh.indexFormat = RenderFormat::R32_UINT;
    mesh.vertexCount = 4;
    mesh.indexCount = 9;
    mesh.vertexStride = 12;
    RenderBottomLevelASBuildInfo info;
    device->setBottomLevelASBuildInfo(info, &mesh, 1, false, true);
    // Counted from the indices, 9 / 3 = 3 triangles, and not from the 4 vertices.
    EXPECT_EQ(info.primitiveCount, 3u);
    EXPECT_GT(info.accelerationStructureSize, 0u);
    // Vulkan places acceleration structures at offsets that are multiples of 256, so sizes rounded
    // this way can be packed one after another.
    EXPECT_EQ(info.accelerationStructureSize % 256, 0u);
    EXPECT_EQ(info.scratchSize % 256, 0u);
}

} // namespace
} // namespace ruzid
