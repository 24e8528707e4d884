/*
 * Fans one set of renderer callbacks out to a growing list of hooks. The first add_hook hands the
 * three dispatchers to VE64, and each dispatcher then walks the shared list in the order of
 * registration. Nothing here locks the list.
 */
#include "zorv/renderer/render_hooks.h"

#include <cstdio>
#include <cstdlib>

namespace zorv::renderer {

namespace {
std::vector<Hook> hooks;
bool hook_setup = false;
} // namespace

void add_hook(VE64::RenderHookInit init, VE64::RenderHookDraw draw, VE64::RenderHookDeinit deinit) {
    if (init == nullptr || draw == nullptr || deinit == nullptr) {
        // A dispatcher would call through the missing pointer: a bug in the caller.
        std::fprintf(stderr, "zorv::renderer::add_hook needs all three hook functions\n");
        std::abort();
    }
    if (!hook_setup) {
        VE64::SetRenderHooks(init_hook, draw_hook, deinit_hook);
        hook_setup = true;
    }
    // The dispatchers loop over this vector directly, so a hook must not call add_hook from inside
    // a callback: growth could move the elements under the loop.
    hooks.push_back({init, draw, deinit});
}

void init_hook(ruzid::RenderInterface* renderInterface, ruzid::RenderDevice* device) {
    for (const Hook& hook : hooks) {
        hook.init(renderInterface, device);
    }
}

void draw_hook(ruzid::RenderCommandList* commandList, ruzid::RenderFramebuffer* framebuffer) {
    for (const Hook& hook : hooks) {
        hook.draw(commandList, framebuffer);
    }
}

void deinit_hook() {
    for (const Hook& hook : hooks) {
        hook.deinit();
    }
}

const std::vector<Hook>& registered_hooks() { return hooks; }

} // namespace zorv::renderer
