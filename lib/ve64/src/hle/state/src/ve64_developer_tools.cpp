/*
 * Formats a timer's label and average as legend text, cut at 127 characters.
 */
#include "hle/ve64_developer_tools.h"

#include <cstdio>

namespace VE64 {

std::string frametimeLegend(const NamedTimer& timer) {
    char text[128];
    std::snprintf(text, sizeof(text), "%s: %.3f ms", timer.label, timer.timer->average());
    return text;
}

} // namespace VE64
