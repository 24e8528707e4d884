// The renderer state behind one application: it owns the emulated geometry and raster
// co-processors, the TMEM texture manager and the tracking of console framebuffers,
// and turns their changes into recorded draw calls grouped by framebuffer pair and
// projection in the workload being filled. The interpreter and the dialect handlers
// drive it command by command.
// Must not know the GPU back ends: what it records the renderer's threads draw later.
// Used only on the graphics thread; the log counters are shared by the process.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include <hlslmath/hlslmath.h>

#include "common/ve64_config.h"
#include "common/ve64_timer.h"
#include "gbi/ve64_gbi.h"
#include "hle/ve64_developer_tools.h"
#include "hle/ve64_draw_call.h"
#include "hle/ve64_framebuffer_manager.h"
#include "hle/ve64_interpreter_state.h"
#include "hle/ve64_rdp.h"
#include "hle/ve64_rsp.h"
#include "hle/ve64_texture_manager.h"
#include "hle/ve64_vi.h"
#include "hle/ve64_workload.h"

namespace ruzid {
class RenderDevice;
class RenderSwapChain;
} // namespace ruzid

namespace VE64 {

class Application;
class ApplicationWindow;
class Interpreter;
class RenderWorker;
class ShaderLibrary;
class BufferUploader;
class WorkloadQueue;
class PresentQueue;
struct SharedQueueResources;
class RasterShaderCache;
class TextureUploads;
class FullSyncRenderer;
struct Present;

class State final : public InterpreterState {
public:
    // What the application hands the state at set-up; none of it is owned.
    struct External {
        Application* application = nullptr;
        ApplicationWindow* appWindow = nullptr;
        Interpreter* interpreter = nullptr;
        ruzid::RenderDevice* device = nullptr;
        ruzid::RenderSwapChain* swapChain = nullptr;
        RenderWorker* framebufferGraphicsWorker = nullptr;
        ShaderLibrary* shaderLibrary = nullptr;
        BufferUploader* drawDataUploader = nullptr;
        BufferUploader* transformsUploader = nullptr;
        BufferUploader* tilesUploader = nullptr;
        WorkloadQueue* workloadQueue = nullptr;
        PresentQueue* presentQueue = nullptr;
        SharedQueueResources* sharedQueueResources = nullptr;
        RasterShaderCache* rasterShaderCache = nullptr;
        TextureUploads* textureCache = nullptr;
        EmulatorConfiguration* emulatorConfig = nullptr;
        EnhancementConfiguration* enhancementConfig = nullptr;
        UserConfiguration* userConfig = nullptr;
        ProfilingTimer* presentTimer = nullptr;
        ProfilingTimer* workloadTimer = nullptr;
        UserConfiguration::GraphicsAPI graphicsAPI = UserConfiguration::GraphicsAPI::Automatic;
        // Raised by the application when it creates the inspector; the developer window
        // clears it. Null: never raised.
        std::atomic<bool>* inspectorCreated = nullptr;
        // Rebuilds what depends on the sample count, after the developer window changed it.
        std::function<void()> updateMultisampling;
    };

    struct SpriteCommandState {
        int32_t fbPairIndex = 0;
        uint32_t projectionIndex = 0;
        int32_t gameCallIndex = 0;
        int32_t gameCallCount = 0;
        uint64_t command = 0; // 0: none active
    };

    struct ExtendedState {
        hlslpp::float2 texcoordWrapPoint = hlslpp::float2(8092.0f, 8092.0f);
        uint16_t refreshRate = 0xFFFF; // none
        uint8_t renderToRAM = 255;     // use the emulator configuration
        bool vertexTestZActive = false;
        float ditherNoiseStrength = 1.0f;
        bool extendedRDRAM = false;
    };

    // Submitted pairs whose framebuffers changed format: 256 lines in the process;
    // pairs that need a sync: 512.
    static std::atomic<uint32_t> colorSyncLogCount;
    static std::atomic<uint32_t> pairSyncLogCount;

    State(uint8_t* RDRAM, uint32_t* miInterruptRegister, std::function<void()> checkInterrupts);
    ~State() override;

    // Copies the record (configurations left null keep the defaults). The GPU half
    // (StateRenderer::setup) calls it and then installs fullSyncRenderer.
    void setup(const External& external);
    void updateRenderFlagSampleCount();

    void updateDrawStatusAttribute(DrawAttribute attribute) { drawStatus.setChanged(attribute); }
    bool checkDrawState() {
        if (!drawStatus.isChanged()) {
            return false;
        }
        flush();
        return true;
    }
    void loadDrawState();
    void flush();
    void submitFramebufferPair(FramebufferPair::FlushReason reason);
    void flushFramebufferOperations(FramebufferPair& pair);
    void pushReturnAddress(DisplayList* position) { returnStack.push_back(position); }
    DisplayList* popReturnAddress();
    void startSpriteCommand(uint64_t word);
    void endSpriteCommand();
    // Host pointer to an RDRAM address: masked to the console's 8 MiB in the game
    // addressing mode; null for addresses past the read/write RDRAM.
    uint8_t* fromRDRAM(uint32_t address) const;
    void dpInterrupt();
    void spInterrupt();
    // The RDP's full synchronisation: closes the frame into the workload, uploads and
    // (with render to RAM) renders it, hands it over and begins the next one with the
    // extended command set off.
    void fullSync();
    // Replays one pair's texture loads and gives each of its tiles a texture hash or a
    // tile copy; both cursors advance.
    void fullSyncFramebufferPairTiles(Workload& workload, FramebufferPair& pair, uint32_t& loadCursor,
                                      uint32_t& tileCursor);
    // After an antialiasing change, with the queues idle.
    void updateMultisampling();

    void enableExtendedGBI(uint8_t opcode);
    void disableExtendedGBI();
    void setRefreshRate(uint16_t rate) { extended.refreshRate = rate; }
    void setRenderToRAM(uint8_t render) { extended.renderToRAM = render; }
    void setDitherNoiseStrength(float strength) { extended.ditherNoiseStrength = strength; }
    void setExtendedRDRAM(bool on) { extended.extendedRDRAM = on; }
    void setTexcoordWrapPoint(int16_t s, int16_t t);
    void clearExtended();

    void listProcessBegin() { dlCpuProfiler.start(); }
    void listProcessEnd() { dlCpuProfiler.end(); }
    // The state's timers as the developer window's frame-time plot shows them.
    std::array<NamedTimer, 3> profilingTimers() const;

    // Stamps a workload handed to the queue with the next workload id, the current
    // present id, the debugger's settings and whether it repeats a paused frame.
    void advanceWorkload(Workload& workload, bool paused);

    // Stamps a present with the next present id, the current workload id, the debugger's
    // view and whether it repeats a paused frame.
    void advancePresent(Present& present, bool paused);
    // A video-interface update (or an early present of the full synchronisation) turned
    // into a present when it needs a new image. Needs the present queue; linked with the
    // queues (ve64_queues), which it drives. Blocks while the present ring is full and on
    // the queue waits of the developer pause.
    void updateScreen(const VI& vi, bool fromFullSync);
    // The developer window, in developer mode and while the present queue holds an
    // inspector: one inspector frame with "Game editor" under the present queue's
    // inspector lock, then the edited configurations copied to the renderer threads.
    // Linked with the queues, whose inspector it draws.
    void inspect();
    // The workload ring takes over from the state's own workload: from then on the state
    // fills the slot at the write cursor, which only this thread moves.
    void attachWorkloadRing(std::span<Workload> ring, const std::atomic<int32_t>* writeCursor) {
        workloadRing = ring;
        ringWriteCursor = writeCursor;
    }

    // The workload being filled.
    Workload& workload() {
        return ringWriteCursor != nullptr ? workloadRing[size_t(*ringWriteCursor)] : *currentWorkload;
    }
    const EmulatorConfiguration& emulatorConfig() const { return *ext.emulatorConfig; }
    const EnhancementConfiguration& enhancementConfig() const { return *ext.enhancementConfig; }
    const UserConfiguration& userConfig() const { return *ext.userConfig; }

    // The interpreter's seam.
    State* handlerState() override { return this; }
    uint8_t* rdramBase() const override { return RDRAM; }
    void startDisplayListTimer() override { listProcessBegin(); }
    void endDisplayListTimer() override { listProcessEnd(); }
    void noteDisplayListStart(uint32_t address) override;
    void checkRDRAM() override;
    void clearReturnStack() override { returnStack.clear(); }
    size_t returnStackSize() const override { return returnStack.size(); }
    void setGBI(GBI* gbi) override { rsp->setGBI(gbi); }
    bool hasWorkloadQueue() const override { return ext.workloadQueue != nullptr || ringWriteCursor != nullptr; }
    uint32_t workloadWriteIndex() const override { return ringWriteCursor != nullptr ? uint32_t(*ringWriteCursor) : 0; }
    WorkloadCounts workloadCounts(uint32_t index) const override;

    uint8_t* RDRAM;
    uint32_t* miInterruptRegister;
    std::function<void()> checkInterrupts;
    std::unique_ptr<RSP> rsp;
    std::unique_ptr<RDP> rdp;
    TextureManager textureManager;
    FramebufferManager framebufferManager;
    FramebufferChangePool framebufferChangePool;
    uint64_t workloadCounter = 0;
    std::vector<uint64_t> evictedHashes;
    DrawCall drawCall;
    DrawStatus drawStatus;
    SpriteCommandState spriteCommand;
    bool lightsActive = false;
    std::vector<FramebufferOperation> pendingOperations;
    std::vector<uint32_t> pendingDiscards;
    std::vector<DisplayList*> returnStack;
    // The extra operands that RDP-half commands leave for the command after them.
    uint32_t rdpHalf1 = 0;
    uint32_t rdpHalf2 = 0;
    std::vector<Framebuffer*> changedFramebuffers;
    float sunLightIntensity = 1.5f;
    float sunLightDistance = 25000.0f;
    bool sunLightEnabled = false;
    bool rspLightDiffuseMixEnabled = false;
    float rspLightDiffuseMix = 1.0f;
    uint32_t displayListAddress = 0;
    uint64_t displayListCounter = 0;
    bool rdramCheckPending = true;
    uint32_t lastWorkloadIndex = 0;
    VI lastVI;
    uint64_t lastScreenHash = 0;
    uint32_t viChangeCount = 0;
    VIHistory viHistory;
    PresetDrawCallLibrary presetDrawCallLibrary;
    PresetLightsLibrary presetLightsLibrary;
    PresetMaterialLibrary presetMaterialLibrary;
    PresetSceneLibrary presetSceneLibrary;
    PresetDrawCallLibraryInspector presetDrawCallLibraryInspector;
    PresetLightsLibraryInspector presetLightsLibraryInspector;
    PresetMaterialLibraryInspector presetMaterialLibraryInspector;
    PresetSceneLibraryInspector presetSceneLibraryInspector;
    CameraController cameraController;
    DebuggerInspector debuggerInspector;
    ProfilingTimer dlCpuProfiler{120};
    ProfilingTimer screenCpuProfiler{120};
    ProfilingTimer screenVIProfiler{120};
    std::filesystem::path dumpingTexturesDirectory;
    bool configurationSaveQueued = false;
    uint64_t workloadId = 0;
    uint64_t presentId = 0;
    uint32_t nativeCopyCounter = 0;
    uint32_t renderFlagSampleCount = 0;
    External ext;
    ExtendedState extended;

    // The full synchronisation's two hand-overs to the queues: the workload handed to
    // the workload thread, and an early present of a VI snapshot. The queue library
    // builds on this one, so `WorkloadQueue::connect` fills them; a null member skips
    // its step (a state without queues, as in tests of the state alone).
    struct QueueSeams {
        std::function<void()> advanceToNextWorkload;
        std::function<void(const VI&, bool)> updateScreen;
        std::function<void()> inspect;
        // The workload queue's developer switch "Ubershaders Only", which the developer
        // window sets; null reads as off.
        const std::atomic<bool>* ubershadersOnly = nullptr;
    };
    QueueSeams queueSeams;
    // Whether the frame keeps to the uber pipelines: nothing is submitted for
    // specialisation and the state's own draws take no specialised pipeline.
    bool ubershadersOnly() const { return queueSeams.ubershadersOnly != nullptr && queueSeams.ubershadersOnly->load(); }
    // The GPU half of the full synchronisation; null until a device is set up.
    std::unique_ptr<FullSyncRenderer> fullSyncRenderer;

private:
    void textureStep();
    // The tiles a combiner samples under an other mode (LOD off): the last answer is
    // kept, since calls often change only their texture or colours.
    uint32_t sampledTileCount(uint64_t combiner, uint64_t otherMode);
    struct SampledTiles {
        uint64_t combiner = 0;
        uint64_t otherMode = 0;
        uint32_t count = 0;
        bool known = false;
    };
    SampledTiles lastSampledTiles;

    EmulatorConfiguration defaultEmulatorConfig;
    EnhancementConfiguration defaultEnhancementConfig;
    UserConfiguration defaultUserConfig;
    // The workload filled until the workload ring takes over.
    Workload ownWorkload;
    Workload* currentWorkload = &ownWorkload;
    std::span<Workload> workloadRing;
    const std::atomic<int32_t>* ringWriteCursor = nullptr;
};

inline void RDP::checkFramebufferPair() {
    if (colorImageChanged || depthImageChanged || state->workload().fbPairCount == 0) {
        openFramebufferPair();
    }
}

} // namespace VE64
