// Stand-in command queues, command buffers, events and dispatch semaphores. Each
// queue runs its committed buffers on one worker thread in enqueue order.

#include <cassert>
#include <cstring>

#include "platform_apple/platform_apple.h"

namespace papple {

uint64_t Event::signaledValue() const {
    std::lock_guard<std::mutex> lock(mutex);
    return value;
}

void Event::signal(uint64_t newValue) {
    {
        std::lock_guard<std::mutex> lock(mutex);
        // The value only rises: signalling 3 after 5 leaves 5, so a waiter already satisfied
        // cannot become unsatisfied.
        if (newValue > value) {
            value = newValue;
        }
    }
    changed.notify_all();
}

void Event::waitUntilSignaled(uint64_t wanted) {
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait(lock, [&] { return value >= wanted; });
}

void DispatchSemaphore::signal() {
    {
        std::lock_guard<std::mutex> lock(mutex);
        count++;
    }
    // One signal adds one count, which lets one waiter through, so waking a single thread is
    // enough.
    changed.notify_one();
}

void DispatchSemaphore::wait() {
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait(lock, [&] { return count > 0; });
    count--;
}

void CommandBuffer::enqueue() {
    {
        std::lock_guard<std::mutex> lock(mutex);
        // Only the first call puts the buffer in the queue; later ones return here. The place in
        // line is fixed by this call, not by commit.
        if (state != CommandBufferStatus::NotEnqueued) {
            return;
        }
        state = CommandBufferStatus::Enqueued;
    }
    owner->enqueue(shared_from_this());
}

void CommandBuffer::commit() {
    // Enqueues the buffer if the caller has not done so, and otherwise keeps its earlier place.
    enqueue();
    {
        std::lock_guard<std::mutex> lock(mutex);
        assert(state == CommandBufferStatus::Enqueued && "a command buffer is committed once");
        state = CommandBufferStatus::Committed;
    }
    {
        // The flag is set under the queue's mutex because the worker tests it under that mutex.
        // Without it, the worker could miss the change and sleep through the notification.
        std::lock_guard<std::mutex> lock(owner->mutex);
        isCommitted = true;
    }
    owner->committed();
}

void CommandBuffer::addCompletedHandler(std::function<void(CommandBuffer*)> handler) {
    completedHandlers.push_back(std::move(handler));
}

void CommandBuffer::addScheduledHandler(std::function<void(CommandBuffer*)> handler) {
    scheduledHandlers.push_back(std::move(handler));
}

void CommandBuffer::encodeWait(const Ref<Event>& event, uint64_t value) {
    // The wait runs on the queue's only worker, so it also holds back every later buffer. The
    // signal must come from outside this queue or from work ahead of the wait.
    work.push_back([event, value] { event->waitUntilSignaled(value); });
}

void CommandBuffer::encodeSignal(const Ref<Event>& event, uint64_t value) {
    work.push_back([event, value] { event->signal(value); });
}

void CommandBuffer::addWork(std::function<void()> item) { work.push_back(std::move(item)); }

void CommandBuffer::waitUntilCompleted() {
    std::unique_lock<std::mutex> lock(mutex);
    // Returns once the state is Completed, which is set before the completed handlers run, so
    // those may still be running.
    completed.wait(lock, [&] { return state == CommandBufferStatus::Completed; });
}

CommandBufferStatus CommandBuffer::status() const {
    std::lock_guard<std::mutex> lock(mutex);
    return state;
}

CommandQueue::CommandQueue(Device* device) : owner(device) {
    worker = std::thread([this] { run(); });
}

CommandQueue::~CommandQueue() {
    {
        std::lock_guard<std::mutex> lock(mutex);
        stopping = true;
    }
    changed.notify_all();
    // Joining lets the worker finish the committed buffers at the front of the queue first.
    worker.join();
}

Ref<CommandBuffer> CommandQueue::commandBuffer() { return std::make_shared<CommandBuffer>(this, true); }

Ref<CommandBuffer> CommandQueue::commandBufferWithUnretainedReferences() {
    return std::make_shared<CommandBuffer>(this, false);
}

std::vector<std::string> CommandQueue::completedLabels() const {
    std::lock_guard<std::mutex> lock(mutex);
    return finished;
}

void CommandQueue::enqueue(const Ref<CommandBuffer>& buffer) {
    std::lock_guard<std::mutex> lock(mutex);
    pending.push_back(buffer);
}

void CommandQueue::committed() { changed.notify_all(); }

void CommandQueue::run() {
    for (;;) {
        Ref<CommandBuffer> head;
        {
            std::unique_lock<std::mutex> lock(mutex);
            // Only the front buffer is considered. If A is enqueued before B and only B is
            // committed, B waits for A.
            changed.wait(lock, [&] { return (!pending.empty() && pending.front()->isCommitted) || stopping; });
            if (pending.empty() || !pending.front()->isCommitted) {
                return; // stopping: buffers never committed are dropped
            }
            head = pending.front();
        }
        for (const auto& handler : head->scheduledHandlers) {
            handler(head.get());
        }
        // Items run without the queue's lock, so other threads can enqueue meanwhile.
        for (const std::function<void()>& item : head->work) {
            item();
        }
        {
            std::lock_guard<std::mutex> lock(mutex);
            finished.push_back(head->label);
        }
        {
            std::lock_guard<std::mutex> lock(head->mutex);
            head->state = CommandBufferStatus::Completed;
        }
        head->completed.notify_all();
        for (const auto& handler : head->completedHandlers) {
            handler(head.get());
        }
        std::lock_guard<std::mutex> lock(mutex);
        // The buffer stays at the front until its handlers are done. The local reference keeps it
        // alive past this removal, so it is not destroyed while the lock is held.
        pending.pop_front();
    }
}

} // namespace papple
