// What the renderer state keeps of the developer tools: the preset libraries with the
// draw-call library's match cache and the libraries' editors (from the preset library),
// the free-camera controller and the debugger's settings. In normal play the windows are
// closed and the libraries empty (no window draws their editors), so every lookup finds
// nothing and the defaults hold; the state still consults them every frame.
// Used on the graphics thread only.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include <hlslmath/hlslmath.h>

#include "common/ve64_timer.h"
#include "gui/ve64_camera_controller.h"
#include "gui/ve64_debugger_view.h"
#include "hle/ve64_debugger_records.h"
#include "hle/ve64_draw_call.h"
#include "hle/ve64_workload.h"
#include "preset/ve64_presets.h"
#include "shared/ve64_extra_params.h"
#include "shared/ve64_gpu_records.h"

namespace VE64 {

// A profiling timer with the name the developer window's frame-time plot shows.
struct NamedTimer {
    const char* label;
    const ProfilingTimer* timer;
};

// The plot's legend line of one timer: its name and average in milliseconds.
std::string frametimeLegend(const NamedTimer& timer);

} // namespace VE64
