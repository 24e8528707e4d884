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

    void threadRenderFrame(GameFrame& cur, const GameFrame&, const VE64::WorkloadConfiguration&,
                           const VE64::DebuggerRenderer&, const VE64::DebuggerCamera&, float, float, float,
                           const VE64::RenderTargetKey&, int32_t, VE64::RenderTarget*, uint32_t, bool, bool, bool,
                           bool) override {
        const uint32_t slot = cur.workloads.front();
        {
            std::lock_guard<std::mutex> lock(cursorMutex);
            if (slot == uint32_t(writeCursor.load())) {
                writerInDrawnSlot = true;
            }
        }
        drawn.push_back(workloads[slot].workloadId);
        while (hold && threadsRunning) {
            std::this_thread::sleep_for(1ms);
        }
    }

    std::vector<uint64_t> drawn;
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
        notifyPresentId(present);
    }

    std::vector<uint64_t> shown;
    std::atomic<bool> hold{false};
    std::atomic<bool> entered{false};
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

TEST(WorkloadRing, DestructionReleasesBlockedProducers) {
    SharedQueueResources shared;
    auto queue = std::make_unique<RecordingWorkloadQueue>();
    queue->hold = true;
    queue->setup({.sharedResources = &shared});
    publishWorkload(*queue, 1);
    publishWorkload(*queue, 2);
    // Slot 3 is the barrier until the first workload is finished.
    auto advance = std::async(std::launch::async, [&] { publishWorkload(*queue, 3); });
    auto waitId = std::async(std::launch::async, [&] { queue->waitForWorkloadId(99); });
    EXPECT_FALSE(finishesWithin(advance, 50ms));
    EXPECT_FALSE(finishesWithin(waitId, 1ms));
    queue.reset();
    EXPECT_TRUE(finishesWithin(advance, 5000ms));
    EXPECT_TRUE(finishesWithin(waitId, 5000ms));
}

TEST(PresentRing, DestructionReleasesABlockedPublisher) {
    SharedQueueResources shared;
    auto queue = std::make_unique<RecordingPresentQueue>();
    queue->hold = true;
    queue->setup({.sharedResources = &shared});
    publishPresent(*queue, 1);
    while (!queue->entered) {
        std::this_thread::sleep_for(1ms);
    }
    publishPresent(*queue, 2);
    publishPresent(*queue, 3);
    auto advance = std::async(std::launch::async, [&] { publishPresent(*queue, 4); });
    auto waitId = std::async(std::launch::async, [&] { queue->waitForPresentId(99); });
    EXPECT_FALSE(finishesWithin(advance, 50ms));
    queue.reset();
    EXPECT_TRUE(finishesWithin(advance, 5000ms));
    EXPECT_TRUE(finishesWithin(waitId, 5000ms));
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

} // namespace
