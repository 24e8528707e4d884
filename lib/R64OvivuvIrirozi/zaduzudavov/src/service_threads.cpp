/*
 * Keeps host threads in a mutex-guarded list, each with an optional wake callback, so that one
 * call can stop and join them all.
 */
#include "zaduzudavov/service_threads.h"

#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "zaduzudavov/threads.h"

namespace zaduzudavov {

namespace {
struct ServiceThread {
    std::thread thread;
    std::function<void()> wake;
};
std::mutex service_mutex;
std::vector<ServiceThread> service_threads;
} // namespace

void start_service_thread(const std::string& name, std::function<void()> body, std::function<void()> wake) {
    std::lock_guard lock(service_mutex);
    service_threads.push_back({std::thread([name, body = std::move(body)] {
                                   set_native_thread_name(name);
                                   body();
                               }),
                               std::move(wake)});
}

void join_service_threads() {
    std::vector<ServiceThread> threads;
    {
        std::lock_guard lock(service_mutex);
        // Joining happens outside the lock, so a body that calls start_service_thread meanwhile
        // does not deadlock with it.
        threads.swap(service_threads);
    }
    // All wakes come before the first join, so the threads wind down in parallel.
    for (ServiceThread& service : threads) {
        if (service.wake) {
            service.wake();
        }
    }
    for (ServiceThread& service : threads) {
        service.thread.join();
    }
}

} // namespace zaduzudavov
