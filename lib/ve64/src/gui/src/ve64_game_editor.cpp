/*
 * Runs an ImGui context of its own for the inspector, draws it through Vulkan and carries an Im3d
 * frame along with it. A frame goes newFrame, then the caller's widgets, then endFrame; draw later
 * records the finished draw data into a command list. frameMutex is held from newFrame to
 * endFrame, so draw cannot read the data while a frame is being built. Every entry point that
 * touches ImGui switches to the inspector's context and gives the caller's back afterwards.
 */
#include "gui/ve64_game_editor.h"

#include <cstdio>
#include <string>

#include <SDL.h>
#include <im3d/im3d.h>
#include <imgui.h>
#include <imgui_impl_sdl.h>
#include <imgui_impl_vulkan.h>

#include "ruzid/vulkan/vulkan_backend.h"

namespace VE64 {

namespace {

// ImGui keeps a pointer to the settings file's name; the text outlives every context.
std::string IniFilenameUTF8;

// Makes a context current for a scope and gives the one before it back.
class ContextScope {
public:
    // Takes the context to restore separately, for callers that had to read it before the current
    // one could change.
    ContextScope(ImGuiContext* context, ImGuiContext* restore) : previous(restore) {
        ImGui::SetCurrentContext(context);
    }
    explicit ContextScope(ImGuiContext* context) : ContextScope(context, ImGui::GetCurrentContext()) {}
    ~ContextScope() { ImGui::SetCurrentContext(previous); }
    ContextScope(const ContextScope&) = delete;
    ContextScope& operator=(const ContextScope&) = delete;

private:
    ImGuiContext* previous;
};

// The loader's user data is the VkInstance passed to ImGui_ImplVulkan_LoadFunctions, so the lookup
// needs no global.
PFN_vkVoidFunction loadVulkanFunction(const char* name, void* instance) {
    return vkGetInstanceProcAddr(static_cast<VkInstance>(instance), name);
}

// Uploads the font atlas on a command list of its own and waits for it.
void uploadFonts(ruzid::RenderDevice* device) {
    std::unique_ptr<ruzid::RenderCommandQueue> queue = device->createCommandQueue(ruzid::RenderCommandListType::DIRECT);
    std::unique_ptr<ruzid::RenderCommandList> list = queue->createCommandList();
    std::unique_ptr<ruzid::RenderCommandFence> fence = device->createCommandFence();
    list->begin();
    ImGui_ImplVulkan_CreateFontsTexture(static_cast<ruzid::VulkanCommandList*>(list.get())->vk);
    list->end();
    queue->executeCommandList(list.get(), fence.get());
    // The copy must have finished on the GPU before the upload objects are destroyed below, since
    // it reads from the staging buffer among them.
    queue->waitForCommandFence(fence.get());
    ImGui_ImplVulkan_DestroyFontUploadObjects();
}

} // namespace

// Either handle may be null when its creation failed, so each is checked and a half-built context
// is still released.
VulkanContext::~VulkanContext() {
    if (renderPass != VK_NULL_HANDLE) {
        vkDestroyRenderPass(device, renderPass, nullptr);
    }
    if (descriptorPool != VK_NULL_HANDLE) {
        vkDestroyDescriptorPool(device, descriptorPool, nullptr);
    }
}

Inspector::Inspector(ruzid::RenderDevice* givenDevice, const ruzid::RenderSwapChain* givenSwapChain,
                     UserConfiguration::GraphicsAPI givenAPI, SDL_Window* givenWindow)
    : device(givenDevice), swapChain(givenSwapChain), graphicsAPI(givenAPI), sdlWindow(givenWindow) {
    IMGUI_CHECKVERSION();
    // Read before CreateContext, which makes the new context current when there was none. Read
    // afterwards, a null caller would be replaced by the inspector's own context.
    ImGuiContext* caller = ImGui::GetCurrentContext();
    imguiContext = ImGui::CreateContext();
    const ContextScope scope(imguiContext, caller);
    ImGui::StyleColorsDark();
    // Frames need a built atlas; the Vulkan back end uploads this one below.
    unsigned char* pixels = nullptr;
    int width = 0;
    int height = 0;
    ImGui::GetIO().Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
    if (sdlWindow != nullptr) {
        ImGui_ImplSDL2_InitForVulkan(sdlWindow);
    }
    // With another API the context can still build frames, because the atlas is already built;
    // only the Vulkan setup is left out.
    if (graphicsAPI != UserConfiguration::GraphicsAPI::Vulkan) {
        return;
    }
    auto* vulkanDevice = dynamic_cast<ruzid::VulkanDevice*>(device);
    const auto* vulkanSwapChain = dynamic_cast<const ruzid::VulkanSwapChain*>(swapChain);
    // The casts give null for a null pointer as well as for an object of another back end, so both
    // cases end here.
    if (vulkanDevice == nullptr || vulkanSwapChain == nullptr || vulkanSwapChain->commandQueue == nullptr ||
        vulkanSwapChain->commandQueue->attachment.queue == nullptr) {
        return;
    }
    ImGui_ImplVulkan_LoadFunctions(loadVulkanFunction, vulkanDevice->renderInterface->instance);
    vulkanContext = std::make_unique<VulkanContext>(vulkanDevice->vk);
    VkFormat format = vulkanSwapChain->pickedSurfaceFormat.format;
    // One colour attachment in the swap chain's format, no depth and one sample. ImGui's pipeline
    // is built against this pass, so the pass active in draw must be compatible with it.
    vulkanContext->renderPass = ruzid::VulkanGraphicsPipeline::createRenderPass(
        vulkanDevice, &format, 1, VK_FORMAT_UNDEFINED, VK_SAMPLE_COUNT_1_BIT);
    // A single image sampler descriptor is enough for the font atlas; more textures would need a
    // larger pool.
    vulkanContext->descriptorPool = ruzid::VulkanDescriptorSet::createDescriptorPool(
        vulkanDevice, {{VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1}}, false);
    // The back end cannot start without either; both failures were printed.
    if (vulkanContext->renderPass == VK_NULL_HANDLE || vulkanContext->descriptorPool == VK_NULL_HANDLE) {
        return;
    }
    ImGui_ImplVulkan_InitInfo info = {};
    info.Instance = vulkanDevice->renderInterface->instance;
    info.PhysicalDevice = vulkanDevice->physicalDevice;
    info.Device = vulkanDevice->vk;
    info.QueueFamily = vulkanSwapChain->commandQueue->familyIndex;
    info.Queue = vulkanSwapChain->commandQueue->attachment.queue->vk;
    info.PipelineCache = VK_NULL_HANDLE;
    info.DescriptorPool = vulkanContext->descriptorPool;
    info.Subpass = 0;
    // ImGui requires at least 2 here and an ImageCount no smaller. ImageCount is the number of
    // vertex and index buffer sets the back end rotates through, so it bounds how many frames may
    // be in flight.
    info.MinImageCount = 2;
    info.ImageCount = 2;
    info.MSAASamples = VK_SAMPLE_COUNT_1_BIT;
    info.Allocator = nullptr;
    info.CheckVkResultFn = checkVulkanResult;
    vulkanBackendStarted = ImGui_ImplVulkan_Init(&info, vulkanContext->renderPass);
    if (vulkanBackendStarted) {
        uploadFonts(device);
    }
}

// The order matters: the Vulkan back end shuts down while its descriptor pool still exists, then
// the pool and render pass go, then the platform back end. The inner scope ends before
// DestroyContext, so the previous context is current again by then.
Inspector::~Inspector() {
    {
        const ContextScope scope(imguiContext);
        if (vulkanBackendStarted) {
            ImGui_ImplVulkan_Shutdown();
        }
        vulkanContext.reset();
        if (sdlWindow != nullptr) {
            ImGui_ImplSDL2_Shutdown();
        }
    }
    ImGui::DestroyContext(imguiContext);
}

void Inspector::setIniPath(const std::filesystem::path& path) {
    const ContextScope scope(imguiContext);
    const std::u8string text = path.u8string();
    // Copies the char8_t text into plain chars. IniFilename is set after the assignment, which may
    // move the buffer.
    IniFilenameUTF8.assign(text.begin(), text.end());
    ImGui::GetIO().IniFilename = IniFilenameUTF8.c_str();
}

// Leaves frameMutex locked and the inspector's context current for the widgets that follow.
// endFrame must be called on the same thread, because a std::mutex has to be unlocked by the
// thread that locked it.
void Inspector::newFrame(RenderWorker*) {
    frameMutex.lock();
    frameCaller = ImGui::GetCurrentContext();
    ImGui::SetCurrentContext(imguiContext);
    if (sdlWindow != nullptr) {
        ImGui_ImplSDL2_NewFrame();
    } else {
        // No platform back end sets the display size here, so it comes from the swap chain, or is
        // 0 by 0 without one.
        const float width = swapChain != nullptr ? float(swapChain->getWidth()) : 0.0f;
        const float height = swapChain != nullptr ? float(swapChain->getHeight()) : 0.0f;
        ImGui::GetIO().DisplaySize = ImVec2(width, height);
    }
    if (vulkanBackendStarted) {
        ImGui_ImplVulkan_NewFrame();
    }
    ImGui::NewFrame();
    // The 3D layer's frame rides on ImGui's: the viewport and the left button; the
    // cursor ray and the view stay as the host last set them.
    Im3d::AppData& im3d = Im3d::GetAppData();
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    // An empty display, such as a minimised window, keeps the last viewport size rather than
    // giving Im3d a zero one.
    if (display.x > 0.0f && display.y > 0.0f) {
        im3d.viewportSize = Im3d::Vec2(display.x, display.y);
    }
    im3d.keyDown[Im3d::Mouse_Left] = ImGui::IsMouseDown(ImGuiMouseButton_Left);
    Im3d::NewFrame();
    frameOpen = true;
}

// Does nothing without an open frame, so an extra call never unlocks a mutex that is not held.
// Render runs before the caller's context returns, as it works on the current one.
void Inspector::endFrame() {
    if (!frameOpen) {
        return;
    }
    Im3d::EndFrame();
    ImGui::Render();
    frameOpen = false;
    ImGui::SetCurrentContext(frameCaller);
    frameCaller = nullptr;
    frameMutex.unlock();
}

// Waits for an open frame to end, so calling it between newFrame and endFrame on the same thread
// would deadlock. The draw data is null until the first Render, and stays valid until the next
// NewFrame, so a finished frame can be drawn more than once.
void Inspector::draw(ruzid::RenderCommandList* commandList) {
    std::lock_guard<std::mutex> lock(frameMutex);
    const ContextScope scope(imguiContext);
    ImDrawData* drawData = ImGui::GetDrawData();
    auto* list = dynamic_cast<ruzid::VulkanCommandList*>(commandList);
    if (drawData == nullptr || !vulkanBackendStarted || list == nullptr) {
        return;
    }
    list->checkActiveRenderPass();
    ImGui_ImplVulkan_RenderDrawData(drawData, list->vk);
}

// Returns true when ImGui wants the event for itself, so the host can keep it from the rest of the
// program. A click over an inspector window gives true; one beside it normally gives false, though
// ImGui has seen both.
bool Inspector::handleSdlEvent(SDL_Event* event) {
    // Without the platform back end ImGui takes no input.
    if (sdlWindow == nullptr) {
        return false;
    }
    const ContextScope scope(imguiContext);
    if (!ImGui_ImplSDL2_ProcessEvent(event)) {
        return false;
    }
    // NewFrame updates the capture flags, so the answer reflects the latest frame, not this event.
    const ImGuiIO& io = ImGui::GetIO();
    switch (event->type) {
    case SDL_MOUSEMOTION:
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
    case SDL_MOUSEWHEEL:
        return io.WantCaptureMouse;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        return io.WantCaptureKeyboard;
    default:
        return false;
    }
}

// Called by the back end with its Vulkan results; it only prints, and execution goes on. Negative
// codes appear in two's complement: VK_ERROR_DEVICE_LOST, -4, prints as 0xFFFFFFFC.
void Inspector::checkVulkanResult(VkResult result) {
    if (result != VK_SUCCESS) {
        std::fprintf(stderr, "ImGui Vulkan Backend failed with error code 0x%X.\n", static_cast<uint32_t>(result));
    }
}

} // namespace VE64
