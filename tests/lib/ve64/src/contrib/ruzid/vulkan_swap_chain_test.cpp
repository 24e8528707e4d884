/*
 * Checks a Vulkan swap chain against a real window, from two pure helper functions up to
 * acquiring, drawing and presenting images. The fixture brings up SDL, the window, the interface,
 * the device and the queue in that order, and the tests make their swap chains from that queue. A
 * swap chain starts without images, so a successful resize() has to come before the first acquire.
 * The failure tests put a stub in place of a Vulkan entry point for one scope, count the messages
 * on stderr, and then show that a resize after the scope recovers and presents.
 */
#include <cstddef>
#include <string>

#include <gtest/gtest.h>

#include <SDL.h>
#include <SDL_vulkan.h>

#include "ruzid/vulkan/vulkan_backend.h"
#include "test_support/entry_point_answer.h"

namespace ruzid {
namespace {

using test_support::EntryPointAnswer;
using test_support::occurrences;

// The arguments are the wanted count, the minimum and the maximum: a wish of 3 rises to a minimum
// of 4, and a wish of 9 falls to a maximum of 8.
TEST(SwapChainChoices, TextureCountAndRefreshRate) {
    EXPECT_EQ(clampSwapChainTextureCount(3, 2, 8), 3u);
    EXPECT_EQ(clampSwapChainTextureCount(3, 2, 0), 2u); // a maximum of 0 clamps to the minimum
    EXPECT_EQ(clampSwapChainTextureCount(3, 4, 8), 4u);
    EXPECT_EQ(clampSwapChainTextureCount(9, 2, 8), 8u);
    // Durations are in nanoseconds. 1000000000 / 16666667 lies just under 60 and 1000000000 /
    // 6944444 just over 144, so the quotient has to be rounded to the nearest whole number;
    // cutting off the fraction would give 59.
    EXPECT_EQ(refreshRateFromDuration(16666667), 60u);
    EXPECT_EQ(refreshRateFromDuration(6944444), 144u);
    // A duration of 0 has no rate, so the answer is 0 instead of a division by zero.
    EXPECT_EQ(refreshRateFromDuration(0), 0u);
}

// A window on the test display, and the interface made with the instance extensions
// SDL reports for it.
class SwapChainTest : public ::testing::Test {
protected:
    // A skip or a failed assertion here keeps the test body from running, but googletest still
    // calls TearDown, which therefore has to cope with members that were not set.
    void SetUp() override {
        if (SDL_Init(SDL_INIT_VIDEO) != 0) {
            GTEST_SKIP() << "no display: " << SDL_GetError();
        }
        window = SDL_CreateWindow("swap chain test", 0, 0, 320, 240, SDL_WINDOW_VULKAN | SDL_WINDOW_RESIZABLE);
        if (window == nullptr) {
            GTEST_SKIP() << "no Vulkan window: " << SDL_GetError();
        }
        // The first call fills in the count, the second the names, so the vector has to be sized
        // between the two.
        unsigned count = 0;
        SDL_Vulkan_GetInstanceExtensions(window, &count, nullptr);
        std::vector<const char*> names(count);
        SDL_Vulkan_GetInstanceExtensions(window, &count, names.data());
        std::vector<std::string> extensions(names.begin(), names.end());
        renderInterface = CreateVulkanInterface(extensions);
        ASSERT_NE(renderInterface, nullptr);
        device = renderInterface->createDevice("");
        ASSERT_NE(device, nullptr);
        queue = device->createCommandQueue(RenderCommandListType::DIRECT);
    }
    // Runs after the test body, whose local swap chain is already gone. Objects made from the
    // device are released before it, the device before the interface, and the window goes last
    // because the surface was made from it.
    void TearDown() override {
        acquired.reset();
        drawn.reset();
        queue.reset();
        device.reset();
        renderInterface.reset();
        if (window != nullptr) {
            SDL_DestroyWindow(window);
        }
        SDL_Quit();
    }
    // One image acquired, taken to the present layout and presented: whether both the
    // acquire and the present succeeded. Its semaphores outlive the test's swap chain,
    // whose destruction ends their use by the present.
    bool presentOnce(RenderSwapChain& swapChain) {
        auto list = queue->createCommandList();
        auto fence = device->createCommandFence();
        // Made on first use, so a test that has created the pair itself goes on using its own.
        if (acquired == nullptr) {
            acquired = device->createCommandSemaphore();
            drawn = device->createCommandSemaphore();
        }
        uint32_t index = 0;
        // Nothing has been submitted at this point, so there is no fence to wait for on this way
        // out.
        if (!swapChain.acquireTexture(acquired.get(), &index)) {
            return false;
        }
        list->begin();
        RenderTextureBarrier toPresent{swapChain.getTexture(index), RenderTextureLayout::PRESENT};
        list->barriers(RenderBarrierStage::GRAPHICS, nullptr, 0, &toPresent, 1);
        list->end();
        const RenderCommandList* lists[] = {list.get()};
        RenderCommandSemaphore* waits[] = {acquired.get()};
        RenderCommandSemaphore* signals[] = {drawn.get()};
        queue->executeCommandLists(lists, 1, waits, 1, signals, 1, fence.get());
        const bool presented = swapChain.present(index, signals, 1);
        // The list and the fence are locals. The wait keeps them alive until the GPU has finished
        // with them, and it is done even when the present failed.
        queue->waitForCommandFence(fence.get());
        return presented;
    }
    // Returns a swap chain that has no images yet; the caller resizes it before use. The desc asks
    // for three textures, but the device's limits may change that count, so tests read
    // getTextureCount() instead of assuming 3.
    std::unique_ptr<RenderSwapChain> makeSwapChain() {
        RenderSwapChainDesc desc;
        desc.renderWindow.window = window;
        desc.format = RenderFormat::B8G8R8A8_UNORM;
        desc.textureCount = 3;
        desc.maxFrameLatency = 1;
        return queue->createSwapChain(desc);
    }

    // Stays null when SDL_Init fails, which TearDown checks before destroying it.
    SDL_Window* window = nullptr;
    std::unique_ptr<RenderInterface> renderInterface;
    std::unique_ptr<RenderDevice> device;
    std::unique_ptr<RenderCommandQueue> queue;
    std::unique_ptr<RenderCommandSemaphore> acquired, drawn; // the tests' present semaphores
};

// Follows one swap chain from creation through 60 presented frames to a change of window size,
// with one command list, one fence and one pair of semaphores reused throughout.
TEST_F(SwapChainTest, SixtyFramesOfClearAndPresentThenResize) {
    auto swapChain = makeSwapChain();
    ASSERT_NE(swapChain, nullptr);
    // Before the first resize the swap chain reports itself both empty and in need of a resize;
    // the successful resize clears both.
    EXPECT_TRUE(swapChain->needsResize());
    EXPECT_TRUE(swapChain->isEmpty());
    ASSERT_TRUE(swapChain->resize());
    EXPECT_FALSE(swapChain->isEmpty());
    EXPECT_FALSE(swapChain->needsResize());
    EXPECT_EQ(swapChain->getWidth(), 320u);
    EXPECT_EQ(swapChain->getHeight(), 240u);
    EXPECT_GE(swapChain->getTextureCount(), 2u);
    EXPECT_TRUE(swapChain->isVsyncEnabled());
    EXPECT_EQ(swapChain->getRefreshRate(), 0u); // no display-timing extension on this device
    swapChain->wait();                          // present wait off: returns at once

    auto list = queue->createCommandList();
    auto fence = device->createCommandFence();
    acquired = device->createCommandSemaphore();
    drawn = device->createCommandSemaphore();
    // One framebuffer for each swap chain image, looked up by the index that the acquire returns.
    // They refer to the current images, so they are cleared before the later resize replaces
    // those.
    std::vector<std::unique_ptr<RenderFramebuffer>> framebuffers;
    for (uint32_t i = 0; i < swapChain->getTextureCount(); i++) {
        const RenderTexture* attachment = swapChain->getTexture(i);
        RenderFramebufferDesc fbDesc;
        fbDesc.colorAttachments = &attachment;
        fbDesc.colorAttachmentsCount = 1;
        framebuffers.push_back(device->createFramebuffer(fbDesc));
    }
    int presented = 0;
    // Each pass waits for its fence before the next one begins, which is what makes it valid to
    // record the same list again.
    for (int frame = 0; frame < 60; frame++) {
        uint32_t index = 0;
        ASSERT_TRUE(swapChain->acquireTexture(acquired.get(), &index));
        RenderTexture* texture = swapChain->getTexture(index);
        list->begin();
        RenderTextureBarrier toColor{texture, RenderTextureLayout::COLOR_WRITE};
        list->barriers(RenderBarrierStage::GRAPHICS, nullptr, 0, &toColor, 1);
        list->setFramebuffer(framebuffers[index].get());
        // Red climbs with the frame number, for example 30 / 60 = 0.5, so successive frames
        // differ.
        list->clearColor(0, {frame / 60.0f, 0.2f, 0.4f, 1.0f});
        RenderTextureBarrier toPresent{texture, RenderTextureLayout::PRESENT};
        list->barriers(RenderBarrierStage::NONE, nullptr, 0, &toPresent, 1);
        list->end();
        const RenderCommandList* lists[] = {list.get()};
        RenderCommandSemaphore* waits[] = {acquired.get()};
        RenderCommandSemaphore* signals[] = {drawn.get()};
        queue->executeCommandLists(lists, 1, waits, 1, signals, 1, fence.get());
        presented += swapChain->present(index, signals, 1) ? 1 : 0;
        queue->waitForCommandFence(fence.get());
    }
    EXPECT_EQ(presented, 60);

    // A new window size is seen after the window wrapper's owner refreshes it.
    framebuffers.clear();
    SDL_SetWindowSize(window, 200, 150);
    // The window system may deliver the new size late, so events are pumped up to 20 times with 5
    // ms between tries, about 100 ms in all, stopping as soon as the swap chain sees the change.
    for (int i = 0; i < 20; i++) {
        SDL_PumpEvents();
        static_cast<VulkanSwapChain*>(swapChain.get())->windowWrapper->refresh();
        if (swapChain->needsResize())
            break;
        SDL_Delay(5);
    }
    ASSERT_TRUE(swapChain->needsResize());
    ASSERT_TRUE(swapChain->resize());
    EXPECT_EQ(swapChain->getWidth(), 200u);
    EXPECT_EQ(swapChain->getHeight(), 150u);
    // Uses the semaphores of the 60 frames again, now with the images made at the new size.
    EXPECT_TRUE(presentOnce(*swapChain));
}

// Stands in for vkAcquireNextImageKHR, so its signature and calling convention have to match that
// entry point exactly.
VKAPI_ATTR VkResult VKAPI_CALL acquireOnLostSurface(VkDevice, VkSwapchainKHR, uint64_t, VkSemaphore, VkFence,
                                                    uint32_t*) {
    return VK_ERROR_SURFACE_LOST_KHR;
}

// Stands in for vkCreateSwapchainKHR and leaves the output handle unwritten, as no swap chain is
// made.
VKAPI_ATTR VkResult VKAPI_CALL createOnLostSurface(VkDevice, const VkSwapchainCreateInfoKHR*,
                                                   const VkAllocationCallbacks*, VkSwapchainKHR*) {
    return VK_ERROR_SURFACE_LOST_KHR;
}

// A surface the window system reports lost is made again from the window at each
// resize until a swap chain is made on it; the loss and the refused creations are
// reported once, and the swap chain made afterwards presents.
TEST_F(SwapChainTest, ALostSurfaceIsMadeAgainFromTheWindowAndReportedOnce) {
    auto swapChain = makeSwapChain();
    ASSERT_TRUE(swapChain->resize());
    acquired = device->createCommandSemaphore();
    drawn = device->createCommandSemaphore();
    testing::internal::CaptureStderr();
    {
        // Both stubs answer within this block alone; the resize that succeeds further down reaches
        // the driver again.
        EntryPointAnswer acquire(vkAcquireNextImageKHR, acquireOnLostSurface);
        EntryPointAnswer create(vkCreateSwapchainKHR, createOnLostSurface);
        uint32_t index = 0;
        // The failed acquire is what makes needsResize() true for the first attempt. The refused
        // creations then keep it true for the next ones.
        EXPECT_FALSE(swapChain->acquireTexture(acquired.get(), &index));
        for (int attempt = 0; attempt < 3; attempt++) {
            SCOPED_TRACE(attempt);
            EXPECT_TRUE(swapChain->needsResize());
            EXPECT_FALSE(swapChain->resize());
            EXPECT_TRUE(swapChain->isEmpty());
        }
    }
    const std::string report = testing::internal::GetCapturedStderr();
    EXPECT_EQ(occurrences(report, "The window's Vulkan surface was lost; a new one is made from the window.\n"), 1u)
        << report;
    // The code is printed as 32 unsigned bits: VK_ERROR_SURFACE_LOST_KHR is -1000000000, and
    // 4294967296 - 1000000000 = 3294967296 = 0xC4653600. Three refused creations must still give
    // one line.
    EXPECT_EQ(occurrences(report, "vkCreateSwapchainKHR failed with error code 0xC4653600.\n"), 1u) << report;
    ASSERT_TRUE(swapChain->needsResize());
    ASSERT_TRUE(swapChain->resize());
    EXPECT_FALSE(swapChain->needsResize());
    EXPECT_TRUE(presentOnce(*swapChain));
}

// Answers for the image query of a swap chain just made: one image too few, or the
// images refused (the count still passes on to the driver).
PFN_vkGetSwapchainImagesKHR realSwapchainImages = nullptr;

// Says 1 to the count query and to the image query alike, and writes no image handles.
VKAPI_ATTR VkResult VKAPI_CALL tooFewImages(VkDevice, VkSwapchainKHR, uint32_t* count, VkImage*) {
    *count = 1;
    return VK_SUCCESS;
}

VKAPI_ATTR VkResult VKAPI_CALL imagesRefused(VkDevice device, VkSwapchainKHR swapChain, uint32_t* count,
                                             VkImage* images) {
    // A null image array marks the count query, which needs realSwapchainImages to be set
    // beforehand. The second query, with an array, is the one that fails.
    return images == nullptr ? realSwapchainImages(device, swapChain, count, nullptr) : VK_ERROR_OUT_OF_DEVICE_MEMORY;
}

// A swap chain whose images cannot be had is dropped again and the next resize makes
// another; the same failure met by each resize is reported once, and a swap chain made
// once the images come presents.
TEST_F(SwapChainTest, AResizeWithoutImagesIsReportedOnce) {
    // Pairs a stub with the message it must cause. The code 0xFFFFFFFE in the second is -2,
    // VK_ERROR_OUT_OF_DEVICE_MEMORY, as 32 unsigned bits.
    struct Case {
        const char* report;
        PFN_vkGetSwapchainImagesKHR answer;
    };
    const Case cases[] = {{"Image count differs from the texture count.\n", tooFewImages},
                          {"vkGetSwapchainImagesKHR failed with error code 0xFFFFFFFE.\n", imagesRefused}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.report);
        auto swapChain = makeSwapChain();
        testing::internal::CaptureStderr();
        {
            EntryPointAnswer images(vkGetSwapchainImagesKHR, c.answer);
            // Has to be stored before the first resize, since imagesRefused calls through it.
            realSwapchainImages = images.real();
            for (int attempt = 0; attempt < 3; attempt++) {
                SCOPED_TRACE(attempt);
                EXPECT_FALSE(swapChain->resize());
                EXPECT_TRUE(swapChain->needsResize());
                EXPECT_TRUE(swapChain->isEmpty());
            }
        }
        const std::string report = testing::internal::GetCapturedStderr();
        EXPECT_EQ(occurrences(report, c.report), 1u) << report;
        // The real entry point answers again, so the same swap chain object recovers without being
        // made anew.
        ASSERT_TRUE(swapChain->resize());
        EXPECT_TRUE(presentOnce(*swapChain));
    }
}

// Turning vsync off is only a request until the next resize: isVsyncEnabled() keeps describing the
// images in use. Where immediate presentation is not supported, the request does not even ask for
// a resize.
TEST_F(SwapChainTest, VsyncChoiceTakesEffectAtResize) {
    auto swapChain = makeSwapChain();
    ASSERT_TRUE(swapChain->resize());
    // The support flag is a member of the Vulkan class and not of the interface, hence the cast.
    auto* vs = static_cast<VulkanSwapChain*>(swapChain.get());
    swapChain->setVsyncEnabled(false);
    if (vs->immediatePresentModeSupported) {
        EXPECT_TRUE(swapChain->needsResize());
        EXPECT_TRUE(swapChain->isVsyncEnabled()); // still the created mode
        ASSERT_TRUE(swapChain->resize());
        EXPECT_FALSE(swapChain->isVsyncEnabled());
    } else {
        EXPECT_FALSE(swapChain->needsResize()); // FIFO kept
    }
}

} // namespace
} // namespace ruzid
