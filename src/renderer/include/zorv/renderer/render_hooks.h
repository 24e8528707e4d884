// The host's registry of render hooks: any number of (init, draw, deinit) triples,
// dispatched in registration order through the renderer's three hook slots.
// Threads: every add_hook happens on the graphics thread before the renderer is set
// up (no lock guards the registry); the renderer's threads only read it afterwards.
#pragma once

#include <vector>

#include "rhi/ve64_render_hooks.h"

namespace zorv::renderer {

struct Hook {
    VE64::RenderHookInit init;
    VE64::RenderHookDraw draw;
    VE64::RenderHookDeinit deinit;
};

// Registers a triple; all three functions must be given. The first call installs the
// dispatchers below as the renderer's hooks.
void add_hook(VE64::RenderHookInit init, VE64::RenderHookDraw draw, VE64::RenderHookDeinit deinit);

// Dispatchers: call every registered triple's function with the same arguments.
void init_hook(ruzid::RenderInterface* renderInterface, ruzid::RenderDevice* device);
void draw_hook(ruzid::RenderCommandList* commandList, ruzid::RenderFramebuffer* framebuffer);
void deinit_hook();

// The registered triples, in registration order.
const std::vector<Hook>& registered_hooks();

} // namespace zorv::renderer
