/*
 * Chooses a physical device and its queue families and works out a few related settings from plain
 * records and numbers, without calling Vulkan. The functions keep no state between calls. Device
 * choice rests on a score per device type, and the HDR preference on the largest device-local
 * heap. Choices come back as indices into the spans passed in, so the caller must keep its own
 * lists in the same order.
 */
#include "ruzid/vulkan/device_selection.h"

#include <algorithm>
#include <bit>
#include <vector>

namespace ruzid::vulkan_select {

int deviceTypeScore(uint32_t vkDeviceType) {
    switch (vkDeviceType) {
    case 2: // discrete
        return 4;
    case 1: // integrated
        return 3;
    case 3: // virtual
        return 2;
    case 4: // CPU
        return 1;
    case 0: // other
        return 0;
    default:
        // A negative score makes chooseDevice() skip the device, even when its name matches.
        return -1;
    }
}

std::optional<size_t> chooseDevice(std::span<const PhysicalDeviceRecord> devices, const std::string& preferredName) {
    std::optional<size_t> chosen;
    int bestScore = 0;
    for (size_t i = 0; i < devices.size(); i++) {
        const int score = deviceTypeScore(devices[i].type);
        if (score < 0) {
            continue;
        }
        const bool nameMatch = !preferredName.empty() && devices[i].name == preferredName;
        // The strict comparison keeps the first of equally scored devices. As bestScore starts at
        // 0, a device scoring 0 can only be chosen by name.
        if (score > bestScore || nameMatch) {
            chosen = i;
            bestScore = score;
        }
        if (nameMatch) {
            break;
        }
    }
    return chosen;
}

QueueFamilyChoice chooseQueueFamilies(std::span<const QueueFamilyRecord> families) {
    constexpr uint32_t Graphics = 0x1, Compute = 0x2, Transfer = 0x4;
    QueueFamilyChoice choice;
    if (families.empty()) {
        return choice;
    }
    std::vector<bool> marked(families.size(), false);
    // Prefers the matching family with the fewest flag bits, so specialized families win: flags
    // 0x7, 0x6 and 0x4 give 0, 1 and 2 over the three passes. On a tie, more queues win, or a
    // family no earlier pass took.
    auto pass = [&](uint32_t requiredFlags) -> uint32_t {
        std::optional<uint32_t> best;
        for (uint32_t i = 0; i < families.size(); i++) {
            const QueueFamilyRecord& family = families[i];
            if ((family.queueFlags & requiredFlags) != requiredFlags) {
                continue;
            }
            if (!best) {
                best = i;
                continue;
            }
            const QueueFamilyRecord& current = families[*best];
            const int flags = std::popcount(family.queueFlags);
            const int currentFlags = std::popcount(current.queueFlags);
            bool better = flags < currentFlags;
            if (flags == currentFlags) {
                better = family.queueCount > current.queueCount || (marked[*best] && !marked[i]);
            }
            if (better) {
                best = i;
            }
        }
        // Without a match the result is family 0, which may lack the required flags.
        const uint32_t index = best.value_or(0);
        marked[index] = true;
        return index;
    };
    choice.graphics = pass(Graphics | Compute | Transfer);
    choice.compute = pass(Compute | Transfer);
    choice.copy = pass(Transfer);
    return choice;
}

bool descriptorIndexingUsable(bool partiallyBound, bool variableDescriptorCount, bool runtimeDescriptorArray) {
    return partiallyBound && variableDescriptorCount && runtimeDescriptorArray;
}

uint64_t largestDeviceLocalHeap(std::span<const MemoryHeapRecord> heaps) {
    uint64_t largest = 0;
    for (const MemoryHeapRecord& heap : heaps) {
        if (heap.deviceLocal) {
            largest = std::max(largest, heap.size);
        }
    }
    return largest;
}

// The limit is 512 MiB, and a heap of exactly that size does not pass.
bool preferHDR(std::span<const MemoryHeapRecord> heaps) { return largestDeviceLocalHeap(heaps) > 0x20000000ull; }

uint64_t timestampTicksToNanoseconds(uint64_t ticks, float timestampPeriod) {
    const double scaled = static_cast<double>(timestampPeriod) * 65536.0;
    // Turns the period into fixed point with 16 fraction bits: 1.5 becomes 98304, and 1000 ticks
    // give 98304000 >> 16 = 1500. The 128-bit product keeps large tick counts from overflowing
    // before the shift.
    const uint64_t fixedPeriod = scaled <= 0.0 ? 0 : (scaled >= 18446744073709551615.0 ? UINT64_MAX : uint64_t(scaled));
    const unsigned __int128 product = static_cast<unsigned __int128>(ticks) * fixedPeriod;
    return static_cast<uint64_t>(product >> 16);
}

} // namespace ruzid::vulkan_select
