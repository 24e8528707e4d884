// Frames per second for clear + one triangle + present at 640x480 into an SDL window
// on the Vulkan device, vsync off where the surface allows it. Compare with vkcube
// run on the same display and device (vkcube --c <frames> --present_mode 0).

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <SDL.h>
#include <SDL_vulkan.h>

#include "ruzid/ruzid.h"
#include "triangle_frag_spv.h"
#include "triangle_vert_spv.h"

namespace {

// SDL's video comes up once for the process and goes at its exit. The benchmark library
// calls the benchmark several times to size its run; bringing the video subsystem down
// and up again between those calls made SDL fall back, on a loaded machine, from the
// display's driver to its offscreen one, which has no Vulkan.
bool video_ready() {
    static const bool ready = [] {
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
            return false;
        }
        std::atexit(SDL_Quit);
        return true;
    }();
    return ready;
}

// The benchmark's window, gone on every way out of it.
struct Window {
    SDL_Window* sdl = SDL_CreateWindow("frame bench", 0, 0, 640, 480, SDL_WINDOW_VULKAN);
    ~Window() {
        if (sdl != nullptr) {
            SDL_DestroyWindow(sdl);
        }
    }
};

void BM_ClearTrianglePresent(benchmark::State& state) {
    if (!video_ready()) {
        state.SkipWithError("no display");
        return;
    }
    const Window window;
    if (window.sdl == nullptr) {
        // Without a window SDL would ask a driver without Vulkan for its extensions.
        state.SkipWithError((std::string("no Vulkan window: ") + SDL_GetError()).c_str());
        return;
    }
    unsigned count = 0;
    SDL_Vulkan_GetInstanceExtensions(window.sdl, &count, nullptr);
    std::vector<const char*> names(count);
    SDL_Vulkan_GetInstanceExtensions(window.sdl, &count, names.data());
    {
        auto renderInterface = ruzid::CreateVulkanInterface(std::vector<std::string>(names.begin(), names.end()));
        auto device = renderInterface ? renderInterface->createDevice("") : nullptr;
        if (!device) {
            state.SkipWithError("no Vulkan device");
            return;
        }
        auto queue = device->createCommandQueue(ruzid::RenderCommandListType::DIRECT);
        ruzid::RenderSwapChainDesc desc;
        desc.renderWindow.window = window.sdl;
        desc.format = ruzid::RenderFormat::B8G8R8A8_UNORM;
        desc.textureCount = 3;
        auto swapChain = queue->createSwapChain(desc);
        swapChain->setVsyncEnabled(false);
        if (!swapChain->resize()) {
            state.SkipWithError("no swap chain");
            return;
        }
        ruzid::RenderPipelineLayoutBuilder layoutBuilder;
        layoutBuilder.begin();
        layoutBuilder.addPushConstant(0, 0, 16, ruzid::RenderShaderStageFlag::PIXEL);
        layoutBuilder.end();
        auto layout = layoutBuilder.create(device.get());
        auto vs = device->createShader(triangle_vert_spv, sizeof(triangle_vert_spv), "main",
                                       ruzid::RenderShaderFormat::SPIRV);
        auto ps = device->createShader(triangle_frag_spv, sizeof(triangle_frag_spv), "main",
                                       ruzid::RenderShaderFormat::SPIRV);
        ruzid::RenderGraphicsPipelineDesc pipelineDesc;
        pipelineDesc.pipelineLayout = layout.get();
        pipelineDesc.vertexShader = vs.get();
        pipelineDesc.pixelShader = ps.get();
        pipelineDesc.renderTargetFormat[0] = ruzid::RenderFormat::B8G8R8A8_UNORM;
        pipelineDesc.renderTargetCount = 1;
        auto pipeline = device->createGraphicsPipeline(pipelineDesc);
        std::vector<std::unique_ptr<ruzid::RenderFramebuffer>> framebuffers;
        for (uint32_t i = 0; i < swapChain->getTextureCount(); i++) {
            const ruzid::RenderTexture* attachment = swapChain->getTexture(i);
            ruzid::RenderFramebufferDesc fb;
            fb.colorAttachments = &attachment;
            fb.colorAttachmentsCount = 1;
            framebuffers.push_back(device->createFramebuffer(fb));
        }
        auto list = queue->createCommandList();
        auto fence = device->createCommandFence();
        auto acquired = device->createCommandSemaphore();
        auto drawn = device->createCommandSemaphore();
        const ruzid::RenderViewport viewport{0, 0, 640, 480, 0, 1};
        const ruzid::RenderRect scissor{0, 0, 640, 480};
        const float colour[4] = {1.0f, 0.5f, 0.0f, 1.0f};
        for (auto _ : state) {
            uint32_t index = 0;
            if (!swapChain->acquireTexture(acquired.get(), &index)) {
                state.SkipWithError("acquire failed");
                break;
            }
            ruzid::RenderTexture* texture = swapChain->getTexture(index);
            list->begin();
            ruzid::RenderTextureBarrier toColor{texture, ruzid::RenderTextureLayout::COLOR_WRITE};
            list->barriers(ruzid::RenderBarrierStage::GRAPHICS, nullptr, 0, &toColor, 1);
            list->setFramebuffer(framebuffers[index].get());
            list->setViewports(&viewport, 1);
            list->setScissors(&scissor, 1);
            list->clearColor(0, {0.1f, 0.1f, 0.2f, 1.0f});
            list->setPipeline(pipeline.get());
            list->setGraphicsPipelineLayout(layout.get());
            list->setGraphicsPushConstants(0, colour);
            list->drawInstanced(3, 1, 0, 0);
            ruzid::RenderTextureBarrier toPresent{texture, ruzid::RenderTextureLayout::PRESENT};
            list->barriers(ruzid::RenderBarrierStage::NONE, nullptr, 0, &toPresent, 1);
            list->end();
            const ruzid::RenderCommandList* lists[] = {list.get()};
            ruzid::RenderCommandSemaphore* waits[] = {acquired.get()};
            ruzid::RenderCommandSemaphore* signals[] = {drawn.get()};
            queue->executeCommandLists(lists, 1, waits, 1, signals, 1, fence.get());
            swapChain->present(index, signals, 1);
            queue->waitForCommandFence(fence.get());
        }
        // The last present may still wait on its semaphore: an empty submission after it
        // signals once the queue has passed it, before the semaphores and the swap
        // chain go.
        queue->executeCommandLists(nullptr, 0, nullptr, 0, nullptr, 0, fence.get());
        queue->waitForCommandFence(fence.get());
        state.counters["fps"] =
            benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    }
}
BENCHMARK(BM_ClearTrianglePresent)->UseRealTime()->MinTime(2.0);

} // namespace
