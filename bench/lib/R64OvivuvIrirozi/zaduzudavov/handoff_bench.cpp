// Console-thread hand-off: thread A readies B and blocks, B readies A and blocks,
// two switches per round trip. Beside it, the same ping-pong between two bare host
// threads on the same semaphore kind, and on POSIX semaphores.
#include <semaphore.h>

#include <atomic>
#include <semaphore>
#include <thread>

#include <benchmark/benchmark.h>
#include <blockingconcurrentqueue.h> // brings the semaphore with its prerequisites

#include "recomp/rdram.h"
#include "zaduzudavov/ultra.h"

namespace {

using namespace zaduzudavov;

constexpr int round_trips_per_batch = 1000;
constexpr PTR thread_a = 0x80100000;
constexpr PTR thread_b = 0x80100040;
constexpr PTR sender = 0x80100080;
constexpr PTR receiver = 0x801000C0;
constexpr PTR message_queue = 0x80200000;
constexpr PTR message_buffer = 0x80200100;

// Each benchmark's threads wait on batch signals of their own: the hand-off's thread A
// still waits for its next batch while the message benchmark runs, and would take the
// message benchmark's start if they shared one.
std::binary_semaphore batch_start{0};
std::binary_semaphore batch_done{0};
std::binary_semaphore message_batch_start{0};
std::binary_semaphore message_batch_done{0};
void runner(uint8_t* rdram, uint64_t entry, uint64_t, uint64_t) {
    if (entry == thread_a) {
        // Holds the baton between batches; the threads stay blocked when the
        // process ends.
        for (;;) {
            batch_start.acquire();
            for (int i = 0; i < round_trips_per_batch; ++i) {
                osStartThread(rdram, thread_b); // equal priority: no switch yet
                osStopThread(rdram, 0);         // switch to B
            }
            batch_done.release();
        }
    } else if (entry == sender) {
        osStartThread(rdram, receiver); // runs at once and blocks on the empty queue
        for (;;) {
            message_batch_start.acquire();
            for (int i = 0; i < round_trips_per_batch; ++i) {
                osSendMesg(rdram, message_queue, static_cast<uint32_t>(i), os_mesg_block); // wakes the receiver
            }
            message_batch_done.release();
        }
    } else if (entry == receiver) {
        for (;;) {
            osRecvMesg(rdram, message_queue, 0, os_mesg_block);
        }
    } else {
        for (;;) {
            osStartThread(rdram, thread_a);
            osStopThread(rdram, 0); // switch back to A
        }
    }
}

// Seconds per switch (two per round trip), shown with an SI prefix.
benchmark::Counter switch_time() {
    return benchmark::Counter(2.0 * round_trips_per_batch,
                              benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_ConsoleThreadHandOff(benchmark::State& state) {
    static recomp::RdramMapping mapping;
    static bool started = false;
    if (!started) {
        started = true;
        (void)mapping.reserve();
        uint8_t* rdram = mapping.rdram();
        set_thread_function_runner(runner);
        set_main_thread();
        osCreateThread(rdram, thread_a, 1, thread_a, 0, 0x80400000, 10);
        osCreateThread(rdram, thread_b, 2, thread_b, 0, 0x803C0000, 10);
        // A starts first; B waits for its first start by A.
        osStartThread(rdram, thread_a);
    }
    for (auto _ : state) {
        batch_start.release();
        batch_done.acquire();
    }
    state.counters["per_switch"] = switch_time();
}
BENCHMARK(BM_ConsoleThreadHandOff)->UseRealTime();

// One message from a sender to a higher-priority receiver that blocks on the queue
// (two switches per message).
void BM_MessageSendReceive(benchmark::State& state) {
    static recomp::RdramMapping mapping;
    static bool started = false;
    if (!started) {
        started = true;
        (void)mapping.reserve();
        uint8_t* rdram = mapping.rdram();
        set_thread_function_runner(runner);
        set_main_thread();
        osCreateMesgQueue(rdram, message_queue, message_buffer, 8);
        osCreateThread(rdram, sender, 3, sender, 0, 0x80400000, 10);
        osCreateThread(rdram, receiver, 4, receiver, 0, 0x803C0000, 20);
        osStartThread(rdram, sender);
    }
    for (auto _ : state) {
        message_batch_start.release();
        message_batch_done.acquire();
    }
    state.SetItemsProcessed(state.iterations() * round_trips_per_batch);
}
BENCHMARK(BM_MessageSendReceive)->UseRealTime();

template <typename Semaphore>
void ping_pong(benchmark::State& state, Semaphore& ping, Semaphore& pong, void (*signal)(Semaphore&),
               void (*wait)(Semaphore&)) {
    std::atomic<bool> done{false};
    std::thread partner([&] {
        for (;;) {
            wait(ping);
            if (done.load()) {
                return;
            }
            signal(pong);
        }
    });
    for (auto _ : state) {
        for (int i = 0; i < round_trips_per_batch; ++i) {
            signal(ping);
            wait(pong);
        }
    }
    state.counters["per_switch"] = switch_time();
    done.store(true);
    signal(ping);
    partner.join();
}

void BM_HostLightweightSemaphorePingPong(benchmark::State& state) {
    moodycamel::LightweightSemaphore ping(0, 10000), pong(0, 10000);
    ping_pong<moodycamel::LightweightSemaphore>(
        state, ping, pong, [](moodycamel::LightweightSemaphore& s) { s.signal(); },
        [](moodycamel::LightweightSemaphore& s) { s.wait(); });
}
BENCHMARK(BM_HostLightweightSemaphorePingPong)->UseRealTime();

void BM_HostPosixSemaphorePingPong(benchmark::State& state) {
    sem_t ping, pong;
    sem_init(&ping, 0, 0);
    sem_init(&pong, 0, 0);
    ping_pong<sem_t>(
        state, ping, pong, [](sem_t& s) { sem_post(&s); }, [](sem_t& s) { sem_wait(&s); });
    sem_destroy(&ping);
    sem_destroy(&pong);
}
BENCHMARK(BM_HostPosixSemaphorePingPong)->UseRealTime();

} // namespace
