#include "render/ve64_render_worker.h"

#include <gtest/gtest.h>

#include "test_support/shared_vulkan_device.h"

namespace {

using RenderWorkerVulkan = test_support::SharedVulkanDevice;

// An empty block still begins, ends, submits and waits; the wait returns once the
// empty list has run, and the list can be recorded again afterwards.
TEST_F(RenderWorkerVulkan, EmptyExecutionReturnsAndCanRepeat) {
    for (ruzid::RenderCommandListType type :
         {ruzid::RenderCommandListType::DIRECT, ruzid::RenderCommandListType::COPY}) {
        SCOPED_TRACE(static_cast<int>(type));
        VE64::RenderWorker worker(device, "Texture Direct", type);
        { VE64::RenderWorkerExecution first(&worker); }
        { VE64::RenderWorkerExecution second(&worker); }
    }
}

// Two workers on one device each wait on their own fence.
TEST_F(RenderWorkerVulkan, TwoWorkersExecuteIndependently) {
    VE64::RenderWorker a(device, "Framebuffer Graphics", ruzid::RenderCommandListType::DIRECT);
    VE64::RenderWorker b(device, "Framebuffer Graphics", ruzid::RenderCommandListType::DIRECT);
    a.commandList->begin();
    a.commandList->end();
    b.commandList->begin();
    b.commandList->end();
    a.execute();
    b.execute();
    b.wait();
    a.wait();
}

} // namespace
