/*
 * Pins down the exact calls a render worker makes on its device, using the log of a fake one. A
 * worker owns a queue, a list made from that queue, and a fence; its execute submits the list with
 * the fence and its wait blocks on that fence. The execution scope wraps the same sequence,
 * beginning the list on entry and ending, submitting and waiting on exit. The matchers compare the
 * complete log, so an extra or reordered call fails.
 */
#include "render/ve64_render_worker.h"

#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "test_support/fake_render_device.h"

namespace {

using test_support::FakeRenderDevice;
using ::testing::ElementsAre;

// The list comes from the queue, so the queue has to be created first and destroyed last. The type
// reaches the queue as 1 for DIRECT and 3 for COPY.
TEST(RenderWorker, MakesQueueListAndFenceInOrderAndReleasesThemInReverse) {
    struct Case {
        ruzid::RenderCommandListType type;
        const char* queueLine;
    };
    const Case cases[] = {
        {ruzid::RenderCommandListType::DIRECT, "device.createCommandQueue type=1 -> queue1"},
        {ruzid::RenderCommandListType::COPY, "device.createCommandQueue type=3 -> queue1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.queueLine);
        FakeRenderDevice device;
        // Held by pointer so that reset can destroy the worker while the device and its log are
        // still there to be checked.
        auto worker = std::make_unique<VE64::RenderWorker>(&device, "Texture Copy", c.type);
        EXPECT_EQ(worker->name, "Texture Copy");
        EXPECT_EQ(worker->device, &device);
        worker.reset();
        EXPECT_THAT(device.log.calls(),
                    ElementsAre(c.queueLine, "queue1.createCommandList -> list1", "device.createCommandFence -> fence1",
                                "fence1.destroy", "list1.destroy", "queue1.destroy"));
    }
}

// Without the scope the caller begins and ends the list itself; execute adds no end of its own,
// and it does not wait.
TEST(RenderWorker, ExecuteSubmitsItsOneListWithNoSemaphoresAndItsFence) {
    FakeRenderDevice device;
    VE64::RenderWorker worker(&device, "Workload Graphics", ruzid::RenderCommandListType::DIRECT);
    device.log.clear();
    worker.commandList->begin();
    worker.commandList->end();
    worker.execute();
    worker.wait();
    EXPECT_THAT(device.log.calls(), ElementsAre("list1.begin", "list1.end",
                                                "queue1.executeCommandLists lists=list1 waits=- signals=- fence=fence1",
                                                "queue1.waitForCommandFence fence1"));
}

TEST(RenderWorker, ExecutionScopeBeginsThenEndsSubmitsAndWaits) {
    FakeRenderDevice device;
    VE64::RenderWorker worker(&device, "Present Graphics", ruzid::RenderCommandListType::DIRECT);
    device.log.clear();
    {
        VE64::RenderWorkerExecution execution(&worker);
        // Checked inside the block: construction has begun the list and submitted nothing yet.
        EXPECT_THAT(device.log.calls(), ElementsAre("list1.begin"));
        worker.commandList->dispatch(1, 1, 1);
    }
    EXPECT_THAT(device.log.calls(), ElementsAre("list1.begin", "list1.dispatch 1 1 1", "list1.end",
                                                "queue1.executeCommandLists lists=list1 waits=- signals=- fence=fence1",
                                                "queue1.waitForCommandFence fence1"));
}

// The name is only a label: two workers with the same one get their own queue, list and fence.
TEST(RenderWorker, SameNamedWorkersShareNothing) {
    FakeRenderDevice device;
    VE64::RenderWorker first(&device, "Texture Direct", ruzid::RenderCommandListType::DIRECT);
    VE64::RenderWorker second(&device, "Texture Direct", ruzid::RenderCommandListType::DIRECT);
    EXPECT_NE(first.commandQueue.get(), second.commandQueue.get());
    EXPECT_NE(first.commandFence.get(), second.commandFence.get());
    device.log.clear();
    { VE64::RenderWorkerExecution execution(&second); }
    EXPECT_THAT(device.log.calls(), ElementsAre("list2.begin", "list2.end",
                                                "queue2.executeCommandLists lists=list2 waits=- signals=- fence=fence2",
                                                "queue2.waitForCommandFence fence2"));
    // Running the second worker must leave the first one's fence unsignalled, or a wait on the
    // first could return without its work.
    EXPECT_FALSE(static_cast<test_support::FakeRenderCommandFence*>(first.commandFence.get())->signalled);
}

} // namespace
