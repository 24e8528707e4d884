// Work for the main thread. The main thread is the process's first thread, the one
// whose thread id equals the process id.
#include <deque>
#include <future>
#include <mutex>

#include <sys/types.h>
#include <unistd.h>

#include "zorv/runtime/window.h"

namespace zorv::runtime {

namespace {

std::mutex queue_mutex;
std::deque<std::function<void()>> queued_work;

} // namespace

bool is_ui_thread() { return gettid() == getpid(); }

void dispatch_on_ui_thread(std::function<void()> work) {
    if (is_ui_thread()) {
        work();
        return;
    }
    const std::lock_guard lock(queue_mutex);
    queued_work.push_back(std::move(work));
}

void dispatch_on_ui_thread_and_wait(std::function<void()> work) {
    if (is_ui_thread()) {
        work();
        return;
    }
    std::promise<void> done;
    std::future<void> finished = done.get_future();
    dispatch_on_ui_thread([&work, &done] {
        work();
        done.set_value();
    });
    finished.wait();
}

void run_ui_thread_work() {
    std::deque<std::function<void()>> batch;
    {
        const std::lock_guard lock(queue_mutex);
        batch.swap(queued_work);
    }
    for (std::function<void()>& work : batch) {
        work();
    }
}

} // namespace zorv::runtime
