/*
 * Computes colours channel by channel: a blend, a clock-driven pulse built on that blend, and HSV
 * conversions. The byte conversions use integer arithmetic only, while the float one works on 0-1
 * channels and rounds at the end. No state is kept between calls.
 */
#include "recompui/ui_colors.h"

#include <algorithm>
#include <cmath>

#include <zaduzudavov/timers.h>

namespace recompui {

namespace {

constexpr Color pulse_amber{233, 176, 53, 255};
constexpr Color pulse_light{237, 212, 158, 255};

uint8_t truncate_channel(float value) {
    if (!(value > 0.0f))
        return 0;
    return value >= 255.0f ? 255 : static_cast<uint8_t>(value);
}

// A 0-1 channel scaled to a byte, rounded to nearest (NaN gives 0).
uint8_t round_channel(float value) {
    const float scaled = std::round(value * 255.0f);
    if (!(scaled > 0.0f))
        return 0;
    return scaled >= 255.0f ? 255 : static_cast<uint8_t>(scaled);
}

// std::lerp is exact at t = 0 and t = 1, so the truncation cannot lose a unit at either end.
uint8_t lerp_channel(uint8_t x, uint8_t y, float t) {
    return truncate_channel(std::lerp(static_cast<float>(x), static_cast<float>(y), t));
}

} // namespace

Color lerp_color(const Color& a, const Color& b, float t) {
    return Color{lerp_channel(a.r, b.r, t), lerp_channel(a.g, b.g, t), lerp_channel(a.b, b.b, t),
                 lerp_channel(a.a, b.a, t)};
}

Color get_pulse_color(uint32_t period_ms) {
    if (period_ms == 0)
        return pulse_light;
    // The division turns nanoseconds into milliseconds.
    const int64_t ms = zaduzudavov::time_since_start().count() / 1'000'000;
    const uint64_t phase = static_cast<uint64_t>(ms) % period_ms;
    // A triangle wave from 1 down to 0 and back. With a period of 1000 and a phase of 250, t is
    // 0.5 and the blend is 235, 194, 105.
    const float t = std::fabs(2.0f * static_cast<float>(phase) / static_cast<float>(period_ms) - 1.0f);
    return lerp_color(pulse_amber, pulse_light, t);
}

void HsvToRgb(HsvColor& hsv, RgbColor& rgb) {
    const int h = hsv.h;
    const int s = hsv.s;
    const int v = hsv.v;
    // Grey needs its own exit: the shifts below divide by 256, not 255, so a v of 200 would give a
    // p of 199 and tint the result.
    if (s == 0) {
        rgb = {hsv.v, hsv.v, hsv.v};
        return;
    }
    // Hue 100 falls in region 2 with remainder 84. With s 255 and v 200 that makes p 0 and t 66,
    // so the colour is 0, 200, 66.
    const int region = h / 43;
    const int remainder = (h % 43) * 6;
    const auto p = static_cast<uint8_t>((v * (255 - s)) >> 8);
    const auto q = static_cast<uint8_t>((v * (255 - ((s * remainder) >> 8))) >> 8);
    const auto t = static_cast<uint8_t>((v * (255 - ((s * (255 - remainder)) >> 8))) >> 8);
    const auto value = static_cast<uint8_t>(v);
    switch (region) {
    case 0:
        rgb = {value, t, p};
        return;
    case 1:
        rgb = {q, value, p};
        return;
    case 2:
        rgb = {p, value, t};
        return;
    case 3:
        rgb = {p, q, value};
        return;
    case 4:
        rgb = {t, p, value};
        return;
    default:
        rgb = {value, p, q};
        return;
    }
}

// The hue starts from 0, 85 or 171 for the largest channel, with ties going to red, then green.
// For 200, 100, 150 the offset is 43 * -50 / 100 = -21, stored as 235.
void RgbToHsv(RgbColor& rgb, HsvColor& hsv) {
    const int r = rgb.r;
    const int g = rgb.g;
    const int b = rgb.b;
    const int max = std::max({r, g, b});
    const int min = std::min({r, g, b});
    hsv.v = static_cast<uint8_t>(max);
    if (max == 0) {
        hsv.h = 0;
        hsv.s = 0;
        return;
    }
    const int d = max - min;
    hsv.s = static_cast<uint8_t>(255 * d / max);
    // As max is at most 255, any d above 0 gives a saturation of at least 1. Zero here therefore
    // means d is 0, which must not reach the divisions below.
    if (hsv.s == 0) {
        hsv.h = 0;
        return;
    }
    // Negative hues wrap into the byte, as the 256-unit turn wants.
    if (max == r)
        hsv.h = static_cast<uint8_t>(43 * (g - b) / d);
    else if (max == g)
        hsv.h = static_cast<uint8_t>(85 + 43 * (b - r) / d);
    else
        hsv.h = static_cast<uint8_t>(171 + 43 * (r - g) / d);
}

void HsvFToRgb(HsvColorF hsv, RgbColor& rgb) {
    if (hsv.s <= 0.0f) {
        const uint8_t grey = round_channel(hsv.v);
        rgb = {grey, grey, grey};
        return;
    }
    // Hues of 360 and above count as 0. Hue 90 gives 1.5, so part 1 with f 0.5; at full saturation
    // and value the colour is 128, 255, 0.
    const float hh = hsv.h >= 360.0f ? 0.0f : hsv.h / 60.0f;
    // The integer part (towards zero) and what is left of it; a negative part falls to
    // the last sixth, as any part past 4 does. Only parts 0 to 4 are converted to int:
    // a far negative hue or a NaN does not fit one.
    const float whole = std::trunc(hh);
    const int i = whole >= 0.0f && whole <= 4.0f ? static_cast<int>(whole) : 5;
    const float f = hh - whole;
    const float v = hsv.v;
    const float p = v * (1.0f - hsv.s);
    const float q = v * (1.0f - hsv.s * f);
    const float t = v * (1.0f - hsv.s * (1.0f - f));
    switch (i) {
    case 0:
        rgb = {round_channel(v), round_channel(t), round_channel(p)};
        return;
    case 1:
        rgb = {round_channel(q), round_channel(v), round_channel(p)};
        return;
    case 2:
        rgb = {round_channel(p), round_channel(v), round_channel(t)};
        return;
    case 3:
        rgb = {round_channel(p), round_channel(q), round_channel(v)};
        return;
    case 4:
        rgb = {round_channel(t), round_channel(p), round_channel(v)};
        return;
    default:
        rgb = {round_channel(v), round_channel(p), round_channel(q)};
        return;
    }
}

} // namespace recompui
