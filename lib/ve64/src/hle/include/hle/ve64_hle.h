// The display-list interpreter's shared console-side records: colour and depth
// conversion, the video-interface snapshot and its history, draw attributes and
// the draw-call record.
// Knows nothing of Vulkan or any other GPU back end. Used on the graphics thread;
// the VI snapshot is also copied into presents read by the present thread.
#pragma once

#include "hle/ve64_color_converter.h"
#include "hle/ve64_draw_call.h"
#include "hle/ve64_vi.h"
