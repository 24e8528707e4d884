// The host of the renderer's developer windows: a Dear ImGui context of its own, bound
// to the game window through ImGui's SDL2 back end and, on Vulkan, to the render device
// through ImGui's Vulkan back end.
//
// Threads: newFrame ... endFrame run on the thread that handles screen updates, draw on
// the present thread, handleSdlEvent on the thread that pumps SDL events; the caller
// serialises them with the present queue's inspector lock. frameMutex is held from
// newFrame to endFrame and during draw, so draw never records a frame being built.
// Each entry point makes the inspector's context current and gives the caller's back
// when it returns (newFrame's caller gets it back at endFrame). ImGui's current context
// is one process-wide pointer, so no other ImGui context may run a frame meanwhile.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>

#include <vulkan/vulkan_core.h>

#include "common/ve64_config.h"
#include "ruzid/render_interface.h"

struct ImGuiContext;
struct SDL_Window;
union SDL_Event;

namespace VE64 {

class RenderWorker;

// What ImGui's Vulkan back end draws with; destroyed render pass first.
struct VulkanContext {
    explicit VulkanContext(VkDevice owner) : device(owner) {}
    ~VulkanContext();
    VulkanContext(const VulkanContext&) = delete;
    VulkanContext& operator=(const VulkanContext&) = delete;

    VkDevice device = VK_NULL_HANDLE;
    VkRenderPass renderPass = VK_NULL_HANDLE;
    VkDescriptorPool descriptorPool = VK_NULL_HANDLE;
};

class Inspector {
public:
    // sdlWindow may be null (no platform back end, no input). Drawing needs the Vulkan
    // API on a Vulkan device; otherwise frames are built on a font atlas made on the CPU
    // and nothing reaches the screen.
    Inspector(ruzid::RenderDevice* device, const ruzid::RenderSwapChain* swapChain,
              UserConfiguration::GraphicsAPI graphicsAPI, SDL_Window* sdlWindow);
    ~Inspector();
    Inspector(const Inspector&) = delete;
    Inspector& operator=(const Inspector&) = delete;

    // ImGui loads and saves its window positions there; a second call replaces the first.
    void setIniPath(const std::filesystem::path& path);
    // Opens a frame and leaves the inspector's context current for the windows drawn
    // until endFrame. The worker is not used.
    void newFrame(RenderWorker* worker);
    void endFrame();
    // Records the last finished frame into the command list while the swap-chain
    // framebuffer is bound; nothing before the first endFrame or without Vulkan.
    void draw(ruzid::RenderCommandList* commandList);
    // True when ImGui keeps the event: the mouse flag for mouse events, the keyboard
    // flag for key events, false for everything else (text input included) and for
    // events the back end did not take.
    bool handleSdlEvent(SDL_Event* event);
    static void checkVulkanResult(VkResult result);

    // Whether ImGui's Vulkan back end draws (a Vulkan API on a Vulkan device).
    bool drawsWithVulkan() const { return vulkanContext != nullptr; }

    ruzid::RenderDevice* device;
    const ruzid::RenderSwapChain* swapChain;
    UserConfiguration::GraphicsAPI graphicsAPI;
    SDL_Window* sdlWindow;
    std::unique_ptr<VulkanContext> vulkanContext;
    std::mutex frameMutex;
    ImGuiContext* imguiContext = nullptr;

private:
    // The context that was current when newFrame ran, given back at endFrame.
    ImGuiContext* frameCaller = nullptr;
    bool frameOpen = false;
    bool vulkanBackendStarted = false;
};

} // namespace VE64
