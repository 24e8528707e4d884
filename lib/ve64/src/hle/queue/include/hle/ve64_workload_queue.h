// The workload queue: a ring of four workloads between the graphics thread, which fills
// them, and the "VE64 Workload" thread, which matches each against the previous game
// frame, decides how many display frames to draw for it and with which interpolation
// weights, and records and submits each of them. A second thread, "VE64 Idle", keeps
// the GPU busy with a tiny dispatch while the user configuration asks for it.
//
// Threads and blocking:
// - advanceToNextWorkload, repeatLastWorkload, waitForIdle and waitForWorkloadId are
//   called by the graphics thread; the first and the last block (the writer never moves
//   onto the slot the workload thread finished last, so it stays at most two slots
//   ahead). Every wait ends when the queue stops (stop(), which the destructor calls).
//   The queue is destroyed only once no other thread is inside a call on it: the
//   graphics thread, its only producer, is the one that destroys it, after its last
//   workload. A producer blocked on another thread is released by stop() and must
//   have returned before the queue is destroyed.
// - The workload thread holds workloadMutex for one whole workload; inside it it may
//   hold configurationMutex, then managerMutex, and it holds renderTargetMutex over
//   submissionMutex. cursorMutex, workloadIdMutex and interpolationMutex are taken
//   briefly and never together with another lock. The configuration mutex is released
//   before the thread waits for the present thread, which takes it first.
// - A frame's GPU work is complete when threadRenderFrame returns.
// - Either queue may be destroyed first: stopping one ends the other thread's waits on
//   it and detaches it from the other queue.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include <hlslmath/hlslmath.h>

#include "common/ve64_config.h"
#include "common/ve64_timer.h"
#include "hle/ve64_framebuffer_change.h"
#include "hle/ve64_game_frame.h"
#include "hle/ve64_shared_queue_resources.h"
#include "hle/ve64_workload.h"
#include "render/ve64_framebuffer_renderer.h"
#include "render/ve64_interpolation_processors.h"
#include "render/ve64_projection_processor.h"
#include "render/ve64_render_target_manager.h"

namespace VE64 {

class BufferUploader;
class PresentQueue;
class State;
class RasterShaderCache;
class RenderWorker;
class RSPProcessor;
class TextureCache;
class VertexProcessor;
struct ShaderLibrary;

// The per-workload snapshot the workload thread computes from the shared configuration.
struct WorkloadConfiguration {
    hlslpp::float2 resolutionScale = hlslpp::float2(1.0f, 1.0f);
    int32_t downsampleMultiplier = 1;
    float aspectRatioSource = 1.0f;
    float aspectRatioTarget = 1.0f;
    float aspectRatioScale = 1.0f;
    float extOriginPercentage = 1.0f;
    uint32_t targetRate = 0; // display frames per second, 0 without interpolation
    bool postBlendNoise = false;
    bool postBlendNoiseNegative = false;
};

// How many display frames one game frame gets and with which weights. o is the game's
// rate, l the target rate; Q grows by l per game frame and D by o per display frame, so
// a game frame gets (Q - D) / o frames and the remainders carry over.
class FrameSchedule {
public:
    // The frame count E of the next game frame. With matching off (not matched) the
    // accumulators stay; a paused workload, a rate of 0, a target not above the rate or
    // no presented framebuffer gives one plain frame and clears them.
    uint32_t plan(bool matched, bool paused, uint32_t o, uint32_t l, bool keyEmpty);
    // The weights of the next drawn frame (adds o to D when interpolating).
    void weights(bool paused, float debuggerWeight, float& curWeight, float& prevWeight);
    // A frame that is not drawn.
    void skipFrame() { D += rate; }
    // The frames left when a newer workload is waiting.
    void abandon(uint32_t remaining) { D += int64_t(rate) * remaining; }
    // 1 / l when interpolating, else 1 / o, 1 / 30 for a rate of 0.
    float deltaTime() const;

    bool interpolating = false;
    bool frameDrop = false; // the next interpolated game frame draws one frame fewer
    int64_t Q = 0;
    int64_t D = 0;
    uint32_t lastTarget = 0;
    uint32_t lastRate = 0;
    uint32_t rate = 0;   // o of the last plan
    uint32_t target = 0; // l of the last plan
};

// A framebuffer pair's drawing scale after the tall-frame rule: frames reaching 1.5
// times the VI height (360 rows without one) at a vertical scale of 2 or more are drawn
// at half the scale (at least 1) and half the downsampling.
struct PairScale {
    hlslpp::float2 scale;
    int32_t downsampleMultiplier = 1;
};
PairScale tallFrameScale(hlslpp::float2 scale, int32_t downsampleMultiplier, uint32_t viHeight, uint32_t fbHeight);

// The developer tools' limits: the pairs drawn (index + 1, else all) and the game calls
// each drawn pair may draw, counted across the pairs in order (index + 1 in total, else
// every call).
uint32_t framebufferPairLimit(int32_t pairIndex, uint32_t pairCount);
uint32_t pairGameCallLimit(int32_t callIndex, uint32_t totalCalls, uint32_t earlierCalls, uint32_t pairCalls);

// The renderer's performance line, printed at most once a second while its variable is
// set, and the slow-frame line.
class PerformanceLog {
public:
    // Adds a frame; the line when a second has passed since the last one (the first
    // frame starts the interval).
    std::optional<std::string> add(double gpuMs, uint32_t pairs, uint32_t calls, TimePoint now);
    // The line for a frame over 20 ms; none at or below it.
    static std::optional<std::string> slowFrame(double gpuMs, uint32_t pairs, uint32_t calls);

    uint64_t frames = 0;
    double gpuSum = 0.0;
    double gpuMax = 0.0;
    uint64_t pairsSum = 0;
    uint64_t callsSum = 0;
    TimePoint lastLine{};
};

class WorkloadQueue {
public:
    static constexpr uint32_t RingSize = WorkloadRingSize;

    struct External {
        ruzid::RenderDevice* device = nullptr;
        RenderWorker* worker = nullptr;           // "Workload Graphics": all GPU work of both threads
        BufferUploader* uploadUploader = nullptr; // stored, not used
        BufferUploader* matchUploader = nullptr;
        BufferUploader* tileUploader = nullptr;
        PresentQueue* presentQueue = nullptr;
        SharedQueueResources* sharedResources = nullptr;
        RasterShaderCache* rasterShaderCache = nullptr;
        TextureCache* textureCache = nullptr;
        const ShaderLibrary* shaderLibrary = nullptr;
        UserConfiguration::GraphicsAPI graphicsAPI = UserConfiguration::GraphicsAPI::Automatic;
    };

    WorkloadQueue();
    virtual ~WorkloadQueue();
    WorkloadQueue(const WorkloadQueue&) = delete;
    WorkloadQueue& operator=(const WorkloadQueue&) = delete;

    // Makes the GPU objects and processors, then starts the workload and idle threads.
    // Without a device (unit tests of the ring) only the threads start.
    void setup(const External& external);
    // Stops both threads and releases every waiter; the destructor calls it. A derived
    // queue calls it first in its own destructor.
    void stop();
    void reset();
    void updateMultisampling();

    // Makes this queue the state's workload ring and the target of its full
    // synchronisation's hand-overs (the workload, and the early present through the
    // state's screen update); the state reads the queue's "Ubershaders Only" switch.
    void connect(State& state);

    // Producer side, graphics thread.
    void advanceToNextWorkload();
    void repeatLastWorkload();
    uint32_t previousWriteCursor() const;
    void waitForIdle();
    void waitForWorkloadId(uint64_t id);
    // Also ends when `callerRunning` clears (the caller's own thread is stopping); the
    // caller wakes the wait with wakeWorkloadIdWaiters.
    void waitForWorkloadId(uint64_t id, const std::atomic<bool>& callerRunning);
    void wakeWorkloadIdWaiters();
    // The present queue is going away: once this returns the workload thread no longer
    // calls it. Called by the present queue when it stops.
    void detachPresentQueue();

    // Consumer side, workload thread.
    void threadAdvanceBarrier();
    void threadAdvanceWorkloadId(uint64_t id);
    void threadConfigurationUpdate(hlslpp::uint2 viSize, WorkloadConfiguration& configuration);
    void threadConfigurationValidate();
    // Draws one display frame of the current game frame; the GPU work is done on return.
    virtual void threadRenderFrame(GameFrame& curFrame, const GameFrame& prevFrame,
                                   const WorkloadConfiguration& configuration, const DebuggerRenderer& debuggerRenderer,
                                   const DebuggerCamera& debuggerCamera, float curWeight, float prevWeight,
                                   float deltaTime, const RenderTargetKey& targetKey, int32_t targetPairIndex,
                                   RenderTarget* interpolationTarget, uint32_t interpolationIndex, bool matchUploads,
                                   bool uploadedDrawData, bool tileUploads, bool lookAtUploads);
    // Microseconds since the workload began, which decide whether its later display
    // frames still fit the game frame's time budget or are skipped. Workload thread only;
    // a test replaces the clock so that the frames it counts do not depend on the load.
    virtual int64_t threadElapsedMicroseconds(const ElapsedTimer& sinceWorkloadStart) const;

    // The configuration a workload of that VI size gets (no side effects); the shared
    // resources' configuration mutex must be held by the caller.
    static WorkloadConfiguration computeConfiguration(hlslpp::uint2 viSize, const SharedQueueResources& shared);

    External ext;
    std::array<Workload, RingSize> workloads;
    int32_t cursor = 0;
    // Written only by the graphics thread (under cursorMutex); that thread may read it
    // without the lock, which is how the renderer state finds the slot it fills.
    std::atomic<int32_t> writeCursor{0};
    int32_t barrierCursor = RingSize - 1;
    std::mutex cursorMutex;
    std::condition_variable cursorCondition;
    uint64_t processedWorkloadId = 0;
    std::mutex workloadIdMutex;
    std::condition_variable workloadIdCondition;
    uint64_t lastPresentId = 0;
    bool idleActive = false;
    std::mutex idleMutex;
    std::condition_variable idleCondition;
    std::mutex submissionMutex;
    std::mutex workloadMutex;
    std::atomic<bool> threadsRunning{false};
    std::atomic<bool> ubershadersOnly{false};
    std::atomic<bool> ubershadersVisible{false};
    // Inverted by a developer shortcut; nothing reads it yet.
    std::atomic<bool> developerFlag{false};
    std::unique_ptr<FramebufferRenderer> framebufferRenderer;
    std::unique_ptr<RenderFramebufferManager> renderFramebufferManager;
    TileProcessor tileProcessor;
    LookAtProcessor lookAtProcessor;
    TransformProcessor transformProcessor;
    ProjectionProcessor projectionProcessor;
    std::unique_ptr<RSPProcessor> rspProcessor;
    std::unique_ptr<VertexProcessor> vertexProcessor;
    std::unique_ptr<RenderTarget> dummyDepthTarget;
    std::unique_ptr<ruzid::RenderQueryPool> queryPool;
    FramebufferChangePool changePool;
    ProfilingTimer renderFrameTimer{120};
    ProfilingTimer gpuTimer{120};
    ProfilingTimer matchTimer{120};
    ProfilingTimer workloadTimer{120};
    std::array<GameFrame, 2> gameFrames;
    uint32_t prevFrameIndex = 1;
    uint32_t curFrameIndex = 0;
    // Process-wide in effect: one queue draws per process.
    PerformanceLog performanceLog;

private:
    void renderThreadLoop();
    void idleThreadLoop();
    void processWorkload(uint32_t index, FrameSchedule& schedule, WorkloadConfiguration& configuration);

    std::thread renderThread;
    std::thread idleThread;
    // Held by the workload thread while it waits on the present queue.
    std::mutex peerMutex;
};

} // namespace VE64
