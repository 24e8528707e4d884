/*
 * Drives the Metal swap chain through acquire, present, wait and resize, and checks the
 * framebuffers built from textures and drawables. A window supplies size and refresh rate, a layer
 * supplies the drawables, and the swap chain sits on top of both. Presents are counted when issued
 * and again when completed; wait compares the two counts to limit the frames in flight. The last
 * test joins the parts, clearing an acquired drawable through a command list before presenting it.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "ruzid/metal/metal_backend.h"

namespace ruzid {
namespace {

// The swap chain description takes the addresses of window and layer, so both are declared first
// and outlive the queue and device. Swap chains are locals of the tests and go before any member.
class MetalSwapChainTest : public ::testing::Test {
protected:
    void SetUp() override {
        renderInterface = CreateMetalInterface();
        device = renderInterface->createDevice("");
        queue = device->createCommandQueue(RenderCommandListType::DIRECT);
    }
    std::unique_ptr<RenderSwapChain> makeSwapChain(uint32_t maxFrameLatency) {
        RenderSwapChainDesc desc;
        desc.renderWindow.window = &window;
        desc.renderWindow.view = &layer;
        desc.format = RenderFormat::B8G8R8A8_UNORM;
        // Two textures are requested, yet the first test expects three: the count a caller must
        // use is the one getTextureCount reports.
        desc.textureCount = 2;
        desc.maxFrameLatency = maxFrameLatency;
        return queue->createSwapChain(desc);
    }
    papple::Window window{640, 480, 120};
    papple::MetalLayer layer;
    std::unique_ptr<RenderInterface> renderInterface;
    std::unique_ptr<RenderDevice> device;
    std::unique_ptr<RenderCommandQueue> queue;
};

TEST_F(MetalSwapChainTest, ThreeDrawablesOfTheWindowSize) {
    auto swapChain = makeSwapChain(1);
    EXPECT_EQ(swapChain->getTextureCount(), 3u);
    EXPECT_EQ(swapChain->getWidth(), 640u);
    EXPECT_EQ(layer.drawableSize().width, 640u);
    EXPECT_EQ(layer.pixelFormat(), uint32_t(mtl::PixelFormat::BGRA8Unorm));
    EXPECT_EQ(swapChain->getRefreshRate(), 120u);
    EXPECT_FALSE(swapChain->isEmpty());
    swapChain->setVsyncEnabled(false);
    EXPECT_FALSE(swapChain->isVsyncEnabled());

    auto semaphore = device->createCommandSemaphore();
    for (uint32_t frame = 0; frame < 4; frame++) {
        SCOPED_TRACE(frame);
        // 99 is not a valid index, so the check below passes only if acquireTexture wrote a value.
        uint32_t index = 99;
        ASSERT_TRUE(swapChain->acquireTexture(semaphore.get(), &index));
        // Four frames over three drawables give 0, 1, 2, 0, so the last frame covers the wrap.
        EXPECT_EQ(index, frame % 3);
        auto* drawable = static_cast<MetalDrawable*>(swapChain->getTexture(index));
        EXPECT_EQ(drawable->desc.width, 640u);
        EXPECT_EQ(drawable->desc.format, RenderFormat::B8G8R8A8_UNORM);
        ASSERT_NE(drawable->getTexture(), nullptr);
        RenderCommandSemaphore* waits[] = {semaphore.get()};
        EXPECT_TRUE(swapChain->present(index, waits, 1));
        swapChain->wait(); // latency 1: the present has completed on return
        EXPECT_EQ(static_cast<MetalSwapChain*>(swapChain.get())->completedCount, frame + 1);
    }
    EXPECT_EQ(layer.presentCount(), 4u);
}

// A window change is only noticed by needsResize; the layer and drawables keep their old size
// until resize is called.
TEST_F(MetalSwapChainTest, ResizeFollowsTheWindow) {
    auto swapChain = makeSwapChain(2);
    EXPECT_FALSE(swapChain->needsResize());
    window.setSize(800, 600);
    EXPECT_TRUE(swapChain->needsResize());
    EXPECT_TRUE(swapChain->resize());
    EXPECT_EQ(layer.drawableSize().height, 600u);
    // Index 2 is the last of the three drawables, so the new size has to reach the whole set.
    EXPECT_EQ(static_cast<MetalDrawable*>(swapChain->getTexture(2))->desc.height, 600u);

    // A window with no area makes resize fail and the chain count as empty, while the layer keeps
    // its last usable size of 800.
    window.setSize(0, 600);
    EXPECT_FALSE(swapChain->resize());
    EXPECT_TRUE(swapChain->isEmpty());
    EXPECT_EQ(layer.drawableSize().width, 800u);
}

// The wait ends once completedCount reaches presentCount - latency + 1, here 5 - 2 + 1 = 4. The
// counters are set by hand, so no drawable is needed.
TEST_F(MetalSwapChainTest, WaitHonoursTheFrameLatency) {
    auto swapChain = makeSwapChain(2);
    auto* metal = static_cast<MetalSwapChain*>(swapChain.get());
    // Five presents issued, four completed: latency 2 needs the fourth.
    metal->presentCount = 5;
    metal->completedCount = 4;
    const auto start = std::chrono::steady_clock::now();
    swapChain->wait();
    // The bound is loose enough for a slow machine, but a wait that stalls for half a second
    // fails.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));

    // Now 3 is below the needed 4, so wait has to block. No other thread runs yet, so the write
    // takes no lock.
    metal->completedCount = 3;
    std::thread completer([metal] {
        // The delay makes it likely that the main thread is already waiting. If it is not, the
        // count is simply found at 4 and the result is the same.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        {
            // The count changes under the mutex so that the update cannot slip in between a
            // waiter's check and its sleep, which would lose the wakeup.
            std::lock_guard<std::mutex> lock(metal->completedMutex);
            metal->completedCount = 4;
        }
        metal->completedCondition.notify_all();
    });
    swapChain->wait();
    {
        // The completer has not been joined yet, so reading the count needs the lock.
        std::lock_guard<std::mutex> lock(metal->completedMutex);
        EXPECT_EQ(metal->completedCount, 4u);
    }
    // Destroying a joinable std::thread terminates the program. The checks before this are
    // EXPECTs, so a failure still reaches the join.
    completer.join();
}

TEST_F(MetalSwapChainTest, NoDrawableLeftFailsTheAcquire) {
    // With a single drawable, the second acquire comes before any present has returned it. It must
    // report false instead of blocking.
    layer.maximumDrawableCount = 1;
    auto swapChain = makeSwapChain(1);
    uint32_t index = 0;
    ASSERT_TRUE(swapChain->acquireTexture(nullptr, &index));
    EXPECT_FALSE(swapChain->acquireTexture(nullptr, &index));
}

TEST_F(MetalSwapChainTest, FramebuffersTakeSizeAndSamplePositions) {
    RenderTextureDesc colorDesc =
        RenderTextureDesc::Texture2D(64, 32, 1, RenderFormat::R8G8B8A8_UNORM, RenderTextureFlag::RENDER_TARGET);
    colorDesc.multisampling.sampleCount = 4;
    colorDesc.multisampling.sampleLocationsEnabled = true;
    // Sample locations count sixteenths of a pixel from its centre, -8 to 7, while Metal counts
    // from the corner, 0 to 1. The mapping is (v + 8) / 16, so -8 gives 0 and 7 gives 15 / 16 =
    // 0.9375.
    colorDesc.multisampling.sampleLocations[0] = {-8, -8};
    colorDesc.multisampling.sampleLocations[1] = {7, 7};
    auto color = device->createTexture(colorDesc);
    const RenderTexture* colors[] = {color.get()};
    RenderFramebufferDesc desc;
    desc.colorAttachments = colors;
    desc.colorAttachmentsCount = 1;
    auto framebuffer = device->createFramebuffer(desc);
    const auto& metal = *static_cast<MetalFramebuffer*>(framebuffer.get());
    EXPECT_EQ(framebuffer->getWidth(), 64u);
    EXPECT_EQ(framebuffer->getHeight(), 32u);
    EXPECT_EQ(metal.sampleCount, 4u);
    ASSERT_TRUE(metal.samplePositionsEnabled);
    EXPECT_FLOAT_EQ(metal.samplePositions[0].x, 0.0f);
    EXPECT_FLOAT_EQ(metal.samplePositions[1].y, 0.9375f);
    EXPECT_EQ(metal.colorAttachments[0].format, RenderFormat::R8G8B8A8_UNORM);

    RenderTextureDesc depthDesc =
        RenderTextureDesc::Texture2D(16, 8, 1, RenderFormat::D32_FLOAT, RenderTextureFlag::DEPTH_TARGET);
    auto depth = device->createTexture(depthDesc);
    // With no colour attachment, size and sample count must come from the depth texture.
    RenderFramebufferDesc depthOnly;
    depthOnly.depthAttachment = depth.get();
    auto depthFramebuffer = device->createFramebuffer(depthOnly);
    const auto& depthMetal = *static_cast<MetalFramebuffer*>(depthFramebuffer.get());
    EXPECT_EQ(depthFramebuffer->getWidth(), 16u);
    EXPECT_EQ(depthMetal.sampleCount, 1u);
    EXPECT_FALSE(depthMetal.samplePositionsEnabled);
    EXPECT_EQ(depthMetal.depthAttachmentFormat, RenderFormat::D32_FLOAT);
}

TEST_F(MetalSwapChainTest, DrawablesServeAsFramebufferAttachments) {
    // The size is set before the swap chain is made, so its drawables start at 8 by 4 without a
    // resize.
    window.setSize(8, 4);
    auto swapChain = makeSwapChain(1);
    auto semaphore = device->createCommandSemaphore();
    uint32_t index = 0;
    ASSERT_TRUE(swapChain->acquireTexture(semaphore.get(), &index));
    RenderTexture* drawable = swapChain->getTexture(index);
    const RenderTexture* colors[] = {drawable};
    RenderFramebufferDesc desc;
    desc.colorAttachments = colors;
    desc.colorAttachmentsCount = 1;
    auto framebuffer = device->createFramebuffer(desc);
    const auto* metalFramebuffer = static_cast<const MetalFramebuffer*>(framebuffer.get());
    EXPECT_EQ(metalFramebuffer->width, 8u);
    // Metal rejects a scissor rectangle that reaches outside the render target, so 100 by 100 is
    // cut to 8 by 4.
    EXPECT_EQ(clampScissorRectIfNecessary({0, 0, 100, 100}, metalFramebuffer), (MetalScissorRect{0, 0, 8, 4}));

    auto list = queue->createCommandList();
    list->begin();
    list->setFramebuffer(framebuffer.get());
    // No draw follows, so the clear alone has to reach the texture by the time the list ends.
    list->clearColor(0, RenderColor{1.0f, 0.0f, 0.0f, 1.0f});
    list->end();
    auto fence = device->createCommandFence();
    RenderCommandSemaphore* waits[] = {semaphore.get()};
    const RenderCommandList* lists[] = {list.get()};
    // This submission consumes the acquire semaphore, which is why the present below waits on
    // none.
    queue->executeCommandLists(lists, 1, waits, 1, nullptr, 0, fence.get());
    queue->waitForCommandFence(fence.get());
    // (7, 3) is the last texel of the 8 by 4 drawable, so the clear must cover the full area.
    // Reading it is valid only after the fence wait.
    const uint8_t* texel = static_cast<ExtendedRenderTexture*>(drawable)->getTexture()->texel(7, 3);
    ASSERT_NE(texel, nullptr);
    EXPECT_EQ(texel[2], 255); // red sits third in blue-green-red-alpha order
    EXPECT_EQ(texel[0], 0);
    EXPECT_TRUE(swapChain->present(index, nullptr, 0));
    swapChain->wait();
}

} // namespace
} // namespace ruzid
