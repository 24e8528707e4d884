/*
 * Carves large VkDeviceMemory blocks into ranges for buffers and images, and gives big or flagged
 * requests memory of their own. A request passes through allocateLocked, which picks a memory
 * type, tries the existing blocks with suballocate and adds a block if none has room; freeLocked
 * and release undo this. createBuffer and createImage wrap the Vulkan object and its bind around
 * that core. One non-recursive mutex guards blocks, counts and mappings, so helpers ending in
 * Locked expect the caller to hold it. Pools and allocations must be gone before destroyAllocator.
 */
#include "vkmem/vkmem.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace vkmem {

namespace {

constexpr VkDeviceSize DefaultLargeHeapBlockSize = 64ull << 20;

// The alignment need not be a power of two, and 0 or 1 leaves the value alone. For alignUp(1500,
// 1024), 2523 / 1024 gives 2, so the result is 2048.
VkDeviceSize alignUp(VkDeviceSize value, VkDeviceSize alignment) {
    return alignment <= 1 ? value : (value + alignment - 1) / alignment * alignment;
}

} // namespace

// One VkDeviceMemory shared by many allocations. No destructor frees that memory, so releaseBlock
// has to run before a Block is dropped.
struct Block {
    VkDeviceMemory memory = VK_NULL_HANDLE;
    VkDeviceSize size = 0;
    uint32_t memoryType = 0;
    bool linear = false;
    // Adjacent free ranges are kept merged, so no two entries touch. release depends on this when
    // it looks at just one neighbour on each side.
    std::map<VkDeviceSize, VkDeviceSize> freeRanges; // offset -> length (general algorithm)
    // First unused byte. It moves up with each allocation and returns to 0 only when the last live
    // one is released.
    VkDeviceSize linearTop = 0;                      // linear algorithm
    uint32_t liveAllocations = 0;
    // Sum of the open maps of all allocations in the block. Vulkan allows one mapping of a
    // VkDeviceMemory at a time, so they must share it.
    uint32_t mapCount = 0;
    uint8_t* mapped = nullptr;
};

struct Pool {
    PoolCreateInfo info;
    VkDeviceSize blockSize = 0;
    // Held by pointer because Allocation keeps a raw Block*, which has to stay valid when the
    // vector grows.
    std::vector<std::unique_ptr<Block>> blocks;
};

struct Allocation {
    Block* block = nullptr; // null for a dedicated allocation
    VkDeviceMemory memory = VK_NULL_HANDLE;
    VkDeviceSize offset = 0;
    // The size asked for, not the rounded size taken from the block; freeLocked repeats the
    // rounding.
    VkDeviceSize size = 0;
    uint32_t memoryType = 0;
    uint32_t mapCount = 0; // dedicated allocations map themselves
    uint8_t* mapped = nullptr;
};

// The info, memory properties, granularity and block sizes are fixed once createAllocator returns,
// so they may be read without the mutex. The block lists and dedicatedCount need it.
struct Allocator {
    AllocatorCreateInfo info;
    VkPhysicalDeviceMemoryProperties memoryProperties = {};
    VkDeviceSize bufferImageGranularity = 1;
    VkDeviceSize blockSizes[VK_MAX_MEMORY_TYPES] = {};
    std::vector<std::unique_ptr<Block>> blocks[VK_MAX_MEMORY_TYPES];
    // Dedicated allocations are only counted, not listed, so the allocator cannot free them by
    // itself.
    uint32_t dedicatedCount = 0;
    mutable std::mutex mutex;
};

namespace {

VkResult allocateDeviceMemory(Allocator* a, uint32_t memoryType, VkDeviceSize size, VkDeviceMemory* memory) {
    VkMemoryAllocateFlagsInfo flagsInfo = {};
    flagsInfo.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_FLAGS_INFO;
    flagsInfo.flags = VK_MEMORY_ALLOCATE_DEVICE_ADDRESS_BIT;
    VkMemoryAllocateInfo allocateInfo = {};
    allocateInfo.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
    // Vulkan demands this flag on memory bound to buffers that use device addresses. A block
    // cannot know which buffers will land in it, so with the option on, every allocation gets the
    // flag.
    allocateInfo.pNext = a->info.bufferDeviceAddress ? &flagsInfo : nullptr;
    allocateInfo.allocationSize = size;
    allocateInfo.memoryTypeIndex = memoryType;
    return vkAllocateMemory(a->info.device, &allocateInfo, nullptr, memory);
}

// On failure returns null with the Vulkan error in result, and nothing is left to free.
std::unique_ptr<Block> newBlock(Allocator* a, uint32_t memoryType, VkDeviceSize size, bool linear, VkResult* result) {
    auto block = std::make_unique<Block>();
    *result = allocateDeviceMemory(a, memoryType, size, &block->memory);
    if (*result != VK_SUCCESS) {
        return nullptr;
    }
    block->size = size;
    block->memoryType = memoryType;
    block->linear = linear;
    block->freeRanges[0] = size;
    return block;
}

// Frees the Vulkan memory only. The Block object stays with its unique_ptr, which the caller drops
// afterwards.
void releaseBlock(Allocator* a, Block* block) {
    if (block->mapCount > 0) {
        vkUnmapMemory(a->info.device, block->memory);
    }
    vkFreeMemory(a->info.device, block->memory, nullptr);
}

// First fit: the lowest range that still holds the size after its start is aligned wins. Failure
// changes nothing, so the caller can go on to the next block.
bool suballocate(Block* block, VkDeviceSize size, VkDeviceSize alignment, VkDeviceSize* offset) {
    if (block->linear) {
        const VkDeviceSize start = alignUp(block->linearTop, alignment);
        if (start + size > block->size) {
            return false;
        }
        block->linearTop = start + size;
        *offset = start;
        block->liveAllocations++;
        return true;
    }
    for (auto it = block->freeRanges.begin(); it != block->freeRanges.end(); ++it) {
        // Start and end are copied out because the erase below invalidates the iterator.
        const VkDeviceSize rangeStart = it->first;
        const VkDeviceSize rangeEnd = it->first + it->second;
        const VkDeviceSize start = alignUp(rangeStart, alignment);
        if (start + size > rangeEnd) {
            continue;
        }
        block->freeRanges.erase(it);
        // The gap skipped for alignment and the unused tail go back as free ranges. Taking 300
        // bytes at alignment 256 from the range 100 to 1000 gives start 256, and leaves offset 100
        // with length 156 and offset 556 with length 444.
        if (start > rangeStart) {
            block->freeRanges[rangeStart] = start - rangeStart;
        }
        if (start + size < rangeEnd) {
            block->freeRanges[start + size] = rangeEnd - (start + size);
        }
        *offset = start;
        block->liveAllocations++;
        return true;
    }
    return false;
}

// Offset and size must be exactly what suballocate reserved, or the free ranges would overlap or
// lose space.
void release(Block* block, VkDeviceSize offset, VkDeviceSize size) {
    assert(block->liveAllocations > 0);
    block->liveAllocations--;
    if (block->linear) {
        // Single holes in a linear block are not reused; its space comes back all at once when the
        // block is empty.
        if (block->liveAllocations == 0) {
            block->linearTop = 0;
        }
        return;
    }
    auto [it, inserted] = block->freeRanges.emplace(offset, size);
    assert(inserted && "double free");
    (void)inserted;
    auto next = std::next(it);
    // The following range is absorbed first, so that the step below passes on the joined length.
    // Freeing 100 to 150 between free ranges 0 to 100 and 150 to 350 gives offset 100 with length
    // 250, then offset 0 with length 350.
    if (next != block->freeRanges.end() && it->first + it->second == next->first) {
        it->second += next->second;
        block->freeRanges.erase(next);
    }
    if (it != block->freeRanges.begin()) {
        auto prev = std::prev(it);
        if (prev->first + prev->second == it->first) {
            prev->second += it->second;
            block->freeRanges.erase(it);
        }
    }
}

bool isHostCoherent(const Allocator* a, uint32_t memoryType) {
    return (a->memoryProperties.memoryTypes[memoryType].propertyFlags & VK_MEMORY_PROPERTY_HOST_COHERENT_BIT) != 0;
}

// Filters the types by memoryTypeBits and required flags, then takes the cheapest: one point for
// each preferred flag missing and each unwanted flag present. Under AUTO without host access, a
// purely device-local type costs 0, a device-local, host-visible and coherent one 1, and a merely
// host-visible and coherent one 2.
VkResult findType(const Allocator* a, uint32_t memoryTypeBits, const AllocationCreateInfo& info, uint32_t* index) {
    VkMemoryPropertyFlags required = info.requiredFlags;
    VkMemoryPropertyFlags preferred = info.preferredFlags;
    VkMemoryPropertyFlags notPreferred = 0;
    const bool sequential = (info.flags & ALLOCATION_CREATE_HOST_ACCESS_SEQUENTIAL_WRITE_BIT) != 0;
    const bool random = (info.flags & ALLOCATION_CREATE_HOST_ACCESS_RANDOM_BIT) != 0;
    // Host access overrides AUTO, whose device-local preference applies just when neither host
    // flag is set. If both flags are set, random access decides and cached memory is preferred.
    if (sequential || random) {
        required |= VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT;
        if (random) {
            preferred |= VK_MEMORY_PROPERTY_HOST_CACHED_BIT;
        } else {
            notPreferred |= VK_MEMORY_PROPERTY_HOST_CACHED_BIT;
        }
    } else if (info.usage == MemoryUsage::AUTO) {
        preferred |= VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT;
        notPreferred |= VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT;
    }
    if ((required & VK_MEMORY_PROPERTY_PROTECTED_BIT) == 0) {
        notPreferred |= VK_MEMORY_PROPERTY_PROTECTED_BIT;
    }

    // Far above any reachable cost, so the first type that passes the filters becomes the best so
    // far.
    int bestCost = 1 << 30;
    uint32_t best = UINT32_MAX;
    for (uint32_t i = 0; i < a->memoryProperties.memoryTypeCount; i++) {
        if ((memoryTypeBits & (1u << i)) == 0) {
            continue;
        }
        const VkMemoryPropertyFlags flags = a->memoryProperties.memoryTypes[i].propertyFlags;
        if ((flags & required) != required) {
            continue;
        }
        if ((flags & VK_MEMORY_PROPERTY_PROTECTED_BIT) && !(required & VK_MEMORY_PROPERTY_PROTECTED_BIT)) {
            continue;
        }
        int cost = std::popcount(preferred & ~flags) + std::popcount(notPreferred & flags);
        if ((flags & VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT) && !(flags & VK_MEMORY_PROPERTY_HOST_COHERENT_BIT)) {
            cost += 1; // mapped non-coherent memory needs flushes
        }
        // The strict comparison leaves ties with the lower index.
        if (cost < bestCost) {
            bestCost = cost;
            best = i;
        }
    }
    if (best == UINT32_MAX) {
        return VK_ERROR_FEATURE_NOT_PRESENT;
    }
    *index = best;
    return VK_SUCCESS;
}

// Writes out only on success. Just the single best type is tried: if Vulkan refuses memory of that
// type, the error goes back to the caller.
VkResult allocateLocked(Allocator* a, const VkMemoryRequirements& req, const AllocationCreateInfo& info,
                        VkDeviceSize minAlignment, Allocation** out) {
    uint32_t memoryType = 0;
    if (info.pool != nullptr) {
        // A pool fixes the memory type, so findType and the request's property flags play no part;
        // the resource must still accept that type.
        memoryType = info.pool->info.memoryTypeIndex;
        if ((req.memoryTypeBits & (1u << memoryType)) == 0) {
            return VK_ERROR_FEATURE_NOT_PRESENT;
        }
    } else {
        const VkResult found = findType(a, req.memoryTypeBits, info, &memoryType);
        if (found != VK_SUCCESS) {
            return found;
        }
    }
    // Linear and optimal resources may share a block, so every placement keeps the
    // buffer-image granularity.
    const VkDeviceSize alignment = std::max({req.alignment, minAlignment, a->bufferImageGranularity, VkDeviceSize(1)});
    // Rounding the size as well as the start keeps two allocations from sharing a granularity
    // page: at granularity 1024, a request for 1500 bytes takes 2048. A zero size counts as one
    // byte, so each allocation occupies a range of its own. The largest alignment above covers the
    // others only if all are powers of two, which binds minAlignment too.
    const VkDeviceSize size = alignUp(std::max<VkDeviceSize>(req.size, 1), a->bufferImageGranularity);
    const VkDeviceSize blockSize = info.pool != nullptr ? info.pool->blockSize : a->blockSizes[memoryType];

    auto allocation = std::make_unique<Allocation>();
    allocation->memoryType = memoryType;
    allocation->size = req.size;

    // With 64 MiB blocks, anything above 32 MiB gets its own memory. The limit also ensures that
    // whatever gets past here fits into a new block.
    const bool dedicated = (info.flags & ALLOCATION_CREATE_DEDICATED_MEMORY_BIT) != 0 || size > blockSize / 2;
    if (dedicated) {
        const VkResult r = allocateDeviceMemory(a, memoryType, req.size, &allocation->memory);
        if (r != VK_SUCCESS) {
            return r;
        }
        // The block pointer stays null, which marks the allocation as dedicated when it is freed
        // or mapped. Its offset stays 0, which meets any alignment.
        a->dedicatedCount++;
        *out = allocation.release();
        return VK_SUCCESS;
    }

    std::vector<std::unique_ptr<Block>>& blocks = info.pool != nullptr ? info.pool->blocks : a->blocks[memoryType];
    const bool linear = info.pool != nullptr && info.pool->info.linearAlgorithm;
    for (auto& block : blocks) {
        VkDeviceSize offset = 0;
        if (suballocate(block.get(), size, alignment, &offset)) {
            allocation->block = block.get();
            allocation->memory = block->memory;
            allocation->offset = offset;
            *out = allocation.release();
            return VK_SUCCESS;
        }
    }
    // Checked after the existing blocks were tried, so the limit stops growth but not the reuse of
    // freed space.
    if (info.pool != nullptr && info.pool->info.maxBlockCount != 0 && blocks.size() >= info.pool->info.maxBlockCount) {
        return VK_ERROR_OUT_OF_DEVICE_MEMORY;
    }
    VkResult r = VK_SUCCESS;
    auto block = newBlock(a, memoryType, blockSize, linear, &r);
    if (!block) {
        return r;
    }
    VkDeviceSize offset = 0;
    const bool placed = suballocate(block.get(), size, alignment, &offset);
    // Cannot fail: a new block places its first range at 0, and the size is at most half the
    // block.
    assert(placed);
    (void)placed;
    allocation->block = block.get();
    allocation->memory = block->memory;
    allocation->offset = offset;
    // The move passes on ownership without relocating the Block, so the pointer stored in the
    // allocation stays right.
    blocks.push_back(std::move(block));
    *out = allocation.release();
    return VK_SUCCESS;
}

void freeLocked(Allocator* a, Allocation* allocation) {
    if (allocation->block == nullptr) {
        if (allocation->mapCount > 0) {
            vkUnmapMemory(a->info.device, allocation->memory);
        }
        vkFreeMemory(a->info.device, allocation->memory, nullptr);
        a->dedicatedCount--;
        delete allocation;
        return;
    }
    // Copied out because the allocation is deleted before the block is examined.
    Block* block = allocation->block;
    // Must repeat the rounding of allocateLocked exactly; change both together.
    release(block, allocation->offset, alignUp(std::max<VkDeviceSize>(allocation->size, 1), a->bufferImageGranularity));
    delete allocation;
    if (block->liveAllocations != 0) {
        return;
    }
    // Give empty default blocks back, keeping one per memory type to avoid churn.
    auto& blocks = a->blocks[block->memoryType];
    // A pool's block is not in this list, so the search fails and the pool keeps its empty blocks
    // until destroyPool.
    auto it = std::find_if(blocks.begin(), blocks.end(), [&](const auto& b) { return b.get() == block; });
    // Of two blocks, one that becomes empty is released, while a sole block stays. The erase
    // destroys the Block, so nothing may use it afterwards.
    if (it != blocks.end() && blocks.size() > 1) {
        releaseBlock(a, block);
        blocks.erase(it);
    }
}

} // namespace

VkResult createAllocator(const AllocatorCreateInfo& info, Allocator** allocator) {
    if (info.device == VK_NULL_HANDLE || info.physicalDevice == VK_NULL_HANDLE) {
        return VK_ERROR_INITIALIZATION_FAILED;
    }
    auto a = std::make_unique<Allocator>();
    a->info = info;
    vkGetPhysicalDeviceMemoryProperties(info.physicalDevice, &a->memoryProperties);
    VkPhysicalDeviceProperties properties = {};
    vkGetPhysicalDeviceProperties(info.physicalDevice, &properties);
    a->bufferImageGranularity = std::max<VkDeviceSize>(properties.limits.bufferImageGranularity, 1);
    const VkDeviceSize large =
        info.preferredLargeHeapBlockSize != 0 ? info.preferredLargeHeapBlockSize : DefaultLargeHeapBlockSize;
    // A 256 MiB heap gives 32 MiB blocks, and one of exactly 1 GiB gives 128 MiB.
    // preferredLargeHeapBlockSize affects larger heaps only.
    for (uint32_t i = 0; i < a->memoryProperties.memoryTypeCount; i++) {
        const VkDeviceSize heapSize =
            a->memoryProperties.memoryHeaps[a->memoryProperties.memoryTypes[i].heapIndex].size;
        // Small heaps (1 GiB or less) get blocks of an eighth of the heap.
        a->blockSizes[i] = heapSize <= (1ull << 30) ? alignUp(std::max<VkDeviceSize>(heapSize / 8, 1), 32) : large;
    }
    *allocator = a.release();
    return VK_SUCCESS;
}

// Releases just the default blocks, so the caller must already have freed pools and dedicated
// allocations. No lock is taken: no other thread may still be using the allocator.
void destroyAllocator(Allocator* allocator) {
    if (allocator == nullptr) {
        return;
    }
    for (auto& list : allocator->blocks) {
        for (auto& block : list) {
            releaseBlock(allocator, block.get());
        }
    }
    delete allocator;
}

// Returns the largest block size among the memory types, which can exceed the size allocateLocked
// uses for a given type.
VkDeviceSize defaultBlockSize(const Allocator* allocator) {
    VkDeviceSize size = 0;
    for (uint32_t i = 0; i < allocator->memoryProperties.memoryTypeCount; i++) {
        size = std::max(size, allocator->blockSizes[i]);
    }
    return size;
}

// Needs no lock, since findType reads only properties fixed at creation. A pool set in info is
// ignored.
VkResult findMemoryTypeIndex(Allocator* allocator, uint32_t memoryTypeBits, const AllocationCreateInfo& info,
                             uint32_t* memoryTypeIndex) {
    return findType(allocator, memoryTypeBits, info, memoryTypeIndex);
}

VkResult createPool(Allocator* allocator, const PoolCreateInfo& info, Pool** pool) {
    if (info.memoryTypeIndex >= allocator->memoryProperties.memoryTypeCount ||
        (info.maxBlockCount != 0 && info.minBlockCount > info.maxBlockCount)) {
        return VK_ERROR_INITIALIZATION_FAILED;
    }
    auto p = std::make_unique<Pool>();
    p->info = info;
    p->blockSize = info.blockSize != 0 ? info.blockSize : allocator->blockSizes[info.memoryTypeIndex];
    std::lock_guard lock(allocator->mutex);
    for (uint32_t i = 0; i < info.minBlockCount; i++) {
        VkResult r = VK_SUCCESS;
        auto block = newBlock(allocator, info.memoryTypeIndex, p->blockSize, info.linearAlgorithm, &r);
        // Earlier blocks are released by hand, as dropping their unique_ptrs would delete the
        // Block objects but not the Vulkan memory. The pool output is left unwritten.
        if (!block) {
            for (auto& b : p->blocks) {
                releaseBlock(allocator, b.get());
            }
            return r;
        }
        p->blocks.push_back(std::move(block));
    }
    *pool = p.release();
    return VK_SUCCESS;
}

void destroyPool(Allocator* allocator, Pool* pool) {
    if (pool == nullptr) {
        return;
    }
    std::lock_guard lock(allocator->mutex);
    // Allocations placed in these blocks point to them, so they must be freed first; builds
    // without asserts do not check this.
    for (auto& block : pool->blocks) {
        assert(block->liveAllocations == 0 && "pool destroyed with live allocations");
        releaseBlock(allocator, block.get());
    }
    delete pool;
}

// The info argument is optional. pMappedData is null here because mapping happens only through
// mapMemory.
static void fillInfo(const Allocation* allocation, AllocationInfo* info) {
    if (info == nullptr) {
        return;
    }
    info->memoryType = allocation->memoryType;
    info->deviceMemory = allocation->memory;
    info->offset = allocation->offset;
    info->size = allocation->size;
    info->pMappedData = nullptr;
}

// On failure neither output is written.
VkResult allocateMemory(Allocator* allocator, const VkMemoryRequirements& requirements,
                        const AllocationCreateInfo& info, Allocation** allocation, AllocationInfo* allocationInfo) {
    std::lock_guard lock(allocator->mutex);
    const VkResult r = allocateLocked(allocator, requirements, info, 1, allocation);
    if (r == VK_SUCCESS) {
        fillInfo(*allocation, allocationInfo);
    }
    return r;
}

void freeMemory(Allocator* allocator, Allocation* allocation) {
    if (allocation == nullptr) {
        return;
    }
    std::lock_guard lock(allocator->mutex);
    freeLocked(allocator, allocation);
}

// Both handles are cleared up front and after a rollback, so every failure leaves the buffer and
// the allocation null.
VkResult createBufferWithAlignment(Allocator* allocator, const VkBufferCreateInfo& bufferInfo,
                                   const AllocationCreateInfo& info, VkDeviceSize minAlignment, VkBuffer* buffer,
                                   Allocation** allocation, AllocationInfo* allocationInfo) {
    *buffer = VK_NULL_HANDLE;
    *allocation = nullptr;
    VkResult r = vkCreateBuffer(allocator->info.device, &bufferInfo, nullptr, buffer);
    if (r != VK_SUCCESS) {
        *buffer = VK_NULL_HANDLE;
        return r;
    }
    VkMemoryRequirements requirements = {};
    vkGetBufferMemoryRequirements(allocator->info.device, *buffer, &requirements);
    // Taken only now, as creating the buffer touches no allocator state, and held through the bind
    // and a possible rollback.
    std::lock_guard lock(allocator->mutex);
    r = allocateLocked(allocator, requirements, info, std::max<VkDeviceSize>(minAlignment, 1), allocation);
    if (r == VK_SUCCESS) {
        r = vkBindBufferMemory(allocator->info.device, *buffer, (*allocation)->memory, (*allocation)->offset);
        if (r != VK_SUCCESS) {
            // freeLocked rather than freeMemory, because the mutex is already held and a
            // std::mutex must not be locked twice by one thread.
            freeLocked(allocator, *allocation);
            *allocation = nullptr;
        }
    }
    if (r != VK_SUCCESS) {
        vkDestroyBuffer(allocator->info.device, *buffer, nullptr);
        *buffer = VK_NULL_HANDLE;
        return r;
    }
    fillInfo(*allocation, allocationInfo);
    return VK_SUCCESS;
}

VkResult createBuffer(Allocator* allocator, const VkBufferCreateInfo& bufferInfo, const AllocationCreateInfo& info,
                      VkBuffer* buffer, Allocation** allocation, AllocationInfo* allocationInfo) {
    return createBufferWithAlignment(allocator, bufferInfo, info, 1, buffer, allocation, allocationInfo);
}

// The buffer goes first, so that its range cannot pass to another allocation while it is still
// bound. Either handle may be null.
void destroyBuffer(Allocator* allocator, VkBuffer buffer, Allocation* allocation) {
    if (buffer != VK_NULL_HANDLE) {
        vkDestroyBuffer(allocator->info.device, buffer, nullptr);
    }
    freeMemory(allocator, allocation);
}

// Follows the same steps and rollback as createBufferWithAlignment. The granularity rounding in
// allocateLocked is what lets images share blocks with buffers.
VkResult createImage(Allocator* allocator, const VkImageCreateInfo& imageInfo, const AllocationCreateInfo& info,
                     VkImage* image, Allocation** allocation, AllocationInfo* allocationInfo) {
    *image = VK_NULL_HANDLE;
    *allocation = nullptr;
    VkResult r = vkCreateImage(allocator->info.device, &imageInfo, nullptr, image);
    if (r != VK_SUCCESS) {
        *image = VK_NULL_HANDLE;
        return r;
    }
    VkMemoryRequirements requirements = {};
    vkGetImageMemoryRequirements(allocator->info.device, *image, &requirements);
    std::lock_guard lock(allocator->mutex);
    r = allocateLocked(allocator, requirements, info, 1, allocation);
    if (r == VK_SUCCESS) {
        r = vkBindImageMemory(allocator->info.device, *image, (*allocation)->memory, (*allocation)->offset);
        if (r != VK_SUCCESS) {
            freeLocked(allocator, *allocation);
            *allocation = nullptr;
        }
    }
    if (r != VK_SUCCESS) {
        vkDestroyImage(allocator->info.device, *image, nullptr);
        *image = VK_NULL_HANDLE;
        return r;
    }
    fillInfo(*allocation, allocationInfo);
    return VK_SUCCESS;
}

// Destroys the image before its memory, for the same reason as in destroyBuffer.
void destroyImage(Allocator* allocator, VkImage image, Allocation* allocation) {
    if (image != VK_NULL_HANDLE) {
        vkDestroyImage(allocator->info.device, image, nullptr);
    }
    freeMemory(allocator, allocation);
}

VkResult mapMemory(Allocator* allocator, Allocation* allocation, void** data) {
    *data = nullptr;
    if (allocation == nullptr) {
        return VK_ERROR_MEMORY_MAP_FAILED;
    }
    const VkMemoryPropertyFlags flags = allocator->memoryProperties.memoryTypes[allocation->memoryType].propertyFlags;
    if ((flags & VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT) == 0) {
        return VK_ERROR_MEMORY_MAP_FAILED;
    }
    std::lock_guard lock(allocator->mutex);
    // Count and pointer belong to the block if there is one, otherwise to the allocation. The
    // references let one path below serve both cases.
    uint32_t& count = allocation->block != nullptr ? allocation->block->mapCount : allocation->mapCount;
    uint8_t*& base = allocation->block != nullptr ? allocation->block->mapped : allocation->mapped;
    if (count == 0) {
        void* pointer = nullptr;
        // Maps the whole memory, not just this allocation's range, because other allocations in
        // the block will reuse the pointer. On failure the count stays 0, so a later call tries
        // again.
        const VkResult r = vkMapMemory(allocator->info.device, allocation->memory, 0, VK_WHOLE_SIZE, 0, &pointer);
        if (r != VK_SUCCESS) {
            return r;
        }
        base = static_cast<uint8_t*>(pointer);
    }
    count++;
    if (!isHostCoherent(allocator, allocation->memoryType)) {
        VkMappedMemoryRange range = {VK_STRUCTURE_TYPE_MAPPED_MEMORY_RANGE, nullptr, allocation->memory, 0,
                                     VK_WHOLE_SIZE};
        vkInvalidateMappedMemoryRanges(allocator->info.device, 1, &range);
    }
    *data = base + allocation->offset;
    return VK_SUCCESS;
}

void unmapMemory(Allocator* allocator, Allocation* allocation) {
    if (allocation == nullptr) {
        return;
    }
    std::lock_guard lock(allocator->mutex);
    uint32_t& count = allocation->block != nullptr ? allocation->block->mapCount : allocation->mapCount;
    uint8_t*& base = allocation->block != nullptr ? allocation->block->mapped : allocation->mapped;
    assert(count > 0 && "unmap without map");
    // With asserts off, a surplus unmap is ignored, which keeps the unsigned count from wrapping.
    if (count == 0) {
        return;
    }
    // The flush must come before the unmap, as it applies only to mapped memory. It runs on every
    // unmap, so writes get flushed even while other maps of the block stay open.
    if (!isHostCoherent(allocator, allocation->memoryType)) {
        VkMappedMemoryRange range = {VK_STRUCTURE_TYPE_MAPPED_MEMORY_RANGE, nullptr, allocation->memory, 0,
                                     VK_WHOLE_SIZE};
        vkFlushMappedMemoryRanges(allocator->info.device, 1, &range);
    }
    // The mapping lasts until the final count is gone, which keeps pointers held by other
    // allocations in the block valid.
    if (--count == 0) {
        vkUnmapMemory(allocator->info.device, allocation->memory);
        base = nullptr;
    }
}

// Counts the default blocks only; pool blocks and dedicated memory are left out.
uint32_t blockCount(const Allocator* allocator) {
    std::lock_guard lock(allocator->mutex);
    uint32_t n = 0;
    for (const auto& list : allocator->blocks) {
        n += static_cast<uint32_t>(list.size());
    }
    return n;
}

uint32_t dedicatedAllocationCount(const Allocator* allocator) {
    std::lock_guard lock(allocator->mutex);
    return allocator->dedicatedCount;
}

// Null gives false, so false alone does not prove that the memory lies in a block.
bool isDedicated(const Allocation* allocation) { return allocation != nullptr && allocation->block == nullptr; }

} // namespace vkmem
