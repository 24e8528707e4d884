#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "hle/ve64_present_queue.h"
#include "hle/ve64_workload_queue.h"
#include "render/ve64_render_worker.h"
#include "test_support/fake_render_device.h"
#include "test_support/wait.h"

namespace {

using namespace std::chrono_literals;
using VE64::GameFrame;
using VE64::Present;
using VE64::PresentQueue;
using VE64::SharedQueueResources;
using VE64::WorkloadQueue;

// A workload queue whose frames draw nothing: it records the ids of the workloads it
// drew and, while `hold` is set, keeps its thread inside the frame.
class RecordingWorkloadQueue final : public WorkloadQueue {
public:
    ~RecordingWorkloadQueue() override { stop(); }

    struct Frame {
        uint64_t workloadId;
        VE64::RenderTarget* target;
        uint32_t interpolationIndex;
        float curWeight;
        float prevWeight;
        bool prevMatched;
    };

    void threadRenderFrame(GameFrame& cur, const GameFrame& prev, const VE64::WorkloadConfiguration&,
                           const VE64::DebuggerRenderer&, const VE64::DebuggerCamera&, float curWeight,
                           float prevWeight, float, const VE64::RenderTargetKey&, int32_t, VE64::RenderTarget* target,
                           uint32_t index, bool, bool, bool, bool) override {
        const uint32_t slot = cur.workloads.front();
        {
            std::lock_guard<std::mutex> lock(cursorMutex);
            if (slot == uint32_t(writeCursor.load())) {
                writerInDrawnSlot = true;
            }
        }
        drawn.push_back(workloads[slot].workloadId);
        frames.push_back({workloads[slot].workloadId, target, index, curWeight, prevWeight, prev.matched});
        clockMicros += frameCost.load();
        while (hold && threadsRunning) {
            std::this_thread::sleep_for(1ms);
        }
    }

    // The workload thread's clock stands still but for the frames it draws, each of
    // which costs `frameCost` microseconds: whether a workload's later frames still fit
    // its game frame's time budget is then up to the test, not to the machine's load.
    int64_t threadElapsedMicroseconds(const VE64::ElapsedTimer& sinceWorkloadStart) const override {
        if (sinceWorkloadStart.startTime != clockStart) {
            clockStart = sinceWorkloadStart.startTime;
            clockMicros = 0;
        }
        return clockMicros;
    }

    std::vector<uint64_t> drawn;
    std::vector<Frame> frames;
    std::atomic<int64_t> frameCost{0};
    mutable VE64::TimePoint clockStart{};
    mutable int64_t clockMicros = 0;
    std::atomic<bool> hold{false};
    bool writerInDrawnSlot = false;
};

// A present queue that shows nothing: it records the ids it showed and, while `hold` is
// set, keeps its thread inside the present.
class RecordingPresentQueue final : public PresentQueue {
public:
    ~RecordingPresentQueue() override { stop(); }

    void threadPresent(Present& present, bool&) override {
        entered = true;
        while (hold && threadRunning) {
            std::this_thread::sleep_for(1ms);
        }
        shown.push_back(present.presentId);
        if (ext.sharedResources != nullptr) {
            // Every frame rendered so far counts as shown.
            SharedQueueResources& shared = *ext.sharedResources;
            {
                std::lock_guard<std::mutex> lock(shared.interpolationMutex);
                VE64::InterpolationProgress& p = shared.interpolationProgress[shared.interpolationIndex];
                p.presentedFrames = std::max(p.presentedFrames, p.renderedFrames);
            }
            shared.interpolationCondition.notify_all();
        }
        notifyPresentId(present);
    }

    // The present thread's clock stands still but where the test moves it.
    VE64::TimePoint threadCurrentTime() const override { return VE64::TimePoint(std::chrono::nanoseconds(now.load())); }

    std::vector<uint64_t> shown;
    std::atomic<bool> hold{false};
    std::atomic<bool> entered{false};
    std::atomic<int64_t> now{0}; // nanoseconds
};

// Fills the write slot as the full synchronisation does and publishes it.
void publishWorkload(WorkloadQueue& queue, uint64_t id) {
    VE64::Workload& w = queue.workloads[size_t(queue.writeCursor.load())];
    w.workloadId = id;
    w.presentId = 0;
    w.paused = false;
    queue.advanceToNextWorkload();
}

void publishPresent(PresentQueue& queue, uint64_t id) {
    Present& p = queue.presents[size_t(queue.writeCursor)];
    p.presentId = id;
    p.workloadId = 0;
    queue.advanceToNextPresent();
}

template <typename F> bool finishesWithin(std::future<F>& f, std::chrono::milliseconds limit) {
    return f.wait_for(limit) == std::future_status::ready;
}

TEST(WorkloadRing, TenThousandWorkloadsAreDrawnInOrderWithoutPassingTheBarrier) {
    SharedQueueResources shared;
    RecordingWorkloadQueue queue;
    queue.setup({.sharedResources = &shared});
    constexpr uint64_t Count = 10000;
    for (uint64_t id = 1; id <= Count; id++) {
        publishWorkload(queue, id);
        std::lock_guard<std::mutex> lock(queue.cursorMutex);
        ASSERT_NE(queue.writeCursor.load(), queue.barrierCursor) << id;
    }
    queue.waitForWorkloadId(Count);
    queue.waitForIdle();
    ASSERT_EQ(queue.drawn.size(), Count);
    for (uint64_t i = 0; i < Count; i++) {
        ASSERT_EQ(queue.drawn[i], i + 1);
    }
    EXPECT_FALSE(queue.writerInDrawnSlot);
    // The hand-shake: the first workload applied the initial configuration.
    EXPECT_TRUE(shared.newConfigValidated);
    EXPECT_FALSE(shared.newConfig);
}

TEST(WorkloadRing, PreviousWriteCursorWrapsToTheLastSlot) {
    WorkloadQueue queue;
    EXPECT_EQ(queue.previousWriteCursor(), 3u);
    queue.advanceToNextWorkload(); // no thread: nothing holds the barrier
    EXPECT_EQ(queue.previousWriteCursor(), 0u);
    PresentQueue presents;
    EXPECT_EQ(presents.previousWriteCursor(), 3u);
}

// The program's graphics thread both produces and, after its last workload, destroys
// the queues; a producer blocked on another thread is released by stop() and is out
// of the queue before it goes.
TEST(WorkloadRing, StoppingReleasesBlockedProducers) {
    SharedQueueResources shared;
    RecordingWorkloadQueue queue;
    queue.hold = true;
    queue.setup({.sharedResources = &shared});
    publishWorkload(queue, 1);
    publishWorkload(queue, 2);
    // Slot 3 is the barrier until the first workload is finished, which `hold` keeps
    // from happening: neither call can return before the stop. The short wait only
    // gives them the time to reach their waits.
    auto advance = std::async(std::launch::async, [&] { publishWorkload(queue, 3); });
    auto waitId = std::async(std::launch::async, [&] { queue.waitForWorkloadId(99); });
    EXPECT_FALSE(finishesWithin(advance, 50ms));
    EXPECT_FALSE(finishesWithin(waitId, 1ms));
    queue.stop();
    EXPECT_TRUE(finishesWithin(advance, 10000ms));
    EXPECT_TRUE(finishesWithin(waitId, 10000ms));
    // The futures join their threads before the queue is destroyed.
}

TEST(PresentRing, StoppingReleasesABlockedPublisher) {
    SharedQueueResources shared;
    RecordingPresentQueue queue;
    queue.hold = true;
    queue.setup({.sharedResources = &shared});
    publishPresent(queue, 1);
    ASSERT_TRUE(test_support::wait_until([&] { return queue.entered.load(); }))
        << "the present thread never took frame 1";
    publishPresent(queue, 2);
    publishPresent(queue, 3);
    auto advance = std::async(std::launch::async, [&] { publishPresent(queue, 4); });
    auto waitId = std::async(std::launch::async, [&] { queue.waitForPresentId(99); });
    EXPECT_FALSE(finishesWithin(advance, 50ms));
    queue.stop();
    EXPECT_TRUE(finishesWithin(advance, 10000ms));
    EXPECT_TRUE(finishesWithin(waitId, 10000ms));
}

TEST(PresentRing, TenThousandPresentsAreAllAccountedFor) {
    SharedQueueResources shared;
    RecordingPresentQueue queue;
    queue.setup({.sharedResources = &shared});
    constexpr uint64_t Count = 10000;
    for (uint64_t id = 1; id <= Count; id++) {
        publishPresent(queue, id);
    }
    queue.waitForPresentId(Count);
    queue.waitForIdle();
    ASSERT_FALSE(queue.shown.empty());
    EXPECT_EQ(queue.shown.back(), Count);
    for (size_t i = 1; i < queue.shown.size(); i++) {
        ASSERT_LT(queue.shown[i - 1], queue.shown[i]);
    }
}

TEST(PresentRing, PresentsQueuedBehindNewerOnesAreSkippedButNotified) {
    SharedQueueResources shared;
    shared.interpolationProgress[0].totalFrames = 3;
    RecordingPresentQueue queue;
    // Published before the thread runs, as if it were busy with an earlier one.
    publishPresent(queue, 1);
    publishPresent(queue, 2);
    publishPresent(queue, 3);
    queue.setup({.sharedResources = &shared});
    queue.waitForPresentId(3);
    queue.waitForIdle();
    EXPECT_EQ(queue.shown, (std::vector<uint64_t>{3}));
    // A skipped present gives up its interpolated frames.
    EXPECT_EQ(shared.interpolationProgress[0].presentedFrames, 3u);
    EXPECT_EQ(queue.barrierCursor, 3);
}

TEST(PresentRing, TheWorkloadThreadWaitsForThePrecedingPresent) {
    SharedQueueResources shared;
    RecordingPresentQueue presents;
    presents.hold = true;
    RecordingWorkloadQueue workloads;
    presents.setup({.workloadQueue = &workloads, .sharedResources = &shared});
    workloads.setup({.presentQueue = &presents, .sharedResources = &shared});
    publishPresent(presents, 1);
    VE64::Workload& w = workloads.workloads[0];
    w.workloadId = 1;
    w.presentId = 1;
    workloads.advanceToNextWorkload();
    std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(workloads.drawn.empty());
    presents.hold = false;
    workloads.waitForWorkloadId(1);
    EXPECT_EQ(workloads.drawn, (std::vector<uint64_t>{1}));
}

// A 30 fps game shown at 60: every workload has one pair drawing the framebuffer the
// present thread showed last.
class InterpolatedWorkloadTest : public ::testing::Test {
protected:
    static constexpr uint32_t ColorAddress = 0x100000;

    InterpolatedWorkloadTest() {
        shared.userConfig.refreshRate = VE64::UserConfiguration::RefreshRate::Manual;
        shared.userConfig.refreshRateTarget = 60;
        shared.framebufferManager.get(ColorAddress, 2, 320, 240).presentSelected = true;
        queue.setup({.sharedResources = &shared});
    }

    void publish(uint64_t id, uint64_t presentId) {
        VE64::Workload& w = queue.workloads[size_t(queue.writeCursor.load())];
        w.fbPairs.resize(1);
        w.fbPairCount = 1;
        VE64::FramebufferPair& pair = w.fbPairs[0];
        pair.colorImage.address = ColorAddress;
        pair.colorImage.siz = 2;
        pair.colorImage.width = 320;
        pair.drawColorRect = VE64::FixedRect(0, 0, 320 * 4, 240 * 4);
        w.viOriginalRate = 30;
        w.viWidth = 320;
        w.viHeight = 240;
        w.workloadId = id;
        w.presentId = presentId;
        w.paused = false;
        queue.advanceToNextWorkload();
        queue.waitForWorkloadId(id);
        queue.waitForIdle();
    }

    // What the present thread does once it showed every frame of the present.
    void presentAll() {
        {
            std::lock_guard<std::mutex> lock(shared.interpolationMutex);
            for (VE64::InterpolationProgress& p : shared.interpolationProgress) {
                p.presentedFrames = p.totalFrames;
            }
        }
        shared.interpolationCondition.notify_all();
    }

    SharedQueueResources shared;
    RecordingWorkloadQueue queue;
};

TEST_F(InterpolatedWorkloadTest, TheSecondFrameGoesToTheFirstInterpolationTarget) {
    publish(1, 1); // matched against nothing: the previous frame was not matched
    presentAll();
    publish(2, 2);
    ASSERT_EQ(queue.frames.size(), 4u);
    ASSERT_EQ(shared.interpolationTargets.size(), 1u);
    VE64::RenderTarget* interpolated = shared.interpolationTargets[0].get();
    const struct {
        VE64::RenderTarget* target;
        uint32_t index;
        float cur, prev;
        bool prevMatched;
    } expected[] = {
        {nullptr, 0, 0.5f, 0.0f, false},
        {interpolated, 1, 1.0f, 0.5f, false},
        {nullptr, 0, 0.5f, 0.0f, true},
        {interpolated, 1, 1.0f, 0.5f, true},
    };
    for (size_t i = 0; i < 4; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(queue.frames[i].target, expected[i].target);
        EXPECT_EQ(queue.frames[i].interpolationIndex, expected[i].index);
        EXPECT_FLOAT_EQ(queue.frames[i].curWeight, expected[i].cur);
        EXPECT_FLOAT_EQ(queue.frames[i].prevWeight, expected[i].prev);
        EXPECT_EQ(queue.frames[i].prevMatched, expected[i].prevMatched);
    }
    const VE64::InterpolationProgress& progress = shared.interpolationProgress[shared.interpolationIndex];
    EXPECT_EQ(progress.totalFrames, 2u);
    EXPECT_EQ(progress.renderedFrames, 1u);
    EXPECT_FALSE(progress.renderingDone);
    EXPECT_FLOAT_EQ(float(shared.resolutionScale.y), 1.0f);
    EXPECT_EQ(shared.targetRate, 60u);
    EXPECT_EQ(shared.gameRate, 30u);
}

TEST_F(InterpolatedWorkloadTest, WaitingForThePresentThreadDropsAFrameOfTheNextWorkload) {
    publish(1, 1);
    // The next present's second frame must wait until the present thread showed the
    // first present's interpolated frame.
    auto late = std::async(std::launch::async, [&] {
        // Once the workload thread is inside its wait: it counts the wait under the
        // mutex that the wait then releases.
        const auto waiting = [&] {
            std::lock_guard<std::mutex> lock(shared.interpolationMutex);
            return shared.presentWaits == 1;
        };
        EXPECT_TRUE(test_support::wait_until(waiting, 20s)) << "the second workload never waited for the present";
        presentAll();
    });
    publish(2, 2);
    late.wait();
    presentAll();
    publish(3, 3);
    std::vector<uint64_t> perWorkload(4, 0);
    for (const auto& f : queue.frames) {
        perWorkload[f.workloadId]++;
    }
    EXPECT_EQ(perWorkload, (std::vector<uint64_t>{0, 2, 2, 1}));
}

TEST_F(InterpolatedWorkloadTest, AFrameThatTakesTheWholeGameFrameLeavesNoTimeForTheInterpolatedOne) {
    // A 30 Hz game shown at 60 Hz has 33 ms for its two display frames.
    queue.frameCost = 40000;
    publish(1, 1);
    presentAll();
    publish(2, 2);
    ASSERT_EQ(queue.frames.size(), 2u);
    EXPECT_EQ(queue.frames[0].workloadId, 1u);
    EXPECT_EQ(queue.frames[1].workloadId, 2u);
    const VE64::InterpolationProgress& progress = shared.interpolationProgress[shared.interpolationIndex];
    EXPECT_EQ(progress.totalFrames, 2u);
    EXPECT_TRUE(progress.renderingDone);
}

TEST_F(InterpolatedWorkloadTest, AWorkloadWithoutAPresentedFramebufferIsDrawnOnce) {
    shared.framebufferManager.find(ColorAddress)->presentSelected = false;
    publish(1, 1);
    ASSERT_EQ(queue.frames.size(), 1u);
    EXPECT_EQ(queue.frames[0].target, nullptr);
    EXPECT_FLOAT_EQ(queue.frames[0].curWeight, 1.0f);
    EXPECT_TRUE(shared.interpolationTargets.empty());
}

class PresentSwapChainTest : public ::testing::Test {
protected:
    PresentSwapChainTest() : worker(&device, "Present Graphics", ruzid::RenderCommandListType::DIRECT) {
        shared.swapChainWidth = 640;
        shared.swapChainHeight = 480;
    }

    void start() {
        presents.setup({.device = &device,
                        .swapChain = &swapChain,
                        .worker = &worker,
                        .workloadQueue = &workloads,
                        .sharedResources = &shared});
        workloads.setup({.presentQueue = &presents, .sharedResources = &shared});
    }

    test_support::FakeRenderDevice device;
    VE64::RenderWorker worker;
    test_support::FakeRenderSwapChain swapChain{640, 480};
    SharedQueueResources shared;
    RecordingWorkloadQueue workloads;
    RecordingPresentQueue presents;
};

TEST_F(PresentSwapChainTest, AResizeReportsOnlyARealSizeChange) {
    start();
    swapChain.requestResize(640, 480);
    publishPresent(presents, 1);
    presents.waitForPresentId(1);
    presents.waitForIdle();
    EXPECT_GE(swapChain.resizes.load(), 1u);
    {
        std::lock_guard<std::mutex> lock(shared.configurationMutex);
        EXPECT_FALSE(shared.swapChainSizeChanged);
    }
    swapChain.requestResize(800, 600);
    publishPresent(presents, 2);
    presents.waitForPresentId(2);
    presents.waitForIdle();
    std::lock_guard<std::mutex> lock(shared.configurationMutex);
    EXPECT_TRUE(shared.swapChainSizeChanged);
    EXPECT_EQ(shared.swapChainWidth, 800u);
    EXPECT_EQ(shared.swapChainHeight, 600u);
}

// One present at a time, `atMs` milliseconds on the present thread's clock: the resize
// attempts made so far.
uint32_t resizesAfterPresentAt(RecordingPresentQueue& presents, test_support::FakeRenderSwapChain& swapChain,
                               uint64_t id, int64_t atMs) {
    presents.now = atMs * 1000000;
    publishPresent(presents, id);
    presents.waitForPresentId(id);
    presents.waitForIdle();
    return swapChain.resizes.load();
}

// A window that keeps refusing a swap chain (its surface lost) is asked again 50 ms
// later, then after twice the wait each time up to 2 s, and not on the presents in
// between; once it gives one, it is not asked again.
TEST_F(PresentSwapChainTest, ARefusedResizeIsRetriedAfterAGrowingWait) {
    swapChain.resizeFails = true;
    swapChain.requestResize(640, 480);
    start();
    struct Step {
        int64_t atMs;
        uint32_t resizes;
    };
    // Attempts at 0, 50, 150, 350, 750, 1550, 3150 (the wait capped at 2 s), 5150, 7150.
    const Step refused[] = {{0, 1},    {0, 1},    {49, 1},   {50, 2},   {149, 2},  {150, 3},
                            {349, 3},  {350, 4},  {749, 4},  {750, 5},  {1549, 5}, {1550, 6},
                            {3149, 6}, {3150, 7}, {5149, 7}, {5150, 8}, {7149, 8}, {7150, 9}};
    uint64_t id = 0;
    for (const Step& step : refused) {
        SCOPED_TRACE(step.atMs);
        EXPECT_EQ(resizesAfterPresentAt(presents, swapChain, ++id, step.atMs), step.resizes);
    }
    swapChain.resizeFails = false;
    const Step given[] = {{9149, 9}, {9150, 10}, {9150, 10}, {60000, 10}};
    for (const Step& step : given) {
        SCOPED_TRACE(step.atMs);
        EXPECT_EQ(resizesAfterPresentAt(presents, swapChain, ++id, step.atMs), step.resizes);
    }
}

// A minimised window has no room for a swap chain: its resize fails at no cost and is
// tried at every present, so that the picture returns with the window.
TEST_F(PresentSwapChainTest, AWindowWithoutRoomIsAskedAgainAtEveryPresent) {
    swapChain.resizeFails = true;
    swapChain.requestResize(0, 0);
    start();
    for (uint64_t id = 1; id <= 3; id++) {
        EXPECT_EQ(resizesAfterPresentAt(presents, swapChain, id, 0), id);
    }
}

// The workload thread resets its targets after a resize only once the present thread
// showed the pending interpolated frames; the present thread takes the configuration
// mutex on its way there, so the wait must not hold it.
TEST_F(PresentSwapChainTest, AResizeWhileInterpolatedFramesArePendingCompletes) {
    shared.swapChainSizeChanged = true;
    shared.interpolationProgress[0] = {0, 2, 3, false};
    swapChain.requestResize(800, 600);
    start();
    VE64::Workload& w = workloads.workloads[0];
    w.workloadId = 1;
    w.presentId = 0;
    workloads.advanceToNextWorkload();
    publishPresent(presents, 1);
    auto done = std::async(std::launch::async, [&] {
        workloads.waitForWorkloadId(1);
        presents.waitForPresentId(1);
    });
    ASSERT_TRUE(finishesWithin(done, 5000ms));
    EXPECT_EQ(workloads.drawn, (std::vector<uint64_t>{1}));
}

} // namespace
