/*
 * Takes finished game workloads from a ring buffer and draws them on a render thread, making extra
 * in-between frames when the target rate exceeds the game's rate. The game side fills the slot at
 * writeCursor and publishes it; the render thread takes it at cursor, updates the configuration,
 * matches it with the previous game frame, asks FrameSchedule how many frames to draw and then
 * draws them. barrierCursor holds the writer back, while processedWorkloadId and the shared
 * interpolation records tell other threads how far drawing has come. setup must run before any
 * workload can be drawn, and stop has to wake all waiters before it joins the threads. A second
 * thread submits small idle dispatches when enabled, and free functions compute scales, draw
 * limits and log lines.
 */
#include "hle/ve64_workload_queue.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>

#include "hle/ve64_present_queue.h"
#include "hle/ve64_state.h"
#include "render/ve64_render_worker.h"
#include "render/ve64_rsp_processor.h"
#include "render/ve64_shader_library.h"

namespace VE64 {

namespace {

constexpr float DefaultDeltaTime = 1.0f / 30.0f;
constexpr int64_t NanosPerLine = 1000000000;
constexpr double SlowFrameMs = 20.0;

// Takes the mutex once so a waiter that already tested its predicate is asleep before
// the notification, then wakes every waiter.
void wakeAll(std::mutex& mutex, std::condition_variable& condition) {
    { std::lock_guard<std::mutex> lock(mutex); }
    condition.notify_all();
}

} // namespace

// Returns how many frames to draw for one workload. Q grows by the target rate l per workload and
// D by the game rate o per frame, so the remainder of the division carries over. With o = 24 and l
// = 60, the first call gives 60 / 24 = 2 frames and leaves D at 48; the next gives (120 - 48) / 24
// = 3.
uint32_t FrameSchedule::plan(bool matched, bool paused, uint32_t o, uint32_t l, bool keyEmpty) {
    rate = o;
    target = l;
    interpolating = false;
    // An unmatched workload is drawn once and leaves Q and D alone, so the cadence resumes where
    // it was.
    if (!matched) {
        return 1;
    }
    // The test on o also guards the division below. Clearing the accumulators here keeps an old
    // remainder from leaking into a later interpolated run.
    if (paused || o == 0 || l <= o || keyEmpty) {
        Q = D = 0;
        lastTarget = l;
        lastRate = o;
        return 1;
    }
    interpolating = true;
    // A remainder is only meaningful for the pair of rates it was built with, so a change of
    // either starts again from zero.
    if (o != lastRate || l != lastTarget) {
        Q = D = 0;
        lastTarget = l;
        lastRate = o;
    }
    Q += l;
    int64_t frames = (Q - D) / o;
    // Sheds one frame after the renderer had to wait for the presenter. Moving D by one step drops
    // the earliest frame: at 20 to 60, three frames become two, and the first of them begins at
    // weight 1/3 instead of 0. At least one frame is left.
    if (frames >= 2 && frameDrop) {
        frameDrop = false;
        D += o;
        frames -= 1;
    }
    return uint32_t(std::max<int64_t>(frames, 0));
}

// Has to be called once per drawn frame, after plan, because it advances D. The previous weight is
// read before the step and the current one after it, so consecutive frames join up. At 20 to 60
// the pairs are 0 and 1/3, 1/3 and 2/3, 2/3 and 1.
void FrameSchedule::weights(bool paused, float debuggerWeight, float& curWeight, float& prevWeight) {
    if (interpolating) {
        const double l = double(target);
        // The clamp matters when a remainder is carried over. At 24 to 60 the second workload
        // starts with D = 48 and Q = 120, which gives -12 / 60 and becomes 0.
        prevWeight = float(std::clamp(double(D - Q + int64_t(target)) / l, 0.0, 1.0));
        D += rate;
        curWeight = float(std::clamp(double(D - Q + int64_t(target)) / l, 0.0, 1.0));
    } else if (paused) {
        curWeight = debuggerWeight;
        prevWeight = 1.0f - curWeight;
    } else {
        curWeight = 1.0f;
        prevWeight = 0.0f;
    }
}

// Depends on the state left by the latest plan call, so it must be read after it. A rate of zero
// falls back to the default rather than dividing by zero.
float FrameSchedule::deltaTime() const {
    if (interpolating) {
        return 1.0f / float(target);
    }
    return rate != 0 ? 1.0f / float(rate) : DefaultDeltaTime;
}

// Halves the scale of framebuffers at least one and a half times as tall as the video output,
// provided the vertical scale is 2 or more. With viHeight 240 the limit is 360, so a scale of 4 by
// 4 with downsampling 2 becomes 2 by 2 with downsampling 1. Neither scale nor multiplier drops
// below 1 when halved.
PairScale tallFrameScale(hlslpp::float2 scale, int32_t downsampleMultiplier, uint32_t viHeight, uint32_t fbHeight) {
    const uint32_t limit = viHeight == 0 ? 360 : viHeight * 3 / 2;
    if (fbHeight >= limit && float(scale.y) >= 2.0f) {
        const hlslpp::float2 half(std::max(float(scale.x) * 0.5f, 1.0f), std::max(float(scale.y) * 0.5f, 1.0f));
        return {half, std::max(downsampleMultiplier, 2) / 2};
    }
    return {scale, downsampleMultiplier};
}

// Turns an inclusive index into a count: index 2 of 5 pairs gives 3. A negative index means no
// limit, and an index past the end is cut to pairCount.
uint32_t framebufferPairLimit(int32_t pairIndex, uint32_t pairCount) {
    return pairIndex >= 0 ? std::min(uint32_t(pairIndex) + 1, pairCount) : pairCount;
}

// Converts a call index counted over the whole workload into a count for one pair. Index 9 allows
// 10 calls; with 6 in earlier pairs, a pair of 8 gets 4. The next pair has 14 before it and gets
// 0, which is why the subtraction is done in signed 64 bits.
uint32_t pairGameCallLimit(int32_t callIndex, uint32_t totalCalls, uint32_t earlierCalls, uint32_t pairCalls) {
    const int64_t limit = callIndex >= 0 ? int64_t(callIndex) + 1 : int64_t(totalCalls);
    return uint32_t(std::min<int64_t>(pairCalls, std::max<int64_t>(limit - int64_t(earlierCalls), 0)));
}

// Collects samples and returns a summary line once the interval has passed, then starts over. The
// sample that completes the interval is part of its averages.
std::optional<std::string> PerformanceLog::add(double gpuMs, uint32_t pairs, uint32_t calls, TimePoint now) {
    // A default time point means that no interval has begun. The first sample starts one, so it
    // cannot produce a line itself.
    if (lastLine == TimePoint{}) {
        lastLine = now;
    }
    frames++;
    gpuSum += gpuMs;
    gpuMax = std::max(gpuMax, gpuMs);
    pairsSum += pairs;
    callsSum += calls;
    // The raw tick count is compared with a nanosecond constant, so TimePoint has to tick in
    // nanoseconds for the interval to be one second.
    if ((now - lastLine).count() < NanosPerLine) {
        return std::nullopt;
    }
    char line[256];
    const double n = double(frames);
    std::snprintf(
        line, sizeof(line), "[VE64 PERF] frames=%llu gpu_avg=%.2f ms gpu_max=%.2f ms fbPairs_avg=%.1f calls_avg=%.1f\n",
        static_cast<unsigned long long>(frames), gpuSum / n, gpuMax, double(pairsSum) / n, double(callsSum) / n);
    frames = 0;
    gpuSum = gpuMax = 0.0;
    pairsSum = callsSum = 0;
    lastLine = now;
    return std::string(line);
}

std::optional<std::string> PerformanceLog::slowFrame(double gpuMs, uint32_t pairs, uint32_t calls) {
    // Written as a negated comparison so that a NaN time yields no line either. Exactly 20 ms does
    // not count as slow.
    if (!(gpuMs > SlowFrameMs)) {
        return std::nullopt;
    }
    char line[128];
    std::snprintf(line, sizeof(line), "[VE64] GPU frame %.1f ms, fbPairs=%u, calls=%u\n", gpuMs, pairs, calls);
    return std::string(line);
}

WorkloadQueue::WorkloadQueue() {
    for (Workload& w : workloads) {
        w.reset();
    }
}

WorkloadQueue::~WorkloadQueue() { stop(); }

void WorkloadQueue::setup(const External& external) {
    ext = external;
    // Without both a device and a worker no rendering objects are created, so the other methods
    // test those pointers before use.
    if (ext.device != nullptr && ext.worker != nullptr) {
        rspProcessor = std::make_unique<RSPProcessor>(ext.device);
        vertexProcessor = std::make_unique<VertexProcessor>(ext.device);
        framebufferRenderer = std::make_unique<FramebufferRenderer>(ext.worker, ext.shaderLibrary);
        renderFramebufferManager = std::make_unique<RenderFramebufferManager>(ext.device);
        queryPool = ext.device->createQueryPool(2);
        projectionProcessor.setup(ext.worker);
        transformProcessor.setup(ext.worker);
        tileProcessor.setup(ext.worker);
        lookAtProcessor.setup(ext.worker);
    }
    if (ext.sharedResources != nullptr) {
        std::lock_guard<std::mutex> lock(ext.sharedResources->interpolationMutex);
        ext.sharedResources->workloadThreadStopped = false;
    }
    // The flag must be true before the threads start, since both loops test it first and would
    // return at once. Starting them last also lets them see the finished members without a lock.
    threadsRunning = true;
    renderThread = std::thread(&WorkloadQueue::renderThreadLoop, this);
    idleThread = std::thread(&WorkloadQueue::idleThreadLoop, this);
}

// The flag is cleared before any wake-up, as the waiters here include it in their predicates and
// would otherwise sleep again. The joinable tests allow a repeated call, such as an explicit stop
// followed by the destructor.
void WorkloadQueue::stop() {
    threadsRunning = false;
    wakeAll(cursorMutex, cursorCondition);
    wakeAll(idleMutex, idleCondition);
    wakeAll(workloadIdMutex, workloadIdCondition);
    if (ext.presentQueue != nullptr) {
        // The render thread may be inside waitForPresentId, which is not one of this queue's own
        // conditions, so it has to be woken through the present queue or the join below could
        // hang.
        ext.presentQueue->wakePresentIdWaiters();
        ext.presentQueue->detachWorkloadQueue();
    }
    if (ext.sharedResources != nullptr) {
        SharedQueueResources& shared = *ext.sharedResources;
        {
            std::lock_guard<std::mutex> lock(shared.interpolationMutex);
            shared.workloadThreadStopped = true;
            for (InterpolationProgress& progress : shared.interpolationProgress) {
                // Marking both the queue and its records as finished tells waiters on the
                // interpolation condition that no more frames will come.
                progress.renderingDone = true;
            }
        }
        shared.interpolationCondition.notify_all();
    }
    if (renderThread.joinable()) {
        renderThread.join();
    }
    if (idleThread.joinable()) {
        idleThread.join();
    }
    wakeAll(workloadIdMutex, workloadIdCondition);
}

void WorkloadQueue::reset() {
    for (Workload& w : workloads) {
        w.reset();
    }
    std::lock_guard<std::mutex> lock(cursorMutex);
    // Equal cursors mean that nothing is pending. The barrier starts one slot behind, as if the
    // last slot had just been finished, which lets the writer advance until it would enter that
    // slot.
    cursor = 0;
    writeCursor = 0;
    barrierCursor = RingSize - 1;
    {
        std::lock_guard<std::mutex> idLock(workloadIdMutex);
        processedWorkloadId = 0;
    }
    lastPresentId = 0;
}

// Takes no lock, so the caller has to make sure that the render thread is not drawing while these
// targets are destroyed.
void WorkloadQueue::updateMultisampling() {
    if (renderFramebufferManager != nullptr) {
        renderFramebufferManager->destroyAll();
    }
    dummyDepthTarget.reset();
    if (framebufferRenderer != nullptr) {
        framebufferRenderer->updateMultisampling();
    }
}

void WorkloadQueue::connect(State& state) {
    // The state gets the ring and the address of the write cursor, and the callbacks below capture
    // this queue and the state by reference. Both objects must therefore outlive the use of these
    // seams.
    state.attachWorkloadRing(workloads, &writeCursor);
    state.queueSeams.advanceToNextWorkload = [this] { advanceToNextWorkload(); };
    state.queueSeams.updateScreen = [&state](const VI& vi, bool fromFullSync) {
        // The developer switch that shows the RDRAM copy turns the full synchronisation's
        // early presents off.
        const PresentQueue* presentQueue = state.ext.presentQueue;
        if (fromFullSync && presentQueue != nullptr && presentQueue->presentFromRDRAM) {
            return;
        }
        state.updateScreen(vi, fromFullSync);
    };
    state.queueSeams.inspect = [&state] { state.inspect(); };
    state.queueSeams.ubershadersOnly = &ubershadersOnly;
}

// Publishes the slot just filled and moves the writer on, blocking while the next slot is the
// barrier. That slot belongs to the last finished workload, which the following one may still be
// matched against. During shutdown it goes ahead without waiting.
void WorkloadQueue::advanceToNextWorkload() {
    // The mask replaces a modulo and requires RingSize to be a power of two. In a ring of 4, slot
    // 3 is followed by slot 0.
    const int32_t next = (writeCursor.load() + 1) & int32_t(RingSize - 1);
    {
        std::unique_lock<std::mutex> lock(cursorMutex);
        cursorCondition.wait(lock, [&] { return next != barrierCursor || !threadsRunning; });
        writeCursor = next;
    }
    cursorCondition.notify_all();
}

void WorkloadQueue::repeatLastWorkload() {
    {
        std::lock_guard<std::mutex> lock(cursorMutex);
        // Stepping back to the last published slot makes the cursors differ, so the render thread
        // draws it again. This suits a paused workload, for which processWorkload leaves the
        // barrier alone; otherwise the barrier would move twice for one slot.
        cursor = int32_t(previousWriteCursor());
    }
    cursorCondition.notify_all();
}

uint32_t WorkloadQueue::previousWriteCursor() const {
    const int32_t w = writeCursor.load();
    return w == 0 ? RingSize - 1 : uint32_t(w - 1);
}

int64_t WorkloadQueue::threadElapsedMicroseconds(const ElapsedTimer& sinceWorkloadStart) const {
    return sinceWorkloadStart.elapsedMicroseconds();
}

// processWorkload holds this mutex from start to end, so acquiring it waits out the workload being
// drawn. Workloads still queued are not waited for.
void WorkloadQueue::waitForIdle() { std::lock_guard<std::mutex> lock(workloadMutex); }

// Compares with less-or-equal, so ids have to increase from workload to workload. It also returns
// when the queue stops, so a return does not prove that the workload was drawn.
void WorkloadQueue::waitForWorkloadId(uint64_t id) {
    std::unique_lock<std::mutex> lock(workloadIdMutex);
    workloadIdCondition.wait(lock, [&] { return id <= processedWorkloadId || !threadsRunning; });
}

// Lets the caller's own shutdown end the wait as well. Clearing callerRunning notifies nobody, so
// it must be followed by wakeWorkloadIdWaiters.
void WorkloadQueue::waitForWorkloadId(uint64_t id, const std::atomic<bool>& callerRunning) {
    std::unique_lock<std::mutex> lock(workloadIdMutex);
    workloadIdCondition.wait(lock, [&] { return id <= processedWorkloadId || !threadsRunning || !callerRunning; });
}

void WorkloadQueue::wakeWorkloadIdWaiters() { wakeAll(workloadIdMutex, workloadIdCondition); }

void WorkloadQueue::detachPresentQueue() {
    // The render thread holds this mutex while it waits for a present id, so the pointer cannot be
    // cleared in the middle of that call, and detaching blocks until the wait is over.
    std::lock_guard<std::mutex> lock(peerMutex);
    ext.presentQueue = nullptr;
}

// Releases the slot behind the one just finished and makes the finished slot the new barrier,
// which may unblock advanceToNextWorkload.
void WorkloadQueue::threadAdvanceBarrier() {
    {
        std::lock_guard<std::mutex> lock(cursorMutex);
        barrierCursor = (barrierCursor + 1) & int32_t(RingSize - 1);
    }
    cursorCondition.notify_all();
}

void WorkloadQueue::threadAdvanceWorkloadId(uint64_t id) {
    {
        std::lock_guard<std::mutex> lock(workloadIdMutex);
        processedWorkloadId = id;
    }
    workloadIdCondition.notify_all();
}

// Reads user settings and swap chain values that other threads change, so
// threadConfigurationUpdate calls it with the configuration mutex held.
WorkloadConfiguration WorkloadQueue::computeConfiguration(hlslpp::uint2 viSize, const SharedQueueResources& shared) {
    using UC = UserConfiguration;
    const UC& user = shared.userConfig;
    WorkloadConfiguration c;
    const uint32_t viWidth = viSize.x;
    const uint32_t viHeight = viSize.y;
    uint32_t minHeight;
    if (viHeight != 0) {
        // The lower bound of 60 keeps a very small video height from producing a huge integer
        // scale below.
        minHeight = std::max(viHeight, 60u);
        c.aspectRatioSource = float(viWidth) / float(viHeight);
    } else {
        minHeight = 240;
        c.aspectRatioSource = 4.0f / 3.0f;
    }
    const bool swapSized = shared.swapChainWidth != 0 && shared.swapChainHeight != 0;
    switch (user.aspectRatio) {
    case UC::AspectRatio::Manual:
        c.aspectRatioTarget = float(user.aspectTarget);
        break;
    case UC::AspectRatio::Expand:
        c.aspectRatioTarget =
            swapSized ? std::max(float(shared.swapChainWidth) / float(shared.swapChainHeight), c.aspectRatioSource)
                      : c.aspectRatioSource;
        break;
    case UC::AspectRatio::Original:
        c.aspectRatioTarget = c.aspectRatioSource;
        break;
    }
    switch (user.extAspectRatio) {
    case UC::AspectRatio::Expand:
        c.extOriginPercentage = 1.0f;
        break;
    case UC::AspectRatio::Manual: {
        c.extOriginPercentage = 0.0f;
        const float e = float(user.extAspectTarget) - c.aspectRatioSource;
        const float t = c.aspectRatioTarget - c.aspectRatioSource;
        if (swapSized && e > 0.0f && t > 0.0f) {
            // Expresses the extended ratio as a share of the widening. With source 4:3, target
            // 16:9 and extended 14:9 this is (2/9) / (4/9) = 0.5. The tests above exclude a zero
            // or negative divisor.
            c.extOriginPercentage = std::min(e / t, 1.0f);
        }
        break;
    }
    case UC::AspectRatio::Original:
        c.extOriginPercentage = 0.0f;
        break;
    }
    float m = 1.0f;
    switch (user.resolution) {
    case UC::Resolution::Manual:
        m = float(user.resolutionMultiplier);
        break;
    case UC::Resolution::WindowIntegerScale:
        if (shared.swapChainHeight != 0) {
            // Rounds up so that the image covers the window height: 1080 over 240 gives (1080 +
            // 239) / 240 = 5.
            m = float(std::max(1u, (shared.swapChainHeight + minHeight - 1) / minHeight));
        }
        break;
    case UC::Resolution::Original:
        break;
    }
    c.aspectRatioScale = c.aspectRatioTarget / c.aspectRatioSource;
    // Only the width takes the aspect factor. With a multiplier of 5, going from 4:3 to 16:9 gives
    // about 6.67 by 5.
    c.resolutionScale = hlslpp::float2(m * c.aspectRatioScale, m);
    c.downsampleMultiplier = user.downsampleMultiplier;
    switch (user.refreshRate) {
    case UC::RefreshRate::Display:
        c.targetRate = shared.swapChainRate;
        break;
    case UC::RefreshRate::Manual:
        c.targetRate = uint32_t(std::max(user.refreshRateTarget, 0));
        // More frames than the display can show would be wasted, so its rate is the ceiling once
        // known. A target of 0 turns matching and interpolation off.
        if (shared.swapChainRate != 0 && shared.swapChainRate < c.targetRate) {
            c.targetRate = shared.swapChainRate;
        }
        break;
    case UC::RefreshRate::Original:
        c.targetRate = 0;
        break;
    }
    c.postBlendNoise = shared.emulatorConfig.postBlendNoise;
    c.postBlendNoiseNegative = shared.emulatorConfig.postBlendNoiseNegative;
    return c;
}

void WorkloadQueue::threadConfigurationUpdate(hlslpp::uint2 viSize, WorkloadConfiguration& configuration) {
    SharedQueueResources& shared = *ext.sharedResources;
    bool sizeChanged;
    bool resetTargets;
    bool newConfig;
    bool idleWork;
    {
        std::lock_guard<std::mutex> lock(shared.configurationMutex);
        sizeChanged = shared.swapChainSizeChanged;
        // Consumed under the same lock as the sizes are read, so a later resize raises the flag
        // again for the next workload.
        shared.swapChainSizeChanged = false;
        configuration = computeConfiguration(viSize, shared);
        shared.resolutionScale = configuration.resolutionScale;
        shared.targetRate = configuration.targetRate;
        resetTargets = shared.newConfigResetTargets;
        newConfig = shared.newConfig;
        idleWork = shared.userConfig.idleWorkActive;
    }
    if (resetTargets || sizeChanged) {
        // Waited for without the configuration mutex: the present thread takes it before
        // it can report the frames shown.
        {
            std::unique_lock<std::mutex> lock(shared.interpolationMutex);
            shared.interpolationCondition.wait(lock, [&] {
                const InterpolationProgress& progress = shared.interpolationProgress[shared.interpolationIndex];
                // Targets may only be destroyed once the rendered frames have been shown. The two
                // stop flags keep this from blocking when one side is shutting down.
                return progress.presentedFrames >= progress.renderedFrames || shared.presentThreadStopped ||
                       !threadsRunning;
            });
        }
        {
            // The locks are taken in the order render target, manager, interpolation. Code that
            // needs more than one of them has to keep that order to avoid a deadlock.
            std::lock_guard<std::mutex> targetLock(shared.renderTargetMutex);
            std::lock_guard<std::mutex> lock(shared.managerMutex);
            if (renderFramebufferManager != nullptr) {
                renderFramebufferManager->destroyAll();
            }
            shared.renderTargetManager.destroyAll();
            shared.framebufferManager.destroyAllTileCopies();
            std::lock_guard<std::mutex> interpolationLock(shared.interpolationMutex);
            while (!shared.interpolationTargets.empty()) {
                shared.interpolationTargets.pop_back();
            }
        }
        std::lock_guard<std::mutex> lock(shared.configurationMutex);
        shared.newConfigResetTargets = false;
    }
    if (newConfig) {
        {
            std::lock_guard<std::mutex> lock(idleMutex);
            idleActive = idleWork;
        }
        idleCondition.notify_all();
    }
}

// Runs after the workload has been drawn, so newConfigValidated is raised only once a workload has
// gone through with the configuration.
void WorkloadQueue::threadConfigurationValidate() {
    SharedQueueResources& shared = *ext.sharedResources;
    std::lock_guard<std::mutex> lock(shared.configurationMutex);
    if (shared.newConfig) {
        shared.newConfigValidated = true;
        shared.newConfig = false;
    }
}

void WorkloadQueue::renderThreadLoop() {
    Thread::setCurrentThreadName("VE64 Workload");
    WorkloadConfiguration configuration;
    // Lives as long as the loop because the remainder in Q and D must carry over from one workload
    // to the next.
    FrameSchedule schedule;
    while (threadsRunning) {
        int32_t index = -1;
        {
            std::unique_lock<std::mutex> lock(cursorMutex);
            cursorCondition.wait(lock, [&] { return writeCursor != cursor || !threadsRunning; });
            if (threadsRunning) {
                index = cursor;
                // Advanced before drawing, so that during processWorkload a difference between the
                // cursors means that another workload is waiting. Completion is tracked separately
                // by the barrier.
                cursor = (index + 1) & int32_t(RingSize - 1);
            }
        }
        if (index >= 0) {
            processWorkload(uint32_t(index), schedule, configuration);
        }
    }
}

void WorkloadQueue::processWorkload(uint32_t P, FrameSchedule& schedule, WorkloadConfiguration& configuration) {
    SharedQueueResources& shared = *ext.sharedResources;
    std::lock_guard<std::mutex> workloadLock(workloadMutex);
    Workload& W = workloads[P];
    {
        std::lock_guard<std::mutex> lock(peerMutex);
        if (ext.presentQueue != nullptr) {
            ext.presentQueue->waitForPresentId(W.presentId, threadsRunning);
        }
    }
    // Leaves without advancing the id or the barrier; their waiters also test threadsRunning and
    // get out that way.
    if (!threadsRunning) {
        return;
    }
    const ElapsedTimer elapsed;
    workloadTimer.start();
    threadConfigurationUpdate(hlslpp::uint2(W.viWidth, W.viHeight), configuration);

    // Game frames: a paused workload already in the current frame is drawn again as it is.
    const std::span<Workload> queue(workloads);
    {
        const GameFrame& current = gameFrames[curFrameIndex];
        const bool repeat = W.paused && (current.workloads.empty() || current.workloads.front() == P);
        if (!repeat) {
            prevFrameIndex = curFrameIndex;
            curFrameIndex = 1 - curFrameIndex;
        }
    }
    GameFrame& cur = gameFrames[curFrameIndex];
    GameFrame& prev = gameFrames[prevFrameIndex];
    cur.set(queue, &P, 1);

    // The presented framebuffer among the pairs that may be shown early.
    RenderTargetKey key;
    int32_t targetPairIndex = -1;
    {
        std::lock_guard<std::mutex> lock(shared.managerMutex);
        shared.earlyPresentCandidates.clear();
        shared.seenColorImages.clear();
        // Walks backwards so that the last drawn pair for each address decides. Once an address is
        // seen, earlier pairs drawing to it are passed over, even if the later one was no
        // candidate.
        for (int32_t i = int32_t(W.fbPairCount) - 1; i >= 0; i--) {
            const FramebufferPair& pair = W.fbPairs[size_t(i)];
            const uint32_t address = pair.colorImage.address;
            if (pair.drawColorRect.isEmpty() || shared.seenColorImages.count(address) != 0) {
                continue;
            }
            const bool candidate = pair.earlyPresentCandidate();
            if (candidate) {
                shared.earlyPresentCandidates.push_back(address);
            }
            shared.seenColorImages.insert(address);
            if (candidate && key.isEmpty()) {
                const Framebuffer* fb = shared.framebufferManager.find(address);
                if (fb != nullptr && fb->presentSelected.load()) {
                    key =
                        RenderTargetKey(address, pair.colorImage.width, pair.colorImage.siz, Framebuffer::Type::Color);
                    targetPairIndex = i;
                }
            }
        }
    }

    bool matchUploads = false;
    bool tileUploads = false;
    bool lookAtUploads = false;
    if (configuration.targetRate != 0) {
        matchTimer.reset();
        matchTimer.start();
        cur.match(ext.worker, queue, prev, ext.matchUploader, matchUploads, tileUploads, lookAtUploads);
        matchTimer.end();
        matchTimer.log();
    }

    const uint32_t o = W.viOriginalRate;
    const uint32_t l = configuration.targetRate;
    // Must come before interpolating and deltaTime are read, since it sets the values behind both.
    const uint32_t E = schedule.plan(cur.matched, W.paused, o, l, key.isEmpty());
    const bool interpolating = schedule.interpolating;
    const float deltaTime = schedule.deltaTime();
    {
        std::lock_guard<std::mutex> lock(shared.configurationMutex);
        shared.gameRate = o;
    }

    // Progress records alternate per present.
    const bool newPresent = W.presentId != lastPresentId;
    InterpolationProgress* oldProgress;
    InterpolationProgress* progress;
    {
        std::unique_lock<std::mutex> lock(shared.interpolationMutex);
        oldProgress = &shared.interpolationProgress[shared.interpolationIndex];
        // A new present switches to the other record, so the presenter can finish the old one. A
        // repeated present reuses the same record and therefore waits until its frames are either
        // untouched or all shown.
        if (newPresent) {
            shared.interpolationIndex ^= 1u;
        } else if (interpolating) {
            shared.interpolationCondition.wait(lock, [&] {
                return oldProgress->presentedFrames == 0 ||
                       oldProgress->presentedFrames >= oldProgress->renderedFrames || shared.presentThreadStopped ||
                       !threadsRunning;
            });
        }
        progress = &shared.interpolationProgress[shared.interpolationIndex];
        *progress = InterpolationProgress{0, 0, E, false};
    }
    lastPresentId = W.presentId;

    const uint32_t S = shared.renderTargetManager.multisampling.sampleCount;
    // Counts the frames that need no interpolation target. Without multisampling the first frame
    // uses the regular target, so 3 frames need 2 extra ones; with multisampling all 3 need one.
    // This has to agree with the condition that picks a target in the loop.
    const uint32_t base = S < 2 ? 1 : (interpolating ? 0 : 1);
    // The comparison also protects the unsigned subtraction when E is 0 and base is 1.
    if (E > base) {
        std::lock_guard<std::mutex> lock(shared.interpolationMutex);
        while (shared.interpolationTargets.size() < E - base) {
            shared.interpolationTargets.push_back(std::make_unique<RenderTarget>(key.address, Framebuffer::Type::Color,
                                                                                 ruzid::RenderMultisampling(),
                                                                                 shared.renderTargetManager.usesHDR));
        }
    }

    // Time budget of one game frame, split evenly over its display frames.
    const int64_t frameMicros = o != 0 ? 1000000 / int64_t(o) : 0;
    const int64_t t0 = threadElapsedMicroseconds(elapsed);
    // Setup time comes off the budget first. At 20 Hz a frame has 50000 microseconds; after 5000
    // of setup, 45000 remain, or 15000 for each of 3 frames.
    const int64_t budget = frameMicros - t0;
    const int64_t perFrame = E != 0 ? budget / int64_t(E) : 0;
    uint32_t j = 0;
    uint32_t rendered = 0;
    int64_t sumMicros = 0;
    bool skipped = false;
    bool stop = false;
    for (uint32_t i = 0; i < E && threadsRunning; i++) {
        if (i > 0 && frameMicros != 0) {
            const int64_t spent = threadElapsedMicroseconds(elapsed) - t0;
            const int64_t average = rendered != 0 ? sumMicros / int64_t(rendered) : 0;
            // Skips a frame when drawing is behind its even share, or when one more frame of
            // average cost would overrun. With 15000 per frame, frame 1 is skipped if 16000 have
            // been spent. Frame 0 is exempt, so there is something to present.
            if (spent > perFrame * int64_t(i) || spent + average > budget) {
                // A skipped frame never reaches weights, where D normally advances, so the
                // schedule has to be told separately.
                schedule.skipFrame();
                skipped = true;
                continue;
            }
        }
        float curWeight;
        float prevWeight;
        schedule.weights(W.paused, W.debuggerRenderer.interpolationWeight, curWeight, prevWeight);

        RenderTarget* target = nullptr;
        uint32_t interpolationIndex = 0;
        if (interpolating && (S > 1 || i > 0)) {
            if (newPresent) {
                std::unique_lock<std::mutex> lock(shared.interpolationMutex);
                // Target j may still hold a frame of the previous present that has not been shown.
                // If 2 were rendered and 1 presented, target 1 must wait until the count reaches
                // 2, or the old image would be overwritten.
                if (oldProgress->renderedFrames != 0 && j < oldProgress->renderedFrames &&
                    oldProgress->presentedFrames <= j) {
                    shared.presentWaits++;
                    shared.interpolationCondition.wait(lock, [&] {
                        return oldProgress->presentedFrames > j || shared.presentThreadStopped || !threadsRunning;
                    });
                    // Having to wait means that rendering runs ahead of presentation, so the next
                    // plan drops a frame.
                    schedule.frameDrop = true;
                }
            }
            std::lock_guard<std::mutex> lock(shared.interpolationMutex);
            // j counts targets in use rather than loop steps, so skipped frames leave no gaps. The
            // index passed on is one higher because 0 stands for the regular target.
            target = shared.interpolationTargets[j].get();
            interpolationIndex = j + 1;
            j++;
        }

        const int64_t t1 = threadElapsedMicroseconds(elapsed);
        threadRenderFrame(cur, prev, configuration, W.debuggerRenderer, W.debuggerCamera, curWeight, prevWeight,
                          deltaTime, key, targetPairIndex, target, interpolationIndex, matchUploads, false, tileUploads,
                          lookAtUploads);
        const int64_t t2 = threadElapsedMicroseconds(elapsed);
        if (i == 0) {
            // Published after the first frame, so waiters on this id need not wait for the
            // in-between frames.
            threadAdvanceWorkloadId(W.workloadId);
        }
        if (interpolating && target != nullptr) {
            {
                std::lock_guard<std::mutex> lock(cursorMutex);
                // A waiting workload takes precedence over the remaining in-between frames. The
                // last frame never sets this, as nothing would be left to abandon.
                stop = i + 1 < E && writeCursor != cursor;
            }
            {
                std::lock_guard<std::mutex> lock(shared.interpolationMutex);
                progress->renderingDone = stop;
                progress->renderedFrames += 1;
                if (stop) {
                    // Of 3 planned frames, stopping after the first abandons 3 - 1 = 2.
                    schedule.abandon(E - (i + 1));
                }
            }
            shared.interpolationCondition.notify_all();
        }
        sumMicros += t2 - t1;
        rendered++;
        if (stop) {
            break;
        }
    }
    // With skipped frames the rendered count stays below the planned one, so the record has to be
    // closed explicitly. The early stop has already done so.
    if (skipped && !stop) {
        {
            std::lock_guard<std::mutex> lock(shared.interpolationMutex);
            progress->renderingDone = true;
        }
        shared.interpolationCondition.notify_all();
    }
    if (rendered == 0) {
        // Every frame skipped or the thread stopping: the present must not wait for it.
        threadAdvanceWorkloadId(W.workloadId);
    }

    threadConfigurationValidate();
    // A paused workload keeps its slot, because it can be drawn again through repeatLastWorkload.
    if (!W.paused) {
        threadAdvanceBarrier();
    }
    workloadTimer.end();
    workloadTimer.log();
    workloadTimer.reset();
}

// Idle work gives way to other submissions: if submissionMutex is taken, the round is skipped
// instead of waiting. Turning idleActive off takes effect at the next pass, when the thread goes
// back to sleep on the condition.
void WorkloadQueue::idleThreadLoop() {
    Thread::setCurrentThreadName("VE64 Idle");
    while (threadsRunning) {
        {
            std::unique_lock<std::mutex> lock(idleMutex);
            idleCondition.wait(lock, [&] { return idleActive || !threadsRunning; });
        }
        if (!threadsRunning) {
            break;
        }
        const ShaderLibraryEntry* idle = ext.shaderLibrary != nullptr ? &ext.shaderLibrary->idle : nullptr;
        if (ext.worker != nullptr && idle != nullptr && idle->pipeline != nullptr && submissionMutex.try_lock()) {
            ruzid::RenderCommandList* list = ext.worker->commandList.get();
            list->begin();
            list->setPipeline(idle->pipeline.get());
            list->setComputePipelineLayout(idle->pipelineLayout.get());
            list->dispatch(1, 1, 1);
            list->end();
            ext.worker->execute();
            // The worker's command list is reused each round, so the GPU must be done with it
            // before the mutex is released.
            ext.worker->wait();
            submissionMutex.unlock();
        }
        Thread::sleepMilliseconds(1);
    }
}

} // namespace VE64
