// Whether the renderer draws into high-precision framebuffers. The renderer sets it
// when it creates its targets; until then (and in this build, whose renderer does not
// report it yet) it reads false. Any thread.
#pragma once

namespace zorv::renderer {

bool VE64HighPrecisionFBEnabled();
void set_high_precision_fb_enabled(bool enabled);

} // namespace zorv::renderer
