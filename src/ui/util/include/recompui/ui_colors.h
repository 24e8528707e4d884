// Colour helpers of the UI: blending two colours, the pulsing highlight of focused
// entries, and conversions between RGB and HSV (byte and float forms).
// Pure functions, callable from any thread; get_pulse_color reads the runtime's clock
// (zaduzudavov::time_since_start), which tests replace with a manual one.
#pragma once

#include <cstdint>

#include "recompui/ui_style.h"

namespace recompui {

struct RgbColor {
    uint8_t r = 0;
    uint8_t g = 0;
    uint8_t b = 0;
};

// Each channel 0-255; a full turn of hue is 256 units, 43 units per sixth.
struct HsvColor {
    uint8_t h = 0;
    uint8_t s = 0;
    uint8_t v = 0;
};

// Hue in degrees (0-360), saturation and value 0-1.
struct HsvColorF {
    float h = 0.0f;
    float s = 0.0f;
    float v = 0.0f;
};

// Per channel std::lerp from a (t = 0) to b (t = 1), truncated; results outside 0-255
// (only for t outside 0-1) are held to that range.
Color lerp_color(const Color& a, const Color& b, float t);

// The highlight colour of a focused entry: light at the start of each period, amber
// at its middle, light again at its end. A period of 0 gives the light colour.
Color get_pulse_color(uint32_t period_ms);

// The second argument receives the result.
void HsvToRgb(HsvColor& hsv, RgbColor& rgb);
void RgbToHsv(RgbColor& rgb, HsvColor& hsv);
void HsvFToRgb(HsvColorF hsv, RgbColor& rgb);

} // namespace recompui
