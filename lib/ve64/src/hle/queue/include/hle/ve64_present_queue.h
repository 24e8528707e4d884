// The present queue: a ring of four presents that the graphics thread queues on each
// video-interface update needing a new image, and the "VE64 Present" thread that shows
// them on the swap chain. The thread picks the framebuffer to show (the one the VI
// points at, the one the developer tools view, or a rendered early-present candidate),
// brings its render target up to date, composes the VI output into a swap-chain image,
// then calls the render hooks' draw callback (the UI) and draws the developer inspector
// over it. Interpolated frames rendered for
// a present are shown one after another, paced to the target rate.
//
// Threads and blocking:
// - advanceToNextPresent blocks the graphics thread while all four slots are taken; it
//   waits on the cursor condition (the thread notifies it when a present is done) and
//   returns when the thread stops. waitForPresentId blocks the workload thread.
//   stop() releases every waiter. The queue is destroyed only once no other thread is
//   inside a call on it: the graphics thread, its only caller besides the workload
//   thread, is the one that destroys it (after its last present), and stopping either
//   queue detaches the other queue's thread from it.
// - The thread waits for each frame's GPU fence (the worker is executed and waited for)
//   before it records the next image, so everything a frame's command list used,
//   including the draw hook's buffers, may be reused once the hook is called again.
// - A failed resize, acquire or present still counts the present as shown (its id is
//   notified, its interpolated frames consumed), so the workload thread never waits
//   on it forever; a later present retries the resize, after a back-off when the
//   window had room (ResizeBackOff).
// - presentMutex serialises framebuffer-manager work with the graphics thread, which
//   takes it while it uploads RDRAM for a present.
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "common/ve64_config.h"
#include "common/ve64_timer.h"
#include "hle/ve64_framebuffer.h"
#include "hle/ve64_framebuffer_change.h"
#include "hle/ve64_shared_queue_resources.h"
#include "hle/ve64_vi.h"
#include "ruzid/render_interface.h"

namespace VE64 {

class Inspector;
class RenderWorker;
class VIRenderer;
class WorkloadQueue;
struct ShaderLibrary;

struct Present {
    VI vi;
    std::vector<uint8_t> fbBytes;                 // the VI framebuffer's RDRAM bytes, for untracked framebuffers
    std::vector<FramebufferOperation> operations; // RDRAM uploads to carry out first
    uint32_t debugFramebufferAddress = 0;
    bool debugFramebufferSelected = false;
    bool paused = false;
    uint64_t presentId = 0;
    uint64_t workloadId = 0;
};

// What the present thread asks of the application's window: whether it moved to
// another display, and that display's refresh rate.
class PresentWindow {
public:
    virtual ~PresentWindow() = default;
    virtual bool detectWindowMoved() = 0;
    virtual void detectRefreshRate() = 0;
    virtual uint32_t getRefreshRate() const = 0;
};

// When the present thread tries the swap chain's resize again after it failed. A window
// that has room but gets no swap chain (its surface lost, or unusable since the swap chain
// was made; the window system going away) would otherwise drain the GPU and call the
// window system on every present: the next attempt waits FirstDelay, and each further
// failure doubles the wait up to LongestDelay.
// A success ends the back-off; a failure on a window without room (minimised) starts none,
// as its retry costs nothing and must follow the window's return at once.
struct ResizeBackOff {
    static constexpr std::chrono::nanoseconds FirstDelay = std::chrono::milliseconds(50);
    static constexpr std::chrono::nanoseconds LongestDelay = std::chrono::seconds(2);

    bool allows(TimePoint now) const { return delay.count() == 0 || now >= retryAt; }
    void failed(TimePoint now) {
        delay = delay.count() == 0 ? FirstDelay : std::min(delay * 2, LongestDelay);
        retryAt = now + delay;
    }
    void succeeded() { delay = std::chrono::nanoseconds(0); }

    std::chrono::nanoseconds delay{0}; // 0: no back-off
    TimePoint retryAt{};
};

class PresentQueue {
public:
    static constexpr uint32_t RingSize = 4;

    struct External {
        PresentWindow* appWindow = nullptr; // may be null: the rate is then left alone
        ruzid::RenderDevice* device = nullptr;
        ruzid::RenderSwapChain* swapChain = nullptr;
        RenderWorker* worker = nullptr; // "Present Graphics"
        WorkloadQueue* workloadQueue = nullptr;
        SharedQueueResources* sharedResources = nullptr;
        const ShaderLibrary* shaderLibrary = nullptr;
        UserConfiguration::GraphicsAPI graphicsAPI = UserConfiguration::GraphicsAPI::Automatic;
    };

    PresentQueue();
    virtual ~PresentQueue();
    PresentQueue(const PresentQueue&) = delete;
    PresentQueue& operator=(const PresentQueue&) = delete;

    // Makes the VI renderer and starts the present thread.
    void setup(const External& external);
    // Stops the thread and releases every waiter; the destructor calls it. A derived
    // queue calls it first in its own destructor.
    void stop();
    void reset();

    // Producer side, graphics thread.
    void advanceToNextPresent();
    void repeatLastPresent();
    uint32_t previousWriteCursor() const;
    void waitForIdle();
    // Ends when the present is shown or the thread stops.
    void waitForPresentId(uint64_t id);
    // Also ends when `callerRunning` clears; the caller wakes it with wakePresentIdWaiters.
    void waitForPresentId(uint64_t id, const std::atomic<bool>& callerRunning);
    void wakePresentIdWaiters();
    // The workload queue is going away: once this returns the present thread no longer
    // calls it. Called by the workload queue when it stops.
    void detachWorkloadQueue();

    // Consumer side, present thread.
    void threadAdvanceBarrier();
    void notifyPresentId(const Present& present);
    void skipInterpolation();
    // Shows one present; clears swapChainValid when the swap chain failed.
    virtual void threadPresent(Present& present, bool& swapChainValid);
    // The present thread's clock for the resize back-off.
    virtual TimePoint threadCurrentTime() const { return Timer::current(); }

    External ext;
    std::array<Present, RingSize> presents;
    int32_t cursor = 0;
    int32_t writeCursor = 0;
    int32_t barrierCursor = 0;
    std::mutex cursorMutex;
    std::condition_variable cursorCondition;
    uint64_t presentedId = 0;
    std::mutex presentIdMutex;
    std::condition_variable presentIdCondition;
    std::mutex idleMutex;
    std::atomic<bool> threadRunning{false};
    // Guards `inspector`: the application creates and destroys it under this lock, the
    // state builds its frames and the present thread draws it while holding it.
    std::recursive_mutex inspectorMutex;
    std::unique_ptr<Inspector> inspector; // the developer inspector; null unless open
    std::mutex presentMutex;
    Framebuffer viFramebuffer;
    FramebufferChangePool changePool;
    FramebufferChangePool operationsChangePool;
    std::atomic<bool> presentFromRDRAM{false};
    std::vector<std::unique_ptr<ruzid::RenderFramebuffer>> swapChainFramebuffers;
    std::unique_ptr<ruzid::RenderCommandSemaphore> acquireSemaphore;
    std::vector<std::unique_ptr<ruzid::RenderCommandSemaphore>> releaseSemaphores;
    std::unique_ptr<VIRenderer> viRenderer;
    ProfilingTimer presentTimer{120};
    TimePoint lastPresentTime{};
    VIHistory viHistory;
    bool presentWaitSupported = false;
    ResizeBackOff resizeBackOff; // present thread only

private:
    void threadLoop();
    // Swap-chain resize and the display's refresh rate; step 3 to 5 of a present.
    void updateSwapChain(bool& swapChainValid, uint32_t& lastRate, bool displayTiming);

    std::thread thread;
    // Held by the present thread while it waits on the workload queue.
    std::mutex peerMutex;
};

} // namespace VE64
