#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <SDL.h>
#include <SDL_vulkan.h>

#include "hle/ve64_present_queue.h"
#include "render/ve64_render_worker.h"
#include "render/ve64_shader_library.h"
#include "rhi/ve64_render_hooks.h"
#include "ruzid/ruzid.h"
#include "ruzid/vulkan/vulkan_backend.h"
#include "test_support/entry_point_answer.h"
#include "test_support/vi_modes.h"

namespace {

std::atomic<uint32_t> hookDraws{0};
void countDraw(ruzid::RenderCommandList*, ruzid::RenderFramebuffer*) { hookDraws++; }

// The present thread on a window of the test display, with the shader library the VI
// renderer draws with; the test publishes presents as the graphics thread does.
class PresentWindowTest : public ::testing::Test {
protected:
    static constexpr uint32_t Address = 0x100000;

    void SetUp() override {
        if (SDL_Init(SDL_INIT_VIDEO) != 0) {
            GTEST_SKIP() << "no display: " << SDL_GetError();
        }
        window = SDL_CreateWindow("present test", 0, 0, 320, 240, SDL_WINDOW_VULKAN);
        if (window == nullptr) {
            GTEST_SKIP() << "no Vulkan window: " << SDL_GetError();
        }
        unsigned count = 0;
        SDL_Vulkan_GetInstanceExtensions(window, &count, nullptr);
        std::vector<const char*> names(count);
        SDL_Vulkan_GetInstanceExtensions(window, &count, names.data());
        renderInterface = ruzid::CreateVulkanInterface(std::vector<std::string>(names.begin(), names.end()));
        ASSERT_NE(renderInterface, nullptr);
        device = renderInterface->createDevice("");
        ASSERT_NE(device, nullptr);
        library = std::make_unique<VE64::ShaderLibrary>(false, false);
        ASSERT_TRUE(library->setupCommonShaders(renderInterface.get(), device.get()));
        ASSERT_TRUE(library->setupMultisamplingShaders(renderInterface.get(), device.get(), {}));
        worker = std::make_unique<VE64::RenderWorker>(device.get(), "Present Graphics",
                                                      ruzid::RenderCommandListType::DIRECT);
        setupWorker = std::make_unique<VE64::RenderWorker>(device.get(), "Setup", ruzid::RenderCommandListType::DIRECT);
        swapChain = makeSwapChain();
        ASSERT_NE(swapChain, nullptr);
        hookDraws = 0;
        VE64::SetRenderHooks(nullptr, countDraw, nullptr);
    }

    void TearDown() override {
        presents.reset();
        VE64::SetRenderHooks(nullptr, nullptr, nullptr);
        interpolationTargets.clear();
        shared.reset();
        swapChain.reset();
        setupWorker.reset();
        worker.reset();
        library.reset();
        device.reset();
        renderInterface.reset();
        if (window != nullptr) {
            SDL_DestroyWindow(window);
        }
        SDL_Quit();
    }

    // As the application makes it.
    std::unique_ptr<ruzid::RenderSwapChain> makeSwapChain() {
        ruzid::RenderSwapChainDesc desc;
        desc.renderWindow.window = window;
        desc.format = ruzid::RenderFormat::B8G8R8A8_UNORM;
        desc.textureCount = 2;
        return worker->commandQueue->createSwapChain(desc);
    }

    void start(std::unique_ptr<VE64::PresentQueue> queue = std::make_unique<VE64::PresentQueue>()) {
        presents = std::move(queue);
        presents->setup({.device = device.get(),
                         .swapChain = swapChain.get(),
                         .worker = worker.get(),
                         .sharedResources = shared.get(),
                         .shaderLibrary = library.get()});
    }

    void show(VE64::Present present) {
        present.presentId = ++lastId;
        presents->presents[size_t(presents->writeCursor)] = std::move(present);
        presents->advanceToNextPresent();
        presents->waitForPresentId(lastId);
        presents->waitForIdle();
    }

    // A present of an untracked framebuffer, shown from its RDRAM copy.
    static VE64::Present untrackedPresent() {
        VE64::Present present;
        present.vi = test_support::vi_modes::progressive320();
        present.fbBytes.assign(320 * 240 * 2, 0x3E);
        return present;
    }

    // A cleared colour target of the framebuffer's size that is shown halved.
    std::unique_ptr<VE64::RenderTarget> makeTarget() {
        auto target = std::make_unique<VE64::RenderTarget>(Address, VE64::Framebuffer::Type::Color,
                                                           ruzid::RenderMultisampling(), false);
        prepare(*target);
        return target;
    }
    void prepare(VE64::RenderTarget& target) {
        VE64::RenderWorkerExecution execution(setupWorker.get());
        target.resize(setupWorker.get(), 320, 240);
        target.clearColorTarget(setupWorker.get());
        target.downsampleMultiplier = 2;
    }

    // The framebuffer at the VI address as rendered, with `rendered` of `total` frames
    // drawn into interpolation targets.
    void trackPresentedFramebuffer(uint32_t total, uint32_t rendered, bool done) {
        VE64::Framebuffer& fb = shared->framebufferManager.get(Address, 2, 320, 240);
        (void)fb;
        shared->earlyPresentCandidates = {Address};
        prepare(*shared->renderTargetManager.get({Address, 320, 2, VE64::Framebuffer::Type::Color}));
        for (uint32_t i = 0; i < 2; i++) {
            shared->interpolationTargets.push_back(makeTarget());
        }
        shared->interpolationProgress[0] = {0, rendered, total, done};
        shared->targetRate = 60;
        shared->gameRate = 30;
    }

    bool downsampled(const VE64::RenderTarget* target) const { return target->downsampledTexture != nullptr; }

    SDL_Window* window = nullptr;
    std::unique_ptr<ruzid::RenderInterface> renderInterface;
    std::unique_ptr<ruzid::RenderDevice> device;
    std::unique_ptr<VE64::ShaderLibrary> library;
    std::unique_ptr<VE64::RenderWorker> worker;
    std::unique_ptr<VE64::RenderWorker> setupWorker;
    std::unique_ptr<ruzid::RenderSwapChain> swapChain;
    std::unique_ptr<VE64::SharedQueueResources> shared = std::make_unique<VE64::SharedQueueResources>();
    std::vector<std::unique_ptr<VE64::RenderTarget>> interpolationTargets;
    std::unique_ptr<VE64::PresentQueue> presents;
    uint64_t lastId = 0;
};

TEST_F(PresentWindowTest, AnUntrackedFramebufferIsShownFromItsRDRAMCopy) {
    start();
    show(untrackedPresent());
    EXPECT_EQ(hookDraws.load(), 1u);
    std::lock_guard<std::mutex> lock(shared->configurationMutex);
    EXPECT_EQ(shared->swapChainWidth, 320u);
    EXPECT_EQ(shared->swapChainHeight, 240u);
}

// The screen update trims the copy of an untracked framebuffer at the end of RDRAM:
// the present reads only the rows it holds (the sanitizer sees any read past them).
TEST_F(PresentWindowTest, AShortRDRAMCopyIsShownOnlyAsFarAsItGoes) {
    start();
    constexpr size_t row = 320 * 2;
    const size_t sizes[] = {1, row - 1, row, row + 3, 100 * row, 320 * 240 * 2 - 1};
    uint32_t shown = 0;
    for (const size_t bytes : sizes) {
        SCOPED_TRACE(bytes);
        VE64::Present present;
        present.vi = test_support::vi_modes::progressive320();
        present.fbBytes.assign(bytes, 0x3E);
        present.fbBytes.shrink_to_fit();
        show(std::move(present));
        EXPECT_EQ(hookDraws.load(), ++shown);
    }
}

TEST_F(PresentWindowTest, InterpolatedFramesFollowTheFramebuffersOwnTarget) {
    trackPresentedFramebuffer(3, 2, false);
    start();
    VE64::Present present;
    present.vi = test_support::vi_modes::progressive320();
    show(std::move(present));
    EXPECT_EQ(hookDraws.load(), 3u);
    EXPECT_TRUE(downsampled(shared->renderTargetManager.get({Address, 320, 2, VE64::Framebuffer::Type::Color})));
    EXPECT_TRUE(downsampled(shared->interpolationTargets[0].get()));
    EXPECT_TRUE(downsampled(shared->interpolationTargets[1].get()));
    // Every interpolated frame counts as shown (the framebuffer's own frame is not one).
    EXPECT_EQ(shared->interpolationProgress[0].presentedFrames, 2u);
    EXPECT_TRUE(shared->framebufferManager.find(Address)->presentSelected.load());
}

TEST_F(PresentWindowTest, AbandonedFramesAreGivenUp) {
    trackPresentedFramebuffer(3, 1, true);
    start();
    VE64::Present present;
    present.vi = test_support::vi_modes::progressive320();
    show(std::move(present));
    EXPECT_EQ(hookDraws.load(), 2u);
    EXPECT_FALSE(downsampled(shared->interpolationTargets[1].get()));
    EXPECT_EQ(shared->interpolationProgress[0].presentedFrames, 3u);
}

// The present thread's clock stands where the test puts it.
class ClockedPresentQueue final : public VE64::PresentQueue {
public:
    ~ClockedPresentQueue() override { stop(); }
    VE64::TimePoint threadCurrentTime() const override {
        return VE64::TimePoint(std::chrono::milliseconds(nowMs.load()));
    }
    std::atomic<int64_t> nowMs{0};
};

// The window system's answer to whether the queue can present to the window's surface,
// refused while the test says so; every question is counted.
std::atomic<bool> surfaceSupportRefused{false};
std::atomic<uint32_t> surfaceSupportQueries{0};
PFN_vkGetPhysicalDeviceSurfaceSupportKHR realSurfaceSupport = nullptr;

VKAPI_ATTR VkResult VKAPI_CALL answerSurfaceSupport(VkPhysicalDevice physicalDevice, uint32_t family,
                                                    VkSurfaceKHR surface, VkBool32* supported) {
    surfaceSupportQueries++;
    return surfaceSupportRefused ? VK_ERROR_INITIALIZATION_FAILED
                                 : realSurfaceSupport(physicalDevice, family, surface, supported);
}

// A swap chain made while the window's surface could not be used is made usable by a
// later resize. The present thread asks again 50 ms after the first refusal and then
// after twice the wait each time; the presents in between are skipped without asking,
// the first one after the wait shows the picture, and the refusal is reported once.
TEST_F(PresentWindowTest, ASwapChainMadeOnAnUnusableSurfaceIsRetriedAfterAGrowingWait) {
    swapChain.reset();
    surfaceSupportRefused = true;
    surfaceSupportQueries = 0;
    test_support::EntryPointAnswer support(vkGetPhysicalDeviceSurfaceSupportKHR, answerSurfaceSupport);
    realSurfaceSupport = support.real();
    testing::internal::CaptureStderr();
    swapChain = makeSwapChain();
    EXPECT_TRUE(swapChain->needsResize());
    EXPECT_EQ(surfaceSupportQueries.load(), 1u);
    auto clocked = std::make_unique<ClockedPresentQueue>();
    ClockedPresentQueue& clock = *clocked;
    start(std::move(clocked));
    struct Step {
        int64_t atMs;
        bool refused;
        uint32_t queries; // made so far, the one at construction included
        uint32_t shown;
    };
    // Attempts at 0, 50 and 150; at 349 the surface would do but the wait is not over.
    const Step steps[] = {{0, true, 2, 0},    {0, true, 2, 0},    {49, true, 2, 0},   {50, true, 3, 0},
                          {149, true, 3, 0},  {150, true, 4, 0},  {349, false, 4, 0}, {350, false, 5, 1},
                          {350, false, 5, 2}, {9000, false, 5, 3}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.atMs);
        surfaceSupportRefused = step.refused;
        clock.nowMs = step.atMs;
        show(untrackedPresent());
        EXPECT_EQ(surfaceSupportQueries.load(), step.queries);
        EXPECT_EQ(hookDraws.load(), step.shown);
    }
    presents.reset(); // the present thread ends before the answer goes
    const std::string report = testing::internal::GetCapturedStderr();
    const char* refusal = "vkGetPhysicalDeviceSurfaceSupportKHR failed with error code 0xFFFFFFFD.\n";
    EXPECT_EQ(test_support::occurrences(report, refusal), 1u) << report;
}

} // namespace
