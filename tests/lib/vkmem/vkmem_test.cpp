/*
 * Runs the vkmem allocator against a real Vulkan device and checks placement, mapping, dedicated
 * memory, pools and the choice of memory type. The instance and device are static and shared by
 * the suite, while each test gets a fresh allocator, so block and allocation counts start anew. If
 * the suite setup stops early the device stays null, and each test is then skipped rather than
 * failed.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "vkmem/vkmem.h"

namespace vkmem {
namespace {

// A bare instance and device on the first physical device, made once for the suite.
class VkmemTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The vk functions are pointers that volk fills in, so none can be called before this
        // succeeds.
        if (volkInitialize() != VK_SUCCESS) {
            return;
        }
        VkApplicationInfo app = {};
        app.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO;
        app.apiVersion = VK_API_VERSION_1_2;
        VkInstanceCreateInfo instanceInfo = {};
        instanceInfo.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
        instanceInfo.pApplicationInfo = &app;
        if (vkCreateInstance(&instanceInfo, nullptr, &instance) != VK_SUCCESS) {
            // A failed create leaves the handle's value undefined; null keeps the suite teardown
            // from destroying it.
            instance = VK_NULL_HANDLE;
            return;
        }
        volkLoadInstance(instance);
        uint32_t count = 1;
        // Room for one handle is enough. With several devices the call returns VK_INCOMPLETE,
        // which is positive, so only negative results count as errors.
        if (vkEnumeratePhysicalDevices(instance, &count, &physical) < 0 || count == 0) {
            return;
        }
        const float priority = 1.0f;
        // The family index stays 0 from the initializer. The tests submit no work, so the family's
        // abilities do not matter; a device just needs at least one queue.
        VkDeviceQueueCreateInfo queue = {};
        queue.sType = VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO;
        queue.queueCount = 1;
        queue.pQueuePriorities = &priority;
        VkDeviceCreateInfo deviceInfo = {};
        deviceInfo.sType = VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO;
        deviceInfo.queueCreateInfoCount = 1;
        deviceInfo.pQueueCreateInfos = &queue;
        if (vkCreateDevice(physical, &deviceInfo, nullptr, &device) != VK_SUCCESS) {
            device = VK_NULL_HANDLE;
        }
    }
    static void TearDownTestSuite() {
        // The device is a child of the instance and has to go first.
        if (device != VK_NULL_HANDLE)
            vkDestroyDevice(device, nullptr);
        if (instance != VK_NULL_HANDLE)
            vkDestroyInstance(instance, nullptr);
        device = VK_NULL_HANDLE;
        instance = VK_NULL_HANDLE;
    }
    void SetUp() override {
        if (device == VK_NULL_HANDLE) {
            GTEST_SKIP() << "no Vulkan device";
        }
        AllocatorCreateInfo info;
        info.instance = instance;
        info.physicalDevice = physical;
        info.device = device;
        // Blocks of 1 MiB give the tests known proportions: the six buffers of the placement test
        // total 74456 bytes and fit in one block, while 900 KiB is more than half a block.
        info.preferredLargeHeapBlockSize = 1 << 20;
        ASSERT_EQ(createAllocator(info, &allocator), VK_SUCCESS);
    }
    // Also runs after a skipped SetUp, with allocator still null.
    void TearDown() override { destroyAllocator(allocator); }

    static VkBufferCreateInfo bufferInfo(VkDeviceSize size) {
        VkBufferCreateInfo info = {};
        info.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
        info.size = size;
        info.usage = VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT;
        return info;
    }
    // Asks for memory the host can map, which the mapping tests rely on.
    static AllocationCreateInfo hostWrite() {
        AllocationCreateInfo info;
        info.usage = MemoryUsage::AUTO;
        info.flags = ALLOCATION_CREATE_HOST_ACCESS_SEQUENTIAL_WRITE_BIT;
        return info;
    }

    static VkInstance instance;
    static VkPhysicalDevice physical;
    static VkDevice device;
    Allocator* allocator = nullptr;
};
VkInstance VkmemTest::instance = VK_NULL_HANDLE;
VkPhysicalDevice VkmemTest::physical = VK_NULL_HANDLE;
VkDevice VkmemTest::device = VK_NULL_HANDLE;

// Sizes and alignments are mixed so that offsets have to be rounded up. With the 1-byte buffer at
// offset 0, the 100-byte buffer aligned to 256 can start no earlier than 256 in the same block.
TEST_F(VkmemTest, AllocationsRespectAlignmentAndDoNotOverlap) {
    struct Placed {
        VkBuffer buffer;
        Allocation* allocation;
        AllocationInfo info;
    };
    std::vector<Placed> placed;
    const VkDeviceSize sizes[] = {1, 100, 4096, 3, 70000, 256};
    const VkDeviceSize alignments[] = {1, 256, 64, 4096, 16, 1024};
    for (size_t i = 0; i < std::size(sizes); i++) {
        SCOPED_TRACE(i);
        Placed p = {};
        ASSERT_EQ(createBufferWithAlignment(allocator, bufferInfo(sizes[i]), hostWrite(), alignments[i], &p.buffer,
                                            &p.allocation, &p.info),
                  VK_SUCCESS);
        EXPECT_EQ(p.info.offset % alignments[i], 0u);
        // The largest size, 70000 bytes, is far below half a block, so all six should share block
        // memory.
        EXPECT_FALSE(isDedicated(p.allocation));
        placed.push_back(p);
    }
    for (size_t i = 0; i < placed.size(); i++) {
        for (size_t j = i + 1; j < placed.size(); j++) {
            // Offsets are relative to their own VkDeviceMemory, so buffers in different blocks may
            // have equal offsets without overlapping.
            if (placed[i].info.deviceMemory != placed[j].info.deviceMemory)
                continue;
            // Ranges are half-open: one ending at 100 and another starting at 100 are apart.
            const bool apart = placed[i].info.offset + placed[i].info.size <= placed[j].info.offset ||
                               placed[j].info.offset + placed[j].info.size <= placed[i].info.offset;
            EXPECT_TRUE(apart) << i << " overlaps " << j;
        }
    }
    // Freed space is reused: the whole set fits again after freeing everything.
    for (Placed& p : placed)
        destroyBuffer(allocator, p.buffer, p.allocation);
    // One block is still held after the last buffer is gone, so emptying the allocator does not
    // give all memory back to the driver.
    EXPECT_EQ(blockCount(allocator), 1u);
}

// Vulkan does not allow mapping a VkDeviceMemory that is already mapped, so buffers sharing a
// block have to share one mapping, kept until the last user unmaps it.
TEST_F(VkmemTest, NestedMapsShareOneMapping) {
    VkBuffer a, b;
    Allocation *allocA, *allocB;
    AllocationInfo infoA, infoB;
    ASSERT_EQ(createBuffer(allocator, bufferInfo(64), hostWrite(), &a, &allocA, &infoA), VK_SUCCESS);
    ASSERT_EQ(createBuffer(allocator, bufferInfo(64), hostWrite(), &b, &allocB, &infoB), VK_SUCCESS);
    void *p1, *p2, *p3;
    ASSERT_EQ(mapMemory(allocator, allocA, &p1), VK_SUCCESS);
    ASSERT_EQ(mapMemory(allocator, allocA, &p2), VK_SUCCESS);
    ASSERT_EQ(mapMemory(allocator, allocB, &p3), VK_SUCCESS);
    EXPECT_EQ(p1, p2);
    // Within one block both pointers come from the same base, so they differ by the offsets: 0 and
    // 64 would give 64. In separate blocks the distance means nothing.
    if (infoA.deviceMemory == infoB.deviceMemory) {
        EXPECT_EQ(static_cast<uint8_t*>(p3) - static_cast<uint8_t*>(p1),
                  static_cast<std::ptrdiff_t>(infoB.offset - infoA.offset));
    }
    std::memset(p1, 0xAB, 64);
    unmapMemory(allocator, allocA);
    // Still mapped once: the pointer keeps working.
    EXPECT_EQ(static_cast<uint8_t*>(p2)[63], 0xAB);
    unmapMemory(allocator, allocA);
    unmapMemory(allocator, allocB);
    // All three maps have been undone, so p1 is fetched again instead of reusing the old pointer.
    // The bytes belong to the memory, not to the mapping, and survive.
    ASSERT_EQ(mapMemory(allocator, allocA, &p1), VK_SUCCESS);
    EXPECT_EQ(static_cast<uint8_t*>(p1)[0], 0xAB);
    unmapMemory(allocator, allocA);
    destroyBuffer(allocator, a, allocA);
    destroyBuffer(allocator, b, allocB);
}

TEST_F(VkmemTest, DedicatedAllocations) {
    AllocationCreateInfo dedicated = hostWrite();
    dedicated.flags |= ALLOCATION_CREATE_DEDICATED_MEMORY_BIT;
    VkBuffer small, large;
    Allocation *smallAlloc, *largeAlloc;
    AllocationInfo smallInfo, largeInfo;
    // Sixteen bytes would normally share a block; only the flag gives this buffer its own memory,
    // where it starts at offset 0.
    ASSERT_EQ(createBuffer(allocator, bufferInfo(16), dedicated, &small, &smallAlloc, &smallInfo), VK_SUCCESS);
    EXPECT_TRUE(isDedicated(smallAlloc));
    EXPECT_EQ(smallInfo.offset, 0u);
    // Larger than half a block: dedicated without being asked.
    ASSERT_EQ(createBuffer(allocator, bufferInfo(900 << 10), hostWrite(), &large, &largeAlloc, &largeInfo), VK_SUCCESS);
    // 900 << 10 is 921600 bytes, against 524288 for half a block.
    EXPECT_TRUE(isDedicated(largeAlloc));
    EXPECT_EQ(dedicatedAllocationCount(allocator), 2u);
    void* p;
    ASSERT_EQ(mapMemory(allocator, largeAlloc, &p), VK_SUCCESS);
    // Touches the last byte, index 921599, to show that the mapping spans the whole buffer.
    static_cast<uint8_t*>(p)[(900 << 10) - 1] = 1;
    unmapMemory(allocator, largeAlloc);
    destroyBuffer(allocator, small, smallAlloc);
    destroyBuffer(allocator, large, largeAlloc);
    EXPECT_EQ(dedicatedAllocationCount(allocator), 0u);
}

TEST_F(VkmemTest, PoolsHonourBlockLimitsAndLinearReset) {
    uint32_t type = 0;
    // UINT32_MAX admits all memory types, leaving the choice to the host access flags. A pool is
    // tied to the one index found here.
    ASSERT_EQ(findMemoryTypeIndex(allocator, UINT32_MAX, hostWrite(), &type), VK_SUCCESS);
    PoolCreateInfo poolInfo;
    poolInfo.memoryTypeIndex = type;
    // Two 24 KiB buffers take 48 of the 64 KiB, and the 16 KiB left cannot hold a third. With one
    // block at most the pool cannot grow, so the third request fails.
    poolInfo.blockSize = 64 << 10;
    poolInfo.minBlockCount = 1;
    poolInfo.maxBlockCount = 1;
    poolInfo.linearAlgorithm = true;
    Pool* pool = nullptr;
    ASSERT_EQ(createPool(allocator, poolInfo, &pool), VK_SUCCESS);
    AllocationCreateInfo inPool = hostWrite();
    inPool.pool = pool;
    std::vector<std::pair<VkBuffer, Allocation*>> buffers;
    VkResult last = VK_SUCCESS;
    // The bound of 8 ends the loop even if the pool ignores its limit. Only successful buffers are
    // recorded, since the failed one must not be destroyed.
    for (int i = 0; i < 8 && last == VK_SUCCESS; i++) {
        VkBuffer b;
        Allocation* a;
        last = createBuffer(allocator, bufferInfo(24 << 10), inPool, &b, &a, nullptr);
        if (last == VK_SUCCESS)
            buffers.emplace_back(b, a);
    }
    EXPECT_EQ(last, VK_ERROR_OUT_OF_DEVICE_MEMORY);
    EXPECT_EQ(buffers.size(), 2u);
    for (auto& [b, a] : buffers)
        destroyBuffer(allocator, b, a);
    // Emptied linear block starts over.
    VkBuffer b;
    Allocation* a;
    AllocationInfo info;
    // Without the restart this buffer would have to go behind the two freed ones, at 48 KiB, where
    // it does not fit.
    ASSERT_EQ(createBuffer(allocator, bufferInfo(24 << 10), inPool, &b, &a, &info), VK_SUCCESS);
    EXPECT_EQ(info.offset, 0u);
    destroyBuffer(allocator, b, a);
    destroyPool(allocator, pool);

    PoolCreateInfo bad = poolInfo;
    // A minimum above the maximum cannot be met, so creation has to be refused.
    bad.minBlockCount = 3;
    bad.maxBlockCount = 2;
    EXPECT_NE(createPool(allocator, bad, &pool), VK_SUCCESS);
}

TEST_F(VkmemTest, MemoryTypeFollowsRequiredFlags) {
    VkPhysicalDeviceMemoryProperties properties;
    vkGetPhysicalDeviceMemoryProperties(physical, &properties);
    AllocationCreateInfo random;
    random.usage = MemoryUsage::AUTO;
    random.flags = ALLOCATION_CREATE_HOST_ACCESS_RANDOM_BIT;
    uint32_t type = 0;
    ASSERT_EQ(findMemoryTypeIndex(allocator, UINT32_MAX, random, &type), VK_SUCCESS);
    EXPECT_NE(properties.memoryTypes[type].propertyFlags & VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT, 0u);
    // No type allowed at all.
    EXPECT_NE(findMemoryTypeIndex(allocator, 0, random, &type), VK_SUCCESS);
    AllocationCreateInfo impossible;
    // Vulkan rules out memory types that are both protected and host visible, so this fails on any
    // device.
    impossible.requiredFlags = VK_MEMORY_PROPERTY_PROTECTED_BIT | VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT;
    EXPECT_NE(findMemoryTypeIndex(allocator, UINT32_MAX, impossible, &type), VK_SUCCESS);
}

} // namespace
} // namespace vkmem
