/*
 * Checks the rules that pick a Vulkan device, its queue families and the HDR setting, and that
 * turn timestamp ticks into nanoseconds. Plain records and numbers go in, so the tests need no
 * live device. The expected choices are indexes into the record lists, which makes the order of
 * the records part of each case.
 */
#include <gtest/gtest.h>

#include <vector>

#include "ruzid/vulkan/device_selection.h"

namespace ruzid::vulkan_select {
namespace {

// The values of VkPhysicalDeviceType. Anything above 4, like the 9 in a case below, is not a valid
// type.
constexpr uint32_t Other = 0, Integrated = 1, Discrete = 2, Virtual = 3, Cpu = 4;

TEST(ChooseDevice, ScoresNamesAndTies) {
    struct Case {
        const char* what;
        std::vector<PhysicalDeviceRecord> devices;
        std::string preferred;
        std::optional<size_t> expected;
    };
    // A name match is final: it beats a higher score already taken and stops later devices from
    // replacing it. Without a match the score decides, and on a tie the earlier device stays. The
    // type Other is chosen by name alone.
    const Case cases[] = {
        {"two discrete, unmatched name: the first", {{"A", Discrete}, {"B", Discrete}}, "Z", 0},
        {"preferred integrated after discrete", {{"D", Discrete}, {"I", Integrated}}, "I", 1},
        {"name match after the higher score was taken", {{"D", Discrete}, {"C", Cpu}, {"D2", Discrete}}, "C", 1},
        {"name match ends the walk", {{"C", Cpu}, {"D", Discrete}}, "C", 0},
        {"no preference: the best score", {{"C", Cpu}, {"V", Virtual}, {"I", Integrated}}, "", 2},
        {"only other type: none", {{"O", Other}}, "", std::nullopt},
        {"only other type, named", {{"O", Other}}, "O", 0},
        {"invalid type skipped even by name", {{"X", 9}, {"C", Cpu}}, "X", 1},
        {"no devices", {}, "", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(chooseDevice(c.devices, c.preferred), c.expected);
    }
}

TEST(ChooseQueueFamilies, OneAndSeveralFamilies) {
    // The VkQueueFlagBits values for graphics, compute, transfer and sparse binding.
    constexpr uint32_t G = 0x1, C = 0x2, T = 0x4, S = 0x8;
    struct Case {
        const char* what;
        std::vector<QueueFamilyRecord> families;
        uint32_t graphics, compute, copy;
    };
    // Ties depend on what was chosen before. With two equal families graphics takes 0, compute
    // then prefers the unchosen 1, and copy, with both chosen, falls back to 0.
    const Case cases[] = {
        {"one family", {{G | C | T, 1}}, 0, 0, 0},
        {"graphics plus compute-only", {{G | C | T, 16}, {C | T, 2}}, 0, 1, 1},
        {"graphics, compute, transfer-only", {{G | C | T | S, 16}, {C | T, 4}, {T, 2}}, 0, 1, 2},
        {"equal flags: more queues wins", {{C | T, 1}, {C | T, 4}, {G | C | T, 1}}, 2, 1, 1},
        {"equal flags and queues: an unchosen family wins", {{G | C | T, 2}, {G | C | T, 2}}, 0, 1, 0},
        {"no families", {}, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QueueFamilyChoice choice = chooseQueueFamilies(c.families);
        EXPECT_EQ(choice.graphics, c.graphics);
        EXPECT_EQ(choice.compute, c.compute);
        EXPECT_EQ(choice.copy, c.copy);
    }
}

TEST(DescriptorIndexing, NeedsAllThreeFeatures) {
    EXPECT_TRUE(descriptorIndexingUsable(true, true, true));
    EXPECT_FALSE(descriptorIndexingUsable(true, false, true));
    EXPECT_FALSE(descriptorIndexingUsable(false, true, true));
    EXPECT_FALSE(descriptorIndexingUsable(true, true, false));
}

TEST(PreferHDR, LargestDeviceLocalHeapAbove512MiB) {
    // 0x20000000 is exactly 512 MiB, and the limit itself doesn't count as above. The 8 GiB heap
    // is larger but not device local, so it is ignored.
    const std::vector<MemoryHeapRecord> exactly = {{0x20000000ull, true}, {8ull << 30, false}};
    EXPECT_FALSE(preferHDR(exactly));
    EXPECT_EQ(largestDeviceLocalHeap(exactly), 0x20000000ull);
    // One byte over the limit is enough, and the larger heap must be found although it comes
    // second.
    const std::vector<MemoryHeapRecord> above = {{256ull << 20, true}, {0x20000001ull, true}};
    EXPECT_TRUE(preferHDR(above));
    EXPECT_EQ(largestDeviceLocalHeap(above), 0x20000001ull);
    EXPECT_FALSE(preferHDR(std::vector<MemoryHeapRecord>{}));
}

TEST(TimestampScaling, FixedPointPeriod) {
    EXPECT_EQ(timestampTicksToNanoseconds(12345, 1.0f), 12345u);
    EXPECT_EQ(timestampTicksToNanoseconds(100, 0.5f), 50u);
    // 1.3 has no exact fixed-point form, so ten ticks come to slightly less than 13 and the shift
    // drops the fraction.
    EXPECT_EQ(timestampTicksToNanoseconds(10, 1.3f), 12u);
    // The product is taken at full width before the shift.
    EXPECT_EQ(timestampTicksToNanoseconds(0xFFFFFFFFFFFFull, 2.0f), 0x1FFFFFFFFFFFEull);
    EXPECT_EQ(timestampTicksToNanoseconds(77, 0.0f), 0u);
}

} // namespace
} // namespace ruzid::vulkan_select
