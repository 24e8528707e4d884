/*
 * Keeps one process-wide atomic flag, so threads can set and read it without a lock.
 */
#include "zorv/renderer/framebuffer_precision.h"

#include <atomic>

namespace zorv::renderer {

namespace {
std::atomic<bool> high_precision_fb{false};
} // namespace

bool VE64HighPrecisionFBEnabled() { return high_precision_fb.load(); }

void set_high_precision_fb_enabled(bool enabled) { high_precision_fb.store(enabled); }

} // namespace zorv::renderer
