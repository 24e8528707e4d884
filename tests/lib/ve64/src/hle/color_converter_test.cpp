/*
 * Checks the conversions between packed colour or depth codes and floats against values worked out
 * by hand. Colours are unpacked to channels from 0 to 1, and the 32-bit format is also packed
 * back, with out-of-range and NaN input. Depth is checked at a few codes and then for strict
 * growth over its whole range.
 */
#include "hle/ve64_color_converter.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

using hlslpp::float4;
using VE64::ColorConverter;

TEST(ColorConverter, RGBA16WidensFiveBitChannels) {
    EXPECT_EQ(ColorConverter::RGBA16::toRGBAF(0xF800), float4(1, 0, 0, 0));
    EXPECT_EQ(ColorConverter::RGBA16::toRGBAF(0xFFFF), float4(1, 1, 1, 1));
    EXPECT_EQ(ColorConverter::RGBA16::toRGBAF(0x07C0), float4(0, 1, 0, 0));
    EXPECT_EQ(ColorConverter::RGBA16::toRGBAF(0x003F), float4(0, 0, 1, 1));
    // 0b10000 widens to 0b10000100 = 132.
    EXPECT_EQ(ColorConverter::RGBA16::toRGBAF(0x8000).x, 132.0f / 255.0f);
}

TEST(ColorConverter, RGBA32RoundTripsAndClamps) {
    EXPECT_EQ(ColorConverter::RGBA32::toRGBAF(0xFF800001), float4(1.0f, 128.0f / 255, 0.0f, 1.0f / 255));
    // Half of 255 is 127.5 and packs to 0x7F, while below 0.6 of a step packs to 1 and 0.4 to 0.
    // Negative input clamps to 0.
    EXPECT_EQ(ColorConverter::RGBA32::toRGBA(float4(0.5f, 1.0f, 0.0f, -1.0f)), 0x7FFF0000u);
    EXPECT_EQ(ColorConverter::RGBA32::toRGBA(float4(2.0f, 0.6f / 255, 0.4f / 255, 1.0f)), 0xFF0100FFu);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // A NaN channel packs to 0 and leaves its neighbours alone.
    EXPECT_EQ(ColorConverter::RGBA32::toRGBA(float4(nan, 1.0f, 1.0f, 1.0f)), 0x00FFFFFFu);
    for (uint32_t c : {0x00000000u, 0x12345678u, 0xFFFFFFFFu, 0x80FF7F01u}) {
        SCOPED_TRACE(c);
        EXPECT_EQ(ColorConverter::RGBA32::toRGBA(ColorConverter::RGBA32::toRGBAF(c)), c);
    }
}

TEST(ColorConverter, D16Depth) {
    EXPECT_EQ(ColorConverter::D16::toF(0), 0.0f);
    EXPECT_EQ(ColorConverter::D16::toF(0xFFFC), 1.0f);
    EXPECT_EQ(ColorConverter::D16::toF(0xFFFF), 1.0f); // The low two bits are ignored.
    // Ignoring the low two bits, 0x2000 is 2048 steps above zero. At 64 a step, as for 0x0004
    // below, that makes 131072 of the 18-bit maximum 262143.
    EXPECT_EQ(ColorConverter::D16::toF(0x2000), 131072.0f / 262143.0f);
    EXPECT_EQ(ColorConverter::D16::toF(0x0004), 64.0f / 262143.0f);
    // Depth grows with the code.
    float previous = -1.0f;
    // Steps by 4 because codes that differ only in the ignored bits give equal depths, which would
    // fail the strict comparison.
    for (uint32_t d = 0; d <= 0xFFFF; d += 4) {
        const float v = ColorConverter::D16::toF(static_cast<uint16_t>(d));
        ASSERT_GT(v, previous) << d;
        previous = v;
    }
}

} // namespace
