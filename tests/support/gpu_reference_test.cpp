/*
 * Checks the GPU reference helpers on the CPU: depth words convert to 18-bit depth and back, and
 * framebuffer words are put in console byte order before decoding to colours.
 */
#include "test_support/gpu_reference.h"

#include <gtest/gtest.h>

namespace {

using namespace test_support::gpu;

TEST(GpuReference, DepthWordsRoundTripThroughTheEighteenBitDepth) {
    EXPECT_EQ(zFromDepth(0), 0u);
    EXPECT_EQ(depthFromZ(0), 0u);
    EXPECT_EQ(zFromDepth(262143), 0xFFFCu);
    EXPECT_EQ(depthFromZ(0xFFFC), 262143u);
    EXPECT_EQ(zFromDepthFloat(1.0f), 0xFFFCu);
    // Every word with dz 0 comes back unchanged; dz is dropped.
    for (uint32_t z = 0; z < 0x10000; z += 4) {
        // The step of 4 visits 16384 words; ASSERT ends the test at the first mismatch.
        ASSERT_EQ(zFromDepth(depthFromZ(z)), z) << std::hex << z;
        ASSERT_EQ(zFromDepth(depthFromZ(z | 3)), z) << std::hex << z;
    }
}

TEST(GpuReference, FramebufferWordsDecodeInTheConsolesByteOrder) {
    struct Case {
        uint32_t word, siz, fmt;
        float4 expected;
    };
    // Swapped, 0x01F8 becomes 0xF801: red 31, alpha bit 1. The 8-bit case repeats its value in all
    // four channels, and the last two size and format pairs decode to zero.
    const Case cases[] = {
        {0x01F8, 2, 0, {1.0f, 0.0f, 0.0f, 1.0f}},
        {0x11223344, 3, 0, {0x44 / 255.0f, 0x33 / 255.0f, 0x22 / 255.0f, 0x11 / 255.0f}},
        {0x80, 1, 4, float4(128 / 255.0f)},
        {0x1234, 0, 0, float4(0.0f)},
        {0x1234, 2, 3, float4(0.0f)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.word << " siz " << c.siz << " fmt " << c.fmt);
        EXPECT_EQ(colorFromWord(consoleByteOrder(c.word, c.siz), c.siz, c.fmt), c.expected);
    }
    // Depth 1.0 stored as colour: the word 0xFFFC read as 5-5-5-1.
    EXPECT_EQ(colorFrom5551(zFromDepthFloat(1.0f)), float4(1.0f, 1.0f, 247 / 255.0f, 0.0f));
}

} // namespace
