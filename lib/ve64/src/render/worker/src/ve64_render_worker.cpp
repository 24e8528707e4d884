/*
 * Ties one queue, its single command list and a fence into a record, submit and wait cycle: the
 * scope object opens the list when built, and its destructor closes, submits and blocks, which
 * leaves the list free for the next scope.
 */
#include "render/ve64_render_worker.h"

namespace VE64 {

RenderWorker::RenderWorker(ruzid::RenderDevice* device_, const std::string& name_,
                           ruzid::RenderCommandListType commandListType)
    : device(device_), name(name_) {
    commandQueue = device->createCommandQueue(commandListType);
    commandList = commandQueue->createCommandList();
    commandFence = device->createCommandFence();
}

RenderWorker::~RenderWorker() {
    commandFence.reset();
    commandList.reset();
    commandQueue.reset();
}

void RenderWorker::execute() {
    const ruzid::RenderCommandList* lists[] = {commandList.get()};
    commandQueue->executeCommandLists(lists, 1, nullptr, 0, nullptr, 0, commandFence.get());
}

void RenderWorker::wait() { commandQueue->waitForCommandFence(commandFence.get()); }

// Two executions must not overlap on one worker, because both would begin the same list.
RenderWorkerExecution::RenderWorkerExecution(RenderWorker* worker_) : worker(worker_) { worker->commandList->begin(); }

RenderWorkerExecution::~RenderWorkerExecution() {
    worker->commandList->end();
    worker->execute();
    worker->wait();
}

} // namespace VE64
