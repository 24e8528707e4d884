#pragma once

// The Vulkan back end's choices that depend only on what the driver reports: which
// physical device to take, which queue families serve which list type, which optional
// features to keep, how timestamps scale. Pure functions over plain records (no Vulkan
// types), so they are tested over made-up device lists. Callable from any thread.

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace ruzid::vulkan_select {

// Raw VkPhysicalDeviceType values: 0 other, 1 integrated, 2 discrete, 3 virtual, 4 CPU.
struct PhysicalDeviceRecord {
    std::string name;
    uint32_t type = 0;
};

// Discrete 4, integrated 3, virtual 2, CPU 1, other 0; -1 for a type outside 0..4.
int deviceTypeScore(uint32_t vkDeviceType);

// Walks in order: a device is taken when it scores higher than the best so far or its
// name equals the preferred name; a name match ends the walk. Ties keep the earlier
// device; a device of score 0 is taken only by name. Empty when none is taken.
std::optional<size_t> chooseDevice(std::span<const PhysicalDeviceRecord> devices, const std::string& preferredName);

// Raw VkQueueFlags (graphics 0x1, compute 0x2, transfer 0x4, ...) and queue count.
struct QueueFamilyRecord {
    uint32_t queueFlags = 0;
    uint32_t queueCount = 0;
};

struct QueueFamilyChoice {
    uint32_t graphics = 0;
    uint32_t compute = 0;
    uint32_t copy = 0;
};

// Three passes (graphics+compute+transfer, compute+transfer, transfer), each taking the
// eligible family with the fewest capability flags; equal counts go to more queues or
// to a family not yet chosen by an earlier pass.
QueueFamilyChoice chooseQueueFamilies(std::span<const QueueFamilyRecord> families);

// Descriptor indexing is used only when all three features are reported.
bool descriptorIndexingUsable(bool partiallyBound, bool variableDescriptorCount, bool runtimeDescriptorArray);

struct MemoryHeapRecord {
    uint64_t size = 0;
    bool deviceLocal = false;
};

uint64_t largestDeviceLocalHeap(std::span<const MemoryHeapRecord> heaps);

// More than 512 MiB (0x20000000 bytes) of device-local memory in one heap.
bool preferHDR(std::span<const MemoryHeapRecord> heaps);

// Tick count to nanoseconds: the period is cut to 16.16 fixed point, then the full
// 128-bit product is shifted down 16 and cut to 64 bits.
uint64_t timestampTicksToNanoseconds(uint64_t ticks, float timestampPeriod);

} // namespace ruzid::vulkan_select
