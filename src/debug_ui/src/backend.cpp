/*
 * Moves SDL events through a queue into a private ImGui context, builds frames from them between
 * begin and end, and records the finished draw data into the renderer's command list. init has to
 * make the context first; until then begin returns at once and events are not queued. Vulkan is
 * set up in two stages: init finds the queue and makes the descriptor pool, and the first draw
 * adds the render pass and ImGui's back end. frame_mutex keeps frame building, drawing and
 * teardown from overlapping.
 */
#include "zorv/debug_ui/backend.h"

#include <atomic>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <concurrentqueue.h>
#include <imgui.h>
#include <imgui_impl_sdl.h>
#include <imgui_impl_vulkan.h>

#include "backend_state.h"
#include "ruzid/vulkan/vulkan_backend.h"
#include "zaduzudavov/gfx.h"
#include "zorv/config/app_folder.h"
#include "zorv/renderer/render_hooks.h"
#include "zorv/runtime/window.h"

namespace zorv::debug_ui::backend {

namespace {

// The Vulkan objects the window makes for itself.
struct VulkanContext {
    // The device is borrowed and must outlive this object, whose destructor still uses it.
    explicit VulkanContext(VkDevice owner) : device(owner) {}
    ~VulkanContext() {
        if (render_pass != VK_NULL_HANDLE) {
            vkDestroyRenderPass(device, render_pass, nullptr);
        }
        if (descriptor_pool != VK_NULL_HANDLE) {
            vkDestroyDescriptorPool(device, descriptor_pool, nullptr);
        }
    }
    // A copy would destroy the same handles a second time.
    VulkanContext(const VulkanContext&) = delete;
    VulkanContext& operator=(const VulkanContext&) = delete;

    VkDevice device;
    VkRenderPass render_pass = VK_NULL_HANDLE;
    VkDescriptorPool descriptor_pool = VK_NULL_HANDLE;
};

// What the Vulkan back end is set up with. Its pipeline needs a render pass of the
// target's format, which only the first draw knows, so the back end itself starts
// there (and starts again when the target's format changes).
struct VulkanBackend {
    // Both pointers are borrowed from the renderer. A null device means that nothing can be drawn,
    // and the draw hook tests for it.
    ruzid::VulkanInterface* render_interface = nullptr;
    ruzid::VulkanDevice* device = nullptr;
    uint32_t queue_family = 0;
    VkQueue queue = VK_NULL_HANDLE;
    VkFormat format = VK_FORMAT_UNDEFINED;
    bool started = false;
};

std::atomic<ImGuiContext*> zorv_imgui_ctx = nullptr;
std::atomic<bool> initialised = false;
std::atomic<bool> b_is_open = false;
std::atomic<bool> b_in_ui_frame = false;
std::atomic<bool> wants_keyboard = false;
// Saved by begin and put back by end, or by begin itself when the window closes there; used only
// under frame_mutex.
ImGuiContext* prev_ctx = nullptr;
std::mutex frame_mutex;
// 1024 is the initial capacity, not a limit: enqueue allocates more when it is needed.
moodycamel::ConcurrentQueue<SDL_Event> event_queue(1024);
std::unique_ptr<VulkanContext> vulkanContext;
VulkanBackend vulkan;

// ImGui keeps only the pointer it is given as IniFilename, so the string has to be static to
// outlive the call.
const std::string& imgui_ini_path() {
    static const std::string path = (zorv::config::get_app_folder_path() / "imgui.ini").string();
    return path;
}

// Read afresh at each call, so the draw hook stops drawing once the setting names another API.
bool uses_vulkan_setting() {
    const zaduzudavov::renderer::GraphicsApi api = zaduzudavov::renderer::get_graphics_config().api_option;
    return api == zaduzudavov::renderer::GraphicsApi::Auto || api == zaduzudavov::renderer::GraphicsApi::Vulkan;
}

// Key repeats are left out because a held key would otherwise flip the window over and over.
bool is_toggle(const SDL_Event& event) {
    return event.type == SDL_KEYDOWN && event.key.repeat == 0 &&
           (event.key.keysym.scancode == SDL_SCANCODE_F9 || event.key.keysym.scancode == SDL_SCANCODE_GRAVE);
}

void flip_open() { b_is_open.store(!b_is_open.load()); }

PFN_vkVoidFunction load_vulkan_function(const char* name, void* instance) {
    return vkGetInstanceProcAddr(static_cast<VkInstance>(instance), name);
}

void setup_vulkan(ruzid::VulkanInterface* render_interface, ruzid::VulkanDevice* device) {
    ImGui_ImplVulkan_LoadFunctions(load_vulkan_function, render_interface->instance);
    vulkanContext = std::make_unique<VulkanContext>(device->vk);
    vulkanContext->descriptor_pool = ruzid::VulkanDescriptorSet::createDescriptorPool(
        device, {{VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1}}, false);

    uint32_t family_count = 0;
    // The first call only fetches the count; the second fills the vector sized from it.
    vkGetPhysicalDeviceQueueFamilyProperties(device->physicalDevice, &family_count, nullptr);
    std::vector<VkQueueFamilyProperties> families(family_count);
    vkGetPhysicalDeviceQueueFamilyProperties(device->physicalDevice, &family_count, families.data());
    std::optional<uint32_t> graphics_family;
    // Takes the first family with graphics support: with a transfer-only family 0 and a graphics
    // family 1, the result is 1.
    for (uint32_t i = 0; i < family_count && !graphics_family; i++) {
        if ((families[i].queueFlags & VK_QUEUE_GRAPHICS_BIT) != 0) {
            graphics_family = i;
        }
    }
    // Cleared before the check, so a failed setup leaves the device null and drawing stays off.
    vulkan = {};
    if (!graphics_family || vulkanContext->descriptor_pool == VK_NULL_HANDLE) {
        std::fprintf(stderr, "Debug UI: no graphics queue or descriptor pool; the window is not drawn\n");
        return;
    }
    vulkan.render_interface = render_interface;
    vulkan.device = device;
    vulkan.queue_family = *graphics_family;
    vkGetDeviceQueue(device->vk, vulkan.queue_family, 0, &vulkan.queue);
}

// The GPU must be done with the old objects before this runs. Device and queue stay recorded so
// that the back end can start again.
void stop_vulkan_backend() {
    if (!vulkan.started) {
        return;
    }
    ImGui_ImplVulkan_Shutdown();
    vulkan.started = false;
    vulkan.format = VK_FORMAT_UNDEFINED;
    if (vulkanContext->render_pass != VK_NULL_HANDLE) {
        vkDestroyRenderPass(vulkanContext->device, vulkanContext->render_pass, nullptr);
        vulkanContext->render_pass = VK_NULL_HANDLE;
    }
}

// Starts the Vulkan back end for targets of format, recording the font upload into
// list (outside any render pass). False when it cannot draw.
bool start_vulkan_backend(VkFormat format, ruzid::VulkanCommandList* list) {
    // The usual path once running. A first target of format A builds everything, further A targets
    // return here, and a B target stops the back end and rebuilds it.
    if (vulkan.started && vulkan.format == format) {
        return true;
    }
    if (vulkan.started) {
        // The old pipeline and font may still be in flight.
        vkDeviceWaitIdle(vulkan.device->vk);
        stop_vulkan_backend();
        // Returns the descriptor sets of the stopped back end, so the small pool can serve the new
        // one.
        vkResetDescriptorPool(vulkanContext->device, vulkanContext->descriptor_pool, 0);
    }
    vulkanContext->render_pass = ruzid::VulkanGraphicsPipeline::createRenderPass(
        vulkan.device, &format, 1, VK_FORMAT_UNDEFINED, VK_SAMPLE_COUNT_1_BIT);
    if (vulkanContext->render_pass == VK_NULL_HANDLE) {
        return false;
    }
    ImGui_ImplVulkan_InitInfo info = {};
    info.Instance = vulkan.render_interface->instance;
    info.PhysicalDevice = vulkan.device->physicalDevice;
    info.Device = vulkan.device->vk;
    info.QueueFamily = vulkan.queue_family;
    info.Queue = vulkan.queue;
    info.DescriptorPool = vulkanContext->descriptor_pool;
    info.MinImageCount = 2;
    info.ImageCount = 2;
    info.MSAASamples = VK_SAMPLE_COUNT_1_BIT;
    info.CheckVkResultFn = checkVulkanResult;
    if (!ImGui_ImplVulkan_Init(&info, vulkanContext->render_pass)) {
        return false;
    }
    vulkan.started = true;
    vulkan.format = format;
    // The font upload records copy commands, which Vulkan forbids inside a render pass. The draw
    // hook makes sure a pass is active again before it draws.
    list->endActiveRenderPass();
    ImGui_ImplVulkan_CreateFontsTexture(list->vk);
    return true;
}

void deliver(const SDL_Event& event) { ImGui_ImplSDL2_ProcessEvent(&event); }

} // namespace

bool context_ready() { return zorv_imgui_ctx.load() != nullptr && initialised.load(); }

bool frame_wants_keyboard() { return wants_keyboard.load(); }

bool is_open() { return b_is_open.load(); }

bool in_ui_frame() { return b_in_ui_frame.load(); }

void begin() {
    if (!context_ready()) {
        return;
    }
    // While closed, events only matter for the key that opens the window; that key
    // is handed to ImGui below, in the frame it opens.
    std::optional<SDL_Event> opening;
    // Runs without the lock and without touching ImGui. With A, F9 and B queued, A is dropped, F9
    // opens the window, and B stays queued for the loop below.
    if (!b_is_open.load()) {
        SDL_Event event;
        while (event_queue.try_dequeue(event)) {
            if (is_toggle(event)) {
                flip_open();
                opening = event;
                break;
            }
        }
        if (!b_is_open.load()) {
            return;
        }
    }

    b_in_ui_frame.store(true);
    frame_mutex.lock();
    prev_ctx = ImGui::GetCurrentContext();
    ImGui::SetCurrentContext(zorv_imgui_ctx.load());

    if (opening) {
        deliver(*opening);
    }
    SDL_Event event;
    while (event_queue.try_dequeue(event)) {
        // Toggles are counted one by one, so two presses waiting in the queue leave the window
        // open. ImGui receives the key as well, which keeps its key state complete.
        if (is_toggle(event)) {
            flip_open();
        }
        deliver(event);
    }

    // A toggle in this batch closed the window. No ImGui frame has started, so everything done so
    // far is undone here, and the cleared frame flag makes the following end do nothing.
    if (!b_is_open.load()) {
        b_in_ui_frame.store(false);
        wants_keyboard.store(false);
        ImGui::SetCurrentContext(prev_ctx);
        frame_mutex.unlock();
        return;
    }

    // The back ends go before ImGui::NewFrame, which needs the display size and time step that the
    // SDL part sets. The Vulkan part joins in only after a draw has started it.
    ImGui_ImplSDL2_NewFrame();
    if (vulkan.started) {
        ImGui_ImplVulkan_NewFrame();
    }
    ImGui::NewFrame();
}

void end() {
    if (!b_in_ui_frame.load()) {
        return;
    }
    // Render finishes the draw data that the draw hook picks up once the lock is released. The
    // keyboard flag is copied while this context is still current.
    ImGui::Render();
    wants_keyboard.store(ImGui::GetIO().WantCaptureKeyboard);
    ImGui::SetCurrentContext(prev_ctx);
    b_in_ui_frame.store(false);
    frame_mutex.unlock();
}

void set_render_hooks() { zorv::renderer::add_hook(ve64_init_hook, ve64_draw_hook, ve64_deinit_hook); }

void ve64_init_hook(ruzid::RenderInterface* render_interface, ruzid::RenderDevice* device) {
    init(zorv::runtime::get_window(), render_interface, device);
}

void init(SDL_Window* window, ruzid::RenderInterface* render_interface, ruzid::RenderDevice* device) {
    // Must not be reached with frame_mutex held: the teardown locks it, and the mutex is not
    // recursive.
    if (zorv_imgui_ctx.load() != nullptr) {
        ve64_deinit_hook();
    }
    IMGUI_CHECKVERSION();
    ImGuiContext* previous = ImGui::GetCurrentContext();
    ImGuiContext* context = ImGui::CreateContext();
    ImGui::SetCurrentContext(context);
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = imgui_ini_path().c_str();
    // Frames need a built font atlas even where no renderer back end uploads it.
    unsigned char* pixels = nullptr;
    int width = 0;
    int height = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
    ImGui_ImplSDL2_InitForVulkan(window);

    // A null pointer or an object of another back end casts to null, which skips the Vulkan setup.
    auto* vulkan_interface = dynamic_cast<ruzid::VulkanInterface*>(render_interface);
    auto* vulkan_device = dynamic_cast<ruzid::VulkanDevice*>(device);
    if (vulkan_interface != nullptr && vulkan_device != nullptr && uses_vulkan_setting()) {
        setup_vulkan(vulkan_interface, vulkan_device);
    }

    // One watch, however often the context is made: a second must not deliver every
    // event twice.
    SDL_DelEventWatch(sdl_event_filter, nullptr);
    SDL_AddEventWatch(sdl_event_filter, nullptr);
    // Published only after the setup above, so begin and the event watch never work on a
    // half-built context.
    zorv_imgui_ctx.store(context);
    initialised.store(true);
    ImGui::SetCurrentContext(previous);
}

void ve64_draw_hook(ruzid::RenderCommandList* command_list, ruzid::RenderFramebuffer* framebuffer) {
    if (!b_is_open.load()) {
        return;
    }
    std::lock_guard lock(frame_mutex);
    // Looked up again under the lock because a teardown may have finished since the open check.
    ImGuiContext* context = zorv_imgui_ctx.load();
    if (context == nullptr) {
        return;
    }
    ImGuiContext* previous = ImGui::GetCurrentContext();
    ImGui::SetCurrentContext(context);
    // Null until a first frame has been rendered.
    ImDrawData* draw_data = ImGui::GetDrawData();
    auto* list = dynamic_cast<ruzid::VulkanCommandList*>(command_list);
    const auto* target = dynamic_cast<const ruzid::VulkanFramebuffer*>(framebuffer);
    // start_vulkan_backend stands last because it creates objects and reads the first colour
    // attachment, which the tests before it have shown to exist.
    if (draw_data != nullptr && uses_vulkan_setting() && vulkan.device != nullptr && list != nullptr &&
        target != nullptr && !target->colorAttachments.empty() &&
        start_vulkan_backend(target->colorAttachments[0]->imageFormat, list)) {
        if (list->targetFramebuffer != target) {
            list->setFramebuffer(target);
        }
        list->checkActiveRenderPass();
        ImGui_ImplVulkan_RenderDrawData(draw_data, list->vk);
    }
    ImGui::SetCurrentContext(previous);
}

void ve64_deinit_hook() {
    std::lock_guard lock(frame_mutex);
    b_is_open.store(false);
    wants_keyboard.store(false);
    ImGuiContext* context = zorv_imgui_ctx.load();
    if (context == nullptr) {
        return;
    }
    ImGuiContext* previous = ImGui::GetCurrentContext();
    ImGui::SetCurrentContext(context);
    // Teardown order matters: the back end stops before its pool and render pass go, and the
    // context is destroyed last because both shutdown calls work on the current context.
    stop_vulkan_backend();
    vulkanContext.reset();
    vulkan = {};
    ImGui_ImplSDL2_Shutdown();
    initialised.store(false);
    zorv_imgui_ctx.store(nullptr);
    // Input waiting for this context goes with it.
    SDL_Event stale;
    while (event_queue.try_dequeue(stale)) {
    }
    ImGui::DestroyContext(context);
    // If the context just destroyed was also the current one, restoring it would leave ImGui with
    // a dangling pointer.
    ImGui::SetCurrentContext(previous == context ? nullptr : previous);
}

void checkVulkanResult(VkResult result) {
    if (result != VK_SUCCESS) {
        std::fprintf(stderr, "Debug UI ImGui Vulkan Backend failed with error code 0x%X.\n",
                     static_cast<unsigned>(result));
    }
}

int sdl_event_filter(void*, SDL_Event* event) {
    // Without a context nobody would ever take the event.
    if (context_ready()) {
        // Stored by value, since SDL's pointer is valid only during the callback.
        event_queue.enqueue(*event);
    }
    return 1;
}

} // namespace zorv::debug_ui::backend
