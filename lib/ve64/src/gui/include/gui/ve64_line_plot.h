// A small line plot drawn on the current ImGui window's draw list, for the developer
// window's frame times. Call between the inspector's newFrame and endFrame.
#pragma once

#include <cstdint>
#include <span>

namespace VE64 {

// One line: `count` samples of a ring whose oldest sample sits at `start`.
struct PlotSeries {
    const double* values = nullptr;
    uint32_t count = 0;
    uint32_t start = 0;
    uint32_t color = 0; // ImGui's packed colour (IM_COL32)
};

// The full width of the window and `height` pixels; the vertical scale runs from 0 to
// the largest sample (at least 1).
void linePlot(const char* id, std::span<const PlotSeries> series, float height);

// The colour of the n-th line of a plot.
uint32_t plotColor(uint32_t n);

} // namespace VE64
