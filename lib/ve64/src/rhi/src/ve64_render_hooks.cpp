/*
 * Holds three function pointers that one setter replaces together, so passing null clears that
 * hook, and a caller must test a getter's result before calling through it.
 */
#include "rhi/ve64_render_hooks.h"

namespace VE64 {

namespace {
RenderHookInit hookInit = nullptr;
RenderHookDraw hookDraw = nullptr;
RenderHookDeinit hookDeinit = nullptr;
} // namespace

void SetRenderHooks(RenderHookInit init, RenderHookDraw draw, RenderHookDeinit deinit) {
    hookInit = init;
    hookDraw = draw;
    hookDeinit = deinit;
}

RenderHookInit GetRenderHookInit() { return hookInit; }
RenderHookDraw GetRenderHookDraw() { return hookDraw; }
RenderHookDeinit GetRenderHookDeinit() { return hookDeinit; }

} // namespace VE64
