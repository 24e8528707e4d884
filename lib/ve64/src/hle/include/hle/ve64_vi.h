// A snapshot of the console's video-interface registers, the framebuffer it shows,
// and a short history of snapshots for the game's frame rate.
// Plain values, used on the graphics thread and copied into presents.
#pragma once

#include <cstdint>

#include <hlslmath/hlslmath.h>

namespace VE64 {

struct VI {
    uint32_t status = 0;
    uint32_t origin = 0;
    uint32_t width = 0;
    uint32_t intr = 0;
    uint32_t current = 0;
    uint32_t burst = 0;
    uint32_t v_sync = 0;
    uint32_t h_sync = 0;
    uint32_t leap = 0;
    uint32_t h_start = 0;
    uint32_t v_start = 0;
    uint32_t v_burst = 0;
    uint32_t x_scale = 0;
    uint32_t y_scale = 0;

    // A pixel type, a horizontal start, and non-zero scales (a zero scale shows
    // nothing and would divide by zero).
    bool visible() const;
    uint32_t fbSiz() const;
    // The framebuffer start: the origin points one line (two on the odd field of
    // interlaced output) past it.
    uint32_t fbAddress() const;
    // Framebuffer size in pixels; (0, 0) when nothing is shown.
    hlslpp::uint2 fbSize() const;
    float xScaleFloat() const;
    float yScaleFloat() const;
    float xOffsetFloat() const;
    float yOffsetFloat() const;
    float gamma() const;
    hlslpp::float4 cropRectangle() const;
    bool compatibleWith(const VI& o) const;
    bool operator!=(const VI& o) const;
    bool operator==(const VI& o) const { return !(*this != o); }
};

struct VIHistory {
    struct Entry {
        VI vi;
        uint32_t frameCounter = 0;
    };

    Entry entries[3];
    uint32_t factors[3] = {};
    int32_t viIndex = 0;
    int32_t factorIndex = 0;

    void pushVI(const VI& vi, uint32_t frameCounter);
    const Entry& top() const { return entries[viIndex]; }
    void pushFactor(uint32_t factor);
    // 60 / factor when the three factors agree and are not 0, else 0.
    uint32_t logicalRateFromFactors() const;
};

} // namespace VE64
