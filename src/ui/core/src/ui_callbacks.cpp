#include <atomic>
#include <cstdio>

#include <concurrentqueue.h>

#include "recompui/ui_event.h"

namespace recompui {

namespace {

struct CallbackQueue {
    moodycamel::ConcurrentQueue<QueuedCallback> entries{1024};
    // Entries queued and not yet taken; the limit is checked against it, as the
    // queue's own size is only an estimate.
    std::atomic<size_t> waiting{0};
    std::atomic<uint64_t> dropped{0};
    // Set by the warning of a full queue, cleared when a drain takes its last entry:
    // each time the queue fills up warns once.
    std::atomic<bool> warned{false};
};

// Made before main, so the UI thread never waits for its first allocation.
CallbackQueue queued_callbacks;

void drop(CallbackQueue& queue, bool full) {
    queue.dropped.fetch_add(1, std::memory_order_relaxed);
    if (full && !queue.warned.exchange(true, std::memory_order_relaxed)) {
        std::fprintf(stderr, "[WARN] %zu mod UI callbacks wait to be run; further events are dropped\n",
                     ui_callback_queue_limit);
    }
}

} // namespace

void queue_ui_callback(ResourceId resource, const Event& event, const UICallback& callback) {
    CallbackQueue& queue = queued_callbacks;
    const bool update = event.type == EventType::Update;
    if (update && callback.update_pending->exchange(true, std::memory_order_acq_rel))
        return;
    const auto unqueue = [&](bool full) {
        if (update)
            callback.update_pending->store(false, std::memory_order_release);
        queue.waiting.fetch_sub(1, std::memory_order_relaxed);
        drop(queue, full);
    };
    if (queue.waiting.fetch_add(1, std::memory_order_relaxed) >= ui_callback_queue_limit) {
        unqueue(true);
        return;
    }
    if (!queue.entries.enqueue(QueuedCallback{resource, event, callback}))
        unqueue(false);
}

bool take_queued_ui_callback(QueuedCallback& entry) {
    CallbackQueue& queue = queued_callbacks;
    if (!queue.entries.try_dequeue(entry))
        return false;
    if (queue.waiting.fetch_sub(1, std::memory_order_relaxed) == 1)
        queue.warned.store(false, std::memory_order_relaxed);
    // Cleared before the callback runs, so an Update raised from then on is queued.
    if (entry.event.type == EventType::Update)
        entry.callback.update_pending->store(false, std::memory_order_release);
    return true;
}

uint64_t dropped_ui_callbacks() { return queued_callbacks.dropped.load(std::memory_order_relaxed); }

} // namespace recompui
