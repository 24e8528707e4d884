#pragma once

// vkmem: device-memory allocator over Vulkan. Owns VkDeviceMemory blocks and hands out
// sub-ranges of them for buffers and images; never knows what the memory holds.
// Threads: every call may be made from any thread; an allocator serialises its own
// state with one mutex. Entry points are volk's (VK_NO_PROTOTYPES).

#include <cstdint>

#include <volk.h>

namespace vkmem {

struct Allocator;
struct Pool;
struct Allocation;

enum AllocationCreateFlagBits : uint32_t {
    ALLOCATION_CREATE_DEDICATED_MEMORY_BIT = 0x1,
    ALLOCATION_CREATE_HOST_ACCESS_SEQUENTIAL_WRITE_BIT = 0x2,
    ALLOCATION_CREATE_HOST_ACCESS_RANDOM_BIT = 0x4,
};
using AllocationCreateFlags = uint32_t;

enum class MemoryUsage : uint32_t {
    UNKNOWN = 0, // only the required/preferred flags steer the choice
    AUTO = 1,    // device-local unless host access is asked for
};

struct AllocatorCreateInfo {
    VkInstance instance = VK_NULL_HANDLE;
    VkPhysicalDevice physicalDevice = VK_NULL_HANDLE;
    VkDevice device = VK_NULL_HANDLE;
    uint32_t vulkanApiVersion = VK_API_VERSION_1_2;
    bool bufferDeviceAddress = false;             // allocate with VK_MEMORY_ALLOCATE_DEVICE_ADDRESS_BIT
    VkDeviceSize preferredLargeHeapBlockSize = 0; // 0: 64 MiB
};

struct AllocationCreateInfo {
    AllocationCreateFlags flags = 0;
    MemoryUsage usage = MemoryUsage::UNKNOWN;
    VkMemoryPropertyFlags requiredFlags = 0;
    VkMemoryPropertyFlags preferredFlags = 0;
    Pool* pool = nullptr;
};

struct AllocationInfo {
    uint32_t memoryType = 0;
    VkDeviceMemory deviceMemory = VK_NULL_HANDLE;
    VkDeviceSize offset = 0;
    VkDeviceSize size = 0;
    void* pMappedData = nullptr;
};

struct PoolCreateInfo {
    uint32_t memoryTypeIndex = 0;
    VkDeviceSize blockSize = 0; // 0: the allocator's default
    uint32_t minBlockCount = 0;
    uint32_t maxBlockCount = 0; // 0: no limit
    bool linearAlgorithm = false;
};

[[nodiscard]] VkResult createAllocator(const AllocatorCreateInfo& info, Allocator** allocator);
void destroyAllocator(Allocator* allocator);

VkDeviceSize defaultBlockSize(const Allocator* allocator);

// The memory type among memoryTypeBits that best fits the request.
[[nodiscard]] VkResult findMemoryTypeIndex(Allocator* allocator, uint32_t memoryTypeBits,
                                           const AllocationCreateInfo& info, uint32_t* memoryTypeIndex);

[[nodiscard]] VkResult createPool(Allocator* allocator, const PoolCreateInfo& info, Pool** pool);
void destroyPool(Allocator* allocator, Pool* pool);

[[nodiscard]] VkResult allocateMemory(Allocator* allocator, const VkMemoryRequirements& requirements,
                                      const AllocationCreateInfo& info, Allocation** allocation,
                                      AllocationInfo* allocationInfo);
void freeMemory(Allocator* allocator, Allocation* allocation);

[[nodiscard]] VkResult createBuffer(Allocator* allocator, const VkBufferCreateInfo& bufferInfo,
                                    const AllocationCreateInfo& info, VkBuffer* buffer, Allocation** allocation,
                                    AllocationInfo* allocationInfo);
// As createBuffer, with at least minAlignment for the buffer's offset in its block.
[[nodiscard]] VkResult createBufferWithAlignment(Allocator* allocator, const VkBufferCreateInfo& bufferInfo,
                                                 const AllocationCreateInfo& info, VkDeviceSize minAlignment,
                                                 VkBuffer* buffer, Allocation** allocation,
                                                 AllocationInfo* allocationInfo);
void destroyBuffer(Allocator* allocator, VkBuffer buffer, Allocation* allocation);

[[nodiscard]] VkResult createImage(Allocator* allocator, const VkImageCreateInfo& imageInfo,
                                   const AllocationCreateInfo& info, VkImage* image, Allocation** allocation,
                                   AllocationInfo* allocationInfo);
void destroyImage(Allocator* allocator, VkImage image, Allocation* allocation);

// Maps nest: each mapMemory is matched by one unmapMemory. The pointer addresses the
// allocation's first byte. Only host-visible memory can be mapped.
[[nodiscard]] VkResult mapMemory(Allocator* allocator, Allocation* allocation, void** data);
void unmapMemory(Allocator* allocator, Allocation* allocation);

// For tests and diagnostics.
uint32_t blockCount(const Allocator* allocator);
uint32_t dedicatedAllocationCount(const Allocator* allocator);
bool isDedicated(const Allocation* allocation);

} // namespace vkmem
