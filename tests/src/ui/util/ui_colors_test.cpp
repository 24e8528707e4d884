/*
 * Checks the colour arithmetic: blending two colours, the pulse colour that follows the time, and
 * the conversions between RGB and HSV, in bytes and in floats. The expected values are exact, so a
 * change of rounding or truncation shows up even when a channel is off by one. The pulse test
 * replaces the time source with a manual clock, so its results do not depend on how fast it runs.
 */
#include <chrono>

#include <gtest/gtest.h>
#include <zaduzudavov/timers.h>

#include "recompui/ui_colors.h"

namespace {

using namespace recompui;
using namespace std::chrono_literals;

void expect_colour(const Color& got, const Color& want) {
    EXPECT_EQ(got.r, want.r);
    EXPECT_EQ(got.g, want.g);
    EXPECT_EQ(got.b, want.b);
    EXPECT_EQ(got.a, want.a);
}

TEST(Colours, LerpColor) {
    // At 0.25 red is 10 + 0.25 * 10 = 12.5, kept as 12, and alpha is 255 - 50 = 205. At 3.0 green
    // would be 300 and blue -400, so they stop at 255 and 0.
    const Color a{10, 0, 200, 255};
    const Color b{20, 100, 0, 55};
    expect_colour(lerp_color(a, b, 0.0f), a);
    expect_colour(lerp_color(a, b, 1.0f), b);
    // Truncated; the 0 channels take the plain formula.
    expect_colour(lerp_color(a, b, 0.25f), Color{12, 25, 150, 205});
    // Past the ends the channels stay bytes.
    expect_colour(lerp_color(a, b, 3.0f), Color{40, 255, 0, 0});
}

class PulseColour : public ::testing::Test {
protected:
    void SetUp() override { zaduzudavov::set_time_source(&clock); }
    // The time source points at a member of the fixture, so it is reset before that member is
    // destroyed.
    void TearDown() override { zaduzudavov::set_time_source(nullptr); }
    zaduzudavov::ManualClock clock;
};

TEST_F(PulseColour, IsATriangleWaveOverThePeriod) {
    // The colour starts at one end, reaches the other at half the period and is back after a whole
    // one. A quarter of the way in, blue is halfway between 158 and 53: 105.5, kept as 105. A
    // period of 0 gives the starting colour.
    const struct {
        std::chrono::nanoseconds at;
        uint32_t period;
        Color expected;
    } cases[] = {
        {0ms, 1000, {237, 212, 158, 255}},   {500ms, 1000, {233, 176, 53, 255}},  {1000ms, 1000, {237, 212, 158, 255}},
        {250ms, 1000, {235, 194, 105, 255}}, {1500ms, 1000, {233, 176, 53, 255}}, {375ms, 750, {233, 176, 53, 255}},
        {123ms, 0, {237, 212, 158, 255}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.at.count()) + " ns, period " + std::to_string(c.period));
        clock.set(c.at);
        expect_colour(get_pulse_color(c.period), c.expected);
    }
}

TEST(Colours, HsvConversions) {
    // A whole turn of hue fills the byte range, so green lies near 256 / 3 and blue near 512 / 3.
    // The last row is slightly below red and wraps to 235, which is 256 - 21. Greys have no hue or
    // saturation and give 0 for both.
    const struct {
        RgbColor rgb;
        HsvColor hsv;
    } rgb_to_hsv[] = {
        {{255, 0, 0}, {0, 255, 255}},  {{0, 0, 0}, {0, 0, 0}},         {{90, 90, 90}, {0, 0, 90}},
        {{0, 255, 0}, {85, 255, 255}}, {{0, 0, 255}, {171, 255, 255}}, {{255, 0, 128}, {235, 255, 255}},
    };
    for (const auto& c : rgb_to_hsv) {
        SCOPED_TRACE(testing::Message() << int(c.rgb.r) << "," << int(c.rgb.g) << "," << int(c.rgb.b));
        RgbColor rgb = c.rgb;
        HsvColor hsv;
        RgbToHsv(rgb, hsv);
        EXPECT_EQ(hsv.h, c.hsv.h);
        EXPECT_EQ(hsv.s, c.hsv.s);
        EXPECT_EQ(hsv.v, c.hsv.v);
    }

    // The way back is not exact: pure green gives hue 85 above, but hue 85 gives 3, 255, 0 here.
    const struct {
        HsvColor hsv;
        RgbColor rgb;
    } hsv_to_rgb[] = {
        {{0, 0, 200}, {200, 200, 200}}, {{0, 255, 255}, {255, 0, 0}},    {{85, 255, 255}, {3, 255, 0}},
        {{171, 255, 255}, {0, 3, 255}}, {{43, 255, 255}, {254, 255, 0}}, {{255, 255, 255}, {255, 0, 15}},
    };
    for (const auto& c : hsv_to_rgb) {
        SCOPED_TRACE(testing::Message() << int(c.hsv.h) << "," << int(c.hsv.s) << "," << int(c.hsv.v));
        HsvColor hsv = c.hsv;
        RgbColor rgb;
        HsvToRgb(hsv, rgb);
        EXPECT_EQ(rgb.r, c.rgb.r);
        EXPECT_EQ(rgb.g, c.rgb.g);
        EXPECT_EQ(rgb.b, c.rgb.b);
    }

    // The rows at half value, from the hue -60 on, are hues outside one turn: their blue
    // channel shows what is left of the hue's sixth, which a negative hue keeps as its own.
    const struct {
        // Hue is in degrees, saturation and value run from 0 to 1 and are clamped, so -1 and 2
        // give white. Channels are rounded: 127.5 becomes 128. At -61 the rest of the sixth is
        // -1/60, so blue is 127.5 * (1 + 1/60) = 129.6, or 130.
        HsvColorF hsv;
        RgbColor rgb;
    } hsvf_to_rgb[] = {
        {{360.0f, 1.0f, 1.0f}, {255, 0, 0}},     {{120.0f, 1.0f, 1.0f}, {0, 255, 0}},
        {{240.0f, 1.0f, 0.5f}, {0, 0, 128}},     {{30.0f, 1.0f, 1.0f}, {255, 128, 0}},
        {{0.0f, 0.0f, 0.5f}, {128, 128, 128}},   {{0.0f, -1.0f, 2.0f}, {255, 255, 255}},
        {{300.0f, 0.5f, 1.0f}, {255, 128, 255}}, {{-60.0f, 1.0f, 0.5f}, {128, 0, 128}},
        {{-61.0f, 1.0f, 0.5f}, {128, 0, 130}},   {{-360.0f, 1.0f, 0.5f}, {128, 0, 128}},
        {{-420.0f, 1.0f, 0.5f}, {128, 0, 128}},  {{0.0f, 1.0f, 0.5f}, {128, 0, 0}},
        {{359.0f, 1.0f, 0.5f}, {128, 0, 2}},     {{360.0f, 1.0f, 0.5f}, {128, 0, 0}},
        {{720.0f, 1.0f, 0.5f}, {128, 0, 0}},
    };
    for (const auto& c : hsvf_to_rgb) {
        SCOPED_TRACE(testing::Message() << c.hsv.h << "," << c.hsv.s << "," << c.hsv.v);
        RgbColor rgb;
        HsvFToRgb(c.hsv, rgb);
        EXPECT_EQ(rgb.r, c.rgb.r);
        EXPECT_EQ(rgb.g, c.rgb.g);
        EXPECT_EQ(rgb.b, c.rgb.b);
    }
}

} // namespace
