/*
 * Derives the displayed framebuffer's address, pixel size and dimensions from raw video interface
 * register values, decoding the bit fields on every call. Snapshots are compared either by layout
 * or in full, and the history keeps the last three snapshots and rate factors in rings.
 */
#include "hle/ve64_vi.h"

#include <bit>
#include <cmath>

namespace VE64 {

namespace {

constexpr uint32_t pixelType(uint32_t status) { return status & 3u; }
constexpr bool serrate(uint32_t status) { return (status & (1u << 6)) != 0; }
constexpr uint32_t scaleField(uint32_t scale) { return scale & 0xFFFu; }

// Signed difference of the end (bits 0-9) and start (bits 16-25) fields.
int32_t span(uint32_t startEnd) {
    return static_cast<int32_t>(startEnd & 0x3FFu) - static_cast<int32_t>((startEnd >> 16) & 0x3FFu);
}

} // namespace

bool VI::visible() const {
    return pixelType(status) != 0 && ((h_start >> 16) & 0x3FFu) != 0 && scaleField(x_scale) != 0 &&
           scaleField(y_scale) != 0;
}

uint32_t VI::fbSiz() const {
    const uint32_t type = pixelType(status);
    return type < 2 ? 0 : type;
}

uint32_t VI::fbAddress() const {
    const uint32_t type = pixelType(status);
    if (type < 2) {
        return origin;
    }
    // The origin is taken back one line, or two when serrate is set and the current line is odd.
    // With width 320 and type 2 a line is 640 bytes, so the step is 640 or 1280.
    const uint32_t lines = serrate(status) ? (current & 1u) + 1u : 1u;
    const uint32_t back = lines * (width << (type - 1));
    // Keeps the unsigned subtraction from wrapping for a very low origin.
    return origin < back ? origin : origin - back;
}

hlslpp::uint2 VI::fbSize() const {
    const uint32_t xs = scaleField(x_scale);
    const uint32_t ys = scaleField(y_scale);
    if (xs == 0 || ys == 0) {
        return {0, 0};
    }
    const uint32_t w = width;
    uint32_t wOut = w;
    if (serrate(status)) {
        const float hVideo = static_cast<float>(span(h_start));
        // The left side is the number of pixels scanned across. With width 640, span 640 and scale
        // 512 that is 320, below 341.3, so the width is halved and the ratio below doubles the
        // height to match.
        if (hVideo / (1024.0f / static_cast<float>(xs)) < static_cast<float>(w) / 1.875f) {
            wOut = w >> 1;
        }
    }
    // Also keeps a zero width out of the ratio's divisor.
    if (wOut == 0) {
        return {0, 0};
    }
    const float vVideo = static_cast<float>(span(v_start));
    const float ratio = static_cast<float>(wOut) / static_cast<float>(w);
    const float h = std::round(vVideo / (ratio * 2.0f * (1024.0f / static_cast<float>(ys))));
    // Must come before the rounding, whose bias would turn zero into 4 lines.
    if (h == 0.0f) {
        return {0, 0};
    }
    // Rounds to a multiple of 4 with an upward bias: width 320, span 474 and scale 1024 give h =
    // 237, then 239 / 4 rounds to 60, so 240 lines.
    const float height = 4.0f * std::round((h + (w > 320 ? 4.0f : 2.0f)) / 4.0f);
    // A start past the end gives a negative span: nothing to show.
    if (!(height > 0.0f)) {
        return {0, 0};
    }
    return {wOut, static_cast<uint32_t>(height)};
}

float VI::xScaleFloat() const { return 1024.0f / static_cast<float>(scaleField(x_scale)); }
float VI::yScaleFloat() const { return 1024.0f / static_cast<float>(scaleField(y_scale)); }
float VI::xOffsetFloat() const { return static_cast<float>((x_scale >> 16) & 0xFFFu) / 1024.0f; }
float VI::yOffsetFloat() const { return static_cast<float>((y_scale >> 16) & 0xFFFu) / 1024.0f; }

// The bits are about 0.4545, one float step below the nearest value to 1/2.2.
float VI::gamma() const { return (status & (1u << 3)) != 0 ? std::bit_cast<float>(0x3EE8BA2Eu) : 1.0f; }

hlslpp::float4 VI::cropRectangle() const { return {0.0f, 0.0f, 1.0f, 1.0f}; }

// Ignores status and origin, so two buffers of the same layout at different addresses are
// compatible although operator!= tells them apart.
bool VI::compatibleWith(const VI& o) const {
    return width == o.width && (h_start & 0x03FF03FFu) == (o.h_start & 0x03FF03FFu) &&
           (v_start & 0x03FF03FFu) == (o.v_start & 0x03FF03FFu) &&
           (x_scale & 0x0FFF0FFFu) == (o.x_scale & 0x0FFF0FFFu) && (y_scale & 0x0FFF0FFFu) == (o.y_scale & 0x0FFF0FFFu);
}

bool VI::operator!=(const VI& o) const {
    return status != o.status || origin != o.origin || width != o.width || intr != o.intr || current != o.current ||
           burst != o.burst || v_sync != o.v_sync || h_sync != o.h_sync || leap != o.leap || h_start != o.h_start ||
           v_start != o.v_start || v_burst != o.v_burst || x_scale != o.x_scale || y_scale != o.y_scale;
}

void VIHistory::pushVI(const VI& vi, uint32_t frameCounter) {
    // Advancing before writing leaves the index on the newest entry and overwrites the oldest.
    viIndex = (viIndex + 1) % 3;
    entries[viIndex] = {vi, frameCounter};
}

void VIHistory::pushFactor(uint32_t factor) {
    factorIndex = (factorIndex + 1) % 3;
    factors[factorIndex] = factor;
}

uint32_t VIHistory::logicalRateFromFactors() const {
    // Requires three equal factors: 2, 2, 2 gives 30, while 2, 2, 3 gives 0. The zero test guards
    // the division.
    if (factors[0] != 0 && factors[0] == factors[1] && factors[1] == factors[2]) {
        return 60 / factors[0];
    }
    return 0;
}

} // namespace VE64
