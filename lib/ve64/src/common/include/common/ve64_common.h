// The renderer's common code: configuration records and data paths, timers,
// thread naming and sleeping, read-only mapped files, the console's fixed-point rectangles and
// matrices, and the math library.
// It never knows of the console OS, the display-list interpreter's state or any
// GPU back end. Each header states its thread contract; the value types and pure
// functions may be used from any thread.
#pragma once

#include "common/ve64_config.h"
#include "common/ve64_fixed_matrix.h"
#include "common/ve64_fixed_rect.h"
#include "common/ve64_mapped_file.h"
#include "common/ve64_math.h"
#include "common/ve64_timer.h"
