// A render context that draws nothing: it comes up at once, reads no display list and
// presents nothing. The application uses it until the GPU renderer is wired in, so
// the console OS's graphics side runs its full course without a device. Created and
// used on the "Gfx Thread" only.
#pragma once

#include <cstdint>
#include <memory>

#include "zaduzudavov/callbacks.h"

namespace zorv::runtime {

std::unique_ptr<zaduzudavov::renderer::RendererContext>
create_headless_render_context(uint8_t* rdram, zaduzudavov::renderer::WindowHandle window, bool developer_mode);

} // namespace zorv::runtime
