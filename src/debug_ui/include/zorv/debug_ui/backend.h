// The debug window's machinery: its ImGui context, the SDL event watch that feeds its
// input queue, the frame begin and end, and the three render hooks that create,
// draw and tear down its ImGui back ends inside the renderer.
//
// Threads: the event watch runs on whichever thread pushes SDL events and only
// queues. begin and end run on the frame builder's thread and hold the window's lock
// from one to the other; the draw hook takes the same lock on the present thread.
// The ImGui current context is switched under that lock and switched back before it
// is released, so other ImGui users on those threads keep their context.
#pragma once

#include <SDL.h>
#include <vulkan/vulkan_core.h>

#include "rhi/ve64_render_hooks.h"

namespace zorv::debug_ui::backend {

bool is_open();
bool in_ui_frame();

// Starts a frame when the window's context exists: while closed, the queued events
// are scanned for the toggle keys (F9, grave; repeats ignored) and dropped; while
// open, they all go to ImGui and the frame starts.
void begin();
// Ends the frame begin started; nothing when none was started.
void end();

// Registers the three hooks below with the renderer's hook registry.
void set_render_hooks();

// Creates the context on the game window and, on the Vulkan API settings, the
// Vulkan back end on the render device.
void ve64_init_hook(ruzid::RenderInterface* render_interface, ruzid::RenderDevice* device);
// Records the last finished frame into the command list's target; nothing while
// the window is closed. The render pass is made for the target's format.
void ve64_draw_hook(ruzid::RenderCommandList* command_list, ruzid::RenderFramebuffer* framebuffer);
// Closes the window and destroys the back ends and the context.
void ve64_deinit_hook();

// The init hook's work on a given window. Without a render device (or on an API
// setting without a back end here) the context, its input and frames exist but
// nothing is drawn.
void init(SDL_Window* window, ruzid::RenderInterface* render_interface, ruzid::RenderDevice* device);

// The Vulkan back end's result check: prints every result other than VK_SUCCESS.
void checkVulkanResult(VkResult result);
// The SDL event watch: queues a copy of the event; returns 1.
int sdl_event_filter(void* user_data, SDL_Event* event);

} // namespace zorv::debug_ui::backend
