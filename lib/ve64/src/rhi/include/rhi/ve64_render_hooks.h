// The renderer's three render hooks: init (once, right after the device exists and
// before any renderer object is built on it), draw (on the present thread for every
// presented frame, after the frame's image and before the inspector) and deinit
// (once at teardown, before the device goes). The render interface types are only
// named here, never used.
// Threads: set the hooks before the renderer's setup (no lock guards them); they
// are read later from the renderer's threads.
#pragma once

namespace ruzid {
struct RenderInterface;
struct RenderDevice;
struct RenderCommandList;
struct RenderFramebuffer;
} // namespace ruzid

namespace VE64 {

using RenderHookInit = void (*)(ruzid::RenderInterface* renderInterface, ruzid::RenderDevice* device);
using RenderHookDraw = void (*)(ruzid::RenderCommandList* commandList, ruzid::RenderFramebuffer* framebuffer);
using RenderHookDeinit = void (*)();

// Any of the three may be null.
void SetRenderHooks(RenderHookInit init, RenderHookDraw draw, RenderHookDeinit deinit);
RenderHookInit GetRenderHookInit();
RenderHookDraw GetRenderHookDraw();
RenderHookDeinit GetRenderHookDeinit();

} // namespace VE64
