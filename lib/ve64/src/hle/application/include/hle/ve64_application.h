// The renderer's single entry object. The host describes the console (Core), calls
// setup once, then feeds it graphics tasks, video-interface updates and configuration
// changes. The application creates and owns every other renderer object: interpreter,
// state, window, GPU interface, device and swap chain, workers, uploaders, shader
// library, raster shader cache, texture cache, the workload and present queues and the
// record they share; end() tears them down in a fixed order, every renderer thread
// before the objects those threads use.
//
// Threads: everything but sdlEventFilter runs on the host's graphics thread, one call
// at a time. sdlEventFilter runs on the thread that delivers SDL events and touches
// only the inspector (under the present queue's inspector mutex) and atomic flags;
// end() takes the window's filter out before it destroys anything the filter reads.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "common/ve64_config.h"
#include "common/ve64_timer.h"
#include "hle/ve64_application_window.h"
#include "ruzid/render_interface.h"

namespace VE64 {

class BufferUploader;
class Interpreter;
class PresentQueue;
class RasterShaderCache;
class RenderWorker;
class State;
class TextureCache;
class WorkloadQueue;
struct SharedQueueResources;
struct ShaderLibrary;

struct ApplicationConfiguration {
    std::string appId = "ve64";
    std::filesystem::path appDataPath;
    bool detectDataPath = true;
    bool useConfigurationFile = true;
};

class Application final : public ApplicationWindow::Listener {
public:
    struct Core {
        ruzid::RenderWindow window;
        uint8_t* HEADER = nullptr;
        uint8_t* RDRAM = nullptr;
        uint8_t* DMEM = nullptr;
        uint8_t* IMEM = nullptr;
        uint32_t* MI_INTR_REG = nullptr;
        uint32_t* DPC_START_REG = nullptr;
        uint32_t* DPC_END_REG = nullptr;
        uint32_t* DPC_CURRENT_REG = nullptr;
        uint32_t* DPC_STATUS_REG = nullptr;
        uint32_t* DPC_CLOCK_REG = nullptr;
        uint32_t* DPC_BUFBUSY_REG = nullptr;
        uint32_t* DPC_PIPEBUSY_REG = nullptr;
        uint32_t* DPC_TMEM_REG = nullptr;
        // Status, origin, width, interrupt line, current line, burst, vertical sync,
        // horizontal sync, leap, horizontal start, vertical start, vertical burst, x
        // scale, y scale.
        uint32_t* VI_REGS[14] = {};
        void (*checkInterrupts)() = nullptr;
        // How the window's main-thread work reaches the host's main thread.
        MainThreadDispatcher mainThread;
    };

    enum class SetupResult : uint32_t {
        Success = 0,
        InvalidGraphicsAPI = 2,
        GraphicsAPINotFound = 3,
        GraphicsDeviceNotFound = 4,
    };

    enum class DeveloperShortcut : uint32_t {
        Inspector = 0,
        WorkloadQueueFlag = 1,
        PresentFromRDRAM = 2,
        TextureReplacements = 3,
    };

    // The renderer's thread counts for n hardware threads: raster shader compilation
    // threads, the cache's second count, texture streaming threads.
    struct ThreadCounts {
        uint32_t shaderCompile = 0;
        uint32_t shaderUber = 0;
        uint32_t textureStream = 0;
    };
    static ThreadCounts threadCountsFor(uint32_t hardwareThreads);

    // Makes the interface of an API (Vulkan or Metal); the default is the platform's
    // back end. Tests put in their own.
    using InterfaceFactory = std::function<std::unique_ptr<ruzid::RenderInterface>(UserConfiguration::GraphicsAPI)>;

    Application(const Core& core, const ApplicationConfiguration& appConfig);
    ~Application() override;
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    SetupResult setup(uint32_t threadId);
    void processDisplayLists(uint8_t* memory, uint32_t dlStartAddress, uint32_t dlEndAddress, bool isHLE);
    void updateScreen();
    void updateUserConfig(bool discardFBs);
    void updateEnhancementConfig();
    void updateMultisampling();
    void setFullScreen(bool enabled);
    void end();
    static bool checkDirectoryCreated(const std::filesystem::path& path);

    bool usesWindowMessageFilter() override { return userConfig.developerMode; }
    bool sdlEventFilter(SDL_Event* event) override;
    void processDeveloperShortcut(DeveloperShortcut shortcut);

    Core core;
    UserConfiguration userConfig;
    EmulatorConfiguration emulatorConfig;
    EnhancementConfiguration enhancementConfig;
    ApplicationConfiguration appConfig;
    UserConfiguration::GraphicsAPI chosenGraphicsAPI = UserConfiguration::GraphicsAPI::Automatic;
    // Raised when F1 creates the inspector; the state's next developer frame clears it
    // and turns the free camera off.
    std::atomic<bool> inspectorCreated{false};
    UserPaths userPaths;
    std::unique_ptr<Interpreter> interpreter;
    std::unique_ptr<State> state;
    std::unique_ptr<ApplicationWindow> appWindow;
    std::unique_ptr<ruzid::RenderDevice> device;
    std::unique_ptr<ruzid::RenderSwapChain> swapChain;
    std::unique_ptr<RenderWorker> framebufferGraphicsWorker;
    std::unique_ptr<BufferUploader> drawDataUploader;
    std::unique_ptr<BufferUploader> transformsUploader;
    std::unique_ptr<BufferUploader> tilesUploader;
    std::unique_ptr<BufferUploader> workloadVelocityUploader;
    std::unique_ptr<BufferUploader> workloadExtrasUploader;
    std::unique_ptr<BufferUploader> workloadTilesUploader;
    std::unique_ptr<RenderWorker> textureDirectWorker;
    std::unique_ptr<RenderWorker> textureCopyWorker;
    std::unique_ptr<RenderWorker> workloadGraphicsWorker;
    std::unique_ptr<RenderWorker> presentGraphicsWorker;
    std::unique_ptr<RasterShaderCache> rasterShaderCache;
    std::unique_ptr<TextureCache> textureCache;
    std::unique_ptr<ShaderLibrary> shaderLibrary;
    std::unique_ptr<WorkloadQueue> workloadQueue;
    std::unique_ptr<PresentQueue> presentQueue;
    std::unique_ptr<SharedQueueResources> sharedQueueResources;
    std::unique_ptr<ruzid::RenderInterface> renderInterface;
    uint32_t threadsAvailable = 1;
    ProfilingTimer dlApiProfiler{120};
    ProfilingTimer screenApiProfiler{120};

    // The high-precision decision of setup (16-bit colour targets).
    bool usesHDR = false;
    InterfaceFactory createInterface;

private:
    bool initHookCalled = false;
    bool fileDialogInitialized = false;
    // Waits for both queues, the shader compilations and the uber pipelines, then
    // rebuilds what depends on the sample count.
    void rebuildMultisampling();
};

} // namespace VE64
