/*
 * Builds the renderer around one window, passes the host's work on to the objects that do it, and
 * takes everything apart again. setup goes in dependency order: state, window, device, workers,
 * swap chain, shaders, caches and last the two queues, which are handed plain pointers to what
 * they use. Settings live twice: in the application's own members, which the state reaches through
 * pointers, and as copies in the shared record, written under its configuration mutex. A change of
 * sample count first brings both queues to rest. The destructor calls end() too, so end() accepts
 * an application built only halfway.
 */
#include "hle/ve64_application.h"

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <system_error>
#include <thread>

#include <SDL.h>

#include "gui/ve64_file_dialog.h"
#include "gui/ve64_game_editor.h"
#include "hle/ve64_interpreter.h"
#include "hle/ve64_present_queue.h"
#include "hle/ve64_shared_queue_resources.h"
#include "hle/ve64_state.h"
#include "hle/ve64_state_renderer.h"
#include "hle/ve64_workload_queue.h"
#include "render/ve64_buffer_uploader.h"
#include "render/ve64_raster_shader.h"
#include "render/ve64_raster_shader_cache.h"
#include "render/ve64_render_target.h"
#include "render/ve64_render_worker.h"
#include "render/ve64_shader_library.h"
#include "render/ve64_texture_cache.h"
#include "rhi/ve64_render_hooks.h"
#include "ruzid/metal/metal_backend.h"
#include "ruzid/ruzid.h"

namespace VE64 {

namespace {

// The value of SDL's SDL_KEYDOWN, compared with the raw event type in sdlEventFilter.
constexpr uint32_t SdlKeyDown = 0x300;

// Flips a flag that other threads may read or write at the same time. A failed exchange reloads
// expected with the current value, so the next try stores the opposite of that: if true was read
// but the flag has become false, the loop ends up storing true and neither change is lost.
void invert(std::atomic<bool>& flag) {
    bool expected = flag.load();
    while (!flag.compare_exchange_weak(expected, !expected)) {
    }
}

// The interface for presenting to the host's window: on Vulkan with the surface
// extensions of the window's own window system.
std::unique_ptr<ruzid::RenderInterface> createPlatformInterface(UserConfiguration::GraphicsAPI api,
                                                                const ruzid::RenderWindow& window) {
    // A null result is how an API without a back end here is reported; setup turns it into
    // GraphicsAPINotFound.
    switch (api) {
    case UserConfiguration::GraphicsAPI::Vulkan:
        return ruzid::CreateVulkanInterfaceForWindow(window);
    case UserConfiguration::GraphicsAPI::Metal:
        return ruzid::CreateMetalInterface();
    case UserConfiguration::GraphicsAPI::D3D12:
    case UserConfiguration::GraphicsAPI::Automatic:
        return nullptr;
    }
    // Reached only with a value outside the enumeration, since each case above returns.
    return nullptr;
}

// setup and rebuildMultisampling both take the pattern from here, so shaders, raster cache and
// render targets agree on it. It reads the configured sample count, so setup calls it only after
// an unsupported count has been replaced.
ruzid::RenderMultisampling multisamplingFor(const UserConfiguration& config, const ruzid::RenderDevice& device) {
    return RasterShader::generateMultisamplingPattern(config.msaaSampleCount(),
                                                      device.getCapabilities().sampleLocations);
}

} // namespace

// Depends on the given count alone, not on the running machine, so the split can be checked for
// any number of hardware threads.
Application::ThreadCounts Application::threadCountsFor(uint32_t hardwareThreads) {
    return {RasterShaderCache::compileThreadCountFor(hardwareThreads),
            RasterShaderCache::uberThreadCountFor(hardwareThreads), streamThreadCountFor(hardwareThreads)};
}

// Prepares only what needs no device: the file dialog, the thread count and the data folder. The
// default interface factory captures its own copy of the window description, so it does not refer
// back to core, and createInterface can be replaced any time before setup.
Application::Application(const Core& givenCore, const ApplicationConfiguration& givenConfig)
    : core(givenCore), appConfig(givenConfig),
      createInterface([window = givenCore.window](UserConfiguration::GraphicsAPI api) {
          return createPlatformInterface(api, window);
      }) {
    FileDialog::initialize();
    // Pairs with end(), which finishes the dialog once and clears this flag, so the later call
    // from the destructor does not finish it again.
    fileDialogInitialized = true;
    const unsigned hardwareThreads = std::thread::hardware_concurrency();
    // hardware_concurrency may return 0 when the count is unknown; 0 and 1 both become 1, while 8
    // stays 8.
    threadsAvailable = hardwareThreads < 2 ? 1 : hardwareThreads;
    // With detection on, the detected path replaces whatever path the caller put in the
    // configuration.
    if (appConfig.detectDataPath) {
        appConfig.appDataPath = UserPaths::detectDataPath(appConfig.appId);
    }
    userPaths.setupPaths(appConfig.appDataPath);
    if (!userPaths.dataPath.empty()) {
        (void)checkDirectoryCreated(userPaths.dataPath); // a missing folder only loses the inspector's settings
    }
}

Application::~Application() {
    // A failed setup leaves a partly built application: stop what runs before the
    // objects it uses go, in the order end() would.
    end();
}

// Tells whether the folder is there afterwards. create_directories returns false for a folder that
// already exists, so that case is answered first. The error_code overloads report file system
// failures as false instead of throwing.
bool Application::checkDirectoryCreated(const std::filesystem::path& path) {
    std::error_code error;
    if (std::filesystem::is_directory(path, error)) {
        return true;
    }
    return std::filesystem::create_directories(path, error);
}

// Stops at the first failure and returns its reason. Whatever was built by then stays in the
// members and is released by end(), so a failing step needs no cleanup of its own. A new step
// belongs after everything whose pointer it takes, and its object needs a matching place in end().
Application::SetupResult Application::setup(uint32_t threadId) {
    // The host gives the user configuration; the renderer keeps no settings file here.
    interpreter = std::make_unique<Interpreter>();
    state = std::make_unique<State>(core.RDRAM, core.MI_INTR_REG, core.checkInterrupts);
    interpreter->setup(state.get());

    // The window comes before the device work because the swap chain is made on its handle, and
    // the refresh rate found here is copied into the shared record further down.
    appWindow = std::make_unique<ApplicationWindow>();
    appWindow->setup(core.window, this, threadId, core.mainThread);
    appWindow->detectRefreshRate();

    // Turns Automatic into a concrete API. Later steps use chosenGraphicsAPI and leave the user's
    // own setting unchanged.
    chosenGraphicsAPI = UserConfiguration::resolveGraphicsAPI(userConfig.graphicsAPI);
    // A device placed in the member beforehand is kept and the API check is skipped.
    // renderInterface must then be set as well, or the next test fails with GraphicsAPINotFound.
    if (device == nullptr) {
        // The text set here stands for a value that no case matches; a null refusal means the API
        // may be tried.
        const char* refusal = "Unknown Graphics API specified in configuration.\n";
        switch (chosenGraphicsAPI) {
        case UserConfiguration::GraphicsAPI::Vulkan:
            refusal = nullptr;
            break;
        case UserConfiguration::GraphicsAPI::Metal:
            // The Metal back end builds here only as a stand-in; no device runs on it.
            refusal = "Metal is not supported on this platform. Please select a different Graphics API.\n";
            break;
        case UserConfiguration::GraphicsAPI::D3D12:
            refusal = "D3D12 is not supported on this platform. Please select a different Graphics API.\n";
            break;
        case UserConfiguration::GraphicsAPI::Automatic:
            break; // resolved above; never reaches here
        }
        if (refusal != nullptr) {
            std::fputs(refusal, stderr);
            return SetupResult::InvalidGraphicsAPI;
        }
        renderInterface = createInterface(chosenGraphicsAPI);
        if (renderInterface != nullptr) {
            device = renderInterface->createDevice("");
        }
    }
    // The interface is tested before the device because a missing interface leaves both null. This
    // order keeps "no API" apart from "API present, but no usable device".
    if (renderInterface == nullptr) {
        std::fputs("Unable to initialize graphics API.\n", stderr);
        return SetupResult::GraphicsAPINotFound;
    }
    if (device == nullptr) {
        std::fputs("Unable to find compatible graphics device.\n", stderr);
        return SetupResult::GraphicsDeviceNotFound;
    }

    const ruzid::RenderDeviceDescription& description = device->getDescription();
    const ruzid::RenderDeviceCapabilities& capabilities = device->getCapabilities();
    std::printf("Device Name: %s\n", description.name.c_str());
    std::printf("Device Vendor: 0x%X\n", static_cast<uint32_t>(description.vendor));
    std::printf("Driver Version: 0x%llx\n", static_cast<unsigned long long>(description.driverVersion));

    // Settled once, before the first use: the sample count query, the shader library and the
    // render target manager must all work with the same colour format.
    switch (userConfig.internalColorFormat) {
    case UserConfiguration::InternalColorFormat::High:
        usesHDR = true;
        break;
    case UserConfiguration::InternalColorFormat::Automatic:
        usesHDR = capabilities.preferHDR;
        break;
    case UserConfiguration::InternalColorFormat::Standard:
        usesHDR = false;
        break;
    }

    // The hook sees a finished interface and device, before the renderer creates its own objects
    // on them. initHookCalled makes end() call the matching hook only if this one ran.
    if (RenderHookInit initHook = GetRenderHookInit(); initHook != nullptr) {
        initHook(renderInterface.get(), device.get());
        initHookCalled = true;
    }

    // The first three uploaders go to the state, the three workload ones to the workload queue, so
    // the two sides do not share an uploader.
    drawDataUploader = std::make_unique<BufferUploader>(device.get());
    transformsUploader = std::make_unique<BufferUploader>(device.get());
    tilesUploader = std::make_unique<BufferUploader>(device.get());
    workloadVelocityUploader = std::make_unique<BufferUploader>(device.get());
    workloadExtrasUploader = std::make_unique<BufferUploader>(device.get());
    workloadTilesUploader = std::make_unique<BufferUploader>(device.get());
    // Each worker serves one user: the state, the texture cache (a direct and a copy worker), the
    // workload queue or the present queue. Only the texture copy worker records copy command
    // lists.
    framebufferGraphicsWorker =
        std::make_unique<RenderWorker>(device.get(), "Framebuffer Graphics", ruzid::RenderCommandListType::DIRECT);
    textureDirectWorker =
        std::make_unique<RenderWorker>(device.get(), "Texture Direct", ruzid::RenderCommandListType::DIRECT);
    textureCopyWorker =
        std::make_unique<RenderWorker>(device.get(), "Texture Copy", ruzid::RenderCommandListType::COPY);
    workloadGraphicsWorker =
        std::make_unique<RenderWorker>(device.get(), "Workload Graphics", ruzid::RenderCommandListType::DIRECT);
    presentGraphicsWorker =
        std::make_unique<RenderWorker>(device.get(), "Present Graphics", ruzid::RenderCommandListType::DIRECT);

    ruzid::RenderSwapChainDesc swapChainDesc;
    swapChainDesc.renderWindow = appWindow->windowHandle;
    swapChainDesc.format = ruzid::RenderFormat::B8G8R8A8_UNORM;
    // A displayBuffering value of 1 asks for three swap chain textures, any other value for two.
    swapChainDesc.textureCount = userConfig.displayBuffering == 1 ? 3 : 2;
    // The latency limit is set only where the device can wait for a present: two frames on Vulkan,
    // one on other APIs. Without that ability the description keeps its defaults.
    if (capabilities.presentWait) {
        swapChainDesc.presentWaitEnabled = true;
        swapChainDesc.maxFrameLatency = chosenGraphicsAPI == UserConfiguration::GraphicsAPI::Vulkan ? 2 : 1;
    }
    // The swap chain comes from the present worker's own command queue, so that worker has to
    // exist first.
    swapChain = presentGraphicsWorker->commandQueue->createSwapChain(swapChainDesc);
    if (swapChain == nullptr) {
        // The present thread would have nothing to show into.
        std::fputs("Unable to create a swap chain on the window.\n", stderr);
        return SetupResult::GraphicsDeviceNotFound;
    }

    const uint32_t sampleCount = userConfig.msaaSampleCount();
    const ruzid::RenderSampleCounts colorCounts =
        device->getSampleCountsSupported(RenderTarget::colorBufferFormat(usesHDR));
    const ruzid::RenderSampleCounts depthCounts = device->getSampleCountsSupported(RenderTarget::depthBufferFormat());
    // The supported counts are bit masks in which the bit for n samples has the value n. With
    // colour 7 (1, 2 and 4 samples), depth 3 (1 and 2) and a wish for 4, 7 & 3 & 4 is 0 and
    // antialiasing is turned off. Both formats must support the count because colour and depth are
    // drawn together.
    if ((colorCounts & depthCounts & sampleCount) == 0) {
        userConfig.antialiasing = UserConfiguration::Antialiasing::None;
    }
    const ruzid::RenderMultisampling multisampling = multisamplingFor(userConfig, *device);

    shaderLibrary = std::make_unique<ShaderLibrary>(usesHDR, userConfig.hardwareResolve !=
                                                                 UserConfiguration::HardwareResolve::Disabled);
    // Both sets are attempted before the results are tested, so a failure in either one ends setup
    // at the same place.
    const bool commonShaders = shaderLibrary->setupCommonShaders(renderInterface.get(), device.get());
    const bool multisamplingShaders =
        shaderLibrary->setupMultisamplingShaders(renderInterface.get(), device.get(), multisampling);
    if (!commonShaders || !multisamplingShaders) {
        // Drawing with a pipeline that does not exist would fail on the first frame.
        std::fputs("Unable to create the renderer's shader pipelines.\n", stderr);
        return SetupResult::GraphicsDeviceNotFound;
    }

    const ThreadCounts threads = threadCountsFor(threadsAvailable);
    // The cache gets the finished shader library and the same multisampling pattern as the
    // library, so its pipelines match the targets they draw into.
    rasterShaderCache = std::make_unique<RasterShaderCache>(threads.shaderCompile, threads.shaderUber);
    rasterShaderCache->setup(device.get(), renderInterface->getCapabilities().shaderFormat, *shaderLibrary,
                             multisampling);

    textureCache = std::make_unique<TextureCache>(textureDirectWorker.get(), textureCopyWorker.get(),
                                                  threads.textureStream, shaderLibrary.get());
    // The limit for replacement textures follows from the device's dedicated video memory.
    textureCache->setReplacementPoolMaxSize(replacementPoolSizeFor(description.dedicatedVideoMemory));

    // All three objects are created before either queue is set up, because each queue is given a
    // pointer to the other and both are given the shared record.
    workloadQueue = std::make_unique<WorkloadQueue>();
    presentQueue = std::make_unique<PresentQueue>();
    sharedQueueResources = std::make_unique<SharedQueueResources>();

    // The shared record must exist by now, since both calls lock its mutex and write into it.
    // Filling it before the queues are set up means they find real settings there from the start.
    // False keeps the request to reset the render targets off.
    updateUserConfig(false);
    updateEnhancementConfig();
    {
        std::lock_guard<std::mutex> lock(sharedQueueResources->configurationMutex);
        sharedQueueResources->emulatorConfig = emulatorConfig;
    }
    {
        std::lock_guard<std::mutex> lock(sharedQueueResources->configurationMutex);
        const uint32_t width = swapChain->getWidth();
        const uint32_t height = swapChain->getHeight();
        // The change flag is raised only when the size differs from the recorded one, and in the
        // same locked section as the new size, so a reader under the mutex sees them together.
        if (width != sharedQueueResources->swapChainWidth || height != sharedQueueResources->swapChainHeight) {
            sharedQueueResources->swapChainWidth = width;
            sharedQueueResources->swapChainHeight = height;
            sharedQueueResources->swapChainSizeChanged = true;
        }
    }
    {
        std::lock_guard<std::mutex> lock(sharedQueueResources->configurationMutex);
        sharedQueueResources->swapChainRate = appWindow->getRefreshRate();
    }
    // The targets take the pattern and colour format the shaders were built with. This is done
    // before the queues receive the shared record.
    sharedQueueResources->renderTargetManager.setMultisampling(multisampling);
    sharedQueueResources->renderTargetManager.setUsesHDR(usesHDR);

    // The queue is lent these objects and the application keeps ownership, which is why end()
    // destroys both queues before any of them.
    workloadQueue->setup({.device = device.get(),
                          .worker = workloadGraphicsWorker.get(),
                          .uploadUploader = workloadVelocityUploader.get(),
                          .matchUploader = workloadExtrasUploader.get(),
                          .tileUploader = workloadTilesUploader.get(),
                          .presentQueue = presentQueue.get(),
                          .sharedResources = sharedQueueResources.get(),
                          .rasterShaderCache = rasterShaderCache.get(),
                          .textureCache = textureCache.get(),
                          .shaderLibrary = shaderLibrary.get(),
                          .graphicsAPI = chosenGraphicsAPI});
    presentQueue->setup({.appWindow = appWindow.get(),
                         .device = device.get(),
                         .swapChain = swapChain.get(),
                         .worker = presentGraphicsWorker.get(),
                         .workloadQueue = workloadQueue.get(),
                         .sharedResources = sharedQueueResources.get(),
                         .shaderLibrary = shaderLibrary.get(),
                         .graphicsAPI = chosenGraphicsAPI});

    State::External external;
    external.application = this;
    external.appWindow = appWindow.get();
    external.interpreter = interpreter.get();
    external.device = device.get();
    external.swapChain = swapChain.get();
    external.framebufferGraphicsWorker = framebufferGraphicsWorker.get();
    external.shaderLibrary = shaderLibrary.get();
    external.drawDataUploader = drawDataUploader.get();
    external.transformsUploader = transformsUploader.get();
    external.tilesUploader = tilesUploader.get();
    external.workloadQueue = workloadQueue.get();
    external.presentQueue = presentQueue.get();
    external.sharedQueueResources = sharedQueueResources.get();
    external.rasterShaderCache = rasterShaderCache.get();
    external.textureCache = textureCache.get();
    // The three configurations are passed by address, not copied, so the state sees a change to
    // the application's members directly, while the shared record changes only through the update
    // calls.
    external.emulatorConfig = &emulatorConfig;
    external.enhancementConfig = &enhancementConfig;
    external.userConfig = &userConfig;
    external.presentTimer = &dlApiProfiler;
    external.workloadTimer = &screenApiProfiler;
    external.graphicsAPI = chosenGraphicsAPI;
    external.inspectorCreated = &inspectorCreated;
    // Lets the state start the multisampling rebuild without owning any of the objects involved.
    // The callback captures this, and end() destroys the state first.
    external.updateMultisampling = [this] { updateMultisampling(); };
    StateRenderer::setup(*state, external, textureCache.get());
    // Connecting comes after StateRenderer::setup, so the queue meets a state that already has its
    // external objects.
    workloadQueue->connect(*state);
    state->rdp->setGBI();
    return SetupResult::Success;
}

// Runs one display list, which starts at memory plus the start address. The end address and the
// HLE flag are not read.
void Application::processDisplayLists(uint8_t* memory, uint32_t dlStartAddress, uint32_t, bool) {
    // While the debugger holds the frame no list is interpreted, but both interrupts are still
    // raised so the console's program does not wait for them. The display processor's one is
    // raised by hand because no list runs that could trigger it.
    if (state->debuggerInspector.paused) {
        state->dpInterrupt();
        state->spInterrupt();
    } else {
        dlApiProfiler.logAndRestart();
        interpreter->processDisplayLists(dlStartAddress, reinterpret_cast<DisplayList*>(memory + dlStartAddress));
        // The display processor's interrupt comes from the list's own full synchronisation.
        state->spInterrupt();
    }
    // A setting the developer window changed is settled once the workload thread has
    // taken it; no configuration file of the renderer's own is written here.
    if (state->configurationSaveQueued) {
        // updateUserConfig clears newConfigValidated under this mutex. As long as it is still
        // false the request stays queued, and the next display list looks again.
        std::lock_guard<std::mutex> lock(sharedQueueResources->configurationMutex);
        if (sharedQueueResources->newConfigValidated) {
            state->configurationSaveQueued = false;
        }
    }
}

// Copies the video registers into one VI value, so the state works on a fixed snapshot while the
// console may go on writing. The event filter is checked here because this call comes regularly on
// the graphics thread.
void Application::updateScreen() {
    appWindow->sdlCheckFilterInstallation();
    screenApiProfiler.logAndRestart();
    uint32_t* const* r = core.VI_REGS;
    VI vi;
    vi.status = *r[0];
    // Masks keep only the bits a field has: 24 for the origin, 12 for the width, 10 for the line
    // values. A raw origin of 0x80100280 becomes 0x100280.
    vi.origin = *r[1] & 0xFFFFFF;
    vi.width = *r[2] & 0xFFF;
    vi.intr = *r[3] & 0x3FF;
    vi.current = *r[4] & 0x3FF;
    vi.burst = *r[5];
    vi.v_sync = *r[6] & 0x3FF;
    vi.h_sync = *r[7];
    vi.leap = *r[8];
    vi.h_start = *r[9];
    vi.v_start = *r[10];
    vi.v_burst = *r[11];
    vi.x_scale = *r[12];
    vi.y_scale = *r[13];
    state->updateScreen(vi, false);
}

// Publishes the host's settings. The copy and its flags change under one lock, so a reader holding
// the mutex never meets new settings with old flags. Clearing newConfigValidated marks the copy as
// not yet taken, which processDisplayLists relies on.
void Application::updateUserConfig(bool discardFBs) {
    std::lock_guard<std::mutex> lock(sharedQueueResources->configurationMutex);
    sharedQueueResources->userConfig = userConfig;
    sharedQueueResources->newConfig = true;
    sharedQueueResources->newConfigResetTargets = discardFBs;
    sharedQueueResources->newConfigValidated = false;
}

// Raises no flag, unlike updateUserConfig: the new values are simply there for the next reader
// that takes the mutex.
void Application::updateEnhancementConfig() {
    std::lock_guard<std::mutex> lock(sharedQueueResources->configurationMutex);
    sharedQueueResources->enhancementConfig = enhancementConfig;
}

// Does nothing on a device without programmable sample locations, whose targets and pipelines then
// stay as setup made them.
void Application::updateMultisampling() {
    if (!device->getCapabilities().sampleLocations) {
        return;
    }
    rebuildMultisampling();
}

// Replaces everything built for the old sample count. The order matters: queues at rest,
// compilations finished, old pipelines destroyed, new shaders made, then cache and targets set up
// with the new pattern. It blocks the calling thread throughout.
void Application::rebuildMultisampling() {
    // First the latest workload and present the state has issued are waited for, then both queues
    // as a whole, so neither is still using a pipeline or target destroyed below.
    workloadQueue->waitForWorkloadId(state->workloadId);
    presentQueue->waitForPresentId(state->presentId);
    workloadQueue->waitForIdle();
    presentQueue->waitForIdle();
    // Compilation threads may still be building pipelines from the old shaders; they must finish
    // before destroyAll takes the results away.
    rasterShaderCache->waitForAll();
    rasterShaderCache->destroyAll();

    const ruzid::RenderMultisampling multisampling = multisamplingFor(userConfig, *device);
    if (!shaderLibrary->setupMultisamplingShaders(renderInterface.get(), device.get(), multisampling)) {
        std::fputs("Unable to create the renderer's multisampling shader pipelines.\n", stderr);
    }
    rasterShaderCache->setup(device.get(), renderInterface->getCapabilities().shaderFormat, *shaderLibrary,
                             multisampling);
    {
        // The present thread reads the progress records under this mutex.
        std::lock_guard<std::mutex> lock(sharedQueueResources->interpolationMutex);
        // Marking each record done releases a waiter that would otherwise keep waiting for frames
        // rendered into targets about to be destroyed. The notification follows once the mutex is
        // free, so the woken thread can take it at once.
        for (InterpolationProgress& progress : sharedQueueResources->interpolationProgress) {
            progress.renderingDone = true;
        }
    }
    sharedQueueResources->interpolationCondition.notify_all();
    // The old targets go before the new pattern is set, so none with the former sample count is
    // left to be reused. The workload queue and the state then renew what they hold themselves.
    sharedQueueResources->renderTargetManager.destroyAll();
    sharedQueueResources->renderTargetManager.setMultisampling(multisampling);
    workloadQueue->updateMultisampling();
    state->updateMultisampling();
    // The uber shader may be absent, hence the test. Waiting here means its new pipelines are
    // ready before drawing resumes.
    if (RasterShaderUber* uber = rasterShaderCache->getGPUShaderUber(); uber != nullptr) {
        uber->waitForPipelineCreation();
    }
}

void Application::setFullScreen(bool enabled) { appWindow->setFullScreen(enabled); }

// Can be called more than once and after a setup that failed at any step: resetting an empty
// pointer does nothing, and the two flags guard the calls that must happen only once. Objects go
// before those they hold pointers to.
void Application::end() {
    // The event filter reads the present queue and the state from the thread that
    // delivers SDL events: it goes before either does.
    if (appWindow != nullptr) {
        appWindow->removeEventFilter();
    }
    // The renderer's threads stop first: the state's, then both queues'.
    state.reset();
    workloadQueue.reset();
    presentQueue.reset();
    // The hook runs when the state and both queues are gone but the device and interface it was
    // given still exist.
    if (initHookCalled) {
        initHookCalled = false;
        if (RenderHookDeinit deinitHook = GetRenderHookDeinit(); deinitHook != nullptr) {
            deinitHook();
        }
    }
    drawDataUploader.reset();
    transformsUploader.reset();
    tilesUploader.reset();
    workloadVelocityUploader.reset();
    workloadExtrasUploader.reset();
    workloadTilesUploader.reset();
    sharedQueueResources.reset();
    // Both caches go before what they were built on: the texture cache was given its two workers
    // and the shader library, the raster cache the library and the device.
    rasterShaderCache.reset();
    textureCache.reset();
    framebufferGraphicsWorker.reset();
    textureDirectWorker.reset();
    textureCopyWorker.reset();
    // Released ahead of the present worker, whose command queue created it.
    swapChain.reset();
    workloadGraphicsWorker.reset();
    presentGraphicsWorker.reset();
    shaderLibrary.reset();
    // Nothing made on the device is left at this point. The interface goes last because it created
    // the device.
    device.reset();
    renderInterface.reset();
    if (fileDialogInitialized) {
        fileDialogInitialized = false;
        FileDialog::finish();
    }
}

// Offers the event to the inspector first, then looks for the shortcut keys. True means the event
// is consumed and should not reach the host.
bool Application::sdlEventFilter(SDL_Event* event) {
    // The inspector gets no input while a file dialog is open; the shortcut keys below still work
    // then.
    if (userConfig.developerMode && presentQueue != nullptr && state != nullptr && !FileDialog::isOpen.load()) {
        std::lock_guard<std::recursive_mutex> lock(presentQueue->inspectorMutex);
        if (presentQueue->inspector != nullptr && presentQueue->inspector->handleSdlEvent(event)) {
            return true;
        }
    }
    if (event->type != SdlKeyDown) {
        return false;
    }
    // Scancodes name the physical key, so the shortcuts do not depend on the keyboard layout. F1
    // to F4 are consumed even when the object they act on does not exist yet.
    switch (event->key.keysym.scancode) {
    case SDL_SCANCODE_F1:
        processDeveloperShortcut(DeveloperShortcut::Inspector);
        return true;
    case SDL_SCANCODE_F2:
        processDeveloperShortcut(DeveloperShortcut::WorkloadQueueFlag);
        return true;
    case SDL_SCANCODE_F3:
        processDeveloperShortcut(DeveloperShortcut::PresentFromRDRAM);
        return true;
    case SDL_SCANCODE_F4:
        processDeveloperShortcut(DeveloperShortcut::TextureReplacements);
        return true;
    default:
        return false;
    }
}

void Application::processDeveloperShortcut(DeveloperShortcut shortcut) {
    switch (shortcut) {
    case DeveloperShortcut::Inspector: {
        if (presentQueue == nullptr) {
            return;
        }
        // The inspector is created, used and destroyed under this mutex, so it cannot disappear
        // while another holder is working with it.
        std::lock_guard<std::recursive_mutex> lock(presentQueue->inspectorMutex);
        // The same key closes an open inspector. This comes before the developer mode test, so one
        // that is open can be closed even after the mode was turned off.
        if (presentQueue->inspector != nullptr) {
            presentQueue->inspector.reset();
            return;
        }
        if (!userConfig.developerMode) {
            std::fputs("Inspector is not available: developer mode is not enabled in the configuration.\n", stdout);
            return;
        }
        presentQueue->inspector = std::make_unique<Inspector>(device.get(), swapChain.get(), chosenGraphicsAPI,
                                                              appWindow != nullptr ? appWindow->sdlWindow : nullptr);
        // Without user paths the inspector is given no settings file.
        if (!userPaths.isEmpty()) {
            presentQueue->inspector->setIniPath(userPaths.imguiPath);
        }
        // Set once the inspector is complete; the state reads it through the pointer handed over
        // in setup.
        inspectorCreated = true;
        return;
    }
    case DeveloperShortcut::WorkloadQueueFlag:
        // The three flag shortcuts test their object because a key can arrive before setup has
        // created it.
        if (workloadQueue != nullptr) {
            invert(workloadQueue->developerFlag);
        }
        return;
    case DeveloperShortcut::PresentFromRDRAM:
        if (presentQueue != nullptr) {
            invert(presentQueue->presentFromRDRAM);
        }
        return;
    case DeveloperShortcut::TextureReplacements:
        if (textureCache != nullptr) {
            invert(textureCache->textureMap.replacementMapEnabled);
        }
        return;
    }
}

} // namespace VE64
