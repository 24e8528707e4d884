/*
 * Draws several series of samples as lines over one background in an ImGui window and supplies
 * their colours. They share a vertical scale from zero to the largest finite value.
 */
#include "gui/ve64_line_plot.h"

#include <algorithm>
#include <cmath>

#include <imgui.h>

namespace VE64 {

uint32_t plotColor(uint32_t n) {
    static const uint32_t colors[] = {IM_COL32(76, 175, 255, 255),  IM_COL32(255, 160, 64, 255),
                                      IM_COL32(110, 220, 110, 255), IM_COL32(240, 90, 90, 255),
                                      IM_COL32(190, 130, 255, 255), IM_COL32(240, 220, 80, 255),
                                      IM_COL32(80, 220, 220, 255),  IM_COL32(230, 230, 230, 255)};
    // Index 8 wraps round to the first colour.
    return colors[n % (sizeof(colors) / sizeof(colors[0]))];
}

void linePlot(const char* id, std::span<const PlotSeries> series, float height) {
    ImGui::PushID(id);
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const ImVec2 size(std::max(ImGui::GetContentRegionAvail().x, 1.0f), std::max(height, 1.0f));
    ImDrawList* drawList = ImGui::GetWindowDrawList();
    drawList->AddRectFilled(origin, ImVec2(origin.x + size.x, origin.y + size.y), ImGui::GetColorU32(ImGuiCol_FrameBg));
    // Starting at 1 keeps the division by top valid when no sample is above zero.
    double top = 1.0;
    for (const PlotSeries& s : series) {
        for (uint32_t i = 0; i < s.count; i++) {
            if (std::isfinite(s.values[i])) {
                top = std::max(top, s.values[i]);
            }
        }
    }
    for (const PlotSeries& s : series) {
        // One sample makes no line, and step would divide by zero.
        if (s.count < 2) {
            continue;
        }
        const float step = size.x / float(s.count - 1);
        auto point = [&](uint32_t i) {
            // The values form a ring: with count 4 and start 3, points 0 to 3 read slots 3, 0, 1,
            // 2.
            const double value = s.values[(s.start + i) % s.count];
            const double clamped = std::isfinite(value) ? std::clamp(value, 0.0, top) : 0.0;
            return ImVec2(origin.x + step * float(i), origin.y + size.y - float(clamped / top) * size.y);
        };
        for (uint32_t i = 1; i < s.count; i++) {
            drawList->AddLine(point(i - 1), point(i), s.color);
        }
    }
    // Draw list calls leave the layout cursor alone; Dummy reserves the area.
    ImGui::Dummy(size);
    ImGui::PopID();
}

} // namespace VE64
