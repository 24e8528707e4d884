/*
 * Presents rendered images to an SDL window through a Vulkan surface and swap chain. The
 * constructor only prepares the surface; resize builds the chain and wraps its images as textures,
 * so it has to succeed before acquireTexture and present can work. A frame then acquires an image,
 * draws and presents it, with needsResize telling the caller when to rebuild. A lost surface is
 * only flagged when a call reports it, and the next resize with a non-empty window replaces it.
 * Repeated failures are printed once until a resize succeeds or the message changes.
 */
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include <SDL.h>
#include <SDL_vulkan.h>

#include "ruzid/vulkan/vulkan_backend.h"
#include "ruzid/vulkan/vulkan_mapping.h"

namespace ruzid {

namespace {

// The line reportVulkanFailure prints.
std::string failureLine(const char* call, VkResult result) {
    // Longer text is cut to fit the buffer. Error codes are negative, so they print as their
    // unsigned bit pattern: VK_ERROR_DEVICE_LOST, -4, appears as 0xFFFFFFFC.
    char line[128];
    std::snprintf(line, sizeof(line), "%s failed with error code 0x%X.\n", call, static_cast<unsigned>(result));
    return line;
}

} // namespace

// Fits the wanted image count into the surface's limits: 2 requested with limits 3 and 8 gives 3.
// The inner max keeps the upper bound from falling below the lower one, which std::clamp does not
// allow, so a maximum of 0 is treated as equal to the minimum.
uint32_t clampSwapChainTextureCount(uint32_t requested, uint32_t minImageCount, uint32_t maxImageCount) {
    return std::clamp(requested, minImageCount, std::max(minImageCount, maxImageCount));
}

// Converts a refresh cycle in nanoseconds to whole hertz. Rounding matters: 16666667 ns gives
// 59.9999988, which truncation would turn into 59 instead of 60. A duration of 0 returns 0 rather
// than dividing by it.
uint32_t refreshRateFromDuration(uint64_t duration) {
    if (duration == 0) {
        return 0;
    }
    return static_cast<uint32_t>(std::llround(1e9 / static_cast<double>(duration)));
}

VulkanSwapChain::VulkanSwapChain(VulkanCommandQueue* queue, const RenderSwapChainDesc& desc)
    : renderWindow(desc.renderWindow), format(desc.format), textureCount(desc.textureCount),
      presentWaitEnabled(desc.presentWaitEnabled), maxFrameLatency(desc.maxFrameLatency), commandQueue(queue) {
    windowWrapper = std::make_unique<SdlWindow>(static_cast<SDL_Window*>(renderWindow.window));
    // Starts with FIFO, the one present mode Vulkan guarantees. Which others exist is not known
    // until prepareSurface has asked the surface.
    setVsyncEnabled(true);
    // The queue holds a plain pointer to this object, which the destructor takes out again, so the
    // queue must outlive the swap chain.
    commandQueue->swapChains.insert(this);
    // A surface that cannot be used yet is tried again by the next resize.
    (void)prepareSurface();
}

// Tears down in order of dependence: views, then the chain that owns their images, then the
// surface under the chain. releaseImageViews nulls the view handles, so clearing the textures
// afterwards does not destroy them a second time.
VulkanSwapChain::~VulkanSwapChain() {
    releaseImageViews();
    releaseSwapChain();
    if (surface != VK_NULL_HANDLE) {
        vkDestroySurfaceKHR(commandQueue->device->renderInterface->instance, surface, nullptr);
    }
    commandQueue->swapChains.erase(this);
    textures.clear();
    windowWrapper.reset();
}

void VulkanSwapChain::getWindowSize(uint32_t& w, uint32_t& h) const {
    const SdlWindowAttributes a = windowWrapper->getWindowAttributes();
    // Negative sizes become 0 before the cast, which would otherwise turn -1 into 4294967295.
    w = static_cast<uint32_t>(std::max(a.width, 0));
    h = static_cast<uint32_t>(std::max(a.height, 0));
}

// Destroys the views but keeps the texture objects. Nulling each handle makes a second call
// harmless and stops the texture's destructor from destroying the view again.
void VulkanSwapChain::releaseImageViews() {
    for (auto& texture : textures) {
        if (texture->imageView != VK_NULL_HANDLE) {
            vkDestroyImageView(commandQueue->device->vk, texture->imageView, nullptr);
            texture->imageView = VK_NULL_HANDLE;
        }
    }
}

void VulkanSwapChain::releaseSwapChain() {
    if (vk != VK_NULL_HANDLE) {
        vkDestroySwapchainKHR(commandQueue->device->vk, vk, nullptr);
        vk = VK_NULL_HANDLE;
    }
}

// Prints a line only if it differs from the last one, so a caller that retries each frame does not
// flood stderr. A successful resize clears the memory, and the same failure is then printed again
// if it returns.
void VulkanSwapChain::reportFailure(const std::string& line) {
    if (line != lastFailure) {
        std::fputs(line.c_str(), stderr);
        lastFailure = line;
    }
}

// Only notes the loss, because the handles may still be in use by the caller's frame; dropSurface
// does the actual work from resize. The two flags have different lives: surfaceLost ends when the
// surface is dropped, surfaceLossReported only when a resize succeeds, so repeated losses in
// between print one message.
void VulkanSwapChain::checkSurface(VkResult result) {
    if (result != VK_ERROR_SURFACE_LOST_KHR) {
        return;
    }
    surfaceLost = true;
    if (!surfaceLossReported) {
        surfaceLossReported = true;
        std::fputs("The window's Vulkan surface was lost; a new one is made from the window.\n", stderr);
    }
}

void VulkanSwapChain::dropSurface() {
    // A swap chain lives on its surface, and a new surface cannot take it as the old one.
    releaseImageViews();
    releaseSwapChain();
    if (surface != VK_NULL_HANDLE) {
        vkDestroySurfaceKHR(commandQueue->device->renderInterface->instance, surface, nullptr);
        surface = VK_NULL_HANDLE;
    }
    surfaceReady = false;
    surfaceLost = false;
}

// Creates the surface if there is none, then checks that this queue can present to it and picks
// the alpha mode, image count and format. A failed check keeps the surface but leaves surfaceReady
// unset, so the next call repeats the checks on the same surface.
bool VulkanSwapChain::prepareSurface() {
    VulkanDevice* device = commandQueue->device;
    SDL_Window* window = static_cast<SDL_Window*>(renderWindow.window);
    if (surface == VK_NULL_HANDLE) {
        if (window == nullptr || !SDL_Vulkan_CreateSurface(window, device->renderInterface->instance, &surface)) {
            reportFailure(std::string("SDL_Vulkan_CreateSurface failed: ") +
                          (window == nullptr ? "no window" : SDL_GetError()) + ".\n");
            surface = VK_NULL_HANDLE;
            return false;
        }
    }
    VkBool32 supported = VK_FALSE;
    const VkResult result =
        vkGetPhysicalDeviceSurfaceSupportKHR(device->physicalDevice, commandQueue->familyIndex, surface, &supported);
    if (result != VK_SUCCESS) {
        reportFailure(failureLine("vkGetPhysicalDeviceSurfaceSupportKHR", result));
        checkSurface(result);
        return false;
    }
    if (!supported) {
        reportFailure("Command queue does not support present.\n");
        return false;
    }
    VkSurfaceCapabilitiesKHR capabilities = {};
    vkGetPhysicalDeviceSurfaceCapabilitiesKHR(device->physicalDevice, surface, &capabilities);
    // Opaque is preferred, so the window system ignores the image's alpha. Inherit is the fallback
    // and leaves the blending to the window system's own settings.
    if (capabilities.supportedCompositeAlpha & VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR) {
        pickedAlphaFlag = VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR;
    } else if (capabilities.supportedCompositeAlpha & VK_COMPOSITE_ALPHA_INHERIT_BIT_KHR) {
        pickedAlphaFlag = VK_COMPOSITE_ALPHA_INHERIT_BIT_KHR;
    } else {
        reportFailure("No known supported alpha compositing mode\n");
        return false;
    }
    textureCount = clampSwapChainTextureCount(textureCount, capabilities.minImageCount, capabilities.maxImageCount);

    uint32_t count = 0;
    // Vulkan lists are read in two steps: the first call with a null array gives the count, the
    // second fills a vector of that size.
    vkGetPhysicalDeviceSurfaceFormatsKHR(device->physicalDevice, surface, &count, nullptr);
    std::vector<VkSurfaceFormatKHR> formats(count);
    vkGetPhysicalDeviceSurfaceFormatsKHR(device->physicalDevice, surface, &count, formats.data());
    count = 0;
    vkGetPhysicalDeviceSurfacePresentModesKHR(device->physicalDevice, surface, &count, nullptr);
    std::vector<VkPresentModeKHR> modes(count);
    vkGetPhysicalDeviceSurfacePresentModesKHR(device->physicalDevice, surface, &count, modes.data());
    // Reset first because the loop only ever turns these on, and a replaced surface may support
    // fewer modes than the old one.
    immediatePresentModeSupported = false;
    mailboxPresentModeSupported = false;
    for (VkPresentModeKHR mode : modes) {
        immediatePresentModeSupported |= mode == VK_PRESENT_MODE_IMMEDIATE_KHR;
        mailboxPresentModeSupported |= mode == VK_PRESENT_MODE_MAILBOX_KHR;
    }
    const VkFormat wanted = toVk(format);
    // Takes the first entry with the wanted format, and with it whatever colour space the surface
    // pairs with that format.
    auto found = std::find_if(formats.begin(), formats.end(), [&](const auto& f) { return f.format == wanted; });
    if (found == formats.end()) {
        reportFailure("No compatible surface formats were found.\n");
        return false;
    }
    pickedSurfaceFormat = *found;
    surfaceReady = true;
    return true;
}

bool VulkanSwapChain::resize() {
    // The window's size first: a window without room costs no surface work, and one with
    // room whose surface fails still shows its size to a caller that backs off.
    uint32_t newWidth = 0, newHeight = 0;
    getWindowSize(newWidth, newHeight);
    width = newWidth;
    height = newHeight;
    if (width == 0 || height == 0) {
        return false;
    }
    // The lost surface has to go before the readiness test below. Dropping it clears surfaceReady,
    // which makes prepareSurface create a new one in the same call.
    if (surfaceLost) {
        dropSurface();
    }
    if (!surfaceReady && !prepareSurface()) {
        return false;
    }
    VulkanDevice* device = commandQueue->device;
    VkSurfaceCapabilitiesKHR capabilities = {};
    vkGetPhysicalDeviceSurfaceCapabilitiesKHR(device->physicalDevice, surface, &capabilities);

    createInfo = {};
    createInfo.sType = VK_STRUCTURE_TYPE_SWAPCHAIN_CREATE_INFO_KHR;
    createInfo.surface = surface;
    createInfo.minImageCount = textureCount;
    createInfo.imageFormat = pickedSurfaceFormat.format;
    createInfo.imageColorSpace = pickedSurfaceFormat.colorSpace;
    createInfo.imageExtent = {width, height};
    createInfo.imageArrayLayers = 1;
    createInfo.imageUsage =
        VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT;
    createInfo.imageSharingMode = VK_SHARING_MODE_EXCLUSIVE;
    createInfo.preTransform = VK_SURFACE_TRANSFORM_IDENTITY_BIT_KHR;
    createInfo.compositeAlpha = pickedAlphaFlag;
    createInfo.presentMode = requiredPresentMode;
    createInfo.clipped = VK_TRUE;
    // Handing over the current chain lets the driver reuse its resources. It is null on the first
    // resize and after dropSurface, which Vulkan accepts.
    createInfo.oldSwapchain = vk;
    VkSwapchainKHR created = VK_NULL_HANDLE;
    const VkResult result = vkCreateSwapchainKHR(device->vk, &createInfo, nullptr, &created);
    if (result != VK_SUCCESS) {
        // The previous swap chain and its views stay usable, unless the surface is lost.
        reportFailure(failureLine("vkCreateSwapchainKHR", result));
        checkSurface(result);
        return false;
    }
    // Only now that a new chain exists are the old views and chain released.
    releaseImageViews();
    releaseSwapChain();
    vk = created;
    // Remembers the mode this chain was really built with, so needsResize can see when
    // setVsyncEnabled has since asked for another.
    createdPresentMode = requiredPresentMode;

    uint32_t imageCount = 0;
    vkGetSwapchainImagesKHR(device->vk, vk, &imageCount, nullptr);
    // The requested count is a minimum, and the driver may create more images. Asking for 2 and
    // getting 3 is fine and textureCount becomes 3; only fewer is an error. Releasing the chain
    // leaves a null handle, so needsResize keeps asking for another try.
    if (imageCount < textureCount) {
        releaseSwapChain();
        reportFailure("Image count differs from the texture count.\n");
        return false;
    }
    textureCount = imageCount;
    std::vector<VkImage> images(imageCount);
    const VkResult imagesResult = vkGetSwapchainImagesKHR(device->vk, vk, &imageCount, images.data());
    if (imagesResult != VK_SUCCESS) {
        releaseSwapChain();
        reportFailure(failureLine("vkGetSwapchainImagesKHR", imagesResult));
        return false;
    }
    textures.resize(imageCount);
    for (uint32_t i = 0; i < imageCount; i++) {
        // Wraps the image without owning it, since the chain frees its images itself. The wrapper
        // starts with a zeroed description, so desc must be filled before fillSubresourceRange
        // reads it, and the range before createImageView uses it.
        textures[i] = std::make_unique<VulkanTexture>(device, images[i]);
        VulkanTexture& t = *textures[i];
        t.desc.dimension = RenderTextureDimension::TEXTURE_2D;
        t.desc.format = format;
        t.desc.width = width;
        t.desc.height = height;
        t.desc.depth = 1;
        t.desc.mipLevels = 1;
        t.desc.arraySize = 1;
        t.desc.flags = RenderTextureFlag::RENDER_TARGET;
        t.imageFormat = pickedSurfaceFormat.format;
        t.fillSubresourceRange();
        t.createImageView(pickedSurfaceFormat.format);
    }
    lastFailure.clear();
    surfaceLossReported = false;
    return true;
}

// Compares the window with the size seen by the last resize call, which stores it even when that
// call fails. A missing chain, a lost surface or a changed present mode also asks for a rebuild.
bool VulkanSwapChain::needsResize() const {
    uint32_t w = 0, h = 0;
    getWindowSize(w, h);
    return vk == VK_NULL_HANDLE || surfaceLost || w != width || h != height ||
           requiredPresentMode != createdPresentMode;
}

// Records the wish only; the running chain keeps its mode until the next resize. Turning vsync off
// without immediate mode support still leaves FIFO in place.
void VulkanSwapChain::setVsyncEnabled(bool vsyncEnabled) {
    requiredPresentMode =
        (!vsyncEnabled && immediatePresentModeSupported) ? VK_PRESENT_MODE_IMMEDIATE_KHR : VK_PRESENT_MODE_FIFO_KHR;
}

// Reports the mode of the chain that was built, not the last request, so it can lag behind
// setVsyncEnabled until a resize.
bool VulkanSwapChain::isVsyncEnabled() const {
    return createdPresentMode == VK_PRESENT_MODE_MAILBOX_KHR || createdPresentMode == VK_PRESENT_MODE_FIFO_KHR;
}

uint32_t VulkanSwapChain::getWidth() const { return width; }

uint32_t VulkanSwapChain::getHeight() const { return height; }

RenderTexture* VulkanSwapChain::getTexture(uint32_t textureIndex) {
    return textureIndex < textures.size() ? textures[textureIndex].get() : nullptr;
}

uint32_t VulkanSwapChain::getTextureCount() const { return textureCount; }

// Waits without a time limit for an image and writes its index to textureIndex. The semaphore is
// signalled when the image may really be written, which can be later than this call returns.
bool VulkanSwapChain::acquireTexture(RenderCommandSemaphore* signalSemaphore, uint32_t* textureIndex) {
    if (vk == VK_NULL_HANDLE) {
        return false;
    }
    const VkSemaphore semaphore =
        signalSemaphore != nullptr ? static_cast<VulkanCommandSemaphore*>(signalSemaphore)->vk : VK_NULL_HANDLE;
    const VkResult result =
        vkAcquireNextImageKHR(commandQueue->device->vk, vk, UINT64_MAX, semaphore, VK_NULL_HANDLE, textureIndex);
    checkSurface(result);
    // A suboptimal result still hands over an image and signals the semaphore, so it counts as
    // success. An out-of-date chain returns false.
    return result == VK_SUCCESS || result == VK_SUBOPTIMAL_KHR;
}

// Queues the image for display once the given semaphores have signalled. Unlike acquireTexture, it
// returns false for a suboptimal result too, even though the image was queued.
bool VulkanSwapChain::present(uint32_t textureIndex, RenderCommandSemaphore** waitSemaphores,
                              uint32_t waitSemaphoreCount) {
    if (vk == VK_NULL_HANDLE) {
        return false;
    }
    thread_local std::vector<VkSemaphore> semaphores;
    semaphores.clear();
    for (uint32_t i = 0; i < waitSemaphoreCount; i++) {
        semaphores.push_back(static_cast<VulkanCommandSemaphore*>(waitSemaphores[i])->vk);
    }
    VkPresentInfoKHR info = {};
    info.sType = VK_STRUCTURE_TYPE_PRESENT_INFO_KHR;
    info.waitSemaphoreCount = waitSemaphoreCount;
    info.pWaitSemaphores = semaphores.empty() ? nullptr : semaphores.data();
    info.swapchainCount = 1;
    info.pSwapchains = &vk;
    info.pImageIndices = &textureIndex;
    VkPresentIdKHR presentId = {};
    if (presentWaitEnabled) {
        // Vulkan needs present ids to rise with each present, and wait uses this counter to name
        // an earlier frame.
        currentPresentId++;
        presentId.sType = VK_STRUCTURE_TYPE_PRESENT_ID_KHR;
        presentId.swapchainCount = 1;
        presentId.pPresentIds = &currentPresentId;
        info.pNext = &presentId;
    }
    VkResult result;
    {
        // Vulkan requires access to a queue to be serialized, so the queue's own mutex is held for
        // the present call alone.
        std::lock_guard lock(*commandQueue->attachment.queue->mutex);
        result = vkQueuePresentKHR(commandQueue->attachment.queue->vk, &info);
    }
    checkSurface(result);
    return result == VK_SUCCESS;
}

// Limits how far the CPU runs ahead by waiting for an earlier present to reach the screen. With
// currentPresentId 10 and maxFrameLatency 2 it waits for id 9; with a latency of 1 it waits for
// the newest, 10. The early return on small ids keeps the unsigned subtraction from going below 1.
// The wait ends after 100 million ns, a tenth of a second, and its result is ignored, so a stalled
// display only slows the caller.
void VulkanSwapChain::wait() {
    if (!presentWaitEnabled || maxFrameLatency == 0 || currentPresentId < maxFrameLatency ||
        vkWaitForPresentKHR == nullptr) {
        return;
    }
    (void)vkWaitForPresentKHR(commandQueue->device->vk, vk, currentPresentId - (maxFrameLatency - 1), 100000000ull);
}

RenderWindow VulkanSwapChain::getWindow() const { return renderWindow; }

// True until a resize has built a chain, and also while the window has no area, even if an older
// chain still exists.
bool VulkanSwapChain::isEmpty() const { return vk == VK_NULL_HANDLE || width == 0 || height == 0; }

// Returns the display's rate in hertz, or 0 when it cannot be found out, so callers must not
// divide by it unchecked.
uint32_t VulkanSwapChain::getRefreshRate() const {
    // Without the display-timing extension the entry point is not loaded (null).
    if (vk == VK_NULL_HANDLE || !commandQueue->device->extensionEnabled("VK_GOOGLE_display_timing") ||
        vkGetRefreshCycleDurationGOOGLE == nullptr) {
        return 0;
    }
    VkRefreshCycleDurationGOOGLE duration = {};
    if (vkGetRefreshCycleDurationGOOGLE(commandQueue->device->vk, vk, &duration) != VK_SUCCESS) {
        return 0;
    }
    return refreshRateFromDuration(duration.refreshDuration);
}

// Returns an object even when the surface could not be prepared; it stays empty until a resize
// succeeds.
std::unique_ptr<RenderSwapChain> VulkanCommandQueue::createSwapChain(const RenderSwapChainDesc& desc) {
    return std::make_unique<VulkanSwapChain>(this, desc);
}

} // namespace ruzid
