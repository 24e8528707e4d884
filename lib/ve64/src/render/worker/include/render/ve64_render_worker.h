// Render workers: the renderer's unit of GPU submission, one named bundle of a command
// queue, one command list recorded on it and one fence, used synchronously (record,
// submit, wait). Knows only the render interface, nothing of the console.
//
// Threads: a worker belongs to one thread at a time and has no lock; the subsystem
// that owns it decides which thread. Two workers may execute at once, since each has
// its own queue and fence.
#pragma once

#include <memory>
#include <string>

#include "ruzid/render_interface.h"

namespace VE64 {

class RenderWorker {
public:
    // Makes the queue of the given type, then its command list, then the fence, in
    // that order. The name is kept for identification only. The device must outlive
    // the worker.
    RenderWorker(ruzid::RenderDevice* device, const std::string& name, ruzid::RenderCommandListType commandListType);
    // Releases the fence, then the list, then the queue.
    ~RenderWorker();
    RenderWorker(const RenderWorker&) = delete;
    RenderWorker& operator=(const RenderWorker&) = delete;

    // Submits the worker's own list, which must be closed, with no semaphores; the
    // worker's fence is signalled when it has run. Does not block.
    void execute();
    // Blocks until the fence of the last execute has been signalled; afterwards the
    // list may be begun again.
    void wait();

    ruzid::RenderDevice* device = nullptr;
    std::string name;
    std::unique_ptr<ruzid::RenderCommandQueue> commandQueue;
    std::unique_ptr<ruzid::RenderCommandList> commandList;
    std::unique_ptr<ruzid::RenderCommandFence> commandFence;
};

// A blocking block of recording on one worker: begins the list when made; when it
// goes away it ends the list, submits it and waits for it to finish on the GPU.
class RenderWorkerExecution {
public:
    explicit RenderWorkerExecution(RenderWorker* worker);
    ~RenderWorkerExecution();
    RenderWorkerExecution(const RenderWorkerExecution&) = delete;
    RenderWorkerExecution& operator=(const RenderWorkerExecution&) = delete;

    RenderWorker* worker = nullptr;
};

} // namespace VE64
