#pragma once

// ruzid: the render hardware interface the renderer, the UI and the developer tools
// draw through. It owns GPU devices, queues, resources and recording, behind abstract
// classes with a Vulkan back end (the one that runs on Linux). It knows nothing of the
// console, of display lists or of the game; callers see no Vulkan type here.
// Threads: an interface and its device are set up on one thread; afterwards any thread
// may create objects, record its own command lists and submit on its own queue (queues
// sharing a hardware queue are serialised inside the back end). Each class's header
// comment states what blocks.

#include <memory>
#include <string>
#include <vector>

#include "ruzid/render_builders.h"
#include "ruzid/render_interface.h"
#include "ruzid/render_types.h"

namespace ruzid {

// The Vulkan interface with the instance extensions of this platform's window system
// ("VK_KHR_surface" and "VK_KHR_xlib_surface"). Null when the loader or instance fails.
std::unique_ptr<RenderInterface> CreateVulkanInterface();

// The same with the instance extensions the window layer reports (for example those of
// SDL_Vulkan_GetInstanceExtensions); an empty list means the platform's default set.
std::unique_ptr<RenderInterface> CreateVulkanInterface(const std::vector<std::string>& requiredInstanceExtensions);

// The instance extensions SDL names for Vulkan surfaces of the window (its
// RenderWindow::window is the SDL_Window), so that each window system (X11, Wayland)
// gets its own; empty, after "SDL_Vulkan_GetInstanceExtensions failed: <error>.", when
// SDL names none.
std::vector<std::string> WindowInstanceExtensions(const RenderWindow& window);
// The Vulkan interface for presenting to the window: the one made with the window's
// instance extensions.
std::unique_ptr<RenderInterface> CreateVulkanInterfaceForWindow(const RenderWindow& window);

} // namespace ruzid
