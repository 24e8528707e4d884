// Records shared between the display-list interpreter and the raster shaders
// (namespace interop), with the JSON form of their vectors and the combiner and
// blender analysis. Plain values and pure functions: knows nothing of the GPU back
// ends; any thread may use them.
#pragma once

#include "shared/ve64_blender.h"
#include "shared/ve64_color_combiner.h"
#include "shared/ve64_extra_params.h"
#include "shared/ve64_gpu_records.h"
#include "shared/ve64_interop_json.h"
#include "shared/ve64_interop_types.h"
